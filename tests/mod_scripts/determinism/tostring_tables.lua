-- The text tostring gives a table, a function and a table with a name.
function decide(n)
  local text = tostring({}) .. tostring(function() end) .. tostring(setmetatable({}, {__name = "Kart"}))
  local sum = n
  for digit in text:gmatch("%x") do sum = sum + tonumber(digit, 16) end
  return sum
end
