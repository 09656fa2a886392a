/*
 * Drives the texture manager through its static interface and checks what a handle means over its
 * life: how a name leads to one, what a bad one reads as, and how it outlasts the texture behind
 * it. LoadTexture gives the handle; GetD3DTexture gives the texture, loading it again after a
 * release or falling back to the error texture; GetLoadedTexture reports without loading. Some
 * tests look beneath the manager through LowLevel to count records or find them by key. Those that
 * need streaming call Start again, which replaces the manager and its records.
 */
#include <gtest/gtest.h>

#include <climits>
#include <map>

#include "ZAD/textures/reTexture.h"
#include "tests/ZAD/textures/reTextureTestUtil.h"

namespace {

using gfx::Format;
using ZAD::TextureManager;

class TextureManagerTest : public zadtest::TextureTest {};

// A dynamic texture manager that remembers the priorities it was given.
struct SpyDtm : ZAD::IDynamicTextureManager {
    // Static because the manager owns the spy its factory made and a test holds no pointer to it.
    // The map therefore outlives the manager and has to be cleared before use.
    static inline std::map<int32_t, float> s_Priorities;
    void AllocateSlots(gfx::Device*) override {}
    void Flush() override {}
    void OnLostDevice() override {}
    void OnResetDevice() override {}
    gfx::Texture* GetTexture(int32_t) override { return nullptr; }
    const float* GetUVRect(int32_t) override { return nullptr; }
    void Uncache(int32_t) override {}
    void SetPriority(int32_t h, float f) override { s_Priorities[h] = f; }
    void Update() override {}
    void ResetPriorities() override {}
    void AddObject(ZAD::DtmObject) override {}
    void RemoveObject(ZAD::DtmObject) override {}
};

TEST_F(TextureManagerTest, EmptyNamesAndFoldersGiveNoHandleAndNoRecord)
{
    // "Textures/" is a folder with no file name after it, so it counts as no name at all.
    for (const char* szName : {static_cast<const char*>(nullptr), "", "Textures/"})
        EXPECT_EQ(TextureManager::LoadTexture(0, szName), -1);
    // This also shows that starting the fixture makes no record by itself.
    EXPECT_EQ(LowLevel().Count(), 0);
}

TEST_F(TextureManagerTest, StreamedAndStaticRequestsShareARecordOnlyWithStreamingOff)
{
    WriteDds("Foo.dds");
    EXPECT_EQ(TextureManager::LoadTexture(0, "Foo.dds"), TextureManager::LoadTexture(1, "Foo.dds"));
    // The restart replaces the manager but keeps the folder, so Foo.dds is still there to load.
    Start(gfx::Caps(), true);
    EXPECT_NE(TextureManager::LoadTexture(0, "Foo.dds"), TextureManager::LoadTexture(1, "Foo.dds"));
    // With two records for one name the search returns the streamed one, and it ignores case.
    EXPECT_EQ(TextureManager::FindTexture("foo.DDS"), TextureManager::LoadTexture(1, "Foo.dds"));
}

TEST_F(TextureManagerTest, MissingTexturesShowTheErrorTextureWhoseRecordIsMadeOnce)
{
    WriteDds("Common/ui/system/error.dds", 8, 8);
    // A handle of -1 yields the error texture. Asking for it now gets its record made before the
    // count below is taken.
    gfx::Texture* pError = TextureManager::GetD3DTexture(-1);
    ASSERT_TRUE(pError);
    EXPECT_EQ(pError->GetDesc().m_nWidth, 8u);
    const int32_t nMissing = TextureManager::LoadTexture(0, "missing.tga");
    const int32_t nCount = LowLevel().Count();
    EXPECT_EQ(TextureManager::GetD3DTexture(nMissing), pError);
    EXPECT_EQ(TextureManager::GetD3DTexture(-1), pError);
    EXPECT_EQ(LowLevel().Count(), nCount);
    // A damaged file: no texture, the info line in the log.
    Write("bad.dds", std::string(300, 'x'));
    // The file's 300 bytes are more than a 128-byte DDS head, so it is refused for its content,
    // not its length.
    std::string log = zadtest::LogOf([&] {
        const int32_t h = TextureManager::LoadTexture(0, "bad.dds");
        EXPECT_EQ(TextureManager::GetD3DTexture(h), pError);
    });
    EXPECT_NE(log.find("Can't get image info for texture bad.dds (file name: bad.dds)"), std::string::npos) << log;
}

TEST_F(TextureManagerTest, HandlesOutsideTheRecordsReadAsNone)
{
    WriteDds("Common/ui/system/error.dds", 8, 8);
    WriteDds("a.dds", 16, 4);
    const int32_t h = TextureManager::LoadTexture(0, "a.dds");
    const ZUB::Point size = TextureManager::GetTextureSize(h);
    EXPECT_TRUE(size.x == 16 && size.y == 4 && size.z == INT_MAX);
    EXPECT_EQ(TextureManager::GetTextureFormat(h), uint32_t(Format::A8R8G8B8));
    // Fetched before the list of bad handles is built: loading the error texture can add a record,
    // and Count() has to stay the first handle past the end.
    gfx::Texture* pError = TextureManager::GetD3DTexture(-1);
    ASSERT_TRUE(pError);
    for (int32_t nBad : {-1, -7, LowLevel().Count(), INT_MAX}) {
        const ZUB::Point p = TextureManager::GetTextureSize(nBad);
        EXPECT_TRUE(p.x == 0 && p.y == 0 && p.z == INT_MAX) << nBad;
        EXPECT_EQ(TextureManager::GetTextureFormat(nBad), 0u);
        EXPECT_EQ(TextureManager::GetTextureName(nBad), "");
        EXPECT_EQ(TextureManager::GetD3DTexture(nBad), pError);
        // The release must leave the error texture alone, as the next pass compares with the same
        // pointer.
        TextureManager::ReleaseTexture(nBad);
        const float* r = TextureManager::GetUVRect(nBad);
        EXPECT_TRUE(r[0] == 0 && r[1] == 0 && r[2] == 1 && r[3] == 1);
    }
}

TEST_F(TextureManagerTest, AReleasedTextureLoadsAgainUnderItsHandle)
{
    WriteDds("r.dds");
    const int32_t h = TextureManager::LoadTexture(0, "r.dds");
    // The reference keeps the released texture alive. Without it the new one could land at the
    // same address, and the comparison below would fail by chance.
    gfx::Ref<gfx::Texture> first = TextureManager::GetD3DTexture(h);
    ASSERT_TRUE(first);
    TextureManager::ReleaseTexture(h);
    EXPECT_EQ(TextureManager::GetLoadedTexture(h), nullptr);
    gfx::Texture* second = TextureManager::GetD3DTexture(h);
    ASSERT_TRUE(second);
    EXPECT_NE(second, first.Get());
    // A release drops the texture but not the record, so the name still leads to the same handle.
    EXPECT_EQ(TextureManager::LoadTexture(0, "r.dds"), h);
    TextureManager::ReloadTexture("r.dds");
    EXPECT_EQ(TextureManager::GetLoadedTexture(h), nullptr);
}

TEST_F(TextureManagerTest, MaterialPrioritiesUseTheScalesMagnitude)
{
    // The factory is used when the manager is created, so it has to be set before Start.
    ZAD::SetDynamicTextureFactory([](ZAD::CTextureLowLevel*) -> std::unique_ptr<ZAD::IDynamicTextureManager> {
        return std::make_unique<SpyDtm>();
    });
    Start(gfx::Caps(), true);
    SpyDtm::s_Priorities.clear();
    ZAD::MaterialTextures m;
    m.m_fPriorityScale = -2.0f;
    const char* kNames[6] = {"d.dds", "n.dds", "g.dds", "c.dds", "o.dds", "s.dds"};
    for (int i = 0; i < 6; ++i) {
        WriteDds(kNames[i]);
        // Slot 2 stays empty to show that a handle of -1 is given no priority: five entries
        // result, not six.
        m.m_nTextures[i] = i == 2 ? -1 : TextureManager::LoadTexture(1, kNames[i]);
    }
    TextureManager::SetMaterialPriority(&m, 10.0f);
    // The base is 10 * |-2| = 20, and each slot has its own weight: 1, 0.8, 0.9, 1.2 and 0.7 give
    // 20, 16, 18, 24 and 14. The 0 belongs to the empty slot and is not compared.
    const float kExpected[6] = {20.0f, 16.0f, 0.0f, 18.0f, 24.0f, 14.0f};
    // The size is checked before the loop because operator[] would add a missing handle to the
    // map.
    EXPECT_EQ(SpyDtm::s_Priorities.size(), 5u);
    for (int i = 0; i < 6; ++i)
        if (m.m_nTextures[i] >= 0) {
            EXPECT_FLOAT_EQ(SpyDtm::s_Priorities[m.m_nTextures[i]], kExpected[i]) << i;
        }
    TextureManager::SetMaterialPriority(nullptr, 1.0f);
}

TEST_F(TextureManagerTest, ASkyWithoutWaterIsFetchedOnceTheOthersAreIn)
{
    // With the reader off the outcome hangs on the number of ticks, not on timing.
    ZAD::g_bUseAsyncReader = false;
    const std::vector<uint8_t> tga = gfxtest::MakeTga(4, 4, 24, false, std::vector<uint8_t>(48, 1));
    Write("Sky/day.tga", tga);
    Write("Sky/day.top.tga", tga);
    // With no prefetch under way the sky counts as fetched.
    EXPECT_TRUE(TextureManager::IsSkyboxFetched());
    TextureManager::PrefetchSkybox("Sky/day");
    TextureManager::PrefetchSkybox("Sky/night"); // one prefetch at a time
    EXPECT_FALSE(TextureManager::IsSkyboxFetched());
    // The limit of four ticks makes a prefetch that waits for the absent water image fail the
    // check below instead of hanging the test.
    for (int i = 0; i < 4 && !TextureManager::IsSkyboxFetched(); ++i)
        TextureManager::Tick();
    EXPECT_TRUE(TextureManager::IsSkyboxFetched());
    const int32_t h = TextureManager::FindTexture("Sky/day.top.tga");
    ASSERT_GE(h, 0);
    EXPECT_TRUE(TextureManager::GetLoadedTexture(h));
    EXPECT_EQ(TextureManager::FindTexture("Sky/day.water.tga"), -1);
    // The missing record shows that the second prefetch was dropped while the first one ran.
    EXPECT_EQ(TextureManager::FindTexture("Sky/night.tga"), -1);
}

// Streamed textures drawn from one rectangle of one fallback atlas image
// share the first such texture's handle; a full-image rectangle, another
// rectangle or another image keeps its own. The atlas image here is the
// loader's first record (handle 0).
TEST_F(TextureManagerTest, StreamedTexturesInOneFallbackRectangleShareTheFirstHandle)
{
    // This Start scans the folders before the index exists, so the scan is repeated below once the
    // files are written.
    Start(gfx::Caps(), true);
    WriteDds("Textures/Fallback/atlas.dds", 64, 64, Format::DXT1);
    WriteDds("Textures/Fallback/other.dds", 64, 64, Format::DXT1);
    for (const char* szName : {"a.dds", "b.dds", "e.dds", "c.dds", "d.dds", "f.dds"})
        WriteDds(szName);
    Write("Textures/Fallback/index.xml", R"(<a>
<texture name="a.dds"><normal atlas="atlas.dds" remap="0,0;0.5,0.5"/></texture>
<texture name="b.dds"><normal atlas="atlas.dds" remap="0,0;0.5,0.5"/></texture>
<texture name="e.dds"><normal atlas="other.dds" remap="0,0;0.5,0.5"/></texture>
<texture name="c.dds"><normal atlas="atlas.dds" remap="0,0;1,1"/></texture>
<texture name="d.dds"><normal atlas="atlas.dds" remap="0,0;1,1"/></texture>
<texture name="f.dds"><normal atlas="atlas.dds" remap="0.5,0;1,0.5"/></texture></a>)");
    ZAD::CTextureLowLevel& ll = LowLevel();
    // Loading both images ahead of the scan makes atlas.dds record 0, the lowest valid handle. A
    // search that took 0 for none would miss the sharing.
    for (const char* szImage : {"Textures/Fallback/atlas.dds", "Textures/Fallback/other.dds"})
        ASSERT_TRUE(ll.GetTexture(ll.GetOrCreate(szImage, ZAD::kLoadStreamed))) << szImage;
    ASSERT_EQ(ll.Find("d", "Textures/Fallback/atlas.dds"), 0);
    TextureManager::ScanFolders();
    // Only b.dds matches an earlier name in both image and partial rectangle: e.dds differs in
    // image, f.dds in rectangle, and c.dds and d.dds agree with each other but cover the full
    // image.
    const struct {
        const char* szName;
        const char* szSharedWith; // null: its own handle
    } cases[] = {
        {"a.dds", nullptr}, {"b.dds", "a.dds"}, {"e.dds", nullptr},
        {"c.dds", nullptr}, {"d.dds", nullptr}, {"f.dds", nullptr},
    };
    for (const auto& c : cases) {
        // The scan has already made a streamed record, under key "d", for the indexed name. So
        // b.dds has a handle of its own, and LoadTexture passes it over for that of a.dds.
        const int32_t nOwn = ll.Find("d", c.szName);
        ASSERT_GE(nOwn, 0) << c.szName;
        EXPECT_EQ(TextureManager::LoadTexture(ZAD::kLoadStreamed, c.szName),
                  c.szSharedWith ? ll.Find("d", c.szSharedWith) : nOwn)
            << c.szName;
    }
}

} // namespace
