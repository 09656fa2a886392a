#include <gtest/gtest.h>

#include <vector>

#include "ZOK/objects/geObjectClass.h"
#include "ZOK/world/geObjectSurfaces.h"
#include "ZOK/world/geSurfaceCache.h"
#include "geSurfaceTestUtil.h"

namespace {

using ZOK::GameObject;
using ZUB::Point;

// A bridge: a deck of half-side 200 at height 200 and a blockpass wall
// beyond its east end; a crate: a blockpass wall; a patch: a terrain
// surface; a mound: a height surface at 100 above the object.
class SurfaceStamps : public ZOKTest::SurfaceTest {
protected:
    void SetUp() override
    {
        SurfaceTest::SetUp();
        WriteStateEntity("Bridge", Deck(200, 200) + Wall(300, 400) + "<attach name=\"deck\" spot_pos=\"0,0,200\"/>");
        WriteStateEntity("Crate", Wall(-100, 100));
        WriteStateEntity("Patch", Surf("terrain", "-300,-300,0;300,-300,0;300,300,0", "nowhere") +
                                      Surf("terrain", "-300,-300,0;300,300,0;-300,300,0", "nowhere"));
        WriteStateEntity("Mound", Surf("height", "-400,-400,100;400,-400,100;400,400,100") +
                                      Surf("height", "-400,-400,100;400,400,100;-400,400,100"));
        LoadAll();
        DefineEntityClass("Bridge", ZOK::efWalkable | ZOK::efVisible);
        for (const char* szName : {"Crate", "Patch", "Mound"})
            DefineEntityClass(szName, 0);
        DefineEntityClass("FlatMound", 0, ZOK::cfNoHeightSurfs)->m_pEntity = ZOK::FindEntity("Mound");
    }
    // Blockpass triangles from below the ground to 100 above it, over the
    // square x in [x0, x1], y in [-100, 100] of the object's space.
    static std::string Wall(int x0, int x1)
    {
        const std::string a = std::to_string(x0), b = std::to_string(x1);
        return Surf("blockpass", a + ",-100,-50;" + b + ",-100,100;" + a + ",100,100") +
               Surf("blockpass", b + ",-100,-50;" + b + ",100,-50;" + a + ",100,100");
    }
    bool Cell(int nGrid, int x, int y) const
    {
        return m_pTerrain->GetPassCell(nGrid, x / ZOK::Terrain::kPassCell, y / ZOK::Terrain::kPassCell);
    }
    // Grids 0 (land), 5 (raised surface) and 6 (blocked by blockpass).
    std::vector<bool> Grids() const
    {
        std::vector<bool> cells;
        for (int nGrid : {0, 5, 6})
            for (int y = 0; y < m_pTerrain->GetPassHeight(); ++y)
                for (int x = 0; x < m_pTerrain->GetPassWidth(); ++x)
                    cells.push_back(m_pTerrain->GetPassCell(nGrid, x, y));
        return cells;
    }
    int VisibleHeightAt(int x, int y) const
    {
        return m_pTerrain->GetVisibleHeights()[x / ZOK::Terrain::kHeightSpacing +
                                               y / ZOK::Terrain::kHeightSpacing * m_pTerrain->GetWidth()];
    }
};

// A bridge set moving is stamped where its motion starts; once it has
// arrived, its surfaces in the world are elsewhere. Lifting it must remove
// what it stamped, whether or not the cache was emptied in between.
TEST_F(SurfaceStamps, ABridgeIsStampedAndLiftedWholeWhetherOrNotTheCacheWasPrunedBetween)
{
    ZOK::SetSurfaceCacheFrame(1);
    const std::vector<bool> before = Grids();
    for (bool bPrune : {false, true}) {
        SetTime(1000);
        GameObject* pBridge = Place("Bridge", Point(4000, 4000, 0));
        EXPECT_TRUE(Cell(5, 4000, 4000)) << "the deck raises the ground";
        EXPECT_TRUE(Cell(6, 4350, 4000) && !Cell(0, 4350, 4000)) << "the wall blocks the land";
        EXPECT_FALSE(Cell(6, 4000, 4000));
        pBridge->SetPos(Point(8000, 4000, 0), 1000, 1000);
        EXPECT_TRUE(Cell(6, 4350, 4000)) << "stamped where the motion starts";
        SetTime(3000);
        if (bPrune)
            ZOK::ClearSurfaceCache(); // what a prune does when the youngest entries are too many
        delete pBridge;
        EXPECT_TRUE(Grids() == before) << (bPrune ? "pruned" : "cached") << ": every stamp lifted";
        EXPECT_FALSE(Cell(6, 4350, 4000));
    }
}

// While pass edits are suspended stamping writes no passability: the box
// joins the pending box, and resuming stamps it. Blocked cells are freed
// at once by a lift, as no rebuild would free them later.
TEST_F(SurfaceStamps, WhileSuspendedThePendingBoxGrowsInsteadOfTheGrids)
{
    ZOK::Realm* pRealm = GameObject::GetRealm();
    const std::vector<bool> before = Grids();
    pRealm->SuspendPassEdits();
    GameObject* pCrate = Place("Crate", Point(3000, 3000, 0));
    GameObject* pOther = Place("Crate", Point(6000, 3000, 0));
    EXPECT_TRUE(Grids() == before);
    const ZUB::Box& pending = pRealm->GetPendingPassBox();
    EXPECT_TRUE(pending.min.x <= 2900 && pending.max.x >= 6100 && pending.min.y <= 2900 && pending.max.y >= 3100)
        << pending.min.x << ".." << pending.max.x;
    ZOK::ObjectWorldSurfaces passOnly;
    int nCounter = 0;
    pCrate->GetWorldSurfaces(passOnly, ZOK::kAllPassSurfaces, nCounter);
    EXPECT_EQ(passOnly.m_nCounts[ZOK::kSurfBlockPass], 0) << "pass surfaces alone are not gathered";
    pRealm->ResumePassEdits(ZUB::Box());
    EXPECT_TRUE(Cell(6, 3000, 3000) && Cell(6, 6000, 3000)) << "resuming stamps the pending box";

    pRealm->SuspendPassEdits();
    delete pCrate;
    delete pOther;
    EXPECT_FALSE(Cell(6, 3000, 3000) || Cell(6, 6000, 3000)) << "lifting frees blocked cells while suspended";
    pRealm->ResumePassEdits(ZUB::Box());
    EXPECT_TRUE(Grids() == before);
}

TEST_F(SurfaceStamps, AttachedObjectsAreStampedByTheirParent)
{
    GameObject* pBridge = Place("Bridge", Point(4000, 4000, 0));
    GameObject* pCrate = Place("Crate", Point(10000, 10000, 0));
    ASSERT_TRUE(Cell(6, 10000, 10000));
    int nBegin = 0, nEnd = 0;
    ASSERT_TRUE(pBridge->HasSpot(pBridge->GetState(), ZOK::GetSpotType(ZUB::InternedStr("Deck")), nBegin, nEnd));
    pBridge->Attach(pCrate, nBegin);
    EXPECT_FALSE(Cell(6, 10000, 10000)) << "lifted where it stood";
    EXPECT_FALSE(ZOK::HasStampedSurfaces(pCrate));
    EXPECT_TRUE(ZOK::HasStampedSurfaces(pBridge));
    // The crate's wall stands on the deck, more than 10 above the ground:
    // blockpass there reaches the walkable height of the deck.
    pCrate->ApplySurfaces();
    EXPECT_FALSE(ZOK::HasStampedSurfaces(pCrate)) << "an attached object stamps nothing itself";

    const std::vector<bool> stamped = Grids();
    pBridge->SetPos(Point(9000, 4000, 0), 0, 0);
    EXPECT_TRUE(Cell(6, 9350, 4000)) << "the parent's own wall moved";
    EXPECT_FALSE(Cell(6, 4350, 4000));
    pBridge->SetPos(Point(4000, 4000, 0), 0, 0);
    EXPECT_TRUE(Grids() == stamped) << "and back, with its child";
}

// Terrain types: stamped over the loaded types and put back by a lift,
// which stamps the other objects over the box again. Heights: the visible
// layer takes the plane, a lift copies the base layer back; classes with
// cfNoHeightSurfs stamp no heights.
TEST_F(SurfaceStamps, TypesAndHeightsAreStampedAndRestored)
{
    const int nCells = m_pTerrain->GetCellsX() * m_pTerrain->GetCellsY();
    std::fill_n(m_pTerrain->GetLoadedTypes(), nCells, uint8_t{3});
    std::fill_n(m_pTerrain->GetTypes(), nCells, uint8_t{3});
    GameObject* pPatch = Place("Patch", Point(4000, 4000, 0));
    GameObject* pOther = Place("Patch", Point(4400, 4000, 0));
    EXPECT_EQ(m_pTerrain->GetTypeAt(Point(4000, 4000)), 0);
    delete pPatch;
    EXPECT_EQ(m_pTerrain->GetTypeAt(Point(3800, 4000)), 3) << "restored";
    EXPECT_EQ(m_pTerrain->GetTypeAt(Point(4400, 4000)), 0) << "the other patch stamped again";
    delete pOther;
    EXPECT_EQ(m_pTerrain->GetTypeAt(Point(4400, 4000)), 3);

    GameObject* pMound = Place("Mound", Point(8000, 8000, 0));
    EXPECT_EQ(VisibleHeightAt(8000, 8000), 100);
    EXPECT_EQ(VisibleHeightAt(8800, 8000), 0) << "outside";
    pMound->SetPos(Point(10000, 8000, 0), 0, 0);
    EXPECT_EQ(VisibleHeightAt(8000, 8000), 0) << "the base layer again";
    EXPECT_EQ(VisibleHeightAt(10000, 8000), 100);
    Place("FlatMound", Point(4000, 8000, 0));
    EXPECT_EQ(VisibleHeightAt(4000, 8000), 0) << "cfNoHeightSurfs";
}

} // namespace
