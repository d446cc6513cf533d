-- Dear work at every tick, growing with the race until the hook's budget cuts the script: two
-- equal 50 kB strings compared more often each tick. The cut comes at the same tick in every
-- process, however busy the machine; until then the script decides by the call count.
local a, b = ("x"):rep(50000), ("x"):rep(50000)
function work(r)
  local n = 0
  for i = 1, 2 * r.tick do if a == b then n = n + 1 end end
end
function decide(n) return n end
