-- The engine's Lua build: numbers are 32-bit integers.

assert(7 / 2 == 3)
assert(-7 / 2 == -3)
assert(7 % 3 == 1)
assert(-7 % 3 == -1, "remainder takes the sign of the dividend, as in C")
assert(2 ^ 10 == 1024)
assert(2 ^ -1 == 0)
assert(3.9 == 3 and -3.9 == -3, "a fractional part is truncated toward zero")
assert(0x10 == 16 and 0XfF == 255)
assert(0xFFFFFFFF == -1 and 0xFF000000 < 0, "hexadecimal numerals wrap to 32 bits")
assert(2147483647 + 1 == -2147483647 - 1, "overflow wraps around")
assert(2147483648 == 2147483647 and -99999999999 == -2147483647, "decimal numerals saturate")

assert(tostring(5) == "5")
assert(tostring(-12) == "-12")
assert(tostring(10 / 4) == "2")
assert("n" .. 3 == "n3")

assert(tonumber("42") == 42)
assert(tonumber("0x1F") == 31)
assert(tonumber("  12  ") == 12)
assert(tonumber("2.75") == 2)
assert(tonumber("-2.75") == -2)
assert(tonumber("abc") == nil)
assert(tonumber("1e3") == nil, "no exponents in an integer build")
assert(tonumber("") == nil)
assert("10" + 5 == 15)

local function raises(f, ...)
  local ok, err = pcall(f, ...)
  return not ok and string.find(err, "Division by zero", 1, true) ~= nil
end
assert(raises(function() return 1 / 0 end), "a constant division by zero raises when it runs")
assert(raises(function() return 5 % 0 end))
assert(raises(function() return 1 / (2 - 2) end), "folded constants reach the same check")
local zero = 0
assert(raises(function() return 10 / zero end))
assert(raises(function() return "10" % "0" end), "the coercing path checks too")
assert(raises(function() if false then return 1 / 0 end return 1 / zero end))
local ok = pcall(function() if false then local x = 1 / 0 end end)
assert(ok, "a division by zero that never runs raises nothing")

local intmin = -2147483647 - 1
assert(intmin / -1 == intmin and intmin % -1 == 0, "INT_MIN / -1 wraps instead of trapping")

assert(math == nil, "the standard math library is not opened")

local t = {}
for i = 1, 10 do t[i] = i * i end
assert(#t == 10 and t[10] == 100)
local sum = 0
for i = 10, 1, -3 do sum = sum + i end
assert(sum == 10 + 7 + 4 + 1)
assert(string.format("%d|%5.2f", 7, 3) == "7| 3.00")

-- Byte code whose loop preparation is replaced by a jump to the loop step
-- passes the code checker; the step itself refuses slots that are not
-- numbers, so no other value is ever read as a number.
local function skipPrep(f)
  -- FORPREP A=1 sBx=1 becomes JMP sBx=1, landing on the FORLOOP.
  local code, n = string.dump(f):gsub("\96%z%z\128", "\22\0\0\128")
  assert(n == 1, "one loop preparation")
  local g, err = loadstring(code)
  assert(g, err)
  return g
end
local cases = {
  {function(x) for i = x, x, 1 do return i end end, "initial value"},
  {function(x) for i = 1, x, 1 do return i end end, "limit"},
  {function(x) for i = 1, 1, x do return i end end, "step"},
}
for _, case in ipairs(cases) do
  local f = skipPrep(case[1])
  for _, v in ipairs({{}, "1", print, coroutine.create(function() end), true}) do
    local ok, err = pcall(f, v)
    assert(not ok and string.find(err, "'for' " .. case[2] .. " must be a number", 1, true), err)
  end
  assert(pcall(f, 1), "numbers pass")
end
