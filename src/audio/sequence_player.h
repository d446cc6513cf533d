// The sequence player: walks the tracks of one validated base-game sequence through song time
// and delivers each due event, in a fixed order, to a sink after applying what changes its own
// cursors (track ends, jumps, tempo, voice, volume, pan, notes, shared variables).
#pragma once

#include <cstdint>

#include "audio/song_sections.h"

enum orvane_audio_player_status : uint32_t {
    ORVANE_AUDIO_PLAYER_OK = 0,
    ORVANE_AUDIO_PLAYER_INVALID_ARGUMENT = 1,
    ORVANE_AUDIO_PLAYER_TICK_REGRESSION = 2,
    ORVANE_AUDIO_PLAYER_TICK_OVERFLOW = 3,  // sticky
    ORVANE_AUDIO_PLAYER_EVENT_BUDGET = 4,
    ORVANE_AUDIO_PLAYER_BAD_SEQUENCE = 5,  // sticky
    ORVANE_AUDIO_PLAYER_EVENT_SINK = 6,    // sticky
};

struct orvane_audio_track_cursor {
    int32_t next_event;  // -1 for none
    uint32_t offset;     // added to the track's event ticks; grows at each jump back
    uint32_t notes;
    uint16_t voice;
    uint8_t volume;
    uint8_t pan;
    uint8_t key;
    uint8_t velocity;
    uint8_t active;
};

struct orvane_audio_sequence_player {
    const orvane_audio_sequence* view;  // borrowed
    orvane_audio_track_cursor tracks[ORVANE_AUDIO_MAX_TRACKS];
    uint8_t own_variables[256];
    uint8_t* variables;  // an outside table shared between songs, or null for the own one
    uint32_t tick;
    uint32_t delivered;
    uint16_t tempo;
    uint32_t status;
};

// Non-zero to go on, 0 to fail.
using orvane_audio_event_sink = int (*)(void* context, uint32_t due_tick, const orvane_audio_event* event,
                                        const orvane_audio_track_cursor* track);

constexpr uint32_t ORVANE_AUDIO_START_TEMPO = 150;

uint32_t orvane_audio_sequence_player_init(orvane_audio_sequence_player* player, const orvane_audio_sequence* view);
// The same start for a player that holds zero or an earlier start whose sequence had at most
// `used_tracks` tracks: only those cursors, and the own variables when no outside table was set,
// are cleared. For songs started again and again (thousands a tick), where a whole clear costs
// more than the start.
uint32_t orvane_audio_sequence_player_restart(orvane_audio_sequence_player* player, const orvane_audio_sequence* view,
                                              uint32_t used_tracks);
uint32_t orvane_audio_sequence_player_advance_to_sink(orvane_audio_sequence_player* player, uint32_t target_tick,
                                                      uint32_t event_budget, orvane_audio_event_sink sink,
                                                      void* context);
uint32_t orvane_audio_sequence_player_advance_to(orvane_audio_sequence_player* player, uint32_t target_tick,
                                                 uint32_t event_budget);
uint32_t orvane_audio_sequence_player_checksum(const orvane_audio_sequence_player* player);
const char* orvane_audio_player_status_name(uint32_t code);
