#include "shell/aid_hooks.h"

namespace {

// The hooks of a program without developer aids: every step accepts, nothing is pressed or
// checked, and a 3D frame is presented at whole ticks.
const game_shell_aid_hooks no_aids = {
    [](game_application*) { return 1; },
    [](game_application*) { return 1; },
    [](game_application*) { return 1; },
    [](game_application*, uint16_t*) { return 1; },
    [](game_application*) { return 1; },
    [](game_application*, const orvane_time_trial_host_result*) { return 1; },
    [](game_application*, const orvane_gp_host_result*) { return 0; },
    [](game_application*, const orvane_gp_host_result*) {},
    [](game_application*, const orvane_gp_host_result*) { return 1; },
    [](game_application*) { return 1; },
    [](game_application*) { return 1; },
    [](const game_application*) { return uint32_t{0x10000}; },
    [](game_application*) { return 1; },
    [](game_application*, uint16_t, orvane_course_3d_local_input*, uint32_t*) { return 1; },
    [](game_application*, uint16_t, orvane_course_3d_local_input*) { return 1; },
};

const game_shell_aid_hooks* installed = &no_aids;

}  // namespace

const game_shell_aid_hooks& game_shell_aids() {
    return *installed;
}

int game_shell_install_aid_hooks(const game_shell_aid_hooks* hooks) {
    installed = hooks ? hooks : &no_aids;
    return 1;
}
