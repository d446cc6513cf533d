/*
 * Checks the readers that open Grand Prix screen sections of a pack: each test builds a valid
 * payload with a helper, may change a few bytes of it, and compares the result and the view with
 * known offsets. Five readers copy into a store the caller owns and point the view at that store;
 * the race HUD reader has no store and points its view into the payload itself. The readers return
 * 1 for success and 0 for refusal, while the pack functions return 0 for success. Stores and views
 * start out filled with 0xA5, so a refusal that wrote something, or a field left unset on success,
 * shows up.
 */
#include "pack/gp_screen_assets.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/payload_bytes.h"
#include "support/hud_payloads.h"
#include "support/le_bytes.h"

namespace {

// The memset writes over the object that make_unique constructed, so T must be a plain struct of
// numbers, arrays and pointers. A type with a constructor that matters or a virtual table would be
// destroyed by it.
template <typename T>
std::unique_ptr<T> patterned() {
    auto p = std::make_unique<T>();
    std::memset(p.get(), 0xA5, sizeof(T));
    return p;
}

// Looks at the raw bytes, padding included, so a write anywhere in the object is noticed unless
// the byte written happens to be 0xA5 itself.
template <typename T>
bool is_patterned(const T& value) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&value);
    for (size_t i = 0; i < sizeof(T); ++i)
        if (bytes[i] != 0xA5) return false;
    return true;
}

// Opens a payload with a store reader; a refusal must leave the store and the view alone.
template <typename Store, typename View>
int open_with(int (*reader)(const orvane_asset_pack_section*, Store*, View*), uint32_t kind, uint32_t content_id,
              uint32_t version, const hud_bytes& payload, Store* store, View* view) {
    // The section refers to the bytes of the payload, so the payload has to stay alive and keep
    // its size until the reader has returned.
    const orvane_asset_pack_section s = hud_section(kind, content_id, version, payload);
    // Both outputs are filled again on each call, so a test may reuse one store and view for
    // several payloads without results of an earlier call hiding a missed write. It also means
    // that anything the caller put there beforehand is lost, and that the pointers must not be
    // null.
    std::memset(store, 0xA5, sizeof(Store));
    std::memset(view, 0xA5, sizeof(View));
    const int result = reader(&s, store, view);
    // Only a refusal is examined here; the caller compares the returned value. The checks are
    // EXPECT and not ASSERT because the fatal macros of GoogleTest return without a value and so
    // do not compile in a function that returns int.
    if (result == 0) {
        EXPECT_TRUE(is_patterned(*store));
        EXPECT_TRUE(is_patterned(*view));
    }
    return result;
}

// One way to spoil a valid section. The version is a separate argument because it belongs to the
// section and is not stored in the payload, so a case can alter either one and leave the other
// valid.
struct change_case {
    const char* name;
    std::function<void(hud_bytes&, uint32_t&)> change;
};

// --- Lightning ---

TEST(LightningEffect, CopiesTheTilesAndDescribesThem) {
    auto store = patterned<orvane_lightning_effect_store>();
    orvane_lightning_effect_asset view;
    hud_bytes payload = hud_lightning_payload();
    // A 16-byte header and 2048 tile bytes make 2064. The two bytes changed below are the first
    // and the last tile byte, so a copy that starts late or ends early is caught: payload[2063]
    // must arrive as tiles[2047].
    ASSERT_EQ(payload.size(), 2064u);
    payload[16] = 0x9C;
    payload[2063] = 0x3D;
    ASSERT_EQ(open_with(lightning_effect, 20, 1, 1, payload, store.get(), &view), 1);
    EXPECT_EQ(view.tiles, store->tiles);
    EXPECT_EQ(view.tile_bytes, 2048u);
    EXPECT_EQ(view.frame_count, 4u);
    EXPECT_EQ(view.base_tile, 416);
    EXPECT_EQ(view.tiles[0], 0x9C);
    EXPECT_EQ(view.tiles[2047], 0x3D);
}

TEST(LightningEffect, RefusesEveryBrokenHeaderField) {
    // Every case breaks one thing. The 15-byte payload is one byte shorter than the header, so the
    // length has to be tested before the header words are read; the word cases keep the full
    // length, so a correct size alone is not enough to be accepted.
    const change_case cases[] = {
        {"version 2", [](hud_bytes&, uint32_t& v) { v = 2; }},
        {"tag", [](hud_bytes& p, uint32_t&) { p[0] = 'X'; }},
        {"short", [](hud_bytes& p, uint32_t&) { p.pop_back(); }},
        {"long", [](hud_bytes& p, uint32_t&) { p.push_back(0); }},
        {"15 bytes", [](hud_bytes& p, uint32_t&) { p.resize(15); }},
        {"tile count", [](hud_bytes& p, uint32_t&) { le_put32(p, 4, 2047); }},
        {"frame count", [](hud_bytes& p, uint32_t&) { le_put32(p, 8, 5); }},
        {"base tile", [](hud_bytes& p, uint32_t&) { le_put32(p, 12, 417); }},
    };
    for (const change_case& c : cases) {
        SCOPED_TRACE(c.name);
        // The payload is built anew for each case, since a change left over from the previous one
        // would cause a refusal by itself and hide a check that no longer works.
        hud_bytes payload = hud_lightning_payload();
        uint32_t version = 1;
        c.change(payload, version);
        auto store = patterned<orvane_lightning_effect_store>();
        orvane_lightning_effect_asset view;
        EXPECT_EQ(open_with(lightning_effect, 20, 1, version, payload, store.get(), &view), 0);
    }
}

// --- Finish banner ---

TEST(GpFinishBanner, CopiesTilesPaletteAndEntries) {
    auto store = patterned<orvane_gp_finish_banner_store>();
    orvane_gp_finish_banner_asset view;
    hud_bytes payload = hud_finish_banner_payload();
    ASSERT_EQ(payload.size(), 2192u);
    le_put32(payload, 28, 0xDEADBEEF);  // reserved, not read
    // The regions follow the 32-byte header without gaps: tiles from 32, 48 colours of two bytes
    // from 32 + 2048 = 2080, and 16 entry bytes from 2080 + 96 = 2176, ending at 2192. First and
    // last elements are marked, so the last colour is written at 2080 + 47 * 2 = 2174.
    payload[32] = 0x11;
    le_put16(payload, 2080, 0x7C1F);
    le_put16(payload, 2174, 0x03E0);
    payload[2176] = 0x01;
    payload[2191] = 0x99;
    ASSERT_EQ(open_with(gp_finish_banner, 21, 1, 1, payload, store.get(), &view), 1);
    EXPECT_EQ(view.tiles, store->tiles);
    EXPECT_EQ(view.tile_bytes, 2048u);
    EXPECT_EQ(view.palette, store->palette);
    EXPECT_EQ(view.colour_count, 48u);
    EXPECT_EQ(view.entries, store->entries);
    EXPECT_EQ(view.entry_bytes, 16u);
    EXPECT_EQ(view.height, 160);
    EXPECT_EQ(view.centre_column, 120);
    EXPECT_EQ(view.final_word, 63);
    EXPECT_EQ(view.tiles[0], 0x11);
    EXPECT_EQ(view.palette[0], 0x7C1F);
    EXPECT_EQ(view.palette[47], 0x03E0);
    EXPECT_EQ(view.entries[0], 0x01);
    EXPECT_EQ(view.entries[15], 0x99);
}

TEST(GpFinishBanner, RefusesEveryBrokenHeaderField) {
    std::vector<change_case> cases = {
        {"version 2", [](hud_bytes&, uint32_t& v) { v = 2; }},
        {"tag", [](hud_bytes& p, uint32_t&) { p[3] = '2'; }},
        {"short", [](hud_bytes& p, uint32_t&) { p.pop_back(); }},
        {"long", [](hud_bytes& p, uint32_t&) { p.push_back(0); }},
    };
    // These are the header words that must hold a fixed value. Offset 28 is left out on purpose:
    // the reader accepts any value there, as the test above shows.
    const uint32_t offsets[6] = {4, 8, 12, 16, 20, 24};
    for (uint32_t at : offsets)
        cases.push_back({"constant word", [at](hud_bytes& p, uint32_t&) {
                             // Reads the low 16 bits and writes a full word one higher, so the
                             // stored word differs from the valid one whatever it was. The offset
                             // is captured by value because the lambda runs after the loop
                             // variable is gone.
                             const uint32_t old = orvane_le16(p.data() + at);
                             le_put32(p, at, old + 1);
                         }});
    for (const change_case& c : cases) {
        SCOPED_TRACE(c.name);
        hud_bytes payload = hud_finish_banner_payload();
        uint32_t version = 1;
        c.change(payload, version);
        auto store = patterned<orvane_gp_finish_banner_store>();
        orvane_gp_finish_banner_asset view;
        EXPECT_EQ(open_with(gp_finish_banner, 21, 1, version, payload, store.get(), &view), 0);
    }
}

// --- Results ---

struct results_fixture {
    // The store belongs to the fixture because the view points into it; both must live equally
    // long. The view holds nothing usable until open has returned 1, and a second open overwrites
    // both.
    std::unique_ptr<orvane_gp_results_store> store = patterned<orvane_gp_results_store>();
    orvane_gp_results_asset view;
    int open(const hud_bytes& payload, uint32_t version) {
        return open_with(gp_results, 22, 1, version, payload, store.get(), &view);
    }
};

TEST(GpResults, EveryRegionIsReadFromItsOffset) {
    // A marker at the first element of every region, at the offsets of the published layout.
    struct region_marker {
        // Here word tells how a marker is written and compared: true for a 16-bit little-endian
        // element, false for a single byte. The read function fetches element 0 of the same region
        // through the view.
        const char* name;
        size_t offset;
        bool word;
        std::function<uint32_t(const orvane_gp_results_asset&)> read;
    };
    // The offsets leave room for two tables of size words, which come before their patterns in the
    // payload: four words from 17032 ahead of the patterns at 17040, and six words from 43628
    // ahead of those at 43640. They are tested separately because arbitrary markers there would
    // break the allowed range.
    const region_marker markers[] = {
        {"results tiles", 64, false, [](const orvane_gp_results_asset& v) { return v.tiles[0]; }},
        {"results palette", 16448, true, [](const orvane_gp_results_asset& v) { return v.palette[0]; }},
        {"20-word table", 16960, true, [](const orvane_gp_results_asset& v) { return v.digit_glyphs[0]; }},
        {"header patterns", 17000, true, [](const orvane_gp_results_asset& v) { return v.score_layouts[0]; }},
        {"row patterns", 17040, true, [](const orvane_gp_results_asset& v) { return v.time_pieces[0]; }},
        {"1024-word block", 17168, true, [](const orvane_gp_results_asset& v) { return v.main_map[0]; }},
        {"follow-up tiles", 19216, false, [](const orvane_gp_results_asset& v) { return v.menu_tiles[0]; }},
        {"follow-up palette", 35600, true, [](const orvane_gp_results_asset& v) { return v.menu_palette[0]; }},
        {"follow-up map 1", 36112, true, [](const orvane_gp_results_asset& v) { return v.menu_map_top[0]; }},
        {"follow-up map 2", 37392, true, [](const orvane_gp_results_asset& v) { return v.menu_map_bottom[0]; }},
        {"record patterns", 38160, true, [](const orvane_gp_results_asset& v) { return v.name_plates[0]; }},
        {"results object block", 38520, false, [](const orvane_gp_results_asset& v) { return v.record_block[0]; }},
        {"10-word table", 40568, true, [](const orvane_gp_results_asset& v) { return v.record_table[0]; }},
        {"16-word table", 40588, true, [](const orvane_gp_results_asset& v) { return v.highlight_palette[0]; }},
        {"second 16-word table", 40620, true,
         [](const orvane_gp_results_asset& v) { return v.pulse_base_palette[0]; }},
        {"pulse factors", 40652, true, [](const orvane_gp_results_asset& v) { return v.pulse_weights[0]; }},
        {"results block", 40780, false, [](const orvane_gp_results_asset& v) { return v.rank_tiles[0]; }},
        {"time board palette", 43596, true, [](const orvane_gp_results_asset& v) { return v.rank_palette[0]; }},
        {"time board patterns", 43640, true, [](const orvane_gp_results_asset& v) { return v.lap_pieces[0]; }},
        {"time board map", 43832, true, [](const orvane_gp_results_asset& v) { return v.board_map[0]; }},
    };
    hud_bytes payload = hud_gp_results_payload(8);
    ASSERT_EQ(payload.size(), 45893u);
    // Each region gets its own number, so two regions that were swapped in the reader cannot pass.
    // The third marker, a word at 16960, becomes 0x4103; the seventh, a byte at 19216, becomes
    // 0x07. The low bytes run from 0x01 to 0x14 and do not repeat.
    uint32_t value = 0x4101;
    for (const region_marker& m : markers) {
        if (m.word)
            le_put16(payload, m.offset, value++);
        else
            payload[m.offset] = static_cast<uint8_t>(value++ & 0xFF);
    }
    results_fixture f;
    ASSERT_EQ(f.open(payload, 8), 1);
    // Counts through the markers again in the same order, so writing and checking must both
    // advance the value once per marker, for bytes as well as words.
    value = 0x4101;
    for (const region_marker& m : markers) {
        SCOPED_TRACE(m.name);
        const uint32_t expected = m.word ? value : (value & 0xFF);
        EXPECT_EQ(m.read(f.view), expected);
        ++value;
    }

    const orvane_gp_results_asset& v = f.view;
    // These sizes come from the payload helper and sit at both ends of the permitted range.
    // Indexes 3 and 5 are the last elements of their tables, so the whole table must have been
    // copied.
    EXPECT_EQ(v.time_piece_sizes[0], 4);
    EXPECT_EQ(v.time_piece_sizes[3], 32);
    EXPECT_EQ(v.lap_piece_sizes[0], 4);
    EXPECT_EQ(v.lap_piece_sizes[5], 32);
    // The pointers may be null in a successful view, as they are for version 7, so they are
    // asserted before being read. Identity 7 lies at 45880 + 7 = 45887 and option 4 at 45888 + 4 =
    // 45892, the last byte of the payload.
    ASSERT_NE(v.record_identities, nullptr);
    ASSERT_NE(v.menu_options, nullptr);
    EXPECT_EQ(v.record_identities[7], 7);
    EXPECT_EQ(v.menu_options[4], 4);
    // Last elements: the final word of the time board map ends the version-7 payload.
    EXPECT_EQ(v.board_map[1023], (43832 / 4 + 1023) & 0xFFFF);
}

TEST(GpResults, CountsAndStorePlacement) {
    results_fixture f;
    ASSERT_EQ(f.open(hud_gp_results_payload(8), 8), 1);
    const orvane_gp_results_asset& v = f.view;
    const orvane_gp_results_store& s = *f.store;
    EXPECT_EQ(v.tiles, s.tiles);
    EXPECT_EQ(v.tile_bytes, 16384u);
    EXPECT_EQ(v.colour_count, 256u);
    EXPECT_EQ(v.digit_glyph_count, 20u);
    EXPECT_EQ(v.score_layout_count, 2u);
    EXPECT_EQ(v.time_piece_count, 4u);
    EXPECT_EQ(v.main_map_count, 1024u);
    EXPECT_EQ(v.menu_tile_bytes, 16384u);
    EXPECT_EQ(v.menu_colour_count, 256u);
    EXPECT_EQ(v.menu_map_top_count, 640u);
    EXPECT_EQ(v.menu_map_bottom_count, 384u);
    EXPECT_EQ(v.name_plate_count, 20u);
    EXPECT_EQ(v.record_block_bytes, 2048u);
    EXPECT_EQ(v.record_table_count, 10u);
    EXPECT_EQ(v.highlight_colour_count, 16u);
    EXPECT_EQ(v.pulse_base_colour_count, 16u);
    EXPECT_EQ(v.pulse_weight_count, 64u);
    EXPECT_EQ(v.rank_tile_bytes, 2816u);
    EXPECT_EQ(v.rank_colour_count, 16u);
    EXPECT_EQ(v.lap_piece_count, 6u);
    EXPECT_EQ(v.board_map_count, 1024u);
    // Each pattern block lies before its size words in the store.
    EXPECT_LT(static_cast<const void*>(s.time_pieces), static_cast<const void*>(s.time_piece_sizes));
    EXPECT_LT(static_cast<const void*>(s.lap_pieces), static_cast<const void*>(s.lap_piece_sizes));
    // The view must point at the copies in the store. A pointer into the payload would dangle
    // here, as the payload passed to open was a temporary.
    EXPECT_EQ(v.time_pieces, s.time_pieces);
    EXPECT_EQ(v.lap_piece_sizes, s.lap_piece_sizes);
    // The race-official art and the record pictures are the hosts' to fill.
    EXPECT_EQ(v.cirrel_tiles, nullptr);
    EXPECT_EQ(v.cirrel_tile_bytes, 0u);
    EXPECT_EQ(v.cirrel_frame_count, 0u);
    EXPECT_EQ(v.cirrel_palette, nullptr);
    // The view was full of 0xA5 before the call, so zeros in these slots mean that the reader
    // cleared them. Without that, code that tests a slot for null would follow a garbage pointer.
    for (const orvane_gp_results_record_image& slot : v.record_images) {
        EXPECT_EQ(slot.record_id, 0u);
        EXPECT_EQ(slot.face, nullptr);
        EXPECT_EQ(slot.name, nullptr);
    }
}

TEST(GpResults, VersionSevenHasNoMenuOptionsOrRecordIdentities) {
    hud_bytes cut = hud_gp_results_payload(8);
    // Version 7 ends at 45880, right after the board map; version 8 adds 8 identity bytes and 5
    // option bytes, which makes 45893. The length must match the version exactly: the short
    // payload is refused as version 8, and the long one as version 7 even though its extra bytes
    // could be ignored.
    cut.resize(45880);
    results_fixture as_eight;
    EXPECT_EQ(as_eight.open(cut, 8), 0);

    results_fixture as_seven;
    ASSERT_EQ(as_seven.open(cut, 7), 1);
    EXPECT_EQ(as_seven.view.menu_options, nullptr);
    EXPECT_EQ(as_seven.view.record_identities, nullptr);

    results_fixture long_seven;
    EXPECT_EQ(long_seven.open(hud_gp_results_payload(8), 7), 0);
}

TEST(GpResults, PatternSizesMustLieWithinFourToThirtyTwo) {
    // First and last word of each size table: 17032 and 17038 for the four time pieces, 43628 and
    // 43638 for the six lap pieces. A check that skips either end of a table fails here.
    const size_t size_words[] = {17032, 17038, 43628, 43638};
    for (size_t at : size_words) {
        for (uint16_t size : {3, 33, 0}) {
            SCOPED_TRACE("offset " + std::to_string(at) + " size " + std::to_string(size));
            hud_bytes payload = hud_gp_results_payload(8);
            le_put16(payload, at, size);
            results_fixture f;
            EXPECT_EQ(f.open(payload, 8), 0);
        }
        for (uint16_t size : {4, 32}) {
            hud_bytes payload = hud_gp_results_payload(8);
            le_put16(payload, at, size);
            results_fixture f;
            EXPECT_EQ(f.open(payload, 8), 1);
        }
    }
}

TEST(GpResults, VersionEightBytesAreRangeChecked) {
    // The eight bytes from 45880 may be 0 to 7 and the five from 45888 may be 0 to 4; 0xFF gets no
    // special treatment as an empty mark. Repeated values are accepted: writing 7 at 45880 while
    // 45887 already holds 7 still opens, so code that uses these lists cannot rely on them being
    // permutations.
    const struct {
        size_t at;
        uint8_t value;
        int expected;
    } cases[] = {
        {45880, 8, 0},
        {45887, 8, 0},
        {45880, 7, 1},
        {45887, 0xFF, 0},
        {45888, 5, 0},
        {45892, 5, 0},
        {45888, 4, 1},
        {45892, 4, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("offset " + std::to_string(c.at) + " value " + std::to_string(c.value));
        hud_bytes payload = hud_gp_results_payload(8);
        payload[c.at] = c.value;
        results_fixture f;
        EXPECT_EQ(f.open(payload, 8), c.expected);
    }
}

TEST(GpResults, RefusesBrokenHeadersVersionsAndSizes) {
    // Versions 6 and 9 are the direct neighbours of the accepted 7 and 8, and 63 bytes is one less
    // than the 64-byte header.
    std::vector<change_case> cases = {
        {"version 6", [](hud_bytes&, uint32_t& v) { v = 6; }},
        {"version 9", [](hud_bytes&, uint32_t& v) { v = 9; }},
        {"tag", [](hud_bytes& p, uint32_t&) { p[0] = 'g'; }},
        {"63 bytes", [](hud_bytes& p, uint32_t&) { p.resize(63); }},
        {"long", [](hud_bytes& p, uint32_t&) { p.push_back(0); }},
    };
    // Word 0 is the tag, which has its own case above. Words 1 to 15 cover the rest of the header,
    // offsets 4 to 60, and each of them must match.
    for (uint32_t word = 1; word < 16; ++word)
        cases.push_back({"header word", [word](hud_bytes& p, uint32_t&) {
                             // Flipping the lowest bit gives a different word for any starting
                             // value, so the case needs no knowledge of the valid one.
                             le_put32(p, 4 * word, orvane_le16(p.data() + 4 * word) ^ 1u);
                         }});
    for (const change_case& c : cases) {
        SCOPED_TRACE(c.name);
        hud_bytes payload = hud_gp_results_payload(8);
        uint32_t version = 8;
        c.change(payload, version);
        results_fixture f;
        EXPECT_EQ(f.open(payload, version), 0);
    }
}

// --- Standings ---

TEST(GpStandings, CopiesRegionsAndTakesTheCourseWords) {
    hud_bytes payload = hud_gp_standings_payload(7, 0x1203);
    // The size is 32 header bytes, 0x3000 tile bytes, 512 palette bytes, 2048 map bytes, 8 rows of
    // 18 words (288 bytes) and 9 footer words (18 bytes). The regions therefore start at 32,
    // 12320, 12832, 14880 and 15168, where the markers below are placed.
    ASSERT_EQ(payload.size(), 15186u);
    payload[32] = 0x42;
    le_put16(payload, 12320, 0x1111);
    le_put16(payload, 12832, 0x2222);
    le_put16(payload, 14880, 0x3333);
    le_put16(payload, 15166, 0x4444);  // last word of the eighth display row
    le_put16(payload, 15168, 0x5555);
    le_put16(payload, 15184, 0x6666);
    auto store = patterned<orvane_gp_standings_store>();
    orvane_gp_standings_asset view;
    ASSERT_EQ(open_with(gp_standings, 23, 7, 1, payload, store.get(), &view), 1);
    EXPECT_EQ(view.tiles, store->tiles);
    EXPECT_EQ(view.tile_bytes, 0x3000u);
    EXPECT_EQ(view.colour_count, 256u);
    EXPECT_EQ(view.map_count, 1024u);
    EXPECT_EQ(view.name_plate_count, 8u);
    EXPECT_EQ(view.name_plate_words, 18u);
    EXPECT_EQ(view.footer_count, 9u);
    EXPECT_EQ(view.course_id, 7u);
    // The payload was built with 0x1203 as its second course word. The reader accepts it and hands
    // on only the low byte, 0x03; the high byte is dropped and does not cause a refusal.
    EXPECT_EQ(view.course_position, 0x03);
    EXPECT_EQ(view.tiles[0], 0x42);
    EXPECT_EQ(view.palette[0], 0x1111);
    EXPECT_EQ(view.map[0], 0x2222);
    EXPECT_EQ(view.name_plates[0], 0x3333);
    EXPECT_EQ(view.name_plates[143], 0x4444);
    EXPECT_EQ(view.footer[0], 0x5555);
    EXPECT_EQ(view.footer[8], 0x6666);
    // As with the results view, the reader must clear these image slots itself, because they held
    // 0xA5 before the call.
    for (size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(view.face_images[i], nullptr);
        EXPECT_EQ(view.name_images[i], nullptr);
    }
}

TEST(GpStandings, RefusesBrokenHeaderFields) {
    // The five word cases are off by one from the accepted value and leave the payload length
    // alone, so they fail only if the words themselves are compared. The 31-byte payload ends one
    // byte inside the 32-byte header.
    const change_case cases[] = {
        {"words per row 17", [](hud_bytes& p, uint32_t&) { le_put32(p, 20, 17); }},
        {"tile bytes", [](hud_bytes& p, uint32_t&) { le_put32(p, 4, 0x2FFF); }},
        {"colours", [](hud_bytes& p, uint32_t&) { le_put32(p, 8, 255); }},
        {"map words", [](hud_bytes& p, uint32_t&) { le_put32(p, 12, 1023); }},
        {"rows", [](hud_bytes& p, uint32_t&) { le_put32(p, 16, 9); }},
        {"tag", [](hud_bytes& p, uint32_t&) { p[0] = 'Q'; }},
        {"version 2", [](hud_bytes&, uint32_t& v) { v = 2; }},
        {"short", [](hud_bytes& p, uint32_t&) { p.pop_back(); }},
        {"long", [](hud_bytes& p, uint32_t&) { p.push_back(0); }},
        {"31 bytes", [](hud_bytes& p, uint32_t&) { p.resize(31); }},
    };
    for (const change_case& c : cases) {
        SCOPED_TRACE(c.name);
        hud_bytes payload = hud_gp_standings_payload();
        uint32_t version = 1;
        c.change(payload, version);
        auto store = patterned<orvane_gp_standings_store>();
        orvane_gp_standings_asset view;
        EXPECT_EQ(open_with(gp_standings, 23, 1, version, payload, store.get(), &view), 0);
    }
}

// --- Minimap markers ---

TEST(GpMinimapMarkers, VersionOneSharesOnePaletteVersionTwoHasTwo) {
    hud_bytes one = hud_gp_minimap_markers_payload(1);
    // 16 header bytes, 64 tile bytes and 16 colours of two bytes make 112. Version 2 adds 16 more
    // colours, which start where version 1 ends and bring the size to 144.
    ASSERT_EQ(one.size(), 112u);
    le_put16(one, 80, 0x1234);
    auto store = patterned<orvane_gp_minimap_markers_store>();
    orvane_gp_minimap_markers_asset view;
    ASSERT_EQ(open_with(gp_minimap_markers, 29, 1, 1, one, store.get(), &view), 1);
    EXPECT_EQ(view.tiles, store->tiles);
    EXPECT_EQ(view.palette_a, store->palette);
    // With a single palette both pointers are equal, so drawing code can use palette_b without
    // asking for the version. Writing through one would also change the other.
    EXPECT_EQ(view.palette_b, view.palette_a);
    EXPECT_EQ(view.palette_a[0], 0x1234);
    EXPECT_EQ(view.tiles[63], 0x7F);

    hud_bytes two = hud_gp_minimap_markers_payload(2);
    ASSERT_EQ(two.size(), 144u);
    le_put16(two, 80 + 32, 0x4321);  // colour 16
    le_put16(two, 142, 0x7FFF);      // colour 31
    // Reuses the store and view of the version 1 part. The new call overwrites both, so results of
    // the first open must have been checked before this line.
    ASSERT_EQ(open_with(gp_minimap_markers, 29, 1, 2, two, store.get(), &view), 1);
    EXPECT_EQ(view.palette_b, store->palette + 16);
    EXPECT_EQ(view.palette_b[0], 0x4321);
    EXPECT_EQ(view.palette_b[15], 0x7FFF);
    // This is the last colour of the first palette, at offset 110, as the helper filled it. It
    // stays apart from the colour written at 112, which shows that the two palettes meet without
    // overlapping.
    EXPECT_EQ(view.palette_a[15], 0x20F);
}

TEST(GpMinimapMarkers, RefusesAWrongColourCountOrHeader) {
    // The version, the colour word and the length have to agree: changing any one of them alone is
    // refused, even where the other two fit together. The replaced payload in the second case is a
    // valid version 1 payload opened as version 2.
    const change_case cases[] = {
        {"version 1 with 32 colours", [](hud_bytes&, uint32_t& v) { v = 1; }},
        {"version 2 with 16 colours",
         [](hud_bytes& p, uint32_t&) { p = hud_gp_minimap_markers_payload(1); }},
        {"colour word 16 in version 2", [](hud_bytes& p, uint32_t&) { le_put32(p, 8, 16); }},
        {"tile bytes 63", [](hud_bytes& p, uint32_t&) { le_put32(p, 4, 63); }},
        {"word 280", [](hud_bytes& p, uint32_t&) { le_put32(p, 12, 281); }},
        {"version 3", [](hud_bytes&, uint32_t& v) { v = 3; }},
        {"tag", [](hud_bytes& p, uint32_t&) { p[1] = 'm'; }},
        {"long", [](hud_bytes& p, uint32_t&) { p.push_back(0); }},
        {"15 bytes", [](hud_bytes& p, uint32_t&) { p.resize(15); }},
    };
    for (const change_case& c : cases) {
        SCOPED_TRACE(c.name);
        hud_bytes payload = hud_gp_minimap_markers_payload(2);
        uint32_t version = 2;
        c.change(payload, version);
        auto store = patterned<orvane_gp_minimap_markers_store>();
        orvane_gp_minimap_markers_asset view;
        EXPECT_EQ(open_with(gp_minimap_markers, 29, 1, version, payload, store.get(), &view), 0);
    }
}

// --- Race HUD ---

int open_race_hud(const hud_bytes& payload, uint32_t version, uint32_t content_id, orvane_gp_race_hud_asset* view,
                  uint32_t kind = 33) {
    // No store is involved, so on success the view points into the payload given here. The caller
    // must keep that payload alive, and must not resize it, for as long as it follows pointers in
    // the view.
    const orvane_asset_pack_section s = hud_section(kind, content_id, version, payload);
    std::memset(view, 0xA5, sizeof *view);
    const int result = orvane_gp_race_hud_asset_open(&s, view);
    if (result == 0) {
        EXPECT_TRUE(is_patterned(*view));
    }
    return result;
}

TEST(GpRaceHud, EachVersionPointsIntoThePayload) {
    // Indexed by version - 2. Each version appends to the one before it: version 3 adds 490 bytes,
    // version 4 adds 384 for eight frames of 36 and eight patterns of 12 bytes, and version 5 adds
    // a 4-byte variant word.
    const uint64_t sizes[] = {3680, 4170, 4554, 4558};
    for (uint32_t version = 2; version <= 5; ++version) {
        SCOPED_TRACE("version " + std::to_string(version));
        const hud_bytes payload = hud_gp_race_hud_payload(version, 12);
        ASSERT_EQ(payload.size(), sizes[version - 2]);
        orvane_gp_race_hud_asset v;
        ASSERT_EQ(open_race_hud(payload, version, 12, &v), 1);
        const uint8_t* p = payload.data();
        EXPECT_EQ(v.content_id, 12u);
        // Only version 5 carries a variant word, which the helper sets to 20 unless told
        // otherwise. For older versions the reader itself has to supply 21.
        EXPECT_EQ(v.hud_variant, version == 5 ? 20 : 21);
        EXPECT_EQ(v.portrait_pages, p + 16);
        EXPECT_EQ(v.hud_tiles, p + 24);
        EXPECT_EQ(v.minimap_image, p + 1048);
        EXPECT_EQ(v.rank_strips, p + 3096);
        EXPECT_EQ(v.block_64, p + 3616);
        if (version >= 3) {
            EXPECT_EQ(v.rank_transition_strips, p + 3680);
            EXPECT_EQ(v.block_16, p + 4096);
            EXPECT_EQ(v.block_32, p + 4112);
            EXPECT_EQ(v.blocks_6, p + 4144);
            EXPECT_EQ(v.block_8, p + 4162);
        } else {
            // Blocks the version does not have must be set to null, not merely left alone; callers
            // can then test the pointer and need not compare versions.
            EXPECT_EQ(v.rank_transition_strips, nullptr);
            EXPECT_EQ(v.block_16, nullptr);
            EXPECT_EQ(v.block_32, nullptr);
            EXPECT_EQ(v.blocks_6, nullptr);
            EXPECT_EQ(v.block_8, nullptr);
        }
        if (version >= 4) {
            EXPECT_EQ(v.finish_frames, p + 4170);
            EXPECT_EQ(v.finish_patterns, p + 4458);
        } else {
            EXPECT_EQ(v.finish_frames, nullptr);
            EXPECT_EQ(v.finish_patterns, nullptr);
        }
    }
}

TEST(GpRaceHud, VariantWordOfVersionFive) {
    orvane_gp_race_hud_asset v;
    // The payload is a temporary that is gone after this statement. Reading hud_variant afterwards
    // is fine because it is a plain number, but the pointers in the view must not be followed
    // here. Variants 20 and 21 are accepted, their neighbours 19 and 22 refused.
    ASSERT_EQ(open_race_hud(hud_gp_race_hud_payload(5, 1, 21), 5, 1, &v), 1);
    EXPECT_EQ(v.hud_variant, 21);
    EXPECT_EQ(open_race_hud(hud_gp_race_hud_payload(5, 1, 22), 5, 1, &v), 0);
    EXPECT_EQ(open_race_hud(hud_gp_race_hud_payload(5, 1, 19), 5, 1, &v), 0);
}

TEST(GpRaceHud, RefusesMismatchesAndBrokenHeaders) {
    // All cases start from a valid version 5 payload for content id 9, so the id stored in the
    // payload must equal the one in the section. Offset 23 is the last of the eight portrait page
    // bytes, whose highest accepted value is 7.
    std::vector<change_case> cases = {
        {"content id word", [](hud_bytes& p, uint32_t&) { le_put32(p, 4, 4); }},
        {"word 5", [](hud_bytes& p, uint32_t&) { le_put32(p, 8, 6); }},
        {"word 52", [](hud_bytes& p, uint32_t&) { le_put32(p, 12, 53); }},
        {"portrait page 8", [](hud_bytes& p, uint32_t&) { p[23] = 8; }},
        {"tag", [](hud_bytes& p, uint32_t&) { p[0] = 'X'; }},
        {"version 1", [](hud_bytes&, uint32_t& v) { v = 1; }},
        {"version 6", [](hud_bytes&, uint32_t& v) { v = 6; }},
        {"version 4 with the version-5 size", [](hud_bytes&, uint32_t& v) { v = 4; }},
        {"long", [](hud_bytes& p, uint32_t&) { p.push_back(0); }},
        {"short", [](hud_bytes& p, uint32_t&) { p.pop_back(); }},
        {"15 bytes", [](hud_bytes& p, uint32_t&) { p.resize(15); }},
    };
    // The sixteen frame and pattern headers, each broken in its second word.
    for (int i = 0; i < 8; ++i) {
        // Adds 2 to reach the second word of a header: frame i starts at 4170 + 36 * i and pattern
        // i at 4458 + 12 * i. For i = 7 the changed words are at 4424 and 4544, so a check that
        // stops before the last item is caught.
        cases.push_back({"frame header", [i](hud_bytes& p, uint32_t&) { le_put16(p, 4172 + 36 * i, 5); }});
        cases.push_back({"pattern header", [i](hud_bytes& p, uint32_t&) { le_put16(p, 4460 + 12 * i, 3); }});
    }
    cases.push_back({"first frame word", [](hud_bytes& p, uint32_t&) { le_put16(p, 4170, 0); }});
    cases.push_back({"first pattern word", [](hud_bytes& p, uint32_t&) { le_put16(p, 4458, 4); }});
    for (const change_case& c : cases) {
        SCOPED_TRACE(c.name);
        hud_bytes payload = hud_gp_race_hud_payload(5, 9);
        uint32_t version = 5;
        c.change(payload, version);
        orvane_gp_race_hud_asset v;
        EXPECT_EQ(open_race_hud(payload, version, 9, &v), 0);
    }
}

TEST(GpRaceHud, VersionThreeIgnoresWhatWouldBeFinishHeaders) {
    // Version 3 ends before the finish portraits, and its portrait bytes are still checked.
    hud_bytes payload = hud_gp_race_hud_payload(3, 2);
    orvane_gp_race_hud_asset v;
    ASSERT_EQ(open_race_hud(payload, 3, 2, &v), 1);
    EXPECT_EQ(v.finish_frames, nullptr);
    EXPECT_EQ(v.finish_patterns, nullptr);
    // Moves the first portrait page byte across its limit: 7 still opens and 8 does not. The last
    // byte, at offset 23, is covered by the refusal cases above.
    payload[16] = 7;
    EXPECT_EQ(open_race_hud(payload, 3, 2, &v), 1);
    payload[16] = 8;
    EXPECT_EQ(open_race_hud(payload, 3, 2, &v), 0);
}

TEST(GpRaceHud, RequiresKind33AndArguments) {
    const hud_bytes payload = hud_gp_race_hud_payload(5, 1);
    orvane_gp_race_hud_asset v;
    // The payload and version are valid, so the wrong kind alone has to cause the refusal.
    EXPECT_EQ(open_race_hud(payload, 5, 1, &v, 32), 0);
    const orvane_asset_pack_section s = hud_section(33, 1, 5, payload);
    EXPECT_EQ(orvane_gp_race_hud_asset_open(&s, nullptr), 0);
    EXPECT_EQ(orvane_gp_race_hud_asset_open(nullptr, &v), 0);
    // A copy of a good section with only its data pointer removed. Its other fields still describe
    // a full payload, so the reader cannot detect this case from them.
    orvane_asset_pack_section empty = s;
    empty.data = nullptr;
    EXPECT_EQ(orvane_gp_race_hud_asset_open(&empty, &v), 0);
}

// --- All six through a pack ---

TEST(GpScreenAssets, EverySectionOpensFromAWrittenPack) {
    // Runs the readers on sections found in a written pack instead of hand-made ones. Standings
    // and race HUD are looked up under content id 5, the number given to the helper, and the other
    // four under id 1.
    const std::vector<uint8_t> image = raw_pack_write(hud_gp_screen_entries(5));
    orvane_asset_pack pack{};
    ASSERT_EQ(orvane_asset_pack_open(image.data(), image.size(), &pack), 0);
    orvane_asset_pack_section s{};

    // Zero means found here, the opposite of the readers below. The lookup is asserted because
    // every step reuses the same section variable: after a failed lookup the next reader could be
    // given the previous section.
    ASSERT_EQ(orvane_asset_pack_find_section(&pack, 20, 1, &s), 0);
    auto lightning = patterned<orvane_lightning_effect_store>();
    orvane_lightning_effect_asset lightning_view;
    EXPECT_EQ(lightning_effect(&s, lightning.get(), &lightning_view), 1);

    ASSERT_EQ(orvane_asset_pack_find_section(&pack, 21, 1, &s), 0);
    auto banner = patterned<orvane_gp_finish_banner_store>();
    orvane_gp_finish_banner_asset banner_view;
    EXPECT_EQ(gp_finish_banner(&s, banner.get(), &banner_view), 1);

    ASSERT_EQ(orvane_asset_pack_find_section(&pack, 22, 1, &s), 0);
    auto results = patterned<orvane_gp_results_store>();
    orvane_gp_results_asset results_view;
    EXPECT_EQ(gp_results(&s, results.get(), &results_view), 1);

    ASSERT_EQ(orvane_asset_pack_find_section(&pack, 23, 5, &s), 0);
    auto standings = patterned<orvane_gp_standings_store>();
    orvane_gp_standings_asset standings_view;
    ASSERT_EQ(gp_standings(&s, standings.get(), &standings_view), 1);
    EXPECT_EQ(standings_view.course_id, 5u);

    ASSERT_EQ(orvane_asset_pack_find_section(&pack, 29, 1, &s), 0);
    auto markers = patterned<orvane_gp_minimap_markers_store>();
    orvane_gp_minimap_markers_asset markers_view;
    EXPECT_EQ(gp_minimap_markers(&s, markers.get(), &markers_view), 1);

    ASSERT_EQ(orvane_asset_pack_find_section(&pack, 33, 5, &s), 0);
    orvane_gp_race_hud_asset hud_view;
    ASSERT_EQ(orvane_gp_race_hud_asset_open(&s, &hud_view), 1);
    // The race HUD view must point into the section data inside the pack, at the same offset 1048
    // as with a separate payload.
    EXPECT_EQ(hud_view.minimap_image, s.data + 1048);
}

TEST(GpScreenAssets, StoreReadersRefuseMissingArguments) {
    const hud_bytes payload = hud_lightning_payload();
    const orvane_asset_pack_section s = hud_section(20, 1, 1, payload);
    auto store = patterned<orvane_lightning_effect_store>();
    orvane_lightning_effect_asset view;
    // The readers are called directly because open_with writes through the store and view pointers
    // before the call and could not pass null for them, nor for the section.
    EXPECT_EQ(lightning_effect(nullptr, store.get(), &view), 0);
    EXPECT_EQ(lightning_effect(&s, nullptr, &view), 0);
    EXPECT_EQ(lightning_effect(&s, store.get(), nullptr), 0);
    orvane_asset_pack_section empty = s;
    empty.data = nullptr;
    EXPECT_EQ(lightning_effect(&empty, store.get(), &view), 0);
    // One check after all four refusals is enough, since nothing in between restores the pattern.
    // The view was not filled here, so its content is not examined.
    EXPECT_TRUE(is_patterned(*store));

    const hud_bytes results_payload = hud_gp_results_payload(8);
    const orvane_asset_pack_section r = hud_section(22, 1, 8, results_payload);
    orvane_gp_results_asset results_view;
    // The section is a valid version 8 one, which leaves the missing store as the only reason to
    // refuse.
    EXPECT_EQ(gp_results(&r, nullptr, &results_view), 0);
}

}  // namespace
