-- Where table.sort leaves equal elements (each a key times 10,000 plus its place), over a list
-- whose partitions go lopsided, so that it chooses its pivots afresh.
function decide(n)
  local list = {}
  for i = 1, 700 do list[i] = (math.min(i, 700 - i) // 3) * 10000 + i end
  table.sort(list, function(a, b) return a // 10000 < b // 10000 end)
  return list[350] % 10000 + list[233] % 10000 + n
end
