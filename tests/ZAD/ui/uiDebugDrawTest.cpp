// Debug drawing on the recording device: the variant a batch picks, the
// vertex buffer's layout and growth, what End draws for each kind and that
// every batch gives the device state back; the delayed renderer's lists and
// batches; the geometry helpers.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "Platform/Gfx/gfxDevice.h"
#include "ZAD/camera/rePick.h"
#include "ZAD/shaders/reShaderKey.h"
#include "ZAD/ui/uiDelayedRenderer.h"
#include "tests/ZAD/ui/uiDebugDrawTestUtil.h"

namespace {

using namespace ZAD;
namespace DD = ZAD::DebugDraw;

class DebugDrawTest : public ddtest::DebugDrawFixture {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Start());
        Gfx().recorder().SetEnabled(true);
        ZAD::RenderDevice::BeginScene();
    }
    void TearDown() override
    {
        ZAD::RenderDevice::EndScene();
        DebugDrawFixture::TearDown();
    }
};

TEST_F(DebugDrawTest, AColouredLineBatchPicksTheDiffuseVariant)
{
    DD::ResetState();
    DD::Begin(kDDColor, 0, 1);
    char sz[512];
    DD::BuildDefines(DD::ShaderFlags(kDDColor, DD::GetColorSource(), DD::GetAlphaSource(), 0), sz, sizeof(sz));
    EXPECT_STREQ(sz, "|DIFFUSE|CLR_DIFF|ALPHA_DIFF");
    ASSERT_NE(DD::GetCurrentShader(), nullptr);
    EXPECT_STREQ(DD::GetCurrentShader()->GetDefines().m_ExtraFlags.c_str(), "|DIFFUSE|CLR_DIFF|ALPHA_DIFF");
    DD::End();
    // Option 1: the caller's own effect, no shader chosen for it.
    const struct {
        int32_t nFormat, nColor, nAlpha, nOptions;
        const char* szDefines;
    } kCases[] = {
        {0, 3, 3, 0, ""},
        {kDDColor | kDDTex, 1, 1, 0, "|DIFFUSE|TEX0|CLR_TEX|ALPHA_TEX"},
        {kDDNormal | kDDPointSize, 4, 3, 2, "|NORMAL|PSIZE|CAMERASPACE|CLR_OUTLINE"},
        {kDDColor, 5, 2, 6, "|DIFFUSE|ALPHA_DIFF|PPSPACE|CLR_DEPTHTEX"},
    };
    for (const auto& c : kCases) {
        DD::BuildDefines(DD::ShaderFlags(c.nFormat, c.nColor, c.nAlpha, c.nOptions), sz, sizeof(sz));
        EXPECT_STREQ(sz, c.szDefines);
    }
    // The colour source read by Begin chooses; a change before End does not.
    DD::SetColorSource(1);
    DD::Begin(kDDColor, 0, 1);
    Shader* pTex = DD::GetCurrentShader();
    DD::SetColorSource(2);
    DD::Vertex(0, 0, 0);
    DD::Vertex(1, 0, 0);
    DD::End();
    EXPECT_EQ(DD::GetCurrentShader(), pTex);
}

TEST_F(DebugDrawTest, VerticesGrowTheBufferByDoublingAndKeepWhatWasWritten)
{
    // Format 5: position, colour, u, v = 24 bytes; format 0: 12 bytes.
    DD::Begin(kDDColor | kDDTex, 0, 3);
    EXPECT_EQ(DD::GetStrideWords() * 4, 24);
    DD::End();
    DD::Shutdown();
    DD::Init(&Gfx());
    DD::Begin(kDDColor, 1, 1); // stride 4 words: the first buffer holds 32
    EXPECT_EQ(DD::GetCapacityWords(), 128);
    for (int i = 0; i < 33; ++i) {
        DD::SetColor(0xFF000000u | uint32_t(i));
        DD::Vertex(float(i), float(2 * i), 0.5f);
    }
    EXPECT_EQ(DD::GetCapacityWords(), 256);
    EXPECT_EQ(DD::GetVertexCount(), 33);
    const uint32_t* w = DD::GetVertexWords();
    for (int i : {0, 17, 31, 32}) {
        float x, y;
        std::memcpy(&x, w + i * 4, 4);
        std::memcpy(&y, w + i * 4 + 1, 4);
        EXPECT_EQ(x, float(i));
        EXPECT_EQ(y, float(2 * i));
        EXPECT_EQ(w[i * 4 + 3], 0xFF000000u | uint32_t(i));
    }
    DD::End();
    // SetColor without a colour in the format is ignored; the next batch
    // with a colour starts from white.
    DD::Begin(0, 1, 1);
    DD::SetColor(0xFF123456u);
    DD::End();
    DD::Begin(kDDColor, 1, 1);
    DD::Vertex(0, 0, 0);
    EXPECT_EQ(DD::GetVertexWords()[3], 0xFFFFFFFFu);
    DD::End();
}

TEST_F(DebugDrawTest, EndDrawsThePrimitivesOfItsKindAndAlwaysGivesTheStateBack)
{
    const struct {
        int32_t nKind, nVertices;
        uint32_t nPrimitives; // 0: nothing drawn
        gfx::Primitive prim;
    } kCases[] = {
        {1, 5, 2, gfx::Primitive::LineList},      {2, 1, 0, gfx::Primitive::LineStrip},
        {2, 4, 3, gfx::Primitive::LineStrip},     {3, 7, 2, gfx::Primitive::TriangleList},
        {4, 2, 0, gfx::Primitive::TriangleStrip}, {5, 5, 3, gfx::Primitive::TriangleFan},
        {6, 3, 3, gfx::Primitive::PointList},     {7, 6, 0, gfx::Primitive::PointList},
        {1, 0, 0, gfx::Primitive::LineList},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.nKind << ", " << c.nVertices << " vertices");
        Gfx().SetState(gfx::RS::CullMode, 2);
        Gfx().recorder().Clear();
        DD::ResetState();
        DD::Begin(kDDColor, 0, c.nKind);
        for (int i = 0; i < c.nVertices; ++i)
            DD::Vertex(float(i), 0, float(i % 2));
        // A state changed inside the batch does not outlive it.
        Gfx().SetState(gfx::RS::CullMode, 3);
        DD::End();
        EXPECT_EQ(Gfx().GetState(gfx::RS::CullMode), 2u);
        EXPECT_FALSE(DD::IsOpen());
        const auto draws = Draws();
        if (c.nPrimitives == 0) {
            EXPECT_TRUE(draws.empty());
        } else {
            ASSERT_EQ(draws.size(), 1u);
            EXPECT_EQ(draws[0]->m_nPrimitives, c.nPrimitives);
            EXPECT_EQ(draws[0]->m_Primitive, c.prim);
            EXPECT_TRUE(draws[0]->m_bFromMemory);
        }
    }
    // End twice: the second does nothing.
    Gfx().recorder().Clear();
    DD::End();
    EXPECT_TRUE(Draws().empty());
}

TEST_F(DebugDrawTest, ShapesAppendTheirLines)
{
    DD::Sphere(1, 2, 3, 1.0f, 0xFFFF0000u, DD::kShapeLeaveOpen);
    EXPECT_EQ(DD::GetVertexCount(), 192 * 2);
    EXPECT_TRUE(DD::GetDepthTest());
    DD::Box(0, 0, 0, 1, 1, 1, 0xFF00FF00u, DD::kShapeInBatch | DD::kShapeLeaveOpen);
    EXPECT_EQ(DD::GetVertexCount(), 192 * 2 + 24);
    DD::Cross(0, 0, 0, 1, 0xFFFFFFFFu, DD::kShapeInBatch | DD::kShapeLeaveOpen);
    DD::Axes(gfx::Translation(5, 6, 7), 2.0f, DD::kShapeInBatch | DD::kShapeLeaveOpen);
    EXPECT_EQ(DD::GetVertexCount(), 192 * 2 + 24 + 6 + 6);
    // The last axis: from the translation along z, blue.
    const uint32_t* w = DD::GetVertexWords() + (DD::GetVertexCount() - 1) * 4;
    float z;
    std::memcpy(&z, w + 2, 4);
    EXPECT_EQ(z, 9.0f);
    EXPECT_EQ(w[3], 0xFF0000FFu);
    Gfx().recorder().Clear();
    DD::End();
    ASSERT_EQ(Draws().size(), 1u);
    EXPECT_EQ(Draws()[0]->m_nPrimitives, uint32_t(192 + 12 + 3 + 3));
    // A point marker is a sphere of radius 0.15 at the point / 100.
    Gfx().recorder().Clear();
    DD::PointMarker(ZUB::Point(100, 200, 300));
    ASSERT_EQ(Draws().size(), 1u);
    EXPECT_EQ(Draws()[0]->m_nPrimitives, 192u);
    float v[3];
    std::memcpy(v, DD::GetVertexWords(), 12);
    const float r = std::hypot(v[0] - 1.0f, v[1] - 2.0f, v[2] - 3.0f);
    EXPECT_NEAR(r, 0.15f, 1e-5f);
    // A circle is one line strip of 13 vertices.
    Gfx().recorder().Clear();
    DD::Circle(0, 0, 0, 2.0f, 0xFFFFFFFFu);
    ASSERT_EQ(Draws().size(), 1u);
    EXPECT_EQ(Draws()[0]->m_Primitive, gfx::Primitive::LineStrip);
    EXPECT_EQ(Draws()[0]->m_nPrimitives, 12u);
    Gfx().recorder().Clear();
    DD::Cylinder(0, 0, 0, 1.0f, 20.0f, 0xFFFFFFFFu);
    ASSERT_EQ(Draws().size(), 1u);
    EXPECT_EQ(Draws()[0]->m_nPrimitives, 30u);
}

TEST_F(DebugDrawTest, DelayedShapesAreDrawnTheFrameAfterTheirPushAndMergedIntoBatches)
{
    DelayedRenderer::SetThreadedOverride(0);
    DelayedRenderer& r = *GetDelayedRenderer();
    r.Swap();
    r.Swap();
    // Frame n: pushed into the other list, drawn after the Swap that ends n.
    r.AddBox(0, 0, 0, 1, 1, 1, 0xFFFFFFFFu);
    r.AddBox(1, 0, 0, 2, 1, 1, 0xFFFFFFFFu);
    r.AddBox(2, 0, 0, 3, 1, 1, 0xFFFFFFFFu);
    EXPECT_EQ(r.CurrentCount(), 0u);
    r.Swap();
    EXPECT_EQ(r.CurrentCount(), 3u);
    Gfx().recorder().Clear();
    r.Render();
    EXPECT_EQ(Draws().size(), 1u);
    // A sphere between two boxes splits them into three batches.
    r.AddBox(0, 0, 0, 1, 1, 1, 0xFFFFFFFFu);
    r.AddSphere(0, 0, 0, 1);
    r.AddBox(0, 0, 0, 1, 1, 1, 0xFFFFFFFFu);
    r.Swap();
    EXPECT_EQ(r.CurrentCount(), 3u);
    Gfx().recorder().Clear();
    r.Render();
    EXPECT_EQ(Draws().size(), 3u);
    // Gone after the next Swap; an empty list draws nothing and leaves the
    // state reset.
    r.Swap();
    EXPECT_EQ(r.CurrentCount(), 0u);
    DD::SetAlphaBlend(true);
    Gfx().recorder().Clear();
    r.Render();
    EXPECT_TRUE(Draws().empty());
    EXPECT_FALSE(DD::GetAlphaBlend());
    // A batch holding 2048 vertices is closed even for records of its kind:
    // 86 boxes of 24 vertices fill 2064 in one batch, the 87th opens another.
    for (int i = 0; i < 87; ++i)
        r.AddBox(0, 0, 0, 1, 1, 1, 0xFFFFFFFFu);
    r.Swap();
    Gfx().recorder().Clear();
    r.Render();
    ASSERT_EQ(Draws().size(), 2u);
    EXPECT_EQ(Draws()[0]->m_nPrimitives, 86u * 12u);
    // Threaded, from the device thread: straight into the current list.
    DelayedRenderer::SetThreadedOverride(1);
    r.Swap();
    r.AddAxes(gfx::Mat4::Identity(), 1.0f, true);
    EXPECT_EQ(r.CurrentCount(), 1u);
    r.Swap();
    r.Swap();
    DelayedRenderer::SetThreadedOverride(-1);
}

TEST_F(DebugDrawTest, TheTerrainCursorIsASphereOnceItsPointIsKnown)
{
    PickContext context;
    context.m_CursorPoint = ZUB::Point(INT_MAX, INT_MAX, INT_MAX);
    Gfx().recorder().Clear();
    DrawTerrainCursor(context);
    EXPECT_TRUE(Draws().empty());
    context.m_CursorPoint = ZUB::Point(500, 600, 700);
    DrawTerrainCursor(context);
    ASSERT_EQ(Draws().size(), 1u);
    EXPECT_EQ(Draws()[0]->m_nPrimitives, 192u);
    float v[3];
    std::memcpy(v, DD::GetVertexWords(), 12);
    EXPECT_NEAR(std::hypot(v[0] - 5.0f, v[1] - 6.0f, v[2] - 7.0f), 1.2f, 1e-5f);
}

TEST(DebugGeometry, ClipPolygonByPlaneKeepsThePositiveSide)
{
    const gfx::Vec3 square[4] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
    gfx::Vec3 out[8];
    const float kAbove[4] = {0, 0, 1, 5};
    EXPECT_EQ(ClipPolygonByPlane(square, 4, kAbove, out), 4);
    const float kHalf[4] = {1, 0, 0, 0}; // x >= 0
    ASSERT_EQ(ClipPolygonByPlane(square, 4, kHalf, out), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_GE(out[i].x, -1e-6f);
    EXPECT_EQ(ClipPolygonByPlane(square, 1, kHalf, out), 0);
    // Conversion to 3x4: row k is column k.
    gfx::Mat4 m = gfx::Translation(7, 8, 9);
    float o[12];
    ConvertMatrix44To34(m, o);
    EXPECT_EQ(o[3], 7.0f);
    EXPECT_EQ(o[7], 8.0f);
    EXPECT_EQ(o[11], 9.0f);
    EXPECT_EQ(o[0], 1.0f);
    // Levelling turns a rising direction onto the horizontal.
    gfx::Mat4 mr, rinv;
    LevelDirection(gfx::Vec3(1, 0, 1), gfx::Mat4::Identity(), mr, rinv);
    const gfx::Vec3 d = gfx::Normalize(gfx::TransformNormal(gfx::Vec3(1, 0, 1), mr));
    EXPECT_NEAR(d.z, 0.0f, 1e-5f);
    EXPECT_NEAR(d.x, 1.0f, 1e-5f);
}

// The segments of the open batch (format colour: four words a vertex).
std::vector<std::pair<gfx::Vec3, gfx::Vec3>> OpenSegments()
{
    std::vector<std::pair<gfx::Vec3, gfx::Vec3>> out;
    const uint32_t* w = DD::GetVertexWords();
    for (int i = 0; i + 1 < DD::GetVertexCount(); i += 2) {
        gfx::Vec3 a, b;
        std::memcpy(&a, w + i * 4, 12);
        std::memcpy(&b, w + (i + 1) * 4, 12);
        out.emplace_back(a, b);
    }
    return out;
}

TEST_F(DebugDrawTest, BoxesAreTheTwelveEdgesBetweenTheirCorners)
{
    const gfx::Vec3 lo(-1.0f, 2.0f, 0.5f), hi(3.0f, 5.0f, 4.0f);
    const struct {
        const char* szName;
        bool bOriented;
        gfx::Mat4 m;
    } kCases[] = {
        {"axis-aligned", false, gfx::Mat4::Identity()},
        {"oriented, identity", true, gfx::Mat4::Identity()},
        {"oriented, turned and moved", true, gfx::Multiply(gfx::RotationZ(0.7f), gfx::Translation(10, -4, 2))},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.szName);
        if (c.bOriented)
            DD::OrientedBox(c.m, lo, hi, 0xFF00FF00u, DD::kShapeLeaveOpen);
        else
            DD::Box(lo.x, lo.y, lo.z, hi.x, hi.y, hi.z, 0xFF00FF00u, DD::kShapeLeaveOpen);
        const auto got = OpenSegments();
        DD::End();
        ASSERT_EQ(got.size(), 12u);
        // Each pair of corners that differ in one coordinate is one segment,
        // drawn once in either direction.
        auto corner = [&](int i) {
            return gfx::TransformCoord(gfx::Vec3(i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z), c.m);
        };
        auto same = [](const gfx::Vec3& a, const gfx::Vec3& b) { return gfx::Length(a - b) < 1e-4f; };
        for (int i = 0; i < 8; ++i)
            for (int bit : {1, 2, 4}) {
                if (i & bit)
                    continue;
                const gfx::Vec3 a = corner(i), b = corner(i | bit);
                const auto n = std::count_if(got.begin(), got.end(), [&](const auto& s) {
                    return (same(s.first, a) && same(s.second, b)) || (same(s.first, b) && same(s.second, a));
                });
                EXPECT_EQ(n, 1) << "edge from corner " << i << " along " << bit;
            }
    }
}

TEST(DebugDrawDefines, TheDefinesStringEndsWithinItsBufferAndHoldsOnlyWholeDefines)
{
    // "|DIFFUSE" (8 characters) then "|CLR_DIFF" (9): 17 and the end.
    const int32_t nFlags = DD::ShaderFlags(kDDColor, 2, 3, 0);
    const struct {
        int nSize;
        const char* szWant;
    } kCases[] = {{1, ""}, {8, ""}, {9, "|DIFFUSE"}, {17, "|DIFFUSE"}, {18, "|DIFFUSE|CLR_DIFF"},
                  {64, "|DIFFUSE|CLR_DIFF"}};
    for (const auto& c : kCases) {
        char sz[80];
        std::memset(sz, '#', sizeof(sz));
        DD::BuildDefines(nFlags, sz, c.nSize);
        EXPECT_STREQ(sz, c.szWant) << "size " << c.nSize;
        for (int i = c.nSize; i < int(sizeof(sz)); ++i)
            ASSERT_EQ(sz[i], '#') << "size " << c.nSize << ": written at " << i;
    }
}

} // namespace
