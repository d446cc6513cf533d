#include "render3d/driver_art.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "art_pack.h"
#include "pack/asset_pack_kind.h"
#include "support/driver_payloads.h"
#include "support/effect_payloads.h"

namespace {

constexpr uint32_t kDriver = 1;

struct art_owner {
    orvane_mesh_driver_art* art = nullptr;
    ~art_owner() { orvane_mesh_driver_art_close(art); }
};

// A sheet of five 16 x 16 frames in three pose rows (row r, column d holds frame (64 r + d) % 5),
// with two phase frames {0, 1} repeated 5 times.
driver_sprites_spec five_frame_sheet(uint32_t planes = 2) {
    driver_sprites_spec spec;
    spec.frames = 5;
    spec.planes = planes;
    return spec;
}

art_section sheet_section(const std::vector<uint8_t>& payload) {
    return {ORVANE_KIND_DRIVER_SPRITE_SHEETS, kDriver, payload, 2};
}

std::string open_text(const art_pack& pack, uint32_t driver, orvane_mesh_driver_art** art) {
    char text[128] = "x";
    const int ok = orvane_mesh_driver_art_open(pack.get(), driver, art, text, sizeof text);
    EXPECT_EQ(ok == 1, text[0] == '\0') << text;
    return text;
}

const orvane_native_image& texture(const orvane_render_mesh* mesh) { return mesh->materials[0].texture; }
uint32_t texel(const orvane_render_mesh* mesh, uint32_t x, uint32_t y) {
    return orvane_native_image_pixel(&texture(mesh), x, y);
}

TEST(DriverArt, SheetPosesPickTheirRowFrameAndMirror) {
    art_pack pack({sheet_section(driver_sprites_payload(five_frame_sheet()))});
    art_owner o;
    ASSERT_EQ(open_text(pack, kDriver, &o.art), "");
    orvane_mesh_driver_art* art = o.art;
    ASSERT_NE(orvane_mesh_driver_art_sprites(art), nullptr);

    // Turn 0 takes the middle row; direction 100 reads column 127 - 100 = 27: (64 + 27) % 5 = 1.
    EXPECT_EQ(orvane_mesh_driver_art_set_pose(art, 0.0, -1.0), 0);
    EXPECT_EQ(orvane_mesh_driver_art_pose_view(art, {100, 0, 1}, 0), orvane_mesh_driver_art_frame(art, 1, 1));
    EXPECT_EQ(orvane_mesh_driver_art_pose_view(art, {100, 0, 0}, 0), orvane_mesh_driver_art_frame(art, 1, 0));
    EXPECT_EQ(orvane_mesh_driver_art_view(art, 100), orvane_mesh_driver_art_frame(art, 1, 1));
    EXPECT_EQ(orvane_mesh_driver_art_view(art, 27), orvane_mesh_driver_art_frame(art, 1, 0));
    const orvane_render_mesh* mirrored = orvane_mesh_driver_art_frame(art, 1, 1);
    EXPECT_EQ(mirrored->vertices[0].u, 1.0);
    EXPECT_EQ(orvane_mesh_driver_art_frame(art, 1, 0)->vertices[0].u, 0.0);
    const orvane_render_mesh* blend = orvane_mesh_driver_art_pose_blend(art, {100, 0, 1});
    ASSERT_NE(blend, nullptr);
    EXPECT_EQ(blend->materials[0].flags, 0x24u);
    EXPECT_EQ(mirrored->materials[0].flags, 0x14u);

    // 4 rad is past half a turn: clamped to 0x8000, the last row: (128 + 27) % 5 = 0; -4 rad the
    // first row: 27 % 5 = 2.
    orvane_mesh_driver_art_set_pose(art, 4.0, -1.0);
    EXPECT_EQ(orvane_mesh_driver_art_view(art, 27), orvane_mesh_driver_art_frame(art, 0, 0));
    orvane_mesh_driver_art_set_pose(art, -4.0, -1.0);
    EXPECT_EQ(orvane_mesh_driver_art_view(art, 27), orvane_mesh_driver_art_frame(art, 2, 0));

    // A phase frame overrides the table: floor(2 x (5 x 0.5)) mod 2 = 1 -> phase frame 1.
    EXPECT_EQ(orvane_mesh_driver_art_set_pose(art, 0.0, 0.5), 1);
    EXPECT_EQ(orvane_mesh_driver_art_view(art, 0), orvane_mesh_driver_art_frame(art, 1, 0));
    EXPECT_EQ(orvane_mesh_driver_art_set_pose(art, 0.0, 1.0), 0);                             // phase 1 is outside 0..1
    EXPECT_EQ(orvane_mesh_driver_art_view(art, 0), orvane_mesh_driver_art_frame(art, 4, 0));  // 64 % 5

    // A pose's own frame byte is used when no override is set.
    EXPECT_EQ(orvane_mesh_driver_art_pose_view(art, {0, 3, 0}, 0), orvane_mesh_driver_art_frame(art, 3, 0));
    for (orvane_mesh_driver_art_pose bad : {orvane_mesh_driver_art_pose{128, 0, 0}, {0, 0, 2}, {0, 5, 0}})
        EXPECT_EQ(orvane_mesh_driver_art_pose_view(art, bad, 0), nullptr);
    EXPECT_EQ(orvane_mesh_driver_art_pose_view(art, {0, 0, 0}, 5), nullptr);  // no alternates on a sheet
}

TEST(DriverArt, WheelVariantFollowsTheDistanceOnlyWithSeveralVariants) {
    for (uint32_t planes : {1u, 2u}) {
        art_pack pack({sheet_section(driver_sprites_payload(five_frame_sheet(planes)))});
        art_owner o;
        ASSERT_EQ(open_text(pack, kDriver, &o.art), "");
        orvane_mesh_driver_art* art = o.art;
        const orvane_render_mesh* first = orvane_mesh_driver_art_frame(art, 2, 0);
        // Wheel step 0x8000 / 65536 = 0.5 m: 0.7 m is step 1, -1.2 m step 2.
        orvane_mesh_driver_art_set_wheel(art, 0.7);
        const orvane_render_mesh* moved = orvane_mesh_driver_art_frame(art, 2, 0);
        if (planes == 1) {
            EXPECT_EQ(moved, first);
        } else {
            EXPECT_NE(moved, first);
            EXPECT_EQ(art->wheel_variant, 1u);
        }
        orvane_mesh_driver_art_set_wheel(art, -1.2);
        EXPECT_EQ(orvane_mesh_driver_art_frame(art, 2, 0), first);
        orvane_mesh_driver_art_set_wheel(art, 0.7);
        orvane_mesh_driver_art_set_wheel(art, std::numeric_limits<double>::infinity());
        EXPECT_EQ(orvane_mesh_driver_art_frame(art, 2, 0), first);
    }
}

// Frame 0 keeps one opaque block (columns 3..5, rows 4..9), frame 2 has none: shared colour 0
// becomes transparent and every other texel of those frames takes it.
std::vector<uint8_t> sheet_with_sparse_frames() {
    std::vector<uint8_t> payload = driver_sprites_payload(five_frame_sheet());
    orvane_asset_pack_section section = driver_section(ORVANE_KIND_DRIVER_SPRITE_SHEETS, kDriver, 2, payload);
    orvane_driver_sprites view{};
    if (!orvane_driver_sprites_open(&section, &view)) return {};
    const size_t palette = size_t(view.palette - payload.data());
    const size_t frames = size_t(view.frames - payload.data());
    for (int b = 0; b < 4; ++b) payload[palette + b] = 0;
    for (uint32_t f : {0u, 2u})
        for (uint32_t y = 0; y < 16; ++y)
            for (uint32_t x = 0; x < 16; ++x) {
                const bool block = f == 0 && x >= 3 && x <= 5 && y >= 4 && y <= 9;
                payload[frames + f * view.bytes_per_frame + y * 16 + x] = block ? 1 : 0;
            }
    return payload;
}

TEST(DriverArt, SheetExtentsGiveAnchorAndBoundsAndBleedTheEdges) {
    art_pack pack({sheet_section(sheet_with_sparse_frames())});
    art_owner o;
    ASSERT_EQ(open_text(pack, kDriver, &o.art), "");
    orvane_mesh_driver_art* art = o.art;
    // Pixel size 1 m, anchor (-8, -16): the lowest opaque row 9 stands 16 - 1 - 9 = 6 m up.
    double anchor = -1, bounds[6];
    orvane_mesh_driver_art_pose frame0{0, 0, 0}, frame0_mirrored{127, 0, 1};
    orvane_mesh_driver_art_set_pose(art, -4.0, -1.0);  // first row: column d holds d % 5
    ASSERT_EQ(orvane_mesh_driver_art_pose_ground_anchor(art, frame0, &anchor), 1);
    EXPECT_DOUBLE_EQ(anchor, 6.0);
    ASSERT_EQ(orvane_mesh_driver_art_pose_bounds(art, frame0, bounds), 1);
    const double expected[6] = {-5, 0, 6, -2, 0, 12};
    for (int i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(bounds[i], expected[i]) << i;
    // Mirrored about the quad's edges -8 and 8.
    ASSERT_EQ(orvane_mesh_driver_art_pose_bounds(art, frame0_mirrored, bounds), 1);
    EXPECT_DOUBLE_EQ(bounds[0], 2.0);
    EXPECT_DOUBLE_EQ(bounds[3], 5.0);
    // Frame 2 has no opaque texel: anchor 0 and empty bounds.
    ASSERT_EQ(orvane_mesh_driver_art_pose_ground_anchor(art, {2, 0, 0}, &anchor), 1);
    EXPECT_EQ(anchor, 0.0);
    ASSERT_EQ(orvane_mesh_driver_art_pose_bounds(art, {2, 0, 0}, bounds), 1);
    for (double b : bounds) EXPECT_EQ(b, 0.0);

    // The sheet asks for bleeding: two passes outward from the block, alpha kept 0.
    const orvane_render_mesh* mesh = orvane_mesh_driver_art_pose_view(art, frame0, 0);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(texel(mesh, 3, 4), 0xFF000001u);  // shared colour 1
    EXPECT_EQ(texel(mesh, 2, 4), 0x00000001u);
    EXPECT_EQ(texel(mesh, 1, 4), 0x00000001u);
    EXPECT_EQ(texel(mesh, 0, 4), 0u);
    EXPECT_EQ(texel(mesh, 4, 2), 0x00000001u);  // two rows above the block
    EXPECT_EQ(texel(mesh, 4, 1), 0u);
    EXPECT_EQ(mesh->materials[0].cutoff_q16, 0x8000u);
    const orvane_render_vertex* v = mesh->vertices;
    EXPECT_DOUBLE_EQ(v[0].position[0], -8.0);
    EXPECT_DOUBLE_EQ(v[0].position[2], 0.0);
    EXPECT_DOUBLE_EQ(v[2].position[0], 8.0);
    EXPECT_DOUBLE_EQ(v[2].position[2], 16.0);
    char text[160];
    orvane_render_mesh copy = *mesh;
    EXPECT_EQ(orvane_render_mesh_valid(&copy, 0, text, sizeof text), 1) << text;
}

TEST(DriverArt, CharacterGraphicsOpenWithEveryPalette) {
    // No sheet: the fixture's "CAR3" version 3 graphics of character 1, placed at (-32, -56).
    art_pack pack({{ORVANE_KIND_CHARACTER_VIEW, 1, effect_character_view_payload()}});
    art_owner o;
    ASSERT_EQ(open_text(pack, kDriver, &o.art), "");
    orvane_mesh_driver_art* art = o.art;
    EXPECT_EQ(orvane_mesh_driver_art_sprites(art), nullptr);
    const orvane_character_view_asset* rules = orvane_mesh_driver_art_rules(art);
    ASSERT_NE(rules, nullptr);
    EXPECT_EQ(rules->pose_a[3], 3);

    // The direction map is entry i % 25: direction 100 is frame 27 % 25 = 2, mirrored.
    EXPECT_EQ(orvane_mesh_driver_art_pose_view(art, {100, 0, 1}, 0), orvane_mesh_driver_art_frame(art, 2, 1));
    EXPECT_EQ(orvane_mesh_driver_art_set_pose(art, 4.0, 0.5), 0);  // no rows or phases without a sheet

    // Sheet byte i = i: frame 0 row 0 holds nibbles 0, 0, 1, 0, 2, 0, 3 ...; colour i = i.
    const orvane_render_mesh* plain = orvane_mesh_driver_art_pose_view(art, {0, 0, 0}, 0);
    const orvane_render_mesh* alternate = orvane_mesh_driver_art_pose_view(art, {0, 0, 0}, 5);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(alternate, nullptr);
    EXPECT_NE(orvane_mesh_driver_art_pose_view(art, {0, 0, 0}, 7), nullptr);
    EXPECT_EQ(texel(plain, 0, 0), 0u);
    EXPECT_EQ(texel(plain, 2, 0), 0xFF080000u);      // colour 1: red 1
    EXPECT_EQ(texel(alternate, 2, 0), 0xFF080000u);  // colours 0..2 are shared
    EXPECT_EQ(texel(plain, 6, 0), 0xFF180000u);      // colour 3: red 3
    EXPECT_EQ(texel(alternate, 6, 0), 0xFF9C1000u);  // palette 5's colour 3 is 0x53

    // Opaque from column 0 to 63 and row 0 to 63 at 0.05 m a pixel.
    double anchor = 0, bounds[6];
    ASSERT_EQ(orvane_mesh_driver_art_pose_ground_anchor(art, {0, 0, 0}, &anchor), 1);
    EXPECT_NEAR(anchor, -0.4, 1e-12);
    ASSERT_EQ(orvane_mesh_driver_art_pose_bounds(art, {0, 0, 0}, bounds), 1);
    const double expected[6] = {-1.6, 0, -0.4, 1.6, 0, 2.8};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(bounds[i], expected[i], 1e-12) << i;
}

TEST(DriverArt, FailedOpensNameTheCauseAndKeepTheCallersArt) {
    std::vector<uint8_t> short_sheet = driver_sprites_payload(five_frame_sheet());
    short_sheet.pop_back();
    std::vector<uint8_t> bad_view = effect_character_view_payload();
    bad_view.resize(8);
    const struct {
        std::vector<art_section> changes;
        uint32_t driver;
        const char* text;
    } cases[] = {
        {{}, 99, "3D driver=99 source art: manifest missing/invalid"},
        {{sheet_section(short_sheet)}, kDriver, "3D driver=1 source art: KSP1 invalid"},
        {{sheet_section(driver_sprites_payload()), {ORVANE_KIND_CHARACTER_VIEW, 1, bad_view}}, kDriver, "3D driver=1 source art: DVR1 invalid"},
        {{{ORVANE_KIND_DRIVER_PROJECTION, 1, {}}}, kDriver, "3D driver=1 source art: graphics/DPR1 missing or invalid"},
        {{{ORVANE_KIND_CHARACTER_GRAPHICS, kDriver, driver_graphics_car1_payload(0, 0)}}, kDriver, "3D driver=1 source art: character graphics payload unsupported/invalid"},
    };
    art_pack good;
    art_owner o;
    ASSERT_EQ(open_text(good, kDriver, &o.art), "");
    orvane_mesh_driver_art* kept = o.art;
    for (const auto& c : cases) {
        art_pack pack(c.changes);
        EXPECT_EQ(open_text(pack, c.driver, &o.art), c.text);
        EXPECT_EQ(o.art, kept);
    }
    // A later success replaces (and frees) the old art.
    art_pack sheet({sheet_section(driver_sprites_payload())});
    EXPECT_EQ(open_text(sheet, kDriver, &o.art), "");
    EXPECT_NE(orvane_mesh_driver_art_sprites(o.art), nullptr);
}

TEST(DriverArt, DirectionFromTheCamera) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double camera[3];
        double looking[3];
        double kart_forward[3];
        int ok;
        uint32_t direction;
    } cases[] = {
        {{-10, 0, 2}, {1, 0, 0}, {1, 0, 0}, 1, 0},   // behind: the back
        {{10, 0, 2}, {-1, 0, 0}, {1, 0, 0}, 1, 64},  // in front: the front
        {{0, -10, 2}, {0, 1, 0}, {1, 0, 0}, 1, 32},
        {{0, 10, 2}, {0, -1, 0}, {1, 0, 0}, 1, 96},
        {{0, 0, 10}, {1, 0, -1}, {1, 0, 0}, 1, 0},    // straight above, looking ahead of the kart
        {{0, 0, 10}, {-1, 0, -1}, {1, 0, 0}, 1, 64},  // straight above, looking back at it
        {{0, 0, 10}, {0, 0, -1}, {1, 0, 0}, 1, 0},    // no side at all
        {{-10, 0, 2}, {1, 0, 0}, {0, 0, 1}, 1, 0},    // the kart points straight up
        {{nan, 0, 2}, {1, 0, 0}, {1, 0, 0}, 0, 0},
    };
    for (const auto& c : cases) {
        orvane_render_pose kart{{0, 0, 0}, {c.kart_forward[0], c.kart_forward[1], c.kart_forward[2]}, {0, 0, 1}};
        orvane_render_view view{};
        for (int i = 0; i < 3; ++i) {
            view.position[i] = c.camera[i];
            view.basis[2][i] = c.looking[i];
        }
        uint32_t direction = 999;
        EXPECT_EQ(orvane_mesh_driver_art_angle(&kart, &view, &direction), c.ok);
        if (c.ok) {
            EXPECT_EQ(direction, c.direction) << c.camera[0] << " " << c.camera[1];
        }
    }
}

}  // namespace
