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
