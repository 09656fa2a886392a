---@meta

editor = {}

---@param ... any
---@return any
function editor.AcceptedBySelectionFilter(...) end

---@param ... any
---@return any
function editor.AddToSel(...) end

---@param ... any
---@return any
function editor.ApplyPrefabGrids(...) end

---@param ... any
---@return any
function editor.ApplyWater(...) end

---@param ... any
---@return any
function editor.BegOperation(...) end

---@param ... any
---@return any
function editor.ChangeSelWithUndoRedo(...) end

---@param ... any
---@return any
function editor.ClearDirtyFlag(...) end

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

---@param ... any
---@return any
function editor.GetDirtyFlag(...) end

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

---@param ... any
---@return any
function editor.GizmoMoveObjects(...) end

---@param ... any
---@return any
function editor.GizmoMoveToggleLocalCoordinateSystem(...) end

---@param ... any
---@return any
function editor.GizmoRotateObjects(...) end

---@param ... any
---@return any
function editor.GizmoRotateToggleLocalCoordinateSystem(...) end

---@param ... any
---@return any
function editor.GizmoRotateToggleWorldDirections(...) end

---@param ... any
---@return any
function editor.GizmoScaleObjects(...) end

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

---@param ... any
---@return any
function editor.PrefabApplyTransform(...) end

---@param ... any
---@return any
function editor.PrefabContainsPoint(...) end

---@param ... any
---@return any
function editor.PrefabCopyType(...) end

---@param ... any
---@return any
function editor.Redo(...) end

---@param ... any
---@return any
function editor.Reload(...) end

---@param ... any
---@return any
function editor.SetChangeHeightBrushMode(...) end

---@param ... any
---@return any
function editor.SetInvertSelectionFilter(...) end

---@param ... any
---@return any
function editor.SetNextObject(...) end

---@param ... any
---@return any
function editor.SetObjectsOnTerrain(...) end

---@param ... any
---@return any
function editor.SetPatternsAngleScale(...) end

---@param ... any
---@return any
function editor.SetPrefabGrids(...) end

---@param ... any
---@return any
function editor.SetPrefabSelection(...) end

---@param ... any
---@return any
function editor.SetPrevObject(...) end

---@param ... any
---@return any
function editor.SetRandomizeRotation(...) end

---@param ... any
---@return any
function editor.SetRandomizeSize(...) end

---@param ... any
---@return any
function editor.SetSelectionFilter(...) end

---@param ... any
---@return any
function editor.ToggleSelectionLock(...) end

---@param ... any
---@return any
function editor.Undo(...) end

---@param ... any
---@return any
function editor.VertexPushHeight(...) end
