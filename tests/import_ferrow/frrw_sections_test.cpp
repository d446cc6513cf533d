/*
 * Writes item, cup scoring and physics sections from small inputs and checks the packed bytes or
 * the refusal line. For items and cups, run_sections puts two files into an archive inside a
 * synthetic cartridge, opens the header and then the file table, and hands that to the converter
 * under test. Physics needs no cartridge data and runs on a one-byte source. On success the result
 * has to be freed by the test that asked for it, after its last read through the opened pack.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "import_ferrow/frrw_converters.h"
#include "import_ferrow/frrw_sections.h"
#include "import_ferrow/wrz_fs.h"
#include "pack/asset_pack.h"
#include "support/ferrow_cartridge.h"
#include "support/import_harness.h"
#include "support/le_bytes.h"

namespace {

// Nine slot tables as the default content has them, with table `index` replaced.
std::vector<uint8_t> slot_list(int index = -1, const std::vector<uint8_t>& table = {}) {
    // The leading byte is the number of tables. Tables 0 to 6 have eight places and tables 7 and 8
    // have three.
    std::vector<uint8_t> out{9};
    for (int t = 0; t < 9; ++t) {
        const uint8_t places = t >= 7 ? 3 : 8;
        std::vector<uint8_t> odds(size_t{places} * 18, 0);
        // Odds are stored item by item, with one byte for each place. Items 0 to 15 get values
        // from 1 to 23 and items 16 and 17 stay at zero, so each place has exactly sixteen items
        // with odds. The default index of -1 matches no table and leaves the list unchanged.
        for (int k = 0; k < 16; ++k)
            for (int p = 0; p < places; ++p) odds[size_t(k) * places + p] = static_cast<uint8_t>(k + p + 1);
        const std::vector<uint8_t> bytes = t == index ? table : ferrow_slot_table(places, odds);
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return out;
}

// Four magic bytes are followed by the file size as a little-endian word, here 16, and one byte of
// points for each of the eight places.
const std::vector<uint8_t> kPoints{'Q', 'O', 'B', 'P', 16, 0, 0, 0, 15, 12, 10, 8, 6, 4, 2, 1};

// Runs `what` over a cartridge whose MainRace archive holds the two files; returns the line
// (or "") and the built pack's sections through `check`.
std::string run_sections(const std::vector<uint8_t>& slots, const std::vector<uint8_t>& points,
                         void (*what)(ri_context*, const wrz_file_table*),
                         tova_rom_import_result* result = nullptr) {
    const std::vector<uint8_t> image = ferrow_cartridge(
        {{"data/MainRace.carc", ferrow_qobx({{"Item/ItemSlotList.dat", slots}, {"rankpoint.rpt", points}})}});
    std::string message;
    run_import(
        image, [&](ri_context* ctx) {
            // The file table is built from the header, so the header has to be read first.
            wrz_cartridge_header header;
            wrz_header(ctx, ctx->source, ctx->source_size, &header);
            wrz_file_table rom;
            wrz_rom_fs(&rom, ctx, ctx->source, ctx->source_size, &header);
            what(ctx, &rom);
        },
        &message, result);
    return message;
}

// These two give the converters the one signature that run_sections takes as a plain function
// pointer; the cup count is fixed here because such a pointer can't carry it.
void items(ri_context* ctx, const wrz_file_table* rom) { frrw_items_sections(ctx, rom); }
void three_cups(ri_context* ctx, const wrz_file_table* rom) { frrw_cup_scoring_sections(ctx, rom, 3); }

// Two bytes of shape come first, then the odds in the same item-by-item order as slot_list. The
// item count is free, so a table of the wrong shape can be made as well.
std::vector<uint8_t> table_with(uint8_t places, uint8_t items, const std::vector<std::pair<int, int>>& nonzero) {
    std::vector<uint8_t> out{places, items};
    out.resize(2 + size_t{places} * items, 0);
    for (const auto& [item, place] : nonzero) out[2 + size_t(item) * places + place] = 5;
    return out;
}

}  // namespace

TEST(FerrowItemRules, SlotListFaults) {
    // Item 17 has odds at each of the eight places, and yet rank 1 is reported as having none.
    // Odds on that item alone therefore do not count for the player table.
    std::vector<std::pair<int, int>> all_places_item17;
    for (int p = 0; p < 8; ++p) all_places_item17.push_back({17, p});
    // Items 0 to 16 have odds at each place, one more than the sixteen that slot_list gives. The
    // message counts places from 1, so the first one is named.
    std::vector<std::pair<int, int>> seventeen;
    for (int p = 0; p < 8; ++p)
        for (int k = 0; k < 17; ++k) seventeen.push_back({k, p});
    // What is kept is the count byte, two shape bytes and 8 * 18 odds, 147 bytes in all. The count
    // is then set to 1 to agree with the data, so the complaint is about the missing table 1 and
    // not about a truncated one.
    std::vector<uint8_t> one_table = slot_list();
    one_table.resize(1 + 2 + 8 * 18);
    one_table[0] = 1;
    // Losing a single byte at the end must be noticed, and must be blamed on table 8 and not on
    // the file as a whole.
    std::vector<uint8_t> cut = slot_list();
    cut.resize(cut.size() - 1);
    const struct {
        const char* what;
        std::vector<uint8_t> slots;
        const char* message;
    } cases[] = {
        {"empty file", {}, "MainRace.carc/Item/ItemSlotList.dat lacks odds table 0"},
        {"too few tables", one_table, "MainRace.carc/Item/ItemSlotList.dat lacks odds table 1"},
        {"two bytes", {9, 8}, "MainRace.carc/Item/ItemSlotList.dat table 0 is truncated"},
        {"last table cut short", cut, "MainRace.carc/Item/ItemSlotList.dat table 8 is truncated"},
        {"wrong shape", slot_list(2, table_with(8, 17, {{0, 0}})),
         "MainRace.carc/Item/ItemSlotList.dat table 2 is 8x17, not 8 places x 18 items"},
        {"odds on item 17 only", slot_list(0, table_with(8, 18, all_places_item17)),
         "item rules 514A4449 give rank 1 no player odds"},
        {"CPU table empty for rank 3", slot_list(1, table_with(8, 18, {{0, 0}, {0, 1}})),
         "item rules 514A4449 give rank 3 no CPU odds"},
        {"seventeen items at a place", slot_list(3, table_with(8, 18, seventeen)),
         "MainRace.carc/Item/ItemSlotList.dat place 1 has too many items"},
    };
    for (const auto& c : cases) EXPECT_EQ(run_sections(c.slots, kPoints, items), c.message) << c.what;
}

TEST(FerrowCupScoring, OneTablePerCupAndRefusedFiles) {
    tova_rom_import_result result{};
    ASSERT_EQ(run_sections(slot_list(), kPoints, three_cups, &result), "");
    orvane_asset_pack pack{};
    ASSERT_EQ(orvane_asset_pack_open(result.bytes, result.size, &pack), 0);
    EXPECT_EQ(pack.section_count, 3u);
    // The ids differ only in their last byte, which is the cup number counted from 1. The three
    // payloads are identical: magic, place count, the eight points copied from the file, and a
    // closing word of 3.
    for (uint32_t id : {0x514A4301u, 0x514A4302u, 0x514A4303u}) {
        orvane_asset_pack_section s{};
        ASSERT_EQ(orvane_asset_pack_find_section(&pack, 59, id, &s), 0) << id;
        const uint8_t expected[20] = {'G', 'P', 'T', '1', 8, 0, 0, 0, 15, 12, 10, 8, 6, 4, 2, 1, 3, 0, 0, 0};
        ASSERT_EQ(s.size, 20u);
        EXPECT_EQ(std::memcmp(s.data, expected, 20), 0);
    }
    // The pack was opened over result.bytes, so the result is released only after the last section
    // has been compared.
    tova_rom_import_free(&result);

    std::vector<uint8_t> wrong_size = kPoints;
    // The file is still 16 bytes long, so a size word of 17 must be refused. The short file below
    // is the reverse: 15 bytes whose size word says 16.
    wrong_size[4] = 17;
    std::vector<uint8_t> sixty_four = kPoints;
    // Points start at byte 8, so byte 10 belongs to place 3, the place named in the message.
    sixty_four[10] = 64;
    std::vector<uint8_t> other_magic = kPoints;
    other_magic[3] = 'Q';
    const struct {
        const char* what;
        std::vector<uint8_t> points;
        const char* message;
    } cases[] = {
        {"size word disagrees", wrong_size, "MainRace.carc/rankpoint.rpt is not an QOBP points table"},
        {"short file", std::vector<uint8_t>(kPoints.begin(), kPoints.begin() + 15),
         "MainRace.carc/rankpoint.rpt is not an QOBP points table"},
        {"other magic", other_magic, "MainRace.carc/rankpoint.rpt is not an QOBP points table"},
        {"64 points", sixty_four, "MainRace.carc/rankpoint.rpt awards 64 points for place 3"},
    };
    for (const auto& c : cases) EXPECT_EQ(run_sections(slot_list(), c.points, three_cups), c.message) << c.what;
}

TEST(FerrowPhysics, ProfilesDifferOnlyInTheirId) {
    tova_rom_import_result result{};
    std::vector<uint8_t> source{0};
    ASSERT_EQ(run_import(
                  source, [](ri_context* ctx) {
                      // A tag packs its four letters with the first one in the highest byte, so
                      // QJDP becomes 0x514A4450, the id used for the lookup below.
                      frrw_physics_section(ctx, frrw_tag("QJDP"));
                      frrw_physics_section(ctx, frrw_tag("T7QP"));
                  },
                  nullptr, &result),
              1);
    orvane_asset_pack pack{};
    ASSERT_EQ(orvane_asset_pack_open(result.bytes, result.size, &pack), 0);
    orvane_asset_pack_section a{};
    orvane_asset_pack_section b{};
    ASSERT_EQ(orvane_asset_pack_find_section(&pack, 102, 0x514A4450, &a), 0);
    ASSERT_EQ(orvane_asset_pack_find_section(&pack, 102, 0x54375150, &b), 0);
    ASSERT_EQ(a.size, 884u);
    ASSERT_EQ(b.size, 884u);
    EXPECT_EQ(std::memcmp(a.data, "KPH1", 4), 0);
    EXPECT_EQ(orvane_le32(a.data + 4), 2u);
    EXPECT_EQ(orvane_le32(a.data + 8), 884u);
    EXPECT_EQ(orvane_le32(a.data + 12), 0x514A4450u);
    EXPECT_EQ(orvane_le32(b.data + 12), 0x54375150u);
    // Bytes 12 to 15 hold the id and are left out of the comparison. The first 12 bytes and the
    // 868 after the id must match, which together with the id make up the 884.
    EXPECT_EQ(std::memcmp(a.data, b.data, 12), 0);
    EXPECT_EQ(std::memcmp(a.data + 16, b.data + 16, 868), 0);
    // Words 74..86 are the base stat levels, 9.0 each; 191..193 the engine classes.
    EXPECT_EQ(orvane_le32(a.data + 16 + 4 * 74), 589824u);
    EXPECT_EQ(orvane_le32(a.data + 16 + 4 * 191), 52429u);
    EXPECT_EQ(orvane_le32(a.data + 16 + 4 * 216), 65536u);
    tova_rom_import_free(&result);
}

// Every converter is real now: a missing request or archive is refused with one line.
TEST(FerrowPendingConverters, AnswerThatTheyAreNotAvailable) {
    std::vector<uint8_t> source{0};
    // The requests are null and the sound archive is null with length 0. Each converter has to
    // notice this before it reads through the pointer, and end the import with its own message.
    const struct {
        const char* what;
        std::function<void(ri_context*)> body;
        const char* message;
    } cases[] = {
        {"driver", [](ri_context* ctx) { frrw_driver_convert(ctx, nullptr, nullptr, nullptr); },
         "Ferrow driver conversion needs a driver request"},
        {"kart", [](ri_context* ctx) { frrw_kart_convert(ctx, nullptr, nullptr); },
         "Ferrow kart conversion needs a kart request"},
        // Sound is converted now: an archive that is no sound archive is refused, not passed.
        {"sound", [](ri_context* ctx) { frrw_sound_sequence(ctx, nullptr, 0, 74, 0); },
         "SDAT sequence 74: sound_data.sdat is not SDAT"},
    };
    for (const auto& c : cases) {
        std::string message;
        // run_import returns 0 for a refused import and 1 for one that produced a pack.
        EXPECT_EQ(run_import(source, c.body, &message), 0) << c.what;
        EXPECT_EQ(message, c.message) << c.what;
    }
}
