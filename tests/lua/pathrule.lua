-- Every script function that names a file answers only for files of the
-- game's folders: each escape form, tried on each, is refused as the
-- function refuses a file it cannot read (and logged as a refused path).

local files = {"write//etc/passwd", "write/../CMakeLists.txt", "../CMakeLists.txt", "..\\CMakeLists.txt",
  "AppData/../../CMakeLists.txt", "/etc/passwd", "point.lua\0/../../CMakeLists.txt"}
local folders = {"write//etc", "write/..", "..", "..\\lua", "AppData/../..", "/etc"}

-- What each function answers for a refused file, and that it answers
-- otherwise for a file of the game.
local function refusedPair(a, b)
  return a == nil and type(b) == "string" and string.find(b, "Path Refused", 1, true) ~= nil
end
local rules = {
  {"game.FileSize", function(p) return game.FileSize(p) == 0 end},
  {"AuthenticateFile", function(p) return AuthenticateFile(p) == "" end},
  {"game.ConvertToOSPath", function(p) return refusedPair(game.ConvertToOSPath(p)) end},
  {"FileAgeOlderThanDays", function(p) return FileAgeOlderThanDays(p, 100000) == true end},
  {"UnobfuscateData", function(p) return refusedPair(UnobfuscateData(p)) end},
  {"ObfuscateData (source)", function(p) return refusedPair(ObfuscateData(p, TEST_WRITE_FOLDER .. "packed")) end},
  {"ObfuscateData (destination)", function(p)
    -- The game's own file is the source here, never the destination.
    if p == "point.lua" then p = TEST_WRITE_FOLDER .. "packed" end
    return refusedPair(ObfuscateData("point.lua", p))
  end},
}
for _, rule in ipairs(rules) do
  assert(not rule[2]("point.lua"), rule[1] .. " answers for a file of the game")
  for i, p in ipairs(files) do
    assert(rule[2](p), rule[1] .. " refuses escape form " .. i)
  end
end
assert(IsFolderUnpacked("fixtures"), "a folder of the game is seen")
for i, p in ipairs(folders) do
  assert(IsFolderUnpacked(p) == false and IsFolderSynched(p) == false, "folder escape form " .. i)
end

-- The terrain's file functions take the same rule before they look for a
-- terrain (there is none here): the calls are reported, never carried out.
for _, name in ipairs{"SaveHeightMap", "SaveHeightMapUncompressed", "LoadHeightMap", "SaveWaterHeightMap",
    "LoadWaterHeightMap", "SaveTypeMap", "LoadTypeMap", "SaveRoadMap", "LoadRoadMap"} do
  for _, p in ipairs(files) do terrain[name](p) end
end
for _, p in ipairs(files) do terrain.ImportHeightMap(p, 0, 100) end
