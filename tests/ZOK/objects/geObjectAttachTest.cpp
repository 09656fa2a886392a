/*
 * Checks how attached objects follow their parent. A child is tied to a spot, given as an index
 * among the attach entries of the parent's entity, and its position comes from the parent's
 * position and angle and the spot's offset. Other tests cover children that stay on the ground,
 * the refusal of cycles, moving children to another entity's spots, and the choice of a spot by
 * type.
 */
#include <gtest/gtest.h>

#include <memory>

#include "ZOK/objects/geEntity.h"
#include "ZOK/objects/geObject.h"
#include "ZUB/core/crRandom.h"
#include "geObjectTestUtil.h"

namespace {

using ZOK::GameObject;
using ZUB::kNoZ;
using ZUB::Point;

// A horse with a saddle, a hand on a bone and a seat; a cart with two
// seats; a tower without a walk state.
class Attachment : public ZOKTest::ObjectTest {
protected:
    void SetUp() override
    {
        ObjectTest::SetUp();
        WriteEntity("Horse", R"(<entity><state id="idle">
            <attach name="saddle" spot_pos="100,0,50"/><attach name="hand" bone="Bip01"/>
            <attach name="seat" spot_pos="0,10,0"/></state></entity>)");
        WriteEntity("Cart", R"(<entity><state id="idle">
            <attach name="seat" spot_pos="0,-50,0"/><attach name="seat" spot_pos="0,50,0"/></state></entity>)");
        WriteEntity("Tower", R"(<entity><state id="idle"><attach name="origin"/><attach name="top"/></state>
            <state id="attack"/></entity>)");
        LoadFolders();
        ZOKTest::DefineClass("Horse", 0, ZOK::FindEntity("Horse"));
        ZOKTest::DefineClass("Tower", 0, ZOK::FindEntity("Tower"));
        ZOKTest::DefineClass("Rock");
        m_nIdle = ZOK::GetIdleState();
    }
    // Equally named spots in a state form a range from nBegin up to but not including nEnd, and
    // nAt picks one within it. The entities spell the names in lower case and the callers with a
    // capital, yet the lookup is expected to succeed. Attach takes the resulting index, not the
    // type.
    int Spot(GameObject* p, const char* szName, int nAt = 0)
    {
        int nBegin, nEnd;
        EXPECT_TRUE(p->HasSpot(p->GetState(), ZOK::GetSpotType(ZUB::InternedStr(szName)), nBegin, nEnd)) << szName;
        return nBegin + nAt;
    }
    int m_nIdle = 0;
};

TEST_F(Attachment, AChildFollowsItsSpotWhenTheParentMovesAndTurns)
{
    GameObject* pHorse = Make("Horse", Point(1000, 1000, 0));
    GameObject* pRider = Make("Rock", Point(50, 50, 0));
    pHorse->Attach(pRider, Spot(pHorse, "Saddle"));
    EXPECT_EQ(pRider->GetParent(), pHorse);
    EXPECT_EQ(pRider->GetPos(), Point(1100, 1000, 50));
    // 5400 is a quarter turn: the saddle's offset (100, 0) becomes (0, 100), so the rider goes
    // from (1100, 1000) to (1000, 1100).
    pHorse->SetAngle(5400, 0, 0);
    EXPECT_EQ(pRider->GetVisualPos(0), Point(1000, 1100, 50));
    EXPECT_EQ(pRider->GetVisualAngle(0), 5400);
    // The move takes 1000 time units. Halfway the horse is seen at x 1500 and the rider with it,
    // while the stored position is already that of the destination.
    pHorse->SetPos(Point(2000, 1000, 0), 0, 1000);
    EXPECT_EQ(pRider->GetVisualPos(500), Point(1500, 1100, 50));
    EXPECT_EQ(pRider->GetPos(), Point(2000, 1100, 50)) << "the own position holds the last world position";

    GameObject* pHand = Make("Rock");
    pHorse->Attach(pHand, Spot(pHorse, "Hand"));
    EXPECT_TRUE(pHand->IsBoneAttached());
    pHorse->SetPos(Point(3000, 1000, 0), 0, 1000);
    EXPECT_EQ(pHand->GetPos(), Point(3000, 1000, 0)) << "a bone spot takes the parent's position";
    EXPECT_EQ(pHand->GetEx().m_timePosDelta, 1000) << "with the parent's remaining interpolation";
    // The index is one past the last child, so nothing is detached and the result is null.
    EXPECT_EQ(pHorse->DetachAt(pHorse->GetNumAttaches()), nullptr);
}

TEST_F(Attachment, AnOnGroundChildKeepsItsHeightAboveTheGround)
{
    SetSlope(10); // the ground at x is x / 20
    GameObject* pHorse = Make("Horse", Point(1000, 1000, 0));
    GameObject* pRider = Make("Rock");
    pRider->SetFlags(ZOK::gofOnGround);
    pHorse->Attach(pRider, Spot(pHorse, "Saddle"));
    // kNoZ means that the child rests on the ground: the saddle's height of 50 is ignored and the
    // visible height is 1100 / 20 = 55.
    EXPECT_EQ(pRider->GetPos().z, kNoZ);
    EXPECT_EQ(pRider->GetVisualPos(0).z, 55);
    // With gofOnGround and a parent, a z of 30 is an offset above the ground. It survives the
    // move: at x 2100 the ground is at 105 and the rider is seen at 135.
    pRider->SetPosNow(Point(1100, 1000, 30));
    pHorse->SetPos(Point(2000, 1000, 0), 0, 0);
    EXPECT_EQ(pRider->GetPos(), Point(2100, 1000, 30));
    EXPECT_EQ(pRider->GetVisualPos(0).z, 105 + 30);

    pHorse->SetAngle(5400, 0, 0);
    // After the quarter turn the rider stands at (2000, 1100), where the ground is 2000 / 20 =
    // 100. Without a parent the stored z is 100 + 30 = 130, and the parent's turn becomes the
    // rider's own angle.
    pRider->DetachFromParent();
    EXPECT_EQ(pRider->GetParent(), nullptr);
    EXPECT_EQ(pRider->GetPos(), Point(2000, 1100, 100 + 30)) << "the offset became an absolute height";
    EXPECT_EQ(pRider->GetAngle(), 5400) << "the world orientation is kept";
    EXPECT_EQ(pRider->GetAxis(), Point(0, 0, 4096));
}

TEST_F(Attachment, ObjectsAreNeverAttachedUnderThemselves)
{
    GameObject* pA = Make("Horse", Point(100, 100));
    GameObject* pB = Make("Horse");
    GameObject* pC = Make("Horse");
    pA->Attach(pB, Spot(pA, "Saddle"));
    pB->Attach(pC, Spot(pB, "Saddle"));
    // The chain is A, then B, then C. The three calls would put A under itself, its grandchild and
    // its child; any of them would close a loop of parents, and the climb to a topmost ancestor
    // would have no end.
    pA->Attach(pA, 0);
    pC->Attach(pA, 0);
    pB->Attach(pA, 0);
    EXPECT_EQ(pA->GetParent(), nullptr);
    EXPECT_EQ(pC->GetParent(), pB);
    EXPECT_EQ(pA->GetNumAttaches(), 1);
    EXPECT_EQ(pC->GetNumAttaches(), 0);
    EXPECT_EQ(pC->GetTopmostAncestor(), pA);
}

TEST_F(Attachment, EquallyNamedSpotsAreSharedOut)
{
    GameObject* pHorse = Make("Horse", Point(100, 100));
    GameObject* riders[3];
    for (GameObject*& p : riders) {
        p = Make("Rock");
        // The horse has a single seat, so all three riders begin on the same spot.
        pHorse->Attach(p, Spot(pHorse, "Seat"));
    }
    const ZOK::Entity* pCart = ZOK::FindEntity("Cart");
    // The new entity comes first and the old one second. Children keep the type of their spot and
    // are dealt out in turn over the new range: with two seats, rider n gets nBegin + n % 2.
    pHorse->ReassignAttachSpots(m_nIdle, pCart, ZOK::FindEntity("Horse"));
    int nBegin, nEnd;
    pCart->GetSpotRange(m_nIdle, ZOK::GetSpotType(ZUB::InternedStr("Seat")), nBegin, nEnd);
    ASSERT_EQ(nEnd - nBegin, 2);
    EXPECT_EQ(riders[0]->GetAttachSpot(), nBegin);
    EXPECT_EQ(riders[1]->GetAttachSpot(), nBegin + 1);
    EXPECT_EQ(riders[2]->GetAttachSpot(), nBegin) << "the third goes to the first again";
}

TEST_F(Attachment, RandomSpotsFallBackToTheOrigin)
{
    GameObject* pTower = Make("Tower", Point(100, 100));
    const int nOrigin = ZOK::GetOriginSpotType();
    const int nAttack = ZOK::GetStateIndex("attack");
    const int nOriginSpot = Spot(pTower, "Origin");
    std::unique_ptr<ZUB::IRandomGenerator> pRandom(ZUB::CreateRandomGenerator());
    // The spot choice may draw from this global, so it is set for these calls and cleared again
    // before pRandom destroys the generator at the end of the test.
    ZUB::g_pRandom = pRandom.get();
    // The tower has no saddle, so the origin spot is returned instead.
    EXPECT_EQ(pTower->GetRandomSpot(m_nIdle, ZOK::GetSpotType(ZUB::InternedStr("Saddle"))), nOriginSpot);
    EXPECT_EQ(pTower->GetRandomSpotSync(m_nIdle, ZOK::GetSpotType(ZUB::InternedStr("Saddle"))), nOriginSpot);
    // The attack state declares no attach entries at all, yet it has an origin spot.
    EXPECT_NE(pTower->GetRandomSpot(nAttack, nOrigin), -1) << "every own state has an origin spot";
    EXPECT_EQ(pTower->GetRandomSpot(ZOK::GetStateIndex("walk"), nOrigin), -1) << "a state the tower lacks has none";
    ZUB::g_pRandom = nullptr;
    EXPECT_EQ(pTower->GetNearestSpot(m_nIdle, ZOK::GetSpotType(ZUB::InternedStr("Top")), Point(0, 0)),
              Spot(pTower, "Top"));
}

} // namespace
