// The move gizmo drawn through the renderer's gizmo view in pixels on
// OpenGL: each arrow in its axis colour where its shaft projects; a snap
// cube and a snap line drawn through the renderer's snap drawing.
#include <gtest/gtest.h>

#include <cstdlib>

#include "ZAD/frame/uiEditorGizmos.h"
#include "ZOK/editor/edMoveGizmo.h"
#include "ZOK/editor/edSnap.h"
#include "tests/ZAD/ui/uiDebugDrawTestUtil.h"

namespace {

using namespace ZAD;

class EditorGizmosGl : public ddtest::DebugDrawFixture {
protected:
    void TearDown() override
    {
        EDIT::SetGizmoView(nullptr);
        DebugDrawFixture::TearDown();
    }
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

TEST_F(EditorGizmosGl, TheMoveArrowsShowTheirAxisColours)
{
    if (!Start(gfx::BackendKind::Gl, 128, 128)) {
        if (gfxtest::GlRequired())
            ADD_FAILURE() << "OpenGL is required (ZAD_REQUIRE_GL=1) but the device cannot be made";
        GTEST_SKIP() << "no OpenGL through EGL here";
    }
    EDIT::SetGizmoView(GetRendererGizmoView());
    RenderDevice::SetClearColor(0xFF202020u);
    RenderDevice::BeginScene();
    RenderDevice::SetRenderTarget(0);
    RenderDevice::Clear(1 | 2);
    // Handles of scale 1 at the origin, seen from (0, -10, 0) with z up and
    // a 0.9 rad field over 128 pixels: one unit at depth 10 is
    // 64 / (10 tan 0.45) = 13.25 pixels; this camera shows +x on the left.
    ZUB::RCPtr<EDIT::GizmoMoveBrush> pBrush(new EDIT::GizmoMoveBrush());
    pBrush->Rebuild(false);
    // As the preview does: debug drawing's default state, depth writes on.
    GetRendererGizmoView()->ResetState();
    GetRendererGizmoView()->SetDepthWrite(true);
    pBrush->DrawGizmo(gfx::Vec3(0, 0, 0));
    RenderDevice::EndScene();
    const std::vector<uint32_t> px = gfxtest::ReadPixels(Gfx());
    ASSERT_EQ(px.size(), 128u * 128u);
    // The x shaft at (2.5, 0, 0), the z shaft at (0, 0, 2.5), the y arrow
    // pointing at the camera over the centre, the background in a corner.
    EXPECT_TRUE(ColourNear(px, 128, 64 - 33, 64, 0xC00000u));
    EXPECT_TRUE(ColourNear(px, 128, 64, 64 - 33, 0x0000BFu));
    EXPECT_TRUE(ColourNear(px, 128, 64, 64, 0x00C000u));
    EXPECT_TRUE(ColourNear(px, 128, 5, 5, 0x202020u));
    // Nothing on the other side.
    EXPECT_FALSE(ColourNear(px, 128, 64 + 33, 64, 0xC00000u));
}

// The camera of the arrows' test: a cube of edge 1 at (2.5, 0, 0) covers
// about 13 pixels around (31, 64); a line from (0, 0, 1) to (0, 0, 3) runs
// up the middle column from about row 51 to row 24.
TEST_F(EditorGizmosGl, SnapCubesAndLinesShowInTheirColours)
{
    if (!Start(gfx::BackendKind::Gl, 128, 128)) {
        if (gfxtest::GlRequired())
            ADD_FAILURE() << "OpenGL is required (ZAD_REQUIRE_GL=1) but the device cannot be made";
        GTEST_SKIP() << "no OpenGL through EGL here";
    }
    RenderDevice::SetClearColor(0xFF202020u);
    RenderDevice::BeginScene();
    RenderDevice::SetRenderTarget(0);
    RenderDevice::Clear(1 | 2);
    GetRendererGizmoView()->ResetState();
    EDIT::ISnapDrawSink* pSink = GetRendererSnapSink();
    pSink->DrawCube(2.5f, 0.0f, 0.0f, 1.0f, 0xFF0000FFu);
    pSink->DrawLine(0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 3.0f, 0xFF00FF00u);
    RenderDevice::EndScene();
    const std::vector<uint32_t> px = gfxtest::ReadPixels(Gfx());
    ASSERT_EQ(px.size(), 128u * 128u);
    EXPECT_TRUE(ColourNear(px, 128, 64 - 33, 64, 0x0000FFu)) << "the cube's middle";
    EXPECT_FALSE(ColourNear(px, 128, 64 - 33, 64 - 12, 0x0000FFu)) << "a cube of edge 1 ends 6.6 pixels up";
    EXPECT_TRUE(ColourNear(px, 128, 64, 64 - 26, 0x00FF00u)) << "the line's middle";
    EXPECT_FALSE(ColourNear(px, 128, 64, 64 - 46, 0x00FF00u)) << "the line ends at z = 3";
}

} // namespace
