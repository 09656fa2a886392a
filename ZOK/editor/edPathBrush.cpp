/*
 * Levels terrain along a dragged path by keeping, for each height sample, the distance, weight and
 * target of the closest segment. Step paints one segment into these arrays and then has
 * ApplyHeightsKeepingWater run UpdateDirty, which derives the heights from them and the snapshot.
 * PaintSegment writes the three values together, so a sample never mixes the weight of one segment
 * with the target of another. BeginDrag has to reset them before the first step.
 */
#include "ZOK/editor/edPathBrush.h"

#include <algorithm>

#include "ZOK/editor/edTerrainEditOps.h"
#include "ZOK/world/geTerrain.h"
#include "ZUB/core/crAngle.h"

namespace EDIT {

namespace {

constexpr int kPathCell = ZOK::Terrain::kHeightSpacing;
// Larger than the distances a drag measures, so the first segment to reach a sample takes it.
constexpr float kFar = 1.0e38f;

} // namespace

void MakePathBrush::Init(ZOK::Terrain* pTerrain)
{
    HeightBrushBase::Init(pTerrain);
    // Swapping with empty vectors gives the memory back. It stands before the null test, so that
    // losing the terrain also drops the arrays.
    std::vector<float>().swap(m_Nearest);
    std::vector<int32_t>().swap(m_Targets);
    if (!m_pTerrain)
        return;
    const size_t n = static_cast<size_t>(m_pTerrain->GetWidth()) * m_pTerrain->GetHeight();
    m_Nearest.assign(n, kFar);
    m_Targets.assign(n, 0);
}

void MakePathBrush::Done()
{
    HeightBrushBase::Done();
    std::vector<float>().swap(m_Nearest);
    std::vector<int32_t>().swap(m_Targets);
}

void MakePathBrush::BeginDrag(const ZUB::Point& cursor)
{
    if (!m_pTerrain)
        return;
    // Copies the grids, zeroes the weights, copies r and R and sets both
    // points and the dirty box around the point.
    StartDrag(cursor);
    std::fill(m_Nearest.begin(), m_Nearest.end(), kFar);
    std::fill(m_Targets.begin(), m_Targets.end(), 0);
    // Ends at the distance test, because StartDrag has just set m_Previous to the same point: a
    // click without movement levels nothing.
    Step(cursor);
}

void MakePathBrush::PaintSegment(const ZUB::Point& p, const ZUB::Point& q)
{
    const int w = m_pTerrain->GetWidth(), h = m_pTerrain->GetHeight();
    const int R = m_nOuter, r = m_nInner;
    const int64_t nMinX = std::min<int64_t>(p.x, q.x) - R, nMaxX = std::max<int64_t>(p.x, q.x) + R;
    const int64_t nMinY = std::min<int64_t>(p.y, q.y) - R, nMaxY = std::max<int64_t>(p.y, q.y) + R;
    const int x0 = static_cast<int>(std::max<int64_t>(0, nMinX / kPathCell));
    const int y0 = static_cast<int>(std::max<int64_t>(0, nMinY / kPathCell));
    const int x1 = static_cast<int>(std::min<int64_t>(w - 1, nMaxX / kPathCell));
    const int y1 = static_cast<int>(std::min<int64_t>(h - 1, nMaxY / kPathCell));
    const int64_t dx = static_cast<int64_t>(q.x) - p.x, dy = static_cast<int64_t>(q.y) - p.y;
    // At least 500 units: the caller skips shorter steps.
    const int64_t nLengthSq = dx * dx + dy * dy;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            const ZUB::Point s(x * kPathCell, y * kPathCell);
            const int d = static_cast<int>(
                ZUB::ISqrt64(static_cast<uint64_t>(ZUB::DistSegmentToPointSq2D(p, q, s))));
            if (d > R && d > r)
                continue;
            const size_t i = static_cast<size_t>(y) * w + x;
            // On equal distance the earlier segment keeps the sample. For the weight below, r =
            // 1000, R = 2000 and d = 1500 give 0.5.
            if (static_cast<float>(d) >= m_Nearest[i])
                continue;
            // d > r here means R > r: no division by zero.
            const float fWeight = d <= r ? 1.0f : 1.0f - static_cast<float>(d - r) / static_cast<float>(R - r);
            // The projection onto the line through p and q, not clamped to
            // the segment.
            const int64_t t = (s.x - p.x) * dx + (s.y - p.y) * dy;
            // dx * t grows with the cube of the segment's length, hence the 128-bit product.
            const ZUB::Point foot(static_cast<int32_t>(p.x + static_cast<__int128>(dx) * t / nLengthSq),
                                  static_cast<int32_t>(p.y + static_cast<__int128>(dy) * t / nLengthSq));
            m_Nearest[i] = static_cast<float>(d);
            m_Mask[i] = fWeight;
            // Read from the snapshot, so ground already levelled in this drag does not feed back
            // into later targets.
            m_Targets[i] = ZOK::SampleHeightGrid(foot, kPathCell, m_VisibleSnapshot.data(), w, h);
        }
}

void MakePathBrush::Step(const ZUB::Point& q)
{
    if (!m_pTerrain || q.x == ZUB::kNoZ || m_Previous.x == ZUB::kNoZ)
        return;
    // The path advances in steps of at least 500 units.
    if (m_Previous.Dist2DSq(q) < kMinStepSq)
        return;
    PaintSegment(m_Previous, q);
    ZUB::Box stepBox = StrokeStepBox(m_Previous, q, m_nOuter);
    ApplyHeightsKeepingWater(stepBox, m_pTerrain, this);
    FinishStep(stepBox);
    // m_Previous trails by one point: a drag through A, B, C, D paints A-B, A-C and B-D, so
    // neighbouring segments overlap.
    m_Previous = m_Current;
    m_Current = q;
}

void MakePathBrush::UpdateDirty()
{
    int x0, y0, x1, y1;
    if (!DirtySamples(x0, y0, x1, y1))
        return;
    const int w = m_pTerrain->GetWidth();
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            const size_t i = static_cast<size_t>(y) * w + x;
            // A sample that no segment reached has weight 0 and gets its snapshot height back. Old
            // 1000, target 1400 and weight 0.5 give 1200.
            const float fOld = static_cast<float>(m_LogicSnapshot[i]);
            // Between the snapshot height and a target height, both in
            // 0..64999: no clamp needed.
            WriteHeight(i, static_cast<int>((static_cast<float>(m_Targets[i]) - fOld) * m_Mask[i] + fOld));
        }
}

IEditBrush* CreateMakePathBrush() { return new MakePathBrush(); }

} // namespace EDIT
