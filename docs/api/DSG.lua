---@meta

DSG = {}

---@param name string
function DSG.Create(name) end

---@param name string
function DSG.Delete(name) end

---Adds a value to the named graph.
---@param name string
---@param value number
function DSG.PushValue(name, value) end

---@param name string
---@param background integer
---@param line integer
---@param frame integer
function DSG.SetColors(name, background, line, frame) end

---The value range the named graph shows.
---@param name string
---@param min number
---@param max number
function DSG.SetValueRange(name, min, max) end

---@param name string
---@param left integer
---@param top integer
---@param right integer
---@param bottom integer
function DSG.SetWindow(name, left, top, right, bottom) end
