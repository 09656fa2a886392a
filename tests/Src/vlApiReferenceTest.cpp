// The script reference in docs/api/ against the running program: the probe
// (tests/data/apiProbe.lua), run as the first start-up script, prints every
// function and constant the engine registered; the stubs must name exactly
// those, no more and no fewer.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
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
