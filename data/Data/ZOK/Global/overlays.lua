-- The sample's renderer overlays: the mouse cursor (an arrow whose hotspot,
-- its tip, is marked in cursor.hotspot) and the renderer's seven-segment
-- frame counter in the top-left corner, showing frames per second. The
-- renderer draws the counter in developer mode ([System] Developer = yes in
-- user.ini or developer.ini).
SetAppMouseCursor("Data/UI/cursor.tga")
SampleSay("overlays: cursor " .. GetMouseCursor())
SetVar("zad.FpsCounter", 1)
SetVar("zad.FpsCounterPos", 0)
SampleSay("overlays: frame counter mode " .. tostring(GetVar("zad.FpsCounter")) .. ", developer "
  .. tostring(IsDeveloper()))
