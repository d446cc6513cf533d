-- Appended to every case: what a case's decide(n) answers changes the race. In a Time Trial it
-- keeps or cancels each mushroom; in a Quick Run it picks the item given to the player every
-- 40 ticks while the player holds none. Each answer is printed, so that a run shows them all. A
-- case may also do work(r) at every tick.
local items = {"banana", "green_shell", "red_shell", "mushroom", "star", "lightning"}
local calls = 0
function on_item_use(kart, item)
  calls = calls + 1
  local answer = decide(calls)
  print("use", calls, answer)
  return answer % 2 == 0
end
function on_tick(r)
  if work then work(r) end
  if r.mode == "time_trial" or r.tick % 40 ~= 0 then return end
  local answer = decide(r.tick)
  print("tick", r.tick, answer, race.give_item(1, items[answer % #items + 1]))
end
