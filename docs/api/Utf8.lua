---@meta

Utf8 = {}

---@param ... any
---@return any
function Utf8.Advance(...) end

---@param ... any
---@return any
function Utf8.GetCharPos(...) end

---@param ... any
---@return any
function Utf8.IsAlpha(...) end

---@param text string
---@return integer
function Utf8.len(text) end
