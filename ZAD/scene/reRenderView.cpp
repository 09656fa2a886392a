/*
 * Turns cameras into matrices and frustum planes, owns the per-view render queues, and decides
 * which queues an object enters. The data runs from a camera frame through Update to
 * ComputeFrustum, whose planes AddRenderObjectToView tests object spheres against before handing
 * survivors to the shadow, depth and main queues. The matrices and planes are cached, so a changed
 * camera needs Update and then ComputeFrustum before anything is culled. Objects carry a
 * collection stamp that stops a second visit within one collection.
 */
#include "ZAD/scene/reRenderView.h"

#include <cmath>

#include "ZAD/config/reConfigVars.h"
#include "ZAD/scene/reRenderObj.h"
#include "ZAD/shaders/reMaterial.h"

namespace ZAD {

namespace {

// Scales all four coefficients by the normal's length, so that plugging in a point gives a true
// distance comparable with a sphere radius. The normal must not be zero.
gfx::Plane PlaneOf(float a, float b, float c, float d)
{
    const float n = std::sqrt(a * a + b * b + c * c);
    return gfx::Plane{a / n, b / n, c / n, d / n};
}

float SphereDistance(const gfx::Plane& p, const float sphere[4])
{
    return p.a * sphere[0] + p.b * sphere[1] + p.c * sphere[2] + p.d;
}

} // namespace

// Cameras -------------------------------------------------------------------------------------

void CameraRecord::Init()
{
    *this = CameraRecord();
    Update();
}

// Rebuilds the matrices from the frame and lens fields. It leaves m_fDistanceFactor alone; that
// needs its own UpdateDistanceFactor call after the frame turns.
void CameraRecord::Update()
{
    const float s = m_Frame.m_fScale == 1.0f ? 1.0f : m_Frame.m_fScale;
    const gfx::Vec3* r = m_Frame.m_Rows;
    const gfx::Vec3& p = m_Frame.m_Pos;
    m_View = gfx::Mat4::Identity();
    m_Orientation = gfx::Mat4::Identity();
    for (int j = 0; j < 3; ++j) {
        // Column j of the view matrix is orientation row j.
        const float v[3] = {r[j].x, r[j].y, r[j].z};
        for (int i = 0; i < 3; ++i) {
            m_View.m[i][j] = v[i] / s;
            m_Orientation.m[i][j] = v[i];
        }
    }
    for (int j = 0; j < 3; ++j)
        m_View.m[3][j] = -gfx::Dot(p, r[j]);
    // Vectors are rows here, so the translation applies after the projection and is multiplied by
    // w; the offsets therefore shift the image by a fixed amount at every depth.
    m_Projection = gfx::Multiply(gfx::PerspectiveFovLH(m_fFovY, m_fAspect, m_fNear, m_fFar),
                                 gfx::Translation(m_fOffsetX, m_fOffsetY, 0.0f));
}

void CameraRecord::UpdateDistanceFactor()
{
    const gfx::Vec3 f = gfx::Normalize(m_Frame.m_Rows[2]);
    const float h = std::sqrt(f.x * f.x + f.y * f.y);
    // Gives 1 for a level view (1.1 / 1.1) and 11 for one straight up or down (1.1 / 0.1). The
    // added 0.1 keeps the vertical case from dividing by zero.
    m_fDistanceFactor = 1.1f / (h + 0.1f);
}

// Builds near, far and four side planes in view space with normals pointing inward, then moves
// them to world space. The plane order fixes which mask bit belongs to which plane.
void ComputeFrustum(const CameraRecord& camera, Frustum& out)
{
    const float h = camera.m_fFovX * 0.5f, v = camera.m_fFovY * 0.5f;
    const gfx::Plane local[6] = {
        PlaneOf(0.0f, 0.0f, 1.0f, -camera.m_fNear),  PlaneOf(0.0f, 0.0f, -1.0f, camera.m_fFar),
        PlaneOf(std::cos(h), 0.0f, std::sin(h), 0.0f), PlaneOf(-std::cos(h), 0.0f, std::sin(h), 0.0f),
        PlaneOf(0.0f, -std::cos(v), std::sin(v), 0.0f), PlaneOf(0.0f, std::cos(v), std::sin(v), 0.0f),
    };
    // Planes transform by the inverse transpose of the point matrix. For view to world, that is
    // simply the transpose of the view matrix, so no inversion is needed.
    const gfx::Mat4 t = gfx::Transpose(camera.m_View);
    for (int i = 0; i < 6; ++i) {
        const gfx::Plane w = gfx::PlaneTransform(local[i], t);
        // Normalized again because a frame scale other than 1 changes the length of the normals.
        out.m_Planes[i] = PlaneOf(w.a, w.b, w.c, w.d);
    }
    out.m_nPlanes = 6;
    out.m_bValid = true;
}

// Returns the bits of the planes the sphere crosses, 0 when it is inside all tested ones. With
// radius 2, distance 5 leaves the bit clear, 1 sets it and -3 ends the test as outside. Planes
// missing from nMask count as passed.
uint32_t Frustum::TestSphere(const float sphere[4], uint32_t nMask) const
{
    uint32_t nResult = 0;
    for (int32_t i = 0; i < m_nPlanes; ++i) {
        if (!(nMask & (1u << i)))
            continue;
        const float d = SphereDistance(m_Planes[i], sphere);
        if (d > sphere[3] + 0.001f)
            continue;
        if (d < -sphere[3] - 0.001f)
            return kFrustumOutside;
        nResult |= 1u << i;
    }
    return nResult;
}

uint32_t Frustum::TestBox(const gfx::Vec3& boxMin, const gfx::Vec3& boxMax, uint32_t nMask) const
{
    uint32_t nResult = 0;
    for (int32_t i = 0; i < m_nPlanes; ++i) {
        if (!(nMask & (1u << i)))
            continue;
        const int n = ClassifyBoxPlane(boxMin, boxMax, m_Planes[i]);
        if (n < 0)
            return kFrustumOutside;
        if (n == 0)
            nResult |= 1u << i;
    }
    return nResult;
}

void MirrorCamera(const CameraRecord& engine, float fWaterLevel, CameraRecord& out)
{
    // Reflects about the height fWaterLevel + 0.5: for level 10 k is 21, so a camera at 15 goes to
    // 6, both 4.5 from the plane.
    const float k = 2.0f * (fWaterLevel + 0.5f);
    const gfx::Vec3* r = engine.m_Frame.m_Rows;
    const gfx::Vec3& p = engine.m_Frame.m_Pos;
    // The references above still point into engine, so engine and out must be different records.
    out = CameraRecord();
    // Mirroring alone would flip the handedness of the axes; negating this row as well restores
    // it.
    out.m_Frame.m_Rows[0] = gfx::Vec3(-r[0].x, -r[0].y, r[0].z);
    out.m_Frame.m_Rows[1] = gfx::Vec3(r[1].x, r[1].y, -r[1].z);
    out.m_Frame.m_Rows[2] = gfx::Vec3(r[2].x, r[2].y, -r[2].z);
    out.m_Frame.m_Pos = gfx::Vec3(p.x, p.y, k - p.z);
    out.m_Frame.m_fScale = 1.0f;
    out.Update();
    out.UpdateDistanceFactor();
}

float ComputeDistanceFade(const CameraRecord& camera, const gfx::Vec3& pos, float fOpacity, float fFar,
                          float fFadeStart, bool bBillboard)
{
    if (fFar < 1.0f)
        return fOpacity;
    const float dx = pos.x - camera.m_Frame.m_Pos.x, dy = pos.y - camera.m_Frame.m_Pos.y;
    const float fDistance = std::sqrt(dx * dx + dy * dy);
    const float g = camera.m_fDistanceFactor * 0.01f *
                    (bBillboard ? g_BillboardDistanceModifier.m_fValue : g_DistanceModifier.m_fValue);
    // The modifiers act as percentages. With factor 1, modifier 100, far 200 and start 150, a
    // distance of 175 yields half the opacity. If start is not below end, the ramp is never
    // reached, so its divisor cannot be zero.
    const float fEnd = fFar * g, fStart = fFadeStart * g;
    if (fDistance >= fEnd)
        return 0.0f;
    if (fDistance >= fStart)
        return fOpacity * (fEnd - fDistance) / (fEnd - fStart);
    return fOpacity;
}

// Views and frames ------------------------------------------------------------------------------

RenderView::RenderView()
{
    m_Camera.Init();
    m_Flags[kRvActive] = true;
    m_State.Init();
}

RenderView::~RenderView() = default;

bool RenderView::CreateQueues()
{
    m_pMainQueue.reset(CreateRenderQueue(0));
    m_pZPassQueue.reset(CreateRenderQueue(3));
    m_pShadowQueue.reset(CreateRenderQueue(2));
    // On failure the queues already made stay owned by the view; Clear and the adding code both
    // accept null queues.
    if (!m_pMainQueue || !m_pZPassQueue || !m_pShadowQueue)
        return false;
    m_pZPassQueue->SetPassIndex(3);
    m_pShadowQueue->SetPassIndex(2);
    return true;
}

void RenderView::Clear()
{
    m_Patches.clear();
    for (IRenderQueue* q : {m_pMainQueue.get(), m_pZPassQueue.get(), m_pShadowQueue.get()})
        if (q)
            q->Clear();
    // This also drops kRvActive, which the constructor had set, so it stays off until set again.
    for (bool& b : m_Flags)
        b = false;
}

bool RenderFrame::Create()
{
    Destroy();
    m_pMain = new RenderView();
    m_pReflection = new RenderView();
    m_pShadow = new RenderView();
    m_pReflection->m_nPassIndex = 1;
    m_pShadow->m_nPassIndex = 2;
    return m_pMain->CreateQueues() && m_pReflection->CreateQueues() && m_pShadow->CreateQueues();
}

void RenderFrame::Clear()
{
    for (RenderView* v : {m_pMain, m_pReflection, m_pShadow})
        if (v)
            v->Clear();
}

void RenderFrame::Destroy()
{
    delete m_pMain;
    delete m_pReflection;
    delete m_pShadow;
    m_pMain = m_pReflection = m_pShadow = nullptr;
}

// Skips 1, so 0 is followed by 2. The result must differ from the stamps objects still hold, or
// they are taken as already visited.
uint32_t NextCollectionStamp(uint32_t nStamp)
{
    ++nStamp;
    return nStamp == 1 ? 2 : nStamp;
}

// Adding render objects ---------------------------------------------------------------------------

bool AddRenderObjectToView(ViewCollection& c, IRenderObj* R, uint32_t nObjectFlags, int32_t P)
{
    RenderView& view = *c.m_pView;
    if (!R->m_nEnabled || R->m_nCollectionStamp == c.m_nStamp)
        return false;
    // Stamped before culling, so an object rejected below is not tested again in this collection.
    R->m_nCollectionStamp = c.m_nStamp;
    int32_t F = view.m_nPassFlags;
    bool bRegister = g_ShadowScanObjects.m_nValue && view.IsPlainPass() && c.m_bShadows;

    if (F & kPassShadowCasters) {
        // Without frustum mode the caster test uses a sphere shifted along the sun direction and
        // enlarged: a multiplier of 3 moves it by twice m_SunDir and triples the radius.
        float s[4] = {R->m_Sphere[0], R->m_Sphere[1], R->m_Sphere[2], R->m_Sphere[3]};
        if (!g_ShadowUseFrustum.m_nValue) {
            const float m = g_ShadowSpheresMul.m_fValue;
            s[0] += c.m_SunDir.x * (m - 1.0f);
            s[1] += c.m_SunDir.y * (m - 1.0f);
            s[2] += c.m_SunDir.z * (m - 1.0f);
            s[3] *= m;
        }
        if (!(P & kPassNoCulling) && view.m_Frustum.TestSphere(s, kFrustumAllPlanes) == kFrustumOutside)
            F &= ~kPassShadowCasters;
    }
    if ((F & kPassDrawObjects) && g_ObjectCull.m_nValue && !(P & kPassNoCulling) && c.m_nClipMask != 0 &&
        view.m_Frustum.TestSphere(R->m_Sphere, c.m_nClipMask) == kFrustumOutside)
        F &= ~kPassDrawObjects;
    if (!(F & (kPassDrawObjects | kPassShadowCasters)))
        return false;
    const float d = R->GetDrawOpacity();
    if (d == 0.0f)
        return false;

    uint32_t S = uint32_t(P) | (R->m_nShaderFlags & ~6u);
    if (!(P & (kPassDrawObjects | kPassShadowCasters)) && (nObjectFlags & 2))
        S |= 1;
    if (nObjectFlags & 0x400000)
        S = (S & ~0x300u) | 0x80;
    if (nObjectFlags & 0x800000)
        S |= 0x4000;
    else
        S &= ~0x4000u;
    if (view.IsPlainPass()) {
        S &= ~0x14u;
        if (c.m_bShadows) {
            const float dx = R->m_Transform.m_Pos.x - view.m_Eye.x, dy = R->m_Transform.m_Pos.y - view.m_Eye.y;
            const float q = dx * dx + dy * dy;
            // The limit applies to squares: a range of 100 gives 15000, about 122 units. Beyond it
            // the object gets no shadow bits and is not registered as a receiver.
            if (q < 1.5f * c.m_fSquaredShadowRange) {
                S |= (nObjectFlags & 0x40) ? 0x14 : 0x4;
                IRenderOp* pOp = R->GetRenderOpCount() ? R->GetRenderOp(0) : nullptr;
                if (pOp && pOp->m_pMaterial && (pOp->m_pMaterial->GetFlags() & kMfReceivesShadow))
                    S |= 0x10;
                const float fDetail = q / c.m_fSquaredShadowRange;
                // Bounds are refreshed only after a clear change of distance: a stored 1.0 against
                // a new 0.25 triggers it, 0.6 does not.
                if (std::fabs(fDetail - R->m_fViewDetail) > 0.5f) {
                    R->m_fViewDetail = fDetail;
                    R->UpdateBounds();
                }
            } else {
                bRegister = false;
            }
        }
    }
    // Must precede the AddToQueue calls, since queues sort and group by shader flags.
    R->SetShaderFlags(S);

    bool bTaken = false;
    if (!view.m_Flags[kRvReflection] && (g_ShadowUseFrustum.m_nValue || ((S & 4) && (F & kPassDrawObjects)))) {
        if ((F & kPassShadowCasters) && !R->GetOptionalFlag() && view.m_pShadowQueue)
            bTaken = R->AddToQueue(view.m_pShadowQueue.get()) || bTaken;
        if (bRegister && R->GetTypeId() == kRoGameRenderObj && R->HasOptionFlagB() && c.m_pfnRegisterShadowReceiver)
            c.m_pfnRegisterShadowReceiver(R);
    }
    // Only fully opaque objects may write depth early, otherwise they would hide what should show
    // through them. AddToQueue stands left of the || so that it runs even when bTaken is already
    // true.
    if (g_ZPass.m_nValue && !R->IsAlphaBlended() && d == 1.0f && view.m_pZPassQueue)
        bTaken = R->AddToQueue(view.m_pZPassQueue.get()) || bTaken;
    if (!(R->GetTypeId() == kRoParticles && c.m_pfnIsHiddenParticles && c.m_pfnIsHiddenParticles(R)) &&
        view.m_pMainQueue)
        bTaken = R->AddToQueue(view.m_pMainQueue.get()) || bTaken;
    if (c.m_pfnDrawDebug) {
        if (g_ShowSelectionCollisions.m_nValue && (nObjectFlags & 1))
            c.m_pfnDrawDebug(R, 0);
        if (g_RenderBSpheres.m_nValue)
            c.m_pfnDrawDebug(R, 1);
        if (g_RenderOBBs.m_nValue || (nObjectFlags & 1))
            c.m_pfnDrawDebug(R, 2);
    }
    if (bTaken) {
        R->RefreshDrawOpacity();
        R->m_nLastViewFrame = int32_t(view.m_nFrameStamp);
    }
    return bTaken;
}

} // namespace ZAD
