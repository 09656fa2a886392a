#include "ZAD/camera/rePick.h"

#include <gtest/gtest.h>

#include <climits>

#include "ZAD/camera/reFrameController.h"
#include "ZAD/config/reConfigVars.h"
#include "ZAD/particles/parRenderer.h"
#include "ZAD/scene/reRenderView.h"
#include "ZOK/app/appGame.h"
#include "ZOK/editor/edConfigVars.h"
#include "ZOK/editor/edSelectObjectsBrush.h"
#include "ZOK/world/geTerrain.h"
#include "reCameraTestUtil.h"
#include "tests/ZAD/particles/parTestUtil.h"
#include "tests/ZOK/world/geSurfaceTestUtil.h"

namespace {

using ZOK::GameObject;
using ZUB::Point;

// Balls (a collision sphere of radius 50 at height 100) and decks in a 160 m realm,
// seen from straight above the point (5000, 5000).
class PickObjects : public ZOKTest::SurfaceTest {
protected:
    void SetUp() override
    {
        SurfaceTest::SetUp();
        WriteEntity("Ball", R"(<entity><mesh_description id="d"><collision_sphere value="0,0,100,50"/></mesh_description>
            <state id="idle"><mesh_ref ref="d"/></state></entity>)");
        // A walkable deck 300 above its place.
        WriteStateEntity("Deck", Deck(100, 300));
        LoadAll();
        DefineEntityClass("Ball", 0);
        DefineEntityClass("Deck", 0);
        ZAD::GetGameCameraRecord().Init();
        ZAD::SetFrameLookAt(ZAD::GetGameCameraFrame(), {50.0f, 50.0f, 0.0f}, {50.0f, 50.0f, 40.0f},
                            {0.0f, 1.0f, 0.0f});
        ZAD::UpdateTerrainCursor(ZAD::GetGameCameraFrame(), m_Context, ZAD::GetGameCameraRecord());
    }
    void TearDown() override
    {
        ZAD::GetGameCameraFrame() = ZOK::CameraFrame();
        SurfaceTest::TearDown();
    }
    zadtest::FakeInput m_Input;
    ZAD::PickContext m_Context;
};

TEST_F(PickObjects, NearestObjectUnderTheCursorWins)
{
    GameObject* pLow = Make("Ball", Point(5000, 5000, 0));
    GameObject* pHigh = Make("Ball", Point(5000, 5000, 500));
    Make("Ball", Point(9000, 9000, 0));
    std::vector<GameObject*> objects;
    std::vector<Point> points;
    const ZAD::PickResult r = ZAD::PickAtScreen(m_Context, 400, 300, false, false, &objects, &points);
    EXPECT_EQ(r.m_pNearest, pHigh);
    EXPECT_EQ(r.m_Hit, Point(5000, 5000, 650));
    EXPECT_EQ(objects.size(), 2u);
    EXPECT_EQ(points.size(), 2u);
    EXPECT_NE(std::find(objects.begin(), objects.end(), pLow), objects.end());
    EXPECT_EQ(r.m_pNearestSelected, nullptr);
}

// Several objects under the ray, made in every order: the nearest to the
// camera wins whatever the order, and the nearest of the objects the
// editor holds selected is reported beside it. In walkable mode only walk
// triangles count: the ball (no walk triangles) is passed over, the
// highest deck wins.
TEST_F(PickObjects, OfSeveralHitsTheNearestWinsInAnyOrder)
{
    struct Shape {
        const char* szClass;
        int z;
        bool bSelected;
    };
    struct Case {
        const char* szWhat;
        bool bWalkable;
        std::vector<Shape> shapes;
        int nNearest, nNearestSelected, nHitZ; // indices into shapes, -1 none
    };
    const Case cases[] = {
        {"highest first", false, {{"Ball", 500, false}, {"Ball", 0, true}, {"Ball", 250, true}}, 0, 2, 650},
        {"highest between", false, {{"Ball", 0, true}, {"Ball", 500, false}, {"Ball", 250, true}}, 1, 2, 650},
        {"highest last", false, {{"Ball", 250, true}, {"Ball", 0, true}, {"Ball", 500, false}}, 2, 0, 650},
        {"selected highest", false, {{"Ball", 0, true}, {"Ball", 500, true}, {"Ball", 250, false}}, 1, 1, 650},
        {"none selected", false, {{"Ball", 0, false}, {"Ball", 250, false}}, 1, -1, 400},
        {"walkable, deck first", true, {{"Deck", 200, true}, {"Ball", 1000, true}, {"Deck", 0, true}}, 0, 0, 500},
        {"walkable, deck last", true, {{"Deck", 0, false}, {"Ball", 1000, true}, {"Deck", 200, false}}, 2, -1, 500},
        // Without volumes a deck is hit on its box: below the ball, selected.
        {"not walkable: the ball", false, {{"Deck", 200, true}, {"Ball", 1000, false}}, 1, 0, 1150},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szWhat);
        std::vector<GameObject*> made;
        for (const Shape& shape : c.shapes) {
            made.push_back(Make(shape.szClass, Point(5000, 5000, shape.z)));
            if (shape.bSelected)
                made.back()->SetFlags(ZOK::gofEditorSelection);
        }
        const ZAD::PickResult r = ZAD::PickAtScreen(m_Context, 400, 300, false, c.bWalkable);
        EXPECT_EQ(r.m_pNearest, made[size_t(c.nNearest)]);
        EXPECT_EQ(r.m_pNearestSelected, c.nNearestSelected < 0 ? nullptr : made[size_t(c.nNearestSelected)]);
        EXPECT_EQ(r.m_Hit, Point(5000, 5000, c.nHitZ));
        for (GameObject* p : made)
            delete p;
    }
}

TEST_F(PickObjects, NothingHitGivesTheGroundPoint)
{
    Make("Ball", Point(9000, 9000, 0));
    const ZAD::PickResult r = ZAD::PickAtScreen(m_Context, 400, 300, false, false);
    EXPECT_EQ(r.m_pNearest, nullptr);
    EXPECT_EQ(r.m_Hit, m_Context.m_CursorPoint);
    EXPECT_NEAR(r.m_Hit.x, 5000, 1);
}

// A camera outside the map looking away from it, along its side: the ray
// meets no ground and no edge, and the view's centre line meets the far
// side plane more than a million kilometres away. The point is held to the
// int range in that direction and the pick around it ends normally.
TEST_F(PickObjects, ACentreLineLeavingTheMapFarAwayGivesAPointAtTheRangesEnd)
{
    Make("Ball", Point(5000, 5000, 0));
    struct Case {
        const char* szName;
        gfx::Vec3 eye, target;
        int32_t nY;
    };
    const Case cases[] = {
        {"before the map, looking away", {50.0f, -20.0f, 40.0f}, {50.00001f, -120.0f, 39.9f}, INT_MIN},
        {"beyond the map, looking away", {50.0f, 180.0f, 40.0f}, {50.00001f, 280.0f, 39.9f}, INT_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        ZAD::SetFrameLookAt(ZAD::GetGameCameraFrame(), c.target, c.eye, {0.0f, 0.0f, 1.0f});
        const ZAD::PickResult r = ZAD::PickAtScreen(m_Context, 400, 300, false, false);
        EXPECT_EQ(r.m_pNearest, nullptr);
        EXPECT_EQ(r.m_Hit, m_Context.m_CursorPoint);
        EXPECT_EQ(m_Context.m_CursorPoint.x, 16000) << "on the side plane x = 160 m";
        EXPECT_EQ(m_Context.m_CursorPoint.y, c.nY);
    }
}

TEST_F(PickObjects, SelectionNeedsASelectableObject)
{
    // Visible but not selectable, and nothing selectable above it.
    DefineEntityClass("VisibleBall", ZOK::efVisible)->m_pEntity = ZOK::FindEntity("Ball");
    Make("VisibleBall", Point(5000, 5000, 0));
    EXPECT_EQ(ZAD::PickAtScreen(m_Context, 400, 300, true, false).m_pNearest, nullptr);
    EXPECT_NE(ZAD::PickAtScreen(m_Context, 400, 300, false, false).m_pNearest, nullptr);
    DefineEntityClass("SelectableBall", ZOK::efSelectable | ZOK::efVisible)->m_pEntity = ZOK::FindEntity("Ball");
    GameObject* pBall = Make("SelectableBall", Point(5000, 5000, 200));
    EXPECT_EQ(ZAD::PickAtScreen(m_Context, 400, 300, true, false).m_pNearest, pBall);
}

// While the editor's select brush takes a class that bakes into grass (or,
// inverted, one that does not) the packed grass under the cursor becomes
// objects again and can be hit.
TEST_F(PickObjects, GrassUnpacksWhileTheSelectBrushTakesGrass)
{
    DefineEntityClass("GrassBall", ZOK::efVisible, ZOK::cfBakeInGrass)->m_pEntity = ZOK::FindEntity("Ball");
    ZOK::ClearGrassClasses();
    ASSERT_TRUE(ZOK::AddGrassClass(ZUB::InternedStr("GrassBall")));
    ZOK::SortGrassClasses();
    EDIT::g_StateActive.m_nValue = 1;
    m_pEditor->Reload(false);
    EDIT::SelectObjectsBrush* pSelect = m_pEditor->GetSelectBrush();
    ASSERT_NE(pSelect, nullptr);
    Make("GrassBall", Point(5000, 5000, 0));
    struct Case {
        const char* szFilter;
        bool bInvert, bHit;
    };
    const Case cases[] = {{"", false, false}, {"GrassBall", false, true}, {"GrassBall", true, false},
                          {"Ball", true, true}, {"Nothing", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szFilter);
        m_pTerrain->PackGrass(m_pTerrain->GetBounds());
        ZOK::ClassList filter;
        if (*c.szFilter)
            filter.push_back(ZUB::InternedStr(c.szFilter));
        pSelect->SetFilter(filter);
        pSelect->SetInvert(c.bInvert);
        GameObject* pHit = ZAD::PickAtScreen(m_Context, 400, 300, false, false).m_pNearest;
        EXPECT_EQ(pHit != nullptr, c.bHit);
        if (pHit) {
            EXPECT_EQ(pHit->GetClassName(), ZUB::InternedStr("GrassBall"));
        }
    }
    pSelect->SetFilter({});
    pSelect->SetInvert(false);
    EDIT::g_StateActive.m_nValue = 0;
    ZOK::ClearGrassClasses();
}

// A particle system is picked by the box it is drawn in: its built local
// box (here 3 m wide, 4 m high) times zad.ParticleBoundsModifier, in world
// units; the entity's collision sphere (top at 150) no longer decides.
TEST_F(PickObjects, AParticleSystemIsPickedByItsScaledDrawnBox)
{
    ZAD::Particles::InitManager();
    {
        const std::string text = partest::System(partest::Emitter("10"));
        std::unique_ptr<ZAD::Particles::RenderObj> pTemplate(
            ZAD::Particles::g_pManager->LoadFile("Particles/p.par.xml", &text));
        ASSERT_NE(pTemplate, nullptr);
        auto* pSystem = new ZAD::ParRenderObj(pTemplate->Clone());
        const float box[6] = {-1.5f, -1.5f, 0.0f, 1.5f, 1.5f, 4.0f};
        std::copy(box, box + 6, pSystem->m_Box);
        GameObject* pFire = Make("Ball", Point(5000, 5000, 0));
        pFire->SetRenderObj(pSystem);
        const struct {
            float fModifier;
            int32_t nTop;
        } cases[] = {{0.5f, 200}, {1.0f, 400}, {0.25f, 100}};
        for (const auto& c : cases) {
            ZAD::g_ParticleBoundsModifier.m_fValue = c.fModifier;
            const ZAD::PickResult r = ZAD::PickAtScreen(m_Context, 400, 300, false, false);
            EXPECT_EQ(r.m_pNearest, pFire) << c.fModifier;
            EXPECT_EQ(r.m_Hit, Point(5000, 5000, c.nTop)) << c.fModifier;
        }
        // Inside the scaled box's sides (-74 and 75 units at 0.5, each axis
        // its own) it is hit, beyond them the ground is (within the
        // pick's reach around the cursor, twice the largest selection
        // radius).
        ZAD::g_ParticleBoundsModifier.m_fValue = 0.5f;
        const struct {
            Point pos;
            bool bHit;
        } sides[] = {{Point(5060, 5000, 0), true},  {Point(5090, 5000, 0), false}, {Point(4940, 5000, 0), true},
                     {Point(4910, 5000, 0), false}, {Point(5000, 5060, 0), true},  {Point(5000, 5090, 0), false},
                     {Point(5000, 4940, 0), true},  {Point(5000, 4910, 0), false}};
        for (const auto& c : sides) {
            pFire->SetPosNow(c.pos);
            EXPECT_EQ(ZAD::PickAtScreen(m_Context, 400, 300, false, false).m_pNearest == pFire, c.bHit)
                << c.pos.x << "," << c.pos.y;
        }
        pFire->SetRenderObj(nullptr);
    }
    ZAD::g_ParticleBoundsModifier.m_fValue = 0.5f;
    ZAD::Particles::DestroyManager();
}

} // namespace
