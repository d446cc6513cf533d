/*
 * Exercises the readers of two pack section types, sound sets (kind 114) and effect sets (kind
 * 116), against payloads built in memory. A test fills in a spec, turns it into bytes, sometimes
 * patches those bytes, and passes them through a local open helper that wraps them in a section.
 * The helpers fill the output with 0xA5 first, so that a refused open can be shown to have left it
 * untouched. A sound set is a view that points into its payload, which therefore has to outlive
 * it, while an effect set copies its rows. The find tests go through a whole pack image instead of
 * a single section.
 */
#include "pack/sound_sets.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/hud_payloads.h"
#include "support/le_bytes.h"

namespace {

// The first character lands in the top byte, so "QJSS" becomes 0x514A5353. The array type of five
// takes exactly four characters plus the terminator, so an id of another length does not compile.
constexpr uint32_t fourcc(const char (&s)[5]) {
    return (static_cast<uint32_t>(s[0]) << 24) | (static_cast<uint32_t>(s[1]) << 16) |
           (static_cast<uint32_t>(s[2]) << 8) | static_cast<uint32_t>(s[3]);
}

int open_sound_set(const hud_bytes& payload, uint32_t version, orvane_sound_set* out, uint32_t kind = 114) {
    const orvane_asset_pack_section s = hud_section(kind, fourcc("QJSS"), version, payload);
    // The fill has to come before the open. It gives the refusal check below a known pattern, and
    // it means that a field the open forgets to set shows up as 0xA5 bytes and not as a plausible
    // zero.
    std::memset(out, 0xA5, sizeof *out);
    const int result = orvane_sound_set_open(&s, out);
    if (result == 0) {
        orvane_sound_set sentinel;
        std::memset(&sentinel, 0xA5, sizeof sentinel);
        // A refused open must not write to the output at all. The comparison covers the whole
        // struct, padding included, so a partial write before a late check fails here even if the
        // return value is right.
        EXPECT_EQ(std::memcmp(out, &sentinel, sizeof sentinel), 0);
    }
    return result;
}

int open_status(const hud_sound_set_spec& spec) {
    orvane_sound_set set;
    // The payload is a temporary that dies at the end of this statement, and the set points into
    // it. That works only because the set is dropped unread; a test that looks into the set must
    // keep the payload in a variable.
    return open_sound_set(hud_sound_set_payload(spec), spec.version, &set);
}

hud_sound_set_spec third_game_spec() {
    hud_sound_set_spec spec;
    spec.version = 2;
    spec.header_version = 2;
    spec.parameter_a = 6740;
    // The field is unsigned, so -4652 is stored as 65536 - 4652 = 60884. The test that reads it
    // back casts to int16_t to get the negative value again.
    spec.parameter_b = static_cast<uint16_t>(-4652);
    spec.parameter_c = 0;
    return spec;
}

TEST(SoundSet, SecondGameFormOpensAndAnswersLookups) {
    const hud_bytes payload = hud_sound_set_payload();
    orvane_sound_set set;
    ASSERT_EQ(open_sound_set(payload, 3, &set), 1);
    EXPECT_EQ(set.cue_count, 3u);
    EXPECT_EQ(set.row_count, 2u);
    EXPECT_EQ(set.row_size, 32u);
    EXPECT_EQ(set.parameter_a, 5632);
    EXPECT_EQ(set.parameter_b, 0);
    EXPECT_EQ(set.parameter_c, 300);
    // Pointer equality shows that the set borrows the payload. The header takes 24 bytes and the
    // three cues 4 bytes each, so the rows begin at 24 + 12 = 36.
    EXPECT_EQ(set.cues, payload.data() + 24);
    EXPECT_EQ(set.rows, payload.data() + 24 + 12);

    orvane_audio_song_id song = 0;
    ASSERT_EQ(orvane_sound_set_cue(&set, 19, &song), 1);
    EXPECT_EQ(song, 0x8002);
    // The output pointer is optional: with null the lookup only reports whether the cue exists.
    EXPECT_EQ(orvane_sound_set_cue(&set, 19, nullptr), 1);
    // Cue ids compare as 16-bit values.
    ASSERT_EQ(orvane_sound_set_cue(&set, -3, &song), 1);
    EXPECT_EQ(song, 0xA003);
    // -3 and 0xFFFD differ as ints but share their low 16 bits, so both reach the same cue.
    ASSERT_EQ(orvane_sound_set_cue(&set, 0xFFFD, &song), 1);
    EXPECT_EQ(song, 0xA003);
    EXPECT_EQ(orvane_sound_set_cue(&set, 2, &song), 0);

    orvane_audio_song_id a = 0, b = 0;
    ASSERT_EQ(orvane_sound_set_voice(&set, 5, &a, &b), 1);
    EXPECT_EQ(a, 0x8010);
    EXPECT_EQ(b, 0x8011);
    EXPECT_EQ(orvane_sound_set_voice(&set, 6, &a, &b), 0);

    ASSERT_EQ(orvane_sound_set_engine(&set, 5, &song), 1);
    EXPECT_EQ(song, 0x8012);
    EXPECT_EQ(orvane_sound_set_engine(&set, 7, &song), 0);  // its engine sound is 0

    ASSERT_EQ(orvane_sound_set_voice_event(&set, 5, 0, &song), 1);
    EXPECT_EQ(song, 0x8020);
    // Version 3 rows are 32 bytes. The first 12 end with the zero word at offset 10, which leaves
    // 20 bytes, or ten 16-bit ids. Event 9 is therefore the last index, and event 10 below must
    // not read past the row.
    ASSERT_EQ(orvane_sound_set_voice_event(&set, 5, 9, &song), 1);
    EXPECT_EQ(song, 0x8029);
    // A marker value, so that the next lookup can show that a miss leaves the output as it was.
    // Event 1 has no sound in this row.
    song = 0x1111;
    EXPECT_EQ(orvane_sound_set_voice_event(&set, 5, 1, &song), 0);
    EXPECT_EQ(song, 0x1111);
    EXPECT_EQ(orvane_sound_set_voice_event(&set, 5, 10, &song), 0);
    EXPECT_EQ(orvane_sound_set_voice_event(&set, 7, 0, &song), 0);
}

// Version 2 rows stop at 12 bytes. They still carry an engine sound but have no room for voice
// events, so an event lookup has to answer 0 from the row size and not read into the next row.
TEST(SoundSet, ThirdGameFormHasEngineSoundsButNoVoiceEvents) {
    const hud_bytes payload = hud_sound_set_payload(third_game_spec());
    orvane_sound_set set;
    ASSERT_EQ(open_sound_set(payload, 2, &set), 1);
    EXPECT_EQ(set.row_size, 12u);
    EXPECT_EQ(set.parameter_a, 6740);
    EXPECT_EQ(static_cast<int16_t>(set.parameter_b), -4652);
    EXPECT_EQ(set.parameter_c, 0);
    orvane_audio_song_id song = 0;
    ASSERT_EQ(orvane_sound_set_engine(&set, 5, &song), 1);
    EXPECT_EQ(song, 0x8012);
    EXPECT_EQ(orvane_sound_set_voice_event(&set, 5, 0, &song), 0);
}

TEST(SoundSet, EngineLookupSkipsRowsWithoutAnEngineSound) {
    hud_sound_set_spec spec = third_game_spec();
    // Two rows share driver 5, which the open accepts. The first has engine sound 0, so the engine
    // lookup goes on to the second and returns 0x6401.
    spec.rows = {{5, 1, 2, 0, 0, {}}, {5, 3, 4, 0x6401, 0, {}}};
    const hud_bytes payload = hud_sound_set_payload(spec);  // the view borrows it
    orvane_sound_set set;
    ASSERT_EQ(open_sound_set(payload, 2, &set), 1);
    orvane_audio_song_id song = 0;
    ASSERT_EQ(orvane_sound_set_engine(&set, 5, &song), 1);
    EXPECT_EQ(song, 0x6401);
    // The voice lookup takes the first row of the driver.
    orvane_audio_song_id a = 0, b = 0;
    ASSERT_EQ(orvane_sound_set_voice(&set, 5, &a, &b), 1);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
}

TEST(SoundSet, VoiceEventReadsOnlyTheDriversFirstRow) {
    hud_sound_set_spec spec;
    // Only the second row of driver 5 has a sound for event 0. The lookup stops at the first row
    // and reports nothing, unlike the engine lookup, which goes on past a row without a sound.
    spec.rows = {{5, 1, 2, 0, 0, {}}, {5, 3, 4, 0, 0, {0x8040}}};
    const hud_bytes payload = hud_sound_set_payload(spec);
    orvane_sound_set set;
    ASSERT_EQ(open_sound_set(payload, 3, &set), 1);
    EXPECT_EQ(orvane_sound_set_voice_event(&set, 5, 0, nullptr), 0);
}

TEST(SoundSet, VersionOneRowsHaveOnlyVoices) {
    hud_sound_set_spec spec;
    spec.version = 1;
    spec.header_version = 1;
    // The default spec has parameter C at 300, which version 1 does not allow, so it has to be
    // cleared before the set can open.
    spec.parameter_c = 0;
    const hud_bytes payload = hud_sound_set_payload(spec);
    orvane_sound_set set;
    ASSERT_EQ(open_sound_set(payload, 1, &set), 1);
    EXPECT_EQ(set.row_size, 8u);
    orvane_audio_song_id song = 0;
    // An 8-byte row ends before the engine sound, so both lookups must answer 0 even though the
    // spec's rows hold such values for driver 5. The voices are still there.
    EXPECT_EQ(orvane_sound_set_engine(&set, 5, &song), 0);
    EXPECT_EQ(orvane_sound_set_voice_event(&set, 5, 0, &song), 0);
    orvane_audio_song_id a = 0, b = 0;
    ASSERT_EQ(orvane_sound_set_voice(&set, 7, &a, &b), 1);
    EXPECT_EQ(a, 0x8030);
    EXPECT_EQ(b, 0x8031);
}

TEST(SoundSet, EmptySetOpensAndFindsNothing) {
    hud_sound_set_spec spec;
    spec.cues.clear();
    spec.rows.clear();
    const hud_bytes payload = hud_sound_set_payload(spec);
    // With no cues and no rows the payload is just the 24-byte header, which is a valid set. The
    // lookups then have nothing to scan, and null outputs are fine.
    ASSERT_EQ(payload.size(), 24u);
    orvane_sound_set set;
    ASSERT_EQ(open_sound_set(payload, 3, &set), 1);
    EXPECT_EQ(orvane_sound_set_cue(&set, 0, nullptr), 0);
    EXPECT_EQ(orvane_sound_set_voice(&set, 0, nullptr, nullptr), 0);
    EXPECT_EQ(orvane_sound_set_engine(&set, 0, nullptr), 0);
    EXPECT_EQ(orvane_sound_set_voice_event(&set, 0, 0, nullptr), 0);
}

// The pairs 127/128 and 512/513 sit on either side of each limit, and 0 is accepted as a separate
// case. This holds for version 3, the default here; the refusal table below shows that versions 1
// and 2 do not take 128.
TEST(SoundSet, ParameterCIsZeroOrWithin128To512) {
    const struct {
        uint16_t c;
        int expected;
    } cases[] = {{100, 0}, {1, 0}, {127, 0}, {128, 1}, {0, 1}, {512, 1}, {513, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE("parameter C " + std::to_string(c.c));
        hud_sound_set_spec spec;
        spec.parameter_c = c.c;
        EXPECT_EQ(open_status(spec), c.expected);
    }
}

TEST(SoundSet, RefusesMalformedPayloads) {
    // A case can change the spec before the payload is built, the finished bytes and section
    // version afterwards, or neither. Spec changes keep sizes and counts consistent; byte changes
    // reach what the builder would otherwise write correctly. A null function is an empty
    // std::function and is skipped.
    struct change_case {
        const char* name;
        std::function<void(hud_sound_set_spec&)> spec_change;
        std::function<void(hud_bytes&, uint32_t&)> byte_change;
    };
    const change_case cases[] = {
        {"version 2 row with a nonzero word at 10",
         [](hud_sound_set_spec& s) {
             s = third_game_spec();
             s.rows[1].zero_word = 1;
         },
         nullptr},
        {"version 3 row with a nonzero word at 10", [](hud_sound_set_spec& s) { s.rows[0].zero_word = 0x100; },
         nullptr},
        {"two cues with id 19", [](hud_sound_set_spec& s) { s.cues.push_back({19, 0x8003}); }, nullptr},
        {"ids equal as 16-bit values",
         [](hud_sound_set_spec& s) { s.cues.push_back({static_cast<int16_t>(0xFFFD), 1}); }, nullptr},
        {"version 1 with parameter B",
         [](hud_sound_set_spec& s) {
             s.version = s.header_version = 1;
             // Parameter C is cleared so that parameter B is the one value left that version 1
             // refuses.
             s.parameter_c = 0;
             s.parameter_b = 1;
         },
         nullptr},
        {"version 1 with parameter C",
         [](hud_sound_set_spec& s) {
             s.version = s.header_version = 1;
             s.parameter_c = 128;
         },
         nullptr},
        {"version 2 with parameter C",
         [](hud_sound_set_spec& s) {
             // Replaces the whole spec with one that opens, then breaks a single rule. 128 is a
             // legal parameter C in version 3, so the version is what makes it wrong here.
             s = third_game_spec();
             s.parameter_c = 128;
         },
         nullptr},
        {"header version differs", [](hud_sound_set_spec& s) { s.header_version = 2; }, nullptr},
        {"513 cues",
         [](hud_sound_set_spec& s) {
             s.cues.clear();
             // The ids 0 to 512 are all different, so the check for repeated ids cannot be what
             // refuses this set; the count is.
             for (int i = 0; i < 513; ++i) s.cues.push_back({static_cast<int16_t>(i), 1});
         },
         nullptr},
        {"513 rows",
         [](hud_sound_set_spec& s) {
             // The rows can be identical because repeated drivers are allowed, which leaves the
             // count as the reason for the refusal.
             s.rows.assign(513, hud_sound_row{1, 1, 1, 0, 0, {}});
         },
         nullptr},
        {"kind 113", nullptr, nullptr},
        {"version 0", nullptr, [](hud_bytes&, uint32_t& v) { v = 0; }},
        {"version 4", nullptr, [](hud_bytes& p, uint32_t& v) {
             v = 4;
             // The header's own version at offset 10 is raised too. Otherwise the mismatch between
             // header and section would refuse the payload before version 4 itself was put to the
             // test.
             le_put16(p, 10, 4);
         }},
        {"magic", nullptr, [](hud_bytes& p, uint32_t&) { p[7] = '2'; }},
        {"header size 25", nullptr, [](hud_bytes& p, uint32_t&) { le_put16(p, 8, 25); }},
        {"zero word at 22", nullptr, [](hud_bytes& p, uint32_t&) { le_put16(p, 22, 1); }},
        {"one byte long", nullptr, [](hud_bytes& p, uint32_t&) { p.push_back(0); }},
        {"one byte short", nullptr, [](hud_bytes& p, uint32_t&) { p.pop_back(); }},
        {"23 bytes", nullptr, [](hud_bytes& p, uint32_t&) { p.resize(23); }},
    };
    for (const change_case& c : cases) {
        SCOPED_TRACE(c.name);
        hud_sound_set_spec spec;
        if (c.spec_change) c.spec_change(spec);
        hud_bytes payload = hud_sound_set_payload(spec);
        uint32_t version = spec.version;
        if (c.byte_change) c.byte_change(payload, version);
        orvane_sound_set set;
        // The section kind is no part of the spec or the payload, so this case is picked out by
        // its name. If the name changes in the table, it has to change here as well, or the case
        // opens a valid set and fails.
        const uint32_t kind = std::strcmp(c.name, "kind 113") == 0 ? 113 : 114;
        EXPECT_EQ(open_sound_set(payload, version, &set, kind), 0);
    }
}

TEST(SoundSet, FindOpensTheSectionOfThatId) {
    // Both sections have kind 114 and differ in id and version. Their row sizes, 32 and 12 bytes,
    // tell below which one was opened.
    const std::vector<uint8_t> image = raw_pack_write({hud_entry(114, fourcc("QJSS"), 3, hud_sound_set_payload()),
                                                       hud_entry(114, fourcc("T7QS"), 2,
                                                                 hud_sound_set_payload(third_game_spec()))});
    orvane_asset_pack pack{};
    // The pack open returns 0 on success, while the set functions return 1 on success and 0 on
    // failure.
    ASSERT_EQ(orvane_asset_pack_open(image.data(), image.size(), &pack), 0);
    orvane_sound_set set{};
    ASSERT_EQ(orvane_sound_set_find(&pack, fourcc("T7QS"), &set), 1);
    EXPECT_EQ(set.row_size, 12u);
    ASSERT_EQ(orvane_sound_set_find(&pack, fourcc("QJSS"), &set), 1);
    EXPECT_EQ(set.row_size, 32u);
    EXPECT_EQ(orvane_sound_set_find(&pack, fourcc("QJFX"), &set), 0);
    EXPECT_EQ(orvane_sound_set_find(&pack, 0, &set), 0);
    EXPECT_EQ(orvane_sound_set_find(nullptr, fourcc("QJSS"), &set), 0);
    EXPECT_EQ(orvane_sound_set_find(&pack, fourcc("QJSS"), nullptr), 0);
}

// --- Effect sets ---

int open_fx_set(const hud_bytes& payload, orvane_fx_set* out, uint32_t version = 1, uint32_t kind = 116) {
    const orvane_asset_pack_section s = hud_section(kind, fourcc("QJFX"), version, payload);
    std::memset(out, 0xA5, sizeof *out);
    const int result = orvane_fx_set_open(&s, out);
    if (result == 0) {
        // An effect set holds its row tables by value, with room for 64 shadows, 8 styles and 32
        // emitters, so the sentinel goes on the heap, as the sets in the tests do.
        auto sentinel = std::make_unique<orvane_fx_set>();
        std::memset(sentinel.get(), 0xA5, sizeof *sentinel);
        EXPECT_EQ(std::memcmp(out, sentinel.get(), sizeof *out), 0);
    }
    return result;
}

TEST(FxSet, OpensAndCopiesEveryRowAsStored) {
    const hud_fx_set_spec spec;
    const hud_bytes payload = hud_fx_set_payload(spec);
    // A 48-byte header, two shadow rows of 32 bytes, two style rows of 16 and one emitter row of
    // 56 make 200 bytes. The offsets in the range test below rest on this layout.
    ASSERT_EQ(payload.size(), 48u + 2 * 32 + 2 * 16 + 56);
    auto set = std::make_unique<orvane_fx_set>();
    ASSERT_EQ(open_fx_set(payload, set.get()), 1);
    EXPECT_EQ(set->colours[0], 0xFF000000u);
    EXPECT_EQ(set->colours[4], 0x80AABBCCu);
    EXPECT_EQ(set->colours[7], 2u);
    EXPECT_EQ(set->shadow_count, 2u);
    EXPECT_EQ(set->style_count, 2u);
    EXPECT_EQ(set->emitter_count, 1u);

    const orvane_fx_shadow& s = set->shadows[1];
    EXPECT_EQ(s.id, 3u);
    EXPECT_EQ(s.material_id, 0x51600020u);
    // Sizes and distances are 16.16 fixed point: 0x400000 is 64 * 65536, the largest value
    // accepted, and -0x8000 is minus one half. Several fields here sit exactly on a limit, so this
    // test also shows that the limits are inclusive.
    EXPECT_EQ(s.width, 0x400000u);
    EXPECT_EQ(s.length, 1u);
    EXPECT_EQ(s.offset, 0x400000);
    EXPECT_EQ(s.size, 0x400000u);
    EXPECT_EQ(s.fixed_scale, 1u);
    EXPECT_EQ(set->shadows[0].offset, -0x8000);

    EXPECT_EQ(set->styles[1].style_id, 1u);
    EXPECT_EQ(set->styles[1].frame_count, 16u);
    EXPECT_EQ(set->styles[1].flags, 7u);

    const orvane_fx_emitter& e = set->emitters[0];
    EXPECT_EQ(e.id, 9u);
    EXPECT_EQ(e.period, 600u);
    EXPECT_EQ(e.count, 16u);
    EXPECT_EQ(e.growth, -0x400000);
    EXPECT_EQ(e.velocity_x, 0x400000);
    EXPECT_EQ(e.velocity_y, -1);
    EXPECT_EQ(e.velocity_jitter, 0x400000u);
    EXPECT_EQ(e.gravity, -0x10000);
    EXPECT_EQ(e.colour, 0xFFFFFFFFu);

    // Rows beyond the counts are zero.
    EXPECT_EQ(set->shadows[2].id, 0u);
    EXPECT_EQ(set->shadows[2].material_id, 0u);
    EXPECT_EQ(set->emitters[1].id, 0u);
}

TEST(FxSet, LargestCountsOpenAndOneMoreFails) {
    hud_fx_set_spec spec;
    spec.shadows.clear();
    for (uint32_t i = 0; i < 64; ++i) spec.shadows.push_back({i, 1, 1, 1, 0, 1, 0});
    spec.styles.clear();
    for (uint32_t i = 0; i < 8; ++i) spec.styles.push_back({i, 1, 1, 0});
    spec.emitters.clear();
    // Emitter ids start at 1 because 0 is refused, while shadow and style ids may be 0. Hence the
    // last emitter, at index 31, has id 32.
    for (uint32_t i = 1; i <= 32; ++i) spec.emitters.push_back({i, 0, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0});
    auto set = std::make_unique<orvane_fx_set>();
    ASSERT_EQ(open_fx_set(hud_fx_set_payload(spec), set.get()), 1);
    // The payload was a temporary and is gone by now, so these reads depend on the rows having
    // been copied.
    EXPECT_EQ(set->shadows[63].id, 63u);
    EXPECT_EQ(set->emitters[31].id, 32u);

    hud_fx_set_spec shadows65 = spec;
    shadows65.shadows.push_back({64, 1, 1, 1, 0, 1, 0});
    EXPECT_EQ(open_fx_set(hud_fx_set_payload(shadows65), set.get()), 0);
    hud_fx_set_spec styles9 = spec;
    // A ninth style cannot have a new id, since style ids end at 7, so this row necessarily
    // repeats one. The extra shadow and emitter use ids that are still free.
    styles9.styles.push_back({1, 1, 1, 0});
    EXPECT_EQ(open_fx_set(hud_fx_set_payload(styles9), set.get()), 0);
    hud_fx_set_spec emitters33 = spec;
    emitters33.emitters.push_back({33, 0, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(open_fx_set(hud_fx_set_payload(emitters33), set.get()), 0);
}

TEST(FxSet, EveryRowFieldIsRangeChecked) {
    // Offsets are within the default payload: shadow rows at 48 and 80, style rows at 112 and
    // 128, the emitter row at 144.
    const struct {
        const char* name;
        // Byte offset of the 32-bit word to overwrite. Signed limits are tested one step outside,
        // so 0x400001 and -0x400001 are refused where 0x400000 and -0x400000 would pass.
        size_t at;
        uint32_t value;
    } cases[] = {
        {"shadow material 0", 48 + 4, 0},
        {"shadow width 0", 48 + 8, 0},
        {"shadow width above 64", 48 + 8, 0x400001},
        {"shadow length 0", 48 + 12, 0},
        {"shadow offset above 64", 48 + 16, 0x400001},
        {"shadow offset below -64", 48 + 16, static_cast<uint32_t>(-0x400001)},
        {"shadow size 0", 48 + 20, 0},
        {"shadow flag 2", 48 + 24, 2},
        {"shadow word 28", 48 + 28, 1},
        {"shadow id repeated", 80, 0},
        {"style id 8", 112, 8},
        {"style material 0", 112 + 4, 0},
        {"style frames 0", 112 + 8, 0},
        {"style frames 17", 112 + 8, 17},
        {"style flags 8", 112 + 12, 8},
        {"style 0 with flags 4", 112 + 12, 4},
        {"style id repeated", 128, 0},
        {"emitter id 0", 144, 0},
        {"emitter style 8", 144 + 4, 8},
        {"emitter period 0", 144 + 8, 0},
        {"emitter period 601", 144 + 8, 601},
        {"emitter count 0", 144 + 12, 0},
        {"emitter count 17", 144 + 12, 17},
        {"emitter lifetime 0", 144 + 16, 0},
        {"emitter lifetime 601", 144 + 16, 601},
        {"emitter size 0", 144 + 20, 0},
        {"emitter size above 64", 144 + 20, 0x400001},
        {"emitter growth", 144 + 24, 0x400001},
        {"emitter velocity x", 144 + 28, static_cast<uint32_t>(-0x400001)},
        {"emitter velocity y", 144 + 32, 0x400001},
        {"emitter velocity z", 144 + 36, static_cast<uint32_t>(-0x400001)},
        {"emitter jitter", 144 + 40, 0x400001},
        {"emitter gravity", 144 + 44, 0x400001},
        {"emitter spread", 144 + 48, 0x400001},
    };
    auto set = std::make_unique<orvane_fx_set>();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh payload for each case keeps earlier changes out, so exactly one word differs
        // from a set that opens. The set itself can be reused because the helper refills it every
        // time.
        hud_bytes payload = hud_fx_set_payload();
        le_put32(payload, c.at, c.value);
        EXPECT_EQ(open_fx_set(payload, set.get()), 0);
    }

    hud_fx_set_spec style2;
    // Flag value 4 depends on the style. Style 1 opens with flags 7 in the default set, but styles
    // 0 and 2 are refused with 4. The same row opens with flags 3, so that bit alone causes the
    // refusal.
    style2.styles.push_back({2, 1, 1, 4});
    EXPECT_EQ(open_fx_set(hud_fx_set_payload(style2), set.get()), 0);
    style2.styles.back().flags = 3;
    EXPECT_EQ(open_fx_set(hud_fx_set_payload(style2), set.get()), 1);

    // Emitters with a repeated id.
    hud_fx_set_spec twins;
    twins.emitters.push_back(twins.emitters.front());
    EXPECT_EQ(open_fx_set(hud_fx_set_payload(twins), set.get()), 0);
}

TEST(FxSet, RefusesBrokenHeaders) {
    auto set = std::make_unique<orvane_fx_set>();
    const hud_bytes good = hud_fx_set_payload();
    EXPECT_EQ(open_fx_set(good, set.get(), 2), 0);
    EXPECT_EQ(open_fx_set(good, set.get(), 1, 115), 0);
    hud_bytes tag = good;
    // The tag is "FXS1", so byte 0 keeps its value and only the last character really changes.
    tag[0] = 'F';
    tag[3] = '2';
    EXPECT_EQ(open_fx_set(tag, set.get()), 0);
    hud_bytes long_payload = good;
    long_payload.push_back(0);
    EXPECT_EQ(open_fx_set(long_payload, set.get()), 0);
    hud_bytes short_payload = good;
    short_payload.pop_back();
    EXPECT_EQ(open_fx_set(short_payload, set.get()), 0);
    // One byte short of the 48-byte header, with a correct tag. Adding the missing zero byte gives
    // a complete header whose counts are all 0, and that opens as an empty set.
    hud_bytes header_only(47, 0);
    std::memcpy(header_only.data(), "FXS1", 4);
    EXPECT_EQ(open_fx_set(header_only, set.get()), 0);
    header_only.push_back(0);
    EXPECT_EQ(open_fx_set(header_only, set.get()), 1);
    EXPECT_EQ(set->shadow_count, 0u);
}

TEST(FxSet, ShadowChoiceFallsBackToTheDefaultRow) {
    hud_fx_set_spec spec;
    // The default row, id 0, is deliberately not first, so the lookup has to find it by id and not
    // by position.
    spec.shadows = {{4, 1, 1, 1, 0, 1, 0}, {0, 2, 1, 1, 0, 1, 0}, {3, 3, 1, 1, 0, 1, 0}};
    auto set = std::make_unique<orvane_fx_set>();
    ASSERT_EQ(open_fx_set(hud_fx_set_payload(spec), set.get()), 1);
    EXPECT_EQ(orvane_fx_set_shadow(set.get(), 7, 0), &set->shadows[1]);
    EXPECT_EQ(orvane_fx_set_shadow(set.get(), 3, 4), &set->shadows[2]);
    EXPECT_EQ(orvane_fx_set_shadow(set.get(), 7, 4), &set->shadows[0]);
    // The first id is tried, then the second, then row 0. A first id of 0 means none given: if it
    // were matched directly, this call would return the default at index 1 and not the row with id
    // 4.
    EXPECT_EQ(orvane_fx_set_shadow(set.get(), 0, 4), &set->shadows[0]);
    EXPECT_EQ(orvane_fx_set_shadow(set.get(), 7, 8), &set->shadows[1]);
    EXPECT_EQ(orvane_fx_set_shadow(set.get(), 0, 0), &set->shadows[1]);

    hud_fx_set_spec no_default;
    no_default.shadows = {{4, 1, 1, 1, 0, 1, 0}};
    ASSERT_EQ(open_fx_set(hud_fx_set_payload(no_default), set.get()), 1);
    // Without a row 0 there is nothing to fall back to, and the caller gets null. A direct match
    // still works, as the next call shows.
    EXPECT_EQ(orvane_fx_set_shadow(set.get(), 7, 8), nullptr);
    EXPECT_EQ(orvane_fx_set_shadow(set.get(), 7, 4), &set->shadows[0]);

    hud_fx_set_spec none;
    none.shadows.clear();
    ASSERT_EQ(open_fx_set(hud_fx_set_payload(none), set.get()), 1);
    EXPECT_EQ(orvane_fx_set_shadow(set.get(), 0, 0), nullptr);
    EXPECT_EQ(orvane_fx_set_shadow(nullptr, 1, 1), nullptr);
}

TEST(FxSet, StyleAndEmitterLookups) {
    auto set = std::make_unique<orvane_fx_set>();
    ASSERT_EQ(open_fx_set(hud_fx_set_payload(), set.get()), 1);
    EXPECT_EQ(orvane_fx_set_style(set.get(), 1), &set->styles[1]);
    EXPECT_EQ(orvane_fx_set_style(set.get(), 0), &set->styles[0]);
    EXPECT_EQ(orvane_fx_set_style(set.get(), 2), nullptr);
    EXPECT_EQ(orvane_fx_set_emitter(set.get(), 9), &set->emitters[0]);
    EXPECT_EQ(orvane_fx_set_emitter(set.get(), 8), nullptr);
    EXPECT_EQ(orvane_fx_set_emitter(set.get(), 0), nullptr);  // also when a zeroed row lies past the count
    EXPECT_EQ(orvane_fx_set_style(nullptr, 0), nullptr);
    EXPECT_EQ(orvane_fx_set_emitter(nullptr, 9), nullptr);
}

TEST(FxSet, FindNeedsANonzeroIdAndAValidSection) {
    hud_fx_set_spec broken;
    // A style with 0 frames makes the section invalid. The pack still opens below, so section
    // contents are checked only when the set is looked up, and one bad section does not affect the
    // other.
    broken.styles[0].frame_count = 0;
    const std::vector<uint8_t> image = raw_pack_write({hud_entry(116, fourcc("QJFX"), 1, hud_fx_set_payload()),
                                                       hud_entry(116, fourcc("T7FX"), 1, hud_fx_set_payload(broken))});
    orvane_asset_pack pack{};
    ASSERT_EQ(orvane_asset_pack_open(image.data(), image.size(), &pack), 0);
    auto set = std::make_unique<orvane_fx_set>();
    ASSERT_EQ(orvane_fx_set_find(&pack, fourcc("QJFX"), set.get()), 1);
    EXPECT_EQ(set->emitter_count, 1u);
    EXPECT_EQ(orvane_fx_set_find(&pack, fourcc("T7FX"), set.get()), 0);
    EXPECT_EQ(orvane_fx_set_find(&pack, 0, set.get()), 0);
    EXPECT_EQ(orvane_fx_set_find(&pack, fourcc("QJSS"), set.get()), 0);
    EXPECT_EQ(orvane_fx_set_find(nullptr, fourcc("QJFX"), set.get()), 0);
}

}  // namespace
