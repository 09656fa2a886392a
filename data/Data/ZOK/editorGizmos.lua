-- The editor's move gizmo in the sample: after the editor's scripted round,
-- the round enters again, selects the trees, moves them 3 m east with the
-- move gizmo's script function and takes the move back.

local function FirstTreeX()
  local trees = editor.GetSel()
  return trees[1] and trees[1]:GetVisualPos():x() or 0
end

function SampleEditor.GizmoDemo()
  SampleEditor.Toggle()
  editor.SetSelectionFilter("Object")
  editor.ChangeSelWithUndoRedo(game.GetObjects{classes = "Tree"})
  SetVar("EditorState.BrushType", (GetVar("const.ebtGizmoMove")))
  editor.Reload()
  local before = FirstTreeX()
  editor.GizmoMoveObjects(point(300, 0, 0))
  local moved = FirstTreeX()
  editor.Undo()
  SampleSay("editor: the move gizmo moved " .. #editor.GetSel() .. " tree(s) by " .. (moved - before)
    .. ", undone by " .. (FirstTreeX() - moved))
  SampleEditor.Toggle()
end

local demo = SampleEditor.Demo
function SampleEditor.Demo()
  demo()
  SampleEditor.GizmoDemo()
end
