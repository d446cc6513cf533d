/*
 * Builds driver payloads for tests as flat byte vectors. Each payload builder starts an empty
 * payload_writer and appends fields strictly in layout order; nothing is patched afterwards, so
 * the order of the calls is the layout, and counts written in a header must match the loops that
 * follow. driver_group_entries combines three of the builders into linked pack entries, while
 * driver_section wraps a finished payload in a section record.
 */
#include "support/driver_payloads.h"

#include <algorithm>
#include <cstring>

#include "support/le_bytes.h"

namespace {

// Appends little-endian fields in layout order.
struct payload_writer {
    std::vector<uint8_t> bytes;
    // Copies exactly four characters without the terminator, so t must point to at least four.
    void tag(const char* t) { bytes.insert(bytes.end(), t, t + 4); }
    void u8(uint32_t v) { bytes.push_back(static_cast<uint8_t>(v)); }
    void u16(uint32_t v) { le_append16(bytes, v); }
    void u32(uint32_t v) { le_append32(bytes, v); }
    // Conversion to unsigned wraps modulo 2^32, so the low half of -1 is 0xFFFF, its 16-bit two's
    // complement form.
    void i16(int32_t v) { u16(static_cast<uint32_t>(v)); }
    void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
    void zeros(size_t n) { bytes.insert(bytes.end(), n, 0); }
    // Alignment counts from the start of the payload; an aligned payload gains nothing.
    void pad4() {
        while (bytes.size() % 4) u8(0);
    }
};

// The seed shifts the byte ramp, so profiles with different seeds can be told apart. The ramp
// wraps after 256 bytes: with seed 0, byte 256 is 0 again.
void motion_profile(payload_writer& w, uint32_t seed) {
    for (uint32_t i = 0; i < 416; ++i) w.u8((i + seed) & 0xFF);
}

void speed_row(payload_writer& w) {
    w.i32(0x30000);
    for (int i = 0; i < 10; ++i) w.i16(-1);
    for (int i = 0; i < 6; ++i) w.i16(i);
}

}  // namespace

// The record borrows the payload's storage: the vector must outlive it and must not reallocate
// meanwhile.
orvane_asset_pack_section driver_section(uint32_t kind, uint32_t content_id, uint32_t version,
                                         const std::vector<uint8_t>& payload) {
    orvane_asset_pack_section s{};
    s.kind = kind;
    s.content_id = content_id;
    s.version = version;
    s.flags = 3;
    s.entry_word = 1;
    s.data = payload.data();
    s.size = payload.size();
    return s;
}

// Versions are cumulative: from version 2 on, each one only appends blocks, so earlier offsets
// hold. Changing per_character_length moves everything behind that table.
std::vector<uint8_t> driver_motion_payload(uint32_t version, uint32_t per_character_length) {
    payload_writer w;
    const uint32_t class_length = version == 1 ? 16 : 256;
    w.tag("MOT1");
    for (uint32_t v : {1024u, 64u, 8u, 8u, 8u, class_length, 10u, per_character_length}) w.u32(v);
    for (int32_t i = 0; i < 1024; ++i) w.i32(64 * i);
    for (int32_t i = 0; i < 64; ++i) w.i16(i);
    for (int32_t i = 0; i < 24; ++i) w.i16(100 + i);  // three short tables
    for (uint32_t j = 0; j < class_length; ++j) w.u16(0x100 + j);
    for (int32_t i = 0; i < 10; ++i) w.i16(200 + i);
    for (uint32_t i = 0; i < per_character_length; ++i) w.i16(300 + static_cast<int32_t>(i));
    if (version >= 3)
        for (int32_t i = 0; i < 16384; ++i) w.i16(i & 0x7FFF);
    if (version >= 4) motion_profile(w, 0);
    if (version >= 5) {
        speed_row(w);
        for (int32_t i = 0; i < 8; ++i) w.i16(-i);
    }
    // Seeds 1 to 3 keep the class profiles distinct from the shared one, which uses seed 0. Each
    // pass adds 416 + 36 = 452 bytes.
    if (version >= 6)
        for (uint32_t c = 0; c < 3; ++c) {
            motion_profile(w, 1 + c);
            speed_row(w);
        }
    if (version >= 7)
        for (int32_t i = 0; i < 8; ++i) w.i16(-i);
    // These tables add 412 bytes, taking a payload with 16 per-character values from 39,480 to
    // 39,892.
    if (version >= 8) {
        for (int32_t r = 0; r < 8; ++r) {
            w.i16(-1);
            for (int32_t c = 1; c < 8; ++c) w.i16(c);
        }
        for (uint32_t i = 0; i < 16; ++i) w.u32(i % 8);
        for (int i = 0; i < 8; ++i) w.i32(0);
        // Each row is a rotation of all eight classes; row 2 is 3, 4, 5, 6, 7, 0, 1, 2.
        for (uint32_t r = 0; r < 8; ++r)
            for (uint32_t j = 0; j < 8; ++j) w.u8((r + 1 + j) % 8);
        for (uint32_t i = 0; i < 8; ++i) w.u16(i);
        for (int32_t i = 0; i < 8; ++i) w.i32(-100 * i);
        for (uint32_t i = 0; i < 60; ++i) w.u8(i);
        const uint8_t seconds[8] = {1, 2, 3, 4, 5, 6, 0, 1};
        for (uint32_t i = 0; i < 8; ++i) {
            w.u8(i);
            w.u8(seconds[i]);
        }
    }
    return w.bytes;
}

std::vector<uint8_t> driver_character_row_payload(uint32_t character_id, uint32_t graphics_id, uint32_t motion_id,
                                                  uint32_t character_class) {
    payload_writer w;
    w.tag("CHR1");
    w.u32(character_id);
    w.u32(1);
    w.u32(graphics_id);
    w.u32(motion_id);
    w.u32(character_class);
    return w.bytes;
}

std::vector<uint8_t> driver_graphics_payload(const char* tag, uint32_t version, uint32_t frames, uint32_t colours,
                                             uint32_t character_class) {
    const bool detail = std::strcmp(tag, "CAR3") == 0;
    payload_writer w;
    w.tag(tag);
    for (uint32_t v : {frames * 2048u, colours, 64u, 64u, character_class, frames, 64u}) w.u32(v);
    // The lower bound of 1 avoids a modulo by zero when frames is 0. With 34 frames the limit is
    // 25, so entry 25 is 0 again.
    const uint32_t limit = std::max<uint32_t>(1, std::min<uint32_t>(frames, 25));
    for (uint32_t i = 0; i < 64; ++i) w.u8(i % limit);
    for (uint32_t i = 0; i < frames * 2048u; ++i) w.u8(i & 0xFF);
    // Planes sit between the sheet and the colours. A version 3 payload of 34 frames still gets 25
    // x (512 + 128) = 16,000 plane bytes.
    if (detail) {
        // Versions 1 to 3 always carry 25 frames of planes; version 4 one per frame.
        const uint32_t plane_frames = version < 4 ? 25 : frames;
        w.bytes.insert(w.bytes.end(), plane_frames * 512u, 0xA0);
        w.bytes.insert(w.bytes.end(), plane_frames * 128u, 0xB0);
    }
    for (uint32_t i = 0; i < colours; ++i) w.u16(i);
    return w.bytes;
}

std::vector<uint8_t> driver_graphics_car1_payload(uint32_t character_class, uint32_t frame_index) {
    payload_writer w;
    w.tag("CAR1");
    // frame_index takes the word that holds the frame count in the other graphics payloads, and
    // the last word is 0 because no frame table follows.
    for (uint32_t v : {2048u, 16u, 64u, 64u, character_class, frame_index, 0u}) w.u32(v);
    for (uint32_t i = 0; i < 2048; ++i) w.u8(i & 0xFF);
    for (uint32_t i = 0; i < 16; ++i) w.u16(0x100 + i);
    return w.bytes;
}

std::vector<uint8_t> driver_projection_payload() {
    payload_writer w;
    w.tag("DPR1");
    w.u32(3);
    const struct {
        uint32_t limit, size;
        int32_t x, y;
    } records[3] = {{511, 64, -32, -56}, {1023, 32, -16, -28}, {4096, 16, -8, -14}};
    // Each record takes 12 bytes. Limits ascend, x is minus half the size and y minus seven
    // eighths of it: size 32 gives -16 and -28.
    for (const auto& r : records) {
        w.u16(r.limit);
        w.u16(r.size);
        w.i16(r.x);
        w.i16(r.y);
        w.u8(1);
        w.zeros(2);
        w.u8(0);
    }
    return w.bytes;
}

// frames must not be 0, since the frame tables take indexes modulo it. Any version other than 1
// gets the version 2 layout.
std::vector<uint8_t> driver_sprites_payload(const driver_sprites_spec& s) {
    payload_writer w;
    w.tag("KSP1");
    w.u16(s.width);
    w.u16(s.height);
    w.u32(s.frames);
    w.u32(s.planes);
    w.u32(s.shared_colours);
    w.u32(0x10000);
    w.i32(0x8000);
    if (s.version == 1) {
        w.u32(0);
        for (uint32_t i = 0; i < 64; ++i) w.u8(i % s.frames);
    } else {
        w.u8(s.bands);
        w.u8(s.extras);
        w.u8(s.extras ? 5 : 0);
        w.u8(1);
        for (uint32_t c : {0x112233u, 0x445566u, 0x778899u, 0xAABBCCu}) w.u32(c);
        for (uint32_t p : {1u, 2u, 3u}) w.u8(p);
        w.zeros(13);
        // Thresholds start at the lowest 16-bit value and rise evenly; three bands give -32768,
        // -10923 and 10922.
        for (uint32_t b = 0; b < s.bands; ++b) w.i16(-32768 + static_cast<int32_t>(b * (65536 / s.bands)));
        // Three thresholds end at byte 70, so two zero bytes bring the band table to 72.
        w.pad4();
        for (uint32_t b = 0; b < s.bands; ++b)
            for (uint32_t i = 0; i < 64; ++i) w.u16((64 * b + i) % s.frames);
        for (uint32_t i = 0; i < s.extras; ++i) w.u16(i % s.frames);
        w.pad4();
    }
    for (uint32_t i = 0; i < s.shared_colours; ++i) w.u32(0xFF000000u | i);
    for (uint32_t f = 0; f < s.frames; ++f) {
        for (uint32_t y = 0; y < s.height; ++y)
            for (uint32_t x = 0; x < s.width; ++x) w.u8((x + y + f) & 0xFF);
        // Shared and plane colours together make 256, so 192 shared leave 64 per plane.
        // shared_colours must not exceed 256, or the unsigned subtraction wraps to a huge count.
        for (uint32_t p = 0; p < s.planes; ++p)
            for (uint32_t j = 0; j < 256 - s.shared_colours; ++j) w.u32(0xFF000000u | f << 16 | p << 8 | j);
    }
    return w.bytes;
}

// The row, graphics and motion entries of a character share one id, which is how the row's
// references find the other two. Classes count from 0, hence id - 1.
std::vector<raw_pack_entry> driver_group_entries() {
    std::vector<raw_pack_entry> entries;
    for (uint32_t id = 1; id <= 8; ++id) {
        raw_pack_entry row;
        row.kind = 2;
        row.content_id = id;
        row.payload = driver_character_row_payload(id, id, id, id - 1);
        entries.push_back(std::move(row));
        raw_pack_entry graphics;
        graphics.kind = 10;
        graphics.content_id = id;
        graphics.version = 3;
        // The version passed here must equal the entry's version, because it decides how many
        // plane frames are written.
        graphics.payload = driver_graphics_payload("CAR3", 3, 34, 256, id - 1);
        entries.push_back(std::move(graphics));
        raw_pack_entry motion;
        motion.kind = 13;
        motion.content_id = id;
        motion.version = 8;
        motion.payload = driver_motion_payload(8);
        entries.push_back(std::move(motion));
    }
    return entries;
}
