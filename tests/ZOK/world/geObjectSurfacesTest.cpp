/*
 * Builds small entities from surface text and checks which triangles an object contributes to the
 * world and where a segment meets it. The fixture writes the entity files, loads them and defines
 * the classes before a test makes objects. Gathering tests read the counts, points and values that
 * Gather returns; the segment test calls IsPointOverObject with a start and a displacement.
 * Expected points follow from the object's position plus the local coordinates in the fixture.
 */
#include "ZOK/world/geObjectSurfaces.h"

#include <gtest/gtest.h>

#include "ZOK/world/geSurfaceCache.h"
#include "geSurfaceTestUtil.h"

namespace {

using ZOK::GameObject;
using ZUB::Point;
using ZUB::Vec3F;

class WorldSurfaces : public ZOKTest::SurfaceTest {
protected:
    void SetUp() override
    {
        SurfaceTest::SetUp();
        // The blockpass surfaces differ in height range, 10 to 20, 0 to 20 and 0 to 10, and carry
        // the values 1, 2 and 3, so the value that survives gathering tells which one was kept.
        WriteEntity("Barge", "<entity><state id=\"idle\">" + Surf("road", "0,0,0;100,0,0;0,100,0", "3") +
                                 Surf("blockpass", "0,0,10;100,0,20;0,100,20", "1") +
                                 Surf("blockpass", "0,0,0;100,0,20;0,100,20", "2") +
                                 Surf("blockpass", "0,0,0;100,0,10;0,100,10", "3") +
                                 Surf("walk", "0,0,5;100,0,5;0,100,5") +
                                 "<attach name=\"deck\" spot_pos=\"0,0,0\"/></state></entity>");
        WriteStateEntity("Crate", Surf("blockpass", "0,0,0;50,0,20;0,50,20", "7"));
        WriteStateEntity("Pillar", "<surf type=\"selection\" points=\"-50,-50;50,-50;0,50\"/>");
        WriteEntity("Ball", R"(<entity><mesh_description id="d"><collision_sphere value="0,0,100,50"/></mesh_description>
            <state id="idle"><mesh_ref ref="d"/></state></entity>)");
        // The added collision triangle stands upright in the plane y = -100, so a vertical segment
        // through the middle of the deck cannot meet it.
        WriteStateEntity("Deck", Deck(100, 300) + Surf("collision", "-100,-100,0;100,-100,0;100,-100,300"));
        LoadAll();
        for (const char* szName : {"Barge", "Crate", "Pillar", "Ball", "Deck"})
            DefineEntityClass(szName, 0);
    }
    // Starts a fresh counter at 0 on each call, so the numbers added to the gathered values do not
    // carry over from one call to the next.
    static ZOK::ObjectWorldSurfaces Gather(GameObject* p, uint32_t nMask = 0xFFFFFFFFu)
    {
        ZOK::ObjectWorldSurfaces out;
        int nCounter = 0;
        p->GetWorldSurfaces(out, nMask, nCounter);
        return out;
    }
};

TEST_F(WorldSurfaces, OnlyTrianglesOnTheTerrainAndBlockpassNearTheGroundAreGathered)
{
    GameObject* p = Make("Barge", Point(5000, 5000, 0));
    const ZOK::ObjectWorldSurfaces all = Gather(p);
    EXPECT_EQ(all.m_nCounts[ZOK::kSurfRoad], 1);
    EXPECT_EQ(all.m_Points[ZOK::kSurfRoad][1], Point(5100, 5000, 0));
    ASSERT_EQ(all.m_nCounts[ZOK::kSurfBlockPass], 1)
        << "from 10 above the walkable height: ignored; up to 10 above: ignored; across it: kept";
    EXPECT_EQ(all.m_Values[ZOK::kSurfBlockPass][0], 2);
    EXPECT_EQ(all.m_nCounts[ZOK::kSurfWalk], 1);
    EXPECT_EQ(all.m_Box.min.x, 5000);

    EXPECT_EQ(Gather(p, 1u << ZOK::kSurfWalk).m_nCounts[ZOK::kSurfRoad], 0) << "only the types asked for";

    // The triangle reaches 100 to the right: at 15899 its far corner is 15999 and still inside, at
    // 15900 it is 16000 and the whole triangle is dropped. On the left, 0 is inside and -1 is not.
    const struct {
        int x;
        int nRoads;
    } edges[] = {{15899, 1}, {15900, 0} /* a corner at x = terrain width */, {-1, 0}, {0, 1}};
    for (const auto& e : edges) {
        p->SetPosNow(Point(e.x, 5000, 0));
        EXPECT_EQ(Gather(p).m_nCounts[ZOK::kSurfRoad], e.nRoads) << e.x;
    }
    p->SetPosNow(ZOK::g_InvalidPos);
    EXPECT_EQ(Gather(p).m_nCounts[ZOK::kSurfRoad], 0) << "not placed: nothing";
    delete p;
}

TEST_F(WorldSurfaces, AttachedObjectsComeWithTheirParentNumberedInVisitingOrder)
{
    GameObject* pBarge = Make("Barge", Point(5000, 5000, 0));
    int nBegin = 0, nEnd = 0;
    ASSERT_TRUE(pBarge->HasSpot(pBarge->GetState(), ZOK::GetSpotType(ZUB::InternedStr("Deck")), nBegin, nEnd));
    GameObject* pFirst = Make("Crate", Point(5000, 5000, 0));
    GameObject* pSecond = Make("Crate", Point(5000, 5000, 0));
    pBarge->Attach(pFirst, nBegin);
    pBarge->Attach(pSecond, nBegin);
    const ZOK::ObjectWorldSurfaces all = Gather(pBarge);
    ASSERT_EQ(all.m_nCounts[ZOK::kSurfBlockPass], 3);
    EXPECT_EQ(all.m_Values[ZOK::kSurfBlockPass][0], 2) << "the parent: counter 0";
    // A gathered value is the surface's own value plus the object's visiting number, which gives 8
    // and 9 for the two crates, in the order they were attached.
    EXPECT_EQ(all.m_Values[ZOK::kSurfBlockPass][1], 7 + 1);
    EXPECT_EQ(all.m_Values[ZOK::kSurfBlockPass][2], 7 + 2);
    EXPECT_EQ(all.m_nCounts[ZOK::kSurfRoad], 1);
}

TEST_F(WorldSurfaces, ASegmentMeetsTheObjectsVolumesOrWalkTriangles)
{
    GameObject* pBall = Make("Ball", Point(5000, 5000, 0));
    GameObject* pDeck = Make("Deck", Point(8000, 5000, 0));
    GameObject* pPillar = Make("Pillar", Point(11000, 5000, 0));
    // A displacement, not a unit direction: from z = 1000 the segment ends at z = 0, just reaching
    // the height where the pillar's hit is expected.
    const Vec3F down{0, 0, -1000};
    struct Case {
        const char* szWhat;
        GameObject* pObject;
        Vec3F start;
        bool bWalk, bHit;
        Point expected;
    };
    // The sphere has its centre at height 100 and radius 50. Its top is 150; 40 off centre the
    // surface is sqrt(50 * 50 - 40 * 40) = 30 above the centre, so 130; 100 off centre is a miss.
    const Case cases[] = {
        {"the sphere's top", pBall, Vec3F{5000, 5000, 1000}, false, true, Point(5000, 5000, 150)},
        {"off centre", pBall, Vec3F{5040, 5000, 1000}, false, true, Point(5040, 5000, 130)},
        {"beside it", pBall, Vec3F{5100, 5000, 1000}, false, false, Point()},
        {"no walk triangles", pBall, Vec3F{5000, 5000, 1000}, true, false, Point()},
        {"the deck's walk triangles", pDeck, Vec3F{8050, 5050, 1000}, true, true, Point(8050, 5050, 300)},
        {"with collision triangles only they count", pDeck, Vec3F{8050, 5050, 1000}, false, false, Point()},
        {"no volumes: the box answers", pPillar, Vec3F{11020, 5010, 1000}, false, true, Point(11020, 5010, 0)},
    };
    for (const Case& c : cases) {
        Point hit;
        EXPECT_EQ(ZOK::IsPointOverObject(c.pObject, c.start, down, hit, c.bWalk), c.bHit) << c.szWhat;
        if (c.bHit) {
            EXPECT_EQ(hit, c.expected) << c.szWhat;
        }
    }
    // Scale is in percent: 200 doubles the deck's height from 300 to 600. The tested point lies
    // 150 from the object on both axes, which scales back to 75 on the unscaled deck.
    pDeck->SetScale(200);
    pDeck->SetAngle(90 * 60, 0, 0);
    Point hit;
    ASSERT_TRUE(ZOK::IsPointOverObject(pDeck, Vec3F{7850, 5150, 1000}, down, hit, true)) << "turned and scaled";
    EXPECT_EQ(hit, Point(7850, 5150, 600));
    EXPECT_FALSE(ZOK::IsPointOverObject(pDeck, Vec3F{7850, 5150, 1000}, Vec3F{0, 0, -100}, hit, true))
        << "the segment ends above the deck";
}

} // namespace
