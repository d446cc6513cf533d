// The per-course race record that the race opener fills from a pack's race sections; callers
// allocate it on the heap and keep it for the whole race. Its groups are added here as their
// readers arrive, in the record's fixed group order.
#pragma once

#include "pack/course_material.h"
#include "pack/driver_motion.h"
#include "pack/gp_rules.h"
#include "pack/item_rules.h"
#include "race2d/track_material.h"

struct orvane_recovered_race {
    orvane_course_material course_material;  // material group, first part
    orvane_driver_affine_tables driver_affine;
    orvane_driver_art driver_art;
    orvane_gp_finish_cirrel_rules finish_cirrel_rules;
    uint16_t item_art_intro[ORVANE_ITEM_ART_INTRO_COUNT];
    orvane_gp_scoring gp_scoring;  // content id 1
    orvane_mushroom_rules mushroom_rules;
    orvane_item_status_rules item_status_rules;
    orvane_fantel_rules fantel_rules;
    orvane_green_shell_rules green_shell_rules;
    orvane_shell_orbit_rules shell_orbit_rules;
    orvane_red_shell_rules red_shell_rules;
    orvane_banana_rules banana_rules;
    orvane_gp_roulette_rules roulette_rules;
    orvane_player_item_odds player_item_odds;
    orvane_course_item_tables course_item_tables;  // material group, second part
    orvane_driver_motion_group driver_motion;
    orvane_track_material track_material;
};
