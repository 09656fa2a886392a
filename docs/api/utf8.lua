---@meta

utf8 = {}

---@param text string
---@param i integer
---@return integer
function utf8.byte(text, i) end

---@param text string
---@return integer
function utf8.len(text) end

---@param text string
---@param i integer
---@param j integer
function utf8.sub(text, i, j) end
