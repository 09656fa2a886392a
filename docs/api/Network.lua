---@meta

Network = {}

---@param ... any
---@return any
function Network.CalculateHash(...) end

---@param ... any
---@return any
function Network.HashString(...) end

---@param ... any
---@return any
function Network.SerTest(...) end

---@param ... any
---@return any
function Network.Serialize(...) end

---@param ... any
---@return any
function Network.Serialize2(...) end

---@param ... any
---@return any
function Network.Unserialize(...) end

---@param ... any
---@return any
function Network.Unserialize2(...) end
