-- The sample's lanterns: objects of a class with cfPointLight (0x200) carry
-- a point light each. The renderer reads the light from the object's eight
-- extension words: colour 1 and colour 2 (0xRRGGBB), inner and outer radius
-- (units), intensities (percent of colour 1 in the high half, of colour 2
-- in the low half), mode (high half; 0 constant, low half non-zero: a
-- priority light), start and end frames (ms, -1: none).

SampleLights = SampleLights or {}

-- The members of the lantern class: visible on the map (efVisible) and
-- carrying a point light (cfPointLight).
SampleLights.Class = {entity = "Lantern", __enumflags = 0x8, __classflags = 0x200}

-- A warm constant light reaching 7 m, full within 1.5 m.
SampleLights.Values = {0xFFA040, 0xFFA040, 150, 700, 300 * 65536 + 300, 0, -1, -1}

-- Sets up two lanterns before the house's front wall, in the camera's
-- view. Returns how many were placed.
function SampleLights.Place()
  local placed = 0
  for _, x in ipairs{1700, 2300} do
    -- The lamp 1.8 m above the ground, where the post's mesh reaches down
    -- from; darkened iron: colour modifier 0x303030 (0x646464 is neutral).
    game.PlaceAndInit3("Lantern", x, 950, terrain.GetHeight(point(x, 950)) + 180, 0, 100, 0x303030)
    local lantern = game.FindNearest({classes = "Lantern"}, point(x, 950))
    if lantern then
      for i, value in ipairs(SampleLights.Values) do lantern:SetUserDataEx(i - 1, value) end
      placed = placed + 1
    end
  end
  SampleSay("lights: " .. placed .. " lanterns carry a point light")
  return placed
end
