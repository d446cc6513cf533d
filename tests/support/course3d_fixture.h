// course3d.pack: the 3D fixture ring that the tests of the 3D modules open. Course 300 "Fixture
// Ring", written by the workshop's own pack writer from its new document plus extra pieces, then
// edited with the C3D1 table editor (see tests/support/README.md for the contents and options).
//
// The CTest fixture "course3d_pack" writes it to <build>/fixture/course3d.pack; test files named
// *_course3d_fixture_test.cpp require it and find the path in TOVA_COURSE3D_PACK.
#pragma once

#include <cstdint>
#include <vector>

#include "support/raw_pack.h"

constexpr uint32_t COURSE3D_FIXTURE_ID = 300;
constexpr const char* COURSE3D_FIXTURE_NAME = "Fixture Ring";
constexpr uint32_t COURSE3D_FIXTURE_MODEL_ID = 1;
constexpr const char* COURSE3D_FIXTURE_ENV = "TOVA_COURSE3D_PACK";

// Each option keeps the pack valid.
struct course3d_fixture_options {
    bool battle_arena = false;  // modes 16, laps 0, no gates, respawns with gate -1
    // Three moving platforms off the plate, each two COLT rows naming its OBJS row: a spinning
    // one at (0, 36), a route platform on a looping camera path from (-12, -36) to (12, -36),
    // and a swinging one at (36, 0) that also sways (see tests/support/README.md).
    bool moving_objects = false;
    // Seven hazards on the plate: bump, spin, tumble and squash at the corners, a rotated box at
    // (0, 14), a periodic one at (0, -14) and a spin bumper at (14, 0).
    bool hazards = false;
    // One actor of every family with the actor rules, ground follow and the source scale
    // (support/actor_fixture.h).
    bool actors = false;
};

// OBJS rows of the options, in order after any the fixture has (none by default).
constexpr uint32_t COURSE3D_FIXTURE_SPIN_OBJECT = 0;
constexpr uint32_t COURSE3D_FIXTURE_ROUTE_OBJECT = 1;
constexpr uint32_t COURSE3D_FIXTURE_SWAY_OBJECT = 2;

// The sections, sorted by kind and content id.
std::vector<raw_pack_entry> course3d_fixture_entries(const course3d_fixture_options& options = {});
std::vector<uint8_t> course3d_fixture_build(const course3d_fixture_options& options = {});
// Writes the default image through the atomic write; 0 on success.
int course3d_fixture_write(const char* path);
// TOVA_COURSE3D_PACK, or null.
const char* course3d_fixture_path();
