// The streaming slot overview: tile sizes and places, frame colours, and the
// overview of the default slots of a live streaming manager drawn through
// the interface.
#include <gtest/gtest.h>

#include "ZAD/textures/txDynamicTextures.h"
#include "ZAD/ui/uiSlotOverview.h"
#include "ZAD/ui/zadUIL.h"
#include "tests/ZAD/textures/reTextureTestUtil.h"

namespace {

using namespace ZAD;

TEST(SlotOverview, TilesGrowWithMoreRowsWhileTheyGetLarger)
{
    struct Case {
        int w, h, n, edge;
    } cases[] = {
        {400, 100, 10, 32}, // one row: 400 / 10 - 8; two rows would give 28
        {200, 400, 10, 58}, // 12, 32, 42, 58 with 1..4 rows; 5 rows give 58 again
        {100, 100, 1, 78},  // one slot: the height limit 100 - 22
        {100, 100, 0, 8},   // no slots
    };
    for (const Case& c : cases)
        EXPECT_EQ(UIL::SlotTileEdge(c.w, c.h, c.n), c.edge) << c.w << " x " << c.h << ", " << c.n;
}

TEST(SlotOverview, TilesWrapWhenTheNextWouldPassTheRightSide)
{
    const std::vector<ZUB::Point> at = UIL::SlotTilePositions(ZUB::Box(ZUB::Point(0, 0), ZUB::Point(100, 200)), 40, 3);
    ASSERT_EQ(at.size(), 3u);
    EXPECT_EQ(at[0], ZUB::Point(4, 4));
    EXPECT_EQ(at[1], ZUB::Point(52, 4));
    EXPECT_EQ(at[2], ZUB::Point(4, 66));
}

TEST(SlotOverview, FramesAreColouredByFormatAndYellowWhenNotCurrent)
{
    EXPECT_EQ(UIL::SlotFrameColor(gfx::Format::A8R8G8B8, true), 0xBFFF00FFu);
    EXPECT_EQ(UIL::SlotFrameColor(gfx::Format::DXT1, true), 0xBF7F00FFu);
    EXPECT_EQ(UIL::SlotFrameColor(gfx::Format::DXT3, true), 0xBF0000FFu);
    EXPECT_EQ(UIL::SlotFrameColor(gfx::Format::DXT5, true), 0xBF0000FFu);
    EXPECT_EQ(UIL::SlotFrameColor(gfx::Format::L8, true), 0xBFFFFF00u);
    EXPECT_EQ(UIL::SlotFrameColor(gfx::Format::DXT1, false), 0xFFFFFF00u);
}

class SlotOverviewDrawn : public zadtest::TextureTest {
protected:
    void SetUp() override
    {
        InstallDynamicTextureManager();
        Start(gfx::Caps(), true);
        UIL::Shutdown();
        UIL::Init();
    }
    void TearDown() override
    {
        UIL::Shutdown();
        TextureTest::TearDown();
    }
};

TEST_F(SlotOverviewDrawn, TheDefaultClassOf64HasTwoIdleTilesOverABackground)
{
    CDynamicTextureManager* pDtm = GetDynamicTextureManager();
    ASSERT_NE(pDtm, nullptr);
    const ZUB::Box box(ZUB::Point(10, 10), ZUB::Point(210, 110));
    // By slot size, and the same class by its place from the smallest.
    for (int nClass : {64, 0}) {
        UIL::Invalidate();
        const size_t nBefore = UIL::Commands().size();
        UIL::DrawSlots(*pDtm, box, nClass);
        std::vector<const UIL::Command*> rects;
        for (size_t i = nBefore; i < UIL::Commands().size(); ++i)
            if (UIL::Commands()[i].m_nKind == UIL::kCmdSolidRect)
                rects.push_back(&UIL::Commands()[i]);
        // The background, then a frame and a square per slot (DXT1, DXT5).
        ASSERT_EQ(rects.size(), 5u) << nClass;
        EXPECT_EQ(rects[0]->m_Dest, box);
        EXPECT_EQ(rects[0]->m_nColor, 0xBF000000u);
        const int n = UIL::SlotTileEdge(200, 100, 2); // min(92, 78)
        EXPECT_EQ(n, 78);
        EXPECT_EQ(rects[1]->m_Dest, ZUB::Box(ZUB::Point(12, 12), ZUB::Point(14 + n + 2, 14 + n + 16)));
        EXPECT_EQ(rects[1]->m_nColor, 0xBF7F00FFu);
        EXPECT_EQ(rects[2]->m_Dest, ZUB::Box(ZUB::Point(14, 14), ZUB::Point(14 + n, 14 + n)));
        EXPECT_EQ(rects[2]->m_nColor, 0xFF000000u);
        EXPECT_EQ(rects[3]->m_nColor, 0xBF0000FFu);
    }
}

} // namespace
