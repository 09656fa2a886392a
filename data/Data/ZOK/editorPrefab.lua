-- A terrain prefab in the sample: after the gizmo round, the editor enters
-- again, captures a stretch of ground as text, loads it as the prefab, pastes
-- it exactly 24 m east, checks the ground there before, after and after
-- the undo (captured the same way), and empties the prefab again.

local function Capture(a, b)
  editor.SetPrefabSelection(a, b)
  return (editor.GetPrefabGrids())
end

function SampleEditor.PrefabDemo()
  SampleEditor.Toggle()
  SetVar("EditorState.BrushType", (GetVar("const.ebtSelectPrefab")))
  editor.Reload()
  editor.SetPrefabSelection(point(800, 800), point(2000, 1600))
  local logic, size, visible, types, tsize, world, center = editor.GetPrefabGrids()
  editor.SetPrefabGrids(logic, size, visible, types, tsize)
  local target = point(center:x() + 2400, center:y())
  local hx, hy = world:x() / 2, world:y() / 2
  local a, b = point(target:x() - hx, target:y() - hy), point(target:x() + hx, target:y() + hy)
  local before = Capture(a, b)
  local box = editor.ApplyPrefabGrids(target, true)
  local pasted = Capture(a, b)
  editor.Undo()
  local restored = Capture(a, b)
  SampleSay("editor: a prefab of " .. size:x() .. "x" .. size:y() .. " samples pasted over " .. tostring(box)
    .. ", the copy equals its source " .. tostring(pasted == logic) .. ", undone " .. tostring(restored == before))
  editor.ClearPrefab()
  SampleEditor.Toggle()
end

local demo = SampleEditor.Demo
function SampleEditor.Demo()
  demo()
  SampleEditor.PrefabDemo()
end
