/*
 * Builds ceremony payloads in memory, wraps them in a pack section and checks what the asset
 * reader makes of them. Version 3 must open without a stage and version 4 with one, while a
 * payload with a single defect must be refused and leave the output as it was. One builder makes
 * the payloads from a spec and, for version 4, reports where the stage begins, so that a test can
 * patch a field at a known offset. The reader returns 0 on success, 1 for a null section and 2 for
 * a section it refuses.
 */
#include "pack/gp_ceremony_asset.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

#include "pack/asset_pack_kind.h"
#include "support/ceremony_payloads.h"
#include "support/le_bytes.h"

namespace {

// The section only points at the bytes of p, so p has to stay alive while the result is in use.
// The defaults, kind 24 and id 1, are what the accepted calls use; a test passes others to see
// them refused.
int open(const ceremony_bytes& p, uint32_t version, orvane_gp_ceremony_asset* out, uint32_t kind = 24,
         uint32_t id = 1) {
    const orvane_asset_pack_section s{kind, id, version, 0, 1, p.data(), p.size()};
    return orvane_gp_ceremony_asset_open(&s, out);
}

TEST(CeremonyAsset, VersionThreeOpensWithoutAStage) {
    const ceremony_bytes p = ceremony_payload({});
    auto a = std::make_unique<orvane_gp_ceremony_asset>();
    ASSERT_EQ(open(p, 3, a.get()), 0);
    EXPECT_EQ(a->has_stage, 0);
    EXPECT_EQ(a->image_count, 43);
    EXPECT_EQ(a->entrance_ticks, 30u);
    EXPECT_EQ(a->settle_ticks, 40u);
    EXPECT_EQ(a->fade_ticks, 20u);
    EXPECT_EQ(a->podium_colour, 0xFFC0A060u);
    EXPECT_EQ(a->images[33].width, 8);
    // Reading a pixel of the last image shows that the walk over all the images before it kept its
    // place.
    EXPECT_EQ(orvane_native_image_pixel(&a->images[42], 0, 0), ceremony_payload_colour(42));
    // Index 43 is the first slot past the count and holds no pixels.
    EXPECT_EQ(a->images[43].pixels, nullptr);
    EXPECT_EQ(orvane_gp_ceremony_asset_open(nullptr, a.get()), 1);
}

TEST(CeremonyAsset, VersionFourReadsTheStage) {
    size_t at = 0;
    // Eight small extra images and one big one follow the 43 base images, so they take indices 43
    // to 51 and the big one comes last.
    const ceremony_bytes p = ceremony_payload({.version = 4, .stage = 1, .extra = 8, .big_extra = true}, &at);
    auto a = std::make_unique<orvane_gp_ceremony_asset>();
    ASSERT_EQ(open(p, 4, a.get()), 0);
    EXPECT_EQ(a->has_stage, 1);
    EXPECT_EQ(a->stage_course_id, 1);
    EXPECT_EQ(a->image_count, 43 + 9);
    EXPECT_EQ(a->frame_count, 4);
    EXPECT_EQ(a->trophy_delays[0], 20);
    EXPECT_EQ(a->trophy_delays[2], 40);
    // Tracks are 24 apart starting at 16, which puts track 7 at 184.
    EXPECT_EQ(a->tracks[7].x, 16 + 24 * 7);
    EXPECT_EQ(a->tracks[5].initial_frame, 1);
    EXPECT_EQ(a->frames[3].duration, 8);
    // Podium positions are 16.16 fixed point, here 24 pixels to the negative side.
    EXPECT_EQ(a->podium_spots[1].x, -24 * 65536);
    EXPECT_EQ(a->letter_positions[16].x, 60);
    EXPECT_EQ(a->unused_word, 0xBEEF);
    EXPECT_EQ(a->palette_b[15], 0x7C00);
    EXPECT_EQ(a->darkening[43], 0);
    EXPECT_EQ(a->darkening[44], 1);
    // An extra image may be 512 wide, while a base image of 241 is refused in the defects test.
    EXPECT_EQ(a->images[51].width, 512);
    EXPECT_EQ(a->images[51].anchor_x, -512);
    EXPECT_EQ(orvane_native_image_pixel(&a->images[50], 0, 0), ceremony_payload_colour(50));
}

TEST(CeremonyAsset, DefectsAreRefusedWithOutputUntouched) {
    size_t at = 0;
    // This call sets the stage offset, so it must come before the two offsets derived from it. The
    // patches below reuse all three, which works because the version 4 cases are built from this
    // same spec.
    const ceremony_bytes v4 = ceremony_payload({.version = 4}, &at);
    const ceremony_bytes v3 = ceremony_payload({});
    const size_t tail = ceremony_payload_tail_at(at), flags = ceremony_payload_flags_at(at);
    using patch = std::function<void(ceremony_bytes&)>;
    struct refusal {
        const char* what;
        uint32_t version;
        ceremony_payload_spec spec;
        patch change;
        // A nonzero value labels the section with another version than the payload was built for,
        // which tests the label against the contents.
        uint32_t section_version = 0;  // 0: the payload's
    };
    // Most cases sit one step past a limit. A track that starts at frame 1 with 4 frames ends at
    // 5, past the 4 there are; its initial frame must be 0 to 3, so 4 is refused. The default
    // stage has 43 + 8 = 51 images, which makes 51 the first bad index.
    const refusal cases[] = {
        {"one more byte", 3, {}, [](ceremony_bytes& p) { p.push_back(0); }},
        {"one byte short", 3, {}, [](ceremony_bytes& p) { p.pop_back(); }},
        {"GPC3 in version 4", 3, {}, nullptr, 4},
        {"GPC4 in version 3", 4, {.version = 4}, nullptr, 3},
        {"version 5", 4, {.version = 4}, nullptr, 5},
        {"image count 42", 3, {}, [](ceremony_bytes& p) { le_put32(p, 4, 42); }},
        {"fade 0", 3, {}, [](ceremony_bytes& p) { le_put32(p, CEREMONY_FADE_AT, 0); }},
        {"fade 601", 3, {}, [](ceremony_bytes& p) { le_put32(p, CEREMONY_FADE_AT, 601); }},
        {"entrance 3601", 3, {}, [](ceremony_bytes& p) { le_put32(p, 8, 3601); }},
        {"alpha below 0xFF", 3, {}, [](ceremony_bytes& p) { le_put32(p, CEREMONY_COLOURS_AT + 8, 0xFEFFFFFFu); }},
        {"base image 241 wide", 3, {.first_width = 241}, nullptr},
        {"image length past the end", 3, {}, [](ceremony_bytes& p) { le_put32(p, CEREMONY_IMAGES_AT, 0x7FFFFFFF); }},
        {"N 342", 4, {.version = 4}, [&](ceremony_bytes& p) { le_put32(p, at + CEREMONY_STAGE_EXTRA_AT, 342); }},
        {"E 0", 4, {.version = 4}, [&](ceremony_bytes& p) { le_put32(p, at + CEREMONY_STAGE_FRAMES_AT, 0); }},
        {"E 33", 4, {.version = 4}, [&](ceremony_bytes& p) { le_put32(p, at + CEREMONY_STAGE_FRAMES_AT, 33); }},
        {"track first + count = E + 1", 4, {.version = 4}, [&](ceremony_bytes& p) { le_put16(p, at + CEREMONY_STAGE_TRACKS_AT + 16 * 3 + 6, 1); }},
        {"track initial = count", 4, {.version = 4}, [&](ceremony_bytes& p) { le_put16(p, at + CEREMONY_STAGE_TRACKS_AT + 16 * 2 + 10, 4); }},
        {"track reserved word", 4, {.version = 4}, [&](ceremony_bytes& p) { le_put16(p, at + CEREMONY_STAGE_TRACKS_AT + 14, 1); }},
        {"reserved byte after the delays", 4, {.version = 4}, [&](ceremony_bytes& p) { p[at + CEREMONY_STAGE_DELAYS_AT + 3] = 1; }},
        {"tail reserved word", 4, {.version = 4}, [&](ceremony_bytes& p) { le_put16(p, tail + 6, 1); }},
        {"flag byte 2", 4, {.version = 4}, [&](ceremony_bytes& p) { p[flags + 3] = 2; }},
        {"letter position 513", 4, {.version = 4}, [&](ceremony_bytes& p) { le_put16(p, tail + 96 + 4 * 5, 513); }},
        {"letter position -513", 4, {.version = 4}, [&](ceremony_bytes& p) { le_put16(p, tail + 96 + 4 * 22 + 2, uint16_t(-513)); }},
        {"letter index equal to the count", 4, {.version = 4}, [&](ceremony_bytes& p) { le_put16(p, at + CEREMONY_STAGE_LETTERS_AT + 2 * 114, 51); }},
        {"frame image equal to the count", 4, {.version = 4}, [&](ceremony_bytes& p) { le_put16(p, at + 498 + 4, 51); }},
        {"unlock banner beyond the count", 4, {.version = 4}, [&](ceremony_bytes& p) { le_put16(p, tail + 284, 51); }},
    };
    auto a = std::make_unique<orvane_gp_ceremony_asset>();
    // A nonzero pattern shows up even a reader that merely clears its output before it refuses.
    std::memset(static_cast<void*>(a.get()), 0xA5, sizeof *a);
    auto before = std::make_unique<orvane_gp_ceremony_asset>(*a);
    for (const refusal& r : cases) {
        ceremony_bytes p = ceremony_payload(r.spec);
        // Cases that differ only in spec or version label carry a null patch, and calling an empty
        // std::function would throw.
        if (r.change) r.change(p);
        const uint32_t version = r.section_version ? r.section_version : r.version;
        EXPECT_EQ(open(p, version, a.get()), 2) << r.what;
        EXPECT_EQ(std::memcmp(a.get(), before.get(), sizeof *a), 0) << r.what;
    }
    // The bytes are good here; first the kind and then the id is wrong, and either is enough for a
    // refusal.
    EXPECT_EQ(open(v3, 3, a.get(), ORVANE_KIND_NATIVE_IMAGE), 2);
    EXPECT_EQ(open(v3, 3, a.get(), 24, 2), 2);
    // The words marked not used may hold anything; the unpatched payloads open.
    EXPECT_EQ(open(v4, 4, a.get()), 0);
    // These two opens prove that the refusals came from the patches and not from a bad base
    // payload. They come last because a successful open overwrites the pattern compared above.
    EXPECT_EQ(open(v3, 3, a.get()), 0);
}

}  // namespace
