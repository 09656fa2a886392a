// The terrain edit operations: which samples, nodes and cells a box
// covers, empty boxes, and the brushes' script functions.
#include "ZOK/editor/edTerrainEditOps.h"

#include <gtest/gtest.h>

#include "ZOK/editor/edHeightBrush.h"
#include "edTerrainBrushTestUtil.h"

namespace {

using ZUB::Box;
using ZUB::Point;

// Coverage is measured by effect: an operation runs over zeroed live grids and the ones it leaves
// behind are counted. Covered serves heights and water, CoveredCells the type maps.
class TerrainEditOps : public EDITTest::TerrainBrushTest {
protected:
    ZOK::Realm* Realm() { return g_pGameSession->GetRealm(); }
    // Before-state all 0, after-state all 1: Redo then shows what the
    // operation covers.
    std::vector<uint16_t> Covered(const Box& box, bool bWater)
    {
        const size_t nHeights = static_cast<size_t>(W()) * m_pTerrain->GetHeight();
        const size_t nNodes = static_cast<size_t>(W2()) * m_pTerrain->GetWaterHeight();
        // One pair of arrays stands for heights and water alike. It is sized by the height samples
        // (81 x 81 = 6561), which is more than the 21 x 21 = 441 water nodes need.
        const std::vector<uint16_t> zero(nHeights, 0), one(nHeights, 1);
        // The live grids are cleared on each call, so ones left by an earlier box can't be counted
        // again.
        std::fill_n(m_pTerrain->GetBaseHeights(), nHeights, uint16_t{0});
        std::fill_n(m_pTerrain->GetVisibleHeights(), nHeights, uint16_t{0});
        std::fill_n(m_pTerrain->GetWaterHeights(), nNodes, uint16_t{0});
        ZUB::RCPtr<EDIT::IEditOp> pOp = EDIT::CreateHeightEditOp(
            zero.data(), zero.data(), zero.data(), one.data(), one.data(), one.data(), box,
            m_pTerrain->GetWorldWidth(), m_pTerrain->GetWorldHeight());
        pOp->Redo(Realm());
        return bWater ? WaterGrid() : std::vector<uint16_t>(m_pTerrain->GetBaseHeights(),
                                                              m_pTerrain->GetBaseHeights() + nHeights);
    }
    std::vector<uint8_t> CoveredCells(const Box& box)
    {
        const size_t n = static_cast<size_t>(m_pTerrain->GetCellsX()) * m_pTerrain->GetCellsY();
        const std::vector<uint8_t> zero(n, 0), one(n, 1);
        // Both type maps are cleared, because the check after Redo compares one with the other.
        std::fill_n(m_pTerrain->GetTypes(), n, uint8_t{0});
        std::fill_n(m_pTerrain->GetLoadedTypes(), n, uint8_t{0});
        ZUB::RCPtr<EDIT::IEditOp> pOp =
            EDIT::CreateTypeEditOp(zero.data(), one.data(), box, m_pTerrain->GetWorldWidth(), m_pTerrain->GetWorldHeight());
        pOp->Redo(Realm());
        EXPECT_TRUE(std::equal(m_pTerrain->GetTypes(), m_pTerrain->GetTypes() + n, m_pTerrain->GetLoadedTypes()))
            << "both type maps";
        return std::vector<uint8_t>(m_pTerrain->GetTypes(), m_pTerrain->GetTypes() + n);
    }
    template <class T>
    static int Count(const std::vector<T>& v)
    {
        int n = 0;
        for (T t : v)
            n += t != 0;
        return n;
    }
};

TEST_F(TerrainEditOps, BoxesCoverSamplesNodesAndCellsByTheirRules)
{
    // Expected counts for one box. Samples and cells repeat every 200 units, water nodes every 800
    // (16000 / 20).
    struct Case {
        Box box;
        int nSamples, nNodes, nCells;
    };
    // Along one axis, 400 .. 800 covers samples 2, 3 and 4, nodes 0 and 1 (400 / 800 rounds down
    // to 0), and cells 2 and 3. With a max of 801 cell 4 is entered too, which makes 3 cells. The
    // last box is valid in x and y but inverted in z, and that alone makes it empty.
    const Case cases[] = {
        // Max on a multiple of 200: that sample row is covered, that cell
        // column is not.
        {Box(Point(400, 400), Point(800, 800)), 3 * 3, 2 * 2, 2 * 2},
        {Box(Point(450, 450), Point(801, 801)), 3 * 3, 2 * 2, 3 * 3},
        // One unit wide: its cell.
        {Box(Point(400, 400), Point(400, 400, 0)), 1, 1, 1},
        // Clipped to the terrain.
        {Box(Point(-1000, -1000), Point(100, 100)), 1, 1, 1},
        {Box(Point(15800, 15800), Point(99999, 99999)), 2 * 2, 2 * 2, 1},
        // Wholly outside, or inverted: nothing.
        {Box(Point(20000, 20000), Point(30000, 30000)), 0, 0, 0},
        {Box(Point(800, 800), Point(400, 900)), 0, 0, 0},
        {Box(Point(0, 0, 10), Point(800, 800, 5)), 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.box.min.x << "," << c.box.min.y << " .. " << c.box.max.x << ","
                                        << c.box.max.y);
        EXPECT_EQ(Count(Covered(c.box, false)), c.nSamples);
        EXPECT_EQ(Count(Covered(c.box, true)), c.nNodes);
        EXPECT_EQ(Count(CoveredCells(c.box)), c.nCells);
    }
}

TEST_F(TerrainEditOps, UndoAndRedoOfAWaterEditTouchOnlyTheRectangle)
{
    // Three different values tell the sources apart: 7 comes from the before-state, 9 from the
    // after-state, and 5 is what the live grid held.
    std::vector<uint16_t> before = WaterGrid(), after = before;
    for (uint16_t& n : before)
        n = 7;
    for (uint16_t& n : after)
        n = 9;
    std::fill_n(m_pTerrain->GetWaterHeights(), after.size(), uint16_t{5});
    const std::vector<uint16_t> heights(static_cast<size_t>(W()) * m_pTerrain->GetHeight(), 0);
    // The visible heights are null and the mask names the water alone, so the operation has to do
    // without those arrays.
    ZUB::RCPtr<EDIT::IEditOp> pOp =
        EDIT::CreateHeightEditOp(heights.data(), nullptr, before.data(), heights.data(), nullptr, after.data(),
                                 Box(Point(800, 800), Point(1600, 1600)), 16000, 16000, EDIT::kSurfacesWater);
    // Undo runs first, with no Redo before it: it writes the stored before-state whatever the grid
    // holds. The box 800 .. 1600 covers nodes 1 and 2 on both axes, so nodes 0 and 3 keep their 5.
    pOp->Undo(Realm());
    EXPECT_EQ(Water(1, 1), 7);
    EXPECT_EQ(Water(2, 2), 7);
    EXPECT_EQ(Water(3, 2), 5) << "outside";
    EXPECT_EQ(Water(0, 0), 5);
    pOp->Redo(Realm());
    EXPECT_EQ(Water(2, 1), 9);
    EXPECT_EQ(Water(3, 3), 5);
}

class TerrainBrushScripts : public EDITTest::EditorTest { };

TEST_F(TerrainBrushScripts, ChangeHeightModeFunctionsActOnTheCurrentBrushOnly)
{
    // While another brush is current the getter answers false and the setter does nothing, without
    // an error.
    CheckCalls({
        {"editor.GetChangeHeightBrushMode()", "{false}", ""},
        {"editor.SetChangeHeightBrushMode(const.SetChangeHeightBrushModeLower)", "{}", ""},
        {"editor.GetChangeHeightBrushMode()", "{false}", ""},
    });
    EDIT::g_StateBrushType.m_nValue = EDIT::g_ebtTerrainChangeHeight.m_nValue;
    m_pEditor->Reload(false);
    // The brush starts in the Set mode, so the earlier call for Lower left no trace. A refused
    // argument logs its error and keeps the mode at 1.
    CheckCalls({
        {"editor.GetChangeHeightBrushMode()", "{const.SetChangeHeightBrushModeSet}", ""},
        {"editor.SetChangeHeightBrushMode(const.SetChangeHeightBrushModeRaise)", "{}", ""},
        {"editor.GetChangeHeightBrushMode()", "{1}", ""},
        {"editor.SetChangeHeightBrushMode('x')", "{}", "arg 1 - 'number' expected, got 'string'"},
        {"editor.GetChangeHeightBrushMode()", "{1}", ""},
        {"const.SetChangeHeightBrushModeLower", "{2}", ""},
    });
}

} // namespace
