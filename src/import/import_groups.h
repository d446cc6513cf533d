// The conversion groups of the base-game import, in the order the base-game table runs them,
// and the one group of the title-backgrounds import. Each registers its sections and fails
// only through ri_fail.
#pragma once

#include <cstddef>

#include "import/import_engine.h"

void ri_group_drivers(ri_context* ctx);
void ri_group_overlays(ri_context* ctx);
void ri_group_courses(ri_context* ctx);
// The Grand Prix standings screen "PGS1" of the course at a position of table 0 (GP), 1 (Extra)
// or 2 (Battle).
ri_buffer* standings(ri_context* ctx, uint32_t course_id, uint32_t position, uint32_t table);
void ri_group_audio(ri_context* ctx);
void ri_group_frontend(ri_context* ctx);
// ri_group_stamp (the import stamp) is the engine's own: import/import_engine.h.

// The base-game group table, in the order tova_rom_import runs it (drivers, overlays, courses,
// audio, frontend, stamp).
extern const ri_group_fn ri_base_groups[];
extern const size_t ri_base_group_count;

void ri_fe_title_presentation_sections(ri_context* ctx);
