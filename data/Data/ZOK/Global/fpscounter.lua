-- The sample's frame counter: the renderer's seven-segment counter in the
-- top-left corner, showing frames per second. The renderer draws it in
-- developer mode ([System] Developer = yes in user.ini or developer.ini).
SetVar("zad.FpsCounter", 1)
SetVar("zad.FpsCounterPos", 0)
SampleSay("frame counter: mode " .. tostring(GetVar("zad.FpsCounter")) .. ", developer " .. tostring(IsDeveloper()))
