---@meta

Utf8 = {}

---@param text string
---@param pos integer
---@param count integer
---@return integer
function Utf8.Advance(text, pos, count) end

---@param text string
---@param index integer
---@return integer
function Utf8.GetCharPos(text, index) end

---@param text string
---@param char integer
function Utf8.IsAlpha(text, char) end

---@param text string
---@return integer
function Utf8.len(text) end
