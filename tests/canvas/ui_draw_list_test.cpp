/*
 * Checks the list that records canvas drawing as commands: what it accepts, what it copies and how
 * it fails. Commands arrive through the list's sink, are checked, and have their points, images
 * and glyph fields copied into one block of limited size. The first refusal empties the list and
 * sticks: later commands are refused and the first message stays until a reset. Most tests call
 * the sink directly, and the last two go through ui_canvas_emit to cover the canvas's side of the
 * exchange.
 */
#include "canvas/ui_draw_list.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "canvas/ui_canvas.h"

namespace {

struct list_deleter {
    void operator()(ui_draw_list* list) const { ui_draw_list_close(list); }
};
using list_ptr = std::unique_ptr<ui_draw_list, list_deleter>;

// The largest byte limit that a list can be created with; one byte more is refused.
constexpr uint64_t MIB16 = 16u * 1024u * 1024u;

// Calls the sink's callback without a canvas, so the command's header arrives as the test wrote it
// and the list's own result is returned.
int32_t send(ui_draw_list* list, const ui_draw_command& command) {
    ui_canvas_sink* sink = ui_draw_list_sink(list);
    return sink->callback(sink->context, &command);
}

// A valid command with a clip of 100 by 100, from which tests spoil one member at a time.
ui_draw_command rect_command() {
    ui_draw_command c{};
    c.kind = UI_DRAW_RECT;
    c.clip_x1 = 100;
    c.clip_y1 = 100;
    c.rect = ui_draw_rect_params{1, 2, 3, 4, 1, 0xFFFFFFFFu};
    return c;
}

// Takes the whole image as source at its natural size. With a null image the sizes fall back to 1,
// so the missing descriptor is the one fault in the command.
ui_draw_command image_command(const ui_image* image) {
    ui_draw_command c{};
    c.kind = UI_DRAW_IMAGE;
    c.image.image = image;
    c.image.source_width = c.image.width = static_cast<float>(image ? image->width : 1);
    c.image.source_height = c.image.height = static_cast<float>(image ? image->height : 1);
    c.image.opacity = 1;
    c.image.tint = 0xFFFFFFFFu;
    return c;
}

TEST(UiDrawList, CreateLimits) {
    EXPECT_EQ(ui_draw_list_create(0, MIB16), nullptr);
    EXPECT_EQ(ui_draw_list_create(4097, MIB16), nullptr);
    EXPECT_EQ(ui_draw_list_create(4096, MIB16 + 1), nullptr);
    EXPECT_EQ(ui_draw_list_create(4096, 64), nullptr);  // too small for the tables
    list_ptr list(ui_draw_list_create(4096, MIB16));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(ui_draw_list_count(list.get()), 0u);
    EXPECT_STREQ(ui_draw_list_error(list.get()), "");
    // An empty list already counts its tables as used, so payload_start is the starting value and
    // not 0.
    EXPECT_EQ(ui_draw_list_bytes(list.get()), list->payload_start);
    EXPECT_EQ(list->payload_start % 8, 0u);
}

// A null list is a valid argument to these calls: queries give an error text, zero or null, and
// reset and close do nothing harmful.
TEST(UiDrawList, NullList) {
    EXPECT_STREQ(ui_draw_list_error(nullptr), "Missing UI draw list");
    EXPECT_EQ(ui_draw_list_count(nullptr), 0u);
    EXPECT_EQ(ui_draw_list_bytes(nullptr), 0u);
    EXPECT_EQ(ui_draw_list_command(nullptr, 0), nullptr);
    ui_draw_list_reset(nullptr);
    ui_draw_list_close(nullptr);
}

TEST(UiDrawList, CommandLimitThenReset) {
    list_ptr list(ui_draw_list_create(4096, MIB16));
    ASSERT_NE(list, nullptr);
    const ui_draw_command c = rect_command();
    for (int i = 0; i < 4096; ++i) ASSERT_EQ(send(list.get(), c), 1) << i;
    EXPECT_EQ(ui_draw_list_count(list.get()), 4096u);
    // The 4097th command does more than fail: the 4096 already recorded are dropped, so a partial
    // picture can never be read back.
    EXPECT_EQ(send(list.get(), c), 0);
    EXPECT_EQ(ui_draw_list_count(list.get()), 0u);
    EXPECT_STREQ(ui_draw_list_error(list.get()), "UI draw command limit exceeded");
    for (uint64_t i : {0u, 5u, 4095u}) EXPECT_EQ(ui_draw_list_command(list.get(), i), nullptr);
    // A reset clears the failure and gives the full capacity back, which the second run of 4096
    // confirms.
    ui_draw_list_reset(list.get());
    EXPECT_EQ(ui_draw_list_bytes(list.get()), list->payload_start);
    for (int i = 0; i < 4096; ++i) ASSERT_EQ(send(list.get(), c), 1) << i;
    EXPECT_STREQ(ui_draw_list_error(list.get()), "");
    const ui_draw_command* back = ui_draw_list_command(list.get(), 4095);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->rect.width, 3.0f);
}

TEST(UiDrawList, FirstFailureWins) {
    list_ptr list(ui_draw_list_create(16, 1u << 20));
    ui_draw_command c = rect_command();
    c.clip_x1 = -1;  // x1 < x0
    EXPECT_EQ(send(list.get(), c), 0);
    EXPECT_STREQ(ui_draw_list_error(list.get()), "Invalid UI draw command");
    c = rect_command();
    // A second and different fault. It is refused, but must not replace the message of the first.
    c.rect.x = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(send(list.get(), c), 0);
    EXPECT_EQ(send(list.get(), rect_command()), 0);  // refused after a failure
    EXPECT_STREQ(ui_draw_list_error(list.get()), "Invalid UI draw command");
}

TEST(UiDrawList, HeaderAndGeometryChecks) {
    const float inf = std::numeric_limits<float>::infinity();
    // Holds all 161 points, so the count is the fault and the pointer is good for the length
    // claimed.
    std::vector<float> points(161 * 2, 1.0f);
    struct row {
        const char* name;
        ui_draw_command command;
        const char* error;
    };
    // Each row differs from a valid command in one respect and names the message expected. Faults
    // in the header, in the geometry and in a missing image have separate messages.
    std::vector<row> rows;
    ui_draw_command c = rect_command();
    c.kind = 11;
    rows.push_back({"kind 11", c, "Invalid UI draw command"});
    c = rect_command();
    c.mode = 2;
    rows.push_back({"mode 2", c, "Invalid UI draw command"});
    c = rect_command();
    c.clip_y0 = -1;
    rows.push_back({"negative y0", c, "Invalid UI draw command"});
    c = ui_draw_command{};
    c.kind = UI_DRAW_CONVEX;
    c.convex.points = points.data();
    c.convex.count = 161;
    ui_paint_solid(&c.convex.paint, 0xFFFFFFFFu);
    c.convex.feather = 1;
    c.convex.opacity = 1;
    rows.push_back({"161 points", c, "Invalid UI draw geometry"});
    // Brings the point count back into range, so that the paint without stops is what gets
    // refused.
    c.convex.count = 3;
    c.convex.paint.count = 0;
    rows.push_back({"paint without stops", c, "Invalid UI draw geometry"});
    c = ui_draw_command{};
    c.kind = UI_DRAW_GLYPH;
    static const uint8_t field[4] = {};
    c.glyph = ui_draw_glyph_params{field, 2, 2, 0, 0, 0, 0, 0.0f, 0, 1, 1, 0xFFFFFFFFu};
    rows.push_back({"glyph scale 0", c, "Invalid UI draw geometry"});
    c = ui_draw_command{};
    c.kind = UI_DRAW_MENU_BACKGROUND;
    c.background = ui_draw_menu_background_params{1.0f, inf};
    rows.push_back({"background seconds inf", c, "Invalid UI draw geometry"});
    c = image_command(nullptr);
    rows.push_back({"image without descriptor", c, "Missing UI image descriptor"});
    static const uint32_t pixel = 0xFFFFFFFFu;
    static const ui_image one{&pixel, 1, 1};
    c = image_command(&one);
    c.image.flags = 8;
    rows.push_back({"image flags 8", c, "Invalid UI draw geometry"});
    for (const row& r : rows) {
        // A fresh list for each row, because a failed one would refuse the next command with the
        // old message.
        list_ptr list(ui_draw_list_create(16, 1u << 20));
        EXPECT_EQ(send(list.get(), r.command), 0) << r.name;
        EXPECT_STREQ(ui_draw_list_error(list.get()), r.error) << r.name;
    }
    // Sizes and opacities are only tested for finiteness.
    list_ptr list(ui_draw_list_create(16, 1u << 20));
    // A negative width and an opacity of 0 draw nothing useful but are finite, so the list takes
    // them.
    c = rect_command();
    c.rect.width = -5;
    c.rect.opacity = 0;
    EXPECT_EQ(send(list.get(), c), 1);
}

TEST(UiDrawList, ConvexPointsAreCopied) {
    list_ptr list(ui_draw_list_create(16, 1u << 20));
    float points[6] = {0, 0, 10, 0, 0, 10};
    ui_draw_command c{};
    c.kind = UI_DRAW_CONVEX;
    c.convex.points = points;
    c.convex.count = 3;
    ui_paint_solid(&c.convex.paint, 0xFF00FF00u);
    c.convex.feather = 1;
    c.convex.opacity = 1;
    ASSERT_EQ(send(list.get(), c), 1);
    // Changed after recording: the list must still hold 10 here, because the caller may reuse its
    // buffer once the call returns.
    points[2] = 99;
    const ui_draw_command* got = ui_draw_list_command(list.get(), 0);
    ASSERT_NE(got, nullptr);
    EXPECT_NE(got->convex.points, points);
    EXPECT_EQ(got->convex.points[2], 10.0f);
    // Copied data starts on a multiple of 8 within the list's block.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(got->convex.points) % 8, 0u);
}

TEST(UiDrawList, ImageSourcesAreShared) {
    list_ptr list(ui_draw_list_create(16, 1u << 20));
    uint32_t a[4] = {1, 2, 3, 4};
    // Same contents as a at another address, which separates comparing by contents from comparing
    // by pointer.
    uint32_t b[4] = {1, 2, 3, 4};
    const ui_image image_a{a, 2, 2}, image_b{b, 2, 2};
    ASSERT_EQ(send(list.get(), image_command(&image_a)), 1);
    ASSERT_EQ(send(list.get(), image_command(&image_a)), 1);
    EXPECT_EQ(list->source_count, 1u);
    ASSERT_EQ(send(list.get(), image_command(&image_b)), 1);  // equal contents, other buffer
    EXPECT_EQ(list->source_count, 1u);
    // The address is now the same but the contents differ, so the image needs a source of its own.
    // Reusing the first by address would show the old pixels.
    a[3] = 5;
    ASSERT_EQ(send(list.get(), image_command(&image_a)), 1);
    EXPECT_EQ(list->source_count, 2u);
    const ui_draw_command* first = ui_draw_list_command(list.get(), 0);
    const ui_draw_command* last = ui_draw_list_command(list.get(), 3);
    EXPECT_EQ(first->image.image, ui_draw_list_command(list.get(), 2)->image.image);
    EXPECT_NE(first->image.image, last->image.image);
    // The earlier command keeps the pixels from the time it was recorded.
    EXPECT_EQ(first->image.image->pixels[3], 4u);
    EXPECT_EQ(last->image.image->pixels[3], 5u);
    EXPECT_EQ(last->image.image->width, 2);
    // A glyph field of the same bytes is a different kind of source.
    ui_draw_command g{};
    g.kind = UI_DRAW_GLYPH;
    // 16 by 1 bytes span the same 16 bytes as the 2 by 2 image in b, so just the kind of source
    // tells them apart.
    g.glyph = ui_draw_glyph_params{reinterpret_cast<const uint8_t*>(b), 16, 1, 0, 0, 0, 0, 1, 0, 1, 1, 0xFFFFFFFFu};
    ASSERT_EQ(send(list.get(), g), 1);
    EXPECT_EQ(list->source_count, 3u);
    EXPECT_NE(ui_draw_list_command(list.get(), 4)->glyph.field, reinterpret_cast<const uint8_t*>(b));
}

TEST(UiDrawList, OversizedAndOverfullSources) {
    list_ptr list(ui_draw_list_create(4, MIB16));
    ASSERT_NE(list, nullptr);
    static const uint32_t pixel = 0;
    // Only the size test runs before the copy, so a small buffer is enough to be refused.
    const ui_image huge{&pixel, 2049, 2048};
    EXPECT_EQ(send(list.get(), image_command(&huge)), 0);
    EXPECT_STREQ(ui_draw_list_error(list.get()), "Invalid or oversized UI draw source");

    // 2048 * 2048 * 4 bytes is exactly 16 MiB. The list's limit is the same, but its tables take
    // part of it, so the copy cannot fit.
    std::vector<uint32_t> big(2048u * 2048u, 0x12345678u);  // passes the size test, fills the list
    const ui_image large{big.data(), 2048, 2048};
    // Needed before each further case, since the failure above would otherwise decide the result
    // and the message.
    ui_draw_list_reset(list.get());
    EXPECT_EQ(send(list.get(), image_command(&large)), 0);
    EXPECT_STREQ(ui_draw_list_error(list.get()), "UI draw payload byte limit exceeded");

    const ui_image bad{nullptr, 2, 2};
    ui_draw_list_reset(list.get());
    EXPECT_EQ(send(list.get(), image_command(&bad)), 0);
    EXPECT_STREQ(ui_draw_list_error(list.get()), "Invalid or oversized UI draw source");
}

TEST(UiDrawList, CanvasEmitStampsClipAndMode) {
    list_ptr list(ui_draw_list_create(8, 1u << 20));
    ui_canvas canvas;
    // The canvas has no pixels of its own; recording needs just its size, clip and mode.
    ui_canvas_init_transparent(&canvas, nullptr, 64, 32, 0);
    ui_canvas_bind_sink(&canvas, ui_draw_list_sink(list.get()));
    ui_canvas_clip(&canvas, 4, 5, 20, 30);
    ui_draw_command c = rect_command();
    c.clip_x0 = 77;  // the caller's header is overwritten
    EXPECT_EQ(ui_canvas_emit(&canvas, &c), 1);
    const ui_draw_command* got = ui_draw_list_command(list.get(), 0);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->clip_x0, 4);
    EXPECT_EQ(got->clip_y0, 5);
    EXPECT_EQ(got->clip_x1, 20);
    EXPECT_EQ(got->clip_y1, 30);
    EXPECT_EQ(got->mode, 1);
    ui_canvas_bind_sink(&canvas, nullptr);
    // With no sink bound the result is 0, which tells the caller that the command was not taken
    // over and the canvas itself has to be drawn on.
    EXPECT_EQ(ui_canvas_emit(&canvas, &c), 0);
}

// A sink that counts its calls through the context pointer and turns each command down.
int32_t refuse(void* context, const ui_draw_command*) {
    ++*static_cast<int*>(context);
    return 0;
}

TEST(UiDrawList, RefusingSinkIsCalledOnce) {
    int calls = 0;
    ui_canvas_sink sink{&calls, refuse, 0};
    ui_canvas canvas;
    ui_canvas_init(&canvas, nullptr, 8, 8, 0);
    ui_canvas_bind_sink(&canvas, &sink);
    ui_draw_command c = rect_command();
    // The result is 1 even though the sink refused: the command counts as handled, so the caller
    // does not go on to write pixels, which are null here. The failed flag then keeps the sink
    // from being called again.
    EXPECT_EQ(ui_canvas_emit(&canvas, &c), 1);
    EXPECT_EQ(ui_canvas_emit(&canvas, &c), 1);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(sink.failed, 1);
    // A sink without a callback is treated like one that refuses: it is marked as failed and the
    // null pointer is not called.
    ui_canvas_sink absent{nullptr, nullptr, 0};
    ui_canvas_bind_sink(&canvas, &absent);
    EXPECT_EQ(ui_canvas_emit(&canvas, &c), 1);
    EXPECT_EQ(absent.failed, 1);
}

}  // namespace
