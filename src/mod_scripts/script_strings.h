// The string and table functions of a script's sandbox, each bounded by the script's budget.
// Lua counts only its own instructions, so work done inside a library function would otherwise
// be free: one pattern search can backtrack for hours. The pattern functions (find, match,
// gmatch, gsub) run a matcher of our own with Lua's pattern semantics, results and error texts,
// which counts its steps; table.insert, table.remove, table.concat and table.move, whose loops
// run to a length a metamethod may set, run Lua's own code here with a step charged per element
// (more where a metamethod produces it); the other string and table functions keep Lua's own
// code and charge the bytes, copies, digits and elements they go through (table.sort before it
// starts, and its comparisons of long strings as it goes).
// Scripts within their budget see exactly what they would see without the charges, but for a
// length metamethod, which table.sort's charge runs once more.
#pragma once

#include <cstdint>

struct lua_State;

// Work is counted in units, the units the sandbox's Lua counts its own work in (LUAI_WORK* of
// its luaconf.h): a byte read or copied costs about one, a step of the pattern matcher or a value
// or element a library function goes through costs a step's worth (a quarter of an
// instruction), and this many units cost one instruction of the budget.
constexpr uint64_t ORVANE_SCRIPT_WORK_PER_INSTRUCTION = 256;
constexpr uint64_t ORVANE_SCRIPT_STEP_WORK = 64;

// Charges `units` of work, with the work Lua counted since the last charge, to the script running
// in L; raises a Lua error when its budget is spent (and then never returns).
using orvane_script_charge_fn = void (*)(lua_State* L, uint64_t units);

// Replaces the functions of the "string" and "table" globals of L (both opened already) by
// their bounded forms, and tonumber by one that pays for the digits it reads in a base of its
// own. The string table stays the one the string metatable indexes, so method calls on strings
// reach the same functions. Numbers read from strings and written as text, and strings compared,
// are counted by Lua itself (the sandbox's build) and charged with the next charge.
void orvane_script_bound_libraries(lua_State* L, orvane_script_charge_fn charge);
