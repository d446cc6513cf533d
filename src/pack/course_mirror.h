// Mirror mode: every course played reflected left to right. The pack holds each course once;
// these passes rewrite a freshly opened race record, race rules and presentation in place so
// that the race engines and renderers run unchanged on the reflected course. W below is the
// terrain grid's width in 8-pixel tiles; all arithmetic is 32-bit two's complement.
//
//   16.16 x            -> (W x 8 x 65,536) - 1 - x (the complement of x plus W x 2^19)
//   whole-pixel x      -> W x 8 - x                 (route points, route start offsets)
//   coin x (16.16)     -> ((W x 8 - 8 - (x >> 16)) mod 65,536) x 65,536
//   16-bit angle       -> -h mod 65,536
//   horizontal speed   -> -v
//   map row            -> its W entries reversed
//
// Each pass runs once, right after its opener (the openers zero the records, so a reopened
// course starts unmirrored). Applied twice, every reflection above gives back its input.
#pragma once

#include <cstdint>

#include "pack/presentation.h"
#include "pack/recovered_race.h"
#include "pack/course_prop.h"

// XORed into the content digest of a mirrored race's record key, so that mirrored personal bests
// and ghosts never mix with normal ones. Fixed for good: record files are shared by this value.
inline constexpr uint8_t ORVANE_COURSE_MIRROR_KEY_MASK[32] = {
    'T',
    'O',
    'V',
    'A',
    '-',
    'M',
    'I',
    'R',
    'R',
    'O',
    'R',
    '-',
    'M',
    'O',
    'D',
    'E',
    '-',
    'R',
    'E',
    'C',
    'O',
    'R',
    'D',
    '-',
    'K',
    'E',
    'Y',
    '-',
    'M',
    'A',
    'S',
    'K',
};

// Mirrors the race record and race rules that the race opener filled: terrain and track raster
// planes, the mirrored terrain plane copy (which becomes the plane in use), routes and route
// start offsets, the start pose and the initial driver, start grid, item boxes, coins, course
// props, the actors of every hazard family and the record key. 1 done; 0 refused with nothing
// changed: a null argument, planes that are not the record's own or do not agree (a zero
// terrain width, a track raster not half as wide as the terrain, no terrain plane in use, a
// plane larger than its slot) or a list longer than its slot.
int orvane_course_mirror_race(orvane_recovered_race* race, orvane_race_rules* rules);

// Mirrors a presentation opened over already mirrored race rules: road tiles, the three sky
// maps, the minimap, the race HUD's minimap image (into the store's mirrored slot, which the view
// then points at) and the scenery positions. A view that does not point at its store slot (an
// absent optional payload) is left alone. 1 done; 0 refused with nothing changed: a null
// argument, or race rules without a terrain grid view.
int orvane_course_mirror_presentation(orvane_presentation_store* store, orvane_presentation* presentation,
                                      const orvane_race_rules* rules);

// Reflects count props across a course width_pixels (W x 8) wide: every x; the flying magician
// (type 0xA0) gets its reverse flag, a lake rock (0xA2) its home x reflected and its drift flag,
// a Gearnot (0xA1) its variant bit toggled and its walk speed negated.
void mirror_props(orvane_course_prop* first, uint64_t count, uint32_t width_pixels);

// Mirrors one sky layer map of 16-bit little-endian tile entries in place: the entries of each
// row swapped end for end with their horizontal-flip bit (bit 10) toggled; a middle column of
// an odd width stays as it is. A 64-wide map is two 32 x 32 blocks side by side (columns 0-31
// in the first 2,048 bytes, 32-63 in the second). Only pairs lying wholly inside byte_count are
// touched; nothing happens for a null map, a width of 0 or 1, or less than one row of bytes.
void mirror_sky_map(uint8_t* map, uint64_t byte_count, uint64_t width);
