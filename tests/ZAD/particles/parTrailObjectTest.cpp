// Trails of game objects: a trail object attached to a unit at a spot
// finds its columns by the spot's name, or makes a single-spot ribbon; the
// game render object answers spot positions.
#include "ZAD/particles/parTrail.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include "ZAD/config/reConfigVars.h"
#include "ZAD/frame/reObjectViews.h"
#include "ZAD/particles/parFrame.h"
#include "ZAD/objects/reGameRenderObj.h"
#include "ZUB/core/crRandom.h"
#include "tests/ZAD/device/reTestDevice.h"
#include "tests/ZAD/mesh/reEntityMeshTestUtil.h"
#include "tests/ZOK/objects/geObjectTestUtil.h"

namespace {

// A unit whose idle state has the spots blade1, blade2 and hand, and a
// trail class.
class TrailObject : public ZOKTest::ObjectTest {
protected:
    void SetUp() override
    {
        ZOKTest::ObjectTest::SetUp();
        // The spot search picks among equal spots at random.
        m_pRandom.reset(ZUB::CreateRandomGenerator());
        ZUB::g_pRandom = m_pRandom.get();
        m_Module.Start();
        WriteFile("M/a.mtl.xml", R"(<Material><Shader Name="shaders/ZAD/MeshShader.fx"/></Material>)");
        WriteFile("M/idle.smsh", meshtest::NativeMesh(1, meshtest::Triangle1(), {0, 1, 2}));
        WriteEntity("Unit", R"(<entity path="M">
            <state id="idle"><mesh file="idle.smsh"/><material id="a" file="a.mtl.xml"/>
            <attach name="blade1" spot_pos="100,0,0"/><attach name="blade2" spot_pos="0,0,200"/>
            <attach name="hand" spot_pos="0,50,0"/></state></entity>)");
        LoadFolders();
        ZOKTest::DefineClass("Unit", 0, &Get("Unit"));
        ZOKTest::DefineClass("Trail", ZOK::cfTrail)->m_nTrailLength = 100;
        ZAD::g_MaxTrails.m_nValue = 4;
        ZAD::g_MaxTrailLength.m_nValue = 16;
        ASSERT_TRUE(ZAD::TrailRenderer::Init());
    }
    void TearDown() override
    {
        ZAD::TrailRenderer::Done();
        ZAD::g_MaxTrails.m_nValue = 0;
        ZAD::g_MaxTrailLength.m_nValue = 0;
        ZAD::ReleaseAllStateRenderData();
        m_Module.StopMeshes();
        ZOKTest::ObjectTest::TearDown();
        m_Module.StopDevice();
        ZUB::g_pRandom = nullptr;
    }
    // The first spot of the name ("Blade1": as entities store them).
    int Spot(ZOK::GameObject* o, const char* szName)
    {
        int nBegin = -1, nEnd = -1;
        o->HasSpot(o->GetState(), ZOK::GetSpotType(ZUB::InternedStr(szName)), nBegin, nEnd);
        return nBegin;
    }

    meshtest::MeshModule m_Module;
    std::unique_ptr<ZUB::IRandomGenerator> m_pRandom;
};

TEST_F(TrailObject, SpotsWithoutABoneAreTheObjectsSpotPositions)
{
    ZOK::GameObject* o = Make("Unit", ZUB::Point(500, 300, 0));
    ASSERT_NE(o, nullptr);
    ZAD::GameRenderObj g(o, 0);
    g.UpdateBounds();
    ZUB::Point p;
    g.GetSpotTransform(Spot(o, "Blade1"), p, 0);
    EXPECT_EQ(p, o->GetSpotPos(Spot(o, "Blade1")));
    EXPECT_EQ(p.x, 600);
    // No spot: where the object is drawn.
    g.GetSpotTransform(-1, p, 0);
    EXPECT_EQ(p, ZUB::Point(500, 300, 0));
}

// Attached at blade1, the trail finds blade1 and blade2: two columns; at
// the hand, which has no numbered siblings, one spot made two columns wide
// by trail_width, 4 metres each side without it (with one log line).
TEST_F(TrailObject, TheSpotsNameGivesTheColumns)
{
    ZOK::GameObject* unit = Make("Unit", ZUB::Point(500, 300, 0));
    ZOK::GameObject* blade = Make("Trail");
    ZOK::GameObject* hand = Make("Trail");
    ASSERT_TRUE(unit && blade && hand);
    unit->Attach(blade, Spot(unit, "Blade1"));
    unit->Attach(hand, Spot(unit, "Hand"));
    ZAD::TrailRenderObj a(blade), b(hand);
    ASSERT_TRUE(a.Setup(blade));
    EXPECT_EQ(a.GetColumnCount(), 2);
    EXPECT_FALSE(a.IsSingleSpot());
    EXPECT_EQ(a.GetCapacity(), 16) << "the class's length, at most the ring";
    const std::string log = zadtest::LogOf([&] { ASSERT_TRUE(b.Setup(hand)); });
    EXPECT_TRUE(b.IsSingleSpot());
    EXPECT_FLOAT_EQ(b.GetHalfWidth(), 4.0f);
    EXPECT_NE(log.find("Trail 'Trail' has single spot specified, but no trail_width member int - forcing trail "
                       "width to 4 meters!"),
              std::string::npos)
        << log;
}

// A trail texture named outside the game's folders is refused with a log
// line; the trail is still made and draws without a texture.
TEST_F(TrailObject, ATextureOutsideTheGameFoldersIsRefused)
{
    ZOK::GameObject* unit = Make("Unit", ZUB::Point(500, 300, 0));
    ZOK::GameObject* blade = Make("Trail");
    ASSERT_TRUE(unit && blade);
    unit->Attach(blade, Spot(unit, "Blade1"));
    // The trail's script twin, holding the texture member the trail reads.
    lua_pushlightuserdata(L, blade);
    lua_setglobal(L, "o");
    RunScript("game = game or {} game.g_LuaObjRefs = { [o] = { texture = 'write//etc/trail.tga' } }");
    ZAD::TrailRenderObj a(blade);
    const std::string log = zadtest::LogOf([&] { EXPECT_TRUE(a.Setup(blade)); });
    EXPECT_NE(log.find("Refused path write//etc/trail.tga"), std::string::npos) << log;
    EXPECT_EQ(a.GetColumnCount(), 2);
}

// The frame passes an object's time to the trails attached to it before it
// updates the object (as the game's backend sets the frame up: render kind
// 2 is a trail): the trail samples the spots it follows up to that time
// even in frames where the trail itself is not collected.
TEST_F(TrailObject, AnAttachedTrailSamplesAtItsParentsTime)
{
    ZAD::GameObjectRenderHooks hooks;
    hooks.m_pfnRenderKind = ZAD::ParticleRenderKind;
    ZAD::SetGameObjectRenderHooks(hooks);
    ZOK::GameObject* unit = Make("Unit", ZUB::Point(500, 300, 0));
    ZOK::GameObject* blade = Make("Trail");
    ASSERT_TRUE(unit && blade);
    unit->Attach(blade, Spot(unit, "Blade1"));
    unit->SetRenderObj(ZAD::CreateGameRenderObj(unit, 0));
    ZAD::GameRenderObj* pBlade = ZAD::CreateGameRenderObj(blade, 0);
    blade->SetRenderObj(pBlade);
    ASSERT_NE(pBlade->GetInner(), nullptr);
    ASSERT_EQ(pBlade->GetInner()->GetTypeId(), ZAD::kRoTrail);
    const auto* pTrail = static_cast<const ZAD::TrailRenderObj*>(pBlade->GetInner());
    const int32_t nStep = std::max<int32_t>(ZAD::g_TrailSamplingTime.m_nValue, 5);

    ZAD::UpdateAttachedParticles(unit, 1000);
    EXPECT_EQ(pTrail->GetLastSampleTime(), 1000) << "the first time starts the trail";
    ZAD::UpdateAttachedParticles(unit, 1000 + 3 * nStep);
    EXPECT_EQ(pTrail->GetLastSampleTime(), 1000 + 3 * nStep);
    EXPECT_EQ(pTrail->GetSampleCount(), 3);
    ZAD::SetGameObjectRenderHooks(ZAD::GameObjectRenderHooks());
}

} // namespace
