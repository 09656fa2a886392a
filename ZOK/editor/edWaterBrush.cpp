#include "ZOK/editor/edWaterBrush.h"

#include <algorithm>
#include <climits>

#include "ZOK/editor/edTerrainEditOps.h"
#include "ZOK/world/geRealm.h"
#include "ZOK/world/geTerrain.h"

namespace EDIT {

namespace {

constexpr int kNode = ZOK::Terrain::kWaterSpacing;

// A first-in-first-out queue of node indexes over one vector: a flood
// pushes each node at most once per neighbour, so the vector stays within
// a few times the nodes it reaches.
class NodeQueue {
public:
    void Push(uint32_t n) { m_Nodes.push_back(n); }
    bool Empty() const { return m_nHead == m_Nodes.size(); }
    uint32_t Pop() { return m_Nodes[m_nHead++]; }

private:
    std::vector<uint32_t> m_Nodes;
    size_t m_nHead = 0;
};

void AddNode(ZUB::Box& box, int i, int j) { box.AddPoint(ZUB::Point(i, j)); }

ZUB::Box NodesToWorld(const ZUB::Box& nodes) { return ZUB::Box(nodes.min * kNode, nodes.max * kNode); }

} // namespace

int GroundAtNode(const ZOK::Terrain* pTerrain, int i, int j)
{
    const int w = pTerrain->GetWidth(), h = pTerrain->GetHeight();
    const int x = i * (kNode / ZOK::Terrain::kHeightSpacing), y = j * (kNode / ZOK::Terrain::kHeightSpacing);
    // Inside the grid a node stands on a sample; at the far edges the point
    // is clamped into the last cell and interpolated.
    if (x < w - 1 && y < h - 1)
        return pTerrain->GetVisibleHeights()[x + static_cast<size_t>(y) * w];
    return ZOK::SampleHeightGrid(ZUB::Point(i * kNode, j * kNode), ZOK::Terrain::kHeightSpacing,
                                 pTerrain->GetVisibleHeights(), w, h);
}

bool FindFloodStart(const ZOK::Terrain* pTerrain, int nLevel, int i, int j, int& outI, int& outJ)
{
    static const int kOffsets[8][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
    for (const auto& d : kOffsets) {
        const int ni = i + d[0], nj = j + d[1];
        if (ni < 0 || nj < 0 || ni >= pTerrain->GetWaterWidth() || nj >= pTerrain->GetWaterHeight())
            continue;
        if (GroundAtNode(pTerrain, ni, nj) < nLevel) {
            outI = ni;
            outJ = nj;
            return true;
        }
    }
    return false;
}

int FloodWater(const ZUB::Point& start, ZOK::Terrain* pTerrain, int nLimit, int nLevel, ZUB::Box& out)
{
    out = ZUB::Box();
    if (!pTerrain || start.x < 0 || start.y < 0)
        return 0;
    const int w2 = pTerrain->GetWaterWidth(), h2 = pTerrain->GetWaterHeight();
    const int si = start.x / kNode, sj = start.y / kNode;
    if (si >= w2 || sj >= h2)
        return 0;
    const int w = pTerrain->GetWidth(), h = pTerrain->GetHeight();
    const uint16_t* pGround = pTerrain->GetVisibleHeights();
    uint16_t* pWater = pTerrain->GetWaterHeights();
    const uint16_t nL = static_cast<uint16_t>(nLevel);

    NodeQueue queue;
    if (ZOK::SampleHeightGrid(start, ZOK::Terrain::kHeightSpacing, pGround, w, h) < nLevel) {
        queue.Push(static_cast<uint32_t>(si + sj * w2));
    } else {
        int fi = 0, fj = 0;
        if (FindFloodStart(pTerrain, nLevel, si, sj, fi, fj))
            queue.Push(static_cast<uint32_t>(fi + fj * w2));
    }
    // Per node: visited, and the ground's place against the level, found
    // for the whole grid in one pass in memory order (a breadth-first walk
    // reading the ground node by node would jump between distant rows).
    enum : uint8_t { kVisited = 1, kQueued = 2, kAbove = 4, kBelow = 8 };
    std::vector<uint8_t> state(static_cast<size_t>(w2) * h2, 0);
    const auto place = [nLevel](int g) {
        return static_cast<uint8_t>((nLevel < g ? kAbove : 0) | (g < nLevel ? kBelow : 0));
    };
    constexpr int kStep = kNode / ZOK::Terrain::kHeightSpacing;
    for (int j = 0; j < h2; ++j) {
        uint8_t* pRow = &state[static_cast<size_t>(j) * w2];
        int i = 0;
        if (j * kStep < h - 1) {
            const uint16_t* pSamples = pGround + static_cast<size_t>(j) * kStep * w;
            for (; i < w2 && i * kStep < w - 1; ++i)
                pRow[i] = place(pSamples[i * kStep]);
        }
        for (; i < w2; ++i)
            pRow[i] = place(GroundAtNode(pTerrain, i, j));
    }
    int nCount = 0;
    int nMinI = INT32_MAX, nMinJ = INT32_MAX, nMaxI = -1, nMaxJ = -1;
    // A node takes the level: it joins the changed box when its level
    // differs.
    const auto setNode = [&](int i, int j, uint32_t m) {
        if (pWater[m] != nL) {
            nMinI = std::min(nMinI, i);
            nMinJ = std::min(nMinJ, j);
            nMaxI = std::max(nMaxI, i);
            nMaxJ = std::max(nMaxJ, j);
            pWater[m] = nL;
        }
        ++nCount;
        state[m] |= kVisited;
    };
    // Orthogonal neighbours above the level are shore: they take the level
    // so the surface reaches the bank, and are not expanded. The others are
    // queued once (a node waiting in the queue is never shore, so queuing
    // it again would only be skipped when popped).
    const auto side = [&](int i, int j, uint32_t m) {
        const uint8_t s = state[m];
        if (s & (kVisited | kQueued))
            return;
        if (s & kAbove) {
            setNode(i, j, m);
        } else {
            state[m] = static_cast<uint8_t>(s | kQueued);
            queue.Push(m);
        }
    };
    // Diagonal neighbours only ever become shore.
    const auto corner = [&](int i, int j, uint32_t m) {
        if ((state[m] & (kVisited | kAbove)) == kAbove)
            setNode(i, j, m);
    };
    const uint32_t nRow = static_cast<uint32_t>(w2);
    while (!queue.Empty()) {
        if (nCount >= nLimit)
            break;
        const uint32_t n = queue.Pop();
        if (state[n] & kVisited)
            continue;
        const int j = static_cast<int>(n / nRow);
        const int i = static_cast<int>(n - static_cast<uint32_t>(j) * nRow);
        setNode(i, j, n);
        if (!(state[n] & kBelow))
            continue;
        if (i > 0 && j > 0 && i < w2 - 1 && j < h2 - 1) {
            side(i - 1, j, n - 1);
            side(i + 1, j, n + 1);
            side(i, j - 1, n - nRow);
            side(i, j + 1, n + nRow);
            corner(i - 1, j - 1, n - nRow - 1);
            corner(i - 1, j + 1, n + nRow - 1);
            corner(i + 1, j - 1, n - nRow + 1);
            corner(i + 1, j + 1, n + nRow + 1);
            continue;
        }
        // On the border: the same in the same order, inside the grid only.
        const auto inside = [w2, h2](int x, int y) { return x >= 0 && y >= 0 && x < w2 && y < h2; };
        const int aSides[4][2] = {{i - 1, j}, {i + 1, j}, {i, j - 1}, {i, j + 1}};
        for (const auto& c : aSides)
            if (inside(c[0], c[1]))
                side(c[0], c[1], static_cast<uint32_t>(c[0]) + static_cast<uint32_t>(c[1]) * nRow);
        const int aCorners[4][2] = {{i - 1, j - 1}, {i - 1, j + 1}, {i + 1, j - 1}, {i + 1, j + 1}};
        for (const auto& c : aCorners)
            if (inside(c[0], c[1]))
                corner(c[0], c[1], static_cast<uint32_t>(c[0]) + static_cast<uint32_t>(c[1]) * nRow);
    }
    if (nMaxI >= 0)
        out = ZUB::Box(ZUB::Point(nMinI * kNode, nMinJ * kNode), ZUB::Point((nMaxI + 1) * kNode, (nMaxJ + 1) * kNode));
    return nCount;
}

int DrainWater(ZOK::Terrain* pTerrain, const ZUB::Point& start, ZUB::Box& out, const ZUB::Box& region)
{
    out = ZUB::Box();
    if (!pTerrain)
        return 0;
    const int w2 = pTerrain->GetWaterWidth(), h2 = pTerrain->GetWaterHeight();
    int x0 = 0, y0 = 0, x1 = w2, y1 = h2;
    if (!region.IsEmpty()) {
        x0 = std::max(0, region.min.x / kNode);
        y0 = std::max(0, region.min.y / kNode);
        x1 = std::min(w2, region.max.x / kNode);
        y1 = std::min(h2, region.max.y / kNode);
    }
    const int si = start.x / kNode, sj = start.y / kNode;
    ZUB::Box nodes = ZUB::Box::FromPoint(ZUB::Point(si, sj));
    // The start node itself is drained wherever it lies in the grid; the
    // region bounds only where the drain spreads.
    if (start.x < 0 || start.y < 0 || si >= w2 || sj >= h2) {
        out = NodesToWorld(nodes);
        return 0;
    }
    uint16_t* pWater = pTerrain->GetWaterHeights();
    NodeQueue queue;
    queue.Push(static_cast<uint32_t>(si + sj * w2));
    int nCount = 0;
    while (!queue.Empty()) {
        const uint32_t n = queue.Pop();
        if (pWater[n] == 0)
            continue;
        const int i = static_cast<int>(n % static_cast<uint32_t>(w2)), j = static_cast<int>(n / static_cast<uint32_t>(w2));
        ++nCount;
        pWater[n] = 0;
        AddNode(nodes, i, j);
        static const int kSides[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
        for (const auto& d : kSides) {
            const int ni = i + d[0], nj = j + d[1];
            if (ni < x0 || nj < y0 || ni >= x1 || nj >= y1)
                continue;
            const uint32_t m = static_cast<uint32_t>(ni + nj * w2);
            if (pWater[m] != 0)
                queue.Push(m);
        }
    }
    out = NodesToWorld(nodes);
    return nCount;
}

// ----- Brushes
// ----------------------------------------------------------------------

void WaterBrushBase::Init(ZOK::Terrain* pTerrain)
{
    Done();
    m_pTerrain = pTerrain;
    if (m_pTerrain)
        Snapshot();
}

void WaterBrushBase::Done()
{
    std::vector<uint16_t>().swap(m_WaterSnapshot);
    m_pTerrain = nullptr;
}

void WaterBrushBase::Snapshot()
{
    const uint16_t* pWater = m_pTerrain->GetWaterHeights();
    m_WaterSnapshot.assign(pWater, pWater + static_cast<size_t>(m_pTerrain->GetWaterWidth()) * m_pTerrain->GetWaterHeight());
    m_ChangeBox = ZUB::Box();
    m_DragBox = ZUB::Box();
}

void WaterBrushBase::AfterChange()
{
    if (m_ChangeBox.IsEmpty())
        return;
    m_DragBox.Add(m_ChangeBox);
    m_pTerrain->UnionHeightDirty(m_ChangeBox);
    m_pTerrain->UnionPassDirty(m_ChangeBox);
    if (ZOK::Realm* pRealm = CurrentEditRealm())
        pRealm->ReapplySurfaces(m_ChangeBox, kSurfacesWater, kEveryStamp);
}

void WaterBrushBase::EndDrag(const ZUB::Point&, ZUB::RCPtr<IEditOp>& out)
{
    if (!m_pTerrain || m_DragBox.IsEmpty())
        return;
    // Undo restores the water of every application of the drag, not only
    // the last one's: the snapshot was taken before the first.
    out = CreateHeightEditOp(m_pTerrain->GetBaseHeights(), m_pTerrain->GetVisibleHeights(), m_WaterSnapshot.data(),
                             m_pTerrain->GetBaseHeights(), m_pTerrain->GetVisibleHeights(),
                             m_pTerrain->GetWaterHeights(), m_DragBox, m_pTerrain->GetWorldWidth(),
                             m_pTerrain->GetWorldHeight(), kSurfacesWater);
}

void AddWaterBrush::BeginDrag(const ZUB::Point& cursor)
{
    if (!m_pTerrain)
        return;
    Snapshot();
    Apply(cursor);
}

void AddWaterBrush::EndDrag(const ZUB::Point& cursor, ZUB::RCPtr<IEditOp>& out)
{
    if (!m_pTerrain)
        return;
    Apply(cursor);
    WaterBrushBase::EndDrag(cursor, out);
}

void AddWaterBrush::Apply(const ZUB::Point& p)
{
    if (!m_pTerrain || p.x == ZUB::kNoZ)
        return;
    ZUB::Box drained, flooded;
    // A drain that found no water changed nothing: its box (the start
    // node's) is left out, so a click that floods nothing records nothing.
    if (DrainWater(m_pTerrain, p, drained, ZUB::Box()) == 0)
        drained = ZUB::Box();
    const int nLevel = ZOK::SampleHeightGrid(p, ZOK::Terrain::kHeightSpacing, m_pTerrain->GetVisibleHeights(),
                                             m_pTerrain->GetWidth(), m_pTerrain->GetHeight());
    FloodWater(p, m_pTerrain, m_pTerrain->GetWaterWidth() * m_pTerrain->GetWaterHeight(), nLevel, flooded);
    m_ChangeBox = drained;
    m_ChangeBox.Add(flooded);
    AfterChange();
}

void RemoveWaterBrush::BeginDrag(const ZUB::Point& cursor)
{
    if (!m_pTerrain)
        return;
    Snapshot();
    if (!m_pTerrain->IsInBounds(cursor))
        return;
    if (DrainWater(m_pTerrain, cursor, m_ChangeBox, ZUB::Box()) == 0)
        m_ChangeBox = ZUB::Box();
    AfterChange();
}

ZUB::Box ApplyWater(ZOK::Realm* pRealm, const ZUB::Point& p)
{
    ZOK::Terrain* pTerrain = pRealm ? pRealm->GetTerrain() : nullptr;
    if (!pTerrain)
        return ZUB::Box();
    ZUB::Box drained, flooded;
    if (DrainWater(pTerrain, p, drained, ZUB::Box()) == 0)
        drained = ZUB::Box();
    // A point without a height would read as level 65535 and drown the
    // whole map: it pours at the ground's height instead.
    const int nLevel = p.HasZ() ? std::clamp(p.z, 0, 65535)
                                : ZOK::SampleHeightGrid(p, ZOK::Terrain::kHeightSpacing,
                                                        pTerrain->GetVisibleHeights(), pTerrain->GetWidth(),
                                                        pTerrain->GetHeight());
    const int nCells = (pTerrain->GetWidth() - 1) * (pTerrain->GetHeight() - 1);
    FloodWater(p, pTerrain, nCells, nLevel, flooded);
    ZUB::Box changed = drained;
    changed.Add(flooded);
    if (changed.IsEmpty())
        return changed;
    pTerrain->UnionHeightDirty(changed);
    pTerrain->UnionPassDirty(changed);
    pRealm->ReapplySurfaces(changed, kSurfacesWater, kEveryStamp);
    return changed;
}

IEditBrush* CreateAddWaterBrush() { return new AddWaterBrush(); }
IEditBrush* CreateRemoveWaterBrush() { return new RemoveWaterBrush(); }

} // namespace EDIT
