---@meta

pf = {}

---@param object CObject
---@param point point
function pf.CheckCollision(object, point) end

---Drops the unit's path.
---@param unit CObject
function pf.ClearPath(unit) end

---@param point point
---@param points point[]
---@param margin integer
---@return point[]
function pf.FilterReachable(point, points, margin) end

---Starts a path for the unit to a point (or to the nearest of a table of points). The unit's class gives its pathfinding class and radius, its current state's animation the step length and time: set the walking state first.
---@param unit CObject
---@param dest point|point[]
---@param outer? integer outer radius round the destination
---@param inner? integer inner radius
---@return boolean started
function pf.FindPath(unit, dest, outer, inner) end

---Starts a straight-line path for the unit to a point.
---@param unit CObject
---@param dest point
---@return boolean started
function pf.FindPathSL(unit, dest) end

---The points of the unit's current path.
---@param unit CObject
---@return point[]|nil
function pf.GetCurrentPath(unit) end

---The unit's next step: the status (`const.pfInProgress` with the point to go to and the step's time in milliseconds; `const.pfFinished`, `const.pfDestLocked` or `const.pfFailed` when it ends; `const.pfFailed` and "no path started" without a path).
---@param unit CObject
---@return integer status
---@return point|string? point_or_reason
---@return integer? time
function pf.GetNextPoint(unit) end

---A path without starting it: `pf.GetPath(unit, dest [, outer [, inner]])` for a unit (its class and state give the rest), or `pf.GetPath(start, stepLength, stepTime, radius, pfClass, dest [, outer [, inner]])`. dest is a point or a table of points (the nearest is taken). False on a bad call.
---@param unitOrStart CObject|point
---@param ... any
---@return point[]|false points empty when there is no path
---@return boolean? partial true when the path ends short of the destination
function pf.GetPath(unitOrStart, ...) end

---@param object CObject
---@param index integer
---@return point
function pf.GetPoint(object, index) end

---@param object CObject
---@param distance integer
function pf.IsPathLonger(object, distance) end

---Places a formation of objects round a position: tries it facing two ways and keeps the better. False on a bad call.
---@param objects CObject[]
---@param ignored integer
---@param offsets point[] one per object, relative to the formation's centre
---@param extent point
---@param position point
---@param angle integer degrees
---@return point[] points one per object
---@return integer[] speeds a speed factor per object
---@return integer turned 1 when the formation was turned round
function pf.PlaceSample(objects, ignored, offsets, extent, position, angle) end

---As PlaceSample, trying four ways.
---@param objects CObject[]
---@param ignored integer
---@param offsets point[]
---@param extent point
---@param position point
---@param angle integer degrees
---@return point[] points
---@return integer[] speeds
---@return integer turned
function pf.PlaceSample2(objects, ignored, offsets, extent, position, angle) end

---As PlaceSample, trying one way only.
---@param objects CObject[]
---@param ignored integer
---@param offsets point[]
---@param extent point
---@param position point
---@param angle integer degrees
---@return point[] points
---@return integer[] speeds
function pf.PlaceSample3(objects, ignored, offsets, extent, position, angle) end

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
