#pragma once
// Every PROP row of a course decoded once, for an open that asks many spans for many keys: a
// lookup then costs a hash compare per row of the span instead of a decode of the whole span.
#include <cstddef>
#include <cstdint>

#include "course3d_actors/coins.h"
#include "course3d_actors/sky.h"
#include "course3d_format/course_3d.h"

struct orvane_course_property_table {
    const orvane_course_3d_property* rows = nullptr;
    const uint32_t* hashes = nullptr;  // of each row's key: strings are compared only where these agree
    uint32_t count = 0;
    uint32_t first = 0;  // the PROP row of rows[0]
};

// Decodes every row into a block kept per thread (valid until this thread's next decode); false
// when a row does not decode. A course without PROP gives an empty table.
bool orvane_course_property_table_decode(const orvane_course_3d* course, orvane_course_property_table* out);
// Rows first..first+count-1 decoded into the caller's storage with their key hashes, as the table
// holds them: a caller that keeps a course's table can decode again only the rows it changed.
// False when a row does not decode (or the span is outside PROP).
bool orvane_course_property_rows_decode(const orvane_course_3d* course, uint32_t first, uint32_t count,
                                        orvane_course_3d_property* rows, uint32_t* hashes);

// The same for the `count` rows from `first` only, for a reader of a few spans of a large table;
// false when a row of the span does not decode or the span lies outside PROP (an empty span
// decodes to an empty table).
bool orvane_course_property_table_decode_span(const orvane_course_3d* course, uint32_t first, uint32_t count,
                                              orvane_course_property_table* out);

// Answers as orvane_course_3d_property_find does for a span whose every row decoded into the
// table; with no table, or for a span reaching outside the decoded rows, it asks the course itself.
int orvane_course_property_table_find(const orvane_course_3d* course, const orvane_course_property_table* table,
                                      uint32_t first, uint32_t count, const char* key,
                                      orvane_course_3d_property* out);

// The sky and coin opens reading an already decoded table (nullptr: decode as they go).
int orvane_mesh_sky_config_open_with(const orvane_course_3d* course, const orvane_course_property_table* table,
                                     orvane_mesh_sky_config* zeroed, int32_t out_layer_rows[3], char* message,
                                     size_t message_size);
int orvane_mesh_course_coins_config_open_with(const orvane_course_3d* course,
                                              const orvane_course_property_table* table,
                                              orvane_mesh_course_coins_config* out, char* message,
                                              size_t message_size);
