---@meta

camera3p = {}

---Makes the third-person camera the active camera, starting where the current camera is.
function camera3p.Activate() end

---Nothing when the third-person camera is not active (as for every getter of this table).
---@return point
function camera3p.GetEye() end

---@return point
function camera3p.GetEyeOffset() end

---@return point
function camera3p.GetLookAt() end

---@return point
function camera3p.GetLookAtOffset() end

---@return integer degrees
function camera3p.GetPitch() end

---@return integer degrees
function camera3p.GetRoll() end

---@return integer degrees
function camera3p.GetRollOffset() end

---@return integer degrees
function camera3p.GetYaw() end

---@return boolean
function camera3p.IsActive() end

---Moves the eye over duration milliseconds of game time.
---@param eye point
---@param duration integer
function camera3p.SetEye(eye, duration) end

---Moves the eye's offset over duration milliseconds of real time.
---@param offset point
---@param duration integer
function camera3p.SetEyeOffset(offset, duration) end

---As SetEye, the point in thousandths of a metre.
---@param eye point
---@param duration integer
function camera3p.SetEyePrecise(eye, duration) end

---Moves the point looked at over duration milliseconds of game time.
---@param lookAt point
---@param duration integer
function camera3p.SetLookAt(lookAt, duration) end

---Moves the look-at offset over duration milliseconds of real time.
---@param offset point
---@param duration integer
function camera3p.SetLookAtOffset(offset, duration) end

---As SetLookAt, the point in thousandths of a metre.
---@param lookAt point
---@param duration integer
function camera3p.SetLookAtPrecise(lookAt, duration) end

---@param degrees integer
---@param duration integer milliseconds of game time
function camera3p.SetRoll(degrees, duration) end

---@param degrees integer
---@param duration integer milliseconds of real time
function camera3p.SetRollOffset(degrees, duration) end
