---@meta

zad = {}

---@param ... any
---@return any
function zad.ChangeVideoMode(...) end

---@param ... any
---@return any
function zad.GetDesktopSize(...) end

---@param ... any
---@return any
function zad.GetHardwareDeviceID(...) end

---@param ... any
---@return any
function zad.GetHardwareInfo(...) end

---@param ... any
---@return any
function zad.GetInitialDesktopSize(...) end

---@param ... any
---@return any
function zad.GetMode(...) end

---@param ... any
---@return any
function zad.GetVideoModes(...) end

---@param ... any
---@return any
function zad.IsSafeMode(...) end

---@param ... any
---@return any
function zad.RecalcShaderVersion(...) end

---@param ... any
---@return any
function zad.Reload(...) end

---@param ... any
---@return any
function zad.ReloadShaders(...) end

---@param ... any
---@return any
function zad.ReloadTextures(...) end

---@param ... any
---@return any
function zad.VideoModeChangeStatus(...) end
