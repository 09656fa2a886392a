---@meta

camera = {}

---@param ... any
---@return any
function camera.GetDirection(...) end

---@param ... any
---@return any
function camera.GetEye(...) end

---@param ... any
---@return any
function camera.GetFovX(...) end

---@param ... any
---@return any
function camera.GetFovY(...) end

---@param ... any
---@return any
function camera.GetPitch(...) end

---@param object CObject
---@return point
function camera.GetPos(object) end

---@param ... any
---@return any
function camera.GetYaw(...) end

---@param ... any
---@return any
function camera.IsLocked(...) end

---@param ... any
---@return any
function camera.Lock(...) end

---@param ... any
---@return any
function camera.Unlock(...) end
