/*
 * Checks how atlas indexes become list entries and what the texture manager then answers for them.
 * The tests write an index.xml and its image into the fixture's temporary folder, have it read by
 * ScanFolders or straight by LoadAtlasIndex, and look the entries up by texture handle. One handle
 * serves both sides: the list gives its rectangle and image, the manager its size, format and
 * texture. Indexes read one after another go into the same list, so a later one overwrites what an
 * earlier one set for a name.
 */
#include <gtest/gtest.h>

#include "ZAD/textures/reTexture.h"
#include "ZAD/textures/reTextureAtlas.h"
#include "tests/ZAD/textures/reTextureTestUtil.h"

namespace {

using ZAD::TextureManager;

class TextureAtlas : public zadtest::TextureTest {
protected:
    // A DDS head alone: its size is read from the head.
    void WriteHead(const std::string& rel, uint32_t w, uint32_t h)
    {
        // A DDS head is 128 bytes, 4 of magic and 124 of header, so the cut leaves size and format
        // readable but no pixels. Such a file serves size and rectangle queries, not a test that
        // needs the texture itself.
        gfxtest::DdsSpec s;
        s.m_nWidth = w;
        s.m_nHeight = h;
        s.m_Format = gfx::Format::DXT1;
        std::vector<uint8_t> b = gfxtest::MakeDds(s);
        b.resize(128);
        Write(rel, b);
    }
};

TEST_F(TextureAtlas, EntriesTakeTheRemapOfTheFolderReadLast)
{
    // The set name picks the folder under Textures/ that is scanned, so it has to be in place
    // before ScanFolders.
    ZAD::g_TextureSet.m_sValue = "Set";
    WriteHead("Textures/Set/atlas.dds", 1024, 512);
    Write("Textures/Set/index.xml", R"(<atlases>
        <low atlas="atlas.dds" remap="0.1,0.1;0.2,0.2"/>
        <texture name="leaf.tga"><normal atlas="atlas.dds" remap="0.25,0;0.75,0.5"/></texture>
        <texture name="bark.tga"><normal atlas="atlas.dds" remap="0.5,0;1,0.5"/></texture>
        <texture name="moss.tga"><normal atlas="atlas.dds" remap="0,0;1,1"/><low atlas="atlas.dds" remap="0,0.5"/></texture>
        </atlases>)");
    TextureManager::ScanFolders();
    // None of the three .tga files exists on disk; the names are known from the index alone.
    const int32_t nLeaf = TextureManager::LoadTexture(0, "leaf.tga");
    const int32_t nBark = TextureManager::LoadTexture(0, "bark.tga");
    const int32_t nMoss = TextureManager::LoadTexture(0, "moss.tga");
    const float* r = TextureManager::GetUVRect(nBark);
    EXPECT_TRUE(r[0] == 0.5f && r[1] == 0.0f && r[2] == 1.0f && r[3] == 0.5f);
    r = TextureManager::GetUVRect(nMoss); // the later element wins, unmatched fields stay
    EXPECT_TRUE(r[0] == 0.0f && r[1] == 0.5f && r[2] == 1.0f && r[3] == 1.0f);
    // The size is the atlas size times the rectangle's extent: (0.75 - 0.25) * 1024 = 512 and (0.5
    // - 0) * 512 = 256.
    const ZUB::Point size = TextureManager::GetTextureSize(nLeaf);
    EXPECT_EQ(size.x, 512);
    EXPECT_EQ(size.y, 256);
    // Asking again must not scale a second time, which would give 256.
    EXPECT_EQ(TextureManager::GetTextureSize(nLeaf).x, 512);
    EXPECT_EQ(TextureManager::GetTextureFormat(nLeaf), uint32_t(gfx::Format::DXT1));

    // A second folder naming the same texture fills the same entry.
    ZAD::TextureAtlasList& list = *TextureManager::MainAtlas();
    Write("Other/index.xml", R"(<a><texture name="bark.tga"><low atlas="atlas.dds" remap="0,0;0.5,0.5"/></texture></a>)");
    ZAD::LoadAtlasIndex(list, "Other/", 0);
    r = list.GetRect(nBark);
    EXPECT_TRUE(r[0] == 0.0f && r[1] == 0.0f && r[2] == 0.5f && r[3] == 0.5f);
    EXPECT_NE(list.GetImage(nBark), list.GetImage(nLeaf)) << "the image belongs to the folder read last";
    // A handle before the first entry or past the last reads as the whole image without a texture,
    // so a caller gets four usable floats either way.
    for (int32_t nBad : {-1, int32_t(list.Size()), int32_t(list.Size()) + 10}) {
        r = list.GetRect(nBad);
        EXPECT_TRUE(r[0] == 0.0f && r[1] == 0.0f && r[2] == 1.0f && r[3] == 1.0f) << nBad;
        EXPECT_EQ(list.GetImageTexture(nBad), nullptr);
    }
}

TEST_F(TextureAtlas, AMalformedIndexKeepsTheEntriesBeforeTheError)
{
    WriteDds("Bad/atlas.dds", 64, 64, gfx::Format::DXT1);
    Write("Bad/index.xml", R"(<a><texture name="x.tga"><normal atlas="atlas.dds" remap="0.5,0.5;1,1"/></texture>
<texture name="y.tga"><normal atlas="atlas.dds" remap="0,0;1,1"></texture></a>)");
    ZAD::TextureAtlasList& list = *TextureManager::MainAtlas();
    // x.tga is complete when the parser stops at the unclosed element on the second line, so its
    // entry has to survive.
    const std::string log = zadtest::LogOf([&] { ZAD::LoadAtlasIndex(list, "Bad/", 0); });
    EXPECT_NE(log.find("Error parsing xml file: Bad/index.xml (2 : "), std::string::npos) << log;
    const int32_t h = LowLevel().Find("s", "x.tga");
    ASSERT_GE(h, 0);
    EXPECT_EQ(list.GetRect(h)[0], 0.5f);
    // The full 64 texel image comes back, not the 32 texels the rectangle covers.
    gfx::Texture* t = TextureManager::GetD3DTexture(h);
    ASSERT_TRUE(t) << "the atlas image stands for the sub-texture";
    EXPECT_EQ(t->GetDesc().m_nWidth, 64u);
}

// Texture and image names of an index are paths data names: a name leading
// outside the game's folders is refused with the log line and makes no
// texture; the entries around it still load.
TEST_F(TextureAtlas, NamesOutsideTheGameAreRefused)
{
    WriteDds("Evil/atlas.dds", 64, 64, gfx::Format::DXT1);
    Write("Evil/index.xml", R"(<a>
<texture name="../../outside.tga"><normal atlas="atlas.dds" remap="0,0;1,1"/></texture>
<texture name="/etc/outside.tga"><normal atlas="atlas.dds" remap="0,0;1,1"/></texture>
<texture name="far.tga"><normal atlas="../../../outside/atlas.dds" remap="0,0;1,1"/></texture>
<texture name="back.tga"><normal atlas="..\..\atlas.dds" remap="0,0;1,1"/></texture>
<texture name="near.tga"><normal atlas="atlas.dds" remap="0.5,0.5;1,1"/></texture></a>)");
    ZAD::TextureAtlasList& list = *TextureManager::MainAtlas();
    const std::string log = zadtest::LogOf([&] { ZAD::LoadAtlasIndex(list, "Evil/", 0); });
    // An atlas name is joined to its index folder before the check, hence the Evil/ in the last
    // two paths; a texture name is checked as written.
    for (const char* szPath : {"../../outside.tga", "/etc/outside.tga", "Evil/../../../outside/atlas.dds",
                               "Evil/..\\..\\atlas.dds"}) {
        EXPECT_NE(log.find(std::string("Refused path ") + szPath), std::string::npos) << szPath << "\n" << log;
        EXPECT_LT(LowLevel().Find("s", szPath), 0) << szPath;
    }
    // Only the image name was refused here, so the texture keeps its record, with image -1.
    for (const char* szName : {"far.tga", "back.tga"}) {
        const int32_t h = LowLevel().Find("s", szName);
        ASSERT_GE(h, 0) << szName;
        EXPECT_EQ(list.GetImage(h), -1) << szName;
    }
    // The good entry stands last in the index, so finding it shows that the four refusals did not
    // end the read.
    const int32_t h = LowLevel().Find("s", "near.tga");
    ASSERT_GE(h, 0);
    EXPECT_EQ(list.GetRect(h)[0], 0.5f);
    EXPECT_GE(list.GetImage(h), 0);
}

} // namespace
