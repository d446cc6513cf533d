// Times the 3D course open: the fixture ring, and a course of 131,072 VERT and COLV rows and
// 262,144 TRIS and COLT rows (the table maxima); and the workshop writer on a 128-piece document.
// Prints figures; the targets are 100 ms per open and 10 ms per pack.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "course3d_format/course_3d.h"
#include "course3d_format/course_editor.h"
#include "support/bench_short.h"
#include "support/course3d_fixture.h"
#include "support/course3d_grid.h"
#include "support/course3d_tables.h"

namespace {

double ms_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double time_open(const orvane_asset_pack& view, int rounds) {
    double best = 1e9;
    for (int r = 0; r < rounds; ++r) {
        orvane_course_3d course;
        char message[256];
        const auto start = std::chrono::steady_clock::now();
        const int ok = orvane_course_3d_open(&view, COURSE3D_FIXTURE_ID, &course, message, sizeof message);
        const double t = ms_since(start);
        if (!ok) {
            std::fprintf(stderr, "open failed: %s\n", message);
            std::exit(1);
        }
        best = t < best ? t : best;
    }
    return best;
}

}  // namespace

int main() {
    std::vector<raw_pack_entry> entries = course3d_fixture_entries();
    c3d_pack ring;
    c3d_pack_build(entries, ring);
    std::printf("fixture ring open: %.3f ms (target 100 ms)\n", time_open(ring.view, bench_count(20, 1)));

    // The largest course: a grid of 256 x 512 vertices, two triangles per cell up to 262,144.
    std::vector<raw_pack_entry> grid = course3d_grid_entries();
    c3d_pack large;
    c3d_pack_build(grid, large);
    std::printf("largest course (%u VERT/COLV, %u TRIS/COLT) open: %.3f ms (target 100 ms)\n", 131072u, 262144u,
                time_open(large.view, bench_count(5, 1)));

    static course_editor d;
    course_editor_new(&d);
    for (int32_t i = 0; d.current.count < 128; ++i) {
        const course_editor_piece p{-400 + 8 * (i % 100), 100 + 8 * (i / 100), 0, COURSE_EDITOR_WALL, 1};
        course_editor_put(&d, &p);
    }
    double best = 1e9;
    for (int r = 0, rounds = bench_count(20, 1); r < rounds; ++r) {
        uint8_t* bytes = nullptr;
        size_t size = 0;
        const auto start = std::chrono::steady_clock::now();
        const int ok = course_editor_pack(&d, 300, "Bench", &bytes, &size, nullptr, 0);
        const double t = ms_since(start);
        std::free(bytes);
        if (!ok) {
            std::fprintf(stderr, "pack failed\n");
            return 1;
        }
        best = t < best ? t : best;
    }
    std::printf("128-piece document pack: %.3f ms (target 10 ms)\n", best);
    return 0;
}
