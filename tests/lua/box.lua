-- Box values: corners, sizes, validity and the box functions.

local function raises(text, f, ...)
  local ok, err = pcall(f, ...)
  return not ok and string.find(err, text, 1, true) ~= nil
end
local invalid = "(0, 0)-(-1, -1)"

local b2, b3 = box(0, 0, 10, 10), box(0, 0, 0, 10, 10, 10)
assert(tostring(b2) == "(0, 0)-(10, 10)" and tostring(b3) == "(0, 0, 0)-(10, 10, 10)")
assert(IsBox(b2) and not IsBox(point(1, 2)) and not IsBox(nil))
assert(b2:size() == point(10, 10) and not b2:size():IsValidZ())
assert(b2:sizez() == nil and b2:minz() == nil and b2:maxz() == nil and not b2:IsValidZ())
assert(b3:sizez() == 10 and b3:minz() == 0 and b3:maxz() == 10 and b3:IsValidZ())
assert(b3:size() == point(10, 10, 10) and b3:min() == point(0, 0, 0) and b3:max() == point(10, 10, 10))
assert(b2:min() == point(0, 0) and b2:minx() == 0 and b2:miny() == 0 and b2:maxx() == 10 and b2:maxy() == 10)
assert(box(point(1, 2, 3), point(4, 5)):minz() == nil, "a z range needs both bounds")

-- Corners stay in argument order; boxdiag sorts them.
local back = box(point(5, 5), point(1, 1))
assert(tostring(back) == "(5, 5)-(1, 1)" and not back:IsValid())
assert(back:sizex() == 0 and back:sizey() == 0, "a negative size reads 0")
assert(tostring(boxdiag(point(5, 5), point(1, 1))) == "(1, 1)-(5, 5)")
assert(tostring(boxdiag(5, 1, 1, 5)) == "(1, 1)-(5, 5)")
assert(tostring(boxdiag(5, 1, 9, 1, 5, 0)) == "(1, 1, 0)-(5, 5, 9)")
local mixed = boxdiag(point(5, 5, 3), point(1, 1))
assert(mixed:min() == point(1, 1, 3) and mixed:max() == point(5, 5), "a missing height counts as 2147483647")
assert(box(0, 0, 0, 0):IsValid(), "an empty box is valid")
assert(not box(0, 0, 5, 1, 1, 4):IsValid() and box(0, 0, 5, 1, 1, 5):IsValid())

-- Bad calls: the count message, and nothing returned.
assert(select("#", box(1, 2, 3)) == 0 and select("#", box(point(1, 1))) == 0 and select("#", box(1, 2, 3, 4, 5)) == 0)
assert(select("#", boxdiag("a", 1, 2, 3)) == 0 and select("#", b2:size(1)) == 0)
assert(raises("'box' expected", b2.sizex, point(1, 1)) and raises("'box' expected", AddRects, b2, 1))

-- Centre, equality.
assert(b3:Center() == point(5, 5, 5) and b2:Center() == point(5, 5))
assert(box(-5, -5, 0, 0):Center() == point(-2, -2), "halves truncate toward zero")
assert(box(0, 0, 1, 1) == box(0, 0, 1, 1) and box(0, 0, 1, 1) ~= box(0, 0, 1, 2))

-- Points in boxes: the max corner is outside; 2-D and 3-D must match.
assert(point(0, 0):InBox(b2) and not point(10, 0):InBox(b2) and point(9, 9, 9):InBox(b3))
assert(not point(9, 9, 10):InBox(b3))
assert(raises("2D 'box' expected instead of 3D 'box'", point(1, 2).InBox, point(1, 2), b3))
assert(raises("3D 'box' expected instead of 2D 'box'", point(1, 2, 3).InBox, point(1, 2, 3), b2))
assert(point(1, 2, 99):InRect(b3) and point(1, 2):InRect(1) == false)
-- InRect on each edge of the 10 x 10 rectangle: {x, y, inside}.
for _, c in ipairs{{0, 0, true}, {9, 9, true}, {10, 2, false}, {2, 10, false}, {-1, 2, false}, {2, -1, false}} do
  assert(point(c[1], c[2]):InRect(b2) == c[3], c[1] .. ", " .. c[2])
end

-- Box functions.
assert(tostring(sizebox(point(1, 2), point(3, 4))) == "(1, 2)-(4, 6)")
assert(tostring(AddRects(box(0, 0, 1, 1), box(5, 5, 6, 6))) == "(0, 0)-(6, 6)")
assert(tostring(IntersectRects(box(0, 0, 5, 5), box(3, 3, 8, 8))) == "(3, 3)-(5, 5)")
assert(not IntersectRects(box(0, 0, 1, 1), box(3, 3, 8, 8)):IsValid())
assert(tostring(AddPoint(box(0, 0, 1, 1), point(5, -5))) == "(0, -5)-(6, 1)")
assert(tostring(Offset(box(0, 0, 1, 1), point(2, 3))) == "(2, 3)-(3, 4)")
assert(tostring(Resize(box(1, 1, 2, 2), point(5, 6))) == "(1, 1)-(6, 7)")
assert(tostring(MoveTo(box(1, 1, 3, 4), point(10, 10))) == "(10, 10)-(12, 13)")
assert(tostring(Offset(box(0, 0, 1, 1))) == invalid and tostring(AddPoint(1, 2)) == invalid)
assert(tostring(MoveTo(b2, 1)) == invalid and tostring(Resize()) == invalid)

-- ScaleBox: per mille from the min corner.
assert(tostring(ScaleBox(box(10, 10, 20, 30), 500)) == "(10, 10)-(15, 20)")
assert(tostring(ScaleBox(box(10, 10, 20, 30), 500, 2000)) == "(10, 10)-(15, 50)")
assert(tostring(ScaleBox(box(0, 0, 0, 10, 10, 10), 100, 200, 300)) == "(0, 0, 0)-(1, 2, 3)")
assert(tostring(ScaleBox(box(0, 0, 0, 10, 10, 10), point(100, 200, 300))) == "(0, 0, 0)-(1, 2, 3)")
assert(tostring(ScaleBox(box(5, 5, 1, 1), 2000)) == "(5, 5)-(5, 5)", "a negative extent scales as 0")
assert(tostring(ScaleBox(b2, "x")) == invalid)
