/*
 * Wraps the inflater through the linker's --wrap option so that it gets only half of its input,
 * then asks for the title logo and draws it. The failure has to leave the canvas untouched.
 */
#include "ui/modern_menu_pages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

// The embedded stream reaches the inflater cut short, as a damaged build would carry it.
extern "C" {
int __real__Z14orvane_inflatePKhmPhm(const uint8_t* in, size_t in_len, uint8_t* out, size_t out_len);
int __wrap__Z14orvane_inflatePKhmPhm(const uint8_t* in, size_t in_len, uint8_t* out, size_t out_len) {
    return __real__Z14orvane_inflatePKhmPhm(in, in_len / 2, out, out_len);
}
}

namespace {

TEST(TitleLogoFault, DamagedStreamIsReportedOnceAndDrawsNoLogo) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(modern_menu_logo_image(), nullptr);
    // The second request, like the draw below, must not print again: the captured text is compared
    // as a whole and holds the message once.
    EXPECT_EQ(modern_menu_logo_image(), nullptr);
    std::vector<uint32_t> pixels(320 * 180, 0xFF204060u);
    ui_canvas canvas;
    ui_canvas_init(&canvas, pixels.data(), 320, 180, 320);
    modern_menu_frame frame{};
    mm_context c;
    mm_context_init(&c, nullptr, &frame, nullptr, &canvas, 0, 0);
    mm_title_logo(&c, 160, 90, 1.0f, 1.0f);
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed, "Title logo: embedded image failed to inflate\n");
    for (uint32_t p : pixels) ASSERT_EQ(p, 0xFF204060u);
}

}  // namespace
