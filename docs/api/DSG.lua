---@meta

DSG = {}

---@param name string
function DSG.Create(name) end

---@param name string
function DSG.Delete(name) end

---@param ... any
---@return any
function DSG.PushValue(...) end

---@param name string
---@param background integer
---@param line integer
---@param frame integer
function DSG.SetColors(name, background, line, frame) end

---@param ... any
---@return any
function DSG.SetValueRange(...) end

---@param name string
---@param left integer
---@param top integer
---@param right integer
---@param bottom integer
function DSG.SetWindow(name, left, top, right, bottom) end
