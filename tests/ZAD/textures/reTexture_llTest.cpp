/*
 * Checks the loader beneath the texture manager: how a name resolves to a file, which record a
 * name and load kind lead to, and how the image becomes a texture. GetOrCreate gives a record's
 * handle, Record shows its state and GetTexture its texture. Asynchronous loads move on in
 * PollAsyncLoads, so their tests switch the reader off and count polls. Normal maps, here the
 * .norm.tga files, are compressed to DXT5 and compared as raw blocks through LevelBytes.
 */
#include <gtest/gtest.h>

#include "ZAD/textures/reTexture_ll.h"
#include "tests/ZAD/textures/reTextureTestUtil.h"

namespace {

using gfx::Format;

class TextureLowLevel : public zadtest::TextureTest {};

TEST_F(TextureLowLevel, NamesResolveInTheirFixedOrder)
{
    ZAD::g_TextureSet.m_sValue = "Hi";
    // One byte of content is enough, as resolving a name does not need a valid image.
    Write("skytga", "x");
    Write("rock.dds", "x");
    Write("Textures/Hi/grass.tga", "x");
    Write("Textures/Hi/sand.dds", "x");
    Write("both.tga", "x");
    Write("both.dds", "x");
    // A name without a dot gets "tga" put straight after it, so sky finds skytga. Otherwise the
    // extension may be swapped, with tga taken before dds as both.png shows, and the texture set's
    // folder is searched as well. No match gives an empty path.
    struct Case {
        const char* szName;
        const char* szFile;
    } cases[] = {
        {"sky", "skytga"},           {"rock.tga", "rock.dds"}, {"grass.dds", "Textures/Hi/grass.tga"},
        {"sand.tga", "Textures/Hi/sand.dds"}, {"both.png", "both.tga"}, {"nothing.tga", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZAD::ResolveTextureFile(c.szName), c.szFile) << c.szName;
}

TEST_F(TextureLowLevel, AnUpperCaseDdsFileIsStreamedOnlyFromTheSecondRequest)
{
    WriteDds("a.DDS");
    WriteDds("b.dds");
    ZAD::CTextureLowLevel& ll = LowLevel();
    std::string log;
    int32_t h = -1;
    log = zadtest::LogOf([&] {
        h = ll.GetOrCreate("a.DDS", ZAD::kLoadStreamed);
        EXPECT_FALSE(ll.Record(h).m_bStreamable);
        // This second request is what switches the record to streaming and writes the log line, so
        // it has to stay inside the capture.
        EXPECT_EQ(ll.GetOrCreate("A.dds", ZAD::kLoadStreamed), h) << "keys ignore case";
    });
    EXPECT_TRUE(ll.Record(h).m_bStreamable);
    EXPECT_NE(log.find("LowLevel::warring: texture a.DDS switched to DTM\n"), std::string::npos) << log;
    EXPECT_TRUE(ll.Record(ll.GetOrCreate("b.dds", ZAD::kLoadStreamed)).m_bStreamable);
    // Streaming is off in this fixture, yet the two kinds have separate records: merging them is
    // the manager's work, not the loader's.
    EXPECT_NE(ll.GetOrCreate("b.dds", ZAD::kLoadStatic), ll.GetOrCreate("b.dds", ZAD::kLoadStreamed));
    // A kind outside the known ones gives no handle.
    EXPECT_EQ(ll.GetOrCreate("b.dds", 4), -1);

    // Kind 2 without a file is a plain record under its "a" key.
    const int32_t nNoFile = ll.GetOrCreate("nowhere", ZAD::kLoadAsync);
    EXPECT_FALSE(ll.Record(nNoFile).m_bAsync);
    EXPECT_EQ(ll.Find("a", "nowhere"), nNoFile);
    EXPECT_TRUE(ll.Record(ll.GetOrCreate("b.dds", ZAD::kLoadAsyncDeferred)).m_bAsync);
}

// Pixels of a normal map, top row first, B G R.
std::vector<uint8_t> NormalPixels(uint32_t w, uint32_t h)
{
    // Both multipliers are odd, so green and red each repeat only after 256 pixels. The maps made
    // here have at most 256, so a flipped or misplaced row changes the result. Pixel 1, for
    // example, is 201, 37, 104.
    std::vector<uint8_t> px(size_t(w) * h * 3);
    for (uint32_t i = 0; i < w * h; ++i) {
        px[i * 3 + 0] = uint8_t(200 + i % 7);
        px[i * 3 + 1] = uint8_t((i * 37) % 256);
        px[i * 3 + 2] = uint8_t((i * 91 + 13) % 256);
    }
    return px;
}

TEST_F(TextureLowLevel, ANormalMapBlockIsEncodedByTheTables)
{
    // One 4 x 4 block: red (X) runs 10, 20, ... 160, green (Y) 0, 16, ... 240.
    std::vector<uint8_t> px(16 * 3);
    for (uint32_t i = 0; i < 16; ++i) {
        px[i * 3 + 0] = 128;
        px[i * 3 + 1] = uint8_t(i * 16);
        px[i * 3 + 2] = uint8_t(10 + i * 10);
    }
    const std::vector<uint8_t> file = gfxtest::MakeTga(4, 4, 24, true, px);
    gfx::Ref<gfx::Texture> t = ZAD::CompressNormalMapDXT5(Gfx(), file.data(), file.size(), 4, 4);
    ASSERT_TRUE(t);
    // The levels are 4 x 4, 2 x 2 and 1 x 1.
    EXPECT_EQ(t->LevelCount(), 3u);
    // Alpha: 160 and 10, then t = ((v - 10) * 466 + 5000) / 10000 per texel
    // gives 0 0 1 1 2 2 3 3 4 4 5 5 6 6 7 7 -> codes 1 1 7 7 6 6 5 5 4 4 3 3 2 2 0 0.
    // Colour: (240 >> 2) << 5 = 0x0780 and 0; s = (v) * 41 gives codes
    // 1 1 1 3 3 3 3 3 2 2 2 2 2 0 0 0.
    const uint8_t expect[16] = {160,  10,   0xC9, 0x6F, 0xB7, 0xE4, 0x26, 0x01,
                                0x80, 0x07, 0x00, 0x00, 0xD5, 0xFF, 0xAA, 0x02};
    // The first alpha endpoint is the larger, which selects DXT5's eight-step alpha: code 0 is
    // 160, code 1 is 10, and a step t from 1 to 6 is code 8 - t. Codes are packed from the lowest
    // bit up, three bits each, so 1 1 7 7 6 6 5 5 becomes C9 6F B7. Colour codes take two bits, so
    // the first row's 1 1 1 3 becomes D5.
    const std::vector<uint8_t> block = LevelBytes(t.Get(), 0);
    EXPECT_EQ(block, std::vector<uint8_t>(expect, expect + 16));
}

TEST_F(TextureLowLevel, NormalMapsReadTheSameEitherWayUpAndOddFilesTakeThePlainPath)
{
    const std::vector<uint8_t> px = NormalPixels(16, 8);
    Write("up.norm.tga", gfxtest::MakeTga(16, 8, 24, false, px));
    // The same pixels with the other row order in the file have to give the same blocks.
    Write("down.norm.tga", gfxtest::MakeTga(16, 8, 24, true, px));
    std::vector<uint8_t> rle = gfxtest::MakeTga(16, 8, 24, true, px);
    rle[2] = 10; // run-length type with raw data: no normal map
    Write("rle.norm.tga", rle);
    std::vector<uint8_t> shortFile = gfxtest::MakeTga(16, 8, 24, true, px);
    // One byte less than the 16 * 8 * 3 bytes of pixels the header calls for.
    shortFile.pop_back();
    Write("short.norm.tga", shortFile);
    ZAD::CTextureLowLevel& ll = LowLevel();
    gfx::Texture* up = ll.GetTexture(ll.GetOrCreate("up.norm.tga", 0));
    gfx::Texture* down = ll.GetTexture(ll.GetOrCreate("down.norm.tga", 0));
    ASSERT_TRUE(up && down);
    EXPECT_EQ(up->GetFormat(), Format::DXT5);
    // The levels are 16, 8, 4, 2 and 1 across.
    EXPECT_EQ(up->LevelCount(), 5u);
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ(LevelBytes(up, i), LevelBytes(down, i)) << i;
    // The smallest level is written too (not left empty).
    EXPECT_NE(LevelBytes(up, 4), std::vector<uint8_t>(16, 0));
    gfx::Texture* odd = ll.GetTexture(ll.GetOrCreate("rle.norm.tga", 0));
    // No texture and a texture in another format both pass; what counts is that the normal map
    // encoder did not take the file.
    EXPECT_TRUE(!odd || odd->GetFormat() != Format::DXT5);
    gfx::Texture* cut = ll.GetTexture(ll.GetOrCreate("short.norm.tga", 0));
    EXPECT_TRUE(!cut || cut->GetFormat() != Format::DXT5);
}

TEST_F(TextureLowLevel, ATextureAboveTheDeviceLimitKeepsItsAspect)
{
    gfx::Caps caps;
    caps.m_nMaxTextureWidth = caps.m_nMaxTextureHeight = 16;
    // The limits belong to the device, so it is restarted with them before a record is made.
    Start(caps, false);
    Write("wide.tga", gfxtest::MakeTga(64, 16, 24, false, std::vector<uint8_t>(64 * 16 * 3, 90)));
    Write("tall.norm.tga", gfxtest::MakeTga(8, 32, 24, false, NormalPixels(8, 32)));
    ZAD::CTextureLowLevel& ll = LowLevel();
    // 64 x 16 is divided by 4 and 8 x 32 by 2. The second file is a normal map, so the limit is
    // checked on that path too.
    for (auto [szName, w, h] : {std::tuple{"wide.tga", 16u, 4u}, std::tuple{"tall.norm.tga", 4u, 16u}}) {
        const int32_t nHandle = ll.GetOrCreate(szName, 0);
        const ZAD::TextureRecord& r = ll.GetRecord(nHandle);
        EXPECT_EQ(r.m_nWidth, w) << szName;
        EXPECT_EQ(r.m_nHeight, h) << szName;
        gfx::Texture* t = ll.GetTexture(nHandle);
        ASSERT_TRUE(t) << szName;
        EXPECT_EQ(t->GetDesc().m_nWidth, w) << szName;
        EXPECT_EQ(t->GetDesc().m_nHeight, h) << szName;
    }
    // 2^31 has to shrink by 2^27 to reach 16, which would take the height of 3 to 0, so it is held
    // at 1.
    uint32_t w = 1u << 31, h = 3;
    EXPECT_TRUE(ZAD::GetClampedImageSize(caps, w, h));
    EXPECT_EQ(w, 16u);
    EXPECT_EQ(h, 1u);
}

TEST_F(TextureLowLevel, AFailedAsynchronousLoadIsStartedAgain)
{
    ZAD::g_bUseAsyncReader = false;
    Write("sky.tga", "not an image");
    ZAD::CTextureLowLevel& ll = LowLevel();
    const int32_t h = ll.GetOrCreate("sky.tga", ZAD::kLoadAsync);
    ASSERT_TRUE(ll.Record(h).m_bAsync);
    // A request number of 0 or more means a read is under way, a negative one that there is none.
    EXPECT_GE(ll.Record(h).m_nReadRequest, 0);
    ll.PollAsyncLoads(); // the read ends, the file is no image
    EXPECT_FALSE(ll.Record(h).m_pTexture);
    EXPECT_LT(ll.Record(h).m_nReadRequest, 0);
    Write("sky.tga", gfxtest::MakeTga(8, 8, 32, false, std::vector<uint8_t>(8 * 8 * 4, 7)));
    ll.PollAsyncLoads(); // a new read starts
    EXPECT_GE(ll.Record(h).m_nReadRequest, 0);
    // The poll that starts a read does not finish it, so the retry takes two polls.
    ll.PollAsyncLoads();
    ASSERT_TRUE(ll.Record(h).m_pTexture);
    EXPECT_EQ(ll.Record(h).m_nWidth, 8u);
    EXPECT_EQ(ll.Record(h).m_nFormat, uint32_t(Format::A8R8G8B8));
}

// Each tick polls every load in flight: one that fails does not hold up a
// later one that is ready.
TEST_F(TextureLowLevel, AFailedAsynchronousLoadDoesNotHoldUpTheNext)
{
    ZAD::g_bUseAsyncReader = false;
    Write("moon.tga", "not an image");
    Write("sun.tga", gfxtest::MakeTga(8, 8, 32, false, std::vector<uint8_t>(8 * 8 * 4, 7)));
    ZAD::CTextureLowLevel& ll = LowLevel();
    const int32_t nMoon = ll.GetOrCreate("moon.tga", ZAD::kLoadAsync);
    const int32_t nSun = ll.GetOrCreate("sun.tga", ZAD::kLoadAsync);
    // moon.tga was requested first: a poll that stopped at its failure would leave sun.tga without
    // a texture after this single call.
    ll.PollAsyncLoads();
    EXPECT_FALSE(ll.Record(nMoon).m_pTexture);
    ASSERT_TRUE(ll.Record(nSun).m_pTexture);
    EXPECT_EQ(ll.Record(nSun).m_nWidth, 8u);
}

// Every block of every level is written, also once a narrow map's levels
// stop halving across and only halve down.
TEST_F(TextureLowLevel, EveryBlockOfEveryNormalMapLevelIsWritten)
{
    const std::vector<uint8_t> file = gfxtest::MakeTga(4, 32, 24, false, NormalPixels(4, 32));
    gfx::Ref<gfx::Texture> t = ZAD::CompressNormalMapDXT5(Gfx(), file.data(), file.size(), 4, 32);
    ASSERT_TRUE(t);
    // The levels are 4 x 32, 2 x 16, 1 x 8, 1 x 4, 1 x 2 and 1 x 1: from the third on, the width
    // stays 1 while the height halves.
    ASSERT_EQ(t->LevelCount(), 6u);
    const std::vector<uint8_t> empty(16, 0);
    for (uint32_t nLevel = 0; nLevel < 6; ++nLevel) {
        const std::vector<uint8_t> level = LevelBytes(t.Get(), nLevel);
        // A DXT5 block is 16 bytes. The levels hold 8, 4, 2, 1, 1 and 1 blocks, and one still all
        // zero counts as unwritten.
        for (size_t b = 0; b < level.size(); b += 16)
            EXPECT_NE(std::vector<uint8_t>(level.begin() + std::ptrdiff_t(b), level.begin() + std::ptrdiff_t(b + 16)), empty)
                << "level " << nLevel << " block " << b / 16;
    }
}

} // namespace
