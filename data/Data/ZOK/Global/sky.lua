-- The sample's sky: a clear day over the meadow (the band, its top and the
-- cloud are written by tools/skytex at build time) and one cloud drifting
-- slowly along the sky as a sky sprite. Rectangle x values are azimuths in
-- 1/4096 of a turn, y values elevations in 1/512 of the band from -10 to
-- +30 degrees (128 is the horizon).

SampleSky = SampleSky or {}

-- Sets the realm's sky (the renderer loads it on its next frame) and puts
-- the cloud low over the hills ahead of the sample's camera.
function SampleSky.Show()
  game.SetSkybox("Textures/Sky/meadow")
  ClearSkySprites()
  -- Over the first ten minutes of game time it drifts 100 units (9 degrees)
  -- and thins a little.
  local id = AddSkySprite("Textures/Sky/cloud.tga", box(1120, 134, 1400, 200), box(1220, 134, 1500, 200),
    0xFFFFFFFF, 0xC0FFFFFF, 0, 600000, 0)
  SampleSay("sky: " .. game.GetSkybox() .. " with cloud sprite " .. tostring(id))
end
