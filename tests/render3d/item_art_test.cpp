/*
 * These tests build item artwork from a fixture pack and check the resulting images, the lookups
 * from item code to image, and what happens when the pack is damaged. Each test opens an art
 * through a small helper that returns the error text, with an owner object closing the art at
 * scope end. Images sit in one array: icons from 0, box frames from 16, shell frames from 144 and
 * the banana at 162. The accessors return pointers into that array, so many checks compare
 * addresses instead of pixels. The last test draws into a caller's block and expects the same
 * result as a normal open.
 */
#include "render3d/item_art.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "art_pack.h"
#include "pack/asset_pack_kind.h"
#include "support/hud_payloads.h"

namespace {

// Closes the art when the test leaves its scope, including the early return of a failed ASSERT.
// Tests declare the pack first, so the art is closed before the pack is destroyed.
struct art_owner {
    orvane_mesh_item_art* art = nullptr;
    ~art_owner() { orvane_mesh_item_art_close(art); }
};

// Returns the message left by open, where an empty string means success. The buffer starts as "x",
// so a successful open has to clear it actively, and the check ties result 1 to an empty message
// in both directions.
std::string open_text(const art_pack& pack, orvane_mesh_item_art** art) {
    char text[128] = "x";
    const int ok = orvane_mesh_item_art_open(pack.get(), art, text, sizeof text);
    EXPECT_EQ(ok == 1, text[0] == '\0') << text;
    return text;
}

uint32_t opaque_pixels(const orvane_native_image& image) {
    uint32_t n = 0;
    // The shift binds tighter than the comparison, so each pixel adds 1 when its alpha byte is
    // 0xFF and 0 otherwise.
    for (uint32_t y = 0; y < image.height; ++y)
        for (uint32_t x = 0; x < image.width; ++x) n += orvane_native_image_pixel(&image, x, y) >> 24 == 0xFF;
    return n;
}

TEST(ItemArt, FixtureArtBuildsEveryImageWithoutPartialAlpha) {
    art_pack pack;
    art_owner o;
    ASSERT_EQ(open_text(pack, &o.art), "");
    const orvane_mesh_item_art* art = o.art;
    for (uint32_t i = 0; i < ORVANE_ITEM_ART_IMAGES; ++i) {
        const orvane_native_image& image = art->images[i];
        ASSERT_NE(image.pixels, nullptr) << i;
        // Without a palette the pixels are already final colours, so the alpha test below reads
        // them directly.
        EXPECT_EQ(image.palette, nullptr);
        for (uint32_t y = 0; y < image.height; ++y)
            for (uint32_t x = 0; x < image.width; ++x) {
                const uint32_t alpha = orvane_native_image_pixel(&image, x, y) >> 24;
                ASSERT_TRUE(alpha == 0 || alpha == 0xFF) << "image " << i << " at " << x << "," << y;
            }
    }
    // Icons 16 x 16 anchored at the centre, boxes 32 x 32 at (16, 30), the banana at (8, 13).
    const orvane_native_image* icon = orvane_mesh_item_art_hud(art, 4096);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->width, 16);
    EXPECT_EQ(icon->anchor_x, 8);
    EXPECT_EQ(icon->anchor_y, 8);
    EXPECT_GT(opaque_pixels(*icon), 0u);
    // Its top-left tile is map entry 5 = 0x8005: HUD tile 5, whose first byte 0xA0 gives nibbles
    // 0 and 10. Code 4096 is graphic 11, palette word 0xF000: colour 16 x 5 + 10 = 90 = 0x105A.
    EXPECT_EQ(orvane_native_image_pixel(icon, 0, 0), 0u);
    // 0x105A splits into five-bit red 26, green 2 and blue 4. Widening repeats the top bits, as in
    // 26 x 8 + 6 = 214 = 0xD6, which gives D6, 10 and 21.
    EXPECT_EQ(orvane_native_image_pixel(icon, 1, 0), 0xFFD61021u);
    // Three groups of six shell frames, starting at 144, 150 and 156.
    for (uint32_t i = 144; i <= 161; ++i) EXPECT_GT(opaque_pixels(art->images[i]), 0u) << "shell image " << i;
    // An icon's index is its code minus 4096, so this is image 6. It exists in the array, but the
    // HUD accessor answers null for its code.
    EXPECT_EQ(opaque_pixels(art->images[4102 - 4096]), 0u);  // blank
    const orvane_native_image* box = orvane_mesh_item_art_box(art, 0);
    EXPECT_EQ(box->width, 32);
    EXPECT_EQ(box->anchor_y, 30);
    EXPECT_GT(opaque_pixels(*box), 0u);
    EXPECT_LT(opaque_pixels(*box), 32u * 32u);  // the key colour around it is gone
    const orvane_native_image* banana = orvane_mesh_item_art_actor(art, 4101, 0);
    ASSERT_NE(banana, nullptr);
    EXPECT_EQ(banana->anchor_y, 13);
}

TEST(ItemArt, AccessorsAnswerOnlyForTheirCodesAndFrames) {
    art_pack pack;
    art_owner o;
    ASSERT_EQ(open_text(pack, &o.art), "");
    const orvane_mesh_item_art* art = o.art;
    for (uint32_t code : {4102u, 4109u, 4112u, 4113u, 4114u, 4115u, 4116u, 4117u, 4095u})
        EXPECT_EQ(orvane_mesh_item_art_hud(art, code), nullptr) << code;
    EXPECT_EQ(orvane_mesh_item_art_hud(art, 4111), &art->images[15]);
    // Box frames repeat after 128: 200 - 128 = 72, counted from the first box image at 16.
    EXPECT_EQ(orvane_mesh_item_art_box(art, 200), &art->images[16 + 72]);
    EXPECT_EQ(orvane_mesh_item_art_box(art, 200), orvane_mesh_item_art_box(art, 72));
    const struct {
        uint32_t code, frame;
        int image;  // -1: none
    } actors[] = {
        {4096, 0, 144},
        {4097, 5, 149},
        {4098, 2, 152},
        {4099, 5, 155},
        {4100, 0, 156},
        {4100, 6, -1},
        {4101, 0, 162},
        {4101, 1, -1},
        {4107, 0, 11},
        {4107, 1, -1},
        {4113, 0, -1},
        {4102, 0, -1},
    };
    // Codes 4096 and 4097 share the first shell group, 4098 and 4099 the second. A frame past the
    // end is refused and not wrapped, as 4100 with frame 6 shows, and 4107 borrows its HUD icon as
    // its single frame.
    for (const auto& a : actors)
        EXPECT_EQ(orvane_mesh_item_art_actor(art, a.code, a.frame), a.image < 0 ? nullptr : &art->images[a.image])
            << a.code << " frame " << a.frame;
    EXPECT_EQ(orvane_mesh_item_art_hud(nullptr, 4096), nullptr);
    EXPECT_EQ(orvane_mesh_item_art_box(nullptr, 0), nullptr);
    EXPECT_EQ(orvane_mesh_item_art_actor(nullptr, 4096, 0), nullptr);
}

// The fixture's HUD with item window map entry 5 (the icons' top-left tile) replaced.
std::vector<uint8_t> hud_with_window_entry(uint16_t entry) {
    std::vector<uint8_t> p = hud_layout_payload();
    // The map's words are 0x8000 + i: find entries 5 and 6 and replace 5.
    const uint8_t at5[4] = {0x05, 0x80, 0x06, 0x80};
    // Words are stored low byte first, so 0x8005 is 05 80. Matching two neighbouring words makes a
    // chance hit elsewhere in the payload less likely than matching one.
    const auto it = std::search(p.begin(), p.end(), at5, at5 + 4);
    if (it == p.end()) return {};
    it[0] = uint8_t(entry & 0xFF);
    it[1] = uint8_t(entry >> 8);
    return p;
}

TEST(ItemArt, FailedOpensKeepThePreviousArt) {
    art_pack good;
    art_owner o;
    ASSERT_EQ(open_text(good, &o.art), "");
    orvane_mesh_item_art* kept = o.art;
    std::vector<uint8_t> short_hud = hud_layout_payload();
    // Drops one 16-bit word from the end, so the payload is shorter than its contents require.
    short_hud.resize(short_hud.size() - 2);
    const struct {
        std::vector<art_section> changes;
        const char* text;
    } cases[] = {
        {{{ORVANE_KIND_ITEM_BOX_ART, 1, {}}}, "3D item artwork: missing global HUD/box/effect graphics ID1"},
        {{{ORVANE_KIND_HUD_LAYOUT, 1, {}}}, "3D item artwork: missing global HUD/box/effect graphics ID1"},
        // Tile 128 starts at byte 4,096: past the 4,096-byte sheet.
        {{{ORVANE_KIND_HUD_LAYOUT, 1, hud_with_window_entry(0x8080), 2}},
         "3D item artwork: invalid HUD/box/effect payload or source cell bounds"},
        {{{ORVANE_KIND_HUD_LAYOUT, 1, short_hud, 2}}, "3D item artwork: invalid HUD/box/effect payload or source cell bounds"},
    };
    for (const auto& c : cases) {
        art_pack pack(c.changes);
        EXPECT_EQ(open_text(pack, &o.art), c.text);
        EXPECT_EQ(o.art, kept);
    }
    // The last tile of the sheet (127, mirrored both ways) still fits.
    art_pack edge({{ORVANE_KIND_HUD_LAYOUT, 1, hud_with_window_entry(0x8C7F), 2}});
    // The low ten bits of 0x8C7F are tile 127, whose 32 bytes run from 4,064 to 4,095. Bits 0x0400
    // and 0x0800 are the two mirror flags.
    EXPECT_EQ(open_text(edge, &o.art), "");
    // The address is sure to differ only if the new art is allocated while the old one still
    // exists.
    EXPECT_NE(o.art, kept);
}

// Redrawing into a block the caller keeps gives the art open builds, whatever the block held, and
// a failed drawing answers open's message.
TEST(ItemArt, DrawingIntoCallerStorageMatchesOpen) {
    art_pack good;
    art_owner o;
    ASSERT_EQ(open_text(good, &o.art), "");
    auto* reused = new orvane_mesh_item_art;
    // Filling the block with a visible, half-transparent colour exposes any store word that
    // drawing fails to reset, since the whole store is compared below, gaps between images
    // included.
    std::fill(std::begin(reused->store), std::end(reused->store), 0x80FF00FFu);  // stale, half-transparent
    char text[128] = "x";
    ASSERT_EQ(orvane_mesh_item_art_draw(good.get(), reused, text, sizeof text), 1) << text;
    EXPECT_STREQ(text, "");
    EXPECT_TRUE(std::equal(std::begin(reused->store), std::end(reused->store), std::begin(o.art->store)));
    for (uint32_t i = 0; i < ORVANE_ITEM_ART_IMAGES; ++i) {
        const orvane_native_image &a = reused->images[i], &b = o.art->images[i];
        // Each art's images point into its own store, so the raw pointers differ. Their offsets
        // from the store's start must agree.
        EXPECT_EQ(a.pixels - reinterpret_cast<const uint8_t*>(reused->store),
                  b.pixels - reinterpret_cast<const uint8_t*>(o.art->store))
            << i;
        EXPECT_EQ(a.width, b.width);
        EXPECT_EQ(a.anchor_x, b.anchor_x);
        EXPECT_EQ(a.anchor_y, b.anchor_y);
    }
    art_pack bad({{ORVANE_KIND_HUD_LAYOUT, 1, hud_with_window_entry(0x8080), 2}});
    EXPECT_EQ(orvane_mesh_item_art_draw(bad.get(), reused, text, sizeof text), 0);
    EXPECT_STREQ(text, "3D item artwork: invalid HUD/box/effect payload or source cell bounds");
    // A null pack gets its own message, distinct from that of a pack with bad contents.
    EXPECT_EQ(orvane_mesh_item_art_draw(nullptr, reused, text, sizeof text), 0);
    EXPECT_STREQ(text, "3D item artwork: invalid owner/pack");
    delete reused;
}

}  // namespace
