// The award ceremony's art (kind 24, content id 1): the 43 pictures and three colours of the
// classic ceremony screen and, from version 4 on, the staged ceremony's tables ("CER1"). The
// open checks everything once, image references included, so readers index without checks.
// Images are views into the pack bytes, which must outlive the record.
#pragma once

#include <cstdint>

#include "pack/asset_pack.h"
#include "pack/native_image.h"

constexpr uint32_t ORVANE_CEREMONY_CONTENT_ID = 1;
constexpr uint32_t ORVANE_CEREMONY_BASE_IMAGES = 43;
constexpr uint32_t ORVANE_CEREMONY_MAX_EXTRA_IMAGES = 341;
constexpr uint32_t ORVANE_CEREMONY_MAX_IMAGES = 384;
constexpr uint32_t ORVANE_CEREMONY_MAX_FRAMES = 32;
constexpr uint32_t ORVANE_CEREMONY_TRACKS = 8;
constexpr uint32_t ORVANE_CEREMONY_LETTERS = 23;  // 16 podium letters, then 7 for the other title

// Roles of the base images on the classic screen.
enum : uint16_t {
    ORVANE_CEREMONY_IMAGE_PLACE = 0,      // + place 0..7
    ORVANE_CEREMONY_IMAGE_GRADE = 8,      // + grade 0..7
    ORVANE_CEREMONY_IMAGE_CLASS = 16,     // + class 0..2
    ORVANE_CEREMONY_IMAGE_CUP_NAME = 19,  // + cup 0..4
    ORVANE_CEREMONY_IMAGE_CUP_ICON = 24,  // + cup 0..4
    ORVANE_CEREMONY_IMAGE_SIDE = 29,      // two alternating frames
    ORVANE_CEREMONY_IMAGE_PROMPT = 31,
    ORVANE_CEREMONY_IMAGE_COIN = 32,
    ORVANE_CEREMONY_IMAGE_DIGIT = 33,  // + digit 0..9
};

struct orvane_ceremony_track_descriptor {
    int16_t x, y;  // screen position of the track's sprite
    int16_t priority_offset;
    uint16_t first_frame;  // into the frame table
    uint16_t frame_count;
    uint16_t initial_frame;  // within the track
    uint16_t initial_countdown;
    uint16_t reserved;
};

struct orvane_ceremony_track_frame {
    uint16_t image;
    uint16_t duration;  // ticks; a value negative as signed stops the stage from starting
};

struct orvane_ceremony_spot {
    int32_t x, y, z;  // 16.16 course units from the middle of the stage's last two start positions
};

struct orvane_ceremony_letter_position {
    int16_t x, y;  // -512..512
};

struct orvane_gp_ceremony_asset {
    uint32_t entrance_ticks;                                  // presentation state 0, 1..3600
    uint32_t settle_ticks;                                    // state 1, 1..3600
    uint32_t fade_ticks;                                      // state 3, 1..600
    uint32_t background_colour, floor_colour, podium_colour;  // 0xFFRRGGBB
    orvane_native_image images[ORVANE_CEREMONY_MAX_IMAGES];   // 43 base, then the extra images
    uint16_t image_count;                                     // 43, or 43 + N with a stage
    uint16_t stage_course_id;                                 // 0 without a stage
    uint8_t has_stage;
    // The stage tables ("CER1"); zero without a stage.
    uint16_t letter_images[5][ORVANE_CEREMONY_LETTERS];
    uint16_t flypast_frames[8];
    uint16_t trophy_frames[3][16];
    uint16_t unused_word;
    uint16_t falling_image;
    uint16_t unused_pair[2];
    uint8_t trophy_delays[3];
    orvane_ceremony_track_descriptor tracks[ORVANE_CEREMONY_TRACKS];
    orvane_ceremony_track_frame frames[ORVANE_CEREMONY_MAX_FRAMES];
    uint16_t frame_count;  // E, 1..32
    orvane_ceremony_letter_position letter_positions[ORVANE_CEREMONY_LETTERS];
    orvane_ceremony_spot podium_spots[3];
    uint16_t checked_image;  // validated, not drawn
    uint16_t summary_podium, summary_other;
    uint16_t sparkle[12], confetti[12];
    uint16_t shadow_image, coin_label_image;
    uint16_t cup_titles[5];
    uint16_t time_glyphs[12];  // digits 0..9, minute separator, second separator
    uint16_t small_places[8];
    uint16_t small_digits[10], large_digits[10];
    uint16_t unlock_class_labels[3];
    uint16_t unlock_banner;
    uint16_t unused_tail[32];
    uint16_t palette_a[16], palette_b[16];          // BGR555
    uint8_t darkening[ORVANE_CEREMONY_MAX_IMAGES];  // per image, 0 for the base images
};

// 0 and `out` written whole; 1 for a null pointer; 2 for any defect of the section (out untouched).
int orvane_gp_ceremony_asset_open(const orvane_asset_pack_section* section, orvane_gp_ceremony_asset* out);
