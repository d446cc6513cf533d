-- Runs a case section in Debian's lua5.4 as the script host runs a mod's chunk: chunk name
-- "=ID", text only, the host's print ("[ID]", then " " and each value, all converted before the
-- line is written), and the libraries the host leaves out removed.
-- Usage: lua5.4 plain.lua SECTION.lua ID
local path, id = arg[1], arg[2]
local f = assert(io.open(path, "rb"))
local text = f:read("a")
f:close()
local write, loadit, stderr = io.write, load, io.stderr
io.stdout:setvbuf("no")
print = function(...)
  local parts = {"[" .. id .. "]"}
  for i = 1, select("#", ...) do parts[#parts + 1] = tostring((select(i, ...))) end
  write(table.concat(parts, " "), "\n")
end
for _, name in ipairs{"dofile", "loadfile", "load", "require", "collectgarbage", "warn", "io", "os", "debug",
                      "package", "coroutine", "utf8", "arg"} do
  _G[name] = nil
end
math.random, math.randomseed, string.dump = nil, nil, nil
local chunk, err = loadit(text, "=" .. id, "t")
if not chunk then
  stderr:write("mod ", id, ": load: ", err, "; script disabled\n")
  return
end
local ok, e = pcall(chunk)
if not ok then stderr:write("mod ", id, ": load: ", tostring(e), "; script disabled\n") end
