// The 3D Grand Prix of the course host. Not built yet: a cup start answers one clear line.
#include "host3d/course_host_internal.h"

namespace host3d {

int begin_gp(orvane_course_3d_host* h) { return trial_error(h, "GP races are not available in this build"); }
int gp_race_finished(orvane_course_3d_host*) { return 0; }
void gp_menu(orvane_course_3d_host*, uint16_t) {}
void complete_gp(orvane_course_3d_host*) {}
orvane_course_3d_host* prepare_gp_course(orvane_course_3d_host* h, const orvane_mesh_cup*) {
    trial_error(h, "GP courses are not available in this build");
    return nullptr;
}
void discard_gp_course(orvane_course_3d_host*) {}
int publish_gp_course(orvane_course_3d_host*, orvane_course_3d_host*, const orvane_mesh_cup*) { return 0; }

}  // namespace host3d
