-- The tiny game's start-up script: runs once the engine's script tables
-- exist, before anything is loaded. It names the entity folders and the
-- functions the engine calls around loading and quitting.

function Say(text)
  print("[tiny] " .. text)
end

-- Numbers are 32-bit integers: no fractions, no math library.
Say("numbers: 7 / 2 = " .. 7 / 2 .. ", -7 / 2 = " .. -7 / 2 .. ", 7 % 3 = " .. 7 % 3
  .. ", sqrt(200) = " .. sqrt(200) .. ", sin(30) = " .. sin(30) .. " (of 4096), atan(1, 1) = " .. atan(1, 1)
  .. " degrees, Max(3, 9, 4) = " .. Max(3, 9, 4) .. ", Clamp(15, 0, 10) = " .. Clamp(15, 0, 10))

-- The folders of ".ent.xml" files (none in this game).
entities = {}

UI = {}
function UI.ShowLoadingScreen() Say("loading") end
function UI.HideLoadingScreen() Say("loaded") end
function UI.ShowSplashEnding() Say("bye") quit() end
