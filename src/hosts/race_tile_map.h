// The drawn copy of a 2D course's 8-pixel tile map that the race hosts keep for their scenes: the
// course's cells with the item boxes marked on it, and the marks following the boxes as racers
// take them. Shared by the GP host and the local multiplayer host.
#pragma once

#include <cstdint>

#include "pack/road_map.h"
#include "gp2d/gp_session.h"

struct orvane_race_scene;

constexpr uint8_t ORVANE_ITEM_BOX_TILE = 192;       // every box's cell when the race begins
constexpr uint8_t ORVANE_LIVE_ITEM_BOX_TILE = 193;  // a box still standing

enum race_tile_map_status : int {
    RACE_TILE_MAP_OK = 1,
    RACE_TILE_MAP_NO_MEMORY = 0,
    RACE_TILE_MAP_BOX_OUTSIDE = -1,
};

// A heap copy of the course's map (the map's size, at least one byte) with tile 192 on the cell
// of every item box of the session (16.16 coordinates, so a cell is the value / 0x80000). On a
// failure *out stays null.
race_tile_map_status race_tile_map_open(const orvane_road_map_asset* map, const orvane_gp_race_session* session,
                                        uint8_t** out);
// Brings the copy up to the race: every cell where the session's live terrain plane differs from
// the course's map takes the live cell (the coins the race marks and takes), then every box still
// standing shows tile 193; boxes outside the map are skipped.
void race_tile_map_refresh(uint8_t* tile_map, const orvane_road_map_asset* map,
                           const orvane_gp_race_session* session);
// The scene draws its road from the copy.
void race_tile_map_attach(orvane_race_scene* scene, uint8_t* tile_map, const orvane_road_map_asset* map);
