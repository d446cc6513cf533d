/*
 * Checks how particle payloads are opened into a caller's slot and view, then how a loader fills a
 * whole set of optional effect art from a pack. The first group edits bytes of good payloads and
 * expects either a filled view or a refusal that writes nothing. The second group builds a pack
 * from a complete list of entries, drops or replaces one, and looks at the loader's result: 0 for
 * success, 3 for a piece that is wrong or wanted but absent, 1 for a null argument. Both rely on
 * payload builders whose sizes the tests restate.
 */
#include "pack/effect_art.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "pack/asset_pack_kind.h"
#include "support/driver_payloads.h"
#include "support/effect_payloads.h"
#include "support/le_bytes.h"
#include "support/raw_pack.h"

namespace {

// The opened view points into the slot, as the tiles and entries checks show, so the fixture keeps
// both for the length of a test. Each open overwrites them, which means view contents must be
// checked before the next call.
struct ParticleTest : ::testing::Test {
    std::unique_ptr<orvane_race_particle_slot> slot = std::make_unique<orvane_race_particle_slot>();
    orvane_race_particle_asset view{};

    // Opens and, on failure, checks that neither slot nor view changed.
    int open(const effect_bytes& p, uint32_t content_id, uint32_t version, uint32_t entries, uint32_t cells) {
        const orvane_asset_pack_section s = driver_section(ORVANE_KIND_RACE_EFFECT_ART, content_id, version, p);
        // Filling both outputs beforehand is what makes a stray write visible. The fill also
        // clears the result of an earlier open, so a test cannot pass on old values.
        std::memset(static_cast<void*>(slot.get()), 0xA5, sizeof *slot);
        std::memset(static_cast<void*>(&view), 0xA5, sizeof view);
        const int result = orvane_race_particle_asset_open(&s, slot.get(), entries, cells, &view);
        if (!result) {
            const auto* a = reinterpret_cast<const uint8_t*>(slot.get());
            const auto* b = reinterpret_cast<const uint8_t*>(&view);
            EXPECT_TRUE(std::all_of(a, a + sizeof *slot, [](uint8_t v) { return v == 0xA5; })) << "slot written";
            EXPECT_TRUE(std::all_of(b, b + sizeof view, [](uint8_t v) { return v == 0xA5; })) << "view written";
        }
        return result;
    }
    // Uses content id 2 and version 1. A zero for entries or cells means no expected count, and in
    // that mode the shape of the cell lists is checked instead.
    int open_v1(const effect_bytes& p, uint32_t entries = 0, uint32_t cells = 0) { return open(p, 2, 1, entries, cells); }
};

// Entry i of a particle payload lies at 32 + 8 i; the cell data after the tiles and palette.
constexpr size_t entry_at(size_t i) { return 32 + 8 * i; }
// Header, entries, 8192 tile bytes and 80 colours of 2 bytes. For five entries this is 32 + 40 +
// 8192 + 160 = 8424.
size_t cells_at(size_t entries) { return 32 + 8 * entries + 8192 + 160; }

TEST_F(ParticleTest, VersionTwoOfContentIdOneOpensWithItsSpriteRecords) {
    const effect_bytes p = effect_particle_id1_payload();
    ASSERT_EQ(p.size(), 8384u + 40u + 304u);
    // The 160 is the size of the cell lists alone. The payload carries 304 bytes, and the other
    // 144 are 18 sprite records of 8 bytes.
    ASSERT_EQ(open(p, 1, 2, 5, 160), 1);
    EXPECT_EQ(view.tile_bytes, 8192u);
    EXPECT_EQ(view.colour_count, 80u);
    EXPECT_EQ(view.cell_bytes, 304u);
    EXPECT_EQ(view.entry_count, 5u);
    EXPECT_EQ(view.base_tile, 256);
    EXPECT_EQ(view.base_bank, 3);
    EXPECT_EQ(view.tiles, slot->tiles);
    EXPECT_EQ(view.entries, slot->entries);
    EXPECT_EQ(view.entries[3].offset, 24u);
    // A list is a 2-byte cell count and 6 bytes per cell, so ten cells take 2 + 60 = 62 bytes.
    EXPECT_EQ(view.entries[3].length, 62);
    EXPECT_EQ(view.entries[4].duration, 2);
    EXPECT_EQ(view.tiles[300], 300 & 0xFF);
    EXPECT_EQ(view.palette[79], 0x100 + 79);
    EXPECT_EQ(view.cells[24], 10);  // the cell count of the fourth list
    // An entry lasts its duration plus one tick: the last one has duration 2 and adds 3.
    EXPECT_EQ(orvane_race_particle_sequence_ticks(&view), 3u + 4u + 5u + 5u + 3u);

    // Version 2 belongs to content id 1 with 160 expected bytes only.
    EXPECT_EQ(open(p, 2, 2, 5, 160), 0);
    EXPECT_EQ(open(p, 1, 2, 5, 0), 0);
    EXPECT_EQ(open(p, 1, 2, 5, 304), 0);
    EXPECT_EQ(open(p, 1, 3, 5, 160), 0);
    EXPECT_EQ(open(p, 1, 1, 5, 160), 0);  // 304 bytes of cell data are not the 160 expected
}

// The faults are spread over records 0, 2, 3, 9 and 17, the last of the 18, so checking only the
// first record would not be enough to pass.
TEST_F(ParticleTest, EverySpriteRecordIsChecked) {
    // The sprite records follow the 160 bytes of cell lists.
    const size_t records = cells_at(5) + 160;
    const struct {
        const char* what;
        size_t at;
        uint8_t value;
    } faults[] = {
        {"first word 2", records + 0, 2},
        {"first word high byte", records + 8 * 17 + 1, 1},
        {"byte 3 nonzero", records + 8 * 3 + 3, 1},
        {"byte 5 top bits 11", records + 5, 0xC0},
        {"byte 5 top bits 00", records + 8 * 9 + 5, 0x3F},
        {"tile 511", records + 6, 0xFF},  // attribute 0x31FF
        {"attribute below 0x3000", records + 8 * 2 + 7, 0x21},
    };
    for (const auto& f : faults) {
        effect_bytes p = effect_particle_id1_payload();
        p[f.at] = f.value;
        EXPECT_EQ(open(p, 1, 2, 5, 160), 0) << f.what;
    }
    effect_bytes low = effect_particle_id1_payload();
    // The low nine bits of the attribute hold the tile: 0x30FF gives 255, just under the base tile
    // of 256, and 0x31FC gives 508, which is still accepted although 511 is not.
    le_put16(low, records + 8 * 4 + 6, 0x30FF);  // tile 255
    EXPECT_EQ(open(low, 1, 2, 5, 160), 0);
    effect_bytes edge = effect_particle_id1_payload();
    le_put16(edge, records + 8 * 4 + 6, 0x31FC);  // tile 508
    EXPECT_EQ(open(edge, 1, 2, 5, 160), 1);
}

TEST_F(ParticleTest, EntryChecks) {
    // One cell takes 8 bytes and two take 14, so the cell data is 22 bytes and the second list
    // starts at 8. That makes offset 23 lie past the end, and offset 9 run over it by one, as 9 +
    // 14 = 23.
    const effect_bytes good = effect_particle_payload({{1, 1}, {2, 255}});
    ASSERT_EQ(open_v1(good), 1);
    EXPECT_EQ(view.cell_bytes, 8u + 14u);
    // 255 is the longest duration accepted and counts as 256 ticks, so the sum needs more than 8
    // bits.
    EXPECT_EQ(orvane_race_particle_sequence_ticks(&view), 2u + 256u);

    const struct {
        const char* what;
        size_t at;
        uint32_t value;
        int width;
    } faults[] = {
        {"duration 256", entry_at(1) + 6, 256, 2},
        {"duration 0", entry_at(0) + 6, 0, 2},
        {"list length 1", entry_at(0) + 4, 1, 2},
        {"offset past the cell data", entry_at(1), 23, 4},
        {"list running past the cell data", entry_at(1), 9, 4},
        {"list length not its cell count", entry_at(1) + 4, 8, 2},
    };
    for (const auto& f : faults) {
        effect_bytes p = good;
        // The offset is a 32-bit field, but length and duration are 16-bit neighbours. A 32-bit
        // write to the length would also change the duration and blur which check refused the
        // payload.
        if (f.width == 4)
            le_put32(p, f.at, f.value);
        else
            le_put16(p, f.at, f.value);
        EXPECT_EQ(open_v1(p), 0) << f.what;
    }
    // With an expected count the list shapes are not checked.
    effect_bytes shape = good;
    // The same wrong length was refused in the table above. Here it passes, because the caller
    // states 2 entries and 22 bytes.
    le_put16(shape, entry_at(1) + 4, 8);
    EXPECT_EQ(open_v1(shape, 2, 22), 1);
}

// Expected counts must match exactly when given: three lists of one cell are 3 entries and 24
// bytes. The header faults are tried without expected counts, so the refusal comes from the
// payload's own checks.
TEST_F(ParticleTest, HeaderAndSizeChecks) {
    const effect_bytes good = effect_particle_payload({{1, 1}, {1, 1}, {1, 1}});
    ASSERT_EQ(open_v1(good, 3, 24), 1);
    EXPECT_EQ(open_v1(good, 2, 24), 0);
    EXPECT_EQ(open_v1(good, 3, 16), 0);
    const struct {
        const char* what;
        size_t at;
        uint32_t value;
    } faults[] = {
        {"tile bytes", 4, 8191},
        {"colours", 8, 79},
        {"no entries", 12, 0},
        {"word 256", 16, 255},
        {"word 3", 20, 2},
        {"cell data length", 24, 25},
        {"33 entries", 12, 33},
    };
    for (const auto& f : faults) {
        effect_bytes p = good;
        le_put32(p, f.at, f.value);
        EXPECT_EQ(open_v1(p), 0) << f.what;
    }
    effect_bytes tag = good;
    tag[0] = 'G';
    EXPECT_EQ(open_v1(tag), 0);
    effect_bytes longer = good;
    longer.push_back(0);
    EXPECT_EQ(open_v1(longer), 0);
    EXPECT_EQ(open_v1(effect_bytes(good.begin(), good.end() - 1)), 0);
    // 31 bytes is one short of the header.
    EXPECT_EQ(open_v1(effect_bytes(good.begin(), good.begin() + 31)), 0);
    EXPECT_EQ(open(good, 2, 0, 0, 0), 0);

    // 32 entries open; a 33rd does not, however small the cells.
    std::vector<effect_particle_list> lists(32, {2, 1});
    // One list of 15 cells (92 bytes) and 31 of two cells (14 each) make 526 bytes. The empty list
    // added next brings only its 2-byte count, for 528, which is still within the cell limit, so
    // the entry count alone causes the refusal.
    lists[0].cells = 15;
    const effect_bytes most = effect_particle_payload(lists);
    ASSERT_EQ(most.size(), 8384u + 256u + 526u);
    EXPECT_EQ(open_v1(most), 1);
    lists.push_back({0, 1});
    EXPECT_EQ(open_v1(effect_particle_payload(lists)), 0);
    // Cell data beyond 528 bytes.
    EXPECT_EQ(open_v1(effect_particle_payload({{87, 1}, {1, 1}})), 0);
    EXPECT_EQ(open_v1(effect_particle_payload({{87, 1}})), 1);  // 524 bytes

    const orvane_asset_pack_section s = driver_section(ORVANE_KIND_RACE_EFFECT_ART, 2, 1, good);
    EXPECT_EQ(orvane_race_particle_asset_open(&s, nullptr, 0, 0, &view), 0);
    EXPECT_EQ(orvane_race_particle_asset_open(&s, slot.get(), 0, 0, nullptr), 0);
    EXPECT_EQ(orvane_race_particle_asset_open(nullptr, slot.get(), 0, 0, &view), 0);
}

// Content id 4 is the balloon and has no particle view, so ids after it move down by one: 3 gives
// 2, 5 gives 3, and 22 gives 20. Other ids give UINT32_MAX, which must be tested for before
// indexing.
TEST(ParticleViewIndex, FollowsTheContentIdOrder) {
    EXPECT_EQ(orvane_race_particle_view_index(1), 0u);
    EXPECT_EQ(orvane_race_particle_view_index(3), 2u);
    EXPECT_EQ(orvane_race_particle_view_index(5), 3u);
    EXPECT_EQ(orvane_race_particle_view_index(22), 20u);
    EXPECT_EQ(orvane_race_particle_view_index(4), UINT32_MAX);
    EXPECT_EQ(orvane_race_particle_view_index(0), UINT32_MAX);
    EXPECT_EQ(orvane_race_particle_view_index(23), UINT32_MAX);
}

raw_pack_entry section_entry(uint32_t kind, uint32_t id, uint32_t version, effect_bytes payload) {
    raw_pack_entry e{};
    e.kind = kind;
    e.content_id = id;
    e.version = version;
    e.payload = std::move(payload);
    return e;
}

// The two effect records hold the sequence lengths the loader compares with the particle art. The
// constructor sets them to match the full set of entries, so a test breaks the match by changing
// one number.
struct OptionalArtTest : ::testing::Test {
    std::unique_ptr<orvane_effect_art_slots> slots = std::make_unique<orvane_effect_art_slots>();
    std::unique_ptr<orvane_effect_art> art = std::make_unique<orvane_effect_art>();
    effect_bytes image;
    orvane_asset_pack pack{};
    orvane_coin_effect_asset coin_record{};
    orvane_impact_effect_asset impact_record{};

    OptionalArtTest() {
        coin_record.sequence_lengths[0] = 21;
        coin_record.sequence_lengths[1] = 8;
        coin_record.sequence_lengths[2] = 6;
        coin_record.sequence_lengths[3] = 6;
        const uint16_t impact[6] = {2, 4, 6, 8, 10, 12};
        std::memcpy(impact_record.sequence_lengths, impact, sizeof impact);
    }

    // Every optional piece: particle ids 1 to 22 with the balloon, and the battle bomb.
    static std::vector<raw_pack_entry> full_entries() {
        std::vector<raw_pack_entry> entries = effect_particle_entries();
        entries.push_back(section_entry(ORVANE_KIND_CHARACTER_GRAPHICS, 9, 4, driver_graphics_payload("CAR2", 4, 2, 16)));
        return entries;
    }

    int load(const std::vector<raw_pack_entry>& entries, bool coin, bool impact) {
        // The written pack is kept in a member, so its bytes are still there when a test reads the
        // art after this returns. Another load replaces them and opens the pack again.
        image = raw_pack_write(entries);
        EXPECT_EQ(orvane_asset_pack_open(image.data(), image.size(), &pack), 0);
        // Clearing the art lets a test recognise a skipped piece by its null pointers.
        std::memset(static_cast<void*>(art.get()), 0, sizeof *art);
        return load_optional_effect_art(&pack, coin ? &coin_record : nullptr, impact ? &impact_record : nullptr,
                                        slots.get(), art.get());
    }

    // Takes the list by value, so the caller's entries stay whole and calls can be chained.
    static std::vector<raw_pack_entry> without(std::vector<raw_pack_entry> entries, uint32_t kind, uint32_t id) {
        std::erase_if(entries, [&](const raw_pack_entry& e) { return e.kind == kind && e.content_id == id; });
        return entries;
    }

    // The payload is moved into the matching entry, so kind and id must identify just one; a
    // second match would receive what the move left behind. Without a match the list comes back
    // unchanged.
    static std::vector<raw_pack_entry> replaced(std::vector<raw_pack_entry> entries, uint32_t kind, uint32_t id,
                                                uint32_t version, effect_bytes payload) {
        for (raw_pack_entry& e : entries)
            if (e.kind == kind && e.content_id == id) {
                e.version = version;
                e.payload = std::move(payload);
            }
        return entries;
    }
};

// Array positions follow the view index, not the id: id 5 is at 3, id 7 at 5 and id 22 at 20.
TEST_F(OptionalArtTest, EveryPieceLandsInItsViewAndSlot) {
    ASSERT_EQ(load(full_entries(), true, true), 0);
    // Content id 1 is not the loader's: its view stays zero.
    EXPECT_EQ(art->particles[0].entries, nullptr);
    EXPECT_EQ(art->particles[1].entry_count, 12u);  // id 2
    EXPECT_EQ(art->particles[1].cell_bytes, 528u);
    EXPECT_EQ(art->particles[1].entries, slots->particles[1].entries);
    EXPECT_EQ(art->particles[2].entry_count, 7u);   // id 3
    EXPECT_EQ(art->particles[3].entry_count, 2u);   // id 5
    EXPECT_EQ(art->particles[5].cell_bytes, 174u);  // id 7
    EXPECT_EQ(art->particles[20].entry_count, 6u);  // id 22
    EXPECT_EQ(art->balloon.width, 16);
    EXPECT_EQ(art->balloon.anchor_x, -8);
    EXPECT_EQ(art->battle_bomb.frame_count, 2u);
    EXPECT_EQ(art->battle_bomb.palette, slots->battle_bomb_palette);
}

TEST_F(OptionalArtTest, AbsentPiecesAreSkippedWithoutEffectRecords) {
    // An empty pack that opens properly counts as having no art, which is a success when no effect
    // record is passed.
    EXPECT_EQ(load({}, false, false), 0);
    EXPECT_EQ(art->particles[1].entries, nullptr);
    EXPECT_EQ(art->balloon.pixels, nullptr);
    EXPECT_EQ(art->battle_bomb.sheet, nullptr);
    auto entries = without(full_entries(), ORVANE_KIND_RACE_EFFECT_ART, 14);
    entries = without(entries, ORVANE_KIND_RACE_EFFECT_ART, 19);
    EXPECT_EQ(load(entries, false, false), 0);
}

// The coin record makes id 14 required and the impact record id 19. Each demand holds only for its
// own record, so the same gap gives 0 when the other one is passed.
TEST_F(OptionalArtTest, EffectRecordsDemandMatchingSequences) {
    EXPECT_EQ(load(without(full_entries(), ORVANE_KIND_RACE_EFFECT_ART, 14), true, false), 3);
    EXPECT_EQ(load(without(full_entries(), ORVANE_KIND_RACE_EFFECT_ART, 14), false, true), 0);
    EXPECT_EQ(load(without(full_entries(), ORVANE_KIND_RACE_EFFECT_ART, 19), false, true), 3);
    EXPECT_EQ(load(without(full_entries(), ORVANE_KIND_RACE_EFFECT_ART, 19), true, false), 0);
    coin_record.sequence_lengths[2] = 7;
    EXPECT_EQ(load(full_entries(), true, false), 3);
    // The coin length changed above stays changed, but this load passes no coin record, so the 3
    // comes from the impact length.
    impact_record.sequence_lengths[5] = 13;
    EXPECT_EQ(load(full_entries(), false, true), 3);
}

// A piece that is present must be good even when no record asks for it: id 20 has a duration of 0
// and fails the load with both records left out.
TEST_F(OptionalArtTest, PresentButMalformedPiecesFail) {
    const uint32_t kind = ORVANE_KIND_RACE_EFFECT_ART;
    // Id 2 expects 12 entries and 528 bytes of cells; id 7 three entries and 174 bytes.
    EXPECT_EQ(load(replaced(full_entries(), kind, 2, 1, effect_particle_payload({{1, 1}})), true, true), 3);
    EXPECT_EQ(load(replaced(full_entries(), kind, 7, 1, effect_particle_payload({{1, 1}})), true, true), 3);
    EXPECT_EQ(load(replaced(full_entries(), kind, 20, 1, effect_particle_payload({{1, 0}})), false, false), 3);
    // The balloon: at most 64 x 64, anchors within 64, version 1.
    EXPECT_EQ(load(replaced(full_entries(), kind, 4, 1, effect_indexed_image(65, 16)), true, true), 3);
    // Width, height and both anchors sit exactly on their limits and are accepted. The
    // neighbouring cases step over by one, with width 65 and anchor -65.
    EXPECT_EQ(load(replaced(full_entries(), kind, 4, 1, effect_indexed_image(64, 64, -64, 64)), true, true), 0);
    EXPECT_EQ(load(replaced(full_entries(), kind, 4, 1, effect_indexed_image(16, 16, 0, -65)), true, true), 3);
    EXPECT_EQ(load(replaced(full_entries(), kind, 4, 2, effect_indexed_image(16, 16)), true, true), 3);
    EXPECT_EQ(load(replaced(full_entries(), kind, 4, 1, effect_particle_payload({{1, 1}})), true, true), 3);
    // The battle bomb must open in place.
    EXPECT_EQ(load(replaced(full_entries(), ORVANE_KIND_CHARACTER_GRAPHICS, 9, 3,
                            driver_graphics_payload("CAR2", 3, 2, 16)),
                   true, true),
              3);
}

// Unlike the empty pack above, this one was never opened, so a lookup fails for a reason other
// than absence. Null slots, art or pack give 1 instead, while null effect records are allowed.
TEST_F(OptionalArtTest, LookupFailuresOtherThanAbsenceFailFromIdSix) {
    // A view with neither bytes nor sections: ids 2, 3 and 5 are skipped, id 6 fails.
    const orvane_asset_pack unusable{};
    EXPECT_EQ(load_optional_effect_art(&unusable, nullptr, nullptr, slots.get(), art.get()), 3);
    EXPECT_EQ(load_optional_effect_art(nullptr, nullptr, nullptr, slots.get(), art.get()), 1);
    EXPECT_EQ(load_optional_effect_art(&pack, nullptr, nullptr, nullptr, art.get()), 1);
    EXPECT_EQ(load_optional_effect_art(&pack, nullptr, nullptr, slots.get(), nullptr), 1);
}

}  // namespace
