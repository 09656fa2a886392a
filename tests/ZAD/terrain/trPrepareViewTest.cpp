#include "ZAD/terrain/trTerrain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "ZAD/config/reConfigVars.h"
#include "ZAD/terrain/trHorizon.h"
#include "ZAD/terrain/trPatchTree.h"
#include "ZOK/objects/geObject.h"
#include "tests/ZAD/terrain/trTerrainTestUtil.h"
#include "tests/ZOK/objects/geObjectTestUtil.h"

namespace {

using ZUB::Point;

constexpr uint32_t kMask = ZOK::efVisible | ZOK::efVisibleAfterFCR;
constexpr float kEyeZ = 12.0f;

// A 513 x 513 realm, flat at 0 but for a 40 m ridge across it on patch
// column 7 (x 224 .. 256 m); the eye stands at (100, 256, 12) looking
// level along +x.
class PrepareViewTest : public ZOKTest::EntityTest {
protected:
    void SetUp() override
    {
        EntityTest::SetUp();
        ASSERT_EQ(ZOK::HandleManager::Create(2048, 4096), nullptr);
        m_pTerrain = new ZOK::Terrain();
        terraintest::MakeFlat(*m_pTerrain, 513, 513, 0);
        for (int y = 0; y < 513; ++y)
            for (int x = 112; x <= 128; ++x)
                m_pTerrain->GetVisibleHeights()[x + y * 513] = 4000;
        m_pSession = std::make_unique<ZOKTest::RealmSession>(Point(102400, 102400), m_pTerrain);
        m_pMap = m_pSession->GetMap();
        ZOKTest::DefineClass("Thing");
        m_pTerrainR = std::make_unique<ZAD::Terrain>(*m_pTerrain, m_pMap);
        m_pTerrainR->GetServices().m_AddObject = [this](ZOK::GameObject* p) { m_Drawn.push_back(p); };
        terraintest::PlaceView(m_View, gfx::Vec3(100.0f, 256.0f, kEyeZ), gfx::Vec3(400.0f, 256.0f, kEyeZ), 1000.0f);
    }
    void TearDown() override
    {
        m_pTerrainR.reset();
        m_pSession.reset();
        ZOK::ClearClasses();
        ZOK::HandleManager::Destroy();
        EntityTest::TearDown();
    }

    // A tilted thing whose render object is a sphere of radius r (metres).
    ZOK::GameObject* Ball(float x, float y, float z, float r)
    {
        ZOK::GameObject* p = ZOK::GameObject::Create(ZUB::InternedStr("Thing"), Point(int(x * 100), int(y * 100), int(z * 100)));
        m_pMap->SetObjectMask(p, kMask);
        p->SetAxis(200, 0, 4096, p->GetTime(), 0);
        auto* pRender = new terraintest::BoundsObj;
        pRender->m_Sphere[0] = x;
        pRender->m_Sphere[1] = y;
        pRender->m_Sphere[2] = z;
        pRender->m_Sphere[3] = r;
        p->SetRenderObj(pRender);
        return p;
    }
    void Prepare()
    {
        m_Drawn.clear();
        m_pTerrainR->CollectVisiblePatches(m_View);
        m_pTerrainR->PrepareView(m_View);
    }
    bool IsDrawn(const ZOK::GameObject* p) const { return std::count(m_Drawn.begin(), m_Drawn.end(), p) == 1; }

    // The steepest rise (forward metres) from the eye over the ground
    // between it and x, sampled every 2 m along the line to (x, y).
    float HorizonSlope(float x, float y) const
    {
        float best = -1e9f;
        for (float t = 2.0f; t < x - 100.0f; t += 2.0f) {
            const float px = 100.0f + t, py = 256.0f + (y - 256.0f) * t / (x - 100.0f);
            const float h = m_pTerrain->GetHeightAt(Point(int(px * 100), int(py * 100))) * 0.01f;
            best = std::max(best, (h - kEyeZ) / t);
        }
        return best;
    }

    ZOK::Terrain* m_pTerrain = nullptr;
    std::unique_ptr<ZOKTest::RealmSession> m_pSession;
    ZOK::CMap* m_pMap = nullptr;
    std::unique_ptr<ZAD::Terrain> m_pTerrainR;
    ZAD::RenderView m_View;
    std::vector<ZOK::GameObject*> m_Drawn;
};

TEST_F(PrepareViewTest, ObjectsBehindTheRidgeAreCulledAndThoseAboveItKeptAsTheGroundSays)
{
    struct Case {
        ZOK::GameObject* p;
        float x, y, z, r;
    };
    std::vector<Case> cases;
    // Objects before the ridge and beyond its patch (a patch raises the
    // horizon only for what lies farther than its far corner).
    for (float x : {150.0f, 200.0f, 300.0f, 350.0f, 400.0f, 450.0f, 500.0f, 550.0f, 600.0f})
        for (float y : {236.0f, 256.0f, 276.0f})
            for (float z = 5.0f; z <= 150.0f; z += 12.0f)
                cases.push_back({Ball(x, y, z, 2.0f), x, y, z, 2.0f});
    Prepare();
    int nHidden = 0, nKept = 0;
    for (const Case& c : cases) {
        const float slope = HorizonSlope(c.x, c.y);
        const float top = (c.z + c.r - kEyeZ) / (c.x - 100.0f);
        const float centre = (c.z - kEyeZ) / (c.x - 100.0f);
        if (top < slope - 0.02f) {
            EXPECT_FALSE(IsDrawn(c.p)) << c.x << "," << c.y << "," << c.z;
            ++nHidden;
        } else if (centre > slope + 0.02f) {
            EXPECT_TRUE(IsDrawn(c.p)) << c.x << "," << c.y << "," << c.z;
            ++nKept;
        }
    }
    EXPECT_GT(nHidden, 40);
    EXPECT_GT(nKept, 40);

    // Without occlusion every collected object is drawn.
    ZAD::g_EnableOC.m_nValue = 0;
    Prepare();
    ZAD::g_EnableOC.m_nValue = 1;
    for (const Case& c : cases)
        EXPECT_TRUE(IsDrawn(c.p)) << c.x << "," << c.y << "," << c.z;
}

TEST_F(PrepareViewTest, AViewLookingSteeplyDownCullsNothingAndTheMapIsSwappedOncePerView)
{
    ZOK::GameObject* pLow = Ball(400.0f, 256.0f, 5.0f, 2.0f);
    terraintest::PlaceView(m_View, gfx::Vec3(100.0f, 256.0f, 400.0f), gfx::Vec3(400.0f, 256.0f, 5.0f), 1000.0f);
    Prepare();
    EXPECT_TRUE(IsDrawn(pLow));
    EXPECT_EQ(m_pTerrainR->GetCurrentView(), nullptr);
}

TEST_F(PrepareViewTest, ViewDistancesRejectFarObjectsAndFarPatches)
{
    ZOK::GameObject* p = Ball(200.0f, 256.0f, 5.0f, 1.0f);
    const gfx::Vec3 eye(100.0f, 256.0f, kEyeZ);
    // D = v x f x 0.01 x 100 = v metres with the default modifier.
    const struct {
        int v;
        float c;
        bool expected;
    } cases[] = {{0, 1e6f, true}, {-1, 1e6f, true}, {150, 0.0f, true}, {100, 0.0f, false}, {99, 0.0f, false},
                 {150, 151.0f, false}, {150, 149.0f, true}};
    for (const auto& c : cases) {
        float e = 0.0f;
        EXPECT_EQ(m_pTerrainR->IsWithinViewDistance(c.v, p, eye, 1.0f, c.c, e), c.expected) << c.v << " " << c.c;
        EXPECT_NEAR(e, std::sqrt(100.0f * 100.0f + 7.0f * 7.0f), 1e-3f);
    }
}

// A record drawn at a coarse level stands for its whole square: the render
// objects filed in each of its patches (the grass built for them) are
// added, those of patches outside it are not.
TEST_F(PrepareViewTest, ACoarseRecordAddsTheObjectsOfEveryPatchOfItsSquare)
{
    terraintest::BoundsObj inside[4], outside;
    ZAD::TerrainPatchTree& tree = m_pTerrainR->GetPatchTree();
    // Patches (4, 8) .. (5, 9), 32 m each; (6, 8) lies beside the square.
    const float at[4][2] = {{140.0f, 270.0f}, {170.0f, 270.0f}, {140.0f, 300.0f}, {170.0f, 300.0f}};
    for (int i = 0; i < 4; ++i)
        tree.UpdateObject(&inside[i], at[i][0], at[i][1]);
    tree.UpdateObject(&outside, 200.0f, 270.0f);
    std::vector<ZAD::IRenderObj*> added;
    m_pTerrainR->GetServices().m_AddRenderObject = [&](ZAD::IRenderObj* p) { added.push_back(p); };
    ZAD::VisiblePatch coarse;
    coarse.m_nColumn = 4;
    coarse.m_nRow = 8;
    coarse.m_nSize = 2;
    coarse.m_nFlags = ZAD::VisiblePatch::kDrawn;
    coarse.m_fDistanceSq = 40.0f * 40.0f;
    m_View.m_Patches = {&coarse};
    ZAD::g_MapRenderObjects.m_nValue = 1;
    m_pTerrainR->PrepareView(m_View);
    ZAD::g_MapRenderObjects.m_nValue = 0;
    m_View.m_Patches.clear();
    for (auto& o : inside) {
        EXPECT_EQ(std::count(added.begin(), added.end(), &o), 1) << &o - inside;
        tree.RemoveObject(&o);
    }
    EXPECT_EQ(std::count(added.begin(), added.end(), &outside), 0);
    tree.RemoveObject(&outside);
}

// Walls: an entity whose occluder records make one top edge 40 m wide at
// 30 m, 50 m ahead of the eye; a ball hides behind it only while the wall
// is opaque, upright and at rest.
class WallTest : public PrepareViewTest {
protected:
    void SetUp() override
    {
        PrepareViewTest::SetUp();
        WriteEntity("Wall", R"(<entity>
            <mesh_description id="d"><collision_sphere value="0,0,1500,2000"/></mesh_description>
            <state id="idle">
                <mesh_ref ref="d"/>
                <surf type="occluder" points="-2000,0,3000;2000,0,0;-2000,0,0"/>
                <surf type="occluder" points="2000,0,3000;-2000,0,0;2000,0,0"/>
            </state>
        </entity>)");
        LoadFolders();
        ZOKTest::DefineClass("Wall", 0, &Get("Wall"));
    }
    ZOK::GameObject* MakeWall()
    {
        ZOK::GameObject* p = ZOK::GameObject::Create(ZUB::InternedStr("Wall"), Point(15000, 25600, 0));
        p->SetState(State("idle"));
        p->SetAngle(90 * 60, p->GetTime(), 0); // the wall's x axis across the view
        m_pMap->SetObjectMask(p, kMask);
        return p;
    }
};

TEST_F(WallTest, AnOpaqueUprightRestingWallHidesWhatIsBehindItAndNoOtherDoes)
{
    enum Kind { kOpaque, kTranslucent, kTilted, kMoving };
    for (Kind kind : {kOpaque, kTranslucent, kTilted, kMoving}) {
        ZOK::GameObject* pWall = MakeWall();
        ZOK::GameObject* pBall = Ball(180.0f, 256.0f, 10.0f, 2.0f);
        if (kind == kTranslucent)
            pWall->SetOpacity(50, pWall->GetTime(), 0);
        if (kind == kTilted)
            pWall->SetAxis(400, 0, 4096, pWall->GetTime(), 0);
        if (kind == kMoving)
            pWall->SetPos(Point(15000, 25700, 0), pWall->GetTime(), 100000);
        if (kind == kOpaque) {
            // One top endpoint per record: the wall's top edge.
            std::vector<gfx::Vec3> pts;
            m_pTerrainR->ComputeOccluderPoints(pWall, pts);
            ASSERT_EQ(pts.size(), 2u);
            EXPECT_NEAR(std::min(pts[0].y, pts[1].y), 236.0f, 0.05f);
            EXPECT_NEAR(std::max(pts[0].y, pts[1].y), 276.0f, 0.05f);
            EXPECT_NEAR(pts[0].z, 30.0f, 0.05f);
        }
        Prepare();
        EXPECT_TRUE(IsDrawn(pWall)) << kind;
        EXPECT_EQ(IsDrawn(pBall), kind != kOpaque) << kind;
        pWall->Done();
        pBall->Done();
        m_pMap->SwapChangeLists();
    }
}

} // namespace
