---@meta

camera3p = {}

---@param ... any
---@return any
function camera3p.Activate(...) end

---@param ... any
---@return any
function camera3p.GetEye(...) end

---@param ... any
---@return any
function camera3p.GetEyeOffset(...) end

---@param ... any
---@return any
function camera3p.GetLookAt(...) end

---@param ... any
---@return any
function camera3p.GetLookAtOffset(...) end

---@param ... any
---@return any
function camera3p.GetPitch(...) end

---@param ... any
---@return any
function camera3p.GetRoll(...) end

---@param ... any
---@return any
function camera3p.GetRollOffset(...) end

---@param ... any
---@return any
function camera3p.GetYaw(...) end

---@param ... any
---@return any
function camera3p.IsActive(...) end

---@param ... any
---@return any
function camera3p.SetEye(...) end

---@param ... any
---@return any
function camera3p.SetEyeOffset(...) end

---@param ... any
---@return any
function camera3p.SetEyePrecise(...) end

---@param ... any
---@return any
function camera3p.SetLookAt(...) end

---@param ... any
---@return any
function camera3p.SetLookAtOffset(...) end

---@param ... any
---@return any
function camera3p.SetLookAtPrecise(...) end

---@param ... any
---@return any
function camera3p.SetRoll(...) end

---@param ... any
---@return any
function camera3p.SetRollOffset(...) end
