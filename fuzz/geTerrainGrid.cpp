// Reads arbitrary bytes as a passability bit-grid file ('trgr') into a
// 33 x 33 terrain (128 x 128 cells): a grid that loads is read cell by cell
// and saved again; anything else is refused with the grid kept.
#include "ZOK/world/geTerrain.h"
#include "ZUB/core/crBitGrid.h"
#include "fuzz/fuzzTempRoot.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    FuzzTest::WriteFile("in.grid.watr", pData, nSize);
    static ZOK::Terrain* s_pTerrain = [] {
        auto* p = new ZOK::Terrain();
        p->Allocate(33, 33);
        return p;
    }();
    if (s_pTerrain->LoadBitGrid(2, "in.grid.watr"))
        return 0;
    const ZUB::HierarchicalBitGrid* pGrid = s_pTerrain->GetPassGrid(2);
    if (pGrid->GetColumnCount() != 128 || pGrid->GetRowCount() != 128)
        std::abort();
    int nSet = 0;
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x)
            nSet += s_pTerrain->IsPassableCell(2, x, y);
    s_pTerrain->RebuildPassability(s_pTerrain->GetBounds(), false);
    if (s_pTerrain->SaveBitGrid(2, "out.grid") || nSet < 0)
        std::abort();
    return 0;
}
