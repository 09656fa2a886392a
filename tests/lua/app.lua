-- The application's script tables, its queries and the table "Utf8".

-- Registration: names in their tables, constants beside them.
assert(type(GetAppName) == "function" and type(Version) == "function")
assert(type(Utf8) == "table" and type(Utf8.len) == "function")
assert(type(IsFolderSynched) == "function" and type(IsFolderUnpacked) == "function")
assert(type(game) == "table" and type(game.ConvertToOSPath) == "function")
assert(GetAppName ~= game.GetAppName and game.len == nil, "each function lives in its own table")
assert(type(AuthenticateFile) == "function" and type(ObfuscateData) == "function" and type(Entangle) == "function")
assert(type(DownloadBegin) == "function" and type(ReportBugEnd) == "function" and game.DownloadBegin == nil)
assert(type(game.KeybindingsActivate) == "function" and type(game.AreKeybindingsActive) == "function")
local constants = { sibmAdd = 1, sibmMul = 0, sibmPremul = 2, ptLineList = 1, ptLineStrip = 2,
  ptTriList = 3, ptTriStrip = 4, ptTriFan = 5, ptPointList = 6 }
for name, value in pairs(constants) do
  assert(const[name] == value, name)
end

-- Application and system queries.
assert(game.IsDemoMode() == true)
assert(GetBuildType() == "goldmaster")
assert(IsDeveloper() == false and NoMusicForDevs() == false)
assert(StartInSafeMode() == true, "the test host starts in safe mode")
ClearSafeModeFlag()
assert(StartInSafeMode() == false)
assert(IsAltLanguage() == false)
assert(type(GetProcessorDescription()) == "string" and GetProcessorDescription() ~= "")
assert(type(IsThereInternetConnection()) == "boolean")
local t0 = GetClock()
assert(type(t0) == "number" and GetClock() >= t0)
assert(string.sub(GetExecDirectory(), -1) == "/")
assert(type(GetUsername()) == "string" and GetUsername() ~= "")
local text, number = Version()
assert(type(text) == "string" and type(number) == "number")

-- No "config.ini" here: every key is missing.
assert(GetConfigKey("Engine", "LuaMemory") == 0)
assert(GetConfigStrKey("Engine", "LuaMemory") == nil)
assert(select("#", GetConfigStrKey("Engine")) == 0, "a bad call is reported and returns nothing")

-- Clipboard.
CopyToClipboard("héllo")
assert(GetFromClipboard() == "héllo")
assert(select("#", CopyToClipboard(1)) == 0)

-- Native paths and folders.
local osPath = game.ConvertToOSPath("app.lua")
assert(type(osPath) == "string" and string.find(osPath, "app.lua", 1, true), osPath)
assert(game.ConvertToOSPath() == nil)
lfs.mkdir("apptmp")
assert(IsFolderUnpacked("apptmp") == true and IsFolderSynched("apptmp") == false)
lfs.mkdir("apptmp/.svn")
local synched = IsFolderSynched("apptmp")
lfs.rmdir("apptmp/.svn")
lfs.rmdir("apptmp")
assert(synched == true)
assert(IsFolderUnpacked("no such folder") == false and IsFolderSynched("no such folder") == false)
assert(IsFolderUnpacked(7) == false and IsFolderSynched() == false, "bad calls give false")

-- Dialogs cannot show without a display: a cancel.
assert(select("#", OpenBrowseDialog("", "All\0*.*\0")) == 0)
assert(select("#", SaveBrowseDialog("", "All\0*.*\0", "name.txt")) == 0)
assert(select("#", OpenBrowseDialog("only one")) == 0, "one argument opens an empty dialog")
local none, err = OpenBrowseDialog("bad<name", "All\0*.*\0", true)
assert(none == nil and type(err) == "string" and err ~= "", "a folder with a bad name gives nil and the error")
DebugPrint("app.lua writes one log line")

-- Utf8: bytes that are not continuation bytes are characters.
local two = "\195\169\195\169" -- two 2-byte characters
assert(Utf8.len("") == 0 and Utf8.len(two) == 2 and Utf8.len("abc") == 3)
assert(Utf8.len() == 0 and Utf8.len(5) == 0, "bad calls give 0")

local s = "a\195\169b" -- "a", a 2-byte character, "b"
local cases = {
  { 0, 1, 1 }, { 0, 2, 3 }, { 0, 3, 4 }, { 0, 9, 4 }, { 3, -1, 1 }, { 3, -2, 0 }, { 1, 0, 1 },
  { 4, 1, 0 }, { 9, -1, 0 }, { -1, 1, 0 },
}
for _, c in ipairs(cases) do
  local got = Utf8.Advance(s, c[1], c[2])
  assert(got == c[3], "Advance(" .. c[1] .. ", " .. c[2] .. ") gave " .. tostring(got))
end
assert(Utf8.Advance(s, 0) == 0)

local function pos(text, index) return { Utf8.GetCharPos(text, index) } end
local p = pos(two, 0)
assert(p[1] == 0 and p[2] == 2, "index 0 is the first character")
p = pos(s, 1)
assert(p[1] == 1 and p[2] == 3)
p = pos(s, 2)
assert(p[1] == 3 and p[2] == 4)
p = pos(s, 5)
assert(p[1] == 4 and p[2] == 4, "past the end both stand at the end")
assert(select("#", Utf8.GetCharPos(s)) == 1 and Utf8.GetCharPos(s) == 0, "a bad call gives a single 0")

local word = "1\195\169Z" -- "1", "é", "Z"
assert(Utf8.IsAlpha(word, 1) == false)
assert(Utf8.IsAlpha(word, 2) == true, "letters beyond ASCII count")
assert(Utf8.IsAlpha(word, 3) == true)
assert(Utf8.IsAlpha(word, 0) == false and Utf8.IsAlpha(word, 4) == false)
assert(Utf8.IsAlpha("\226\130\172", 1) == false, "the euro sign is no letter")
assert(Utf8.IsAlpha(word) == 0, "a bad call gives the number 0")
