---@meta

terminal = {}

---@return point pos the cursor in window pixels, as last seen
function terminal.GetMousePos() end

---@param key integer
---@return boolean
function terminal.IsKeyPressed(key) end

---@param key integer
---@return boolean
function terminal.IsKeyToggled(key) end

---@return boolean left
---@return boolean right
---@return boolean middle
function terminal.IsLRMMouseButtonPressed() end

---@param p point
function terminal.SetMousePos(p) end
