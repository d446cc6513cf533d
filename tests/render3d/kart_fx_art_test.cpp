/*
 * Feeds small packs built in memory to the openers for effect art and effect sets, and a bare
 * material to the shadow decal, then checks meshes, pixels, lookups and messages. Payload helpers
 * encode rows, a pack stores them under a kind and id, an open call decodes them and accessors
 * read the result. Holders close the opened objects when a test ends. The refusal tests open a
 * good object first and pass bad packs with the same pointer, because a failed open has to write
 * one message and leave that object in place.
 */
#include "render3d/kart_fx_art.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "render3d/kart_fx_pack.h"
#include "support/effect_payloads.h"
#include "support/hud_payloads.h"
#include "support/model_payloads.h"

namespace {

constexpr uint32_t kSet = 0x51600001;

// The last two values are shape and size; 0 and 0 make a cell of 8 x 8 pixels, and tile and
// palette keep their defaults.
kart_fx_cell cell8(int32_t x, int32_t y) { return {x, y, 0, 0}; }

// The spark: frames of durations 3, 3, 4, then two empty lists, inside 160 bytes of cells.
std::vector<kart_fx_list> spark_lists(std::vector<kart_fx_cell> first = {cell8(-4, -8)}) {
    // Only the first list can be swapped, so a refusal comes from the cells a test passes in. The
    // second list's cells at x 0 and 24 join to one frame 32 pixels wide; the empty lists make no
    // frame and add nothing to the lifetime.
    return {{first, 3}, {{cell8(0, 0), cell8(24, 0)}, 3}, {{cell8(0, 0)}, 4}, {{}, 1}, {{}, 1}};
}

// The destructor also runs when an ASSERT leaves the test early. A copy would close the same art
// twice, so pass it by reference.
struct art_holder {
    orvane_mesh_kart_fx_art* art = nullptr;
    ~art_holder() { orvane_mesh_kart_fx_art_close(art); }
};

struct set_holder {
    orvane_mesh_fx_set* set = nullptr;
    ~set_holder() { orvane_mesh_fx_set_close(set); }
};

TEST(KartFxArt, SparkFramesCoverTheirAgesAndAMissingFlameHasNone) {
    kart_fx_pack pack;
    // Section id 1 becomes effect 0, the spark, and id 2 becomes effect 1, the flame. An absent
    // section is no error and leaves that effect without frames.
    pack.add(ORVANE_KIND_RACE_EFFECT_ART, 1, kart_fx_cells_payload(spark_lists(), 160));
    art_holder h;
    char message[128] = "x";
    ASSERT_EQ(orvane_mesh_kart_fx_art_open(pack.get(), &h.art, message, sizeof message), 1);
    EXPECT_STREQ(message, "");
    EXPECT_EQ(orvane_mesh_kart_fx_art_frame_count(h.art, 0), 3u);
    // Frames start at age 2 and each lasts its duration plus one: 2 + 4 + 4 + 5 = 15. An effect
    // without frames keeps the bare 2.
    EXPECT_EQ(orvane_mesh_kart_fx_art_lifetime(h.art, 0), 15);
    EXPECT_EQ(orvane_mesh_kart_fx_art_frame_count(h.art, 1), 0u);
    EXPECT_EQ(orvane_mesh_kart_fx_art_lifetime(h.art, 1), 2);
    EXPECT_EQ(orvane_mesh_kart_fx_art_frame_count(h.art, 2), 0u);
    EXPECT_EQ(orvane_mesh_kart_fx_art_lifetime(nullptr, 0), 0);

    const struct {
        uint16_t age;
        int frame;  // -1: none
    } cases[] = {{0, -1}, {1, -1}, {2, 0}, {5, 0}, {6, 1}, {9, 1}, {10, 2}, {14, 2}, {15, -1}, {600, -1}};
    for (const auto& c : cases) {
        const orvane_render_mesh* mesh = orvane_mesh_kart_fx_art_frame(h.art, 0, c.age);
        if (c.frame < 0)
            EXPECT_EQ(mesh, nullptr) << c.age;
        else
            EXPECT_EQ(mesh, &h.art->effects[0].frames[c.frame].mesh) << c.age;
    }
    EXPECT_EQ(orvane_mesh_kart_fx_art_frame(h.art, 1, 2), nullptr);
    EXPECT_EQ(orvane_mesh_kart_fx_art_frame(h.art, 2, 2), nullptr);

    // Frame 0: one 8 x 8 cell at (-4, -8): the quad spans x -0.2..0.2 and z 0..0.4.
    const orvane_render_mesh& m = h.art->effects[0].frames[0].mesh;
    ASSERT_EQ(m.vertex_count, 4u);
    EXPECT_EQ(m.index_count, 6u);
    // Each row is x, y, z, u, v. A pixel measures 0.05, so 8 pixels make 0.4. Cell y runs down
    // while z runs up: y -8 becomes z 0.4 with v 0, and y 0 becomes z 0 with v 1.
    const double expect[4][5] = {{-0.2, 0, 0, 0, 1}, {0.2, 0, 0, 1, 1}, {0.2, 0, 0.4, 1, 0}, {-0.2, 0, 0.4, 0, 0}};
    for (int v = 0; v < 4; ++v) {
        EXPECT_DOUBLE_EQ(m.vertices[v].position[0], expect[v][0]) << v;
        EXPECT_DOUBLE_EQ(m.vertices[v].position[2], expect[v][2]) << v;
        EXPECT_EQ(m.vertices[v].u, expect[v][3]) << v;
        EXPECT_EQ(m.vertices[v].v, expect[v][4]) << v;
    }
    const orvane_render_material& mat = m.materials[0];
    EXPECT_EQ(mat.flags, 0x14u);
    EXPECT_EQ(mat.cutoff_q16, 1u);
    EXPECT_EQ(mat.base_argb, 0xFFFFFFFFu);
    ASSERT_EQ(mat.texture.width, 8);
    ASSERT_EQ(mat.texture.height, 8);
    // Tile byte 0 holds two transparent pixels; byte 1 gives pixel 2 colour index 1.
    EXPECT_EQ(orvane_native_image_pixel(&mat.texture, 0, 0), 0u);
    EXPECT_EQ(orvane_native_image_pixel(&mat.texture, 2, 0) >> 24, 0xFFu);
    // Colour 0x101 as the 2D race draws it.
    EXPECT_EQ(orvane_native_image_pixel(&mat.texture, 2, 0), 0xFF084100u);
    // Frame 1 is the union of its two cells: 32 x 8.
    EXPECT_EQ(h.art->effects[0].frames[1].material.texture.width, 32);
    EXPECT_EQ(h.art->effects[0].frames[1].material.texture.height, 8);
}

TEST(KartFxArt, BadCellsFailWithOneMessageAndKeepTheOldArt) {
    kart_fx_pack good;
    good.add(ORVANE_KIND_RACE_EFFECT_ART, 1, kart_fx_cells_payload(spark_lists(), 160));
    art_holder h;
    char message[128];
    ASSERT_EQ(orvane_mesh_kart_fx_art_open(good.get(), &h.art, message, sizeof message), 1);
    orvane_mesh_kart_fx_art* old = h.art;

    const std::string cells = "3D kart FX spark: cell bounds/pixels invalid";
    // Each case spoils only the first list. Tile 255 and palette 2 fail because the lowest allowed
    // are 256 and 3. The last row spans from -200 to 49 + 8 = 57, which is 257 pixels, one over
    // the limit.
    const struct {
        const char* name;
        std::vector<kart_fx_cell> first;
        std::string message;
    } cases[] = {
        {"shape 3", {{0, 0, 3, 0}}, cells},
        {"palette below base", {{0, 0, 0, 0, 256, 2}}, cells},
        {"tile below base", {{0, 0, 0, 0, 255, 3}}, cells},
        {"tiles past the data", {{0, 0, 0, 3, 256 + 255, 3}}, cells},
        {"palette past the data", {{0, 0, 0, 0, 256, 8}}, cells},
        {"257 pixels wide", {{-200, 0, 0, 3}, {49, 0, 0, 0}}, cells},
    };
    for (const auto& c : cases) {
        kart_fx_pack pack;
        pack.add(ORVANE_KIND_RACE_EFFECT_ART, 1, kart_fx_cells_payload(spark_lists(c.first), 160));
        EXPECT_EQ(orvane_mesh_kart_fx_art_open(pack.get(), &h.art, message, sizeof message), 0) << c.name;
        EXPECT_EQ(message, c.message) << c.name;
        EXPECT_EQ(h.art, old) << c.name;
    }
    EXPECT_EQ(orvane_mesh_kart_fx_art_frame_count(h.art, 0), 3u);

    // 256 pixels wide is still a frame.
    kart_fx_pack wide;
    wide.add(ORVANE_KIND_RACE_EFFECT_ART, 1, kart_fx_cells_payload(spark_lists({{-200, 0, 0, 3}, {48, 0, 0, 0}}), 160));
    ASSERT_EQ(orvane_mesh_kart_fx_art_open(wide.get(), &h.art, message, sizeof message), 1);
    EXPECT_EQ(h.art->effects[0].frames[0].material.texture.width, 256);

    // A flame of the wrong shape, and a flame whose cells are bad.
    kart_fx_pack flame;
    // A single list is refused as a section, not for its cell; a flame opens with twelve lists, as
    // the next test shows.
    flame.add(ORVANE_KIND_RACE_EFFECT_ART, 2, kart_fx_cells_payload({{{cell8(0, 0)}, 1}}, 8));
    old = h.art;
    EXPECT_EQ(orvane_mesh_kart_fx_art_open(flame.get(), &h.art, message, sizeof message), 0);
    EXPECT_STREQ(message, "3D kart FX flame: FXC1 invalid");
    // All twelve lists are present and only frame 5 has a bad shape, so the message changes from
    // the section to the cells.
    std::vector<kart_fx_list> flames(12, {{cell8(0, 0)}, 1});
    flames[5].cells[0].shape = 3;
    kart_fx_pack bad_flame;
    bad_flame.add(ORVANE_KIND_RACE_EFFECT_ART, 2, kart_fx_cells_payload(flames, 528));
    EXPECT_EQ(orvane_mesh_kart_fx_art_open(bad_flame.get(), &h.art, message, sizeof message), 0);
    EXPECT_STREQ(message, "3D kart FX flame: cell bounds/pixels invalid");
    EXPECT_EQ(h.art, old);

    EXPECT_EQ(orvane_mesh_kart_fx_art_open(nullptr, &h.art, message, sizeof message), 0);
    EXPECT_STREQ(message, "3D kart FX spark: invalid pack/owner");
    EXPECT_EQ(h.art, old);
}

TEST(KartFxArt, TwelveFlameFramesOpen) {
    std::vector<kart_fx_list> flames(12, {{cell8(0, 0)}, 2});
    kart_fx_pack pack;
    pack.add(ORVANE_KIND_RACE_EFFECT_ART, 2, kart_fx_cells_payload(flames, 528));
    art_holder h;
    ASSERT_EQ(orvane_mesh_kart_fx_art_open(pack.get(), &h.art, nullptr, 0), 1);
    EXPECT_EQ(orvane_mesh_kart_fx_art_frame_count(h.art, 0), 0u);
    EXPECT_EQ(orvane_mesh_kart_fx_art_frame_count(h.art, 1), 12u);
    EXPECT_EQ(orvane_mesh_kart_fx_art_lifetime(h.art, 1), 2 + 12 * 3);
    // Frame 11 starts at 2 + 11 * 3 = 35 and lasts through 37, the last age before the lifetime of
    // 38.
    EXPECT_EQ(orvane_mesh_kart_fx_art_frame(h.art, 1, 37), &h.art->effects[1].frames[11].mesh);
}

// The default effect set rows with their materials: shadows 0x51600010 and 0x51600020, styles
// 0 (1 frame, flags 3) and 1 (16 frames, flags 7), and styles 2 (flags 0) and 3 (flags 2).
kart_fx_pack set_pack(std::vector<uint8_t> shadow_image = effect_direct_image(4, 4),
                      std::vector<uint8_t> strip_1 = effect_direct_image(32, 2)) {
    hud_fx_set_spec spec;
    // A style row gives style id, material id, frame count and flags. These two join the default
    // styles 0 and 1, so that flags 0, 2, 3 and 7 are covered.
    spec.styles.push_back({2, 0x51600300, 2, 0});
    spec.styles.push_back({3, 0x51600400, 1, 2});
    kart_fx_pack pack;
    pack.add(ORVANE_KIND_EFFECT_SET, kSet, hud_fx_set_payload(spec));
    pack.add(ORVANE_KIND_MATERIAL_3D, 0x51600010, mtl1_payload(0xFF808080, 0, shadow_image));
    pack.add(ORVANE_KIND_MATERIAL_3D, 0x51600020, mtl1_payload(0xFFFFFFFF, 0, effect_direct_image(2, 2)));
    pack.add(ORVANE_KIND_MATERIAL_3D, 0x51600100, mtl1_payload(0x80FFFFFF, 0, effect_direct_image(8, 8)));
    pack.add(ORVANE_KIND_MATERIAL_3D, 0x51600200, mtl1_payload(0x80FFFFFF, 0, strip_1));
    pack.add(ORVANE_KIND_MATERIAL_3D, 0x51600300, mtl1_payload(0x80FFFFFF, 0, effect_direct_image(8, 4)));
    pack.add(ORVANE_KIND_MATERIAL_3D, 0x51600400, mtl1_payload(0x80FFFFFF, 0, effect_direct_image(4, 4)));
    return pack;
}

TEST(FxSet, OpensStylesAndShadowsAndIdZeroCloses) {
    kart_fx_pack pack = set_pack();
    set_holder h;
    char message[128] = "x";
    ASSERT_EQ(orvane_mesh_fx_set_open(pack.get(), kSet, &h.set, message, sizeof message), 1);
    EXPECT_STREQ(message, "");
    EXPECT_EQ(orvane_mesh_fx_set_rows(h.set)->colours[1], 0xFF112233u);

    // Strip pixels of 0xFF102030 under a material alpha of 0x80 (e = 128).
    const struct {
        uint32_t style, frames, flags, material_flags, pixel;
    } styles[] = {
        {0, 1, 3, 0x84, 0xFF081018},   // additive, colour kept, scaled by e
        {1, 16, 7, 0x84, 0xFF081018},  // sparkle mode adds nothing to the strip
        {2, 2, 0, 0x24, 0x18FFFFFF},   // white, alpha from e and the brightest channel
        {3, 1, 2, 0x24, 0x80102030},   // colour kept, alpha e
    };
    // Bit 0 of the flags picks the additive material and bit 1 keeps the strip's colour. Halved by
    // e, 10 20 30 becomes 08 10 18. Without either bit the pixel is white and its alpha is the
    // brightest channel halved, 0x30 to 0x18.
    for (const auto& s : styles) {
        const orvane_mesh_fx_style* style = orvane_mesh_fx_set_style(h.set, s.style);
        ASSERT_NE(style, nullptr) << s.style;
        EXPECT_EQ(style->frame_count, s.frames) << s.style;
        EXPECT_EQ(style->flags, s.flags) << s.style;
        EXPECT_EQ(style->material.flags, s.material_flags) << s.style;
        EXPECT_EQ(orvane_native_image_pixel(&style->material.texture, 1, 1), s.pixel) << s.style;
        // The meshes point at the material inside their style, so a style can't be copied or moved
        // in memory without setting these pointers again.
        EXPECT_EQ(style->meshes[s.frames - 1].materials, &style->material) << s.style;
    }
    const orvane_mesh_fx_style* strip = orvane_mesh_fx_set_style(h.set, 1);
    // Frame 3 of 16 covers u from 3/16 to 4/16: vertex 0 is on the left edge, vertices 1 and 2 are
    // on the right, and vertex 2 has v 0 at the top.
    EXPECT_DOUBLE_EQ(strip->meshes[3].vertices[0].u, 3.0 / 16);
    EXPECT_DOUBLE_EQ(strip->meshes[3].vertices[1].u, 4.0 / 16);
    EXPECT_DOUBLE_EQ(strip->meshes[3].vertices[2].u, 4.0 / 16);
    EXPECT_EQ(strip->meshes[3].vertices[2].v, 0.0);
    EXPECT_EQ(orvane_mesh_fx_set_style(h.set, 4), nullptr);
    EXPECT_EQ(orvane_mesh_fx_set_style(h.set, 8), nullptr);

    // Lookup by kart id, then the fallback id, then the row with id 0.
    const struct {
        uint32_t kart, fallback, row;
    } lookups[] = {{3, 0, 1}, {7, 3, 1}, {3, 7, 1}, {7, 9, 0}, {0, 0, 0}};
    for (const auto& l : lookups) {
        orvane_mesh_shadow shadow{};
        ASSERT_EQ(orvane_mesh_fx_set_shadow(h.set, l.kart, l.fallback, &shadow), 1);
        EXPECT_EQ(shadow.mesh, &h.set->shadows[l.row].mesh) << l.kart << " " << l.fallback;
    }
    orvane_mesh_shadow shadow{};
    ASSERT_EQ(orvane_mesh_fx_set_shadow(h.set, 9, 0, &shadow), 1);
    EXPECT_EQ(shadow.values[0], 1.0);
    EXPECT_EQ(shadow.values[1], 1.5);
    EXPECT_EQ(shadow.values[2], -0.5);
    EXPECT_EQ(shadow.values[3], 2.0);
    EXPECT_EQ(shadow.flag, 0u);
    ASSERT_EQ(orvane_mesh_fx_set_shadow(h.set, 3, 0, &shadow), 1);
    EXPECT_EQ(shadow.values[0], 64.0);
    EXPECT_EQ(shadow.flag, 1u);
    EXPECT_EQ(orvane_mesh_fx_set_shadow(h.set, 3, 0, nullptr), 0);
    EXPECT_EQ(h.set->shadows[0].material.flags, 0x44u);

    // Id 0 opens nothing: it counts as success, closes the held set and clears the pointer. The
    // lookup on the null set then returns 0, and the holder's close call has to accept null.
    ASSERT_EQ(orvane_mesh_fx_set_open(pack.get(), 0, &h.set, message, sizeof message), 1);
    EXPECT_EQ(h.set, nullptr);
    EXPECT_EQ(orvane_mesh_fx_set_shadow(h.set, 3, 0, &shadow), 0);
}

TEST(FxSet, BadRowsFailWithOneMessageAndKeepTheOldSet) {
    kart_fx_pack good = set_pack();
    set_holder h;
    char message[128];
    ASSERT_EQ(orvane_mesh_fx_set_open(good.get(), kSet, &h.set, message, sizeof message), 1);
    orvane_mesh_fx_set* old = h.set;

    // Eight pixels are there, but a width of 1 is too thin, while a 2 x 2 shadow opens.
    kart_fx_pack thin_shadow = set_pack(effect_direct_image(1, 8));
    // Style 1 has 16 frames, so its strip width has to be a multiple of 16: 32 gives 2 pixels
    // each, 100 doesn't divide. The number that ends the message is the row.
    kart_fx_pack odd_strip = set_pack(effect_direct_image(4, 4), effect_direct_image(100, 2));
    kart_fx_pack no_strip = set_pack(effect_direct_image(4, 4), {});
    const struct {
        const char* name;
        const kart_fx_pack* pack;
        uint32_t id;
        const char* message;
    } cases[] = {
        {"1 x 8 shadow", &thin_shadow, kSet, "3D effect set 0x51600001: shadow row has no texture 0"},
        {"strip not a multiple", &odd_strip, kSet, "3D effect set 0x51600001: style row has no strip texture 1"},
        {"strip without texture", &no_strip, kSet, "3D effect set 0x51600001: style row has no strip texture 1"},
        {"no section", &good, 0x51600002, "3D effect set 0x51600002: missing or invalid FXS1 section"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(orvane_mesh_fx_set_open(c.pack->get(), c.id, &h.set, message, sizeof message), 0) << c.name;
        EXPECT_STREQ(message, c.message) << c.name;
        EXPECT_EQ(h.set, old) << c.name;
    }
    // The 100-pixel strip of 3 frames.
    hud_fx_set_spec spec;
    // This replaces the default styles, so row 0 is the one refused: 100 / 3 leaves a remainder.
    // Both shadow materials are valid, which keeps them out of the message.
    spec.styles = {{0, 0x51600100, 3, 0}};
    kart_fx_pack three;
    three.add(ORVANE_KIND_EFFECT_SET, kSet, hud_fx_set_payload(spec));
    three.add(ORVANE_KIND_MATERIAL_3D, 0x51600010, mtl1_payload(0xFFFFFFFF, 0, effect_direct_image(2, 2)));
    three.add(ORVANE_KIND_MATERIAL_3D, 0x51600020, mtl1_payload(0xFFFFFFFF, 0, effect_direct_image(2, 2)));
    three.add(ORVANE_KIND_MATERIAL_3D, 0x51600100, mtl1_payload(0xFFFFFFFF, 0, effect_direct_image(100, 1)));
    EXPECT_EQ(orvane_mesh_fx_set_open(three.get(), kSet, &h.set, message, sizeof message), 0);
    EXPECT_STREQ(message, "3D effect set 0x51600001: style row has no strip texture 0");
    EXPECT_EQ(orvane_mesh_fx_set_open(nullptr, kSet, &h.set, message, sizeof message), 0);
    EXPECT_STREQ(message, "3D effect set 0x51600001: invalid pack/owner");
    EXPECT_EQ(h.set, old);
}

TEST(ShadowDecal, WhiteWhereTransparentAndTintedWhereOpaque) {
    const uint32_t source[4] = {0x00000000, 0xFF000000, 0xFFFFFFFF, 0x80FFFFFF};
    uint8_t bytes[16];
    // Bytes go lowest first, so each pixel lies in memory as blue, green, red, alpha.
    for (int i = 0; i < 4; ++i)
        for (int b = 0; b < 4; ++b) bytes[4 * i + b] = uint8_t(source[i] >> (8 * b));
    orvane_model_material material{};
    material.colour = 0xFF808080;
    material.image.pixels = bytes;
    material.image.width = 2;
    material.image.height = 2;
    orvane_mesh_shadow_decal decal{};
    ASSERT_EQ(orvane_mesh_shadow_decal_open(&decal, &material), 1);
    // The texel is multiplied by the material colour and blended over white by its alpha. Opaque
    // white gives the tint 0x80; at alpha 0x80 each channel is 255 - 127 * 128 / 255, about 191 or
    // 0xBF.
    const uint32_t expect[4] = {0xFFFFFFFF, 0xFF000000, 0xFF808080, 0xFFBFBFBF};
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(orvane_native_image_pixel(&decal.material.texture, i % 2, i / 2), expect[i]) << i;
    EXPECT_EQ(decal.mesh.vertices[0].position[0], -1.0);
    EXPECT_EQ(decal.mesh.vertices[0].v, 1.0);
    EXPECT_EQ(decal.mesh.vertices[2].position[1], 1.0);
    orvane_mesh_shadow_decal_close(&decal);
    EXPECT_EQ(decal.pixels, nullptr);

    // Still four pixels, so the buffer fits; the width of 1 is what gets refused.
    material.image.width = 1;
    material.image.height = 4;
    EXPECT_EQ(orvane_mesh_shadow_decal_open(&decal, &material), 0);
}

}  // namespace
