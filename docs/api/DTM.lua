---@meta

DTM = {}

---@param ... any
---@return any
function DTM.CountFormats(...) end

---@param ... any
---@return any
function DTM.Enable(...) end

---@param ... any
---@return any
function DTM.EnableStatsRecord(...) end

---@param ... any
---@return any
function DTM.Flush(...) end

---@param ... any
---@return any
function DTM.ForceErrTex(...) end

---@param ... any
---@return any
function DTM.ForceFallbacks(...) end

---@return integer
function DTM.GetPriorityBoost() end

---@return integer
function DTM.GetSlotLevels() end

function DTM.Reset() end

---@param ... any
---@return any
function DTM.SetAccurate(...) end

---@param ... any
---@return any
function DTM.SetClampError(...) end

---@param sz string
function DTM.SetDebugTextures(sz) end

---@param ... any
---@return any
function DTM.SetDecay(...) end

---@param ... any
---@return any
function DTM.SetPriorityBoost(...) end

---@param ... any
---@return any
function DTM.SetReloadDelay(...) end

---@param handle integer
function DTM.TexName(handle) end

---@param sz string
function DTM.Uncache(sz) end

---@param ... any
---@return any
function DTM.UseAsyncReader(...) end
