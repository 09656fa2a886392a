// A whole frame of the engine on OpenGL: coloured quads filed in the main
// view's queue while the view is collected (an opaque quad, three quads of
// one instanced run and a blended quad) are drawn by the scene pass over
// the sky colour; the picture read back at the frame's end holds each
// colour in its place.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "ZAD/config/reConfigVars.h"
#include "ZAD/device/reRenderDevice.h"
#include "ZAD/device/reRenderState.h"
#include "ZAD/frame/reEngine.h"
#include "ZAD/mesh/reStaticMesh.h"
#include "ZAD/objects/reGameRenderObj.h"
#include "ZAD/scene/reFrameHooks.h"
#include "ZAD/scene/reFramePasses.h"
#include "ZAD/scene/reRenderView.h"
#include "ZOK/objects/geEntity.h"
#include "ZOK/objects/geObject.h"
#include "tests/Platform/Gfx/gfxTestUtil.h"
#include "tests/ZAD/frame/reFrameGlTestUtil.h"
#include "tests/ZAD/scene/reQueueTestUtil.h"
#include "tests/ZOK/objects/geEntityTestUtil.h"
#include "tests/ZOK/objects/geObjectTestUtil.h"

namespace {

using queuetest::QuadObj;

class QueuePass : public ZAD::IFramePass {
public:
    void OnFramePass(int, ZAD::RenderView& view) override
    {
        if (view.IsPlainPass())
            for (QuadObj* p : m_Quads)
                p->AddToQueue(view.m_pMainQueue.get());
    }
    std::vector<QuadObj*> m_Quads;
};

// The eye position the effects read while the main view's opaque things
// are drawn.
class EyePass : public ZAD::IFramePass {
public:
    void OnFramePass(int, ZAD::RenderView& view) override
    {
        if (view.IsPlainPass())
            m_Eye = view.m_State.GetVector(ZAD::kVecEyePosWorld);
    }
    gfx::Vec4 m_Eye{};
};

using Reader = zadtest::FrameEndReader;

// OpenGL settings and a root over the folder with the quad effect in it.
void UseGlOver(ZUBTest::TempFolder& tmp)
{
    queuetest::ResetQueueOptions();
    ZAD::GfxSettings settings;
    settings.m_Kind = gfx::BackendKind::Gl;
    ZAD::SetGfxSettings(settings);
    zadtest::MountRoot(tmp.Path() + "/");
    std::ofstream(tmp.Path() + "/quad.fx") << queuetest::kQuadEffect;
}

// The same, with the debug-drawing effect and the fallback effect of the
// game.
void UseGlWithDebugEffects(ZUBTest::TempFolder& tmp)
{
    UseGlOver(tmp);
    std::filesystem::create_directories(tmp.Path() + "/shaders/ZAD");
    for (const char* szEffect : {"gr.fx", "ErrorShader.fx"})
        std::ofstream(tmp.Path() + "/shaders/ZAD/" + szEffect)
            << zadtest::ReadText(std::string(VELLORA_DATA_DIR) + "/../Src/GameData/shaders/ZAD/" + szEffect);
}

// Puts one render object into the main view of every frame, with the
// object's flags (1: selected) and the pass flags given.
class ObjectPass : public ZAD::IFramePass {
public:
    ObjectPass(ZAD::Engine* pEngine, ZAD::IRenderObj* pObject, uint32_t nObjectFlags, uint32_t nPassFlags)
        : m_pEngine(pEngine), m_pObject(pObject), m_nObjectFlags(nObjectFlags), m_nPassFlags(nPassFlags)
    {
    }
    void OnFramePass(int, ZAD::RenderView& view) override
    {
        if (view.IsPlainPass())
            ZAD::AddRenderObjectToView(m_pEngine->GetViewCollection(), m_pObject, m_nObjectFlags, m_nPassFlags);
    }
    ZAD::Engine* m_pEngine;
    ZAD::IRenderObj* m_pObject;
    uint32_t m_nObjectFlags;
    uint32_t m_nPassFlags;
};

// Frames from now on collect through the pass, end in the reader and look
// along +y at a dark grey background in an empty world.
void StartDrawingOnePass(ZAD::Engine& engine, ObjectPass& pass, Reader& reader)
{
    ZAD::AddFramePass(ZAD::kFrameSlotCollect, &pass);
    ZAD::Engine::AddRenderHook(&reader);
    engine.GetRenderState()->SetClearColor(0xFF202020u);
    static int s_nMap = 0, s_nTerrain = 0;
    engine.SetWorld(&s_nMap, &s_nTerrain);
    engine.SetGameCamera(zadtest::CameraAlongY());
}

TEST(FrameGl, QueuedQuadsLandInTheFramesPicture)
{
    ZUBTest::TempFolder tmp;
    UseGlOver(tmp);

    auto pEngine = std::make_unique<ZAD::Engine>();
    ZAD::RenderWindowSettings s;
    s.m_nWidth = 64;
    s.m_nHeight = 64;
    s.m_nDeviceFlags = ZAD::RenderWindowSettings::kDevDepthOther;
    if (!pEngine->Init(s)) {
        pEngine.reset();
        ZUB::FS::Shutdown();
        ZAD::SetGfxSettings(ZAD::GfxSettings());
        if (gfxtest::GlRequired())
            FAIL() << "OpenGL is required (ZAD_REQUIRE_GL=1) but the engine cannot start";
        GTEST_SKIP() << "no OpenGL through EGL here";
    }
    pEngine->InitFrameObjects();
    queuetest::SetInstanceCap(32);
    gfx::Device& d = *ZAD::RenderDevice::GetGfxDevice();
    {
        ZUB::RCPtr<ZAD::Shader> pShader = new ZAD::Shader();
        ZUB::RCPtr<ZAD::Shader> pInstanced = new ZAD::Shader();
        ZAD::ShaderDefines inst;
        inst.m_nB = 0x1F000000u; // MAX_INST 32
        ASSERT_TRUE(pShader->CompileFromSource("quad.fx", 0, ZAD::ShaderDefines()));
        ASSERT_TRUE(pInstanced->CompileFromSource("quad.fx", 1, inst));
        queuetest::QuadGeometry geometry;
        ASSERT_TRUE(geometry.Create(d));
        std::vector<std::unique_ptr<QuadObj>> quads;
        const auto make = [&](bool bInstanced, bool bBlend, gfx::Vec4 offset, gfx::Vec4 colour) {
            quads.push_back(
                std::make_unique<QuadObj>(&geometry, pShader.Get(), bInstanced ? pInstanced.Get() : nullptr, bBlend));
            quads.back()->m_Offset = offset;
            quads.back()->m_Color = colour;
        };
        make(false, false, {0, 0, 0, 0}, {1, 0, 0, 1});
        make(true, false, {0.5f, 0, 0, 0}, {0, 1, 0, 1});
        make(true, false, {1.0f, 0, 0, 0}, {0, 0, 1, 1});
        make(true, false, {1.5f, 0, 0, 0}, {1, 1, 0, 1});
        make(false, true, {0, -0.5f, 0, 0}, {1, 1, 1, 0.5f});

        QueuePass pass;
        for (auto& p : quads)
            pass.m_Quads.push_back(p.get());
        ZAD::AddFramePass(ZAD::kFrameSlotCollect, &pass);
        EyePass eye;
        ZAD::AddFramePass(ZAD::kFrameSlotOpaque, &eye);
        Reader reader;
        ZAD::Engine::AddRenderHook(&reader);
        // Cleared to dark grey.
        pEngine->GetRenderState()->SetClearColor(0xFF202020u);
        int nMap = 0, nTerrain = 0;
        pEngine->SetWorld(&nMap, &nTerrain);
        ZAD::Frame camera;
        camera.m_Pos = gfx::Vec3{0, 0, 10};
        pEngine->SetGameCamera(camera);
        pEngine->Render();
        ZAD::RemoveFramePass(ZAD::kFrameSlotCollect, &pass);
        ZAD::RemoveFramePass(ZAD::kFrameSlotOpaque, &eye);
        // The view's render state holds the camera's eye (billboards, grass,
        // terrain and water shade and fade by it).
        EXPECT_EQ(eye.m_Eye.x, 0.0f);
        EXPECT_EQ(eye.m_Eye.y, 0.0f);
        EXPECT_EQ(eye.m_Eye.z, 10.0f);

        const std::vector<uint32_t>& px = reader.m_Pixels;
        ASSERT_EQ(px.size(), 64u * 64u);
        auto at = [&](int x, int y) { return px[size_t(y) * 64 + size_t(x)] & 0x00FFFFFFu; };
        EXPECT_EQ(at(8, 8), 0xFF0000u);
        EXPECT_EQ(at(24, 8), 0x00FF00u);
        EXPECT_EQ(at(40, 8), 0x0000FFu);
        EXPECT_EQ(at(56, 8), 0xFFFF00u);
        // Half white over the sky.
        const uint32_t glass = at(8, 24);
        for (int shift : {0, 8, 16})
            EXPECT_NEAR(int((glass >> shift) & 0xFF), (255 + 0x20) / 2, 2) << shift;
        EXPECT_EQ(at(8, 40), 0x202020u);
        EXPECT_EQ(at(40, 40), 0x202020u);
        quads.clear();
    }
    pEngine.reset();
    ZUB::FS::Shutdown();
    queuetest::ResetQueueOptions();
    ZAD::SetGfxSettings(ZAD::GfxSettings());
}

// The views' debug drawing: with zad.RenderBSpheres an object added to the
// main view shows its world sphere, and with zad.RenderOBBs its box, as
// lines in the next frame's picture (the shapes go through the delayed
// renderer); with neither, nothing of it is drawn (its quad lies off the
// screen).
TEST(FrameGl, ObjectDebugShapesAreDrawnInTheFrame)
{
    ZUBTest::TempFolder tmp;
    UseGlWithDebugEffects(tmp);

    std::unique_ptr<ZAD::Engine> pEngine = zadtest::StartFrameEngine();
    if (!pEngine) {
        ZUB::FS::Shutdown();
        ZAD::SetGfxSettings(ZAD::GfxSettings());
        if (gfxtest::GlRequired())
            FAIL() << "OpenGL is required (ZAD_REQUIRE_GL=1) but the engine cannot start";
        GTEST_SKIP() << "no OpenGL through EGL here";
    }
    gfx::Device& d = *ZAD::RenderDevice::GetGfxDevice();
    {
        ZUB::RCPtr<ZAD::Shader> pShader = new ZAD::Shader();
        ASSERT_TRUE(pShader->CompileFromSource("quad.fx", 0, ZAD::ShaderDefines()));
        queuetest::QuadGeometry geometry;
        ASSERT_TRUE(geometry.Create(d));
        QuadObj quad(&geometry, pShader.Get(), nullptr);
        quad.m_Offset = {5.0f, 5.0f, 0.0f, 0.0f};
        // 5 m ahead of the camera, 1 m across.
        quad.m_Transform.m_Pos = gfx::Vec3{0, 5, 0};
        quad.RebuildWorldMatrix();
        quad.m_Sphere[0] = 0.0f;
        quad.m_Sphere[1] = 5.0f;
        quad.m_Sphere[2] = 0.0f;
        quad.m_Sphere[3] = 1.0f;

        ObjectPass pass(pEngine.get(), &quad, 0, 0);
        Reader reader;
        StartDrawingOnePass(*pEngine, pass, reader);
        // Pixels other than the sky, and red ones, after two frames with
        // the option on (none: no option).
        int nRed = 0;
        const auto lit = [&](ZOK::LuaInt* pOption) {
            if (pOption)
                pOption->m_nValue = 1;
            pEngine->Render();
            pEngine->Render();
            if (pOption)
                pOption->m_nValue = 0;
            int n = 0;
            nRed = 0;
            for (uint32_t c : reader.m_Pixels) {
                n += (c & 0x00FFFFFFu) != 0x202020u;
                nRed += (c & 0x00FFFFFFu) == 0xFF0000u;
            }
            return n;
        };
        EXPECT_EQ(lit(nullptr), 0) << "no debug shape";
        EXPECT_GT(lit(&ZAD::g_RenderBSpheres), 20) << "the world sphere";
        EXPECT_GT(lit(&ZAD::g_RenderOBBs), 8) << "the box";
        EXPECT_EQ(nRed, 0) << "the box is white";
        // A selected object (flag 1) shows its box in white (a render object
        // without an entity has no collision shape to show).
        pass.m_nObjectFlags = 1;
        EXPECT_GT(lit(nullptr), 8) << "the selected object's box";
        EXPECT_EQ(nRed, 0) << "the selected object's box is white";
        ZAD::RemoveFramePass(ZAD::kFrameSlotCollect, &pass);
        pEngine->Render();
    }
    pEngine.reset();
    ZUB::FS::Shutdown();
    queuetest::ResetQueueOptions();
    ZAD::SetGfxSettings(ZAD::GfxSettings());
}

// zad.ShowSelectionCollisions: a selected object's render object shows the
// collision geometry of its entity's state in red at the end of the frame
// it was collected in: a collision sphere 1.5 m to the right of the object,
// a collision box 1.5 m to its left, and a collision surface above it. The
// object's own box (white) lies between them.
TEST(FrameGl, ASelectedObjectShowsItsEntitysCollisionGeometry)
{
    ZUBTest::TempFolder tmp;
    UseGlWithDebugEffects(tmp);
    tmp.Write("cube.smsh", zadtest::ReadText(std::string(VELLORA_TEST_DATA_DIR) + "/mesh/cube.smsh"));
    tmp.Write("Ents/Post.ent.xml", R"(<entity><mesh_description id="d">)"
                                   R"(<collision_sphere value="150,0,0,60"/>)"
                                   R"(<collision_box value="-150,0,0, 100,0,0, 0,100,0, 0,0,100"/>)"
                                   R"(</mesh_description><state id="idle"><mesh_ref ref="d"/>)"
                                   R"(<surf type="collision" points="-50,0,110;50,0,110;0,0,150"/></state></entity>)");
    std::unique_ptr<ZAD::Engine> pEngine = zadtest::StartFrameEngine();
    if (!pEngine) {
        ZUB::FS::Shutdown();
        ZAD::SetGfxSettings(ZAD::GfxSettings());
        if (gfxtest::GlRequired())
            FAIL() << "OpenGL is required (ZAD_REQUIRE_GL=1) but the engine cannot start";
        GTEST_SKIP() << "no OpenGL through EGL here";
    }
    {
        ZOKTest::LoadEntityFolders();
        ASSERT_NE(ZOK::FindEntity("Post"), nullptr);
        ZOK::ObjectClass* pClass = ZOKTest::DefineClass("DebugPost", 0, ZOK::FindEntity("Post"));
        // 3 m ahead of the camera.
        ZOK::GameObject o(pClass);
        o.SetPos(ZUB::Point(0, 300, 0), 0, 0);
        ZAD::GameRenderObj g(&o, 0);
        ZUB::RCPtr<ZAD::IMesh> pMesh = ZAD::StaticMeshFactory::GetMesh("cube.smsh");
        ASSERT_TRUE(pMesh);
        g.SetMesh(pMesh);
        g.SetPlacement(gfx::Vec3{0, 3, 0}, gfx::Mat4::Identity(), 1.0f);
        g.UpdateBounds();

        ObjectPass pass(pEngine.get(), &g, 1, ZAD::kPassNoCulling);
        Reader reader;
        StartDrawingOnePass(*pEngine, pass, reader);
        // Red pixels right of, left of and above the object's middle third.
        const auto reds = [&](bool bShow) {
            ZAD::g_ShowSelectionCollisions.m_nValue = bShow ? 1 : 0;
            pEngine->Render();
            pEngine->Render();
            ZAD::g_ShowSelectionCollisions.m_nValue = 0;
            std::array<int, 3> n{};
            const int w = 64, h = 64;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    if ((reader.m_Pixels[size_t(y) * w + x] & 0x00FFFFFFu) != 0xFF0000u)
                        continue;
                    if (x > w * 2 / 3)
                        ++n[0];
                    else if (x < w / 3)
                        ++n[1];
                    else if (y < h / 3)
                        ++n[2];
                }
            return n;
        };
        EXPECT_EQ(reds(false), (std::array<int, 3>{0, 0, 0}));
        const std::array<int, 3> shown = reds(true);
        EXPECT_GT(shown[0], 8) << "the sphere";
        EXPECT_GT(shown[1], 8) << "the box";
        EXPECT_GT(shown[2], 4) << "the surface";
        ZAD::RemoveFramePass(ZAD::kFrameSlotCollect, &pass);
        pEngine->Render();
    }
    pEngine.reset();
    ZOK::ClearClasses();
    ZOK::EntityManager::Done();
    ZUB::FS::Shutdown();
    queuetest::ResetQueueOptions();
    ZAD::SetGfxSettings(ZAD::GfxSettings());
}

} // namespace
