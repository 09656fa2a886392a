/*
 * Drives the dynamic texture manager, which streams textures into a fixed pool of slots grouped by
 * size and format. A test sets the DTM variables first, since the pool is made when the manager
 * starts, then calls StartDtm, loads a texture and runs frames. In each frame a priority is set
 * and Update may begin a load; the texture shows a fallback until it has a current slot. The
 * remaining tests cover the sizing arithmetic, device resets, the request flag that rebuilds the
 * pool, and the script table that controls it all.
 */
#include "ZAD/textures/txDynamicTextures.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <future>
#include <thread>
#include <map>

#include "tests/ZAD/frame/reScriptTestUtil.h"
#include "tests/ZAD/textures/reTextureTestUtil.h"

namespace {

using ZAD::CDynamicTextureManager;

// Fixture whose start is left to each test. Several manager settings are globals, so a value set
// by one test would reach the next if TearDown did not put it back.
class DynamicTextureTest : public zadtest::TextureTest {
protected:
    // Empty on purpose: starting here would build the slot pool before a test could set the
    // variables that shape it.
    void SetUp() override {}
    void TearDown() override
    {
        m_pScript.reset();
        ZAD::g_fDtmPriorityBoost = 1.7f;
        ZAD::g_bDtmAccurate = true;
        ZAD::g_bDtmReallocRequest = false;
        // Tests of the arithmetic alone do not start a device, so the base has nothing to take
        // down for them.
        if (!m_Path.empty())
            TextureTest::TearDown();
    }
    // The texture manager with the real streaming manager.
    void StartDtm(bool bStreaming = true, const gfx::Caps& caps = gfx::Caps())
    {
        // Installed before Start, so that the texture manager finds the streaming manager when it
        // is created.
        ZAD::InstallDynamicTextureManager();
        Start(caps, bStreaming);
    }
    static CDynamicTextureManager& Dtm() { return *ZAD::GetDynamicTextureManager(); }
    // Made on first use, with the DTM table registered. Tests that just need to set variables
    // before the start use a ScriptState of their own instead.
    zadtest::ScriptState& Script()
    {
        if (!m_pScript) {
            m_pScript = std::make_unique<zadtest::ScriptState>();
            ZAD::RegisterDtmLua(m_pScript->L());
        }
        return *m_pScript;
    }
    // Slots per (size, format).
    static std::map<std::pair<int, gfx::Format>, int> SlotCounts()
    {
        std::map<std::pair<int, gfx::Format>, int> counts;
        for (const auto& s : Dtm().Slots())
            ++counts[{s.m_nSize, s.m_Format}];
        return counts;
    }
    // A streamed DDS record of a 256 x 256 DXT1 file with its chain.
    int32_t StreamedTexture(const char* szName = "Textures/rock.dds")
    {
        gfxtest::DdsSpec s;
        s.m_nWidth = s.m_nHeight = 256;
        s.m_Format = gfx::Format::DXT1;
        // Nine levels is the whole chain of 256: 256, 128, 64, 32, 16, 8, 4, 2 and 1.
        s.m_nLevels = 9;
        Write(szName, gfxtest::MakeDds(s));
        return ZAD::TextureManager::LoadTexture(ZAD::kLoadStreamed, szName);
    }
    // Frames until the texture has a current slot; the background reader
    // may be slow on a loaded machine, so only a load that never ends
    // reaches the minute's bound.
    bool StreamIn(int32_t h, float fPriority)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            // Set anew in every frame, because the end of a frame puts the priority back to -1 and
            // a texture without priority is not a candidate for a slot.
            ZAD::TextureManager::SetTexturePriority(h, fPriority);
            ZAD::TextureManager::Update();
            if (Dtm().CurrentSlot(h) >= 0)
                return true;
            // Gives the background reader time between frames, without which the loop would spin.
            usleep(2000);
        }
        return false;
    }

    std::unique_ptr<zadtest::ScriptState> m_pScript;
};

// The pool without any variables set: the sizes 64, 128, 256, 512 and 1024, each with one DXT1 and
// one DXT5 slot, ten in all.
TEST_F(DynamicTextureTest, TheDefaultsGiveOneSlotOfEachFormatInFiveClasses)
{
    StartDtm();
    std::map<std::pair<int, gfx::Format>, int> expected;
    for (int d = 64; d <= 1024; d *= 2)
        expected[{d, gfx::Format::DXT1}] = expected[{d, gfx::Format::DXT5}] = 1;
    EXPECT_EQ(SlotCounts(), expected);
    EXPECT_EQ(Dtm().SizeClasses().size(), 5u);
    EXPECT_EQ(Script().Eval("DTM.GetSlotLevels()"), "5");
    // The full chains: DXT1 half a byte and DXT5 one byte per texel.
    uint64_t nBytes = 0;
    // The count goes by texels, not by whole blocks, so the smallest levels add less than a real
    // block would. For the 64 class the DXT5 chain gives 4096 + 1024 + 256 + 64 + 16 + 4 + 1 =
    // 5461 and the DXT1 chain 2730, its last level rounding down to 0.
    for (int d = 64; d <= 1024; d *= 2)
        for (uint64_t s = uint64_t(d); s >= 1; s /= 2)
            nBytes += s * s / 2 + s * s;
    EXPECT_EQ(Dtm().GetAllocatedBytes(), nBytes);
    for (const auto& s : Dtm().Slots()) {
        EXPECT_EQ(s.m_pTexture->GetPool(), gfx::Pool::Managed);
        EXPECT_EQ(s.m_pTexture->LevelCount(), uint32_t(std::log2(s.m_nSize)) + 1);
    }
}

// The two parts add up to the whole in each row. Of 7 slots at 25/75 the exact shares are 1.75 and
// 5.25, which give 2 and 5. An exact half goes to the second part: 3 at 50/50 gives 1 and 2.
TEST_F(DynamicTextureTest, CountsSplitByTheSharesAndAZeroSumIsEven)
{
    struct Case {
        int n, p1, p3, a, b;
    } cases[] = {
        {3, 50, 50, 1, 2}, {2, 50, 50, 1, 1}, {4, 0, 0, 2, 2}, {5, 0, 0, 2, 3},
        {3, 100, 0, 3, 0}, {3, 0, 100, 0, 3}, {7, 25, 75, 2, 5}, {0, 50, 50, 0, 0},
    };
    for (const Case& c : cases) {
        // Start values outside the expected ones, so an output that is left unwritten fails the
        // comparison.
        int a = -1, b = -1;
        ZAD::DtmSplitCount(c.n, c.p1, c.p3, a, b);
        EXPECT_EQ(a, c.a) << c.n << " " << c.p1 << "/" << c.p3;
        EXPECT_EQ(b, c.b) << c.n << " " << c.p1 << "/" << c.p3;
    }
    // Both shares 0 on a live manager: an even pool, no division by zero.
    zadtest::ScriptState vars;
    vars.SetInt("DTM.dxt1", 0);
    vars.SetInt("DTM.dxt3", 0);
    StartDtm();
    EXPECT_EQ(SlotCounts().size(), 10u);
}

// The priority times the boost gives a size in texels, brought to a power of two and held to the
// texture's own width. With the boost at 1.7 a priority of 100 makes 170, which lies between 128
// and 256: accurate sizing takes 256, the other mode 128. A priority of 1000 makes 1700 and is cut
// to 1024. Zero and negative priorities want nothing.
TEST_F(DynamicTextureTest, WantedSizesFollowPriorityBoostAndAccuracy)
{
    struct Case {
        int w;
        float p;
        bool bAccurate;
        int expected;
    } cases[] = {
        {1024, 100, true, 256}, {1024, 100, false, 128}, {1024, 1000, true, 1024}, {1024, 0, true, 0},
        {1024, -1, true, 0},    {1024, 1e30f, true, 1024}, {1024, -1e30f, true, 0}, {64, 20, true, 64},
    };
    // The sizes are worked out on a helper thread the test waits for: a
    // product that overflows on its way to an integer can leave the
    // halving loop without an end, which must show as a failure here, not
    // as a hung run. The helper owns everything it touches.
    std::vector<Case> table(std::begin(cases), std::end(cases));
    // A future obtained from a promise does not wait in its destructor, as one from std::async
    // would. With the thread detached too, the failed assertion below can leave the test while the
    // helper still runs.
    std::promise<std::vector<int>> promise;
    std::future<std::vector<int>> sizes = promise.get_future();
    std::thread([table, promise = std::move(promise)]() mutable {
        std::vector<int> out;
        for (const Case& c : table) {
            ZAD::g_bDtmAccurate = c.bAccurate;
            out.push_back(ZAD::DtmWantedSize(c.w, c.p));
        }
        // Restored before the result is published, so the main thread sees the default again once
        // it has the sizes.
        ZAD::g_bDtmAccurate = true;
        promise.set_value(out);
    }).detach();
    ASSERT_EQ(sizes.wait_for(std::chrono::seconds(20)), std::future_status::ready)
        << "DtmWantedSize did not return for every case";
    const std::vector<int> got = sizes.get();
    for (size_t i = 0; i < table.size(); ++i)
        EXPECT_EQ(got[i], table[i].expected) << table[i].w << " at " << table[i].p;
}

// No manager is started; the number of levels follows from the two variables. 64 to 1024 holds
// five powers of two. The ranges 0..4096 and -5..2^30 give the same eleven, so both ends are held
// to fixed bounds. A maximum below the minimum still leaves one level.
TEST_F(DynamicTextureTest, SlotSizesAreCutToPowersOfTwoInOrder)
{
    struct Case {
        int nMin, nMax, levels;
    } cases[] = {{64, 1024, 5}, {0, 4096, 11}, {-5, 1 << 30, 11}, {100, 100, 1}, {2048, 64, 1}, {4, 8, 2}};
    zadtest::ScriptState& s = Script();
    for (const Case& c : cases) {
        s.SetInt("DTM.min_size", c.nMin);
        s.SetInt("DTM.max_size", c.nMax);
        EXPECT_EQ(s.Eval("DTM.GetSlotLevels()"), std::to_string(c.levels)) << c.nMin << ".." << c.nMax;
    }
}

TEST_F(DynamicTextureTest, ABudgetPastFourGigabytesDoesNotWrap)
{
    // Half of 8 GB is 2^32 bytes: in 32 bits the budget would be 0 and no
    // slot would be made.
    gfx::Caps caps;
    ZAD::GfxSettings settings = zadtest::NullSettings(caps);
    zadtest::ScriptState vars;
    vars.SetInt("DTM.num_64", 3);
    ZAD::InstallDynamicTextureManager();
    // This first start sets up the fixture. The manager and the device are then taken down and
    // made again with the larger budget, in that order, because the manager's textures belong to
    // the device.
    Start(caps, false);
    ZAD::TextureManager::Destroy();
    m_pDevice.reset();
    // The suffix keeps the shift in 64 bits: 8192 << 20 is 2^33, which an int cannot hold.
    settings.m_Config.m_nVramBudget = 8192ull << 20;
    ZAD::SetGfxSettings(settings);
    ZAD::DeviceInfo::Forget();
    m_pDevice = std::make_unique<ZAD::RenderDevice>();
    ASSERT_TRUE(m_pDevice->Init(256, 256, 0, 0));
    // Makes sure the new budget is the one in force; otherwise the slot count below would pass
    // without testing the large number.
    ASSERT_EQ(ZAD::GetVideoMemoryMB(), 8192u);
    ZAD::TextureManager::Create(true);
    ZAD::TextureManager::SetDevice(&Gfx());
    // Three slots of 64 from the variable and two in each of the other four classes: 3 + 4 * 2 =
    // 11.
    EXPECT_EQ(Dtm().Slots().size(), 11u);
}

TEST_F(DynamicTextureTest, TexturesWithoutPriorityOrTooSmallMakeNoCandidate)
{
    StartDtm();
    const int32_t h = StreamedTexture();
    ASSERT_GE(h, 0);
    // Not requested (-1 after the end-of-frame reset), then too small: a
    // priority of 10 wants 32 texels, below the smallest slot of 64.
    for (float p : {-1.0f, 10.0f}) {
        // Ends the frame, which clears the priority. In the pass with -1 none is set afterwards,
        // so Update sees the texture as not requested.
        ZAD::TextureManager::Tick();
        if (p >= 0)
            ZAD::TextureManager::SetTexturePriority(h, p);
        ZAD::TextureManager::Update();
        EXPECT_EQ(Dtm().LoadingSlot(h), -1) << p;
        EXPECT_EQ(Dtm().CurrentSlot(h), -1) << p;
    }
}

// Follows one texture through its life with the blocking and with the background reader: fallback,
// slot, device reset and slot again. The priority of 200 asks for more than 256 texels, so the
// texture's own width decides the slot's size.
TEST_F(DynamicTextureTest, ADdsStreamsIntoASlotAndReloadsAfterAReset)
{
    for (bool bAsync : {false, true}) {
        ZAD::g_bUseAsyncReader = bAsync;
        StartDtm();
        const int32_t h = StreamedTexture();
        ASSERT_GE(h, 0);
        // Without a slot, the error texture stands in (no fallback atlas).
        EXPECT_EQ(ZAD::TextureManager::GetD3DTexture(h), ZAD::TextureManager::GetD3DTexture(-1));
        ASSERT_TRUE(StreamIn(h, 200.0f)) << bAsync;
        const auto& slot = Dtm().Slots()[size_t(Dtm().CurrentSlot(h))];
        EXPECT_EQ(slot.m_nSize, 256);
        EXPECT_EQ(slot.m_Format, gfx::Format::DXT1);
        EXPECT_EQ(ZAD::TextureManager::GetD3DTexture(h), slot.m_pTexture.Get());
        const float* r = ZAD::TextureManager::GetUVRect(h);
        EXPECT_EQ(std::vector<float>(r, r + 4), (std::vector<float>{0, 0, 1, 1}));
        gfxtest::DdsSpec dds;
        dds.m_nWidth = dds.m_nHeight = 256;
        dds.m_Format = gfx::Format::DXT1;
        dds.m_nLevels = 9;
        // Built from the same values as the file on disk. MakeDds must give equal bytes for equal
        // values, or the comparison would mean nothing.
        const std::vector<uint8_t> file = gfxtest::MakeDds(dds);
        const std::vector<uint8_t> level0 = LevelBytes(slot.m_pTexture.Get(), 0);
        EXPECT_TRUE(std::equal(level0.begin(), level0.end(), file.begin() + 128)) << bAsync;

        // A reset releases the slot textures and loads the loaded slot again.
        ASSERT_TRUE(ZAD::RenderDevice::Reset());
        // Checked before another Update: the reset itself has already started the reload, so the
        // texture is loading and has no current slot.
        EXPECT_EQ(Dtm().CurrentSlot(h), -1);
        EXPECT_GE(Dtm().LoadingSlot(h), 0);
        ASSERT_TRUE(StreamIn(h, 200.0f)) << bAsync;
        // The slot is looked up again because the reload may have picked another one. The bytes to
        // compare with were copied before the reset.
        EXPECT_EQ(LevelBytes(Dtm().Slots()[size_t(Dtm().CurrentSlot(h))].m_pTexture.Get(), 0), level0);
        // The next pass needs a manager that starts with the other reader setting.
        ZAD::TextureManager::Destroy();
    }
}

// A reset makes every size class again, the empty ones too: with slots in
// the smallest class alone, a texture still streams into it afterwards.
TEST_F(DynamicTextureTest, AfterAResetTheSmallestClassStillServes)
{
    zadtest::ScriptState vars;
    for (const char* szVar : {"DTM.num_1024", "DTM.num_512", "DTM.num_256", "DTM.num_128"})
        vars.SetInt(szVar, 0);
    StartDtm();
    ASSERT_EQ(SlotCounts().size(), 2u) << "one DXT1 and one DXT5 slot of 64";
    ASSERT_TRUE(ZAD::RenderDevice::Reset());
    const int32_t h = StreamedTexture();
    ASSERT_GE(h, 0);
    // The priority would want 256 texels, yet the texture must settle for the 64 slot, the largest
    // size that exists here.
    ASSERT_TRUE(StreamIn(h, 200.0f));
    EXPECT_EQ(Dtm().Slots()[size_t(Dtm().CurrentSlot(h))].m_nSize, 64);
}

// While fallbacks are forced, Update still advances the frame count but starts no load, even at a
// high priority. Lifting the switch lets the same texture stream in; setting it again hides the
// slot without taking it away.
TEST_F(DynamicTextureTest, ForcedFallbacksOnlyCountFrames)
{
    StartDtm();
    const int32_t h = StreamedTexture();
    Script().Run("DTM.ForceFallbacks(true)");
    ASSERT_TRUE(Dtm().m_bForceFallbacks);
    const uint32_t nFrame = Dtm().FrameCount();
    for (int i = 0; i < 3; ++i) {
        ZAD::TextureManager::SetTexturePriority(h, 500.0f);
        ZAD::TextureManager::Update();
    }
    EXPECT_EQ(Dtm().FrameCount(), nFrame + 3);
    EXPECT_EQ(Dtm().LoadingSlot(h), -1);
    EXPECT_EQ(Dtm().CurrentSlot(h), -1);
    Script().Run("DTM.ForceFallbacks(false)");
    ASSERT_TRUE(StreamIn(h, 500.0f));
    // With a slot, forced fallbacks show the fallback again.
    Script().Run("DTM.ForceFallbacks(true)");
    EXPECT_NE(ZAD::TextureManager::GetD3DTexture(h), Dtm().Slots()[size_t(Dtm().CurrentSlot(h))].m_pTexture.Get());
}

// Enabling streaming and making slots are separate steps. DTM.Reset just raises the request flag,
// and HonourDtmReallocRequest is what builds the pool and clears the flag.
TEST_F(DynamicTextureTest, EnablingWithoutSlotsStaysEmptyUntilAReset)
{
    StartDtm(false);
    zadtest::ScriptState& s = Script();
    s.Run("DTM.Enable(true)");
    EXPECT_TRUE(ZAD::TextureManager::IsStreaming());
    EXPECT_TRUE(Dtm().Slots().empty());
    EXPECT_FALSE(ZAD::g_bDtmReallocRequest);
    s.Run("DTM.Reset()");
    EXPECT_TRUE(ZAD::g_bDtmReallocRequest);
    ZAD::HonourDtmReallocRequest(&Gfx());
    EXPECT_FALSE(ZAD::g_bDtmReallocRequest);
    EXPECT_EQ(Dtm().Slots().size(), 10u);
    // A slot variable changed from a script asks again.
    ZOK::LuaVar* pVar = ZOK::FindLuaVar("DTM.num_64");
    ASSERT_NE(pVar, nullptr);
    // Stands for a write from a script: touching a slot variable runs its change handling without
    // needing another value.
    pVar->Touch();
    EXPECT_TRUE(ZAD::g_bDtmReallocRequest);
}

TEST_F(DynamicTextureTest, ARequestMadeWhileStreamingIsOffWaitsForStreaming)
{
    StartDtm(false);
    zadtest::ScriptState& s = Script();
    ZOK::LuaVar* pVar = ZOK::FindLuaVar("DTM.num_64");
    ASSERT_NE(pVar, nullptr);
    pVar->Touch();
    ASSERT_TRUE(ZAD::g_bDtmReallocRequest);
    // With streaming off, honouring the request makes no slots and leaves the flag up. A flag
    // cleared here would lose the change, and enabling later would find an empty pool.
    ZAD::HonourDtmReallocRequest(&Gfx());
    EXPECT_TRUE(Dtm().Slots().empty());
    EXPECT_TRUE(ZAD::g_bDtmReallocRequest);
    s.Run("DTM.Enable(true)");
    ZAD::HonourDtmReallocRequest(&Gfx());
    EXPECT_FALSE(ZAD::g_bDtmReallocRequest);
    EXPECT_EQ(Dtm().Slots().size(), 10u);
}

TEST_F(DynamicTextureTest, TheScriptTableSetsTheManager)
{
    StartDtm();
    zadtest::ScriptState& s = Script();
    struct Case {
        const char* szCall;
        bool bDebug;
        int nMode;
    } cases[] = {
        {"DTM.SetDebugTextures('acc')", true, 1},
        {"DTM.SetDebugTextures('off')", false, 0},
        {"DTM.SetDebugTextures('size')", true, 0},
        {"DTM.SetDebugTextures('off', 'acc')", true, 0}, // refused: nothing changes
    };
    // The rows build on each other. The size and off modes share the number 0, so the debug flag
    // tells them apart, and the refused last row must keep what the size row set.
    for (const Case& c : cases) {
        zadtest::ScriptConsole().clear();
        s.Run(c.szCall);
        EXPECT_EQ(Dtm().m_bDebugTextures, c.bDebug) << c.szCall;
        EXPECT_EQ(Dtm().m_nDebugMode, c.nMode) << c.szCall;
    }
    EXPECT_TRUE(s.ConsoleHas("Invalid number of arguments - 1 expected, got 2"));

    // Boost and decay are given in percent and stored as factors, so 80 becomes 0.8; the reload
    // delay is stored as it is.
    s.Run("DTM.SetPriorityBoost(170) DTM.SetDecay(80) DTM.SetReloadDelay(250) DTM.SetAccurate(false)");
    EXPECT_EQ(s.Eval("DTM.GetPriorityBoost()"), "170");
    EXPECT_FLOAT_EQ(Dtm().m_fDecay, 0.8f);
    EXPECT_EQ(Dtm().m_nReloadDelay, 250);
    EXPECT_FALSE(ZAD::g_bDtmAccurate);
    s.Run("DTM.ForceErrTex(true)");
    EXPECT_EQ(ZAD::TextureManager::GetD3DTexture(StreamedTexture()), ZAD::TextureManager::GetD3DTexture(-1));
    // A wrong argument changes nothing.
    s.Run("DTM.SetDecay('x')");
    EXPECT_FLOAT_EQ(Dtm().m_fDecay, 0.8f);
}

TEST_F(DynamicTextureTest, NamesArePrintedAsTextNeverRun)
{
    StartDtm();
    zadtest::ScriptState& s = Script();
    // The text closes a quoted string and a call, then assigns a global. If the name were pasted
    // into a chunk of script, the variable injected would exist afterwards.
    const char* szName = "a') injected = 1 print('b";
    const int32_t h = ZAD::TextureManager::LoadTexture(ZAD::kLoadStatic, szName);
    ASSERT_GE(h, 0);
    ASSERT_TRUE(s.Run("DTM.TexName(" + std::to_string(h) + ")"));
    EXPECT_EQ(s.Eval("injected"), "nil");
    EXPECT_EQ(s.Eval("printed[1]"), "texid " + std::to_string(h) + ": " + szName + " ()");
    // Empties the captured output first, so the length below counts the lines of CountFormats
    // alone. The single line shows that all textures held here fall under one unknown format.
    ASSERT_TRUE(s.Run("printed = {} DTM.CountFormats()"));
    EXPECT_EQ(s.Eval("#printed"), "1");
    EXPECT_EQ(s.Eval("printed[1]"), "unknown = " + std::to_string(ZAD::TextureManager::LowLevel()->Count()));
}

} // namespace
