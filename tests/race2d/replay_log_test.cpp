// The text replay log on the synthetic loop: record then verify with pause, restart and
// rescue in all three formats, byte-identical logs, every rejection with exactly its report
// line, the state checksum's families and sign extension, and the file variants.
#include "race2d/replay_log.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/fnv.h"
#include "pack/course_open.h"
#include "race2d/driving_aids.h"
#include "race2d/driving_profile.h"
#include "support/allocation_counter.h"
#include "support/fixture_pack.h"
#include "support/steering_aid_buttons.h"
#include "support/time_trial_loop.h"

namespace {

// The rules of a built-in profile (1 modern, 2 with air), opened from its payload.
orvane_modern_drift_rules built_in_rules(uint32_t profile) {
    // The last two members are placeholders: the payload call on the next line returns the data
    // and writes its size through the pointer. The rules come back by value, so the caller decides
    // how long they live.
    orvane_asset_pack_section section{ORVANE_MODERN_DRIFT_KIND, 1, profile, 2, profile, nullptr, 0};
    section.data = orvane_driving_profile_payload(profile, &section.size);
    orvane_modern_drift_rules rules{};
    EXPECT_EQ(orvane_modern_drift_asset_open(&section, &rules), 1);
    return rules;
}

// The profile comes from a C-style create call and has to go back through its matching free
// function, not through delete.
struct profile_deleter {
    void operator()(orvane_driving_profile* p) const { orvane_driving_profile_free(p); }
};

// Owns a race together with everything it was opened from, on one of two courses. The synthetic
// variant stores the address of its own modern rules inside the loop, so an object must stay where
// it was constructed: moving it would leave those pointers behind.
struct replay_race {
    std::unique_ptr<time_trial_loop> loop;
    orvane_modern_drift_rules modern{};
    // Races on fixture.pack's course: the pack, the profile composed over it, the opened race.
    std::unique_ptr<fixture_pack_file> pack;
    // Declared after the pack so that it is destroyed before it, since the profile is composed
    // over the pack's view.
    std::unique_ptr<orvane_driving_profile, profile_deleter> profile;
    std::unique_ptr<orvane_recovered_race> course;
    std::unique_ptr<orvane_race_rules> course_rules;
    // Owns nothing: it points into the loop or into the course rules, whichever constructor ran,
    // and lets the reset work the same way for both.
    const orvane_race_rules* rules = nullptr;
    std::unique_ptr<orvane_recovered_time_trial> race = std::make_unique<orvane_recovered_time_trial>();

    // Profile 0 classic, 1 modern, 2 modern with air, on the synthetic loop.
    explicit replay_race(int profile_number, uint16_t laps = 3) : loop(time_trial_loop_make(1, laps)) {
        if (profile_number != 0) {
            modern = built_in_rules(static_cast<uint32_t>(profile_number));
            // Both the race rules and the driver tables take the pointer, and both must have it
            // before the race is initialised below. Profile 0 leaves them as the loop made them.
            loop->rules->modern_drift_rules = &modern;
            loop->rules->driver_tables.modern_rules = &modern;
        }
        rules = loop->rules.get();
        fresh();
    }
    // The same on fixture.pack's course, the profile composed over the pack as the game does.
    replay_race(int profile_number, const char* /*fixture*/) : pack(fixture_pack_build()) {
        // The second parameter is not read. It only selects this constructor over the one that
        // takes a lap count.
        EXPECT_EQ(pack->status, 0);
        const orvane_asset_pack* view = &pack->view;
        if (profile_number != 0) {
            // From here on the composed view replaces the plain one, so the course is both
            // selected and opened through the profile. With profile 0 the pack's own view is used.
            profile.reset(orvane_driving_profile_create(&pack->view, static_cast<uint32_t>(profile_number)));
            EXPECT_NE(profile, nullptr);
            view = orvane_driving_profile_pack(profile.get());
        }
        orvane_content_selection selection{};
        EXPECT_EQ(orvane_content_registry_select(view, FIXTURE_PACK_COURSE_ID, 1, &selection), ORVANE_CONTENT_OK);
        course = std::make_unique<orvane_recovered_race>();
        course_rules = std::make_unique<orvane_race_rules>();
        EXPECT_EQ(orvane_course_open_race(view, &selection, course.get(), course_rules.get(), 0), 0);
        rules = course_rules.get();
        fresh();
    }
    // Puts the race back to its start state from the same rules. Verification calls this before
    // each log, because a log describes a race from its first tick, whatever the race object did
    // before.
    void fresh() { EXPECT_EQ(orvane_recovered_time_trial_init(race.get(), rules), 0); }
};

// A memory log writer that grows.
struct text_writer {
    // The buffer has a fixed size of 1 << 22 = 4,194,304 bytes, and what grows is the write
    // position. The memory record points into the buffer and the writer is bound to the memory
    // record, so the buffer must be declared first and the object must not be copied.
    std::vector<uint8_t> bytes = std::vector<uint8_t>(1 << 22);
    orvane_replay_memory memory{bytes.data(), bytes.size(), 0};
    orvane_replay_writer writer{};
    text_writer() { orvane_replay_memory_writer(&writer, &memory); }
    // Takes only the bytes up to the write position; the rest of the buffer is still zeros.
    std::string text() const { return std::string(reinterpret_cast<const char*>(bytes.data()), memory.position); }
};

// Records `ticks` aided ticks with a pause at 300 (20 paused ticks), a rescue at 500 and a
// restart at 900.
std::string record(replay_race& r, uint32_t ticks) {
    text_writer out;
    orvane_recovered_time_trial& race = *r.race;
    EXPECT_EQ(orvane_recovered_replay_write_header(&out.writer, &race), 1);
    // Numbers the tick lines alone. Action lines take no number, and a restart does not set the
    // count back, so the numbers run from 0 to ticks - 1 without a gap.
    uint32_t line = 0;
    for (uint32_t k = 0; k < ticks; ++k) {
        // Pauses at 300 and resumes at 320, so ticks 300 to 319 are recorded while paused. Each
        // action is applied and written ahead of the tick it precedes, which is the order in which
        // a replay meets it. Runs of 300 ticks or fewer contain no action lines at all, and
        // several tests below count on that.
        if (k == 300 || k == 320) {
            orvane_recovered_time_trial_set_paused(&race, k == 300);
            EXPECT_EQ(orvane_recovered_replay_write_action(&out.writer, ORVANE_RECOVERED_REPLAY_PAUSE, k == 300), 1);
        }
        if (k == 500) {
            EXPECT_EQ(orvane_recovered_time_trial_rescue(&race), 0);
            EXPECT_EQ(orvane_recovered_replay_write_action(&out.writer, ORVANE_RECOVERED_REPLAY_RESCUE, 0), 1);
        }
        if (k == 900) {
            EXPECT_EQ(orvane_recovered_time_trial_restart(&race), 0);
            EXPECT_EQ(orvane_recovered_replay_write_action(&out.writer, ORVANE_RECOVERED_REPLAY_RESTART, 0), 1);
        }
        // The buttons are worked out from the state before the tick, and the same byte goes to the
        // race and to the log. The log line is written after the tick because it holds the state
        // that the tick produced.
        const uint8_t buttons = aid_buttons(race);
        uint32_t phase = 0;
        EXPECT_EQ(orvane_recovered_time_trial_tick(&race, buttons, &phase), 0);
        EXPECT_EQ(orvane_recovered_replay_write_tick(&out.writer, line++, buttons, phase, &race), 1);
    }
    EXPECT_EQ(out.writer.error, 0u);
    return out.text();
}

// What one verification gave: the return value, the complete report text and the tick count, which
// keeps its preset value when the run does not write it.
struct verdict {
    int result;
    std::string report;
    size_t ticks;
};

// Replays a log against a race that is first put back to its start. The race is left in the state
// the replay reached, which one test reads afterwards.
verdict verify(replay_race& r, const std::string& log) {
    r.fresh();
    // The memory reader's record takes a pointer to writable bytes, so it is given a copy and the
    // caller's log stays as it was.
    std::string copy = log;
    orvane_replay_memory in{reinterpret_cast<uint8_t*>(copy.data()), copy.size(), 0};
    orvane_replay_reader reader;
    orvane_replay_memory_reader(&reader, &in);
    text_writer report;
    // An arbitrary preset, so that a test can tell "not written" from a count of 0.
    size_t ticks = 12345;
    const int result = orvane_recovered_replay_run(&reader, r.race.get(), &report.writer, &ticks);
    return {result, report.text(), ticks};
}

// Each piece keeps its line feed, so joining the pieces gives the same log back. The log must end
// in a line feed: without one the search finds nothing, and the position would wrap round to 0 and
// start again.
std::vector<std::string> split_lines(const std::string& log) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < log.size()) {
        const size_t end = log.find('\n', at);
        lines.push_back(log.substr(at, end - at + 1));
        at = end + 1;
    }
    return lines;
}

// Adds no separators, so a replaced line must bring its own line feed.
std::string join(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines) s += l;
    return s;
}

// The fields of one line, split at spaces (the line feed dropped).
std::vector<std::string> fields_of(std::string line) {
    // Each single space separates, so two in a row give an empty field. In a tick line, fields 0
    // to 4 are the tag, tick, buttons, disposition and checksum; value number v is at 5 + v and
    // the lap ticks come last. The tests below index lines in this way.
    if (!line.empty() && line.back() == '\n') line.pop_back();
    std::vector<std::string> f;
    size_t at = 0;
    for (;;) {
        const size_t end = line.find(' ', at);
        f.push_back(line.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos) return f;
        at = end + 1;
    }
}

// The reverse of the split above, with single spaces and a line feed. Text put into a field may
// contain blanks itself, which is how some tests add extra ones.
std::string unfields(const std::vector<std::string>& f) {
    std::string s;
    for (size_t i = 0; i < f.size(); ++i) s += (i ? " " : "") + f[i];
    return s + "\n";
}

// The names are checked at the edges where a format's values end: 197 is the last classic one, 198
// the first modern one, 204 the first for air and 209 the last of all, so 210 has no name. The
// formats run from 66 to 68, and the numbers on either side have no values.
TEST(RecoveredReplay, ValueNamesAndCounts) {
    EXPECT_STREQ(orvane_recovered_replay_value_name(0), "phase");
    EXPECT_STREQ(orvane_recovered_replay_value_name(31), "mushrooms_remaining");
    EXPECT_STREQ(orvane_recovered_replay_value_name(57), "next_route_index");
    EXPECT_STREQ(orvane_recovered_replay_value_name(72), "recovery_timer");
    EXPECT_STREQ(orvane_recovered_replay_value_name(118), "cirrel_warning_turn");
    EXPECT_STREQ(orvane_recovered_replay_value_name(164), "ambient_digest");
    EXPECT_STREQ(orvane_recovered_replay_value_name(180), "main_visual_rng_state");
    EXPECT_STREQ(orvane_recovered_replay_value_name(197), "impact_effect_digest_hi");
    EXPECT_STREQ(orvane_recovered_replay_value_name(198), "modern_charge_ticks");
    EXPECT_STREQ(orvane_recovered_replay_value_name(204), "air_ticks");
    EXPECT_STREQ(orvane_recovered_replay_value_name(209), "air_last_applied");
    EXPECT_EQ(orvane_recovered_replay_value_name(210), nullptr);
    EXPECT_EQ(orvane_recovered_replay_value_count(65), 0u);
    EXPECT_EQ(orvane_recovered_replay_value_count(69), 0u);
}

class RecoveredReplayFormats : public ::testing::TestWithParam<int> {};

// Records 1500 ticks that include all the actions, checks the shape of the log, replays it, and
// then records again with a new race to show that equal runs give equal bytes.
TEST_P(RecoveredReplayFormats, RecordThenVerifyWithPauseRescueAndRestart) {
    const int profile = GetParam();
    replay_race r(profile);
    const std::string log = record(r, 1500);
    const std::vector<std::string> lines = split_lines(log);
    // The header, 1500 tick lines and four action lines: pause on, pause off, rescue and restart.
    ASSERT_EQ(lines.size(), 1u + 1500 + 4);
    const std::vector<std::string> header = fields_of(lines[0]);
    // The tag, the format, the initial checksum, eight key words at indexes 3 to 10, and the
    // digest at 11. The digest's 32 bytes take 64 hexadecimal digits.
    ASSERT_EQ(header.size(), 12u);
    EXPECT_EQ(header[0], "TOVA-RECOVERED-REPLAY");
    EXPECT_EQ(header[1], std::to_string(66 + profile));
    EXPECT_EQ(header[3], "1") << "course id";
    EXPECT_EQ(header[7], "2");
    EXPECT_EQ(header[11].size(), 64u);
    // "T", tick, buttons, disposition, checksum, the values and three lap ticks.
    const size_t values[] = {198, 204, 210};
    const std::vector<std::string> first = fields_of(lines[1]);
    // For the classic profile this is 5 + 198 + 3 = 206 fields.
    EXPECT_EQ(first.size(), 5 + values[profile] + 3);
    EXPECT_EQ(first[0], "T");
    EXPECT_EQ(first[1], "0");
    EXPECT_EQ(first[2].size(), 4u);
    EXPECT_EQ(first[4].size(), 8u);
    // Tick k is on line k + 1 plus the actions before it. The pause stands just ahead of tick 300
    // at 301, the resume at 1 + 320 + 1 = 322, the rescue at 1 + 500 + 2 = 503 and the restart at
    // 1 + 900 + 3 = 904.
    EXPECT_EQ(lines[301], "A pause 1\n");
    EXPECT_EQ(lines[322], "A pause 0\n");
    EXPECT_EQ(lines[503], "A rescue\n");
    EXPECT_EQ(lines[904], "A restart\n");

    const verdict v = verify(r, log);
    EXPECT_EQ(v.report, "recovered replay: PASS 1500 tick(s)\n");
    EXPECT_EQ(v.result, 1);
    EXPECT_EQ(v.ticks, 1500u);

    // Two identical runs give identical logs.
    replay_race again(profile);
    EXPECT_EQ(record(again, 1500), log);
}

INSTANTIATE_TEST_SUITE_P(Profiles, RecoveredReplayFormats, ::testing::Values(0, 1, 2));

class RecoveredReplayOnTheFixtureCourse : public ::testing::TestWithParam<int> {};

// The same round trip on the packed course and for twice as long. The course is opened through the
// pack and the composed profile, so this also covers values that depend on that path.
TEST_P(RecoveredReplayOnTheFixtureCourse, RecordThenVerifyWithPauseRescueAndRestart) {
    const int profile = GetParam();
    replay_race r(profile, "fixture");
    const std::string log = record(r, 3000);
    const size_t values[] = {198, 204, 210};
    const std::vector<std::string> lines = split_lines(log);
    EXPECT_EQ(fields_of(lines[0])[1], std::to_string(66 + profile));
    EXPECT_EQ(fields_of(lines[1]).size(), 5 + values[profile] + 3);
    const verdict v = verify(r, log);
    EXPECT_EQ(v.report, "recovered replay: PASS 3000 tick(s)\n");
    EXPECT_EQ(v.result, 1);
    replay_race again(profile, "fixture");
    EXPECT_EQ(record(again, 3000), log);
}

INSTANTIATE_TEST_SUITE_P(Profiles, RecoveredReplayOnTheFixtureCourse, ::testing::Values(0, 1, 2));

// Uses profile 2, whose lines carry the most values, and 400 ticks, which include a pause. The
// reader is set up by hand because the verify helper allocates a copy of the log and a report
// buffer.
TEST(RecoveredReplay, VerifyingAllocatesNothing) {
    replay_race r(2);
    std::string log = record(r, 400);
    r.fresh();
    orvane_replay_memory in{reinterpret_cast<uint8_t*>(log.data()), log.size(), 0};
    orvane_replay_reader reader;
    orvane_replay_memory_reader(&reader, &in);
    size_t ticks = 0;
    allocation_count_begin();
    // No report writer is passed, so a passing run has to do without one and still return 1 and
    // the tick count.
    const int result = orvane_recovered_replay_run(&reader, r.race.get(), nullptr, &ticks);
    EXPECT_EQ(allocation_count_end(), 0u);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(ticks, 400u);
}

// Recording goes on until the race finishes, so the log covers the finish itself. The shared
// recorder does not serve here, because it runs a fixed number of ticks and would rescue and
// restart on the way.
TEST(RecoveredReplay, AWholeRaceVerifies) {
    replay_race r(0, 1);
    text_writer out;
    ASSERT_EQ(orvane_recovered_replay_write_header(&out.writer, r.race.get()), 1);
    uint32_t k = 0;
    // The bound ends the loop if the driver gets stuck; the phase check after it then fails the
    // test, so such a log is not verified as a whole race.
    while (r.race->runtime.session.phase != ORVANE_RACE_PHASE_FINISHED && k < 20000) {
        const uint8_t buttons = aid_buttons(*r.race);
        uint32_t phase = 0;
        ASSERT_EQ(orvane_recovered_time_trial_tick(r.race.get(), buttons, &phase), 0);
        ASSERT_EQ(orvane_recovered_replay_write_tick(&out.writer, k++, buttons, phase, r.race.get()), 1);
    }
    ASSERT_EQ(r.race->runtime.session.phase, ORVANE_RACE_PHASE_FINISHED);
    const verdict v = verify(r, out.text());
    EXPECT_EQ(v.result, 1);
    EXPECT_EQ(v.report, "recovered replay: PASS " + std::to_string(k) + " tick(s)\n");
    // Verification started the race afresh, so this lap was completed by the replay and not by the
    // recording.
    EXPECT_EQ(r.race->runtime.session.laps_completed, 1);
}

TEST(RecoveredReplay, EveryRejectionGivesItsOneLine) {
    replay_race r(0);
    const std::string log = record(r, 40);
    const std::vector<std::string> lines = split_lines(log);
    const std::vector<std::string> header = fields_of(lines[0]);
    const std::vector<std::string> tick5 = fields_of(lines[6]);

    // The edits work on copies of the lines, so one case cannot affect the next.
    auto with_header = [&](std::vector<std::string> h) {
        std::vector<std::string> l = lines;
        l[0] = unfields(h);
        return join(l);
    };
    auto with_line = [&](size_t index, const std::string& text) {
        std::vector<std::string> l = lines;
        l[index] = text;
        return join(l);
    };
    // Only for the decimal fields: the tick, the disposition, the values and the lap ticks. The
    // buttons and the checksum are hexadecimal and are replaced as text.
    auto with_field = [&](size_t field, long long delta) {
        std::vector<std::string> f = tick5;
        f[field] = std::to_string(std::stoll(f[field]) + delta);
        return with_line(6, unfields(f));
    };
    auto changed = [&](size_t index, const std::string& value) {
        std::vector<std::string> h = header;
        h[index] = value;
        return with_header(h);
    };
    // The log holds checksums in hexadecimal but the report prints them in decimal, so the
    // expected text needs the conversion.
    const std::string checksum_value = std::to_string(std::stoul(header[2], nullptr, 16));
    const std::string tick5_checksum = std::to_string(std::stoul(tick5[4], nullptr, 16));
    std::vector<std::string> bad_checksum = tick5;
    bad_checksum[4] = "00000000";
    std::vector<std::string> over_buttons = tick5;
    // 0x0100 is 256, the first number that does not fit the one byte of buttons.
    over_buttons[2] = "0100";
    std::vector<std::string> huge = tick5;
    // Twenty nines are more than 2^64, which is 18446744073709551616, so the number cannot be held
    // in 64 bits.
    huge[5 + 8] = "99999999999999999999";
    const std::string x = tick5[5 + 1];
    // The first of the three lap ticks, which follow the 198 classic values.
    const std::string lap0 = tick5[5 + 198];
    const std::string cut = "recovered replay line 7: tick record cut short or malformed\n";

    // In a divergence, "expected" is what the log holds and "actual" what the race gave: a scene
    // clock recorded as 6 and edited to 5 reads "expected 5 actual 6". A tick line's own number is
    // the exception, where "expected" is the running count and "actual" the number read, or 0 if
    // none could be read.
    struct rejection {
        const char* what;
        // A limit case sits just past its limit: 4294967296 is 2^32, and the pause value
        // 4294967297 would become a valid 1 if it were cut to 32 bits.
        std::string log;
        std::string report;
    } rejections[] = {
        {"format 65", changed(1, "65"), "recovered replay invalid header\n"},
        {"format 69", changed(1, "69"), "recovered replay invalid header\n"},
        {"a 63-digit digest", changed(11, header[11].substr(1)), "recovered replay invalid header\n"},
        {"a 65-digit digest", changed(11, header[11] + "0"), "recovered replay invalid header\n"},
        {"a digest that is not hexadecimal", changed(11, "g" + header[11].substr(1)),
         "recovered replay invalid header\n"},
        {"a key word above 32 bits", changed(3, "4294967296"), "recovered replay invalid header\n"},
        {"another tag", "TOVA-RECOVERED-REPLAX" + log.substr(21), "recovered replay invalid header\n"},
        {"no header", "", "recovered replay invalid header\n"},
        {"another course", changed(3, "2"), "recovered replay compatibility mismatch\n"},
        {"another digest", changed(11, std::string(64, 'f')), "recovered replay compatibility mismatch\n"},
        {"a modern log", changed(1, "67"), "recovered replay compatibility mismatch\n"},
        {"a changed header checksum", changed(2, "00000000"),
         "recovered replay divergence tick 0 field initial_state_checksum expected 0 actual " + checksum_value +
             "\n"},
        {"a first tick line numbered 1", with_line(1, "T 1" + lines[1].substr(3)),
         "recovered replay divergence tick 0 field tick expected 0 actual 1\n"},
        {"a tick number that does not parse", with_line(1, "T x" + lines[1].substr(3)),
         "recovered replay divergence tick 0 field tick expected 0 actual 0\n"},
        {"buttons above 255", with_line(6, unfields(over_buttons)),
         "recovered replay divergence tick 5 field tick expected 5 actual 5\n"},
        {"a flipped disposition", with_field(3, 1),
         "recovered replay divergence tick 5 field disposition expected " + std::to_string(std::stoll(tick5[3]) + 1) +
             " actual " + tick5[3] + "\n"},
        {"a flipped position", with_field(5 + 1, 1),
         "recovered replay divergence tick 5 field position_x_q16 expected " + std::to_string(std::stoll(x) + 1) +
             " actual " + x + "\n"},
        {"a flipped scene clock", with_field(5 + 107, -1),
         "recovered replay divergence tick 5 field scene_clock expected 5 actual 6\n"},
        {"a flipped impact digest", with_field(5 + 197, 1),
         "recovered replay divergence tick 5 field impact_effect_digest_hi expected " +
             std::to_string(std::stoll(tick5[5 + 197]) + 1) + " actual " + tick5[5 + 197] + "\n"},
        {"a flipped lap tick", with_field(5 + 198, 1),
         "recovered replay divergence tick 5 field lap_ticks expected " + std::to_string(std::stoll(lap0) + 1) +
             " actual " + lap0 + "\n"},
        {"a flipped checksum", with_line(6, unfields(bad_checksum)),
         "recovered replay divergence tick 5 field checksum expected 0 actual " + tick5_checksum + "\n"},
        {"a line not starting with T", with_line(6, "X" + lines[6].substr(1)), "recovered replay invalid record 5\n"},
        {"a tab-less T", with_line(6, "T0" + lines[6].substr(3)), "recovered replay invalid record 5\n"},
        {"an empty line", with_line(6, "\n"), "recovered replay invalid record 5\n"},
        {"an unknown action", with_line(6, "A jump\n"), "recovered replay invalid record 5\n"},
        // Malformed pause and numeric fields name the log's line (the header is line 1).
        {"a malformed pause", with_line(6, "A pause 2\n"), "recovered replay line 7: malformed pause action\n"},
        {"a pause with trailing text", with_line(6, "A pause 1 x\n"), "recovered replay line 7: malformed pause action\n"},
        {"a pause above 32 bits", with_line(6, "A pause 4294967297\n"),
         "recovered replay line 7: malformed pause action\n"},
        {"a missing value", with_line(6, unfields(std::vector<std::string>(tick5.begin(), tick5.end() - 1))), cut},
        {"a value beyond 64 bits", with_line(6, unfields(huge)), cut},
        {"trailing text", with_line(6, lines[6].substr(0, lines[6].size() - 1) + " 7\n"), cut},
        {"a lap tick above 32 bits", with_field(5 + 200, 4294967296LL), cut},
        {"a last line cut short", log.substr(0, log.size() - 20), "recovered replay line " + std::to_string(lines.size()) + ": tick record cut short or malformed\n"},
    };
    for (const rejection& c : rejections) {
        SCOPED_TRACE(c.what);
        const verdict v = verify(r, c.log);
        EXPECT_EQ(v.result, 0);
        EXPECT_EQ(v.report, c.report);
        EXPECT_EQ(v.ticks, 12345u) << "no tick count on failure";
    }

    // A header alone passes with 0 ticks; a reader error after a complete log fails.
    const verdict alone = verify(r, lines[0]);
    EXPECT_EQ(alone.result, 1);
    EXPECT_EQ(alone.report, "recovered replay: PASS 0 tick(s)\n");
    EXPECT_EQ(alone.ticks, 0u);

    // Hands out the whole log byte by byte and then reports an error where a normal source would
    // end. Every tick has matched by then, yet the run must not pass.
    struct failing_after {
        const std::string* text;
        size_t at;
    } source{&log, 0};
    orvane_replay_reader reader{&source, [](void* context, uint8_t* byte) {
                                    auto* s = static_cast<failing_after*>(context);
                                    if (s->at == s->text->size()) return -1;
                                    *byte = static_cast<uint8_t>((*s->text)[s->at++]);
                                    return 1;
                                },
                                0};
    r.fresh();
    text_writer report;
    // A null tick count pointer is accepted here, and the failure is still reported through the
    // writer.
    EXPECT_EQ(orvane_recovered_replay_run(&reader, r.race.get(), &report.writer, nullptr), 0);
    EXPECT_EQ(report.text(), "recovered replay read error after line " + std::to_string(lines.size()) + "\n");
    text_writer no_reader;
    // A missing reader gives the same report as an empty log.
    EXPECT_EQ(orvane_recovered_replay_run(nullptr, r.race.get(), &no_reader.writer, nullptr), 0);
    EXPECT_EQ(no_reader.text(), "recovered replay invalid header\n");
}

// A recorded value may be spelt any way the number reader takes (a plus sign, leading zeros past
// 18 digits, several blanks or a tab before it); a value run into other text is no value.
TEST(RecoveredReplay, ValueSpellingsTheReaderTakes) {
    replay_race r(0);
    const std::string log = record(r, 12);
    const std::vector<std::string> lines = split_lines(log);
    const std::vector<std::string> tick5 = fields_of(lines[6]);
    auto with_tick5 = [&](const std::string& text) {
        std::vector<std::string> l = lines;
        l[6] = text;
        return join(l);
    };
    // The text may carry blanks, since the line is put together with single spaces around it.
    auto spelt = [&](size_t field, const std::string& text) {
        std::vector<std::string> f = tick5;
        f[field] = text;
        return with_tick5(unfields(f));
    };
    const std::string x = tick5[5 + 1];
    const bool negative = x[0] == '-';
    const std::string digits = negative ? x.substr(1) : x;
    // Pads to 24 digits after the sign. An eight-digit value gets 16 zeros, so the spelling is
    // longer than any 64-bit number while the value stays small.
    const std::string padded = (negative ? "-" : "") + std::string(24 - digits.size(), '0') + digits;
    const std::string signed_x = negative ? x : "+" + x;
    // With the separator that is already there, the third spelling has two spaces and a tab before
    // the value, and the fourth has two spaces after one.
    for (const std::string& candidate : {spelt(5 + 1, padded), spelt(5 + 1, signed_x), spelt(5 + 1, " \t" + x),
                                         spelt(5 + 2, tick5[5 + 2] + " ")}) {
        EXPECT_EQ(verify(r, candidate).result, 1) << candidate.substr(0, 400);
    }
    // Leading zeros to every width around the eight-character steps and the 18-digit limit.
    for (size_t width = digits.size(); width <= 19; ++width) {
        const std::string zeros = (negative ? "-" : "") + std::string(width - digits.size(), '0') + digits;
        EXPECT_EQ(verify(r, spelt(5 + 1, zeros)).result, 1) << zeros;
    }
    // '/' and ':' are the characters just before '0' and just after '9', so a digit test that is
    // off by one at either end would let them through. A one followed by 19 nines has 20 digits
    // and exceeds 64 bits, and a lone minus sign has no digits.
    for (const std::string& candidate : {spelt(5 + 1, x + "a"), spelt(5 + 1, "-"),
                                         spelt(5 + 1, "1" + std::string(19, '9')), spelt(5 + 1, x + "/"),
                                         spelt(5 + 1, x + ":"), spelt(5 + 1, "0" + x.substr(negative ? 1 : 0) + "5:")}) {
        const verdict v = verify(r, candidate);
        EXPECT_EQ(v.result, 0);
        EXPECT_EQ(v.report, "recovered replay line 7: tick record cut short or malformed\n");
    }
}

// A wrong checksum is the divergence of its own tick whatever the next line is (a tick line of
// either shape, an action that moves or resets the race, a broken line) or when the log ends
// there: the state it covers is the one after that tick.
TEST(RecoveredReplay, WrongChecksumNamesItsTickWhateverFollows) {
    replay_race r(0);
    const std::string log = record(r, 40);
    const std::vector<std::string> lines = split_lines(log);
    std::vector<std::string> tick5 = fields_of(lines[6]);
    const std::string expected = "recovered replay divergence tick 5 field checksum expected 0 actual " +
                                 std::to_string(std::stoul(tick5[4], nullptr, 16)) + "\n";
    tick5[4] = "00000000";
    // The line for tick 6 with a tab after its tag. It means the same as the original line but
    // does not begin with the same bytes.
    std::string tabbed = lines[7];
    tabbed[1] = '\t';
    // If the reader acted on the next line before settling the checksum, a restart or a rescue
    // would change the state being hashed, and a broken line would put its own report first.
    const std::string next_cases[] = {lines[7], tabbed, "A pause 1\n", "A pause 2\n", "A restart\n",
                                      "A rescue\n", "X\n", lines[7].substr(0, lines[7].size() / 2) + "\n"};
    for (const std::string& next : next_cases) {
        SCOPED_TRACE(next.substr(0, 20));
        std::vector<std::string> l = lines;
        l[6] = unfields(tick5);
        l[7] = next;
        const verdict v = verify(r, join(l));
        EXPECT_EQ(v.result, 0);
        EXPECT_EQ(v.report, expected);
    }
    // Seven lines are the header and ticks 0 to 5, so the wrong checksum is the last thing in the
    // log.
    std::vector<std::string> ending(lines.begin(), lines.begin() + 7);
    ending[6] = unfields(tick5);
    const verdict v = verify(r, join(ending));
    EXPECT_EQ(v.result, 0);
    EXPECT_EQ(v.report, expected);
}

// The reader keeps what each value read as on the line before: a value spelt the same reads
// the same, whatever shape the lines between had, and a value spelt as on an earlier line
// still reads as that line's value. A value that returns to an earlier spelling after a line
// in another shape (a tab before a field, capitals or a prefix in the hexadecimal fields, a
// carriage return) must not keep the other line's value.
TEST(RecoveredReplay, ValuesSpeltAsOnTheLineBefore) {
    // 240 ticks stop short of the first pause, so every line after the header is a tick line.
    replay_race r(0);
    const std::string log = record(r, 240);
    std::vector<std::string> lines = split_lines(log);
    // A value that reads a, b, a on three lines running (line 1 is tick 0).
    size_t line = 0, field = 0;
    for (size_t l = 2; l + 1 < lines.size() && line == 0; ++l) {
        const std::vector<std::string> before = fields_of(lines[l - 1]), here = fields_of(lines[l]),
                                       after = fields_of(lines[l + 1]);
        if (before[0] != "T" || here[0] != "T" || after[0] != "T") continue;
        for (size_t f = 5; f < 5 + ORVANE_RECOVERED_REPLAY_CLASSIC_VALUES && line == 0; ++f)
            if (before[f] == after[f] && here[f] != before[f]) line = l, field = f;
    }
    ASSERT_NE(line, 0u) << "no value reads a, b, a on three lines running";
    // Replaces only the middle line of the three, so the line after it returns to the spelling of
    // the line before.
    auto reshaped = [&](const std::string& text) {
        std::vector<std::string> l = lines;
        l[line] = text;
        return join(l);
    };
    std::vector<std::string> f = fields_of(lines[line]);
    auto spelt = [&](size_t index, const std::string& text) {
        std::vector<std::string> g = f;
        g[index] = text;
        return unfields(g);
    };
    // Shapes that the line's start already sets apart (a tab before the first value, the
    // hexadecimal fields spelt otherwise), so that the line's other values are read wholly anew.
    std::string tabbed;
    // Puts a tab before field 5, the first value, and single spaces everywhere else.
    for (size_t i = 0; i < f.size(); ++i) tabbed += (i == 0 ? "" : i == 5 ? "\t"
                                                                          : " ") +
                                                    f[i];
    tabbed += "\n";
    std::string crlf = unfields(f);
    // Goes in just before the line feed, so the line ends in a carriage return and a line feed.
    crlf.insert(crlf.size() - 1, "\r");
    std::string upper = f[4];
    // The cast matters because toupper is only defined for values of unsigned char and end of
    // file.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const bool negative = f[field][0] == '-';
    // A positive value gets an explicit plus sign so that its spelling really differs from the
    // recorded one. A negative value already has its sign, and only the spelling with ten zeros
    // changes it.
    const std::string sign = negative ? "-" : "+";
    const std::string digits = f[field].substr(negative ? 1 : 0);
    // All of these spell the same numbers as the recorded line, so each log must still pass,
    // including the line after, where the value goes back to its earlier spelling.
    for (const std::string& other : {tabbed, crlf, spelt(4, upper), spelt(4, "0x" + f[4]), spelt(2, "+" + f[2]),
                                     spelt(field, sign + digits), spelt(field, sign + "0000000000" + digits)}) {
        const verdict v = verify(r, reshaped(other));
        EXPECT_EQ(v.result, 1) << other.substr(0, 200) << v.report;
    }

    // The line after spelt as the line before it: it reads as that line, and differs.
    const std::vector<std::string> here = fields_of(lines[line]);
    std::vector<std::string> next = fields_of(lines[line + 1]);
    // The race gives a, b, a, and this makes the log say a, b, b. A reader that kept the value
    // from two lines before would see a here and miss the difference.
    next[field] = here[field];
    lines[line + 1] = unfields(next);
    const verdict v = verify(r, join(lines));
    EXPECT_EQ(v.result, 0);
    // The recorded b is "expected" and the true a is "actual". The true value is taken from the
    // original log, because the edited line no longer holds it.
    EXPECT_EQ(v.report, "recovered replay divergence tick " + next[1] + " field " +
                            orvane_recovered_replay_value_name(field - 5) + " expected " + here[field] + " actual " +
                            fields_of(split_lines(log)[line + 1])[field] + "\n");
}

// Each tick line is read against the line before it, so a field that grows or shrinks moves
// the rest of the line: the fields after it must still be read as themselves, a wrong one still
// named, and a field too many or too few still a malformed line.
TEST(RecoveredReplay, FieldsThatGrowOrShrinkMoveTheRestOfTheLine) {
    replay_race r(0);
    const std::vector<std::string> lines = split_lines(record(r, 40));
    const std::vector<std::string> tick9 = fields_of(lines[10]), tick10 = fields_of(lines[11]);
    const size_t last = tick10.size() - 1;
    // Value 100, well behind the fields that get longer, so a reader that lost its place would
    // show it here.
    const size_t far = 5 + 100;
    // The zeros go in after a minus sign, so the length changes and the number does not.
    auto zeros = [](const std::string& v, size_t n) {
        return v[0] == '-' ? "-" + std::string(n, '0') + v.substr(1) : std::string(n, '0') + v;
    };
    auto plus = [](const std::string& v, long long d) { return std::to_string(std::stoll(v) + d); };
    const std::string wrong_far = plus(tick10[far], 1), wrong_lap = plus(tick10[last], 7);
    const std::string far_report = "recovered replay divergence tick 10 field " +
                                   std::string(orvane_recovered_replay_value_name(far - 5)) + " expected " +
                                   wrong_far + " actual " + tick10[far] + "\n";
    const std::string lap_report =
        "recovered replay divergence tick 10 field lap_ticks expected " + wrong_lap + " actual " + tick10[last] + "\n";
    const std::string malformed = "recovered replay line 12: tick record cut short or malformed\n";
    using edits = std::vector<std::pair<size_t, std::string>>;
    // In the last two cases a "0" is slipped in after field 6. With that alone the line has a
    // field too many and is malformed. With the last field dropped as well, the count is right but
    // each later value has moved by one, so position_y_q16 reads the 0 and is the first to differ.
    const struct {
        edits before, here;
        bool drop_last, extra;
        std::string report;  // empty: the log verifies
    } cases[] = {
        {{}, {{6, zeros(tick10[6], 5)}}, false, false, ""},
        {{}, {{6, zeros(tick10[6], 17)}, {last, zeros(tick10[last], 3)}}, false, false, ""},
        {{{6, zeros(tick9[6], 9)}}, {}, false, false, ""},
        {{{6, zeros(tick9[6], 9)}, {far - 1, zeros(tick9[far - 1], 2)}}, {{7, zeros(tick10[7], 1)}}, false, false, ""},
        {{}, {{6, zeros(tick10[6], 5)}, {far, wrong_far}}, false, false, far_report},
        {{{6, zeros(tick9[6], 9)}}, {{far, wrong_far}}, false, false, far_report},
        {{}, {{far - 1, zeros(tick10[far - 1], 3)}, {far, wrong_far}}, false, false, far_report},
        {{}, {{6, zeros(tick10[6], 5)}, {last, wrong_lap}}, false, false, lap_report},
        {{{last, zeros(tick9[last], 4)}}, {{last, wrong_lap}}, false, false, lap_report},
        {{}, {}, true, false, malformed},
        {{}, {{6, zeros(tick10[6], 5)}}, true, false, malformed},
        {{}, {}, false, true, malformed},
        {{}, {{6, tick10[6] + " 0"}}, false, false, malformed},
        {{}, {{6, tick10[6] + " 0"}}, true, false, "recovered replay divergence tick 10 field position_y_q16 expected 0 actual " + tick10[7] + "\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> f9 = tick9, f10 = tick10;
        // The replacements use field numbers of the unedited line, so they come before a field is
        // removed from or added to the end.
        for (const auto& [field, text] : c.before) f9[field] = text;
        for (const auto& [field, text] : c.here) f10[field] = text;
        if (c.drop_last) f10.pop_back();
        if (c.extra) f10.push_back("0");
        std::vector<std::string> l = lines;
        l[10] = unfields(f9);
        l[11] = unfields(f10);
        SCOPED_TRACE(l[11].substr(0, 80));
        const verdict v = verify(r, join(l));
        EXPECT_EQ(v.result, c.report.empty() ? 1 : 0);
        EXPECT_EQ(v.report, c.report.empty() ? "recovered replay: PASS 40 tick(s)\n" : c.report);
    }
}

// The profiles write formats 66, 67 and 68. The mismatch comes from the header, before any tick is
// compared, and it is found both for an older format against a newer race and the other way round.
TEST(RecoveredReplay, ALogOfOneKindFailsAgainstAnother) {
    replay_race classic(0);
    replay_race modern(1);
    replay_race air(2);
    const std::string classic_log = record(classic, 10);
    const std::string modern_log = record(modern, 10);
    EXPECT_EQ(verify(modern, classic_log).report, "recovered replay compatibility mismatch\n");
    EXPECT_EQ(verify(air, modern_log).report, "recovered replay compatibility mismatch\n");
    EXPECT_EQ(verify(classic, modern_log).report, "recovered replay compatibility mismatch\n");
}

TEST(RecoveredReplay, InspectingAHeader) {
    // The accepted header has a 0x prefix, capitals in the digest and blanks at the end. The
    // refused ones have a checksum of nine hexadecimal digits, which is 2^32 and one too large for
    // 32 bits, then seven key words where eight are needed, and then text after the digest.
    struct header_case {
        const char* text;
        int result;
    } cases[] = {
        {"TOVA-RECOVERED-REPLAY 66 0xdeadbeef 1 2 3 4 5 6 7 8 "
         "000102030405060708090a0b0c0d0e0f101112131415161718191A1B1C1D1E1F  \n",
         1},
        {"TOVA-RECOVERED-REPLAY 66 100000000 1 2 3 4 5 6 7 8 "
         "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f\n",
         0},
        {"TOVA-RECOVERED-REPLAY 66 0 1 2 3 4 5 6 7 "
         "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f\n",
         0},
        {"TOVA-RECOVERED-REPLAY 66 0 1 2 3 4 5 6 7 8 "
         "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f x\n",
         0},
    };
    for (const header_case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string text = c.text;
        orvane_replay_memory in{reinterpret_cast<uint8_t*>(text.data()), text.size(), 0};
        orvane_replay_reader reader;
        orvane_replay_memory_reader(&reader, &in);
        orvane_recovered_replay_header h{};
        EXPECT_EQ(orvane_recovered_replay_inspect_header(&reader, &h), c.result);
        // Only the accepted header is checked field by field. Its digest counts up from 00 to 1F,
        // so its first and last bytes show that the order is kept.
        if (c.result) {
            EXPECT_EQ(h.format, 66u);
            EXPECT_EQ(h.initial_state_checksum, 0xDEADBEEFu);
            EXPECT_EQ(h.key_words[0], 1u);
            EXPECT_EQ(h.key_words[7], 8u);
            EXPECT_EQ(h.digest[0], 0x00);
            EXPECT_EQ(h.digest[31], 0x1F);
            EXPECT_EQ(in.position, text.size()) << "exactly the first line";
        }
    }
}

// The reference hash of a race with no families but one penguin: every value as 8 bytes.
struct reference_hash {
    // An independent 32-bit FNV-1a over 64-bit values, lowest byte first. A negative value passed
    // in as 64 bits therefore ends in 0xFF bytes, while one cut to 32 bits first ends in four zero
    // bytes.
    uint32_t h = TOVA_FNV1A32_OFFSET;
    void feed(uint64_t v) {
        for (int i = 0; i < 8; ++i) h = (h ^ static_cast<uint8_t>(v >> (8 * i))) * 0x01000193u;
    }
};

TEST(RecoveredReplayChecksum, FamiliesAndSignExtension) {
    replay_race r(0);
    orvane_recovered_time_trial& race = *r.race;
    const uint32_t plain = orvane_recovered_replay_state_checksum(&race);
    EXPECT_EQ(orvane_recovered_replay_state_checksum(nullptr), 0u);
    // A family with no instances adds nothing, whatever its slots hold.
    std::memset(static_cast<void*>(race.crabs.instances), 0x5A, sizeof race.crabs.instances);
    EXPECT_EQ(orvane_recovered_replay_state_checksum(&race), plain);
    // One all-zero instance changes it.
    std::memset(static_cast<void*>(race.crabs.instances), 0, sizeof race.crabs.instances);
    // With a count of 1 even an instance of zeros changes the hash, because the count is fed in
    // too. The count then goes back to 0 so that the reference below has to include the penguin
    // alone.
    race.crabs.count = 1;
    EXPECT_NE(orvane_recovered_replay_state_checksum(&race), plain);
    race.crabs.count = 0;

    // A leftward motion is printed with its minus sign and hashed with 0xFF upper bytes; a
    // penguin's scale 0xFF00 is sign-extended to 0xFFFFFF00 with four zero upper bytes.
    race.driver.kart.motion_component_x = -5;
    race.penguins.count = 1;
    race.penguins.instances[0] = orvane_hazard_penguin{};
    // x is -1 and is fed as its 32-bit image 0xFFFFFFFF, unlike the driver's -5, which is fed as a
    // full 64-bit negative number. The two cases tell the widening rules apart.
    race.penguins.instances[0].x_q16 = -1;
    race.penguins.instances[0].scale = 0xFF00;
    int64_t values[ORVANE_RECOVERED_REPLAY_MAX_VALUES] = {};
    state_values(&race, values);
    EXPECT_EQ(values[11], -5);
    reference_hash ref;
    // The order of feeding is part of the checksum: the 198 classic values, three lap ticks, the
    // families that have instances, then the two driver timers. No count is fed for the empty
    // families.
    for (size_t i = 0; i < 198; ++i) ref.feed(static_cast<uint64_t>(values[i]));
    for (int i = 0; i < 3; ++i) ref.feed(race.runtime.session.lap_ticks[i]);
    ref.feed(1);                              // the penguin count
    ref.feed(0xFFFFFFFFull);                  // x: its 32-bit image
    for (int i = 0; i < 7; ++i) ref.feed(0);  // y, height, timer, checkpoint, order, flags, pose
    ref.feed(0xFFFFFF00ull);                  // scale
    ref.feed(race.driver.shrink_timer);
    ref.feed(race.driver.recovery_fx_timer);
    EXPECT_EQ(orvane_recovered_replay_state_checksum(&race), ref.h);
    // The upper half is all ones, so the value was sign-extended when it was collected and not
    // only when it was printed.
    EXPECT_EQ(values[11] & 0xFFFFFFFF00000000ll, static_cast<int64_t>(0xFFFFFFFF00000000ull));

    text_writer out;
    ASSERT_EQ(orvane_recovered_replay_write_tick(&out.writer, 0, 0x10, 1, &race), 1);
    EXPECT_EQ(fields_of(out.text())[5 + 11], "-5");
    EXPECT_EQ(fields_of(out.text())[2], "0010");
}

TEST(RecoveredReplay, WritersAndFileVariants) {
    replay_race r(0);
    EXPECT_EQ(orvane_recovered_replay_write_action(nullptr, 1, 1), 0);
    text_writer out;
    // 4 and 0 are not action kinds. They are refused before anything is written, so the log gets
    // no partial line.
    EXPECT_EQ(orvane_recovered_replay_write_action(&out.writer, 4, 0), 0);
    EXPECT_EQ(orvane_recovered_replay_write_action(&out.writer, 0, 0), 0);
    EXPECT_EQ(out.text(), "");
    // Forty bytes cannot hold a header, whose digest alone takes 64 characters, so the failed
    // write must come back as 0.
    uint8_t small[40];
    orvane_replay_memory tiny{small, sizeof small, 0};
    orvane_replay_writer short_writer;
    orvane_replay_memory_writer(&short_writer, &tiny);
    EXPECT_EQ(orvane_recovered_replay_write_header(&short_writer, r.race.get()), 0);

    FILE* log = std::tmpfile();
    FILE* report = std::tmpfile();
    ASSERT_NE(log, nullptr);
    ASSERT_NE(report, nullptr);
    ASSERT_EQ(orvane_recovered_replay_write_header_file(log, r.race.get()), 1);
    for (uint32_t k = 0; k < 30; ++k) {
        if (k == 10) {
            // Records "pause 0" while the race is not paused. The recording race is not touched,
            // so the replay only agrees if resuming a running race changes nothing.
            ASSERT_EQ(orvane_recovered_replay_write_action_file(log, ORVANE_RECOVERED_REPLAY_PAUSE, 0), 1);
        }
        const uint8_t buttons = aid_buttons(*r.race);
        uint32_t phase = 0;
        ASSERT_EQ(orvane_recovered_time_trial_tick(r.race.get(), buttons, &phase), 0);
        ASSERT_EQ(orvane_recovered_replay_write_tick_file(log, k, buttons, phase, r.race.get()), 1);
    }
    // The file was written up to its end, and C requires repositioning before a stream changes
    // from writing to reading.
    std::rewind(log);
    orvane_recovered_replay_header header{};
    ASSERT_EQ(orvane_recovered_replay_inspect_header_file(log, &header), 1);
    EXPECT_EQ(header.format, 66u);
    // Inspecting the header has consumed the first line, and the run needs to read it again. The
    // race also starts afresh, since it stands 30 ticks in.
    std::rewind(log);
    r.fresh();
    size_t ticks = 0;
    EXPECT_EQ(orvane_recovered_replay_run_file(log, r.race.get(), report, &ticks), 1);
    EXPECT_EQ(ticks, 30u);
    std::rewind(report);
    // The report line is 34 characters long with its line feed, so it fits with its closing null.
    char text[64] = {};
    ASSERT_NE(std::fgets(text, sizeof text, report), nullptr);
    EXPECT_STREQ(text, "recovered replay: PASS 30 tick(s)\n");
    std::fclose(log);
    std::fclose(report);

    // Each file variant refuses a null file with 0, even when its other arguments are valid.
    EXPECT_EQ(orvane_recovered_replay_inspect_header_file(nullptr, &header), 0);
    EXPECT_EQ(orvane_recovered_replay_write_header_file(nullptr, r.race.get()), 0);
    EXPECT_EQ(orvane_recovered_replay_write_tick_file(nullptr, 0, 0, 0, r.race.get()), 0);
    EXPECT_EQ(orvane_recovered_replay_run_file(nullptr, r.race.get(), nullptr, nullptr), 0);

    // The six whitespace characters of the C locale count as space, and so does an empty string,
    // so nothing at all after a record is as good as blanks. A single other character is enough to
    // fail.
    EXPECT_EQ(only_space(" \t\r\n\v\f"), 1);
    EXPECT_EQ(only_space(""), 1);
    EXPECT_EQ(only_space("  x"), 0);
}

}  // namespace
