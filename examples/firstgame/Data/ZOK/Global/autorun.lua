-- The start-up script: runs once the engine's tables exist. It names the
-- entity folders and the loading-screen functions.

function Say(text)
  print("[first] " .. text)
end

-- The sample's entities (the peasant) come from its pack in Packs/.
entities = {"Data/Entities"}

UI = {}
function UI.ShowLoadingScreen() end
function UI.HideLoadingScreen() Say("loaded") end
function UI.ShowSplashEnding() Say("bye") quit() end

-- The ground's terrain types and their textures (the folder "terrain/",
-- copied from the sample), read by the engine once the start-up scripts
-- have run; the realm's cells name types 0 to 2.
TerrainTextures = {
  terrains = {
    [0] = {name = "Grass", diffuse = "terrain/grass.dds", tiles = 4},
    [1] = {name = "Sand", diffuse = "terrain/sand.dds", tiles = 6},
    [2] = {name = "Rock", diffuse = "terrain/rock.dds", normal = "terrain/rock_n.dds", vertical = 1},
  },
}
-- Draw the ground with these textures.
SetVar("zad.TerrainTexture", 1)
