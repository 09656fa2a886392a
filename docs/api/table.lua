---@meta

table = {}

---@param ... any
---@return any
function table.foreachv(...) end
