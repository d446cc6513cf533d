// Entry points of the course conversion that the course group drives, reachable from tests:
// the race sections every course shares and the particle payload of one effect sequence.
#pragma once

#include <cstdint>

#include "import/import_engine.h"

// Registers the shared race sections (HUD, collision, effect cells and records, driver affine,
// projection, art and view tables, finish schedules, item box art, minimap markers) and returns
// a new buffer holding the minimap payload that every course registers a copy of.
ri_buffer* shared_sections(ri_context* ctx);

// The "FXC1" payload of the effect sequence at a cartridge offset.
ri_buffer* race_particle_payload(ri_context* ctx, uint64_t sequence_offset);
