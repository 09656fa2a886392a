-- The map editor in the sample. F9 switches editing on and off: entering
-- pauses the game, the select brush takes the mouse (click an object, or
-- drag a box on the ground) and Delete removes the selection; Ctrl+Z and
-- Ctrl+Y undo and redo. Leaving restores the pause state of before.

-- The brush type ids are the scripts' to give; each brush its own.
local ids = {"TerrainType", "RoadType", "TerrainSetHeight", "TerrainChangeHeight", "TerrainSmoothHeight",
  "AddWater", "RemoveWater", "Objects", "DeleteObjects", "PlaceObjects", "PlaceSingleObject", "GizmoMove",
  "GizmoScale", "GizmoRotate", "SelectPrefab", "EnrichTerrain", "VertexPushHeight", "TerrainMakePath", "TerrainRamp"}
for i, name in ipairs(ids) do SetVar("const.ebt" .. name, i) end

SampleEditor = {on = false}

function SampleEditor.Toggle()
  SampleEditor.on = not SampleEditor.on
  if SampleEditor.on then
    -- The toolbar takes the mouse from the editor on the pointer's every
    -- move (editorTools.lua): the moves come as events in their order, so a
    -- press that arrives with its move in one slow frame finds the toolbar's
    -- mode already set ("MousePos" comes once a frame, after the press).
    SampleEditor.receivedMoves = GetVar("terminal.ReceiveMouseMove")
    SetVar("terminal.ReceiveMouseMove", 1)
    editor.Enter()
    SetVar("EditorState.BrushType", (GetVar("const.ebtObjects")))
    SetVar("EditorState.Active", 1)
    editor.Reload()
  else
    SetVar("terminal.ReceiveMouseMove", SampleEditor.receivedMoves or 0)
    editor.Leave()
    SetVar("EditorState.Active", 0)
    editor.Reload()
  end
  SampleSay("editor: " .. (SampleEditor.on and "entered, " .. GetVar("EditorState.StatusText2") or "left")
    .. ", paused " .. tostring(game.IsPaused()))
end

-- Enters the editor, selects the trees, deletes them and takes the
-- deletion back, all through the editor's script functions.
function SampleEditor.Demo()
  SampleEditor.Toggle()
  editor.ChangeSelWithUndoRedo(game.GetObjects{classes = "Tree"})
  local selected = #editor.GetSel()
  editor.DelSelWithUndoRedo()
  local afterDelete = game.CountObjects{classes = "Tree"}
  editor.Undo()
  SampleSay("editor: selected " .. selected .. " tree(s), deleted them (" .. afterDelete .. " left), undone: "
    .. game.CountObjects{classes = "Tree"} .. " tree(s), dirty " .. tostring(editor.GetDirtyFlag(-1)))
  SampleEditor.Toggle()
end

local previous = terminal.KbEvent
function terminal.KbEvent(name, char, key, repeated)
  if name == "KbdKeyDown" and not repeated then
    local control = terminal.IsKeyPressed(const.vkControl)
    if key == const.vkF9 then SampleEditor.Toggle() return "break" end
    if SampleEditor.on and key == const.vkDelete then editor.DelSelWithUndoRedo() return "break" end
    if SampleEditor.on and control and key == const.vkZ then editor.Undo() return "break" end
    if SampleEditor.on and control and key == const.vkY then editor.Redo() return "break" end
  end
  if previous then return previous(name, char, key, repeated) end
  return "continue"
end
dofile("Data/ZOK/editorUndo.lua")
dofile("Data/ZOK/editorTools.lua")
dofile("Data/ZOK/editorObjects.lua")
