// The 3D race audio tick through the director: 8 racers (two local), 64 actors in each of the
// Dolmar, cannonball and rock families with every landing, shot and rock phase bit set, and 1,024
// item events, on the synthetic 3D audio pack. Prints microseconds per item audio step and per
// whole tick (commands, cues and one frame; the tick's lines go to /dev/null while timed).
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "audio3d/mesh_audio.h"
#include "audio3d/mesh_item_audio.h"
#include "support/audio3d_pack.h"
#include "support/bench_short.h"

namespace {

// Times two loops of kTicks ticks over one fixed, heavily loaded world: first the item audio step
// called directly, then the whole director tick. The audio is begun once for both. The first loop
// borrows voice data from it but keeps its own step state, while the second drives the audio
// itself. Standard output is redirected before the begin call and restored on every path out after
// that, so the two result lines still reach the caller.
const int kTicks = bench_count(300, 30);

// Every item event a shell hit, and every landing, shot and rock phase bit set.
struct world : audio3d_world {
    // Fills the load once; neither loop in main refills it. Racers repeat every eight events, so
    // event 9 belongs to racer 1, and the 1,024 events give each racer 128.
    world() : audio3d_world(8, 3) {
        for (uint32_t i = 0; i < ORVANE_MESH_ITEM_EVENTS; ++i) {
            orvane_mesh_item_event& e = events->events[i];
            e.actor = i % ORVANE_MESH_ITEM_ACTORS;
            e.box = -1;
            e.code = 0x1000;
            e.kind = ORVANE_MESH_ITEM_EVENT_DAMAGED;
            e.racer = static_cast<uint8_t>(i % 8);
            e.other = 255;
        }
        events->count = ORVANE_MESH_ITEM_EVENTS;
        actor_events.dolmar_landings = actor_events.cannonball_launches = actor_events.cannonball_bursts = ~0ull;
        for (uint64_t& r : actor_events.rock_states) r = ~0ull;
    }
};

// Average microseconds per pass since start; n must not be zero. For example, 0.03 s over 300
// passes gives 100 us.
double elapsed_us(std::chrono::steady_clock::time_point start, int n) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() * 1e6 / n;
}

}  // namespace

int main() {
    world w;
    const std::vector<uint8_t> image = raw_pack_write(audio3d_entries());
    orvane_asset_pack pack{};
    if (orvane_asset_pack_open(image.data(), image.size(), &pack) != 0) {
        std::fprintf(stderr, "audio3d tick bench: the pack did not open\n");
        return 1;
    }
    // The block comes from calloc, so it starts zeroed and has to go back through std::free, not
    // delete.
    std::unique_ptr<route_audio, decltype(&std::free)> audio(
        static_cast<route_audio*>(std::calloc(1, sizeof(route_audio))), &std::free);
    route_audio_mesh_config cfg{};
    cfg.pack = &pack;
    cfg.course_id = 101;
    cfg.driver_id = AUDIO3D_DRIVER;
    cfg.music_kind = 16;
    cfg.music_id = 1;
    cfg.race_mode = 4;
    cfg.sound_set_id = AUDIO3D_SET;
    cfg.item_audio = 1;
    // Bits 0 and 1 mark racers 0 and 1 as the local ones; the step request and the frame below use
    // the same mask.
    cfg.local_mask = 3;
    for (uint8_t i = 0; i < 8; ++i) {
        cfg.racer_voice_ids[i] = 20u + i;
        cfg.voice_donors[i] = i;
    }

    const int saved = dup(1);
    const int sink = open("/dev/null", O_WRONLY);
    // Buffered text goes to whatever descriptor 1 names when it is written, so flush before
    // switching it.
    std::fflush(stdout);
    dup2(sink, 1);
    if (!route_audio_mesh_begin(audio.get(), &cfg)) {
        // Flush while descriptor 1 is still the sink; restoring first would let the buffered audio
        // lines out on the real output.
        std::fflush(stdout);
        dup2(saved, 1);
        std::fprintf(stderr, "audio3d tick bench: begin failed\n");
        return 1;
    }

    // The item audio step alone.
    auto out = std::make_unique<orvane_mesh_item_audio_output>();
    // Declared outside the loop, so each step continues from the state the one before it left.
    orvane_mesh_item_audio_state state{};
    orvane_mesh_item_audio_request r{};
    r.items = w.items.get();
    r.item_config = &w.config;
    r.events = w.events.get();
    r.karts = w.karts;
    // Read only after begin has run, because until then the audio block is all zeros.
    r.item_voices = audio->course3d.item_voices;
    r.racer_count = 8;
    r.local_mask = 3;
    r.active_mask = 0xFF;
    for (uint8_t i = 0; i < 8; ++i) r.donors[i] = i;
    r.actor_events = &w.actor_events;
    r.actor_config = w.actor_config.get();
    r.actors = w.actors.get();
    r.impact_voices = audio->hazard_rules.hazard_songs[1];
    char text[256];
    uint64_t cues = 0;
    auto start = std::chrono::steady_clock::now();
    for (int t = 1; t <= kTicks; ++t) {
        r.item_tick = static_cast<uint64_t>(t);
        if (!orvane_mesh_item_audio_step(&state, &r, out.get(), text, sizeof text)) {
            std::fflush(stdout);
            dup2(saved, 1);
            std::fprintf(stderr, "audio3d tick bench: %s\n", text);
            return 1;
        }
        // Summed over the run; the report divides by kTicks in whole numbers, so 2,650 cues over
        // 300 steps would print as 8.
        cues += out->cue_count;
    }
    const double step_us = elapsed_us(start, kTicks);

    // The whole tick.
    route_audio_mesh_frame f{};
    f.race_phase = 1;
    f.lap = 1;
    f.lap_count = 3;
    // Half of the speed limit set on the next line.
    f.speed = 0x8000;
    f.speed_limit = 0x10000;
    f.racer_count = 8;
    f.local_mask = 3;
    f.active_mask = 0xFF;
    f.items = w.items.get();
    f.item_config = &w.config;
    f.item_events = w.events.get();
    f.actor_events = &w.actor_events;
    f.actor_config = w.actor_config.get();
    f.actors = w.actors.get();
    f.karts = w.karts;
    start = std::chrono::steady_clock::now();
    for (int t = 1; t <= kTicks; ++t) {
        f.accepted_tick = static_cast<uint32_t>(t);
        // The world's own tick moves in step with accepted_tick, both running from 1 to kTicks.
        w.items->tick = static_cast<uint32_t>(t);
        if (!route_audio_mesh_tick(audio.get(), &f)) {
            std::fflush(stdout);
            dup2(saved, 1);
            std::fprintf(stderr, "audio3d tick bench: the tick failed at %d\n", t);
            return 1;
        }
    }
    // Taken before the flush, so writing out the last buffered lines is not charged to the ticks.
    const double tick_us = elapsed_us(start, kTicks);
    std::fflush(stdout);
    dup2(saved, 1);
    close(sink);
    close(saved);

    std::printf("audio3d tick: %d ticks, 8 racers, 64 actors per family, %u events, %llu cues per step\n", kTicks,
                ORVANE_MESH_ITEM_EVENTS, static_cast<unsigned long long>(cues / kTicks));
    std::printf("  %.2f us per item audio step, %.2f us per 3D audio tick (aim: under 200)\n", step_us, tick_us);
    return 0;
}
