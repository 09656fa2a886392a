// Placements and deletions of many objects with surfaces, undone and
// redone: the passability comes back as it was, and the step takes about
// as long as placing the objects did, not once more per neighbour.
#include <gtest/gtest.h>

#include <chrono>

#include "ZOK/editor/edEditOps.h"
#include "ZOK/world/geMap.h"
#include "ZOK/world/geRealm.h"
#include "edTerrainBrushTestUtil.h"

namespace {

using ZOK::GameObject;
using ZUB::Point;

class EditOpsSurfaces : public EDITTest::TerrainBrushTest {
protected:
    void SetUp() override
    {
        TerrainBrushTest::SetUp();
        // A house of the sample in small: a floor to walk on and walls.
        WriteStateEntity("Crate", Deck(150, 100) + Surf("blockpass", "-100,-100,-50;100,-100,100;-100,100,100") +
                                      Surf("blockpass", "100,-100,-50;100,100,-50;-100,100,100"));
        LoadAll();
        DefineEntityClass("Crate", ZOK::efWalkable | ZOK::efVisible);
    }
    // The live crates in the map.
    static ZOK::ObjList Crates()
    {
        struct Collect : ZOK::IMapEnum {
            int OnObject(GameObject* p) override
            {
                if (p->GetClassName() == ZUB::InternedStr("Crate") && !(p->GetFlags() & ZOK::gofWaitingGC))
                    m_Found.push_back(p->GetHandle());
                return 1;
            }
            ZOK::ObjList m_Found;
        } collect;
        GameObject::GetMap()->EnumBox(ZUB::Box(Point(0, 0, ZUB::kNoZ), Point(16000, 16000, ZUB::kNoZ)), &collect);
        return collect.m_Found;
    }
    static double Seconds(const std::function<void()>& fn)
    {
        const auto start = std::chrono::steady_clock::now();
        fn();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
};

// A scatter's worth of crates standing close together (8 x 8, 250 units
// apart), placed as the scatter brush places them: undoing and redoing
// their placement, and their deletion, gives the passability back as that
// placement made it (objects made again one by one stamped their floors and
// walls over each other in another order), and removing them takes less
// than placing them did (each object removed re-stamped every neighbour
// within reach: undoing a scatter of a hundred houses ran for seconds and
// its redo was stopped half done by the script watchdog).
TEST_F(EditOpsSurfaces, UndoingAndRedoingManyCloseObjectsRestoresPassabilityInOnePass)
{
    ZOK::Realm* pRealm = g_pGameSession->GetRealm();
    ASSERT_NE(pRealm, nullptr);
    // The fixture's grids as a rebuild leaves them.
    pRealm->ReapplySurfaces(m_pTerrain->GetBounds(), 0xFFFFFFFFu, INT32_MIN);
    const std::vector<bool> empty = Passability();
    ZOK::ObjList crates;
    const double fPlace = Seconds([&] {
        pRealm->SuspendPassEdits();
        for (int i = 0; i < 64; ++i)
            crates.push_back(Place("Crate", Point(6000 + 250 * (i % 8), 6000 + 250 * (i / 8), 0))->GetHandle());
        pRealm->ResumePassEdits(ZUB::Box());
    });
    const std::vector<bool> placed = Passability();
    ASSERT_NE(placed, empty) << "the crates block the land";

    ZUB::RCPtr<EDIT::IEditOp> pPlace;
    EDIT::CreatePlaceObjectsEditOp(pPlace, &crates);
    ASSERT_TRUE(pPlace);
    const double fUndo = Seconds([&] { pPlace->Undo(pRealm); });
    EXPECT_EQ(Passability(), empty);
    const double fRedo = Seconds([&] { pPlace->Redo(pRealm); });
    EXPECT_EQ(Passability(), placed);

    ZOK::ObjList again = Crates();
    ASSERT_EQ(again.size(), 64u);
    ZUB::RCPtr<EDIT::IEditOp> pDelete;
    EDIT::CreateDeleteObjectsEditOp(pDelete, &again);
    const double fDelete = Seconds([&] { pDelete->Redo(pRealm); });
    EXPECT_EQ(Passability(), empty);
    const double fRestore = Seconds([&] { pDelete->Undo(pRealm); });
    EXPECT_EQ(Passability(), placed);

    // Removing them takes less than placing them did (a margin for a busy
    // machine); the per-object re-stamping took many times as long.
    const double fLimit = fPlace + 0.02;
    RecordProperty("seconds", testing::PrintToString(std::vector<double> {fPlace, fUndo, fRedo, fDelete, fRestore}));
    EXPECT_LT(fUndo, fLimit) << "placing took " << fPlace << " s";
    EXPECT_LT(fDelete, fLimit) << "placing took " << fPlace << " s";
}

} // namespace
