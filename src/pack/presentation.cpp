/*
 * Builds the presentation of one race from the asset pack, the content selection, the opened race
 * and its rules. The entry point at the end clears the store and the presentation, takes over what
 * the rules already hold, then runs the helpers in a fixed order, from the driver projection to
 * the route points. Helpers decode pack sections into the store's arrays and set views onto them,
 * so the store must live at least as long as the presentation. The first helper that fails ends
 * the call with its status.
 */
#include "pack/presentation.h"

#include <cstring>
#include <type_traits>

#include "pack/asset_pack_kind.h"
#include "base/payload_bytes.h"
#include "pack/race_opener.h"

namespace {

// Both records are cleared with memset; they must stay plain bytes.
static_assert(std::is_trivially_copyable_v<orvane_presentation>);
static_assert(std::is_trivially_copyable_v<orvane_presentation_store>);

constexpr int STATUS_OK = ORVANE_RECOVERED_PACK_OK;
constexpr int STATUS_INVALID_ARGUMENT = ORVANE_RECOVERED_PACK_INVALID_ARGUMENT;
constexpr int STATUS_MISSING_SECTION = ORVANE_RECOVERED_PACK_MISSING_SECTION;
constexpr int STATUS_BAD_PAYLOAD = ORVANE_RECOVERED_PACK_BAD_PAYLOAD;

constexpr uint32_t GP_OPENING_MIN_VERSION = 27;

// Road tiles and palette: "RAD1" version 1, exactly 24 + T + 2P bytes.
bool open_road(const orvane_asset_pack_section& section, orvane_presentation_store* store, orvane_road_asset* view) {
    const uint8_t* p = section.data;
    if (section.version != 1 || !p || section.size < ORVANE_ROAD_HEADER_SIZE || !orvane_tag_is(p, "RAD1"))
        return false;
    const uint32_t tile_bytes = orvane_le32(p + 4);
    const uint32_t colours = orvane_le32(p + 8);
    // These limits come before the copies because the store's arrays have a fixed size; the size
    // check below only proves that the section holds the bytes.
    if (tile_bytes > ORVANE_ROAD_MAX_TILE_BYTES || colours > ORVANE_ROAD_MAX_COLOURS) return false;
    // The sum is taken in 64 bits and must match exactly: 64 tile bytes and 16 colours need 24 +
    // 64 + 32 = 120 bytes.
    if (section.size != uint64_t{ORVANE_ROAD_HEADER_SIZE} + tile_bytes + 2ull * colours) return false;

    std::memcpy(store->road_tiles, p + ORVANE_ROAD_HEADER_SIZE, tile_bytes);
    const uint8_t* palette = p + ORVANE_ROAD_HEADER_SIZE + tile_bytes;
    // Colours are read through the byte helper because an odd tile byte count leaves the palette
    // at an odd address.
    for (uint32_t i = 0; i < colours; ++i) store->road_palette[i] = orvane_le16(palette + 2 * i);

    // The view points at the store's copies, not at the section, so it does not depend on the pack
    // bytes.
    view->tiles = store->road_tiles;
    view->tile_bytes = tile_bytes;
    view->palette = store->road_palette;
    view->colour_count = colours;
    view->word = 0;
    view->road_byte_a = p[12];
    view->road_byte_b = p[16];
    return true;
}

// Minimap: "MIN1" version 1, exactly 24 + 2M + T bytes. Mirroring and drawing walk width x height
// map entries, so a shape larger than the entries present is refused here.
bool open_minimap(const orvane_asset_pack_section& section, orvane_presentation_store* store,
                  orvane_minimap_asset* view) {
    const uint8_t* p = section.data;
    if (section.version != 1 || !p || section.size < ORVANE_MINIMAP_HEADER_SIZE || !orvane_tag_is(p, "MIN1"))
        return false;
    const uint32_t entries = orvane_le32(p + 4);
    const uint32_t width = orvane_le32(p + 8);
    const uint32_t height = orvane_le32(p + 12);
    const uint32_t tile_bytes = orvane_le32(p + 16);
    if (entries > ORVANE_MINIMAP_MAX_ENTRIES || tile_bytes > ORVANE_MINIMAP_MAX_TILE_BYTES) return false;
    if (section.size != uint64_t{ORVANE_MINIMAP_HEADER_SIZE} + 2ull * entries + tile_bytes) return false;
    // The product is 64-bit because width and height are unchecked 32-bit values: 65536 x 65536
    // would wrap to 0 in 32 bits and pass. With 1024 entries, 32 x 32 is accepted and 32 x 33 is
    // refused.
    if (uint64_t{width} * height > entries) return false;

    const uint8_t* map = p + ORVANE_MINIMAP_HEADER_SIZE;
    for (uint32_t i = 0; i < entries; ++i) store->minimap_map[i] = orvane_le16(map + 2 * i);
    // Tiles start right after the map entries, two bytes for each entry.
    std::memcpy(store->minimap_tiles, map + 2 * entries, tile_bytes);

    view->map = store->minimap_map;
    view->entry_count = entries;
    view->width = width;
    view->height = height;
    view->word = 0;
    view->tiles = store->minimap_tiles;
    view->tile_bytes = tile_bytes;
    view->tile_word = 0;
    return true;
}

bool open_sky(const orvane_asset_pack_section& section, orvane_presentation_store* store, orvane_sky_asset* view) {
    // The reader takes the three map buffers as an array of pointers, so the rows of the store's
    // array are gathered here first.
    uint8_t* const maps[3] = {store->sky_maps[0], store->sky_maps[1], store->sky_maps[2]};
    return orvane_sky_asset_read(&section, &store->sky_motion, store->sky_tiles, store->sky_palette, maps, view) == 1;
}

bool open_hud(const orvane_asset_pack_section& section, orvane_presentation_store* store, orvane_hud_asset* view) {
    // Each destination travels with its own capacity. Order matters, since the pairs are matched
    // to the members of the buffer record by position, and a capacity must never exceed the array
    // beside it.
    const orvane_hud_buffers buffers{
        {store->hud_tiles, ORVANE_HUD_TILE_BYTES},
        {store->hud_palette, ORVANE_HUD_COLOURS},
        {store->hud_digits, ORVANE_HUD_DIGIT_WORDS},
        {store->hud_hundredths, ORVANE_HUD_HUNDREDTH_BYTES},
        {store->hud_lap_label, ORVANE_HUD_LAP_LABEL_WORDS},
        {store->hud_lap_separator, ORVANE_HUD_LAP_SEPARATOR_WORDS},
        {store->hud_clock_label, ORVANE_HUD_CLOCK_LABEL_WORDS},
        {store->hud_item_art, ORVANE_HUD_ITEM_ART_BYTES},
        {store->hud_item_frame, ORVANE_HUD_ITEM_FRAME_WORDS},
        {store->hud_item_graphics, ORVANE_HUD_ITEM_GRAPHIC_WORDS},
    };
    return orvane_hud_asset_open(&section, &buffers, view) == 1;
}

// The sections a presentation needs in every race, in lookup order.
struct required_lookup {
    uint32_t kind;
    uint32_t content_id;
};

// An optional section: absent or unreadable in the directory means skip; found means it must open.
template <typename Open>
int open_optional(const orvane_asset_pack* pack, uint32_t kind, uint32_t content_id, Open open) {
    orvane_asset_pack_section section{};
    // Any lookup error counts as absent here, not just a missing section. The opener is then not
    // run, and its view keeps the zeros written at the start of the pack open.
    if (orvane_asset_pack_find_section(pack, kind, content_id, &section) != ORVANE_ASSET_PACK_OK) return STATUS_OK;
    return open(section) ? STATUS_OK : STATUS_BAD_PAYLOAD;
}

int open_driver_projection(const orvane_asset_pack* pack, orvane_presentation_store* store,
                           orvane_presentation* presentation) {
    orvane_asset_pack_section section{};
    const int found =
        orvane_asset_pack_find_section(pack, ORVANE_KIND_DRIVER_PROJECTION, ORVANE_DRIVER_PROJECTION_ID, &section);
    // Stricter than open_optional: only a section that is not found is skipped, while any other
    // lookup error fails the whole open.
    if (found == ORVANE_ASSET_PACK_NOT_FOUND) return STATUS_OK;
    if (found != ORVANE_ASSET_PACK_OK) return STATUS_BAD_PAYLOAD;
    if (orvane_driver_projection_asset_open(&section, &store->driver_projection) != 1) return STATUS_BAD_PAYLOAD;
    // Set only after the decode succeeds, so a null pointer means that the pack has no driver
    // projection.
    presentation->driver_projection = &store->driver_projection;
    return STATUS_OK;
}

int open_required(const orvane_asset_pack* pack, const orvane_content_selection* selection,
                  orvane_presentation_store* store, orvane_presentation* presentation) {
    // These names index both the lookup table and the sections found, so the rows of the table
    // must keep this order. COUNT stays last because it sizes both arrays.
    enum { ROAD,
           SKY,
           GRAPHICS,
           MINIMAP,
           HUD,
           PARTICLES,
           COUNT };
    const required_lookup lookups[COUNT] = {
        {ORVANE_KIND_ROAD, selection->road_id},
        {ORVANE_KIND_SKY, selection->sky_id},
        {ORVANE_KIND_CHARACTER_GRAPHICS, selection->graphics_id},
        {ORVANE_KIND_MINIMAP, selection->minimap_id},
        {ORVANE_KIND_HUD_LAYOUT, selection->hud_id},
        {ORVANE_KIND_RACE_EFFECT_ART, ORVANE_PRESENTATION_PARTICLE_ID},
    };
    orvane_asset_pack_section sections[COUNT]{};
    // All six sections are looked up before any is decoded, so a missing one is reported as
    // missing even when an earlier one has a bad payload.
    for (int i = 0; i < COUNT; ++i)
        if (orvane_asset_pack_find_section(pack, lookups[i].kind, lookups[i].content_id, &sections[i]) !=
            ORVANE_ASSET_PACK_OK)
            return STATUS_MISSING_SECTION;

    if (!open_road(sections[ROAD], store, &presentation->road)) return STATUS_BAD_PAYLOAD;
    if (!open_sky(sections[SKY], store, &presentation->sky)) return STATUS_BAD_PAYLOAD;
    // This opener reports success with 0, whereas the particle opener below does so with 1; the
    // two comparisons are not interchangeable.
    if (orvane_character_asset_open_packed(&sections[GRAPHICS], &store->character, &presentation->character) != 0)
        return STATUS_BAD_PAYLOAD;
    if (!open_minimap(sections[MINIMAP], store, &presentation->minimap)) return STATUS_BAD_PAYLOAD;
    if (!open_hud(sections[HUD], store, &presentation->hud)) return STATUS_BAD_PAYLOAD;
    if (orvane_race_particle_asset_open(&sections[PARTICLES], &store->effect_art.particles[0],
                                        ORVANE_PRESENTATION_PARTICLE_ENTRIES, ORVANE_PRESENTATION_PARTICLE_CELL_BYTES,
                                        &presentation->effect_art.particles[0]) != 1)
        return STATUS_BAD_PAYLOAD;
    return STATUS_OK;
}

int open_gp_and_course(const orvane_asset_pack* pack, uint32_t course_id, orvane_presentation_store* store,
                       orvane_presentation* presentation) {
    orvane_presentation* const v = presentation;
    // Sections shared by all courses are looked up under content id 1, and those that differ by
    // course under the course id. Each step runs only if the one before it returned OK, so a
    // single unreadable section stops the rest.
    int status = open_optional(pack, ORVANE_KIND_LIGHTNING_EFFECT, 1, [&](const orvane_asset_pack_section& s) {
        return lightning_effect(&s, &store->lightning, &v->lightning) == 1;
    });
    if (status != STATUS_OK) return status;
    status = open_optional(pack, ORVANE_KIND_GP_FINISH_BANNER, 1, [&](const orvane_asset_pack_section& s) {
        return gp_finish_banner(&s, &store->gp_finish_banner, &v->gp_finish_banner) == 1;
    });
    if (status != STATUS_OK) return status;
    status = open_optional(pack, ORVANE_KIND_GP_RESULTS_SCREEN, 1, [&](const orvane_asset_pack_section& s) {
        return gp_results(&s, &store->gp_results, &v->gp_results) == 1;
    });
    if (status != STATUS_OK) return status;
    status = open_optional(pack, ORVANE_KIND_GP_STANDINGS, course_id, [&](const orvane_asset_pack_section& s) {
        return gp_standings(&s, &store->gp_standings, &v->gp_standings) == 1;
    });
    if (status != STATUS_OK) return status;
    status = open_optional(pack, ORVANE_KIND_ITEM_BOX_ART, 1, [&](const orvane_asset_pack_section& s) {
        // The tile capacity comes from sizeof, which gives the buffer's size only while
        // item_box_tiles is an array member; a pointer there would pass the size of the pointer.
        return orvane_item_box_asset_open(&s, store->item_box_tiles, sizeof store->item_box_tiles,
                                          store->item_box_palette, ORVANE_ITEM_BOX_COLOURS, &v->item_box) == 1;
    });
    if (status != STATUS_OK) return status;
    return open_optional(pack, ORVANE_KIND_SCENERY, course_id, [&](const orvane_asset_pack_section& s) {
        return scenery(&s, store->scenery_entries, store->scenery_sets, store->scenery_art, store->scenery_palette,
                       &v->scenery) == 1;
    });
}

int open_gp_race_screens(const orvane_asset_pack* pack, uint32_t course_id, orvane_presentation_store* store,
                         orvane_presentation* presentation) {
    orvane_presentation* const v = presentation;
    int status = open_optional(pack, ORVANE_KIND_GP_MINIMAP_MARKERS, 1, [&](const orvane_asset_pack_section& s) {
        return gp_minimap_markers(&s, &store->gp_minimap_markers, &v->gp_minimap_markers) == 1;
    });
    if (status != STATUS_OK) return status;
    status = open_optional(pack, ORVANE_KIND_GP_RACE_HUD, course_id, [&](const orvane_asset_pack_section& s) {
        return orvane_gp_race_hud_asset_open(&s, &v->gp_race_hud) == 1;
    });
    if (status != STATUS_OK) return status;
    // Openings written before version 27 carried a different layout; they are left out, not refused.
    return open_optional(pack, ORVANE_KIND_GP_OPENING, course_id, [&](const orvane_asset_pack_section& s) {
        // The version test short-circuits, so version 26 reports success without the opener
        // running and the view stays zero. Version 27 or later must open, or the race is refused.
        return s.version < GP_OPENING_MIN_VERSION || orvane_gp_opening_asset_open(&s, &v->gp_opening) == 1;
    });
}

int write_route_points(const orvane_race_session_setup& setup, orvane_presentation_store* store, uint16_t* count) {
    // The block holds 256 records; a route the race opener could not have produced is refused.
    if (setup.point_count > ORVANE_ROUTE_POINT_MAX || (setup.point_count != 0 && !setup.points))
        return STATUS_BAD_PAYLOAD;
    uint8_t* block = store->route_points;
    // The header length sits at byte 3, an odd offset, so it is written through the byte helper
    // and not as a 16-bit store.
    orvane_put_le16(block + 3, ORVANE_ROUTE_POINT_HEADER_LENGTH);
    for (uint64_t i = 0; i < setup.point_count; ++i) {
        const uint32_t x = static_cast<uint32_t>(setup.points[i].x);
        const uint32_t y = static_cast<uint32_t>(setup.points[i].y);
        // Records count in units of 8, so a coordinate that is not a multiple of 8 is refused and
        // not rounded. 1000 passes and is stored as 125, while 1004 fails.
        if ((x & 7u) != 0 || (y & 7u) != 0) return STATUS_BAD_PAYLOAD;
        uint8_t* record = block + ORVANE_ROUTE_POINT_HEADER_LENGTH + ORVANE_ROUTE_POINT_RECORD_SIZE * i;
        // Negative coordinates survive the unsigned shift because only the low 16 bits are kept:
        // -8 is 0xFFFFFFF8, shifts to 0x1FFFFFFF and is stored as 0xFFFF, which is -1 in 16 bits.
        orvane_put_le16(record, static_cast<uint16_t>(x >> 3));
        orvane_put_le16(record + 2, static_cast<uint16_t>(y >> 3));
    }
    *count = static_cast<uint16_t>(setup.point_count);
    return STATUS_OK;
}

}  // namespace

// Returns a recovered-pack status. Parts opened before a failure stay filled in, so the
// presentation is complete only when the result is OK.
int orvane_presentation_pack_open(const orvane_asset_pack* pack, const orvane_content_selection* selection,
                                  const orvane_recovered_race* race, const orvane_race_rules* rules,
                                  orvane_presentation_store* store, orvane_presentation* presentation) {
    if (!pack || !selection || !race || !rules || !store || !presentation) return STATUS_INVALID_ARGUMENT;
    // Clearing comes before everything else, because the helpers leave absent sections untouched
    // and count on zero to mean not present. Bytes of the route block that are never written also
    // rely on it.
    std::memset(static_cast<void*>(store), 0, sizeof *store);
    std::memset(static_cast<void*>(presentation), 0, sizeof *presentation);

    // These parts arrive with the race rules, so no section is looked up for them here.
    presentation->ambient = rules->ambient;
    presentation->character_view = rules->character_view;
    presentation->finish = rules->finish;
    presentation->weather = rules->weather;
    presentation->recovery_effect = rules->recovery_fx;
    presentation->surface_trail = rules->surface_trail;
    presentation->coin_effect = rules->coin_effect;
    presentation->impact_effect = rules->impact_effect;
    presentation->finish_cirrel_rules = rules->finish_cirrel_rules;
    presentation->default_time_trial_records = rules->default_records;
    presentation->ambient_initial_palette = rules->ambient_palette;

    // Runs ahead of the required sections, so a bad driver projection is reported even if one of
    // those is missing.
    int status = open_driver_projection(pack, store, presentation);
    if (status != STATUS_OK) return status;
    status = open_required(pack, selection, store, presentation);
    if (status != STATUS_OK) return status;
    status = load_optional_effect_art(pack, rules->coin_effect, rules->impact_effect, &store->effect_art,
                                      &presentation->effect_art);
    if (status != STATUS_OK) return status;
    status = open_gp_and_course(pack, selection->course_id, store, presentation);
    if (status != STATUS_OK) return status;
    status = load_course_actor_art(pack, selection, &rules->actor_lists, &store->course_actor_art,
                                   presentation->course_actor_art);
    if (status != STATUS_OK) return status;
    status = open_gp_race_screens(pack, selection->course_id, store, presentation);
    if (status != STATUS_OK) return status;

    uint16_t point_count = 0;
    status = write_route_points(rules->setup, store, &point_count);
    if (status != STATUS_OK) return status;
    // The view spans the whole fixed-size block, whatever the length of the route; point_count
    // tells how many records are filled.
    presentation->route_points = {store->route_points, ORVANE_ROUTE_POINT_BLOCK_SIZE, point_count, 0,
                                  ORVANE_ROUTE_POINT_HEADER_LENGTH, ORVANE_ROUTE_POINT_VIEW_BYTE};

    const orvane_terrain_grid& grid = race->terrain_grid;
    // The map comes from the terrain plane of the opened race, not from a pack section. Its entry
    // count is the grid area, so a 128 x 128 grid gives 16384.
    presentation->road_map = {race->terrain_plane, grid.width * grid.height, grid.width, grid.height, 0};
    return STATUS_OK;
}
