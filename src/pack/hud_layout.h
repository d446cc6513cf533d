// The race HUD layout (kind 12, "HUD1" or "HUD2"): ten regions of tiles, colours and tile-map
// tables that the HUD renderers draw from. The open function validates the payload and copies
// every region into a caller-supplied buffer, so the view outlives the pack bytes.
#pragma once

#include <cstdint>

#include "pack/asset_pack.h"

// Region limits, in the region's elements (bytes for tiles, hundredths and item art, 16-bit
// words for the rest), in payload order.
constexpr uint32_t ORVANE_HUD_TILE_BYTES = 4096;
constexpr uint32_t ORVANE_HUD_COLOURS = 96;
constexpr uint32_t ORVANE_HUD_DIGIT_WORDS = 20;
constexpr uint32_t ORVANE_HUD_HUNDREDTH_BYTES = 60;
constexpr uint32_t ORVANE_HUD_LAP_LABEL_WORDS = 6;
constexpr uint32_t ORVANE_HUD_LAP_SEPARATOR_WORDS = 2;
constexpr uint32_t ORVANE_HUD_CLOCK_LABEL_WORDS = 6;
constexpr uint32_t ORVANE_HUD_ITEM_ART_BYTES = 1792;
constexpr uint32_t ORVANE_HUD_ITEM_FRAME_WORDS = 16;
constexpr uint32_t ORVANE_HUD_ITEM_GRAPHIC_WORDS = 17;  // "HUD2" version 2 only
constexpr uint32_t ORVANE_HUD_REGION_COUNT = 10;
constexpr uint64_t ORVANE_HUD_MAX_PAYLOAD = 6318;

struct orvane_hud_byte_buffer {
    uint8_t* data;
    uint64_t capacity;  // bytes
};

struct orvane_hud_word_buffer {
    uint16_t* data;
    uint64_t capacity;  // 16-bit words
};

// The ten caller-owned copy targets, in region order. Every pointer must be set, also for the
// regions that a "HUD1" payload leaves empty.
struct orvane_hud_buffers {
    orvane_hud_byte_buffer tiles;
    orvane_hud_word_buffer palette;
    orvane_hud_word_buffer digits;
    orvane_hud_byte_buffer hundredths;
    orvane_hud_word_buffer lap_label;
    orvane_hud_word_buffer lap_separator;
    orvane_hud_word_buffer clock_label;
    orvane_hud_byte_buffer item_art;
    orvane_hud_word_buffer item_frame;
    orvane_hud_word_buffer item_graphics;
};

// The HUD view: one {pointer, count} pair per region, pointing into the caller's buffers.
// item_graphics is null with count 0 unless the payload was "HUD2" version 2.
struct orvane_hud_asset {
    const uint8_t* tiles;  // 4-bit tiles
    uint64_t tile_bytes;
    const uint16_t* palette;  // 15-bit colours
    uint64_t colour_count;
    const uint16_t* digits;  // tile-map entries: upper halves of 0 to 9, then lower halves
    uint64_t digit_count;
    const uint8_t* hundredths;  // centiseconds added by each tick of a second
    uint64_t hundredth_count;
    const uint16_t* lap_label;
    uint64_t lap_label_count;
    const uint16_t* lap_separator;
    uint64_t lap_separator_count;
    const uint16_t* clock_label;
    uint64_t clock_label_count;
    const uint8_t* item_art;  // 128-byte blocks of four tiles, one per item picture
    uint64_t item_art_bytes;
    const uint16_t* item_frame;  // the 4 x 4 item box map
    uint64_t item_frame_count;
    const uint16_t* item_graphics;  // one tile-map entry per item graphic; low 12 bits zero
    uint64_t item_graphic_count;
};

// Buffers of every region at its limit, and the buffer record over them.
struct orvane_hud_store {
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
orvane_hud_buffers orvane_hud_store_buffers(orvane_hud_store* store);

// Validates a kind-12 section and copies its regions into buffers. 1 valid (buffers and view
// written); 0 invalid (buffers and view untouched).
int orvane_hud_asset_open(const orvane_asset_pack_section* section, const orvane_hud_buffers* buffers,
                          orvane_hud_asset* view);
