#include "ZAD/frame/reObjectViews.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "ZAD/device/reRenderDevice.h"
#include "ZAD/frame/reEngine.h"
#include "ZAD/frame/reFrameState.h"
#include "ZAD/mesh/reStateRenderData.h"
#include "ZAD/objects/reGameRenderObj.h"
#include "ZAD/particles/parRenderObj.h"
#include "ZAD/particles/parRenderer.h"
#include "ZAD/scene/reDeferredLists.h"
#include "ZAD/scene/reRenderObj.h"
#include "ZAD/scene/reRenderObjGC.h"
#include "ZAD/scene/reRenderView.h"
#include "ZAD/shaders/reMaterial.h"
#include "ZAD/textures/reTexture.h"
#include "ZAD/textures/txDynamicTextures.h"
#include "ZOK/app/appEntityFiles.h"
#include "ZOK/objects/geObject.h"
#include "ZOK/objects/geObjectClass.h"
#include "ZOK/objects/geRenderObj.h"

namespace ZAD {

namespace {

GameObjectRenderHooks g_Hooks;

// Radius of objects whose kind has no render data to measure (metres).
constexpr float kDefaultRadius = 30.0f;
// Object flag: drawn with the shadow casters' pass flag.
constexpr uint32_t kObjectPassFlag2 = 0x80;

int RenderKind(ZOK::GameObject* pObject) { return g_Hooks.m_pfnRenderKind ? g_Hooks.m_pfnRenderKind(pObject) : 0; }

bool StateDataReady(ZOK::GameObject* pObject, float& fRadius)
{
    fRadius = kDefaultRadius;
    return g_Hooks.m_pfnStateRenderData ? g_Hooks.m_pfnStateRenderData(pObject, fRadius) : true;
}

// Metres.
gfx::Vec3 PositionOf(const ZOK::GameObject* pObject)
{
    const ZUB::Point& p = pObject->GetPos();
    return gfx::Vec3{float(p.x) * 0.01f, float(p.y) * 0.01f, p.HasZ() ? float(p.z) * 0.01f : 0.0f};
}

bool NoCulling(const ZOK::GameObject* pObject) { return (pObject->GetClassFlags() & ZOK::cfNoCulling) != 0; }

GameRenderObj* GameRenderObjOf(ZOK::GameObject* pObject)
{
    IRenderObj* p = static_cast<IRenderObj*>(pObject->GetRenderObj());
    return p && p->GetTypeId() == kRoGameRenderObj ? static_cast<GameRenderObj*>(p) : nullptr;
}

// The object core's questions, answered by the running engine.
class EngineObjectRenderer final : public ZOK::IObjectRenderer {
public:
    void PrecacheObject(ZOK::GameObject* pObject, bool, bool) override { Engine::OnGameObjectMoved(pObject, false); }
    void ForgetObject(ZOK::GameObject* pObject) override
    {
        // A destroyed object's textures are no longer kept at full resolution.
        TextureManager::RemoveObject(pObject);
        Engine::ForgetGameObject(pObject);
    }
    // The texture streaming keeps the object's textures at full resolution
    // (the manager takes the texture lock).
    void ForceHiResTextures(ZOK::GameObject* pObject, bool bOn) override
    {
        if (bOn)
            TextureManager::AddObject(pObject);
        else
            TextureManager::RemoveObject(pObject);
    }
    int GetMeshCount(ZOK::GameObject* pObject, bool bTriangles) override
    {
        if (!m_pEngine)
            return -1;
        return bTriangles ? m_pEngine->GetObjectTriangleCount(pObject) : m_pEngine->GetObjectVertexCount(pObject);
    }
    Engine* m_pEngine = nullptr;
};
EngineObjectRenderer g_ObjectRenderer;

// The texture files of a material from the engine's material cache: every
// texture slot of the material and of its layers.
void ListMaterialTextures(const char* szMaterialFile, std::vector<std::string>& out)
{
    MaterialCache* pCache = g_ObjectRenderer.m_pEngine ? g_ObjectRenderer.m_pEngine->GetMaterialCache() : nullptr;
    if (!pCache || !szMaterialFile || !*szMaterialFile)
        return;
    ZUB::RCPtr<Material> pMaterial = pCache->GetMaterial(szMaterialFile);
    if (!pMaterial)
        return;
    const auto add = [&out](const Material& m) {
        for (int k = 0; k < kMaterialTextures; ++k)
            if (m.GetTexture(k) >= 0)
                out.push_back(TextureManager::GetTextureName(m.GetTexture(k)));
    };
    add(*pMaterial);
    for (int i = 0; i < pMaterial->GetSubMaterialCount(); ++i)
        add(pMaterial->GetSubMaterial(i));
}

} // namespace

// The material a game object kept at full texture resolution shows now:
// that of its current state and level of detail (the object's material id
// among the level's materials, else the level's first), for the texture
// streaming's priorities. Only render data already built is read: the
// streaming asks under the texture lock, at the end of the device's frame.
// The answer lives until the next call on the same thread.
void HighPriorityObjectMaterials(DtmObject pHandle, std::vector<const MaterialTextures*>& out)
{
    thread_local std::vector<MaterialTextures> s_Textures;
    s_Textures.clear();
    auto* pObject = const_cast<ZOK::GameObject*>(static_cast<const ZOK::GameObject*>(pHandle));
    ZOK::Entity* pEntity = pObject ? pObject->GetEntity() : nullptr;
    const int nState = pObject ? pObject->GetState() : -1;
    if (!pEntity || !IsStateRenderDataLoaded(*pEntity, nState))
        return;
    StateRenderData* pData = GetStateRenderData(*pEntity, nState, false);
    if (!pData || pData->m_Lods.empty())
        return;
    const int nLod = std::max(0, pObject->GetCurrentLOD());
    const auto& materials = pData->m_Lods[size_t(std::min(nLod, int(pData->m_Lods.size()) - 1))].m_Materials;
    const StateRenderData::MaterialEntry* pEntry = materials.empty() ? nullptr : &materials[0];
    for (const auto& m : materials)
        if (m.m_Name == pObject->GetMaterialID()) {
            pEntry = &m;
            break;
        }
    if (!pEntry || !pEntry->m_pMaterial)
        return;
    MaterialTextures t;
    t.m_fPriorityScale = pEntry->m_pMaterial->GetPriorityScale();
    for (int i = 0; i < kMaterialTextures; ++i)
        t.m_nTextures[i] = pEntry->m_pMaterial->GetTexture(i);
    s_Textures.push_back(t);
    out.push_back(&s_Textures.back());
}

void InstallObjectRenderer(Engine* pEngine)
{
    if (pEngine) {
        g_ObjectRenderer.m_pEngine = pEngine;
        ZOK::g_pObjectRenderer = &g_ObjectRenderer;
        ZOK::SetMaterialTextureLister(ListMaterialTextures);
        SetDtmObjectMaterials(HighPriorityObjectMaterials);
    } else if (ZOK::g_pObjectRenderer == &g_ObjectRenderer) {
        ZOK::g_pObjectRenderer = nullptr;
        ZOK::SetMaterialTextureLister(nullptr);
        SetDtmObjectMaterials(nullptr);
        g_ObjectRenderer.m_pEngine = nullptr;
    }
}

void SetGameObjectRenderHooks(const GameObjectRenderHooks& hooks) { g_Hooks = hooks; }
const GameObjectRenderHooks& GetGameObjectRenderHooks() { return g_Hooks; }

void GetVisibilityDistances(const ZOK::GameObject* pObject, float& fFar, float& fFadeStart)
{
    fFar = fFadeStart = 0.0f;
    for (const ZOK::GameObject* p = pObject; p; p = p->GetParent()) {
        const uint16_t n = p->GetVisibilityWord();
        if (n == 0)
            continue;
        const float fThisFar = float(n >> 6);
        const float fThisStart = fThisFar - float(n & 63);
        if (fThisFar > 0.0f && (fFar <= 0.0f || fThisFar < fFar))
            fFar = fThisFar;
        if (fThisStart > 0.0f && (fFadeStart <= 0.0f || fThisStart < fFadeStart))
            fFadeStart = fThisStart;
    }
}

void Engine::SetGameTime(int32_t nTimeMs) { m_pFrame->m_nGameTime = nTimeMs; }
int32_t Engine::GetGameTime() const { return m_pFrame->m_nGameTime; }
void Engine::SetVisualTime(int32_t nTimeMs) { m_pFrame->m_nVisualTime = nTimeMs; }
int32_t Engine::GetVisualTime() const { return m_pFrame->m_nVisualTime; }

// A trail attached to the object samples the spots it follows up to the
// object's own time, also in frames where the trail itself is not drawn
// (its game render object passes the time to the trail inside it).
void UpdateAttachedParticles(ZOK::GameObject* pObject, int32_t nTime)
{
    for (int i = 0, n = pObject->GetNumAttaches(); i < n; ++i) {
        ZOK::GameObject* pChild = pObject->GetAttach(i);
        if (!pChild || RenderKind(pChild) != 2)
            continue;
        GameRenderObj* pGame = GameRenderObjOf(pChild);
        IRenderObj* pInner = pGame ? pGame->GetInner() : nullptr;
        if (pInner && (pInner->GetTypeId() == kRoTrail || pInner->GetTypeId() == kRoParticles))
            pGame->SetTime(nTime);
    }
}

float Engine::ComputeDistanceFade(const CameraRecord& camera, ZOK::GameObject* pObject, float fFar,
                                  float fFadeStart)
{
    const float fOpacity = float(pObject->GetVisualOpacity(m_pFrame->m_nGameTime)) * 0.01f;
    return ZAD::ComputeDistanceFade(camera, PositionOf(pObject), fOpacity, fFar, fFadeStart, false);
}

IRenderObj* Engine::CreateGameRenderObj(ZOK::GameObject* pObject)
{
    FrameState& f = *m_pFrame;
    if (!pObject || !g_Hooks.m_pfnCreate || GetFrameNumber() == 0 || !IsGameCameraPlaced())
        return nullptr;
    // The device thread makes the creations the build thread queued; with
    // threading the views belong to the build thread then, and the object
    // is made without a frustum test.
    const Frustum* pFrustum = nullptr;
    if (RenderDevice::IsDeviceThread() && f.m_bThreaded)
        pFrustum = nullptr;
    else if (f.m_Collection.m_pView)
        pFrustum = &f.m_Collection.m_pView->m_Frustum;
    else if (ZAD::RenderFrame* pFrame = f.GetBuildFrame())
        pFrustum = &pFrame->m_pMain->m_Frustum;
    const int nKind = RenderKind(pObject);
    float fRadius = kDefaultRadius;
    if (nKind == 0 && !StateDataReady(pObject, fRadius))
        return nullptr;
    if (nKind != 4) {
        const gfx::Vec3 c = PositionOf(pObject);
        const float sphere[4] = {c.x, c.y, c.z, fRadius};
        const bool bForced = NoCulling(pObject) || (pObject->GetFlags() & kObjectAlwaysMade) != 0;
        if (!bForced && pFrustum && pFrustum->m_bValid &&
            pFrustum->TestSphere(sphere, kFrustumAllPlanes) == kFrustumOutside)
            return nullptr;
    }
    return g_Hooks.m_pfnCreate(pObject);
}

void Engine::EnsureRenderObject(ZOK::GameObject* pObject)
{
    if (!pObject || pObject->GetRenderObj())
        return;
    if (RenderDevice::IsDeviceThread() || RenderKind(pObject) != 1) {
        if (IRenderObj* pRenderObj = CreateGameRenderObj(pObject)) {
            pObject->SetRenderObj(pRenderObj);
            pObject->SetFlags(ZOK::kGofRebuildRenderObj);
        }
        return;
    }
    DeferCreation(pObject);
}

void Engine::RecreateGameRenderObj(ZOK::GameObject* pObject)
{
    if (!pObject)
        return;
    pObject->SetRenderObj(nullptr);
    pObject->SetFlags(ZOK::kGofRebuildRenderObj);
    EnsureRenderObject(pObject);
}

void Engine::UpdateGameObjectRender(ZOK::GameObject* pObject, bool bResetParticles, bool bMove)
{
    if (!pObject || !HasTerrain())
        return;
    if (!pObject->GetRenderObj()) {
        // Made here whatever the frustum: the object is to be shown where
        // it stands.
        if (!RenderDevice::IsDeviceThread() || !g_Hooks.m_pfnCreate)
            return;
        IRenderObj* pMade = g_Hooks.m_pfnCreate(pObject);
        if (!pMade)
            return;
        pObject->SetRenderObj(pMade);
        pMade->UpdateBounds();
    }
    GameRenderObj* pGame = GameRenderObjOf(pObject);
    IRenderObj* pInner = pGame ? pGame->GetInner() : nullptr;
    if (!pInner)
        return;
    if (bResetParticles && pInner->GetTypeId() == kRoParticles)
        if (Particles::IRenderObj* pInstance = static_cast<ParRenderObj*>(pInner)->GetInstance())
            pInstance->Restart(0);
    if (bMove) {
        // Placed where the object now stands.
        pGame->UpdateBounds();
        pInner = pGame->GetInner();
        if (!pInner)
            return;
        const gfx::Vec3& p = pInner->m_Transform.m_Pos;
        if (g_Hooks.m_pfnFileInPatchTree)
            g_Hooks.m_pfnFileInPatchTree(pInner, p.x, p.y);
        DeferObjectUpdate(pObject);
        return;
    }
    pInner->m_Transform = pGame->m_Transform;
    pInner->UpdateWorldMatrix();
    if (pInner->GetLodIndex() == -1 && g_Hooks.m_pfnFileInPatchTree)
        g_Hooks.m_pfnFileInPatchTree(pInner, pInner->m_Transform.m_Pos.x, pInner->m_Transform.m_Pos.y);
    pGame->DetachInner();
    if (RenderObjGC* pCollector = GetRenderObjGC())
        pCollector->RegisterRenderObj(pInner);
    pObject->SetRenderObj(nullptr);
}

void Engine::OnGameObjectMoved(ZOK::GameObject* pObject, bool bResetParticles)
{
    if (g_pEngine)
        g_pEngine->UpdateGameObjectRender(pObject, bResetParticles, true);
}

void Engine::ForgetGameObject(ZOK::GameObject* pObject)
{
    if (!pObject || !ForgetDeferredObject(pObject))
        return;
    // Only a render object still held is handed over (a destroyed object
    // gets no new one).
    if (g_pEngine && pObject->GetRenderObj())
        g_pEngine->UpdateGameObjectRender(pObject, false, false);
}

namespace {

int ObjectMeshCount(Engine& engine, ZOK::GameObject* pObject, bool bTriangles)
{
    if (!pObject)
        return 0;
    engine.EnsureRenderObject(pObject);
    if (ZOK::IRenderObj* p = pObject->GetRenderObj())
        return bTriangles ? p->GetTriangleCount() : p->GetVertexCount();
    ZOK::Entity* pEntity = pObject->GetEntity();
    StateRenderData* pData = pEntity ? GetStateRenderData(*pEntity, pObject->GetState(), true) : nullptr;
    if (!pData)
        return 0;
    return bTriangles ? pData->GetTriangleCount() : pData->GetVertexCount();
}

} // namespace

int Engine::GetObjectVertexCount(ZOK::GameObject* pObject) { return ObjectMeshCount(*this, pObject, false); }
int Engine::GetObjectTriangleCount(ZOK::GameObject* pObject) { return ObjectMeshCount(*this, pObject, true); }

bool Engine::AddObjectToView(ZOK::GameObject* pObject, uint32_t nExtraFlags, uint32_t nStamp)
{
    FrameState& f = *m_pFrame;
    ViewCollection& c = f.m_Collection;
    if (nStamp == kNoCollectionStamp || !pObject || !c.m_pView)
        return false;
    RenderView& view = *c.m_pView;
    float fFar = 0.0f, fFadeStart = 0.0f;
    GetVisibilityDistances(pObject, fFar, fFadeStart);
    const float fOpacity = ComputeDistanceFade(view.m_Camera, pObject, fFar, fFadeStart);

    // The attachment parent goes first; a parent that cannot be drawn
    // hides its attachments in this view.
    if (ZOK::GameObject* pParent = pObject->GetParent()) {
        IRenderObj* pParentObj = static_cast<IRenderObj*>(pParent->GetRenderObj());
        if (!pParentObj) {
            if (!AddObjectToView(pParent, kAddForChild, nStamp))
                return false;
        } else if (uint32_t(pParentObj->m_nLastViewFrame) < view.m_nFrameStamp) {
            pParentObj->m_nCollectionStamp = c.m_nStamp - 1;
            if (!AddObjectToView(pParent, kAddForChild, nStamp))
                return false;
        }
    }

    // The render-dirty bit (a level of detail due, a script's request) and
    // the render-changed bit both make the render object anew.
    constexpr uint32_t kRebuild = ZOK::kGofRebuildRenderObj | ZOK::kGofWantsRenderObj;
    if (!pObject->GetRenderObj() || (pObject->GetFlags() & kRebuild)) {
        float fRadius = 0.0f;
        if (RenderDevice::IsDeviceThread() || StateDataReady(pObject, fRadius)) {
            if (pObject->GetRenderObj()) {
                pObject->SetRenderObj(nullptr);
                pObject->SetFlags(ZOK::kGofRebuildRenderObj);
            }
            EnsureRenderObject(pObject);
        } else if (!pObject->GetRenderObj()) {
            DeferCreation(pObject);
            return false;
        } else {
            DeferRecreation(pObject);
        }
        pObject->ClearFlags(kRebuild);
    }
    IRenderObj* pRenderObj = static_cast<IRenderObj*>(pObject->GetRenderObj());
    if (!pRenderObj)
        return false;

    // A texture override of an object whose class is a CDTObject: the
    // script members "texture", "x_offset", "y_offset" and "scale".
    if ((pObject->GetFlags() & ZOK::gofCDTChanged) && pObject->GetEntity() &&
        GetEntityClassProperties(pObject->GetEntity()).m_bCDTObject) {
        pObject->ClearFlags(ZOK::gofCDTChanged);
        if (GameRenderObj* pGame = GameRenderObjOf(pObject)) {
            const auto member = [pObject](const char* szName, int32_t nMissing) {
                const int32_t n = pObject->GetLuaMemberInt(szName);
                return n == int32_t(0x80000001u) ? nMissing : n;
            };
            pGame->SetTextureOverride(member("texture", -1), member("x_offset", 0), member("y_offset", 0),
                                      member("scale", 1000));
        }
    }

    if (RenderKind(pObject) != 3) {
        // Objects with real-time animation go on while the game pauses.
        const int32_t nTime = (pObject->GetFlags() & ZOK::gofRealTimeAnim) ? f.m_nVisualTime : f.m_nGameTime;
        UpdateAttachedParticles(pObject, nTime);
        pRenderObj->SetTime(nTime);
        pRenderObj->UpdateBounds();
        int32_t nPassFlags = int32_t(nExtraFlags);
        if (pObject->GetFlags() & kObjectPassFlag2)
            nPassFlags |= kPassDrawObjects;
        if (NoCulling(pObject))
            nPassFlags |= kPassNoCulling;
        pRenderObj->SetOpacity(fOpacity);
        if (!AddRenderObjectToView(c, pRenderObj, pObject->GetFlags(), nPassFlags))
            return false;
    }
    pRenderObj->m_nLastViewFrame = int32_t(view.m_nFrameStamp);
    return true;
}

} // namespace ZAD
