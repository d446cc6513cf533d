// The frontend input replay: a small text file recording one menu session (every tick's button
// word with the flow checksum after it, and the outside actions between ticks), written and read
// through the replay byte streams. Replaying it against a freshly prepared flow must reproduce
// every checksum.
#pragma once

#include <cstdint>
#include <cstdio>

#include "base/replay_stream.h"
#include "frontend/frontend_flow.h"

enum orvane_frontend_input_replay_status : int {
    ORVANE_INPUT_REPLAY_OK = 0,
    ORVANE_INPUT_REPLAY_INVALID_ARGUMENT = 1,
    ORVANE_INPUT_REPLAY_IO_ERROR = 2,
    ORVANE_INPUT_REPLAY_BAD_HEADER = 3,
    ORVANE_INPUT_REPLAY_BAD_RECORD = 4,
    ORVANE_INPUT_REPLAY_BAD_SEQUENCE = 5,
    ORVANE_INPUT_REPLAY_BAD_BUTTONS = 6,
    ORVANE_INPUT_REPLAY_BAD_CHECKSUM = 7,
    ORVANE_INPUT_REPLAY_BAD_CANCEL = 8,
};

const char* orvane_frontend_input_replay_status_name(int status);

int orvane_frontend_input_replay_write_header(orvane_replay_writer* writer);
int orvane_frontend_input_replay_write_ghost_choices(orvane_replay_writer* writer, uint32_t choices);
int orvane_frontend_input_replay_write_tick(orvane_replay_writer* writer, uint32_t tick_index, uint32_t buttons,
                                            const orvane_frontend_flow* flow);
int orvane_frontend_input_replay_write_cancel(orvane_replay_writer* writer, const orvane_frontend_flow* flow);
// Writes the checksum, then clears the event queue only when the line was written.
int orvane_frontend_input_replay_write_consume(orvane_replay_writer* writer, orvane_frontend_flow* flow);

int orvane_frontend_input_replay_write_header_file(FILE* stream);
int orvane_frontend_input_replay_write_ghost_choices_file(FILE* stream, uint32_t choices);
int orvane_frontend_input_replay_write_tick_file(FILE* stream, uint32_t tick_index, uint32_t buttons,
                                                 const orvane_frontend_flow* flow);
int orvane_frontend_input_replay_write_cancel_file(FILE* stream, const orvane_frontend_flow* flow);
int orvane_frontend_input_replay_write_consume_file(FILE* stream, orvane_frontend_flow* flow);

// Replays a recording against a flow prepared exactly as the recording session's was; both
// outputs are optional.
int orvane_frontend_input_replay_read(orvane_replay_reader* reader, orvane_frontend_flow* flow, uint32_t* ticks,
                                      uint8_t* cancelled);
int orvane_frontend_input_replay_read_file(FILE* stream, orvane_frontend_flow* flow, uint32_t* ticks,
                                           uint8_t* cancelled);
