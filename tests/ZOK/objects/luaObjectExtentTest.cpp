// Attachment, extent and distance queries from Lua.
#include <gtest/gtest.h>

#include "ZOK/objects/geDiplomacy.h"
#include "ZOK/objects/geObject.h"
#include "ZOK/objects/geRenderObj.h"
#include "ZOK/world/geRealm.h"
#include "ZOK/lua/luaNumbers.h"
#include "ZOK/world/geSession.h"
#include "luaObjectScriptTestUtil.h"

namespace {

using ZUB::kNoZ;
using ZUB::Point;

// A render object whose sphere the test chooses.
class SphereRenderObj : public ZOK::IRenderObj {
public:
    // The values use a unit 100 times larger than map units, as the GetBSphere check on the cart
    // shows.
    explicit SphereRenderObj(ZUB::Vec3F center, float fRadius) : m_Center(center), m_fRadius(fRadius) {}
    // The interface asks for this method; the origin gives a caller a defined point, and no check
    // here depends on it.
    void GetSpotTransform(int, Point& out, int) override { out = Point(0, 0, 0); }
    void GetBoundingSphere(ZUB::Vec3F& center, float& fRadius) override
    {
        center = m_Center;
        fRadius = m_fRadius;
    }

private:
    ZUB::Vec3F m_Center;
    float m_fRadius;
};

// Gives the tests two kinds of object: "Cart", with an entity that has a bounding sphere and one
// attach spot, and "Big", defined without an entity but with a known radius. Scripts call the
// functions through the short name o, with the object as an explicit first argument.
class ObjectExtent : public ZOKTest::ObjectScriptTest {
protected:
    void SetUp() override
    {
        ObjectScriptTest::SetUp();
        // The sphere's centre is 100 up and its radius 50, which is where the height of 150
        // expected for the cart comes from.
        WriteEntity("Cart", R"(<entity><state id="idle"><bsphere value="0,0,100,50"/>
            <attach name="seat" spot_pos="0,0,50"/></state></entity>)");
        LoadFolders();
        ZOKTest::DefineClass("Cart", 0, ZOK::FindEntity("Cart"));
        // Two such objects take 600 off the distance between them.
        ZOKTest::DefineClass("Big")->m_nRadius = 300;
        RunScript("o = g_CObjectFuncs");
    }
};

// Between objects both radii are taken off and the result stops at 0: a to b is 500 - 600, so 0.
// Heights count only when both ends have one: a is on the ground, so a to c is 2000 - 600 = 1400
// in spite of c's 400. From c to d the offsets are 2000 and 2000, whose length 2828.4 is cut to
// 2828 before the radii go.
TEST_F(ObjectExtent, DistancesFromStoredPositions)
{
    Bind("a", "Big", Point(1000, 1000));
    Bind("b", "Big", Point(1500, 1000));
    Bind("c", "Big", Point(3000, 1000, 400));
    Bind("d", "Big", Point(1000, 3000, 400));
    RunScript(R"(
        assert(o.GetDist(a, b) == 0, "radii adding up past the distance")
        assert(o.GetDist(a, point(1000, 1000)) == 0 and o.GetDist(a, point(1000, 1300)) == 300, "no radius to a point")
        assert(o.GetDist(a, c) == 1400, "one on the ground: horizontal, less 600")
        assert(o.GetDist(c, d) == 2828 - 600 and o.GetDist2D(c, d) == 2828 - 600)
        assert(o.GetDist(c, point(3000, 1000, 700)) == 300 and o.GetDist2D(c, point(3000, 1000, 700)) == 0)
        assert(o.GetRadius(a) == 300 and o.GetScale(a) == 100)
    )");
    // With the second argument missing the call falls to the reader for a point, which reports the
    // count and yields 0.
    RunScript("assert(o.GetDist(a) == 0)");
    EXPECT_EQ(Reported("Invalid number of arguments - 2 expected, got 1"), 1) << "the point form";
}

TEST_F(ObjectExtent, AttachmentsAndSpheres)
{
    ZOK::GameObject* pCart = Bind("cart", "Cart", Point(1000, 1000));
    ZOK::GameObject* pRider = Bind("rider", "Big", Point(1200, 1000));
    Bind("loose", "Big", Point(2000, 1000));
    int nSeat, nEnd;
    // The spots of one type form a range whose end is exclusive, so a difference of 1 means
    // exactly one seat. The type is asked for as "Seat" although the entity says "seat".
    pCart->GetEntity()->GetSpotRange(0, ZOK::GetSpotType(ZUB::InternedStr("Seat")), nSeat, nEnd);
    ASSERT_EQ(nEnd - nSeat, 1);
    pCart->Attach(pRider, nSeat);
    // Attachment indexes start at 0, so with one rider both -1 and 1 are out of range and give
    // nil. An object that is not attached reports spot -1.
    RunScript(R"(
        assert(o.GetParent(rider) == cart and o.GetParent(cart) == nil)
        assert(o.GetNumAttaches(cart) == 1 and o.GetAttach(cart, 0) == rider)
        assert(o.GetAttach(cart, -1) == nil and o.GetAttach(cart, 1) == nil)
        assert(o.GetAttachSpot(loose) == -1 and o.GetAttachSpot(rider) >= 0)
        assert(o.GetHeight(cart) == 150 and o.GetHeight(loose) == 0)
        local c, r = o.GetBSphere(loose)
        assert(c == point(2000, 1000) and r == 300, "no render object: stored position and radius")
    )");
    pCart->SetRenderObj(new SphereRenderObj(ZUB::Vec3F{1.005f, 0.0f, 2.5f}, 0.755f));
    // Once a render object is set, its sphere replaces the stored position: the cart stands at
    // (1000, 1000), yet the centre is (100, 0, 250). Values are multiplied by 100 and the fraction
    // dropped, so 1.005 gives 100 and 0.755 gives 75.
    RunScript(R"(
        local c, r = o.GetBSphere(cart)
        assert(c == point(100, 0, 250) and r == 75, tostring(c) .. r)
        assert(o.GetDestlock(cart) == nil, "no path")
    )");
}

TEST_F(ObjectExtent, EnemiesOfTheObjectsPlayer)
{
    ZOK::GameObject* pUnit = Bind("unit", "Big", Point(1000, 1000));
    pUnit->SetPlayer(2);
    ZOK::IDiplomacy* pDiplomacy = ZOK::GameObject::GetRealm()->GetDiplomacy();
    // Makes the enemies value of player 2 non-zero, so that the 0 expected later for bad players
    // can be told from a normal answer.
    pDiplomacy->SetRelation(2, 5, 1);
    const int nEnemies = static_cast<int>(pDiplomacy->GetEnemies(2));
    ASSERT_NE(nEnemies, 0);
    lua_pushinteger(L, nEnemies);
    lua_setglobal(L, "enemies");
    RunScript("assert(o.GetEnemies(unit) == enemies)");
    // A player outside the table, as a damaged record may hold.
    const_cast<ZOK::GameObjectEx&>(pUnit->GetEx()).m_nPlayer = 100;
    RunScript("assert(o.GetEnemies(unit) == 0)");
    // Written straight into the record, past SetPlayer, to try the low side of the range as 100
    // tried the high side.
    const_cast<ZOK::GameObjectEx&>(pUnit->GetEx()).m_nPlayer = -3;
    RunScript("assert(o.GetEnemies(unit) == 0)");
    EXPECT_TRUE(ZOKTest::Console().empty());
    // Without a realm (a session that has none): reported, 0.
    ZOK::GameSession* pSession = g_pGameSession;
    // Both globals are saved because a second session is about to be created while the fixture's
    // own is still alive.
    ZUB::IRandomGenerator* pSync = ZOK::GetSyncRandomGenerator();
    {
        ZOK::GameSession empty;
        g_pGameSession = &empty;
        RunScript("assert(o.GetEnemies(unit) == 0)");
        // Restored inside the block, so that the global does not point at "empty" once that is
        // destroyed.
        g_pGameSession = pSession;
    }
    // Waits until the temporary session is destroyed, so that neither its creation nor its end
    // decides which generator stays.
    ZOK::SetSyncRandomGenerator(pSync);
    EXPECT_EQ(Reported("GetEnemies - no realm is loaded"), 1);
}

// Functions in the first list return one fixed value on a bad call; the four names after it return
// nothing at all, which select("#") tells apart from a nil. The nine cases and four names make the
// 13 reports.
TEST_F(ObjectExtent, BadCallsGiveTheirFixedResults)
{
    Bind("a", "Big", Point(1000, 1000));
    RunScript(R"(
        local cases = {
          {"GetAttachSpot", {}, -1}, {"GetNumAttaches", {a, 1}, 0}, {"GetRadius", {}, -1}, {"GetHeight", {5}, -1},
          {"GetScale", {}, 0}, {"GetDist", {a, 5}, 0}, {"GetDist2D", {a, {}}, 0},
          {"GetVelocityVector", {}, point(0, 0)}, {"GetEnemies", {}, 0},
        }
        for i, c in ipairs(cases) do
          local results = {o[c[1]](unpack(c[2]))}
          assert(#results == 1 and results[1] == c[3], c[1])
        end
        for _, name in ipairs{"GetParent", "GetAttach", "GetBSphere", "GetDestlock"} do
          assert(select("#", o[name]()) == 0, name)
        end
    )");
    EXPECT_EQ(Reported("expected"), 13);
}

} // namespace
