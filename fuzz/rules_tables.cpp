// The rules tables unit over a valid planted cartridge with fuzzed bytes patched into the odds
// rows, roulette and lightning sources, points, the Thumb code around every item rule, the
// official's start values, item art waits and finish script. Every fault must end as an import
// failure with one message and no pack; a pack that is built must open with every section at
// its exact size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "base/payload_bytes.h"
#include "import/import_engine.h"
#include "import/pack_build.h"
#include "import/rules_tables.h"
#include "pack/asset_pack.h"
#include "support/rules_planter.h"
#include "support/cartridge_fuzz.h"
#include "support/synthetic_cartridge.h"

namespace {

constexpr cartridge_fuzz_region kRegions[] = {
    {0xECE1C, 0x60},    // the first odds rows
    {0xED02C, 0x44},    // the last odds row
    {0xEDA04, 0x70},    // roulette durations and terminator
    {0xEDB14, 0x120},   // lightning script
    {0xDB0A9, 8},       // points
    {0x38510, 0x10},    // mushroom acceleration and top speed
    {0x44C00, 0x4010},  // item code of the shells, bananas, Fantel and item status
    {0x3AABE, 2},       // mushroom boost
    {0xEF248, 0x88},    // item art waits
    {0xEFD7C, 0x10},
    {0xEF578, 0x400},  // finish script
};

std::vector<uint8_t>& source() {
    static std::vector<uint8_t> bytes = [] {
        synthetic_cartridge cart = synthetic_cartridge_make();
        cartridge_fuzz_check(cart_plant_rules(cart));
        return cart.bytes;
    }();
    return bytes;
}

void rules_unit(ri_context* ctx) { ri_rules_tables(ctx); }

void check_pack(const orvane_asset_pack& pack) {
    const struct {
        uint32_t kind, id;
        uint64_t size;
    } expected[] = {{58, 1, 72}, {58, 11, 72}, {58, 12, 176}, {59, 1, 112}, {60, 1, 28}, {61, 1, 20}, {62, 1, 36}, {63, 1, 40}, {64, 1, 72}, {65, 1, 44}, {67, 1, 20}};
    for (const auto& e : expected) {
        orvane_asset_pack_section s{};
        cartridge_fuzz_check(orvane_asset_pack_find_section(&pack, e.kind, e.id, &s) == 0 && s.size == e.size);
    }
    orvane_asset_pack_section s{};
    cartridge_fuzz_check(orvane_asset_pack_find_section(&pack, 38, 1, &s) == 0);
    const uint64_t frames = orvane_le16(s.data + 140);
    cartridge_fuzz_check(frames >= 1 && frames <= 32 && s.size == 176 + 4 * frames);
}

}  // namespace

// Input: records of four bytes {region, offset low, offset high, value}.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    cartridge_fuzz_patch patch(source(), kRegions, data, size);
    cartridge_fuzz_build(source(), rules_unit, check_pack);
    return 0;
}
