// The driver group over a valid synthetic cartridge with fuzzed bytes patched into the tables it
// checks and derives from. Every fault must end as an import failure with a message and an empty
// result; a pack that is built must open, its rows and graphics must open with their views, and
// the response rules it wrote must pass their check (no class row before or after the table).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "import/import_groups.h"
#include "import/pack_build.h"
#include "pack/asset_pack.h"
#include "pack/character_graphics.h"
#include "pack/content_registry.h"
#include "pack/driver_motion.h"
#include "base/payload_bytes.h"
#include "support/cartridge_fuzz.h"
#include "support/synthetic_cartridge.h"
#include "support/synthetic_drivers.h"

namespace {

// The checked and derived tables of the driver source.
constexpr cartridge_fuzz_region kRegions[] = {
    {0xECD9C, 64},   // bomb view table
    {0xEC7B0, 22},   // deceleration and the three speed offsets
    {0xEBE28, 128},  // response coefficients
    {0xEC1E8, 96},   // selectors and class offsets
    {0xEDC34, 256},  // rival class rows
    {0xEBF58, 32},   // base speeds
    {0xEC078, 96},   // motion values
    {0xEBF78, 256},  // class-table source values
};

// One planted cartridge for the whole run: each input patches it and puts back exactly the bytes
// it changed, so no input pays for building or copying the 4 MiB image.
std::vector<uint8_t>& planted_source() {
    static std::vector<uint8_t> bytes = [] {
        synthetic_cartridge cart = synthetic_cartridge_make();
        cartridge_fuzz_check(cart_plant_drivers(cart));
        return cart.bytes;
    }();
    return bytes;
}

void check_pack(const orvane_asset_pack& pack) {
    static auto store = std::make_unique<orvane_character_asset_store>();
    for (uint32_t id = 1; id <= 9; ++id) {
        orvane_asset_pack_section s;
        cartridge_fuzz_check(orvane_asset_pack_find_section(&pack, 10, id, &s) == 0);
        orvane_character_asset view;
        cartridge_fuzz_check(orvane_character_asset_open_packed(&s, store.get(), &view) == 0);
        if (id == 9) continue;
        orvane_content_character ch;
        cartridge_fuzz_check(orvane_content_registry_character(&pack, id, &ch) == ORVANE_CONTENT_OK);
        cartridge_fuzz_check(orvane_asset_pack_find_section(&pack, 13, id, &s) == 0 && s.size == 39892);
        orvane_driver_response_rules rules;
        const uint8_t* p = s.data + 39480;
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 8; ++c)
                rules.coefficients[r][c] = orvane_le16s(p + 2 * (8 * r + c));
        for (int i = 0; i < 16; ++i) rules.selectors[i] = static_cast<uint32_t>(orvane_le32s(p + 128 + 4 * i));
        for (int i = 0; i < 8; ++i) rules.class_offsets[i] = orvane_le32s(p + 192 + 4 * i);
        cartridge_fuzz_check(orvane_driver_response_rules_valid(&rules) == 1);
    }
}

}  // namespace

// Input: records of four bytes {region, offset low, offset high, value}.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    cartridge_fuzz_patch patch(planted_source(), kRegions, data, size);
    cartridge_fuzz_build(planted_source(), ri_group_drivers, check_pack);
    return 0;
}
