#include "ZAD/frame/reGameBackend.h"

#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include <string>

#include "Platform/ptWindow.h"
#include "ZAD/device/crLog.h"
#include "ZAD/device/reRenderDevice.h"
#include "ZAD/frame/reBillboardObj.h"
#include "ZAD/config/reConfigVars.h"
#include "ZAD/camera/reCamera3p.h"
#include "ZAD/camera/reFrameController.h"
#include "ZAD/frame/reEngine.h"
#include "ZAD/frame/reFrameState.h"
#include "ZAD/scene/reFramePasses.h"
#include "ZAD/frame/reObjectViews.h"
#include "ZAD/mesh/rePrecache.h"
#include "ZAD/scene/reRenderView.h"
#include "ZAD/scene/reSceneParams.h"
#include "ZAD/frame/reSky.h"
#include "ZAD/objects/reGameRenderObj.h"
#include "ZAD/mesh/reGrannyRenderObj.h"
#include "ZAD/scene/reRenderObjGC.h"
#include "ZAD/mesh/reStateRenderData.h"
#include "ZAD/terrain/trDecals.h"
#include "ZAD/terrain/trGrass.h"
#include "ZAD/terrain/trPatchTree.h"
#include "ZAD/terrain/trTerrain.h"
#include "ZAD/terrain/trWater.h"
#include "ZAD/ui/uiMinimap.h"
#include "ZAD/ui/uiCodeRenderables.h"
#include "ZAD/terrain/trTerrainAO.h"
#include "ZAD/terrain/trTerrainBaked.h"
#include "ZAD/terrain/trTerrainPack.h"
#include "ZAD/terrain/trTerrainRenderer.h"
#include "ZOK/world/geTerrain.h"
#include "ZOK/world/luaTerrain.h"
#include "ZAD/ui/zadUIL.h"
#include "ZAD/device/reMath.h"
#include "ZAD/frame/reScriptTable.h"
#include "ZAD/particles/parBehavior.h"
#include "ZAD/particles/parFrame.h"
#include "ZAD/particles/parManager.h"
#include "ZAD/particles/parScriptManager.h"
#include "ZAD/shaders/reShaderCache.h"
#include "ZAD/shadows/reShadowmap.h"
#include "ZOK/app/appConfig.h"
#include "ZOK/app/appGame.h"
#include "ZOK/app/appGameApp.h"
#include "ZOK/app/appGameLink.h"
#include "ZOK/lua/luaBase.h"
#include "ZOK/world/geTerrain.h"
#include "ZOK/objects/geObject.h"
#include "ZOK/world/geMap.h"
#include "ZOK/world/geRealm.h"
#include "ZOK/world/geSession.h"
#include "ZUB/core/crSystem.h"

namespace ZAD {

namespace {

const char* const kTerrainRequestError = "Terrain Request Error";

// The views' hooks: a game object shows its game render object, made at
// the object's time on the engine. Render data not loaded yet is loaded by
// the device thread (the views defer the creation there).
IRenderObj* CreateObjectRenderObj(ZOK::GameObject* pObject)
{
    return g_pEngine ? CreateGameRenderObj(pObject, g_pEngine->GetGameTime()) : nullptr;
}

bool ObjectStateRenderData(ZOK::GameObject* pObject, float&)
{
    ZOK::Entity* pEntity = pObject->GetEntity();
    // A trail shows no entity: it has nothing to wait for.
    if (!pEntity)
        return pObject->GetVisualClass() == 2;
    // A decal is built from the terrain, not from render data.
    if (pEntity->IsStateTerrainDecal(pObject->GetState()))
        return true;
    // The device thread builds what is missing (its meshes fill device
    // buffers); the build thread only asks.
    if (RenderDevice::IsDeviceThread())
        return GetStateRenderData(*pEntity, pObject->GetState(), false) != nullptr;
    return IsStateRenderDataLoaded(*pEntity, pObject->GetState());
}

// What the game render objects read of the realm's terrain: normals and
// the per-patch water levels (nothing without a terrain). Read on the
// thread that builds views, under the game lock like the terrain itself.
ObjectTerrainAccess ObjectAccess(Terrain* pTerrain)
{
    ObjectTerrainAccess access;
    if (!pTerrain)
        return access;
    const ZOK::Terrain& t = pTerrain->GetEngineTerrain();
    access.m_Normal = [&t](int32_t x, int32_t y) {
        const ZUB::Vec3F n = t.GetNormalAt(ZUB::Point(x, y));
        return gfx::Vec3{n.x, n.y, n.z};
    };
    access.m_PatchWater = [pTerrain](int32_t x, int32_t y) {
        constexpr int32_t kPatch = 3200;
        if (x < 0 || y < 0)
            return -1;
        const int px = x / kPatch, py = y / kPatch;
        if (px >= pTerrain->GetPatchColumnCount() || py >= pTerrain->GetPatchRowCount())
            return -1;
        return int32_t(pTerrain->GetWaterLevel(px, py));
    };
    return access;
}

// The renderer-side terrain of the running realm, which prepares every
// view: the visible patches, then the objects standing on them. It is
// replaced and read under the game lock, which the view preparation takes
// anyway (so a realm ending on the main thread never frees it under a
// building view).
class WorldViews final : public IFramePass {
public:
    void Set(ZOK::Realm* pRealm, Engine& engine)
    {
        Platform::CSLock lock(ZOK::g_LuaLock);
        ZOK::Terrain* pTerrain = pRealm ? pRealm->GetTerrain() : nullptr;
        SetWaterTerrain(nullptr);
        // The particles' height displacers, terrain-gradient velocity and
        // terrain facing read the realm's ground and water.
        Particles::g_pTerrain = pTerrain;
        Minimap::SetWorld(nullptr, nullptr);
        m_Drawing.SetTerrain(nullptr);
        AttachGrass(nullptr);
        SetDecalTerrain(pTerrain);
        m_pTerrain.reset();
        m_pCollectedMain = nullptr;
        if (pTerrain) {
            m_pTerrain = std::make_unique<Terrain>(*pTerrain, pRealm->GetMap(), pRealm->GetFolder());
            ViewServices& services = m_pTerrain->GetServices();
            services.m_AddObject = [&engine](ZOK::GameObject* p) { engine.AddObjectToView(p, 0, 0); };
            services.m_EnsureRenderObject = [&engine](ZOK::GameObject* p) { engine.EnsureRenderObject(p); };
            services.m_pGameCamera = &engine.GetFrameState().m_GameCamera;
        }
        engine.SetWorld(pTerrain ? pRealm->GetMap() : nullptr, m_pTerrain.get());
        SetObjectTerrainAccess(ObjectAccess(m_pTerrain.get()));
        const ZUB::Box bounds = pTerrain ? pRealm->GetTerrainBounds() : ZUB::Box();
        SetBillboardWorld(pTerrain, pTerrain ? pRealm->GetMap() : nullptr, bounds.max.x - bounds.min.x);
        InitBillboardObjects();
        SetWaterTerrain(m_pTerrain.get());
        Minimap::SetWorld(m_pTerrain.get(), pTerrain ? pRealm->GetMap() : nullptr);
        m_Drawing.SetTerrain(m_pTerrain.get());
        AttachGrass(m_pTerrain.get());
        if (m_pTerrain)
            AddFramePass(kFrameSlotCollect, this);
        else
            RemoveFramePass(kFrameSlotCollect, this);
    }
    // Render objects filed in the terrain's patch tree (pre-built pictures
    // of retired objects).
    void FileObject(IRenderObj* pObject, float fX, float fY)
    {
        Platform::CSLock lock(ZOK::g_LuaLock);
        if (m_pTerrain)
            m_pTerrain->GetPatchTree().UpdateObject(pObject, fX, fY);
    }
    void UnfileObject(IRenderObj* pObject)
    {
        Platform::CSLock lock(ZOK::g_LuaLock);
        if (m_pTerrain)
            m_pTerrain->GetPatchTree().RemoveObject(pObject);
    }
    // The terrain surface under a point (metres), 0 without a world.
    float GroundHeight(float fX, float fY)
    {
        Platform::CSLock lock(ZOK::g_LuaLock);
        if (!m_pTerrain)
            return 0.0f;
        const ZOK::Terrain& t = m_pTerrain->GetEngineTerrain();
        const auto toWorld = [](float f, int nMax) {
            return std::clamp(int32_t(f * 100.0f + 0.1f), 0, std::max(nMax - 1, 0));
        };
        const ZUB::Point p(toWorld(fX, t.GetWorldWidth()), toWorld(fY, t.GetWorldHeight()));
        return float(t.GetSurfaceHeightAt(p)) * 0.01f;
    }
    // An AO save with the map's occluders, collected here under the game
    // lock the script call holds.
    void PostAOSave(const std::string& folder)
    {
        if (!m_pTerrain)
            return;
        const ZOK::Terrain& t = m_pTerrain->GetEngineTerrain();
        TerrainBaked::PostRequest(TerrainBaked::Request::kSaveAO, folder,
                                  TerrainAO::CollectOccluders(m_pTerrain->GetMap(), t.GetBounds()));
    }
    // The scripts' LoadTerrainVb, SaveTerrainVb (a realm folder) and
    // RecreateLOD, under the game lock the script call holds.
    ZUB::ErrorCategory VertexCacheRequest(ZOK::TerrainRenderRequest n, const std::string& folder)
    {
        if (!m_pTerrain)
            return nullptr;
        if (n == ZOK::TerrainRenderRequest::kLoadTerrainVb)
            return m_pTerrain->LoadVertexCache(folder);
        if (n == ZOK::TerrainRenderRequest::kSaveTerrainVb)
            return m_pTerrain->SaveVertexCache(folder);
        m_pTerrain->RecreateLod();
        return nullptr;
    }
    // The frame's main view gets its visible patches first, and the
    // reflection water level comes from them: the reflection view built
    // next mirrors this frame's water. The view's collection then keeps
    // those patches.
    float ReflectionWaterLevel(RenderView& main)
    {
        Platform::CSLock lock(ZOK::g_LuaLock);
        if (!m_pTerrain)
            return 0.0f;
        m_pCollectedMain = &main;
        return m_pTerrain->CollectMainView(main);
    }
    bool HasTerrain()
    {
        Platform::CSLock lock(ZOK::g_LuaLock);
        return m_pTerrain != nullptr;
    }
    // The settings check's terrain work (kTerrainWork... bits), done at the
    // next view preparation.
    void AddTerrainWork(int nWork) { m_nTerrainWork.fetch_or(nWork); }
    void OnFramePass(int, RenderView& view) override
    {
        Platform::CSLock lock(ZOK::g_LuaLock);
        if (!m_pTerrain)
            return;
        DoTerrainWork();
        if (view.IsPlainPass())
            UpdateTerrainWithDecals(*m_pTerrain);
        if (ZOK::g_bBakeTerrainRequested.exchange(false)) {
            TerrainBaked::PostRequest(ZOK::g_BakedTextureSavePath.empty() ? TerrainBaked::Request::kBake
                                                                          : TerrainBaked::Request::kSaveBaked,
                                      ZOK::g_BakedTextureSavePath);
            ZOK::g_BakedTextureSavePath.clear();
        }
        // The water is drawn in a main view with water in sight.
        if (view.IsPlainPass()) {
            if (&view != m_pCollectedMain)
                m_pTerrain->CollectMainView(view);
            m_pCollectedMain = nullptr;
            view.m_Flags[kRvHasWater] = m_pTerrain->GetReflectionWaterLevel() != 0.0f;
        } else
            m_pTerrain->CollectVisiblePatches(view);
        m_pTerrain->PrepareView(view);
        TerrainRenderer::PreparePatches(view);
    }

private:
    // Under the game lock, with a terrain.
    void DoTerrainWork()
    {
        const int nWork = m_nTerrainWork.exchange(0);
        if (nWork & kTerrainWorkRebake)
            TerrainBaked::PostRequest(TerrainBaked::Request::kBake, std::string());
        if (nWork & kTerrainWorkRegrow) {
            ZOK::Terrain& t = m_pTerrain->GetEngineTerrain();
            t.QueueDirtyCellsInBox(t.GetBounds());
            ZUB_LOG_INFO(g_dcZAD, "Grass: every cell is built again (grass options changed)");
        }
        if (nWork & kTerrainWorkRecreateLod) {
            m_pTerrain->RecreateLod();
            ZUB_LOG_INFO(g_dcZAD, "Terrain: levels of detail made again (zad.UseTerrainLOD changed)");
        }
    }

    std::atomic<int> m_nTerrainWork{0};
    std::unique_ptr<Terrain> m_pTerrain;
    // The main view whose patches the reflection level's hook collected,
    // until that view's own collection.
    RenderView* m_pCollectedMain = nullptr;
    // Draws the terrain (frame begin, shadow depth, the terrain pass).
    TerrainFramePass m_Drawing;
};
WorldViews g_WorldViews;

} // namespace

// Build step 5: the running realm's scene parameters (sun, fog, colours)
// into the engine's render state at the game time, under the game lock (the
// realm may end on the main thread). The camera the frame draws with takes
// the lens (zad.FovAngle, zad.NearZ, the realm's far distance, the target's
// aspect), and the game's camera record, which picking and the scripts'
// screen conversions use, takes the same lens.
void ApplyRealmSceneParams(CameraRecord& camera)
{
    Platform::CSLock lock(ZOK::g_LuaLock);
    ZOK::SceneParams* pParams = GetScriptSceneParams();
    if (!pParams || !g_pEngine || !g_pEngine->GetRenderState())
        return;
    // The clock the scripts' ramps start from.
    int32_t nRealTime = 0;
    SceneApply apply;
    GetCameraClocks(apply.m_nGameTime, nRealTime);
    apply.m_nVisualTime = uint32_t(apply.m_nGameTime);
    // The sun pulses on the tick count: it goes on while the game pauses.
    apply.m_nTick = ZUB::GetTickCount();
    apply.m_SetWater = [](const char* szName, int nFadeMs) { SetWaterTexture(nFadeMs, szName); };
    apply.m_LoadSky = [](const char* szName, int nFadeMs, int nOpacity) { LoadSky(szName, nFadeMs, nOpacity); };
    RenderDevice::GetRenderTargetSize(RenderDevice::GetMainRenderTarget(), apply.m_nTargetWidth,
                                      apply.m_nTargetHeight);
    apply.m_pCamera = &camera;
    RenderState& state = *g_pEngine->GetRenderState();
    ApplySceneParams(*pParams, state, apply);
    SetGameCameraLens(camera);
    // The frame's fog heights and sun for the objects' height fog and
    // terrain light ratio.
    const gfx::Vec4 sun = state.GetVector(kVecSunDirWorld);
    SetObjectFrameScene(state.GetScalar(kScHeightFogStart), state.GetScalar(kScHeightFogEnd),
                        gfx::Vec3{-sun.x, -sun.y, -sun.z}, apply.m_bHeightFogChanged);
}

CRenderBackend::CRenderBackend(ZOK::IGameBackend* pOthers)
    : m_pOthers(pOthers ? pOthers : ZOK::GetGameBackend())
{
    // The renderer's script tables take their places in the registration.
    InstallRendererScripts();
}

CRenderBackend::~CRenderBackend() { Shutdown(); }

// The layer's backend: OpenGL, in the main window when a display exists,
// else offscreen.
void CRenderBackend::ChooseGfxSettings()
{
    const std::string driver = Platform::InitVideo() ? Platform::GetVideoDriverName() : std::string();
    GfxSettings settings;
    settings.m_Kind = gfx::BackendKind::Gl;
    if (!driver.empty() && driver != "offscreen" && driver != "dummy") {
        Platform::DisplayMode mode;
        if (Platform::GetDesktopDisplayMode(mode)) {
            settings.m_Config.m_DisplayMode.m_nWidth = uint32_t(mode.m_nWidth);
            settings.m_Config.m_DisplayMode.m_nHeight = uint32_t(mode.m_nHeight);
            settings.m_Config.m_DisplayMode.m_nRefreshRate = uint32_t(mode.m_nRefreshRate);
        }
    }
    SetGfxSettings(settings);
}

bool CRenderBackend::Init(const char* szCaption)
{
    ChooseGfxSettings();
    m_pEngine = std::make_unique<Engine>();
    g_pEngine = m_pEngine.get();
    RenderWindowSettings settings;
    ReadRenderWindowSettings(GetGameConfigReader(), settings, "Engine");
    if (!ZOK::HasConfigKey("Engine", "Caption"))
        settings.SetCaption(szCaption);
    // A window without a configured size opens at 1024 x 768.
    if (settings.m_nWidth <= 0 || settings.m_nHeight <= 0) {
        settings.m_nWidth = kDefaultWidth;
        settings.m_nHeight = kDefaultHeight;
    }
    if (!m_pEngine->Init(settings)) {
        ZOK::ReportRunFailure("%s", ZOK::Translate(m_pEngine->GetInitFailure()).c_str());
        m_pEngine.reset();
        g_pEngine = nullptr;
        return false;
    }
    GameObjectRenderHooks hooks;
    hooks.m_pfnCreate = CreateObjectRenderObj;
    hooks.m_pfnStateRenderData = ObjectStateRenderData;
    hooks.m_pfnRenderKind = ParticleRenderKind;
    hooks.m_pfnFileInPatchTree = [](IRenderObj* p, float fX, float fY) { g_WorldViews.FileObject(p, fX, fY); };
    SetGameObjectRenderHooks(hooks);
    RenderObjGCHooks collector;
    collector.m_pfnRemoveFromPatchTree = [](IRenderObj* p) { g_WorldViews.UnfileObject(p); };
    SetRenderObjGCHooks(collector);
    FrameWorldHooks world = GetFrameWorldHooks();
    world.m_pfnApplySceneParams = ApplyRealmSceneParams;
    world.m_pfnReflectionWaterLevel = [](RenderView& main) { return g_WorldViews.ReflectionWaterLevel(main); };
    world.m_pfnTerrainWork = [](int nWork) { g_WorldViews.AddTerrainWork(nWork); };
    SetFrameWorldHooks(world);
    CreateGameRenderObjPool(ZOK::GetConfigInt("Engine", "MaxGameRenderObjCount"));
    return true;
}

void CRenderBackend::AddLoadingSteps(std::vector<ZUB::IProgressiveLoad*>& steps)
{
    // The particle templates are read on the loading screen; nothing reads
    // them later.
    m_pParticleLoad.reset(Particles::CreateParticleLoader());
    steps.push_back(m_pParticleLoad.get());
    // A developer starts at once: everything loads when first drawn.
    if (!m_pEngine || ZOK::g_bDeveloper)
        return;
    m_pPrecache.reset(CreateProgressivePrecache());
    steps.push_back(&GetPrecacheCache());
    steps.push_back(m_pPrecache.get());
    if (IShaderCache* pShaders = m_pEngine->GetShaderCache()) {
        m_pShaderPrecache.reset(pShaders->CreatePrecacheLoader());
        steps.push_back(m_pShaderPrecache.get());
    }
}

const char* CRenderBackend::RequestTerrainRender(ZOK::TerrainRenderRequest n, const char* szPath)
{
    using R = ZOK::TerrainRenderRequest;
    using B = TerrainBaked::Request;
    const std::string path = szPath ? szPath : "";
    // The pack's open and close need no world; the pack's path names its
    // folder followed by the pack's name.
    if (n == R::kOpenStaticDataPack) {
        const size_t nName = std::strlen(kTerrainPackName);
        const bool bNamed = path.size() >= nName && path.compare(path.size() - nName, nName, kTerrainPackName) == 0;
        const std::string folder = bNamed ? path.substr(0, path.size() - nName) : path;
        ZUB::RCPtr<ZUB::IFileSystem> pPack;
        return OpenTerrainPack(folder.c_str(), pPack);
    }
    if (n == R::kCloseStaticDataPack) {
        CloseTerrainPack();
        return nullptr;
    }
    // Everything else works on the running realm's terrain. Without one a
    // type change has nothing to bake again: the type textures reload from
    // their changed flags when a terrain comes.
    if (!g_WorldViews.HasTerrain())
        return n == R::kResetTerrainTextures ? nullptr
                                             : ZUB::SetError(kTerrainRequestError, "no realm terrain for the request");
    switch (n) {
    case R::kResetTerrainTextures: TerrainBaked::PostRequest(B::kBake, path); break;
    case R::kLoadBakedTexture: TerrainBaked::PostRequest(B::kLoadBaked, path); break;
    case R::kLoadAOTexture: TerrainBaked::PostRequest(B::kLoadAO, path); break;
    case R::kSaveAOTexture: g_WorldViews.PostAOSave(path); break;
    case R::kSaveBakedTerrainToFile: TerrainBaked::PostRequest(B::kSaveBakedImage, path); break;
    case R::kSaveTerrainTextures: TerrainBaked::PostRequest(B::kSaveTerrainTextures, path); break;
    case R::kLoadTerrainVb:
    case R::kSaveTerrainVb:
    case R::kRecreateLOD: return g_WorldViews.VertexCacheRequest(n, path);
    case R::kOpenStaticDataPack:
    case R::kCloseStaticDataPack: break;
    }
    return nullptr;
}

void CRenderBackend::SetWorld(ZOK::Realm* pRealm)
{
    // The world is dropped when the game stops: its particle systems tick
    // no more; their render objects hand them back to the manager as they
    // end.
    if (!pRealm)
        Particles::ForgetLiveInstances();
    if (m_pEngine)
        g_WorldViews.Set(pRealm, *m_pEngine);
}

void CRenderBackend::FinishStartup()
{
    if (m_pEngine)
        m_pEngine->InitFrameObjects();
    if (m_pEngine)
        StartParticleDrawing(RenderDevice::GetGfxDevice(), m_pEngine.get());
    if (m_pEngine)
        StartShadowDrawing(m_pEngine.get(), [](float x, float y) { return g_WorldViews.GroundHeight(x, y); });
    Particles::InstallScriptParticleManager();
}

void CRenderBackend::Shutdown()
{
    if (m_pEngine)
        g_WorldViews.Set(nullptr, *m_pEngine);
    SetGameObjectRenderHooks(GameObjectRenderHooks());
    SetRenderObjGCHooks(RenderObjGCHooks());
    SetFrameWorldHooks(FrameWorldHooks());
    m_pPrecache.reset();
    m_pShaderPrecache.reset();
    m_pParticleLoad.reset();
    ReleaseScriptStartedEngine();
    StopParticleDrawing();
    StopShadowDrawing();
    Particles::UninstallScriptParticleManager();
    if (g_pEngine == m_pEngine.get())
        g_pEngine = nullptr;
    m_pEngine.reset();
    // After the engine, which destroyed the render objects it tracked.
    DestroyGameRenderObjPool();
    // The script table registered interface renderers even when no engine
    // started the interface; they end with the backend that installed it.
    UIL::Shutdown();
}

bool CRenderBackend::CanRender()
{
    m_bCanRender = m_pEngine && RenderDevice::CheckDevice();
    m_bChecked = true;
    return m_bCanRender;
}

bool CRenderBackend::IsThreaded() { return m_pEngine && m_pEngine->IsThreaded(); }

void CRenderBackend::UpdateAnimations()
{
    Granny::FlushPendingBoneUpdates();
    m_pOthers->UpdateAnimations();
}

void CRenderBackend::WaitForRenderView()
{
    if (m_pEngine)
        (void)m_pEngine->WaitForRenderView();
}

bool CRenderBackend::TestFrameEvent()
{
    if (m_pEngine && m_pEngine->IsThreaded())
        return m_pEngine->TestRenderEvent();
    return m_bFramePresented.exchange(false);
}

bool CRenderBackend::IsViewCameraPlaced() { return m_pEngine && m_pEngine->IsGameCameraPlaced(); }

void CRenderBackend::RenderOnThread()
{
    if (!m_pEngine || !m_pEngine->IsThreaded() || m_pEngine->TakeRebuildRequest())
        return;
    m_pEngine->Render();
}

void CRenderBackend::DropQueuedFrames()
{
    if (m_pEngine && m_pEngine->AreFrameObjectsReady())
        m_pEngine->ClearFrames();
}

void CRenderBackend::TakeView(const ZOK::CameraFrame& view, int nGameTime)
{
    if (!m_pEngine)
        return;
    ZAD::Frame frame;
    for (int i = 0; i < 3; ++i)
        frame.m_Rows[i] = gfx::Vec3{view.m_Rotation[i * 3], view.m_Rotation[i * 3 + 1], view.m_Rotation[i * 3 + 2]};
    frame.m_Pos = gfx::Vec3{view.m_Position[0], view.m_Position[1], view.m_Position[2]};
    frame.m_fScale = view.m_fScale;
    m_pEngine->SetGameCamera(frame);
    m_pEngine->SetGameTime(nGameTime);
    m_pEngine->SetVisualTime(::g_pGameSession ? ::g_pGameSession->GetVisualTime() : 0);
}

void CRenderBackend::Frame()
{
    const uint32_t nStart = ZUB::GetTickCount();
    const bool bCanRender = m_bChecked ? m_bCanRender : CanRender();
    m_bChecked = false;
    m_bSkipping = !bCanRender;
    if (bCanRender && m_pEngine->IsGameCameraPlaced() && m_pEngine->AreFrameObjectsReady()) {
        // The engine's frame: it skips frames itself while a resource is
        // missing, and builds on the game-update thread when threaded.
        m_pEngine->SetBuildThreadAvailable(ZOK::g_pGame && ZOK::g_pGame->m_bThreadsRunning.load());
        m_pEngine->Render();
        m_bSkipping = !m_pEngine->TakeFramePresented();
        if (!m_bSkipping) {
            m_bFrameDrawn = true;
            m_bFramePresented.store(true);
        }
    } else if (bCanRender) {
        if (RenderDevice::HasResourceFailure()) {
            // Frames are skipped while a resource is missing; the option
            // lets rendering resume after 66 of them.
            m_bSkipping = true;
            if (++m_nSkippedFrames > 65 && g_ResumeFailedRender.m_nValue) {
                RenderDevice::ClearResourceFailure();
                m_nSkippedFrames = 0;
            }
        }
        if (!m_bSkipping) {
            m_pEngine->PresentFrame();
            m_bFrameDrawn = true;
            m_bFramePresented.store(true);
        }
    }
    Pace();
    m_fLastFrameTime = float(ZUB::GetTickCount() - nStart) / 1000.0f;
}

// Frames come at most at a 60 Hz display's pace, so loops that render do
// not spin on a processor (a swap that waits for the display already did).
void CRenderBackend::Pace()
{
    constexpr uint32_t kFrameMs = 16;
    const uint32_t nElapsed = ZUB::GetTickCount() - m_nLastPresent;
    if (nElapsed < kFrameMs) {
        timespec ts{0, static_cast<long>(kFrameMs - nElapsed) * 1000000L};
        nanosleep(&ts, nullptr);
    }
    m_nLastPresent = ZUB::GetTickCount();
}

void CRenderBackend::UpdateCodeRenderables() { ICodeRenderable::UpdateAll(); }

} // namespace ZAD
