// The Tundrel converters the import entry's convert step runs, in its order. Each registers its
// sections and reports failure only through ri_fail.
#pragma once

#include <cstddef>
#include <cstdint>

#include "import/import_engine.h"
#include "import_tundrel/tndl_import.h"

// Kart physics and the three item rule sets.
void tndl_shared_sections(ri_context* ctx);
// The eight sprite drivers.
void tndl_drivers(ri_context* ctx);
// The five effect materials and the effect set.
void tndl_effects(ri_context* ctx);
// Item art and item-window icons for the given profiles; appends 22 BND1 rows per profile and
// returns how many it appended.
uint32_t tndl_item_art(ri_context* ctx, const uint32_t* profile_ids, size_t profile_count, ri_buffer* rows);
// Sounds, songs and the sound set.
void tndl_sounds(ri_context* ctx);
// One course of the course table.
void tndl_course_convert(ri_context* ctx, uint32_t row, const tndl_course_row* course);
// The same with the cartridge's shared segment 13 already decoded (null: decoded here), for a
// caller that converts several courses of one cartridge.
void tndl_course_convert_sharing(ri_context* ctx, uint32_t row, const tndl_course_row* course,
                                 const ri_bytes* segment13);
