/*
 * Opens sky configurations from fixture courses and runs sky states on them, from no sky at all
 * through a static one to a full sunset race. The sky fixture builds a course for a controller
 * number, with an optional edit that breaks one rule, and the configuration is opened from that
 * course. A state is then set up by init and moved by one of the advance calls: the plain one for
 * a static sky, the racer ones where a progress map is present. Snapshots and checksums read the
 * state without moving it. Refused opens and advances are checked byte for byte for having changed
 * nothing.
 */
#include "course3d_actors/sky.h"

#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "support/course3d_fixture.h"
#include "support/sky_payloads.h"

namespace {

// Holds the course together with the configuration opened from it. The rows start at 7, a value
// that shows whether a refused open wrote to them.
struct opened_sky {
    std::unique_ptr<sky_course> course;
    std::unique_ptr<orvane_mesh_sky_config> config = std::make_unique<orvane_mesh_sky_config>();
    int32_t rows[3] = {7, 7, 7};
    char message[256] = {};
    int ok = 0;
};

// Checks that the course itself opened, so that a failure in ok belongs to the sky. It uses EXPECT
// because the fatal assertions of GoogleTest cannot be used in a function that returns a value.
std::unique_ptr<opened_sky> open_sky(int32_t controller,
                                     const std::function<void(c3d_course&, std::vector<raw_pack_entry>&)>& edit = {}) {
    auto s = std::make_unique<opened_sky>();
    s->course = sky_fixture(controller, edit);
    EXPECT_EQ(s->course->opened, 1) << s->course->message;
    s->ok = orvane_mesh_sky_config_open(&s->course->course, s->config.get(), s->rows, s->message, sizeof s->message);
    return s;
}

// Renames the last META property with this key so that the course no longer has it.
void drop_meta(c3d_course& c, const char* key) {
    // The row stays in the table under another key, so row numbers and span counts do not shift.
    const uint32_t at = c.meta_property(key);
    // A missing key would otherwise write to row 0xFFFFFFFF. The assertion leaves this helper but
    // not the edit that called it.
    ASSERT_NE(at, UINT32_MAX) << key;
    c.set_word("PROP", at, 0, c.add_string("tova:unused"));
}

TEST(Sky, AbsentSkyIsAllZeroAndLeavesTheHashAlone) {
    // The pack has to outlive the course opened on its view.
    c3d_pack pack;
    c3d_pack_build(course3d_fixture_entries(), pack);
    orvane_course_3d course{};
    ASSERT_EQ(orvane_course_3d_open(&pack.view, COURSE3D_FIXTURE_ID, &course, nullptr, 0), 1);
    auto config = std::make_unique<orvane_mesh_sky_config>();
    int32_t rows[3] = {};
    char message[256];
    // Having no sky counts as success: present is 0 and the row reads -1.
    ASSERT_EQ(orvane_mesh_sky_config_open(&course, config.get(), rows, message, sizeof message), 1) << message;
    EXPECT_EQ(config->present, 0u);
    EXPECT_EQ(rows[0], -1);
    orvane_mesh_sky_state state{};
    // A leftover value, to show that init clears the state rather than trusting it to be zero.
    state.tick = 9;
    ASSERT_EQ(orvane_mesh_sky_init(config.get(), &state), 1);
    EXPECT_EQ(state.tick, 0u);
    EXPECT_EQ(orvane_mesh_sky_hash(&state, 0x1234u), 0x1234u);
    // Unlike the hash, which hands back its seed, the checksum of an absent sky is 0.
    EXPECT_EQ(orvane_mesh_sky_checksum(config.get(), &state), 0u);
    // Advancing is accepted but does not count the tick, so the state stays all zero.
    ASSERT_EQ(orvane_mesh_sky_advance(config.get(), &state, &state), 1);
    EXPECT_EQ(state.tick, 0u);
}

TEST(Sky, StaticSkyBindsItsLayerAndSnapshotsTheView) {
    auto s = open_sky(0);
    ASSERT_EQ(s->ok, 1) << s->message;
    const orvane_mesh_sky_config& c = *s->config;
    EXPECT_EQ(c.present, 1u);
    EXPECT_EQ(c.progress.present, 0u);
    EXPECT_EQ(c.palette.present, 0u);
    // The first row slot names a row; the two that have nothing to name here hold -1.
    EXPECT_GE(s->rows[0], 0);
    EXPECT_EQ(s->rows[1], -1);
    EXPECT_EQ(s->rows[2], -1);
    orvane_mesh_sky_state state{};
    ASSERT_EQ(orvane_mesh_sky_init(&c, &state), 1);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(orvane_mesh_sky_advance(&c, &state, &state), 1);
    EXPECT_EQ(state.tick, 3u);
    orvane_mesh_sky_racer_snapshot still{}, turned{}, back{};
    ASSERT_EQ(orvane_mesh_sky_snapshot(&c, &state, 0, &still), 1);
    EXPECT_EQ(still.layer_x[0], 16) << "layer 0's base x";
    ASSERT_EQ(orvane_mesh_sky_snapshot(&c, &state, 1000, &turned), 1);
    // The view angle is divided by 4 and added to the base: 16 + 1000 / 4 = 266. The q16 field
    // holds the same number times 65536.
    EXPECT_EQ(turned.layer_x[0], 16 + 250) << "1000 / 2^2";
    EXPECT_EQ(turned.layer_x_q16[0], (16 + 250) * 65536);
    // The angle is passed as 64535 and read as signed -1001. Dividing by 4 gives -250, so x is
    // -234; an arithmetic shift would round down to -251 and give -235.
    ASSERT_EQ(orvane_mesh_sky_snapshot(&c, &state, uint16_t(-1001), &back), 1);
    EXPECT_EQ(back.layer_x[0], 16 - 250) << "division truncates toward zero";
    EXPECT_EQ(back.input_view_row, 74);
    // Racer index 8 is refused by the per-racer snapshot.
    EXPECT_EQ(orvane_mesh_sky_snapshot_racer(&c, &state, 8, 0, &back), 0);

    const uint64_t sum = orvane_mesh_sky_checksum(&c, &state);
    EXPECT_NE(sum, 0u);
    // A second state built from nothing but init and the same three ticks, so the checksum cannot
    // depend on which record it is taken from. One more tick has to change it.
    orvane_mesh_sky_state again{};
    ASSERT_EQ(orvane_mesh_sky_init(&c, &again), 1);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(orvane_mesh_sky_advance(&c, &again, &again), 1);
    EXPECT_EQ(orvane_mesh_sky_checksum(&c, &again), sum) << "the same ticks give the same checksum";
    ASSERT_EQ(orvane_mesh_sky_advance(&c, &again, &again), 1);
    EXPECT_NE(orvane_mesh_sky_checksum(&c, &again), sum);
}

TEST(Sky, OpeningRefusesBadSkiesWithItsLines) {
    using edit_fn = std::function<void(c3d_course&, std::vector<raw_pack_entry>&)>;
    // Each row breaks one rule of an otherwise good sky. A null message means that the text holds
    // an object number this table does not fix.
    const struct {
        const char* what;
        int32_t controller;
        edit_fn edit;
        const char* message;
    } cases[] = {
        {"leading zero in a raw index", 4,
         [](c3d_course& c, std::vector<raw_pack_entry>&) { c.add_meta_property("source:progress-raw:01", 0, 30); },
         "3D course=300 source progress: invalid/duplicate source:progress-raw:N"},
        {"missing raw entry", 4,
         [](c3d_course& c, std::vector<raw_pack_entry>&) { drop_meta(c, "source:progress-raw:2"); },
         "3D course=300 source progress: missing source:progress-raw:N"},
        {"duplicate raw index", 4,
         [](c3d_course& c, std::vector<raw_pack_entry>&) { c.add_meta_property("source:progress-raw:3", 0, 95); },
         "3D course=300 source progress: invalid/duplicate source:progress-raw:N"},
        {"decreasing raw values", 4,
         [](c3d_course& c, std::vector<raw_pack_entry>&) {
             // The old row goes first so that the key stands once; twice would be refused as a
             // duplicate. The new value 10 lies below the 60 of stage 2, so the values no longer
             // rise.
             drop_meta(c, "source:progress-raw:3");
             c.add_meta_property("source:progress-raw:3", 0, 10);
         },
         "3D course=300 source progress: orphan, missing or unordered source:progress-raw:N"},
        {"a stage no gate uses", 4,
         [](c3d_course& c, std::vector<raw_pack_entry>&) {
             // The map is made complete and rising again for five stages, 0 to 4, so what remains
             // wrong is that no gate has stage 4.
             drop_meta(c, "source:progress-stage-count");
             c.add_meta_property("source:progress-stage-count", 0, 5);
             c.add_meta_property("source:progress-raw:4", 0, 100);
         },
         "3D course=300 source progress: provenance stage absent from CPNT"},
        {"sunset without palette motion", 4,
         [](c3d_course& c, std::vector<raw_pack_entry>&) { drop_meta(c, "tova:palette-motion"); },
         "3D course=300 sky profile=5 object=4294967295: sunset sky requires palette-motion"},
        {"palette motion without a sunset", 0,
         [](c3d_course& c, std::vector<raw_pack_entry>& entries) {
             // The entry and the property agree on kind 107 and id 6, so the palette can be found
             // and the missing sunset is the fault.
             mpa1_spec palette;
             palette.profile_id = 6;
             entries.push_back(course_test_entry(107, 6, 1, mpa1_payload(palette)));
             c.add_meta_property("tova:palette-motion", 4, 107, 6);
         },
         "3D course=300 sky profile=5 object=4294967295: orphan palette-motion without sunset sky"},
        {"sunset without progress map", 4,
         [](c3d_course& c, std::vector<raw_pack_entry>&) {
             // Removing the count together with all four values makes the map absent instead of
             // incomplete. That is reported by the sky, not by the progress reader.
             drop_meta(c, "source:progress-stage-count");
             for (int k = 0; k < 4; ++k) drop_meta(c, ("source:progress-raw:" + std::to_string(k)).c_str());
         },
         "3D course=300 sky profile=5 object=4294967295: missing source progress provenance"},
        {"unbound layer", 0,
         [](c3d_course& c, std::vector<raw_pack_entry>&) {
             // The fixture's last object is the sky layer. Word 14 of an OBJS row, byte 56, is
             // where its property span begins.
             const uint32_t last = c.rows("OBJS") - 1;
             c.add_row_property("OBJS", last, 14, "tova:sky-layer", 0, 1);
         },
         nullptr},
        {"layer owning a controller", 0,
         [](c3d_course& c, std::vector<raw_pack_entry>&) {
             // Type 3 is a string property, so its value is what add_string returns for the text.
             const uint32_t last = c.rows("OBJS") - 1;
             c.add_row_property("OBJS", last, 14, "tova:controller", 3, c.add_string("coins"));
         },
         nullptr},
        {"unsupported controller", 9, {}, "3D sky profile=5 MSK1: unsupported controller=9"},
        {"MSK1 referenced as another kind", 0,
         [](c3d_course& c, std::vector<raw_pack_entry>&) { c.add_meta_property("tova:sky-motion", 4, 96, COURSE3D_FIXTURE_MODEL_ID); },
         "3D course=300 sky profile=0 object=4294967295: expected MSK1 asset"},
    };
    for (const auto& k : cases) {
        auto s = std::make_unique<opened_sky>();
        s->course = sky_fixture(k.controller, k.edit);
        // The course reader must accept every edit; otherwise the refusal below would not come
        // from the sky.
        ASSERT_EQ(s->course->opened, 1) << k.what << ": " << s->course->message;
        // Both the patterned configuration and the rows preset to 7 must come through a refusal
        // unchanged.
        std::memset(s->config.get(), 0x3C, sizeof *s->config);
        const auto before = std::make_unique<orvane_mesh_sky_config>(*s->config);
        EXPECT_EQ(orvane_mesh_sky_config_open(&s->course->course, s->config.get(), s->rows, s->message,
                                              sizeof s->message),
                  0)
            << k.what;
        if (k.message) { EXPECT_STREQ(s->message, k.message) << k.what; }
        EXPECT_EQ(std::memcmp(before.get(), s->config.get(), sizeof *before), 0) << k.what;
        EXPECT_EQ(s->rows[0], 7) << k.what;
    }
}

TEST(Sky, UnboundAndControllerLinesNameTheObject) {
    auto s = open_sky(0, [](c3d_course& c, std::vector<raw_pack_entry>&) {
        const uint32_t last = c.rows("OBJS") - 1;
        c.add_row_property("OBJS", last, 14, "tova:controller", 3, c.add_string("coins"));
    });
    EXPECT_EQ(s->ok, 0);
    const std::string line = s->message;
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    // The object number that follows is left open.
    EXPECT_EQ(line.rfind("3D course=300 sky profile=5 object=", 0), 0u) << line;
    EXPECT_NE(line.find(": sky layer cannot own an actor controller"), std::string::npos) << line;
}

// The last field marks a racer as started; the plain zero record used below is one that has not.
orvane_mesh_sky_racer_input racer(uint32_t stage, uint32_t lap) { return {stage, lap, 1}; }

TEST(Sky, RacerCountIsFixedAndLapsNeverFall) {
    auto s = open_sky(4);
    ASSERT_EQ(s->ok, 1) << s->message;
    const orvane_mesh_sky_config& c = *s->config;
    auto state = std::make_unique<orvane_mesh_sky_state>();
    ASSERT_EQ(orvane_mesh_sky_init(&c, state.get()), 1);
    EXPECT_EQ(orvane_mesh_sky_advance(&c, state.get(), state.get()), 0) << "a progress map needs racers";
    // Four records, of which the first advance uses three. The fourth serves the later attempt to
    // raise the racer count.
    orvane_mesh_sky_racer_input three[4] = {racer(1, 2), racer(0, 0), {0, 0, 0}, racer(0, 0)};
    // The last argument is a racer index and must lie below the count: 2 is accepted with three
    // racers, 3 is refused further down.
    ASSERT_EQ(orvane_mesh_sky_advance_racers(&c, state.get(), state.get(), three, 3, 2), 1);
    EXPECT_EQ(state->racer_count, 3u);
    // The high byte is 0x80 plus the lap and the low byte the mapped stage value: lap 2 gives
    // 0x82, stage 1 maps to 30, which is 0x1E.
    EXPECT_EQ(state->racers[0].progress, 0x821E);
    EXPECT_EQ(state->racers[2].progress, 0x7F00) << "not started: lap byte 127";

    // Taken after the one good advance. The refused ones below all run in place, so a single
    // comparison at the end covers them.
    const auto kept = std::make_unique<orvane_mesh_sky_state>(*state);
    EXPECT_EQ(orvane_mesh_sky_advance_racers(&c, state.get(), state.get(), three, 4, 0), 0);
    // Racer 0 has already reached lap 2, so lap 1 would go backwards.
    orvane_mesh_sky_racer_input falling[3] = {racer(1, 1), racer(0, 0), racer(0, 0)};
    EXPECT_EQ(orvane_mesh_sky_advance_racers(&c, state.get(), state.get(), falling, 3, 0), 0);
    // The progress map knows stages 0 to 3, so 4 has no value.
    orvane_mesh_sky_racer_input beyond[3] = {racer(4, 2), racer(0, 0), racer(0, 0)};
    EXPECT_EQ(orvane_mesh_sky_advance_racers(&c, state.get(), state.get(), beyond, 3, 0), 0);
    // Refused at the last racer, after the first two moved on.
    orvane_mesh_sky_racer_input last_beyond[3] = {racer(2, 2), racer(1, 0), racer(4, 0)};
    EXPECT_EQ(orvane_mesh_sky_advance_racers(&c, state.get(), state.get(), last_beyond, 3, 0), 0);
    EXPECT_EQ(orvane_mesh_sky_advance_racers(&c, state.get(), state.get(), three, 3, 3), 0);
    // The advance on a checked configuration and state refuses the same racers.
    EXPECT_EQ(orvane_mesh_sky_advance_racers_checked(&c, state.get(), state.get(), three, 4, 0), 0);
    EXPECT_EQ(orvane_mesh_sky_advance_racers_checked(&c, state.get(), state.get(), falling, 3, 0), 0);
    EXPECT_EQ(orvane_mesh_sky_advance_racers_checked(&c, state.get(), state.get(), beyond, 3, 0), 0);
    EXPECT_EQ(orvane_mesh_sky_advance_racers_checked(&c, state.get(), state.get(), three, 3, 3), 0);
    EXPECT_EQ(std::memcmp(kept.get(), state.get(), sizeof *state), 0) << "failed advances change nothing";
}

TEST(Sky, ScriptedRaceDrivesTheSunsetThroughEveryStage) {
    auto s = open_sky(4);
    ASSERT_EQ(s->ok, 1) << s->message;
    const orvane_mesh_sky_config& c = *s->config;
    auto state = std::make_unique<orvane_mesh_sky_state>();
    ASSERT_EQ(orvane_mesh_sky_init(&c, state.get()), 1);
    // A second state advanced on the configuration checked once moves exactly alike, and so does a
    // third advanced into another record every tick rather than in place.
    ASSERT_EQ(orvane_mesh_sky_config_valid(&c), 1);
    auto checked = std::make_unique<orvane_mesh_sky_state>(*state);
    auto copied = std::make_unique<orvane_mesh_sky_state>(*state);
    auto next = std::make_unique<orvane_mesh_sky_state>();
    uint32_t variant_changes = 0, last_variant = state->palette.variant;
    // Moves all three states by the same input and compares them after every tick, so a difference
    // shows at the tick where it arises. A failed assertion leaves the lambda, not the loop that
    // calls it.
    auto tick = [&](uint32_t stage, uint32_t lap) {
        orvane_mesh_sky_racer_input in = racer(stage, lap);
        ASSERT_EQ(orvane_mesh_sky_advance_racers(&c, state.get(), state.get(), &in, 1, 0), 1);
        ASSERT_EQ(orvane_mesh_sky_advance_racers_checked(&c, checked.get(), checked.get(), &in, 1, 0), 1);
        ASSERT_EQ(orvane_mesh_sky_advance_racers_checked(&c, next.get(), copied.get(), &in, 1, 0), 1);
        // The new record becomes the source of the next tick and the old one its target. Without
        // the swap every tick would start again from the same state.
        std::swap(copied, next);
        ASSERT_EQ(std::memcmp(state.get(), checked.get(), sizeof *state), 0) << "tick " << state->tick;
        ASSERT_EQ(std::memcmp(state.get(), copied.get(), sizeof *state), 0) << "tick " << state->tick;
        ASSERT_TRUE(sunset_valid(&state->main)) << "tick " << state->tick;
        // The variant index must name exactly the 256 bytes of palette that the state carries, at
        // every tick of the race.
        const uint16_t* table = orvane_mesh_palette_variant(&c.palette, state->palette.variant);
        ASSERT_NE(table, nullptr);
        ASSERT_EQ(std::memcmp(table, state->palette.ambient.palette, 256), 0);
        if (state->palette.variant != last_variant) ++variant_changes;
        last_variant = state->palette.variant;
    };
    // Stage 0 waits for lap low nibble 0 at stage value 86 or more (course stage 3 maps to 90).
    for (uint32_t stage : {0u, 1u, 2u}) tick(stage, 0);
    // Stages 0, 1 and 2 map to 0, 30 and 60, all below 86, so the sky is still waiting.
    EXPECT_EQ(state->main.sky_phase, 0);
    tick(3, 0);
    EXPECT_EQ(state->main.sky_phase, 1);
    // The tick limit ends the loop if the phase gets stuck; the check after it then reports the
    // failure.
    for (int i = 0; i < 200 && state->main.sky_phase == 1; ++i) tick(3, 0);
    EXPECT_EQ(state->main.sky_phase, 2);
    EXPECT_EQ(state->main.sky_horizon_y, 144);
    EXPECT_GT(variant_changes, 0u) << "the palette turned during stage 1";
    // Stage 2 waits for low nibble 1: the same lap at stage 3 does nothing.
    for (int i = 0; i < 20; ++i) tick(3, 0);
    EXPECT_EQ(state->main.sky_phase, 2);
    // Lap 1 has the right nibble, but stage 0 has a value of 0 and stage 2 one of 60. Stage 3 then
    // gives 90 and passes the threshold.
    tick(0, 1);
    tick(2, 1);
    EXPECT_EQ(state->main.sky_phase, 2) << "stage value 60 is below 86";
    tick(3, 1);
    EXPECT_EQ(state->main.sky_phase, 3);
    const uint32_t changes_before_four = variant_changes;
    // The input stays the same from here on, so phases 3 to 5 run on by themselves as the ticks go
    // by.
    for (int i = 0; i < 2000 && state->main.sky_phase < 6; ++i) tick(3, 1);
    EXPECT_EQ(state->main.sky_phase, 6);
    EXPECT_EQ(state->main.sky_horizon_y, 32);
    EXPECT_EQ(state->main.sky_elapsed, 65);
    EXPECT_EQ(state->main.sky_view_split_y, 24);
    EXPECT_EQ(state->main.sky_split_scroll_y, 46);
    EXPECT_GT(variant_changes, changes_before_four) << "the palette turned again during stage 4";
    // Variant indexes end one below the count, so reaching the last means the cycle went through
    // to its end.
    EXPECT_EQ(last_variant, c.palette.variant_count - 1) << "every cycle step applied";
    EXPECT_NE(orvane_mesh_sky_checksum(&c, state.get()), 0u);
}

}  // namespace
