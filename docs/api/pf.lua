---@meta

pf = {}

---@param object CObject
---@param point point
function pf.CheckCollision(object, point) end

---@param object CObject
function pf.ClearPath(object) end

---@param point point
---@param points point[]
---@param margin integer
---@return point[]
function pf.FilterReachable(point, points, margin) end

---@param object CObject
---@param point point
function pf.FindPath(object, point) end

---@param object CObject
---@param point point
function pf.FindPathSL(object, point) end

---@param object CObject
function pf.GetCurrentPath(object) end

---@param object CObject
function pf.GetNextPoint(object) end

---@param ... any
---@return any
function pf.GetPath(...) end

---@param object CObject
---@param index integer
---@return point
function pf.GetPoint(object, index) end

---@param object CObject
---@param distance integer
function pf.IsPathLonger(object, distance) end

---@param ... any
---@return any
function pf.PlaceSample(...) end

---@param ... any
---@return any
function pf.PlaceSample2(...) end

---@param ... any
---@return any
function pf.PlaceSample3(...) end

---@param object CObject
---@param offsets point[]
---@param extent point
---@param position point
---@param angle integer
---@return point[]
function pf.PlaceSamplePreview(object, offsets, extent, position, angle) end

---@param object CObject
---@param target point
function pf.RespondCollision(object, target) end
