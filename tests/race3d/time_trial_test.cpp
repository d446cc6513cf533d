// The 3D Time Trial's serialised state, its checksum and the tick variants on the fixture ring.
#include "race3d/time_trial.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "base/payload_bytes.h"
#include "course3d_actors/actor_config.h"
#include "course3d_actors/checksum.h"
#include "course3d_actors/actor_world.h"
#include "race3d_state/course_tables.h"
#include "support/mesh_time_trial_actors.h"
#include "support/mesh_time_trial_run.h"

namespace {

// A racer some way into its run, so that most serialised words are not zero.
orvane_mesh_racer driven(const mesh_tt_course& c, uint32_t ticks) {
    orvane_mesh_racer racer = mesh_tt_racer(c);
    // One controller lives through the whole drive because it carries its own state from tick to
    // tick. Each round asks it for an input from the racer as it stands and then advances the
    // racer, so the input always belongs to the tick about to run.
    orvane_mesh_cpu cpu{};
    EXPECT_EQ(orvane_mesh_cpu_init(&cpu, &racer, -1, nullptr, 0), 0);
    for (uint32_t t = 0; t < ticks; ++t) {
        orvane_mesh_drive_input d{};
        EXPECT_EQ(orvane_mesh_cpu_input(&cpu, &racer, &d, nullptr, 0), 0);
        uint8_t publication[14];
        char message[256] = "";
        // The steering goes through uint16_t first so that a negative value cannot spread its sign
        // into the buttons: -1234 becomes 0x0000FB2E, whereas a direct widening would set all the
        // upper bits.
        EXPECT_EQ(orvane_mesh_time_trial_tick(&racer, static_cast<uint16_t>(d.steering) | (uint32_t{d.buttons} << 16),
                                              publication, message, sizeof message),
                  0)
            << message;
    }
    return racer;
}

std::vector<uint8_t> state_of(const orvane_mesh_time_trial& run) {
    // The state is 44 words of 4 bytes, 176 in all. Tests edit it by byte offset, word n starting
    // at 4 * n, and the size handed to the write is in bytes, not words.
    std::vector<uint8_t> bytes(176);
    uint32_t words[44];
    EXPECT_EQ(orvane_mesh_time_trial_state_write(&run, words, sizeof words), 1);
    std::memcpy(bytes.data(), words, 176);
    return bytes;
}

TEST(MeshTimeTrialState, RoundTripKeepsSerialisedFieldsAndDropsTheRest) {
    auto c = mesh_tt_course_open();
    ASSERT_TRUE(c->opened);
    // 400 ticks are enough to leave the countdown, which the phase check below confirms; word 30
    // has to hold the same number later.
    orvane_mesh_racer racer = driven(*c, 400);
    ASSERT_EQ(racer.run.phase, 1u);
    // Given values other than zero on purpose: the zeros found after the read then prove that
    // these two fields are left out of the state, and not merely that they were zero to begin
    // with.
    racer.run.kart.hop_steer = 77;
    racer.run.kart.grip = 123;
    const std::vector<uint8_t> bytes = state_of(racer.run);
    EXPECT_EQ(orvane_le32(bytes.data() + 120), 400u);  // word 30, the tick

    orvane_mesh_time_trial back{};
    ASSERT_EQ(orvane_mesh_time_trial_state_read(&back, bytes.data(), bytes.size()), 1);
    // Writing the restored record and comparing all 176 bytes covers every serialised field at
    // once, including the ones not named below.
    EXPECT_EQ(state_of(back), bytes);
    EXPECT_EQ(back.kart.hop_steer, 0);
    EXPECT_EQ(back.kart.grip, 0u);
    EXPECT_EQ(back.kart.position.x, racer.run.kart.position.x);
    EXPECT_EQ(back.finish_ticks, racer.run.finish_ticks);
    // Fields outside the 176 bytes never change the checksum.
    EXPECT_EQ(orvane_mesh_time_trial_checksum(&back), orvane_mesh_time_trial_checksum(&racer.run));
    EXPECT_EQ(orvane_mesh_time_trial_checksum(nullptr), 0u);
    const orvane_mesh_time_trial zero{};
    EXPECT_EQ(orvane_mesh_time_trial_checksum(&zero), 0xad7f8afd9dfb20e5ull);  // 176 zero bytes

    // A drifting-left kart keeps its signed byte.
    std::vector<uint8_t> left = bytes;
    // Byte 104 is word 26, the drift direction. All ones reads as -1, and the write has to widen
    // the signed byte with its sign: a plain 0xFF would come out as 0x000000FF and the comparison
    // with the edited bytes would fail.
    orvane_put_le32(left.data() + 104, 0xFFFFFFFFu);
    ASSERT_EQ(orvane_mesh_time_trial_state_read(&back, left.data(), left.size()), 1);
    EXPECT_EQ(back.kart.drift_direction, -1);
    EXPECT_EQ(state_of(back), left);
}

TEST(MeshTimeTrialState, RefusedStatesLeaveTheRecordUntouched) {
    auto c = mesh_tt_course_open();
    ASSERT_TRUE(c->opened);
    const orvane_mesh_racer racer = driven(*c, 300);
    const std::vector<uint8_t> good = state_of(racer.run);
    // Many values lie one step outside a limit. 8193 is one above the largest timer; 0x10000001
    // and 0xEFFFFFFF are 0x10000000 plus one and its negative; 0x1000001 and 0xFEFFFFFF do the
    // same around 0x1000000, and 0x40000001 and 0xBFFFFFFF around 1.0 in 2.30. Word 26 is refused
    // at 2 and at -2, since a drift direction is a sign.
    const struct {
        uint32_t word;
        uint32_t value;
    } cases[] = {
        {25, 16}, {26, 2}, {26, 0xFFFFFFFEu}, {27, 4}, {28, 2}, {29, 4}, {32, 3}, {43, 2}, {15, 8193}, {16, 8193}, {19, 8193}, {21, 8193}, {0, 0x10000001u}, {41, 0xEFFFFFFFu}, {3, 0x1000001u}, {5, 0xFEFFFFFFu}, {6, 0x40000001u}, {11, 0xBFFFFFFFu}, {6, 0},  // forward no longer a unit vector: the kart state check refuses it
    };
    for (const auto& k : cases) {
        // One word is changed in an otherwise good state, so the refusal is down to that word.
        std::vector<uint8_t> bad = good;
        orvane_put_le32(bad.data() + 4 * k.word, k.value);
        // Starts as a copy of the racer's run, so the comparison below notices a read that stores
        // some fields before it finds the bad one.
        orvane_mesh_time_trial out = racer.run;
        EXPECT_EQ(orvane_mesh_time_trial_state_read(&out, bad.data(), bad.size()), 0) << k.word << "=" << k.value;
        EXPECT_EQ(std::memcmp(&out, &racer.run, sizeof out), 0);
    }
    orvane_mesh_time_trial out{};
    // One byte short of the state is refused, as are a missing record and missing bytes.
    EXPECT_EQ(orvane_mesh_time_trial_state_read(&out, good.data(), 175), 0);
    EXPECT_EQ(orvane_mesh_time_trial_state_read(nullptr, good.data(), 176), 0);
    EXPECT_EQ(orvane_mesh_time_trial_state_read(&out, nullptr, 176), 0);
    // A timer of exactly 8,192 and an airborne counter far above it are kept.
    std::vector<uint8_t> edge = good;
    // Byte 60 is word 15, which the table above refuses at 8193, so 8192 is the last value it
    // takes. Byte 80 is word 20, which has no such limit.
    orvane_put_le32(edge.data() + 60, 8192);
    orvane_put_le32(edge.data() + 80, 100000);
    EXPECT_EQ(orvane_mesh_time_trial_state_read(&out, edge.data(), edge.size()), 1);

    // Fifty words are 200 bytes, 24 more than the state needs. The fill pattern shows which words
    // a write reached.
    uint32_t buffer[50];
    std::memset(buffer, 0xAB, sizeof buffer);
    // With 175 bytes nothing is written, not even the words that would fit. With 200 the write
    // stops after 176, so words 44 to 49 keep their pattern.
    EXPECT_EQ(orvane_mesh_time_trial_state_write(&racer.run, buffer, 175), 0);
    EXPECT_EQ(buffer[0], 0xABABABABu);
    EXPECT_EQ(orvane_mesh_time_trial_state_write(&racer.run, buffer, 200), 1);
    EXPECT_EQ(std::memcmp(buffer, good.data(), 176), 0);
    EXPECT_EQ(buffer[44], 0xABABABABu);
    EXPECT_EQ(buffer[49], 0xABABABABu);
    EXPECT_EQ(orvane_mesh_time_trial_state_write(nullptr, buffer, 200), 0);
}

TEST(MeshTimeTrialTick, CoursesThatDeclareActorsRefuseThePlainTick) {
    // Any one of these properties is enough for the refusal, so each gets a course of its own.
    for (const char* key : {"tova:sky-motion", "tova:coin-rules", "tova:actor-rules"}) {
        auto c = mesh_tt_course_open(1, 1, false, [&](c3d_course& course) { course.add_meta_property(key, 0, 1); });
        ASSERT_TRUE(c->opened) << key;
        orvane_mesh_racer racer = mesh_tt_racer(*c);
        const orvane_mesh_racer before = racer;
        uint8_t publication[14];
        // A pattern and not zeros, so that a publication written or cleared by the refused tick
        // would show.
        std::memset(publication, 0x5A, sizeof publication);
        char message[256] = "";
        EXPECT_EQ(orvane_mesh_time_trial_tick(&racer, 0, publication, message, sizeof message), 2) << key;
        EXPECT_STREQ(message, "3D TT course=300: declared source actor owner not enabled");
        // The same refusal has to work without a message buffer, so the reason is never needed to
        // get the status.
        EXPECT_EQ(orvane_mesh_time_trial_tick(&racer, 0, publication, nullptr, 0), 2);
        EXPECT_EQ(std::memcmp(&racer.run, &before.run, sizeof racer.run), 0);
        EXPECT_EQ(publication[0], 0x5A);
        // Without an actor world the items variant refuses the same way.
        auto items = std::make_unique<orvane_mesh_items>();
        ASSERT_EQ(orvane_mesh_items_init(items.get(), &c->config, 1, nullptr, 0), 0u);
        auto events = std::make_unique<orvane_mesh_item_events>();
        const uint8_t item_input[4] = {};
        EXPECT_EQ(orvane_mesh_time_trial_tick_items(&racer, items.get(), &c->config, 0, item_input, publication,
                                                    events.get(), message, sizeof message),
                  2);
        EXPECT_STREQ(message, "3D TT course=300: declared source actor owner not enabled");
    }
}

TEST(MeshTimeTrialTick, ItemPathRefusesMalformedInputsAndOwners) {
    auto c = mesh_tt_course_open();
    ASSERT_TRUE(c->opened);
    orvane_mesh_racer racer = driven(*c, 200);
    auto items = std::make_unique<orvane_mesh_items>();
    ASSERT_EQ(orvane_mesh_items_init(items.get(), &c->config, 3, nullptr, 0), 0u);
    // Copies of the good configuration with one field changed each: the racer runs in mode 2 with
    // a single racer, and the tick compares both with the item world's configuration.
    orvane_mesh_items_config other_mode = c->config;
    other_mode.mode = 4;
    orvane_mesh_items_config two_racers = c->config;
    two_racers.racer_count = 2;
    // The buttons take bits 16 to 19, so 0x100000 (bit 20) is the first bit that is not one of
    // them. The last row is accepted in spite of its 0xFF because the tick writes the recover byte
    // itself and does not read the caller's.
    const struct {
        const char* what;
        uint32_t input;
        uint8_t item_input[4];
        const orvane_mesh_items_config* config;
        int status;
    } cases[] = {
        {"a bit above the buttons", 0x100000, {0, 0, 0, 0}, &c->config, 1},
        {"aim down of 2", 0, {0, 2, 0, 0}, &c->config, 1},
        {"use of 3", 0, {3, 0, 0, 0}, &c->config, 1},
        {"another mode", 0, {0, 0, 0, 0}, &other_mode, 1},
        {"two racers", 0, {0, 0, 0, 0}, &two_racers, 1},
        {"a recover byte is filled by the tick", 0x10000, {1, 1, 1, 0xFF}, &c->config, 0},
    };
    for (const auto& k : cases) {
        // Every row starts from the same racer and item world, 200 ticks in. The last row really
        // advances its copies, which would otherwise change the tick number that the refusal
        // messages carry.
        orvane_mesh_racer r = racer;
        auto world = std::make_unique<orvane_mesh_items>(*items);
        auto events = std::make_unique<orvane_mesh_item_events>();
        uint8_t publication[14] = {};
        char message[256] = "";
        const int status = orvane_mesh_time_trial_tick_items(&r, world.get(), k.config, k.input, k.item_input,
                                                             publication, events.get(), message, sizeof message);
        EXPECT_EQ(status, k.status) << k.what << ": " << message;
        if (k.status != 0) {
            EXPECT_STREQ(message, "3D TT items course=300 mode=2 tick=200: invalid owner/config/input") << k.what;
            EXPECT_EQ(std::memcmp(&r.run, &racer.run, sizeof r.run), 0) << k.what;
            EXPECT_EQ(orvane_mesh_items_checksum(world.get()), orvane_mesh_items_checksum(items.get())) << k.what;
        } else {
            EXPECT_EQ(r.run.tick, 201u);
            EXPECT_STREQ(message, "");
        }
    }
    // An item world with an actor configuration but no actor world is a mismatch.
    auto config = std::make_unique<orvane_mesh_course_actors_config>();
    uint8_t publication[14];
    auto events = std::make_unique<orvane_mesh_item_events>();
    const uint8_t none[4] = {};
    char message[256] = "";
    // An actor configuration and an actor world belong together: giving one without the other is
    // refused as an invalid owner, even with a good item world.
    EXPECT_EQ(orvane_mesh_time_trial_tick_actors(&racer, items.get(), &c->config, nullptr, config.get(), 0, none,
                                                 publication, events.get(), nullptr, message, sizeof message),
              1);
    EXPECT_STREQ(message, "3D TT items course=300 mode=2 tick=200: invalid owner/config/input");
}

TEST(MeshTimeTrialTick, CountdownLeavesTheItemWorldAndRecoverPressesOnce) {
    auto c = mesh_tt_course_open();
    ASSERT_TRUE(c->opened);
    orvane_mesh_racer racer = mesh_tt_racer(*c);
    auto items = std::make_unique<orvane_mesh_items>();
    ASSERT_EQ(orvane_mesh_items_init(items.get(), &c->config, 3, nullptr, 0), 0u);
    // Taken before the first tick, as the value the item world has to keep through the whole
    // countdown and lose once racing ticks run.
    const uint64_t fresh = orvane_mesh_items_checksum(items.get());
    auto events = std::make_unique<orvane_mesh_item_events>();
    const uint8_t use[4] = {1, 0, 1, 0};
    uint8_t publication[14];
    char message[256] = "";
    while (racer.run.phase == 0) {
        // Filled before each tick so that the zero count and kind below show the tick clearing the
        // events, and not a record that was still zero from its creation.
        std::memset(events.get(), 0xCD, sizeof *events);
        ASSERT_EQ(orvane_mesh_time_trial_tick_items(&racer, items.get(), &c->config, 0x10000, use, publication,
                                                    events.get(), message, sizeof message),
                  0)
            << message;
        // The use button is held down during the countdown, yet the item world does not move:
        // neither the press nor the passing of time reaches it before the race starts.
        EXPECT_EQ(orvane_mesh_items_checksum(items.get()), fresh);
        EXPECT_EQ(events->count, 0u);
        EXPECT_EQ(events->events[0].kind, 0);
    }
    const uint8_t none[4] = {};
    uint8_t presses[3];
    for (uint8_t& press : presses) {
        // 0x90000 is accelerate with the recover button, held down for three ticks. Only the first
        // gives the item world a recover press (1, 0, 0), because the tick passes on the moment
        // the button goes down and not the holding of it.
        ASSERT_EQ(orvane_mesh_time_trial_tick_items(&racer, items.get(), &c->config, 0x90000, none, publication,
                                                    events.get(), message, sizeof message),
                  0)
            << message;
        press = items->inputs[0][3];
    }
    EXPECT_EQ(presses[0], 1);
    EXPECT_EQ(presses[1], 0);
    EXPECT_EQ(presses[2], 0);
    EXPECT_NE(orvane_mesh_items_checksum(items.get()), fresh);
}

// Builds a course whose actor rows need an item world and ticks it without one, with or without
// the course declaring its item rules. Both are refused, but by different checks, so the status
// and the message differ.
void actor_rows_without_items(bool declare_items) {
    std::vector<raw_pack_entry> entries = course3d_fixture_entries({false, false, false, true});
    if (!declare_items) {
        c3d_course c = c3d_course_of(entries, COURSE3D_FIXTURE_ID);
        const uint32_t row = c.meta_property("tova:item-rules");
        ASSERT_NE(row, UINT32_MAX);
        // Points the row's key at another string instead of removing the row, so the property
        // table keeps its size and the course still opens, now without an item declaration. The
        // edited course has to be stored back into the entries before the pack is built from them.
        c.set_word("PROP", row, 0, c.add_string("tova:x-unused"));
        c3d_store(entries, c);
    }
    c3d_pack pack;
    c3d_pack_build(entries, pack);
    orvane_course_3d course{};
    ASSERT_EQ(orvane_course_3d_open(&pack.view, COURSE3D_FIXTURE_ID, &course, nullptr, 0), 1);
    orvane_mesh_kart_rules rules{};
    ASSERT_EQ(orvane_mesh_kart_rules_asset_load(&pack.view, COURSE3D_FIXTURE_ID, &rules), 1);
    auto config = std::make_unique<orvane_mesh_course_actors_config>();
    auto world = std::make_unique<orvane_mesh_course_actors>();
    char message[256] = "";
    ASSERT_EQ(orvane_mesh_course_actors_config_open(&course, config.get(), message, sizeof message), 1) << message;
    // Declared after the pack and the course, so it is closed before either of them goes away.
    std::unique_ptr<orvane_mesh_collision_index, mesh_tt_index_closer> index(
        orvane_mesh_collision_index_create(&course, message, sizeof message));
    ASSERT_NE(index, nullptr) << message;
    ASSERT_EQ(orvane_mesh_course_actors_init_on_course(config.get(), orvane_mesh_collision_index_course(index.get()),
                                                       world.get(), message, sizeof message),
              1)
        << message;
    // Holds with and without the declaration: the need comes from the actor rows, and this makes
    // sure that the tick below has something to refuse.
    ASSERT_TRUE(orvane_mesh_course_actors_needs_items(config.get()));
    orvane_mesh_racer racer{};
    ASSERT_EQ(orvane_mesh_time_trial_init(&racer, &course, &rules, 0, message, sizeof message), 0) << message;
    const orvane_mesh_racer before = racer;
    uint8_t publication[14];
    auto item_events = std::make_unique<orvane_mesh_item_events>();
    orvane_mesh_course_actor_events actor_events{};
    const uint8_t none[4] = {};
    // With the declaration the course itself asks for an item owner and the status is 2. Without
    // it the tick gets further, finds an actor configuration that needs items but no item world,
    // and answers 1 as for any other invalid owner.
    EXPECT_EQ(orvane_mesh_time_trial_tick_actors(&racer, nullptr, nullptr, world.get(), config.get(), 0, none,
                                                 publication, item_events.get(), &actor_events, message,
                                                 sizeof message),
              declare_items ? 2 : 1);
    EXPECT_STREQ(message, declare_items ? "3D TT course=300: declared MIR item owner not enabled"
                                        : "3D TT items course=300 mode=2 tick=0: invalid owner/config/input");
    EXPECT_EQ(std::memcmp(&racer.run, &before.run, sizeof racer.run), 0);
}

TEST(MeshTimeTrialTick, ActorRowsWithoutAnItemWorldAreRefused) {
    // A failed ASSERT in the helper leaves only the helper, so the second form still runs when the
    // first one fails.
    actor_rows_without_items(true);
    actor_rows_without_items(false);
}

}  // namespace

namespace {

// The actor world must be the one initialised from the configuration given with it; otherwise
// the tick refuses and changes nothing. A good sky-only tick moves the sky and the racer only.
TEST(MeshTimeTrialTick, ActorWorldsMustMatchTheirConfiguration) {
    auto c = mesh_tt_v3_open(4, false, false);
    ASSERT_TRUE(c->opened) << c->message;
    // Each edit touches one side only, the configuration or the world, so that the two no longer
    // agree.
    const struct {
        const char* what;
        void (*edit)(orvane_mesh_course_actors_config&, orvane_mesh_course_actors&);
    } cases[] = {
        {"another course's configuration", [](orvane_mesh_course_actors_config& k, orvane_mesh_course_actors&) {
             k.course_id += 1;
         }},
        {"another identity word", [](orvane_mesh_course_actors_config&, orvane_mesh_course_actors& w) {
             w.crab_count += 1;
         }},
        {"another family count", [](orvane_mesh_course_actors_config&, orvane_mesh_course_actors& w) {
             w.penguins.count += 1;
         }},
        {"a sky the configuration refuses", [](orvane_mesh_course_actors_config&, orvane_mesh_course_actors& w) {
             w.sky.present = 0;
         }},
    };
    const uint8_t none[4] = {};
    for (const auto& k : cases) {
        orvane_mesh_racer racer = mesh_tt_v3_racer(*c);
        // Both records are copied for each row; the opened course keeps its own pair unedited for
        // the later rows and for the good tick at the end.
        auto config = std::make_unique<orvane_mesh_course_actors_config>(*c->actors_config);
        auto world = std::make_unique<orvane_mesh_course_actors>(*c->actors);
        k.edit(*config, *world);
        // Taken after the edit, because what has to survive the refusal is the mismatched world
        // and not the original.
        const auto before = std::make_unique<orvane_mesh_course_actors>(*world);
        uint8_t publication[14] = {};
        auto item_events = std::make_unique<orvane_mesh_item_events>();
        orvane_mesh_course_actor_events actor_events{};
        char message[256] = "";
        EXPECT_EQ(orvane_mesh_time_trial_tick_actors(&racer, nullptr, nullptr, world.get(), config.get(), 0x10000, none,
                                                     publication, item_events.get(), &actor_events, message,
                                                     sizeof message),
                  1)
            << k.what;
        EXPECT_STREQ(message, "3D TT items course=300 mode=2 tick=0: invalid owner/config/input") << k.what;
        // The racer is still in its countdown at tick 0, so a mismatch is refused on the very
        // first tick and does not wait for the race to start.
        EXPECT_EQ(racer.run.tick, 0u) << k.what;
        EXPECT_EQ(std::memcmp(world.get(), before.get(), sizeof *world), 0) << k.what;
    }
    orvane_mesh_racer racer = mesh_tt_v3_racer(*c);
    auto world = std::make_unique<orvane_mesh_course_actors>(*c->actors);
    uint8_t publication[14] = {};
    auto item_events = std::make_unique<orvane_mesh_item_events>();
    // Both event records start with a pattern, so the zeros expected afterwards have to come from
    // the tick. A good tick clears them even when nothing happens and there is no item world.
    std::memset(item_events.get(), 0xCD, sizeof *item_events);
    orvane_mesh_course_actor_events actor_events{};
    std::memset(&actor_events, 0xCD, sizeof actor_events);
    char message[256] = "x";
    ASSERT_EQ(orvane_mesh_time_trial_tick_actors(&racer, nullptr, nullptr, world.get(), c->actors_config.get(), 0x10000,
                                                 none, publication, item_events.get(), &actor_events, message,
                                                 sizeof message),
              0)
        << message;
    EXPECT_EQ(racer.run.tick, 1u);
    // Compared with the course's own actor world, which was copied and never ticked, so it still
    // holds the starting sky.
    EXPECT_EQ(world->sky.tick, c->actors->sky.tick + 1);
    EXPECT_NE(orvane_mesh_course_actors_checksum(world.get()), orvane_mesh_course_actors_checksum(c->actors.get()));
    const orvane_mesh_course_actor_events zero_actor_events{};
    EXPECT_EQ(std::memcmp(&actor_events, &zero_actor_events, sizeof actor_events), 0);
    EXPECT_EQ(item_events->count, 0u);
}

// The tick works on the item and actor worlds in place and puts them back when a step fails: a
// racing tick whose collision mesh stops answering partway leaves every record as it was.
// One racer on the actor ring with its item world, actor world and the outputs of its ticks.
struct actor_trial {
    // The order of the members matters twice. The racer and both worlds are built from the course,
    // so it has to come first, and the tests bind all eight members by position: a new member
    // breaks those bindings, and two swapped ones would trade names.
    std::unique_ptr<mesh_tt_v3_course> c = mesh_tt_v3_open(0, true, true);
    orvane_mesh_racer racer = mesh_tt_v3_racer(*c);
    std::unique_ptr<orvane_mesh_items> items = mesh_tt_v3_items(*c);
    // A copy, so a trial advances its own world and the course keeps the starting one.
    std::unique_ptr<orvane_mesh_course_actors> actors = std::make_unique<orvane_mesh_course_actors>(*c->actors);
    std::unique_ptr<orvane_mesh_item_events> item_events = std::make_unique<orvane_mesh_item_events>();
    orvane_mesh_course_actor_events actor_events{};
    uint8_t publication[14] = {};
    char message[256] = "";

    // Without an owner the course's own item configuration is used. The worlds keep their
    // addresses from one tick to the next unless a test replaces the pointers, and whether a tick
    // checks them again depends on that.
    int tick(const orvane_mesh_course_actors_config* config, uint32_t input,
             const orvane_mesh_items_config* owner = nullptr) {
        const uint8_t none[4] = {};
        return orvane_mesh_time_trial_tick_actors(&racer, items.get(), owner != nullptr ? owner : c->owner(),
                                                  actors.get(), config, input, none, publication, item_events.get(),
                                                  &actor_events, message, sizeof message);
    }
};

TEST(MeshTimeTrialActors, AFailedRacingTickLeavesEveryRecordAsItWas) {
    actor_trial t;
    ASSERT_TRUE(t.c->opened);
    ASSERT_NE(t.items, nullptr);
    auto& [c, racer, items, actors, item_events, actor_events, publication, message] = t;
    // Captures the trial and not the names bound above, because a lambda cannot capture structured
    // bindings before C++20.
    const auto tick = [&t](uint32_t input) { return t.tick(t.c->actors_config.get(), input); };
    // The limit of 2000 ticks turns a countdown that never ends into a failed check on the next
    // line instead of an endless loop.
    for (int i = 0; i < 2000 && racer.run.phase != orvane_mesh_phase_racing; ++i) ASSERT_EQ(tick(0), 0);
    ASSERT_EQ(racer.run.phase, orvane_mesh_phase_racing);
    for (int i = 0; i < 30; ++i) ASSERT_EQ(tick(0x10000), 0);  // moving, with the world advancing

    // The same mesh, whose triangles stop answering.
    orvane_mesh course_mesh{};
    // A racer without a mesh of its own collides with the one made from the course tables, so that
    // one is fetched to be copied instead.
    if (racer.collision_mesh != nullptr)
        course_mesh = *racer.collision_mesh;
    else
        ASSERT_TRUE(orvane_mesh_items_course_mesh(racer.course, &course_mesh));
    orvane_mesh failing = course_mesh;
    // Only the triangle callback is replaced. The counts, surfaces and candidate query stay as
    // they were, so the mesh looks usable until a step asks for a triangle.
    failing.triangle = [](void*, uint32_t, orvane_mesh_triangle*) { return 0; };
    // Kept as it was, null included, so that the racer can be put back exactly for the last tick.
    const orvane_mesh* own = racer.collision_mesh;
    racer.collision_mesh = &failing;
    orvane_mesh_items_config failing_owner = *c->owner();  // the item world collides with it too
    failing_owner.collision_mesh = &failing;

    // The pattern tells untouched events from cleared ones: a good tick would zero them, a failed
    // one has to leave even these bytes alone.
    std::memset(item_events.get(), 0xCD, sizeof *item_events);
    std::memset(&actor_events, 0xCD, sizeof actor_events);
    // Taken after the mesh was swapped, since the whole racer is compared and its mesh pointer is
    // part of it. Everything copied from here on is what the failed tick has to leave behind.
    const orvane_mesh_racer racer_before = racer;
    const auto items_before = std::make_unique<orvane_mesh_items>(*items);
    const auto actors_before = std::make_unique<orvane_mesh_course_actors>(*actors);
    const auto item_events_before = std::make_unique<orvane_mesh_item_events>(*item_events);
    const orvane_mesh_course_actor_events actor_events_before = actor_events;
    EXPECT_NE(t.tick(c->actors_config.get(), 0x10000, &failing_owner), 0);
    // Found partway: the sky and the first families had already moved.
    EXPECT_STREQ(message, "3D course=300 source actors: crab[0] ground-follow initial support (status=1)");
    EXPECT_EQ(std::memcmp(&racer, &racer_before, sizeof racer), 0);
    EXPECT_EQ(std::memcmp(items.get(), items_before.get(), sizeof *items), 0);
    EXPECT_EQ(std::memcmp(actors.get(), actors_before.get(), sizeof *actors), 0);
    EXPECT_EQ(std::memcmp(item_events.get(), item_events_before.get(), sizeof *item_events), 0);
    EXPECT_EQ(std::memcmp(&actor_events, &actor_events_before, sizeof actor_events), 0);

    racer.collision_mesh = own;
    EXPECT_EQ(tick(0x10000), 0);
    // With the mesh back, the same records carry on, and by exactly one tick: the failed attempt
    // did not use one up.
    EXPECT_EQ(racer.run.tick, racer_before.run.tick + 1);
}

// The tick checks the actor configuration once and the steps after take it as checked; one its
// check refuses still counts down (only the sky moves there) and fails the first racing tick
// where the actor advance always refused it, with every record as it was.
TEST(MeshTimeTrialActors, AConfigurationItsCheckRefusesFailsWhereItAlwaysDid) {
    actor_trial t;
    ASSERT_TRUE(t.c->opened);
    ASSERT_NE(t.items, nullptr);
    auto& [c, racer, items, actors, item_events, actor_events, publication, message] = t;
    // A changed copy, so the course's own configuration stays valid.
    auto config = std::make_unique<orvane_mesh_course_actors_config>(*c->actors_config);
    config->rule[0] = 40000;  // outside the rule words' range; the sky and coins are untouched
    ASSERT_EQ(config_valid(config.get()), 0);
    const auto tick = [&t, &config]() { return t.tick(config.get(), 0); };
    // Counts the ticks that succeed with the refused configuration. The check on it below makes
    // sure there was a countdown at all; with none, the first half of this test would show
    // nothing.
    uint32_t counted = 0;
    while (racer.run.phase != orvane_mesh_phase_racing && counted < 2000) {
        ASSERT_EQ(tick(), 0) << message;
        ++counted;
    }
    ASSERT_EQ(racer.run.phase, orvane_mesh_phase_racing);
    EXPECT_GT(counted, 0u);
    // The last countdown tick has already switched the phase to racing, so these copies hold the
    // state just before the first tick that advances the actors.
    const orvane_mesh_racer racer_before = racer;
    const auto items_before = std::make_unique<orvane_mesh_items>(*items);
    const auto actors_before = std::make_unique<orvane_mesh_course_actors>(*actors);
    EXPECT_EQ(tick(), orvane_mesh_status_invalid);
    EXPECT_STREQ(message, "3D course=300 source actors: invalid world/tick");
    EXPECT_EQ(std::memcmp(&racer, &racer_before, sizeof racer), 0);
    EXPECT_EQ(std::memcmp(items.get(), items_before.get(), sizeof *items), 0);
    EXPECT_EQ(std::memcmp(actors.get(), actors_before.get(), sizeof *actors), 0);
}

// A racer takes the configuration its committed ticks found valid as checked; another one, here
// a copy its check refuses, is checked and fails as it always did, with every record as it was.
TEST(MeshTimeTrialActors, AnotherConfigurationAfterACheckedOneIsCheckedAgain) {
    actor_trial t;
    ASSERT_TRUE(t.c->opened);
    ASSERT_NE(t.items, nullptr);
    auto& [c, racer, items, actors, item_events, actor_events, publication, message] = t;
    const auto tick = [&t](const orvane_mesh_course_actors_config* config) { return t.tick(config, 0x10000); };
    for (int i = 0; i < 2000 && racer.run.phase != orvane_mesh_phase_racing; ++i)
        ASSERT_EQ(tick(c->actors_config.get()), 0) << message;
    ASSERT_EQ(racer.run.phase, orvane_mesh_phase_racing);
    // Five committed racing ticks, so the racer already holds the course's configuration as
    // checked when another one turns up.
    for (int i = 0; i < 5; ++i) ASSERT_EQ(tick(c->actors_config.get()), 0) << message;

    // Differs from the checked configuration only in its address and one rule word. If the racer
    // remembered just that some configuration had been valid, this one would slip through.
    auto refused = std::make_unique<orvane_mesh_course_actors_config>(*c->actors_config);
    refused->rule[0] = 40000;  // outside the rule words' range
    ASSERT_EQ(config_valid(refused.get()), 0);
    const orvane_mesh_racer racer_before = racer;
    const auto actors_before = std::make_unique<orvane_mesh_course_actors>(*actors);
    EXPECT_EQ(tick(refused.get()), orvane_mesh_status_invalid);
    EXPECT_STREQ(message, "3D course=300 source actors: invalid world/tick");
    EXPECT_EQ(std::memcmp(&racer, &racer_before, sizeof racer), 0);
    EXPECT_EQ(std::memcmp(actors.get(), actors_before.get(), sizeof *actors), 0);
    // The refusal has not spoiled anything: the first configuration still runs on the same racer
    // and worlds.
    EXPECT_EQ(tick(c->actors_config.get()), 0) << message;
}

}  // namespace

namespace {

// Runs a trial into its race with the worlds advancing, so that its racer holds worlds as checked.
void race_on(actor_trial& t, int moving_ticks) {
    for (int i = 0; i < 2000 && t.racer.run.phase != orvane_mesh_phase_racing; ++i)
        ASSERT_EQ(t.tick(t.c->actors_config.get(), 0), 0) << t.message;
    ASSERT_EQ(t.racer.run.phase, orvane_mesh_phase_racing);
    for (int i = 0; i < moving_ticks; ++i) ASSERT_EQ(t.tick(t.c->actors_config.get(), 0x10000), 0) << t.message;
}

// A racer takes as checked only the worlds its last committed tick left, where it left them and
// at the ticks it left them: a damaged world elsewhere, or in the same place at another tick, is
// checked and refused with every record as it was.
TEST(MeshTimeTrialActors, WorldsTheLastTickDidNotLeaveAreCheckedAgain) {
    // The first row keeps the tick and changes the address, the others keep the address and change
    // the tick, so each shows that one difference is enough for a new check. The item world has
    // run 30 racing ticks, hence tick=30 in the first message and tick=31 after the extra one in
    // the second.
    const struct {
        const char* what;
        bool move_items;  // hand the tick a copy of the item world at another address
        void (*damage)(orvane_mesh_items&, orvane_mesh_course_actors&);
        const char* line;
    } cases[] = {
        {"an item world elsewhere", true,
         [](orvane_mesh_items& items, orvane_mesh_course_actors&) { items.fire_cooldown[0] = 0xFFFF; },
         "3D items course=300 mode=2 tick=30 actor=4294967295: invalid prepare state"},
        {"an item world in place at another tick", false,
         [](orvane_mesh_items& items, orvane_mesh_course_actors&) {
             items.fire_cooldown[0] = 0xFFFF;
             items.tick += 1;
         },
         "3D items course=300 mode=2 tick=31 actor=4294967295: invalid prepare state"},
        {"an actor world in place at another tick", false,
         [](orvane_mesh_items&, orvane_mesh_course_actors& actors) {
             actors.victims[0] = 9;
             actors.tick += 1;
         },
         "3D course=300 source actors: invalid world/tick"},
    };
    for (const auto& k : cases) {
        actor_trial t;
        ASSERT_TRUE(t.c->opened);
        ASSERT_NE(t.items, nullptr);
        race_on(t, 30);
        // The copy is made while the old world is still alive, so it is certain to get another
        // address. Freeing the old one first could hand the same address out again, and the row
        // would then test nothing.
        if (k.move_items) t.items = std::make_unique<orvane_mesh_items>(*t.items);
        k.damage(*t.items, *t.actors);
        // Copied after the damage, so the comparison expects the damaged worlds back: a refused
        // tick does not repair them either.
        const orvane_mesh_racer racer_before = t.racer;
        const auto items_before = std::make_unique<orvane_mesh_items>(*t.items);
        const auto actors_before = std::make_unique<orvane_mesh_course_actors>(*t.actors);
        EXPECT_EQ(t.tick(t.c->actors_config.get(), 0x10000), orvane_mesh_status_invalid) << k.what;
        EXPECT_STREQ(t.message, k.line) << k.what;
        EXPECT_EQ(std::memcmp(&t.racer, &racer_before, sizeof t.racer), 0) << k.what;
        EXPECT_EQ(std::memcmp(t.items.get(), items_before.get(), sizeof *t.items), 0) << k.what;
        EXPECT_EQ(std::memcmp(t.actors.get(), actors_before.get(), sizeof *t.actors), 0) << k.what;
    }
}

// Taking the worlds as checked changes nothing a tick computes: a trial whose worlds are moved to
// other records before every tick (so that every tick checks them) runs tick for tick the same.
TEST(MeshTimeTrialActors, TrustedAndCheckedTicksRunTheSame) {
    actor_trial kept, moved;
    ASSERT_TRUE(kept.c->opened && moved.c->opened);
    ASSERT_NE(kept.items, nullptr);
    ASSERT_NE(moved.items, nullptr);
    // Each trial has its own controller, because a controller keeps state between ticks and is fed
    // from its own racer. Sharing one would hide a difference between the two runs.
    orvane_mesh_cpu kept_cpu{}, moved_cpu{};
    ASSERT_EQ(orvane_mesh_cpu_init(&kept_cpu, &kept.racer, -1, nullptr, 0), 0);
    ASSERT_EQ(orvane_mesh_cpu_init(&moved_cpu, &moved.racer, -1, nullptr, 0), 0);
    uint32_t racing = 0;
    for (uint32_t i = 0; i < 3000 && kept.racer.run.phase != orvane_mesh_phase_finished; ++i) {
        orvane_mesh_drive_input a{}, b{};
        ASSERT_EQ(orvane_mesh_cpu_input(&kept_cpu, &kept.racer, &a, nullptr, 0), 0);
        ASSERT_EQ(orvane_mesh_cpu_input(&moved_cpu, &moved.racer, &b, nullptr, 0), 0);
        const uint32_t input = static_cast<uint16_t>(a.steering) | (uint32_t{a.buttons} << 16);
        // Both controllers have to ask for the same input. A difference in the racers that reaches
        // the steering shows up here, before the tick runs.
        ASSERT_EQ(input, static_cast<uint16_t>(b.steering) | (uint32_t{b.buttons} << 16)) << "tick " << i;
        // Each copy is made before the old world is freed, so the address differs from the one the
        // last tick left and both worlds are checked again on every tick.
        moved.items = std::make_unique<orvane_mesh_items>(*moved.items);
        moved.actors = std::make_unique<orvane_mesh_course_actors>(*moved.actors);
        ASSERT_EQ(kept.tick(kept.c->actors_config.get(), input), 0) << kept.message;
        ASSERT_EQ(moved.tick(moved.c->actors_config.get(), input), 0) << moved.message;
        // The run's checksum covers only its 176 serialised bytes, so the racers may differ in
        // fields outside them. The worlds are compared by checksum too, after every tick, so the
        // first difference is reported with its tick number.
        ASSERT_EQ(orvane_mesh_time_trial_checksum(&kept.racer.run), orvane_mesh_time_trial_checksum(&moved.racer.run))
            << "tick " << i;
        ASSERT_EQ(orvane_mesh_items_checksum(kept.items.get()), orvane_mesh_items_checksum(moved.items.get()))
            << "tick " << i;
        ASSERT_EQ(orvane_mesh_course_actors_checksum(kept.actors.get()),
                  orvane_mesh_course_actors_checksum(moved.actors.get()))
            << "tick " << i;
        // Counted after the tick, from the kept trial; the checksums have just shown that the
        // other one is in the same state.
        racing += kept.racer.run.phase == orvane_mesh_phase_racing ? 1 : 0;
    }
    // A run that ended early or stayed in its countdown would pass the comparisons with little to
    // compare, so more than 1000 racing ticks are required.
    EXPECT_GT(racing, 1000u);
}

}  // namespace
