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
#include "support/synthetic_cartridge.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

struct region {
    uint64_t offset;
    uint64_t length;
};

constexpr region kRegions[] = {
    {RULES_FINISH_SCRIPT, 0x400},             // finish script
    {RULES_FINISH_CELLS, 0x200},              // the eight finish cell lists
    {COUNTDOWN_REPLAY_LIST, 8 + 60},          // replay sprite list and speedometer map
};

std::vector<uint8_t>& source() {
    static std::vector<uint8_t> bytes = [] {
        synthetic_cartridge cart = synthetic_cartridge_make();
        check(cart_plant_overlays(cart) && cart_plant_rules(cart) && cart_plant_countdown(cart));
        return cart.bytes;
    }();
    return bytes;
}

void countdown(ri_context* ctx) { ri_fe_countdown_sections(ctx); }

void check_pack(const tova_rom_import_result& result) {
    orvane_asset_pack pack;
    check(orvane_asset_pack_open(result.bytes, result.size, &pack) == 0 && pack.section_count == 24);
    for (uint32_t i = 0; i < pack.section_count; ++i) {
        orvane_asset_pack_section s;
        check(orvane_asset_pack_section_at(&pack, i, &s) == 0 && s.kind == 15);
        orvane_native_image image{};
        check(orvane_native_image_open(s.data, s.size, &image) == 1);
    }
}

}  // namespace

// Input: records of four bytes {region, offset low, offset high, value}.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t>& bytes = source();
    struct undo {
        uint64_t at;
        uint8_t value;
    };
    std::vector<undo> restore;
    for (size_t i = 0; i + 4 <= size; i += 4) {
        const region& r = kRegions[data[i] % (sizeof kRegions / sizeof kRegions[0])];
        const uint64_t at = r.offset + (orvane_le16(data + i + 1) % r.length);
        restore.push_back({at, bytes[at]});
        bytes[at] = data[i + 3];
    }
    static constexpr ri_group_fn groups[] = {countdown};
    tova_rom_import_result result;
    char message[256];
    const int status = ri_build(bytes.data(), bytes.size(), 0, groups, 1, &result, message, sizeof message);
    if (status == 1) {
        check_pack(result);
    } else {
        check(status == 0 && message[0] != '\0' && result.bytes == nullptr && result.size == 0);
    }
    tova_rom_import_free(&result);
    for (auto it = restore.rbegin(); it != restore.rend(); ++it) bytes[it->at] = it->value;
    return 0;
}
