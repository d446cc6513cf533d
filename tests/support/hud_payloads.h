// Hand-built HUD, screen-art, sound-set, effect-set and records payloads, laid out field by field
// from their published layouts (never through the importer): "HUD1"/"HUD2" (kind 12), "LXF1"
// (20), "GFB1" (21), "GPR1" (22), "PGS1" (23), "GMK1" (29), "GGH1" (33), "RGH1" (94),
// "TOVASND1" (114) and "FXS1" (116). Every builder returns, with its defaults, a payload that its
// reader accepts; tests then break single fields with le_put16 / le_put32 (support/le_bytes.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pack/asset_pack.h"
#include "pack/hud_layout.h"
#include "pack/sound_sets.h"
#include "support/raw_pack.h"

using hud_bytes = std::vector<uint8_t>;

// A found-section record over a payload (entry word 1, flags 3), for reader tests without a pack.
orvane_asset_pack_section hud_section(uint32_t kind, uint32_t content_id, uint32_t version, const hud_bytes& payload);
// A pack entry (flags 3) for raw_pack_write.
raw_pack_entry hud_entry(uint32_t kind, uint32_t content_id, uint32_t version, const hud_bytes& payload);

// --- Kind 12: HUD layout ---
// Counts N0..N8 of the header ("HUD1" forces N7 and N8 to 0 and leaves the word at 32 zero);
// the item graphic count word (at 40) is written for "HUD2" version 2 only.
// Body fill: byte element i of byte region r (0, 3, 7) is (i + 16 r) & 0xFF; word element i of
// word region r (1, 2, 4, 5, 6, 8) is 0x1000 r + i; item graphic i is 0x1000 x (10 + i % 6).
// "HUD2" version 2 always carries 17 item graphic words in its body, whatever the word at 40.
// The defaults are the importer's payload: "HUD2" version 2, every count at its limit (6,318 bytes).
struct hud_layout_spec {
    const char* tag = "HUD2";
    uint32_t version = 2;
    uint32_t counts[9] = {4096, 96, 20, 60, 6, 2, 6, 1792, 16};
    uint32_t item_graphic_word = 17;
};
hud_bytes hud_layout_payload(const hud_layout_spec& spec = {});

// Ten HUD buffers with exactly the presentation store's capacities (each region's limit).
struct hud_buffer_store {
    uint8_t tiles[ORVANE_HUD_TILE_BYTES];
    uint16_t palette[ORVANE_HUD_COLOURS];
    uint16_t digits[ORVANE_HUD_DIGIT_WORDS];
    uint8_t hundredths[ORVANE_HUD_HUNDREDTH_BYTES];
    uint16_t lap_label[ORVANE_HUD_LAP_LABEL_WORDS];
    uint16_t lap_separator[ORVANE_HUD_LAP_SEPARATOR_WORDS];
    uint16_t clock_label[ORVANE_HUD_CLOCK_LABEL_WORDS];
    uint8_t item_art[ORVANE_HUD_ITEM_ART_BYTES];
    uint16_t item_frame[ORVANE_HUD_ITEM_FRAME_WORDS];
    uint16_t item_graphics[ORVANE_HUD_ITEM_GRAPHIC_WORDS];
};
orvane_hud_buffers hud_buffers_of(hud_buffer_store& store);

// --- Kind 20: lightning effect (2,064 bytes); tile byte i = (3 i) & 0xFF ---
hud_bytes hud_lightning_payload();

// --- Kind 21: finish banner (2,192 bytes); tile byte i = i & 0xFF, colour i = 0x100 + i, entry
// byte i = 0xE0 + i, reserved word 0 ---
hud_bytes hud_finish_banner_payload();

// --- Kind 22: results screen, version 7 (45,880 bytes) or 8 (45,893 bytes) ---
// Fill: every byte region's byte i = (i + region offset) & 0xFF; every word region's word i =
// (region offset / 4 + i) & 0xFFFF; time piece sizes 4, 12, 20, 32; lap piece sizes 4, 8, 16,
// 24, 28, 32; version 8: record identity bytes 0 to 7, menu option bytes 0 to 4.
hud_bytes hud_gp_results_payload(uint32_t version = 8);

// --- Kind 23: standings screen (15,186 bytes); course id and position words as given; tile byte
// i = (i * 5) & 0xFF; word regions word i = 0x2000 + i, 0x3000 + i, 0x4000 + i, 0x5000 + i ---
hud_bytes hud_gp_standings_payload(uint32_t course_id = 1, uint32_t course_position = 3);

// --- Kind 29: minimap markers, version 1 (16 colours, 112 bytes) or 2 (32 colours, 144 bytes);
// tile byte i = 0x40 + i, colour i = 0x200 + i ---
hud_bytes hud_gp_minimap_markers_payload(uint32_t version = 2);

// --- Kind 33: race HUD, versions 2 to 5 (3,680 / 4,170 / 4,554 / 4,558 bytes) ---
// Content id word as given, 5, 52, portrait pages 7 - i; block bytes (i + offset) & 0xFF; finish
// frames and patterns start with 4, 4 and 2, 2; version 5 ends in the variant word.
hud_bytes hud_gp_race_hud_payload(uint32_t version = 5, uint32_t content_id = 1, uint32_t variant = 20);

// The Grand Prix screen sections a presentation may open: kinds 20, 21, 22 (version 8), 29
// (version 2) with content id 1, and 23 and 33 (version 5) with the course id.
std::vector<raw_pack_entry> hud_gp_screen_entries(uint32_t course_id);

// --- Kind 94: records and ghost rules ---
// Image ids 0x23860 + i; frame f of sequence s: image 0x23880 + 8 s + f, ticks 10 + 8 s + f.
// The default frame counts 2, 8, 2, 8, 2, 8 give 340 bytes.
hud_bytes hud_records_rules_payload(const std::vector<uint32_t>& frame_counts = {2, 8, 2, 8, 2, 8});

// --- Kind 114: sound set ---
struct hud_sound_cue {
    int16_t id;
    uint16_t sound;
};

struct hud_sound_row {
    uint32_t driver_id;
    uint16_t sound_a;
    uint16_t sound_b;
    uint16_t engine;        // version 2 and 3
    uint16_t zero_word;     // version 2 and 3; must be 0
    uint16_t events[10];    // version 3
};

// Defaults: the second game's form (version 3, parameters 5632, 0, 300) with three cues and
// two drivers.
struct hud_sound_set_spec {
    uint32_t version = 3;
    uint16_t header_version = 3;  // the u16 at 10
    int16_t parameter_a = 5632;
    uint16_t parameter_b = 0;
    uint16_t parameter_c = 300;
    std::vector<hud_sound_cue> cues = {{1, 0x8001}, {19, 0x8002}, {-3, 0xA003}};
    std::vector<hud_sound_row> rows = {
        {5, 0x8010, 0x8011, 0x8012, 0, {0x8020, 0, 0x8022, 0, 0, 0, 0, 0, 0, 0x8029}},
        {7, 0x8030, 0x8031, 0, 0, {}},
    };
};
hud_bytes hud_sound_set_payload(const hud_sound_set_spec& spec = {});

// --- Kind 116: effect set; rows are written field by field, shadow word 28 as 0 ---
struct hud_fx_set_spec {
    uint32_t colours[8] = {0xFF000000, 0xFF112233, 0xFF445566, 0xFF778899, 0x80AABBCC, 0x00DDEEFF, 1, 2};
    std::vector<orvane_fx_shadow> shadows = {
        {0, 0x51600010, 0x10000, 0x18000, -0x8000, 0x20000, 0},
        {3, 0x51600020, 0x400000, 1, 0x400000, 0x400000, 1},
    };
    std::vector<orvane_fx_style> styles = {{0, 0x51600100, 1, 3}, {1, 0x51600200, 16, 7}};
    std::vector<orvane_fx_emitter> emitters = {
        {9, 1, 600, 16, 1, 0x400000, -0x400000, 0x400000, -1, 0, 0x400000, -0x10000, 0, 0xFFFFFFFF},
    };
};
hud_bytes hud_fx_set_payload(const hud_fx_set_spec& spec = {});
