-- The sample as a small game a person plays in the window. A left click
-- selects a unit (a yellow mark frames it), a left drag selects the units
-- inside the box, a right click sends the selected units along a path the
-- pathfinder finds to the ground point under the mouse (they walk it step
-- by step), Escape opens a small menu (save, load, quit) and F9 the editor
-- (Data/ZOK/editor.lua). Each selection, order, arrival, save and load is
-- reported as a "play:" line in the log, so that a test (or a person) can
-- follow the game.

SamplePlay = SamplePlay or {}
local play = SamplePlay
play.selected = {}   -- the selected units' twins, in the order they were chosen
play.walkers = {}    -- twin -> {target = point} while the unit walks its path
play.menu = nil      -- the open menu's buttons, nil when closed
play.drag = nil      -- {from = point, to = point} while the left button drags

-- The saved game of the menu (a file under the user folder).
local saveFolder, saveName = "AppData/", "player.sav"
local font = "DejaVu Sans, 14"
-- A press that moves fewer pixels than this is a click, not a drag.
local dragSlack = 6

-- (The scripts have no math library.)
local function Min(a, b) return a < b and a or b end
local function Max(a, b) return a > b and a or b end
local function Abs(a) return a < 0 and -a or a end

local function Name(unit)
  return unit.class .. " " .. tostring(unit:GetPos())
end

local function ScreenOf(unit)
  return GameToScreen(unit:GetVisualPos())
end

-- The unit and where it shows on the screen (the point its feet stand on).
local function Where(unit)
  local at = ScreenOf(unit)
  return Name(unit) .. (at and (" on screen " .. tostring(at)) or "")
end

-- The units the player commands: objects of classes with a pathfinding class.
local function IsUnit(object)
  return object and game.IsValid(object) and object.pfclass ~= nil
end

function play.Select(units, how)
  play.selected = units
  local names = {}
  for i, unit in ipairs(units) do names[i] = Where(unit) end
  SampleSay("play: selected " .. #units .. " unit(s) by " .. how .. (#units > 0 and (": " .. table.concat(names, ", ")) or ""))
  if UIL then UIL.Invalidate() end
end

local function Stop(unit, how)
  play.walkers[unit] = nil
  pf.ClearPath(unit)
  if game.IsValid(unit) then unit:SetAnim(1, const.esIdle) end
  SampleSay("play: " .. how)
end

-- Sends the unit along a new path to the point; false when no path is found.
function play.Order(unit, target)
  -- The path's steps take the length and time of the walk's stride.
  unit:SetAnim(1, const.esWalk)
  if not pf.FindPath(unit, target) then
    Stop(unit, "order: " .. Name(unit) .. " finds no path to " .. tostring(target))
    return false
  end
  play.walkers[unit] = {target = target}
  SampleSay("play: order: " .. Name(unit) .. " walks to " .. tostring(target))
  return true
end

-- One step of each walker whose last step has been walked: the next point of
-- its path, reached in the step's time. Called once a frame.
function play.OnFrame()
  for unit, walk in pairs(play.walkers) do
    if not game.IsValid(unit) then
      play.walkers[unit] = nil
    elseif unit:TimeToPosInterpolationEnd() <= 0 then
      local status, p, time = pf.GetNextPoint(unit)
      if status == const.pfInProgress then
        unit:Face(p, Min(time, 200))
        unit:SetPos(p, time)
      elseif status == const.pfFinished then
        Stop(unit, "arrived: " .. Where(unit) .. ", ordered to " .. tostring(walk.target))
      elseif status == const.pfDestLocked then
        Stop(unit, "stopped: " .. Name(unit) .. ", another unit holds " .. tostring(walk.target))
      else
        Stop(unit, "stopped: " .. Name(unit) .. ", the path to " .. tostring(walk.target) .. " failed")
      end
    end
  end
  if UIL and (next(play.selected) or play.drag or play.menu) then UIL.Invalidate() end
end

-- The menu: three buttons in the middle of the screen.
local entries = {"Save", "Load", "Quit"}
local function MenuButtons()
  local screen = UIL.GetScreenSize()
  local cx, top = screen:maxx() / 2, screen:maxy() / 2 - 80
  local buttons = {}
  for i, label in ipairs(entries) do
    local y = top + 16 + (i - 1) * 48
    buttons[i] = {label = label, area = box(cx - 80, y, cx + 80, y + 36)}
  end
  return buttons, box(cx - 100, top, cx + 100, top + 16 + 3 * 48)
end

function play.OpenMenu()
  local buttons = MenuButtons()
  play.menu = buttons
  local where = {}
  for i, button in ipairs(buttons) do
    where[i] = button.label .. " at " .. tostring(button.area:Center())
  end
  SampleSay("play: menu opened: " .. table.concat(where, ", "))
  UIL.Invalidate()
end

function play.CloseMenu()
  play.menu = nil
  UIL.Invalidate()
end

local function ReportUnits(what)
  local places = {}
  for _, unit in ipairs(game.GetObjects{classes = "Peasant"}) do places[#places + 1] = tostring(unit:GetPos()) end
  SampleSay("play: " .. what .. ", peasants at " .. table.concat(places, ", "))
end

local actions = {
  Save = function()
    local name, why = SaveGame(saveFolder, saveName)
    play.saved = name
    SampleSay("play: save " .. (name and ("requested " .. name) or ("refused: " .. tostring(why))))
  end,
  Load = function()
    if not play.saved then
      SampleSay("play: load: nothing saved yet")
      return
    end
    local requested, why = LoadGame(play.saved)
    SampleSay("play: load " .. (requested and ("requested " .. play.saved) or ("refused: " .. tostring(why))))
  end,
  -- With map edits no save has written, the first Quit asks: the menu
  -- opens again and says so, and a second Quit leaves without them.
  Quit = function()
    if SampleEditor and SampleEditor.HasUnsavedEdits() and not play.quitAsked then
      play.quitAsked = true
      SampleSay("play: quit: the map has unsaved edits (Ctrl+S in the editor saves them); Quit again leaves"
        .. " without them")
      play.OpenMenu()
      return
    end
    SampleSay("play: quit")
    play.quitting = true
    quit()
  end,
}

-- A close of the window (its close button, Alt+F4) ends the main loop; the
-- end splash then asks here whether to end the run. With map edits no save
-- has written, the first close asks as the menu's Quit does: the run goes on
-- and says so, and the next close ends it. The scripts' own quit (the menu's, the timed end)
-- asks nothing more.
function play.AskBeforeClose()
  if play.quitting or play.quitAsked or not (SampleEditor and SampleEditor.HasUnsavedEdits()) then
    return false
  end
  play.quitAsked = true
  SampleSay("play: close: the map has unsaved edits (Ctrl+S in the editor saves them); close the window again"
    .. " to leave without them")
  return true
end

-- Called by the session when the game is written and after it is read:
-- walks in progress end with the load (the saved units stand where they
-- were saved).
function play.OnSave()
  ReportUnits("saving")
end

function play.OnLoad()
  play.walkers, play.selected, play.drag = {}, {}, nil
  for _, unit in ipairs(game.GetObjects{classes = "Peasant"}) do
    pf.ClearPath(unit)
    unit:SetAnim(1, const.esIdle)
  end
  ReportUnits("loaded")
end

local function Inside(area, p)
  return p:x() >= area:minx() and p:x() < area:maxx() and p:y() >= area:miny() and p:y() < area:maxy()
end

local function DragBox(drag)
  local a, b = drag.from, drag.to
  return box(Min(a:x(), b:x()), Min(a:y(), b:y()), Max(a:x(), b:x()), Max(a:y(), b:y()))
end

-- The units whose feet are inside the dragged box on screen.
local function UnitsIn(area)
  local units = {}
  for _, unit in ipairs(game.GetObjects{classes = "Peasant"}) do
    local at = ScreenOf(unit)
    if at and Inside(area, at) then units[#units + 1] = unit end
  end
  return units
end

local function OnLeftUp(pt)
  local drag = play.drag
  play.drag = nil
  local d = drag and drag.from - pt
  if d and (Abs(d:x()) > dragSlack or Abs(d:y()) > dragSlack) then
    play.Select(UnitsIn(DragBox(drag)), "box " .. tostring(DragBox(drag)))
    return
  end
  local object = game.GetTerrainCursorObjSelXY(pt)
  play.Select(IsUnit(object) and {object} or {}, "click at " .. tostring(pt))
end

-- The ground point of the map under the pixel, nil where no ground of the
-- map shows (the sky, the sea beyond the map's edge): the point picked there
-- (on the ground, or on a pond's water) is seen at that pixel again. Beyond
-- the edge the pick gives the nearest point of the edge, which is seen
-- elsewhere. The editor's placement brushes ask the same.
function play.GroundUnder(pt)
  local ground = game.GetTerrainCursorXY(pt)
  if not ground or ground:x() < 0 or ground:y() < 0 then return nil end
  local height, water = terrain.GetHeight(ground), terrain.GetWaterHeight(ground)
  local at = GameToScreen(point(ground:x(), ground:y(), water > height and water or height))
  if not at then return nil end
  local dx, dy = at:x() - pt:x(), at:y() - pt:y()
  if dx * dx + dy * dy > 6 * 6 then return nil end
  return ground
end

local function OnRightDown(pt)
  if #play.selected == 0 then return end
  local target = play.GroundUnder(pt)
  if not target then
    SampleSay("play: order: no ground under " .. tostring(pt))
    return
  end
  target = point(target:x(), target:y())
  for _, unit in ipairs(play.selected) do
    if game.IsValid(unit) then play.Order(unit, target) end
  end
end

local function Editing()
  return SampleEditor and SampleEditor.on
end

local previousMouse = terminal.MouseEvent
function terminal.MouseEvent(name, pt)
  if not Editing() then
    if play.menu then
      if name == "LButtonDown" then
        for _, button in ipairs(play.menu) do
          if Inside(button.area, pt) then
            play.CloseMenu()
            SampleSay("play: menu: " .. button.label)
            actions[button.label]()
            return "break"
          end
        end
      end
      -- The open menu keeps the mouse from the world.
      return "break"
    end
    if name == "LButtonDown" then
      play.drag = {from = pt, to = pt}
      return "break"
    elseif (name == "MouseMove" or name == "MousePos") and play.drag then
      play.drag.to = pt
    elseif name == "LButtonUp" and play.drag then
      play.drag.to = pt
      OnLeftUp(pt)
      return "break"
    elseif name == "RButtonDown" then
      OnRightDown(pt)
    end
  end
  if previousMouse then return previousMouse(name, pt) end
  return "continue"
end

local previousKb = terminal.KbEvent
function terminal.KbEvent(name, char, key, repeated)
  if name == "KbdKeyDown" and not repeated and key == const.vkEsc and not Editing() and UIL then
    play.quitAsked = nil
    if play.menu then play.CloseMenu() SampleSay("play: menu closed") else play.OpenMenu() end
    return "break"
  end
  if previousKb then return previousKb(name, char, key, repeated) end
  return "continue"
end

-- The selection marks, the dragged box and the menu, over the HUD.
if not UIL then return end

local function Frame(area, colour)
  local x0, y0, x1, y1 = area:minx(), area:miny(), area:maxx(), area:maxy()
  UIL.DrawLine(point(x0, y0), point(x1, y0), colour)
  UIL.DrawLine(point(x1, y0), point(x1, y1), colour)
  UIL.DrawLine(point(x1, y1), point(x0, y1), colour)
  UIL.DrawLine(point(x0, y1), point(x0, y0), colour)
end

function RenderPlayUIL()
  for _, unit in ipairs(play.selected) do
    if game.IsValid(unit) then
      local feet, head = ScreenOf(unit), GameToScreen(unit:GetVisualPos() + point(0, 0, 200))
      if feet and head then
        local half = Max(8, (feet:y() - head:y()) / 3)
        Frame(box(feet:x() - half, head:y() - 4, feet:x() + half, feet:y() + 4), 0xFFFFE040)
        Frame(box(feet:x() - half - 1, head:y() - 5, feet:x() + half + 1, feet:y() + 5), 0xFFFFE040)
      end
    end
  end
  if play.drag then Frame(DragBox(play.drag), 0xFF80FF80) end
  if play.menu then
    local buttons, panel = MenuButtons()
    UIL.DrawSolidRect(panel, 0xD0202830)
    Frame(panel, 0xFFAABEDC)
    for _, button in ipairs(buttons) do
      UIL.DrawSolidRect(button.area, 0xFF405060)
      Frame(button.area, 0xFFAABEDC)
      UIL.DrawText(button.label, point(button.area:minx() + 56, button.area:miny() + 9), font, 0xFFFFFFFF)
    end
  end
end
UIL.Register("RenderPlayUIL", 2)
