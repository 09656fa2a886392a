---@meta

cameraFly = {}

---@param ... any
---@return any
function cameraFly.Activate(...) end

---@param ... any
---@return any
function cameraFly.IsActive(...) end

---@param ... any
---@return any
function cameraFly.SetCamera(...) end
