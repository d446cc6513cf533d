// The text replay log of a 2D Time Trial: a header naming the content and the driving rules,
// one line per race tick with the buttons fed to it and every observable state value after it,
// and action lines for pause, restart and rescue. Verifying re-simulates the race from a
// freshly initialised one and reports the first value that differs. The log is outside input:
// the reader never reads past its line and range-checks every number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "base/replay_stream.h"
#include "race2d/time_trial.h"

// Format numbers: classic driving, modern drift rules, modern drift rules with air.
constexpr uint32_t ORVANE_RECOVERED_REPLAY_CLASSIC = 66;
constexpr uint32_t ORVANE_RECOVERED_REPLAY_MODERN = 67;
constexpr uint32_t ORVANE_RECOVERED_REPLAY_MODERN_AIR = 68;

constexpr size_t ORVANE_RECOVERED_REPLAY_CLASSIC_VALUES = 198;
constexpr size_t ORVANE_RECOVERED_REPLAY_MODERN_VALUES = 204;
constexpr size_t ORVANE_RECOVERED_REPLAY_MAX_VALUES = 210;

// Actions of orvane_recovered_replay_write_action.
constexpr uint32_t ORVANE_RECOVERED_REPLAY_PAUSE = 1;
constexpr uint32_t ORVANE_RECOVERED_REPLAY_RESTART = 2;
constexpr uint32_t ORVANE_RECOVERED_REPLAY_RESCUE = 3;

struct orvane_recovered_replay_header {
    uint32_t key_words[8];
    uint8_t digest[32];
    uint32_t format;
    uint32_t initial_state_checksum;
};

// The format of a race from its rules: 66, 67 or 68.
uint32_t orvane_recovered_replay_format(const orvane_recovered_time_trial* race);
// 198, 204 or 210 values for a format, 0 for another number.
size_t orvane_recovered_replay_value_count(uint32_t format);
// The field name of state value `index` (below 210), else null.
const char* orvane_recovered_replay_value_name(size_t index);

// The race's state values in list order, each widened to 64 bits with its field's signedness.
// The modern entries (198 on) are written only when the race has those rules; the others keep
// what the buffer held.
void state_values(const orvane_recovered_time_trial* race, int64_t out[ORVANE_RECOVERED_REPLAY_MAX_VALUES]);

// FNV-1a 32 of the state values, lap ticks, course actor families, effect timers and Fantel
// attacks, each fed as 8 little-endian bytes. 0 for a missing race. Allocates nothing.
uint32_t orvane_recovered_replay_state_checksum(const orvane_recovered_time_trial* race);

// The digests reported as state values (64 bits; the log carries both halves).
uint64_t orvane_recovered_replay_lava_smoke_digest(const orvane_lava_smoke_state* smoke);
uint64_t orvane_recovered_replay_recovery_fx_digest(const orvane_recovery_fx_state* fx);
uint64_t orvane_recovered_replay_surface_trail_digest(const orvane_surface_trail* trail);
uint64_t orvane_recovered_replay_impact_digest(const orvane_driver* driver);

// Writers: 1 written, 0 failed (also an action other than 1, 2 and 3).
int orvane_recovered_replay_write_header(orvane_replay_writer* writer, const orvane_recovered_time_trial* race);
int orvane_recovered_replay_write_action(orvane_replay_writer* writer, uint32_t action, int paused);
int orvane_recovered_replay_write_tick(orvane_replay_writer* writer, uint32_t tick, uint16_t buttons,
                                       uint32_t disposition, const orvane_recovered_time_trial* race);

// Reads exactly the first line: 1 with the header filled, 0 invalid or unreadable.
int orvane_recovered_replay_inspect_header(orvane_replay_reader* reader, orvane_recovered_replay_header* out);

// Verifies the log against `race`, initialised for the same course, character, driving
// profile, mirror mode and mods as the recording (with the mods' scripts bound, when they have
// any): 1 pass (with "recovered replay: PASS ..." on the report writer and the tick count
// stored), 0 fail with at most one report line. A restart line restarts the race and then calls
// its scripts' restart hook.
int orvane_recovered_replay_run(orvane_replay_reader* reader, orvane_recovered_time_trial* race,
                                orvane_replay_writer* report, size_t* out_ticks);

// 1 when every remaining character is white space, else 0.
int only_space(const char* text);

// The same over stdio streams; a null stream is passed on as a null byte stream.
int orvane_recovered_replay_inspect_header_file(FILE* stream, orvane_recovered_replay_header* out);
int orvane_recovered_replay_write_header_file(FILE* stream, const orvane_recovered_time_trial* race);
int orvane_recovered_replay_write_action_file(FILE* stream, uint32_t action, int paused);
int orvane_recovered_replay_write_tick_file(FILE* stream, uint32_t tick, uint16_t buttons, uint32_t disposition,
                                            const orvane_recovered_time_trial* race);
int orvane_recovered_replay_run_file(FILE* log, orvane_recovered_time_trial* race, FILE* report,
                                     size_t* out_ticks);
