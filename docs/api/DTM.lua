---@meta

DTM = {}

---Prints how many loaded textures use each format.
function DTM.CountFormats() end

---Switches the dynamic texture manager on or off.
---@param on boolean
function DTM.Enable(on) end

---Switches the recording of the manager's statistics on or off.
---@param on boolean
function DTM.EnableStatsRecord(on) end

---Drops every texture the manager holds, to be loaded again as needed.
function DTM.Flush() end

---Draws every managed texture as the error texture while on.
---@param on boolean
function DTM.ForceErrTex(on) end

---Draws every managed texture at its fallback size while on.
---@param on boolean
function DTM.ForceFallbacks(on) end

---@return integer
function DTM.GetPriorityBoost() end

---@return integer
function DTM.GetSlotLevels() end

function DTM.Reset() end

---Switches the accurate priority measure on or off.
---@param on boolean
function DTM.SetAccurate(on) end

---Switches the clamping of the priority error on or off.
---@param on boolean
function DTM.SetClampError(on) end

---@param sz string
function DTM.SetDebugTextures(sz) end

---How fast unused textures lose priority, in hundredths.
---@param percent integer
function DTM.SetDecay(percent) end

---The priority boost, in hundredths.
---@param percent integer
function DTM.SetPriorityBoost(percent) end

---Milliseconds before a changed texture is loaded again.
---@param ms integer
function DTM.SetReloadDelay(ms) end

---@param handle integer
function DTM.TexName(handle) end

---@param sz string
function DTM.Uncache(sz) end

---Reads textures on the background reader while on.
---@param on boolean
function DTM.UseAsyncReader(on) end
