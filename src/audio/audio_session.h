// The audio session: the whole audio engine in one caller-owned record. Eleven player slots each
// play one song at a time: a base-game song on the shared PCM and tone mixers, a second-game
// sequence or a third-game sequence or effect on the slot's own player record. Commands are
// applied one at a time and one frame of 176 stereo pairs is rendered per game tick; a base-game
// start is checked at once and carried out when its song is first needed (`pending`). The record
// holds pointers into itself and re-points them at an apply or render after it was moved, so it
// may be moved or copied as plain memory.
#pragma once

#include <cstdint>

#include "audio/audio_commands.h"
#include "audio/pcm_mixer.h"
#include "audio/psg_mixer.h"
#include "audio/song_runtime.h"
#include "audio/song_sections.h"
#include "audio/t7q_player.h"
#include "audio/wrz_player.h"
#include "pack/asset_pack.h"
#include "pack/song_id.h"

enum orvane_audio_session_status : uint32_t {
    ORVANE_AUDIO_SESSION_OK = 0,
    ORVANE_AUDIO_SESSION_INVALID_ARGUMENT = 1,
    ORVANE_AUDIO_SESSION_BAD_COMMAND = 2,  // sticky from here on
    ORVANE_AUDIO_SESSION_BAD_SONG = 3,
    ORVANE_AUDIO_SESSION_RENDER_ERROR = 4,
    ORVANE_AUDIO_SESSION_BAD_RULES = 5,
};

constexpr uint32_t ORVANE_AUDIO_SESSION_PLAYERS = 11;
constexpr uint32_t ORVANE_AUDIO_SESSION_PCM_CHANNELS = 6;

struct orvane_audio_player_slot {
    orvane_audio_pack_song pack_song;  // base-game songs only, zero otherwise
    uint16_t song;
    uint16_t volume;      // 0 to 1023, 256 normal
    uint16_t fade_level;  // 256: no fade
    uint16_t fade_step;   // frames per fade step, 0: not fading
    uint16_t fade_countdown;
    int16_t pitch;
    uint8_t active;
    uint8_t paused;
    uint8_t fresh;  // a base-game song that has not rendered an unpaused frame yet
    // A base-game start not carried out yet: the song, its sequence view, volume and pitch are
    // set, but the runtime still holds the song before it (silenced). The start is carried out
    // when the song is first rendered, paused or given a tempo, or on orvane_audio_session_settle;
    // one replaced before that costs only its checks.
    uint8_t pending;
    uint8_t second_game;
    uint8_t third_game;
    uint16_t follow_on;
};

struct orvane_audio_session {
    orvane_audio_tuning tuning;
    const orvane_asset_pack* pack;  // borrowed
    orvane_audio_player_slot players[ORVANE_AUDIO_SESSION_PLAYERS];
    uint8_t priority_flags[ORVANE_AUDIO_SESSION_PLAYERS];
    orvane_audio_pcm_mixer pcm;
    orvane_audio_psg_mixer psg;
    uint8_t variables[256];  // shared by every base-game song's sequence player
    orvane_wrz_player wrz[ORVANE_AUDIO_SESSION_PLAYERS];
    orvane_t7q_player t7q[ORVANE_AUDIO_SESSION_PLAYERS];
    uint32_t frame_counter;
    uint32_t command_counter;
    uint32_t status;
    // The bound pack's samples, filled at init and again whenever `pack` no longer matches it.
    orvane_audio_pack_samples pack_samples;
    // The address the inner pointers were last set for: a record moved or copied since then has
    // them re-pointed at its next apply or render.
    const orvane_audio_session* bound_at;
};

uint32_t orvane_audio_session_init(orvane_audio_session* session, const orvane_asset_pack* pack);
uint32_t orvane_audio_session_apply(orvane_audio_session* session, const orvane_audio_command* command);
// frame: 176 stereo pairs, left first; overwritten.
uint32_t orvane_audio_session_render_frame(orvane_audio_session* session, int16_t* frame);
void orvane_audio_session_stop_all(orvane_audio_session* session);
// Carries out every start still pending, so that the players' runtimes can be read as they are
// after a start; the session's status.
uint32_t orvane_audio_session_settle(orvane_audio_session* session);
// The song's default player 0 to 10, or 255 when it has none usable.
uint8_t orvane_audio_session_song_player(const orvane_asset_pack* pack, orvane_audio_song_id song);
// The same for the session's bound pack, through its remembered lookups.
uint8_t orvane_audio_session_default_player(orvane_audio_session* session, orvane_audio_song_id song);
bool orvane_audio_session_player_playing(const orvane_audio_session* session, uint32_t player);
bool orvane_audio_session_song_loaded(const orvane_audio_session* session, orvane_audio_song_id song);
bool orvane_audio_session_song_playing(const orvane_audio_session* session, orvane_audio_song_id song);
const char* orvane_audio_session_status_name(uint32_t status);
