// export_sources OUT [COURSE_INDEX [TRACK_INDEX]]: writes the section export's source files for
// a course into the folder OUT.
#include <cstdio>
#include <cstdlib>

#include "support/export_sources.h"

int main(int argc, char** argv) {
    if (argc < 2 || argc > 4) {
        std::fprintf(stderr, "usage: export_sources OUT [COURSE_INDEX [TRACK_INDEX]]\n");
        return 2;
    }
    export_sources_plan plan;
    if (argc >= 3) plan.course_index = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10));
    if (argc >= 4) plan.track_index = static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10));
    if (!export_sources_write(export_sources_make(plan), argv[1])) {
        std::fprintf(stderr, "export_sources: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
