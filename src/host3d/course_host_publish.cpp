// Stand-ins until the presentation publishers join this build: every tick publishes nothing.
#include "host3d/course_host_internal.h"

namespace host3d {

int publish_chase(orvane_course_3d_host*, uint32_t) { return 1; }
int publish_animation(orvane_course_3d_host*, uint32_t) { return 1; }
void publish_vfx(orvane_course_3d_host*, uint32_t, int) {}

}  // namespace host3d
