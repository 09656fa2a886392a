---@meta

camera = {}

---Where the active camera looks: a vector of length 1024.
---@return point direction where the camera looks, a vector of length 1024
function camera.GetDirection() end

---The same as camera.GetPos.
---@return point eye the camera's position in world units
function camera.GetEye() end

---The horizontal field of view of the camera, in degrees.
---@return integer degrees the horizontal field of view
function camera.GetFovX() end

---The vertical field of view of the camera, in degrees.
---@return integer degrees the vertical field of view
function camera.GetFovY() end

---How far the active camera looks down, in degrees.
---@return integer degrees how far the camera looks down, 0..360
function camera.GetPitch() end

---The active camera's eye in world units.
---@param object CObject
---@return point
function camera.GetPos(object) end

---The active camera's heading in degrees.
---@return integer degrees the camera's heading, 0..360
function camera.GetYaw() end

---Whether the active camera ignores the player's input (`camera.Lock`).
---@return boolean
function camera.IsLocked() end

---Keeps the player's keys and mouse from moving the camera; scripts still move it.
function camera.Lock() end

---Gives the camera back to the player.
function camera.Unlock() end
