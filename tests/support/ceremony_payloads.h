// The award ceremony's art section (kind 24) built by code: a version-3 payload of the 43 classic
// pictures and three colours, and a version-4 payload that adds a "CER1" stage block. Every
// offset a test patches is named here, so a test says which field it breaks.
//
// Version 3: durations 30 / 40 / 20 ticks; colours background 0xFF102040, floor 0xFF306020,
// podium 0xFFC0A060; image i is 4 x 4 (8 x 8 for the digits 33..42), anchor (0, 0), every pixel
// ceremony_payload_colour(i) (all distinct).
// Version 4: the stage course `stage`, N = `extra` extra images (8 x 8, colour of their index,
// darkening flag 1 for odd extra images), E = 4 frames (image 43 + f % N, durations 5, 6, 7, 8),
// eight tracks at (16 + 24i, 120) each over frames 0..3 starting at frame i % 4 with countdown 3,
// priority offset i; title letters, fly-past, trophy, sparkle, confetti and every tail image name
// extra images (43 + k % N); trophy delays 20, 30, 40; podium spots (0, -16, 8), (-24, -8, 4),
// (24, -4, 2) in whole units (16.16); letter positions x 40 + 10k, y 20 (podium) and x 60 + 16k,
// y 24 (other); palette A all 0x001F (red), palette B all 0x7C00 (blue).
#pragma once

#include <cstdint>
#include <vector>

#include "support/raw_pack.h"

using ceremony_bytes = std::vector<uint8_t>;

constexpr size_t CEREMONY_FADE_AT = 16;
constexpr size_t CEREMONY_COLOURS_AT = 20;
constexpr size_t CEREMONY_IMAGES_AT = 32;
// Offsets inside the "CER1" block.
constexpr size_t CEREMONY_STAGE_EXTRA_AT = 8;
constexpr size_t CEREMONY_STAGE_FRAMES_AT = 12;
constexpr size_t CEREMONY_STAGE_LETTERS_AT = 16;
constexpr size_t CEREMONY_STAGE_DELAYS_AT = 366;
constexpr size_t CEREMONY_STAGE_TRACKS_AT = 370;
constexpr uint32_t CEREMONY_PAYLOAD_FRAMES = 4;

uint32_t ceremony_payload_colour(uint32_t image);

struct ceremony_payload_spec {
    uint32_t version = 3;
    uint32_t stage = 1;
    uint32_t extra = 8;
    // The first base image's width (a test breaks the classic limit with it).
    uint16_t first_width = 4;
    // When set, an extra image 512 x 512 with anchor (-512, -512) is added at the end.
    bool big_extra = false;
    uint8_t trophy_delay_1 = 20;
};

// The payload and, for version 4, the offset of its "CER1" block (0 for version 3).
ceremony_bytes ceremony_payload(const ceremony_payload_spec& spec, size_t* stage_at = nullptr);
// The offset of extra image i's darkening flag, and of the tail block, within a version-4 payload.
size_t ceremony_payload_tail_at(size_t stage_at);
size_t ceremony_payload_flags_at(size_t stage_at);

// The kind-24 pack entry (content id 1) of a payload.
raw_pack_entry ceremony_pack_entry(const ceremony_payload_spec& spec);
