-- The script check's project settings (tools/luacheckGlobals.py puts the
-- engine's names, read from docs/api/, before these): the globals the
-- scripts share between their own files. Anything else a script reads or
-- sets as a global, or a field an engine table does not have, fails the
-- check.

-- The sample game's modules (data/Data/ZOK/Global/*.lua, the editor's
-- scripts) and its interface renderers named with UIL.Register.
files["data"] = {globals = {
  "SampleSay", "SampleEditor", "SampleCrowd", "SampleHUD", "SampleVideo", "SampleShore", "SamplePlay",
  "SampleLights", "SampleTrails", "SampleGrass", "SampleDecals", "SampleBillboards", "SampleSky",
  "SampleParticles", "RenderPlayUIL", "RenderVideoUIL",
}}
-- The examples' log helper.
files["examples"] = {globals = {"Say"}}
-- The mission scripts run with the table "game" as their environment.
-- (MissionStarts is the sample's own count in "game".)
files["data/Data/ZOK/mission_autorun.lua"] = {std = "+game_env", globals = {"MissionStarts"}}
files["data/Data/ZOK/mission_autodone.lua"] = {std = "+game_env"}
