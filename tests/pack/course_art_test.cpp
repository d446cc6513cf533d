/*
 * Checks the readers of a course's scenery and actor pictures against payloads built in memory.
 * Scenery cases go through `open`, which wraps the bytes in a pack section, fills the output slots
 * with 0xA5 and calls `scenery`, so that a refusal is also checked for stray writes. Actor art is
 * tried at two levels: `actor_art` reads one family from one section, while
 * `load_course_actor_art` finds the families a course uses in a whole pack. Many fault cases take
 * a payload that opens and change a single value in it, which ties the refusal to that value.
 */
#include "pack/course_art.h"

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

// The scenery slots of a presentation store.
struct ScenerySlots {
    // Keeping all outputs in one object lets `open` fill and compare them, padding included, as a
    // single run of bytes.
    orvane_scenery_entry entries[ORVANE_SCENERY_MAX_ENTRIES];
    orvane_actor_art sets[ORVANE_SCENERY_MAX_SETS];
    uint8_t art[ORVANE_SCENERY_ART_BYTES];
    uint16_t palette[ORVANE_SCENERY_COLOURS];
    orvane_scenery_asset view;
};

bool all_bytes(const void* p, size_t n, uint8_t value) {
    const auto* b = static_cast<const uint8_t*>(p);
    return std::all_of(b, b + n, [&](uint8_t v) { return v == value; });
}

// Calls of `open` within one test share these slots and refill them, so whatever a test wants from
// a view has to be read before its next `open`.
struct SceneryTest : ::testing::Test {
    std::unique_ptr<ScenerySlots> s = std::make_unique<ScenerySlots>();

    // Opens and, on failure, checks that no slot and not the view changed.
    int open(const effect_bytes& p, uint32_t version) {
        // The version travels in the section, apart from the payload, so a test can pair a payload
        // with a version it was not built for.
        const orvane_asset_pack_section section = driver_section(ORVANE_KIND_SCENERY, 3, version, p);
        // The pattern also serves the successful cases: a field expected to be 0 or null can only
        // be so because the call wrote it.
        std::memset(static_cast<void*>(s.get()), 0xA5, sizeof *s);
        const int result = scenery(&section, s->entries, s->sets, s->art, s->palette, &s->view);
        if (!result) {
            EXPECT_TRUE(all_bytes(s.get(), sizeof *s, 0xA5)) << "a failed open wrote";
        }
        return result;
    }
    int open(const effect_scenery_spec& spec) { return open(effect_scenery_payload(spec), spec.version); }
};

// In version 1 the art length alone tells which blocks exist. The longest, 2720, splits into 2048
// bytes of block a, 512 of block b, 128 of tiles and 32 of block c, hence the offsets 0, 2048,
// 2560 and 2688. At 672 block a is gone and the rest moves down: 512 + 128 + 32.
TEST_F(SceneryTest, VersionOneArtLengthsGiveTheirBlocks) {
    const struct {
        uint32_t length;
        int a, b, c;  // block offsets in the art block, -1 when absent
        int tiles;
    } cases[] = {{128, -1, -1, -1, 0}, {640, -1, 0, -1, 512}, {672, -1, 0, 640, 512}, {2720, 0, 2048, 2688, 2560}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        const effect_bytes p = effect_scenery_v1_payload(c.length, 2);
        // Two entries of 4 bytes make the 8; the 48 is the 16-byte header plus 32 bytes, the size
        // of sixteen 2-byte colours.
        ASSERT_EQ(p.size(), 48u + 8u + c.length);
        ASSERT_EQ(open(p, 1), 1);
        const orvane_scenery_asset& v = s->view;
        const auto at = [&](int offset) { return offset < 0 ? nullptr : s->art + offset; };
        EXPECT_EQ(v.block_a, at(c.a));
        EXPECT_EQ(v.block_b, at(c.b));
        EXPECT_EQ(v.block_c, at(c.c));
        EXPECT_EQ(v.tiles, at(c.tiles));
        EXPECT_EQ(v.tiles[1], uint8_t(c.tiles + 1));
        EXPECT_EQ(v.palette, s->palette);
        EXPECT_EQ(v.palette[15], 0x020F);
        EXPECT_EQ(v.image_sets, nullptr);
        EXPECT_EQ(v.set_count, 0u);
        EXPECT_EQ(v.cells, nullptr);
        ASSERT_EQ(v.entry_count, 2u);
        // Entry 1 names column 1, row 2 and image byte 11: the tile's centre in 16.16 pixels.
        EXPECT_EQ(v.entries[1].x_q16, 0xC0000);
        // Tiles are 8 pixels to a side: x is 1 * 8 + 4 = 12 = 0xC and y is 2 * 8 + 4 = 20 = 0x14,
        // each shifted left by 16.
        EXPECT_EQ(v.entries[1].y_q16, 0x140000);
        EXPECT_EQ(v.entries[1].kind, 11);
        EXPECT_EQ(v.entries[1].set_index, 0);
        EXPECT_EQ(v.entries[1].scale, 0);
        EXPECT_EQ(v.entries[1].prop_type, 0u);
    }
}

// 641 is one more than a valid art length, so lengths are matched exactly and not rounded down to
// the nearest known one.
TEST_F(SceneryTest, VersionOneFaults) {
    EXPECT_EQ(open(effect_scenery_v1_payload(641, 1), 1), 0);
    EXPECT_EQ(open(effect_scenery_v1_payload(0, 1), 1), 0);
    EXPECT_EQ(open(effect_scenery_v1_payload(128, 64), 1), 1);
    EXPECT_EQ(open(effect_scenery_v1_payload(128, 65), 1), 0);
    effect_bytes first_byte = effect_scenery_v1_payload(128, 3);
    // Byte 24 opens the third entry: the 16-byte header and two 4-byte entries come before it.
    first_byte[16 + 4 * 2] = 3;
    EXPECT_EQ(open(first_byte, 1), 0);
    effect_bytes mark = effect_scenery_v1_payload(128, 1);
    le_put32(mark, 12, 0);
    EXPECT_EQ(open(mark, 1), 0);
    effect_bytes longer = effect_scenery_v1_payload(128, 1);
    longer.push_back(0);
    EXPECT_EQ(open(longer, 1), 0);
    const effect_bytes good = effect_scenery_v1_payload(128, 1);
    EXPECT_EQ(open(effect_bytes(good.begin(), good.end() - 1), 1), 0);
    EXPECT_EQ(open(good, 0), 0);
    EXPECT_EQ(open(good, 5), 0);
}

TEST_F(SceneryTest, PlacedVersionsStoreEntriesAndImageSets) {
    effect_scenery_spec spec;
    // The second entry sits on its upper bounds: x and y at 0x8000000, scale 256, object index 63.
    // The next test goes one past each of them.
    spec.entries = {{}, {0x8000000, 0x8000000, 9, 1, 256, 0xA00000, 63}};
    spec.set_count = 3;  // the 0xA0 prop on set 1 draws from set 2 as well
    ASSERT_EQ(open(spec), 1);
    const orvane_scenery_asset& v = s->view;
    ASSERT_EQ(v.entry_count, 2u);
    EXPECT_EQ(v.entries, s->entries);
    EXPECT_EQ(v.entries[0].x_q16, 0x10000);
    EXPECT_EQ(v.entries[0].y_q16, 0x20000);
    EXPECT_EQ(v.entries[0].kind, 5);
    EXPECT_EQ(v.entries[0].scale, 128);
    EXPECT_EQ(v.entries[1].x_q16, 0x8000000);
    EXPECT_EQ(v.entries[1].set_index, 1);
    EXPECT_EQ(v.entries[1].scale, 256);
    EXPECT_EQ(v.entries[1].prop_type, 0xA00000u);
    EXPECT_EQ(v.tiles, nullptr);
    EXPECT_EQ(v.palette, nullptr);
    EXPECT_EQ(v.image_sets, s->sets);
    ASSERT_EQ(v.set_count, 3u);
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(v.image_sets[1].image_kinds[i], i);
        EXPECT_EQ(v.image_sets[1].images[i].width, 16);
        EXPECT_EQ(v.image_sets[1].images[i].anchor_x, -8);
    }

    spec.version = 2;
    spec.entries = {{}};
    ASSERT_EQ(open(spec), 1);
    // The same spec gives scale 128 in version 3, so for version 2 the reader itself supplies 256
    // and prop type 0.
    EXPECT_EQ(s->view.entries[0].scale, 256);
    EXPECT_EQ(s->view.entries[0].prop_type, 0u);
    spec.version = 3;
    ASSERT_EQ(open(spec), 1);
    EXPECT_EQ(s->view.entries[0].scale, 128);

    // An empty scenery is a valid one.
    spec.entries.clear();
    spec.set_count = 0;
    EXPECT_EQ(open(spec), 1);
}

TEST_F(SceneryTest, PlacedEntryFaults) {
    // Each case edits a fresh default spec with one entry and one image set, which is why set
    // index 1 is already out of range.
    struct Case {
        const char* what;
        uint32_t version;
        std::function<void(effect_scenery_spec&)> change;
    };
    // 0xA00001 falls under the same rule as 0xA00000, so the prop type is not compared as a whole
    // value. Both it and 0x860000 need the set after their own, which a single-set scenery lacks.
    const Case cases[] = {
        {"x past 0x8000000", 4, [](effect_scenery_spec& s) { s.entries[0].x = 0x8000001; }},
        {"y past 0x8000000", 3, [](effect_scenery_spec& s) { s.entries[0].y = 0x8000001; }},
        {"set index = set count", 2, [](effect_scenery_spec& s) { s.entries[0].set_index = 1; }},
        {"scale 0", 3, [](effect_scenery_spec& s) { s.entries[0].scale = 0; }},
        {"scale 257", 4, [](effect_scenery_spec& s) { s.entries[0].scale = 257; }},
        {"object index 64", 4, [](effect_scenery_spec& s) { s.entries[0].object_index = 64; }},
        {"0xA0 prop on the last set", 3, [](effect_scenery_spec& s) { s.entries[0].prop_type = 0xA00001; }},
        {"0x860000 prop on the last set", 4, [](effect_scenery_spec& s) { s.entries[0].prop_type = 0x860000; }},
        {"65 entries", 4, [](effect_scenery_spec& s) { s.entries.assign(65, {}); }},
        {"image of 129 x 129", 4, [](effect_scenery_spec& s) { s.image_side = 129; }},
    };
    for (const Case& c : cases) {
        effect_scenery_spec spec;
        spec.version = c.version;
        c.change(spec);
        EXPECT_EQ(open(spec), 0) << c.what;
    }
    // Props of other types need no further sets; 128 x 128 pictures are allowed.
    effect_scenery_spec fine;
    fine.entries[0].prop_type = 0x850000;
    fine.image_side = 128;
    EXPECT_EQ(open(fine), 1);

    effect_bytes v2 = effect_scenery_payload({2});
    le_put16(v2, 16 + 10, 1);
    EXPECT_EQ(open(v2, 2), 0);
    // Bytes 17 and 18 of the 20-byte version 4 entry must be 0; setting one at a time shows that
    // each is checked by itself.
    for (size_t at : {16u + 17u, 16u + 18u}) {
        effect_bytes v4 = effect_scenery_payload({4});
        v4[at] = 1;
        EXPECT_EQ(open(v4, 4), 0) << at;
    }
    effect_bytes word = effect_scenery_payload({4});
    le_put32(word, 12, 16);
    EXPECT_EQ(open(word, 4), 0);
}

// A 0xA1 prop draws from its own set and the three after it, so set_index + 3 must be below the
// set count: 60 + 3 = 63 fits within 64 sets.
TEST_F(SceneryTest, PropsSpanningSetsNeedThemAll) {
    effect_scenery_spec spec;
    spec.version = 3;
    spec.image_side = 4;
    spec.set_count = 64;
    spec.entries[0].prop_type = 0xA10000;
    spec.entries[0].set_index = 61;
    EXPECT_EQ(open(spec), 0);  // 61 + 3 is not below 64
    spec.entries[0].set_index = 60;
    EXPECT_EQ(open(spec), 1);
    spec.set_count = 65;  // more than 64 sets fails before any entry
    // The entry would pass here, as 61 + 3 = 64 is below 65, so the refusal comes from the number
    // of sets.
    spec.entries[0].set_index = 61;
    EXPECT_EQ(open(spec), 0);
}

TEST_F(SceneryTest, ImageSetFaults) {
    const effect_bytes good = effect_scenery_payload({});
    // An image opens with a word for its kind and one for its length. The picture follows at 8,
    // with its two anchors 16 and 18 bytes further in.
    const size_t first_image = 16 + 20;  // after the header and one version-4 entry
    const struct {
        const char* what;
        size_t at;
        uint32_t value;
        // Size of the patch in bytes. A 4-byte write at the first anchor would overwrite the
        // second one too.
        int width;
    } faults[] = {
        {"image kind 4", first_image, 4, 4},
        {"length past the payload", first_image + 4, 0x7FFFFFFF, 4},
        {"length one short", first_image + 4, 32 + 256 + 4 - 1, 4},
        {"anchor 129", first_image + 8 + 16, 129, 2},
        {"anchor -129", first_image + 8 + 18, uint16_t(-129), 2},
    };
    for (const auto& f : faults) {
        effect_bytes p = good;
        if (f.width == 2)
            le_put16(p, f.at, f.value);
        else
            le_put32(p, f.at, f.value);
        EXPECT_EQ(open(p, 4), 0) << f.what;
    }
    effect_bytes trailing = good;
    trailing.push_back(0);
    EXPECT_EQ(open(trailing, 4), 0);
    EXPECT_EQ(open(effect_bytes(good.begin(), good.end() - 1), 4), 0);
    // A second set announced but missing.
    effect_bytes missing = good;
    // The word at offset 8 is the set count; with 2 in it the data ends where the second set
    // should begin.
    le_put32(missing, 8, 2);
    EXPECT_EQ(open(missing, 4), 0);
}

TEST(ActorArt, FamiliesOpenWithTheirFrameCountsAndLimits) {
    // Room for the thundercloud's 72 frames. A longer family would need more, since `actor_art`
    // writes into this buffer through a bare pointer.
    std::vector<orvane_actor_art> frames(72);
    for (uint32_t f = 0; f < ORVANE_ACTOR_FAMILY_COUNT; ++f) {
        const effect_actor_family& family = effect_actor_families()[f];
        SCOPED_TRACE(family.tag);
        EXPECT_EQ(orvane_actor_family_frames(f), family.frames);
        const raw_pack_entry e = effect_actor_art_entry(f, 3);
        const orvane_asset_pack_section s = driver_section(e.kind, 3, 1, e.payload);
        const uint32_t limit = (f == ORVANE_ACTOR_THUNDERCLOUD || f == ORVANE_ACTOR_CANNONBALL) ? 128 : 64;
        ASSERT_EQ(actor_art(&s, frames.data(), family.tag, family.frames, limit), 1);
        EXPECT_EQ(frames[family.frames - 1].images[3].width, 8);
        EXPECT_EQ(frames[family.frames - 1].image_kinds[3], 3);
    }
    EXPECT_EQ(orvane_actor_family_frames(12), 0u);
}

TEST(ActorArt, Faults) {
    std::vector<orvane_actor_art> frames(72);
    // The section has the thundercloud kind whatever the tag, and LBA1 and CBA1 payloads still
    // open: `actor_art` goes by the tag, count and limit it is given and leaves the kind to its
    // caller.
    const auto open = [&](const effect_bytes& p, const char* tag, uint32_t count, uint32_t limit,
                          uint32_t version = 1) {
        const orvane_asset_pack_section s = driver_section(ORVANE_KIND_THUNDERCLOUD_ART, 3, version, p);
        std::memset(static_cast<void*>(frames.data()), 0xA5, frames.size() * sizeof frames[0]);
        const int result = actor_art(&s, frames.data(), tag, count, limit);
        if (!result) {
            EXPECT_TRUE(all_bytes(frames.data(), frames.size() * sizeof frames[0], 0xA5));
        }
        return result;
    };
    EXPECT_EQ(open(effect_actor_art_payload("TCA1", 72, 8), "TCA1", 72, 128), 1);
    EXPECT_EQ(open(effect_actor_art_payload("TCA1", 71, 8), "TCA1", 72, 128), 0);
    EXPECT_EQ(open(effect_actor_art_payload("TCA1", 72, 8), "TCA1", 72, 128, 2), 0);
    EXPECT_EQ(open(effect_actor_art_payload("TCA1", 2, 8), "LBA1", 2, 64), 0);
    EXPECT_EQ(open(effect_actor_art_payload("LBA1", 2, 64), "LBA1", 2, 64), 1);
    EXPECT_EQ(open(effect_actor_art_payload("LBA1", 2, 65), "LBA1", 2, 64), 0);
    EXPECT_EQ(open(effect_actor_art_payload("CBA1", 7, 128), "CBA1", 7, 128), 1);
    EXPECT_EQ(open(effect_actor_art_payload("CBA1", 7, 129), "CBA1", 7, 128), 0);
    effect_bytes anchor = effect_actor_art_payload("CBA1", 1, 8);
    // Offset 32 is the first anchor: 8 header bytes, 8 for the image's kind and length, then 16
    // into the picture. It may go down to -64 although pictures here may be 128 to a side.
    le_put16(anchor, 8 + 8 + 16, uint16_t(-65));
    EXPECT_EQ(open(anchor, "CBA1", 1, 128), 0);
    le_put16(anchor, 8 + 8 + 16, uint16_t(-64));
    EXPECT_EQ(open(anchor, "CBA1", 1, 128), 1);
    effect_bytes trailing = effect_actor_art_payload("LBA1", 2, 8);
    trailing.push_back(0);
    EXPECT_EQ(open(trailing, "LBA1", 2, 64), 0);
    // Seven bytes do not fill the 8-byte header, and asking for 0 frames leaves nothing else that
    // could be missing.
    EXPECT_EQ(open(effect_bytes(trailing.begin(), trailing.begin() + 7), "LBA1", 0, 64), 0);
}

// `load` passes on the loader's code: 0 when the needed art was read, 1 for a null argument, 2
// when a family's art is missing and 3 when it is there but refused.
struct CourseActorArtTest : ::testing::Test {
    std::unique_ptr<orvane_course_actor_art> slots = std::make_unique<orvane_course_actor_art>();
    orvane_course_actor_lists lists{};
    orvane_content_selection selection{};
    // The pack is opened over these bytes, so they have to stay alive while tests go on using
    // `pack` after `load`.
    effect_bytes image;
    orvane_asset_pack pack{};
    const orvane_actor_art* out[ORVANE_ACTOR_FAMILY_COUNT];

    CourseActorArtTest() { selection.course_id = 5; }

    int load(const std::vector<raw_pack_entry>& entries) {
        image = raw_pack_write(entries);
        EXPECT_EQ(orvane_asset_pack_open(image.data(), image.size(), &pack), 0);
        // A filler that is not null, so a null found afterwards was written by the call. It is
        // compared but never dereferenced.
        std::fill(std::begin(out), std::end(out), reinterpret_cast<const orvane_actor_art*>(slots.get()));
        return load_course_actor_art(&pack, &selection, &lists, slots.get(), out);
    }
};

TEST_F(CourseActorArtTest, FamiliesWithActorsGetTheirArt) {
    std::vector<raw_pack_entry> entries;
    for (uint32_t f = 0; f < ORVANE_ACTOR_FAMILY_COUNT; ++f) entries.push_back(effect_actor_art_entry(f, 5));
    lists.crab_count = 2;
    lists.thundercloud_count = 1;
    lists.cannonball_count = 3;
    ASSERT_EQ(load(entries), 0);
    EXPECT_EQ(out[ORVANE_ACTOR_CRAB], slots->crab);
    EXPECT_EQ(out[ORVANE_ACTOR_THUNDERCLOUD], slots->thundercloud);
    EXPECT_EQ(out[ORVANE_ACTOR_CANNONBALL], slots->cannonball);
    EXPECT_EQ(slots->thundercloud[71].images[0].width, 8);
    // Families without actors stay null even when their art is present.
    EXPECT_EQ(out[ORVANE_ACTOR_LAVA_BUBBLE], nullptr);
    EXPECT_EQ(out[ORVANE_ACTOR_PENGUIN], nullptr);

    lists = {};
    lists.lava_bubble_count = 1;
    lists.dolmar_count = 1;
    lists.seagull_count = 1;
    lists.gulpa_count = 1;
    lists.snowman_count = 1;
    lists.mouse_count = 1;
    lists.falling_star_count = 1;
    lists.penguin_count = 1;
    lists.fantel_count = 1;
    ASSERT_EQ(load(entries), 0);
    EXPECT_EQ(out[ORVANE_ACTOR_FANTEL], slots->fantel);
    // The crab had its art in the first load; with its count now 0 the pointer returns to null.
    EXPECT_EQ(out[ORVANE_ACTOR_CRAB], nullptr);
    // No actors: nothing is needed.
    lists = {};
    EXPECT_EQ(load({}), 0);
}

TEST_F(CourseActorArtTest, MissingOrBadArtFails) {
    lists.thundercloud_count = 1;
    EXPECT_EQ(load({}), 2);
    // Art of another course does not count.
    EXPECT_EQ(load({effect_actor_art_entry(ORVANE_ACTOR_THUNDERCLOUD, 6)}), 2);
    raw_pack_entry short_art = effect_actor_art_entry(ORVANE_ACTOR_THUNDERCLOUD, 5);
    short_art.payload = effect_actor_art_payload("TCA1", 71, 8);
    EXPECT_EQ(load({short_art}), 3);

    // `pack` still holds the short art that gave 3, so a result of 1 shows that the arguments are
    // looked at first.
    EXPECT_EQ(load_course_actor_art(nullptr, &selection, &lists, slots.get(), out), 1);
    EXPECT_EQ(load_course_actor_art(&pack, nullptr, &lists, slots.get(), out), 1);
    EXPECT_EQ(load_course_actor_art(&pack, &selection, nullptr, slots.get(), out), 1);
    EXPECT_EQ(load_course_actor_art(&pack, &selection, &lists, nullptr, out), 1);
    EXPECT_EQ(load_course_actor_art(&pack, &selection, &lists, slots.get(), nullptr), 1);
}

}  // namespace
