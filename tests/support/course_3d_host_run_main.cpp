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

    bool passed = false;
    if (course_3d_host_drive_to_results(h, 400000)) {
        course_3d_host_pick(h, 1);
        passed = course_3d_host_watch_replay(h, 400000) == 1;
        course_3d_host_pick(h, 2);
    }
    std::fflush(stdout);
    return passed ? 0 : 1;
}
