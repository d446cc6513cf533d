// Sound in the shell: route audio with its session and the menus' command stream, the output
// and its gain, one menu tick's sound, and the close.
#include <SDL3/SDL_audio.h>

#include <cstdio>
#include <cstdlib>

#include "shell/game_application.h"
#include "audio/route_audio_scene.h"
#include "base/line_text.h"

namespace {

// The status name can be null or empty, so fixed text stands in and the recorded step is never
// blank.
const char* session_failure(const route_audio& audio) {
    const char* name = orvane_audio_session_status_name(audio.session.status);
    return name && name[0] ? name : "audio render failed";
}

}  // namespace

// Returns nothing: a failed step is recorded through game_shell_fail and the rest is skipped. The
// steps build on each other, as the command stream must exist before the frontend audio is bound
// to it.
void game_shell_prepare_audio(game_application* app) {
    // Zeroed memory leaves output.stream null until the output is opened, which
    // game_shell_set_master_volume relies on. It comes from calloc, so game_shell_close_audio must
    // release it with free.
    auto* audio = static_cast<route_audio*>(std::calloc(1, sizeof(route_audio)));
    if (!audio) {
        game_shell_fail(app, "audio host allocation failed");
        return;
    }
    // Stored before the steps that can fail, so that the close finds and frees a half-prepared
    // record.
    app->audio = audio;
    app->audio_read_index = 0;
    if (uint32_t status = orvane_audio_command_stream_init(&app->audio_stream, app->audio_commands,
                                                           GAME_SHELL_AUDIO_COMMANDS)) {
        game_shell_fail(app, orvane_audio_stream_status_name(status));
        return;
    }
    if (!orvane_frontend_audio_init(&app->frontend_audio, &app->flow, &app->audio_stream)) {
        game_shell_fail(app, "frontend audio initialization failed");
        return;
    }
    if (uint32_t status = orvane_audio_session_init(&audio->session, app->pack)) {
        game_shell_fail(app, orvane_audio_session_status_name(status));
        return;
    }
    if (!orvane_hazard_sound_rules_read(app->pack, &audio->hazard_rules)) {
        game_shell_fail(app, "frontend character audio rules");
        return;
    }
    // A cue table out of range leaves the menus without character voices; they still start.
    const orvane_character_audio_rules& table = audio->hazard_rules.character;
    if (!orvane_character_audio_rules_valid(&table)) return;
    uint8_t players[ORVANE_FRONTEND_AUDIO_CUES];
    tova_line silent;
    uint32_t silent_count = 0;
    for (uint32_t i = 0; i < ORVANE_FRONTEND_AUDIO_CUES; ++i) {
        players[i] = orvane_audio_session_song_player(app->pack, table.cues[i].song);
        // A voice the pack cannot play is left out; the others and the menus go on.
        if (players[i] >= ORVANE_AUDIO_SESSION_PLAYERS) {
            // The cue table is handed over whole below, so an unplayable cue still needs a player
            // index in range.
            players[i] = ORVANE_AUDIO_DEFAULT_PLAYER;
            // The count is tested before it grows, so only the first song gets the heading: songs
            // 12 and 40 give "character voice songs 12, 40".
            silent << (silent_count++ ? ", " : "character voice songs ") << uint32_t{table.cues[i].song};
        }
    }
    if (silent_count) {
        silent << " cannot be played; those voices stay silent\n";
        tova_line_write(silent, stderr);
    }
    if (!orvane_frontend_audio_set_character_cues(&app->frontend_audio, &table, players))
        game_shell_fail(app, "frontend character audio player metadata");
}

// Resumes at audio_read_index, so a second call applies only commands added since the first. On a
// failure the index stays on the command that failed.
bool game_shell_apply_audio_commands(game_application* app) {
    if (!app->audio) return true;
    route_audio& audio = *app->audio;
    for (; app->audio_read_index < app->audio_stream.count; ++app->audio_read_index) {
        if (route_audio_session_apply(&audio, &app->audio_commands[app->audio_read_index]) != 0) {
            game_shell_fail(app, session_failure(audio));
            return false;
        }
    }
    return true;
}

bool game_shell_open_audio_output(game_application* app) {
    if (!app->audio) return true;
    const uint32_t status = orvane_sdl_audio_queue_open(&app->audio->output);
    if (status != 0) {
        // Players without a sound device still play: the director runs and submits nothing.
        std::fprintf(stderr, "audio output unavailable: %s; running without sound\n",
                     orvane_sdl_audio_status_name(status));
        orvane_sdl_audio_queue_close(&app->audio->output);
        return true;
    }
    // Unlike a missing device, an open stream that refuses its gain fails the start.
    if (!game_shell_set_master_volume(app, app->settings.master_volume)) {
        game_shell_fail(app, "master audio gain");
        return false;
    }
    return true;
}

bool game_shell_set_master_volume(game_application* app, uint32_t master_volume) {
    if (!app->audio || !app->audio->output.stream) return true;
    // The setting is a percentage and SDL takes a linear factor: 50 becomes 0.5 and 100 leaves the
    // level unchanged. Nothing is clamped here.
    return SDL_SetAudioStreamGain(app->audio->output.stream, float(master_volume) / 100.0f);
}

// The order matters: the tick gets the command stream first, the session then takes what is
// waiting there, and only then is sound rendered, so a cue is heard in its own tick.
bool game_shell_menu_audio(game_application* app, uint16_t word) {
    if (!app->audio) return true;
    if (!orvane_frontend_audio_tick(&app->frontend_audio, &app->flow, &app->audio_stream)) {
        game_shell_fail(app, "frontend audio timeline");
        return false;
    }
    if (!game_shell_apply_audio_commands(app)) return false;
    if (!route_audio_render(app->audio, word, 0, nullptr)) {
        game_shell_fail(app, "audio render failed");
        return false;
    }
    return true;
}

// Empties the stream for reuse, so it must come after the commands were applied; any still waiting
// are lost. The read index has to return to 0 with it: left at 5 with 3 new commands, the apply
// loop would skip them all.
void game_shell_menu_audio_done(game_application* app) {
    app->frontend_audio.next_event = 0;
    app->audio_read_index = 0;
    orvane_audio_command_stream_init(&app->audio_stream, app->audio_commands, GAME_SHELL_AUDIO_COMMANDS);
}

void game_shell_pause_audio_output(game_application* app, int paused) {
    if (app->audio) orvane_sdl_audio_queue_pause(&app->audio->output, paused);
}

void game_shell_audio_device_event(game_application* app, const SDL_Event& event) {
    if (!app->audio) return;
    switch (orvane_sdl_audio_queue_device_event(&app->audio->output, &event)) {
        case ORVANE_SDL_AUDIO_DEVICE_LOST:
            std::fprintf(stderr, "audio device lost; running without sound until one is back\n");
            break;
        case ORVANE_SDL_AUDIO_DEVICE_REOPENED:
            // The gain is the stream's: the new one gets the setting again.
            game_shell_set_master_volume(app, app->settings.master_volume);
            std::fprintf(stderr, "audio device back; sound resumes\n");
            break;
        default: break;
    }
}

// Gives 1 when there was no audio, so a run without it does not count as failed. A 0 makes
// game_application_close return 1.
int game_shell_close_audio(game_application* app) {
    if (!app->audio) return 1;
    // The capture is part of the audio record, so it is finished before the record is freed, and
    // its result is kept for the return.
    const int captured = route_audio_capture_close(app->audio);
    orvane_sdl_audio_queue_close(&app->audio->output);
    std::free(app->audio);
    app->audio = nullptr;
    return captured;
}
