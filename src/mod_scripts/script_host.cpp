#include "mod_scripts/script_host.h"

#include <lua.hpp>

#include <bit>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "base/diagnostic.h"
#include "base/fnv.h"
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

// The prices of work inside one instruction, in work units (an instruction's worth is
// ORVANE_SCRIPT_WORK_PER_INSTRUCTION, about 20 ns of this machine): a byte of a string compared
// for equality or order, hashed as a table key once, or scanned for a number's end; a zero byte
// of a string ordered (each zero-terminated piece is a call of the C library's own); a character
// of a numeral read from a string; a step of an __index or __newindex chain through tables.
constexpr uint64_t kCompareByteWork = 1;
constexpr uint64_t kZeroByteWork = 180;
constexpr uint64_t kNumeralByteWork = 20;
constexpr uint64_t kChainStepWork = 200;
// A step of the host's own walk of a chain, through Lua's interface.
constexpr uint64_t kChainWalkWork = 640;
// What an instruction may do beyond a plain one before it costs more than one instruction.
constexpr uint64_t kFreeWork = ORVANE_SCRIPT_WORK_PER_INSTRUCTION;
// Bytes allocated cost their first touch by the machine; a new string is also hashed once as a
// key and read here for its price.
constexpr uint64_t kAllocatedByteWork = 10;
constexpr uint64_t kStringByteWork = 18;
// Lua follows a chain for at most this many steps before it raises "chain too long"; a chain
// followed here for more than kChainWalk steps is priced as that long.
constexpr uint64_t kLuaChainSteps = 2000;
constexpr int kChainWalk = 64;
// An error caught by pcall or xpcall may have followed a looping chain to Lua's limit (a step
// of it, with the error's unwinding, as dear as an instruction).
constexpr uint64_t kCaughtErrorWork = kLuaChainSteps * ORVANE_SCRIPT_WORK_PER_INSTRUCTION;
constexpr uint64_t kPrintArgumentWork = 8 * ORVANE_SCRIPT_WORK_PER_INSTRUCTION;
constexpr const char* kMetatablesKey = "tova.metatables";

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

uint64_t instructions_of(uint64_t units) {
    return units / ORVANE_SCRIPT_WORK_PER_INSTRUCTION + (units % ORVANE_SCRIPT_WORK_PER_INSTRUCTION != 0);
}

uint64_t saturating_times(uint64_t n, uint64_t price) { return n > UINT64_MAX / price ? UINT64_MAX : n * price; }

// The price of one instruction now: a plain one's, and what the dearest string and the deepest
// chain of the state let one instruction do beyond that.
uint64_t instruction_price(const orvane_script_slot* slot) {
    const uint64_t extra = slot->string_work + slot->chain_work;
    return ORVANE_SCRIPT_WORK_PER_INSTRUCTION + (extra > kFreeWork ? extra - kFreeWork : 0);
}

// Pays in advance for the next stretch of instructions at the price of now (a thousand plain
// ones, fewer dear ones) and sets the counting hook to end it; false, with the call halted, when
// the budget cannot pay for it. A budget of B plain instructions thus runs B instructions.
bool pay_stretch(orvane_script_slot* slot) {
    if (slot->budget_exceeded) return false;
    const uint64_t price = instruction_price(slot);
    const uint64_t stretch_work = uint64_t{kHookCount} * ORVANE_SCRIPT_WORK_PER_INSTRUCTION;
    uint64_t count = stretch_work / price;
    if (count < 1) count = 1;
    const uint64_t cost = instructions_of(saturating_times(count, price));
    if (slot->budget < cost) {
        halt(slot, kHaltBudget);
        return false;
    }
    slot->budget -= static_cast<uint32_t>(cost);
    slot->paid_price = price;
    slot->hook_interval = static_cast<uint32_t>(count);
    lua_sethook(slot->state, count_hook, LUA_MASKCOUNT, static_cast<int>(count));
    return true;
}

// The state's instructions became dearer than the stretch running was paid for: the rest of it
// is given up and a new one paid at the new price.
void repay_if_dearer(orvane_script_slot* slot) {
    if (slot->state != nullptr && !slot->budget_exceeded && instruction_price(slot) > slot->paid_price)
        pay_stretch(slot);
}

// Spends `instructions` of the budget; false (with the call halted and the hook set to fail the
// next instruction) when there were not that many left or the call's time is up.
bool spend(orvane_script_slot* slot, uint64_t instructions) {
    if (slot->budget_exceeded) return false;
    if (slot->budget > instructions) {
        slot->budget -= static_cast<uint32_t>(instructions);
        return !past_bounds(slot);
    }
    halt(slot, kHaltBudget);
    return false;
}

// The work of a library function, charged like the instructions a script runs; a charge of
// nothing still looks at the call's time.
void charge_work(lua_State* L, uint64_t units) {
    orvane_script_slot* slot = slot_of(L);
    if (!spend(slot, instructions_of(units))) luaL_error(L, "%s", halt_text(slot));
}

// ---- What a string lets one instruction cost ----

// Live strings are kept by price in classes a quarter of an octave wide.
uint32_t price_class(uint64_t work) {
    if (work < 4) return static_cast<uint32_t>(work);
    const int width = std::bit_width(work);
    const uint64_t top = work >> (width - 3);  // 4..7
    return static_cast<uint32_t>(4 * (width - 2) + (top - 4));
}

// The dearest price of a class (a bound from above).
uint64_t class_price(uint32_t price_class_index) {
    if (price_class_index < 4) return price_class_index;
    const int width = static_cast<int>(price_class_index / 4) + 2;
    const uint64_t top = price_class_index % 4 + 4;
    return width >= 64 ? UINT64_MAX : ((top + 1) << (width - 3)) - 1;
}

bool space_byte(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool digit_byte(unsigned char c) { return c >= '0' && c <= '9'; }
bool hex_byte(unsigned char c) { return digit_byte(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }

// How much of the text Lua's conversion to a number reads digit by digit: its spaces, sign,
// digits, point and exponent (the rest is found wanting at once).
size_t numeral_length(const unsigned char* s, size_t n) {
    size_t i = 0;
    while (i < n && space_byte(s[i])) ++i;
    if (i < n && (s[i] == '-' || s[i] == '+')) ++i;
    const bool hex = i + 1 < n && s[i] == '0' && (s[i + 1] | 0x20) == 'x';
    if (hex) i += 2;
    while (i < n && (s[i] == '.' || (hex ? hex_byte(s[i]) : digit_byte(s[i])))) ++i;
    if (i < n && (s[i] | 0x20) == (hex ? 'p' : 'e')) {
        ++i;
        if (i < n && (s[i] == '-' || s[i] == '+')) ++i;
        while (i < n && digit_byte(s[i])) ++i;
    }
    while (i < n && space_byte(s[i])) ++i;
    return i;
}

// What comparing or ordering this string with another costs one instruction (two strings are
// needed: Lua compares the bytes of two strings of the same length only, and orders them up to
// their first difference), and what reading it as a number costs (one string is enough).
void string_prices(const unsigned char* s, size_t n, uint64_t* compare, uint64_t* numeral) {
    size_t zeros = 0;
    for (size_t i = 0; i < n; ++i) zeros += s[i] == 0;
    *compare = n * kCompareByteWork + zeros * kZeroByteWork;
    *numeral = numeral_length(s, n) * kNumeralByteWork;
}

// Every block a state holds starts with this record: the price classes of a string (0 for
// anything else, or a string not read yet).
struct block_record {
    uint32_t compare_class;
    uint32_t numeral_class;
    uint64_t padding;  // keeps Lua's blocks aligned as the system allocator's
};
static_assert(sizeof(block_record) == 16);

block_record* record_of(void* block) { return reinterpret_cast<block_record*>(static_cast<char*>(block) - sizeof(block_record)); }

// The dearest class with a live string below `from` (inclusive), 0 for none.
uint32_t class_at_or_below(const uint32_t* classes, uint32_t from) {
    while (from > 0 && classes[from] == 0) --from;
    return from;
}

// The price one instruction may pay through strings: the second dearest string to compare (the
// dearest compared with itself is one object, which Lua sees at once) and the dearest numeral.
void price_strings(orvane_script_slot* slot) {
    const uint32_t top = slot->top_class;
    const uint32_t second =
        top == 0 ? 0 : (slot->string_classes[top] >= 2 ? top : class_at_or_below(slot->string_classes, top - 1));
    const uint64_t compare = class_price(second);
    const uint64_t numeral = class_price(slot->numeral_top);
    slot->string_work = compare > numeral ? compare : numeral;
}

void forget_string(orvane_script_slot* slot, const block_record& record) {
    if (record.compare_class != 0) {
        slot->string_classes[record.compare_class] -= 1;
        if (record.compare_class == slot->top_class)
            slot->top_class = class_at_or_below(slot->string_classes, slot->top_class);
    }
    if (record.numeral_class != 0) {
        slot->numeral_classes[record.numeral_class] -= 1;
        if (record.numeral_class == slot->numeral_top)
            slot->numeral_top = class_at_or_below(slot->numeral_classes, slot->numeral_top);
    }
    if (record.compare_class != 0 || record.numeral_class != 0) price_strings(slot);
}

// Reads the newest string, which Lua has filled by the time anything else happens in the state,
// and counts it by its prices. Its bytes start where a string's bytes start in Lua's strings.
void read_new_string(orvane_script_slot* slot) {
    char* block = static_cast<char*>(slot->unread_string);
    if (block == nullptr) return;
    slot->unread_string = nullptr;
    const size_t size = slot->unread_size;
    const size_t start = slot->string_start != 0 && slot->string_start < size ? slot->string_start : 0;
    uint64_t compare = 0, numeral = 0;
    string_prices(reinterpret_cast<const unsigned char*>(block + start), size - start, &compare, &numeral);
    block_record& record = *record_of(block);
    record.compare_class = price_class(compare);
    record.numeral_class = price_class(numeral);
    if (record.compare_class == 0 && record.numeral_class == 0) return;
    slot->string_classes[record.compare_class] += record.compare_class != 0;
    slot->numeral_classes[record.numeral_class] += record.numeral_class != 0;
    if (record.compare_class > slot->top_class) slot->top_class = record.compare_class;
    if (record.numeral_class > slot->numeral_top) slot->numeral_top = record.numeral_class;
    const uint64_t before = slot->string_work;
    price_strings(slot);
    if (slot->string_work > before) repay_if_dearer(slot);
}

void* script_alloc(void* user, void* block, size_t old_size, size_t new_size) {
    auto* slot = static_cast<orvane_script_slot*>(user);
    read_new_string(slot);
    // Without a block Lua passes a type tag as the old size.
    const size_t old = block != nullptr ? old_size : 0;
    if (new_size == 0) {
        if (block != nullptr) {
            forget_string(slot, *record_of(block));
            std::free(record_of(block));
        }
        slot->allocated -= old;
        return nullptr;
    }
    if (new_size > old && new_size - old > ORVANE_SCRIPT_MEMORY_CAP - slot->allocated) return nullptr;
    if (new_size > SIZE_MAX - sizeof(block_record)) return nullptr;
    void* grown = std::realloc(block != nullptr ? record_of(block) : nullptr, new_size + sizeof(block_record));
    if (grown == nullptr) return nullptr;
    auto* record = static_cast<block_record*>(grown);
    if (block == nullptr) *record = block_record{};
    char* kept = static_cast<char*>(grown) + sizeof(block_record);
    slot->allocated = slot->allocated - old + new_size;
    const bool string = block == nullptr && old_size == LUA_TSTRING;
    if (string && slot->state != nullptr) {
        slot->unread_string = kept;
        slot->unread_size = new_size;
    }
    // Bytes a script makes (a joined text, a grown table) cost their making: they are charged to
    // the budget, whose exhaustion fails the next instruction (an allocator may not raise).
    if (new_size > old && slot->state != nullptr) {
        const uint64_t work = saturating_times(new_size - old, kAllocatedByteWork + (string ? kStringByteWork : 0));
        spend(slot, instructions_of(work));
    }
    return kept;
}

// Where a string's bytes start in its block: found once per state from a string of known length.
void find_string_start(orvane_script_slot* slot, lua_State* L) {
    constexpr char kProbe[] = "a string long enough to be made on its own, not interned";
    slot->string_start = 0;
    lua_pushlstring(L, kProbe, sizeof kProbe - 1);
    if (slot->unread_string != nullptr && slot->unread_size > sizeof kProbe &&
        std::memcmp(static_cast<char*>(slot->unread_string) + (slot->unread_size - sizeof kProbe), kProbe,
                    sizeof kProbe) == 0)
        slot->string_start = slot->unread_size - sizeof kProbe;
    read_new_string(slot);
    lua_pop(L, 1);
}

// ---- What a chain through tables lets one instruction cost ----

// The steps Lua takes through the chain of `field` from the metatable on top of the stack:
// at most Lua's limit (a longer chain, or a loop, is priced as the limit). Pops nothing.
uint64_t chain_steps(lua_State* L, const char* field, uint64_t* walked, uint64_t limit) {
    lua_pushvalue(L, -1);
    uint64_t steps = 0;
    for (;;) {
        lua_pushstring(L, field);
        if (lua_rawget(L, -2) != LUA_TTABLE) {
            lua_pop(L, 2);
            break;
        }
        lua_remove(L, -2);
        ++steps;
        *walked += 1;
        if (steps > kChainWalk || *walked > limit) {
            lua_pop(L, 1);
            steps = kLuaChainSteps;
            break;
        }
        if (!lua_getmetatable(L, -1)) {
            lua_pop(L, 1);
            break;
        }
        lua_remove(L, -2);
    }
    return steps;
}

// The steps the budget left can pay for: a walk stops there (and its charge ends the call).
uint64_t walk_limit(const orvane_script_slot* slot) {
    return uint64_t{slot->budget} * ORVANE_SCRIPT_WORK_PER_INSTRUCTION / kChainWalkWork + 1;
}

uint64_t deepest_chain(lua_State* L, uint64_t* walked, uint64_t limit) {
    const uint64_t index = chain_steps(L, "__index", walked, limit);
    const uint64_t newindex = chain_steps(L, "__newindex", walked, limit);
    return index > newindex ? index : newindex;
}

// Walks the chains of every metatable the script has set (the walk is charged like the steps
// Lua takes) and prices the deepest; false when the walk's charge ended the call.
bool price_chains(orvane_script_slot* slot, lua_State* L) {
    if (!slot->metatables_set) return true;
    // Walked again once a thousand plain instructions' worth has run (however dear they are).
    slot->since_walk += slot->hook_interval;
    if (slot->since_walk < kHookCount) return true;
    slot->since_walk = 0;
    const int top = lua_gettop(L);
    lua_getfield(L, LUA_REGISTRYINDEX, kMetatablesKey);
    uint64_t deepest = 0;
    uint64_t walked = 0;
    if (lua_type(L, -1) == LUA_TTABLE) {
        lua_pushnil(L);
        const uint64_t limit = walk_limit(slot);
        while (walked <= limit && lua_next(L, -2) != 0) {
            lua_pop(L, 1);
            if (lua_type(L, -1) == LUA_TTABLE) {
                const uint64_t steps = deepest_chain(L, &walked, limit);
                if (steps > deepest) deepest = steps;
            }
        }
    }
    lua_settop(L, top);
    slot->chain_work = deepest * kChainStepWork;
    return spend(slot, instructions_of(walked * kChainWalkWork));
}

void count_hook(lua_State* L, lua_Debug*) {
    orvane_script_slot* slot = slot_of(L);
    if (!slot->budget_exceeded) {
        read_new_string(slot);
        if (price_chains(slot, L) && pay_stretch(slot) && !past_bounds(slot)) return;
    }
    luaL_error(L, "%s", halt_text(slot));
}

void arm_budget(orvane_script_slot* slot, uint32_t budget) {
    read_new_string(slot);
    slot->budget = budget;
    slot->budget_exceeded = 0;
    slot->halt = kHaltBudget;
    slot->printed_call = 0;
    slot->deadline_ns = clock_ns() + kLookEvery;
    slot->ran_at_look = 0;
    pay_stretch(slot);
}

// Closes the slot's state under the closing budget. No script object has a finaliser, so the
// close runs no script code; the budget bounds it all the same.
void close_state(orvane_script_slot* slot) {
    if (slot->state != nullptr) {
        arm_budget(slot, ORVANE_SCRIPT_CALL_BUDGET);
        lua_close(slot->state);
    }
    slot->state = nullptr;
    slot->allocated = 0;
    slot->hooks_present = 0;
    slot->printed_state = 0;
    slot->unread_string = nullptr;
    slot->string_work = 0;
    slot->chain_work = 0;
    slot->top_class = 0;
    slot->numeral_top = 0;
    slot->metatables_set = 0;
    slot->since_walk = 0;
    std::memset(slot->string_classes, 0, sizeof(slot->string_classes));
    std::memset(slot->numeral_classes, 0, sizeof(slot->numeral_classes));
}

// ---- Reports ----

void report(const orvane_script_slot* slot, const char* where, const char* message) {
    orvane_diagnostic_printf("mod %s: %s: %s; script disabled%s\n", slot->mod_id, where, message,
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
    const int prefix = std::snprintf(line, sizeof line, "[%s]", slot->mod_id);
    size_t kept = prefix > 0 ? static_cast<size_t>(prefix) : 0;
    if (kept > sizeof line) kept = sizeof line;
    uint64_t total = kept + 1;  // and the line's end
    uint64_t converted = 0;
    auto keep = [&](const char* text, size_t length) {
        const size_t room = sizeof line - kept;
        const size_t part = length < room ? length : room;
        std::memcpy(line + kept, text, part);
        kept += part;
        total += length;
    };
    // Each argument's conversion (a formatted number, a string made) is paid before any is made.
    charge_work(L, static_cast<uint64_t>(n) * kPrintArgumentWork);
    for (int i = 1; i <= n; ++i) {
        size_t length = 0;
        const char* text = luaL_tolstring(L, i, &length);
        converted += length;
        keep(" ", 1);
        keep(text, length);
        lua_pop(L, 1);
    }
    // The bytes converted and written are work like any other copy.
    charge_work(L, converted);
    const size_t allowance = print_allowance(slot);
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
    lua_pushvalue(L, 2);
    lua_setmetatable(L, 1);
    if (type == LUA_TTABLE) {
        // Every metatable set is kept (weakly) so that the counting hook can price its chains;
        // the new chain is priced at once.
        orvane_script_slot* slot = slot_of(L);
        if (lua_getfield(L, LUA_REGISTRYINDEX, kMetatablesKey) == LUA_TTABLE) {
            lua_pushvalue(L, 2);
            lua_pushboolean(L, 1);
            lua_rawset(L, -3);
            slot->metatables_set = 1;
        }
        lua_pop(L, 1);
        lua_pushvalue(L, 2);
        uint64_t walked = 0;
        const uint64_t steps = deepest_chain(L, &walked, walk_limit(slot));
        lua_pop(L, 1);
        charge_work(L, walked * kChainWalkWork);
        if (steps * kChainStepWork > slot->chain_work) {
            slot->chain_work = steps * kChainStepWork;
            repay_if_dearer(slot);
        }
    }
    lua_settop(L, 1);
    return 1;
}

// Lua's pcall, whose caught errors are charged: one may have followed a looping chain to
// Lua's limit inside a single instruction.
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

// The race API's number arguments pay for a long string's scan like the library's.
void charge_numbers(lua_State* L, int first, int last) {
    uint64_t units = 0;
    for (int k = first; k <= last; ++k) units += orvane_script_conversion_work(L, k);
    charge_work(L, units);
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
    charge_numbers(L, 1, 2);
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
    charge_numbers(L, 2, 2);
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
    charge_numbers(L, 1, 1);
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
    charge_numbers(L, 1, 1);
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
    find_string_start(slot_of(L), L);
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
    lua_createtable(L, 0, 0);
    lua_createtable(L, 0, 1);
    lua_pushliteral(L, "k");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    lua_setfield(L, LUA_REGISTRYINDEX, kMetatablesKey);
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
    lua_State* L = lua_newstate(script_alloc, slot);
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
    host->hooks = orvane_script_race_hooks{host, after_tick, item_use};
    return &host->hooks;
}

void free_copies(orvane_script_host* host) {
    for (size_t i = 0; i < host->slot_count; ++i) std::free(host->slots[i].script);
}

}  // namespace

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
