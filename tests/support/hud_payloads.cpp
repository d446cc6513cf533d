/*
 * Builds asset payloads as byte vectors in memory, for tests that feed them to the pack's readers.
 * A pattern builder sizes a zeroed vector, writes tag and header, then fills the regions with
 * values computed from their position, so a misplaced read shows up. A drawable builder starts
 * from such a payload and overwrites its regions with tiles, palettes and cell maps, which leaves
 * the tag and header as they were. The offsets in the two must therefore agree. The finished bytes
 * are then wrapped as a section that borrows them or a pack entry that holds its own copy.
 */
#include "support/hud_payloads.h"

#include <cstring>
#include <iterator>
#include <stdexcept>

#include "support/le_bytes.h"

namespace {

// Copies the characters without the terminating zero, so the bytes after the tag stay free for
// header fields.
void put_tag(hud_bytes& p, size_t at, const char* tag) { std::memcpy(p.data() + at, tag, std::strlen(tag)); }

// Callers often pass the region's own offset as base, so each byte equals its position in the
// payload modulo 256: with at and base both 24, p[24] is 24 and p[280] is 24 again.
void fill_bytes(hud_bytes& p, size_t at, size_t count, uint32_t base) {
    for (size_t i = 0; i < count; ++i) p[at + i] = static_cast<uint8_t>((i + base) & 0xFF);
}

// The count is in 16-bit words, not bytes; a caller that knows a region's byte size has to halve
// it.
void fill_words(hud_bytes& p, size_t at, size_t count, uint32_t base) {
    for (size_t i = 0; i < count; ++i) le_put16(p, at + 2 * i, (base + i) & 0xFFFF);
}

}  // namespace

// The section only points into the payload, so the vector must outlive it and must not be resized
// meanwhile. Passing a temporary would leave the pointer dangling after the statement.
orvane_asset_pack_section hud_section(uint32_t kind, uint32_t content_id, uint32_t version, const hud_bytes& payload) {
    orvane_asset_pack_section s{};
    s.kind = kind;
    s.content_id = content_id;
    s.version = version;
    s.flags = 3;
    s.entry_word = 1;
    // An empty vector's data() may or may not be null, so the null is set explicitly to give empty
    // payloads one fixed form.
    s.data = payload.empty() ? nullptr : payload.data();
    s.size = payload.size();
    return s;
}

// Unlike hud_section, this copies the bytes, so the entry may outlive the vector it was made from.
raw_pack_entry hud_entry(uint32_t kind, uint32_t content_id, uint32_t version, const hud_bytes& payload) {
    raw_pack_entry e;
    e.kind = kind;
    e.content_id = content_id;
    e.version = version;
    e.flags = 3;
    e.payload = payload;
    return e;
}

// Settles the ten region counts first, because the size and the body offsets both follow from
// them. With the defaults, the byte regions take 4096 + 60 + 1792 = 5948, the words 2 x 163 = 326
// and the header 44, together 6318.
hud_bytes hud_layout_payload(const hud_layout_spec& spec) {
    const bool hud2 = std::strcmp(spec.tag, "HUD2") == 0;
    const size_t header = hud2 ? 44 : 36;
    const bool byte_region[10] = {true, false, false, true, false, false, false, true, false, false};
    uint32_t counts[10];
    for (int r = 0; r < 9; ++r) counts[r] = spec.counts[r];
    if (!hud2) counts[7] = counts[8] = 0;  // "HUD1" has no item art or item frame
    // Independent of item_graphic_word, so a test can make the header word disagree with the body
    // without changing the payload's size.
    counts[9] = hud2 && spec.version == 2 ? 17 : 0;
    size_t size = header;
    for (int r = 0; r < 10; ++r) size += byte_region[r] ? counts[r] : 2 * counts[r];
    hud_bytes p(size, 0);
    put_tag(p, 0, spec.tag);
    // Seven counts fill offsets 4 to 31. The two remaining ones exist only in the longer header,
    // and what is not written keeps the zero from the allocation.
    for (int r = 0; r < 7; ++r) le_put32(p, 4 + 4 * r, counts[r]);
    if (hud2) {
        le_put32(p, 32, counts[7]);
        le_put32(p, 36, counts[8]);
        if (spec.version == 2) le_put32(p, 40, spec.item_graphic_word);
    }
    size_t at = header;
    // Must visit the regions in the same order and with the same element widths as the size sum
    // above, or the writes would run past the end.
    for (uint32_t r = 0; r < 10; ++r) {
        for (uint32_t i = 0; i < counts[r]; ++i) {
            if (byte_region[r]) {
                p[at + i] = static_cast<uint8_t>((i + 16 * r) & 0xFF);
            } else if (r == 9) {
                // The top digit cycles through 0xA to 0xF: words 0 to 5 are 0xA000 to 0xF000 and
                // word 6 is 0xA000 again.
                le_put16(p, at + 2 * i, 0x1000 * (10 + i % 6));
            } else {
                // The region number lands in the top hex digit as long as a region has at most
                // 0x1000 words: word 3 of region 8 is 0x8003.
                le_put16(p, at + 2 * i, 0x1000 * r + i);
            }
        }
        at += byte_region[r] ? counts[r] : 2 * counts[r];
    }
    return p;
}

orvane_hud_buffers hud_buffers_of(hud_buffer_store& s) { return orvane_hud_store_buffers(&s); }

// A 16-byte header and 2048 tile bytes. As 3 is odd, the bytes run through 256 different values
// before they repeat.
hud_bytes hud_lightning_payload() {
    hud_bytes p(2064, 0);
    put_tag(p, 0, "LXF1");
    le_put32(p, 4, 2048);
    le_put32(p, 8, 4);
    le_put32(p, 12, 416);
    for (size_t i = 0; i < 2048; ++i) p[16 + i] = static_cast<uint8_t>((3 * i) & 0xFF);
    return p;
}

// The tag and six words end at 28, and the word there stays zero. Tiles follow at 32, 48 colours
// at 2080 and 16 entry bytes at 2176, which ends at 2192.
hud_bytes hud_finish_banner_payload() {
    hud_bytes p(2192, 0);
    put_tag(p, 0, "GFB1");
    const uint32_t header[6] = {2048, 48, 16, 160, 120, 63};
    for (int i = 0; i < 6; ++i) le_put32(p, 4 + 4 * i, header[i]);
    fill_bytes(p, 32, 2048, 0);
    fill_words(p, 2080, 48, 0x100);
    for (size_t i = 0; i < 16; ++i) p[2176 + i] = static_cast<uint8_t>(0xE0 + i);
    return p;
}

// Version 8 is version 7 plus 13 bytes at the end, 8 identities and 5 options. Any version other
// than 8 gives the shorter form.
hud_bytes hud_gp_results_payload(uint32_t version) {
    hud_bytes p(version == 8 ? 45893 : 45880, 0);
    put_tag(p, 0, "GPR1");
    const uint32_t header[15] = {16384, 256, 20, 2, 4, 1024, 640, 384, 20, 2048, 10, 16, 16, 64, 8};
    for (int i = 0; i < 15; ++i) le_put32(p, 4 + 4 * i, header[i]);
    struct region {
        size_t offset;
        size_t bytes;
        bool words;
    };
    // The regions adjoin except for two gaps, 17032 to 17039 and 43628 to 43639, which hold the
    // size tables written after the loop.
    const region regions[] = {
        {64, 16384, false},
        {16448, 512, true},
        {16960, 40, true},
        {17000, 32, true},
        {17040, 128, true},
        {17168, 2048, true},
        {19216, 16384, false},
        {35600, 512, true},
        {36112, 1280, true},
        {37392, 768, true},
        {38160, 360, true},
        {38520, 2048, false},
        {40568, 20, true},
        {40588, 32, true},
        {40620, 32, true},
        {40652, 128, true},
        {40780, 2816, false},
        {43596, 32, true},
        {43640, 192, true},
        {43832, 2048, true},
    };
    for (const region& r : regions) {
        // Words advance by one per two bytes but the base by one per four, so values recur across
        // regions: word 128 of the region at 16448 is 4240, the same as word 0 of the region at
        // 16960.
        if (r.words)
            fill_words(p, r.offset, r.bytes / 2, static_cast<uint32_t>(r.offset / 4));
        else
            fill_bytes(p, r.offset, r.bytes, static_cast<uint32_t>(r.offset));
    }
    // Sizes are in bytes of a 32-byte piece record: 4 covers just the width and height words, 32
    // the whole record.
    const uint16_t time_sizes[4] = {4, 12, 20, 32};
    for (int i = 0; i < 4; ++i) le_put16(p, 17032 + 2 * i, time_sizes[i]);
    const uint16_t lap_sizes[6] = {4, 8, 16, 24, 28, 32};
    for (int i = 0; i < 6; ++i) le_put16(p, 43628 + 2 * i, lap_sizes[i]);
    if (version == 8) {
        for (int i = 0; i < 8; ++i) p[45880 + i] = static_cast<uint8_t>(i);
        for (int i = 0; i < 5; ++i) p[45888 + i] = static_cast<uint8_t>(i);
    }
    return p;
}

// Each tile is 8 x 8 pixels at 4 bits, four bytes a row, with the even column in the low half of
// its byte. The loop starts at 1, so tile 0 keeps its zeros.
std::vector<uint8_t> hud_drawable_tiles(size_t tile_count) {
    std::vector<uint8_t> tiles(32 * tile_count, 0);
    for (size_t t = 1; t < tile_count; ++t) {
        for (uint32_t v = 0; v < 8; ++v) {
            for (uint32_t u = 0; u < 8; ++u) {
                uint8_t value = 0;
                if (u == 0 || v == 0) value = 1;
                else if ((u + v + t) % 4 == 0) value = static_cast<uint8_t>(2 + (t + u) % 14);
                // Two pixels share a byte, so they are combined with OR, which relies on the
                // zeroed vector. In tile 1, row 2, column 0 has value 1 and column 1 has value 2 +
                // 2 = 4, giving 0x41 at byte 40.
                tiles[32 * t + 4 * v + u / 2] |= static_cast<uint8_t>((u & 1) != 0 ? value << 4 : value);
            }
        }
    }
    return tiles;
}

// Packs 5 bits per channel with red lowest. Bank 4 gives red 23, green 8, blue 16, which is
// 0x4117. The mask keeps k at 15 or less, so red never drops below 1 and green never exceeds 30.
uint16_t hud_drawable_bank_colour(uint32_t bank) {
    const uint32_t k = bank & 15;
    return static_cast<uint16_t>((31 - 2 * k) | ((2 * k) << 5) | (16u << 10));
}

namespace {

// Sixteen equal entries per bank, so the colour of an opaque pixel tells which bank its cell
// chose, whatever the pixel's value.
std::vector<uint16_t> bank_palette(size_t colours) {
    std::vector<uint16_t> p(colours);
    for (size_t i = 0; i < colours; ++i) p[i] = hud_drawable_bank_colour(static_cast<uint32_t>(i / 16));
    return p;
}

// The exact size check comes before the copy, so a region of the wrong length throws instead of
// spilling into its neighbour or leaving old fill behind.
void put_region(hud_bytes& p, size_t at, const std::vector<uint8_t>& bytes, size_t expected) {
    if (bytes.size() != expected) throw std::invalid_argument("drawable art: region size");
    std::memcpy(p.data() + at, bytes.data(), expected);
}

// Chosen by the vector's element type; here the expected size counts words, so 256 covers 512
// bytes.
void put_region(hud_bytes& p, size_t at, const std::vector<uint16_t>& words, size_t expected) {
    if (words.size() != expected) throw std::invalid_argument("drawable art: region size");
    for (size_t i = 0; i < expected; ++i) le_put16(p, at + 2 * i, words[i]);
}

// Pattern records of `words_each` words: width, height, then the cells.
void put_pattern(std::vector<uint16_t>& records, size_t index, size_t words_each, uint16_t w, uint16_t h,
                 uint16_t first_cell) {
    records[index * words_each] = w;
    records[index * words_each + 1] = h;
    // A record needs room for 2 + w x h words; words beyond the cells keep what the caller put
    // there. Time piece 3 fills words 48 to 59 of its table, and 60 to 63 stay zero.
    for (uint16_t i = 0; i < w * h; ++i) records[index * words_each + 2 + i] = static_cast<uint16_t>(first_cell + i);
}

}  // namespace

// Region sizes are not checked here but when the payload is built from the art, so a test may
// alter regions in between. In the map cells the top hex digit is the palette bank and the low
// bits the tile: 0x51B0 is bank 5, tile 0x1B0.
hud_gp_results_art hud_gp_results_drawable_art() {
    hud_gp_results_art a;
    a.tiles = hud_drawable_tiles(512);
    a.menu_tiles = hud_drawable_tiles(512);
    a.palette = bank_palette(256);
    a.menu_palette = bank_palette(256);
    a.digit_glyphs.resize(20);
    for (uint16_t d = 0; d < 10; ++d) {
        a.digit_glyphs[d] = static_cast<uint16_t>(0x30 + d);
        a.digit_glyphs[10 + d] = static_cast<uint16_t>(0x40 + d);
    }
    a.score_layouts.assign(16, 0);
    for (size_t k = 0; k < 2; ++k) put_pattern(a.score_layouts, k, 8, 3, 2, static_cast<uint16_t>(0xC060 + 6 * k));
    a.time_pieces.assign(64, 0);
    for (size_t k = 0; k < 3; ++k) put_pattern(a.time_pieces, k, 16, 4, 1, static_cast<uint16_t>(0xC070 + 4 * k));
    put_pattern(a.time_pieces, 3, 16, 5, 2, 0xC080);
    // Two bytes for each word used: 2 x (2 + 4) = 12 for the 4 x 1 pieces and 2 x (2 + 10) = 24
    // for the 5 x 2 piece.
    a.time_piece_sizes = {12, 12, 12, 24};
    a.main_map.resize(1024);
    for (uint16_t r = 0; r < 32; ++r) {
        for (uint16_t c = 0; c < 32; ++c) {
            uint16_t bank = 1;
            if (r <= 4) bank = 2;
            else if (r >= 16 && r <= 18 && c >= 1 && c <= 5) bank = 4;
            else if (r >= 12 && r <= 20 && c >= 22 && c <= 29) bank = 3;
            // Row 2, column 3 becomes 0x2085. The tile shifts with each row as well as each
            // column, so a map drawn one row off looks different.
            a.main_map[r * 32 + c] = static_cast<uint16_t>((bank << 12) | (0x80 + (r + c) % 32));
        }
    }
    std::vector<uint16_t> menu(1024);
    for (uint16_t r = 0; r < 32; ++r) {
        for (uint16_t c = 0; c < 32; ++c) {
            uint16_t cell = static_cast<uint16_t>(0x1000 | (0x140 + c));
            if (r >= 8 && r <= 19 && c >= 20 && c <= 29) cell = 0x31A0;
            // Has to come after the window test, since these cells lie inside the window and the
            // later assignment wins. Rows 9 and 10 share tile 0x1B0, and rows 17 and 18 share
            // 0x1B4.
            if (r >= 9 && r <= 18 && c >= 22 && c <= 28) cell = static_cast<uint16_t>(0x51B0 + (r - 9) / 2);
            if (c == 27 && r == 30) cell = 0x61C0;
            if (c == 27 && r == 31) cell = 0x61C1;
            menu[r * 32 + c] = cell;
        }
    }
    // The cut at word 640 is the start of row 20, so the window lies wholly in the top part and
    // the arrow, rows 30 and 31, in the bottom part.
    a.menu_map_top.assign(menu.begin(), menu.begin() + 640);
    a.menu_map_bottom.assign(menu.begin() + 640, menu.end());
    a.name_plates.resize(180);
    for (uint16_t p = 0; p < 10; ++p)
        for (uint16_t i = 0; i < 9; ++i) {
            // A plate is nine upper cells followed by nine lower ones, and one tile repeats across
            // each half.
            a.name_plates[p * 18 + i] = static_cast<uint16_t>(0x7150 + 2 * p);
            a.name_plates[p * 18 + 9 + i] = static_cast<uint16_t>(0x7151 + 2 * p);
        }
    // These zeros replace the counting fill of the pattern payload once the art is written over
    // it.
    a.record_block.assign(2048, 0);
    a.record_table.assign(10, 0);
    a.highlight_palette.assign(16, hud_drawable_bank_colour(4));
    a.pulse_base_palette.assign(16, hud_drawable_bank_colour(9));
    a.pulse_weights.resize(64);
    for (uint16_t i = 0; i < 64; ++i) a.pulse_weights[i] = static_cast<uint16_t>(512 * i);
    a.rank_tiles.assign(2816, 0);
    for (uint32_t r = 0; r < 8; ++r)
        for (uint32_t j = 0; j < 11; ++j)
            for (uint32_t v = 0; v < 8; ++v)
                for (uint32_t u = 0; u < 8; ++u) {
                    // Edge values are 9 to 12 and inner values 1 to 8, so they never coincide.
                    // Rank 2, tile 5 starts at byte 864 and has edge 10 and inside 3.
                    const uint8_t value = static_cast<uint8_t>(u == 0 || v == 0 ? 9 + j % 4 : 1 + r);
                    a.rank_tiles[352 * r + 32 * j + 4 * v + u / 2] |=
                        static_cast<uint8_t>((u & 1) != 0 ? value << 4 : value);
                }
    a.rank_palette.resize(16);
    for (uint32_t v = 0; v < 16; ++v) a.rank_palette[v] = hud_drawable_bank_colour(v);
    a.lap_pieces.assign(96, 0);
    for (size_t k = 0; k < 6; ++k) put_pattern(a.lap_pieces, k, 16, 5, 1, static_cast<uint16_t>(0xC090 + 5 * k));
    a.lap_piece_sizes.assign(6, 14);
    a.board_map.resize(1024);
    for (uint16_t i = 0; i < 1024; ++i) a.board_map[i] = static_cast<uint16_t>(0x8000 | (0x20 + i % 32));
    a.record_identities = {0, 1, 2, 3, 4, 5, 6, 7};
    a.menu_options = {0, 1, 2, 3, 4};
    return a;
}

// Takes the tag, header and length from the pattern payload, then overwrites each body region, the
// size tables included. The offsets must match those in that builder. A region of the wrong size
// throws std::invalid_argument.
hud_bytes hud_gp_results_payload(const hud_gp_results_art& a, uint32_t version) {
    hud_bytes p = hud_gp_results_payload(version);
    put_region(p, 64, a.tiles, 16384);
    put_region(p, 16448, a.palette, 256);
    put_region(p, 16960, a.digit_glyphs, 20);
    put_region(p, 17000, a.score_layouts, 16);
    put_region(p, 17032, a.time_piece_sizes, 4);
    put_region(p, 17040, a.time_pieces, 64);
    put_region(p, 17168, a.main_map, 1024);
    put_region(p, 19216, a.menu_tiles, 16384);
    put_region(p, 35600, a.menu_palette, 256);
    put_region(p, 36112, a.menu_map_top, 640);
    put_region(p, 37392, a.menu_map_bottom, 384);
    put_region(p, 38160, a.name_plates, 180);
    put_region(p, 38520, a.record_block, 2048);
    put_region(p, 40568, a.record_table, 10);
    put_region(p, 40588, a.highlight_palette, 16);
    put_region(p, 40620, a.pulse_base_palette, 16);
    put_region(p, 40652, a.pulse_weights, 64);
    put_region(p, 40780, a.rank_tiles, 2816);
    put_region(p, 43596, a.rank_palette, 16);
    put_region(p, 43628, a.lap_piece_sizes, 6);
    put_region(p, 43640, a.lap_pieces, 96);
    put_region(p, 43832, a.board_map, 1024);
    if (version == 8) {
        put_region(p, 45880, a.record_identities, 8);
        put_region(p, 45888, a.menu_options, 5);
    }
    return p;
}

hud_gp_standings_art hud_gp_standings_drawable_art() {
    hud_gp_standings_art a;
    a.tiles = hud_drawable_tiles(384);
    a.palette = bank_palette(256);
    a.map.resize(1024);
    for (uint16_t r = 0; r < 32; ++r)
        for (uint16_t c = 0; c < 32; ++c)
            a.map[r * 32 + c] = (r == 28 || r == 29) && c <= 8 ? static_cast<uint16_t>(0x9060 + c)
                                                               : static_cast<uint16_t>(0x1040 + c % 16);
    a.name_plates.resize(144);
    for (uint16_t c = 0; c < 8; ++c)
        for (uint16_t i = 0; i < 9; ++i) {
            // The first four columns use a pair of tiles, upper and lower; the other five use one
            // tile in both halves. Plate 3 has 0x7026 over 0x7027, then 0x7083 twice.
            a.name_plates[c * 18 + i] = static_cast<uint16_t>(i < 4 ? 0x7020 + 2 * c : 0x7080 + c);
            a.name_plates[c * 18 + 9 + i] = static_cast<uint16_t>(i < 4 ? 0x7021 + 2 * c : 0x7080 + c);
        }
    a.footer.resize(9);
    for (uint16_t i = 0; i < 9; ++i) a.footer[i] = static_cast<uint16_t>(0xA030 + i);
    return a;
}

// The course words at 24 and 28 come from the pattern payload and survive, as the regions start at
// 32.
hud_bytes hud_gp_standings_payload(const hud_gp_standings_art& a, uint32_t course_id, uint32_t course_position) {
    hud_bytes p = hud_gp_standings_payload(course_id, course_position);
    put_region(p, 32, a.tiles, 0x3000);
    put_region(p, 12320, a.palette, 256);
    put_region(p, 12832, a.map, 1024);
    put_region(p, 14880, a.name_plates, 144);
    put_region(p, 15168, a.footer, 9);
    return p;
}

hud_bytes hud_finish_banner_drawable_payload() {
    hud_bytes p = hud_finish_banner_payload();
    put_region(p, 32, hud_drawable_tiles(64), 2048);
    put_region(p, 2080, bank_palette(48), 48);
    // Two entries of four words, the last one holding bank and tile. A 64 x 32 picture takes 32
    // tiles, so the second starts at 160 + 32 = 192 and the two together account for the 64 tiles.
    const uint16_t entries[8] = {1, 0x4000, 0xC000, 160, 1, 0x4000, 0xC000, 0x1000 | 192};
    for (int i = 0; i < 8; ++i) le_put16(p, 2176 + 2 * i, entries[i]);
    return p;
}

hud_bytes hud_gp_minimap_markers_drawable_payload() {
    hud_bytes p = hud_gp_minimap_markers_payload(2);
    std::vector<uint8_t> tiles(64, 0);
    for (uint32_t v = 0; v < 8; ++v)
        for (uint32_t u = 0; u < 8; ++u) {
            // Distance from the middle pair of columns or rows: 0 for 3 and 4, 3 for 0 and 7. The
            // diamond is thus two pixels wide in row 0 and eight wide in rows 3 and 4.
            const uint32_t du = u < 4 ? 3 - u : u - 4, dv = v < 4 ? 3 - v : v - 4;
            const uint8_t diamond = du + dv <= 3 ? 1 : 0;
            const uint8_t square = u >= 1 && u <= 6 && v >= 1 && v <= 6 ? 2 : 0;
            tiles[4 * v + u / 2] |= static_cast<uint8_t>((u & 1) != 0 ? diamond << 4 : diamond);
            tiles[32 + 4 * v + u / 2] |= static_cast<uint8_t>((u & 1) != 0 ? square << 4 : square);
        }
    put_region(p, 16, tiles, 64);
    std::vector<uint16_t> colours(32);
    for (size_t i = 0; i < 32; ++i) colours[i] = hud_drawable_bank_colour(i < 16 ? 5 : 6);
    put_region(p, 80, colours, 32);
    return p;
}

void hud_open_drawable_screens(hud_drawable_screens& out, const hud_gp_results_art& results,
                               const hud_gp_standings_art& standings) {
    // Named locals rather than temporaries, because the sections below point into these vectors
    // while the readers run.
    const hud_bytes r = hud_gp_results_payload(results, 8), s = hud_gp_standings_payload(standings, 1, 3),
                    b = hud_finish_banner_drawable_payload(), m = hud_gp_minimap_markers_drawable_payload();
    // The version given here must be the one the payload was built with: 8 for the results and 2
    // for the markers.
    const orvane_asset_pack_section rs = hud_section(22, 1, 8, r), ss = hud_section(23, 1, 1, s),
                                    bs = hud_section(21, 1, 1, b), ms = hud_section(29, 1, 2, m);
    // Stops at the first reader that does not return 1, so after the exception the later members
    // of out have not been filled.
    if (gp_results(&rs, out.results_store.get(), &out.results) != 1 ||
        gp_standings(&ss, out.standings_store.get(), &out.standings) != 1 ||
        gp_finish_banner(&bs, &out.banner_store, &out.banner) != 1 ||
        gp_minimap_markers(&ms, &out.markers_store, &out.markers) != 1)
        throw std::runtime_error("drawable screen art refused by its reader");
}

hud_bytes hud_gp_standings_payload(uint32_t course_id, uint32_t course_position) {
    hud_bytes p(15186, 0);
    put_tag(p, 0, "PGS1");
    const uint32_t header[5] = {0x3000, 256, 1024, 8, 18};
    for (int i = 0; i < 5; ++i) le_put32(p, 4 + 4 * i, header[i]);
    le_put32(p, 24, course_id);
    le_put32(p, 28, course_position);
    for (size_t i = 0; i < 0x3000; ++i) p[32 + i] = static_cast<uint8_t>((i * 5) & 0xFF);
    // The longest region has 0x400 words, so the top hex digit, 2 to 5, still names the region a
    // word came from.
    fill_words(p, 12320, 256, 0x2000);
    fill_words(p, 12832, 1024, 0x3000);
    fill_words(p, 14880, 144, 0x4000);
    fill_words(p, 15168, 9, 0x5000);
    return p;
}

// Any version other than 2 gives the 16-colour form. The tile bytes are the same in both, 0x40 to
// 0x7F.
hud_bytes hud_gp_minimap_markers_payload(uint32_t version) {
    const uint32_t colours = version == 2 ? 32 : 16;
    hud_bytes p(80 + 2 * colours, 0);
    put_tag(p, 0, "GMK1");
    le_put32(p, 4, 64);
    le_put32(p, 8, colours);
    le_put32(p, 12, 280);
    fill_bytes(p, 16, 64, 0x40);
    fill_words(p, 80, colours, 0x200);
    return p;
}

hud_bytes hud_gp_race_hud_payload(uint32_t version, uint32_t content_id, uint32_t variant) {
    const size_t sizes[6] = {0, 0, 3680, 4170, 4554, 4558};
    // Must precede the table lookup below, which has entries for 0 to 5 only; the zeros for 0 and
    // 1 are never used.
    if (version < 2 || version > 5) throw std::invalid_argument("hud_gp_race_hud_payload: version");
    hud_bytes p(sizes[version], 0);
    put_tag(p, 0, "GGH1");
    le_put32(p, 4, content_id);
    le_put32(p, 8, 5);
    le_put32(p, 12, 52);
    for (int i = 0; i < 8; ++i) p[16 + i] = static_cast<uint8_t>(7 - i);
    const size_t blocks_end = version >= 3 ? 4170 : 3680;
    fill_bytes(p, 24, blocks_end - 24, 24);
    if (version >= 4) {
        fill_bytes(p, 4170, 4554 - 4170, 4170);
        for (int i = 0; i < 8; ++i) {
            // Written after the fill, which would otherwise overwrite it. Eight frames of 36
            // bytes, 4 + 2 x 16, run from 4170 to 4458, and eight patterns of 12 bytes, 4 + 2 x 4,
            // from there to 4554.
            le_put16(p, 4170 + 36 * i, 4);
            le_put16(p, 4172 + 36 * i, 4);
            le_put16(p, 4458 + 12 * i, 2);
            le_put16(p, 4460 + 12 * i, 2);
        }
    }
    if (version == 5) le_put32(p, 4554, variant);
    return p;
}

// The course id goes into both the entry and the payload's own word, so the two agree. The markers
// are the pattern version, not the drawable one.
std::vector<raw_pack_entry> hud_gp_screen_entries(uint32_t course_id) {
    return {
        hud_entry(20, 1, 1, hud_lightning_payload()),
        hud_entry(21, 1, 1, hud_finish_banner_payload()),
        hud_entry(22, 1, 8, hud_gp_results_payload(hud_gp_results_drawable_art(), 8)),
        hud_entry(23, course_id, 1, hud_gp_standings_payload(hud_gp_standings_drawable_art(), course_id)),
        hud_entry(29, 1, 2, hud_gp_minimap_markers_payload(2)),
        hud_entry(33, course_id, 5, hud_gp_race_hud_payload(5, course_id)),
    };
}

// Each sequence takes a count word and 8 bytes per frame: the default 30 frames in 6 sequences
// give 76 + 24 + 240 = 340. The word at 8 stays 6 whatever the length of frame_counts.
hud_bytes hud_records_rules_payload(const std::vector<uint32_t>& frame_counts) {
    size_t size = 76;
    for (uint32_t count : frame_counts) size += 4 + 8 * static_cast<size_t>(count);
    hud_bytes p(size, 0);
    put_tag(p, 0, "RGH1");
    le_put32(p, 4, 1);
    le_put32(p, 8, 6);
    le_put32(p, 12, 0);
    for (uint32_t i = 0; i < 15; ++i) le_put32(p, 16 + 4 * i, 0x23860 + i);
    size_t at = 76;
    for (size_t s = 0; s < frame_counts.size(); ++s) {
        le_put32(p, at, frame_counts[s]);
        at += 4;
        for (uint32_t f = 0; f < frame_counts[s]; ++f) {
            // Sequences are 8 ids apart, so ids are unique only up to 8 frames each. Sequence 1,
            // frame 0 is image 0x23888 with 18 ticks.
            le_put32(p, at, static_cast<uint32_t>(0x23880 + 8 * s + f));
            le_put32(p, at + 4, static_cast<uint32_t>(10 + 8 * s + f));
            at += 8;
        }
    }
    return p;
}

// spec.version only selects the row size and is not stored; the header gets header_version, so a
// test can make them differ. The defaults give 24 + 3 x 4 + 2 x 32 = 100 bytes.
hud_bytes hud_sound_set_payload(const hud_sound_set_spec& spec) {
    const size_t row_size = spec.version == 1 ? 8 : spec.version == 2 ? 12
                                                                      : 32;
    hud_bytes p(24 + 4 * spec.cues.size() + row_size * spec.rows.size(), 0);
    put_tag(p, 0, "TOVASND1");
    le_put16(p, 8, 24);
    le_put16(p, 10, spec.header_version);
    le_put16(p, 12, static_cast<uint32_t>(spec.cues.size()));
    le_put16(p, 14, static_cast<uint32_t>(spec.rows.size()));
    le_put16(p, 16, static_cast<uint16_t>(spec.parameter_a));
    le_put16(p, 18, spec.parameter_b);
    le_put16(p, 20, spec.parameter_c);
    size_t at = 24;
    for (const hud_sound_cue& cue : spec.cues) {
        // Negative ids are stored in two's complement, so -3 becomes 0xFFFD.
        le_put16(p, at, static_cast<uint16_t>(cue.id));
        le_put16(p, at + 2, cue.sound);
        at += 4;
    }
    for (const hud_sound_row& row : spec.rows) {
        le_put32(p, at, row.driver_id);
        le_put16(p, at + 4, row.sound_a);
        le_put16(p, at + 6, row.sound_b);
        if (row_size >= 12) {
            le_put16(p, at + 8, row.engine);
            le_put16(p, at + 10, row.zero_word);
        }
        if (row_size == 32)
            for (int e = 0; e < 10; ++e) le_put16(p, at + 12 + 2 * e, row.events[e]);
        at += row_size;
    }
    return p;
}

// Three tables follow the 48-byte header without gaps, with rows of 32, 16 and 56 bytes. The
// defaults give 48 + 64 + 32 + 56 = 200.
hud_bytes hud_fx_set_payload(const hud_fx_set_spec& spec) {
    hud_bytes p(48 + 32 * spec.shadows.size() + 16 * spec.styles.size() + 56 * spec.emitters.size(), 0);
    put_tag(p, 0, "FXS1");
    le_put32(p, 4, static_cast<uint32_t>(spec.shadows.size()));
    le_put32(p, 8, static_cast<uint32_t>(spec.styles.size()));
    le_put32(p, 12, static_cast<uint32_t>(spec.emitters.size()));
    for (int c = 0; c < 8; ++c) le_put32(p, 16 + 4 * c, spec.colours[c]);
    size_t at = 48;
    for (const orvane_fx_shadow& s : spec.shadows) {
        // Listing the fields fixes their order in the payload independently of the struct's memory
        // layout. Signed values keep their bits: an offset of -0x8000 is stored as 0xFFFF8000.
        const uint32_t words[8] = {s.id, s.material_id, s.width, s.length, static_cast<uint32_t>(s.offset),
                                   s.size, s.fixed_scale, 0};
        for (int w = 0; w < 8; ++w) le_put32(p, at + 4 * w, words[w]);
        at += 32;
    }
    for (const orvane_fx_style& s : spec.styles) {
        const uint32_t words[4] = {s.style_id, s.material_id, s.frame_count, s.flags};
        for (int w = 0; w < 4; ++w) le_put32(p, at + 4 * w, words[w]);
        at += 16;
    }
    for (const orvane_fx_emitter& e : spec.emitters) {
        const uint32_t words[14] = {e.id,
                                    e.style,
                                    e.period,
                                    e.count,
                                    e.lifetime,
                                    e.size,
                                    static_cast<uint32_t>(e.growth),
                                    static_cast<uint32_t>(e.velocity_x),
                                    static_cast<uint32_t>(e.velocity_y),
                                    static_cast<uint32_t>(e.velocity_z),
                                    e.velocity_jitter,
                                    static_cast<uint32_t>(e.gravity),
                                    e.position_spread,
                                    e.colour};
        for (int w = 0; w < 14; ++w) le_put32(p, at + 4 * w, words[w]);
        at += 56;
    }
    return p;
}
