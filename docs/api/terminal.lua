---@meta

terminal = {}

---@param ... any
---@return any
function terminal.GetMousePos(...) end

---@param ... any
---@return any
function terminal.IsKeyPressed(...) end

---@param ... any
---@return any
function terminal.IsKeyToggled(...) end

---@param ... any
---@return any
function terminal.IsLRMMouseButtonPressed(...) end

---@param ... any
---@return any
function terminal.SetMousePos(...) end
