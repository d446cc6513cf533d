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

// A MIO0 block of the cartridge already decoded: the bytes it decodes to from the source range
// [at, at + size). Empty (null bytes) when not known.
struct tndl_decoded_range {
    uint64_t at;
    uint64_t size;
    ri_bytes bytes;
};

// What a caller converting several courses of one cartridge may decode or find once and hand to
// each course; a member left empty (null bytes, offset 0) the course works out itself.
struct tndl_course_given {
    ri_bytes segment13;   // the shared segment 13
    uint64_t outline_at;  // this course's minimap outline block (the walk over the blocks before it)
    uint64_t preview_at;  // this course's preview block
    // The course data segment and the vertex block, used only while the course header names the
    // same source ranges.
    tndl_decoded_range data;
    tndl_decoded_range vertices;
};

// The same with what `given` holds already known (null: everything worked out here).
void tndl_course_convert_sharing(ri_context* ctx, uint32_t row, const tndl_course_row* course,
                                 const tndl_course_given* given);

// Offsets of course `row`'s minimap outline and preview blocks, found by stepping over the
// blocks of the courses before it.
uint64_t tndl_course_outline_block(ri_context* ctx, uint32_t row);
uint64_t tndl_course_preview_block(ri_context* ctx, uint32_t row);
// Where those walks start: the first course's blocks.
constexpr uint64_t TNDL_OUTLINE_BLOCKS = 0x720C0C, TNDL_PREVIEW_BLOCKS = 0x7A1418;
