local function dump(t, n) local r = {} for i = 1, n or #t do r[i] = tostring(t[i]) end return "{" .. table.concat(r, ",") .. "}" end
--@@
show(table.concat({})) show(table.concat({1, 2, 3})) show(table.concat({1, 2, 3}, ", ")) show(table.concat({"a", "b", "c"}, "-", 2)) show(table.concat({"a", "b", "c"}, "-", 2, 3))
show(table.concat({"a", "b", "c"}, "-", 3, 2)) show(table.concat({1.5, 2, -0.0, 2^63}, " ")) show(table.concat({"a", "b"}, 1)) show(table.concat({"x"}, ",", 1, 1)) show(table.concat({[0] = "z", "a"}, ",", 0))
show(pcall(table.concat, {1, {}, 3})) show(pcall(table.concat, {1, 2}, ",", 1, 3)) show(pcall(table.concat, {true})) show(pcall(table.concat)) show(pcall(table.concat, {}, {})) show(pcall(table.concat, {"a"}, ",", "x"))
show(table.concat({"a", "b", "c"}, ",", "2")) show(table.concat(setmetatable({}, {__index = function(_, i) return "v" .. i end, __len = function() return 3 end}), "+"))
show(pcall(table.concat, {"a", "b"}, ",", 1.5)) show(table.concat({"a", "b"}, ",", 2.0)) show(table.concat({"a", "b"}, ",", math.maxinteger))
--@@
local t = {}
table.insert(t, "a") table.insert(t, "b") table.insert(t, 1, "c") table.insert(t, 2, "d") table.insert(t, #t + 1, "e") show(dump(t))
show(pcall(table.insert, t, 0, "x")) show(pcall(table.insert, t, 7, "x")) show(pcall(table.insert, t, 1, 2, 3)) show(pcall(table.insert, t)) show(pcall(table.insert, nil, 1)) show(pcall(table.insert, t, "2", "y"))
show(dump(t)) show(pcall(table.insert, t, 1.5, "z")) table.insert(t, 2.0, "w") show(dump(t))
show(table.remove(t)) show(table.remove(t, 1)) show(table.remove(t, 2)) show(dump(t)) show(table.remove(t, #t + 1)) show(pcall(table.remove, t, 10)) show(pcall(table.remove, t, -1))
local e = {} show(table.remove(e)) show(table.remove(e, 0)) show(table.remove(e, 1)) show(pcall(table.remove, e, 2)) show(#e)
local z = {[0] = "zero"} show(table.remove(z, 0), z[0]) show(table.remove({"q"}, "1"))
local m = setmetatable({}, {__len = function() return 2 end}) m[1] = "p" m[2] = "q" show(table.remove(m), rawget(m, 2)) table.insert(m, "r") show(rawget(m, 3))
--@@
local t = {1, 2, 3, 4, 5}
show(dump(table.move(t, 2, 4, 1))) t = {1, 2, 3, 4, 5} show(dump(table.move(t, 1, 3, 3), 6)) t = {1, 2, 3} show(dump(table.move(t, 1, 3, 1, {}))) show(dump(table.move({1, 2, 3}, 1, 0, 1, {9})))
show(dump(table.move({1, 2, 3}, 2, 3, 5), 7)) show(pcall(table.move, {}, 1, math.maxinteger, 2)) show(pcall(table.move, {}, -1, math.maxinteger, 1)) show(pcall(table.move, {1}, 1, 1, math.maxinteger)) show(pcall(table.move, {1}, 1, 2))
show(pcall(table.move, 1, 1, 1, 1)) show(pcall(table.move, {}, 1, 1, 1, 5)) show(dump(table.move({1, 2}, "1", "2", "3"), 4)) show(pcall(table.move, {1, 2}, 1.5, 2, 1))
local a = table.move({1, 2, 3}, 1, 3, 1, setmetatable({}, {__newindex = function(t, k, v) rawset(t, k, v * 10) end})) show(dump(a))
show(table.move({}, 1, 0, 0) ~= nil, dump(table.move({1, 2, 3}, 3, 1, 1)))
--@@
show(table.unpack({})) show(table.unpack({1, 2, 3})) show(table.unpack({1, 2, 3}, 2)) show(table.unpack({1, 2, 3}, 2, 3)) show(table.unpack({1, 2, 3}, -1, 1)) show(table.unpack({1, 2, 3}, 3, 2))
show(table.unpack({1, nil, 3})) show(table.unpack({1, 2}, 1, 4)) show(table.unpack({1, 2}, "1", "2")) show(pcall(table.unpack, {}, 1, 1e7)) show(pcall(table.unpack, {}, 1, math.maxinteger)) show(pcall(table.unpack))
show(table.unpack(setmetatable({}, {__index = function(_, k) return k * 2 end}), 1, 3)) show(unpack, table.getn, table.maxn, table.pack ~= nil)
local p = table.pack(1, nil, 3) show(p.n, p[1], p[2], p[3]) p = table.pack() show(p.n) show(#{1, 2, 3}, #"abc", #{n = 1})
show(rawlen({1, 2}), rawlen("abcd"), pcall(rawlen, 5), rawequal("a", "a"), rawequal({}, {}), rawget({x = 1}, "x"), rawset({}, "k", "v").k, next({}), type(next), next({7}))
local keys = {} for k, v in pairs({10, 20, 30}) do keys[#keys + 1] = k .. "=" .. v end show(table.concat(keys, " "))
keys = {} for i, v in ipairs({1, 2, nil, 4}) do keys[#keys + 1] = i end show(table.concat(keys, " "))
local mt = setmetatable({}, {__pairs = function(t) return function(_, k) if not k then return 1, "one" end end, t, nil end}) for k, v in pairs(mt) do show(k, v) end
show(getmetatable("").__index == string, getmetatable(setmetatable({}, {__metatable = "locked"})), pcall(setmetatable, setmetatable({}, {__metatable = 1}), {}))
show(pcall(setmetatable, 1, {})) show(pcall(setmetatable, {}, 1)) show(pcall(setmetatable, {})) show(type(setmetatable({}, nil)))
