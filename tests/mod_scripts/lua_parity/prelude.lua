-- Put before every case section: show(...) prints how many values there are and each value,
-- strings quoted; with_types also names each value's number subtype or type.
local function quoted(v) return type(v) == "string" and ("%q"):format(v) or tostring(v) end
local function listed(describe, ...)
  local t = {}
  for i = 1, select("#", ...) do t[i] = describe((select(i, ...))) end
  print(select("#", ...), table.concat(t, ","))
end
local function show(...) listed(quoted, ...) end
local function with_types(...) listed(function(v) return quoted(v) .. ":" .. (math.type(v) or type(v)) end, ...) end
