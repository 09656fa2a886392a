// The particle renderer: building, submitting and drawing particle systems.
#include "ZAD/particles/parRenderer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "ZAD/device/reRenderState.h"
#include "ZAD/shaders/reShader.h"
#include "ZAD/textures/reTexture.h"
#include "tests/Platform/Gfx/gfxTestUtil.h"
#include "tests/ZAD/frame/reFrameGlTestUtil.h"
#include "tests/ZAD/device/reTestDevice.h"
#include "tests/ZAD/particles/parTestUtil.h"

using namespace ZAD::Particles;
using partest::Beh;
using partest::MinMax;
using partest::System;
using partest::Value;
using partest::Xyz;

namespace {


using zadtest::ReadText;

class ParRendererTest : public partest::ParticleTest {
protected:
    bool Start(gfx::BackendKind kind, int nMaxParticles = 10000)
    {
        zadtest::ResetOptions();
        ZAD::GfxSettings settings = kind == gfx::BackendKind::Null ? zadtest::NullSettings() : ZAD::GfxSettings();
        settings.m_Kind = kind;
        ZAD::SetGfxSettings(settings);
        m_pDevice = std::make_unique<ZAD::RenderDevice>();
        if (!m_pDevice->Init(64, 64, 0, 0)) {
            m_pDevice.reset();
            return false;
        }
        const std::string shaders = std::string(VELLORA_DATA_DIR) + "/../Src/GameData/shaders/ZAD/";
        for (const char* sz : {"ParticleFC.fx", "ParticleFN.fx"})
            m_Tmp.Write(std::string("shaders/ZAD/") + sz, ReadText(shaders + sz));
        m_Tmp.Write("puff.tga", zadtest::SolidTga(4, 4, 32, 0xFFFFFFFFu));
        ZAD::Shader::InitModule(&Gfx());
        ZAD::g_bUseAsyncReader = false;
        ZAD::TextureManager::Create(false);
        ZAD::TextureManager::ScanFolders();
        ZAD::TextureManager::SetDevice(&Gfx());
        ZAD::g_MaxParticles.m_nValue = nMaxParticles;
        ZAD::g_RenderParticles.m_nValue = 1;
        m_pRenderer = std::make_unique<ZAD::ParRenderer>(&Gfx());
        return true;
    }
    void TearDown() override
    {
        m_Objects.clear();
        m_pRenderer.reset();
        ZAD::TextureManager::Destroy();
        ZAD::g_bUseAsyncReader = true;
        ZAD::Shader::InitModule(nullptr);
        m_pDevice.reset();
        ZAD::g_MaxParticles.m_nValue = 10000;
        ZAD::g_RenderParticles.m_nValue = 0;
        zadtest::ResetOptions();
        ZAD::SetGfxSettings(ZAD::GfxSettings());
        partest::ParticleTest::TearDown();
    }
    static gfx::Device& Gfx() { return *ZAD::RenderDevice::GetGfxDevice(); }

    // A positioned system from the text, stepped n times from frame 0.
    ZAD::ParRenderObj* Make(const std::string& text, int nSteps, const char* szPath = "Particles/t.par.xml")
    {
        m_Templates.push_back(Load(text, szPath));
        auto* pInst = static_cast<RenderObj*>(m_Templates.back()->Clone());
        pInst->SetTransform(Mat4{}, Mat4{});
        for (int f = 0; f < nSteps; ++f)
            pInst->Step(f, (f + 1) * 50);
        m_Objects.push_back(std::make_unique<ZAD::ParRenderObj>(pInst));
        return m_Objects.back().get();
    }

    std::unique_ptr<ZAD::RenderDevice> m_pDevice;
    std::unique_ptr<ZAD::ParRenderer> m_pRenderer;
    std::vector<std::unique_ptr<RenderObj>> m_Templates;
    std::vector<std::unique_ptr<ZAD::ParRenderObj>> m_Objects;
};

// Smoke: blended puffs that rise; fire: additive sparks on a ring.
std::string Smoke()
{
    return System(Beh("emitter", Value("bins", "a") + Value("max-live-count", "50") + Value("parts-per-sec", "40") +
                                     MinMax("lifetime", "2", "2") + MinMax("size", "0.3", "0.5") +
                                     MinMax("alpha", "120", "200") + Value("texture", "puff.tga") + Value("shader", "blend")) +
                  Beh("random-speed", Value("bins", "a") + MinMax("velocity", "0.1", "0.3")) +
                  Beh("colorize", Value("bins", "a") + "<my:start-color-min my:r=\"90\" my:g=\"90\" my:b=\"200\"/>" +
                                      "<my:start-color-max my:r=\"120\" my:g=\"120\" my:b=\"255\"/>"));
}
std::string Fire()
{
    return System(Beh("emitter", Value("bins", "a") + Value("max-live-count", "50") + Value("parts-per-sec", "60") +
                                     MinMax("lifetime", "1", "1") + MinMax("size", "0.2", "0.3") +
                                     MinMax("alpha", "160", "160") + Value("texture", "puff.tga") + Value("shader", "add")) +
                  Beh("displacer-circle-regular", Value("bins", "a") + Value("radius-inner", "0.5") + Value("segments", "8")) +
                  Beh("colorize", Value("bins", "a") + "<my:start-color-min my:r=\"255\" my:g=\"120\" my:b=\"20\"/>" +
                                      "<my:start-color-max my:r=\"255\" my:g=\"160\" my:b=\"40\"/>"));
}

TEST_F(ParRendererTest, VerticesAreSixteenBytesQuantisedIntoThePaddedBox)
{
    ASSERT_TRUE(Start(gfx::BackendKind::Null));
    EXPECT_EQ(ZAD::QuantiseParticleCoord(1.0f, 0.0f, 1.0f), 32767);
    EXPECT_EQ(ZAD::QuantiseParticleCoord(-0.5f, 0.0f, 1.0f), -16384);
    // One particle of size 0 at one point: no 0/0.
    EXPECT_EQ(ZAD::QuantiseParticleCoord(3.0f, 3.0f, 0.0f), 0);

    ZAD::ParRenderObj* p = Make(Smoke(), 1);
    ASSERT_EQ(p->GetRenderOpCount(), 2u);
    ZAD::RenderQueue q(1);
    q.SetPassIndex(0);
    p->AddToQueue(&q);
    m_pRenderer->Prepare();
    auto* op = static_cast<ZAD::ParRenderOp*>(p->GetRenderOp(0));
    ASSERT_EQ(op->m_nCount, 2u);
    EXPECT_EQ(op->m_Range.GetCount(), 8u);
    EXPECT_EQ(op->m_Range.GetStride(), 16u);
    const ZAD::ParVertex* v = m_pRenderer->ActiveCopy() + op->m_Range.GetStart() / 16;
    // Billboards: four corners at the centre, corner codes around 128.
    EXPECT_EQ(v[0].x, v[2].x);
    EXPECT_LT(v[0].w, 128);
    EXPECT_GT(v[1].w, 128);
    EXPECT_LT(v[0].c, 128);
    EXPECT_GT(v[2].c, 128);
    EXPECT_EQ(v[0].u, 0);
    EXPECT_EQ(v[1].u, 255);
    EXPECT_EQ(static_cast<ZAD::ParRenderOp*>(p->GetRenderOp(1))->m_nCount, 0u);
    m_pRenderer->EndFrame();
    q.Clear();
}

// A texture named outside the game's folders is refused with a log line;
// the system still builds and draws without it.
TEST_F(ParRendererTest, ATextureOutsideTheGameFoldersIsRefused)
{
    ASSERT_TRUE(Start(gfx::BackendKind::Null));
    std::string smoke = Smoke();
    smoke.replace(smoke.find("puff.tga"), 8, "write//etc/puff.tga");
    ZAD::ParRenderObj* p = nullptr;
    const std::string log = zadtest::LogOf([&] { p = Make(smoke, 1); });
    EXPECT_NE(log.find("Refused path write//etc/puff.tga"), std::string::npos) << log;
    ASSERT_EQ(p->GetRenderOpCount(), 2u);
}

TEST_F(ParRendererTest, OrientedParticlesGoToTheSecondPassOnly)
{
    ASSERT_TRUE(Start(gfx::BackendKind::Null));
    ZAD::ParRenderObj* p =
        Make(System(Beh("emitter", Value("bins", "a") + Value("max-live-count", "50") + Value("parts-per-sec", "20") +
                                       MinMax("size", "1", "1") + MinMax("alpha", "255", "255") + Value("shader", "add")) +
                    Beh("face-direction", Value("bins", "a") + Xyz("direction", 0, 0, 1))),
             2);
    ZAD::RenderQueue q(1);
    q.SetPassIndex(0);
    p->AddToQueue(&q);
    m_pRenderer->Prepare();
    auto* pBillboards = static_cast<ZAD::ParRenderOp*>(p->GetRenderOp(0));
    auto* pOriented = static_cast<ZAD::ParRenderOp*>(p->GetRenderOp(1));
    EXPECT_EQ(pBillboards->m_nCount, 0u);
    ASSERT_EQ(pOriented->m_nCount, 2u);
    EXPECT_EQ(q.GetCount(), 1);
    const ZAD::ParVertex* v = m_pRenderer->ActiveCopy() + pOriented->m_Range.GetStart() / 16;
    // Corners spread in the plane facing +z; the normal rides in the spare bytes.
    EXPECT_NE(v[0].x, v[1].x);
    EXPECT_EQ(v[0].z, v[2].z);
    EXPECT_EQ(v[0].w, 255);
    EXPECT_EQ(v[0].b, 127);
    EXPECT_EQ(v[0].c, 127);
    // Each quad is centred on its particle: both particles sit at the
    // system's origin, the middle of the box the corners are quantised into.
    for (int k = 0; k < 2; ++k) {
        int x = 0, y = 0, z = 0;
        for (int i = 0; i < 4; ++i)
            x += v[4 * k + i].x, y += v[4 * k + i].y, z += v[4 * k + i].z;
        EXPECT_NEAR(x / 4.0, 0.0, 1.0) << "particle " << k;
        EXPECT_NEAR(y / 4.0, 0.0, 1.0) << "particle " << k;
        EXPECT_NEAR(z / 4.0, 0.0, 1.0) << "particle " << k;
    }
    m_pRenderer->EndFrame();
    q.Clear();
}

TEST_F(ParRendererTest, AnObjectInTwoViewsIsBuiltOnceAndSubmittedTwice)
{
    ASSERT_TRUE(Start(gfx::BackendKind::Null));
    ZAD::ParRenderObj* p = Make(Smoke(), 3);
    ZAD::RenderQueue a(1), b(2);
    a.SetPassIndex(0);
    b.SetPassIndex(0);
    p->AddToQueue(&a);
    p->AddToQueue(&b);
    m_pRenderer->Prepare();
    EXPECT_EQ(m_pRenderer->GetBuildCount(), 1);
    EXPECT_EQ(m_pRenderer->GetSubmitCount(), 2);
    EXPECT_EQ(a.GetCount(), 1);
    EXPECT_EQ(b.GetCount(), 1);
    m_pRenderer->EndFrame();
    a.Clear();
    b.Clear();
    // Nothing stepped: the next frame submits without building.
    p->AddToQueue(&a);
    m_pRenderer->Prepare();
    EXPECT_EQ(m_pRenderer->GetBuildCount(), 0);
    EXPECT_EQ(a.GetCount(), 1);
    m_pRenderer->EndFrame();
    a.Clear();
}

// A system whose file was rebuilt (change state 5) gets new operations while
// the queue of a frame still being drawn holds the old ones: they stay
// until two more frames were committed, so the queue lets go of them safely.
TEST_F(ParRendererTest, OperationsReplacedByARebuildOutliveTheQueuesHoldingThem)
{
    ASSERT_TRUE(Start(gfx::BackendKind::Null));
    ZAD::ParRenderObj* p = Make(Smoke(), 3);
    ZAD::RenderQueue drawn(1), next(2);
    drawn.SetPassIndex(0);
    next.SetPassIndex(0);
    p->AddToQueue(&drawn);
    m_pRenderer->Prepare();
    m_pRenderer->EndFrame();
    ASSERT_EQ(drawn.GetCount(), 1);
    const ZAD::IRenderOp* pOld = p->GetRenderOp(0);
    // The file now has another order of behaviours.
    m_Templates.push_back(Load(System(Beh("friction", Value("bins", "a")) + partest::Emitter("20"))));
    p->GetInstance()->LoadFrom(m_Templates.back().get());
    ASSERT_EQ(p->GetInstance()->GetChangeState(), RenderObj::kRebuilt);
    p->AddToQueue(&next);
    EXPECT_NE(p->GetRenderOp(0), pOld);
    EXPECT_EQ(p->m_Retired.size(), 2u);
    // The frame drawn ends: its queue releases the old operations.
    drawn.Clear();
    m_pRenderer->Prepare();
    m_pRenderer->EndFrame();
    next.Clear();
    for (int i = 0; i < 2; ++i) {
        p->AddToQueue(&next);
        m_pRenderer->Prepare();
        m_pRenderer->EndFrame();
        next.Clear();
    }
    EXPECT_TRUE(p->m_Retired.empty());
}

TEST_F(ParRendererTest, MaxParticlesZeroBuildsNothing)
{
    ASSERT_TRUE(Start(gfx::BackendKind::Null, 0));
    EXPECT_EQ(m_pRenderer->GetCapacity(), 0);
    EXPECT_EQ(m_pRenderer->ActiveStack(), nullptr);
    ZAD::ParRenderObj* p = Make(Smoke(), 3);
    ZAD::RenderQueue q(1);
    q.SetPassIndex(0);
    EXPECT_TRUE(p->AddToQueue(&q));
    m_pRenderer->Prepare();
    EXPECT_EQ(m_pRenderer->GetBuildCount(), 0);
    EXPECT_EQ(q.GetCount(), 0);
    m_pRenderer->EndFrame();
}

// A view's queueing is refused, and nothing is built or submitted, while
// particle drawing is off or once a system has died out.
TEST_F(ParRendererTest, NothingIsQueuedWhileDrawingIsOffOrTheSystemIsDead)
{
    ASSERT_TRUE(Start(gfx::BackendKind::Null));
    struct Case {
        const char* szName;
        int nRenderParticles;
        bool bDead;
        bool bQueued;
    } cases[] = {{"drawn", 1, false, true}, {"drawing off", 0, false, false}, {"dead", 1, true, false}};
    for (const Case& c : cases) {
        ZAD::ParRenderObj* p = Make(Smoke(), 3);
        if (c.bDead) {
            // Emission stopped and every particle gone: liveness 0.
            p->GetInstance()->Shutdown(true);
            for (int f = 3; p->GetInstance()->GetLiveness() != 0 && f < 100; ++f)
                p->GetInstance()->Step(f, (f + 1) * 50);
            ASSERT_EQ(p->GetInstance()->GetLiveness(), 0) << c.szName;
        }
        ZAD::g_RenderParticles.m_nValue = c.nRenderParticles;
        ZAD::RenderQueue q(1);
        q.SetPassIndex(0);
        EXPECT_EQ(p->AddToQueue(&q), c.bQueued) << c.szName;
        m_pRenderer->Prepare();
        EXPECT_EQ(m_pRenderer->GetSubmitCount(), c.bQueued ? 1 : 0) << c.szName;
        EXPECT_EQ(q.GetCount() > 0, c.bQueued) << c.szName;
        m_pRenderer->EndFrame();
        q.Clear();
    }
}

// A quad index buffer that cannot be made is logged and raises the
// device's resource-failure flag.
TEST_F(ParRendererTest, AFailedIndexBufferRaisesTheResourceFailureFlag)
{
    ASSERT_TRUE(Start(gfx::BackendKind::Null));
    m_pRenderer.reset();
    ZAD::RenderDevice::ClearResourceFailure();
    Gfx().faults().FailCreate(gfx::ResourceKind::IndexBuf, 1);
    const std::string log = zadtest::LogOf([&] { m_pRenderer = std::make_unique<ZAD::ParRenderer>(&Gfx()); });
    EXPECT_NE(log.find("Failed to allocate MANAGED WRITEONLY index buffer (117 Kb)"), std::string::npos) << log;
    EXPECT_TRUE(ZAD::RenderDevice::HasResourceFailure());
    ZAD::RenderDevice::ClearResourceFailure();
}

TEST_F(ParRendererTest, SystemsAreThinnedToTheBudget)
{
    ASSERT_TRUE(Start(gfx::BackendKind::Null, 10));
    ZAD::ParRenderObj* p = Make(Smoke(), 20);
    ASSERT_EQ(p->GetInstance()->GetParticleCount(), 40);
    ZAD::RenderQueue q(1);
    q.SetPassIndex(0);
    p->AddToQueue(&q);
    m_pRenderer->Prepare();
    EXPECT_EQ(p->GetInstance()->GetParticleCount(), 10);
    m_pRenderer->EndFrame();
    q.Clear();
}

TEST_F(ParRendererTest, StatisticsWithoutFramesWriteNothing)
{
    ASSERT_TRUE(Start(gfx::BackendKind::Null));
    char sz[128] = "x";
    EXPECT_EQ(m_pRenderer->GetStats(0, sz, sizeof sz), 0);
    EXPECT_STREQ(sz, "x");
    EXPECT_GT(m_pRenderer->GetStats(1, sz, sizeof sz), 0);
    EXPECT_STREQ(sz, "ParSys( sim: 0, vis: 0 )  Particles( sim: -1, vis: 0 )\n");
}

// The emitters of one system are batched into draw groups by render state:
// each emitter joins the group of the first earlier emitter it can share a
// draw with, and starts a group of its own when there is none.
TEST_F(ParRendererTest, EmittersShareADrawGroupOnlyWithEmittersOfTheSameRenderState)
{
    ASSERT_TRUE(Start(gfx::BackendKind::Null));
    const auto emitter = [](const char* szShader) {
        return Beh("emitter", Value("bins", "a") + Value("max-live-count", "1") + Value("texture", "puff.tga") +
                                  Value("shader", szShader));
    };
    auto p = Load(System(emitter("blend") + emitter("add") + emitter("blend") + emitter("add") + emitter("overlay")));
    EXPECT_EQ(p->GetDrawGroupCount(), 3);
    const int32_t groups[] = {0, 1, 0, 1, 2};
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_EQ(p->GetBehaviorDrawGroup(i), groups[i]) << "emitter " << i;
}


// The renderer's line is reported through the statistics list, where the
// statistics reports find it.
TEST_F(ParRendererTest, TheStatisticsLineIsInTheStatisticsList)
{
    ASSERT_TRUE(Start(gfx::BackendKind::Null));
    std::vector<ZUB::StatsSender*> senders;
    ZUB::GetStatsSenders(senders);
    ZUB::StatsSender* pSender = nullptr;
    for (ZUB::StatsSender* p : senders)
        if (p == static_cast<ZUB::StatsSender*>(m_pRenderer.get()))
            pSender = p;
    ASSERT_NE(pSender, nullptr);
    char sz[128] = "";
    EXPECT_GT(pSender->GetStats(1.0f, nullptr, 2, sz, int(sizeof sz)), 0);
    EXPECT_STREQ(sz, "ParSys( sim: 0, vis: 0 )  Particles( sim: -1, vis: 0 )\n");
}

// Pixels of both systems against their stored pictures.
class ParRendererGl : public ParRendererTest {
protected:
    void ExpectGolden(const std::vector<uint32_t>& px, const std::string& name)
    {
        const std::string path = std::string(VELLORA_TEST_DATA_DIR) + "/particles/" + name + ".rgba";
        if (std::getenv("VELLORA_UPDATE_GOLDENS")) {
            std::filesystem::create_directories(std::filesystem::path(path).parent_path());
            std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(px.data()), std::streamsize(px.size() * 4));
        }
        const std::string golden = ReadText(path);
        ASSERT_EQ(golden.size(), px.size() * 4) << path;
        int nLit = 0, nOff = 0;
        for (size_t i = 0; i < px.size(); ++i) {
            uint32_t g;
            std::memcpy(&g, golden.data() + 4 * i, 4);
            nLit += (px[i] & 0xFFFFFFu) != 0;
            for (int s : {0, 8, 16})
                if (std::abs(int((px[i] >> s) & 0xFF) - int((g >> s) & 0xFF)) > 2)
                    ++nOff;
        }
        EXPECT_EQ(nOff, 0) << name;
        EXPECT_GT(nLit, 20) << name;
    }
};

TEST_F(ParRendererGl, AdditiveAndBlendedSystemsMatchTheirPictures)
{
    if (!Start(gfx::BackendKind::Gl)) {
        if (gfxtest::GlRequired())
            FAIL() << "OpenGL is required (ZAD_REQUIRE_GL=1) but the device cannot be made";
        GTEST_SKIP() << "no OpenGL through EGL here";
    }
    struct Case {
        const char* szName;
        std::string text;
    } cases[] = {{"blend", Smoke()}, {"additive", Fire()}};
    // No render state is current: the renderer draws with identity view
    // and projection, so clip space is the systems' own space.
    ASSERT_EQ(ZAD::GetCurrentRenderState(), nullptr);
    for (const Case& c : cases) {
        m_pRandom->Seed(7);
        ZAD::ParRenderObj* p = Make(c.text, 12);
        ZAD::RenderQueue q(1);
        q.SetPassIndex(0);
        p->AddToQueue(&q);
        m_pRenderer->Prepare();
        m_pRenderer->EndFrame();
        ZAD::RenderDevice::SetClearColor(0xFF000000u);
        ZAD::RenderDevice::BeginScene();
        ZAD::RenderDevice::SetRenderTarget(0);
        ZAD::RenderDevice::Clear(1);
        q.Prepare();
        q.DrawAlphaBlended();
        ZAD::RenderDevice::EndScene();
        ExpectGolden(gfxtest::ReadPixels(Gfx()), c.szName);
        q.Clear();
        m_Objects.clear();
    }
}

} // namespace

namespace {

TEST(ParticleFixedAxis, TurnsTheAxisOntoTheViewPlane)
{
    struct Case {
        ZAD::Particles::Vec3 axis, onto;
    } cases[] = {{{0.0f, 0.6f, 0.8f}, {0.0f, 1.0f, 0.0f}},
                 {{-0.6f, 0.0f, -0.8f}, {-1.0f, 0.0f, 0.0f}},
                 {{0.0f, 1.0f, 0.0f}, {0.0f, 1.0f, 0.0f}}};
    for (const Case& c : cases) {
        const gfx::Mat4 r = ZAD::FixedAxisRotation(c.axis);
        const float x = c.axis.x * r.m[0][0] + c.axis.y * r.m[1][0] + c.axis.z * r.m[2][0];
        const float y = c.axis.x * r.m[0][1] + c.axis.y * r.m[1][1] + c.axis.z * r.m[2][1];
        const float z = c.axis.x * r.m[0][2] + c.axis.y * r.m[1][2] + c.axis.z * r.m[2][2];
        EXPECT_NEAR(x, c.onto.x, 1e-5f);
        EXPECT_NEAR(y, c.onto.y, 1e-5f);
        EXPECT_NEAR(z, c.onto.z, 1e-5f);
    }
    // Looking along the axis leaves the view alone.
    EXPECT_EQ(ZAD::FixedAxisRotation({0.0f, 0.0f, 1.0f}), gfx::Mat4::Identity());
}

} // namespace
