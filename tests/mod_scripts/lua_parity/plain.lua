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
-- The host writes a script's text to the terminal with its control bytes escaped ("\t", "\n",
-- "\r", "\xHH"; a zero byte "\x00").
local function escaped(text)
  return (text:gsub("[\0-\31\127]", function(c)
    if c == "\t" then return "\\t" elseif c == "\n" then return "\\n" elseif c == "\r" then return "\\r" end
    return ("\\x%02X"):format(c:byte())
  end))
end
print = function(...)
  local parts = {"[" .. id .. "]"}
  for i = 1, select("#", ...) do parts[#parts + 1] = escaped(tostring((select(i, ...)))) end
  write(table.concat(parts, " "), "\n")
end
for _, name in ipairs{"dofile", "loadfile", "load", "require", "collectgarbage", "warn", "io", "os", "debug",
                      "package", "coroutine", "utf8", "arg"} do
  _G[name] = nil
end
math.random, math.randomseed, string.dump = nil, nil, nil
local chunk, err = loadit(text, "=" .. id, "t")
if not chunk then
  stderr:write("mod ", id, ": load: ", escaped(err), "; script disabled\n")
  return
end
local ok, e = pcall(chunk)
if not ok then stderr:write("mod ", id, ": load: ", escaped(tostring(e)), "; script disabled\n") end
