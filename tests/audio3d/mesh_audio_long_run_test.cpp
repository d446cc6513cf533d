// Long 3D races heard through the director on a pack whose songs sound (square, PCM, wave and
// noise notes over one to three tracks, songs that end, loop or hold notes, with priorities on
// players whose priority rule is on, a song whose bank is missing and one that is absent): every
// tick's output lines, the frame it rendered and the session's answers (each player's song, state
// and runtime counters, the default player and playing queries) are folded into checksums held as
// literals. A change in what a race sounds like, prints or answers shows here, whichever part of
// the director, the session or the song start it came from.
#include "audio3d/mesh_audio.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/fnv.h"
#include "pack/asset_pack.h"
#include "pack/asset_pack_kind.h"
#include "support/audio3d_pack.h"
#include "support/audio_payloads.h"

namespace {

// Drives seeded pseudo-random races through route_audio_mesh_begin and route_audio_mesh_tick and
// compares hashes of the results with literals. run_race builds the pack in memory, starts a
// zeroed director and then, tick by tick, draws a frame, item world and event lists from one
// random_bits stream, captures what the tick prints and folds it in. answers reads the session
// after each tick without disturbing it. Since the draws share one stream, adding, removing or
// moving a draw shifts those after it and changes the sums, even if the audio code is the same.
constexpr int32_t kMetre = 0x10000;
constexpr uint16_t kBadBankSong = 135;  // the banana hit: its bank is not in the pack
constexpr uint16_t kAbsentSong = 389;   // the last rock phase: not in the pack

// Song `id`: its kind, length and priority follow from the id.
audio_sequence_spec sounding_song(uint16_t id) {
    audio_event_writer w;
    audio_sequence_spec s;
    s.song_id = id;
    s.bank_id = AUDIO_FIXTURE_BANK;
    s.default_player = audio3d_song_player(id);
    // As 7 leaves 2 when divided by 5, the priority hangs on id % 5 alone, so each song shape
    // below has its own: 0, 20, 40, 10 and 30 for cases 0 to 4. Song 132 is case 2 and gets 924 %
    // 5 * 10 = 40.
    s.priority = static_cast<uint8_t>((id * 7) % 5 * 10);
    // Keys run from 36 to 59; song 132 gets 36 + 12 = 48.
    const uint8_t key = static_cast<uint8_t>(36 + id % 24);
    switch (id % 5) {
        case 0:  // silent
            w.end(0, 0);
            break;
        case 1:  // one square note, then the end
            w.voice(0, 0, 0);
            w.note(0, 0, key, 100, static_cast<uint16_t>(3 + id % 9));
            w.end(0, 10u + id % 11);
            break;
        case 2: {  // a PCM note again and again, for ever
            w.voice(0, 0, 1);
            // The marker is taken before the note, so the jump goes back to a point from which the
            // note sounds again. The jump falls at tick 4 to 7, after the note's length of 3, and
            // the song has no end event: it lasts until something stops or replaces it.
            const uint32_t loop = w.marker(0, 0);
            w.note(0, 0, 60, 127, 3);
            w.jump(0, 4u + id % 4, loop);
            break;
        }
        case 3:  // a held noise note released at tick 6; a panned, modulated wave note
            s.track_count = 2;
            w.voice(0, 0, 3);
            w.voice(1, 0, 2);
            w.held(0, 0, key, 90);
            w.control(1, 0, ORVANE_AUDIO_EVENT_PAN, 20);
            w.control(1, 0, ORVANE_AUDIO_EVENT_MOD_DEPTH, 30);
            w.control(1, 0, ORVANE_AUDIO_EVENT_MOD_SPEED, 40);
            w.note(1, 1, 48, 110, 5);
            w.note_off(0, 6, key);
            w.end(0, 9);
            w.end(1, 14);
            break;
        default:  // three tracks: a bend, a key shift, a volume change and a priority event
            s.track_count = 3;
            w.voice(0, 0, 0);
            w.voice(1, 0, 1);
            w.voice(2, 0, 2);
            // The events of this shape are written in rising tick order across all three tracks,
            // which is why the tracks end in the order 2, 1, 0.
            w.control(0, 0, ORVANE_AUDIO_EVENT_PRIORITY, 30);
            w.note(0, 0, key, 120, 8);
            w.note(1, 0, 60, 100, 6);
            w.control(2, 1, ORVANE_AUDIO_EVENT_KEY_SHIFT, 2);
            w.note(2, 1, 50, 90, 4);
            w.control(0, 2, ORVANE_AUDIO_EVENT_BEND, 80);
            w.control(1, 3, ORVANE_AUDIO_EVENT_VOLUME, 60);
            w.end(2, 7);
            w.end(1, 11);
            w.end(0, 16);
            break;
    }
    s.events = w.events;
    return s;
}

// Takes the fixture's entries and rewrites only songs and the sound priorities; other kinds pass
// through unchanged, so the rules and tables the director loads are the ordinary ones.
std::vector<raw_pack_entry> sounding_entries() {
    std::vector<raw_pack_entry> entries;
    for (raw_pack_entry& e : audio3d_entries()) {
        if (e.kind == ORVANE_KIND_SONG && e.content_id == kAbsentSong) continue;
        if (e.kind == ORVANE_KIND_SONG) {
            audio_sequence_spec song = sounding_song(static_cast<uint16_t>(e.content_id));
            if (e.content_id == kBadBankSong) song.bank_id = 9;
            e.payload = audio_write_sequence(song);
        } else if (e.kind == ORVANE_KIND_SOUND_PRIORITIES) {
            // Flags 1, 3, 4, 6 and 9 are on and the rest off, so a run meets both settings of the
            // priority rule.
            static constexpr uint8_t flags[11] = {0, 1, 0, 1, 1, 0, 1, 0, 0, 1, 0};
            e.payload = audio_write_tuning(audio_standard_tuning(), 2, &flags);
        }
        entries.push_back(std::move(e));
    }
    return entries;
}

// A small linear congruential generator in wrapping unsigned arithmetic. Its sequence depends on
// the seed alone, whereas the distributions of the standard library may differ between
// implementations, which fixed checksums could not bear.
struct random_bits {
    uint64_t state;
    uint32_t next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        // Keeps the upper 31 bits, as the low bits of such a generator repeat with short periods.
        return static_cast<uint32_t>(state >> 33);
    }
    // Gives 0 to n - 1 and uses up one draw; n must not be 0.
    uint32_t below(uint32_t n) { return next() % n; }
    bool one_in(uint32_t n) { return below(n) == 0; }
    // Two draws may hit the same bit, so n is the upper bound of the bits set, while the number of
    // draws used is exactly n.
    uint64_t sparse64(uint32_t n) {  // about n set bits
        uint64_t v = 0;
        for (uint32_t i = 0; i < n; ++i) v |= uint64_t{1} << below(64);
        return v;
    }
};

// `racers` is a count from 1 to 8 and `local_mask` has one bit per racer, so 3 means racers 0 and
// 1. A `sound_set` of 0 runs without a set.
struct race_setup {
    uint32_t mode;
    uint32_t sound_set;
    uint8_t racers;
    uint8_t local_mask;
    uint64_t seed;
};

struct checksums {
    uint32_t lines = TOVA_FNV1A32_OFFSET;
    uint32_t errors = TOVA_FNV1A32_OFFSET;
    uint32_t frames = TOVA_FNV1A32_OFFSET;
    uint32_t answers = TOVA_FNV1A32_OFFSET;
    uint32_t sounding_frames = 0;  // not a checksum: that the run is heard at all
};

// Hashes the four bytes as they lie in memory, so the sums depend on the byte order of the host.
uint32_t fold(uint32_t hash, uint32_t value) { return tova_fnv1a32_update(hash, &value, sizeof value); }

// What the session answers after a tick.
// What the session answers after a tick. A song start still pending (a paused or repeated tick
// renders nothing) is carried out on `settled`, a copy, so that the runtimes read as after their
// starts while the race goes on untouched.
uint32_t answers(uint32_t h, route_audio& a, orvane_audio_session& settled) {
    orvane_audio_session& s = a.session;
    // The scratch session is overwritten whole each time, so nothing settled on an earlier tick
    // carries over.
    std::memcpy(static_cast<void*>(&settled), &s, sizeof s);
    // Carrying out the pending starts must bring no status that the live session does not already
    // show.
    EXPECT_EQ(orvane_audio_session_settle(&settled), s.status);
    for (uint32_t p = 0; p < ORVANE_AUDIO_SESSION_PLAYERS; ++p) {
        const orvane_audio_player_slot& slot = s.players[p];
        h = fold(h, slot.song);
        // Packs the flags into bits 0 to 4; an active and fresh slot gives 1 | 4 = 5. This needs
        // each flag to be 0 or 1.
        h = fold(h, static_cast<uint32_t>(slot.active | slot.paused << 1 | slot.fresh << 2 | slot.second_game << 3 |
                                          slot.third_game << 4));
        h = fold(h, slot.volume | uint32_t{slot.fade_level} << 16);
        // The cast to 16 bits keeps a negative pitch from spreading its sign: -1 is folded as
        // 0xFFFF.
        h = fold(h, static_cast<uint16_t>(slot.pitch));
        h = fold(h, orvane_audio_session_player_playing(&s, p) ? 1 : 0);
        // The runtime is read only for an active slot with neither game flag set. The flags were
        // folded above, so a slot that leaves here still differs in the sum from one that goes on.
        if (!slot.active || slot.second_game || slot.third_game) continue;
        const orvane_audio_song_runtime& r = settled.players[p].pack_song.runtime;
        h = fold(h, r.song_tick);
        h = fold(h, r.notes_started);
        h = fold(h, r.notes_released);
        h = fold(h, r.notes_refused);
        h = fold(h, r.accumulator | uint32_t{r.tempo_scale} << 16);
        h = fold(h, static_cast<uint32_t>(r.paused | r.used_tracks << 8 | r.used_notes << 16));
        h = fold(h, r.status);
        h = fold(h, r.controls[0].volume_factor |
                        static_cast<uint32_t>(static_cast<uint16_t>(r.controls[0].pitch_offset)) << 8);
        // The sequence comes from the live slot, not from the settled copy as the runtime does.
        h = fold(h, slot.pack_song.sequence.song_id | uint32_t{slot.pack_song.sequence.priority} << 16);
    }
    // These songs are asked about on each tick whether they play or not, so a wrong "yes" changes
    // the sum as much as a wrong "no".
    for (uint16_t song : {uint16_t{132}, uint16_t{162}, uint16_t{384}, uint16_t{386}, uint16_t{1}, kBadBankSong}) {
        h = fold(h, orvane_audio_session_song_playing(&s, song) ? 1 : 0);
        h = fold(h, orvane_audio_session_song_loaded(&s, song) ? 1 : 0);
        h = fold(h, orvane_audio_session_default_player(&s, song));
    }
    h = fold(h, s.command_counter);
    h = fold(h, s.frame_counter);
    h = fold(h, s.status);
    h = fold(h, a.serial);
    return h;
}

const uint16_t kCodes[] = {0x1000, 0x1002, 0x1004, 0x1005, 0x1008, 0x100A, 0x100B, 0x100C, 0x100F, 0x1010};
// Both tables are indexed by a draw taken modulo their size, so adding or removing an entry
// changes the picks of the whole run and with them the literals.
const uint16_t kHeld[] = {0, 1, 0x1000, 0x1005, 0x1008, 0x100B, 0x100F};

// Needs more than 90 ticks, because the lap below divides by ticks - 90. If begin fails it returns
// early with the frame and answer sums at their start values, and the caller's comparisons then
// fail as well.
checksums run_race(const race_setup& setup, uint32_t ticks) {
    const std::vector<uint8_t> image = raw_pack_write(sounding_entries());
    // The session keeps the address of the pack, so the pack and the bytes it was opened on are
    // declared before the director and outlive it.
    orvane_asset_pack pack{};
    EXPECT_EQ(orvane_asset_pack_open(image.data(), image.size(), &pack), 0);
    std::unique_ptr<route_audio, decltype(&std::free)> audio(
        static_cast<route_audio*>(std::calloc(1, sizeof(route_audio))), &std::free);
    route_audio& a = *audio;
    route_audio_mesh_config cfg{};
    cfg.pack = &pack;
    cfg.course_id = 101;
    cfg.driver_id = AUDIO3D_DRIVER;
    cfg.music_kind = 16;
    cfg.music_id = 1;
    cfg.race_mode = setup.mode;
    cfg.sound_set_id = setup.sound_set;
    cfg.item_audio = 1;
    cfg.local_mask = setup.local_mask;
    for (uint8_t i = 0; i < 8; ++i) {
        cfg.racer_voice_ids[i] = 20u + i;
        // Multiplying by 3 modulo 8 gives 0, 3, 6, 1, 4, 7, 2, 5: each racer has a different
        // donor, and mixing up racer and donor shows for all but racers 0 and 4.
        cfg.voice_donors[i] = static_cast<uint8_t>((i * 3) % 8);
    }
    checksums sums;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int begun = route_audio_mesh_begin(&a, &cfg);
    const std::string begin_out = testing::internal::GetCapturedStdout();
    const std::string begin_err = testing::internal::GetCapturedStderr();
    sums.lines = tova_fnv1a32_update(sums.lines, begin_out.data(), begin_out.size());
    sums.errors = tova_fnv1a32_update(sums.errors, begin_err.data(), begin_err.size());
    // EXPECT and a return, since the ASSERT macros work only in functions that return void.
    EXPECT_EQ(begun, 1);
    if (begun != 1) return sums;

    const uint8_t n = setup.racers;
    audio3d_world w(n, setup.local_mask);
    orvane_mesh_items* items = w.items.get();
    orvane_mesh_item_events* events = w.events.get();
    orvane_mesh_kart_state* karts = w.karts;
    orvane_mesh_course_actor_events& actor_events = w.actor_events;
    // The listener moves between 0 and 39 m on x. The first emitter is thus at most 31 m away and
    // stays within its 40 m reach, while the second, at 30 m with a reach of 30 m, comes to the
    // edge of hearing at x = 0.
    const route_audio_mesh_emitter emitters[2] = {{8 * kMetre, 0, 0, 40 * kMetre, 207, 0},
                                                  {30 * kMetre, 4 * kMetre, 0, 30 * kMetre, 211, 9}};

    auto settled = std::make_unique<orvane_audio_session>();
    random_bits rng{setup.seed};
    route_audio_mesh_frame f{};
    f.race_phase = 0;
    f.countdown = 60;
    f.lap = 0;
    f.lap_count = 3;
    f.speed_limit = 0x10000;
    f.racer_count = n;
    f.local_mask = setup.local_mask;
    f.active_mask = static_cast<uint8_t>((1u << n) - 1);
    // The frame holds pointers, so what the loop writes into the items, events and karts reaches
    // the director without being set here again.
    f.items = items;
    f.item_config = &w.config;
    f.item_events = events;
    f.actor_events = &actor_events;
    f.actor_config = w.actor_config.get();
    f.actors = w.actors.get();
    f.karts = karts;
    f.emitters = emitters;
    f.emitter_count = 2;
    const uint8_t racers = static_cast<uint8_t>((1u << n) - 1);
    uint32_t tick = 0, pause_left = 0;
    for (uint32_t t = 1; t <= ticks; ++t) {
        // `t` counts the loop and `tick` is what the director sees. A repeat leaves `tick` as it
        // was while the phase, which follows `t`, moves on; `tick` never goes back.
        if (!rng.one_in(40)) ++tick;  // now and then the host repeats an accepted tick
        f.accepted_tick = tick;
        if (!rng.one_in(8)) items->tick = tick;
        // The countdown, then three laps, then the finish.
        if (t < 50) {
            f.race_phase = 0;
            f.countdown = 50 - t;
        } else if (t < ticks - 40) {
            f.race_phase = 1;
            f.countdown = 0;
            // With 420 ticks the race spans t = 50 to 379, 330 ticks: lap 2 begins at t = 160 and
            // lap 3 at t = 270.
            f.lap = 1 + (t - 50) * 3 / (ticks - 90);
            if (f.lap > 3) f.lap = 3;
        } else {
            f.race_phase = 2;
            f.finished = 1;
        }
        // A pause of k ticks starts on the tick that draws it. The tick on which the count reaches
        // 0 runs unpaused and draws nothing, so two pauses never join.
        if (pause_left > 0) {
            --pause_left;
        } else if (rng.one_in(60)) {
            pause_left = 1 + rng.below(4);
        }
        f.paused = pause_left > 0 ? 1 : 0;
        // From -0x8000 to 0x17FFF: backwards at half the speed limit up to almost one and a half
        // times the limit.
        f.speed = static_cast<int32_t>(rng.below(0x20000)) - 0x8000;
        f.kart_flags = static_cast<uint8_t>(rng.below(4));
        f.hop = rng.one_in(7) ? 1 : 0;
        f.landing = rng.one_in(9) ? 1 : 0;
        f.hop_boost1 = rng.one_in(13) ? 1 : 0;
        // True for t = 148 to 184, one stretch of 37 ticks in both runs.
        f.respawning = (t / 37) % 9 == 4 ? 1 : 0;
        f.drifting = (t / 11) % 3 == 1 ? 1 : 0;
        f.drift_tier = static_cast<uint8_t>(f.drifting != 0 ? (t / 4) % 3 : 0);
        f.on_surface = rng.one_in(3) ? 0 : 1;
        f.surface_id = static_cast<uint8_t>(rng.below(5));
        f.place = static_cast<uint8_t>(rng.below(n));
        f.start_voice = t == 49 ? 1 : 0;
        f.struck = rng.one_in(25) ? 1 : 0;
        // Set only in mode 16, as a frame with a bomb is refused in other modes. In the 300-tick
        // run this is t = 150 to 199.
        f.bomb = setup.mode == 16 && (t / 50) % 4 == 3 ? 1 : 0;
        f.listener_x = static_cast<int32_t>(rng.below(40)) * kMetre;
        f.listener_y = 0;
        f.listener_z = 0;

        for (uint32_t i = 0; i < 8; ++i) {
            // x wanders by up to half a metre per tick and adds up over the run, while y is drawn
            // afresh.
            karts[i].position.x += static_cast<int32_t>(rng.below(kMetre)) - kMetre / 2;
            karts[i].position.y = static_cast<int32_t>(rng.below(4 * kMetre));
        }
        for (uint32_t i = 0; i < n; ++i) {
            items->inventory.slots[i].held = kHeld[rng.below(sizeof kHeld / sizeof kHeld[0])];
            orvane_mesh_item_racer_status& st = items->status.racers[i];
            // The timers are drawn anew each tick instead of counting down, so effects start and
            // stop far more often than in a real race.
            st.shrink_left = rng.one_in(5) ? 30 : 0;
            st.star_left = rng.one_in(6) ? 30 : 0;
            st.bullet_left = rng.one_in(9) ? 30 : 0;
            st.fantel_left = rng.one_in(11) ? 30 : 0;
        }
        // Mostly a handful of events; now and then a burst of hundreds.
        const uint32_t burst = rng.below(10);
        // Three ticks in ten have no events, five have 0 to 11 and two have from 200 up to a
        // completely full list: 200 + (ORVANE_MESH_ITEM_EVENTS - 200) at most.
        const uint32_t count = burst < 3   ? 0
                               : burst < 8 ? rng.below(12)
                                           : 200 + rng.below(ORVANE_MESH_ITEM_EVENTS - 199);
        events->count = count;
        for (uint32_t i = 0; i < count; ++i) {
            orvane_mesh_item_event& e = events->events[i];
            // The list is reused between ticks, so each event is cleared before it is filled;
            // entries past `count` keep old contents.
            e = orvane_mesh_item_event{};
            e.kind = static_cast<uint8_t>(rng.below(ORVANE_MESH_ITEM_EVENT_BOMB_CONTACT + 1));
            e.code = kCodes[rng.below(sizeof kCodes / sizeof kCodes[0])];
            e.racer = static_cast<uint8_t>(rng.below(n));
            // Only a bomb contact may come without a racer, and the extra draw is made for that
            // kind alone.
            if (e.kind == ORVANE_MESH_ITEM_EVENT_BOMB_CONTACT && rng.one_in(3)) e.racer = ORVANE_MESH_ITEM_NO_RACER;
            e.other = rng.one_in(2) ? ORVANE_MESH_ITEM_NO_RACER : static_cast<uint8_t>(rng.below(n));
            e.actor = rng.one_in(3) ? ORVANE_MESH_ITEM_NO_ACTOR : rng.below(ORVANE_MESH_ITEM_ACTORS);
            e.box = -1;
            e.flags = static_cast<uint8_t>(rng.below(4));
        }
        const bool busy = burst >= 8;
        actor_events = orvane_mesh_course_actor_events{};
        // Each mask is usually empty and otherwise a random subset; the & with `racers` keeps out
        // bits of racers who are not in the race.
        actor_events.strong_hit_racers = static_cast<uint8_t>(rng.next() & racers & (rng.one_in(4) ? 0xFF : 0));
        actor_events.knock_racers = static_cast<uint8_t>(rng.next() & racers & (rng.one_in(4) ? 0xFF : 0));
        actor_events.damaged_racers = static_cast<uint8_t>(rng.next() & racers & (rng.one_in(5) ? 0xFF : 0));
        actor_events.captured_racers = static_cast<uint8_t>(rng.next() & racers & (rng.one_in(6) ? 0xFF : 0));
        actor_events.bite_mask = static_cast<uint8_t>(rng.next() & racers & (rng.one_in(6) ? 0xFF : 0));
        actor_events.cannonball_hit_racers = static_cast<uint8_t>(rng.next() & racers & (rng.one_in(7) ? 0xFF : 0));
        actor_events.switch_on_racers = static_cast<uint8_t>(rng.next() & racers & (rng.one_in(7) ? 0xFF : 0));
        actor_events.prop_knock_racers = static_cast<uint8_t>(rng.next() & racers & (rng.one_in(8) ? 0xFF : 0));
        actor_events.teepee_tick_racers = static_cast<uint8_t>(rng.next() & racers & (rng.one_in(8) ? 0xFF : 0));
        actor_events.dolmar_rebound_racers = static_cast<uint8_t>(rng.next() & racers & (rng.one_in(9) ? 0xFF : 0));
        actor_events.dolmar_landings = rng.sparse64(busy ? 40 : 2);
        actor_events.cannonball_launches = rng.sparse64(busy ? 40 : 2);
        actor_events.cannonball_bursts = rng.sparse64(busy ? 40 : 1);
        for (uint64_t& r : actor_events.rock_states) r = rng.sparse64(busy ? 30 : 1);

        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int ok = route_audio_mesh_tick(&a, &f);
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(ok, 1) << "tick " << t << ": " << err;
        // Folding t after the text makes the same line on another tick give another sum, and lets
        // a tick that prints nothing count too.
        sums.lines = fold(tova_fnv1a32_update(sums.lines, out.data(), out.size()), t);
        sums.errors = fold(tova_fnv1a32_update(sums.errors, err.data(), err.size()), t);
        // The frame buffer is hashed after each tick, also when the tick was paused or repeated.
        sums.frames = fold(tova_fnv1a32_update(sums.frames, a.frame, sizeof a.frame), t);
        bool sounding = false;
        for (int16_t v : a.frame) sounding = sounding || v != 0;
        sums.sounding_frames += sounding ? 1 : 0;
        sums.answers = answers(fold(sums.answers, static_cast<uint32_t>(ok)), a, *settled);
    }
    return sums;
}

struct long_run_case {
    const char* name;
    race_setup setup;
    uint32_t ticks;
    checksums expected;
};

TEST(MeshAudioLongRun, EveryLineFrameAndAnswerStaysAsItWas) {
    // The setup reads mode, sound set, racers, local mask, seed. The four literals hold for just
    // this seed, tick count and order of draws; a wanted change in sound or output needs new ones.
    // `sounding_frames` stays 0 here, as it is not compared for equality.
    const long_run_case cases[] = {
        {"Quick Run, sound set, 8 racers (2 local)",
         {4, AUDIO3D_SET, 8, 3, 11},
         420,
         {0xef00d5bf, 0xb92e1c3d, 0xb2f433b8, 0x499e045a}},
        {"Battle, no sound set, 4 racers (1 local)",
         {16, 0, 4, 1, 29},
         300,
         {0x4fbed88b, 0x54d9128d, 0x22bb4d95, 0x94fadc98}},
    };
    for (const long_run_case& c : cases) {
        SCOPED_TRACE(c.name);
        const checksums got = run_race(c.setup, c.ticks);
        EXPECT_EQ(got.lines, c.expected.lines);
        EXPECT_EQ(got.errors, c.expected.errors);
        EXPECT_EQ(got.frames, c.expected.frames);
        EXPECT_EQ(got.answers, c.expected.answers);
        // A director that rendered only silence would give steady checksums as well, so more than
        // 210 of 420 and 150 of 300 frames must hold a non-zero sample.
        EXPECT_GT(got.sounding_frames, c.ticks / 2) << "most frames sound";
    }
}

}  // namespace
