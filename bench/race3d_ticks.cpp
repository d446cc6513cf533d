// 3D Time Trial ticks per second on one core on the fixture ring, driven by the CPU driver race
// after race (a fresh racer at every finish): the plain tick, the items tick, and the items and
// actors tick on the ring with every actor family under a sky; and nanoseconds per state checksum. The aim
// with items and actors is 2,000 times real time: 119,455 ticks a second. Then the 3D race tick:
// an eight-racer Grand Prix with items and actors (racer 0 on the route aid, seven computer
// racers), and an eight-racer Battle of pilots with items on the arena.
//   race3d_ticks [CASE]   one case alone (for a profiler): plain, items, actors, race, battle or
//   checksum; all of them without.
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "race3d/cpu_driver.h"
#include "race3d/mesh_replay.h"
#include "race3d/race_session.h"
#include "race3d/route_aid.h"
#include "support/bench_short.h"
#include "support/course3d_ring.h"
#include "support/item_test_rules.h"
#include "race3d/time_trial.h"
#include "support/mesh_time_trial_actors.h"
#include "support/mesh_time_trial_run.h"

namespace {

using clock_type = std::chrono::steady_clock;
// About 59.73 ticks make one second of play, so dividing a measured rate by this gives the
// multiple of real time: 59,727 ticks/s prints as 1000 x.
constexpr double kTicksPerSecond = 262144.0 / 4389.0;
// The aim is only printed beside the result; a slower rate does not change the exit status.
constexpr double kAim = 2000.0;
const double kMeasureSeconds = bench_count(2.0, 0.1);

// Races the CPU driver for kMeasureSeconds: `tick` runs one tick (0 done), `restart` sets up the
// next race after a finish (false on failure). Ticks per second, or -1 on a failure.
template <class Tick, class Restart>
double race_rate(orvane_mesh_racer& racer, Tick tick, Restart restart, uint64_t* races) {
    orvane_mesh_cpu cpu{};
    // restart must come first: the racer is still zeroed when race_rate is called, and the driver
    // is set up from the racer it is handed.
    if (!restart() || orvane_mesh_cpu_init(&cpu, &racer, -1, nullptr, 0) != 0) return -1;
    uint64_t ticks = 0;
    const auto start = clock_type::now();
    double elapsed = 0;
    while (elapsed < kMeasureSeconds) {
        // The clock is read once per 1000 ticks, which keeps its cost out of the rate. A
        // measurement therefore ends on a whole batch and runs somewhat past kMeasureSeconds.
        for (int k = 0; k < 1000; ++k) {
            orvane_mesh_drive_input d{};
            if (orvane_mesh_cpu_input(&cpu, &racer, &d, nullptr, 0) != 0) return -1;
            // Steering fills the low 16 bits and the buttons start at bit 16. Without the cast to
            // 16 bits a negative steering would sign-extend over the buttons: steering -1 with
            // buttons 1 must give 0x0001FFFF.
            const uint32_t input = static_cast<uint16_t>(d.steering) | (uint32_t{d.buttons} << 16);
            // The first item byte is 1 on ticks 0, 97, 194 and so on. The count runs on across
            // races, so the presses fall on different race ticks after a restart. The plain tick
            // ignores these bytes.
            const uint8_t item_input[4] = {static_cast<uint8_t>(ticks % 97 == 0), 0, 0, 0};
            if (tick(input, item_input) != 0) return -1;
            ++ticks;
            if (racer.run.phase == orvane_mesh_phase_finished) {
                // The driver is set up again with the racer so that nothing it kept from the
                // finished race steers the next one. Both setups happen inside the timed span and
                // count towards the rate.
                if (!restart() || orvane_mesh_cpu_init(&cpu, &racer, -1, nullptr, 0) != 0) return -1;
                *races += 1;
            }
        }
        elapsed = std::chrono::duration<double>(clock_type::now() - start).count();
    }
    return static_cast<double>(ticks) / elapsed;
}

double measure(const mesh_tt_course& c, bool items, uint64_t* races) {
    orvane_mesh_racer racer{};
    auto world = std::make_unique<orvane_mesh_items>();
    auto events = std::make_unique<orvane_mesh_item_events>();
    uint8_t publication[14];
    // The two lambdas and race_rate share one racer by reference: the driver reads it, the tick
    // advances it and restart overwrites it in place. The publication and events are outputs that
    // nothing here reads.
    return race_rate(
        racer,
        [&](uint32_t input, const uint8_t item_input[4]) {
            return items ? orvane_mesh_time_trial_tick_items(&racer, world.get(), &c.config, input, item_input,
                                                             publication, events.get(), nullptr, 0)
                         : orvane_mesh_time_trial_tick(&racer, input, publication, nullptr, 0);
        },
        [&] {
            racer = mesh_tt_racer(c);
            // A plain run leaves the item world untouched, so its restart cannot fail. With items,
            // each race sets the world up with the same arguments.
            return !items || orvane_mesh_items_init(world.get(), &c.config, 7, nullptr, 0) == 0;
        },
        races);
}

double measure_actors(const mesh_tt_v3_course& c, uint64_t* races) {
    orvane_mesh_racer racer{};
    // Empty until the first restart, which race_rate calls before any tick.
    std::unique_ptr<orvane_mesh_items> items;
    auto actors = std::make_unique<orvane_mesh_course_actors>();
    auto events = std::make_unique<orvane_mesh_item_events>();
    orvane_mesh_course_actor_events actor_events{};
    uint8_t publication[14];
    return race_rate(
        racer,
        [&](uint32_t input, const uint8_t item_input[4]) {
            // The item pointer is fetched anew on each tick because restart replaces the object; a
            // pointer saved outside the lambda would dangle after the first finish.
            return orvane_mesh_time_trial_tick_actors(&racer, items.get(), c.owner(), actors.get(),
                                                      c.actors_config.get(), input, item_input, publication,
                                                      events.get(), &actor_events, nullptr, 0);
        },
        [&] {
            racer = mesh_tt_v3_racer(c);
            items = mesh_tt_v3_items(c);
            *actors = *c.actors;
            // The actors were copied over the existing object, leaving the course's own set as the
            // starting state for the next race. A missing item world ends the measurement with -1.
            return items != nullptr;
        },
        races);
}

// Eight-racer race ticks for kMeasureSeconds, a fresh race whenever one is over: `start` builds
// it, racer 0's input comes from `drive`. Ticks per second, or -1 on a failure.
template <class Start, class Drive>
double race_session_rate(Start start, Drive drive, uint64_t* races) {
    auto race = std::make_unique<orvane_mesh_race>();
    // start rebuilds this same object for each later race, so it must cope with one that has
    // already been run.
    if (!start(*race)) return -1;
    uint8_t reports[8][ORVANE_MESH_RACE_REPORT];
    uint64_t ticks = 0;
    const auto begin = clock_type::now();
    double elapsed = 0;
    while (elapsed < kMeasureSeconds) {
        // One tick here advances the whole field, so the result counts race ticks, not racer
        // ticks: 1000 ticks/s with eight racers means 8000 racer updates a second.
        for (int k = 0; k < 200; ++k) {
            // Inputs are cleared on every tick, so a drive function need only write what it wants
            // pressed. Both callers fill slot 0 and leave the other seven at zero.
            uint32_t in[8] = {};
            orvane_course_3d_item_input item[1] = {};
            // The order matters: drive fills the inputs from the race before the tick, and if it
            // fails the tick is not run.
            if (!drive(*race, ticks, in, item) ||
                orvane_mesh_race_tick_items(race.get(), in, item, reports, nullptr, 0) != 0)
                return -1;
            ++ticks;
            if (race->over != 0) {
                if (!start(*race)) return -1;
                *races += 1;
            }
        }
        elapsed = std::chrono::duration<double>(clock_type::now() - begin).count();
    }
    return static_cast<double>(ticks) / elapsed;
}

double measure_grand_prix(const mesh_tt_v3_course& c, uint64_t* races) {
    return race_session_rate(
        [&](orvane_mesh_race& race) {
            if (orvane_mesh_race_init_mode(&race, &c.ring->course, &c.rules, orvane_mesh_mode_gp, 1, 8, nullptr, nullptr,
                                           0) != 0)
                return false;
            // The race keeps a pointer to the mesh, so the course must outlive the race.
            race.collision_mesh = c.config.collision_mesh;
            return orvane_mesh_race_enable_items(&race, &c.item_rules, 11, nullptr, 0) == 0 &&
                   orvane_mesh_race_enable_actors(&race, c.actors_config.get(), nullptr, 0) == 0;
        },
        [](const orvane_mesh_race& race, uint64_t ticks, uint32_t* in, orvane_course_3d_item_input* item) {
            // The route aid takes a single racer, so a view of racer 0 is made on every tick; that
            // cost is part of the measured rate.
            const orvane_mesh_racer view = orvane_mesh_race_view(race, 0);
            orvane_mesh_drive_input d{};
            if (orvane_mesh_time_trial_pilot(&view, &d, nullptr, 0) != 0) return false;
            in[0] = static_cast<uint16_t>(d.steering) | (uint32_t{d.buttons} << 16);
            item[0].use_item = ticks % 89 == 0 ? 1 : 0;
            return true;
        },
        races);
}

// The arena's collision index serves the racers and the pilots' line of sight, as the host's does.
double measure_battle(const course3d_ring_under_test& arena, const orvane_mesh_item_rules& items, uint64_t* races) {
    // Held in this scope because the races use its mesh until race_session_rate returns; the
    // closer then releases it.
    std::unique_ptr<orvane_mesh_collision_index, mesh_tt_index_closer> index(
        orvane_mesh_collision_index_create(&arena.course, nullptr, 0));
    if (index == nullptr) return -1;
    const orvane_mesh* mesh = orvane_mesh_collision_index_course(index.get());
    return race_session_rate(
        [&](orvane_mesh_race& race) {
            if (orvane_mesh_race_init_mode(&race, &arena.course, &arena.rules, orvane_mesh_mode_battle, 1, 8, nullptr,
                                           nullptr, 0) != 0)
                return false;
            race.collision_mesh = mesh;
            return orvane_mesh_race_enable_items(&race, &items, 21, nullptr, 0) == 0;
        },
        [](const orvane_mesh_race& race, uint64_t, uint32_t* in, orvane_course_3d_item_input* item) {
            // The pilot chooses both the driving input and the item use, so the tick count is not
            // needed here.
            return orvane_mesh_battle_pilot(&race, 0, &in[0], &item[0], nullptr, 0) == 0;
        },
        races);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string only = argc > 1 ? argv[1] : "";
    // Without an argument each case runs. A name that matches no case measures nothing, and the
    // program still returns 0 once the courses are open.
    const auto wanted = [&](const char* name) { return only.empty() || only == name; };
    auto c = mesh_tt_course_open();
    if (!c->opened) {
        std::fprintf(stderr, "race3d_ticks: the fixture ring did not open\n");
        return 1;
    }
    for (bool items : {false, true}) {
        if (!wanted(items ? "items" : "plain")) continue;
        uint64_t races = 0;
        const double rate = measure(*c, items, &races);
        if (rate < 0) {
            std::fprintf(stderr, "race3d_ticks: a %s tick failed\n", items ? "items" : "plain");
            return 1;
        }
        std::printf("3D Time Trial %-6s ticks: %.0f ticks/s (%.0f x real time, aim %.0f x; %llu races)\n",
                    items ? "items" : "plain", rate, rate / kTicksPerSecond, kAim,
                    static_cast<unsigned long long>(races));
    }
    auto v3 = mesh_tt_v3_open(0, true, true);
    if (wanted("actors")) {
        uint64_t races = 0;
        // A course that did not open is turned into the same -1 as a failed tick, so one check
        // covers both.
        const double rate = v3->opened ? measure_actors(*v3, &races) : -1;
        if (rate < 0) {
            std::fprintf(stderr, "race3d_ticks: an items and actors tick failed\n");
            return 1;
        }
        std::printf("3D Time Trial items+actors ticks: %.0f ticks/s (%.0f x real time, aim %.0f x; %llu races)\n",
                    rate, rate / kTicksPerSecond, kAim, static_cast<unsigned long long>(races));
    }
    if (wanted("race")) {
        uint64_t gp_races = 0;
        const double gp = measure_grand_prix(*v3, &gp_races);
        if (gp < 0) {
            std::fprintf(stderr, "race3d_ticks: a Grand Prix race tick failed\n");
            return 1;
        }
        std::printf("3D race 8 racers items+actors ticks: %.0f ticks/s (%.0f x real time, aim 500 x; %llu races)\n",
                    gp, gp / kTicksPerSecond, static_cast<unsigned long long>(gp_races));
    }
    if (wanted("battle")) {
        course3d_fixture_options arena_options;
        arena_options.battle_arena = true;
        auto arena = course3d_ring({}, 0, arena_options);
        uint64_t battles = 0;
        const orvane_mesh_item_rules battle_items = test_item_rules();
        const double battle = arena->opened ? measure_battle(*arena, battle_items, &battles) : -1;
        if (battle < 0) {
            std::fprintf(stderr, "race3d_ticks: a Battle race tick failed\n");
            return 1;
        }
        std::printf("3D Battle 8 pilots items ticks: %.0f ticks/s (%.0f x real time; %llu Battles)\n", battle,
                    battle / kTicksPerSecond, static_cast<unsigned long long>(battles));
    }
    // The checksum case comes last, so a run limited to another case ends here with success.
    if (!wanted("checksum")) return 0;

    const orvane_mesh_racer racer = mesh_tt_racer(*c);
    const int kChecksums = bench_count(2000000, 20000);
    // Folding each checksum into a value that is printed keeps the compiler from removing the
    // loop. It also gives a figure to compare between builds with the same count.
    uint64_t fold = 0;
    const auto start = clock_type::now();
    for (int i = 0; i < kChecksums; ++i) {
        // A fresh copy with its own tick number makes the input differ on each pass. The copying
        // is included in the nanoseconds reported.
        orvane_mesh_time_trial run = racer.run;
        run.tick = static_cast<uint32_t>(i);
        fold ^= orvane_mesh_time_trial_checksum(&run);
    }
    const double ns = std::chrono::duration<double, std::nano>(clock_type::now() - start).count() / kChecksums;
    std::printf("3D Time Trial state checksum: %.1f ns (fold %016llx)\n", ns, static_cast<unsigned long long>(fold));
    return 0;
}
