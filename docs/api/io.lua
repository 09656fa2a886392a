---@meta

io = {}

---@param ... any
---@return any
function io.createpath(...) end

---@param ... any
---@return any
function io.exists(...) end

---@param ... any
---@return any
function io.getmetadata(...) end

---@param ... any
---@return any
function io.listfiles(...) end
