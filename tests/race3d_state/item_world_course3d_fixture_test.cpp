// The item world on the fixture ring with karts placed by hand: set-up per mode, the checksum,
// the strict prepare/resolve alternation and its refusals, item use, the prepare half (held and
// orbiting items, computer decisions, drive effects), actor motion and hits, and the pose view.
#include "race3d_state/item_world.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/item_test_rules.h"
#include "support/course3d_ring.h"

namespace {

// One metre in 16.16 fixed point, so 1.25 m is 81920 and half a metre is 32768, the two spacings
// checked further down.
constexpr int32_t M = 0x10000;
// The value 1.0 in the scale of the gate normals. Multiplying a normal by M and dividing by Q30
// brings it to the 16.16 scale of positions.
constexpr int32_t Q30 = 1 << 30;

// The ring with Battle allowed too, eight karts standing on the plate along y = 4 m (racer i at
// x = 3 i m) facing +x, all racing; standings in index order.
struct bench {
    // cfg points into this ring and at the rules member below, so a bench must stay where it was
    // built. Because cfg holds a pointer to the rules, a test can change a rule after construction
    // and the next step sees it.
    std::unique_ptr<course3d_ring_under_test> ring = course3d_ring({}, 31);
    orvane_mesh_item_rules rules = test_item_rules();
    orvane_mesh_items_config cfg{};
    orvane_mesh_time_trial racers[8]{};
    orvane_mesh_items world{};
    orvane_mesh_item_events events{};
    // Four bytes per racer, with the use button first. The world keeps its own copy as
    // inputs[racer][byte], where computer racers get their decisions written.
    uint8_t inputs[32]{};
    uint8_t standings[8]{};
    orvane_mesh_kart_effects effects[8]{};
    char message[600] = "";

    // count must be from 1 to 8, the length of the arrays here. The default local mask makes every
    // racer a human player; pass 0 to have computer racers.
    bench(uint32_t mode = 8, uint32_t count = 8, uint8_t local = 0xFF) {
        EXPECT_TRUE(ring->opened);
        cfg.course = &ring->course;
        cfg.item_rules = &rules;
        cfg.kart_rules = &ring->rules;
        cfg.mode = mode;
        cfg.racer_count = static_cast<uint8_t>(count);
        // Drops mask bits beyond the last racer, since a local player outside the field makes the
        // config invalid. With two racers, 0xFF & 3 leaves 3.
        cfg.local_mask = static_cast<uint8_t>(local & ((1u << count) - 1));
        for (uint32_t i = 0; i < count; ++i) {
            // Puts the karts 3 m apart, from x = -9 m for racer 0 to x = 12 m for racer 7.
            place(i, static_cast<int32_t>(3 * i) - 9, 4);
            standings[i] = static_cast<uint8_t>(i);
        }
        // EXPECT rather than ASSERT, because the ASSERT macros contain a return that a constructor
        // does not allow. The seed is 7, and a test that builds a second world for comparison has
        // to use the same one.
        EXPECT_EQ(orvane_mesh_items_init(&world, &cfg, 7, message, sizeof message), 0u) << message;
    }

    // Starts the kart afresh, so tests that change fields such as hold_ticks must do it after this
    // call. Positions are whole metres and the heading defaults to +x. A failed ASSERT leaves this
    // helper only, not the calling test.
    void place(uint32_t i, int32_t x, int32_t y, int32_t hx = 1, int32_t hy = 0) {
        const int32_t p[3] = {x * M, y * M, ring->rules.body_radius + ring->rules.body_height};
        const int32_t h[3] = {hx * M, hy * M, 0};
        orvane_mesh_time_trial& r = racers[i];
        ASSERT_EQ(orvane_mesh_kart_init(&r.kart, &ring->rules, p, h), 0);
        // From here on, the fields are set so that the racer counts as racing and standing on the
        // ground. Tests take a racer out of the race by changing one of them, for example
        // hazard_grace = 5 or hold_ticks = 3.
        r.kart.grounded = 1;
        r.phase = orvane_mesh_phase_racing;
        r.checkpoint = 0;
        r.hazard_grace = 0;
        r.kart.hold_ticks = 0;
    }
    // Writes the item straight into the inventory slot, past the box and the roulette, so it can
    // be used in the very next prepare. Nothing else in the world changes.
    void give(uint32_t i, int16_t code) {
        orvane_mesh_item_inventory_slot& s = world.inventory.slots[i];
        s.held = s.shown = s.last_drawn = code;
    }
    uint8_t& use(uint32_t i) { return inputs[4 * i]; }
    // Returns 0 on success, 1 for a refused call and 2 for an exhausted budget. A successful call
    // starts a new event list for the tick.
    uint32_t prepare() {
        return orvane_mesh_items_prepare_tick(&world, &cfg, racers, inputs, standings, effects, &events, message,
                                              sizeof message);
    }
    // Takes the same event block that prepare filled and adds to it, so after both halves the
    // block holds the whole tick.
    uint32_t resolve() {
        return orvane_mesh_items_resolve_after_move(&world, &cfg, racers, &events, message, sizeof message);
    }
    // One whole tick without kart motion; the events of the tick stay in `events`.
    void tick() {
        ASSERT_EQ(prepare(), 0u) << message;
        ASSERT_EQ(resolve(), 0u) << message;
    }
    // Presses use for one tick, then lets go for one.
    void tap(uint32_t i) {
        // Runs a single tick with the button down. The cleared byte is seen in the next tick the
        // caller runs, so throwing a held shell takes tap followed by tick.
        use(i) = 1;
        tick();
        use(i) = 0;
    }
    // Looks at the current event block only, which means the latest tick. Tests that need a total
    // over several ticks add it up themselves.
    uint32_t count_kind(uint8_t kind) const {
        uint32_t n = 0;
        for (uint32_t e = 0; e < events.count; ++e) n += events.events[e].kind == kind;
        return n;
    }
    // Returns the first match in slot order, or null. The pointer refers to a slot of the world:
    // after further ticks it shows whatever that slot then holds, so check kind before trusting
    // it.
    const orvane_mesh_item_actor* actor_of(uint32_t owner, uint8_t kind) const {
        for (const orvane_mesh_item_actor& a : world.actors)
            if (a.kind == kind && a.owner == owner) return &a;
        return nullptr;
    }
    // A null array with capacity 0 asks for the count alone.
    uint32_t live() const { return orvane_mesh_items_actor_poses(&world, nullptr, 0); }
};

int16_t hud(const bench& b, uint32_t racer) {
    // Starts at -1, which no test expects, so a call that succeeds without writing the code is
    // noticed.
    int16_t code = -1;
    EXPECT_EQ(orvane_mesh_items_hud(&b.world, racer, &code), 0u);
    return code;
}

}  // namespace

TEST(ItemWorld, TimeTrialStartsWithThreeMushroomsForTheLocalPlayerOnly) {
    // Mode 2 is Time Trial. Two racers with only bit 0 in the local mask let one bench show both
    // the player who gets the mushrooms (code 4104) and the racer who gets nothing.
    bench tt(2, 2, 0x1);
    EXPECT_EQ(tt.world.inventory.slots[0].held, 4104);
    EXPECT_EQ(tt.world.inventory.slots[0].shown, 4104);
    EXPECT_EQ(tt.world.inventory.slots[0].last_drawn, 4104);
    EXPECT_EQ(tt.world.inventory.slots[1].held, 0);
    EXPECT_EQ(hud(tt, 0), 4104);
    EXPECT_EQ(tt.world.tick, 0u);
    EXPECT_EQ(tt.world.serial, 0u);
    EXPECT_EQ(tt.live(), 0u);
    // The same local player in each of the other modes starts with an empty slot, so the gift
    // depends on the mode and not on the mask alone.
    for (const uint32_t mode : {1u, 4u, 8u, 16u}) {
        bench other(mode, 2, 0x1);
        EXPECT_EQ(other.world.inventory.slots[0].held, 0) << mode;
        EXPECT_EQ(hud(other, 0), 0) << mode;
    }
}

TEST(ItemWorld, InvalidConfigurationsAreRefusedByEveryOperation) {
    // Each case makes one edit to a valid config, so the refusal can only come from that edit.
    struct refusal {
        const char* name;
        std::function<void(orvane_mesh_items_config&)> edit;
    };
    const refusal cases[] = {
        {"out mask outside Battle", [](orvane_mesh_items_config& c) { c.out_mask = 1; }},
        {"bomb bit without its out bit", [](orvane_mesh_items_config& c) { c.mode = 16, c.bomb_mask = 2, c.out_mask = 1; }},
        {"no racers", [](orvane_mesh_items_config& c) { c.racer_count = 0; }},
        {"nine racers", [](orvane_mesh_items_config& c) { c.racer_count = 9; }},
        {"unknown mode", [](orvane_mesh_items_config& c) { c.mode = 3; }},
        {"local player beyond the racers", [](orvane_mesh_items_config& c) { c.racer_count = 2, c.local_mask = 4; }},
    };
    for (const refusal& r : cases) {
        // A new bench per case keeps one case from affecting the next. The edit goes into a copy,
        // so the world was still set up with a valid config.
        bench b;
        const orvane_mesh_items before = b.world;
        orvane_mesh_items_config bad = b.cfg;
        r.edit(bad);
        orvane_mesh_items fresh{};
        EXPECT_EQ(orvane_mesh_items_init(&fresh, &bad, 1, b.message, sizeof b.message), 1u) << r.name;
        EXPECT_NE(std::string(b.message).find(": invalid config"), std::string::npos) << r.name;
        // Passing a null message buffer of size 0 must be accepted too: the call still refuses
        // with 1 and simply writes no text.
        EXPECT_EQ(orvane_mesh_items_prepare_tick(&b.world, &bad, b.racers, b.inputs, b.standings, b.effects,
                                                 &b.events, nullptr, 0),
                  1u)
            << r.name;
        EXPECT_EQ(orvane_mesh_items_clear_inactive(&b.world, &bad, &b.events, nullptr, 0), 1u) << r.name;
        // Compares raw bytes, so even a change to a field outside the checksum would show.
        EXPECT_EQ(std::memcmp(&before, &b.world, sizeof before), 0) << r.name;
    }
}

TEST(ItemWorld, AllZeroWorldHashesToTheStartValueTimesThePrimePower) {
    static orvane_mesh_items zero;
    std::memset(&zero, 0, sizeof zero);
    // With all words zero, nothing but the multiplications acts on the start value. The result
    // therefore depends on how many words are folded, and feeding one more or one fewer field
    // changes it.
    EXPECT_EQ(orvane_mesh_items_checksum(&zero), 0xF3243204351E7988ull);
    // A null world gives 0 instead of being read.
    EXPECT_EQ(orvane_mesh_items_checksum(nullptr), 0u);
}

// Free slots and runs of ready boxes fold in as one multiply each; slots and runs with a set
// byte anywhere (a fed field, or only a byte the hash leaves out) are fed word by word. The
// value is the one the word-by-word fold of every slot gave.
TEST(ItemWorld, ChecksumOfLiveAndFreeSlotsAndBoxRunsKeepsItsValue) {
    static orvane_mesh_items w;
    std::memset(&w, 0, sizeof w);
    w.tick = 5;
    w.actors[3].serial = 7;
    // A negative coordinate fixes how the sign is widened when the field is fed to the hash.
    w.actors[3].body.position.x = -5;
    w.actors[3].blast_mask = 1;
    w.actors[10].blast_mask = 2;  // not hashed: the slot hashes as a free one
    // Slot 63 is the last actor slot, and cooldown 4095 below is the last box, so the ends of both
    // arrays are covered. Cooldown 33 breaks a run of ready boxes in the middle.
    w.actors[63].haunting = 1;
    w.boxes.cooldowns[33] = 9;
    w.boxes.cooldowns[4095] = 1;
    EXPECT_EQ(orvane_mesh_items_checksum(&w), 0x2AA8926A21E3BC8Bull);
    // Slot 10 is now all zeros and goes through the single multiply instead of the word-by-word
    // fold. The same expected value shows that both ways agree.
    w.actors[10].blast_mask = 0;
    EXPECT_EQ(orvane_mesh_items_checksum(&w), 0x2AA8926A21E3BC8Bull);
}

TEST(ItemWorld, ChecksumOfAFreshWorldIgnoresTheMemoryBeforeInit) {
    bench b;
    orvane_mesh_items dirty;
    // Fills the memory with a non-zero pattern, so every byte that init leaves unwritten would
    // differ from the bench's world.
    std::memset(&dirty, 0xA5, sizeof dirty);
    ASSERT_EQ(orvane_mesh_items_init(&dirty, &b.cfg, 7, nullptr, 0), 0u);
    EXPECT_EQ(orvane_mesh_items_checksum(&dirty), orvane_mesh_items_checksum(&b.world));
    // Byte equality, padding included, is what lets the other tests compare whole worlds with
    // memcmp.
    EXPECT_EQ(std::memcmp(&dirty, &b.world, sizeof dirty), 0);
}

TEST(ItemWorld, ChecksumFollowsEveryFedFieldAndNothingElse) {
    bench b;
    b.give(1, 4096);
    b.use(1) = 1;
    // The button stays down, so the shell remains in hand in slot 0, the slot that the actor edits
    // below change.
    b.tick();  // one held shell, so the actor fields are live
    const uint64_t base = orvane_mesh_items_checksum(&b.world);
    // Each edit has to give the field a value it does not already hold, or the check below would
    // mean nothing. For example standings[7] holds 7 after the tick and is set to 0.
    struct field {
        const char* name;
        std::function<void(orvane_mesh_items&)> edit;
    };
    const field fed[] = {
        {"tick", [](orvane_mesh_items& w) { ++w.tick; }},
        {"serial", [](orvane_mesh_items& w) { ++w.serial; }},
        {"prepared", [](orvane_mesh_items& w) { w.prepared ^= 1; }},
        {"seed", [](orvane_mesh_items& w) { ++w.inventory.seed; }},
        {"slot held", [](orvane_mesh_items& w) { w.inventory.slots[7].held = 4100; }},
        {"slot cpu countdown", [](orvane_mesh_items& w) { ++w.inventory.slots[3].cpu_countdown; }},
        {"slot spinning", [](orvane_mesh_items& w) { w.inventory.slots[2].spinning ^= 1; }},
        {"golden grant racer", [](orvane_mesh_items& w) { w.status.golden_grants[63].racer = 5; }},
        {"boost left", [](orvane_mesh_items& w) { ++w.status.racers[4].boost_left; }},
        {"hold left", [](orvane_mesh_items& w) { w.status.racers[6].hold_left = -1; }},
        {"boost request", [](orvane_mesh_items& w) { w.status.racers[0].boost_request ^= 1; }},
        {"box count", [](orvane_mesh_items& w) { ++w.boxes.box_count; }},
        {"last box cooldown", [](orvane_mesh_items& w) { ++w.boxes.cooldowns[4095]; }},
        {"actor position", [](orvane_mesh_items& w) { ++w.actors[0].body.position.z; }},
        {"actor ground respawn", [](orvane_mesh_items& w) { ++w.actors[0].body.ground_respawn; }},
        {"actor bounces", [](orvane_mesh_items& w) { ++w.actors[0].body.bounces; }},
        {"actor grounded", [](orvane_mesh_items& w) { w.actors[0].body.grounded ^= 1; }},
        {"homing last position", [](orvane_mesh_items& w) { ++w.actors[0].homing.last_position[2]; }},
        {"homing direct", [](orvane_mesh_items& w) { w.actors[0].homing.direct ^= 1; }},
        {"free slot checkpoint", [](orvane_mesh_items& w) { ++w.actors[63].checkpoint; }},
        {"actor haunting", [](orvane_mesh_items& w) { w.actors[0].haunting ^= 1; }},
        {"actor angle", [](orvane_mesh_items& w) { ++w.actors[0].angle; }},
        {"previous position", [](orvane_mesh_items& w) { ++w.previous_positions[7][2]; }},
        {"recover input", [](orvane_mesh_items& w) { w.inputs[5][3] ^= 1; }},
        {"fire cool-down", [](orvane_mesh_items& w) { ++w.fire_cooldown[1]; }},
        {"release countdown", [](orvane_mesh_items& w) { ++w.release_countdown[7]; }},
        {"standings entry", [](orvane_mesh_items& w) { w.standings[7] = 0; }},
    };
    for (const field& f : fed) {
        // Works on a copy, so each edit is measured against the same base and edits do not pile
        // up.
        orvane_mesh_items w = b.world;
        f.edit(w);
        EXPECT_NE(orvane_mesh_items_checksum(&w), base) << f.name;
    }
    // Two worlds can differ in these fields and still share a checksum. That is why the tests for
    // unchanged or restored state compare bytes rather than hashes.
    const field ignored[] = {
        {"blast mask", [](orvane_mesh_items& w) { w.actors[0].blast_mask = 0xFF; }},
        {"bullet left", [](orvane_mesh_items& w) { w.status.racers[2].bullet_left = 99; }},
        {"ink left", [](orvane_mesh_items& w) { w.status.racers[3].ink_left = 99; }},
        {"homing spare", [](orvane_mesh_items& w) { w.actors[0].homing.spare = 5; }},
    };
    for (const field& f : ignored) {
        orvane_mesh_items w = b.world;
        f.edit(w);
        EXPECT_EQ(orvane_mesh_items_checksum(&w), base) << f.name;
    }
}

TEST(ItemWorld, StepsOutOfTurnOrWithBadStandingsChangeNothing) {
    bench b;
    b.give(0, 4096);
    // Takes a snapshot of the world, racers and events, runs a step that must be refused with 1,
    // and then compares all three bytewise. The message must contain the given reason, which tells
    // one refusal from another.
    const auto unchanged = [&](const char* name, const std::function<uint32_t()>& step, const char* reason) {
        const orvane_mesh_items world = b.world;
        orvane_mesh_time_trial racers[8];
        std::memcpy(racers, b.racers, sizeof racers);
        // A count other than zero makes it visible if a refused step clears the event list before
        // it checks its arguments.
        b.events.count = 3;
        const orvane_mesh_item_events events = b.events;
        EXPECT_EQ(step(), 1u) << name;
        EXPECT_EQ(std::memcmp(&world, &b.world, sizeof world), 0) << name;
        EXPECT_EQ(std::memcmp(racers, b.racers, sizeof racers), 0) << name;
        EXPECT_EQ(std::memcmp(&events, &b.events, sizeof events), 0) << name;
        EXPECT_NE(std::string(b.message).find(reason), std::string::npos) << name << ": " << b.message;
    };
    // A new world is not prepared, so both resolve and the pair step must refuse. They are valid
    // only between a prepare and its resolve.
    unchanged(
        "resolve before prepare", [&] { return b.resolve(); }, "invalid resolve state");
    unchanged(
        "pair before prepare",
        [&] { return orvane_mesh_items_pair(&b.world, &b.cfg, b.racers, 0, 1, &b.events, b.message, 600); },
        "invalid pair");
    // Standings must name each racer once. Here they read 0, 1, 2, 2, 4 and so on, and the message
    // reports actor=3, the entry where the repeat stands.
    b.standings[3] = 2;
    unchanged(
        "repeated standings entry", [&] { return b.prepare(); }, "invalid controls/standings");
    EXPECT_STREQ(b.message, "3D items course=300 mode=8 tick=0 actor=3: invalid controls/standings");
    b.standings[3] = 3;
    ASSERT_EQ(b.prepare(), 0u) << b.message;
    // A successful step empties the message, so text from an earlier refusal does not linger.
    EXPECT_STREQ(b.message, "");
    unchanged(
        "prepare on a prepared world", [&] { return b.prepare(); }, "invalid prepare state");
    // The config is checked again at every step, not only at init. The mask has to go back to 0
    // before the real resolve below can succeed.
    b.cfg.out_mask = 1;
    unchanged(
        "out mask outside Battle", [&] { return b.resolve(); }, "invalid resolve state");
    b.cfg.out_mask = 0;
    ASSERT_EQ(b.resolve(), 0u) << b.message;
    // The refused calls in between left no trace: one successful prepare and resolve advance the
    // tick by exactly one and clear the prepared flag.
    EXPECT_EQ(b.world.tick, 1u);
    EXPECT_EQ(b.world.prepared, 0u);
}

TEST(ItemWorld, BudgetsReportTwoAndChangeNothing) {
    {
        bench b;
        b.give(0, 4096);
        // The serial counter is at its maximum, so the shell about to be created cannot get a new
        // number. Prepare reports the budget (2) instead of wrapping to 0, and the item stays
        // unused.
        b.world.serial = 0xFFFFFFFFu;
        b.use(0) = 1;
        const orvane_mesh_items before = b.world;
        EXPECT_EQ(b.prepare(), 2u);
        EXPECT_STREQ(b.message, "3D items course=300 mode=8 tick=0 actor=0: activation event/serial budget");
        EXPECT_EQ(std::memcmp(&before, &b.world, sizeof before), 0);
    }
    {
        bench b;
        b.give(0, 4096);
        b.use(0) = 1;
        b.tick();  // a held shell
        b.use(0) = 0;
        ASSERT_EQ(b.prepare(), 0u);      // released
        b.world.actors[0].lifetime = 1;  // and expiring in resolve
        // Makes the block look full after prepare has succeeded, so the expiring shell has no room
        // for its event. Resolve must then undo everything it did up to that point.
        b.events.count = ORVANE_MESH_ITEM_EVENTS;
        const orvane_mesh_items before = b.world;
        EXPECT_EQ(b.resolve(), 2u);
        EXPECT_NE(std::string(b.message).find("actor=0: invalid actor attachment/event state"), std::string::npos)
            << b.message;
        EXPECT_EQ(std::memcmp(&before, &b.world, sizeof before), 0);
    }
}

// The in-place prepare and resolve, for a caller that keeps its own copy of the world, step it
// exactly as the copying forms do: shells, a banana and a bomb used along the line of karts, the
// world, racers, effects, events and messages compared after every half. A failing in-place
// resolve still leaves racers and events as they were and names the tick the world had.
TEST(ItemWorld, InPlaceStepsMatchTheCopyingSteps) {
    // Two benches built alike, one for each form. Both get the same items and the same inputs, so
    // any difference comes from the form of the call.
    bench copying, in_place;
    for (bench* b : {&copying, &in_place}) {
        b->give(0, 4096);
        b->give(3, 4098);
        b->give(5, 4101);
        b->give(7, 4113);
    }
    // Compares everything a half may write. The event counts are asserted first because the number
    // of event bytes compared depends on them, and entries past the count are left out.
    const auto same = [&](const char* half, uint32_t tick) {
        EXPECT_EQ(std::memcmp(&copying.world, &in_place.world, sizeof copying.world), 0) << half << " " << tick;
        EXPECT_EQ(std::memcmp(copying.racers, in_place.racers, sizeof copying.racers), 0) << half << " " << tick;
        EXPECT_EQ(std::memcmp(copying.effects, in_place.effects, sizeof copying.effects), 0) << half << " " << tick;
        ASSERT_EQ(copying.events.count, in_place.events.count) << half << " " << tick;
        EXPECT_EQ(std::memcmp(copying.events.events, in_place.events.events,
                              sizeof(orvane_mesh_item_event) * copying.events.count),
                  0)
            << half << " " << tick;
        EXPECT_STREQ(copying.message, in_place.message) << half << " " << tick;
    };
    uint32_t events = 0;
    // Racer i presses use in tick 2 + i alone, so racer 0 acts at tick 2 and racer 7 at tick 9.
    // The remaining ticks let the items fly, deploy, hit and expire.
    for (uint32_t t = 0; t < 240; ++t) {
        for (bench* b : {&copying, &in_place})
            for (uint32_t i = 0; i < 8; ++i) b->use(i) = t == 2 + i ? 1 : 0;
        ASSERT_EQ(copying.prepare(), 0u) << copying.message;
        ASSERT_EQ(orvane_mesh_items_prepare_tick_in_place(&in_place.world, &in_place.cfg, in_place.racers,
                                                          in_place.inputs, in_place.standings, in_place.effects,
                                                          &in_place.events, in_place.message, sizeof in_place.message),
                  0u)
            << in_place.message;
        same("prepare", t);
        ASSERT_EQ(copying.resolve(), 0u) << copying.message;
        ASSERT_EQ(orvane_mesh_items_resolve_after_move_in_place(&in_place.world, &in_place.cfg, in_place.racers,
                                                                &in_place.events, in_place.message,
                                                                sizeof in_place.message),
                  0u)
            << in_place.message;
        same("resolve", t);
        events += copying.events.count;
    }
    // Guards against an empty comparison: two worlds in which nothing happens would match as well.
    EXPECT_GT(events, 8u);
    EXPECT_EQ(in_place.world.tick, 240u);

    bench b;
    b.give(0, 4096);
    b.use(0) = 1;
    b.tick();  // a held shell
    b.use(0) = 0;
    ASSERT_EQ(b.prepare(), 0u);      // released
    b.world.actors[0].lifetime = 1;  // and expiring in resolve
    b.events.count = ORVANE_MESH_ITEM_EVENTS;
    orvane_mesh_time_trial racers[8];
    std::memcpy(racers, b.racers, sizeof racers);
    EXPECT_EQ(orvane_mesh_items_resolve_after_move_in_place(&b.world, &b.cfg, b.racers, &b.events, b.message,
                                                            sizeof b.message),
              2u);
    EXPECT_STREQ(b.message, "3D items course=300 mode=8 tick=1 actor=0: invalid actor attachment/event state");
    // Only racers and events are compared here, not the world. The in-place form may leave the
    // world half stepped on failure, which is why its caller must keep a copy.
    EXPECT_EQ(std::memcmp(racers, b.racers, sizeof racers), 0);
    EXPECT_EQ(b.events.count, ORVANE_MESH_ITEM_EVENTS);
}

// A tick's undo puts back every byte a tick can change: in Time Trial all but the boxes, the
// actor slots that were all zeros as zeros and every other slot as it was (a free slot with
// stray bytes among them); in any other mode the whole world.
TEST(ItemWorld, UndoPutsBackWhatATickCanChange) {
    auto world = std::make_unique<orvane_mesh_items>();
    // Gives neighbouring bytes different values, so a block that is put back at the wrong offset
    // shows up as a difference.
    for (size_t i = 0; i < sizeof *world; ++i) reinterpret_cast<uint8_t*>(world.get())[i] = uint8_t(i * 7 + 3);
    for (uint32_t slot = 0; slot < ORVANE_MESH_ITEM_ACTORS; ++slot)
        if (slot % 3 != 0) std::memset(&world->actors[slot], 0, sizeof world->actors[slot]);
    // Slot 4 was cleared just above, since 4 % 3 is 1. With a serial it is free yet not all zeros,
    // so it must be kept as data and not be restored as an empty slot.
    world->actors[4].kind = ORVANE_MESH_ITEM_ACTOR_FREE;
    world->actors[4].serial = 9;  // free, not all zeros
    for (const uint32_t mode : {2u, 1u, 16u}) {
        SCOPED_TRACE(mode);
        const auto undo = std::make_unique<orvane_mesh_items_undo>();
        orvane_mesh_items_keep(undo.get(), world.get(), mode);
        auto tick = std::make_unique<orvane_mesh_items>(*world);
        // Overwrites the whole copy, as if a tick had changed every byte. Anything that put_back
        // misses keeps the 0xA5 pattern.
        std::memset(tick.get(), 0xA5, sizeof *tick);
        // Slot 7 is zero in the kept world too, so this covers a slot that is empty both before
        // and after the tick.
        std::memset(&tick->actors[7], 0, sizeof tick->actors[7]);
        orvane_mesh_items_put_back(tick.get(), undo.get());
        EXPECT_EQ(std::memcmp(&tick->inventory, &undo->items.inventory, sizeof tick->inventory), 0);
        EXPECT_EQ(std::memcmp(&tick->status, &undo->items.status, sizeof tick->status), 0);
        // Outside Time Trial the undo holds the whole world, so all of it must match, boxes
        // included.
        if (mode != 2) {
            EXPECT_EQ(std::memcmp(tick.get(), world.get(), sizeof *tick), 0);
            continue;
        }
        // Time Trial never moves a box: the boxes stay as the tick left them.
        std::memcpy(&tick->boxes, &world->boxes, sizeof tick->boxes);
        EXPECT_EQ(std::memcmp(tick.get(), world.get(), sizeof *tick), 0);
    }
}

TEST(ItemWorld, UseAtTheActorLimitRefusesShellsButNotMushrooms) {
    bench b;
    // Takes effect at once, since cfg points at these rules. From now on a single live actor fills
    // the world.
    b.rules.rules[ORVANE_MESH_ITEM_ACTOR_LIMIT] = 1;
    b.give(0, 4096);
    b.give(1, 4096);
    b.give(2, 4103);
    b.use(0) = 1;
    b.tick();
    EXPECT_EQ(b.live(), 1u);
    // Racer 0 still has use pressed, so its shell stays in hand and keeps the only place occupied
    // while the other two act.
    b.use(1) = 1;
    b.use(2) = 1;
    b.tick();
    EXPECT_EQ(b.world.inventory.slots[1].held, 4096);  // refused and kept
    EXPECT_EQ(b.world.inventory.slots[2].held, 0);     // used
    // The single USED event belongs to the mushroom. A refused use reports nothing, and a mushroom
    // needs no actor, so the limit does not concern it.
    EXPECT_EQ(b.count_kind(ORVANE_MESH_ITEM_EVENT_USED), 1u);
    EXPECT_EQ(b.count_kind(ORVANE_MESH_ITEM_EVENT_BOOST), 1u);
    EXPECT_EQ(b.live(), 1u);
}

TEST(ItemWorld, AFantelNeedsAnActorPlaceUnlessItsUserLeads) {
    // With one place taken by a shell and a limit of one, a Fantel sent after the leader finds no
    // room and stays held; the leader's own Fantel chases nobody and is still used.
    bench b;
    b.rules.rules[ORVANE_MESH_ITEM_ACTOR_LIMIT] = 1;
    b.give(3, 4096);
    // The button is never let go in this test, so the shell stays held and the only actor place
    // stays taken.
    b.use(3) = 1;
    b.tick();
    ASSERT_EQ(b.live(), 1u);
    b.give(0, 4107);
    b.give(2, 4107);
    b.use(2) = 1;
    b.tick();
    EXPECT_EQ(b.world.inventory.slots[2].held, 4107);  // refused and kept
    EXPECT_EQ(b.world.status.racers[2].fantel_left, 0);
    b.use(0) = 1;
    b.tick();
    // The leader's Fantel takes effect through the status field alone. With no target ahead it
    // creates no actor, so the limit cannot refuse it.
    EXPECT_NE(b.world.status.racers[0].fantel_left, 0);
    EXPECT_EQ(b.actor_of(0, ORVANE_MESH_ITEM_ACTOR_FANTEL), nullptr);
    EXPECT_EQ(b.live(), 1u);
}

TEST(ItemWorld, BananaBunchLinesUpFiveWithStaggeredDeployTimers) {
    bench b;
    b.give(0, 4117);
    b.use(0) = 1;
    // Stops after prepare so that the deploy timers still have their starting values; a resolve
    // could already have moved them on.
    ASSERT_EQ(b.prepare(), 0u);
    uint32_t seen = 0;
    for (const orvane_mesh_item_actor& a : b.world.actors) {
        if (a.kind == 0) continue;
        EXPECT_EQ(a.code, 4101);
        EXPECT_EQ(a.kind, ORVANE_MESH_ITEM_ACTOR_DEPLOYING);
        EXPECT_EQ(a.body.kind, 1);
        ASSERT_LT(a.angle, 5);
        // While a bunch is deploying, angle holds the place in the line and the timer is four
        // times that place. The banana in place 3 therefore waits 12 ticks.
        const uint16_t timers[5] = {0, 4, 8, 12, 16};
        EXPECT_EQ(a.phase_timer, timers[a.angle]);
        seen |= 1u << a.angle;
    }
    // One bit per place: all five bits set means places 0 to 4 are each taken.
    EXPECT_EQ(seen, 0x1Fu);
    // Line place j trails 1.25 m + j item diameters (0.5 m) behind the kart.
    for (const orvane_mesh_item_actor& a : b.world.actors)
        if (a.kind != 0) { EXPECT_EQ(a.body.position.x, b.racers[0].kart.position.x - 81920 - a.angle * 32768); }
}

TEST(ItemWorld, FantelAndSquidAndRefusedStatusItems) {
    {  // the leader's Fantel robs the first holder behind; a held 4110 arrives as 4105
        bench b;
        // Both racer 2 and racer 3 hold something. Racer 2 comes first in the standings behind the
        // user and loses its item, while racer 3 keeps its shell.
        b.give(0, 4107);
        b.give(2, 4110);
        b.give(3, 4096);
        b.use(0) = 1;
        b.tick();
        EXPECT_EQ(b.world.inventory.slots[0].held, 4105);
        EXPECT_EQ(b.world.inventory.slots[2].held, 0);
        EXPECT_EQ(b.world.inventory.slots[3].held, 4096);
        EXPECT_EQ(b.count_kind(ORVANE_MESH_ITEM_EVENT_STOLEN), 1u);
        EXPECT_EQ(b.live(), 0u);  // no Fantel actor for the leader
        EXPECT_NE(b.world.status.racers[0].fantel_left, 0);
    }
    {  // nobody holds anything: no theft, the Fantel still flies at the leader
        bench b;
        // The Fantel is the only item in the field, and its user is not a possible victim, so
        // there is nothing to steal.
        b.give(4, 4107);
        b.use(4) = 1;
        b.tick();
        EXPECT_EQ(b.count_kind(ORVANE_MESH_ITEM_EVENT_STOLEN), 0u);
        const orvane_mesh_item_actor* f = b.actor_of(4, ORVANE_MESH_ITEM_ACTOR_FANTEL);
        ASSERT_NE(f, nullptr);
        // The target is a racer index. Racer 0 leads the standings, so it is chased even though
        // racer 3 is directly ahead of the user.
        EXPECT_EQ(f->target, 0);
    }
    {  // the leader's squid inks nobody and is consumed; third place inks the two ahead
        bench b;
        b.give(0, 4116);
        b.give(2, 4116);
        b.use(0) = 1;
        b.tick();
        EXPECT_EQ(b.world.inventory.slots[0].held, 0);
        // Nobody is ahead of the leader, so the squid has no victims, yet it is still used up and
        // not kept like a refused item.
        for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(b.world.status.racers[i].ink_left, 0) << i;
        b.use(2) = 1;
        b.tick();
        EXPECT_NE(b.world.status.racers[0].ink_left, 0);
        EXPECT_NE(b.world.status.racers[1].ink_left, 0);
        EXPECT_EQ(b.world.status.racers[2].ink_left, 0);
    }
    {  // a golden boost without a golden window is refused and stays held
        bench b;
        // give sets inventory fields only and opens no golden window. That is the state in which
        // this item must be refused.
        b.give(1, 4110);
        b.use(1) = 1;
        b.tick();
        EXPECT_EQ(b.world.inventory.slots[1].held, 4110);
        EXPECT_EQ(b.count_kind(ORVANE_MESH_ITEM_EVENT_USED), 0u);
    }
}

TEST(ItemWorld, HeldItemStaysWhileUseIsHeldAndTripleFiresOnePerNewPress) {
    bench b;
    b.give(0, 4096);
    b.use(0) = 1;
    for (int t = 0; t < 5; ++t) b.tick();
    const orvane_mesh_item_actor* held = b.actor_of(0, ORVANE_MESH_ITEM_ACTOR_HELD);
    ASSERT_NE(held, nullptr);
    // The kart faces +x, so behind it means a smaller x: 81920 / 65536 is 1.25 m.
    EXPECT_EQ(held->body.position.x, b.racers[0].kart.position.x - 81920);
    b.use(0) = 0;
    // Runs prepare on its own to show that letting go acts in this half: the release event and the
    // moving shell exist before resolve.
    ASSERT_EQ(b.prepare(), 0u);
    EXPECT_EQ(b.count_kind(ORVANE_MESH_ITEM_EVENT_RELEASED), 1u);
    EXPECT_NE(b.actor_of(0, ORVANE_MESH_ITEM_ACTOR_MOVING), nullptr);
    ASSERT_EQ(b.resolve(), 0u);

    bench t;
    t.give(1, 4097);
    t.tap(1);
    for (int k = 0; k < 12; ++k) t.tick();  // all three deployed (0, 4, 8 ticks)
    uint32_t ready = 0;
    for (const orvane_mesh_item_actor& a : t.world.actors) ready += a.kind == ORVANE_MESH_ITEM_ACTOR_READY;
    ASSERT_EQ(ready, 3u);
    t.use(1) = 1;
    ASSERT_EQ(t.prepare(), 0u);
    EXPECT_EQ(t.count_kind(ORVANE_MESH_ITEM_EVENT_RELEASED), 1u);
    ASSERT_EQ(t.resolve(), 0u);
    // The button is still down from the shot above. Firing needs a change from up to down, so the
    // other two shells must stay in orbit.
    for (int k = 0; k < 6; ++k) {  // held down: nothing more fires
        ASSERT_EQ(t.prepare(), 0u);
        EXPECT_EQ(t.count_kind(ORVANE_MESH_ITEM_EVENT_RELEASED), 0u);
        ASSERT_EQ(t.resolve(), 0u);
    }
    // The world has to see a whole tick with the button up. Without it the next press would look
    // like the same one and fire nothing.
    t.use(1) = 0;
    t.tick();
    t.use(1) = 1;
    ASSERT_EQ(t.prepare(), 0u);
    EXPECT_EQ(t.count_kind(ORVANE_MESH_ITEM_EVENT_RELEASED), 1u);
    ASSERT_EQ(t.resolve(), 0u);
}

TEST(ItemWorld, TripleShellsOrbitOffsetByTheirDeployTicks) {
    bench b;
    b.give(0, 4097);
    b.tap(0);
    for (int k = 0; k < 20; ++k) b.tick();
    // How far an orbiting shell turns in one tick, in the same 16-bit units as the actor's angle.
    const uint16_t step = static_cast<uint16_t>(orvane_fixed_3d_dt(32768));
    std::vector<uint16_t> angles;
    for (const orvane_mesh_item_actor& a : b.world.actors)
        if (a.kind == ORVANE_MESH_ITEM_ACTOR_READY) angles.push_back(a.angle);
    ASSERT_EQ(angles.size(), 3u);
    // Deploy timers 0, 4 and 8: each later shell starts turning 4 ticks after the one before.
    EXPECT_EQ(static_cast<uint16_t>(angles[0] - angles[1]), static_cast<uint16_t>(4 * step));
    EXPECT_EQ(static_cast<uint16_t>(angles[1] - angles[2]), static_cast<uint16_t>(4 * step));
}

TEST(ItemWorld, ComputerRacersDecideByItemAndRange) {
    // One row per situation: the item of racer 1, the place of racer 0, and the use and behind
    // inputs that prepare should choose.
    struct decision {
        int16_t code;
        int32_t other_x;  // where racer 0 (ahead in the standings) stands
        uint8_t uses;
        uint8_t behind;
    };
    const decision cases[] = {
        {4103, -40, 1, 0},  // a mushroom goes when due, whoever is near
        {4116, -40, 1, 0},  // squid likewise
        {4096, -40, 0, 0},  // a shell waits for a racer in range
        {4096, 8, 1, 0},    // racer ahead in aim range: thrown forwards
    };
    for (const decision& d : cases) {
        // Local mask 0 makes both racers computer driven. Racer 1 stands at x = 0 facing +x, so
        // the values -40 and 8 put the other kart far behind it or close in front.
        bench b(4, 2, 0);
        b.place(0, d.other_x, 4);
        b.place(1, 0, 4);
        b.give(1, d.code);
        ASSERT_EQ(b.prepare(), 0u);
        // Reads the world's copy of the inputs, where prepare writes the decision; the bench's own
        // input bytes stay 0.
        EXPECT_EQ(b.world.inputs[1][0], d.uses) << d.code << " " << d.other_x;
        if (d.uses) { EXPECT_EQ(b.world.inputs[1][1], d.behind); }
        // The cool-down starts after every decision, also when the answer was to wait. The shell
        // with nobody in range is therefore not reconsidered for 20 ticks.
        EXPECT_EQ(b.world.decision_cooldown[1], 20);
        ASSERT_EQ(b.resolve(), 0u);
    }
    {  // one behind in range: aims backwards
        bench b(4, 2, 0);
        b.place(0, 0, 4);
        b.place(1, -5, 4);
        b.give(0, 4096);
        ASSERT_EQ(b.prepare(), 0u);
        EXPECT_EQ(b.world.inputs[0][0], 1);
        // Input byte 1 asks for a throw backwards. Racer 0 leads and the only racer near it is 5 m
        // behind.
        EXPECT_EQ(b.world.inputs[0][1], 1);
        EXPECT_EQ(b.world.inputs[0][2], 0);
    }
    {  // Battle: no decisions at all
        bench b(16, 2, 0);
        b.give(1, 4103);
        ASSERT_EQ(b.prepare(), 0u);
        EXPECT_EQ(b.world.inputs[1][0], 0);
        // The cool-down stays at 0, which shows that no decision was made at all, as opposed to a
        // decision not to use the item.
        EXPECT_EQ(b.world.decision_cooldown[1], 0);
    }
}

TEST(ItemWorld, ComputerBananaIsHeldForTheHoldTicks) {
    bench b(4, 2, 0);
    b.place(0, 8, 4);  // ahead, in aim range
    b.place(1, 0, 4);
    b.give(1, 4101);
    b.tick();
    ASSERT_NE(b.actor_of(1, ORVANE_MESH_ITEM_ACTOR_HELD), nullptr);
    EXPECT_EQ(b.world.release_countdown[1], 40);
    uint32_t held_ticks = 0;
    // The limit of 100 ends the loop if the banana is never dropped; the check on held_ticks then
    // fails instead of the test hanging.
    while (b.actor_of(1, ORVANE_MESH_ITEM_ACTOR_HELD) != nullptr && held_ticks < 100) {
        b.tick();
        ++held_ticks;
    }
    EXPECT_EQ(held_ticks, 40u);
    // The loop stops on the tick in which the banana leaves the hand, so that tick's events still
    // contain the release.
    EXPECT_EQ(b.count_kind(ORVANE_MESH_ITEM_EVENT_RELEASED), 1u);
}

TEST(ItemWorld, DriveEffectsFollowGroundContactAndRacing) {
    bench b(8, 3, 0x7);
    b.give(0, 4103);
    b.give(1, 4103);
    b.use(0) = 1;
    b.use(1) = 1;
    b.racers[1].kart.grounded = 0;
    b.racers[2].hazard_grace = 5;  // not racing
    ASSERT_EQ(b.prepare(), 0u);
    EXPECT_EQ(b.effects[0].boost_active, 1);  // the boost starts on the ground
    EXPECT_EQ(b.effects[1].boost_active, 0);  // in the air it waits
    // The request stays pending, so the mushroom is spent but its boost is not lost while the kart
    // is in the air.
    EXPECT_EQ(b.world.status.racers[1].boost_request, 1);
    // 0x10000 is 1.0. The bench starts with zeroed effects, so prepare must write neutral scales
    // even for a racer it does not count as racing.
    EXPECT_EQ(b.effects[2].speed_scale, 0x10000u);
    EXPECT_EQ(b.effects[2].size_scale, 0x10000u);
    EXPECT_EQ(b.effects[2].boost_scale, 0x10000u);
    EXPECT_EQ(b.count_kind(ORVANE_MESH_ITEM_EVENT_BOOST), 1u);
}

TEST(ItemWorld, CarriedItemsVanishWhenTheOwnerStopsRacing) {
    bench b;
    b.give(0, 4097);
    b.tap(0);
    EXPECT_EQ(b.live(), 3u);
    // Any value above zero freezes the kart and takes it out of the race. The three shells are
    // then removed, each with its own event.
    b.racers[0].kart.hold_ticks = 3;  // respawn freeze
    b.tick();
    EXPECT_EQ(b.live(), 0u);
    EXPECT_EQ(b.count_kind(ORVANE_MESH_ITEM_EVENT_REMOVED), 3u);
}

TEST(ItemWorld, ShellsHitTheFirstRacerAlongTheirPathAndSpareFantelRacers) {
    bench b(8, 4, 0xF);
    // Racer 0 throws forwards along +x; racers 2 and 3 stand in the line, 3 nearer.
    b.place(0, -12, 4);
    // Keeps racer 1 14 m to the side of the line of fire, so it cannot be the victim.
    b.place(1, -12, -10);
    b.place(2, 0, 4);
    b.place(3, -6, 4);
    b.give(0, 4096);
    b.tap(0);  // held
    b.tick();  // released on the first tick without use
    std::vector<uint8_t> victims;
    // Stops at the first damage event. In these events, other is the racer that was hit.
    for (int k = 0; k < 40 && victims.empty(); ++k) {
        b.tick();
        for (uint32_t e = 0; e < b.events.count; ++e)
            if (b.events.events[e].kind == ORVANE_MESH_ITEM_EVENT_DAMAGED) victims.push_back(b.events.events[e].other);
    }
    ASSERT_EQ(victims.size(), 1u);
    // Racer 3 has the higher index but stands nearer, at -6 m against 0 m. A search in index order
    // that ignored distance would give 2.
    EXPECT_EQ(victims[0], 3);

    bench f(8, 4, 0xF);
    f.place(0, -12, 4);
    f.place(1, -12, -10);
    f.place(2, 0, 4);
    f.place(3, -6, 4);
    // 100 ticks outlast the test, which runs at most 42 (the tap, the release and 40 of flight),
    // so the cover cannot run out on the way.
    f.world.status.racers[3].fantel_left = 100;
    f.give(0, 4096);
    f.tap(0);
    f.tick();
    victims.clear();
    for (int k = 0; k < 40 && victims.empty(); ++k) {
        f.tick();
        for (uint32_t e = 0; e < f.events.count; ++e)
            if (f.events.events[e].kind == ORVANE_MESH_ITEM_EVENT_DAMAGED) victims.push_back(f.events.events[e].other);
    }
    ASSERT_EQ(victims.size(), 1u);
    EXPECT_EQ(victims[0], 2);  // passed through the invisible racer 3
}

TEST(ItemWorld, WalkingBombIgnitesAfterItsFuseAndHitsItsOwnerOnce) {
    bench b(8, 2, 0x3);
    b.place(1, -30, -10);
    b.give(0, 4113);
    b.tap(0);
    // Released on the next tick: it drops behind the kart, which then stands still beside it.
    ASSERT_EQ(b.prepare(), 0u);
    ASSERT_EQ(b.count_kind(ORVANE_MESH_ITEM_EVENT_RELEASED), 1u);
    ASSERT_EQ(b.resolve(), 0u);
    // The release tick is the fuse's first.
    uint32_t ticks = 1, ticks_to_burst = 0, hits_on_owner = 0, burning = 0;
    bool burst = false;
    // 400 ticks leave ample room for the expected course of 150 ticks of fuse and 40 of explosion.
    // The loop ends earlier once everything is gone.
    for (int k = 0; k < 400; ++k) {
        b.tick();
        ++ticks;
        for (uint32_t e = 0; e < b.events.count; ++e) {
            const orvane_mesh_item_event& ev = b.events.events[e];
            if (ev.kind == ORVANE_MESH_ITEM_EVENT_IMPACT && ev.code == 4113) burst = true;
            if (ev.kind == ORVANE_MESH_ITEM_EVENT_DAMAGED && ev.other == 0) ++hits_on_owner;
        }
        if (burst && ticks_to_burst == 0) ticks_to_burst = ticks;
        // Counts the ticks in which the explosion exists as an actor, which gives its lifetime of
        // 40.
        if (b.actor_of(0, ORVANE_MESH_ITEM_ACTOR_EXPLOSION) != nullptr) ++burning;
        if (burst && b.live() == 0) break;
    }
    EXPECT_TRUE(burst);
    EXPECT_EQ(ticks_to_burst, 150u);
    EXPECT_EQ(burning, 40u);
    // The owner's kart never moves, since tick has no kart motion. The explosion lasts 40 ticks,
    // yet it may damage the same racer only once.
    EXPECT_EQ(hits_on_owner, 1u);
}

TEST(ItemWorld, FantelNeverHauntsAStar) {
    bench b(8, 2, 0x3);
    b.give(1, 4107);
    // 400 ticks is far longer than this test runs, so the star cannot end before the Fantel
    // arrives.
    b.world.status.racers[0].star_left = 400;
    b.tap(1);
    const orvane_mesh_item_actor* f = b.actor_of(1, ORVANE_MESH_ITEM_ACTOR_FANTEL);
    // Accepts both outcomes: a Fantel that is never created, and one that flies and is gone within
    // 10 ticks. Either way the star racer must not be held.
    if (f != nullptr) {
        for (int k = 0; k < 10 && b.live() != 0; ++k) b.tick();
    }
    EXPECT_EQ(b.live(), 0u);
    EXPECT_EQ(b.world.status.racers[0].hold_left, 0);
    EXPECT_EQ(b.count_kind(ORVANE_MESH_ITEM_EVENT_HAUNT), 0u);
}

TEST(ItemWorld, PairsBumpButNeverAFantelRacer) {
    bench b(8, 2, 0x3);
    b.place(0, 0, 4);
    b.place(1, 0, 4);
    // Puts the karts a quarter of a metre apart, close enough to touch.
    b.racers[1].kart.position.x += M / 4;
    // Pairs may be handled only in a prepared world, so prepare comes first. The saved world and
    // racers then allow two runs from the same state.
    ASSERT_EQ(b.prepare(), 0u);
    orvane_mesh_items world = b.world;
    orvane_mesh_time_trial racers[8];
    std::memcpy(racers, b.racers, sizeof racers);
    b.world.status.racers[1].fantel_left = 10;
    // 9 is neither of the expected results, so an output that is left unwritten shows up.
    uint8_t observed = 9;
    ASSERT_EQ(orvane_mesh_items_pair_observed(&b.world, &b.cfg, b.racers, 0, 1, &b.events, &observed, b.message, 600),
              0u);
    EXPECT_EQ(observed, 0);
    EXPECT_EQ(std::memcmp(racers, b.racers, sizeof racers), 0);
    // Brings back the world without the Fantel cover. The racers need no restoring, since the
    // check above proved them unchanged.
    b.world = world;
    ASSERT_EQ(orvane_mesh_items_pair_observed(&b.world, &b.cfg, b.racers, 0, 1, &b.events, &observed, b.message, 600),
              0u)
        << b.message;
    EXPECT_EQ(observed, 3);
    EXPECT_NE(std::memcmp(racers, b.racers, sizeof racers), 0);
}

TEST(ItemWorld, ActorPosesCountWithoutAnArray) {
    bench b;
    b.give(0, 4117);
    b.tap(0);
    EXPECT_EQ(orvane_mesh_items_actor_poses(&b.world, nullptr, 0), 5u);
    // A null array with a capacity other than 0 is a contradiction and gives 0, unlike the pure
    // count above.
    EXPECT_EQ(orvane_mesh_items_actor_poses(&b.world, nullptr, 2), 0u);
    EXPECT_EQ(orvane_mesh_items_actor_poses(nullptr, nullptr, 0), 0u);
    orvane_mesh_item_actor_pose poses[2]{};
    // Returns the number of live actors, not the number written. A caller with a short array must
    // limit its loop to its own capacity: here 2, not 5.
    EXPECT_EQ(orvane_mesh_items_actor_poses(&b.world, poses, 2), 5u);
    EXPECT_EQ(poses[0].code, 4101);
    // Serials start at 1, because the counter is 0 in a new world and is raised before it is
    // handed out.
    EXPECT_EQ(poses[0].serial, 1u);
    EXPECT_EQ(poses[1].serial, 2u);
    EXPECT_EQ(poses[1].angle, 1);
}

TEST(ItemWorld, ThrownShellTakesTheGateItCrosses) {
    bench b(8, 2, 0x3);
    orvane_course_3d_checkpoint_info gate{};
    ASSERT_EQ(orvane_course_3d_checkpoint(&b.ring->course, 1, &gate), 1);
    // Racer 0 stands 3 m before gate 1, facing through it along its normal.
    const int32_t back = 3;
    b.place(0, 0, 0);
    orvane_mesh_time_trial& r = b.racers[0];
    const int64_t nx = gate.normal[0], ny = gate.normal[1];
    // A normal of 1.0 gives 3 * 2^30 * 65536 / 2^30 = 196608, which is 3 m. The product needs 64
    // bits, which is why nx and ny are int64_t.
    r.kart.position.x = static_cast<int32_t>(gate.centre[0] - back * nx * M / Q30);
    r.kart.position.y = static_cast<int32_t>(gate.centre[1] - back * ny * M / Q30);
    const orvane_fixed_3d_wide_vec heading{nx, ny, 0};
    // The heading only has to point the right way, as normalising sets its length. The shell is
    // thrown forwards along it and so passes through the gate.
    ASSERT_TRUE(orvane_fixed_3d_normalize(&heading, &r.kart.forward));
    r.checkpoint = 0;
    b.place(1, -30, -30);
    b.give(0, 4096);
    b.tap(0);
    b.tick();  // released forwards
    const orvane_mesh_item_actor* shell = b.actor_of(0, ORVANE_MESH_ITEM_ACTOR_MOVING);
    ASSERT_NE(shell, nullptr);
    // The pointer keeps showing the same slot while the ticks run. Checking kind ends the loop if
    // the shell dies and the slot becomes free.
    for (int k = 0; k < 30 && shell->checkpoint != 1 && shell->kind != 0; ++k) b.tick();
    EXPECT_EQ(shell->checkpoint, 1u);
}

TEST(ItemWorld, BoxPickUpIntoAFullBlockIsAnEventBudget) {
    bench b(8, 2, 0x3);
    orvane_course_3d_item_info box{};
    ASSERT_EQ(orvane_course_3d_item(&b.ring->course, 0, &box), 1);
    const int32_t lift = b.ring->rules.body_radius + b.ring->rules.body_height;
    b.racers[0].kart.position = {box.position[0] - 2 * M, box.position[1], box.position[2] + lift};
    ASSERT_EQ(b.prepare(), 0u);
    // Stands in for the drive step between the two halves: the kart goes from 2 m before the box
    // to 2 m past it.
    b.racers[0].kart.position.x += 4 * M;  // drives through the box
    // Fills up a copy of the event block, so the bench's own block stays usable for the second
    // attempt below.
    orvane_mesh_item_events full = b.events;
    full.count = ORVANE_MESH_ITEM_EVENTS;
    const orvane_mesh_items before = b.world;
    EXPECT_EQ(orvane_mesh_items_resolve_after_move(&b.world, &b.cfg, b.racers, &full, b.message, sizeof b.message), 2u);
    // 4294967295 is the largest 32-bit value and stands for no actor, since a box pick-up involves
    // none.
    EXPECT_STREQ(b.message, "3D items course=300 mode=8 tick=0 actor=4294967295: event budget");
    EXPECT_EQ(std::memcmp(&before, &b.world, sizeof before), 0);
    // The failed call left the world prepared, so the same resolve succeeds once there is room for
    // the event.
    ASSERT_EQ(b.resolve(), 0u) << b.message;
    ASSERT_EQ(b.count_kind(ORVANE_MESH_ITEM_EVENT_BOX), 1u);
    EXPECT_EQ(b.events.events[b.events.count - 1].box, 0);
    // Code 1 is no item yet but marks the running roulette, so a box does not give its item at
    // once.
    EXPECT_EQ(b.world.inventory.slots[0].held, 1);  // the roulette spins
}

TEST(ItemWorld, ClearingInactiveRacersEmptiesThemAndDropsTheirCarriedItems) {
    bench b(16, 3, 0x7);
    b.place(2, 10, 4);  // apart, so the two owners' items do not meet
    b.give(1, 4097);
    b.give(2, 4101);
    b.tap(1);
    b.use(2) = 1;
    b.tick();  // racer 2 holds a banana, racer 1 three shells
    // Racer 1 now has an item in its slot as well as three shells around it, so the cleanup has
    // both to clear.
    b.give(1, 4103);
    ASSERT_EQ(b.live(), 4u);
    b.cfg.out_mask = 0x2;
    // Marks racer 1 as out, which is allowed only in Battle, the mode this bench uses.
    b.events.count = 0;
    ASSERT_EQ(orvane_mesh_items_clear_inactive(&b.world, &b.cfg, &b.events, b.message, sizeof b.message), 0u)
        << b.message;
    // Racer 1's three shells are gone and racer 2's banana remains, since racer 2 is still in the
    // game.
    EXPECT_EQ(b.live(), 1u);
    EXPECT_EQ(b.count_kind(ORVANE_MESH_ITEM_EVENT_REMOVED), 3u);
    EXPECT_EQ(b.world.inventory.slots[1].held, 0);
    EXPECT_NE(b.actor_of(2, ORVANE_MESH_ITEM_ACTOR_HELD), nullptr);
    // The two ticks run above are all that count; the cleanup itself does not advance the clock.
    EXPECT_EQ(b.world.tick, 2u);
    // Between ticks only.
    ASSERT_EQ(b.prepare(), 0u);
    EXPECT_EQ(orvane_mesh_items_clear_inactive(&b.world, &b.cfg, &b.events, b.message, sizeof b.message), 1u);
    EXPECT_NE(std::string(b.message).find("invalid inactive cleanup"), std::string::npos) << b.message;
}
