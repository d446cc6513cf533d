/*
 * Runs the hazard renderers on a small made-up scene and checks their return value and the pixels
 * they light. One world supplies the camera, the art, the presentation record and a frame; a test
 * fills in instances and then draws one by its index, or passes -1 to have the family checked
 * without drawing. Each art index has its own colour, so the first lit pixel tells which picture
 * was chosen. The mirror and art choices are also tested directly through their helper functions.
 */
#include "present2d/hazard_sprites.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "pack/course_art.h"
#include "present2d/race_presentation.h"
#include "present2d/race_scene.h"
#include "sprite_world.h"

namespace {

// Every family gets art: one solid picture per art index, distinct by colour.
struct hazard_world {
    camera_world camera;
    std::vector<solid_image> pictures;
    std::vector<orvane_actor_art> art = std::vector<orvane_actor_art>(72);
    const orvane_actor_art* families[ORVANE_ACTOR_FAMILY_COUNT] = {};
    // The scene points into this object's own arrays, so a copied world would still refer to the
    // original's.
    orvane_race_scene scene{};
    std::unique_ptr<orvane_gp_race_presentation> presentation = std::make_unique<orvane_gp_race_presentation>();
    frame_buffer f{240, 160};

    hazard_world() {
        // With the room reserved, no picture is moved while the loop is still handing out their
        // images.
        pictures.reserve(72);
        for (uint32_t i = 0; i < 72; ++i) {
            // Art index i is drawn in colour i + 1 with full alpha, so art 0 is 0xFF000001 and no
            // picture has the 0 that marks an untouched pixel.
            pictures.emplace_back(8, 8, 0xFF000000u | (i + 1), -4, -8);
            for (orvane_native_image& image : art[i].images) image = pictures.back().image;
        }
        // The families share one table, so a colour identifies the art index but not the family.
        for (const orvane_actor_art*& family : families) family = art.data();
        scene.course_actor_art = families;
        scene.sine = camera.sine.data();
        scene.sine_count = camera.sine.size();
    }
    // Returns the renderer's own result: 1 for success, 0 for a refusal.
    int draw(orvane_hazard_renderer renderer, int64_t index) {
        return renderer(&scene, presentation.get(), &camera.camera, &camera.projection, &f.frame, index);
    }
    // The first colour drawn (every picture is one solid colour).
    uint32_t colour_drawn() const {
        for (uint32_t p : f.pixels)
            if (p != 0) return p;
        return 0;
    }
};

// Positions are 16.16 fixed point: 64 and 16 whole units.
constexpr int32_t k_ahead_x = 0x400000;
constexpr int32_t k_ahead_y = 0x100000;

// An instance ahead of the camera, shown.
template <class Instance>
void place_ahead(Instance& e) {
    // The instance is reset first, so pose, scale, code and the like must be set after this call,
    // not before.
    e = Instance{};
    e.x_q16 = k_ahead_x;
    e.y_q16 = k_ahead_y;
    e.flags = 1;
}

TEST(HazardSprites, IndexMinusOneValidatesEveryFamilyAndDrawsNothing) {
    hazard_world w;
    w.presentation->crabs.count = 2;
    place_ahead(w.presentation->crabs.instances[0]);
    w.presentation->crabs.instances[0].flags = 1;
    w.presentation->seagulls.count = 1;
    w.presentation->seagulls.instances[0].flags = 1;
    for (orvane_hazard_renderer renderer : orvane_hazard_renderers) EXPECT_EQ(w.draw(renderer, -1), 1);
    EXPECT_EQ(w.f.lit(), 0u);
}

TEST(HazardSprites, EmptyFamiliesSucceedWithoutArt) {
    hazard_world w;
    // With no instances the missing art table is not an error; with a single one it is.
    w.scene.course_actor_art = nullptr;
    for (orvane_hazard_renderer renderer : orvane_hazard_renderers) EXPECT_EQ(w.draw(renderer, 0), 1);
    w.presentation->lava_bubbles.count = 1;
    EXPECT_EQ(w.draw(render_lava_bubbles, 0), 0);  // instances need their art
    // The art is back and -1 asks for no drawing, so the count of 65 is itself the cause of the
    // refusal.
    w.presentation->lava_bubbles.count = 65;
    w.scene.course_actor_art = w.families;
    EXPECT_EQ(w.draw(render_lava_bubbles, -1), 0);
}

TEST(HazardSprites, OneBadCrabFailsEvenWhenAnotherIsAsked) {
    hazard_world w;
    auto& crabs = w.presentation->crabs;
    crabs.count = 2;
    place_ahead(crabs.instances[0]);
    crabs.instances[0].flags = 1;
    place_ahead(crabs.instances[1]);
    crabs.instances[1].flags = 1;
    // Only the second crab has a bad pose, yet drawing the first fails: the active instances are
    // checked before one is drawn.
    crabs.instances[1].pose = 4;
    EXPECT_EQ(w.draw(render_crabs, 0), 0);
    crabs.instances[1].flags = 0;  // inactive crabs are not checked
    EXPECT_EQ(w.draw(render_crabs, 0), 1);
    EXPECT_EQ(w.colour_drawn(), 0xFF000001u);
}

// The second entry is counted but left zeroed, and asking for the first still succeeds and draws.
TEST(HazardSprites, DolmarChecksOnlyTheAskedEntry) {
    hazard_world w;
    w.presentation->dolmars.count = 2;
    place_ahead(w.presentation->dolmars.instances[0]);
    w.presentation->dolmars.instances[0].flags = 1;
    EXPECT_EQ(w.draw(render_dolmars, 0), 1);
    EXPECT_NE(w.f.lit(), 0u);
}

TEST(HazardSprites, SeagullMirrorYaws) {
    struct yaw_case {
        uint16_t yaw;
        int mirrored;
    };
    // A full turn is 65536. Mirroring starts just past a quarter turn and runs up to and including
    // three quarters, hence 16385 and 49152 but not 16384 or 49153.
    for (const yaw_case c : {yaw_case{16384, 0}, {16385, 1}, {32768, 1}, {49152, 1}, {49153, 0}, {0, 0}})
        EXPECT_EQ(seagull_mirrored(c.yaw), c.mirrored) << c.yaw;
}

TEST(HazardSprites, ThundercloudFrameFiveWithPhasesZeroAndTwoUsesArt21) {
    EXPECT_EQ(thundercloud_art(5, 0, 2), 21u);
    EXPECT_EQ(thundercloud_art(3, 1, 2), 11u);
    hazard_world w;
    auto& clouds = w.presentation->thunderclouds;
    clouds.count = 1;
    // The strike stages belong to the whole family and not to a single cloud.
    clouds.strike_stage[0] = 0;
    clouds.strike_stage[1] = 2;
    place_ahead(clouds.instances[0]);
    clouds.instances[0].flags = 1;
    clouds.instances[0].pose = 5;
    ASSERT_EQ(w.draw(render_thunderclouds, 0), 1);
    EXPECT_EQ(w.colour_drawn(), 0xFF000000u | 22);  // art 21
    clouds.strike_stage[1] = 9;
    EXPECT_EQ(w.draw(render_thunderclouds, -1), 0);
    // The stage is put back, so the pose of 8 is the only thing left to refuse.
    clouds.strike_stage[1] = 2;
    clouds.instances[0].pose = 8;
    EXPECT_EQ(w.draw(render_thunderclouds, -1), 0);
}

TEST(HazardSprites, FallingStarUnrotatedAndQuarterTurn) {
    // Each call builds a fresh world and hands back a copy of its frame, so two stars can be
    // compared without one being drawn over the other.
    const auto draw_star = [](uint16_t angle, uint16_t scale, int* result) {
        hazard_world w;
        auto& stars = w.presentation->falling_stars;
        stars.count = 1;
        place_ahead(stars.instances[0]);
        stars.instances[0].flags = 1;
        stars.instances[0].scale = scale;
        stars.instances[0].spin_angle = angle;
        *result = w.draw(render_falling_stars, 0);
        return w.f;
    };
    int result = 0;
    // An 8 x 8 picture anchored at (-4, -8): a quarter turn moves it but keeps its area.
    const frame_buffer straight = draw_star(0, 256, &result);
    ASSERT_EQ(result, 1);
    const frame_buffer turned = draw_star(16384, 256, &result);
    ASSERT_EQ(result, 1);
    EXPECT_NE(straight.lit(), 0u);
    EXPECT_EQ(straight.lit(), turned.lit());  // a square picture keeps its area when turned
    // The picture's centre lies 4 above its anchor, so a quarter turn swings it to the side: same
    // area, other pixels.
    EXPECT_NE(straight.pixels, turned.pixels);
    draw_star(0, 0, &result);
    EXPECT_EQ(result, 0);  // an active star needs a scale
}

TEST(HazardSprites, MouseMirrorFollowsItsTravelUnlessJumping) {
    // An 8 x 8 picture, red on the left half and blue on the right: the first lit pixel of the
    // frame tells whether the mouse was mirrored.
    struct mouse_case {
        uint16_t code;
        uint8_t alert;
        uint32_t first;
    };
    uint32_t halves[64];
    // With red on the left, a plain drawing meets red first in each row and a mirrored one meets
    // blue first.
    for (int i = 0; i < 64; ++i) halves[i] = (i % 8) < 4 ? 0xFFFF0000u : 0xFF0000FFu;
    // The mouse moves left in all three rows. It is mirrored when alert with code 0, but not when
    // it is not alert or when the code is 0x8001.
    for (const mouse_case c : {mouse_case{0, 1, 0xFF0000FFu}, {0, 0, 0xFFFF0000u}, {0x8001, 1, 0xFFFF0000u}}) {
        hazard_world w;
        orvane_actor_art art[2] = {};
        for (orvane_actor_art& a : art)
            for (orvane_native_image& image : a.images) {
                image.pixels = reinterpret_cast<const uint8_t*>(halves);
                image.width = 8;
                image.height = 8;
            }
        // Only the mouse's entry is replaced. The local art and pixel arrays are pointed to, not
        // copied, so they must outlive the draw.
        w.families[ORVANE_ACTOR_MOUSE] = art;
        auto& mice = w.presentation->mice;
        mice.count = 1;
        place_ahead(mice.instances[0]);
        mice.instances[0].code = c.code;
        mice.instances[0].start_velocity_x = -0x10000;  // moving left at camera yaw 0
        mice.instances[0].alert = c.alert;
        ASSERT_EQ(w.draw(render_mice, 0), 1);
        EXPECT_EQ(w.colour_drawn(), c.first) << c.code << " " << int(c.alert);
    }
}

}  // namespace
