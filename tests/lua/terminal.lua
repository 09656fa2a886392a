-- The scripts' input-state functions and the key-code constants.

assert(const.vkBackspace == 8, "BACKSPACE gives vkBackspace")
assert(const.vka == 65 and const.vkA == 65, "one-letter names keep their case")
assert(const.vkF1 == 112 and const.vk0 == 48)
assert(const.vkNumpad0 == 96)
for name in pairs(const) do
	if string.sub(name, 1, 2) == "vk" then
		assert(not string.find(name, "[^%w]"), name)
	end
end

assert(terminal.IsKeyPressed(const.vkF1) == false)
assert(terminal.IsKeyToggled(const.vkF1) == false)
assert(terminal.IsKeyPressed("F1") == false, "a bad argument is reported, not raised")
assert(terminal.IsKeyPressed() == false and terminal.IsKeyToggled(1, 2) == false)

local l, r, m = terminal.IsLRMMouseButtonPressed()
assert(l == false and r == false and m == false)
assert(select("#", terminal.IsLRMMouseButtonPressed(1, 2, 3, 4)) == 3)

local pos = terminal.GetMousePos()
assert(pos:z() == nil, "the stored position has no height")
assert(terminal.SetMousePos("here") == nil)
terminal.SetMousePos(point(1, 2))
