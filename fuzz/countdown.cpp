// The countdown overlays over a valid planted cartridge with fuzzed bytes patched into the
// finish script, the finish cell lists, the replay sprite's cell list and the speedometer map.
// Every fault must end as an import failure with one message and no pack; a pack that is built
// must open and every image in it must pass the native image reader.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "base/payload_bytes.h"
#include "import/frontend.h"
#include "import/pack_build.h"
#include "pack/asset_pack.h"
#include "pack/native_image.h"
#include "support/countdown_planter.h"
#include "support/overlay_planter.h"
#include "support/rules_planter.h"
#include "support/cartridge_fuzz.h"
#include "support/synthetic_cartridge.h"

namespace {

constexpr cartridge_fuzz_region kRegions[] = {
    {RULES_FINISH_SCRIPT, 0x400},     // finish script
    {RULES_FINISH_CELLS, 0x200},      // the eight finish cell lists
    {COUNTDOWN_REPLAY_LIST, 8 + 60},  // replay sprite list and speedometer map
};

std::vector<uint8_t>& source() {
    static std::vector<uint8_t> bytes = [] {
        synthetic_cartridge cart = synthetic_cartridge_make();
        cartridge_fuzz_check(cart_plant_overlays(cart) && cart_plant_rules(cart) && cart_plant_countdown(cart));
        return cart.bytes;
    }();
    return bytes;
}

void countdown(ri_context* ctx) { ri_fe_countdown_sections(ctx); }

void check_pack(const orvane_asset_pack& pack) {
    cartridge_fuzz_check(pack.section_count == 24);
    for (uint32_t i = 0; i < pack.section_count; ++i) {
        orvane_asset_pack_section s;
        cartridge_fuzz_check(orvane_asset_pack_section_at(&pack, i, &s) == 0 && s.kind == 15);
        orvane_native_image image{};
        cartridge_fuzz_check(orvane_native_image_open(s.data, s.size, &image) == 1);
    }
}

}  // namespace

// Input: records of four bytes {region, offset low, offset high, value}.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    cartridge_fuzz_patch patch(source(), kRegions, data, size);
    cartridge_fuzz_build(source(), countdown, check_pack);
    return 0;
}
