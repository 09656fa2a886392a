-- The prefab functions while no editor exists: the questions answer false
-- (or nothing), the rest do nothing; wrong arguments are reported and the
-- function returns nothing.

local function count(...) return select('#', ...) end
for _, name in ipairs{"IsPrefabActive", "IsPrefabSelectionEmpty", "SetPrefabSelection", "GetPrefabGrids",
                      "SetPrefabGrids", "GetPrefabPos", "ClearPrefab", "PrefabContainsPoint",
                      "PrefabApplyTransform", "PrefabCopyType", "ApplyPrefabGrids"} do
  assert(type(editor[name]) == "function", name)
end
assert(editor.IsPrefabActive() == false)
assert(editor.IsPrefabSelectionEmpty() == true)
assert(count(editor.SetPrefabSelection(point(150, 150), point(1050, 649))) == 0)
assert(count(editor.GetPrefabGrids()) == 0)
assert(count(editor.SetPrefabGrids("AAAA", point(1, 1), "AAAA", "AA==", point(1, 1))) == 0)
assert(editor.IsPrefabActive() == false)
assert(count(editor.GetPrefabPos()) == 0)
assert(count(editor.ClearPrefab()) == 0)
assert(editor.PrefabContainsPoint(point(0, 0), true) == false)
assert(count(editor.PrefabApplyTransform(point(0, 0), 0, point(0, 0, 4096), 100, point(10, 10))) == 0)
assert(count(editor.PrefabCopyType(point(0, 0), point(0, 0), 200, 0)) == 0)
assert(editor.ApplyPrefabGrids(point(4000, 4000), true):minx() == 0)

-- Wrong arguments: reported, nothing returned.
assert(count(editor.SetPrefabGrids("AAAA", 1, "AAAA", "AA==", point(1, 1))) == 0)
assert(count(editor.PrefabContainsPoint(point(0, 0))) == 0)
assert(count(editor.ApplyPrefabGrids("here", true)) == 0)
assert(count(editor.PrefabApplyTransform(point(0, 0), "ten", point(0, 0, 4096), 100, point(10, 10))) == 0)
