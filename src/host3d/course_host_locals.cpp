// Local races of the 3D course host: Quick Run, VS and Battle. Not built yet: every start answers
// one clear line, and every other mode runs the driving tick with player one's input.
#include <cstdio>

#include "host3d/course_host_internal.h"

namespace host3d {

void host_tick_locals(orvane_course_3d_host* h, const orvane_course_3d_local_input* inputs, uint16_t buttons) {
    if (!race_mode(h)) host_tick_driving(h, inputs[0], buttons);
}

int begin_local_race(orvane_course_3d_host* h) {
    char text[64];
    std::snprintf(text, sizeof text, "%s races are not available in this build", mode_line_name(h->mode, "Local"));
    return trial_error(h, text);
}

int apply_driver_rules(orvane_course_3d_host* h, const uint32_t*, uint32_t) {
    return trial_error(h, "per-racer rules are not available in this build");
}

}  // namespace host3d

using namespace host3d;

void orvane_course_3d_host_tick_locals(orvane_course_3d_host* h, const orvane_course_3d_local_input* inputs,
                                       uint16_t buttons) {
    if (!h || !inputs || !h->active) return;
    host_tick_locals(h, inputs, buttons);
}
