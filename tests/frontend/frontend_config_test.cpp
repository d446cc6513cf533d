/*
 * Builds small asset packs in memory and checks what the frontend reads from them: driver slots,
 * course sets, cups, songs and menu motion. menu_pack collects sections entry by entry, and open
 * serialises and opens them; build then fills a built with slots, sets and the config. Driver
 * pages hold nine cells with an unused centre after page 0, and most slot numbers in the tests
 * follow from that. Many tests also check that a refused input leaves its output untouched, using
 * sentinel values or earlier results.
 */
#include "frontend/frontend_config.h"
#include "frontend/frontend_flow.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/fnv.h"
#include "pack/asset_pack.h"
#include "support/le_bytes.h"
#include "support/raw_pack.h"

namespace {

// Wraps one payload as a pack entry. Version 1 is the default; catalogues and the motion section
// pass their own where the format depends on it.
raw_pack_entry section(uint32_t kind, uint32_t id, std::vector<uint8_t> payload, uint32_t version = 1) {
    raw_pack_entry e;
    e.kind = kind;
    e.content_id = id;
    e.version = version;
    e.payload = std::move(payload);
    return e;
}

// Copies exactly four characters, so the string's terminator stays out of the payload.
std::vector<uint8_t> tagged(const char* tag) { return std::vector<uint8_t>(tag, tag + 4); }

// A pack of characters, courses, rosters and catalogues built entry by entry.
struct menu_pack {
    // pack is opened on the bytes of image, so the menu_pack must outlive each use of the pointer
    // that open returns.
    std::vector<raw_pack_entry> entries;
    std::vector<uint8_t> image;
    orvane_asset_pack pack{};

    // A character is three sections under the same id, of kinds 2, 10 and 13. Only the first
    // carries the class; the other two need just to be there, with one byte each.
    void character(uint32_t id, uint32_t cls) {
        std::vector<uint8_t> p = tagged("CHR1");
        for (uint32_t w : {id, cls, id, id, cls}) le_append32(p, w);
        entries.push_back(section(2, id, p));
        entries.push_back(section(10, id, {1}));
        entries.push_back(section(13, id, {1}));
    }
    void base_characters() {
        // Base character id has class id - 1, which the cell and voice checks below rely on.
        for (uint32_t id = 1; id <= 8; ++id) character(id, id - 1);
    }
    void course(uint32_t id) {
        std::vector<uint8_t> p = tagged("CRS1");
        le_append32(p, id);
        entries.push_back(section(1, id, p));
    }
    struct cat_row {
        uint32_t course;
        uint8_t cup;
        uint8_t slot;
        uint16_t song;
        uint32_t number;
    };
    // A row takes 8 bytes in version 1 and 12 in version 2, which adds number. For version 1 the
    // number given in a cat_row is dropped.
    void catalogue(uint32_t id, uint32_t version, const std::vector<cat_row>& rows) {
        std::vector<uint8_t> p = tagged("CAT1");
        le_append32(p, static_cast<uint32_t>(rows.size()));
        for (const cat_row& r : rows) {
            le_append32(p, r.course);
            p.push_back(r.cup);
            p.push_back(r.slot);
            le_append16(p, r.song);
            if (version == 2) le_append32(p, r.number);
        }
        entries.push_back(section(37, id, p, version));
    }
    // Each row holds a driver id, a roster cell and a voice id, followed by two zero bytes. Voice
    // 0 leaves the voice to be taken from the driver's class.
    void roster(uint32_t section_id, const std::vector<std::array<uint32_t, 3>>& rows) {
        std::vector<uint8_t> p = tagged("DRV1");
        le_append32(p, static_cast<uint32_t>(rows.size()));
        for (const auto& r : rows) {
            le_append32(p, r[0]);
            p.push_back(static_cast<uint8_t>(r[1]));
            p.push_back(static_cast<uint8_t>(r[2]));
            p.push_back(0);
            p.push_back(0);
        }
        entries.push_back(section(79, section_id, p));
    }
    // Serialises what has been added so far, so entries added later are not in the opened pack.
    const orvane_asset_pack* open() {
        image = raw_pack_write(entries);
        EXPECT_EQ(orvane_asset_pack_open(image.data(), image.size(), &pack), 0);
        return &pack;
    }
};

struct built {
    orvane_frontend_driver_slot slots[72]{};
    orvane_frontend_course_set sets[64]{};
    orvane_frontend_config config{};
    int result = 0;
};

void build(const orvane_asset_pack* pack, built& b) { b.result = build_frontend_config(pack, b.slots, b.sets, &b.config); }

// Roster drivers 100.. of class 0, cells 1.
std::vector<std::array<uint32_t, 3>> roster_rows(menu_pack& m, uint32_t count) {
    // Also adds the characters to m, because a roster row needs its driver in the pack. Classes
    // run 0 to 7 and start over, so driver 109 has class 1.
    std::vector<std::array<uint32_t, 3>> rows;
    for (uint32_t i = 0; i < count; ++i) {
        m.character(100 + i, i % 8);
        rows.push_back({100 + i, 1, 0});
    }
    return rows;
}

TEST(FrontendConfig, TwentyCoursesWithoutCatalogueGiveFiveCupsAndTwentyOneFail) {
    for (uint32_t courses : {20u, 21u}) {
        menu_pack m;
        m.base_characters();
        // Courses are added in descending order with gaps between ids, so the ascending result
        // must come from sorting by id and not from pack order.
        for (uint32_t id = courses; id >= 1; --id) m.course(id * 3);
        built b;
        // A marker that shows whether a failing build touches the config.
        b.config.slot_count = 777;
        build(m.open(), b);
        if (courses == 21) {
            EXPECT_EQ(b.result, 0);
            EXPECT_EQ(b.config.slot_count, 777u) << "a failed build writes nothing";
            continue;
        }
        ASSERT_EQ(b.result, 1);
        ASSERT_EQ(b.config.course_set_count, 20u);
        // Four courses fill a cup: i = 5 is course 18 in group 1, slot 1.
        for (uint32_t i = 0; i < 20; ++i) {
            EXPECT_EQ(b.sets[i].course_id, (i + 1) * 3);
            EXPECT_EQ(b.sets[i].group, i / 4);
            EXPECT_EQ(b.sets[i].slot, i % 4);
            EXPECT_EQ(b.sets[i].present, 1);
        }
    }
}

TEST(FrontendConfig, BaseCharactersGiveNineSlotsWithAMissingOneNotPresent) {
    menu_pack m;
    // Character 4 is left out. Its cell keeps the id but is marked not present, so the later cells
    // do not move up.
    for (uint32_t id : {1u, 2u, 3u, 5u, 6u, 7u, 8u}) m.character(id, id - 1);
    m.course(1);
    built b;
    build(m.open(), b);
    ASSERT_EQ(b.result, 1);
    ASSERT_EQ(b.config.slot_count, 9u);
    const uint32_t ids[9] = {1, 2, 3, 4, 0, 5, 6, 7, 8};
    const uint8_t present[9] = {1, 1, 1, 0, 1, 1, 1, 1, 1};
    for (int c = 0; c < 9; ++c) {
        EXPECT_EQ(b.slots[c].character_id, ids[c]) << c;
        EXPECT_EQ(b.slots[c].present, present[c]) << c;
        EXPECT_EQ(b.slots[c].voice_id, 0u);
        EXPECT_EQ(b.slots[c].base_cell, 0);
    }
}

TEST(FrontendConfig, FiftySixRosterDriversFillSlotsNineToSeventyOne) {
    menu_pack m;
    m.base_characters();
    m.course(1);
    // 56 drivers plus the 7 empty centre cells of pages 1 to 7 make up the 63 slots from 9 to 71.
    m.roster(1, roster_rows(m, 56));
    built b;
    build(m.open(), b);
    ASSERT_EQ(b.result, 1);
    ASSERT_EQ(b.config.slot_count, 72u);
    uint32_t expected = 100;
    for (uint32_t s = 9; s < 72; ++s) {
        if (s % 9 == 4) {
            EXPECT_EQ(b.slots[s].character_id, 0u) << s;
            EXPECT_EQ(b.slots[s].present, 0) << s;
            continue;
        }
        EXPECT_EQ(b.slots[s].character_id, expected) << s;
        const uint32_t cls = (expected - 100) % 8;
        // Classes 4 to 7 move one cell on to skip the centre: class 5 gives cell 6, whose base
        // character is id 6.
        const uint8_t cell = static_cast<uint8_t>(cls < 4 ? cls : cls + 1);
        EXPECT_EQ(b.slots[s].base_cell, cell) << s;
        // With no voice in the roster row, the driver speaks with the base character of its class.
        EXPECT_EQ(b.slots[s].voice_id, b.slots[cell].character_id) << s;
        EXPECT_EQ(b.slots[s].roster_cell, 1) << s;
        ++expected;
    }
    EXPECT_EQ(expected, 156u);

    menu_pack over;
    over.base_characters();
    over.course(1);
    over.roster(1, roster_rows(over, 56));
    over.character(200, 0);
    // The 57th driver comes from a second roster section, so the limit applies to the rosters
    // together.
    over.roster(2, {{200, 2, 0}});
    built b2;
    build(over.open(), b2);
    EXPECT_EQ(b2.result, 0);
}

TEST(FrontendConfig, RosterVoiceAndPagePadding) {
    menu_pack m;
    m.base_characters();
    m.course(1);
    m.character(30, 6);
    // The row names voice 2, which wins over the class: class 6 alone would give cell 7 and voice
    // 7. The cell still follows the class.
    m.roster(1, {{30, 3, 2}});
    built b;
    build(m.open(), b);
    ASSERT_EQ(b.result, 1);
    // One driver opens a whole page, so the count goes from 9 to 18 and the other eight slots stay
    // empty.
    EXPECT_EQ(b.config.slot_count, 18u);
    EXPECT_EQ(b.slots[9].character_id, 30u);
    EXPECT_EQ(b.slots[9].voice_id, 2u);
    EXPECT_EQ(b.slots[9].base_cell, 7);
    EXPECT_EQ(b.slots[9].roster_cell, 3);
    for (int s = 10; s < 18; ++s) EXPECT_EQ(b.slots[s].character_id, 0u);
}

TEST(FrontendConfig, CatalogueRowsThatBreakTheRulesFailTheBuild) {
    using rows = std::vector<menu_pack::cat_row>;
    struct catalogue_case {
        const char* name;
        uint32_t id;
        uint32_t version;
        rows r;
        int result;
    };
    // Limits are tested from both sides where possible: numbers 43 and 47 pass in catalogues 1 and
    // 3, while 44 and 48 fail; catalogue 4 takes 255. Cups and slots count from 0, so cup 5 and
    // slot 4 are the first ones out of range.
    const catalogue_case cases[] = {
        {"valid gp", 1, 2, {{1, 0, 0, 5, 0}, {2, 0, 1, 0, 43}}, 1},
        {"repeated course", 1, 2, {{1, 0, 0, 0, 0}, {1, 1, 0, 0, 1}}, 0},
        {"repeated cup and slot", 1, 1, {{1, 2, 3, 0, 0}, {2, 2, 3, 0, 0}}, 0},
        {"cup 5", 1, 1, {{1, 5, 0, 0, 0}}, 0},
        {"slot 4", 1, 1, {{1, 0, 4, 0, 0}}, 0},
        {"gp number 44", 1, 2, {{1, 0, 0, 0, 44}}, 0},
        {"unknown course", 1, 1, {{99, 0, 0, 0, 0}}, 0},
        {"battle cup 0", 3, 2, {{1, 0, 0, 0, 47}, {2, 0, 1, 0, 0}, {3, 0, 2, 0, 0}, {4, 0, 3, 0, 0}}, 1},
        {"battle cup 1", 3, 1, {{1, 1, 0, 0, 0}}, 0},
        {"battle five rows", 3, 1, {{1, 0, 0, 0, 0}, {2, 0, 1, 0, 0}, {3, 0, 2, 0, 0}, {4, 0, 3, 0, 0}, {5, 0, 0, 0, 0}}, 0},
        {"battle number 48", 3, 2, {{1, 0, 0, 0, 48}}, 0},
        {"custom course 300", 4, 1, {{300, 0, 0, 0, 0}}, 0},
        {"custom number 255", 4, 2, {{1, 4, 3, 0, 255}}, 1},
    };
    for (const catalogue_case& c : cases) {
        menu_pack m;
        m.base_characters();
        // Course 300 is in the pack, so its case fails on the id itself, whereas course 99 fails
        // because the pack lacks it.
        for (uint32_t id : {1u, 2u, 3u, 4u, 5u, 300u}) m.course(id);
        m.catalogue(c.id, c.version, c.r);
        // The other catalogues are tested next to a one-row catalogue 1. Its course takes sets[0]
        // even though it is added last, so the rows under test begin at sets[1].
        if (c.id != 1) m.catalogue(1, 1, {{5, 0, 0, 0, 0}});
        built b;
        build(m.open(), b);
        EXPECT_EQ(b.result, c.result) << c.name;
        if (c.result == 1 && c.id == 3) {
            ASSERT_EQ(b.config.course_set_count, 5u);
            EXPECT_EQ(b.sets[1].group, 10);
        }
        // Cup 4 of catalogue 4 comes out as group 15, as cup 0 of catalogue 3 comes out as 10.
        if (c.result == 1 && c.id == 4) {
            EXPECT_EQ(b.sets[1].group, 15);
        }
    }
}

TEST(FrontendConfig, CupTracksAndGpCup) {
    menu_pack m;
    m.base_characters();
    for (uint32_t id = 1; id <= 8; ++id) m.course(id);
    // Cup 0 has three tracks and cup 1 has four, to separate reading a partial cup from demanding
    // a full one.
    m.catalogue(1, 2, {{1, 0, 0, 3, 10}, {2, 0, 1, 0, 11}, {3, 0, 2, 0, 12}, {4, 1, 0, 0, 1}, {5, 1, 1, 0, 2}, {6, 1, 2, 0, 3}, {7, 1, 3, 0, 4}});
    m.catalogue(2, 1, {{8, 0, 0, 9, 0}});
    const orvane_asset_pack* pack = m.open();
    orvane_frontend_cup cup{};
    // The result has one bit per filled slot: slots 0, 1 and 2 give 1 + 2 + 4 = 7.
    EXPECT_EQ(orvane_frontend_cup_tracks(pack, 0, &cup), 7u);
    EXPECT_EQ(cup.course_ids[2], 3u);
    EXPECT_EQ(cup.base_numbers[1], 11);
    EXPECT_EQ(cup.catalog, 0);
    orvane_frontend_cup untouched{};
    untouched.cup = 99;
    // A GP cup needs four tracks, so cup 0 is refused and the marker 99 survives.
    EXPECT_EQ(orvane_frontend_gp_cup(pack, 0, &untouched), 0);
    EXPECT_EQ(untouched.cup, 99);
    ASSERT_EQ(orvane_frontend_gp_cup(pack, 1, &cup), 1);
    EXPECT_EQ(cup.cup, 1);
    EXPECT_EQ(cup.course_ids[3], 7u);
    EXPECT_EQ(orvane_frontend_cup_tracks(pack, 10, &cup), 0u) << "battle has no cups";
    EXPECT_EQ(orvane_frontend_cup_tracks(pack, 16, &cup), 0u);
    EXPECT_EQ(orvane_frontend_cup_tracks(pack, 5, &cup), 0u) << "the Extra catalogue is version 1";

    uint16_t song = 0;
    EXPECT_EQ(orvane_frontend_course_song(pack, 1, &song), 1);
    EXPECT_EQ(song, 3);
    // Songs are looked up across catalogues, and a version 1 catalogue serves for them although it
    // has no base numbers.
    EXPECT_EQ(orvane_frontend_course_song(pack, 8, &song), 1);
    EXPECT_EQ(song, 9);
    EXPECT_EQ(orvane_frontend_course_song(pack, 2, &song), 0) << "song 0 is no song";
    EXPECT_EQ(orvane_frontend_course_song(pack, 42, &song), 0);
}

TEST(FrontendConfig, CupWithRepeatedBaseNumberFails) {
    menu_pack m;
    m.base_characters();
    for (uint32_t id = 1; id <= 4; ++id) m.course(id);
    // Two tracks of one cup share base number 7, which voids the whole cup and not just the second
    // track.
    m.catalogue(1, 2, {{1, 0, 0, 0, 7}, {2, 0, 1, 0, 7}});
    orvane_frontend_cup cup{};
    EXPECT_EQ(orvane_frontend_cup_tracks(m.open(), 0, &cup), 0u);
}

// Each triple gives driver, donor and flags; the remaining fields of the row stay zero.
std::vector<orvane_driver_3d_row> rows_3d(std::initializer_list<std::array<uint32_t, 3>> rows) {
    std::vector<orvane_driver_3d_row> out;
    for (const auto& r : rows) {
        orvane_driver_3d_row row{};
        row.driver_id = r[0];
        row.donor_driver = r[1];
        row.flags = r[2];
        out.push_back(row);
    }
    return out;
}

TEST(FrontendConfig, ThreeDAndPlatformAppends) {
    menu_pack m;
    m.base_characters();
    m.course(1);
    built b;
    build(m.open(), b);
    ASSERT_EQ(b.result, 1);
    // Unlisted (flags 0), already present (id 3) and donor 9 (no page-0 cell) are left out.
    const auto rows = rows_3d({{40, 2, 1}, {41, 6, 0}, {3, 1, 1}, {42, 9, 1}, {43, 5, 1}});
    // Two of the five rows remain. They start a new page at slot 9 and take voice and cell from
    // their donor: donor 2 sits in cell 1, donor 5 in cell 5.
    ASSERT_EQ(orvane_frontend_add_3d_drivers(rows.data(), rows.size(), b.slots, &b.config), 1);
    EXPECT_EQ(b.config.slot_count, 18u);
    EXPECT_EQ(b.slots[9].character_id, 40u);
    EXPECT_EQ(b.slots[9].base_cell, 1);
    EXPECT_EQ(b.slots[9].voice_id, 2u);
    EXPECT_EQ(b.slots[9].is_3d, 1);
    EXPECT_EQ(b.slots[10].character_id, 43u);
    EXPECT_EQ(b.slots[10].base_cell, 5);

    // Platform rows follow other rules: driver 2 is added although it is already a base character
    // and its flags are 0. With donor 0 it uses its own cell and voice.
    const auto platform = rows_3d({{2, 0, 0}, {50, 7, 1}, {51, 7, 0}});
    ASSERT_EQ(orvane_frontend_add_platform_drivers(platform.data(), platform.size(), 3, b.slots, &b.config), 1);
    EXPECT_EQ(b.config.slot_count, 27u);
    EXPECT_EQ(b.slots[18].character_id, 2u);
    EXPECT_EQ(b.slots[18].voice_id, 2u);
    EXPECT_EQ(b.slots[18].base_cell, 1);
    EXPECT_EQ(b.slots[19].character_id, 50u);
    EXPECT_EQ(b.slots[19].base_cell, 7);
    // The whole page is marked, including its empty cells; slot 22 is the centre, 18 + 4.
    for (int s = 18; s < 27; ++s) EXPECT_EQ(b.slots[s].platform, 3) << s;
    EXPECT_EQ(b.slots[22].character_id, 0u);
    // Platform 0 is refused, while an empty list for a valid platform succeeds.
    EXPECT_EQ(orvane_frontend_add_platform_drivers(platform.data(), platform.size(), 0, b.slots, &b.config), 0);
    EXPECT_EQ(orvane_frontend_add_platform_drivers(nullptr, 0, 4, b.slots, &b.config), 1);

    std::vector<orvane_driver_3d_row> many;
    // From 27 slots, five pages of eight usable cells remain, which is 40 places for 50 drivers.
    // The call must fail before writing any of them.
    for (uint32_t id = 60; id < 110; ++id) many.push_back(rows_3d({{id, 1, 1}})[0]);
    EXPECT_EQ(orvane_frontend_add_3d_drivers(many.data(), many.size(), b.slots, &b.config), 0);
    EXPECT_EQ(b.config.slot_count, 27u);
    EXPECT_EQ(b.slots[27].character_id, 0u);
    EXPECT_EQ(b.slots[19].character_id, 50u);
}

// Lays out 16 bytes of header, 37 position pairs up to byte 164, 1024 sine words up to 4260 and
// ten cup positions up to 4280. The optional heading part follows; group g has g + 1 letters, each
// with an image id and a position. strip_hashes needs four entries when headings is true and is
// not read otherwise.
std::vector<uint8_t> motion_payload(bool headings, const std::vector<uint32_t>& strip_hashes) {
    std::vector<uint8_t> p = tagged("FEM1");
    for (uint32_t w : {9u, 14u, 5u}) le_append32(p, w);
    for (int i = 0; i < 37; ++i) {
        le_append16(p, static_cast<uint16_t>(i));
        le_append16(p, static_cast<uint16_t>(-i));
    }
    for (int i = 0; i < 1024; ++i) le_append32(p, static_cast<uint32_t>(i * 10));
    for (int i = 0; i < 10; ++i) le_append16(p, 1024);
    if (!headings) return p;
    const std::vector<uint8_t> tag = tagged("MHG1");
    p.insert(p.end(), tag.begin(), tag.end());
    le_append32(p, 4);
    for (uint32_t g = 0; g < 4; ++g) {
        le_append32(p, g + 1);
        le_append32(p, 500 + g);
        le_append32(p, strip_hashes[g]);
        for (uint32_t l = 0; l <= g; ++l) {
            le_append32(p, 600 + l);
            // Letters sit at -1024 and 1024, so the test also covers negative positions, stored as
            // two's complement.
            le_append16(p, static_cast<uint16_t>(-1024));
            le_append16(p, 1024);
        }
    }
    return p;
}

TEST(FrontendConfig, MotionLoadAndHeadingStrips) {
    const std::vector<uint8_t> strip = {1, 2, 3, 4};
    const uint32_t hash = tova_fnv1a32(strip.data(), strip.size());
    menu_pack m;
    m.base_characters();
    m.course(1);
    // Only group 2 gets a hash that does not match its strip, so the art flags must be 1 << 2 = 4.
    m.entries.push_back(section(92, 1, motion_payload(true, {hash, hash, hash ^ 1u, hash}), 3));
    for (uint32_t g = 0; g < 4; ++g) m.entries.push_back(section(15, 500 + g, strip));
    const orvane_asset_pack* pack = m.open();
    orvane_frontend_motion view{};
    ASSERT_EQ(orvane_frontend_motion_load(pack, &view), 1);
    // 8 bytes of heading header, 12 for each of the four groups and 8 for each of the 1 + 2 + 3 +
    // 4 letters.
    EXPECT_EQ(view.size, 4280u + 8u + 4u * 12u + 10u * 8u);
    orvane_frontend_motion_rules rules{};
    ASSERT_EQ(orvane_frontend_motion_rules_read(pack, &rules), 1);
    EXPECT_EQ(rules.heading_art_flags, 4) << "only the modded strip's bit";
    // The cursor weights are every 32nd sine entry: the first is entry 32, 320, and the last is
    // entry 256, 2560.
    EXPECT_EQ(rules.cursor_sine[0], 320);
    EXPECT_EQ(rules.cursor_sine[7], 2560);
    EXPECT_EQ(rules.headings.groups[3].letter_count, 4);
    EXPECT_EQ(rules.headings.groups[3].letters[3].image_id, 603u);
    EXPECT_EQ(rules.headings.groups[3].letters[3].x, -1024);

    auto flow = std::make_unique<orvane_frontend_flow>();
    // The page is set by hand, without init, so that configuring the motion has a heading to start
    // at once.
    flow->page = 3;
    ASSERT_EQ(orvane_frontend_configure_motion(pack, flow.get()), 1);
    EXPECT_EQ(flow->motion_installed, 1);
    EXPECT_EQ(flow->heading_art_changed, 4);
    EXPECT_EQ(flow->title_cursor_sine_set, 1);
    EXPECT_EQ(flow->title_cursor_sine[1], 640u);
    EXPECT_EQ(flow->sine[1023], 10230);
    EXPECT_EQ(flow->heading_active, 1);
    EXPECT_EQ(flow->heading_letter_count, 1) << "the mode page shows group 0";

    menu_pack missing;
    missing.base_characters();
    missing.course(1);
    missing.entries.push_back(section(92, 1, motion_payload(true, {hash, hash, hash, hash})));
    // The payload names four strips but only three are added.
    for (uint32_t g = 0; g < 3; ++g) missing.entries.push_back(section(15, 500 + g, strip));
    EXPECT_EQ(orvane_frontend_motion_rules_read(missing.open(), &rules), 0) << "a missing strip fails";
    // Uses the pack opened on the line before, on a flow that already has motion installed.
    EXPECT_EQ(orvane_frontend_configure_motion(&missing.pack, flow.get()), 0);
    EXPECT_EQ(flow->motion_installed, 1) << "a failed configuration leaves the flow as it was";

    menu_pack none;
    none.course(1);
    // A pack without a motion section is no error: loading succeeds with an empty view, and
    // configuring then switches off the motion installed earlier.
    EXPECT_EQ(orvane_frontend_motion_load(none.open(), &view), 1);
    EXPECT_EQ(view.payload, nullptr);
    ASSERT_EQ(orvane_frontend_configure_motion(&none.pack, flow.get()), 1);
    EXPECT_EQ(flow->motion_installed, 0);
    EXPECT_EQ(flow->title_cursor_sine_set, 0);
}

TEST(FrontendConfig, InvalidMotionPayloadsAreRefused) {
    struct motion_case {
        const char* name;
        size_t at;  // byte to change, or SIZE_MAX to cut the last byte
        uint8_t value;
    };
    // Each case changes one byte of a valid payload. Byte 17 is the high byte of the first
    // position, so 0x05 makes it 1280; byte 166 is the third byte of the first sine, so 0x01 makes
    // it 65536; byte 4261 turns the first cup position from 1024 into 32512.
    const motion_case cases[] = {
        {"magic", 0, 'X'},
        {"header word", 8, 13},
        {"position above 1024", 17, 0x05},
        {"sine above 32768", 164 + 2, 0x01},
        {"cup position", 4261, 0x7F},
        {"size 4281", SIZE_MAX, 0},
    };
    for (const motion_case& c : cases) {
        std::vector<uint8_t> payload = motion_payload(false, {});
        // SIZE_MAX marks the size case, where one byte is appended to make 4281.
        if (c.at == SIZE_MAX) {
            payload.push_back(0);
        } else {
            payload[c.at] = c.value;
        }
        menu_pack m;
        m.course(1);
        m.entries.push_back(section(92, 1, payload));
        orvane_frontend_motion view{};
        EXPECT_EQ(orvane_frontend_motion_load(m.open(), &view), 0) << c.name;
        EXPECT_EQ(view.payload, nullptr) << c.name;
    }
    menu_pack plain;
    plain.course(1);
    std::vector<uint8_t> payload = motion_payload(false, {});
    // Cuts off exactly the ten cup positions; a payload that ends after the sine table is still
    // accepted.
    payload.resize(4260);
    plain.entries.push_back(section(92, 1, payload));
    orvane_frontend_motion view{};
    EXPECT_EQ(orvane_frontend_motion_load(plain.open(), &view), 1);
    EXPECT_EQ(view.size, 4260u);
}

}  // namespace
