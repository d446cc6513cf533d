/*
 * Checks the readers for skeletal, texture SRT and texture pattern animations, and the arithmetic
 * that turns their values into transforms. Inputs are assembled byte by byte, run through the
 * import harness by run, and compared with expected numbers or with the exact error text. Single
 * curves and rotation records are read through a hand-made view from view_of, while the format
 * tests pass complete files to kestin_bca, kestin_bta and kestin_btp. Stored scales, translations
 * and matrix cells are fixed point with 4096 as 1.0.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "import_ferrow/kestin_animation.h"
#include "support/import_harness.h"
#include "support/kestin_files.h"
#include "support/le_bytes.h"

namespace {

// The bodies decode buffers of their own, so this byte only gives run_import a source to take.
std::vector<uint8_t> no_source{0};

// Returns the error text alone and drops the status. Tests compare it with an empty string to show
// that the body ran without an import error.
std::string run(const std::function<void(ri_context*)>& body) {
    std::string message;
    run_import(no_source, body, &message);
    return message;
}

// Fills in by hand what the file reader would otherwise supply, so a curve or rotation can be
// tested without a surrounding file. The view borrows bytes, which must outlive it. The two names
// matter because the expected messages start with "test.bca: walk".
kestin_joint_animation view_of(const std::vector<uint8_t>& bytes) {
    kestin_joint_animation a{};
    std::strcpy(a.name, "walk");
    a.file_name = "test.bca";
    a.data = bytes.data();
    a.size = bytes.size();
    a.frame_count = 16;
    return a;
}

// Packs the curve word: the step code in bits 30 and 31, the 16-bit sample flag in bit 29 and the
// last blended frame, L, from bit 16. Codes 0, 1, 2 and 3 mean a sample every 1, 2, 4 and 8
// frames. For example, curve(2, 8, true) is 0xA0080000.
uint32_t curve(uint32_t step, uint32_t last, bool narrow) {
    return step << 30 | (narrow ? 1u : 0u) << 29 | last << 16;
}

TEST(KestinAnimation, ChannelStepsBlendsAndHeldTails) {
    struct channel_case {
        const char* what;
        uint32_t curve;
        std::vector<int32_t> samples;
        uint32_t frame;
        int paired;
        int64_t expected;
    };
    const std::vector<int32_t> ramp = {0, 100, 200, 300, 400, 500};
    // Up to L a frame between two samples is blended: at step 4, frame 5 lies between samples 1
    // and 2 and gives (3 * 100 + 200) / 4 = 125. Past L one sample is read unblended: with L 8,
    // frame 9 takes sample 8 / 4 + 1 = 3, where blending would give 225. The odd frame over -5 and
    // 0 must give -2, so halves of negative sums are cut towards zero; a plain right shift would
    // give -3.
    const channel_case cases[] = {
        {"every frame", curve(0, 0, false), ramp, 4, 0, 400},
        {"step 2, even frame", curve(1, 8, false), ramp, 4, 0, 200},
        {"step 2, odd frame blends evenly", curve(1, 8, true), {-5, 0}, 1, 0, -2},
        {"step 2 past L", curve(1, 4, false), ramp, 7, 0, 300},
        {"step 4, L 8: frame 9 reads sample 3 alone", curve(2, 8, false), ramp, 9, 0, 300},
        {"step 4: frame 5 blends 3 : 1", curve(2, 8, false), ramp, 5, 0, 125},
        {"step 4: frame 6 blends 1 : 1", curve(2, 8, false), ramp, 6, 0, 150},
        {"step 4: frame 7 blends 1 : 3", curve(2, 8, true), ramp, 7, 0, 175},
        {"paired samples take the first value", curve(0, 0, false), {7, -1, 9, -1}, 1, 1, 9},
    };
    for (const channel_case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes;
        le_append32(bytes, c.curve);
        // The offset of the samples from the start of the data, which is just past these two
        // words.
        le_append32(bytes, 8);
        for (const int32_t s : c.samples) {
            // The sample width has to follow the flag in the curve word, or the reader would step
            // through the values at the wrong stride.
            if (c.curve & (1u << 29))
                le_append16(bytes, static_cast<uint16_t>(s));
            else
                le_append32(bytes, static_cast<uint32_t>(s));
        }
        int64_t got = 0;
        EXPECT_EQ(run([&](ri_context* ctx) {
                      const kestin_joint_animation a = view_of(bytes);
                      got = kestin::scalar(ctx, &a, 0, 0, c.frame, c.paired);
                  }),
                  "");
        EXPECT_EQ(got, c.expected);
    }
    // Step code 3 must be refused before any sample is read, as none follow the two words.
    std::vector<uint8_t> eight;
    le_append32(eight, curve(3, 0, false));
    le_append32(eight, 8);
    EXPECT_EQ(run([&](ri_context* ctx) {
                  const kestin_joint_animation a = view_of(eight);
                  kestin::scalar(ctx, &a, 0, 0, 1, 0);
              }),
              "test.bca: walk uses an 8-frame curve step");
}

// One 6-byte pivot record. The low bits of info name the cell, 0 to 8 in row order, that holds
// plus or minus 1.0, and the bits in 0x70 are sign flags. The other two cells in that row and
// column are zero, and a and b fill the remaining four.
std::vector<uint8_t> pivot(uint32_t info, int16_t a, int16_t b) {
    std::vector<uint8_t> out;
    le_append16(out, info);
    le_append16(out, static_cast<uint16_t>(a));
    le_append16(out, static_cast<uint16_t>(b));
    return out;
}

TEST(KestinAnimation, RotationRecords) {
    // Pivot records: 0 pivot 4 with A = 1.0, B = 0; 1 pivot 0 with negations; 2 pivot 9.
    std::vector<uint8_t> pivots = pivot(4, 4096, 0);
    const std::vector<uint8_t> negated = pivot(0x70, 100, 200);
    pivots.insert(pivots.end(), negated.begin(), negated.end());
    const std::vector<uint8_t> bad = pivot(9, 0, 0);
    pivots.insert(pivots.end(), bad.begin(), bad.end());
    // Basis record 0: row 0 (-1.0, 0, 0), row 1 (0, -1.0, 0).
    std::vector<uint8_t> bases;
    // Five 16-bit words make one basis record. 0x8000 read as a signed value is -32768, eight
    // times the -4096 that the matrix cell must hold. The third row is not stored; the expected
    // (0, 0, 4096) is the cross product of the first two.
    for (const uint32_t w : {0x8000u, 0u, 0u, 0u, 0x8000u}) le_append16(bases, w);
    const std::vector<uint8_t> body = kestin_joint_body({}, pivots, bases);
    struct rotation_case {
        uint32_t index;
        int basis;
        std::vector<int64_t> cells;
    };
    // Bit 15 of the index selects the pivot table and the rest is the record number, so 0x8001 is
    // pivot record 1 while 0 is basis record 0. In record 1 all three sign flags are set, so the
    // pivot cell becomes -4096 and the lower row of the 2 by 2 block becomes -200, -100 instead of
    // 200, 100.
    const rotation_case cases[] = {
        {0x8000, 0, {4096, 0, 0, 0, 4096, 0, 0, 0, 4096}},
        {0x8001, 0, {-4096, 0, 0, 0, 100, 200, 0, -200, -100}},
        {0, 1, {-4096, 0, 0, 0, -4096, 0, 0, 0, 4096}},
    };
    for (const rotation_case& c : cases) {
        SCOPED_TRACE(c.index);
        int64_t out[9];
        // Starts at a value that is neither 0 nor 1, so a call that returned nothing would show.
        int basis = -1;
        EXPECT_EQ(run([&](ri_context* ctx) {
                      const kestin_joint_animation a = view_of(body);
                      basis = kestin::rotation_sample(ctx, &a, c.index, out);
                  }),
                  "");
        EXPECT_EQ(basis, c.basis);
        EXPECT_EQ(std::vector<int64_t>(out, out + 9), c.cells);
    }
    // Record 2 exists, so this is not a range error: cell 9 lies outside a 3 by 3 matrix. The
    // message prints the whole index, 0x8002, in decimal.
    EXPECT_EQ(run([&](ri_context* ctx) {
                  const kestin_joint_animation a = view_of(body);
                  int64_t out[9];
                  kestin::rotation_sample(ctx, &a, 0x8002, out);
              }),
              "test.bca: walk rotation 32770 has pivot 9");
}

TEST(KestinAnimation, JointTracksThroughTheFile) {
    // Node 2: constant translation (1.0, -2.0, 0.5), identity rotation, bind scale.
    std::vector<uint8_t> moved;
    // The node number sits in the top byte and the channel flags below it. The three bits of 0x38
    // go with the three constant words that follow, one per axis.
    le_append32(moved, 2u << 24 | 0x38 | 0x40 | 0x400);
    for (const int32_t v : {4096, -8192, 2048}) le_append32(moved, static_cast<uint32_t>(v));
    // Node 5: identity; node 2 again (the first track wins).
    std::vector<uint8_t> still;
    le_append32(still, 5u << 24 | 1);
    // If this later identity track were used for node 2, the translation would come out as zero
    // instead of 4096, -8192, 2048.
    std::vector<uint8_t> shadowed;
    le_append32(shadowed, 2u << 24 | 1);
    const std::vector<uint8_t> file =
        kestin_animation_file("BCA0", "JNT0", {{"walk", kestin_joint_body({moved, still, shadowed}, {}, {})}});
    // The bind pose holds values unlike those of the tracks, so a channel wrongly taken from it
    // stands out. For node 2 only the scale of 8192 may come through, and for node 5 nothing may,
    // which is why its scale is 4096 and its translation 0.
    kestin_transform bind{};
    for (int i = 0; i < 9; ++i) bind.rotation[i] = i + 1;
    for (int i = 0; i < 3; ++i) {
        bind.translation[i] = 7;
        bind.scale[i] = 8192;
    }
    EXPECT_EQ(run([&](ri_context* ctx) {
                  kestin_joint_animation a;
                  kestin_bca(&a, ctx, file.data(), file.size(), "test.bca");
                  EXPECT_STREQ(a.name, "walk");
                  EXPECT_EQ(a.frame_count, 4u);
                  EXPECT_EQ(a.track_count, 3u);
                  kestin_transform t{};
                  ASSERT_EQ(kestin_joint_transform(ctx, &a, 2, 1, &bind, &t), 1);
                  EXPECT_EQ(std::vector<int64_t>(t.translation, t.translation + 3), (std::vector<int64_t>{4096, -8192, 2048}));
                  EXPECT_EQ(std::vector<int64_t>(t.rotation, t.rotation + 9),
                            (std::vector<int64_t>{4096, 0, 0, 0, 4096, 0, 0, 0, 4096}));
                  EXPECT_EQ(std::vector<int64_t>(t.scale, t.scale + 3), (std::vector<int64_t>{8192, 8192, 8192}));
                  ASSERT_EQ(kestin_joint_transform(ctx, &a, 5, 0, &bind, &t), 1);
                  EXPECT_EQ(t.scale[0], 4096);
                  EXPECT_EQ(t.translation[0], 0);
                  // No track names node 3. The call reports that with 0 and raises no import
                  // error, so the caller has to check the result before using t.
                  EXPECT_EQ(kestin_joint_transform(ctx, &a, 3, 0, &bind, &t), 0);
              }),
              "");

    struct bad_case {
        std::vector<uint8_t> file;
        std::string message;
    };
    // Only the animation's own magic is damaged. The file and block around it stay valid, so the
    // reader must get that far before it refuses.
    std::vector<uint8_t> wrong_magic = kestin_joint_body({}, {}, {});
    wrong_magic[1] = 'X';
    // Zero frames and unknown flags share one message. The printed flags tell them apart: 0x0
    // comes from the body with no frames and 0x4 from the one with four frames and a flag set.
    const bad_case cases[] = {
        {kestin_animation_file("BCA0", "JNT0", {}), "test.bca: no skeletal animation"},
        {kestin_animation_file("BCA0", "SRT0", {{"walk", kestin_joint_body({}, {}, {})}}), "test.bca: expected one JNT0 block"},
        // A file that ends inside the block magic (found by the fuzz target).
        {{0x42, 0x43, 0x41, 0x30, 0xff, 0xfe, 0x01, 0x00, 0xff, 0xff, 0xff, 0x00, 0x10, 0x00, 0x01, 0x00, 0x14, 0x00, 0x00,
          0x00, 0x01, 0x01, 0x41},
         "test.bca: expected one JNT0 block"},
        {kestin_animation_file("BCA0", "JNT0", {{"walk", wrong_magic}}), "test.bca: animation is not a skeletal animation"},
        {kestin_animation_file("BCA0", "JNT0", {{"walk", kestin_joint_body({}, {}, {}, 0)}}),
         "test.bca: animation has no frames or unknown flags 0x0"},
        {kestin_animation_file("BCA0", "JNT0", {{"walk", kestin_joint_body({}, {}, {}, 4, 4)}}),
         "test.bca: animation has no frames or unknown flags 0x4"},
    };
    for (const bad_case& c : cases) {
        EXPECT_EQ(run([&](ri_context* ctx) {
                      kestin_joint_animation a;
                      kestin_bca(&a, ctx, c.file.data(), c.file.size(), "test.bca");
                  }),
                  c.message);
    }
}

// An SRT body with one material: scale s animated every 4 frames (i32 samples 0, 100, 200),
// scale t constant 4096, rotation constant (sine 16, cosine 4096), translations animated every
// frame and every 2 frames (i16).
std::vector<uint8_t> srt_body(uint32_t frames) {
    // Each entry has five channels of two words: scale s, scale t, rotation, translation s and
    // translation t. That is the 40 bytes given to the dictionary as its entry size.
    std::vector<uint8_t> entry;
    const uint32_t samples = 200;
    // The flag bits differ from those of a joint curve. Here bits 31 and 30 select a step of 4 or
    // 2, bit 29 marks a constant and bit 28 marks 16-bit samples, whereas a joint curve uses bit
    // 29 for 16-bit samples. The second word is a sample offset from the start of the body, or the
    // constant itself.
    le_append32(entry, 1u << 31);
    le_append32(entry, samples);
    le_append32(entry, 1u << 29);
    le_append32(entry, 4096);
    le_append32(entry, 1u << 29);
    // The rotation constant holds two 16-bit halves, the cosine above and the sine below.
    le_append32(entry, 4096u << 16 | 16);
    le_append32(entry, 1u << 28);
    // Skips the three 32-bit scale samples. Both translations point here and read the same values
    // at different steps.
    le_append32(entry, samples + 12);
    le_append32(entry, 1u << 30 | 1u << 28);
    le_append32(entry, samples + 12);
    std::vector<uint8_t> out = {'M', 0, 'A', 'T'};
    le_append16(out, frames);
    out.push_back(0);
    out.push_back(2);
    const std::vector<uint8_t> dict = kestin_dictionary_bytes({{"road", entry}}, 40);
    out.insert(out.end(), dict.begin(), dict.end());
    // Pads up to the offset the channels name. The header and dictionary must fit in these 200
    // bytes, because resize would cut off anything longer.
    out.resize(samples, 0);
    for (const int32_t v : {0, 100, 200}) le_append32(out, static_cast<uint32_t>(v));
    for (int i = 0; i < 12; ++i) le_append16(out, static_cast<uint32_t>(10 * i));
    return out;
}

TEST(KestinAnimation, TextureSrtFramesAndHeldTail) {
    const std::vector<uint8_t> file = kestin_animation_file("BTA0", "SRT0", {{"scroll", srt_body(10)}});
    EXPECT_EQ(run([&](ri_context* ctx) {
                  kestin_srt_animation a;
                  kestin_bta(&a, ctx, file.data(), file.size(), "test.bta");
                  EXPECT_EQ(a.frame_count, 10u);
                  EXPECT_EQ(a.mode, 2u);
                  ASSERT_EQ(a.material_count, 1u);
                  EXPECT_STREQ(a.materials[0].name, "road");
                  const kestin_texture_srt* f = a.materials[0].frames;
                  // Frames 0 to 8 blend across samples 0, 100 and 200. Frame 9 has no later scale
                  // sample to blend with, so it holds 200; reading a fourth would run into the
                  // translation data.
                  const int32_t scale_s[10] = {0, 25, 50, 75, 100, 125, 150, 175, 200, 200};
                  for (int e = 0; e < 10; ++e) {
                      SCOPED_TRACE(e);
                      EXPECT_EQ(f[e].scale_s, scale_s[e]);
                      EXPECT_EQ(f[e].scale_t, 4096);
                      EXPECT_EQ(f[e].sine, 16);
                      EXPECT_EQ(f[e].cosine, 4096);
                      EXPECT_EQ(f[e].translate_s, 10 * e);
                      // Frame 3 lies between samples 10 and 20 and gives 15. Frame 9 must hold
                      // sample 4, which is 40, although a fifth sample of 50 is present in the
                      // bytes and would blend to 45.
                      EXPECT_EQ(f[e].translate_t, e == 9 ? 40 : 10 * (e / 2) + 5 * (e % 2));
                  }
              }),
              "");
    std::vector<uint8_t> wrong = srt_body(10);
    wrong[2] = 'P';
    const std::vector<uint8_t> bodies[] = {srt_body(10), wrong, srt_body(0)};
    struct bad_case {
        std::vector<uint8_t> file;
        std::string message;
    };
    const bad_case cases[] = {
        {kestin_animation_file("BTA0", "SRT0", {{"a", bodies[0]}, {"b", bodies[0]}}),
         "test.bta: expected one animation, found 2"},
        {kestin_animation_file("BTA0", "PAT0", {{"a", bodies[0]}}), "test.bta: expected one SRT0 block"},
        {kestin_animation_file("BTA0", "SRT0", {{"a", bodies[1]}}), "test.bta: animation is not a texture SRT animation"},
        {kestin_animation_file("BTA0", "SRT0", {{"a", bodies[2]}}), "test.bta: animation has no frames"},
    };
    for (const bad_case& c : cases) {
        EXPECT_EQ(run([&](ri_context* ctx) {
                      kestin_srt_animation a;
                      kestin_bta(&a, ctx, c.file.data(), c.file.size(), "test.bta");
                  }),
                  c.message);
    }
}

// Lays out the body at fixed offsets: two 16-byte texture names at 128, one palette name at 160
// and the keys at 176. Adding a name moves what follows, so the offsets and the two name counts
// must change with it. Each key is a 16-bit frame, then a texture index and a palette index of one
// byte each.
std::vector<uint8_t> pattern_body(const std::vector<std::array<uint32_t, 3>>& keys, uint32_t frames = 20) {
    std::vector<uint8_t> out = {'M', 0, 'P', 'T'};
    le_append16(out, frames);
    out.push_back(2);  // texture names
    out.push_back(1);  // palette names
    le_append16(out, 128);
    le_append16(out, 160);
    std::vector<uint8_t> entry;
    le_append16(entry, static_cast<uint32_t>(keys.size()));
    le_append16(entry, 0);
    le_append16(entry, 0);
    le_append16(entry, 176);
    const std::vector<uint8_t> dict = kestin_dictionary_bytes({{"sign", entry}}, 8);
    out.insert(out.end(), dict.begin(), dict.end());
    out.resize(128, 0);
    for (const char* name : {"tex_a", "tex_b", "pal_a"}) {
        // Names are fixed 16-byte fields padded with zeros, so the ones used here must be shorter
        // than that to stay terminated.
        std::vector<uint8_t> field(16, 0);
        std::memcpy(field.data(), name, std::strlen(name));
        out.insert(out.end(), field.begin(), field.end());
    }
    for (const auto& k : keys) {
        le_append16(out, k[0]);
        out.push_back(static_cast<uint8_t>(k[1]));
        out.push_back(static_cast<uint8_t>(k[2]));
    }
    return out;
}

TEST(KestinAnimation, PatternKeysAscendFromFrameZero) {
    const std::vector<uint8_t> good = kestin_animation_file("BTP0", "PAT0", {{"blink", pattern_body({{0, 0, 0}, {10, 1, 0}})}});
    EXPECT_EQ(run([&](ri_context* ctx) {
                  kestin_pattern_animation a;
                  kestin_btp(&a, ctx, good.data(), good.size(), "test.btp");
                  EXPECT_EQ(a.frame_count, 20u);
                  ASSERT_EQ(a.material_count, 1u);
                  ASSERT_EQ(a.materials[0].key_count, 2u);
                  EXPECT_STREQ(a.materials[0].name, "sign");
                  EXPECT_EQ(a.materials[0].keys[1].frame, 10u);
                  EXPECT_STREQ(a.materials[0].keys[1].texture, "tex_b");
                  EXPECT_STREQ(a.materials[0].keys[1].palette, "pal_a");
              }),
              "");
    struct bad_case {
        std::vector<uint8_t> body;
        std::string message;
    };
    // Keys must start at frame 0 and rise strictly, so a repeated frame 10 is refused as well as a
    // first key at 5. Indices count from 0: with two textures and one palette, texture 2 and
    // palette 1 are the first ones out of range.
    const bad_case cases[] = {
        {pattern_body({{0, 0, 0}, {10, 0, 0}, {10, 1, 0}}), "test.btp: material sign pattern keys are not ordered from frame 0"},
        {pattern_body({{5, 0, 0}}), "test.btp: material sign pattern keys are not ordered from frame 0"},
        {pattern_body({{0, 0, 0}, {3, 2, 0}}), "test.btp: material sign key 1 names a missing texture or palette"},
        {pattern_body({{0, 0, 1}}), "test.btp: material sign key 0 names a missing texture or palette"},
        {pattern_body({}), "test.btp: material sign has no pattern keys"},
        {pattern_body({{0, 0, 0}}, 0), "test.btp: pattern animation has no frames"},
    };
    for (const bad_case& c : cases) {
        const std::vector<uint8_t> file = kestin_animation_file("BTP0", "PAT0", {{"blink", c.body}});
        EXPECT_EQ(run([&](ri_context* ctx) {
                      kestin_pattern_animation a;
                      kestin_btp(&a, ctx, file.data(), file.size(), "test.btp");
                  }),
                  c.message);
    }
    const std::vector<uint8_t> none = kestin_animation_file("BTP0", "PAT0", {});
    EXPECT_EQ(run([&](ri_context* ctx) {
                  kestin_pattern_animation a;
                  kestin_btp(&a, ctx, none.data(), none.size(), "test.btp");
              }),
              "test.btp: no pattern animation");
}

TEST(KestinAnimation, TextureMatrices) {
    struct matrix_case {
        uint32_t mode;
        kestin_texture_srt srt;
        kestin_texture_affine expected;
    };
    // Inputs use 4096 for 1.0 and results use 0x10000. With scale 2 and a shift of 0.5, mode 0
    // gives -(2 * 0.5) = -1.0. Mode 2 gives -1.5, the extra 0.5 - 2 * 0.5 being what scaling about
    // the texture's centre adds. The quarter turn has no translation of its own, yet it must still
    // shift by one whole texture.
    const matrix_case cases[] = {
        {0, {4096, 4096, 0, 4096, 0, 0}, {0x10000, 0, 0, 0x10000, 0, 0}},
        {2, {4096, 4096, 0, 4096, 0, 0}, {0x10000, 0, 0, 0x10000, 0, 0}},
        // Scale 2 in S and a half-texture shift.
        {0, {8192, 4096, 0, 4096, 2048, 0}, {0x20000, 0, 0, 0x10000, -0x10000, 0}},
        {2, {8192, 4096, 0, 4096, 2048, 0}, {0x20000, 0, 0, 0x10000, -0x18000, 0}},
        // A quarter turn.
        {0, {4096, 4096, 4096, 0, 0, 0}, {0, -0x10000, 0x10000, 0, 0, 0x10000}},
    };
    for (const matrix_case& c : cases) {
        kestin_texture_affine out{};
        EXPECT_EQ(run([&](ri_context* ctx) { kestin_texture_matrix(ctx, c.mode, &c.srt, &out, "road"); }), "");
        const kestin_texture_affine& e = c.expected;
        EXPECT_EQ(std::vector<int32_t>({out.m00, out.m01, out.m10, out.m11, out.u, out.v}),
                  std::vector<int32_t>({e.m00, e.m01, e.m10, e.m11, e.u, e.v}))
            << "mode " << c.mode << " scale " << c.srt.scale_s << " sine " << c.srt.sine;
    }
    const kestin_texture_srt identity{4096, 4096, 0, 4096, 0, 0};
    // Going from 4096 to 0x10000 as 1.0 multiplies by 16, so the largest 32-bit scale cannot fit
    // in the result. The identity values above keep the mode as the only thing wrong in the first
    // call.
    const kestin_texture_srt huge{INT32_MAX, 4096, 0, 4096, 0, 0};
    kestin_texture_affine out{};
    EXPECT_EQ(run([&](ri_context* ctx) { kestin_texture_matrix(ctx, 1, &identity, &out, "road"); }),
              "road uses texture matrix mode 1");
    EXPECT_EQ(run([&](ri_context* ctx) { kestin_texture_matrix(ctx, 0, &huge, &out, "road"); }),
              "road texture matrix overflows");
}

}  // namespace

// Only a damaged model gives vectors that normalising cannot bring near 4096; their cross product
// must still be defined (the sanitized build stops on a signed overflow) and small ones unchanged.
TEST(KestinAnimation, CrossProductOfVectorsFarTooLongIsDefined) {
    // The product of two unit lengths is 4096 * 4096, and dividing by 4096 brings the result back
    // to a unit length of 4096.
    const int64_t unit_x[3] = {4096, 0, 0}, unit_y[3] = {0, 4096, 0};
    int64_t out[3];
    kestin::cross(unit_x, unit_y, out);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(out[2], 4096);
    // 2^62 - (-2^62): past the word, so it wraps to its lowest value.
    const int64_t big = int64_t{1} << 37;
    const int64_t a[3] = {0, big, big}, b[3] = {0, -big, big};
    kestin::cross(a, b, out);
    EXPECT_EQ(out[0], INT64_MIN);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(out[2], 0);
    // Signed overflow is undefined in C and C++, so sums that may leave the range go through these
    // helpers, which wrap modulo 2^64. Results within the range are the ordinary ones, as 7 - 3
    // shows.
    EXPECT_EQ(kestin_wrap_sub(INT64_MIN, 1), INT64_MAX);
    EXPECT_EQ(kestin_wrap_add(INT64_MAX, 1), INT64_MIN);
    EXPECT_EQ(kestin_wrap_sub(7, 3), 4);
}
