---@meta

profiler = {}

---Starts measuring the script calls; true.
---@return boolean
function profiler.start() end

---Stops measuring and writes the report; nil and the reason when it was not running.
---@return nil
---@return string? reason
function profiler.stop() end
