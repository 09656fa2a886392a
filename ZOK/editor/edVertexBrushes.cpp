/*
 * Edits terrain heights in two ways, by pushing a grabbed vertex up or down and by laying a
 * straight ramp between two points. The push builds up a disc-shaped mask and computes each height
 * from a snapshot taken at the start, so the amount is a total and not a step. The ramp shows a
 * preview of two triangles, which has to be taken off before the next one is laid. Both finish by
 * building a height operation from their snapshots and the current grids. A script function runs
 * the same push without a mouse.
 */
#include "ZOK/editor/edVertexBrushes.h"

#include <algorithm>
#include <cmath>

#include "ZOK/editor/edPathBrush.h"
#include "ZOK/editor/edTerrainEditOps.h"
#include "ZOK/lua/luaBase.h"
#include "ZOK/objects/luaGameObject.h"
#include "ZOK/world/geRealm.h"
#include "ZOK/world/geTerrain.h"
#include "ZUB/core/crAngle.h"
#include "ZUB/core/crTerminal.h"

namespace EDIT {

namespace {

constexpr int kVertexCell = ZOK::Terrain::kHeightSpacing;
constexpr int kMaxHeight = 64999;
// The surface mask of the ramp's preview removal.
constexpr uint32_t kSurfacesPreview = 16;

// The negated test also sends NaN to 0. Both limits are checked before the cast, since converting
// a float that does not fit an int is undefined. Fractions are cut off: 120.9 gives 120.
int ClampHeight(float f)
{
    if (!(f > 0.0f))
        return 0;
    if (f >= static_cast<float>(kMaxHeight))
        return kMaxHeight;
    return static_cast<int>(f);
}

const EditorState* BrushSettings() { return Editor::s_pEditor ? Editor::s_pEditor->GetState() : nullptr; }

// The samples of a box in world units (divided by 200, both ends
// inclusive), clipped to the grid; false when none.
bool SamplesOf(const ZUB::Box& box, int w, int h, int& x0, int& y0, int& x1, int& y1)
{
    if (box.IsEmpty())
        return false;
    x0 = std::max(0, box.min.x / kVertexCell);
    y0 = std::max(0, box.min.y / kVertexCell);
    x1 = std::min(w - 1, box.max.x / kVertexCell);
    y1 = std::min(h - 1, box.max.y / kVertexCell);
    // A box beyond the grid ends up with its limits crossed: on a grid 20 samples wide, a minimum
    // of 5000 gives x0 = 25 and x1 = 19.
    return x0 <= x1 && y0 <= y1;
}

} // namespace

// ----- Disc footprint
// ---------------------------------------------------------------

void PaintBrushDisc(float* pMask, int nWidth, int nHeight, const ZUB::Point& center, int nInner, int nOuter,
                    float fStrength)
{
    if (!pMask || nWidth <= 0 || nHeight <= 0 || nOuter < 0)
        return;
    // The range is only a rough cut in 64 bits, and the distance test below decides. For a center
    // of 500 and an outer radius of 250 it covers samples 1 to 3, but sample 1 at 200 is 300 away
    // and is skipped.
    const int x0 = std::max<int64_t>(0, (static_cast<int64_t>(center.x) - nOuter) / kVertexCell);
    const int x1 = std::min<int64_t>(nWidth - 1, (static_cast<int64_t>(center.x) + nOuter) / kVertexCell);
    const int y0 = std::max<int64_t>(0, (static_cast<int64_t>(center.y) - nOuter) / kVertexCell);
    const int y1 = std::min<int64_t>(nHeight - 1, (static_cast<int64_t>(center.y) + nOuter) / kVertexCell);
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            const int64_t dx = static_cast<int64_t>(x) * kVertexCell - center.x;
            const int64_t dy = static_cast<int64_t>(y) * kVertexCell - center.y;
            uint64_t nDistSq = static_cast<uint64_t>(dx * dx + dy * dy);
            // The root of a 32-bit value, scaled back: four times smaller
            // per step, half the root.
            int nShifts = 0;
            // A distance of 100000 squares to 10000000000, which needs one step: 2500000000 has
            // the root 50000, and shifting it back gives 100000.
            while (nDistSq >> 32) {
                nDistSq >>= 2;
                ++nShifts;
            }
            const int64_t d = static_cast<int64_t>(ZUB::ISqrt(static_cast<uint32_t>(nDistSq))) << nShifts;
            float fWeight;
            // Testing the inner radius first keeps the division below from running with equal
            // radii. With radii 200 and 600, a distance of 400 weighs 0.5.
            if (d <= nInner)
                fWeight = 1.0f;
            else if (d <= nOuter)
                fWeight = 1.0f - static_cast<float>(d - nInner) / static_cast<float>(nOuter - nInner);
            else
                continue;
            float& fValue = pMask[static_cast<size_t>(y) * nWidth + x];
            // Adds to what earlier calls left, so repeated calls drive the mask toward 1. A
            // strength of 250 at weight 0.5 adds 0.125 per call.
            fValue = std::clamp(fValue + fStrength * fWeight * 0.001f, 0.0f, 1.0f);
        }
}

// ----- Vertex push
// ------------------------------------------------------------------

VertexPushBrush::MousePosFn VertexPushBrush::s_pfnGetMousePos = &ZUB::Terminal::GetMousePos;
VertexPushBrush::SetMousePosFn VertexPushBrush::s_pfnSetMousePos = &ZUB::Terminal::SetMousePos;

// Picks among the four corners of the cell that holds p. The point (350, 90) lies in the cell at
// (200, 0), and its nearest corner is (400, 0), at a squared distance of 10600.
void VertexPushBrush::GrabNearest(const ZUB::Point& p)
{
    const int cx = (p.x / kVertexCell) * kVertexCell, cy = (p.y / kVertexCell) * kVertexCell;
    const ZUB::Point candidates[4] = {ZUB::Point(cx, cy), ZUB::Point(cx + kVertexCell, cy),
                                      ZUB::Point(cx + kVertexCell, cy + kVertexCell), ZUB::Point(cx, cy + kVertexCell)};
    ZUB::Point best = candidates[0];
    int64_t nBest = best.Dist2DSq(p);
    for (int i = 1; i < 4; ++i) {
        const int64_t n = candidates[i].Dist2DSq(p);
        // A later candidate only when strictly nearer.
        if (n < nBest) {
            nBest = n;
            best = candidates[i];
        }
    }
    best.z = m_pTerrain ? ZOK::SampleHeightGrid(best, kVertexCell, m_pTerrain->GetVisibleHeights(),
                                                m_pTerrain->GetWidth(), m_pTerrain->GetHeight())
                        : ZUB::kNoZ;
    m_Vertex = best;
}

void VertexPushBrush::Snapshot()
{
    if (!m_pTerrain)
        return;
    // Copies the three grids, zeroes the mask, reads the radii and the
    // strength; the dirty box is the outer radius around the vertex.
    StartDrag(m_Vertex);
    // A zero radius still covers the grabbed vertex: the box's maximum is
    // exclusive.
    if (m_nOuter == 0)
        m_DirtyBox.max = ZUB::Point(m_Vertex.x + 1, m_Vertex.y + 1);
}

// Needs a Snapshot first, which sets the box and clears the mask. The height is always the
// snapshot value plus mask times amount, so repeated calls do not pile up the amount: a snapshot
// of 1000, a mask of 0.5 and an amount of 40 give 1020. Only the mask grows from call to call.
void VertexPushBrush::Push(int32_t nAmount)
{
    if (!m_pTerrain)
        return;
    const int w = m_pTerrain->GetWidth(), h = m_pTerrain->GetHeight();
    PaintBrushDisc(m_Mask.data(), w, h, m_Vertex, m_nInner, m_nOuter, m_fStrength);
    const float fAmount = static_cast<float>(nAmount);
    int x0, y0, x1, y1;
    if (SamplesOf(m_DirtyBox, w, h, x0, y0, x1, y1))
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                const size_t i = static_cast<size_t>(y) * w + x;
                WriteHeight(i, ClampHeight(m_Mask[i] * fAmount + static_cast<float>(m_LogicSnapshot[i])));
            }
    const int vx = m_Vertex.x / kVertexCell, vy = m_Vertex.y / kVertexCell;
    // GrabNearest can choose a corner one past the last sample, when the click is in the last
    // cell. The vertex then keeps its old z.
    if (vx >= 0 && vy >= 0 && vx < w && vy < h) {
        const size_t i = static_cast<size_t>(vy) * w + vx;
        m_Vertex.z = ClampHeight(m_Mask[i] * fAmount + static_cast<float>(m_LogicSnapshot[i]));
    }
    MarkTerrain(m_DirtyBox);
    if (ZOK::Realm* pRealm = CurrentEditRealm())
        pRealm->ReapplySurfaces(m_DirtyBox, kSurfacesHeights, kEveryStamp);
    RefreshGroundInBox(m_DirtyBox);
}

// Relies on the box and snapshots that Snapshot left behind. The result can be empty, so callers
// must test it before they push it on the undo queue.
ZUB::RCPtr<IEditOp> VertexPushBrush::MakeOperation() const
{
    if (!m_pTerrain || m_LogicSnapshot.empty())
        return {};
    return CreateHeightEditOp(m_LogicSnapshot.data(), m_VisibleSnapshot.data(), m_WaterSnapshot.data(),
                              m_pTerrain->GetBaseHeights(), m_pTerrain->GetVisibleHeights(),
                              m_pTerrain->GetWaterHeights(), m_DirtyBox, m_pTerrain->GetWorldWidth(),
                              m_pTerrain->GetWorldHeight(), kSurfacesHeights);
}

void VertexPushBrush::Done()
{
    // Covers a brush that is shut down in the middle of a push: BeginDrag hid the cursor and
    // EndDrag has not shown it again.
    if (m_bPushing)
        ZUB::Terminal::ShowCursor();
    m_bPushing = false;
    HeightBrushBase::Done();
}

void VertexPushBrush::BeginDrag(const ZUB::Point& cursor)
{
    if (!m_pTerrain || cursor.x == ZUB::kNoZ)
        return;
    m_bPushing = true;
    // The vertex has to be chosen before Snapshot, which centers the dirty box on it.
    GrabNearest(cursor);
    Snapshot();
    s_pfnGetMousePos(m_nMouseX, m_nMouseY);
    ZUB::Terminal::HideCursor();
}

// Works from the mouse position, not the ground point passed in. The amount counts from the start
// of the drag: from y = 300 to y = 260 it is 40.
void VertexPushBrush::Drag(const ZUB::Point&)
{
    if (!m_pTerrain || !m_bPushing)
        return;
    // Up by one height unit per pixel the mouse moved up.
    int nX = 0, nY = 0;
    s_pfnGetMousePos(nX, nY);
    Push(m_nMouseY - nY);
}

void VertexPushBrush::EndDrag(const ZUB::Point&, ZUB::RCPtr<IEditOp>& out)
{
    if (!m_pTerrain || !m_bPushing)
        return;
    // Puts the mouse back where the drag began. No further push happens here, so the operation
    // holds the heights of the last Drag.
    s_pfnSetMousePos(m_nMouseX, m_nMouseY);
    m_bPushing = false;
    m_bDragging = false;
    ZUB::Terminal::ShowCursor();
    out = MakeOperation();
}

// ----- Ramp
// -------------------------------------------------------------------------

void TerrainRampBrush::Init(ZOK::Terrain* pTerrain)
{
    Done();
    m_pTerrain = pTerrain;
    if (!m_pTerrain)
        return;
    const size_t n = static_cast<size_t>(m_pTerrain->GetWidth()) * m_pTerrain->GetHeight();
    m_LogicSnapshot.assign(m_pTerrain->GetBaseHeights(), m_pTerrain->GetBaseHeights() + n);
    m_VisibleSnapshot.assign(m_pTerrain->GetVisibleHeights(), m_pTerrain->GetVisibleHeights() + n);
}

void TerrainRampBrush::Done()
{
    std::vector<uint16_t>().swap(m_LogicSnapshot);
    std::vector<uint16_t>().swap(m_VisibleSnapshot);
    m_pTerrain = nullptr;
    m_Start = m_End = ZUB::Point(0, 0, ZUB::kNoZ);
    m_Changed = ZUB::Box();
    m_bDragging = m_bPreview = false;
}

// The ramp's corners lie up to one half width from its axis, so this margin leaves them inside a
// world that is large enough. With a half width of 300 and an extent of 20000, a coordinate is
// kept within 600 to 19400. The height comes from the ground at the clamped point.
ZUB::Point TerrainRampBrush::RampEndPoint(const ZUB::Point& p) const
{
    const int64_t nMargin = 2 * static_cast<int64_t>(m_nHalfWidth);
    auto clampTo = [nMargin](int32_t v, int32_t nExtent) {
        // A ramp wider than the world keeps to its first margin.
        return static_cast<int32_t>(std::max(nMargin, std::min<int64_t>(nExtent - nMargin, v)));
    };
    ZUB::Point e(clampTo(p.x, m_pTerrain->GetWorldWidth()), clampTo(p.y, m_pTerrain->GetWorldHeight()));
    e.z = ZOK::SampleHeightGrid(e, kVertexCell, m_pTerrain->GetBaseHeights(), m_pTerrain->GetWidth(),
                                m_pTerrain->GetHeight());
    return e;
}

// Lays the ramp as two triangles and returns false, with nothing changed, when it is too short.
// Mode 2 lays a preview and mode 3 the final ramp.
bool TerrainRampBrush::Build(int nMode)
{
    const int64_t nDx = static_cast<int64_t>(m_End.x) - m_Start.x, nDy = static_cast<int64_t>(m_End.y) - m_Start.y;
    // A click, or a ramp within one sample: nothing to lay.
    if (nDx * nDx + nDy * nDy < kMinLengthSq)
        return false;
    const float fLength = std::sqrt(static_cast<float>(nDx) * static_cast<float>(nDx)
                                    + static_cast<float>(nDy) * static_cast<float>(nDy));
    const float fDx = static_cast<float>(nDx) / fLength, fDy = static_cast<float>(nDy) / fLength;
    const float fW = static_cast<float>(m_nHalfWidth);
    // The direction turned by a right angle and scaled to the half width. From (1000, 1000) to
    // (2000, 1000) with a half width of 200, the offset is (0, -200), so s0 is (1000, 1200) and s1
    // is (1000, 800).
    const int32_t nx = static_cast<int32_t>(fW * fDy), ny = static_cast<int32_t>(-fW * fDx);
    const ZUB::Point s0(m_Start.x - nx, m_Start.y - ny, m_Start.z), s1(m_Start.x + nx, m_Start.y + ny, m_Start.z);
    const ZUB::Point e0(m_End.x - nx, m_End.y - ny, m_End.z), e1(m_End.x + nx, m_End.y + ny, m_End.z);
    // Both triangles share the diagonal from s0 to e1. They are kept as members because
    // RemovePreview must pass the very same ones again.
    m_Triangles[0][0] = s0;
    m_Triangles[0][1] = e0;
    m_Triangles[0][2] = e1;
    m_Triangles[1][0] = s0;
    m_Triangles[1][1] = e1;
    m_Triangles[1][2] = s1;
    m_pTerrain->SetHeightsInTriangle(m_Triangles[0], nMode);
    m_pTerrain->SetHeightsInTriangle(m_Triangles[1], nMode);
    m_Changed = ZUB::Box();
    for (const ZUB::Point& c : {s0, e0, e1, s1})
        m_Changed.AddPoint(ZUB::Point(c.x, c.y));
    m_pTerrain->UnionHeightDirty(m_Changed);
    m_pTerrain->SetCachedHeightValue(-1);
    // Stays false for the final ramp, so that a later RemovePreview does not take it off.
    m_bPreview = nMode == 2;
    RefreshGroundInBox(m_Changed);
    return true;
}

// Must run before Build replaces the triangles and m_Changed, or the old preview could no longer
// be found. Does nothing when no preview is up.
void TerrainRampBrush::RemovePreview()
{
    if (!m_bPreview)
        return;
    m_pTerrain->SetHeightsInTriangle(m_Triangles[0], 0);
    m_pTerrain->SetHeightsInTriangle(m_Triangles[1], 0);
    m_pTerrain->UnionHeightDirty(m_Changed);
    if (ZOK::Realm* pRealm = CurrentEditRealm())
        pRealm->ReapplySurfaces(m_Changed, kSurfacesPreview, kEveryStamp);
    RefreshGroundInBox(m_Changed);
    m_bPreview = false;
}

void TerrainRampBrush::BeginDrag(const ZUB::Point& cursor)
{
    if (!m_pTerrain || cursor.x == ZUB::kNoZ)
        return;
    // Copied again here so that the operation covers this drag alone and not all edits since Init.
    const size_t n = static_cast<size_t>(m_pTerrain->GetWidth()) * m_pTerrain->GetHeight();
    m_LogicSnapshot.assign(m_pTerrain->GetBaseHeights(), m_pTerrain->GetBaseHeights() + n);
    m_VisibleSnapshot.assign(m_pTerrain->GetVisibleHeights(), m_pTerrain->GetVisibleHeights() + n);
    const EditorState* pState = BrushSettings();
    m_nHalfWidth = pState ? std::max(pState->BrushSize, 0) : 0;
    m_Start = RampEndPoint(cursor);
    // Until the mouse moves the ramp has no length: a plain click lays
    // nothing.
    m_End = m_Start;
    m_Changed = ZUB::Box();
    m_bPreview = false;
    m_bDragging = true;
}

void TerrainRampBrush::Drag(const ZUB::Point& cursor)
{
    if (!m_pTerrain || !m_bDragging || cursor.x == ZUB::kNoZ)
        return;
    RemovePreview();
    m_End = RampEndPoint(cursor);
    // If the ramp is too short, no preview is recorded and the next RemovePreview has nothing to
    // undo.
    Build(2);
}

void TerrainRampBrush::EndDrag(const ZUB::Point& cursor, ZUB::RCPtr<IEditOp>& out)
{
    if (!m_pTerrain || !m_bDragging)
        return;
    RemovePreview();
    // The ramp reaches the release point.
    if (cursor.x != ZUB::kNoZ)
        m_End = RampEndPoint(cursor);
    m_bDragging = false;
    // A ramp too short to lay leaves out untouched, so the drag yields no operation.
    if (!Build(3))
        return;
    // The logic layer changed: passability and the surfaces of objects
    // over the ramp follow it.
    m_pTerrain->UnionPassDirty(m_Changed);
    if (ZOK::Realm* pRealm = CurrentEditRealm())
        pRealm->ReapplySurfaces(m_Changed, kSurfacesHeights, kEveryStamp);
    // The two null arguments stand where the push brush passes its water grids; this brush keeps
    // no water snapshot.
    out = CreateHeightEditOp(m_LogicSnapshot.data(), m_VisibleSnapshot.data(), nullptr,
                             m_pTerrain->GetBaseHeights(), m_pTerrain->GetVisibleHeights(), nullptr, m_Changed,
                             m_pTerrain->GetWorldWidth(), m_pTerrain->GetWorldHeight(), kSurfacesHeights);
}

IEditBrush* CreateVertexPushBrush() { return new VertexPushBrush(); }
IEditBrush* CreateTerrainRampBrush() { return new TerrainRampBrush(); }

void AddPathAndVertexBrushFactories(std::array<BrushFactory, kBrushCount>& a)
{
    a[kMakePathBrush] = CreateMakePathBrush;
    a[kVertexPushBrush] = CreateVertexPushBrush;
    a[kTerrainRampBrush] = CreateTerrainRampBrush;
}

// ----- Script functions
// -------------------------------------------------------------

namespace {

// editor.VertexPushHeight(amount): the grabbed vertex pushed by the amount
// as one undoable edit; nothing while another brush is current.
int l_VertexPushHeight(lua_State* L)
{
    int nAmount = 0;
    if (ZOK::BadCall(ZOK::GetArgs(L, nAmount)))
        return 0;
    Editor* pEditor = Editor::s_pEditor;
    auto* pBrush = pEditor ? dynamic_cast<VertexPushBrush*>(pEditor->GetCurrentBrush().Get()) : nullptr;
    // During a drag, Snapshot would overwrite the snapshots and the mask that the drag still works
    // from.
    if (!pBrush || pBrush->IsDragging())
        return 0;
    // Acts on the vertex grabbed last. The mask starts from zero and gets a single pass, so a
    // strength of 500 and an amount of 100 raise the vertex by 50.
    pBrush->Snapshot();
    pBrush->Push(nAmount);
    ZUB::RCPtr<IEditOp> pOp = pBrush->MakeOperation();
    if (pOp && pEditor->GetUndoQueue())
        pEditor->GetUndoQueue()->Push(pOp);
    return 0;
}

const luaL_Reg s_aVertexBrushesFunctions[] = {
    {"VertexPushHeight", l_VertexPushHeight},
    {nullptr, nullptr},
};

} // namespace

void RegisterVertexBrushLua(lua_State* L) { ZOK::RegisterLuaFunctions(L, "editor", s_aVertexBrushesFunctions); }

} // namespace EDIT
