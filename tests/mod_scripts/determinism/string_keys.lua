-- The first value pairs walks in a table keyed by strings.
function decide(n)
  local t = {}
  for i = 1, 64 do t["key" .. (i + n)] = i end
  for _, v in pairs(t) do return v end
end
