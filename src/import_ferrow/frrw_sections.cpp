/*
 * Builds binary section payloads from the fixed tables here and from two files inside the main
 * race archive. Each writer fills a fresh buffer with a four-byte magic, a few header words and
 * its data, then hands it to ri_section and does not free it here. For items the path is
 * frrw_slot_table, which finds a table in the slot list, then fill_odds, which packs it into
 * per-rank lists, then frrw_item_odds_section, which checks and writes those lists. Malformed
 * input ends in ri_fail, and the code after such a call relies on it not returning.
 */
#include "import_ferrow/frrw_sections.h"

#include <cstring>

#include "import_ferrow/wrz_archive.h"
#include "pack/item_table.h"

namespace {

constexpr uint32_t kRuleWords = 89;
constexpr uint32_t kSlotItems = 18;  // the slot list's items; the last is never used
// fill_odds stops one item before the end of the list, so the slot numbers it passes to
// orvane_item_of_ferrow_slot stay below ORVANE_ITEM_FERROW_SLOTS. This check keeps the two counts
// in step.
static_assert(ORVANE_ITEM_FERROW_SLOTS + 1 == kSlotItems);
constexpr const char kMainRace[] = "data/MainRace.carc";


// Copied word for word into the payload ahead of the odds, so the order is part of the format. An
// initializer with fewer than 89 values would still compile and be padded with zeros; recount
// after an edit.
constexpr uint32_t kRules[kRuleWords] = {
    1, 48, 8, 16, 64, 16384, 600, 30, 4, 81920, 6554, 98304, 32768,
    0, 4, 8, 1572864, 131072, 262144, 65536, 7, 49152, 1572864, 65536, 16384, 10,
    600, 10, 524288, 262144, 642253, 40, 60, 16384, 131072, 80, 786432, 98304, 600,
    300, 200, 1048576, 98304, 180, 32768, 32768, 180, 120, 20, 40, 786432, 524288,
    // The roulette's faces.
    ORVANE_GP_ITEM_GREEN_SHELL, ORVANE_GP_ITEM_TRIPLE_GREEN, ORVANE_GP_ITEM_RED_SHELL, ORVANE_GP_ITEM_TRIPLE_RED,
    ORVANE_GP_ITEM_NETTIK_SHELL, ORVANE_GP_ITEM_BANANA, ORVANE_GP_ITEM_MUSHROOM, ORVANE_GP_ITEM_TRIPLE_MUSHROOM,
    ORVANE_GP_ITEM_GOLDEN_MUSHROOM, ORVANE_GP_ITEM_STAR,
    2, 2, 2,
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2};

// The two table fields are indexes into the slot list. places is the width both tables must have,
// and it also selects the rank mapping in rank_place.
struct item_profile {
    const char tag[5];
    uint32_t player_table;
    uint32_t cpu_table;
    uint32_t places;
};
constexpr item_profile kProfiles[3] = {{"QJDI", 0, 1, 8}, {"QJDV", 2, 3, 8}, {"QJDB", 7, 8, 3}};

// The place whose odds a rank draws from: with three places, rank 1 alone, ranks 2-3, the rest.
uint32_t rank_place(uint32_t rank, uint32_t places) {
    // Ranks count from 1 and the result is a column counting from 0, so rank 8 of 8 reads column
    // 7. A width other than 8 is taken as three places.
    if (places == 8) return rank - 1;
    return rank == 1 ? 0 : rank <= 3 ? 1
                                     : 2;
}

// Packs the items with nonzero odds at the front of each rank's 16 words and leaves the rest
// untouched. The caller must pass zeroed memory, because a zero word is what marks an unused
// entry.
void fill_odds(ri_context* ctx, const uint8_t* table, uint32_t places, uint32_t* out) {
    for (uint32_t rank = 1; rank <= FRRW_ODDS_RANKS; ++rank) {
        const uint32_t place = rank_place(rank, places);
        uint32_t* entries = out + (rank - 1) * FRRW_ODDS_PER_RANK;
        uint32_t count = 0;
        for (uint32_t item = 0; item + 1 < kSlotItems; ++item) {
            // Rows are items and columns are places: with 8 places, item 2 at place 1 is byte 17.
            const uint32_t odds = table[item * places + place];
            if (odds == 0) continue;
            // Seventeen items are scanned but a rank holds 16, so a column with no zero odds would
            // overrun into the next rank without this check.
            if (count == FRRW_ODDS_PER_RANK) {
                ri_fail(ctx, "MainRace.carc/Item/ItemSlotList.dat place %u has too many items", place + 1);
            }
            // Odds go in the upper half and the item in the lower: odds 20 for item 5 give
            // 0x00140005. As the odds are nonzero here, a used entry can't be mistaken for an
            // empty one.
            entries[count++] = odds << 16 | orvane_item_of_ferrow_slot(item);
        }
    }
}

}  // namespace

const int32_t frrw_physics[FRRW_PHYSICS_WORDS] = {
    10, 0, 0, 0, 327680, 3276800, 327680, 6553600, 1310720, 6553600, 458752, 1572864, 393, 1049, 49152, 49152,
    59965, 56033, 18350080, 13107200, 38666240, 28180480, 58982400, 43253760, 1376256, 2621440, 69140, 75366,
    1717043, 1599078, 4718592, 7208960,
    69140, 75366, 1592525, 1474560, 1048576, 2293760, 85524, 91750, 2693530, 2464154, 1474560, 1682091, 1441792,
    1605632, 1409024, 1572864,
    1507328, 1671168, 1311, 1966, 1638, 2294, 98304, 39322, 1311, 1966, 1638, 2294, 98304, 39322, 1311, 1966,
    1638, 2294, 98304, 39322, 1311, 1966, 1638, 2294, 98304, 39322, 589824, 589824, 589824, 589824, 589824, 589824,
    589824, 589824, 589824, 589824, 589824, 589824, 589824, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, -262144, 196608, 0, 65536, 131072, -131072, -131072, -131072, -131072, 131072, 131072, 131072, 131072,
    -262144, 196608,
    0, 65536, 131072, -131072, -131072, -131072, -131072, 131072, 131072, 131072, 131072, -131072, 131072, 0, 0,
    65536,
    -65536, -65536, -65536, -65536, 65536, 65536, 65536, 65536, 196608, -131072, 0, 0, -65536, 131072, 131072,
    131072,
    131072, -65536, -65536, -65536, -65536, 196608, -131072, 0, 0, -65536, 131072, 131072, 131072, 131072, -65536,
    -65536,
    -65536, -65536, 327680, -196608, 0, -65536, -131072, 196608, 196608, 196608, 196608, -131072, -131072, -131072,
    -131072, 52429,
    58982, 65536, 49152, 60293, 65536, 655360, 524288, 32768, 5461, 524288, 16384, 786432, 60, 78643, 4305715,
    226617,
    2359296, 655, 6554, 32768, 22938, 536870912, 60, 60, 65536};

void frrw_physics_section(ri_context* ctx, uint32_t profile_id) {
    ri_buffer* payload = ri_buf(ctx);
    ri_put(ctx, payload, "KPH1", 4);
    // The 3 is the number of words that follow. The size word covers the whole payload: 4 bytes of
    // magic, 12 of header and 217 words make 884. The 2 is the same version that ri_section
    // receives below.
    ri_words(ctx, payload, 3, 2, 16 + 4 * FRRW_PHYSICS_WORDS, profile_id);
    for (int32_t word : frrw_physics) ri_i32(ctx, payload, word);
    ri_section(ctx, 102, profile_id, 2, payload);
}

void frrw_item_odds_section(ri_context* ctx, uint32_t content_id,
                            const uint32_t player[FRRW_ODDS_RANKS * FRRW_ODDS_PER_RANK],
                            const uint32_t cpu[FRRW_ODDS_RANKS * FRRW_ODDS_PER_RANK]) {
    for (uint32_t rank = 0; rank < FRRW_ODDS_RANKS; ++rank) {
        // Entries are packed from the front, so a zero first word means the whole rank is empty.
        if (player[rank * FRRW_ODDS_PER_RANK] == 0) {
            ri_fail(ctx, "item rules %08X give rank %u no %s odds", content_id, rank + 1, "player");
        }
        if (cpu[rank * FRRW_ODDS_PER_RANK] == 0) {
            ri_fail(ctx, "item rules %08X give rank %u no %s odds", content_id, rank + 1, "CPU");
        }
    }
    constexpr uint32_t odds_words = FRRW_ODDS_RANKS * FRRW_ODDS_PER_RANK;
    ri_buffer* payload = ri_buf(ctx);
    ri_put(ctx, payload, "MIR1", 4);
    // 16 + 4 * (89 + 2 * 128) gives 1396 bytes, magic included. Changing the rules or the odds
    // dimensions changes this size.
    ri_words(ctx, payload, 3, 1, 16 + 4 * (kRuleWords + 2 * odds_words), content_id);
    ri_words_array(ctx, payload, kRules, kRuleWords);
    ri_words_array(ctx, payload, player, odds_words);
    ri_words_array(ctx, payload, cpu, odds_words);
    ri_section(ctx, 103, content_id, 1, payload);
}

// Walks the list from its start, since tables vary in size and there is no offset table. Byte 0 is
// the table count; each table is a places byte, an items byte and then places * items odds. The
// result points into bytes, so it is valid only as long as they are.
const uint8_t* frrw_slot_table(ri_context* ctx, const uint8_t* bytes, uint64_t length, uint32_t index,
                               uint32_t places) {
    if (length == 0 || index >= bytes[0]) {
        ri_fail(ctx, "MainRace.carc/Item/ItemSlotList.dat lacks odds table %u", index);
    }
    if (length <= 2) ri_fail(ctx, "MainRace.carc/Item/ItemSlotList.dat table %u is truncated", index);
    uint64_t at = 1;
    for (uint32_t table = 0;; ++table) {
        // at never passes length, because the table before was proven to fit before at moved on;
        // the subtraction therefore can't wrap.
        if (length - at < 2) ri_fail(ctx, "MainRace.carc/Item/ItemSlotList.dat table %u is truncated", index);
        const uint32_t table_places = bytes[at];
        const uint32_t items = bytes[at + 1];
        const uint64_t odds = uint64_t{table_places} * items;
        if (length - at - 2 < odds) ri_fail(ctx, "MainRace.carc/Item/ItemSlotList.dat table %u is truncated", index);
        if (table == index) {
            if (table_places != places || items != kSlotItems) {
                ri_fail(ctx, "MainRace.carc/Item/ItemSlotList.dat table %u is %ux%u, not %u places x 18 items", index,
                        table_places, items, places);
            }
            return bytes + at + 2;
        }
        // An 8 x 18 table advances by 146 bytes: two of header and 144 of odds.
        at += 2 + odds;
    }
}

void frrw_items_sections(ri_context* ctx, const wrz_file_table* rom) {
    const ri_bytes archive = wrz_file(ctx, rom, kMainRace);
    wrz_file_table main_race;
    wrz_qobx(&main_race, ctx, archive.data, archive.size, kMainRace);
    const ri_bytes list = wrz_file(ctx, &main_race, "Item/ItemSlotList.dat");
    for (const item_profile& profile : kProfiles) {
        const uint8_t* player_table = frrw_slot_table(ctx, list.data, list.size, profile.player_table, profile.places);
        const uint8_t* cpu_table = frrw_slot_table(ctx, list.data, list.size, profile.cpu_table, profile.places);
        // The zeroing matters: fill_odds writes used entries only, and the check for empty ranks
        // reads the first word.
        uint32_t player[FRRW_ODDS_RANKS * FRRW_ODDS_PER_RANK] = {};
        uint32_t cpu[FRRW_ODDS_RANKS * FRRW_ODDS_PER_RANK] = {};
        fill_odds(ctx, player_table, profile.places, player);
        fill_odds(ctx, cpu_table, profile.places, cpu);
        frrw_item_odds_section(ctx, frrw_tag(profile.tag), player, cpu);
    }
    // The table stays open until here because the loop reads the slot list taken from it for every
    // profile.
    wrz_table_free(ctx, &main_race);
}

void frrw_cup_scoring_sections(ri_context* ctx, const wrz_file_table* rom, uint32_t cup_count) {
    const ri_bytes archive = wrz_file(ctx, rom, kMainRace);
    wrz_file_table main_race;
    wrz_qobx(&main_race, ctx, archive.data, archive.size, kMainRace);
    const ri_bytes file = wrz_file(ctx, &main_race, "rankpoint.rpt");
    // The minimum of 16 covers the 8-byte header and the eight point bytes read below, and the
    // stored size must equal the real one.
    if (file.size < 16 || std::memcmp(file.data, "QOBP", 4) != 0 || ri_le32(file.data + 4) != file.size) {
        ri_fail(ctx, "MainRace.carc/rankpoint.rpt is not an QOBP points table");
    }
    uint8_t points[8];
    for (uint32_t place = 0; place < 8; ++place) {
        points[place] = file.data[8 + place];
        if (points[place] > 63) {
            ri_fail(ctx, "MainRace.carc/rankpoint.rpt awards %u points for place %u", points[place], place + 1);
        }
    }
    // Every cup gets its own copy of the same eight points; only the id differs, so cup 2 is
    // 0x514A4303.
    for (uint32_t cup = 0; cup < cup_count; ++cup) {
        ri_buffer* payload = ri_buf(ctx);
        ri_put(ctx, payload, "GPT1", 4);
        ri_u32(ctx, payload, 8);
        ri_put(ctx, payload, points, sizeof points);
        ri_u32(ctx, payload, 3);
        ri_section(ctx, 59, FRRW_CUP_SCORING_BASE_ID + cup, 2, payload);
    }
    wrz_table_free(ctx, &main_race);
}
