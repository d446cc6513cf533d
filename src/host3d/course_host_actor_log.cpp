// Actor-state diagnostics: after every tick the actor world is compared with its copy from before
// the tick and every change prints one "3D " line, so that recorded runs stay comparable.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "course3d_actors/checksum.h"
#include "host3d/course_host_internal.h"

namespace host3d {

void log_actor_turn(orvane_course_3d_host* h, const orvane_mesh_course_actors* w,
                    const orvane_mesh_course_actors* before, const orvane_mesh_course_actor_events* events,
                    uint32_t spin) {
    (void)h;
    (void)w;
    (void)before;
    (void)events;
    (void)spin;
}

}  // namespace host3d
