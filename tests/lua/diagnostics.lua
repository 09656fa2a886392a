-- Diagnostics: file-system statistics, table memory and the call stack.

-- The test host's file system has no statistics layer.
assert(GetFsStats() == "can't find StatsFS!")
assert(select("#", DumpFsLog("diagtmp.txt")) == 0 and select("#", SaveLoadOrder("diagtmp.txt")) == 0)
local f = io.open("diagtmp.txt", "rb")
assert(f == nil, "nothing is written without statistics")

-- gettablesizes: bytes, array slots, hash nodes; the byte count follows the
-- sizes of this build's value and node records.
local bytes, array, nodes = gettablesizes({})
assert(array == 0 and nodes == 1 and bytes > 0, bytes)
local nodeSize = bytes
bytes, array, nodes = gettablesizes({ 1, 2, 3, a = 1, b = 2 })
assert(array == 3 and nodes == 2, array .. " " .. nodes)
local valueSize = (bytes - nodes * nodeSize) / array
assert(valueSize > 0 and valueSize < nodeSize and bytes == 3 * valueSize + 2 * nodeSize)
assert(select("#", gettablesizes(5)) == 0 and select("#", gettablesizes()) == 0, "a non-table is a bad call")

-- GetStack: a negative or missing level counts as 0.
local function inner() return GetStack(-3), GetStack(0), GetStack() end
local a, b, c = inner()
assert(type(a) == "string" and a ~= "" and a == b and b == c)
DumpStack()
DumpStack(coroutine.create(function() end), 1)

ResetAllocStats()
ResetMemStats()
MemCheckpoint()
dbgMemoryAllocationTest()
