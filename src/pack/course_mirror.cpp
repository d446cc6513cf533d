/*
 * Reflects a course left to right by rewriting records that the openers have already filled. The
 * race pass checks every size and pointer first, then reverses the planes and reflects routes,
 * poses, pickups, props and actors, all against one width taken from the terrain grid. The
 * presentation pass runs after it, because it reads that grid through the race rules and expects
 * the terrain plane behind the road map to be reversed already. Neither pass records that it has
 * run, so a second call would turn most of the data back.
 */
#include "pack/course_mirror.h"

#include <algorithm>
#include <cstring>

#include "base/payload_bytes.h"

namespace {

constexpr uint16_t kPropTypeZebbin = 0xA0;
constexpr uint16_t kPropTypeGearnot = 0xA1;
constexpr uint16_t kPropTypeLakeRock = 0xA2;
constexpr uint16_t kSkyFlipBit = 0x0400;
constexpr uint64_t kSkySplitWidth = 64;  // stored as two 32-column blocks
constexpr uint64_t kSkyBlockColumns = 32;
constexpr uint64_t kSkyBlockBytes = 2048;
constexpr uint64_t kMinimapTileBytes = 32;
constexpr uint64_t kMinimapTileRowBytes = 4;
constexpr uint64_t kHudMinimapEdge = 64;  // pixels
constexpr uint64_t kHudMinimapTilesPerRow = 8;
constexpr uint64_t kRoadTileRowBytes = 8;

// The reflections, in 32-bit two's complement.
int32_t reflect_q16(int32_t x, uint32_t width_pixels) {
    // The complement equals -x - 1, so the result is the width minus one 16.16 unit minus x, and
    // positions inside the course stay inside it. With a width of 1,024 pixels, x = 0 becomes
    // 0x03FFFFFF, the last unit of pixel 1,023. Unsigned arithmetic keeps wrapping well defined.
    return static_cast<int32_t>(~static_cast<uint32_t>(x) + (width_pixels << 16));
}

int32_t reflect_pixels(int32_t x, uint32_t width_pixels) {
    // Unlike reflect_q16 this has no extra -1: at a width of 1,024, point 0 becomes 1,024 and
    // point 1,000 becomes 24.
    return static_cast<int32_t>(width_pixels - static_cast<uint32_t>(x));
}

// A coin keeps the whole-pixel left edge of its 8-pixel cell.
int32_t reflect_coin(int32_t x, uint32_t width_pixels) {
    // Reflecting a cell turns its right edge into its left edge, hence the extra 8. At a width of
    // 1,024 a coin at pixel 16 covers 16 to 23 and moves to 1,000, covering 1,000 to 1,007. The
    // fraction is dropped and the result wraps to 16 bits.
    const uint32_t left = (width_pixels - 8u - static_cast<uint32_t>(x >> 16)) & 0xFFFFu;
    return static_cast<int32_t>(left << 16);
}

// Subtracting as unsigned avoids signed overflow: the lowest 32-bit value has no positive
// counterpart and comes back unchanged.
int32_t negate(int32_t v) { return static_cast<int32_t>(0u - static_cast<uint32_t>(v)); }

// Takes the angle as 32 bits and keeps the low 16, so signed and unsigned headings give the same
// result: 0x4000 becomes 0xC000, while 0 and 0x8000 stay as they are.
uint16_t negate_angle(uint32_t h) { return static_cast<uint16_t>(0u - h); }

// Works on any record type with an x_q16 field; everything else in the record is left as it was.
template <typename Record>
void reflect_positions(Record* records, uint64_t count, uint32_t width_pixels) {
    for (uint64_t i = 0; i < count; ++i) records[i].x_q16 = reflect_q16(records[i].x_q16, width_pixels);
}

// Reverses the first `length` bytes of each of `rows` rows.
void reverse_rows(uint8_t* plane, uint64_t rows, uint64_t stride, uint64_t length) {
    // Bytes between length and stride are row padding and keep their place; reversing the whole
    // stride would shift the course sideways by the padding.
    for (uint64_t r = 0; r < rows; ++r) std::reverse(plane + r * stride, plane + r * stride + length);
}

// Swaps the sky entries at byte offsets a and b, toggling the flip bit of both.
void swap_sky_entries(uint8_t* map, uint64_t byte_count, uint64_t a, uint64_t b) {
    // A pair is swapped whole or not at all, so a truncated map never ends up with an entry moved
    // to one side and lost from the other.
    if (a + 2 > byte_count || b + 2 > byte_count) return;
    const uint16_t left = orvane_le16(map + a);
    const uint16_t right = orvane_le16(map + b);
    // The entry changes sides and its tile must also be drawn reversed, so the flip bit is
    // toggled, not set: an entry that was already flipped becomes unflipped.
    orvane_put_le16(map + a, right ^ kSkyFlipBit);
    orvane_put_le16(map + b, left ^ kSkyFlipBit);
}

uint8_t swap_nibbles(uint8_t b) { return static_cast<uint8_t>((b << 4) | (b >> 4)); }

// Pixel x of row y of the race HUD's minimap: 8 x 8 tiles of 32 bytes in row order, four bytes
// per tile row, low nibble first.
struct hud_pixel {
    uint64_t byte;
    unsigned shift;
};

hud_pixel hud_minimap_pixel(uint64_t x, uint64_t y) {
    // Example: x = 10, y = 3 lies in tile 1, so the byte is 1 x 32 + 3 x 4 + 1 = 45 with shift 0;
    // x = 11 shares that byte with shift 4.
    const uint64_t tile = (y / 8) * kHudMinimapTilesPerRow + x / 8;
    return {tile * kMinimapTileBytes + (y % 8) * kMinimapTileRowBytes + (x % 8) / 2, static_cast<unsigned>(x & 1) * 4};
}

void swap_hud_pixels(uint8_t* image, uint64_t y, uint64_t x1, uint64_t x2) {
    const hud_pixel a = hud_minimap_pixel(x1, y);
    const hud_pixel b = hud_minimap_pixel(x2, y);
    // Both values are read before either write. The two middle pixels of a row can share one byte,
    // and the second write then reads that byte again so that it keeps the first one's result.
    const uint8_t va = (image[a.byte] >> a.shift) & 0x0F;
    const uint8_t vb = (image[b.byte] >> b.shift) & 0x0F;
    image[a.byte] = static_cast<uint8_t>((image[a.byte] & ~(0x0F << a.shift)) | (vb << a.shift));
    image[b.byte] = static_cast<uint8_t>((image[b.byte] & ~(0x0F << b.shift)) | (va << b.shift));
}

// Whether the record is the one the race opener filled, with planes that agree, lists that fit
// their slots and a terrain plane to mirror from.
bool race_mirrorable(const orvane_recovered_race& race, const orvane_race_rules& rules) {
    // All tests come before the first write in orvane_course_mirror_race, which is what lets a
    // refusal leave both records unchanged. A new list or plane that the pass rewrites needs its
    // bound here.
    const orvane_terrain_grid& grid = race.terrain_grid;
    const orvane_track_raster& raster = race.track_raster;
    if (grid.data != race.terrain_plane || grid.width == 0) return false;
    if (raster.cells != race.track_raster_plane || raster.width * 2 != grid.width) return false;
    if (race.terrain_plane_in_use == nullptr) return false;
    // Dividing the slot size by the height bounds height x stride without a multiplication that
    // could overflow. The same bound covers the later copy into the mirrored plane.
    if (grid.stride < grid.width || (grid.height != 0 && grid.stride > ORVANE_TERRAIN_PLANE_BYTES / grid.height))
        return false;
    if (raster.height != 0 && raster.width > ORVANE_TRACK_RASTER_PLANE_BYTES / raster.height) return false;

    const orvane_race_session_setup& setup = rules.setup;
    // The main route takes the first of the ORVANE_ROUTE_MAX_ROUTES slots, so at most one fewer
    // alternative fits.
    if (setup.point_count > ORVANE_ROUTE_MAX_LENGTH || setup.variant_count > ORVANE_ROUTE_MAX_ROUTES - 1) return false;
    if (rules.start_grid_count > ORVANE_START_GRID_SLOTS || rules.item_box_count > ORVANE_COURSE_ITEM_BOX_MAX ||
        rules.coin_count > ORVANE_COURSE_COIN_MAX || race.course_actors.props.count > ORVANE_COURSE_PROPS_MAX)
        return false;
    const orvane_course_actor_lists& l = rules.actor_lists;
    const uint64_t family_counts[] = {l.lava_bubble_count, l.dolmar_count, l.crab_count,
                                      l.seagull_count, l.gulpa_count, l.snowman_count,
                                      l.mouse_count, l.thundercloud_count, l.falling_star_count,
                                      l.penguin_count, l.fantel_count, l.cannonball_count};
    for (uint64_t count : family_counts)
        if (count > ORVANE_HAZARD_FAMILY_MAX) return false;
    return true;
}

// Position and horizontal motion have to change together: an actor with only its x reflected would
// still move in its old screen direction. The counts come from the race rules and were bounded by
// race_mirrorable.
void mirror_actors(orvane_course_actors& a, const orvane_course_actor_lists& l, uint32_t width_pixels) {
    for (uint64_t i = 0; i < l.lava_bubble_count; ++i) {
        orvane_hazard_lava_bubble& r = a.lava_bubbles[i];
        r.x_q16 = reflect_q16(r.x_q16, width_pixels);
        r.velocity_x = negate(r.velocity_x);
    }
    for (uint64_t i = 0; i < l.dolmar_count; ++i) {
        orvane_hazard_dolmar& r = a.dolmars[i];
        r.x_q16 = reflect_q16(r.x_q16, width_pixels);
        r.step_x = negate(r.step_x);
    }
    for (uint64_t i = 0; i < l.crab_count; ++i) {
        orvane_hazard_crab& r = a.crabs[i];
        r.x_q16 = reflect_q16(r.x_q16, width_pixels);
        r.velocity_x = negate(r.velocity_x);
    }
    for (uint64_t i = 0; i < l.mouse_count; ++i) {
        orvane_hazard_mouse& r = a.mice[i];
        r.x_q16 = reflect_q16(r.x_q16, width_pixels);
        r.velocity_x = negate(r.velocity_x);
        // The starting velocity is kept in a field of its own, so it is negated along with the
        // current one.
        r.start_velocity_x = negate(r.start_velocity_x);
    }
    for (uint64_t i = 0; i < l.falling_star_count; ++i) {
        orvane_hazard_falling_star& r = a.falling_stars[i];
        r.x_q16 = reflect_q16(r.x_q16, width_pixels);
        // Both the current and the base position are reflected, which keeps the star on the
        // matching side of its base.
        r.base_x_q16 = reflect_q16(r.base_x_q16, width_pixels);
        r.variant ^= 1;
        r.swing = negate(r.swing);
        r.horizontal_speed = negate(r.horizontal_speed);
    }
    for (uint64_t i = 0; i < l.fantel_count; ++i) {
        orvane_hazard_fantel& r = a.fantels[i];
        r.x_q16 = reflect_q16(r.x_q16, width_pixels);
        // The art word is treated as a 16-bit angle and negated modulo 65,536.
        r.art_word = negate_angle(r.art_word);
    }
    // For the remaining six families the position is the only field changed.
    reflect_positions(a.seagulls, l.seagull_count, width_pixels);
    reflect_positions(a.gulpas, l.gulpa_count, width_pixels);
    reflect_positions(a.snowmen, l.snowman_count, width_pixels);
    reflect_positions(a.thunderclouds, l.thundercloud_count, width_pixels);
    reflect_positions(a.penguins, l.penguin_count, width_pixels);
    reflect_positions(a.cannonballs, l.cannonball_count, width_pixels);
}

}  // namespace

void mirror_props(orvane_course_prop* first, uint64_t count, uint32_t width_pixels) {
    if (first == nullptr) return;
    for (uint64_t i = 0; i < count; ++i) {
        orvane_course_prop& p = first[i];
        p.x_q16 = reflect_q16(p.x_q16, width_pixels);
        // The upper half of the code is the prop type; types without a case need nothing beyond
        // the reflected x.
        switch (p.code >> 16) {
            case kPropTypeZebbin:
                // The flag is set, not toggled. This relies on a single pass over props from
                // orvane_course_prop_init, which leaves it 0; rock_drift below works the same way.
                p.fly_reverse = 1;
                break;
            case kPropTypeLakeRock:
                // The home position starts equal to x, so it takes the same reflection to keep the
                // two together.
                p.rock_home_x = reflect_q16(p.rock_home_x, width_pixels);
                p.rock_drift = 1;
                break;
            case kPropTypeGearnot:
                // Bit 0 switches between variants 0 and 1 without touching the type. The walk
                // speed must change with it, since orvane_course_prop_init pairs variant 0 with
                // 0x8000 and variant 1 with -0x8000.
                p.code ^= 1;
                p.walk_speed = negate(p.walk_speed);
                break;
            default:
                break;
        }
    }
}

void mirror_sky_map(uint8_t* map, uint64_t byte_count, uint64_t width) {
    if (map == nullptr || width < 2 || byte_count / 2 < width) return;
    // An incomplete last row is not counted and stays unmirrored.
    const uint64_t rows = byte_count / (2 * width);
    for (uint64_t r = 0; r < rows; ++r) {
        if (width == kSkySplitWidth) {
            for (uint64_t c = 0; c < kSkyBlockColumns; ++c) {
                const uint64_t left = r * 2 * kSkyBlockColumns + 2 * c;
                // Column 0 pairs with column 63, which is the last entry of the same row in the
                // second block: for row 0 that is byte 0 with byte 2,048 + 62 = 2,110. In a map
                // shorter than 4,096 bytes some right-hand offsets fall past the end, and
                // swap_sky_entries skips those pairs.
                const uint64_t right = kSkyBlockBytes + r * 2 * kSkyBlockColumns + 2 * (kSkyBlockColumns - 1 - c);
                swap_sky_entries(map, byte_count, left, right);
            }
        } else {
            // Rows are contiguous here: at width 32, row 1 starts by swapping bytes 64 and 126.
            for (uint64_t c = 0; c < width / 2; ++c)
                swap_sky_entries(map, byte_count, 2 * (r * width + c), 2 * (r * width + width - 1 - c));
        }
    }
}

int orvane_course_mirror_race(orvane_recovered_race* race, orvane_race_rules* rules) {
    if (race == nullptr || rules == nullptr || !race_mirrorable(*race, *rules)) return 0;
    const orvane_terrain_grid& grid = race->terrain_grid;
    const uint64_t w = grid.width;
    // One width serves every reflection below, so all positions stay aligned with the reversed
    // planes; 128 tiles give 1,024 pixels.
    const uint32_t width_pixels = static_cast<uint32_t>(w * 8);

    // Terrain and track raster planes.
    if (grid.height != 0 && w >= 2) reverse_rows(race->terrain_plane, grid.height, grid.stride, w);
    const orvane_track_raster& raster = race->track_raster;
    if (raster.height != 0 && raster.width >= 2)
        reverse_rows(race->track_raster_plane, raster.height, raster.width, raster.width);

    // The pristine plane every race restores from becomes a mirrored copy of the pack's plane.
    std::memmove(race->mirrored_terrain_plane, race->terrain_plane_in_use, grid.height * grid.stride);
    // The copy is reversed, not its source, so the plane it came from stays as it was for other
    // users.
    if (grid.height != 0 && w >= 2) reverse_rows(race->mirrored_terrain_plane, grid.height, grid.stride, w);
    // The race record and the driver tables each hold this pointer, and both must move to the
    // mirrored copy; otherwise one of them would still read unmirrored terrain.
    race->terrain_plane_in_use = race->mirrored_terrain_plane;
    rules->driver_tables.terrain_plane_in_use = race->mirrored_terrain_plane;

    // Routes: the main route, then the alternative routes stored after it.
    orvane_race_session_setup& setup = rules->setup;
    for (uint64_t i = 0; i < setup.point_count; ++i) race->route[i].x = reflect_pixels(race->route[i].x, width_pixels);
    // The alternatives start one full route slot after the main route but are packed point_count
    // apart, so a single loop covers them all.
    orvane_route_point* alternatives = race->route + ORVANE_ROUTE_MAX_LENGTH;
    for (uint64_t i = 0; i < setup.point_count * setup.variant_count; ++i)
        alternatives[i].x = reflect_pixels(alternatives[i].x, width_pixels);
    for (uint32_t r = 0; r < ORVANE_ROUTE_MAX_ROUTES; ++r)
        if (setup.route_start_mask & (1u << r))
            race->route_start_offsets[r].x = reflect_pixels(race->route_start_offsets[r].x, width_pixels);

    // Start pose, and the driver every race starts from.
    setup.start_x_q16 = reflect_q16(setup.start_x_q16, width_pixels);
    setup.start_heading = negate_angle(setup.start_heading);
    // The initial driver holds its own copy of the start pose, so it is refreshed after the setup
    // values have been reflected.
    rules->initial_driver.position.position_x_q16 = setup.start_x_q16;
    rules->initial_driver.kart.heading = static_cast<int16_t>(setup.start_heading);

    for (uint64_t i = 0; i < rules->start_grid_count; ++i) {
        orvane_start_grid_slot& slot = race->start_grid[i];
        slot.x_q16 = reflect_q16(slot.x_q16, width_pixels);
        slot.heading = negate_angle(slot.heading);
    }
    reflect_positions(race->item_boxes, rules->item_box_count, width_pixels);
    for (uint64_t i = 0; i < rules->coin_count; ++i) race->coins[i].x_q16 = reflect_coin(race->coins[i].x_q16, width_pixels);

    mirror_props(race->course_actors.props.props, race->course_actors.props.count, width_pixels);
    mirror_actors(race->course_actors, rules->actor_lists, width_pixels);

    uint8_t* digest = setup.record_key.content_digest;
    // XOR with a fixed mask maps different digests to different results, so two courses that had
    // distinct keys still have them.
    for (size_t i = 0; i < sizeof setup.record_key.content_digest; ++i) digest[i] ^= ORVANE_COURSE_MIRROR_KEY_MASK[i];
    return 1;
}

int orvane_course_mirror_presentation(orvane_presentation_store* store, orvane_presentation* presentation,
                                      const orvane_race_rules* rules) {
    if (store == nullptr || presentation == nullptr || rules == nullptr || rules->driver_tables.terrain_grid == nullptr)
        return 0;
    const uint64_t w = rules->driver_tables.terrain_grid->width;
    const uint32_t width_pixels = static_cast<uint32_t>(w * 8);

    // Road tiles: each 8-pixel row of the 8-bit tiles. The road map is the race record's
    // terrain plane copy, which the race mirror has reversed already.
    const orvane_road_asset& road = presentation->road;
    if (road.tiles == store->road_tiles && road.tile_bytes >= kRoadTileRowBytes) {
        // Clamping to the store's size keeps the loop in the buffer even if the view reports more
        // bytes. A 64-byte tile gives eight rows.
        const uint64_t rows = std::min<uint64_t>(road.tile_bytes, sizeof store->road_tiles) / kRoadTileRowBytes;
        reverse_rows(store->road_tiles, rows, kRoadTileRowBytes, kRoadTileRowBytes);
    }

    const orvane_sky_asset& sky = presentation->sky;
    // Layer 0's pointer decides for all three layers. Sky tiles themselves stay untouched because
    // their map entries carry a flip bit.
    if (sky.layer_maps[0] == store->sky_maps[0])
        for (int layer = 0; layer < 3; ++layer)
            mirror_sky_map(store->sky_maps[layer], std::min<uint64_t>(sky.layer_map_bytes[layer], ORVANE_SKY_MAX_MAP_BYTES),
                           sky.layer_widths[layer]);

    // Minimap: the map entries move (their tiles are flipped instead of flagged).
    const orvane_minimap_asset& minimap = presentation->minimap;
    if (minimap.map == store->minimap_map && minimap.width != 0) {
        const uint64_t entries = std::min<uint64_t>(minimap.entry_count, ORVANE_MINIMAP_MAX_ENTRIES);
        if (minimap.height != 0 && minimap.width >= 2) {
            // Rows are limited by the entries held, so a map shorter than width x height has just
            // its complete rows reversed.
            const uint64_t rows = std::min<uint64_t>(minimap.height, entries / minimap.width);
            for (uint64_t r = 0; r < rows; ++r)
                std::reverse(store->minimap_map + r * minimap.width, store->minimap_map + (r + 1) * minimap.width);
        }
        if (minimap.tile_bytes >= kMinimapTileBytes) {
            const uint64_t tile_rows =
                std::min<uint64_t>(minimap.tile_bytes, ORVANE_MINIMAP_MAX_TILE_BYTES) / kMinimapTileBytes *
                (kMinimapTileBytes / kMinimapTileRowBytes);
            for (uint64_t r = 0; r < tile_rows; ++r) {
                uint8_t* row = store->minimap_tiles + r * kMinimapTileRowBytes;
                // Reversing bytes moves pixel pairs and swapping nibbles then orders the two
                // pixels within each: 10 32 54 76 becomes 76 54 32 10, then 67 45 23 01, which
                // reads as pixels 7 down to 0.
                std::reverse(row, row + kMinimapTileRowBytes);
                for (uint64_t b = 0; b < kMinimapTileRowBytes; ++b) row[b] = swap_nibbles(row[b]);
            }
        }
    }

    // The race HUD's minimap image lives in the pack: mirror a copy. The course fills the
    // image's left W / 4 pixels.
    orvane_gp_race_hud_asset& hud = presentation->gp_race_hud;
    if (hud.minimap_image != nullptr) {
        uint8_t* copy = store->mirrored_race_hud_minimap;
        std::memmove(copy, hud.minimap_image, ORVANE_GP_RACE_HUD_MINIMAP_BYTES);
        // The reflection is about the middle of the drawn part, not of the 64-pixel image. A
        // course 128 tiles wide uses 32 pixels, so pixel 0 swaps with 31 and pixels 32 to 63 stay
        // put.
        const uint64_t span = std::min<uint64_t>(w / 4, kHudMinimapEdge);
        for (uint64_t y = 0; y < kHudMinimapEdge; ++y)
            for (uint64_t x = 0; x < span / 2; ++x) swap_hud_pixels(copy, y, x, span - 1 - x);
        // From here the view borrows the store's buffer, so the store has to outlive it.
        hud.minimap_image = copy;
    }

    orvane_scenery_asset& scenery = presentation->scenery;
    // Entries that live outside the store are not this pass's to modify, so they are skipped.
    if (scenery.entry_count != 0 && scenery.entries == store->scenery_entries)
        reflect_positions(store->scenery_entries, std::min<uint64_t>(scenery.entry_count, ORVANE_SCENERY_MAX_ENTRIES),
                          width_pixels);
    return 1;
}
