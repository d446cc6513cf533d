// The extras the classic course and records pages draw over the flow's page.
#include <cstdio>

#include "shell/race_start.h"
#include "shell/shell_3d.h"
#include "frontend/gp_progress_render.h"
#include "frontend/menu_image.h"
#include "frontend/menu_text.h"
#include "hosts/time_trial_records_render.h"
#include "frame/software_frame.h"

namespace {

// The records drawings: 0 drawn, 1 nothing to draw, anything else a failure.
bool drawn_or_nothing(int status) {
    // Any status other than these two makes the caller fail the shell, so a page with nothing to
    // draw must report 1 and not an error.
    return status == ORVANE_FRONTEND_DRAWN || status == 1;
}

// Returns 1 when the page needs no extras as well as after drawing them; 0 comes only through
// game_shell_fail, which has then set the failed step.
int records_extras(game_application* app) {
    const orvane_frontend_flow& flow = app->flow;
    const bool settled = flow.transition_timer == 0;
    orvane_software_frame native;
    if (flow.page == ORVANE_PAGE_COURSE) {
        if (flow.mode == 0 && flow.course_view == 0) {
            // Here 1 is the success value, so the status must not go through drawn_or_nothing,
            // which would also accept ORVANE_FRONTEND_DRAWN.
            if (!orvane_software_frame_native_view(&native, &app->target.frame, 1) ||
                orvane_gp_progress_render(app->pack, &flow, &app->cup_access, &native) != 1)
                return game_shell_fail(app, "GP cup records render");
        } else if (flow.mode == 1 && flow.course_view == 2) {
            if (settled && flow.ghost_choices != 0 &&
                (!orvane_software_frame_native_view(&native, &app->target.frame, 1) ||
                 !drawn_or_nothing(
                     orvane_time_trial_ghost_choice_render(app->pack, &flow, &app->menu_records, &native))))
                return game_shell_fail(app, "Time Trial ghost choice render");
            // Leaves before the invalidation below, so the loaded records survive in this view
            // even while a transition runs or there are no ghost choices.
            return 1;
        }
        // The cup view also arrives here after drawing, since only the ghost choice view keeps the
        // records.
        game_shell_invalidate_menu_records(app);
        return 1;
    }
    if (flow.page != ORVANE_PAGE_RECORDS) {
        game_shell_invalidate_menu_records(app);
        return 1;
    }
    // Nothing is loaded or drawn until the transition timer reaches 0, but records already loaded
    // are kept.
    if (flow.course_view < 2 || !settled || flow.race_course_id == 0) return 1;
    if (!game_shell_load_menu_records(app)) {
        std::printf("course=%u mode=Time Trial records state=load failed\n", flow.race_course_id);
        return game_shell_fail(app, "Time Trial records content");
    }
    if (!orvane_software_frame_native_view(&native, &app->target.frame, 1) ||
        !drawn_or_nothing(orvane_time_trial_records_render(app->pack, &flow, &app->menu_records, &native))) {
        std::printf("course=%u mode=Time Trial records state=render failed\n", flow.race_course_id);
        return game_shell_fail(app, "Time Trial records render");
    }
    return 1;
}

// Why the course page's 3D course did not start, over everything else.
int course_notice(game_application* app) {
    const char* notice = game_shell_course_notice(app, true);
    if (!notice) return 1;
    orvane_software_frame native;
    if (!orvane_software_frame_native_view(&native, &app->target.frame, 1) ||
        !orvane_menu_notice(app->pack, &native, notice))
        return game_shell_fail(app, "course page notice render");
    return game_shell_course_notice_shown(app, &app->target.frame) || game_shell_fail(app, "course notice capture");
}

}  // namespace

// The notice comes second so that it covers the records; if the records fail, it is skipped and
// their failed step stands.
int game_shell_render_course_extras(game_application* app) { return records_extras(app) && course_notice(app); }
