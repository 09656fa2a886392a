// The moving, turning and attaching methods of g_CObjectFuncs from Lua.
#include <gtest/gtest.h>

#include "ZOK/objects/geObject.h"
#include "ZOK/pathfinding/pfAStar.h"
#include "ZOK/pathfinding/pfConfig.h"
#include "ZOK/world/geRealm.h"
#include "luaObjectScriptTestUtil.h"

namespace {

using ZUB::Point;

// Moves, turns and attaches objects through g_CObjectFuncs and checks where they end up, mostly
// inside the scripts themselves, while Reported counts the messages of refused calls. The fixture
// writes two entities, assigns them to the Unit and Building classes in the Lua class table and
// reloads that table, all before any object is bound. Only the fast-forward test needs a route, so
// it installs a pathfinder itself through AddPathfinder.
class ObjectMotion : public ZOKTest::ObjectScriptTest {
protected:
    void SetUp() override
    {
        ObjectScriptTest::SetUp();
        // A walker whose "walk" state steps 100 units a second, and a tower
        // with one spot of type "Door".
        WriteEntity("Walker", R"(<entity>
            <state id="idle"/>
            <state id="walk"><anim file="w" duration="1000"/><step length="100"/></state>
        </entity>)");
        WriteEntity("Tower", R"(<entity><state id="idle"><attach name="Door"/></state></entity>)");
        LoadFolders();
        RunScript(R"(
            game.g_Classes.Unit.entity = "Walker"
            game.g_Classes.Building.entity = "Tower"
            o = g_CObjectFuncs
        )");
        // The entity names were changed in the Lua table alone; the reload carries them to the
        // classes, and has to come after LoadFolders and before the first Bind.
        ZOK::ReloadClassTable();
    }

    // The realm's A*, with uniform costs for every class.
    void AddPathfinder()
    {
        // The pathfinder is created from the realm, so the realm gets its config first.
        ZOK::Realm* pRealm = ZOK::GameObject::GetRealm();
        auto* pConfig = new ZOK::PathfindConfig();
        pConfig->hor = 10;
        pConfig->diag = 14;
        // Fills every class alike, so the route does not depend on which one the walker uses.
        for (ZOK::PFClassSettings& c : pConfig->classes) {
            c.depth = 100000;
            c.road0 = c.road1 = c.terrain = 1;
            c.passMode = 1;
            c.maxRadius = 200;
        }
        pRealm->SetPathfindConfig(pConfig);
        pRealm->SetPathfinders(nullptr, ZOK::CreateAStarPathfinder(pRealm), nullptr);
    }
};

// Covers the two conditions a move must meet: a target inside the terrain, unless the class is an
// outsider, and an object not waiting for release. A refused move prints the failed condition as
// its report and leaves the position alone. With a time as third argument GetPos gives the target
// at once, although the object still counts as moving.
TEST_F(ObjectMotion, CheckedMoves)
{
    Bind("unit", "Unit", Point(1000, 1000));
    Bind("marker", "Marker", Point(1000, 1000));
    ZOK::GameObject* pEnded = Bind("ended", "Unit", Point(1000, 1000));
    // Set after Bind, so that the object is already placed and an unchanged position proves the
    // refusal.
    pEnded->SetFlags(ZOK::gofWaitingGC);
    RunScript(R"(
        o.SetPos(marker, point(-500, 100))
        assert(o.GetPos(marker) == point(-500, 100), "an outsider may leave the terrain")
        o.SetPos(unit, point(2000, 1000), 1000)
        assert(o.GetPos(unit) == point(2000, 1000) and o.IsNowMovingOrRotating(unit))
        o.SetPos(unit, point(-500, 100))
        assert(o.GetPos(unit) == point(2000, 1000))
    )");
    EXPECT_EQ(Reported("(pObj->GetClassFlags() & cfOutsider) != 0 || pObj->GetRealm()->GetTerrain()->IsInBounds(*pt)"),
              1);
    RunScript(R"(o.SetPos(ended, point(3000, 1000)) assert(o.GetPos(ended) == point(1000, 1000)))");
    EXPECT_EQ(Reported("!(pObj->GetFlags() & gofWaitingGC)"), 1);
    RunScript("o.SetPos(unit, point(1, 1), 0, 0)");
    EXPECT_EQ(Reported("Invalid number of arguments - 3 expected, got 4"), 1);
}

// The precise angle counts sixtieths of a degree: 45 gives 2700, and facing straight down the y
// axis is 270 degrees, 16200. A turn adds to the angle, so 90 and then 30 give 5400 + 1800 = 7200.
// An axis is scaled to length 4096, which is why (0, 0, 1) reads back as (0, 0, 4096). A zero
// vector has no direction, so SetAxis and Face with one leave things as they were.
TEST_F(ObjectMotion, TurningAndFacing)
{
    ZOK::GameObject* pObject = Bind("obj", "Unit", Point(1000, 1000));
    RunScript(R"(
        o.SetAngle(obj, 45)
        assert(o.GetAnglePrecise(obj) == 2700)
        o.SetAnglePrecise(obj, 2710, 0)
        assert(o.GetAnglePrecise(obj) == 2710)
        o.Face(obj, point(1000, 0), 0)
        assert(o.GetAnglePrecise(obj) == 16200, "due south")
        o.Face(obj, point(1000, 1000, 500), 0)
        assert(o.GetAnglePrecise(obj) == 16200, "its own x and y: nothing")
        o.SetOrientation(obj, point(0, 0, 1), 90)
        assert(o.GetAxis(obj) == point(0, 0, 4096) and o.GetAnglePrecise(obj) == 5400, "upright, turned 90")
        o.SetAxis(obj, point(0, 0, 0))
        assert(o.GetAxis(obj) == point(0, 0, 4096))
        o.Rotate(obj, point(0, 0, 4096), 30)
        assert(o.GetAnglePrecise(obj) == 7200)
        o.SetScale(obj, 150)
        assert(o.GetWorldScale(obj) == 150)
        o.SetMirrored(obj, true)
    )");
    EXPECT_TRUE(pObject->IsMirrored());
    // Wrong forms are reported by the reader the count picks.
    RunScript("o.SetAngle(obj, 1, 2, 3) o.Rotate(obj, point(0, 0, 1), 1, 2, 3) o.SetOrientation(obj)");
    // The expected count names the form that was tried: SetAngle with four arguments is read as
    // the two-argument form, not the longer one.
    EXPECT_EQ(Reported("Invalid number of arguments - 2 expected, got 4"), 1);
    EXPECT_EQ(Reported("Invalid number of arguments - 4 expected, got 5"), 1);
    EXPECT_EQ(Reported("Invalid number of arguments - 4 expected, got 1"), 1);
}

TEST_F(ObjectMotion, SpotsAttachingAndLeavingTheMap)
{
    ZOK::GameObject* pTower = Bind("tower", "Building", Point(3000, 3000));
    ZOK::GameObject* pOther = Bind("other", "Building", Point(5000, 3000));
    ZOK::GameObject* pGuard = Bind("guard", "Unit", Point(1000, 1000));
    // Turns the tower by 60 degrees, so that the angle the guard takes over can be told from a
    // default of 0.
    pTower->SetAngle(60 * 60, 0, 0);
    // With no matching spot the guard gets the tower's own position and angle. The second Attach
    // comes without a Detach and must take the guard off the tower first.
    RunScript(R"(
        o.SetLocationToRandomObjSpot(guard, tower, 12345)
        assert(o.GetPos(guard) == point(3000, 3000, 0) and o.GetAngle(guard) == 60, "no such spot: onto the target")
        o.Attach(tower, guard, 0)
        o.Attach(other, guard, 0)
    )");
    EXPECT_EQ(pGuard->GetParent(), pOther) << "moved to the new parent";
    EXPECT_EQ(pTower->GetNumAttaches(), 0);
    // The second Detach finds no parent and must do nothing. DetachFromMap then sets the position
    // to g_InvalidPos, which the next call relies on.
    RunScript("o.Detach(guard) o.Detach(guard) o.DetachFromMap(other)");
    EXPECT_EQ(pGuard->GetParent(), nullptr);
    EXPECT_EQ(pOther->GetPos(), ZOK::g_InvalidPos);
    RunScript("o.SetLocationToObjSpot(guard, other, -1)");
    EXPECT_EQ(Reported("result"), 1) << "the target's place is outside the terrain";
}

// Three results show up: 1 while the target is not reached, 2 on arrival, and 4 when the call
// fails. The step moves 100 units in 1000 ms, so 5000 ms takes the walker from x 1025 to 1525, and
// the 1500 left fit easily into 100000 ms.
TEST_F(ObjectMotion, FastForwardAlongAPath)
{
    AddPathfinder();
    ZOK::GameObject* pWalker = Bind("walker", "Unit", Point(1025, 1025));
    // The walking state goes into the upper 16 bits of the user data. Shifting as unsigned keeps a
    // large index from overflowing a signed number.
    pWalker->SetUserData(static_cast<int32_t>(static_cast<uint32_t>(ZOK::GetStateIndex("walk")) << 16));
    RunScript(R"(
        assert(o.GotoFastForward(walker, point(3025, 1025), 0) == 1)
        assert(o.GetPos(walker) == point(1025, 1025), "no step: it stays")
        assert(o.GotoFastForward(walker, point(3025, 1025), 5000) == 1)
        assert(o.GetPos(walker) == point(1525, 1025), "five steps of 100")
        assert(o.GotoFastForward(walker, point(3025, 1025), 100000) == 2)
        assert(o.GetPos(walker) == point(3025, 1025))
        assert(o.GotoFastForward(walker, point(1, 1)) == 4)
    )");
    EXPECT_EQ(Reported("Invalid number of arguments - 3 expected, got 2"), 1);
    ZOK::FindClass(ZUB::InternedStr("Unit"))->m_nPfClass = 9;
    // With the class changed to 9 no path comes back, so the call reports it and returns 4, as it
    // does for a wrong argument count.
    RunScript("assert(o.GotoFastForward(walker, point(1025, 1025), 1000) == 4)");
    EXPECT_EQ(Reported("pPath != 0"), 1);
}

} // namespace
