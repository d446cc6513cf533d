// The bounded string and table functions of the script sandbox against Lua's own: the same
// results and the same error texts for thousands of generated pattern calls and for every other
// wrapped function, and work that is charged as it is done, so that a charge that fails stops a
// search that would otherwise run for hours.
#include "mod_scripts/script_strings.h"

#include <gtest/gtest.h>

#include <lua.hpp>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

struct ledger {
    uint64_t units = 0;
    uint64_t limit = UINT64_MAX;  // units after which a charge fails
};
ledger charged;

void charge(lua_State* L, uint64_t units) {
    charged.units = units > UINT64_MAX - charged.units ? UINT64_MAX : charged.units + units;
    if (charged.units > charged.limit) luaL_error(L, "test budget spent");
}

// Defines the helpers both states run the pattern functions through.
constexpr const char* kHelpers = R"(
function collect(s, p, init)
  local out, n = {}, 0
  for a, b, c in string.gmatch(s, p, init) do
    n = n + 1
    out[n] = tostring(a) .. "|" .. tostring(b) .. "|" .. tostring(c)
    if n > 40 then break end
  end
  return table.concat(out, ";")
end
function gsub_function(s, p, n)
  return string.gsub(s, p, function(a, b) if a == "b" then return false end return a and (a .. "<" .. tostring(b)) end, n)
end
function gsub_table(s, p) return string.gsub(s, p, {a = "A", b = 1, ab = true}) end
)";

struct state {
    lua_State* L;
    explicit state(bool bounded) : L(luaL_newstate()) {
        luaL_requiref(L, "_G", luaopen_base, 1);
        luaL_requiref(L, LUA_STRLIBNAME, luaopen_string, 1);
        luaL_requiref(L, LUA_TABLIBNAME, luaopen_table, 1);
        lua_settop(L, 0);
        if (bounded) orvane_script_bound_libraries(L, charge);
        EXPECT_EQ(luaL_dostring(L, kHelpers), LUA_OK);
    }
    ~state() { lua_close(L); }
};

// Every value on the stack from `first` as one text.
std::string describe(lua_State* L, int first) {
    std::string out;
    for (int i = first; i <= lua_gettop(L); ++i) {
        switch (lua_type(L, i)) {
            case LUA_TNIL: out += "nil"; break;
            case LUA_TBOOLEAN: out += lua_toboolean(L, i) ? "true" : "false"; break;
            case LUA_TNUMBER:
                out += lua_isinteger(L, i) ? "i" + std::to_string(lua_tointeger(L, i))
                                           : "f" + std::to_string(lua_tonumber(L, i));
                break;
            case LUA_TSTRING: {
                size_t n = 0;
                const char* s = lua_tolstring(L, i, &n);
                out += "s'" + std::string(s, n) + "'";
                break;
            }
            default: out += luaL_typename(L, i); break;
        }
        out += ",";
    }
    return out;
}

// Calls the global function `name` (a dotted path of at most two parts) with the arguments.
struct arg {
    enum { text,
           integer,
           boolean,
           none } kind;
    std::string s;
    lua_Integer i = 0;
};

std::string call(lua_State* L, const std::string& name, const std::vector<arg>& args) {
    lua_settop(L, 0);
    const size_t dot = name.find('.');
    if (dot == std::string::npos) {
        lua_getglobal(L, name.c_str());
    } else {
        lua_getglobal(L, name.substr(0, dot).c_str());
        lua_getfield(L, -1, name.substr(dot + 1).c_str());
        lua_remove(L, 1);
    }
    for (const arg& a : args) {
        switch (a.kind) {
            case arg::text: lua_pushlstring(L, a.s.data(), a.s.size()); break;
            case arg::integer: lua_pushinteger(L, a.i); break;
            case arg::boolean: lua_pushboolean(L, a.i != 0); break;
            case arg::none: lua_pushnil(L); break;
        }
    }
    if (lua_pcall(L, static_cast<int>(args.size()), LUA_MULTRET, 0) != LUA_OK)
        return "error: " + std::string(lua_tostring(L, -1) ? lua_tostring(L, -1) : "?");
    return describe(L, 1);
}

std::string run(lua_State* L, const std::string& chunk) {
    lua_settop(L, 0);
    if (luaL_loadstring(L, ("return " + chunk).c_str()) != LUA_OK) return "load: " + std::string(lua_tostring(L, -1));
    if (lua_pcall(L, 0, LUA_MULTRET, 0) != LUA_OK)
        return "error: " + std::string(lua_tostring(L, -1) ? lua_tostring(L, -1) : "?");
    return describe(L, 1);
}

arg text(const std::string& s) { return {arg::text, s}; }
arg integer(lua_Integer i) { return {arg::integer, "", i}; }

}  // namespace

TEST(ScriptStrings, GeneratedPatternCallsMatchLuasOwn) {
    state plain(false), bounded(true);
    charged = {};
    // Pieces of patterns and subjects chosen to meet every rule of the matcher: classes, sets,
    // ranges, escapes, anchors, the four repetitions, captures and position captures, back
    // references, balances, frontiers, and the malformed forms.
    const std::vector<std::string> pieces = {
        "a", "b", ".", "%a", "%d", "%w", "%s", "%S", "%A", "%%", "%.", "%b()", "%bab", "%f[%w]", "%f[^a]", "%f",
        "%1", "%2", "%0", "(", ")", "()", "[ab]", "[^a]", "[a-]", "[%a]", "[]]", "[^]", "[a-c", "]", "^", "$",
        "*", "+", "-", "?", "[", "%", "x", "(a)", "(%d+)", "%b", "[%]]", "%z", "[%z]", std::string("\0", 1)};
    const std::string letters = std::string("ab()x1 ]-.%[", 12) + std::string("\0", 1);
    std::mt19937 random(1234);
    auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
    for (int n = 0; n < 6000; ++n) {
        std::string pattern, subject;
        for (size_t k = pick(6); k > 0; --k) pattern += pieces[pick(pieces.size())];
        for (size_t k = pick(10); k > 0; --k) subject += letters[pick(letters.size())];
        const lua_Integer init = static_cast<lua_Integer>(pick(16)) - 5;
        const std::vector<std::pair<std::string, std::vector<arg>>> calls = {
            {"string.find", {text(subject), text(pattern)}},
            {"string.find", {text(subject), text(pattern), integer(init)}},
            {"string.find", {text(subject), text(pattern), integer(init), {arg::boolean, "", 1}}},
            {"string.match", {text(subject), text(pattern), integer(init)}},
            {"collect", {text(subject), text(pattern), integer(init)}},
            {"string.gsub", {text(subject), text(pattern), text(pick(2) ? "<%0>" : "%1-%%")}},
            {"string.gsub", {text(subject), text(pattern), text("x"), integer(static_cast<lua_Integer>(pick(3)))}},
            {"gsub_function", {text(subject), text(pattern), integer(4)}},
            {"gsub_table", {text(subject), text(pattern)}},
        };
        for (const auto& [name, args] : calls) {
            const std::string want = call(plain.L, name, args), got = call(bounded.L, name, args);
            ASSERT_EQ(got, want) << name << " subject '" << subject << "' pattern '" << pattern << "' init " << init;
        }
    }
    EXPECT_GT(charged.units, 0u);
}

TEST(ScriptStrings, HandPickedCallsMatchLuasOwn) {
    state plain(false), bounded(true);
    const char* chunks[] = {
        // Pattern functions: anchors, captures, limits and errors.
        "string.find('hello world', 'o w')",
        "string.find('a.b', '.', 1, true)",
        "string.find('abc', '', 10)",
        "string.find('abc', '', 4)",
        "string.find('abc', 'c', -1)",
        "string.find('abc', 'a', -10)",
        "string.match('key = value', '(%w+)%s*=%s*(%w+)')",
        "string.match('  x', '()x()')",
        "string.match('THE (quick) fox', '%f[%a]%a+')",
        "string.match('[[x]]', '%b[]')",
        "string.match(string.rep('a', 33), string.rep('(a)', 33))",
        "string.match('x', '%')",
        "string.match('x', '[x')",
        "string.match('x', '%g')",
        "string.match('x', '(x')",
        "string.match('x', 'x)')",
        "string.match('aa', '(a)%1')",
        "string.match('a', '%1')",
        "string.match('x', '%f')",
        "string.match('x', '%bx')",
        "string.match(string.rep('a', 300), string.rep('a?', 300))",
        "string.gsub('hello world', '(o)', '[%1%1]')",
        "string.gsub('abc', '%w', '%2')",
        "string.gsub('abc', '%w', '%x')",
        "string.gsub('abc', '', '-')",
        "string.gsub('abc', '^', '>')",
        "string.gsub('abc', 'b*', 'X')",
        "string.gsub('abc', '.', {a = 1, b = true})",
        "string.gsub('abc', '.', function() return {} end)",
        "string.gsub('abc', '.', nil)",
        "string.gsub('abc', '()', '%1')",
        "string.gsub('abc', '.', 'x', -1)",
        "string.gsub('x', 'x', 7)",
        "select('#', string.gsub('', '', ''))",
        "string.find()",
        "('x'):find()",
        "string.gmatch('a', 'a', 5)()",
        "string.gmatch('a,b,,c', '([^,]*)')()",
        "string.find('a\\0b', '\\0')",
        "string.find('a\\0b', '%z')",
        "string.find('a+b', '+', 1, false)",
        "string.find('a+b', 'a+')",
        "string.find('x', 'x', 1.5)",
        // The other string functions, wrapped around Lua's own.
        "string.byte('hello', 1, -1)",
        "string.byte('hello', 10)",
        "string.char(72, 105)",
        "string.char(256)",
        "string.format('%5.2f|%q|%s', 3.14159, 'a\\n\"b', true)",
        "string.format('%d', 'x')",
        "string.format()",
        "string.lower('MiXeD')",
        "string.upper('MiXeD')",
        "string.reverse('abc')",
        "string.rep('ab', 3, ',')",
        "string.rep('', 5)",
        "string.rep('x', 0)",
        "string.rep('x', -1)",
        "string.rep()",
        "string.rep('x', 1.5)",
        "string.rep({}, 1e15)",
        "string.rep('x', 1e15)",
        "('x'):rep(2)",
        "string.len('abc')",
        "string.sub('hello', 2, -2)",
        "string.pack('i4', 7)",
        "string.packsize('i4i8')",
        "string.unpack('z', 'ab\\0cd')",
        "string.unpack('z', 'abcd')",
        "string.unpack('i1', 'a', 3)",
        "string.unpack('B', 'xyz', -1)",
        "string.pack('z', 'a\\0')",
        // Table functions.
        "table.unpack({1, 2, 3})",
        "table.unpack({1, 2, 3}, 2)",
        "table.unpack({}, 1, 1e8)",
        "table.concat({1, 2, 3}, ',')",
        "table.concat({1, {}, 3})",
        "table.concat({1, 2}, '', 3, 2)",
        "table.move({1, 2, 3}, 1, 3, 2)[3]",
        "table.move({1, 2}, 1, (1 << 63) - 1, 2)",
        "table.move({1}, -1, (1 << 63) - 1, 1)",
        "table.move('ab', 1, 2, 1, {})[1]",
        "table.move(1, 1, 2, 1)",
        "table.insert({1, 2}, 1, 0)",
        "table.insert({}, 5, 1)",
        "table.remove({1, 2, 3}, 1)",
        "table.remove({})",
        "(function() local t = {3, 1, 2} table.sort(t) return t[1], t[3] end)()",
        "(function() local t = {3, 1, 2} table.sort(t, function(a, b) return a > b end) return t[1] end)()",
        "table.sort({1, 'x'})",
        // insert, remove and concat run Lua's own steps here: the same checks and texts.
        "table.insert({1, 2}, 1, 0, 9)",
        "table.insert({1, 2}, 'x', 0)",
        "table.insert(1, 2)",
        "table.insert({})",
        "table.insert({1, 2}, 3, 0)",
        "table.remove({1, 2, 3}, 5)",
        "table.remove({1, 2, 3}, 4)",
        "table.remove({}, 0)",
        "table.remove({1, 2}, -1)",
        "table.remove('x')",
        "table.concat({1, 2, 3}, ', ', 2)",
        "table.concat({1, 2, 3}, ', ', 2, 5)",
        "table.concat({}, 1)",
        "table.concat('x')",
        "table.concat({1.5, 'a'})",
        "table.concat({1, 2}, {})",
        "table.concat(setmetatable({}, {__index = function(t, i) return i end, __len = function() return 3 end}), '-')",
        "table.remove(setmetatable({}, {__len = function() return 2.5 end}))",
        ("(function() local log = {} local p = setmetatable({}, {__index = function(t, k) return k * 10 end,"
         " __newindex = function(t, k, v) log[#log + 1] = k .. '=' .. tostring(v) end,"
         " __len = function() return 3 end}) table.insert(p, 1, 'x') table.insert(p, 'y')"
         " local r = table.remove(p, 2) return r, table.concat(log, ',') end)()"),
        ("(function() local t = {1, 2, 3, 4} table.insert(t, 2, 'x') table.remove(t) table.remove(t, 1)"
         " return table.concat(t, ' ') end)()"),
    };
    for (const char* chunk : chunks) EXPECT_EQ(run(bounded.L, chunk), run(plain.L, chunk)) << chunk;
}

// Each search, copy or loop of a library function charges its work as it goes: with a small
// allowance left, calls that would run for hours (or forever) end with the charge's error.
TEST(ScriptStrings, WorkIsChargedAsItIsDone) {
    state bounded(true);
    const uint64_t allowance = 4000000;  // units: 15,625 instructions
    const char* endless[] = {
        "string.find(string.rep('a', 200000), '.-.-.-.-b')",
        "string.match(string.rep('a', 2000), '.-.-.-.-b')",
        "string.gsub(string.rep('a', 5000), '.-.-.-b', '')",
        "(function() for w in string.gmatch(string.rep('a', 5000), '.-.-.-b') do end end)()",
        "string.find(string.rep('a', 1000000), string.rep('a', 500000) .. 'b', 1, true)",
        "string.find(string.rep('a', 100000), '[' .. string.rep('b', 100000) .. ']*c')",
        "string.rep('', 1 << 62)",
        "string.rep('', 1e15, '')",
        "table.move({}, 1, 1e15, 1)",
        "table.move('', 1, 1e15, 1, {})",
        // Loops whose length a metamethod sets, over elements that C functions produce.
        "table.concat(setmetatable({}, {__index = table.concat}), '', 1, 1 << 50)",
        "table.remove(setmetatable({}, {__len = function() return 1 << 50 end}), 1)",
        "table.insert(setmetatable({}, {__len = function() return 1 << 50 end}), 1, 0)",
        ("table.sort(setmetatable({}, {__len = function() return (1 << 31) - 2 end, __index = rawlen,"
         " __newindex = rawequal}))"),
    };
    for (const char* chunk : endless) {
        charged = {};
        lua_settop(bounded.L, 0);
        ASSERT_EQ(luaL_loadstring(bounded.L, chunk), LUA_OK);
        // The subjects are built first: the allowance starts with the search.
        charged.limit = allowance;
        charged.units = 0;
        const std::string outcome = lua_pcall(bounded.L, 0, 0, 0) == LUA_OK ? "returned" : lua_tostring(bounded.L, -1);
        const std::string spent = "test budget spent";
        EXPECT_EQ(outcome.substr(outcome.size() - std::min(outcome.size(), spent.size())), spent) << chunk;
        EXPECT_GT(charged.units, allowance) << chunk;
    }
    charged = {};
}

TEST(ScriptStrings, ChargesFollowTheWorkDone) {
    state bounded(true);
    auto cost = [&](const char* chunk) {
        charged = {};
        EXPECT_NE(run(bounded.L, chunk).rfind("error", 0), 0u) << chunk;
        return charged.units;
    };
    // Prepared once, so that only the call is measured.
    ASSERT_EQ(luaL_dostring(bounded.L, "text = string.rep('ab', 5000) list = {} for i = 1, 1000 do list[i] = i end"),
              LUA_OK);
    // A linear search costs steps in proportion to its subject.
    const uint64_t find = cost("string.find(text, 'x+')");
    EXPECT_GE(find, 10000 * ORVANE_SCRIPT_STEP_WORK);
    EXPECT_LE(find, 3 * 10000 * ORVANE_SCRIPT_STEP_WORK);
    // A search that stops at once costs next to nothing.
    EXPECT_LE(cost("string.find(text, 'a')"), 8 * ORVANE_SCRIPT_STEP_WORK);
    // Copies cost their bytes, values and elements their steps; a byte changed costs a step.
    EXPECT_EQ(cost("string.upper(text)"), 10000 * ORVANE_SCRIPT_STEP_WORK);
    EXPECT_EQ(cost("string.byte(text, 1, 100)"), 100 * ORVANE_SCRIPT_STEP_WORK);
    EXPECT_EQ(cost("table.move(list, 1, 1000, 1, {})"), 1000 * ORVANE_SCRIPT_STEP_WORK);
    // A number joined is counted by Lua itself as its text is made, an instruction's worth each
    // (taken with the host's next charge).
    lua_takework(bounded.L, nullptr);
    EXPECT_EQ(cost("table.concat(list, ',')"), 999 * ORVANE_SCRIPT_STEP_WORK);
    EXPECT_GE(lua_takework(bounded.L, nullptr), 1000 * ORVANE_SCRIPT_WORK_PER_INSTRUCTION);
    EXPECT_EQ(cost("table.insert(list, 1, 0)"), 1000 * ORVANE_SCRIPT_STEP_WORK);
    EXPECT_EQ(cost("table.remove(list, 1)"), 1000 * ORVANE_SCRIPT_STEP_WORK);
    EXPECT_EQ(cost("table.remove(list)"), 0u);
    // A copy of string.rep costs an instruction, whether or not it has bytes.
    EXPECT_EQ(cost("string.rep('', 1000)"), 1000 * ORVANE_SCRIPT_WORK_PER_INSTRUCTION);
    EXPECT_EQ(cost("string.len(text)"), 0u);
    charged = {};
}
