#include "ZOK/pathfinding/navPath.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "ZOK/pathfinding/navGeometry.h"
#include "ZOK/pathfinding/navOps.h"
#include "ZOK/world/geMap.h"
#include "ZOK/world/geRealm.h"
#include "ZOK/world/geSession.h"
#include "ZOK/world/geTerrain.h"

namespace ZOK {

namespace {

struct NavPathRegistration {
    NavPathRegistration()
    {
        auto* pFactory = ZUB::CPersistFactory::Get();
        pFactory->Register(GeometricPathfinder().GetClassTag(),
                           []() -> ZUB::IPersistent* { return new GeometricPathfinder(); });
        pFactory->Register(GeometricPath().GetClassTag(), []() -> ZUB::IPersistent* { return new GeometricPath(); });
    }
} s_NavPathRegistration;

constexpr int32_t kNavSearchBudget = 10000;
constexpr uint32_t kClosed = 0xFFFFFFFFu;
// A point without height is searched at this height.
constexpr float kNoHeight = 2147483647.0f;

float Distance2D(const NavVec3& a, const NavVec3& b)
{
    const float dx = a.x - b.x, dy = a.y - b.y;
    return std::sqrt(dx * dx + dy * dy);
}

// A non-negative float distance truncated toward zero.
uint32_t TruncateCost(float f)
{
    if (!(f > 0.0f))
        return 0;
    return f >= 4294967040.0f ? 0xFFFFFF00u : static_cast<uint32_t>(f);
}

NavVec3 ToNavVec3(const ZUB::Point& p)
{
    return {static_cast<float>(p.x), static_cast<float>(p.y), p.HasZ() ? static_cast<float>(p.z) : kNoHeight};
}

// Truncated toward zero and kept within the int32 range.
int32_t TruncateCoordinate(float f)
{
    if (!(f > -2147483520.0f))
        return f != f ? 0 : INT32_MIN + 128;
    if (!(f < 2147483520.0f))
        return INT32_MAX - 128;
    return static_cast<int32_t>(f);
}

// The index of the polygon's edge shared with the polygon of that id; -1
// when they are not neighbours.
int32_t EdgeToward(const PathPolygon& polygon, int32_t nNeighbourId)
{
    auto it = polygon.m_Neighbours.find(nNeighbourId);
    if (it == polygon.m_Neighbours.end() || it->second < 0 || size_t(it->second) >= polygon.m_Outline.size())
        return -1;
    return it->second;
}

NavVec3 EdgeStart(const VertexStore& store, const PathPolygon& polygon, int32_t nEdge)
{
    return store.Get(polygon.m_Outline[size_t(nEdge)]);
}

NavVec3 EdgeEnd(const VertexStore& store, const PathPolygon& polygon, int32_t nEdge)
{
    return store.Get(polygon.m_Outline[(size_t(nEdge) + 1) % polygon.m_Outline.size()]);
}

// Midpoint (3-D) of the polygon's edge toward a neighbour; false when there
// is none.
bool PortalMidpoint(const VertexStore& store, const PathPolygon& polygon, int32_t nNeighbourId, NavVec3& out)
{
    const int32_t nEdge = EdgeToward(polygon, nNeighbourId);
    if (nEdge < 0)
        return false;
    out = (EdgeStart(store, polygon, nEdge) + EdgeEnd(store, polygon, nEdge)) * 0.5f;
    return true;
}

// The polygon A* over the mesh's adjacency. Nodes live in the mesh's node
// map (one per polygon id); the open list is a binary min-heap on g + h,
// summed and compared as unsigned 32-bit values, with each open node's heap
// position kept so a cheaper route can move it up.
class CorridorSearch {
public:
    CorridorSearch(NavMesh& mesh, const NavVec3& start, const NavVec3& destination, int32_t nDestinationId)
        : m_Mesh(mesh), m_Store(GetNavVertexStore()), m_Start(start), m_Destination(destination),
          m_nDestinationId(nDestinationId)
    {
    }

    // From the start polygon; the destination's node when reached, else the
    // node nearest the destination by its heuristic.
    NavSearchNode* Run(const NavLocation& startAt, bool& bReached)
    {
        bReached = false;
        m_Open.clear();
        m_Positions.clear();
        int32_t nBudget = kNavSearchBudget;

        PathPolygon& startPolygon = m_Mesh.GetPolygon(startAt);
        NavSearchNode& start = m_Mesh.m_NodeMap[startPolygon.m_nId];
        start.m_nPolygonId = startPolygon.m_nId;
        start.m_nSectorX = startAt.m_nSectorX;
        start.m_nSectorY = startAt.m_nSectorY;
        start.m_nIndex = startAt.m_nIndex;
        start.m_nG = 0;
        start.m_pParent = nullptr;
        start.m_nH = TruncateCost(Distance2D(m_Destination, startPolygon.m_Reference));
        Push(&start);
        NavSearchNode* pBest = &start;
        uint32_t nBestH = start.m_nH;

        for (;;) {
            if (m_Open.empty())
                return pBest;
            NavSearchNode* pNode = Pop();
            if (nBudget == 0)
                return pBest;
            --nBudget;
            if (pNode->m_nPolygonId == m_nDestinationId) {
                bReached = true;
                return pNode;
            }
            Expand(*pNode);
            if (pNode->m_nH < nBestH) {
                pBest = pNode;
                nBestH = pNode->m_nH;
            }
            pNode->m_nH = kClosed;
        }
    }

private:
    PathPolygon* PolygonOf(const NavSearchNode& node)
    {
        if (node.m_nSectorX < 0 || node.m_nSectorX >= kNavSectorsPerSide || node.m_nSectorY < 0 ||
            node.m_nSectorY >= kNavSectorsPerSide)
            return nullptr;
        PolygonList& list = m_Mesh.m_CurrentLists[size_t(node.m_nSectorX * kNavSectorsPerSide + node.m_nSectorY)];
        return node.m_nIndex >= 0 && size_t(node.m_nIndex) < list.size() ? &list[size_t(node.m_nIndex)] : nullptr;
    }

    void Expand(NavSearchNode& node)
    {
        PathPolygon* pPolygon = PolygonOf(node);
        if (!pPolygon)
            return;
        // Where the walker enters this polygon: the portal from the parent,
        // or the start.
        NavVec3 entry = m_Start;
        if (node.m_pParent && !PortalMidpoint(m_Store, *pPolygon, node.m_pParent->m_nPolygonId, entry)) {
            const PathPolygon* pParent = PolygonOf(*node.m_pParent);
            if (!pParent || !PortalMidpoint(m_Store, *pParent, node.m_nPolygonId, entry))
                entry = m_Start;
        }
        for (const auto& [nId, nEdge] : pPolygon->m_Neighbours) {
            (void)nEdge;
            if (nId < 0 || size_t(nId) >= m_Mesh.m_IdTable.size())
                continue;
            const NavIdEntry& at = m_Mesh.m_IdTable[size_t(nId)];
            NavSearchNode probe;
            probe.m_nSectorX = at.m_nSectorX;
            probe.m_nSectorY = at.m_nSectorY;
            probe.m_nIndex = at.m_nIndex;
            const PathPolygon* pNeighbour = PolygonOf(probe);
            if (!pNeighbour)
                continue;
            NavVec3 portal;
            if (!PortalMidpoint(m_Store, *pPolygon, nId, portal))
                continue; // an edge index outside the outline
            float fCost = Distance2D(entry, portal);
            if (nId == m_nDestinationId)
                fCost += Distance2D(portal, m_Destination);
            const uint32_t nG = TruncateCost(fCost) + node.m_nG;

            NavSearchNode& next = m_Mesh.m_NodeMap[nId];
            if (next.m_nG <= nG)
                continue;
            auto itOpen = m_Positions.find(&next);
            if (itOpen != m_Positions.end()) {
                next.m_nG = nG;
                next.m_pParent = &node;
                SiftUp(itOpen->second);
                continue;
            }
            // Fresh, or closed and reopened by a cheaper route.
            next.m_nPolygonId = nId;
            next.m_nSectorX = at.m_nSectorX;
            next.m_nSectorY = at.m_nSectorY;
            next.m_nIndex = at.m_nIndex;
            next.m_nG = nG;
            next.m_pParent = &node;
            next.m_nH = TruncateCost(Distance2D(m_Destination, pNeighbour->m_Reference));
            Push(&next);
        }
    }

    static uint32_t Key(const NavSearchNode* p) { return p->m_nG + p->m_nH; }

    void Place(size_t i, NavSearchNode* p)
    {
        m_Open[i] = p;
        m_Positions[p] = i;
    }
    void SiftUp(size_t i)
    {
        NavSearchNode* p = m_Open[i];
        while (i > 0) {
            const size_t nParent = (i - 1) / 2;
            if (!(Key(p) < Key(m_Open[nParent])))
                break;
            Place(i, m_Open[nParent]);
            i = nParent;
        }
        Place(i, p);
    }
    void SiftDown(size_t i)
    {
        NavSearchNode* p = m_Open[i];
        const size_t n = m_Open.size();
        for (;;) {
            size_t nChild = 2 * i + 1;
            if (nChild >= n)
                break;
            if (nChild + 1 < n && Key(m_Open[nChild + 1]) < Key(m_Open[nChild]))
                ++nChild;
            if (!(Key(m_Open[nChild]) < Key(p)))
                break;
            Place(i, m_Open[nChild]);
            i = nChild;
        }
        Place(i, p);
    }
    void Push(NavSearchNode* p)
    {
        m_Open.push_back(p);
        SiftUp(m_Open.size() - 1);
    }
    NavSearchNode* Pop()
    {
        NavSearchNode* pTop = m_Open.front();
        m_Positions.erase(pTop);
        NavSearchNode* pLast = m_Open.back();
        m_Open.pop_back();
        if (!m_Open.empty()) {
            m_Open[0] = pLast;
            SiftDown(0);
        }
        return pTop;
    }

    NavMesh& m_Mesh;
    const VertexStore& m_Store;
    NavVec3 m_Start;
    NavVec3 m_Destination;
    int32_t m_nDestinationId;
    std::vector<NavSearchNode*> m_Open;
    std::unordered_map<NavSearchNode*, size_t> m_Positions;
};

// The point moved vertically onto the plane; unchanged when the plane is
// (nearly) vertical. Solved directly for z: a point without height lies at
// 2147483647, where a float difference of heights would lose every digit.
NavVec3 ProjectVertically(const NavVec3& p, const NavPlane& plane)
{
    const NavVec3& n = plane.m_Normal;
    if (std::fabs(n.z * 1000.0f) < kNavEpsilon)
        return p;
    const double z = (double(plane.m_fD) - double(n.x) * p.x - double(n.y) * p.y) / double(n.z);
    return {p.x, p.y, static_cast<float>(z)};
}

// The funnel pass over a corridor unfolded into one plane.
class CorridorStraightener {
public:
    CorridorStraightener(std::vector<PathPolygon>& corridor, std::vector<NavVec3>& out)
        : m_Store(GetNavVertexStore()), m_Corridor(corridor), m_Out(out)
    {
    }

    void Run(const NavVec3& start, const NavVec3& destination)
    {
        const int32_t n = static_cast<int32_t>(m_Corridor.size());
        const NavVec3 s = ProjectVertically(start, m_Corridor.front().GetPlane(m_Store));
        const NavVec3 d = ProjectVertically(destination, m_Corridor.back().GetPlane(m_Store));
        BuildTransforms();
        const NavVec3 s1 = TransformPoint(s, m_Unfold[0]);
        const NavVec3 d1 = TransformPoint(d, m_Unfold[size_t(n - 1)]);

        m_Portals.assign(size_t(n), Portal{});
        NavVec3 apex = s1, left = s1, right = s1;
        int32_t nApex = 0, nLeft = 0, nRight = 0;
        AppendApex(apex, nApex);
        int32_t k = 0;
        while (k <= n - 1) {
            NavVec3 a, b;
            if (k == n - 1) {
                a = b = d1;
            } else if (!PortalEnds(k, apex, a, b)) {
                ++k;
                continue;
            }
            const int nA = ClassifyAgainstWedge(apex, left, right, a);
            const int nB = ClassifyAgainstWedge(apex, left, right, b);
            if (nA == kBeyondLeft && nB == kBeyondLeft) {
                k = Jump(apex, nApex, left, nLeft);
                right = left;
                nRight = nLeft;
                continue;
            }
            if (nA == kBeyondRight && nB == kBeyondRight) {
                k = Jump(apex, nApex, right, nRight);
                left = right;
                nLeft = nRight;
                continue;
            }
            if (nA == kInside) {
                left = a;
                nLeft = k + 1;
            }
            if (nB == kInside) {
                right = b;
                nRight = k + 1;
            }
            ++k;
        }
        AppendCrossings(apex, d1, nApex, n - 2);
        m_Out.push_back(d);
    }

private:
    // ClassifyAgainstWedge(apex, left, right, p): where p lies against the
    // funnel.
    static constexpr int kInside = 0;
    static constexpr int kBeyondLeft = -1;
    static constexpr int kBeyondRight = 1;

    struct Portal {
        NavVec3 a, b;
        bool bKnown = false;
    };

    // M[0] lays the first polygon onto the world outline; each next one is
    // laid onto its predecessor's plane, then follows the predecessor's
    // transform.
    void BuildTransforms()
    {
        const size_t n = m_Corridor.size();
        m_Unfold.assign(n, NavMatrix::Identity());
        m_Fold.assign(n, NavMatrix::Identity());
        UnfoldTransform(m_Store, GetNavWorldOutline(), m_Corridor[0], m_Unfold[0]);
        for (size_t i = 1; i < n; ++i) {
            PathPolygon& a = m_Corridor[i - 1];
            PathPolygon& b = m_Corridor[i];
            NavMatrix step = NavMatrix::Identity();
            const bool bTerrainA = a.m_nKind >= 0, bTerrainB = b.m_nKind >= 0;
            if (bTerrainA == bTerrainB) {
                UnfoldTransform(m_Store, a, b, step);
            } else if (!bTerrainA) {
                // Surface to terrain: the terrain taken flat at the height
                // where the surface's shared edge starts.
                const int32_t nEdge = EdgeToward(a, b.m_nId);
                const float z = nEdge >= 0 ? EdgeStart(m_Store, a, nEdge).z : a.GetPlane(m_Store).m_Centroid.z;
                PathPolygon flat;
                FlattenPolygonAt(GetNavVertexStore(), b, z, flat);
                UnfoldTransform(m_Store, a, flat, step);
            } else {
                // Terrain to surface: the surface laid onto the terrain
                // taken flat at its shared edge's height, then lowered by it.
                const int32_t nEdge = EdgeToward(b, a.m_nId);
                const float z = nEdge >= 0 ? EdgeStart(m_Store, b, nEdge).z : b.GetPlane(m_Store).m_Centroid.z;
                PathPolygon flat;
                FlattenPolygonAt(GetNavVertexStore(), a, z, flat);
                NavMatrix unfold = NavMatrix::Identity();
                UnfoldTransform(m_Store, flat, b, unfold);
                step = Multiply(unfold, NavMatrix::Translation(0.0f, 0.0f, -z));
            }
            m_Unfold[i] = Multiply(step, m_Unfold[i - 1]);
        }
        for (size_t i = 0; i < n; ++i)
            if (!Inverse(m_Unfold[i], m_Fold[i]))
                m_Fold[i] = NavMatrix::Identity();
    }

    // The unfolded ends of portal k (the edge of polygon k toward polygon
    // k + 1): a the edge's second vertex, b its first, exchanged when the
    // apex lies on the far side of a->b. Remembered for the crossings.
    bool PortalEnds(int32_t k, const NavVec3& apex, NavVec3& a, NavVec3& b)
    {
        const PathPolygon& polygon = m_Corridor[size_t(k)];
        const int32_t nEdge = EdgeToward(polygon, m_Corridor[size_t(k) + 1].m_nId);
        if (nEdge < 0)
            return false;
        const NavMatrix& m = m_Unfold[size_t(k)];
        a = TransformPoint(EdgeEnd(m_Store, polygon, nEdge), m);
        b = TransformPoint(EdgeStart(m_Store, polygon, nEdge), m);
        if (!IsNotRight(a, apex, b))
            std::swap(a, b);
        m_Portals[size_t(k)] = Portal{a, b, true};
        return true;
    }

    // The funnel point becomes the apex: the crossings on the way there are
    // emitted, then the new apex. The cursor goes on at the point's index.
    int32_t Jump(NavVec3& apex, int32_t& nApex, const NavVec3& to, int32_t nTo)
    {
        AppendCrossings(apex, to, nApex, nTo - 2);
        apex = to;
        nApex = nTo;
        AppendApex(apex, nApex);
        return nTo;
    }

    // An apex of index i > 0 is an end of portal i - 1, unfolded by that
    // portal's polygon: folding it back by the same polygon gives the mesh
    // corner again. (Polygon i may lie in another unfolded height: a
    // terrain corner folded by a surface's transform would leave the mesh.)
    void AppendApex(const NavVec3& apex, int32_t nIndex)
    {
        const size_t i = std::min(size_t(std::max(nIndex - 1, 0)), m_Fold.size() - 1);
        m_Out.push_back(TransformPoint(apex, m_Fold[i]));
    }

    // Where x->y crosses the remembered portals from..to, folded back.
    void AppendCrossings(const NavVec3& x, const NavVec3& y, int32_t nFrom, int32_t nTo)
    {
        for (int32_t i = std::max(nFrom, 0); i <= nTo && size_t(i) < m_Portals.size(); ++i) {
            const Portal& portal = m_Portals[size_t(i)];
            NavVec3 crossing;
            if (portal.bKnown && SegmentsIntersect2D(x, y, portal.a, portal.b, crossing))
                m_Out.push_back(TransformPoint(crossing, m_Fold[size_t(i)]));
        }
    }

    const VertexStore& m_Store;
    std::vector<PathPolygon>& m_Corridor;
    std::vector<NavVec3>& m_Out;
    std::vector<NavMatrix> m_Unfold;
    std::vector<NavMatrix> m_Fold;
    std::vector<Portal> m_Portals;
};

// The session's realm when the pathfinder has none of its own.
Realm* SessionRealm()
{
    return g_pGameSession ? g_pGameSession->GetRealm() : nullptr;
}

} // namespace

namespace NavPathDetail {

bool FindCorridor(NavMesh& mesh, const Realm& realm, const NavVec3& start, const NavVec3& destination,
                  std::vector<PathPolygon>& corridor)
{
    corridor.clear();
    mesh.RebuildNeighbourhood();
    NavLocation startAt, destinationAt;
    if (!mesh.Locate(realm, start, startAt) || !mesh.Locate(realm, destination, destinationAt))
        return false;
    mesh.m_NodeMap.clear();
    CorridorSearch search(mesh, start, destination, mesh.GetPolygon(destinationAt).m_nId);
    bool bReached = false;
    const NavSearchNode* pNode = search.Run(startAt, bReached);
    // Parent links never form a cycle (a parent's g is below its child's),
    // but a walk is bounded by the node count all the same.
    for (size_t n = 0; pNode && n <= mesh.m_NodeMap.size(); pNode = pNode->m_pParent, ++n) {
        const NavLocation at{pNode->m_nSectorX, pNode->m_nSectorY, pNode->m_nIndex};
        corridor.push_back(mesh.GetPolygon(at));
    }
    std::reverse(corridor.begin(), corridor.end());
    return bReached;
}

void StraightenCorridor(std::vector<PathPolygon>& corridor, const NavVec3& start, const NavVec3& destination,
                        std::vector<NavVec3>& out)
{
    out.clear();
    if (corridor.empty())
        return;
    CorridorStraightener(corridor, out).Run(start, destination);
}

ZUB::Point ToPoint(const NavVec3& p)
{
    const bool bNoHeight = std::fabs(p.z) < kNavEpsilon || !(std::fabs(p.z) < 2147483520.0f);
    return ZUB::Point(TruncateCoordinate(p.x), TruncateCoordinate(p.y),
                      bNoHeight ? ZUB::kNoZ : static_cast<int32_t>(p.z));
}

} // namespace NavPathDetail

// ---------------------------------------------------------------------------
// GeometricPathfinder

Realm* GeometricPathfinder::GetData()
{
    return m_pRealm ? m_pRealm : SessionRealm();
}

IPath* GeometricPathfinder::FindPath(const ZUB::Point& start, const ZUB::Point* pBegin, const ZUB::Point* pEnd,
                                     const PathQuery& query)
{
    const Realm* pRealm = GetData();
    if (!pRealm || pBegin == pEnd)
        return nullptr;
    const NavVec3 s = ToNavVec3(start);
    const NavVec3 d = ToNavVec3(*pBegin);
    std::vector<PathPolygon> corridor;
    if (!NavPathDetail::FindCorridor(GetNavMesh(0), *pRealm, s, d, corridor))
        return nullptr;
    std::vector<NavVec3> line;
    NavPathDetail::StraightenCorridor(corridor, s, d, line);
    std::vector<ZUB::Point> waypoints;
    waypoints.reserve(line.size());
    for (auto it = line.rbegin(); it != line.rend(); ++it)
        waypoints.push_back(NavPathDetail::ToPoint(*it));
    return new GeometricPath(this, query, pBegin, pEnd, std::move(waypoints));
}

IPath* GeometricPathfinder::FindPathToPoint(const ZUB::Point& start, const ZUB::Point& destination,
                                            const PathQuery& query)
{
    return FindPath(start, &destination, &destination + 1, query);
}

// ---------------------------------------------------------------------------
// GeometricPath

GeometricPath::GeometricPath(GeometricPathfinder* pOwner, const PathQuery& query, const ZUB::Point* pDestBegin,
                             const ZUB::Point* pDestEnd, std::vector<ZUB::Point> waypoints)
    : WaypointPath(pDestBegin, pDestEnd, std::move(waypoints), false), m_pOwner(pOwner),
      m_nStepLength(query.m_nStepLength), m_nStepTime(query.m_nStepTime), m_nRadius(query.m_nRadius),
      m_nPFClass(query.m_nPFClass)
{
}

void GeometricPath::Start()
{
    m_nCurrentStepTime = m_nStepTime;
    StartWalk();
}

int GeometricPath::GetNextPoint(ZUB::Point& out, int32_t& nTime)
{
    if (!m_bStarted)
        Start();
    if (!m_bPartial && m_Waypoints.empty() && m_Position == m_Target)
        return kPFFinished;
    // A step length of 0 or less cannot be walked: the time of a step
    // divides by it.
    if (m_nStepLength <= 0)
        m_bFailed = true;
    if (m_bFailed)
        return kPFFailed;
    if (NeedsRecompute()) {
        Recompute();
        if (m_bFailed)
            return kPFFailed;
    }
    if (m_Position == m_Target && !m_Waypoints.empty())
        PopWaypoint();

    // Points without height follow the ground of the realm.
    ZUB::Point p = m_Position, t = m_Target;
    const bool bBothWithoutHeight = !p.HasZ() && !t.HasZ();
    Realm* pRealm = m_pOwner ? m_pOwner->GetData() : nullptr;
    if (const Terrain* pTerrain = pRealm ? pRealm->GetTerrain() : nullptr) {
        if (!p.HasZ())
            p.z = pTerrain->GetSurfaceHeightAt(p);
        if (!t.HasZ())
            t.z = pTerrain->GetSurfaceHeightAt(t);
    }

    ZUB::Point v = t - p;
    int64_t nLength = v.Len2D();
    const int64_t nStep = m_nStepLength;
    if (nLength > nStep + nStep / 2) {
        v.x = static_cast<int32_t>(nStep * v.x / nLength);
        v.y = static_cast<int32_t>(nStep * v.y / nLength);
        if (v.HasZ())
            v.z = static_cast<int32_t>(nStep * v.z / nLength);
        nLength = v.Len2D();
        // Wrapping sums: a loaded path may hold any coordinates.
        m_Position = p + v;
        if (!v.HasZ())
            m_Position.z = p.z;
    } else {
        m_Position = m_Target;
        m_nCurrentStepTime = m_nStepTime;
    }
    if (bBothWithoutHeight)
        m_Position.z = ZUB::kNoZ;
    out = m_Position;
    nTime = static_cast<int32_t>(nLength * m_nCurrentStepTime / nStep);
    return kPFInProgress;
}

void GeometricPath::GetQueryParams(int32_t& nStepLength, int32_t& nStepTime, int32_t& nRadius,
                                   int32_t& nPFClass) const
{
    nStepLength = m_nStepLength;
    nStepTime = m_nStepTime;
    nRadius = m_nRadius;
    nPFClass = m_nPFClass;
}

void GeometricPath::Recompute()
{
    PathQuery query;
    query.m_nStepLength = m_nStepLength;
    query.m_nStepTime = m_nStepTime;
    query.m_nRadius = m_nRadius;
    query.m_nPFClass = m_nPFClass;
    IPath* pNew = m_pOwner ? m_pOwner->FindPath(m_Position, m_Destinations.data(),
                                                m_Destinations.data() + m_Destinations.size(), query)
                           : nullptr;
    if (auto* pPath = dynamic_cast<GeometricPath*>(pNew)) {
        TakeOver(*pPath);
        m_nCurrentStepTime = pPath->m_nCurrentStepTime;
        Start();
    } else {
        m_bFailed = true;
    }
    delete pNew;
}

ZUB::ErrorCategory GeometricPath::Persist(ZUB::IPersistStream* pStream)
{
    ZUB::IPersistent* pOwner = m_pOwner;
    if (auto err = pStream->PersistPointer(pOwner))
        return err;
    if (!pStream->IsWriting())
        m_pOwner = dynamic_cast<GeometricPathfinder*>(pOwner);
    for (int32_t* p : {&m_nStepLength, &m_nStepTime, &m_nRadius, &m_nPFClass})
        if (auto err = pStream->PersistInt32(*p))
            return err;
    // Both lists bound their counts by the bytes left in the stream.
    if (auto err = PersistPointVector(pStream, m_Destinations))
        return err;
    if (auto err = PersistPointVector(pStream, m_Waypoints))
        return err;
    if (auto err = pStream->PersistInt32(m_nCurrentStepTime))
        return err;
    for (ZUB::Point* p : {&m_Position, &m_Target, &m_Bounds.min, &m_Bounds.max})
        if (auto err = ZUB::PersistPoint(pStream, *p))
            return err;
    for (bool* p : {&m_bPartial, &m_bStarted, &m_bInvalidated, &m_bFailed})
        if (auto err = pStream->PersistBool(*p))
            return err;
    return nullptr;
}

} // namespace ZOK
