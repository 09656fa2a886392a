---@meta

io = {}

---Makes the folder and the folders above it (under the game's folders); true, or nil and the reason.
---@param path string
---@return boolean?
---@return string? reason
function io.createpath(path) end

---True when the file or folder exists under the game's folders.
---@param path string
---@return boolean
function io.exists(path) end

---@param path string
---@param key string
---@param localised boolean
function io.getmetadata(path, key, localised) end

---@param folder string
---@param pattern string
---@param mode string
function io.listfiles(folder, pattern, mode) end
