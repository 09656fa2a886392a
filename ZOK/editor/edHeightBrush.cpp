/*
 * Brushes that change, level or smooth terrain heights along a mouse drag. StartDrag snapshots the
 * height and water grids and clears a weight mask; each Step adds weight along the stroke, and
 * UpdateDirty recomputes heights from snapshot and mask, never from the heights already written.
 * Recomputing a sample is therefore harmless, and a drag can't compound its own result. Lowering,
 * levelling and smoothing also drain and reflood the water around the edit. EndDrag brings the
 * heights up to date and returns the undoable operation, with the snapshots as its before state.
 */
#include "ZOK/editor/edHeightBrush.h"

#include <algorithm>

#include "Platform/ptVirtualKeys.h"
#include "ZOK/editor/edTerrainEditOps.h"
#include "ZOK/editor/edWaterBrush.h"
#include "ZOK/world/geRealm.h"
#include "ZOK/world/geTerrain.h"
#include "ZUB/core/crAngle.h"
#include "ZUB/core/crTerminal.h"

namespace EDIT {

namespace {

constexpr int kCell = ZOK::Terrain::kHeightSpacing;
constexpr int kNode = ZOK::Terrain::kWaterSpacing;
// Fits a uint16_t, which the casts in WriteHeight depend on.
constexpr int kMaxHeight = 64999;

// Clamped to 0..64999, then truncated: the same as truncating first for
// every value in range, and no float-to-int overflow for huge changes.
int ClampHeight(float f)
{
    // Written as a negation so that NaN also gives 0.
    if (!(f > 0.0f))
        return 0;
    if (f >= static_cast<float>(kMaxHeight))
        return kMaxHeight;
    return static_cast<int>(f);
}

// Null without an editor; the brushes then work with size, strength and change 0.
const EditorState* BrushSettings() { return Editor::s_pEditor ? Editor::s_pEditor->GetState() : nullptr; }

template <class T>
void CopyGrid(const T* pFrom, size_t n, std::vector<T>& to)
{
    to.assign(pFrom, pFrom + n);
}

} // namespace

// ----- Footprint
// --------------------------------------------------------------------

void PaintBrushStroke(float* pGrid, int nWidth, int nHeight, const ZUB::Point& from, const ZUB::Point& to,
                      int nInner, int nOuter, StrokeCallback pfnCallback, const void* pContext)
{
    if (!pGrid || nWidth <= 0 || nHeight <= 0 || nOuter < 0)
        return;
    // 64-bit, so that adding the radius can't overflow for points near the int limits. The ranges
    // are then cut to the grid, and a stroke wholly off the map leaves an empty loop or samples
    // that fail the distance test.
    const int64_t nMinX = std::min<int64_t>(from.x, to.x) - nOuter, nMaxX = std::max<int64_t>(from.x, to.x) + nOuter;
    const int64_t nMinY = std::min<int64_t>(from.y, to.y) - nOuter, nMaxY = std::max<int64_t>(from.y, to.y) + nOuter;
    const int x0 = static_cast<int>(std::max<int64_t>(0, nMinX / kCell));
    const int y0 = static_cast<int>(std::max<int64_t>(0, nMinY / kCell));
    const int x1 = static_cast<int>(std::min<int64_t>(nWidth - 1, nMaxX / kCell));
    const int y1 = static_cast<int>(std::min<int64_t>(nHeight - 1, nMaxY / kCell));
    const int64_t nOuterSq = static_cast<int64_t>(nOuter) * nOuter;
    for (int y = y0; y <= y1; ++y) {
        float* pRow = pGrid + static_cast<size_t>(y) * nWidth;
        for (int x = x0; x <= x1; ++x) {
            // Measured to the whole segment, not to its end points, so a fast mouse move leaves no
            // gaps between two events.
            const int64_t nDistSq = ZUB::DistSegmentToPointSq2D(from, to, ZUB::Point(x * kCell, y * kCell));
            if (nDistSq > nOuterSq)
                continue;
            // The weight is 1 up to the inner radius and falls linearly to 0 at the outer one.
            // With inner 500 and outer 1000, a sample at distance 750 gets 1 - 250 / 500 = 0.5.
            const int d = static_cast<int>(ZUB::ISqrt64(static_cast<uint64_t>(nDistSq)));
            // d > inner here means outer > inner: no division by zero.
            const float fWeight =
                d <= nInner ? 1.0f : 1.0f - static_cast<float>(d - nInner) / static_cast<float>(nOuter - nInner);
            // The clamp keeps the mask in 0..1 whatever the callback returns; the height formulas
            // rely on this to stay between the old height and the full change.
            pRow[x] = std::clamp(pfnCallback(fWeight, pRow[x], pContext), 0.0f, 1.0f);
        }
    }
}

// The squares around both ends together enclose every point within the radius of the segment, so
// no sample the stroke weighted falls outside the box.
ZUB::Box StrokeStepBox(const ZUB::Point& p, const ZUB::Point& q, int nRadius)
{
    ZUB::Box box;
    for (const ZUB::Point& c : {p, q}) {
        box.AddPoint(ZUB::Point(c.x - nRadius, c.y - nRadius));
        box.AddPoint(ZUB::Point(c.x + nRadius, c.y + nRadius));
    }
    return box;
}

// ----- Water following the ground
// --------------------------------------------------

void ApplyHeightsKeepingWater(ZUB::Box& stepBox, ZOK::Terrain* pTerrain, IEditBrush* pBrush)
{
    // Notes the banks and their water levels, drains the bodies they touch, lets the brush write
    // its heights, then floods from the same banks to the old levels. The banks must be collected
    // first, because the new ground and the drained water no longer show them. stepBox grows by
    // all drained and flooded areas, so the caller has to mark and refresh the grown box.
    if (!pTerrain || !pBrush)
        return;
    const int w2 = pTerrain->GetWaterWidth(), h2 = pTerrain->GetWaterHeight();
    const int i0 = std::max(0, stepBox.min.x / kNode), i1 = std::min(w2 - 1, stepBox.max.x / kNode);
    const int j0 = std::max(0, stepBox.min.y / kNode), j1 = std::min(h2 - 1, stepBox.max.y / kNode);
    // Held across the drain, brush and flood calls, so none of them may reallocate the water grid.
    uint16_t* pWater = pTerrain->GetWaterHeights();
    struct Shore {
        int i, j;
        uint16_t nLevel;
    };
    // Nodes whose ground stands above their water: the banks of the
    // bodies the edit may reshape.
    std::vector<Shore> shores;
    for (int i = i0; i <= i1; ++i)
        for (int j = j0; j <= j1; ++j) {
            const int g = GroundAtNode(pTerrain, i, j);
            const uint16_t nLevel = pWater[i + static_cast<size_t>(j) * w2];
            if (g > 0 && g > nLevel)
                shores.push_back({i, j, nLevel});
        }
    ZUB::Box result;
    // The water is read again for each bank: one that an earlier drain has already emptied is
    // skipped, as are banks that were dry from the start.
    for (const Shore& s : shores)
        if (pWater[s.i + static_cast<size_t>(s.j) * w2] != 0) {
            ZUB::Box drained;
            DrainWater(pTerrain, ZUB::Point(s.i * kNode, s.j * kNode), drained, stepBox);
            result.Add(drained);
        }
    pBrush->UpdateDirty();
    // Likewise, a bank that already stands at its old level, perhaps through an earlier flood,
    // needs no flood of its own.
    for (const Shore& s : shores)
        if (pWater[s.i + static_cast<size_t>(s.j) * w2] != s.nLevel) {
            ZUB::Box flooded;
            FloodWater(ZUB::Point(s.i * kNode, s.j * kNode), pTerrain, w2 * h2, s.nLevel, flooded);
            result.Add(flooded);
        }
    stepBox.Add(result);
}

// ----- Shared brush state
// ----------------------------------------------------------

void HeightBrushBase::Init(ZOK::Terrain* pTerrain)
{
    // Drops the state of any earlier terrain, so Init can be called again without a Done between.
    Done();
    m_pTerrain = pTerrain;
    m_nInner = m_nOuter = 0;
    if (!m_pTerrain)
        return;
    const size_t n = static_cast<size_t>(m_pTerrain->GetWidth()) * m_pTerrain->GetHeight();
    CopyGrid(m_pTerrain->GetBaseHeights(), n, m_LogicSnapshot);
    CopyGrid(m_pTerrain->GetVisibleHeights(), n, m_VisibleSnapshot);
    CopyGrid(m_pTerrain->GetWaterHeights(),
             static_cast<size_t>(m_pTerrain->GetWaterWidth()) * m_pTerrain->GetWaterHeight(), m_WaterSnapshot);
    m_Mask.assign(n, 0.0f);
}

void HeightBrushBase::Done()
{
    // Swapping with an empty vector gives the memory back; clear() would keep the capacity of
    // these map-sized grids.
    std::vector<uint16_t>().swap(m_LogicSnapshot);
    std::vector<uint16_t>().swap(m_VisibleSnapshot);
    std::vector<uint16_t>().swap(m_WaterSnapshot);
    std::vector<float>().swap(m_Mask);
    m_pTerrain = nullptr;
    m_bDragging = false;
    m_DirtyBox = ZUB::Box();
}

// Needs a terrain; the BeginDrag methods check for one first. The snapshots are taken anew because
// the terrain may have changed since Init or the last drag, and both the height formulas and the
// undo operation start from them.
void HeightBrushBase::StartDrag(const ZUB::Point& p)
{
    const size_t n = static_cast<size_t>(m_pTerrain->GetWidth()) * m_pTerrain->GetHeight();
    CopyGrid(m_pTerrain->GetBaseHeights(), n, m_LogicSnapshot);
    CopyGrid(m_pTerrain->GetVisibleHeights(), n, m_VisibleSnapshot);
    CopyGrid(m_pTerrain->GetWaterHeights(),
             static_cast<size_t>(m_pTerrain->GetWaterWidth()) * m_pTerrain->GetWaterHeight(), m_WaterSnapshot);
    m_Mask.assign(n, 0.0f);
    // Both points start at the press, so a first step at the same place paints a round dot.
    m_Previous = m_Current = p;
    const EditorState* pState = BrushSettings();
    const int32_t nSize = pState ? pState->BrushSize : 0;
    m_nOuter = std::max(nSize, 0);
    m_nInner = m_nOuter / 2;
    m_fStrength = pState ? static_cast<float>(pState->Strength) : 0.0f;
    // An x of kNoZ means no usable point. Such a drag stays idle to its end, since Step refuses a
    // kNoZ m_Previous and nothing replaces it. Otherwise the box starts as the square around the
    // press, so the very first step already has samples to write.
    m_DirtyBox = p.x == ZUB::kNoZ ? ZUB::Box()
                                  : ZUB::Box(ZUB::Point(p.x - m_nOuter, p.y - m_nOuter),
                                             ZUB::Point(p.x + m_nOuter, p.y + m_nOuter));
    m_bDragging = true;
}

// Weight builds up with every step over a sample: strength 100 at weight 0.5 adds 0.05, so 20 such
// steps fill the mask.
float HeightBrushBase::AddWeight(float fWeight, float fValue, const void* pContext)
{
    const float fStrength = *static_cast<const float*>(pContext);
    return std::min(1.0f, fValue + fStrength * fWeight * 0.001f);
}

// Turns the dirty box into inclusive sample ranges cut to the grid. On false the outputs may be
// unset, so callers must not use them.
bool HeightBrushBase::DirtySamples(int& x0, int& y0, int& x1, int& y1) const
{
    if (!m_pTerrain || m_DirtyBox.IsEmpty())
        return false;
    x0 = std::max(0, m_DirtyBox.min.x / kCell);
    y0 = std::max(0, m_DirtyBox.min.y / kCell);
    x1 = std::min(m_pTerrain->GetWidth() - 1, m_DirtyBox.max.x / kCell);
    y1 = std::min(m_pTerrain->GetHeight() - 1, m_DirtyBox.max.y / kCell);
    return x0 <= x1 && y0 <= y1;
}

// Sets both height grids to the same value. h must already lie in 0..65535, or the cast wraps; i
// is y * width + x.
void HeightBrushBase::WriteHeight(size_t i, int h)
{
    m_pTerrain->GetBaseHeights()[i] = static_cast<uint16_t>(h);
    m_pTerrain->GetVisibleHeights()[i] = static_cast<uint16_t>(h);
}

// Only adds weight to the mask; the heights change when UpdateDirty runs. It starts from
// m_Previous, so the caller moves that point on after the step, not before.
ZUB::Box HeightBrushBase::PaintStep(const ZUB::Point& q)
{
    PaintBrushStroke(m_Mask.data(), m_pTerrain->GetWidth(), m_pTerrain->GetHeight(), m_Previous, q, m_nInner,
                     m_nOuter, &HeightBrushBase::AddWeight, &m_fStrength);
    return StrokeStepBox(m_Previous, q, m_nOuter);
}

void HeightBrushBase::MarkTerrain(const ZUB::Box& stepBox)
{
    m_pTerrain->UnionHeightDirty(stepBox);
    m_pTerrain->UnionPassDirty(stepBox);
}

// Runs after the heights are written, with the box already grown by the water. Adding it to
// m_DirtyBox is what brings flooded and drained areas into the undo operation and lets the next
// UpdateDirty reach this step's samples.
void HeightBrushBase::FinishStep(const ZUB::Box& stepBox)
{
    MarkTerrain(stepBox);
    m_DirtyBox.Add(stepBox);
    RefreshGroundInBox(stepBox);
}

void HeightBrushBase::EndDrag(const ZUB::Point& cursor, ZUB::RCPtr<IEditOp>& out)
{
    // out is left untouched when there was no drag or the dirty box stayed empty, so the caller
    // gets no operation then.
    if (!m_pTerrain || !m_bDragging)
        return;
    m_bDragging = false;
    // The stroke reaches the release point: without this step the last
    // stretch of a drag, from the last mouse move to the release, would
    // be lost.
    if (cursor.x != ZUB::kNoZ && cursor != m_Current)
        Step(cursor);
    if (m_DirtyBox.IsEmpty())
        return;
    // A step writes heights only inside the box of the steps before it:
    // the samples the last step reached first are written here.
    ZUB::Box box = m_DirtyBox;
    if (KeepsWater())
        ApplyHeightsKeepingWater(box, m_pTerrain, this);
    else
        UpdateDirty();
    FinishStep(box);
    // Done once per drag and over the whole dirty box, after the last height is written, so the
    // surfaces are laid on the final ground.
    if (ZOK::Realm* pRealm = CurrentEditRealm())
        pRealm->ReapplySurfaces(m_DirtyBox, kSurfacesHeights, kEveryStamp);
    // The snapshots supply the state before the drag and the terrain's own grids the state after
    // it, so this must follow every height and water change.
    out = CreateHeightEditOp(m_LogicSnapshot.data(), m_VisibleSnapshot.data(), m_WaterSnapshot.data(),
                             m_pTerrain->GetBaseHeights(), m_pTerrain->GetVisibleHeights(),
                             m_pTerrain->GetWaterHeights(), m_DirtyBox, m_pTerrain->GetWorldWidth(),
                             m_pTerrain->GetWorldHeight(), kSurfacesHeights);
}

// ----- Change height
// ---------------------------------------------------------------

void ChangeHeightBrush::Init(ZOK::Terrain* pTerrain)
{
    HeightBrushBase::Init(pTerrain);
    m_nHeightChange = 0;
}

void ChangeHeightBrush::BeginDrag(const ZUB::Point& cursor)
{
    if (!m_pTerrain)
        return;
    StartDrag(cursor);
    // Read once at the press: changing the setting during a drag has no effect on it.
    const EditorState* pState = BrushSettings();
    m_nHeightChange = pState ? pState->HeightChange : 0;
    // Paints at once, so a click without any movement already changes the ground.
    Step(cursor);
}

void ChangeHeightBrush::Step(const ZUB::Point& q)
{
    if (!m_pTerrain || q.x == ZUB::kNoZ || m_Previous.x == ZUB::kNoZ)
        return;
    ZUB::Box stepBox = PaintStep(q);
    // A positive change writes heights only; a zero or negative one goes through the drain and
    // reflood.
    if (m_nHeightChange > 0)
        UpdateDirty();
    else
        ApplyHeightsKeepingWater(stepBox, m_pTerrain, this);
    FinishStep(stepBox);
    // m_Previous trails one step behind m_Current: with points A, B and C in turn, the step to C
    // paints the segment from A to C.
    m_Previous = m_Current;
    m_Current = q;
}

void ChangeHeightBrush::UpdateDirty()
{
    int x0, y0, x1, y1;
    if (!DirtySamples(x0, y0, x1, y1))
        return;
    const int w = m_pTerrain->GetWidth();
    const float fChange = static_cast<float>(m_nHeightChange);
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            const size_t i = static_cast<size_t>(y) * w + x;
            const int nOld = m_LogicSnapshot[i];
            // Snapshot 10000, change -600 and weight 0.5 give 9700. Raise mode then puts back
            // 10000, as it never goes below the snapshot; lower mode keeps 9700, as it never goes
            // above. A sample with weight 0 gets its snapshot height.
            int h = ClampHeight(fChange * m_Mask[i] + static_cast<float>(nOld));
            if (m_nMode == kModeRaise)
                h = std::max(h, nOld);
            else if (m_nMode == kModeLower)
                h = std::min(h, nOld);
            WriteHeight(i, h);
        }
}

// ----- Set height
// ------------------------------------------------------------------

void SetHeightBrush::Init(ZOK::Terrain* pTerrain)
{
    HeightBrushBase::Init(pTerrain);
    // Negative means no target yet, and UpdateDirty then writes nothing.
    m_nTarget = -1;
}

void SetHeightBrush::BeginDrag(const ZUB::Point& cursor)
{
    if (!m_pTerrain)
        return;
    StartDrag(cursor);
    // The target is the visible height under the cursor at the press and stays fixed for the drag.
    // No step follows here, so the mask stays zero until the cursor moves.
    m_nTarget = ZOK::SampleHeightGrid(cursor, kCell, m_pTerrain->GetVisibleHeights(), m_pTerrain->GetWidth(),
                                      m_pTerrain->GetHeight());
}

void SetHeightBrush::Step(const ZUB::Point& q)
{
    if (!m_pTerrain || q.x == ZUB::kNoZ || m_Previous.x == ZUB::kNoZ)
        return;
    ZUB::Box stepBox = PaintStep(q);
    // Levelling can lower ground as well as raise it, so the water is handled on every step.
    ApplyHeightsKeepingWater(stepBox, m_pTerrain, this);
    FinishStep(stepBox);
    m_Previous = m_Current;
    m_Current = q;
}

void SetHeightBrush::UpdateDirty()
{
    int x0, y0, x1, y1;
    if (m_nTarget < 0 || !DirtySamples(x0, y0, x1, y1))
        return;
    const int w = m_pTerrain->GetWidth();
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            const size_t i = static_cast<size_t>(y) * w + x;
            // Samples the stroke hasn't reached keep both their heights; writing them would set
            // the visible height to the base one.
            if (m_Mask[i] == 0.0f)
                continue;
            const float fOld = static_cast<float>(m_LogicSnapshot[i]);
            // Blends from the snapshot to the target by weight: from 3000 to 5000 at weight 0.25
            // gives 3500, and at weight 1 exactly 5000.
            WriteHeight(i, ClampHeight((static_cast<float>(m_nTarget) - fOld) * m_Mask[i] + fOld));
        }
}

// ----- Smooth
// ----------------------------------------------------------------------

void SmoothHeightBrush::Init(ZOK::Terrain* pTerrain)
{
    HeightBrushBase::Init(pTerrain);
    // Has the same indexing as the snapshots and the mask; kNotComputed marks entries still to be
    // filled.
    if (m_pTerrain)
        m_Smoothed.assign(static_cast<size_t>(m_pTerrain->GetWidth()) * m_pTerrain->GetHeight(), kNotComputed);
}

void SmoothHeightBrush::Done()
{
    HeightBrushBase::Done();
    std::vector<uint16_t>().swap(m_Smoothed);
}

void SmoothHeightBrush::BeginDrag(const ZUB::Point& cursor)
{
    if (!m_pTerrain)
        return;
    // Shift is read once at the press and holds for the whole drag; it makes UpdateDirty leave
    // samples under water alone.
    m_bShift = ZUB::Terminal::IsKeyDown(Platform::kVkShift) || ZUB::Terminal::IsKeyDown(Platform::kVkLShift)
               || ZUB::Terminal::IsKeyDown(Platform::kVkRShift);
    // Sets m_fStrength afresh, so the factor below has to follow it and can't build up from drag
    // to drag. Strength 100 then adds 1.0 at full weight, filling the mask in a single step.
    StartDrag(cursor);
    // Ten times the strength of the other brushes.
    m_fStrength *= 10.0f;
    // Computed once per drag, each entry when the stroke first reaches it.
    std::fill(m_Smoothed.begin(), m_Smoothed.end(), kNotComputed);
    Step(cursor);
}

void SmoothHeightBrush::Step(const ZUB::Point& q)
{
    if (!m_pTerrain || q.x == ZUB::kNoZ || m_Previous.x == ZUB::kNoZ)
        return;
    ZUB::Box stepBox = PaintStep(q);
    ApplyHeightsKeepingWater(stepBox, m_pTerrain, this);
    FinishStep(stepBox);
    // Both points move to q, so successive segments join end to end.
    m_Previous = m_Current = q;
}

// Weighted mean of the 7 x 7 samples around (x, y), read from the snapshot, so the result doesn't
// depend on which neighbours the drag has already changed. Neighbours off the map drop out of both
// sums, which keeps the mean true at the edges. The sample itself has weight 1, so for a position
// on the map the divisor is never zero.
uint16_t SmoothHeightBrush::Smoothed(int x, int y) const
{
    // exp(-d² / 4) by squared distance d² = 0..18.
    static const float kWeights[19] = {1.0f,    0.7788f, 0.60653f, 0.0f, 0.36788f, 0.2865f, 0.0f,
                                       0.0f,    0.13534f, 0.1054f, 0.08208f, 0.0f, 0.0f, 0.03877f,
                                       0.0f,    0.0f,    0.0f,     0.0f, 0.01111f};
    const int w = m_pTerrain->GetWidth(), h = m_pTerrain->GetHeight();
    float fSum = 0.0f, fWeights = 0.0f;
    for (int dy = -3; dy <= 3; ++dy) {
        const int sy = y + dy;
        if (sy < 0 || sy >= h)
            continue;
        for (int dx = -3; dx <= 3; ++dx) {
            const int sx = x + dx;
            if (sx < 0 || sx >= w)
                continue;
            // An offset of 2 and 1 has squared distance 5 and weight 0.2865. The zero entries
            // belong to values such as 3 or 7 that no pair of offsets yields.
            const float fW = kWeights[dx * dx + dy * dy];
            fSum += fW * static_cast<float>(m_LogicSnapshot[static_cast<size_t>(sy) * w + sx]);
            fWeights += fW;
        }
    }
    // Capped like every written height, so no mean reads as not computed.
    return static_cast<uint16_t>(std::min(fSum / fWeights, static_cast<float>(kMaxHeight)));
}

bool SmoothHeightBrush::IsWet(int x, int y) const
{
    // Uses the snapshots, not the live water, which is drained and reflooded during the drag; a
    // sample thus stays wet or dry throughout. Water exactly level with the ground counts as wet,
    // and level 0 means no water.
    const int nLevel = ZOK::SampleHeightGrid(ZUB::Point(x * kCell, y * kCell), kNode, m_WaterSnapshot.data(),
                                             m_pTerrain->GetWaterWidth(), m_pTerrain->GetWaterHeight());
    return nLevel != 0 && nLevel >= m_LogicSnapshot[static_cast<size_t>(y) * m_pTerrain->GetWidth() + x];
}

void SmoothHeightBrush::UpdateDirty()
{
    int x0, y0, x1, y1;
    if (!DirtySamples(x0, y0, x1, y1))
        return;
    const int w = m_pTerrain->GetWidth(), h = m_pTerrain->GetHeight();
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            if (m_bShift && IsWet(x, y))
                continue;
            const size_t i = static_cast<size_t>(y) * w + x;
            // A reference, so the mean computed below is stored for the later steps of this drag.
            uint16_t& nSmoothed = m_Smoothed[i];
            // The last row and column are never smoothed.
            if (nSmoothed == kNotComputed && x < w - 1 && y < h - 1)
                nSmoothed = Smoothed(x, y);
            const float fOld = static_cast<float>(m_LogicSnapshot[i]);
            // Smoothed 900 over a snapshot of 1000 at weight 0.5 gives 950. Entries still not
            // computed, those in the last row and column, get their snapshot height back.
            const int nNew = nSmoothed == kNotComputed
                                 ? m_LogicSnapshot[i]
                                 : ClampHeight((static_cast<float>(nSmoothed) - fOld) * m_Mask[i] + fOld);
            WriteHeight(i, nNew);
        }
}

// Each call makes a separate brush with its own snapshots and mask; it needs Init with a terrain
// before it can edit.
IEditBrush* CreateChangeHeightBrush() { return new ChangeHeightBrush(); }
IEditBrush* CreateSetHeightBrush() { return new SetHeightBrush(); }
IEditBrush* CreateSmoothHeightBrush() { return new SmoothHeightBrush(); }

} // namespace EDIT
