// The script reference in docs/api/ against the running program: the probe
// (tests/data/apiProbe.lua), run as the first start-up script, prints every
// function and constant the engine registered; the stubs must name exactly
// those, no more and no fewer.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "vlProgramRun.h"

namespace {

namespace fs = std::filesystem;
using namespace ProgramTest;

// The object method table is documented as the class CObject.
std::string StubName(const std::string& registered)
{
    const std::string prefix = "g_CObjectFuncs.";
    return registered.rfind(prefix, 0) == 0 ? "CObject:" + registered.substr(prefix.size()) : registered;
}

// Names the stubs declare: functions ("function a.b(", "function a:b(",
// "function a(") and constants ("a.b = "). "callbacks.lua" documents the
// functions the scripts define for the engine to call and is left out.
std::set<std::string> StubNames(const std::string& folder)
{
    const auto isWord = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    // The name a line declares, or an empty string.
    const auto declared = [&isWord](const std::string& line) {
        if (line.rfind("function ", 0) == 0) {
            size_t i = 9;
            while (i < line.size() && (isWord(line[i]) || line[i] == '.' || line[i] == ':'))
                ++i;
            return i > 9 && i < line.size() && line[i] == '(' ? line.substr(9, i - 9) : std::string();
        }
        size_t i = 0, nDots = 0;
        while (i < line.size() && (isWord(line[i]) || line[i] == '.')) {
            nDots += line[i] == '.';
            ++i;
        }
        const bool bConstant = nDots == 1 && line.compare(i, 3, " = ") == 0 && line[0] != '.' && line[i - 1] != '.';
        return bConstant ? line.substr(0, i) : std::string();
    };
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() != ".lua" || entry.path().filename() == "callbacks.lua")
            continue;
        std::ifstream in(entry.path());
        for (std::string line; std::getline(in, line);)
            if (const std::string name = declared(line); !name.empty())
                names.insert(name);
    }
    return names;
}

// A declaration as a language server reads it: the parameters of the
// "function ...(a, b)" line, and the names and return lines of the
// "---@param" / "---@return" block above it.
struct StubDeclaration {
    std::vector<std::string> parameters;
    std::vector<std::string> documented;
    int nReturns = 0;
};

std::vector<std::string> SplitParameters(const std::string& list)
{
    std::vector<std::string> names;
    std::istringstream in(list);
    for (std::string name; std::getline(in, name, ',');) {
        const size_t first = name.find_first_not_of(' ');
        if (first != std::string::npos)
            names.push_back(name.substr(first, name.find_last_not_of(' ') - first + 1));
    }
    return names;
}

std::map<std::string, StubDeclaration> StubDeclarations(const std::string& folder)
{
    std::map<std::string, StubDeclaration> declarations;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() != ".lua")
            continue;
        std::ifstream in(entry.path());
        StubDeclaration block;
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("---@param ", 0) == 0) {
                std::string name = line.substr(10, line.find(' ', 10) - 10);
                if (!name.empty() && name.back() == '?')
                    name.pop_back();
                block.documented.push_back(name);
            } else if (line.rfind("---@return ", 0) == 0) {
                ++block.nReturns;
            } else if (line.rfind("function ", 0) == 0) {
                const size_t open = line.find('('), close = line.find(')');
                if (open != std::string::npos && close != std::string::npos && open < close) {
                    block.parameters = SplitParameters(line.substr(open + 1, close - open - 1));
                    declarations[line.substr(9, open - 9)] = block;
                }
                block = StubDeclaration();
            } else if (line.rfind("--", 0) != 0) {
                block = StubDeclaration();
            }
        }
    }
    return declarations;
}

// Every documented parameter is one the declaration takes, in the same
// order: a language server checks calls against the "---@param" lines, so a
// misspelt or missing one makes it report good calls as wrong.
TEST(ApiStubs, EachDocumentedParameterIsOneTheDeclarationTakes)
{
    const auto declarations = StubDeclarations(VELLORA_DOCS_DIR "/api");
    ASSERT_GT(declarations.size(), 1000u);
    std::string wrong;
    for (const auto& [name, d] : declarations)
        if (!d.documented.empty() && d.documented != d.parameters)
            wrong += " " + name;
    EXPECT_EQ(wrong, "");
}

// A sample of functions, with the arguments and results their argument
// readers and result pushes in the engine take and give (the object methods
// without the object, which is `self`).
TEST(ApiStubs, SampleFunctionsTakeAndGiveWhatTheEngineReads)
{
    struct Case {
        const char* szName;
        size_t nParameters;
        int nReturns;
    };
    const Case cases[] = {
        {"game.PlaceAndInit", 7, 0},         {"game.PlaceAndInit2", 11, 0},     {"game.PlaceAndInit3", 12, 0},
        {"game.FindNearest", 2, 3},          {"game.GetObjects", 1, 1},         {"game.GetMultiPathDistances", 3, 1},
        {"game.SetPostProcBloomParam", 3, 0}, {"game.GetEntityFiles", 1, 3},    {"terrain.GetHeight", 1, 1},
        {"terrain.GetAreaHeight", 2, 1},     {"terrain.SetHeightCircle", 4, 0}, {"terrain.SetNewRealmTerrain", 7, 2},
        {"terrain.GetMapSize", 0, 2},        {"UIL.MeasureText", 2, 2},         {"UIL.StretchTextShadow", 7, 0},
        {"UIL.CreateTransition", 1, 1},      {"CObject:PlaySound", 3, 0},       {"CObject:SetAnimSpeed", 3, 0},
        {"CObject:GetSpotRange", 2, 2},      {"camera3p.SetEye", 2, 0},         {"cameraRTS.SetCameraPrecise", 3, 0},
        {"cameraMax.GetPosLookAt", 0, 2},    {"pf.PlaceSample", 6, 3},          {"pf.FindPath", 4, 1},
        {"zad.GetMode", 0, 4},               {"editor.GetNextTerrainType", 1, 1}, {"editor.GetPrefabGrids", 0, 7},
        {"GetFrameNo", 0, 1},                {"IsVSync", 0, 1},                 {"HideMouseCursor", 0, 0},
        {"ComposeRotation", 4, 2},           {"GetRGB", 1, 3},                  {"RegistryWrite", 2, 0},
        {"MulDivAdd", 4, 1},                 {"ScaleBox", 4, 1},                {"Utf8.Advance", 3, 1},
        {"RayIntersectsAABB", 3, 2},         {"IntersectSegmentWithSegment2D", 4, 2}, {"ListWorlds", 0, 2},
        {"srp.get_params", 1, 2},            {"lfs.attributes", 2, 3},          {"os.exec", 1, 4},
        {"DTM.SetDecay", 1, 0},              {"pluto.persist", 2, 1},           {"io.createpath", 1, 2},
    };
    const auto declarations = StubDeclarations(VELLORA_DOCS_DIR "/api");
    for (const Case& c : cases) {
        const auto it = declarations.find(c.szName);
        ASSERT_NE(it, declarations.end()) << c.szName;
        EXPECT_EQ(it->second.parameters.size(), c.nParameters) << c.szName;
        EXPECT_EQ(it->second.nReturns, c.nReturns) << c.szName;
    }
}

class ApiReference : public ProgramRun {};

TEST_F(ApiReference, TheStubsNameWhatTheEngineRegisters)
{
    const std::string first = m_Game + "/Data/ZOK/Global/pre_autorun.lua";
    Write(first, ReadText(VELLORA_TEST_DATA_DIR "/apiProbe.lua") + ReadText(first));
    ASSERT_EQ(Run(), 0) << m_Error;

    std::set<std::string> registered;
    std::istringstream out(m_Output);
    for (std::string line; std::getline(out, line);) {
        if (line.rfind("api: ", 0) != 0)
            continue;
        std::istringstream fields(line.substr(5));
        std::string name, kind;
        fields >> name >> kind;
        if (kind == "function" || ((kind == "number" || kind == "string") && name.find('.') != std::string::npos))
            registered.insert(StubName(name));
    }
    ASSERT_GT(registered.size(), 1000u) << "the probe printed too little:\n" << m_Output;

    const std::set<std::string> documented = StubNames(VELLORA_DOCS_DIR "/api");
    std::string missing, stale;
    for (const std::string& name : registered)
        if (!documented.count(name))
            missing += " " + name;
    for (const std::string& name : documented)
        if (!registered.count(name))
            stale += " " + name;
    EXPECT_EQ(missing, "") << "registered but not in docs/api (tools/apiStubs.py adds them)";
    EXPECT_EQ(stale, "") << "in docs/api but not registered";
}

} // namespace
