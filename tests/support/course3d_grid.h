// The largest 3D course: the fixture ring with its VERT, COLV, TRIS and COLT tables replaced by a
// flat grid of 256 x 512 vertices (the 131,072-row maximum), two triangles per cell topped up to
// 262,144 TRIS and COLT rows (the maximum). `colt_rows` asks for fewer collision rows.
#pragma once

#include <cstdint>
#include <vector>

#include "support/raw_pack.h"

std::vector<raw_pack_entry> course3d_grid_entries(uint32_t colt_rows = 262144);
