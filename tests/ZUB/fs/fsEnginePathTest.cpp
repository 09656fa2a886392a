/*
 * Checks the rule that decides which path strings the engine takes. CheckEnginePath returns
 * nullptr for a path it takes; otherwise it returns g_szPathRefused, leaves the reason in the last
 * error text and prints a log line. The fixture registers two user write roots, one absolute and
 * one relative, and hooks the console echo so that printed lines collect in s_Printed. One table
 * pairs refused paths with their reasons, the other holds paths that must pass without printing.
 */
#include "ZUB/fs/fsEnginePath.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ZUB;

namespace {

// Kept outside the fixture because the echo hook is a plain function with no object to write to;
// it therefore has to be cleared between tests.
std::vector<std::string> s_Printed;

void Record(const char* szText, bool) { s_Printed.emplace_back(szText); }

// A path of that many characters in names of 99.
std::string LongPath(size_t nLength)
{
    std::string path;
    // Every hundredth character is a slash (index 99, 199 and so on), which keeps the names short,
    // so that the total length is the limit being tested.
    while (path.size() < nLength)
        path += path.size() % 100 == 99 ? '/' : 'a';
    return path;
}

// The user folder registered the way start-up does, and the log lines the
// rule prints collected.
class EnginePathTest : public testing::Test {
protected:
    void SetUp() override
    {
        AddUserWriteRoot("/home/me/.local/share/Game/write/");
        AddUserWriteRoot("Write/Pictures/");
        s_Printed.clear();
        m_nOldFlags = g_dcDebug.m_nFlags;
        // Adds the echo flag to those already set; the saved value is put back in TearDown.
        g_dcDebug.m_nFlags |= DebugCategory::kEchoConsole;
        Debug::SetEchoHook(&Record);
    }
    void TearDown() override
    {
        Debug::SetEchoHook(nullptr);
        g_dcDebug.m_nFlags = m_nOldFlags;
        ClearUserWriteRoots();
    }
    static bool Logged(const std::string& path)
    {
        for (const std::string& line : s_Printed)
            if (line.find("Refused path " + path) != std::string::npos)
                return true;
        return false;
    }

    uint32_t m_nOldFlags = 0;
};

TEST_F(EnginePathTest, HostilePathsAreRefusedWithALogLine)
{
    const std::string longName(kMaxEngineNameLength + 1, 'a');
    const std::string longPath = LongPath(kMaxEnginePathLength + 1);
    // After "write/" a registered root must follow as whole names: ".../Game/writer/x" and
    // ".../Game/write-x" share its letters and are refused. The root's own leading slash counts
    // too, so "write/home/me/..." fails, and "WRITE/tmp/x" shows that the prefix is matched
    // without regard to case.
    const struct Case {
        // A std::string and not a char pointer, because some cases hold a NUL byte and their full
        // length must reach the check.
        std::string path;
        const char* szReason;
    } aCases[] = {
        {"write//tmp/x/ESCAPED-shot.tga", "outside the user folders"},
        {"write/../x", "outside the user folders"},
        {"WRITE/tmp/x", "outside the user folders"},
        {"write\\..\\x", "outside the user folders"},
        {"write", "outside the user folders"},
        {"write//home/me/.local/share/Game/write/../../x", "parent folder"},
        {"write/home/me/.local/share/Game/write/x", "outside the user folders"},
        {"write//home/me/.local/share/Game/write/../x", "parent folder"},
        {"write//home/me/.local/share/Game/write//etc/x", "absolute path"},
        {"write//home/me/.local/share/Game/writer/x", "outside the user folders"},
        {"write//home/me/.local/share/Game/write-x", "outside the user folders"},
        {"write/Write/Pictures/a/..\\..\\x", "parent folder"},
        {"..\\x", "parent folder"},
        {"../x", "parent folder"},
        {"AppData/../../x", "parent folder"},
        {"Data/sub/..", "parent folder"},
        {"/etc/passwd", "absolute path"},
        {"\\\\server\\share\\x", "absolute path"},
        {"C:/Windows/x", "drive or device prefix"},
        {"game:/x", "drive or device prefix"},
        {"", "empty path"},
        {"AppData/" + longName, "name too long"},
        {longPath, "path too long"},
        {std::string("AppData/x.tga\0/../../../etc/x", 30), "NUL byte in the path"},
        {std::string("\0", 1), "NUL byte in the path"},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.path);
        s_Printed.clear();
        EXPECT_EQ(CheckEnginePath(c.path), g_szPathRefused);
        EXPECT_NE(std::string(GetLastErrorText()).find(c.szReason), std::string::npos) << GetLastErrorText();
        // The log shows the path up to its first NUL and at most kMaxEnginePathLength characters,
        // so the expected text is cut the same way.
        EXPECT_TRUE(Logged(std::string(c.path.c_str()).substr(0, kMaxEnginePathLength)));
    }
    EXPECT_FALSE(IsRelativeEnginePath(nullptr));
    EXPECT_FALSE(IsRelativeEnginePath("write//tmp/x"));
}

TEST_F(EnginePathTest, PathsInsideTheGameAreTaken)
{
    // Exactly at the limit, as is the name of kMaxEngineNameLength further down; the refused table
    // has both with one character more.
    const std::string longest = LongPath(kMaxEnginePathLength);
    // Dots inside a name, as in "a..b", do not make a parent folder. A root registered with a
    // trailing slash is also taken without it.
    const std::string aPaths[] = {
        "MyDocuments/shot0000.jpg",
        "AppData/Save/x.sav",
        "Data/Realms/valley/",
        "a..b/c.tga",
        "./x.tga",
        "write//home/me/.local/share/Game/write/shot.tga",
        "write//home/me/.local/share/Game/write/",
        "write//home/me/.local/share/Game/write",
        "Write/Write/Pictures/x.jpg",
        "AppData/" + std::string(kMaxEngineNameLength, 'n'),
        longest,
    };
    for (const std::string& path : aPaths) {
        SCOPED_TRACE(path);
        EXPECT_EQ(CheckEnginePath(path), nullptr) << GetLastErrorText();
    }
    EXPECT_TRUE(s_Printed.empty());
}

} // namespace
