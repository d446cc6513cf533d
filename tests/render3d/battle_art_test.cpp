/*
 * Builds packs by laying changed sections over the fixture, opens the battle artwork from them,
 * and checks the meshes, textures and refusal texts that come back. The payload helpers feed the
 * section helpers, whose sections go into an art_pack, and open_text then opens that pack into an
 * art_owner. The refusal test needs one successful open first, because it checks that later failed
 * opens leave that same artwork in place.
 */
#include "render3d/battle_art.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "art_pack.h"
#include "pack/asset_pack_kind.h"
#include "support/driver_payloads.h"
#include "support/effect_payloads.h"

namespace {

// Closes the artwork when the scope ends, also when an ASSERT returns early. Both tests declare it
// after the pack they open first, so the artwork is closed before that pack is destroyed.
struct art_owner {
    orvane_mesh_battle_art* art = nullptr;
    ~art_owner() { orvane_mesh_battle_art_close(art); }
};

// A "CAR2" version 4 bomb of sixteen frames whose direction map entry d is 2 (d % 8), with one
// entry replaced when `bad_entry` is set. Sheet byte i = i, colour i = i.
std::vector<uint8_t> bomb_payload(int bad_entry = -1) {
    std::vector<uint8_t> p = driver_graphics_payload("CAR2", 4, 16, 16);
    constexpr size_t kMap = 32;  // after the tag and seven header words
    // Slots run 0, 2 .. 14 and repeat every eight entries, so entry 57 holds 2 x (57 % 8) = 2.
    for (size_t d = 0; d < 64; ++d) p[kMap + d] = uint8_t(2 * (d % 8));
    // Entry 20 normally holds 2 x (20 % 8) = 8. Zero counts as a replacement too; only a negative
    // argument keeps the map intact.
    if (bad_entry >= 0) p[kMap + 20] = uint8_t(bad_entry);
    return p;
}

art_section bomb(std::vector<uint8_t> payload) { return {ORVANE_KIND_CHARACTER_GRAPHICS, 9, std::move(payload), 4}; }
art_section balloon(std::vector<uint8_t> payload) { return {ORVANE_KIND_RACE_EFFECT_ART, 4, std::move(payload), 1}; }

// The text starts as "x", so a successful open has to clear it and a failed one must leave a
// message.
std::string open_text(const art_pack& pack, orvane_mesh_battle_art** art) {
    char text[128] = "x";
    const int ok = orvane_mesh_battle_art_open(pack.get(), art, text, sizeof text);
    EXPECT_EQ(ok == 1, text[0] == '\0') << text;
    return text;
}

TEST(BattleArt, BombViewsMirrorTheBackHalfAndBalloonKeepsItsAnchor) {
    art_pack pack({bomb(bomb_payload()), balloon(effect_direct_image_filled(16, 8, 0xFF112233, -8, -8))});
    art_owner o;
    ASSERT_EQ(open_text(pack, &o.art), "");
    const orvane_mesh_battle_art* art = o.art;

    // Direction 70 reads entry 127 - 70 = 57: slot 2 (57 % 8) = 2, variant 1 -> frame 3, mirrored.
    EXPECT_EQ(orvane_mesh_battle_art_bomb_view(art, 70, 1), &art->cells[3].meshes[1]);
    // Direction 10 is in the front half and reads its own entry: 2 x (10 % 8) = 4, variant 0 ->
    // frame 4, unmirrored.
    EXPECT_EQ(orvane_mesh_battle_art_bomb_view(art, 10, 0), &art->cells[4].meshes[0]);
    EXPECT_EQ(orvane_mesh_battle_art_bomb_view(art, 128, 0), nullptr);
    EXPECT_EQ(orvane_mesh_battle_art_bomb_view(art, 0, 2), nullptr);
    const orvane_render_mesh* mirrored = orvane_mesh_battle_art_bomb_view(art, 70, 1);
    EXPECT_EQ(mirrored->vertices[0].u, 1.0);
    EXPECT_EQ(mirrored->vertices[1].u, 0.0);
    // Anchored by the projection's (-32, -56) at 0.05 m a pixel.
    EXPECT_NEAR(mirrored->vertices[0].position[0], -1.6, 1e-12);
    // The top edge is 56 px up (2.8 m); the frame is 64 px high, so its bottom is 8 px below the
    // origin (-0.4 m).
    EXPECT_NEAR(mirrored->vertices[0].position[2], -0.4, 1e-12);
    EXPECT_NEAR(mirrored->vertices[2].position[2], 2.8, 1e-12);
    EXPECT_EQ(mirrored->materials[0].flags, 0x14u);

    // Frame 3 starts at sheet byte 3 x 2048, whose low nibble is 0 and then 1: colour 1, red 1.
    const orvane_native_image& frame3 = mirrored->materials[0].texture;
    EXPECT_EQ(frame3.width, 64);
    EXPECT_EQ(orvane_native_image_pixel(&frame3, 0, 0), 0u);
    EXPECT_EQ(orvane_native_image_pixel(&frame3, 2, 0), 0xFF080000u);

    const orvane_render_mesh* b = orvane_mesh_battle_art_balloon(art);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->materials[0].texture.width, 16);
    EXPECT_EQ(b->materials[0].texture.height, 8);
    EXPECT_EQ(orvane_native_image_pixel(&b->materials[0].texture, 15, 7), 0xFF112233u);
    EXPECT_NEAR(b->vertices[0].position[0], -0.4, 1e-12);  // anchor x -8
    EXPECT_NEAR(b->vertices[2].position[2], 0.4, 1e-12);   // anchor y -8: top 8 px up
    EXPECT_EQ(orvane_mesh_battle_art_balloon(nullptr), nullptr);
    char text[160];
    orvane_render_mesh copy = *b;
    EXPECT_EQ(orvane_render_mesh_valid(&copy, 0, text, sizeof text), 1) << text;
}

TEST(BattleArt, RefusedArtKeepsTheCallersArt) {
    // Slot 15 is odd and above the range, while 7 is within it and fails only for being odd.
    const struct {
        std::vector<art_section> changes;
        const char* text;
    } cases[] = {
        {{bomb(bomb_payload(15))}, "3D Battle artwork: Bomb direction slot must be even 0..14"},
        {{bomb(bomb_payload(7))}, "3D Battle artwork: Bomb direction slot must be even 0..14"},
        {{bomb(bomb_payload()), balloon(effect_direct_image(65, 16))}, "3D Battle artwork: invalid balloon/DPR1 payload"},
        {{bomb(bomb_payload()), balloon(effect_direct_image(16, 16, 65, 0))},
         "3D Battle artwork: invalid balloon/DPR1 payload"},
        {{bomb(bomb_payload()), balloon(effect_direct_image(16, 16, 0, -65))},
         "3D Battle artwork: invalid balloon/DPR1 payload"},
        {{}, "3D Battle artwork: invalid Bomb v4 sixteen-frame payload"},  // the fixture's bomb has two frames
        {{bomb(bomb_payload()), {ORVANE_KIND_DRIVER_PROJECTION, 1, {}}}, "3D Battle artwork: missing global Bomb/balloon/DPR1"},
    };
    art_pack good({bomb(bomb_payload())});
    art_owner o;
    ASSERT_EQ(open_text(good, &o.art), "");
    orvane_mesh_battle_art* kept = o.art;
    for (const auto& c : cases) {
        // The constructor takes its sections by value, so it moves payloads out of a copy and the
        // table stays whole.
        art_pack pack(c.changes);
        EXPECT_EQ(open_text(pack, &o.art), c.text);
        EXPECT_EQ(o.art, kept);
    }
    char text[64];
    EXPECT_EQ(orvane_mesh_battle_art_open(good.get(), nullptr, text, sizeof text), 0);
    EXPECT_STREQ(text, "3D Battle artwork: invalid owner/pack");
}

}  // namespace
