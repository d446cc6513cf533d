-- The first value pairs walks in a set of tables and functions (keys hashed by their address).
function decide(n)
  local set = {}
  for i = 1, 48 do
    set[{i}] = i
    set[function() return i end] = -i
  end
  for _, v in pairs(set) do return v + n end
end
