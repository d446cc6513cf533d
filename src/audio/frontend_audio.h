// Sound for the classic menus. The menus only append flow events; this reads the events that are
// new since its last tick and appends commands for them to the shell's menu command stream:
// menu sounds at once, character voices and the title-to-menu music change a fixed number of
// frames later through four delayed cue slots. Command ticks are the flow's frame numbers.
#pragma once

#include <cstdint>

#include "audio/audio_commands.h"
#include "frontend/frontend_flow.h"
#include "pack/race_sound_rules.h"

constexpr uint32_t ORVANE_FRONTEND_AUDIO_CUES = 16;
constexpr uint32_t ORVANE_FRONTEND_AUDIO_DELAYED = 4;

struct orvane_frontend_delayed_cue {
    uint32_t tick;
    uint16_t song;  // 0: free slot
    uint16_t volume;
    uint8_t player;  // 255: no volume command
};

struct orvane_frontend_audio {
    const orvane_character_audio_rules* cue_table;         // borrowed, or null
    uint8_t resolved_players[ORVANE_FRONTEND_AUDIO_CUES];  // default player of each cue, table order; 255 silent
    uint64_t next_event;
    uint32_t pause_tick;
    uint32_t menu_song_tick;
    uint8_t change_pending;
    uint8_t title_music_given;
    orvane_frontend_delayed_cue delayed[ORVANE_FRONTEND_AUDIO_DELAYED];
};

// Each returns 1 on success and 0 on failure.
// Needs the flow on the title intro or title menu; emits the title music.
int orvane_frontend_audio_init(orvane_frontend_audio* audio, const orvane_frontend_flow* flow,
                               orvane_audio_command_stream* stream);
// A null table clears the reference. A table that fails its checks, or a player from 11 to 254,
// changes nothing. Player 255 marks a cue whose song has no player: that voice stays silent.
int orvane_frontend_audio_set_character_cues(orvane_frontend_audio* audio, const orvane_character_audio_rules* table,
                                             const uint8_t players[ORVANE_FRONTEND_AUDIO_CUES]);
int orvane_frontend_audio_tick(orvane_frontend_audio* audio, const orvane_frontend_flow* flow,
                               orvane_audio_command_stream* stream);
