// Aid input scripts: races driven from text in developer runs. A button script holds one
// character per tick for the 2D driver; 3D input segments hold steering and buttons over
// ranges of ticks ("START:COUNT:STEER:BUTTONS" joined by ';').
#pragma once

#include <cstddef>
#include <cstdint>

struct orvane_input_script_step {
    uint16_t buttons;       // driving buttons
    uint16_t control_word;  // the driver control word of those buttons
};

struct orvane_input_script_result {
    int status;     // 0 ok, 1 invalid arguments, 2 a character outside the alphabet, 3 too long
    size_t detail;  // steps written (0), else the index of the refused character
};

struct orvane_mesh_input_segment {
    uint32_t start;
    uint32_t count;    // 1..4096
    int16_t steering;  // -32767..32767
    uint16_t buttons;  // 0..7
};

constexpr size_t ORVANE_MESH_INPUT_MAX_SEGMENTS = 32;

struct orvane_mesh_input_segments {
    orvane_mesh_input_segment segments[ORVANE_MESH_INPUT_MAX_SEGMENTS];
    uint64_t count;
};

// Alphabet: '.' none, 'A' accelerate, 'B' brake, 'L' accelerate+left, 'R' accelerate+right,
// 'l' left, 'r' right.
orvane_input_script_result orvane_input_script_parse(const char* text, orvane_input_script_step* steps, size_t capacity,
                                                     size_t* count);
// 0 and the list written; 1 an argument missing; 2 a format or order error; 3 a 33rd segment.
int orvane_mesh_input_segments_parse(const char* text, orvane_mesh_input_segments* out);
// 0 with -1 (all races) for no text, 0 with 0..3 for one digit "0".."3", 2 otherwise, 1 without output.
int orvane_mesh_input_race_parse(const char* text, int* race);
// 1 and the packed word (steering low 16 bits, buttons high 16) when a segment covers the tick,
// 0 when none does, -1 for an invalid list or a missing argument.
int orvane_mesh_input_segments_sample(const orvane_mesh_input_segments* segments, uint32_t tick, uint32_t* word);
int orvane_mesh_input_segments_sample_race(const orvane_mesh_input_segments* segments, int configured_race,
                                           int current_race, uint32_t tick, uint32_t* word);
