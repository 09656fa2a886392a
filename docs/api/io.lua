---@meta

io = {}

---@param ... any
---@return any
function io.createpath(...) end

---@param ... any
---@return any
function io.exists(...) end

---@param path string
---@param key string
---@param localised boolean
function io.getmetadata(path, key, localised) end

---@param folder string
---@param pattern string
---@param mode string
function io.listfiles(folder, pattern, mode) end
