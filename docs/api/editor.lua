---@meta

editor = {}

---@param class string
function editor.AcceptedBySelectionFilter(class) end

---Adds objects to the selection (no undo step); runs "EditorSelChangedHook".
---@param objects CObject[]
function editor.AddToSel(objects) end

---@param point point
---@param exact boolean
function editor.ApplyPrefabGrids(point, exact) end

---@param point point
function editor.ApplyWater(point) end

---Starts an undoable script operation on the objects: their state now is what Undo returns to (end it with EndOperation).
---@param objects CObject[]
function editor.BegOperation(objects) end

---Makes the objects (and their groups' members) the selection, as one undo step.
---@param objects CObject[]
function editor.ChangeSelWithUndoRedo(objects) end

---@param mask integer
function editor.ClearDirtyFlag(mask) end

---Empties the prefab.
function editor.ClearPrefab() end

---Clears the selection (no undo step).
function editor.ClearSel() end

---Clears the selection as one undo step (not while the selection is locked).
function editor.ClearSelWithUndoRedo() end

---Destroys the selected objects as one undo step.
function editor.DelSelWithUndoRedo() end

---Ends the script operation BegOperation started, making it one undo step.
---@param objects CObject[]
function editor.EndOperation(objects) end

---The editor's part of opening the map editor: pauses the game (and remembers whether it was paused already).
function editor.Enter() end

---@return integer|false mode `const.SetChangeHeightBrushModeSet` (0), `...Raise` (1) or `...Lower` (2); false when another brush is current
function editor.GetChangeHeightBrushMode() end

---@param mask integer
function editor.GetDirtyFlag(mask) end

---@return CObject[] objects being dragged (empty without the select brush)
function editor.GetDraggingObjects() end

---@return CObject[] objects the last placement made
function editor.GetLastPlacedObjects() end

---The terrain type after the type brush's current one (wrapping); 0 when another brush is current. The brush is left as it is.
---@param vertical boolean the vertical type rather than the horizontal one
---@return integer type
function editor.GetNextTerrainType(vertical) end

---The grids under the snapped selection, as a prefab holds them (the prefab itself is not changed).
---@return string heights logic heights
---@return point samples size in samples (w, h)
---@return string visibleHeights
---@return string types
---@return point typeSize
---@return point size in world units
---@return point center
function editor.GetPrefabGrids() end

---@return point pos the prefab's position
function editor.GetPrefabPos() end

---The terrain type before the type brush's current one (wrapping); 0 when another brush is current.
---@param vertical boolean the vertical type rather than the horizontal one
---@return integer type
function editor.GetPrevTerrainType(vertical) end

---@return boolean randomize whether the place-objects brush turns each object at random (true while another brush is current)
function editor.GetRandomizeRotation() end

---@return boolean randomize whether the place-objects brush sizes each object at random (true while another brush is current)
function editor.GetRandomizeSize() end

---@return CObject[] selected the selected objects, in selection order
function editor.GetSel() end

---@return string[] classes the selection filter's classes ({"Object"} when it is empty)
function editor.GetSelectionFilter() end

---@return point axis the move gizmo's x handle in world units
function editor.GizmoGetMoveAxisX() end

---@return point axis the move gizmo's y handle in world units
function editor.GizmoGetMoveAxisY() end

---@return point axis the move gizmo's z handle in world units
function editor.GizmoGetMoveAxisZ() end

---@return point axis the rotate gizmo's x axis in world units
function editor.GizmoGetRotAxisX() end

---@return point axis the rotate gizmo's y axis in world units
function editor.GizmoGetRotAxisY() end

---@return point axis the rotate gizmo's z axis in world units
function editor.GizmoGetRotAxisZ() end

---@return point ray from the eye to the rotate gizmo, in world units
function editor.GizmoGetRotRayToCenterAxis() end

---@return point axis the camera's right extent in world units
function editor.GizmoGetRotScreenAxisX() end

---@return point axis the camera's up extent in world units
function editor.GizmoGetRotScreenAxisY() end

---@param offset point
function editor.GizmoMoveObjects(offset) end

---Switches the move gizmo between world axes and the axes of the one selected object.
function editor.GizmoMoveToggleLocalCoordinateSystem() end

---@param axis point
---@param degrees integer
function editor.GizmoRotateObjects(axis, degrees) end

---Switches the rotate gizmo between world axes and the axes of the one selected object.
function editor.GizmoRotateToggleLocalCoordinateSystem() end

function editor.GizmoRotateToggleWorldDirections() end

---@param percent integer
function editor.GizmoScaleObjects(percent) end

---@return boolean
function editor.IsGizmoMoveInLocalCoordinateSystem() end

---@return boolean
function editor.IsGizmoRotateInLocalCoordinateSystem() end

---@return boolean
function editor.IsGizmoRotateInWorldDirections() end

---@return boolean active whether the prefab holds data
function editor.IsPrefabActive() end

---@return boolean
function editor.IsPrefabSelectionEmpty() end

---@return boolean
function editor.IsSelectionFilterInverted() end

---The editor's part of closing the map editor: the selection is cleared and a game Enter paused runs again.
function editor.Leave() end

---Reloads the place-objects brush's enrich table.
function editor.LoadEnrichTerrainTable() end

---@param origin point
---@param angle any
---@param axis point
---@param scale any
---@param pos point
function editor.PrefabApplyTransform(origin, angle, axis, scale, pos) end

---@param point point
---@param exact boolean
function editor.PrefabContainsPoint(point, exact) end

---@param center point
---@param from point
---@param radius any
---@param angle any
function editor.PrefabCopyType(center, from, radius, angle) end

function editor.Redo() end

---Reloads the editor's brushes and settings.
function editor.Reload() end

---@param mode integer
function editor.SetChangeHeightBrushMode(mode) end

---@param invert boolean
function editor.SetInvertSelectionFilter(invert) end

---The place-single-object brush takes the next class.
function editor.SetNextObject() end

---Drops the selected objects onto the ground, as one undo step.
function editor.SetObjectsOnTerrain() end

---@param angle integer
---@param scale integer
function editor.SetPatternsAngleScale(angle, scale) end

---@param logic string
---@param size point
---@param visible string
---@param types string
---@param typeSize point
function editor.SetPrefabGrids(logic, size, visible, types, typeSize) end

---@param a point
---@param b point
function editor.SetPrefabSelection(a, b) end

---The place-single-object brush takes the previous class.
function editor.SetPrevObject() end

---@param randomize? boolean (true when left out)
function editor.SetRandomizeRotation(randomize) end

---@param randomize? boolean (true when left out)
function editor.SetRandomizeSize(randomize) end

---@param list string
function editor.SetSelectionFilter(list) end

---Locks or unlocks the selection (with the select brush current).
---@return boolean locked the new state; false when another brush is current
function editor.ToggleSelectionLock() end

function editor.Undo() end

---@param amount integer
function editor.VertexPushHeight(amount) end
