// Polygon operations of the navigation mesh (see navOps.h).
#include "ZOK/pathfinding/navOps.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <cstdint>
#include <utility>

namespace ZOK {

namespace {

// Empties the outline and the maps and marks the caches out of date, keeping
// kind and id.
void ResetPolygon(PathPolygon& polygon)
{
    polygon.m_Outline.clear();
    polygon.m_Neighbours.clear();
    polygon.m_Edges.clear();
    polygon.Invalidate();
}

void ClearPolygonMaps(PathPolygon& polygon)
{
    polygon.m_Neighbours.clear();
    polygon.m_Edges.clear();
}

// A vertical plane through the point with the given plan normal.
NavPlane VerticalPlane(const NavVec3& normal, const NavVec3& point)
{
    NavPlane plane;
    plane.m_Normal = normal;
    plane.m_Centroid = point;
    plane.m_fD = Dot(normal, point);
    return plane;
}

NavMatrix RotationAboutPoint(const NavVec3& point, const NavVec3& axis, float fAngle)
{
    return Multiply(Multiply(NavMatrix::Translation(-point.x, -point.y, -point.z), NavMatrix::RotationAxis(axis, fAngle)),
                    NavMatrix::Translation(point.x, point.y, point.z));
}

} // namespace

void TransformPolygon(const PathPolygon& source, VertexStore& store, const NavMatrix& m, PathPolygon& out)
{
    std::vector<int32_t> outline;
    outline.reserve(source.m_Outline.size());
    for (int32_t nId : source.m_Outline)
        outline.push_back(FindOrAddVertex(store, TransformPoint(store.Get(nId), m)));
    out.m_Outline.swap(outline);
    out.Invalidate();
}

void FlattenPolygonAt(VertexStore& store, const PathPolygon& source, float fHeight, PathPolygon& out)
{
    if (source.m_nKind < 0) {
        out = source;
        return;
    }
    for (int32_t nId : source.m_Outline) {
        const NavVec3 v = store.Get(nId);
        out.m_Outline.push_back(FindOrAddVertex(store, {v.x, v.y, fHeight}));
    }
    out.m_nKind = source.m_nKind;
    out.Invalidate();
}

void TiltPolygonAlongLine(VertexStore& store, const NavVec3& p0, const NavVec3& p1, PathPolygon& polygon,
                          PathPolygon& out)
{
    const NavPlane& plane = polygon.GetPlane(store);
    NavVec3 x;
    float t = 0.0f;
    if (!LinePlaneIntersection(p1, p0, plane, x, t)) {
        out = polygon;
        return;
    }
    const NavVec3 run = p1 - p0;
    const NavVec3 d1 = Normalize(run);
    const NavVec3 d2 = Normalize({run.x, run.y, 0.0f});
    const float fAngle = ClampedAcos(Dot(d1, d2));
    const NavVec3 axis = Normalize({-d2.y, d2.x, 0.0f});
    TransformPolygon(polygon, store, RotationAboutPoint(x, axis, fAngle), out);
    out.m_nKind = polygon.m_nKind;
}

void WorldOutlineOnPlane(VertexStore& store, PathPolygon& world, PathPolygon& polygon, PathPolygon& out)
{
    if (PolygonsCoplanar(store, world, polygon)) {
        out = world;
        return;
    }
    NavMatrix m;
    UnfoldTransform(store, polygon, world, m);
    TransformPolygon(world, store, m, out);
    const NavVec3 centre = PolygonCentroid(store, out);
    std::sort(out.m_Outline.begin(), out.m_Outline.end(),
              [&](int32_t a, int32_t b) { return CompareAngleAroundPoint(store, a, b, centre); });
    out.Invalidate();
}

namespace {

// The joined outline of a and b across their shared edge, into a list that
// is neither polygon's own outline.
void JoinOutlines(const VertexStore& store, const PathPolygon& a, int32_t ea, const PathPolygon& b, int32_t eb,
                  std::vector<int32_t>& outline)
{
    outline.clear();
    const int32_t na = int32_t(a.m_Outline.size()), nb = int32_t(b.m_Outline.size());
    outline.insert(outline.end(), a.m_Outline.begin(), a.m_Outline.begin() + ea);
    for (int32_t i = NextIndex(eb, nb); i != eb; i = NextIndex(i, nb))
        outline.push_back(b.m_Outline[size_t(i)]);
    if (ea + 1 < na)
        outline.insert(outline.end(), a.m_Outline.begin() + (ea + 1), a.m_Outline.end());
    RemoveRedundantVertices(store, outline);
}

} // namespace

void JoinAlongEdge(const VertexStore& store, const PathPolygon& a, int32_t ea, const PathPolygon& b, int32_t eb,
                   PathPolygon& out)
{
    // Built aside: out may be a or b.
    std::vector<int32_t> outline;
    JoinOutlines(store, a, ea, b, eb, outline);
    out.m_Outline.swap(outline);
    out.m_nKind = a.m_nKind;
    out.Invalidate();
}

void ConvexHull(const VertexStore& store, PathPolygon& source, PathPolygon& out)
{
    std::vector<int32_t>& s = source.m_Outline;
    std::vector<int32_t> hull;
    if (!s.empty()) {
        std::swap(s[0], s[size_t(LowestVertex(store, source))]);
        const NavVec3 pivot = store.Get(s[0]);
        const NavVec3 direction{1.0f, 0.0f, 0.0f};
        std::sort(s.begin() + 1, s.end(),
                  [&](int32_t a, int32_t b) { return CompareAngleFromDirection(store, a, b, pivot, direction); });
        for (size_t i = 0; i < s.size() && i < 2; ++i)
            hull.push_back(s[i]);
        for (size_t i = 2; i < s.size(); ++i) {
            const NavVec3& c = store.Get(s[i]);
            const float fTurn = Orient2D(store.Get(hull[hull.size() - 2]), store.Get(hull.back()), c);
            if (fTurn > kNavEpsilon) {
                hull.push_back(s[i]);
            } else if (fTurn < -kNavEpsilon) {
                while (hull.size() > 2) {
                    hull.pop_back();
                    if (Orient2D(store.Get(hull[hull.size() - 2]), store.Get(hull.back()), c) > kNavEpsilon)
                        break;
                }
                hull.push_back(s[i]);
            } else {
                hull.back() = s[i];
            }
        }
    }
    out.m_Outline.swap(hull);
    out.m_nKind = source.m_nKind;
    out.Invalidate();
}

void OffsetOutline(VertexStore& store, PathPolygon& out, const PathPolygon& source, float r)
{
    out.m_nKind = source.m_nKind;
    ResetPolygon(out);
    const size_t n = source.m_Outline.size();
    for (size_t i = 0; i < n; ++i) {
        const NavVec3 v = store.Get(source.m_Outline[i]);
        const NavVec3 p = store.Get(source.m_Outline[(i + n - 1) % n]);
        const NavVec3 q = store.Get(source.m_Outline[(i + 1) % n]);
        const NavVec3 u = Normalize(p - v), w = Normalize(q - v), s = Normalize(u + w);
        out.m_Outline.push_back(FindOrAddVertex(store, v + NavVec3{-u.y, u.x, 0.0f} * r));
        out.m_Outline.push_back(FindOrAddVertex(store, v - s * r));
        out.m_Outline.push_back(FindOrAddVertex(store, v + NavVec3{w.y, -w.x, 0.0f} * r));
    }
}

void OffsetPolygonList(VertexStore& store, const PolygonList& polygons, PolygonList& out, float fDistance)
{
    for (const PathPolygon& polygon : polygons) {
        out.emplace_back();
        OffsetOutline(store, out.back(), polygon, fDistance);
    }
}

namespace {

// The neighbourhood of one polygon list in flat form. Polygon q is a
// neighbour of p across p's first edge whose two ends are both vertices of q
// (ids compared, no position test). The relation need not be symmetric.
//
// Every outline position of the list is keyed (vertex id, position) and the
// keys sorted once: each vertex's entries form one run, in ascending
// polygon order since positions are numbered polygon after polygon. An
// edge's candidates are the polygons in both of its ends' runs. Each
// polygon's neighbours are kept sorted by id, so merging walks them in
// ascending id and finds the way back by binary search. The tables are
// reused from one pass to the next, so a merge allocates only while its
// lists grow.
class ListNeighbourhood {
public:
    struct Link {
        int32_t m_nNeighbour;
        int32_t m_nEdge;
    };

    void Build(const PolygonList& polygons)
    {
        m_Keys.clear();
        m_PolygonAt.clear();
        for (size_t i = 0; i < polygons.size(); ++i)
            for (int32_t nId : polygons[i].m_Outline) {
                m_Keys.push_back(uint64_t(uint32_t(nId)) << 32 | m_PolygonAt.size());
                m_PolygonAt.push_back(uint32_t(i));
            }
        std::sort(m_Keys.begin(), m_Keys.end());
        // The polygon of each sorted entry, and each position's run.
        m_Users.resize(m_Keys.size());
        m_Runs.resize(m_Keys.size());
        for (size_t nStart = 0; nStart < m_Keys.size();) {
            size_t nEnd = nStart;
            while (nEnd < m_Keys.size() && m_Keys[nEnd] >> 32 == m_Keys[nStart] >> 32)
                ++nEnd;
            for (size_t k = nStart; k < nEnd; ++k) {
                const uint32_t nPosition = uint32_t(m_Keys[k]);
                m_Users[k] = m_PolygonAt[nPosition];
                m_Runs[nPosition] = {uint32_t(nStart), uint32_t(nEnd)};
            }
            nStart = nEnd;
        }

        m_Links.clear();
        m_First.assign(polygons.size() + 1, 0);
        size_t nPosition = 0;
        for (size_t i = 0; i < polygons.size(); ++i) {
            m_First[i] = m_Links.size();
            const size_t n = polygons[i].m_Outline.size();
            for (size_t e = 0; e < n; ++e) {
                auto [from, fromEnd] = m_Runs[nPosition + e];
                auto [to, toEnd] = m_Runs[nPosition + (e + 1 < n ? e + 1 : 0)];
                // Both runs ascend by polygon: walk them side by side. A
                // polygon using a vertex twice may give a link twice; the
                // sort below drops the copy.
                while (from < fromEnd && to < toEnd) {
                    const uint32_t nFrom = m_Users[from], nTo = m_Users[to];
                    if (nFrom < nTo) {
                        ++from;
                    } else if (nTo < nFrom) {
                        ++to;
                    } else {
                        if (nFrom != i)
                            m_Links.push_back({int32_t(nFrom), int32_t(e)});
                        ++from;
                        ++to;
                    }
                }
            }
            nPosition += n;
            // By neighbour, then edge; the first entry of each neighbour is
            // its first edge.
            const auto begin = m_Links.begin() + std::ptrdiff_t(m_First[i]);
            std::sort(begin, m_Links.end(), [](const Link& x, const Link& y) {
                return x.m_nNeighbour != y.m_nNeighbour ? x.m_nNeighbour < y.m_nNeighbour : x.m_nEdge < y.m_nEdge;
            });
            m_Links.erase(std::unique(begin, m_Links.end(),
                                      [](const Link& x, const Link& y) { return x.m_nNeighbour == y.m_nNeighbour; }),
                          m_Links.end());
        }
        m_First[polygons.size()] = m_Links.size();
    }

    // The neighbours of polygon i in ascending id.
    const Link* Begin(size_t i) const { return m_Links.data() + m_First[i]; }
    const Link* End(size_t i) const { return m_Links.data() + m_First[i + 1]; }

    // Polygon i's edge toward polygon j, -1 when j is not its neighbour.
    int32_t EdgeToward(size_t i, size_t j) const
    {
        const Link* pEnd = End(i);
        const Link* p = std::lower_bound(Begin(i), pEnd, int32_t(j),
                                         [](const Link& link, int32_t n) { return link.m_nNeighbour < n; });
        return p != pEnd && p->m_nNeighbour == int32_t(j) ? p->m_nEdge : -1;
    }

private:
    std::vector<uint64_t> m_Keys;                      // vertex id << 32 | outline position, sorted
    std::vector<uint32_t> m_PolygonAt;                 // polygon of each outline position
    std::vector<uint32_t> m_Users;                     // polygon of each sorted key
    std::vector<std::pair<uint32_t, uint32_t>> m_Runs; // each outline position's run of sorted keys
    std::vector<Link> m_Links;                         // every polygon's neighbours, polygon after polygon
    std::vector<size_t> m_First;                       // start of each polygon's links; one past the last at the end
};

} // namespace

void RebuildListNeighbourhood(const VertexStore& store, PolygonList& polygons)
{
    ListNeighbourhood neighbourhood;
    neighbourhood.Build(polygons);
    std::vector<ListNeighbourhood::Link> byEdge;
    for (size_t i = 0; i < polygons.size(); ++i) {
        PathPolygon& polygon = polygons[i];
        polygon.m_nId = int32_t(i);
        polygon.m_Reference = PolygonCentroid(store, polygon);
        ClearPolygonMaps(polygon);
        // Neighbours come in ascending id, so each map is filled at its end.
        byEdge.assign(neighbourhood.Begin(i), neighbourhood.End(i));
        for (const ListNeighbourhood::Link& link : byEdge)
            polygon.m_Neighbours.emplace_hint(polygon.m_Neighbours.end(), link.m_nNeighbour, link.m_nEdge);
        std::stable_sort(byEdge.begin(), byEdge.end(),
                         [](const auto& x, const auto& y) { return x.m_nEdge < y.m_nEdge; });
        for (const ListNeighbourhood::Link& link : byEdge)
            polygon.m_Edges.emplace_hint(polygon.m_Edges.end(), link.m_nEdge, std::vector<int32_t>())
                ->second.push_back(link.m_nNeighbour);
    }
}

void MergePolygons(const VertexStore& store, PolygonList& input, PolygonList& output)
{
    if (input.size() == 1) {
        input.swap(output);
        return;
    }
    PolygonList a, b;
    a.swap(input);
    input.clear();
    b.reserve(a.size());
    ListNeighbourhood neighbourhood;
    std::vector<uint8_t> taken;
    // The join under test; its outline's storage is reused after a join is
    // rejected.
    PathPolygon joined;
    for (int nPass = 1;; ++nPass) {
        // Each polygon's id is its position in this pass; only the polygons
        // that stay unmerged keep it (and their centroid as reference).
        neighbourhood.Build(a);
        taken.assign(a.size(), 0);
        for (size_t t = 0; t < a.size(); ++t) {
            if (taken[t])
                continue;
            taken[t] = 1;
            PathPolygon& polygon = a[t];
            bool bMerged = false;
            for (const ListNeighbourhood::Link* p = neighbourhood.Begin(t); p != neighbourhood.End(t); ++p) {
                const size_t nOther = size_t(p->m_nNeighbour);
                const PathPolygon& other = a[nOther];
                if (taken[nOther] || other.m_nKind != polygon.m_nKind)
                    continue;
                const int32_t nBack = neighbourhood.EdgeToward(nOther, t);
                if (nBack < 0)
                    continue;
                JoinOutlines(store, polygon, p->m_nEdge, other, nBack, joined.m_Outline);
                joined.m_nKind = polygon.m_nKind;
                joined.Invalidate();
                if (IsConvex(store, joined) && IsPlanar(store, joined)) {
                    b.push_back(std::move(joined));
                    joined = PathPolygon();
                    taken[nOther] = 1;
                    bMerged = true;
                    break;
                }
            }
            if (!bMerged) {
                polygon.m_nId = int32_t(t);
                polygon.m_Reference = PolygonCentroid(store, polygon);
                ClearPolygonMaps(polygon);
                b.push_back(std::move(polygon));
            }
        }
        if (nPass == 100 || b.size() >= a.size())
            break;
        a.swap(b);
        b.clear();
    }
    output.swap(b);
}

void BuildWings(VertexStore& store, PolygonList& polygons, float fLength, PolygonList& out)
{
    RebuildListNeighbourhood(store, polygons);
    for (PathPolygon& polygon : polygons) {
        const NavVec3 normal = polygon.GetPlane(store).m_Normal;
        const NavVec3 centroid = polygon.m_Reference;
        const int32_t n = int32_t(polygon.m_Outline.size());
        for (int32_t i = 0; i < n; ++i) {
            const auto edge = polygon.m_Edges.find(i);
            if (edge != polygon.m_Edges.end() && !edge->second.empty())
                continue;
            const int32_t nA = polygon.m_Outline[size_t(i)], nB = polygon.m_Outline[size_t(NextIndex(i, n))];
            const NavVec3 a = store.Get(nA), b = store.Get(nB);
            const NavVec3 e = b - a;
            NavVec3 o = Normalize(Cross(e, normal));
            // The wing leaves the polygon: turn it round when it points
            // toward the polygon's centre.
            if (Dot(o, centroid - a) > 0.0f)
                o = o * -1.0f;
            const NavVec3 tilted =
                TransformPoint(o * fLength, NavMatrix::RotationAxis(Normalize(e), std::numbers::pi_v<float> / 4.0f));
            PathPolygon wing;
            wing.m_nKind = polygon.m_nKind;
            wing.m_Outline = {nA, FindOrAddVertex(store, a + tilted), FindOrAddVertex(store, b + tilted), nB};
            out.push_back(std::move(wing));
        }
    }
}

void SplitByPlane(PathPolygon& negative, PathPolygon& positive, const PathPolygon& polygon, const NavPlane& plane,
                  VertexStore& store)
{
    negative.m_nKind = positive.m_nKind = polygon.m_nKind;
    ResetPolygon(negative);
    ResetPolygon(positive);
    const std::vector<int32_t>& w = polygon.m_Outline;
    if (w.empty())
        return;
    int32_t nPrev = w.back();
    int nPrevClass = ClassifyPointPlane(plane, store.Get(nPrev));
    auto crossing = [&](const NavVec3& p0, const NavVec3& p1) {
        NavVec3 point = p0;
        SegmentPlaneCrossing(store, p0, p1, plane, point);
        return FindOrAddVertex(store, point);
    };
    for (int32_t nId : w) {
        const NavVec3 v = store.Get(nId);
        const int nClass = ClassifyPointPlane(plane, v);
        if (nClass == 0) {
            positive.m_Outline.push_back(nId);
            if (nPrevClass == -1)
                negative.m_Outline.push_back(nId);
        } else if (nClass == 1) {
            if (nPrevClass == -1) {
                const int32_t nCross = crossing(v, store.Get(nPrev));
                positive.m_Outline.push_back(nCross);
                negative.m_Outline.push_back(nCross);
            }
            positive.m_Outline.push_back(nId);
        } else {
            if (nPrevClass == 1) {
                const int32_t nCross = crossing(store.Get(nPrev), v);
                positive.m_Outline.push_back(nCross);
                negative.m_Outline.push_back(nCross);
            } else if (nPrevClass == 0) {
                negative.m_Outline.push_back(nPrev);
            }
            negative.m_Outline.push_back(nId);
        }
        nPrev = nId;
        nPrevClass = nClass;
    }
    for (PathPolygon* pPart : {&negative, &positive}) {
        RemoveRepeatedIds(pPart->m_Outline);
        if (pPart->m_Outline.size() < 3)
            pPart->m_Outline.clear();
    }
}

void SubtractConvex(PathPolygon& subject, PathPolygon& clipper, VertexStore& store, PolygonList& out)
{
    if (subject.m_Outline.empty())
        return;
    if (clipper.m_Outline.empty() || !BoxesOverlap2D(subject.GetBox(store), clipper.GetBox(store))) {
        out.push_back(subject);
        return;
    }
    // The splits read only the outline and the kind: the subject's neighbour
    // maps, which a mesh polygon carries, are not copied.
    PathPolygon rest;
    rest.m_nKind = subject.m_nKind;
    rest.m_Outline = subject.m_Outline;
    // The inside part becomes the rest by exchanging outlines, so the two
    // keep their storage from one edge to the next; an outside part that is
    // kept leaves with its own.
    PathPolygon outside, inside;
    const std::vector<int32_t>& c = clipper.m_Outline;
    for (size_t i = 0; i < c.size(); ++i) {
        const NavVec3 c0 = store.Get(c[i]), c1 = store.Get(c[(i + 1) % c.size()]);
        const NavVec3 normal = Normalize({-(c1.y - c0.y), c1.x - c0.x, 0.0f});
        SplitByPlane(outside, inside, rest, VerticalPlane(normal, (c0 + c1) * 0.5f), store);
        if (!outside.m_Outline.empty()) {
            out.push_back(std::move(outside));
            outside = PathPolygon();
        }
        if (inside.m_Outline.empty())
            return;
        rest.m_Outline.swap(inside.m_Outline);
    }
}

void SubtractConvexOnPlane(PathPolygon& subject, PathPolygon& clipper, PathPolygon& world, VertexStore& store,
                           PolygonList& out)
{
    ClearPolygonMaps(subject);
    ClearPolygonMaps(clipper);
    if (!PolygonsCoplanar(store, clipper, subject)) {
        out.push_back(subject);
        return;
    }
    NavMatrix m = NavMatrix::Identity();
    if (!PolygonsCoplanar(store, world, subject))
        UnfoldTransform(store, world, subject, m);
    NavMatrix back;
    if (!Inverse(m, back)) {
        out.push_back(subject);
        return;
    }
    PathPolygon flatSubject, flatClipper;
    flatSubject.m_nKind = subject.m_nKind;
    flatClipper.m_nKind = clipper.m_nKind;
    TransformPolygon(subject, store, m, flatSubject);
    TransformPolygon(clipper, store, m, flatClipper);
    PolygonList pieces;
    SubtractConvex(flatSubject, flatClipper, store, pieces);
    for (const PathPolygon& piece : pieces) {
        PathPolygon restored;
        TransformPolygon(piece, store, back, restored);
        restored.m_nKind = subject.m_nKind;
        out.push_back(std::move(restored));
    }
}

void CollectOverlapping(const VertexStore& store, PolygonList& polygons, const NavBox& box, PolygonList& out)
{
    for (PathPolygon& polygon : polygons)
        if (!polygon.m_Outline.empty() && BoxesOverlap2D(polygon.GetBox(store), box))
            out.push_back(polygon);
}

void CutByBox(VertexStore& store, PolygonList& result, const NavBox& box, const PolygonList& source,
              bool bKeepInsideOnly)
{
    const NavPlane sides[4] = {
        VerticalPlane({1.0f, 0.0f, 0.0f}, {box.m_fMinX, 0.0f, 0.0f}),
        VerticalPlane({0.0f, -1.0f, 0.0f}, {0.0f, box.m_fMaxY, 0.0f}),
        VerticalPlane({-1.0f, 0.0f, 0.0f}, {box.m_fMaxX, 0.0f, 0.0f}),
        VerticalPlane({0.0f, 1.0f, 0.0f}, {0.0f, box.m_fMinY, 0.0f}),
    };
    // The first side splits the source list itself: the pieces take only
    // outlines and kinds, so the polygons (and their maps) are not copied.
    PolygonList current;
    const PolygonList* pCurrent = &source;
    for (const NavPlane& side : sides) {
        PolygonList next;
        for (const PathPolygon& polygon : *pCurrent) {
            PathPolygon outside, inside;
            SplitByPlane(outside, inside, polygon, side, store);
            if (!inside.m_Outline.empty())
                next.push_back(std::move(inside));
            if (!bKeepInsideOnly && !outside.m_Outline.empty())
                next.push_back(std::move(outside));
        }
        current.swap(next);
        pCurrent = &current;
    }
    result.swap(current);
}

void CutByGrownBox(VertexStore& store, const NavBox& box, PathPolygon& subject, PolygonList& out)
{
    ClearPolygonMaps(subject);
    if (subject.m_Outline.empty() || !BoxesOverlap2D(subject.GetBox(store), box)) {
        out.push_back(subject);
        return;
    }
    NavBox grown = box;
    grown.m_fMinX -= 20.0f;
    grown.m_fMinY -= 20.0f;
    grown.m_fMaxX += 20.0f;
    grown.m_fMaxY += 20.0f;
    PolygonList pieces;
    CutByBox(store, pieces, grown, {subject}, false);
    for (PathPolygon& piece : pieces)
        out.push_back(std::move(piece));
}

namespace {

// The crossings of a polygon's edges with a plane, as vertex ids.
std::vector<int32_t> PlaneCrossings(VertexStore& store, const PathPolygon& polygon, const NavPlane& plane)
{
    std::vector<int32_t> ids;
    const std::vector<int32_t>& w = polygon.m_Outline;
    for (size_t k = 0; k < w.size(); ++k) {
        NavVec3 point;
        if (SegmentPlaneCrossing(store, store.Get(w[k]), store.Get(w[(k + 1) % w.size()]), plane, point))
            ids.push_back(FindOrAddVertex(store, point));
    }
    RemoveRepeatedIds(ids);
    return ids;
}

// The point lies within the segment: between its end heights (or the
// segment is level) and between its ends on its dominant axis.
bool WithinSegment(const NavVec3& p, const NavVec3& s0, const NavVec3& s1)
{
    if (s0.z != s1.z && !(p.z >= std::min(s0.z, s1.z) && p.z <= std::max(s0.z, s1.z)))
        return false;
    return IsBetweenOnAxis(s0, p, s1, 0.0f);
}

} // namespace

bool PolygonIntersectionSegment(VertexStore& store, PathPolygon& a, PathPolygon& b, int32_t& nEnd1, int32_t& nEnd2)
{
    if (a.m_Outline.empty() || b.m_Outline.empty() || !BoxesOverlap2D(a.GetBox(store), b.GetBox(store)))
        return false;
    const NavPlane planeA = a.GetPlane(store);
    const NavPlane planeB = b.GetPlane(store);
    NavLine line;
    if (!PlanesIntersection(planeA, planeB, line))
        return false;
    const std::vector<int32_t> sa = PlaneCrossings(store, a, planeB);
    if (sa.size() != 2)
        return false;
    const std::vector<int32_t> sb = PlaneCrossings(store, b, planeA);
    if (sb.size() != 2)
        return false;
    const NavVec3 a0 = store.Get(sa[0]), a1 = store.Get(sa[1]), b0 = store.Get(sb[0]), b1 = store.Get(sb[1]);
    const bool bA0 = WithinSegment(a0, b0, b1), bA1 = WithinSegment(a1, b0, b1);
    const bool bB0 = WithinSegment(b0, a0, a1), bB1 = WithinSegment(b1, a0, a1);
    int32_t nFirst = 0, nSecond = 0;
    if (bA0 && bA1) {
        nFirst = sa[1];
        nSecond = sa[0];
    } else if (bB0 && bB1) {
        nFirst = sb[1];
        nSecond = sb[0];
    } else if (bA0) {
        nSecond = sa[0];
        nFirst = bB0 ? sb[0] : sb[1];
    } else if (bA1) {
        nSecond = sa[1];
        nFirst = bB0 ? sb[0] : sb[1];
    } else {
        return false;
    }
    nEnd1 = nFirst;
    nEnd2 = nSecond;
    return nFirst != nSecond;
}

} // namespace ZOK
