#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <set>
#include <utility>

#include "../lua/luaTestUtil.h"
#include "ZOK/lua/luaVars.h"
#include "ZOK/pathfinding/pfAStar.h"
#include "ZOK/pathfinding/pfConfig.h"
#include "ZOK/world/geRealm.h"
#include "ZOK/world/geSession.h"
#include "ZOK/world/geTerrain.h"
#include "ZUB/core/crBitGrid.h"
#include "ZUB/core/crDebug.h"

namespace {

void SetConst(const char* szName, int nValue)
{
    auto* pVar = dynamic_cast<ZOK::LuaInt*>(ZOK::FindLuaVar(szName));
    ASSERT_NE(pVar, nullptr) << szName;
    pVar->m_nValue = nValue;
    ZOK::Terrain::ResetPassLimits();
}

class Passability : public testing::Test {
protected:
    // 65 x 65 samples: 256 x 256 cells, 4 x 4 blocks.
    void SetUp() override
    {
        ASSERT_TRUE(m_Terrain.Allocate(65, 65));
        m_Terrain.ResetPassGrids();
    }
    void TearDown() override
    {
        SetConst("const.MaxPassableTerrainSlope", 0);
        SetConst("const.MaxPassableWaterDepth", 0);
        SetConst("const.MaxPassableHeightDiff", 60);
    }
    void RebuildAll() { m_Terrain.RebuildPassability(m_Terrain.GetBounds(), false); }
    bool Land(int x, int y) const { return m_Terrain.GetPassCell(0, x, y); }

    ZOK::Terrain m_Terrain;
};

TEST_F(Passability, AWholeRebuildClearsTheOuterRingAndLeavesCompactedGrids)
{
    // A mixed block whose bits the rebuild sets again must end uniform.
    m_Terrain.GetPassGrid(0)->Set(100, 100, false);
    RebuildAll();
    for (int grid : {0, 1, 2})
        for (int i = 0; i < 256; ++i) {
            EXPECT_FALSE(m_Terrain.GetPassCell(grid, i, 0)) << grid << " " << i;
            EXPECT_FALSE(m_Terrain.GetPassCell(grid, i, 255)) << grid << " " << i;
            EXPECT_FALSE(m_Terrain.GetPassCell(grid, 0, i)) << grid << " " << i;
            EXPECT_FALSE(m_Terrain.GetPassCell(grid, 255, i)) << grid << " " << i;
        }
    EXPECT_TRUE(Land(1, 1));
    EXPECT_TRUE(Land(254, 254));
    const ZUB::HierarchicalBitGrid* pLand = m_Terrain.GetPassGrid(0);
    EXPECT_EQ(pLand->GetCell(pLand->GetBlockIndex(100, 100)), ZUB::HierarchicalBitGrid::kSet);
    for (int grid = 1; grid < 7; ++grid)
        for (size_t i = 0; i < 16; ++i)
            EXPECT_EQ(m_Terrain.GetPassGrid(grid)->GetCell(i), ZUB::HierarchicalBitGrid::kClear) << grid;
    // A partial rebuild compacts nothing.
    m_Terrain.GetPassGrid(0)->Set(100, 100, false);
    m_Terrain.RebuildPassability(ZUB::Box(ZUB::Point(4000, 4000), ZUB::Point(6000, 6000)), false);
    EXPECT_TRUE(Land(100, 100));
    EXPECT_GT(pLand->GetCell(pLand->GetBlockIndex(100, 100)), ZUB::HierarchicalBitGrid::kSet);
}

TEST_F(Passability, TheSlopeLimitComparesNeighbouringBaseSamples)
{
    m_Terrain.GetBaseHeights()[8 * 65 + 8] = 1; // sample (8, 8)
    struct Case {
        int nSlope;
        int x, y;
        bool bLand;
    } cases[] = {
        {0, 33, 33, false}, // cell of sample (8, 8): its neighbours differ
        {0, 29, 33, false}, // cell of (7, 8): its right neighbour differs
        {0, 33, 29, false}, // cell of (8, 7): its lower neighbour differs
        {0, 29, 29, true},
        {0, 37, 37, true},
        {45, 33, 33, true}, // a limit of 200 per sample lets 1 pass
    };
    for (const Case& c : cases) {
        SetConst("const.MaxPassableTerrainSlope", c.nSlope);
        m_Terrain.ResetPassGrids();
        RebuildAll();
        EXPECT_EQ(Land(c.x, c.y), c.bLand) << c.nSlope << " " << c.x << "," << c.y;
    }
}

TEST_F(Passability, WaterExactlyTheDepthLimitDeepStaysWalkable)
{
    SetConst("const.MaxPassableWaterDepth", 100);
    struct Case {
        uint16_t nWater;
        bool bLand, bDeep;
    } cases[] = {{0, true, false}, {100, true, false}, {101, false, true}};
    for (const Case& c : cases) {
        std::fill_n(m_Terrain.GetWaterHeights(), m_Terrain.GetWaterWidth() * m_Terrain.GetWaterHeight(), c.nWater);
        RebuildAll();
        EXPECT_EQ(Land(50, 50), c.bLand) << c.nWater;
        EXPECT_EQ(m_Terrain.GetPassCell(1, 50, 50), c.bDeep) << c.nWater;
    }
}

TEST_F(Passability, TheSailableGridIsDeepWaterErodedFromItsShore)
{
    for (int y = 20; y < 40; ++y)
        for (int x = 20; x < 40; ++x)
            m_Terrain.GetPassGrid(1)->Set(y, x, true);
    m_Terrain.ComputeSailableWater(2);
    // Two cells are taken along a row from each side, one row above and
    // below each shore cell.
    for (int y = 15; y < 45; ++y)
        for (int x = 15; x < 45; ++x)
            EXPECT_EQ(m_Terrain.GetPassCell(3, x, y), x >= 23 && x <= 36 && y >= 22 && y <= 37) << x << "," << y;
    // The water grid follows the sailable grid at the next rebuild.
    RebuildAll();
    EXPECT_TRUE(m_Terrain.GetPassCell(2, 30, 30));
    EXPECT_FALSE(m_Terrain.GetPassCell(2, 21, 30));
}

TEST_F(Passability, StampedSurfacesBlockOrRaiseCellsInsideTheRegion)
{
    RebuildAll();
    // A 500-unit square of blockpass at (5000, 5000): cells 100..109.
    const ZUB::Point a(5000, 5000), b(5500, 5000), c(5500, 5500), d(5000, 5500);
    const ZUB::Point square[2][3] = {{a, b, c}, {a, c, d}};
    m_Terrain.StampPassTriangles(square, 2, 0xFD, 1);
    EXPECT_FALSE(Land(104, 104));
    EXPECT_TRUE(m_Terrain.GetPassCell(6, 104, 104));
    EXPECT_TRUE(Land(120, 104));
    // A rebuild keeps blocked cells blocked.
    RebuildAll();
    EXPECT_FALSE(Land(104, 104));
    EXPECT_TRUE(Land(98, 104));

    // A walk surface above the ground raises its cells; outside the region
    // nothing is stamped.
    const ZUB::Point e(8000, 8000, 300), f(8500, 8000, 300), g(8500, 8500, 300), h(8000, 8500, 300);
    const ZUB::Point walk[2][3] = {{e, f, g}, {e, g, h}};
    m_Terrain.BeginEditRegion(ZUB::Box(ZUB::Point(100, 100), ZUB::Point(200, 200)));
    m_Terrain.StampPassTriangles(walk, 2, 0xFE, 4);
    EXPECT_FALSE(m_Terrain.GetPassCell(5, 165, 165));
    m_Terrain.EndEditRegion();
    m_Terrain.StampPassTriangles(walk, 2, 0xFE, 4);
    EXPECT_TRUE(m_Terrain.GetPassCell(5, 165, 165));
    EXPECT_TRUE(Land(165, 165));
    EXPECT_FALSE(m_Terrain.GetPassDirty().IsEmpty());
}

// The cells of grid 0 that are clear inside blocks that are not uniformly
// set: on a fresh terrain, the cells a stamp blocked.
std::set<std::pair<int, int>> BlockedCells(const ZOK::Terrain& terrain)
{
    std::set<std::pair<int, int>> cells;
    const ZUB::HierarchicalBitGrid* pLand = terrain.GetPassGrid(0);
    const int nBlock = static_cast<int>(ZUB::HierarchicalBitGrid::kBlockSize);
    for (size_t i = 0; i < pLand->GetCellCount(); ++i) {
        if (pLand->GetCell(i) == ZUB::HierarchicalBitGrid::kSet)
            continue;
        const int bx = static_cast<int>(i % pLand->GetBlockColumns()), by = static_cast<int>(i / pLand->GetBlockColumns());
        for (int y = by * nBlock; y < (by + 1) * nBlock; ++y)
            for (int x = bx * nBlock; x < (bx + 1) * nBlock; ++x)
                if (!terrain.GetPassCell(0, x, y))
                    cells.emplace(x, y);
    }
    return cells;
}

// A blocking triangle far out on the largest sizes blocks the cells it
// blocks near the origin, moved by as many cells: no rows dropped, no
// columns smeared. 4097 x 4097 samples are 16,384 cells a side.
TEST(PassabilityLarge, StampsFarOutOnLargeTerrainsBlockExactlyTheirCells)
{
    const ZUB::Point tri[3] = {ZUB::Point(5000, 5000), ZUB::Point(5420, 5130), ZUB::Point(5170, 5390)};
    ZOK::Terrain small;
    ASSERT_TRUE(small.Allocate(65, 65));
    small.ResetPassGrids();
    small.StampPassTriangles(&tri, 1, 0xFD, 1);
    const std::set<std::pair<int, int>> expected = BlockedCells(small);
    ASSERT_GT(expected.size(), 40u);

    ZOK::Terrain large;
    ASSERT_TRUE(large.Allocate(4097, 4097));
    large.ResetPassGrids();
    const int nShift = (500000 - 5000) / ZOK::Terrain::kPassCell;
    for (const auto& [dx, dy] : {std::pair{1, 0}, std::pair{0, 1}, std::pair{1, 1}}) {
        const ZUB::Point shift(495000 * dx, 495000 * dy, 0);
        const ZUB::Point moved[3] = {tri[0] + shift, tri[1] + shift, tri[2] + shift};
        large.StampPassTriangles(&moved, 1, 0xFD, 1);
        std::set<std::pair<int, int>> want;
        for (const auto& [x, y] : expected)
            want.emplace(x + nShift * dx, y + nShift * dy);
        std::set<std::pair<int, int>> got = BlockedCells(large);
        EXPECT_TRUE(got == want) << "shifted " << dx << "," << dy << ": " << got.size() << " cells blocked, "
                                 << want.size() << " expected";
        // A rebuild there keeps them blocked and opens nothing else.
        large.RebuildPassability(ZUB::Box(moved[0] - ZUB::Point(1000, 1000, 0), moved[0] + ZUB::Point(1000, 1000, 0)),
                                 false);
        got = BlockedCells(large);
        EXPECT_TRUE(got == want) << "rebuilt " << dx << "," << dy << ": " << got.size() << " cells blocked";
        large.ResetPassGrids();
    }
}

// A mission's scripts run after the realm's passability was first built;
// the slope limit they set reaches the grids and the paths.
class MissionLimits : public ZOKTest::LuaHostTest {
protected:
    void SetUp() override
    {
        LuaHostTest::SetUp();
        ZOK::RegisterLuaVarsLua(L);
        std::filesystem::create_directories(m_folder / "data/ZOK");
    }
    void TearDown() override
    {
        SetConst("const.MaxPassableTerrainSlope", 0);
        LuaHostTest::TearDown();
    }
};

TEST_F(MissionLimits, AMissionSettingTheSlopeLimitGetsPathsOverASlopeTheDefaultForbids)
{
    // A ridge along sample column 32 (height 40 on a flat terrain) makes
    // cell columns 124..131 sloped from top to bottom.
    auto* pRealm = new ZOK::Realm("");
    auto* pTerrain = new ZOK::Terrain();
    ASSERT_TRUE(pTerrain->Allocate(65, 65));
    pTerrain->ResetPassGrids();
    for (int y = 0; y < 65; ++y)
        pTerrain->GetBaseHeights()[static_cast<size_t>(y) * 65 + 32] = 40;
    pRealm->SetTerrain(pTerrain);
    auto* pConfig = new ZOK::PathfindConfig();
    pConfig->hor = 10;
    for (ZOK::PFClassSettings& c : pConfig->classes) {
        c.depth = 100000;
        c.road0 = c.road1 = c.terrain = 1;
        c.passMode = 9;
    }
    pRealm->SetPathfindConfig(pConfig);
    ZOK::AStarPathfinder* pAStar = ZOK::CreateAStarPathfinder(pRealm);
    pRealm->SetPathfinders(nullptr, pAStar, nullptr);
    // As the realm loader does, with the default limits.
    pTerrain->RebuildPassability(pTerrain->GetBounds(), false);
    ASSERT_FALSE(pTerrain->GetPassCell(0, 128, 100)) << "the default slope limit forbids the ridge";

    ZOK::PathQuery query;
    query.m_nStepLength = 100;
    query.m_nStepTime = 1000;
    const ZUB::Point from(100 * 50 + 25, 100 * 50 + 25), to(150 * 50 + 25, 100 * 50 + 25);
    std::unique_ptr<ZOK::IPath> pBefore(pAStar->FindPathToPoint(from, to, query));
    ASSERT_NE(pBefore, nullptr);
    EXPECT_TRUE(pBefore->IsPartial());

    Write("data/ZOK/mission_autorun.lua", "SetVar(\"const.MaxPassableTerrainSlope\", 30)");
    ZOK::GameSession session;
    ZOK::GameSession* pOld = g_pGameSession;
    g_pGameSession = &session;
    ASSERT_TRUE(session.Init(pRealm));
    EXPECT_TRUE(pTerrain->GetPassCell(0, 128, 100)) << "30 degrees allow a rise of 40 over 200";
    std::unique_ptr<ZOK::IPath> pAfter(pAStar->FindPathToPoint(from, to, query));
    ASSERT_NE(pAfter, nullptr);
    EXPECT_FALSE(pAfter->IsPartial());
    EXPECT_EQ(pAfter->GetEndPoint(), to);
    pBefore.reset();
    pAfter.reset();
    session.Done();
    g_pGameSession = pOld;
}

// Sizes whose passability grids leave edge strips say so once, naming a
// size that would not.
TEST(PassabilityLog, SizesLeavingUnwalkableEdgesAreLoggedWithASizeThatWouldNot)
{
    char szFolder[] = "/tmp/zok-pass-XXXXXX";
    ASSERT_NE(mkdtemp(szFolder), nullptr);
    ZUB::Debug::OpenLog((std::string(szFolder) + "/").c_str(), "", "");
    ZUB::Debug::SetCategoryEnabled("Terrain", true);
    const std::string logName = ZUB::Debug::GetLogFileName();
    auto logText = [&] {
        ZUB::Debug::FlushLog();
        std::stringstream text;
        text << std::ifstream(logName).rdbuf();
        return text.str();
    };
    ZOK::Terrain terrain;
    ASSERT_TRUE(terrain.Allocate(513, 257));
    EXPECT_EQ(logText().find("unwalkable"), std::string::npos) << "whole blocks: nothing to say";
    ASSERT_TRUE(terrain.Allocate(500, 513));
    const std::string text = logText();
    EXPECT_NE(text.find("terrain size 500 x 513 leaves the last 12 cell columns and 0 cell rows unwalkable"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("513 x 513 would not"), std::string::npos) << text;
    ZUB::Debug::Done();
    std::filesystem::remove_all(szFolder);
}

} // namespace
