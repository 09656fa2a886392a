// Geometric navigation: the shared vertex store and the polygon records.
//
// The navigation mesh describes walkable ground as convex polygons whose
// corners are shared points. Every corner lives in a vertex store and is
// referred to by its index there; polygons hold lists of those ids. The
// store merges points that lie within 3 units of each other (3-D) into one
// vertex, so polygons built independently on both sides of a border end up
// with exactly the same corner ids and their edges can be matched by id.
//
// The merge uses a spatial hash of 10-unit cells (coordinates scaled by 0.1
// and truncated toward zero, so the cells on both sides of 0 form one cell
// 20 units wide) folded into 32768 buckets. A lookup visits at most the 2 x 2
// cells its 6-unit search square touches; a new vertex goes to the head of
// its bucket's chain, so chains list the newest vertex first. Both the
// points and the chain links grow with the store: a large realm never
// writes past a table.
//
// Polygons cache their bounding box and their plane (Newell's method) and
// recompute them only on demand. Nothing here takes a lock: the store, the
// polygons and the mesh they make up are used under the game lock by one
// thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace ZOK {

// A point of the geometric pathfinding code: x and y in plan, z the height.
struct NavVec3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

inline NavVec3 operator+(const NavVec3& a, const NavVec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline NavVec3 operator-(const NavVec3& a, const NavVec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline NavVec3 operator*(const NavVec3& a, float f) { return {a.x * f, a.y * f, a.z * f}; }
inline float Dot(const NavVec3& a, const NavVec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline NavVec3 Cross(const NavVec3& a, const NavVec3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float Length(const NavVec3& v);
// The vector scaled to length 1; the zero vector stays zero.
NavVec3 Normalize(const NavVec3& v);

// Bounding box: min x, y, z, then max x, y, z. Stale while min x > max x.
struct NavBox {
    float m_fMinX = 200000.0f;
    float m_fMinY = 200000.0f;
    float m_fMinZ = 0.0f;
    float m_fMaxX = 0.0f;
    float m_fMaxY = 0.0f;
    float m_fMaxZ = 0.0f;

    bool IsStale() const { return m_fMinX > m_fMaxX; }
    void MakeStale() { m_fMinX = 200000.0f; m_fMaxX = 0.0f; }
    // Widens the box to hold the point.
    void Add(const NavVec3& p);
    // Widens the box to hold the other box.
    void Add(const NavBox& other);
};

// Plane: points p with n.p = d; c is the centroid of the outline it was
// fitted to.
struct NavPlane {
    float m_fD = 0.0f;
    NavVec3 m_Normal;
    NavVec3 m_Centroid;
};

// The bucket count of the vertex hash and the merge radius of vertices.
constexpr int32_t kVertexHashBuckets = 32768;
constexpr float kVertexMergeRadius = 3.0f;

class VertexStore {
public:
    VertexStore();

    // The id of a stored vertex whose 3-D squared distance from the point is
    // below 9, searching cells by ascending x then y and each chain newest
    // first; otherwise the point is appended and its new id returned.
    int32_t FindOrAdd(const NavVec3& p);
    // Appends the point without looking for a vertex near it (rebuilding a
    // store from vertices that are already at least 3 units apart keeps
    // their order this way) and returns its id.
    int32_t Append(const NavVec3& p);
    // Empties the list, then fills it with every vertex whose plan squared
    // distance from (x, y) is below 9 (height ignored).
    void FindNear(float x, float y, std::vector<int32_t>& ids) const;
    // Forgets every vertex of the hash (the points stay until Clear).
    void ClearHash();
    // Empties the points and the hash.
    void Clear();

    // By value: entering a vertex may move the points.
    NavVec3 Get(int32_t nId) const { return m_Points[size_t(nId)]; }
    size_t Size() const { return m_Points.size(); }

private:
    std::vector<NavVec3> m_Points;
    std::vector<int32_t> m_Heads; // first vertex of each bucket, -1 when empty
    std::vector<int32_t> m_Links; // next vertex of the same bucket, -1 at the end
};

// The bucket of hash cell (cx, cy).
int32_t VertexHashKey(int32_t cx, int32_t cy);
// The hash cell coordinate of a plan coordinate (10-unit cells, truncated
// toward zero).
inline int32_t VertexHashCell(float f) { return int32_t(f * 0.1f); }

inline int32_t FindOrAddVertex(VertexStore& store, const NavVec3& p) { return store.FindOrAdd(p); }
inline void FindVerticesNear(const VertexStore& store, float x, float y, std::vector<int32_t>& ids)
{
    store.FindNear(x, y, ids);
}
inline void ClearVertexHash(VertexStore& store) { store.ClearHash(); }

// The store the navigation mesh and its operations enter their points into.
VertexStore& GetNavVertexStore();

// A polygon of the navigation mesh. Kind 0 or more marks terrain, below 0 a
// polygon of an object surface. Edge k of the outline runs from vertex k to
// vertex k + 1 (cyclic).
struct PathPolygon {
    int32_t m_nKind = 0;
    int32_t m_nId = 0;
    std::vector<int32_t> m_Outline;
    std::map<int32_t, int32_t> m_Neighbours;         // neighbour id -> index of the shared edge
    std::map<int32_t, std::vector<int32_t>> m_Edges; // edge index -> polygons across it (empty: open border)
    NavVec3 m_Reference;                             // centroid, written with the plane
    bool m_bPlaneValid = false;
    NavPlane m_Plane;
    NavBox m_Box;

    // The bounding box, refreshed from the outline when stale. The outline
    // must not be empty.
    const NavBox& GetBox(const VertexStore& store);
    // The plane, computed when not valid.
    const NavPlane& GetPlane(const VertexStore& store);
    // Marks the cached box and plane out of date after the outline changed.
    void Invalidate()
    {
        m_Box.MakeStale();
        m_bPlaneValid = false;
    }
};

// A list of polygons with the box around them.
struct PolygonGroup {
    NavBox m_Box;
    std::vector<PathPolygon> m_Polygons;

    // Sets the box from the polygons when it is stale.
    void RefreshBox(const VertexStore& store);
};

// The union of the boxes of a non-empty polygon list.
void PolygonListBox(const VertexStore& store, std::vector<PathPolygon>& polygons, NavBox& box);
// Refreshes every group's box and gives their union (the list must not be
// empty).
void PolygonGroupListBox(const VertexStore& store, std::vector<PolygonGroup>& groups, NavBox& box);

} // namespace ZOK
