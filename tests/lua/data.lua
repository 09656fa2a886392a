-- Data utilities: segment clipping, rotations, distances, xor, file size and
-- age, and the entity and terrain-texture queries.

-- BoundSegmentInBox: the inside point comes back first, the outside one is
-- moved onto the box's face; two points on the same side come back as given.
local b = box(0, 0, 0, 100, 100, 100)
local cases = {
  { point(50, 50, 50), point(150, 50, 50), point(50, 50, 50), point(100, 50, 50) },
  { point(150, 50, 50), point(50, 50, 50), point(50, 50, 50), point(100, 50, 50) },
  { point(50, 50, 50), point(50, -50, 50), point(50, 50, 50), point(50, 0, 50) },
  { point(10, 10, 10), point(20, 20, 20), point(10, 10, 10), point(20, 20, 20) },
  { point(200, 0, 0), point(300, 0, 0), point(200, 0, 0), point(300, 0, 0) },
}
for i, c in ipairs(cases) do
  local first, second = BoundSegmentInBox(c[1], c[2], b)
  assert(first == c[3] and second == c[4], i .. ": " .. tostring(first) .. " " .. tostring(second))
end
local first, second = BoundSegmentInBox(point(50, 50, 50), point(150, 50), b)
assert(first == point(50, 50, 50) and second:z() == nil, "a point without height keeps none")
assert(select("#", BoundSegmentInBox(point(1, 1), b)) == 0, "a bad call returns nothing")

-- ComposeRotation: degrees in and out.
local axis, angle = ComposeRotation(point(0, 0, 4096), 30, point(0, 0, 4096), 60)
assert(axis == point(0, 0, 4096) and angle == 90, tostring(axis) .. " " .. angle)

-- CompDistances: (a - b)^2 < k * (b - c)^2 in x and y, strict.
assert(game.CompDistances(point(0, 0), point(3, 4), point(6, 8), 1) == false, "equal distances, k 1")
assert(game.CompDistances(point(0, 0), point(3, 4), point(6, 8), 2) == true)
assert(game.CompDistances(point(0, 0, 999), point(3, 4, -999), point(6, 8), 1) == false, "z does not count")
assert(game.CompDistances(point(0, 0), point(40000, 0), point(0, 0), 1) == false, "64-bit squares")
assert(game.CompDistances(point(0, 0), "b", point(0, 0), 1) == false, "a bad call is false")

assert(xor(5, 3) == 6 and xor(-1, 0) == -1)
assert(xor("a", 1) == 0, "a bad call gives 0")

-- FileSize: a missing ".tga" is looked up as ".dds"; no extension, no twin.
local f = io.open("datatmp.dds", "wb") f:write("0123456789") f:close()
f = io.open("datatmp1", "wb") f:write("x") f:close()
local sizes = {
  { "datatmp.dds", 10 }, { "datatmp.tga", 10 }, { "datatmp.png", 10 }, { "datatmp1", 1 },
  { "datatmp", 0 }, { "nosuch.tga", 0 },
}
for _, c in ipairs(sizes) do
  assert(game.FileSize(c[1]) == c[2], c[1] .. " " .. tostring(game.FileSize(c[1])))
end
os.remove("datatmp1")
assert(game.FileSize(5, 6) == 0, "a bad call gives 0")

-- FileAgeOlderThanDays: a file made now is 0 days old, not 1; a missing one
-- counts as old.
assert(FileAgeOlderThanDays("datatmp.dds", 0) == true and FileAgeOlderThanDays("datatmp.dds", 1) == false)
os.remove("datatmp.dds")
assert(FileAgeOlderThanDays("nosuchfile", 5) == true)
assert(select("#", FileAgeOlderThanDays("datatmp.dds")) == 0, "a bad call returns nothing")

-- Entities and terrain textures: none loaded in the test host.
assert(next(game.GetAllEntities()) == nil)
assert(game.DoEntityExist("Nothing") == false and game.DoEntityExist() == false)
assert(select("#", game.GetEntityFiles("Nothing")) == 0)
assert(type(game.GetEntityMaxSurfacesRadius()) == "number" and game.GetEntityMaxSurfacesBox() ~= nil)
for _, index in ipairs({ -1, "x", 1000000 }) do
  assert(select("#", game.GetTerrainTextureFiles(index)) == 0, tostring(index))
end
