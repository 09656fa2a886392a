/*
 * Checks that a render object built over a game object shows what that object's state asks for and
 * stands where the object stands. The fixture writes meshes of 3 and 6 vertices, so the vertex
 * count alone tells which state is shown. Each test makes the game object first and the render
 * object over it; the first changes state afterwards and expects UpdateBounds to pick that up, the
 * second starts in a state whose mesh can't be read.
 */
#include <gtest/gtest.h>

#include <memory>

#include "ZAD/mesh/reGameRenderObj.h"
#include "tests/ZAD/mesh/reEntityMeshTestUtil.h"
#include "tests/ZOK/objects/geObjectTestUtil.h"

namespace {

using meshtest::NativeMesh;
using meshtest::Triangle1;

// Game objects in a realm whose entity shows a 3-vertex mesh when idle and
// a 6-vertex one when walking.
class GameRenderObjState : public ZOKTest::ObjectTest {
protected:
    void SetUp() override
    {
        ZOKTest::ObjectTest::SetUp();
        m_Module.Start();
        WriteFile("M/a.mtl.xml", R"(<Material><Shader Name="shaders/ZAD/MeshShader.fx"/></Material>)");
        WriteFile("M/idle.smsh", NativeMesh(1, Triangle1(), {0, 1, 2}));
        // 48 floats are 6 vertices of 8 floats.
        WriteFile("M/walk.smsh", NativeMesh(1, std::vector<float>(48, 0.0f), {0, 1, 2, 3, 4, 5}));
        WriteEntity("Box", R"(<entity path="M">
            <state id="idle"><mesh file="idle.smsh"/><material id="a" file="a.mtl.xml"/></state>
            <state id="walk"><mesh file="walk.smsh"/><material id="a" file="a.mtl.xml"/></state>
            <state id="broken"><mesh file="gone.smsh"/><material id="a" file="a.mtl.xml"/></state></entity>)");
        LoadFolders();
        ZOKTest::DefineClass("BoxObject", 0, &Get("Box"));
    }
    void TearDown() override
    {
        // Render data and meshes go before the objects, and the device goes last.
        ZAD::ReleaseAllStateRenderData();
        m_Module.StopMeshes();
        ZOKTest::ObjectTest::TearDown();
        m_Module.StopDevice();
    }

    meshtest::MeshModule m_Module;
};

TEST_F(GameRenderObjState, FollowsTheObjectsStateAndPlace)
{
    ZOK::GameObject* o = Make("BoxObject", ZUB::Point(500, 300, 0));
    ASSERT_NE(o, nullptr);
    ZAD::GameRenderObj g(o, 0);
    ASSERT_NE(g.GetInner(), nullptr);
    EXPECT_EQ(g.GetVertexCount(), 3);
    EXPECT_EQ(g.GetCurrentLOD(), 0);
    g.UpdateBounds();
    // Row 3 of the matrix holds the place: x is 500 x 0.01 = 5, and y below is 300 x 0.01 = 3.
    EXPECT_FLOAT_EQ(g.m_World.m[3][0], 5.0f) << "world units x 0.01";
    EXPECT_FLOAT_EQ(g.GetInner()->m_World.m[3][1], 3.0f);
    o->SetState(ZOK::GetStateIndex("walk"));
    g.UpdateBounds();
    EXPECT_EQ(g.GetStateIndex(), ZOK::GetStateIndex("walk"));
    EXPECT_EQ(g.GetVertexCount(), 6);
    ASSERT_NE(g.GetInner(), nullptr);
    EXPECT_EQ(g.GetInner()->GetTypeId(), ZAD::kRoStaticMesh);
}

TEST_F(GameRenderObjState, BrokenStateShowsTheErrorData)
{
    ZOK::GameObject* o = Make("BoxObject", ZUB::Point(500, 300, 0));
    ASSERT_NE(o, nullptr);
    // Set before the render object exists, so its constructor already meets the broken state.
    o->SetState(ZOK::GetStateIndex("broken"));
    ZAD::GameRenderObj g(o, 0);
    EXPECT_TRUE(ZAD::IsErrorState(Get("Box"), ZOK::GetStateIndex("broken")));
    EXPECT_EQ(g.GetVertexCount(), 0) << "no error mesh can be read here, so nothing is drawn";
    // Nothing is expected afterwards: the call just has to cope with an object that has no
    // vertices.
    g.UpdateBounds();
}

} // namespace
