// How a frame is made: the build half (clock, the frame to build, its three
// views) and the draw half (deferred lists, reflection, shadow, scene and
// final passes, present), run by Engine::Render (reEngine.h) on one thread
// or, with zad.RenderMT 1, built on the game-update thread while the device
// thread draws the previous frame (reFrameExchange.h holds the hand-over).
// Other subsystems take part through the frame passes and render hooks of
// ZAD/scene (reFramePasses.h, reFrameHooks.h).
#include "ZAD/scene/reFramePasses.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "ZAD/config/reConfigVars.h"
#include "ZAD/device/crLog.h"
#include "ZAD/device/reRenderDevice.h"
#include "ZAD/device/reRenderState.h"
#include "ZAD/device/reScreenshot.h"
#include "ZAD/device/reTargetHook.h"
#include "ZAD/device/reVertexBuffer.h"
#include "ZAD/frame/reEngine.h"
#include "ZAD/frame/reEngineStats.h"
#include "ZAD/frame/reFrameState.h"
#include "ZAD/frame/reScriptTable.h"
#include "ZAD/mesh/reGrannyRenderObj.h"
#include "ZAD/objects/reGameRenderObj.h"
#include "ZAD/scene/reDeferredLists.h"
#include "ZAD/scene/reFrameHooks.h"
#include "ZAD/scene/reLights.h"
#include "ZAD/scene/reRenderObj.h"
#include "ZAD/scene/reRenderObjGC.h"
#include "ZAD/scene/reSceneParams.h"
#include "ZAD/shaders/reShader.h"
#include "ZAD/shaders/reShaderCache.h"
#include "ZAD/shaders/reShaderKey.h"
#include "ZAD/textures/reTexture.h"
#include "ZAD/textures/txDynamicTextures.h"
#include "ZAD/textures/txSynthTextures.h"
#include "ZAD/ui/uiDebugDraw.h"
#include "ZAD/ui/zadUIL.h"
#include "ZOK/app/appScreenshot.h"
#include "ZOK/lua/luaBase.h"
#include "ZOK/world/geSceneParams.h"
#include "ZOK/world/geSession.h"
#include "ZOK/world/geWalkable.h"
#include "ZUB/core/crDebug.h"
#include "ZUB/core/crSystem.h"

namespace ZAD {

const char* const kResumeFailedRenderLine =
    "** IGNORING the resource failure flag and continuing as if nothing has happened!";

namespace {

// A frame step of more than two seconds (a debugger pause, a long hitch)
// is dropped: the clock stands still over it.
constexpr uint32_t kMaxClockStepMs = 2000;

void UnbindDevice()
{
    gfx::Device* d = RenderDevice::GetGfxDevice();
    if (!d)
        return;
    for (uint32_t s = 0; s < 3; ++s)
        d->SetStream(s, nullptr, 0, 0);
    d->SetIndices(nullptr);
    d->SetLayout(nullptr);
    for (uint32_t i = 0; i < gfx::kMaxSamplers; ++i)
        d->SetTexture(i, nullptr);
    d->SetState(gfx::RS::DepthBias, 0);
    d->SetState(gfx::RS::SlopeScaleDepthBias, 0);
}

// The small reflection's effect parameters: the source texture and one
// texel of it in texture coordinates.
class SmallReflectionShaderData final : public IShaderData {
public:
    void Apply(Shader& s) override
    {
        m_hTex = s.GetTextureParam("tex");
        m_hTexelSize = s.GetVectorParam("TexelSize");
    }
    bool IsOwnedByShader() const override { return true; }
    ParamHandle m_hTex = 0;
    ParamHandle m_hTexelSize = 0;
};

const char* const kSmallReflectionEffect = "shaders/ZAD/downsample4to1.fx";

// The depth of the i-th of the stacked grey quads that show a depth buffer
// without a depth texture: 0 for the first, nearing 1 as i grows, so the
// far range the depth buffer crowds together gets most of the greys.
float DepthInspectionLevel(int i) { return 1.0f - 1.0f / (std::pow(float(i), 1.5f) + 1.0f); }

// Shows the main target's depth after the scene: its depth texture as grey
// over the whole screen, or, when the target has none, 256 screen quads
// with grey levels 0..255 at the depths above, depth-tested against the
// scene and not written: each pixel keeps the grey of the farthest quad
// still in front of what was drawn there.
void DrawDepthBuffer()
{
    // The screen as a strip in clip space, with its texture coordinates.
    static const float kScreen[4][4] = {{-1, 1, 0, 0}, {1, 1, 1, 0}, {-1, -1, 0, 1}, {1, -1, 1, 1}};
    const int nMain = RenderDevice::GetMainRenderTarget();
    gfx::Texture* pDepth = RenderDevice::GetDepthTexture(nMain > 0 ? nMain : 0);
    DebugDraw::ResetState();
    if (pDepth) {
        DebugDraw::SetColorSource(5);
        DebugDraw::SetTexture(pDepth);
        DebugDraw::Begin(kDDTex, 4, 4);
        for (const auto& c : kScreen) {
            DebugDraw::SetUV(c[2], c[3]);
            DebugDraw::Vertex(c[0], c[1], 0.0f);
        }
        DebugDraw::End();
        DebugDraw::SetTexture(nullptr);
    } else {
        DebugDraw::SetDepthTest(true);
        for (int i = 0; i < 256; ++i) {
            const float z = DepthInspectionLevel(i);
            DebugDraw::Begin(kDDColor, 4, 4);
            DebugDraw::SetColor(0xFF000000u | uint32_t(i) * 0x010101u);
            for (const auto& c : kScreen)
                DebugDraw::Vertex(c[0], c[1], z);
            DebugDraw::End();
        }
    }
    DebugDraw::ResetState();
}

// The application's screenshot request, at the stage it asked for (with or
// without the interface).
void ServeScreenshotStage(bool bWithInterface)
{
    ZOK::ScreenshotRequest request;
    if (ZOK::GetPendingScreenshot(request) && request.m_bIncludeInterface == bWithInterface)
        ServeScreenshotRequest();
}

// A view's camera into its render state: the 13 floats of the camera's frame
// (the eye the effects read as "EyePosWorld"), its distances and the view's
// matrices.
void SetStateCamera(RenderState& state, const CameraRecord& camera, const gfx::Mat4& projection)
{
    RenderCamera c;
    c.m_fNear = camera.m_fNear;
    c.m_fFar = camera.m_fFar;
    const Frame& frame = camera.m_Frame;
    for (int i = 0; i < 3; ++i) {
        c.m_Record[3 * i] = frame.m_Rows[i].x;
        c.m_Record[3 * i + 1] = frame.m_Rows[i].y;
        c.m_Record[3 * i + 2] = frame.m_Rows[i].z;
    }
    c.m_Record[9] = frame.m_Pos.x;
    c.m_Record[10] = frame.m_Pos.y;
    c.m_Record[11] = frame.m_Pos.z;
    c.m_Record[12] = frame.m_fScale;
    c.m_View = camera.m_View;
    c.m_Projection = projection;
    state.SetCamera(c);
}


// The scene's Env1 and Env2 colours at the game time, each channel x 2 /
// 255, as the lights of modes 3 and 4 take them; read under the game lock
// (the realm and its parameters may end on the main thread). Zero colours
// without a realm, which the lights take as none.
void ReadSceneLightColours(int32_t nGameTime, float aEnv1[3], float aEnv2[3])
{
    std::fill(aEnv1, aEnv1 + 3, 0.0f);
    std::fill(aEnv2, aEnv2 + 3, 0.0f);
    Platform::CSLock lock(ZOK::g_LuaLock);
    ZOK::SceneParams* p = GetScriptSceneParams();
    if (!p)
        return;
    Platform::CSLock params(p->GetLock());
    const auto take = [](uint32_t c, float* out) {
        for (int i = 0; i < 3; ++i)
            out[i] = float((c >> (16 - 8 * i)) & 0xFF) * 2.0f / 255.0f;
    };
    take(p->m_Env1Color.Get(nGameTime), aEnv1);
    take(p->m_Env2Color.Get(nGameTime), aEnv2);
}

// The frame's light update: the tick moves by 1, every light follows its
// object and animates at the frame's times, and a light switched on or off
// moves the tick by 100 more, so every object collects its lights again.
void UpdateFrameLights(int32_t nGameTime, int32_t nClockTime)
{
    if (!g_UpdateLights.m_nValue)
        return;
    float aEnv1[3], aEnv2[3];
    ReadSceneLightColours(nGameTime, aEnv1, aEnv2);
    Lights::AddTick(1);
    if (Lights::UpdateAll(nGameTime, nClockTime, aEnv1, aEnv2) != 0)
        Lights::AddTick(100);
}

} // namespace

// ----------------------------------------------------------------------------------------
// Frame state

FrameState::FrameState()
{
    m_GameCamera.Init();
    m_EngineCamera.Init();
    m_pCollector = std::make_unique<RenderObjGC>();
}

FrameState::~FrameState()
{
    for (RenderFrame& f : m_Frames)
        f.Destroy();
}

void Engine::MakeFrames()
{
    FrameState& f = *m_pFrame;
    f.m_bFramesMade = f.m_Frames[0].Create() && f.m_Frames[1].Create();
    if (!f.m_bFramesMade)
        ZUB_LOG_ERROR(g_dcZAD, "the render frames could not be made");
    f.m_Exchange.Forget();
    f.m_nBuildSlot = f.m_nRenderSlot = FrameExchange::kNone;
    f.m_nLimiterStamp = GetFrameClock().NowMs();
    // Creations the build thread could not make are made at the drain.
    DeferredHooks hooks;
    hooks.m_pfnUpdateObject = [](ZOK::GameObject* pObject) {
        if (g_pEngine)
            g_pEngine->UpdateGameObjectRender(pObject, false, false);
    };
    hooks.m_pfnEnsureRenderObject = [](ZOK::GameObject* pObject) {
        if (g_pEngine)
            g_pEngine->EnsureRenderObject(pObject);
    };
    hooks.m_pfnRecreateRenderObject = [](ZOK::GameObject* pObject) {
        if (g_pEngine)
            g_pEngine->RecreateGameRenderObj(pObject);
    };
    SetDeferredHooks(hooks);
}

void Engine::DestroyFrames()
{
    FrameState& f = *m_pFrame;
    ClearDeferred();
    SetDeferredHooks(DeferredHooks());
    f.m_pCollector->Collect();
    for (ZAD::RenderFrame& frame : f.m_Frames)
        frame.Destroy();
    f.m_bFramesMade = false;
    f.m_Exchange.Forget();
    f.m_nBuildSlot = f.m_nRenderSlot = FrameExchange::kNone;
    f.m_pSmallReflection = nullptr;
    f.m_pSmallReflectionLayout = nullptr;
    f.m_bSmallReflectionTried = false;
}

RenderObjGC* Engine::GetRenderObjGC() { return m_pFrame->m_pCollector.get(); }

ViewCollection& Engine::GetViewCollection() { return m_pFrame->m_Collection; }
RenderFrame* Engine::GetBuildFrame() { return m_pFrame->GetBuildFrame(); }
RenderFrame* Engine::GetRenderFrame() { return m_pFrame->GetRenderFrame(); }
RenderView* Engine::GetRenderingView() { return m_pFrame->m_pRenderingView; }

void Engine::GetShadowPassCounts(int32_t& nCasters, int32_t& nMain) const
{
    nCasters = m_pFrame->m_nShadowCasterCount;
    nMain = m_pFrame->m_nShadowMainCount;
}

void Engine::SetGameCamera(const Frame& frame)
{
    std::lock_guard<std::mutex> lock(m_pFrame->m_CameraLock);
    m_pFrame->m_GameCamera.m_Frame = frame;
}

bool Engine::IsGameCameraPlaced() const
{
    std::lock_guard<std::mutex> lock(m_pFrame->m_CameraLock);
    return m_pFrame->m_GameCamera.IsPlaced();
}

void Engine::SetBuildThreadAvailable(bool bAvailable) { m_pFrame->m_bBuildThread = bAvailable; }
bool Engine::IsThreaded() const { return m_pFrame->m_bThreaded; }
bool Engine::TestRenderEvent() const { return m_pFrame->m_Exchange.TestEvent(); }
bool Engine::TakeFramePresented() { return m_pFrame->m_bFramePresented.exchange(false); }
bool Engine::IsInFrame() const { return m_pFrame->m_bInFrame; }

bool Engine::TakeRebuildRequest()
{
    if (m_pFrame->m_bFramesCleared)
        return false;
    return m_pFrame->m_bRebuild.exchange(false);
}

bool Engine::ShadowsOn() const { return g_Shadowmap.m_nValue != 0 && HasFramePass(kFrameSlotShadowMap); }

// ----------------------------------------------------------------------------------------
// The frame entry

void Engine::Render()
{
    FrameState& f = *m_pFrame;
    if (!m_bFrameObjects || !f.m_bFramesMade || !IsGameCameraPlaced())
        return;
    const bool bDevice = RenderDevice::IsDeviceThread();
    const bool bWantThreaded = g_RenderMT.m_nValue != 0 && f.m_bBuildThread;
    const bool bWantPaused = g_PauseRQ.m_nValue != 0;
    if (bDevice && RenderDevice::HasResourceFailure()) {
        ++f.m_nFailureFrames;
        if (!g_ResumeFailedRender.m_nValue || f.m_nFailureFrames < kFailureResumeFrame)
            return;
        ZUB_LOG_INFO(g_dcZAD, "%s", kResumeFailedRenderLine);
        RenderDevice::ClearResourceFailure();
    }
    if (bDevice) {
        f.m_nFailureFrames = 0;
        // The mode changes only between builds.
        if (!f.m_bModeLocked && f.m_bThreaded != bWantThreaded) {
            f.m_bThreaded = bWantThreaded;
            if (bWantThreaded)
                f.m_Exchange.SetEvent();
        }
        if (f.m_bPaused != bWantPaused) {
            f.m_bPaused = bWantPaused;
            f.m_bFrozen = false;
            if (!bWantPaused)
                f.m_Exchange.ForgetBuiltFrame();
        }
    }
    const bool bThreaded = f.m_bThreaded;
    if (!bThreaded && !bDevice)
        return;
    const bool bBuild = !bThreaded || !bDevice;
    const bool bRender = bDevice;
    if (!bThreaded)
        f.m_Exchange.SetEvent();
    const bool bBuilds = bBuild && !f.m_bFrozen;

    // Walk surfaces stamped or lifted since the last frame (while the realm
    // held its pass edits back, or by a lift without blockpass) are rebuilt
    // before this frame reads heights from the walkable store.
    if (bBuilds) {
        ZOK::WalkableSurfaces::RebuildDirty();
        BuildFrame();
    }
    if (bRender) {
        // Nothing new to draw: the frame is skipped (the previous picture
        // stays).
        if (!WaitForRenderView())
            return;
        const bool bBegun = BeginFrame();
        if (bThreaded) {
            f.m_Exchange.SetEvent();
            if (f.m_bFramesCleared.exchange(false)) {
                // Nothing left to draw: the scene the frame began is closed.
                if (bBegun)
                    RenderDevice::EndScene();
                f.m_bInFrame = false;
                return;
            }
        }
        if (!bBegun) {
            f.m_bInFrame = false;
            return;
        }
    }
    if (bBuilds)
        BuildReflectionView();
    if (bRender)
        RenderReflectionPass();
    if (bBuilds)
        BuildMainAndShadowViews();
    if (bRender)
        RenderShadowPass();
    if (bBuild || f.m_bPaused) {
        // Each thread passes a frame of its own role.
        ZAD::RenderFrame* pFrame = bBuild ? f.GetBuildFrame() : f.GetRenderFrame();
        if (!pFrame)
            pFrame = &f.m_Frames[0];
        CallFramePasses(kFrameSlotInterfaceUpdate, *pFrame->m_pMain);
    }
    if (bRender)
        RenderFrame();
    if (f.m_bPaused && bBuild)
        f.m_bFrozen = true;
}

bool Engine::WaitForRenderView()
{
    FrameState& f = *m_pFrame;
    if (!f.m_bThreaded || f.m_bFramesCleared)
        return true;
    // The build thread may be gone (the game threads stop before the end
    // splash; the next frame then takes both roles again) or not building
    // (the game waits while unfocused): the wait is bounded.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRenderViewWaitMs);
    while (!f.m_Exchange.IsBuiltFrameReady()) {
        if (f.m_bFramesCleared)
            return true;
        if (!f.m_bBuildThread || std::chrono::steady_clock::now() >= end)
            return false;
        GetFrameClock().SleepMs(0);
    }
    return true;
}

void Engine::ClearFrames()
{
    FrameState& f = *m_pFrame;
    {
        std::lock_guard<std::mutex> lock(f.m_BuildLock);
        for (ZAD::RenderFrame& frame : f.m_Frames)
            frame.Clear();
    }
    ClearDeferred();
    f.m_bFramesCleared = true;
    f.m_bRebuild = true;
    CallRenderHooks(kHookFramesCleared);
}

void Engine::Reset()
{
    ClearFrames();
    m_pFrame->m_pCollector->Collect();
}

// ----------------------------------------------------------------------------------------
// Build half (the building thread)

void Engine::BuildFrame()
{
    FrameState& f = *m_pFrame;
    std::lock_guard<std::mutex> lock(f.m_BuildLock);
    ++m_nFrameBuildCounter;
    f.m_bModeLocked = true;

    // The frame clock: a step of more than two seconds is dropped.
    const uint32_t nNow = GetFrameClock().NowMs() - m_nStartTime;
    const uint32_t nStep = nNow - f.m_nLastSampleMs;
    f.m_nLastSampleMs = nNow;
    m_fLastSample = float(nNow) * 0.001f;
    const float fStep = nStep > kMaxClockStepMs ? 0.0f : float(nStep) * 0.001f;
    m_fRealTime += fStep;
    const float fScaled = m_fTimeScale * m_fRealTime + m_fTimeOffset;
    m_fScaledDelta = fScaled - m_fScaledTime;
    m_fScaledTime = fScaled;
    m_fRealDelta = fStep;

    f.m_nBuildSlot = f.m_Exchange.BeginBuild(f.m_bThreaded);
    ZAD::RenderFrame& frame = *f.GetBuildFrame();
    frame.m_pMain->m_Flags[kRvReady] = false;

    CameraRecord& camera = f.m_EngineCamera;
    if (GetFrameWorldHooks().m_pfnApplySceneParams)
        GetFrameWorldHooks().m_pfnApplySceneParams(camera);
    // The point lights follow their sources before the views collect them.
    // Lights animated in real time run on the session's script clock, so
    // they keep step with what the scripts time (not the frame clock).
    UpdateFrameLights(f.m_nGameTime, ::g_pGameSession ? ::g_pGameSession->GetLuaClock() : 0);

    // The game camera's matrices and distance factor (the terrain's views
    // scale their distances by it); the engine camera is the game camera of
    // this frame unless zad.LockCamera holds it where it is, so that the
    // culling can be looked at from outside.
    int nWidth = 0, nHeight = 0;
    RenderDevice::GetRenderTargetSize(RenderDevice::GetMainRenderTarget(), nWidth, nHeight);
    {
        std::lock_guard<std::mutex> cameraLock(f.m_CameraLock);
        CameraRecord& game = f.m_GameCamera;
        if (nWidth > 0 && nHeight > 0)
            game.m_fAspect = float(nWidth) / float(nHeight);
        game.Update();
        game.UpdateDistanceFactor();
        if (!g_LockCamera.m_nValue)
            f.m_EngineCamera.m_Frame = game.m_Frame;
    }
    if (nWidth > 0 && nHeight > 0)
        camera.m_fAspect = float(nWidth) / float(nHeight);
    camera.Update();
    camera.UpdateDistanceFactor();
    ComputeFrustum(camera, f.m_CullingFrustum);
    f.m_fSquaredShadowRange = g_ShadowRange.m_fValue * g_ShadowRange.m_fValue;
    const bool bShadows = ShadowsOn();

    const auto start = [&](RenderView& v, int nPass, int32_t nFlags) {
        v.Clear();
        v.m_Flags[kRvActive] = true;
        if (m_pRenderState)
            RenderState::Copy(*m_pRenderState, v.m_State);
        v.m_nPassIndex = nPass;
        v.m_nPassFlags = nFlags;
        v.m_nFrameStamp = GetFrameNumber();
    };
    const auto look = [&](RenderView& v) {
        v.m_Camera = camera;
        ComputeFrustum(v.m_Camera, v.m_Frustum);
        v.m_Eye = v.m_RealEye = camera.m_Frame.m_Pos;
        SetStateCamera(v.m_State, camera, camera.m_Projection);
    };
    RenderView& main = *frame.m_pMain;
    start(main, 0, kPassDrawObjects | (bShadows ? kPassShadowCasters : 0));
    look(main);
    // Objects choose their levels of detail for the main camera.
    SetObjectViewerPosition(main.m_Eye);
    BeginObjectFrame();
    RenderView& reflection = *frame.m_pReflection;
    start(reflection, 1, kPassDrawObjects);
    reflection.m_Flags[kRvReflection] = true;
    RenderView& shadow = *frame.m_pShadow;
    start(shadow, 2, kPassShadowCasters);
    shadow.m_Flags[kRvActive] = g_ShadowUseFrustum.m_nValue != 0 && bShadows;
    shadow.m_Flags[kRvShadowPass] = true;
    look(shadow);
    // The frame's wind vectors, on the session's visual time (game time
    // with zad.WindGameTime).
    int32_t nWindTime = 0;
    if (::g_pGameSession)
        nWindTime = g_WindGameTime.m_nValue ? ::g_pGameSession->GetGameTime() : ::g_pGameSession->GetVisualTime();
    UpdateWindPhases(nWindTime);
}

void Engine::BuildReflectionView()
{
    FrameState& f = *m_pFrame;
    std::lock_guard<std::mutex> lock(f.m_BuildLock);
    ZAD::RenderFrame* pFrame = f.GetBuildFrame();
    if (!pFrame)
        return;
    RenderView& main = *pFrame->m_pMain;
    RenderView& view = *pFrame->m_pReflection;
    view.m_Flags[kRvBuilding] = true;
    // Without a renderer-side world there is no water to reflect.
    const float fLevel =
        HasTerrain() && GetFrameWorldHooks().m_pfnReflectionWaterLevel ? GetFrameWorldHooks().m_pfnReflectionWaterLevel(main) : 0.0f;
    main.m_Flags[kRvHasWater] = fLevel != 0.0f;
    const bool bActive = g_WaterReflection.m_nValue != 0 && g_RenderWater.m_nValue != 0 && fLevel != 0.0f;
    main.m_Flags[kRvReflectionVisible] = bActive;
    view.m_Flags[kRvActive] = bActive;
    if (bActive) {
        const CameraRecord& engine = f.m_EngineCamera;
        view.m_RealEye = engine.m_Frame.m_Pos;
        MirrorCamera(engine, fLevel, view.m_Camera);
        view.m_Eye = view.m_Camera.m_Frame.m_Pos;
        // The water clip plane in clip space: the inverse transpose of
        // (mirrored view x projection) moves a world plane there.
        const float fHeight = fLevel + 0.5f - g_WaterClipPlaneOffset.m_fValue;
        const gfx::Mat4 viewProj = gfx::Multiply(view.m_Camera.m_View, engine.m_Projection);
        gfx::Mat4 inverse;
        if (gfx::Inverse(viewProj, inverse)) {
            const gfx::Plane p = gfx::PlaneTransform(gfx::Plane{0.0f, 0.0f, 1.0f, -fHeight}, gfx::Transpose(inverse));
            view.m_ClipPlane[0] = p.a;
            view.m_ClipPlane[1] = p.b;
            view.m_ClipPlane[2] = p.c;
            view.m_ClipPlane[3] = p.d;
        }
        SetStateCamera(view.m_State, view.m_Camera,
                       gfx::Multiply(engine.m_Projection,
                                     gfx::Translation(-engine.m_fOffsetX, -engine.m_fOffsetY, 0.0f)));
        view.m_Flags[kRvPrepared] = true;
        CollectView(view);
    } else {
        view.m_Flags[kRvPrepared] = true;
    }
    view.m_Flags[kRvReady] = true;
    view.m_Flags[kRvBuilding] = false;
}

void Engine::BuildMainAndShadowViews()
{
    FrameState& f = *m_pFrame;
    {
        std::lock_guard<std::mutex> lock(f.m_BuildLock);
        ZAD::RenderFrame* pFrame = f.GetBuildFrame();
        if (pFrame) {
            RenderView& main = *pFrame->m_pMain;
            if (g_ShadowUseFrustum.m_nValue)
                main.m_nPassFlags &= ~kPassShadowCasters;
            main.m_Flags[kRvActive] = true;
            main.m_Flags[kRvBuilding] = true;
            CollectView(main);
            RenderView& shadow = *pFrame->m_pShadow;
            if (shadow.m_Flags[kRvActive]) {
                f.m_bShadowCollection = true;
                SetObjectShadowCollection(true);
                CollectView(shadow);
                SetObjectShadowCollection(false);
                f.m_bShadowCollection = false;
                shadow.m_Flags[kRvReady] = true;
            }
            main.m_Flags[kRvBuilding] = false;
            main.m_Flags[kRvReady] = true;
            f.m_Exchange.MarkReady(f.m_nBuildSlot);
        }
    }
    f.m_bModeLocked = false;
}

void Engine::CollectView(RenderView& view)
{
    FrameState& f = *m_pFrame;
    ViewCollection& c = f.m_Collection;
    c.m_pView = &view;
    c.m_bShadows = ShadowsOn();
    c.m_fSquaredShadowRange = f.m_fSquaredShadowRange;
    c.m_nClipMask = m_nCullingClipMask;
    if (m_pRenderState)
        c.m_SunDir = m_pRenderState->GetSunDir();
    const bool bPlain = view.IsPlainPass();
    if (bPlain)
        CallBeforeFrameHooks();
    if (view.m_pMainQueue)
        view.m_pMainQueue->SetPassIndex(view.m_nPassIndex);
    // The terrain's view preparation adds the visible objects
    // (AddObjectToView); it needs a world.
    if (HasTerrain())
        CallFramePasses(kFrameSlotCollect, view);
    c.m_nStamp = NextCollectionStamp(c.m_nStamp);
    if (bPlain)
        CallAfterFrameHooks();
    c.m_pView = nullptr;
}

// ----------------------------------------------------------------------------------------
// Render half (the device thread)

// The device steps every frame begins with, the interface frame's too.
void Engine::BeginDeviceSteps()
{
    ApplyVideoModeChange();
    ApplyRendererOptions();
    ServePrecompileRequest();
    HonourDtmReallocRequest(RenderDevice::GetGfxDevice());
    RunSynthCommands(RenderDevice::GetGfxDevice());
    RunDeferredUploads();
    if (g_TextureSet.m_bChanged) {
        g_TextureSet.m_bChanged = false;
        std::lock_guard<Platform::CriticalSection> lock(TextureManager::Lock());
        TextureManager::ScanFolders();
        if (TextureManager::LowLevel())
            TextureManager::LowLevel()->ReleaseAll();
        ZUB_LOG_INFO(g_dcZAD, "Engine: All textures reloaded!");
    }
}

void Engine::SetupDeviceFrame()
{
    RenderDevice::ApplyStateBlock();
    RenderDevice::SetAnisotropy(g_Anisotropy.m_nValue);
    RenderDevice::SetMipmapLodBias(float(g_MipmapLodBias.m_nValue) * 0.001f);
    int nWidth = 0, nHeight = 0;
    RenderDevice::GetRenderTargetSize(RenderDevice::GetMainRenderTarget(), nWidth, nHeight);
    gfx::Viewport vp;
    vp.m_nWidth = uint32_t(std::max(nWidth, 0));
    vp.m_nHeight = uint32_t(std::max(nHeight, 0));
    RenderDevice::SetViewport(vp);
    CallTargetHook();
}

// The water targets follow the main target's size; the reflection pair
// exists only while the water reflection is on.
void Engine::UpdateWaterTargets()
{
    FrameState& f = *m_pFrame;
    int nWidth = 0, nHeight = 0;
    RenderDevice::GetRenderTargetSize(RenderDevice::GetMainRenderTarget(), nWidth, nHeight);
    const bool bReflection = g_WaterReflection.m_nValue != 0;
    const int rw = (nWidth * g_ReflectionRenderTargetSize.m_nValue / 100 + 3) / 4 * 4;
    const int rh = (nHeight * g_ReflectionRenderTargetSize.m_nValue / 100 + 3) / 4 * 4;
    const struct {
        bool m_bWanted;
        int m_nWidth, m_nHeight;
        const char* m_szName;
    } wanted[3] = {
        {bReflection, rw, rh, "reflection"},
        {bReflection, rw / 4, rh / 4, "reflection_small"},
        {true, nWidth * g_RefractionRenderTargetSize.m_nValue / 100,
         nHeight * g_RefractionRenderTargetSize.m_nValue / 100, "refraction"},
    };
    for (int i = 0; i < 3; ++i) {
        int& n = m_aWaterTargets[i];
        const bool bKeep = wanted[i].m_bWanted && wanted[i].m_nWidth > 0 && wanted[i].m_nHeight > 0;
        if (n > 0 && (!bKeep || f.m_aWaterSizes[i][0] != wanted[i].m_nWidth ||
                      f.m_aWaterSizes[i][1] != wanted[i].m_nHeight)) {
            RenderDevice::ReleaseRenderTarget(n);
            n = -1;
        }
        if (bKeep && n <= 0) {
            RenderTargetDesc desc;
            desc.m_nWidth = wanted[i].m_nWidth;
            desc.m_nHeight = wanted[i].m_nHeight;
            desc.m_nDepthMode = i == 0 ? 2 : 0;
            desc.m_Name = ZUB::InternedStr(wanted[i].m_szName);
            n = RenderDevice::CreateRenderTarget(desc);
            f.m_aWaterSizes[i][0] = wanted[i].m_nWidth;
            f.m_aWaterSizes[i][1] = wanted[i].m_nHeight;
        }
    }
}

bool Engine::BeginFrame()
{
    FrameState& f = *m_pFrame;
    f.m_bInFrame = true;
    if (HasDeferredWork())
        DrainDeferred();
    FlipEntityDebugParity();
    UnbindDevice();
    BeginDeviceSteps();
    if (m_pShaderCache && m_pShaderCache->UpdateGPUClass()) {
        // Every frame and queued change belongs to the old shaders.
        Reset();
        return false;
    }
    if (!f.m_bPaused)
        f.m_pCollector->CollectIdle(int32_t(GetFrameNumber()));
    FlipFrameParity();
    // A frozen paused frame keeps its animation level of detail.
    if (!(f.m_bPaused && f.m_bFrozen))
        GrannyRenderObj::UpdateLodError();
    f.m_nRenderSlot = f.m_Exchange.TakeBuiltFrame(f.m_bThreaded && !f.m_bPaused);
    ZAD::RenderFrame* pFrame = f.GetRenderFrame();
    if (!pFrame)
        return false;

    SetupDeviceFrame();
    RenderDevice::CreateMainRenderTarget();
    UpdateWaterTargets();
    // The terrain's per-frame steps; a camera placed before a world is set
    // has none to update.
    if (HasTerrain())
        CallFramePasses(kFrameSlotBegin, *pFrame->m_pMain);
    m_nCullingClipMask = kFrustumAllPlanes;

    RenderDevice::BeginScene();
    CallRenderHooks(kHookFrameBegin);
    int nWidth = 0, nHeight = 0;
    RenderDevice::GetRenderTargetSize(RenderDevice::GetMainRenderTarget(), nWidth, nHeight);
    RenderQueue::SetScreenSizeFactor(float(nWidth));
    const int nMain = RenderDevice::GetMainRenderTarget();
    RenderDevice::SetRenderTarget(nMain > 0 ? nMain : 0);
    {
        std::lock_guard<Platform::CriticalSection> lock(TextureManager::Lock());
        TextureManager::Update();
    }
    return true;
}

void Engine::RenderReflectionPass()
{
    FrameState& f = *m_pFrame;
    ZAD::RenderFrame* pFrame = f.GetRenderFrame();
    if (!pFrame || !IsGameCameraPlaced())
        return;
    RenderView& view = *pFrame->m_pReflection;
    const int nTarget = m_aWaterTargets[0];
    if (!view.m_Flags[kRvActive] || nTarget <= 0)
        return;
    // A point ahead of the eye by how far it moved since the last call:
    // slow camera moves may reuse the previous reflection.
    const uint32_t nNow = GetFrameClock().NowMs();
    const float fAhead = 1000.0f * float(nNow - f.m_nReflectionTick);
    f.m_nReflectionTick = nNow;
    const gfx::Vec3 ahead = view.m_Eye + view.m_Camera.m_Frame.m_Rows[2] * fAhead;
    const int nSkip = g_ReflectionSkipFrames.m_nValue;
    const bool bSkip = nSkip != 0 && f.m_nReflectionSkip % nSkip != 0 &&
                       gfx::Length(ahead - f.m_ReflectionPoint) <= float(g_ReflectionSkipDist.m_nValue);
    if (!bSkip) {
        f.m_ReflectionPoint = ahead;
        f.m_nReflectionSkip = 0;
        view.m_Flags[kRvRendering] = true;
        SetupDeviceFrame();
        // The water's plane: what lies below it is not mirrored.
        gfx::Device* d = RenderDevice::GetGfxDevice();
        if (d)
            d->SetClipPlane(0, view.m_ClipPlane);
        RenderDevice::SetRenderState(gfx::RS::ClipPlaneEnable, 1);
        RenderDevice::SetRenderTarget(nTarget);
        CallRenderHooks(kHookReflectionBefore);
        f.m_pRenderingView = &view;
        SetCurrentRenderState(&view.m_State);
        RenderScene(view);
        SetCurrentRenderState(m_pRenderState.get());
        f.m_pRenderingView = nullptr;
        CallRenderHooks(kHookReflectionAfter);
        RenderDevice::ResolveRenderTarget(nTarget);
        RenderDevice::MarkRenderTargetContent(nTarget);
        RenderDevice::SetRenderState(gfx::RS::ClipPlaneEnable, 0);
        DownsampleReflection(nTarget, m_aWaterTargets[1]);
        const int nMain = RenderDevice::GetMainRenderTarget();
        RenderDevice::SetRenderTarget(nMain > 0 ? nMain : 0);
    }
    ++f.m_nReflectionSkip;
    view.m_Flags[kRvRendering] = false;
    view.m_Flags[kRvDone] = true;
}

void Engine::DownsampleReflection(int nSource, int nTarget)
{
    FrameState& f = *m_pFrame;
    gfx::Device* d = RenderDevice::GetGfxDevice();
    gfx::Texture* pSource = RenderDevice::GetRenderTargetTexture(nSource);
    int w = 0, h = 0;
    RenderDevice::GetRenderTargetSize(nTarget, w, h);
    if (!d || !pSource || nTarget <= 0 || w <= 0 || h <= 0)
        return;
    // The effect and the quad's declaration are made on first use; a
    // missing effect is looked for once per set of frames.
    if (!f.m_bSmallReflectionTried) {
        f.m_bSmallReflectionTried = true;
        ShaderDefines record;
        ParseShaderKey(kSmallReflectionEffect, record);
        if (IShaderCache* pCache = GetShaderCache()) {
            pCache->GetShader(f.m_pSmallReflection, kSmallReflectionEffect, record, true);
        } else {
            ZUB::RCPtr<Shader> p(new Shader());
            if (p->CompileFromSource(kSmallReflectionEffect, 0, record))
                f.m_pSmallReflection = p;
        }
        if (f.m_pSmallReflection && f.m_pSmallReflection->IsFallback())
            f.m_pSmallReflection = nullptr;
        if (f.m_pSmallReflection && !f.m_pSmallReflection->GetShaderData())
            f.m_pSmallReflection->SetShaderData(new SmallReflectionShaderData());
        const gfx::VertexElement elements[] = {{0, 0, gfx::kDeclFloat3, 0, gfx::kUsagePosition, 0},
                                               {0, 12, gfx::kDeclFloat2, 0, gfx::kUsageTexCoord, 0},
                                               gfx::kDeclEnd};
        if (d->CreateLayout(elements, f.m_pSmallReflectionLayout) != gfx::Result::Ok)
            f.m_pSmallReflectionLayout = nullptr;
    }
    Shader* pShader = f.m_pSmallReflection.Get();
    auto* pData = pShader ? dynamic_cast<SmallReflectionShaderData*>(pShader->GetShaderData()) : nullptr;
    if (!pData || !pShader->GetEffect() || !f.m_pSmallReflectionLayout || pShader->GetPassCount() < 1)
        return;
    RenderDevice::SetRenderTarget(nTarget);
    pShader->BeginShader();
    pShader->SetTexture(pSource, pData->m_hTex);
    // One texel of the source, four times as large as the target: the four
    // bilinear taps each average 2 x 2 source texels of the 4 x 4 under an
    // output pixel.
    pShader->GetEffect()->SetVector(pData->m_hTexelSize, gfx::Vec4{0.25f / float(w), 0.25f / float(h), 0.0f, 0.0f});
    pShader->BeginPass(0);
    if (pShader->CommitChanges() != gfx::Result::Ok)
        ZUB_LOG_ERROR(g_dcZAD, "Shader::CommitChanges() failed");
    // Half-texel offsets put the target's pixel centres on the quad's.
    const float fw = 1.0f / float(w), fh = 1.0f / float(h);
    const float quad[4][5] = {{-1.0f - fw, 1.0f + fh, 0.0f, 0.0f, 0.0f},
                              {1.0f - fw, 1.0f + fh, 0.0f, 1.0f, 0.0f},
                              {-1.0f - fw, -1.0f + fh, 0.0f, 0.0f, 1.0f},
                              {1.0f - fw, -1.0f + fh, 0.0f, 1.0f, 1.0f}};
    d->SetLayout(f.m_pSmallReflectionLayout.Get());
    d->DrawFromMemory(gfx::Primitive::TriangleStrip, 2, quad, sizeof(quad[0]));
    pShader->EndPass();
    // The source is unbound again: it is drawn into next frame.
    pShader->SetTexture(nullptr, pData->m_hTex);
    pShader->EndShader();
    RenderDevice::ResolveRenderTarget(nTarget);
}

void Engine::RenderShadowPass()
{
    FrameState& f = *m_pFrame;
    ZAD::RenderFrame* pFrame = f.GetRenderFrame();
    if (!pFrame || !IsGameCameraPlaced() || !ShadowsOn())
        return;
    RenderView& view = pFrame->m_pShadow->m_Flags[kRvReady] ? *pFrame->m_pShadow : *pFrame->m_pMain;
    SetupDeviceFrame();
    f.m_pRenderingView = &view;
    SetCurrentRenderState(&view.m_State);
    CallRenderHooks(kHookShadowBefore);
    CallFramePasses(kFrameSlotShadowMap, view);
    CallRenderHooks(kHookShadowAfter);
    f.m_nShadowCasterCount = view.m_pShadowQueue ? view.m_pShadowQueue->GetCount() : 0;
    f.m_nShadowMainCount = view.m_pMainQueue ? view.m_pMainQueue->GetCount() : 0;
    f.m_pRenderingView = nullptr;
    SetCurrentRenderState(m_pRenderState.get());
}

// The sky is about the eye: in a reflection view the water's clip plane
// is off around it.
void Engine::RenderSky(RenderView& view)
{
    const bool bReflection = view.m_Flags[kRvReflection];
    if (bReflection)
        RenderDevice::SetRenderState(gfx::RS::ClipPlaneEnable, 0);
    CallFramePasses(kFrameSlotSky, view);
    if (bReflection)
        RenderDevice::SetRenderState(gfx::RS::ClipPlaneEnable, 1);
}

void Engine::RenderScene(RenderView& view)
{
    FrameState& f = *m_pFrame;
    const bool bPlain = view.IsPlainPass();
    RenderDevice::SetClearColor(view.m_State.GetClearColor());
    RenderDevice::Clear(1 | 2);
    CallRenderHooks(kHookSceneCleared);
    const bool bSkyLast = g_SkyboxZRange.m_nValue != 0;
    if (!bSkyLast)
        RenderSky(view);
    for (IRenderQueue* q : {view.m_pZPassQueue.get(), view.m_pShadowQueue.get(), view.m_pMainQueue.get()})
        if (q)
            q->Prepare();
    if (bPlain && g_ZPass.m_nValue && view.m_pZPassQueue)
        view.m_pZPassQueue->DrawZPass();
    if (HasTerrain())
        CallFramePasses(kFrameSlotTerrain, view);
    // Objects are drawn with or without a world (editor previews and the
    // interface queue theirs without one).
    if (view.m_pMainQueue)
        view.m_pMainQueue->DrawOpaque();
    CallFramePasses(kFrameSlotOpaque, view);
    if (bSkyLast)
        RenderSky(view);
    CallRenderHooks(kHookSceneOpaque);
    if (HasTerrain())
        CallFramePasses(kFrameSlotWater, view);
    if (bPlain)
        CallFramePasses(kFrameSlotPostScene, view);
    if (view.m_pMainQueue)
        view.m_pMainQueue->DrawAlphaBlended();
    CallRenderHooks(kHookSceneAlpha);
    if (bPlain && g_ShowDepthBuffer.m_nValue)
        DrawDepthBuffer();
    if (!f.m_bPaused)
        view.Clear();
}

void Engine::RenderFrame()
{
    FrameState& f = *m_pFrame;
    ZAD::RenderFrame* pFrame = f.GetRenderFrame();
    if (!pFrame || !IsGameCameraPlaced()) {
        f.m_bInFrame = false;
        return;
    }
    RenderView& view = *pFrame->m_pMain;
    f.m_pRenderingView = &view;
    SetCurrentRenderState(&view.m_State);
    view.m_Flags[kRvRendering] = true;
    // Inspecting the shadow map: the scene is drawn through the map's light
    // transform (its view, then its fitted projection, as the shadow pass
    // left them in the view's state), so the picture is what the map holds.
    if (g_ShowShadowmap.m_nValue && ShadowsOn()) {
        view.m_State.SetMatrix(kMatView, view.m_State.GetMatrix(kMatLightView));
        view.m_State.SetMatrix(kMatProjection, view.m_State.GetMatrix(kMatLightProjection));
    }
    SetupDeviceFrame();
    const int nMain = RenderDevice::GetMainRenderTarget();
    RenderDevice::SetRenderTarget(nMain > 0 ? nMain : 0);
    RenderScene(view);
    UnbindDevice();
    CallFramePasses(kFrameSlotPostFinal, view);
    CallRenderHooks(kHookPostProcessed);
    if (nMain > 0) {
        RenderDevice::CopyToRenderTarget(0);
        RenderDevice::SetRenderTarget(0);
    }
    ServeScreenshotStage(false);
    DrawQueuedEntityDebug();
    CallFramePasses(kFrameSlotInterface, view);
    CallRenderHooks(kHookFrameEnd);
    ServeScreenshotStage(true);
    if (!(f.m_bPaused && f.m_bFrozen)) {
        pFrame->Clear();
        f.m_bFramePresented = true;
    }
    f.m_pRenderingView = nullptr;
    SetCurrentRenderState(m_pRenderState.get());
    EndFrame();
    view.m_Flags[kRvRendering] = false;
    view.m_Flags[kRvDone] = true;
    f.m_bInFrame = false;

    // The frame-rate limiter.
    if (g_MaxFps.m_nValue > 0) {
        const uint32_t nMinMs = 1000u / uint32_t(g_MaxFps.m_nValue);
        uint32_t nNow = GetFrameClock().NowMs();
        const uint32_t nElapsed = nNow - f.m_nLimiterStamp;
        if (nElapsed < nMinMs) {
            GetFrameClock().SleepMs(nMinMs - nElapsed);
            nNow += nMinMs - nElapsed;
        }
        f.m_nLimiterStamp = nNow;
    } else {
        f.m_nLimiterStamp = GetFrameClock().NowMs();
    }
}

// The end every frame shares: pixel and sample requests, end of scene,
// present.
void Engine::EndFrame()
{
    ServeScreenshotSampleRequest();
    ServePixelRequest();
    RenderDevice::EndScene();
    RenderDevice::Present();
    TextureManager::Tick();
}

void Engine::PresentFrame()
{
    if (!m_pDevice)
        return;
    if (HasDeferredWork())
        DrainDeferred();
    BeginDeviceSteps();
    {
        std::lock_guard<Platform::CriticalSection> lock(TextureManager::Lock());
        TextureManager::Update();
    }
    RenderDevice::CreateMainRenderTarget();
    const int nMain = RenderDevice::GetMainRenderTarget();
    RenderDevice::BeginScene();
    SetupDeviceFrame();
    RenderDevice::SetRenderTarget(nMain > 0 ? nMain : 0);
    if (m_pRenderState)
        RenderDevice::SetClearColor(m_pRenderState->GetClearColor());
    RenderDevice::Clear(1 | 2);
    if (nMain > 0) {
        RenderDevice::CopyToRenderTarget(0);
        RenderDevice::SetRenderTarget(0);
    }
    ServeScreenshotStage(false);
    if (m_pFrame->m_bFramesMade) {
        UIL::Update();
        CallFramePasses(kFrameSlotInterface, *m_pFrame->m_Frames[0].m_pMain);
    }
    ServeScreenshotStage(true);
    EndFrame();
}

} // namespace ZAD
