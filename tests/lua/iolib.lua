-- The engine's io over the native file system: open modes, read formats,
-- lines, seek, write, listfiles, metadata, default files. Scripts write only
-- below the user folders, reached through "write" (TEST_WRITE_FOLDER).

local dir = TEST_WRITE_FOLDER .. "io-" .. os.time() .. "-" .. string.match(tostring({}), "%x+$")
local function path(name) return dir .. "/" .. name end
local function raises(text, f, ...)
  local ok, err = pcall(f, ...)
  return not ok and string.find(err, text, 1, true) ~= nil, err
end
local function write(name, text, mode)
  local f = assert(io.open(path(name), mode or "w"))
  assert(f:write(text) == true)
  f:close()
end
local function read(name, mode)
  local f = assert(io.open(path(name), mode or "r"))
  local text = f:read("*a")
  f:close()
  return text
end

assert(io.createpath(dir) == true and io.createpath(dir) == true, "an existing folder is success")
assert(io.createpath(dir .. "/sub") and io.exists(dir .. "/sub"))

-- Missing files: nil and the category text only.
local f, err = io.open(path("missing.txt"))
assert(f == nil and type(err) == "string" and not string.find(err, "missing", 1, true), err)

-- Text mode ends lines at CR LF; binary mode at LF.
write("lines.txt", "a\r\nb", "wt")
f = io.open(path("lines.txt"), "rt")
assert(f:read() == "a" and f:read("*l") == "b" and f:read() == nil)
f:close()
f = io.open(path("lines.txt"), "r")
assert(f:read() == "a\r" and f:read() == "b" and f:read() == nil)
f:close()
local seen = {}
for line in io.lines(path("lines.txt")) do seen[#seen + 1] = line end
assert(#seen == 2 and seen[1] == "a\r" and seen[2] == "b")
write("cr.txt", "x\ry\n\nz")
f = io.open(path("cr.txt"))
assert(f:read() == "x\ry" and f:read() == "" and f:read() == "z", "LF before CR in binary mode")
f:close()

-- Byte counts and the end test.
write("bytes.bin", "ab\255")
f = io.open(path("bytes.bin"))
assert(f:read(0) == "" and f:read(2) == "ab" and f:read(0) == "", "before a 0xFF byte: not the end")
assert(f:read(5) == "\255" and f:read(0) == nil and f:read(1) == nil and f:read("*a") == "")
f:close()
f = io.open(path("bytes.bin"))
local a, b, c = f:read(1, 1, 5)
assert(a == "a" and b == "b" and c == "\255")
a, b, c = f:read(1, 1, 1)
assert(a == nil and b == nil and c == nil and select("#", f:read(1, 1)) == 1, "reading stops at the first failure")
f:close()

-- Numbers: atol stops at the first non-digit; the position passes the digits only.
write("num.txt", "123abc")
f = io.open(path("num.txt"))
assert(f:read("*n") == 123 and f:read(1) == "a")
f:close()
write("neg.txt", "-5")
f = io.open(path("neg.txt"))
assert(f:read("*n") == -5 and f:seek() == 0 and f:read(2) == "-5", "the position stays at the sign")
f:close()

-- Writing numbers and strings; seeking.
write("mixed.txt", "")
f = io.open(path("mixed.txt"), "r+")
assert(f:write(12, "x") == true and f:seek("set") == 0 and f:read("*a") == "12x")
f:close()
write("ten.txt", "0123456789")
f = io.open(path("ten.txt"), "r+")
assert(f:seek("end", -1) == 9 and f:read(1) == "9" and f:seek("cur", -3) == 7 and f:seek("set", 100) == 100)
assert(f:read(1) == nil and f:write("!") == true and f:seek("end") == 101)
f:close()
assert(string.len(read("ten.txt")) == 101 and string.sub(read("ten.txt"), 101) == "!")
-- A write whose end passes 4 GB fails and leaves the file as it was.
f = io.open(path("ten.txt"), "r+")
assert(f:seek("set", -1) == -1)
local ok, err = f:write("ab")
assert(ok == nil and err == "Block Error", tostring(err))
f:close()
assert(string.len(read("ten.txt")) == 101)

-- Append modes open an existing file at its end, or create it.
write("log.txt", "one")
f = assert(io.open(path("log.txt"), "a"))
assert(f:seek() == 3 and f:write("two") and f:close())
assert(read("log.txt") == "onetwo")
f = assert(io.open(path("new.txt"), "a+"))
assert(f:write("fresh") and f:seek("set") == 0 and f:read("*a") == "fresh")
f:close()

-- Listing.
write("sub/deep.txt", "d")
local all = io.listfiles(dir)
local names = {}
for _, p in ipairs(all) do names[string.match(p, "[^/]+$")] = true end
assert(names["deep.txt"] and names["log.txt"] and names["ten.txt"], table.concat(all, ","))
local flat = io.listfiles(dir, "*", "flat")
for _, p in ipairs(flat) do assert(not string.find(p, "deep.txt", 1, true)) end
assert(#io.listfiles(dir, "*.bin") == 1)
assert(io.listfiles() == nil and select("#", io.listfiles(1)) == 0, "bad calls are reported")

-- Metadata.
local os_path = io.getmetadata(path("ten.txt"), "os_path")
assert(type(os_path) == "string" and string.find(os_path, "ten.txt", 1, true), tostring(os_path))
local stamp = io.getmetadata(path("ten.txt"), "modification_time")
assert(string.match(stamp, "^%d%d%d%d%-%d%d%-%d%d%-%d%d%-%d%d%-%d%d%-%d%d%d%d$"), stamp)
assert(io.getmetadata(path("ten.txt"), "creation_time", false))
assert(io.getmetadata(path("missing.txt"), "modification_time") == nil)
assert(select("#", io.getmetadata(path("ten.txt"))) == 0)

-- Types, misuse, default files.
f = io.open(path("ten.txt"))
assert(io.type(f) == "file" and string.find(tostring(f), "^file %(") and f:close())
assert(io.type(f) == "closed file" and tostring(f) == "file (closed)" and io.type(5) == nil)
assert(raises("attempt to use a closed file", f.read, f))
assert(raises("bad file", io.read) and raises("bad file", f.read, 5))
assert(raises("invalid option", f.read, f, "x") or raises("closed", f.read, f, "x"))
local g = io.open(path("ten.txt"))
assert(raises("invalid option", g.read, g, "x") and raises("invalid format", g.read, g, "*q"))
assert(raises("obsolete option `*w' to `read'", g.read, g, "*w"))
local it = g:lines()
g:close()
assert(raises("file is already closed", it))
assert(raises("`popen' not supported", io.popen, "ls") and raises("`tmpfile' not supported", io.tmpfile))
assert(raises("bad argument #1", io.lines, path("missing.txt")))
assert(raises("missing", io.input, path("missing.txt")))
io.output(path("out.txt"))
assert(io.write("via ", 2, " defaults") == true and io.close() == true)
io.input(path("out.txt"))
assert(io.read("*a") == "via 2 defaults")
local lines = 0
for _ in io.lines() do lines = lines + 1 end
assert(lines == 0 and io.type(io.input()) == "file", "lines of the default input leave it open")
io.close(io.input())
assert(io.flush == nil or raises("attempt to use a closed file", io.flush))

-- Removal through os.
for _, name in ipairs{"lines.txt", "cr.txt", "bytes.bin", "num.txt", "neg.txt", "mixed.txt", "ten.txt",
                      "log.txt", "new.txt", "out.txt", "sub/deep.txt", "sub"} do
  assert(os.remove(path(name)) == true, name)
end
assert(os.remove(dir) == true)
local ok2, err2 = os.remove(dir)
assert(ok2 == nil and type(err2) == "string")
