/*
 * Makes two-point paths that lead directly to the destination, checking only that both ends lie in
 * the world. FindPath picks a destination and leaves the rest to FindPathToPoint, which evens out
 * the heights and builds a path with its own copies of the points and query values. GetNextPoint
 * then moves the stored position on until it reaches the destination or the wanted ring around it.
 * Position and started flag are saved, so a loaded walk goes on from where it stood.
 */
#include "ZOK/pathfinding/pfStraightLine.h"

#include <new>

#include "ZOK/world/geMap.h"
#include "ZOK/world/geRealm.h"
#include "ZOK/world/geTerrain.h"
#include "ZUB/core/crAngle.h"

namespace ZOK {

namespace {

struct StraightLineRegistration {
    StraightLineRegistration()
    {
        auto* pFactory = ZUB::CPersistFactory::Get();
        pFactory->Register(StraightLinePF::kClassTag, []() -> ZUB::IPersistent* { return new StraightLinePF(); });
        pFactory->Register(StraightLinePath::kClassTag, []() -> ZUB::IPersistent* { return new StraightLinePath(); });
    }
} s_StraightLineRegistration;

// The far edges are exclusive: with a world width of 1000, x may be 0..999.
bool InWorld(const Terrain& terrain, const ZUB::Point& p)
{
    return p.x >= 0 && p.y >= 0 && p.x < terrain.GetWorldWidth() && p.y < terrain.GetWorldHeight();
}

} // namespace

StraightLinePF* CreateStraightLinePF(Realm* pRealm)
{
    // Answers null instead of throwing when memory runs out.
    return new (std::nothrow) StraightLinePF(pRealm);
}

StraightLinePF::StraightLinePF(Realm* pRealm) : m_pRealm(pRealm) {}

Terrain* StraightLinePF::GetTerrain() const
{
    return m_pRealm ? m_pRealm->GetTerrain() : nullptr;
}

IPath* StraightLinePF::FindPath(const ZUB::Point& start, const ZUB::Point* pBegin, const ZUB::Point* pEnd,
                                const PathQuery& query)
{
    const Terrain* pTerrain = GetTerrain();
    if (!pTerrain || !InWorld(*pTerrain, start))
        return nullptr;
    // The first destination inside the world wins, not the nearest; those outside are skipped, and
    // the answer is null when none qualifies.
    for (const ZUB::Point* p = pBegin; p != pEnd; ++p)
        if (InWorld(*pTerrain, *p))
            return FindPathToPoint(start, *p, query);
    return nullptr;
}

IPath* StraightLinePF::FindPathToPoint(const ZUB::Point& start, const ZUB::Point& destination,
                                       const PathQuery& query)
{
    const Terrain* pTerrain = GetTerrain();
    if (!pTerrain || !InWorld(*pTerrain, start) || !InWorld(*pTerrain, destination))
        return nullptr;
    ZUB::Point from = start, to = destination;
    // When just one end has a height, the other gets one from the terrain, so that the ends match
    // before the path subtracts them.
    if (!from.HasZ() && to.HasZ())
        from.z = pTerrain->GetHeightAt(from);
    else if (from.HasZ() && !to.HasZ())
        to.z = SampleHeightGrid(to, Terrain::kHeightSpacing, pTerrain->GetBaseHeights(), pTerrain->GetWidth(),
                                pTerrain->GetHeight());
    return new StraightLinePath(from, to, query);
}

ZUB::ErrorCategory StraightLinePF::Persist(ZUB::IPersistStream* pStream)
{
    ZUB::IPersistent* pRealm = m_pRealm;
    if (auto err = pStream->PersistPointer(pRealm))
        return err;
    if (pStream->IsWriting())
        return nullptr;
    // The cast gives null both for a null pointer and for an object of another type, so either one
    // fails the load.
    m_pRealm = dynamic_cast<Realm*>(pRealm);
    if (!m_pRealm)
        return ZUB::SetError(ZUB::g_szPersistError, "straight-line pathfinder: no realm");
    return nullptr;
}

// ---------------------------------------------------------------------------

StraightLinePath::StraightLinePath(const ZUB::Point& start, const ZUB::Point& destination, const PathQuery& query)
    : m_Start(start), m_Destination(destination), m_nStepLength(query.m_nStepLength),
      m_nStepTime(query.m_nStepTime), m_nRadius(query.m_nRadius), m_nPFClass(query.m_nPFClass),
      m_nOuterRadius(static_cast<uint32_t>(query.m_nOuterRadius)),
      m_nInnerRadius(static_cast<uint32_t>(query.m_nInnerRadius)), m_Position(start)
{
    UpdateStep();
}

// The vector depends on both ends and the step length, so this must run again whenever an end
// changes, as SetPoints does.
void StraightLinePath::UpdateStep()
{
    m_Step = m_Destination - m_Start;
    m_Step.SetLen(m_nStepLength);
}

int StraightLinePath::GetNextPoint(ZUB::Point& out, int32_t& nTime)
{
    m_bStarted = true;
    // The time of a step divides by the step length.
    if (m_nStepLength <= 0)
        return kPFFailed;
    if (m_nOuterRadius != 0) {
        const uint32_t nDist = static_cast<uint32_t>(ZUB::ISqrt64(static_cast<uint64_t>(m_Position.DistSq(m_Destination))));
        // The walk ends inside a ring whose edges are excluded: with outer radius 100 and inner
        // radius 40, distances 41..99 finish. An inner radius of 0 removes the lower edge, so
        // standing on the destination counts as well.
        if (nDist < m_nOuterRadius && (m_nInnerRadius == 0 || nDist > m_nInnerRadius))
            return kPFFinished;
    } else if (m_Position == m_Destination) {
        return kPFFinished;
    }
    ZUB::Point v = m_Destination - m_Position;
    int64_t nLen = v.Len2D();
    const int64_t a = m_nStepLength;
    // Up to one and a half steps are covered at once, which avoids a tiny last step: with step
    // length 100 and 250 to go, the walker moves 100 and then the remaining 150.
    if (a + a / 2 < nLen) {
        v.x = static_cast<int32_t>(a * v.x / nLen);
        v.y = static_cast<int32_t>(a * v.y / nLen);
        if (v.HasZ())
            v.z = static_cast<int32_t>(a * v.z / nLen);
        // Integer division can shorten the vector, so it is measured again and the time matches
        // the distance really moved. A last step of 150 at step length 100 and step time 1000
        // takes 1500.
        nLen = v.Len2D();
        m_Position += v;
    } else {
        m_Position = m_Destination;
    }
    out = m_Position;
    nTime = static_cast<int32_t>(nLen * m_nStepTime / a);
    // The arriving step still reports in progress. Without an outer radius, the next call finds
    // the walker on the destination and reports finished, leaving out and nTime untouched.
    return kPFInProgress;
}

void StraightLinePath::GetDestinations(const ZUB::Point*& pBegin, const ZUB::Point*& pEnd) const
{
    // The one-element run points into the path itself, so it is valid only while the path lives.
    pBegin = &m_Destination;
    pEnd = &m_Destination + 1;
}

int StraightLinePath::GetStatus() const
{
    if (!m_bStarted)
        return kPFNotStarted;
    return m_Position == m_Destination ? kPFFinished : kPFInProgress;
}

void StraightLinePath::GetQueryParams(int32_t& nStepLength, int32_t& nStepTime, int32_t& nRadius,
                                      int32_t& nPFClass) const
{
    nStepLength = m_nStepLength;
    nStepTime = m_nStepTime;
    nRadius = m_nRadius;
    nPFClass = m_nPFClass;
}

ZUB::Point StraightLinePath::GetPoint(int nIndex) const
{
    if (nIndex == 0)
        return m_Start;
    return nIndex < 2 ? m_Destination : g_InvalidPos;
}

void StraightLinePath::GetPoints(std::vector<ZUB::Point>& out, bool& bPartial) const
{
    if (m_bStarted)
        return;
    out = {m_Destination, m_Start};
    bPartial = false;
}

void StraightLinePath::SetPoints(const std::vector<ZUB::Point>& points, bool)
{
    if (m_bStarted || points.empty())
        return;
    // The points come in reverse order, so the front is the destination and the back the start.
    // Points in between are dropped, and a single point becomes both ends.
    m_Destination = points.front();
    m_Start = points.back();
    UpdateStep();
}

ZUB::ErrorCategory StraightLinePath::Persist(ZUB::IPersistStream* pStream)
{
    // One sequence serves both saving and loading, so a change to the order or width of a field
    // makes existing saves unreadable.
    if (auto err = pStream->PersistBool(m_bStarted))
        return err;
    for (int32_t* p : {&m_Start.x, &m_Start.y, &m_Start.z, &m_Destination.x, &m_Destination.y, &m_Destination.z,
                       &m_nStepLength, &m_nStepTime, &m_nRadius, &m_nPFClass})
        if (auto err = pStream->PersistInt32(*p))
            return err;
    if (auto err = CheckLoadedPFClass(pStream, m_nPFClass, "straight-line path"))
        return err;
    if (auto err = pStream->PersistUInt32(m_nOuterRadius))
        return err;
    if (auto err = pStream->PersistUInt32(m_nInnerRadius))
        return err;
    if (auto err = ZUB::PersistPoint(pStream, m_Position))
        return err;
    return ZUB::PersistPoint(pStream, m_Step);
}

} // namespace ZOK
