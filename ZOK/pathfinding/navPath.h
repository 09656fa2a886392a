// The geometric pathfinder: paths over the navigation mesh (navMesh.h)
// instead of the 50-unit passability cells.
//
// A query runs in three stages. The start and the destination are located
// in mesh polygons. An A* over polygon adjacency (costs are integer plan
// distances between portal midpoints, the heuristic the plan distance from
// a polygon's centroid to the destination, at most 10000 expansions) gives a
// corridor of polygons. The corridor is then straightened: every polygon is
// unfolded into one plane (terrain polygons stay where they are, surface
// polygons are turned about their common edges), a funnel pass finds the
// shortest line through the portals in that plane, and every straight
// segment is cut at each polygon border it crosses. Transformed back, the
// points follow the heights of the surfaces the path crosses.
//
// The result, GeometricPath, walks its waypoints in three dimensions:
// waypoints without height follow the ground (the higher of terrain and
// water) of the pathfinder's realm.
//
// The search keeps its state in a search object and in the mesh's node
// map; the straightening keeps its transforms and portal ends to itself.
// Queries and mesh changes run on one thread under the game lock and never
// overlap; nothing here takes a lock.
//
// Saved games: 'gptf' (the pathfinder stores nothing) and 'gpth'. A
// pathfinder made by loading has no realm of its own and serves the game
// session's current realm.
#pragma once

#include <cstdint>
#include <vector>

#include "ZOK/pathfinding/navMesh.h"
#include "ZOK/pathfinding/pfPath.h"

namespace ZOK {

class GeometricPathfinder final : public IPathfinder {
public:
    static constexpr uint32_t kClassTag = ZUB::MakePersistTag("gptf");

    // Bound to the realm; null: the game session's current realm.
    explicit GeometricPathfinder(Realm* pRealm = nullptr) : m_pRealm(pRealm) {}
    ~GeometricPathfinder() override { m_nReserved = 0; }
    GeometricPathfinder(const GeometricPathfinder&) = delete;
    GeometricPathfinder& operator=(const GeometricPathfinder&) = delete;

    // Stores nothing.
    ZUB::ErrorCategory Persist(ZUB::IPersistStream*) override { return nullptr; }
    uint32_t GetClassTag() override { return kClassTag; }

    // Searches the class-0 mesh for the first destination only (the whole
    // range is kept in the path); the class and the two radii select
    // nothing. Null when either point is not on the mesh or the destination
    // polygon is not reached: a partial path is never made.
    IPath* FindPath(const ZUB::Point& start, const ZUB::Point* pBegin, const ZUB::Point* pEnd,
                    const PathQuery& query) override;
    IPath* FindPathToPoint(const ZUB::Point& start, const ZUB::Point& destination, const PathQuery& query) override;
    // The mesh does not follow changes of passability.
    void InvalidateBox(const ZUB::Box&) override {}
    // The bound realm, or the game session's current one.
    Realm* GetData() override;

private:
    Realm* m_pRealm = nullptr;
    int32_t m_nReserved = 0;
};

class GeometricPath final : public WaypointPath {
public:
    static constexpr uint32_t kClassTag = ZUB::MakePersistTag("gpth");

    // Empty, not started, no owner.
    GeometricPath() = default;
    // A path of the owner; the waypoints in reverse order (the end first).
    GeometricPath(GeometricPathfinder* pOwner, const PathQuery& query, const ZUB::Point* pDestBegin,
                  const ZUB::Point* pDestEnd, std::vector<ZUB::Point> waypoints);

    ZUB::ErrorCategory Persist(ZUB::IPersistStream* pStream) override;
    uint32_t GetClassTag() override { return kClassTag; }

    int GetNextPoint(ZUB::Point& out, int32_t& nTime) override;
    // With its height.
    ZUB::Point GetPosition() const override { return m_Position; }
    void GetQueryParams(int32_t& nStepLength, int32_t& nStepTime, int32_t& nRadius, int32_t& nPFClass) const override;
    int32_t GetOuterRadius() const override { return 0; }
    int32_t GetInnerRadius() const override { return 0; }
    GameObject* GetDestlockObject() const override { return nullptr; }
    void LimitLength(int32_t) override {}
    void Recompute() override;

    GeometricPathfinder* GetOwner() const { return m_pOwner; }

private:
    void Start();

    GeometricPathfinder* m_pOwner = nullptr;
    int32_t m_nStepLength = 0;
    int32_t m_nStepTime = 0;
    int32_t m_nRadius = 0;
    int32_t m_nPFClass = 0;
    int32_t m_nCurrentStepTime = 0;
};

// The corridor search and its straightening, open to tests.
namespace NavPathDetail {

// The polygons from the start's to the destination's (or to the polygon
// nearest the destination when it is not reached), copied; true when the
// destination polygon was reached. False with an empty corridor when either
// point is not on the mesh.
bool FindCorridor(NavMesh& mesh, const Realm& realm, const NavVec3& start, const NavVec3& destination,
                  std::vector<PathPolygon>& corridor);

// The straightened line through a non-empty corridor, from the start
// (projected onto the first polygon) to the destination (projected onto the
// last), with a point on every polygon border a straight piece crosses.
void StraightenCorridor(std::vector<PathPolygon>& corridor, const NavVec3& start, const NavVec3& destination,
                        std::vector<NavVec3>& out);

// An integer point of a float point: x and y truncated toward zero; z
// without height when |z| < 0.0001 or beyond the int32 range (a point
// searched without height keeps none).
ZUB::Point ToPoint(const NavVec3& p);

} // namespace NavPathDetail

} // namespace ZOK
