-- The sample's trail: a ribbon behind the peasant's hand. Trail objects are
-- of a class with cfTrail (0x80), attached to the object they follow at a
-- spot; the renderer samples that spot every zad.TrailSamplingTime ms and
-- draws the last trail_length samples. The hand has one spot, so the
-- ribbon is made from it alone, trail_width units wide across the view.

-- Read once when the renderer starts its frames.
SetVar("zad.MaxTrails", 8)
SetVar("zad.MaxTrailLength", 64)
SetVar("zad.TrailSamplingTime", 20)

SampleTrails = SampleTrails or {}

-- The members of the trail class. A trail is drawn every frame its unit is
-- (gofAlwaysRenderable, 0x8): it has no shape of its own to be found by on
-- the map.
SampleTrails.Class = {__enumflags = 0x8, __gameflags = 0x8, __classflags = 0x80, trail_length = 40, trail_width = 80,
  texture = "Textures/Trails/ribbon.tga"}

-- Attaches a trail to the unit's hand. The swing it starts from is given as
-- history (rows of points, two per row for a one-spot trail): an arc over
-- the unit's head, so the ribbon shows before the unit has moved. Returns
-- the trail object, or nil.
function SampleTrails.Place(unit)
  if not unit then return nil end
  local spot = unit:GetSpotBeginIndex(const.spHand)
  local trail = game.PlaceObject("SwordTrail")
  if not trail or spot < 0 then return nil end
  local p = unit:GetPos()
  local ground = terrain.GetHeight(p)
  local history = {}
  for i = 0, 19 do
    local dx = (i - 10) * 12
    local q = point(p:x() + dx, p:y() - 40, ground + 220 - (dx * dx - dx * dx % 100) / 100)
    history[#history + 1] = q
    history[#history + 1] = q
  end
  trail.has_history = true
  trail.history_points = history
  unit:Attach(trail, spot)
  return trail
end
