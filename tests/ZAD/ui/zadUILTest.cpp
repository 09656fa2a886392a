// The interface layer: rebuilds once per frame, the renderer registry, the
// drawing state, the colour conversions, and images on the page or in
// textures of their own.
#include <gtest/gtest.h>

#include <cstring>

#include "ZAD/textures/reTexture.h"
#include "ZAD/textures/txDDSReader.h"
#include "tests/ZAD/ui/uiTestUtil.h"

namespace {

using namespace ZAD;
using uitest::B;

class CountingRenderer : public IUILRenderer {
public:
    CountingRenderer(int* pCount, std::vector<int>* pOrder = nullptr, int nId = 0)
        : m_pCount(pCount), m_pOrder(pOrder), m_nId(nId)
    {
    }
    void Render() override
    {
        ++*m_pCount;
        if (m_pOrder)
            m_pOrder->push_back(m_nId);
        UIL::DrawSolidRect(B(0, 0, 10, 10), 0xFFFFFFFF);
    }
    int* m_pCount;
    std::vector<int>* m_pOrder;
    int m_nId;
};

class UIL_ : public uitest::UILFixture {
protected:
    void SetUp() override { ASSERT_TRUE(Start()); }
};

TEST_F(UIL_, ASecondUpdateInTheSameFrameDoesNothing)
{
    int nCalls = 0;
    UIL::RegisterRenderer(-1, new CountingRenderer(&nCalls));
    NextFrame();
    UIL::Invalidate();
    UIL::Update();
    EXPECT_EQ(nCalls, 1);
    EXPECT_EQ(UIL::Commands().size(), 1u);
    UIL::Invalidate();
    UIL::Update();
    EXPECT_EQ(nCalls, 1);
    NextFrame();
    UIL::Update();
    EXPECT_EQ(nCalls, 2);
    // The list was rebuilt, not added to.
    EXPECT_EQ(UIL::Commands().size(), 1u);
}

TEST_F(UIL_, LowerLayersAreRebuiltFirstInRegistrationOrder)
{
    int nCalls = 0;
    std::vector<int> order;
    UIL::RegisterRenderer(5, new CountingRenderer(&nCalls, &order, 5));
    UIL::RegisterRenderer(-1, new CountingRenderer(&nCalls, &order, -1));
    UIL::RegisterRenderer(0, new CountingRenderer(&nCalls, &order, 0));
    UIL::RegisterRenderer(-1, new CountingRenderer(&nCalls, &order, -2));
    NextFrame();
    UIL::Invalidate();
    UIL::Update();
    EXPECT_EQ(order, (std::vector<int>{-1, -2, 0, 5}));
}

TEST_F(UIL_, ClipRectangleWithMaxXOfMinusOneTurnsClippingOff)
{
    ZUB::Box screen;
    UIL::GetScreenRect(&screen);
    EXPECT_EQ(screen, B(0, 0, 1024, 768));
    ZUB::Box clip;
    UIL::GetClipRect(&clip);
    EXPECT_EQ(clip, screen);
    UIL::SetClipRect(B(5, 6, -1, 3));
    UIL::DrawSolidRect(B(0, 0, 1, 1), 0xFF00FF00);
    ASSERT_EQ(UIL::Commands().size(), 1u);
    EXPECT_EQ(UIL::Commands()[0].m_Clip, B(5, 6, 10000000, 10000000));
    EXPECT_EQ(UIL::Commands()[0].m_nColor, 0xFF00FF00u);
    // Lines and triangles keep their points in the boxes.
    UIL::DrawLine(ZUB::Point(1, 2), ZUB::Point(3, 4), 1);
    UIL::DrawSolidTriangle(ZUB::Point(1, 2), ZUB::Point(3, 4), ZUB::Point(5, 6), 1);
    const UIL::Command& line = UIL::Commands()[1];
    EXPECT_EQ(line.m_Dest, B(3, 4, 1, 2));
    const UIL::Command& tri = UIL::Commands()[2];
    EXPECT_EQ(tri.m_Dest, B(5, 6, 3, 4));
    EXPECT_EQ(tri.m_Source.min, ZUB::Point(1, 2));
}

TEST(UILColour, ConversionsTableOfCases)
{
    struct Case {
        int a, b, c;
        int x, y, z;
    };
    const Case toHsv[] = {
        {0, 0, 0, 0, 0, 0},         {255, 0, 0, 0, 255, 255},   {0, 255, 0, 85, 255, 255},
        {0, 0, 255, 170, 255, 255}, {255, 255, 255, 0, 0, 255}, {128, 64, 64, 0, 127, 128},
        {255, 0, 128, 233, 255, 255},
    };
    for (const Case& t : toHsv) {
        int h = -1, s = -1, v = -1;
        UIL::RGBtoHSV(t.a, t.b, t.c, &h, &s, &v);
        EXPECT_EQ((std::vector<int>{h, s, v}), (std::vector<int>{t.x, t.y, t.z})) << t.a << "," << t.b << "," << t.c;
    }
    const Case toRgb[] = {
        {0, 255, 255, 255, 0, 0},   {255, 255, 255, 255, 0, 0}, // sector 6 wraps to 0
        {85, 255, 255, 0, 255, 0},  {170, 255, 255, 0, 0, 255}, {0, 0, 200, 200, 200, 200},
        {-10, 255, 255, 0, 0, 0},   {300, 255, 255, 0, 0, 0},   {43, 255, 255, 251, 255, 0},
    };
    for (const Case& t : toRgb) {
        int r = -1, g = -1, b = -1;
        UIL::HSVtoRGB(t.a, t.b, t.c, &r, &g, &b);
        EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{t.x, t.y, t.z})) << t.a << "," << t.b << "," << t.c;
    }
}

TEST_F(UIL_, A512ImageGoesOnThePageAnd513x512GetsItsOwnTexture)
{
    EXPECT_EQ(UIL::StageWidth(), 512);
    EXPECT_EQ(UIL::StageHeight(), 512);
    ASSERT_NE(UIL::ImagePacker(), nullptr);
    EXPECT_EQ(UIL::ImagePacker()->GetNode(0).width, 1023);
    EXPECT_EQ(UIL::ImagePacker()->GetNode(0).height, 1023);
    m_Tmp.Write("ui/fits.png", uitest::Png(512, 512, 0xFF102030));
    m_Tmp.Write("ui/wide.png", uitest::Png(513, 512, 0xFF405060));
    m_Tmp.Write("ui/tall.png", uitest::Png(512, 513, 0xFF405060));
    int nFits = UIL::GetImageID("UI/Fits.png");
    int nWide = UIL::GetImageID("ui/wide.png");
    int nTall = UIL::GetImageID("ui/tall.png");
    ASSERT_GE(nFits, 0);
    ASSERT_GE(nWide, 0);
    EXPECT_EQ(UIL::GetImageID("ui/fits.png"), nFits);
    EXPECT_EQ(UIL::MeasureImage("ui/wide.png"), B(0, 0, 513, 512));
    // Alone, 513 x 512 would fit the empty area; it is the stage that
    // sends it to a texture of its own.
    UIL::DrawImage(ZUB::Box(), B(0, 0, 10, 10), nWide, 0xFFFFFFFF, 0, nullptr);
    UIL::Render();
    EXPECT_EQ(UIL::ImageSlot(nWide), -1);
    // That layout dropped the images no command drew: they register again.
    EXPECT_EQ(UIL::ImageCount(), 1);
    nWide = UIL::GetImageID("ui/wide.png");
    nFits = UIL::GetImageID("ui/fits.png");
    nTall = UIL::GetImageID("ui/tall.png");
    for (int n : {nFits, nTall})
        UIL::DrawImage(ZUB::Box(), B(0, 0, 10, 10), n, 0xFFFFFFFF, 0, nullptr);
    UIL::Render();
    EXPECT_GE(UIL::ImageSlot(nFits), 0);
    EXPECT_EQ(UIL::ImageTexture(nFits), nullptr);
    for (int n : {nWide, nTall}) {
        EXPECT_EQ(UIL::ImageSlot(n), -1);
        ASSERT_NE(UIL::ImageTexture(n), nullptr);
        EXPECT_EQ(UIL::ImageTexture(n)->GetDesc().m_nWidth, n == nWide ? 513u : 512u);
    }
    EXPECT_EQ(UIL::PlacedImageCount(), 3);
    // The page copy holds the image's pixels at its slot, and the white
    // texels at the corner.
    gfx::LockedRect lr;
    ASSERT_EQ(UIL::PageCopy()->Lock(0, lr, nullptr, gfx::Lock::ReadOnly), gfx::Result::Ok);
    auto at = [&](int x, int y) {
        uint32_t v;
        std::memcpy(&v, static_cast<uint8_t*>(lr.m_pBits) + size_t(y) * size_t(lr.m_nPitch) + size_t(x) * 4, 4);
        return v;
    };
    const ZUB::Point slot = UIL::ImagePacker()->GetSlotPosition(UIL::ImageSlot(nFits));
    EXPECT_EQ(at(slot.x + 511, slot.y + 511), 0xFF102030u);
    EXPECT_EQ(at(1, 1), 0xFFFFFFFFu);
    EXPECT_EQ(at(3, 3), 0u);
    UIL::PageCopy()->Unlock(0);
    EXPECT_EQ(UIL::ImageCacheUsage(), 512 * 512 * 100 / (1023 * 1023));
}

TEST_F(UIL_, AFullLayoutDropsUnusedImagesAndKeepsThePixelsOfThoseStillDrawn)
{
    m_Tmp.Write("a.png", uitest::Png(8, 8, 0xFFAA0000));
    m_Tmp.Write("b.png", uitest::Png(4, 4, 0xFF00BB00));
    const int a = UIL::GetImageID("a.png");
    const int b = UIL::GetImageID("b.png");
    UIL::DrawImage(ZUB::Box(), B(0, 0, 8, 8), a, 0xFFFFFFFF, 0, nullptr);
    UIL::DrawImage(ZUB::Box(), B(0, 0, 4, 4), b, 0xFFFFFFFF, 0, nullptr);
    UIL::Render();
    ASSERT_EQ(UIL::ImageCount(), 2);
    // The file goes away: a new layout must take the pixels from the page.
    std::remove((m_Tmp / "b.png").c_str());
    // A rebuild that draws only b, then a layout from scratch.
    {
        Platform::CSLock lock(UIL::Lock());
        const_cast<std::vector<UIL::Command>&>(UIL::Commands()).erase(UIL::Commands().begin());
    }
    UIL::RefetchImage("a.png", "a.png");
    UIL::Render();
    // RefetchImage keeps a's record but a is no longer drawn: it is dropped.
    EXPECT_EQ(UIL::ImageCount(), 1);
    EXPECT_EQ(UIL::Commands()[0].m_nIndex, 0);
    EXPECT_EQ(UIL::RefetchImage("missing.png", "a.png"), false);
}

TEST_F(UIL_, ADdsHeaderClaimingTwoToThe31WideIsRefusedWithALogLine)
{
    uint8_t head[128] = {};
    auto put = [&](int at, uint32_t v) { std::memcpy(head + at, &v, 4); };
    put(0, kDdsMagic);
    put(4, 124);
    put(8, 0x1007);
    put(12, 4);           // height
    put(16, 0x80000000u); // width
    put(76, 32);
    // A8R8G8B8 pixels.
    put(80, 0x41);
    put(88, 32);
    put(92, 0xFF0000);
    put(96, 0xFF00);
    put(100, 0xFF);
    put(104, 0xFF000000u);
    int w = 0, h = 0;
    const std::string log = zadtest::LogOf([&] { EXPECT_FALSE(UIL::ImageInfoFromBytes("x.dds", head, 128, &w, &h)); });
    EXPECT_NE(log.find("x.dds: DDS size -2147483648 x 4 is out of range"), std::string::npos) << log;
    struct Case {
        uint32_t w, h;
        bool ok;
    } cases[] = {{16384, 4, true}, {16385, 4, false}, {0, 4, false}, {4, 0, false}, {64, 32, true}};
    for (const Case& c : cases) {
        put(16, c.w);
        put(12, c.h);
        // The file holds the pixels its header claims.
        std::vector<uint8_t> file(head, head + 128);
        file.resize(128 + size_t(c.w) * c.h * 4);
        w = h = 0;
        EXPECT_EQ(UIL::ImageInfoFromBytes("x.dds", file.data(), file.size(), &w, &h), c.ok) << c.w << "x" << c.h;
        if (c.ok) {
            EXPECT_EQ((std::pair<int, int>(w, h)), (std::pair<int, int>(int(c.w), int(c.h))));
        }
    }
    // Shorter than a DDS header and not an image: refused.
    EXPECT_FALSE(UIL::ImageInfoFromBytes("x.dds", head, 100, &w, &h));
    m_Tmp.Write("big.dds", std::string(reinterpret_cast<const char*>(head), 128) + std::string(64 * 32 * 4, '\0'));
    EXPECT_EQ(UIL::GetImageID("big.dds"), 0);
    // The same header without its pixels claims more than the file holds.
    m_Tmp.Write("short.dds", std::string(reinterpret_cast<const char*>(head), 128));
    EXPECT_EQ(UIL::GetImageID("short.dds"), -1);
    put(16, 0x80000000u);
    m_Tmp.Write("bad.dds", std::string(reinterpret_cast<const char*>(head), 128));
    EXPECT_EQ(UIL::GetImageID("bad.dds"), -1);
}

TEST_F(UIL_, CentreRectangleOfAFrameImageFromItsMarkerPixels)
{
    // 10 x 8, black, markers at x 2 and 7 of the first row and y 3 of the
    // first column.
    gfx::img::Pixels px;
    px.m_nWidth = 10;
    px.m_nHeight = 8;
    px.m_Bytes.assign(10 * 8 * 4, 0);
    auto mark = [&](int x, int y) { std::memset(px.Row(uint32_t(y)) + x * 4, 0xFF, 4); };
    mark(2, 0);
    mark(7, 0);
    mark(0, 3);
    std::vector<uint8_t> png;
    ASSERT_EQ(gfx::img::EncodeImage(gfx::img::FileFormat::Png, px, png), gfx::Result::Ok);
    m_Tmp.Write("frame.png", std::string(png.begin(), png.end()));
    EXPECT_EQ(UIL::GetCenterRectangle("frame.png"), B(2, 3, 7, 7));
    m_Tmp.Write("plain.png", uitest::Png(6, 5, 0xFF000000));
    EXPECT_EQ(UIL::GetCenterRectangle("plain.png"), B(0, 0, 5, 4));
    EXPECT_EQ(UIL::GetCenterRectangle("none.png"), B(0, 0, -1, -1));
}

// A frame image is decoded only when its header's size is within the
// largest texture; every refusal is logged with the file and the reason.
TEST_F(UIL_, HostileFrameImagesAreRefusedBeforeDecoding)
{
    // A 118-byte TGA whose header claims 65532 x 65532 32-bit pixels (16 GB).
    std::string huge = std::string("\0\0\2", 3) + std::string(9, '\0') + "\xfc\xff\xfc\xff\x20\x08";
    huge.resize(118, '\0');
    m_Tmp.Write("huge.tga", huge);
    m_Tmp.Write("text.png", std::string(200, 'x'));
    const struct {
        const char* m_szFile;
        const char* m_szLogged;
    } cases[] = {
        {"huge.tga", "Interface image huge.tga: size 65532 x 65532 is out of range"},
        {"text.png", "Interface image text.png: not an image the frame reader knows"},
        {"write//etc/passwd", "Refused path write//etc/passwd"},
    };
    for (const auto& c : cases) {
        ZUB::Box box;
        const std::string log = zadtest::LogOf([&] { box = UIL::GetCenterRectangle(c.m_szFile); });
        EXPECT_EQ(box, B(0, 0, -1, -1)) << c.m_szFile;
        EXPECT_NE(log.find(c.m_szLogged), std::string::npos) << c.m_szFile << ": " << log;
    }
}

TEST_F(UIL_, AFrameIsNinePartsAndTiledPartsAreCutAtTheEnd)
{
    m_Tmp.Write("f.png", uitest::Png(12, 12, 0xFFFFFFFF));
    // Borders of 4 on every side, a centre of 4 x 4.
    UIL::DrawFrame(B(0, 0, 22, 12), "f.png", B(4, 4, 8, 8), false, false);
    // 4 corners; the top and bottom edges over 14 pixels: 4 + 4 + 4 + 2;
    // left and right over 4: one each; the centre 4 rows of 4 columns.
    const auto& cmds = UIL::Commands();
    EXPECT_EQ(cmds.size(), 4u + 4u + 4u + 1u + 1u + 4u);
    // The last top-edge copy is cut to 2 pixels, its source likewise.
    bool bCut = false;
    for (const UIL::Command& c : cmds)
        if (c.m_Dest == B(16, 0, 18, 4))
            bCut = c.m_Source == B(4, 0, 6, 4);
    EXPECT_TRUE(bCut);
    {
        Platform::CSLock lock(UIL::Lock());
        const_cast<std::vector<UIL::Command>&>(UIL::Commands()).clear();
    }
    UIL::DrawFrame(B(0, 0, 22, 12), "f.png", B(4, 4, 8, 8), true, true);
    EXPECT_EQ(UIL::Commands().size(), 8u);
}

} // namespace

namespace {

TEST_F(UIL_, AfterADeviceResetTheNextRenderLooksTheSame)
{
    m_Tmp.Write("a.png", uitest::Png(8, 8, 0xFFAA0000));
    UIL::DrawImage(ZUB::Box(), B(0, 0, 8, 8), UIL::GetImageID("a.png"), 0xFFFFFFFF, 0, nullptr);
    UIL::DrawSolidRect(B(10, 10, 20, 20), 0xFF00FF00);
    UIL::Render();
    const UIL::VertexArray before = UIL::BuiltVertices();
    ASSERT_NE(UIL::GpuPage(), nullptr);
    EXPECT_TRUE(ZAD::RenderDevice::Reset());
    EXPECT_EQ(UIL::GpuPage(), nullptr);
    EXPECT_EQ(UIL::PlacedImageCount(), 0);
    EXPECT_EQ(UIL::VertexBufferSize(), 0);
    UIL::Render();
    ASSERT_NE(UIL::GpuPage(), nullptr);
    EXPECT_EQ(UIL::PlacedImageCount(), 1);
    const UIL::VertexArray& after = UIL::BuiltVertices();
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(std::memcmp(after.data(), before.data(), after.size() * sizeof(UIL::Vertex)), 0);
}

} // namespace

namespace {

// A named image that the texture manager also loads is drawn once: whole,
// as its texture; with a source rectangle, as an image of the page.
TEST_F(UIL_, ANamedImageIsDrawnOnceAsATextureOrFromThePage)
{
    m_Tmp.Write("ui/pic.png", uitest::Png(8, 8, 0xFF112233));
    TextureManager::Create(false);
    TextureManager::SetDevice(&Gfx());
    UIL::DrawNamedImage("ui/pic.png", B(0, 0, 8, 8), ZUB::Box(), 0xFFFFFFFF, 0, nullptr);
    UIL::DrawNamedImage("ui/pic.png", B(0, 0, 4, 4), B(0, 0, 4, 4), 0xFFFFFFFF, 0, nullptr);
    const auto& cmds = UIL::Commands();
    ASSERT_EQ(cmds.size(), 2u);
    EXPECT_EQ(cmds[0].m_nKind, UIL::kCmdTexture);
    EXPECT_GE(cmds[0].m_nTextureId, 0);
    EXPECT_EQ(cmds[1].m_nKind, UIL::kCmdImage);
    UIL::Render();
    ASSERT_EQ(UIL::Batches().size(), 2u);
    EXPECT_EQ(UIL::Batches()[0].m_nType, UIL::kBatchTexture);
    EXPECT_NE(UIL::Batches()[0].m_pTexture, nullptr);
    UIL::Shutdown();
    TextureManager::Destroy();
}

} // namespace

namespace {

// Placing an image answers whether it got a slot on the page or a texture
// of its own; an image too large for the page whose file no longer reads
// or decodes gets neither, and the answer says so.
TEST_F(UIL_, PlacingAnImageAnswersWhetherItGotASlotOrATextureOfItsOwn)
{
    m_Tmp.Write("small.png", uitest::Png(8, 8, 0xFF102030));
    m_Tmp.Write("wide.png", uitest::Png(600, 8, 0xFF405060));
    const int nSmall = UIL::GetImageID("small.png");
    const int nWide = UIL::GetImageID("wide.png");
    ASSERT_GE(nSmall, 0);
    ASSERT_GE(nWide, 0);
    for (int n : {nSmall, nWide})
        UIL::DrawImage(ZUB::Box(), B(0, 0, 8, 8), n, 0xFFFFFFFF, 0, nullptr);
    UIL::Render();
    ASSERT_GE(UIL::ImageSlot(nSmall), 0);
    ASSERT_NE(UIL::ImageTexture(nWide), nullptr);
    // The wide image's bytes were freed once its texture was made: placing
    // it again reads its file.
    const struct {
        const char* szWhat;
        const char* szContent; // nullptr: the file is removed
        bool bPlaced;
    } kCases[] = {
        {"the same picture", "png", true},
        {"bytes that are no picture", "not a picture at all", false},
        {"no file", nullptr, false},
    };
    for (const auto& c : kCases) {
        if (!c.szContent)
            std::remove((m_Tmp / "wide.png").c_str());
        else
            m_Tmp.Write("wide.png", std::string(c.szContent) == "png" ? uitest::Png(600, 8, 0xFF405060) : c.szContent);
        EXPECT_EQ(UIL::PlaceImage(nWide, true), c.bPlaced) << c.szWhat;
        EXPECT_EQ(UIL::ImageSlot(nWide), -1) << c.szWhat;
    }
}

// A full layout takes the pixels of the images already on the page from
// the page itself, not from their files: an image whose file has gone since
// it was placed is still on the page after two new large images force a
// full layout.
TEST_F(UIL_, AFullLayoutTakesThePixelsOfPlacedImagesFromThePage)
{
    m_Tmp.Write("a.png", uitest::Png(8, 8, 0xFF102030));
    m_Tmp.Write("b.png", uitest::Png(512, 512, 0xFF405060));
    m_Tmp.Write("c.png", uitest::Png(512, 512, 0xFF708090));
    const int a = UIL::GetImageID("a.png");
    UIL::DrawImage(ZUB::Box(), B(0, 0, 8, 8), a, 0xFFFFFFFF, 0, nullptr);
    UIL::Render();
    ASSERT_EQ(UIL::PlacedImageCount(), 1);
    std::remove((m_Tmp / "a.png").c_str());
    // b goes below a; c fits nowhere beside them: a full layout.
    for (const char* sz : {"b.png", "c.png"})
        UIL::DrawImage(ZUB::Box(), B(0, 0, 8, 8), UIL::GetImageID(sz), 0xFFFFFFFF, 0, nullptr);
    UIL::Render();
    ASSERT_EQ(UIL::ImageCount(), 3);
    ASSERT_EQ(UIL::PlacedImageCount(), 3);
    ASSERT_EQ(UIL::Commands()[0].m_nIndex, a);
    ASSERT_GE(UIL::ImageSlot(a), 0);
    gfx::LockedRect lr;
    ASSERT_EQ(UIL::PageCopy()->Lock(0, lr, nullptr, gfx::Lock::ReadOnly), gfx::Result::Ok);
    const ZUB::Point at = UIL::ImagePacker()->GetSlotPosition(UIL::ImageSlot(a));
    int nWrong = 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            uint32_t v;
            std::memcpy(&v,
                        static_cast<uint8_t*>(lr.m_pBits) + size_t(at.y + y) * size_t(lr.m_nPitch) +
                            size_t(at.x + x) * 4,
                        4);
            nWrong += v != 0xFF102030u;
        }
    UIL::PageCopy()->Unlock(0);
    EXPECT_EQ(nWrong, 0);
}

} // namespace
