-- Lucky Start: a banner during the countdown, a reproducible starting item for kart 1 and a
-- mushroom for every other human kart; item use by human karts is logged.
local prizes = {"banana", "green_shell", "red_shell", "mushroom", "star"}

function on_tick(r)
  if r.phase == "countdown" then
    race.message("LUCKY START", 2)
  end
end

function on_race_start(r)
  local prize = prizes[race.random(#prizes)]
  if r.mode == "time_trial" then
    race.message("LUCKY DRAW " .. prize, 180)
    print("lucky draw: " .. prize)
    return
  end
  race.give_item(1, prize)
  for index = 2, r.karts do
    local kart = race.kart(index)
    if kart ~= nil and kart.player then
      race.give_item(index, "mushroom")
    end
  end
  race.message("LUCKY DRAW " .. prize, 180)
end

function on_item_use(kart, item)
  if kart.player then
    print("kart " .. kart.index .. " uses " .. item)
  end
end
