-- The file functions of the path-rule table, each run through a link that
-- leads out of the game folder, one that leads out of the user folder and
-- one that stays inside. The driver (luaPathLinksTest.cpp) made the links
-- and gives: Refusals() (refused paths so far, from the log), ResetTree()
-- (every folder as it was) and OutsideUntouched() (the folder outside is
-- as it was). Both ways out are refused and leave the outside as it was;
-- the link inside works as the folder it leads to.

local user = TEST_WRITE_FOLDER
-- The base of each form as engine paths and as the native paths lfs takes
-- (a user folder by its own absolute name).
local forms = {
  {"out of the game folder", "outgame/", "outgame/", false},
  {"out of the user folder", user .. "outuser/", user:sub(7) .. "outuser/", false},
  {"inside", "inside/", "inside/", true},
  {"inside the user folder", user .. "inuser/", user:sub(7) .. "inuser/", true},
}

local function secret(text) return text == "return 'secret'\n" end
local rows = {
  -- the rows of the path-rule table
  {"game.FileSize", function(b) return game.FileSize(b .. "secret.lua") end, function(n) return n == 16 end},
  {"AuthenticateFile", function(b) return AuthenticateFile(b .. "secret.lua") end, function(d) return #d == 32 end},
  {"game.ConvertToOSPath", function(b) return game.ConvertToOSPath(b .. "secret.lua") end,
    function(p) return type(p) == "string" and p:sub(-15) == "real/secret.lua" end},
  {"FileAgeOlderThanDays", function(b) return FileAgeOlderThanDays(b .. "secret.lua", 100000) end,
    function(r) return r == false end},
  {"UnobfuscateData", function(b) return UnobfuscateData(b .. "secret.lua") end, secret},
  {"ObfuscateData (source)", function(b) return ObfuscateData(b .. "secret.lua", "packed") end,
    function(...) return select("#", ...) == 0 end},
  {"ObfuscateData (destination)", function(b) return ObfuscateData("local.txt", b .. "packed") end,
    function(...) return select("#", ...) == 0 end},
  -- (these two look at the game's folders only: "write" paths are not theirs)
  {"IsFolderUnpacked", function(b) return IsFolderUnpacked(b .. "dir") end, function(r) return r == true end, true},
  {"IsFolderSynched", function(b) return IsFolderSynched(b .. "svn") end, function(r) return r == true end, true},
  -- io and os
  {"io.open (read)", function(b)
    local f = io.open(b .. "secret.lua")
    local text = f and f:read("*a")
    if f then f:close() end
    return text
  end, secret},
  {"io.open (write)", function(b)
    local f = io.open(b .. "secret.lua", "w")
    local ok = f and f:write("x")
    if f then f:close() end
    return ok
  end, function(r) return r == true end},
  {"io.open (new)", function(b)
    local f = io.open(b .. "dir/new.txt", "w")
    if f then f:close() end
    return f ~= nil
  end, function(r) return r == true end},
  {"io.lines", function(b) return io.lines(b .. "dir/inner.txt")() end, function(l) return l == "inner" end},
  {"io.listfiles", function(b) return io.listfiles(b .. "dir") end, function(t) return type(t) == "table" and #t == 1 end},
  {"io.exists", function(b) return io.exists(b .. "secret.lua") end, function(r) return r == true end},
  {"io.createpath", function(b) return io.createpath(b .. "made/deeper") end, function(r) return r == true end},
  {"io.getmetadata", function(b) return io.getmetadata(b .. "secret.lua", "modification_time") end,
    function(r) return r ~= nil end},
  {"os.remove", function(b) return os.remove(b .. "secret.lua") end, function(r) return r == true end},
  {"os.rename (from)", function(b) return os.rename(b .. "secret.lua", "moved.lua") end, function(r) return r == true end},
  {"os.rename (to)", function(b) return os.rename("local.txt", b .. "moved.txt") end, function(r) return r == true end},
  {"dofile", function(b) return dofile(b .. "secret.lua") end, function(r) return r == "secret" end},
  {"loadfile", function(b) return loadfile(b .. "secret.lua") end, function(f) return type(f) == "function" end},
  -- lfs, on native paths
  {"lfs.attributes", function(_, n) return lfs.attributes(n .. "secret.lua") end,
    function(t) return type(t) == "table" and t.mode == "file" end},
  {"lfs.symlinkattributes", function(_, n) return lfs.symlinkattributes(n .. "secret.lua") end,
    function(t) return type(t) == "table" and t.mode == "file" end},
  {"lfs.dir", function(_, n)
    local names = {}
    for name in lfs.dir(n .. "dir") do names[#names + 1] = name end
    return #names
  end, function(c) return c == 3 end},
  {"lfs.mkdir", function(_, n) return lfs.mkdir(n .. "newdir") end, function(r) return r == true end},
  {"lfs.rmdir", function(_, n) return lfs.rmdir(n .. "empty") end, function(r) return r == true end},
  {"lfs.touch", function(_, n) return lfs.touch(n .. "secret.lua") end, function(r) return r == true end},
  {"lfs.chdir", function(_, n) return lfs.chdir(n .. "dir") end, function(r) return r == true end},
  {"lfs.lock_dir", function(_, n)
    local lock = lfs.lock_dir(n .. "dir")
    if lock then lock:free() end
    return lock ~= nil
  end, function(r) return r == true end},
  {"lfs.link", function(_, n) return lfs.link("secret.lua", n .. "made.lnk", true) end,
    function(r) return r == true end},
}

local function run(row, form)
  ResetTree()
  local before = Refusals()
  local results = {pcall(row[2], form[2], form[3])}
  local refused = Refusals() > before
  local works = results[1] and row[3](unpack(results, 2, table.maxn(results)))
  local name = row[1] .. " " .. form[1]
  if form[4] then
    assert(not refused, name .. " is not refused")
    assert(works, name .. " works: " .. tostring(results[2]) .. ", " .. tostring(results[3]))
  else
    assert(refused, name .. " is refused")
    assert(not works, name .. " does not work")
    assert(OutsideUntouched(), name .. " leaves the outside as it was")
  end
end

for _, row in ipairs(rows) do
  for _, form in ipairs(forms) do
    if not (row[4] and form[2]:find("^write")) then run(row, form) end
  end
end
ROWS = #rows
