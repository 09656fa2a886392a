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

---@return boolean
function camera.IsLocked() end

---Keeps the player's keys and mouse from moving the camera; scripts still move it.
function camera.Lock() end

---Gives the camera back to the player.
function camera.Unlock() end
