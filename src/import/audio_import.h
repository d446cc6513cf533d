// The audio group's converters: the sound rule tables, the voice banks and samples, and the
// songs as flat event lists. ri_group_audio (import/import_groups.h) runs them in order; the
// pieces are declared here so that tests can drive them one at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "import/import_engine.h"
#include "pack/audio_sections.h"

// Fixed offsets of the supported release that more than one audio converter reads.
constexpr uint64_t RI_AUDIO_SONG_TABLE = 0x102498;
constexpr uint64_t RI_AUDIO_LENGTH_TABLE = 0xF3444;
constexpr uint32_t RI_AUDIO_MAX_SONG = ORVANE_AUDIO_MAX_SONG;
constexpr uint64_t RI_AUDIO_ROM_SIZE = 0x400000;

// ---- Sound rule tables ----
// Each builds, checks and registers one section (content id 1).
void ri_audio_engine_rules(ri_context* ctx);  // kind 68 "ENG1", version 3
void ri_audio_priorities(ri_context* ctx);    // kind 69 "TOVAPRI1", version 2
void ri_audio_hazard_rules(ri_context* ctx);  // kind 71 "HAZ1", version 1
void ri_audio_finish_rules(ri_context* ctx);  // kind 72 "FIN1", version 1

// ---- Voice banks and samples ----

// One bank voice in working form; two voices are the same when all twelve values are equal.
struct ri_audio_voice {
    uint32_t b0, b1, b2, b3;  // entry bytes 0-3
    uint32_t attack, decay, sustain, release;
    uint32_t kind;  // 1 PCM, 2 square, 3 wave, 4 noise, 5 key split, 6 drum map
    uint32_t parameter;
    uint32_t first_mapping;
    uint32_t mapping_count;
    bool operator==(const ri_audio_voice&) const = default;
};

struct ri_audio_sample_ref {
    uint32_t type;    // 1 PCM, 3 wave
    uint64_t offset;  // cartridge offset
    uint32_t id;
};

struct ri_audio_state {
    ri_context* ctx;
    std::vector<uint64_t> top_level;           // sorted, distinct
    std::vector<uint64_t> boundary;            // sorted, distinct
    std::vector<ri_audio_sample_ref> samples;  // in order of first use
    uint32_t pcm_count;
    uint32_t wave_count;
};

// Builds the boundary set from state->top_level.
void ri_audio_walk_groups(ri_audio_state* state);
uint32_t ri_audio_tone_count(const ri_audio_state* state, uint64_t group);
uint32_t ri_audio_sample_id(ri_audio_state* state, uint32_t type, uint64_t offset);
ri_buffer* ri_audio_bank(ri_audio_state* state, uint64_t group, uint32_t bank_id);
// The "TOVASMP1" payload of one listed sample.
ri_buffer* ri_audio_sample(ri_audio_state* state, const ri_audio_sample_ref& sample);

// ---- Songs ----
ri_buffer* ri_audio_sequence(ri_context* ctx, uint64_t header, uint32_t song_id, uint32_t bank_id);

// The header rule shared by every entry of the group: exactly 4 MiB, the game-code rule and
// revision byte 0 at 0xBC, else "audio import requires the 4 MiB US revision 0 ROM".
void ri_audio_check_cartridge(ri_context* ctx);
