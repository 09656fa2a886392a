// World, picking, particle and utility functions of the scripts.
#include "ZOK/objects/luaWorldUtil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "ZOK/app/appConfig.h"
#include "ZOK/objects/geObject.h"
#include "ZUB/core/crStats.h"
#include "ZUB/core/crTerminal.h"
#include "luaObjectScriptTestUtil.h"

namespace {

using ZUB::kNoZ;
using ZUB::Point;

// A picker that answers what the test chose.
class ChosenPicker : public ZOK::IWorldPicker {
public:
    // Keeps the arguments of the latest request for the test to read back and answers with
    // m_Result, whatever the screen point. An earlier request is overwritten.
    void PickAtScreen(int nX, int nY, bool bSelection, bool bWalkable, ZOK::PickResult& out) override
    {
        m_nX = nX;
        m_nY = nY;
        m_bSelection = bSelection;
        m_bWalkable = bWalkable;
        out = m_Result;
    }
    // The factor 10 and the fixed height 5 make the answer traceable to its input: (3, 4) gives
    // (30, 40, 5). Nothing is recorded here, so the members still describe the last PickAtScreen
    // call.
    bool ScreenToTerrain(int nX, int nY, Point& out) override
    {
        out = Point(nX * 10, nY * 10, 5);
        return true;
    }

    ZOK::PickResult m_Result;
    // Starting at -1 tells a pick at screen point 0 from no pick at all.
    int m_nX = -1, m_nY = -1;
    bool m_bSelection = false, m_bWalkable = false;
};

// A camera that records the offsets it is given.
class RecordingCamera : public ZOK::IRenderCamera {
public:
    // Each call adds an entry, so an empty list proves that no offset was set.
    void SetScreenOffset(float fX, float fY) override { m_Offsets.emplace_back(fX, fY); }
    std::vector<std::pair<float, float>> m_Offsets;
};

// A profiler whose clocks the test moves.
class SteppedProfiler : public ZUB::Profiler {
protected:
    // Both clocks derive from m_nNow at 1000 ticks per millisecond, so they can't drift apart.
    uint64_t ReadTicks() override { return m_nNow * 1000; }
    uint64_t ReadMilliseconds() override { return m_nNow; }

public:
    // Time in milliseconds; it stands still until a test assigns a new value.
    uint64_t m_nNow = 0;
};

class WorldUtil : public ZOKTest::ObjectScriptTest {
protected:
    void SetUp() override
    {
        ObjectScriptTest::SetUp();
        // A wall across x = 0 of its object, 400 high, as collision.
        WriteEntity("House", R"(<entity><state id="idle">
            <surf type="collision" points="0,-200,0;0,200,0;0,200,400"/>
            <surf type="collision" points="0,-200,0;0,200,400;0,-200,400"/>
            </state><state id="walk"/></entity>)");
        // The entity file has to be written before the folders are loaded, and loaded before
        // FindEntity can look up House for its class.
        LoadFolders();
        ZOKTest::DefineClass("House", 0, ZOK::FindEntity("House"));
        ZOKTest::DefineClass("ParSystem");
    }
    void TearDown() override
    {
        ZOK::SetWorldPicker(nullptr);
        ZOK::GetStandInParticleManager() = ZOK::StandInParticleManager();
        ZOK::SetRenderCamera(nullptr);
        ZOK::SetEngineProfiler(nullptr);
        ZOK::GetStandInRenderEngineStarter() = ZOK::StandInRenderEngineStarter();
        ObjectScriptTest::TearDown();
    }
};

TEST_F(WorldUtil, SetOrientaionToTurnsTheShortWayAtFourMsPerDegree)
{
    ZOK::GameObject* pObject = Bind("obj", "Tree", Point(1000, 1000));
    // Angles count 60 units to the degree, so this is 350 degrees.
    pObject->SetAngle(350 * 60, 0, 0);
    RunScript("game.SetOrientaionTo(obj, point(1010, 1000))");
    EXPECT_EQ(pObject->GetAngle(), 350 * 60) << "squared distance 100: nothing";
    // The offset (985, 174) points about 10 degrees round. From 350 degrees the short way is +20,
    // not -340, and 20 degrees at 4 ms each take 80 ms.
    RunScript("game.SetOrientaionTo(obj, point(1985, 1174))"); // 10 degrees away
    EXPECT_EQ(pObject->GetAngle(), 10 * 60);
    EXPECT_EQ(pObject->TimeToAngleInterpolationEnd(), 80) << "+20 degrees";
    // Moves the clock past the 80 ms of the first turn, so the next one starts from a settled 10
    // degrees.
    SetTime(1000);
    // A distance of 11 gives 121 squared, just over the 100 that was ignored above. Turning from
    // 10 degrees back to 0 takes 10 * 4 = 40 ms.
    RunScript("game.SetOrientaionTo(obj, point(1011, 1000))");
    EXPECT_EQ(pObject->GetAngle(), 0);
    EXPECT_EQ(pObject->TimeToAngleInterpolationEnd(), 40) << "-10 degrees";
}

TEST_F(WorldUtil, SummonPointsLieOnTheSideOfGrowingXAndY)
{
    Bind("rock", "Tree", Point(5000, 5000));
    // Each axis gets an offset from 0 up to but not including the radius, so radius 1 leaves only
    // the centre. In the rock case the farthest candidate is offset by (299, 299), about 423 away,
    // which the extra radius of 500 covers; the result is then nil.
    RunScript(R"(
        for i = 1, 50 do
          local p = game.GetSummonPt(objlist(), point(3000, 3000), 500, "", 0, 5)
          assert(p and p:x() >= 3000 and p:x() < 3500 and p:y() >= 3000 and p:y() < 3500 and p:z() == nil)
        end
        assert(game.GetSummonPt(objlist(), point(3000, 3000), 1, "", 0, 1) == point(3000, 3000), "radius 1: the centre")
        -- The rock and its extra radius cover every candidate.
        assert(game.GetSummonPt(objlist(rock), point(5000, 5000), 300, "", 500, 20) == nil)
    )");
    ZUB::IRandomGenerator* pRandom = g_pGameSession->GetSyncRandom();
    // Draws from a copy, so looking at the next number doesn't advance the session's own
    // generator. The same number before and after the script means nothing was drawn between. The
    // cast holds only while the session's generator is of this class.
    const int nNext = ZUB::RandomGenMercenneTwister(*static_cast<ZUB::RandomGenMercenneTwister*>(pRandom)).Next();
    RunScript(R"(
        assert(select("#", game.GetSummonPt(objlist(), point(3000, 3000), 0, "", 0, 5)) == 0)
        assert(select("#", game.GetSummonPt(objlist(), point(3000, 3000), -4, "", 0, 5)) == 0)
    )");
    EXPECT_EQ(ZUB::RandomGenMercenneTwister(*static_cast<ZUB::RandomGenMercenneTwister*>(pRandom)).Next(), nNext)
        << "no radius: nothing drawn";
}

TEST_F(WorldUtil, ProcallReturnsTheResultsOrTheError)
{
    // Level 0 in error() keeps Lua from putting a source position before the text, so the message
    // is exactly "broken". Called without a function, procall itself raises an error, which the
    // outer pcall catches; raised then holds false, pcall's success flag.
    RunScript(R"(
        local ok, a, b = procall(function(x, y) return x + y, "two" end, 1, 2)
        assert(ok == true and a == 3 and b == "two")
        ok, a = procall(function() error("broken", 0) end)
        assert(ok == false and a == "broken")
        local raised, message = pcall(procall)
        assert(not raised and message:find("value expected"), message)
    )");
    EXPECT_EQ(Reported("broken"), 1) << "the message on the console";
    EXPECT_GE(Reported("Called from"), 1) << "and the stack";
}

TEST_F(WorldUtil, RayTestsMeetTheTerrainBeforeTheHouse)
{
    Bind("house", "House", Point(5000, 1000));
    // A hill 1000 high around x = 3000.
    uint16_t* pHeights = m_pTerrain->GetVisibleHeights();
    // Columns 14 to 16 lie at x = 2800 to 3200, as the grid step is 200. The ground rises from 0
    // at 2600 to 1000 at 2800, so it reaches 300 at 2600 + 200 * 300 / 1000 = 2660.
    for (int y = 0; y < m_pTerrain->GetHeight(); ++y)
        for (int x = 14; x <= 16; ++x)
            pHeights[x + y * m_pTerrain->GetWidth()] = 1000;
    // The later rays start at x = 3500, beyond the hill's far slope, which is back at 0 by 3400,
    // so only the house can stop them. At height 300 they meet its 400 high wall; at 600 they pass
    // over it. A terrain hit returns false as the object, a miss returns nil.
    RunScript(R"(
        -- Ending inside the hill: the ground where it reaches 300, at x = 2660.
        local hit, obj, p = IntersectRayWithObstacles(point(1000, 1000, 300), point(3000, 1000, 300), 0)
        assert(hit == true and obj == false and abs(p:x() - 2660) <= 1 and abs(p:z() - 300) <= 1,
               tostring(p))
        hit, obj, p = IntersectRayWithObstacles(point(3500, 1000, 300), point(8000, 1000, 300), 0)
        assert(hit == true and obj == house and p == point(5000, 1000, 300), tostring(p))
        assert(IntersectRayWithObstacles(point(3500, 1000, 300), point(8000, 1000, 300), const.efTemplate) == true)
        hit, obj = IntersectRayWithObstacles(point(3500, 1000, 600), point(8000, 1000, 600), 0)
        assert(hit == false and obj == nil, "over the house")
    )");
}

TEST_F(WorldUtil, LowerTerrainWrapsSixteenBitsAndMovesObjects)
{
    ZOK::GameObject* pGround = Bind("ground", "Tree", Point(1000, 1000));
    ZOK::GameObject* pHigh = Bind("high", "Tree", Point(2000, 1000, 500));
    // Lowering 5 by 10 gives -5, which is stored as 65536 - 5 = 65531. The untouched base cell
    // beside it goes from 0 to 65526. Both height arrays have to be lowered.
    m_pTerrain->GetVisibleHeights()[0] = 5;
    m_pTerrain->GetBaseHeights()[0] = 5;
    ZOK::ObjectRenderSnapshot snapshot;
    pGround->MakeRenderSnapshot(0, snapshot); // clears the changed bits
    RunScript("game.LowerTerrain(10)");
    EXPECT_EQ(m_pTerrain->GetVisibleHeights()[0], 65531) << "16-bit arithmetic";
    EXPECT_EQ(m_pTerrain->GetBaseHeights()[1], 65526);
    EXPECT_TRUE(pGround->IsPosChanged());
    // An object with a height of its own is moved down by the same amount: 500 - 10 = 490.
    EXPECT_EQ(pHigh->GetPos(), Point(2000, 1000, 490));
    // Clears the changed bits again; otherwise the mark left by the first call would satisfy the
    // last check.
    pGround->MakeRenderSnapshot(0, snapshot);
    RunScript("game.LowerTerrain(0)");
    EXPECT_TRUE(pGround->IsPosChanged()) << "0 still marks the objects on the ground";
}

TEST_F(WorldUtil, ClearObjectsAndWalkStates)
{
    ZOK::GameObject* pHouse = Bind("house", "House", Point(1000, 1000));
    Bind("tree", "Tree", Point(2000, 1000));
    pHouse->SetUserData(1 << 16); // the walk state in the upper half
    // Set beforehand so that the check below can see the call clear it.
    pHouse->SetEnumFlags(ZOK::efResting);
    RunScript("game.CheckSetWalkState(house)");
    // State 1 is "walk", the second state in the House entity written by SetUp.
    EXPECT_EQ(pHouse->GetState(), 1);
    EXPECT_FALSE(pHouse->GetEnumFlags() & ZOK::efResting);
    // The script variables still hold their tables after the objects are cleared, so a script has
    // to ask IsValid before using them.
    RunScript(R"(
        game.ClearObjects()
        assert(not game.IsValid(house) and not game.IsValid(tree))
    )");
}

TEST_F(WorldUtil, WalkableHeights)
{
    SetSlope(10); // the ground at x is x / 20
    // At x = 2000 the ground is 2000 / 20 = 100. A radius of 400 spans x = 1600 to 2400, hence 80
    // and 120. Without an object GetWalkableObject returns just one value, while
    // GetWalkableZInRadius fills both object places with false.
    RunScript(R"(
        local h, obj = game.GetWalkableObject(point(2000, 2000))
        assert(h == 100 and obj == nil and select("#", game.GetWalkableObject(point(2000, 2000))) == 1)
        local high, low, highObj, lowObj = game.GetWalkableZInRadius(point(2000, 2000), 400)
        assert(high == 120 and low == 80 and highObj == false and lowObj == false, high .. " " .. low)
    )");
}

TEST_F(WorldUtil, PickingThroughTheRenderersPicker)
{
    ZOK::GameObject* pHouse = Bind("house", "House", Point(1000, 1000));
    ZOK::GameObject* pTree = Bind("tree", "Tree", Point(2000, 1000));
    // Without a picker the object call gives nil, but the hit point call still gives a point, (0,
    // 0), so scripts can't tell that answer from a real hit there.
    RunScript(R"(
        assert(game.tco == game.GetTerrainCursorObj)
        assert(game.GetTerrainCursorObj() == nil, "no picker: nothing")
        assert(game.GetClosestSurfHitPoint() == point(0, 0))
    )");
    ChosenPicker picker;
    picker.m_Result.m_pObject = pHouse;
    picker.m_Result.m_pSecond = pTree;
    picker.m_Result.m_bHit = true;
    picker.m_Result.m_Hit = Point(1000, 1000, 40);
    ZOK::SetWorldPicker(&picker);
    RunScript(R"(
        local first, second = game.tco()
        assert(first == house and second == tree)
        assert(game.GetTerrainCursorObjXY(point(30, 40)) == house)
        assert(game.GetClosestWalkSurfHitPoint() == point(1000, 1000, 40))
        assert(game.GetTerrainCursorXY(point(3, 4)) == point(30, 40, 5))
    )");
    // The picker remembers only its last pick, which was GetClosestWalkSurfHitPoint;
    // GetTerrainCursorXY came later but went through ScreenToTerrain. So these two values show
    // that the walkable pick is made at x = 0.
    EXPECT_EQ(picker.m_nX, 0);
    EXPECT_TRUE(picker.m_bWalkable);
    RunScript("game.GetTerrainCursorObjSelXY(point(30, 40))");
    EXPECT_EQ(picker.m_nX, 30);
    EXPECT_EQ(picker.m_nY, 40);
    EXPECT_TRUE(picker.m_bSelection);
}

TEST_F(WorldUtil, Particles)
{
    // Only "smoke" is known, so "fog" takes the path of an unknown name.
    ZOK::GetStandInParticleManager().m_KnownNames = {"smoke"};
    RunScript(R"(
        assert(select("#", game.ParticlePlace("smoke", point(100, 200, 300))) == 0, "nothing returned")
        assert(select("#", game.ParticlePlace("fog", point(0, 0))) == 0)
        game.SetParticleDetail(2)
        local fire = game.PlaceParticles("Fire/Big.PAR.XML")
        assert(fire and game.IsValid(fire))
        fire_object = fire
    )");
    EXPECT_EQ(Reported("pObj"), 1) << "the unknown name";
    const ZOK::StandInParticleManager& m = ZOK::GetStandInParticleManager();
    // One entry, for "smoke": the unknown "fog" created nothing, and PlaceParticles makes a game
    // object instead of adding to this list.
    ASSERT_EQ(m.m_Created.size(), 1u);
    // The script's 300 becomes 3.0, as 100 game units make one render unit.
    EXPECT_FLOAT_EQ(m.m_Created[0].second.z, 3.0f) << "render units";
    EXPECT_EQ(m.m_nDetail, 2);
    // The script stored its local in a global because locals end with the chunk. The pop below
    // takes the table off again and keeps the Lua stack balanced.
    lua_getglobal(L, "fire_object");
    ZOK::GameObject* pFire = ZOK::ObjectOfTable(L, -1);
    lua_pop(L, 1);
    ASSERT_NE(pFire, nullptr);
    EXPECT_STREQ(pFire->GetParticles().c_str(), "fire/big") << "lower-cased, then the tail cut";
    // An empty name and an empty class are each reported by their own check, and neither call
    // returns a value.
    RunScript(R"(
        assert(select("#", game.PlaceParticles("")) == 0 and select("#", game.PlaceParticles("x", "")) == 0)
    )");
    EXPECT_EQ(Reported("strlen(pchName) > 0"), 1);
    EXPECT_EQ(Reported("strlen(pchClass) > 0"), 1);
}

TEST_F(WorldUtil, CameraOffsetIsAFractionOfTheViewTimes512)
{
    RecordingCamera camera;
    // No camera is set at this point, so this call only has to pass without one. The next has a
    // camera but still no window.
    RunScript("game.SetCameraOffset(10, 10)");
    ZOK::SetRenderCamera(&camera);
    RunScript("game.SetCameraOffset(10, 10)");
    EXPECT_TRUE(camera.m_Offsets.empty()) << "no window, no view to offset";

    // Width and height differ so that swapped axes would show: 1024 / (320 * 512) is 0.00625 and
    // -512 / (200 * 512) is -0.005.
    ASSERT_TRUE(ZUB::Terminal::Init(0, "Camera offset", 320, 200, 0));
    RunScript("game.SetCameraOffset(1024, -512)");
    // The window is closed before the assertion, because a failing ASSERT leaves the test at once
    // and would skip this call.
    ZUB::Terminal::Done();
    ASSERT_EQ(camera.m_Offsets.size(), 1u);
    EXPECT_FLOAT_EQ(camera.m_Offsets[0].first, 1024.0f / (320 * 512));
    EXPECT_FLOAT_EQ(camera.m_Offsets[0].second, -512.0f / (200 * 512));
}

TEST_F(WorldUtil, ResetProfileWritesTheReportThenCountsAgain)
{
    RunScript("ResetProfile('none.csv')"); // no profiler: nothing happens
    EXPECT_FALSE(std::filesystem::exists(m_folder / "none.csv"));

    SteppedProfiler profiler;
    const int nSection = profiler.AddSection("Pathfinding", "World");
    profiler.Start();
    profiler.BeginSection(nSection);
    // The clock moves while the section is open, which gives it one pass of 5 ms.
    profiler.m_nNow = 5;
    profiler.EndSection(nSection);
    ZOK::SetEngineProfiler(&profiler);
    // A file that doesn't exist reads as an empty string, so a missing report fails the searches
    // below instead of stopping the test.
    const auto Read = [&](const char* szName) {
        std::ifstream in(m_folder / szName, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };

    RunScript("ResetProfile('Frame.HTM')");
    EXPECT_NE(Read("Frame.HTM").find("<head>"), std::string::npos) << "the HTML form by the ending, any case";
    EXPECT_NE(Read("Frame.HTM").find("Pathfinding"), std::string::npos);
    EXPECT_TRUE(profiler.IsRunning());
    EXPECT_EQ(profiler.GetSection(nSection).m_nCount, 0) << "the counters restarted";

    // A second pass after the restart. The table must show a count of 1; counters that had run on
    // would show 2.
    profiler.BeginSection(nSection);
    profiler.m_nNow = 9;
    profiler.EndSection(nSection);
    // The second call, with an empty name, must leave the table just written as it is.
    RunScript("ResetProfile('frame.csv') ResetProfile('')");
    const std::string table = Read("frame.csv");
    EXPECT_EQ(table.find("<head>"), std::string::npos);
    EXPECT_NE(table.find("\"World\";\"Pathfinding\";1;"), std::string::npos) << table;
    EXPECT_EQ(profiler.GetSection(nSection).m_nCount, 0);

    // Only relative paths inside the engine's tree are written.
    const std::string outside = m_folder.filename().string() + "-outside.csv";
    const std::filesystem::path absolute = m_folder / "absolute.csv";
    // Both paths are refused, the absolute one even though it points into the test's own folder.
    // Hence two reports and no file at either place.
    RunScript(("ResetProfile('" + absolute.string() + "') ResetProfile('../" + outside + "')").c_str());
    EXPECT_EQ(Reported("ResetProfile - refused path"), 2);
    EXPECT_FALSE(std::filesystem::exists(absolute));
    EXPECT_FALSE(std::filesystem::exists(m_folder.parent_path() / outside));
    profiler.Stop();
}

TEST_F(WorldUtil, InitRenderEngineSizesAndBuffers)
{
    // InitRenderEngine replaces g_pConfig with a freshly loaded configuration. The counted
    // reference keeps the old one alive until it is put back at the end.
    const ZUB::RCPtr<ZUB::IIni> pSavedConfig = ZOK::g_pConfig;
    struct Case {
        const char* szEngineSection; // the configuration's "Engine" section
        // Script text placed between the call's brackets as it stands, so a row can also vary the
        // number of arguments.
        const char* szArgs;
        int nWidth, nHeight;
    };
    // The four numbers are minimum width, minimum height, and the width and height to use instead.
    // If either configured side is below its minimum, both sides are replaced: 800 is less than
    // 801, so 1280 x 720 is used although 600 passes the minimum of 480.
    const Case aCases[] = {
        {"Width=800\nHeight=600", "", 800, 600},
        {"", "", 0, 0}, // no minimum: the configured (absent) size stays
        {"Width=800\nHeight=600", "640, 480, 1280, 720", 800, 600},
        {"Width=800\nHeight=600", "801, 480, 1280, 720", 1280, 720},
        {"Width=800\nHeight=600", "640, 601, 1280, 720", 1280, 720},
        {"Width=800\nHeight=600", "800, 600, 1280, 720", 800, 600}, // the minimum itself is enough
        {"", "1, 1, 1280, 720", 1280, 720},
        {"Width=800\nHeight=600", "801, 480, 1280", 800, 600}, // the numbers only with exactly four
        {"Width=800\nHeight=600", "801, 480, 1280, 720, 5", 800, 600},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(std::string(c.szEngineSection) + " | " + c.szArgs);
        // Rewritten for every row, since each call reads the configuration again.
        WriteFile("config.ini", std::string("[Engine]\n") + c.szEngineSection + "\n");
        ZOK::StandInRenderEngineStarter& starter = ZOK::GetStandInRenderEngineStarter();
        starter = ZOK::StandInRenderEngineStarter();
        RunScript((std::string("InitRenderEngine(") + c.szArgs + ")").c_str());
        EXPECT_EQ(starter.m_nEnginesCreated, 1);
        ASSERT_EQ(starter.m_Started.size(), 1u);
        const ZOK::RenderStartSettings& s = starter.m_Started[0];
        EXPECT_EQ(s.m_nWidth, c.nWidth);
        EXPECT_EQ(s.m_nHeight, c.nHeight);
        EXPECT_EQ(s.m_nIconId, 101);
        EXPECT_EQ(s.m_aBufferSizes[0], 0x1A00000);
        EXPECT_EQ(s.m_aBufferSizes[3], 0x100000);
    }
    // The last row's file set the width to 800, and its arguments didn't change that.
    EXPECT_EQ(ZOK::GetConfigInt("Engine", "Width"), 800) << "the configuration was reloaded";
    ZOK::g_pConfig = pSavedConfig;
}

// A renderer whose "Engine" section gives buffer sizes of 0.
class ZeroBuffersStarter : public ZOK::IRenderEngineStarter {
public:
    void CreateEngine() override {}
    // Fills in zeros and a size of its own, so the test can see which of these values are changed
    // before Start receives them.
    void ReadSettings(ZOK::RenderStartSettings& settings) override
    {
        std::fill(std::begin(settings.m_aBufferSizes), std::end(settings.m_aBufferSizes), 0);
        settings.m_nWidth = 1920;
        settings.m_nHeight = 1080;
    }
    bool Start(const ZOK::RenderStartSettings& settings) override
    {
        // A copy, so the settings can still be read after the script call has ended.
        m_Started = settings;
        return true;
    }
    ZOK::RenderStartSettings m_Started;
};

TEST_F(WorldUtil, InitRenderEngineRestoresTheMeshBufferSizesOnly)
{
    const ZUB::RCPtr<ZUB::IIni> pSavedConfig = ZOK::g_pConfig;
    ZeroBuffersStarter starter;
    ZOK::SetRenderEngineStarter(&starter);
    RunScript("InitRenderEngine()");
    // The starter is a local of this test and the fixture's TearDown doesn't unset it, so it has
    // to be taken out here, before it goes out of scope.
    ZOK::SetRenderEngineStarter(nullptr);
    ZOK::g_pConfig = pSavedConfig;
    // The first two zeros are replaced by default sizes; the last two reach Start as 0. The width
    // stays 1920 because the call passes no minimum.
    const int32_t aExpected[4] = {0x1A00000, 0x400000, 0, 0};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(starter.m_Started.m_aBufferSizes[i], aExpected[i]) << i;
    EXPECT_EQ(starter.m_Started.m_nWidth, 1920);
}

TEST_F(WorldUtil, StartRealmKnowsOnlyListedRealms)
{
    // A name outside the list of realms leads to exactly one report.
    RunScript("StartRealm('Atlantis')");
    EXPECT_EQ(Reported("StartRealm called with invalid realm name"), 1);
}

} // namespace
