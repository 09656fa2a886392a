/*
 * Checks the byte layout of the terrain vertex data, its on-disk cache and the buffers that hold
 * it at run time. Small terrains with flat or computed heights are turned into words, records and
 * indices, and the expected values are worked out by hand. The cache tests save a realm's data
 * into a temporary folder, damage it or edit the heights, and then compare a newly made terrain
 * with one built without a cache. The slot and buffer tests stream patches around a camera on a
 * recording device. Options are globals, so tests and fixtures that change them put them back
 * before the next test runs.
 */
#include "ZAD/terrain/trTerrainVb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "ZAD/config/reConfigVars.h"
#include "ZAD/terrain/trTerrain.h"
#include "ZAD/terrain/trTerrainPack.h"
#include "ZAD/terrain/trTerrainRenderer.h"
#include "ZUB/core/crStats.h"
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
    // Height 0x1234 is split over the outer bytes of the word: 0x12 in bits 0 to 7 and 0x34 in
    // bits 24 to 31. The two 0x80 bytes between them are the zero x and y of an upward normal,
    // since 127.5 rounds to 128.
    uint32_t words[Vb::kPatchVertices];
    Vb::BuildPatchVertices(1, 1, t, words);
    for (uint32_t w : words)
        ASSERT_EQ(w, 0x34808012u); // height high, normal y, normal x, height low
    // Step 2 makes one block span the whole 33 x 33 terrain, and the last argument is the skirt
    // depth in metres. At 100 height units a metre, 3 m takes 300 off 4660, leaving 4360 before
    // the scale.
    std::vector<uint8_t> lod(Vb::kLodPatchBytes);
    Vb::BuildLodPatch(lod.data(), 0, 0, 2, t, 3);
    // The corner of the skirt ring is 3 m lower; normal z = round((2 r + 1) x 127.5).
    float z;
    // Vertices are 16 bytes: floats x, y and z at offsets 0, 4 and 8, then the normal bytes from
    // offset 12. The first vertex is a skirt corner, which is why its z is the lowered one.
    std::memcpy(&z, &lod[8], 4);
    EXPECT_FLOAT_EQ(z, (0x1234 - 300) * 0.003921569f);
    EXPECT_EQ(lod[12], 255);
    EXPECT_EQ(lod[13], 128);
    float x;
    // Vertex 360 is the last of the 19 x 19 grid and so the opposite skirt corner. Its x equals
    // that of the edge beside it, because the skirt goes straight down and not outwards.
    std::memcpy(&x, &lod[(19 * 18 + 18) * 16], 4);
    EXPECT_FLOAT_EQ(x, 64.0f); // 16 steps of 2 samples x 2 m
}

TEST(TerrainVbData, WaterSlotsAreMortonOrderedInBlocksOfFourPatches)
{
    const struct {
        // Slots run through blocks of 4 x 4 patches, 16 to a block, with Morton order inside. For
        // (5, 6) in a realm 8 wide, block (1, 1) starts at 2 x 16 + 16 = 48, and (1, 2) within it
        // adds 1 + 8, giving 57.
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
    // F keeps its high byte in bits 8 to 15 and its low byte in bits 16 to 23. On the border 2560
    // + 0x4000 is 0x4A00, so bits 8 to 15 read 0x4A and the next byte 0.
    auto F = [&](int i, int j) { return (int)((words[j * 5 + i] >> 8) & 0xFF) << 8 | (int)((words[j * 5 + i] >> 16) & 0xFF); };
    // The water height uses the two outer bytes, high byte lowest: 900 is 0x0384, stored as 0x03
    // in bits 0 to 7 and 0x84 in bits 24 to 31.
    auto Wt = [&](int i, int j) { return (int)(words[j * 5 + i] & 0xFF) << 8 | (int)(words[j * 5 + i] >> 24); };
    EXPECT_EQ(F(0, 2), 2560 + 0x4000); // on the west border
    EXPECT_EQ(F(2, 0), 2560 + 0x4000); // on the south border
    EXPECT_EQ(Wt(2, 2), 900);
    // 1600 units in: m' = 1600 of N = 2000 + a ramp; depth 800.
    const int N = 0 + (1549 - 0) * 1600 / 8192 + 2000;
    // With N = 302 + 2000 = 2302, the product -2816000 divides to -1223, so F is 1337. The
    // division truncates towards zero; rounding down instead would give 1336.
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
    // The vector is still empty here, so the size below counts this call's indices alone.
    std::fill_n(t.GetWaterHeights(), t.GetWaterWidth() * t.GetWaterHeight(), 1500);
    Vb::BuildWaterIndices(0, 0, t, indices);
    // A patch has 5 x 5 water vertices and therefore 4 x 4 quads of two triangles, 96 indices.
    // Vertices are numbered along rows of five, so the first quad joins 0 and 1 with 5 and 6.
    EXPECT_EQ(indices.size(), 16u * 2 * 3);
    EXPECT_EQ(std::vector<uint16_t>(indices.begin(), indices.begin() + 6), (std::vector<uint16_t>{5, 0, 6, 6, 0, 1}));
}

TEST(TerrainVbData, TheLevelOfDetailTableHoldsBlocksOfStep16Then8Then4Then2)
{
    const struct {
        // A block of step s covers s x s patches, and nBase counts the blocks of the coarser steps
        // before it. For 32 x 32 patches these are 4, 16, 64 and 256. Blocks that do not fit whole
        // are left out: 6 x 3 patches have no step-4 block and three step-2 blocks, so step 1
        // would begin at 3.
        int nColumns, nRows, nStep, nBase;
    } cases[] = {{32, 32, 16, 0}, {32, 32, 8, 4}, {32, 32, 4, 20}, {32, 32, 2, 84}, {32, 32, 1, 340},
                 {4, 4, 8, 0},    {4, 4, 2, 1},    {4, 4, 1, 5},    {6, 3, 2, 0},     {6, 3, 1, 3}};
    for (const auto& c : cases)
        EXPECT_EQ(Vb::LodTableBase(c.nStep, c.nColumns, c.nRows), c.nBase)
            << c.nColumns << "x" << c.nRows << " " << c.nStep;
    // The table ends where step 1 would begin, as full detail has no records of its own.
    EXPECT_EQ(Vb::LodTableCount(32, 32), 340);

    // 4 x 4 patches on a slope: the step-2 block at block column 1, row 0 is
    // record 1 + 1 and samples every second height from (32, 0) to (64, 32).
    ZOK::Terrain t;
    terraintest::MakeFlat(t, 65, 65, 0);
    // The slopes along x and y differ, so swapped rows and columns give wrong heights instead of
    // passing by symmetry.
    for (int y = 0; y < 65; ++y)
        for (int x = 0; x < 65; ++x)
            t.GetVisibleHeights()[x + y * 65] = uint16_t(1000 + 37 * x + 11 * y);
    std::vector<uint8_t> table;
    Vb::BuildLodTable(t, 0, table);
    // Five records: one step-4 block over the whole terrain, then four step-2 blocks.
    ASSERT_EQ(table.size(), 5u * Vb::kLodPatchBytes);
    const uint8_t* pRecord = &table[2 * Vb::kLodPatchBytes];
    // Takes a row and column of the inner 17 x 17 grid. The + 1 on both steps over the skirt ring
    // that surrounds it in the 19 x 19 record.
    auto zAt = [&](int l, int j) {
        float z;
        std::memcpy(&z, pRecord + ((l + 1) * 19 + (j + 1)) * 16 + 8, 4);
        return z;
    };
    EXPECT_FLOAT_EQ(zAt(0, 0), (1000 + 37 * 32) * 0.003921569f);
    EXPECT_FLOAT_EQ(zAt(16, 16), (1000 + 37 * 64 + 11 * 32) * 0.003921569f);
    // Row 3, column 5 at step 2 is sample (32 + 10, 6), whose height is 1000 + 1554 + 66 = 2620
    // units.
    EXPECT_FLOAT_EQ(zAt(3, 5), (1000 + 37 * (32 + 10) + 11 * 6) * 0.003921569f);
}

class TerrainCacheTest : public testing::Test {
public:
    void SetUp() override
    {
        zadtest::MountRoot(m_Tmp.Path() + "/");
        ZUB::FS::CreateFolder("realm");
        // Neighbouring bytes differ in both patterns, so a missing or wrong byte swap cannot go
        // unnoticed when the big-endian entries are compared.
        for (size_t i = 0; i < m_Lod.size(); ++i)
            m_Lod[i] = (uint8_t)(i * 7 + 3);
        for (size_t i = 0; i < m_Water.size(); ++i)
            m_Water[i] = (uint8_t)(i * 13 + 1);
    }
    void TearDown() override { ZUB::FS::Shutdown(); }

    // Returns the bytes of one pack entry, or an empty vector when the entry does not open; calls
    // report success as null.
    std::vector<uint8_t> ReadRaw(const char* szName)
    {
        ZUB::RCPtr<ZUB::IFileSystem> pPack;
        EXPECT_EQ(ZAD::OpenTerrainPack("realm/", pPack), nullptr);
        std::vector<uint8_t> out;
        {
            // The inner scope makes the block go before the lock, and both before the pack is let
            // go. The tests count open packs afterwards and expect none, so the helper drops its
            // own reference and then closes the pack.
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
    // Replaces an entry's whole content, creating it if needed. Empty data leaves an entry of size
    // zero, not a pack without that entry.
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
    // Sixty-four slots, one for each patch of an 8 x 8 realm, at 25 words or 100 bytes a slot.
    std::vector<uint8_t> m_Water = std::vector<uint8_t>(64 * 100);
};

TEST_F(TerrainCacheTest, LittleEndianEntriesRoundTripAndBigOnesAreWordReversed)
{
    ASSERT_EQ(Vb::Save("realm/", m_Lod, m_Water), nullptr);
    // Save must close the pack it opened; a count left above zero would carry over into the later
    // opens.
    EXPECT_EQ(ZAD::GetTerrainPackOpenCount(), 0);
    EXPECT_EQ(ReadRaw("version"), (std::vector<uint8_t>{3, 0, 0, 0}));
    std::vector<uint8_t> lod, water;
    ASSERT_EQ(Vb::Load("realm/", m_Lod.size(), m_Water.size(), lod, water), nullptr);
    EXPECT_EQ(lod, m_Lod);
    EXPECT_EQ(water, m_Water);
    for (const auto& [szBig, little] : {std::pair{"lod.big.vb", &m_Lod}, {"water.big.vb", &m_Water}}) {
        const std::vector<uint8_t> big = ReadRaw(szBig);
        ASSERT_EQ(big.size(), little->size());
        // The index mirrors a byte within its group of four: byte 5 of the big-endian entry is
        // byte 4 + 3 - 1 = 6 of the little-endian one.
        for (size_t i = 0; i < big.size(); ++i)
            ASSERT_EQ(big[i], (*little)[(i & ~size_t(3)) + 3 - (i & 3)]) << szBig << " " << i;
    }
}

TEST_F(TerrainCacheTest, AnOtherVersionOrADamagedEntryIsNotLoaded)
{
    ASSERT_EQ(Vb::Save("realm/", m_Lod, m_Water), nullptr);
    // Marker contents, so a load that fails after touching its outputs can be told from one that
    // leaves them alone.
    std::vector<uint8_t> lod = {1}, water = {2};
    // A realm of another size, larger or smaller.
    EXPECT_NE(Vb::Load("realm/", m_Lod.size() + Vb::kLodPatchBytes, m_Water.size(), lod, water), nullptr);
    EXPECT_NE(Vb::Load("realm/", m_Lod.size() - Vb::kLodPatchBytes, m_Water.size(), lod, water), nullptr);
    WriteRaw("version", {2, 0, 0, 0});
    EXPECT_NE(Vb::Load("realm/", m_Lod.size(), m_Water.size(), lod, water), nullptr);
    WriteRaw("version", {3, 0, 0, 0});
    // Loading works again once the version is back at 3, which shows that the version alone caused
    // the refusal above.
    ASSERT_EQ(Vb::Load("realm/", m_Lod.size(), m_Water.size(), lod, water), nullptr);
    // A cut water entry.
    WriteRaw("water.ltl.vb", std::vector<uint8_t>(m_Water.begin(), m_Water.end() - 100));
    // The successful load replaced the marker. The lod entry is still intact at this point, so the
    // check below shows that lod is not handed out before the water entry has passed too.
    lod = {1};
    EXPECT_NE(Vb::Load("realm/", m_Lod.size(), m_Water.size(), lod, water), nullptr);
    EXPECT_EQ(lod, std::vector<uint8_t>{1}); // nothing taken from a damaged cache
    EXPECT_EQ(ZAD::GetTerrainPackOpenCount(), 0);
    // No pack at all.
    EXPECT_NE(Vb::Load("elsewhere/", m_Lod.size(), m_Water.size(), lod, water), nullptr);
}

// A renderer-side terrain of 3 x 3 patches on a slope with a lake (the
// water buffer has padding slots), level-of-detail records on.
class TerrainVertexCacheTest : public TerrainCacheTest {
public:
    void SetUp() override
    {
        TerrainCacheTest::SetUp();
        // The option is set before any terrain is made, because the records are built during
        // construction.
        ZAD::g_BuildTerrainLOD.m_nValue = 1;
        terraintest::MakeFlat(m_Terrain, 49, 49, 0);
        // Stated outright because a terrain marked as resampled does not take the cache, and one
        // damage case below sets the mark on this same object.
        m_Terrain.SetResampled(false);
        for (int y = 0; y < 49; ++y)
            for (int x = 0; x < 49; ++x)
                m_Terrain.GetVisibleHeights()[x + y * 49] = uint16_t(1000 + 37 * x + 11 * y);
        uint16_t* w = m_Terrain.GetWaterHeights();
        // Water between 1200 and 1500 lies above the low corner of the slope, at 1000, and below
        // its high end, so patches with and without water both occur.
        for (int i = 0; i < m_Terrain.GetWaterWidth() * m_Terrain.GetWaterHeight(); ++i)
            w[i] = uint16_t(1200 + 50 * (i % 7));
    }
    void TearDown() override
    {
        ZAD::g_BuildTerrainLOD.m_nValue = 0;
        TerrainCacheTest::TearDown();
    }
    // What a terrain of the current heights holds when built without cache.
    void ExpectBuiltFromHeights(const ZAD::Terrain& t)
    {
        // The reference is made at the moment of the call without a realm folder, so it reflects
        // edits made to m_Terrain after the tested terrain was constructed.
        const ZAD::Terrain reference(m_Terrain, nullptr);
        EXPECT_FALSE(t.IsCacheLoaded());
        EXPECT_EQ(t.GetLodRecords(), reference.GetLodRecords());
        EXPECT_EQ(t.GetWaterWords(), reference.GetWaterWords());
    }

    ZOK::Terrain m_Terrain;
};

TEST_F(TerrainVertexCacheTest, ASavedCacheIsWhatTheNextTerrainOfTheRealmLoads)
{
    const ZAD::Terrain first(m_Terrain, nullptr, "realm/");
    EXPECT_FALSE(first.IsCacheLoaded());
    // Three patches a side hold a single whole block of step 2 and none of the coarser steps.
    ASSERT_EQ(first.GetLodRecords().size(), size_t(Vb::kLodPatchBytes)); // one step-2 block
    ASSERT_EQ(first.SaveVertexCache("realm"), nullptr);
    // The file's bytes, not a build, fill the next terrain: mark them.
    std::vector<uint8_t> water = ReadRaw("water.ltl.vb");
    // Three patches round up to one block of 4 x 4 slots, so 16 slots are stored for 9 patches.
    ASSERT_EQ(water.size(), 16u * 100);
    ZAD::Terrain second(m_Terrain, nullptr, "realm");
    EXPECT_TRUE(second.IsCacheLoaded());
    EXPECT_EQ(second.GetLodRecords(), first.GetLodRecords());
    EXPECT_EQ(second.GetWaterWords(), first.GetWaterWords());
    // Byte 1 of a little-endian word is bits 8 to 15, so flipping 0x40 there shows up as 0x4000 in
    // the loaded word. The water height in bytes 0 and 3 stays as it was, and the cache is still
    // accepted.
    water[1] ^= 0x40; // F of the first water vertex: not checked against the heights
    WriteRaw("water.ltl.vb", water);
    const ZAD::Terrain third(m_Terrain, nullptr, "realm/");
    ASSERT_TRUE(third.IsCacheLoaded());
    EXPECT_EQ(third.GetWaterWords()[0], first.GetWaterWords()[0] ^ 0x4000u);
    // The scripts' load into a terrain built from the heights.
    ZAD::Terrain built(m_Terrain, nullptr);
    ASSERT_EQ(built.LoadVertexCache("realm/"), nullptr);
    EXPECT_EQ(built.GetWaterWords(), third.GetWaterWords());
    EXPECT_EQ(ZAD::GetTerrainPackOpenCount(), 0);
}

TEST_F(TerrainVertexCacheTest, ADamagedOrStaleCacheIsBuiltAgainFromTheHeights)
{
    const struct {
        const char* szCase;
        // Receives the fixture, so a case can change either the pack or the terrain after the
        // cache has been saved.
        std::function<void(TerrainVertexCacheTest&)> damage;
    } cases[] = {
        {"version 2", [](TerrainVertexCacheTest& f) { f.WriteRaw("version", {2, 0, 0, 0}); }},
        {"short version", [](TerrainVertexCacheTest& f) { f.WriteRaw("version", {3, 0, 0}); }},
        {"cut records",
         [](TerrainVertexCacheTest& f) {
             std::vector<uint8_t> lod = f.ReadRaw("lod.ltl.vb");
             // Sixteen bytes are exactly one vertex, so what is left is still well aligned and the
             // size alone gives the damage away.
             lod.resize(lod.size() - 16);
             f.WriteRaw("lod.ltl.vb", lod);
         }},
        {"records of a larger realm",
         [](TerrainVertexCacheTest& f) {
             std::vector<uint8_t> lod = f.ReadRaw("lod.ltl.vb");
             lod.resize(lod.size() * 2);
             f.WriteRaw("lod.ltl.vb", lod);
         }},
        {"no water entry", [](TerrainVertexCacheTest& f) { f.WriteRaw("water.ltl.vb", {}); }},
        {"a wrong record height",
         [](TerrainVertexCacheTest& f) {
             std::vector<uint8_t> lod = f.ReadRaw("lod.ltl.vb");
             // Byte 9 belongs to z of the block's middle vertex, height 1768. The flipped bit
             // moves z by about 0.00012, roughly a thirtieth of one height unit, so the comparison
             // has to be finer than a unit.
             lod[(19 * 9 + 9) * 16 + 9] ^= 1;
             f.WriteRaw("lod.ltl.vb", lod);
         }},
        {"a wrong record position",
         [](TerrainVertexCacheTest& f) {
             std::vector<uint8_t> lod = f.ReadRaw("lod.ltl.vb");
             // Byte 2 belongs to x of the vertex at inner row 3, column 6. Its 24 m become 24.125
             // m, while the heights in the record stay right.
             lod[(19 * 4 + 7) * 16 + 2] ^= 1;
             f.WriteRaw("lod.ltl.vb", lod);
         }},
        {"bytes in a padding water slot",
         [](TerrainVertexCacheTest& f) {
             std::vector<uint8_t> water = f.ReadRaw("water.ltl.vb");
             // Column 3 does not exist in a realm of 3 columns, and its slot 5 is padding. A stray
             // byte there refuses the cache although it belongs to no patch.
             water[size_t(Vb::WaterSlotIndex(3, 0, 3)) * 100 + 50] = 1;
             f.WriteRaw("water.ltl.vb", water);
         }},
        {"heights edited since",
         [](TerrainVertexCacheTest& f) { f.m_Terrain.GetVisibleHeights()[20 + 20 * 49] += 300; }},
        {"water edited since", [](TerrainVertexCacheTest& f) { f.m_Terrain.GetWaterHeights()[7] += 1; }},
        {"heights resampled at load", [](TerrainVertexCacheTest& f) { f.m_Terrain.SetResampled(true); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szCase);
        // Every case starts from a fresh terrain and pack, so damage does not add up from one to
        // the next. The call after the loop gives the framework's own TearDown something to take
        // down.
        SetUp();
        // Saving comes before the damage, so for the edited heights and water the files are sound
        // but describe an older terrain.
        ASSERT_EQ(ZAD::Terrain(m_Terrain, nullptr).SaveVertexCache("realm/"), nullptr);
        c.damage(*this);
        const ZAD::Terrain t(m_Terrain, nullptr, "realm/");
        ExpectBuiltFromHeights(t);
        // The scripts' load fails and keeps what was built.
        ZAD::Terrain loaded(m_Terrain, nullptr);
        // For resampled heights the return value is left open; the check below still requires the
        // built data to be kept.
        if (std::string(c.szCase) != "heights resampled at load") {
            EXPECT_NE(loaded.LoadVertexCache("realm/"), nullptr);
        }
        ExpectBuiltFromHeights(loaded);
        EXPECT_EQ(ZAD::GetTerrainPackOpenCount(), 0);
        TearDown();
    }
    SetUp();
}

TEST_F(TerrainVertexCacheTest, AHeightEditRebuildsTheRecordsOfItsBlocks)
{
    ZAD::Terrain t(m_Terrain, nullptr);
    // A sample of the step-2 block's grid (every second sample of 0..32).
    m_Terrain.GetVisibleHeights()[30 + 20 * 49] += 500;
    // Boxes are in world units, 200 to a sample, so the edited sample lies at (6000, 4000). Update
    // relies on this box to find the blocks to rebuild.
    m_Terrain.UnionHeightDirty(ZUB::Box(ZUB::Point(30 * 200, 20 * 200), ZUB::Point(30 * 200 + 1, 20 * 200 + 1)));
    t.Update();
    ExpectBuiltFromHeights(t);
}

TEST(TerrainStatsSender, TheRenderSideTerrainListsASenderWithoutText)
{
    ZOK::Terrain engine;
    terraintest::MakeFlat(engine, 33, 33, 100);
    std::vector<ZUB::StatsSender*> before, with, after;
    // Senders are listed before, during and after the terrain's life: one more appears with it,
    // and its destruction must remove that same one again.
    ZUB::GetStatsSenders(before);
    {
        const ZAD::Terrain t(engine, nullptr);
        ZUB::GetStatsSenders(with);
        ASSERT_EQ(with.size(), before.size() + 1);
        for (ZUB::StatsSender* p : with)
            if (std::find(before.begin(), before.end(), p) == before.end()) {
                // The buffer is filled beforehand so that a sender writing anything, even an empty
                // string, is noticed.
                char sz[8] = "x";
                EXPECT_EQ(p->GetStats(1.0f, nullptr, 10, sz, sizeof sz), 0);
                EXPECT_STREQ(sz, "x");
            }
    }
    ZUB::GetStatsSenders(after);
    EXPECT_EQ(after, before);
}

} // namespace

namespace {

// 8 x 8 patches (257 x 257 samples) and a device on the recording backend.
class TerrainVbSlots : public testing::Test {
protected:
    void SetUp() override
    {
        zadtest::ResetOptions();
        m_pDevice = zadtest::MakeDevice(gfx::BackendKind::Null, 64, 64);
        ASSERT_TRUE(m_pDevice);
        terraintest::MakeFlat(m_Terrain, 257, 257, 700);
    }
    void TearDown() override
    {
        // The pool reads these globals when it is initialised, so values left over would resize
        // the pools of later tests.
        ZAD::g_LOD2Distance.m_fValue = ZAD::g_LODToleranceTerrain.m_fValue = 0.0f;
        // The slots hold buffers made on the device, so the pool has to go first.
        m_Pool.reset();
        m_pDevice.reset();
    }
    void MakePool(float fLod2, float fTolerance)
    {
        // Both options must be set before Init, which derives the radius and the number of slots
        // from them.
        ZAD::g_LOD2Distance.m_fValue = fLod2;
        ZAD::g_LODToleranceTerrain.m_fValue = fTolerance;
        m_Pool = std::make_unique<Vb::SlotPool>();
        m_Pool->Init(8, 8);
    }
    // The patches holding filled slots, as keys (column + 8 x row), sorted.
    std::vector<int> Keys() const
    {
        std::vector<int> keys;
        for (const Vb::VBSlot& s : m_Pool->GetSlots())
            if (s.m_nKey >= 0) {
                EXPECT_TRUE(s.m_bFilled);
                // Checks both directions of the mapping: the slot names its patch by key, and
                // looking up that patch returns the same buffer.
                EXPECT_EQ(m_Pool->GetPatchSlot(s.m_nKey % 8, s.m_nKey / 8), s.m_pVb.Get());
                keys.push_back(s.m_nKey);
            }
        std::sort(keys.begin(), keys.end());
        return keys;
    }

    std::unique_ptr<ZAD::RenderDevice> m_pDevice;
    ZOK::Terrain m_Terrain;
    std::unique_ptr<Vb::SlotPool> m_Pool;
};

TEST_F(TerrainVbSlots, ThePoolIsSizedByTheStreamingRadius)
{
    const struct {
        float fLod2, fTolerance;
        int nRadius, nSlots;
    } cases[] = {{0, 0, 32, 1}, {0.5f, 0.4f, 32, 1}, {1, 0, 33, 13}, {32, 0, 64, 13}, {100, 20, 152, 121}};
    for (const auto& c : cases) {
        MakePool(c.fLod2, c.fTolerance);
        EXPECT_EQ(m_Pool->GetRadius(), c.nRadius) << c.fLod2 << " " << c.fTolerance;
        EXPECT_EQ(m_Pool->GetSlots().size(), size_t(c.nSlots)) << c.fLod2 << " " << c.fTolerance;
        for (const Vb::VBSlot& s : m_Pool->GetSlots())
            EXPECT_TRUE(s.m_pVb && s.m_pVb->IsDynamic() && s.m_nKey == -1);
    }
}

TEST_F(TerrainVbSlots, PatchesNearTheCameraTakeFreeSlotsThenTheFarthestOutOfRange)
{
    // One slot: the first patch of the group under the camera has it.
    MakePool(0, 0);
    m_Pool->StreamAround(16, 16, m_Terrain);
    EXPECT_EQ(Keys(), std::vector<int>{0});
    m_Pool->StreamAround(200, 200, m_Terrain); // the group of (4, 4) is 8 m away
    // The camera stands over patch (6, 6), yet the slot goes to (4, 4): patches are taken in scan
    // order among the groups in range, not nearest first.
    EXPECT_EQ(Keys(), std::vector<int>{4 + 8 * 4});
    EXPECT_EQ(m_Pool->GetPatchSlot(0, 0), nullptr);

    // 13 slots, radius 64: twelve patches around (16, 16), one slot free.
    MakePool(32, 0);
    m_Pool->StreamAround(16, 16, m_Terrain);
    // Patches are 32 m wide and tested in groups of 2 x 2. The groups to the right and above are
    // 48 m away and qualify; the diagonal one is about 68 m away, beyond the radius of 64.
    EXPECT_EQ(Keys(), (std::vector<int>{0, 1, 2, 3, 8, 9, 10, 11, 16, 17, 24, 25}));
    // At (112, 16) twenty patches qualify: the free slot and the four whose
    // group is now out of range go to the first five new ones; then the
    // stream stops for the frame.
    m_Pool->StreamAround(112, 16, m_Terrain);
    // Patches 16, 17, 24 and 25 lose their slots. With the free one that makes five, taken by the
    // group 4, 5, 12, 13 and then by 18, the first patch of the next group.
    EXPECT_EQ(Keys(), (std::vector<int>{0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13, 18}));
    // The next frame has nothing to take either.
    m_Pool->StreamAround(112, 16, m_Terrain);
    EXPECT_EQ(Keys().size(), 13u);

    // From (16, 16) to the far corner: twelve new patches take the free slot
    // and the eleven farthest; the one kept is of a nearest old group.
    MakePool(32, 0);
    m_Pool->StreamAround(16, 16, m_Terrain);
    m_Pool->StreamAround(240, 240, m_Terrain);
    std::vector<int> keys = Keys();
    const std::vector<int> added = {38, 39, 46, 47, 52, 53, 54, 55, 60, 61, 62, 63};
    ASSERT_EQ(keys.size(), 13u);
    for (int k : added)
        keys.erase(std::remove(keys.begin(), keys.end(), k), keys.end());
    ASSERT_EQ(keys.size(), 1u);
    // Seen from (240, 240), the group at the origin is about 249 m away and the two others about
    // 209 m, so the origin's four patches must be gone. The other two groups tie, and the test
    // accepts a patch of either.
    const std::vector<int> nearest = {2, 3, 10, 11, 16, 17, 24, 25};
    EXPECT_NE(std::find(nearest.begin(), nearest.end(), keys[0]), nearest.end()) << keys[0];
}

TEST_F(TerrainVbSlots, AnInvalidatedSlotIsRefilledAndALostDeviceEmptiesThePool)
{
    MakePool(0, 0);
    m_Pool->StreamAround(16, 16, m_Terrain);
    ASSERT_NE(m_Pool->GetPatchSlot(0, 0), nullptr);
    m_Pool->InvalidatePatchSlot(0, 0);
    EXPECT_EQ(m_Pool->GetPatchSlot(0, 0), nullptr);
    m_Pool->StreamAround(16, 16, m_Terrain);
    EXPECT_NE(m_Pool->GetPatchSlot(0, 0), nullptr);
    m_Pool->OnDeviceLost();
    EXPECT_FALSE(m_Pool->GetSlots()[0].m_pVb);
    EXPECT_EQ(m_Pool->GetPatchSlot(0, 0), nullptr);
    m_Pool->StreamAround(16, 16, m_Terrain); // no buffer: nothing filled
    EXPECT_EQ(m_Pool->GetPatchSlot(0, 0), nullptr);
    EXPECT_TRUE(m_Pool->OnDeviceReset(2));
    // Buffers made after a reset have no content, so a key kept from before would pass off an
    // empty buffer as a filled patch.
    EXPECT_EQ(m_Pool->GetSlots()[0].m_nKey, -1);
    m_Pool->StreamAround(16, 16, m_Terrain);
    EXPECT_NE(m_Pool->GetPatchSlot(0, 0), nullptr);
}

} // namespace

namespace {

TEST(TerrainVbData, OneIndexListServesEveryLevelOfDetailPatch)
{
    std::vector<uint16_t> indices(Vb::kLodIndices);
    Vb::BuildLodIndices(indices.data());
    EXPECT_EQ(std::vector<uint16_t>(indices.begin(), indices.begin() + 6),
              (std::vector<uint16_t>{0, 1, 19, 19, 1, 20}));
    // The last quad starts at row 17, column 17 of the 19-wide grid, vertex 17 x 19 + 17 = 340, so
    // the list covers the skirt ring as well.
    EXPECT_EQ(std::vector<uint16_t>(indices.end() - 6, indices.end()),
              (std::vector<uint16_t>{340, 341, 359, 359, 341, 360}));
    EXPECT_EQ(*std::max_element(indices.begin(), indices.end()), Vb::kLodVertices - 1);
}

using TerrainVbLod = TerrainVbSlots;

// 8 x 8 patches of uneven ground: a block of step s holds the samples
// (C0 + o s, R0 + u s) at (o 2 s, u 2 s) metres, its skirt ring repeats the
// edge's positions zad.LODSkirts metres lower.
TEST_F(TerrainVbLod, ABlockHoldsEverySthSampleAndItsSkirtHangsBelowItsEdges)
{
    // The product term breaks up the even slope, so reading a neighbouring sample or swapping x
    // and y changes the result.
    auto h = [](int x, int y) { return 700 + 7 * x + 3 * y + (x * y) % 50; };
    for (int y = 0; y < 257; ++y)
        for (int x = 0; x < 257; ++x)
            m_Terrain.GetVisibleHeights()[x + y * 257] = uint16_t(h(x, y));
    ZAD::g_LODSkirts.m_nValue = 4;
    Vb::LodBuffers lod;
    const int n = Vb::LodTableCount(8, 8);
    EXPECT_EQ(lod.CreateLodBuffers(n), uint64_t(n) * Vb::kLodPatchBytes + Vb::kLodIndices * 2);
    ASSERT_EQ(lod.GetCount(), n);
    const struct {
        int s, c, r;
    } cases[] = {{8, 0, 0}, {4, 4, 0}, {2, 2, 6}, {2, 6, 6}};
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << "step " << k.s << " at " << k.c << "," << k.r);
        // Block (6, 6) of step 2 is record 5 + 4 x 3 + 3 = 20, the last of the 21 records for 8 x
        // 8 patches.
        const int nRecord = Vb::LodTableBase(k.s, 8, 8) + (8 / k.s) * (k.r / k.s) + k.c / k.s;
        // The row's first sample is passed before the column's; patches are 16 samples apart.
        ASSERT_TRUE(lod.BuildLodPatch(nRecord, k.r * 16, k.c * 16, k.s, m_Terrain));
        void* p = nullptr;
        ASSERT_EQ(lod.GetBuffer(nRecord)->Lock(0, 0, &p, 0), gfx::Result::Ok);
        std::vector<float> v(Vb::kLodVertices * 4);
        std::memcpy(v.data(), p, Vb::kLodPatchBytes);
        lod.GetBuffer(nRecord)->Unlock();
        for (int l = -1; l <= 17; ++l)
            for (int j = -1; j <= 17; ++j) {
                // Clamping folds the ring at -1 and 17 onto the edge, so a skirt vertex is
                // compared with the position and height of its edge vertex.
                const int u = std::clamp(l, 0, 16), o = std::clamp(j, 0, 16);
                const bool bSkirt = l == -1 || l == 17 || j == -1 || j == 17;
                const float* q = &v[size_t((l + 1) * 19 + (j + 1)) * 4];
                ASSERT_EQ(q[0], float(o * 2 * k.s)) << l << "," << j;
                ASSERT_EQ(q[1], float(u * 2 * k.s)) << l << "," << j;
                ASSERT_FLOAT_EQ(q[2], (h(k.c * 16 + o * k.s, k.r * 16 + u * k.s) - (bSkirt ? 400 : 0)) * 0.003921569f)
                    << l << "," << j;
            }
    }
    ZAD::g_LODSkirts.m_nValue = 0;
}

TEST_F(TerrainVbLod, ActivationBindsTheRecordAndTheSharedIndicesAndRefusesMissingOnes)
{
    Vb::LodBuffers lod;
    lod.CreateLodBuffers(5);
    ASSERT_TRUE(lod.ActivateLodPatch(4));
    gfx::Device& d = *ZAD::RenderDevice::GetGfxDevice();
    EXPECT_EQ(d.GetStream(0).m_pBuffer.Get(), lod.GetBuffer(4));
    EXPECT_EQ(d.GetStream(0).m_nStride, uint32_t(Vb::kLodVertexBytes));
    ASSERT_NE(d.GetIndices(), nullptr);
    EXPECT_EQ(d.GetIndices()->Size(), uint32_t(Vb::kLodIndices * 2));
    // Starts as true, so the false seen below can only have come from the call.
    bool bActivated = true;
    EXPECT_NE(zadtest::LogOf([&] { bActivated = lod.ActivateLodPatch(5); }).find("VertexBuffer activation failed"),
              std::string::npos);
    EXPECT_FALSE(bActivated);
    lod.ReleaseLodBuffers();
    EXPECT_EQ(lod.GetCount(), 0);
    EXPECT_EQ(lod.GetBytes(), 0u);
    EXPECT_FALSE(lod.ActivateLodPatch(0));
}

// With the renderer-side terrain the renderer's buffers copy its records:
// at construction, over the blocks of a height edit, and all of them once
// the terrain replaced every record (RecreateLod, here with deeper skirts).
TEST_F(TerrainVbLod, TheRendererCopiesTheRecordsOfTheRenderSideTerrain)
{
    ZAD::g_BuildTerrainLOD.m_nValue = 1;
    // The renderer is given a pointer to this terrain, so the terrain is declared first and
    // destroyed last.
    ZAD::Terrain owner(m_Terrain, nullptr);
    ZAD::TerrainRenderer renderer(m_Terrain, &owner);
    Vb::LodBuffers& lod = renderer.GetLodBuffers();
    const auto expectCopies = [&] {
        const std::vector<uint8_t>& records = owner.GetLodRecords();
        ASSERT_EQ(records.size(), size_t(lod.GetCount()) * Vb::kLodPatchBytes);
        for (int i = 0; i < lod.GetCount(); ++i) {
            void* p = nullptr;
            ASSERT_EQ(lod.GetBuffer(i)->Lock(0, 0, &p, 0), gfx::Result::Ok);
            EXPECT_EQ(std::memcmp(p, &records[size_t(i) * Vb::kLodPatchBytes], Vb::kLodPatchBytes), 0) << i;
            lod.GetBuffer(i)->Unlock();
        }
    };
    expectCopies();
    // Sample (40, 100) lies on the grids of steps 2 and 4 but not of step 8, as 100 is no multiple
    // of 8, so the edit reaches records of more than one step.
    m_Terrain.GetVisibleHeights()[40 + 100 * 257] += 900;
    m_Terrain.UnionHeightDirty(ZUB::Box(ZUB::Point(40 * 200, 100 * 200), ZUB::Point(40 * 200 + 1, 100 * 200 + 1)));
    // Update brings the owner's records up to date and returns what changed; the renderer then
    // copies from those records, so the two calls cannot be swapped.
    renderer.OnHeightsChanged(owner.Update());
    expectCopies();
    ZAD::g_LODSkirts.m_nValue = 6;
    owner.RecreateLod();
    // RecreateLod does not involve the renderer directly; its buffers catch up when the next frame
    // begins.
    renderer.OnFrameBegin(0.0f, 0.0f);
    expectCopies();
    ZAD::g_LODSkirts.m_nValue = 0;
    ZAD::g_BuildTerrainLOD.m_nValue = 0;
}

// Level-of-detail records whose skirts hang 5 m below their edges: the
// saved cache matches the heights again and is loaded, not rebuilt.
TEST_F(TerrainVertexCacheTest, ACacheSavedWithSkirtsIsLoadedWithTheSameSkirts)
{
    // Skirt heights are stored in the records, so the depth must be set before the first terrain
    // is built and stay the same until the second has loaded.
    ZAD::g_LODSkirts.m_nValue = 5;
    const ZAD::Terrain first(m_Terrain, nullptr, "realm/");
    ASSERT_EQ(first.SaveVertexCache("realm"), nullptr);
    const ZAD::Terrain second(m_Terrain, nullptr, "realm/");
    EXPECT_TRUE(second.IsCacheLoaded());
    EXPECT_EQ(second.GetLodRecords(), first.GetLodRecords());
    ZAD::g_LODSkirts.m_nValue = 0;
}

} // namespace
