--@@
local k = 0
local function h(m) k = k + 1 if k == 1 then error("L2", 2) end return "got " .. m end
print(xpcall(function()
  local t = nil
  return t.x
end, h))
k = 0
print(xpcall(error, h, "e"))
k = 0
local function h3(m) k = k + 1 if k == 1 then error("L3", 3) end return "got " .. m end
local function inner() error("deep") end
local function outer()
  inner()
end
print(xpcall(outer, h3))
k = 0
local function h1(m) k = k + 1 if k == 1 then error("L1") end return "got " .. m end
print(xpcall(outer, h1))
print(xpcall(error, string.rep, "x"))
print(xpcall(error, tostring, "x"))
print(xpcall(error, print, "via print"))
print(xpcall(function() local x = nil; x() end, string.rep))
print(xpcall(function() error() end, type))
print(xpcall(error, function(...) return select("#", ...) end, "one"))
local n = 0
print(xpcall(error, function(m) n = n + 1 if n < 3 then return xpcall(error, function(q) error(q .. "+", 0) end, m) end return m end, "z", 0))
