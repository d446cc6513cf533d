--@@
show(string.rep("ab", 3), string.rep("ab", 3, ","), string.rep("x", 0), string.rep("x", -1), string.rep("", 5), string.rep("", 5, "-"))
show(string.rep("ab", 1, ","), string.rep(5, 2), string.rep("a", 2.0), string.rep("a", "3"), ("z"):rep(4, ""))
show(pcall(string.rep, "a", 1.5)) show(pcall(string.rep, "a", "x")) show(pcall(string.rep, {}, 2))
show(pcall(string.rep, "a", 1e10 + 0.5))
local s = "Hello, World"
for _, ij in ipairs{{1}, {2}, {-1}, {-5}, {0}, {100}, {1, 5}, {3, -3}, {-100, 3}, {5, 2}, {0, 0}, {1, 0}, {-3, -1}, {13, 20}, {12, 12}, {math.mininteger, math.maxinteger}, {"2", "4"}, {2.0, 4.0}} do
  show(s:sub(ij[1], ij[2]))
end
show(pcall(string.sub, s, 1.5)) show(pcall(string.sub, s)) show(pcall(string.sub, s, "a"))
--@@
local s = "Hello, World"
show(s:byte()) show(s:byte(1, -1)) show(s:byte(-1)) show(s:byte(0)) show(s:byte(100)) show(s:byte(3, 2)) show(s:byte(-3, 100)) show(("\0\255"):byte(1, 2))
show(string.char()) show(string.char(72, 105)) show(string.char(0, 255, 10)) show(pcall(string.char, 256)) show(pcall(string.char, -1)) show(pcall(string.char, "x")) show(string.char("65", 66.0))
show(s:upper(), s:lower(), s:reverse(), s:len(), #s, (""):reverse(), ("a\0b"):upper(), ("a\0b"):len(), ("ÀÉ"):lower(), ("ÀÉ"):len())
show(string.len(123), string.upper(1.5), string.reverse(12), pcall(string.len), pcall(string.upper, {}))
show(("%d items"):format(3), ("abc"):upper():lower():rep(2))
--@@
-- string comparison
local words = {"a", "b", "A", "B", "", " ", "aa", "ab", "a\0", "a\0b", "a\0a", "10", "9", "é", "z", "Z", "_", "~"}
local line = {}
for i = 1, #words do
  local row = {}
  for j = 1, #words do
    local a, b = words[i], words[j]
    row[#row + 1] = (a < b and "<" or "") .. (a <= b and "l" or "") .. (a == b and "=" or "") .. (a > b and ">" or "")
  end
  print(i, table.concat(row, " "))
end
show(pcall(function() return 1 < "2" end))
show(pcall(function() return "a" < 1 end))
show(pcall(function() return {} < {} end))
show("10" == 10, "abc" == "abc", ("x"):rep(100) == ("x"):rep(100), ("x"):rep(100) < ("x"):rep(99) .. "y")
--@@
-- table.sort of strings
local t = {"banana", "apple", "Cherry", "date", "", "apple pie", "Apple", "b", "a\0z", "a\0a", "10", "9", "100"}
table.sort(t)
show(table.unpack(t))
table.sort(t, function(a, b) return a > b end)
show(table.unpack(t))
table.sort(t, function(a, b) return #a < #b or (#a == #b and a < b) end)
show(table.unpack(t))
local n = {5, 3.5, -1, 10, 0, 2^40, -2^40, 7, 7.0, 3}
table.sort(n) show(table.unpack(n))
table.sort(n, function(a, b) return a > b end) show(table.unpack(n))
show(pcall(table.sort, {1, "x", 2}))
show(pcall(table.sort, {3, 2, 1}, function(a, b) return true end))
show(pcall(table.sort, {1, 2, 3}, 5))
show(pcall(table.sort, "abc"))
local e = {} table.sort(e) show(#e)
local one = {"x"} table.sort(one) show(one[1])
local long = {} for i = 1, 12 do long[i] = ("%03d"):format((i * 7) % 12):rep(30) .. (i % 3 == 0 and "" or "\0" .. i) end
table.sort(long) for i = 1, #long do long[i] = #long[i] .. ":" .. long[i]:sub(1, 6) end show(table.unpack(long))
local lt = {__lt = function(a, b) return a.v < b.v end}
local objs = {} for i = 1, 8 do objs[i] = setmetatable({v = (i * 5) % 8}, lt) end
table.sort(objs) for i = 1, #objs do objs[i] = objs[i].v end show(table.unpack(objs))
local withmt = setmetatable({3, 1, 2, "x"}, {}) show(pcall(table.sort, withmt))
local proxy = setmetatable({}, {__index = {5, 4, 6}, __len = function() return 3 end, __newindex = function(t, k, v) rawset(t, k, v) end})
table.sort(proxy) show(rawget(proxy, 1), rawget(proxy, 2), rawget(proxy, 3))
show(pcall(table.sort, {1, 2, {}})) show(pcall(table.sort, {"a", "b", 1})) show(pcall(table.sort, {1, 2, nil, 4}))
