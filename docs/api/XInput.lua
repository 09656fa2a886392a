---@meta

XInput = {}

---@param ... any
---@return any
function XInput.IsControllerConnected(...) end

---@param ... any
---@return any
function XInput.IsEnabled(...) end

---@param ... any
---@return any
function XInput.MaxControllers(...) end

---@param ... any
---@return any
function XInput.SetRumble(...) end

---@param ... any
---@return any
function XInput.__GetState(...) end
