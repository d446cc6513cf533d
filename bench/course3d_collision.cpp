// Times the collision index: its build on the largest grid course (262,144 COLT rows; target
// 1 s), and support and face-sweep queries at kart size on the fixture ring and on the grid
// (target 200,000 a second each). Prints figures.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "course3d_format/course_3d.h"
#include "course3d_physics/collision_index.h"
#include "support/bench_short.h"
#include "support/course3d_fixture.h"
#include "support/course3d_grid.h"
#include "support/course3d_tables.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The i-th query point: spread over the course by two primes, in 64 bits (i * 104729 passes 2^31
// from i = 20,506).
orvane_fixed_3d_vec query_point(int i, int32_t span) {
    return {int32_t(int64_t(i) * 7919 % span), int32_t(int64_t(i) * 104729 % span), 0x18000};
}

void queries(const char* name, const orvane_mesh* mesh, int32_t span) {
    const int n = bench_count(200000, 2000);
    constexpr int32_t kart = 0x8000;  // half a metre
    int found = 0;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) {
        const orvane_fixed_3d_vec p = query_point(i, span);
        orvane_mesh_support s;
        found += orvane_mesh_query_support(mesh, &p, kart, 0x40000, 0x20000000, &s) == 1;
    }
    std::printf("%s: support %.0f a second (%d found; target 200000)\n", name, n / seconds_since(start), found);
    found = 0;
    start = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) {
        const orvane_fixed_3d_vec a = query_point(i, span);
        const orvane_fixed_3d_vec b{a.x + 0x4000, a.y - 0x2000, -0x8000};
        orvane_mesh_sweep_hit hit;
        found += orvane_mesh_query_sweep_faces(mesh, &a, &b, kart, &hit) == 1;
    }
    std::printf("%s: sweep %.0f a second (%d found; target 200000)\n", name, n / seconds_since(start), found);
}

orvane_mesh_collision_index* build(const orvane_asset_pack& view, double* seconds) {
    orvane_course_3d course;
    if (!orvane_course_3d_open(&view, COURSE3D_FIXTURE_ID, &course, nullptr, 0)) std::exit(1);
    char message[256];
    const auto start = std::chrono::steady_clock::now();
    orvane_mesh_collision_index* x = orvane_mesh_collision_index_create(&course, message, sizeof message);
    *seconds = seconds_since(start);
    if (x == nullptr) {
        std::fprintf(stderr, "%s\n", message);
        std::exit(1);
    }
    return x;
}

}  // namespace

int main() {
    c3d_pack ring;
    c3d_pack_build(course3d_fixture_entries(), ring);
    double t = 0;
    orvane_mesh_collision_index* r = build(ring.view, &t);
    std::printf("fixture ring index: %.3f ms\n", t * 1000);
    queries("fixture ring", orvane_mesh_collision_index_course(r), 40 << 16);
    orvane_mesh_collision_index_close(r);

    c3d_pack grid;
    c3d_pack_build(course3d_grid_entries(), grid);
    orvane_mesh_collision_index* g = build(grid.view, &t);
    std::printf("grid index (262144 triangles): %.3f s (target 1 s)\n", t);
    queries("grid", orvane_mesh_collision_index_course(g), 250 << 16);
    orvane_mesh_collision_index_close(g);
    return 0;
}
