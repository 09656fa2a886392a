-- The engine's integer number functions, random streams and colours.

local function raises(f, ...)
  return not pcall(f, ...)
end

-- Clamp, Max, Min.
assert(Clamp(5, 0, 3) == 3 and Clamp(-1, 0, 3) == 0 and Clamp(5, 10, 3) == 10 and Clamp(12, 10, 3) == 3)
assert(raises(Clamp, "x", 0, 1) and raises(Clamp, 1, 2))
assert(Max(3) == 3 and Max(1, 7, -2) == 7 and Min(1, 7, -2) == -2)
assert(Max() == 0 and Min() == 0, "no argument: reported, 0")
assert(Max(1, "x") == 0 and Min(1, 2, {}) == 0, "the first non-number stops with 0")

-- Flags.
assert(SetFlag(1, 6, true) == 7 and SetFlag(7, 6, false) == 1 and SetFlag(1, 6) == 0)
assert(IsFlagSet(5, 4) and not IsFlagSet(5, 2) and IsFlagSet(5) == false)

-- Angles and roots: {function, argument(s)..., result}.
for i, c in ipairs{
  {AngleNormalize, -1, 359}, {AngleNormalize, -360, 0}, {AngleNormalize, 720, 0}, {AngleNormalize, 359, 359},
  {AngleNormalize, -361, 359}, {AngleNormalize, -2147483647 - 1, 232},
  {sin, 90, 4096}, {sin, 0, 0}, {sin, -90, -4096}, {cos, 0, 4096}, {cos, 90, 0}, {cos, 180, -4096},
  {asin, 4096, 90}, {asin, -4096, -90}, {asin, 0, 0}, {acos, 4096, 0}, {acos, 0, 90}, {acos, -4096, 180},
  {atan, 1, 1, 45}, {atan, 0, -1, 180}, {atan, 0, 0, 0}, {atan, -1, 0, -90}, {atan, 1, 2, 27},
  {sqrt, 16, 4}, {sqrt, 100, 10}, {sqrt, 99, 9}, {sqrt, -1, 0}, {sqrt, 2147483647, 46340},
  {abs, -5, 5}, {abs, 5, 5}, {abs, -2147483647 - 1, -2147483647 - 1},
  {sin, "x", 0}, {atan, 1, 0},
} do
  local n = #c
  assert(c[1](unpack(c, 2, n - 1)) == c[n], "case " .. i)
end

-- Random streams: n <= 0 gives 0 without drawing; a seed repeats a sequence.
assert(AsyncRand(0) == 0 and AsyncRand(-5) == 0 and AsyncRand(1) == 0)
for _ = 1, 20 do
  local r = AsyncRand(10)
  assert(r >= 0 and r < 10)
end
AsyncSetSeed(77)
local a1, a2 = AsyncRand(1000000), AsyncRand(1000000)
AsyncSetSeed(77)
assert(AsyncRand(1000000) == a1 and AsyncRand(1000000) == a2)
assert(raises(AsyncRand, "x") and raises(AsyncSetSeed))
assert(SyncRand(0) == 0 and SyncRand(10) == 0, "no game session: reported, 0")
SyncSetSeed(1)

-- Output.
OutputDebugString("intmath.lua: debugger output\n")
OutputDebugString(12)
ConsolePrint("intmath.lua: a console error line")
assert(raises(OutputDebugString, {}) and raises(ConsolePrint, nil))

-- Colours.
assert(RGB(255, 0, 0) == -65536 and RGB(256, 0, 0) == 0xFF000000 and RGBA(1, 2, 3, 4) == 0x04010203)
local r, g, b, alpha = GetRGBA(RGBA(10, 20, 30, 200))
assert(r == 10 and g == 20 and b == 30 and alpha == 200)
r, g, b = GetRGB(RGB(1, 2, 3))
assert(r == 1 and g == 2 and b == 3 and select("#", GetRGB(RGB(1, 2, 3))) == 3)
assert(select("#", GetRGB()) == 0)
assert(SetA(RGB(1, 2, 3), 0) == 0x00010203 and SetR(0x11223344, 0x1FF) == 0x11FF3344)
assert(SetG(0x11223344, 0) == 0x11220044 and SetB(0x11223344, 0xAB) == 0x112233AB)
assert(RGB(1, 2) == 0 and SetR(1) == 0)
local c1, c2 = RGBA(0, 100, 200, 0), RGBA(100, 200, 0, 254)
assert(InterpolateRGB(c1, c2, 1, 2) == RGBA(50, 150, 100, 127))
assert(InterpolateRGB(c1, c2, 5, 0) == c1 and InterpolateRGB(c1, c2, 0, 1) == c1 and InterpolateRGB(c1, c2, 1, 1) == c2)
assert(InterpolateRGB(RGBA(0, 0, 0, 0), RGBA(200, 0, 0, 0), 2, 1) == RGBA(144, 0, 0, 0), "extrapolation wraps in 8 bits")
assert(InterpolateRGB(c1, c2, 1) == 0)
