// A measuring wrapper around another pathfinder: it forwards every request
// and counts it in a histogram of straight-line request distances, which it
// writes to the log ("PFStats") when it is destroyed. Bucket 0 holds
// distances 0..9, bucket k >= 1 the distances 10 x 2^(k-1) .. 10 x 2^k - 1.
// The engine makes one only when a saved game holds one.
#pragma once

#include <vector>

#include "ZOK/pathfinding/pfPath.h"
#include "ZUB/core/crDebug.h"

namespace ZOK {

extern ZUB::DebugCategory PFStatsCategory;

class StatsPathfinder final : public IPathfinder {
public:
    static constexpr uint32_t kClassTag = ZUB::MakePersistTag("pfst");

    // Wraps (and owns) the pathfinder.
    explicit StatsPathfinder(IPathfinder* pWrapped = nullptr) : m_pWrapped(pWrapped) {}
    // Destroys the wrapped pathfinder, then logs the histogram.
    ~StatsPathfinder() override;
    StatsPathfinder(const StatsPathfinder&) = delete;
    StatsPathfinder& operator=(const StatsPathfinder&) = delete;

    ZUB::ErrorCategory Persist(ZUB::IPersistStream* pStream) override;
    uint32_t GetClassTag() override { return kClassTag; }

    IPath* FindPath(const ZUB::Point& start, const ZUB::Point* pBegin, const ZUB::Point* pEnd,
                    const PathQuery& query) override;
    IPath* FindPathToPoint(const ZUB::Point& start, const ZUB::Point& destination, const PathQuery& query) override;
    void InvalidateBox(const ZUB::Box& box) override;
    Realm* GetData() override;

    IPathfinder* GetWrapped() const override { return m_pWrapped; }
    const std::vector<int32_t>& GetHistogram() const { return m_Histogram; }
    // The bucket of a distance.
    static size_t GetBucket(uint32_t nDistance);

private:
    void Count(const ZUB::Point& start, const ZUB::Point& destination);

    IPathfinder* m_pWrapped = nullptr;
    std::vector<int32_t> m_Histogram;
};

// Loading: an owned pathfinder read into a wrapper's field. Fails when it
// is not there, is owned by another field already, or wraps (through
// further wrappers) the wrapper itself.
ZUB::ErrorCategory AdoptWrappedOnLoad(ZUB::IPersistent* pRead, IPathfinder* pWrapper, IPathfinder*& pOut,
                                      const char* szWhat);

} // namespace ZOK
