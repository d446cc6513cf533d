--@@
print()
print(nil)
print(nil, nil)
print(1, 2.0, -0.0, 1e100, 2^63, math.mininteger, 1/0, -1/0)
print(true, false, "", "a b", "tab\tx", "multi\nline")
print("with\0zero", "\1\2", "\255")
print(setmetatable({}, {__tostring = function() return "custom!" end}))
print(setmetatable({}, {__tostring = function(t) return "n=" .. #t end}))
print(setmetatable({}, {__name = "Named"}) ~= nil)
print(pcall(print, setmetatable({}, {__tostring = function() return 1 end})))
print(pcall(print, setmetatable({}, {__tostring = function() error("ts fail") end})))
print(pcall(print, setmetatable({}, {__tostring = function() error({}) end})))
print(select("#", print("x")))
print(string.rep("x", 100), string.rep("y", 200))
print(("%5.1f|%-5d|%s"):format(3.14159, 42, "end"))
print(#tostring(print) > 0, type(print))
local t = {} for i = 1, 200 do t[i] = i end
print(table.unpack(t))
print(table.unpack(t, 1, 250))
print(1, nil, 3)
print((1), (nil))
print(string.format("%q", "a\nb"))
local mt = {__tostring = function(s) return "<" .. s.v .. ">" end}
print(setmetatable({v = 1}, mt), setmetatable({v = "two"}, mt))
print(string.rep("z", 1000))
--@@
-- print inside pcall and in functions, mixed with errors
local function f(...) print(...) return ... end
print(f(1, 2, 3))
print(pcall(f, "a", nil))
print(xpcall(f, print, "h"))
for i = 1, 5 do print(i, i * i, i / 2) end
local ok = pcall(print, 1, setmetatable({}, {__tostring = function() error("bad") end}), 3)
print(ok)
print(math.pi, -math.pi, 1e-300, 123456789.123456789)
print(2^24, 2^53, 2^53 + 1, 1e15 + 0.5)
--@@
-- utf8 and the other libraries the sandbox leaves out
print(utf8, io, os, debug, coroutine, package, require, load, dofile, loadfile, collectgarbage, string.dump, math.random)
print(type(_G), _G._G == _G, _VERSION, type(next), type(ipairs), type(pairs), type(rawget), type(getmetatable), type(select), type(tonumber))
local names = {} for k in pairs(string) do names[#names + 1] = k end table.sort(names) print(table.concat(names, " "))
names = {} for k in pairs(table) do names[#names + 1] = k end table.sort(names) print(table.concat(names, " "))
names = {} for k in pairs(math) do names[#names + 1] = k end table.sort(names) print(table.concat(names, " "))
names = {} for k, v in pairs(_G) do if k ~= "race" then names[#names + 1] = k end end table.sort(names) print(table.concat(names, " "))
