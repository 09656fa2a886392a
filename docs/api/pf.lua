---@meta

pf = {}

---@param ... any
---@return any
function pf.CheckCollision(...) end

---@param ... any
---@return any
function pf.ClearPath(...) end

---@param ... any
---@return any
function pf.FilterReachable(...) end

---@param ... any
---@return any
function pf.FindPath(...) end

---@param ... any
---@return any
function pf.FindPathSL(...) end

---@param ... any
---@return any
function pf.GetCurrentPath(...) end

---@param ... any
---@return any
function pf.GetNextPoint(...) end

---@param ... any
---@return any
function pf.GetPath(...) end

---@param ... any
---@return any
function pf.GetPoint(...) end

---@param ... any
---@return any
function pf.IsPathLonger(...) end

---@param ... any
---@return any
function pf.PlaceSample(...) end

---@param ... any
---@return any
function pf.PlaceSample2(...) end

---@param ... any
---@return any
function pf.PlaceSample3(...) end

---@param ... any
---@return any
function pf.PlaceSamplePreview(...) end

---@param ... any
---@return any
function pf.RespondCollision(...) end
