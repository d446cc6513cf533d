/*
 * Records menu input as text lines and plays such a recording back into a flow. Each tick, cancel
 * and consume line carries a checksum of the flow; the reader applies the lines in order and stops
 * at the first one whose checksum differs. The flow passed to the reader must therefore start in
 * the state it had when recording began. The core functions work on reader and writer callbacks,
 * and the FILE versions wrap them with stdio adapters.
 */
#include "frontend/input_replay.h"

#include <cstring>

#include "frontend/flow_checksum.h"
#include "mods/text_readers.h"

namespace {

// New recordings get this header. The reader takes both, but refuses "D" lines under the version 1
// header.
constexpr const char* header_v2 = "TOVA-FRONTEND-INPUT 2";
constexpr const char* header_v1 = "TOVA-FRONTEND-INPUT 1";
// Includes the terminator, so a line has at most 127 characters, line feed included.
constexpr uint64_t line_capacity = 128;
// Fields are parsed as 64-bit but capped here, so narrowing them to uint32_t loses nothing.
constexpr uint64_t word_max = 0xFFFFFFFFu;
// Button words use ten bits: 0..1023.
constexpr uint32_t button_limit = 1024;

// stdio adapters: private to this module, which is the one that opens replay files here.
int file_read(void* context, uint8_t* byte) {
    FILE* stream = static_cast<FILE*>(context);
    const int c = std::fgetc(stream);
    // fgetc returns EOF both at the end and on failure; ferror separates them into 0 (end) and -1
    // (error).
    if (c == EOF) return std::ferror(stream) ? -1 : 0;
    *byte = static_cast<uint8_t>(c);
    return 1;
}

uint64_t file_write(void* context, const uint8_t* bytes, uint64_t length) {
    FILE* stream = static_cast<FILE*>(context);
    const size_t written = std::fwrite(bytes, 1, length, stream);
    // An error reports 0 even if some bytes went out. The stream's error flag stays set until
    // cleared, so later writes report 0 too.
    return std::ferror(stream) ? 0 : written;
}

int finish_write(int printed, const orvane_replay_writer* writer) {
    return printed < 0 || writer->error ? ORVANE_INPUT_REPLAY_IO_ERROR : ORVANE_INPUT_REPLAY_OK;
}

// Runs one writer function on a stdio stream. A stream error turns success into an I/O error,
// while a failure the function already reported is kept.
template <typename Write>
int with_file(FILE* stream, Write write) {
    if (!stream) return ORVANE_INPUT_REPLAY_INVALID_ARGUMENT;
    orvane_replay_writer writer{stream, file_write, 0};
    const int status = write(&writer);
    return status == ORVANE_INPUT_REPLAY_OK && std::ferror(stream) ? ORVANE_INPUT_REPLAY_IO_ERROR : status;
}

// A line's fields: numbers through the shared text parser, then only white space may remain.
struct fields {
    const char* cursor;
    const char* end;

    bool number(int base, uint64_t& value) { return orvane_text_u64(&cursor, end, base, word_max, &value) != 0; }
    // Moves the cursor past the white space even when it returns false, leaving it at the next
    // field; the "C" record uses this to find its optional page.
    bool only_space() {
        while (cursor < end && (*cursor == ' ' || (*cursor >= '\t' && *cursor <= '\r'))) ++cursor;
        return cursor == end;
    }
};

}  // namespace

const char* orvane_frontend_input_replay_status_name(int status) {
    switch (status) {
        case ORVANE_INPUT_REPLAY_OK: return "ok";
        case ORVANE_INPUT_REPLAY_INVALID_ARGUMENT: return "invalid argument";
        case ORVANE_INPUT_REPLAY_IO_ERROR: return "I/O error";
        case ORVANE_INPUT_REPLAY_BAD_HEADER: return "bad header";
        case ORVANE_INPUT_REPLAY_BAD_RECORD: return "bad record";
        case ORVANE_INPUT_REPLAY_BAD_SEQUENCE: return "bad sequence";
        case ORVANE_INPUT_REPLAY_BAD_BUTTONS: return "bad buttons";
        case ORVANE_INPUT_REPLAY_BAD_CHECKSUM: return "bad checksum";
        case ORVANE_INPUT_REPLAY_BAD_CANCEL: return "bad cancel";
        default: return "unknown status";
    }
}

int orvane_frontend_input_replay_write_header(orvane_replay_writer* writer) {
    if (!writer) return ORVANE_INPUT_REPLAY_INVALID_ARGUMENT;
    return finish_write(orvane_replay_printf(writer, "%s\n", header_v2), writer);
}

int orvane_frontend_input_replay_write_ghost_choices(orvane_replay_writer* writer, uint32_t choices) {
    // The same limit as the reader's "G" record, so a value it would refuse is never written.
    if (!writer || choices > 7) return ORVANE_INPUT_REPLAY_INVALID_ARGUMENT;
    return finish_write(orvane_replay_printf(writer, "G %u\n", choices), writer);
}

// Call it after the flow has run the tick, because the reader ticks first and compares afterwards.
// Indexes must count up from 0 without gaps. Tick 5 with buttons 0x9 starts the line "T 5 0009",
// followed by the checksum.
int orvane_frontend_input_replay_write_tick(orvane_replay_writer* writer, uint32_t tick_index, uint32_t buttons,
                                            const orvane_frontend_flow* flow) {
    if (!writer || !flow) return ORVANE_INPUT_REPLAY_INVALID_ARGUMENT;
    if (buttons >= button_limit) return ORVANE_INPUT_REPLAY_BAD_BUTTONS;
    const unsigned short word = static_cast<unsigned short>(buttons);
    return finish_write(orvane_replay_printf(writer, "T %u %04hx %08x\n", tick_index, word,
                                             orvane_frontend_flow_checksum(flow)),
                        writer);
}

// Call it after the race was cancelled: the line holds the resulting page and checksum, and the
// reader cancels to that page before comparing.
int orvane_frontend_input_replay_write_cancel(orvane_replay_writer* writer, const orvane_frontend_flow* flow) {
    if (!writer || !flow) return ORVANE_INPUT_REPLAY_INVALID_ARGUMENT;
    return finish_write(orvane_replay_printf(writer, "C %08x %u\n", orvane_frontend_flow_checksum(flow), flow->page),
                        writer);
}

int orvane_frontend_input_replay_write_consume(orvane_replay_writer* writer, orvane_frontend_flow* flow) {
    if (!writer || !flow) return ORVANE_INPUT_REPLAY_INVALID_ARGUMENT;
    // The checksum is taken with the events still pending, as the reader compares before
    // consuming. If the write fails, the events stay in the flow, so flow and recording do not
    // drift apart.
    const int status =
        finish_write(orvane_replay_printf(writer, "D %08x\n", orvane_frontend_flow_checksum(flow)), writer);
    if (status == ORVANE_INPUT_REPLAY_OK) orvane_frontend_flow_consume_events(flow);
    return status;
}

int orvane_frontend_input_replay_write_header_file(FILE* stream) {
    return with_file(stream, [](orvane_replay_writer* w) { return orvane_frontend_input_replay_write_header(w); });
}

int orvane_frontend_input_replay_write_ghost_choices_file(FILE* stream, uint32_t choices) {
    return with_file(stream,
                     [&](orvane_replay_writer* w) { return orvane_frontend_input_replay_write_ghost_choices(w, choices); });
}

int orvane_frontend_input_replay_write_tick_file(FILE* stream, uint32_t tick_index, uint32_t buttons,
                                                 const orvane_frontend_flow* flow) {
    return with_file(stream, [&](orvane_replay_writer* w) {
        return orvane_frontend_input_replay_write_tick(w, tick_index, buttons, flow);
    });
}

int orvane_frontend_input_replay_write_cancel_file(FILE* stream, const orvane_frontend_flow* flow) {
    return with_file(stream, [&](orvane_replay_writer* w) { return orvane_frontend_input_replay_write_cancel(w, flow); });
}

int orvane_frontend_input_replay_write_consume_file(FILE* stream, orvane_frontend_flow* flow) {
    return with_file(stream, [&](orvane_replay_writer* w) { return orvane_frontend_input_replay_write_consume(w, flow); });
}

// Plays the lines straight into the caller's flow, so a failure leaves it advanced up to the line
// that failed, in part even by that line. The tick count and cancel flag are set on success alone;
// either pointer may be null.
int orvane_frontend_input_replay_read(orvane_replay_reader* reader, orvane_frontend_flow* flow, uint32_t* ticks,
                                      uint8_t* cancelled) {
    if (!reader || !flow) return ORVANE_INPUT_REPLAY_INVALID_ARGUMENT;
    char line[line_capacity];
    // Input that ends before a first line is a bad header, not an I/O error.
    if (!orvane_replay_read_line(line, sizeof line, reader))
        return reader->error ? ORVANE_INPUT_REPLAY_IO_ERROR : ORVANE_INPUT_REPLAY_BAD_HEADER;
    // Cuts the line ending, so a header ending in CR LF also matches.
    line[std::strcspn(line, "\r\n")] = '\0';
    int version = 0;
    if (std::strcmp(line, header_v2) == 0) version = 2;
    if (std::strcmp(line, header_v1) == 0) version = 1;
    if (version == 0) return ORVANE_INPUT_REPLAY_BAD_HEADER;

    uint32_t tick_count = 0;
    uint8_t cancel_seen = 0;
    while (orvane_replay_read_line(line, sizeof line, reader)) {
        const size_t length = std::strlen(line);
        // A line that fills the buffer without its line feed is over-long: never parsed in pieces.
        if (length == line_capacity - 1 && line[length - 1] != '\n') {
            // Reads one byte ahead to settle it: another byte means the line goes on and is
            // refused; end of input means a complete last line that merely lacks its line feed.
            uint8_t next = 0;
            const int more = reader->read(reader->context, &next);
            if (more < 0) {
                reader->error = 1;
                return ORVANE_INPUT_REPLAY_IO_ERROR;
            }
            if (more > 0) return ORVANE_INPUT_REPLAY_BAD_RECORD;
        }
        // Skips the record letter; the fields run to the end of the line, whose line feed counts
        // as trailing white space.
        fields in{line + 1, line + length};
        uint64_t a = 0, b = 0, c = 0;
        switch (line[0]) {
            case 'T': {
                if (!in.number(10, a) || !in.number(16, b) || !in.number(16, c) || !in.only_space())
                    return ORVANE_INPUT_REPLAY_BAD_RECORD;
                // Ticks must be numbered 0, 1, 2 and so on across the whole recording; a missing
                // or repeated line is caught before the flow moves.
                if (a != tick_count) return ORVANE_INPUT_REPLAY_BAD_SEQUENCE;
                if (b >= button_limit) return ORVANE_INPUT_REPLAY_BAD_BUTTONS;
                if (!orvane_frontend_flow_tick(flow, static_cast<uint16_t>(b))) return ORVANE_INPUT_REPLAY_BAD_BUTTONS;
                ++tick_count;
                // A tick that leaves the flow at the very start of the title intro is settled
                // before the comparison, so a recording's checksum for such a tick must be that of
                // the settled flow.
                if (flow->page == ORVANE_PAGE_TITLE_INTRO && flow->transition_timer == 0 && flow->page_ticks == 0 &&
                    !orvane_frontend_flow_settle_title(flow))
                    return ORVANE_INPUT_REPLAY_BAD_RECORD;
                if (orvane_frontend_flow_checksum(flow) != c) return ORVANE_INPUT_REPLAY_BAD_CHECKSUM;
                break;
            }
            case 'D':
                if (version < 2 || !in.number(16, a) || !in.only_space()) return ORVANE_INPUT_REPLAY_BAD_RECORD;
                // Compared before consuming, in the order the writer uses; the other way round the
                // checksum would be that of a different state.
                if (orvane_frontend_flow_checksum(flow) != a) return ORVANE_INPUT_REPLAY_BAD_CHECKSUM;
                orvane_frontend_flow_consume_events(flow);
                break;
            case 'C': {
                if (!in.number(16, a)) return ORVANE_INPUT_REPLAY_BAD_RECORD;
                // The page field is optional: a line with just a checksum cancels to the course
                // page.
                uint64_t page = ORVANE_PAGE_COURSE;
                if (!in.only_space()) {
                    if (!in.number(10, page) || !in.only_space()) return ORVANE_INPUT_REPLAY_BAD_RECORD;
                }
                if (!orvane_frontend_flow_cancel_race_to(flow, static_cast<uint32_t>(page)))
                    return ORVANE_INPUT_REPLAY_BAD_CANCEL;
                if (orvane_frontend_flow_checksum(flow) != a) return ORVANE_INPUT_REPLAY_BAD_CHECKSUM;
                cancel_seen = 1;
                break;
            }
            case 'G':
                if (!in.number(10, a) || !in.only_space() || a > 7) return ORVANE_INPUT_REPLAY_BAD_RECORD;
                // This record has no checksum of its own, so the flow's state is checked instead:
                // course page, view 2, mode 1 and no transition running.
                if (flow->page != ORVANE_PAGE_COURSE || flow->course_view != 2 || flow->mode != 1 ||
                    flow->transition_timer != 0)
                    return ORVANE_INPUT_REPLAY_BAD_RECORD;
                if (!orvane_frontend_flow_set_ghost_choices(flow, static_cast<uint8_t>(a)))
                    return ORVANE_INPUT_REPLAY_BAD_RECORD;
                break;
            // Blank lines end up here too, so a recording may not contain any.
            default: return ORVANE_INPUT_REPLAY_BAD_RECORD;
        }
    }
    // The loop ends both at the end of the input and on a read error; the error flag tells them
    // apart.
    if (reader->error) return ORVANE_INPUT_REPLAY_IO_ERROR;
    if (ticks) *ticks = tick_count;
    if (cancelled) *cancelled = cancel_seen;
    return ORVANE_INPUT_REPLAY_OK;
}

int orvane_frontend_input_replay_read_file(FILE* stream, orvane_frontend_flow* flow, uint32_t* ticks,
                                           uint8_t* cancelled) {
    if (!stream) return ORVANE_INPUT_REPLAY_INVALID_ARGUMENT;
    orvane_replay_reader reader{stream, file_read, 0};
    const int status = orvane_frontend_input_replay_read(&reader, flow, ticks, cancelled);
    // Catches a stream error that the reader itself did not report; a more specific failure status
    // is passed on unchanged.
    return status == ORVANE_INPUT_REPLAY_OK && std::ferror(stream) ? ORVANE_INPUT_REPLAY_IO_ERROR : status;
}
