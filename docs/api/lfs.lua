---@meta

lfs = {}

lfs._COPYRIGHT = "Copyright (C) 2003-2017 Kepler Project"

lfs._DESCRIPTION = "LuaFileSystem is a Lua library developed to complement the set of functions related to file systems offered by the standard Lua distribution"

lfs._VERSION = "LuaFileSystem 1.8.0"

---@param ... any
---@return any
function lfs.attributes(...) end

---@param ... any
---@return any
function lfs.chdir(...) end

---@param ... any
---@return any
function lfs.currentdir(...) end

---@param ... any
---@return any
function lfs.dir(...) end

---@param ... any
---@return any
function lfs.link(...) end

---@param ... any
---@return any
function lfs.lock(...) end

---@param ... any
---@return any
function lfs.lock_dir(...) end

---@param ... any
---@return any
function lfs.mkdir(...) end

---@param ... any
---@return any
function lfs.rmdir(...) end

---@param ... any
---@return any
function lfs.setmode(...) end

---@param ... any
---@return any
function lfs.symlinkattributes(...) end

---@param ... any
---@return any
function lfs.touch(...) end

---@param ... any
---@return any
function lfs.unlock(...) end
