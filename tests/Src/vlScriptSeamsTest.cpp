// The running sample reaches what the scripts ask of the renderer: a probe
// appended to the sample's class set-up resolves every listed script
// function in the running program, calls the renderer's housekeeping
// functions, asks for the terrain pictures and changes a grass option; the
// run then shows the files written and the grass rebuilt, and no script
// call met a nil value.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "tests/ZAD/frame/reScriptNames.h"
#include "vlProgramRun.h"

namespace {

namespace fs = std::filesystem;
using namespace ProgramTest;

// The listed names as a script table of tables ("_G" for the globals,
// "@name" for a metatable of the registry).
std::string ScriptNameTable()
{
    std::ostringstream lua;
    lua << "SeamNames = {\n";
    for (const scriptnames::Table& table : scriptnames::RegisteredTables()) {
        lua << "  {\"" << (*table.m_szTable ? table.m_szTable : "_G") << "\", {";
        for (const char* szName : table.m_Names)
            lua << "\"" << szName << "\", ";
        lua << "}},\n";
    }
    lua << "}\n";
    return lua.str();
}

const char* const kProbe = R"(
local function SeamProbe()
  local missing = {}
  local count = 0
  for _, entry in ipairs(SeamNames) do
    local t = entry[1]:sub(1, 1) == "@" and debug.getregistry()[entry[1]:sub(2)] or _G[entry[1]]
    for _, name in ipairs(entry[2]) do
      count = count + 1
      if type(t) ~= "table" or type(t[name]) ~= "function" then
        missing[#missing + 1] = entry[1] .. "." .. name
      end
    end
  end
  SampleSay("seams: " .. count .. " names, missing " .. #missing .. " " .. table.concat(missing, " "))
  game.SetParticleDetail(300)
  SampleSay("seams: particle detail " .. tostring(game.GetParticleDetail()))
  game.ParticlesReload()
  game.PrecompileShaders()
  local font = UIL.GetFontID("DejaVu Sans, 12")
  SampleSay("seams: font " .. type(UIL.GetFont()) .. ", " .. tostring(UIL.GetFontDescription(font)))
  terrain.SaveTerrainTextures()
  terrain.SaveBakedTerrainToFile("AppData/seams-baked.tga")
  SetVar("zad.GrassDensity", 50)
  SampleSay("seams: probed")
end

local seamFrames = 0
local sampleOnRender = terminal.OnRender
function terminal.OnRender(...)
  seamFrames = seamFrames + 1
  if seamFrames == 3 then SeamProbe() end
  if sampleOnRender then return sampleOnRender(...) end
end
)";

// The file of that name anywhere below the run's folder; empty when none.
std::string FindFile(const std::string& root, const char* szName)
{
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.path().filename() == szName)
            return entry.path().string();
    return std::string();
}

TEST_F(ProgramRun, TheRunningSampleReachesEveryListedScriptFunctionAndTheTerrainRequests)
{
    const std::string autorun = m_Game + "/Data/ZOK/autorun.lua";
    Write(autorun, ReadText(autorun) + "\n" + ScriptNameTable() + kProbe);
    ASSERT_EQ(Run(), 0) << m_Error;
    const std::string log = Log();
    ExpectInOrder(log, {"realm Meadow started", "main loop starts", "sample: seams: ", "sample: seams: probed",
                        "main loop ended"});
    EXPECT_NE(log.find(" missing 0 "), std::string::npos) << log.substr(log.find("sample: seams: "), 2000);
    // Lua says "attempt to call field ... (a nil value)" for a missing function.
    EXPECT_EQ(log.find("(a nil value)"), std::string::npos);
    EXPECT_NE(log.find("sample: seams: particle detail 300"), std::string::npos);
    EXPECT_NE(log.find("sample: seams: font string, DejaVu Sans, 12"), std::string::npos);
    EXPECT_NE(log.find("Grass: every cell is built again"), std::string::npos);
    // The terrain pictures: the baked image twice and the normal map, each
    // an uncompressed true-colour TGA.
    for (const char* szName : {"terrain.diff.tga", "seams-baked.tga", "terrain.norm.tga"}) {
        const std::string path = FindFile(m_Root, szName);
        ASSERT_FALSE(path.empty()) << szName;
        RgbImage image;
        EXPECT_TRUE(ReadTga(path, image)) << path;
        EXPECT_GT(image.m_nWidth, 0) << path;
    }
}

} // namespace
