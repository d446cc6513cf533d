// The course workshop's document: up to 128 snapped pieces with a 32-step history, its editing,
// and the pack writer that turns it into a complete, validated asset pack (and back).
#pragma once

#include <cstddef>
#include <cstdint>

#include "pack/asset_pack.h"

struct orvane_course_3d;

constexpr uint32_t COURSE_EDITOR_MAX_PIECES = 128;
constexpr uint32_t COURSE_EDITOR_HISTORY = 32;

enum course_editor_piece_kind : uint32_t {
    COURSE_EDITOR_ROAD = 0,
    COURSE_EDITOR_WALL = 1,
    COURSE_EDITOR_RAMP = 2,
    COURSE_EDITOR_BOOST_PAD = 3,
    COURSE_EDITOR_ITEM_BOX = 4,
    COURSE_EDITOR_START_GRID = 5,
    COURSE_EDITOR_GATE = 6,
    COURSE_EDITOR_RESPAWN = 7,
    COURSE_EDITOR_DECORATION = 8,
};

struct course_editor_piece {
    int32_t x;       // metres east, -400..400, a multiple of 4
    int32_t y;       // metres north, likewise
    int32_t height;  // metres, -32..64
    uint32_t kind;
    uint32_t rotation;  // quarter turns, 0..3
};

struct course_editor_snapshot {
    uint32_t count;
    course_editor_piece pieces[COURSE_EDITOR_MAX_PIECES];
};

struct course_editor {
    course_editor_snapshot current;
    course_editor_snapshot history[COURSE_EDITOR_HISTORY];
    uint32_t history_length;
    uint32_t history_position;
    int32_t selected;
};

void course_editor_new(course_editor* document);
int course_editor_valid(const course_editor_snapshot* snapshot);
const char* course_editor_kind_name(uint32_t kind);
int course_editor_put(course_editor* document, const course_editor_piece* piece);
int course_editor_delete(course_editor* document);
int course_editor_undo(course_editor* document, int redo);
int32_t course_editor_pick(const course_editor* document, int32_t x, int32_t y, int32_t height);
// 1 with a heap copy of the finished pack (free it with std::free); 0 with null and 0.
int course_editor_pack(const course_editor* document, uint32_t course_id, const char* name, uint8_t** out_pack,
                       size_t* out_size, char* message, size_t message_size);
int course_editor_unpack(const orvane_asset_pack* pack, uint32_t course_id, course_editor_snapshot* out,
                         char* message, size_t message_size);
// The same from a course the caller has opened (course_editor_unpack opens it first).
int course_editor_unpack_opened(const orvane_course_3d* course, course_editor_snapshot* out, char* message,
                                size_t message_size);
