// The falling snowflakes of snowy courses, drawn over the finished race scene inside the centred
// 240-column native area of the frame; on scaled frames at the sub-pixel flake positions the
// presentation carries.
#pragma once

#include "frame/software_frame.h"

struct orvane_race_scene;
struct orvane_gp_race_presentation;

// 1 ok (also when the snow is off); 0 for more than 12 flakes, missing flake art, or an active
// flake whose art index is above 2 or whose picture is empty.
int render_snow_weather(const orvane_race_scene* scene, const orvane_gp_race_presentation* presentation,
                        orvane_software_frame* frame);
