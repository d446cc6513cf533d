-- Put before every case section: show(...) prints how many values there are and each value,
-- strings quoted (bytes 128 to 159 as decimal escapes); with_types also names each value's type.
local function quoted(v) return type(v) == "string" and (("%q"):format(v):gsub("[\128-\159]", function(c) return "\\" .. c:byte() end)) or tostring(v) end
local function listed(describe, ...)
  local t = {}
  for i = 1, select("#", ...) do t[i] = describe((select(i, ...))) end
  print(select("#", ...), table.concat(t, ","))
end
local function show(...) listed(quoted, ...) end
local function with_types(...) listed(function(v) return quoted(v) .. ":" .. (math.type(v) or type(v)) end, ...) end
