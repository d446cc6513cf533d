/*
 * Checks the text format that records front-end input and plays it back. One side drives a flow
 * and writes a line after each step; the other starts an identically prepared flow, applies the
 * lines in order and compares checksums as it goes. Both sides therefore need the same starting
 * state and the same order of calls. Damaged texts then show which status each kind of error
 * gives, and the writers are tried with bad arguments and failing streams.
 */
#include "frontend/input_replay.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "frontend/flow_checksum.h"

namespace {

constexpr uint16_t A = ORVANE_BUTTON_A, START = ORVANE_BUTTON_START, DOWN = ORVANE_BUTTON_DOWN;

// The common starting point of recorder and replayer. Any difference in slots, sets or settings
// here could change the flow's state and make a valid recording fail on a checksum.
struct prepared_flow {
    orvane_frontend_driver_slot slots[9]{};
    orvane_frontend_course_set sets[2]{{11, 0, 0, 1}, {12, 0, 1, 1}};
    std::unique_ptr<orvane_frontend_flow> flow = std::make_unique<orvane_frontend_flow>();

    prepared_flow() {
        const uint32_t ids[9] = {1, 2, 3, 4, 0, 5, 6, 7, 8};
        for (int c = 0; c < 9; ++c) slots[c] = {ids[c], 1, 0, 0, 0, 0, 0};
        const orvane_frontend_config config{slots, 9, sets, 2};
        EXPECT_EQ(orvane_frontend_flow_init(flow.get(), &config), 1);
        EXPECT_EQ(orvane_frontend_flow_settle_title(flow.get()), 1);
        // With this set, the sixteen words in the recording are enough to reach the course page.
        flow->instant_transitions = 1;
    }
};

// Records a Time Trial session the way the shell does: every tick, every clearing of the queue,
// the ghost choices on the records view of the course page and a cancel from the pause page.
struct recording {
    // Members are initialised in this order, and memory takes its pointer and size from bytes, so
    // bytes has to stay first.
    std::vector<uint8_t> bytes = std::vector<uint8_t>(8192);
    orvane_replay_memory memory{bytes.data(), bytes.size(), 0};
    orvane_replay_writer writer{};
    prepared_flow session;
    uint32_t ticks = 0;

    // A constructor cannot use the ASSERT macros, which return from the function, so failures here
    // are recorded with EXPECT and the script carries on.
    recording() {
        orvane_replay_memory_writer(&writer, &memory);
        EXPECT_EQ(orvane_frontend_input_replay_write_header(&writer), 0);
        // Sixteen words, ticks 0 to 15. The zeros between them release the buttons, so repeated A
        // words arrive as separate presses.
        for (uint16_t word : {A, uint16_t(0), DOWN, uint16_t(0), A, uint16_t(0), A, uint16_t(0), A, uint16_t(0), A,
                              uint16_t(0), A, uint16_t(0), A, uint16_t(0)})
            tick(word);
        EXPECT_EQ(session.flow->page, 6u);
        EXPECT_EQ(session.flow->course_view, 2);
        EXPECT_EQ(orvane_frontend_flow_set_ghost_choices(session.flow.get(), 5), 1);
        // Written between ticks 15 and 16, exactly where the choice was made. The replay applies
        // lines in order, so another position would change the state too early or too late.
        EXPECT_EQ(orvane_frontend_input_replay_write_ghost_choices(&writer, 5), 0);
        tick(DOWN);
        tick(A);
        tick(0);
        tick(START);
        EXPECT_EQ(session.flow->page, 8u);
        EXPECT_EQ(orvane_frontend_flow_cancel_race_to(session.flow.get(), 5), 1);
        // The line follows the cancel itself because it carries the page the flow went to, here 5.
        EXPECT_EQ(orvane_frontend_input_replay_write_cancel(&writer, session.flow.get()), 0);
        tick(0);
    }
    void tick(uint16_t word) {
        // The flow is ticked first, since the line stores the checksum of the state after the
        // tick. Indices start at 0 and have no gaps.
        ASSERT_EQ(orvane_frontend_flow_tick(session.flow.get(), word), 1);
        ASSERT_EQ(orvane_frontend_input_replay_write_tick(&writer, ticks++, word, session.flow.get()), 0);
        if (session.flow->event_count > 0) {
            // Writing the consume line also empties the event queue, so the recording and the live
            // flow cannot disagree about when that happened.
            ASSERT_EQ(orvane_frontend_input_replay_write_consume(&writer, session.flow.get()), 0);
            ASSERT_EQ(session.flow->event_count, 0u);
        }
    }
    // Only the bytes up to the write position are text; the rest of the 8192-byte buffer is
    // unused.
    std::string text() const { return std::string(reinterpret_cast<const char*>(bytes.data()), memory.position); }
};

// Takes the text by value because the memory reader wants a mutable pointer. The final flow is
// copied out even when the status is an error, so a test can see how far the replay got.
int replay(std::string text, uint32_t* ticks = nullptr, uint8_t* cancelled = nullptr,
           orvane_frontend_flow* out = nullptr) {
    prepared_flow f;
    orvane_replay_memory memory{reinterpret_cast<uint8_t*>(text.data()), text.size(), 0};
    orvane_replay_reader reader;
    orvane_replay_memory_reader(&reader, &memory);
    const int status = orvane_frontend_input_replay_read(&reader, f.flow.get(), ticks, cancelled);
    if (out) *out = *f.flow;
    return status;
}

TEST(InputReplay, ARecordedSessionReplays) {
    recording r;
    const std::string text = r.text();
    // A search limited to position 0 tests the prefix. The button word is written as four hex
    // digits, 0001 for A.
    EXPECT_EQ(text.rfind("TOVA-FRONTEND-INPUT 2\nT 0 0001 ", 0), 0u) << text;
    EXPECT_NE(text.find("\nG 5\n"), std::string::npos);
    EXPECT_NE(text.find("\nD "), std::string::npos);
    // Sixteen opening ticks and four more make 0 to 19, so the tick after the cancel has index 20.
    EXPECT_NE(text.find(" 5\nT 20 0000 "), std::string::npos) << "the cancel line names page 5";
    uint32_t ticks = 0;
    uint8_t cancelled = 0;
    auto replayed = std::make_unique<orvane_frontend_flow>();
    ASSERT_EQ(replay(text, &ticks, &cancelled, replayed.get()), 0);
    EXPECT_EQ(ticks, r.ticks);
    EXPECT_EQ(cancelled, 1);
    EXPECT_EQ(orvane_frontend_flow_checksum(replayed.get()), orvane_frontend_flow_checksum(r.session.flow.get()));
    // A header alone is a valid, empty session. Both outputs still hold values from the replay
    // above and must be reset to 0.
    EXPECT_EQ(replay("TOVA-FRONTEND-INPUT 2\r\n", &ticks, &cancelled), 0);
    EXPECT_EQ(ticks, 0u);
    EXPECT_EQ(cancelled, 0);
}

TEST(InputReplay, BadFilesGiveTheirStatus) {
    prepared_flow one;
    ASSERT_EQ(orvane_frontend_flow_tick(one.flow.get(), 0), 1);
    char tick0[64];
    // Builds the one valid tick line for a flow that got no buttons, using the real checksum after
    // that tick.
    std::snprintf(tick0, sizeof tick0, "T 0 0000 %08x", orvane_frontend_flow_checksum(one.flow.get()));
    const std::string v2 = "TOVA-FRONTEND-INPUT 2\n";
    const std::string v1 = "TOVA-FRONTEND-INPUT 1\n";
    struct bad_case {
        const char* name;
        std::string text;
        int status;
    };
    // Most cases have a single error. Where a line has several, the earlier check decides: button
    // 0x400 gives 6 although its checksum is not the real one either.
    const bad_case cases[] = {
        {"CRLF accepted", v2 + tick0 + "\r\n", 0},
        {"version 1", v1 + tick0 + "\n", 0},
        {"empty", "", 3},
        {"unknown header", "TOVA-FRONTEND-INPUT 3\n", 3},
        {"unknown record", v2 + "X 1\n", 4},
        {"trailing text", v2 + tick0 + " x\n", 4},
        {"D in version 1", v1 + "D 00000000\n", 4},
        {"first tick index 1", v2 + "T 1 0000 00000000\n", 5},
        {"button 0x400", v2 + "T 0 0400 00000000\n", 6},
        {"wrong checksum", v2 + "T 0 0000 00000000\n", 7},
        {"cancel without page", v2 + "C 00000000\n", 8},
        {"cancel to page 4", v2 + "C 00000000 4\n", 8},
        {"G off the records view", v2 + "G 1\n", 4},
        {"G above 7", v2 + "G 8\n", 4},
        {"over-long line", v2 + "T 0 0000 " + std::string(118, '0') + "\n", 4},
    };
    for (const bad_case& c : cases) EXPECT_EQ(replay(c.text), c.status) << c.name;

    // The tick of 0x400 is refused before the flow is ticked.
    auto after = std::make_unique<orvane_frontend_flow>();
    replay(v2 + "T 0 0400 00000000\n", nullptr, nullptr, after.get());
    // A frame count of 0 shows that the button check comes before the flow is changed.
    EXPECT_EQ(after->frame, 0u);
    // A line of exactly 127 characters at the very end is not over-long, only a bad record.
    EXPECT_EQ(replay(v2 + "T 0 0000 " + std::string(118, '0')), 7);
}

TEST(InputReplay, WritersRefuseBadArgumentsAndReportStreamErrors) {
    prepared_flow f;
    // Eight bytes are too few for a consume line, which takes 11: "D ", eight hex digits and a
    // newline.
    uint8_t small[8];
    orvane_replay_memory memory{small, sizeof small, 0};
    orvane_replay_writer writer;
    orvane_replay_memory_writer(&writer, &memory);
    EXPECT_EQ(orvane_frontend_input_replay_write_ghost_choices(&writer, 8), 1);
    EXPECT_EQ(orvane_frontend_input_replay_write_tick(&writer, 0, 1024, f.flow.get()), 6);
    EXPECT_EQ(orvane_frontend_input_replay_write_tick(nullptr, 0, 0, f.flow.get()), 1);
    EXPECT_EQ(orvane_frontend_input_replay_write_cancel(&writer, nullptr), 1);
    const uint64_t events = f.flow->event_count;
    EXPECT_EQ(orvane_frontend_input_replay_write_consume(&writer, f.flow.get()), 2) << "the line does not fit";
    // The queue is cleared only after the line has been written. In the other order a failed write
    // would lose events that the recording never mentions.
    EXPECT_EQ(f.flow->event_count, events) << "a failed consume line clears nothing";

    FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(orvane_frontend_input_replay_write_header_file(stream), 0);
    EXPECT_EQ(orvane_frontend_input_replay_write_ghost_choices_file(nullptr, 1), 1);
    // A set error indicator of the stream turns success into an I/O error.
    FILE* read_only = std::fopen("/dev/null", "r");
    ASSERT_NE(read_only, nullptr);
    // Writing to a stream opened for reading fails and sets its error indicator, which gives a
    // dependable failure without filling a disk.
    std::fputc('x', read_only);
    ASSERT_NE(std::ferror(read_only), 0);
    EXPECT_EQ(orvane_frontend_input_replay_write_header_file(read_only), 2);
    std::fclose(read_only);

    std::rewind(stream);
    // Starts at 9 so that the 0 below must come from reading the header-only file.
    uint32_t ticks = 9;
    EXPECT_EQ(orvane_frontend_input_replay_read_file(stream, f.flow.get(), &ticks, nullptr), 0);
    EXPECT_EQ(ticks, 0u);
    std::fclose(stream);
}

TEST(InputReplay, StatusNames) {
    const char* names[] = {"ok", "invalid argument", "I/O error", "bad header", "bad record",
                           "bad sequence", "bad buttons", "bad checksum", "bad cancel"};
    // The position in the table is the status number, so the order of the names is part of what is
    // checked.
    for (int s = 0; s < 9; ++s) EXPECT_STREQ(orvane_frontend_input_replay_status_name(s), names[s]);
    EXPECT_STREQ(orvane_frontend_input_replay_status_name(9), "unknown status");
    EXPECT_STREQ(orvane_frontend_input_replay_status_name(-1), "unknown status");
}

}  // namespace
