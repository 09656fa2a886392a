---@meta

pluto = {}

---The value (and all it reaches) written as a string; the permanents table maps values to keys stored in their place. Raises an error on failure.
---@param permanents table
---@param value any
---@return string
function pluto.persist(permanents, value) end

---The value read back from a pluto.persist string; the permanents table maps stored keys back to values. Raises an error on failure.
---@param permanents table
---@param image string
---@return any
function pluto.unpersist(permanents, image) end
