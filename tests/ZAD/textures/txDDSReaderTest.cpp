/*
 * Checks a DDS reader at two depths: header parsing and validation on plain data, then whole reads
 * through CAsyncDDSReader into textures. A read gets an id from Read, and Poll on that id gives 1
 * while it runs, 2 once loaded, -1 when it failed and 0 when the reader does not hold the id. The
 * files are built in memory, written out, read back through the reader and compared byte for byte
 * with the texture's levels. That comparison relies on the level data starting right after the
 * 128-byte head.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>
#include <vector>

#include "ZAD/textures/txDDSReader.h"
#include "tests/ZAD/textures/reTextureTestUtil.h"

namespace {

using gfx::Format;
using ZAD::DDSDesc;

// A 128-byte header: magic, size 124, 64 x 32, the pixel format's flags,
// code and bit count.
std::vector<uint8_t> Header(uint32_t nPfFlags, uint32_t nCode, uint32_t nBits)
{
    std::vector<uint8_t> h(128, 0);
    // Stores the value low byte first whatever the host's byte order, so 124 at offset 4 becomes
    // 7C 00 00 00.
    auto put = [&](size_t nAt, uint32_t n) {
        for (int i = 0; i < 4; ++i)
            h[nAt + i] = uint8_t(n >> (8 * i));
    };
    put(0, ZAD::kDdsMagic);
    put(4, 124);
    put(8, 0x1007);
    // The DDS layout puts the height before the width. The sides differ so that a parser that
    // swaps them fails the test.
    put(12, 32);
    put(16, 64);
    put(80, nPfFlags);
    put(84, nCode);
    put(88, nBits);
    return h;
}

// Flag 0x4 makes the code decide and 0x40 the bit count. The two do not back each other up: an
// unknown code with 32 bits beside it still gives format 0. A format of 0 does not fail the parse;
// ValidateDDSDesc is the call that refuses it.
TEST(txDDSReader, HeadersNameTheirFormatByCodeOrBitCount)
{
    const struct {
        const char* szCase;
        uint32_t nPfFlags, nCode, nBits, nFormat;
    } aCases[] = {
        {"DXT1", 0x4, uint32_t(Format::DXT1), 0, uint32_t(Format::DXT1)},
        {"DXT3", 0x4, uint32_t(Format::DXT3), 0, uint32_t(Format::DXT3)},
        {"DXT5", 0x4, uint32_t(Format::DXT5), 0, uint32_t(Format::DXT5)},
        {"another code", 0x4, 0x30315844, 32, 0},
        {"16 bits", 0x40, 0, 16, uint32_t(Format::A4R4G4B4)},
        {"24 bits", 0x41, 0, 24, uint32_t(Format::R8G8B8)},
        {"32 bits", 0x41, 0, 32, uint32_t(Format::A8R8G8B8)},
        {"8 bits", 0x40, 0, 8, 0},
        {"neither flag", 0x1, uint32_t(Format::DXT1), 32, 0},
    };
    for (const auto& c : aCases) {
        DDSDesc d;
        const std::vector<uint8_t> h = Header(c.nPfFlags, c.nCode, c.nBits);
        ASSERT_TRUE(ZAD::ParseDDSHeader(h.data(), d)) << c.szCase;
        EXPECT_EQ(d.m_nFormat, c.nFormat) << c.szCase;
        EXPECT_EQ(d.m_nWidth, 64u) << c.szCase;
        EXPECT_EQ(d.m_nHeight, 32u) << c.szCase;
    }
    // Each refusal below starts from a header that parses and changes one byte, so no other check
    // can be the cause.
    std::vector<uint8_t> h = Header(0x4, uint32_t(Format::DXT1), 0);
    DDSDesc d;
    h[4] = 123;
    EXPECT_FALSE(ZAD::ParseDDSHeader(h.data(), d)) << "header size";
    h = Header(0x4, uint32_t(Format::DXT1), 0);
    h[3] = 'X';
    EXPECT_FALSE(ZAD::ParseDDSHeader(h.data(), d)) << "magic";
    EXPECT_FALSE(ZAD::ParseDDSHeader(nullptr, d));
}

// ValidateDDSDesc both judges a description and fills in what the header left out. A 64 x 64 DXT5
// level takes a byte per texel, 4096 bytes, and DXT1 half of that, 2048. For A8R8G8B8 the field is
// a row pitch, 16 * 4 = 64. Without the 0x20000 flag a stated count of 7 mips becomes 1, but with
// the flag a count of 0 is refused.
TEST(txDDSReader, DescriptionsAreCompletedAndChecked)
{
    const uint32_t kDxt1 = uint32_t(Format::DXT1), kDxt5 = uint32_t(Format::DXT5), kArgb = uint32_t(Format::A8R8G8B8);
    struct Case {
        const char* szWhat;
        DDSDesc in;
        bool bValid;
        uint32_t nLinear, nMips;
    } cases[] = {
        {"DXT5 without linear size", {0x21007, 64, 64, 0, 0, 7, kDxt5}, true, 4096, 7},
        {"DXT1 without linear size", {0x21007, 64, 64, 0, 0, 7, kDxt1}, true, 2048, 7},
        {"DXT1 1000 x 1000 without linear size", {0x21007, 1000, 1000, 0, 0, 1, kDxt1}, false, 0, 1},
        {"no mip-count flag", {0x1007, 64, 64, 2048, 0, 7, kDxt1}, true, 2048, 1},
        {"A8R8G8B8 pitch flag", {0x100F, 16, 16, 0, 0, 0, kArgb}, true, 64, 1},
        {"A8R8G8B8 without pitch flag", {0x1007, 16, 16, 0, 0, 0, kArgb}, false, 0, 1},
        {"zero mip count", {0x21007, 16, 16, 512, 0, 0, kDxt5}, false, 512, 0},
        {"side over 16384", {0x1007, 32768, 32768, 8, 0, 1, kDxt1}, false, 8, 1},
        {"unknown format", {0x1007, 16, 16, 64, 0, 1, 0}, false, 64, 1},
    };
    // Taken by value because the call writes into the description. The completed fields are
    // compared for valid rows alone, so the numbers in the refused rows are not checked.
    for (Case c : cases) {
        EXPECT_EQ(ZAD::ValidateDDSDesc(c.in), c.bValid) << c.szWhat;
        if (c.bValid) {
            EXPECT_EQ(c.in.m_nPitchOrLinearSize, c.nLinear) << c.szWhat;
            EXPECT_EQ(c.in.m_nMipCount, c.nMips) << c.szWhat;
        }
    }
}

class DDSReaderTest : public zadtest::TextureTest {
protected:
    // Reads the file into the texture, polling until the request ends (the
    // minute's bound only stops a request that never ends).
    static int32_t ReadAll(ZAD::CAsyncDDSReader& r, gfx::Texture* t, const char* szFile)
    {
        const int32_t nId = r.Read(t, szFile);
        // A value that Poll does not return, so a refused start can be told from a read that began
        // and failed with -1.
        if (nId < 0)
            return -100;
        int32_t nStatus = 1;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (nStatus == 1 && std::chrono::steady_clock::now() < deadline) {
            nStatus = r.Poll(nId);
            if (nStatus == 1)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Reporting the end also drops the request, so a second Poll must no longer know the id.
        // If the deadline passed instead, the request still answers 1 and this check fails.
        EXPECT_EQ(r.Poll(nId), 0) << "a finished request is forgotten";
        return nStatus;
    }
    // The default of zero levels asks for the full chain: a 256 target gets nine levels, from 256
    // down to 1.
    gfx::Ref<gfx::Texture> Target(uint32_t nSize, Format f, uint32_t nLevels = 0)
    {
        gfx::Ref<gfx::Texture> t;
        EXPECT_EQ(Gfx().CreateTexture(nSize, nSize, nLevels, 0, f, gfx::Pool::Managed, t), gfx::Result::Ok);
        return t;
    }
};

// 1024 x 1024 DXT1 with 11 levels into a 256 slot: the reads start after
// the head, the 1024 and the 512 levels, and take each level's real size
// even though the header claims a larger linear size.
TEST_F(DDSReaderTest, OnlyTheLevelsThatFitAreReadFromTheirOwnPlaces)
{
    gfxtest::DdsSpec s;
    s.m_nWidth = s.m_nHeight = 1024;
    s.m_Format = Format::DXT1;
    s.m_nLevels = 11;
    s.m_nLinearSize = 1024 * 1024; // twice the real size
    const std::vector<uint8_t> file = gfxtest::MakeDds(s);
    Write("big.dds", file);
    for (bool bAsync : {false, true}) {
        ZAD::CAsyncDDSReader reader(&Gfx(), bAsync);
        gfx::Ref<gfx::Texture> t = Target(256, Format::DXT1);
        ASSERT_EQ(ReadAll(reader, t.Get(), "big.dds"), 2) << bAsync;
        // DXT1 takes half a byte per texel, so the 1024 level has 524288 bytes and the 512 level
        // 131072. The first level that fits the target therefore starts at byte 655488.
        size_t nOffset = 128 + 524288 + 131072;
        // Each level is a quarter of the one before until 4 x 4 fills a single 8-byte block. The 2
        // and 1 levels still take a whole block, hence the three eights.
        const uint32_t kSizes[9] = {32768, 8192, 2048, 512, 128, 32, 8, 8, 8};
        for (uint32_t k = 0; k < 9; ++k) {
            const std::vector<uint8_t> level = LevelBytes(t.Get(), k);
            ASSERT_EQ(level.size(), kSizes[k]);
            EXPECT_TRUE(std::equal(level.begin(), level.end(), file.begin() + std::ptrdiff_t(nOffset)))
                << "level " << k << (bAsync ? " async" : " sync");
            nOffset += kSizes[k];
        }
    }
}

TEST_F(DDSReaderTest, AClearMipCountFlagReadsOneLevel)
{
    gfxtest::DdsSpec s;
    s.m_nWidth = s.m_nHeight = 16;
    s.m_Format = Format::DXT5;
    s.m_nLevels = 5;
    s.m_bMipFlag = false;
    const std::vector<uint8_t> file = gfxtest::MakeDds(s);
    Write("one.dds", file);
    ZAD::CAsyncDDSReader reader(&Gfx(), false);
    gfx::Ref<gfx::Texture> t = Target(16, Format::DXT5);
    ASSERT_EQ(ReadAll(reader, t.Get(), "one.dds"), 2);
    const std::vector<uint8_t> level0 = LevelBytes(t.Get(), 0), level1 = LevelBytes(t.Get(), 1);
    EXPECT_TRUE(std::equal(level0.begin(), level0.end(), file.begin() + 128));
    // The target has a full chain and the file holds data for it, so a level 1 that is still zero
    // shows that the reader stopped after level 0.
    EXPECT_EQ(level1, std::vector<uint8_t>(level1.size(), 0));
}

TEST_F(DDSReaderTest, BadFilesAndTargetsStartNothingOrFail)
{
    gfxtest::DdsSpec s;
    s.m_nWidth = s.m_nHeight = 16;
    s.m_Format = Format::DXT1;
    s.m_nLevels = 5;
    Write("ok.dds", gfxtest::MakeDds(s));
    s.m_nCut = 1;
    Write("short.dds", gfxtest::MakeDds(s));
    // Set back so that the next file is whole and wrong in its width alone, 32 against the
    // target's 16.
    s.m_nCut = 0;
    s.m_nWidth = 32;
    Write("wide.dds", gfxtest::MakeDds(s));
    // Longer than the 128-byte head, so the refusal comes from the content and not from a lack of
    // bytes.
    Write("text.dds", std::string(200, 'x'));
    ZAD::CAsyncDDSReader reader(&Gfx(), false);
    struct Case {
        const char* szFile;
        Format target;
        int32_t nExpected; // -100: Read refused
    } cases[] = {
        {"short.dds", Format::DXT1, -1}, {"wide.dds", Format::DXT1, -1}, {"text.dds", Format::DXT1, -1},
        {"missing.dds", Format::DXT1, -1}, {"ok.dds", Format::DXT5, -1},
    };
    // Each file is new to the reader here, so Read hands out an id and the failure arrives through
    // Poll. The last row reads a good file into a target of another format.
    for (const Case& c : cases) {
        gfx::Ref<gfx::Texture> t = Target(16, c.target);
        EXPECT_EQ(ReadAll(reader, t.Get(), c.szFile), c.nExpected) << c.szFile;
    }
    // Once the heads are cached, Read itself refuses.
    gfx::Ref<gfx::Texture> t = Target(16, Format::DXT1);
    EXPECT_EQ(reader.Read(t.Get(), "short.dds"), -1);
    EXPECT_EQ(reader.Read(t.Get(), "wide.dds"), -1);
    // An id that was not handed out polls the same as a finished one.
    EXPECT_EQ(reader.Poll(12345), 0);
}

// The reads are cancelled straight after they start, while the background read may be at any
// stage. The id must be gone at once, and after three such rounds on one reader a normal read of
// the same file must still complete.
TEST_F(DDSReaderTest, ACancelledRequestFreesItsStagingTexture)
{
    WriteDds("c.dds", 16, 16, Format::DXT1);
    ZAD::CAsyncDDSReader reader(&Gfx(), true);
    gfx::Ref<gfx::Texture> t = Target(16, Format::DXT1, 1);
    for (int i = 0; i < 3; ++i) {
        const int32_t nId = reader.Read(t.Get(), "c.dds");
        ASSERT_GE(nId, 0);
        reader.Cancel(nId);
        EXPECT_EQ(reader.Poll(nId), 0);
    }
    EXPECT_EQ(ReadAll(reader, t.Get(), "c.dds"), 2);
}

// A staging texture is reused only for a read of its own size and format:
// reads of 16, 32 and again 16 pixels each land whole in their targets.
TEST_F(DDSReaderTest, EachReadGetsAStagingTextureOfItsOwnSize)
{
    std::map<uint32_t, std::vector<uint8_t>> files;
    for (uint32_t nSize : {16u, 32u}) {
        gfxtest::DdsSpec s;
        s.m_nWidth = s.m_nHeight = nSize;
        s.m_Format = Format::DXT1;
        s.m_nLevels = 1;
        files[nSize] = gfxtest::MakeDds(s);
        Write(std::to_string(nSize) + ".dds", files[nSize]);
    }
    ZAD::CAsyncDDSReader reader(&Gfx(), true);
    // The order matters: the second 16 follows a 32, so a staging texture picked without regard to
    // size would show in the last read. The expected level sizes are 4 * 4 * 8 = 128 and 8 * 8 * 8
    // = 512 bytes.
    for (uint32_t nSize : {16u, 32u, 16u}) {
        const std::string name = std::to_string(nSize) + ".dds";
        const std::vector<uint8_t>& file = files[nSize];
        gfx::Ref<gfx::Texture> t = Target(nSize, Format::DXT1, 1);
        ASSERT_EQ(ReadAll(reader, t.Get(), name.c_str()), 2) << nSize;
        const std::vector<uint8_t> level = LevelBytes(t.Get(), 0);
        ASSERT_EQ(level.size(), size_t(nSize / 4) * (nSize / 4) * 8);
        EXPECT_TRUE(std::equal(level.begin(), level.end(), file.begin() + 128)) << nSize;
    }
}

} // namespace
