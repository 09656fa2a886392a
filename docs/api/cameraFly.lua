---@meta

cameraFly = {}

---Makes the flying camera the active camera (speeds from `zad.FlyCameraSpeed` and `zad.FlyCameraScrollSpeed`).
function cameraFly.Activate() end

---Whether the flying camera is the active camera.
---@return boolean
function cameraFly.IsActive() end

---Places the flying camera at once (the time is read and not used).
---@param eye point
---@param lookAt point
---@param time? integer
function cameraFly.SetCamera(eye, lookAt, time) end
