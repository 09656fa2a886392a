// The render device on the recording backend: initialisation, draws and
// their counters, clears, loss and the reset sequence with its restorers.
#include <gtest/gtest.h>

#include <vector>

#include "Platform/Gfx/gfxFormat.h"
#include "ZAD/config/reConfigVars.h"
#include "ZAD/device/crLog.h"
#include "ZUB/core/crTerminal.h"
#include "tests/ZAD/device/reTestDevice.h"

namespace {

using namespace ZAD;
using zadtest::RenderDeviceTest;

// Counts its calls; fails its rebuild when told to.
struct CountingRestorer : DeviceLostRestorer {
    explicit CountingRestorer(bool bFail = false) : DeviceLostRestorer(2), m_bFail(bFail) {}
    void OnDeviceLost() override { ++m_nLost; }
    bool OnDeviceReset(uint32_t nBit) override
    {
        ++m_nReset;
        EXPECT_EQ(nBit, 2u);
        return !m_bFail;
    }
    bool m_bFail;
    int m_nLost = 0;
    int m_nReset = 0;
};

TEST_F(RenderDeviceTest, InitDescribesTheHardwareOnceAndAnswersItsCapabilities)
{
    EXPECT_FALSE(m_pDevice->Init(1024, 768, 0, 0));
    EXPECT_EQ(RenderDevice::GetInstance(), m_pDevice.get());
    EXPECT_EQ(m_pDevice->GetHardwareId(), 0u);
    EXPECT_STREQ(m_pDevice->GetDescription(), "Null recording device");
    const int expected[] = {0, 30, 30, 16, 1, 8, 0, 0};
    for (int i = -1; i < 7; ++i)
        EXPECT_EQ(RenderDevice::GetCapability(i), i < 0 ? 0 : expected[i]) << i;
    // Modes 1 and 2 (2 and 4 samples) exist; mode 3 asks for a quality the
    // device does not have; negative and high modes read nothing.
    const bool supported[] = {true, true, true, false};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(RenderDevice::IsAntialiasingModeSupported(i), supported[i]) << i;
    EXPECT_FALSE(RenderDevice::IsAntialiasingModeSupported(-1));
    EXPECT_FALSE(RenderDevice::IsAntialiasingModeSupported(4));
    EXPECT_EQ(Gfx().GetState(gfx::RS::ZEnable), 1u);
    EXPECT_EQ(Gfx().GetState(gfx::RS::Lighting), 0u);
    EXPECT_EQ(RenderDevice::GetCurrentRenderTarget(), 0);
}

TEST_F(RenderDeviceTest, ADeviceThatCannotBeMadeFailsInitWithTheFatalLine)
{
    m_pDevice.reset();
    m_pDevice = std::make_unique<RenderDevice>();
    const std::string log = zadtest::LogOf([&] { EXPECT_FALSE(m_pDevice->Init(0, 768, 0, 0)); });
    EXPECT_NE(log.find("[[ZOK_1650][You need a supported DX9-compatible video card"), std::string::npos) << log;
    EXPECT_EQ(GetLastRendererMessage(), "RenderDevice::Init(): can not create D3D9 device in 0 x 768");
    EXPECT_EQ(RenderDevice::GetGfxDevice(), nullptr);
    EXPECT_TRUE(m_pDevice->Init(64, 64, 0, 0)); // nothing was left half made
    Gfx().SetMisuseHandler(nullptr);
}

TEST_F(RenderDeviceTest, CustomDepthIsOnlyUsedWhenTheOptionAsks)
{
    EXPECT_EQ(RenderDevice::GetDepthFormat(), gfx::Format::D24S8);
    m_pDevice.reset();
    g_UseCustomDepth.m_nValue = 1;
    m_pDevice = std::make_unique<RenderDevice>();
    ASSERT_TRUE(m_pDevice->Init(64, 64, 0, 0));
    EXPECT_EQ(RenderDevice::GetDepthFormat(), gfx::Format::INTZ);
}

TEST_F(RenderDeviceTest, DrawTriangleStripCountsOneDrawItsPrimitivesAndVertices)
{
    gfx::Ref<gfx::VertexBuf> vb;
    ASSERT_EQ(Gfx().CreateVertexBuf(12 * 12, 0, 0, gfx::Pool::Managed, vb), gfx::Result::Ok);
    Gfx().SetStream(0, vb.Get(), 0, 12);
    RenderDevice::SetPositionOnlyFVF();
    RenderDevice::SetWireframe(true);
    RenderDevice::BeginScene();
    RenderDevice::DrawTriangleStrip(10);
    EXPECT_EQ(RenderDevice::GetFrameDrawCalls(), 1u);
    EXPECT_EQ(RenderDevice::GetFramePrimitives(), 10u);
    EXPECT_EQ(RenderDevice::GetFrameVertices(), 22u);
    // One primitive per draw with the option; nothing while a resource is
    // missing.
    g_RenderSingleTriangle.m_nValue = 1;
    RenderDevice::DrawTriangleStrip(10);
    RenderDevice::SetResourceFailure();
    RenderDevice::DrawTriangleStrip(10);
    RenderDevice::EndScene();
    const auto draws = Gfx().recorder().Draws();
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0]->m_nPrimitives, 10u);
    EXPECT_EQ(draws[1]->m_nPrimitives, 1u);
    EXPECT_EQ(RenderDevice::GetFrameDrawCalls(), 2u);
    EXPECT_EQ(Gfx().GetState(gfx::RS::FillMode), uint32_t(gfx::kFillWireframe));
}

TEST_F(RenderDeviceTest, ClearTakesStencilWhereTheDepthFormatHasIt)
{
    struct Case {
        gfx::Format m_Format;
        uint32_t m_nExpected;
    } cases[] = {{gfx::Format::D16, gfx::Clear::ZBuffer},
                 {gfx::Format::D24S8, gfx::Clear::ZBuffer | gfx::Clear::Stencil},
                 {gfx::Format::INTZ, gfx::Clear::ZBuffer | gfx::Clear::Stencil}};
    for (const Case& c : cases) {
        gfx::Ref<gfx::Surface> depth;
        ASSERT_EQ(Gfx().CreateDepthSurface(1024, 768, c.m_Format, 0, 0, false, depth), gfx::Result::Ok);
        Gfx().SetDepthTarget(depth.Get());
        Gfx().recorder().Clear();
        RenderDevice::Clear(2);
        ASSERT_EQ(Gfx().recorder().Count(gfx::Cmd::Clear), 1u);
        EXPECT_EQ(Gfx().recorder().Records()[0].m_nFlags, c.m_nExpected) << gfx::GetFormatInfo(c.m_Format)->m_szName;
        Gfx().SetDepthTarget(nullptr);
    }
    // No depth target: depth is not asked for; wireframe clears the colour.
    Gfx().recorder().Clear();
    RenderDevice::Clear(2);
    EXPECT_EQ(Gfx().recorder().Count(gfx::Cmd::Clear), 0u);
    RenderDevice::SetWireframe(true);
    RenderDevice::Clear(2);
    ASSERT_EQ(Gfx().recorder().Count(gfx::Cmd::Clear), 1u);
    EXPECT_EQ(Gfx().recorder().Records()[0].m_nFlags, gfx::Clear::Target);
}

TEST_F(RenderDeviceTest, ForceResetChangesResetOnce)
{
    EXPECT_TRUE(RenderDevice::CheckDevice());
    EXPECT_EQ(RenderDevice::GetResetCount(), 0u);
    g_ForceReset.m_nValue = 7;
    EXPECT_TRUE(RenderDevice::CheckDevice());
    EXPECT_TRUE(RenderDevice::CheckDevice());
    EXPECT_EQ(RenderDevice::GetResetCount(), 1u);
}

TEST_F(RenderDeviceTest, LossIsWaitedOutThenTheDeviceResets)
{
    CountingRestorer restorer;
    Gfx().faults().ScriptStatus({gfx::Status::Lost, gfx::Status::Lost, gfx::Status::NeedsReset});
    EXPECT_FALSE(RenderDevice::CheckDevice());
    EXPECT_FALSE(RenderDevice::CheckDevice());
    EXPECT_EQ(RenderDevice::GetResetCount(), 0u);
    EXPECT_EQ(restorer.m_nLost, 0); // no reset is tried while the device is lost
    EXPECT_TRUE(RenderDevice::CheckDevice());
    EXPECT_EQ(RenderDevice::GetResetCount(), 1u);
    EXPECT_EQ(restorer.m_nLost, 1);
    EXPECT_EQ(restorer.m_nReset, 1);
    EXPECT_TRUE(RenderDevice::CheckDevice());
}

// Holds a Default-pool texture, as a playing video does: it lets it go
// before a reset and makes it again at its next frame (Touch), also between
// two tries of a reset.
struct TextureHolder : DeviceLostRestorer {
    TextureHolder() : DeviceLostRestorer(2) { Touch(); }
    void Touch()
    {
        if (!m_pTexture)
            RenderDevice::GetGfxDevice()->CreateTexture(8, 8, 1, gfx::Usage::Dynamic, gfx::Format::L8,
                                                        gfx::Pool::Default, m_pTexture);
    }
    void OnDeviceLost() override
    {
        ++m_nLost;
        m_pTexture = nullptr;
    }
    bool OnDeviceReset(uint32_t) override
    {
        Touch();
        return m_pTexture != nullptr;
    }
    gfx::Ref<gfx::Texture> m_pTexture;
    int m_nLost = 0;
};

TEST_F(RenderDeviceTest, AFailedHardwareResetIsTriedAgainAfterReleasingAfresh)
{
    CountingRestorer a;
    TextureHolder video;
    static int s_nLostCalls;
    s_nLostCalls = 0;
    RenderDevice::AddLostCallback([] { ++s_nLostCalls; });
    RenderDevice::SetAnisotropy(1); // 2 on the first four samplers
    Gfx().faults().ScriptStatus({gfx::Status::NeedsReset});
    Gfx().faults().FailResets(1);
    const std::string log = zadtest::LogOf([&] {
        EXPECT_FALSE(RenderDevice::CheckDevice());
        EXPECT_EQ(a.m_nLost, 1);
        EXPECT_EQ(a.m_nReset, 0);
        // The video's next frame makes its texture again before the retry.
        video.Touch();
        ASSERT_TRUE(video.m_pTexture);
        EXPECT_TRUE(RenderDevice::CheckDevice());
    });
    // Each try released everything, the callbacks too, then reset once.
    EXPECT_EQ(a.m_nLost, 2);
    EXPECT_EQ(video.m_nLost, 2);
    EXPECT_EQ(s_nLostCalls, 2);
    EXPECT_EQ(a.m_nReset, 1);
    EXPECT_TRUE(video.m_pTexture);
    EXPECT_EQ(RenderDevice::GetResetCount(), 1u);
    EXPECT_FALSE(RenderDevice::HasResourceFailure());
    size_t nTries = 0;
    for (size_t i = log.find("HW reset..."); i != std::string::npos; i = log.find("HW reset...", i + 1))
        ++nTries;
    EXPECT_EQ(nTries, 2u) << log;
    // The samplers' anisotropy as it was before the first try, not as the
    // failed try left it.
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(Gfx().GetSampler(i, gfx::SS::MaxAnisotropy), 2u) << i;
    EXPECT_TRUE(RenderDevice::CheckDevice());
}

TEST_F(RenderDeviceTest, AResetThatNeverSucceedsEndsTheRunAfterItsTries)
{
    static std::vector<std::string>* s_pFatal;
    std::vector<std::string> fatal;
    s_pFatal = &fatal;
    const ZUB::Debug::PrintHook previous = ZUB::Debug::SetPrintHook([](const char* szText, const char*, int) {
        s_pFatal->push_back(szText);
        return 0;
    });
    Gfx().faults().ScriptStatus({gfx::Status::NeedsReset});
    Gfx().faults().FailResets(1000);
    const std::string log = zadtest::LogOf([&] {
        for (int i = 0; i < 3 * RenderDevice::kMaxResetTries; ++i)
            EXPECT_FALSE(RenderDevice::CheckDevice());
    });
    ZUB::Debug::SetPrintHook(previous);
    // The bounded number of tries, then the fatal-error path once, with
    // its one line in the log.
    size_t nTries = 0;
    for (size_t i = log.find("HW reset..."); i != std::string::npos; i = log.find("HW reset...", i + 1))
        ++nTries;
    EXPECT_EQ(nTries, size_t(RenderDevice::kMaxResetTries)) << log;
    ASSERT_EQ(fatal.size(), 1u);
    EXPECT_EQ(fatal[0], kFatalVideoCardLine);
    EXPECT_EQ(GetLastRendererMessage(), "RenderDevice::Reset(): the device could not be reset in 10 tries");
    EXPECT_NE(log.find("RenderDevice::Reset(): the device could not be reset in 10 tries"), std::string::npos) << log;
    Gfx().faults().FailResets(0);
}

TEST_F(RenderDeviceTest, AFailingRestorerStopsTheWalkAndFlagsTheFailure)
{
    CountingRestorer first, failing(true), last;
    std::vector<int> order;
    static std::vector<int>* s_pOrder;
    s_pOrder = &order;
    RenderDevice::AddLostCallback([] { s_pOrder->push_back(1); });
    RenderDevice::AddResetCallback([] {
        s_pOrder->push_back(2);
        return true;
    });
    EXPECT_FALSE(RenderDevice::Reset());
    EXPECT_EQ(first.m_nReset, 1);
    EXPECT_EQ(failing.m_nReset, 1);
    EXPECT_EQ(last.m_nReset, 0);
    EXPECT_EQ(last.m_nLost, 1);
    EXPECT_EQ(order, std::vector<int>{1}); // the reset callbacks are not reached
    EXPECT_TRUE(RenderDevice::HasResourceFailure());
    EXPECT_EQ(RenderDevice::GetResetCount(), 1u);
    // The back buffer is target 0 again after the reset.
    EXPECT_EQ(RenderDevice::GetCurrentRenderTarget(), 0);
    EXPECT_EQ(Gfx().GetColorTarget(), RenderDevice::GetRenderTargetEntry(0)->m_pColorSurface.Get());
}

TEST_F(RenderDeviceTest, RestorersMadeBeforeTheDeviceAreForgotten)
{
    m_pDevice.reset();
    {
        CountingRestorer early;
        m_pDevice = std::make_unique<RenderDevice>();
        ASSERT_TRUE(m_pDevice->Init(64, 64, 0, 0));
        CountingRestorer late;
        EXPECT_TRUE(RenderDevice::Reset());
        EXPECT_EQ(early.m_nLost, 0);
        EXPECT_EQ(late.m_nLost, 1);
    }
    // The forgotten one left nothing dangling behind.
    CountingRestorer next;
    EXPECT_TRUE(RenderDevice::Reset());
    EXPECT_EQ(next.m_nReset, 1);
}

TEST_F(RenderDeviceTest, AForgottenRestorerJoinsTheListAgainOnce)
{
    m_pDevice.reset();
    CountingRestorer early; // a video opened while the game loads
    m_pDevice = std::make_unique<RenderDevice>();
    ASSERT_TRUE(m_pDevice->Init(64, 64, 0, 0));
    EXPECT_TRUE(RenderDevice::Reset());
    EXPECT_EQ(early.m_nLost, 0);
    // Before it makes its resources it joins; a second call changes nothing.
    early.JoinDeviceList();
    early.JoinDeviceList();
    CountingRestorer late;
    EXPECT_TRUE(RenderDevice::Reset());
    EXPECT_EQ(early.m_nLost, 1);
    EXPECT_EQ(early.m_nReset, 1);
    EXPECT_EQ(late.m_nLost, 1);
}

TEST_F(RenderDeviceTest, ModeChangesNeedPermissionAndResizeTheBackBuffer)
{
    EXPECT_FALSE(m_pDevice->ChangeMode(true, false, 800, 600, 32, 0));
    m_pDevice->AllowModeChange();
    EXPECT_TRUE(m_pDevice->ChangeMode(true, false, 800, 600, 16, 0));
    m_pDevice->DisallowModeChange();
    int w = 0, h = 0;
    RenderDevice::GetRenderTargetSize(0, w, h);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);
    EXPECT_EQ(RenderDevice::GetRenderTargetFormat(0), gfx::Format::R5G6B5);
    EXPECT_TRUE(RenderDevice::IsVSyncOn());
}

TEST_F(RenderDeviceTest, AnisotropyAndLodBiasGoToTheFirstFourSamplers)
{
    RenderDevice::SetAnisotropy(2);
    RenderDevice::SetMipmapLodBias(-0.5f);
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(Gfx().GetSampler(i, gfx::SS::MaxAnisotropy), 16u);
        EXPECT_EQ(Gfx().GetSampler(i, gfx::SS::MipLodBias), 0xBF000000u);
    }
    EXPECT_EQ(Gfx().GetSampler(4, gfx::SS::MaxAnisotropy), 1u);
    // The state block brings back the start-up states, then the option.
    Gfx().SetState(gfx::RS::CullMode, gfx::kCullNone);
    g_Anisotropy.m_nValue = 1;
    RenderDevice::ApplyStateBlock();
    EXPECT_EQ(Gfx().GetState(gfx::RS::CullMode), uint32_t(gfx::kCullCCW));
    EXPECT_EQ(Gfx().GetSampler(0, gfx::SS::MaxAnisotropy), 2u);
}

// The window, where there is one, takes the new mode's size; without one
// (a tool, these tests) the terminal's size is left alone.
TEST_F(RenderDeviceTest, AModeChangeResizesTheWindowOnlyWhenThereIsOne)
{
    m_pDevice->AllowModeChange();
    ASSERT_EQ(ZUB::Terminal::GetWindowHandle(), nullptr);
    const int nWidth = ZUB::Terminal::GetViewWidth(), nHeight = ZUB::Terminal::GetViewHeight();
    ASSERT_TRUE(m_pDevice->ChangeMode(false, false, 808, 606, 32, 0));
    EXPECT_EQ(ZUB::Terminal::GetViewWidth(), nWidth);
    EXPECT_EQ(ZUB::Terminal::GetViewHeight(), nHeight);
    ASSERT_TRUE(ZUB::Terminal::Init(0, "mode change", 320, 200, 0));
    EXPECT_TRUE(m_pDevice->ChangeMode(false, false, 640, 360, 32, 0));
    EXPECT_EQ(ZUB::Terminal::GetViewWidth(), 640);
    EXPECT_EQ(ZUB::Terminal::GetViewHeight(), 360);
    ZUB::Terminal::Done();
    int w = 0, h = 0;
    RenderDevice::GetRenderTargetSize(0, w, h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 360);
}

} // namespace
