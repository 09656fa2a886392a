-- The engine's os library, the global replacements, require over the
-- virtual file system, utf8 and table.foreachv.

local function raises(text, f, ...)
  local ok, err = pcall(f, ...)
  return not ok and string.find(err, text, 1, true) ~= nil, err
end

-- Time.
local t = os.date("*t", 86400 * 365)
assert(t.year == 1971 and t.month >= 1 and t.month <= 12 and t.day >= 1)
assert(os.date("!%Y-%m-%d %H:%M", 0) == "1970-01-01 00:00")
assert(raises("`date' format too long", os.date, ""))
assert(raises("`date' format too long", os.date, string.rep("%c", 100)))
assert(os.time{year = 2000, month = 1, day = 1, hour = 0} == os.time{year = 2000, month = 1, day = 1, hour = 0})
assert(os.time{year = 2000, month = 1, day = 2} - os.time{year = 2000, month = 1, day = 1} == 86400)
assert(raises("field `day' missing in date table", os.time, {year = 2000, month = 1}))
assert(os.time{year = 2037, month = 1, day = 1} > 0 and os.time{year = 2040, month = 1, day = 1} == nil,
       "a time past 2038 does not fit 32 bits")
assert(os.difftime(10, 4) == 6 and os.difftime(10) == 10)
assert(os.clock() % 1000 == 0)
assert(raises("`tmpname' not supported", os.tmpname))
assert(os.getenv("PATH") ~= nil and os.getenv("VELLORA_NO_SUCH_VARIABLE") == nil)
assert(type(os.setlocale()) == "string" and os.setlocale(nil, "numeric") ~= nil)
os.sleep(1)

-- os.exec through the shell.
local code, out, err, pid = os.exec{command = "echo hello; echo oops 1>&2; exit 3", wait = true}
assert(code == 3 and out == "hello\n" and err == "oops\n" and pid > 0)
code, out, err = os.exec{command = "true", wait = true}
assert(code == 0 and out == nil and err == nil, "nothing printed gives nil")
code, out = os.exec{command = "cat", stdin = "fed \0 exactly", wait = true}
assert(code == 0 and out == "fed \0 exactly")
code, out, err, pid = os.exec("true")
assert(code == 0 and out == nil and err == nil and pid > 0, "without waiting it returns at once")
code, out = os.exec{command = 7, wait = true, hidden = true, minimized = true, title = "seven"}
assert(code == 127, "a number is the command's text")
code, out = os.exec{command = "head -c 300000 /dev/zero | tr '\\0' x", wait = true}
assert(code == 0 and string.len(out) == 300000, "output larger than a pipe is drained while waiting")
assert(raises("table or string expected.", os.exec, true))
assert(raises("no command to execute.", os.exec, {}))
assert(raises("no command to execute.", os.exec, "") and raises("no command to execute.", os.exec, {command = ""}))
assert(raises("'command' string expected", os.exec, {command = {}}))
assert(raises("'stdin' should be a string", os.exec, {command = "true", stdin = 1}))
assert(raises("'wait' should be a boolean", os.exec, {command = "true", wait = 1}))
assert(raises("'title' should be a string", os.exec, {command = "true", title = true}))
assert(raises("'hidden' should be a boolean", os.exec, {command = "true", hidden = "yes"}))
assert(raises("'minimized' should be a boolean", os.exec, {command = "true", minimized = 0}))

-- assert reports and returns; only a call without arguments raises.
assert(raises("value expected", assert))
local x, y = assert(1, "m")
assert(x == 1 and y == "m")
assert(raises("string expected", assert, false, {}))

-- loadfile, dofile and require over the virtual file system.
local chunk = loadfile("fixtures/modules/values.lua")
assert(type(chunk) == "function" and select("#", chunk()) == 3)
local nothing, message = loadfile("fixtures/modules/missing.lua")
assert(nothing == nil and string.find(message, "cannot read fixtures/modules/missing.lua", 1, true), message)
nothing, message = loadfile("fixtures/modules/broken.lua")
assert(nothing == nil and string.find(message, "fixtures/modules/broken.lua", 1, true), message)
assert(select("#", loadfile()) == 0 and select("#", dofile(1)) == 0, "bad calls are reported")
local one, two, three = dofile("FIXTURES/Modules/Values.lua")
assert(one == 1 and two == 2 and three == 3 and pc_dofile == dofile)
assert(raises("cannot read", dofile, "fixtures/none.lua"))
package.path = "fixtures/nowhere/?.lua;;fixtures/modules/?.lua"
local inner = require "pkg.inner"
assert(inner.name == "pkg.inner" and inner.args[1] == "pkg.inner" and package.loaded["pkg.inner"] == inner)
local ok, why = pcall(require, "pkg.absent")
assert(not ok and string.find(why, "no file 'fixtures/nowhere/pkg/absent.lua'", 1, true)
  and string.find(why, "no file 'fixtures/modules/pkg/absent.lua'", 1, true), why)
assert(raises("error loading module 'broken' from file 'fixtures/modules/broken.lua'", require, "broken"))
-- No native code: no loadlib, no C searchers, an empty cpath; a ".so"
-- named like a module is not even looked for.
assert(package.loadlib == nil and package.cpath == "" and #package.loaders == 2)
package.cpath = "./?.so;fixtures/modules/?.so"
ok, why = pcall(require, "pkg.native")
assert(not ok and not string.find(why, ".so", 1, true), why)
package.path = {}
assert(raises("'package.path' must be a string", require, "anything"))

-- utf8 on multi-byte text: "ä" is two bytes, "€" three, "𝄞" four.
local text = "\195\164b\226\130\172\240\157\132\158"
assert(utf8.len(text) == 4 and utf8.len("\195\164b") == 2 and utf8.len("") == 0)
assert(utf8.len("ab\0cd") == 2, "counting stops at a zero byte")
assert(utf8.sub("\195\164b", 2, 2) == "b" and utf8.sub(text, 1, 1) == "\195\164")
assert(utf8.sub(text, 3) == "\226\130\172\240\157\132\158" and utf8.sub(text, -2, -2) == "\226\130\172")
assert(utf8.sub(text, 2, 100) == "b\226\130\172\240\157\132\158" and utf8.sub(text, 5) == "" and utf8.sub(text, 3, 2) == "")
assert(utf8.sub(text, -100, 1) == "\195\164" and utf8.sub(text, 0) == text)
assert(utf8.byte("\195\164b", 0) == 228 and utf8.byte("\195\164b", 1) == 98 and utf8.byte(text, 2) == 0x20AC)
assert(utf8.byte(text, 4) == 0 and utf8.byte(text, 100) == 0 and utf8.byte(text, -1) == 228)
assert(utf8.len(1) == 0 and utf8.sub("a") == 0 and utf8.byte("a") == 0, "bad calls are reported and give 0")

-- table.foreachv.
assert(table.foreachv({1, 2, 3}, function(v) if v ~= 1 then return v end end) == 2)
assert(select("#", table.foreachv({1, 2}, function() end)) == 0)
assert(raises("table expected", table.foreachv, 1, print) and raises("function expected", table.foreachv, {}, 1))
