-- The sample's terrain decal: a stretch of packed-earth road laid over the
-- meadow's hills past the trees. A decal is an object of a class whose
-- entity state is marked terraindecal (Data/Entities/Roads/Road.ent.xml);
-- the renderer builds its mesh from the terrain's height samples under it,
-- so the road follows the ground, also after the terrain is edited.

SetVar("zad.RenderDecals", 1)

SampleDecals = SampleDecals or {}

-- The members of the road class: visible on the map (efVisible), so the
-- renderer finds it both for drawing and after height edits.
SampleDecals.Class = {entity = "Road", __enumflags = 0x8}

-- Lays the road 8 m wide and 20 m long, turned 20 degrees, west of the
-- house. Returns the road object, or nil.
function SampleDecals.Place()
  game.PlaceAndInit("Road", point(1250, 1300), 20, 100, nil, "idle", -1)
  local road = game.FindNearest({classes = "Road"}, point(1250, 1300))
  local width, length = 800, 2000
  SampleSay("decals: a road of " .. width .. " x " .. length .. " units lies at " .. tostring(road and road:GetPos())
    .. ", turned " .. tostring(road and road:GetAngle()) .. " degrees")
  return road
end
