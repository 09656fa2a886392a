-- The sample's shore waves: a "ShoreMarker" in the middle of the pond gives
-- the waves along its shoreline their size. The renderer traces the
-- shoreline where the water meets the ground and widens it seawards into a
-- band of breaking waves, as wide as the markers say (waves_size units,
-- for markers within waves_radius units); without markers the band has no
-- width. Markers are read when the shoreline is rebuilt: when the water
-- changes and when a realm is loaded.

SampleShore = SampleShore or {}

-- The marker class: an object on the map with nothing to draw.
SampleShore.Class = {__enumflags = 0x10, waves_size = 700, waves_radius = 3200}

-- The pond of the sample realm lies in the low ground around (3000, 6000).
SampleShore.Pond = {3000, 6000}

-- Places the pond's marker; returns the number of markers on the map.
function SampleShore.Place()
  local marker = game.PlaceObject("ShoreMarker")
  if marker then
    marker:SetPos(point(SampleShore.Pond[1], SampleShore.Pond[2]))
  end
  return game.CountObjects{classes = "ShoreMarker"}
end

-- A run that quits by itself (the program test's) holds one wave frame, so
-- its screenshot is the same on every run; otherwise the waves roll at
-- zad.ShoreFramesPerSec.
if (tonumber(GetConfigStrKey("Game", "QuitAfterSeconds")) or 0) > 0 then
  SetVar("zad.ShoreOverrideFrame", 14)
end
