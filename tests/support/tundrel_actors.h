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
#include "support/tundrel_cartridge.h"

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
// The same lists written over `seg` (grown to 0x24000 bytes), their vertices at `vertices_at`.
void tundrel_vehicle_lists(std::vector<uint8_t>& seg, uint32_t vertices_at);

// A closed spline of n control points at the source origin but the last at x = 88, six ticks a
// leg: its first sampled point is the offset itself.
std::vector<uint8_t> tundrel_spline(uint8_t n);

// The colours of the palette that course 0's and course 7's flipbook props load (at segment 6
// offset 0x400) and course 6's walkers use: entry 1 red, 2 green, 3 blue (RGBA 5-5-5-1).
constexpr uint16_t kTundrelActorPalette[4] = {0x0000, 0xF801, 0x07C1, 0x003F};

// What every actor family of course `row` reads from its course data segment, written over
// `seg6` (grown as needed): one-triangle lists at every list address (vertices at 0x200), one
// spawn record a spawn list (near the course's centre, where the ring course has no floor),
// course 0's and 7's flipbook lists (textured, loading the palette above), course 6's walker
// texture (every texel 2) and palette, the armatures, vehicle lists and convoy paths (on the
// ring's centre line).
void tundrel_course_actor_data(uint32_t row, std::vector<uint8_t>& seg6);
// The actor tables of the cartridge: crushing blocks of behaviours 1..6, the walkers' lists
// (their ends on the ring), the Fantels', seagulls' and emperor's splines and the Fantel frames.
void tundrel_plant_actor_tables(tundrel_image& image);
