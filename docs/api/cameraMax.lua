---@meta

cameraMax = {}

---Makes the max camera (the editor's free camera) the active camera.
function cameraMax.Activate() end

---The orbit camera's eye and the point it looks at, in world units.
---@return point eye (0, 0) without a height when inactive
---@return point lookAt a point 5 m ahead of the eye
function cameraMax.GetPosLookAt() end

---Whether the orbit camera is the active camera.
---@return boolean
function cameraMax.IsActive() end

---Places the max camera at once (the time is read and not used).
---@param eye point
---@param lookAt point
---@param time? integer
function cameraMax.SetCamera(eye, lookAt, time) end

---As SetCamera, the points in thousandths of a world unit (hundred-thousandths of a metre).
---@param eye point
---@param lookAt point
---@param time? integer
function cameraMax.SetCameraPrecise(eye, lookAt, time) end
