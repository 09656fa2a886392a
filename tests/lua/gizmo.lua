-- The gizmos' script functions while no editor exists: each does nothing
-- and returns nothing.

local function count(...) return select('#', ...) end
for _, name in ipairs{"GizmoGetMoveAxisX", "GizmoGetMoveAxisY", "GizmoGetMoveAxisZ", "SetObjectsOnTerrain",
                      "IsGizmoMoveInLocalCoordinateSystem", "GizmoMoveToggleLocalCoordinateSystem",
                      "GizmoGetRotAxisX", "GizmoGetRotAxisY", "GizmoGetRotAxisZ", "GizmoGetRotScreenAxisX",
                      "GizmoGetRotScreenAxisY", "GizmoGetRotRayToCenterAxis", "IsGizmoRotateInLocalCoordinateSystem",
                      "GizmoRotateToggleLocalCoordinateSystem", "IsGizmoRotateInWorldDirections",
                      "GizmoRotateToggleWorldDirections"} do
  assert(type(editor[name]) == "function", name)
  assert(count(editor[name]()) == 0, name)
end
assert(count(editor.GizmoMoveObjects(point(1, 2, 3))) == 0)
assert(count(editor.GizmoRotateObjects(point(0, 0, 4096), 45)) == 0)
assert(count(editor.GizmoScaleObjects(150)) == 0)

-- The gizmo constants with their defaults.
assert(GetVar("const.MaxScale") == 200 and GetVar("const.WorldDirections") == 8)
assert(GetVar("const.MaxSingleScale") == "3.00000", "floats come back as text")
