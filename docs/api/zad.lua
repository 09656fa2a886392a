---@meta

zad = {}

---@param width integer
---@param height any
---@param colorBits any
---@param refresh any
---@param fullscreen boolean
---@param vsync any
function zad.ChangeVideoMode(width, height, colorBits, refresh, fullscreen, vsync) end

---@param ... any
---@return any
function zad.GetDesktopSize(...) end

---@param ... any
---@return any
function zad.GetHardwareDeviceID(...) end

---@param videoMemory boolean
function zad.GetHardwareInfo(videoMemory) end

---@param ... any
---@return any
function zad.GetInitialDesktopSize(...) end

---@param ... any
---@return any
function zad.GetMode(...) end

---@param minWidth integer
---@param minHeight any
---@param depths integer[]
function zad.GetVideoModes(minWidth, minHeight, depths) end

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
