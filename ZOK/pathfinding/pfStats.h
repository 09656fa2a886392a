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

class StatsPathfinder final : public WrappingPathfinder {
public:
    static constexpr uint32_t kClassTag = ZUB::MakePersistTag("pfst");

    // Wraps (and owns) the pathfinder.
    explicit StatsPathfinder(IPathfinder* pWrapped = nullptr) : WrappingPathfinder(pWrapped) {}
    // Destroys the wrapped pathfinder, then logs the histogram.
    ~StatsPathfinder() override;

    ZUB::ErrorCategory Persist(ZUB::IPersistStream* pStream) override;
    uint32_t GetClassTag() override { return kClassTag; }

    IPath* FindPath(const ZUB::Point& start, const ZUB::Point* pBegin, const ZUB::Point* pEnd,
                    const PathQuery& query) override;
    IPath* FindPathToPoint(const ZUB::Point& start, const ZUB::Point& destination, const PathQuery& query) override;

    const std::vector<int32_t>& GetHistogram() const { return m_Histogram; }
    // The bucket of a distance.
    static size_t GetBucket(uint32_t nDistance);

private:
    void Count(const ZUB::Point& start, const ZUB::Point& destination);

    std::vector<int32_t> m_Histogram;
};

} // namespace ZOK
