/*
 * Checks how the render device saves its back buffer as picture files and describes itself in
 * text. The fixture's tests clear the back buffer to known colours in a scene, save under a
 * relative name into a temporary folder, and read the file back to compare pixels. Shots made from
 * several samples go through begin, add and end calls, with a sum buffer the device holds in
 * between, so what may cancel or refuse that buffer is tested too. The last test works without the
 * fixture and runs an application's request on an OpenGL device.
 */
#include "ZAD/device/reScreenshot.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "ZAD/device/reRenderDevice.h"
#include "ZOK/app/appScreenshot.h"
#include "ZOK/lua/luaVars.h"
#include "ZUB/fs/fsBlockStream.h"
#include "ZUB/fs/fsNative.h"
#include "tests/ZAD/device/reTestDevice.h"

namespace {

using ZAD::RenderDevice;

// A recording device of 1024 x 768 and a temporary folder that is the
// working folder and the file system's root.
class ScreenshotTest : public zadtest::RenderDeviceTest {
protected:
    void SetUp() override
    {
        RenderDeviceTest::SetUp();
        // mkdtemp replaces the six X's in the string's own storage, so the pattern must be a
        // modifiable string and holds the real folder name afterwards.
        std::string pattern = (std::filesystem::temp_directory_path() / "zadshot-XXXXXX").string();
        ASSERT_TRUE(mkdtemp(pattern.data()));
        m_Path = pattern;
        m_OldCwd = std::filesystem::current_path();
        // The native file system is mounted without a folder of its own, so relative shot names
        // resolve against the working folder. Both must therefore point at the temporary folder
        // before a test saves anything.
        std::filesystem::current_path(m_Path);
        ZUB::RCPtr<ZUB::IFileSystem> pNative;
        ZUB::CreateNativeFS(pNative);
        ZUB::FS::SetRoot(pNative);
    }
    void TearDown() override
    {
        // The screenshot buffer is reached through static calls and outlasts a test body that
        // stops between begin and end. It is dropped here while the device still exists.
        RenderDevice::CancelUpsampledScreenshot();
        ZUB::FS::Shutdown();
        // The working folder moves back before the temporary one is removed, so the process is not
        // left in a deleted folder. The error code form of remove_all keeps a failed removal from
        // throwing out of TearDown.
        std::filesystem::current_path(m_OldCwd);
        std::error_code ec;
        std::filesystem::remove_all(m_Path, ec);
        RenderDeviceTest::TearDown();
    }
    // Fills the back buffer with one colour (A8R8G8B8 value).
    static void Fill(uint32_t nColor)
    {
        // A clear works on the target that is bound, so target 0, the back buffer, is bound first,
        // inside the scene.
        RenderDevice::SetClearColor(nColor);
        RenderDevice::BeginScene();
        RenderDevice::SetRenderTarget(0);
        RenderDevice::Clear(1);
        RenderDevice::EndScene();
    }
    // Gives an empty vector for a file that is missing, so callers check the size before they look
    // at bytes.
    std::vector<uint8_t> File(const std::string& rel) const
    {
        std::ifstream in(m_Path + "/" + rel, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
    bool Exists(const std::string& rel) const { return std::filesystem::exists(m_Path + "/" + rel); }

    // A TGA file's size and its pixel (x, y from the top) as 0xRRGGBB.
    struct Tga {
        uint32_t w = 0, h = 0;
        std::vector<uint8_t> bytes;
        uint32_t At(uint32_t x, uint32_t y) const
        {
            // The file stores rows from the bottom up, three bytes a pixel in the order blue,
            // green, red, after an 18-byte header. In a 1024 x 768 file, At(0, 0) reads the last
            // stored row, at 18 + 767 * 1024 * 3.
            const uint8_t* p = &bytes[18 + (size_t(h - 1 - y) * w + x) * 3];
            return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
        }
    };
    Tga ReadTga(const std::string& rel) const
    {
        Tga t;
        t.bytes = File(rel);
        // Width and height are stored low byte first in bytes 12 to 15. A missing or shorter file
        // leaves both at 0, and the size check below then reports it, because even an empty image
        // needs 18 bytes.
        if (t.bytes.size() >= 18) {
            t.w = t.bytes[12] | t.bytes[13] << 8;
            t.h = t.bytes[14] | t.bytes[15] << 8;
        }
        EXPECT_EQ(t.bytes.size(), 18 + size_t(t.w) * t.h * 3) << rel;
        return t;
    }

    // Holds no trailing slash; the helpers add one before the relative name.
    std::string m_Path;
    std::filesystem::path m_OldCwd;
};

TEST_F(ScreenshotTest, TheExtensionPicksTheFormatAndOnlyRelativePathsAreWritten)
{
    Fill(0xFF336699);
    // Mixed case in the extensions shows that the match ignores case, and ".png" shows that an
    // extension without a name is not enough. "sub/../../up.tga" starts inside the folder and only
    // then climbs out, so looking at the first part of a path would not catch it. The last two
    // names hold a colon.
    struct Case {
        const char* szName;
        std::vector<uint8_t> magic; // empty: nothing written
        const char* szLog;
    } cases[] = {
        {"shot.JPG", {0xFF, 0xD8}, nullptr},
        {"a.tga", {0, 0, 2}, nullptr},
        {"pic.png", {0x89, 'P', 'N', 'G'}, nullptr},
        {"pic.Bmp", {'B', 'M'}, nullptr},
        {".png", {}, "Please specify one of *.png, *.tga or *.jpg for screenshot file name"},
        {"shot.gif", {}, "Please specify one of *.png, *.tga or *.jpg for screenshot file name"},
        {"/tmp/zad-abs.tga", {}, "refused to write /tmp/zad-abs.tga"},
        {"../up.tga", {}, "refused to write ../up.tga"},
        {"sub/../../up.tga", {}, "refused to write sub/../../up.tga"},
        {"game:g.tga", {}, "refused to write game:g.tga"},
        {"C:\\c.tga", {}, "refused to write C:\\c.tga"},
    };
    for (const Case& c : cases) {
        bool bSaved = !c.magic.empty();
        const std::string log = zadtest::LogOf([&] { bSaved = RenderDevice::SaveScreenshot(c.szName); });
        EXPECT_EQ(bSaved, !c.magic.empty()) << c.szName; // only a written file is a success
        if (c.magic.empty()) {
            EXPECT_NE(log.find(c.szLog), std::string::npos) << c.szName << ": " << log;
            continue;
        }
        const std::vector<uint8_t> bytes = File(c.szName);
        ASSERT_GE(bytes.size(), c.magic.size()) << c.szName;
        EXPECT_TRUE(std::equal(c.magic.begin(), c.magic.end(), bytes.begin())) << c.szName;
    }
    EXPECT_FALSE(std::filesystem::exists("/tmp/zad-abs.tga"));
    // One level above the temporary folder is where both names with ".." would have landed.
    EXPECT_FALSE(std::filesystem::exists(m_Path + "/../up.tga"));
    EXPECT_FALSE(Exists(".png"));
    const Tga t = ReadTga("a.tga");
    EXPECT_EQ(t.w, 1024u);
    EXPECT_EQ(t.At(0, 0), 0x336699u);
    EXPECT_EQ(t.At(1023, 767), 0x336699u);
    // The pixel read returns alpha as well, while the TGA holds 24 bits, hence the extra 0xFF
    // here.
    EXPECT_EQ(RenderDevice::ReadBackBufferPixel(5, 7), 0xFF336699u);
}

TEST_F(ScreenshotTest, AShotOverALongerFileLeavesNoneOfItsTail)
{
    Fill(0xFF336699);
    // 8 MB is more than either picture needs: the TGA takes 18 + 1024 * 768 * 3 = 2359314 bytes.
    // Without truncation the old tail would stay behind the new image.
    for (const char* szName : {"over.png", "over.tga"})
        std::ofstream(m_Path + "/" + szName, std::ios::binary) << std::string(8 << 20, 'x');
    RenderDevice::SaveScreenshot("over.png");
    RenderDevice::SaveScreenshot("over.tga");
    const std::vector<uint8_t> png = File("over.png");
    ASSERT_GT(png.size(), 12u);
    EXPECT_LT(png.size(), size_t(8) << 20);
    // A PNG ends with an IEND chunk: a length of zero, the type and its checksum, 12 bytes in all.
    // Finding it at the very end proves that nothing follows the image.
    const std::vector<uint8_t> iend{0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    EXPECT_TRUE(std::equal(iend.begin(), iend.end(), png.end() - 12)) << "the file ends with the image";
    const Tga t = ReadTga("over.tga");
    EXPECT_EQ(t.bytes.size(), 18u + 1024 * 768 * 3);
    // 'x' is 0x78, a value found neither in this header nor in the bytes 0x99, 0x66 and 0x33 of
    // the fill, so one match would be left over from the old file.
    EXPECT_EQ(std::count(t.bytes.begin(), t.bytes.end(), 'x'), 0);
}

TEST_F(ScreenshotTest, PixelsAreReadUpToTheLastRowAndColumnOnly)
{
    Fill(0xFF336699);
    EXPECT_EQ(RenderDevice::ReadBackBufferPixel(1023, 767), 0xFF336699u);
    EXPECT_EQ(RenderDevice::ReadBackBufferPixel(0, 0), 0xFF336699u);
    // Each pair is one step past a different edge. The expected 0 cannot be mistaken for the fill,
    // whose alpha is 0xFF.
    for (const auto& [nX, nY] : {std::pair{1024, 0}, std::pair{0, 768}, std::pair{-1, 0}, std::pair{0, -1}})
        EXPECT_EQ(RenderDevice::ReadBackBufferPixel(nX, nY), 0u) << nX << "," << nY;
}

// A file that cannot be written is a failure, not a success: the result
// says so, the log names the file, and the served request is marked failed.
TEST_F(ScreenshotTest, AFailedWriteIsReportedAsAFailure)
{
    Fill(0xFF336699);
    // A folder that already has the target's name makes opening the file fail whatever rights the
    // user has.
    std::filesystem::create_directories(m_Path + "/taken.tga");
    // Starts as true, so the false expected below can only come from the call.
    bool bWritten = true;
    const std::string log = zadtest::LogOf([&] { bWritten = RenderDevice::SaveScreenshot("taken.tga"); });
    EXPECT_FALSE(bWritten);
    EXPECT_NE(log.find("the screenshot taken.tga could not be written"), std::string::npos) << log;
    // The failure does not stick: the next shot is written as usual.
    EXPECT_TRUE(RenderDevice::SaveScreenshot("fine.tga"));

    ZOK::RequestScreenshot("taken.tga");
    testing::internal::CaptureStderr();
    // The result says that a request was taken up, not that its file was written, so it is true
    // even here.
    EXPECT_TRUE(ZAD::ServeScreenshotRequest());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("the screenshot taken.tga could not be written"), std::string::npos) << err;
    ZOK::ScreenshotRequest last;
    // A failed request is ended too; left pending, it would be tried again at each later serve.
    EXPECT_FALSE(ZOK::GetPendingScreenshot(last));
}

TEST_F(ScreenshotTest, TheTgaWriterPutsTheLastRowFirst)
{
    // Two rows of 300 pixels take 900 bytes each: the top row is all 1, the bottom row all 2.
    std::vector<uint8_t> pixels(300 * 2 * 3);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint8_t(i < 900 ? 1 : 2);
    ZUB::RCPtr<ZUB::IBlock> pBlock;
    ASSERT_EQ(ZUB::CreateMemBlock(pBlock, 256), nullptr);
    // The block starts longer than the image, so the writer has to cut it to 18 + 1800 = 1818
    // bytes.
    pBlock->SetSize(5000);
    // These writers return null for success and something else for a failure, as with the refused
    // path further down.
    ASSERT_EQ(ZAD::WriteTGA(pixels.data(), pBlock.Get(), 300, 2, 24), nullptr);
    ASSERT_EQ(pBlock->GetSize(), 1818u);
    std::vector<uint8_t> bytes(1818);
    pBlock->Read(0, bytes.data(), 1818);
    // The width 300 is stored as 44, 1, since 44 + 1 * 256 = 300; the height 2 as 2, 0.
    const uint8_t header[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 44, 1, 2, 0, 24, 0};
    EXPECT_TRUE(std::equal(header, header + 18, bytes.begin()));
    // The stored row of 2s fills bytes 18 to 917, and the top row of 1s begins at 918.
    EXPECT_EQ(bytes[18], 2);
    EXPECT_EQ(bytes[18 + 899], 2);
    EXPECT_EQ(bytes[18 + 900], 1);
    // Through the file system, to a refused path: nothing.
    EXPECT_NE(ZAD::SaveTGAFile(pixels.data(), "../x.tga", 300, 2), nullptr);
    EXPECT_EQ(ZAD::SaveTGAFile(pixels.data(), "x.tga", 300, 2), nullptr);
    EXPECT_EQ(File("x.tga"), bytes);
}

TEST_F(ScreenshotTest, UpsampledSamplesLandAtTheirOffsets)
{
    RenderDevice::BeginUpsampledScreenshot(2);
    ASSERT_TRUE(RenderDevice::HasScreenshotBuffer());
    // Factor 2 gives 2048 x 1536 pixels with three sums of 4 bytes each: 2048 * 1536 * 3 * 4 =
    // 37748736.
    EXPECT_EQ(RenderDevice::GetScreenshotBufferBytes(), 37748736u);
    const uint32_t colours[2][2] = {{0xFF100000, 0xFF002000}, {0xFF000030, 0xFF404040}}; // [y][x]
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) {
            Fill(colours[y][x]);
            RenderDevice::AddUpsampledScreenshotSample(x, y);
        }
    // Offsets outside 0..f-1 add nothing.
    Fill(0xFFFFFFFF);
    // White makes a wrongly accepted sample visible in the checked corners. With x = 2, for
    // example, back buffer column 1022 would reach output column 1022 * 2 + 2 = 2046.
    for (auto [x, y] : {std::pair{2, 0}, {0, 2}, {-1, 0}})
        RenderDevice::AddUpsampledScreenshotSample(x, y);
    RenderDevice::EndUpsampledScreenshot("up.tga", 1, 0);
    EXPECT_FALSE(RenderDevice::HasScreenshotBuffer());
    Tga t = ReadTga("up.tga");
    ASSERT_EQ(t.w, 2048u);
    ASSERT_EQ(t.h, 1536u);
    // Back buffer pixel (px, py) of sample (x, y) belongs at (2 * px + x, 2 * py + y). The corners
    // show all four offsets at both ends of the rows and columns, where an error in the stride or
    // the last row would appear.
    for (uint32_t y : {0u, 1u, 1534u, 1535u})
        for (uint32_t x : {0u, 1u, 2046u, 2047u})
            EXPECT_EQ(t.At(x, y), colours[y % 2][x % 2] & 0xFFFFFF) << x << "," << y;

    // Downsampled by 4: the mean of the four samples.
    RenderDevice::BeginUpsampledScreenshot(2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) {
            Fill(colours[y][x]);
            RenderDevice::AddUpsampledScreenshotSample(x, y);
        }
    RenderDevice::EndUpsampledScreenshot("down.tga", 4, 1);
    t = ReadTga("down.tga");
    ASSERT_EQ(t.w, 1024u);
    ASSERT_EQ(t.h, 768u);
    // Per channel: red (0x10 + 0x40) / 4 = 0x14, green (0x20 + 0x40) / 4 = 0x18, blue (0x30 +
    // 0x40) / 4 = 0x1C.
    EXPECT_EQ(t.At(512, 300), 0x14181Cu);
}

TEST_F(ScreenshotTest, MultiFrameShotsGuardTheirBuffer)
{
    // No factor below 1.
    RenderDevice::BeginUpsampledScreenshot(0);
    EXPECT_FALSE(RenderDevice::HasScreenshotBuffer());
    // A buffer of 2^30 sums or more is refused with its size.
    const std::string log = zadtest::LogOf([] { RenderDevice::BeginUpsampledScreenshot(22); });
    // At 1024 x 768, factor 22 needs 1024 * 768 * 484 * 3 = 1141899264 sums, above 2^30 =
    // 1073741824. At 4 bytes each that is 4356 MB. Factor 21 would still stay below the limit.
    EXPECT_NE(log.find("Upsampled screenshot error: Failed to allocate 4356 mb memory buffer!"), std::string::npos)
        << log;
    EXPECT_FALSE(RenderDevice::HasScreenshotBuffer());

    // A mode change between begin and sample cancels.
    RenderDevice::BeginUpsampledScreenshot(1);
    m_pDevice->AllowModeChange();
    // The buffer was sized for 1024 x 768 at begin, and the sample notices the difference. The
    // device stays at 640 x 480 for the rest of this test, which is why the blur shot is 640 wide.
    ASSERT_TRUE(m_pDevice->ChangeMode(false, false, 640, 480, 32, 0));
    Fill(0xFF000000);
    RenderDevice::AddUpsampledScreenshotSample(0, 0);
    EXPECT_FALSE(RenderDevice::HasScreenshotBuffer());

    // Motion blur: the divisor 0 counts as 1.
    RenderDevice::BeginUpsampledScreenshot(1);
    Fill(0xFF0A141E);
    RenderDevice::AddUpsampledScreenshotSample(0, 0);
    RenderDevice::EndAAMotionBlurScreenshot("blur.tga", 0);
    const Tga t = ReadTga("blur.tga");
    ASSERT_EQ(t.w, 640u);
    EXPECT_EQ(t.At(10, 10), 0x0A141Eu);
    // Two frames over divisor 2 average.
    RenderDevice::BeginUpsampledScreenshot(1);
    // Both frames use offset (0, 0), so they add to the same sums. Red, for example, becomes (0x0A
    // + 0x14) / 2 = 0x0F.
    for (uint32_t c : {0xFF0A141Eu, 0xFF141E28u}) {
        Fill(c);
        RenderDevice::AddUpsampledScreenshotSample(0, 0);
    }
    RenderDevice::EndAAMotionBlurScreenshot("blur2.tga", 2);
    EXPECT_EQ(ReadTga("blur2.tga").At(0, 0), 0x0F1923u);
}

// The back buffer resized between two samples, in either direction or
// both, cancels the shot; the copy kept from the first sample is not
// read at the old size.
TEST_F(ScreenshotTest, AResizeBetweenSamplesCancelsTheShot)
{
    m_pDevice->AllowModeChange();
    // One size changes only the width, one only the height and one both, so a comparison of a
    // single side would miss a case.
    for (const auto& [nWidth, nHeight] : {std::pair{800, 768}, std::pair{1024, 600}, std::pair{640, 480}}) {
        // The round before left the smaller size, so each one begins again from 1024 x 768.
        ASSERT_TRUE(m_pDevice->ChangeMode(false, false, 1024, 768, 32, 0));
        RenderDevice::BeginUpsampledScreenshot(1);
        Fill(0xFF102030);
        RenderDevice::AddUpsampledScreenshotSample(0, 0);
        ASSERT_TRUE(RenderDevice::HasScreenshotBuffer());
        ASSERT_TRUE(m_pDevice->ChangeMode(false, false, nWidth, nHeight, 32, 0));
        Fill(0xFF102030);
        const std::string log = zadtest::LogOf([] { RenderDevice::AddUpsampledScreenshotSample(0, 0); });
        EXPECT_FALSE(RenderDevice::HasScreenshotBuffer()) << nWidth << " x " << nHeight;
        const std::string line = "the back buffer changed from 1024 x 768 to " + std::to_string(nWidth) + " x " +
                                 std::to_string(nHeight) + "; cancelled";
        EXPECT_NE(log.find(line), std::string::npos) << log;
    }
}

// On request (zad.PrintRT) the text lists the render targets: name, colour
// size, and the depth size where the target has depth; free entries are
// counted, not listed.
TEST_F(ScreenshotTest, TheStatisticsTextListsTheRenderTargetsOnRequest)
{
    // The cast gives null when the variable is missing or is not an integer, and the check below
    // stops the test before it is used.
    auto* pPrintRT = dynamic_cast<ZOK::LuaInt*>(ZOK::FindLuaVar("zad.PrintRT"));
    ASSERT_NE(pPrintRT, nullptr);
    ZAD::RenderTargetDesc desc;
    desc.m_nWidth = 64;
    desc.m_nHeight = 32;
    desc.m_nDepthMode = 2;
    for (const char* szName : {"shadow", "gone", "glow"}) {
        // Only "shadow" is made with depth; the mode drops to 0 after the first round, so "glow"
        // must be listed without a depth size.
        desc.m_Name = ZUB::InternedStr(szName);
        ASSERT_GT(RenderDevice::CreateRenderTarget(desc), 0) << szName;
        desc.m_nDepthMode = 0;
    }
    // The back buffer is entry 0, so "gone", the second target made, is entry 2.
    RenderDevice::ReleaseRenderTarget(2);
    char sz[1024];
    pPrintRT->m_nValue = 1;
    const int n = RenderDevice::GetStatsText(1.0f, 0, sz, sizeof(sz));
    // The variable is global and ResetOptions does not cover it, so it is switched off here for
    // the tests that follow.
    pPrintRT->m_nValue = 0;
    EXPECT_EQ(n, int(std::strlen(sz)));
    const std::string text(sz);
    // The count of 4 covers the back buffer, "shadow", the freed entry and "glow". The back buffer
    // has no name, so its line starts with the comma.
    EXPECT_NE(text.find("KVerts/frame\n  4 render targets\n    , color=1024x768\n    shadow, color=64x32 depth=64x32\n"
                        "    glow, color=64x32\n"),
              std::string::npos)
        << text;
}

TEST_F(ScreenshotTest, StatisticsTextAndAverages)
{
    char sz[512];
    // No frame has been accumulated yet, so the averages must come out as 0 and not as a division
    // by zero.
    RenderDevice::GetStatsText(1.0f, 0, sz, sizeof(sz));
    EXPECT_NE(std::string(sz).find("0.00 fps 0.00 ms"), std::string::npos) << sz;
    EXPECT_EQ(std::string(sz).find("nan"), std::string::npos) << sz;
    for (int i = 0; i < 4; ++i) {
        RenderDevice::BeginScene();
        RenderDevice::EndScene();
        RenderDevice::AccumulateFrameStats();
    }
    // Four frames over 2 seconds are 2 frames a second, or 500 ms each.
    const int n = RenderDevice::GetStatsText(2.0f, 0, sz, sizeof(sz));
    EXPECT_EQ(n, int(std::strlen(sz)));
    EXPECT_EQ(std::string(sz).substr(0, 19), "2.00 fps 500.00 ms ") << sz;
    // The text ends the accumulation; a small buffer is filled to its end.
    char small[10];
    // The result is the length actually written, 9 characters before the terminator, not the
    // length the whole text would have needed.
    EXPECT_EQ(RenderDevice::GetStatsText(1.0f, 0, small, sizeof(small)), 9);
    EXPECT_EQ(std::strlen(small), 9u);
}

} // namespace

namespace {

// The render backend's step before Present on the OpenGL device: the
// application's request is written from the back buffer, then ended.
TEST(ScreenshotGl, ARequestedScreenshotHoldsTheClearColour)
{
    // Without the fixture, the options, the device, the folder and the file system are set up and
    // put back by hand.
    zadtest::ResetOptions();
    ZAD::GfxSettings settings;
    settings.m_Kind = gfx::BackendKind::Gl;
    ZAD::SetGfxSettings(settings);
    auto pDevice = std::make_unique<ZAD::RenderDevice>();
    if (!pDevice->Init(64, 48, 0, 0)) {
        pDevice.reset();
        ZAD::SetGfxSettings(ZAD::GfxSettings());
        // A machine without OpenGL skips the test, unless the environment demands OpenGL; then the
        // missing device is a failure, so it cannot go unnoticed.
        const char* sz = std::getenv("ZAD_REQUIRE_GL");
        if (sz && std::string(sz) == "1")
            FAIL() << "OpenGL is required (ZAD_REQUIRE_GL=1) but the device cannot be made";
        GTEST_SKIP() << "no OpenGL through EGL here";
    }
    std::string folder = (std::filesystem::temp_directory_path() / "zadglshot-XXXXXX").string();
    ASSERT_TRUE(mkdtemp(folder.data()));
    const std::filesystem::path oldCwd = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    ZUB::RCPtr<ZUB::IFileSystem> pNative;
    ZUB::CreateNativeFS(pNative);
    ZUB::FS::SetRoot(pNative);

    RenderDevice::SetClearColor(0xFF2040C0);
    RenderDevice::BeginScene();
    RenderDevice::SetRenderTarget(0);
    RenderDevice::Clear(1);
    RenderDevice::EndScene();
    // With no request pending, serving does nothing and says so.
    EXPECT_FALSE(ZAD::ServeScreenshotRequest());
    ZOK::RequestScreenshot("gl.tga");
    EXPECT_TRUE(ZAD::ServeScreenshotRequest());
    EXPECT_TRUE(ZOK::IsScreenshotDone());
    RenderDevice::Present();

    std::ifstream in(folder + "/gl.tga", std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    ASSERT_EQ(bytes.size(), 18u + 64 * 48 * 3);
    EXPECT_EQ(bytes[12] | bytes[13] << 8, 64);
    EXPECT_EQ(bytes[14] | bytes[15] << 8, 48);
    size_t nWrong = 0;
    // The clear colour 0x2040C0 lies in the file as C0, 40, 20. Counting the wrong pixels gives
    // one failure message instead of up to 3072.
    for (size_t i = 18; i < bytes.size(); i += 3)
        nWrong += bytes[i] != 0xC0 || bytes[i + 1] != 0x40 || bytes[i + 2] != 0x20;
    EXPECT_EQ(nWrong, 0u);

    ZUB::FS::Shutdown();
    std::filesystem::current_path(oldCwd);
    std::filesystem::remove_all(folder);
    pDevice.reset();
    ZAD::SetGfxSettings(ZAD::GfxSettings());
}

} // namespace
