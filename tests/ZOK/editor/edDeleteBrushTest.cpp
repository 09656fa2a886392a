// The object deletion brush: what a stroke takes, hiding during the drag,
// one undo bringing everything back visible, and roots past the realm's
// edge.
#include "ZOK/editor/edDeleteBrush.h"

#include <gtest/gtest.h>

#include "edEditorTestUtil.h"

namespace {

using ZOK::GameObject;
using ZUB::Point;

// Drives the object deletion brush by calling BeginDrag, Drag and EndDrag on it directly, with no
// mouse events in between. EndDrag hands back an edit operation, and a test that wants to undo the
// stroke pushes it on the queue first.
class DeleteBrush : public EDITTest::EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        EDIT::g_StateBrushType.m_nValue = EDIT::g_ebtDeleteObjects.m_nValue;
        EDIT::g_StateObjClassList.m_sValue = "Tree";
        EDIT::g_StateBrushSize.m_nValue = 500;
        // Reload chooses the brush from the state variables, so the type has to be set before it
        // for the cast below to succeed.
        m_pEditor->Reload(false);
        m_pBrush = dynamic_cast<EDIT::DeleteObjectsBrush*>(m_pEditor->GetCurrentBrush().Get());
        ASSERT_NE(m_pBrush, nullptr);
    }
    // A drag through the points; the operation goes on the undo queue.
    void Stroke(const std::vector<Point>& points)
    {
        m_pBrush->BeginDrag(points.front());
        // The first and last points belong to BeginDrag and EndDrag; a stroke of two points makes
        // no Drag call at all.
        for (size_t i = 1; i + 1 < points.size(); ++i)
            m_pBrush->Drag(points[i]);
        ZUB::RCPtr<EDIT::IEditOp> pOp;
        m_pBrush->EndDrag(points.back(), pOp);
        // A failure here leaves only Stroke, not the calling test, which goes on to its own
        // checks.
        ASSERT_TRUE(pOp);
        m_pEditor->GetUndoQueue()->Push(pOp);
    }
    static bool Visible(GameObject* p) { return (p->GetEnumFlags() & ZOK::efVisible) != 0; }

    EDIT::DeleteObjectsBrush* m_pBrush = nullptr;
};

TEST_F(DeleteBrush, TakesListedClassesUnderTheStrokeAndOneUndoBringsThemBackVisible)
{
    Make("Tree", Point(3000, 3000));
    Make("Tree", Point(4200, 3100));
    Make("Unit", Point(3500, 3000));
    Make("Tree", Point(9000, 9000));
    const Point a(3000, 3000, ZUB::kNoZ), b(3600, 3000, ZUB::kNoZ), c(4200, 3000, ZUB::kNoZ);
    // Hidden while the button is held.
    m_pBrush->BeginDrag(a);
    m_pBrush->Drag(b);
    m_pBrush->Drag(c);
    m_pBrush->Drag(c);
    EXPECT_EQ(m_pBrush->GetDoomed().size(), 2u) << "painting a place twice adds nothing twice";
    for (GameObject* p : m_pBrush->GetDoomed())
        EXPECT_FALSE(Visible(p));
    ZUB::RCPtr<EDIT::IEditOp> pOp;
    m_pBrush->EndDrag(c, pOp);
    ASSERT_TRUE(pOp);
    m_pEditor->GetUndoQueue()->Push(pOp);
    EXPECT_EQ(InMap("Tree").size(), 1u);
    EXPECT_EQ(InMap("Unit").size(), 1u) << "a class not in the list stays under the stroke";

    // The drag hid both trees, so the undo must bring them back with efVisible set and not as the
    // drag left them.
    RunScript("editor.Undo()");
    const auto trees = InMap("Tree");
    ASSERT_EQ(trees.size(), 3u);
    for (GameObject* p : trees)
        EXPECT_TRUE(Visible(p)) << p->GetPos().x;
    RunScript("editor.Redo()");
    EXPECT_EQ(InMap("Tree").size(), 1u);
}

TEST_F(DeleteBrush, AClassListChangeAppliesFromTheNextDrag)
{
    Make("Unit", Point(3000, 3000));
    Make("Soldier", Point(3100, 3000));
    // No Reload follows this change, so the new list counts only if the brush reads it when the
    // drag starts or later.
    EDIT::g_StateObjClassList.m_sValue = "Unit";
    Stroke({Point(3000, 3000, ZUB::kNoZ), Point(3000, 3000, ZUB::kNoZ)});
    EXPECT_TRUE(InMap("Unit").empty());
    EXPECT_TRUE(InMap("Soldier").empty()) << "a kind of a listed class is taken too";
}

TEST_F(DeleteBrush, RootsPastTheTerrainsEdgeReadNoCell)
{
    // The map reaches past a smaller terrain: objects stand where the mask
    // has no cell.
    ZOK::Terrain small;
    ASSERT_TRUE(small.Allocate(41, 41)); // 8000 x 8000
    m_pBrush->Init(&small);
    // 301 units east of the stroke's last point, less than the brush size of 500, but beyond the
    // edge at 8000, so the mask has no cell for it.
    GameObject* pPast = Make("Tree", Point(8300, 7990));
    Make("Tree", Point(7950, 7950));
    Stroke({Point(7950, 7950, ZUB::kNoZ), Point(7999, 7999, ZUB::kNoZ)});
    EXPECT_TRUE(!(pPast->GetFlags() & ZOK::gofWaitingGC)) << "a root without a cell is not under the stroke";
    EXPECT_EQ(InMap("Tree").size(), 1u);
    // The local terrain dies with this scope, so the brush gets the fixture's terrain back first.
    m_pBrush->Init(m_pTerrain);
}

} // namespace
