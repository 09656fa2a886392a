/*
 * Turns screen pixels into ground points and objects, and world points back into pixels.
 * UpdateTerrainCursor stores the eye in the pick context and calls ScreenToTerrain, which stores
 * the ray vector and finds the ground point. PickAtScreen repeats the terrain step for its own
 * pixel, gathers map objects around that point and tests the ray against them, but starts from the
 * eye the last refresh stored, so a refresh has to come first. The other projections work from a
 * frame passed in or from the game's camera record, and they share ViewSize for the screen's
 * dimensions.
 */
#include "ZAD/camera/rePick.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <mutex>

#include "ZAD/camera/reFrameController.h"
#include "ZAD/scene/reRenderView.h"
#include "ZOK/app/appGame.h"
#include "ZOK/editor/edSelectObjectsBrush.h"
#include "ZOK/lua/luaBase.h"
#include "ZOK/objects/geEntity.h"
#include "ZOK/objects/geObject.h"
#include "ZOK/objects/geObjectClass.h"
#include "ZOK/world/geMap.h"
#include "ZOK/world/geObjectSurfaces.h"
#include "ZOK/world/geRealm.h"
#include "ZOK/world/geSession.h"
#include "ZOK/world/geTerrain.h"
#include "ZUB/core/crBox.h"

namespace ZAD {

namespace {

// Never gives a size below 1, because ScreenToGame divides by both values.
void ViewSize(int& nWidth, int& nHeight)
{
    GetCameraInput().GetViewSize(nWidth, nHeight);
    if (nWidth <= 0)
        nWidth = 1;
    if (nHeight <= 0)
        nHeight = 1;
}

// Truncation toward zero, held to the int range: the view's centre line
// may meet a side plane of the map millions of metres away (a camera outside
// the map looking along its edge), beyond what a game coordinate holds. NaN
// gives 0.
int Trunc(float f)
{
    if (std::isnan(f))
        return 0;
    // The limit is 2^31 because INT_MAX itself has no exact float. The lower limit below is exact
    // and still fits an int, so that comparison is strict.
    if (f >= 2147483648.0f)
        return INT_MAX;
    if (f < -2147483648.0f)
        return INT_MIN;
    return static_cast<int>(f);
}

// A box edge r beyond a coordinate, held to the int range.
int32_t Offset(int32_t nCoordinate, int64_t r)
{
    // The sum is made in 64 bits, so a coordinate already clamped to INT_MAX by Trunc does not
    // wrap to the other side of the map.
    return static_cast<int32_t>(std::clamp<int64_t>(int64_t {nCoordinate} + r, INT_MIN, INT_MAX));
}

} // namespace

// One context shared by the per-frame refresh and the game's picks: a pick at another pixel
// overwrites the cursor point and ray vector left by the refresh.
PickContext& GetPickContext()
{
    static PickContext s_Context;
    return s_Context;
}

bool ProjectToScreen(const ZOK::CameraFrame& frame, const CameraRecord& projection, const ZUB::Point& p, float& fX,
                     float& fY)
{
    const gfx::Vec3 d = gfx::Vec3(p.x * 0.01f, p.y * 0.01f, p.z * 0.01f) - FramePosition(frame);
    // Depth along the view in metres. The test below drops points at or behind the eye, which
    // would otherwise divide by zero or come out mirrored.
    const float z = gfx::Dot(d, gfx::Normalize(FrameForward(frame)));
    if (z <= 0.0001f)
        return false;
    const float x = gfx::Dot(d, FrameRight(frame)), y = gfx::Dot(d, FrameUp(frame));
    const float tx = std::tan(projection.m_fFovX * 0.5f), ty = std::tan(projection.m_fFovY * 0.5f);
    int nWidth = 0, nHeight = 0;
    ViewSize(nWidth, nHeight);
    const int hw = nWidth / 2, hh = nHeight / 2;
    // With a 90 degree field of view tx is 1, so in a view 800 wide a point 5 m to the right at
    // depth 10 m lands at 400 + 0.5 * 400 = 600. The result may lie outside the view; only the
    // depth is tested.
    fX = hw + x / (z * tx) * hw;
    fY = hh - y / (z * ty) * hh;
    return true;
}

ZUB::Point ScreenToTerrain(const ZOK::CameraFrame& frame, PickContext& context, int nX, int nY,
                           const CameraRecord& projection)
{
    CameraGround& ground = GetCameraGround();
    const gfx::Vec3 O = FramePosition(frame);
    const gfx::Vec3 F = gfx::Normalize(FrameForward(frame)), R = FrameRight(frame), U = FrameUp(frame);
    const float tx = std::tan(projection.m_fFovX * 0.5f), ty = std::tan(projection.m_fFovY * 0.5f);
    const float n = projection.m_fNear;
    int nWidth = 0, nHeight = 0;
    ViewSize(nWidth, nHeight);
    // A view one pixel wide halves to 0, and the next line divides by these.
    const int hw = nWidth / 2 > 0 ? nWidth / 2 : 1, hh = nHeight / 2 > 0 ? nHeight / 2 : 1;
    // Offset from the view's centre in half-views: pixel 600 of 800 gives (600 - 400) / 400 = 0.5.
    // ny grows downwards, which is why the up row is subtracted below.
    const float nx = static_cast<float>(nX - hw) / hw, ny = static_cast<float>(nY - hh) / hh;
    const gfx::Vec3 D = (F + R * (tx * nx) - U * (ty * ny)) * n;
    // D is only about as long as the near distance, so truncating it to whole game units would
    // lose most of its direction. The factor 500 keeps it: a component of 0.05 m is stored as 2500
    // instead of 5.
    context.m_RayVector = ZUB::Point(Trunc(D.x * 100.0f * 500.0f), Trunc(D.y * 100.0f * 500.0f), Trunc(D.z * 100.0f * 500.0f));

    // Without terrain both sizes are 0. Each outline edge then has no length, den is 0 for all
    // four, and the search falls through to the view's centre line.
    const int nWorldW = ground.HasTerrain() ? std::max(0, ground.GetWorldWidth()) : 0;
    const int nWorldH = ground.HasTerrain() ? std::max(0, ground.GetWorldHeight()) : 0;
    ZUB::Point hit;
    if (ground.IntersectRay({O.x * 100.0f, O.y * 100.0f, O.z * 100.0f}, {D.x * 100.0f, D.y * 100.0f, D.z * 100.0f},
                            hit))
        return hit;

    // The map's outline: the crossing whose projection is nearest the
    // screen position.
    const float fHoriz = std::sqrt(D.x * D.x + D.y * D.y);
    // A vertical ray has no horizontal direction to follow to the outline.
    if (fHoriz > 0.0f) {
        const float ex = D.x / fHoriz, ey = D.y / fHoriz;
        const int64_t eyeX = Trunc(O.x * 100.0f), eyeY = Trunc(O.y * 100.0f);
        // A second point on the horizontal line through the eye. As t has no upper limit below,
        // the point sets only the direction, not how far the search reaches. The values are held
        // in 64 bits because the difference of two clamped ints can exceed 32.
        const int64_t gx = Trunc(nWorldW * ex * 2.0f + O.x * 100.0f), gy = Trunc(nWorldH * ey * 2.0f + O.y * 100.0f);
        const int64_t aCorners[4][2] = {{0, 0}, {nWorldW, 0}, {nWorldW, nWorldH}, {0, nWorldH}};
        bool bFound = false;
        float fBest = 0.0f;
        ZUB::Point best;
        for (int i = 0; i < 4; ++i) {
            const int64_t* a = aCorners[i];
            const int64_t* b = aCorners[(i + 1) % 4];
            // eye + t (g - eye) = a + s (b - a)
            const double rx = static_cast<double>(gx - eyeX), ry = static_cast<double>(gy - eyeY);
            const double sx = static_cast<double>(b[0] - a[0]), sy = static_cast<double>(b[1] - a[1]);
            // Crossing of the eye's line with one edge by cross products; 0 means parallel.
            // Example: map 2000 by 2000, eye (-1000, 500), ray along +x, so g is (3000, 500). For
            // the edge (0, 2000) to (0, 0) den is -8000000, t is 0.25 and s is 0.75, which gives
            // the point (0, 500).
            const double den = rx * sy - ry * sx;
            if (den == 0.0)
                continue;
            const double qx = static_cast<double>(a[0] - eyeX), qy = static_cast<double>(a[1] - eyeY);
            const double t = (qx * sy - qy * sx) / den;
            const double s = (qx * ry - qy * rx) / den;
            // A negative t lies behind the eye, and s outside 0 to 1 lies beyond the edge's ends.
            // Both ends count, so a corner can be found by two edges; the strict comparison below
            // then keeps the first.
            if (t < 0.0 || s < 0.0 || s > 1.0)
                continue;
            ZUB::Point q(static_cast<int>(eyeX + static_cast<int64_t>(rx * t)), static_cast<int>(eyeY + static_cast<int64_t>(ry * t)), 0);
            // The height has to be set before the projection, since it moves the point on the
            // screen and so decides which crossing is nearest.
            q.z = ground.GetGroundAt(q);
            float fx = 0.0f, fy = 0.0f;
            if (!ProjectToScreen(frame, projection, q, fx, fy))
                continue;
            const float d2 = (fx - nX) * (fx - nX) + (fy - nY) * (fy - nY);
            if (!bFound || d2 < fBest) {
                bFound = true;
                fBest = d2;
                best = q;
            }
        }
        if (bFound)
            return best;
    }

    // The view's centre line against the ceiling and the map's sides.
    struct PlaneHit {
        gfx::Vec3 normal;
        float d; // normal . p + d = 0
    };
    // The normals point into the map. For the ceiling -z + 655.35 = 0 gives z = 655.35, and the
    // last two planes stand at the map's far sides, converted from game units to metres.
    const PlaneHit aPlanes[5] = {
        {{0.0f, 0.0f, -1.0f}, 655.35f},
        {{1.0f, 0.0f, 0.0f}, 0.0f},
        {{0.0f, 1.0f, 0.0f}, 0.0f},
        {{-1.0f, 0.0f, 0.0f}, nWorldW / 100.0f},
        {{0.0f, -1.0f, 0.0f}, nWorldH / 100.0f},
    };
    // Stays at the eye when no plane lies ahead, as when looking straight down from below the
    // ceiling: the sides are parallel to the view and the ceiling is behind. The result is then
    // the ground under the eye.
    gfx::Vec3 P = O;
    float fNearest = -1.0f;
    for (const PlaneHit& plane : aPlanes) {
        const float fDen = gfx::Dot(plane.normal, F);
        if (fDen == 0.0f)
            continue;
        const float t = -(gfx::Dot(plane.normal, O) + plane.d) / fDen;
        const gfx::Vec3 hitPoint = O + F * t;
        // F has unit length, so this product is the signed distance ahead of the eye. The negated
        // form also rejects NaN.
        if (!(gfx::Dot(hitPoint - O, F) > 0.0f))
            continue;
        const float fDist = gfx::Length(hitPoint - O);
        if (fNearest < 0.0f || fDist < fNearest) {
            fNearest = fDist;
            P = hitPoint;
        }
    }
    // The 0.1 is the same allowance as in MetresToGame: a product of 1233.99 still gives 1234.
    // Trunc is used instead because the crossing may lie beyond the int range.
    ZUB::Point result(Trunc(P.x * 100.0f + 0.1f), Trunc(P.y * 100.0f + 0.1f), 0);
    result.z = ground.GetGroundAt(result);
    return result;
}

bool ProjectGamePoint(const ZUB::Point& p, const gfx::Vec3& eye, const gfx::Vec3& forward, const gfx::Mat4& view,
                      const gfx::Mat4& projection, int& nX, int& nY)
{
    const gfx::Vec3 v(p.x * 0.01f, p.y * 0.01f, p.z * 0.01f);
    // The plane through the eye across the view: the look-at point lies on
    // its positive side; the point must too.
    if (gfx::Dot(forward, forward) * gfx::Dot(forward, v - eye) < 0.0001f)
        return false;
    const gfx::Vec3 c = gfx::TransformCoord(gfx::TransformCoord(v, view), projection);
    // Written negated so that a NaN depth is refused as well.
    if (!(c.z > 0.0f))
        return false;
    int nWidth = 0, nHeight = 0;
    ViewSize(nWidth, nHeight);
    // Maps -1 to 1 onto the view with y turned over: in 800 by 600, c = (0.5, 0.5) gives pixel
    // (600, 150). Points beyond the view's edges still return true with a pixel outside it, so
    // callers that need a visible point must check the range.
    nX = static_cast<int>((c.x + 1.0f) * 0.5f * nWidth);
    nY = static_cast<int>((1.0f - c.y) * 0.5f * nHeight);
    return true;
}

bool GameToScreen(const ZUB::Point& p, int& nX, int& nY)
{
    // Reads the record and not the live frame, so the answer belongs to the camera of the last
    // camera step.
    const CameraRecord& r = GetGameCameraRecord();
    return ProjectGamePoint(p, r.m_Frame.m_Pos, r.m_Frame.m_Rows[2], r.m_View, r.m_Projection, nX, nY);
}

ZUB::Point ScreenToGame(int nX, int nY)
{
    const CameraRecord& r = GetGameCameraRecord();
    int nWidth = 0, nHeight = 0;
    ViewSize(nWidth, nHeight);
    // Reverses the mapping of ProjectGamePoint: pixel (600, 150) of 800 by 600 gives (0.5, 0.5).
    // The float factor comes first, which keeps the division from being done in integers.
    const gfx::Vec3 ndc(nX * 2.0f / nWidth - 1.0f, 1.0f - nY * 2.0f / nHeight, 0.5f);
    gfx::Mat4 inverse;
    // A view and projection that cannot be inverted give the world's origin.
    if (!gfx::Inverse(gfx::Multiply(r.m_View, r.m_Projection), inverse))
        return ZUB::Point(0, 0, 0);
    const gfx::Vec3 w = gfx::TransformCoord(ndc, inverse);
    return ZUB::Point(Trunc(w.x * 100.0f), Trunc(w.y * 100.0f), Trunc(w.z * 100.0f));
}

bool GameToCamera(const ZUB::Point& p, const ZUB::Point& eye, const ZUB::Point& target, int& nX, int& nY)
{
    const gfx::Vec3 e(eye.x * 0.01f, eye.y * 0.01f, eye.z * 0.01f);
    const gfx::Vec3 t(target.x * 0.01f, target.y * 0.01f, target.z * 0.01f);
    const gfx::Vec3 pt(p.x * 0.01f, p.y * 0.01f, p.z * 0.01f);
    // The point and the target on the same side of the plane through the
    // eye across eye -> target.
    const gfx::Vec3 n = t - e;
    // An eye equal to the target makes n zero and ends here, before LookAtLH would have to build a
    // view without a direction.
    if (gfx::Dot(n, pt - e) * gfx::Dot(n, t - e) < 0.0001f)
        return false;
    const gfx::Mat4 view = gfx::LookAtLH(e, t, {0.0f, 0.0f, 1.0f});
    return ProjectGamePoint(p, e, n, view, GetGameCameraRecord().m_Projection, nX, nY);
}

namespace {

// The largest extent of the entities' surfaces over their states.
int LargestSelectionRadius()
{
    // Starting from 0 keeps the radius from going negative, so the search box built from it is
    // never inverted.
    int nMax = 0;
    for (int i = 0; i < ZOK::GetEntityCount(); ++i) {
        const ZOK::Entity* pEntity = ZOK::FindEntity(ZOK::GetEntityNameAt(i));
        if (!pEntity)
            continue;
        for (int nState = 0; nState < ZOK::GetStateCount(); ++nState)
            nMax = std::max(nMax, pEntity->GetStateSurfacesRadius(nState));
    }
    return nMax;
}

// The object a hit on q selects: q when selectable, else the nearest
// selectable object up its attach chain unless that one refuses to be
// selected through its children.
ZOK::GameObject* SelectableFor(ZOK::CMap& map, ZOK::GameObject* q)
{
    if (map.GetObjectMask(q) & ZOK::efSelectable)
        return q;
    for (ZOK::GameObject* p = q->GetParent(); p; p = p->GetParent()) {
        const uint32_t nMask = map.GetObjectMask(p);
        // The first selectable ancestor decides alone: when it refuses, the walk ends with null
        // and does not try the objects above it.
        if (nMask & ZOK::efSelectable)
            return (nMask & ZOK::efDontSelectByChildren) ? nullptr : p;
    }
    return nullptr;
}

} // namespace

PickResult PickAtScreen(PickContext& context, int nX, int nY, bool bForSelection, bool bWalkSurfaces,
                        std::vector<ZOK::GameObject*>* pObjects, std::vector<ZUB::Point>* pPoints)
{
    // The map is the game's (game lock only) and unpacking grass changes
    // the world: the whole pick runs under the game lock, which the
    // terrain's own lock follows (game, map, terrain).
    std::lock_guard<Platform::CriticalSection> lock(ZOK::g_LuaLock);
    PickResult result;
    const ZOK::CameraFrame& frame = GetGameCameraFrame();
    // Has to run before the hit tests, since it also writes the ray vector they use. m_CameraPos
    // is not written here and keeps the value of the last UpdateTerrainCursor.
    context.m_CursorPoint = ScreenToTerrain(frame, context, nX, nY, GetGameCameraRecord());
    // The answer when there is no map or nothing is hit; an object hit replaces it below.
    result.m_Hit = context.m_CursorPoint;
    ZOK::Realm* pRealm = g_pGameSession ? g_pGameSession->GetRealm() : nullptr;
    ZOK::CMap* pMap = pRealm ? pRealm->GetMap() : nullptr;
    if (!pMap)
        return result;
    const int64_t r = 2 * int64_t {LargestSelectionRadius()};
    const ZUB::Point& c = context.m_CursorPoint;
    // With a largest radius of 300, r is 600 and a cursor x of 10000 gives 9400 to 10601. Height
    // is left open, so objects far above or below the ground point still qualify.
    ZUB::Box box(ZUB::Point(Offset(c.x, -r), Offset(c.y, -r), INT_MIN),
                 ZUB::Point(Offset(c.x, r + 1), Offset(c.y, r + 1), INT_MAX));
    // Stretches the box to the eye, so that objects standing between the camera and the ground
    // point become candidates too.
    box.AddPoint(context.m_CameraPos);
    // While the editor's select brush takes grass classes, the packed grass
    // around the cursor becomes objects first so that it can be hit.
    if (!bForSelection && pRealm->GetTerrain())
        if (EDIT::Editor* pEditor = EDIT::Editor::s_pEditor)
            if (const EDIT::SelectObjectsBrush* pSelect = pEditor->GetSelectBrush())
                if (pSelect->TargetsFlaggedClasses())
                    pRealm->GetTerrain()->UnpackGrass(box);
    ZOK::CMap::ObjectVector candidates;
    // Only selection asks for visible objects; other picks can also return hidden ones.
    const uint32_t nRequired = bForSelection ? uint32_t(ZOK::efVisible) : 0u;
    pMap->CollectBox(box, candidates, nRequired, 0);
    pMap->CollectGlobal(candidates, nRequired, 0);
    int64_t nBest = 999999999999999LL, nBestSelected = 999999999999999LL;
    const ZUB::Vec3F start{static_cast<float>(context.m_CameraPos.x), static_cast<float>(context.m_CameraPos.y),
                           static_cast<float>(context.m_CameraPos.z)};
    const ZUB::Vec3F vector{static_cast<float>(context.m_RayVector.x), static_cast<float>(context.m_RayVector.y),
                            static_cast<float>(context.m_RayVector.z)};
    for (ZOK::GameObject* q : candidates) {
        ZOK::GameObject* pReported = q;
        if (bForSelection) {
            if (q->GetClassFlags() & ZOK::cfPointLight)
                continue;
            pReported = SelectableFor(*pMap, q);
            if (!pReported)
                continue;
        }
        ZUB::Point hit;
        // The ray is tested against the candidate itself, even when its parent is the one
        // reported, so hit point and distance belong to the child.
        if (!ZOK::IsPointOverObject(q, start, vector, hit, bWalkSurfaces))
            continue;
        // The lists are appended to without being cleared, in candidate order and not by distance.
        // Given together they grow in step. Two children that stand for the same parent add it
        // twice.
        if (pObjects)
            pObjects->push_back(pReported);
        if (pPoints)
            pPoints->push_back(hit);
        const int64_t d = hit.DistSq(context.m_CameraPos);
        if (d < nBest) {
            nBest = d;
            result.m_pNearest = pReported;
            result.m_Hit = hit;
        }
        // Tracked apart from the nearest: with hits at 500 and 900 units and only the farther one
        // selected, m_pNearest is the first and m_pNearestSelected the second, while m_Hit stays
        // with the first.
        if (d < nBestSelected && (pReported->GetFlags() & ZOK::gofEditorSelection)) {
            nBestSelected = d;
            result.m_pNearestSelected = pReported;
        }
    }
    return result;
}

void UpdateTerrainCursor(const ZOK::CameraFrame& frame, PickContext& context, const CameraRecord& projection)
{
    CameraInput& input = GetCameraInput();
    if (!input.IsWindowActive()) {
        // Only the cursor point is marked unknown; the eye and the ray vector keep their last
        // values.
        context.m_CursorPoint = ZUB::Point(INT_MAX, INT_MAX, INT_MAX);
        return;
    }
    const gfx::Vec3 eye = FramePosition(frame);
    // This is the eye PickAtScreen later starts its ray from and measures distances to.
    context.m_CameraPos = ZUB::Point(MetresToGame(eye.x), MetresToGame(eye.y), MetresToGame(eye.z));
    int nX = 0, nY = 0;
    input.GetCursor(nX, nY);
    context.m_CursorPoint = ScreenToTerrain(frame, context, nX, nY, projection);
}

} // namespace ZAD
