/*
 * Builds a pack, opens the host on it and fills the mode, roster and rule fields directly, then
 * initialises the race, ticks it with zero inputs and publishes the records for drawing. The order
 * matters: the course is selected before the race is initialised on it, and in Battle the items
 * and actors are enabled before the first tick. Publishing reuses the single-racer Time Trial path
 * once per racer. A failed start returns null, and the partly built race closes its host on
 * destruction.
 */
#include "support/host3d_race.h"

#include <algorithm>
#include <string>

#include "host3d/course_host_internal.h"
#include "pack/asset_pack_kind.h"
#include "support/driver_payloads.h"
#include "support/effect_payloads.h"
#include "support/item_test_rules.h"
#include "support/kart_test_rules.h"

void host3d_race_battle_art(std::vector<raw_pack_entry>& entries) {
    std::vector<uint8_t> bomb = driver_graphics_payload("CAR2", 4, 16, 16);
    // Fills 64 bytes from offset 32: d = 0 to 7 give 0, 2, up to 14, and d = 8 starts again at 0.
    for (size_t d = 0; d < 64; ++d) bomb[32 + d] = static_cast<uint8_t>(2 * (d % 8));
    const raw_pack_entry art[2] = {
        raw_pack_entry{ORVANE_KIND_CHARACTER_GRAPHICS, 9, 4, 3, bomb},
        raw_pack_entry{ORVANE_KIND_RACE_EFFECT_ART, 4, 1, 3, effect_direct_image_filled(16, 8, 0xFF112233, -8, -8)}};
    for (const raw_pack_entry& e : art) {
        // A section with the same kind and id is replaced in place, which keeps the list's order;
        // otherwise the art goes to the end.
        raw_pack_entry* at = c3d_entry(entries, e.kind, e.content_id);
        if (at)
            *at = e;
        else
            entries.push_back(e);
    }
}

int host3d_race_publish(orvane_course_3d_host* h, std::string* message) {
    // The loop borrows these three fields; they are put back after it on success and on failure
    // alike.
    const uint32_t mode = h->mode;
    const uint8_t items = h->items_enabled;
    const orvane_mesh_racer saved = h->trial_racer;
    h->mode = ORVANE_MESH_MODE_TIME_TRIAL;
    h->items_enabled = 0;
    // Each pass leaves its result in element 0 of the host's arrays, so results are collected here
    // and copied back once all racers are done. There is room for eight racers and four chase
    // cameras.
    orvane_render_kart_animation previous[8], current[8];
    orvane_render_support support_previous[8], support_current[8];
    orvane_render_chase chase_previous[4], chase_current[4];
    int ok = 1;
    for (uint32_t r = 0; ok && r < h->race.racer_count; ++r) {
        h->trial_racer = orvane_mesh_race_view(h->race, r);
        // Element 0 still holds the racer before, so it is marked invalid before this one is
        // published.
        h->animation_valid = 0;
        if (!host3d::publish_chase(h, 1) || !host3d::publish_animation(h, 1)) {
            *message = h->error;
            ok = 0;
            break;
        }
        previous[r] = h->animation_previous[0];
        current[r] = h->animation_current[0];
        support_previous[r] = h->support_previous[0];
        support_current[r] = h->support_current[0];
        if (r < 4) {
            chase_previous[r] = h->chase_previous[0];
            chase_current[r] = h->chase_current[0];
        }
    }
    h->trial_racer = saved;
    h->items_enabled = items;
    h->mode = mode;
    if (!ok) return 0;
    for (uint32_t r = 0; r < h->race.racer_count; ++r) {
        h->animation_previous[r] = previous[r];
        h->animation_current[r] = current[r];
        h->support_previous[r] = support_previous[r];
        h->support_current[r] = support_current[r];
        if (r < 4) {
            h->chase_previous[r] = chase_previous[r];
            h->chase_current[r] = chase_current[r];
        }
    }
    // One bit per racer: three racers give 7 in both masks, while eight give 0xFF for animation
    // and 0x0F for chase, which stops at four.
    h->animation_valid = static_cast<uint16_t>((1u << h->race.racer_count) - 1);
    h->chase_valid = static_cast<uint8_t>((1u << std::min(h->race.racer_count, 4u)) - 1);
    h->animation_failed = h->chase_failed = 0;
    h->snapshot_valid = 0;
    return 1;
}

std::unique_ptr<host3d_race> host3d_race_start(const std::vector<raw_pack_entry>& source, uint32_t course,
                                               uint32_t mode, uint32_t humans, uint32_t racers, uint32_t driver,
                                               uint32_t ticks, std::string* message) {
    auto w = std::make_unique<host3d_race>();
    std::vector<raw_pack_entry> entries = source;
    if (mode == ORVANE_MESH_MODE_BATTLE) host3d_race_battle_art(entries);
    // The pack lives inside the heap-held result because the host gets a pointer to its view,
    // whose address must hold until the destructor has closed the host.
    c3d_pack_build(entries, w->pack);
    char text[256] = "";
    if (w->pack.status != 0) {
        *message = "pack build failed";
        return nullptr;
    }
    w->host = orvane_course_3d_host_create(&w->pack.view, text, sizeof text);
    if (w->host == nullptr) {
        *message = text;
        return nullptr;
    }
    orvane_course_3d_host* h = w->host;
    h->mode = mode;
    h->local_count = humans;
    h->racer_count = racers;
    for (uint32_t r = 0; r < racers && r < 8; ++r) h->drivers[r] = driver;
    h->views = 1;
    // The last listing with this id wins; with no match, `selected` keeps its value from creation.
    for (uint64_t i = 0; i < h->listing_count; ++i)
        if (h->listing[i].course_id == course) h->selected = i;
    if (!host3d::select_course(h)) {
        *message = h->error;
        return nullptr;
    }
    h->base_rules = template_kart_rules();
    h->kart_scale = 1.0;
    if (orvane_mesh_race_init_mode(&h->race, &h->course, &h->base_rules, mode, humans, racers, nullptr, text,
                                   sizeof text) != 0) {
        *message = text;
        return nullptr;
    }
    if (mode == ORVANE_MESH_MODE_BATTLE) {  // the arena declares item boxes and actors
        h->race.collision_mesh = h->collision ? orvane_mesh_collision_index_course(h->collision) : nullptr;
        // The steps below stop at the first failure. The two enable calls report success as 0, the
        // two opens as nonzero, and the scene open needs the art filled by the step before it.
        h->item_rules = test_item_rules();
        // The item scene as the race start opens it, so a test that turns items on draws them.
        if (orvane_mesh_race_enable_items(&h->race, &h->item_rules, 5, text, sizeof text) != 0 ||
            orvane_mesh_race_enable_actors(&h->race, &h->actor_config, text, sizeof text) != 0 ||
            !orvane_mesh_item_art_open(h->pack, &h->item_art, text, sizeof text) ||
            !orvane_mesh_item_scene_open(h->item_art, &h->item_scene, text, sizeof text)) {
            *message = text;
            return nullptr;
        }
    }
    h->driving = 1;
    const uint32_t inputs[8] = {};
    uint8_t reports[8][ORVANE_MESH_RACE_REPORT];
    // With `ticks` 0 the race is published in its initial state.
    for (uint32_t t = 0; t < ticks; ++t)
        if (orvane_mesh_race_tick(&h->race, inputs, reports, text, sizeof text) != 0) {
            *message = text;
            return nullptr;
        }
    if (!host3d_race_publish(h, message)) return nullptr;
    return w;
}
