---@meta

zad = {}

---@param width integer
---@param height integer
---@param colorBits integer
---@param refresh integer
---@param fullscreen boolean
---@param vsync boolean
function zad.ChangeVideoMode(width, height, colorBits, refresh, fullscreen, vsync) end

---@return integer width
---@return integer height
function zad.GetDesktopSize() end

---@return integer id the graphics device's id
function zad.GetHardwareDeviceID() end

---@param videoMemory boolean
function zad.GetHardwareInfo(videoMemory) end

---The desktop size when the program started.
---@return integer width
---@return integer height
function zad.GetInitialDesktopSize() end

---The current display mode; nothing when it cannot be read.
---@return integer width
---@return integer height
---@return integer bitsPerPixel
---@return integer refreshRate
function zad.GetMode() end

---@param minWidth integer
---@param minHeight integer
---@param depths integer[]
function zad.GetVideoModes(minWidth, minHeight, depths) end

---@return boolean safe whether the program runs in safe mode
function zad.IsSafeMode() end

---Scans the shader headers again.
function zad.RecalcShaderVersion() end

---Applies every renderer setting again at the next frame.
function zad.Reload() end

---Makes the renderer fetch its shaders again.
function zad.ReloadShaders() end

---Makes the renderer load its textures again.
function zad.ReloadTextures() end

---@return integer status of the last video mode change: 1 pending, 0 done, 2 failed
function zad.VideoModeChangeStatus() end
