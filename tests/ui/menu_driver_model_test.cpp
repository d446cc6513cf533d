// The menu driver preview without 3D models: its refusals, the once-per-key line, and the
// reduction and blit its renders go through, on hand-made buffers.
#include "ui/menu_driver_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "frame/software_frame.h"

namespace {

struct model_deleter {
    void operator()(orvane_menu_driver_model* m) const { orvane_menu_driver_model_destroy(m); }
};

const orvane_asset_pack* fake_pack() {
    static int tag = 0;
    return reinterpret_cast<const orvane_asset_pack*>(&tag);  // only compared as a key
}

TEST(MenuDriverModel, RefusalsAreSilentAndTheLineComesOncePerKey) {
    std::unique_ptr<orvane_menu_driver_model, model_deleter> model(orvane_menu_driver_model_create());
    ASSERT_NE(model, nullptr);
    ui_image image{};
    const struct {
        uint32_t driver, size;
        double angle;
    } refused[] = {{3, 7, 0.0}, {3, 1025, 0.0}, {0, 64, 0.0}, {3, 64, std::numeric_limits<double>::infinity()}};
    for (const auto& r : refused) {
        orvane_menu_driver_model_request request{r.driver, 0, r.size, r.angle, 0, 0};
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(orvane_menu_driver_model_render(model.get(), fake_pack(), &request, &image), 0);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(model->status, 0) << "the cache is untouched";
    }
    const std::string line =
        "Menu driver model: driver=3 kart=2: 3D models are not available in this build; showing its fallback art\n";
    orvane_menu_driver_model_request request{3, 2, 64, 0.5, 0, 0};
    const struct {
        bool forget;
        std::string printed;
    } calls[] = {{false, line}, {false, ""}, {true, line}, {false, ""}};
    for (const auto& c : calls) {
        if (c.forget) orvane_menu_driver_model_forget(model.get());
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(orvane_menu_driver_model_render(model.get(), fake_pack(), &request, &image), 0);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.printed);
    }
    orvane_menu_driver_model_forget(nullptr);
    orvane_menu_driver_model_destroy(nullptr);
}

TEST(MenuDriverModel, ReductionCountsCoveredSamples) {
    // Three 2 x 2 blocks side by side: all four covered, one covered, none.
    const uint32_t n = 3, cleared = 0xFFFFFFFFu;
    std::vector<uint32_t> colour(size_t(2 * n) * 2 * n, 0xFF000000u), depth(colour.size(), cleared);
    const uint32_t block0[4] = {0xFF102030u, 0xFF203040u, 0xFF304050u, 0xFF405060u};
    for (uint32_t s = 0; s < 4; ++s) {
        const size_t at = size_t(s / 2) * 2 * n + s % 2;
        colour[at] = block0[s];
        depth[at] = 5;
    }
    colour[size_t(1) * 2 * n + 3] = 0xFF80FF01u;  // block 1, bottom right sample only
    depth[size_t(1) * 2 * n + 3] = 9;
    std::vector<uint32_t> out(size_t(n) * n, 0x12345678u);
    orvane_menu_driver_model_reduce(colour.data(), depth.data(), n, out.data());
    EXPECT_EQ(out[0], 0xFF283848u) << "the mean colour, opaque";
    EXPECT_EQ(out[1], 0x3F80FF01u) << "one sample: alpha 63";
    EXPECT_EQ(out[2], 0u);
}

TEST(MenuDriverModel, BlitCoversTheScaledRectangleAndBlends) {
    std::vector<uint32_t> pixels(size_t(30) * 3 * 20 * 3, 0xFF000000u);
    orvane_software_frame frame{};
    frame.pixels = pixels.data();
    frame.width = 30;
    frame.height = 20;
    frame.scale = 3;
    const uint32_t source[4] = {0xFFFF0000u, 0x00FFFFFFu, 0x80FFFFFFu, 0xFF0000FFu};
    const ui_image image{source, 2, 2};
    orvane_menu_driver_model_blit(&image, &frame, 2, 1, 4, 2);  // 12 x 6 physical pixels at (6, 3)
    const auto at = [&](int x, int y) { return pixels[size_t(y) * 90 + size_t(x)]; };
    EXPECT_EQ(at(6, 3), 0xFFFF0000u);
    EXPECT_EQ(at(17, 3), 0xFF000000u) << "alpha 0 is skipped";
    EXPECT_EQ(at(6, 8), 0xFF808080u) << "alpha 128 blends half";
    EXPECT_EQ(at(17, 8), 0xFF0000FFu);
    EXPECT_EQ(at(5, 3), 0xFF000000u);
    EXPECT_EQ(at(18, 8), 0xFF000000u);
    EXPECT_EQ(at(6, 9), 0xFF000000u) << "three times the rectangle and no more";
    EXPECT_EQ(at(6, 2), 0xFF000000u);
}

}  // namespace
