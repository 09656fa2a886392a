-- The map's objects in the sample: the trees and houses a map maker places,
-- moves, turns, scales or tints in the editor. The map save writes them to
-- "objects.lua" in the realm's own folder, beside its terrain layers, so a
-- copy of the world's folder carries them; when the realm starts, the
-- sample places the objects of that file instead of its default ones.
-- The engine writes the file whole (terrain.SaveMapObjects) and reads it as
-- data (terrain.LoadMapObjects): nothing in it runs, and a file cut short,
-- too large or with a value out of range is refused whole.
-- The sample's other objects (the peasant, the herald, the sea, lanterns,
-- grass and the far grove) are its own and stay out of the file.

SampleEditor.mapClasses = {"Tree", "House"}

-- The realm's objects file, and the per-user file where earlier versions of
-- the sample saved them ("AppData/maps/<world>/<realm>/objects.lua"), read
-- when the realm's own folder has none.
local function ObjectsPath()
  local folder = game.GetRealmFolder()
  if folder == "" then return nil end
  local world, realm = folder:match("([^/]+)/([^/]+)/$")
  local earlier = world and "AppData/maps/" .. world .. "/" .. realm .. "/objects.lua"
  return folder .. "objects.lua", earlier
end

local function IsMapClass(class)
  for _, name in ipairs(SampleEditor.mapClasses) do
    if name == class then return true end
  end
  return false
end

-- Writes the map's objects into the realm's folder. The number of objects
-- written and the path, or nil and the reason (the old file then stays).
function SampleEditor.SaveMapObjects()
  local path = ObjectsPath()
  if not path then return nil, "the realm has no folder" end
  local entries = {}
  for _, class in ipairs(SampleEditor.mapClasses) do
    for _, obj in ipairs(game.GetObjects{classes = class}) do
      local pos, axis = obj:GetPos(), obj:GetAxis()
      entries[#entries + 1] = {class = obj.class, x = pos:x(), y = pos:y(), z = pos:IsValidZ() and pos:z() or nil,
        angle = obj:GetAngle(), scale = obj:GetScale(), color = obj:GetColorModifier(),
        axis = {axis:x(), axis:y(), axis:z()}}
    end
  end
  local count, why = terrain.SaveMapObjects(path, entries)
  if not count then return nil, why end
  return count, path
end

-- Places the objects of the realm's objects file, if there is one: the
-- number placed, or nil (the realm then gets its default objects). A file
-- that is refused is named on the log with the reason.
function SampleEditor.PlaceMapObjects()
  local path, earlier = ObjectsPath()
  if not path then return nil end
  if not io.exists(path) then
    path = earlier
    if not path or not io.exists(path) then return nil end
  end
  local objects, why = terrain.LoadMapObjects(path)
  if not objects then
    SampleEditor.Say("map objects of " .. path .. " refused (" .. tostring(why) .. "): the realm starts with its"
      .. " default objects")
    return nil
  end
  local count = 0
  for _, entry in ipairs(objects) do
    if IsMapClass(entry.class) then
      local axis = entry.axis
      game.PlaceAndInit3(entry.class, entry.x, entry.y, entry.z, entry.angle, entry.scale, entry.color, axis[1],
        axis[2], axis[3])
      count = count + 1
    end
  end
  SampleEditor.Say("placed " .. count .. " map object(s) from " .. path)
  return count
end
