// The map's objects file: written whole by the map files' writer, read back
// as data in one pass, anything else refused whole.
#include "ZOK/world/geMapObjects.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "../app/appTestWorld.h"

namespace {

using ZOK::MapObjectEntry;

constexpr int32_t kWidth = 12800, kHeight = 12800;

std::vector<MapObjectEntry> Entries(int nCount, int nSeed)
{
    std::vector<MapObjectEntry> out;
    for (int i = 0; i < nCount; ++i) {
        MapObjectEntry e;
        e.m_Class = i % 2 ? "House" : "Tree";
        e.m_nX = 100 * i % 12000 + nSeed;
        e.m_nY = 50 * i % 12000 + 7;
        e.m_nZ = i % 3 ? ZUB::kNoZ : 1200 + i;
        e.m_nAngle = (37 * i) % 360;
        e.m_nScale = 50 + i % 150;
        e.m_nColor = i % 2 ? -8372160 : 6579300;
        e.m_Axis[0] = i % 5 ? 0 : 2896;
        e.m_Axis[2] = i % 5 ? 4096 : 2896;
        out.push_back(e);
    }
    return out;
}

std::string Describe(const std::vector<MapObjectEntry>& entries)
{
    std::string s;
    for (const MapObjectEntry& e : entries)
        s += e.m_Class + " " + std::to_string(e.m_nX) + " " + std::to_string(e.m_nY) + " " + std::to_string(e.m_nZ) +
             " " + std::to_string(e.m_nAngle) + " " + std::to_string(e.m_nScale) + " " + std::to_string(e.m_nColor) +
             " " + std::to_string(e.m_Axis[0]) + " " + std::to_string(e.m_Axis[1]) + " " +
             std::to_string(e.m_Axis[2]) + ";";
    return s;
}

TEST(MapObjects, EveryFieldComesBackAsWritten)
{
    const std::vector<MapObjectEntry> entries = Entries(40, 3);
    std::vector<MapObjectEntry> back;
    std::string reason;
    ASSERT_TRUE(ZOK::ParseMapObjects(ZOK::FormatMapObjects(entries), kWidth, kHeight, back, reason)) << reason;
    EXPECT_EQ(Describe(back), Describe(entries));
    // An empty map is a whole file too.
    ASSERT_TRUE(ZOK::ParseMapObjects(ZOK::FormatMapObjects({}), kWidth, kHeight, back, reason)) << reason;
    EXPECT_TRUE(back.empty());
}

// The file of the earlier sample (the same shape, a comment first) and
// every way out of the shape or the ranges: refused whole, with a reason.
TEST(MapObjects, OnlyAWholeFileOfEntriesInRangeIsTaken)
{
    const std::string head = "-- objects\nreturn {\n";
    const std::string end = "}\n-- end of objects\n";
    const std::string house = "  {class = \"House\", x = 3000, y = 3000, angle = 0, scale = 100, color = 6579300, "
                              "axis = {0, 0, 4096}},\n";
    struct Case {
        std::string m_Name;
        std::string m_Text;
        bool m_bTaken;
    };
    const auto with = [&](const std::string& field) {
        return head + "  {class = \"Tree\", x = 100, y = 100, " + field + "},\n" + end;
    };
    const Case cases[] = {
        {"the earlier sample's file", head + house + end, true},
        {"no fields but class and place", head + "  {class = \"Tree\", x = 0, y = 12800}\n" + end, true},
        {"cut short", head + house + "}\n", false},
        {"cut in an entry", head + house.substr(0, 30), false},
        {"a call", head + "  {class = (\"House\"):rep(1), x = 100, y = 100},\n" + end, false},
        {"a function", head + "  {class = function() end, x = 1, y = 1},\n" + end, false},
        {"an escape", head + "  {class = \"Ho\\117se\", x = 1, y = 1},\n" + end, false},
        {"a long string", head + "  {class = [[House]], x = 1, y = 1},\n" + end, false},
        {"a global", head + "  {class = \"House\", x = os, y = 1},\n" + end, false},
        {"a fraction", with("angle = 1.5"), false},
        {"an unknown field", with("owner = 1"), false},
        {"a field twice", with("scale = 100, scale = 200"), false},
        {"no class", head + "  {x = 100, y = 100},\n" + end, false},
        {"text after the entries", head + house + "}\nos.exit()\n-- end of objects\n", false},
        {"x beyond the map", with("x = 12801"), false},
        {"y below the map", head + "  {class = \"Tree\", x = 100, y = -1},\n" + end, false},
        {"a huge height", with("z = 2147483647"), false},
        {"a negative height", with("z = -5"), false},
        {"scale 0", with("scale = 0"), false},
        {"a huge scale", with("scale = 65536"), false},
        {"an angle of many turns", with("angle = 7200"), false},
        {"a colour beyond 32 bits", with("color = 4294967296"), false},
        {"twelve digits", with("color = 100000000000"), false},
        {"an axis without direction", with("axis = {0, 0, 0}"), false},
        {"a long axis", with("axis = {0, 0, 40960}"), false},
        {"an axis of two", with("axis = {0, 4096}"), false},
        // Class names: letters, digits and underscores, every range to its
        // ends; the characters just outside each range are refused.
        {"a class of every range's ends", head + "  {class = \"aAzZ09_\", x = 1, y = 1},\n" + end, true},
        {"an empty class", head + "  {class = \"\", x = 1, y = 1},\n" + end, false},
        {"a class with a space", head + "  {class = \"Old House\", x = 1, y = 1},\n" + end, false},
    };
    std::vector<Case> table(std::begin(cases), std::end(cases));
    for (const char c : std::string("/:@[`{"))
        table.push_back({std::string("a class with '") + c + "'",
                         head + "  {class = \"Ho" + c + "use\", x = 1, y = 1},\n" + end, false});
    for (const Case& c : table) {
        std::vector<MapObjectEntry> out;
        std::string reason;
        EXPECT_EQ(ZOK::ParseMapObjects(c.m_Text, kWidth, kHeight, out, reason), c.m_bTaken) << c.m_Name;
        EXPECT_EQ(out.empty(), !c.m_bTaken) << c.m_Name;
        EXPECT_EQ(reason.empty(), c.m_bTaken) << c.m_Name << ": " << reason;
    }
}

// A 10 MB file, a file just under the limit of one long line, and a file
// of extreme values: each refused, or read, well within a second.
TEST(MapObjects, LargeAndExtremeFilesAreRefusedWithinASecond)
{
    ZOKTest::TempWorld world;
    const std::string line = "  {class = \"Tree\", x = 100, y = 100, scale = 100},\n";
    std::string big = "return {\n";
    while (big.size() < (10u << 20))
        big += line;
    ZOKTest::TempWorld::Write("big/objects.lua", big + "}\n-- end of objects\n");
    std::string under = "return {\n  {class = \"Tree\", x = 1, y = 1}" + std::string(ZOK::kMaxMapObjectsFileBytes - 100, ' ');
    under += "}\n-- end of objects\n";
    ZOKTest::TempWorld::Write("under/objects.lua", under);
    std::string extreme = "return {\n";
    for (int i = 0; i < 2000; ++i)
        extreme += "  {class = \"House\", x = 100, y = 100, z = 99999999999, scale = 99999999999},\n";
    ZOKTest::TempWorld::Write("extreme/objects.lua", extreme + "}\n-- end of objects\n");
    struct Case {
        const char* m_szPath;
        bool m_bTaken;
        const char* m_szReason;
    } cases[] = {
        {"big/objects.lua", false, "bytes, more than"},
        {"under/objects.lua", true, ""},
        {"extreme/objects.lua", false, "z 99999999999 is outside"},
    };
    for (const Case& c : cases) {
        const auto start = std::chrono::steady_clock::now();
        std::vector<MapObjectEntry> out;
        std::string reason;
        EXPECT_EQ(ZOK::ReadMapObjectsFile(c.m_szPath, kWidth, kHeight, out, reason), c.m_bTaken) << c.m_szPath;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << c.m_szPath;
        EXPECT_NE(reason.find(c.m_szReason), std::string::npos) << c.m_szPath << ": " << reason;
    }
}

// A save killed at any point, twice and more in a row, leaves the old or
// the new file whole (never none, never a half): the old file is replaced
// only by the rename of a whole, read-back temporary file, and a temporary
// file left half-written is overwritten by the next save.
TEST(MapObjects, SavesKilledAgainAndAgainLeaveTheOldOrTheNewObjects)
{
    ZOKTest::TempWorld world;
    const std::vector<MapObjectEntry> sets[2] = {Entries(3000, 1), Entries(3000, 2)};
    // One save's time: the kills are spread over it.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(ZOK::WriteMapObjectsFile("objects.lua", sets[0]), nullptr);
    const auto save = std::chrono::steady_clock::now() - start;
    // Forty kills: the even ones as soon as a temporary file is seen (inside
    // a save's write), the odd ones spread over a save's time (anywhere).
    int nKilledInside = 0;
    for (int i = 0; i < 40; ++i) {
        std::filesystem::remove("started");
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (int n = 0;; ++n) {
                ZOK::WriteMapObjectsFile("objects.lua", sets[(n + 1) % 2]);
                if (n == 0)
                    ZOKTest::TempWorld::Write("started", "x");
            }
        }
        while (!std::filesystem::exists("started"))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (i % 2 == 0) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!std::filesystem::exists("objects.lua.tmp") && std::chrono::steady_clock::now() < deadline) {
            }
        } else {
            std::this_thread::sleep_for(save * (2 * i + 1) / 80);
        }
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        std::vector<MapObjectEntry> back;
        std::string reason;
        ASSERT_TRUE(ZOK::ReadMapObjectsFile("objects.lua", kWidth, kHeight, back, reason))
            << "round " << i << ": " << reason;
        const std::string got = Describe(back);
        EXPECT_TRUE(got == Describe(sets[0]) || got == Describe(sets[1])) << "round " << i;
        nKilledInside += std::filesystem::exists("objects.lua.tmp");
    }
    EXPECT_GT(nKilledInside, 0) << "some kills struck the temporary file";
    // A half-written temporary file beside the old one: the next save
    // replaces both with the new objects.
    {
        std::ofstream("objects.lua.tmp", std::ios::trunc) << "return {\n  {class = \"Tr";
    }
    ASSERT_EQ(ZOK::WriteMapObjectsFile("objects.lua", sets[1]), nullptr);
    std::vector<MapObjectEntry> back;
    std::string reason;
    ASSERT_TRUE(ZOK::ReadMapObjectsFile("objects.lua", kWidth, kHeight, back, reason)) << reason;
    EXPECT_EQ(Describe(back), Describe(sets[1]));
    EXPECT_FALSE(std::filesystem::exists("objects.lua.tmp"));
}

// A save that cannot put its file in place keeps the old one and leaves no
// temporary file.
TEST(MapObjects, ASaveThatCannotReplaceTheFileKeepsTheOldOne)
{
    ZOKTest::TempWorld world;
    std::filesystem::create_directories("taken/objects.lua/inside");
    EXPECT_NE(ZOK::WriteMapObjectsFile("taken/objects.lua", Entries(2, 1)), nullptr);
    EXPECT_TRUE(std::filesystem::is_directory("taken/objects.lua/inside"));
    EXPECT_FALSE(std::filesystem::exists("taken/objects.lua.tmp"));
}

} // namespace
