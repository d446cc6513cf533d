--@@
show(pcall(error)) show(pcall(error, nil)) show(pcall(error, "msg")) show(pcall(error, "msg", 0)) show(pcall(error, "msg", 1)) show(pcall(error, "msg", 2)) show(pcall(error, "msg", 3))
show(pcall(error, 42)) show(pcall(error, 4.5)) show(pcall(error, true)) show(pcall(error, false)) show(type(select(2, pcall(error, {}))))
local function lvl1() error("at one", 1) end
local function lvl2() error("at two", 2) end
local function call2() lvl2() end
local function lvl3() error("at three", 3) end
local function mid() lvl3() end
local function top() mid() end
show(pcall(lvl1)) show(pcall(lvl2)) show(pcall(call2)) show(pcall(top)) show(pcall(function() error("lvl", "2") end)) show(pcall(error, "x", 2.0)) show(pcall(error, "x", 1.5))
show(pcall(function() error(setmetatable({}, {__tostring = function() return "obj" end})) end))
local ok, e = pcall(error, {code = 7}) show(ok, type(e), e.code)
show(pcall(function() local x = nil; x() end)) show(pcall(function() local t = {} t.a.b = 1 end)) show(pcall(function() return #nil end)) show(pcall(function() return nil .. "x" end))
show(pcall(function() undefinedglobal() end)) show(pcall(function() local s = "x" s:nomethod() end)) show(pcall(function() return ({}) < 1 end)) show(pcall(function() return math.floor({}) end))
show(pcall(function() string.rep() end)) show(pcall(function() ("x"):rep() end)) show(pcall(function() ("x"):rep({}) end)) show(pcall(function() local s = string s.format("%d", "x") end))
show(pcall(function() table.insert(nil, 1) end)) show(pcall(function() table.concat({{}}) end)) show(pcall(function() ("x"):find({}) end)) show(pcall(function() ("x"):gsub() end))
show(pcall(function() math.floor("z") end)) show(pcall(function() tonumber("1", 99) end)) show(pcall(function() select(0) end)) show(pcall(function() setmetatable(1) end))
--@@
show(pcall(pcall)) show(pcall(pcall, error, "e")) show(pcall(1)) show(pcall({})) show(pcall(setmetatable({}, {__call = function(self, a) return "called", a end}), 5))
show(pcall(function(...) return select("#", ...), ... end, 1, nil, 3))
show(xpcall(function() return 1, 2, 3 end, print)) show(xpcall(function(a, b) return a + b end, print, 3, 4))
show(xpcall(error, function(m) return "handled: " .. tostring(m) end, "boom"))
show(xpcall(function() error("deep") end, function(m) return "h(" .. m .. ")" end))
show(xpcall(function() error({1, 2}) end, function(m) return type(m), #m end))
show(xpcall(function() error() end, function(m) return m end))
show(xpcall(function() local x = nil; return x.y end, function(m) return "H:" .. m end))
show(xpcall(error, function(m) error("in handler") end, "first"))
show(xpcall(error, function(m) return nil end, "x"))
show(xpcall(error, function(m) return m, "extra" end, "x"))
show(xpcall(error, function(m) local n = 0 for i = 1, 100 do n = n + i end return n end, "x"))
show(pcall(xpcall)) show(pcall(xpcall, print)) show(pcall(xpcall, print, 1)) show(xpcall(print, function() end)) show(xpcall(1, function(m) return "H:" .. m end))
show(xpcall(function() return xpcall(error, function(m) return "inner:" .. m end, "e") end, function(m) return "outer" end))
show(xpcall(function() error("e1") end, function(m) return select("#", m) end))
show(xpcall(error, error, "x"))
show(xpcall(function() error("a", 0) end, function(m) error(m .. "b", 0) end))
local depth = 0
show(xpcall(error, function(m) depth = depth + 1 if depth < 5 then error(m .. depth, 0) end return "stopped at " .. m end, "d", 0))
show(depth)
show(xpcall(function() string.rep() end, function(m) return "H:" .. m end))
show(xpcall(function() error(setmetatable({}, {__tostring = function() return "TS" end})) end, tostring))
show(select("#", xpcall(function() end, print)))
show(pcall(error, "m", 0), pcall(string.rep), (pcall(error)))
local t = setmetatable({}, {__index = function(t, k) error("no field " .. k, 2) end}) show(pcall(function() return t.foo end))
show(pcall(function() error("x", 2) end))
show(pcall(string.format, "%d", {}))
show(pcall(assert, false)) show(pcall(assert, nil, "custom")) show(pcall(assert, 1, 2, 3)) show(pcall(assert, false, {})) show(pcall(assert)) show(pcall(assert, false, 5))
--@@
-- error in error handling: a handler that always fails
show(xpcall(error, function(m) error(m) end, "loop"))
show(xpcall(error, function(m) return m .. "!" end))
show(xpcall(function() local a = {} ; return a.b.c end, function(m) return (m:gsub("^.-:%d+: ", "")) end))
