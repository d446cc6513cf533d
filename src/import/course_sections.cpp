// One course of the cartridge converted into its sections: the working set is prepared once,
// the payloads are built from it, and the working set is released before returning. A failure
// anywhere leaves through the engine, which frees every buffer.
#include <cstdint>

#include "import/course_convert.h"
#include "import/import_engine.h"

namespace {

// Both header words are read whole in rc_course_sections and handed to the ambient payload.
constexpr uint64_t kHeaderAmbientSet = 12;
constexpr uint64_t kHeaderGround = 16;

// Section kinds and versions of a course.
constexpr uint32_t kCourseRecord = 1, kCourseRecordVersion = 1;
constexpr uint32_t kRules = 3, kRulesVersion = 2;
constexpr uint32_t kRoute = 4, kRouteVersion = 4;
constexpr uint32_t kWorld = 5, kWorldVersion = 1;
constexpr uint32_t kMaterial = 6, kMaterialVersion = 16;
constexpr uint32_t kRoad = 8, kRoadVersion = 1;
constexpr uint32_t kSky = 9, kSkyVersion = 2;
constexpr uint32_t kMinimap = 11, kMinimapVersion = 1;
constexpr uint32_t kItemBoxes = 25, kItemBoxesVersion = 1;
constexpr uint32_t kCoins = 27, kCoinsVersion = 1;
constexpr uint32_t kScenery = 28, kSceneryVersion = 4;
constexpr uint32_t kGpHud = 33, kGpHudVersion = 5;
constexpr uint32_t kGpOpening = 36, kGpOpeningVersion = 27;
constexpr uint32_t kSurface = 70, kSurfaceVersion = 2;
constexpr uint32_t kAmbient = 84, kAmbientVersion = 1;
constexpr uint32_t kWeather = 87, kWeatherVersion = 1;
constexpr uint32_t kTimeTrial = 93, kTimeTrialVersion = 1;

}  // namespace

// Builds the payloads first and files most of them afterwards, so the order of sections is set by
// the ri_section calls, not by the order of building. Weather, ambient and the actor sections are
// the exception and come ahead of the course record.
void rc_course_sections(ri_context* ctx, uint32_t header_index, int course_flag, int64_t content_id, int arena,
                        const ri_buffer* minimap) {
    rc_course course;
    rc_prepare_course(ctx, header_index, content_id, &course);
    const uint32_t id = course.content_id;
    // Must match the choice of k in rc_rules_payload, since the course record and the rules both
    // carry this value.
    const uint32_t kind_value = arena ? 4 : course_flag ? 3
                                                        : 1;

    ri_buffer* rules = rc_rules_payload(ctx, course, course_flag != 0, arena != 0);
    ri_buffer* route = rc_route_payload(ctx, course);
    ri_buffer* boxes = rc_item_box_payload(ctx, course);
    ri_buffer* coins = rc_coin_payload(ctx, course);
    ri_buffer* record = rc_course_record(ctx, id, kind_value);
    // The tiles and the palette feed the scenery, weather and actor sections, and the palette
    // feeds the ambient one too. The consumers get views only, so the tile buffer has to stay
    // alive until the last of them has run.
    ri_buffer* scenery_tiles = rc_scenery_tiles(ctx, course);
    const ri_bytes palette = rc_object_palette(ctx, course);
    ri_buffer* scenery = rc_scenery_payload(ctx, course, ri_view(scenery_tiles), palette);
    ri_section(ctx, kWeather, id, kWeatherVersion, rc_weather_payload(ctx, course, ri_view(scenery_tiles), palette));
    const uint32_t ambient_set = rc_u32(ctx, static_cast<int64_t>(course.header + kHeaderAmbientSet));
    const uint32_t ground = rc_u32(ctx, static_cast<int64_t>(course.header + kHeaderGround));
    ri_section(ctx, kAmbient, id, kAmbientVersion,
               ri_ambient_payload(ctx, course.theme, ambient_set, ground, palette.data, palette.size));
    rc_actor_sections(ctx, course, ri_view(scenery_tiles), palette);
    ri_buffer* hud = rc_gp_hud_payload(ctx, course);
    ri_buffer* material = rc_material_payload(ctx, course);
    ri_buffer* world = rc_world_payload(ctx, course);
    ri_buffer* road = rc_road_payload(ctx, course);
    ri_buffer* surface = rc_surface_payload(ctx, course);
    ri_buffer* sky = rc_sky_payload(ctx, course);
    // Null marks a section that is not written. An arena has neither an opening nor records, and
    // rc_time_trial_payload can itself return null for a course outside the cup tables.
    ri_buffer* opening = arena ? nullptr : rc_gp_opening_payload(ctx, course);
    ri_buffer* records = arena ? nullptr : rc_time_trial_payload(ctx, course);

    ri_section(ctx, kCourseRecord, id, kCourseRecordVersion, record);
    ri_section(ctx, kRules, id, kRulesVersion, rules);
    ri_section(ctx, kSurface, id, kSurfaceVersion, surface);
    ri_section(ctx, kRoute, id, kRouteVersion, route);
    ri_section(ctx, kWorld, id, kWorldVersion, world);
    ri_section(ctx, kMaterial, id, kMaterialVersion, material);
    ri_section(ctx, kRoad, id, kRoadVersion, road);
    ri_section(ctx, kSky, id, kSkyVersion, sky);
    // The minimap belongs to the caller and is const, so the section gets its own copy. The other
    // payloads were built for this course and are handed over directly.
    ri_section(ctx, kMinimap, id, kMinimapVersion, ri_buf_copy(ctx, minimap->data, minimap->length));
    ri_section(ctx, kItemBoxes, id, kItemBoxesVersion, boxes);
    ri_section(ctx, kScenery, id, kSceneryVersion, scenery);
    ri_section(ctx, kCoins, id, kCoinsVersion, coins);
    ri_section(ctx, kGpHud, id, kGpHudVersion, hud);
    if (opening) ri_section(ctx, kGpOpening, id, kGpOpeningVersion, opening);
    if (records) ri_section(ctx, kTimeTrial, id, kTimeTrialVersion, records);
    // Not a section payload, so it is released here by hand. The course goes last, because the
    // payload builders above read from it.
    ri_buf_free(ctx, scenery_tiles);
    rc_release_course(ctx, &course);
}
