// The race opener: validates every race section of one course and fills the caller's race
// record and race rules, from which every 2D race starts. It keeps no state, prints nothing and
// never allocates; on any status but 0 both records hold partial data and must not be used.
//
// Also the readers of the course sections that the opener reads itself: race rules ("RUL1",
// kind 3), route ("RUT1", 4), world ("WLD1", 5), collision ("COL1", 14), item boxes ("OBJ1",
// 25), coins ("CIN1", 27), start grid ("GPG1", 34) and default Time Trial records ("TTR1", 93).
// Each returns 1 when the section passes every check (and only then writes), else 0.
#pragma once

#include <cstdint>

#include "pack/asset_pack.h"
#include "pack/content_registry.h"
#include "pack/recovered_race.h"

enum orvane_recovered_pack_status : int {
    ORVANE_RECOVERED_PACK_OK = 0,
    ORVANE_RECOVERED_PACK_INVALID_ARGUMENT = 1,
    ORVANE_RECOVERED_PACK_MISSING_SECTION = 2,
    ORVANE_RECOVERED_PACK_BAD_PAYLOAD = 3,
    ORVANE_RECOVERED_PACK_UNSUPPORTED_CONTENT = 4,
};

// Zeroes both records, then opens the selected course for the selected character under the
// pack view's handling mode. Returns an orvane_recovered_pack_status.
int orvane_recovered_pack_open_race(const orvane_asset_pack* pack, const orvane_content_selection* selection,
                                    orvane_recovered_race* race, orvane_race_rules* rules);

// "ok", "invalid_argument", "missing_section", "bad_payload", "unsupported_content", or
// "invalid_status" for any other value.
const char* orvane_recovered_pack_status_name(int status);

// RUL1 into the setup: the eight record key words, the start pose, route and finish modes,
// finish line, laps, countdown, rescue penalty, start raster byte and the version-2 extra byte.
int parse_rules(const orvane_asset_pack_section* section, orvane_race_session_setup* setup);

// RUT1 into the route group of the race record; the setup (whose start checkpoint must lie
// below the route length) gets the route points, lane bytes, alternative routes, CPU target
// rows and route start offsets.
int parse_route(const orvane_asset_pack_section* section, orvane_recovered_race* race,
                orvane_race_session_setup* setup);

// WLD1: both planes copied, the terrain plane in use pointed at the payload's own plane, and
// the track raster and terrain grid views set over the copies.
int parse_world(const orvane_asset_pack_section* section, orvane_recovered_race* race);

// COL1: the collision tables and their three views.
int parse_collision(const orvane_asset_pack_section* section, orvane_recovered_race* race);

// OBJ1: the item boxes, and the rules' item box list.
int parse_course_objects(const orvane_asset_pack_section* section, orvane_recovered_race* race,
                         orvane_race_rules* rules);

// CIN1: the coins placed on their 8-pixel cells, and the rules' coin list.
int parse_course_coins(const orvane_asset_pack_section* section, orvane_recovered_race* race,
                       orvane_race_rules* rules);

// GPG1: eight slots, or four in a battle arena (route mode 3), and the rules' start grid.
int parse_gp_grid(const orvane_asset_pack_section* section, uint32_t route_mode, orvane_recovered_race* race,
                  orvane_race_rules* rules);

// TTR1: the six default Time Trial records.
int parse_default_records(const orvane_asset_pack_section* section, orvane_recovered_race* race);
