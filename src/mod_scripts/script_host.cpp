#include "mod_scripts/script_host.h"

#include <lua.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "base/diagnostic.h"
#include "base/fnv.h"
#include "base/message.h"
#include "mod_scripts/script_arena.h"
#include "mod_loader/mods_load.h"
#include "mod_scripts/script_strings.h"
#include "pack/item_table.h"
#include "pack/ui_text.h"
#include "gp2d/gp_session.h"
#include "race2d/time_trial.h"

namespace {

constexpr const char* kRaceKey = "tova.race";
constexpr const char* kBudgetExceeded = "instruction budget exceeded";
constexpr const char* kStopped = "stopped";
enum : uint8_t { kHaltBudget = 0,
                 kHaltTime = 1,
                 kHaltStop = 2 };
constexpr const char* kOnlyInHooks = "race API is only available inside hooks";
constexpr uint32_t kHookCount = 1000;  // plain instructions between two calls of the counting hook
constexpr const char* kTimeBound = "time bound reached before the instruction budget (its charges missed this work)";
constexpr uint16_t kDefaultMessageTicks = 120;
constexpr lua_Integer kMaxMessageTicks = 600;
constexpr lua_Integer kBound = 2147483647;

const char* const hook_names[ORVANE_SCRIPT_HOOK_COUNT] = {"on_race_start", "on_lap", "on_item_use",
                                                          "on_finish", "on_race_end", "on_tick"};

const char* const mode_names[5] = {"gp", "quick_run", "battle", "time_trial", "vs"};

// ---- The slot behind a state ----

orvane_script_slot* slot_of(lua_State* L) {
    orvane_script_slot* slot = nullptr;
    std::memcpy(&slot, lua_getextraspace(L), sizeof(slot));
    return slot;
}

bool race_bound(const orvane_script_host* host) { return host->session != nullptr || host->trial != nullptr; }

// ---- What the scripts read of the bound race ----

uint32_t kart_count(const orvane_script_host* host) {
    if (host->trial) return 1;
    const uint8_t n = host->session->roster.racer_count;
    return n == 0 || n >= 8 ? 8 : n;
}

uint32_t local_count(const orvane_gp_race_session* s) { return s->local_count == 0 ? 1 : s->local_count; }

uint16_t lap_count(const orvane_script_host* host) {
    return host->trial ? host->trial->runtime.session.lap_count : host->session->runtime.session.lap_count;
}

// The phase the hooks see: in a split-screen race it is the local players' race that ends.
uint32_t race_phase(const orvane_script_host* host) {
    if (host->trial) return host->trial->runtime.session.phase;
    const orvane_gp_race_session* s = host->session;
    const uint32_t phase = s->runtime.session.phase;
    if (local_count(s) < 2) return phase;
    if (orvane_gp_race_session_locals_finished(s)) return 3;
    return phase == 1 ? 1 : 2;
}

const char* phase_name(uint32_t phase) {
    if (phase == 2) return "racing";
    if (phase == 3) return "finished";
    return "countdown";
}

struct kart_view {
    bool player;
    int32_t x_q16;
    int32_t y_q16;
    int32_t speed_q16;
    const char* item;  // null: nothing to report
    uint32_t lap;
    uint32_t place;
    bool finished;
    uint8_t driver;
};

kart_view read_kart(const orvane_script_host* host, uint32_t k) {
    kart_view v{};
    const uint16_t laps = lap_count(host);
    if (host->trial) {
        const orvane_recovered_time_trial& t = *host->trial;
        v.player = true;
        v.x_q16 = t.driver.position.position_x_q16;
        v.y_q16 = t.driver.position.position_y_q16;
        v.speed_q16 = t.driver.kart.speed_q16;
        v.item = orvane_script_item_name(orvane_time_trial_mushroom_code(t.mushrooms_remaining));
        v.lap = t.runtime.session.laps_completed;
        v.place = 1;
        v.finished = t.runtime.session.phase == 3;
        v.driver = static_cast<uint8_t>(t.runtime.session.record_key.words[6] & 0xFFu);
    } else {
        const orvane_gp_race_session& s = *host->session;
        const orvane_gp_racer& r = s.roster.racers[k];
        v.player = k < local_count(&s);
        v.x_q16 = r.position_x_q16;
        v.y_q16 = r.position_y_q16;
        v.speed_q16 = r.speed_q16;
        // A roulette still running hides the item.
        v.item = r.item_slot.spinning ? nullptr : orvane_script_item_name(r.item_slot.item);
        const uint16_t lap_word = static_cast<uint16_t>((r.lap << 8) | r.track_cell);
        v.lap = (lap_word & 0x8000u) ? (lap_word >> 8) - 128u : 0;
        v.place = (r.rank_slot >> 1) + 1u;
        v.finished = (r.flags & ORVANE_GP_RACER_FINISHED) != 0;
        v.driver = r.character;
    }
    if (v.lap > laps) v.lap = laps;
    return v;
}

uint64_t driver_of_first_kart(const orvane_script_host* host) {
    if (host->trial) return host->trial->runtime.session.record_key.words[6] & 0xFFu;
    return host->session->roster.racers[0].character;
}

// ---- Budget, time and memory ----

void count_hook(lua_State* L, lua_Debug*);

#if defined(CLOCK_MONOTONIC_COARSE) && defined(CLOCK_THREAD_CPUTIME_ID)
uint64_t clock_of(clockid_t id) {
    timespec t{};
    clock_gettime(id, &t);
    return static_cast<uint64_t>(t.tv_sec) * 1000000000ull + static_cast<uint64_t>(t.tv_nsec);
}
// A coarse clock: read at every call of the counting hook, it must cost next to nothing.
uint64_t clock_ns() { return clock_of(CLOCK_MONOTONIC_COARSE); }
// The time this thread has run; dear (a system call), so read only once a call has lasted.
uint64_t thread_ns() { return clock_of(CLOCK_THREAD_CPUTIME_ID); }
#else
uint64_t clock_ns() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}
uint64_t thread_ns() { return clock_ns(); }
#endif

// The clock is the last resort only: the budget ends every call long before. A call is looked at
// on the wall clock after half of the bound; from that look on the thread's own running time
// decides, so that a call the machine keeps waiting is not cut for it.
constexpr uint64_t kLookEvery = ORVANE_SCRIPT_CALL_TIME_NS / 2;
constexpr uint64_t kRunBound = ORVANE_SCRIPT_CALL_TIME_NS / 2;

// Work the host itself charges, in the units Lua counts its own in (ORVANE_SCRIPT_WORK_PER_INSTRUCTION
// an instruction): a new block (the allocation, and the collector's later pass over it), a byte
// a state is given (its first touch, and a string's copy and hash), and each live block an
// emergency collection goes through when a request is refused.
constexpr uint64_t kNewBlockWork = 4 * ORVANE_SCRIPT_WORK_PER_INSTRUCTION;
constexpr uint64_t kAllocatedByteWork = 4;
constexpr uint64_t kCollectedBlockWork = 2 * ORVANE_SCRIPT_WORK_PER_INSTRUCTION;
// An error caught by pcall or xpcall: its unwinding as a C++ exception through Lua's frames.
constexpr uint64_t kCaughtErrorWork = 128 * ORVANE_SCRIPT_WORK_PER_INSTRUCTION;
constexpr uint64_t kPrintArgumentWork = 8 * ORVANE_SCRIPT_WORK_PER_INSTRUCTION;

// The time bound is a fault of the charges when it is reached: it says so in its own words.
const char* halt_text(const orvane_script_slot* slot) {
    if (slot->halt == kHaltStop) return kStopped;
    return slot->halt == kHaltTime ? kTimeBound : kBudgetExceeded;
}

// From here every instruction fails, so a script that catches the error cannot go on.
void halt(orvane_script_slot* slot, uint8_t why) {
    slot->budget_exceeded = 1;
    slot->halt = why;
    lua_sethook(slot->state, count_hook, LUA_MASKCOUNT, 1);
}

// Halts the call when its time is up or a stop is asked; true when it did.
bool past_bounds(orvane_script_slot* slot) {
    const uint64_t now = clock_ns();
    if (now > slot->deadline_ns) {
        const uint64_t ran = thread_ns();
        if (slot->ran_at_look == 0) {
            slot->ran_at_look = ran;
        } else if (ran - slot->ran_at_look >= kRunBound) {
            halt(slot, kHaltTime);
            return true;
        }
        slot->deadline_ns = now + kLookEvery;
    }
    const orvane_script_stop& stop = slot->host->stop;
    if (stop.requested != nullptr && stop.requested(stop.user) != 0) {
        slot->host->stopped = 1;
        halt(slot, kHaltStop);
        return true;
    }
    return false;
}

uint64_t saturating_times(uint64_t n, uint64_t price) { return price != 0 && n > UINT64_MAX / price ? UINT64_MAX : n * price; }

// Spends `instructions` of the budget; false (with the call halted and the hook set to fail the
// next instruction) when there were not that many left or the call's time is up.
bool spend(orvane_script_slot* slot, uint64_t instructions) {
    if (slot->budget_exceeded) return false;
    if (slot->budget >= instructions) {
        slot->budget -= static_cast<uint32_t>(instructions);
        return !past_bounds(slot);
    }
    halt(slot, kHaltBudget);
    return false;
}

// Takes the work Lua counted inside instructions since the last look, with `units` more of the
// host's own, and spends it; the instructions of a stretch the count cut short are given back
// (they were paid for and will not run). Units short of an instruction wait for the next look.
bool settle(orvane_script_slot* slot, uint64_t units) {
    int unrun = 0;
    const uint64_t counted = lua_takework(slot->state, &unrun);
    if (unrun > 0) slot->budget += static_cast<uint32_t>(unrun);
    const uint64_t total = slot->work_carry + counted + units;
    const uint64_t whole = total < counted ? UINT64_MAX : total;  // saturating
    slot->work_carry = whole % ORVANE_SCRIPT_WORK_PER_INSTRUCTION;
    return spend(slot, whole / ORVANE_SCRIPT_WORK_PER_INSTRUCTION);
}

// Pays in advance for the next stretch of instructions, a thousand or what the budget has left,
// and sets the counting hook to end it; false, with the call halted, when nothing is left. A
// budget of B instructions thus runs B instructions.
bool pay_stretch(orvane_script_slot* slot) {
    if (slot->budget_exceeded) return false;
    const uint32_t count = slot->budget < kHookCount ? slot->budget : kHookCount;
    if (count == 0) {
        halt(slot, kHaltBudget);
        return false;
    }
    slot->budget -= count;
    lua_sethook(slot->state, count_hook, LUA_MASKCOUNT, static_cast<int>(count));
    return true;
}

// The work of a library function, charged like the instructions a script runs, with what Lua
// counted since the last look; a charge of nothing still looks at the call's time.
void charge_work(lua_State* L, uint64_t units) {
    orvane_script_slot* slot = slot_of(L);
    if (!settle(slot, units)) luaL_error(L, "%s", halt_text(slot));
}

void* script_alloc(void* user, void* block, size_t old_size, size_t new_size) {
    auto* slot = static_cast<orvane_script_slot*>(user);
    // Without a block Lua passes a type tag as the old size.
    const size_t old = block != nullptr ? old_size : 0;
    if (new_size == 0) {
        if (block != nullptr) {
            orvane_script_arena_realloc(&slot->arena, block, old_size, 0);
            slot->blocks -= 1;
        }
        slot->allocated -= old;
        return nullptr;
    }
    void* kept = nullptr;
    if (new_size <= old || new_size - old <= ORVANE_SCRIPT_MEMORY_CAP - slot->allocated)
        kept = orvane_script_arena_realloc(&slot->arena, block, old_size, new_size);
    if (kept == nullptr) {
        // Lua collects all garbage before it gives up on a request: that pass through every
        // live object is work too.
        if (slot->state != nullptr) lua_addwork(slot->state, saturating_times(slot->blocks, kCollectedBlockWork));
        return nullptr;
    }
    slot->allocated = slot->allocated - old + new_size;
    if (block == nullptr) slot->blocks += 1;
    // Bytes a script makes (a joined text, a grown table) cost their making; Lua's count ends the
    // call at its next instruction once the budget cannot pay (an allocator may not raise).
    if (new_size > old && slot->state != nullptr)
        lua_addwork(slot->state, saturating_times(new_size - old, kAllocatedByteWork) + (block == nullptr ? kNewBlockWork : 0));
    return kept;
}

void count_hook(lua_State* L, lua_Debug*) {
    orvane_script_slot* slot = slot_of(L);
    if (!slot->budget_exceeded && settle(slot, 0) && pay_stretch(slot) && !past_bounds(slot)) return;
    luaL_error(L, "%s", halt_text(slot));
}

void arm_budget(orvane_script_slot* slot, uint32_t budget) {
    slot->budget = budget;
    slot->budget_exceeded = 0;
    slot->halt = kHaltBudget;
    slot->printed_call = 0;
    slot->deadline_ns = clock_ns() + kLookEvery;
    slot->ran_at_look = 0;
    slot->work_carry = 0;
    // What was counted before this call is none of its work; what Lua counts where no state is
    // at hand goes to this one.
    int unrun = 0;
    lua_takework(slot->state, &unrun);
    lua_workon(slot->state);
    pay_stretch(slot);
}

// Closes the slot's state under the closing budget. No script object has a finaliser, so the
// close runs no script code; the budget bounds it all the same. The arena is emptied for the
// next state.
void close_state(orvane_script_slot* slot) {
    if (slot->state != nullptr) {
        arm_budget(slot, ORVANE_SCRIPT_CALL_BUDGET);
        lua_close(slot->state);
    }
    slot->state = nullptr;
    slot->allocated = 0;
    slot->blocks = 0;
    slot->hooks_present = 0;
    slot->printed_state = 0;
    orvane_script_arena_reset(&slot->arena);
}

// ---- Reports ----

// A script's error text goes to the terminal with its control bytes escaped, cut to a line.
void report(const orvane_script_slot* slot, const char* where, const char* message) {
    char shown[ORVANE_SCRIPT_REPORT_BYTES];
    tova_escape_controls(message, shown, sizeof shown);
    orvane_diagnostic_printf("mod %s: %s: %s; script disabled%s\n", slot->mod_id, where, shown,
                             race_bound(slot->host) ? " for this race" : "");
}

// Protected: the text of the error value at index 1, for strings and numbers only (no
// metamethod runs); nothing for any other value.
int error_text_body(lua_State* L) {
    const int type = lua_type(L, 1);
    if (type != LUA_TSTRING && type != LUA_TNUMBER) return 0;
    lua_settop(L, 1);
    lua_tolstring(L, 1, nullptr);
    return 1;
}

// The text of the error value on top of the stack, or null when it has none. Converting may
// need memory; running out there gives Lua's memory error text.
const char* error_text(lua_State* L) {
    lua_pushcfunction(L, error_text_body);
    lua_rotate(L, -2, 1);
    const int status = lua_pcall(L, 1, 1, 0);
    if (lua_type(L, -1) == LUA_TSTRING) return lua_tostring(L, -1);
    return status == LUA_OK ? nullptr : "error";
}

// ---- The sandbox ----

// The bytes of a line that fit what the script may still print in this call and this state.
size_t print_allowance(const orvane_script_slot* slot) {
    const size_t call = slot->printed_call < ORVANE_SCRIPT_PRINT_CALL_BYTES
                            ? ORVANE_SCRIPT_PRINT_CALL_BYTES - slot->printed_call
                            : 0;
    const size_t state = slot->printed_state < ORVANE_SCRIPT_PRINT_RACE_BYTES
                             ? ORVANE_SCRIPT_PRINT_RACE_BYTES - slot->printed_state
                             : 0;
    return call < state ? call : state;
}

// Lua's print, every argument converted with the library's rules; the stack holds one converted
// value at a time, whatever the number of arguments. Converted first, so an argument whose
// conversion fails leaves no partial line. A line past what the script may print in one call or
// one state's life is cut there, and one line on stderr says so.
int host_print(lua_State* L) {
    orvane_script_slot* slot = slot_of(L);
    const int n = lua_gettop(L);
    char line[ORVANE_SCRIPT_PRINT_CALL_BYTES];
    // The line is made only as far as it may be printed.
    const size_t allowance = print_allowance(slot);
    const size_t limit = allowance < sizeof line ? allowance : sizeof line;
    const int prefix = std::snprintf(line, sizeof line, "[%s]", slot->mod_id);
    size_t kept = prefix > 0 ? static_cast<size_t>(prefix) : 0;
    if (kept > limit) kept = limit;
    uint64_t total = kept + 1;  // and the line's end
    uint64_t converted = 0;
    auto keep = [&](const char* text, size_t length) {
        const size_t room = limit - kept;
        const size_t part = length < room ? length : room;
        std::memcpy(line + kept, text, part);
        kept += part;
        total += length;
    };
    // What a script prints reaches the terminal with its control bytes escaped (a zero byte as
    // "\x00"), so that it can neither break the line nor drive the terminal. Escaped in runs, as
    // far as the line has room.
    auto keep_escaped = [&](const char* text, size_t length) {
        char run[256];
        char shown[4 * sizeof run + 1];
        size_t i = 0;
        while (i < length && kept < limit) {
            if (text[i] == '\0') {
                keep("\\x00", 4);
                ++i;
                continue;
            }
            size_t n = 0;
            while (i < length && n < sizeof run - 1 && text[i] != '\0') run[n++] = text[i++];
            run[n] = '\0';
            tova_escape_controls(run, shown, sizeof shown);
            keep(shown, std::strlen(shown));
        }
        if (i < length) total = limit + 1;  // what is left is cut in any case
    };
    // Each argument's conversion (a formatted number, a string made) is paid before any is made.
    charge_work(L, static_cast<uint64_t>(n) * kPrintArgumentWork);
    for (int i = 1; i <= n; ++i) {
        size_t length = 0;
        const char* text = luaL_tolstring(L, i, &length);
        converted += length;
        keep(" ", 1);
        keep_escaped(text, length);
        lua_pop(L, 1);
    }
    // The bytes converted and written are work like any other copy.
    charge_work(L, converted);
    const bool cut = total > allowance;
    const size_t written = cut ? allowance : static_cast<size_t>(total);
    if (written > 0) {
        std::fwrite(line, 1, written - 1 < kept ? written - 1 : kept, stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }
    const bool state_bound = slot->printed_state + written >= ORVANE_SCRIPT_PRINT_RACE_BYTES;
    slot->printed_call += written;
    slot->printed_state += written;
    if (cut) {
        // Said once: the bound reached stays reached for the call or the state.
        if (state_bound) {
            if (slot->printed_state <= ORVANE_SCRIPT_PRINT_RACE_BYTES)
                orvane_diagnostic_printf("mod %s: print: more than %zu bytes %s; the rest is not shown\n",
                                         slot->mod_id, ORVANE_SCRIPT_PRINT_RACE_BYTES,
                                         race_bound(slot->host) ? "this race" : "while loading");
            slot->printed_state = ORVANE_SCRIPT_PRINT_RACE_BYTES + 1;
        } else {
            if (slot->printed_call <= ORVANE_SCRIPT_PRINT_CALL_BYTES)
                orvane_diagnostic_printf("mod %s: print: more than %zu bytes in one call; the rest is not shown\n",
                                         slot->mod_id, ORVANE_SCRIPT_PRINT_CALL_BYTES);
            slot->printed_call = ORVANE_SCRIPT_PRINT_CALL_BYTES + 1;
        }
    }
    return 0;
}

// Lua runs finalisers with hooks off, where no budget reaches them: no metatable with a __gc
// field is ever set, so no script object is finalised.
int sandbox_setmetatable(lua_State* L) {
    const int type = lua_type(L, 2);
    luaL_checktype(L, 1, LUA_TTABLE);
    luaL_argexpected(L, type == LUA_TNIL || type == LUA_TTABLE, 2, "nil or table");
    if (luaL_getmetafield(L, 1, "__metatable") != LUA_TNIL) return luaL_error(L, "cannot change a protected metatable");
    if (type == LUA_TTABLE) {
        lua_pushliteral(L, "__gc");
        if (lua_rawget(L, 2) != LUA_TNIL) return luaL_error(L, "metatables with __gc are not allowed");
        lua_pop(L, 1);
    }
    lua_settop(L, 2);
    lua_setmetatable(L, 1);
    lua_settop(L, 1);
    return 1;
}

// Lua's pcall, whose caught errors are charged: each unwinds as a C++ exception through Lua's
// frames, dear beside an instruction (the links of a chain it followed were counted as it went).
int sandbox_pcall(lua_State* L) {
    luaL_checkany(L, 1);
    lua_pushboolean(L, 1);
    lua_insert(L, 1);
    if (lua_pcall(L, lua_gettop(L) - 2, LUA_MULTRET, 0) != LUA_OK) {
        charge_work(L, kCaughtErrorWork);
        lua_pushboolean(L, 0);
        lua_pushvalue(L, -2);
        return 2;
    }
    return lua_gettop(L);
}

// xpcall's handler never runs for a halt: the halt's error is raised inside the counting hook,
// with hooks off, where nothing would bound the handler; the halt's error goes on as it is.
// Otherwise it is called where the error is raised and again for an error of its own, as Lua
// calls it, until Lua's own "error in error handling".
//
// A handler written in C runs behind this one (upvalue 1).
int xpcall_handler(lua_State* L) {
    if (slot_of(L)->budget_exceeded) return 1;
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, 1);
    return 1;
}

// A handler written in Lua runs behind a Lua function that tail-calls it: it then stands where
// Lua puts it, with no frame of C between it and the error, so its own errors nest as deep as
// in plain Lua before "error in error handling", and its error levels count the same frames.
constexpr char kLuaHandlerMaker[] =
    "local halted = ...\n"
    "return function(h) return function(m) if halted() then return m end return h(m) end end\n";

int halted(lua_State* L) {
    lua_pushboolean(L, slot_of(L)->budget_exceeded);
    return 1;
}

int sandbox_xpcall(lua_State* L) {
    const int n = lua_gettop(L);
    luaL_checktype(L, 2, LUA_TFUNCTION);
    if (lua_iscfunction(L, 2)) {
        lua_pushvalue(L, 2);
        lua_pushcclosure(L, xpcall_handler, 1);
    } else {
        lua_pushvalue(L, lua_upvalueindex(1));
        lua_pushvalue(L, 2);
        lua_call(L, 1, 1);
    }
    lua_replace(L, 2);
    lua_pushboolean(L, 1);
    lua_pushvalue(L, 1);
    lua_rotate(L, 3, 2);  // true and the function below the function's arguments
    if (lua_pcall(L, n - 2, LUA_MULTRET, 2) != LUA_OK) {
        charge_work(L, kCaughtErrorWork);
        lua_pushboolean(L, 0);
        lua_pushvalue(L, -2);
        return 2;
    }
    return lua_gettop(L) - 2;
}

int guard_hooks(lua_State* L, const orvane_script_slot* slot) {
    if (slot->loading || !race_bound(slot->host)) return luaL_error(L, kOnlyInHooks);
    return 0;
}

uint64_t splitmix64_next(uint64_t* state) {
    uint64_t z = (*state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

int api_random(lua_State* L) {
    orvane_script_slot* slot = slot_of(L);
    guard_hooks(L, slot);
    lua_Integer low = 1;
    lua_Integer high = 0;
    if (lua_gettop(L) <= 1) {
        high = luaL_checkinteger(L, 1);
    } else {
        low = luaL_checkinteger(L, 1);
        high = luaL_checkinteger(L, 2);
    }
    if (low < -kBound || high > kBound || low > high)
        return luaL_argerror(L, 1, "bounds must be ordered 32-bit integers");
    const uint64_t v = splitmix64_next(&slot->random_state) >> 32;
    const uint64_t span = static_cast<uint64_t>(high - low + 1);
    lua_pushinteger(L, low + static_cast<lua_Integer>((span * v) >> 32));
    return 1;
}

int api_message(lua_State* L) {
    orvane_script_slot* slot = slot_of(L);
    guard_hooks(L, slot);
    size_t length = 0;
    const char* text = luaL_checklstring(L, 1, &length);
    const lua_Integer ticks = luaL_optinteger(L, 2, kDefaultMessageTicks);
    if (ticks < 0 || ticks > kMaxMessageTicks) return luaL_argerror(L, 2, "ticks must be 0..600");
    orvane_script_host* host = slot->host;
    if (length > ORVANE_SCRIPT_MESSAGE_BYTES) length = ORVANE_SCRIPT_MESSAGE_BYTES;
    // Shown in the race font: upper case, and "?" for whatever it cannot draw.
    for (size_t i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
        host->message[i] = orvane_ui_text_drawable(c) ? static_cast<char>(c) : '?';
    }
    host->message[length] = '\0';
    host->message_ticks = static_cast<uint16_t>(ticks);
    return 0;
}

void set_integer(lua_State* L, const char* key, lua_Integer value) {
    lua_pushinteger(L, value);
    lua_setfield(L, -2, key);
}

void set_boolean(lua_State* L, const char* key, bool value) {
    lua_pushboolean(L, value ? 1 : 0);
    lua_setfield(L, -2, key);
}

void push_kart(lua_State* L, const orvane_script_host* host, uint32_t k) {
    const kart_view v = read_kart(host, k);
    lua_createtable(L, 0, 10);
    set_integer(L, "index", static_cast<lua_Integer>(k) + 1);
    set_boolean(L, "player", v.player);
    set_integer(L, "x", v.x_q16 / 65536);
    set_integer(L, "y", v.y_q16 / 65536);
    lua_pushnumber(L, static_cast<lua_Number>(v.speed_q16) / 65536.0);
    lua_setfield(L, -2, "speed");
    if (v.item != nullptr) {
        lua_pushstring(L, v.item);
        lua_setfield(L, -2, "item");
    }
    set_integer(L, "lap", v.lap);
    set_integer(L, "place", v.place);
    set_boolean(L, "finished", v.finished);
    set_integer(L, "driver", v.driver);
}

int api_kart(lua_State* L) {
    orvane_script_slot* slot = slot_of(L);
    guard_hooks(L, slot);
    const lua_Integer index = luaL_checkinteger(L, 1);
    if (index < 1 || index > static_cast<lua_Integer>(kart_count(slot->host))) {
        lua_pushnil(L);
        return 1;
    }
    push_kart(L, slot->host, static_cast<uint32_t>(index - 1));
    return 1;
}

uint16_t item_of_lua_string(lua_State* L, int index) {
    size_t length = 0;
    const char* name = lua_tolstring(L, index, &length);
    return name != nullptr && std::strlen(name) == length ? orvane_script_item_id(name) : 0;
}

int api_give_item(lua_State* L) {
    orvane_script_slot* slot = slot_of(L);
    guard_hooks(L, slot);
    const lua_Integer player = luaL_checkinteger(L, 1);
    luaL_checklstring(L, 2, nullptr);
    const uint16_t code = item_of_lua_string(L, 2);
    if (code == 0) return luaL_argerror(L, 2, "unknown item name");
    orvane_script_host* host = slot->host;
    orvane_gp_race_session* s = host->session;
    bool refused = host->item_hook_running || s == nullptr;
    if (!refused) {
        const uint32_t locals = local_count(s);
        refused = player < 1 || player > static_cast<lua_Integer>(locals) ||
                  (locals >= 2 && (orvane_gp_race_session_locals_finished(s) ||
                                   (player <= static_cast<lua_Integer>(ORVANE_GP_LOCAL_PLAYERS) &&
                                    s->finish_marks[player - 1])));
    }
    if (refused) {
        lua_pushboolean(L, 0);
        return 1;
    }
    const uint8_t active = s->active_local;
    if (orvane_gp_race_session_select_local(s, static_cast<uint8_t>(player - 1)) != 0) {
        lua_pushboolean(L, 0);
        return 1;
    }
    const bool granted = orvane_gp_race_session_grant_player_item(s, code) == 0;
    if (orvane_gp_race_session_select_local(s, active) != 0) return luaL_error(L, "could not restore local kart selection");
    lua_pushboolean(L, granted ? 1 : 0);
    return 1;
}

const luaL_Reg orvane_script_race_api[] = {
    {"random", api_random}, {"message", api_message}, {"kart", api_kart}, {"give_item", api_give_item}, {nullptr, nullptr}};

int open_sandbox(lua_State* L) {
    luaL_requiref(L, "_G", luaopen_base, 1);
    luaL_requiref(L, LUA_STRLIBNAME, luaopen_string, 1);
    luaL_requiref(L, LUA_TABLIBNAME, luaopen_table, 1);
    luaL_requiref(L, LUA_MATHLIBNAME, luaopen_math, 1);
    lua_settop(L, 0);
    for (const char* name : {"dofile", "loadfile", "load", "require", "collectgarbage", "warn", "print"}) {
        lua_pushnil(L);
        lua_setglobal(L, name);
    }
    lua_getglobal(L, LUA_MATHLIBNAME);
    lua_pushnil(L);
    lua_setfield(L, -2, "random");
    lua_pushnil(L);
    lua_setfield(L, -2, "randomseed");
    lua_getglobal(L, LUA_STRLIBNAME);
    lua_pushnil(L);
    lua_setfield(L, -2, "dump");
    lua_settop(L, 0);
    orvane_script_bound_libraries(L, charge_work);
    lua_pushcfunction(L, host_print);
    lua_setglobal(L, "print");
    lua_pushcfunction(L, sandbox_setmetatable);
    lua_setglobal(L, "setmetatable");
    lua_pushcfunction(L, sandbox_pcall);
    lua_setglobal(L, "pcall");
    if (luaL_loadbufferx(L, kLuaHandlerMaker, sizeof kLuaHandlerMaker - 1, "=xpcall", "t") != LUA_OK) return lua_error(L);
    lua_pushcfunction(L, halted);
    lua_call(L, 1, 1);
    lua_pushcclosure(L, sandbox_xpcall, 1);
    lua_setglobal(L, "xpcall");
    luaL_checkversion(L);
    lua_createtable(L, 0, 4);
    luaL_setfuncs(L, orvane_script_race_api, 0);
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, kRaceKey);
    lua_setglobal(L, "race");
    return 0;
}

// Protected: the set of hooks the script defines, looked up raw in its globals.
int find_hooks_body(lua_State* L) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
    lua_Integer present = 0;
    for (int n = 0; n < ORVANE_SCRIPT_HOOK_COUNT; ++n) {
        lua_pushstring(L, hook_names[n]);
        if (lua_rawget(L, -2) == LUA_TFUNCTION) present |= lua_Integer{1} << n;
        lua_pop(L, 1);
    }
    lua_pushinteger(L, present);
    return 1;
}

// Fails the slot's open: reports (but for a stop asked from outside), closes.
bool fail_open(orvane_script_slot* slot, const char* message) {
    if (!(slot->budget_exceeded && slot->halt == kHaltStop)) report(slot, "load", message);
    close_state(slot);
    return false;
}

bool open_mod(orvane_script_slot* slot) {
    close_state(slot);
    // Every state starts in its slot's emptied arena: its addresses are the same in every process.
    lua_State* L = orvane_script_arena_reserve(&slot->arena) ? lua_newstate(script_alloc, slot) : nullptr;
    if (L == nullptr) {
        report(slot, "load", "out of memory");
        return false;
    }
    std::memcpy(lua_getextraspace(L), &slot, sizeof(slot));
    slot->state = L;
    slot->printed_state = 0;
    arm_budget(slot, ORVANE_SCRIPT_LOAD_BUDGET);

    lua_pushcfunction(L, open_sandbox);
    if (lua_pcall(L, 0, 0, 0) != LUA_OK) {
        if (slot->budget_exceeded) return fail_open(slot, halt_text(slot));
        const char* text = error_text(L);
        return fail_open(slot, text != nullptr ? text : "error");
    }

    char chunk_name[sizeof(slot->mod_id) + 1] = "=";
    std::memcpy(chunk_name + 1, slot->mod_id, sizeof(slot->mod_id));
    slot->loading = 1;
    int status = luaL_loadbufferx(L, reinterpret_cast<const char*>(slot->script), slot->script_length, chunk_name, "t");
    if (status == LUA_OK) status = lua_pcall(L, 0, 0, 0);
    slot->loading = 0;
    if (status != LUA_OK) {
        if (slot->budget_exceeded) return fail_open(slot, halt_text(slot));
        const char* text = error_text(L);
        return fail_open(slot, text != nullptr ? text : "error");
    }
    if (slot->budget_exceeded) return fail_open(slot, halt_text(slot));

    lua_settop(L, 0);
    lua_pushcfunction(L, find_hooks_body);
    if (lua_pcall(L, 0, 1, 0) != LUA_OK) {
        if (slot->budget_exceeded) return fail_open(slot, halt_text(slot));
        const char* text = error_text(L);
        return fail_open(slot, text != nullptr ? text : "error");
    }
    slot->hooks_present = static_cast<uint8_t>(lua_tointeger(L, -1));
    lua_settop(L, 0);
    return true;
}

// ---- Hook calls ----

void raw_set_integer(lua_State* L, int table, const char* key, lua_Integer value) {
    lua_pushstring(L, key);
    lua_pushinteger(L, value);
    lua_rawset(L, table);
}

void raw_set_string(lua_State* L, int table, const char* key, const char* value) {
    lua_pushstring(L, key);
    lua_pushstring(L, value);
    lua_rawset(L, table);
}

// Protected, with (hook, kart, lap or place, item code): refreshes the race fields, finds the
// hook and calls it for one result.
int call_hook_body(lua_State* L) {
    const int hook = static_cast<int>(lua_tointeger(L, 1));
    const auto kart = static_cast<uint32_t>(lua_tointeger(L, 2));
    const lua_Integer value = lua_tointeger(L, 3);
    const auto code = static_cast<uint16_t>(lua_tointeger(L, 4));
    const orvane_script_host* host = slot_of(L)->host;
    lua_settop(L, 0);

    if (lua_getfield(L, LUA_REGISTRYINDEX, kRaceKey) != LUA_TTABLE) return 0;
    raw_set_integer(L, 1, "tick", host->tick_count);
    raw_set_string(L, 1, "phase", phase_name(race_phase(host)));
    raw_set_integer(L, 1, "laps", lap_count(host));
    raw_set_integer(L, 1, "course", host->course);
    raw_set_string(L, 1, "mode", host->mode < 5 ? mode_names[host->mode] : "gp");
    raw_set_integer(L, 1, "class", 50 * static_cast<lua_Integer>(host->engine_class) + 50);
    raw_set_integer(L, 1, "karts", kart_count(host));

    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
    lua_pushstring(L, hook_names[hook]);
    if (lua_rawget(L, 2) != LUA_TFUNCTION) return 0;
    int arguments = 2;
    switch (hook) {
        case ORVANE_SCRIPT_HOOK_LAP:
        case ORVANE_SCRIPT_HOOK_FINISH:
            push_kart(L, host, kart);
            lua_pushinteger(L, value);
            break;
        case ORVANE_SCRIPT_HOOK_ITEM_USE:
            push_kart(L, host, kart);
            lua_pushstring(L, orvane_script_item_name(code));
            break;
        default:
            lua_pushvalue(L, 1);
            arguments = 1;
    }
    lua_call(L, arguments, 1);
    return 1;
}

void disable_for_race(orvane_script_slot* slot, int hook, const char* message) {
    report(slot, hook_names[hook], message);
    slot->failed_this_race = 1;
    close_state(slot);
}

uint16_t call_scripts(orvane_script_host* host, int hook, uint32_t kart, lua_Integer value, uint16_t code) {
    uint16_t current = code;
    for (size_t i = 0; i < host->slot_count; ++i) {
        orvane_script_slot* slot = &host->slots[i];
        if (slot->state == nullptr || slot->failed_this_race || !(slot->hooks_present & (1u << hook))) continue;
        lua_State* L = slot->state;
        lua_settop(L, 0);
        arm_budget(slot, ORVANE_SCRIPT_CALL_BUDGET);
        lua_pushcfunction(L, call_hook_body);
        lua_pushinteger(L, hook);
        lua_pushinteger(L, kart);
        lua_pushinteger(L, value);
        lua_pushinteger(L, current);
        const int status = lua_pcall(L, 4, 1, 0);
        const char* message = nullptr;
        if (slot->budget_exceeded) {
            message = halt_text(slot);
        } else if (status != LUA_OK) {
            message = error_text(L);
            if (message == nullptr) {  // an error value without text is let go
                lua_settop(L, 0);
                continue;
            }
        } else if (hook == ORVANE_SCRIPT_HOOK_ITEM_USE) {
            const int type = lua_type(L, -1);
            if (type == LUA_TBOOLEAN && !lua_toboolean(L, -1)) {
                lua_settop(L, 0);
                return 0;
            }
            if (type == LUA_TSTRING) {
                const uint16_t replaced = item_of_lua_string(L, -1);
                if (replaced != 0)
                    current = replaced;
                else
                    message = "returned an unknown item name";
            }
        }
        if (message != nullptr) {
            disable_for_race(slot, hook, message);
            continue;
        }
        lua_settop(L, 0);
    }
    return current;
}

void after_tick(void* context) {
    auto* host = static_cast<orvane_script_host*>(context);
    if (!race_bound(host)) return;
    host->tick_count += 1;
    if (host->message_ticks != 0 && --host->message_ticks == 0) host->message[0] = '\0';
    const uint32_t phase = race_phase(host);
    if (!host->race_start_reported && phase != 1) {
        host->race_start_reported = 1;
        call_scripts(host, ORVANE_SCRIPT_HOOK_RACE_START, 0, 0, 0);
    }
    const uint32_t karts = kart_count(host);
    if (lap_count(host) != 0) {
        for (uint32_t k = 0; k < karts; ++k) {
            const uint32_t lap = read_kart(host, k).lap;
            while (host->lap_seen[k] < lap) {
                host->lap_seen[k] += 1;
                call_scripts(host, ORVANE_SCRIPT_HOOK_LAP, k, host->lap_seen[k], 0);
            }
        }
    }
    for (uint32_t k = 0; k < karts; ++k) {
        const kart_view v = read_kart(host, k);
        if (v.finished && !host->finished_seen[k]) call_scripts(host, ORVANE_SCRIPT_HOOK_FINISH, k, v.place, 0);
        host->finished_seen[k] = v.finished ? 1 : 0;
    }
    if (!host->race_end_reported && phase == 3) {
        host->race_end_reported = 1;
        call_scripts(host, ORVANE_SCRIPT_HOOK_RACE_END, 0, 0, 0);
    }
    call_scripts(host, ORVANE_SCRIPT_HOOK_TICK, 0, 0, 0);
}

uint16_t item_use(void* context, size_t kart, uint16_t code) {
    auto* host = static_cast<orvane_script_host*>(context);
    if (!race_bound(host)) return code;
    if (host->trial ? kart != 0 : kart >= kart_count(host)) return code;
    if (orvane_script_item_name(code) == nullptr) return code;
    host->item_hook_running = 1;
    const uint16_t result = call_scripts(host, ORVANE_SCRIPT_HOOK_ITEM_USE, static_cast<uint32_t>(kart), 0, code);
    host->item_hook_running = 0;
    return result;
}

// A Time Trial restarted by a replay's restart line: the scripts begin afresh, as the Time Trial
// host begins them after its own restart.
void restart_race(void* context) {
    auto* host = static_cast<orvane_script_host*>(context);
    if (host->trial != nullptr) orvane_script_host_begin_time_trial(host, host->trial, host->course);
}

// Binds the race and opens every available script; the hooks record, or null when none opened.
const orvane_script_race_hooks* bind_race(orvane_script_host* host, orvane_gp_race_session* session,
                                          orvane_recovered_time_trial* trial, uint32_t mode, uint32_t course,
                                          uint8_t engine_class) {
    orvane_script_host_end_race(host);
    host->session = session;
    host->trial = trial;
    host->mode = mode;
    host->course = course;
    host->engine_class = engine_class;
    uint64_t seed = (static_cast<uint64_t>(course) << 32) | (static_cast<uint64_t>(engine_class) << 24) |
                    (static_cast<uint64_t>(mode & 0xFFu) << 16);
    if (session != nullptr) seed ^= session->item_random_state;
    seed ^= driver_of_first_kart(host) << 40;

    size_t opened = 0;
    for (size_t i = 0; i < host->slot_count; ++i) {
        orvane_script_slot* slot = &host->slots[i];
        slot->failed_this_race = 0;
        if (slot->failed_at_creation) continue;
        slot->random_state = tova_fnv1a64_update(seed, slot->mod_id, std::strlen(slot->mod_id));
        if (open_mod(slot))
            ++opened;
        else
            slot->failed_this_race = 1;
    }
    const uint32_t karts = kart_count(host);
    for (uint32_t k = 0; k < karts; ++k) {
        const kart_view v = read_kart(host, k);
        host->lap_seen[k] = static_cast<uint8_t>(v.lap);
        host->finished_seen[k] = v.finished ? 1 : 0;
    }
    if (opened == 0) {
        host->session = nullptr;
        host->trial = nullptr;
        return nullptr;
    }
    host->hooks = orvane_script_race_hooks{host, after_tick, item_use, restart_race};
    return &host->hooks;
}

void free_copies(orvane_script_host* host) {
    for (size_t i = 0; i < host->slot_count; ++i) {
        std::free(host->slots[i].script);
        orvane_script_arena_free(&host->slots[i].arena);
    }
}

}  // namespace

size_t orvane_script_entries_of_mods(const orvane_mods* mods, int three_d,
                                     orvane_script_entry entries[ORVANE_SCRIPT_HOST_SLOTS]) {
    if (mods == nullptr) return 0;
    size_t count = 0;
    const uint32_t loaded = orvane_mods_loaded_count(mods);
    for (uint32_t i = 0; i < loaded && count < ORVANE_SCRIPT_HOST_SLOTS; ++i) {
        const char* id = nullptr;
        const uint8_t* bytes = nullptr;
        uint64_t size = 0;
        const int has = three_d ? orvane_mods_script_3d(mods, i, &id, &bytes, &size)
                                : orvane_mods_script(mods, i, &id, &bytes, &size);
        if (has) entries[count++] = {id, bytes, static_cast<size_t>(size)};
    }
    return count;
}

orvane_script_host* orvane_script_host_create(const orvane_script_entry* entries, size_t count) {
    return orvane_script_host_create_stoppable(entries, count, nullptr);
}

orvane_script_host* orvane_script_host_create_stoppable(const orvane_script_entry* entries, size_t count,
                                                        const orvane_script_stop* stop) {
    if (count > ORVANE_SCRIPT_HOST_SLOTS || (count != 0 && entries == nullptr)) return nullptr;
    for (size_t i = 0; i < count; ++i)
        if (entries[i].bytes == nullptr && entries[i].length != 0) return nullptr;
    auto* host = static_cast<orvane_script_host*>(std::calloc(1, sizeof(orvane_script_host)));
    if (host == nullptr) return nullptr;
    for (size_t i = 0; i < count; ++i) {
        orvane_script_slot* slot = &host->slots[i];
        slot->host = host;
        const char* id = entries[i].mod_id != nullptr ? entries[i].mod_id : "?";
        std::snprintf(slot->mod_id, sizeof(slot->mod_id), "%s", id);
        slot->script = static_cast<uint8_t*>(std::malloc(entries[i].length != 0 ? entries[i].length : 1));
        if (slot->script == nullptr) {
            orvane_script_host_free(host);
            return nullptr;
        }
        if (entries[i].length != 0) std::memcpy(slot->script, entries[i].bytes, entries[i].length);
        slot->script_length = entries[i].length;
        host->slot_count = i + 1;
    }
    if (stop != nullptr) host->stop = *stop;
    for (size_t i = 0; i < host->slot_count; ++i) {
        orvane_script_slot* slot = &host->slots[i];
        slot->failed_at_creation = 1;
        if (!host->stopped && open_mod(slot)) slot->failed_at_creation = 0;
        close_state(slot);
    }
    // The stop belongs to the load that asked for it: races are never stopped from outside.
    host->stop = orvane_script_stop{};
    return host;
}


void orvane_script_host_free(orvane_script_host* host) {
    if (host == nullptr) return;
    orvane_script_host_end_race(host);
    free_copies(host);
    std::free(host);
}

size_t orvane_script_host_active_count(const orvane_script_host* host) {
    if (host == nullptr) return 0;
    size_t active = 0;
    for (size_t i = 0; i < host->slot_count; ++i)
        if (!host->slots[i].failed_at_creation) ++active;
    return active;
}

const char* orvane_script_host_failed_id(const orvane_script_host* host) {
    if (host == nullptr) return nullptr;
    for (size_t i = 0; i < host->slot_count; ++i)
        if (host->slots[i].failed_at_creation) return host->slots[i].mod_id;
    return nullptr;
}

size_t orvane_script_host_live_count(const orvane_script_host* host) {
    if (host == nullptr) return 0;
    size_t live = 0;
    for (size_t i = 0; i < host->slot_count; ++i)
        if (host->slots[i].state != nullptr && !host->slots[i].failed_this_race) ++live;
    return live;
}

int orvane_script_host_begin_race(orvane_script_host* host, orvane_gp_race_session* session, uint32_t mode,
                                  uint32_t course, uint8_t engine_class) {
    if (session == nullptr || (mode != ORVANE_SCRIPT_MODE_GP && mode != ORVANE_SCRIPT_MODE_QUICK_RUN &&
                               mode != ORVANE_SCRIPT_MODE_BATTLE && mode != ORVANE_SCRIPT_MODE_VS))
        return 0;
    session->script_hooks = nullptr;
    if (host != nullptr) session->script_hooks = bind_race(host, session, nullptr, mode, course, engine_class);
    return 1;
}

int orvane_script_host_begin_time_trial(orvane_script_host* host, orvane_recovered_time_trial* trial,
                                        uint32_t course) {
    if (trial == nullptr) return 0;
    trial->script_hooks = nullptr;
    if (host != nullptr) trial->script_hooks = bind_race(host, nullptr, trial, ORVANE_SCRIPT_MODE_TIME_TRIAL, course, 2);
    return 1;
}

void orvane_script_host_end_race(orvane_script_host* host) {
    if (host == nullptr) return;
    for (size_t i = 0; i < host->slot_count; ++i) close_state(&host->slots[i]);
    host->session = nullptr;
    host->trial = nullptr;
    host->race_start_reported = 0;
    host->race_end_reported = 0;
    host->item_hook_running = 0;
    std::memset(host->lap_seen, 0, sizeof(host->lap_seen));
    std::memset(host->finished_seen, 0, sizeof(host->finished_seen));
    host->tick_count = 0;
    host->message[0] = '\0';
    host->message_ticks = 0;
}

const char* orvane_script_host_message(const orvane_script_host* host) {
    if (host == nullptr || host->message_ticks == 0 || host->message[0] == '\0') return nullptr;
    return host->message;
}

uint16_t orvane_script_item_id(const char* name) {
    if (name == nullptr) return 0;
    for (uint16_t code = ORVANE_ITEM_CODE_FIRST; code <= ORVANE_ITEM_CODE_LAST; ++code)
        if (orvane_item_has(code, ORVANE_ITEM_SCRIPT_GRANT) &&
            std::strcmp(orvane_item_row_of(code)->script_name, name) == 0)
            return code;
    return 0;
}

const char* orvane_script_item_name(uint16_t code) {
    const orvane_item_row* row = orvane_item_row_of(code);
    return row != nullptr ? row->script_name : nullptr;
}
