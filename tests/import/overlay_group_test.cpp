// The overlay group over a planted source: the three payloads open with their readers and carry
// the planted blocks where the layout puts them; each check refuses with its own line and no pack.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/payload_bytes.h"
#include "import/import_groups.h"
#include "pack/asset_pack.h"
#include "pack/gp_screen_assets.h"
#include "support/import_harness.h"
#include "support/le_bytes.h"
#include "support/overlay_planter.h"

namespace {

// Keeps the import result and the pack opened over it together, and frees the result when it goes
// out of scope. Because the destructor frees, pass it by reference and do not copy it.
struct group_run {
    int status = 0;
    std::string message;
    tova_rom_import_result result{};
    orvane_asset_pack pack{};
    ~group_run() { tova_rom_import_free(&result); }
    // Finding a section returns 0 on success, whereas the import and the payload readers return 1.
    // A missing section is recorded as a failure and comes back zeroed, since ASSERT cannot be
    // used in a function that returns a value.
    orvane_asset_pack_section section(uint32_t kind) const {
        orvane_asset_pack_section s{};
        EXPECT_EQ(orvane_asset_pack_find_section(&pack, kind, 1, &s), 0);
        return s;
    }
};

// The pack is opened only after a successful import, so after a refusal it stays empty. A failed
// ASSERT leaves only this function, not the test that called it, so callers check the status
// themselves.
void run_group(std::span<const uint8_t> bytes, group_run& out) {
    out.status = run_import(
        bytes, [](ri_context* ctx) { ri_group_overlays(ctx); }, &out.message, &out.result);
    if (out.status == 1) {
        ASSERT_EQ(orvane_asset_pack_open(out.result.bytes, out.result.size, &out.pack), 0);
    }
}

// Builds a new cartridge on each call, so a test may patch the one it gets.
synthetic_cartridge planted() {
    synthetic_cartridge cart = synthetic_cartridge_make();
    EXPECT_TRUE(cart_plant_overlays(cart));
    return cart;
}

// A pattern of the given shape written over planted bytes.
void put_pattern(std::vector<uint8_t>& b, uint64_t at, uint16_t width, uint16_t height) {
    // A pattern is a width and a height, then its cells, all 16-bit, so it takes 4 + 2 * width *
    // height bytes: 16 for six cells. The cells count up from 0x700, which lets a check tell them
    // apart.
    le_put16(b, at, width);
    le_put16(b, at + 2, height);
    for (uint32_t k = 0; k < uint32_t{width} * height; ++k) le_put16(b, at + 4 + 2 * k, 0x700 + k);
}

TEST(OverlayGroup, PayloadsOpenWithTheirReadersAndHoldThePlantedBlocks) {
    const synthetic_cartridge cart = planted();
    group_run g;
    run_group(cart.bytes, g);
    ASSERT_EQ(g.status, 1) << g.message;
    EXPECT_EQ(g.pack.section_count, 3u);

    const orvane_asset_pack_section lx = g.section(20);
    EXPECT_EQ(lx.size, 2064u);
    EXPECT_EQ(lx.version, 1u);
    auto lightning_store = std::make_unique<orvane_lightning_effect_store>();
    orvane_lightning_effect_asset lightning{};
    ASSERT_EQ(lightning_effect(&lx, lightning_store.get(), &lightning), 1);
    // The first and the last byte are compared, which catches both a shifted and a shortened copy.
    EXPECT_EQ(lightning.tiles[0], overlay_byte(0x6C38C));
    EXPECT_EQ(lightning.tiles[2047], overlay_byte(0x6C38C + 2047));

    const orvane_asset_pack_section fb = g.section(21);
    EXPECT_EQ(fb.size, 2192u);
    EXPECT_EQ(orvane_le32(fb.data + 28), 0u);
    auto banner_store = std::make_unique<orvane_gp_finish_banner_store>();
    orvane_gp_finish_banner_asset banner{};
    ASSERT_EQ(gp_finish_banner(&fb, banner_store.get(), &banner), 1);
    // The first argument picks one of the planted compressed streams, the second a byte of its
    // decoded data.
    EXPECT_EQ(banner.tiles[14], overlay_lz_byte(1, 14));
    // Colours are two bytes, low byte first. The shift binds tighter than the or, so only the
    // second byte moves up.
    EXPECT_EQ(banner.palette[1], overlay_byte(0x6D00E) | overlay_byte(0x6D00F) << 8);
    EXPECT_EQ(banner.entries[15], overlay_byte(0x7B998 + 15));

    const orvane_asset_pack_section gp = g.section(22);
    EXPECT_EQ(gp.size, 45893u);
    EXPECT_EQ(gp.version, 8u);
    auto store = std::make_unique<orvane_gp_results_store>();
    orvane_gp_results_asset r{};
    ASSERT_EQ(gp_results(&gp, store.get(), &r), 1);
    // Buffer A: later copies overwrite earlier ones.
    EXPECT_EQ(r.tiles[0xDFF], overlay_byte(0x62834 + 0xDFF));
    // 0xDFF and 0xE00 lie on either side of a seam: the first still comes from the block at
    // 0x62834, the second from a later copy.
    EXPECT_EQ(r.tiles[0xE00], overlay_byte(0x6F53C));
    EXPECT_EQ(r.tiles[0x1400], overlay_byte(0x655AC));
    EXPECT_EQ(r.tiles[0x1E00], overlay_byte(0x64634));
    EXPECT_EQ(r.tiles[0x2800], overlay_byte(0x66C0C));
    EXPECT_EQ(r.tiles[0x2A00], 0);
    // Buffer B: zero except colours 0xA0 to 0xFF.
    EXPECT_EQ(r.palette[0x9F], 0);
    // At two bytes a colour, 0xC0 lies at 0x62774 + 2 * 0x20 = 0x627B4 and 0xD0 at 0x627D4, the
    // addresses the checks below use.
    EXPECT_EQ(r.palette[0xA0], overlay_byte(0x62774) | overlay_byte(0x62775) << 8);
    // Buffer C: B's colours 0xC0 to 0xCF, then colours 9 to 12 from 0x64C6C.
    EXPECT_EQ(r.rank_palette[0], overlay_byte(0x627B4) | overlay_byte(0x627B5) << 8);
    EXPECT_EQ(r.rank_palette[9], overlay_byte(0x64C6C) | overlay_byte(0x64C6D) << 8);
    // Buffers D and E.
    EXPECT_EQ(r.menu_tiles[0], overlay_byte(0xAAE3C));
    // 0x63834 is 0x62834 + 0x1000: the same source block as in buffer A, at the same offset.
    EXPECT_EQ(r.menu_tiles[0x1000], overlay_byte(0x63834));
    EXPECT_EQ(r.menu_tiles[0x2800], overlay_byte(0x66C0C));
    EXPECT_EQ(r.menu_palette[0xA0], r.palette[0xA0]);
    EXPECT_EQ(r.menu_palette[0xC0], overlay_byte(0x9B8A0) | overlay_byte(0x9B8A1) << 8);
    // Colour 0xD0 comes from buffer B's source again, so the block from 0x9B8A0 must end before
    // it.
    EXPECT_EQ(r.menu_palette[0xD0], overlay_byte(0x627D4) | overlay_byte(0x627D5) << 8);
    EXPECT_EQ(r.menu_palette[0xE0], overlay_byte(0xAACF0) | overlay_byte(0xAACF1) << 8);

    EXPECT_EQ(r.score_layouts[0], 1);
    EXPECT_EQ(r.score_layouts[2], 0x1F0);  // 0xDB7A8 comes first
    // Each header takes eight entries, so entry 10 is the first cell of the second header, after
    // its width and height.
    EXPECT_EQ(r.score_layouts[10], 0x100);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(r.time_piece_sizes[i], 16);
    // Slots are 16 entries apart, while the sizes above count bytes. A 16-byte piece fills entries
    // 0 to 7 of its slot, and the rest is zero.
    EXPECT_EQ(r.time_pieces[16 * 3 + 2], 0x1B0);
    EXPECT_EQ(r.time_pieces[16 * 3 + 8], 0);  // padding
    for (int i = 0; i < 6; ++i) EXPECT_EQ(r.lap_piece_sizes[i], 16);
    EXPECT_EQ(r.lap_pieces[16 * 5 + 7], 0x455);
    // An ASSERT, so a wrong map stops at its first bad entry instead of reporting up to 1024 of
    // them.
    for (uint32_t i = 0; i < 1024; ++i) ASSERT_EQ(r.main_map[i], 0);
    EXPECT_EQ(r.menu_map_top[0], overlay_lz_byte(2, 0) | overlay_lz_byte(2, 1) << 8);
    EXPECT_EQ(r.menu_map_bottom[383], overlay_lz_byte(3, 766) | overlay_lz_byte(3, 767) << 8);
    // A name plate has nine entries, so plate 19 starts at entry 171, which is byte 342 of the
    // planted patterns.
    EXPECT_EQ(r.name_plates[9 * 19], overlay_byte(OVERLAY_RECORD_PATTERNS + 342) |
                                         overlay_byte(OVERLAY_RECORD_PATTERNS + 343) << 8);
    EXPECT_EQ(r.record_block[5], overlay_lz_byte(4, 5));
    EXPECT_EQ(r.board_map[1], overlay_lz_byte(5, 2) | overlay_lz_byte(5, 3) << 8);
    EXPECT_EQ(r.record_table[0], overlay_byte(0x9B8C0) | overlay_byte(0x9B8C1) << 8);
    EXPECT_EQ(r.rank_tiles[2815], overlay_byte(0x6590C + 2815));
    // Sine words 32768 (word 256), 0 (word 0), -3212 (word 1008) and 32610 (word 272).
    EXPECT_EQ(r.pulse_weights[0], 0);
    // A weight is (32768 - sine) / 2, and factor k samples word 256 - 16 * k, wrapped at 1024.
    // Factor 17 reads word -16, which is 1008: (32768 + 3212) / 2 = 17990. Factor 63 reads word
    // 272: (32768 - 32610) / 2 = 79.
    EXPECT_EQ(r.pulse_weights[16], 16384);
    EXPECT_EQ(r.pulse_weights[17], 17990);
    EXPECT_EQ(r.pulse_weights[63], 79);
    // The identities are planted in reverse, so a table that merely counted up would fail at every
    // index.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(r.record_identities[i], 7 - i);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(r.menu_options[i], 4 - i);
}

TEST(OverlayGroup, PatternShapesAndPulseFactorsAtTheirLimits) {
    // A 2 x 7 row (32 bytes) fills its slot with no padding.
    synthetic_cartridge cart = planted();
    // 4 + 2 * 14 = 32 bytes, the whole slot of 16 entries. The last of the 14 cells is 0x700 + 13
    // = 0x70D, checked below at entry 15 of slot 1.
    put_pattern(cart.bytes, OVERLAY_ROW_PATTERNS + 32, 2, 7);
    // Sine words: 32768 at the sample of factor 0, -32768 at the sample of factor 16.
    le_put32(cart.bytes, OVERLAY_SINE + 4 * 256, 32768);
    le_put32(cart.bytes, OVERLAY_SINE, static_cast<uint32_t>(-32768));
    // A record identity table need not be a permutation.
    le_put32(cart.bytes, 0xD97B0 + 4, 7);
    // The table planted in reverse already has 7 at index 0, so index 1 now repeats it, and the
    // import must still succeed.
    group_run g;
    run_group(cart.bytes, g);
    ASSERT_EQ(g.status, 1) << g.message;
    const orvane_asset_pack_section gp = g.section(22);
    auto store = std::make_unique<orvane_gp_results_store>();
    orvane_gp_results_asset r{};
    ASSERT_EQ(gp_results(&gp, store.get(), &r), 1);
    EXPECT_EQ(r.time_piece_sizes[1], 32);
    EXPECT_EQ(r.time_pieces[16 + 15], 0x70D);
    EXPECT_EQ(r.pulse_weights[0], 0);
    // (32768 + 32768) / 2 = 32768, the largest weight a sine between -32768 and 32768 can give. It
    // fits uint16 but not int16.
    EXPECT_EQ(r.pulse_weights[16], 32768);
    EXPECT_EQ(r.record_identities[1], 7);
}

struct refusal {
    const char* name;
    // Gets the image by reference and may change its length as well as its bytes.
    std::function<void(std::vector<uint8_t>&)> patch;
    const char* message;
};

TEST(OverlayGroup, EveryCheckRefusesWithItsLineAndNoPack) {
    // Rewrites only the 24-bit decoded size, low byte first, after the type byte of the LZ77
    // header. The packed data stays as it was, so the size check alone has to refuse.
    const auto set_lz_size = [](std::vector<uint8_t>& b, uint64_t at, uint32_t size) {
        b[at + 1] = static_cast<uint8_t>(size);
        b[at + 2] = static_cast<uint8_t>(size >> 8);
        b[at + 3] = static_cast<uint8_t>(size >> 16);
    };
    // Many cases lie just past a limit. A 3 x 5 pattern needs 34 bytes where a slot has 32, and
    // 0x07FFFFFF is one below 0x08000000, where the GBA maps the cartridge. Pointer offsets 12, 20
    // and 76 are the last entries of tables of 4, 6 and 20. The sine 40000 gives (32768 - 40000) /
    // 2 = -3616, which is below zero.
    const refusal cases[] = {
        {"banner tiles", [&](auto& b) { set_lz_size(b, 0x6D210, 2047); }, "wrong GP finish-banner decoded tile size"},
        // A size no stream of the cartridge could fill is refused by its header, before decoding.
        {"banner tiles 16 MiB", [&](auto& b) { set_lz_size(b, 0x6D210, 0xFFFFFF); },
         "wrong GP finish-banner decoded tile size"},
        {"header 2x2", [](auto& b) { put_pattern(b, 0xDB7A8, 2, 2); }, "wrong scoreboard header pattern size"},
        {"header zero width", [](auto& b) { le_put16(b, 0xDB798, 0); }, "invalid scoreboard pattern"},
        {"row 3x5", [](auto& b) { put_pattern(b, OVERLAY_ROW_PATTERNS + 64, 3, 5); }, "scoreboard row pattern too large"},
        {"row zero height", [](auto& b) { le_put16(b, OVERLAY_ROW_PATTERNS + 2, 0); }, "invalid scoreboard pattern"},
        {"row pointer high", [](auto& b) { le_put32(b, OVERLAY_ROW_POINTERS + 12, 0x09000000); },
         "invalid scoreboard row pointer"},
        {"row pointer low", [](auto& b) { le_put32(b, OVERLAY_ROW_POINTERS, 0x07FFFFFF); },
         "invalid scoreboard row pointer"},
        {"time board pointer", [](auto& b) { le_put32(b, OVERLAY_TIME_BOARD_POINTERS + 20, 0x09000000); },
         "invalid scoreboard row pointer"},
        {"time board 3x5", [](auto& b) { put_pattern(b, OVERLAY_ROW_PATTERNS + 32 * 9, 3, 5); },
         "scoreboard row pattern too large"},
        {"record pointer", [](auto& b) { le_put32(b, OVERLAY_RECORD_POINTERS + 76, 0x07FFFFFF); },
         "invalid GP record-pattern pointer"},
        {"followup top", [&](auto& b) { set_lz_size(b, 0x9BE28, 1279); }, "wrong GP followup map size"},
        {"followup bottom", [&](auto& b) { set_lz_size(b, 0x9BD7C, 769); }, "wrong GP followup map size"},
        {"object asset", [&](auto& b) { set_lz_size(b, 0x9B8D4, 2047); }, "wrong GP results object asset size"},
        {"pulse factor", [](auto& b) { le_put32(b, OVERLAY_SINE + 4 * 512, 40000); },
         "GP results pulse factor outside uint16"},
        {"time board map", [&](auto& b) { set_lz_size(b, 0x9B4CC, 2049); }, "wrong time board map size"},
        {"record identity", [](auto& b) { le_put32(b, 0xD97B0 + 28, 8); }, "invalid record identity mapping"},
        {"menu option", [](auto& b) { b[0xDB6E4] = 5; }, "invalid results menu option mapping"},
        {"small image", [](auto& b) { b.resize(0xEFFFF); }, "ROM is too small for GP result art"},
    };
    const synthetic_cartridge cart = planted();
    for (const refusal& c : cases) {
        // A fresh copy for each case keeps one patch, or the shortened image, out of the next.
        std::vector<uint8_t> bytes = cart.bytes;
        c.patch(bytes);
        group_run g;
        run_group(bytes, g);
        EXPECT_EQ(g.status, 0) << c.name;
        EXPECT_EQ(g.message, c.message) << c.name;
        // A refused import must hand out no bytes at all, not a partly built pack.
        EXPECT_EQ(g.result.bytes, nullptr) << c.name;
    }
}

}  // namespace
