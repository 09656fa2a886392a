---@meta

utf8 = {}

---@param ... any
---@return any
function utf8.byte(...) end

---@param ... any
---@return any
function utf8.len(...) end

---@param ... any
---@return any
function utf8.sub(...) end
