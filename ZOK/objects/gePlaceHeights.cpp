// Placement tests and heights: overlap of records, the heights a building
// may stand at, and the stairs connection test (see gePlace.h).
#include <algorithm>
#include <climits>

#include "ZOK/objects/geEntity.h"
#include "ZOK/objects/geObject.h"
#include "ZOK/objects/gePlace.h"
#include "ZOK/world/geRealm.h"
#include "ZOK/world/geTerrain.h"
#include "ZOK/world/geWalkable.h"
#include "ZUB/core/crAngle.h"
#include "ZUB/core/crGeometry.h"
#include "gePlaceInternal.h"

namespace ZOK {

using ZUB::kNoZ;
using ZUB::Point;

namespace {

// Spacing of the samples along the outer edge of a footprint. Samples at this spacing supply the
// upper height limit in GetPlaceZRange, so a larger step can miss a narrow dip between two of
// them.
constexpr int kEdgeStep = 100;
// Spacing of samples along the inner rings. SamplePlaceOutline also uses it when shrinking from
// ring to ring, and KeepWithinWorld uses it as the margin around the world.
constexpr int kRingStep = 200;
// Records stacked with this much room in height never overlap.
constexpr int kStackTolerance = 10;

// Null while there is no realm; the callers here turn that into a false result.
Terrain* CurrentTerrain()
{
    Realm* pRealm = GameObject::GetRealm();
    return pRealm ? pRealm->GetTerrain() : nullptr;
}

// The corners P (from corner 7) to C, and the points every nStep between
// them with P's height; a corner equal to the last point is not repeated.
void WalkEdges(const Point (&corners)[8], int nStep, std::vector<Point>& out)
{
    // Starting at corner 7 closes the loop: each pass adds the start of its edge, so the last
    // corner needs no extra push after the loop.
    Point prev = corners[7];
    for (const Point& c : corners) {
        if (out.empty() || out.back() != prev)
            out.push_back(prev);
        const int64_t dx = int64_t{c.x} - prev.x, dy = int64_t{c.y} - prev.y;
        const int64_t nLen = static_cast<int64_t>(ZUB::ISqrt64(static_cast<uint64_t>(dx * dx + dy * dy)));
        // The end of the edge is left to the next pass: with a step of 100, a length of 250 gives
        // points at 100 and 200, while a length of 200 gives only 100. An edge of length 0 never
        // enters the loop, so there is no division by zero.
        for (int64_t d = nStep; d < nLen; d += nStep)
            out.emplace_back(Wrap(prev.x + d * dx / nLen), Wrap(prev.y + d * dy / nLen), prev.z);
        prev = c;
    }
}

// Points from a to b every 50 units with a's height, then b.
void SampleSegment(const Point& a, const Point& b, std::vector<Point>& out)
{
    out.clear();
    out.push_back(a);
    const int64_t dx = int64_t{b.x} - a.x, dy = int64_t{b.y} - a.y;
    const int64_t nLen = static_cast<int64_t>(ZUB::ISqrt64(static_cast<uint64_t>(dx * dx + dy * dy)));
    // A length of 120 adds points at 50 and 100; a length of 100 adds only 50, because b itself
    // follows below.
    if (nLen > 50)
        for (int64_t k = 1; k * 50 <= nLen - 1; ++k)
            out.emplace_back(Wrap(a.x + k * 50 * dx / nLen), Wrap(a.y + k * 50 * dy / nLen), a.z);
    // When a and b coincide, the result is a single sample.
    if (out.back() != b)
        out.push_back(b);
}

// The objects without consecutive repeats.
std::vector<GameObject*> Runs(const std::vector<GameObject*>& objects)
{
    // An object that comes back after a different one is listed again, so the result is not a set
    // of unique objects.
    std::vector<GameObject*> out;
    for (GameObject* p : objects)
        if (out.empty() || out.back() != p)
            out.push_back(p);
    return out;
}

// Heights beyond the world are those of its border: the octagon is kept
// within the world and one ring step around it, so a huge footprint or
// growth costs no more samples than the world holds. An octagon inside
// that area is left exactly as it is.
void KeepWithinWorld(PlaceOctagon& o)
{
    const Realm* pRealm = GameObject::GetRealm();
    ZUB::Box world = pRealm ? pRealm->GetTerrainBounds() : ZUB::Box();
    if (world.IsEmpty())
        return;
    world.Inflate(kRingStep, kRingStep);
    // The extremes of u = x + y and v = x - y lie at the corners of the world box. With both axes
    // running from -200 to 1200, u spans -400 to 2400 and v spans -1400 to 1400. The sums are
    // formed in 64 bits because two 32-bit coordinates can overflow.
    const int64_t uMin = int64_t{world.min.x} + world.min.y, uMax = int64_t{world.max.x} + world.max.y;
    const int64_t vMin = int64_t{world.min.x} - world.max.y, vMax = int64_t{world.max.x} - world.min.y;
    bool bChanged = false;
    const auto clamp = [&bChanged](int32_t& n, int64_t lo, int64_t hi) {
        const int64_t c = std::clamp<int64_t>(n, lo, hi);
        bChanged |= c != n;
        n = static_cast<int32_t>(c);
    };
    for (ZUB::Point* p : {&o.m_Box.min, &o.m_Box.max}) {
        clamp(p->x, world.min.x, world.max.x);
        clamp(p->y, world.min.y, world.max.y);
    }
    for (ZUB::Point* p : {&o.m_Diag.min, &o.m_Diag.max}) {
        clamp(p->x, uMin, uMax);
        clamp(p->y, vMin, vMax);
    }
    // The two boxes were clamped independently, so they are fitted to each other again before
    // corners are taken from them.
    if (bChanged)
        NormalizeOctagon(o);
}

} // namespace

bool OutlineListHits(const OutlineList& list, const Point* pPoints, int n)
{
    for (const Outline& outline : list) {
        const int nCount = static_cast<int>(outline.size());
        // The number of points selects the test, so an outline of a single point passed on by
        // OutlineListsOverlap is treated as a point, not as a polygon.
        if (n == 1 ? ZUB::PointInConvexPolygon2D(nCount, outline.data(), pPoints[0])
                   : ZUB::ConvexPolygonsIntersect2D(outline.data(), nCount, pPoints, n))
            return true;
    }
    return false;
}

bool OutlineListsOverlap(const OutlineList& a, const OutlineList& b)
{
    // Tests the outlines pair by pair and stops at the first hit; an empty list on either side
    // gives false.
    for (const Outline& outline : a)
        if (OutlineListHits(b, outline.data(), static_cast<int>(outline.size())))
            return true;
    return false;
}

bool PlaceInfosOverlap(const PlaceInfo& a, const PlaceInfo& b, bool bServiceToo, bool bHeights)
{
    if (bHeights) {
        // If a's top is at 1000, b's bottom at 990 counts as standing on it and ends the test,
        // while 989 does not. A missing height skips the comparison, leaving the decision to the
        // outlines. The sum is 64-bit so that it cannot wrap.
        if (b.m_nZMin != kNoZ && a.m_nZMax != kNoZ && int64_t{b.m_nZMin} + kStackTolerance >= a.m_nZMax)
            return false;
        if (a.m_nZMin != kNoZ && b.m_nZMax != kNoZ && int64_t{a.m_nZMin} + kStackTolerance >= b.m_nZMax)
            return false;
    }
    if (!a.m_Bounds.Meets(b.m_Bounds))
        return false;
    // Neither footprint may reach into the other's service area, but two service areas may share
    // ground unless bServiceToo is set. Walk and terrain outlines play no part.
    return OutlineListsOverlap(b.m_Build, a.m_Build) || OutlineListsOverlap(b.m_Build, a.m_Service) ||
           OutlineListsOverlap(b.m_Service, a.m_Build) ||
           (bServiceToo && OutlineListsOverlap(b.m_Service, a.m_Service));
}

std::vector<GameObject*> FindIntersectingObjects(const PlaceQuery& query, const std::vector<GameObject*>& objects,
                                                 bool bServiceToo)
{
    std::vector<GameObject*> out;
    // The record of the query is built once and compared with a fresh record per object. If the
    // queried object is itself in the list, it is not left out.
    const PlaceInfo info = GetPlaceInfo(query);
    for (GameObject* pObject : objects)
        if (pObject && PlaceInfosOverlap(info, GetPlaceInfo(MakePlaceQuery(pObject)), bServiceToo, true))
            out.push_back(pObject);
    return out;
}

bool GetHeightRangeAt(const std::vector<Point>& points, int32_t& nMin, int32_t& nMax, int nKind,
                      std::vector<GameObject*>* pObjects)
{
    // Sized before the loop because pointers to its elements are handed out there. For the other
    // ground kinds the caller's vector is left untouched.
    if (pObjects && nKind == kGroundWalkable)
        pObjects->assign(points.size(), nullptr);
    const Terrain* pTerrain = nKind == kGroundWalkable ? nullptr : CurrentTerrain();
    if (nKind != kGroundWalkable && !pTerrain)
        return false;
    // nMin and nMax are written only once a point counts, so on a false result they keep whatever
    // the caller had in them.
    bool bAny = false;
    for (size_t i = 0; i < points.size(); ++i) {
        const Point& p = points[i];
        int32_t nGround = 0;
        if (nKind == kGroundWalkable) {
            nGround = WalkableSurfaces::GetHeightAt(p, pObjects ? &(*pObjects)[i] : nullptr);
        } else if (nKind == kGroundSurface) {
            nGround = pTerrain->GetSurfaceHeightAt(p);
        } else {
            nGround = pTerrain->GetWaterHeightAt(p);
            if (pTerrain->GetHeightAt(p) >= nGround)
                continue; // dry land
        }
        // Samples carry the height of the footprint; one without (no
        // height anywhere on the footprint) counts from 0.
        const int32_t nValue = Wrap(int64_t{nGround} - (p.HasZ() ? p.z : 0));
        if (!bAny) {
            nMin = nMax = nValue;
            bAny = true;
        } else {
            nMin = std::min(nMin, nValue);
            nMax = std::max(nMax, nValue);
        }
    }
    return bAny;
}

// Fails for a negative spot type, an unknown entity or an entity without spots of that type, which
// lets GetPlaceZRange fall back or skip the limit. A current terrain is required even for the
// walkable kind.
bool GetSpotHeightRange(int nSpotType, const PlaceQuery& query, int32_t& nMin, int32_t& nMax, int nKind)
{
    const Entity* pEntity = FindEntity(query.m_EntityName.c_str());
    if (!pEntity || !CurrentTerrain() || nSpotType < 0)
        return false;
    int nBegin = 0, nEnd = 0;
    pEntity->GetSpotRange(GetIdleState(), nSpotType, nBegin, nEnd);
    Outline spots;
    for (int i = nBegin; i < nEnd; ++i) {
        const Entity::Spot* pSpot = pEntity->GetSpot(i);
        if (!pSpot && i != -1)
            pEntity->ReportInvalidSpot();
        spots.push_back(pSpot ? pSpot->m_Pos : Point(0, 0, 0));
    }
    if (spots.empty())
        return false;
    // Moved like outline points, but only across: the spots keep their
    // height relative to the object.
    TransformOutlinePoints(spots, Point(query.m_Pos.x, query.m_Pos.y, 0), query.m_nAngle, query.m_Axis,
                           query.m_nScale, query.m_bMirrored != 0);
    // Because the spots were moved with z 0, the range is in object heights: for an upright object
    // at scale 100, a spot 300 above the origin over ground at 1000 gives 700, the height at which
    // the spot touches the ground.
    return GetHeightRangeAt(spots, nMin, nMax, nKind);
}

// Gives each corner the height of the nearest outline point that has one; on a tie the first point
// found wins. Since every corner searches the same points, either all corners get a height or none
// does.
void AssignOctagonHeights(const PlaceOctagon& o, Point (&corners)[8], const OutlineList& list)
{
    OctagonVertices(o, corners);
    for (Point& c : corners) {
        int64_t nBest = INT64_MAX;
        for (const Outline& outline : list)
            for (const Point& p : outline) {
                if (!p.HasZ())
                    continue;
                const int64_t d = c.Dist2DSq(p);
                if (d < nBest) {
                    nBest = d;
                    c.z = p.z;
                }
            }
    }
}

void SamplePlaceOutline(int32_t a, const PlaceQuery& query, std::vector<Point>* pEdge, std::vector<Point>* pInner)
{
    // Cleared before any early return, so a footprint that cannot be sampled yields empty lists
    // rather than old samples.
    if (pEdge)
        pEdge->clear();
    if (pInner)
        pInner->clear();
    const PlaceInfo info = GetPlaceInfo(query);
    PlaceOctagon o = OutlinesOctagon(info, true, false, false, false);
    // A growth of 0 means a shrink by 5, which keeps the samples just inside the footprint.
    GrowOctagon(o, a != 0 ? a : -5);
    if (o.IsEmpty())
        return;
    KeepWithinWorld(o);
    Point corners[8];
    AssignOctagonHeights(o, corners, info.m_Build);
    // Checking one corner is enough, as AssignOctagonHeights gives heights to all of them or to
    // none.
    if (!corners[0].HasZ())
        return;
    const int32_t z0 = corners[0].z;
    if (pEdge)
        WalkEdges(corners, kEdgeStep, *pEdge);
    if (!pInner)
        return;
    for (;;) {
        const int64_t w = std::max<int64_t>(int64_t{o.m_Box.max.x} - o.m_Box.min.x, 0);
        const int64_t h = std::max<int64_t>(int64_t{o.m_Box.max.y} - o.m_Box.min.y, 0);
        if (w < 400 || h < 400)
            return;
        // The remainder is taken off with the first ring: judged by the box alone, a width of 1130
        // shrinks by 265 per side to 600, then by 200 per side to 200, where the loop ends. Each
        // pass takes at least 200 off every side, so the loop terminates.
        GrowOctagon(o, Wrap(-((w % kRingStep + 401) / 2)), Wrap(-((h % kRingStep + 401) / 2)));
        if (o.IsEmpty())
            return;
        OctagonVertices(o, corners);
        // OctagonVertices returns corners without height, so the inner rings all take the height
        // of the first outer corner.
        for (Point& c : corners)
            c.z = z0;
        WalkEdges(corners, kRingStep, *pInner);
    }
}

// Spots and samples each push one of the two limits. The limits may cross: with footprint heights
// of 0, edge ground from 1000 to 1300 and a tolerance of 100, the minimum becomes 1200 and the
// maximum 1000. Nothing here checks for that, so the caller has to compare them.
void GetPlaceZRange(GameObject* pObject, int32_t& nZMin, int32_t& nZMax)
{
    const PlaceQuery query = MakePlaceQuery(pObject);
    std::vector<Point> edge, inner;
    SamplePlaceOutline(0, query, &edge, &inner);
    std::vector<Point> all = edge;
    all.insert(all.end(), inner.begin(), inner.end());
    const auto raise = [&](int32_t m) { nZMin = std::max(nZMin, m); };
    const auto lower = [&](int32_t m) { nZMax = std::min(nZMax, m); };
    const auto spot = [&](const char* szType) { return GetSpotType(ZUB::InternedStr(szType)); };
    int32_t nMin = 0, nMax = 0;
    // The highest ground under these spots sets the minimum without any tolerance; only when the
    // spot test fails do the footprint samples decide.
    if (GetSpotHeightRange(spot("Aboveground"), query, nMin, nMax, kGroundWalkable)) {
        raise(nMax);
    } else {
        // The ground may lie a little above the footprint's lowest point.
        if (GetHeightRangeAt(all, nMin, nMax, kGroundWalkable) && nMax > nZMin)
            nZMin = Wrap(int64_t{nMax} - g_PlaceToleranceZ.m_nValue);
        if (GetHeightRangeAt(all, nMin, nMax, kGroundWater) && nMax > nZMin)
            nZMin = Wrap(int64_t{nMax} - g_PlaceToleranceZ.m_nValue);
    }
    if (GetSpotHeightRange(spot("Abovesurface"), query, nMin, nMax, kGroundSurface))
        raise(nMax);
    if (GetSpotHeightRange(spot("Abovewater"), query, nMin, nMax, kGroundWater))
        raise(nMax);
    if (GetSpotHeightRange(spot("Underground"), query, nMin, nMax, kGroundWalkable))
        lower(nMin);
    // The object may stand no higher than the lowest ground along its edge, so no side is left
    // hanging. Only the edge samples count: a hollow under the middle does not lower the limit.
    if (GetHeightRangeAt(edge, nMin, nMax, kGroundWalkable))
        lower(nMin);
    if (GetSpotHeightRange(spot("Underwater"), query, nMin, nMax, kGroundWater))
        lower(nMin);
}

bool GetStairsEnds(const PlaceQuery& query, Point& a, Point& b)
{
    PlaceQuery q = query;
    // With z 0 the returned ends carry heights relative to the object, which GetStairsConnection
    // relies on for its range.
    q.m_Pos.z = 0;
    const PlaceInfo info = GetPlaceInfo(q);
    const PlaceOctagon o = OutlinesOctagon(info, false, false, true, false);
    if (o.IsEmpty())
        return false;
    Point octagon[8];
    AssignOctagonHeights(o, octagon, info.m_Walk);
    Point corners[9];
    std::copy(octagon, octagon + 8, corners);
    // The repeated first corner lets the loop test the edge from corner 7 back to corner 0 like
    // the others.
    corners[8] = corners[0];
    const int64_t nTop = int64_t{o.m_Box.max.z} - 1;
    int best = -1;
    int64_t nBestLen = 0;
    for (int i = 0; i < 8; ++i) {
        // A missing height counts as the highest.
        if (corners[i].z < nTop || corners[i + 1].z < nTop)
            continue;
        // The longest edge with both corners at the top wins. Edges of length 0 never pass the
        // strict comparison, so the ends returned are distinct points.
        const int64_t nLen = corners[i].Dist2DSq(corners[i + 1]);
        if (nLen > nBestLen) {
            nBestLen = nLen;
            best = i;
        }
    }
    if (best < 0)
        return false;
    a = corners[best];
    b = corners[best + 1];
    return true;
}

bool GetStairsConnection(const PlaceQuery& query, bool& bConnected, int32_t& nMin, int32_t& nMax)
{
    Point a, b;
    if (!GetStairsEnds(query, a, b))
        return false;
    const int64_t dx = int64_t{b.x} - a.x, dy = int64_t{b.y} - a.y;
    const int64_t nLen = static_cast<int64_t>(ZUB::ISqrt64(static_cast<uint64_t>(dx * dx + dy * dy)));
    // An edge shorter than 20 is reduced to its midpoint, because pulling both ends in by 10 would
    // make them cross. The direction from the original edge is still used for the sideways offset
    // below.
    if (nLen < 20) {
        const Point m(Wrap((int64_t{a.x} + b.x) / 2), Wrap((int64_t{a.y} + b.y) / 2), a.z);
        a = b = Point(m.x, m.y, a.z);
    } else {
        a.x = Wrap(a.x + 10 * dx / nLen), a.y = Wrap(a.y + 10 * dy / nLen);
        b.x = Wrap(b.x - 10 * dx / nLen), b.y = Wrap(b.y - 10 * dy / nLen);
    }
    // The corners run counter-clockwise: the stairs lie to the left of a->b.
    const int64_t px = nLen ? 20 * dy / nLen : 0, py = nLen ? -20 * dx / nLen : 0;
    const auto moved = [](const Point& p, int64_t x, int64_t y) { return Point(Wrap(p.x + x), Wrap(p.y + y), p.z); };
    std::vector<Point> samples;
    std::vector<GameObject*> objects;
    // These samples lie 20 units outside the top edge: for an edge running along +x the offset is
    // (0, -20), to its right. As the edge heights are relative to the object, a top edge at 500
    // facing ground at 1500 gives 1000 in the range.
    SampleSegment(moved(a, px, py), moved(b, px, py), samples);
    if (!GetHeightRangeAt(samples, nMin, nMax, kGroundWalkable, &objects))
        return false;
    // A single sample without a walkable object breaks the connection, yet the function still
    // returns true because the range is valid.
    bConnected = std::find(objects.begin(), objects.end(), nullptr) == objects.end();
    // Must be taken before the second height query, which overwrites objects.
    const std::vector<GameObject*> far = Runs(objects);
    if (!bConnected)
        return true;
    // The opposite offset samples the stairs' own side of the edge. Its range goes to separate
    // variables so that nMin and nMax keep the ground beyond the edge.
    SampleSegment(moved(a, -px, -py), moved(b, -px, -py), samples);
    int32_t nNearMin = 0, nNearMax = 0;
    if (!GetHeightRangeAt(samples, nNearMin, nNearMax, kGroundWalkable, &objects)) {
        bConnected = false;
        return true;
    }
    int64_t nHighest = INT64_MIN, nLowest = INT64_MAX;
    for (GameObject* pObject : Runs(objects)) {
        if (!pObject)
            continue;
        // An object found on both sides means the stairs lead back onto what they already stand
        // on, which does not count as a connection.
        if (std::find(far.begin(), far.end(), pObject) != far.end()) {
            bConnected = false;
            return true;
        }
        const int32_t z = pObject->GetVisualPos(pObject->GetTime()).z;
        nHighest = std::max<int64_t>(nHighest, z);
        nLowest = std::min<int64_t>(nLowest, z);
    }
    // The objects on the stairs' side must stand within 10 units of height of each other. If none
    // was found, the start values are still in place and their difference would overflow, hence
    // the check first.
    if (nHighest != INT64_MIN && nHighest - nLowest > 10)
        bConnected = false;
    return true;
}

} // namespace ZOK
