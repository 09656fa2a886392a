-- The engine's script host: libraries, registration and bindings.

assert(math == nil, "Lua's own math is not opened")
assert(io.popen and not pcall(io.popen, "ls") and io.listfiles and os.exec, "io and os are the engine's own")
assert(type(coroutine) == "table" and type(table) == "table" and type(string) == "table")
assert(type(package) == "table" and type(debug) == "table")
assert(type(lfs) == "table" and type(lfs.attributes) == "function")
assert(type(package.preload["socket.core"]) == "function")
local socket = require "socket.core"
assert(type(socket.tcp) == "function", "socket.core loads without any file on disk")

assert(const.ZOK_EDITOR == 1 and const.TCFG_USE_VISIBLE_HEIGHTMAP == 1)
assert(collectgarbage("count") > 0)

-- Configuration variables.
assert(GetVar("terminal.ReceiveMouseMove") == 0)
local value, kind = GetVar("terminal.ReceiveMouseMove")
assert(kind == "int")
assert(SetVar("terminal.ReceiveMouseMove", "0x10") == true)
assert(GetVar("terminal.ReceiveMouseMove") == 16)
assert(SetVar("terminal.ReceiveMouseMove", true) and GetVar("terminal.ReceiveMouseMove") == 1)
assert(SetVar("terminal.ReceiveMouseMove", {}) == nil, "a table is refused without raising")
assert(GetVar("terminal.ReceiveMouseMove") == 1)
assert(SetVar("no.such.var", 1) == nil and GetVar("no.such.var") == nil)
assert(Touch("terminal.ReceiveMouseMove") == true and Touch("nope") == nil)
local vars = EnumVars("terminal.")
assert(vars.ReceiveMouseMove == 1)
assert(next(EnumVars("no prefix has this")) == nil)
assert(EnumVars("")["terminal.ReceiveMouseMove"] == 1)
assert(EnumVars() == nil, "a bad call is reported, not raised")
SetVar("terminal.ReceiveMouseMove", 0)

-- The line trace.
local function record() LuaLineDebugHook(nil, "line", 0, "") end
for i = 1, 3 do record() end
local dump = LuaBacktraceDump(2)
local _, lines = string.gsub(dump, "\n", "")
assert(lines == 2, dump)
assert(string.find(dump, "[Inline source] host.lua", 1, true), dump)
assert(LuaBacktraceDump("x") == nil)

-- The network values and the engine's socket select are registered with the
-- state: "Network" and the compression globals, and select_ms on socket.core.
assert(type(Network) == "table" and type(Network.Serialize) == "function")
assert(type(Compress) == "function" and type(Decompress) == "function" and type(IsCompressed) == "function")
local core = require("socket.core")
assert(type(core.select) == "function" and type(core.select_ms) == "function")
