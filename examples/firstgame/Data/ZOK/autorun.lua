-- The first game: its classes, its unit, its input, its text and its save.

-- Classes: one table per class in game.g_Classes.
game.g_Classes = {}
local function DefineClass(name, parent, members)
  local class = members or {}
  class.class, class.__parents, class.__ancestors = name, {parent}, {}
  class.__enumflags = class.__enumflags or 0
  class.__gameflags = class.__gameflags or 0
  class.__classflags = class.__classflags or 0
  if parent then
    class.__ancestors[parent] = true
    for ancestor in pairs(game.g_Classes[parent].__ancestors) do class.__ancestors[ancestor] = true end
  end
  game.g_Classes[name] = class
end
DefineClass("Object")
-- A unit (0x200) shown on the map (0x8): the sample's peasant, 50 units
-- wide, walking as pathfinding class 0 of Data/pathfind.lua.
DefineClass("Walker", "Object", {entity = "Peasant", __enumflags = 0x208, radius = 50, pfclass = 0})
game.ReloadStaticClasses()

-- Slopes up to 30 degrees are walkable (0, the default, makes every hill
-- a wall); read when the realm's passability is first built.
SetVar("const.MaxPassableTerrainSlope", 30)

-- Each object has a script table, its twin; the engine asks for one here.
game.g_LuaObjRefs = {}
function game.PlaceObject(class, twin, object)
  twin = setmetatable(twin or {}, {__index = function(_, key)
    local value = game.g_Classes[class][key]
    if value == nil then value = g_CObjectFuncs[key] end
    return value
  end})
  twin.class = class
  if not object then
    object = game.__PlaceObject(class, twin)
    if not object then return nil end
  end
  twin.__cobject = object
  game.g_LuaObjRefs[object] = twin
  return twin
end
function game.DoneObject(twin, byEngine)
  if not byEngine then game.__DestroyObject(twin) end
end

-- The game clock moves only by the time the scripts commit: this game
-- takes each advance as it comes (timed moves and walks run on it).
function game.Advance(time, commit)
  commit(time)
end

-- The game's state; the table "game" is saved with the game.
local unit, start, target, status = nil, nil, nil, "click the ground"
local frames, saveAsked, quitting = 0, false, false
local quitAfter = (tonumber(GetConfigStrKey("Game", "QuitAfterSeconds")) or 0) * 1000
local autoClick = GetConfigStrKey("Game", "AutoClick") == "1"

local function Show(text)
  status = text
  Say(text)
  if UIL then UIL.Invalidate() end
end

-- Starts a walk to a point of the ground.
local function WalkTo(point)
  -- The walk's state first: its animation gives the step's length and time.
  unit:SetState(game.GetStateIdx("walk"))
  if pf.FindPath(unit, point) then
    target = point
    Show("walking to " .. point:x() .. ", " .. point:y())
  else
    Show("no way there")
  end
end

-- Each frame: the next step of the walk once the last one is done.
local function Step()
  if not target or unit:TimeToPosInterpolationEnd() > 0 then return end
  local result, point, time = pf.GetNextPoint(unit)
  if result == const.pfInProgress then
    unit:Face(point, 200)
    unit:SetPos(point, time)
  else
    target = nil
    unit:SetState(game.GetStateIdx("idle"))
    local pos = unit:GetVisualPos()
    Show((result == const.pfFinished and "arrived at " or "stopped at ") .. pos:x() .. ", " .. pos:y())
  end
end

-- SaveGame only asks: it returns the file's name, or nil and the reason.
local function Save()
  local file, reason = SaveGame("AppData/", "first.sav")
  saveAsked = file and "asked" or "refused"
  Show(file and "saving " .. file or "not saved: " .. tostring(reason))
end

-- The handlers go into the engine's own table "terminal" (replacing the
-- table would drop the engine's functions in it).
terminal = terminal or {}

-- A left click walks the unit to the ground under the cursor.
function terminal.MouseEvent(name, pt)
  if name == "LButtonDown" and unit then
    local ground = game.GetTerrainCursorXY(pt)
    if ground then WalkTo(ground) end
    return "break"
  end
  return "continue"
end

-- S saves the game into the user folder's "write/first.sav".
function terminal.KbEvent(name, char, vk, repeated)
  if name == "KbdKeyDown" and vk == const.vkS and not repeated then
    Save()
    return "break"
  end
  return "continue"
end

-- The interface: the status line in the top-left corner.
function RenderUIL()
  UIL.DrawText("First game: " .. status, point(16, 16), "DejaVu Sans, 16", 0xFFFFFFFF)
end

function terminal.OnRender()
  frames = frames + 1
  local now = game.GetRealTime()
  if frames == 1 then
    start = now
    -- A clear day: without sky, fog and sun the picture is white.
    game.SetSkyColor(RGB(135, 181, 224), 0)
    game.SetFogColor(RGB(135, 181, 224), 0)
    game.SetFogRange(8000, 60000, 0)
    game.SetSunColor(RGB(170, 160, 140), 0)
    game.SetSunBackColor(RGB(70, 80, 90), 0)
    game.SetSunPos(135, 45, 0)
    -- The far plane starts 5 m from the camera until a script sets it.
    game.SetFarZ(204700, 0)
    -- The strategy camera high above the walker, looking north at him;
    -- locked, so that only the script moves it.
    cameraRTS.Activate()
    camera.Lock()
    cameraRTS.SetCamera(point(3000, 1800, 4000), point(3000, 3000, 0))
    unit = game.PlaceObject("Walker")
    unit:SetPos(point(3000, 3000))
    Show("placed the walker at 3000, 3000")
  end
  Step()
  -- Without a display nobody clicks: the script clicks once itself, a
  -- little above the middle of the 800 x 600 window (the ground just
  -- north of the walker), and saves the game once he has arrived.
  if autoClick and frames == 5 then terminal.MouseEvent("LButtonDown", point(400, 250)) end
  if autoClick and frames > 5 and not target and not saveAsked then Save() end
  -- The save is served after the frame that asked for it.
  if saveAsked == "asked" then
    local pending, reason = HasSaveRequest()
    if not pending then
      saveAsked = "done"
      Show(reason and "not saved: " .. reason or "saved")
      if autoClick then quit() end
    end
  end
  if quitAfter > 0 and not quitting and now - start >= quitAfter then
    quitting = true
    quit()
  end
end
