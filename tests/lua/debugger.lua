-- The debugger interface: stepping and breakpoints drive g_LuaDebugger:Break.

local code = [[
local function callee()
  local a = 1
  return a
end
function Stepper()
  local x = callee()
  local y = 2
  return x + y
end
function Caller()
  local r = Stepper()
  return r
end]]
assert(loadstring(code, "@Data/Step.lua"))()

-- Break records where execution stopped (the interrupted function is three
-- levels up: Break, the chunk that calls it, then the hooked function) and
-- answers with the next queued command, as the remote debugger would.
local stops, commands = {}, {}
g_LuaDebugger = {}
function g_LuaDebugger:Break()
  local info = debug.getinfo(3, "Sl")
  stops[#stops + 1] = info.short_src .. ":" .. info.currentline
  local command = table.remove(commands, 1)
  if command then
    DebuggerStep(command)
  end
end

local function run(queued)
  stops, commands = {}, queued
  DebuggerSetHook()
  local result = Caller()
  debug.sethook()
  assert(result == 3)
  return table.concat(stops, " ")
end

DebuggerClearBreakpoints()
assert(run({}) == "", "no breakpoint, no step: no stop")

-- A mixed-case source name matches the lower-cased short source.
assert(DebuggerAddBreakpoint("DATA/Step.LUA", 6) == nil)
assert(run({}) == "Data/Step.lua:6")

-- Step into enters the callee; step out returns to the line after the call.
local trace = run({"STEP INTO", "step out", "Step Over", "step over"})
assert(trace == "Data/Step.lua:6 Data/Step.lua:2 Data/Step.lua:7 Data/Step.lua:8 Data/Step.lua:12", trace)

-- Step over a line that calls a function stops on the next line of the same
-- function, not inside the callee; at a return it stops in the caller.
trace = run({"step over", "step over", "step over"})
assert(trace == "Data/Step.lua:6 Data/Step.lua:7 Data/Step.lua:8 Data/Step.lua:12", trace)

-- An unknown mode changes nothing: execution runs on to the end.
trace = run({"jump"})
assert(trace == "Data/Step.lua:6", trace)

DebuggerClearBreakpoints()
assert(run({}) == "")

-- Hooks belong to threads: hooking the main thread leaves the existing
-- coroutines alone until the debugger hooks each one (a coroutine made
-- later starts with its creator's hook, as Lua does).
DebuggerAddBreakpoint("data/step.lua", 7)
stops = {}
local co = coroutine.create(Stepper)
local co2 = coroutine.create(Stepper)
DebuggerSetHook()
assert(coroutine.resume(co))
assert(#stops == 0, "a coroutine is not hooked by hooking the main thread")
DebuggerSetHook(co2)
assert(coroutine.resume(co2))
assert(table.concat(stops, " ") == "Data/Step.lua:7")
debug.sethook()
DebuggerClearBreakpoints()

-- Bad calls are reported, not raised.
assert(DebuggerStep(2) == false and DebuggerStep() == false)
assert(DebuggerAddBreakpoint("x") == false and DebuggerAddBreakpoint(1, "x") == false)
assert(DebuggerSetHook("not a thread") == nil)
