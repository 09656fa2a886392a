// The shared vertex store with its spatial hash, and the polygon records'
// cached boxes and planes.
#include "ZOK/pathfinding/navPolygon.h"

#include <algorithm>
#include <cmath>

#include "ZOK/pathfinding/navGeometry.h"

namespace ZOK {

float Length(const NavVec3& v) { return std::sqrt(Dot(v, v)); }

NavVec3 Normalize(const NavVec3& v)
{
    const float fLength = Length(v);
    // Guards the division; a vector so short that its squared length underflows to 0 also comes
    // back as zero.
    if (fLength <= 0.0f)
        return {};
    return v * (1.0f / fLength);
}

void NavBox::Add(const NavVec3& p)
{
    m_fMinX = std::min(m_fMinX, p.x);
    m_fMinY = std::min(m_fMinY, p.y);
    m_fMinZ = std::min(m_fMinZ, p.z);
    m_fMaxX = std::max(m_fMaxX, p.x);
    m_fMaxY = std::max(m_fMaxY, p.y);
    m_fMaxZ = std::max(m_fMaxZ, p.z);
}

void NavBox::Add(const NavBox& other)
{
    m_fMinX = std::min(m_fMinX, other.m_fMinX);
    m_fMinY = std::min(m_fMinY, other.m_fMinY);
    m_fMinZ = std::min(m_fMinZ, other.m_fMinZ);
    m_fMaxX = std::max(m_fMaxX, other.m_fMaxX);
    m_fMaxY = std::max(m_fMaxY, other.m_fMaxY);
    m_fMaxZ = std::max(m_fMaxZ, other.m_fMaxZ);
}

int32_t VertexHashKey(int32_t cx, int32_t cy)
{
    // Unsigned arithmetic lets negative cells wrap without signed overflow, and the mask works as
    // a modulo only because the bucket count is a power of two. Cell (1, 2) gives 13123 + 28802 =
    // 41925, which lands in bucket 9157.
    const uint32_t nKey = uint32_t(cx) * 13123u + uint32_t(cy) * 14401u;
    return int32_t(nKey & uint32_t(kVertexHashBuckets - 1));
}

VertexStore::VertexStore() : m_Heads(size_t(kVertexHashBuckets), -1) {}

int32_t VertexStore::FindOrAdd(const NavVec3& p)
{
    constexpr float kRadius2 = kVertexMergeRadius * kVertexMergeRadius;
    // The square is 6 units wide and a cell at least 10, so each axis spans one or two cells: x =
    // 11 covers 8 to 14, cells 0 and 1, while x = 15 stays in cell 1.
    const int32_t cx0 = VertexHashCell(p.x - kVertexMergeRadius), cx1 = VertexHashCell(p.x + kVertexMergeRadius);
    const int32_t cy0 = VertexHashCell(p.y - kVertexMergeRadius), cy1 = VertexHashCell(p.y + kVertexMergeRadius);
    // At most 2 x 2 cells; a bucket two cells share is walked once.
    int32_t searched[4];
    int nSearched = 0;
    for (int32_t cx = cx0; cx <= cx1; ++cx) {
        for (int32_t cy = cy0; cy <= cy1; ++cy) {
            const int32_t nBucket = VertexHashKey(cx, cy);
            if (std::find(searched, searched + nSearched, nBucket) != searched + nSearched)
                continue;
            if (nSearched < 4)
                searched[nSearched++] = nBucket;
            for (int32_t nId = m_Heads[size_t(nBucket)]; nId >= 0; nId = m_Links[size_t(nId)]) {
                const NavVec3 d = m_Points[size_t(nId)] - p;
                // The first match wins even if another stored vertex is closer, so ids depend on
                // the order of entry. A vertex exactly 3 units away is not merged.
                if (Dot(d, d) < kRadius2)
                    return nId;
            }
        }
    }
    return Append(p);
}

int32_t VertexStore::Append(const NavVec3& p)
{
    const int32_t nId = int32_t(m_Points.size());
    m_Points.push_back(p);
    const int32_t nBucket = VertexHashKey(VertexHashCell(p.x), VertexHashCell(p.y));
    // The old head must be saved as the link before the head is overwritten; the other way round
    // the vertex would link to itself and a chain walk might never end.
    m_Links.push_back(m_Heads[size_t(nBucket)]);
    m_Heads[size_t(nBucket)] = nId;
    return nId;
}

void VertexStore::FindNear(float x, float y, std::vector<int32_t>& ids) const
{
    constexpr float kRadius2 = kVertexMergeRadius * kVertexMergeRadius;
    ids.clear();
    const int32_t cx0 = VertexHashCell(x - kVertexMergeRadius), cx1 = VertexHashCell(x + kVertexMergeRadius);
    const int32_t cy0 = VertexHashCell(y - kVertexMergeRadius), cy1 = VertexHashCell(y + kVertexMergeRadius);
    // The keys of these neighbouring cells differ by 13123, 14401, 27524 or 1278, never a multiple
    // of 32768, so no bucket is walked twice and no id is listed twice.
    for (int32_t cx = cx0; cx <= cx1; ++cx) {
        for (int32_t cy = cy0; cy <= cy1; ++cy) {
            for (int32_t nId = m_Heads[size_t(VertexHashKey(cx, cy))]; nId >= 0; nId = m_Links[size_t(nId)]) {
                const NavVec3& v = m_Points[size_t(nId)];
                const float dx = x - v.x, dy = y - v.y;
                // Chains also hold vertices of distant cells folded into the same bucket; this
                // test drops them. Vertices stacked at different heights all pass.
                if (dx * dx + dy * dy < kRadius2)
                    ids.push_back(nId);
            }
        }
    }
}

void VertexStore::ClearHash()
{
    // Ids already held still resolve through Get, but entering the same place again appends a
    // second vertex under a new id.
    std::fill(m_Heads.begin(), m_Heads.end(), -1);
    // Vertices still in the points array are no longer reachable from the
    // hash; their links are rewritten if they are entered again.
    std::fill(m_Links.begin(), m_Links.end(), -1);
}

void VertexStore::Clear()
{
    // Numbering restarts at 0, so ids held from before must not be used afterwards.
    m_Points.clear();
    m_Links.clear();
    std::fill(m_Heads.begin(), m_Heads.end(), -1);
}

VertexStore& GetNavVertexStore()
{
    static VertexStore s_Store;
    return s_Store;
}

const NavBox& PathPolygon::GetBox(const VertexStore& store)
{
    if (m_Box.IsStale() && !m_Outline.empty()) {
        // Seeding from a real corner overwrites the leftover y and z limits that MakeStale keeps;
        // with the default limits, heights of 40 to 60 would give a box from 0 to 60.
        const NavVec3& first = store.Get(m_Outline.front());
        m_Box.m_fMinX = m_Box.m_fMaxX = first.x;
        m_Box.m_fMinY = m_Box.m_fMaxY = first.y;
        m_Box.m_fMinZ = m_Box.m_fMaxZ = first.z;
        for (int32_t nId : m_Outline)
            m_Box.Add(store.Get(nId));
    }
    return m_Box;
}

const NavPlane& PathPolygon::GetPlane(const VertexStore& store)
{
    // An edited outline goes unnoticed here until Invalidate clears the flag.
    if (!m_bPlaneValid) {
        ComputePolygonPlane(store, *this, m_Plane);
        m_bPlaneValid = true;
    }
    return m_Plane;
}

void PolygonListBox(const VertexStore& store, std::vector<PathPolygon>& polygons, NavBox& box)
{
    if (polygons.empty())
        return;
    box = polygons.front().GetBox(store);
    for (PathPolygon& polygon : polygons)
        box.Add(polygon.GetBox(store));
}

void PolygonGroup::RefreshBox(const VertexStore& store)
{
    // Invalidating a polygon does not reach this box; it must be made stale itself to be rebuilt.
    if (m_Box.IsStale() && !m_Polygons.empty())
        PolygonListBox(store, m_Polygons, m_Box);
}

void PolygonGroupListBox(const VertexStore& store, std::vector<PolygonGroup>& groups, NavBox& box)
{
    if (groups.empty())
        return;
    // All boxes are refreshed first because the union below reads them directly.
    for (PolygonGroup& group : groups)
        group.RefreshBox(store);
    box = groups.front().m_Box;
    for (const PolygonGroup& group : groups)
        box.Add(group.m_Box);
}

} // namespace ZOK
