/*
 * Lets a fuzz target change a planted image in place, run one converter group over it and undo the
 * changes. The patch object records old bytes in a process-wide list, the build checks the outcome
 * and aborts on a broken promise, and the patch's destructor restores the image. The patch must
 * therefore outlive the build.
 */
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
    // The list is shared, so only one patch may be live at a time: a second would erase the first
    // one's undo records.
    changed_.clear();
    if (regions.empty()) return;
    // One to three leftover bytes are ignored. Regions need a nonzero length, and the 16-bit
    // offset reaches only their first 65536 bytes.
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
    // The old value must be saved before the write, or there would be nothing to restore.
    changed_.emplace_back(at, image_[at]);
    image_[at] = value;
}

void cartridge_fuzz_build(const std::vector<uint8_t>& image, ri_group_fn group,
                          void (*check_pack)(const orvane_asset_pack&)) {
    cartridge_fuzz_build_bytes(image.data(), image.size(), group, check_pack);
}

void cartridge_fuzz_build_bytes(const uint8_t* bytes, size_t size, ri_group_fn group,
                                void (*check_pack)(const orvane_asset_pack&)) {
    // Buffers stay from input to input: fresh ones cost more than the conversion.
    static ri_buffer_pool pool{};
    const ri_group_fn groups[] = {group};
    char message[256];
    // Emptied first, so that a non-empty message later proves the build wrote one.
    message[0] = '\0';
    int visited = 0;
    struct visit_state {
        void (*check_pack)(const orvane_asset_pack&);
        int* visited;
    } state{check_pack, &visited};
    const int status = ri_build_view(
        bytes, size, groups, 1,
        [](const orvane_asset_pack& view, void* user) {
            // The lambda captures nothing; the visit count and the callback reach it through the
            // user pointer.
            auto* s = static_cast<visit_state*>(user);
            *s->visited += 1;
            for (uint32_t i = 0; i < view.section_count; ++i) {
                orvane_asset_pack_section section;
                cartridge_fuzz_check(orvane_asset_pack_section_at(&view, i, &section) == 0 && section.size > 0 &&
                                     orvane_asset_pack_section_known(section.kind, section.version) == 1);
            }
            if (s->check_pack != nullptr) s->check_pack(view);
        },
        &state, &pool, message, sizeof message);
    if (status == 1)
        cartridge_fuzz_check(visited == 1);
    else
        cartridge_fuzz_check(status == 0 && message[0] != '\0' && visited == 0);
}

void cartridge_fuzz_keep_course_raster_small(std::vector<uint8_t>& image, cartridge_fuzz_patch& patch) {
    // Call this after the input's patches, since it follows the number and block offset as they
    // now stand. Going through patch.set makes the narrowing undoable; a width of 255 becomes 3,
    // and 4 becomes 0.
    const uint32_t number = orvane_le32(image.data() + COURSE_PLANTER_HEADERS + 0x40 * 5);
    if (number >= 49) return;
    const uint64_t width_at = 0x258000 + uint64_t{orvane_le32(image.data() + 0x258000 + 4 * number)} + 4;
    if (width_at < image.size() && image[width_at] > 3) patch.set(width_at, static_cast<uint8_t>(image[width_at] & 3));
}

std::vector<uint8_t>& cartridge_fuzz_planted_course() {
    // Planted on the first call. Callers get the shared image itself, so changes last until
    // undone.
    static std::vector<uint8_t> bytes = [] {
        synthetic_cartridge cart = synthetic_cartridge_make();
        cartridge_fuzz_check(cart_plant_course(cart));
        return cart.bytes;
    }();
    return bytes;
}
