--@@
local s = "one two  three,four;five=5 six=66 k=v"
for w in string.gmatch(s, "%a+") do print(w) end
for k, v in s:gmatch("(%w+)=(%w+)") do print(k, v) end
local count = 0
for a in s:gmatch("") do count = count + 1 end
print("empty matches", count)
for p, q in ("abc"):gmatch("()(.)") do print(p, q) end
for x in ("a,b,,c,"):gmatch("([^,]*)") do show(x) end
for x in ("hello"):gmatch("l*") do show(x) end
for x in ("hello world"):gmatch("%f[%w]%w+") do show(x) end
for x in ("abc"):gmatch(".", 2) do show(x) end
for x in ("abc"):gmatch(".", -1) do show(x) end
for x in ("abc"):gmatch(".", 10) do show(x) end
for x in ("abc"):gmatch("^a") do show(x) end
for x in ("a1b22c333"):gmatch("%a(%d+)") do show(x) end
local it = ("x y z"):gmatch("%a")
show(it(), it(), it(), it(), it())
show(pcall(string.gmatch, "x", "("))
local ok, e = pcall(function() for x in ("abc"):gmatch("(") do end end)
show(ok, e)
ok, e = pcall(function() for x in ("abc"):gmatch("%1") do end end)
show(ok, e)
--@@
-- gsub
local cases = {
  {"hello world", "o", "0"}, {"hello world", "o", "0", 1}, {"hello world", "(o)", "[%1]"}, {"hello world", "%w+", "<%0>"},
  {"hello world", "(%w+) (%w+)", "%2 %1"}, {"abc", "", "-"}, {"abc", ".", "%%"}, {"abc", "b*", "X"}, {"abc", "^a", "Z"},
  {"abc", "c$", "Z"}, {"abc", "x*", "-"}, {"a b c", "%s", ""}, {"a,b,c", ",", ";", 0}, {"a,b,c", ",", ";", -1},
  {"a,b,c", ",", ";", 2.0}, {"hello", "l", 5}, {"hello", "l", 1.5}, {"abc", "()", "%1"}, {"abc", "(b)()", "%2%1"},
  {"$1 and $2", "%$(%d)", "#%1"}, {"x", "x", "%0%0%0"}, {"aaa", "a-", "!"}, {"", "", "e"}, {"\0a\0", "%z", "Z"},
}
for _, c in ipairs(cases) do show(string.gsub(c[1], c[2], c[3], c[4])) end
show(("hello world"):gsub("%w+", {hello = "HI", world = false}))
show(("hello world"):gsub("%w+", {hello = 1, world = 2.5}))
show(("hello world"):gsub("(%w+)", string.upper))
show(("hello world"):gsub("%w+", function(w) if w == "world" then return nil end return #w end))
show(("a=1, b=2"):gsub("(%w+)=(%w+)", function(k, v) return v .. "=" .. k end))
show(("abc"):gsub(".", {a = "1", b = true and "2"}))
show(("x = $x, y = $y"):gsub("%$(%w+)", {x = 10, y = "twenty"}))
show(pcall(string.gsub, "abc", "b", "%2"))
show(pcall(string.gsub, "abc", "b", "%x"))
show(pcall(string.gsub, "abc", "b", "%"))
show(pcall(string.gsub, "abc", "b", {b = {}}))
show(pcall(string.gsub, "abc", "b", function() return {} end))
show(pcall(string.gsub, "abc", "b", true))
show(pcall(string.gsub, "abc", "b"))
show(pcall(string.gsub, "abc", "(b", "x"))
show(pcall(string.gsub, "abc", "b", "x", "y"))
show(string.gsub("abc", "b", "%1"))
show(string.gsub("hello", "", "-", 3))
show(string.gsub(12345, 3, 9))
show(("path/to/file.txt"):gsub("[/.]", {["/"] = "\\", ["."] = "_"}))
show(("  lots   of   space  "):gsub("%s+", " "))
show(("CamelCaseString"):gsub("(%u)", function(c) return "_" .. c:lower() end))
show(("%d"):gsub("%%", "%%%%"))
