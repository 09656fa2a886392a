/*
 * Tests the quadtree of terrain patches, from its construction over a ZOK::Terrain to the queries
 * made on it. The tree takes height bounds and a water pyramid from the terrain when it is built,
 * so later edits to the samples show up only after UpdateNodeBounds or UpdateWaterGrid.
 * CollectVisible walks the nodes and fills the view's patch list, remembering the chosen levels of
 * detail from one walk to the next. Separately, the tree files render objects by patch and stores
 * their place as a key in the object itself.
 */
#include "ZAD/terrain/trPatchTree.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "ZAD/config/reConfigVars.h"
#include "tests/ZAD/terrain/trTerrainTestUtil.h"

namespace {

using namespace ZAD;
using terraintest::BoundsObj;
using terraintest::MakeFlat;
using terraintest::PlaceView;

TEST(PatchTreeSizes, NodeCountsFollowThePaddedSampleCount)
{
    // A side is padded to a power of two times 16 intervals, plus one sample. 514 samples are one
    // too many for 512 intervals, so the side doubles to 1024 intervals, or 64 patches, and a
    // whole level of 4096 leaves is added.
    const struct {
        int nSamples, nPadded, nPerSide, nNodes;
    } cases[] = {{513, 513, 32, 1 + 4 + 16 + 64 + 256 + 1024},
                 {514, 1025, 64, 1 + 4 + 16 + 64 + 256 + 1024 + 4096},
                 {33, 33, 2, 5}};
    for (const auto& c : cases) {
        ZOK::Terrain t;
        MakeFlat(t, c.nSamples, c.nSamples, 100);
        ZAD::TerrainPatchTree tree(t);
        EXPECT_EQ(tree.GetPaddedSamples(), c.nPadded) << c.nSamples;
        EXPECT_EQ(tree.GetPatchesPerSide(), c.nPerSide) << c.nSamples;
        EXPECT_EQ(tree.GetNodeCount(), c.nNodes) << c.nSamples;
    }
}

TEST(PatchTreeSizes, NodeBoundsTakeTheSamplesAndTheWaterAtTheCentre)
{
    ZOK::Terrain t;
    MakeFlat(t, 33, 33, 1000);
    // Samples are 2 m apart and a patch spans 16 intervals, so column 20 falls in patch 1 and row
    // 5 in patch 0. Heights are stored in hundredths: 2500 becomes a bound of 25.0.
    t.GetVisibleHeights()[20 + 5 * 33] = 2500; // in patch (1, 0)
    // Water samples are 8 m apart, so sample (2, 2) lies at 16 m, the middle of a 32 m patch.
    t.GetWaterHeights()[2 + 2 * t.GetWaterWidth()] = 1800; // the centre of patch (0, 0)
    ZAD::TerrainPatchTree tree(t);
    // Leaves are nodes 1..4: (0,0), (1,0), (0,1), (1,1).
    EXPECT_FLOAT_EQ(tree.GetNode(1).m_fLowest, 10.0f);
    EXPECT_FLOAT_EQ(tree.GetNode(1).m_fHighest, 18.0f);
    EXPECT_FLOAT_EQ(tree.GetNode(2).m_fHighest, 25.0f);
    EXPECT_FLOAT_EQ(tree.GetNode(0).m_fHighest, 25.0f);
    EXPECT_FLOAT_EQ(tree.GetNode(3).m_fHighest, 10.0f);
    // Bounds widen with an edit and never shrink.
    t.GetVisibleHeights()[30 + 30 * 33] = 200;
    // The box is in hundredths of a metre: sample 30 at 2 m spacing lies at 6000. The edit must
    // reach the leaf and also its parent, or a walk could reject the root by outdated bounds.
    tree.UpdateNodeBounds(ZUB::Box(ZUB::Point(6000, 6000), ZUB::Point(6001, 6001)));
    EXPECT_FLOAT_EQ(tree.GetNode(4).m_fLowest, 2.0f);
    EXPECT_FLOAT_EQ(tree.GetNode(0).m_fLowest, 2.0f);
    t.GetVisibleHeights()[30 + 30 * 33] = 1000;
    tree.UpdateNodeBounds(ZUB::Box(ZUB::Point(6000, 6000), ZUB::Point(6001, 6001)));
    // The sample is back at 10 m, yet the lower bound stays at 2 m. Bounds may therefore be looser
    // than the ground after edits, but still contain it.
    EXPECT_FLOAT_EQ(tree.GetNode(4).m_fLowest, 2.0f);
}

class PatchTreeWalkTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The heights have to be in place before the tree is built, because its constructor reads
        // the bounds from them.
        MakeFlat(m_Terrain, 513, 513, 500);
        m_pTree = std::make_unique<ZAD::TerrainPatchTree>(m_Terrain);
    }

    ZOK::Terrain m_Terrain;
    std::unique_ptr<ZAD::TerrainPatchTree> m_pTree;
};

TEST_F(PatchTreeWalkTest, WithoutLevelsOfDetailDrawnPatchesAreExactlyThoseInTheFrustum)
{
    ZAD::RenderView view;
    PlaceView(view, gfx::Vec3(100.0f, 120.0f, 60.0f), gfx::Vec3(300.0f, 260.0f, 0.0f), 400.0f);
    m_pTree->CollectVisible(view);
    std::set<std::pair<int, int>> drawn, listed;
    float fLast = -1.0f;
    for (const ZAD::VisiblePatch* p : view.m_Patches) {
        EXPECT_GE(p->m_fDistanceSq, fLast); // sorted, nearest first
        fLast = p->m_fDistanceSq;
        EXPECT_EQ(p->m_nSize, 1);
        listed.insert({p->m_nColumn, p->m_nRow});
        if (p->m_nFlags & ZAD::VisiblePatch::kDrawn)
            drawn.insert({p->m_nColumn, p->m_nRow});
    }
    ASSERT_FALSE(drawn.empty());
    // Reference: every patch box tested against the frustum on its own.
    for (int r = 0; r < 32; ++r)
        for (int c = 0; c < 32; ++c) {
            // The ground is flat at 500, so a patch box has no thickness and lies at 5 m.
            const bool bIn = view.m_Frustum.TestBox(gfx::Vec3(c * 32.0f, r * 32.0f, 5.0f),
                                                    gfx::Vec3((c + 1) * 32.0f, (r + 1) * 32.0f, 5.0f),
                                                    ZAD::kFrustumAllPlanes) != ZAD::kFrustumOutside;
            EXPECT_EQ(drawn.count({c, r}) == 1, bIn) << c << "," << r;
        }
    // The eight neighbours of every drawn patch are listed.
    for (const auto& [c, r] : drawn)
        for (int j = std::max(0, r - 1); j <= std::min(31, r + 1); ++j)
            for (int i = std::max(0, c - 1); i <= std::min(31, c + 1); ++i)
                EXPECT_TRUE(listed.count({i, j})) << i << "," << j;
    // Equal sizes mean that no patch is listed twice, even when it is a neighbour of several drawn
    // ones.
    EXPECT_EQ(listed.size(), view.m_Patches.size());
}

TEST_F(PatchTreeWalkTest, FarNodesAreDrawnWholeAndKeepTheirSizeInsideTheHysteresisBand)
{
    // The inner radius is 100 m and the outer one 100 + 50 = 150 m. The larger levels are pushed
    // out to 100000 m so that only nodes of 2 x 2 patches can be chosen.
    g_BuildTerrainLOD.m_nValue = g_UseTerrainLOD.m_nValue = 1;
    g_LOD2Distance.m_fValue = 100.0f;
    g_LOD4Distance.m_fValue = g_LOD8Distance.m_fValue = g_LOD16Distance.m_fValue = 100000.0f;
    g_LODToleranceTerrain.m_fValue = 50.0f;
    ZAD::RenderView view;
    view.m_Frustum.m_bValid = false; // everything in view
    auto sizeAt = [&](float x) {
        // Row 16 m lies within the node's own span, so the distance is simply 640 - x.
        view.m_Eye = gfx::Vec3(x, 16.0f, 10.0f);
        m_pTree->CollectVisible(view);
        for (const ZAD::VisiblePatch* p : view.m_Patches)
            if ((p->m_nFlags & ZAD::VisiblePatch::kDrawn) && p->m_nColumn == 20 && p->m_nRow == 0)
                return p->m_nSize;
        return 0;
    };
    // The 2 x 2 node at columns 20-21: 640 m from the origin.
    EXPECT_EQ(sizeAt(400.0f), 2);  // 240 m away: beyond inner and outer
    EXPECT_EQ(sizeAt(530.0f), 2);  // 110 m: inside the band, still selected
    EXPECT_EQ(sizeAt(600.0f), 1);  // 40 m: split
    // Same eye as two steps before but another answer: the result depends on the previous walk, so
    // the order of these calls matters.
    EXPECT_EQ(sizeAt(530.0f), 1);  // inside the band, not selected: stays split
    EXPECT_EQ(sizeAt(480.0f), 2);  // 160 m: beyond the outer radius
    // The settings are globals shared with the other tests, which expect levels of detail to be
    // off.
    g_BuildTerrainLOD.m_nValue = g_UseTerrainLOD.m_nValue = 0;
    g_LOD2Distance.m_fValue = g_LOD4Distance.m_fValue = g_LOD8Distance.m_fValue = g_LOD16Distance.m_fValue = 0.0f;
    g_LODToleranceTerrain.m_fValue = 0.0f;
}

// zad.TerrainAABB: the walk shows the boxes of the nodes it weighs for a
// level of detail in their size's colour (not in reflections, which show
// their single patches in white), through the hook the engine installs.
std::vector<uint32_t> g_ShownBoxes;

TEST_F(PatchTreeWalkTest, TerrainAABBShowsTheWeighedNodesInTheirLevelsColour)
{
    g_BuildTerrainLOD.m_nValue = g_UseTerrainLOD.m_nValue = 1;
    g_LOD2Distance.m_fValue = g_LOD4Distance.m_fValue = g_LOD8Distance.m_fValue = g_LOD16Distance.m_fValue = 100.0f;
    // The lambda captures nothing, so it hands its results over through the global list.
    ZAD::SetPatchTreeBoxHook([](const float*, const float*, uint32_t nColor) { g_ShownBoxes.push_back(nColor); });
    ZAD::RenderView view;
    view.m_Frustum.m_bValid = false;
    view.m_Eye = gfx::Vec3(16.0f, 16.0f, 10.0f);
    const struct {
        int nOption;
        bool bReflection;
        bool bShown;
    } aCases[] = {{0, false, false}, {1, false, true}, {1, true, false}};
    for (const auto& c : aCases) {
        g_ShownBoxes.clear();
        g_TerrainAABB.m_nValue = c.nOption;
        view.m_Flags[ZAD::kRvReflection] = c.bReflection;
        m_pTree->CollectVisible(view);
        int nSixteen = 0;
        // Only black boxes are counted, since a reflection may still show its single patches in
        // white.
        for (uint32_t n : g_ShownBoxes)
            nSixteen += n == 0xFF000000u;
        if (!c.nOption) {
            EXPECT_TRUE(g_ShownBoxes.empty());
        }
        EXPECT_EQ(nSixteen > 0, c.bShown) << c.nOption << c.bReflection << ": nodes of 16 patches in black";
    }
    g_TerrainAABB.m_nValue = 0;
    ZAD::SetPatchTreeBoxHook(nullptr);
    g_BuildTerrainLOD.m_nValue = g_UseTerrainLOD.m_nValue = 0;
    g_LOD2Distance.m_fValue = g_LOD4Distance.m_fValue = g_LOD8Distance.m_fValue = g_LOD16Distance.m_fValue = 0.0f;
}

TEST(PatchTreeWater, ThePyramidTellsWhereWaterAndDryGroundLie)
{
    ZOK::Terrain t;
    MakeFlat(t, 513, 513, 1000);
    // A lake at 1500 over water samples 40..47 x 40..47 (32000..37600 units).
    for (int y = 40; y < 48; ++y)
        for (int x = 40; x < 48; ++x)
            t.GetWaterHeights()[x + y * t.GetWaterWidth()] = 1500;
    ZAD::TerrainPatchTree tree(t);
    // The realm is 102400 units wide and a water cell 800, which gives 128 cells. Halving from 128
    // down to 2 makes the seven levels.
    EXPECT_EQ(tree.GetWaterGridWidth(), 128);
    EXPECT_EQ(tree.GetPyramidLevels(), 7);
    using ZUB::Box;
    using ZUB::Point;
    // The last argument picks the question: false asks for water, true for dry ground. 33000 / 800
    // falls in cell 41, inside the lake, while 60000 / 800 is cell 75, well beyond it.
    EXPECT_TRUE(tree.BoxHasSurface(Box(Point(33000, 33000), Point(34000, 34000)), false));
    EXPECT_FALSE(tree.BoxHasSurface(Box(Point(60000, 60000), Point(90000, 90000)), false));
    EXPECT_TRUE(tree.BoxHasSurface(Box(Point(60000, 60000), Point(90000, 90000)), true));
    EXPECT_TRUE(tree.BoxHasSurface(Box(Point(0, 0), Point(102400, 102400)), false));
    // Patch (10, 10) covers 32000..35200: water; patch (20, 20) dry.
    EXPECT_TRUE(tree.ChunkHasSurface(10, 10, 0, false));
    EXPECT_FALSE(tree.ChunkHasSurface(20, 20, 0, false));
    EXPECT_TRUE(tree.ChunkHasSurface(20, 20, 0, true));
    // Draining the lake clears every level over the edited box.
    for (int y = 40; y < 48; ++y)
        for (int x = 40; x < 48; ++x)
            t.GetWaterHeights()[x + y * t.GetWaterWidth()] = 0;
    // The box spans cells 37 to 50, wider than the lake, because a water sample also marks the
    // cell before it.
    tree.UpdateWaterGrid(Box(Point(30000, 30000), Point(40000, 40000)));
    EXPECT_FALSE(tree.BoxHasSurface(Box(Point(0, 0), Point(102400, 102400)), false));
    for (int l = 0; l < tree.GetPyramidLevels(); ++l)
        for (int y = 0; y < (128 >> l); ++y)
            for (int x = 0; x < (128 >> l); ++x)
                EXPECT_FALSE(tree.GetPyramidCell(l, x, y) & 1) << l << ":" << x << "," << y;
}

TEST(PatchTreeWater, AnEditStartingAtAnOddCellKeepsTheWaterOfItsNeighbourCells)
{
    ZOK::Terrain t;
    MakeFlat(t, 513, 513, 1000);
    t.GetWaterHeights()[40 + 40 * t.GetWaterWidth()] = 1500;
    ZAD::TerrainPatchTree tree(t);
    // Cell 19 of level 1 covers cells 38 and 39, so the single wet sample at 40 marks cell 39 as
    // well.
    ASSERT_TRUE(tree.GetPyramidCell(1, 19, 19) & 1);
    // A box starting in cell 41 clears cell 41 and rebuilds its parents.
    tree.UpdateWaterGrid(ZUB::Box(ZUB::Point(41 * 800 + 10, 41 * 800 + 10), ZUB::Point(42 * 800, 42 * 800)));
    // Cells 40 and 41 share parent 20 on level 1. Rebuilding it from the edited cell 41 alone
    // would lose the water of cell 40, and the loss would carry on up through 10, 5, 2, 1 and 0.
    for (int l = 1; l < tree.GetPyramidLevels(); ++l)
        EXPECT_TRUE(tree.GetPyramidCell(l, 40 >> l, 40 >> l) & 1) << l;
}

TEST(PatchTreeCells, ObjectsAreFiledMovedAndRemovedWithTheLastTakingTheFreedPlace)
{
    ZOK::Terrain t;
    MakeFlat(t, 513, 513, 1000);
    ZAD::TerrainPatchTree tree(t);
    BoundsObj a, b, c;
    tree.UpdateObject(&a, 40.0f, 40.0f); // patch (1, 1)
    tree.UpdateObject(&b, 50.0f, 50.0f);
    tree.UpdateObject(&c, 60.0f, 33.0f);
    EXPECT_EQ(tree.GetCellListSize(1, 1), 3u);
    // The key packs the object's index in its cell's list with the patch column and row.
    const int32_t nKeyB = b.GetLodIndex();
    tree.UpdateObject(&b, 62.0f, 62.0f); // same patch: untouched
    EXPECT_EQ(b.GetLodIndex(), nKeyB);
    // Taking a out frees index 0, and c, last at index 2, moves there; its key has to be rewritten
    // too. For a, 1000 / 32 gives column 31, while 2000 / 32 gives 62, which is cut to 31.
    tree.UpdateObject(&a, 1000.0f, 2000.0f); // across: c takes index 0
    int i, col, row;
    ZAD::UnpackPatchKey(c.GetLodIndex(), i, col, row);
    EXPECT_EQ(i, 0);
    ZAD::UnpackPatchKey(a.GetLodIndex(), i, col, row);
    EXPECT_EQ(col, 31);
    EXPECT_EQ(row, 31); // clamped to the patches a side
    tree.RemoveObject(&c);
    // -1 marks an object that is in no cell, which is how the second removal below knows there is
    // nothing to do.
    EXPECT_EQ(c.GetLodIndex(), -1);
    std::vector<ZAD::IRenderObj*> list;
    tree.CopyCellList(1, 1, list);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], &b);
    tree.RemoveObject(&c); // unfiled: nothing
    tree.RemoveObject(&a);
    tree.RemoveObject(&b);
}

TEST(PatchTreeCells, KeysReachEveryPatchOfTheLargestRealm)
{
    // 8193 samples: 512 patches a side, beyond what a byte holds.
    for (const auto& [c, r] : {std::pair{0, 0}, {255, 256}, {511, 511}, {300, 7}}) {
        int i, col, row;
        // Columns and rows up to 511 need nine bits each; the highest object index is packed with
        // them to show that the fields do not overlap.
        ZAD::UnpackPatchKey(ZAD::PackPatchKey(ZAD::kMaxCellObjects - 1, c, r), i, col, row);
        EXPECT_EQ(i, ZAD::kMaxCellObjects - 1);
        EXPECT_EQ(col, c);
        EXPECT_EQ(row, r);
        // A valid key must not be negative, or it could be confused with the -1 of an unfiled
        // object.
        EXPECT_GE(ZAD::PackPatchKey(ZAD::kMaxCellObjects - 1, c, r), 0);
    }
}

} // namespace
