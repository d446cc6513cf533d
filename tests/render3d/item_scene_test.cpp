/*
 * These tests turn a small item world into render instances and check which mesh, position and
 * scale each box, shard and actor gets. A shared setup opens the art and then the scene, and its
 * helpers add course rows, cooldowns, actors and stand-alone models. Appending writes after the
 * instances already counted: boxes and shards come first, actors last. Bad input or too little
 * room must leave both the count and the output untouched. The remaining tests cover binding
 * models and icons from a pack for one profile, and the mask of views in which a racer's kart is
 * hidden.
 */
#include "render3d/item_scene.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "art_pack.h"
#include "support/item_test_rules.h"
#include "support/effect_payloads.h"
#include "support/le_bytes.h"
#include "support/model_payloads.h"

namespace {

// One metre in 16.16 fixed point, the unit of course rows and actor bodies. Render instances use
// metres as doubles.
constexpr int32_t m = 65536;

// Holds everything one append needs, with consistent defaults: two racers, tick 10 and course 300,
// the number that shows up in the expected messages.
struct item_setup {
    art_pack pack;
    orvane_mesh_item_art* art = nullptr;
    orvane_mesh_item_scene* scene = nullptr;
    std::unique_ptr<orvane_mesh_items> world = std::make_unique<orvane_mesh_items>();
    orvane_mesh_item_rules rules = test_item_rules();
    std::vector<uint8_t> rows;
    orvane_course_3d course{};
    std::vector<orvane_render_instance> out = std::vector<orvane_render_instance>(128);
    char text[200] = {};

    item_setup() {
        EXPECT_EQ(orvane_mesh_item_art_open(pack.get(), &art, text, sizeof text), 1) << text;
        EXPECT_EQ(orvane_mesh_item_scene_open(art, &scene, text, sizeof text), 1) << text;
        world->inventory.racer_count = world->status.racer_count = 2;
        world->tick = 10;
        course.course_id = 300;
    }
    ~item_setup() {
        // The scene's quads point at pixels owned by the art, so the scene goes first.
        orvane_mesh_item_scene_close(scene);
        orvane_mesh_item_art_close(art);
    }
    // An ITEM row at (x, y, 0) metres with its respawn ticks and its current cooldown.
    void add_box(int32_t x, int32_t y, uint32_t respawn, uint16_t cooldown) {
        // Eight 32-bit words make one 32-byte row. Negative coordinates go in as their two's
        // complement bits, and the respawn time is the sixth word.
        for (uint32_t w : {uint32_t(x * m), uint32_t(y * m), 0u, uint32_t(m), 0u, respawn, 0u, 0u}) le_append32(rows, w);
        // Cooldowns run parallel to the rows: entry i belongs to row i, so both must grow
        // together.
        world->boxes.cooldowns[world->boxes.box_count++] = cooldown;
        course.table_count = 1;
        // The table is set again after each row because growing the vector can move its bytes and
        // leave the old pointer dangling.
        course.tables[0] = {orvane_course_3d_tag("ITEM"), uint32_t(rows.size() / 32), 32, rows.data()};
    }
    // Takes the first free slot, so actors are stored in call order and the fourth one added to a
    // new setup is row 3 in error messages. With no free slot nothing is added.
    void add_actor(uint16_t code, uint8_t kind, int32_t x, uint8_t owner = 0) {
        for (orvane_mesh_item_actor& a : world->actors)
            if (a.kind == ORVANE_MESH_ITEM_ACTOR_FREE) {
                a.kind = kind;
                a.code = code;
                a.owner = owner;
                a.serial = 1;
                a.body.position = {x * m, 0, 0};
                a.body.velocity = {0, m, 0};
                return;
            }
    }
    // A bound model in `slot` drawn with the banana's quad, scale 1, no offset.
    void add_model(uint32_t slot) {
        orvane_mesh_item_model& model = scene->models[slot];
        // This copies the mesh record, so the model's mesh has an address of its own. Tests can
        // therefore tell a model from the banana billboard although both show the same quad.
        model.resources.mesh = scene->quads[ORVANE_ITEM_SCENE_BANANA_QUAD].mesh;
        model.scale = 1;
        model.radius = 0.5;
        model.present = 1;
    }
    // The count is both input and output: it says how many instances are already in the buffer,
    // and capacity limits the total including them.
    int append(uint32_t mode, uint32_t capacity, uint32_t* count) {
        return orvane_mesh_item_scene_append(scene, &course, world.get(), &rules, mode, out.data(), capacity, count,
                                             text, sizeof text);
    }
    // An actor's diameter in metres, which is the expected billboard width: twice the fixed-point
    // item radius.
    double d() const { return 2.0 * rules.rules[ORVANE_MESH_ITEM_ITEM_RADIUS] / 65536.0; }
};

TEST(ItemScene, QuadsAreCentredSixteenPixelsAMetre) {
    item_setup s;
    // Box frames have consecutive quads. At 16 pixels a metre, 32 pixels span 2 m, so the edges
    // lie 1 m from the centre.
    const orvane_mesh_item_quad& box = s.scene->quads[ORVANE_ITEM_SCENE_BOX_QUAD + 5];
    EXPECT_EQ(box.vertices[0].position[0], -1.0) << "32 pixels: 2 m wide";
    EXPECT_EQ(box.vertices[3].position[2], -1.0);
    EXPECT_EQ(box.material.texture.pixels, orvane_mesh_item_art_box(s.art, 5)->pixels);
    EXPECT_EQ(box.material.flags, 0x014u);
    // Shell quads come in groups of six, so this is frame 2 of the second group, the one code 4098
    // uses. Its 16 pixels give a half width of 0.5 m.
    const orvane_mesh_item_quad& shell = s.scene->quads[ORVANE_ITEM_SCENE_SHELL_QUAD + 6 + 2];
    EXPECT_EQ(shell.vertices[1].position[0], 0.5);
    EXPECT_EQ(shell.material.texture.pixels, orvane_mesh_item_art_actor(s.art, 4098, 2)->pixels);
    EXPECT_EQ(shell.mesh.index_count, 6u);
    // The fourth index starts the second of the quad's two triangles.
    EXPECT_EQ(shell.mesh.indices[3], 1u);

    // A failed open keeps the caller's scene.
    orvane_mesh_item_scene* kept = s.scene;
    EXPECT_EQ(orvane_mesh_item_scene_open(nullptr, &s.scene, s.text, sizeof s.text), 0);
    EXPECT_STREQ(s.text, "3D item scene course=0 row=0: invalid art/owner");
    // One pixel short of the 32 a box image must have, which is enough to refuse the whole open.
    s.art->images[ORVANE_ITEM_ART_BOX_FIRST + 7].width = 31;
    EXPECT_EQ(orvane_mesh_item_scene_open(s.art, &s.scene, s.text, sizeof s.text), 0);
    EXPECT_STREQ(s.text, "3D item scene course=0 row=0: missing or invalid immutable item image");
    EXPECT_EQ(s.scene, kept);

    EXPECT_EQ(orvane_mesh_item_scene_icon(s.scene, 4120), nullptr);
    EXPECT_EQ(orvane_mesh_item_scene_icon(s.scene, 4096), nullptr) << "no icons bound";
    const double at[3] = {1, 2, 3};
    orvane_render_instance rider{};
    EXPECT_EQ(orvane_mesh_item_scene_rider(s.scene, 4096, at, 0, &rider, 0), 0) << "slot not present";
    // Slot 35 belongs to code 4096 + 35 = 4131 and is the last one a rider can use, so 4132 is
    // refused below.
    s.add_model(35);
    EXPECT_EQ(orvane_mesh_item_scene_rider(s.scene, 4131, at, 0, &rider, 0), 1);
    EXPECT_EQ(rider.transform[2][3], 3.0);
    EXPECT_EQ(orvane_mesh_item_scene_rider(s.scene, 4132, at, 0, &rider, 0), 0);
}

TEST(ItemScene, BoxesAndShardsPerModeAndAge) {
    struct box_case {
        const char* what;
        uint32_t mode;
        bool shard_model;
        // Entry i is the cooldown of box i. Ticks since the box was taken are the respawn time
        // minus the cooldown, so 65 of 100 means 35 ticks ago.
        std::vector<uint16_t> cooldowns;  // respawn 100 each
        uint32_t expected;                // instances, one actor included
    };
    // Shards come in sixes and last through age 35. Nine boxes taken at once give 8 x 6 = 48
    // shards plus the actor, 49 in all, because only eight boxes may burst at the same time.
    const box_case cases[] = {
        {"three available boxes", 1, false, {0, 0, 0}, 4},
        {"Time Trial draws actors only", 2, true, {0, 0, 64}, 1},
        {"taken 36 ticks ago: no shards", 8, true, {64}, 1},
        {"taken 35 ticks ago: six shards", 8, true, {65}, 7},
        {"taken without a shard model", 8, false, {65}, 1},
        {"nine taken at once: shards for eight", 4, true, {99, 99, 99, 99, 99, 99, 99, 99, 99}, 49},
    };
    for (const box_case& c : cases) {
        item_setup s;
        if (c.shard_model) s.add_model(ORVANE_ITEM_SCENE_SHARD_MODEL);
        for (size_t i = 0; i < c.cooldowns.size(); ++i) s.add_box(int32_t(10 * i), 5, 100, c.cooldowns[i]);
        s.add_actor(4101, ORVANE_MESH_ITEM_ACTOR_MOVING, 40);
        // Starting at 3 proves that append continues after existing instances and does not restart
        // at 0.
        uint32_t count = 3;
        ASSERT_EQ(s.append(c.mode, 128, &count), 1) << c.what << ": " << s.text;
        EXPECT_EQ(count, 3 + c.expected) << c.what;
        EXPECT_STREQ(s.text, "");
        // The actor comes last: the banana billboard, 2 x item radius wide.
        const orvane_render_instance& banana = s.out[count - 1];
        EXPECT_EQ(banana.mesh, &s.scene->quads[ORVANE_ITEM_SCENE_BANANA_QUAD].mesh) << c.what;
        EXPECT_EQ(banana.billboard, 1u);
        EXPECT_EQ(banana.billboard_scale[0], s.d());
        EXPECT_EQ(banana.transform[0][3], 40.0);
    }
}

TEST(ItemScene, ShardsStartAtTheBoxAndAvailableBoxesAnimate) {
    item_setup s;
    s.add_model(ORVANE_ITEM_SCENE_SHARD_MODEL);
    // A cooldown equal to the respawn time means age 0, so the shards have not yet moved or
    // shrunk.
    s.add_box(10, 20, 100, 100);  // taken this tick
    s.add_box(-10, 4, 100, 0);
    uint32_t count = 0;
    ASSERT_EQ(s.append(1, 128, &count), 1) << s.text;
    ASSERT_EQ(count, 7u);
    // Instances follow row order: the first box's six shards fill entries 0 to 5 and the second
    // box lands in entry 6.
    for (uint32_t k = 0; k < 6; ++k) {
        EXPECT_EQ(s.out[k].mesh, &s.scene->models[ORVANE_ITEM_SCENE_SHARD_MODEL].resources.mesh);
        EXPECT_DOUBLE_EQ(s.out[k].transform[0][3], 10.0);
        EXPECT_DOUBLE_EQ(s.out[k].transform[1][3], 20.0);
        EXPECT_NEAR(s.out[k].transform[2][2], 1.0, 1e-12) << "full size at first";
    }
    // Shard k starts turned by k x 60 degrees, so shard 1 has cos 60 = 0.5 here.
    EXPECT_NEAR(s.out[1].transform[0][0], std::cos(3.14159265358979323846 / 3), 1e-12) << "shard 1 turned by a sixth";
    // Tick 10: box frame 10.
    EXPECT_EQ(s.out[6].mesh, &s.scene->quads[ORVANE_ITEM_SCENE_BOX_QUAD + 10].mesh);
}

TEST(ItemScene, ActorsUseModelsOrBillboardsAndFailWhole) {
    item_setup s;
    s.add_model(0);
    s.add_actor(4097, ORVANE_MESH_ITEM_ACTOR_HELD, 1);       // triple green: slot 0's model
    s.add_actor(4112, ORVANE_MESH_ITEM_ACTOR_DEPLOYING, 2);  // validated, not drawn
    s.add_actor(4100, ORVANE_MESH_ITEM_ACTOR_MOVING, 3);     // Nettik shell frame (10 / 2) mod 6 = 5
    uint32_t count = 0;
    ASSERT_EQ(s.append(16, 128, &count), 1) << s.text;
    // The held and the moving actor are drawn. The deploying one must pass validation but takes no
    // entry.
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(s.out[0].mesh, &s.scene->models[0].resources.mesh);
    EXPECT_EQ(s.out[0].billboard, 0u);
    // Moving along +y faces a quarter turn further: yaw pi.
    EXPECT_NEAR(s.out[0].transform[0][0], -1.0, 1e-12);
    EXPECT_EQ(s.out[1].mesh, &s.scene->quads[ORVANE_ITEM_SCENE_SHELL_QUAD + 12 + 5].mesh);

    struct bad_case {
        const char* what;
        uint16_t code;
        uint8_t kind;
        int32_t x;
        uint8_t owner;
        const char* text;
    };
    // Each case breaks one property of an otherwise acceptable fourth actor. The position limit is
    // exclusive: exactly 4096 m is already refused.
    const bad_case cases[] = {
        {"no art for 4102", 4102, 4, 0, 0, "3D item scene course=300 row=3: invalid actor pose/artwork bounds"},
        {"owner past the racers", 4101, 2, 0, 2, "3D item scene course=300 row=3: invalid actor pose/artwork bounds"},
        {"at the world's edge", 4101, 4, 4096, 0, "3D item scene course=300 row=3: invalid actor pose/artwork bounds"},
    };
    for (const bad_case& c : cases) {
        // Three valid actors come first, so a failure at row 3 also shows that they were not
        // written before the bad one was found.
        item_setup b;
        b.add_model(0);
        b.add_actor(4097, 1, 1);
        b.add_actor(4112, 2, 2);
        b.add_actor(4100, 4, 3);
        b.add_actor(c.code, c.kind, c.x, c.owner);
        uint32_t n = 5;
        // The pattern makes stray writes visible. With 5 instances already counted, entry 5 would
        // be the first one overwritten.
        std::memset(b.out.data(), 0x5A, sizeof(orvane_render_instance) * 10);
        EXPECT_EQ(b.append(1, 128, &n), 0) << c.what;
        EXPECT_STREQ(b.text, c.text) << c.what;
        EXPECT_EQ(n, 5u);
        EXPECT_EQ(b.out[5].tint_argb, 0x5A5A5A5Au) << "nothing written";
    }
}

TEST(ItemScene, CapacityCountsTheShardBudgetBeforeWriting) {
    item_setup s;
    s.add_model(ORVANE_ITEM_SCENE_SHARD_MODEL);
    // Nine boxes taken one tick ago exceed the limit of eight bursts, so the shard budget is 48
    // and not 54.
    for (int i = 0; i < 9; ++i) s.add_box(i, 0, 100, 99);
    s.add_box(20, 0, 100, 0);
    s.add_box(21, 0, 100, 0);
    s.add_actor(4101, 4, 30);
    uint32_t count = 10;
    std::memset(s.out.data(), 0x5A, sizeof(orvane_render_instance) * s.out.size());
    // The needed room is 10 existing entries, 2 available boxes, 1 actor and 48 shards, 61 in
    // total. This capacity is one short, and the check fails before anything is written.
    EXPECT_EQ(s.append(1, 10 + 3 + 47, &count), 0);
    EXPECT_STREQ(s.text, "3D item scene course=300 row=0: instance capacity exceeded");
    EXPECT_EQ(count, 10u);
    EXPECT_EQ(s.out[10].tint_argb, 0x5A5A5A5Au);
    ASSERT_EQ(s.append(1, 10 + 3 + 48, &count), 1) << s.text;
    EXPECT_EQ(count, 61u);

    // A cooldown may not exceed its row's respawn time of 100.
    s.world->boxes.cooldowns[0] = 101;
    count = 0;
    EXPECT_EQ(s.append(1, 128, &count), 0);
    EXPECT_STREQ(s.text, "3D item scene course=300 row=0: invalid ITEM cooldown");
    // Restored so that the next failure can come only from the count, 10 cooldowns against 11
    // rows.
    s.world->boxes.cooldowns[0] = 0;
    s.world->boxes.box_count = 10;
    EXPECT_EQ(s.append(1, 128, &count), 0);
    EXPECT_STREQ(s.text, "3D item scene course=300 row=0: ITEM/cooldown count mismatch");
    s.world->boxes.box_count = 11;
    // The modes accepted in these tests are single bits (1, 2, 4, 8, 16). 3 combines two of them
    // and is refused, even with the box count correct again.
    EXPECT_EQ(s.append(3, 128, &count), 0);
    EXPECT_STREQ(s.text, "3D item scene course=300 row=0: invalid immutable scene inputs");
}

// Item models of profile 5: a cube in slot 0 (material 70, textured), a cube in bank 36 (ignored)
// and bank 40's icon from material `icon_material`.
std::vector<art_section> model_sections(uint32_t icon_material) {
    model_binding_row cube{3, 5, 0, 2, 60};
    // Half a metre in 16.16 fixed point, which the test reads back as the model's height of 0.5.
    cube.origin[2] = 0x8000;
    const model_binding_row ignored{3, 5, 36, 0, 60};
    const model_binding_row icon{3, 5, 40, 0, 61};
    const model_binding_row other_profile{3, 6, 1, 0, 60};
    return {
        {ORVANE_KIND_MODEL_BINDINGS, 1, bnd1_payload({cube, ignored, icon, other_profile})},
        {ORVANE_KIND_MESH_3D, 60, msh1_unit_cube(70)},
        {ORVANE_KIND_MESH_3D, 61, msh1_unit_cube(icon_material)},
        {ORVANE_KIND_MATERIAL_3D, 70, mtl1_payload(0xFFFFFFFFu, 0, effect_direct_image(8, 8))},
        {ORVANE_KIND_MATERIAL_3D, 71, mtl1_payload(0xFFFFFFFFu, 0, {})},
    };
}

TEST(ItemScene, OpensTheModelsAndIconsBoundForTheProfile) {
    item_setup s;
    art_pack models(model_sections(70));
    // Opening models prints a summary line. Capturing it keeps the test log clean and lets the
    // count be checked: only the cube is a model, the icon is not counted.
    testing::internal::CaptureStdout();
    ASSERT_EQ(orvane_mesh_item_scene_open_models(s.scene, models.get(), 5, s.text, sizeof s.text, 2.0), 1) << s.text;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "3D item models: profile=5 models=1\n");
    const orvane_mesh_item_model& cube = s.scene->models[0];
    ASSERT_EQ(cube.present, 1u);
    EXPECT_EQ(cube.scale, 2.0) << "binding scale 1 x kart scale 2";
    EXPECT_EQ(cube.height, 0.5);
    // Half the diagonal of the unit cube's footprint, sqrt(0.25 + 0.25). The kart scale of 2 is
    // not included.
    EXPECT_NEAR(cube.radius, std::sqrt(0.5), 1e-12);
    EXPECT_EQ(s.scene->models[1].present, 0u) << "another profile's binding";
    EXPECT_EQ(s.scene->models[35].present, 0u);
    ASSERT_NE(orvane_mesh_item_scene_overlay(s.scene, 0), nullptr);
    EXPECT_EQ(orvane_mesh_item_scene_overlay(s.scene, 0)->width, 8u);
    // Bank 40 supplies the icon of code 4096. No other icon is bound, so 4097 gets none.
    ASSERT_NE(orvane_mesh_item_scene_icon(s.scene, 4096), nullptr);
    EXPECT_EQ(orvane_mesh_item_scene_icon(s.scene, 4097), nullptr);
    // Pose word 2 spins; the rider stands at scale 1 x 2, lowered by its height.
    const double at[3] = {1, 2, 3};
    orvane_render_instance rider{};
    ASSERT_EQ(orvane_mesh_item_scene_rider(s.scene, 4096, at, 0, &rider, 0), 1);
    EXPECT_EQ(rider.mesh, &cube.resources.mesh);
    EXPECT_EQ(rider.transform[2][2], 2.0);
    EXPECT_EQ(rider.transform[2][3], 3.0 - 0.5 * 2.0);

    // An icon binding without a texture leaves every slot empty.
    art_pack bad(model_sections(71));
    // The scene still holds the models of the successful open above, so this failure must clear
    // them too. The row in the message is the profile number.
    EXPECT_EQ(orvane_mesh_item_scene_open_models(s.scene, bad.get(), 5, s.text, sizeof s.text, 2.0), 0);
    EXPECT_STREQ(s.text, "3D item scene course=0 row=5: item icon mesh has no texture");
    EXPECT_EQ(s.scene->models[0].present, 0u);
    EXPECT_EQ(orvane_mesh_item_scene_icon(s.scene, 4096), nullptr);
    EXPECT_EQ(orvane_mesh_item_scene_open_models(s.scene, models.get(), 5, s.text, sizeof s.text, 0.0), 0);
    EXPECT_STREQ(s.text, "3D item scene course=0 row=5: invalid item kart scale");
}

TEST(ItemScene, FantelHidesTheKartByPhaseAndTick) {
    struct hide_case {
        uint16_t fantel_left;
        uint32_t tick;
        uint32_t racer;
        uint32_t views;
        // Bit v is set when the kart is hidden in view v. Racer 1's own view is bit 1.
        uint32_t mask;
    };
    // The first five cases cover both phases and the low odd count 21. The last three give an
    // empty mask for an effect that has run out, for five views, and for racer 2 when there are
    // only two racers.
    const hide_case cases[] = {
        {200, 10, 1, 2, 0x1},
        {200, 11, 1, 2, 0x3},  // hidden phase: other views always, its own on odd ticks
        {20, 10, 1, 2, 0x0},
        {20, 11, 1, 2, 0x2},  // fading: its own view on odd ticks only
        {21, 10, 1, 2, 0x1},  // odd counts are the hidden phase
        {0, 11, 1, 2, 0x0},
        {200, 11, 1, 5, 0x0},
        {200, 11, 2, 2, 0x0},
    };
    for (const hide_case& c : cases) {
        auto world = std::make_unique<orvane_mesh_items>();
        world->status.racer_count = 2;
        world->status.racers[1].fantel_left = c.fantel_left;
        world->tick = c.tick;
        EXPECT_EQ(orvane_mesh_item_scene_kart_hidden_views(world.get(), c.racer, c.views), c.mask)
            << c.fantel_left << " tick " << c.tick << " racer " << c.racer << " views " << c.views;
    }
    // Without a world the kart is hidden in no view.
    EXPECT_EQ(orvane_mesh_item_scene_kart_hidden_views(nullptr, 0, 1), 0u);
}

}  // namespace
