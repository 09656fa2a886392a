---@meta

editor = {}

---@param class string
function editor.AcceptedBySelectionFilter(class) end

---@param ... any
---@return any
function editor.AddToSel(...) end

---@param point point
---@param exact boolean
function editor.ApplyPrefabGrids(point, exact) end

---@param point point
function editor.ApplyWater(point) end

---@param ... any
---@return any
function editor.BegOperation(...) end

---@param ... any
---@return any
function editor.ChangeSelWithUndoRedo(...) end

---@param mask integer
function editor.ClearDirtyFlag(mask) end

---@param ... any
---@return any
function editor.ClearPrefab(...) end

---@param ... any
---@return any
function editor.ClearSel(...) end

---@param ... any
---@return any
function editor.ClearSelWithUndoRedo(...) end

---@param ... any
---@return any
function editor.DelSelWithUndoRedo(...) end

---@param ... any
---@return any
function editor.EndOperation(...) end

---@param ... any
---@return any
function editor.Enter(...) end

---@param ... any
---@return any
function editor.GetChangeHeightBrushMode(...) end

---@param mask integer
function editor.GetDirtyFlag(mask) end

---@param ... any
---@return any
function editor.GetDraggingObjects(...) end

---@param ... any
---@return any
function editor.GetLastPlacedObjects(...) end

---@param ... any
---@return any
function editor.GetNextTerrainType(...) end

---@param ... any
---@return any
function editor.GetPrefabGrids(...) end

---@param ... any
---@return any
function editor.GetPrefabPos(...) end

---@param ... any
---@return any
function editor.GetPrevTerrainType(...) end

---@param ... any
---@return any
function editor.GetRandomizeRotation(...) end

---@param ... any
---@return any
function editor.GetRandomizeSize(...) end

---@param ... any
---@return any
function editor.GetSel(...) end

---@param ... any
---@return any
function editor.GetSelectionFilter(...) end

---@param ... any
---@return any
function editor.GizmoGetMoveAxisX(...) end

---@param ... any
---@return any
function editor.GizmoGetMoveAxisY(...) end

---@param ... any
---@return any
function editor.GizmoGetMoveAxisZ(...) end

---@param ... any
---@return any
function editor.GizmoGetRotAxisX(...) end

---@param ... any
---@return any
function editor.GizmoGetRotAxisY(...) end

---@param ... any
---@return any
function editor.GizmoGetRotAxisZ(...) end

---@param ... any
---@return any
function editor.GizmoGetRotRayToCenterAxis(...) end

---@param ... any
---@return any
function editor.GizmoGetRotScreenAxisX(...) end

---@param ... any
---@return any
function editor.GizmoGetRotScreenAxisY(...) end

---@param offset point
function editor.GizmoMoveObjects(offset) end

---@param ... any
---@return any
function editor.GizmoMoveToggleLocalCoordinateSystem(...) end

---@param axis point
---@param degrees integer
function editor.GizmoRotateObjects(axis, degrees) end

---@param ... any
---@return any
function editor.GizmoRotateToggleLocalCoordinateSystem(...) end

---@param ... any
---@return any
function editor.GizmoRotateToggleWorldDirections(...) end

---@param percent integer
function editor.GizmoScaleObjects(percent) end

---@param ... any
---@return any
function editor.IsGizmoMoveInLocalCoordinateSystem(...) end

---@param ... any
---@return any
function editor.IsGizmoRotateInLocalCoordinateSystem(...) end

---@param ... any
---@return any
function editor.IsGizmoRotateInWorldDirections(...) end

---@param ... any
---@return any
function editor.IsPrefabActive(...) end

---@param ... any
---@return any
function editor.IsPrefabSelectionEmpty(...) end

---@param ... any
---@return any
function editor.IsSelectionFilterInverted(...) end

---@param ... any
---@return any
function editor.Leave(...) end

---@param ... any
---@return any
function editor.LoadEnrichTerrainTable(...) end

---@param origin point
---@param angle any
---@param axis any
---@param scale any
---@param pos any
function editor.PrefabApplyTransform(origin, angle, axis, scale, pos) end

---@param point point
---@param exact boolean
function editor.PrefabContainsPoint(point, exact) end

---@param center point
---@param from any
---@param radius any
---@param angle any
function editor.PrefabCopyType(center, from, radius, angle) end

---@param ... any
---@return any
function editor.Redo(...) end

---@param ... any
---@return any
function editor.Reload(...) end

---@param mode integer
function editor.SetChangeHeightBrushMode(mode) end

---@param invert boolean
function editor.SetInvertSelectionFilter(invert) end

---@param ... any
---@return any
function editor.SetNextObject(...) end

---@param ... any
---@return any
function editor.SetObjectsOnTerrain(...) end

---@param angle integer
---@param scale any
function editor.SetPatternsAngleScale(angle, scale) end

---@param logic string
---@param size point
---@param visible any
---@param types any
---@param typeSize any
function editor.SetPrefabGrids(logic, size, visible, types, typeSize) end

---@param a point
---@param b any
function editor.SetPrefabSelection(a, b) end

---@param ... any
---@return any
function editor.SetPrevObject(...) end

---@param ... any
---@return any
function editor.SetRandomizeRotation(...) end

---@param ... any
---@return any
function editor.SetRandomizeSize(...) end

---@param list string
function editor.SetSelectionFilter(list) end

---@param ... any
---@return any
function editor.ToggleSelectionLock(...) end

---@param ... any
---@return any
function editor.Undo(...) end

---@param amount integer
function editor.VertexPushHeight(amount) end
