// Helpers of the Tundrel course actor tests: a one-triangle display list planted into a segment,
// and a run of test code with a course builder ("T7Q Test") and the actor pass of one course.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "import/pack_build.h"
#include "import_tundrel/tndl_actor_pass.h"

// Three vertices at `vertices_at` and, at `list_at`, a list that turns texturing off, loads them
// from segment `segment` and draws one triangle.
void tundrel_triangle_list(std::vector<uint8_t>& bytes, uint32_t vertices_at, uint32_t list_at, uint32_t segment = 6);

// An armature of one part (under a child marker when `child_marker`) at segment 6 offset
// `armature_at`; an animation list at `list_at` whose first `animations` entries all name one
// animation of `frames` frames turning the part about z by 0x1000 per frame; and their animation,
// values, triplets, display list and one-triangle vertices in the 0x500 bytes from `data_at`.
// The armature is written after the list, so it may overlap the list's unused entries.
void tundrel_armature(std::vector<uint8_t>& seg, uint32_t armature_at, uint32_t list_at, uint32_t data_at,
                      uint16_t frames, bool child_marker = true, uint32_t animations = 1);

// The counters of the pass start at 0. Returns the build's status (run_import).
int tundrel_actor_run(std::span<const uint8_t> source, const segment_table& table, uint32_t course,
                      const std::function<void(tndl_actor_pass*)>& body, std::string* message,
                      tova_rom_import_result* result = nullptr);

// Segment 6 (0x24000 bytes) holding every list the vehicle models 0 to 9 draw from
// it (one-triangle lists, a short list calling one where two addresses lie closer than a whole
// list), the plain railroad crossing's list and the flashing one's, which draws the four lamp
// textures. The convoy paths' offsets are left zero.
std::vector<uint8_t> tundrel_vehicle_segment6();
