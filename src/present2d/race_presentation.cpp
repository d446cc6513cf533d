/*
 * Narrows a full race record to the small view the camera setup reads, then sets the camera up
 * from that view. Callers holding only the view can use the other overload directly.
 */
#include "present2d/race_presentation.h"

orvane_presentation_camera_view orvane_presentation_camera_view_of(const orvane_gp_race_presentation& p) {
    orvane_presentation_camera_view v{};
    v.player_x = p.player_x;
    v.player_y = p.player_y;
    v.camera_heading = p.camera_heading;
    v.finish_camera_x = p.finish_camera_x;
    v.finish_camera_y = p.finish_camera_y;
    v.finish_camera_active = p.finish_camera_active;
    v.sky_view_valid = p.sky.sky_view_initialized;
    // A negative road line reads as a large one, which the setup refuses.
    v.sky_road_line = static_cast<uint16_t>(p.sky.sky_road_line);
    v.sky_smooth_line = p.sky.sky_precise_scrolls_valid;
    v.sky_moving_line = p.sky.sky_precise_road_valid;
    // Keeps the low 16 bits, so a prior line of -1 becomes 65535.
    v.sky_moving_row = static_cast<uint16_t>(p.sky.sky_prior_road_line);
    v.sky_moving_row_q16 = p.sky.sky_road_line_q16;
    return v;
}

int setup_presentation_camera(orvane_race_camera* camera, const orvane_gp_race_presentation* presentation,
                              uint32_t scale) {
    if (camera == nullptr || presentation == nullptr) return 0;
    const orvane_presentation_camera_view view = orvane_presentation_camera_view_of(*presentation);
    // Passing a view pointer selects the overload for views, so this call does not recurse.
    return setup_presentation_camera(camera, &view, scale);
}
