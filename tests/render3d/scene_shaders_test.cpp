// The scene shaders: the embedded SPIR-V passes spirv-val and the embedded GLSL ES texts pass
// glslangValidator; the C++ reference of the fragment steps gives the documented pixels.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "render3d/scene_reference.h"
#include "render3d/scene_shaders.h"

namespace {

// Writes one embedded form to a file beside the test and runs a checker on it.
int check_form(const orvane_scene_shader& shader, const std::string& file, const std::string& command) {
    std::FILE* out = std::fopen(file.c_str(), "wb");
    if (out == nullptr) return -1;
    const size_t written = std::fwrite(shader.code, 1, shader.size, out);
    std::fclose(out);
    if (written != shader.size) return -1;
    // The result is std::system's status, 0 when the checker accepts the file. A checker that
    // isn't installed gives a non-zero status, so the test fails rather than skips. The file name
    // goes into the command unquoted and must hold no spaces.
    return std::system((command + " " + file + " > " + file + ".log 2>&1").c_str());
}

// glslangValidator picks the shader stage from the file's extension, so the GLSL names must end in
// .vert and .frag.
TEST(SceneShaders, EmbeddedFormsPassTheValidators) {
    EXPECT_EQ(check_form(orvane_scene_vertex_spirv_code(), "scene_vertex.spv", "spirv-val --target-env vulkan1.0"), 0);
    EXPECT_EQ(check_form(orvane_scene_fragment_spirv_code(), "scene_fragment.spv", "spirv-val --target-env vulkan1.0"),
              0);
    EXPECT_EQ(check_form(orvane_hd2d_fragment_spirv_code(), "hd2d_fragment.spv", "spirv-val --target-env vulkan1.0"), 0);
    EXPECT_EQ(check_form(orvane_scene_vertex_glsl(), "scene_vertex_es.vert", "glslangValidator"), 0);
    EXPECT_EQ(check_form(orvane_scene_fragment_glsl(), "scene_fragment_es.frag", "glslangValidator"), 0);
    const std::string es(static_cast<const char*>(orvane_scene_fragment_glsl().code), orvane_scene_fragment_glsl().size);
    EXPECT_EQ(es.rfind("#version 300 es", 0), 0u);
    // Fragment shaders in GLSL ES default to mediump int, which may hold only 16 bits, too few for
    // a packed 32-bit colour.
    EXPECT_NE(es.find("precision highp int;"), std::string::npos);
    EXPECT_STREQ(orvane_scene_fragment_spirv_code().entry, "main");
}

// A neutral block: white base and tint, texture rows that pass u and v through, and zero in every
// other field. The texel comes out unchanged until a test sets the fields it is about.
orvane_scene_material_block plain_block() {
    orvane_scene_material_block b{};
    b.base_argb = 0xFFFFFFFFu;
    b.tint_argb = 0xFFFFFFFFu;
    b.uv_u[0] = 1.0f;
    b.uv_v[1] = 1.0f;
    return b;
}

TEST(SceneReference, IntegerColourSteps) {
    struct step {
        const char* name;
        float texel[4];
        uint32_t base, tint, alpha_mode, cutoff, add;
        int written;
        uint8_t out[4];
    };
    const float w = 1.0f;
    // Products are cut, not rounded, after each step: 200 x 100 / 255 = 78.4 gives 78, and base
    // 0x80 with tint 0x80 gives 128 x 128 / 255 = 64.25, so 0x40. The cutoff 0x8000 is 0.5 in
    // 16.16, which alpha 127 / 255 = 0.498 misses and 128 / 255 = 0.502 passes. Alpha modes 0 and
    // 1 write alpha 0xFF; mode 2 keeps the texel's alpha.
    const step steps[] = {
        {"texel 0x80 stays", {128 / 255.0f, 128 / 255.0f, 128 / 255.0f, w}, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0, 0, 1, {0x80, 0x80, 0x80, 0xFF}},
        {"200 x 100 / 255 truncates", {200 / 255.0f, 0, 0, w}, 0xFF640000u, 0xFFFFFFFFu, 0, 0, 0, 1, {78, 0, 0, 0xFF}},
        {"alpha 127 dropped", {1, 1, 1, 127 / 255.0f}, 0xFFFFFFFFu, 0xFFFFFFFFu, 1, 0x8000, 0, 0, {}},
        {"alpha 128 kept", {1, 1, 1, 128 / 255.0f}, 0xFFFFFFFFu, 0xFFFFFFFFu, 1, 0x8000, 0, 1, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"add saturates", {128 / 255.0f, 0, 0, w}, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0, 0x00FF0000u, 1, {0xFF, 0, 0, 0xFF}},
        {"tint after base", {1, 1, 1, w}, 0xFF808080u, 0xFF80FF00u, 0, 0, 0, 1, {0x40, 0x80, 0, 0xFF}},
        {"blended alpha 0 writes nothing", {1, 1, 1, 0}, 0xFFFFFFFFu, 0xFFFFFFFFu, 2, 0, 0, 0, {}},
        {"opaque alpha 0 writes alpha 1", {1, 1, 1, 0}, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0, 0, 1, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"blended alpha kept", {1, 1, 1, 0x40 / 255.0f}, 0xFFFFFFFFu, 0xFFFFFFFFu, 2, 0, 0, 1, {0xFF, 0xFF, 0xFF, 0x40}},
    };
    const float white[4] = {1, 1, 1, 1}, normal[3] = {0, 0, 1};
    for (const step& s : steps) {
        orvane_scene_material_block b = plain_block();
        b.base_argb = s.base;
        b.tint_argb = s.tint;
        b.alpha_mode = s.alpha_mode;
        b.cutoff_q16 = s.cutoff;
        // The colour to add travels in padding[1] as packed ARGB: red 128 + 255 = 383 stops at
        // 255.
        b.padding[1] = s.add;
        uint8_t out[4] = {};
        EXPECT_EQ(orvane_scene_reference_fragment(&b, s.texel, white, 0.0f, normal, 5.0f, out), s.written) << s.name;
        if (s.written) {
            for (int k = 0; k < 4; ++k) EXPECT_EQ(out[k], s.out[k]) << s.name << " channel " << k;
        }
    }
}

TEST(SceneReference, ThreePointFilterUsesItsTriangleOnly) {
    const float t00[4] = {0.1f, 0.2f, 0.3f, 1}, t10[4] = {0.5f, 0.6f, 0.7f, 1}, t01[4] = {0.9f, 0.8f, 0.7f, 1};
    // The two fourth texels differ in all channels, so any weight given to them would pull a and b
    // apart.
    const float t11a[4] = {0, 0, 0, 0}, t11b[4] = {1, 1, 1, 1};
    float a[4], b[4];
    // 0.25 + 0.25 is below 1, so the point lies in the triangle of t00, t10 and t01. Channel 0 is
    // 0.1 + 0.4 x 0.25 + 0.8 x 0.25 = 0.4.
    orvane_scene_reference_filter(2, t00, t10, t01, t11a, 0.25f, 0.25f, a);
    orvane_scene_reference_filter(2, t00, t10, t01, t11b, 0.25f, 0.25f, b);
    for (int k = 0; k < 4; ++k) {
        EXPECT_FLOAT_EQ(a[k], b[k]);
        EXPECT_FLOAT_EQ(a[k], t00[k] + (t10[k] - t00[k]) * 0.25f + (t01[k] - t00[k]) * 0.25f);
    }
    // At (0.75, 0.75) the far triangle: t00 no longer counts.
    const float other00[4] = {1, 1, 1, 1};
    orvane_scene_reference_filter(2, t00, t10, t01, t11a, 0.75f, 0.75f, a);
    orvane_scene_reference_filter(2, other00, t10, t01, t11a, 0.75f, 0.75f, b);
    for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(a[k], b[k]);
    // Bilinear at the centre is the mean of the four.
    orvane_scene_reference_filter(1, t00, t10, t01, t11b, 0.5f, 0.5f, a);
    EXPECT_FLOAT_EQ(a[0], (0.1f + 0.5f + 0.9f + 1.0f) / 4.0f);
}

TEST(SceneReference, LightingAndFog) {
    const float texel[4] = {1, 1, 1, 1}, white[4] = {1, 1, 1, 1};
    orvane_scene_material_block b = plain_block();
    b.light[2] = 1.0f;
    b.light[3] = 1.0f;
    b.lit_base[0] = b.lit_base[1] = b.lit_base[2] = 0.25f;
    b.lit_diffuse[0] = 0.5f;
    // The zero normal has no direction and must give the base term without a division by its
    // length. The normal of length 3 would give 0.25 + 0.5 x 3 = 1.75, held at 255, if it weren't
    // normalised.
    const float zero[3] = {0, 0, 0}, up[3] = {0, 0, 3}, down[3] = {0, 0, -1};
    uint8_t out[4];
    ASSERT_EQ(orvane_scene_reference_fragment(&b, texel, white, 0, zero, 1, out), 1);
    EXPECT_EQ(out[0], 64);  // 255 x 0.25 = 63.75: the base term only
    EXPECT_EQ(out[1], 64);
    ASSERT_EQ(orvane_scene_reference_fragment(&b, texel, white, 0, up, 1, out), 1);
    EXPECT_EQ(out[0], 191);  // 255 x 0.75 = 191.25; the normal is normalised first
    EXPECT_EQ(out[1], 64);
    ASSERT_EQ(orvane_scene_reference_fragment(&b, texel, white, 0, down, 1, out), 1);
    EXPECT_EQ(out[0], 64);  // facing away: no diffuse

    b = plain_block();
    b.fog_color[0] = 1.0f;
    b.fog_color[3] = 1.0f;
    // Fog starts at 10 and is full at 100. A fog[2] of 3 may bend the curve between them, but both
    // ends must come out exact: 0 at the start and 255 at the end.
    b.fog[0] = 10.0f;
    b.fog[1] = 100.0f;
    b.fog[2] = 3.0f;
    const float black[4] = {0, 0, 0, 1};
    ASSERT_EQ(orvane_scene_reference_fragment(&b, black, white, 0, zero, 10.0f, out), 1);
    EXPECT_EQ(out[0], 0);
    ASSERT_EQ(orvane_scene_reference_fragment(&b, black, white, 0, zero, 100.0f, out), 1);
    EXPECT_EQ(out[0], 255);
    b.fog[2] = 0.0f;  // linear: halfway at 55
    // (55 - 10) / (100 - 10) = 0.5 of the way from black to red.
    ASSERT_EQ(orvane_scene_reference_fragment(&b, black, white, 0, zero, 55.0f, out), 1);
    EXPECT_EQ(out[0], 128);  // 127.5 rounds to the even 128
}

TEST(SceneReference, BillboardLightGrade) {
    const float texel[4] = {200 / 255.0f, 200 / 255.0f, 200 / 255.0f, 1}, white[4] = {1, 1, 1, 1}, n[3] = {};
    orvane_scene_material_block b = plain_block();
    // Setting padding[0] to 1 turns the grade on; the fourth argument then runs from 0 at the top
    // to 1 at the bottom.
    b.padding[0] = 1;
    uint8_t top[4], bottom[4];
    ASSERT_EQ(orvane_scene_reference_fragment(&b, texel, white, 0.0f, n, 1, top), 1);
    ASSERT_EQ(orvane_scene_reference_fragment(&b, texel, white, 1.0f, n, 1, bottom), 1);
    EXPECT_EQ(top[0], 214);     // 200 x 1.04 x 1.03 = 214.24
    EXPECT_EQ(top[1], 208);     // 200 x 1.04
    EXPECT_EQ(bottom[1], 156);  // 200 x 0.78
    // The grade rounds to the nearest value; cutting 149.76 would give 149.
    EXPECT_EQ(bottom[2], 150);  // 200 x 0.78 x 0.96 = 149.76
}

}  // namespace
