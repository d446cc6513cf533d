// The fixture ring's collision mesh for the presentation tests (support, chase camera, kart
// animation): the pack, the opened course and its collision index, closed at the end.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "course3d_format/course_3d.h"
#include "course3d_physics/collision_index.h"
#include "support/course3d_fixture.h"
#include "support/course3d_tables.h"

struct render3d_ring {
    c3d_pack pack;
    orvane_course_3d course{};
    orvane_mesh_collision_index* index = nullptr;
    const orvane_mesh* mesh = nullptr;
    ~render3d_ring() { orvane_mesh_collision_index_close(index); }
};

// The mesh is null (and a failure recorded) when the ring does not open.
inline std::unique_ptr<render3d_ring> render3d_ring_open() {
    auto r = std::make_unique<render3d_ring>();
    c3d_pack_build(course3d_fixture_entries(), r->pack);
    if (orvane_course_3d_open(&r->pack.view, COURSE3D_FIXTURE_ID, &r->course, nullptr, 0) != 1) {
        ADD_FAILURE() << "fixture ring does not open";
        return r;
    }
    char text[160] = "";
    r->index = orvane_mesh_collision_index_create(&r->course, text, sizeof text);
    if (r->index == nullptr) {
        ADD_FAILURE() << text;
        return r;
    }
    r->mesh = orvane_mesh_collision_index_course(r->index);
    return r;
}
