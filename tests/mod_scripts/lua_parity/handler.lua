--@@
local n = 0
print(xpcall(error, function(m) n = n + 1 error(m, 0) end, "again", 0))
print(n > 150)
local k = 0
print(xpcall(function() local t = nil return t.x end, function(m) k = k + 1 if k < 150 then error(m, 0) end return "gave up after " .. k end))
print(k)
local function deep(d) if d == 0 then error("bottom") end return deep(d - 1) end
print(pcall(deep, 100))
local function rec(d) return d == 0 and 0 or 1 + rec(d - 1) end
print(pcall(rec, 150))
print(pcall(string.gsub, "abc", ".", function(c) return (pcall(string.gsub, c, ".", function(x) return x:upper() end)) and c:upper() end))
local function nest(d) if d == 0 then return "done" end return select(2, pcall(nest, d - 1)) end
print(nest(150))
local function xnest(d) if d == 0 then error("bottom", 0) end return select(2, xpcall(xnest, function(m) return m .. "<" .. d end, d - 1)) end
print(xnest(100))
--@@
local function xnest(d) if d == 0 then error("bottom", 0) end local ok, e = xpcall(xnest, function(m) return m end, d - 1) error(e, 0) end
print(pcall(xnest, 190))
local function pn(d) if d == 0 then return "ok" end local ok, v = pcall(pn, d - 1) return v end
print(pn(190), pn(199), pn(250))
local function xn(d) if d == 0 then return "ok" end local ok, v = xpcall(xn, function(m) return "H" .. tostring(m) end, d - 1) return v end
print(xn(100), xn(150), xn(190), xn(250))
local function gs(d) if d == 0 then return "x" end return (string.gsub("a", "a", function() return gs(d - 1) end)) end
print(pcall(gs, 100)) print(pcall(gs, 190)) print(pcall(gs, 250))
local function sortn(d) if d == 0 then return 0 end local t = {2, 1} local r table.sort(t, function(a, b) r = r or sortn(d - 1) return a < b end) return r + 1 end
print(pcall(sortn, 100)) print(pcall(sortn, 190))
