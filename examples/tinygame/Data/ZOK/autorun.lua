-- The tiny game's classes and its game loop: run by the loading screen
-- once the start-up script is done.

-- The class table: one table per class in game.g_Classes, with its name,
-- its parents, its ancestors as a set and the engine's flag words.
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
DefineClass("Stone", "Object", {__enumflags = 0x8})
game.ReloadStaticClasses()

-- The engine asks the scripts for each object's table (its twin) and tells
-- them when an object goes.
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

-- The game: each rendered frame calls terminal.OnRender. Three stones are
-- placed in a row; after [Game] QuitAfterSeconds the game quits.
terminal = {}
local frames, start, quitting = 0, nil, false
local quitAfter = (tonumber(GetConfigStrKey("Game", "QuitAfterSeconds")) or 0) * 1000
function terminal.OnRender()
  frames = frames + 1
  local now = game.GetRealTime()
  if frames == 1 then
    start = now
    for i = 1, 3 do
      game.PlaceAndInit2("Stone", 1000 * i, 2000)
    end
    Say("placed " .. game.CountObjects{classes = "Stone"} .. " stones")
  end
  if quitAfter > 0 and not quitting and now - start >= quitAfter then
    quitting = true
    Say("quit after " .. frames .. " frames")
    quit()
  end
end
