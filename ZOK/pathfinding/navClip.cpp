// Polygon subtraction by relation test, keyhole decomposition and boundary
// walking (see navClip.h).
#include "ZOK/pathfinding/navClip.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "ZOK/pathfinding/navDecompose.h"
#include "ZOK/pathfinding/navGeometry.h"
#include "ZOK/pathfinding/navOps.h"
#include "ZUB/core/crDebug.h"

namespace ZOK {

bool g_bDumpClipEntries = false;

namespace {

constexpr const char* kFlagNames[] = {"undef", "exit", "enter", "exit-enter", "enter-exit"};

NavVec3 VertexAt(const VertexStore& store, const PathPolygon& polygon, size_t i)
{
    return store.Get(polygon.m_Outline[i % polygon.m_Outline.size()]);
}

// The vertex lies on the segment a-b: within plan distance 2t of its line
// and between its ends on the dominant axis within 0.01.
bool OnEdge(const NavVec3& a, const NavVec3& p, const NavVec3& b, float t)
{
    return PointNearLine(a, p, b, t) && IsBetweenOnAxis(a, p, b, 0.01f);
}

// The tolerance of the vertex-on-edge test at a vertex: wide where the
// outline runs straight on, 0.1 at sharp turns.
float TurnTolerance(const NavVec3& from, const NavVec3& at, const NavVec3& to)
{
    const float fCos = Dot(Normalize(at - from), Normalize(to - at));
    return std::max(0.1f, 3.0f * fCos);
}

// One of the vertex's own edges (from prev to it, from it to next) crosses
// the segment e0-e1 within 3 units (plan) of the vertex. Such a crossing is
// too near an end to count as a proper crossing, so the vertex stands in for
// it; at a sharp corner the turn tolerance alone would miss it and the
// boundary walk would lose the point where the outlines meet.
bool CrossesNearVertex(const NavVec3& prev, const NavVec3& v, const NavVec3& next, const NavVec3& e0,
                       const NavVec3& e1)
{
    for (const NavVec3* pOther : {&prev, &next}) {
        NavVec3 x;
        if (!SegmentsIntersect2D(*pOther, v, e0, e1, x))
            continue;
        const float dx = x.x - v.x, dy = x.y - v.y;
        if (dx * dx + dy * dy <= 9.0f)
            return true;
    }
    return false;
}

float OutlineLength(const VertexStore& store, const PathPolygon& polygon)
{
    float fLength = 0.0f;
    for (size_t i = 0; i < polygon.m_Outline.size(); ++i)
        fLength += Length(VertexAt(store, polygon, i + 1) - VertexAt(store, polygon, i));
    return fLength;
}

float TotalArea(const VertexStore& store, const std::vector<PathPolygon>& polygons)
{
    float fArea = 0.0f;
    for (const PathPolygon& polygon : polygons)
        fArea += PolygonArea(store, polygon);
    return fArea;
}

// The plan area two convex counter-clockwise polygons share, from their
// points alone (nothing enters the store).
float ConvexOverlapArea(const VertexStore& store, const PathPolygon& a, const PathPolygon& b)
{
    std::vector<NavVec3> region;
    for (int32_t nId : a.m_Outline)
        region.push_back(store.Get(nId));
    for (size_t j = 0; j < b.m_Outline.size() && !region.empty(); ++j) {
        const NavVec3 e0 = VertexAt(store, b, j), e1 = VertexAt(store, b, j + 1);
        std::vector<NavVec3> kept;
        for (size_t i = 0; i < region.size(); ++i) {
            const NavVec3& p = region[i];
            const NavVec3& q = region[(i + 1) % region.size()];
            const float fP = Orient2D(e0, e1, p), fQ = Orient2D(e0, e1, q);
            if (fP >= 0.0f)
                kept.push_back(p);
            if ((fP >= 0.0f) != (fQ >= 0.0f))
                kept.push_back(p + (q - p) * (fP / (fP - fQ)));
        }
        region.swap(kept);
    }
    double fArea2 = 0.0;
    for (size_t i = 0; i < region.size(); ++i) {
        const NavVec3& p = region[i];
        const NavVec3& q = region[(i + 1) % region.size()];
        fArea2 += double(p.x) * q.y - double(q.x) * p.y;
    }
    return float(fArea2 * 0.5);
}

float Fraction(const NavVec3& start, const NavVec3& p, const NavVec3& end)
{
    const float fBefore = Length(p - start), fAfter = Length(end - p);
    const float fSum = fBefore + fAfter;
    return fSum > 0.0f ? fBefore / fSum : 0.0f;
}

ClipList MakeClipList(const PathPolygon& polygon)
{
    ClipList list(polygon.m_Outline.size());
    for (size_t i = 0; i < list.size(); ++i) {
        list[i].m_nId = polygon.m_Outline[i];
        list[i].m_nEdge = int32_t(i);
    }
    return list;
}

// Sorts the list along the outline and returns where each old entry went.
std::vector<int32_t> SortClipList(ClipList& list)
{
    std::vector<int32_t> order(list.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = int32_t(i);
    std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
        const ClipEntry& l = list[size_t(a)];
        const ClipEntry& r = list[size_t(b)];
        return l.m_nEdge != r.m_nEdge ? l.m_nEdge < r.m_nEdge : l.m_fPosition < r.m_fPosition;
    });
    ClipList sorted;
    sorted.reserve(list.size());
    for (int32_t nOld : order)
        sorted.push_back(list[size_t(nOld)]);
    list.swap(sorted);
    return order;
}

bool ValidIndex(const ClipList& list, int32_t n) { return n >= 0 && size_t(n) < list.size(); }

// Points the partners named by the marked entries of `from` back at them.
void RelinkPartners(const ClipList& from, ClipList& to)
{
    for (size_t k = 0; k < from.size(); ++k)
        if (from[k].m_bIntersection && ValidIndex(to, from[k].m_nPartner))
            to[size_t(from[k].m_nPartner)].m_nPartner = int32_t(k);
}

void DumpClipEntries(const VertexStore& store, const char* szWhich, const ClipList& list)
{
    for (size_t k = 0; k < list.size(); ++k) {
        const NavVec3 v = store.Get(list[k].m_nId);
        const NavVec3 next = store.Get(list[(k + 1) % list.size()].m_nId);
        const int32_t nFlag = std::clamp(list[k].m_nFlag, 0, 4);
        ZUB::LogInfo(ZUB::g_dcDebug, "%s vertex %d, id %d (%f, %f), distance from next %f, flag %s", szWhich,
                     int(k), int(list[k].m_nId), double(v.x), double(v.y), double(Length(next - v)),
                     kFlagNames[nFlag]);
    }
}

// The walk of the general case, gathering closed outlines.
class ClipWalk {
public:
    ClipWalk(ClipList& subject, ClipList& clipper) : m_Lists{&subject, &clipper} {}

    // One closed outline from the start entry (in the subject list).
    std::vector<int32_t> Walk(int32_t nStart)
    {
        std::vector<int32_t> outline;
        int nList = 0;
        int32_t nCurrent = nStart;
        const int32_t nStartId = Entry(nList, nCurrent).m_nId;
        outline.push_back(nStartId);
        std::set<int32_t> used{nStartId};
        bool bForward = true;
        // Every step visits an entry of one of the lists; a sound walk
        // passes each at most a few times.
        size_t nBudget = 4 * (m_Lists[0]->size() + m_Lists[1]->size()) + 8;
        bool bFinished = false;
        while (!bFinished && nBudget-- > 0) {
            ClipEntry& current = Entry(nList, nCurrent);
            const int32_t nFlag = current.m_nFlag;
            if (nFlag == kClipEnter || nFlag == kClipExit) {
                const int32_t nLink = current.m_nLink;
                MarkUsed(nList, nCurrent, bForward);
                bForward = nFlag == kClipEnter;
                const ClipList& list = *m_Lists[size_t(nList)];
                for (size_t nSteps = 0; nSteps < list.size(); ++nSteps) {
                    nCurrent = bForward ? StepClipForward(list, nCurrent) : StepClipBackward(list, nCurrent);
                    const ClipEntry& next = list[size_t(nCurrent)];
                    if (next.m_nId == nStartId) {
                        bFinished = true;
                        break;
                    }
                    outline.push_back(next.m_nId);
                    used.insert(next.m_nId);
                    if (next.m_bIntersection && nCurrent != nLink)
                        break;
                }
            } else if (nFlag == kClipEnterExit || nFlag == kClipExitEnter) {
                MarkUsed(nList, nCurrent, bForward);
                if (used.count(current.m_nId))
                    bFinished = true;
            } else {
                bFinished = true;
            }
            const ClipEntry& reached = Entry(nList, nCurrent);
            if (reached.m_bIntersection) {
                const int32_t nPartner = JumpToPartner(*m_Lists[size_t(1 - nList)], reached.m_nPartner);
                if (nPartner < 0)
                    break;
                nList = 1 - nList;
                nCurrent = nPartner;
            }
        }
        return outline;
    }

private:
    ClipEntry& Entry(int nList, int32_t nIndex) { return (*m_Lists[size_t(nList)])[size_t(nIndex)]; }

    // Marks the entry and its partner used in the walking direction.
    void MarkUsed(int nList, int32_t nIndex, bool bForward)
    {
        ClipEntry& entry = Entry(nList, nIndex);
        MarkClipEntryUsed(entry, bForward);
        ClipList& other = *m_Lists[size_t(1 - nList)];
        if (entry.m_bIntersection && ValidIndex(other, entry.m_nPartner))
            MarkClipEntryUsed(other[size_t(entry.m_nPartner)], bForward);
    }

    ClipList* m_Lists[2];
};

// The outline runs out and back the same way: id k equals id n - k.
bool RetracesItself(const std::vector<int32_t>& ids)
{
    const size_t n = ids.size();
    for (size_t k = 1; k <= n / 2; ++k)
        if (ids[k] != ids[n - k])
            return false;
    return true;
}

} // namespace

int32_t PolygonRelation(const VertexStore& store, PathPolygon& subject, PathPolygon& clipper)
{
    const size_t nS = subject.m_Outline.size(), nC = clipper.m_Outline.size();
    if (nS == 0 || nC == 0)
        return kRelationApart;
    const NavBox& boxS = subject.GetBox(store);
    const NavBox& boxC = clipper.GetBox(store);
    if (!BoxesOverlap2D(boxS, boxC))
        return kRelationApart;
    std::set<size_t> inClipper, inSubject; // T and O
    for (size_t i = 0; i < nS; ++i)
        if (PointInConvexPolygon(store, clipper, VertexAt(store, subject, i)))
            inClipper.insert(i);
    for (size_t j = 0; j < nC; ++j)
        if (PointInConvexPolygon(store, subject, VertexAt(store, clipper, j)))
            inSubject.insert(j);
    bool bContact = false;
    for (size_t i = 0; i < nS; ++i) {
        const NavVec3 p0 = VertexAt(store, subject, i), p1 = VertexAt(store, subject, i + 1);
        for (size_t j = 0; j < nC; ++j) {
            const NavVec3 q0 = VertexAt(store, clipper, j), q1 = VertexAt(store, clipper, j + 1);
            NavVec3 x;
            if (SegmentsIntersect2D(p0, p1, q0, q1, x)) {
                bContact = true;
                continue;
            }
            if (OnEdge(p0, q0, p1, 3.0f)) {
                inSubject.insert(j);
                bContact = true;
            }
            if (OnEdge(p0, q1, p1, 3.0f)) {
                inSubject.insert((j + 1) % nC);
                bContact = true;
            }
            if (OnEdge(q0, p0, q1, 3.0f)) {
                inClipper.insert(i);
                bContact = true;
            }
            if (OnEdge(q0, p1, q1, 3.0f)) {
                inClipper.insert((i + 1) % nS);
                bContact = true;
            }
        }
    }
    if (inClipper.size() == nS)
        return kRelationSubjectCovered;
    if (inSubject.size() == nC && inClipper.empty())
        return bContact ? kRelationContact : kRelationClipperInside;
    return bContact ? kRelationContact : kRelationApart;
}

void SubtractPolygon(VertexStore& store, PathPolygon& subject, PathPolygon& clipper, std::vector<PathPolygon>& out)
{
    switch (PolygonRelation(store, subject, clipper)) {
    case kRelationSubjectCovered:
        return;
    case kRelationApart:
        subject.m_Neighbours.clear();
        subject.m_Edges.clear();
        out.push_back(subject);
        return;
    case kRelationContact:
        ClipPolygons(store, subject, clipper, out);
        return;
    default:
        break;
    }
    // Keyhole: round the subject from its leftmost vertex, over the bridge,
    // backwards round the clipper from its leftmost vertex and back.
    const std::vector<int32_t>& s = subject.m_Outline;
    const std::vector<int32_t>& c = clipper.m_Outline;
    const size_t a = size_t(LeftmostVertex(store, subject)), b = size_t(LeftmostVertex(store, clipper));
    PathPolygon keyhole;
    keyhole.m_nKind = subject.m_nKind;
    for (size_t i = a; i < s.size(); ++i)
        keyhole.m_Outline.push_back(s[i]);
    for (size_t i = 0; i <= a; ++i)
        keyhole.m_Outline.push_back(s[i]);
    for (size_t i = b + 1; i-- > 0;)
        keyhole.m_Outline.push_back(c[i]);
    for (size_t i = c.size(); i-- > b;)
        keyhole.m_Outline.push_back(c[i]);
    DecomposeConvex(store, keyhole, out);
}

void ClassifyClipEntries(const VertexStore& store, const PathPolygon& polygon, const ClipList& other,
                         ClipList& classified, bool bInvert)
{
    const size_t n = classified.size();
    if (n == 0)
        return;
    auto adjacent = [&](int32_t a, int32_t b) {
        const int32_t nOther = int32_t(other.size());
        if (nOther == 0)
            return false;
        return (a + 1) % nOther == b || (b + 1) % nOther == a;
    };
    // 1: along the other boundary; 2: on the kept side; 3: on the other.
    auto state = [&](const ClipEntry& from, const ClipEntry& to) {
        if (from.m_bIntersection && to.m_bIntersection && adjacent(from.m_nPartner, to.m_nPartner))
            return 1;
        const NavVec3 mid = (store.Get(from.m_nId) + store.Get(to.m_nId)) * 0.5f;
        const bool bInside = PointInConvexPolygon(store, polygon, mid);
        return bInside != bInvert ? 2 : 3;
    };
    static constexpr int32_t kFlags[3][3] = {
        {kClipUndef, kClipEnter, kClipExit},
        {kClipExit, kClipExitEnter, kClipExit},
        {kClipEnter, kClipEnter, kClipEnterExit},
    };
    for (size_t e = 0; e < n; ++e) {
        ClipEntry& entry = classified[e];
        if (!entry.m_bIntersection)
            continue;
        const int nBefore = state(classified[(e + n - 1) % n], entry);
        const int nAfter = state(entry, classified[(e + 1) % n]);
        entry.m_nFlag = kFlags[nBefore - 1][nAfter - 1];
    }
    for (ClipEntry& entry : classified)
        if (entry.m_nFlag == kClipUndef)
            entry.m_bIntersection = false;

    // Consecutive entering (or leaving) points are paired, also across the
    // end of the list.
    int32_t nPrevious = -1, nFirst = -1;
    auto pair = [&](int32_t nEarlier, int32_t nLater) {
        const int32_t nFlag = classified[size_t(nLater)].m_nFlag;
        if ((nFlag != kClipExit && nFlag != kClipEnter) || classified[size_t(nEarlier)].m_nFlag != nFlag)
            return;
        classified[size_t(nLater)].m_nLink = nEarlier;
        classified[size_t(nLater)].m_bLinkFirst = false;
        classified[size_t(nEarlier)].m_nLink = nLater;
        classified[size_t(nEarlier)].m_bLinkFirst = true;
    };
    for (size_t k = 0; k < n; ++k) {
        if (!classified[k].m_bIntersection)
            continue;
        if (nFirst < 0)
            nFirst = int32_t(k);
        if (nPrevious >= 0)
            pair(nPrevious, int32_t(k));
        nPrevious = int32_t(k);
    }
    if (nFirst >= 0 && nFirst != nPrevious)
        pair(nPrevious, nFirst);
}

int32_t FindClipStart(const ClipList& subject)
{
    for (size_t k = 0; k < subject.size(); ++k) {
        const ClipEntry& entry = subject[k];
        if (!entry.m_bIntersection || entry.m_nFlag == kClipUndef)
            continue;
        if (!ValidIndex(subject, entry.m_nLink))
            return int32_t(k);
        if (subject[size_t(entry.m_nLink)].m_nFlag == kClipUndef)
            continue;
        if (entry.m_nFlag == kClipEnter)
            return entry.m_bLinkFirst ? entry.m_nLink : int32_t(k);
        if (entry.m_nFlag == kClipExit)
            return entry.m_bLinkFirst ? int32_t(k) : entry.m_nLink;
        return int32_t(k);
    }
    return -1;
}

void MarkClipEntryUsed(ClipEntry& entry, bool bForward)
{
    switch (entry.m_nFlag) {
    case kClipExit:
    case kClipEnter:
        entry.m_nFlag = kClipUndef;
        break;
    case kClipEnterExit:
        entry.m_nFlag = bForward ? kClipExit : kClipEnter;
        break;
    case kClipExitEnter:
        entry.m_nFlag = bForward ? kClipEnter : kClipExit;
        break;
    default:
        break;
    }
}

int32_t StepClipForward(const ClipList& list, int32_t nIndex) { return (nIndex + 1) % int32_t(list.size()); }

int32_t StepClipBackward(const ClipList& list, int32_t nIndex)
{
    return (nIndex + int32_t(list.size()) - 1) % int32_t(list.size());
}

int32_t JumpToPartner(const ClipList& list, int32_t nIndex) { return ValidIndex(list, nIndex) ? nIndex : -1; }

void ClipPolygons(VertexStore& store, PathPolygon& subject, PathPolygon& clipper, std::vector<PathPolygon>& out)
{
    const int32_t nS = int32_t(subject.m_Outline.size()), nC = int32_t(clipper.m_Outline.size());
    if (nS < 3 || nC < 3)
        return;
    ClipList subjectList = MakeClipList(subject), clipperList = MakeClipList(clipper);

    // Crossings and vertices on the other boundary.
    for (int32_t i = 0; i < nS; ++i) {
        const int32_t iA = (i + 1) % nS;
        const NavVec3 b = VertexAt(store, subject, size_t(i)), a = VertexAt(store, subject, size_t(iA));
        const NavVec3 afterA = VertexAt(store, subject, size_t(iA + 1));
        const int32_t nIdB = subject.m_Outline[size_t(i)], nIdA = subject.m_Outline[size_t(iA)];
        for (int32_t j = 0; j < nC; ++j) {
            const int32_t jC = (j + 1) % nC;
            const NavVec3 d = VertexAt(store, clipper, size_t(j)), c = VertexAt(store, clipper, size_t(jC));
            const NavVec3 afterC = VertexAt(store, clipper, size_t(jC + 1));
            const int32_t nIdD = clipper.m_Outline[size_t(j)], nIdC = clipper.m_Outline[size_t(jC)];
            float t = 0.0f, s = 0.0f;
            if (SegmentsCrossWithMargin(b, a, d, c, t, s)) {
                const int32_t nId = FindOrAddVertex(store, b + (a - b) * t);
                const int32_t nSubjectIndex = int32_t(subjectList.size());
                const int32_t nClipperIndex = int32_t(clipperList.size());
                subjectList.push_back({nId, true, t, kClipUndef, nClipperIndex, -1, false, i, kClipCrossing});
                clipperList.push_back({nId, true, s, kClipUndef, nSubjectIndex, -1, false, j, kClipCrossing});
                continue;
            }
            const bool bAOnEdge = OnEdge(d, a, c, TurnTolerance(b, a, afterA)) || CrossesNearVertex(b, a, afterA, d, c);
            if (bAOnEdge && nIdA != nIdD) {
                ClipEntry& entryA = subjectList[size_t(iA)];
                entryA.m_bIntersection = true;
                if (nIdA == nIdC) {
                    entryA.m_nPartner = jC;
                    entryA.m_nKind = kClipSubjectOnVertex;
                    ClipEntry& entryC = clipperList[size_t(jC)];
                    entryC.m_bIntersection = true;
                    entryC.m_nPartner = iA;
                    entryC.m_nKind = kClipSubjectOnVertex;
                } else {
                    entryA.m_nPartner = int32_t(clipperList.size());
                    entryA.m_nKind = kClipSubjectOnEdge;
                    clipperList.push_back(
                        {nIdA, true, Fraction(d, a, c), kClipUndef, iA, -1, false, j, kClipSubjectOnEdge});
                }
            }
            const bool bCOnEdge = OnEdge(b, c, a, TurnTolerance(d, c, afterC)) || CrossesNearVertex(d, c, afterC, b, a);
            if (bCOnEdge && nIdC != nIdB) {
                ClipEntry& entryC = clipperList[size_t(jC)];
                entryC.m_bIntersection = true;
                if (nIdC == nIdA) {
                    entryC.m_nPartner = iA;
                    entryC.m_nKind = kClipClipperOnVertex;
                    ClipEntry& entryA = subjectList[size_t(iA)];
                    entryA.m_bIntersection = true;
                    entryA.m_nPartner = jC;
                    entryA.m_nKind = kClipClipperOnVertex;
                } else {
                    entryC.m_nPartner = int32_t(subjectList.size());
                    entryC.m_nKind = kClipClipperOnEdge;
                    subjectList.push_back(
                        {nIdC, true, Fraction(b, c, a), kClipUndef, jC, -1, false, i, kClipClipperOnEdge});
                }
            }
        }
    }

    // Along each outline, with the partners following their entries.
    SortClipList(subjectList);
    RelinkPartners(subjectList, clipperList);
    SortClipList(clipperList);
    RelinkPartners(clipperList, subjectList);

    ClassifyClipEntries(store, subject, subjectList, clipperList, false);
    ClassifyClipEntries(store, clipper, clipperList, subjectList, true);
    if (g_bDumpClipEntries && ZUB::g_dcDebug.m_bEnabled) {
        DumpClipEntries(store, "subject", subjectList);
        DumpClipEntries(store, "clipper", clipperList);
    }

    ClipWalk walk(subjectList, clipperList);
    std::vector<PathPolygon> outlines;
    // Each walk uses up its start entry's flag; the bound only guards
    // against inconsistent input.
    for (size_t nWalks = 0; nWalks < subjectList.size() + clipperList.size(); ++nWalks) {
        const int32_t nStart = FindClipStart(subjectList);
        if (nStart < 0 && nWalks == 0) {
            // The boundaries share no point after all (they cross in plan
            // but pass each other in height): nothing is cut away.
            subject.m_Neighbours.clear();
            subject.m_Edges.clear();
            out.push_back(subject);
            return;
        }
        if (nStart < 0)
            break;
        std::vector<int32_t> ids = walk.Walk(nStart);
        if (ids.size() < 3 || RetracesItself(ids))
            continue;
        PathPolygon piece;
        piece.m_Outline.swap(ids);
        if (!(PolygonSignedArea2(store, piece) > 0.0f))
            std::reverse(piece.m_Outline.begin(), piece.m_Outline.end());
        piece.m_nKind = subject.m_nKind;
        outlines.push_back(std::move(piece));
    }
    std::vector<PathPolygon> walked;
    for (const PathPolygon& outline : outlines) {
        std::vector<PathPolygon> pieces;
        DecomposeConvex(store, outline, pieces);
        for (PathPolygon& piece : pieces)
            walked.push_back(std::move(piece));
    }
    // The walk misreads some touching configurations (a clipper touching the
    // subject's boundary from inside, shared points the tolerances place
    // differently on the two outlines) and then keeps or drops a whole
    // region. Subject and clipper are convex here, so cutting the subject by
    // the clipper's sides gives the same region: when the walked area
    // differs from the exact one by more than the vertex merge can move
    // along the cut (3 units along the clipper's outline), those pieces are
    // used instead.
    const float fExpected = PolygonArea(store, subject) - ConvexOverlapArea(store, subject, clipper);
    const float fBound = 3.0f * OutlineLength(store, clipper);
    const bool bWalkSound = std::fabs(TotalArea(store, walked) - fExpected) <= fBound;
    std::vector<PathPolygon> cut;
    if (!bWalkSound)
        SubtractConvex(subject, clipper, store, cut);
    for (PathPolygon& piece : bWalkSound ? walked : cut) {
        piece.m_nKind = subject.m_nKind;
        out.push_back(std::move(piece));
    }
}

} // namespace ZOK
