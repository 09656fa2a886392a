-- The interface table "UIL": transitions, colour conversions, drawing state
-- and the argument checks of its drawing functions. Run by the renderer's
-- tests (tests/ZAD/ui/uiScriptUILTest.cpp) over a started interface; the
-- commands these calls add are checked there.

local function raises(text, f, ...)
  local ok, err = pcall(f, ...)
  return not ok and string.find(err, text, 1, true) ~= nil
end

-- Transitions -------------------------------------------------------------------
local first = UIL.CreateTransition({})
assert(first == 1, "ids start at 1")
assert(raises("'rect' without 'destrect'", UIL.CreateTransition, {rect = box(0, 0, 10, 10)}))
assert(raises("table with interpolation parameters expected.", UIL.CreateTransition, 5))
assert(raises("'box' expected", UIL.CreateTransition, {rect = 3, destrect = box(0, 0, 1, 1)}))
both = UIL.CreateTransition({fadeIn = true, fadeOut = true})
notrue = UIL.CreateTransition({fadeIn = 1})
moving = UIL.CreateTransition({rect = box(0, 0, 100, 100), destrect = box(100, 0, 200, 100), delay = 1000})
assert(UIL.GetTransitionRect(moving):minx() == 0)
assert(tostring(UIL.GetTransitionRect(2000)) == "(0, 0)-(0, 0)", "an empty slot")
assert(UIL.GetTransitionRect(-1) == nil)
assert(UIL.GetTransitionRect("x") == false)
UIL.ChangeTransition(moving, {alpha = 10})

local made = {}
for i = 1, 2100 do
  local id = UIL.CreateTransition({})
  if id == 0 then break end
  made[#made + 1] = id
end
assert(UIL.CreateTransition({}) == 0, "a full table gives 0")
assert(UIL.CountFreeTransitions() == 0)
UIL.CancelTransition(made[10])
assert(UIL.CountFreeTransitions() == 1)
assert(UIL.CreateTransition({}) == made[10])
UIL.CancelTransition("x")
UIL.CancelTransition(-3)
assert(UIL.CountFreeTransitions() == 0)
for _, id in ipairs(made) do UIL.CancelTransition(id) end

-- Colours -------------------------------------------------------------------------
local r, g, b = UIL.HSVtoRGB(255, 255, 255)
assert(r == 255 and g == 0 and b == 0, "hue sector 6 wraps to 0")
local h, s, v = UIL.RGBtoHSV(0, 255, 0)
assert(h == 85 and s == 255 and v == 255)
assert(select("#", UIL.HSVtoRGB("x", 1, 2)) == 1 and UIL.HSVtoRGB("x", 1, 2) == 0)

-- State ---------------------------------------------------------------------------
UIL.SetColor(-16711936) -- 0xFF00FF00
assert(UIL.GetColor() == -16711936)
UIL.SetClipRect(box(1, 2, 300, 400))
assert(tostring(UIL.GetClipRect()) == "(1, 2)-(300, 400)")
UIL.SetClipRect(box(0, 0, -1, -1))
assert(UIL.GetClipRect():maxx() == 10000000)
assert(tostring(UIL.GetScreenSize()) == "(0, 0)-(1024, 768)")
assert(UIL.GetImageCacheUsage() == 0)

-- Drawing: what reaches the command list is checked by the caller.
UIL.SetTransition(0)
UIL.DrawImage("ui/icon.png", box(0, 0, 16, 16))
UIL.DrawSolidRect(box(0, 0, 5, 5))
UIL.DrawLine(point(0, 0), point(5, 5), 7)
UIL.DrawSolidTriangle(point(0, 0), point(5, 0), point(0, 5))
assert(tostring(UIL.MeasureImage("ui/icon.png")) == "(0, 0)-(16, 16)")
assert(tostring(UIL.MeasureImage("missing.png")) == "(0, 0)-(1, 1)")
UIL.MeasureImage("a", "b") -- reported on the console
UIL.DrawHRect(box(0, 0, 1, 1), "VERTICAL")
assert(#printed == 0)
UIL.DrawHRect(box(0, 0, 1, 1), "diagonal")
assert(printed[1] == 'bad parameter #2 in DrawHRect: expected either "horizontal" or "vertical"')
UIL.DrawImage("ui/icon.png", box(0, 0, 16, 16), box(0, 0, 8, 8), -1, 0, {rows = 0, columns = 2})
UIL.DrawImage("ui/icon.png", box(0, 0, 16, 16), box(0, 0, 8, 8), -1, 0, 5) -- reported
UIL.Register("MyRenderer", 2)
assert(UIL.RefetchImage("nothing.png", "ui/icon.png") == false)
