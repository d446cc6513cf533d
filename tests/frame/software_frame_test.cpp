/*
 * Checks a software frame: a caller's buffer of 32-bit pixels that is drawn in logical pixels,
 * where one logical pixel covers a block of scale by scale physical ones. Most tests get their
 * frame from `make_frame`, then attach a depth target or a row clip by setting the frame's fields
 * and compare the raw buffer with expected words. The fields have to be set after the init call,
 * which resets them to plain defaults. The frame only points at the pixel and depth storage, so
 * the vectors behind it must stay alive and keep their size while it is used. The later tests
 * cover what is read back out of a frame: checksum, image file, native views and copies.
 */
#include "frame/software_frame.h"

#include <gtest/gtest.h>

#include "frame/software_text.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The buffer is sized for the physical pixels, so 10 by 6 at scale 3 takes 540 words, with scale 0
// counted as 1. The frame keeps a pointer into `pixels`, and the scale is assigned last because
// init sets it to 1.
orvane_software_frame make_frame(std::vector<uint32_t>& pixels, size_t width, size_t height, uint8_t scale) {
    const size_t s = scale == 0 ? 1 : scale;
    pixels.assign(width * height * s * s, 0);
    orvane_software_frame frame{};
    EXPECT_EQ(orvane_software_frame_init(&frame, pixels.data(), width, height), 1);
    frame.scale = scale;
    return frame;
}

TEST(SoftwareFrame, InitRefusesBadArguments) {
    uint32_t pixel = 0;
    orvane_software_frame frame{};
    // A marker value: it must survive the refused calls, which shows that a refusal leaves the
    // frame untouched.
    frame.width = 77;
    EXPECT_EQ(orvane_software_frame_init(nullptr, &pixel, 1, 1), 0);
    EXPECT_EQ(orvane_software_frame_init(&frame, nullptr, 1, 1), 0);
    EXPECT_EQ(orvane_software_frame_init(&frame, &pixel, 0, 1), 0);
    EXPECT_EQ(orvane_software_frame_init(&frame, &pixel, 1, 0), 0);
    // The pixel count does not fit in `size_t`: SIZE_MAX times 2 would wrap round, so a check of
    // the wrapped product against zero would not catch it.
    EXPECT_EQ(orvane_software_frame_init(&frame, &pixel, SIZE_MAX, 2), 0);
    EXPECT_EQ(frame.width, 77u);
    ASSERT_EQ(orvane_software_frame_init(&frame, &pixel, 1, 1), 1);
    EXPECT_EQ(frame.scale, 1);
    // A stored stride of 0 stands for tightly packed rows; `orvane_software_frame_stride` turns it
    // into the real row length, as the next test sees with 7.
    EXPECT_EQ(frame.stride, 0u);
    EXPECT_EQ(frame.depth, nullptr);
    EXPECT_EQ(frame.ui_text, nullptr);
}

TEST(SoftwareFrame, ScaleZeroActsAsScaleOne) {
    std::vector<uint32_t> a, b;
    orvane_software_frame zero = make_frame(a, 7, 5, 0), one = make_frame(b, 7, 5, 1);
    for (orvane_software_frame* f : {&zero, &one}) {
        orvane_software_frame_clear(f, 0x11223344);
        orvane_software_frame_rect(f, 2, 1, 3, 9, 0xFF00FF00);
        // Index 8 in a frame 7 wide is row 1, column 1, just left of the rectangle, so the two
        // drawings do not overlap.
        orvane_software_frame_add_half(f, 8, 0x00808080);
    }
    EXPECT_EQ(a, b);
    EXPECT_EQ(orvane_software_frame_checksum(&zero), orvane_software_frame_checksum(&one));
    EXPECT_EQ(orvane_software_frame_stride(&zero), 7u);
}

// Counting lit pixels checks the clipping: the first case keeps columns 8 and 9 of rows 4 and 5,
// so 4 logical pixels and 36 physical ones at scale 3. Coordinates are unsigned, so -3 arrives as
// a huge x and draws nothing, not even the part that would reach into the frame.
TEST(SoftwareFrame, RectClipsAndScales) {
    struct Case {
        uint64_t x, y, w, h;
        size_t lit;  // logical pixels covered in a 10 x 6 frame
    };
    const Case cases[] = {
        {8, 4, 5, 5, 4},                          // clipped at the right and bottom edges
        {10, 0, 1, 1, 0},                         // starts at x = width
        {0, 6, 1, 1, 0},                          // starts at y = height
        {static_cast<uint64_t>(-3), 0, 5, 5, 0},  // a wrapped negative x
        {0, 0, UINT64_MAX, UINT64_MAX, 60},
        {3, 3, 0, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        std::vector<uint32_t> pixels;
        orvane_software_frame frame = make_frame(pixels, 10, 6, 3);
        orvane_software_frame_rect(&frame, c.x, c.y, c.w, c.h, 0x00ABCDEF);
        size_t lit = 0;
        for (uint32_t p : pixels) lit += p == 0x00ABCDEF;
        EXPECT_EQ(lit, c.lit * 9);
    }
    std::vector<uint32_t> pixels;
    orvane_software_frame frame = make_frame(pixels, 4, 2, 2);
    orvane_software_frame_rect(&frame, 1, 1, 1, 1, 7);
    // A physical row is 4 * 2 = 8 words, so logical pixel (1, 1) covers rows 2 and 3, columns 2
    // and 3. Column 4 of row 2 already belongs to its right neighbour.
    EXPECT_EQ(pixels[2 * 8 + 2], 7u);
    EXPECT_EQ(pixels[3 * 8 + 3], 7u);
    EXPECT_EQ(pixels[2 * 8 + 4], 0u);
    orvane_software_frame_rect(nullptr, 0, 0, 1, 1, 7);
}

// Smaller depth is nearer: a pixel passes when the current depth is at most the stored one, and
// then replaces it. A current depth of 0 turns the test off, and with it both depth writes and the
// dropping of alpha 0.
TEST(SoftwareFrame, DepthTestDecidesEachPixel) {
    struct Case {
        uint32_t current, colour, stored, expected_pixel, expected_depth;
    };
    const Case cases[] = {
        {5, 0xFF0000FF, 5, 0xFF0000FF, 5},  // equal depth passes
        {5, 0xFF0000FF, 4, 0x00000000, 4},  // nearer stored depth keeps
        {5, 0xFF0000FF, 9, 0xFF0000FF, 5},
        {5, 0x000000FF, 9, 0x00000000, 9},  // alpha 0 is transparent under the test
        {0, 0x000000FF, 4, 0x000000FF, 4},  // test off: drawn, alpha 0 included
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.colour);
        std::vector<uint32_t> pixels;
        orvane_software_frame frame = make_frame(pixels, 1, 1, 1);
        uint32_t depth = c.stored, copy = 0xFFFFFFFF;
        // In order: the stored depths, their row length in physical pixels, the current depth, and
        // an optional second buffer that receives the current depth where a pixel passes.
        orvane_software_depth_target target{&depth, 1, c.current, &copy};
        frame.depth = &target;
        orvane_software_frame_rect(&frame, 0, 0, 1, 1, c.colour);
        EXPECT_EQ(pixels[0], c.expected_pixel);
        EXPECT_EQ(depth, c.expected_depth);
        // The case colours are nonzero, so a pixel still 0 means it was rejected. The second
        // buffer then keeps its marker, as it does when the test is off.
        EXPECT_EQ(copy, c.expected_pixel != 0 && c.current != 0 ? c.current : 0xFFFFFFFF);
    }
}

TEST(SoftwareFrame, StorePhysicalWritesOnePixelUnderTheDepthTest) {
    std::vector<uint32_t> pixels;
    orvane_software_frame frame = make_frame(pixels, 2, 1, 2);  // 4 x 2 physical pixels
    // Physical (3, 1) is word 1 * 4 + 3 = 7. Without a check on x, the next call's (4, 0) would
    // land on word 4, the start of the second row.
    orvane_software_frame_store_physical(&frame, 3, 1, 0xFF112233);
    orvane_software_frame_store_physical(&frame, 4, 0, 0xFFFFFFFF);  // outside: ignored
    orvane_software_frame_store_physical(&frame, 0, 2, 0xFFFFFFFF);
    orvane_software_frame_store_physical(nullptr, 0, 0, 0xFFFFFFFF);
    EXPECT_EQ(pixels, (std::vector<uint32_t>{0, 0, 0, 0, 0, 0, 0, 0xFF112233}));

    // At current depth 5 the first three pixels meet a nearer, an equal and a farther stored
    // depth, so only the first is refused.
    std::vector<uint32_t> depth{4, 5, 6, 5, 5, 5, 5, 5};
    std::vector<uint32_t> copy(8, 0);
    orvane_software_depth_target target{depth.data(), 4, 5, copy.data()};
    frame.depth = &target;
    for (size_t px = 0; px < 3; ++px) orvane_software_frame_store_physical(&frame, px, 0, 0xFF0000FF);
    // The stored depth here is 5 and would pass, so it is the alpha alone that stops this pixel.
    orvane_software_frame_store_physical(&frame, 3, 0, 0x000000FF);  // alpha 0 under the test
    EXPECT_EQ(pixels, (std::vector<uint32_t>{0, 0xFF0000FF, 0xFF0000FF, 0, 0, 0, 0, 0xFF112233}));
    EXPECT_EQ(depth, (std::vector<uint32_t>{4, 5, 5, 5, 5, 5, 5, 5}));
    EXPECT_EQ(copy, (std::vector<uint32_t>{0, 5, 5, 0, 0, 0, 0, 0}));
}

TEST(SoftwareFrame, StoreFillsTheLogicalBlockUnderTheDepthTest) {
    std::vector<uint32_t> pixels;
    orvane_software_frame frame = make_frame(pixels, 2, 1, 2);  // 4 x 2 physical pixels
    // The index counts logical pixels, so 1 fills columns 2 and 3 of both physical rows. Alpha 0
    // is still drawn because no depth target is attached yet.
    orvane_software_frame_store(&frame, 1, 0x00112233);
    orvane_software_frame_store(&frame, 2, 0xFFFFFFFF);  // outside: ignored
    orvane_software_frame_store(nullptr, 0, 0xFFFFFFFF);
    EXPECT_EQ(pixels, (std::vector<uint32_t>{0, 0, 0x00112233, 0x00112233, 0, 0, 0x00112233, 0x00112233}));

    // Logical pixel 0 covers words 0, 1, 4 and 5 with depths 4, 6, 6 and 6. The test is made for
    // each physical pixel, so a block can be drawn in part: word 0 keeps its pixel and the other
    // three change.
    std::vector<uint32_t> depth{4, 6, 5, 5, 6, 6, 5, 5};
    std::vector<uint32_t> copy(8, 0);
    orvane_software_depth_target target{depth.data(), 4, 5, copy.data()};
    frame.depth = &target;
    orvane_software_frame_store(&frame, 0, 0xFF0000FF);
    orvane_software_frame_store(&frame, 1, 0x000000FF);  // alpha 0 is dropped under the test
    EXPECT_EQ(pixels, (std::vector<uint32_t>{0, 0xFF0000FF, 0x00112233, 0x00112233, 0xFF0000FF, 0xFF0000FF,
                                             0x00112233, 0x00112233}));
    EXPECT_EQ(depth, (std::vector<uint32_t>{4, 5, 5, 5, 5, 5, 5, 5}));
    EXPECT_EQ(copy, (std::vector<uint32_t>{0, 5, 0, 0, 5, 5, 0, 0}));
}

// Half of 0x80 is 0x40, and 0xF0 + 0x40 exceeds a byte, so the channel stops at 0xFF instead of
// carrying into the next one. Index 4 in a frame 3 wide is row 1, column 1, which is physical rows
// and columns 2 and 3.
TEST(SoftwareFrame, AddHalfSaturatesAndIgnoresBadIndices) {
    std::vector<uint32_t> pixels;
    orvane_software_frame frame = make_frame(pixels, 3, 2, 2);
    orvane_software_frame_clear(&frame, 0x00F0F0F0);
    orvane_software_frame_add_half(&frame, 4, 0xFF808080);
    const size_t stride = 6;
    for (size_t py = 0; py < 4; ++py)
        for (size_t px = 0; px < 6; ++px)
            EXPECT_EQ(pixels[py * stride + px], (py >= 2 && px >= 2 && px < 4) ? 0x00FFFFFFu : 0x00F0F0F0u);

    // Each bad call must leave everything alone (and stay inside the buffer under ASan).
    const std::vector<uint32_t> before = pixels;
    // With 3 by 2 logical pixels the last index is 5, so 6 is the first one outside.
    orvane_software_frame_add_half(&frame, 6, 0xFFFFFFFF);
    orvane_software_frame_add_half(&frame, SIZE_MAX, 0xFFFFFFFF);
    orvane_software_frame_add_half(nullptr, 0, 0xFFFFFFFF);
    orvane_software_frame no_pixels = frame;
    no_pixels.pixels = nullptr;
    orvane_software_frame_add_half(&no_pixels, 0, 0xFFFFFFFF);
    EXPECT_EQ(pixels, before);

    // Under an active depth test a passing pixel keeps the colour's alpha.
    std::vector<uint32_t> one;
    orvane_software_frame small = make_frame(one, 1, 1, 1);
    one[0] = 0x00102030;
    uint32_t depth = 8;
    orvane_software_depth_target target{&depth, 1, 3, nullptr};
    small.depth = &target;
    // The channels add up to 0x10 + 0x10, 0x20 + 0x20 and 0x30 + 0x30, so the blended colour
    // happens to equal the source. The alpha 0x80 is the part that tells this case from drawing
    // without a depth test.
    orvane_software_frame_add_half(&small, 0, 0x80204060);
    EXPECT_EQ(one[0], 0x80204060u);
    EXPECT_EQ(depth, 3u);
}

// An empty frame returns the starting value 0x811C9DC5. One zero word multiplies it once by
// 0x01000193, giving 0x050C5D1F in 32 bits; folding the word byte by byte would multiply four
// times and give another result.
TEST(SoftwareFrame, ChecksumFoldsWholeWords) {
    uint32_t zero = 0;
    orvane_software_frame frame{};
    ASSERT_EQ(orvane_software_frame_init(&frame, &zero, 1, 1), 1);
    EXPECT_EQ(orvane_software_frame_checksum(&frame), 0x050C5D1Fu);
    // Set by hand because init refuses a zero width. An empty frame with a buffer yields the
    // starting value, whereas a null frame or null pixels yield 0.
    frame.width = 0;
    EXPECT_EQ(orvane_software_frame_checksum(&frame), 0x811C9DC5u);
    EXPECT_EQ(orvane_software_frame_checksum(nullptr), 0u);
    frame.pixels = nullptr;
    EXPECT_EQ(orvane_software_frame_checksum(&frame), 0u);
}

// The file holds physical pixels: 720 * 480 * 3 bytes = 1036800 after the header. The alpha byte
// 0xAA is dropped and the rest is written as red, green, blue.
TEST(SoftwareFrame, WritesPpm) {
    std::vector<uint32_t> pixels;
    orvane_software_frame frame = make_frame(pixels, 240, 160, 3);
    orvane_software_frame_clear(&frame, 0xAA102030);
    const std::string path = ::testing::TempDir() + "frame_test.ppm";
    ASSERT_EQ(orvane_software_frame_write_ppm(&frame, path.c_str()), 1);
    // Binary mode keeps the bytes unchanged on platforms that translate line ends, so the size can
    // be compared exactly.
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string header = "P6\n720 480\n255\n";
    ASSERT_EQ(bytes.size(), header.size() + 1036800u);
    EXPECT_EQ(bytes.substr(0, header.size()), header);
    EXPECT_EQ(bytes.substr(header.size(), 3), std::string("\x10\x20\x30"));
    std::remove(path.c_str());
    const std::string missing = ::testing::TempDir() + "no_such_folder_xyz/frame.ppm";
    EXPECT_EQ(orvane_software_frame_write_ppm(&frame, missing.c_str()), 0);
}

// A native view is 240 columns wide and shares the wide frame's pixels. Of the 428 columns 188 are
// spare, so align 0, 1 and 2 start at column 0, 94 and 188, and an unknown value such as 7 acts as
// 0.
TEST(SoftwareFrame, NativeViewsOfAWideFrame) {
    std::vector<uint32_t> pixels;
    orvane_software_frame frame = make_frame(pixels, 428, 4, 2);
    orvane_software_depth_target target{};
    frame.depth = &target;
    frame.artwork_lod = 2;
    const struct {
        int align;
        size_t column;
    } cases[] = {{0, 0}, {1, 94}, {2, 188}, {7, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.align);
        orvane_software_frame view{};
        ASSERT_EQ(orvane_software_frame_native_view(&view, &frame, c.align), &view);
        EXPECT_EQ(view.pixels, pixels.data() + c.column * 2);
        EXPECT_EQ(view.width, 240u);
        // The view is narrower than the rows it looks into, so it must carry the wide frame's
        // physical row length, 428 * 2, instead of leaving the stride at 0.
        EXPECT_EQ(view.stride, 856u);
        // The source has a depth target, but the view does not take it over, while the artwork
        // level below is passed on.
        EXPECT_EQ(view.depth, nullptr);
        EXPECT_EQ(view.artwork_lod, 2);
    }
    std::vector<uint32_t> narrow_pixels;
    // A frame narrower than 240 is not cropped or centred: the view is the whole frame, even with
    // align 1.
    orvane_software_frame narrow = make_frame(narrow_pixels, 200, 2, 1);
    orvane_software_frame view{};
    ASSERT_EQ(orvane_software_frame_native_view(&view, &narrow, 1), &view);
    EXPECT_EQ(view.pixels, narrow_pixels.data());
    EXPECT_EQ(view.width, 200u);
    EXPECT_EQ(view.stride, 0u);
    // Null arguments give no view rather than a crash.
    EXPECT_EQ(orvane_software_frame_native_view(nullptr, &frame, 0), nullptr);
    EXPECT_EQ(orvane_software_frame_native_view(&view, nullptr, 0), nullptr);
    orvane_software_frame no_pixels = frame;
    no_pixels.pixels = nullptr;
    EXPECT_EQ(orvane_software_frame_native_view(&view, &no_pixels, 0), nullptr);
}

// Centring drops (320 - 240) / 2 = 40 logical columns on the left, so the copy begins at physical
// column 80. It takes the top left pixel of each 2 by 2 block, and the pixel values spell out row
// * 1000 + column to show which one was read.
TEST(SoftwareFrame, CopyNativeSamplesTheCentredColumns) {
    std::vector<uint32_t> pixels;
    orvane_software_frame frame = make_frame(pixels, 320, 2, 2);
    for (size_t py = 0; py < 4; ++py)
        for (size_t px = 0; px < 640; ++px) pixels[py * 640 + px] = static_cast<uint32_t>(py * 1000 + px);
    // Room for 240 by 2 pixels and one guard word, which must still hold its marker after the
    // copy.
    std::vector<uint32_t> out(240 * 2 + 1, 0xDEADBEEF);
    orvane_software_frame_copy_native(&frame, out.data());
    EXPECT_EQ(out[0], 80u);           // logical column 40
    EXPECT_EQ(out[239], 558u);        // logical column 279
    EXPECT_EQ(out[240], 2000u + 80);  // logical row 1 is physical row 2
    EXPECT_EQ(out[480], 0xDEADBEEFu);
    // Null arguments do nothing.
    orvane_software_frame_copy_native(nullptr, out.data());
    orvane_software_frame_copy_native(&frame, nullptr);
    orvane_software_frame no_pixels = frame;
    no_pixels.pixels = nullptr;
    orvane_software_frame_copy_native(&no_pixels, out.data());
    EXPECT_EQ(out[0], 80u);
}

}  // namespace

namespace {

// Every writer of the frame under a row clip: the clipped drawing holds the unclipped one's rows
// inside the clip and the frame's own outside it, for clips that cut logical rows in two.
TEST(SoftwareFrame, WritersKeepToTheRowClip) {
    // The table's lambdas capture nothing, so they convert to this plain function pointer; a new
    // writer joins the test by adding a row.
    struct writer {
        const char* name;
        void (*draw)(orvane_software_frame*);
    };
    const writer writers[] = {
        {"clear", [](orvane_software_frame* f) { orvane_software_frame_clear(f, 0xFF123456u); }},
        {"rect", [](orvane_software_frame* f) { orvane_software_frame_rect(f, 1, 2, 9, 7, 0xFF00FF00u); }},
        {"rect past the bottom", [](orvane_software_frame* f) { orvane_software_frame_rect(f, 3, 5, 4, 99, 0xFFu); }},
        {"store physical",
         [](orvane_software_frame* f) {
             // Runs from above the frame to below it at both scales. The remainder keeps its sign
             // in C++, so the two negative rows come with negative columns as well.
             for (int64_t y = -2; y < 40; ++y) orvane_software_frame_store_physical(f, y % 11, y, 0xFF0000FFu);
         }},
        {"store", [](orvane_software_frame* f) {
             for (size_t i = 0; i < 12 * 10; i += 7) orvane_software_frame_store(f, i, 0xFFFF0000u);
         }},
        {"add half", [](orvane_software_frame* f) {
             for (size_t i = 0; i < 12 * 10; i += 5) orvane_software_frame_add_half(f, i, 0xFFFEFEFEu);
         }},
        {"text", [](orvane_software_frame* f) { orvane_software_frame_text(f, -1, 2, "R8", 0xFFFFFFu); }},
    };
    // The clip counts physical rows and excludes its end. At scale 3 a clip from row 1 to row 2
    // therefore cuts through logical row 0. The ends tried include an empty clip and one that
    // reaches 2 rows past the frame.
    for (uint8_t scale : {1, 3}) {
        const int64_t rows = 10 * scale;
        for (const writer& w : writers)
            for (int64_t begin = 0; begin <= rows; ++begin)
                for (int64_t end : {begin, begin + 1, begin + 4, rows + 2}) {
                    SCOPED_TRACE(testing::Message() << w.name << " at scale " << int(scale) << ", rows " << begin
                                                    << " to " << end);
                    std::vector<uint32_t> whole, clipped;
                    orvane_software_frame a = make_frame(whole, 12, 10, scale);
                    orvane_software_frame b = make_frame(clipped, 12, 10, scale);
                    // The starting pixels are all different, so a write outside the clip, or a row
                    // copied to the wrong place, shows up in the comparison.
                    for (size_t i = 0; i < whole.size(); ++i) whole[i] = clipped[i] = 0x01000000u + uint32_t(i);
                    const std::vector<uint32_t> before = whole;
                    // Only `b` is clipped; `a` draws the same thing whole and supplies the
                    // expected rows inside the clip.
                    b.row_clip = 1;
                    b.row_begin = static_cast<size_t>(begin);
                    b.row_end = static_cast<size_t>(end);
                    w.draw(&a);
                    w.draw(&b);
                    const size_t pw = 12u * scale;
                    for (int64_t r = 0; r < rows; ++r) {
                        // Inside the clip the row must match the unclipped drawing, and outside it
                        // the pixels from before the call, so both a missing and a stray write
                        // fail.
                        const auto& expected = r >= begin && r < end ? whole : before;
                        EXPECT_TRUE(std::equal(clipped.begin() + r * pw, clipped.begin() + (r + 1) * pw,
                                               expected.begin() + r * pw))
                            << "row " << r;
                    }
                }
    }
}

}  // namespace
