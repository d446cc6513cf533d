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
};

// The sections, sorted by kind and content id.
std::vector<raw_pack_entry> course3d_fixture_entries(const course3d_fixture_options& options = {});
std::vector<uint8_t> course3d_fixture_build(const course3d_fixture_options& options = {});
// Writes the default image through the atomic write; 0 on success.
int course3d_fixture_write(const char* path);
// TOVA_COURSE3D_PACK, or null.
const char* course3d_fixture_path();
