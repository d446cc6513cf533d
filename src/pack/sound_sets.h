// Sound sets ("TOVASND1", kind 114) and effect sets ("FXS1", kind 116) that the content imports
// of the other two games bring for 3D races. A sound set maps cue numbers and drivers to audio
// song ids and is read in place; an effect set (kart shadows, effect styles, particle emitters)
// is validated and copied into a caller-owned record.
#pragma once

#include <cstdint>

#include "pack/song_id.h"
#include "pack/asset_pack.h"

constexpr uint32_t ORVANE_SOUND_SET_HEADER_SIZE = 24;
constexpr uint32_t ORVANE_SOUND_SET_MAX_CUES = 512;
constexpr uint32_t ORVANE_SOUND_SET_MAX_ROWS = 512;
constexpr uint32_t ORVANE_SOUND_SET_CUE_SIZE = 4;
constexpr uint32_t ORVANE_SOUND_SET_VOICE_EVENTS = 10;

// A sound set view: borrowed from the pack payload.
struct orvane_sound_set {
    const uint8_t* cues;  // cue_count entries of {i16 cue id, i16 sound}
    const uint8_t* rows;  // row_count driver rows of row_size bytes
    uint32_t cue_count;
    uint32_t row_count;
    uint32_t row_size;  // 8, 12 or 32
    int16_t parameter_a;
    uint16_t parameter_b;
    uint16_t parameter_c;
};

// 1 for a valid kind-114 section (out filled), else 0 (out untouched).
int orvane_sound_set_open(const orvane_asset_pack_section* section, orvane_sound_set* out);
// Finds kind 114 with that content id and opens it.
int orvane_sound_set_find(const orvane_asset_pack* pack, uint32_t content_id, orvane_sound_set* out);
// The sound of the first cue whose id equals cue_id as a 16-bit value; out may be null.
int orvane_sound_set_cue(const orvane_sound_set* set, int32_t cue_id, orvane_audio_song_id* out);
// Sounds A and B of the driver's first row; either output may be null.
int orvane_sound_set_voice(const orvane_sound_set* set, uint32_t driver_id, orvane_audio_song_id* out_a,
                           orvane_audio_song_id* out_b);
// Rows of 12 bytes or more: the engine sound of the driver's first row whose engine sound is
// nonzero; out may be null.
int orvane_sound_set_engine(const orvane_sound_set* set, uint32_t driver_id, orvane_audio_song_id* out);
// 32-byte rows and events 0 to 9: event sound `event` of the driver's first row; 1 only when it
// is nonzero (written when out is given).
int orvane_sound_set_voice_event(const orvane_sound_set* set, uint32_t driver_id, uint32_t event,
                                 orvane_audio_song_id* out);

constexpr uint32_t ORVANE_FX_SET_HEADER_SIZE = 48;
constexpr uint32_t ORVANE_FX_SET_COLOURS = 8;
constexpr uint32_t ORVANE_FX_SET_MAX_SHADOWS = 64;
constexpr uint32_t ORVANE_FX_SET_MAX_STYLES = 8;
constexpr uint32_t ORVANE_FX_SET_MAX_EMITTERS = 32;
constexpr uint32_t ORVANE_FX_SET_SHADOW_SIZE = 32;
constexpr uint32_t ORVANE_FX_SET_STYLE_SIZE = 16;
constexpr uint32_t ORVANE_FX_SET_EMITTER_SIZE = 56;

// Values named Q16 are fixed point with 16 fraction bits.
struct orvane_fx_shadow {
    uint32_t id;  // 0 is the default row
    uint32_t material_id;
    uint32_t width;        // Q16, 1 to 0x400000
    uint32_t length;       // Q16, 1 to 0x400000
    int32_t offset;        // Q16, -0x400000 to 0x400000
    uint32_t size;         // Q16, 1 to 0x400000
    uint32_t fixed_scale;  // 0 or 1
};

struct orvane_fx_style {
    uint32_t style_id;     // 0 to 7
    uint32_t material_id;  // a kind-97 material
    uint32_t frame_count;  // 1 to 16
    uint32_t flags;        // 0 to 7; above 3 only for style 1
};

struct orvane_fx_emitter {
    uint32_t id;        // nonzero
    uint32_t style;     // 0 to 7
    uint32_t period;    // 1 to 600
    uint32_t count;     // 1 to 16
    uint32_t lifetime;  // 1 to 600
    uint32_t size;      // 1 to 0x400000
    int32_t growth;
    int32_t velocity_x;
    int32_t velocity_y;
    int32_t velocity_z;
    uint32_t velocity_jitter;  // 0 to 0x400000
    int32_t gravity;
    uint32_t position_spread;  // 0 to 0x400000
    uint32_t colour;
};

// An effect set, copied out of its payload; rows beyond the counts are zero.
struct orvane_fx_set {
    uint32_t colours[ORVANE_FX_SET_COLOURS];  // ARGB
    uint32_t shadow_count;
    uint32_t style_count;
    uint32_t emitter_count;
    orvane_fx_shadow shadows[ORVANE_FX_SET_MAX_SHADOWS];
    orvane_fx_style styles[ORVANE_FX_SET_MAX_STYLES];
    orvane_fx_emitter emitters[ORVANE_FX_SET_MAX_EMITTERS];
};

// 1 for a valid kind-116 section (out filled), else 0 (out untouched).
int orvane_fx_set_open(const orvane_asset_pack_section* section, orvane_fx_set* out);
// 1 when the id is nonzero and kind 116 with that id exists and opens.
int orvane_fx_set_find(const orvane_asset_pack* pack, uint32_t content_id, orvane_fx_set* out);
// The shadow row for id (when nonzero), else for fallback_id (when nonzero), else the row with
// id 0; null when none of these exists.
const orvane_fx_shadow* orvane_fx_set_shadow(const orvane_fx_set* set, uint32_t id, uint32_t fallback_id);
const orvane_fx_style* orvane_fx_set_style(const orvane_fx_set* set, uint32_t style_id);
// Null also for emitter id 0.
const orvane_fx_emitter* orvane_fx_set_emitter(const orvane_fx_set* set, uint32_t emitter_id);
