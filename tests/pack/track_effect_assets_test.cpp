/*
 * Tests the readers that turn track effect sections of an asset pack into records, with the rule
 * checks and pack loaders around them. A reader returns 1 on success and 0 on refusal, and must
 * leave the record unwritten when it refuses. A loader looks the section up first: an absent one
 * is a success with a null pointer, a malformed one a failure. Most tests start from valid data
 * and spoil one thing at a time, so a refusal points to one rule. The last test covers how a
 * course's ice flag is read from its surface sounds.
 */
#include "pack/track_effect_assets.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "pack/asset_pack_kind.h"
#include "support/driver_payloads.h"
#include "support/effect_payloads.h"
#include "support/le_bytes.h"
#include "support/raw_pack.h"

namespace {

// Runs an open function on a payload; on failure also checks that the record kept every byte.
template <typename Record>
int open_checked(int (*open)(const orvane_asset_pack_section*, Record*), uint32_t kind, const effect_bytes& payload,
                 Record* out, uint32_t version = 1, uint32_t content_id = 1) {
    const orvane_asset_pack_section s = driver_section(kind, content_id, version, payload);
    // The 0xA5 fill makes stray writes visible after a refusal. After a success it also shows that
    // a zero or null field was written by the reader and not left over from an earlier use of the
    // record.
    std::memset(static_cast<void*>(out), 0xA5, sizeof *out);
    const int result = open(&s, out);
    if (!result) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(out);
        for (size_t i = 0; i < sizeof *out; ++i)
            if (bytes[i] != 0xA5) ADD_FAILURE() << "a failed open wrote byte " << i;
    }
    return result;
}

// This wrapper and the six below drop the record and keep the result. Their shared signature lets
// readers() hold them side by side.
int character_view(const effect_bytes& p, uint32_t version = 1) {
    orvane_character_view_asset out;
    return open_checked(orvane_character_view_asset_open, ORVANE_KIND_CHARACTER_VIEW, p, &out, version);
}
int finish(const effect_bytes& p, uint32_t version = 1) {
    orvane_finish_asset out;
    return open_checked(orvane_finish_asset_open, ORVANE_KIND_FINISH_ASSET, p, &out, version);
}
int weather(const effect_bytes& p, uint32_t version = 1) {
    orvane_weather_asset out;
    return open_checked(orvane_weather_asset_open, ORVANE_KIND_WEATHER, p, &out, version);
}
int recovery(const effect_bytes& p, uint32_t version = 1) {
    orvane_recovery_fx_asset out;
    return open_checked(orvane_recovery_fx_asset_open, ORVANE_KIND_RECOVERY_EFFECT, p, &out, version);
}
int trail(const effect_bytes& p, uint32_t version = 1) {
    orvane_surface_trail_asset out;
    return open_checked(orvane_surface_trail_asset_open, ORVANE_KIND_SURFACE_TRAIL, p, &out, version);
}
int coin(const effect_bytes& p, uint32_t version = 1) {
    orvane_coin_effect_asset out;
    return open_checked(orvane_coin_effect_asset_open, ORVANE_KIND_COIN_EFFECT, p, &out, version);
}
int impact(const effect_bytes& p, uint32_t version = 1) {
    orvane_impact_effect_asset out;
    return open_checked(orvane_impact_effect_asset_open, ORVANE_KIND_IMPACT_EFFECT, p, &out, version);
}

struct Reader {
    const char* name;
    // std::function does not carry the wrappers' default version, so callers must pass it each
    // time.
    std::function<int(const effect_bytes&, uint32_t)> open;
    effect_bytes payload;
    bool fixed_size;
};

std::vector<Reader> readers() {
    return {
        {"DVR1", character_view, effect_character_view_payload(), true},
        {"FIN1", finish, effect_finish_payload(), false},
        {"WTH1", weather, effect_weather_payload(), false},
        {"RFX1", recovery, effect_recovery_fx_payload(), true},
        {"TRL1", trail, effect_surface_trail_payload(), true},
        {"CFX1", coin, effect_coin_effect_payload(), true},
        {"IFX1", impact, effect_impact_effect_payload(), true},
    };
}

TEST(TrackEffectAssets, EveryReaderChecksVersionSizeTagAndCountWord) {
    for (const Reader& r : readers()) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.open(r.payload, 1), 1);
        EXPECT_EQ(r.open(r.payload, 0), 0);
        EXPECT_EQ(r.open(r.payload, 2), 0);
        // One extra byte is refused even for finish and weather, whose sizes vary: their contents
        // must end exactly where the payload ends.
        effect_bytes longer = r.payload;
        longer.push_back(0);
        EXPECT_EQ(r.open(longer, 1), 0);
        effect_bytes shorter(r.payload.begin(), r.payload.end() - 1);
        EXPECT_EQ(r.open(shorter, 1), 0);
        effect_bytes tag = r.payload;
        tag[3] = '2';
        EXPECT_EQ(r.open(tag, 1), 0);
        effect_bytes count = r.payload;
        // The count word follows the tag at byte 4. Flipping its lowest bit makes it wrong by one,
        // whichever count the reader expects.
        count[4] ^= 1;
        EXPECT_EQ(r.open(count, 1), 0);
        EXPECT_EQ(r.open(effect_bytes{}, 1), 0);
    }
}

TEST(TrackEffectAssets, NullArgumentsAreRefused) {
    const effect_bytes p = effect_character_view_payload();
    const orvane_asset_pack_section s = driver_section(ORVANE_KIND_CHARACTER_VIEW, 1, 1, p);
    orvane_character_view_asset view{};
    EXPECT_EQ(orvane_character_view_asset_open(nullptr, &view), 0);
    EXPECT_EQ(orvane_character_view_asset_open(&s, nullptr), 0);
    EXPECT_EQ(orvane_finish_rules_valid(nullptr), 0);
    EXPECT_EQ(orvane_snow_weather_rules_valid(nullptr), 0);
    EXPECT_EQ(orvane_recovery_fx_rules_valid(nullptr), 0);
    EXPECT_EQ(orvane_surface_trail_rules_valid(nullptr), 0);
    EXPECT_EQ(orvane_coin_effect_rules_valid(nullptr), 0);
    EXPECT_EQ(orvane_impact_effect_rules_valid(nullptr), 0);
}

TEST(CharacterView, PosesUpTo18OpenAnd19Fails) {
    orvane_character_view_asset view;
    ASSERT_EQ(open_checked(orvane_character_view_asset_open, ORVANE_KIND_CHARACTER_VIEW,
                           effect_character_view_payload(), &view),
              1);
    EXPECT_EQ(view.pose_a[0], 0);
    EXPECT_EQ(view.pose_a[14], 14);
    EXPECT_EQ(view.pose_b[0], 18);
    EXPECT_EQ(view.pose_b[14], 4);

    effect_bytes all18 = effect_character_view_payload();
    std::memset(all18.data() + 8, 18, 30);
    EXPECT_EQ(character_view(all18), 1);
    // The poses fill bytes 8 to 22 and 23 to 37, 15 for each array. Testing the first and last
    // byte of both catches a check that stops early or covers just one array.
    for (size_t at : {8u, 22u, 23u, 37u}) {
        effect_bytes p = all18;
        p[at] = 19;
        EXPECT_EQ(character_view(p), 0) << at;
    }
}

TEST(Finish, ImportedFormOpensIntoRepointedSchedules) {
    orvane_finish_asset rules;
    ASSERT_EQ(open_checked(orvane_finish_asset_open, ORVANE_KIND_FINISH_ASSET, effect_finish_payload(), &rules), 1);
    EXPECT_EQ(rules.distance_step, 1024);
    EXPECT_EQ(rules.end_distance, 0x8000);
    EXPECT_EQ(rules.hold_ticks, 80);
    EXPECT_EQ(rules.end_ticks, 220);
    EXPECT_EQ(rules.rank_limit, 3);
    for (uint32_t k = 0; k < 8; ++k) {
        EXPECT_EQ(rules.schedules[k].row_count, 3);
        EXPECT_EQ(rules.schedules[k].rows, rules.rows[k]);  // into the out record, not a temporary
    }
    EXPECT_EQ(rules.rows[7][0].art_frame, 7);
    EXPECT_EQ(rules.rows[7][1].art_frame, 27);
    EXPECT_EQ(rules.rows[7][1].duration, 6);
    EXPECT_EQ(rules.rows[7][1].next, 2);
    // A schedule holds at most 32 rows, so 255 cannot be a row index; it marks a row with no
    // successor.
    EXPECT_EQ(rules.rows[7][2].next, 255);
    EXPECT_EQ(orvane_finish_rules_valid(&rules), 1);

    // The largest form: eight schedules of 32 rows, 1,076 bytes.
    effect_finish_spec big;
    // A 20-byte header and eight schedules, each a 4-byte count and 32 rows of 4 bytes, make 20 +
    // 8 * 132 = 1,076. The rows carry the largest art frame and argument, 33 and 127, and the last
    // row may have argument 0 because its next is 255.
    for (auto& schedule : big.schedules) {
        schedule.assign(32, {33, 127, 0});
        schedule.back() = {0, 0, 255};
    }
    const effect_bytes p = effect_finish_payload(big);
    ASSERT_EQ(p.size(), 1076u);
    EXPECT_EQ(finish(p), 1);
}

TEST(Finish, MalformedSchedulesFail) {
    struct Case {
        const char* what;
        std::function<void(effect_finish_spec&)> change;
    };
    // An argument of 0 needs next 255 and may not stand in the first row. The third case has six
    // rows so that next 5 names a real row and the zero argument alone is at fault. Arguments are
    // signed bytes, so 0x80 reads as -128, and next must be 255 or an index below the row count.
    const Case cases[] = {
        {"seven schedules", [](effect_finish_spec& s) { s.schedules.pop_back(); }},
        {"a ninth schedule", [](effect_finish_spec& s) { s.schedules.push_back(s.schedules[0]); }},
        {"argument 0 with next 5",
         [](effect_finish_spec& s) { s.schedules[2] = {{1, 4, 1}, {2, 0, 5}, {3, 1, 255}, {4, 1, 255}, {5, 1, 255}, {6, 1, 255}}; }},
        {"first row argument 0 with next 255", [](effect_finish_spec& s) { s.schedules[4] = {{1, 0, 255}}; }},
        {"next not below the row count", [](effect_finish_spec& s) { s.schedules[0][0].next = 3; }},
        {"art frame 34", [](effect_finish_spec& s) { s.schedules[1][1].art_frame = 34; }},
        {"negative argument", [](effect_finish_spec& s) { s.schedules[1][0].duration = 0x80; }},
        {"row padding", [](effect_finish_spec& s) { s.schedules[5][2].zero = 1; }},
        {"no rows", [](effect_finish_spec& s) { s.schedules[3].clear(); }},
        {"33 rows", [](effect_finish_spec& s) { s.schedules[3].assign(33, {1, 1, 255}); }},
        {"value A 0", [](effect_finish_spec& s) { s.value_a = 0; }},
        {"value B 32769", [](effect_finish_spec& s) { s.value_b = 32769; }},
        {"value C 0", [](effect_finish_spec& s) { s.value_c = 0; }},
        {"value D negative", [](effect_finish_spec& s) { s.value_d = 0x8000; }},
        {"value E 8", [](effect_finish_spec& s) { s.value_e = 8; }},
    };
    for (const Case& c : cases) {
        effect_finish_spec spec;
        c.change(spec);
        EXPECT_EQ(finish(effect_finish_payload(spec)), 0) << c.what;
    }
    // Values at the ends of the ranges still open: 7 for E passes where 8 failed above, and A
    // takes 32768, unlike D, where 0x8000 counts as negative.
    effect_finish_spec bounds;
    bounds.value_a = 32768;
    bounds.value_b = 1;
    bounds.value_c = 32767;
    bounds.value_e = 7;
    EXPECT_EQ(finish(effect_finish_payload(bounds)), 1);

    effect_bytes reserved = effect_finish_payload();
    reserved[19] = 1;
    EXPECT_EQ(finish(reserved), 0);
    // A row count that runs past the payload.
    effect_bytes truncated = effect_finish_payload();
    // The last schedule takes 16 bytes, a count and three 4-byte rows, so its count word starts 16
    // bytes before the end. Claiming 4 rows asks for 4 bytes that are not there.
    le_put32(truncated, truncated.size() - 16, 4);
    EXPECT_EQ(finish(truncated), 0);
}

TEST(Finish, RuleCheckRepeatsFieldChecks) {
    orvane_finish_asset rules;
    ASSERT_EQ(open_checked(orvane_finish_asset_open, ORVANE_KIND_FINISH_ASSET, effect_finish_payload(), &rules), 1);
    orvane_finish_asset broken = rules;
    // A plain copy still has its schedules pointing at the rows of rules. Repointing them to the
    // copy's own rows makes the change below visible to a check that follows the pointers.
    for (uint32_t k = 0; k < 8; ++k) broken.schedules[k].rows = broken.rows[k];
    broken.rows[6][0].duration = 0;
    EXPECT_EQ(orvane_finish_rules_valid(&broken), 0);
    broken = rules;
    broken.schedules[3].rows = nullptr;
    EXPECT_EQ(orvane_finish_rules_valid(&broken), 0);
}

TEST(Weather, EnabledWeatherOpensWithItsPictures) {
    orvane_weather_asset w;
    ASSERT_EQ(open_checked(orvane_weather_asset_open, ORVANE_KIND_WEATHER, effect_weather_payload(), &w), 1);
    EXPECT_EQ(w.snow.enabled, 1);
    EXPECT_EQ(w.snow.particle_count, 12);
    EXPECT_EQ(w.snow.stage_choices[3], 3);
    EXPECT_EQ(w.snow.stage_choices[15], 0);
    // The payload was a temporary that ended with the open statement, so pointers are only
    // compared with null here and not followed.
    for (const orvane_native_image& picture : w.pictures) {
        EXPECT_EQ(picture.width, 8);
        EXPECT_EQ(picture.height, 8);
        EXPECT_NE(picture.palette, nullptr);
    }
    // An anchor may lie up to 8 from zero on either side; 9 and -9 are refused among the malformed
    // cases.
    EXPECT_EQ(w.pictures[1].anchor_x, 8);
    EXPECT_EQ(w.pictures[1].anchor_y, -8);
    EXPECT_EQ(orvane_snow_weather_rules_valid(&w.snow), 1);

    effect_weather_spec off;
    off.enabled = 0;
    off.particles = 0;
    // Disabled weather is the 48-byte header alone, with no pictures after it. Because
    // open_checked refills w, the null pixels checked below come from this second open.
    const effect_bytes disabled = effect_weather_payload(off);
    ASSERT_EQ(disabled.size(), 48u);
    ASSERT_EQ(open_checked(orvane_weather_asset_open, ORVANE_KIND_WEATHER, disabled, &w), 1);
    EXPECT_EQ(w.snow.enabled, 0);
    EXPECT_EQ(w.pictures[0].pixels, nullptr);
}

TEST(Weather, MalformedWeatherFails) {
    effect_weather_spec off;
    off.enabled = 0;
    off.particles = 0;
    // The three picture sizes are 4-byte words at 28, 32 and 36, and must be 0 when the weather is
    // disabled.
    for (size_t at : {28u, 32u, 36u}) {
        effect_bytes p = effect_weather_payload(off);
        p[at] = 1;
        EXPECT_EQ(weather(p), 0) << "disabled with picture size at " << at;
    }
    effect_bytes long_disabled = effect_weather_payload(off);
    long_disabled.resize(49);
    EXPECT_EQ(weather(long_disabled), 0);
    // A disabled section must also carry a particle count of 0, while enabled weather refuses 0
    // and takes up to 12.
    off.particles = 1;
    EXPECT_EQ(weather(effect_weather_payload(off)), 0);

    struct Case {
        const char* what;
        std::function<void(effect_weather_spec&)> change;
    };
    const Case cases[] = {
        {"count 0", [](effect_weather_spec& s) { s.particles = 0; }},
        {"count 13", [](effect_weather_spec& s) { s.particles = 13; }},
        {"enabled 2", [](effect_weather_spec& s) { s.enabled = 2; }},
        {"stage choice 4", [](effect_weather_spec& s) { s.choices[9] = 4; }},
        {"8 x 9 picture", [](effect_weather_spec& s) { s.pictures[1] = effect_indexed_image(8, 9); }},
        {"picture without palette", [](effect_weather_spec& s) { s.pictures[2] = effect_direct_image(8, 8); }},
        {"anchor 9", [](effect_weather_spec& s) { s.pictures[0] = effect_indexed_image(8, 8, 9, 0); }},
        {"anchor -9", [](effect_weather_spec& s) { s.pictures[0] = effect_indexed_image(8, 8, 0, -9); }},
        {"two pictures", [](effect_weather_spec& s) { s.pictures.pop_back(); }},
    };
    for (const Case& c : cases) {
        effect_weather_spec spec;
        c.change(spec);
        EXPECT_EQ(weather(effect_weather_payload(spec)), 0) << c.what;
    }
    effect_bytes trailing = effect_weather_payload();
    trailing.push_back(0);
    EXPECT_EQ(weather(trailing), 0);
    for (size_t at : {10u, 11u, 40u, 47u}) {
        effect_bytes p = effect_weather_payload();
        p[at] = 1;
        EXPECT_EQ(weather(p), 0) << "reserved byte " << at;
    }
    // A picture size that claims more than the payload holds.
    effect_bytes oversized = effect_weather_payload();
    // Added to the 48-byte header in 32-bit arithmetic, 0xFFFFFFF0 would wrap to 0x20 and look
    // small enough, so the case also covers overflow in the bounds check.
    le_put32(oversized, 36, 0xFFFFFFF0u);
    EXPECT_EQ(weather(oversized), 0);
}

TEST(Weather, SnowRuleCheck) {
    orvane_snow_weather_rules rules{1, 12, {}};
    EXPECT_EQ(orvane_snow_weather_rules_valid(&rules), 1);
    rules.particle_count = 0;
    EXPECT_EQ(orvane_snow_weather_rules_valid(&rules), 0);
    rules = {0, 0, {}};
    EXPECT_EQ(orvane_snow_weather_rules_valid(&rules), 1);
    // Stage choices stop at 3 even when the weather is disabled, so this set fails with enabled
    // and count both 0.
    rules.stage_choices[15] = 4;
    EXPECT_EQ(orvane_snow_weather_rules_valid(&rules), 0);
}

TEST(RecoveryEffect, StepAndDripRanges) {
    orvane_recovery_fx_asset fx;
    ASSERT_EQ(open_checked(orvane_recovery_fx_asset_open, ORVANE_KIND_RECOVERY_EFFECT, effect_recovery_fx_payload(),
                           &fx),
              1);
    EXPECT_EQ(fx.freeze_steps[2], 127);
    EXPECT_EQ(fx.drip[0], -16);
    EXPECT_EQ(fx.drip[6], 16);

    // Freeze steps at bytes 8 to 10 must be 1 to 127, so 0, 0x80 (-128) and 0xFF (-1) fail. The
    // drips at 11 to 19 run from -16 to 16: 17 and 0xEF (-17) are one step outside. Byte 20 must
    // be zero.
    const struct {
        size_t at;
        uint8_t value;
    } bad[] = {{8, 0}, {10, 0x80}, {9, 0xFF}, {11, 17}, {19, 0xEF}, {20, 1}};
    for (const auto& b : bad) {
        effect_bytes p = effect_recovery_fx_payload();
        p[b.at] = b.value;
        EXPECT_EQ(recovery(p), 0) << b.at;
    }
}

TEST(SurfaceTrail, TableAndPairRanges) {
    orvane_surface_trail_asset t;
    ASSERT_EQ(open_checked(orvane_surface_trail_asset_open, ORVANE_KIND_SURFACE_TRAIL, effect_surface_trail_payload(),
                           &t),
              1);
    EXPECT_EQ(t.trail_kinds[0], 1);
    EXPECT_EQ(t.trail_kinds[88], 5);
    EXPECT_EQ(t.age_ranges[1], 19);
    EXPECT_EQ(t.material_threshold, 80);
    EXPECT_EQ(t.splash_material, 92);

    // The table fills bytes 8 to 263 with kinds 1 to 5. In the pair at 264 and 265 the first value
    // may not be 0, the second may not pass 29, and equal values fail. Bytes 274 and 276 take
    // 0xFF, while a 1 at 277 or 279 is refused.
    const struct {
        size_t at;
        uint8_t value;
        int result;
    } cases[] = {
        {8 + 7, 0, 0},
        {8 + 255, 6, 0},
        {264, 9 /* pair (9, 9) */, 0},
        {265, 29, 1},
        {265, 30, 0},
        {264, 0, 0},
        {274, 0xFF, 1},
        {276, 0xFF, 1},
        {277, 1, 0},
        {279, 1, 0},
    };
    for (const auto& c : cases) {
        effect_bytes p = effect_surface_trail_payload();
        p[c.at] = c.value;
        // Both bytes must be 9 to form the equal pair. With only the first changed, the pair would
        // be 9 and 19, a proper range.
        if (c.at == 264 && c.value == 9) p[265] = 9;
        EXPECT_EQ(trail(p), c.result) << c.at << " = " << int(c.value);
    }
}

TEST(CoinEffect, FieldRanges) {
    orvane_coin_effect_asset c;
    ASSERT_EQ(open_checked(orvane_coin_effect_asset_open, ORVANE_KIND_COIN_EFFECT, effect_coin_effect_payload(), &c),
              1);
    EXPECT_EQ(c.motion[0], -32);
    EXPECT_EQ(c.motion[8], 32);
    EXPECT_EQ(c.speeds[8], 0x90000u);
    EXPECT_EQ(c.volumes[0], 256);
    EXPECT_EQ(c.sequence_lengths[0], 21);
    EXPECT_EQ(c.sequence_lengths[3], 6);

    // Motions from byte 16 are signed words from -64 to 64, speeds from 52 go up to 0x400000,
    // volumes from 88 stop at 256 and sequence lengths from 94 run from 1 to 8192. Offsets follow
    // from the widths: motion 8 is at 16 + 8 * 4 = 48, and length 3 at 94 + 3 * 2 = 100.
    const struct {
        size_t at;
        uint32_t value;
        // Some fields are 16 bits wide. Writing those with le_put32 would also overwrite the next
        // field, and a refusal could then come from the wrong one.
        int width;
        int result;
    } cases[] = {
        {16, 65, 4, 0},
        {16, uint32_t(-64), 4, 1},
        {48, uint32_t(-65), 4, 0},
        {52, 0x400000, 4, 1},
        {84, 0x400001, 4, 0},
        {88, 257, 2, 0},
        {94, 0, 2, 0},
        {100, 8193, 2, 0},
        {100, 8192, 2, 1},
        {102, 1, 2, 0},
        {8, 4, 4, 0},
        {12, 3, 4, 0},
    };
    for (const auto& k : cases) {
        effect_bytes p = effect_coin_effect_payload();
        if (k.width == 4)
            le_put32(p, k.at, k.value);
        else
            le_put16(p, k.at, k.value);
        EXPECT_EQ(coin(p), k.result) << k.at << " = " << k.value;
    }
}

TEST(ImpactEffect, SequenceLengthRange) {
    orvane_impact_effect_asset fx;
    ASSERT_EQ(open_checked(orvane_impact_effect_asset_open, ORVANE_KIND_IMPACT_EFFECT, effect_impact_effect_payload(),
                           &fx),
              1);
    EXPECT_EQ(fx.sequence_lengths[0], 2);
    EXPECT_EQ(fx.sequence_lengths[5], 12);
    for (uint32_t value : {0u, 8193u}) {
        effect_bytes p = effect_impact_effect_payload();
        // The lengths are 16-bit values from byte 8, so 18 is 8 + 5 * 2, the length at index 5. It
        // refuses 0 and 8193, as the coin effect's lengths do.
        le_put16(p, 18, value);
        EXPECT_EQ(impact(p), 0) << value;
    }
}

struct PackFixture : ::testing::Test {
    // The pack is opened over these bytes, so they are a member and live as long as the pack. A
    // second open() replaces them.
    effect_bytes image;
    orvane_asset_pack pack{};

    void open(const std::vector<raw_pack_entry>& entries) {
        image = raw_pack_write(entries);
        // orvane_asset_pack_open reports success as 0, the reverse of the section readers.
        ASSERT_EQ(orvane_asset_pack_open(image.data(), image.size(), &pack), 0);
    }
};

using TrackEffectLoaders = PackFixture;

TEST_F(TrackEffectLoaders, PresentSectionsLoadAndAbsentOnesLeaveNull) {
    open(effect_track_entries(7));
    orvane_character_view_asset view;
    orvane_finish_asset fin;
    orvane_weather_asset wth;
    orvane_recovery_fx_asset rfx;
    orvane_surface_trail_asset trl;
    orvane_coin_effect_asset cfx;
    orvane_impact_effect_asset ifx;
    const orvane_character_view_asset* view_p = nullptr;
    const orvane_finish_asset* fin_p = nullptr;
    const orvane_weather_asset* wth_p = nullptr;
    const orvane_recovery_fx_asset* rfx_p = nullptr;
    const orvane_surface_trail_asset* trl_p = nullptr;
    const orvane_coin_effect_asset* cfx_p = nullptr;
    const orvane_impact_effect_asset* ifx_p = nullptr;
    EXPECT_EQ(orvane_character_view_asset_load(&pack, &view, &view_p), 1);
    EXPECT_EQ(view_p, &view);
    EXPECT_EQ(orvane_finish_asset_load(&pack, &fin, &fin_p), 1);
    EXPECT_EQ(fin_p, &fin);
    EXPECT_EQ(fin.schedules[0].rows, fin.rows[0]);
    EXPECT_EQ(orvane_weather_asset_load(&pack, 7, &wth, &wth_p), 1);
    EXPECT_EQ(wth_p, &wth);
    EXPECT_EQ(orvane_recovery_fx_asset_load(&pack, &rfx, &rfx_p), 1);
    EXPECT_EQ(rfx_p, &rfx);
    EXPECT_EQ(orvane_surface_trail_asset_load(&pack, &trl, &trl_p), 1);
    EXPECT_EQ(trl_p, &trl);
    EXPECT_EQ(orvane_coin_effect_asset_load(&pack, &cfx, &cfx_p), 1);
    EXPECT_EQ(cfx_p, &cfx);
    EXPECT_EQ(orvane_impact_effect_asset_load(&pack, &ifx, &ifx_p), 1);
    EXPECT_EQ(ifx_p, &ifx);

    // Another course has no weather: success with a null pointer.
    wth_p = &wth;
    EXPECT_EQ(orvane_weather_asset_load(&pack, 8, &wth, &wth_p), 1);
    EXPECT_EQ(wth_p, nullptr);
}

TEST_F(TrackEffectLoaders, AbsentSectionsGiveNullAndBadOnesFail) {
    std::vector<raw_pack_entry> entries = effect_track_entries(7);
    open({});
    orvane_coin_effect_asset cfx;
    const orvane_coin_effect_asset* cfx_p = &cfx;
    EXPECT_EQ(orvane_coin_effect_asset_load(&pack, &cfx, &cfx_p), 1);
    EXPECT_EQ(cfx_p, nullptr);

    // Spoils motion 0 of the coin payload. The write covers only the low half of a 32-bit word:
    // -32 is 0xFFFFFFE0 and becomes 0xFFFF0041, far below the lowest accepted value, -64.
    for (raw_pack_entry& e : entries)
        if (e.kind == ORVANE_KIND_COIN_EFFECT) le_put16(e.payload, 16, 65);
    open(entries);
    // A failed load must null the pointer too, so that a caller cannot mistake the unfilled record
    // for a loaded one.
    cfx_p = &cfx;
    EXPECT_EQ(orvane_coin_effect_asset_load(&pack, &cfx, &cfx_p), 0);
    EXPECT_EQ(cfx_p, nullptr);

    EXPECT_EQ(orvane_coin_effect_asset_load(nullptr, &cfx, &cfx_p), 0);
    EXPECT_EQ(orvane_coin_effect_asset_load(&pack, nullptr, &cfx_p), 0);
    EXPECT_EQ(cfx_p, nullptr);
    EXPECT_EQ(orvane_coin_effect_asset_load(&pack, &cfx, nullptr), 0);
    // A view with neither bytes nor sections is a lookup failure, not absence.
    const orvane_asset_pack unusable{};
    orvane_impact_effect_asset ifx;
    const orvane_impact_effect_asset* ifx_p = &ifx;
    EXPECT_EQ(orvane_impact_effect_asset_load(&unusable, &ifx, &ifx_p), 0);
    EXPECT_EQ(ifx_p, nullptr);
}

using IceGate = PackFixture;

TEST_F(IceGate, GroundByte8OfVersion2MakesAnIceCourse) {
    // The version given here is the section's. A version 2 payload also carries a version byte at
    // offset 4, and the gate refuses a section where the two disagree.
    const auto surface = [](uint32_t id, uint32_t version, effect_bytes payload) {
        raw_pack_entry e{};
        e.kind = ORVANE_KIND_SURFACE_SOUNDS;
        e.content_id = id;
        e.version = version;
        e.payload = std::move(payload);
        e.flags = version <= 2 ? 3 : 0;  // a required version 3 would be refused by the pack itself
        return e;
    };
    effect_bytes tail = effect_surface_sounds_payload(2, 8);
    tail[59] = 1;
    effect_bytes header = effect_surface_sounds_payload(2, 8);
    header[6] = 15;
    effect_bytes wrong_version_byte = effect_surface_sounds_payload(2, 8);
    wrong_version_byte[4] = 1;
    open({surface(1, 2, effect_surface_sounds_payload(2, 8)), surface(2, 2, effect_surface_sounds_payload(2, 7)),
          surface(3, 1, effect_surface_sounds_payload(1)), surface(4, 2, tail), surface(5, 2, header),
          surface(6, 2, wrong_version_byte), surface(7, 1, effect_surface_sounds_payload(2, 8)),
          surface(8, 3, effect_surface_sounds_payload(2, 8))});
    // Course 1 has ground byte 8 and is an ice course; course 2 has 7 and is not. A version 1
    // section (course 3) and an absent one (course 9) succeed without ice. Courses 4 to 6 fail on
    // one spoiled byte each, 7 on a version 1 section around a version 2 payload, and 8 on section
    // version 3.
    const struct {
        uint32_t course;
        int result;
        uint8_t ice;
    } cases[] = {{1, 1, 1}, {2, 1, 0}, {3, 1, 0}, {4, 0, 0}, {5, 0, 0}, {6, 0, 0}, {7, 0, 0}, {8, 0, 0}, {9, 1, 0}};
    for (const auto& c : cases) {
        // The filler shows that the gate writes its output in each case, with 0 on failure, so a
        // refused section does not turn a course to ice.
        uint8_t ice = 0xEE;
        EXPECT_EQ(orvane_recovery_fx_ice_gate(&pack, c.course, &ice), c.result) << c.course;
        EXPECT_EQ(ice, c.ice) << c.course;
    }
    uint8_t ice = 0xEE;
    EXPECT_EQ(orvane_recovery_fx_ice_gate(nullptr, 1, &ice), 0);
    EXPECT_EQ(ice, 0);
    EXPECT_EQ(orvane_recovery_fx_ice_gate(&pack, 1, nullptr), 0);
}

}  // namespace
