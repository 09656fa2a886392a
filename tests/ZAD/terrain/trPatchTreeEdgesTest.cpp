// The patches along the far edges of a realm whose sample counts are not
// 16 k + 1: a patch is drawn when its first sample column and row lie
// before the terrain's last sample, however little of it is real ground.
#include "ZAD/terrain/trPatchTree.h"

#include <gtest/gtest.h>

#include "ZAD/config/reConfigVars.h"
#include "tests/ZAD/terrain/trTerrainTestUtil.h"

namespace {

// The largest column and row of the drawn records of a walk.
struct PatchEdgeReach {
    int nColumn = -1, nRow = -1;
};

PatchEdgeReach WalkForEdgeReach(ZAD::TerrainPatchTree& tree, bool bReflection)
{
    ZAD::RenderView view;
    view.m_Frustum.m_bValid = false; // everything in view
    view.m_Eye = view.m_RealEye = gfx::Vec3(100.0f, 100.0f, 50.0f);
    view.m_Flags[ZAD::kRvReflection] = bReflection;
    tree.CollectVisible(view);
    PatchEdgeReach reach;
    for (const ZAD::VisiblePatch* p : view.m_Patches)
        if (p->m_nFlags & ZAD::VisiblePatch::kDrawn) {
            reach.nColumn = std::max(reach.nColumn, p->m_nColumn);
            reach.nRow = std::max(reach.nRow, p->m_nRow);
        }
    return reach;
}

TEST(PatchTreeEdges, APatchStartingBeforeTheLastSampleIsDrawnInAReflection)
{
    // A reflection view lists no neighbours, so every drawn patch shows.
    const struct {
        int w, h, nLastColumn, nLastRow;
    } aCases[] = {
        {513, 513, 31, 31}, // patch 32 would start on the last sample
        {514, 513, 32, 31}, // one interval of ground past patch 31
        {513, 514, 31, 32},
        {529, 530, 32, 33}, // patch 33 starts on sample 528: the last of 529, one before the last of 530
    };
    for (const auto& c : aCases) {
        ZOK::Terrain t;
        terraintest::MakeFlat(t, c.w, c.h, 500);
        ZAD::TerrainPatchTree tree(t);
        const PatchEdgeReach reach = WalkForEdgeReach(tree, true);
        EXPECT_EQ(reach.nColumn, c.nLastColumn) << c.w << " x " << c.h;
        EXPECT_EQ(reach.nRow, c.nLastRow) << c.w << " x " << c.h;
    }
}

} // namespace
