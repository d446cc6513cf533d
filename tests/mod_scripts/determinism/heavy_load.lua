-- A load that spends most of its budget writing large floats as text and joining them: it is
-- never cut by the clock, however busy the machine (its decisions are the call count's).
local text = ""
for i = 1, 12000 do
  local s = tostring(1.2345678901234567e308)
  if i % 100 == 0 then text = s .. i end
end
function decide(n) return n + #text end
