/*
 * Keeps a writable copy of a course's tile map in step with a race. Opening copies the course's
 * cells and marks the item boxes, refreshing lays the session's live terrain and standing boxes
 * over that copy, and attaching points a scene at it. The course's own map is only read, and
 * serves as the baseline for spotting live changes.
 */
#include "hosts/race_tile_map.h"

#include <cstdlib>
#include <cstring>

#include "present2d/race_scene.h"

namespace {

// The box's cell index, or false when it lies outside the map.
bool box_cell(const orvane_road_map_asset& map, const orvane_course_item_box& box, uint64_t* cell) {
    // Floor division: a box just left of or above the map is off it, not on its first cell.
    const int64_t cx = int64_t(box.x_q16) >> 19, cy = int64_t(box.y_q16) >> 19;
    // The shift by 19 drops 16 fraction bits and 3 bits for 8 pixels: 0x180000 (pixel 24) is
    // column 3, and -1 stays -1 and is refused here.
    if (cx < 0 || cy < 0 || uint64_t(cx) >= map.width || uint64_t(cy) >= map.height) return false;
    *cell = uint64_t(cy) * map.width + uint64_t(cx);
    // The byte size is checked apart from width and height, so the index also fits the copy made
    // from map->size.
    return *cell < map.size;
}

}  // namespace

race_tile_map_status race_tile_map_open(const orvane_road_map_asset* map, const orvane_gp_race_session* session,
                                        uint8_t** out) {
    *out = nullptr;
    // At least one byte is asked for, because malloc(0) may return null and would look like a lack
    // of memory.
    auto* copy = static_cast<uint8_t*>(std::malloc(map->size ? map->size : 1));
    if (!copy) return RACE_TILE_MAP_NO_MEMORY;
    if (map->size && map->data) std::memcpy(copy, map->data, map->size);
    else if (map->size) std::memset(copy, 0, map->size);
    for (uint64_t b = 0; b < session->box_count; ++b) {
        uint64_t cell = 0;
        if (!box_cell(*map, session->boxes[b].box, &cell)) {
            // The caller owns the copy only on RACE_TILE_MAP_OK.
            std::free(copy);
            return RACE_TILE_MAP_BOX_OUTSIDE;
        }
        copy[cell] = ORVANE_ITEM_BOX_TILE;
    }
    *out = copy;
    return RACE_TILE_MAP_OK;
}

void race_tile_map_refresh(uint8_t* tile_map, const orvane_road_map_asset* map,
                           const orvane_gp_race_session* session) {
    if (!tile_map) return;
    const orvane_terrain_grid& live = session->terrain.grid;
    if (map->data && live.data && live.stride >= live.width) {
        const uint64_t width = live.width < map->width ? live.width : map->width;
        const uint64_t height = live.height < map->height ? live.height : map->height;
        for (uint64_t y = 0; y < height; ++y) {
            const uint64_t row = y * live.stride;
            // Later rows start no earlier, so none of them would fit either.
            if (row + width > session->terrain.size) break;
            for (uint64_t x = 0; x < width; ++x) {
                const uint64_t cell = y * map->width + x;
                const uint8_t value = live.data[row + x];
                // Equal cells are skipped so that marks already in the copy, such as tile 192 on a
                // box, survive.
                if (value != map->data[cell]) tile_map[cell] = value;
            }
        }
    }
    // Runs after the terrain pass so that a standing box's mark wins over a live cell.
    for (uint64_t b = 0; b < session->box_count; ++b) {
        const orvane_gp_item_box_state& box = session->boxes[b];
        uint64_t cell = 0;
        if (box.active && box_cell(*map, box.box, &cell)) tile_map[cell] = ORVANE_LIVE_ITEM_BOX_TILE;
    }
}

void race_tile_map_attach(orvane_race_scene* scene, uint8_t* tile_map, const orvane_road_map_asset* map) {
    scene->road_map_copy = tile_map;
    scene->road_map_copy_bytes = map->size;
    scene->road_map_width = map->width;
    scene->road_map_height = map->height;
}
