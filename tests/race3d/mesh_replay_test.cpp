// 3D Time Trial replays on the fixture ring: CPU-driven runs recorded as version 1 and 2 streams
// play back to "complete" and validate, and damaged streams fail with the status their damage
// calls for.
#include "race3d/mesh_replay.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/payload_bytes.h"
#include "support/mesh_time_trial_actors.h"
#include "support/mesh_time_trial_run.h"

namespace {

// An in-memory writer that collects the playback's log lines. The writer works on memory, and
// memory points into bytes, so the members must be declared in this order and a copied object
// would still point at the first one's buffer.
struct log_capture {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(4096);
    orvane_replay_memory memory{bytes.data(), bytes.size(), 0};
    orvane_replay_writer writer{};
    log_capture() { orvane_replay_memory_writer(&writer, &memory); }
    // The written length comes from memory.position, because the rest of the 4096 bytes is only
    // zero filling.
    std::string text() const { return std::string(reinterpret_cast<const char*>(bytes.data()), memory.position); }
};

// What is left after a playback has stopped: the status that ended it, the ticks it accepted, the
// racer as the last accepted tick left it, and the log.
struct played {
    uint32_t status = 0;
    uint32_t ticks = 0;
    orvane_mesh_racer racer{};
    std::string log;
};

// Plays a whole stream from a fresh racer (and item world with `seed`) on grid slot `grid`.
played play(const mesh_tt_course& c, const std::vector<uint8_t>& stream, bool items, uint32_t seed = 7,
            int32_t grid = 0) {
    played out;
    out.racer = mesh_tt_racer(c, grid);
    // The memory reader takes a non-const pointer, so the stream is copied and the caller's
    // recording stays untouched.
    std::vector<uint8_t> copy = stream;
    orvane_replay_memory memory{copy.data(), copy.size(), 0};
    orvane_replay_reader reader{};
    orvane_replay_memory_reader(&reader, &memory);
    log_capture log;
    auto world = std::make_unique<orvane_mesh_items>();
    orvane_mesh_replay_playback p{};
    // The status of either init goes straight into the loop condition below. If the init refuses
    // the stream, no tick is played and that status is returned as it is.
    if (items) {
        EXPECT_EQ(orvane_mesh_items_init(world.get(), &c.config, seed, nullptr, 0), 0u);
        out.status = orvane_mesh_replay_playback_init_items(&p, &reader, &c.compatibility, &out.racer, world.get(),
                                                            &c.config);
    } else {
        out.status = orvane_mesh_replay_playback_init(&p, &reader, &c.compatibility, &out.racer);
    }
    while (out.status == ORVANE_MESH_REPLAY_OK) out.status = orvane_mesh_replay_playback_tick(&p, &log.writer);
    // ticks_played counts accepted ticks only: a playback that diverges at tick 250 reports 249.
    out.ticks = p.ticks_played;
    out.log = log.text();
    return out;
}

// Needs no racer or item world, because validation checks the stream without simulating it. That
// is why it can accept a stream on which playback diverges.
uint32_t validate(const mesh_tt_course& c, const std::vector<uint8_t>& stream, uint32_t* ticks = nullptr) {
    return orvane_mesh_replay_validate(stream.data(), stream.size(), &c.compatibility, ticks);
}

// The recorded runs are long, so they are made once for the whole suite and shared. Tests must
// leave them as they are and damage or play copies of the streams.
class MeshReplay : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The course comes first because both recordings are driven on it; teardown deletes it
        // last for the same reason.
        course = mesh_tt_course_open().release();
        plain = new mesh_tt_recording(mesh_tt_record(*course, false));
        items = new mesh_tt_recording(mesh_tt_record(*course, true));
    }
    static void TearDownTestSuite() {
        delete plain;
        delete items;
        delete course;
    }
    static mesh_tt_course* course;
    static mesh_tt_recording* plain;
    static mesh_tt_recording* items;
};
mesh_tt_course* MeshReplay::course = nullptr;
mesh_tt_recording* MeshReplay::plain = nullptr;
mesh_tt_recording* MeshReplay::items = nullptr;

TEST_F(MeshReplay, RecordedRunsPlayToCompleteAndValidate) {
    ASSERT_TRUE(course->opened);
    for (const mesh_tt_recording* r : {plain, items}) {
        // The pointer tells the two recordings apart: the item run is a version 2 stream, the
        // plain run version 1.
        const bool with_items = r == items;
        ASSERT_EQ(r->status, 0u) << with_items;
        // Phase 2 is a finished run. Any other phase would mean that the recorder stopped before
        // the goal.
        ASSERT_EQ(r->racer.run.phase, 2u);
        const uint32_t n = r->ticks;
        // Version 1 is an 88-byte header, a 176-byte start state, 16 bytes per tick, a 16-byte end
        // record and a 176-byte final state, which makes 456 + 16n. Version 2 has a 112-byte
        // header and 32-byte records, the end record included.
        EXPECT_EQ(r->stream.size(), with_items ? 112 + 176 + 32u * n + 32 + 176 : 456 + 16u * n);
        const played p = play(*course, r->stream, with_items);
        EXPECT_EQ(p.status, ORVANE_MESH_REPLAY_COMPLETE) << orvane_mesh_replay_status_name(p.status) << p.log;
        EXPECT_EQ(p.ticks, n);
        // Compares the replayed run with the recorder's final run, so the simulation has to arrive
        // at the same state and not just at the end of the stream.
        EXPECT_EQ(orvane_mesh_time_trial_checksum(&p.racer.run), orvane_mesh_time_trial_checksum(&r->racer.run));
        uint32_t ticks = 0;
        EXPECT_EQ(validate(*course, r->stream, &ticks), ORVANE_MESH_REPLAY_COMPLETE);
        EXPECT_EQ(ticks, n);
        orvane_replay_memory memory{const_cast<uint8_t*>(r->stream.data()), r->stream.size(), 0};
        orvane_replay_reader reader{};
        orvane_replay_memory_reader(&reader, &memory);
        orvane_mesh_replay_info info{};
        ASSERT_EQ(orvane_mesh_replay_inspect_header(&reader, &info), ORVANE_MESH_REPLAY_OK);
        EXPECT_EQ(info.version, with_items ? 2u : 1u);
        // Version 1 carries no item data, so the rules profile and the seed both read 0. The item
        // run's seed 7 is also the default seed of play().
        EXPECT_EQ(info.item_rules_profile, with_items ? 300u : 0u);
        EXPECT_EQ(info.item_seed, with_items ? 7u : 0u);
        EXPECT_EQ(info.ghost, 0);
    }
    // The item run really used its items: its world moved away from the fresh one.
    auto fresh = std::make_unique<orvane_mesh_items>();
    ASSERT_EQ(orvane_mesh_items_init(fresh.get(), &course->config, 7, nullptr, 0), 0u);
    EXPECT_NE(orvane_mesh_items_checksum(items->items.get()), orvane_mesh_items_checksum(fresh.get()));
    // The version 1 run driven twice gives the same bytes.
    EXPECT_EQ(mesh_tt_record(*course, false).stream, plain->stream);
}

TEST_F(MeshReplay, DamagedStreamsFailWithTheirStatus) {
    ASSERT_EQ(plain->status, 0u);
    const std::vector<uint8_t>& good = plain->stream;
    // 88 bytes of header and 176 of start state put the first tick record at byte 264.
    const size_t first = 88 + 176;  // the first tick record
    // The end record starts 192 bytes before the end of the stream: its own 16 bytes and the 176
    // of the final state. With n ticks that is 264 + 16n, directly after the last tick record.
    const size_t end = good.size() - 176 - 16;
    // Each case changes its own copy of the good stream, so its status comes from that one kind of
    // damage.
    const auto edit = [&](auto change) {
        std::vector<uint8_t> s = good;
        change(s);
        return s;
    };
    // The good stream followed by zeros up to 5 MiB. Playback reaches the end and refuses the
    // extra bytes just as it refuses a single one, while validation reports the size as a limit.
    std::vector<uint8_t> big(5 * 1024 * 1024, 0);
    std::memcpy(big.data(), good.data(), good.size());
    // Tick records hold the tick at +0, the buttons at +4, the steering at +6 and the state
    // checksum at +8. So first + 16 is the tick word of the second record, changed from 2 to 3,
    // and end - 8 is the checksum of the last tick.
    const struct {
        const char* what;
        std::vector<uint8_t> stream;
        // The two expected statuses are listed apart because they can differ. For a changed last
        // checksum, playback compares it with the simulated state and diverges, while validation
        // calls the stream invalid.
        uint32_t playback;
        uint32_t validation;
    } cases[] = {
        {"a tick that skips one", edit([&](auto& s) { orvane_put_le32(s.data() + first + 16, 3); }),
         ORVANE_MESH_REPLAY_INVALID, ORVANE_MESH_REPLAY_INVALID},
        {"one byte after the final state", edit([](auto& s) { s.push_back(0); }), ORVANE_MESH_REPLAY_INVALID,
         ORVANE_MESH_REPLAY_INVALID},
        {"no end record", edit([&](auto& s) { s.resize(end); }), ORVANE_MESH_REPLAY_TRUNCATED,
         ORVANE_MESH_REPLAY_TRUNCATED},
        {"cut inside the final state", edit([](auto& s) { s.pop_back(); }), ORVANE_MESH_REPLAY_TRUNCATED,
         ORVANE_MESH_REPLAY_TRUNCATED},
        {"an end record right after the header",
         edit([&](auto& s) { s.erase(s.begin() + static_cast<long>(first), s.begin() + static_cast<long>(end)); }),
         ORVANE_MESH_REPLAY_INVALID, ORVANE_MESH_REPLAY_INVALID},
        {"buttons above 15", edit([&](auto& s) { s[first + 4] = 16; }), ORVANE_MESH_REPLAY_INVALID,
         ORVANE_MESH_REPLAY_INVALID},
        {"the last state checksum changed", edit([&](auto& s) { s[end - 8] ^= 1; }), ORVANE_MESH_REPLAY_DIVERGED,
         ORVANE_MESH_REPLAY_INVALID},
        {"a ghost magic", edit([](auto& s) { std::memcpy(s.data(), "TOVA3GHO", 8); }), ORVANE_MESH_REPLAY_COMPLETE,
         ORVANE_MESH_REPLAY_COMPLETE},
        {"version 4", edit([](auto& s) { orvane_put_le32(s.data() + 8, 4); }), ORVANE_MESH_REPLAY_INVALID,
         ORVANE_MESH_REPLAY_INVALID},
        {"header size of version 2", edit([](auto& s) { orvane_put_le32(s.data() + 12, 112); }),
         ORVANE_MESH_REPLAY_INVALID, ORVANE_MESH_REPLAY_INVALID},
        {"43 state words", edit([](auto& s) { orvane_put_le32(s.data() + 72, 43); }), ORVANE_MESH_REPLAY_INVALID,
         ORVANE_MESH_REPLAY_INVALID},
        {"cut inside the header", edit([](auto& s) { s.resize(87); }), ORVANE_MESH_REPLAY_TRUNCATED,
         ORVANE_MESH_REPLAY_TRUNCATED},
        {"another profile revision", edit([](auto& s) { orvane_put_le32(s.data() + 28, 99); }),
         ORVANE_MESH_REPLAY_INCOMPATIBLE, ORVANE_MESH_REPLAY_INCOMPATIBLE},
        {"another kart", edit([](auto& s) { orvane_put_le32(s.data() + 76, 9); }), ORVANE_MESH_REPLAY_INCOMPATIBLE,
         ORVANE_MESH_REPLAY_INCOMPATIBLE},
        {"a 5 MiB version 1 file", big, ORVANE_MESH_REPLAY_INVALID, ORVANE_MESH_REPLAY_LIMIT},
    };
    for (const auto& k : cases) {
        const played p = play(*course, k.stream, false);
        EXPECT_EQ(p.status, k.playback) << k.what << ": " << orvane_mesh_replay_status_name(p.status);
        EXPECT_EQ(validate(*course, k.stream), k.validation) << k.what;
    }
}

TEST_F(MeshReplay, AFlippedChecksumDivergesAtItsTickAndKeepsTheTickBefore) {
    for (const mesh_tt_recording* r : {plain, items}) {
        const bool with_items = r == items;
        // Version 2 records are twice as long, so all the offsets below depend on this size.
        const uint32_t record = with_items ? 32 : 16;
        const uint32_t at = 250;
        std::vector<uint8_t> s = r->stream;
        // Ticks count from 1, so the record of tick 250 has 249 records before it. For version 1
        // the changed byte is at 88 + 176 + 16 * 249 + 8 = 4256, for version 2 at 112 + 176 + 32 *
        // 249 + 8 = 8264.
        s[(with_items ? 112 : 88) + 176 + record * (at - 1) + 8] ^= 0x10;
        const played p = play(*course, s, with_items);
        EXPECT_EQ(p.status, ORVANE_MESH_REPLAY_DIVERGED) << orvane_mesh_replay_status_name(p.status);
        EXPECT_EQ(p.ticks, at - 1);
        // The racer must be left at tick 249: the tick that failed its check may not show in the
        // caller's racer.
        EXPECT_EQ(p.racer.run.tick, at - 1);
        // state_checksums starts with tick 1 at index 0, so tick 249 is at index 248, which is at
        // - 2.
        EXPECT_EQ(orvane_mesh_time_trial_checksum(&p.racer.run), r->state_checksums[at - 2]);
        EXPECT_EQ(p.log, "3D replay tick=250: state checksum differs\n");
        // A changed steering word re-simulates into another state.
        s = r->stream;
        // Record 299 counted from 0 is tick 300, and +6 is its steering word. The stored checksums
        // are unchanged, so the different input shows up as a state that no longer matches them.
        s[(with_items ? 112 : 88) + 176 + record * 299 + 6] ^= 0x40;
        EXPECT_EQ(play(*course, s, with_items).status, ORVANE_MESH_REPLAY_DIVERGED);
        // Validation walks structure only: a changed middle checksum is still a sound stream.
        s = r->stream;
        s[(with_items ? 112 : 88) + 176 + record * (at - 1) + 8] ^= 0x10;
        EXPECT_EQ(validate(*course, s), ORVANE_MESH_REPLAY_COMPLETE);
    }
}

TEST_F(MeshReplay, InitRefusesOtherRacersAndWorlds) {
    // Another grid slot, another kart rules revision, the wrong item seed, worlds that do not match
    // the version.
    EXPECT_EQ(play(*course, plain->stream, false, 7, 1).status, ORVANE_MESH_REPLAY_INCOMPATIBLE);
    // The item run was recorded with seed 7, so a world started with seed 8 is refused at the
    // header, before any tick.
    EXPECT_EQ(play(*course, items->stream, true, 8).status, ORVANE_MESH_REPLAY_INCOMPATIBLE);
    std::vector<uint8_t> copy = plain->stream;
    orvane_replay_memory memory{copy.data(), copy.size(), 0};
    orvane_replay_reader reader{};
    orvane_replay_memory_reader(&reader, &memory);
    orvane_mesh_racer racer = mesh_tt_racer(*course);
    orvane_mesh_kart_rules revised = course->rules;
    // Only the revision of the rules changes. The racer keeps a pointer to them, so revised has to
    // live as long as other is used.
    revised.profile_tag += 1;
    orvane_mesh_racer other = racer;
    other.rules = &revised;
    orvane_mesh_replay_playback p{};
    EXPECT_EQ(orvane_mesh_replay_playback_init(&p, &reader, &course->compatibility, &other),
              ORVANE_MESH_REPLAY_INCOMPATIBLE);
    auto world = std::make_unique<orvane_mesh_items>();
    ASSERT_EQ(orvane_mesh_items_init(world.get(), &course->config, 7, nullptr, 0), 0u);
    // The refused init has already read from the stream, so the reader goes back to the start for
    // the next attempt.
    memory.position = 0;
    // This stream is version 1 and has no item data, so offering an item world is a mismatch even
    // though the world itself is valid.
    EXPECT_EQ(orvane_mesh_replay_playback_init_items(&p, &reader, &course->compatibility, &racer, world.get(),
                                                     &course->config),
              ORVANE_MESH_REPLAY_INCOMPATIBLE);
    // An item world without its config is a faulty call and gives INVALID, not the INCOMPATIBLE of
    // a stream that does not fit.
    EXPECT_EQ(orvane_mesh_replay_playback_init_items(&p, &reader, &course->compatibility, &racer, world.get(),
                                                     nullptr),
              ORVANE_MESH_REPLAY_INVALID);
    // An error already set on the reader is reported as an I/O error and not mistaken for a short
    // or damaged header.
    reader.error = 1;
    orvane_mesh_replay_info info{};
    EXPECT_EQ(orvane_mesh_replay_inspect_header(&reader, &info), ORVANE_MESH_REPLAY_IO_ERROR);
    // The reader's error is still set here, so getting INVALID shows that the null output is
    // checked before the reader.
    EXPECT_EQ(orvane_mesh_replay_inspect_header(&reader, nullptr), ORVANE_MESH_REPLAY_INVALID);
}

TEST_F(MeshReplay, AfterCompleteTicksStayCompleteAndClearTheOutputs) {
    std::vector<uint8_t> copy = items->stream;
    orvane_replay_memory memory{copy.data(), copy.size(), 0};
    orvane_replay_reader reader{};
    orvane_replay_memory_reader(&reader, &memory);
    orvane_mesh_racer racer = mesh_tt_racer(*course);
    auto world = std::make_unique<orvane_mesh_items>();
    ASSERT_EQ(orvane_mesh_items_init(world.get(), &course->config, 7, nullptr, 0), 0u);
    orvane_mesh_replay_playback p{};
    ASSERT_EQ(orvane_mesh_replay_playback_init_items(&p, &reader, &course->compatibility, &racer, world.get(),
                                                     &course->config),
              ORVANE_MESH_REPLAY_OK);
    auto events = std::make_unique<orvane_mesh_item_events>();
    uint8_t publication[14];
    uint32_t status = ORVANE_MESH_REPLAY_OK;
    uint32_t event_count = 0;
    while (status == ORVANE_MESH_REPLAY_OK) {
        status = orvane_mesh_replay_playback_tick_events(&p, nullptr, publication, events.get());
        // Events are counted only for ticks that were played. The call that returns COMPLETE plays
        // no tick and would add nothing of the run.
        event_count += status == ORVANE_MESH_REPLAY_OK ? events->count : 0;
    }
    ASSERT_EQ(status, ORVANE_MESH_REPLAY_COMPLETE);
    EXPECT_GT(event_count, 0u);
    for (int again = 0; again < 2; ++again) {
        // Fills the outputs with values that a played tick could have left, so the zeros below can
        // only come from the call itself. The second pass shows that the finished state lasts.
        std::memset(publication, 0x77, sizeof publication);
        events->count = 5;
        EXPECT_EQ(orvane_mesh_replay_playback_tick_events(&p, nullptr, publication, events.get()),
                  ORVANE_MESH_REPLAY_COMPLETE);
        EXPECT_EQ(publication[0], 0);
        EXPECT_EQ(events->count, 0u);
    }
}

TEST_F(MeshReplay, WritersCheckEverythingBeforeTheFirstByte) {
    // The 0xEE filling makes a stray first byte visible even if the position had been put back.
    std::vector<uint8_t> buffer(1024, 0xEE);
    orvane_replay_memory memory{buffer.data(), buffer.size(), 0};
    orvane_replay_writer writer{};
    orvane_replay_memory_writer(&writer, &memory);
    orvane_mesh_racer racer = mesh_tt_racer(*course);
    orvane_mesh_compatibility other = course->compatibility;
    other.course = 301;
    orvane_mesh_compatibility revision = course->compatibility;
    revision.revision += 1;
    orvane_mesh_racer ticked = racer;
    // A header stores the start state of a run, so a racer with even one tick behind it is
    // refused.
    ticked.run.tick = 1;
    orvane_mesh_racer late = plain->racer;
    // One tick above the limit of 216,000. The phase is set back to running so that the tick count
    // is what stands out, and the status is LIMIT instead of INVALID.
    late.run.tick = 216001;
    late.run.phase = 1;
    auto world = std::make_unique<orvane_mesh_items>();
    ASSERT_EQ(orvane_mesh_items_init(world.get(), &course->config, 7, nullptr, 0), 0u);
    orvane_mesh_racer running = plain->racer;
    running.run.phase = 1;
    // The writer calls run while this table is being filled, from top to bottom and all on the
    // same writer. The loop below only compares the statuses they returned.
    const struct {
        const char* what;
        uint32_t status;
        uint32_t expected;
    } cases[] = {
        {"a racer that already ticked", orvane_mesh_replay_write_header(&writer, &course->compatibility, &ticked),
         ORVANE_MESH_REPLAY_INVALID},
        {"another course", orvane_mesh_replay_write_header(&writer, &other, &racer), ORVANE_MESH_REPLAY_INVALID},
        {"another revision", orvane_mesh_replay_write_header(&writer, &revision, &racer), ORVANE_MESH_REPLAY_INVALID},
        {"a wrong item seed",
         orvane_mesh_replay_write_header_items(&writer, &course->compatibility, &racer, world.get(), &course->config, 8),
         ORVANE_MESH_REPLAY_INVALID},
        {"tick 216,001", orvane_mesh_replay_write_tick(&writer, 0, &late), ORVANE_MESH_REPLAY_LIMIT},
        {"input 0x100000", orvane_mesh_replay_write_tick(&writer, 0x100000, &plain->racer), ORVANE_MESH_REPLAY_INVALID},
        {"aim down in bit 1", orvane_mesh_replay_write_tick_items(&writer, 0, 2, &plain->racer, world.get()),
         ORVANE_MESH_REPLAY_INVALID},
        {"item bit 17", orvane_mesh_replay_write_tick_items(&writer, 0, 1u << 17, &plain->racer, world.get()),
         ORVANE_MESH_REPLAY_INVALID},
        {"an end before the finish", orvane_mesh_replay_write_end(&writer, &running), ORVANE_MESH_REPLAY_INVALID},
        {"an actor header without actors",
         orvane_mesh_replay_write_header_actors(&writer, &course->compatibility, &racer, nullptr, nullptr, 0, nullptr,
                                                nullptr),
         ORVANE_MESH_REPLAY_INVALID},
    };
    for (const auto& k : cases) EXPECT_EQ(k.status, k.expected) << k.what;
    // One check covers all the refused calls: they share this memory, so a single byte written by
    // any of them would have moved the position.
    EXPECT_EQ(memory.position, 0u);
    EXPECT_EQ(buffer[0], 0xEE);
    // Bits 24..31 of the item input are dropped, not refused; the flags are packed into bits 0..2.
    EXPECT_EQ(orvane_mesh_replay_write_tick_items(&writer, 0x50000, 0xFF010101u, &plain->racer, world.get()),
              ORVANE_MESH_REPLAY_OK);
    ASSERT_EQ(memory.position, 32u);
    // Bits 0, 8 and 16 of the item input are set and become bits 0, 1 and 2 of the stored word, 1
    // + 2 + 4 = 7. The 0xFF in the top byte leaves no trace.
    EXPECT_EQ(orvane_le32(buffer.data() + 16), 7u);
    // The drive input keeps its buttons from bit 16 up, so 0x50000 is stored as buttons 5 at
    // offset 4 of the record.
    EXPECT_EQ(buffer[4], 5);
    // A full writer latches its error: every later call is an I/O error.
    memory.size = memory.position + 4;
    EXPECT_EQ(orvane_mesh_replay_write_tick(&writer, 0, &plain->racer), ORVANE_MESH_REPLAY_IO_ERROR);
    EXPECT_EQ(writer.error, 1u);
    // There is room again, so the next failure can only come from the error kept in the writer.
    memory.size = buffer.size();
    EXPECT_EQ(orvane_mesh_replay_write_tick(&writer, 0, &plain->racer), ORVANE_MESH_REPLAY_IO_ERROR);
}

// A CPU-driven run recorded as version 3, the item world only when the course has one. The
// stream validates, plays back to complete with the recorder's final state, and a flipped actor
// checksum makes the playback diverge at its tick.
struct v3_case {
    const char* what;
    int32_t sky;  // sky fixture controller
    bool items;
    bool actors;
};

void v3_round_trip(const v3_case& k) {
    SCOPED_TRACE(k.what);
    auto c = mesh_tt_v3_open(k.sky, k.items, k.actors);
    ASSERT_TRUE(c->opened) << c->message;
    const orvane_mesh_racer start = mesh_tt_v3_racer(*c);
    // The course declares actors, and the plain time trial tick has no owner for them. It must
    // refuse with the racer still at tick 0 and not run the course without its actors.
    if (!k.items) {
        orvane_mesh_racer plain = start;
        uint8_t publication[14];
        char message[256] = "";
        EXPECT_EQ(orvane_mesh_time_trial_tick(&plain, 0x10000, publication, message, sizeof message), 2);
        EXPECT_STREQ(message, "3D TT course=300: declared source actor owner not enabled");
        EXPECT_EQ(plain.run.tick, 0u);
    }
    const uint64_t fresh_actors = orvane_mesh_course_actors_checksum(c->actors.get());
    // The fresh checksum is the baseline for the check after recording, so it must be a real value
    // and not 0.
    ASSERT_NE(fresh_actors, 0u);
    const mesh_tt_v3_recording r = mesh_tt_v3_record(*c);
    ASSERT_EQ(r.status, 0u) << r.message << " tick=" << r.racer.run.tick;
    ASSERT_EQ(r.racer.run.phase, 2u);
    // The recorder's actors have to differ from the fresh ones at the end; otherwise the round
    // trip would say nothing about actor state.
    EXPECT_NE(orvane_mesh_course_actors_checksum(r.actors.get()), fresh_actors);
    EXPECT_EQ(orvane_mesh_replay_validate(r.stream.data(), r.stream.size(), &c->compatibility, nullptr),
              ORVANE_MESH_REPLAY_COMPLETE);

    // The racer and the actor world belong to the caller, so their state can be examined after the
    // playback stops, also when it stops early. The item world is made new for each playback.
    const auto play = [&](const std::vector<uint8_t>& bytes, orvane_mesh_racer& again,
                          orvane_mesh_course_actors& world, std::string& log) {
        orvane_replay_memory in{const_cast<uint8_t*>(bytes.data()), bytes.size(), 0};
        orvane_replay_reader reader{};
        orvane_replay_memory_reader(&reader, &in);
        std::unique_ptr<orvane_mesh_items> items = mesh_tt_v3_items(*c);
        log_capture capture;
        orvane_mesh_replay_playback p{};
        uint32_t status = orvane_mesh_replay_playback_init_actors(&p, &reader, &c->compatibility, &again,
                                                                  items.get(), c->owner(), &world,
                                                                  c->actors_config.get());
        while (status == ORVANE_MESH_REPLAY_OK) status = orvane_mesh_replay_playback_tick(&p, &capture.writer);
        log = capture.text();
        return status;
    };
    orvane_mesh_racer again = start;
    // Playback advances the actors in place, so it gets a copy. c->actors stays at the start state
    // and is used again for the second playback.
    auto world = std::make_unique<orvane_mesh_course_actors>(*c->actors);
    std::string log;
    EXPECT_EQ(play(r.stream, again, *world, log), ORVANE_MESH_REPLAY_COMPLETE) << log;
    EXPECT_EQ(orvane_mesh_time_trial_checksum(&again.run), orvane_mesh_time_trial_checksum(&r.racer.run));
    EXPECT_EQ(orvane_mesh_course_actors_checksum(world.get()), orvane_mesh_course_actors_checksum(r.actors.get()));

    // The actor checksum of the record of tick 250 (records follow the 128-byte header and the
    // 176-byte state, 40 bytes each, the actor checksum at +32): the playback stops before it
    // and leaves the actor world of tick 249.
    std::vector<uint8_t> flipped = r.stream;
    // The changed byte is at 128 + 176 + 40 * 249 + 32 = 10296. Only the actor checksum is
    // touched, so a playback that compared just the racer's state would miss it.
    flipped[128 + 176 + 40 * 249 + 32] ^= 1;
    // The first playback ran the racer and the actors to the finish, so both return to the start
    // state before the second one.
    again = start;
    *world = *c->actors;
    EXPECT_EQ(play(flipped, again, *world, log), ORVANE_MESH_REPLAY_DIVERGED);
    EXPECT_EQ(log, "3D replay tick=250: state checksum differs\n");
    EXPECT_EQ(again.run.tick, 249u);
    // The expected value is read from the undamaged stream: 248 records precede that of tick 249,
    // so its actor checksum is at 128 + 176 + 40 * 248 + 32 = 10256.
    EXPECT_EQ(orvane_mesh_course_actors_checksum(world.get()),
              orvane_le64(r.stream.data() + 128 + 176 + 40 * 248 + 32));
}

TEST(MeshReplayActors, VersionThreeRunsPlayToComplete) {
    // The first case has no item world and therefore also goes through the refusal of the plain
    // tick. The second runs items, actors and a sky together.
    const v3_case cases[] = {
        {"sky only", 4, false, false},
        {"items and actors under a sky", 0, true, true},
    };
    for (const v3_case& k : cases) v3_round_trip(k);
}

}  // namespace
