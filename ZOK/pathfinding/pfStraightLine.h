// The straight-line pathfinder: every query that starts and ends in the
// world gets a path walking straight, with heights, from the start to one
// destination, whatever lies between. Scripts use it for movement that must
// not be routed.
#pragma once

#include "ZOK/pathfinding/pfPath.h"

namespace ZOK {

class Terrain;

class StraightLinePF final : public IPathfinder {
public:
    static constexpr uint32_t kClassTag = ZUB::MakePersistTag("slpf");

    explicit StraightLinePF(Realm* pRealm = nullptr);

    ZUB::ErrorCategory Persist(ZUB::IPersistStream* pStream) override;
    uint32_t GetClassTag() override { return kClassTag; }

    // Null unless the start lies in the world; the first destination in the
    // world is the one used.
    IPath* FindPath(const ZUB::Point& start, const ZUB::Point* pBegin, const ZUB::Point* pEnd,
                    const PathQuery& query) override;
    // Null unless both lie in the world. A start without height gets the
    // ground's when the destination has one; a destination without height
    // gets the height layer's sample when the start has one.
    IPath* FindPathToPoint(const ZUB::Point& start, const ZUB::Point& destination, const PathQuery& query) override;
    void InvalidateBox(const ZUB::Box&) override {}
    Realm* GetData() override { return m_pRealm; }

private:
    Terrain* GetTerrain() const;

    Realm* m_pRealm = nullptr;
};

StraightLinePF* CreateStraightLinePF(Realm* pRealm);

class StraightLinePath final : public IPath {
public:
    static constexpr uint32_t kClassTag = ZUB::MakePersistTag("slpt");

    StraightLinePath() = default;
    StraightLinePath(const ZUB::Point& start, const ZUB::Point& destination, const PathQuery& query);

    ZUB::ErrorCategory Persist(ZUB::IPersistStream* pStream) override;
    uint32_t GetClassTag() override { return kClassTag; }

    int GetNextPoint(ZUB::Point& out, int32_t& nTime) override;
    // With its height.
    ZUB::Point GetPosition() const override { return m_Position; }
    ZUB::Point GetTarget() const override { return m_Destination; }
    bool IsPartial() const override { return false; }
    ZUB::Point GetEndPoint() const override { return m_Destination; }
    void GetDestinations(const ZUB::Point*& pBegin, const ZUB::Point*& pEnd) const override;
    int GetStatus() const override;
    void GetQueryParams(int32_t& nStepLength, int32_t& nStepTime, int32_t& nRadius, int32_t& nPFClass) const override;
    int32_t GetOuterRadius() const override { return 0; }
    int32_t GetInnerRadius() const override { return 0; }
    GameObject* GetDestlockObject() const override { return nullptr; }
    void LimitLength(int32_t) override {}
    bool CrossesBox(const ZUB::Box&) override { return false; }
    void Invalidate() override {}
    bool NeedsRecompute() const override { return false; }
    void Recompute() override {}
    // 0 the start; other indices below 2 the destination.
    ZUB::Point GetPoint(int nIndex) const override;
    int GetPointCount() const override { return 2; }
    void GetPoints(std::vector<ZUB::Point>& out, bool& bPartial) const override;
    // The first element becomes the destination, the last the start.
    void SetPoints(const std::vector<ZUB::Point>& points, bool bPartial) override;

private:
    void UpdateStep();

    bool m_bStarted = false;
    ZUB::Point m_Start;
    ZUB::Point m_Destination;
    int32_t m_nStepLength = 0;
    int32_t m_nStepTime = 0;
    int32_t m_nRadius = 0;
    int32_t m_nPFClass = 0;
    // Compared unsigned.
    uint32_t m_nOuterRadius = 0;
    uint32_t m_nInnerRadius = 0;
    ZUB::Point m_Position;
    // destination - start scaled to the step length; kept for saved games.
    ZUB::Point m_Step;
};

} // namespace ZOK
