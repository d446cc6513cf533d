// Hand-built effect and art payloads, laid out field by field from their published layouts
// (never through the importer): native pictures, race particle cells ("FXC1"), item box art
// ("IBX1"), scenery ("SCN1"), course actor art, the Grand Prix opening ("GOT1") and the track
// effect rules ("DVR1", "FIN1", "WTH1", "RFX1", "TRL1", "CFX1", "IFX1", "SRF1"). Every builder
// returns a payload that its reader accepts; tests then break single fields.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/raw_pack.h"

using effect_bytes = std::vector<uint8_t>;

// "TOVAIMG2": every pixel index 1, `colours` colours (colour i = 0x0421 * (i + 1), base 0).
effect_bytes effect_indexed_image(uint16_t width, uint16_t height, int16_t anchor_x = 0, int16_t anchor_y = 0,
                                  uint16_t colours = 2);
// "TOVAIMG1": every pixel 0xFF102030.
effect_bytes effect_direct_image(uint16_t width, uint16_t height, int16_t anchor_x = 0, int16_t anchor_y = 0);
// "TOVAIMG1": every pixel `argb`.
effect_bytes effect_direct_image_filled(uint16_t width, uint16_t height, uint32_t argb, int16_t anchor_x = 0,
                                        int16_t anchor_y = 0);
// "TOVAIMG2": every pixel index `index`, the palette as given (base 0, at most 128 colours).
effect_bytes effect_indexed_image_filled(uint16_t width, uint16_t height, uint8_t index,
                                         const std::vector<uint16_t>& palette, int16_t anchor_x = 0,
                                         int16_t anchor_y = 0);

// One frame of an animation: the image shown and for how many ticks (at least 1).
struct effect_animation_frame {
    uint32_t image_id;
    uint32_t ticks;
};
// "TOVAANI1": the frames in order, looping (1) or holding the last frame (0).
effect_bytes effect_animation(const std::vector<effect_animation_frame>& frames, bool loops);

// One set of four pictures as scenery and actor art store them: per picture u32 image kind
// (0, 1, 2, 3), u32 length, a side x side indexed image with anchor (-side/2, -side/2).
effect_bytes effect_image_set(uint16_t side);

// ---- race particle cells, kind 19 ----

struct effect_particle_list {
    uint16_t cells;     // the list is 2 + 6 * cells bytes
    uint16_t duration;  // ticks
};

// "FXC1" version 1 with one entry per list, lists laid out back to back in the cell data.
// Effect tile byte i = i & 0xFF, colour c = 0x100 + c; a list is its u16 cell count, then
// bytes j & 0x7F (j = 0, 1, ...).
effect_bytes effect_particle_payload(const std::vector<effect_particle_list>& lists);

// The lists that content id 2 to 22 (not 4) carries by default, matching each id's expected
// entry count and cell data length. Sequence ticks (sum of duration + 1): id 3: 21, id 14: 8,
// id 15: 6, id 16: 6, id 17 + j: 2 (j + 1).
std::vector<effect_particle_list> effect_particle_lists(uint32_t content_id);

// Content id 1, version 2: entries (0, 8, 2), (8, 8, 3), (16, 8, 4), (24, 62, 4), (86, 74, 2)
// and 304 bytes of cell data whose last 144 are 18 valid sprite records (first word 1, byte 5
// 0x40, attribute 0x3100 + record index).
effect_bytes effect_particle_id1_payload();

// The kind-19 sections of ids 1 to 22: id 1 version 2, id 4 a 16 x 16 balloon image, the rest
// version 1 with effect_particle_lists.
std::vector<raw_pack_entry> effect_particle_entries();

// ---- item box art, kind 26 ----

// "IBX1": tile byte i = i & 0xFF, colour c = 0x7C00 | c.
effect_bytes effect_item_box_payload();

// ---- scenery, kind 28 ----

// Version 1 with art length L and `entries` entries {2, column i, row i + 1, image byte 10 + i};
// art byte i = i & 0xFF, colour c = 0x0200 + c.
effect_bytes effect_scenery_v1_payload(uint32_t art_length = 672, uint32_t entries = 2);

struct effect_scenery_entry {
    uint32_t x = 0x10000;
    uint32_t y = 0x20000;
    uint8_t kind = 5;
    uint8_t set_index = 0;
    uint16_t scale = 128;      // versions 3 and 4 (version 2 writes 0)
    uint32_t prop_type = 0;    // versions 3 and 4
    uint8_t object_index = 0;  // version 4
};

struct effect_scenery_spec {
    uint32_t version = 4;
    std::vector<effect_scenery_entry> entries = {{}};
    uint32_t set_count = 1;
    uint16_t image_side = 16;
};

// Versions 2 to 4: header, entries of 12, 16 or 20 bytes, then set_count image sets.
effect_bytes effect_scenery_payload(const effect_scenery_spec& spec = {});

// ---- course actor art, kinds 40 to 56 even, 74, 76, 78 ----

// The family's tag, u32 frame count, then `frames` image sets of side x side pictures.
effect_bytes effect_actor_art_payload(const char* tag, uint32_t frames, uint16_t side = 16);

struct effect_actor_family {
    uint32_t art_kind;
    const char* tag;
    uint32_t frames;
};

// The twelve families in load order: lava bubble, Dolmar, crab, seagull, Gulpa, snowman,
// mouse, thundercloud, falling star, penguin, Fantel, cannonball.
const std::vector<effect_actor_family>& effect_actor_families();

// A valid art section of one family (index in load order) for a course.
raw_pack_entry effect_actor_art_entry(uint32_t family, uint32_t course_id);

// ---- Grand Prix opening, kind 36 ----

// "GOT1" version 27, 5,224 bytes: tile byte i = i & 0xFF; map entry i = (i % 80) | (i & 3) << 10;
// colour c = 0x1000 + c; variant byte i = 0xC0 | (i & 0x3F).
effect_bytes effect_gp_opening_payload();

// ---- track effect rules ----

// "DVR1": table A entry i = i, table B entry i = 18 - i.
effect_bytes effect_character_view_payload();

struct effect_finish_row {
    uint8_t art_frame;
    uint8_t duration;  // stored as the i8 argument
    uint8_t next;
    uint8_t zero = 0;
};

// Schedule k (0 to 7): {k, 4, 1}, {k + 20, 6, 2}, {33, 0, 255}.
std::vector<std::vector<effect_finish_row>> effect_finish_default_schedules();

struct effect_finish_spec {
    uint16_t value_a = 1024;
    uint16_t value_b = 0x8000;
    uint16_t value_c = 80;
    uint16_t value_d = 220;
    uint8_t value_e = 3;
    std::vector<std::vector<effect_finish_row>> schedules = effect_finish_default_schedules();
};

// "FIN1": the header, u32 8 (the schedule count written is always 8), the values, then the
// schedules as given (a spec with more or fewer schedules writes exactly those).
effect_bytes effect_finish_payload(const effect_finish_spec& spec = {});

struct effect_weather_spec {
    uint8_t enabled = 1;
    uint8_t particles = 12;
    uint8_t choices[16] = {0, 1, 2, 3, 3, 2, 1, 0, 1, 1, 2, 2, 3, 3, 0, 0};
    // Pictures written after the header when enabled (sizes stored at +28, +32, +36).
    std::vector<effect_bytes> pictures = {effect_indexed_image(8, 8, -4, -4), effect_indexed_image(8, 8, 8, -8),
                                          effect_indexed_image(8, 8, 0, 0, 128)};
};

// "WTH1": enabled weather with its pictures, or with enabled 0 the 48-byte disabled form.
effect_bytes effect_weather_payload(const effect_weather_spec& spec = {});

// "RFX1": freeze steps 3, 5, 127; drips -16, -8, 0, 4, 8, 12, 16, 1, -1.
effect_bytes effect_recovery_fx_payload();

// "TRL1" with the imported values: table of 1s except index 84 = 2, 88 = 5, 90 = 3, 92 = 4;
// pairs 9, 19, 9, 19, 9, 19, 5, 11, 5, 11; bytes 80, 80, 92; three zero bytes.
effect_bytes effect_surface_trail_payload();

// "CFX1": counts 9, 3, 4; motion i = 8 i - 32; speed i = 0x10000 * (i + 1); volumes 256, 128,
// 64; sequence lengths 21, 8, 6, 6 (the default ticks of particle ids 3, 14, 15, 16).
effect_bytes effect_coin_effect_payload();

// "IFX1": lengths 2, 4, 6, 8, 10, 12 (the default ticks of particle ids 17 to 22).
effect_bytes effect_impact_effect_payload();

// "SRF1" of version 1 (56 bytes) or 2 (60 bytes, with the ground byte at +56).
effect_bytes effect_surface_sounds_payload(uint32_t version = 2, uint8_t ground = 8);

// The track effect sections of a pack: kinds 85, 86, 88, 89, 90, 91 (content id 1), 87 and
// 70 (the course id), each from its builder above.
std::vector<raw_pack_entry> effect_track_entries(uint32_t course_id);
