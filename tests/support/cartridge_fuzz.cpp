#include "support/cartridge_fuzz.h"

#include <cstdlib>

#include "base/payload_bytes.h"
#include "pack/asset_pack.h"
#include "support/course_planter.h"

namespace {

// One list for the process, reused by every run so that patching allocates only while it grows.
std::vector<std::pair<uint64_t, uint8_t>>& changed_list() {
    static std::vector<std::pair<uint64_t, uint8_t>> list;
    return list;
}

}  // namespace

void cartridge_fuzz_check(bool ok) {
    if (!ok) std::abort();
}

cartridge_fuzz_patch::cartridge_fuzz_patch(std::vector<uint8_t>& image, std::span<const cartridge_fuzz_region> regions,
                                           const uint8_t* data, size_t size)
    : image_(image), changed_(changed_list()) {
    changed_.clear();
    if (regions.empty()) return;
    for (size_t i = 0; i + 4 <= size; i += 4) {
        const cartridge_fuzz_region& r = regions[data[i] % regions.size()];
        set(r.offset + (orvane_le16(data + i + 1) % r.length), data[i + 3]);
    }
}

cartridge_fuzz_patch::~cartridge_fuzz_patch() {
    for (auto it = changed_.rbegin(); it != changed_.rend(); ++it) image_[it->first] = it->second;
    changed_.clear();
}

void cartridge_fuzz_patch::set(uint64_t at, uint8_t value) {
    changed_.emplace_back(at, image_[at]);
    image_[at] = value;
}

void cartridge_fuzz_build(const std::vector<uint8_t>& image, ri_group_fn group,
                          void (*check_pack)(const tova_rom_import_result&)) {
    const ri_group_fn groups[] = {group};
    tova_rom_import_result result;
    char message[256];
    const int status = ri_build(image.data(), image.size(), 0, groups, 1, &result, message, sizeof message);
    if (status == 1) {
        if (check_pack != nullptr) {
            check_pack(result);
        } else {
            orvane_asset_pack pack;
            cartridge_fuzz_check(orvane_asset_pack_open(result.bytes, result.size, &pack) == 0);
        }
    } else {
        cartridge_fuzz_check(status == 0 && message[0] != '\0' && result.bytes == nullptr && result.size == 0);
    }
    tova_rom_import_free(&result);
}

void cartridge_fuzz_keep_course_raster_small(std::vector<uint8_t>& image, cartridge_fuzz_patch& patch) {
    const uint32_t number = orvane_le32(image.data() + COURSE_PLANTER_HEADERS + 0x40 * 5);
    if (number >= 49) return;
    const uint64_t width_at = 0x258000 + uint64_t{orvane_le32(image.data() + 0x258000 + 4 * number)} + 4;
    if (width_at < image.size() && image[width_at] > 3) patch.set(width_at, static_cast<uint8_t>(image[width_at] & 3));
}

std::vector<uint8_t>& cartridge_fuzz_planted_course() {
    static std::vector<uint8_t> bytes = [] {
        synthetic_cartridge cart = synthetic_cartridge_make();
        cartridge_fuzz_check(cart_plant_course(cart));
        return cart.bytes;
    }();
    return bytes;
}
