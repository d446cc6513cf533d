// The mod_scripts module: the script host (`script_host`): the mods' Lua scripts in the 2D races,
// one private copy of each script test-loaded at creation, a fresh sandboxed Lua state per script
// and race (base, string, table and math only; no loaders, no `collectgarbage`, no `math.random` or
// `string.dump`; `setmetatable` refuses `__gc`, `xpcall`'s handler never runs for a halt), the
// instruction budgets and the 4 MiB memory cap per state, the six hooks called after every race
// tick and before an item is used, the `race` API (seeded random numbers, the race-font message,
// kart read-outs, item grants) and the item names scripts use; a failing script is disabled with
// one line (escaped) on stderr. The budgets charge all work a script does, an instruction each
// and what Lua counts inside instructions, never the data it holds, so they alone end a call; a
// far time bound stays as a last resort, and a call may be stopped from outside while the
// scripts load. Each state lives in its slot's arena (`script_arena.h`), so that a race with the
// same scripts comes out the same in every process. Lua 5.4 is Debian's source package built as
// C++ with the sandbox's patch (`deps/lua5.4`, `deps.cmake`).
//
// The script host: the Lua scripts of the enabled mods inside the 2D races. Each script gets a
// fresh sandboxed Lua state per race, bounded by an instruction budget and a memory cap; its
// hooks run after every race tick and before an item is used, and it reaches the race only
// through the small `race` API. A failing script is disabled with one line on stderr; the race
// never fails because of a script. One thread at a time; nothing is locked.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mod_scripts/script_arena.h"
#include "mods/script_race_hooks.h"

struct lua_State;
struct orvane_mods;
struct orvane_gp_race_session;
struct orvane_recovered_time_trial;

constexpr size_t ORVANE_SCRIPT_HOST_SLOTS = 32;
constexpr size_t ORVANE_SCRIPT_MESSAGE_BYTES = 48;
constexpr size_t ORVANE_SCRIPT_MEMORY_CAP = 0x400000;  // bytes per Lua state
constexpr uint32_t ORVANE_SCRIPT_LOAD_BUDGET = 1000000;
constexpr uint32_t ORVANE_SCRIPT_CALL_BUDGET = 100000;  // each hook call, and each close
// The budget alone ends every call, at the same instruction on any machine and under any load:
// all work inside instructions and library calls is charged to it. This bound on a call's time
// (wall clock, then the thread's own running time) is a last resort far above what any budget
// allows; a call that reaches it says so in a line of its own.
constexpr uint64_t ORVANE_SCRIPT_CALL_TIME_NS = 250000000;
// What one script may print in one call and in one state's life (its load and its race).
constexpr size_t ORVANE_SCRIPT_PRINT_CALL_BYTES = 4096;
constexpr size_t ORVANE_SCRIPT_PRINT_RACE_BYTES = 65536;
// The longest error text of a disabled script's line (escaped), with its terminating zero.
constexpr size_t ORVANE_SCRIPT_REPORT_BYTES = 1024;

enum orvane_script_mode : uint32_t {
    ORVANE_SCRIPT_MODE_GP = 0,
    ORVANE_SCRIPT_MODE_QUICK_RUN = 1,
    ORVANE_SCRIPT_MODE_BATTLE = 2,
    ORVANE_SCRIPT_MODE_TIME_TRIAL = 3,  // set only by the Time Trial binding
    ORVANE_SCRIPT_MODE_VS = 4,
};

// Hook numbers, the bit positions of a slot's hooks-present set.
enum : uint8_t {
    ORVANE_SCRIPT_HOOK_RACE_START = 0,
    ORVANE_SCRIPT_HOOK_LAP = 1,
    ORVANE_SCRIPT_HOOK_ITEM_USE = 2,
    ORVANE_SCRIPT_HOOK_FINISH = 3,
    ORVANE_SCRIPT_HOOK_RACE_END = 4,
    ORVANE_SCRIPT_HOOK_TICK = 5,
    ORVANE_SCRIPT_HOOK_COUNT = 6,
};

// One script handed to the host; the host copies the bytes.
struct orvane_script_entry {
    const char* mod_id;  // may be null ("?")
    const uint8_t* bytes;
    size_t length;
};

struct orvane_script_host;

// Asked during every script call the host makes; once it answers non-zero the call ends (the
// script fails without a line) and no script loads any more. Used where a load may be cancelled.
struct orvane_script_stop {
    int (*requested)(void* user);
    void* user;
};

struct orvane_script_slot {
    orvane_script_host* host;
    char mod_id[64];
    uint8_t* script;  // the host's private copy
    size_t script_length;
    lua_State* state;           // this race's state, or null
    orvane_script_arena arena;  // where every state of this slot lives, emptied for each
    size_t allocated;           // bytes the state holds now, as Lua asked for them
    size_t blocks;              // blocks it holds now
    uint64_t random_state;
    uint32_t budget;       // instructions left, the running stretch paid
    uint64_t work_carry;   // work units counted short of a whole instruction
    uint64_t deadline_ns;  // the current call's next look at its time, on the wall clock
    uint64_t ran_at_look;  // the thread's running time at the call's first look, 0 before
    size_t printed_call;   // bytes printed in this call
    size_t printed_state;  // bytes printed in this state's life
    uint8_t failed_at_creation;
    uint8_t failed_this_race;
    uint8_t budget_exceeded;  // set for every halt: from then on every instruction fails
    uint8_t halt;             // why: 0 budget, 1 time, 2 stop requested
    uint8_t loading;
    uint8_t hooks_present;
};

struct orvane_script_host {
    orvane_script_slot slots[ORVANE_SCRIPT_HOST_SLOTS];
    size_t slot_count;
    orvane_script_race_hooks hooks;
    orvane_gp_race_session* session;     // bound 2D race session, or null
    orvane_recovered_time_trial* trial;  // bound Time Trial, or null (never both)
    uint32_t mode;                       // orvane_script_mode
    uint32_t course;
    uint8_t engine_class;  // 0, 1, 2
    uint8_t race_start_reported;
    uint8_t race_end_reported;
    uint8_t item_hook_running;
    uint8_t lap_seen[8];
    uint8_t finished_seen[8];
    uint32_t tick_count;
    char message[ORVANE_SCRIPT_MESSAGE_BYTES + 1];
    uint16_t message_ticks;
    orvane_script_stop stop;  // requested null: never
    uint8_t stopped;
};

// The 2D scripts (`three_d` 0) or the 3D scripts (1) of the loaded mods in load order, as entries
// that borrow the mods' bytes; their count (at most 32, 0 for null mods).
size_t orvane_script_entries_of_mods(const orvane_mods* mods, int three_d,
                                     orvane_script_entry entries[ORVANE_SCRIPT_HOST_SLOTS]);

// A new host over `count` scripts (at most 32), each copied and test-loaded once; a count of 0
// gives an empty host. Null for a count above 32, a missing array with a non-zero count, an
// entry with bytes missing but a non-zero length, or exhausted memory.
orvane_script_host* orvane_script_host_create(const orvane_script_entry* entries, size_t count);
// The same, the test-loads ended early once `stop` asks (stop may be null): the scripts not
// loaded then count as failed, without a line.
orvane_script_host* orvane_script_host_create_stoppable(const orvane_script_entry* entries, size_t count,
                                                        const orvane_script_stop* stop);
// Ends any race binding and frees the scripts and the host; null accepted.
void orvane_script_host_free(orvane_script_host* host);
// Scripts that passed their test-load at creation (0 for null).
size_t orvane_script_host_active_count(const orvane_script_host* host);
// The mod id of the first script that failed its test-load, or null when all passed (or null host).
const char* orvane_script_host_failed_id(const orvane_script_host* host);
// Scripts with an open state that has not failed this race.
size_t orvane_script_host_live_count(const orvane_script_host* host);

// Binds a 2D race session (mode 0, 1, 2 or 4). 0 without any change for a missing session or
// another mode; otherwise clears the session's hooks pointer, binds the host when there is one
// (fresh states for every script) and hands the session the hooks record when a script opened; 1.
int orvane_script_host_begin_race(orvane_script_host* host, orvane_gp_race_session* session, uint32_t mode,
                                  uint32_t course, uint8_t engine_class);
// Binds a Time Trial (mode 3, class 2); also after every restart. 0 for a missing Time Trial, else 1.
int orvane_script_host_begin_time_trial(orvane_script_host* host, orvane_recovered_time_trial* trial,
                                        uint32_t course);
// Closes every state and clears the binding; mode, course and class stay. The race's own hooks
// pointer is its owner's to clear.
void orvane_script_host_end_race(orvane_script_host* host);
// The message text while it lasts and is not empty, else null.
const char* orvane_script_host_message(const orvane_script_host* host);

// The item code of a script item name (of an item the item table lets scripts grant), else 0.
uint16_t orvane_script_item_id(const char* name);
// The script name of an item code, or null for a code without one.
const char* orvane_script_item_name(uint16_t code);
