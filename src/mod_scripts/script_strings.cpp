#include "mod_scripts/script_strings.h"

#include "mod_scripts/script_host.h"

#include <lua.hpp>

#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>

namespace {

using charge_fn = orvane_script_charge_fn;

// Lua's own limits of its pattern matcher, kept so that the same patterns fail the same way.
constexpr int kMaxCaptures = 32;
constexpr int kMaxDepth = 200;  // nested item matches before "pattern too complex"
constexpr ptrdiff_t kUnfinished = -1;
constexpr ptrdiff_t kPosition = -2;
constexpr char kEscape = '%';
constexpr const char* kSpecials = "^$*+?.([%-";
// Steps counted before they are charged: a charge costs a call, a step a few instructions.
constexpr uint64_t kFlushSteps = 4096;
// A table function's element may carry work Lua counts (a number's text, a chain followed): its
// loops charge, and so take that count, more often.
constexpr uint64_t kLoopFlushSteps = 256;

// Every function installed here carries the charge function as a light userdata upvalue.
charge_fn charge_of(lua_State* L, int upvalue) {
    return reinterpret_cast<charge_fn>(lua_touserdata(L, lua_upvalueindex(upvalue)));
}

void charge_units(lua_State* L, charge_fn charge, uint64_t units) {
    if (units != 0) charge(L, units);
}

unsigned char byte_at(const char* p) { return static_cast<unsigned char>(*p); }

// A start position as the string library reads it: negative from the end, clipped to 1.
size_t start_position(lua_Integer position, size_t length) {
    if (position > 0) return static_cast<size_t>(position);
    if (position == 0) return 1;
    if (position < -static_cast<lua_Integer>(length)) return 1;
    return length + static_cast<size_t>(position) + 1;
}

// ---- The matcher ----

struct matcher {
    lua_State* L;
    charge_fn charge;
    const char* src_init;
    const char* src_end;
    const char* p_end;
    int depth;  // nested calls still allowed
    int level;  // captures open or closed so far
    struct {
        const char* init;
        ptrdiff_t len;
    } capture[kMaxCaptures];
    uint64_t steps;

    matcher(lua_State* state, charge_fn fn, const char* s, size_t ls, const char* p, size_t lp)
        : L(state), charge(fn), src_init(s), src_end(s + ls), p_end(p + lp), depth(kMaxDepth), level(0), capture{}, steps(0) {}

    void step(uint64_t n = 1) {
        steps += n;
        if (steps >= kFlushSteps) flush();
    }
    void flush() {
        const uint64_t n = steps;
        steps = 0;
        charge_units(L, charge, n * ORVANE_SCRIPT_STEP_WORK);
    }
    void restart() {
        level = 0;
        depth = kMaxDepth;
    }

    int check_capture(int l) {
        l -= '1';
        if (l < 0 || l >= level || capture[l].len == kUnfinished)
            return luaL_error(L, "invalid capture index %%%d", l + 1);
        return l;
    }

    int capture_to_close() {
        for (int l = level - 1; l >= 0; --l)
            if (capture[l].len == kUnfinished) return l;
        return luaL_error(L, "invalid pattern capture");
    }

    // The end of the single character class at p (a '%' escape, a set or one character).
    const char* class_end(const char* p) {
        switch (*p++) {
            case kEscape:
                if (p == p_end) luaL_error(L, "malformed pattern (ends with '%%')");
                return p + 1;
            case '[':
                if (*p == '^') p++;
                // The first character after '[' (or "[^") belongs to the set, even a ']'.
                do {
                    step();
                    if (p == p_end) luaL_error(L, "malformed pattern (missing ']')");
                    if (*(p++) == kEscape && p < p_end) p++;
                } while (*p != ']');
                return p + 1;
            default:
                return p;
        }
    }

    static bool match_class(int c, int cl) {
        int res;
        switch (std::tolower(cl)) {
            case 'a': res = std::isalpha(c); break;
            case 'c': res = std::iscntrl(c); break;
            case 'd': res = std::isdigit(c); break;
            case 'g': res = std::isgraph(c); break;
            case 'l': res = std::islower(c); break;
            case 'p': res = std::ispunct(c); break;
            case 's': res = std::isspace(c); break;
            case 'u': res = std::isupper(c); break;
            case 'w': res = std::isalnum(c); break;
            case 'x': res = std::isxdigit(c); break;
            case 'z': res = c == 0; break;  // kept by Lua for old scripts
            default: return cl == c;
        }
        if (std::isupper(cl)) res = !res;
        return res != 0;
    }

    // c against the set [p .. ec], ec pointing at its closing ']'.
    bool match_bracket(int c, const char* p, const char* ec) {
        bool sig = true;
        if (*(p + 1) == '^') {
            sig = false;
            p++;
        }
        while (++p < ec) {
            step();
            if (*p == kEscape) {
                p++;
                if (match_class(c, byte_at(p))) return sig;
            } else if (*(p + 1) == '-' && p + 2 < ec) {
                p += 2;
                if (byte_at(p - 2) <= c && c <= byte_at(p)) return sig;
            } else if (byte_at(p) == c) {
                return sig;
            }
        }
        return !sig;
    }

    bool single_match(const char* s, const char* p, const char* ep) {
        step();
        if (s >= src_end) return false;
        const int c = byte_at(s);
        switch (*p) {
            case '.': return true;
            case kEscape: return match_class(c, byte_at(p + 1));
            case '[': return match_bracket(c, p, ep - 1);
            default: return byte_at(p) == c;
        }
    }

    const char* match_balance(const char* s, const char* p) {
        if (p >= p_end - 1) luaL_error(L, "malformed pattern (missing arguments to '%%b')");
        if (*s != *p) return nullptr;
        const char b = *p, e = *(p + 1);
        int open = 1;
        while (++s < src_end) {
            step();
            if (*s == e) {
                if (--open == 0) return s + 1;
            } else if (*s == b) {
                open++;
            }
        }
        return nullptr;
    }

    const char* max_expand(const char* s, const char* p, const char* ep) {
        ptrdiff_t i = 0;
        while (single_match(s + i, p, ep)) i++;
        // The longest run first, one repetition less at a time.
        for (; i >= 0; --i)
            if (const char* res = match(s + i, ep + 1)) return res;
        return nullptr;
    }

    const char* min_expand(const char* s, const char* p, const char* ep) {
        for (;;) {
            if (const char* res = match(s, ep + 1)) return res;
            if (!single_match(s, p, ep)) return nullptr;
            s++;
        }
    }

    const char* start_capture(const char* s, const char* p, ptrdiff_t what) {
        if (level >= kMaxCaptures) luaL_error(L, "too many captures");
        capture[level].init = s;
        capture[level].len = what;
        level++;
        const char* res = match(s, p);
        if (res == nullptr) level--;
        return res;
    }

    const char* end_capture(const char* s, const char* p) {
        const int l = capture_to_close();
        capture[l].len = s - capture[l].init;
        const char* res = match(s, p);
        if (res == nullptr) capture[l].len = kUnfinished;
        return res;
    }

    const char* match_capture(const char* s, int l) {
        l = check_capture(l);
        // A position capture has no text: as in Lua, its length is too large to match.
        if (capture[l].len == kPosition) return nullptr;
        const size_t len = static_cast<size_t>(capture[l].len);
        step(len);
        if (static_cast<size_t>(src_end - s) >= len && std::memcmp(capture[l].init, s, len) == 0) return s + len;
        return nullptr;
    }

    // The end of the match of the pattern from p at s, or null.
    const char* match(const char* s, const char* p) {
        if (depth-- == 0) luaL_error(L, "pattern too complex");
        for (;;) {
            step();
            if (p == p_end) break;
            bool plain = false;
            switch (*p) {
                case '(':
                    s = *(p + 1) == ')' ? start_capture(s, p + 2, kPosition) : start_capture(s, p + 1, kUnfinished);
                    break;
                case ')':
                    s = end_capture(s, p + 1);
                    break;
                case '$':
                    if (p + 1 != p_end) {
                        plain = true;
                        break;
                    }
                    s = s == src_end ? s : nullptr;
                    break;
                case kEscape:
                    switch (*(p + 1)) {
                        case 'b':
                            s = match_balance(s, p + 2);
                            if (s != nullptr) {
                                p += 4;
                                continue;
                            }
                            break;
                        case 'f': {
                            p += 2;
                            if (*p != '[') luaL_error(L, "missing '[' after '%%f' in pattern");
                            const char* ep = class_end(p);
                            const char previous = s == src_init ? '\0' : *(s - 1);
                            if (!match_bracket(static_cast<unsigned char>(previous), p, ep - 1) &&
                                match_bracket(byte_at(s), p, ep - 1)) {
                                p = ep;
                                continue;
                            }
                            s = nullptr;
                            break;
                        }
                        case '0':
                        case '1':
                        case '2':
                        case '3':
                        case '4':
                        case '5':
                        case '6':
                        case '7':
                        case '8':
                        case '9':
                            s = match_capture(s, byte_at(p + 1));
                            if (s != nullptr) {
                                p += 2;
                                continue;
                            }
                            break;
                        default:
                            plain = true;
                            break;
                    }
                    break;
                default:
                    plain = true;
                    break;
            }
            if (plain) {
                // A single character class with an optional repetition suffix.
                const char* ep = class_end(p);
                if (!single_match(s, p, ep)) {
                    if (*ep == '*' || *ep == '?' || *ep == '-') {
                        p = ep + 1;
                        continue;
                    }
                    s = nullptr;
                } else {
                    switch (*ep) {
                        case '?':
                            if (const char* res = match(s + 1, ep + 1)) {
                                s = res;
                            } else {
                                p = ep + 1;
                                continue;
                            }
                            break;
                        case '+':
                            s = max_expand(s + 1, p, ep);
                            break;
                        case '*':
                            s = max_expand(s, p, ep);
                            break;
                        case '-':
                            s = min_expand(s, p, ep);
                            break;
                        default:
                            s++;
                            p = ep;
                            continue;
                    }
                }
            }
            break;
        }
        depth++;
        return s;
    }

    // Capture i of the match s..e; pushes a position capture itself.
    ptrdiff_t one_capture(int i, const char* s, const char* e, const char** text) {
        if (i >= level) {
            if (i != 0) luaL_error(L, "invalid capture index %%%d", i + 1);
            *text = s;
            return e - s;
        }
        const ptrdiff_t len = capture[i].len;
        *text = capture[i].init;
        if (len == kUnfinished) luaL_error(L, "unfinished capture");
        if (len == kPosition) lua_pushinteger(L, (capture[i].init - src_init) + 1);
        return len;
    }

    void push_capture(int i, const char* s, const char* e) {
        const char* text = nullptr;
        const ptrdiff_t len = one_capture(i, s, e, &text);
        if (len != kPosition) lua_pushlstring(L, text, static_cast<size_t>(len));
    }

    // The captures, or the whole match when the pattern has none and s is given.
    int push_captures(const char* s, const char* e) {
        const int count = (level == 0 && s != nullptr) ? 1 : level;
        luaL_checkstack(L, count, "too many captures");
        for (int i = 0; i < count; i++) push_capture(i, s, e);
        return count;
    }
};

// ---- find and match ----

bool has_specials(matcher& m, const char* p, size_t lp) {
    // The pattern may hold zero bytes: each zero-terminated piece is searched.
    size_t upto = 0;
    do {
        m.step();
        if (std::strpbrk(p + upto, kSpecials)) return true;
        const size_t piece = std::strlen(p + upto);
        m.step(piece / ORVANE_SCRIPT_STEP_WORK);
        upto += piece + 1;
    } while (upto <= lp);
    return false;
}

// The first occurrence of p in s, each byte compared counted; null when there is none.
const char* plain_find(matcher& m, const char* s, size_t ls, const char* p, size_t lp) {
    if (lp == 0) return s;
    if (lp > ls) return nullptr;
    const size_t rest = lp - 1;
    size_t left = ls - rest;
    while (left > 0) {
        const char* at = static_cast<const char*>(std::memchr(s, *p, left));
        m.step(1 + static_cast<uint64_t>((at ? at - s : static_cast<ptrdiff_t>(left)) + rest) /
                       ORVANE_SCRIPT_STEP_WORK);
        if (at == nullptr) return nullptr;
        if (std::memcmp(at + 1, p + 1, rest) == 0) return at;
        left -= static_cast<size_t>(at + 1 - s);
        s = at + 1;
    }
    return nullptr;
}

int find_or_match(lua_State* L, bool find) {
    size_t ls = 0, lp = 0;
    const char* s = luaL_checklstring(L, 1, &ls);
    const char* p = luaL_checklstring(L, 2, &lp);
    const size_t init = start_position(luaL_optinteger(L, 3, 1), ls) - 1;
    if (init > ls) {
        luaL_pushfail(L);
        return 1;
    }
    const charge_fn charge = charge_of(L, 1);
    matcher plain(L, charge, s, ls, p, lp);
    const bool is_plain = find && (lua_toboolean(L, 4) || !has_specials(plain, p, lp));
    plain.flush();
    if (is_plain) {
        const char* at = plain_find(plain, s + init, ls - init, p, lp);
        plain.flush();
        if (at != nullptr) {
            lua_pushinteger(L, (at - s) + 1);
            lua_pushinteger(L, static_cast<lua_Integer>((at - s) + lp));
            return 2;
        }
    } else {
        const char* s1 = s + init;
        const bool anchor = *p == '^';
        if (anchor) {
            p++;
            lp--;
        }
        matcher m(L, charge, s, ls, p, lp);
        do {
            m.restart();
            if (const char* res = m.match(s1, p)) {
                m.flush();
                if (find) {
                    lua_pushinteger(L, (s1 - s) + 1);
                    lua_pushinteger(L, res - s);
                    return m.push_captures(nullptr, nullptr) + 2;
                }
                return m.push_captures(s1, res);
            }
        } while (s1++ < m.src_end && !anchor);
        m.flush();
    }
    luaL_pushfail(L);
    return 1;
}

int bounded_find(lua_State* L) { return find_or_match(L, true); }
int bounded_match(lua_State* L) { return find_or_match(L, false); }

// ---- gmatch ----

struct gmatch_state {
    const char* src;
    const char* p;
    const char* last_match;
    matcher m;
};

int gmatch_next(lua_State* L) {
    auto* g = static_cast<gmatch_state*>(lua_touserdata(L, lua_upvalueindex(3)));
    g->m.L = L;
    for (const char* src = g->src; src <= g->m.src_end; src++) {
        g->m.restart();
        const char* e = g->m.match(src, g->p);
        if (e != nullptr && e != g->last_match) {
            g->src = g->last_match = e;
            g->m.flush();
            return g->m.push_captures(src, e);
        }
    }
    g->m.flush();
    return 0;
}

int bounded_gmatch(lua_State* L) {
    size_t ls = 0, lp = 0;
    const char* s = luaL_checklstring(L, 1, &ls);
    const char* p = luaL_checklstring(L, 2, &lp);
    size_t init = start_position(luaL_optinteger(L, 3, 1), ls) - 1;
    const charge_fn charge = charge_of(L, 1);
    lua_settop(L, 2);  // the subject and pattern stay alive as upvalues of the iterator
    auto* g = static_cast<gmatch_state*>(lua_newuserdatauv(L, sizeof(gmatch_state), 0));
    if (init > ls) init = ls + 1;
    new (g) gmatch_state{s + init, p, nullptr, matcher(L, charge, s, ls, p, lp)};
    lua_pushlightuserdata(L, reinterpret_cast<void*>(charge));
    lua_pushcclosure(L, gmatch_next, 4);
    return 1;
}

// ---- gsub ----

void add_replacement_text(matcher& m, luaL_Buffer* b, const char* s, const char* e) {
    lua_State* L = m.L;
    size_t l = 0;
    const char* text = lua_tolstring(L, 3, &l);
    m.step(l / ORVANE_SCRIPT_STEP_WORK);
    const char* p;
    while ((p = static_cast<const char*>(std::memchr(text, kEscape, l))) != nullptr) {
        luaL_addlstring(b, text, static_cast<size_t>(p - text));
        p++;
        if (*p == kEscape) {
            luaL_addchar(b, *p);
        } else if (*p == '0') {
            luaL_addlstring(b, s, static_cast<size_t>(e - s));
        } else if (std::isdigit(byte_at(p))) {
            const char* cap = nullptr;
            const ptrdiff_t len = m.one_capture(*p - '1', s, e, &cap);
            if (len == kPosition)
                luaL_addvalue(b);
            else
                luaL_addlstring(b, cap, static_cast<size_t>(len));
        } else {
            luaL_error(L, "invalid use of '%c' in replacement string", kEscape);
        }
        l -= static_cast<size_t>(p + 1 - text);
        text = p + 1;
    }
    luaL_addlstring(b, text, l);
}

// Adds the replacement of the match s..e; true when it changed the text.
bool add_value(matcher& m, luaL_Buffer* b, const char* s, const char* e, int type) {
    lua_State* L = m.L;
    switch (type) {
        case LUA_TFUNCTION: {
            lua_pushvalue(L, 3);
            const int n = m.push_captures(s, e);
            lua_call(L, n, 1);
            break;
        }
        case LUA_TTABLE:
            m.push_capture(0, s, e);
            lua_gettable(L, 3);
            break;
        default:
            add_replacement_text(m, b, s, e);
            return true;
    }
    if (!lua_toboolean(L, -1)) {
        lua_pop(L, 1);
        luaL_addlstring(b, s, static_cast<size_t>(e - s));
        return false;
    }
    if (!lua_isstring(L, -1)) return luaL_error(L, "invalid replacement value (a %s)", luaL_typename(L, -1)) != 0;
    luaL_addvalue(b);
    return true;
}

int bounded_gsub(lua_State* L) {
    size_t srcl = 0, lp = 0;
    const char* src = luaL_checklstring(L, 1, &srcl);
    const char* p = luaL_checklstring(L, 2, &lp);
    const char* last_match = nullptr;
    const int type = lua_type(L, 3);
    const lua_Integer max_s = luaL_optinteger(L, 4, static_cast<lua_Integer>(srcl) + 1);
    const bool anchor = *p == '^';
    lua_Integer n = 0;
    bool changed = false;
    luaL_argexpected(L, type == LUA_TNUMBER || type == LUA_TSTRING || type == LUA_TFUNCTION || type == LUA_TTABLE, 3,
                     "string/function/table");
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    if (anchor) {
        p++;
        lp--;
    }
    matcher m(L, charge_of(L, 1), src, srcl, p, lp);
    while (n < max_s) {
        m.restart();
        const char* e = m.match(src, p);
        if (e != nullptr && e != last_match) {
            n++;
            changed = add_value(m, &b, src, e, type) || changed;
            src = last_match = e;
        } else if (src < m.src_end) {
            luaL_addchar(&b, *src++);
        } else {
            break;
        }
        if (anchor) break;
    }
    m.flush();
    if (!changed) {
        lua_pushvalue(L, 1);
    } else {
        luaL_addlstring(&b, src, static_cast<size_t>(m.src_end - src));
        luaL_pushresult(&b);
    }
    lua_pushinteger(L, n);
    return 2;
}

// ---- Lua's own functions with their work charged ----

enum class rule : int {
    based,         // tonumber with a base: the bytes of argument 1 read digit by digit
    results,       // string.byte, table.unpack: a step per value returned
    arguments,     // string.char: a step per argument
    first_length,  // packsize: the bytes of argument 1
    bytes,         // lower, upper, reverse: a step per byte of argument 1
    rep,           // string.rep: an instruction per copy
    unpack,        // string.unpack: the format and the bytes read
    format,        // string.format: the format, the digits of each number, the bytes of each %q
    pack,          // string.pack: the format
    sort,          // table.sort: n log n comparisons, paid before it starts
};

// A copy of string.rep costs about an instruction whatever its length; a number string.format
// writes costs the C library's formatted print, about eight, and a digit of a formatted float
// eight more (the exact conversion of a large double is long arithmetic).
constexpr uint64_t kCopyWork = ORVANE_SCRIPT_WORK_PER_INSTRUCTION;
constexpr uint64_t kConversionWork = 8 * ORVANE_SCRIPT_WORK_PER_INSTRUCTION;
constexpr uint64_t kDigitWork = 8 * ORVANE_SCRIPT_WORK_PER_INSTRUCTION;
// An element that a metamethod written in C produces costs a call from C, about 64 instructions
// (and the call's own charges); one a Lua function produces costs its call, its instructions
// are counted as they run.
constexpr uint64_t kCElementWork = 64 * ORVANE_SCRIPT_WORK_PER_INSTRUCTION;
constexpr uint64_t kLuaElementWork = ORVANE_SCRIPT_WORK_PER_INSTRUCTION;
// A digit tonumber reads in a base of its own (Lua counts the numerals it reads itself).
constexpr uint64_t kBasedDigitWork = 16;
// Strings this short are ordered for next to nothing: a table of them sorts in Lua's own order.
constexpr size_t kFreeBytes = 64;

// Steps as units, saturating: a charge that large fails the budget all the same.
uint64_t steps_work(uint64_t steps) {
    return steps > UINT64_MAX / ORVANE_SCRIPT_STEP_WORK ? UINT64_MAX : steps * ORVANE_SCRIPT_STEP_WORK;
}

uint64_t times(uint64_t n, uint64_t work) { return work != 0 && n > UINT64_MAX / work ? UINT64_MAX : n * work; }

uint64_t length_of(lua_State* L, int index) {
    return lua_type(L, index) == LUA_TSTRING ? lua_rawlen(L, index) : 0;
}

bool integer_at(lua_State* L, int index, lua_Integer* out) {
    int ok = 0;
    *out = lua_tointegerx(L, index, &ok);
    return ok != 0;
}

// A table, or a value whose metatable has the metamethod the table functions need of it.
bool table_like(lua_State* L, int index, const char* metamethod) {
    if (lua_type(L, index) == LUA_TTABLE) return true;
    if (!lua_getmetatable(L, index)) return false;
    lua_pushstring(L, metamethod);
    const bool found = lua_rawget(L, -2) != LUA_TNIL;
    lua_pop(L, 2);
    return found;
}

// The work of one element that a table function reads or writes through the value at index.
uint64_t element_work(lua_State* L, int index, const char* metamethod) {
    if (!lua_getmetatable(L, index)) return ORVANE_SCRIPT_STEP_WORK;
    lua_pushstring(L, metamethod);
    lua_rawget(L, -2);
    uint64_t work = ORVANE_SCRIPT_STEP_WORK;
    if (lua_iscfunction(L, -1))
        work = kCElementWork;
    else if (lua_type(L, -1) == LUA_TFUNCTION)
        work = kLuaElementWork;
    lua_pop(L, 2);
    return work;
}

// The digits a float conversion writes: the precision, the integer digits of %f.
uint64_t float_digits(lua_State* L, int index, char conversion, int precision) {
    uint64_t digits = static_cast<uint64_t>(precision < 0 ? (conversion == 'a' || conversion == 'A' ? 13 : 6) : precision);
    if ((conversion == 'f' || conversion == 'F') && lua_type(L, index) == LUA_TNUMBER) {
        double x = static_cast<double>(lua_tonumber(L, index));
        if (x < 0) x = -x;
        while (x >= 10.0 && std::isfinite(x) && digits < 1000) {
            x /= 10.0;
            digits++;
        }
    }
    return digits + 1;
}

// %q writes a string's byte in a few steps, a control byte (a zero byte among them) through a
// formatted print of its own.
constexpr uint64_t kQuotedByteWork = 2 * ORVANE_SCRIPT_STEP_WORK;
constexpr uint64_t kQuotedControlWork = 24 * ORVANE_SCRIPT_STEP_WORK;

uint64_t quoted_work(lua_State* L, int index) {
    if (lua_type(L, index) != LUA_TSTRING) return 0;
    size_t length = 0;
    const char* s = lua_tolstring(L, index, &length);
    uint64_t controls = 0;
    for (size_t i = 0; i < length; ++i) {
        const unsigned char c = byte_at(s + i);
        controls += c < 0x20 || c == 0x7F;
    }
    return times(length, kQuotedByteWork) + times(controls, kQuotedControlWork);
}

// The format string at argument 1 as [*f, *end), and its length (an empty range for none).
size_t format_of(lua_State* L, const char** f, const char** end) {
    size_t length = 0;
    *f = lua_type(L, 1) == LUA_TSTRING ? lua_tolstring(L, 1, &length) : "";
    *end = *f + length;
    return length;
}

// string.format's work: its format read, every number it writes (and the digits of every
// float) and the bytes of every string it quotes.
uint64_t format_work(lua_State* L) {
    const char *f = nullptr, *end = nullptr;
    uint64_t work = format_of(L, &f, &end);
    int index = 1;
    while (f < end) {
        if (*f++ != kEscape) continue;
        if (f < end && *f == kEscape) {
            f++;
            continue;
        }
        ++index;
        int precision = -1;
        while (f < end && std::strchr("-+ #0123456789", *f) != nullptr && *f != '\0') f++;
        if (f < end && *f == '.') {
            precision = 0;
            for (f++; f < end && *f >= '0' && *f <= '9'; f++) precision = precision * 10 + (*f - '0');
        }
        if (f == end || index > lua_gettop(L)) break;
        const char conversion = *f++;
        if (std::strchr("cdiouxXaAeEfFgG", conversion) != nullptr && conversion != '\0') work += kConversionWork;
        if (std::strchr("aAeEfFgG", conversion) != nullptr && conversion != '\0')
            work += times(float_digits(L, index, conversion, precision), kDigitWork);
        if (conversion == 'q') work += quoted_work(L, index);
    }
    return work;
}

// string.pack's work: its format read and every number it reads from a string.
uint64_t pack_work(lua_State* L) {
    const char *f = nullptr, *end = nullptr;
    uint64_t work = format_of(L, &f, &end);
    int index = 1;
    auto digits = [&] {
        while (f < end && *f >= '0' && *f <= '9') f++;
    };
    while (f < end) {
        const char option = *f++;
        if (option != '\0' && std::strchr("bBhHlLjJTfdniI", option) != nullptr) {
            ++index;
            digits();
        } else if (option == 's' || option == 'c') {
            ++index;
            digits();
        } else if (option == 'z') {
            ++index;
        } else if (option == 'X') {
            if (f < end) f++;
            digits();
        } else if (option == '!') {
            digits();
        }
    }
    return work;
}

// Work charged before the call: what must be paid before a loop that allocates nothing runs.
uint64_t before_call(lua_State* L, rule r) {
    switch (r) {
        case rule::based: return lua_isnoneornil(L, 2) ? 0 : times(length_of(L, 1), kBasedDigitWork);
        case rule::arguments: return static_cast<uint64_t>(lua_gettop(L)) * ORVANE_SCRIPT_STEP_WORK;
        case rule::first_length: return length_of(L, 1);
        case rule::bytes: return steps_work(length_of(L, 1));
        case rule::unpack: return length_of(L, 1);
        case rule::format: return format_work(L);
        case rule::pack: return pack_work(L);
        case rule::rep: {
            // Copies cost their loop: paid before, but for copies too long for a state's
            // memory, which fail before they start.
            lua_Integer n = 0;
            if (!integer_at(L, 2, &n) || n <= 0) return 0;
            const uint64_t text = length_of(L, 1);
            const uint64_t separator = length_of(L, 3);
            const uint64_t copies = static_cast<uint64_t>(n);
            if (copies > ORVANE_SCRIPT_MEMORY_CAP && (text != 0 || separator != 0)) return 0;
            if (times(copies, text) + times(copies - 1, separator) > ORVANE_SCRIPT_MEMORY_CAP) return 0;
            return times(copies, kCopyWork);
        }
        case rule::sort: {
            // The length Lua's sort takes, read the same way: a length metamethod sets it, so
            // that metamethod runs here once more. A value Lua refuses pays nothing.
            if (lua_type(L, 1) != LUA_TTABLE &&
                !(table_like(L, 1, "__index") && table_like(L, 1, "__newindex") && table_like(L, 1, "__len")))
                return 0;
            const lua_Integer n = luaL_len(L, 1);
            if (n <= 1 || n >= INT32_MAX) return 0;
            uint64_t log = 1;
            while (log < 63 && (uint64_t{1} << log) < static_cast<uint64_t>(n)) log++;
            return steps_work(static_cast<uint64_t>(n) * log);
        }
        default: return 0;
    }
}

// Work charged after the call (or when it raises an error): what the call went through.
uint64_t after_call(lua_State* L, rule r, int results, bool failed) {
    switch (r) {
        case rule::results:
            return failed ? 0 : times(static_cast<uint64_t>(results), element_work(L, 1, "__index"));
        case rule::unpack: {
            // The bytes read up to the next position it returns; all that follow when it failed.
            const size_t length = lua_type(L, 2) == LUA_TSTRING ? lua_rawlen(L, 2) : 0;
            lua_Integer from = 1, next = 0;
            if (!lua_isnoneornil(L, 3) && !integer_at(L, 3, &from)) return 0;
            const size_t start = start_position(from, length);
            if (failed || results < 1 || !integer_at(L, -1, &next) || next < static_cast<lua_Integer>(start))
                return length >= start ? length - start + 1 : 0;
            return static_cast<uint64_t>(next) - start;
        }
        default: return 0;
    }
}

// sort's own order when none is given, for a table that may hold long strings: the same
// comparison, with what Lua counted of it (the bytes of two long strings ordered) charged as the
// sort goes, since the sort itself runs no instruction that would charge it.
int ordered(lua_State* L) {
    const int less = lua_compare(L, 1, 2, LUA_OPLT);
    charge_of(L, 1)(L, 0);
    lua_pushboolean(L, less);
    return 1;
}

// A table without a metatable holding numbers and short strings only: sorting it runs no
// metamethod, so nothing can change it while it is sorted, and none of its comparisons costs
// more than its step (Lua's count of them is charged after the sort). It is sorted in Lua's own order, several times faster than through a
// comparison function; its elements were paid for with the sort. Any other table goes through
// `ordered`.
bool orders_for_free(lua_State* L) {
    if (lua_getmetatable(L, 1)) {
        lua_pop(L, 1);
        return false;
    }
    const lua_Unsigned n = lua_rawlen(L, 1);
    bool free = true;
    for (lua_Unsigned i = 1; free && i <= n; ++i) {
        const int type = lua_rawgeti(L, 1, static_cast<lua_Integer>(i));
        free = type == LUA_TNUMBER || (type == LUA_TSTRING && lua_rawlen(L, -1) <= kFreeBytes);
        lua_pop(L, 1);
    }
    return free;
}

// Lua's own function (upvalue 2) run in this very call frame, so that its argument errors name
// the function as the script called it; its work is charged before and after (the charge with
// nothing to pay is made all the same: it is where a call's time is looked at).
int bounded_call(lua_State* L) {
    const charge_fn charge = charge_of(L, 1);
    const lua_CFunction original = lua_tocfunction(L, lua_upvalueindex(2));
    const auto r = static_cast<rule>(lua_tointeger(L, lua_upvalueindex(3)));
    charge(L, before_call(L, r));
    if (r == rule::sort && lua_isnoneornil(L, 2) && lua_type(L, 1) == LUA_TTABLE && !orders_for_free(L)) {
        lua_settop(L, 1);
        lua_pushlightuserdata(L, reinterpret_cast<void*>(charge));
        lua_pushcclosure(L, ordered, 1);
    }
    int results = 0;
    try {
        results = original(L);
    } catch (...) {
        // Lua raises its errors as exceptions here: the work of a failed call is paid too.
        charge_units(L, charge, after_call(L, r, 0, true));
        throw;
    }
    charge(L, after_call(L, r, results, false));
    return results;
}

struct wrapped {
    const char* name;
    rule r;
};

constexpr wrapped string_rules[] = {
    {"byte", rule::results},
    {"char", rule::arguments},
    {"format", rule::format},
    {"lower", rule::bytes},
    {"upper", rule::bytes},
    {"reverse", rule::bytes},
    {"rep", rule::rep},
    {"pack", rule::pack},
    {"packsize", rule::first_length},
    {"unpack", rule::unpack},
};

constexpr wrapped table_rules[] = {
    {"unpack", rule::results},
    {"sort", rule::sort},
};

constexpr wrapped base_rules[] = {
    {"tonumber", rule::based},
};

// ---- insert, remove, concat and move: Lua's own code, a step charged per element ----
// Their loops run to a length that a length metamethod may set to anything, and step through
// elements that index metamethods written in C may produce without a single instruction, so the
// work is charged as the loop goes.

constexpr int kTableRead = 1, kTableWrite = 2, kTableLength = 4;

// Lua's check of a table argument: a table, or a value whose metatable has what `what` needs.
void check_table(lua_State* L, int index, int what) {
    if (lua_type(L, index) == LUA_TTABLE) return;
    int n = 1;
    auto field = [&](const char* key) {
        lua_pushstring(L, key);
        return lua_rawget(L, -(++n)) != LUA_TNIL;
    };
    if (lua_getmetatable(L, index) && (!(what & kTableRead) || field("__index")) &&
        (!(what & kTableWrite) || field("__newindex")) && (!(what & kTableLength) || field("__len")))
        lua_pop(L, n);
    else
        luaL_checktype(L, index, LUA_TTABLE);  // raises
}

lua_Integer table_length(lua_State* L, int what) {
    check_table(L, 1, what | kTableLength);
    return luaL_len(L, 1);
}

// The steps of one loop, each of `work` units, charged every kLoopFlushSteps and at its end.
struct loop_steps {
    lua_State* L;
    charge_fn charge;
    uint64_t work = ORVANE_SCRIPT_STEP_WORK;
    uint64_t n = 0;
    void step() {
        if (++n >= kLoopFlushSteps) flush();
    }
    void flush() {
        const uint64_t k = n;
        n = 0;
        charge_units(L, charge, times(k, work));
    }
};

uint64_t read_write_work(lua_State* L, int from, int to) {
    const uint64_t read = element_work(L, from, "__index");
    const uint64_t write = element_work(L, to, "__newindex");
    return read > write ? read : write;
}

int bounded_insert(lua_State* L) {
    loop_steps steps{L, charge_of(L, 1)};
    const lua_Integer size = table_length(L, kTableRead | kTableWrite);
    steps.work = read_write_work(L, 1, 1);
    const lua_Integer e = static_cast<lua_Integer>(static_cast<lua_Unsigned>(size) + 1u);  // the first empty element
    lua_Integer pos = e;
    switch (lua_gettop(L)) {
        case 2: break;
        case 3: {
            pos = luaL_checkinteger(L, 2);
            luaL_argcheck(L, static_cast<lua_Unsigned>(pos) - 1u < static_cast<lua_Unsigned>(e), 2,
                          "position out of bounds");
            for (lua_Integer i = e; i > pos; i--) {
                steps.step();
                lua_geti(L, 1, i - 1);
                lua_seti(L, 1, i);
            }
            steps.flush();
            break;
        }
        default: return luaL_error(L, "wrong number of arguments to 'insert'");
    }
    lua_seti(L, 1, pos);
    return 0;
}

int bounded_remove(lua_State* L) {
    loop_steps steps{L, charge_of(L, 1)};
    const lua_Integer size = table_length(L, kTableRead | kTableWrite);
    steps.work = read_write_work(L, 1, 1);
    lua_Integer pos = luaL_optinteger(L, 2, size);
    if (pos != size)
        luaL_argcheck(L, static_cast<lua_Unsigned>(pos) - 1u <= static_cast<lua_Unsigned>(size), 1,
                      "position out of bounds");  // Lua 5.4 names argument 1 here
    lua_geti(L, 1, pos);
    for (; pos < size; pos++) {
        steps.step();
        lua_geti(L, 1, pos + 1);
        lua_seti(L, 1, pos);
    }
    steps.flush();
    lua_pushnil(L);
    lua_seti(L, 1, pos);
    return 1;
}

// A number's text is counted by Lua as it is made.
void add_field(lua_State* L, luaL_Buffer* b, lua_Integer i) {
    lua_geti(L, 1, i);
    if (!lua_isstring(L, -1))
        luaL_error(L, "invalid value (%s) at index %I in table for 'concat'", luaL_typename(L, -1),
                   static_cast<LUAI_UACINT>(i));
    luaL_addvalue(b);
}

int bounded_concat(lua_State* L) {
    loop_steps steps{L, charge_of(L, 1)};
    lua_Integer last = table_length(L, kTableRead);
    steps.work = element_work(L, 1, "__index");
    size_t separator_length = 0;
    const char* separator = luaL_optlstring(L, 2, "", &separator_length);
    lua_Integer i = luaL_optinteger(L, 3, 1);
    last = luaL_optinteger(L, 4, last);
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    for (; i < last; i++) {
        steps.step();
        add_field(L, &b, i);
        luaL_addlstring(&b, separator, separator_length);
    }
    if (i == last) add_field(L, &b, i);
    steps.flush();
    luaL_pushresult(&b);
    return 1;
}

int bounded_move(lua_State* L) {
    const lua_Integer f = luaL_checkinteger(L, 2);
    const lua_Integer e = luaL_checkinteger(L, 3);
    const lua_Integer t = luaL_checkinteger(L, 4);
    const int tt = !lua_isnoneornil(L, 5) ? 5 : 1;  // the destination
    check_table(L, 1, kTableRead);
    check_table(L, tt, kTableWrite);
    if (e >= f) {
        luaL_argcheck(L, f > 0 || e < LUA_MAXINTEGER + f, 3, "too many elements to move");
        const lua_Integer n = e - f + 1;
        luaL_argcheck(L, t <= LUA_MAXINTEGER - n + 1, 4, "destination wrap around");
        loop_steps steps{L, charge_of(L, 1), read_write_work(L, 1, tt)};
        if (t > e || t <= f || (tt != 1 && !lua_compare(L, 1, tt, LUA_OPEQ))) {
            for (lua_Integer i = 0; i < n; i++) {
                steps.step();
                lua_geti(L, 1, f + i);
                lua_seti(L, tt, t + i);
            }
        } else {
            for (lua_Integer i = n - 1; i >= 0; i--) {
                steps.step();
                lua_geti(L, 1, f + i);
                lua_seti(L, tt, t + i);
            }
        }
        steps.flush();
    }
    lua_pushvalue(L, tt);
    return 1;
}

void push_charge(lua_State* L, charge_fn charge) { lua_pushlightuserdata(L, reinterpret_cast<void*>(charge)); }

// Wraps the C function at the top of the stack, which it pops, pushing the wrapper.
void push_wrapper(lua_State* L, charge_fn charge, rule r) {
    push_charge(L, charge);
    lua_insert(L, -2);
    lua_pushinteger(L, static_cast<lua_Integer>(r));
    lua_pushcclosure(L, bounded_call, 3);
}

// Wraps the named C function of the table at the top of the stack.
void wrap_field(lua_State* L, const char* name, rule r, charge_fn charge) {
    if (lua_getfield(L, -1, name) != LUA_TFUNCTION || lua_tocfunction(L, -1) == nullptr) {
        lua_pop(L, 1);
        return;
    }
    push_wrapper(L, charge, r);
    lua_setfield(L, -2, name);
}

template <size_t N>
void wrap_all(lua_State* L, const wrapped (&rules)[N], charge_fn charge) {
    for (const wrapped& w : rules) wrap_field(L, w.name, w.r, charge);
}

}  // namespace

void orvane_script_bound_libraries(lua_State* L, orvane_script_charge_fn charge) {
    lua_getglobal(L, LUA_STRLIBNAME);
    wrap_all(L, string_rules, charge);
    const luaL_Reg patterns[] = {
        {"find", bounded_find}, {"match", bounded_match}, {"gmatch", bounded_gmatch}, {"gsub", bounded_gsub}, {nullptr, nullptr}};
    push_charge(L, charge);
    luaL_setfuncs(L, patterns, 1);
    lua_pop(L, 1);
    lua_getglobal(L, LUA_TABLIBNAME);
    wrap_all(L, table_rules, charge);
    const luaL_Reg loops[] = {{"insert", bounded_insert},
                              {"remove", bounded_remove},
                              {"concat", bounded_concat},
                              {"move", bounded_move},
                              {nullptr, nullptr}};
    push_charge(L, charge);
    luaL_setfuncs(L, loops, 1);
    lua_pop(L, 1);
    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
    wrap_all(L, base_rules, charge);
    lua_pop(L, 1);
}
