---@meta

os = {}

---@param ... any
---@return any
function os.exec(...) end

---@param ... any
---@return any
function os.sleep(...) end
