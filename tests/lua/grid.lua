-- Float grids ("ZOK.grid"): sides, noise, reading and writing cells, the
-- arithmetic in the 1024 scale, filters, measures and the argument errors.

local function raises(text, f, ...)
  local ok, err = pcall(f, ...)
  return not ok and string.find(err, text, 1, true) ~= nil
end
local S = gridscale()
assert(S == 1024)

-- A grid of side n whose cell (x, y) is f(x, y) (in the 1024 scale).
local function make(n, f)
  local g = grid(n)
  for y = 0, n - 1 do
    for x = 0, n - 1 do
      g:set(x, y, f(x, y))
    end
  end
  return g
end
local function cells_equal(a, b)
  if a:size() ~= b:size() then return false end
  for y = 0, a:size() - 1 do
    for x = 0, a:size() - 1 do
      if a(x, y) ~= b(x, y) then return false end
    end
  end
  return true
end

-- Sides round up to a power of two; 0 stays.
for _, case in ipairs({{100, 128}, {128, 128}, {0, 0}, {1, 1}, {3, 4}, {1025, 2048}}) do
  assert(grid(case[1]):size() == case[2], "grid(" .. case[1] .. ")")
end

-- Noise: the same seed gives the same grid; cells are k / 1024, k < 1024.
local n1, n2, n3 = grid(4, 7), grid(4, 7), grid(4, 8)
assert(n1:size() == 4 and cells_equal(n1, n2) and not cells_equal(n1, n3))
for y = 0, 3 do
  for x = 0, 3 do
    assert(n1(x, y) >= 0 and n1(x, y) < S)
  end
end

-- Reading clamps the coordinates; writing outside does nothing.
local g8 = make(8, function(x, y) return x + 10 * y end)
assert(g8(-5, 999) == g8(0, 7) and g8(-5, 999) == 70)
g8:set(8, 0, 12345)
g8:set(-1, 0, 12345)
assert(g8(7, 0) == 7 and g8(0, 0) == 0)

-- Arithmetic in the scale; the grid must be the left operand.
local half = make(4, function(x, y) return 2048 end)
assert((half + 1024)(1, 1) == 3072, "adding 1024 adds 1.0")
assert((half - 1024)(1, 1) == 1024)
assert((half * 512)(1, 1) == 1024, "multiplying by 512 halves")
assert((-half)(2, 2) == -2048)
assert((half + half)(3, 3) == 4096 and (half - half)(0, 0) == 0)
assert((half * half)(0, 0) == 4096 and (half / half)(0, 0) == 1024)
assert((grid(8) + grid(16)):size() == 0, "sides that differ give the empty grid")
assert(raises("'grid' expected", function() return 5 + half end))
assert(raises("'grid' expected", function() return half + "x" end))
assert(raises("'grid' expected", function() return half.size(5) end))
assert(raises("number expected", function() return half:band("low", 3) end))

-- Keep as stated: dividing by n divides the cell by 1024 x n.
assert((half / 2)(0, 0) == 1, "2.0 / 2 reads 1 / 1024: the cell is 2 / 2048")

-- Minimum, maximum and levels.
local ramp = make(4, function(x, y) return (x + 4 * y) * 64 end) -- 0 .. 960
local lo, hi = ramp:minmax()
assert(lo == 0 and hi == 960)
assert(ramp:level(0) == lo and ramp:level(1024) == hi)
-- Keep as stated: 1023 histogram steps, levels in steps of range / 1024.
-- The 9th of 16 cells (960 x 8 / 15) lands in bin 545, which reads back as
-- 545 x 960 / 1024.
assert(ramp:level(512) == 510, ramp:level(512))
local flat = make(4, function() return 300 end)
assert(flat:level(512) == 300, "one value everywhere is every level")
local empty = grid(0)
local elo, ehi = empty:minmax()
assert(elo == 0 and ehi == 0 and empty:level(512) == 0 and empty(0, 0) == 0)

-- Bounds above a threshold: the maximum is the last hit itself.
local one = grid(8)
one:set(3, 5, 1024)
local b = one:GetBounds(0)
assert(b:minx() == 3 and b:miny() == 5 and b:maxx() == 3 and b:maxy() == 5 and not b:IsValidZ())
local wide = make(8, function(x, y) return (x >= 2 and x <= 6 and y >= 1 and y <= 4) and 2048 or 0 end)
local wb = wide:GetBounds(1024)
assert(wb:minx() == 2 and wb:miny() == 1 and wb:maxx() == 6 and wb:maxy() == 4)
local none = grid(8):GetBounds(0)
assert(none:minx() == 0 and none:maxx() == 0 and none:miny() == 0 and none:maxy() == 0)

-- Cell filters.
local mixed = make(2, function(x, y) return ({-2048, 512, 1024, 4096})[1 + x + 2 * y] end)
local function row(g) return {g(0, 0), g(1, 0), g(0, 1), g(1, 1)} end
local function same(a, b)
  for i = 1, #b do if a[i] ~= b[i] then return false end end
  return true
end
for _, case in ipairs({
  {"normalize", mixed:normalize(), {0, 426, 512, 1024}},
  {"abs", mixed:abs(), {2048, 512, 1024, 4096}},
  {"band", mixed:band(512, 1024), {0, 0, 1024, 0}},
  {"clamp", mixed:clamp(0, 1024), {0, 512, 1024, 1024}},
  {"power", mixed:abs():power(2048), {4096, 256, 1024, 16384}},
  {"exp", mixed:exp(2048), {256, 1448, 2048, 16384}},
  {"log", mixed:abs():log(2048), {1024, -1024, 0, 2048}},
}) do
  assert(same(row(case[2]), case[3]), case[1] .. ": " .. table.concat(row(case[2]), " "))
end
assert(mixed:log(2048)(0, 0) == -30614, "log of a cell at or below 0 takes 1e-9: " .. mixed:log(2048)(0, 0))

-- Shifts wrap, in both directions and by more than a side.
local cols = make(4, function(x, y) return x * 1024 + y end)
local moved = cols:offset(1, 0)
assert(moved(0, 2) == cols(3, 2) and moved(1, 2) == cols(0, 2), "the last column moves to column 0")
assert(cells_equal(cols:offset(-1, 0), cols:offset(3, 0)))
assert(cells_equal(cols:offset(-5, -9), cols:offset(3, 3)), "shifts of more than a side wrap again")
assert(cols:offset(0, 1)(2, 0) == cols(2, 3))

-- Extend keeps the cells in place; a smaller side gives the empty grid.
local ext = cols:extend(5, 512)
assert(ext:size() == 8 and ext(3, 3) == cols(3, 3) and ext(4, 0) == 512 and ext(0, 7) == 512)
assert(cols:extend(2, 0):size() == 0 and cols:extend(4, 0):size() == 4)

-- Resizing: box average down, bicubic up; a constant grid stays constant.
local avg = make(4, function(x, y) return (x % 2 == 0) and 0 or 2048 end):resize(2)
assert(avg:size() == 2 and avg(0, 0) == 1024 and avg(1, 1) == 1024)
local up = flat:resize(16)
assert(up:size() == 16 and up(0, 0) == 300 and up(15, 15) == 300 and up(7, 9) == 300)
assert(cells_equal(cols:resize(4), cols))
local step = make(4, function(x) return x == 1 and 1024 or 0 end):resize(8)
assert(step(2, 0) == 1024 and step(0, 0) == 0, "old cells keep their values at their new corners")
-- Between old columns 1 and 2 the cubic through 0, 1, 0, 0 gives 0.625;
-- between 3 and 0 (wrapping) the one through 0, 0, 0, 1 gives -0.125.
assert(step(3, 0) == 640 and step(3, 5) == 640 and step(7, 2) == -128, step(3, 0) .. " " .. step(7, 2))
assert(cols:resize(0):size() == 0, "resizing to 0 gives the empty grid")

-- Convolution is a cyclic correlation with the kernel's (0, 0) on the cell.
local shift = grid(2)
shift:set(1, 0, 1024)
assert(cells_equal(cols:convolve(shift), cols:offset(-1, 0)))
local box2 = make(2, function() return 256 end)
local sum = cols:convolve(box2)
assert(sum(3, 3) == (cols(3, 3) + cols(0, 3) + cols(3, 0) + cols(0, 0)) / 4)
assert(cols:convolve(grid(0)):size() == 0)

-- Distance transform: keep as stated, the first row and column start at
-- 4 x side, steps are 2 and 2 sqrt 2.
local dt = grid(4):DistanceTransform()
for i = 0, 3 do
  assert(dt(i, 0) == 16 * S and dt(0, i) == 16 * S)
end
local seed = grid(8)
seed:set(4, 4, 1024)
local d = seed:DistanceTransform()
assert(d(4, 4) == 0 and d(5, 4) == 2 * S and d(4, 2) == 4 * S and d(5, 5) == 2896)

-- Sides are refused outside 0..8192 (a script error in methods, a report
-- and the empty grid from grid()).
assert(grid(-4):size() == 0 and grid(8193):size() == 0)
assert(raises("side outside", function() return cols:resize(-1) end))
assert(raises("side outside", function() return cols:extend(9000, 0) end))

-- Writing refuses paths outside the engine's tree.
local ok, err = cols:write("/tmp/grid.tga")
assert(ok == nil and err == "TGA write error")
assert(cols:write("../grid.tga") == nil)

-- No realm: the terrain copies are empty and nothing is written.
assert(GetHeightGrid():size() == 0 and GetTerrainGrid():size() == 0 and GetWaterMaskGrid():size() == 0)
cols:SetTerrainType(0, 3)
