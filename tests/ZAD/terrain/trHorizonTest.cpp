/*
 * Exercises the horizon used for occlusion at two levels. HorizonBuffer keeps one height per
 * screen column; Span compares a line with those heights and, with kInsert, raises them.
 * HorizonView is set up from a camera's view and projection, takes world-space segments as
 * occluders and then answers whether spheres, box tops or polylines lie below the horizon. Setup
 * has to come first, and occluders count only for queries made after them.
 */
#include "ZAD/terrain/trHorizon.h"

#include <gtest/gtest.h>

#include <memory>

#include "tests/ZAD/terrain/trTerrainTestUtil.h"

namespace {

using ZAD::HorizonBuffer;
using ZAD::HorizonView;

// Buffers come from CreateHorizonBuffer and have to go back through DestroyHorizonBuffer, so
// unique_ptr needs this in place of its default delete.
struct BufferDeleter {
    void operator()(HorizonBuffer* p) const { ZAD::DestroyHorizonBuffer(p); }
};
struct ViewDeleter {
    void operator()(HorizonView* p) const { ZAD::DestroyHorizonView(p); }
};

constexpr uint32_t kInsert = HorizonBuffer::kInsert;

TEST(HorizonBufferTest, AnInsertedSpanHidesItselfButNotASpanSlightlyAbove)
{
    std::unique_ptr<HorizonBuffer, BufferDeleter> b(ZAD::CreateHorizonBuffer());
    // Fresh: anything on screen and a column wide is visible.
    EXPECT_EQ(HorizonBuffer::Span(b.get(), -0.5f, 0.5f, -200.0f, -200.0f, 0), HorizonBuffer::kVisible);
    EXPECT_EQ(HorizonBuffer::Span(b.get(), -0.5f, 0.5f, 0.2f, 0.2f, kInsert), HorizonBuffer::kVisible);
    // A span at exactly the stored height is hidden; it has to rise above the horizon to be
    // visible.
    EXPECT_EQ(HorizonBuffer::Span(b.get(), -0.5f, 0.5f, 0.2f, 0.2f, 0), HorizonBuffer::kHidden);
    EXPECT_EQ(HorizonBuffer::Span(b.get(), -0.5f, 0.5f, 0.201f, 0.201f, 0), HorizonBuffer::kVisible);
    EXPECT_EQ(HorizonBuffer::Span(b.get(), -0.5f, 0.5f, 0.1f, 0.1f, kInsert), HorizonBuffer::kHidden);
    // Both calls with kInsert count, even the one at 0.1 that was hidden and raised nothing. All
    // five calls so far count as tests.
    EXPECT_EQ(b->m_nInserts, 2);
    EXPECT_EQ(b->m_nTests, 5);
    // Narrower than one column: hidden.
    EXPECT_EQ(HorizonBuffer::Span(b.get(), 1.0f, 1.0001f, 5.0f, 5.0f, 0), HorizonBuffer::kHidden);
    HorizonBuffer::Reset(b.get());
    EXPECT_EQ(b->m_nTests, 0);
    EXPECT_EQ(HorizonBuffer::Span(b.get(), -0.5f, 0.5f, 0.2f, 0.2f, 0), HorizonBuffer::kVisible);
}

TEST(HorizonBufferTest, SpansOutsideTheBufferAnswerThreeAndChangeNothing)
{
    std::unique_ptr<HorizonBuffer, BufferDeleter> b(ZAD::CreateHorizonBuffer());
    // One span left of -1.5, one right of 1.5 and one below the lowest height that counts as on
    // screen; -200 in the test above still did.
    const struct {
        float xA, xB, yA, yB;
    } cases[] = {{-3.0f, -1.6f, 0.0f, 0.0f}, {1.6f, 2.0f, 0.0f, 0.0f}, {-1.0f, 1.0f, -301.0f, -400.0f}};
    for (const auto& c : cases)
        for (uint32_t nFlags : {0u, kInsert}) {
            EXPECT_EQ(HorizonBuffer::Span(b.get(), c.xA, c.xB, c.yA, c.yB, nFlags), HorizonBuffer::kOutside);
            // Unlike a hidden insert, an outside one is not counted.
            EXPECT_EQ(b->m_nInserts, 0);
        }
    for (float h : b->m_Heights)
        ASSERT_EQ(h, HorizonBuffer::kEmpty);
}

TEST(HorizonBufferTest, ASpanPastTheRightEdgeIsClippedAtOneAndAHalf)
{
    std::unique_ptr<HorizonBuffer, BufferDeleter> b(ZAD::CreateHorizonBuffer());
    // y = x from x = 0 to x = 3: at the last column the value at x = 1.5.
    EXPECT_EQ(HorizonBuffer::Span(b.get(), 3.0f, 0.0f, 3.0f, 0.0f, kInsert), HorizonBuffer::kVisible);
    EXPECT_NEAR(b->m_Heights[2047], 1.5f, 1e-4f);
    EXPECT_NEAR(b->m_Heights[1024], 0.0f, 1e-4f);
    // The ends were given right to left, and still only columns from x = 0 onward were filled.
    // This empty left half is what makes the next insert visible.
    EXPECT_EQ(b->m_Heights[1023], HorizonBuffer::kEmpty);
    // Past the left edge likewise: y = x from -3 to 0 gives -1.5 at column 0.
    EXPECT_EQ(HorizonBuffer::Span(b.get(), -3.0f, 0.0f, -3.0f, 0.0f, kInsert), HorizonBuffer::kVisible);
    EXPECT_NEAR(b->m_Heights[0], -1.5f, 1e-4f);
}

class HorizonViewTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Eye at (0, 0, 10) looking along +x, slightly down.
        terraintest::PlaceView(m_View, gfx::Vec3(0, 0, 10), gfx::Vec3(100, 0, 0));
    }
    // Reads the matrices m_View holds at the time of the call, so a new PlaceView takes effect
    // only after another Setup.
    bool Setup(bool bLevelled)
    {
        return HorizonView::Setup(m_pHorizon.get(), m_View.m_Camera.m_View, m_View.m_Camera.m_Projection, bLevelled);
    }

    ZAD::RenderView m_View;
    std::unique_ptr<HorizonView, ViewDeleter> m_pHorizon{ZAD::CreateHorizonView()};
};

TEST_F(HorizonViewTest, AWallHidesWhatStandsLowerBehindIt)
{
    ASSERT_TRUE(Setup(true));
    EXPECT_NEAR(m_pHorizon->m_Eye.x, 0.0f, 1e-4f);
    EXPECT_NEAR(m_pHorizon->m_Eye.z, 10.0f, 1e-4f);
    // A wall top 12 m high, 50 m ahead, 40 m wide.
    EXPECT_EQ(HorizonView::Segment(gfx::Vec3(50, -20, 12), m_pHorizon.get(), gfx::Vec3(50, 20, 12), kInsert),
              HorizonBuffer::kVisible);
    // The sight line over the wall rises 2 m in 50 m, so it is 14 m high at x = 100. The first
    // sphere tops out at 8 m, while the second has its lowest point at 17 m.
    EXPECT_TRUE(HorizonView::IsSphereHidden(m_pHorizon->m_Eye, gfx::Vec3(100, 0, 5), 3.0f, m_pHorizon.get()));
    EXPECT_FALSE(HorizonView::IsSphereHidden(m_pHorizon->m_Eye, gfx::Vec3(100, 0, 20), 3.0f, m_pHorizon.get()));
    // Beside the wall: visible.
    EXPECT_FALSE(HorizonView::IsSphereHidden(m_pHorizon->m_Eye, gfx::Vec3(100, 90, 5), 3.0f, m_pHorizon.get()));
    // A box top behind the wall, lower than it.
    const gfx::Vec3 low[4] = {{90, -5, 8}, {90, 5, 8}, {100, 5, 8}, {100, -5, 8}};
    // The second argument is the eye minus the middle of the box top: (0, 0, 10) - (95, 0, 8) =
    // (-95, 0, 2).
    EXPECT_TRUE(HorizonView::IsBoxTopHidden(low, gfx::Vec3(-95, 0, 2), m_pHorizon.get()));
    const gfx::Vec3 high[4] = {{90, -5, 30}, {90, 5, 30}, {100, 5, 30}, {100, -5, 30}};
    EXPECT_FALSE(HorizonView::IsBoxTopHidden(high, gfx::Vec3(-95, 0, -20), m_pHorizon.get()));
    // Behind the eye: wholly outside, never hidden.
    const gfx::Vec3 behind[3] = {{-50, -5, 0}, {-50, 5, 0}, {-60, 5, 0}};
    EXPECT_FALSE(HorizonView::IsPolylineHidden(m_pHorizon.get(), behind, 3));
}

TEST_F(HorizonViewTest, SetupAnswersWhetherTheViewLooksWithinFortyFiveDegreesOfLevel)
{
    EXPECT_TRUE(Setup(false));
    // Without levelling the horizon camera is the view camera.
    EXPECT_EQ(m_pHorizon->m_View, m_View.m_Camera.m_View);
    terraintest::PlaceView(m_View, gfx::Vec3(0, 0, 100), gfx::Vec3(30, 0, 0)); // 73 degrees down
    EXPECT_FALSE(Setup(true));
    EXPECT_FALSE(HorizonView::Setup(nullptr, m_View.m_Camera.m_View, m_View.m_Camera.m_Projection, true));
    // The steep view was refused but still counted as a setup; the call with a null horizon was
    // not.
    EXPECT_EQ(m_pHorizon->m_nSetups, 2);
}

} // namespace
