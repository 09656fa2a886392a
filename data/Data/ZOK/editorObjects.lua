-- The map's objects in the sample: the trees and houses a map maker places,
-- moves, turns, scales or tints in the editor. The map save writes them to
-- "AppData/maps/<world>/<realm>/objects.lua" in the per-user folder (the
-- realm's own folder takes only its terrain layers); when the realm starts,
-- the sample places the objects of that file instead of its default ones.
-- The sample's other objects (the peasant, the herald, the sea, lanterns,
-- grass and the far grove) are its own and stay out of the file.

SampleEditor.mapClasses = {"Tree", "House"}

-- The last line of a whole file: a file cut short by a killed writer lacks it.
local endMark = "-- end of objects\n"

-- The realm's world and realm names from its folder ("missions/<world>/<realm>/").
local function ObjectsPath()
  local world, realm = game.GetRealmFolder():match("([^/]+)/([^/]+)/$")
  if not world then return nil end
  local folder = "AppData/maps/" .. world .. "/" .. realm
  return folder .. "/objects.lua", folder
end

local function IsMapClass(class)
  for _, name in ipairs(SampleEditor.mapClasses) do
    if name == class then return true end
  end
  return false
end

-- One object as a line of the file.
local function ObjectLine(obj)
  local pos, axis = obj:GetPos(), obj:GetAxis()
  local z = pos:IsValidZ() and string.format(", z = %d", pos:z()) or ""
  return string.format("  {class = %q, x = %d, y = %d%s, angle = %d, scale = %d, color = %d, axis = {%d, %d, %d}},\n",
    obj.class, pos:x(), pos:y(), z, obj:GetAngle(), obj:GetScale(), obj:GetColorModifier(), axis:x(), axis:y(),
    axis:z())
end

local function ReadAll(path)
  local file = io.open(path, "r")
  if not file then return nil end
  local text = file:read("*a")
  file:close()
  return text
end

-- Writes the map's objects: first under a temporary name, read back, and
-- only then put in place of the old file, so that a save cut short leaves
-- the old file (or the whole new one under the temporary name, which the
-- loader takes when the old one is gone already). The number of objects
-- written, or nil and the reason.
function SampleEditor.SaveMapObjects()
  local path, folder = ObjectsPath()
  if not path then return nil, "the realm has no world folder" end
  local lines = {"-- The map's objects, written by the map editor.\nreturn {\n"}
  for _, class in ipairs(SampleEditor.mapClasses) do
    for _, obj in ipairs(game.GetObjects{classes = class}) do lines[#lines + 1] = ObjectLine(obj) end
  end
  local count = #lines - 1
  lines[#lines + 1] = "}\n" .. endMark
  local text = table.concat(lines)
  io.createpath(folder)
  local temporary = path .. ".tmp"
  local file, reason = io.open(temporary, "w")
  if not file then return nil, reason end
  file:write(text)
  file:close()
  if ReadAll(temporary) ~= text then
    os.remove(temporary)
    return nil, "the written file reads back differently"
  end
  -- The file system moves a file only to a free name.
  if io.exists(path) then os.remove(path) end
  local moved, why = os.rename(temporary, path)
  if not moved then return nil, why end
  return count, path
end

-- The objects of a whole file as a table, or nil. The file is data: only a
-- table of plain names and numbers is taken (no calls, no functions: nothing
-- in it can run), its chunk runs with no globals at all, and every entry is
-- checked.
local function ReadObjects(path)
  local text = ReadAll(path)
  if not text or text:sub(-#endMark) ~= endMark then return nil end
  local body = text:sub(1, -#endMark - 1):match("\nreturn (%b{})\n$")
  if not body then return nil end
  local bare = body:gsub('"[^"\\\n]*"', "")
  if not bare:match("^[%w%s{},=_%-%.]*$") or bare:find("function") then return nil end
  local chunk = loadstring("return " .. body, "=" .. path)
  if not chunk then return nil end
  setfenv(chunk, {})
  local ok, objects = pcall(chunk)
  if not ok or type(objects) ~= "table" then return nil end
  return objects
end

-- A number of the file as a whole number within 32 bits, or the default.
local function Whole(value, default)
  if type(value) ~= "number" or not (value >= -2147483647 and value <= 2147483647) then return default end
  return value - value % 1
end

-- Places the objects of the realm's objects file, if there is one: the
-- number placed, or nil (the realm then gets its default objects).
function SampleEditor.PlaceMapObjects()
  local path = ObjectsPath()
  if not path then return nil end
  local objects = ReadObjects(path)
  if not objects and not io.exists(path) then objects = ReadObjects(path .. ".tmp") end
  if not objects then return nil end
  local count = 0
  for _, entry in ipairs(objects) do
    if type(entry) == "table" and IsMapClass(entry.class) then
      local axis = type(entry.axis) == "table" and entry.axis or {}
      game.PlaceAndInit3(entry.class, Whole(entry.x, 0), Whole(entry.y, 0), Whole(entry.z), Whole(entry.angle, 0),
        Whole(entry.scale, 100), Whole(entry.color), Whole(axis[1], 0), Whole(axis[2], 0), Whole(axis[3], 4096))
      count = count + 1
    end
  end
  SampleEditor.Say("placed " .. count .. " map object(s) from " .. path)
  return count
end
