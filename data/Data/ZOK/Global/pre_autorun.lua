-- The first start-up script: runs once the engine's script tables are
-- registered, before "autorun.lua". Reports what the program knows of itself.

function SampleSay(text)
  print("[sample] " .. text)
  DebugPrint("sample: " .. text)
end

local version, number = Version()
SampleSay("pre_autorun: " .. GetAppName() .. " " .. version .. " (" .. number .. "), language " .. GetLanguage()
  .. ", build " .. GetBuildType())
SampleSay("pre_autorun: demo " .. tostring(game.IsDemoMode()) .. ", developer " .. tostring(IsDeveloper())
  .. ", safe mode " .. tostring(StartInSafeMode()))
SampleSay("pre_autorun: LuaMemory " .. GetConfigKey("Engine", "LuaMemory") .. " MB, greeting "
  .. tostring(GetConfigStrKey("Sample", "Greeting")))

-- The loading screen and the end splash have nothing to show; they report
-- when the run sequence calls them, and the end splash ends the run at once.
UI = UI or {}

function UI.ShowLoadingScreen()
  SampleSay("UI: loading screen shown")
end

function UI.HideLoadingScreen()
  SampleSay("UI: loading screen hidden")
end

function UI.ShowSplashEnding()
  SampleSay("UI: end splash, quit")
  quit()
end
