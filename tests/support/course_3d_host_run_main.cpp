// One whole race through the 3D course host. Without MODE: creates the host over PACK,
// configures a Time Trial for DRIVER with its records in DATA_DIR, launches COURSE, skips the
// intro, lets the route aid drive to the result screen, picks the replay and plays it to its end;
// exit 0 when the replay passed. With MODE (GP, Quick, VS or Battle) and PLAYERS (1 to 4, drivers
// DRIVER, DRIVER + 1, ...): a local race in class 2 with player one on the route aid and the
// others holding accelerate, to its result screen and back to the shell (a Grand Prix continues
// through its races and podium); exit 0 when a race finished and the host returned. The host's
// "3D " lines go to stdout. Exit 1 otherwise, 2 on bad arguments.
// usage: course_3d_host_run PACK DATA_DIR COURSE DRIVER [MODE PLAYERS]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include "platform/menu_input.h"
#include "host3d/course_host.h"
#include "support/course_3d_host_drive.h"
#include "support/fixture_pack.h"

namespace {

struct host_closer {
    void operator()(orvane_course_3d_host* h) const { orvane_course_3d_host_close(h); }
};

bool number(const char* text, uint32_t* out) {
    char* end = nullptr;
    const unsigned long v = std::strtoul(text, &end, 10);
    if (!text[0] || *end || v == 0 || v > 0xFFFFFFFFul) return false;
    *out = static_cast<uint32_t>(v);
    return true;
}

bool mode_named(const char* text, uint32_t* out) {
    static const struct {
        const char* name;
        uint32_t mode;
    } modes[] = {{"GP", ORVANE_MESH_MODE_GP},
                 {"Quick", ORVANE_MESH_MODE_QUICK},
                 {"VS", ORVANE_MESH_MODE_VS},
                 {"Battle", ORVANE_MESH_MODE_BATTLE}};
    for (const auto& m : modes)
        if (std::strcmp(text, m.name) == 0) {
            *out = m.mode;
            return true;
        }
    return false;
}

// Races until the host hands the course back: each result screen is left (a Grand Prix goes on
// through its standings, next races and podium with A). True when a race reached its results.
bool run_local_race(orvane_course_3d_host* h, uint32_t mode) {
    const orvane_course_3d_local_input none[4] = {};
    bool finished = false;
    for (uint32_t round = 0; round < 64 && h->active; ++round) {
        if (!h->driving || h->intro_running || !h->race.over) {
            if (!course_3d_host_drive_race(h, 400000)) break;
            finished = true;
            continue;
        }
        if (mode == ORVANE_MESH_MODE_GP) {
            course_3d_host_press_race(h, ORVANE_BUTTON_A);
            for (int t = 0; t < 70 && h->active; ++t) orvane_course_3d_host_tick_locals(h, none, 0);
        } else {
            course_3d_host_press_race(h, ORVANE_BUTTON_DOWN);
            course_3d_host_press_race(h, ORVANE_BUTTON_A);
        }
    }
    return finished && !h->active;
}

}  // namespace

int main(int argc, char** argv) {
    uint32_t course = 0, driver = 0, mode = ORVANE_MESH_MODE_TIME_TRIAL, players = 1;
    if ((argc != 5 && argc != 7) || !number(argv[3], &course) || !number(argv[4], &driver) ||
        (argc == 7 && (!mode_named(argv[5], &mode) || !number(argv[6], &players) || players > 4))) {
        std::fprintf(stderr, "usage: %s PACK DATA_DIR COURSE DRIVER [GP|Quick|VS|Battle PLAYERS]\n",
                     argc > 0 ? argv[0] : "course_3d_host_run");
        return 2;
    }
    std::error_code made;
    std::filesystem::create_directories(argv[2], made);
    std::unique_ptr<fixture_pack_file> pack = fixture_pack_load(argv[1]);
    if (pack->status != 0) {
        std::fprintf(stderr, "cannot open pack %s\n", argv[1]);
        return 1;
    }
    char message[256] = "";
    std::unique_ptr<orvane_course_3d_host, host_closer> host(
        orvane_course_3d_host_create(&pack->view, message, sizeof message));
    if (!host) {
        std::fprintf(stderr, "%s\n", message);
        return 1;
    }
    orvane_course_3d_host* h = host.get();
    uint32_t drivers[4] = {};
    for (uint32_t p = 0; p < players; ++p) drivers[p] = driver + p;
    const uint8_t* digest = pack->view.deterministic_sha256;
    const int configured = mode == ORVANE_MESH_MODE_TIME_TRIAL
                               ? orvane_course_3d_host_configure(h, digest, driver, argv[2], nullptr)
                               : orvane_course_3d_host_configure_race(h, digest, mode, players, 2, drivers, argv[2], nullptr);
    if (!configured ||
        !orvane_course_3d_host_launch(h, course, 0)) {
        std::fprintf(stderr, "cannot launch course %u: %s\n", course, orvane_course_3d_host_error(h));
        return 1;
    }

    if (mode != ORVANE_MESH_MODE_TIME_TRIAL) {
        const bool finished = run_local_race(h, mode);
        std::fflush(stdout);
        return finished ? 0 : 1;
    }
    bool passed = false;
    if (course_3d_host_drive_to_results(h, 400000)) {
        course_3d_host_pick(h, 1);
        passed = course_3d_host_watch_replay(h, 400000) == 1;
        course_3d_host_pick(h, 2);
    }
    std::fflush(stdout);
    return passed ? 0 : 1;
}
