-- The text functions of the interface table "UIL": fonts by index or
-- font description, measuring, and the argument checks of the drawing
-- functions. Run by tests/ZAD/ui/uiTextScriptTest.cpp over a started
-- interface with DejaVu Sans loaded; the commands these calls add are
-- checked there.

assert(UIL.GetFontID(3) == 3, "an index is answered unchanged")
local small = UIL.GetFontID("DejaVu Sans, 11")
assert(UIL.GetFontID("DejaVu Sans, 11") == small, "the same font description is the same face")
assert(UIL.GetFontID("DejaVu Sans,11") == small + 1, "the exact text counts")
assert(UIL.GetFontID(tostring(small)) == small, "a string that converts is an index")

local b, overhang = UIL.MeasureText("Hello", "DejaVu Sans, 16")
assert(b:minx() == 0 and b:miny() == 0 and b:maxx() > 30 and b:maxy() >= 16)
assert(type(overhang) == "number")
local empty = UIL.MeasureText("", "DejaVu Sans, 16")
assert(empty:maxx() == 0 and empty:maxy() == b:maxy(), "an empty text is as high as a space")
UIL.SetFont("DejaVu Sans, 16")
assert(UIL.MeasureText("Hello") == b, "the current font when none is given")

assert(select("#", UIL.MeasureText({})) == 0, "a bad call answers nothing")
assert(select("#", UIL.GetFontID()) == 0)

-- One command per word, outline copy and space.
UIL.DrawText("a b", point(10, 10))
UIL.StretchTextOutline("a b", box(0, 20, 100, 40), 0xFF000000, 2)
UIL.StretchTextShadow("q", box(0, 50, 100, 70), "DejaVu Sans, 11", 0xFF000000, 2, point(5, -7))
-- Bad calls add nothing.
UIL.DrawText("a")
UIL.StretchTextOutline("a", box(0, 0, 1, 1), 2)
UIL.DrawText("a", point(1, 1), {})
