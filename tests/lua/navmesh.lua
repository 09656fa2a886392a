-- The navigation mesh's script functions, installed as globals by this test
-- host (the program does not install them), over the sample game's realm:
-- 65 x 65 height samples, so the mesh covers 13000 x 13000 units in 16 x 16
-- sectors, with a pond round (3000, 6000).

local function raises(text, f, ...)
  local ok, err = pcall(f, ...)
  return not ok and string.find(err, text, 1, true) ~= nil
end
local function count(...) return select("#", ...) end

-- The one unit class, whatever the argument (a bad one is only reported).
assert(IsPFGeometric() == false)
assert(GetNumPFClasses() == 1)
for _, class in ipairs({0, 3, 6, 99, -1}) do
  assert(GetPFClassRadius(class) == 70 and GetPFClassHeight(class) == 200, class)
end
assert(GetPFClassRadius("wide") == 70 and GetPFClassRadius() == 70 and GetPFClassRadius(1, 2) == 70)
assert(GetPFClassHeight({}) == 200)

-- A point argument is required.
assert(raises("'point' expected", GetContainingPolygon, 5))
assert(raises("'point' expected", GetContainingPolygon))
assert(raises("'point' expected", GetContainingPolygon, box(0, 0, 10, 10)))

-- The realm goes (and the mesh is emptied) even when an assert fails.
navtest.UseSampleRealm()
local ok, err = pcall(function()
  GenerateRealmMeshes()

  -- Ids over a grid of points: the ground is located, the pond and the
  -- points outside the terrain rectangle are not.
  local ids, distinct = {}, 0
  for x = 100, 12900, 400 do
    for y = 100, 12900, 400 do
      local id = GetContainingPolygon(point(x, y))
      if id ~= nil then
        assert(type(id) == "number" and id >= 0 and id % 1 == 0)
        if not ids[id] then distinct = distinct + 1 end
        ids[id] = true
      end
    end
  end
  assert(distinct >= 200, distinct)
  assert(count(GetContainingPolygon(point(2800, 6000))) == 0, "in the pond")
  assert(count(GetContainingPolygon(point(-1, 500))) == 0)
  assert(count(GetContainingPolygon(point(500, 13001))) == 0)
  assert(count(GetContainingPolygon(point(20000, 20000, 100))) == 0)
  local here = GetContainingPolygon(point(10000, 1000))
  assert(GetContainingPolygon(point(10000, 1000, 900)) == here, "terrain polygons take any height")

  -- Generation already rebuilt the neighbourhood: rebuilding again changes
  -- no id; neither do restoring the base lists and applying no objects.
  RebuildGlobalNeighbourhoodInformation()
  assert(GetContainingPolygon(point(10000, 1000)) == here)
  RestoreRealmBaseMeshes()
  ApplyAllObjects()
  RebuildGlobalNeighbourhoodInformation()
  assert(GetContainingPolygon(point(10000, 1000)) == here)

  -- Wings only add polygons: the ground stays located.
  TryWings()
  assert(type(GetContainingPolygon(point(10000, 1000))) == "number")
  assert(count(GetContainingPolygon(point(2800, 6000))) == 0)
end)
navtest.DropRealm()
assert(ok, err)
-- Without a realm nothing is located and generation does nothing.
GenerateRealmMeshes()
assert(count(GetContainingPolygon(point(10000, 1000))) == 0)
