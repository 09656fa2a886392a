// The delayed debug renderer (design notes in uiDelayedRenderer.h).
#include "ZAD/ui/uiDelayedRenderer.h"

#include "Platform/Gfx/gfxDevice.h"
#include "ZAD/device/reRenderDevice.h"
#include "ZAD/scene/reEngineServices.h"
#include "ZAD/ui/uiDebugDraw.h"

namespace ZAD {

namespace {

// Collects debug shapes from different threads and draws them later through DebugDraw. The Add
// helpers pack their arguments into a DelayedShape, and Push puts it into one of two lists: the
// current one, which Render draws, or the pending one, which Swap makes current. Additions, Swap
// and Render all take one shared lock, so the lists and the index that tells them apart change
// together.
int s_nThreadedOverride = -1;

bool PushesToCurrent()
{
    // A negative override leaves the choice to the engine services, 0 forces unthreaded and a
    // positive value forces threaded. Without services the answer is unthreaded, so shapes go to
    // the pending list.
    const bool bThreaded = s_nThreadedOverride >= 0 ? s_nThreadedOverride != 0 : (GetEngineServices() && GetEngineServices()->IsThreaded());
    if (!bThreaded)
        return false;
    gfx::Device* pDevice = RenderDevice::GetGfxDevice();
    return pDevice && pDevice->IsDeviceThread();
}

void DrawShape(const DelayedShape& r, int nFlags)
{
    const float* v = r.m_Values;
    switch (r.m_nKind) {
    case DelayedShape::kBox: DebugDraw::Box(v[0], v[1], v[2], v[3], v[4], v[5], r.m_nColor, nFlags); break;
    case DelayedShape::kSphere: DebugDraw::Sphere(v[0], v[1], v[2], v[3], r.m_nColor, nFlags); break;
    case DelayedShape::kOrientedBox:
        DebugDraw::OrientedBox(r.m_Matrix, gfx::Vec3(v[0], v[1], v[2]), gfx::Vec3(v[3], v[4], v[5]), r.m_nColor,
                               nFlags);
        break;
    case DelayedShape::kCross: DebugDraw::Cross(v[0], v[1], v[2], v[3], r.m_nColor, nFlags); break;
    case DelayedShape::kAxes: DebugDraw::Axes(r.m_Matrix, v[0], nFlags); break;
    default: break;
    }
}

} // namespace

Platform::CriticalSection& DelayedRendererLock()
{
    static Platform::CriticalSection s_Lock;
    return s_Lock;
}

DelayedRenderer* GetDelayedRenderer()
{
    static DelayedRenderer s_Instance;
    return &s_Instance;
}

void DelayedRenderer::SetThreadedOverride(int nThreaded) { s_nThreadedOverride = nThreaded; }

void DelayedRenderer::Push(const DelayedShape& shape)
{
    // Reads the index that Swap flips, so the caller must hold the shared lock, as Add does.
    m_Lists[PushesToCurrent() ? m_nCurrent : 1 - m_nCurrent].push_back(shape);
}

void DelayedRenderer::Add(const DelayedShape& shape)
{
    Platform::CSLock lock(DelayedRendererLock());
    Push(shape);
}

void DelayedRenderer::AddBox(float x0, float y0, float z0, float x1, float y1, float z1, uint32_t nColor)
{
    DelayedShape r;
    r.m_nKind = DelayedShape::kBox;
    // The order of the values is a contract with DrawShape, which unpacks them by position for
    // each kind.
    const float v[6] = {x0, y0, z0, x1, y1, z1};
    std::copy(v, v + 6, r.m_Values);
    r.m_nColor = nColor;
    Add(r);
}

void DelayedRenderer::AddSphere(float x, float y, float z, float fRadius)
{
    DelayedShape r;
    r.m_nKind = DelayedShape::kSphere;
    const float v[4] = {x, y, z, fRadius};
    std::copy(v, v + 4, r.m_Values);
    Add(r);
}

void DelayedRenderer::AddSphereRed(float x, float y, float z, float fRadius)
{
    DelayedShape r;
    r.m_nKind = DelayedShape::kSphere;
    const float v[4] = {x, y, z, fRadius};
    std::copy(v, v + 4, r.m_Values);
    r.m_nColor = 0xFFFF0000u;
    // The depth settings are captured now because Render resets DebugDraw before it draws.
    r.m_nDepthWrite = DebugDraw::GetDepthWrite() ? 1 : 0;
    r.m_nDepthTest = DebugDraw::GetDepthTest() ? 1 : 0;
    Add(r);
}

void DelayedRenderer::AddOrientedBox(const gfx::Vec3& a, const gfx::Vec3& b, const gfx::Mat4& m)
{
    DelayedShape r;
    r.m_nKind = DelayedShape::kOrientedBox;
    const float v[6] = {a.x, a.y, a.z, b.x, b.y, b.z};
    std::copy(v, v + 6, r.m_Values);
    r.m_Matrix = m;
    Add(r);
}

void DelayedRenderer::AddOrientedBoxRed(const gfx::Vec3& a, const gfx::Vec3& b, const gfx::Mat4& m)
{
    DelayedShape r;
    r.m_nKind = DelayedShape::kOrientedBox;
    const float v[6] = {a.x, a.y, a.z, b.x, b.y, b.z};
    std::copy(v, v + 6, r.m_Values);
    r.m_Matrix = m;
    r.m_nColor = 0xFFFF0000u;
    r.m_nDepthWrite = DebugDraw::GetDepthWrite() ? 1 : 0;
    r.m_nDepthTest = DebugDraw::GetDepthTest() ? 1 : 0;
    Add(r);
}

void DelayedRenderer::AddAxes(const gfx::Mat4& m, float fLength, bool bDepthTest)
{
    DelayedShape r;
    r.m_nKind = DelayedShape::kAxes;
    r.m_Values[0] = fLength;
    r.m_Matrix = m;
    r.m_nDepthTest = bDepthTest ? 1 : 0;
    Add(r);
}

void DelayedRenderer::Swap()
{
    Platform::CSLock lock(DelayedRendererLock());
    // With index 0, list 0 has been drawn and list 1 is pending: list 0 is emptied, the index
    // becomes 1, and list 0 gathers the next shapes. Render itself clears nothing, so rendering
    // twice without a swap repeats the same shapes.
    m_Lists[m_nCurrent].clear();
    m_nCurrent = 1 - m_nCurrent;
}

void DelayedRenderer::Render()
{
    Platform::CSLock lock(DelayedRendererLock());
    DebugDraw::ResetState();
    const std::vector<DelayedShape>& list = m_Lists[m_nCurrent];
    size_t nStart = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        const DelayedShape& r = list[i];
        if (i == 0) {
            DebugDraw::SetDepthWrite(r.m_nDepthWrite != 0);
            DebugDraw::SetDepthTest(r.m_nDepthTest != 0);
        }
        const DelayedShape& s = list[nStart];
        // A shape joins the open batch if kind and depth settings match the run's first shape;
        // box, box, sphere gives two batches, with nStart going from 0 to 2. The vertex count is
        // tested before the shape is added, so a batch can pass the limit by part of its last
        // shape.
        if (i > nStart && r.m_nKind == s.m_nKind && r.m_nDepthWrite == s.m_nDepthWrite &&
            r.m_nDepthTest == s.m_nDepthTest && DebugDraw::GetVertexCount() < kMaxBatchVertices) {
            DrawShape(r, DebugDraw::kShapeInBatch | DebugDraw::kShapeLeaveOpen);
        } else {
            // End must come before the new depth settings, because it draws the previous batch
            // with those in force at that moment. For the first shape no batch has been opened
            // here yet.
            DebugDraw::End();
            DebugDraw::SetDepthWrite(r.m_nDepthWrite != 0);
            DebugDraw::SetDepthTest(r.m_nDepthTest != 0);
            nStart = i;
            DrawShape(r, DebugDraw::kShapeLeaveOpen);
        }
    }
    // Closes the last run, which DrawShape left open; with an empty list this is the only End.
    DebugDraw::End();
}

size_t DelayedRenderer::CurrentCount()
{
    Platform::CSLock lock(DelayedRendererLock());
    return m_Lists[m_nCurrent].size();
}

size_t DelayedRenderer::PendingCount()
{
    Platform::CSLock lock(DelayedRendererLock());
    return m_Lists[1 - m_nCurrent].size();
}

} // namespace ZAD
