-- The sample's grass: tufts of blades over the meadow's dry ground. The
-- class "Tuft" (cfBakeInGrass, 0x2) names the entity whose first mesh and
-- material the grass renderer copies; its instances are words in the
-- terrain's 32 m decoration cells, drawn when a cell is in view.

-- The grass renderer's slots: twelve pairs of 768 KB of vertices (32,768
-- of 24 bytes) and 64 KB of indices (32,768), each enough for a whole cell
-- of the meadow's density (1,849 tufts of 15 vertices), so every cell in
-- view has its slot. The view preparation hands the render objects filed
-- in the terrain's patches (the grass) to the views. Tufts fade out from 60
-- to 90 m and lean in a light wind; the wind's clock factor (the period) is
-- 0, so they hold still: the program's tests compare the screenshot with
-- the window a few frames later, and swaying blades would differ there.
SetVar("zad.MaxGrassSlots", 12)
SetVar("zad.GrassVertexBufferSize", 768)
SetVar("zad.GrassIndexBufferSize", 64)
SetVar("zad.MapRenderObjects", 1)
SetVar("zad.GrassFadeRangeMin", 60)
SetVar("zad.GrassFadeRangeMax", 90)
SetVar("zad.GrassWindPeriod", 0)
SetVar("zad.GrassWindCoefX", 80)
SetVar("zad.GrassWindCoefY", 60)

SampleGrass = SampleGrass or {}
SampleGrass.Class = {entity = "Grass", __classflags = 0x2}

-- A word: x and y in 256 steps across the cell, the class (0: the first
-- name given to PlaceGrassVector), the scale code (percent (s + 1) x 200 /
-- 32), upright, and the angle in 32 steps of a turn.
local function Word(x, y, scale, angle)
  return x * 16777216 + y * 65536 + scale * 64 + 32 + angle
end

-- Plants tufts about 0.75 m apart over the cells of the map, leaving out
-- water, the house's yard, the road and the stony ground; returns the tuft
-- count.
function SampleGrass.Plant()
  local w, h = terrain.GetGrassMapSize()
  local count = 0
  for cy = 0, h - 1 do
    for cx = 0, w - 1 do
      local words = {}
      for j = 0, 255, 6 do
        for i = 0, 255, 6 do
          -- A fixed jitter so the tufts do not stand in rows.
          local x, y = (i + (j * 7) % 6) % 256, (j + (i * 3) % 6) % 256
          local px, py = cx * 3200 + x * 3200 / 256, cy * 3200 + y * 3200 / 256
          local p = point(px, py)
          local yard = px > 1300 and px < 2700 and py > 800 and py < 2200
          -- The road (Data/ZOK/Global/decals.lua) lies within 11 m of its
          -- middle at (1250, 1300).
          local road = (px - 1250) * (px - 1250) + (py - 1300) * (py - 1300) < 1100 * 1100
          if not yard and not road and not terrain.IsPointUnderWater(p) and terrain.GetTerrainType(p) == 0 then
            words[#words + 1] = Word(x, y, 12 + (i + j) % 8, (i * 5 + j * 3) % 32)
          end
        end
      end
      terrain.PlaceGrassVector(cx, cy, words, {"Tuft"})
      count = count + #words
    end
  end
  return count
end
