// The actor world checksum: the whole world (every family, the per-racer contact, crush,
// strong-hit and capture state, the haunt slots, the coins, the sky and the ground offsets) as one
// FNV-1a 64 value that 3D replays store and compare every tick. Every byte fed, its order and
// width are part of the replay format.
#pragma once

#include <cstdint>

#include "course3d_actors/actor_world.h"

// The start value of the hash. Saved replays carry checksums made from it: changing it makes
// every recorded 3D replay diverge on its first tick.
constexpr uint64_t ORVANE_MESH_ACTORS_CHECKSUM_START = 0xBB67AE8584CAA73Bull;

// 0 for a missing world, a family count above 64, invalid ground offsets or a failed coin or sky
// hash; needs no configuration.
uint64_t orvane_mesh_course_actors_checksum(const orvane_mesh_course_actors* world);
