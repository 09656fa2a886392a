-- The game-pad table without the game-pad service.

assert(type(XInput) == "table")
assert(XInput.IsEnabled() == false)
assert(XInput.MaxControllers() == 0)
assert(XInput.IsControllerConnected(0) == false)
assert(XInput.IsControllerConnected("0") == false, "a bad argument is reported, not raised")
assert(select("#", XInput.__GetState(0)) == 0)
assert(select("#", XInput.__GetState()) == 0)
XInput.SetRumble(0, 100, 100)
XInput.SetRumble(0)
