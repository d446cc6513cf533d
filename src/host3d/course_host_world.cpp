// Stand-in world drawing until the world drawing lands: the target is the canvas and nothing is drawn.
#include "host3d/course_host_internal.h"

namespace host3d {

void ensure_acceleration(orvane_course_3d_host*) {}

int world_extent(orvane_course_3d_host*, ui_canvas* canvas, uint32_t* width, uint32_t* height) {
    *width = static_cast<uint32_t>(canvas->width);
    *height = static_cast<uint32_t>(canvas->height);
    return 1;
}

int draw_world(orvane_course_3d_host*, ui_canvas*) { return 1; }

}  // namespace host3d
