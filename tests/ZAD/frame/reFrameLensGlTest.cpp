// One lens on a wide window (1280 x 720, OpenGL): the frame's camera takes
// the scene parameters' lens, the frustum its objects are culled against is
// the one drawn, and the ray picking casts through a pixel meets the object
// drawn at that pixel. A marker stands on the ground where the ray through a
// pixel just inside each edge of the picture meets it; each marker is culled
// like any object and drawn where the frame's camera projects it.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ZAD/camera/reFrameController.h"
#include "ZAD/camera/rePick.h"
#include "ZAD/config/reConfigVars.h"
#include "ZAD/device/reRenderDevice.h"
#include "ZAD/frame/reEngine.h"
#include "ZAD/scene/reFramePasses.h"
#include "ZAD/scene/reRenderView.h"
#include "ZAD/scene/reSceneParams.h"
#include "ZOK/app/appGame.h"
#include "ZOK/world/geSceneParams.h"
#include "tests/Platform/Gfx/gfxTestUtil.h"
#include "tests/ZAD/camera/reCameraTestUtil.h"
#include "tests/ZAD/frame/reFrameGlTestUtil.h"
#include "tests/ZAD/scene/reQueueTestUtil.h"
#include "tests/ZUB/fs/fsTestUtil.h"

namespace {

using queuetest::QuadObj;

constexpr int kWidth = 1280, kHeight = 720;

// The fixture's quad shrunk to a few pixels around the clip-space point
// Offset.
const char* const kMarkerEffect =
    "param vec4 Offset = {0, 0, 0, 0};\n"
    "param vec4 Color = {1, 1, 1, 1};\n"
    "glsl vertex VS (in vec4 pos : POSITION0) {\n"
    "  out vec4 vC; void main() { gl_Position = vec4((pos.xy - vec2(-0.75, 0.75)) * 0.02 + Offset.xy, 0.5, 1.0);\n"
    "  vC = Color; } }\n"
    "glsl fragment PS (out vec4 c : COLOR0) { in vec4 vC; void main() { c = vC; } }\n"
    "technique T { pass P { VertexProgram = VS; FragmentProgram = PS; ZEnable = false; CullMode = None; } }\n";

// The realm's scene parameters and the engine the build step applies them
// to, as the game's backend does.
ZOK::SceneParams* s_pParams = nullptr;
ZAD::Engine* s_pEngine = nullptr;

void ApplyTestSceneParams(ZAD::CameraRecord& camera)
{
    ZAD::SceneApply apply;
    ZAD::RenderDevice::GetRenderTargetSize(ZAD::RenderDevice::GetMainRenderTarget(), apply.m_nTargetWidth,
                                           apply.m_nTargetHeight);
    apply.m_pCamera = &camera;
    ZAD::ApplySceneParams(*s_pParams, *s_pEngine->GetRenderState(), apply);
    ZAD::SetGameCameraLens(camera);
}

// Files each marker in the main view as the views file objects (culled
// against the view's frustum), placed where the view's camera projects it.
class MarkerPass : public ZAD::IFramePass {
public:
    void OnFramePass(int, ZAD::RenderView& view) override
    {
        if (!view.IsPlainPass())
            return;
        ZAD::ViewCollection c;
        c.m_pView = &view;
        c.m_nStamp = m_nStamp = ZAD::NextCollectionStamp(m_nStamp);
        const gfx::Mat4 viewProj = gfx::Multiply(view.m_Camera.m_View, view.m_Camera.m_Projection);
        for (QuadObj* p : m_Markers) {
            const gfx::Vec4 clip = gfx::Transform(gfx::Vec4{p->m_Sphere[0], p->m_Sphere[1], p->m_Sphere[2], 1.0f}, viewProj);
            p->m_Offset = gfx::Vec4{clip.x / clip.w, clip.y / clip.w, 0.0f, 0.0f};
            ZAD::AddRenderObjectToView(c, p, 0, ZAD::kPassDrawObjects);
        }
    }
    std::vector<QuadObj*> m_Markers;
    uint32_t m_nStamp = 2;
};

TEST(FrameLensGl, AWideWindowDrawsAndPicksWhatIsJustInsideEachEdge)
{
    queuetest::ResetQueueOptions();
    ZAD::g_ObjectCull.m_nValue = 1;
    ZAD::GfxSettings settings;
    settings.m_Kind = gfx::BackendKind::Gl;
    ZAD::SetGfxSettings(settings);
    ZUBTest::TempFolder tmp;
    zadtest::MountRoot(tmp.Path() + "/");
    tmp.Write("marker.fx", kMarkerEffect);
    std::unique_ptr<ZAD::Engine> pEngine = zadtest::StartFrameEngine(kWidth, kHeight);
    if (!pEngine) {
        ZUB::FS::Shutdown();
        ZAD::g_ObjectCull.m_nValue = 0;
        ZAD::SetGfxSettings(ZAD::GfxSettings());
        if (gfxtest::GlRequired())
            FAIL() << "OpenGL is required (ZAD_REQUIRE_GL=1) but the engine cannot start";
        GTEST_SKIP() << "no OpenGL through EGL here";
    }
    {
        ZOK::SceneParams params;
        params.m_FarZ = ZAD::TimedValue(100000); // 1000 m
        s_pParams = &params;
        s_pEngine = pEngine.get();
        ZAD::FrameWorldHooks hooks = ZAD::GetFrameWorldHooks();
        hooks.m_pfnApplySceneParams = ApplyTestSceneParams;
        ZAD::SetFrameWorldHooks(hooks);
        int nMap = 0, nTerrain = 0;
        pEngine->SetWorld(&nMap, &nTerrain);

        // Flat ground; the camera 40 m above it looks down steeply along +y.
        zadtest::FakeGround ground(100000, 100000);
        ZAD::ClearFrameController();
        ZOK::CameraFrame& frame = ZAD::GetGameCameraFrame();
        ZAD::SetFrameLookAt(frame, {500.0f, 520.0f, 0.0f}, {500.0f, 500.0f, 40.0f}, {0.0f, 0.0f, 1.0f});
        ZAD::RunCameraStep(frame, 0.0f);
        pEngine->SetGameCamera(ZAD::GetGameCameraRecord().m_Frame);
        zadtest::FrameEndReader reader;
        ZAD::Engine::AddRenderHook(&reader);
        // The first frame hands the lens over; picking uses it from then on.
        pEngine->Render();
        EXPECT_FLOAT_EQ(ZAD::GetGameCameraRecord().m_fAspect, float(kWidth) / float(kHeight));
        EXPECT_FLOAT_EQ(ZAD::GetGameCameraRecord().m_fFar, 1000.0f);

        ZUB::RCPtr<ZAD::Shader> pShader = new ZAD::Shader();
        ASSERT_TRUE(pShader->CompileFromSource("marker.fx", 0, ZAD::ShaderDefines()));
        queuetest::QuadGeometry geometry;
        ASSERT_TRUE(geometry.Create(*ZAD::RenderDevice::GetGfxDevice()));
        struct Edge {
            int x, y;
            gfx::Vec4 colour;
            uint32_t nRgb;
        };
        const Edge edges[] = {
            {kWidth - 5, kHeight / 2, {1, 0, 0, 1}, 0xFF0000u}, // right
            {4, kHeight / 2, {0, 1, 0, 1}, 0x00FF00u},          // left
            {kWidth / 2, 3, {0, 0, 1, 1}, 0x0000FFu},           // top
            {kWidth / 2, kHeight - 4, {1, 1, 0, 1}, 0xFFFF00u}, // bottom
            {kWidth - 5, 3, {0, 1, 1, 1}, 0x00FFFFu},           // top right corner
        };
        std::vector<std::unique_ptr<QuadObj>> markers;
        MarkerPass pass;
        for (const Edge& e : edges) {
            // Where the pick ray through the pixel meets the ground.
            ZAD::PickContext context;
            const ZUB::Point hit = ZAD::ScreenToTerrain(frame, context, e.x, e.y, ZAD::GetGameCameraRecord());
            EXPECT_EQ(hit.z, 0) << e.x << ", " << e.y;
            markers.push_back(std::make_unique<QuadObj>(&geometry, pShader.Get(), nullptr));
            QuadObj& m = *markers.back();
            m.m_Color = e.colour;
            m.m_Sphere[0] = float(hit.x) * 0.01f;
            m.m_Sphere[1] = float(hit.y) * 0.01f;
            m.m_Sphere[2] = 0.0f;
            m.m_Sphere[3] = 0.05f;
            pass.m_Markers.push_back(&m);
        }
        ZAD::AddFramePass(ZAD::kFrameSlotCollect, &pass);
        pEngine->Render();
        ZAD::RemoveFramePass(ZAD::kFrameSlotCollect, &pass);

        ASSERT_EQ(reader.m_Pixels.size(), size_t(kWidth) * kHeight);
        for (const Edge& e : edges)
            EXPECT_EQ(reader.m_Pixels[size_t(e.y) * kWidth + size_t(e.x)] & 0x00FFFFFFu, e.nRgb)
                << "the marker of the pixel " << e.x << ", " << e.y;
        pEngine->ClearFrames();
        markers.clear();
        ZAD::SetFrameWorldHooks(ZAD::FrameWorldHooks());
        ZAD::GetGameCameraRecord().Init();
        ZAD::GetGameCameraFrame() = ZOK::CameraFrame();
        s_pParams = nullptr;
        s_pEngine = nullptr;
    }
    pEngine.reset();
    ZUB::FS::Shutdown();
    queuetest::ResetQueueOptions();
    ZAD::g_ObjectCull.m_nValue = 0;
    ZAD::SetGfxSettings(ZAD::GfxSettings());
}

} // namespace
