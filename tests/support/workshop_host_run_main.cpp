// workshop_host_run MODS_ROOT STEPS...: the course workshop over a mods folder, one tick per
// step token (tokens split on spaces, across all arguments):
//   button names "a", "b", "select", "start", "right", "left", "up", "down", "r", "l", joined with
//   "+" for several at once, and "none";
//   keys "ctrl+s", "ctrl+z", "ctrl+y", "F5", "F6", "delete", "backspace", "pageup", "pagedown";
//   pointer "wheel:N", "move:X,Y", "click:X,Y" and "rclick:X,Y" in canvas pixels.
// A key or pointer token is offered as an event before a tick without buttons. Every tick the
// host is asked for a test drive over fixture.pack (TOVA_FIXTURE_PACK, else built in memory), as
// the shell does, and a 1280 x 720 canvas is drawn. Each status change prints
// "workshop status: %s"; the end prints "workshop: active=%u slot=%u pieces=%u changed=%u".
// Exit 0; 1 for bad operands.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "canvas/ui_canvas.h"
#include "support/fixture_pack.h"
#include "support/workshop_steps.h"
#include "workshop/course_editor_host.h"

namespace {

struct host_close {
    void operator()(course_editor_host* h) const { course_editor_host_close(h); }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: workshop_host_run MODS_ROOT STEPS...\n");
        return 1;
    }
    std::vector<workshop_step> steps;
    for (int i = 2; i < argc; ++i) {
        std::stringstream tokens(argv[i]);
        std::string token;
        while (tokens >> token) {
            workshop_step s;
            if (!workshop_step_parse(token, &s)) {
                std::fprintf(stderr, "workshop_host_run: unknown step '%s'\n", token.c_str());
                return 1;
            }
            steps.push_back(s);
        }
    }
    const char* pack_path = fixture_pack_path();
    std::unique_ptr<fixture_pack_file> base = pack_path ? fixture_pack_load(pack_path) : fixture_pack_build();
    if (base->status != 0) {
        std::fprintf(stderr, "workshop_host_run: cannot open fixture.pack\n");
        return 1;
    }
    std::unique_ptr<course_editor_host, host_close> host(course_editor_host_create(argv[1]));
    if (!host) {
        std::fprintf(stderr, "workshop_host_run: cannot create the workshop over '%s'\n", argv[1]);
        return 1;
    }
    std::vector<uint32_t> pixels(1280u * 720u);
    ui_canvas canvas;
    ui_canvas_init(&canvas, pixels.data(), 1280, 720, 1280);
    std::string status;
    auto report = [&]() {
        if (status != host->status) {
            status = host->status;
            std::printf("workshop status: %s\n", status.c_str());
        }
    };
    course_editor_host_render(&canvas, host.get());
    report();
    for (const workshop_step& s : steps) {
        workshop_step_run(host.get(), s);
        // The shell runs a started test drive; here it ends at once.
        if (course_editor_host_test(host.get(), &base->view, nullptr)) course_editor_host_test_return(host.get());
        course_editor_host_render(&canvas, host.get());
        report();
    }
    std::printf("workshop: active=%u slot=%u pieces=%u changed=%u\n", host->active, host->slot,
                host->document.current.count, static_cast<unsigned>(course_editor_host_changed(host.get())));
    return 0;
}
