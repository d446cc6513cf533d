/*
 * Finds artwork in an asset pack, decodes it into 32-bit pixels and keeps the results in a fixed
 * set of slots. A request first scans the slots; on a miss it takes the least recently used one,
 * decodes into it and may enlarge the image with repeated Scale2x passes. The returned image
 * points into the slot, which owns the pixels. Animation queries read the pack directly and leave
 * the cache alone.
 */
#include "ui/ui_art.h"

#include <cstdlib>
#include <cstring>

#include "pack/asset_pack.h"
#include "pack/asset_pack_kind.h"
#include "pack/native_image.h"

namespace {

// Zeroing the slot also sets its stamp to 0, which makes it the first choice for the next miss.
void empty_slot(ui_art_slot& slot) {
    std::free(slot.pixels);
    slot = ui_art_slot{};
}

// An id of 0 means no image and is refused before the pack is searched. The pack search itself
// reports success as 0.
bool find(const orvane_asset_pack* pack, uint32_t id, orvane_asset_pack_section* out) {
    return pack != nullptr && id != 0 && orvane_asset_pack_find_section(pack, ORVANE_KIND_NATIVE_IMAGE, id, out) == 0;
}

// Doubles the image once; false (image unchanged) when the result would pass the pixel limit
// or the allocation fails.
bool enlarge(uint32_t*& pixels, int32_t& width, int32_t& height) {
    // The area is that of the result, worked out in 64 bits. A 1024 x 1024 source gives exactly
    // the limit of 4194304 and passes.
    const uint64_t area = uint64_t(width) * uint64_t(height) * 4u;
    if (area > UI_ART_MAX_PIXELS) return false;
    auto* bigger = static_cast<uint32_t*>(std::malloc(static_cast<size_t>(area) * sizeof(uint32_t)));
    if (bigger == nullptr) return false;
    ui_art_scale2x(pixels, width, height, bigger);
    // The old pixels are the source of the pass, so they can be freed only after it.
    std::free(pixels);
    pixels = bigger;
    width *= 2;
    height *= 2;
    return true;
}

}  // namespace

// The target must hold four times the source's pixels and must not overlap it, since the source is
// read throughout the pass.
void ui_art_scale2x(const uint32_t* source, int32_t width, int32_t height, uint32_t* target) {
    const int32_t out_width = width * 2;
    for (int32_t y = 0; y < height; ++y) {
        const uint32_t* row = source + int64_t(y) * width;
        // At the image's border a missing neighbour is replaced by the pixel itself.
        const uint32_t* above = y > 0 ? row - width : row;
        const uint32_t* below = y + 1 < height ? row + width : row;
        uint32_t* top = target + int64_t(2 * y) * out_width;
        uint32_t* bottom = top + out_width;
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t P = row[x], U = above[x], D = below[x];
            const uint32_t L = x > 0 ? row[x - 1] : P, R = x + 1 < width ? row[x + 1] : P;
            // A corner takes a neighbour's colour when the two neighbours touching it match and
            // the other sides differ, which smooths diagonal steps. With U and L black and P, R
            // and D white, the top left becomes black and the other three stay white. Colours must
            // be identical to match; there is no tolerance.
            top[2 * x] = U == L && U != R && L != D ? U : P;
            top[2 * x + 1] = U == R && U != L && R != D ? R : P;
            bottom[2 * x] = L == D && L != U && D != R ? L : P;
            bottom[2 * x + 1] = D == R && D != L && R != U ? D : P;
        }
    }
}

ui_art* ui_art_create() { return static_cast<ui_art*>(std::calloc(1, sizeof(ui_art))); }

void ui_art_clear(ui_art* art) {
    if (art == nullptr) return;
    for (ui_art_slot& slot : art->slots) std::free(slot.pixels);
    std::memset(static_cast<void*>(art), 0, sizeof(ui_art));
}

void ui_art_destroy(ui_art* art) {
    ui_art_clear(art);
    std::free(art);
}

const ui_image* ui_art_image(ui_art* art, const orvane_asset_pack* pack, uint32_t image_id, int32_t option) {
    if (art == nullptr || pack == nullptr || image_id == 0) return nullptr;
    // Counting before use makes the first stamp 1, so 0 stays reserved for slots that hold
    // nothing.
    const uint64_t clock = ++art->clock;
    const void* sections = pack->sections;
    ui_art_slot* victim = &art->slots[0];
    for (ui_art_slot& slot : art->slots) {
        // The pack is recognised by its addresses, not its contents. Before different data is put
        // at the same addresses the cache has to be cleared, or old artwork would be returned.
        if (slot.pixels != nullptr && slot.image_id == image_id && slot.option == option &&
            slot.pack_bytes == pack->bytes && slot.pack_sections == sections) {
            slot.stamp = clock;
            return &slot.image;
        }
        if (slot.stamp < victim->stamp) victim = &slot;
    }
    orvane_asset_pack_section section{};
    if (!find(pack, image_id, &section)) return nullptr;
    // The id has been found by now, so a missing image costs no cached one. If decoding fails
    // after this, the slot stays empty.
    empty_slot(*victim);
    orvane_native_image native{};
    if (!orvane_native_image_open(section.data, section.size, &native)) return nullptr;
    int32_t width = native.width, height = native.height;
    auto* pixels = static_cast<uint32_t*>(std::malloc(size_t(width) * size_t(height) * sizeof(uint32_t)));
    if (pixels == nullptr) return nullptr;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t argb = orvane_native_image_pixel(&native, uint32_t(x), uint32_t(y));
            // Fully transparent pixels may carry different hidden colours. Making them all 0 lets
            // the exact comparisons in Scale2x see them as equal.
            pixels[size_t(y) * width + x] = (argb >> 24) == 0 ? 0u : argb;
        }
    // Two passes make each side four times as long, but a refused pass keeps what there is. 512 x
    // 512 reaches 2048 x 2048; 600 x 600 stops at 1200 x 1200 because a second pass would need
    // 5760000 pixels.
    if (option != 0 && enlarge(pixels, width, height)) enlarge(pixels, width, height);
    victim->pack_bytes = pack->bytes;
    victim->pack_sections = sections;
    victim->image_id = image_id;
    victim->option = option;
    victim->stamp = clock;
    victim->pixels = pixels;
    victim->image = ui_image{pixels, width, height};
    return &victim->image;
}

uint32_t ui_art_animation_frame(const orvane_asset_pack* pack, uint32_t id, uint32_t tick) {
    orvane_asset_pack_section section{};
    if (!find(pack, id, &section)) return 0;
    orvane_native_image image{};
    // Still images are tried first and stand for themselves at every tick.
    if (orvane_native_image_open(section.data, section.size, &image)) return id;
    orvane_native_animation animation{};
    if (orvane_native_animation_open(section.data, section.size, &animation))
        return orvane_native_animation_frame(&animation, tick);
    return 0;
}

uint32_t ui_art_animation_duration(const orvane_asset_pack* pack, uint32_t id) {
    orvane_asset_pack_section section{};
    orvane_native_animation animation{};
    if (!find(pack, id, &section) || !orvane_native_animation_open(section.data, section.size, &animation)) return 0;
    return animation.total_ticks;
}

uint32_t ui_art_average_color(const ui_image* image) {
    if (image == nullptr || image->pixels == nullptr || image->width <= 0 || image->height <= 0) return 0xFF808080u;
    uint64_t r = 0, g = 0, b = 0, count = 0;
    const size_t area = size_t(image->width) * size_t(image->height);
    for (size_t i = 0; i < area; ++i) {
        const uint32_t p = image->pixels[i];
        // The top bit of alpha is set from 128 upwards. Pixels that pass count equally, however
        // opaque they are.
        if ((p & 0x80000000u) == 0) continue;
        r += (p >> 16) & 255u;
        g += (p >> 8) & 255u;
        b += p & 255u;
        ++count;
    }
    if (count == 0) return 0xFF808080u;
    return 0xFF000000u | uint32_t(r / count) << 16 | uint32_t(g / count) << 8 | uint32_t(b / count);
}
