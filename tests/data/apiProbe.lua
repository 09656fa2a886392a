-- Lists every function and table the engine registered, one "api: " line
-- each, before any game script ran. Lua's own libraries are left out, except
-- for what the engine adds to them.
local lua51 = {
  _G = {}, _VERSION = {}, assert = {}, collectgarbage = {}, dofile = {}, error = {}, gcinfo = {}, getfenv = {},
  getmetatable = {}, ipairs = {}, load = {}, loadfile = {}, loadstring = {}, module = {}, newproxy = {},
  next = {}, pairs = {}, pcall = {}, print = {}, rawequal = {}, rawget = {}, rawset = {}, require = {},
  select = {}, setfenv = {}, setmetatable = {}, tonumber = {}, tostring = {}, type = {}, unpack = {},
  xpcall = {},
  coroutine = {create = 1, resume = 1, running = 1, status = 1, wrap = 1, yield = 1},
  debug = {debug = 1, getfenv = 1, gethook = 1, getinfo = 1, getlocal = 1, getmetatable = 1, getregistry = 1,
    getupvalue = 1, setfenv = 1, sethook = 1, setlocal = 1, setmetatable = 1, setupvalue = 1, traceback = 1},
  io = {close = 1, flush = 1, input = 1, lines = 1, open = 1, output = 1, popen = 1, read = 1, stderr = 1,
    stdin = 1, stdout = 1, tmpfile = 1, type = 1, write = 1},
  math = {abs = 1, acos = 1, asin = 1, atan = 1, atan2 = 1, ceil = 1, cos = 1, cosh = 1, deg = 1, exp = 1,
    floor = 1, fmod = 1, frexp = 1, huge = 1, ldexp = 1, log = 1, log10 = 1, max = 1, min = 1, mod = 1,
    modf = 1, pi = 1, pow = 1, rad = 1, random = 1, randomseed = 1, sin = 1, sinh = 1, sqrt = 1, tan = 1,
    tanh = 1},
  os = {clock = 1, date = 1, difftime = 1, execute = 1, exit = 1, getenv = 1, remove = 1, rename = 1,
    setlocale = 1, time = 1, tmpname = 1},
  package = {config = 1, cpath = 1, loaded = 1, loaders = 1, loadlib = 1, path = 1, preload = 1, seeall = 1},
  string = {byte = 1, char = 1, dump = 1, find = 1, format = 1, gfind = 1, gmatch = 1, gsub = 1, len = 1,
    lower = 1, match = 1, rep = 1, reverse = 1, sub = 1, upper = 1},
  table = {concat = 1, foreachi = 1, foreach = 1, getn = 1, insert = 1, maxn = 1, remove = 1, setn = 1,
    sort = 1},
}
local lines = {}
for name, value in pairs(_G) do
  local std = lua51[name]
  if type(value) == "function" then
    if not std then lines[#lines + 1] = name .. " function" end
  elseif type(value) == "table" and name ~= "_G" and name ~= "_LOADED" then
    local members = 0
    for member, v in pairs(value) do
      if type(member) == "string" and not (std and std[member]) then
        local value = (type(v) == "number" or type(v) == "string") and " " .. tostring(v) or ""
        lines[#lines + 1] = name .. "." .. member .. " " .. type(v) .. value
        members = members + 1
      end
    end
    if not std and members == 0 then lines[#lines + 1] = name .. " table" end
  elseif not std then
    lines[#lines + 1] = name .. " " .. type(value)
  end
end
table.sort(lines)
for _, line in ipairs(lines) do print("api: " .. line) end
