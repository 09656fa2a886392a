// View preparation: object collection, view distances and the sorted
// horizon occlusion of Terrain::PrepareView (see trTerrain.h).
#include <algorithm>
#include <climits>
#include <cmath>

#include "ZAD/config/reConfigVars.h"
#include "ZAD/scene/reRenderObj.h"
#include "ZAD/scene/reRenderView.h"
#include "ZAD/terrain/trHorizon.h"
#include "ZAD/terrain/trPatchTree.h"
#include "ZAD/terrain/trTerrain.h"
#include "ZOK/lua/luaBase.h"
#include "ZOK/lua/luaVars.h"
#include "ZOK/objects/geEntity.h"
#include "ZOK/objects/geEntityFile.h"
#include "ZOK/objects/geObject.h"
#include "ZOK/world/geMap.h"
#include "ZOK/world/geTerrain.h"

namespace ZAD {

namespace {

constexpr uint32_t kGofOccluder = ZOK::kGofEntityBit;

// const.FadeCullRadius belongs to the objects; read by name.
int FadeCullRadius()
{
    // The variable is looked up once, on the first call, and a null result sticks: the fallback of
    // 90 then holds for good. The value itself is read on each call, so later changes to a found
    // variable do take effect.
    static ZOK::LuaVar* const s_pVar = ZOK::FindLuaVar("const.FadeCullRadius");
    const ZOK::LuaInt* p = dynamic_cast<const ZOK::LuaInt*>(s_pVar);
    return p ? p->m_nValue : 90;
}

// Gives p itself when it has no parent; callers compare the result with p to tell attached objects
// from roots. p must not be null.
ZOK::GameObject* RootOf(ZOK::GameObject* p)
{
    while (ZOK::GameObject* q = p->GetParent())
        p = q;
    return p;
}

// Null when there is no render object or it is of another type, so callers need a fallback from
// the object's own data.
IRenderObj* RenderObjOf(const ZOK::GameObject* p) { return dynamic_cast<IRenderObj*>(p->GetRenderObj()); }

gfx::Vec3 ToMetres(const ZUB::Point& p) { return gfx::Vec3(p.x * 0.01f, p.y * 0.01f, p.z * 0.01f); }

// An axis with any x or y part is not vertical, so the top face of the object's local box is no
// longer level in the world.
bool IsTilted(const ZOK::GameObject* p)
{
    const ZUB::Point axis = p->GetAxis();
    return axis.x != 0 || axis.y != 0;
}

// The shapeshifter entity wins over the object's own, so box, occluder and surface queries follow
// the shape it has taken on.
const ZOK::Entity* EntityOf(const ZOK::GameObject* p)
{
    return p->GetEx().m_pShapeshifterEntity ? p->GetEx().m_pShapeshifterEntity : p->GetEntity();
}

// The occluder bit, or occluder records in the object's state: the object
// core does not raise the bit for entities with occluders.
bool IsOccluder(const ZOK::GameObject* p)
{
    if (p->GetFlags() & kGofOccluder)
        return true;
    const ZOK::Entity* pEntity = EntityOf(p);
    return pEntity && pEntity->HasOccluders() && pEntity->GetOccluderCount(p->GetState()) > 0;
}

} // namespace

gfx::Vec3 Terrain::Eye() const { return m_pCurrentView ? m_pCurrentView->m_Eye : gfx::Vec3(); }

// Without a map each object gets mask 1.
uint32_t Terrain::MaskOf(const ZOK::GameObject* p) const { return m_pMap ? m_pMap->GetObjectMask(p) : 1; }

void Terrain::PrepareView(RenderView& view)
{
    // Eye() reads this while candidates are collected, so it must be set first; it is cleared at
    // the end, after which Eye() gives the default vector.
    m_pCurrentView = &view;
    // Held until the function returns, so the object lists and the service callbacks run under the
    // Lua lock.
    Platform::CSLock lock(ZOK::g_LuaLock);
    if (m_pMap)
        m_pMap->SwapChangeLists();
    // Comes before collection because the sort radius and the hidden tests prefer an object's
    // render object over its bounding sphere.
    ApplyMapObjectList();
    if (m_Services.m_SetCullingFrustum)
        m_Services.m_SetCullingFrustum(view);

    // Setup runs only when occlusion is enabled and the pass is plain; if it fails, the view falls
    // back to drawing candidates untested.
    const bool bOcclusion = g_EnableOC.m_nValue && view.IsPlainPass() &&
                            HorizonView::Setup(m_pHorizon, view.m_State.GetMatrix(kMatView),
                                               view.m_State.GetMatrix(kMatProjection), g_ParallelOC.m_nValue != 0);
    const gfx::Vec3 eye = view.m_Eye;
    // Eye in map units. The 0.1 keeps a product that lands just under a whole number, such as
    // 1233.9999, from truncating to 1233.
    const int64_t ex = (int64_t)(eye.x * 100.0f + 0.1f), ey = (int64_t)(eye.y * 100.0f + 0.1f);
    // The game camera's factor is preferred to the view's own, so other views cull by the same
    // distances as the main one.
    const float f = (m_Services.m_pGameCamera ? *m_Services.m_pGameCamera : view.m_Camera).m_fDistanceFactor;
    const int64_t R = (int64_t)(FadeCullRadius() *
                                std::max(g_DistanceModifier.m_fValue, g_BillboardDistanceModifier.m_fValue) * f);
    const bool bReflection = view.m_Flags[kRvReflection];
    const uint32_t m = bReflection ? (ZOK::efVisible | ZOK::efVisibleInRefl) : ZOK::efVisible;

    // These go straight to the renderer with no distance or occlusion test.
    // CollectObjectCandidates skips them by flag, so they are not added a second time from a
    // patch.
    for (ZOK::GameObject* p : ZOK::GameObject::GetAlwaysRenderableList()) {
        if (p->GetFlags() & ZOK::gofWaitingGC)
            continue;
        if ((MaskOf(p) & m) && (MaskOf(RootOf(p)) & m) && m_Services.m_AddObject)
            m_Services.m_AddObject(p);
    }
    m_Items.clear();
    m_Entries.clear();

    const bool bGrass = view.IsPlainPass() && g_RenderGrass.m_nValue && g_BuildGrass.m_nValue &&
                        g_GrassDensity.m_nValue > 0;
    // Squared to compare with squared patch distances: a range of 60 gives 3600. A range of 0
    // means no limit, hence the 0.001 check below.
    const float fGrassMax = (float)g_GrassFadeRangeMax.m_nValue * (float)g_GrassFadeRangeMax.m_nValue;
    for (VisiblePatch* P : view.m_Patches) {
        if (bGrass) {
            if (fGrassMax > 0.001f && P->m_fDistanceSq > fGrassMax) {
                if (m_Services.m_HideGrass)
                    m_Services.m_HideGrass(P->m_nColumn, P->m_nRow, P->m_nSize);
            } else if (m_Services.m_BuildGrass) {
                // The eye's height above the ground beneath it is combined with the patch
                // distance: 30 m up and 40 m away gives 50 m. High cameras thus get distant grass
                // even straight below.
                const float dz = eye.z - m_Terrain.GetHeightAt(ZUB::Point((int32_t)ex, (int32_t)ey)) * 0.01f;
                const float d = std::sqrt(dz * dz + P->m_fDistanceSq);
                // A coarse patch is built as single patches sharing one distance: size 4 makes 16
                // calls with the same d.
                for (int j = 0; j < P->m_nSize; ++j)
                    for (int i = 0; i < P->m_nSize; ++i)
                        m_Services.m_BuildGrass(P->m_nColumn + i, P->m_nRow + j, d);
            }
        }
        const ZUB::Box box = PatchRecordBox(*P);
        const float fPatchDistance = std::sqrt(P->m_fDistanceSq);
        uint32_t nPatchMask = m;
        // Per-axis gap from the eye to the patch square, 0 while the eye is within its span. With
        // a span of 3200 to 6400, an eye at 3000 gives 200 and one at 5000 gives 0.
        const int64_t dx = ex < box.min.x ? box.min.x - ex : (ex > box.max.x ? ex - box.max.x : 0);
        const int64_t dy = ey < box.min.y ? box.min.y - ey : (ey > box.max.y ? ey - box.max.y : 0);
        // Beyond the fade radius one more bit joins the mask. CollectObjectCandidates demands the
        // full mask of an attached object's root too.
        if (dx * dx + dy * dy > R * R)
            nPatchMask |= ZOK::efVisibleAfterFCR;
        if (g_MapObjects.m_nValue) {
            m_PatchObjects.clear();
            if (m_pMap)
                m_pMap->CollectBox(box, m_PatchObjects, nPatchMask, 0xFFFFFFFFu);
            CollectObjectCandidates(m_PatchObjects, nPatchMask, bOcclusion, fPatchDistance, f);
            // The patch under or right beside the eye is left out as an occluder.
            if (bOcclusion && g_PatchOC.m_nValue && P->m_fDistanceSq > 0.5f) {
                float fFar = 0.0f;
                for (float x : {box.min.x * 0.01f, box.max.x * 0.01f})
                    for (float y : {box.min.y * 0.01f, box.max.y * 0.01f}) {
                        // The patch is filed at its farthest corner, so it enters the horizon only
                        // after everything nearer than that has been tested.
                        const float a = x - eye.x, b = y - eye.y, c = P->m_fLowest - eye.z;
                        fFar = std::max(fFar, std::sqrt(a * a + b * b + c * c));
                    }
                // The current size is the index of the item pushed next. Entries hold indices, not
                // pointers, because m_Items may reallocate as it grows.
                m_Entries.push_back({fFar, (int32_t)m_Items.size()});
                m_Items.push_back({nullptr, P, kItemPatch});
            }
        }
        if (g_MapRenderObjects.m_nValue)
            AddPatchRenderObjects(*P);
    }
    if (g_Outsiders.m_nValue) {
        m_GlobalObjects.clear();
        if (m_pMap)
            m_pMap->CollectGlobal(m_GlobalObjects, m, 0xFFFFFFFFu);
        // A patch distance of -1 never exceeds a view distance, so the early patch rejection
        // cannot drop these objects; their own distance still can.
        CollectObjectCandidates(m_GlobalObjects, m, bOcclusion, -1.0f, f);
    }

    if (bOcclusion) {
        // Near to far, so each test sees only occluders inserted before it. Stability matters for
        // an occluder of radius 0: its two entries tie, and the test must stay ahead of the
        // insertion.
        std::stable_sort(m_Entries.begin(), m_Entries.end(),
                         [](const OcclusionEntry& a, const OcclusionEntry& b) { return a.m_fDistance < b.m_fDistance; });
        for (const OcclusionEntry& e : m_Entries) {
            OcclusionItem& item = m_Items[e.m_nItem];
            switch (item.m_nKind) {
            case kItemTest:
                // A distance of 0 or less means the eye is inside the object's sphere; it is then
                // drawn without a test.
                if (!(e.m_fDistance > 0.0f && IsObjectHidden(item.m_pObject)) && m_Services.m_AddObject)
                    m_Services.m_AddObject(item.m_pObject);
                break;
            // First of an occluder's two entries. The new kind is stored in the shared item and
            // decides what the second entry does: insert the occluder, or nothing if it was
            // hidden.
            case kItemTestOccluder:
                if (e.m_fDistance > 0.0f && IsObjectHidden(item.m_pObject)) {
                    item.m_nKind = kItemDone;
                } else {
                    item.m_nKind = kItemOccluder;
                    if (m_Services.m_AddObject)
                        m_Services.m_AddObject(item.m_pObject);
                }
                break;
            case kItemOccluder:
                if (e.m_fDistance > 0.0f)
                    InsertObjectOccluder(item.m_pObject);
                break;
            case kItemPatch: {
                const VisiblePatch& P = *item.m_pPatch;
                const float x0 = P.m_nColumn * kPatchMetres, y0 = P.m_nRow * kPatchMetres;
                const float x1 = (P.m_nColumn + P.m_nSize) * kPatchMetres, y1 = (P.m_nRow + P.m_nSize) * kPatchMetres;
                const float z = P.m_fLowest;
                // The edges go in at the patch's lowest height, so hills within the patch add
                // nothing and the horizon is not raised above the ground there.
                HorizonView::Segment(gfx::Vec3(x0, y0, z), m_pHorizon, gfx::Vec3(x1, y0, z), HorizonBuffer::kInsert);
                HorizonView::Segment(gfx::Vec3(x0, y0, z), m_pHorizon, gfx::Vec3(x0, y1, z), HorizonBuffer::kInsert);
                break;
            }
            default:
                break;
            }
        }
    } else if (m_Services.m_AddObject) {
        // Without occlusion there are no entries, and candidates are added in the order they were
        // collected.
        for (const OcclusionItem& item : m_Items)
            if (item.m_pObject)
                m_Services.m_AddObject(item.m_pObject);
    }
    if (!bReflection && m_Services.m_UpdateInterface)
        m_Services.m_UpdateInterface();
    m_pCurrentView = nullptr;
}

void Terrain::ApplyMapObjectList()
{
    if (!m_pMap)
        return;
    const std::vector<ZOK::GameObject*>& list = m_pMap->GetObjectList();
    // Two passes: unattached objects get their render objects before any attached one. Among the
    // attached, the list order stands.
    if (m_Services.m_EnsureRenderObject) {
        for (ZOK::GameObject* p : list)
            if (!p->GetParent())
                m_Services.m_EnsureRenderObject(p);
        for (ZOK::GameObject* p : list)
            if (p->GetParent())
                m_Services.m_EnsureRenderObject(p);
    }
    m_pMap->ClearObjectList();
}

void Terrain::CollectObjectCandidates(const std::vector<ZOK::GameObject*>& list, uint32_t nRequired,
                                      bool bOcclusion, float c, float f)
{
    const gfx::Vec3 eye = Eye();
    for (ZOK::GameObject* p : list) {
        if (p->GetFlags() & (ZOK::gofAlwaysRenderable | 0x80000000u))
            continue;
        ZOK::GameObject* r = RootOf(p);
        if (r->GetFlags() & ZOK::gofWaitingGC)
            continue;
        if (r != p && (MaskOf(r) & nRequired) != nRequired)
            continue;
        // The distance sits above the low six bits, in map units: a word of 320000 gives 5000. A
        // zero word gives -1, which loses to any distance in the max below; if nothing larger
        // turns up, there is no limit.
        auto distanceOf = [](const ZOK::GameObject* q) {
            const int w = q->GetVisibilityWord();
            return w ? w >> 6 : -1;
        };
        int v = distanceOf(p);
        if (r != p)
            v = std::max(v, distanceOf(r));
        // Receives the 3-D distance from the eye even when the object has no limit; it becomes the
        // sort key.
        float e = 0.0f;
        if (!IsWithinViewDistance(v, p, eye, f, c, e))
            continue;
        if (!bOcclusion) {
            m_Items.push_back({p, nullptr, kItemTest});
            continue;
        }
        const float q = GetObjectSortRadius(p);
        const int32_t nItem = (int32_t)m_Items.size();
        // An occluder gets two entries: at e 50 and radius 10 it is tested at 40 and inserted at
        // 60, so it cannot hide itself or objects sorted before its far side. With the eye inside
        // the sphere it is only a plain candidate.
        if (IsOccluder(p) && e > q) {
            m_Items.push_back({p, nullptr, kItemTestOccluder});
            m_Entries.push_back({e - q, nItem});
            m_Entries.push_back({e + q, nItem});
        } else {
            m_Items.push_back({p, nullptr, kItemTest});
            m_Entries.push_back({e - q, nItem});
        }
    }
}

bool Terrain::IsWithinViewDistance(int v, ZOK::GameObject* p, const gfx::Vec3& eye, float f, float c,
                                   float& e) const
{
    const ZUB::Point& pos = p->GetPos();
    // A z of INT_MAX marks an object without a height of its own; it stands on the terrain.
    const float z = pos.z == INT_MAX ? m_Terrain.GetHeightAt(pos) * 0.01f : pos.z * 0.01f;
    const float dx = pos.x * 0.01f - eye.x, dy = pos.y * 0.01f - eye.y, dz = z - eye.z;
    e = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (v <= 0)
        return true;
    const float fModifier = (MaskOf(p) & ZOK::efHasBillboard) ? g_BillboardDistanceModifier.m_fValue
                                                               : g_DistanceModifier.m_fValue;
    // Limit in metres: v 5000 with both factors 1 gives 50. A patch whose distance c is 60 then
    // rejects the object at once.
    const float D = v * f * 0.01f * fModifier;
    if (c > D)
        return false;
    // Height is ignored here, unlike in e, so raising the camera does not cull objects by view
    // distance.
    return dx * dx + dy * dy < D * D;
}

float Terrain::GetObjectSortRadius(ZOK::GameObject* p) const
{
    if (IRenderObj* pRender = RenderObjOf(p))
        return pRender->m_Sphere[3];
    ZUB::Point centre;
    int32_t nRadius = 0;
    p->GetBSphere(centre, nRadius);
    return nRadius * 0.01f;
}

bool Terrain::IsObjectHidden(ZOK::GameObject* p) const
{
    if (p->GetVisualClass() == 1)
        return IsRenderObjectHidden(p);
    const gfx::Vec3 eye = m_pHorizon->m_Eye;
    // The top-face test needs an upright box, so tilted objects are tested by their bounding
    // sphere instead.
    if (IsTilted(p)) {
        if (IRenderObj* pRender = RenderObjOf(p))
            return HorizonView::IsSphereHidden(
                eye, gfx::Vec3(pRender->m_Sphere[0], pRender->m_Sphere[1], pRender->m_Sphere[2]), pRender->m_Sphere[3],
                m_pHorizon);
        ZUB::Point centre;
        int32_t nRadius = 0;
        p->GetBSphere(centre, nRadius);
        // No sphere, no silhouette: never hidden (as a box without extent).
        return nRadius > 0 && HorizonView::IsSphereHidden(eye, ToMetres(centre), nRadius * 0.01f, m_pHorizon);
    }
    const ZOK::Entity* pEntity = EntityOf(p);
    if (!pEntity)
        return false;
    ZUB::Point bmin, bmax;
    // A state without a box has no silhouette to test: narrower than one
    // column it would count as hidden, and the object would vanish.
    if (!pEntity->GetStateBoundingBox(p->GetState(), bmin, bmax) || bmin.x == bmax.x)
        return false;
    // The top face in ring order, in local units; LocalToWorld places it before the test.
    const ZUB::Point local[4] = {ZUB::Point(bmin.x, bmin.y, bmax.z), ZUB::Point(bmin.x, bmax.y, bmax.z),
                                 ZUB::Point(bmax.x, bmax.y, bmax.z), ZUB::Point(bmax.x, bmin.y, bmax.z)};
    gfx::Vec3 corners[4];
    gfx::Vec3 mid;
    for (int i = 0; i < 4; ++i) {
        corners[i] = ToMetres(p->LocalToWorld(local[i]));
        mid = mid + corners[i] * 0.25f;
    }
    return HorizonView::IsBoxTopHidden(corners, eye - mid, m_pHorizon);
}

// The local box is only shifted by the render object's position, with no rotation. Entries 0 to 2
// are its minimum and 3 to 5 its maximum, so b[5] is the top. Without a render object, a sphere of
// 30 m around the visual position stands in.
bool Terrain::IsRenderObjectHidden(ZOK::GameObject* p) const
{
    const gfx::Vec3 eye = m_pHorizon->m_Eye;
    if (IRenderObj* pRender = RenderObjOf(p)) {
        const float* b = pRender->GetLocalBox();
        if (b[0] == b[3])
            return false;
        const gfx::Vec3 o = pRender->m_Transform.m_Pos;
        const gfx::Vec3 corners[4] = {o + gfx::Vec3(b[0], b[1], b[5]), o + gfx::Vec3(b[0], b[4], b[5]),
                                      o + gfx::Vec3(b[3], b[4], b[5]), o + gfx::Vec3(b[3], b[1], b[5])};
        const gfx::Vec3 mid = (corners[0] + corners[2]) * 0.5f;
        return HorizonView::IsBoxTopHidden(corners, eye - mid, m_pHorizon);
    }
    const gfx::Vec3 centre = ToMetres(p->GetVisualPos(p->GetTime()));
    return HorizonView::IsSphereHidden(eye, centre, 30.0f, m_pHorizon);
}

// Yields one point per occluder triangle, in surface order; InsertObjectOccluder joins consecutive
// points in pairs, so this order must be kept.
void Terrain::ComputeOccluderPoints(ZOK::GameObject* p, std::vector<gfx::Vec3>& out) const
{
    out.clear();
    const ZOK::Entity* pEntity = EntityOf(p);
    if (!pEntity)
        return;
    const int n = pEntity->GetSurfaceCount(p->GetState(), ZOK::kSurfOccluder);
    const ZOK::Entity::Surface* pSurfaces = pEntity->GetSurfaces(p->GetState(), ZOK::kSurfOccluder);
    if (!pSurfaces)
        return;
    // Length in plan, ignoring z. In an upright triangle with a vertical edge, that edge measures
    // 0 and the other two are equal, so the strict comparisons settle on the vertical edge. For
    // (0,0,0), (0,0,300), (400,0,0) the first edge wins and its upper end, z 300, is taken.
    auto len2 = [](const ZUB::Point& a, const ZUB::Point& b) {
        const int64_t dx = a.x - b.x, dy = a.y - b.y;
        return dx * dx + dy * dy;
    };
    auto higher = [](const ZUB::Point& a, const ZUB::Point& b) { return b.z > a.z ? b : a; };
    for (int i = 0; i < n; ++i) {
        const ZUB::Point* t = pSurfaces[i].m_Points;
        const int64_t ab = len2(t[0], t[1]);
        ZUB::Point q = higher(t[0], t[1]);
        if (len2(t[1], t[2]) < ab)
            q = higher(t[1], t[2]);
        if (len2(t[2], t[0]) < ab)
            q = higher(t[2], t[0]);
        out.push_back(ToMetres(p->LocalToWorld(q)));
    }
}

void Terrain::InsertObjectOccluder(ZOK::GameObject* p) const
{
    const ZOK::Entity* pEntity = EntityOf(p);
    if (!pEntity || pEntity->GetOccluderCount(p->GetState()) == 0)
        return;
    // Only fully opaque objects may hide others.
    if (p->GetVisualOpacity(p->GetTime()) < 100)
        return;
    // Tilted objects and those still moving to their position add nothing to the horizon.
    if (IsTilted(p) || p->TimeToPosInterpolationEnd() > 0)
        return;
    // A scratch buffer kept between calls to save allocations; each call overwrites it, so two
    // must not run at once on the same terrain.
    std::vector<gfx::Vec3>& pts = const_cast<std::vector<gfx::Vec3>&>(m_Points);
    ComputeOccluderPoints(p, pts);
    // Points 0 and 1 make one segment, 2 and 3 the next; an odd last point is dropped.
    for (size_t i = 0; i + 1 < pts.size(); i += 2)
        HorizonView::Segment(pts[i], m_pHorizon, pts[i + 1], HorizonBuffer::kInsert);
}

void Terrain::AddPatchRenderObjects(const VisiblePatch& P)
{
    // A coarse record stands for its whole square: the other patches of it
    // get no records of their own, but their grass is built with it and
    // filed in their own lists, so every list of the square is added.
    const int nSize = std::max(P.m_nSize, 1);
    for (int dy = 0; dy < nSize; ++dy)
        for (int dx = 0; dx < nSize; ++dx) {
            // Copied under the tree's lock, so other threads can refile objects while this loop
            // runs. A record of size 4 at column 8, row 12 covers columns 8 to 11 and rows 12 to
            // 15.
            m_pTree->CopyCellList(P.m_nColumn + dx, P.m_nRow + dy, m_CellCopy);
            for (IRenderObj* pObject : m_CellCopy) {
                // Bounds are refreshed before the object is handed on. No distance or horizon test
                // is made here.
                pObject->UpdateBounds();
                if (m_Services.m_AddRenderObject)
                    m_Services.m_AddRenderObject(pObject);
            }
        }
}

} // namespace ZAD
