-- The sample's billboards: oaks far from the camera are drawn as flat
-- pictures from the billboard atlas instead of as meshes. The renderer
-- makes the atlas itself (GenerateBillboards): it draws every class marked
-- cfHasBillboard (0x4) from eight sides into the atlas and writes it with
-- its index below the write folder ("AppData/textures"). The index is read
-- when a world is set, so a generated atlas shows from the next world on:
-- here from the reload of the saved game.

SetVar("zad.ObjectBillboards", 1)

SampleBillboards = SampleBillboards or {}

-- The class of the grove's oaks ("FarOak"): the oak's entity, on the map
-- with efHasBillboard (0x8000) beside efVisible, so the renderer finds them
-- for their pictures, and marked cfHasBillboard. The mesh fades out
-- between 50 and 70 m; the picture fades in beyond the near edge of that
-- band (the camera's pitch stretches it a little).
SampleBillboards.Class = {entity = "Oak", __classflags = 0x4, __enumflags = 0x8008, fade_distance_min = 60,
  fade_distance_max = 60, fade_distance_range = 20, minimap_size = 600, minimap_color = -13590480}

-- A grove beyond the pond, 85 to 115 m north of the meadow's corner, on
-- dry ground. Returns the number of oaks planted.
function SampleBillboards.PlantGrove()
  local count = 0
  for y = 8500, 11500, 1000 do
    for x = 500, 4500, 800 do
      local p = point(x + (y / 100) % 3 * 150, y)
      if not terrain.IsPointUnderWater(p) then
        game.PlaceAndInit("FarOak", p, (x + y) % 360, 100, nil, "idle", -1)
        count = count + 1
      end
    end
  end
  return count
end
