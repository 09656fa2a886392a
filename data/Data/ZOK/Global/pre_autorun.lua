-- The first start-up script: runs once the engine's script tables are
-- registered, before "autorun.lua". Reports what the program knows of itself.

function SampleSay(text)
  print("[sample] " .. text)
  DebugPrint("sample: " .. text)
end

local version, number = Version()
SampleSay("pre_autorun: " .. GetAppName() .. " " .. version .. " (" .. number .. "), language " .. GetLanguage()
  .. ", build " .. GetBuildType())
SampleSay("pre_autorun: demo " .. tostring(game.IsDemoMode()) .. ", developer " .. tostring(IsDeveloper())
  .. ", safe mode " .. tostring(StartInSafeMode()))
SampleSay("pre_autorun: LuaMemory " .. GetConfigKey("Engine", "LuaMemory") .. " MB, greeting "
  .. tostring(GetConfigStrKey("Sample", "Greeting")))

-- Threaded frames as the configuration asks.
-- (Configuration variables are set through SetVar: a field assigned to the
-- table "zad" stays in the script.)
SetVar("zad.RenderMT", GetConfigKey("Engine", "RenderMT"))
-- Units' animations are sampled with level of detail: a distant unit's
-- bones are sampled only as finely as keeps them within
-- zad.AnimLodPixelError hundredths of a pixel on screen (a crowd of
-- thousands costs the game thread much less).
SetVar("zad.GrannyUseLOD", 1)
-- Objects switch to their entity's lighter meshes with the distance (the
-- peasant from its lod row 1 on: cap values up to 1 are allowed).
SetVar("zad.UseObjectLOD", 1)
SetVar("zad.ObjectLODCapMax", 1)
-- Large realms (config.ini's [Engine] LargeRealm = 1, for realms from
-- 257 x 257 heights up): the ground is drawn in larger, coarser patches
-- with the distance (built with the terrain, so set before it loads), and
-- the water's reflection draws only the ground that can show in the water.
if GetConfigKey("Engine", "LargeRealm") == 1 then
  SetVar("zad.BuildTerrainLOD", 1)
  SetVar("zad.UseTerrainLOD", 1)
  SetVar("zad.LOD2Distance", 64)
  SetVar("zad.LOD4Distance", 128)
  SetVar("zad.LOD8Distance", 256)
  SetVar("zad.LOD16Distance", 512)
  SetVar("zad.LODToleranceTerrain", 16)
  SetVar("zad.CullReflection", 1)
  SampleSay("pre_autorun: large realm settings: terrain levels of detail, reflection culling")
end

-- The loading screen and the end splash have nothing to show; they report
-- when the run sequence calls them, and the end splash ends the run at once
-- unless the game asks first (a close of the window with unsaved map edits,
-- play.lua).
UI = UI or {}

function UI.ShowLoadingScreen()
  SampleSay("UI: loading screen shown")
end

function UI.HideLoadingScreen()
  SampleSay("UI: loading screen hidden")
end

-- The camera follows the player again when an editor brush drag ends.
function UI.IsCameraEditorLocked()
  return false
end

function UI.ShowSplashEnding()
  if SamplePlay and SamplePlay.AskBeforeClose and SamplePlay.AskBeforeClose() then return end
  SampleSay("UI: end splash, quit")
  quit()
end

-- The sample's terrain types, read by the engine once the start-up scripts
-- have run; the engine logs how many it found.
TerrainTextures = {
  terrains = {
    [0] = {name = "Grass", diffuse = "terrain/grass.dds", tiles = 4},
    [1] = {name = "Sand", diffuse = "terrain/sand.dds", tiles = 6},
    [2] = {name = "Rock", diffuse = "terrain/rock.dds", normal = "terrain/rock_n.dds", vertical = 1},
  },
}
TransitionTerrains = {["Grass:Rock"] = "Sand"}
-- The ground is drawn with its types' textures (written by tools/realmgen).
SetVar("zad.TerrainTexture", 1)

-- Half of the sample is made by the build: the pack "Packs/sample.hpk"
-- (from Src/GameData, by tools/hpk) and the realm's terrain files (by
-- tools/realmgen). A copy of data/ without them cannot run; this says so
-- first, as the start-up script error the program names on standard error.
local generated = {"Packs/sample.hpk", "missions/sample/meadow/meadow.terrain"}
for _, path in ipairs(generated) do
  if lfs.attributes(path, "mode") ~= "file" then
    error("the sample's generated file " .. path .. " is missing: build it in the source tree with"
      .. " \"cmake --build build/release --target sample_pack sample_realm\" (tools/run.sh does this)")
  end
end

-- The sample's interface (its own file).
dofile("Data/ZOK/Global/hud.lua")
-- The renderer's cursor and frame counter (their own file).
dofile("Data/ZOK/Global/overlays.lua")
-- The chimney smoke and the torch fire (their own file).
dofile("Data/ZOK/Global/particles.lua")
-- The unit's trail (its own file).
dofile("Data/ZOK/Global/trails.lua")
-- Grass over the meadow (the class, its configuration and the planting).
dofile("Data/ZOK/Global/grass.lua")
-- The pond's shore waves (their own file).
dofile("Data/ZOK/Global/shore.lua")
-- The road laid on the terrain (its own file).
dofile("Data/ZOK/Global/decals.lua")
-- The lanterns and their point lights (their own file).
dofile("Data/ZOK/Global/lights.lua")
-- Far oaks drawn as billboards from the generated atlas (their own file).
dofile("Data/ZOK/Global/billboards.lua")
-- The sky and its cloud (their own file).
dofile("Data/ZOK/Global/sky.lua")
-- The sun's shadows (their own file).
dofile("Data/ZOK/Global/shadows.lua")
-- The clip played once at start (its own file).
dofile("Data/ZOK/Global/video.lua")
-- The post-processing chain (its own file).
dofile("Data/ZOK/Global/postprocess.lua")
-- The crowd of walking peasants a benchmark run asks for (its own file).
dofile("Data/ZOK/Global/crowd.lua")
