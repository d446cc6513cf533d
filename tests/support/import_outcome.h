// For GoogleTest programs only (header-only; the kit itself does not link GoogleTest): a build's
// outcome with its pack opened, and lookups that report a missing section as a test failure.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "import/pack_build.h"
#include "pack/asset_pack.h"
#include "support/import_harness.h"

struct import_outcome {
    tova_rom_import_result result{};
    orvane_asset_pack pack{};
    std::string message;
    int status = -2;

    import_outcome() = default;
    import_outcome(const import_outcome&) = delete;
    import_outcome& operator=(const import_outcome&) = delete;
    ~import_outcome() { tova_rom_import_free(&result); }

    bool has(uint32_t kind, uint32_t id) const {
        orvane_asset_pack_section s{};
        return orvane_asset_pack_find_section(&pack, kind, id, &s) == 0;
    }
    // The section; a missing one fails the test (and gives an empty section).
    orvane_asset_pack_section section(uint32_t kind, uint32_t id) const {
        orvane_asset_pack_section s{};
        EXPECT_EQ(orvane_asset_pack_find_section(&pack, kind, id, &s), 0) << kind << "/" << std::hex << id;
        return s;
    }
};

// run_import into `out`; on success the pack is opened (a pack that does not open fails the test).
inline void run_opened(std::span<const uint8_t> source, const std::function<void(ri_context*)>& body,
                       import_outcome* out) {
    out->status = run_import(source, body, &out->message, &out->result);
    if (out->status == 1) {
        ASSERT_EQ(orvane_asset_pack_open(out->result.bytes, out->result.size, &out->pack), 0);
    }
}
