// Terrain layer files must be exactly their size: one sample more or less,
// or a file past the read limit, leaves the layer empty or is refused with
// its reason.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../app/appTestWorld.h"
#include "ZOK/world/geTerrain.h"
#include "ZUB/core/crDebug.h"

namespace {

TEST(TerrainFileSizes, AHeightLayerLoadsOnlyFromAFileOfExactlyItsSize)
{
    ZOKTest::TempWorld world;
    ZOK::Terrain terrain;
    ASSERT_TRUE(terrain.Allocate(17, 17));
    const size_t nBytes = 17 * 17 * 2;
    // One sample short, one byte and one sample over: all left empty.
    for (size_t nSize : {nBytes - 2, nBytes + 1, nBytes + 2}) {
        ZOKTest::TempWorld::Write("exact.terrain", std::string(nBytes, '\5'));
        terrain.LoadHeightMap("exact.terrain", false, true);
        ASSERT_EQ(terrain.GetVisibleHeights()[0], 0x0505);
        ZOKTest::TempWorld::Write("odd.terrain", std::string(nSize, '\7'));
        terrain.LoadHeightMap("odd.terrain", false, true);
        for (int i : {0, 17 * 17 - 1})
            EXPECT_EQ(terrain.GetVisibleHeights()[i], 0) << nSize << " bytes, sample " << i;
    }
}

TEST(TerrainFileSizes, ImportedHeightsPastTheReadLimitAreRefusedWithTheirSize)
{
    ZOKTest::TempWorld world;
    ZOK::Terrain terrain;
    ASSERT_TRUE(terrain.Allocate(3, 3)); // 2 x 2 samples: 4 or 8 bytes
    // One byte past 16-bit samples is read and found of no known size; two
    // bytes past are not read at all.
    ZOKTest::TempWorld::Write("h9.raw", std::string(9, '\1'));
    EXPECT_EQ(terrain.ImportHeightMap("h9.raw", 0, 1000), ZUB::g_szInvalidFormat);
    EXPECT_EQ(std::string(ZUB::GetLastErrorText()).find("more than"), std::string::npos) << ZUB::GetLastErrorText();
    ZOKTest::TempWorld::Write("h10.raw", std::string(10, '\1'));
    EXPECT_EQ(terrain.ImportHeightMap("h10.raw", 0, 1000), ZUB::g_szInvalidFormat);
    EXPECT_NE(std::string(ZUB::GetLastErrorText()).find("10 bytes, more than 9"), std::string::npos)
        << ZUB::GetLastErrorText();
    EXPECT_EQ(terrain.GetBaseHeights()[0], 0) << "nothing imported";
    ZOKTest::TempWorld::Write("h3.raw", std::string(3, '\1'));
    EXPECT_EQ(terrain.ImportHeightMap("h3.raw", 0, 1000), ZUB::g_szInvalidFormat);
    EXPECT_NE(terrain.ImportHeightMap("missing.raw", 0, 1000), nullptr);
}

} // namespace
