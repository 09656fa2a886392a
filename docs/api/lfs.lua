---@meta

lfs = {}

lfs._COPYRIGHT = "Copyright (C) 2003-2017 Kepler Project"

lfs._DESCRIPTION = "LuaFileSystem is a Lua library developed to complement the set of functions related to file systems offered by the standard Lua distribution"

lfs._VERSION = "LuaFileSystem 1.8.0"

---The file's attributes as a table, or the one named by request ("mode", "size", "modification" ...); nil, the reason and the error number when it cannot be read or the path is refused.
---@param path string
---@param request? string|table
---@return table|string|integer|nil
---@return string? reason
---@return integer? errno
function lfs.attributes(path, request) end

---Makes the folder the working folder; true, or nil and the reason.
---@param path string
---@return boolean?
---@return string? reason
function lfs.chdir(path) end

---The working folder; nil and the reason when it cannot be read.
---@return string?
---@return string? reason
function lfs.currentdir() end

---An iterator over the names in the folder, and its folder object.
---@param path string
---@return fun(dir: userdata): string?
---@return userdata dir
function lfs.dir(path) end

---Makes a link new to old (symbolic when asked); true, or nil and the reason.
---@param old string
---@param new string
---@param symbolic? boolean
---@return boolean?
---@return string? reason
function lfs.link(old, new, symbolic) end

---Locks an open file ("r" shared, "w" exclusive), from start for length bytes (0: to the end); true, or nil and the reason.
---@param file file*
---@param mode string
---@param start? integer
---@param length? integer
---@return boolean?
---@return string? reason
function lfs.lock(file, mode, start, length) end

---Locks the folder with a lock file; the lock (its free() ends it), or nil and the reason.
---@param path string
---@param stale? integer seconds after which an old lock counts as stale
---@return userdata?
---@return string? reason
function lfs.lock_dir(path, stale) end

---Makes the folder; true, or nil, the reason and the error number.
---@param path string
---@return boolean?
---@return string? reason
---@return integer? errno
function lfs.mkdir(path) end

---Removes the empty folder; true, or nil, the reason and the error number.
---@param path string
---@return boolean?
---@return string? reason
---@return integer? errno
function lfs.rmdir(path) end

---Sets an open file's mode ("binary" or "text"); true and the former mode, or nil and the reason.
---@param file file*
---@param mode string
---@return boolean?
---@return string previous
function lfs.setmode(file, mode) end

---As lfs.attributes, for the link itself rather than its target.
---@param path string
---@param request? string|table
---@return table|string|integer|nil
---@return string? reason
---@return integer? errno
function lfs.symlinkattributes(path, request) end

---Sets the file's access and modification times (now when left out); true, or nil, the reason and the error number.
---@param path string
---@param atime? integer
---@param mtime? integer
---@return boolean?
---@return string? reason
---@return integer? errno
function lfs.touch(path, atime, mtime) end

---Unlocks what lfs.lock locked; true, or nil and the reason.
---@param file file*
---@param start? integer
---@param length? integer
---@return boolean?
---@return string? reason
function lfs.unlock(file, start, length) end
