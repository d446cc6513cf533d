// The UI fragment shader's embedded SPIR-V and the uniform block each draw command writes for it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <string_view>

#include "ui/ui_gpu_shaders.h"
#include "ui/ui_gpu_uniforms.h"

namespace {

// These tests check the numbers that ui_gpu_uniforms_set_up packs for the fragment shader, and
// that the embedded shader is present and well formed. Each uniform test fills a ui_draw_command,
// sets its kind and the matching parameters, passes the target's width and height, and reads the
// block back after a return of 1. A return of 0 means the command was refused. Several tests reuse
// one block for command after command, so a value left over from the previous command would show
// up as a wrong result.
ui_paint solid(uint32_t color) {
    ui_paint paint{};
    paint.colors[0] = color;
    paint.count = 1;
    return paint;
}

TEST(UiGpuShader, EmbeddedSpirvIsAWholeModuleWithMain) {
    const auto code = ui_gpu_fragment_code();
    ASSERT_GT(code.size(), 64u);
    // SPIR-V is a stream of 32-bit words, so a size that is not a multiple of four means a cut or
    // padded module.
    EXPECT_EQ(code.size() % 4, 0u);
    uint32_t magic = 0;
    // Copying the first word into a uint32_t also checks the byte order: a module stored with
    // swapped bytes would not give the SPIR-V magic number.
    std::memcpy(&magic, code.data(), 4);
    EXPECT_EQ(magic, 0x07230203u);
    const std::string_view text(reinterpret_cast<const char*>(code.data()), code.size());
    EXPECT_NE(text.find("main"), std::string_view::npos);
    EXPECT_NE(text.find("ui_texture"), std::string_view::npos);
}

// The shader finds these fields by byte offset, so a field moved here must move in the shader too.
// 688 floats of 4 bytes make the 2752, and the 64 bytes from paint_colors to source hold four
// colours of four floats.
TEST(UiGpuUniforms, BlockLayoutMatchesTheShader) {
    EXPECT_EQ(sizeof(UiUniforms), 2752u);
    EXPECT_EQ(UI_UNIFORM_FLOATS, 688u);
    EXPECT_EQ(offsetof(UiUniforms, effect), 48u);
    EXPECT_EQ(offsetof(UiUniforms, paint_colors), 96u);
    EXPECT_EQ(offsetof(UiUniforms, source), 160u);
    EXPECT_EQ(offsetof(UiUniforms, auxiliary), 176u);
    EXPECT_EQ(offsetof(UiUniforms, edges), 192u);
}

TEST(UiGpuUniforms, ClearRectAndTintSetUp) {
    UiUniforms block{};
    ui_draw_command clear{};
    clear.kind = UI_DRAW_CLEAR;
    // Colours are packed as 0xAARRGGBB and unpacked to red, green, blue, alpha floats from 0 to
    // 255: 0x10 gives 16, 0x30 gives 48.
    clear.clear.color = 0x40102030u;
    ASSERT_EQ(ui_gpu_uniforms_set_up(clear, 320, 200, &block), 1);
    EXPECT_EQ(block.quad[0], 0.0f);
    EXPECT_EQ(block.quad[2], 320.0f);
    EXPECT_EQ(block.quad[3], 200.0f);
    EXPECT_EQ(block.paint_colors[0][3], 255.0f);  // opaque target: alpha forced
    EXPECT_EQ(block.paint_colors[0][0], 16.0f);
    EXPECT_EQ(block.paint_colors[0][2], 48.0f);
    EXPECT_EQ(block.effect[3], 0.0f);
    // Mode 1 keeps the colour's own alpha, 0x40 = 64, where mode 0 forced 255.
    clear.mode = 1;
    ASSERT_EQ(ui_gpu_uniforms_set_up(clear, 320, 200, &block), 1);
    EXPECT_EQ(block.paint_colors[0][3], 64.0f);

    ui_draw_command rect{};
    rect.kind = UI_DRAW_RECT;
    // The two edges are rounded, not the size: 1.4 + 3.2 = 4.6 goes to 5, so the width is 5 - 1 =
    // 4, though 3.2 alone would round to 3. A y of 2.5 rounds up to 3 and 2.9 also gives 3, so the
    // height is 0 and the command is still accepted.
    rect.rect = ui_draw_rect_params{1.4f, 2.5f, 3.2f, 0.4f, 0.5f, 0xFF00FF00u};
    ASSERT_EQ(ui_gpu_uniforms_set_up(rect, 320, 200, &block), 1);
    // Pixel edges rounded as the software fill rounds them: x 1..5, y 3..3.
    EXPECT_EQ(block.rectangle[0], 1.0f);
    EXPECT_EQ(block.rectangle[1], 3.0f);
    EXPECT_EQ(block.rectangle[2], 4.0f);
    EXPECT_EQ(block.rectangle[3], 0.0f);
    EXPECT_EQ(0, std::memcmp(block.quad, block.rectangle, sizeof block.quad));
    EXPECT_EQ(block.effect[0], 0.5f);
    EXPECT_EQ(block.effect[3], 6.0f);
    EXPECT_EQ(block.paint_colors[0][1], 255.0f);

    ui_draw_command tint{};
    tint.kind = UI_DRAW_TINT_RECT;
    // The first four values are left, top, right and bottom edges: the width is 10 - -3 = 13 and
    // the height 9 - 4 = 5. The negative left edge is kept, not clipped to the target.
    tint.tint = ui_draw_tint_rect_params{-3, 4, 10, 9, 0x00112233u, 0.25f};
    ASSERT_EQ(ui_gpu_uniforms_set_up(tint, 320, 200, &block), 1);
    EXPECT_EQ(block.quad[0], -3.0f);
    EXPECT_EQ(block.quad[2], 13.0f);
    EXPECT_EQ(block.quad[3], 5.0f);
    EXPECT_EQ(block.paint_colors[0][3], 255.0f);
    EXPECT_EQ(block.effect[0], 0.25f);
}

TEST(UiGpuUniforms, ConvexEdgesPointOutwardEitherWinding) {
    const float clockwise[] = {10, 10, 30, 10, 30, 20, 10, 20};
    const float counter[] = {10, 10, 10, 20, 30, 20, 30, 10};
    for (const float* points : {clockwise, counter}) {
        ui_draw_command c{};
        c.kind = UI_DRAW_CONVEX;
        c.convex = ui_draw_convex_params{points, 4, solid(0xFFFFFFFFu), 0.5f, 0.75f};
        UiUniforms block{};
        ASSERT_EQ(ui_gpu_uniforms_set_up(c, 64, 64, &block), 1);
        EXPECT_EQ(block.effect[2], 4.0f);
        EXPECT_EQ(block.effect[0], 0.75f);
        EXPECT_EQ(block.shape[2], 1.0f);  // feather at least 1
        // The quad grows by the raised feather of 1 on each side, not the 0.5 asked for: 10 - 1 =
        // 9, and 20 + 2 = 22 wide.
        EXPECT_EQ(block.quad[0], 9.0f);
        EXPECT_EQ(block.quad[2], 22.0f);
        EXPECT_EQ(block.quad[3], 12.0f);
        // The centre is inside every edge; a point right of the box is outside one.
        for (int e = 0; e < 4; ++e) EXPECT_LT(block.edges[e][0] * 20 + block.edges[e][1] * 15 - block.edges[e][2], 0.0f);
        // The largest edge value is the distance outside the nearest side. At (35, 15) the right
        // edge gives 35 - 30 = 5 and the others are negative; exactly 5 also needs normals of unit
        // length.
        float m = -1e30f;
        for (int e = 0; e < 4; ++e) m = std::max(m, block.edges[e][0] * 35 + block.edges[e][1] * 15 - block.edges[e][2]);
        EXPECT_FLOAT_EQ(m, 5.0f);
    }
    // Collinear points draw nothing.
    const float line[] = {0, 0, 5, 5, 10, 10};
    ui_draw_command c{};
    c.kind = UI_DRAW_CONVEX;
    c.convex = ui_draw_convex_params{line, 3, solid(0xFFFFFFFFu), 1.0f, 1.0f};
    UiUniforms block{};
    // Degenerate points are accepted, unlike too few points; the requested opacity of 1 is
    // replaced by 0.
    ASSERT_EQ(ui_gpu_uniforms_set_up(c, 64, 64, &block), 1);
    EXPECT_EQ(block.effect[0], 0.0f);
}

TEST(UiGpuUniforms, GradientAxisAndShapeKinds) {
    ui_draw_command r{};
    r.kind = UI_DRAW_ROUND_RECT;
    ui_paint paint{};
    paint.colors[0] = 0xFF000000u;
    paint.colors[1] = 0x80FF8040u;
    paint.positions[1] = 1.0f;
    paint.count = 2;
    paint.start_x = 10;
    paint.end_x = 30;
    r.round_rect = ui_draw_round_rect_params{10, 20, 40, 10, 99, 0.5f, 2, 1, 3, paint};
    UiUniforms block{};
    ASSERT_EQ(ui_gpu_uniforms_set_up(r, 64, 64, &block), 1);
    // The axis from 10 to 30 gives 20 / 400 = 0.05, and the stored offset is the start on that
    // scale, 10 * 0.05 = 0.5. So x * 0.05 - 0.5 runs from 0 at x = 10 to 1 at x = 30.
    EXPECT_FLOAT_EQ(block.paint_axis[0], 0.05f);  // d / |d|^2
    EXPECT_FLOAT_EQ(block.paint_axis[2], 0.5f);
    EXPECT_EQ(block.paint_axis[3], 2.0f);
    EXPECT_EQ(block.paint_colors[1][0], 255.0f);
    EXPECT_EQ(block.paint_colors[1][3], 128.0f);
    EXPECT_EQ(block.shape[0], 5.0f);  // radius limited to half the smaller side
    EXPECT_EQ(block.shape[3], 3.0f);
    // The margin of 4.5 is added on both sides, so the width grows by 9 to 49.
    EXPECT_FLOAT_EQ(block.quad[0], 10.0f - 2.5f - 2.0f);
    EXPECT_FLOAT_EQ(block.quad[2], 40.0f + 5.0f + 4.0f);

    ui_draw_command e{};
    e.kind = UI_DRAW_STROKE_CIRCLE;
    e.ellipse = ui_draw_ellipse_params{32, 32, 8, 8, 0, 1, 2, solid(0xFFFFFFFFu)};
    ASSERT_EQ(ui_gpu_uniforms_set_up(e, 64, 64, &block), 1);
    // The quad reaches 10 from the centre, the radius of 8 and 2 more: 32 - 10 = 22, and 20
    // across.
    EXPECT_EQ(block.quad[0], 22.0f);
    EXPECT_EQ(block.quad[2], 20.0f);
    EXPECT_EQ(block.effect[3], 4.0f);

    static const uint8_t field[6] = {};
    ui_draw_command g{};
    g.kind = UI_DRAW_GLYPH;
    g.glyph = ui_draw_glyph_params{field, 3, 2, 0, 0, 1.5f, 2.25f, 2.0f, 0.0f, 1.0f, 1.0f, 0xFFFFFFFFu};
    ASSERT_EQ(ui_gpu_uniforms_set_up(g, 64, 64, &block), 1);
    // The 3 by 2 field is drawn at scale 2, so it covers 6 by 4 from (1.5, 2.25). The quad widens
    // that to whole pixels.
    EXPECT_EQ(block.rectangle[2], 6.0f);
    EXPECT_EQ(block.quad[0], 1.0f);
    EXPECT_EQ(block.quad[1], 2.0f);
    EXPECT_EQ(block.quad[2], 7.0f);  // 1 .. ceil(7.5)
    EXPECT_EQ(block.quad[3], 5.0f);  // 2 .. ceil(6.25)
    EXPECT_EQ(block.auxiliary[0], 2.0f);

    static const uint32_t pixels[8] = {};
    static const ui_image image{pixels, 4, 2};
    ui_draw_command m{};
    m.kind = UI_DRAW_IMAGE;
    m.image = ui_draw_image_params{&image, 1, 0, 2, 2, 0.5f, 0.5f, 8, 4, 1, 9, 4, 0x80FF0000u};
    ASSERT_EQ(ui_gpu_uniforms_set_up(m, 64, 64, &block), 1);
    // The source rectangle is stored as fractions of the 4 by 2 image: 1 / 4, then 2 / 4 and 2 / 2
    // for its size.
    EXPECT_EQ(block.source[0], 0.25f);
    EXPECT_EQ(block.source[2], 0.5f);
    EXPECT_EQ(block.source[3], 1.0f);
    // The radius of 9 is limited to half the smaller drawn side, 4 / 2 = 2.
    EXPECT_EQ(block.shape[0], 2.0f);
    EXPECT_EQ(block.effect[1], 4.0f);
    EXPECT_EQ(block.quad[2], 9.0f);  // 0 .. ceil(8.5)
    EXPECT_EQ(block.paint_colors[0][0], 255.0f);
    EXPECT_EQ(block.paint_colors[0][3], 128.0f);

    ui_draw_command b{};
    b.kind = UI_DRAW_MENU_BACKGROUND;
    b.background = ui_draw_menu_background_params{1.5f, 3.0f};
    ASSERT_EQ(ui_gpu_uniforms_set_up(b, 1920, 1080, &block), 1);
    // The background takes no rectangle of its own: its quad and auxiliary values come from the
    // target size.
    EXPECT_EQ(block.auxiliary[0], 1920.0f);
    EXPECT_EQ(block.auxiliary[2], 1.5f);
    EXPECT_EQ(block.auxiliary[3], 3.0f);
    EXPECT_EQ(block.quad[3], 1080.0f);
}

TEST(UiGpuUniforms, RefusesWhatTheShaderCannotDraw) {
    UiUniforms block{};
    const float two[] = {0, 0, 5, 5};
    const float square[] = {0, 0, 5, 0, 5, 5};
    ui_draw_command c{};
    c.kind = UI_DRAW_CONVEX;
    c.convex = ui_draw_convex_params{two, 2, solid(0xFFFFFFFFu), 1, 1};
    EXPECT_EQ(ui_gpu_uniforms_set_up(c, 8, 8, &block), 0);
    c.convex = ui_draw_convex_params{square, 3, solid(0xFFFFFFFFu), 1, 1};
    // With three points the shape is acceptable, so the paint count alone decides here: 1 to 4
    // colours fit the block's four slots, while 0 and 5 are refused.
    c.convex.paint.count = 0;
    EXPECT_EQ(ui_gpu_uniforms_set_up(c, 8, 8, &block), 0);
    c.convex.paint.count = 5;
    EXPECT_EQ(ui_gpu_uniforms_set_up(c, 8, 8, &block), 0);
    c.convex.paint.count = 4;
    EXPECT_EQ(ui_gpu_uniforms_set_up(c, 8, 8, &block), 1);

    ui_draw_command m{};
    m.kind = UI_DRAW_IMAGE;
    // The zeroed parameters hold no image to sample.
    EXPECT_EQ(ui_gpu_uniforms_set_up(m, 8, 8, &block), 0);

    ui_draw_command r{};
    r.kind = UI_DRAW_RECT;
    // A NaN opacity must be caught before it reaches the shader.
    r.rect = ui_draw_rect_params{0, 0, 4, 4, std::numeric_limits<float>::quiet_NaN(), 0xFFFFFFFFu};
    EXPECT_EQ(ui_gpu_uniforms_set_up(r, 8, 8, &block), 0);
    r.kind = 11;
    EXPECT_EQ(ui_gpu_uniforms_set_up(r, 8, 8, &block), 0);
}

}  // namespace
