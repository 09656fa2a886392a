#include "ZAD/terrain/trTerrainSplat.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "ZAD/device/reVertexBuffer.h"
#include "tests/ZAD/device/reTestDevice.h"
#include "tests/ZAD/terrain/trTerrainTestUtil.h"

namespace {

namespace TS = ZAD::TerrainSplat;

TEST(SplatDilation, AZeroNeedsTwoNeighboursAbove128)
{
    // 5 x 3 grids; the middle row's inner samples are dilated.
    struct Case {
        const char* m_szWhat;
        std::vector<uint16_t> m_In;
        std::vector<uint16_t> m_Out;
    } cases[] = {
        {"one neighbour above 128 stays 0",
         {0, 0, 0, 0, 0, /**/ 255, 0, 0, 0, 0, /**/ 0, 0, 0, 0, 0},
         {0, 0, 0, 0, 0, /**/ 255, 0, 0, 0, 0, /**/ 0, 0, 0, 0, 0}},
        {"two neighbours above 128 give 128",
         {0, 255, 0, 0, 0, /**/ 255, 0, 0, 0, 0, /**/ 0, 0, 0, 0, 0},
         {0, 255, 0, 0, 0, /**/ 255, 128, 0, 0, 0, /**/ 0, 0, 0, 0, 0}},
        {"a 128 set in the same pass does not count",
         {0, 255, 0, 0, 0, /**/ 255, 0, 0, 0, 0, /**/ 0, 0, 255, 0, 0},
         {0, 255, 0, 0, 0, /**/ 255, 128, 0, 0, 0, /**/ 0, 0, 255, 0, 0}},
        {"exactly 128 is not above 128",
         {0, 128, 0, 0, 0, /**/ 128, 0, 0, 0, 0, /**/ 0, 128, 0, 0, 0},
         {0, 128, 0, 0, 0, /**/ 128, 0, 0, 0, 0, /**/ 0, 128, 0, 0, 0}},
        {"border samples are never changed",
         {0, 255, 0, 0, 0, /**/ 0, 255, 0, 0, 0, /**/ 255, 0, 0, 0, 0},
         {0, 255, 0, 0, 0, /**/ 0, 255, 0, 0, 0, /**/ 255, 0, 0, 0, 0}},
    };
    for (Case& c : cases) {
        TS::Dilate(c.m_In.data(), 5, 3);
        EXPECT_EQ(c.m_In, c.m_Out) << c.m_szWhat;
        std::vector<uint8_t> bytes(c.m_In.begin(), c.m_In.end());
        std::vector<uint8_t> in8(bytes.size());
        for (size_t i = 0; i < in8.size(); ++i)
            in8[i] = uint8_t(c.m_Out[i]);
        TS::Dilate(in8.data(), 5, 3); // a second pass on the result may add more, but never removes
        for (size_t i = 0; i < in8.size(); ++i)
            EXPECT_GE(in8[i], uint8_t(c.m_Out[i]));
    }
}

TEST(SplatBlocks, ValuesGoIntoTheGreenFieldWithTheirCodes)
{
    uint16_t v[16] = {255, 0, 128, 255, 0, 0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 64};
    uint8_t out[8];
    TS::EncodeBlock(v, out);
    EXPECT_EQ(out[0] | out[1] << 8, 0x7E0); // 255 x 8 & 0x7E0
    EXPECT_EQ(out[2] | out[3] << 8, 0);
    // f = (v - O) x (10000 / (N - O)) in integers (x 39): 255 -> code 0, 0 -> 1, 128 -> 4992 -> 3,
    // 64 -> 2496 -> 3.
    EXPECT_EQ(out[4], 0 | 1 << 2 | 3 << 4 | 0 << 6);
    EXPECT_EQ(out[5], 0x55);
    EXPECT_EQ(out[6], 0x00);
    EXPECT_EQ(out[7], 1 | 1 << 2 | 1 << 4 | 3 << 6);
    uint16_t uniform[16];
    std::fill(std::begin(uniform), std::end(uniform), uint16_t(128));
    TS::EncodeBlock(uniform, out);
    EXPECT_EQ(out[0] | out[1] << 8, 0x400);
    EXPECT_EQ(out[4] | out[5] | out[6] | out[7], 0);
}

TEST(SplatIndices, MoreThan204CellsGetNoList)
{
    for (const int nCells : {0, 1, 204, 205, 256}) {
        std::vector<uint8_t> mask(18 * 18, 0);
        // Cells are lit through their low corner sample (cell x, y -> mask x + 1, y + 1); the
        // samples of the cells beyond n light only cells beyond n as well when spaced apart,
        // so light whole cells by setting every corner and counting cells with a corner set.
        int nLit = 0;
        for (int y = 0; y < 16 && nLit < nCells; ++y)
            for (int x = 0; x < 16 && nLit < nCells; ++x, ++nLit)
                mask[(y + 1) * 18 + x + 1] = 255;
        // A cell is drawn when any of its four corners is set: count them.
        int nDrawn = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                const uint8_t* p = &mask[(y + 1) * 18 + x + 1];
                nDrawn += (p[0] | p[1] | p[18] | p[19]) != 0;
            }
        std::vector<uint16_t> out(1536);
        const int F = TS::BuildIndices(mask.data(), out.data());
        EXPECT_EQ(F, nDrawn * 6 <= 1228 ? nDrawn * 6 : 0) << nCells << " cells";
    }
    // Exactly 204 drawn cells fit (1224 indices); 205 do not (1230).
    std::vector<uint8_t> mask(18 * 18, 0);
    std::vector<uint16_t> out(1536);
    int nDrawn = 0;
    for (int y = 0; y < 16; y += 2)
        for (int x = 0; x < 16; x += 2)
            if (nDrawn < 51) { // each corner sample lights 4 cells
                mask[(y + 2) * 18 + x + 2] = 255;
                nDrawn++;
            }
    EXPECT_EQ(TS::BuildIndices(mask.data(), out.data()), 204 * 6);
    mask[17 * 18 + 17] = 255; // one more cell (the last, not lit before)
    EXPECT_EQ(TS::BuildIndices(mask.data(), out.data()), 0);
    // The triangles of a cell: (v + 17, v, v + 18) and (v + 18, v, v + 1).
    std::fill(mask.begin(), mask.end(), 0);
    mask[1 * 18 + 1] = 255;
    ASSERT_EQ(TS::BuildIndices(mask.data(), out.data()), 6);
    EXPECT_EQ(std::vector<uint16_t>(out.begin(), out.begin() + 6), (std::vector<uint16_t>{17, 0, 18, 18, 0, 1}));
}

class SplatPool : public zadtest::RenderDeviceTest {
protected:
    void SetUp() override
    {
        zadtest::RenderDeviceTest::SetUp();
        terraintest::MakeFlat(m_Terrain, 65, 65, 1000);
        std::fill_n(m_Terrain.GetTypes(), 64 * 64, uint8_t(0));
    }
    void TearDown() override
    {
        TS::Destroy();
        zadtest::RenderDeviceTest::TearDown();
    }
    void Paint(int x0, int y0, int x1, int y1, uint8_t t)
    {
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                m_Terrain.GetTypes()[y * 64 + x] = t;
    }
    void BuildAll()
    {
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                TS::BuildPatch(c, r, true);
    }
    ZOK::Terrain m_Terrain;
};

TEST_F(SplatPool, ClassSizesAndCountsFollowTheStreamingRadius)
{
    TS::Init(m_Terrain, 3, 0);
    const int sizes[] = {1228, 952, 721, 522, 368, 245, 153};
    const int counts[] = {170, 194, 218, 267, 315, 328, 607};
    EXPECT_EQ(TS::ChunkCountForRange(250.0f), 243);
    int nTotal = 0;
    for (int i = 0; i < TS::kClasses; ++i) {
        EXPECT_EQ(TS::GetClassSize(i), sizes[i]) << i;
        EXPECT_EQ(TS::GetClassSlotCount(i), counts[i]) << i;
        nTotal += counts[i];
    }
    EXPECT_EQ(TS::GetSlotTotal(), nTotal);
}

TEST_F(SplatPool, ATypeOnTheWindowBorderOnlyIsNotPresent)
{
    // Patch (1, 1) sees cells 15..33 each way; 15 and 33 are its window's border.
    Paint(15, 15, 15, 40, 1);  // the low neighbour column only
    Paint(34, 16, 34, 20, 2);  // outside the window
    Paint(20, 20, 21, 21, 2);  // inside
    TS::Init(m_Terrain, 3, 0);
    BuildAll();
    EXPECT_FALSE(TS::IsTypePresent(1, 1, 1));
    EXPECT_TRUE(TS::IsTypePresent(0, 1, 1)); // cell 15 is patch 0's own vertex
    EXPECT_TRUE(TS::IsTypePresent(1, 1, 2));
    EXPECT_TRUE(TS::IsTypePresent(1, 1, 0));
    EXPECT_FALSE(TS::IsTypePresent(3, 3, 2));
    // Every type but the base is wanted after a build.
    EXPECT_TRUE(TS::IsSplatWanted(1, 1, 2));
    EXPECT_FALSE(TS::IsSplatWanted(1, 1, 0));
}

TEST_F(SplatPool, The2602ndSlotMakesTheSecondAtlas)
{
    TS::Init(m_Terrain, 3, 0);
    EXPECT_EQ(TS::GetAtlasCount(), 0);
    EXPECT_EQ(TS::AllocAtlasSlot(5), 0);
    EXPECT_EQ(TS::AllocAtlasSlot(5), 0); // a key keeps its slot
    EXPECT_EQ(TS::GetAtlasCount(), 1);
    TS::SetAtlasSlotCounter(2600);
    gfx::Vec4 remap;
    EXPECT_NE(TS::GetSplatRemap(3, 3, 1, remap), nullptr); // slot 2600: the first texture's last
    EXPECT_EQ(TS::GetAtlasCount(), 1);
    EXPECT_FLOAT_EQ(remap.x, (50 * 20 + 0.5f) / 1024.0f);
    EXPECT_FLOAT_EQ(remap.y, (50 * 20 + 0.5f) / 1024.0f);
    EXPECT_FLOAT_EQ(remap.z, 16.0f / 1024.0f);
    EXPECT_NE(TS::GetSplatRemap(3, 3, 2, remap), nullptr); // slot 2601
    EXPECT_EQ(TS::GetAtlasCount(), 2);
    EXPECT_EQ(TS::GetAtlasBytes(), 2u * 524288u);
    EXPECT_FLOAT_EQ(remap.x, 0.5f / 1024.0f);
}

TEST_F(SplatPool, AFullAtlasHandsOutNoSlotAndSaysSoOnce)
{
    TS::Init(m_Terrain, 3, 0);
    TS::SetAtlasSlotCounter(0xFFFE);
    gfx::Vec4 remap;
    std::string log = zadtest::LogOf([&] {
        EXPECT_EQ(TS::AllocAtlasSlot(TS::SplatKey(0, 0, 1)), 0xFFFE);
        EXPECT_EQ(TS::AllocAtlasSlot(TS::SplatKey(0, 0, 2)), TS::kNoSlot);
        EXPECT_EQ(TS::GetSplatRemap(1, 0, 2, remap), nullptr);
    });
    EXPECT_NE(log.find("Splat atlas is full"), std::string::npos) << log;
    EXPECT_EQ(log.find("Splat atlas is full"), log.rfind("Splat atlas is full"));
    // The slot already given keeps working.
    EXPECT_EQ(TS::AllocAtlasSlot(TS::SplatKey(0, 0, 1)), 0xFFFE);
}

TEST_F(SplatPool, StreamingAssignsBuffersNearTheCameraOnly)
{
    Paint(0, 0, 63, 63, 0);
    Paint(2, 2, 5, 5, 1);       // patch (0, 0): a few cells
    Paint(16, 16, 31, 31, 2);   // patch (1, 1): all 256 cells (too many)
    TS::Init(m_Terrain, 3, 0);
    BuildAll();
    TS::StreamAround(10.0f, 10.0f);
    // Lists are only queued; the device thread assigns them.
    EXPECT_FALSE(TS::HasSplatIB(0, 0, 1));
    TS::BuildPending();
    uint32_t nCount = 0;
    ZAD::IndexBuffer* pIB = TS::FindIB(0, 0, 1, nCount);
    ASSERT_NE(pIB, nullptr);
    EXPECT_EQ(nCount, 5u * 5u * 6u); // cells 1..5 of each axis touch the painted samples 2..5
    EXPECT_FALSE(TS::HasSplatIB(1, 1, 2));
    EXPECT_FALSE(TS::IsSplatWanted(1, 1, 2)); // too large: drawn with the full patch
    EXPECT_FALSE(TS::HasSplatIB(3, 0, 2));    // absent: no list
    EXPECT_FALSE(TS::IsSplatWanted(3, 0, 2));
    // Rebuilding the patch gives its buffer up.
    TS::BuildPatch(0, 0, true);
    EXPECT_FALSE(TS::HasSplatIB(0, 0, 1));
    EXPECT_TRUE(TS::IsSplatWanted(0, 0, 1));
}

TEST_F(SplatPool, NothingIsQueuedWhileTheDeviceIsLost)
{
    Paint(2, 2, 5, 5, 1);
    TS::Init(m_Terrain, 3, 0);
    BuildAll();
    TS::OnDeviceLost();
    TS::StreamAround(10.0f, 10.0f);
    TS::BuildPending();
    EXPECT_FALSE(TS::HasSplatIB(0, 0, 1));
    TS::OnDeviceReset();
    TS::StreamAround(10.0f, 10.0f);
    TS::BuildPending();
    EXPECT_TRUE(TS::HasSplatIB(0, 0, 1));
}

// The pooled buffers live in the DEFAULT pool: a device reset releases
// and remakes them through the device's restore lists.
TEST_F(SplatPool, ADeviceResetReleasesAndRemakesThePool)
{
    Paint(2, 2, 5, 5, 1);
    TS::Init(m_Terrain, 3, 0);
    BuildAll();
    TS::StreamAround(10.0f, 10.0f);
    TS::BuildPending();
    ASSERT_TRUE(TS::HasSplatIB(0, 0, 1));
    EXPECT_TRUE(ZAD::RenderDevice::Reset());
    EXPECT_FALSE(TS::HasSplatIB(0, 0, 1));
    TS::StreamAround(10.0f, 10.0f);
    TS::BuildPending();
    EXPECT_TRUE(TS::HasSplatIB(0, 0, 1));
}

TEST_F(SplatPool, StatsListEveryClass)
{
    Paint(2, 2, 5, 5, 1);
    TS::Init(m_Terrain, 3, 0);
    BuildAll();
    TS::StreamAround(10.0f, 10.0f);
    TS::BuildPending();
    const std::string text = TS::FormatStats(10.0f, 10.0f);
    EXPECT_EQ(text.rfind("allocated ", 0), 0u) << text;
    EXPECT_NE(text.find("in 2099 index buffers"), std::string::npos) << text;
    EXPECT_NE(text.find("\n       slots of size 153: used 1 of 607"), std::string::npos) << text;
    EXPECT_NE(text.find("\n       slots of size 1228: used 0 of 170"), std::string::npos) << text;
}

// Patch rebuilds (an editing thread) and streaming race the device thread's
// assignment: every bit set and key-map change is made under the queue lock.
TEST_F(SplatPool, RebuildsAndStreamingFromOtherThreadsKeepThePoolWhole)
{
    Paint(2, 2, 5, 5, 1);
    Paint(40, 40, 44, 44, 2);
    TS::Init(m_Terrain, 3, 0);
    BuildAll();
    std::atomic<bool> bStop{false};
    std::thread editor([&] {
        for (int i = 0; i < 300; ++i)
            TS::BuildPatch(i % 4, (i / 4) % 4, false);
    });
    std::thread streamer([&] {
        while (!bStop)
            TS::StreamAround(float(rand() % 128), float(rand() % 128));
    });
    for (int i = 0; i < 300; ++i) {
        TS::BuildPending();
        uint32_t n = 0;
        TS::FindIB(0, 0, 1, n);
    }
    editor.join();
    bStop = true;
    streamer.join();
    TS::BuildPending();
    // Each key has at most one slot, and each assigned slot's key is mapped back to it.
    std::vector<int> seen;
    for (int s = 0; s < TS::GetSlotTotal(); ++s)
        if (TS::GetSlotKey(s) >= 0)
            seen.push_back(TS::GetSlotKey(s));
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());
}

// Every (patch, type) of the realm has an atlas slot to give, the first
// (patch 0, 0, type 0: key 0) and the last included; keys outside the realm
// get none. Slots are handed out in the order they are asked for.
TEST_F(SplatPool, TheFirstAndTheLastPatchTypeGetAtlasSlots)
{
    TS::Init(m_Terrain, 3, 2); // 4 x 4 patches, 3 types: keys 0..47
    const struct {
        int nKey;
        uint16_t nSlot;
    } aCases[] = {{0, 0}, {47, 1}, {48, TS::kNoSlot}, {-1, TS::kNoSlot}, {0, 0}};
    for (const auto& c : aCases)
        EXPECT_EQ(TS::AllocAtlasSlot(c.nKey), c.nSlot) << c.nKey;
    // The first patch's first type is drawn through its own mask.
    gfx::Vec4 remap;
    EXPECT_NE(TS::GetSplatRemap(0, 0, 0, remap), nullptr);
    EXPECT_FLOAT_EQ(remap.x, 0.5f / 1024.0f);
    EXPECT_FLOAT_EQ(remap.y, 0.5f / 1024.0f);
}

// A type painted on one border line of patch (1, 1)'s window (cells 15 and
// 33 each way) is not present there; one interior cell makes it present.
TEST_F(SplatPool, ATypeOnAnyOneBorderOfTheWindowIsNotPresent)
{
    const struct {
        const char* pWhere;
        int x0, y0, x1, y1;
        bool bPresent;
    } aCases[] = {
        {"low column", 15, 16, 15, 32, false}, {"high column", 33, 16, 33, 32, false},
        {"low row", 16, 15, 32, 15, false},    {"high row", 16, 33, 32, 33, false},
        {"interior cell", 16, 16, 16, 16, true},
    };
    for (const auto& c : aCases) {
        std::fill_n(m_Terrain.GetTypes(), 64 * 64, uint8_t(0));
        Paint(c.x0, c.y0, c.x1, c.y1, 1);
        TS::Init(m_Terrain, 3, 0);
        TS::BuildPatch(1, 1, true);
        EXPECT_EQ(TS::IsTypePresent(1, 1, 1), c.bPresent) << c.pWhere;
        TS::Destroy();
    }
}

// One streaming pass queues the lists of several (patch, type) pairs; the
// device thread's assignment gives each its own buffer with its own count.
TEST_F(SplatPool, EveryListQueuedInOnePassGetsItsBuffer)
{
    Paint(0, 0, 63, 63, 0);
    const struct {
        int c, r, t, x0, y0; // a 4 x 4 spot of type t at cells x0.., y0..
    } aSpots[] = {{0, 0, 1, 2, 2}, {0, 0, 2, 8, 8}, {1, 0, 1, 18, 2}, {0, 1, 2, 2, 18}};
    for (const auto& s : aSpots)
        Paint(s.x0, s.y0, s.x0 + 3, s.y0 + 3, uint8_t(s.t));
    TS::Init(m_Terrain, 3, 0);
    BuildAll();
    TS::StreamAround(16.0f, 16.0f);
    TS::BuildPending();
    for (const auto& s : aSpots) {
        uint32_t nCount = 0;
        EXPECT_NE(TS::FindIB(s.c, s.r, s.t, nCount), nullptr) << s.c << "," << s.r << " type " << s.t;
        EXPECT_EQ(nCount, 5u * 5u * 6u) << s.c << "," << s.r << " type " << s.t; // the cells touching the spot
    }
}

} // namespace
