#include "ZAD/terrain/trTerrainVb.h"

#include <gtest/gtest.h>

#include <cstring>

#include "ZAD/terrain/trTerrainPack.h"
#include "ZUB/fs/fsNative.h"
#include "ZUB/fs/fsTranslate.h"
#include "tests/ZAD/terrain/trTerrainTestUtil.h"
#include "tests/ZUB/fs/fsTestUtil.h"
#include "tests/ZAD/device/reTestDevice.h"

namespace {

namespace Vb = ZAD::TerrainVb;

TEST(TerrainVbData, FlatGroundPacksItsHeightAndAnUpwardNormal)
{
    ZOK::Terrain t;
    terraintest::MakeFlat(t, 33, 33, 0x1234);
    uint32_t words[Vb::kPatchVertices];
    Vb::BuildPatchVertices(1, 1, t, words);
    for (uint32_t w : words)
        ASSERT_EQ(w, 0x34808012u); // height high, normal y, normal x, height low
    std::vector<uint8_t> lod(Vb::kLodPatchBytes);
    Vb::BuildLodPatch(lod.data(), 0, 0, 2, t, 3);
    // The corner of the skirt ring is 3 m lower; normal z = round((2 r + 1) x 127.5).
    float z;
    std::memcpy(&z, &lod[8], 4);
    EXPECT_FLOAT_EQ(z, (0x1234 - 300) * 0.003921569f);
    EXPECT_EQ(lod[12], 255);
    EXPECT_EQ(lod[13], 128);
    float x;
    std::memcpy(&x, &lod[(19 * 18 + 18) * 16], 4);
    EXPECT_FLOAT_EQ(x, 64.0f); // 16 steps of 2 samples x 2 m
}

TEST(TerrainVbData, WaterSlotsAreMortonOrderedInBlocksOfFourPatches)
{
    const struct {
        int px, py, expected;
    } cases[] = {{0, 0, 0}, {1, 0, 1}, {0, 1, 2}, {1, 1, 3}, {2, 0, 4}, {3, 3, 15}, {4, 0, 16}, {0, 4, 32}, {5, 6, 16 * 2 + 16 + 1 + 8}};
    for (const auto& c : cases)
        EXPECT_EQ(Vb::WaterSlotIndex(c.px, c.py, 8), c.expected) << c.px << "," << c.py;
}

TEST(TerrainVbData, WaterOnTheWorldBorderCarriesTheBorderBit)
{
    ZOK::Terrain t;
    terraintest::MakeFlat(t, 33, 33, 100);
    std::fill_n(t.GetWaterHeights(), t.GetWaterWidth() * t.GetWaterHeight(), 900);
    std::vector<uint32_t> words(Vb::WaterWordCount(t));
    Vb::BuildWaterVertices(0, 0, t, words.data());
    auto F = [&](int i, int j) { return (int)((words[j * 5 + i] >> 8) & 0xFF) << 8 | (int)((words[j * 5 + i] >> 16) & 0xFF); };
    auto Wt = [&](int i, int j) { return (int)(words[j * 5 + i] & 0xFF) << 8 | (int)(words[j * 5 + i] >> 24); };
    EXPECT_EQ(F(0, 2), 2560 + 0x4000); // on the west border
    EXPECT_EQ(F(2, 0), 2560 + 0x4000); // on the south border
    EXPECT_EQ(Wt(2, 2), 900);
    // 1600 units in: m' = 1600 of N = 2000 + a ramp; depth 800.
    const int N = 0 + (1549 - 0) * 1600 / 8192 + 2000;
    EXPECT_EQ(F(2, 2), (800 - 2560) * 1600 / N + 2560);
}

TEST(TerrainVbData, APatchWhoseWaterLiesBelowItsGroundGetsNoWaterTriangles)
{
    ZOK::Terrain t;
    terraintest::MakeFlat(t, 33, 33, 1000);
    std::fill_n(t.GetWaterHeights(), t.GetWaterWidth() * t.GetWaterHeight(), 500);
    std::vector<uint16_t> indices;
    Vb::BuildWaterIndices(0, 0, t, indices);
    EXPECT_TRUE(indices.empty());
    std::fill_n(t.GetWaterHeights(), t.GetWaterWidth() * t.GetWaterHeight(), 1500);
    Vb::BuildWaterIndices(0, 0, t, indices);
    EXPECT_EQ(indices.size(), 16u * 2 * 3);
    EXPECT_EQ(std::vector<uint16_t>(indices.begin(), indices.begin() + 6), (std::vector<uint16_t>{5, 0, 6, 6, 0, 1}));
}

class TerrainCacheTest : public testing::Test {
protected:
    void SetUp() override
    {
        zadtest::MountRoot(m_Tmp.Path() + "/");
        ZUB::FS::CreateFolder("realm");
        for (size_t i = 0; i < m_Lod.size(); ++i)
            m_Lod[i] = (uint8_t)(i * 7 + 3);
        for (size_t i = 0; i < m_Water.size(); ++i)
            m_Water[i] = (uint8_t)(i * 13 + 1);
    }
    void TearDown() override { ZUB::FS::Shutdown(); }

    std::vector<uint8_t> ReadRaw(const char* szName)
    {
        ZUB::RCPtr<ZUB::IFileSystem> pPack;
        EXPECT_EQ(ZAD::OpenTerrainPack("realm/", pPack), nullptr);
        std::vector<uint8_t> out;
        {
            ZUB::FS::CFSLock lock;
            ZUB::RCPtr<ZUB::IBlock> p;
            if (!pPack->Open(p, szName, ZUB::FS::ofRead)) {
                out.resize(p->GetSize());
                EXPECT_EQ(p->Read(0, out.data(), (uint32_t)out.size()), nullptr);
            }
        }
        pPack = nullptr;
        ZAD::CloseTerrainPack();
        return out;
    }
    void WriteRaw(const char* szName, const std::vector<uint8_t>& data)
    {
        ZUB::RCPtr<ZUB::IFileSystem> pPack;
        ASSERT_EQ(ZAD::OpenTerrainPack("realm/", pPack), nullptr);
        {
            ZUB::FS::CFSLock lock;
            ZUB::RCPtr<ZUB::IBlock> p;
            ASSERT_EQ(pPack->Open(p, szName, ZUB::FS::ofWrite | ZUB::FS::ofCreate | ZUB::FS::ofTruncate), nullptr);
            ASSERT_EQ(p->SetSize((uint32_t)data.size()), nullptr);
            ASSERT_EQ(p->Write(0, data.data(), (uint32_t)data.size()), nullptr);
        }
        pPack = nullptr;
        ZAD::CloseTerrainPack();
    }

    ZUBTest::TempFolder m_Tmp;
    std::vector<uint8_t> m_Lod = std::vector<uint8_t>(3 * Vb::kLodPatchBytes);
    std::vector<uint8_t> m_Water = std::vector<uint8_t>(64 * 100);
};

TEST_F(TerrainCacheTest, LittleEndianEntriesRoundTripAndBigOnesAreWordReversed)
{
    ASSERT_EQ(Vb::Save("realm/", m_Lod, m_Water), nullptr);
    EXPECT_EQ(ZAD::GetTerrainPackOpenCount(), 0);
    EXPECT_EQ(ReadRaw("version"), (std::vector<uint8_t>{3, 0, 0, 0}));
    std::vector<uint8_t> lod, water;
    ASSERT_EQ(Vb::Load("realm/", m_Lod.size(), m_Water.size(), lod, water), nullptr);
    EXPECT_EQ(lod, m_Lod);
    EXPECT_EQ(water, m_Water);
    for (const auto& [szBig, little] : {std::pair{"lod.big.vb", &m_Lod}, {"water.big.vb", &m_Water}}) {
        const std::vector<uint8_t> big = ReadRaw(szBig);
        ASSERT_EQ(big.size(), little->size());
        for (size_t i = 0; i < big.size(); ++i)
            ASSERT_EQ(big[i], (*little)[(i & ~size_t(3)) + 3 - (i & 3)]) << szBig << " " << i;
    }
}

TEST_F(TerrainCacheTest, AnOtherVersionOrADamagedEntryIsNotLoaded)
{
    ASSERT_EQ(Vb::Save("realm/", m_Lod, m_Water), nullptr);
    std::vector<uint8_t> lod = {1}, water = {2};
    // A realm of another size, larger or smaller.
    EXPECT_NE(Vb::Load("realm/", m_Lod.size() + Vb::kLodPatchBytes, m_Water.size(), lod, water), nullptr);
    EXPECT_NE(Vb::Load("realm/", m_Lod.size() - Vb::kLodPatchBytes, m_Water.size(), lod, water), nullptr);
    WriteRaw("version", {2, 0, 0, 0});
    EXPECT_NE(Vb::Load("realm/", m_Lod.size(), m_Water.size(), lod, water), nullptr);
    WriteRaw("version", {3, 0, 0, 0});
    ASSERT_EQ(Vb::Load("realm/", m_Lod.size(), m_Water.size(), lod, water), nullptr);
    // A cut water entry.
    WriteRaw("water.ltl.vb", std::vector<uint8_t>(m_Water.begin(), m_Water.end() - 100));
    lod = {1};
    EXPECT_NE(Vb::Load("realm/", m_Lod.size(), m_Water.size(), lod, water), nullptr);
    EXPECT_EQ(lod, std::vector<uint8_t>{1}); // nothing taken from a damaged cache
    EXPECT_EQ(ZAD::GetTerrainPackOpenCount(), 0);
    // No pack at all.
    EXPECT_NE(Vb::Load("elsewhere/", m_Lod.size(), m_Water.size(), lod, water), nullptr);
}

} // namespace
