/*
 * Checks the 2048 x 2048 ambient occlusion map of a terrain, from the arithmetic of one texel up
 * to the file on disk. The first four tests call the building blocks directly on small inputs with
 * results worked out by hand. The last one mounts a temporary root, makes a Null device and takes
 * the module through Init, Load, Save and Release in that order. The limits and the contrast are
 * global config variables, so the tests that depend on them hold a Defaults object.
 */
#include "ZAD/terrain/trTerrainAO.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "Platform/Gfx/Img/gfxImage.h"
#include "ZAD/config/reConfigVars.h"
#include "ZUB/fs/fsEnginePath.h"
#include "ZUB/fs/fsFileSystem.h"
#include "tests/ZAD/device/reTestDevice.h"
#include "tests/ZAD/terrain/trTerrainTestUtil.h"

namespace {

namespace AO = ZAD::TerrainAO;

// Sets the globals on entry and again on exit. The destructor also runs when an ASSERT leaves the
// test early, so a changed contrast or off switch does not reach the next test.
struct Defaults {
    Defaults() { Reset(); }
    ~Defaults() { Reset(); }
    static void Reset()
    {
        ZAD::g_MapAOContrast.m_nValue = 500;
        ZAD::g_MapMinAO.m_nValue = 180;
        ZAD::g_ObjMinAO.m_nValue = 180;
        ZAD::g_ForceTerrainAmbientOcclusionOff.m_nValue = 0;
    }
};

TEST(TerrainAOTest, TheTerrainTermNeverDarkensBelow127AndClampsAtTheContrast)
{
    Defaults d;
    int nDarkest = 255;
    for (int s = 0; s <= 2040; ++s)
        nDarkest = std::min<int>(nDarkest, AO::ComposeTexel(s, 0));
    EXPECT_EQ(nDarkest, 127);
    // The darkening is complete once the sum reaches the contrast of 500; doubling the sum changes
    // nothing.
    EXPECT_EQ(AO::ComposeTexel(500, 0), 127);
    EXPECT_EQ(AO::ComposeTexel(1000, 0), AO::ComposeTexel(500, 0));
    EXPECT_EQ(AO::ComposeTexel(0, 0), 255);
    // The object term wins where it is stronger; capped at 255.
    EXPECT_EQ(AO::ComposeTexel(0, 75), 127);
    EXPECT_EQ(AO::ComposeTexel(0, 255), 0);
}

TEST(TerrainAOTest, AContrastOfZeroOrBelowCountsAnyOcclusionAsFull)
{
    Defaults d;
    for (int c : {0, -5}) {
        // A sum of 1 is then already as dark as a sum of 500 under the default contrast.
        ZAD::g_MapAOContrast.m_nValue = c;
        EXPECT_EQ(AO::ComposeTexel(0, 0), 255) << c;
        EXPECT_EQ(AO::ComposeTexel(1, 0), 127) << c;
    }
}

TEST(TerrainAOTest, BlurAndResampleAverageWhatTheyCover)
{
    // A row 0 0 10 0 0 0: every mean of 5 (fewer at the ends) holds the 10
    // while it is in reach.
    std::vector<uint16_t> g = {0, 0, 10, 0, 0, 0};
    // The means are cut to integers: 10 / 3 = 3 at the first sample, 10 / 4 = 2 at the second, 10
    // / 5 = 2 in the middle. The last sample reaches back only to index 3 and gets 0.
    AO::BlurRowsColumns(g, 6, 1);
    EXPECT_EQ(g, (std::vector<uint16_t>{3, 2, 2, 2, 2, 0}));
    // 4 samples to 2048: each output covers one sample (and the next at
    // the borders of 512-texel runs).
    const std::vector<uint16_t> src = {100, 200, 300, 400};
    // Each sample spans 2048 / 4 = 512 texels, so texel 511 mixes 100 and 200 to 150. The single
    // source row fills all 2048 rows.
    const std::vector<uint16_t> r = AO::ResampleTo2048(src, 4, 1);
    EXPECT_EQ(r[0], 100);
    EXPECT_EQ(r[511], 150);
    EXPECT_EQ(r[512], 200);
    EXPECT_EQ(r[2047], 400);
    EXPECT_EQ(r[2047 + 2048 * 2047], 400);
}

TEST(TerrainAOTest, AnObjectDarkensItsCentreByTheObjectFloorAndNothingAtItsRadius)
{
    Defaults d;
    ZOK::Terrain t;
    terraintest::MakeFlat(t, 65, 65, 0);
    const ZUB::Box box = t.GetBounds(); // 12800 units: 6.25 units a texel
    std::vector<uint8_t> image(size_t(AO::kSize) * AO::kSize, 0);
    // The radius of 625 units is 625 / 6.25 = 100 texels and the centre lies on texel 1024. The
    // full strength there is 255 - 180 = 75, from g_ObjMinAO.
    AO::ComputeObjectAO(image, box, {AO::Occluder{6400, 6400, 0, 625}}, t);
    EXPECT_EQ(image[1024 * 2048 + 1024], 75);
    EXPECT_EQ(image[1024 * 2048 + 1024 + 100], 0);
    EXPECT_GT(image[1024 * 2048 + 1024 + 50], 0);
    EXPECT_LT(image[1024 * 2048 + 1024 + 50], 75);
}

TEST(TerrainAOTest, SaveWritesA2048Dxt1FileWith12LevelsAndLoadsIt)
{
    Defaults d;
    const std::filesystem::path root = std::filesystem::path(testing::TempDir()) / "trTerrainAOTest";
    // A map left by an earlier run would be found by Load and break the checks for a missing file.
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "realm");
    zadtest::MountRoot(root.string() + "/");
    auto pDevice = zadtest::MakeDevice(gfx::BackendKind::Null, 64, 64);
    ASSERT_TRUE(pDevice);
    ASSERT_TRUE(AO::Init(ZAD::RenderDevice::GetGfxDevice()));
    EXPECT_TRUE(AO::IsMissing());
    gfx::Texture* pDefault = AO::GetTexture();
    ASSERT_NE(pDefault, nullptr);
    // A missing file binds the default texture.
    EXPECT_NE(AO::Load("realm"), nullptr);
    EXPECT_EQ(AO::GetTexture(), pDefault);

    ZOK::Terrain t;
    terraintest::MakeFlat(t, 65, 65, 1000);
    // Save returns null on success, otherwise an error text.
    ASSERT_EQ(AO::Save(t, nullptr, "realm"), nullptr) << ZUB::GetLastErrorText();
    std::ifstream in(root / "realm" / "ao.dds", std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    gfx::img::ImageInfo info;
    ASSERT_EQ(gfx::img::ProbeImage(bytes.data(), bytes.size(), info), gfx::Result::Ok);
    EXPECT_EQ(info.m_Format, gfx::Format::DXT1);
    EXPECT_EQ(info.m_nWidth, 2048u);
    EXPECT_EQ(info.m_nHeight, 2048u);
    // Halving 2048 down to 1 takes 11 steps, which makes 12 levels with the first.
    EXPECT_EQ(info.m_nLevels, 12u);
    // A flat terrain is open everywhere: white texels.
    gfx::Ref<gfx::Texture> pRead;
    gfx::img::LoadOptions o;
    o.m_Pool = gfx::Pool::SystemMem;
    // DXT1 stores compressed blocks; converting to 32-bit texels lets the test read one by its
    // index.
    o.m_Format = gfx::Format::A8R8G8B8;
    ASSERT_EQ(gfx::img::LoadTexture(*ZAD::RenderDevice::GetGfxDevice(), bytes.data(), bytes.size(), o, pRead),
              gfx::Result::Ok);
    gfx::LockedRect lr;
    ASSERT_EQ(pRead->Lock(0, lr, nullptr, gfx::Lock::ReadOnly), gfx::Result::Ok);
    EXPECT_EQ(static_cast<const uint32_t*>(lr.m_pBits)[1000] & 0xFFFFFF, 0xFFFFFFu);
    pRead->Unlock(0);
    EXPECT_FALSE(AO::IsMissing());
    EXPECT_NE(AO::GetTexture(), pDefault);

    // Outside the path rule nothing is written; AO forced off binds nothing.
    // ("write" leads outside the game's folders except below the user's.)
    std::filesystem::create_directories(root / "write" / "elsewhere");
    for (const char* szFolder : {"../outside", "write/elsewhere", "/tmp"})
        EXPECT_EQ(AO::Save(t, nullptr, szFolder), ZUB::g_szPathRefused) << szFolder;
    // The folder exists, so the file is absent because the path was refused, not for want of a
    // folder.
    EXPECT_FALSE(std::filesystem::exists(root / "write" / "elsewhere" / "ao.dds"));
    ZAD::g_ForceTerrainAmbientOcclusionOff.m_nValue = 1;
    EXPECT_EQ(AO::GetTexture(), nullptr);
    // With the switch on, null does not mean that a file was written.
    EXPECT_EQ(AO::Save(t, nullptr, "realm2"), nullptr);
    EXPECT_FALSE(std::filesystem::exists(root / "realm2" / "ao.dds"));
    ZAD::g_ForceTerrainAmbientOcclusionOff.m_nValue = 0;
    AO::Release();
    pDevice.reset();
    ZUB::FS::Shutdown();
}

} // namespace
