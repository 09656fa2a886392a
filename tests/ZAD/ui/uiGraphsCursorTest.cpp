// Value graphs (windows from scripts and from the engine, restacking), the
// frame counter's arithmetic, and the cursor's hotspot, mask and quad, and
// the mouse-cursor script functions.
#include <gtest/gtest.h>

#include <cmath>

#include "ZAD/config/reConfigVars.h"
#include "ZAD/frame/reEngineStats.h"
#include "ZAD/ui/uiCursor.h"
#include "ZAD/ui/uiGraphs.h"
#include "ZUB/core/crTerminal.h"
#include "tests/ZAD/frame/reScriptTestUtil.h"
#include "tests/ZAD/ui/uiDebugDrawTestUtil.h"
#include "tests/ZAD/ui/uiTestUtil.h"
#include "tests/Platform/Gfx/gfxImgTestUtil.h"

namespace {

using namespace ZAD;

// Checks on-screen value graphs, the frame counter and the mouse cursor by driving them as the
// engine and scripts do, then comparing the resulting state with worked numbers. Graph tests
// change graphs through DSG scripts or direct calls and read them back as locked copies. Cursor
// tests write small images to a temporary folder and have the cursor code decode them, while the
// mask and quad checks need only memory. Graphs, the counter's clock and the terminal's active
// flag outlive a single test, so they are cleared or put back at its end.
class GraphTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Script.Ok());
        RegisterRendererGlobalsLua(m_Script.L());
    }
    void TearDown() override { DeleteAllValueGraphs(); }
    // Returns a copy taken under the lock, so the checks run on a stable snapshot without holding
    // it. The at() call throws for an unknown name instead of adding an empty graph.
    static ValueGraph Graph(const char* szName)
    {
        std::lock_guard<std::mutex> lock(ValueGraphLock());
        return ValueGraphs().at(szName);
    }
    zadtest::ScriptState m_Script;
};

TEST_F(GraphTest, GraphsStackAndDeletingOneMovesTheOnesBelowUp)
{
    ASSERT_TRUE(m_Script.Run("DSG.Create('a') DSG.Create('b') DSG.Create('c')"));
    // Each graph starts 10 below the previous one's bottom edge: 150 + 150 + 10 = 310, then 310 +
    // 150 + 10 = 470. Once b is gone, c takes its place at 310.
    EXPECT_EQ(Graph("a").m_nX, 50);
    EXPECT_EQ(Graph("a").m_nY, 150);
    EXPECT_EQ(Graph("a").m_nWidth, 600);
    EXPECT_EQ(Graph("a").m_nHeight, 150);
    EXPECT_EQ(Graph("b").m_nX, 50);
    EXPECT_EQ(Graph("b").m_nY, 310);
    EXPECT_EQ(Graph("c").m_nY, 470);
    ASSERT_TRUE(m_Script.Run("DSG.Delete('b')"));
    EXPECT_EQ(Graph("a").m_nY, 150);
    EXPECT_EQ(Graph("c").m_nY, 310);
}

TEST_F(GraphTest, SampleCountsAreRefusedAtZeroOrBelowAndCapped)
{
    ASSERT_TRUE(m_Script.Run("DSG.Create('g') for i = 1, 3 do DSG.PushValue('g', i) end"));
    // The rows share one graph, so their order matters: the refused counts come first and must
    // leave the initial width of 600 alone. The last row leaves 7 samples, which the same-count
    // check below relies on.
    const struct {
        int32_t nCount;
        bool bTaken;
        int32_t nWidth;
    } kCases[] = {{0, false, 600}, {-5, false, 600}, {INT32_MIN, false, 600}, {1 << 30, true, kMaxGraphSamples},
                  {600, true, 600}, {7, true, 7}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.nCount);
        EXPECT_EQ(SetGraphWindow("g", 1, 2, c.nCount, 40), c.bTaken);
        EXPECT_EQ(Graph("g").m_nWidth, c.nWidth);
        EXPECT_EQ(Graph("g").m_Values.size(), size_t(c.nWidth));
    }
    EXPECT_FALSE(SetGraphWindow("none", 1, 2, 10, 40));
    // Same count again: the samples stay.
    ASSERT_TRUE(m_Script.Run("DSG.PushValue('g', 5)"));
    // Only the position changes here. The 5 pushed before the call is still in slot 0, so an
    // unchanged count must not rebuild the samples.
    EXPECT_TRUE(SetGraphWindow("g", 3, 4, 7, 40));
    EXPECT_EQ(Graph("g").m_Values[0], 5.0f);
    EXPECT_EQ(Graph("g").m_nX, 3);
    // A script's huge rectangle is capped too (no array of 2^31 floats).
    ASSERT_TRUE(m_Script.Run("DSG.SetWindow('g', -2147483647, 0, 2147483647, 10) DSG.PushValue('g', 1)"));
    EXPECT_EQ(Graph("g").m_nWidth, kMaxGraphSamples);
    // A world change empties every graph.
    ResetAllGraphs();
    // Empty slots hold NaN, which compares unequal even to itself, hence isnan rather than an
    // equality check.
    EXPECT_TRUE(std::isnan(Graph("g").m_Values[0]));
    EXPECT_EQ(Graph("g").m_nWritePos, 0);
}

// The counter takes its clock as a plain function, so the fake time lives in a global that the
// test advances by hand.
uint32_t g_nFpsClock = 0;
uint32_t FpsTestClock() { return g_nFpsClock; }

TEST(FpsCounter, TwentyMillisecondFramesShowFiftyInGreen)
{
    ResetFpsCounter();
    SetFpsCounterClock(FpsTestClock);
    g_FpsCounterSpan.m_nValue = 10;
    g_nFpsClock = 1000;
    int32_t d = 0;
    // 400 frames are far more than the span of 10, so the average has time to climb from 0 to its
    // resting value.
    for (int i = 0; i < 400; ++i) {
        g_nFpsClock += 2000; // 20 ms
        d = GetFrameTimeAverage();
    }
    // The integer average settles just below 2000 from a start at 0.
    EXPECT_GE(d, 1980);
    EXPECT_LE(d, 2000);
    // Times count hundredths of a millisecond, so the rate is 100000 / d. The accepted range of
    // 1980 to 2000 gives 50.5 to 50, which shows as 50 with the fraction dropped.
    EXPECT_EQ(FpsCounterGlyphs(d, 1), (std::vector<int>{5, 0}));
    EXPECT_EQ(FpsCounterColor(d), 0xFF00F000u);
    // Frame time: 40 ms shows the dot and 0, 4, 0 in yellow; 16 ms 0, 1, 6.
    EXPECT_EQ(FpsCounterGlyphs(4000, 2), (std::vector<int>{10, 0, 4, 0}));
    EXPECT_EQ(FpsCounterColor(4000), 0xFFF0F000u);
    EXPECT_EQ(FpsCounterGlyphs(1600, 2), (std::vector<int>{10, 0, 1, 6}));
    EXPECT_EQ(FpsCounterColor(1600), 0xFF4040FFu);
    EXPECT_EQ(FpsCounterColor(7000), 0xFFFF0000u);
    // A frame time of 0 has no finite rate and shows as 999.
    EXPECT_EQ(FpsCounterGlyphs(0, 1), (std::vector<int>{9, 9, 9}));
    // Corner 3 of a 1024 x 768 window: 70 from the right, 30 from the bottom.
    float x = 0, y = 0;
    FpsCounterOrigin(3, 0, 0, 1024, 768, x, y);
    EXPECT_EQ(x, 954.0f);
    EXPECT_EQ(y, 738.0f);
    // Takes the fake clock out again, so that later tests do not run on a time that stands still.
    SetFpsCounterClock(nullptr);
    ResetFpsCounter();
}

class CursorTest : public ddtest::DebugDrawFixture {
protected:
    void SetUp() override { ASSERT_TRUE(Start()); }
    // A black w x h PNG with the given pixels white.
    void WriteMarks(const std::string& path, int w, int h, std::initializer_list<std::pair<int, int>> marks)
    {
        gfx::img::Pixels px;
        px.m_nWidth = uint32_t(w);
        px.m_nHeight = uint32_t(h);
        px.m_Bytes.assign(size_t(w) * size_t(h) * 4, 0);
        for (auto [x, y] : marks)
            for (int k = 0; k < 4; ++k)
                px.Row(uint32_t(y))[x * 4 + k] = 0xFF;
        std::vector<uint8_t> out;
        ASSERT_EQ(gfx::img::EncodeImage(gfx::img::FileFormat::Png, px, out), gfx::Result::Ok);
        m_Tmp.Write(path, std::string(out.begin(), out.end()));
    }
};

TEST_F(CursorTest, TheHotspotIsTheAverageOfTheMarkedPixelsAndFallsBackToTheCorner)
{
    EXPECT_EQ(CursorHotspotName("Common/UI/waitcursor.tga"), "Common/UI/waitcursor.hotspot");
    EXPECT_EQ(CursorHotspotName("a.DDS"), "a.hotspot");
    EXPECT_EQ(CursorHotspotName("a.png"), "a.png");
    WriteMarks("ui/cursor.hotspot", 16, 16, {{3, 4}, {5, 6}});
    WriteMarks("ui/empty.hotspot", 16, 16, {});
    // The eight-byte PNG signature is right but no image follows, so the hotspot must fall back to
    // (0, 0).
    m_Tmp.Write("ui/broken.hotspot", std::string("\x89PNG\r\n\x1a\n garbage", 17));
    // The marks at (3, 4) and (5, 6) average to (4, 5). That point lies inside a 16 x 16 cursor
    // but outside a 4 x 4 one, which gives (0, 0); a size of 0 sets no such bound. The .tga files
    // are never written, as only their names are needed to find the hotspot image.
    const struct {
        const char* szImage;
        int nSize;
        uint32_t x, y;
    } kCases[] = {
        {"ui/cursor.tga", 0, 4, 5},   {"ui/cursor.tga", 16, 4, 5}, {"ui/cursor.tga", 4, 0, 0}, // outside
        {"ui/empty.tga", 0, 0, 0},    {"ui/broken.tga", 0, 0, 0},  {"ui/missing.tga", 0, 0, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.szImage);
        // Starting at 99 tells a written 0 from a value left untouched.
        uint32_t x = 99, y = 99;
        ReadCursorHotspot(c.szImage, x, y, c.nSize, c.nSize);
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
    }
}

// DDS cursor images (and hotspot images) are read by the texture code's
// DDS reader; sides above 4096, cube maps and short files are refused.
TEST_F(CursorTest, DdsCursorImagesAndHotspotsAreReadWithTheirSidesChecked)
{
    // A 5 x 3 A8R8G8B8 image, each pixel's colour from its position, saved by
    // the texture code's DDS writer.
    auto argb = [](int x, int y) { return 0x80000000u | uint32_t(x * 40) << 16 | uint32_t(y * 60) << 8 | 7u; };
    // A failed ASSERT inside this lambda leaves only the lambda, and the test itself carries on.
    auto save = [&](const std::string& path, int w, int h, auto colour) {
        gfx::Ref<gfx::Texture> tex;
        ASSERT_EQ(Gfx().CreateTexture(uint32_t(w), uint32_t(h), 1, 0, gfx::Format::A8R8G8B8, gfx::Pool::Managed, tex),
                  gfx::Result::Ok);
        gfx::LockedRect r;
        ASSERT_EQ(tex->Lock(0, r, nullptr, 0), gfx::Result::Ok);
        // Rows are stepped in bytes by the pitch, which may be larger than the width times 4.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(r.m_pBits) + y * r.m_nPitch)[x] = colour(x, y);
        tex->Unlock(0);
        std::vector<uint8_t> dds;
        ASSERT_EQ(gfx::img::SaveDds(Gfx(), tex.Get(), dds), gfx::Result::Ok);
        m_Tmp.Write(path, std::string(dds.begin(), dds.end()));
    };
    save("ui/arrow.dds", 5, 3, argb);
    // The hotspot image as a DDS too: (3, 4) and (5, 6) marked.
    save("ui/arrow.hotspot", 16, 16,
         [](int x, int y) { return (x == 3 && y == 4) || (x == 5 && y == 6) ? 0xFFFFFFFFu : 0xFF000000u; });
    std::vector<uint8_t> bgra;
    int w = 0, h = 0;
    ASSERT_TRUE(ReadCursorImage("ui/arrow.dds", bgra, w, h));
    EXPECT_EQ(w, 5);
    EXPECT_EQ(h, 3);
    ASSERT_EQ(bgra.size(), 5u * 3u * 4u);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            SCOPED_TRACE(testing::Message() << x << ", " << y);
            const uint8_t* p = bgra.data() + (size_t(y) * 5 + size_t(x)) * 4;
            const uint32_t c = argb(x, y);
            // Bytes run blue, green, red, alpha: pixel (2, 1) is 0x80503C07 and is read as 07, 3C,
            // 50, 80.
            EXPECT_EQ(p[0], uint8_t(c));
            EXPECT_EQ(p[1], uint8_t(c >> 8));
            EXPECT_EQ(p[2], uint8_t(c >> 16));
            EXPECT_EQ(p[3], uint8_t(c >> 24));
        }
    uint32_t hx = 99, hy = 99;
    ReadCursorHotspot("ui/arrow.dds", hx, hy, 16, 16);
    EXPECT_EQ(hx, 4u);
    EXPECT_EQ(hy, 5u);
    // Refused: too wide or tall, a cube map, a file shorter than its levels.
    gfxtest::DdsSpec wide, tall, cube, cut;
    wide.m_nWidth = 4100;
    tall.m_nHeight = 4100;
    cube.m_bCube = true;
    cut.m_nCut = 1;
    for (const auto& [name, desc] : {std::pair{"wide", wide}, {"tall", tall}, {"cube", cube}, {"cut", cut}}) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> file = gfxtest::MakeDds(desc);
        m_Tmp.Write(std::string("ui/") + name + ".dds", std::string(file.begin(), file.end()));
        // Stale sizes go in, and on the first pass bgra still holds the arrow's 60 bytes, so a
        // refused read has to clear its outputs as well as return false.
        w = h = 7;
        EXPECT_FALSE(ReadCursorImage((std::string("ui/") + name + ".dds").c_str(), bgra, w, h));
        EXPECT_EQ(w, 0);
        EXPECT_TRUE(bgra.empty());
    }
    // The same small file unharmed is read.
    const std::vector<uint8_t> good = gfxtest::MakeDds(gfxtest::DdsSpec());
    m_Tmp.Write("ui/good.dds", std::string(good.begin(), good.end()));
    EXPECT_TRUE(ReadCursorImage("ui/good.dds", bgra, w, h));
    EXPECT_EQ(w, 4);
}

TEST(CursorParts, TheQuadSitsAtTheMouseMinusTheHotspotAndMasksPadRowsTo16Bits)
{
    float v[6][6];
    // The hotspot (4, 2) is taken off the mouse position: 100 - 4 = 96 and 100 - 2 = 98. Adding
    // the 32 x 32 size gives the opposite corner, (128, 130).
    BuildCursorQuad(100, 100, 4, 2, 32, 32, v);
    EXPECT_EQ(v[5][0], 96.0f); // top-left corner
    EXPECT_EQ(v[5][1], 98.0f);
    EXPECT_EQ(v[2][0], 128.0f);
    EXPECT_EQ(v[2][1], 130.0f);
    EXPECT_EQ(v[2][4], 1.0f);
    // 20 pixels wide: 4 bytes a row, the 12 padding bits transparent.
    std::vector<uint8_t> px(20 * 2 * 4, 0xFF);
    px[(0 * 20 + 1) * 4 + 3] = 0; // (1, 0) transparent
    const std::vector<uint8_t> mask = CreateCursorMask(px.data(), 20, 2);
    ASSERT_EQ(mask.size(), 8u);
    // A set bit means transparent, with the leftmost pixel in the highest bit, so pixel 1 gives
    // 0x40. Byte 2 holds pixels 16 to 19 and four padding bits, 0x0F; byte 3 is all padding.
    EXPECT_EQ(mask[0], 0x40);
    EXPECT_EQ(mask[1], 0x00);
    EXPECT_EQ(mask[2], 0x0F);
    EXPECT_EQ(mask[3], 0xFF);
    EXPECT_EQ(mask[4], 0x00);
    // Over 8192 pixels: no mask.
    std::vector<uint8_t> big(size_t(96) * 96 * 4, 0xFF);
    // 96 x 96 is 9216 pixels and is refused, while 64 x 128 is exactly 8192 and still gets a mask.
    // The second call reads less of the same buffer.
    EXPECT_TRUE(CreateCursorMask(big.data(), 96, 96).empty());
    EXPECT_EQ(CreateCursorMask(big.data(), 64, 128).size(), 64u * 128u / 8u);
    uint8_t rgba[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // The conversion works in place: every fourth byte is dropped and the rest close up, so only
    // the first 6 bytes are compared.
    ConvertRGBAToRGB(2, rgba, 1);
    EXPECT_EQ((std::vector<uint8_t>(rgba, rgba + 6)), (std::vector<uint8_t>{1, 2, 3, 5, 6, 7}));
}

TEST(CursorScripts, HidingIsSeenByTheScripts)
{
    zadtest::ScriptState s;
    ASSERT_TRUE(s.Ok());
    RegisterCursorLua(s.L());
    const bool bWasActive = ZUB::Terminal::IsActive();
    // Without the focus the cursor counts as hidden whatever the scripts asked for, so the flag
    // must be on before their calls can be checked.
    ZUB::Terminal::SetActive(true);
    ASSERT_TRUE(s.Run("ShowMouseCursor()"));
    EXPECT_EQ(s.Eval("IsMouseCursorHidden()"), "false");
    ASSERT_TRUE(s.Run("HideMouseCursor()"));
    EXPECT_EQ(s.Eval("IsMouseCursorHidden()"), "true");
    // Shown again first, so the next true can come only from the lost focus.
    ASSERT_TRUE(s.Run("ShowMouseCursor()"));
    // A window without the focus hides it too.
    ZUB::Terminal::SetActive(false);
    EXPECT_EQ(s.Eval("IsMouseCursorHidden()"), "true");
    ZUB::Terminal::SetActive(true);
    EXPECT_EQ(s.Eval("type(GetMouseCursor())"), "string");
    ZUB::Terminal::SetActive(bWasActive);
}

} // namespace
