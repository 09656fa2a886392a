-- The persistence library as the table "pluto": a value graph to a string
-- and back, with permanents, and its refusals raised as script errors.
assert(type(pluto) == "table" and type(pluto.persist) == "function" and type(pluto.unpersist) == "function")

local shared = { n = 1 }
local value = { a = 1, s = "text", list = { 1, 2, 3 }, shared = shared, again = shared, f = print }
value.self = value
value.count = function() shared.n = shared.n + 1 return shared.n end

-- A function's environment, the globals, travels by name like print.
local perms, unperms = { [_G] = "_G", [print] = "print" }, { _G = _G, print = print }
local image = pluto.persist(perms, value)
assert(type(image) == "string" and #image > 0)
local back = pluto.unpersist(unperms, image)
assert(back ~= value and back.self == back and back.a == 1 and back.s == "text" and back.list[3] == 3)
assert(back.shared == back.again and back.shared ~= shared and back.f == print, "permanents come back as themselves")
assert(back.count() == 2 and back.shared.n == 2 and shared.n == 1, "the function took its upvalue along")

local function fails(f, ...)
  local ok, err = pcall(f, ...)
  assert(not ok and type(err) == "string", "expected an error")
  return err
end
assert(string.find(fails(pluto.persist, {}, value), "pluto.persist", 1, true), "a C function that is no permanent")
fails(pluto.persist, nil, value)
fails(pluto.unpersist, unperms, string.sub(image, 1, #image - 3))
fails(pluto.unpersist, unperms, "not an image")
fails(pluto.unpersist, unperms, image .. "x")
assert(string.find(fails(pluto.unpersist, { _G = _G }, image), "unknown permanent", 1, true))
fails(pluto.unpersist, unperms, 42)
