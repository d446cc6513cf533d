// The 3D item and course-actor audio step: positional volumes, the once-per-item-tick rule, the
// refusal of an older tick, item event cues, the rock start volume through the chase camera, the
// full cue list and the shrunk racer's mushroom voice.
#include "audio3d/mesh_item_audio.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int32_t kMetre = 0x10000;

// The scene never empties the event list itself, so a second step() offers the same events again
// unless a test resets events->count. The state also carries over from one step() to the next.
struct scene {
    std::unique_ptr<orvane_mesh_items> items = std::make_unique<orvane_mesh_items>();
    orvane_mesh_items_config config{};
    std::unique_ptr<orvane_mesh_item_events> events = std::make_unique<orvane_mesh_item_events>();
    orvane_mesh_kart_state karts[8]{};
    route_audio_item_voice voices[8]{};
    orvane_mesh_course_actor_events actor_events{};
    std::unique_ptr<orvane_mesh_course_actors_config> actor_config;
    std::unique_ptr<orvane_mesh_course_actors> actors;
    orvane_mesh_item_audio_state state{};
    std::unique_ptr<orvane_mesh_item_audio_output> out = std::make_unique<orvane_mesh_item_audio_output>();
    bool with_actor_events = false;
    char text[256] = {};

    // The racer count and local mask go into the inventory, the status and the config because the
    // step refuses a request whose copies differ. Each racer gets its own non-zero voices, racer 1
    // for instance 0x102 and 0x103, and faces +x with +z up, so a source at positive x lies ahead
    // of it.
    explicit scene(uint8_t racers = 1, uint8_t local = 1) {
        items->inventory.racer_count = items->status.racer_count = config.racer_count = racers;
        items->inventory.human_mask = items->status.human_mask = config.local_mask = local;
        for (uint32_t i = 0; i < 8; ++i) {
            voices[i] = {static_cast<uint16_t>(0x100 + 2 * i), static_cast<uint16_t>(0x101 + 2 * i)};
            karts[i].forward = {1 << 30, 0, 0};
            karts[i].up = {0, 0, 1 << 30};
        }
    }

    void add_actors() {
        actor_config = std::make_unique<orvane_mesh_course_actors_config>();
        actors = std::make_unique<orvane_mesh_course_actors>();
        with_actor_events = true;
    }

    void event(uint8_t kind, uint16_t code, uint8_t racer, uint32_t actor = ORVANE_MESH_ITEM_NO_ACTOR,
               uint8_t other = 255, uint8_t flags = 0) {
        orvane_mesh_item_event& e = events->events[events->count++];
        e = orvane_mesh_item_event{};
        e.actor = actor;
        e.box = -1;
        e.code = code;
        e.kind = kind;
        e.racer = racer;
        e.other = other;
        e.flags = flags;
    }

    // Writes the tick into both the item world and the request so that the two agree. Returns 1
    // when the step is accepted and 0 when it is refused, with the reason in text.
    int step(uint32_t tick) {
        items->tick = tick;
        orvane_mesh_item_audio_request r{};
        r.items = items.get();
        r.item_config = &config;
        r.events = events.get();
        r.karts = karts;
        r.item_voices = voices;
        r.item_tick = tick;
        r.course_song = 40;
        r.racer_count = config.racer_count;
        r.local_mask = config.local_mask;
        r.listener = 0;
        // Sets one low bit per racer: two racers give 0xFF >> 6 = 0x03 and eight give 0xFF. The
        // shift needs a racer count from 1 to 8.
        r.active_mask = 0xFF >> (8 - config.racer_count);
        for (uint8_t i = 0; i < 8; ++i) r.donors[i] = i;
        r.actor_events = with_actor_events ? &actor_events : nullptr;
        r.actor_config = actor_config.get();
        r.actors = actors.get();
        text[0] = '\0';
        return orvane_mesh_item_audio_step(&state, &r, out.get(), text, sizeof text);
    }

    std::vector<uint16_t> songs() const {
        std::vector<uint16_t> s;
        for (uint32_t i = 0; i < out->cue_count; ++i) s.push_back(out->cues[i].song);
        return s;
    }
};

TEST(MeshItemAudio, PositionalVolumeFallsLinearlyInTheSquaredDistance) {
    struct volume_case {
        int32_t x;  // Q16.16 metres from the only local racer at the origin
        int32_t volume;
    };
    // The volumes follow 256 * (64^2 - d^2) / (64^2 - 4^2) with d in metres, rounded down, held at
    // 256 inside 4 m and at 0 beyond 64 m. At 32 m that is 256 * 3072 / 4080 = 192.75, so 192. The
    // coordinate 0x10000000 is 4096 m, the last one accepted; one unit more on either side returns
    // -1.
    const volume_case cases[] = {
        {0, 256},
        {4 * kMetre, 256},
        {8 * kMetre, 252},
        {32 * kMetre, 192},
        {64 * kMetre, 0},
        {100 * kMetre, 0},
        {0x10000000, 0},
        {0x10000001, -1},
        {-0x10000001, -1},
    };
    orvane_mesh_kart_state karts[8]{};
    for (const volume_case& c : cases) {
        SCOPED_TRACE(c.x);
        const int32_t source[3] = {c.x, 0, 0};
        EXPECT_EQ(orvane_mesh_item_audio_volume(source, karts, 1), c.volume);
    }
    const int32_t near_second[3] = {40 * kMetre, 0, 0};
    // Racer 1 now stands 4 m from the source and racer 0 stands 40 m away. Mask 3 takes the nearer
    // one and gives 256, mask 1 leaves racer 0 with 256 * 2496 / 4080 = 156.6, cut to 156, and an
    // empty mask means silence, not the error value.
    karts[1].position = {36 * kMetre, 0, 0};
    EXPECT_EQ(orvane_mesh_item_audio_volume(near_second, karts, 3), 256) << "the nearest local racer counts";
    EXPECT_EQ(orvane_mesh_item_audio_volume(near_second, karts, 1), 156) << "40 m from racer 0";
    EXPECT_EQ(orvane_mesh_item_audio_volume(near_second, karts, 0), 0) << "no racer";
}

TEST(MeshItemAudio, SameItemTickGivesNoCuesAndZeroCounters) {
    scene s;
    s.event(ORVANE_MESH_ITEM_EVENT_USED, 0x100A, 0);  // a star used by the listener
    s.event(ORVANE_MESH_ITEM_EVENT_BOX, 0, 0);
    ASSERT_EQ(s.step(10), 1) << s.text;
    EXPECT_EQ(s.songs(), (std::vector<uint16_t>{121, 103}));
    EXPECT_EQ(s.out->music.event_counter_a, 1);
    EXPECT_EQ(s.out->music.course_song, 40);

    // Both events are still queued, so only the repeated tick keeps their cues and counts from
    // coming a second time. The call itself still succeeds.
    ASSERT_EQ(s.step(10), 1) << s.text;
    EXPECT_EQ(s.out->cue_count, 0u);
    EXPECT_EQ(s.out->music.event_counter_a, 0);
    EXPECT_EQ(s.out->music.event_counter_b, 0);
    EXPECT_EQ(s.out->music.course_song, 40) << "the music inputs still come";

    s.events->count = 0;
    ASSERT_EQ(s.step(11), 1) << s.text;
    EXPECT_EQ(s.out->music.event_counter_a, 0) << "counts of this step only";
}

TEST(MeshItemAudio, LowerItemTickIsRefusedAndStateKept) {
    scene s;
    ASSERT_EQ(s.step(10), 1);
    const uint64_t kept = s.state.last_item_tick;
    // Queues an event that would give a cue at a newer tick, then steps back from 10 to 9. An
    // equal tick is accepted without cues, but a lower one is an error and must leave the stored
    // tick at 10.
    s.event(ORVANE_MESH_ITEM_EVENT_BOX, 0, 0);
    EXPECT_EQ(s.step(9), 0);
    EXPECT_STREQ(s.text, "3D item audio state: invalid accepted view/ordinal");
    EXPECT_EQ(s.state.last_item_tick, kept);
}

TEST(MeshItemAudio, InconsistentViewsAreRefused) {
    struct bad_case {
        const char* name;
        void (*change)(scene&);
    };
    // Each entry breaks one rule of a scene that is otherwise accepted, and all give the same text
    // as an older tick. The bounds are tight: racer 1 is the first one beyond a count of 1, and
    // 0x10000001 is one unit over 4096 m.
    const bad_case cases[] = {
        {"racer count copies differ", [](scene& s) { s.items->status.racer_count = 2; }},
        {"local mask copies differ", [](scene& s) { s.items->inventory.human_mask = 3; }},
        {"mask beyond the racers", [](scene& s) {
             // All three copies agree on mask 3 here, so the refusal comes from bit 1, which names
             // a racer that a count of 1 does not have.
             s.config.local_mask = s.items->inventory.human_mask = s.items->status.human_mask = 3;
         }},
        {"item world busy", [](scene& s) { s.items->prepared = 1; }},
        {"event kind 14", [](scene& s) { s.event(14, 0, 0); }},
        {"event racer beyond", [](scene& s) { s.event(ORVANE_MESH_ITEM_EVENT_BOX, 0, 1); }},
        {"no racer outside bomb contact", [](scene& s) { s.event(ORVANE_MESH_ITEM_EVENT_BOX, 0, 255); }},
        {"kart beyond 4096 m", [](scene& s) { s.karts[0].position.x = 0x10000001; }},
        {"unknown held item", [](scene& s) { s.items->inventory.slots[0].held = 0x1100; }},
    };
    for (const bad_case& c : cases) {
        SCOPED_TRACE(c.name);
        scene s;
        c.change(s);
        EXPECT_EQ(s.step(1), 0);
        EXPECT_STREQ(s.text, "3D item audio state: invalid accepted view/ordinal");
    }
}

TEST(MeshItemAudio, ItemEventCues) {
    struct cue_case {
        const char* name;
        uint8_t kind;
        uint16_t code;
        uint8_t flags;
        int32_t distance_m;  // of the item actor from the only local racer
        std::vector<orvane_mesh_item_audio_cue> cues;
    };
    // An empty cue list means the event is accepted but silent. Distance can cause that, as at 64
    // m where the volume reaches 0, or the event itself: a banana released with flags 0 makes no
    // sound while flags 2 gives song 123, and a blocked 0x100C is silent while its impact plays
    // 124.
    const std::vector<cue_case> cases = {
        {"shell hit at 3 m", ORVANE_MESH_ITEM_EVENT_DAMAGED, 0x1000, 0, 3, {{132, 256, 4, 0}}},
        {"shell hit at 64 m", ORVANE_MESH_ITEM_EVENT_DAMAGED, 0x1000, 0, 64, {}},
        {"shell hit at 32 m", ORVANE_MESH_ITEM_EVENT_DAMAGED, 0x1004, 0, 32, {{132, 192, 4, 0}}},
        {"banana hit", ORVANE_MESH_ITEM_EVENT_DAMAGED, 0x1005, 0, 3, {{135, 256, 6, 0}}},
        {"banana-like code hit", ORVANE_MESH_ITEM_EVENT_DAMAGED, 0x1011, 0, 3, {{135, 256, 6, 0}}},
        {"red shell thrown back", ORVANE_MESH_ITEM_EVENT_RELEASED, 0x1002, 1, 8, {{134, 252, 6, 0}}},
        {"banana dropped", ORVANE_MESH_ITEM_EVENT_RELEASED, 0x1005, 0, 3, {}},
        {"banana tossed", ORVANE_MESH_ITEM_EVENT_RELEASED, 0x1005, 2, 3, {{123, 256, 4, 0}}},
        {"blocked shell", ORVANE_MESH_ITEM_EVENT_BLOCKED, 0x1002, 0, 3, {{124, 256, 4, 0}}},
        {"blocked other item", ORVANE_MESH_ITEM_EVENT_BLOCKED, 0x100C, 0, 3, {}},
        {"impact", ORVANE_MESH_ITEM_EVENT_IMPACT, 0x100C, 0, 3, {{124, 256, 4, 0}}},
        {"settled banana", ORVANE_MESH_ITEM_EVENT_SETTLED, 0x1005, 0, 8, {{122, 252, 4, 0}}},
        {"lightning by a rival", ORVANE_MESH_ITEM_EVENT_USED, 0x100C, 0, 64, {}},
    };
    for (const cue_case& c : cases) {
        SCOPED_TRACE(c.name);
        scene s(2, 1);  // racer 1 is a rival on another machine
        // The item actor and the rival's kart share one position, so the expected volume depends
        // only on distance_m from racer 0 at the origin.
        s.items->actors[0].body.position = {c.distance_m * kMetre, 0, 0};
        s.karts[1].position = {c.distance_m * kMetre, 0, 0};
        s.event(c.kind, c.code, 1, 0, 255, c.flags);
        ASSERT_EQ(s.step(1), 1) << s.text;
        ASSERT_EQ(s.out->cue_count, c.cues.size());
        for (size_t i = 0; i < c.cues.size(); ++i) {
            EXPECT_EQ(s.out->cues[i].song, c.cues[i].song);
            EXPECT_EQ(s.out->cues[i].volume, c.cues[i].volume);
            EXPECT_EQ(s.out->cues[i].player, c.cues[i].player);
        }
    }
}

TEST(MeshItemAudio, ShrunkRacerSaysTheSmallMushroomVoice) {
    struct voice_case {
        uint16_t shrink_left;
        uint16_t normal;
        int ok;
        uint16_t voice;
    };
    // A non-zero shrink_left selects the second voice of the pair, 0x101 in place of 0x100. In the
    // last row the normal voice is 0, which counts as not imported and refuses the whole step.
    const voice_case cases[] = {{0, 0x100, 1, 0x100}, {30, 0x100, 1, 0x101}, {0, 0, 0, 0}};
    for (const voice_case& c : cases) {
        SCOPED_TRACE(c.shrink_left);
        scene s;
        s.voices[0].normal = c.normal;
        s.items->status.racers[0].shrink_left = c.shrink_left;
        s.event(ORVANE_MESH_ITEM_EVENT_BOOST, 0x1007, 0);
        ASSERT_EQ(s.step(1), c.ok);
        if (c.ok == 0) {
            EXPECT_STREQ(s.text, "3D item audio state: missing imported mushroom voice/cue budget");
            continue;
        }
        EXPECT_EQ(s.songs(), (std::vector<uint16_t>{c.voice, 125}));
        EXPECT_EQ(s.out->cues[0].player, 255);
        EXPECT_EQ(s.out->cues[0].volume, 256);
    }
}

TEST(MeshItemAudio, RockStartNeedsVolume64InFrontOfTheCamera) {
    // 3634737 (Q16.16, about 55.46 m) from the racer gives volume 64; one step further 63.
    struct rock_case {
        int32_t x;
        int32_t expected_volume;
        bool plays;
    };
    // At the first distance d^2 is about 3076, and 256 * (4096 - 3076) / 4080 = 64 is the lowest
    // volume that plays. The third rock is loud at 252 but lies at negative x while the racer
    // faces +x, so it is dropped for its direction and not for its volume.
    const rock_case cases[] = {{3634737, 64, true}, {3634738, 63, false}, {-8 * kMetre, 252, false}};
    for (const rock_case& c : cases) {
        SCOPED_TRACE(c.x);
        scene s;
        s.add_actors();
        s.actor_config->rocks.count = 1;
        s.actor_config->rocks.at.anchors[0][0] = c.x;
        s.actors->rocks.count = 1;
        s.actor_events.rock_states[0] = 1;
        const int32_t at[3] = {c.x, 0, 0};
        EXPECT_EQ(orvane_mesh_item_audio_volume(at, s.karts, 1), c.expected_volume);
        ASSERT_EQ(s.step(1), 1) << s.text;
        if (c.plays) {
            ASSERT_EQ(s.out->cue_count, 1u);
            EXPECT_EQ(s.out->cues[0].song, 386);
            EXPECT_EQ(s.out->cues[0].volume, 64);
            EXPECT_EQ(s.out->cues[0].idle_only, 1);
        } else {
            EXPECT_EQ(s.out->cue_count, 0u) << "too quiet, or behind the camera";
        }
    }
}

TEST(MeshItemAudio, CueListHolds2064AndTheNextFailsWithItsBlocksText) {
    for (bool overflow : {false, true}) {
        SCOPED_TRACE(overflow);
        scene s(8, 0xFF);
        s.add_actors();
        // All eight racers are local, so each box event gives a cue whichever racer it names.
        // These supply 2048 cues, and 2048 + 8 + 8 fills the list to 2064.
        for (uint32_t i = 0; i < ORVANE_MESH_ITEM_EVENTS; ++i) s.event(ORVANE_MESH_ITEM_EVENT_BOX, 0, i % 8);
        for (uint32_t r = 0; r < 8; ++r) s.actor_events.coin_turn.picked[r] = 1;  // 8 coin cues
        s.actor_events.seagull_human_racers = 0xFF;                               // 8 seagull cues
        // One teepee bump asks for cue 2065, and the error text must name the block that found no
        // room.
        if (overflow) s.actor_events.teepee_bump_racers = 1;
        const int ok = s.step(1);
        if (!overflow) {
            ASSERT_EQ(ok, 1) << s.text;
            EXPECT_EQ(s.out->cue_count, 2064u);
        } else {
            EXPECT_EQ(ok, 0);
            EXPECT_STREQ(s.text, "3D item audio state: teepee cue budget");
            EXPECT_EQ(s.state.initialized, 0) << "nothing of a refused step is kept";
        }
    }
}

}  // namespace
