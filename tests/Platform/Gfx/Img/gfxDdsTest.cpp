/*
 * Builds DDS files in memory from a DdsSpec, some with header fields overwritten or their tail
 * cut, and hands the bytes to ReadDdsFile. Files it accepts are checked for level count, level
 * offsets and bytes per face; damaged ones must make it return false.
 */
#include <gtest/gtest.h>

#include "Platform/Gfx/Img/gfxDds.h"
#include "tests/Platform/Gfx/gfxImgTestUtil.h"

namespace {

using gfx::Format;
using gfx::img::DdsFile;
using gfx::img::ReadDdsFile;
using gfxtest::DdsSpec;
using gfxtest::MakeDds;

TEST(gfxDds, LevelsArePlacedByTheirComputedSizes)
{
    DdsSpec s;
    s.m_nWidth = s.m_nHeight = 1024;
    s.m_Format = Format::DXT1;
    s.m_nLevels = 11;
    s.m_nLinearSize = 999999; // a wrong header value changes nothing
    const auto file = MakeDds(s);
    DdsFile dds;
    ASSERT_TRUE(ReadDdsFile(file.data(), file.size(), dds));
    EXPECT_EQ(dds.m_nLevels, 11u);
    // Level 2 follows the 128-byte head, level 0 (256 x 256 blocks of 8 bytes) and level 1 (128 x
    // 128 blocks). Level 10 is 1 x 1 but still takes a whole block, so it starts 8 bytes before
    // the end.
    EXPECT_EQ(gfx::img::DdsLevelOffset(dds, 0, 2), 128u + 524288u + 131072u);
    EXPECT_EQ(gfx::img::DdsLevelOffset(dds, 0, 10), file.size() - 8);

    // Below the block size only DXT rounds up: a 1 x 1 A8R8G8B8 level is 4 bytes.
    DdsSpec argb;
    argb.m_nWidth = argb.m_nHeight = 2;
    argb.m_nLevels = 2;
    const auto small = MakeDds(argb);
    ASSERT_TRUE(ReadDdsFile(small.data(), small.size(), dds));
    EXPECT_EQ(small.size(), 128u + 16u + 4u);
    // The face's bytes are its levels alone, 16 + 4, without the head.
    EXPECT_EQ(dds.m_nFaceBytes, 20u);
}

TEST(gfxDds, TheMipCountIsTheFlaggedOneCutToAFullChain)
{
    struct Case {
        bool bFlag;
        uint32_t nField, nExpected;
    } cases[] = {{false, 5, 1}, {true, 0, 1}, {true, 3, 3}, {true, 40, 4}};
    // A full chain for 8 x 8 is 8, 4, 2, 1, so a field of 40 is cut to 4. Without the flag the
    // field's 5 is ignored.
    for (const Case& c : cases) {
        DdsSpec s;
        s.m_nWidth = s.m_nHeight = 8;
        s.m_nLevels = 4;
        s.m_bMipFlag = c.bFlag;
        s.m_nMipCountField = c.nField;
        const auto file = MakeDds(s);
        DdsFile dds;
        ASSERT_TRUE(ReadDdsFile(file.data(), file.size(), dds)) << c.nField;
        EXPECT_EQ(dds.m_nLevels, c.nExpected) << c.bFlag << " " << c.nField;
    }
}

TEST(gfxDds, DamagedFilesAreRefused)
{
    struct Case {
        const char* szWhat;
        size_t nOffset; // 0: no patch
        uint32_t nValue;
        int nCut;
    } cases[] = {
        {"wrong magic", 0, 0x20534443, 0},  {"header size", 4, 100, 0},      {"zero width", 16, 0, 0},
        {"zero height", 12, 0, 0},          {"width over 16384", 16, 16385, 0}, {"volume", 8, 0x800000 | 0x1007, 0},
        {"unknown FourCC", 84, 0x31545844 + 0x100, 0}, {"one byte short", 0, 0, 1}, {"head only", 0, 0, 16 * 16 * 4 + 4},
    };
    for (const Case& c : cases) {
        DdsSpec s;
        s.m_nWidth = s.m_nHeight = 16;
        s.m_Format = std::string(c.szWhat) == "unknown FourCC" ? Format::DXT1 : Format::A8R8G8B8;
        s.m_nCut = c.nCut;
        auto file = MakeDds(s);
        // Only a row with both offset and value zero goes unpatched, so the wrong magic is still
        // written at offset 0.
        if (c.nOffset || c.nValue)
            gfxtest::PutU32(file, c.nOffset, c.nValue);
        DdsFile dds;
        EXPECT_FALSE(ReadDdsFile(file.data(), file.size(), dds)) << c.szWhat;
    }
    // A cube map lacking a face.
    DdsSpec cube;
    cube.m_bCube = true;
    auto file = MakeDds(cube);
    // 0x200 marks a cube map and 0x7C00 sets five of the six face bits; 0x8000 is left out.
    gfxtest::PutU32(file, 112, 0x200 | 0x7C00);
    DdsFile dds;
    EXPECT_FALSE(ReadDdsFile(file.data(), file.size(), dds));
    // 64 bytes end inside the 128-byte head.
    EXPECT_FALSE(ReadDdsFile(file.data(), 64, dds));
}

} // namespace
