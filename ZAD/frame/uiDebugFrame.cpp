// Debug overlays in the frame (see uiDebugFrame.h).
#include "ZAD/frame/uiDebugFrame.h"

#include <string>

#include "ZAD/camera/rePick.h"
#include "ZAD/config/reConfigVars.h"
#include "ZAD/scene/reFramePasses.h"
#include "ZAD/scene/reRenderObj.h"
#include "ZAD/scene/reRenderView.h"
#include "ZAD/ui/uiCodeRenderables.h"
#include "ZAD/ui/uiCursor.h"
#include "ZAD/ui/uiDebugDraw.h"
#include "ZAD/ui/uiDelayedRenderer.h"
#include "ZAD/ui/uiGraphs.h"
#include "ZOK/app/appGameApp.h"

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

SceneOverlayPass g_SceneOverlayPass;
ScreenOverlayPass g_ScreenOverlayPass;

} // namespace

void DrawObjectDebugShape(IRenderObj* pObject, int nKind)
{
    // Objects are collected while a frame is built (the game-update thread
    // when rendering is threaded): the shapes go through the delayed
    // renderer and are drawn with the frame's scene.
    DelayedRenderer* pDelayed = GetDelayedRenderer();
    if (nKind == 1) {
        pDelayed->AddSphere(pObject->m_Sphere[0], pObject->m_Sphere[1], pObject->m_Sphere[2], pObject->m_Sphere[3]);
        return;
    }
    const float* pBox = pObject->GetLocalBox();
    if (!pBox)
        return;
    const gfx::Vec3 a{pBox[0], pBox[1], pBox[2]}, b{pBox[3], pBox[4], pBox[5]};
    // The selection collision shape in red, the oriented bounding box in
    // white.
    if (nKind == 0)
        pDelayed->AddOrientedBoxRed(a, b, pObject->m_World);
    else
        pDelayed->AddOrientedBox(a, b, pObject->m_World);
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
}

void ShutdownDebugOverlays()
{
    RemoveFramePass(kFrameSlotOpaque, &g_SceneOverlayPass);
    RemoveFramePass(kFrameSlotInterface, &g_ScreenOverlayPass);
    g_ScreenOverlayPass.m_AppFile.clear();
    ResetFpsCounter();
    ICodeRenderable::ShutdownModule();
    DebugDraw::Shutdown();
}

} // namespace ZAD
