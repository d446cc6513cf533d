// The menu driver preview: its refusals, the once-per-key build and failure lines, renders of a
// rigged driver on its kart from a hand-built pack, the portrait fit, and the reduction and blit
// its renders go through.
#include "ui/menu_driver_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/fnv.h"
#include "frame/software_frame.h"
#include "support/menu_preview_pack.h"

namespace {

// Ties the model to its scope, so it is destroyed even when a failed ASSERT leaves the test early.
struct model_deleter {
    void operator()(orvane_menu_driver_model* m) const { orvane_menu_driver_model_destroy(m); }
};
using model_ptr = std::unique_ptr<orvane_menu_driver_model, model_deleter>;

struct rendered {
    int ok;
    std::string out, err;
    ui_image image;
};

// Both captures are closed before returning, so each result holds the text of its own call.
// GoogleTest allows one capture per stream at a time, so this must not be called while another is
// open.
rendered render(orvane_menu_driver_model* m, const orvane_asset_pack* pack, orvane_menu_driver_model_request rq) {
    rendered r{};
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    r.ok = orvane_menu_driver_model_render(m, pack, &rq, &r.image);
    r.out = ::testing::internal::GetCapturedStdout();
    r.err = ::testing::internal::GetCapturedStderr();
    return r;
}

// A black frame of width x height logical pixels at `scale` over the caller's pixels.
orvane_software_frame black_frame(std::vector<uint32_t>& pixels, size_t width, size_t height, uint8_t scale) {
    // The scale applies to both sides: 40 x 30 at scale 3 needs 120 x 90 pixels. The frame points
    // into the vector, which must outlive it and not be resized.
    pixels.assign(width * scale * height * scale, 0xFF000000u);
    orvane_software_frame frame{};
    frame.pixels = pixels.data();
    frame.width = width;
    frame.height = height;
    frame.scale = scale;
    return frame;
}

uint32_t image_hash(const ui_image& image) {
    // Rows are taken to follow each other without padding.
    return tova_fnv1a32(image.pixels, size_t(image.width) * size_t(image.height) * sizeof(uint32_t));
}

TEST(MenuDriverModel, RefusalsAreSilentAndFailuresAreSaidOncePerKey) {
    model_pack p = menu_preview_pack();
    model_ptr model(orvane_menu_driver_model_create());
    ASSERT_NE(model, nullptr);
    // One bad field per row: size 7, size 1025, driver 0, then an infinite angle and one that is
    // not a number. The rest of each request is valid, so nothing else can cause the refusal.
    const struct {
        uint32_t driver, size;
        double angle;
    } refused[] = {{3, 7, 0.0}, {3, 1025, 0.0}, {0, 64, 0.0}, {3, 64, std::numeric_limits<double>::infinity()}, {3, 64, std::nan("")}};
    for (const auto& r : refused) {
        const rendered got = render(model.get(), &p.pack, {r.driver, 0, r.size, r.angle, 0, 0});
        EXPECT_EQ(got.ok, 0);
        EXPECT_EQ(got.out + got.err, "") << r.size;
        // Status is 0 until a key has been tried and -1 after a failed build, so 0 shows that a
        // refusal stops before any build.
        EXPECT_EQ(model->status, 0) << "the cache is untouched";
    }
    // The line starts with the kart asked for, while the reason names the kart looked up: driver 6
    // asks for 0 and the lookup lands on 8. Each row is a new pair of driver and kart, so its
    // first call must print.
    const struct {
        uint32_t driver, kart;
        std::string line;
    } failures[] = {
        {4, 2, "Menu driver model: driver=4 kart=2: no driver model; showing its fallback art\n"},
        {5, 0, "Menu driver model: driver=5 kart=0: kart 0 has no seat or mesh; showing its fallback art\n"},
        {6, 0, "Menu driver model: driver=6 kart=0: kart 8 has no seat or mesh; showing its fallback art\n"},
        {3, 99, "Menu driver model: driver=3 kart=99: kart 99 has no seat or mesh; showing its fallback art\n"},
    };
    for (const auto& f : failures) {
        // The order matters: the first call prints, the repeat is silent, forgetting makes the
        // same key print again, and the next repeat is silent once more.
        const struct {
            bool forget;
            bool printed;
        } calls[] = {{false, true}, {false, false}, {true, true}, {false, false}};
        for (const auto& c : calls) {
            if (c.forget) orvane_menu_driver_model_forget(model.get());
            const rendered got = render(model.get(), &p.pack, {f.driver, f.kart, 64, 0.5, 0, 0});
            EXPECT_EQ(got.ok, 0);
            EXPECT_EQ(got.out, "");
            EXPECT_EQ(got.err, c.printed ? f.line : "") << f.driver;
            // A silent repeat still reports failure, so callers can tell it from success without
            // the message.
            EXPECT_EQ(model->status, -1);
        }
    }
    model_pack empty;
    // This key differs from the last one that failed, so its line is due without a forget.
    const rendered none = render(model.get(), &empty.pack, {3, 0, 64, 0.0, 0, 0});
    EXPECT_EQ(none.err, "Menu driver model: driver=3 kart=0: model catalog unavailable; showing its fallback art\n");
    // Both calls must accept null; returning at all is the check.
    orvane_menu_driver_model_forget(nullptr);
    orvane_menu_driver_model_destroy(nullptr);
}

TEST(MenuDriverModel, RiggedDriverOnItsKartBuildsOnceAndRendersSteadily) {
    model_pack p = menu_preview_pack();
    model_ptr model(orvane_menu_driver_model_create());
    const rendered first = render(model.get(), &p.pack, {3, 0, 32, 0.0, 0, 0});
    ASSERT_EQ(first.ok, 1) << first.err;
    // Kart 0 was asked for and kart 7 was built, the one that belongs to this driver in the pack.
    EXPECT_EQ(first.out, "Menu driver model: driver=3 kart=7 triangles=24 rigged=1\n");
    EXPECT_EQ(first.err, "");
    EXPECT_EQ(first.image.width, 32);
    EXPECT_EQ(first.image.height, 32);
    const rendered again = render(model.get(), &p.pack, {3, 0, 32, 0.0, 0, 0});
    ASSERT_EQ(again.ok, 1);
    EXPECT_EQ(again.out + again.err, "") << "a cached key builds nothing";

    // Only the five coverage levels appear, the edges are partly covered and the middle is opaque.
    std::set<uint32_t> alphas;
    // The top byte is alpha. With four samples per pixel the levels are covered * 255 / 4 rounded
    // down, so 1, 2 and 3 samples give 63, 127 and 191.
    for (int32_t i = 0; i < 32 * 32; ++i) alphas.insert(first.image.pixels[i] >> 24);
    for (uint32_t a : alphas) EXPECT_TRUE(a == 0 || a == 63 || a == 127 || a == 191 || a == 255) << a;
    EXPECT_TRUE(alphas.count(0) && alphas.count(255));
    EXPECT_GT(alphas.size(), 2u) << "edges are anti-aliased";

    // Two objects, same requests: the same pictures; the angle, the clip and the tick change them.
    const orvane_menu_driver_model_request requests[] = {
        {3, 0, 32, 0.0, 0, 0}, {3, 0, 32, 1.0, 0, 0}, {3, 0, 32, 0.0, 0, 1}, {3, 0, 32, 0.0, 2, 0}};
    std::vector<uint32_t> hashes[2];
    // Each run starts with a fresh model, so equal lists show that a picture depends on the
    // request and not on earlier state. Hashes are kept because the model is gone when the runs
    // are compared.
    for (auto& run : hashes) {
        model_ptr m(orvane_menu_driver_model_create());
        for (const auto& rq : requests) {
            const rendered got = render(m.get(), &p.pack, rq);
            ASSERT_EQ(got.ok, 1);
            run.push_back(image_hash(got.image));
        }
    }
    EXPECT_EQ(hashes[0], hashes[1]);
    // The set drops duplicates, so equal sizes mean that all four pictures differ. The first
    // request is the base and each other one changes a single field of it.
    EXPECT_EQ(std::set<uint32_t>(hashes[0].begin(), hashes[0].end()).size(), hashes[0].size())
        << "angle 1.0, the win clip and a later driving frame each change the picture";
}

TEST(MenuDriverModel, DrawFrameRendersAtThePhysicalScale) {
    model_pack p = menu_preview_pack();
    model_ptr model(orvane_menu_driver_model_create());
    std::vector<uint32_t> pixels;
    orvane_software_frame frame = black_frame(pixels, 40, 30, 3);
    const orvane_menu_driver_model_request rq{3, 0, 16, 0.0, 0, 0};
    ::testing::internal::CaptureStdout();
    // The model functions are called directly because stdout is already captured here, which keeps
    // the build line out of the test log.
    const int drew = orvane_menu_driver_model_draw_frame(model.get(), &p.pack, &rq, &frame, 20, 15);
    ui_image image{};
    const int again = orvane_menu_driver_model_render(model.get(), &p.pack, &rq, &image);
    ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(drew, 1);
    ASSERT_EQ(again, 1);
    // The 48 x 48 physical render covers logical (12, 7) to (27, 22) and nothing outside it.
    bool inside = false;
    for (size_t y = 0; y < 90; ++y)
        for (size_t x = 0; x < 120; ++x) {
            // Centred on (20, 15), the 16-pixel picture starts at logical (12, 7), which is
            // physical (36, 21), and spans 48 pixels each way to 84 and 69.
            const bool within = x >= 36 && x < 84 && y >= 21 && y < 69;
            if (pixels[y * 120 + x] != 0xFF000000u) {
                EXPECT_TRUE(within) << x << "," << y;
                inside = true;
            }
        }
    // Without this an empty render would pass the loop above.
    EXPECT_TRUE(inside);
    EXPECT_EQ(image.width, 16) << "the model's own render is back at the asked size";
}

TEST(MenuDriverModel, PortraitKeepsItsAspectInTheBox) {
    model_pack p = menu_preview_pack();
    std::vector<uint32_t> pixels;
    orvane_software_frame frame = black_frame(pixels, 60, 60, 1);
    // A background with alpha 0 must leave the bars above and below the picture black, while an
    // opaque one must fill them.
    const struct {
        uint32_t background;
        uint32_t outside;
    } cases[] = {{0x00FFFFFFu, 0xFF000000u}, {0xFFFF0000u, 0xFFFF0000u}};
    for (const auto& c : cases) {
        // The frame is shared by the cases, so the previous picture has to be cleared.
        std::fill(pixels.begin(), pixels.end(), 0xFF000000u);
        ASSERT_EQ(orvane_menu_driver_portrait_draw_frame(&p.pack, 9, &frame, 10, 10, 40, 40, c.background), 1);
        // 100 x 50 in a 40 x 40 box: 40 x 20, 10 below the box top.
        for (size_t y = 0; y < 60; ++y)
            for (size_t x = 0; x < 60; ++x) {
                const bool box = x >= 10 && x < 50 && y >= 10 && y < 50;
                const bool picture = x >= 10 && x < 50 && y >= 20 && y < 40;
                // The picture lies within the box, so it is tested first. ASSERT stops at the
                // first wrong pixel instead of reporting up to 3600.
                const uint32_t want = picture ? 0xFF00FF00u : box ? c.outside
                                                                  : 0xFF000000u;
                ASSERT_EQ(pixels[y * 60 + x], want) << x << "," << y;
            }
    }
    EXPECT_EQ(orvane_menu_driver_portrait_draw_frame(&p.pack, 3, &frame, 0, 0, 40, 40, 0), 0) << "no portrait image";
    EXPECT_EQ(orvane_menu_driver_portrait_draw_frame(&p.pack, 9, &frame, 0, 0, 0, 40, 0), 0);
    EXPECT_EQ(orvane_menu_driver_portrait_draw_frame(nullptr, 9, &frame, 0, 0, 40, 40, 0), 0);
}

TEST(MenuDriverModel, ReductionCountsCoveredSamples) {
    // Three 2 x 2 blocks side by side: all four covered, one covered, none.
    const uint32_t n = 3, cleared = 0xFFFFFFFFu;
    // Samples start opaque black with cleared depth. Coverage must come from depth, since by
    // colour alone every sample would look covered.
    std::vector<uint32_t> colour(size_t(2 * n) * 2 * n, 0xFF000000u), depth(colour.size(), cleared);
    const uint32_t block0[4] = {0xFF102030u, 0xFF203040u, 0xFF304050u, 0xFF405060u};
    for (uint32_t s = 0; s < 4; ++s) {
        // A row holds 6 samples, so s = 3 lands at index 7, the second row and second column.
        const size_t at = size_t(s / 2) * 2 * n + s % 2;
        colour[at] = block0[s];
        depth[at] = 5;
    }
    colour[size_t(1) * 2 * n + 3] = 0xFF80FF01u;  // block 1, bottom right sample only
    depth[size_t(1) * 2 * n + 3] = 9;
    // Filled with junk, so the zero expected for the empty block must really have been written.
    std::vector<uint32_t> out(size_t(n) * n, 0x12345678u);
    orvane_menu_driver_model_reduce(colour.data(), depth.data(), n, out.data());
    // Each channel is averaged by itself: 0x10 + 0x20 + 0x30 + 0x40 is 0xA0, and a quarter of that
    // is 0x28.
    EXPECT_EQ(out[0], 0xFF283848u) << "the mean colour, opaque";
    // The colour is that of the covered sample alone; averaging in the three black ones would
    // darken the edge.
    EXPECT_EQ(out[1], 0x3F80FF01u) << "one sample: alpha 63";
    EXPECT_EQ(out[2], 0u);
}

TEST(MenuDriverModel, BlitCoversTheScaledRectangleAndBlends) {
    std::vector<uint32_t> pixels;
    orvane_software_frame frame = black_frame(pixels, 30, 20, 3);
    const uint32_t source[4] = {0xFFFF0000u, 0x00FFFFFFu, 0x80FFFFFFu, 0xFF0000FFu};
    const ui_image image{source, 2, 2};
    // Each source pixel covers 6 x 3 physical pixels, so the four corners probed below show one
    // source pixel each.
    orvane_menu_driver_model_blit(&image, &frame, 2, 1, 4, 2);  // 12 x 6 physical pixels at (6, 3)
    const auto at = [&](int x, int y) { return pixels[size_t(y) * 90 + size_t(x)]; };
    EXPECT_EQ(at(6, 3), 0xFFFF0000u);
    EXPECT_EQ(at(17, 3), 0xFF000000u) << "alpha 0 is skipped";
    EXPECT_EQ(at(6, 8), 0xFF808080u) << "alpha 128 blends half";
    EXPECT_EQ(at(17, 8), 0xFF0000FFu);
    // The last four probes lie one pixel outside the rectangle, which spans x 6 to 17 and y 3 to
    // 8.
    EXPECT_EQ(at(5, 3), 0xFF000000u);
    EXPECT_EQ(at(18, 8), 0xFF000000u);
    EXPECT_EQ(at(6, 9), 0xFF000000u) << "three times the rectangle and no more";
    EXPECT_EQ(at(6, 2), 0xFF000000u);
}

}  // namespace
