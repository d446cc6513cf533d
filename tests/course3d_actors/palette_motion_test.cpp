/*
 * Builds MPA1 payloads from an mpa1_spec, decodes them into a palette configuration and checks
 * what that configuration allows. A decoded configuration lists palettes by variant index; a state
 * set up by init then moves between those variants with every accepted tick, and the hash and
 * checksum are taken over the state. The order is therefore decode, init, tick. Refusals are
 * compared by their exact message, and the output record by its bytes, since a refused call must
 * not write to it.
 */
#include "course3d_actors/palette_motion.h"

#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "support/le_bytes.h"
#include "support/sky_payloads.h"

namespace {

// Keeps the payload beside the configuration so that both live equally long, and keeps the result
// and message for the test to judge.
struct decoded {
    std::vector<uint8_t> payload;
    std::unique_ptr<orvane_mesh_palette_config> config = std::make_unique<orvane_mesh_palette_config>();
    char message[160] = {};
    int ok = 0;
};

// Does not assert success itself: callers look at ok and message. The profile must match the one
// written in the payload; the default spec decodes under 7 and is refused under 8.
std::unique_ptr<decoded> decode(const mpa1_spec& spec, uint32_t profile = 7) {
    auto d = std::make_unique<decoded>();
    d->payload = mpa1_payload(spec);
    d->ok = orvane_mesh_palette_decode(d->payload.data(), d->payload.size(), profile, d->config.get(), d->message,
                                       sizeof d->message);
    return d;
}

// A tick within stage 1 whose step_counter of 3 lets a palette step happen. The counter picks
// which step of the cycle is applied.
orvane_mesh_palette_tick_input sunset_tick(uint32_t tick, int32_t counter) {
    orvane_mesh_palette_tick_input in{};
    in.tick = tick;
    in.stage_before = 1;
    in.stage_after = 1;
    in.counter = counter;
    in.step_counter = 3;
    return in;
}

TEST(PaletteMotion, DecodeRefusesBadRecordsAndLeavesTheOutputAlone) {
    mpa1_spec many;
    many.bindings.clear();
    // The keys rise from 1 to 129 without a repeat, so the count alone is at fault and the header
    // check has to answer, not the binding check.
    for (uint32_t i = 0; i < 129; ++i) many.bindings.push_back(mpa1_binding_spec{97, i + 1, 0, 1, 1});
    mpa1_spec equal;
    // Keys have to rise strictly, so a repeated pair is refused like a falling one.
    equal.bindings = {mpa1_binding_spec{97, 4}, mpa1_binding_spec{97, 4}};
    mpa1_spec unordered;
    // The second numbers rise from 1 to 9, so this is out of order just because the first number
    // ranks higher.
    unordered.bindings = {mpa1_binding_spec{101, 1}, mpa1_binding_spec{97, 9}};
    mpa1_spec plane64;
    plane64.planes = std::vector<uint8_t>{0, 0xFF, 64, 1};
    mpa1_spec stage_only;
    stage_only.ambient = palette_ambient(true);
    stage_only.ambient.lanes.erase(stage_only.ambient.lanes.begin());
    mpa1_spec three;
    three.ambient = palette_ambient(true);
    // The extra lane is a copy of one already accepted, which leaves the number of lanes as the
    // fault. A vector may push back its own element even when it has to grow.
    three.ambient.lanes.push_back(three.ambient.lanes[1]);
    mpa1_spec short_cycle;
    // One short of the 64 steps that the accepted default spec has.
    short_cycle.ambient.lanes[0].frame_count = 63;
    mpa1_spec zero_rules;
    zero_rules.rules_word = 0;
    // Specs are held by reference to avoid copying them. The temporary in the last row stays alive
    // as long as the array, because brace initialisation of an aggregate extends it.
    const struct {
        const char* what;
        const mpa1_spec& spec;
        uint32_t profile;
        const char* message;
    } cases[] = {
        {"129 bindings", many, 7, "3D palette profile=7 MPA1: invalid header"},
        {"equal keys", equal, 7, "3D palette profile=7 MPA1: invalid bindings or indexed planes"},
        {"keys out of order", unordered, 7, "3D palette profile=7 MPA1: invalid bindings or indexed planes"},
        {"plane byte 64", plane64, 7, "3D palette profile=7 MPA1: invalid bindings or indexed planes"},
        {"stage lane without cycle lane", stage_only, 7,
         "3D palette profile=7 MPA1: invalid or unsupported AMB1 lanes/patches"},
        {"three lanes", three, 7, "3D palette profile=7 MPA1: invalid or unsupported AMB1 lanes/patches"},
        {"cycle of 63 steps", short_cycle, 7, "3D palette profile=7 MPA1: invalid or unsupported AMB1 lanes/patches"},
        {"rules word 0", zero_rules, 7, "3D palette profile=7 MPA1: invalid header"},
        {"another profile", mpa1_spec{}, 8, "3D palette profile=8 MPA1: invalid header"},
    };
    for (const auto& c : cases) {
        auto d = std::make_unique<decoded>();
        d->payload = mpa1_payload(c.spec);
        // A nonzero pattern makes any write visible, including one that merely clears the record.
        std::memset(d->config.get(), 0xA5, sizeof *d->config);
        const auto before = std::make_unique<orvane_mesh_palette_config>(*d->config);
        EXPECT_EQ(orvane_mesh_palette_decode(d->payload.data(), d->payload.size(), c.profile, d->config.get(),
                                             d->message, sizeof d->message),
                  0)
            << c.what;
        EXPECT_STREQ(d->message, c.message) << c.what;
        EXPECT_EQ(std::memcmp(before.get(), d->config.get(), sizeof *before), 0) << c.what;
    }
    std::vector<uint8_t> longer = mpa1_payload();
    longer.push_back(0);
    // The size word at byte 8 is brought up to date, so the header agrees with the real length and
    // the refusal must come from the parts not adding up to it.
    le_put32(longer, 8, uint32_t(longer.size()));
    auto d = std::make_unique<decoded>();
    EXPECT_EQ(orvane_mesh_palette_decode(longer.data(), longer.size(), 7, d->config.get(), d->message, sizeof d->message), 0);
    EXPECT_STREQ(d->message, "3D palette profile=7 MPA1: invalid payload sizes");
}

TEST(PaletteMotion, EnumeratesEveryReachablePaletteAndLooksThemUp) {
    auto d = decode(mpa1_spec{});
    ASSERT_EQ(d->ok, 1) << d->message;
    EXPECT_STREQ(d->message, "");
    const orvane_mesh_palette_config& c = *d->config;
    // The initial palette and the 64 piled-up cycle steps.
    EXPECT_EQ(c.variant_count, 65u);
    // Index 0 is the palette before any step and index 64 the one after all 64, so valid indexes
    // end one below the count of 65.
    ASSERT_NE(orvane_mesh_palette_variant(&c, 0), nullptr);
    EXPECT_EQ(orvane_mesh_palette_variant(&c, 0)[0], 0x7C00) << "the MPA1 base palette";
    EXPECT_EQ(orvane_mesh_palette_variant(&c, 64)[63], 0x8180) << "the last step wrote colour 63";
    EXPECT_NE(orvane_mesh_palette_variant(&c, 64), nullptr);
    EXPECT_EQ(orvane_mesh_palette_variant(&c, 65), nullptr) << "the variant count itself names none";

    orvane_mesh_palette_binding_row row{};
    const uint8_t* plane = nullptr;
    ASSERT_EQ(orvane_mesh_palette_binding(&c, 0, &row, &plane), 1);
    EXPECT_EQ(row.plane_size, 4u);
    EXPECT_EQ(plane[3], 3);
    // The default spec has a single binding, so index 1 is already past the end.
    EXPECT_EQ(orvane_mesh_palette_binding(&c, 1, &row, &plane), 0);

    auto staged = decode([] {
        mpa1_spec s;
        s.ambient = palette_ambient(true);
        return s;
    }());
    ASSERT_EQ(staged->ok, 1) << staged->message;
    // Only a lower bound: the second lane adds palettes to the 65 that the cycle lane gives alone.
    EXPECT_GT(staged->config->variant_count, 65u);
    EXPECT_EQ(staged->config->stage_lane, 1);
}

TEST(PaletteMotion, TicksFollowTheSunsetAndRefuseUnrepresentedPalettes) {
    auto d = decode(mpa1_spec{});
    ASSERT_EQ(d->ok, 1) << d->message;
    const orvane_mesh_palette_config& c = *d->config;
    orvane_mesh_palette_state s{};
    char message[160];
    ASSERT_EQ(orvane_mesh_palette_init(&c, &s, message, sizeof message), 1) << message;
    EXPECT_EQ(s.variant, 0u);
    const uint64_t initial = orvane_mesh_palette_checksum(&c, &s);
    EXPECT_NE(initial, 0u);

    // Counters 0 to 3 apply the steps in the order in which they were enumerated, so each result
    // is a known variant. Input and output are the same record here.
    for (int32_t k = 0; k < 4; ++k) {
        const orvane_mesh_palette_tick_input in = sunset_tick(uint32_t(k + 1), k);
        ASSERT_EQ(orvane_mesh_palette_tick(&c, &s, &s, &in, nullptr, 0, message, sizeof message), 1) << message;
        ASSERT_TRUE(orvane_mesh_palette_valid(&c, &s));
        // The state holds both an index and the palette itself, and the two must agree over all
        // 128 two-byte colours.
        EXPECT_EQ(0, std::memcmp(orvane_mesh_palette_variant(&c, s.variant), s.ambient.palette, 256));
    }
    const uint32_t after_four = s.variant;
    EXPECT_NE(after_four, 0u);
    const orvane_mesh_palette_tick_input idle = sunset_tick(5, 4);
    orvane_mesh_palette_tick_input waiting = idle;
    // The counter already names the next step, yet with step_counter 2 the tick succeeds without
    // applying it.
    waiting.step_counter = 2;
    ASSERT_EQ(orvane_mesh_palette_tick(&c, &s, &s, &waiting, nullptr, 0, message, sizeof message), 1);
    EXPECT_EQ(s.variant, after_four) << "between sunset steps the palette holds";

    // From the initial palette, step 5 alone was never enumerated.
    orvane_mesh_palette_state fresh{}, out{};
    ASSERT_EQ(orvane_mesh_palette_init(&c, &fresh, message, sizeof message), 1);
    // Output is kept apart from the input here and filled with a pattern, so a partial write
    // before the refusal would show.
    std::memset(&out, 0x5A, sizeof out);
    const orvane_mesh_palette_state untouched = out;
    const orvane_mesh_palette_tick_input jump = sunset_tick(1, 5);
    EXPECT_EQ(orvane_mesh_palette_tick(&c, &out, &fresh, &jump, nullptr, 0, message, sizeof message), 0);
    EXPECT_STREQ(message, "3D palette profile=7 MPA1: unrepresented or invalid palette after tick");
    EXPECT_EQ(std::memcmp(&out, &untouched, sizeof out), 0);

    orvane_mesh_palette_tick_input bad = sunset_tick(1, 0);
    // Counter 0 on a fresh state was accepted in the loop above, so stage 7 is what gets refused,
    // before any palette is worked out.
    bad.stage_after = 7;
    EXPECT_EQ(orvane_mesh_palette_tick(&c, &out, &fresh, &bad, nullptr, 0, message, sizeof message), 0);
    EXPECT_STREQ(message, "3D palette profile=7 MPA1: invalid tick arguments or owner");
    EXPECT_EQ(std::memcmp(&out, &untouched, sizeof out), 0);
}

TEST(PaletteMotion, HashSkipsAnAbsentPaletteAndSeparatesStates) {
    // A zeroed configuration means no palette. Init accepts it, so callers need no special case.
    auto absent = std::make_unique<orvane_mesh_palette_config>();
    orvane_mesh_palette_state zero{};
    char message[160];
    ASSERT_EQ(orvane_mesh_palette_init(absent.get(), &zero, message, sizeof message), 1);
    // With no palette, or no state at all, the seed comes back unchanged, so chaining this hash
    // into a larger one has no effect.
    EXPECT_EQ(orvane_mesh_palette_hash(&zero, 1234u), 1234u);
    EXPECT_EQ(orvane_mesh_palette_hash(nullptr, 99u), 99u);
    // The checksum is the hash started from this seed. For an absent palette it is thus the seed
    // itself and not 0, the value that marks an invalid state.
    EXPECT_EQ(orvane_mesh_palette_checksum(absent.get(), &zero), orvane_mesh_palette_hash(&zero, 0xCBF29CE484222325ull));

    auto d = decode(mpa1_spec{});
    ASSERT_EQ(d->ok, 1);
    orvane_mesh_palette_state a{}, b{};
    ASSERT_EQ(orvane_mesh_palette_init(d->config.get(), &a, message, sizeof message), 1);
    b = a;
    const orvane_mesh_palette_tick_input in = sunset_tick(1, 0);
    ASSERT_EQ(orvane_mesh_palette_tick(d->config.get(), &b, &b, &in, nullptr, 0, message, sizeof message), 1);
    EXPECT_NE(orvane_mesh_palette_checksum(d->config.get(), &a), orvane_mesh_palette_checksum(d->config.get(), &b));
    // Takes the same tick from the same start in another record; equal checksums show that nothing
    // about the record's address enters them.
    orvane_mesh_palette_state c = a;
    ASSERT_EQ(orvane_mesh_palette_tick(d->config.get(), &c, &c, &in, nullptr, 0, message, sizeof message), 1);
    EXPECT_EQ(orvane_mesh_palette_checksum(d->config.get(), &c), orvane_mesh_palette_checksum(d->config.get(), &b));
    // The palette bytes still belong to the ticked variant, so index 0 no longer describes them.
    c.variant = 0;
    EXPECT_EQ(orvane_mesh_palette_checksum(d->config.get(), &c), 0u) << "a state off its variant is invalid";
}

}  // namespace
