---@meta

XInput = {}

---@param pad integer
---@return boolean
function XInput.IsControllerConnected(pad) end

---@param ... any
---@return any
function XInput.IsEnabled(...) end

---@param ... any
---@return any
function XInput.MaxControllers(...) end

---@param pad integer
---@param left integer
---@param right integer
function XInput.SetRumble(pad, left, right) end

---@param pad integer
function XInput.__GetState(pad) end
