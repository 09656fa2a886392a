---@meta

Network = {}

---A 32-bit hash of the values (nil, booleans, numbers, strings, tables by their SyncHandle, points).
---@param ... any
---@return integer
function Network.CalculateHash(...) end

---A 32-bit hash of the text.
---@param text string
---@return integer
function Network.HashString(text) end

---A self-test of the handle resolution: Network.HandleResolve(678, 9)'s result and "s1234".
---@return any
---@return string
function Network.SerTest() end

---The values written as one message string.
---@param ... any
---@return string
function Network.Serialize(...) end

---The values written as one message string (as Network.Serialize).
---@param ... any
---@return string
function Network.Serialize2(...) end

---The values of a message string, in order.
---@param message string
---@return any ...
function Network.Unserialize(message) end

---The values of a message string, in order (as Network.Unserialize).
---@param message string
---@return any ...
function Network.Unserialize2(message) end
