// Particles drawn by the engine's frames on OpenGL: a system queued while
// the main view is collected is built after the collection, drawn with the
// alpha-blended entries over an opaque quad drawn in the same frame, and
// read back at the frame's end; once on the device thread alone and once
// with zad.RenderMT 1, where the build thread builds the system and its
// vertices reach the device thread as a deferred upload.
#include "ZAD/particles/parFrame.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "ZAD/device/reRenderDevice.h"
#include "ZAD/device/reRenderState.h"
#include "ZAD/frame/reEngine.h"
#include "ZAD/frame/reFrameState.h"
#include "ZAD/particles/parManager.h"
#include "ZAD/particles/parRenderer.h"
#include "ZAD/particles/parScriptManager.h"
#include "ZAD/scene/reFrameHooks.h"
#include "ZAD/scene/reFramePasses.h"
#include "ZAD/scene/reRenderView.h"
#include "tests/Platform/Gfx/gfxTestUtil.h"
#include "tests/ZAD/device/reTestDevice.h"
#include "tests/ZAD/frame/reFrameGlTestUtil.h"
#include "tests/ZAD/particles/parTestUtil.h"
#include "tests/ZAD/scene/reQueueTestUtil.h"

using namespace ZAD::Particles;
using partest::Beh;
using partest::MinMax;
using partest::System;
using partest::Value;

namespace {

using zadtest::ReadText;


// The quad at the depth Offset.z, writing it.
const char* const kWallEffect =
    "param vec4 Offset = {0, 0, 0, 0};\n"
    "param vec4 Color = {1, 1, 1, 1};\n"
    "glsl vertex VS (in vec4 pos : POSITION0) {\n"
    "  out vec4 vC; void main() { gl_Position = vec4(pos.xy + Offset.xy, Offset.z, 1.0); vC = Color; } }\n"
    "glsl fragment PS (out vec4 c : COLOR0) { in vec4 vC; void main() { c = vC; } }\n"
    "technique T { pass P { VertexProgram = VS; FragmentProgram = PS; ZEnable = true; ZWriteEnable = true;\n"
    "  CullMode = None; } }\n";

// Files the render objects in the main view's queue while it is collected,
// first stepping the systems to step (so that each frame builds them anew).
class QueuePass : public ZAD::IFramePass {
public:
    void OnFramePass(int, ZAD::RenderView& view) override
    {
        if (!view.IsPlainPass())
            return;
        for (IRenderObj* p : m_Stepped) {
            std::lock_guard<std::mutex> lock(FrameLock());
            p->Step(p->GetStartFrame() + p->GetFrameCount() + 1, p->GetStepTime() + 50);
        }
        for (ZAD::IRenderObj* p : m_Objects)
            p->AddToQueue(view.m_pMainQueue.get());
    }
    std::vector<ZAD::IRenderObj*> m_Objects;
    std::vector<IRenderObj*> m_Stepped;
};

using Reader = zadtest::FrameEndReader;

class ParticleFrameGl : public partest::ParticleTest {
protected:
    // False: no OpenGL here (the test then skips or fails as required).
    bool Start()
    {
        queuetest::ResetQueueOptions();
        ZAD::GfxSettings settings;
        settings.m_Kind = gfx::BackendKind::Gl;
        ZAD::SetGfxSettings(settings);
        const std::string shaders = std::string(VELLORA_DATA_DIR) + "/../Src/GameData/shaders/ZAD/";
        for (const char* sz : {"ParticleFC.fx", "ParticleFN.fx"})
            m_Tmp.Write(std::string("shaders/ZAD/") + sz, ReadText(shaders + sz));
        m_Tmp.Write("puff.tga", zadtest::SolidTga(4, 4, 32, 0xFFFFFFFFu));
        // A normal map whose normals face the viewer.
        m_Tmp.Write("flat.tga", zadtest::SolidTga(4, 4, 32, 0xFF8080FFu));
        m_Tmp.Write("quad.fx", queuetest::kQuadEffect);
        m_Tmp.Write("wall.fx", kWallEffect);
        m_pEngine = zadtest::StartFrameEngine();
        if (!m_pEngine)
            return false;
        ZAD::g_RenderParticles.m_nValue = 1;
        ZAD::StartParticleDrawing(ZAD::RenderDevice::GetGfxDevice(), m_pEngine.get());
        // Sky light and background dark grey, no fog.
        m_pEngine->GetRenderState()->SetColor(ZAD::kVecSkyColor, 0xFF202020u);
        m_pEngine->GetRenderState()->SetClearColor(0xFF202020u);
        m_pEngine->GetRenderState()->SetVector(ZAD::kVecFogCoef, gfx::Vec4{0, 0, 0, 0});
        m_pEngine->SetWorld(&m_nMap, &m_nTerrain);
        m_pEngine->SetGameCamera(zadtest::CameraAlongY());
        ZAD::AddFramePass(ZAD::kFrameSlotCollect, &m_Pass);
        ZAD::Engine::AddRenderHook(&m_Reader);
        return true;
    }
    void TearDown() override
    {
        ZAD::RemoveFramePass(ZAD::kFrameSlotCollect, &m_Pass);
        // The frames (a threaded run leaves one built, not drawn) let go of
        // the objects first.
        if (m_pEngine) {
            m_pEngine->SetBuildThreadAvailable(false);
            m_pEngine->ClearFrames();
        }
        m_Quads.clear();
        m_Objects.clear();
        m_pShader = nullptr;
        m_Geometry.reset();
        ZAD::StopParticleDrawing();
        m_pEngine.reset();
        ZAD::g_RenderParticles.m_nValue = 0;
        ZAD::g_RenderMT.m_nValue = 0;
        ZAD::g_EnablePostprocess.m_nValue = 0;
        ZAD::g_SoftParticles.m_nValue = 1;
        ZAD::g_WaterReflection.m_nValue = 0;
        ZAD::SetFrameWorldHooks(ZAD::FrameWorldHooks());
        queuetest::ResetQueueOptions();
        ZAD::SetGfxSettings(ZAD::GfxSettings());
        partest::ParticleTest::TearDown();
    }
    // The red opaque quad over the middle 16 x 16 pixels, and a blended
    // white system of one particle of size 4 five metres ahead (about 36
    // pixels across) over it.
    // pszEffect: the quad's effect; extra: settings the emitter adds.
    void MakeScene(const char* szEffect = "quad.fx", const std::string& extra = "", const char* szAlpha = "128")
    {
        m_pShader = new ZAD::Shader();
        ASSERT_TRUE(m_pShader->CompileFromSource(szEffect, 0, ZAD::ShaderDefines()));
        m_Geometry = std::make_unique<queuetest::QuadGeometry>();
        ASSERT_TRUE(m_Geometry->Create(*ZAD::RenderDevice::GetGfxDevice()));
        m_Quads.push_back(std::make_unique<queuetest::QuadObj>(m_Geometry.get(), m_pShader.Get(), nullptr, false));
        m_Quads.back()->m_Offset = gfx::Vec4{0.75f, -0.75f, 0, 0};
        m_Quads.back()->m_Color = gfx::Vec4{1, 0, 0, 1};
        m_Pass.m_Objects.push_back(m_Quads.back().get());

        m_pRandom->Seed(7);
        const std::string text =
            System(Beh("emitter", Value("bins", "a") + Value("max-live-count", "1") + Value("parts-per-sec", "20") +
                                      MinMax("size", "4", "4") + MinMax("alpha", szAlpha, szAlpha) +
                                      Value("texture", "puff.tga") + Value("shader", "blend") + extra));
        m_Template = Load(text);
        auto* pInstance = static_cast<RenderObj*>(m_Template->Clone());
        pInstance->SetTransform(Mat4{}, Mat4{});
        pInstance->Step(1, 50);
        ASSERT_EQ(pInstance->GetParticleCount(), 1);
        m_Objects.push_back(std::make_unique<ZAD::ParRenderObj>(pInstance));
        m_Objects.back()->m_Transform.SetPosition(gfx::Vec3{0, 5, 0});
        m_Pass.m_Objects.push_back(m_Objects.back().get());
    }
    uint32_t At(int x, int y) const { return m_Reader.m_Pixels[size_t(y) * 64 + size_t(x)] & 0x00FFFFFFu; }
    static void ExpectNear(uint32_t c, int r, int g, int b, const char* szWhere)
    {
        EXPECT_NEAR(int((c >> 16) & 0xFF), r, 3) << szWhere;
        EXPECT_NEAR(int((c >> 8) & 0xFF), g, 3) << szWhere;
        EXPECT_NEAR(int(c & 0xFF), b, 3) << szWhere;
    }
    // Half white over red in the middle, over the sky beside the quad, the
    // sky in the corner.
    void ExpectPicture()
    {
        ASSERT_EQ(m_Reader.m_Pixels.size(), 64u * 64u);
        ExpectNear(At(32, 32), 255, 128, 128, "over the quad");
        ExpectNear(At(32, 18), 144, 144, 144, "over the sky");
        ExpectNear(At(2, 2), 0x20, 0x20, 0x20, "sky");
    }

    std::unique_ptr<ZAD::Engine> m_pEngine;
    int m_nMap = 0, m_nTerrain = 0;
    QueuePass m_Pass;
    Reader m_Reader;
    ZUB::RCPtr<ZAD::Shader> m_pShader;
    std::unique_ptr<queuetest::QuadGeometry> m_Geometry;
    std::vector<std::unique_ptr<queuetest::QuadObj>> m_Quads;
    std::unique_ptr<RenderObj> m_Template;
    std::vector<std::unique_ptr<ZAD::ParRenderObj>> m_Objects;
};

void Render(ZAD::Engine& engine, int nFrames)
{
    for (int i = 0; i < nFrames; ++i)
        engine.Render();
}

#define START_OR_SKIP()                                                                                \
    if (!Start()) {                                                                                    \
        if (gfxtest::GlRequired())                                                                     \
            FAIL() << "OpenGL is required (ZAD_REQUIRE_GL=1) but the engine cannot start";            \
        GTEST_SKIP() << "no OpenGL through EGL here";                                                 \
    }

TEST_F(ParticleFrameGl, ASystemIsDrawnOverTheOpaqueObjectsOfItsFrame)
{
    START_OR_SKIP();
    MakeScene();
    m_pEngine->Render();
    ExpectPicture();
    EXPECT_EQ(ZAD::ParRenderer::Get()->GetSubmitCount(), 1);
}

// A system the scripts place ("ParticlePlace") has no game object: the
// particle drawing takes it over, draws it where it was placed and releases
// it through the deferred release once it has died out.
TEST_F(ParticleFrameGl, PlacedSystemsAreDrawnAndReleasedOnceTheyDieOut)
{
    START_OR_SKIP();
    DestroyManager();
    m_Tmp.Write("Particles/Puff.par.xml",
                System(Beh("emitter", Value("bins", "a") + Value("max-live-count", "1") + Value("parts-per-sec", "20") +
                                          MinMax("size", "4", "4") + MinMax("alpha", "128", "128") +
                                          MinMax("lifetime", "0.2", "0.2") + Value("time-stop", "0.1") +
                                          Value("texture", "puff.tga") + Value("shader", "blend"))));
    InstallScriptParticleManager();
    ScriptParticleManager* pManager = GetScriptParticleManager();
    ASSERT_NE(pManager, nullptr);
    ASSERT_TRUE(pManager->CreateSystem("particles/puff", ZUB::Vec3F{0.0f, 5.0f, 0.0f}));
    Tick(100);
    const int nLive = ZAD::GetLiveRenderObjectCount();
    m_pEngine->Render();
    EXPECT_TRUE(pManager->GetPlaced().empty()) << "taken over by the drawing";
    EXPECT_EQ(ZAD::GetLiveRenderObjectCount(), nLive + 1);
    EXPECT_EQ(ZAD::ParRenderer::Get()->GetSubmitCount(), 1);
    ExpectNear(At(32, 32), 144, 144, 144, "the placed system over the sky");
    // Emission stopped and every particle gone: released after the frames
    // that may still draw it.
    Tick(1000);
    Tick(2000);
    Render(*m_pEngine, 4);
    EXPECT_EQ(ZAD::GetLiveRenderObjectCount(), nLive);
    ExpectNear(At(32, 32), 0x20, 0x20, 0x20, "sky");
    UninstallScriptParticleManager();
}

TEST_F(ParticleFrameGl, WithThreadedFramesTheBuildThreadsVerticesReachTheDevice)
{
    START_OR_SKIP();
    MakeScene();
    m_Pass.m_Stepped.push_back(m_Objects.back()->GetInstance());
    ZAD::g_RenderMT.m_nValue = 1;
    m_pEngine->SetBuildThreadAvailable(true);
    std::atomic<bool> bStop{false};
    std::thread builder([&] {
        while (!bStop) {
            if (m_pEngine->TestRenderEvent() && m_pEngine->IsThreaded())
                m_pEngine->Render();
            std::this_thread::yield();
        }
    });
    // The first call switches to threaded frames; a frame not built within
    // the wait's bound is skipped.
    const uint32_t n = ZAD::Engine::GetFrameNumber();
    for (int nCalls = 0; ZAD::Engine::GetFrameNumber() - n < 4 && nCalls < 2000; ++nCalls)
        m_pEngine->Render();
    bStop = true;
    builder.join();
    EXPECT_TRUE(m_pEngine->IsThreaded());
    EXPECT_GE(ZAD::Engine::GetFrameNumber() - n, 4u);
    ExpectPicture();
    // Built on the build thread every frame: the uploads were deferred.
    EXPECT_GE(ZAD::ParRenderer::Get()->GetUploadCount(), 4);
    EXPECT_EQ(m_Objects.back()->GetInstance()->GetParticleCount(), 1);
}

// With zad.EnablePostprocess, a particle whose softness is 100 (fading
// over one metre) half a metre in front of a wall is drawn at half its
// opacity; beside the wall, with nothing near behind it, at its full
// opacity; with zad.SoftParticles 0 at its full opacity everywhere.
TEST_F(ParticleFrameGl, SoftParticlesFadeWhereTheSceneIsNearBehindThem)
{
    START_OR_SKIP();
    ZAD::g_EnablePostprocess.m_nValue = 1;
    MakeScene("wall.fx", Value("softness", "100"));
    // The first frame makes the camera's projection; the wall then stands
    // 5.5 metres ahead.
    m_pEngine->Render();
    const gfx::Mat4& p = m_pEngine->GetFrameState().m_EngineCamera.m_Projection;
    m_Quads[0]->m_Offset.z = p.m[2][2] + p.m[3][2] / 5.5f;
    Render(*m_pEngine, 2);
    ASSERT_TRUE(ZAD::ParRenderer::Get()->IsSceneDepthAvailable());
    ASSERT_EQ(m_Reader.m_Pixels.size(), 64u * 64u);
    ExpectNear(At(32, 32), 255, 64, 64, "half a metre before the wall");
    ExpectNear(At(32, 18), 144, 144, 144, "over the sky");
    ZAD::g_SoftParticles.m_nValue = 0;
    Render(*m_pEngine, 2);
    EXPECT_FALSE(ZAD::ParRenderer::Get()->IsSceneDepthAvailable());
    ExpectNear(At(32, 32), 255, 128, 128, "hard particles");
}

// An opaque white particle with a normal map facing the viewer: the sky
// colour (1/8) lights it always, the sun's (1/2) only when the sunlight
// travels the way the camera looks.
TEST_F(ParticleFrameGl, NormalMappedParticlesAreLitByTheSunAndTheSky)
{
    START_OR_SKIP();
    MakeScene("quad.fx", Value("normalmap", "flat.tga"), "255");
    m_pEngine->GetRenderState()->SetColor(ZAD::kVecSunColor, 0xFF808080u);
    struct Case {
        gfx::Vec4 sunDir;
        int nLevel;
    } cases[] = {{{0, 1, 0, 0}, 160}, {{1, 0, 0, 0}, 32}, {{0, -1, 0, 0}, 32}};
    for (const Case& c : cases) {
        m_pEngine->GetRenderState()->SetVector(ZAD::kVecSunDirWorld, c.sunDir);
        m_pEngine->Render();
        ASSERT_EQ(m_Reader.m_Pixels.size(), 64u * 64u);
        ExpectNear(At(32, 32), c.nLevel, c.nLevel, c.nLevel, "lit");
    }
}

} // namespace

// Frames cleared after the build thread built one (and before the device
// thread drew it) end what was built for it: the frame list lets go of its
// objects, which the caller may then destroy before the next frame.
TEST_F(ParticleFrameGl, ClearedFramesEndTheirParticleFrame)
{
    START_OR_SKIP();
    MakeScene();
    ZAD::g_RenderMT.m_nValue = 1;
    m_pEngine->SetBuildThreadAvailable(true);
    // The device thread's call switches to threaded frames (nothing is
    // built for it to draw); the other thread's call builds one.
    m_pEngine->Render();
    ASSERT_TRUE(m_pEngine->IsThreaded());
    const int nSubmits = ZAD::ParRenderer::Get()->GetSubmitCount();
    std::thread([&] { m_pEngine->Render(); }).join();
    ASSERT_EQ(ZAD::ParRenderer::Get()->GetSubmitCount(), nSubmits + 1);
    const uint32_t nCommits = ZAD::ParRenderer::Get()->GetCommitCount();
    m_pEngine->ClearFrames();
    EXPECT_EQ(ZAD::ParRenderer::Get()->GetCommitCount(), nCommits + 1);
    // The system goes; the next frames must not reach it.
    m_Pass.m_Objects.pop_back();
    m_Objects.clear();
    m_pEngine->SetBuildThreadAvailable(false);
    ZAD::g_RenderMT.m_nValue = 0;
    Render(*m_pEngine, 2);
    EXPECT_EQ(m_Reader.m_Pixels.size(), 64u * 64u);
}

// Notes the depth map each view's alpha-blended objects are drawn with.
class DepthMapRecorder : public ZAD::IRenderHook {
public:
    explicit DepthMapRecorder(ZAD::Engine& engine) : m_Engine(engine) {}
    void OnRender(int nPhase) override
    {
        ZAD::RenderView* pView = m_Engine.GetFrameState().m_pRenderingView;
        if (nPhase != ZAD::kHookSceneAlpha || !pView)
            return;
        (pView->m_Flags[ZAD::kRvReflection] ? m_pReflection : m_pMain) = pView->m_State.GetLinearDepthMap();
    }
    ZAD::Engine& m_Engine;
    gfx::Texture* m_pMain = nullptr;
    gfx::Texture* m_pReflection = nullptr;
};

float WaterBelow(ZAD::RenderView&) { return -2.0f; }

// Soft particles in the water's reflection are drawn over the reflection's
// own depth, not the main view's (nor none).
TEST_F(ParticleFrameGl, TheReflectionDrawsSoftParticlesOverItsOwnDepth)
{
    START_OR_SKIP();
    ZAD::g_EnablePostprocess.m_nValue = 1;
    ZAD::g_WaterReflection.m_nValue = 1;
    ZAD::FrameWorldHooks world;
    world.m_pfnReflectionWaterLevel = WaterBelow;
    ZAD::SetFrameWorldHooks(world);
    MakeScene("quad.fx", Value("softness", "100"));
    DepthMapRecorder recorder(*m_pEngine);
    ZAD::Engine::AddRenderHook(&recorder);
    Render(*m_pEngine, 3);
    ASSERT_TRUE(recorder.m_pMain);
    EXPECT_TRUE(recorder.m_pReflection);
    EXPECT_NE(recorder.m_pReflection, recorder.m_pMain);
}

// Other test files define a START_OR_SKIP of their own.
#undef START_OR_SKIP
