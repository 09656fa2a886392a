// The convenience forms of the picking at the cursor and the world picker
// behind the scripts' cursor queries.
#include <gtest/gtest.h>

#include "ZAD/camera/reFrameController.h"
#include "ZAD/camera/rePick.h"
#include "ZAD/scene/reRenderView.h"
#include "ZOK/app/appGame.h"
#include "ZOK/objects/luaWorldUtil.h"
#include "reCameraTestUtil.h"
#include "tests/ZOK/world/geSurfaceTestUtil.h"

namespace {

using ZOK::GameObject;
using ZUB::Point;

// Balls (a collision sphere of radius 50 at height 100) in a 160 m realm,
// seen from straight above the point (5000, 5000) with the cursor in the
// middle of an 800 x 600 view.
class PickForms : public ZOKTest::SurfaceTest {
protected:
    void SetUp() override
    {
        SurfaceTest::SetUp();
        WriteEntity("Ball", R"(<entity><mesh_description id="d"><collision_sphere value="0,0,100,50"/></mesh_description>
            <state id="idle"><mesh_ref ref="d"/></state></entity>)");
        LoadAll();
        DefineEntityClass("Ball", 0);
        DefineEntityClass("SelectableBall", ZOK::efSelectable | ZOK::efVisible)->m_pEntity = ZOK::FindEntity("Ball");
        ZAD::GetGameCameraRecord().Init();
        ZAD::SetFrameLookAt(ZAD::GetGameCameraFrame(), {50.0f, 50.0f, 0.0f}, {50.0f, 50.0f, 40.0f},
                            {0.0f, 1.0f, 0.0f});
        ZAD::UpdateTerrainCursor(ZAD::GetGameCameraFrame(), ZAD::GetPickContext(), ZAD::GetGameCameraRecord());
    }
    void TearDown() override
    {
        ZAD::RemoveWorldPicker();
        ZAD::GetPickContext().Init();
        ZAD::GetGameCameraFrame() = ZOK::CameraFrame();
        SurfaceTest::TearDown();
    }
    zadtest::FakeInput m_Input;
};

TEST_F(PickForms, CursorFormsPickAtTheCameraInputsCursor)
{
    // The nearer ball is not selectable; the lower one is, and is in the
    // editor's selection.
    GameObject* pLow = Make("SelectableBall", Point(5000, 5000, 0));
    GameObject* pHigh = Make("Ball", Point(5000, 5000, 500));
    pLow->SetFlags(ZOK::gofEditorSelection);
    EXPECT_EQ(ZAD::PickAtCursor(), pHigh);
    EXPECT_EQ(ZAD::PickSelectableAtCursor(), pLow);
    EXPECT_EQ(ZAD::PickSelectableAt(400, 300), pLow);
    EXPECT_EQ(ZAD::PickPointAtCursor(), Point(5000, 5000, 650));
    GameObject* pSelected = nullptr;
    EXPECT_EQ(ZAD::PickWithSelectedAtCursor(&pSelected), pHigh);
    EXPECT_EQ(pSelected, pLow);
    std::vector<GameObject*> objects;
    std::vector<Point> points;
    EXPECT_EQ(ZAD::PickListsAtCursor(objects, points), pHigh);
    EXPECT_EQ(objects.size(), 2u);
    EXPECT_EQ(points.size(), 2u);
    EXPECT_EQ(ZAD::PickAtCursorFull(false, false).m_pNearest, pHigh);
    // The cursor moved off the balls: the ground point, no object.
    m_Input.m_nCursorX = 700;
    EXPECT_EQ(ZAD::PickAtCursor(), nullptr);
    EXPECT_EQ(ZAD::PickPointAtCursor(), ZAD::GetPickContext().m_CursorPoint);
    EXPECT_EQ(ZAD::PickSelectableAt(400, 300), pLow);
}

TEST_F(PickForms, TheScriptsCursorQueriesGoThroughTheRenderersPicking)
{
    GameObject* pBall = Make("SelectableBall", Point(5000, 5000, 0));
    ZOK::PickResult r;
    ASSERT_EQ(ZOK::GetWorldPicker(), nullptr);
    ZAD::InstallWorldPicker();
    ASSERT_NE(ZOK::GetWorldPicker(), nullptr);
    ZOK::GetWorldPicker()->PickAtScreen(400, 300, false, false, r);
    EXPECT_EQ(r.m_pObject, pBall);
    EXPECT_TRUE(r.m_bHit);
    EXPECT_EQ(r.m_Hit, Point(5000, 5000, 150));
    ZOK::GetWorldPicker()->PickAtScreen(700, 300, false, false, r);
    EXPECT_EQ(r.m_pObject, nullptr);
    EXPECT_FALSE(r.m_bHit);
    Point ground;
    EXPECT_TRUE(ZOK::GetWorldPicker()->ScreenToTerrain(400, 300, ground));
    EXPECT_NEAR(ground.x, 5000, 1);
    EXPECT_NEAR(ground.y, 5000, 1);
    ZAD::RemoveWorldPicker();
    EXPECT_EQ(ZOK::GetWorldPicker(), nullptr);
}

} // namespace
