// One whole Time Trial through the 3D course host: creates the host over PACK, configures a
// Time Trial for DRIVER with its records in DATA_DIR, launches COURSE, skips the intro, lets the
// route aid drive to the result screen, picks the replay and plays it to its end. The host's
// "3D " lines go to stdout. Exit 0 when the replay passed, 1 otherwise, 2 on bad arguments.
// usage: course_3d_host_run PACK DATA_DIR COURSE DRIVER
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include "frontend/buttons.h"
#include "host3d/course_host.h"
#include "race3d/route_aid.h"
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

}  // namespace

int main(int argc, char** argv) {
    uint32_t course = 0, driver = 0;
    if (argc != 5 || !number(argv[3], &course) || !number(argv[4], &driver)) {
        std::fprintf(stderr, "usage: %s PACK DATA_DIR COURSE DRIVER\n", argc > 0 ? argv[0] : "course_3d_host_run");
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
    if (!orvane_course_3d_host_configure(h, pack->view.deterministic_sha256, driver, argv[2], nullptr) ||
        !orvane_course_3d_host_launch(h, course, 0)) {
        std::fprintf(stderr, "cannot launch course %u: %s\n", course, orvane_course_3d_host_error(h));
        return 1;
    }

    // Menu buttons are pressed on one tick and released on the next, so every press is new. On
    // the result screen the second row watches the replay; once it ended, the third row leaves.
    bool asked = false, passed = false;
    for (uint32_t t = 0; t < 400000 && orvane_course_3d_host_active(h); ++t) {
        const bool release = (t & 1u) != 0;
        uint16_t buttons = 0;
        uint32_t input = 0;
        if (h->driving && h->intro_running) {
            buttons = release ? 0 : ORVANE_BUTTON_A;
        } else if (h->driving && !h->replay_active && h->trial_racer.run.phase != orvane_mesh_phase_finished) {
            orvane_mesh_drive_input d{};
            if (orvane_mesh_time_trial_pilot(&h->trial_racer, &d, message, sizeof message) != 0) {
                std::fprintf(stderr, "route aid: %s\n", message);
                return 1;
            }
            input = static_cast<uint16_t>(static_cast<uint16_t>(d.steering)) | (uint32_t{d.buttons} << 16);
        } else if (h->driving && !h->replay_active && !release) {
            if (asked) passed = h->replay_playback.status == ORVANE_MESH_REPLAY_COMPLETE;
            const uint32_t row = asked ? 2 : 1;
            buttons = h->menu_cursor != row ? ORVANE_BUTTON_DOWN : ORVANE_BUTTON_A;
            if (buttons == ORVANE_BUTTON_A) asked = true;
        }
        orvane_course_3d_host_tick_driving(h, input, buttons);
    }
    std::fflush(stdout);
    return passed ? 0 : 1;
}
