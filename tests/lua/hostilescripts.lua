-- Scripts that would take the program down are refused as script errors.

-- A pattern that nests the matcher deeper than the C stack holds.
local ok, err = pcall(string.find, string.rep("a", 300000), string.rep("a?", 300000))
assert(not ok and string.find(err, "pattern too complex", 1, true), err)
ok, err = pcall(string.gsub, string.rep("b", 300000), string.rep("b?", 300000), "")
assert(not ok and string.find(err, "pattern too complex", 1, true), err)
-- Patterns of ordinary length still match.
assert(string.find(string.rep("a", 150), string.rep("a?", 150)) == 1)
assert(string.match("key = value", "^(%w+)%s*=%s*(%w+)$") == "key")

-- Recursion through C functions and coroutines ends in an error, not a crash.
local t = setmetatable({}, {__index = function(t, k) return t[k] end})
ok, err = pcall(function() return t[1] end)
assert(not ok and string.find(err, "C stack overflow", 1, true), err)
local function nest() return coroutine.wrap(nest)() end
ok, err = pcall(nest)
assert(not ok and string.find(err, "C stack overflow", 1, true), err)
