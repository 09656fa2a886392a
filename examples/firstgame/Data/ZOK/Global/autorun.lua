-- The start-up script: runs once the engine's tables exist. It names the
-- entity folders and the loading-screen functions.

function Say(text)
  print("[first] " .. text)
end

-- The sample's entities (the peasant) come from its pack in Packs/.
entities = {"Data/Entities"}

UI = {}
function UI.ShowLoadingScreen() end
function UI.HideLoadingScreen() Say("loaded") end
function UI.ShowSplashEnding() Say("bye") quit() end
