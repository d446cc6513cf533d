// The sound of 3D races in the game shell: each menu tick the 3D course host took, its audio view
// begins the race's audio on the course's pack (again when a new race or run starts) and feeds
// one 3D audio tick; once no race drives, the menu pack and menu music come back.
#include "shell/shell_3d_audio.h"

#include <cstdio>
#include <cstring>

#include "shell/game_application.h"
#include "shell/shell_3d.h"
#include "audio/route_audio_scene.h"
#include "course3d_format/driver_kart_3d.h"
#include "host3d/course_host.h"
#include "pack/content_registry.h"

namespace {

constexpr const char* k_step = "3D shared audio tick";

// The voice a driver speaks with: a 3D driver borrows its donor's, and the voice character must
// be one of the eight base voices. 1 with the voice and the id of the character it belongs to.
int driver_voice(const orvane_asset_pack* pack, uint32_t driver, uint8_t* voice, uint32_t* character) {
    orvane_driver_3d_row row{};
    if (orvane_driver_3d_find(pack, driver, &row)) driver = row.donor_driver;
    orvane_content_character c{};
    if (driver == 0 || orvane_content_registry_voice_driver(pack, driver, &c) != ORVANE_CONTENT_OK ||
        c.character_class >= 8)
        return 0;
    *voice = static_cast<uint8_t>(c.character_class);
    *character = c.character_id;
    return 1;
}

bool begin(game_application* app, const orvane_course_3d_audio_view& v) {
    route_audio_mesh_config c{};
    uint32_t character = 0;
    if (!driver_voice(v.pack, v.driver, &c.voice_index, &character)) {
        std::fprintf(stderr, "3D audio course=%u mode=%u tick=%u: invalid voice donor for driver=%u\n", v.course_id,
                     v.mode, v.audio_tick, v.driver);
        return false;
    }
    const int32_t music_kind = static_cast<int32_t>(v.music_kind);
    c.pack = v.pack;
    c.course_id = v.course_id;
    c.driver_id = v.driver;
    c.music_kind = music_kind;
    c.music_id = static_cast<int32_t>(v.music_id);
    c.race_mode = v.mode;
    c.sound_set_id = v.sound_set;
    c.engine_class = static_cast<uint8_t>(v.engine_class > 255 ? 255 : v.engine_class);
    c.item_audio = v.items != nullptr ? 1 : 0;
    c.local_mask = v.local_mask;
    if (v.items != nullptr && v.racers > 0) {
        if (v.drivers == nullptr) return false;
        const uint32_t n = v.racers < ROUTE_AUDIO_3D_RACERS ? v.racers : ROUTE_AUDIO_3D_RACERS;
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t ignored = 0;
            c.racer_voice_ids[i] = v.drivers[i];
            if (!driver_voice(v.pack, v.drivers[i], &c.voice_donors[i], &ignored)) return false;
        }
    }
    if (!route_audio_mesh_begin(app->audio, &c)) return false;
    app->audio_3d_active = 1;
    app->audio_3d_generation = v.reset_serial;
    std::printf("3D audio begin: course=%u mode=%u driver=%u voice=%u generation=%u music=%s\n", v.course_id, v.mode,
                v.driver, character, v.reset_serial, music_kind == -1 ? "none" : "authored");
    return true;
}

}  // namespace

void shell_3d_audio_frame(const orvane_course_3d_audio_view& v, shell_3d_audio_buffers& buffers,
                          route_audio_mesh_frame& f) {
    f = route_audio_mesh_frame{};
    const uint32_t racers = v.racers < ROUTE_AUDIO_3D_RACERS ? v.racers : ROUTE_AUDIO_3D_RACERS;
    // The listener is the run record the view points to: player one's, or the shown racer's.
    const orvane_mesh_time_trial& run = v.racer_records[0];
    const orvane_mesh_kart_state& kart = run.kart;
    f.accepted_tick = v.audio_tick;
    f.race_phase = v.finished ? 2u : run.phase != 0 ? 1u
                                                    : 0u;
    f.countdown = run.countdown > 0xFFFF ? 0xFFFF : run.countdown;
    // The director takes no lap beyond the lap count (a run may count one more as it finishes),
    // and none at all without a lap count (Battle).
    f.lap_count = v.laps > 0xFFFF ? 0xFFFF : v.laps;
    f.lap = run.laps < f.lap_count ? run.laps : f.lap_count;
    f.speed = kart.speed;
    const int32_t limit = v.kart_rules != nullptr ? v.kart_rules->top_speed : 0;
    f.speed_limit = limit > 0 ? static_cast<uint32_t>(limit) : 1u;
    // The kart's boost and the tick's sound events: left the ground, landed, a mini-turbo
    // released, a boost panel touched.
    f.kart_flags = kart.dash_ticks != 0 || kart.boost_tier != 0 ? 1 : 0;
    f.hop = v.tick_report[0];
    f.landing = v.tick_report[1];
    f.hop_boost1 = v.tick_report[3];
    f.hop_boost2 = v.tick_report[4];
    // A respawn lasts through the kart's freeze and the run's hazard grace that follows it.
    f.respawning = kart.hold_ticks != 0 || run.hazard_grace != 0 ? 1 : 0;
    f.paused = v.paused;
    f.drifting = kart.grounded && kart.drift_direction != 0 ? 1 : 0;
    f.drift_tier = kart.drift_tier;
    f.finished = v.finished;
    f.place = v.placing;
    f.racer_count = v.racers;
    f.record_flag = 0;
    f.bomb = v.bomb;
    f.on_surface = kart.grounded;
    f.surface_id = v.surface_sound;
    // The voice trigger: a rocket start's boost.
    f.start_voice = kart.go_boost_ticks != 0 ? 1 : 0;
    f.struck = v.tick_report[7];
    const uint32_t zones = v.zone_count < SHELL_3D_AUDIO_EMITTERS ? v.zone_count : SHELL_3D_AUDIO_EMITTERS;
    for (uint32_t i = 0; i < zones; ++i) {
        const orvane_course_3d_sound_zone_info& z = v.zones[i];
        buffers.emitters[i] = {z.position[0], z.position[1], z.position[2], z.reach, z.sound, z.period};
    }
    f.emitters = zones > 0 ? buffers.emitters : nullptr;
    f.emitter_count = zones;
    f.listener_x = kart.position.x;
    f.listener_y = kart.position.y;
    f.listener_z = kart.position.z;
    f.items = v.items;
    f.item_events = v.items != nullptr ? v.item_events : nullptr;
    if (v.items != nullptr) {
        orvane_mesh_items_config& c = buffers.item_config;
        c = orvane_mesh_items_config{};
        c.kart_rules = v.kart_rules;
        c.mode = v.mode;
        c.racer_count = v.racers;
        c.local_mask = v.local_mask;
        f.item_config = &c;
    }
    f.actor_events = v.hazard_events;
    f.actor_config = v.hazard_events != nullptr ? v.actor_config : nullptr;
    f.actors = v.hazard_events != nullptr ? v.actor_world : nullptr;
    // The director reads the racers' kart states side by side.
    for (uint32_t i = 0; i < racers; ++i) buffers.karts[i] = v.racer_records_again[i].kart;
    f.karts = buffers.karts;
    f.active_mask = static_cast<uint8_t>((1u << racers) - 1u);
    f.local_mask = v.local_mask;
}

bool game_shell_audio_3d(game_application* app) {
    if (!app->audio) return true;
    orvane_course_3d_audio_view v{};
    if (!orvane_course_3d_host_audio(app->course_host, &v)) {
        if (app->audio_3d_active) {
            if (!route_audio_rebind_pack(app->audio, app->pack) || !route_audio_return_menu(app->audio))
                return game_shell_fail(app, k_step), false;
            app->audio_3d_active = 0;
            std::printf("3D audio return: menu pack restored\n");
        }
        if (!route_audio_render(app->audio, 0, 0, nullptr)) return game_shell_fail(app, k_step), false;
        return true;
    }
    if ((!app->audio_3d_active || v.reset_serial != app->audio_3d_generation) && !begin(app, v))
        return game_shell_fail(app, k_step), false;
    route_audio_mesh_frame f{};
    shell_3d_audio_frame(v, app->audio_3d_buffers, f);
    if (!route_audio_mesh_tick(app->audio, &f)) return game_shell_fail(app, k_step), false;
    return true;
}
