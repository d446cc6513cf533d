// Items and course actors at race start: the course's item rules, art and item world, then its
// obstacles, coins and sky, armed before the first tick: in the host's own worlds for a Time
// Trial or preview, bound to the race record in the race modes.
#include <bit>
#include <cstdio>

#include "course3d_format/kart_assets.h"
#include "host3d/course_host_internal.h"

namespace host3d {

namespace {

// Arms the item world and then the actor world, each returning 1 when ready or not needed and 0
// after reporting a failure. Items must come first, because the actor step checks the flag that a
// successful item start sets. Race modes arm the worlds through the race record, other modes the
// host's own. Failures pass through trial_error, with a fixed text when a loader gave none.
int item_failure(orvane_course_3d_host* h, const char* text) {
    return trial_error(h, text && text[0] ? text : "invalid terrain item profile/artwork");
}

}  // namespace

int prepare_items(orvane_course_3d_host* h) {
    char text[256] = "";
    uint32_t id = 0;
    if (!orvane_course_3d_item_rules_mode(&h->course, h->mode, &id, text, sizeof text)) return item_failure(h, text);
    // Id 0 means this course and mode have no items, which counts as success and leaves
    // items_enabled untouched.
    if (id == 0) return 1;
    if (!orvane_mesh_item_rules_asset_load(h->pack, id, &h->item_rules)) return item_failure(h, nullptr);
    if (!orvane_mesh_item_art_open(h->pack, &h->item_art, text, sizeof text)) return item_failure(h, text);
    if (!orvane_mesh_item_scene_open(h->item_art, &h->item_scene, text, sizeof text)) return item_failure(h, text);
    // A scale of zero or below is replaced by 1, so the item models keep a usable size.
    const double scale = h->kart_scale > 0 ? h->kart_scale : 1.0;
    if (!orvane_mesh_item_scene_open_models(h->item_scene, h->pack, id, text, sizeof text, scale))
        return item_failure(h, text);

    // The seed depends on the course id alone, so every start on a course uses the same one.
    h->item_seed = h->course.course_id ^ 0x4D495231u;
    const bool race = orvane_mesh_mode_local_race(h->mode);
    const uint32_t racers = race ? h->racer_count : 1;
    const uint32_t locals = h->local_count < 8 ? h->local_count : 8;
    // The sixth entry is a mask of the local racers: for two, 0xFF << 2 is 0x3FC, whose inverted
    // low byte is 0x03. The cap at 8 yields 0xFF at most.
    h->item_owner = {&h->course,
                     &h->item_rules,
                     race ? &h->base_rules : &h->racer_rules[0],
                     h->mode,
                     static_cast<uint8_t>(racers),
                     static_cast<uint8_t>(~(0xFFu << locals)),
                     0,
                     0,
                     h->collision ? orvane_mesh_collision_index_course(h->collision) : nullptr};
    // Cleared so that a failure below cannot report words left by an earlier call.
    text[0] = 0;
    // Both calls return 0 for success, the reverse of the loaders above.
    const uint32_t armed = race ? static_cast<uint32_t>(orvane_mesh_race_enable_items(&h->race, &h->item_rules,
                                                                                      h->item_seed, text, sizeof text))
                                : orvane_mesh_items_init(&h->items, &h->item_owner, h->item_seed, text, sizeof text);
    if (armed != 0) return item_failure(h, text);
    // Set only once arming has succeeded, since later code uses this flag to decide whether an
    // item world may be read.
    h->items_enabled = 1;
    std::printf("3D items start: course=%u mode=%u profile=%u revision=%u racers=%u\n", h->course.course_id, h->mode,
                h->item_rules.profile, h->item_rules.revision, racers);
    for (uint32_t i = 0; i < ORVANE_ITEM_ICONS; ++i) {
        const orvane_native_image* icon = orvane_mesh_item_art_hud(h->item_art, ORVANE_ITEM_CODE_FIRST + i);
        for (uint32_t j = 0; j < 256; ++j) {
            const uint32_t x = j % 16, y = j / 16;
            // Each icon fills a 16 x 16 tile of 256 words; smaller or absent art is padded with 0
            // and larger art is cropped. Pixel (3, 1) of icon 2 lands at 2 * 256 + 19 = 531.
            h->item_icons[256 * i + j] =
                icon && x < icon->width && y < icon->height ? orvane_native_image_pixel(icon, x, y) : 0;
        }
    }
    // Input stored before the start must not trigger an item on the first tick.
    for (orvane_course_3d_item_input& input : h->item_inputs) input = {};
    return 1;
}

// The host's own actor world is initialised in every mode; the race modes then arm the race's
// world from the same configuration.
int prepare_actors(orvane_course_3d_host* h) {
    char text[256] = "";
    const orvane_mesh* mesh = h->collision ? orvane_mesh_collision_index_course(h->collision) : nullptr;
    if (!orvane_mesh_course_actors_config_open(&h->course, &h->actor_config, text, sizeof text) ||
        !orvane_mesh_course_actors_init_on_course(&h->actor_config, mesh, &h->actors, text, sizeof text))
        return trial_error(h, text[0] ? text : "invalid course actors");
    const orvane_mesh_course_actors_config& c = h->actor_config;
    // A course that needs no actors is a success, and the race is left without an actor world.
    if (!orvane_mesh_course_actors_required(&c)) return 1;
    // Some actors act through the item and status world, so they cannot start on a course whose
    // items were not armed.
    if (!h->items_enabled && orvane_mesh_course_actors_needs_items(&c))
        return trial_error(h, "source controllers require a MIR item/status owner");
    if (orvane_mesh_mode_local_race(h->mode)) {
        text[0] = 0;
        if (orvane_mesh_race_enable_actors(&h->race, &c, text, sizeof text) != 0)
            return trial_error(h, text[0] ? text : "invalid course actors");
    }
    h->hazard_events = {};
    const uint32_t course = h->course.course_id;
    if (c.sky.present)
        std::printf("3D sky start: course=%u profile=%u revision=%u controller=%u layers=%u\n", course,
                    c.sky.profile_id, c.sky.rules_word, c.sky.rules.controller, std::popcount(c.sky.layer_flags));
    if (c.coins.enabled)
        std::printf("3D coins start: course=%u mode=%u profile=%u revision=%u placements=%u cap=%u initial=%u\n", course,
                    h->mode, c.coins.rules_id, c.coins.revision, c.coins.placement_count, c.coins.cap,
                    c.coins.initial);
    std::printf("3D source actors start: course=%u crabs=%u profile=%u revision=%u\n", course, c.crab_count, c.rules_id,
                c.rules_word);
    // One line for each family between the crabs and the pier Fantels (whose lines say more), the
    // family's name with spaces in the text and as it is for the count.
    for (uint32_t f = ORVANE_ACTOR_SNOWMEN; f < ORVANE_ACTOR_PIER_FANTELS; ++f) {
        // Families without any actor on this course print nothing.
        const uint32_t count = orvane_actor_count_of(c, f);
        if (count == 0) continue;
        char spaced[32];
        // The underscores are replaced in a copy because the shared name is printed unchanged as
        // the count's label. A name over 31 characters would be cut, still terminated.
        std::snprintf(spaced, sizeof spaced, "%s", orvane_actor_family_names[f]);
        for (char* p = spaced; *p != '\0'; ++p)
            if (*p == '_') *p = ' ';
        std::printf("3D source %s start: course=%u %s=%u profile=%u revision=%u\n", spaced, course,
                    orvane_actor_family_names[f], count, c.rules_id, c.rules_word);
    }
    // The printed rng word is read from the host's own actor world, in race modes too.
    if (c.pier_fantels.count != 0)
        std::printf("3D source pier fantels start: course=%u pier_fantels=%u profile=%u revision=%u seed=%u rng=%u\n",
                    course, c.pier_fantels.count, c.rules_id, c.rules_word, static_cast<uint32_t>(c.visual_seed),
                    h->actors.visual_state);
    return 1;
}

}  // namespace host3d
