---@meta

cameraRTS = {}

---Makes the strategy camera the current one.
function cameraRTS.Activate() end

---@param ... any
---@return any
function cameraRTS.GetBorder(...) end

---@param ... any
---@return any
function cameraRTS.GetFixedZoom(...) end

---@param ... any
---@return any
function cameraRTS.GetFramePosLookAt(...) end

---@param ... any
---@return any
function cameraRTS.GetHeight(...) end

---@param ... any
---@return any
function cameraRTS.GetHeightInterval(...) end

---@param ... any
---@return any
function cameraRTS.GetLookAt(...) end

---@param ... any
---@return any
function cameraRTS.GetLookatDist(...) end

---@param object CObject
---@return point
function cameraRTS.GetPos(object) end

---@param ... any
---@return any
function cameraRTS.GetPosLookAt(...) end

---@param ... any
---@return any
function cameraRTS.GetRotateCenter(...) end

---@param ... any
---@return any
function cameraRTS.GetRotationRadius(...) end

---@param ... any
---@return any
function cameraRTS.GetYaw(...) end

---@param ... any
---@return any
function cameraRTS.GetYawRestore(...) end

---@param ... any
---@return any
function cameraRTS.GetZoom(...) end

---@param ... any
---@return any
function cameraRTS.GetZoomLimits(...) end

---@param x boolean
---@param y any
function cameraRTS.InvertMouse(x, y) end

---@param ... any
---@return any
function cameraRTS.IsActive(...) end

---@param ... any
---@return any
function cameraRTS.IsMoving(...) end

---@param ... any
---@return any
function cameraRTS.ReloadKeys(...) end

---Places the strategy camera: the eye and the point it looks at, in world units; moved there over time milliseconds when given.
---@param eye point
---@param lookAt point
---@param time? integer
function cameraRTS.SetCamera(eye, lookAt, time) end

---@param ... any
---@return any
function cameraRTS.SetCameraPrecise(...) end

---@param n integer
function cameraRTS.SetFixedZoom(n) end

---@param ... any
---@return any
function cameraRTS.SetProperties(...) end

---@param b boolean
function cameraRTS.SetYawRestore(b) end

---@param n integer
function cameraRTS.SetZoom(n) end

---@param min integer
---@param max any
function cameraRTS.SetZoomLimits(min, max) end
