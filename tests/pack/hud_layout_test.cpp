/*
 * Exercises orvane_hud_asset_open, which copies the regions of a HUD payload into buffers the
 * caller owns and fills a view that points at them. A test shapes a payload or a buffer
 * description, opens it through hud_fixture and then reads the view, or asks the fixture whether
 * its pattern survived. Accepted payloads are checked for counts, pointers and edge elements, and
 * refused ones must return 0. A fixture can vouch for refusals only until an accepted open has
 * overwritten its pattern.
 */
#include "pack/hud_layout.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/hud_payloads.h"
#include "support/le_bytes.h"

namespace {

// Buffers at the presentation store's capacities, pre-filled with a pattern so that a refused
// open can be shown to leave them alone.
struct hud_fixture {
    std::unique_ptr<hud_buffer_store> store = std::make_unique<hud_buffer_store>();
    // Pointers into the store with their capacities. Tests lower a capacity or null a pointer here
    // before they call open.
    orvane_hud_buffers buffers;
    orvane_hud_asset view;

    // The memset calls cover padding as well, which untouched relies on because it compares whole
    // objects byte by byte.
    hud_fixture() {
        std::memset(store.get(), 0xA5, sizeof *store);
        std::memset(&view, 0x5A, sizeof view);
        buffers = hud_buffers_of(*store);
    }

    // Returns 1 when the payload is accepted and 0 when it is refused. The buffers are passed as
    // they stand now, so changes made after construction take effect.
    int open(const hud_bytes& payload, uint32_t version) {
        const orvane_asset_pack_section s = hud_section(12, 1, version, payload);
        return orvane_hud_asset_open(&s, &buffers, &view);
    }

    // Rebuilds both patterns and compares all bytes. It looks only at the fixture's own store, so
    // it says nothing about buffers that a test has pointed elsewhere.
    bool untouched() const {
        hud_buffer_store sentinel;
        std::memset(&sentinel, 0xA5, sizeof sentinel);
        orvane_hud_asset view_sentinel;
        std::memset(&view_sentinel, 0x5A, sizeof view_sentinel);
        return std::memcmp(store.get(), &sentinel, sizeof sentinel) == 0 &&
               std::memcmp(&view, &view_sentinel, sizeof view) == 0;
    }
};

TEST(HudLayout, ImporterPayloadFillsThePresentationBuffersExactly) {
    const hud_bytes payload = hud_layout_payload();
    // 44 header bytes + 4,096 + 192 + 40 + 60 + 12 + 4 + 12 + 1,792 + 32 + 34 = 6,318, with two
    // bytes for each word element. Other tests patch the payload at offsets derived from this
    // size.
    ASSERT_EQ(payload.size(), 6318u);
    hud_fixture f;
    ASSERT_EQ(f.open(payload, 2), 1);
    const orvane_hud_asset& v = f.view;

    // A pointer comparison: the view refers to the store and not to the payload, so it must not
    // outlive the store.
    EXPECT_EQ(v.tiles, f.store->tiles);
    EXPECT_EQ(v.tile_bytes, 4096u);
    EXPECT_EQ(v.palette, f.store->palette);
    EXPECT_EQ(v.colour_count, 96u);
    EXPECT_EQ(v.digit_count, 20u);
    EXPECT_EQ(v.hundredth_count, 60u);
    EXPECT_EQ(v.lap_label_count, 6u);
    EXPECT_EQ(v.lap_separator_count, 2u);
    EXPECT_EQ(v.clock_label_count, 6u);
    EXPECT_EQ(v.item_art_bytes, 1792u);
    EXPECT_EQ(v.item_frame_count, 16u);
    EXPECT_EQ(v.item_graphics, f.store->item_graphics);
    EXPECT_EQ(v.item_graphic_count, 17u);

    // Regions are copied in payload order: first and last element of each (builder fill).
    EXPECT_EQ(v.tiles[0], 0x00);
    EXPECT_EQ(v.tiles[4095], 0xFF);
    EXPECT_EQ(v.palette[0], 0x1000);
    EXPECT_EQ(v.palette[95], 0x105F);
    EXPECT_EQ(v.digits[0], 0x2000);
    EXPECT_EQ(v.digits[19], 0x2013);
    EXPECT_EQ(v.hundredths[0], 0x30);
    EXPECT_EQ(v.hundredths[59], 0x6B);
    EXPECT_EQ(v.lap_label[5], 0x4005);
    EXPECT_EQ(v.lap_separator[1], 0x5001);
    EXPECT_EQ(v.clock_label[0], 0x6000);
    EXPECT_EQ(v.item_art[0], 0x70);
    // The byte fill wraps at 256: it starts at 0x70 = 112, and (112 + 1,791) mod 256 = 111 = 0x6F.
    EXPECT_EQ(v.item_art[1791], 0x6F);
    EXPECT_EQ(v.item_frame[15], 0x800F);
    EXPECT_EQ(v.item_graphics[0], 0xA000);
    EXPECT_EQ(v.item_graphics[16], 0xE000);
}

TEST(HudLayout, ReadsEachRegionAtItsPlaceInTheBody) {
    // Header 44, then 4,096 tile bytes, 96 colours, 20 + 60 + 6 + 2 + 6 table entries, 1,792
    // item art bytes, 16 words and the 17 item graphic words.
    hud_bytes payload = hud_layout_payload();
    le_put16(payload, 44 + 4096, 0x7FFF);      // first colour
    // Skips the 192 bytes of the 96 colours and the 40 bytes of the 20 digits, which gives offset
    // 4,372.
    payload[44 + 4096 + 192 + 40] = 0xEE;      // first hundredth
    // Counted back from the end: the 17 graphic words take 34 bytes, so the last frame word starts
    // at 6,282.
    le_put16(payload, 6318 - 34 - 2, 0x1234);  // last item frame word
    le_put16(payload, 6318 - 2, 0xF000);       // last item graphic
    hud_fixture f;
    ASSERT_EQ(f.open(payload, 2), 1);
    EXPECT_EQ(f.view.palette[0], 0x7FFF);
    EXPECT_EQ(f.view.hundredths[0], 0xEE);
    EXPECT_EQ(f.view.item_frame[15], 0x1234);
    EXPECT_EQ(f.view.item_graphics[16], 0xF000);
}

TEST(HudLayout, OlderFormsCarryNoItemGraphics) {
    hud_layout_spec hud1;
    hud1.tag = "HUD1";
    hud1.version = 1;
    hud_fixture a;
    const hud_bytes hud1_payload = hud_layout_payload(hud1);
    // The shorter header and the missing item regions give 36 + 4,096 + 60 + 260 = 4,452 bytes.
    ASSERT_EQ(hud1_payload.size(), 36u + 4096 + 60 + 2 * (96 + 20 + 6 + 2 + 6));
    ASSERT_EQ(a.open(hud1_payload, 1), 1);
    // Absent graphics show as a null pointer, while absent item art keeps its buffer pointer and
    // shows only as a count of 0.
    EXPECT_EQ(a.view.item_graphics, nullptr);
    EXPECT_EQ(a.view.item_graphic_count, 0u);
    EXPECT_EQ(a.view.item_art, a.store->item_art);
    EXPECT_EQ(a.view.item_art_bytes, 0u);
    EXPECT_EQ(a.view.item_frame_count, 0u);
    EXPECT_EQ(a.view.clock_label[5], 0x6005);

    // The last header word of "HUD1" is not read.
    hud_bytes stray = hud1_payload;
    // Offset 32 follows the tag and seven counts (4 + 7 * 4). Used as a count, this value would
    // far exceed the payload.
    le_put32(stray, 32, 0xFFFFFFFF);
    hud_fixture b;
    EXPECT_EQ(b.open(stray, 1), 1);

    hud_layout_spec hud2_v1;
    // Only the version is changed here: in version 1 this layout still carries item art, but no
    // graphic words.
    hud2_v1.version = 1;
    hud_fixture c;
    ASSERT_EQ(c.open(hud_layout_payload(hud2_v1), 1), 1);
    EXPECT_EQ(c.view.item_graphics, nullptr);
    EXPECT_EQ(c.view.item_graphic_count, 0u);
    EXPECT_EQ(c.view.item_art_bytes, 1792u);

    // Smaller counts than the limits are allowed.
    hud_layout_spec small;
    // The indices follow the region order: 0 is the tiles, 1 the palette and 7 the item art.
    small.counts[0] = 32;
    small.counts[1] = 16;
    small.counts[7] = 0;
    hud_fixture d;
    ASSERT_EQ(d.open(hud_layout_payload(small), 2), 1);
    EXPECT_EQ(d.view.tile_bytes, 32u);
    EXPECT_EQ(d.view.colour_count, 16u);
    EXPECT_EQ(d.view.item_graphic_count, 17u);
}

TEST(HudLayout, ItemGraphicWordsHoldOnlyPaletteBits) {
    hud_bytes bad = hud_layout_payload();
    // Offset 6,284 is the first graphic word. 0x1001 has bit 0 set, outside the top four bits,
    // while 0xF000 further down sets just those four and passes.
    le_put16(bad, 6318 - 34, 0x1001);
    hud_fixture a;
    EXPECT_EQ(a.open(bad, 2), 0);
    EXPECT_TRUE(a.untouched());

    hud_bytes good = hud_layout_payload();
    le_put16(good, 6318 - 34, 0xF000);
    hud_fixture b;
    ASSERT_EQ(b.open(good, 2), 1);
    EXPECT_EQ(b.view.item_graphics[0], 0xF000);
}

TEST(HudLayout, ABufferSmallerThanItsRegionIsRefused) {
    hud_fixture f;
    // Capacities count elements, not bytes: 95 is one short of the 96 colours.
    f.buffers.palette.capacity = 95;
    EXPECT_EQ(f.open(hud_layout_payload(), 2), 0);
    EXPECT_TRUE(f.untouched());

    hud_fixture g;
    // This is the last region in the payload, so its capacity has to be settled before any earlier
    // region is copied, or the store would show the difference.
    g.buffers.item_graphics.capacity = 16;
    EXPECT_EQ(g.open(hud_layout_payload(), 2), 0);
    EXPECT_TRUE(g.untouched());
}

TEST(HudLayout, CountsAboveTheirLimitsAreRefusedEvenWithRoomyBuffers) {
    const uint32_t limits[9] = {4096, 96, 20, 60, 6, 2, 6, 1792, 16};
    for (int r = 0; r < 9; ++r) {
        SCOPED_TRACE("region " + std::to_string(r));
        hud_layout_spec spec;
        spec.counts[0] = 16;  // keep the payload under 6,318 bytes
        spec.counts[r] = limits[r] + 1;
        // For region 0 the line above replaces the 16 with 4,097, so the item art is dropped
        // instead: 6,318 - 1,792 + 1 = 4,527 bytes.
        if (r == 0) spec.counts[7] = 0;
        std::vector<uint8_t> big_bytes(8192);
        std::vector<uint16_t> big_words(8192);
        hud_fixture f;
        orvane_hud_buffers& b = f.buffers;
        // With 8,192 elements everywhere, capacity cannot be the reason for a refusal. Buffers of
        // one element type can share an array because no copy is expected.
        for (orvane_hud_byte_buffer* buffer : {&b.tiles, &b.hundredths, &b.item_art}) *buffer = {big_bytes.data(), 8192};
        for (orvane_hud_word_buffer* buffer : {&b.palette, &b.digits, &b.lap_label, &b.lap_separator, &b.clock_label,
                                               &b.item_frame, &b.item_graphics})
            *buffer = {big_words.data(), 8192};
        const hud_bytes payload = hud_layout_payload(spec);
        ASSERT_LE(payload.size(), 6318u);
        EXPECT_EQ(f.open(payload, 2), 0);
    }
}

// One way to spoil a valid version 2 payload. The change may edit the bytes, the version passed to
// open, or both.
struct malformed_case {
    const char* name;
    std::function<void(hud_bytes&, uint32_t&)> change;
};

TEST(HudLayout, MalformedPayloadsAreRefusedAndLeaveEverythingAlone) {
    const malformed_case cases[] = {
        {"HUD1 in version 2",
         [](hud_bytes& p, uint32_t& v) {
             hud_layout_spec s;
             s.tag = "HUD1";
             s.version = 1;
             p = hud_layout_payload(s);
             v = 2;
         }},
        {"item graphic count 16", [](hud_bytes& p, uint32_t&) { le_put32(p, 40, 16); }},
        {"item graphic count 18", [](hud_bytes& p, uint32_t&) { le_put32(p, 40, 18); }},
        {"6,319 bytes", [](hud_bytes& p, uint32_t&) { p.push_back(0); }},
        {"one byte short", [](hud_bytes& p, uint32_t&) { p.pop_back(); }},
        {"one byte long (smaller payload)",
         [](hud_bytes& p, uint32_t&) {
             hud_layout_spec s;
             // Without tiles the payload is 2,222 bytes, so with the extra byte it is still far
             // below 6,318. A check on the maximum size alone would let it through; the length has
             // to match the counts exactly.
             s.counts[0] = 0;
             p = hud_layout_payload(s);
             p.push_back(0);
         }},
        {"version 0", [](hud_bytes&, uint32_t& v) { v = 0; }},
        {"version 3", [](hud_bytes&, uint32_t& v) { v = 3; }},
        {"other tag", [](hud_bytes& p, uint32_t&) { p[3] = '3'; }},
        {"35 bytes", [](hud_bytes& p, uint32_t&) { p.resize(35); }},
        {"HUD2 of 43 bytes", [](hud_bytes& p, uint32_t&) { p.resize(43); }},
        {"HUD2 header count changed", [](hud_bytes& p, uint32_t&) { le_put32(p, 20, 5); }},
    };
    for (const malformed_case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new payload and a new fixture per case keep one case's damage out of the next.
        hud_bytes payload = hud_layout_payload();
        uint32_t version = 2;
        c.change(payload, version);
        hud_fixture f;
        EXPECT_EQ(f.open(payload, version), 0);
        EXPECT_TRUE(f.untouched());
    }
}

TEST(HudLayout, MissingArgumentsAndBuffersAreRefused) {
    const hud_bytes payload = hud_layout_payload();
    const orvane_asset_pack_section s = hud_section(12, 1, 2, payload);
    hud_fixture f;
    EXPECT_EQ(orvane_hud_asset_open(nullptr, &f.buffers, &f.view), 0);
    EXPECT_EQ(orvane_hud_asset_open(&s, nullptr, &f.view), 0);
    EXPECT_EQ(orvane_hud_asset_open(&s, &f.buffers, nullptr), 0);
    // A copy of the valid section in which just the data pointer differs.
    orvane_asset_pack_section no_data = s;
    no_data.data = nullptr;
    EXPECT_EQ(orvane_hud_asset_open(&no_data, &f.buffers, &f.view), 0);
    EXPECT_TRUE(f.untouched());

    // Every buffer pointer is required, also those a "HUD1" payload leaves empty.
    hud_layout_spec hud1;
    hud1.tag = "HUD1";
    hud1.version = 1;
    const hud_bytes old = hud_layout_payload(hud1);
    // The payload itself is valid in version 1, so the single pointer nulled in each round is what
    // causes the refusal.
    for (int r = 0; r < 10; ++r) {
        SCOPED_TRACE("buffer " + std::to_string(r));
        hud_fixture g;
        orvane_hud_buffers& b = g.buffers;
        switch (r) {
            case 0: b.tiles.data = nullptr; break;
            case 1: b.palette.data = nullptr; break;
            case 2: b.digits.data = nullptr; break;
            case 3: b.hundredths.data = nullptr; break;
            case 4: b.lap_label.data = nullptr; break;
            case 5: b.lap_separator.data = nullptr; break;
            case 6: b.clock_label.data = nullptr; break;
            case 7: b.item_art.data = nullptr; break;
            case 8: b.item_frame.data = nullptr; break;
            default: b.item_graphics.data = nullptr; break;
        }
        EXPECT_EQ(g.open(old, 1), 0);
        EXPECT_TRUE(g.untouched());
    }
}

}  // namespace
