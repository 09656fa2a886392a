---@meta

DSG = {}

---@param ... any
---@return any
function DSG.Create(...) end

---@param ... any
---@return any
function DSG.Delete(...) end

---@param ... any
---@return any
function DSG.PushValue(...) end

---@param ... any
---@return any
function DSG.SetColors(...) end

---@param ... any
---@return any
function DSG.SetValueRange(...) end

---@param ... any
---@return any
function DSG.SetWindow(...) end
