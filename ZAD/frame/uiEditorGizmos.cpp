// The editor's gizmos in the renderer (see uiEditorGizmos.h).
#include "ZAD/frame/uiEditorGizmos.h"

#include <memory>

#include "ZAD/camera/reFrameController.h"
#include "ZAD/frame/reEngine.h"
#include "ZAD/scene/reFrameHooks.h"
#include "ZAD/scene/reRenderView.h"
#include "ZAD/ui/uiDebugDraw.h"
#include "ZAD/ui/uiMinimap.h"
#include "ZOK/app/appGame.h"
#include "ZOK/editor/edGizmo.h"
#include "ZOK/editor/edPrefab.h"
#include "ZOK/editor/edSnap.h"
#include "ZOK/lua/luaBase.h"

namespace ZAD {

namespace {

// Stateless adapter: apart from the camera query, each call goes straight on to the debug drawing,
// so its begin, vertex and end order applies here too.
class RendererGizmoView final : public EDIT::GizmoView {
public:
    // The camera as the picking sees it: the game's camera frame for the
    // eye and the axes, the renderer's camera record for the lens.
    bool GetCamera(EDIT::GizmoCamera& out) override
    {
        const ZOK::CameraFrame& frame = GetGameCameraFrame();
        // Until the game camera is placed there is nothing to report; out is then left untouched,
        // so a caller must check the result before using it.
        if (!frame.IsPlaced())
            return false;
        const CameraRecord& record = GetGameCameraRecord();
        out.m_Eye = FramePosition(frame);
        out.m_Right = FrameRight(frame);
        out.m_Up = FrameUp(frame);
        // Only the forward axis is normalized here; right and up are passed on as the frame gives
        // them.
        out.m_Forward = gfx::Normalize(FrameForward(frame));
        out.m_fFovX = record.m_fFovX;
        out.m_fFovY = record.m_fFovY;
        out.m_fNear = record.m_fNear;
        GetCameraInput().GetViewSize(out.m_nWidth, out.m_nHeight);
        return true;
    }
    void ResetState() override { DebugDraw::ResetState(); }
    void SetDepthWrite(bool bOn) override { DebugDraw::SetDepthWrite(bOn); }
    void SetDepthTest(bool bOn) override { DebugDraw::SetDepthTest(bOn); }
    void Begin(int32_t nFormat, int32_t nOptions, int32_t nKind) override { DebugDraw::Begin(nFormat, nOptions, nKind); }
    void SetColor(uint32_t nColor) override { DebugDraw::SetColor(nColor); }
    void Vertex(float x, float y, float z) override { DebugDraw::Vertex(x, y, z); }
    void End() override { DebugDraw::End(); }
    void PointMarker(const ZUB::Point& p) override { DebugDraw::PointMarker(p); }
};

class RendererSnapSink final : public EDIT::ISnapDrawSink {
public:
    void DrawCube(float x, float y, float z, float fEdge, uint32_t nColor) override
    {
        const EDIT::Vertices& cube = EDIT::BuildCubeTriangles(fEdge);
        // Kind 3 takes the vertices in threes as triangles, kind 1 in DrawLine in pairs as lines.
        // The colour is set before the first vertex so that it applies to the whole shape.
        DebugDraw::Begin(1, 0, 3);
        DebugDraw::SetColor(nColor);
        for (const gfx::Vec3& v : cube)
            DebugDraw::Vertex(x + v.x, y + v.y, z + v.z);
        DebugDraw::End();
    }
    void DrawLine(float x0, float y0, float z0, float x1, float y1, float z1, uint32_t nColor) override
    {
        DebugDraw::Begin(1, 0, 1);
        DebugDraw::SetColor(nColor);
        DebugDraw::Vertex(x0, y0, z0);
        DebugDraw::Vertex(x1, y1, z1);
        DebugDraw::End();
    }
};

// The editor's preview after post-processing. The render side never waits
// for the game lock: a frame whose lock is busy goes without the preview.
class EditorPreviewHook final : public IRenderHook {
public:
    // Constructing the hook registers it with the engine, so it is created in StartEditorGizmos
    // and not as a static object like the view and the sink.
    EditorPreviewHook() { Engine::AddRenderHook(this); }
    void OnRender(int nPhase) override
    {
        // The phase is tested first, so the lock is tried only in the phase that draws. Once
        // TryEnter succeeds, every path must reach Leave below; a return added in between would
        // keep the game lock held.
        if (nPhase != kHookPostProcessed || !ZOK::g_LuaLock.TryEnter())
            return;
        // The editor pointer is read, tested and used under the lock; without an active editor
        // only the lock is released.
        EDIT::Editor* pEditor = EDIT::Editor::s_pEditor;
        if (pEditor && pEditor->IsActive())
            pEditor->DrawPreview();
        ZOK::g_LuaLock.Leave();
    }
};

RendererGizmoView s_View;
RendererSnapSink s_SnapSink;
std::unique_ptr<EditorPreviewHook> s_pHook;

} // namespace

EDIT::GizmoView* GetRendererGizmoView() { return &s_View; }

EDIT::ISnapDrawSink* GetRendererSnapSink() { return &s_SnapSink; }

void StartEditorGizmos()
{
    EDIT::SetGizmoView(&s_View);
    EDIT::SetSnapDrawSink(&s_SnapSink);
    Minimap::SetEditorRectHook(&EDIT::GetPrefabOutline);
    // A second start keeps the existing hook, so it isn't registered twice; the setters above just
    // install the same pointers again.
    if (!s_pHook)
        s_pHook = std::make_unique<EditorPreviewHook>();
}

void StopEditorGizmos()
{
    // Undoes the start in reverse order: the preview hook goes before the sink and the view.
    s_pHook.reset();
    Minimap::SetEditorRectHook(nullptr);
    EDIT::SetSnapDrawSink(nullptr);
    // The view is taken away only while it is still this one; a view installed by other code since
    // then stays.
    if (EDIT::GetGizmoView() == &s_View)
        EDIT::SetGizmoView(nullptr);
}

} // namespace ZAD
