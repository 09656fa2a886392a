// The realm functions of "game" through the engine's script host, over the
// pathfinding test realm (64 x 64 open cells of 50 units) with the object
// classes of the pathfinding object tests and script twins made by a small
// game.PlaceObject.
#include <gtest/gtest.h>

#include <string>

#include "../pathfinding/pfObjectTestUtil.h"
#include "ZOK/app/appGameState.h"
#include "ZOK/world/luaRealmFuncs.h"
#include "luaWorldTestUtil.h"

namespace {

using ZOKTest::Centre;
using ZUB::Point;

class RealmLua : public ZOKTest::WorldLuaTest {
protected:
    void SetUp() override
    {
        WorldLuaTest::SetUp();
        Script(R"(
            game.g_LuaObjRefs = {}
            function game.PlaceObject(class, t, ptr)
                local o = { __cobject = ptr, class = class }
                game.g_LuaObjRefs[ptr] = o
                return o
            end
            game.objlist = {}
            function game.objlist.new(self) return { userdatatype__ = "objlist" } end
        )");
    }
    void TearDown() override
    {
        m_Objects.TearDown();
        WorldLuaTest::TearDown();
    }
    void MakeRealm() { m_Objects.SetUp(); }
    ZOK::Realm* GetRealm() { return m_Objects.m_pWorld->m_pRealm; }
    // Binds an object to a global as the scripts see objects.
    void Bind(const char* szGlobal, ZOK::GameObject* pObject)
    {
        lua_newtable(L);
        lua_pushlightuserdata(L, pObject);
        lua_setfield(L, -2, "__cobject");
        lua_setglobal(L, szGlobal);
    }
    // A closed square of land cells around (x, y).
    void Wall(int x, int y)
    {
        for (int i = -1; i <= 1; ++i)
            for (int j = -1; j <= 1; ++j)
                if (i || j)
                    m_Objects.m_pWorld->Block(x + i, y + j);
    }

    ZOKTest::PFObjects m_Objects;
};

TEST_F(RealmLua, WithoutARealm)
{
    Script(R"(
        assert(game.GetRealmFolder() == "--invalid_folder")
        assert(game.SetRealmFolder("maps/a/") == "--invalid_folder")
        assert(select("#", game.GetRealmBox()) == 0 and select("#", game.IsPassEditSuspended()) == 0)
        assert(game.GetPathDistance(point(0, 0), point(100, 100)) == -1)
        assert(game.CanDestlock(point(0, 0), 30) == false)
        assert(select("#", game.GetMultiPathDistances(point(0, 0), {})) == 0)
        assert(select("#", game.AddPathTrace(point(0, 0), point(100, 100), 50)) == 0)
        assert(game.GetWorld() == "" and game.GetRealm() == "" and game.GetRealmDescription() == "")
        game.SuspendPassEdits()
    )");
    EXPECT_EQ(Reported("pRealm != 0"), 9);
}

TEST_F(RealmLua, FolderBoxAndPassEdits)
{
    MakeRealm();
    Script(R"(
        assert(game.GetRealmFolder() == "")
        game.SetRealmFolder("maps/valley/")
        assert(game.GetRealmFolder() == "maps/valley/")
        local b = game.GetRealmBox()
        assert(b:minx() == 0 and b:miny() == 0 and b:maxx() == 3200 and b:maxy() == 3200 and not b:IsValidZ())
        assert(game.IsPassEditSuspended() == false)
        game.SuspendPassEdits()
        assert(game.IsPassEditSuspended() == true)
    )");
    GetRealm()->AddToPendingPassBox(ZUB::Box(Point(100, 100), Point(500, 500)));
    Script("game.SuspendPassEdits() assert(game.IsPassEditSuspended())");
    EXPECT_TRUE(GetRealm()->IsPassEditsSuspended());
    EXPECT_TRUE(GetRealm()->GetPendingPassBox().IsEmpty()) << "suspending again empties the pending box";
    Script("game.ResumePassEdits(box(0, 0, 400, 400)) assert(game.IsPassEditSuspended() == false)");
    Script("game.SuspendPassEdits() game.ResumePassEdits() assert(not game.IsPassEditSuspended())");
}

TEST_F(RealmLua, WorldAndRealmNames)
{
    // Records name folders that exist.
    std::filesystem::create_directories(m_folder / "missions/w/valley");
    std::filesystem::create_directories(m_folder / "missions/w/hills");
    Write("missions/w/realms.xml", "<r><realm name=\"Valley\" dir=\"valley\" desc=\"Green\"/><realm name=\"Hills\" dir=\"hills\" "
                        "desc=\"Steep\"/><default realm=\"Hills\"/></r>");
    Script(R"(
        local name, folder, desc = game.GetDefaultRealm("missions/w/realms.xml")
        assert(name == "Hills" and folder == "missions/w/hills/" and desc == "Steep", tostring(folder))
        assert(select("#", game.GetDefaultRealm("missing.xml")) == 0)
        assert(select("#", game.GetDefaultRealm("missions/w/realms.xml", 2)) == 0)
    )");
    EXPECT_EQ(Reported("Invalid number of arguments - 1 expected, got 2"), 1);
    // A started realm: its catalogue entry, the world and the folder.
    for (const char* szRealm : {"valley", "hills"}) {
        const std::string folder = std::string("missions/w/") + szRealm + "/";
        Write((folder + "mapdata.lua").c_str(), "game.mapdata = {Width = 17, Height = 17}");
        Write((folder + szRealm + ".terrain").c_str(), std::string(17 * 17 * 2, '\0'));
        Write((folder + szRealm + ".type").c_str(), std::string(16 * 16, '\0'));
    }
    ZOK::GameSession session;
    g_pGameSession = &session;
    ZOK::GameState state;
    ZOK::g_pGameState = &state;
    ASSERT_EQ(state.Init(), nullptr);
    ASSERT_EQ(state.LoadWorld("missions/w/"), nullptr);
    ASSERT_EQ(state.StartRealm(ZUB::InternedStr("Valley")), nullptr);
    Script(R"(
        assert(game.GetWorld() == "missions/w/" and game.GetRealm() == "Valley")
        assert(game.GetRealmDescription() == "Green" and game.GetRealmFolder() == "missions/w/valley/")
    )");
    EXPECT_EQ(state.DoneRealm(), nullptr);
    ZOK::g_pGameState = nullptr;
    g_pGameSession = nullptr;
}

TEST_F(RealmLua, PathDistances)
{
    MakeRealm();
    Wall(40, 40);
    Script(R"(
        local from = point(125, 125)
        assert(game.GetPathDistance(from, point(1025, 125)) == 900)
        assert(game.GetPathDistance(from, point(1025, 125), 0, false) == 900)
        -- Diagonal steps: the integer length of each.
        local d = game.GetPathDistance(from, point(625, 625))
        assert(d >= 706 and d <= 708, d)
        -- Walled in: the A* gives a partial path, which is no distance.
        assert(game.GetPathDistance(from, point(2025, 2025)) == false)
        -- With join the walk continues from each partial end while it moves;
        -- an end that does not move ends it.
        assert(game.GetPathDistance(from, point(2025, 2025), true) == false)
        assert(game.GetPathDistance(from, point(2025, 2025), 0, true) == false)
        -- Classes index seven settings.
        assert(game.GetPathDistance(from, point(1025, 125), 7) == -1)
        assert(game.GetPathDistance(from, point(1025, 125), -1) == -1)
        assert(game.GetPathDistance(from) == -1)
    )");
    EXPECT_EQ(Reported("pathfinding class outside 0..6"), 2);
    // A search that expands few nodes ends short of a far target: joining
    // the partial paths walks the whole way.
    m_Objects.m_pWorld->m_pConfig->classes[3].depth = 40;
    Script(R"(
        assert(game.GetPathDistance(point(125, 125), point(3025, 125), 3) == false)
        assert(game.GetPathDistance(point(125, 125), point(3025, 125), 3, true) == 2900)
    )");
    Script(R"(
        local from = point(125, 125)
        local t = game.GetMultiPathDistances(from, {point(1025, 125), point(2025, 2025), point(125, 625)})
        assert(#t == 3 and t[1] == 900 and t[2] == -1 and t[3] == 500, table.concat(t, " "))
        assert(next(game.GetMultiPathDistances(from, {})) == nil)
        local skipped = game.GetMultiPathDistances(from, {point(125, 325), "here"}, 0)
        assert(#skipped == 1 and skipped[1] == 200)
        assert(select("#", game.GetMultiPathDistances(from, 5)) == 0)
        assert(select("#", game.GetMultiPathDistances(5, {})) == 0)
        assert(select("#", game.GetMultiPathDistances(from, {}, 9)) == 0)
    )");
    EXPECT_EQ(Reported("bad parameter #2, table expected"), 1);
    EXPECT_EQ(Reported("'point' expected, got 'string'"), 1);
    EXPECT_EQ(Reported("pathfinding class outside 0..6"), 1);
}

TEST_F(RealmLua, PathTraces)
{
    MakeRealm();
    Script(R"(
        local trace = game.AddPathTrace(point(125, 125), point(625, 125), 100, "Rock")
        assert(trace.userdatatype__ == "objlist" and #trace == 5, #trace)
        for i = 1, #trace do assert(trace[i].class == "Rock") end
        -- The class name of this call, whatever earlier calls used.
        local posts = game.AddPathTrace(point(125, 125), point(325, 125), 100, 0, "Post")
        assert(#posts == 2 and posts[1].class == "Post" and posts[2].class == "Post")
        -- Steps of 0 or less would never end; classes outside 0..6 index
        -- nothing.
        assert(select("#", game.AddPathTrace(point(125, 125), point(625, 125), 0)) == 0)
        assert(select("#", game.AddPathTrace(point(125, 125), point(625, 125), -10, "Rock")) == 0)
        assert(select("#", game.AddPathTrace(point(125, 125), point(625, 125), 100, 7)) == 0)
    )");
    EXPECT_EQ(Reported("the step length must be positive"), 2);
    EXPECT_EQ(Reported("pathfinding class outside 0..6"), 1);
}

TEST_F(RealmLua, NearbyPoints)
{
    MakeRealm();
    m_Objects.m_pWorld->Block(5, 5);
    ZOK::GameObject* pWalker = m_Objects.Make("Walker", Centre(2, 2));
    m_Objects.Make("Rock", Centre(10, 10));
    Bind("walker", pWalker);
    Script(R"(
        assert(game.GetPassablePointNearby(point(260, 260)) == point(225, 225), tostring(game.GetPassablePointNearby(point(260, 260))))
        local near = game.GetPassablePointNearby(point(275, 275), 0)
        assert(near ~= point(275, 275) and near:x() % 50 == 25, tostring(near))
        assert(game.GetPassablePointNearby(point(275, 275), 2) == point(275, 275), "class 2 walks the water grid")
        assert(select("#", game.GetPassablePointNearby(point(275, 275), 8)) == 0)
        assert(game.CanDestlock(point(525, 525), 30) == false, "the rock stands there")
        assert(game.CanDestlock(point(1525, 1525), 30) == true)
        assert(game.CanDestlock(walker, point(1525, 1525)) == true)
        assert(game.CanDestlock(walker, point(525, 525)) == false)
        local free = game.GetDestlockablePointNearby(point(525, 525), 30, true)
        assert(free ~= point(525, 525) and game.CanDestlock(free, 30), tostring(free))
        local own = game.GetDestlockablePointNearby(walker, point(525, 525), false)
        assert(own ~= point(525, 525), tostring(own))
        assert(game.CanDestlock("x", 3) == false)
    )");
    EXPECT_EQ(Reported("pathfinding class outside 0..6"), 1);
}

TEST(RealmLength64, ShiftsLargeSquares)
{
    for (const auto& [nSquared, nExpected] : std::vector<std::pair<int64_t, int64_t>>{
             {0, 0}, {1, 1}, {2, 1}, {900LL * 900, 900}, {0xFFFFFFFFLL, 65535},
             // Above 32 bits: squares of 4^k steps lose their low bits.
             {(1LL << 40), 1LL << 20}, {(1LL << 40) + 5, 1LL << 20}, {(1LL << 40) * 9, 3LL << 20}}) {
        EXPECT_EQ(ZOK::RealmLength64(nSquared), nExpected) << nSquared;
    }
}

} // namespace
