// The editor's brush previews drawn through the renderer's gizmo view in
// pixels on OpenGL: a terrain line bends over a ridge where its vertices
// project, and a brush marker stands on the ground at its grid point.
#include <gtest/gtest.h>

#include <cstdlib>

#include "ZAD/frame/uiEditorGizmos.h"
#include "ZOK/editor/edBrushPreview.h"
#include "ZOK/editor/edGizmo.h"
#include "ZOK/world/geTerrain.h"
#include "tests/ZAD/ui/uiDebugDrawTestUtil.h"

namespace {

using namespace ZAD;

// A ground of 5 x 5 samples (800 units a side) with a ridge 200 high along
// x = 400, seen from (4, -10, 2) looking along +y with z up (renderer
// units), a 0.9 rad field over 128 pixels: a point (X, 0, Z) shows at
// column 64 - (X - 4) x 13.25 and row 64 - (Z - 2) x 13.25.
class BrushPreviewGl : public ddtest::DebugDrawFixture {
protected:
    bool StartView()
    {
        if (!Start(gfx::BackendKind::Gl, 128, 128))
            return false;
        m_State.SetMatrix(ZAD::kMatView,
                          gfx::LookAtLH(gfx::Vec3(4, -10, 2), gfx::Vec3(4, 0, 2), gfx::Vec3(0, 0, 1)));
        EXPECT_TRUE(m_Terrain.Allocate(5, 5));
        for (int j = 0; j < 5; ++j)
            m_Terrain.GetVisibleHeights()[2 + j * 5] = 200;
        EDIT::SetGizmoView(GetRendererGizmoView());
        RenderDevice::SetClearColor(0xFF202020u);
        RenderDevice::BeginScene();
        RenderDevice::SetRenderTarget(0);
        RenderDevice::Clear(1 | 2);
        GetRendererGizmoView()->ResetState();
        return true;
    }
    void TearDown() override
    {
        EDIT::SetGizmoView(nullptr);
        DebugDrawFixture::TearDown();
    }
    std::vector<uint32_t> Finish()
    {
        RenderDevice::EndScene();
        return gfxtest::ReadPixels(Gfx());
    }
    ZOK::Terrain m_Terrain;
};

// Whether a pixel of the colour (within 2 levels a channel) lies in the
// square of half size 2 around (x, y).
bool ColourNear(const std::vector<uint32_t>& px, int w, int x, int y, uint32_t nColour)
{
    for (int j = y - 2; j <= y + 2; ++j)
        for (int i = x - 2; i <= x + 2; ++i) {
            const uint32_t p = px[size_t(j) * size_t(w) + size_t(i)];
            bool bSame = true;
            for (int s = 0; s < 24; s += 8)
                bSame = bSame && std::abs(int((p >> s) & 0xFF) - int((nColour >> s) & 0xFF)) <= 2;
            if (bSame)
                return true;
        }
    return false;
}

#define START_OR_SKIP()                                                                                 \
    if (!StartView()) {                                                                                 \
        if (gfxtest::GlRequired())                                                                      \
            ADD_FAILURE() << "OpenGL is required (ZAD_REQUIRE_GL=1) but the device cannot be made"; \
        GTEST_SKIP() << "no OpenGL through EGL here";                                                   \
    }

TEST_F(BrushPreviewGl, ATerrainLineBendsOverTheRidge)
{
    START_OR_SKIP();
    // Vertices every 200 units one unit above the ground: (0, 0.01),
    // (2, 0.01), (4, 2.01), (6, 0.01), (8, 0.01).
    EDIT::DrawTerrainLine(ZUB::Point(0, 0), ZUB::Point(800, 0), 0xFFFF0000u, &m_Terrain);
    const std::vector<uint32_t> px = Finish();
    ASSERT_EQ(px.size(), 128u * 128u);
    EXPECT_TRUE(ColourNear(px, 128, 64, 64, 0xFF0000u)) << "the top of the ridge";
    EXPECT_TRUE(ColourNear(px, 128, 77, 77, 0xFF0000u)) << "halfway up at x = 3";
    EXPECT_TRUE(ColourNear(px, 128, 51, 77, 0xFF0000u)) << "halfway down at x = 5";
    EXPECT_TRUE(ColourNear(px, 128, 104, 90, 0xFF0000u)) << "the flat start";
    EXPECT_FALSE(ColourNear(px, 128, 64, 90, 0xFF0000u)) << "a straight line would run under the ridge";
    EXPECT_TRUE(ColourNear(px, 128, 5, 5, 0x202020u));
}

TEST_F(BrushPreviewGl, AMarkerStandsOnTheGroundAtItsGridPoint)
{
    START_OR_SKIP();
    // The terrain-type marker of a brush of radius 150 at (400, 0): the
    // only grid point inside is (400, 0) on the ridge (200 high), a stick
    // of 300 from z 2 to 5 and a small cross at its foot; the point
    // (200, 0) lies outside the circle.
    const EDIT::MarkerStyle style {0xFF00FF00u, true, true, 1.0f, 0.0f, 1.0f};
    EDIT::DrawBrushMarkers(150, 400, 0, 150, 200, style, &m_Terrain);
    const std::vector<uint32_t> px = Finish();
    ASSERT_EQ(px.size(), 128u * 128u);
    EXPECT_TRUE(ColourNear(px, 128, 64, 44, 0x00FF00u)) << "the stick's middle";
    EXPECT_TRUE(ColourNear(px, 128, 64, 27, 0x00FF00u)) << "near the stick's top";
    EXPECT_FALSE(ColourNear(px, 128, 64, 15, 0x00FF00u)) << "the stick ends at z = 5";
    EXPECT_FALSE(ColourNear(px, 128, 64, 74, 0x00FF00u)) << "the stick starts on the ridge";
    EXPECT_FALSE(ColourNear(px, 128, 90, 70, 0x00FF00u)) << "no marker outside the circle";
}

// A prefab of 3 x 3 flat samples centred on (400, 0) lies on the ground:
// its middle row follows the ridge, (2, 0, 0), (4, 0, 2), (6, 0, 0), and
// its first and last rows lie 2 units nearer and farther.
TEST_F(BrushPreviewGl, APrefabsReliefLiesOnTheGround)
{
    START_OR_SKIP();
    const std::vector<uint16_t> heights(9, 0);
    EDIT::PrefabRelief relief;
    relief.m_nWidth = relief.m_nHeight = 3;
    relief.m_pHeights = heights.data();
    relief.m_Position = ZUB::Point(400, 0);
    EDIT::DrawPrefabRelief(relief, &m_Terrain);
    const std::vector<uint32_t> px = Finish();
    ASSERT_EQ(px.size(), 128u * 128u);
    EXPECT_TRUE(ColourNear(px, 128, 64, 64, 0xFFFFFFu)) << "the top of the middle row";
    EXPECT_TRUE(ColourNear(px, 128, 77, 77, 0xFFFFFFu)) << "halfway up at x = 3";
    EXPECT_TRUE(ColourNear(px, 128, 51, 77, 0xFFFFFFu)) << "halfway down at x = 5";
    // The first row at depth 8: its foot (2, -2, 0) at column 64 + 2 x 16.6.
    EXPECT_TRUE(ColourNear(px, 128, 97, 97, 0xFFFFFFu)) << "the near row's foot";
    EXPECT_FALSE(ColourNear(px, 128, 64, 90, 0xFFFFFFu)) << "nothing under the ridge";
}

} // namespace

// Other test files define a START_OR_SKIP of their own.
#undef START_OR_SKIP
