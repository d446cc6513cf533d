// The shared race sections on a synthetic cartridge: every section with its version, each opened
// by its reader, the derived values, and one failure per check from a single changed field.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "import/course_convert.h"
#include "import/import_groups.h"
#include "import/pack_build.h"
#include "pack/asset_pack.h"
#include "pack/driver_sprites.h"
#include "pack/effect_art.h"
#include "pack/gp_screen_assets.h"
#include "pack/hud_layout.h"
#include "pack/item_box_asset.h"
#include "pack/native_image.h"
#include "pack/track_effect_assets.h"
#include "base/payload_bytes.h"
#include "support/import_harness.h"
#include "support/le_bytes.h"
#include "support/shared_sources.h"
#include "support/synthetic_cartridge.h"
#include "support/synthetic_drivers.h"

namespace {

using bytes = std::vector<uint8_t>;

// Writes the low `width` bytes of `value`, least significant first. There is no bounds check, so
// the caller keeps `at + width` inside the image and `width` at four or less, since shifting a
// 32-bit value further is undefined. It overwrites planted bytes, which the cart_plant helpers
// refuse to do and the failure cases need.
void poke(bytes& b, uint64_t at, unsigned width, uint32_t value) {
    for (unsigned i = 0; i < width; ++i) b[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// A sequence of `count` entries at `at`, each over the list at `list` with duration 1.
void put_sequence(bytes& b, uint64_t at, uint32_t count, uint64_t list) {
    // An entry is eight bytes, a cartridge pointer and then a 32-bit duration. All entries point
    // at the same list, so the cell data grows by that list's size for each one.
    for (uint32_t i = 0; i < count; ++i) {
        poke(b, at + 8 * i, 4, cart_pointer(list));
        poke(b, at + 8 * i + 4, 4, 1);
    }
    // An all-zero entry ends the sequence, so a call writes 8 * (count + 1) bytes: 272 for the
    // longest one used here, 33 entries.
    poke(b, at + 8 * count, 4, 0);
    poke(b, at + 8 * count + 4, 4, 0);
}

// Every test starts from a freshly planted cartridge and patches only copies of its bytes.
// `result` holds the bytes of the latest import and `pack` is opened over them, so after another
// build the pack must be opened again before its sections are read.
struct SharedSections : ::testing::Test {
    synthetic_cartridge cart = synthetic_cartridge_make();
    tova_rom_import_result result{};
    orvane_asset_pack pack{};
    std::string message;

    void SetUp() override {
        ASSERT_TRUE(cart_plant_drivers(cart));
        ASSERT_TRUE(cart_plant_shared_sources(cart));
    }
    void TearDown() override { tova_rom_import_free(&result); }

    // Returns 1 on success, or 0 with the reason in `message`. The previous result is freed first
    // so that one test can build many times; the first call frees the zeroed one. shared_sections
    // registers the other sections itself and returns the payload that is registered here as kind
    // 11, id 1, version 1.
    int build(const bytes& source) {
        tova_rom_import_free(&result);
        return run_import(
            source, [](ri_context* ctx) { ri_section(ctx, 11, 1, 1, shared_sections(ctx)); },
            &message, &result);
    }

    // The ASSERT macros need a void function, so a missing section is only recorded as a failure,
    // with its kind and id, and the caller gets a zeroed section back.
    orvane_asset_pack_section section(uint32_t kind, uint32_t id) {
        orvane_asset_pack_section s{};
        EXPECT_EQ(orvane_asset_pack_find_section(&pack, kind, id, &s), 0) << kind << "/" << id;
        return s;
    }
};

TEST_F(SharedSections, RegistersEverySectionWithItsVersionAndSize) {
    ASSERT_EQ(build(cart.bytes), 1) << message;
    ASSERT_EQ(orvane_asset_pack_open(result.bytes, result.size, &pack), 0);
    struct row {
        uint32_t kind, id, version;
        uint64_t size;  // 0: not fixed
    };
    // The sum for 19/1 follows the layout of the particle payloads: 32 bytes, five entries of 8,
    // 8192 bytes, 160 bytes, then 304 bytes of cell data.
    const row rows[] = {{12, 1, 2, 6318}, {14, 1, 1, 160}, {19, 1, 2, 32 + 40 + 8192 + 160 + 304}, {19, 4, 1, 0}, {26, 1, 1, 4152}, {29, 1, 2, 144}, {81, 1, 1, 0}, {82, 1, 1, 44}, {83, 1, 1, 56}, {85, 1, 1, 38}, {86, 1, 1, 0}, {88, 1, 1, 24}, {89, 1, 1, 280}, {90, 1, 1, 104}, {91, 1, 1, 20}, {11, 1, 1, 660}};
    for (const row& r : rows) {
        const orvane_asset_pack_section s = section(r.kind, r.id);
        EXPECT_EQ(s.version, r.version) << r.kind << "/" << r.id;
        if (r.size) {
            EXPECT_EQ(s.size, r.size) << r.kind << "/" << r.id;
        }
    }
    for (uint32_t id = 2; id <= 22; ++id) {
        // Id 4 is checked in the table above, where its size is left open.
        if (id == 4) continue;
        const orvane_asset_pack_section s = section(19, id);
        EXPECT_EQ(s.version, 1u);
        // Entries and cell bytes per id as the presentation expects them.
        uint32_t entries = 1, cells = 8;
        // A cell list costs 2 bytes plus 6 per cell, so a single entry with one cell takes the
        // default 8 bytes and its section 32 + 8 + 8192 + 160 + 8 = 8400. Id 2 has 84 cells over
        // 12 entries: 12 * 2 + 84 * 6 = 528, which is exactly the capacity tested further down.
        if (id == 2) entries = 12, cells = 528;
        if (id == 3) entries = 7, cells = 50;
        if (id == 5) entries = 2, cells = 16;
        if (id == 6 || (id >= 9 && id <= 12)) entries = 3, cells = 24;
        if (id == 7) entries = 3, cells = 174;
        EXPECT_EQ(s.size, 32 + 8 * entries + 8192 + 160 + cells) << id;
    }
    // The 16 table rows and the 20 ids from 2 to 22 without 4 make 36. The loops only look up
    // sections they know, so this count is what catches an extra one.
    EXPECT_EQ(pack.section_count, 36u);
}

TEST_F(SharedSections, PayloadsOpenWithTheirReaders) {
    ASSERT_EQ(build(cart.bytes), 1) << message;
    ASSERT_EQ(orvane_asset_pack_open(result.bytes, result.size, &pack), 0);

    auto slots = std::make_unique<orvane_effect_art_slots>();
    auto art = std::make_unique<orvane_effect_art>();
    orvane_coin_effect_asset coin{};
    orvane_impact_effect_asset impact{};
    {
        // `out` starts out non-null, so the check after the load shows that the loader did not
        // clear it; the return value alone would not tell. The loads below follow the same
        // pattern.
        const auto* out = &coin;
        ASSERT_EQ(orvane_coin_effect_asset_load(&pack, &coin, &out), 1);
        ASSERT_NE(out, nullptr);
    }
    {
        const auto* out = &impact;
        ASSERT_EQ(orvane_impact_effect_asset_load(&pack, &impact, &out), 1);
        ASSERT_NE(out, nullptr);
    }
    // Entries of three ticks: the sequence at 0xF2F04 has seven, the others one.
    EXPECT_EQ(coin.sequence_lengths[0], 28);
    // Each entry counts four, one more than its three ticks, hence 1 * 4 here and 7 * 4 = 28 for
    // the first sequence.
    for (int i = 1; i < 4; ++i) EXPECT_EQ(coin.sequence_lengths[i], 4);
    EXPECT_EQ(coin.volumes[2], 256);
    EXPECT_EQ(coin.motion[0], -64);
    // Takes the coin and impact views, so both loads above have to come first. Success is 0 here,
    // while those loaders return 1.
    EXPECT_EQ(load_optional_effect_art(&pack, &coin, &impact, slots.get(), art.get()), 0);
    EXPECT_EQ(art->balloon.width, 16);
    EXPECT_EQ(art->balloon.height, 16);
    // Minus half of the 16 by 16 size, which puts the anchor at the centre of the balloon.
    EXPECT_EQ(art->balloon.anchor_x, -8);
    EXPECT_EQ(art->balloon.anchor_y, -8);
    EXPECT_EQ(art->balloon.palette_count, 128);

    orvane_race_particle_slot slot;
    orvane_race_particle_asset particle;
    orvane_asset_pack_section s = section(19, 1);
    ASSERT_EQ(orvane_race_particle_asset_open(&s, &slot, 5, 160, &particle), 1);
    // The lists before this one fill 24 bytes. Its own 62 are the 2-byte count and ten 6-byte
    // cells, which leaves 304 - 86 = 218 bytes for the last entry, a list of 36 cells.
    EXPECT_EQ(particle.entries[3].offset, 24u);
    EXPECT_EQ(particle.entries[3].length, 62);
    EXPECT_EQ(particle.entries[4].duration, 2);

    orvane_recovery_fx_asset recovery{};
    {
        const auto* out = &recovery;
        ASSERT_EQ(orvane_recovery_fx_asset_load(&pack, &recovery, &out), 1);
        ASSERT_NE(out, nullptr);
    }
    EXPECT_EQ(recovery.freeze_steps[2], 30);
    // Both ends of the accepted range, -16 and 16, occur in the planted data; the failure cases go
    // one step beyond each.
    EXPECT_EQ(recovery.drip[0], -16);
    EXPECT_EQ(recovery.drip[8], 16);

    orvane_surface_trail_asset trail{};
    {
        const auto* out = &trail;
        ASSERT_EQ(orvane_surface_trail_asset_load(&pack, &trail, &out), 1);
        ASSERT_NE(out, nullptr);
    }
    EXPECT_EQ(trail.trail_kinds[88], 5);
    EXPECT_EQ(trail.trail_kinds[0], 1);

    orvane_character_view_asset view{};
    {
        const auto* out = &view;
        ASSERT_EQ(orvane_character_view_asset_load(&pack, &view, &out), 1);
        ASSERT_NE(out, nullptr);
    }

    auto finish = std::make_unique<orvane_finish_asset>();
    {
        const auto* out = finish.get();
        ASSERT_EQ(orvane_finish_asset_load(&pack, finish.get(), &out), 1);
        ASSERT_NE(out, nullptr);
    }
    EXPECT_EQ(finish->distance_step, 1024);
    // A fatal check, because the row values below mean nothing if the schedule has another length.
    // The jump in the source is not a row of its own: it only shows up in the `next` of the row
    // before it.
    ASSERT_EQ(finish->schedules[3].row_count, 2);
    EXPECT_EQ(finish->schedules[3].rows[0].art_frame, 4);
    EXPECT_EQ(finish->schedules[3].rows[0].next, 1);
    EXPECT_EQ(finish->schedules[3].rows[1].next, 0);  // the jump back to the first row

    s = section(82, 1);
    orvane_driver_projection_asset projection{};
    ASSERT_EQ(orvane_driver_projection_asset_open(&s, &projection), 1);
    EXPECT_EQ(projection.records[0].depth_limit, 511);
    EXPECT_EQ(projection.records[2].depth_limit, 4096);
    EXPECT_EQ(projection.records[0].offset_x, -16);
    EXPECT_EQ(projection.records[1].offset_y, -16);
    EXPECT_EQ(projection.records[2].mode, 1);

    s = section(26, 1);
    std::vector<uint8_t> tiles(4096);
    uint16_t palette[16];
    orvane_item_box_asset box{};
    EXPECT_EQ(orvane_item_box_asset_open(&s, tiles.data(), tiles.size(), palette, 16, &box), 1);

    s = section(29, 1);
    orvane_gp_minimap_markers_store marker_store{};
    orvane_gp_minimap_markers_asset markers{};
    EXPECT_EQ(gp_minimap_markers(&s, &marker_store, &markers), 1);

    // The HUD view, with room for every region.
    std::vector<uint8_t> b_tiles(8192), b_hundredths(256), b_item_art(4096);
    std::vector<uint16_t> w_palette(256), w_digits(256), w_lap(256), w_sep(256), w_clock(256), w_frame(256),
        w_graphics(256);
    // Each pair is a pointer and an element count, so the 16-bit buffers give their size in values
    // and not in bytes. The initialiser is positional and must keep the field order of the struct.
    const orvane_hud_buffers buffers{{b_tiles.data(), b_tiles.size()}, {w_palette.data(), w_palette.size()}, {w_digits.data(), w_digits.size()}, {b_hundredths.data(), b_hundredths.size()}, {w_lap.data(), w_lap.size()}, {w_sep.data(), w_sep.size()}, {w_clock.data(), w_clock.size()}, {b_item_art.data(), b_item_art.size()}, {w_frame.data(), w_frame.size()}, {w_graphics.data(), w_graphics.size()}};
    s = section(12, 1);
    orvane_hud_asset hud{};
    EXPECT_EQ(orvane_hud_asset_open(&s, &buffers, &hud), 1);

    // Driver affine: table 1's first step is (4 << 1, 6 << 1, 8); table 5 shifts by 0 and 7.
    s = section(81, 1);
    // Checked on the raw payload: three 32-bit values from offset 4, then a step made of two
    // 16-bit values and one byte.
    const uint8_t* p = s.data;
    EXPECT_EQ(orvane_le32(p + 4), 5u);
    EXPECT_EQ(orvane_le32(p + 8), 1u);
    EXPECT_EQ(orvane_le32(p + 12), 2u);
    EXPECT_EQ(orvane_le16(p + 16), 8);
    EXPECT_EQ(orvane_le16(p + 18), 12);
    EXPECT_EQ(p[20], 8);
    // Driver art: masks 0 and 0xFFFFFFFF become 7 and 3.
    s = section(83, 1);
    // Each 32-bit source mask ends up as a one-byte code. Other masks have no code to map to: the
    // failure cases show that a mask of 1 stops the import.
    EXPECT_EQ(s.data[40], 7);
    EXPECT_EQ(s.data[41], 3);
}

// `patch` edits a copy of the good cartridge and `message` is the whole error text expected from
// it. A new case must trip its own check before any other, since the texts are compared exactly.
struct failure_case {
    const char* message;
    std::function<void(bytes&)> patch;
};

TEST_F(SharedSections, EachCheckFailsFromOneChangedField) {
    // Many cases sit one step outside a limit that the planted data meets: a volume of 257 where
    // 256 loads, drips of 0xEF (-17) and 17 around -16 to 16, a motion of 0xFFFFFFBF (-65) where
    // -64 loads. In the last one a list of 88 cells needs 2 + 88 * 6 = 530 bytes and passes the
    // 528 limit alone.
    const failure_case cases[] = {
        {"invalid race particle sequence", [](bytes& b) { poke(b, 0xF2F7C + 4, 4, 256); }},
        {"invalid race particle sequence", [](bytes& b) { poke(b, 0xF2F7C + 4, 4, 0); poke(b, 0xF2F7C, 4, cart_pointer(0x7C000)); }},
        {"empty race particle sequence", [](bytes& b) { poke(b, 0xF312C, 4, 0); poke(b, 0xF3130, 4, 0); }},
        {"invalid Battle balloon tile block", [](bytes& b) { poke(b, 0x6D06C + 1, 2, 639); }},
        {"invalid surface trail cell count", [](bytes& b) { poke(b, 0x7AF14, 2, 2); }},
        {"invalid recovery freeze sequence", [](bytes& b) { poke(b, 0xF2C4A, 1, 2); }},
        {"invalid recovery freeze sequence", [](bytes& b) { poke(b, 0xF2C4B, 1, 128); }},
        {"invalid recovery freeze sequence", [](bytes& b) { poke(b, 0xF2C49, 1, 0); }},
        {"invalid recovery freeze terminator", [](bytes& b) { poke(b, 0xF2C4F, 1, 1); }},
        {"invalid recovery drip displacement", [](bytes& b) { poke(b, 0xF31A0, 1, 0xEF); }},
        {"invalid recovery drip displacement", [](bytes& b) { poke(b, 0xF31A8, 1, 17); }},
        {"invalid coin effect motion", [](bytes& b) { poke(b, 0xF2F2C, 4, 0xFFFFFFBF); }},
        {"invalid coin effect motion", [](bytes& b) { poke(b, 0xF2F50 + 32, 4, 0x400001); }},
        {"invalid coin effect volume", [](bytes& b) { poke(b, 0xF2F76, 2, 257); }},
        {"invalid coin effect variant scripts", [](bytes& b) { poke(b, 0xF2F24, 4, cart_pointer(0xF3400)); }},
        {"empty driver affine table", [](bytes& b) { poke(b, 0xF2C82, 1, 0); }},
        {"invalid driver affine table", [](bytes& b) { poke(b, 0xF2AC2, 1, 128); }},
        {"invalid driver affine table", [](bytes& b) { poke(b, 0xF2C54 + 3, 1, 0); }},
        {"invalid driver projection cell", [](bytes& b) { poke(b, 0xECDE2, 2, 0x8200 | 0x1F8); }},
        {"invalid driver projection cell", [](bytes& b) { poke(b, 0xECDE0, 2, 0x4000 | 0x1F0); }},
        {"invalid driver art speed span", [](bytes& b) { poke(b, 0xEC826 + 30, 2, 2048); }},
        {"invalid driver art refresh mask", [](bytes& b) { poke(b, 0xEC2C0, 4, 1); }},
        {"invalid driver view limit", [](bytes& b) { poke(b, 0xEC846 + 29, 1, 19); }},
        {"invalid finish schedule padding", [](bytes& b) { poke(b, 0xF3500 + 6, 1, 1); }},
        {"invalid finish schedule row", [](bytes& b) { poke(b, 0xF3500 + 4, 1, 34); }},
        {"invalid finish schedule row", [](bytes& b) { poke(b, 0xF3500 + 5, 1, 0); poke(b, 0xF3500 + 4, 1, 7); }},
        {"empty finish schedule", [](bytes& b) { poke(b, 0xF3540, 4, 0); }},
        {"invalid finish schedule jump", [](bytes& b) { poke(b, 0xF3500 + 9, 1, 0xF0); }},
        {"invalid finish schedule jump", [](bytes& b) { poke(b, 0xF3500 + 9, 1, 2); }},
        {"race particle cells exceed capacity", [](bytes& b) { poke(b, 0x7C000, 2, 88); }},
    };
    for (const failure_case& c : cases) {
        // A new copy for each case, so that no patch carries over into the next one.
        bytes source = cart.bytes;
        c.patch(source);
        EXPECT_EQ(build(source), 0) << c.message;
        EXPECT_EQ(message, c.message);
        // A failed import must not leave a partial pack behind.
        EXPECT_EQ(result.bytes, nullptr);
    }
}

TEST_F(SharedSections, FinishScheduleRowsAndJumps) {
    bytes source = cart.bytes;
    // Schedule 0: an output row, then a jump straight to the end: next 255.
    const uint8_t to_end[12] = {5, 9, 0, 0, 255, 1, 0, 0, 0, 0, 0, 0};
    // Source rows are four bytes. A first byte of 255 marks a jump, whose second byte is a signed
    // distance in rows from the jump itself: row 1 plus 1 is row 2, the all-zero row that ends the
    // schedule.
    std::memcpy(source.data() + 0xF3500, to_end, sizeof to_end);
    // Schedule 1: 32 output rows pass.
    for (uint32_t r = 0; r < 32; ++r) poke(source, SHARED_SOURCES_FREE + 4 * r, 4, 0x0101);
    // Points schedule 1 at the new rows by replacing its pointer in the cartridge.
    poke(source, 0xF2BF8, 4, cart_pointer(SHARED_SOURCES_FREE));
    ASSERT_EQ(build(source), 1) << message;
    ASSERT_EQ(orvane_asset_pack_open(result.bytes, result.size, &pack), 0);
    const orvane_asset_pack_section s = section(86, 1);
    // The row count of schedule 0 is 1 because the jump is folded away. Its single four-byte row
    // fills offsets 24 to 27, so the count of schedule 1 follows at 28.
    EXPECT_EQ(orvane_le32(s.data + 20), 1u);
    EXPECT_EQ(s.data[24], 5);
    EXPECT_EQ(s.data[26], 255);
    EXPECT_EQ(orvane_le32(s.data + 28), 32u);

    // A 33rd row is over the budget; two jumps at each other loop.
    poke(source, SHARED_SOURCES_FREE + 4 * 32, 4, 0x0101);
    EXPECT_EQ(build(source), 0);
    EXPECT_EQ(message, "finish schedule exceeds row budget");
    // Row 1 jumps forward by 1 to row 2, and row 2 jumps by 0xFF, which is -1, back to row 1. No
    // output row or end is ever reached.
    const uint8_t loop[16] = {5, 9, 0, 0, 255, 1, 0, 0, 255, 0xFF, 0, 0, 0, 0, 0, 0};
    // Starts again from the good cartridge, since the 33-row schedule in `source` would fail as
    // well.
    bytes looped = cart.bytes;
    std::memcpy(looped.data() + 0xF3500, loop, sizeof loop);
    EXPECT_EQ(build(looped), 0);
    EXPECT_EQ(message, "invalid finish schedule jump");
}

TEST_F(SharedSections, ParticleSequenceLimits) {
    struct limit_case {
        uint32_t entries;
        uint16_t cells_per_list;
        const char* message;  // null: accepted
        uint64_t cell_bytes;
    };
    // A list of 29 cells takes 2 + 29 * 6 = 176 bytes, so three fill the 528 bytes exactly and
    // four need 704. The 32 short lists stay at 256 bytes, so the entry limit is tested apart from
    // the capacity.
    const limit_case cases[] = {
        {32, 1, nullptr, 256},  // 32 entries fit
        {33, 1, "invalid race particle sequence", 0},
        {3, 29, nullptr, 528},  // exactly the capacity
        {4, 29, "race particle cells exceed capacity", 0},
    };
    // Lies beyond the longest sequence, whose 272 bytes from SHARED_SOURCES_FREE end well before
    // offset 0x800.
    const uint64_t list = SHARED_SOURCES_FREE + 0x800;
    for (const limit_case& c : cases) {
        bytes source = cart.bytes;
        // Only the count is written; the cells are whatever bytes follow it. The cases with one
        // cell use the planted list instead of this one.
        poke(source, list, 2, c.cells_per_list);
        put_sequence(source, SHARED_SOURCES_FREE, c.entries, c.cells_per_list == 1 ? SHARED_SOURCES_CELL_LIST : list);
        uint64_t length = 0;
        const int status = run_import(
            source,
            [&](ri_context* ctx) {
                // Calls the converter directly on the test's sequence, so no pointer in the
                // cartridge needs patching. The length is read before the payload is passed on to
                // ri_section.
                ri_buffer* payload = race_particle_payload(ctx, SHARED_SOURCES_FREE);
                length = payload->length;
                ri_section(ctx, 19, 2, 1, payload);
            },
            &message, &result);
        if (!c.message) {
            ASSERT_EQ(status, 1) << message;
            EXPECT_EQ(length, 32 + 8 * c.entries + 8192 + 160 + c.cell_bytes);
            orvane_asset_pack opened;
            ASSERT_EQ(orvane_asset_pack_open(result.bytes, result.size, &opened), 0);
            orvane_asset_pack_section s{};
            ASSERT_EQ(orvane_asset_pack_find_section(&opened, 19, 2, &s), 0);
            orvane_race_particle_slot slot;
            orvane_race_particle_asset view;
            // Zero does not pin the entry count here: the same call opens payloads of 32 and of 3
            // entries.
            EXPECT_EQ(orvane_race_particle_asset_open(&s, &slot, 0, 0, &view), 1);
            EXPECT_EQ(view.cell_bytes, c.cell_bytes);
        } else {
            EXPECT_EQ(status, 0);
            EXPECT_EQ(message, c.message);
        }
        // The next import reuses `result`. TearDown frees it once more after the loop.
        tova_rom_import_free(&result);
    }
}

TEST(SharedPlant, AcceptsIdenticalOverlapAndRefusesAnyDifference) {
    synthetic_cartridge cart = synthetic_cartridge_make();
    const uint8_t first[4] = {1, 2, 3, 4};
    ASSERT_TRUE(cart_plant_bytes(cart, 0x1000, first));
    const uint8_t same[6] = {3, 4, 9, 9, 9, 9};
    // The 3 and 4 match what is already at 0x1002 and 0x1003, so the plant passes and adds the 9s
    // at 0x1004 to 0x1007.
    EXPECT_TRUE(cart_plant_shared_bytes(cart, 0x1002, same));
    const uint8_t different[2] = {4, 8};
    // The 4 matches at 0x1003 but the 8 meets a 9 at 0x1004. One differing byte refuses the whole
    // plant, and the 9 stays.
    EXPECT_FALSE(cart_plant_shared_bytes(cart, 0x1003, different));
    EXPECT_EQ(cart.bytes[0x1004], 9);
    // A plain plant still refuses any overlap, identical or not.
    const uint8_t again[1] = {9};
    EXPECT_FALSE(cart_plant_bytes(cart, 0x1005, again));
}

}  // namespace
