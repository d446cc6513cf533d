--@@
for _, v in ipairs{"10", "  10  ", "\t\n10\r\v\f", "0x10", "0X1f", "-0x10", "0x", "1e2", "1E-2", ".5", "5.", "-.5", "+5", "+-5", "1e", "1e+",
  "0x1p4", "0x.8", "0xA.8p1", "inf", "nan", "1/0", "", " ", "abc", "10a", "1 0", "0x7fffffffffffffff", "0xffffffffffffffff",
  "9223372036854775807", "9223372036854775808", "-9223372036854775808", "-9223372036854775809", "1e308", "1e309", "0.1", "00012", "1_000"} do
  with_types(v, tonumber(v))
end
--@@
for _, c in ipairs{{"10", 2}, {"ff", 16}, {"FF", 16}, {"zz", 36}, {"Zz", 36}, {"777", 8}, {"8", 8}, {" 11 ", 2}, {"-11", 2}, {"1.5", 10}, {"", 10}, {"10", 10}, {"7fffffffffffffff", 16}, {"ffffffffffffffff", 16}, {"1" .. ("0"):rep(30), 2}, {"0x10", 16}, {"  -z  ", 36}} do
  with_types(c[1], c[2], tonumber(c[1], c[2]))
end
with_types(pcall(tonumber, "10", 1)) with_types(pcall(tonumber, "10", 37)) with_types(pcall(tonumber, 10, 16)) with_types(pcall(tonumber)) with_types(pcall(tonumber, "10", "16")) with_types(pcall(tonumber, "10", 2.5))
with_types(tonumber(nil)) with_types(tonumber(true)) with_types(tonumber({})) with_types(tonumber(10)) with_types(tonumber(1.5)) with_types(tonumber("10", 16.0))
--@@
with_types("10" + 1, "10" + 1.5, "3" * "4", "10" / "4", "7" // "2", "7.0" // "2", "7" % "3", "2" ^ "10", -"3", -"3.5", "0x10" + 0, " 5 " + 0, "1e2" + 0)
with_types("9223372036854775807" + 0, "9223372036854775807" + 1, "9223372036854775808" + 0, "10" - "2", "1" - "0x1")
with_types(pcall(function() return "abc" + 1 end)) with_types(pcall(function() return {} + 1 end)) with_types(pcall(function() return "10" & 3 end)) with_types(pcall(function() return "1.5" | 0 end))
with_types(pcall(function() return "10" .. 1 end)) with_types(1 .. 2, 1.5 .. "", -0.0 .. "", 2^63 .. "", math.mininteger .. "")
with_types(pcall(function() local x = "x" return x + 1 end)) with_types(pcall(function() local t = {} return t.a + 1 end)) with_types(pcall(function() return ("a"):rep(3) * 2 end))
with_types(10 // 3, -10 // 3, 10 // -3, 10.0 // 3, 10 % -3, -10 % 3, 10.5 % -3, 5 % math.huge, -5 % math.huge, 1 // 0.0, -1 // 0.0, 0/0 ~= 0/0)
with_types(pcall(function() return 1 // 0 end)) with_types(pcall(function() return 1 % 0 end)) with_types(3 / 2, 4 / 2, 2^2, 2^0.5, 1 << 63, 1 << 64, -1 >> 1, 5 & 3, 5 | 3, 5 ~ 3, ~5, 3.0 | 0)
with_types(pcall(function() return 1.5 | 0 end)) with_types(pcall(function() return 2^63 | 0 end)) with_types(math.maxinteger + 1, math.mininteger - 1, math.maxinteger * 2, -math.mininteger)
--@@
for _, v in ipairs{1, -1, 0, -0.0, 0.0, 1.5, 1e15, 1e16, 123456789012, 1/3, 2^63, -2^63, math.maxinteger, math.mininteger, 1e-5, 1e100, 3.0, -3.0, 1/0, -1/0} do
  with_types(v, tostring(v), math.type(v), math.tointeger(v), v == math.floor(v))
end
with_types(tostring(nil), tostring(true), tostring(false), tostring("x"), pcall(tostring))
with_types(tostring(setmetatable({}, {__tostring = function() return "custom" end})))
with_types(pcall(tostring, setmetatable({}, {__tostring = function() return 1 end})))
with_types(tostring(setmetatable({}, {__name = "Thing"})):match("^Thing: ") ~= nil)
with_types(pcall(tostring, setmetatable({}, {__name = 5})))
with_types(tostring(print):match("^builtin") or tostring(print):match("^function"), type(tostring({})))
--@@
with_types(math.floor(3.7), math.floor(-3.7), math.ceil(3.2), math.ceil(-3.2), math.floor(5), math.floor("3.5"), math.ceil("4"), math.floor(2^70), math.ceil(-2^70))
with_types(math.abs(-3), math.abs(-3.5), math.abs(math.mininteger), math.abs("-2"), math.max(1, 5, 3), math.max(1.5, 2), math.min(3, -1, 2), math.max(2, 2.0), math.min(2.0, 2), pcall(math.max))
with_types(math.sqrt(16), math.sqrt(2), math.sqrt(-1) ~= math.sqrt(-1), math.exp(0), math.exp(1), math.log(1), math.log(8, 2), math.log(100, 10), math.log(27, 3), math.log(0), math.log(2.718281828459045))
with_types(math.sin(0), math.cos(0), math.tan(1), math.asin(1), math.acos(0), math.atan(1), math.atan(1, 2), math.atan(-1, -1), math.atan(0, -1), math.deg(math.pi), math.rad(180))
with_types(math.fmod(7, 3), math.fmod(-7, 3), math.fmod(7, -3), math.fmod(7.5, 2), math.fmod(-7.5, 2), pcall(math.fmod, 1, 0), math.fmod(1, 0.0) ~= math.fmod(1, 0.0), math.fmod(math.mininteger, -1))
with_types(math.modf(3.7), math.modf(-3.7), math.modf(5), math.modf(1/0), math.modf(-1/0), math.tointeger(3.0), math.tointeger(3.5), math.tointeger("8"), math.tointeger("x"), math.tointeger(2^63))
with_types(math.ult(1, 2), math.ult(-1, 2), math.ult(2, -1), math.type(1), math.type(1.0), math.type("1"), math.type(nil), math.huge, -math.huge, math.pi, math.maxinteger, math.mininteger)
with_types(pcall(math.floor, "x")) with_types(pcall(math.floor)) with_types(pcall(math.abs, {})) with_types(pcall(math.ult, 1.5, 2)) with_types(pcall(math.type)) with_types(math.random, math.randomseed)
with_types(7 // 0.0, -7 // 0.0, 0.0 / 0.0 ~= 0.0 / 0.0, math.floor(-0.0), 1/math.floor(-0.0), math.ceil(-0.5), 3 % -2, 3.0 % -2, -3 % 2.0, 5.3 % 2, math.fmod(5.3, 2))
--@@
-- select
with_types(select("#")) with_types(select("#", nil, nil)) with_types(select(1, "a", "b", "c")) with_types(select(2, "a", "b", "c")) with_types(select(-1, "a", "b", "c")) with_types(select(-3, "a", "b", "c")) with_types(select(4, "a", "b", "c"))
with_types(select("2", "a", "b")) with_types(select(2.0, "a", "b")) with_types(pcall(select, 0, "a")) with_types(pcall(select, -4, "a", "b", "c")) with_types(pcall(select, "x")) with_types(pcall(select, 1.5, "a")) with_types(pcall(select))
with_types(select(math.maxinteger, 1)) with_types(pcall(select, math.mininteger, 1))
local function count(...) return select("#", ...) end
with_types(count(), count(nil), count(1, nil, 3, nil), count(table.unpack({1, 2, nil, 4})), count(table.unpack({1, 2, nil, 4}, 1, 4)))
