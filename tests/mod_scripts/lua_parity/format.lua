local function try(fmt, ...)
  local ok, r = pcall(string.format, fmt, ...)
  print(fmt, ok, ok and quoted(r) or r)
end
--@@
for _, v in ipairs{0, 1, -1, 42, 255, 65535, 2^31, -2^31, math.maxinteger, math.mininteger, 3.0, "17", " 0x10 ", "1e2"} do
  try("%d", v) try("%5d", v) try("%-5d|", v) try("%05d", v) try("%+d", v) try("% d", v)
end
--@@
for _, v in ipairs{0, 1, 42, 255, 65535, -1, math.maxinteger, "0x7f"} do
  try("%x", v) try("%X", v) try("%#x", v) try("%08X", v) try("%o", v) try("%#o", v) try("%u", v) try("%i", v)
end
--@@
for _, v in ipairs{0, 1, -1, 3.14159, 1/3, 1e10, 1e-10, 123456789.125, 2^53, -0.0} do
  try("%f", v) try("%.2f", v) try("%10.3f", v) try("%-10.1f|", v) try("%+.0f", v) try("%#.0f", v)
end
--@@
for _, v in ipairs{1e300, 5e-324} do
  try("%f", v) try("%.2f", v) try("%10.3f", v) try("%-10.1f|", v) try("%+.0f", v) try("%#.0f", v)
end
--@@
for _, v in ipairs{0, 1, -1, 3.14159, 1/3, 1e10, 1e-10, 123456789.125, 2^53, -0.0, 1e300, 5e-324} do
  try("%e", v) try("%.3E", v) try("%g", v) try("%.10g", v) try("%G", v) try("%#g", v)
end
--@@
for _, v in ipairs{0, 1, -1, 0.5, 3.14159, 1e300, 5e-324, 1/0, -1/0} do
  try("%a", v) try("%A", v) try("%.3a", v) try("%f", v) try("%g", v) try("%e", v) try("%d", v)
end
try("%f", 0/0) try("%g", -(0/0)) try("%.1f", 0.05) try("%.1f", 0.25) try("%.0f", 0.5) try("%.0f", 1.5) try("%5.1s|", "abc")
--@@
for _, v in ipairs{"", "abc", "with space", "tab\there", "nl\nx", "quote\"x", "back\\slash", "\0zero", "\1\2\3", "\127\128\255", "\r\n", "é"} do
  try("%s", v) try("%q", v) try("%10s|", v) try("%-10s|", v) try("%.2s", v)
end
--@@
for _, v in ipairs{0, 1, -1, 1.5, math.maxinteger, math.mininteger, 1/0, -1/0, 2^63, 0.1, -0.0, 1e100} do try("%q", v) end
try("%q", 0/0) try("%q", true) try("%q", nil) try("%q", {}) try("%q", false)
for _, v in ipairs{65, 0, 255, 256, -1, "66", 97.0} do try("%c", v) end
try("%s %s %s", 1, 2.5, "x") try("%s", true) try("%s", nil) try("%s", setmetatable({}, {__tostring = function() return "TS" end}))
print((string.format("%s", setmetatable({}, {__name = "MyType"})):gsub("0x%x+", "ADDR"))) try("%d%%", 50) try("%%") try("%") try("%y", 1) try("%d") try("%d", "x")
try("%d", 1.5) try("%d", "1.0") try("%x", 1.0) try("%5.2d", 3) try("%99.99f", 1)
try("%10q", "x") try("%-#10.5x|", 255) try("%s", 1e15) try("%s", 2^63) try("%s", 1e16) try("%s", -1e-7) try("%s", 100 // 1.0)
try("%s %d", "a") try("%i", "  12  ") try("%d", "0x1p4") try("%5c|", 65) try("%-5c|", 65) try("%ld", 1) try("%.3q", "x")
--@@
local t = {}
for _, v in ipairs{1, 1.0, -0.0, 100, 1e15, 1e16, 1e100, 2^53, 2^63, 0.1, 1/3, 123.456, -1.5e-10, 1/0, -1/0, math.pi, 255 / 5, 7 // 2, 7.0 // 2, 7 % 3, 7.5 % 2, -7 % 3, -7.5 % 2, 2^-1074, 3 | 0, math.maxinteger + 0.0} do
  t[#t + 1] = tostring(v)
end
print(table.concat(t, " "))
print(0/0 ~= 0/0, tostring(0/0) == tostring(-(0/0)))
print(1e15, 1e16, -1e15, 123456789012345678)
print(2^63 == math.maxinteger + 1.0, math.maxinteger + 1 == math.mininteger)
print(string.format("%.14g", 0.1), string.format("%.17g", 0.1))
