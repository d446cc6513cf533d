// The overlay group over a valid planted cartridge with fuzzed bytes patched into its patterns,
// pointers, LZ77 blocks, sine samples and mapping bytes. Every fault must end as an import
// failure with one message and no pack; a pack that is built must open and its three payloads
// must pass their readers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "base/payload_bytes.h"
#include "import/import_groups.h"
#include "import/pack_build.h"
#include "pack/asset_pack.h"
#include "pack/gp_screen_assets.h"
#include "support/overlay_planter.h"
#include "support/cartridge_fuzz.h"
#include "support/synthetic_cartridge.h"

namespace {

constexpr cartridge_fuzz_region kRegions[] = {
    {0xDB798, 0x98},                // header patterns and every pointer
    {OVERLAY_ROW_PATTERNS, 0x140},  // row and time board patterns
    {0x6D210, 0x40},                // banner tiles (LZ77 header and first flags)
    {0x9B4CC, 0x20},                // time board map
    {0x9BD7C, 0x20},                // follow-up bottom map
    {OVERLAY_SINE, 0x1000},         // sine words
    {0xD97B0, 0x20},                // record identities
    {0xDB6E0, 5},                   // menu options
};

std::vector<uint8_t>& source() {
    static std::vector<uint8_t> bytes = [] {
        synthetic_cartridge cart = synthetic_cartridge_make();
        cartridge_fuzz_check(cart_plant_overlays(cart));
        return cart.bytes;
    }();
    return bytes;
}

void check_pack(const orvane_asset_pack& pack) {
    orvane_asset_pack_section s{};
    cartridge_fuzz_check(orvane_asset_pack_find_section(&pack, 20, 1, &s) == 0);
    static auto lightning_store = std::make_unique<orvane_lightning_effect_store>();
    orvane_lightning_effect_asset lightning{};
    cartridge_fuzz_check(lightning_effect(&s, lightning_store.get(), &lightning) == 1);
    cartridge_fuzz_check(orvane_asset_pack_find_section(&pack, 21, 1, &s) == 0);
    static auto banner_store = std::make_unique<orvane_gp_finish_banner_store>();
    orvane_gp_finish_banner_asset banner{};
    cartridge_fuzz_check(gp_finish_banner(&s, banner_store.get(), &banner) == 1);
    cartridge_fuzz_check(orvane_asset_pack_find_section(&pack, 22, 1, &s) == 0);
    static auto results_store = std::make_unique<orvane_gp_results_store>();
    orvane_gp_results_asset results{};
    cartridge_fuzz_check(gp_results(&s, results_store.get(), &results) == 1);
}

}  // namespace

// Input: records of four bytes {region, offset low, offset high, value}.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    cartridge_fuzz_patch patch(source(), kRegions, data, size);
    cartridge_fuzz_build(source(), ri_group_overlays, check_pack);
    return 0;
}
