-- Geometry tests, intersections, closest points and splines.

local function same(p, x, y, z)
  if not IsPoint(p) then return false end
  local px, py, pz = p:xyz()
  return px == x and py == y and pz == z
end

-- Boxes and spheres in 3-D.
assert(AABBTestAABB(box(0, 0, 0, 10, 10, 10), box(10, 0, 0, 20, 10, 10)), "a shared face touches")
assert(not AABBTestAABB(box(0, 0, 0, 10, 10, 10), box(11, 0, 0, 20, 10, 10)))
assert(not AABBTestAABB(box(0, 0, 0, 10, 10, 10), box(0, 0, 20, 10, 10, 30)))
assert(AABBTestAABB(box(0, 0, 0, 1, 1, 1)) == false, "a bad call gives false")
assert(AABBTestSphere(box(0, 0, 0, 100, 100, 100), point(150, 50, 50), 50))
assert(not AABBTestSphere(box(0, 0, 0, 100, 100, 100), point(151, 50, 50), 50))
assert(SphereTestSphere(point(0, 0, 0), 100, point(300, 0, 0), 200))
assert(not SphereTestSphere(point(0, 0, 0), 100, point(301, 0, 0), 200))

-- Rays and segments against a box and a sphere.
local cube = box(1000, -500, -500, 2000, 500, 500)
local hit, at = RayIntersectsAABB(point(0, 0, 0), point(100, 0, 0), cube)
assert(hit == true and same(at, 1000, 0, 0), tostring(at))
assert(select("#", SegmentIntersectsAABB(point(0, 0, 0), point(900, 0, 0), cube)) == 1, "short of the box")
assert(SegmentIntersectsAABB(point(0, 0, 0), point(900, 0, 0), cube) == false)
hit, at = SegmentIntersectsAABB(point(0, 0, 0), point(1500, 0, 0), cube)
assert(hit and same(at, 1000, 0, 0))
hit, at = RayIntersectsAABB(point(1500, 0, 0), point(1600, 0, 0), cube)
assert(hit and same(at, 2000, 0, 0), "from inside: the exit point")
assert(RayIntersectsAABB(point(0, 0, 0), point(-100, 0, 0), cube) == false)
hit, at = RayIntersectsSphere(point(0, 0, 0), point(10, 0, 0), point(1000, 0, 0), 200)
assert(hit and same(at, 800, 0, 0), tostring(at))
assert(SegmentIntersectsSphere(point(0, 0, 0), point(700, 0, 0), point(1000, 0, 0), 200) == false)
assert(RayIntersectsSphere(point(0, 0, 0), point(0, 10, 0), point(1000, 0, 0), 200) == false)
assert(TestRaySphere(point(0, 0, 0), point(1, 0, 0), point(1000, 0, 0), 200))
assert(not TestRaySphere(point(0, 0, 0), point(-1, 0, 0), point(1000, 0, 0), 200))
assert(TestRaySphere(point(1000, 0, 0), point(-1, 0, 0), point(1000, 0, 0), 200), "an origin inside hits")

-- Splines: 65536 is 1.0.
local p0, p1, p2, p3 = point(0, 0, 0), point(1000, 0, 0), point(2000, 0, 0), point(3000, 0, 0)
assert(same(CatmullRomSpline(p0, p1, p2, p3, 0), 1000, 0, 0) and same(CatmullRomSpline(p0, p1, p2, p3, 65536), 2000, 0, 0))
assert(same(CatmullRomSpline(p0, p1, p2, p3, 32768), 1500, 0, 0))
assert(same(HermiteSpline(point(0, 0, 0), point(0, 0, 0), point(1000, 2000, 0), point(0, 0, 0), 32768), 500, 1000, 0))
assert(same(HermiteSpline(p0, p1, p2, p3, 65536), 2000, 0, 0))
assert(HermiteSpline(0, 0, 1000, 0, 32768) == 500 and HermiteSpline(0, 0, 1000, 0, 65536) == 1000)
assert(HermiteSpline(0, 4000, 0, 0, 16384) == 562, "the tangent shapes the curve")
assert(select("#", CatmullRomSpline(p0, p1)) == 0)

-- 2-D intersections.
assert(same(IntersectLineWithLine2D(point(0, 0), point(10, 10), point(0, 10), point(10, 0)), 5, 5))
assert(IntersectLineWithLine2D(point(0, 0), point(10, 0), point(0, 5), point(10, 5)) == false)
assert(same(IntersectSegmentWithSegment2D(point(0, 0), point(10, 10), point(0, 10), point(10, 0)), 5, 5))
local inside, x = IntersectSegmentWithSegment2D(point(0, 0), point(1, 1), point(0, 10), point(10, 0))
assert(inside == false and same(x, 5, 5), "crossing outside: false and the point")
assert(same(IntersectRayWithSegment2D(point(0, 0), point(1, 1), point(0, 10), point(10, 0)), 5, 5))
inside, x = IntersectRayWithSegment2D(point(0, 0), point(-1, -1), point(0, 10), point(10, 0))
assert(inside == false and same(x, 5, 5), "behind the ray start")
assert(IntersectRayWithSegment2D(point(0, 0), point(65536, 0), point(5, -5), point(5, 5)) ~= nil,
  "a direction whose squared length wraps to 0 does not divide by zero")
local q1, q2 = IntersectLineWithCircle2D(point(-100, 0), point(100, 0), point(0, 0), 50)
assert(same(q1, -50, 0) and same(q2, 50, 0) or same(q1, 50, 0) and same(q2, -50, 0))
assert(IntersectLineWithCircle2D(point(-100, 50), point(100, 50), point(0, 0), 50) == false, "touching misses")
local s1, s2 = IntersectSegmentWithCircle2D(point(0, 0), point(100, 0), point(0, 0), 50)
assert(same(s1, 50, 0) and s2 == nil)
assert(IntersectSegmentWithCircle2D(point(0, 0), point(10, 0), point(0, 0), 50) == false)
assert(select("#", IntersectLineWithCircle2D(point(0, 0))) == 0)

-- Closest points: t in 1/4096, not clamped.
local c, t = ClosestPtPointSegment(point(0, 0, 0), point(100, 0, 0), point(150, 20, 0))
assert(same(c, 100, 0, 0) and t == 6144)
c, t = ClosestPtPointSegment(point(0, 0, 0), point(100, 0, 0), point(50, 20, 0))
assert(same(c, 50, 0, 0) and t == 2048)
c, t = ClosestPtPointSegment(point(0, 0), point(100, 0), point(-50, 20))
assert(same(c, 0, 0) and t == -2048)
assert(same(ClosestPtPointRay(point(0, 0), point(100, 0), point(150, 20)), 150, 0))
c, t = ClosestPtPointSegment(point(5, 5), point(5, 5), point(9, 9))
assert(same(c, 5, 5) and t == 0, "a zero-length segment gives its start")
assert(ClosestPtPointRay(point(0, 0)) == 0)
assert(DistSegmentToPt2D2(point(0, 0), point(100, 0), point(50, 30)) == 900)
assert(DistSegmentToPt2D2(point(0, 0), point(100, 0), point(103, 4)) == 25)

-- The upright cylinder at the origin, radius 100, height 500.
local o = point(0, 0, 0)
local crossed, inner = IntersectSegmentCylinder(point(10, 0, 100), point(0, 10, 200), o, 100, 500)
assert(crossed == false and inner == true, "both ends inside")
assert(IntersectSegmentCylinder(point(0, 0, 600), point(50, 0, 900), o, 100, 500) == false, "above the top")
local ok, lo, hi = IntersectSegmentCylinder(point(0, 0, -100), point(0, 0, 900), o, 100, 500)
assert(ok and same(lo, 0, 0, 0) and same(hi, 0, 0, 500), "vertical through the axis: clipped")
assert(IntersectSegmentCylinder(point(300, 0, -100), point(300, 0, 900), o, 100, 500) == false)
ok, lo, hi = IntersectSegmentCylinder(point(-300, 0, 200), point(300, 0, 200), o, 100, 500)
assert(ok and lo:z() == 200 and hi:z() == 200 and math == nil)
assert(lo:Dist2D(o) == 100 and hi:Dist2D(o) == 100 and lo ~= hi)
ok, lo, hi = IntersectSegmentCylinder(point(-300, 0, 0), point(300, 0, 600), o, 100, 500)
assert(ok and lo:z() >= 200 and lo:z() <= 201 and hi:z() >= 399 and hi:z() <= 400, tostring(lo) .. tostring(hi))
assert(IntersectSegmentCylinder(point(-300, 0, 0), point(300, 0, 600), o, 100, 0) == false)
assert(IntersectSegmentCylinder(o, o, o, 1) == false)

-- Coordinates at the ends of the 32-bit range give some answer, never a fault.
local big, inv = point(2147483647, -2147483647, 2000000000), InvalidPos()
assert(IntersectLineWithLine2D(big, inv, point(0, 1), point(5, -2147483647 - 1)) ~= nil)
assert(IntersectSegmentCylinder(big, inv, point(0, 0, 0), 2147483647, 2147483647) ~= nil)
assert(IntersectRayWithSegment2D(big, inv, inv, big) ~= nil and ClosestPtPointSegment(big, inv, o) ~= nil)
assert(IsPoint(CatmullRomSpline(inv, big, inv, big, 40000)) and IsPoint(Cross(big, inv)))
