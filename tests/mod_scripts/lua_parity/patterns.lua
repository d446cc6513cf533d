local s = "hello world from Lua 5.4, x=10 y=-20.5 [a](b){c} 0xFF end"
local pats = {"o", "o w", "l+", "l*", "l-", "l?", "%a+", "%d+", "%s", "%S+", "%w+", "%p", "%x+", "%u", "%l+",
  "%c", "%g+", "[aeiou]", "[^aeiou ]+", "[%a_][%w_]*", "[a-f]+", "[%-]", "%b()", "%b[]", "%b{}", "%f[%w]%w+",
  "%f[%W]", "(%a+) (%a+)", "()o()", "(h)(e)(l)(l)(o)", "^hello", "^world", "end$", "d$", "(%w+)=(%-?%d+%.?%d*)",
  "x=(%d+)", ".-o", ".*o", "(o).-%1", "((l)(l))", "[]]", "[^]]+", "%.", "%%", "a*", "", "^", "$", "x*$",
  "[%d%.]+", "0x(%x+)", "(%w)%1", "%a-(%d)", "5%.4", "[%]]", "[a%-z]+", "[!-/]+", "%z", "[%z]", "%A+", "%D+"}
local function probe(first, last)
  for _, p in ipairs{table.unpack(pats, first, last)} do
    show(string.find(s, p))
    show(string.find(s, p, 10))
    show(string.find(s, p, -12))
    show(string.match(s, p))
    show(string.match(s, p, 20))
  end
end
--@@
probe(1, 8)
--@@
probe(9, 16)
--@@
probe(17, 24)
--@@
probe(25, 32)
--@@
probe(33, 40)
--@@
probe(41, 48)
--@@
probe(49, 56)
--@@
probe(57, 64)
--@@
show(string.find(s, "o w", 1, true))
show(string.find(s, "%a+", 1, true))
show(string.find(s, "[a](b)", 1, true))
show(string.find("a.b.c", ".", 2, true))
show(string.find("abc", "", 10))
show(string.find("abc", "", 4))
show(string.find("abc", "", 3))
show(string.find("abc", "c", 100))
show(string.find("abc", "a", -100))
show(string.find("", ""))
show(string.find("", "a"))
show(string.match("  trim me  ", "^%s*(.-)%s*$"))
show(string.match("key = value", "(%w+)%s*=%s*(%w+)"))
show(string.match("2024-01-15", "(%d+)-(%d+)-(%d+)"))
show(string.match("abc", "()b()"))
show(string.match("THE (quick) fox", "%((%a+)%)"))
show(string.match("hello", "(h)(e)(l)(l)(o)(.*)"))
show(string.find("a\0b\0c", "\0"))
show(string.find("a\0b\0c", "b\0c"))
show(string.find("a\0b\0c", "%z"))
show(string.match("a\0b", "[%z]"))
show(string.find("abcabc", "(abc)%1"))
show(string.find(("a"):rep(50), "()a%1"))
show(string.find("xyz", "()y()"))
show(("test"):find("t", 2))
--@@
show(("test"):match(".", -1))
show(string.match("  x", "^%s*$"))
show(string.match("f(a(b)c)d", "%b()"))
show(string.match("THE END", "%f[%a]%a+", 2))
show(string.find("aaa", "a-", 2))
show(string.find("aaab", "a-b"))
show(string.find("aaab", "^a-b"))
show(string.match("[[x]]", "%[(%b[])%]"))
for _, bad in ipairs{"(", "%", "[a", "(()", "%b", "%f", "%1", "(%1)", ")", "[%", "%g(", "a)"} do
  show(pcall(string.find, "abc", bad))
  show(pcall(string.match, "abc", bad))
end
show(pcall(string.rep))
show(pcall(string.find))
show(pcall(string.find, "x"))
show(pcall(string.find, "x", {}))
show(pcall(string.find, "x", "x", "y"))
show(pcall(string.find, "x", "x", 1.5))
show(pcall(string.match, "x", "x", "2"))
show(string.find(123, 2))
show(string.match(3.25, "%d+"))

