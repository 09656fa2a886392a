// Convex decomposition by ear clipping and diagonal merging (see
// navDecompose.h).
#include "ZOK/pathfinding/navDecompose.h"

#include <algorithm>
#include <map>
#include <set>

#include "ZOK/pathfinding/navGeometry.h"

namespace ZOK {

namespace {

// A node's point at height 0: every test of the triangulation is in plan.
NavVec3 NodePoint(const TriangulationWork& work, int32_t nNode)
{
    const TriangulationWork::Node& node = work.m_Nodes[size_t(nNode)];
    return {work.m_Vertices[size_t(node.nIndex)].x, work.m_Vertices[size_t(node.nIndex)].y, 0.0f};
}

// The vertex-store id behind a node. Two nodes can carry the same id where an outline passes a
// vertex twice, so the id, not the node number, tells whether two corners coincide.
int32_t NodeId(const TriangulationWork& work, int32_t nNode)
{
    return work.m_Vertices[size_t(work.m_Nodes[size_t(nNode)].nIndex)].nId;
}

// Both ends must pass the cone test, because each one looks only at its own corner. These two
// constant-time tests run before the scan over the remaining edges.
bool IsDiagonal(const TriangulationWork& work, int32_t a, int32_t b)
{
    return InCone(work, a, b) && InCone(work, b, a) && IsDiagonalFree(work, a, b);
}

// A straight corner, or one that bends right by no more than the epsilon, counts as not reflex.
bool NotReflex(const TriangulationWork& work, int32_t a, int32_t b, int32_t c)
{
    return !(Orient2D(NodePoint(work, a), NodePoint(work, b), NodePoint(work, c)) < -kNavEpsilon);
}

} // namespace

void TriangulationInit(const VertexStore& store, const PathPolygon& outline, TriangulationWork& work)
{
    const int32_t n = int32_t(outline.m_Outline.size());
    work.m_Vertices.resize(size_t(n));
    work.m_Nodes.resize(size_t(n));
    for (int32_t i = 0; i < n; ++i) {
        const NavVec3 v = store.Get(outline.m_Outline[size_t(i)]);
        work.m_Vertices[size_t(i)] = {v.x, v.y, outline.m_Outline[size_t(i)]};
        // The links wrap round: with n = 5, node 0 gets previous 4 and next 1. Cutting ears only
        // relinks nodes and never moves them, so nIndex stays a valid outline position throughout.
        work.m_Nodes[size_t(i)] = {i, (i + n - 1) % n, (i + 1) % n, false};
    }
    work.m_Diagonals.clear();
    work.m_nFirst = 0;
    work.m_nRemaining = n;
}

bool InCone(const TriangulationWork& work, int32_t a, int32_t b)
{
    const NavVec3 pa = NodePoint(work, a), pb = NodePoint(work, b);
    const NavVec3 a0 = NodePoint(work, work.m_Nodes[size_t(a)].nPrev);
    const NavVec3 a1 = NodePoint(work, work.m_Nodes[size_t(a)].nNext);
    // At a convex or straight corner b must lie left of both edges; at a reflex corner, left of
    // either is enough. With a0 = (0,0), a = (4,0), a1 = (4,4) the corner is convex, and b = (0,4)
    // gives 16 against both edges, so it is inside.
    if (!(Orient2D(a0, pa, a1) < -kNavEpsilon))
        return IsStrictlyLeft(a0, pa, pb) && IsStrictlyLeft(pa, a1, pb);
    return IsStrictlyLeft(pa, a1, pb) || IsStrictlyLeft(a0, pa, pb);
}

bool IsDiagonalFree(const TriangulationWork& work, int32_t a, int32_t b)
{
    const int32_t nIdA = NodeId(work, a), nIdB = NodeId(work, b);
    const NavVec3 pa = NodePoint(work, a), pb = NodePoint(work, b);
    int32_t c = work.m_nFirst;
    for (int32_t k = 0; k < work.m_nRemaining; ++k) {
        const int32_t c1 = work.m_Nodes[size_t(c)].nNext;
        const int32_t nIdC = NodeId(work, c), nIdC1 = NodeId(work, c1);
        // SegmentsMeet also reports touching, so an edge that ends at a or b would block every
        // diagonal from there if it were tested.
        if (nIdC != nIdA && nIdC != nIdB && nIdC1 != nIdA && nIdC1 != nIdB &&
            SegmentsMeet(pa, pb, NodePoint(work, c), NodePoint(work, c1)))
            return false;
        c = c1;
    }
    return true;
}

void UpdateEarMarks(TriangulationWork& work)
{
    int32_t v = work.m_nFirst;
    for (int32_t k = 0; k < work.m_nRemaining; ++k) {
        TriangulationWork::Node& node = work.m_Nodes[size_t(v)];
        // The mark sits on the tip v, but the diagonal tested joins its neighbours, the one that
        // would cut v off.
        node.bEar = IsDiagonal(work, node.nPrev, node.nNext);
        v = node.nNext;
    }
}

void TriangulateByEars(TriangulationWork& work)
{
    work.m_Diagonals.clear();
    UpdateEarMarks(work);
    if (work.m_nRemaining < 4)
        return;
    // Each pass removes one node and records one diagonal, so an outline of n vertices yields at
    // most n - 3 of them and the last triangle needs none.
    while (work.m_nRemaining > 3) {
        int32_t q2 = work.m_nFirst;
        int32_t k = 0;
        for (; k < work.m_nRemaining && !work.m_Nodes[size_t(q2)].bEar; ++k)
            q2 = work.m_Nodes[size_t(q2)].nNext;
        if (k == work.m_nRemaining)
            return; // no ear: the outline cannot be cut further
        const int32_t q1 = work.m_Nodes[size_t(q2)].nPrev, q0 = work.m_Nodes[size_t(q1)].nPrev;
        const int32_t q3 = work.m_Nodes[size_t(q2)].nNext, q4 = work.m_Nodes[size_t(q3)].nNext;
        // The reflex flags describe the corners at q1 and q3 with the ear still attached, which is
        // the shape they keep if the diagonal is dropped. They have to be taken before the
        // unlinking below changes the neighbours.
        work.m_Diagonals.push_back({true, work.m_Nodes[size_t(q1)].nIndex, NotReflex(work, q0, q1, q2),
                                    work.m_Nodes[size_t(q3)].nIndex, NotReflex(work, q2, q3, q4)});
        // Only q1 and q3 get new neighbours from this cut, so only their marks are recomputed.
        work.m_Nodes[size_t(q1)].bEar = IsDiagonal(work, q0, q3);
        work.m_Nodes[size_t(q3)].bEar = IsDiagonal(work, q1, q4);
        // Unlink the ear's tip.
        work.m_Nodes[size_t(q1)].nNext = q3;
        work.m_Nodes[size_t(q3)].nPrev = q1;
        // The scans start at m_nFirst and would otherwise begin at a node no longer in the list.
        if (work.m_nFirst == q2)
            work.m_nFirst = q3;
        --work.m_nRemaining;
    }
}

void MergeTriangles(const PathPolygon& outline, TriangulationWork& work, std::vector<PathPolygon>& out)
{
    const int32_t n = int32_t(work.m_Vertices.size());
    // A diagonal between two corners that stay convex without it is not
    // needed.
    std::vector<std::pair<int32_t, int32_t>> kept;
    for (TriangulationWork::Diagonal& diagonal : work.m_Diagonals) {
        if (!diagonal.bInUse)
            continue;
        if (diagonal.bANotReflex && diagonal.bBNotReflex) {
            diagonal.bInUse = false;
            continue;
        }
        kept.emplace_back(std::min(diagonal.nA, diagonal.nB), std::max(diagonal.nA, diagonal.nB));
    }
    // For equal near ends the farthest diagonal comes first, so an enclosing diagonal is handled
    // before those nested inside it.
    std::sort(kept.begin(), kept.end(), [](const auto& l, const auto& r) {
        return l.first != r.first ? l.first < r.first : l.second > r.second;
    });
    std::set<int32_t> ends;                          // E: the far ends of the kept diagonals
    std::map<int32_t, std::vector<int32_t>> fromEnd; // F: near end -> far ends, largest first
    for (const auto& [a, b] : kept) {
        ends.insert(b);
        fromEnd[a].push_back(b);
    }
    auto isEnd = [&](int32_t p) { return ends.count(p) != 0; };
    auto emit = [&](std::vector<int32_t>& ids) {
        PathPolygon piece;
        piece.m_nKind = outline.m_nKind;
        // The id is the piece's index in out, so it counts pieces already there from earlier
        // calls.
        piece.m_nId = int32_t(out.size());
        piece.m_Outline.swap(ids);
        out.push_back(std::move(piece));
    };
    // Appends positions from..to, stopping after one beyond from that is a
    // far end; true when it stopped early.
    auto run = [&](std::vector<int32_t>& ids, int32_t nFrom, int32_t nTo) {
        for (int32_t p = nFrom; p <= nTo; ++p) {
            ids.push_back(work.m_Vertices[size_t(p)].nId);
            if (p > nFrom && isEnd(p))
                return true;
        }
        return false;
    };
    int32_t nStart = 0, nLast = n - 1;
    // Each pass emits the piece on the outer side of one diagonal and narrows the range to a..b.
    // With 6 positions and kept (0,2) and (3,5), the first pass gives 0,2,3,5. For (3,5) the far
    // end 5 lies past nLast = 2, so the pass only closes 0,1,2, and the step after the loop gives
    // 3,4,5.
    for (const auto& [a, b] : kept) {
        std::vector<int32_t> ids;
        run(ids, nStart, a);
        if (b <= nLast) {
            // Along the outline from b to the last position, crossing every
            // kept diagonal met on the way (to its farthest end), so the
            // piece closes over the diagonals instead of running round the
            // pieces beyond them.
            int32_t nRunStart = b;
            for (int32_t p = b; p <= nLast;) {
                ids.push_back(work.m_Vertices[size_t(p)].nId);
                if (p > nRunStart && isEnd(p))
                    break;
                const auto across = fromEnd.find(p);
                if (across == fromEnd.end()) {
                    ++p;
                    continue;
                }
                const int32_t w = across->second.front();
                if (w > nLast)
                    break;
                p = nRunStart = w;
            }
        }
        emit(ids);
        nStart = a;
        nLast = b;
    }
    // The range inside the last diagonal is still pending here. With no kept diagonals it is the
    // whole outline, emitted as one piece.
    if (nStart < nLast) {
        std::vector<int32_t> ids;
        run(ids, nStart, nLast);
        emit(ids);
    }
}

void DecomposeConvex(const VertexStore& store, const PathPolygon& outline, std::vector<PathPolygon>& out,
                     TriangulationWork& work)
{
    // Without this test a two-vertex outline would come out of the merge as a piece.
    if (outline.m_Outline.size() < 3)
        return;
    TriangulationInit(store, outline, work);
    TriangulateByEars(work);
    MergeTriangles(outline, work, out);
}

void DecomposeConvex(const VertexStore& store, const PathPolygon& outline, std::vector<PathPolygon>& out)
{
    TriangulationWork work;
    DecomposeConvex(store, outline, out, work);
}

} // namespace ZOK
