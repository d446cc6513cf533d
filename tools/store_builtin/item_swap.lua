-- Banana Swap: single green shells are thrown as bananas; the nettik shell cannot be used.
function on_item_use(kart, item)
  if item == "green_shell" then
    return "banana"
  end
  if item == "nettik_shell" then
    return false
  end
end
