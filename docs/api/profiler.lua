---@meta

profiler = {}

---@param ... any
---@return any
function profiler.start(...) end

---@param ... any
---@return any
function profiler.stop(...) end
