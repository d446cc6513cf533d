// The course actor configuration read from a course's OBJS rows, META properties and the MSA1,
// FAN1 and AFR1 sections: every refusal with its exact line, the boundaries of the placement
// values, the counts and the binding of flat actor indices.
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/payload_bytes.h"
#include "course3d_actors/actor_config.h"
#include "support/actor_fixture.h"
#include "support/course3d_fixture.h"
#include "support/le_bytes.h"
#include "support/rules_payloads.h"
#include "support/sky_payloads.h"

namespace {

using edit_fn = std::function<void(c3d_course&, std::vector<raw_pack_entry>&)>;

// Keeps a course, the config read from it and the outcome together. The result stays 0 if the
// course itself fails to open, so a test that expects a refusal must look at course->opened as
// well.
struct opened {
    std::unique_ptr<sky_course> course;
    std::unique_ptr<orvane_mesh_course_actors_config> config = std::make_unique<orvane_mesh_course_actors_config>();
    int result = 0;
    char message[256] = {};
};

// The fixture ring (no sky) with the actor rules and these actors, then `edit`, opened.
std::unique_ptr<opened> open_with(const std::vector<actor_spec>& actors, const edit_fn& edit = {},
                                  bool rules = true) {
    auto out = std::make_unique<opened>();
    out->course = actor_course(actors, edit, rules);
    if (!out->course->opened) {
        // The text "course: " takes 8 characters and the precision allows 247 more, which makes
        // 255 and leaves the last of the 256 bytes for the terminator.
        std::snprintf(out->message, sizeof out->message, "course: %.247s", out->course->message);
        return out;
    }
    // The fill lets a test see whether a refused open wrote to the config. It is applied only once
    // the course is open.
    std::memset(out->config.get(), 0x5A, sizeof *out->config);
    out->result = orvane_mesh_course_actors_config_open(&out->course->course, out->config.get(), out->message,
                                                        sizeof out->message);
    return out;
}

// Builds the smallest valid placement for a controller. Tests that use several families or
// instances pass distinct orders where the refusal for a shared order would get in the way.
actor_spec actor(const std::string& controller, uint32_t order = 0) {
    actor_spec a;
    a.controller = controller;
    a.order = order;
    // A common prop is not valid without a code, and 0x60000 is one that the code check accepts
    // with a single frame.
    if (controller == "common_props") a.code = 0x60000;
    return a;
}

// Overwrites one 32-bit field of the FAN1 payload, entry kind 62 with id 1. The fields start at
// byte 8, so field 2 is written at byte 16.
void set_fan1(std::vector<raw_pack_entry>& entries, uint32_t field, uint32_t value) {
    raw_pack_entry* e = c3d_entry(entries, 62, 1);
    le_put32(e->payload, 8 + 4 * field, value);
}

TEST(ActorConfig, EachRefusalHasItsLine) {
    const std::string p = "3D course=300 source actors: ";
    // A row combines the actors to place, an edit to the course or its pack entries, and the line
    // expected. With rules set to false the course is built without the actor rules.
    struct row {
        const char* what;
        std::vector<actor_spec> actors;
        edit_fn edit;
        std::string expected;  // a prefix when it ends in '*'
        bool rules = true;
    };
    // These specs are each wrong in one property, so the line expected in the table can be traced
    // to that property alone.
    actor_spec v2 = actor("crabs");
    v2.version_value = 2;
    actor_spec no_version = actor("crabs");
    no_version.version = false;
    actor_spec bad_code = actor("common_props");
    // Only the low half is wrong: 0x860000 is a valid code, and 0x860001 is one past it.
    bad_code.code = 0x860001;
    actor_spec missing_model = actor("snowmen");
    missing_model.model_kind = 97;  // the unit model's material
    actor_spec wide_rock = actor("rocks");
    wide_rock.affine = 257;
    actor_spec wrong_class = actor("teepees");
    wrong_class.object_code = 4121;
    actor_spec variant_mismatch = actor("common_props");
    variant_mismatch.common_variant = true;
    variant_mismatch.variant = 1;
    actor_spec bad_gear = actor("gearnots");
    bad_gear.variant = 2;
    const std::vector<row> rows = {
        {"unknown controller", {actor("dragons")}, {}, "3D course=300 object=0 controller=dragons unsupported"},
        {"controller not a string", {}, [](c3d_course& c, auto&) {
             // The object row is written by hand because actor_spec holds its controller as a
             // string. Here the controller property gets the number 5, which the message has to
             // show as <invalid> instead of a name.
             const uint32_t r = c.add_row("OBJS", {1, 96, 1, 0, 0, 0, 0, 0, 0, 0x40000000, 0x10000, 0x10000, 0x10000,
                                                   0xFFFFFFFFu, 0, 0});
             c.add_row_property("OBJS", r, 14, "tova:controller", 0, 5);
         },
         "3D course=300 object=0 controller=<invalid> unsupported"},
        {"version 2", {v2}, {}, "3D course=300 object=0 controller=crabs version=2 unsupported"},
        {"no version", {no_version}, {}, "3D course=300 object=0 controller=crabs version=0 unsupported"},
        {"no MSA1", {actor("crabs")}, [](c3d_course& c, auto&) { c.add_meta_property("source:metres-per-unit", 1, 0x10000); }, "3D course=300 object=0 controller=crabs invalid declaration/version or budget", false},
        {"version without family", {}, [](c3d_course& c, auto&) {
             // This object has a version property and no controller. It belongs to no family, so
             // the line has the general prefix and names no object or controller.
             const uint32_t r = c.add_row("OBJS", {1, 96, 1, 0, 0, 0, 0, 0, 0, 0x40000000, 0x10000, 0x10000, 0x10000,
                                                   0xFFFFFFFFu, 0, 0});
             c.add_row_property("OBJS", r, 14, "tova:controller-version", 0, 1);
         },
         p + "controller version without family"},
        {"common prop code", {bad_code}, {}, p + "invalid common prop source:code"},
        {"MSA1 rules word 0", {actor("crabs")}, [](c3d_course&, std::vector<raw_pack_entry>& e) {
             // Byte 16 lies ahead of the rule words, which start at byte 32. Damage here is
             // reported as invalid MSA1 rules, while a bad word in the table gives the general
             // rules/scale/order line.
             le_put32(c3d_entry(e, 104, ACTOR_FIXTURE_RULES_ID)->payload, 16, 0);
         },
         p + "invalid MSA1 rules"},
        {"MSA1 wrong kind", {actor("crabs")}, [](c3d_course& c, auto&) {
             // Words 2 and 3 of the property hold the entry kind and id it refers to. They are
             // pointed at entry 1 of kind 96, the kind the hand-written object row names, so the
             // target exists but is not a rules entry.
             c.set_word("PROP", c.meta_property("tova:actor-rules"), 2, 96);
             c.set_word("PROP", c.meta_property("tova:actor-rules"), 3, 1);
         },
         p + "invalid MSA1 rules"},
        {"missing model", {missing_model}, {}, p + "missing actor frame model"},
        {"rock affine", {wide_rock}, {}, p + "invalid source rock affine-q8"},
        {"teepee class", {wrong_class}, {}, p + "invalid source teepee placement/class"},
        {"common variant", {variant_mismatch}, {}, p + "inconsistent common prop variant"},
        {"gearnot variant", {bad_gear}, {}, p + "invalid Gearnot placement/class"},
        {"no FAN1", {actor("pier_fantels")}, [](c3d_course&, std::vector<raw_pack_entry>& e) {
             // The entry is moved to another kind and id, so the pack keeps its entry count while
             // a lookup of kind 62, id 1 finds nothing. The next line has to search by the new
             // kind, because the old one no longer matches.
             c3d_entry(e, 62, 1)->kind = 63;
             c3d_entry(e, 63, 1)->content_id = 90;
         },
         p + "missing/invalid Pier FAN1 rules"},
        {"FAN1 field", {actor("pier_fantels")}, [](c3d_course&, auto& e) { set_fan1(e, 1, 0x8000); }, p + "invalid Pier FAN1 field"},
        {"FAN1 values", {actor("pier_fantels")}, [](c3d_course&, auto& e) { set_fan1(e, 2, 0); }, p + "invalid Pier FAN1 values"},
        {"visual seed", {actor("pier_fantels")}, [](c3d_course& c, auto&) {
             // All 32 bits are set, which is -1 when read as a signed number.
             c.add_meta_property("tova:actor-visual-seed", 0, 0xFFFFFFFFu);
         },
         p + "invalid actor visual seed"},
        {"crush rules", {actor("dolmars")}, [](c3d_course&, std::vector<raw_pack_entry>& e) {
             // The crush reader's own message is nested behind the actor prefix. The star limits
             // the check to the part that names the reader, leaving its detail free to change.
             le_put32(c3d_entry(e, 81, 12)->payload, 4, 9);
         },
         p + "3D Dolmar crush: *"},
        {"rules without actors", {}, {}, p + "actor rules declared without controllers"},
        {"no scale", {actor("crabs")}, [](c3d_course& c, auto&) {
             // Word 0 is the property key. Pointing it at another string hides the scale without
             // removing a row, so the property spans of the other tables stay correct.
             c.set_word("PROP", c.meta_property("source:metres-per-unit"), 0, c.add_string("source:unused"));
         },
         p + "missing source scale"},
        {"ground follow 2", {actor("crabs")}, [](c3d_course& c, auto&) {
             c.add_meta_property("tova:actor-ground-follow", 0, 2);
         },
         p + "invalid/duplicate tova:actor-ground-follow"},
        {"ground follow twice", {actor("crabs")}, [](c3d_course& c, auto&) {
             // Both copies hold the valid value 1 and agree with each other. The repeat alone is
             // the reason for the refusal.
             c.add_meta_property("tova:actor-ground-follow", 0, 1);
             c.add_meta_property("tova:actor-ground-follow", 0, 1);
         },
         p + "invalid/duplicate tova:actor-ground-follow"},
        {"ground follow, snowmen only", {actor("snowmen")}, [](c3d_course& c, auto&) {
             // The value 1 is valid in itself, and the full fixture opens with it. It is refused
             // here because snowmen are the only family on the course.
             c.add_meta_property("tova:actor-ground-follow", 0, 1);
         },
         p + "invalid source rules/scale/order"},
        {"shared placement order", {actor("crabs", 5), actor("gulpas", 5)}, {}, p + "invalid source rules/scale/order"},
        {"capture not boolean", {actor("gulpas")}, [](c3d_course& c, auto&) {
             // The value is 1 but its type is integer, and the reader must not take a nonzero
             // integer for true. The next row uses the boolean type and gets past this check.
             c.add_row_property("SURF", 0, 10, "tova:capture", 0, 1);
         },
         p + "tova:capture requires boolean"},
        {"capture without speeds", {actor("gulpas")}, [](c3d_course& c, auto&) {
             c.add_row_property("SURF", 0, 10, "tova:capture", 2, 1);
         },
         p + "missing capture launch speed"},
        {"capture speed 0", {actor("gulpas")}, [](c3d_course& c, auto&) {
             // This edit marks no surface for capture, so a declared speed is checked for its
             // value even when the edit gives it nothing to launch.
             c.add_meta_property("tova:capture-forward-speed", 1, 0);
         },
         p + "invalid capture launch speed"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        auto o = open_with(r.actors, r.edit, r.rules);
        // The course has to open first. Otherwise a broken fixture would also give result 0 and
        // look like the refusal under test.
        ASSERT_TRUE(o->course->opened) << o->message;
        EXPECT_EQ(o->result, 0);
        // A search with rfind at position 0 can match only at the start, so the star form checks
        // that the message begins with the text before the star.
        if (!r.expected.empty() && r.expected.back() == '*')
            EXPECT_EQ(std::string(o->message).rfind(r.expected.substr(0, r.expected.size() - 1), 0), 0u) << o->message;
        else
            EXPECT_EQ(std::string(o->message), r.expected);
        // Nothing written on failure.
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(o->config.get());
        // The first and the last byte still hold the fill from open_with, so the refused open
        // wrote to neither end of the config.
        EXPECT_TRUE(bytes[0] == 0x5A && bytes[sizeof *o->config - 1] == 0x5A);
    }
}

TEST(ActorConfig, PlacementValueBoundaries) {
    struct row {
        const char* what;
        std::function<void(actor_spec&)> change;
        edit_fn edit;
        bool opens;
    };
    // All the refused placements below give this same line. The object is 0 because each course
    // holds a single actor.
    const std::string budget = "3D course=300 object=0 controller=crabs invalid declaration/version or budget";
    // The pairs sit on either side of a limit: an order runs up to 255 and a checkpoint up to 127.
    // A variant of 0x10000 no longer fits in 16 bits, and 3 is not a frame count that crabs
    // accept.
    const std::vector<row> rows = {
        {"order 255", [](actor_spec& a) { a.order = 255; }, {}, true},
        {"order 256", [](actor_spec& a) { a.order = 256; }, {}, false},
        {"checkpoint 127", [](actor_spec& a) { a.checkpoint = 127; }, {}, true},
        {"checkpoint 128", [](actor_spec& a) { a.checkpoint = 128; }, {}, false},
        {"variant 0x10000", [](actor_spec& a) { a.variant = 0x10000; }, {}, false},
        {"frame count 3", [](actor_spec& a) { a.frames = 3; }, {}, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        actor_spec a = actor("crabs");
        r.change(a);
        auto o = open_with({a}, r.edit);
        EXPECT_EQ(o->result, r.opens ? 1 : 0) << o->message;
        // The line is compared only for refused rows, so an accepted value does not depend on what
        // the open leaves in the buffer.
        if (!r.opens) { EXPECT_EQ(std::string(o->message), budget); }
    }
    // Rule words: 32768 is a word of the table, 32769 and -32769 are not.
    const struct {
        int32_t word;
        int opens;
    } words[] = {{32768, 1}, {-32768, 1}, {32769, 0}, {-32769, 0}};
    // The limit is inclusive and the same on both sides, so 32768 and -32768 open while one step
    // further out is refused.
    for (const auto& w : words) {
        auto o = open_with({actor("crabs")}, [&](c3d_course&, std::vector<raw_pack_entry>& e) {
            // Rule words start at byte 32 with four bytes each, so word 300 is at byte 1232. It is
            // well inside the table, which shows that the range check covers more than the first
            // words.
            le_put32(c3d_entry(e, 104, ACTOR_FIXTURE_RULES_ID)->payload, 32 + 4 * 300, uint32_t(w.word));
        });
        EXPECT_EQ(o->result, w.opens) << w.word << " " << o->message;
        if (!w.opens) { EXPECT_EQ(std::string(o->message), "3D course=300 source actors: invalid source rules/scale/order"); }
    }
    // Metres per source unit 1311..131072.
    const struct {
        uint32_t scale;
        int opens;
    } scales[] = {{1310, 0}, {1311, 1}, {131072, 1}, {131073, 0}};
    // The fixture's own scale is 0x10000, or 65536. The accepted range therefore runs from about a
    // fiftieth of that, 1311, up to exactly twice it, 131072.
    for (const auto& s : scales) {
        auto o = open_with({actor("crabs")}, [&](c3d_course& c, auto&) {
            c.set_word("PROP", c.meta_property("source:metres-per-unit"), 2, s.scale);
        });
        EXPECT_EQ(o->result, s.opens) << s.scale << " " << o->message;
    }
}

TEST(ActorConfig, SixtyFifthInstanceIsOverBudget) {
    std::vector<actor_spec> crabs;
    // Every crab gets its own order, so the count is the only thing wrong with the list.
    for (uint32_t i = 0; i < 65; ++i) crabs.push_back(actor("crabs", i));
    auto o = open_with(crabs);
    EXPECT_EQ(o->result, 0);
    // Object numbers start at 0, so the 65th actor is reported as object 64.
    EXPECT_EQ(std::string(o->message),
              "3D course=300 object=64 controller=crabs invalid declaration/version or budget");
    // Taking one crab away leaves 64, the largest count a family can have, and the same list now
    // opens.
    crabs.pop_back();
    auto full = open_with(crabs);
    ASSERT_EQ(full->result, 1) << full->message;
    EXPECT_EQ(orvane_mesh_course_actors_config_count(full->config.get()), 64u);
}

TEST(ActorConfig, SwitchPropNeedsTwoFramesAndOtherCodesOne) {
    // 0x860000 is the code that needs two frames, and it is refused with one. The other codes here
    // take one frame, and 0x60001 shows that a second frame is refused and not ignored.
    const struct {
        int32_t code;
        int32_t frames;
        int opens;
    } rows[] = {{0x860000, 2, 1}, {0x860000, 1, 0}, {0x60001, 1, 1}, {0x60001, 2, 0}, {0x980001, 1, 1}};
    for (const auto& r : rows) {
        actor_spec a = actor("common_props");
        a.code = r.code;
        a.frames = r.frames;
        auto o = open_with({a});
        EXPECT_EQ(o->result, r.opens) << std::hex << r.code << " frames " << r.frames << " " << o->message;
        if (r.opens) {
            orvane_mesh_course_actor_binding b{};
            // Flat index 0 is the only actor on the course. The binding must report the declared
            // frame count, 2 for the switch code and 1 for the rest.
            ASSERT_EQ(orvane_mesh_course_actors_binding(o->config.get(), 0, &b), 1);
            EXPECT_EQ(b.frame_count, uint32_t(r.frames));
        }
    }
    const struct {
        uint32_t code;
        int ok;
    } codes[] = {{0x60000, 1}, {0x60002, 0}, {0x80000, 1}, {0x80001, 0}, {0xA0007, 1}, {0xA0008, 0}, {0xC000B, 1}, {0xC000C, 0}, {0x860000, 1}, {0x860001, 0}, {0x980001, 1}, {0x980002, 0}, {0x70000, 0}, {0xA20000, 0}};
    // The codes straddle the highest low half allowed for each upper half: 0xA0007 passes and
    // 0xA0008 fails, 0xC000B passes and 0xC000C fails. The last two, 0x70000 and 0xA20000, have an
    // upper half that is not accepted at all.
    for (const auto& c : codes) EXPECT_EQ(common_prop_code(c.code), c.ok) << std::hex << c.code;
}

TEST(ActorConfig, EmptyCourseNeedsNothing) {
    // The final false leaves the actor rules and the source scale out of the course. Both are
    // required as soon as one actor is placed.
    auto o = open_with({}, {}, false);
    ASSERT_EQ(o->result, 1) << o->message;
    EXPECT_EQ(orvane_mesh_course_actors_config_count(o->config.get()), 0u);
    EXPECT_EQ(orvane_mesh_course_actors_required(o->config.get()), 0);
    EXPECT_EQ(orvane_mesh_course_actors_needs_items(o->config.get()), 0);
    // The config was filled with 0x5A before the open, so this 0 was written by it. A course
    // without actors needs no scale.
    EXPECT_EQ(o->config->metres_per_unit, 0);
    // An empty config still counts as valid, so callers need no special case for a course without
    // actors.
    EXPECT_EQ(config_valid(o->config.get()), 1);
    // A null config reads as one with no actors, so these two queries can be made before anything
    // has been opened.
    EXPECT_EQ(orvane_mesh_course_actors_config_count(nullptr), 0u);
    EXPECT_EQ(orvane_mesh_course_actors_required(nullptr), 0);
    char message[128];
    EXPECT_EQ(orvane_mesh_course_actors_config_open(nullptr, o->config.get(), message, sizeof message), 0);
    EXPECT_STREQ(message, "3D course=0 source actors: invalid configuration arguments");
}

TEST(ActorConfig, FixtureOptionOpensEveryFamilyInOrder) {
    auto ring = actor_fixture_course();
    ASSERT_EQ(ring->opened, 1) << ring->message;
    char message[256];
    auto config = std::make_unique<orvane_mesh_course_actors_config>();
    ASSERT_EQ(orvane_mesh_course_actors_config_open(&ring->course, config.get(), message, sizeof message), 1)
        << message;
    // One actor for each of the 18 families, which is what lets the loop below use a single number
    // both as family and as flat index.
    EXPECT_EQ(orvane_mesh_course_actors_config_count(config.get()), 18u);
    EXPECT_EQ(orvane_mesh_course_actors_required(config.get()), 1);
    EXPECT_EQ(orvane_mesh_course_actors_needs_items(config.get()), 1);
    EXPECT_EQ(config->ground_follow, 1);
    EXPECT_EQ(config->rules_id, ACTOR_FIXTURE_RULES_ID);
    EXPECT_EQ(config->rule[256], 32768);
    EXPECT_EQ(config->metres_per_unit, 0x10000);
    const std::vector<std::string>& names = actor_controllers();
    for (uint32_t f = 0; f < 18; ++f) {
        SCOPED_TRACE(names[f]);
        orvane_mesh_course_actor_binding b{};
        ASSERT_EQ(orvane_mesh_course_actors_binding(config.get(), f, &b), 1);
        // Index 14 is the common props family, whose frame count depends on the code, so the
        // fixture's code is passed in. The other families get -1, for no code.
        EXPECT_EQ(b.frame_count, actor_family_frames(names[f], f == 14 ? 0x60000 : -1));
        // Checks the last frame in use, so a binding that filled in only the first frame would
        // fail for families with several.
        EXPECT_EQ(b.frames[b.frame_count - 1], COURSE3D_FIXTURE_MODEL_ID);
        EXPECT_EQ(orvane_actor_count_of(*config, f), 1u);
    }
    orvane_mesh_course_actor_binding b{};
    // Flat indices end at 17 here, so 18 is the first one past the end and is refused. So is a
    // null output on the next line.
    EXPECT_EQ(orvane_mesh_course_actors_binding(config.get(), 18, &b), 0);
    EXPECT_EQ(orvane_mesh_course_actors_binding(config.get(), 0, nullptr), 0);
    // Rocks and teepees take the default scale 256, Gearnots and Zebbin 224.
    EXPECT_EQ(config->rocks.records[0].scale, 256);
    EXPECT_EQ(config->gearnots.records[0].scale, 224);
    EXPECT_EQ(config->zebbin.records[0].vertical_scale, 224);
    EXPECT_EQ(config->pier_fantels.records[0].code, 0xA30000u);
    // A record changed after the open no longer validates.
    config->crabs.records[0].timer = 1;
    EXPECT_EQ(config_valid(config.get()), 0);
}

// The open on a table its caller decoded (and decoded again row by row after rewriting rows in
// place) answers as the open that decodes the course itself: the same result, line and record,
// for every actor property row rewritten to an integer the open takes or to one it refuses.
TEST(ActorConfig, OpenOnDecodedTableAnswersAsTheOpen) {
    auto ring = actor_fixture_course();
    ASSERT_EQ(ring->opened, 1) << ring->message;
    const orvane_course_3d* course = &ring->course;
    const orvane_course_3d_table_view* prop = orvane_course_3d_table(course, orvane_course_3d_tag("PROP"));
    const orvane_course_3d_table_view* objs = orvane_course_3d_table(course, orvane_course_3d_tag("OBJS"));
    ASSERT_NE(prop, nullptr);
    ASSERT_NE(objs, nullptr);
    orvane_course_property_table whole{};
    // Decodes the full table once. The copies made from it stay as the reference for the check at
    // the end of the test.
    ASSERT_TRUE(orvane_course_property_table_decode(course, &whole));
    // Copies: the table's block is the thread's, and every open below decodes into it again.
    const std::vector<orvane_course_3d_property> decoded(whole.rows, whole.rows + whole.count);
    const std::vector<uint32_t> decoded_hashes(whole.hashes, whole.hashes + whole.count);
    std::vector<orvane_course_3d_property> rows = decoded;
    std::vector<uint32_t> hashes = decoded_hashes;
    // The rows are rewritten inside the opened course itself, so the plain open reads the changed
    // bytes without the course being built again.
    auto* bytes = const_cast<uint8_t*>(prop->first);
    // Byte 56 is word 14 of the object row, the same word the hand-written rows above pass for
    // their properties. It counts rows from 1, which is why the loop starts at first - 1.
    const uint32_t first = orvane_le32(objs->first + 56);
    auto want = std::make_unique<orvane_mesh_course_actors_config>();
    auto got = std::make_unique<orvane_mesh_course_actors_config>();
    struct rewrite {
        uint32_t type, value;
    };
    // The integer 1 suits some properties and the boolean 0 suits others. Between them the rows
    // give both opens that succeed and opens that are refused.
    const rewrite rewrites[] = {{ORVANE_COURSE_3D_PROPERTY_INTEGER, 1}, {ORVANE_COURSE_3D_PROPERTY_BOOLEAN, 0}};
    uint32_t refused = 0;
    for (uint32_t k = first - 1; k < prop->rows; ++k)
        for (const rewrite& w : rewrites) {
            SCOPED_TRACE("row " + std::to_string(k) + " type " + std::to_string(w.type));
            uint8_t* r = bytes + uint64_t{k} * 32;
            uint8_t saved[32];
            std::memcpy(saved, r, 32);
            // Keeps the key in bytes 0 to 3 and clears the other 28. The type then goes to byte 4
            // and the value to byte 8; one byte each is enough, since the words are little-endian
            // and the numbers small.
            std::memset(r + 4, 0, 28);
            r[4] = uint8_t(w.type);
            r[8] = uint8_t(w.value);
            // Brings row k of the decoded copies in line with the bytes just written. Without this
            // the two opens would read different courses and their answers could not be compared.
            ASSERT_TRUE(orvane_course_property_rows_decode(course, k, 1, &rows[k], &hashes[k]));
            // The table only points into the two vectors. They must keep their size during the
            // loop, or these pointers would dangle.
            const orvane_course_property_table table{rows.data(), hashes.data(), uint32_t(rows.size())};
            char want_line[256] = "", got_line[256] = "";
            // Both configs get the same fill, so the byte comparison also holds for a refused
            // open, where each block has to be left as it was.
            std::memset(want.get(), 0x5A, sizeof *want);
            std::memset(got.get(), 0x5A, sizeof *got);
            const int opened = orvane_mesh_course_actors_config_open(course, want.get(), want_line, sizeof want_line);
            EXPECT_EQ(orvane_mesh_course_actors_config_open_decoded(course, &table, got.get(), got_line, sizeof got_line),
                      opened);
            EXPECT_STREQ(got_line, want_line);
            EXPECT_EQ(std::memcmp(got.get(), want.get(), sizeof *got), 0);
            refused += opened ? 0 : 1;
            // The bytes are restored first and then decoded again, so the next rewrite starts from
            // the original course and tests one changed row.
            std::memcpy(r, saved, 32);
            ASSERT_TRUE(orvane_course_property_rows_decode(course, k, 1, &rows[k], &hashes[k]));
        }
    // Makes sure that at least one rewrite was refused. Otherwise the comparison of refusal lines
    // would have run on successful opens only.
    EXPECT_GT(refused, 0u);
    // Rows decoded one at a time are the table's rows; a span past the table decodes nothing.
    for (uint32_t k = 0; k < rows.size(); ++k) {
        EXPECT_EQ(rows[k].key, decoded[k].key);
        EXPECT_EQ(rows[k].type, decoded[k].type);
        EXPECT_EQ(rows[k].value, decoded[k].value);
        EXPECT_EQ(rows[k].extra, decoded[k].extra);
        EXPECT_EQ(hashes[k], decoded_hashes[k]);
    }
    // The span starts at the row count, one row past the last, so even a single row is out of
    // range.
    EXPECT_FALSE(orvane_course_property_rows_decode(course, uint32_t(rows.size()), 1, rows.data(), hashes.data()));
    char line[128] = "";
    // The course is given and only the table is null, so the line can still name course 300,
    // unlike the null course earlier, which prints 0.
    EXPECT_EQ(orvane_mesh_course_actors_config_open_decoded(course, nullptr, got.get(), line, sizeof line), 0);
    EXPECT_STREQ(line, "3D course=300 source actors: invalid configuration arguments");
}

// Placement order: largest order first, equal orders in family and index order, over every
// family or a run of them; orders at both ends of the byte and on either side of each 64 step.
TEST(ActorConfig, ByPlacementSortsLargestOrderFirstAndKeepsTies) {
    auto config = std::make_unique<orvane_mesh_course_actors_config>();
    // Clears every family's count, so only the four families filled in below hold any actors.
    std::memset(config.get(), 0, sizeof *config);
    // Crabs keep their count in a field of the config itself, while the other families used here
    // have it next to their records.
    config->crab_count = 3;
    const uint8_t crabs[] = {5, 200, 64};
    for (uint32_t i = 0; i < 3; ++i) config->crabs.records[i].order = crabs[i];
    config->snowmen.count = 4;
    const uint8_t snowmen[] = {63, 5, 255, 128};
    for (uint32_t i = 0; i < 4; ++i) config->snowmen.records[i].order = snowmen[i];
    config->thunderclouds.count = 3;
    const uint8_t clouds[] = {0, 127, 5};
    for (uint32_t i = 0; i < 3; ++i) config->thunderclouds.records[i].order = clouds[i];
    config->pier_fantels.count = 2;
    config->pier_fantels.records[0].order = 255;
    config->pier_fantels.records[1].order = 191;
    // Each result is the family in the high byte and the index in the low byte, so 0x0d01 is
    // thundercloud 1. In the full range, order 255 gives 0x0102 then 0x1100, and order 5 is shared
    // by 0x0000, 0x0101 and 0x0d02, listed in family order.
    const struct {
        uint32_t first, last;
        std::vector<uint16_t> want;
    } cases[] = {
        {0, 17, {0x0102, 0x1100, 0x0001, 0x1101, 0x0103, 0x0d01, 0x0002, 0x0100, 0x0000, 0x0101, 0x0d02, 0x0d00}},
        {1, 13, {0x0102, 0x0103, 0x0d01, 0x0100, 0x0101, 0x0d02, 0x0d00}},
        {13, 13, {0x0d01, 0x0d02, 0x0d00}},
        {2, 12, {}},
        {17, 40, {0x1100, 0x1101}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + ".." + std::to_string(c.last));
        // The buffer has room for every slot of every family. The 0xFFFF fill is not a possible
        // result here, so an entry that was counted but not written would show up.
        std::vector<uint16_t> got(ORVANE_MESH_ACTOR_FAMILIES * ORVANE_MESH_ACTOR_SLOTS, 0xFFFF);
        // Both ends of the range are included, so 13 to 13 gives the thunderclouds. An end past
        // the last family is allowed: 17 to 40 returns the two pier fantels.
        const uint32_t n = orvane_actor_by_placement(*config, c.first, c.last, got.data());
        got.resize(n);
        EXPECT_EQ(got, c.want);
    }
}

}  // namespace

// The order a thread keeps is served again only for the same placements: a changed order byte,
// an instance moved to another family with the same orders, a shorter family or another range
// each get their own order, and asking again serves it unchanged.
TEST(ActorConfig, ByPlacementKeptOrderFollowsEveryChange) {
    auto config = std::make_unique<orvane_mesh_course_actors_config>();
    std::memset(config.get(), 0, sizeof *config);
    config->crab_count = 2;
    config->crabs.records[0].order = 10;
    config->crabs.records[1].order = 30;
    config->snowmen.count = 1;
    config->snowmen.records[0].order = 20;
    // Reads the config afresh at each call, so every edit made between the calls below is seen.
    // The result is cut to the returned count.
    const auto order = [&](uint32_t first, uint32_t last) {
        std::vector<uint16_t> got(ORVANE_MESH_ACTOR_FAMILIES * ORVANE_MESH_ACTOR_SLOTS, 0xFFFF);
        got.resize(orvane_actor_by_placement(*config, first, last, got.data()));
        return got;
    };
    // The orders are 30 for crab 1, 20 for the snowman and 10 for crab 0. It is asked for twice,
    // so the second call goes through the kept order.
    const std::vector<uint16_t> first = {0x0001, 0x0100, 0x0000};
    EXPECT_EQ(order(0, 17), first);
    EXPECT_EQ(order(0, 17), first);
    // The same three orders in the same flat order, one family boundary earlier.
    config->crab_count = 1;
    // The flat list of orders is still 10, 30, 20, but the 30 now belongs to snowman 0. An order
    // kept by those bytes alone would wrongly return 0x0001, a crab that is no longer there.
    config->snowmen.count = 2;
    config->snowmen.records[0].order = 30;
    config->snowmen.records[1].order = 20;
    EXPECT_EQ(order(0, 17), (std::vector<uint16_t>{0x0100, 0x0101, 0x0000}));
    // One order byte changes while all counts stay the same. Crab 0 goes from 10 to 40 and moves
    // from last to first.
    config->crabs.records[0].order = 40;
    EXPECT_EQ(order(0, 17), (std::vector<uint16_t>{0x0000, 0x0100, 0x0101}));
    // Record 1 still holds its order of 20 but is now past the count. It must drop out of the
    // list.
    config->snowmen.count = 1;
    EXPECT_EQ(order(0, 17), (std::vector<uint16_t>{0x0000, 0x0100}));
    // The placements are unchanged and only the range differs, so the range has to be part of what
    // the kept order is matched on.
    EXPECT_EQ(order(1, 1), (std::vector<uint16_t>{0x0100}));
    EXPECT_EQ(order(0, 0), (std::vector<uint16_t>{0x0000}));
    EXPECT_EQ(order(0, 0), (std::vector<uint16_t>{0x0000}));
    // With the same range as the call before, the result must become empty, although record 0
    // still holds order 40. The last check then finds only the snowman in the full range.
    config->crab_count = 0;
    EXPECT_EQ(order(0, 0), (std::vector<uint16_t>{}));
    EXPECT_EQ(order(0, 17), (std::vector<uint16_t>{0x0100}));
}
