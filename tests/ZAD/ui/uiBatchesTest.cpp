// Batching and clipping: runs of page commands, batches of their own, and
// quads, lines and triangles cut at their clip rectangles.
#include <gtest/gtest.h>

#include "tests/ZAD/ui/uiTestUtil.h"

namespace {

using namespace ZAD;
using uitest::B;

class UILBatches : public uitest::UILFixture {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Start());
        m_Tmp.Write("img.png", uitest::Png(8, 8, 0xFF808080));
        m_nImage = UIL::GetImageID("img.png");
        ASSERT_GE(m_nImage, 0);
    }
    void Image(const ZUB::Box& dest, int nRotation = 0)
    {
        UIL::DrawImage(ZUB::Box(), dest, m_nImage, 0xFFFFFFFF, nRotation, nullptr);
    }
    std::vector<int> Types()
    {
        std::vector<int> t;
        for (const UIL::Batch& b : UIL::Batches())
            t.push_back(b.m_nType);
        return t;
    }
    static float PixelX(float x) { return (x + 1.0f) * 1024.0f / 2.0f + 0.5f; }
    static float PixelY(float y) { return (y + 1.0f) * 768.0f / 2.0f + 0.5f; }

    int m_nImage = -1;
};

TEST_F(UILBatches, PageImageTexturePageImageGiveThreeBatchesInOrder)
{
    gfx::Ref<gfx::Texture> tex;
    ASSERT_EQ(Gfx().CreateTexture(4, 4, 1, 0, gfx::Format::A8R8G8B8, gfx::Pool::Managed, tex), gfx::Result::Ok);
    Image(B(0, 0, 8, 8));
    UIL::Command c;
    c.m_nKind = UIL::kCmdTexture;
    c.m_pTexture = tex.Get();
    c.m_nColor = 0xFFFFFFFF;
    c.m_Dest = B(10, 10, 20, 20);
    UIL::AddCommand(std::move(c));
    Image(B(30, 0, 38, 8));
    UIL::Render();
    EXPECT_EQ(Types(), (std::vector<int>{UIL::kBatchTriangles, UIL::kBatchTexture, UIL::kBatchTriangles}));
    ASSERT_EQ(UIL::Batches().size(), 3u);
    EXPECT_EQ(UIL::Batches()[0].m_nFirst, 0);
    EXPECT_EQ(UIL::Batches()[0].m_nCount, 6);
    EXPECT_EQ(UIL::Batches()[2].m_nFirst, 6);
    EXPECT_EQ(UIL::Batches()[2].m_nCount, 6);
    EXPECT_EQ(UIL::Batches()[1].m_pTexture, tex.Get());
    EXPECT_FALSE(UIL::IsChanged());
}

TEST_F(UILBatches, LinesBetweenTwoQuadsGiveThreePageBatches)
{
    UIL::DrawSolidRect(B(0, 0, 5, 5), 0xFFFFFFFF);
    UIL::DrawLine(ZUB::Point(0, 0), ZUB::Point(10, 10), 0xFFFFFFFF);
    UIL::DrawLine(ZUB::Point(0, 5), ZUB::Point(10, 5), 0xFFFFFFFF);
    UIL::DrawSolidRect(B(0, 0, 5, 5), 0xFFFFFFFF);
    UIL::Render();
    EXPECT_EQ(Types(), (std::vector<int>{UIL::kBatchTriangles, UIL::kBatchLines, UIL::kBatchTriangles}));
    EXPECT_EQ(UIL::Batches()[1].m_nCount, 4);
    // Solid shapes sample the white texel (1, 1) of the page.
    const UIL::Vertex& v = UIL::BuiltVertices()[0];
    EXPECT_FLOAT_EQ(v.u, 1.0f / 2048.0f);
    EXPECT_FLOAT_EQ(v.v, 1.0f / 1024.0f);
}

TEST_F(UILBatches, AQuadHalfOutsideItsClipHasItsTextureCutInProportion)
{
    UIL::SetClipRect(B(32, 0, 1000, 1000));
    Image(B(0, 0, 64, 64));         // half outside on the left
    Image(B(-100, 0, -50, 64));     // wholly outside: nothing
    UIL::SetClipRect(B(0, 0, 1000, 1000));
    Image(B(0, 0, 64, 64), 90);     // rotated: never clipped
    UIL::Render();
    const UIL::VertexArray& v = UIL::BuiltVertices();
    ASSERT_EQ(v.size(), 12u);
    const ZUB::Point slot = UIL::ImagePacker()->GetSlotPosition(UIL::ImageSlot(m_nImage));
    // Vertex order (x0, y1), (x1, y1), (x1, y0), (x0, y1), (x1, y0), (x0, y0).
    EXPECT_NEAR(PixelX(v[0].x), 32.0f, 1e-3);
    EXPECT_NEAR(PixelX(v[1].x), 64.0f, 1e-3);
    EXPECT_NEAR(PixelY(v[0].y), 64.0f, 1e-3);
    EXPECT_NEAR(PixelY(v[2].y), 0.0f, 1e-3);
    // 64 pixels over 8 texels: the left half of the pixels, the left half
    // of the texels.
    EXPECT_FLOAT_EQ(v[0].u, float(slot.x + 4) / 2048.0f);
    EXPECT_FLOAT_EQ(v[1].u, float(slot.x + 8) / 2048.0f);
    EXPECT_FLOAT_EQ(v[2].v, float(slot.y) / 1024.0f);
    EXPECT_FLOAT_EQ(v[0].v, float(slot.y + 8) / 1024.0f);
    EXPECT_EQ(v[0].color, 0xFFFFFFFFu);
    // The rotated quad: 90 degrees about (32, 32) takes no corner off.
    float xMin = 1e9f, xMax = -1e9f;
    for (size_t i = 6; i < 12; ++i) {
        xMin = std::min(xMin, PixelX(v[i].x));
        xMax = std::max(xMax, PixelX(v[i].x));
    }
    EXPECT_NEAR(xMin, 0.0f, 1e-3);
    EXPECT_NEAR(xMax, 64.0f, 1e-3);
}

TEST(UILClip, SpansTableOfCases)
{
    struct Case {
        int p0, p1, t0, t1;
        bool visible;
        int q0, q1, s0, s1;
    } cases[] = {
        {10, 20, 0, 100, true, 10, 20, 0, 100},      // inside
        {-10, 10, 0, 8192, true, 0, 10, 4095, 8192}, // left half cut (13-bit steps truncate)
        {0, 64, 0, 8, true, 0, 40, 0, 5},             // right part cut
        {-20, 60, 0, 80, true, 0, 40, 20, 60},       // both sides
        {41, 50, 0, 8, false, 41, 50, 0, 8},         // past the right
        {-9, -1, 0, 8, false, -9, -1, 0, 8},         // before the left
    };
    for (const Case& c : cases) {
        int p0 = c.p0, p1 = c.p1, t0 = c.t0, t1 = c.t1;
        EXPECT_EQ(UIL::ClipSpan(0, &p0, &p1, &t0, &t1, 40), c.visible) << c.p0 << ".." << c.p1;
        EXPECT_EQ((std::vector<int>{p0, p1, t0, t1}), (std::vector<int>{c.q0, c.q1, c.s0, c.s1}))
            << c.p0 << ".." << c.p1;
    }
}

TEST(UILClip, ALineAcrossTheCornerIsCutAtBothBorders)
{
    const ZUB::Box clip = B(0, 0, 100, 100);
    UIL::FPoint a{-50, 50}, b{50, -50};
    // Through (0, 0) exactly: both ends land on the corner.
    ASSERT_TRUE(UIL::ClipLine(a, b, clip));
    UIL::FPoint c{-20, 40}, d{40, -20};
    ASSERT_TRUE(UIL::ClipLine(c, d, clip));
    // The ends may come back swapped.
    if (c.x > d.x)
        std::swap(c, d);
    EXPECT_FLOAT_EQ(c.x, 0.0f);
    EXPECT_FLOAT_EQ(c.y, 20.0f);
    EXPECT_FLOAT_EQ(d.x, 20.0f);
    EXPECT_FLOAT_EQ(d.y, 0.0f);
    UIL::FPoint e{-20, 10}, f{10, -20};
    EXPECT_FALSE(UIL::ClipLine(e, f, clip));
    UIL::FPoint g{-5, 200}, h{-1, -200};
    EXPECT_FALSE(UIL::ClipLine(g, h, clip));
}

TEST_F(UILBatches, ATrianglePartlyOutsideBecomesAFan)
{
    UIL::SetClipRect(B(0, 0, 100, 100));
    // Both base ends and the apex stick out: six points, four triangles.
    UIL::DrawSolidTriangle(ZUB::Point(-10, 50), ZUB::Point(110, 50), ZUB::Point(50, -10), 0xFFFFFFFF);
    // Wholly outside: dropped.
    UIL::DrawSolidTriangle(ZUB::Point(-10, 0), ZUB::Point(-5, 0), ZUB::Point(-5, 5), 0xFFFFFFFF);
    UIL::Render();
    const UIL::VertexArray& v = UIL::BuiltVertices();
    ASSERT_EQ(v.size(), 12u);
    for (const UIL::Vertex& p : v) {
        EXPECT_GE(PixelX(p.x), -0.001f);
        EXPECT_LE(PixelX(p.x), 100.001f);
        EXPECT_GE(PixelY(p.y), -0.001f);
    }
    UIL::FPoint in[3] = {{0, 0}, {10, 0}, {0, 10}}, out[8];
    EXPECT_EQ(UIL::ClipPolygonByLine(in, out, 3, 1, 0, -5), 3); // x >= 5 keeps a corner
}

TEST_F(UILBatches, TheVertexBufferGrowsWithHeadroomUnlessGrowingIsOff)
{
    for (int i = 0; i < 200; ++i)
        UIL::DrawSolidRect(B(0, 0, 5, 5), 0xFFFFFFFF);
    UIL::Render();
    EXPECT_EQ(UIL::BuiltVertexCount(), 1200);
    EXPECT_EQ(UIL::VertexBufferSize(), 1200 + 1024);
    g_UIL_DoGrow.m_nValue = 0;
    for (int i = 0; i < 200; ++i)
        UIL::DrawSolidRect(B(0, 0, 5, 5), 0xFFFFFFFF);
    UIL::Render();
    EXPECT_EQ(UIL::BuiltVertexCount(), 2400);
    EXPECT_EQ(UIL::VertexBufferSize(), 2224);
    g_UIL_DoGrow.m_nValue = 1;
    UIL::MarkChanged();
    UIL::Render();
    EXPECT_EQ(UIL::VertexBufferSize(), 2400 + 1024);
}

TEST(UILClip, SpansAndTextureRangesBeyondThirtyTwoBitFixedPointAreCutExactly)
{
    // Texture ranges of 2^17 texels and more, and spans of 2^31 pixels and
    // more, overflow 13-bit fixed point in 32 bits: their step is taken in
    // 64 bits, truncated towards zero like the small ones.
    struct Case {
        int p0, p1, t0, t1;
        int q0, q1, s0, s1;
    } cases[] = {
        // 2^20 texels over 20 pixels, half cut: step 2^33 / 20.
        {-10, 10, 0, 1 << 20, 0, 10, 524287, 1 << 20},
        {-10, 10, 0, -(1 << 20), 0, 10, -524287, -(1 << 20)},
        {30, 50, 0, 1 << 18, 30, 40, 0, 131073},
        {-2, 2, 0, (1 << 17) - 4, 0, 2, 65534, (1 << 17) - 4}, // just inside 32 bits
        // Nearly 2^32 pixels for 8 texels: less than one 1/8192 texel a pixel.
        {-2147483000, 2147483000, 0, 8, 0, 40, 0, 8},
    };
    for (const Case& c : cases) {
        int p0 = c.p0, p1 = c.p1, t0 = c.t0, t1 = c.t1;
        EXPECT_TRUE(UIL::ClipSpan(0, &p0, &p1, &t0, &t1, 40)) << c.p0 << ".." << c.p1;
        EXPECT_EQ((std::vector<int>{p0, p1, t0, t1}), (std::vector<int>{c.q0, c.q1, c.s0, c.s1}))
            << c.p0 << ".." << c.p1 << " texels " << c.t0 << ".." << c.t1;
    }
}

} // namespace
