// The software 3D scene's rasteriser and the 2D race's 3D ground: coverage by the top-left rule,
// clipping, the depth store, quads shared with the row workers (pictures compared by checksum),
// and the ground's map checks, camera and sampler.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "frame/software_frame.h"
#include "scene3d/scene_3d.h"
#include "support/golden_pictures.h"

// Growth of the depth planes is asked to fail with a size no allocator grants.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
// The sanitizer runtime looks this up by its unmangled name, hence the C linkage. With the option
// set, an oversized request returns null instead of ending the process, which lets the refused
// growth below be observed.
extern "C" const char* __tsan_default_options() { return "allocator_may_return_null=1"; }

namespace {

// Owns the pixels that `frame` points into. A test that resizes `pixels` must set `frame.pixels`
// again, since the vector may move its storage.
struct canvas {
    std::vector<uint32_t> pixels;
    orvane_software_frame frame{};
    canvas(size_t w, size_t h, uint32_t fill = 0xFF000000u) : pixels(w * h, fill) {
        orvane_software_frame_init(&frame, pixels.data(), w, h);
    }
    // Indexes by the logical width, so it fits frames with scale 1 and tightly packed rows.
    uint32_t at(size_t x, size_t y) const { return pixels[y * frame.width + x]; }
};

// A colour from the texture coordinates, opaque.
uint32_t uv_colour(const void*, double u, double v) {
    // The absolute value and the wrap at 256 keep the conversion to an unsigned byte defined: 1.0
    // gives 255, 2.0 gives 510 - 256 = 254.
    const auto c = [](double t) { return static_cast<uint32_t>(std::fmod(std::fabs(t) * 255.0, 256.0)); };
    return 0xFF000000u | c(u) << 16 | c(v) << 8 | 0x40u;
}

// The context is the address of a colour, which must stay alive until the draw returns.
uint32_t solid(const void* context, double, double) { return *static_cast<const uint32_t*>(context); }

// Counts the pixels sampled, and paints them white.
uint32_t counting(const void* context, double, double) {
    // The sampler contract passes a const context, so the counter's constness is cast away; this
    // is defined because callers pass a counter that is not itself const.
    ++*static_cast<std::atomic<int>*>(const_cast<void*>(context));
    return 0xFFFFFFFFu;
}

// Identity camera: screen = (x, y) at z = 1 with focal 1, centre 0, y grows downward.
const orvane_scene_3d_projection k_flat{1.0, 1.0, 0.0, 0.0, 0.5, 1000.0};

// Multiplies by z to cancel the perspective division and negates y because camera y points up:
// at(36, 4, 2) becomes (72, -8, 2) and lands on screen (36, 4).
orvane_scene_3d_vertex at(double x, double y, double z = 1.0, double u = 0.0, double v = 0.0) {
    return {x * z, -y * z, z, u, v};
}

TEST(Scene3dBegin, SizesStridesAndPlanes) {
    orvane_scene_3d scene{};
    canvas c(10, 6);
    c.frame.scale = 2;
    c.frame.stride = 19;  // below the physical width of 20
    EXPECT_EQ(orvane_scene_3d_begin(&scene, &c.frame), 0);
    // Stride 0 stands for tightly packed rows. At scale 2 the 10 x 6 frame has 20 x 12 physical
    // pixels, so the buffer grows to match before the frame is accepted.
    c.frame.stride = 0;
    c.pixels.resize(20 * 12);
    c.frame.pixels = c.pixels.data();
    ASSERT_EQ(orvane_scene_3d_begin(&scene, &c.frame), 1);
    EXPECT_EQ(scene.width, 20u);
    EXPECT_EQ(scene.height, 12u);
    EXPECT_EQ(scene.band_end, 12u);
    EXPECT_EQ(scene.blend_source, 16);
    EXPECT_EQ(scene.depth2, scene.depth + scene.capacity);
    // The AND is all ones just when both planes hold all ones, the depth of a pixel nothing has
    // been drawn to.
    for (size_t i = 0; i < 240; ++i) ASSERT_EQ(scene.depth[i] & scene.depth2[i], 0xFFFFFFFFu);

    // A size that overflows fails; a growth the allocator refuses keeps the old planes.
    uint32_t* old = scene.depth;
    const size_t capacity = scene.capacity;
    // Two failures that take different paths: 2^40 x 2^40 does not fit a 64-bit size at all, while
    // 2^20 x 2^20 at scale 2 is 2^42 pixels, a byte count that fits and so gets as far as the
    // allocator.
    orvane_software_frame huge = c.frame;
    huge.width = size_t{1} << 40;
    huge.height = size_t{1} << 40;
    EXPECT_EQ(orvane_scene_3d_begin(&scene, &huge), 0);
    huge.width = huge.height = size_t{1} << 20;
    EXPECT_EQ(orvane_scene_3d_begin(&scene, &huge), 0);
    EXPECT_EQ(scene.depth, old);
    EXPECT_EQ(scene.capacity, capacity);
    // The dimensions must survive the failed begin too, or they would describe more pixels than
    // the planes hold.
    EXPECT_EQ(scene.width, 20u);
    orvane_software_frame empty = c.frame;
    empty.pixels = nullptr;
    EXPECT_EQ(orvane_scene_3d_begin(&scene, &empty), 0);
    orvane_scene_3d_close(&scene);
}

TEST(Scene3dTriangle, SharedEdgeClippingAndFailures) {
    canvas c(48, 48);
    orvane_scene_3d scene{};
    ASSERT_EQ(orvane_scene_3d_begin(&scene, &c.frame), 1);

    // A square split on its diagonal, whose pixel centres lie on it: every pixel exactly once.
    std::atomic<int> calls{0};
    const orvane_scene_3d_vertex first[3] = {at(4, 4), at(36, 4), at(36, 36)};
    const orvane_scene_3d_vertex second[3] = {at(4, 4), at(36, 36), at(4, 36)};
    ASSERT_EQ(orvane_scene_3d_triangle(&scene, &k_flat, first, counting, &calls), 1);
    ASSERT_EQ(orvane_scene_3d_triangle(&scene, &k_flat, second, counting, &calls), 1);
    EXPECT_EQ(calls.load(), 32 * 32);
    // The call count alone could hide one pixel sampled twice and another missed. Counting white
    // pixels separates the two, since a doubled pixel is white once.
    int white = 0;
    for (uint32_t p : c.pixels) white += p == 0xFFFFFFFFu;
    EXPECT_EQ(white, 32 * 32);
    // Centres decide: 4.5 and 35.5 lie inside the span from 4 to 36, while 36.5 lies outside.
    EXPECT_EQ(c.at(4, 4), 0xFFFFFFFFu);
    EXPECT_EQ(c.at(35, 35), 0xFFFFFFFFu);
    EXPECT_EQ(c.at(36, 36), 0xFF000000u);

    // One vertex behind the near plane: clipped to four vertices, drawn as two fan triangles.
    canvas d(64, 64);
    ASSERT_EQ(orvane_scene_3d_begin(&scene, &d.frame), 1);
    const orvane_scene_3d_projection camera{32.0, 32.0, 32.0, 32.0, 1.0, 100.0};
    // The first two vertices project to (16, 40) and (48, 40). Both edges to the third cross z = 1
    // halfway, (4 - 1) / (4 + 2) = 0.5, at x = -1 and 1, which project to (0, 64) and (64, 64).
    // The visible part is thus a trapezoid from row 40 down to the bottom.
    const orvane_scene_3d_vertex crossing[3] = {{-2, -1, 4, 0, 0}, {2, -1, 4, 1, 0}, {0, -1, -2, 0.5, 1}};
    ASSERT_EQ(orvane_scene_3d_triangle(&scene, &camera, crossing, uv_colour, nullptr), 1);
    EXPECT_TRUE(same_frame("scene3d near-plane clip", d.frame, 4233292741u));
    EXPECT_NE(d.at(32, 63), 0xFF000000u);  // reaches the bottom edge of the screen
    EXPECT_EQ(d.at(32, 20), 0xFF000000u);  // nothing above the far edge's row

    // Wholly behind: success, nothing drawn.
    const uint32_t before = orvane_software_frame_checksum(&d.frame);
    // The last vertex has a positive z, but 0.5 is still nearer than the near distance of 1, so no
    // part of the triangle survives the clip.
    const orvane_scene_3d_vertex behind[3] = {{-2, -1, -4, 0, 0}, {2, -1, -4, 1, 0}, {0, -1, 0.5, 0.5, 1}};
    EXPECT_EQ(orvane_scene_3d_triangle(&scene, &camera, behind, uv_colour, nullptr), 1);
    EXPECT_EQ(orvane_software_frame_checksum(&d.frame), before);

    // Faults: a non-finite vertex, a bad projection, a band past the height.
    const orvane_scene_3d_vertex bad[3] = {{NAN, 0, 4, 0, 0}, {2, -1, 4, 1, 0}, {0, -1, 5, 0.5, 1}};
    EXPECT_EQ(orvane_scene_3d_triangle_validate(&scene, &camera, bad), 0);
    orvane_scene_3d_projection flipped = camera;
    // Equal near and far distances leave no depth range to draw in.
    flipped.far = flipped.near;
    EXPECT_EQ(orvane_scene_3d_triangle_validate(&scene, &flipped, crossing), 0);
    scene.band_end = scene.height + 1;
    EXPECT_EQ(orvane_scene_3d_triangle_validate(&scene, &camera, crossing), 0);
    orvane_scene_3d_close(&scene);
}

TEST(Scene3dDepthStore, TestsPlanesAndBlends) {
    canvas c(4, 4, 0xFF102030u);
    orvane_scene_3d scene{};
    ASSERT_EQ(orvane_scene_3d_begin(&scene, &c.frame), 1);
    const uint32_t red = 0xFFFF0000u, green = 0xFF00FF00u;

    EXPECT_EQ(orvane_scene_3d_depth_store(&scene, 0, 0, 100, 0x00FFFFFFu), 0);  // alpha 0: nothing
    EXPECT_EQ(c.at(0, 0), 0xFF102030u);
    EXPECT_EQ(scene.depth[0], 0xFFFFFFFFu);
    EXPECT_EQ(orvane_scene_3d_depth_store(&scene, 0, 0, 100, red), 1);
    EXPECT_EQ(orvane_scene_3d_depth_store(&scene, 0, 0, 100, green), 1);  // equal depth overwrites
    EXPECT_EQ(c.at(0, 0), green);
    EXPECT_EQ(orvane_scene_3d_depth_store(&scene, 0, 0, 101, red), 0);  // farther
    EXPECT_EQ(orvane_scene_3d_depth_store(&scene, 0, 0, 0xFFFFFFFFu, red), 0);
    // Without a column check, column 4 of this four-wide frame would index the first pixel of the
    // next row.
    EXPECT_EQ(orvane_scene_3d_depth_store(&scene, 4, 0, 1, red), 0);
    scene.band_start = 1;
    EXPECT_EQ(orvane_scene_3d_depth_store(&scene, 1, 0, 1, red), 0);  // above the band
    scene.band_start = 0;

    // Mode 1 tests and writes both planes.
    scene.depth2[5] = 50;
    scene.depth_mode = 1;
    EXPECT_EQ(orvane_scene_3d_depth_store(&scene, 1, 1, 60, red), 0);
    EXPECT_EQ(orvane_scene_3d_depth_store(&scene, 1, 1, 50, red), 1);
    EXPECT_EQ(scene.depth[5], 50u);
    // Pixel (2, 2) is untouched and depth 1 would pass against a clear plane, so it is the mode
    // that refuses the store.
    scene.depth_mode = 2;
    EXPECT_EQ(orvane_scene_3d_depth_store(&scene, 2, 2, 1, red), 0);
    scene.depth_mode = 0;

    // Blend 13/6: 255 over 255 caps at 255, alpha becomes 0xFF.
    c.pixels[15] = 0x00FFFF00u;
    scene.blend_source = 13;
    scene.blend_destination = 6;
    // The source alpha of 0x80 does not scale the colour: blue 0x10 contributes 16 * 13 >> 4 = 13
    // with no further factor.
    EXPECT_EQ(orvane_scene_3d_depth_store(&scene, 3, 3, 1, 0x80FF0010u), 1);
    EXPECT_EQ(c.pixels[15], 0xFFFF5F0Du);  // r min(255*19>>4) g (0*13+255*6)>>4 = 95, b (16*13)>>4 = 13
    scene.blend_source = 16;
    scene.blend_destination = 0;

    // Drawn depths: z x 65536 truncated, saturating at 0xFFFFFFFE from z = 65536 on.
    const struct {
        // The fractions tell truncation from rounding: 1.00001 * 65536 is about 65536.66, which
        // would round to 65537. At z = 65536 the product is 2^32, one more than 32 bits hold, and
        // the cap stays one below the value of an empty pixel.
        double z;
        uint32_t depth;
    } rows[] = {{1.00001, 65536u}, {2.50001, 163840u}, {65535.99, 0xFFFFFD70u}, {65536.0, 0xFFFFFFFEu}, {70000.0, 0xFFFFFFFEu}};
    for (const auto& r : rows) {
        canvas d(8, 8);
        // The planes must be cleared here: entry 36 still holds 65536 from the first row of the
        // table, and 163840 would be refused behind it.
        ASSERT_EQ(orvane_scene_3d_begin(&scene, &d.frame), 1);
        const orvane_scene_3d_projection camera{1.0, 1.0, 4.0, 4.0, 0.5, 100000.0};
        // Scaling by z makes the corners project to (-96, -96), (104, -96) and (4, 104) at each
        // distance, so the triangle covers the whole 8 x 8 frame with one constant depth.
        const double s = 100.0 * r.z;
        const orvane_scene_3d_vertex big[3] = {{-s, s, r.z, 0, 0}, {s, s, r.z, 0, 0}, {0, -s, r.z, 0, 0}};
        ASSERT_EQ(orvane_scene_3d_triangle(&scene, &camera, big, solid, &red), 1);
        EXPECT_EQ(scene.depth[4 * 8 + 4], r.depth) << r.z;
    }
    orvane_scene_3d_close(&scene);
}

// A floor seen in perspective over the whole frame.
void floor_quad(orvane_scene_3d_vertex quad[4]) {
    // The corners run around the perimeter, near left first. The split into triangles 0, 1, 2 and
    // 0, 2, 3 relies on this order; swapping two corners would fold the quad over itself.
    quad[0] = {-300, -10, 1, 0, 0};
    quad[1] = {300, -10, 1, 30, 0};
    quad[2] = {300, -10, 400, 30, 40};
    quad[3] = {-300, -10, 400, 0, 40};
}

// Cells 3, 10, 17 and 24 across return alpha 0, which leaves colour and depth untouched. Even
// cells carry a gradient rather than a flat colour, so that small errors in u or v also show in
// the checksum.
uint32_t floor_checks(const void*, double u, double v) {
    const bool odd = (static_cast<int64_t>(std::floor(u)) + static_cast<int64_t>(std::floor(v))) & 1;
    if (static_cast<int64_t>(std::floor(u)) % 7 == 3) return 0;  // see-through stripes
    return odd ? 0xFFE0C040u : uv_colour(nullptr, u * 0.1, v * 0.05);
}

// Returns the checksum of the drawn frame and leaves the scene open, so the caller can compare its
// depth plane and must then close it. `shared` is written just when `workers` is 0 or more.
uint32_t draw_floor(orvane_scene_3d* scene, canvas& c, int workers, int* shared) {
    // Workers: -1 draws through the triangle calls, 0 through the quad without workers.
    EXPECT_EQ(orvane_scene_3d_begin(scene, &c.frame), 1);
    // For the 1024 x 512 frame the far edge lands on row 128 + 1024 * 10 / 400 = 153.6 and the
    // near edge far below the screen, so the floor fills the rows from there down.
    const orvane_scene_3d_projection camera{static_cast<double>(c.frame.width), static_cast<double>(c.frame.width),
                                            c.frame.width / 2.0, c.frame.height / 4.0, 1.0, 1000.0};
    orvane_scene_3d_vertex quad[4];
    floor_quad(quad);
    if (workers < 0) {
        const orvane_scene_3d_vertex second[3] = {quad[0], quad[2], quad[3]};
        EXPECT_EQ(orvane_scene_3d_triangle(scene, &camera, quad, floor_checks, nullptr), 1);
        EXPECT_EQ(orvane_scene_3d_triangle(scene, &camera, second, floor_checks, nullptr), 1);
    } else {
        // Marking the pool as tried keeps the quad call from opening a default one. It then
        // answers -1, and the same quad is drawn on this thread below.
        if (workers == 0) scene->workers_tried = 1;
        else EXPECT_EQ(orvane_scene_3d_workers_open(scene, static_cast<uint32_t>(workers)), uint32_t(workers));
        *shared = orvane_scene_3d_workers_quad(scene, &camera, quad, floor_checks, nullptr);
        if (*shared < 0) {
            EXPECT_EQ(orvane_scene_3d_quad_readonly(scene, &camera, quad, floor_checks, nullptr), 1);
        } else EXPECT_EQ(*shared, 1);
    }
    return orvane_software_frame_checksum(&c.frame);
}

TEST(Scene3dQuad, WorkersDrawTheSamePixels) {
    ASSERT_TRUE(SDL_Init(0));
    canvas c(1024, 512);
    orvane_scene_3d plain{};
    int shared = 0;
    const uint32_t reference = draw_floor(&plain, c, -1, &shared);
    const std::vector<uint32_t> depth(plain.depth, plain.depth + 1024 * 512);
    for (int workers : {0, 1, 3, 7}) {
        canvas d(1024, 512);
        orvane_scene_3d scene{};
        EXPECT_EQ(draw_floor(&scene, d, workers, &shared), reference) << workers;
        EXPECT_EQ(shared, workers == 0 ? -1 : 1);
        // Depth is compared as well as colour: a wrong depth under a right colour would pass the
        // checksum and spoil later draws.
        EXPECT_TRUE(std::equal(depth.begin(), depth.end(), scene.depth)) << workers;
        orvane_scene_3d_close(&scene);
        EXPECT_EQ(scene.workers, nullptr);
    }
    EXPECT_EQ(golden_picture_keep("scene3d floor", c.frame), 1);
    EXPECT_TRUE(same_picture("the floor", reference, 1682795333u));
    orvane_scene_3d_close(&plain);
    SDL_Quit();
}

TEST(Scene3dQuad, BandSizeDecidesTheWorkersAndFaultsDrawNothing) {
    ASSERT_TRUE(SDL_Init(0));
    const bool cores = SDL_GetNumLogicalCPUCores() >= 2;
    orvane_scene_3d_vertex quad[4];
    floor_quad(quad);
    // The centre sits 20 rows above the screen, so the far edge projects to -20 + 512 * 10 / 400 =
    // -7.2 and the floor reaches even a band of seven rows.
    const orvane_scene_3d_projection camera{512.0, 512.0, 2048.0, -20.0, 1.0, 1000.0};
    // Pixels and rows both count. 4096 x 64 and 8192 x 32 are each 262,144 pixels and are shared;
    // 4096 x 63 is 258,048 and is not. 100000 x 7 has 700,000 pixels, yet seven rows are too few
    // to divide.
    const struct {
        size_t width, rows;
        int uses_workers;
    } rows[] = {{4096, 7, 0}, {100000, 7, 0}, {4096, 63, 0}, {4096, 64, 1}, {8192, 32, 1}};
    for (const auto& r : rows) {
        canvas c(r.width, r.rows);
        orvane_scene_3d scene{};
        ASSERT_EQ(orvane_scene_3d_begin(&scene, &c.frame), 1);
        const int shared = orvane_scene_3d_workers_quad(&scene, &camera, quad, floor_checks, nullptr);
        const bool expected = r.uses_workers && cores;
        EXPECT_EQ(shared >= 0, expected) << r.width << "x" << r.rows;
        // The pool is opened by the first quad large enough to need it, so a small band must leave
        // the pointer null and start no threads.
        EXPECT_EQ(scene.workers != nullptr, expected) << r.width << "x" << r.rows;
        orvane_scene_3d_close(&scene);
    }

    // A machine without workers is not asked again.
    canvas c(4096, 64);
    orvane_scene_3d scene{};
    ASSERT_EQ(orvane_scene_3d_begin(&scene, &c.frame), 1);
    scene.workers_tried = 1;
    EXPECT_EQ(orvane_scene_3d_workers_quad(&scene, &camera, quad, floor_checks, nullptr), -1);
    EXPECT_EQ(scene.workers, nullptr);

    // A second triangle with a non-finite vertex: nothing at all is drawn.
    const uint32_t before = orvane_software_frame_checksum(&c.frame);
    // Corner 3 belongs to the second triangle alone. Drawing the first triangle before checking
    // the second would therefore change the checksum.
    quad[3].u = INFINITY;
    EXPECT_EQ(orvane_scene_3d_quad_readonly(&scene, &camera, quad, floor_checks, nullptr), 0);
    EXPECT_EQ(orvane_software_frame_checksum(&c.frame), before);
    orvane_scene_3d_close(&scene);
    SDL_Quit();
}

// --- The 2D race's 3D ground ---

struct road {
    std::vector<uint8_t> map;
    std::vector<uint8_t> tiles;
    std::vector<uint16_t> palette;
    orvane_race_ground_3d_map view{};
    road(size_t w, size_t h) : map(w * h), tiles(64 * 4), palette(16) {
        // Tile t: every pixel index t * 4 + column / 2 (tile 0 has transparent columns 0 and 1).
        for (size_t t = 0; t < 4; ++t)
            for (size_t p = 0; p < 64; ++p) tiles[t * 64 + p] = static_cast<uint8_t>(t * 4 + (p % 8) / 2);
        // The row number shifts the pattern: with 16 cells across, each row would otherwise start
        // with tile 0, but the second starts with (112 + 1) % 4 = 1. Values stay below the four
        // tiles present.
        for (size_t i = 0; i < map.size(); ++i) map[i] = static_cast<uint8_t>((i * 7 + i / w) % 4);
        // Each step adds one at bits 0, 5 and 10, so the 16 entries differ and the largest, 15858,
        // fits 16 bits.
        for (size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<uint16_t>(i * 0x0421 + 3);
        // The view borrows the vectors' storage, so they must not be reallocated while it is in
        // use.
        view = {map.data(), map.size(), w, h, tiles.data(), tiles.size(), palette.data(), palette.size()};
    }
};

// The look point in the middle of a map of `pixels`, heading 0.
void race_camera(orvane_race_camera* camera, orvane_camera_projection* projection, int32_t pixels) {
    // Positions carry 16 fraction bits: the middle of a 128-pixel map is 64 * 65536. The product
    // must fit 32 bits, which holds for 1024 as well.
    orvane_camera_state_update(camera, pixels / 2 * 65536, pixels / 2 * 65536, 0);
    ASSERT_EQ(orvane_camera_projection_build(camera, 0, 32767, ORVANE_CAMERA_PITCH_COSINE, ORVANE_CAMERA_PITCH_SINE,
                                             projection),
              0);
}

TEST(RaceGround3d, MapChecksCameraAndStatuses) {
    road r(16, 16);
    orvane_race_camera camera{};
    orvane_camera_projection projection{};
    race_camera(&camera, &projection, 128);
    canvas c(240, 160, 0xFF0000FFu);
    orvane_scene_3d scene{};
    EXPECT_EQ(orvane_race_ground_3d_render(&scene, &r.view, &camera, &projection, 0, 1, 65535), 1);  // not begun
    ASSERT_EQ(orvane_scene_3d_begin(&scene, &c.frame), 1);
    const uint32_t blank = orvane_software_frame_checksum(&c.frame);
    // Status 1 also answers a last pair of arguments that starts at 0 or runs backwards, 2 to 1.
    EXPECT_EQ(orvane_race_ground_3d_render(&scene, &r.view, &camera, &projection, 0, 0, 65535), 1);
    EXPECT_EQ(orvane_race_ground_3d_render(&scene, &r.view, &camera, &projection, 0, 2, 1), 1);

    // Entry 200 lies in the middle of the map, so the check has to look beyond the corners. The
    // unchanged checksum below shows it comes before any drawing.
    r.map[200] = 4;  // beyond the four tiles
    EXPECT_EQ(orvane_race_ground_3d_render(&scene, &r.view, &camera, &projection, 0, 1, 65535), 2);
    r.map[200] = 0;
    // The copied view still points into the vectors of `r`, which outlive it. Just the capacity
    // differs, one short of the 16 * 16 = 256 cells needed.
    road short_map = r;
    short_map.view.map_capacity = 255;
    EXPECT_EQ(orvane_race_ground_3d_render(&scene, &short_map.view, &camera, &projection, 0, 1, 65535), 2);
    EXPECT_EQ(orvane_software_frame_checksum(&c.frame), blank);

    orvane_camera_projection singular = projection;
    // A zero row makes the determinant 0, so the matrix has no inverse to take screen positions
    // back to the ground.
    singular.m00 = singular.m01 = singular.m02 = 0;
    EXPECT_EQ(orvane_race_ground_3d_render(&scene, &r.view, &camera, &singular, 0, 1, 65535), 3);
    orvane_race_camera unfocused = camera;
    unfocused.focal = 0;
    EXPECT_EQ(orvane_race_ground_3d_render(&scene, &r.view, &unfocused, &projection, 0, 1, 65535), 3);
    EXPECT_EQ(orvane_software_frame_checksum(&c.frame), blank);

    // Drawn to the horizon below the band's first row; the sky above stays.
    scene.band_start = 64;
    EXPECT_EQ(orvane_race_ground_3d_render(&scene, &r.view, &camera, &projection, 0, 1, 65535), 0);
    EXPECT_EQ(c.at(120, 10), 0xFF0000FFu);
    EXPECT_NE(c.at(120, 150), 0xFF0000FFu);
    EXPECT_TRUE(same_frame("race ground 3d band", c.frame, 884672998u));
    orvane_scene_3d_close(&scene);
}

TEST(RaceGround3d, SamplerWrapsSnapsAndSkipsIndexZero) {
    // 100 tiles make 800 pixels, 128 make 1024, and columns wrap both ways: -2049 + 3 * 1024 =
    // 1023. The value just under 4 must count as column 4, while 3.5 stays in column 3.
    const struct {
        size_t tiles;
        double u;
        int64_t column;
    } rows[] = {
        {100, -1.0, 799},
        {100, 800.0, 0},
        {100, 3.9999999999999996, 4},
        {100, 3.5, 3},
        {128, -1.0, 1023},
        {128, 1024.25, 0},
        {128, -2049.0, 1023},
    };
    for (const auto& r : rows) {
        road rd(r.tiles, r.tiles);
        // Each column of the top row of the map gets its own tile and index pattern: look the
        // expected colour up the same way the sampler must.
        orvane_race_ground_3d_sampler s;
        // The tolerance is 2^-46. The u just below 4 is short by 2^-51, so it snaps up; in tile 0
        // that means index 2 instead of the index 1 of column 3.
        ASSERT_EQ(orvane_race_ground_3d_sampler_init(&s, &rd.view, 1.0 / 70368744177664.0), 0);
        // A width that is a power of two can wrap with a bit mask, where -1 & 1023 gives 1023. 800
        // is not one, so its mask is 0.
        EXPECT_EQ(s.mask_x, r.tiles == 128 ? 1023 : 0);
        // v = 0.25 falls in pixel row 0, so the top row of cells applies. Column 799 is in cell
        // 99, tile 693 % 4 = 1, at pixel 7, which holds index 4 + 3 = 7.
        const uint8_t tile = rd.map[static_cast<size_t>(r.column / 8)];
        const uint8_t index = rd.tiles[tile * 64u + static_cast<size_t>(r.column % 8)];
        // The expected colour comes from the sampler's own converted palette, so this compares the
        // lookup and not the colour conversion.
        const uint32_t expected = index == 0 ? 0 : s.palette[index];
        EXPECT_EQ(orvane_race_ground_3d_sample(&s, r.u, 0.25), expected) << r.tiles << " u=" << r.u;
    }

    // Index 0 writes nothing: neither pixel nor depth.
    road blank(16, 16);
    std::fill(blank.tiles.begin(), blank.tiles.end(), 0);
    orvane_race_camera camera{};
    orvane_camera_projection projection{};
    race_camera(&camera, &projection, 128);
    canvas c(240, 160, 0xFF123456u);
    orvane_scene_3d scene{};
    ASSERT_EQ(orvane_scene_3d_begin(&scene, &c.frame), 1);
    EXPECT_EQ(orvane_race_ground_3d_render(&scene, &blank.view, &camera, &projection, 0, 1, 65535), 0);
    for (uint32_t p : c.pixels) ASSERT_EQ(p, 0xFF123456u);
    // Depth must stay clear as well, or the unseen ground would hide things drawn behind it later.
    for (size_t i = 0; i < 240 * 160; ++i) ASSERT_EQ(scene.depth[i], 0xFFFFFFFFu);
    orvane_scene_3d_close(&scene);
}

TEST(RaceGround3d, WorkersAndOneThreadDrawTheSameGround) {
    ASSERT_TRUE(SDL_Init(0));
    road r(128, 128);
    orvane_race_camera camera{};
    orvane_camera_projection projection{};
    race_camera(&camera, &projection, 1024);
    uint32_t reference = 0;
    for (int workers : {0, 1, 3, 7}) {
        canvas c(240, 160);
        c.frame.scale = 8;  // 1920 x 1280 physical
        c.pixels.resize(1920 * 1280);
        c.frame.pixels = c.pixels.data();
        orvane_scene_3d scene{};
        ASSERT_EQ(orvane_scene_3d_begin(&scene, &c.frame), 1);
        // The band counts physical rows, so row 64 of the logical frame becomes 512. The remaining
        // 768 rows of 1920 pixels are ample work to share.
        scene.band_start = 64 * 8;
        if (workers == 0) scene.workers_tried = 1;
        else ASSERT_EQ(orvane_scene_3d_workers_open(&scene, static_cast<uint32_t>(workers)), uint32_t(workers));
        EXPECT_EQ(orvane_race_ground_3d_render(&scene, &r.view, &camera, &projection, 0, 1, 65535), 0);
        const uint32_t sum = orvane_software_frame_checksum(&c.frame);
        // The run without workers comes first in the list and supplies the checksum the others are
        // held to.
        if (workers == 0) reference = sum;
        EXPECT_EQ(sum, reference) << workers;
        // Closing joins the row workers and must precede SDL_Quit, since the pool is built from
        // SDL threads and semaphores.
        orvane_scene_3d_close(&scene);
    }
    SDL_Quit();
}

}  // namespace
