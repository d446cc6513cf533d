-- Final Lap Mushroom: on the player's last lap, an empty item slot gets a mushroom.
function on_lap(kart, lap)
  if kart.player and lap == race.laps and kart.item == nil then
    if race.give_item(kart.index, "mushroom") then
      race.message("FINAL LAP MUSHROOM", 120)
    end
  end
end

function on_finish(kart, place)
  print("kart " .. kart.index .. " finished in place " .. place)
end
