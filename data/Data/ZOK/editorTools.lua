-- The sample editor's tools for a person at the keyboard and mouse: every
-- brush on a key and on the toolbar at the top of the window, the brush
-- size and strength, a status line naming the active brush, a mark on the
-- selected objects, and the map save (Ctrl+S, or the toolbar's "Save").
--
-- Keys while the editor is on (F9):
--   1 raise   2 lower   3 flatten   4 smooth   5 add water   6 remove water
--   7 flood (water at the cursor's height)   8 terrain type   9 path   0 ramp
--   V vertex push   S select   P place single object   O place objects
--   X delete objects   F prefab   G move gizmo   R turn gizmo   T scale gizmo
--   [ ] brush size   - = strength   , . the type brush's terrain type or the
--   placement brushes' class   Ctrl+S save the map   Escape leaves the editor
--   and opens the game's menu
-- A click with a placement brush where the pointer shows no ground of the
-- map (the sea beyond its edge, the sky) places nothing and says so.
-- Each drag of a brush reports the height under its end on the log
-- ("editor: drag ended at x y, height h"), Ctrl+Z and Ctrl+Y report the
-- height at the last drag's end again.

SampleEditor.placeClass = SampleEditor.placeClass or "House"

-- The tools: a label, the key (a const.vk name) and what choosing it sets.
-- "raise" and "lower" are the change-height brush with a positive or a
-- negative height change.
local tools = {
  {label = "Raise", key = "1", brush = "TerrainChangeHeight", change = 300},
  {label = "Lower", key = "2", brush = "TerrainChangeHeight", change = -300},
  {label = "Flatten", key = "3", brush = "TerrainSetHeight"},
  {label = "Smooth", key = "4", brush = "TerrainSmoothHeight"},
  {label = "Water+", key = "5", brush = "AddWater"},
  {label = "Water-", key = "6", brush = "RemoveWater"},
  {label = "Flood", key = "7", flood = true},
  {label = "Type", key = "8", brush = "TerrainType"},
  {label = "Path", key = "9", brush = "TerrainMakePath"},
  {label = "Ramp", key = "0", brush = "TerrainRamp"},
  {label = "Vertex", key = "V", brush = "VertexPushHeight"},
  {label = "Select", key = "S", brush = "Objects"},
  {label = "Place", key = "P", brush = "PlaceSingleObject"},
  {label = "Scatter", key = "O", brush = "PlaceObjects"},
  {label = "Delete", key = "X", brush = "DeleteObjects"},
  {label = "Prefab", key = "F", brush = "SelectPrefab"},
  {label = "Move", key = "G", brush = "GizmoMove"},
  {label = "Turn", key = "R", brush = "GizmoRotate"},
  {label = "Scale", key = "T", brush = "GizmoScale"},
  {label = "Save", key = "ctrl S", save = true},
}
SampleEditor.tools = tools

-- The toolbar: one button of 38 x 22 pixels per tool along the top edge.
local toolbarTop, toolbarBottom, buttonWidth = 0, 22, 40
local font = "DejaVu Sans, 11"

local function ToolAt(pos)
  local x, y = pos:x(), pos:y()
  if y < toolbarTop or y >= toolbarBottom or x < 0 then return nil end
  return tools[x / buttonWidth + 1]
end

local function SetBrushVars(brush, size, strength, change)
  SetVar("EditorState.BrushType", (GetVar("const.ebt" .. brush)))
  if change then SetVar("EditorState.BrushHeightChange", change) end
  if size then SetVar("EditorState.BrushSize", size) end
  if strength then SetVar("EditorState.BrushStrength", strength) end
end

-- The ground under the mouse.
local function Cursor()
  return game.GetTerrainCursorXY(terminal.GetMousePos())
end

function SampleEditor.Say(text)
  SampleSay("editor: " .. text)
end

-- Brush size and strength start where a first map maker can see them work.
local function EnsureSettings()
  if GetVar("EditorState.BrushSize") <= 0 then SetVar("EditorState.BrushSize", 1600) end
  if GetVar("EditorState.BrushStrength") <= 0 then SetVar("EditorState.BrushStrength", 60) end
  -- Objects 4 m apart: a few dozen in the brush's circle.
  if GetVar("EditorState.BrushObjectsDensity") <= 0 then SetVar("EditorState.BrushObjectsDensity", 400) end
  if GetVar("EditorState.ObjClassList") == "" then SetVar("EditorState.ObjClassList", SampleEditor.placeClass) end
end

-- The name of a terrain type of the sample (pre_autorun.lua), or its number.
local function TypeName(type)
  local terrains = TerrainTextures and TerrainTextures.terrains
  local entry = terrains and terrains[type]
  return entry and entry.name or tostring(type)
end

-- What the status line says of the brushes the engine leaves unnamed: the
-- type brush's terrain type, the placement brushes' class.
local function StatusOf(tool)
  if tool.brush == "TerrainType" then
    return "Terrain type " .. TypeName(GetVar("EditorState.BrushHorizontalTerrainType"))
  elseif tool.brush == "PlaceSingleObject" then
    return "Place [" .. SampleEditor.placeClass .. "]"
  end
  return ""
end

function SampleEditor.Choose(tool)
  if tool.save then return SampleEditor.SaveMap() end
  if tool.flood then
    local at = Cursor()
    at = point(at:x(), at:y(), terrain.GetHeight(at) + 100)
    editor.ApplyWater(at)
    SampleEditor.Say("flooded at " .. at:x() .. " " .. at:y())
    return
  end
  EnsureSettings()
  SetBrushVars(tool.brush, nil, nil, tool.change)
  SetVar("EditorState.StatusText2", StatusOf(tool))
  editor.Reload()
  SampleEditor.active = tool
  SampleEditor.Say("brush " .. tool.label .. ": " .. GetVar("EditorState.StatusText2"))
  UIL.Invalidate()
end

-- Size and strength steps: the size in world units (a terrain sample is 200),
-- the strength in percent.
function SampleEditor.Adjust(sizeStep, strengthStep)
  EnsureSettings()
  local size = Clamp(GetVar("EditorState.BrushSize") + sizeStep, 200, 12800)
  local strength = Clamp(GetVar("EditorState.BrushStrength") + strengthStep, 5, 100)
  SetVar("EditorState.BrushSize", size)
  SetVar("EditorState.BrushStrength", strength)
  editor.Reload()
  SampleEditor.Say("size " .. size .. ", strength " .. strength)
  UIL.Invalidate()
end

-- , and . step the type brush's terrain type or the placement brushes'
-- class (one of the map's classes) back and forth; other brushes ignore them.
function SampleEditor.Cycle(step)
  local tool = SampleEditor.active
  if not tool then return end
  if tool.brush == "TerrainType" then
    local type = step > 0 and editor.GetNextTerrainType(false) or editor.GetPrevTerrainType(false)
    SetVar("EditorState.BrushHorizontalTerrainType", type)
  elseif tool.brush == "PlaceSingleObject" or tool.brush == "PlaceObjects" then
    local classes, at = SampleEditor.mapClasses, 1
    for i, class in ipairs(classes) do
      if class == SampleEditor.placeClass then at = i end
    end
    -- Script numbers are integers and -1 % n is -1: the step back from the
    -- first class adds #classes before the remainder.
    SampleEditor.placeClass = classes[(at - 1 + step + #classes) % #classes + 1]
    SetVar("EditorState.ObjClassList", SampleEditor.placeClass)
  else
    return
  end
  SampleEditor.Choose(tool)
end

-- The height at the end of the last drag, as the log tells it.
function SampleEditor.ReportHeight(what)
  local at = SampleEditor.lastDrag
  if not at then return end
  SampleEditor.Say(what .. " at " .. at:x() .. " " .. at:y() .. ", height " .. terrain.GetHeight(at))
end

function editor.OnStopDrawing()
  SampleEditor.lastDrag = Cursor()
  SampleEditor.ReportHeight("drag ended")
  UIL.Invalidate()
end

function SampleEditor.Undo()
  editor.Undo()
  SampleEditor.ReportHeight("undone")
end

function SampleEditor.Redo()
  editor.Redo()
  SampleEditor.ReportHeight("redone")
end

-- Writes the realm's map layers into the realm's own folder under the names
-- the realm loads them by, and its objects beside them (editorObjects.lua)
-- (the sample's realms keep their visible layer
-- XORed with the base layer); the engine writes each file whole, and a file
-- it cannot write keeps its old content and is named on the log.
function SampleEditor.SaveMap()
  local folder, name = game.GetRealmFolder(), GetRealmFilesName()
  -- A realm read back from a saved game knows its folder only; the sample's
  -- realms name their files after their folder.
  if name == "" then name = folder:match("([^/]+)/$") or "" end
  terrain.SaveHeightMap(folder .. name .. ".terrain")
  terrain.SaveHeightMap(folder .. name .. ".visible.terrain", true)
  terrain.SaveWaterHeightMap(folder .. name .. ".water")
  terrain.SaveTypeMap(folder .. name .. ".type")
  local count, where = SampleEditor.SaveMapObjects()
  SampleEditor.Say(count and count .. " map object(s) written to " .. where or "map objects not written: " .. tostring(where))
  SampleEditor.Say("map written to " .. folder .. name)
  -- The edits are kept now: quitting asks no more (play.lua).
  if count then editor.ClearDirtyFlag(-1) end
end

-- True while the map has edits that no map save has written.
function SampleEditor.HasUnsavedEdits()
  return editor.GetDirtyFlag(-1) and true or false
end

-- What the toolbar and status line draw; the interface calls it through
-- RenderUIL while the editor is on.
function SampleEditor.Render()
  if not SampleEditor.on then return end
  local screen = UIL.GetScreenSize()
  local width, height = screen:maxx(), screen:maxy()
  UIL.DrawSolidRect(box(0, toolbarTop, width, toolbarBottom), 0xC0202020)
  for i, tool in ipairs(tools) do
    local left = (i - 1) * buttonWidth
    local active = SampleEditor.active == tool
    UIL.DrawSolidRect(box(left + 1, toolbarTop + 1, left + buttonWidth - 1, toolbarBottom - 1),
      active and 0xFFE0A020 or 0xFF405060)
    UIL.DrawText(tool.label, point(left + 3, toolbarTop + 4), font, active and 0xFF000000 or 0xFFFFFFFF)
  end
  local status = (SampleEditor.active and SampleEditor.active.label .. ": " or "")
    .. GetVar("EditorState.StatusText2") .. "  " .. GetVar("EditorState.StatusText3")
  UIL.DrawSolidRect(box(0, height - 20, width, height), 0xC0202020)
  UIL.DrawText(status, point(6, height - 17), font, 0xFFFFE080)
  -- A mark above every selected object.
  for _, obj in ipairs(editor.GetSel()) do
    local at = GameToScreen(obj:GetVisualPos())
    if at then
      UIL.DrawSolidRect(box(at:x() - 6, at:y() - 6, at:x() + 6, at:y() + 6), 0xFF20E0FF)
    end
  end
end

-- The interface's rebuild draws the sample's own interface, then the tools.
if UIL and not SampleEditor.renderHooked then
  SampleEditor.renderHooked = true
  local render = RenderUIL
  function RenderUIL()
    if render then render() elseif _G.RenderUIL ~= RenderUIL then _G.RenderUIL() end
    SampleEditor.Render()
  end
end

-- A key by its const.vk name: "1" is const.vk1, "S" const.vkS.
local function KeyOf(tool)
  local name = tool.key:match("(%w+)$")
  return const["vk" .. name]
end

-- The Control key as the key events tell it: the terminal's key state is the
-- state after all events waiting in the window's queue, so a quick Ctrl+Z
-- may come with the Control key already reported up.
local controlHeld = false

local previous = terminal.KbEvent
function terminal.KbEvent(name, char, key, repeated)
  if key == const.vkControl then controlHeld = name == "KbdKeyDown" end
  if SampleEditor.on and name == "KbdKeyDown" then
    local control = controlHeld
    if control and key == const.vkZ then SampleEditor.Undo() return "break" end
    if control and key == const.vkY then SampleEditor.Redo() return "break" end
    for _, tool in ipairs(tools) do
      if key == KeyOf(tool) and control == (tool.key:sub(1, 5) == "ctrl ") then
        SampleEditor.Choose(tool)
        return "break"
      end
    end
    if key == const.vkOpensq then SampleEditor.Adjust(-200, 0) return "break" end
    if key == const.vkClosesq then SampleEditor.Adjust(200, 0) return "break" end
    if key == const.vkMinus then SampleEditor.Adjust(0, -5) return "break" end
    if key == const.vkEquals then SampleEditor.Adjust(0, 5) return "break" end
    if key == const.vkComma then SampleEditor.Cycle(-1) return "break" end
    if key == const.vkDot then SampleEditor.Cycle(1) return "break" end
    -- Escape: the game's menu (Save, Load, Quit), as outside the editor;
    -- the editor is left first, since the menu takes the mouse.
    if key == const.vkEsc and not repeated then
      SampleEditor.Toggle()
      if SamplePlay and SamplePlay.OpenMenu and UIL then SamplePlay.OpenMenu() end
      return "break"
    end
  end
  if previous then return previous(name, char, key, repeated) end
  return "continue"
end

-- True when the pixel shows ground of the map (play.lua).
local function OnMap(pos)
  return SamplePlay.GroundUnder(pos) ~= nil
end

local function Placing()
  local tool = SampleEditor.active
  return tool and (tool.brush == "PlaceSingleObject" or tool.brush == "PlaceObjects")
end

-- A click on the toolbar chooses its tool, and a placement brush's click off
-- the map places nothing. The editor takes the mouse before the scripts do:
-- while the pointer is over the toolbar (or off the map with a placement
-- brush) the editor's mode is 1, which passes the mouse on.
local function PassMouse(pass)
  if (GetVar("EditorState.Mode") ~= 0) == pass then return end
  SetVar("EditorState.Mode", pass and 1 or 0)
  editor.Reload()
end

local previousMouse = terminal.MouseEvent
function terminal.MouseEvent(name, pos)
  if SampleEditor.on and (name == "MousePos" or name == "MouseMove") then
    PassMouse(ToolAt(pos) ~= nil or (Placing() and not OnMap(pos)))
  end
  if SampleEditor.on and name == "LButtonDown" then
    local tool = ToolAt(pos)
    if tool then SampleEditor.Choose(tool) return "break" end
    if Placing() and not OnMap(pos) then
      SampleEditor.Say("nothing placed: the pointer at " .. pos:x() .. " " .. pos:y() .. " is off the map")
      return "break"
    end
  end
  if previousMouse then return previousMouse(name, pos) end
  return "continue"
end
