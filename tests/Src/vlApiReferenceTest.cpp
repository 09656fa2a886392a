// The script reference in docs/api/ against the running program: the probe
// (tests/data/apiProbe.lua), run as the first start-up script, prints every
// function and constant the engine registered; the stubs must name exactly
// those, no more and no fewer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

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
    std::set<std::string> names;
    const std::regex function(R"(^function ([\w.:]+)\()");
    const std::regex constant(R"(^(\w+\.\w+) = )");
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() != ".lua" || entry.path().filename() == "callbacks.lua")
            continue;
        std::ifstream in(entry.path());
        std::smatch m;
        for (std::string line; std::getline(in, line);)
            if (std::regex_search(line, m, function) || std::regex_search(line, m, constant))
                names.insert(m[1]);
    }
    return names;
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
