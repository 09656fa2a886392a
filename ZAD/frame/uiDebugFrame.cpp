// Debug overlays in the frame (see uiDebugFrame.h).
#include "ZAD/frame/uiDebugFrame.h"

#include <string>

#include "ZAD/camera/rePick.h"
#include "ZAD/config/reConfigVars.h"
#include "ZAD/device/reRenderDevice.h"
#include "ZAD/objects/reGameRenderObj.h"
#include "ZAD/scene/reFramePasses.h"
#include "ZAD/scene/reRenderObjGC.h"
#include "ZAD/scene/reRenderObj.h"
#include "ZAD/scene/reRenderView.h"
#include "ZAD/ui/uiCodeRenderables.h"
#include "ZAD/ui/uiCursor.h"
#include "ZAD/ui/uiDebugDraw.h"
#include "ZAD/ui/uiDelayedRenderer.h"
#include "ZAD/ui/uiGraphs.h"
#include "ZOK/app/appGameApp.h"
#include "ZOK/objects/geEntity.h"
#include "ZOK/objects/geEntityFile.h"
#include "ZOK/objects/geObject.h"

namespace ZAD {

namespace {

class SceneOverlayPass final : public IFramePass {
public:
    void OnFramePass(int, RenderView& view) override
    {
        if (!view.IsPlainPass())
            return;
        ICodeRenderable::RenderAll(&view);
        // The point under the cursor and the sphere of the object there, for
        // debugging (picked by the camera step under the game lock: the
        // drawing side takes no game lock).
        if (g_RenderTerrainCursor.m_nValue != 0) {
            DrawTerrainCursor(GetPickContext());
            DrawCursorObjectMark();
        }
        GetDelayedRenderer()->Render();
    }
};

class ScreenOverlayPass final : public IFramePass {
public:
    void OnFramePass(int, RenderView&) override
    {
        DrawValueGraphs();
        if (Cursor* pCursor = GetCursor()) {
            // The application's current cursor file becomes the image when
            // it changes.
            const std::string file = g_pApp ? g_pApp->GetCurrentCursorFile() : "";
            if (file != m_AppFile) {
                m_AppFile = file;
                if (!file.empty())
                    pCursor->SetImage(file.c_str());
            }
            pCursor->Apply();
        }
        DrawFpsCounter();
        GetDelayedRenderer()->Swap();
    }

    std::string m_AppFile;
};

constexpr uint32_t kCollisionColor = 0xFFFF0000u;

// The line colour of a surface type.
uint32_t SurfaceColor(int32_t nType)
{
    switch (nType) {
    case 0: return 0xFFFF00FFu;
    case 1: return 0xFFFF0000u;
    case 2: return 0xFFFF5050u;
    case 4: return 0xFF00FF00u;
    case 5: return 0xFFFFFF00u;
    case 12: return 0xFF0000FFu;
    case 13: return 0xFF00FFFFu;
    default: return 0xFFFFFFFFu;
    }
}

// A surface corner (entity units) in the world (metres).
void PutWorldPoint(ZOK::GameObject& o, const ZUB::Point& q, uint32_t nColor)
{
    const ZUB::Point w = o.LocalToWorld(q);
    DebugDraw::SetColor(nColor);
    DebugDraw::Vertex(w.x * 0.01f, w.y * 0.01f, w.HasZ() ? w.z * 0.01f : 0.0f);
}

// The triangles of the object's state surfaces of the type as lines.
void DrawSurfaceLines(ZOK::GameObject& o, int32_t nType, uint32_t nColor)
{
    const ZOK::Entity& e = *o.GetEntity();
    const int nState = o.GetState();
    const int n = e.GetSurfaceCount(nState, nType);
    const ZOK::Entity::Surface* pSurfaces = e.GetSurfaces(nState, nType);
    if (n <= 0 || !pSurfaces)
        return;
    DebugDraw::ResetState();
    DebugDraw::SetDepthTest(true);
    DebugDraw::Begin(kDDColor, 0, 1);
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < 3; ++k) {
            PutWorldPoint(o, pSurfaces[i].m_Points[k], nColor);
            PutWorldPoint(o, pSurfaces[i].m_Points[(k + 1) % 3], nColor);
        }
    DebugDraw::End();
}

SceneOverlayPass g_SceneOverlayPass;
ScreenOverlayPass g_ScreenOverlayPass;

} // namespace

void DrawObjectDebugShape(IRenderObj* pObject, int nKind)
{
    // Objects are collected while a frame is built (the game-update thread
    // when rendering is threaded, before the scene is cleared when not):
    // the collision shape is queued for the end of that frame, the other
    // shapes go through the delayed renderer and are drawn with its scene.
    if (nKind == 0) {
        if (pObject->GetTypeId() == kRoGameRenderObj)
            DrawEntityDebug(pObject, true);
        return;
    }
    DelayedRenderer* pDelayed = GetDelayedRenderer();
    if (nKind == 1) {
        pDelayed->AddSphere(pObject->m_Sphere[0], pObject->m_Sphere[1], pObject->m_Sphere[2], pObject->m_Sphere[3]);
        return;
    }
    const float* pBox = pObject->GetLocalBox();
    if (!pBox)
        return;
    pDelayed->AddOrientedBox(gfx::Vec3{pBox[0], pBox[1], pBox[2]}, gfx::Vec3{pBox[3], pBox[4], pBox[5]},
                             pObject->m_World);
}

void DrawEntityCollision(IRenderObj* pRenderObj)
{
    if (!pRenderObj || pRenderObj->GetTypeId() != kRoGameRenderObj)
        return;
    auto* pGame = static_cast<GameRenderObj*>(pRenderObj);
    ZOK::GameObject* pObject = pGame->GetGameObject();
    const ZOK::Entity* pEntity = pObject ? pObject->GetEntity() : nullptr;
    if (!pEntity)
        return;
    const int nState = pObject->GetState();
    const gfx::Mat4& world = pGame->m_World;
    if (const auto* pSpheres = pEntity->GetStateCollisionSpheres(nState))
        for (const ZOK::Entity::CollisionSphere& c : *pSpheres) {
            const gfx::Vec3 p = gfx::TransformCoord(gfx::Vec3{c.m_nX * 0.01f, c.m_nY * 0.01f, c.m_nZ * 0.01f}, world);
            DebugDraw::Sphere(p.x, p.y, p.z, c.m_nRadius * 0.01f * pGame->m_Transform.m_fScale, kCollisionColor);
        }
    if (const auto* pBoxes = pEntity->GetStateCollision(nState))
        for (const ZOK::Entity::CollisionBox& b : *pBoxes) {
            // The unit box spanned by the three axis vectors about the centre.
            gfx::Mat4 m = gfx::Mat4::Identity();
            for (int r = 0; r < 4; ++r) {
                const ZUB::Point& q = b.m_Points[r == 3 ? 0 : r + 1];
                m.m[r][0] = q.x * 0.01f;
                m.m[r][1] = q.y * 0.01f;
                m.m[r][2] = (q.z == ZUB::kNoZ ? 0 : q.z) * 0.01f;
            }
            DebugDraw::OrientedBox(gfx::Multiply(m, world), gfx::Vec3{-0.5f, -0.5f, -0.5f},
                                   gfx::Vec3{0.5f, 0.5f, 0.5f}, kCollisionColor);
        }
    DrawSurfaceLines(*pObject, ZOK::kSurfCollision, kCollisionColor);
}

void DrawEntitySurfaces(ZOK::GameObject* pObject, int32_t nSurfaceType, bool bFilled)
{
    if (!pObject || !pObject->GetEntity())
        return;
    if (!bFilled) {
        DrawSurfaceLines(*pObject, nSurfaceType, SurfaceColor(nSurfaceType));
        return;
    }
    const ZOK::Entity& e = *pObject->GetEntity();
    const int nState = pObject->GetState();
    const int n = e.GetSurfaceCount(nState, nSurfaceType);
    const ZOK::Entity::Surface* pSurfaces = e.GetSurfaces(nState, nSurfaceType);
    gfx::Device* d = RenderDevice::GetGfxDevice();
    if (n <= 0 || !pSurfaces || !d)
        return;
    // Each object its own colour, from its address.
    const uint32_t a = uint32_t(reinterpret_cast<uintptr_t>(pObject));
    const auto channel = [a](uint32_t k) { return ((a * k) >> 24) * 3 / 4; };
    const uint32_t nColor = 0xFF000000u | channel(923123123u) << 16 | channel(521545356u) << 8 | channel(1534524522u);
    d->SetStateFloat(gfx::RS::DepthBias, 0.000003f);
    d->SetStateFloat(gfx::RS::SlopeScaleDepthBias, 1.0f);
    DebugDraw::ResetState();
    DebugDraw::SetDepthTest(true);
    DebugDraw::Begin(kDDColor, 0, 3);
    for (int i = 0; i < n; ++i)
        for (const ZUB::Point& q : pSurfaces[i].m_Points)
            PutWorldPoint(*pObject, q, nColor);
    DebugDraw::End();
    d->SetStateFloat(gfx::RS::DepthBias, 0.0f);
    d->SetStateFloat(gfx::RS::SlopeScaleDepthBias, 0.0f);
}

void DrawTerrainNodeBox(const float aMin[3], const float aMax[3], uint32_t nColor)
{
    GetDelayedRenderer()->AddBox(aMin[0], aMin[1], aMin[2], aMax[0], aMax[1], aMax[2], nColor);
}

void InitDebugOverlays(gfx::Device* pDevice)
{
    DebugDraw::Init(pDevice);
    ICodeRenderable::InitModule();
    if (!GetCursor())
        SetCursor(Cursor::Create());
    AddFramePass(kFrameSlotOpaque, &g_SceneOverlayPass);
    AddFramePass(kFrameSlotInterface, &g_ScreenOverlayPass);
    // The entity debug requests drawn at each frame's end.
    EntityDebugDrawer drawer;
    drawer.m_pfnDrawEntity = DrawEntityCollision;
    drawer.m_pfnDrawSurfaces = DrawEntitySurfaces;
    SetEntityDebugDrawer(drawer);
}

void ShutdownDebugOverlays()
{
    SetEntityDebugDrawer(EntityDebugDrawer());
    RemoveFramePass(kFrameSlotOpaque, &g_SceneOverlayPass);
    RemoveFramePass(kFrameSlotInterface, &g_ScreenOverlayPass);
    g_ScreenOverlayPass.m_AppFile.clear();
    ResetFpsCounter();
    ICodeRenderable::ShutdownModule();
    DebugDraw::Shutdown();
}

} // namespace ZAD
