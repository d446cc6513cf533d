// The audio view: the flat record the audio director reads after every race or Time Trial tick,
// so that it never has to know the host record. Local races answer from the race record, every
// other mode from the shown Time Trial racer (the replay's while one plays).
#include "host3d/course_host.h"

#include <cstring>

#include "host3d/course_host_internal.h"
#include "race3d/time_trial.h"

namespace {

constexpr uint32_t k_sound_set_kind = 114;

// The section id of the course's sound set; 0 unless the property is a reference to a sound set.
uint32_t sound_set(const orvane_course_3d_host* h) {
    orvane_course_3d_property p{};
    if (!orvane_course_3d_property_find(&h->course, h->meta.property_first, h->meta.property_count, "tova:sound-set",
                                        &p) ||
        p.type != ORVANE_COURSE_3D_PROPERTY_SECTION || static_cast<uint32_t>(p.value) != k_sound_set_kind)
        return 0;
    return static_cast<uint32_t>(p.value >> 32);
}

// The sound of the surface under the kart while it touches the ground, else 0.
uint8_t surface_sound(const orvane_course_3d_host* h, const orvane_mesh_kart_state& kart) {
    if (!kart.grounded || kart.floor_surface < 0) return 0;
    orvane_course_3d_surface_info row{};
    if (!orvane_course_3d_surface(&h->course, static_cast<uint32_t>(kart.floor_surface), &row)) return 0;
    return row.sound_surface;
}

}  // namespace

int orvane_course_3d_host_audio(const orvane_course_3d_host* h, orvane_course_3d_audio_view* out) {
    if (h == nullptr || out == nullptr || !h->active || !h->driving) return 0;
    orvane_course_3d_audio_view v{};
    v.pack = h->pack;
    const orvane_mesh_kart_state* kart = nullptr;
    if (orvane_mesh_mode_local_race(h->mode)) {
        const orvane_mesh_race& race = h->race;
        v.racer_records = race.racers;
        v.kart_rules = &h->base_rules;
        v.items = race.items_enabled ? &race.worlds.items : nullptr;
        v.item_events = &race.worlds.item_events;
        v.hazard_events = orvane_mesh_time_trial_declares_actors(&h->course) ? &race.worlds.actor_events : nullptr;
        v.actor_world = &race.worlds.actor_world;
        v.finished = race.over;
        const uint32_t rank = host3d::race_place(race, 0);
        v.placing = rank != 0 ? static_cast<uint8_t>(rank - 1) : 0;
        v.racers = static_cast<uint8_t>(h->racer_count);
        v.bomb = h->mode == ORVANE_MESH_MODE_BATTLE && race.battle.elimination[0].eliminated != 0 ? 1 : 0;
        kart = &race.racers[0].kart;
    } else {
        const orvane_mesh_racer& shown = h->replay_active ? h->replay_racer : h->trial_racer;
        v.racer_records = &shown.run;
        v.kart_rules = shown.rules;
        if (h->items_enabled) v.items = h->replay_active ? &h->replay_items : &h->items;
        v.item_events = &h->actor_events;
        v.hazard_events = h->trial_declares_actors ? &h->hazard_events : nullptr;
        v.actor_world = h->replay_active ? &h->replay_actors : &h->actors;
        v.finished = shown.run.phase == orvane_mesh_phase_finished ? 1 : 0;
        v.racers = 1;
        kart = &shown.run.kart;
    }
    v.actor_config = &h->actor_config;
    v.racer_records_again = v.racer_records;
    v.drivers = h->drivers;
    v.local_mask = static_cast<uint8_t>((1u << (h->local_count > 4 ? 4 : h->local_count)) - 1u);
    std::memcpy(v.tick_report, h->audio_reports[0], sizeof v.tick_report);
    v.reset_serial = h->audio_reset_serial;
    v.audio_tick = h->audio_tick;
    v.course_id = h->course.course_id;
    v.driver = h->driver;
    v.mode = h->mode;
    v.engine_class = h->engine_class;
    v.music_kind = h->meta.music_kind;
    v.music_id = h->meta.music_id;
    v.laps = h->meta.laps;
    v.sound_set = sound_set(h);
    v.buttons = h->audio_buttons[0];
    v.paused = h->paused;
    v.podium = h->gp_podium;
    v.surface_sound = surface_sound(h, *kart);
    v.zones = h->sound_zones;
    v.zone_count = h->sound_zone_count;
    *out = v;
    return 1;
}
