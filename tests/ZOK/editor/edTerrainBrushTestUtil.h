// The terrain brushes over the surface fixtures' realm (81 x 81 height
// samples, 21 x 21 water nodes, 16000 units a side): the editor active with
// distinct brush type ids, and helpers that choose a brush with its
// settings and read the terrain's grids.
#pragma once

#include <vector>

#include "../world/geSurfaceTestUtil.h"
#include "ZOK/editor/edTerrainEditOps.h"
#include "ZOK/world/geTerrain.h"
#include "edEditorTestUtil.h"

namespace EDITTest {

struct BrushSettings {
    int nSize = 0;
    int nStrength = 0;
    int nHeightChange = 0;
};

class TerrainBrushTest : public ZOKTest::SurfaceTest {
protected:
    void SetUp() override
    {
        SurfaceTest::SetUp();
        ResetEditorVariables();
        int n = 1;
        for (ZOK::LuaInt* p : BrushTypeIds())
            p->m_nValue = n++;
        EDIT::g_StateActive.m_nValue = 1;
    }
    void TearDown() override
    {
        ResetEditorVariables();
        for (ZOK::LuaInt* p : {&EDIT::g_StateBrushStrength, &EDIT::g_StateBrushHeightChange})
            p->m_nValue = 0;
        SurfaceTest::TearDown();
    }

    // Makes the brush of the type id current with the settings.
    EDIT::IEditBrush* Choose(const ZOK::LuaInt& id, const BrushSettings& s = {})
    {
        EDIT::g_StateBrushType.m_nValue = id.m_nValue;
        EDIT::g_StateBrushSize.m_nValue = s.nSize;
        EDIT::g_StateBrushStrength.m_nValue = s.nStrength;
        EDIT::g_StateBrushHeightChange.m_nValue = s.nHeightChange;
        m_pEditor->Reload(false);
        return m_pEditor->GetCurrentBrush().Get();
    }
    // A drag through the points; the operation goes onto the undo queue.
    void Stroke(EDIT::IEditBrush* pBrush, const std::vector<ZUB::Point>& points)
    {
        pBrush->BeginDrag(points.front());
        for (size_t i = 1; i + 1 < points.size(); ++i)
            pBrush->Drag(points[i]);
        ZUB::RCPtr<EDIT::IEditOp> pOp;
        pBrush->EndDrag(points.back(), pOp);
        if (pOp)
            m_pEditor->GetUndoQueue()->Push(pOp);
    }
    EDIT::UndoQueue& Queue() { return *static_cast<EDIT::UndoQueue*>(m_pEditor->GetUndoQueue()); }

    int W() const { return m_pTerrain->GetWidth(); }
    int W2() const { return m_pTerrain->GetWaterWidth(); }
    uint16_t Base(int x, int y) const { return m_pTerrain->GetBaseHeights()[x + y * W()]; }
    uint16_t Visible(int x, int y) const { return m_pTerrain->GetVisibleHeights()[x + y * W()]; }
    uint16_t& Water(int i, int j) { return m_pTerrain->GetWaterHeights()[i + j * W2()]; }
    std::vector<uint16_t> Grid(const uint16_t* p, size_t n) const { return std::vector<uint16_t>(p, p + n); }
    std::vector<uint16_t> Heights() const
    {
        const size_t n = static_cast<size_t>(W()) * m_pTerrain->GetHeight();
        std::vector<uint16_t> out = Grid(m_pTerrain->GetBaseHeights(), n);
        const std::vector<uint16_t> visible = Grid(m_pTerrain->GetVisibleHeights(), n);
        out.insert(out.end(), visible.begin(), visible.end());
        return out;
    }
    std::vector<uint16_t> WaterGrid() const
    {
        return Grid(const_cast<ZOK::Terrain*>(m_pTerrain)->GetWaterHeights(),
                    static_cast<size_t>(W2()) * m_pTerrain->GetWaterHeight());
    }
    // Every cell of the seven passability grids.
    std::vector<bool> Passability() const
    {
        std::vector<bool> cells;
        for (int g = 0; g < ZOK::Terrain::kPassGridCount; ++g)
            for (int y = 0; y < m_pTerrain->GetPassHeight(); ++y)
                for (int x = 0; x < m_pTerrain->GetPassWidth(); ++x)
                    cells.push_back(m_pTerrain->GetPassCell(g, x, y));
        return cells;
    }
    // Every visible sample: a function of its position.
    template <class F>
    void ShapeGround(F f)
    {
        for (int y = 0; y < m_pTerrain->GetHeight(); ++y)
            for (int x = 0; x < W(); ++x) {
                const auto h = static_cast<uint16_t>(f(x, y));
                m_pTerrain->GetBaseHeights()[x + y * W()] = h;
                m_pTerrain->GetVisibleHeights()[x + y * W()] = h;
            }
    }
};

} // namespace EDITTest
