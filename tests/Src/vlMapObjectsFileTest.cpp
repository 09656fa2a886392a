// The objects file of the map save is data kept with the map: a fresh copy
// of the game whose realm folder holds the file starts with its trees and
// houses; a file cut short, holding anything that could run, too large or
// with a value out of range is refused with one line naming it, and the
// realm starts with its default objects. A realm folder without the file
// takes the one earlier versions saved in the per-user folder. Each case is
// a whole run of the sample, so each is a test of its own.
#include "vlProgramRun.h"

namespace {

using namespace ProgramTest;

const std::string kHouse = "  {class = \"House\", x = 3000, y = 3000, angle = 0, scale = 100, color = 6579300, "
                           "axis = {0, 0, 4096}},\n";
const std::string kEnd = "}\n-- end of objects\n";

std::string TenMegabytesOfHouses()
{
    std::string big = "return {\n";
    while (big.size() < (10u << 20))
        big += kHouse;
    return big + kEnd;
}

std::string ExtremeValues()
{
    std::string extreme = "return {\n";
    for (int i = 0; i < 1000; ++i)
        extreme += "  {class = \"House\", x = 3000, y = 3000, z = 2147483647, scale = 2147483647},\n";
    return extreme + kEnd;
}

struct ObjectsFileCase {
    const char* m_szName;
    bool m_bRealmFolder; // else the per-user folder of earlier versions
    std::string (*m_MakeText)();
    const char* m_szCounts; // the map's trees and houses
    const char* m_szLine;   // the line about the file
};

const ObjectsFileCase kCases[] = {
    {"WholeInTheRealmsFolder", true, [] { return "return {\n" + kHouse + kEnd; }, "0 trees and 1 house(s)",
     "placed 1 map object(s) from missions/sample/meadow/objects.lua"},
    {"WholeOfAnEarlierVersion", false, [] { return "return {\n" + kHouse + kEnd; }, "0 trees and 1 house(s)",
     "placed 1 map object(s) from AppData/maps/sample/meadow/objects.lua"},
    {"CutShort", true, [] { return "return {\n" + kHouse + "}\n"; }, "2 trees and 1 house(s)",
     "map objects of missions/sample/meadow/objects.lua refused (cut short"},
    {"ACall", true,
     [] { return "return {\n" + kHouse + "  {class = (\"House\"):rep(1), x = 100, y = 100},\n" + kEnd; },
     "2 trees and 1 house(s)", "map objects of missions/sample/meadow/objects.lua refused (line 4: class"},
    {"NotAMapClass", true, [] { return "return {\n  {class = \"Peasant\", x = 100, y = 100},\n" + kEnd; },
     "0 trees and 0 house(s)", "placed 0 map object(s) from missions/sample/meadow/objects.lua"},
    {"TenMegabytes", true, TenMegabytesOfHouses, "2 trees and 1 house(s)",
     "map objects of missions/sample/meadow/objects.lua refused (10"},
    {"ExtremeValues", true, ExtremeValues, "2 trees and 1 house(s)",
     "map objects of missions/sample/meadow/objects.lua refused (line 3: z 2147483647 is outside"},
};

class MapObjectsFileRun : public ProgramRun, public testing::WithParamInterface<ObjectsFileCase> {};

TEST_P(MapObjectsFileRun, TheSamplePlacesTheObjectsOfAWholeDataFileOnly)
{
    const ObjectsFileCase& c = GetParam();
    const std::string realmFile = m_Game + "/missions/sample/meadow/objects.lua";
    const std::string userFile = m_UserFolder + "write/maps/sample/meadow/objects.lua";
    Write(c.m_bRealmFolder ? realmFile : userFile, "-- objects\n" + c.m_MakeText());
    if (!c.m_bRealmFolder)
        fs::remove(realmFile);
    ASSERT_EQ(Run(), 0) << m_Error;
    const std::string log = Log();
    EXPECT_NE(log.find(std::string("sample: objects: placed two trees and a house; the map counts ") + c.m_szCounts),
              std::string::npos)
        << log;
    const size_t nLine = log.find(c.m_szLine);
    EXPECT_NE(nLine, std::string::npos) << log;
    EXPECT_EQ(log.find("meadow/objects.lua", log.find('\n', nLine)), std::string::npos) << "one line names the file";
}

INSTANTIATE_TEST_SUITE_P(Cases, MapObjectsFileRun, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ObjectsFileCase>& info) { return info.param.m_szName; });

} // namespace
