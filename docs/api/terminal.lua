---@meta

terminal = {}

---@param ... any
---@return any
function terminal.GetMousePos(...) end

---@param key integer
---@return boolean
function terminal.IsKeyPressed(key) end

---@param key integer
---@return boolean
function terminal.IsKeyToggled(key) end

---@param ... any
---@return any
function terminal.IsLRMMouseButtonPressed(...) end

---@param p point
function terminal.SetMousePos(p) end
