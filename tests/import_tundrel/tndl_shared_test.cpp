// Item rows from the probability tables, and the converters' refusals of blocks of the wrong
// size in an otherwise whole synthetic release.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "import_ferrow/frrw_sections.h"
#include "import_tundrel/tndl_converters.h"
#include "import_tundrel/tndl_shared.h"
#include "support/import_harness.h"
#include "support/tundrel_cartridge.h"

// curve_row reads 100 item numbers from a table and counts them into one row of 16 words. The
// segment holds several overlapping tables, chosen by offset.
TEST(TundrelItemCurves, RowsListIndicesInAscendingOrder) {
    std::vector<uint8_t> segment(0x300, 0);
    // Item 3 fills the first half of the table and item 1 the second, so a row in order of
    // appearance would differ from one in ascending order.
    for (int i = 0; i < 50; ++i) segment[0x100 + i] = 3, segment[0x100 + 50 + i] = 1;
    // Only the table read at 0x24C reaches this byte, as its entry 52. The one at 0x200 ends at
    // 0x263, so it still holds nothing but item 0.
    segment[0x280] = 16;
    uint32_t row[16];
    ASSERT_EQ(run_import(segment, [&](ri_context* ctx) { curve_row(ctx, ctx->source, ctx->source_size, 0x100, row); }), 1);
    // The upper half of each word is the item's count, 0x32 = 50. The other 14 words are zero.
    const uint32_t expected[16] = {0x00321005, 0x00321000};
    EXPECT_EQ(std::vector<uint32_t>(row, row + 16), std::vector<uint32_t>(expected, expected + 16));

    // A table of no items gives an empty row, which the item rules writer refuses.
    std::string message;
    EXPECT_EQ(run_import(
                  segment, [&](ri_context* ctx) {
                      uint32_t player[FRRW_ODDS_RANKS * FRRW_ODDS_PER_RANK], cpu[FRRW_ODDS_RANKS * FRRW_ODDS_PER_RANK];
                      for (uint32_t place = 0; place < FRRW_ODDS_RANKS; ++place) {
                          curve_row(ctx, ctx->source, ctx->source_size, 0x100, player + FRRW_ODDS_PER_RANK * place);
                          // Only the last cpu place reads the table of zeros; every other row is
                          // valid, so the refusal can come only from that one.
                          curve_row(ctx, ctx->source, ctx->source_size, place == 7 ? 0x200 : 0x100, cpu + FRRW_ODDS_PER_RANK * place);
                      }
                      EXPECT_EQ(cpu[FRRW_ODDS_PER_RANK * 7], 0u);
                      frrw_item_odds_section(ctx, 0x54375149, player, cpu);
                  },
                  &message),
              0);
    EXPECT_FALSE(message.empty());

    EXPECT_EQ(run_import(
                  segment, [&](ri_context* ctx) { curve_row(ctx, ctx->source, ctx->source_size, 0x24C, row); },
                  &message),
              0);
    EXPECT_EQ(message, "TNDL item curve at segment 13 +0x24C holds item 16");
    // 0x2A0 + 100 is 0x304, four bytes past the end of the 0x300-byte segment.
    EXPECT_EQ(run_import(
                  segment, [&](ri_context* ctx) { curve_row(ctx, ctx->source, ctx->source_size, 0x2A0, row); },
                  &message),
              0);
    EXPECT_EQ(message.rfind("data range outside source", 0), 0u) << message;
}

// Each case patches one compressed block of the synthetic release, runs the converter that reads
// it and compares the whole refusal.
TEST(TundrelConverters, BlocksOfTheWrongSizeAreRefused) {
    // Each replacement encodes to exactly as many bytes as the block it replaces, so every block
    // after it stays where the converter's walk expects it.
    const struct {
        const char* what;
        uint64_t offset;
        std::vector<uint8_t> original;
        std::vector<uint8_t> replacement;
        // A plain function pointer, so the lambda used for the shell frame must capture nothing.
        void (*convert)(ri_context*);
        const char* message;
    } cases[] = {
        {"a kart frame of 4095 bytes", 0x145470, std::vector<uint8_t>(4096, 0), std::vector<uint8_t>(4095, 0),
         tndl_drivers, "TNDL Venzo T7Q: kart frame 0 is not 64x64 CI8"},
        {"a shell frame of 1023 bytes", 0x68EB50, std::vector<uint8_t>(1024, 1), std::vector<uint8_t>(1023, 1),
         [](ri_context* ctx) { ri_buffer* rows = ri_buf(ctx); const uint32_t p = 1; tndl_item_art(ctx, &p, 1, rows); },
         "TNDL: shell frame 0 is 1023 bytes, not 0x400"},
        {"an effect texture of 1023 bytes", 0x69B140, std::vector<uint8_t>(1024, 0x40), std::vector<uint8_t>(1023, 0x40),
         tndl_effects, "TNDL effects: texture at 0x69b140 is 1023 bytes, not 1024"},
    };
    for (const auto& c : cases) {
        const std::vector<uint8_t> before = tundrel_mio0(c.original);
        const std::vector<uint8_t> after = tundrel_mio0(c.replacement);
        // Guards the premise of the test: a change in the encoder that made the sizes differ would
        // shift or corrupt the blocks that follow.
        ASSERT_EQ(before.size(), after.size()) << c.what;
        // A fresh copy for each case, so the patch of one does not reach the next.
        std::vector<uint8_t> image = tundrel_release().bytes;
        // Confirms that the offset in the table still points at the expected block; otherwise the
        // patch would damage something else and the refusal would prove nothing.
        ASSERT_TRUE(std::equal(before.begin(), before.end(), image.begin() + static_cast<std::ptrdiff_t>(c.offset)))
            << c.what;
        std::copy(after.begin(), after.end(), image.begin() + static_cast<std::ptrdiff_t>(c.offset));
        std::string message;
        EXPECT_EQ(run_import(
                      image, [&](ri_context* ctx) { c.convert(ctx); }, &message),
                  0)
            << c.what;
        // The exact text also shows that the converter passed the blocks before the patched one.
        EXPECT_EQ(message, c.message) << c.what;
    }
}
