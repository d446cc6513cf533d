-- What next gives first in a table of strings, tables and numbers.
function decide(n)
  local t = {}
  for i = 1, 40 do
    t[("k%d"):format(i * 7 + n)] = i
    t[{}] = 100 + i
    t[i * 1.5] = 200 + i
  end
  local _, v = next(t)
  return v
end
