/*
 * Measures path requests by the distance to their destination before passing them on, so a request
 * that yields no path is counted too. Both query methods feed one histogram through Count, which
 * grows it on demand. The counts are saved after the wrapped pathfinder and so continue across a
 * load, until the destructor logs them.
 */
#include "ZOK/pathfinding/pfStats.h"

#include "ZUB/core/crAngle.h"

namespace ZOK {

ZUB::DebugCategory PFStatsCategory(0, "PFStats");

namespace {

struct StatsRegistration {
    StatsRegistration()
    {
        ZUB::CPersistFactory::Get()->Register(StatsPathfinder::kClassTag,
                                              []() -> ZUB::IPersistent* { return new StatsPathfinder(); });
    }
} s_StatsRegistration;

} // namespace

size_t StatsPathfinder::GetBucket(uint32_t nDistance)
{
    if (nDistance <= 9)
        return 0;
    size_t k = 1;
    // Each halving of distance / 10 moves one bucket up: 45 gives q = 4, 2, 1 and so k = 3, the
    // bucket for 40..79.
    for (uint32_t q = nDistance / 10; q > 1; q >>= 1)
        ++k;
    return k;
}

StatsPathfinder::~StatsPathfinder()
{
    delete m_pWrapped;
    // Cleared because the base class destructor deletes the same pointer again, which does nothing
    // on null.
    m_pWrapped = nullptr;
    if (m_Histogram.empty())
        return;
    int64_t nTotal = 0;
    for (size_t i = 0; i < m_Histogram.size(); ++i) {
        nTotal += m_Histogram[i];
        if (m_Histogram[i] == 0)
            continue;
        // 64-bit bounds: bucket 0 starts at 0, and the shifts of the upper
        // buckets would overflow 32 bits.
        const auto bound = [](size_t k) -> unsigned long long {
            // Bucket 3 logs as [40,80). From k = 61 on the largest value replaces the shift, which
            // keeps the shift count in range.
            return k == 0 ? 0ull : (k - 1 < 60 ? 10ull << (k - 1) : ~0ull);
        };
        ZUB_LOG_INFO(PFStatsCategory, "%d pathfinding requests in range [%llu,%llu)", m_Histogram[i], bound(i),
                     bound(i + 1));
    }
    ZUB_LOG_INFO(PFStatsCategory, "TOTAL pathfinding requests: %lld", static_cast<long long>(nTotal));
}

void StatsPathfinder::Count(const ZUB::Point& start, const ZUB::Point& destination)
{
    const size_t k = GetBucket(static_cast<uint32_t>(ZUB::ISqrt64(static_cast<uint64_t>(start.DistSq(destination)))));
    if (m_Histogram.size() <= k)
        m_Histogram.resize(k + 1, 0);
    m_Histogram[k] = static_cast<int32_t>(static_cast<uint32_t>(m_Histogram[k]) + 1);
}

IPath* StatsPathfinder::FindPath(const ZUB::Point& start, const ZUB::Point* pBegin, const ZUB::Point* pEnd,
                                 const PathQuery& query)
{
    // Only the first destination is measured, even if a later one is nearer; an empty run has no
    // point to measure but is still forwarded.
    if (pBegin != pEnd)
        Count(start, *pBegin);
    return m_pWrapped ? m_pWrapped->FindPath(start, pBegin, pEnd, query) : nullptr;
}

IPath* StatsPathfinder::FindPathToPoint(const ZUB::Point& start, const ZUB::Point& destination,
                                        const PathQuery& query)
{
    Count(start, destination);
    return m_pWrapped ? m_pWrapped->FindPathToPoint(start, destination, query) : nullptr;
}

ZUB::ErrorCategory StatsPathfinder::Persist(ZUB::IPersistStream* pStream)
{
    if (auto err = PersistWrapped(pStream, "statistics pathfinder"))
        return err;
    return PersistIntVector(pStream, m_Histogram);
}

} // namespace ZOK
