---@meta

XInput = {}

---@param pad integer
---@return boolean
function XInput.IsControllerConnected(pad) end

---True when pad input is on.
---@return boolean
function XInput.IsEnabled() end

---How many pads can be read.
---@return integer
function XInput.MaxControllers() end

---@param pad integer
---@param left integer
---@param right integer
function XInput.SetRumble(pad, left, right) end

---@param pad integer
function XInput.__GetState(pad) end
