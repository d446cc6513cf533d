/*
 * Checks how a kind 9 sky section is opened and copied out. Opening the motion rules decodes an
 * optional trailer into a record the caller owns and reports a status: 0 for success, 1 for a
 * missing argument, 3 for a count above its limit, 4 for a malformed payload. Reading the whole
 * asset also copies tiles, palette and layer maps into caller buffers and fills a view that points
 * at them, but it answers 1 for success and 0 for failure. Both must leave the caller's memory
 * untouched when they fail, which the tests check against filler bytes.
 */
#include "pack/sky_asset.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "support/course_actor_payloads.h"

namespace {

// The section points into the vector without copying it, so the payload must outlive every use of
// the section and must not be resized meanwhile.
orvane_asset_pack_section section_of(const std::vector<uint8_t>& payload, uint32_t version) {
    orvane_asset_pack_section s{};
    s.kind = 9;
    s.content_id = 1;
    s.version = version;
    s.flags = 3;
    s.entry_word = 1;
    s.data = payload.data();
    s.size = payload.size();
    return s;
}

// Non-zero filler, so that a field the open skips, or writes when it should not, can be told from
// a decoded zero.
orvane_sky_motion_rules garbage_rules() {
    orvane_sky_motion_rules r;
    std::memset(&r, 0xA5, sizeof r);
    return r;
}

// Compares the whole record at once, so a write to any field is noticed without listing the fields
// here.
bool same_bytes(const orvane_sky_motion_rules& a, const orvane_sky_motion_rules& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Opens a payload; a failing open must leave the rules alone and the pointer null.
int open(const std::vector<uint8_t>& payload, uint32_t version, orvane_sky_motion_rules* rules,
         const orvane_sky_motion_rules** out) {
    const orvane_asset_pack_section s = section_of(payload, version);
    // The snapshot is taken from whatever the caller passed in, so the check on failure works for
    // any starting contents.
    const orvane_sky_motion_rules before = *rules;
    *out = &before;  // a stale pointer, which every call replaces
    const int status = orvane_sky_asset_open_motion(&s, rules, out);
    // Only failures are checked here. Status 0 does not settle what the pointer should be: it is
    // the caller's record for version 2 but null for version 1, so the tests check that
    // themselves.
    if (status != 0) {
        EXPECT_TRUE(same_bytes(*rules, before));
        EXPECT_EQ(*out, nullptr);
    }
    return status;
}

// For cases where only the status matters; the checks on a failing open still run inside the
// helper.
int open_status(const std::vector<uint8_t>& payload, uint32_t version) {
    orvane_sky_motion_rules rules = garbage_rules();
    const orvane_sky_motion_rules* out;
    return open(payload, version, &rules, &out);
}

TEST(SkyAssetOpenMotion, DecodesEveryTrailerFieldInPlace) {
    sky_spec spec;
    spec.motion.controller = 4;
    spec.motion.layer_mask = 6;
    spec.motion.blend_mode = 1;
    spec.motion.blend_a = 16;
    spec.motion.blend_b = 11;
    spec.motion.layer_shift[0] = 15;
    spec.motion.layer_shift[1] = 1;
    spec.motion.layer_shift[2] = 9;
    spec.motion.base_x[0] = -5;
    spec.motion.base_x[1] = 300;
    spec.motion.base_x[2] = -32768;
    spec.motion.base_y[0] = 7;
    spec.motion.base_y[1] = -8;
    spec.motion.base_y[2] = 32767;
    spec.motion.split_line = 159;
    spec.motion.split_layer = 2;
    spec.motion.split_shift = 13;
    spec.motion.split_base_x = -1234;
    spec.motion.flash_layer = 1;
    spec.motion.layer_source[0] = 2;
    spec.motion.layer_source[1] = 0;
    spec.motion.layer_source[2] = 1;
    spec.motion.road_mode = 3;
    orvane_sky_motion_rules rules = garbage_rules();
    const orvane_sky_motion_rules* out = nullptr;
    ASSERT_EQ(open(sky_payload(spec), 2, &rules, &out), 0);
    // The result must be the caller's own record, not a pointer into the payload or to some other
    // storage.
    ASSERT_EQ(out, &rules);
    EXPECT_EQ(rules.controller, 4);
    EXPECT_EQ(rules.layer_mask, 6);
    EXPECT_EQ(rules.blend_mode, 1);
    EXPECT_EQ(rules.blend_a, 16);
    EXPECT_EQ(rules.blend_b, 11);
    EXPECT_EQ(rules.layer_shift[0], 15);
    EXPECT_EQ(rules.layer_shift[1], 1);
    EXPECT_EQ(rules.layer_shift[2], 9);
    EXPECT_EQ(rules.base_x[0], -5);
    EXPECT_EQ(rules.base_x[1], 300);
    EXPECT_EQ(rules.base_x[2], -32768);
    EXPECT_EQ(rules.base_y[0], 7);
    EXPECT_EQ(rules.base_y[1], -8);
    EXPECT_EQ(rules.base_y[2], 32767);
    EXPECT_EQ(rules.split_line, 159);
    EXPECT_EQ(rules.split_layer, 2);
    EXPECT_EQ(rules.split_shift, 13);
    EXPECT_EQ(rules.split_base_x, -1234);
    EXPECT_EQ(rules.flash_layer, 1);
    EXPECT_EQ(rules.layer_source[0], 2);
    EXPECT_EQ(rules.layer_source[1], 0);
    EXPECT_EQ(rules.layer_source[2], 1);
    EXPECT_EQ(rules.road_mode, 3);
    // The record started as 0xA5 filler, so a zero here means the open wrote this field too.
    EXPECT_EQ(rules.zero, 0);
}

// A version 1 section opens successfully yet yields no rules. Callers therefore have to test the
// pointer and not only the status, and the record they passed in holds nothing new.
TEST(SkyAssetOpenMotion, VersionOneHasNoTrailerAndNoRules) {
    sky_spec spec;
    spec.with_trailer = false;
    orvane_sky_motion_rules rules = garbage_rules();
    const orvane_sky_motion_rules before = rules;
    const orvane_sky_motion_rules* out = nullptr;
    EXPECT_EQ(open(sky_payload(spec), 1, &rules, &out), 0);
    EXPECT_EQ(out, nullptr);
    EXPECT_TRUE(same_bytes(rules, before));
}

// The change edits the spec before the payload is built, while the version goes into the section
// on its own. That lets a case pair a payload with a version that does not match it.
struct status_case {
    const char* name;
    std::function<void(sky_spec&)> change;
    uint32_t version;
    int status;
};

TEST(SkyAssetOpenMotion, RefusesEachMalformedPayloadWithItsStatus) {
    // Limits are tested on both sides: 10,240 tile bytes, 64 colours and 4,096 map bytes pass, and
    // one more of each gives 3. A colour count of 0xFFFFFFFF also gives 3, although a payload of
    // the wrong length gives 4, so the limit has to be checked before the length. Trailer values
    // out of range give 4, not 3.
    const status_case cases[] = {
        {"version 2", [](sky_spec&) {}, 2, 0},
        {"version 1 with a trailer", [](sky_spec&) {}, 1, 4},
        {"version 2 without a trailer", [](sky_spec& s) { s.with_trailer = false; }, 2, 4},
        {"version 3", [](sky_spec&) {}, 3, 4},
        {"version 0", [](sky_spec& s) { s.with_trailer = false; }, 0, 4},
        {"wrong tag", [](sky_spec& s) { s.tag = "SKY2"; }, 2, 4},
        {"largest tiles and palette", [](sky_spec& s) { s.tile_bytes = 10240; s.colours.assign(64, 1); }, 2, 0},
        {"largest maps", [](sky_spec& s) { s.map_bytes[0] = s.map_bytes[1] = s.map_bytes[2] = 4096; }, 2, 0},
        {"empty sky", [](sky_spec& s) { s.tile_bytes = 0; s.colours.clear(); s.map_bytes[0] = s.map_bytes[1] = s.map_bytes[2] = 0; }, 2, 0},
        {"10,241 tile bytes", [](sky_spec& s) { s.tile_bytes = 10241; }, 2, 3},
        {"65 colours", [](sky_spec& s) { s.colours.assign(65, 1); }, 2, 3},
        {"4,097 layer 1 bytes", [](sky_spec& s) { s.map_bytes[0] = 4097; }, 2, 3},
        {"4,097 layer 3 bytes", [](sky_spec& s) { s.map_bytes[2] = 4097; }, 2, 3},
        {"a colour count above the limit before the size", [](sky_spec& s) { s.colour_count_field = 0xFFFFFFFF; }, 2, 3},
        {"one byte too long with a trailer", [](sky_spec& s) { s.extra_bytes = 1; }, 2, 4},
        {"one byte too long without a trailer", [](sky_spec& s) { s.with_trailer = false; s.extra_bytes = 1; }, 1, 4},
        {"a trailer size past the end", [](sky_spec& s) { s.trailer_size_field = 41; }, 2, 4},
        {"a trailer of 39 bytes", [](sky_spec& s) { s.trailer_size_field = 39; s.extra_bytes = 0; }, 2, 4},
        {"trailer tag", [](sky_spec& s) { s.motion.tag = "SMR2"; }, 2, 4},
        {"trailer format 2", [](sky_spec& s) { s.motion.format = 2; }, 2, 4},
        {"behaviour 7", [](sky_spec& s) { s.motion.controller = 7; }, 2, 0},
        {"behaviour 8", [](sky_spec& s) { s.motion.controller = 8; }, 2, 4},
        {"layer mask 8", [](sky_spec& s) { s.motion.layer_mask = 8; }, 2, 4},
        {"flag C 2", [](sky_spec& s) { s.motion.blend_mode = 2; }, 2, 4},
        {"value D 17", [](sky_spec& s) { s.motion.blend_a = 17; }, 2, 4},
        {"value E 17", [](sky_spec& s) { s.motion.blend_b = 17; }, 2, 4},
        {"layer 2 shift 16", [](sky_spec& s) { s.motion.layer_shift[1] = 16; }, 2, 4},
        {"split line -1", [](sky_spec& s) { s.motion.split_line = -1; }, 2, 0},
        {"split line 159", [](sky_spec& s) { s.motion.split_line = 159; }, 2, 0},
        {"split line 160", [](sky_spec& s) { s.motion.split_line = 160; }, 2, 4},
        {"split line -2", [](sky_spec& s) { s.motion.split_line = -2; }, 2, 4},
        {"split mode 3", [](sky_spec& s) { s.motion.split_layer = 3; }, 2, 4},
        {"extra shift 16", [](sky_spec& s) { s.motion.split_shift = 16; }, 2, 4},
        {"switched-off layer 3", [](sky_spec& s) { s.motion.flash_layer = 3; }, 2, 4},
        {"reserved byte", [](sky_spec& s) { s.motion.reserved = 1; }, 2, 4},
        {"layer 1 mode 3", [](sky_spec& s) { s.motion.layer_source[0] = 3; }, 2, 4},
        {"layer 3 mode 3", [](sky_spec& s) { s.motion.layer_source[2] = 3; }, 2, 4},
        {"palette style 3", [](sky_spec& s) { s.motion.road_mode = 3; }, 2, 0},
        {"palette style 4", [](sky_spec& s) { s.motion.road_mode = 4; }, 2, 4},
    };
    for (const status_case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new spec for every case keeps one case's change from leaking into the next.
        sky_spec spec;
        c.change(spec);
        EXPECT_EQ(open_status(sky_payload(spec), c.version), c.status);
    }
}

TEST(SkyAssetOpenMotion, ShortPayloadsAndMissingArgumentsAreRefused) {
    const std::vector<uint8_t> full = sky_payload();
    // Too short but not empty, so this counts as malformed (4), unlike the size of 0 further down,
    // which counts as a missing argument (1).
    const std::vector<uint8_t> short_payload(full.begin(), full.begin() + 63);
    EXPECT_EQ(open_status(short_payload, 2), 4);

    orvane_sky_motion_rules rules;
    // Starts non-null, so the null seen after the first call must have been written by it, even
    // though there was no section to read.
    const orvane_sky_motion_rules* out = &rules;
    orvane_asset_pack_section s = section_of(full, 2);
    EXPECT_EQ(orvane_sky_asset_open_motion(nullptr, &rules, &out), 1);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(orvane_sky_asset_open_motion(&s, nullptr, &out), 1);
    EXPECT_EQ(orvane_sky_asset_open_motion(&s, &rules, nullptr), 1);
    s.size = 0;
    EXPECT_EQ(orvane_sky_asset_open_motion(&s, &rules, &out), 1);
    // Restores the size, leaving the null data pointer as the only reason for the refusal.
    s = section_of(full, 2);
    s.data = nullptr;
    EXPECT_EQ(orvane_sky_asset_open_motion(&s, &rules, &out), 1);
}

// The arrays have exactly the largest sizes a section may carry, so any payload that passes the
// limits fits. Keeping them in one struct lets a test fill or compare all the destinations in one
// step. At over 22 KB it is allocated on the heap by the tests.
struct sky_slots {
    orvane_sky_motion_rules rules;
    uint8_t tiles[10240];
    uint16_t palette[64];
    uint8_t maps[3][4096];
};

TEST(SkyAssetRead, CopiesTilesPaletteAndMapsAndFillsTheView) {
    sky_spec spec;
    spec.tile_bytes = 96;
    spec.colours = {0x0001, 0x7FFF, 0x1234};
    spec.map_bytes[0] = 64;
    spec.map_bytes[1] = 0;
    spec.map_bytes[2] = 2;
    spec.widths[0] = 16;
    spec.widths[1] = 0;
    spec.widths[2] = 1;
    spec.sky_shape = 0x1FF;
    spec.compression = 0x302;
    spec.record_word = 0xABCD1234;
    spec.motion.controller = 2;
    const std::vector<uint8_t> payload = sky_payload(spec);
    const orvane_asset_pack_section s = section_of(payload, 2);
    auto slots = std::make_unique<sky_slots>();
    // Bytes past the copied data must keep this value. With 96 tile bytes, index 95 is the last
    // one copied and index 96 still reads 0xEE; the third map has 2 bytes, so its index 2 does
    // too.
    std::memset(slots.get(), 0xEE, sizeof *slots);
    uint8_t* const maps[3] = {slots->maps[0], slots->maps[1], slots->maps[2]};
    orvane_sky_asset view;
    ASSERT_EQ(orvane_sky_asset_read(&s, &slots->rules, slots->tiles, slots->palette, maps, &view), 1);
    EXPECT_EQ(view.tiles, slots->tiles);
    EXPECT_EQ(view.tile_bytes, 96u);
    EXPECT_EQ(slots->tiles[0], 0);
    EXPECT_EQ(slots->tiles[95], 95);
    EXPECT_EQ(slots->tiles[96], 0xEE);
    EXPECT_EQ(view.palette, slots->palette);
    EXPECT_EQ(view.colour_count, 3u);
    EXPECT_EQ(slots->palette[1], 0x7FFF);
    EXPECT_EQ(slots->palette[2], 0x1234);
    EXPECT_EQ(view.layer_maps[0], slots->maps[0]);
    EXPECT_EQ(view.layer_map_bytes[0], 64u);
    EXPECT_EQ(view.layer_map_bytes[1], 0u);
    EXPECT_EQ(view.layer_map_bytes[2], 2u);
    EXPECT_EQ(slots->maps[0][17], 16 + 1);
    EXPECT_EQ(slots->maps[2][1], 48 + 1);
    EXPECT_EQ(slots->maps[2][2], 0xEE);
    EXPECT_EQ(view.layer_widths[0], 16u);
    EXPECT_EQ(view.layer_widths[2], 1u);
    EXPECT_EQ(view.sky_word, 32u);
    // These three values are wider in the payload than in the view, which keeps only the low bits:
    // 0x1FF becomes 0xFF, 0x302 becomes 0x02 and 0xABCD1234 becomes 0x1234.
    EXPECT_EQ(view.sky_shape, 0xFF);
    EXPECT_EQ(view.compression, 0x02);
    EXPECT_EQ(view.record_word, 0x1234);
    EXPECT_EQ(view.zero, 0u);
    EXPECT_EQ(view.sky_index, 3u);
    EXPECT_EQ(view.second_sky_word, 96u);
    // The view points at the caller's record, so it is usable only as long as that record lives
    // and is not overwritten by another read.
    EXPECT_EQ(view.motion, &slots->rules);
    EXPECT_EQ(slots->rules.controller, 2);

    // The view is reused on purpose: its motion pointer is still set from the first read, so a
    // version 1 read has to clear it actively.
    spec.with_trailer = false;
    const std::vector<uint8_t> v1 = sky_payload(spec);
    const orvane_asset_pack_section s1 = section_of(v1, 1);
    ASSERT_EQ(orvane_sky_asset_read(&s1, &slots->rules, slots->tiles, slots->palette, maps, &view), 1);
    EXPECT_EQ(view.motion, nullptr);
}

TEST(SkyAssetRead, AFailedReadTouchesNothing) {
    sky_spec spec;
    // The only bad value is in the motion trailer, while the tiles, palette and maps are fine. The
    // read must therefore validate everything before it copies anything, or the buffers would
    // already have changed when the trailer is refused.
    spec.motion.layer_source[1] = 3;
    const std::vector<uint8_t> payload = sky_payload(spec);
    const orvane_asset_pack_section s = section_of(payload, 2);
    auto slots = std::make_unique<sky_slots>();
    std::memset(slots.get(), 0xEE, sizeof *slots);
    auto before = std::make_unique<sky_slots>(*slots);
    uint8_t* const maps[3] = {slots->maps[0], slots->maps[1], slots->maps[2]};
    orvane_sky_asset view;
    // The view gets filler as well, because a failed read must not leave it half filled or even
    // cleared.
    std::memset(&view, 0x11, sizeof view);
    const orvane_sky_asset view_before = view;
    EXPECT_EQ(orvane_sky_asset_read(&s, &slots->rules, slots->tiles, slots->palette, maps, &view), 0);
    EXPECT_EQ(std::memcmp(slots.get(), before.get(), sizeof *slots), 0);
    EXPECT_EQ(std::memcmp(&view, &view_before, sizeof view), 0);
}

}  // namespace
