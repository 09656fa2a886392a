-- The main start-up script. It ships inside the pack "Packs/sample.hpk", so
-- its output also shows that the pack was mounted.

SampleSay("autorun: loaded from the pack")

local marker = game.ConvertToOSPath("AppData/vldata._cl")
local present = marker and lfs.attributes(marker, "mode") == "file"
SampleSay("autorun: running marker " .. (present and "present" or "absent"))

local runs = tonumber(RegistryRead("SampleRuns")) or 0
RegistryWrite("SampleRuns", tostring(runs + 1))
SampleSay("autorun: run number " .. (runs + 1))

local text = "Grüße"
SampleSay("autorun: \"" .. text .. "\" has " .. string.len(text) .. " bytes and " .. Utf8.len(text) .. " characters")

-- The folders scanned for entity files while the loading screen shows.
entities = {"Data/Entities", "Common/ui/system/erroranimatedmesh"}

-- Script moments of entity states, read when the entities load: the
-- peasant's attack strikes at 600 ms with a sound.
AnimMoments = {
  Peasant = {
    attack = {
      [1] = {type = "hit", time = 600, sound = "peasant_hit"},
    },
  },
}
