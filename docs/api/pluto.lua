---@meta

pluto = {}

---@param ... any
---@return any
function pluto.persist(...) end

---@param ... any
---@return any
function pluto.unpersist(...) end
