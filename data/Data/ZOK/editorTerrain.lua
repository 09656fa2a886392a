-- The editor's terrain brushes in the sample: after the editor's scripted
-- rounds, the round enters again, raises a small mound at the map's corner
-- (the vertex push brush's grabbed vertex, far from the camera's view) with
-- the brush's script function and takes it back with one undo.

function SampleEditor.TerrainDemo()
  SampleEditor.Toggle()
  local size, strength = GetVar("EditorState.BrushSize"), GetVar("EditorState.BrushStrength")
  SetVar("EditorState.BrushType", (GetVar("const.ebtVertexPushHeight")))
  SetVar("EditorState.BrushSize", 1000)
  SetVar("EditorState.BrushStrength", 1000)
  editor.Reload()
  local corner = point(0, 0)
  local before = terrain.GetHeight(corner)
  editor.VertexPushHeight(400)
  local raised = terrain.GetHeight(corner)
  editor.Undo()
  -- The push writes both height layers from the logic layer, which may
  -- differ from the visible ground read here: the log says only whether the
  -- ground rose and came back.
  SampleSay("editor: the vertex push raised the map's corner: " .. tostring(raised > before) .. ", undone: "
    .. tostring(terrain.GetHeight(corner) == before))
  SetVar("EditorState.BrushSize", size)
  SetVar("EditorState.BrushStrength", strength)
  SampleEditor.Toggle()
  -- The scripted rounds take back every edit they make: the map counts as
  -- unsaved from the map maker's own first edit on (play.lua's Quit asks).
  editor.ClearDirtyFlag(-1)
end

local demo = SampleEditor.Demo
function SampleEditor.Demo()
  demo()
  SampleEditor.TerrainDemo()
end
