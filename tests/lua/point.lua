-- Point values: construction, methods, arithmetic and their integer rounding.

local function raises(text, f, ...)
  local ok, err = pcall(f, ...)
  return not ok and string.find(err, text, 1, true) ~= nil, err
end
local function same(p, x, y, z)
  local px, py, pz = p:xyz()
  return IsPoint(p) and px == x and py == y and pz == z
end

-- Construction and identity.
local p2, p3 = point(1, 2), point(1, 2, 3)
assert(tostring(p2) == "(1, 2)" and tostring(p3) == "(1, 2, 3)")
assert(p2:z() == nil and select("#", p2:xyz()) == 2 and select("#", p3:xyz()) == 3)
assert(p3:z() == 3 and p3:IsValidZ() and not p2:IsValidZ())
assert(same(p3:SetInvalidZ(), 1, 2))
assert(point(1, 2, 3, 4) == p3, "extra arguments are ignored")
assert(const.InvalidZ == 2147483647 and point(1, 2, const.InvalidZ) == p2)
assert(type(p2.x) == "function" and p2:x() == 1 and p2:y() == 2)
local x, y = p3:xy()
assert(x == 1 and y == 2)
assert(IsPoint(p2) and not IsPoint(nil) and not IsPoint({}) and not IsPoint(box(0, 0, 1, 1)))
assert(tostring(InvalidPos()) == "(-2147483648, -2147483648, -2147483648)")
assert(raises("'point' expected", point, "a", 2) == false, "a string argument is not a number")
assert(select(1, raises("number expected", point, {}, 2)))

-- Arithmetic keeps or drops the height.
assert(same(p2 + p3, 2, 4), "no height when either has none")
assert(same(p3 + p3, 2, 4, 6) and same(p3 - point(1, 1, 1), 0, 1, 2))
assert(same(point(7, -7) / 2, 3, -3) and same(point(7, -7) % 2, 1, -1))
assert(same(point(7, 7, 7) / 0, 0, 0) and same(point(7, 7, 7) % 0, 0, 0))
assert(same(-p2, -1, -2) and same(-p3, -1, -2, -3))
assert(same(3 * p3, 3, 6, 9) and same(p3 * 3, 3, 6, 9) and same(p2 * 3, 3, 6))
assert(same(point(-2147483647 - 1, 0, 0) / -1, -2147483647 - 1, 0, 0), "INT_MIN / -1 wraps")
assert(same(point(2147483647, 0) + point(1, 0), -2147483647 - 1, 0), "sums wrap")
assert(raises("'point' expected", function() return 5 / point(1, 2) end))
assert(raises("'point' expected", function() return p2 + 1 end))
assert(point(1, 2) == point(1, 2) and point(1, 2) ~= point(1, 2, 3))

-- Setters report instead of raising.
assert(same(p3:SetX(9), 9, 2, 3) and same(p3:SetY(9), 1, 9, 3) and same(p3:SetZ(9), 1, 2, 9))
assert(same(p2:SetZ(5), 1, 2, 5) and same(p3:IncX(-3), -2, 2, 3) and same(p3:IncY(3), 1, 5, 3))
assert(same(p3:IncZ(4), 1, 2, 7))
assert(p3:SetX("a") == nil and select("#", p3:SetX()) == 0, "a bad call returns nothing")
assert(select("#", p2:IncZ(1)) == 0, "no height and no realm: reported")

-- Lengths and distances: {point, Len, Len2D, Len2, Len2D2}.
for _, c in ipairs{
  {point(3, 4), 5, 5, 25, 25},
  {point(3, 4, 12), 13, 5, 169, 25},
  {point(-3, -4, 0), 5, 5, 25, 25},
  {point(1, 1), 1, 1, 2, 2},
  {point(50000, 0), 50000, 50000, -1794967296, -1794967296},
  {point(46341, 46341), 65536, 65536, 9266, 9266},
} do
  local p, len, len2d, len2, len2d2 = unpack(c)
  assert(p:Len() == len and p:Len2D() == len2d, tostring(p))
  assert(p:Len2() == len2 and p:Len2D2() == len2d2, tostring(p) .. " " .. p:Len2() .. " " .. p:Len2D2())
end
local o = point(0, 0)
assert(o:Dist(point(50000, 0)) == 50000 and o:Dist2(point(50000, 0)) == -1794967296, "Dist2 wraps in 32 bits")
assert(point(0, 0, 0):Dist(point(3, 4, 12)) == 13 and point(0, 0):Dist(point(3, 4, 12)) == 5)
assert(point(0, 0, 0):Dist2D(point(3, 4, 12)) == 5 and point(1, 1):Dist2D2(point(4, 5)) == 25)

-- Lengths: SetLen truncates toward zero; LimitLen hands back the same value.
assert(same(SetLen(point(3, 4), 10), 6, 8) and same(SetLen(point(-3, 4, 0), 2), -1, 1, 0))
assert(same(SetLen(point(0, 0), 7), 0, 7) and same(SetLen(point(0, 0, 0), 7), 0, 7, 0))
assert(same(Lengthen(point(3, 4), 5), 6, 8) and same(Shorten(point(30, 40), 40), 6, 8))
local long = point(30000, 40000)
assert(rawequal(LimitLen(p2, 10), p2), "short enough: the same userdata")
local five = point(3, 4)
assert(rawequal(LimitLen(five, 5), five), "exactly at the limit: the same userdata")
assert(same(LimitLen(long, 5), 3, 4) and same(LimitLen(point(600000, 800000), 50000), 30000, 40000))

-- ScalePoint in per mille, all forms.
assert(same(ScalePoint(point(1000, -1000), 1500), 1500, -1500))
assert(same(ScalePoint(point(1000, 1000, 1000), 500, 2000), 500, 2000, 1000))
assert(same(ScalePoint(point(1000, 1000, 1000), 1, 2, 3), 1, 2, 3))
assert(same(ScalePoint(point(999, -999), point(1, 1, 1)), 0, 0), "truncation toward zero")
assert(same(ScalePoint(point(1, 1), "x"), -1, -1, -1), "a bad call gives (-1, -1, -1)")

-- Rotations.
assert(same(Rotate(point(1000, 0, 5), 90), 0, 1000, 5) and same(Rotate(point(1000, 0), 180), -1000, 0))
assert(same(RotatePrecise(point(1000, 0), 5400), 0, 1000) and same(RotatePrecise(point(1000, 0, 7), 10800), -1000, 0, 7))
assert(same(RotatePrecise(point(1000, 0), 60), 999, 17), "each coordinate truncated")
-- The 32-bit extremes survive; 2^31 is out of range and becomes -2^31.
assert(same(RotatePrecise(point(2147483647, -2147483647 - 1), 0), 2147483647, -2147483647 - 1))
assert(same(RotatePrecise(point(-2147483647 - 1, 0), 10800), -2147483647 - 1, 0))
local q = point(1000, 0, 0)
local r = RotateAxis(q, point(0, 0, 4096), 90)
assert(q == r and not rawequal(q, r), "RotateAxis writes the result into its argument too")
assert(r:x() >= -1 and r:x() <= 1 and r:y() >= 999 and r:y() <= 1000, tostring(r))
assert(same(RotateAxis(q), 0, 0, 0), "a bad call gives (0, 0, 0)")
local s = point(0, 1000, 0)
local t = RotateXYZ(s, 90, 0, 0)
assert(s == t and t:y() >= -2 and t:y() <= 2 and t:z() >= 995, tostring(t))

-- Orientation, angles, products.
for _, c in ipairs{
  {point(0, 1000), 90}, {point(1000, 0), 0}, {point(-1000, 0), 180}, {point(0, -1000), 270},
  {point(1000, -1), 360}, {point(0, 0), 0},
} do
  assert(CalcOrientation(point(0, 0), c[1]) == c[2], tostring(c[1]) .. " " .. CalcOrientation(point(0, 0), c[1]))
end
assert(GetAngle(point(1, 0), point(0, 1)) == 90 and GetAngle(point(1, 0), point(-1, 0)) == 180)
assert(Dot(point(1, 2, 3), point(4, 5, 6)) == 32 and Dot(point(1, 2, 3), point(4, 5)) == 14)
assert(Dot(point(1, 2), 3) == 0, "a bad call gives 0")
assert(same(Cross(point(100, 0, 0), point(0, 100, 0)), 0, 0, 100))
assert(same(Cross(point(1000, 0, 0), point(0, 0, 1000)), 0, -9999, 0), "v·100 + 0.1 truncated toward zero")
local axis, angle = GetAxisAngle(point(100, 0, 0), point(0, 100, 0))
assert(axis == point(0, 0, 100) and angle == 90)

-- MulDiv family: {function, a, b, k, [d], result}.
local intmin = -2147483647 - 1
for _, c in ipairs{
  {MulDivTrunc, 7, 3, 2, 10}, {MulDivTrunc, -7, 3, 2, -10}, {MulDivTrunc, 100000, 100000, 1000, 10000000},
  {MulDivRound, 5, 1, 2, 3}, {MulDivRound, -3, 1, 2, -1}, {MulDivRound, -5, 1, 4, 0}, {MulDivRound, 7, 1, -2, -3},
  {MulDivAdd, 5, 1, 2, 1, 3}, {MulDivAdd, 10, 10, 3, -1, 33},
  {MulDivTrunc, intmin, 1, -1, intmin}, {MulDivTrunc, 65536, 65536, 1, 0},
} do
  local f, n = c[1], #c
  assert(f(unpack(c, 2, n - 1)) == c[n], n)
end
assert(same(MulDivTrunc(point(10, -10, 5), 3, 2), 15, -15, 7) and same(MulDivRound(3, point(1, -1), 2), 2, -1))
assert(same(MulDivAdd(point(1, 2), 10, 3, 1), 3, 7))
assert(raises("Division by zero", MulDivTrunc, 1, 2, 0) and raises("Division by zero", MulDivRound, point(1, 1), 2, 0))
assert(raises("Division by zero", MulDivAdd, 1, point(1, 1), 0, 5))
assert(raises("'point' expected", MulDivTrunc, box(0, 0, 1, 1), 2, 3))
assert(raises("'point' expected", MulDivTrunc, 1, box(0, 0, 1, 1), 3))
