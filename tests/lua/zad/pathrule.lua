-- Every script function that reads or writes a file by a name the script
-- gives, each tried with every escape form: each call is refused by the
-- path rule (the driver counts the refusals in the log, Refusals()) and
-- nothing appears outside (OUTSIDE, a folder of the driver's, stays empty).
-- The names the functions only look up among what the game has loaded
-- (entities, particle systems, sounds, fonts, reloads) end at the end.

local O = OUTSIDE
local forms = {"write/" .. O .. "/x", O .. "/x", "write/../x", "../vellora-escape/x", "..\\vellora-escape\\x",
  "AppData/../../vellora-escape/x", "ui/x.png\0/../../vellora-escape/x", "c:/vellora-escape/x"}
local r = box(0, 0, 8, 8)

local rows = {
  -- io, os, lfs and the script loaders
  {"io.open", function(p) return io.open(p, "w") end},
  {"io.lines", function(p) return io.lines(p) end},
  {"io.listfiles", function(p) return io.listfiles(p) end},
  {"io.exists", function(p) return io.exists(p) end},
  {"io.createpath", function(p) return io.createpath(p) end},
  {"io.getmetadata", function(p) return io.getmetadata(p, "modification_time") end},
  {"os.remove", function(p) return os.remove(p) end},
  {"os.rename (from)", function(p) return os.rename(p, "vellora-pathrule-x") end},
  {"os.rename (to)", function(p) return os.rename("vellora-pathrule-x", p) end},
  {"dofile", function(p) return dofile(p) end},
  {"loadfile", function(p) return loadfile(p) end},
  {"lfs.attributes", function(p) return lfs.attributes(p) end},
  {"lfs.symlinkattributes", function(p) return lfs.symlinkattributes(p) end},
  {"lfs.dir", function(p) return lfs.dir(p) end},
  {"lfs.mkdir", function(p) return lfs.mkdir(p) end},
  {"lfs.rmdir", function(p) return lfs.rmdir(p) end},
  {"lfs.touch", function(p) return lfs.touch(p) end},
  {"lfs.chdir", function(p) return lfs.chdir(p) end},
  {"lfs.lock_dir", function(p) return lfs.lock_dir(p) end},
  {"lfs.link", function(p) return lfs.link("vellora-pathrule-x", p) end},
  -- files of the game and the user's data
  {"game.FileSize", function(p) return game.FileSize(p) end},
  {"AuthenticateFile", function(p) return AuthenticateFile(p) end},
  {"game.ConvertToOSPath", function(p) return game.ConvertToOSPath(p) end},
  {"FileAgeOlderThanDays", function(p) return FileAgeOlderThanDays(p, 1) end},
  {"IsFolderUnpacked", function(p) return IsFolderUnpacked(p) end},
  {"IsFolderSynched", function(p) return IsFolderSynched(p) end},
  {"ObfuscateData (source)", function(p) return ObfuscateData(p, "vellora-pathrule-x") end},
  {"ObfuscateData (destination)", function(p) return ObfuscateData("vellora-pathrule-x", p) end},
  {"UnobfuscateData", function(p) return UnobfuscateData(p) end},
  {"WriteScreenshot", function(p) return WriteScreenshot(p) end},
  {"EndUpsampledScreenshot", function(p) return EndUpsampledScreenshot(p) end},
  {"EndAAMotionBlurScreenshot", function(p) return EndAAMotionBlurScreenshot(p, 1) end},
  {"SaveAllocStats", function(p) return SaveAllocStats(p) end},
  {"DumpFsLog", function(p) return DumpFsLog(p) end},
  {"SaveLoadOrder", function(p) return SaveLoadOrder(p) end},
  {"ResetProfile", function(p) return ResetProfile(p) end},
  {"grid:write", function(p) return grid(4):write(p) end},
  -- saves, worlds and realms
  {"SaveGame (folder)", function(p) return SaveGame(p) end, function(r) return r == nil end},
  {"SaveGame (file)", function(p) return SaveGame("AppData/", p) end, function(r) return r == nil end},
  {"LoadGame", function(p) return LoadGame(p) end, function(r) return r == nil end},
  {"OpenAndMountSaveFile", function(p) return OpenAndMountSaveFile(p) end, function(r) return r == false end},
  {"ChangeWorld", function(p) return ChangeWorld(p) end},
  {"ListRealms", function(p) return ListRealms(p) end},
  {"game.GetDefaultRealm", function(p) return game.GetDefaultRealm(p) end},
  {"game.SetRealmFolder", function(p) return game.SetRealmFolder(p) end},
  {"terrain.SetNewRealmTerrain (world)", function(p)
    return terrain.SetNewRealmTerrain(point(-100, -100), 0, 0, p, "realm", "save", "Realm/")
  end, function(...) return select("#", ...) == 0 end},
  {"terrain.SetNewRealmTerrain (realm folder)", function(p)
    return terrain.SetNewRealmTerrain(point(-100, -100), 0, 0, "World/", "realm", "save", p)
  end, function(...) return select("#", ...) == 0 end},
  -- terrain files
  {"terrain.ImportHeightMap", function(p) return terrain.ImportHeightMap(p, 0, 100) end},
  {"OpenTerrainStaticDataPack", function(p) return OpenTerrainStaticDataPack(p) end},
  -- sounds, cursors
  {"PlaySample", function(p) return PlaySample(p, "Music") end, function(r) return r == -1 end},
  {"game.TestSound", function(p) return game.TestSound(p) end},
  {"GetSampleLength", function(p) return GetSampleLength(p) end, function(r) return r == 0 end},
  {"PlayAttachedSound", function(p) return PlayAttachedSound("x", p) end},
  {"SetUIMouseCursor", function(p) return SetUIMouseCursor(p) end},
  {"SetWaitMouseCursorFile", function(p) return SetWaitMouseCursorFile(p) end},
  {"SetAppMouseCursor", function(p) return SetAppMouseCursor(p) end},
  -- images and textures
  {"UIL.DrawImage", function(p) return UIL.DrawImage(p, r) end},
  {"UIL.DrawFrame", function(p) return UIL.DrawFrame(p, r, r, false, false) end},
  {"UIL.MeasureImage", function(p) return UIL.MeasureImage(p) end,
    function(r) return tostring(r) == "(0, 0)-(1, 1)" end},
  {"UIL.RefetchImage", function(p) return UIL.RefetchImage("ui/x.png", p) end},
  {"UIL.GetCenterRectangle", function(p) return UIL.GetCenterRectangle(p) end,
    function(r) return tostring(r) == "(0, 0)-(-1, -1)" end},
  {"GetTextureId", function(p) return GetTextureId(p) end, function(r) return r == -1 end},
  {"DTM.Uncache", function(p) return DTM.Uncache(p) end},
  {"SaveTextureToFile", function(p) return SaveTextureToFile(0, p) end},
  {"LoadBlendImage", function(p) return LoadBlendImage(p) end, function(r) return r == -1 end},
  {"AddSkySprite", function(p) return AddSkySprite(p, r, r, 0, 0, 0, 1, 0) end, function(r) return r == -1 end},
  {"game.SetSkybox", function(p) return game.SetSkybox(p) end},
  {"game.PrefetchSkybox", function(p) return game.PrefetchSkybox(p) end},
  {"game.SetCubemap", function(p) return game.SetCubemap(p) end},
  {"UIL.OpenBink", function(p) return UIL.OpenBink(p) end, function(r, e) return r == nil and e == "Path Refused" end},
}
-- The terrain's one-path file functions.
for _, name in ipairs{"SaveHeightMap", "SaveHeightMapUncompressed", "LoadHeightMap", "SaveWaterHeightMap",
    "LoadWaterHeightMap", "SaveTypeMap", "LoadTypeMap", "SaveRoadMap", "LoadRoadMap", "SaveBakedTexture",
    "LoadBakedTexture", "SaveAOTexture", "LoadAOTexture", "SaveSplatTextures", "LoadSplatTextures",
    "SaveTerrainVb", "LoadTerrainVb", "SaveBakedTerrainToFile", "OpenTerrainStaticDataPack"} do
  rows[#rows + 1] = {"terrain." .. name, function(p) return terrain[name](p) end}
end

-- A row's third field checks what the refused call answers: the call
-- stopped at the refusal.
for _, row in ipairs(rows) do
  for i, p in ipairs(forms) do
    local before = Refusals()
    local results = {pcall(row[2], p)}
    assert(Refusals() > before, row[1] .. " refuses escape form " .. i)
    assert(not row[3] or (results[1] and row[3](unpack(results, 2, table.maxn(results)))),
      row[1] .. " answers as refused for escape form " .. i)
  end
end
ROWS = #rows

-- A chunk's name, which the backtrace reads for its source lines, is cut
-- at a NUL byte by Lua itself: the other forms are refused.
for i, p in ipairs(forms) do
  if not p:find("\0", 1, true) then
    local chunk = loadstring("return 1", "@" .. p)
    local before = Refusals()
    debug.sethook(function(e, l) LuaLineDebugHook(nil, e, l, "l") end, "l")
    chunk()
    debug.sethook()
    local text = LuaBacktraceDump(2)
    assert(Refusals() > before and text:find("[Path refused]", 1, true), "the backtrace refuses chunk name " .. i)
  end
end

-- Names looked up among what is loaded, never opened as files: nothing is
-- found for any form.
local lookups = {
  {"game.DoEntityExist", function(p) return game.DoEntityExist(p) end},
  {"game.GetEntityFiles", function(p) return game.GetEntityFiles(p) end},
  {"game.PlaceParticles", function(p) return game.PlaceParticles(p) end},
  {"StartRealm", function(p) StartRealm(p) return IsChangingRealm() end},
}
for _, row in ipairs(lookups) do
  for i, p in ipairs(forms) do
    local ok, found = pcall(row[2], p)
    assert(ok and not found, row[1] .. " finds nothing for escape form " .. i)
  end
end
