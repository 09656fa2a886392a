// Destination locks: walkers of a class that locks its destination do not
// end their paths on top of each other.
//
// DestlockPF wraps (and owns) the realm's grid pathfinder. Each of its
// paths wraps the grid path and owns an invisible marker object of the
// class "Destlock" (its class carries efDestlock). Before the walker's
// first step the path locks its end: a free end point gets the marker;
// a taken one (a resting object, or another walker's marker, within the
// sum of the radii) is moved back along the path in 50-unit steps to the
// first free, passable spot, which makes the path partial so that the
// walker re-checks the destination when it gets there. When no spot along
// the whole path is free, the walker keeps its start as the only point and
// its path finishes with status 3 (pfDestLocked).
//
// The same free-spot tests answer the scripts' questions of whether an
// object could lock a point, and find free cells nearby.
#pragma once

#include <set>

#include "ZOK/pathfinding/pfPath.h"
#include "ZOK/world/geMap.h"

namespace ZOK {

class CMap;
class DestlockPath;

class DestlockPF final : public WrappingPathfinder {
public:
    static constexpr uint32_t kClassTag = ZUB::MakePersistTag("dlpf");

    // Wraps (and owns) the pathfinder.
    explicit DestlockPF(IPathfinder* pWrapped = nullptr) : WrappingPathfinder(pWrapped) {}
    // Destroys the wrapped pathfinder; its paths that live on lose their
    // owner and fail their next recomputation.
    ~DestlockPF() override;

    ZUB::ErrorCategory Persist(ZUB::IPersistStream* pStream) override;
    uint32_t GetClassTag() override { return kClassTag; }

    // The wrapped pathfinder's path inside a DestlockPath; null when it
    // gives none.
    IPath* FindPath(const ZUB::Point& start, const ZUB::Point* pBegin, const ZUB::Point* pEnd,
                    const PathQuery& query) override;
    IPath* FindPathToPoint(const ZUB::Point& start, const ZUB::Point& destination, const PathQuery& query) override;
    const std::set<DestlockPath*>& GetLivePaths() const { return m_LivePaths; }

private:
    friend class DestlockPath;

    std::set<DestlockPath*> m_LivePaths;
};

// Null when the wrapped pathfinder is null.
DestlockPF* CreateDestlockPF(IPathfinder* pWrapped);

class DestlockPath final : public IPath {
public:
    static constexpr uint32_t kClassTag = ZUB::MakePersistTag("dlpt");

    // Empty (the persistence factory's path).
    DestlockPath() = default;
    // Wraps (and owns) the inner path; makes the marker off the map.
    DestlockPath(DestlockPF* pOwner, IPath* pInner, int32_t nPFClass);
    // Destroys the inner path and ends the marker's life (unless the realm
    // is being torn down, when its map takes the marker with it).
    ~DestlockPath() override;
    DestlockPath(const DestlockPath&) = delete;
    DestlockPath& operator=(const DestlockPath&) = delete;

    ZUB::ErrorCategory Persist(ZUB::IPersistStream* pStream) override;
    uint32_t GetClassTag() override { return kClassTag; }

    // Recomputes when needed, locks the destination before the first step;
    // 3 in place of 2 while the destination is locked.
    int GetNextPoint(ZUB::Point& out, int32_t& nTime) override;
    ZUB::Point GetPosition() const override;
    ZUB::Point GetTarget() const override;
    bool IsPartial() const override;
    ZUB::Point GetEndPoint() const override;
    void GetDestinations(const ZUB::Point*& pBegin, const ZUB::Point*& pEnd) const override;
    int GetStatus() const override;
    void GetQueryParams(int32_t& nStepLength, int32_t& nStepTime, int32_t& nRadius, int32_t& nPFClass) const override;
    int32_t GetOuterRadius() const override;
    int32_t GetInnerRadius() const override;
    GameObject* GetDestlockObject() const override { return m_pMarker; }
    // Before the first step: cuts the path after that length from the
    // start; the path is no longer partial.
    void LimitLength(int32_t nLength) override;
    bool CrossesBox(const ZUB::Box& box) override;
    void Invalidate() override;
    bool NeedsRecompute() const override;
    // Takes the marker off the map and asks the owner for a new inner path;
    // without one every later step fails.
    void Recompute() override;
    ZUB::Point GetPoint(int nIndex) const override;
    int GetPointCount() const override;
    void GetPoints(std::vector<ZUB::Point>&, bool&) const override {}
    void SetPoints(const std::vector<ZUB::Point>&, bool) override {}

    IPath* GetInner() const { return m_pInner; }
    bool IsLocked() const { return m_bLocked; }
    // Places the marker at the end point, or at the first free passable
    // spot back along the path (see the file comment).
    void LockDestination();

    DestlockPF* GetOwner() const { return m_pOwner; }

private:
    friend class DestlockPF;
    // Moves the path into another owner's live paths (null: none).
    void SetOwner(DestlockPF* pOwner);

    DestlockPF* m_pOwner = nullptr;
    IPath* m_pInner = nullptr;
    GameObject* m_pMarker = nullptr;
    bool m_bLocked = false;
    int32_t m_nPFClass = 0;
};

// The enumerator of the free-spot tests: a resting object or a destination
// marker whose radius (a marker's user radius) plus the walker's reaches
// the point takes it; objects waiting for collection, the walker and its
// own marker never do.
class DLEnumer final : public IMapEnum {
public:
    DLEnumer(GameObject* pWalker, const ZUB::Point& point, GameObject* pOwnMarker, int32_t nRadius)
        : m_pWalker(pWalker), m_Point(point), m_pOwnMarker(pOwnMarker), m_nRadius(nRadius)
    {
    }
    int OnObject(GameObject* pObject) override;
    uint32_t GetRequiredMask() override { return 0; }
    uint32_t GetAnyMask() override;

    bool m_bFree = true;

private:
    GameObject* m_pWalker;
    ZUB::Point m_Point;
    GameObject* m_pOwnMarker;
    int32_t m_nRadius;
};

// Whether a walker of that radius and class could end at the point.
bool IsDestinationFree(const ZUB::Point& point, int32_t nPFClass, int32_t nRadius, CMap* pMap);
// Whether the object could lock the point (its own marker does not count);
// false without an object or a current realm.
bool CanDestlock(const ZUB::Point& point, GameObject* pObject);
// The cell itself or the nearest on the rings around it whose centre is
// free for class 0 (and, with bCheckPassable, passable for it); the
// invalid cell when none is.
PFCell FindFreeCellNearby(bool bCheckPassable, Realm* pRealm, const PFCell& cell, int32_t nRadius);
// The same with CanDestlock for the object and the class's passability.
PFCell FindDestlockableCellNearby(bool bCheckPassable, GameObject* pObject, const PFCell& cell, int32_t nPFClass);

} // namespace ZOK
