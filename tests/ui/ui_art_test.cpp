/*
 * Exercises the cache that turns pack images into pixels for the UI, along with its enlargement,
 * animation and average-colour helpers. The cache tests build small packs in memory, request
 * images by pack, id and option, and then look into the cache's slots to see what was stored or
 * replaced. Returned images belong to the cache, so they are read while it is alive and before
 * their slot is cleared or reused.
 */
#include "ui/ui_art.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "pack/asset_pack.h"
#include "pack/asset_pack_kind.h"
#include "support/effect_payloads.h"
#include "support/le_bytes.h"
#include "support/raw_pack.h"

namespace {

struct art_deleter {
    void operator()(ui_art* art) const { ui_art_destroy(art); }
};
using art_ptr = std::unique_ptr<ui_art, art_deleter>;

// A direct-colour image with the given pixels, row by row.
std::vector<uint8_t> image_of(uint16_t width, uint16_t height, const std::vector<uint32_t>& pixels) {
    std::vector<uint8_t> b = effect_direct_image_filled(width, height, 0);
    // Pixel data starts at byte 32, four bytes a pixel, so pixel 5 is written at byte 52. The list
    // must not be longer than width x height; pixels it leaves out stay 0.
    for (size_t i = 0; i < pixels.size(); ++i) le_put32(b, 32 + 4 * i, pixels[i]);
    return b;
}

raw_pack_entry entry(uint32_t id, std::vector<uint8_t> payload) {
    raw_pack_entry e;
    e.kind = ORVANE_KIND_NATIVE_IMAGE;
    e.content_id = id;
    e.payload = std::move(payload);
    return e;
}

// Keeps the bytes alive for as long as the pack opened over them. They are declared first, so they
// are ready when the constructor opens the pack. A constructor cannot use ASSERT, hence the
// EXPECT.
struct opened_pack {
    std::vector<uint8_t> bytes;
    orvane_asset_pack pack{};
    explicit opened_pack(const std::vector<raw_pack_entry>& entries) : bytes(raw_pack_write(entries)) {
        EXPECT_EQ(orvane_asset_pack_open(bytes.data(), bytes.size(), &pack), 0);
    }
};

int filled_slots(const ui_art* art) {
    int n = 0;
    for (const ui_art_slot& slot : art->slots) n += slot.pixels != nullptr;
    return n;
}

TEST(UiArt, OptionsAreSeparateSlots) {
    // The first pixel has alpha 1, the lowest that is not transparent, and must come through
    // unchanged. The last has a colour but alpha 0. Option 1 gives the image at four times each
    // side, 3 x 2 becoming 12 x 8.
    const opened_pack p({entry(7, image_of(3, 2, {1u << 24 | 1, 0xFF000002u, 0xFF000003u, 0xFF000004u, 0xFF000005u, 0x00ABCDEFu}))});
    art_ptr art(ui_art_create());
    ASSERT_NE(art, nullptr);
    const ui_image* plain = ui_art_image(art.get(), &p.pack, 7, 0);
    const ui_image* big = ui_art_image(art.get(), &p.pack, 7, 1);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(big, nullptr);
    EXPECT_NE(plain, big);
    EXPECT_EQ(plain->width, 3);
    EXPECT_EQ(plain->height, 2);
    EXPECT_EQ(big->width, 12);
    EXPECT_EQ(big->height, 8);
    EXPECT_EQ(plain->pixels[0], 0x01000001u);
    EXPECT_EQ(plain->pixels[5], 0u);                           // alpha 0 stored as transparent black
    EXPECT_EQ(ui_art_image(art.get(), &p.pack, 7, 0), plain);  // a hit
    EXPECT_EQ(filled_slots(art.get()), 2);
    EXPECT_EQ(ui_art_image(art.get(), &p.pack, 8, 0), nullptr);  // missing id
    EXPECT_EQ(ui_art_image(art.get(), &p.pack, 0, 0), nullptr);
    EXPECT_EQ(ui_art_image(nullptr, &p.pack, 7, 0), nullptr);
    EXPECT_EQ(ui_art_image(art.get(), nullptr, 7, 0), nullptr);
    // The four refused requests above took no slot.
    EXPECT_EQ(filled_slots(art.get()), 2);
    ui_art_clear(art.get());
    EXPECT_EQ(filled_slots(art.get()), 0);
    EXPECT_EQ(art->clock, 0u);
    ui_art_clear(nullptr);
    ui_art_destroy(nullptr);
}

TEST(UiArt, LeastRecentlyUsedIsReplaced) {
    std::vector<raw_pack_entry> entries;
    // Two images more than the 256 slots, so that 257 and 258 each have to push one out.
    for (uint32_t id = 1; id <= 258; ++id) entries.push_back(entry(id, effect_direct_image_filled(1, 1, 0xFF000000u | id)));
    const opened_pack p(entries);
    art_ptr art(ui_art_create());
    for (uint32_t id = 1; id <= 256; ++id) ASSERT_NE(ui_art_image(art.get(), &p.pack, id, 0), nullptr);
    EXPECT_EQ(filled_slots(art.get()), 256);
    // A miss on an id without a section evicts nothing.
    EXPECT_EQ(ui_art_image(art.get(), &p.pack, 999, 0), nullptr);
    EXPECT_EQ(filled_slots(art.get()), 256);
    ui_art_image(art.get(), &p.pack, 1, 0);  // refreshed: 2 is now the least recent
    ASSERT_NE(ui_art_image(art.get(), &p.pack, 257, 0), nullptr);
    const auto cached = [&](uint32_t id) {
        for (const ui_art_slot& slot : art->slots)
            if (slot.pixels && slot.image_id == id) return true;
        return false;
    };
    EXPECT_TRUE(cached(1));
    EXPECT_FALSE(cached(2));
    EXPECT_TRUE(cached(257));
    // Ids filled the slots in order, so id 2 sat in slot 1, and the newcomer takes over that very
    // slot.
    EXPECT_EQ(art->slots[1].image_id, 257u);  // the slot that held 2
    // With 1 refreshed and 2 gone, 3 is now the one unused for longest.
    ASSERT_NE(ui_art_image(art.get(), &p.pack, 258, 0), nullptr);
    EXPECT_FALSE(cached(3));
}

TEST(UiArt, CompositionIsPartOfTheKey) {
    const opened_pack base({entry(5, effect_direct_image_filled(2, 2, 0xFF112233u))});
    const opened_pack mod({entry(6, effect_direct_image_filled(1, 1, 0xFF445566u))});
    const orvane_asset_pack* packs[2] = {&base.pack, &mod.pack};
    orvane_asset_pack_section storage[8];
    orvane_asset_pack composed{};
    ASSERT_EQ(orvane_asset_pack_compose(packs, 2, storage, 8, &composed), 0);
    art_ptr art(ui_art_create());
    // Image 5 comes from the base pack both times and has the same pixels, yet each pack needs an
    // entry of its own. With the id alone as key, an image that a mod replaces could still be
    // served from the earlier pack.
    const ui_image* a = ui_art_image(art.get(), &base.pack, 5, 0);
    const ui_image* b = ui_art_image(art.get(), &composed, 5, 0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(filled_slots(art.get()), 2);
    EXPECT_EQ(b->pixels[3], 0xFF112233u);
}

TEST(UiArt, Scale2x) {
    const opened_pack p({entry(1, effect_direct_image_filled(1, 1, 0xFF123456u)),
                         entry(2, effect_direct_image_filled(3, 2, 0xFF654321u))});
    art_ptr art(ui_art_create());
    const ui_image* one = ui_art_image(art.get(), &p.pack, 1, 1);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->width, 4);
    EXPECT_EQ(one->height, 4);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(one->pixels[i], 0xFF123456u);
    const ui_image* flat = ui_art_image(art.get(), &p.pack, 2, 1);
    for (int i = 0; i < 12 * 8; ++i) EXPECT_EQ(flat->pixels[i], 0xFF654321u);

    // A 2 x 2 checkerboard: the top-left block's bottom-right quarter turns to B.
    const uint32_t A = 0xFFAA0000u, B = 0xFF00BB00u;
    // Source pixel 0 fills out[0], out[1], out[4] and out[5], as the result is 4 wide. Its right
    // and lower neighbours are both B, so only the corner facing them, out[5], changes. A direct
    // call doubles once, unlike option 1 above.
    const uint32_t checker[4] = {A, B, B, A};
    uint32_t out[16];
    ui_art_scale2x(checker, 2, 2, out);
    EXPECT_EQ(out[0], A);
    EXPECT_EQ(out[1], A);
    EXPECT_EQ(out[4], A);
    EXPECT_EQ(out[5], B);
}

TEST(UiArt, EnlargementStaysWithinTheDrawListLimit) {
    const opened_pack p({entry(1, effect_direct_image_filled(1024, 1024, 0xFF000000u)),
                         entry(2, effect_direct_image_filled(1025, 1025, 0xFF000000u))});
    art_ptr art(ui_art_create());
    // Four times 1024 would be 4096, and the image is doubled just once, to 2048. For 1025 even
    // one doubling would give 2050, so that image keeps its size.
    const ui_image* fits = ui_art_image(art.get(), &p.pack, 1, 1);
    ASSERT_NE(fits, nullptr);
    EXPECT_EQ(fits->width, 2048);
    EXPECT_EQ(fits->height, 2048);
    const ui_image* stays = ui_art_image(art.get(), &p.pack, 2, 1);
    ASSERT_NE(stays, nullptr);
    EXPECT_EQ(stays->width, 1025);
    EXPECT_EQ(stays->height, 1025);
}

TEST(UiArt, Animations) {
    const opened_pack p({entry(10, effect_direct_image_filled(1, 1, 0xFFFFFFFFu)),
                         entry(11, effect_direct_image_filled(1, 1, 0xFF000000u)),
                         entry(20, effect_animation({{10, 3}, {11, 5}}, true))});
    // Id 10 is a plain image, which is its own frame at every tick.
    for (uint32_t tick : {0u, 1u, 1000u}) EXPECT_EQ(ui_art_animation_frame(&p.pack, 10, tick), 10u);
    // The frames last 3 and 5 ticks: ticks 0 to 2 show image 10, ticks 3 to 7 show 11, and tick 8
    // starts over.
    EXPECT_EQ(ui_art_animation_frame(&p.pack, 20, 0), 10u);
    EXPECT_EQ(ui_art_animation_frame(&p.pack, 20, 3), 11u);
    EXPECT_EQ(ui_art_animation_frame(&p.pack, 20, 8), 10u);  // loops
    EXPECT_EQ(ui_art_animation_frame(&p.pack, 99, 0), 0u);
    EXPECT_EQ(ui_art_animation_frame(nullptr, 20, 0), 0u);
    EXPECT_EQ(ui_art_animation_duration(&p.pack, 20), 8u);
    // A still image and a missing id both have duration 0, so the duration alone does not tell
    // them apart.
    EXPECT_EQ(ui_art_animation_duration(&p.pack, 10), 0u);
    EXPECT_EQ(ui_art_animation_duration(&p.pack, 99), 0u);
}

TEST(UiArt, AverageColour) {
    // The alphas 0x7F, 0x01 and 0 are all below 0x80, so no pixel counts and the result is the
    // same grey as for a null image.
    const uint32_t faint[3] = {0x7FFF0000u, 0x01FFFFFFu, 0u};
    const ui_image faint_image{faint, 3, 1};
    EXPECT_EQ(ui_art_average_color(&faint_image), 0xFF808080u);
    EXPECT_EQ(ui_art_average_color(nullptr), 0xFF808080u);
    // Alpha 0x80 is just enough to count and 0x7F is not, so the green pixel drops out. The others
    // weigh the same whatever their alpha: the half-transparent red adds its full 255. Quotients
    // are cut off, 256 / 3 giving 85, which is 0x55.
    const uint32_t mixed[4] = {0x80FF0000u, 0xFF0000FFu, 0x7F00FF00u, 0xFF010101u};
    const ui_image mixed_image{mixed, 2, 2};
    EXPECT_EQ(ui_art_average_color(&mixed_image), 0xFF550055u);  // red (255 + 0 + 1) / 3, green 1 / 3, blue 256 / 3
}

}  // namespace
