-- table.sort with an order that is not strict: how far it gets before it finds the order invalid
-- (which depends on the pivots it chooses), and what it leaves.
function decide(n)
  local list, asked = {}, 0
  for i = 1, 400 do list[i] = math.min(i, 400 - i) + n % 3 end
  local ok = pcall(table.sort, list, function(a, b)
    asked = asked + 1
    return a <= b
  end)
  return (ok and 1 or 0) + asked + list[1] + list[200]
end
