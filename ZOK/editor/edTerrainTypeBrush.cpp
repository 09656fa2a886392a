/*
 * Turns a mouse drag into painted terrain types and one undoable operation. BeginDrag copies the
 * loaded type map, clears the mask and fixes the radius and both primary types for the whole drag.
 * Step then marks the cells the brush covers in the mask, grows the dirty box and calls
 * UpdateDirty, which picks a type for the marked cells in that box. EndDrag takes one last step
 * and builds the operation from the copy and the current map. Without a terrain from Init, the
 * drag methods return at once.
 */
#include "ZOK/editor/edTerrainTypeBrush.h"

#include <algorithm>
#include <cmath>

#include "ZOK/editor/edBrushPattern.h"
#include "ZOK/editor/edHeightBrush.h"
#include "ZOK/editor/edTerrainEditOps.h"
#include "ZOK/lua/luaVars.h"
#include "ZOK/world/geRealm.h"
#include "ZOK/world/geTerrain.h"
#include "ZOK/world/geTerrainTextures.h"
#include "ZUB/core/crTerminal.h"

namespace EDIT {

namespace {

constexpr int kTypeCell = ZOK::Terrain::kHeightSpacing;

bool KeyHeld(int nKey, int nLeft, int nRight)
{
    return ZUB::Terminal::IsKeyDown(nKey) || ZUB::Terminal::IsKeyDown(nLeft) || ZUB::Terminal::IsKeyDown(nRight);
}
bool CtrlHeld() { return KeyHeld(0x11, 0xA2, 0xA3); }
bool AltHeld() { return KeyHeld(0x12, 0xA4, 0xA5); }

const EditorState* Settings() { return Editor::s_pEditor ? Editor::s_pEditor->GetState() : nullptr; }

// Blend callback for PaintBrushStroke: a cell becomes 1 at full weight and otherwise keeps its
// value. The mask therefore holds only 0 or 1, and a marked cell stays marked for the rest of the
// drag.
float SetWhenFull(float fWeight, float fValue, const void*) { return fWeight >= 1.0f ? 1.0f : fValue; }

} // namespace

TerrainTypeBrush::TerrainTypeBrush()
{
    // If the result is null or not a LuaFloat, the threshold stays 0, and IsSteep then finds steep
    // ground only where the normal's z is 0 at all five points.
    if (auto* pVar = dynamic_cast<ZOK::LuaFloat*>(ZOK::FindLuaVar("const.VerticalTextureZThreshold")))
        m_fSlopeThreshold = pVar->m_fValue;
    Init(nullptr);
}

void TerrainTypeBrush::Init(ZOK::Terrain* pTerrain)
{
    Done();
    m_pTerrain = pTerrain;
    m_nRadius = m_nHorizontal = m_nVertical = 0;
    m_nStartType = 0;
    m_nLastType = ZOK::GetTerrainTypeCount() - 1;
    if (!m_pTerrain)
        return;
    const size_t n = static_cast<size_t>(m_pTerrain->GetCellsX()) * m_pTerrain->GetCellsY();
    m_Snapshot.assign(m_pTerrain->GetLoadedTypes(), m_pTerrain->GetLoadedTypes() + n);
    m_Mask.assign(n, 0.0f);
}

void TerrainTypeBrush::Done()
{
    std::vector<uint8_t>().swap(m_Snapshot);
    std::vector<float>().swap(m_Mask);
    m_pTerrain = nullptr;
    m_bDragging = false;
    m_DirtyBox = ZUB::Box();
}

void TerrainTypeBrush::BeginDrag(const ZUB::Point& p)
{
    if (!m_pTerrain)
        return;
    const size_t n = static_cast<size_t>(m_pTerrain->GetCellsX()) * m_pTerrain->GetCellsY();
    m_Snapshot.assign(m_pTerrain->GetLoadedTypes(), m_pTerrain->GetLoadedTypes() + n);
    std::fill(m_Mask.begin(), m_Mask.end(), 0.0f);
    m_Previous = m_Current = m_Start = p;
    const EditorState* pState = Settings();
    m_nRadius = std::max(pState ? pState->BrushSize : 0, 0);
    m_nHorizontal = pState ? pState->HorizontalTerrainType : 0;
    m_nVertical = pState ? pState->VerticalTerrainType : 0;
    // The types index the terrain-type table: a drag with a primary type
    // the table does not hold paints nothing.
    m_nLastType = ZOK::GetTerrainTypeCount() - 1;
    m_bRefused = m_nHorizontal < 0 || m_nHorizontal > m_nLastType || m_nVertical < 0 || m_nVertical > m_nLastType;
    m_nStartType = 0;
    const int cx = p.x / kTypeCell, cy = p.y / kTypeCell;
    // Division rounds toward zero, so x = -50 would also give cell 0; the sign is therefore tested
    // on the point itself. Outside the map the start type stays 0.
    if (p.x >= 0 && p.y >= 0 && cx < m_pTerrain->GetCellsX() && cy < m_pTerrain->GetCellsY())
        m_nStartType = m_pTerrain->GetTypes()[cx + static_cast<size_t>(cy) * m_pTerrain->GetCellsX()];
    // A drag that begins at no ground position leaves kNoZ in m_Previous, so Step keeps returning
    // early and no operation results.
    m_DirtyBox = p.x == ZUB::kNoZ ? ZUB::Box()
                                  : ZUB::Box(ZUB::Point(p.x - m_nRadius, p.y - m_nRadius),
                                             ZUB::Point(p.x + m_nRadius, p.y + m_nRadius));
    m_bDragging = true;
    Step(p);
}

void TerrainTypeBrush::Step(const ZUB::Point& q)
{
    if (!m_pTerrain || m_bRefused || q.x == ZUB::kNoZ || m_Previous.x == ZUB::kNoZ)
        return;
    PaintBrushStroke(m_Mask.data(), m_pTerrain->GetCellsX(), m_pTerrain->GetCellsY(), m_Previous, q, m_nRadius,
                     m_nRadius, &SetWhenFull, nullptr);
    m_DirtyBox.Add(ZUB::Box(ZUB::Point(q.x - m_nRadius, q.y - m_nRadius), ZUB::Point(q.x + m_nRadius, q.y + m_nRadius)));
    UpdateDirty();
    // One cell wider than the brush, because a cell at the old edge can lose its transition type
    // when its neighbour gets marked, and that cell may lie just outside this step's radius.
    const ZUB::Box stepBox = StrokeStepBox(m_Previous, q, m_nRadius + kTypeCell);
    if (ZOK::Realm* pRealm = CurrentEditRealm())
        pRealm->ReapplySurfaces(stepBox, kSurfacesTypes, kEveryStamp);
    m_pTerrain->UnionTypeDirty(stepBox);
    m_Previous = m_Current;
    m_Current = q;
}

// One point above the threshold is enough to make the cell flat: with a threshold of 0.7, normals
// of 0.6 at four points and 0.8 at the fifth give false.
bool TerrainTypeBrush::IsSteep(int x, int y) const
{
    const int px = x * kTypeCell, py = y * kTypeCell;
    const ZUB::Point points[5] = {{px, py}, {px - 100, py - 100}, {px - 100, py + 100}, {px + 100, py - 100},
                                  {px + 100, py + 100}};
    for (const ZUB::Point& p : points)
        if (m_fSlopeThreshold < std::fabs(m_pTerrain->GetNormalAt(p).z))
            return false;
    return true;
}

int32_t TerrainTypeBrush::Secondary(int32_t nSetting) const
{
    return nSetting >= 0 && nSetting <= m_nLastType ? nSetting : -1;
}

// Goes over the whole box of the drag on each call, not just the newest step, because the edge of
// the marked area moves and former edge cells may need another type. Keys and secondary types are
// read anew each time.
void TerrainTypeBrush::UpdateDirty()
{
    if (!m_pTerrain || m_DirtyBox.IsEmpty() || m_bRefused)
        return;
    const int cells = m_pTerrain->GetCellsX(), rows = m_pTerrain->GetCellsY();
    const int x0 = std::max(0, m_DirtyBox.min.x / kTypeCell), y0 = std::max(0, m_DirtyBox.min.y / kTypeCell);
    const int x1 = std::min(cells - 1, m_DirtyBox.max.x / kTypeCell), y1 = std::min(rows - 1, m_DirtyBox.max.y / kTypeCell);
    const bool bCtrl = CtrlHeld(), bAlt = AltHeld();
    const EditorState* pState = Settings();
    uint8_t* pTypes = m_pTerrain->GetTypes();
    uint8_t* pLoaded = m_pTerrain->GetLoadedTypes();
    const auto mask = [&](int x, int y) { return m_Mask[x + static_cast<size_t>(y) * cells]; };
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            const size_t i = x + static_cast<size_t>(y) * cells;
            if (m_Mask[i] < 1.0f || (bCtrl && pTypes[i] != m_nStartType))
                continue;
            const bool bSteep = IsSteep(x, y);
            const int32_t nPrimary = bSteep ? m_nVertical : m_nHorizontal;
            const int32_t nSecondary = Secondary(
                pState ? (bSteep ? pState->SecVerticalTerrainType : pState->SecHorizontalTerrainType) : -1);
            int32_t nType = nPrimary;
            if (!bAlt) {
                int nx = -1, ny = -1;
                // The neighbours are tried in the order x-1, y-1, x+1, y+1, and the first unmarked
                // one decides. One outside the box counts as unmarked without a look at the mask,
                // and the grid limits keep its index inside the map. If none qualifies, nx stays
                // -1 and the primary type stands.
                if (x >= 1 && (x == x0 || mask(x - 1, y) == 0.0f))
                    nx = x - 1, ny = y;
                else if (y >= 1 && (y == y0 || mask(x, y - 1) == 0.0f))
                    nx = x, ny = y - 1;
                else if (x < cells - 1 && (x == x1 || mask(x + 1, y) == 0.0f))
                    nx = x + 1, ny = y;
                else if (y < rows - 1 && (y == y1 || mask(x, y + 1) == 0.0f))
                    nx = x, ny = y + 1;
                int nTransition = 0;
                if (nx >= 0
                    && ZOK::GetTransitionTerrain(nPrimary, pTypes[nx + static_cast<size_t>(ny) * cells], nTransition)
                    && nTransition >= 0 && nTransition <= m_nLastType)
                    nType = nTransition;
            }
            // Without a pattern every cell samples 255 and takes the
            // primary (or transition) type.
            const BrushPattern* pPattern = SelectedBrushPattern(pState ? pState->BrushPattern : 0);
            const int v = (pPattern ? pPattern->Sample(static_cast<float>(x + m_Start.x), static_cast<float>(y + m_Start.y))
                                    : 255) & 255;
            // Tested after the transition step, so a dark sample replaces a transition type too:
            // 128 takes the secondary type, 129 keeps nType.
            if (v < 129) {
                if (nSecondary < 0)
                    continue;
                nType = nSecondary;
            }
            pTypes[i] = pLoaded[i] = static_cast<uint8_t>(nType);
        }
}

void TerrainTypeBrush::EndDrag(const ZUB::Point& cursor, ZUB::RCPtr<IEditOp>& out)
{
    if (!m_pTerrain || !m_bDragging)
        return;
    Step(cursor);
    m_bDragging = false;
    if (m_bRefused || m_DirtyBox.IsEmpty())
        return;
    // The brush painted the cells up to max / 200 inclusive (a corner
    // exactly at the radius is painted); the operation's cells end before
    // a max on a multiple of 200, so its box reaches one unit further.
    ZUB::Box box = m_DirtyBox;
    // For example, a max of 1000 painted cell 5, which starts at 1000; with 1001 the box reaches
    // into that cell.
    box.max.x += 1;
    box.max.y += 1;
    out = CreateTypeEditOp(m_Snapshot.data(), m_pTerrain->GetLoadedTypes(), box, m_pTerrain->GetWorldWidth(),
                           m_pTerrain->GetWorldHeight());
}

IEditBrush* CreateTerrainTypeBrush() { return new TerrainTypeBrush(); }

} // namespace EDIT
