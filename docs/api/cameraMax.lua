---@meta

cameraMax = {}

---@param ... any
---@return any
function cameraMax.Activate(...) end

---@param ... any
---@return any
function cameraMax.GetPosLookAt(...) end

---@param ... any
---@return any
function cameraMax.IsActive(...) end

---@param ... any
---@return any
function cameraMax.SetCamera(...) end

---@param ... any
---@return any
function cameraMax.SetCameraPrecise(...) end
