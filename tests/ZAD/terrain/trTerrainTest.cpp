#include "ZAD/terrain/trTerrain.h"

#include <gtest/gtest.h>

#include "ZAD/config/reConfigVars.h"
#include "ZAD/device/reRenderState.h"
#include "ZAD/scene/reSceneParams.h"
#include "ZOK/world/geSceneParams.h"
#include "ZAD/terrain/trPatchTree.h"
#include "tests/ZAD/terrain/trTerrainTestUtil.h"

namespace {

using ZUB::Box;
using ZUB::Point;

// 65 x 65 samples (4 x 4 patches) at 1000, a lake at 1500 over the inner
// water samples of patch (1, 1) only.
class RenderTerrainTest : public testing::Test {
protected:
    void SetUp() override
    {
        terraintest::MakeFlat(m_Terrain, 65, 65, 1000);
        uint16_t* w = m_Terrain.GetWaterHeights();
        std::fill_n(w, m_Terrain.GetWaterWidth() * m_Terrain.GetWaterHeight(), 500);
        for (int y = 5; y <= 7; ++y)
            for (int x = 5; x <= 7; ++x)
                w[x + y * m_Terrain.GetWaterWidth()] = 1500;
        m_pTerrain = std::make_unique<ZAD::Terrain>(m_Terrain, nullptr);
    }

    ZOK::Terrain m_Terrain;
    std::unique_ptr<ZAD::Terrain> m_pTerrain;
};

TEST_F(RenderTerrainTest, ADryPatchHasWaterLevelZeroAndAWetOneItsWater)
{
    EXPECT_EQ(m_pTerrain->GetWaterLevel(1, 1), 1500);
    EXPECT_EQ(m_pTerrain->GetWaterLevel(3, 3), 0); // water 500 under ground 1000
    EXPECT_EQ(m_pTerrain->GetWaterLevel(0, 0), 0);
    EXPECT_FLOAT_EQ(m_pTerrain->GetMeanWaterLevel(0, 0, 1), 15.0f / 4);
}

// A water edit carried in by the frame's terrain update makes the next
// scene-parameter apply tell the objects to refresh their height fog, once.
TEST_F(RenderTerrainTest, AWaterEditRefreshesTheObjectsHeightFogOnce)
{
    ZOK::SceneParams params;
    ZAD::RenderState state;
    ZAD::SceneApply apply;
    ZAD::ApplySceneParams(params, state, apply);
    ZAD::ApplySceneParams(params, state, apply);
    ASSERT_FALSE(apply.m_bHeightFogChanged);
    m_Terrain.BrushWaterCircle(Point(9600, 9600), 400, 800, 2000);
    EXPECT_FALSE(m_pTerrain->Update().IsEmpty());
    EXPECT_NE(m_pTerrain->GetWaterLevel(3, 3), 0);
    ZAD::ApplySceneParams(params, state, apply);
    EXPECT_TRUE(apply.m_bHeightFogChanged);
    ZAD::ApplySceneParams(params, state, apply);
    EXPECT_FALSE(apply.m_bHeightFogChanged);
}

// A water node changed anywhere, the last column and row included, with
// the changed box the water brushes report (the node's 800-unit cell):
// after the update every patch's water level and water vertices are those
// of a renderer terrain built anew over the same ground.
TEST_F(RenderTerrainTest, AWaterEditAtAnyNodeMatchesAFreshBuild)
{
    const int ww = m_Terrain.GetWaterWidth();
    ASSERT_EQ(ww, 17);
    const struct {
        int i, j;
    } nodes[] = {{0, 0}, {3, 3}, {4, 4}, {12, 7}, {15, 15}, {16, 5}, {5, 16}, {16, 16}, {11, 16}, {16, 12}};
    for (const auto& n : nodes) {
        SCOPED_TRACE(std::to_string(n.i) + "," + std::to_string(n.j));
        m_Terrain.GetWaterHeights()[n.i + n.j * ww] = 2500;
        m_Terrain.UnionHeightDirty(Box(Point(n.i * 800, n.j * 800), Point((n.i + 1) * 800, (n.j + 1) * 800)));
        m_pTerrain->Update();
        const ZAD::Terrain fresh(m_Terrain, nullptr);
        for (int py = 0; py < 4; ++py)
            for (int px = 0; px < 4; ++px)
                EXPECT_EQ(m_pTerrain->GetWaterLevel(px, py), fresh.GetWaterLevel(px, py)) << px << "," << py;
        EXPECT_TRUE(m_pTerrain->GetWaterWords() == fresh.GetWaterWords());
        m_Terrain.GetWaterHeights()[n.i + n.j * ww] = 500;
        m_Terrain.UnionHeightDirty(Box(Point(n.i * 800, n.j * 800), Point((n.i + 1) * 800, (n.j + 1) * 800)));
        m_pTerrain->Update();
    }
}

TEST_F(RenderTerrainTest, TheReflectionLevelIsTheNearestWaterNotAboveTheCamera)
{
    ZAD::RenderView view;
    view.m_Frustum.m_bValid = false;
    view.m_Eye = gfx::Vec3(48.0f, 48.0f, 30.0f);
    m_pTerrain->CollectVisiblePatches(view);
    m_pTerrain->FindReflectionWaterLevel(view);
    EXPECT_FLOAT_EQ(m_pTerrain->GetReflectionWaterLevel(), 15.0f);
    view.m_Eye.z = 14.0f;
    m_pTerrain->FindReflectionWaterLevel(view);
    EXPECT_FLOAT_EQ(m_pTerrain->GetReflectionWaterLevel(), 0.0f);
}

// A frame's main view finds its reflection level from its own patches,
// collected there, before any other view of the frame: no earlier frame
// is needed.
TEST_F(RenderTerrainTest, AMainViewsReflectionLevelIsThisFrames)
{
    ZAD::RenderView view;
    view.m_Frustum.m_bValid = false;
    view.m_Eye = gfx::Vec3(48.0f, 48.0f, 30.0f);
    EXPECT_FLOAT_EQ(m_pTerrain->CollectMainView(view), 15.0f);
    EXPECT_FALSE(view.m_Patches.empty());
    EXPECT_FLOAT_EQ(m_pTerrain->GetReflectionWaterLevel(), 15.0f);
}

TEST_F(RenderTerrainTest, AHeightEditUpdatesTheNormalMapWithinItsBoxOnly)
{
    std::vector<uint32_t> before;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            before.push_back(m_pTerrain->GetNormalTexel(x, y));
    EXPECT_EQ(before[0], 0xFF8080FEu); // flat, above water: blue 127 r + 128 with the estimated r
    m_Terrain.BrushHeightCircle(Point(9000, 9000), 400, 800, 3000);
    const Box box = m_Terrain.GetHeightDirty();
    ASSERT_FALSE(box.IsEmpty());
    m_pTerrain->Update();
    EXPECT_TRUE(m_Terrain.GetHeightDirty().IsEmpty());
    int nChanged = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const bool bInside = x * 200 + 200 > box.min.x && x * 200 < box.max.x && y * 200 + 200 > box.min.y &&
                                 y * 200 < box.max.y;
            const uint32_t now = m_pTerrain->GetNormalTexel(x, y);
            if (!bInside) {
                EXPECT_EQ(now, before[x + y * 64]) << x << "," << y;
            }
            nChanged += now != before[x + y * 64];
        }
    EXPECT_GT(nChanged, 8);
    // The node bounds follow the edit.
    EXPECT_FLOAT_EQ(m_pTerrain->GetPatchTree().GetNode(0).m_fHighest, 30.0f);
}

TEST(WaterAnimation, FramesFollowTheTypeAndTheIndexStaysInTheList)
{
    ZAD::g_WaterAnimType.m_nValue = 1;
    ZAD::Terrain::LoadWaterAnimationFrames();
    ASSERT_EQ(ZAD::Terrain::GetWaterAnimationFrames().size(), 3u);
    EXPECT_EQ(ZAD::Terrain::GetWaterAnimationFrames()[1], ZAD::g_WaterFilename.m_sValue + "17.dds");
    // 65 frames over 1300 ms asked of a list of 3: the index wraps.
    const struct {
        int t, duration, expected;
    } cases[] = {{0, 1300, 0}, {20, 1300, 1}, {40, 1300, 2}, {60, 1300, 0}, {1300 + 40, 1300, 2}, {500, 0, 0}, {-20, 1300, 64 % 3}};
    for (const auto& c : cases) {
        ZAD::g_WaterAnimDuration.m_nValue = c.duration;
        EXPECT_EQ(ZAD::Terrain::GetWaterAnimationFrame(c.t), c.expected) << c.t << " " << c.duration;
    }
    ZAD::g_WaterAnimDuration.m_nValue = 1300;
    ZAD::g_WaterAnimType.m_nValue = 0;
    ZAD::Terrain::LoadWaterAnimationFrames();
    EXPECT_EQ(ZAD::Terrain::GetWaterAnimationFrames().size(), 65u);
    EXPECT_EQ(ZAD::Terrain::GetWaterAnimationFrame(1299), 64);
}

TEST(BakedReadBack, RGB565ExpandsEachChannelIntoItsOwnBits)
{
    const struct {
        uint16_t b;
        uint8_t blue, green, red;
    } cases[] = {{0xFFFF, 255, 255, 255}, {0x07E0, 0, 255, 0}, {0x0400, 0, 0x82, 0}, {0x001F, 255, 0, 0},
                 {0xF800, 0, 0, 255}, {0x0020, 0, 4, 0}};
    for (const auto& c : cases) {
        uint8_t out[3];
        ZAD::Terrain::ExpandRGB565(c.b, out);
        EXPECT_EQ(out[0], c.blue) << std::hex << c.b;
        EXPECT_EQ(out[1], c.green) << std::hex << c.b;
        EXPECT_EQ(out[2], c.red) << std::hex << c.b;
    }
}

TEST_F(RenderTerrainTest, PassabilityAndTypeEditsReachTheRendererOnce)
{
    m_Terrain.UnionPassDirty(Box(Point(-500, 700), Point(900, 1500)));
    m_Terrain.UnionTypeDirty(Box(Point(3200, 3200), Point(3400, 3400)));
    m_pTerrain->Update();
    EXPECT_TRUE(m_Terrain.GetPassDirty().IsEmpty());
    Box heights, types;
    m_pTerrain->TakeRendererBoxes(heights, types);
    const Box pass = m_pTerrain->TakePassBox();
    EXPECT_TRUE(heights.IsEmpty());
    EXPECT_EQ(types.min.x, 3200);
    EXPECT_EQ(pass.min.x, 0); // clipped to the terrain
    EXPECT_EQ(pass.min.y, 700);
    EXPECT_EQ(pass.max.x, 900);
    EXPECT_EQ(pass.max.y, 1500);
    EXPECT_TRUE(m_pTerrain->TakePassBox().IsEmpty());
}

} // namespace
