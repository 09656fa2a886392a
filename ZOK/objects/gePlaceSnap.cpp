// Snap positions: where a dragged group of buildings can be shifted to sit
// beside its neighbours (see gePlace.h).
//
// For each neighbour and each gap value the search proposes offsets that
// put the movers' octagon edge to edge with the neighbour's at that gap:
// side candidates (moved across one axis only), corner candidates (edges or
// diagonal edges lined up as well) and, for neighbours turned by an odd
// octant, the same in the diagonal coordinates u = x + y, v = x - y. Two
// side candidates of different neighbours along different axes combine into
// one that sits in the inside corner the two form. Candidates at which the
// moved group would overlap another neighbour are dropped; the rest are
// ordered by gap, distance and kind (corners before plain sides).
#include <algorithm>
#include <set>
#include <tuple>

#include "ZOK/objects/geObject.h"
#include "ZOK/objects/gePlace.h"
#include "gePlaceInternal.h"

namespace ZOK {

using ZUB::kNoZ;
using ZUB::Point;

namespace {

// The octagon's eight numbers, widened so that their sums cannot wrap.
struct Oct {
    int64_t minX, minY, maxX, maxY, minU, minV, maxU, maxV;

    // x and y exchanged: u stays, v = x - y changes its sign.
    Oct Transposed() const
    {
        Oct o = *this;
        o.minX = minY, o.minY = minX, o.maxX = maxY, o.maxY = maxX;
        o.minV = -maxV, o.maxV = -minV;
        return o;
    }

    explicit Oct(const PlaceOctagon& o)
        : minX(o.m_Box.min.x), minY(o.m_Box.min.y), maxX(o.m_Box.max.x), maxY(o.m_Box.max.y),
          minU(o.m_Diag.min.x), minV(o.m_Diag.min.y), maxU(o.m_Diag.max.x), maxV(o.m_Diag.max.y)
    {
    }
};

// An octagon with no extent to speak of: empty, or the octagon of a point.
bool IsPointLike(const PlaceOctagon& o)
{
    return int64_t{o.m_Box.max.x} - o.m_Box.min.x <= 1 && int64_t{o.m_Box.max.y} - o.m_Box.min.y <= 1;
}

// In u, v coordinates: the diagonal box becomes the box, and the box, in
// doubled coordinates (u + v = 2x, u - v = 2y), the diagonal box.
PlaceOctagon DiagonalForm(const PlaceOctagon& o)
{
    const auto twice = [](int32_t n) { return n == kNoZ ? kNoZ : Wrap(int64_t{n} * 2); };
    PlaceOctagon d;
    d.m_Box = o.m_Diag;
    d.m_Diag.min = Point(twice(o.m_Box.min.x), twice(o.m_Box.min.y), twice(o.m_Box.min.z));
    d.m_Diag.max = Point(twice(o.m_Box.max.x), twice(o.m_Box.max.y), twice(o.m_Box.max.z));
    return d;
}

int OctantOf(int32_t nDegrees) { return (nDegrees + 22) / 45 % 8; }

// The offsets of one side: the edge of the build octagons, then the bounds'
// edges where they differ.
void SideOffsets(int64_t t, int64_t tBounds, int64_t m, int64_t mBounds, int64_t a, bool bLow, std::vector<int64_t>& out)
{
    out.clear();
    const int64_t s = bLow ? -a : a;
    out.push_back(t - m + s);
    if (tBounds != t)
        out.push_back(tBounds - m + s);
    if (mBounds != m && (bLow ? t - tBounds != mBounds - m : tBounds - t != m - mBounds))
        out.push_back(t - mBounds + s);
}

// The candidates on the low and high side of the neighbour along x: the
// neighbour's octagons t (build) and tb (bounds), the movers' m and mb, p
// and q the ones the side tests use. emit(dx, dy, corner, byte).
template <typename Emit>
void AddSideCandidates(const Oct& p, const Oct& q, const Oct& t, const Oct& tb, const Oct& m, const Oct& mb, int64_t a,
                       int64_t h, bool bLowSector, bool bHighSector, bool bPointLike, bool bFull, const Emit& emit)
{
    const bool bLow = bLowSector && p.minU - p.minX <= q.maxU - q.maxX + h && p.minX - p.minV + h >= q.maxX - q.maxV;
    const bool bHigh =
        bHighSector && p.maxX - p.maxV <= q.minX - q.minV + h && p.maxU - p.maxX + h >= q.minU - q.minX;
    if (bPointLike) {
        if (bLow)
            emit(p.minX - q.maxX - a, 0, false, 1);
        if (bHigh)
            emit(p.maxX - q.minX + a, 0, false, 1);
        return;
    }
    std::vector<int64_t> offsets;
    for (int nSide = 0; nSide < 2; ++nSide) {
        const bool bLowSide = nSide == 0;
        if (!(bLowSide ? bLow : bHigh))
            continue;
        if (bLowSide)
            SideOffsets(t.minX, tb.minX, m.maxX, mb.maxX, a, true, offsets);
        else
            SideOffsets(t.maxX, tb.maxX, m.minX, mb.minX, a, false, offsets);
        // Across: the low edges lined up, the high edges, and the two
        // diagonal edges (and those with the gap taken off too).
        const int64_t e1 = t.minY - m.minY, e2 = t.maxY - m.maxY;
        const int64_t d1 = bLowSide ? m.maxX + t.minU - m.maxU - t.minX : t.maxX + m.minV - t.maxV - m.minX;
        const int64_t d2 = bLowSide ? m.maxV + t.minX - t.minV - m.maxX : t.maxU + m.minX - m.minU - t.maxX;
        for (int64_t dx : offsets) {
            if (bFull) {
                emit(dx, e1, true, 0);
                if (e2 != e1)
                    emit(dx, e2, true, 0);
                emit(dx, d1, true, 0);
                if (d2 != d1)
                    emit(dx, d2, true, 0);
                if (a != 0) {
                    emit(dx, d1 - a, true, 0);
                    if (d2 + a != d1 - a)
                        emit(dx, d2 + a, true, 0);
                }
            }
            if (p.minY < a + q.maxY && q.minY < a + p.maxY)
                emit(dx, 0, false, 0);
        }
    }
}

} // namespace

int64_t SnapCandidateKey(const SnapCandidate& c)
{
    int64_t nKey = int64_t{c.m_nGap} * c.m_nGap + c.m_nDist2;
    if (c.m_nSide != 0 && c.m_nCornerByte == 0) {
        // Plain side candidates rank behind corners of the same distance.
        const int64_t e = g_EdgeSnapDistance.m_nValue;
        nKey += e * e;
    }
    return nKey;
}

bool CompareSnapCandidates(const SnapCandidate& a, const SnapCandidate& b)
{
    return SnapCandidateKey(a) < SnapCandidateKey(b);
}

void AddSnapCandidate(int32_t dx, int32_t dy, std::vector<SnapCandidate>& out, bool bDiagonal, int64_t nMaxDist2,
                      int32_t nGap, int32_t z, bool bCorner, uint8_t nCornerByte, GameObject* pTarget,
                      GameObject* pTarget2)
{
    int64_t x = dx, y = dy;
    if (bDiagonal) {
        // Back to x, y the sum and difference are halved: keep them even.
        if (x % 2 != 0)
            x += x > 0 ? 1 : -1;
        if (y % 2 != 0)
            y += y > 0 ? 1 : -1;
    }
    int64_t d = x * x + y * y;
    if (d > nMaxDist2)
        return;
    SnapCandidate c;
    c.m_nSide = bCorner ? 0 : x == 0 ? 2 : 1;
    if (bDiagonal) {
        const int64_t u = x, v = y;
        x = (u + v) / 2;
        y = (u - v) / 2;
        d /= 2;
        if (c.m_nSide != 0)
            c.m_nSide += 2;
    }
    c.m_nX = Wrap(x);
    c.m_nY = Wrap(y);
    c.m_nZ = z;
    c.m_nDist2 = d;
    c.m_nGap = nGap;
    c.m_nCornerByte = nCornerByte;
    c.m_pTarget = pTarget;
    c.m_pTarget2 = pTarget2;
    out.push_back(c);
}

void AddEdgeSnapCandidates(int32_t nGap, int64_t nMaxDist2, std::vector<SnapCandidate>& out, bool bDiagonal,
                           const PlaceOctagon& tb, const PlaceOctagon& tbs, const PlaceOctagon& mb,
                           const PlaceOctagon& mbs, int32_t z, GameObject* pTarget, uint8_t nSectors, bool bFull)
{
    int64_t a = nGap, b = nMaxDist2;
    if (bDiagonal) {
        a = a * 1415 / 1000;
        b *= 2;
    }
    const int32_t nCandidateGap = Wrap(a);
    const int64_t h = a + g_EdgeSnapDistance.m_nValue;
    const bool bPointLike = IsPointLike(tb) || IsPointLike(mb);
    const Oct TB(tb), Tb(tbs), MB(mb), Mb(mbs);
    const Oct p(IsPointLike(tb) ? tbs : tb), q(IsPointLike(mb) ? mbs : mb);
    const auto add = [&](int64_t x, int64_t y, bool bCorner, uint8_t nByte) {
        AddSnapCandidate(Wrap(x), Wrap(y), out, bDiagonal, b, nCandidateGap, z, bCorner, nByte, pTarget, nullptr);
    };
    // Beside each other along x: the movers to the left (sector 0x01) or
    // right (0x10) of the neighbour.
    if (p.minY < q.maxY + h && q.minY < p.maxY + h)
        AddSideCandidates(p, q, TB, Tb, MB, Mb, a, h, nSectors & 0x01, nSectors & 0x10, bPointLike, bFull, add);
    // Beside each other along y, below (0x04) or on top (0x40): the same
    // with x and y exchanged.
    if (p.minX < q.maxX + h && q.minX < p.maxX + h)
        AddSideCandidates(p.Transposed(), q.Transposed(), TB.Transposed(), Tb.Transposed(), MB.Transposed(),
                          Mb.Transposed(), a, h, nSectors & 0x04, nSectors & 0x40, bPointLike, bFull,
                          [&](int64_t y, int64_t x, bool bCorner, uint8_t nByte) { add(x, y, bCorner, nByte); });
}

void FindSnapPositions(const std::vector<GameObject*>& movers, const std::vector<GameObject*>& neighbours,
                       int32_t nSnapDistance, const std::vector<std::vector<int>>& gaps,
                       std::vector<SnapCandidate>& out)
{
    out.clear();
    PlaceInfo group;
    if (movers.empty() || neighbours.empty() || !MakeCompositePlaceInfo(movers, 0, false, group))
        return;
    const PlaceNames names = GetPlaceNames();
    const int64_t nMaxDist2 = int64_t{nSnapDistance} * nSnapDistance;
    const PlaceOctagon gb = OutlinesOctagon(group, true, false, false, false);
    const PlaceOctagon gbs = OutlinesOctagon(group, true, true, false, false);

    struct Neighbour {
        GameObject* pObject;
        PlaceInfo info;
        bool bPlatform;
        size_t nGaps; // its gap list
        size_t nBegin = 0, nEnd = 0; // its candidates in the list below
    };
    std::vector<Neighbour> others;
    others.reserve(neighbours.size());
    for (size_t k = 0; k < neighbours.size(); ++k) {
        GameObject* pObject = neighbours[k];
        if (!pObject)
            continue;
        others.push_back({pObject, GetPlaceInfo(MakePlaceQuery(pObject)),
                          IsPlaceKindOf(PlaceClassOf(pObject, names), names.platform), k});
    }

    GameObject* pFirst = nullptr;
    for (GameObject* pObject : movers)
        if (pObject && !pFirst)
            pFirst = pObject;
    const ZUB::InternedStr moverClass = pFirst ? PlaceClassOf(pFirst, names) : ZUB::InternedStr();
    const bool bStairs = IsPlaceKindOf(moverClass, names.platformStairs);
    const bool bBase = IsPlaceKindOf(moverClass, names.platformBase);
    uint8_t nMaskA = 0xFF, nMaskB = 0xFF;
    if (bStairs) {
        // Stairs snap only with their foot toward the neighbour.
        const int e = OctantOf(MakePlaceQuery(pFirst).m_nAngle);
        nMaskA = static_cast<uint8_t>(1u << ((e + 2) % 8));
        nMaskB = static_cast<uint8_t>(1u << ((7 - e) % 8));
    }

    std::vector<SnapCandidate> list, made;
    std::set<std::tuple<int32_t, int32_t, int32_t>> seen;
    for (size_t k = 0; k < others.size(); ++k) {
        Neighbour& n = others[k];
        const PlaceQuery q = MakePlaceQuery(n.pObject);
        const int32_t z = bBase ? n.pObject->GetVisualPos(0).z : kNoZ;
        const int t = OctantOf(q.m_nAngle);
        const bool bDiagonal = t % 2 != 0;
        uint8_t nA = nMaskA, nB = nMaskB;
        bool bFull = true;
        if (IsPlaceKindOf(q.m_ClassName, names.platformStairs)) {
            const uint8_t nOwn = static_cast<uint8_t>((1u << t) | (1u << ((t + 4) % 8)));
            nA &= nOwn;
            nB &= nOwn;
            bFull = false;
        }
        const PlaceOctagon nb = OutlinesOctagon(n.info, true, false, false, false);
        const PlaceOctagon& nbs = n.info.m_Bounds;
        made.clear();
        if (n.nGaps < gaps.size())
            for (int g : gaps[n.nGaps]) {
                if (bDiagonal)
                    AddEdgeSnapCandidates(g, nMaxDist2, made, true, DiagonalForm(nb), DiagonalForm(nbs),
                                          DiagonalForm(gb), DiagonalForm(gbs), z, n.pObject, nB, bFull);
                else
                    AddEdgeSnapCandidates(g, nMaxDist2, made, false, nb, nbs, gb, gbs, z, n.pObject, nA, bFull);
            }
        n.nBegin = list.size();
        for (const SnapCandidate& c : made)
            if (seen.insert({c.m_nX, c.m_nY, c.m_nZ}).second)
                list.push_back(c);
        n.nEnd = list.size();
    }

    // The list grows while it is walked (combined candidates go to its
    // end), so it is walked by index and each candidate copied out first.
    for (size_t i = 0; i < list.size(); ++i) {
        const SnapCandidate c = list[i];
        PlaceInfo moved = group;
        const Point offset(c.m_nX, c.m_nY, c.m_nZ);
        TransformPlaceInfo(moved, offset, 0, Point(0, 0, 4096), 100, false);
        moved.m_Bounds = gbs;
        moved.m_Bounds.m_Box.min += offset;
        moved.m_Bounds.m_Box.max += offset;
        const Point diagOffset(Wrap(int64_t{c.m_nX} + c.m_nY), Wrap(int64_t{c.m_nX} - c.m_nY), c.m_nZ);
        moved.m_Bounds.m_Diag.min += diagOffset;
        moved.m_Bounds.m_Diag.max += diagOffset;
        const auto isPlatform = [&](GameObject* p) { return IsPlaceKindOf(PlaceClassOf(p, names), names.platform); };
        bool bRejected = bStairs && c.m_pTarget && !isPlatform(c.m_pTarget);
        for (const Neighbour& n : others) {
            if (n.nBegin == n.nEnd || (i >= n.nBegin && i < n.nEnd))
                continue;
            if (!bRejected && PlaceInfosOverlap(moved, n.info, false, true))
                bRejected = true;
            if ((bStairs && n.bPlatform) || i >= n.nBegin || c.m_nSide == 0)
                continue;
            for (size_t j = n.nBegin; j < n.nEnd; ++j) {
                const SnapCandidate c2 = list[j];
                if (c2.m_nSide == 0 || c2.m_nSide == c.m_nSide || (c2.m_nSide - 1) / 2 != (c.m_nSide - 1) / 2)
                    continue;
                if (bStairs && !isPlatform(c.m_pTarget) && c2.m_pTarget && !isPlatform(c2.m_pTarget))
                    continue;
                SnapCandidate both;
                both.m_nX = Wrap(int64_t{c.m_nX} + c2.m_nX);
                both.m_nY = Wrap(int64_t{c.m_nY} + c2.m_nY);
                both.m_nZ = c.m_nZ;
                both.m_nDist2 = int64_t{both.m_nX} * both.m_nX + int64_t{both.m_nY} * both.m_nY;
                both.m_nGap = std::max(c.m_nGap, c2.m_nGap);
                both.m_nSide = 0;
                both.m_nCornerByte = c.m_nCornerByte;
                both.m_pTarget = c.m_pTarget;
                both.m_pTarget2 = c2.m_pTarget;
                if (nMaxDist2 < both.m_nDist2)
                    continue;
                list.push_back(both);
                if (c2.m_nZ != c.m_nZ) {
                    both.m_nZ = c2.m_nZ;
                    list.push_back(both);
                }
            }
        }
        if (!bRejected)
            out.push_back(c);
    }
    std::stable_sort(out.begin(), out.end(), CompareSnapCandidates);
}

} // namespace ZOK
