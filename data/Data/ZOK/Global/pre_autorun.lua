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
