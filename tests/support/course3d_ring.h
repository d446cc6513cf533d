// The 3D fixture ring opened in memory with its kart rules, optionally edited with the C3D1 table
// editor first: the starting point of the 3D race rules' tests.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "course3d_format/course_3d.h"
#include "course3d_format/kart_rules.h"
#include "support/course3d_fixture.h"
#include "support/course3d_tables.h"

struct course3d_ring_under_test {
    c3d_pack pack;
    orvane_course_3d course{};
    orvane_mesh_kart_rules rules{};
    bool opened = false;
};

// The ring, edited by `edit` before it is packed; `modes` (when not 0) replaces the mode mask in
// META and in the catalogue row. `opened` tells whether the course reader took the variant.
std::unique_ptr<course3d_ring_under_test> course3d_ring(const std::function<void(c3d_course&)>& edit = {},
                                                        uint32_t modes = 0,
                                                        const course3d_fixture_options& options = {});

// The ring's own CPU route (RTND rows 0..3) runs from gate centre to gate centre, so each gate
// plane holds a route segment and a kart must cross it exactly at the corner. This edit moves the
// four nodes out to (13, 13), (13, -13), (-13, -13), (-13, 13) m, clear of the boost pad and the
// ramp, and widens every gate to 10 m each side: each gate then lies across a straight, 5 m from
// its centre, with room for a kart that swings wide out of the corner before it.
void course3d_ring_crossing_route(c3d_course& c);
