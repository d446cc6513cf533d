/*
 * Checks the lookups that resolve courses, characters, roster drivers and an import stamp from an
 * asset pack. Helpers encode rows as little-endian bytes, Content collects them as pack entries,
 * and open_pack serialises and opens the result for the registry calls. Most tests take a small
 * valid content, apply one change and compare the returned status. Output records are filled with
 * a pattern first, so a failing call is shown to write nothing. A character counts as a base
 * character as long as no roster section names it, which decides many of the class and voice
 * results.
 */
#include "pack/content_registry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "pack/asset_pack.h"
#include "support/le_bytes.h"
#include "support/raw_pack.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Overwrites the first four bytes without the terminating zero, so the buffer must already hold at
// least four.
void put_tag(Bytes& b, const char* tag) { std::memcpy(b.data(), tag, 4); }

// Course row, 68 bytes: "CRS1", id, kind value, nine section ids, five trailing words.
struct CourseRow {
    uint32_t id;
    uint32_t kind_value = 0x101;
    // These have no default, so a row must be value-initialised, as course() does, or they stay
    // indeterminate.
    uint32_t rules, route, world, material, road, sky, minimap;
    uint32_t hud = 1, collision = 1;
    uint32_t trailing[5] = {};
};

// As the importer writes it: the course id names its own sections, HUD and collision are 1.
CourseRow course(uint32_t id) {
    CourseRow r{};
    r.id = id;
    r.kind_value = 0x101;
    r.rules = r.route = r.world = r.material = r.road = r.sky = r.minimap = id;
    r.hud = r.collision = 1;
    return r;
}

// The order of the word list is the row format: word i lands at offset 4 + 4 * i, so rules sit at
// 12, sky at 32, HUD at 40 and collision at 44. Tests patch fields by these offsets. Four tag
// bytes, 11 words and five trailing words add up to 68.
Bytes crs1(const CourseRow& r) {
    Bytes b(68, 0);
    put_tag(b, "CRS1");
    const uint32_t words[] = {r.id, r.kind_value, r.rules, r.route, r.world,
                              r.material, r.road, r.sky, r.minimap, r.hud, r.collision};
    for (size_t i = 0; i < 11; ++i) le_put32(b, 4 + 4 * i, words[i]);
    for (size_t i = 0; i < 5; ++i) le_put32(b, 48 + 4 * i, r.trailing[i]);
    return b;
}

// Character row, 24 bytes: "CHR1", id, character word, graphics id, motion id, class.
Bytes chr1(uint32_t id, uint32_t character_class, uint32_t graphics, uint32_t motion, uint32_t word = 1) {
    // Parameter order differs from byte order: the class comes second in the call but is written
    // last, at offset 20, while the optional word goes to offset 8.
    Bytes b(24, 0);
    put_tag(b, "CHR1");
    le_put32(b, 4, id);
    le_put32(b, 8, word);
    le_put32(b, 12, graphics);
    le_put32(b, 16, motion);
    le_put32(b, 20, character_class);
    return b;
}

// A voice is the id of the character that speaks for the driver, and 0 means none. The two pad
// bytes must be zero in a valid entry; they are settable so that tests can break that rule.
struct Driver {
    uint32_t character_id;
    uint8_t select_byte;
    uint8_t voice;
    uint8_t pad6 = 0, pad7 = 0;
};

// Driver roster: "DRV1", entry count, then 8 bytes per driver.
Bytes drv1(const std::vector<Driver>& drivers) {
    Bytes b(8 + 8 * drivers.size(), 0);
    put_tag(b, "DRV1");
    le_put32(b, 4, uint32_t(drivers.size()));
    for (size_t i = 0; i < drivers.size(); ++i) {
        // Entry i starts at 8 + 8 * i, after tag and count. For entry 1 the id is at 16, the
        // select byte at 20, the voice at 21 and the pads at 22 and 23.
        le_put32(b, 8 + 8 * i, drivers[i].character_id);
        b[12 + 8 * i] = drivers[i].select_byte;
        b[13 + 8 * i] = drivers[i].voice;
        b[14 + 8 * i] = drivers[i].pad6;
        b[15 + 8 * i] = drivers[i].pad7;
    }
    return b;
}

// A stamp is exactly eight bytes, tag and version; the import version tests lengthen and shorten
// it by one.
Bytes imp1(uint32_t version) {
    Bytes b(8, 0);
    put_tag(b, "IMP1");
    le_put32(b, 4, version);
    return b;
}

// The sections a row names only need to exist: any nonzero payload serves.
Bytes filler() { return Bytes(8, 0xEE); }

// The entries of a pack under construction; adding a (kind, id) again replaces it.
struct Content {
    // Kept in the order of first insertion, which is how tests control the order handed to the
    // pack writer.
    std::vector<raw_pack_entry> entries;

    // Versions that the known-section table does not list must not be marked required.
    static uint32_t flags_for(uint32_t version) { return version == 1 ? 3 : 2; }

    // Keeps (kind, id) unique, so a test can override one section of the base content. A replaced
    // entry keeps its position but gets new payload, version and flags. The returned reference
    // holds only until the next add or remove, since the vector may move its elements.
    raw_pack_entry& add(uint32_t kind, uint32_t id, Bytes payload, uint32_t version = 1) {
        for (raw_pack_entry& e : entries)
            if (e.kind == kind && e.content_id == id) {
                e.payload = std::move(payload);
                e.version = version;
                e.flags = flags_for(version);
                return e;
            }
        raw_pack_entry e;
        e.kind = kind;
        e.content_id = id;
        e.version = version;
        e.flags = flags_for(version);
        e.payload = std::move(payload);
        entries.push_back(std::move(e));
        return entries.back();
    }
    // Removing a section that does not exist does nothing.
    void remove(uint32_t kind, uint32_t id) {
        std::erase_if(entries, [&](const raw_pack_entry& e) { return e.kind == kind && e.content_id == id; });
    }
    raw_pack_entry& at(uint32_t kind, uint32_t id) {
        for (raw_pack_entry& e : entries)
            if (e.kind == kind && e.content_id == id) return e;
        ADD_FAILURE() << "no section " << kind << "/" << id;
        return entries.front();
    }

    // Adds the row and every section that an unmodified course(id) row refers to. HUD and
    // collision (kinds 12 and 14) are shared under id 1, so adding several courses just replaces
    // them. A row with another HUD or collision id needs its own section added separately.
    void add_course(const CourseRow& r) {
        add(1, r.id, crs1(r));
        for (uint32_t kind : {3u, 4u, 5u, 6u, 8u, 9u, 11u}) add(kind, r.id, filler());
        add(12, 1, filler());
        add(14, 1, filler());
    }
    // Graphics (kind 10) and motion (kind 13) take the character's own id, so the character
    // resolves without further setup.
    void add_character(uint32_t id, uint32_t character_class) {
        add(2, id, chr1(id, character_class, id, id));
        add(10, id, filler());
        add(13, id, filler());
    }
};

// One course (7) and the eight base characters 1..8 of classes 0..7.
Content base_content() {
    Content c;
    c.add_course(course(7));
    for (uint32_t id = 1; id <= 8; ++id) c.add_character(id, id - 1);
    return c;
}

// The registry calls receive only the view, so the bytes behind it are kept alongside. Move a Pack
// rather than copying it: a moved vector keeps its buffer, while a copied one has a new buffer
// that the copied view does not know.
struct Pack {
    Bytes bytes;
    orvane_asset_pack view{};
};

Pack open_pack(const Content& content) {
    Pack p;
    p.bytes = raw_pack_write(content.entries);
    // Opening succeeds even for content with broken rows, because the rows are judged by the
    // registry and not by the pack reader. EXPECT is used since a gtest ASSERT cannot return from
    // a function with a result.
    EXPECT_EQ(orvane_asset_pack_open(p.bytes.data(), p.bytes.size(), &p.view), 0);
    return p;
}

// Fills every byte, padding included, so T must be a plain C-style record that may be written with
// memset.
template <typename T>
T sentinel() {
    T v;
    std::memset(&v, 0xA5, sizeof v);
    return v;
}

// Byte comparison with a fresh sentinel, so a write to any field shows up, even one the test does
// not name.
template <typename T>
bool untouched(const T& v) {
    const T s = sentinel<T>();
    return std::memcmp(&v, &s, sizeof v) == 0;
}

// ---------------------------------------------------------------------------------------------
// Select

TEST(ContentRegistrySelect, FillsTheCourseAndCharacterRows) {
    // Course 7 and character 3 are replaced by rows with distinctive kind, trailing and character
    // words. HUD id 2 is not part of the base content, so its section has to be added or the
    // selection would fail with a missing reference.
    Content c = base_content();
    CourseRow r = course(7);
    r.kind_value = 0x00020003;
    r.hud = 2;
    for (uint32_t i = 0; i < 5; ++i) r.trailing[i] = 0x90 + i;
    c.add(1, 7, crs1(r));
    c.add(12, 2, filler());
    c.add(2, 3, chr1(3, 2, 3, 3, 0x55));
    Pack p = open_pack(c);

    orvane_content_selection s{};
    ASSERT_EQ(orvane_content_registry_select(&p.view, 7, 3, &s), ORVANE_CONTENT_OK);
    EXPECT_EQ(s.course_id, 7u);
    EXPECT_EQ(s.course_kind, 0x00020003u);
    EXPECT_EQ(s.rules_id, 7u);
    EXPECT_EQ(s.route_id, 7u);
    EXPECT_EQ(s.world_id, 7u);
    EXPECT_EQ(s.material_id, 7u);
    EXPECT_EQ(s.road_id, 7u);
    EXPECT_EQ(s.sky_id, 7u);
    EXPECT_EQ(s.minimap_id, 7u);
    EXPECT_EQ(s.hud_id, 2u);
    EXPECT_EQ(s.collision_id, 1u);
    for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(s.course_reserved[i], 0x90 + i);
    EXPECT_EQ(s.character_id, 3u);
    EXPECT_EQ(s.character_word, 0x55u);
    EXPECT_EQ(s.graphics_id, 3u);
    EXPECT_EQ(s.motion_id, 3u);
    EXPECT_EQ(s.character_class, 2u);
}

TEST(ContentRegistrySelect, IdZeroPicksTheLowestIdWhateverThePackOrder) {
    // Courses go in as 7, 3, 5 and characters from 8 down to 1, so picking the first entry would
    // give the wrong answer: the lowest ids are 3 and 1.
    Content c;
    for (uint32_t id : {7u, 3u, 5u}) c.add_course(course(id));
    for (uint32_t id = 8; id >= 1; --id) c.add_character(id, id - 1);
    Pack p = open_pack(c);

    orvane_content_selection s{};
    ASSERT_EQ(orvane_content_registry_select(&p.view, 0, 0, &s), ORVANE_CONTENT_OK);
    EXPECT_EQ(s.course_id, 3u);
    EXPECT_EQ(s.rules_id, 3u);
    EXPECT_EQ(s.character_id, 1u);
    // The two ids are resolved independently: either may be 0 while the other is given.
    ASSERT_EQ(orvane_content_registry_select(&p.view, 5, 0, &s), ORVANE_CONTENT_OK);
    EXPECT_EQ(s.course_id, 5u);
    ASSERT_EQ(orvane_content_registry_select(&p.view, 0, 6, &s), ORVANE_CONTENT_OK);
    EXPECT_EQ(s.course_id, 3u);
    EXPECT_EQ(s.character_id, 6u);
}

// The change edits a fresh base content, and the two ids are then passed to select. Status is the
// expected failure.
struct SelectCase {
    const char* name;
    std::function<void(Content&)> change;
    uint32_t course_id;
    uint32_t character_id;
    int status;
};

// Patches one word of an otherwise valid row of course 7. The offsets used are 4 for the id, 12
// for rules, 32 for sky, 40 for HUD and 44 for collision.
Bytes course_row_with(size_t at, uint32_t v) {
    Bytes b = crs1(course(7));
    le_put32(b, at, v);
    return b;
}

// Cases with two defects fix the order of checks: both rows are looked up first, then the rows are
// validated, then the class, and the referenced sections last. Id 0 is never a valid reference,
// and a nonzero id must name a section of the matching kind.
const SelectCase kSelectCases[] = {
    {"no such course", [](Content&) {}, 9, 1, ORVANE_CONTENT_NOT_FOUND},
    {"no such character", [](Content&) {}, 7, 9, ORVANE_CONTENT_NOT_FOUND},
    {"no course rows at all", [](Content& c) { c.remove(1, 7); }, 0, 1, ORVANE_CONTENT_NOT_FOUND},
    {"course row version 2", [](Content& c) { c.add(1, 7, crs1(course(7)), 2); }, 7, 1, ORVANE_CONTENT_BAD_MANIFEST},
    {"course row of 67 bytes",
     [](Content& c) {
         Bytes b = crs1(course(7));
         b.pop_back();
         c.add(1, 7, b);
     },
     7, 1, ORVANE_CONTENT_BAD_MANIFEST},
    {"course row of 72 bytes",
     [](Content& c) {
         // Four extra bytes are refused too, so the length must be exactly 68 and not merely
         // sufficient.
         Bytes b = crs1(course(7));
         b.resize(72);
         c.add(1, 7, b);
     },
     7, 1, ORVANE_CONTENT_BAD_MANIFEST},
    {"course row tag",
     [](Content& c) {
         // The tag of the other row type is well formed but still wrong for a course.
         Bytes b = crs1(course(7));
         put_tag(b, "CHR1");
         c.add(1, 7, b);
     },
     7, 1, ORVANE_CONTENT_BAD_MANIFEST},
    {"course row id field", [](Content& c) { c.add(1, 7, course_row_with(4, 8)); }, 7, 1, ORVANE_CONTENT_BAD_MANIFEST},
    {"character row version 2", [](Content& c) { c.add(2, 1, chr1(1, 0, 1, 1), 2); }, 7, 1,
     ORVANE_CONTENT_BAD_MANIFEST},
    {"character row of 28 bytes",
     [](Content& c) {
         Bytes b = chr1(1, 0, 1, 1);
         b.resize(28);
         c.add(2, 1, b);
     },
     7, 1, ORVANE_CONTENT_BAD_MANIFEST},
    {"character row tag",
     [](Content& c) {
         Bytes b = chr1(1, 0, 1, 1);
         put_tag(b, "CRS1");
         c.add(2, 1, b);
     },
     7, 1, ORVANE_CONTENT_BAD_MANIFEST},
    {"character row id field", [](Content& c) { c.add(2, 1, chr1(2, 0, 1, 1)); }, 7, 1, ORVANE_CONTENT_BAD_MANIFEST},
    {"character class 8", [](Content& c) { c.add(2, 1, chr1(1, 8, 1, 1)); }, 7, 1, ORVANE_CONTENT_INCOMPATIBLE},
    // Class is checked before references.
    {"character class 8 and no sky",
     [](Content& c) {
         // Both defects are present, and the expected status belongs to the class. If references
         // were checked first, this would be a missing reference.
         c.add(2, 1, chr1(1, 8, 1, 1));
         c.remove(9, 7);
     },
     7, 1, ORVANE_CONTENT_INCOMPATIBLE},
    // The row lookups come before the row checks.
    {"broken course row and no such character", [](Content& c) { c.add(1, 7, course_row_with(4, 8)); }, 7, 9,
     ORVANE_CONTENT_NOT_FOUND},
    {"HUD id 0", [](Content& c) { c.add(1, 7, course_row_with(40, 0)); }, 7, 1, ORVANE_CONTENT_MISSING_REFERENCE},
    {"rules id 0", [](Content& c) { c.add(1, 7, course_row_with(12, 0)); }, 7, 1, ORVANE_CONTENT_MISSING_REFERENCE},
    {"collision id naming no section", [](Content& c) { c.add(1, 7, course_row_with(44, 2)); }, 7, 1,
     ORVANE_CONTENT_MISSING_REFERENCE},
    {"missing rules", [](Content& c) { c.remove(3, 7); }, 7, 1, ORVANE_CONTENT_MISSING_REFERENCE},
    {"missing route", [](Content& c) { c.remove(4, 7); }, 7, 1, ORVANE_CONTENT_MISSING_REFERENCE},
    {"missing world", [](Content& c) { c.remove(5, 7); }, 7, 1, ORVANE_CONTENT_MISSING_REFERENCE},
    {"missing material", [](Content& c) { c.remove(6, 7); }, 7, 1, ORVANE_CONTENT_MISSING_REFERENCE},
    {"missing road", [](Content& c) { c.remove(8, 7); }, 7, 1, ORVANE_CONTENT_MISSING_REFERENCE},
    {"missing sky", [](Content& c) { c.remove(9, 7); }, 7, 1, ORVANE_CONTENT_MISSING_REFERENCE},
    {"missing minimap", [](Content& c) { c.remove(11, 7); }, 7, 1, ORVANE_CONTENT_MISSING_REFERENCE},
    {"missing HUD", [](Content& c) { c.remove(12, 1); }, 7, 1, ORVANE_CONTENT_MISSING_REFERENCE},
    {"missing collision", [](Content& c) { c.remove(14, 1); }, 7, 1, ORVANE_CONTENT_MISSING_REFERENCE},
    {"missing character graphics", [](Content& c) { c.remove(10, 1); }, 7, 1, ORVANE_CONTENT_MISSING_REFERENCE},
    {"missing character motion", [](Content& c) { c.remove(13, 1); }, 7, 1, ORVANE_CONTENT_MISSING_REFERENCE},
    {"graphics id 0", [](Content& c) { c.add(2, 1, chr1(1, 0, 0, 1)); }, 7, 1, ORVANE_CONTENT_MISSING_REFERENCE},
    // A section of the right id but another kind does not count.
    {"sky id naming a road section",
     [](Content& c) {
         // Offset 32 is the sky id, which needs kind 9. Section 20 exists only as kind 8, so the
         // lookup has to compare kind and id together.
         c.add(1, 7, course_row_with(32, 20));
         c.add(8, 20, filler());
     },
     7, 1, ORVANE_CONTENT_MISSING_REFERENCE},
};

TEST(ContentRegistrySelect, FailuresReportTheirStatusAndLeaveTheSelectionUntouched) {
    for (const SelectCase& sc : kSelectCases) {
        SCOPED_TRACE(sc.name);
        // Content is rebuilt for each case, because the changes are destructive and would
        // otherwise add up.
        Content c = base_content();
        sc.change(c);
        Pack p = open_pack(c);
        auto out = sentinel<orvane_content_selection>();
        EXPECT_EQ(orvane_content_registry_select(&p.view, sc.course_id, sc.character_id, &out), sc.status);
        EXPECT_TRUE(untouched(out));
    }
}

TEST(ContentRegistrySelect, ArgumentsAndEmptyPacks) {
    Pack p = open_pack(base_content());
    orvane_content_selection s{};
    EXPECT_EQ(orvane_content_registry_select(nullptr, 7, 1, &s), ORVANE_CONTENT_INVALID_ARGUMENT);
    EXPECT_EQ(orvane_content_registry_select(&p.view, 7, 1, nullptr), ORVANE_CONTENT_INVALID_ARGUMENT);

    // An empty pack is valid content without rows, so the answer is not found, whereas the
    // unreadable view below counts as a bad manifest.
    Pack empty = open_pack(Content{});
    EXPECT_EQ(orvane_content_registry_select(&empty.view, 0, 0, &s), ORVANE_CONTENT_NOT_FOUND);

    // A view that cannot be walked reports a broken registry.
    orvane_asset_pack broken{};
    // The view claims three sections but has neither bytes nor a section array behind it, so
    // reading the first one fails.
    broken.section_count = 3;
    EXPECT_EQ(orvane_content_registry_select(&broken, 0, 0, &s), ORVANE_CONTENT_BAD_MANIFEST);
}

TEST(ContentRegistrySelect, SearchesAComposedView) {
    Pack p = open_pack(base_content());
    // The sections in reverse order, as a composed view holds its own array.
    std::vector<orvane_asset_pack_section> sections(p.view.section_count);
    // Section i of the array takes index count - 1 - i of the pack, so with n sections the first
    // comes from n - 1 and the last from 0.
    for (uint32_t i = 0; i < p.view.section_count; ++i)
        ASSERT_EQ(orvane_asset_pack_section_at(&p.view, p.view.section_count - 1 - i, &sections[i]), 0);
    orvane_asset_pack composed{};
    // Only the count and the array are set. Select must therefore read sections through the array,
    // which has to outlive the composed view.
    composed.section_count = p.view.section_count;
    composed.sections = sections.data();

    orvane_content_selection s{};
    ASSERT_EQ(orvane_content_registry_select(&composed, 0, 0, &s), ORVANE_CONTENT_OK);
    EXPECT_EQ(s.course_id, 7u);
    EXPECT_EQ(s.character_id, 1u);
}

// ---------------------------------------------------------------------------------------------
// Character

TEST(ContentRegistryCharacter, FillsTheRow) {
    // Graphics 40 and motion 41 differ from each other and from the character id, so swapped
    // fields would be noticed. Both sections must exist for the lookup to succeed.
    Content c = base_content();
    c.add(2, 4, chr1(4, 3, 40, 41, 0x77));
    c.add(10, 40, filler());
    c.add(13, 41, filler());
    Pack p = open_pack(c);
    orvane_content_character out{};
    ASSERT_EQ(orvane_content_registry_character(&p.view, 4, &out), ORVANE_CONTENT_OK);
    EXPECT_EQ(out.character_id, 4u);
    EXPECT_EQ(out.character_word, 0x77u);
    EXPECT_EQ(out.graphics_id, 40u);
    EXPECT_EQ(out.motion_id, 41u);
    EXPECT_EQ(out.character_class, 3u);
}

// Same scheme as the select cases, with a single id to look up.
struct CharacterCase {
    const char* name;
    std::function<void(Content&)> change;
    uint32_t character_id;
    int status;
};

// Id 0 is an invalid argument here, while select treats it as a request for the lowest id.
const CharacterCase kCharacterCases[] = {
    {"id 0", [](Content&) {}, 0, ORVANE_CONTENT_INVALID_ARGUMENT},
    {"no such character", [](Content&) {}, 9, ORVANE_CONTENT_NOT_FOUND},
    {"version 2", [](Content& c) { c.add(2, 1, chr1(1, 0, 1, 1), 2); }, 1, ORVANE_CONTENT_BAD_MANIFEST},
    {"23 bytes",
     [](Content& c) {
         Bytes b = chr1(1, 0, 1, 1);
         b.pop_back();
         c.add(2, 1, b);
     },
     1, ORVANE_CONTENT_BAD_MANIFEST},
    {"tag",
     [](Content& c) {
         Bytes b = chr1(1, 0, 1, 1);
         put_tag(b, "CHR2");
         c.add(2, 1, b);
     },
     1, ORVANE_CONTENT_BAD_MANIFEST},
    {"id field", [](Content& c) { c.add(2, 1, chr1(5, 0, 1, 1)); }, 1, ORVANE_CONTENT_BAD_MANIFEST},
    {"class 8", [](Content& c) { c.add(2, 1, chr1(1, 8, 1, 1)); }, 1, ORVANE_CONTENT_INCOMPATIBLE},
    // Select reports these as missing references; the character lookup as incompatible.
    {"missing graphics", [](Content& c) { c.remove(10, 1); }, 1, ORVANE_CONTENT_INCOMPATIBLE},
    {"graphics id 0", [](Content& c) { c.add(2, 1, chr1(1, 0, 0, 1)); }, 1, ORVANE_CONTENT_INCOMPATIBLE},
    {"missing motion", [](Content& c) { c.remove(13, 1); }, 1, ORVANE_CONTENT_INCOMPATIBLE},
    {"motion id 0", [](Content& c) { c.add(2, 1, chr1(1, 0, 1, 0)); }, 1, ORVANE_CONTENT_INCOMPATIBLE},
};

TEST(ContentRegistryCharacter, FailuresReportTheirStatusAndLeaveTheRecordUntouched) {
    for (const CharacterCase& cc : kCharacterCases) {
        SCOPED_TRACE(cc.name);
        Content c = base_content();
        cc.change(c);
        Pack p = open_pack(c);
        auto out = sentinel<orvane_content_character>();
        EXPECT_EQ(orvane_content_registry_character(&p.view, cc.character_id, &out), cc.status);
        EXPECT_TRUE(untouched(out));
    }
    // Valid content and a valid id leave the null pointer as the only reason to fail.
    Pack p = open_pack(base_content());
    orvane_content_character out{};
    EXPECT_EQ(orvane_content_registry_character(nullptr, 1, &out), ORVANE_CONTENT_INVALID_ARGUMENT);
    EXPECT_EQ(orvane_content_registry_character(&p.view, 1, nullptr), ORVANE_CONTENT_INVALID_ARGUMENT);
}

// ---------------------------------------------------------------------------------------------
// Driver roster

// The base content plus roster characters 20..22 (classes 2, 2, 5).
Content roster_content() {
    // Until a test adds a roster, 20 to 22 count as base characters too. Class 2 then has 3, 20
    // and 21, and class 5 has 6 and 22. Naming some of them in a roster section is how later tests
    // make a class unique or leave it ambiguous.
    Content c = base_content();
    c.add_character(20, 2);
    c.add_character(21, 2);
    c.add_character(22, 5);
    return c;
}

TEST(ContentRegistryRoster, APackWithoutRosterGivesAnEmptyRoster) {
    Pack p = open_pack(base_content());
    // The count starts as a nonzero pattern, so the call has to write 0 itself; a missing roster
    // is a success, not an error.
    auto out = sentinel<orvane_driver_roster>();
    ASSERT_EQ(orvane_content_registry_driver_roster(&p.view, &out), ORVANE_CONTENT_OK);
    EXPECT_EQ(out.count, 0u);
}

TEST(ContentRegistryRoster, SectionsMergeInAscendingContentIdOrder) {
    Content c = roster_content();
    // The section with id 20 is added first and the one with id 10 second, yet the drivers of 10
    // must come first. Within a section the entry order is kept, giving 20, 21, 22. Select bytes
    // 0, 3 and 8 are valid here, while 4 and 9 are refused further down.
    c.add(79, 20, drv1({{22, 8, 0}}));
    c.add(79, 10, drv1({{20, 0, 5}, {21, 3, 0}}));
    Pack p = open_pack(c);
    orvane_driver_roster out{};
    ASSERT_EQ(orvane_content_registry_driver_roster(&p.view, &out), ORVANE_CONTENT_OK);
    ASSERT_EQ(out.count, 3u);
    EXPECT_EQ(out.entries[0].character_id, 20u);
    EXPECT_EQ(out.entries[0].select_byte, 0);
    EXPECT_EQ(out.entries[0].voice, 5);
    EXPECT_EQ(out.entries[1].character_id, 21u);
    EXPECT_EQ(out.entries[1].select_byte, 3);
    EXPECT_EQ(out.entries[1].voice, 0);
    EXPECT_EQ(out.entries[2].character_id, 22u);
    EXPECT_EQ(out.entries[2].select_byte, 8);
}

// Characters 9..(9 + n - 1), all of class 0, for filling a roster.
Content many_characters(uint32_t n) {
    // Ids start at 9 because the base content already uses 1 to 8.
    Content c = base_content();
    for (uint32_t id = 9; id < 9 + n; ++id) c.add_character(id, 0);
    return c;
}

// Consecutive ids with select byte 1 and no voice, which keeps the tests about capacity free of
// voice checks.
std::vector<Driver> drivers_from(uint32_t first, uint32_t n) {
    std::vector<Driver> d;
    for (uint32_t id = first; id < first + n; ++id) d.push_back({id, 1, 0});
    return d;
}

TEST(ContentRegistryRoster, HoldsFiftySixDriversAcrossSections) {
    // 56 is the full capacity, reached here as 50 + 6. The second section covers ids 59 to 64, so
    // the last entry, index 55, is 64.
    Content c = many_characters(56);
    c.add(79, 1, drv1(drivers_from(9, 50)));
    c.add(79, 2, drv1(drivers_from(59, 6)));
    Pack p = open_pack(c);
    orvane_driver_roster out{};
    ASSERT_EQ(orvane_content_registry_driver_roster(&p.view, &out), ORVANE_CONTENT_OK);
    EXPECT_EQ(out.count, 56u);
    EXPECT_EQ(out.entries[55].character_id, 64u);
}

// Each change is applied to roster_content(), so characters 20 to 22 are available to the rosters
// under test.
struct RosterCase {
    const char* name;
    std::function<void(Content&)> change;
    int status;
};

// The declared count and the real number of entries are set separately, so either can be wrong
// alone. The entries all repeat character 20.
Bytes roster_with_count(uint32_t count, size_t entries) {
    Bytes b = drv1(std::vector<Driver>(entries, Driver{20, 0, 0}));
    le_put32(b, 4, count);
    return b;
}

// Malformed bytes give a bad manifest, while valid entries that contradict each other are
// incompatible. The count of 57 repeats one driver but still reports a bad manifest, so the count
// is judged before duplicates.
const RosterCase kRosterCases[] = {
    {"version 2", [](Content& c) { c.add(79, 1, drv1({{20, 0, 0}}), 2); }, ORVANE_CONTENT_BAD_MANIFEST},
    {"shorter than its header", [](Content& c) { c.add(79, 1, Bytes{'D', 'R', 'V', '1'}); },
     ORVANE_CONTENT_BAD_MANIFEST},
    {"tag",
     [](Content& c) {
         Bytes b = drv1({{20, 0, 0}});
         put_tag(b, "DRV3");
         c.add(79, 1, b);
     },
     ORVANE_CONTENT_BAD_MANIFEST},
    {"entry count 0", [](Content& c) { c.add(79, 1, roster_with_count(0, 0)); }, ORVANE_CONTENT_BAD_MANIFEST},
    {"entry count 57", [](Content& c) { c.add(79, 1, roster_with_count(57, 57)); }, ORVANE_CONTENT_BAD_MANIFEST},
    {"entry count 2 for one entry", [](Content& c) { c.add(79, 1, roster_with_count(2, 1)); },
     ORVANE_CONTENT_BAD_MANIFEST},
    {"entry count 1 for two entries", [](Content& c) { c.add(79, 1, roster_with_count(1, 2)); },
     ORVANE_CONTENT_BAD_MANIFEST},
    {"select byte 4", [](Content& c) { c.add(79, 1, drv1({{20, 4, 0}})); }, ORVANE_CONTENT_BAD_MANIFEST},
    {"select byte 9", [](Content& c) { c.add(79, 1, drv1({{20, 9, 0}})); }, ORVANE_CONTENT_BAD_MANIFEST},
    {"voice 9", [](Content& c) { c.add(79, 1, drv1({{20, 0, 9}})); }, ORVANE_CONTENT_BAD_MANIFEST},
    {"entry byte 6", [](Content& c) { c.add(79, 1, drv1({{20, 0, 0, 1, 0}})); }, ORVANE_CONTENT_BAD_MANIFEST},
    {"entry byte 7", [](Content& c) { c.add(79, 1, drv1({{20, 0, 0, 0, 1}})); }, ORVANE_CONTENT_BAD_MANIFEST},
    {"character id 0", [](Content& c) { c.add(79, 1, drv1({{0, 0, 0}})); }, ORVANE_CONTENT_BAD_MANIFEST},
    {"character id 256",
     [](Content& c) {
         // Character 256 gets a complete row, so the refusal can only be about the id itself.
         c.add_character(256, 0);
         c.add(79, 1, drv1({{256, 0, 0}}));
     },
     ORVANE_CONTENT_BAD_MANIFEST},
    {"repeated character in one section", [](Content& c) { c.add(79, 1, drv1({{20, 0, 0}, {21, 0, 0}, {20, 1, 0}})); },
     ORVANE_CONTENT_INCOMPATIBLE},
    {"repeated character across sections",
     [](Content& c) {
         c.add(79, 1, drv1({{20, 0, 0}}));
         c.add(79, 2, drv1({{20, 0, 0}}));
     },
     ORVANE_CONTENT_INCOMPATIBLE},
    {"character without a row", [](Content& c) { c.add(79, 1, drv1({{30, 0, 0}})); },
     ORVANE_CONTENT_MISSING_REFERENCE},
    {"character of class 8",
     [](Content& c) {
         c.add(2, 20, chr1(20, 8, 20, 20));
         c.add(79, 1, drv1({{20, 0, 0}}));
     },
     ORVANE_CONTENT_INCOMPATIBLE},
    {"character with a broken row",
     [](Content& c) {
         // The row is stored under id 20 but names 21 inside. The roster passes on the status of
         // the character lookup instead of replacing it.
         c.add(2, 20, chr1(21, 2, 20, 20));
         c.add(79, 1, drv1({{20, 0, 0}}));
     },
     ORVANE_CONTENT_BAD_MANIFEST},
    {"character without motion",
     [](Content& c) {
         // A missing motion section keeps the status of the character lookup, incompatible, and
         // does not become a missing reference as it would in select.
         c.remove(13, 20);
         c.add(79, 1, drv1({{20, 0, 0}}));
     },
     ORVANE_CONTENT_INCOMPATIBLE},
    {"voice without a row",
     [](Content& c) {
         c.remove(2, 8);
         c.add(79, 1, drv1({{20, 0, 8}}));
     },
     ORVANE_CONTENT_MISSING_REFERENCE},
    {"voice with a broken row",
     [](Content& c) {
         // The same kind of defect is reported differently for a voice: a voice character that
         // cannot be resolved is a missing reference, even when its row exists and only the
         // graphics are gone.
         c.remove(10, 8);
         c.add(79, 1, drv1({{20, 0, 8}}));
     },
     ORVANE_CONTENT_MISSING_REFERENCE},
    {"voice that is a roster driver",
     [](Content& c) { c.add(79, 1, drv1({{20, 0, 2}, {2, 0, 0}})); }, ORVANE_CONTENT_INCOMPATIBLE},
    {"voice that is a roster driver of a later section",
     [](Content& c) {
         // A voice must be a base character. Section 1 is read before section 5, so the conflict
         // over character 3 becomes visible only once all sections are merged; checking voices
         // section by section would miss it.
         c.add(79, 5, drv1({{3, 0, 0}}));
         c.add(79, 1, drv1({{20, 0, 3}}));
     },
     ORVANE_CONTENT_INCOMPATIBLE},
    {"a later section is broken",
     [](Content& c) {
         // The first section is valid on its own. Its driver must still not appear in the output,
         // because the roster is delivered whole or not at all.
         c.add(79, 1, drv1({{20, 0, 0}}));
         c.add(79, 2, drv1({{21, 4, 0}}));
     },
     ORVANE_CONTENT_BAD_MANIFEST},
};

TEST(ContentRegistryRoster, FailuresReportTheirStatusAndLeaveTheRosterUntouched) {
    for (const RosterCase& rc : kRosterCases) {
        SCOPED_TRACE(rc.name);
        // The roster characters are added before the change, so a case can also damage their rows
        // or sections.
        Content c = roster_content();
        rc.change(c);
        Pack p = open_pack(c);
        auto out = sentinel<orvane_driver_roster>();
        EXPECT_EQ(orvane_content_registry_driver_roster(&p.view, &out), rc.status);
        EXPECT_TRUE(untouched(out));
    }
    Pack p = open_pack(base_content());
    orvane_driver_roster out{};
    EXPECT_EQ(orvane_content_registry_driver_roster(nullptr, &out), ORVANE_CONTENT_INVALID_ARGUMENT);
    EXPECT_EQ(orvane_content_registry_driver_roster(&p.view, nullptr), ORVANE_CONTENT_INVALID_ARGUMENT);
}

TEST(ContentRegistryRoster, AFiftySeventhDriverIsRefused) {
    // Each section respects the limit by itself, and only the sum 56 + 1 exceeds it. That is
    // incompatible content, whereas one section declaring 57 entries is a bad manifest.
    Content c = many_characters(57);
    c.add(79, 1, drv1(drivers_from(9, 56)));
    c.add(79, 2, drv1(drivers_from(65, 1)));
    Pack p = open_pack(c);
    orvane_driver_roster out{};
    EXPECT_EQ(orvane_content_registry_driver_roster(&p.view, &out), ORVANE_CONTENT_INCOMPATIBLE);
}

// ---------------------------------------------------------------------------------------------
// Find character class and saved driver

TEST(ContentRegistryFindClass, FindsTheOneBaseCharacterOfTheClass) {
    Content c = roster_content();
    // With 20, 21 and 22 on the roster, classes 2 and 5 are left with one base character each, 3
    // and 6. Class cls then belongs to character cls + 1 throughout.
    c.add(79, 1, drv1({{20, 0, 0}, {21, 0, 0}, {22, 0, 0}}));
    Pack p = open_pack(c);
    for (uint32_t cls = 0; cls < 8; ++cls) {
        SCOPED_TRACE(cls);
        orvane_content_character out{};
        ASSERT_EQ(orvane_content_registry_find_character_class(&p.view, cls, &out), ORVANE_CONTENT_OK);
        EXPECT_EQ(out.character_id, cls + 1);
        EXPECT_EQ(out.character_class, cls);
    }
}

// The class to search for is a separate field, because many cases damage a row of some other
// class.
struct FindClassCase {
    const char* name;
    std::function<void(Content&)> change;
    uint32_t character_class;
    int status;
};

// The search validates the roster and every character row, not just the rows of the wanted class,
// so one broken row fails it for all classes. A class with several base characters is
// incompatible, not resolved to the first.
const FindClassCase kFindClassCases[] = {
    {"class 8", [](Content&) {}, 8, ORVANE_CONTENT_INCOMPATIBLE},
    {"two base characters of the class", [](Content&) {}, 2, ORVANE_CONTENT_INCOMPATIBLE},
    {"only roster characters of the class",
     [](Content& c) { c.add(79, 1, drv1({{3, 0, 0}, {20, 0, 0}, {21, 0, 0}})); }, 2, ORVANE_CONTENT_NOT_FOUND},
    {"no character of the class",
     [](Content& c) {
         // Character 8 is the only one of class 7 in this content, so removing its row leaves the
         // class empty.
         c.remove(2, 8);
         c.remove(2, 22);
     },
     7, ORVANE_CONTENT_NOT_FOUND},
    {"a broken row of another class",
     [](Content& c) {
         // Putting 20 and 21 on the roster makes 3 the single answer for class 2. Without the
         // broken row 30 the search would succeed, so the status is caused by that row alone.
         c.add(79, 1, drv1({{20, 0, 0}, {21, 0, 0}}));
         c.add(2, 30, chr1(31, 6, 30, 30));
     },
     2, ORVANE_CONTENT_BAD_MANIFEST},
    {"a row of class 9",
     [](Content& c) {
         c.add(79, 1, drv1({{20, 0, 0}, {21, 0, 0}}));
         // Graphics 1 and motion 1 exist, so the class value is the only defect of this row.
         c.add(2, 30, chr1(30, 9, 1, 1));
     },
     2, ORVANE_CONTENT_INCOMPATIBLE},
    {"a row of another class without graphics",
     [](Content& c) {
         c.add(79, 1, drv1({{20, 0, 0}, {21, 0, 0}}));
         // Character 7 has class 6, yet its missing graphics stop a search for class 2.
         c.remove(10, 7);
     },
     2, ORVANE_CONTENT_INCOMPATIBLE},
    {"a broken roster", [](Content& c) { c.add(79, 1, drv1({{20, 4, 0}})); }, 2, ORVANE_CONTENT_BAD_MANIFEST},
};

TEST(ContentRegistryFindClass, FailuresReportTheirStatusAndLeaveTheRecordUntouched) {
    for (const FindClassCase& fc : kFindClassCases) {
        SCOPED_TRACE(fc.name);
        Content c = roster_content();
        fc.change(c);
        Pack p = open_pack(c);
        auto out = sentinel<orvane_content_character>();
        EXPECT_EQ(orvane_content_registry_find_character_class(&p.view, fc.character_class, &out), fc.status);
        EXPECT_TRUE(untouched(out));
    }
    // No rows at all means no character of the class, and the missing roster is not an error.
    Pack empty = open_pack(Content{});
    orvane_content_character out{};
    EXPECT_EQ(orvane_content_registry_find_character_class(&empty.view, 0, &out), ORVANE_CONTENT_NOT_FOUND);
    EXPECT_EQ(orvane_content_registry_find_character_class(nullptr, 0, &out), ORVANE_CONTENT_INVALID_ARGUMENT);
    EXPECT_EQ(orvane_content_registry_find_character_class(&empty.view, 0, nullptr), ORVANE_CONTENT_INVALID_ARGUMENT);
}

TEST(ContentRegistrySavedDriver, RosterIdZeroBehavesAsFindCharacterClass) {
    Content with_roster = roster_content();
    with_roster.add(79, 1, drv1({{20, 0, 0}}));  // class 2 stays ambiguous (3 and 21)
    // Covers a pack without a roster and one with a roster, so the equality does not depend on
    // roster contents. Classes run to 8 to include the invalid one.
    for (const Content& c : {roster_content(), with_roster}) {
        Pack p = open_pack(c);
        for (uint32_t cls = 0; cls <= 8; ++cls) {
            SCOPED_TRACE(cls);
            auto a = sentinel<orvane_content_character>();
            auto b = sentinel<orvane_content_character>();
            EXPECT_EQ(orvane_content_registry_saved_driver(&p.view, cls, 0, &a),
                      orvane_content_registry_find_character_class(&p.view, cls, &b));
            // Both records start with the same pattern, so they match after a failure as well as
            // after a success.
            EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
        }
    }
}

TEST(ContentRegistrySavedDriver, ResolvesARosterDriverOfTheSavedClass) {
    Content c = roster_content();
    // Character 21 is left off the roster on purpose: it has the right class but must not be found
    // as a roster driver.
    c.add(79, 1, drv1({{20, 0, 0}, {22, 1, 0}}));
    Pack p = open_pack(c);
    orvane_content_character out{};
    ASSERT_EQ(orvane_content_registry_saved_driver(&p.view, 2, 20, &out), ORVANE_CONTENT_OK);
    EXPECT_EQ(out.character_id, 20u);
    EXPECT_EQ(out.character_class, 2u);
    ASSERT_EQ(orvane_content_registry_saved_driver(&p.view, 5, 22, &out), ORVANE_CONTENT_OK);
    EXPECT_EQ(out.character_id, 22u);

    // A saved driver needs both a roster entry and the saved class. A wrong class for a real
    // roster driver is incompatible; an id off the roster is not found, even when its row exists
    // and the class fits.
    struct {
        const char* name;
        uint32_t character_class;
        uint32_t roster_id;
        int status;
    } const cases[] = {
        {"class differs", 3, 20, ORVANE_CONTENT_INCOMPATIBLE},
        {"class 8", 8, 20, ORVANE_CONTENT_INCOMPATIBLE},
        {"not a roster driver", 2, 21, ORVANE_CONTENT_NOT_FOUND},
        {"a base character", 2, 3, ORVANE_CONTENT_NOT_FOUND},
    };
    for (const auto& sc : cases) {
        SCOPED_TRACE(sc.name);
        auto o = sentinel<orvane_content_character>();
        EXPECT_EQ(orvane_content_registry_saved_driver(&p.view, sc.character_class, sc.roster_id, &o), sc.status);
        EXPECT_TRUE(untouched(o));
    }
}

TEST(ContentRegistrySavedDriver, FailuresWithoutAUsableRoster) {
    Pack plain = open_pack(roster_content());
    orvane_content_character out{};
    EXPECT_EQ(orvane_content_registry_saved_driver(&plain.view, 2, 20, &out), ORVANE_CONTENT_NOT_FOUND);
    // A missing roster merely means the driver is not found, but a malformed one passes its own
    // error on. Voice 9 is what breaks it here.
    Content broken = roster_content();
    broken.add(79, 1, drv1({{20, 0, 9}}));
    Pack b = open_pack(broken);
    EXPECT_EQ(orvane_content_registry_saved_driver(&b.view, 2, 20, &out), ORVANE_CONTENT_BAD_MANIFEST);
    EXPECT_EQ(orvane_content_registry_saved_driver(nullptr, 2, 20, &out), ORVANE_CONTENT_INVALID_ARGUMENT);
    EXPECT_EQ(orvane_content_registry_saved_driver(&plain.view, 2, 20, nullptr), ORVANE_CONTENT_INVALID_ARGUMENT);
}

// ---------------------------------------------------------------------------------------------
// Voice driver

TEST(ContentRegistryVoiceDriver, UsesTheRosterVoiceElseTheBaseDriverOfTheClass) {
    Content c = roster_content();
    // Driver 20 names voice 5, although its own class 2 would be ambiguous: 3 and 21 are both base
    // characters. The explicit voice avoids the class search. Driver 22 has none, and class 5
    // leaves only 6, since 22 itself is on the roster.
    c.add(79, 1, drv1({{20, 0, 5}, {22, 0, 0}}));
    Pack p = open_pack(c);
    struct {
        uint32_t character_id;
        uint32_t voice_id;
    } const cases[] = {
        {20, 5},  // its own roster voice
        {22, 6},  // no voice: the base driver of class 5
        {4, 4},   // a base character speaks for itself
    };
    for (const auto& vc : cases) {
        SCOPED_TRACE(vc.character_id);
        orvane_content_character out{};
        ASSERT_EQ(orvane_content_registry_voice_driver(&p.view, vc.character_id, &out), ORVANE_CONTENT_OK);
        EXPECT_EQ(out.character_id, vc.voice_id);
    }
    // Character 21 is no roster driver and class 2 has two base characters (3 and 21).
    auto out = sentinel<orvane_content_character>();
    // All five failures share one sentinel record, which is compared once at the end.
    EXPECT_EQ(orvane_content_registry_voice_driver(&p.view, 21, &out), ORVANE_CONTENT_INCOMPATIBLE);
    EXPECT_EQ(orvane_content_registry_voice_driver(&p.view, 99, &out), ORVANE_CONTENT_NOT_FOUND);
    EXPECT_EQ(orvane_content_registry_voice_driver(&p.view, 0, &out), ORVANE_CONTENT_INVALID_ARGUMENT);
    EXPECT_EQ(orvane_content_registry_voice_driver(nullptr, 4, &out), ORVANE_CONTENT_INVALID_ARGUMENT);
    EXPECT_EQ(orvane_content_registry_voice_driver(&p.view, 4, nullptr), ORVANE_CONTENT_INVALID_ARGUMENT);
    EXPECT_TRUE(untouched(out));

    // The roster names character 30, which has no row. Even base character 4, which the roster
    // does not mention, then fails, because the roster is validated before any voice is resolved.
    Content broken = roster_content();
    broken.add(79, 1, drv1({{30, 0, 0}}));
    Pack b = open_pack(broken);
    EXPECT_EQ(orvane_content_registry_voice_driver(&b.view, 4, &out), ORVANE_CONTENT_MISSING_REFERENCE);
}

// ---------------------------------------------------------------------------------------------
// Import version and status names

TEST(ContentRegistryImportVersion, ReadsOnlyAWellFormedBaseStamp) {
    // The function returns a version and no status, so an absent stamp and a malformed one both
    // read as 0. Only kind 80 with id 1, section version 1, the right tag and exactly eight bytes
    // counts.
    struct {
        const char* name;
        std::function<void(Content&)> change;
        uint32_t version;
    } const cases[] = {
        {"stamp 28", [](Content& c) { c.add(80, 1, imp1(28)); }, 28},
        {"no stamp", [](Content&) {}, 0},
        {"9 bytes",
         [](Content& c) {
             Bytes b = imp1(28);
             b.push_back(0);
             c.add(80, 1, b);
         },
         0},
        {"7 bytes",
         [](Content& c) {
             // One byte short leaves the version word incomplete.
             Bytes b = imp1(28);
             b.pop_back();
             c.add(80, 1, b);
         },
         0},
        {"tag",
         [](Content& c) {
             Bytes b = imp1(28);
             put_tag(b, "IMP2");
             c.add(80, 1, b);
         },
         0},
        {"section version 2", [](Content& c) { c.add(80, 1, imp1(28), 2); }, 0},
        {"only another importer's stamp", [](Content& c) { c.add(80, 2, imp1(28)); }, 0},
    };
    for (const auto& ic : cases) {
        SCOPED_TRACE(ic.name);
        // A new base content for each row keeps a stamp from an earlier case out of the next one.
        Content c = base_content();
        ic.change(c);
        Pack p = open_pack(c);
        EXPECT_EQ(orvane_content_import_version(&p.view), ic.version);
    }
    EXPECT_EQ(orvane_content_import_version(nullptr), 0u);
}

// Ties the numeric statuses to their names, so reordering the codes fails here. Values outside 0
// to 5, negative ones included, give a fixed name and not a null pointer.
TEST(ContentRegistry, StatusNames) {
    EXPECT_STREQ(orvane_content_status_name(0), "ok");
    EXPECT_STREQ(orvane_content_status_name(1), "invalid_argument");
    EXPECT_STREQ(orvane_content_status_name(2), "not_found");
    EXPECT_STREQ(orvane_content_status_name(3), "bad_manifest");
    EXPECT_STREQ(orvane_content_status_name(4), "missing_reference");
    EXPECT_STREQ(orvane_content_status_name(5), "incompatible");
    EXPECT_STREQ(orvane_content_status_name(6), "invalid_status");
    EXPECT_STREQ(orvane_content_status_name(-1), "invalid_status");
}

}  // namespace
