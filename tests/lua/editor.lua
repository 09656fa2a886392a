-- The editor's script functions while no editor exists: each does nothing
-- and gives its "none" result.

assert(editor.GetDirtyFlag(-1) == false)
assert(editor.ClearDirtyFlag(1) == nil)
assert(editor.Undo() == nil and editor.Redo() == nil)
assert(editor.Enter() == nil and editor.Leave() == nil and editor.Reload() == nil)
assert(editor.ToggleSelectionLock() == false)
assert(editor.IsSelectionFilterInverted() == false)
assert(editor.AcceptedBySelectionFilter("Object") == false)
local filter = editor.GetSelectionFilter()
assert(#filter == 1 and filter[1] == "Object")
assert(editor.GetDirtyFlag() == 0, "a bad call is reported and gives 0")

-- The editor state variables and brush type ids, with their defaults.
assert(GetVar("EditorState.Active") == 0 and GetVar("EditorState.BrushPattern") == 0)
assert(GetVar("EditorState.StatusText2") == "")
assert(GetVar("const.ebtTerrainRamp") == 0 and GetVar("const.MaxScale") == 200)
assert(GetVar("const.SnapDrawWarningFitnessTreshold") == 2000)
assert(GetVar("const.XAxisColor") == -4194304)

-- The placement brushes' functions without an editor: nothing, and no
-- result.
for _, name in ipairs{"SetNextObject", "SetPrevObject", "GetLastPlacedObjects", "LoadEnrichTerrainTable",
    "GetRandomizeRotation", "GetRandomizeSize", "SetRandomizeRotation", "SetRandomizeSize"} do
  assert(type(editor[name]) == "function", name)
  assert(select("#", editor[name](true)) == 0, name)
end
