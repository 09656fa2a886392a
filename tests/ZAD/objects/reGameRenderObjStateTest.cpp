#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "ZAD/config/reConfigVars.h"
#include "ZAD/device/reRenderDevice.h"
#include "ZAD/mesh/reSkinMeshObj.h"
#include "ZAD/objects/reGameRenderObj.h"
#include "ZAD/scene/reDeferredLists.h"
#include "ZAD/scene/reLights.h"
#include "ZAD/shaders/reMaterial.h"
#include "ZAD/shaders/reShader.h"
#include "tests/ZAD/mesh/reAnimMeshTestUtil.h"
#include "tests/ZAD/mesh/reBoxObjectTestUtil.h"
#include "tests/ZAD/scene/reLightsTestUtil.h"
#include "tests/ZAD/terrain/trBoundsObj.h"

namespace {

class GameRenderObjState : public meshtest::BoxObjectTest {
protected:
    // An object of the class "PostObject" (kPostEntity: a spot on top, one on the bone "hand").
    ZOK::GameObject* MakePost(const ZUB::Point& at);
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
    EXPECT_FLOAT_EQ(g.m_World.m[3][0], 5.0f) << "world units x 0.01";
    EXPECT_FLOAT_EQ(g.GetInner()->m_World.m[3][1], 3.0f);
    o->SetState(ZOK::GetStateIndex("walk"));
    g.UpdateBounds();
    EXPECT_EQ(g.GetStateIndex(), ZOK::GetStateIndex("walk"));
    EXPECT_EQ(g.GetVertexCount(), 6);
    ASSERT_NE(g.GetInner(), nullptr);
    EXPECT_EQ(g.GetInner()->GetTypeId(), ZAD::kRoStaticMesh);
}

// A state change to a state drawn with the same mesh keeps the inner object
// (with what the views set on it); another mesh replaces it.
TEST_F(GameRenderObjState, AStateWithTheSameMeshKeepsTheInnerObject)
{
    WriteEntity("Twin", R"(<entity path="M">
        <state id="idle"><mesh file="idle.smsh"/><material id="a" file="a.mtl.xml"/></state>
        <state id="walk"><mesh file="idle.smsh"/><material id="a" file="a.mtl.xml"/></state>
        <state id="broken"><mesh file="walk.smsh"/><material id="a" file="a.mtl.xml"/></state></entity>)");
    ReloadEntities();
    ZOKTest::DefineClass("TwinObject", 0, &Get("Twin"));
    ZOK::GameObject* o = Make("TwinObject", ZUB::Point(500, 300, 0));
    ASSERT_NE(o, nullptr);
    ZAD::GameRenderObj g(o, 0);
    ASSERT_NE(g.GetInner(), nullptr);
    g.SetLodIndex(7);
    o->SetState(ZOK::GetStateIndex("walk"));
    g.UpdateBounds();
    EXPECT_EQ(g.GetStateIndex(), ZOK::GetStateIndex("walk"));
    ASSERT_NE(g.GetInner(), nullptr);
    EXPECT_EQ(g.GetInner()->GetLodIndex(), 7) << "the same inner object";
    g.SetLodIndex(-1);
    o->SetState(ZOK::GetStateIndex("broken"));
    g.UpdateBounds();
    EXPECT_EQ(g.GetVertexCount(), 6) << "another mesh";
}

// A detached inner object draws with neutral values in place of its former
// owner's: white colour, no modifier, opaque without fog.
TEST_F(GameRenderObjState, ADetachedInnerObjectDrawsWithNeutralValues)
{
    ZOK::GameObject* o = Make("BoxObject", ZUB::Point(500, 300, 0));
    ASSERT_NE(o, nullptr);
    o->SetColor(0xFF0000u);
    ZAD::GameRenderObj g(o, 0);
    g.SetColorModifier(0x102030u);
    ZAD::IRenderObj* pInner = g.DetachInner();
    ASSERT_NE(pInner, nullptr);
    EXPECT_EQ(g.GetInner(), nullptr);
    const struct {
        const char* m_szName;
        gfx::Vec4 m_Value;
    } cases[] = {{"Color", {1, 1, 1, 1}}, {"ColorModifier", {1, 1, 1, 1}}, {"MiscInstancedParams", {0, 0, 1, 1}}};
    ASSERT_NE(pInner->GetRenderOp(0), nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.m_szName);
        const ZAD::IRenderOp* pOp = pInner->GetRenderOp(0);
        const ZAD::OpShaderParam* pParam = nullptr;
        for (uint32_t k = 0; k < pOp->m_nParams; ++k)
            if (pOp->m_Params[k].m_Name == ZUB::InternedStr(c.m_szName))
                pParam = &pOp->m_Params[k];
        ASSERT_NE(pParam, nullptr);
        EXPECT_EQ(*static_cast<const gfx::Vec4*>(pParam->m_pValue), c.m_Value);
    }
    delete pInner;
}

// With the threaded renderer the views build objects off the device thread:
// a fresh object's material waits in the deferred lists for its shaders,
// and a state change right away replaces the inner object it names. The
// device thread's drain must still find that object (ASan reports a use
// after free otherwise); it is released after the entries.
TEST_F(GameRenderObjState, StateChangeOfAFreshObjectOnTheThreadedPathKeepsTheInnerForTheDrain)
{
    ZOK::GameObject* o = Make("BoxObject", ZUB::Point(500, 300, 0));
    ASSERT_NE(o, nullptr);
    ZAD::g_RenderMT.m_nValue = 1;
    const int nLive = ZAD::GetLiveRenderObjectCount();
    std::unique_ptr<ZAD::GameRenderObj> g;
    std::thread builder([&] {
        g = std::make_unique<ZAD::GameRenderObj>(o, 0);
        o->SetState(ZOK::GetStateIndex("walk"));
        g->UpdateBounds();
    });
    builder.join();
    EXPECT_GT(ZAD::GetDeferredCount(4), 0) << "the fresh inner object's material waits for the device thread";
    EXPECT_EQ(ZAD::GetDeferredCount(9), 1) << "the replaced inner object goes through the release list";
    ZAD::DrainDeferred();
    ZAD::DrainDeferred();
    EXPECT_EQ(g->GetVertexCount(), 6);
    EXPECT_EQ(ZAD::GetLiveRenderObjectCount(), nLive + 2) << "the game render object and its new inner object";
    g.reset();
    ZAD::FlushDeferred(true);
    ZAD::g_RenderMT.m_nValue = 0;
}

TEST_F(GameRenderObjState, BrokenStateShowsTheErrorData)
{
    ZOK::GameObject* o = Make("BoxObject", ZUB::Point(500, 300, 0));
    ASSERT_NE(o, nullptr);
    o->SetState(ZOK::GetStateIndex("broken"));
    ZAD::GameRenderObj g(o, 0);
    EXPECT_TRUE(ZAD::IsErrorState(Get("Box"), ZOK::GetStateIndex("broken")));
    EXPECT_EQ(g.GetVertexCount(), 0) << "no error mesh can be read here, so nothing is drawn";
    g.UpdateBounds();
}

// An inner object that records the animation channels it is given and
// knows one bone, "hand", whose matrix the test sets.
struct AnimCall {
    int m_nChannel;
    int m_nState;
    bool m_bAnim;
    int32_t m_nNow, m_nCrossfade;
    bool m_bRestart;
    bool operator==(const AnimCall&) const = default;
};

class FakeInner : public terraintest::BoundsObj {
public:
    void SetSkeletalAnim(int nChannel, const ZOK::AnimChannel* pRecord, ZAD::IRenderAnim* pAnim, int32_t nNow,
                         int32_t nCrossfade, bool bRestart) override
    {
        m_Calls.push_back({nChannel, pRecord ? pRecord->m_nState : -2, pAnim != nullptr, nNow, nCrossfade, bRestart});
    }
    int32_t FindBone(const char* szName) override { return std::string(szName) == "hand" ? 0 : -1; }
    void GetBoneMatrix(int32_t, gfx::Mat4& out) override { out = m_Bone; }
    void UpdatePose() override { ++m_nPoses; }
    void SetAnimSpeed(int32_t nPercent) override { m_nSpeed = nPercent; }

    std::vector<AnimCall> m_Calls;
    int32_t m_nSpeed = -1;
    gfx::Mat4 m_Bone = gfx::Mat4::Identity();
    int m_nPoses = 0;
};

class FakeMesh : public ZAD::IMesh {
public:
    int32_t GetType() override { return ZAD::kMeshStatic; }
    ZAD::IRenderObj* CreateRenderObj() override { return new FakeInner(); }
    int32_t GetVertexCount() override { return 0; }
    int32_t GetTriangleCount() override { return 0; }
    bool IsRigid() override { return true; }
};

FakeInner* GiveFakeInner(ZAD::GameRenderObj& g)
{
    g.SetMesh(ZUB::RCPtr<ZAD::IMesh>(new FakeMesh()));
    return static_cast<FakeInner*>(g.GetInner());
}

// One view's collection of an object at time t as the views make it: the
// time, then the update (which the shadow view's collection skips for an
// object the frame's main view updated).
void CollectForPoseView(ZAD::GameRenderObj& g, int32_t t, bool bShadowView)
{
    ZAD::SetObjectShadowCollection(bShadowView);
    g.SetTime(t);
    g.UpdateBounds();
    ZAD::SetObjectShadowCollection(false);
}

int SpotNamed(ZOK::Entity& e, const char* szName)
{
    int nBegin = 0, nEnd = 0;
    e.GetAllSpotsRange(ZOK::GetStateIndex("idle"), nBegin, nEnd);
    for (int i = nBegin; i < nEnd; ++i)
        if (e.GetSpotName(i) == ZUB::InternedStr(szName))
            return i;
    return -1;
}

const char* const kPostEntity = R"(<entity path="M"><state id="idle"><mesh file="idle.smsh"/>
    <material id="a" file="a.mtl.xml"/><attach name="Top" spot_pos="0,0,200" spot_angle="30"/>
    <attach name="Hand" bone="hand" spot_pos="150,0,0"/></state></entity>)";

ZOK::GameObject* GameRenderObjState::MakePost(const ZUB::Point& at)
{
    WriteEntity("Post", kPostEntity);
    ReloadEntities();
    ZOKTest::DefineClass("PostObject", 0, &Get("Post"));
    return Make("PostObject", at);
}

// An inner object that casts shadows.
class CasterInner : public FakeInner {
public:
    int HasOptionFlagA() override { return 1; }
};

class CasterMesh : public FakeMesh {
public:
    ZAD::IRenderObj* CreateRenderObj() override { return new CasterInner(); }
};

// The shadow view skips an object whose state says "noshadow" or whose
// game object has gofNoShadowCast; a caster's bounds are its entity
// state's sphere and box (metres), the inner object's where the state
// gives none.
TEST_F(GameRenderObjState, ShadowOptOutsAndBoundsComeFromTheEntityState)
{
    WriteEntity("Pole", R"(<entity path="M"><state id="idle"><mesh file="idle.smsh"/>
        <bsphere value="0,0,100,250"/><box min="-100,-50,0" max="100,50,300"/></state>
        <state id="walk"><mesh file="idle.smsh"/><flags noshadow="1"/></state></entity>)");
    ReloadEntities();
    ZOKTest::DefineClass("PoleObject", 0, &Get("Pole"));
    struct Case {
        const char* m_szState;
        uint32_t m_nObjectFlags;
        bool m_bSkipped;
        float m_aSphere[4];
        float m_fBoxMaxZ;
    };
    for (const Case& c : {Case{"idle", 0, false, {0.0f, 0.0f, 1.0f, 2.5f}, 3.0f},
                          Case{"idle", ZOK::gofNoShadowCast, true, {0.0f, 0.0f, 1.0f, 2.5f}, 3.0f},
                          Case{"walk", 0, true, {0.0f, 0.0f, 0.0f, 1.0f}, 2.0f}}) {
        SCOPED_TRACE(std::string(c.m_szState) + " " + std::to_string(c.m_nObjectFlags));
        ZOK::GameObject* o = Make("PoleObject", ZUB::Point(500, 300, 0));
        ASSERT_NE(o, nullptr);
        o->SetState(ZOK::GetStateIndex(c.m_szState));
        o->SetFlags(c.m_nObjectFlags);
        ZAD::GameRenderObj g(o, 0);
        g.SetMesh(ZUB::RCPtr<ZAD::IMesh>(new CasterMesh()));
        g.UpdateBounds();
        EXPECT_EQ(g.GetOptionalFlag(), c.m_bSkipped);
        for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(g.GetBoundingSphere()[i], c.m_aSphere[i]) << i;
        EXPECT_FLOAT_EQ(g.GetLocalBox()[5], c.m_fBoxMaxZ);
    }
    // The idle state's box, in metres.
    ZOK::GameObject* o = Make("PoleObject", ZUB::Point(500, 300, 0));
    ZAD::GameRenderObj g(o, 0);
    const float aBox[6] = {-1.0f, -0.5f, 0.0f, 1.0f, 0.5f, 3.0f};
    for (int i = 0; i < 6; ++i)
        EXPECT_FLOAT_EQ(g.GetLocalBox()[i], aBox[i]) << i;
}

// While the frame's shadow view is collected, an object the main view has
// updated in this frame keeps that update; in the next frame it follows
// its game object again.
TEST_F(GameRenderObjState, TheShadowViewKeepsTheMainViewsUpdateOfTheFrame)
{
    ZOK::GameObject* o = Make("BoxObject", ZUB::Point(500, 300, 0));
    ASSERT_NE(o, nullptr);
    ZAD::GameRenderObj g(o, 0);
    ZAD::BeginObjectFrame();
    g.UpdateBounds();
    EXPECT_FLOAT_EQ(g.m_World.m[3][0], 5.0f);
    o->SetPosNow(ZUB::Point(900, 300, 0));
    ZAD::SetObjectShadowCollection(true);
    g.UpdateBounds();
    ZAD::SetObjectShadowCollection(false);
    EXPECT_FLOAT_EQ(g.m_World.m[3][0], 5.0f) << "the shadow view skips the object updated in this frame";
    ZAD::BeginObjectFrame();
    ZAD::SetObjectShadowCollection(true);
    g.UpdateBounds();
    ZAD::SetObjectShadowCollection(false);
    EXPECT_FLOAT_EQ(g.m_World.m[3][0], 9.0f) << "an object first met by the shadow view is updated";
}

// A still object keeps its collected lights between collections, but
// their colours follow the lights' animation every update.
TEST_F(GameRenderObjState, AStillObjectsLightsAnimateBetweenCollections)
{
    lighttest::OwnSources sources;
    ZAD::LightSource ramp = lighttest::Light(ZAD::kLightRamp, 0, 0xFFFFFF, 100000, 0, 1000);
    ramp.m_Pos[0] = 500;
    ramp.m_Pos[1] = 300;
    const int nSlot = ZAD::Lights::Allocate(&ramp);
    ZOK::GameObject* o = Make("BoxObject", ZUB::Point(500, 300, 0));
    ASSERT_NE(o, nullptr);
    ZAD::GameRenderObj g(o, 0);
    ZAD::Lights::UpdateAll(100, 100, nullptr, nullptr);
    g.UpdateLights(true);
    EXPECT_NEAR(g.GetLightColor(0).x, 0.1f, 1e-4f);
    ASSERT_NE(g.GetRenderOp(0), nullptr);
    const int32_t aSlot[1] = {nSlot};
    EXPECT_EQ(g.GetRenderOp(0)->m_nLightMask, ZAD::LightMaskOf(aSlot, 1)) << "a collection sets the light mask";
    const int32_t nNext = g.GetNextLightTick();
    ZAD::Lights::UpdateAll(600, 600, nullptr, nullptr);
    g.UpdateLights(false);
    EXPECT_EQ(g.GetNextLightTick(), nNext) << "not collected again";
    EXPECT_NEAR(g.GetLightColor(0).x, 0.6f, 1e-4f);
    // At its next tick it collects again.
    ZAD::Lights::AddTick(nNext - ZAD::Lights::GetTick());
    g.UpdateLights(false);
    EXPECT_GT(g.GetNextLightTick(), nNext) << "collected again at its tick";
    ZAD::Lights::Release(nSlot);
}

// A spot's orientation as drawn: the object's own for -1, the spot's
// rotation for a spot without a bone, the bone's turn (x 100 axis, whole
// degrees) for a spot on a bone the inner object knows; the default
// without an entity.
TEST_F(GameRenderObjState, SpotAxisAngleFollowsTheBone)
{
    ZOK::GameObject* o = MakePost(ZUB::Point(500, 300, 0));
    ASSERT_NE(o, nullptr);
    ZAD::GameRenderObj g(o, 0);
    FakeInner* pInner = GiveFakeInner(g);
    pInner->m_Bone = gfx::RotationAxis(gfx::Vec3{1, 0, 0}, 3.14159265f / 2.0f);
    g.UpdateBounds();
    const struct {
        int m_nSpot;
        ZUB::Point m_Axis;
        int m_nAngle;
    } cases[] = {{-1, o->GetAxis(), 0},
                 {SpotNamed(Get("Post"), "Top"), o->GetAxis(), 30},
                 {SpotNamed(Get("Post"), "Hand"), ZUB::Point(100, 0, 0), 90}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.m_nSpot);
        ZUB::Point axis;
        int nAngle = -1;
        g.GetSpotAxisAngle(c.m_nSpot, axis, nAngle, -1);
        EXPECT_EQ(axis, c.m_Axis);
        EXPECT_EQ(nAngle, c.m_nAngle);
    }
    ZAD::GameRenderObj bare(nullptr, 0);
    ZUB::Point axis;
    int nAngle = -1;
    bare.GetSpotAxisAngle(0, axis, nAngle, -1);
    EXPECT_EQ(axis, ZUB::Point(0, 0, 4096));
    EXPECT_EQ(nAngle, 0);
}

// The world matrix of overlays: whole degrees about the object's axis and
// its position in metres; hanging on a parent's bone, spot x bone x the
// parent's world matrix.
TEST_F(GameRenderObjState, ObjectWorldMatrix)
{
    WriteEntity("Post", kPostEntity);
    ReloadEntities();
    ZOKTest::DefineClass("PostObject", 0, &Get("Post"));
    ZOK::GameObject* o = Make("BoxObject", ZUB::Point(500, 300, 0));
    ASSERT_NE(o, nullptr);
    o->SetAngle(90 * 60 + 30, 0, 0); // 90.5 degrees: 90 whole ones
    gfx::Mat4 m;
    ZAD::GetObjectWorldMatrix(*o, m);
    const gfx::Mat4 turn = gfx::RotationAxis(gfx::Vec3{0, 0, 1}, 3.14159265f / 2.0f);
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(m.m[r][k], turn.m[r][k], 1e-6) << r << ", " << k;
    EXPECT_EQ((gfx::Vec3{m.m[3][0], m.m[3][1], m.m[3][2]}), (gfx::Vec3{5.0f, 3.0f, 0.0f}));

    ZOK::GameObject* pPost = Make("PostObject", ZUB::Point(8000, 8000, 0));
    ASSERT_NE(pPost, nullptr);
    auto* pParent = new FakeInner();
    pParent->m_Transform.SetPosition(gfx::Vec3{79.0f, 80.0f, 0.0f});
    pParent->RebuildWorldMatrix();
    pParent->m_Bone = gfx::Translation(-3.5f, 0.0f, 1.0f);
    pPost->SetRenderObj(pParent);
    pPost->Attach(o, SpotNamed(Get("Post"), "Hand"));
    o->SetBoneAttached(true);
    ZAD::GetObjectWorldMatrix(*o, m);
    EXPECT_NEAR(m.m[3][0], 77.0f, 1e-4);
    EXPECT_NEAR(m.m[3][1], 80.0f, 1e-4);
    EXPECT_NEAR(m.m[3][2], 1.0f, 1e-4);
    o->DetachFromParent();
}

// An object hanging at a parent's spot is drawn at its own scale (percent):
// the spot and the parent's world matrix place it, its scale sizes it.
TEST_F(GameRenderObjState, AnAttachedObjectIsDrawnAtItsScale)
{
    ZOK::GameObject* pPost = MakePost(ZUB::Point(8000, 8000, 0));
    ASSERT_NE(pPost, nullptr);
    auto* pParent = new FakeInner();
    pParent->m_Transform.SetPosition(gfx::Vec3{80.0f, 80.0f, 0.0f});
    pParent->RebuildWorldMatrix();
    pPost->SetRenderObj(pParent);
    for (int32_t nScale : {100, 101, 99, 250}) {
        SCOPED_TRACE(nScale);
        ZOK::GameObject* o = Make("BoxObject", ZUB::Point(500, 300, 0));
        ASSERT_NE(o, nullptr);
        o->SetScale(nScale);
        pPost->Attach(o, SpotNamed(Get("Post"), "Top"));
        ZAD::GameRenderObj g(o, 0);
        g.UpdateBounds();
        EXPECT_NEAR(g.m_Transform.m_fScale, float(nScale) * 0.01f, 1e-5f);
        EXPECT_NEAR(g.m_World.m[3][2], 2.0f, 1e-4f) << "at the spot, 2 m up";
        o->DetachFromParent();
    }
}

// Per frame, an object that moved takes the terrain light ratio under it
// (a terrain-shaded material) and, with zad.HeightFog, the fog of the
// water patch its bottom lies below; one that stayed keeps its fog until
// the frame asks every object again.
TEST_F(GameRenderObjState, HeightFogAndTerrainLightRatioFollowTheObject)
{
    WriteFile("M/ts.mtl.xml", R"(<Material><Shader Name="shaders/ZAD/MeshShader.fx"/>
        <Property TerrainShaded="1"/></Material>)");
    WriteEntity("Rock", R"(<entity path="M"><state id="idle"><mesh file="idle.smsh"/>
        <material id="a" file="ts.mtl.xml"/></state></entity>)");
    ReloadEntities();
    ZOKTest::DefineClass("RockObject", 0, &Get("Rock"));
    // Sloped ground west of x = 3200 without water, flat ground under 5 m
    // of water east of it.
    ZAD::ObjectTerrainAccess access;
    access.m_Normal = [](int32_t x, int32_t) { return x < 3200 ? gfx::Vec3{1, 0, 1} : gfx::Vec3{0, 0, 1}; };
    access.m_PatchWater = [](int32_t x, int32_t y) { return x < 0 || y < 0 ? -1 : x < 3200 ? 0 : 500; };
    ZAD::SetObjectTerrainAccess(access);
    ZAD::SetObjectFrameScene(2.0f, 6.0f, gfx::Vec3{0, 0, 1}, false);
    ZAD::g_HeightFog.m_nValue = 1;
    ZOK::GameObject* o = Make("RockObject", ZUB::Point(1000, 1000, 0));
    ASSERT_NE(o, nullptr);
    {
        ZAD::GameRenderObj g(o, 0);
        g.UpdateBounds();
        EXPECT_FLOAT_EQ(g.GetMiscParam().w, std::sqrt(0.5f)) << "the slope turns half away from the sun";
        EXPECT_EQ(g.m_nShaderFlags & 0x40u, 0u) << "no water there";

        const auto expectFog = [&](float fWater, float fFirst, float fSecond) {
            float coef[2];
            ZAD::ComputeHeightFogCoefficients(fWater, fFirst, fSecond, coef);
            EXPECT_FLOAT_EQ(g.GetMiscParam().x, coef[0]);
            EXPECT_FLOAT_EQ(g.GetMiscParam().y, coef[1]);
            EXPECT_NE(g.m_nShaderFlags & 0x40u, 0u);
        };
        o->SetPos(ZUB::Point(4000, 1000, 0), 0, 0);
        g.UpdateBounds();
        EXPECT_FLOAT_EQ(g.GetMiscParam().w, 1.0f) << "flat ground";
        expectFog(5.0f, 2.0f, 6.0f);

        ZAD::SetObjectFrameScene(1.0f, 3.0f, gfx::Vec3{0, 0, 1}, false);
        g.UpdateBounds();
        expectFog(5.0f, 2.0f, 6.0f);
        ZAD::SetObjectFrameScene(1.0f, 3.0f, gfx::Vec3{0, 0, 1}, true);
        g.UpdateBounds();
        expectFog(5.0f, 1.0f, 3.0f);
    }
    ZAD::g_HeightFog.m_nValue = 0;
    ZAD::SetObjectTerrainAccess(ZAD::ObjectTerrainAccess());
    ZAD::SetObjectFrameScene(0.0f, 0.0f, gfx::Vec3{0, 0, 1}, false);
}

// Without zad.HeightFog an object standing in water gets no fog, neither
// when it is made nor when it moves.
TEST_F(GameRenderObjState, NoHeightFogWhileTheOptionIsOff)
{
    WriteEntity("Rock", R"(<entity path="M"><state id="idle"><mesh file="idle.smsh"/>
        <material id="a" file="a.mtl.xml"/><bsphere value="0,0,0,100"/></state></entity>)");
    ReloadEntities();
    ZOKTest::DefineClass("RockObject", 0, &Get("Rock"));
    ZAD::ObjectTerrainAccess access;
    access.m_PatchWater = [](int32_t x, int32_t y) { return x < 0 || y < 0 ? -1 : 500; };
    ZAD::SetObjectTerrainAccess(access);
    ZAD::SetObjectFrameScene(2.0f, 6.0f, gfx::Vec3{0, 0, 1}, true);
    ZAD::g_HeightFog.m_nValue = 0;
    ZOK::GameObject* o = Make("RockObject", ZUB::Point(1000, 1000, 0));
    ASSERT_NE(o, nullptr);
    {
        ZAD::GameRenderObj g(o, 0);
        EXPECT_EQ(g.m_nShaderFlags & 0x40u, 0u);
        EXPECT_EQ(g.GetMiscParam().x, 0.0f);
        o->SetPos(ZUB::Point(4000, 1000, 0), 0, 0);
        g.UpdateBounds();
        EXPECT_EQ(g.m_nShaderFlags & 0x40u, 0u);
        EXPECT_EQ(g.GetMiscParam().x, 0.0f);
        // The same object with the option on is in the fog.
        ZAD::g_HeightFog.m_nValue = 1;
        ZAD::GameRenderObj fogged(o, 0);
        EXPECT_NE(fogged.m_nShaderFlags & 0x40u, 0u);
    }
    ZAD::g_HeightFog.m_nValue = 0;
    ZAD::SetObjectTerrainAccess(ZAD::ObjectTerrainAccess());
    ZAD::SetObjectFrameScene(0.0f, 0.0f, gfx::Vec3{0, 0, 1}, false);
}

// The object's class colour and colour modifier reach "Color" and
// "ColorModifier" at the next update; a modifier set over a duration
// shows its way there at the object's time, not its end at once.
TEST_F(GameRenderObjState, ColourChangesOfTheObjectReachItsParameters)
{
    SetTime(1000);
    ZOK::GameObject* o = Make("BoxObject", ZUB::Point(500, 300, 0));
    ASSERT_NE(o, nullptr);
    ZAD::GameRenderObj g(o, 0);
    g.UpdateBounds();
    const auto expectRgb = [](const gfx::Vec4& v, float r, float gr, float b) {
        EXPECT_NEAR(v.x, r, 1e-5f);
        EXPECT_NEAR(v.y, gr, 1e-5f);
        EXPECT_NEAR(v.z, b, 1e-5f);
    };
    expectRgb(g.GetColorModifierParam(), 1.0f, 1.0f, 1.0f);
    o->SetColor(0x336699u);
    g.UpdateBounds();
    expectRgb(g.GetColorParam(), 0x33 / 255.0f, 0x66 / 255.0f, 0x99 / 255.0f);
    // Percent per channel: 50, 100 and 200.
    o->SetColorModifier(0x3264C8u, 1000, 0);
    g.UpdateBounds();
    expectRgb(g.GetColorModifierParam(), 0.5f, 1.0f, 2.0f);
    // From there to none over a second.
    o->SetColorModifier(0x000000u, 1000, 1000);
    const struct {
        int32_t m_nTime;
        float m_fRed, m_fGreen, m_fBlue;
    } fade[] = {{1000, 0.5f, 1.0f, 2.0f}, {1500, 0.25f, 0.5f, 1.0f}, {2000, 0.0f, 0.0f, 0.0f}, {2500, 0.0f, 0.0f, 0.0f}};
    for (const auto& c : fade) {
        SCOPED_TRACE(c.m_nTime);
        SetTime(c.m_nTime);
        g.UpdateBounds();
        expectRgb(g.GetColorModifierParam(), c.m_fRed, c.m_fGreen, c.m_fBlue);
    }
    expectRgb(g.GetColorParam(), 0x33 / 255.0f, 0x66 / 255.0f, 0x99 / 255.0f);
}

// A caller asking for the pose gets the inner object posed once per time
// and frame: again when the time moved on, and again in a new frame at the
// same time (a paused game), but not twice in one frame at one time, even
// when a second view updates the object.
TEST_F(GameRenderObjState, ThePoseIsTakenOncePerTimeAndFrame)
{
    ZOK::GameObject* o = Make("BoxObject", ZUB::Point(500, 300, 0));
    ASSERT_NE(o, nullptr);
    ZAD::GameRenderObj g(o, 0);
    FakeInner* pInner = GiveFakeInner(g);
    ZAD::IRenderObj& r = g;
    ZAD::BeginObjectFrame();
    g.UpdateBounds();
    r.UpdatePose();
    EXPECT_EQ(pInner->m_nPoses, 1);
    r.UpdatePose();
    g.UpdateBounds();
    r.UpdatePose();
    EXPECT_EQ(pInner->m_nPoses, 1) << "the same frame and time";
    ZAD::BeginObjectFrame();
    g.UpdateBounds();
    r.UpdatePose();
    EXPECT_EQ(pInner->m_nPoses, 2) << "a new frame at the same time";
    const int nPoses = pInner->m_nPoses;
    g.SetTime(40);
    r.UpdatePose();
    EXPECT_EQ(pInner->m_nPoses, nPoses + 1) << "a new time in the same frame";
    // Without an inner object there is nothing to pose.
    ZAD::GameRenderObj bare(nullptr, 0);
    static_cast<ZAD::IRenderObj&>(bare).UpdatePose();
}

// The main view poses the object and then, updating it, meets the state
// change that gives it a new inner object: the update poses the new one at
// once (the frame draws it), and the shadow view of the same frame, at the
// same time, finds it posed.
TEST_F(GameRenderObjState, ANewInnerObjectIsPosedByTheUpdateThatMadeIt)
{
    const int nWalk = ZOK::GetStateIndex("walk");
    ZAD::StateRenderData* pWalk = ZAD::GetStateRenderData(Get("Box"), nWalk, true);
    ASSERT_TRUE(pWalk && !pWalk->m_Lods.empty());
    pWalk->m_Lods[0].m_pMesh = ZUB::RCPtr<ZAD::IMesh>(new FakeMesh());
    ZOK::GameObject* o = Make("BoxObject", ZUB::Point(500, 300, 0));
    ASSERT_NE(o, nullptr);
    ZAD::GameRenderObj g(o, 0);
    FakeInner* pOld = GiveFakeInner(g);
    o->SetState(nWalk);
    ZAD::BeginObjectFrame();
    g.SetTime(100);
    EXPECT_EQ(pOld->m_nPoses, 1);
    g.UpdateBounds();
    ASSERT_EQ(g.GetStateIndex(), nWalk);
    auto* pNew = static_cast<FakeInner*>(g.GetInner());
    ASSERT_NE(pNew, nullptr);
    EXPECT_EQ(pNew->m_nPoses, 1) << "the update that made it";
    CollectForPoseView(g, 100, true);
    EXPECT_EQ(pNew->m_nPoses, 1) << "the shadow view: nothing changed since";
    g.UpdateBounds();
    EXPECT_EQ(pNew->m_nPoses, 1) << "an update that changed nothing";
}

// A sphere of 2.5 m about the object's origin, a box from 1.5 m below it
// to 2.5 m above.
const char* const kBuoyEntity = R"(<entity path="M"><state id="idle"><mesh file="idle.smsh"/>
    <material id="a" file="a.mtl.xml"/><bsphere value="0,0,0,250"/><box min="-100,-100,-150" max="100,100,250"/>
    </state></entity>)";

// Height fog of water patches whose level is set per test.
class GameRenderObjFog : public meshtest::BoxObjectTest {
protected:
    void SetUp() override
    {
        meshtest::BoxObjectTest::SetUp();
        WriteEntity("Buoy", kBuoyEntity);
        ReloadEntities();
        ZOKTest::DefineClass("BuoyObject", 0, &Get("Buoy"));
        ZAD::SetObjectFrameScene(2.0f, 6.0f, gfx::Vec3{0, 0, 1}, false);
        ZAD::g_HeightFog.m_nValue = 1;
    }
    void TearDown() override
    {
        ZAD::g_HeightFog.m_nValue = 0;
        ZAD::g_HeightFogThreshold.m_nValue = 0;
        ZAD::SetObjectTerrainAccess(ZAD::ObjectTerrainAccess());
        ZAD::SetObjectFrameScene(0.0f, 0.0f, gfx::Vec3{0, 0, 1}, false);
        meshtest::BoxObjectTest::TearDown();
    }
    // Water at the level the function gives a point's patch.
    static void SetWater(std::function<int32_t(int32_t x, int32_t y)> level)
    {
        ZAD::ObjectTerrainAccess access;
        access.m_PatchWater = std::move(level);
        ZAD::SetObjectTerrainAccess(access);
    }
    // The object's fog after its first update; the coefficients of level
    // nWater when in the fog.
    static void ExpectFog(ZAD::GameRenderObj& g, bool bFog, int32_t nWater)
    {
        EXPECT_EQ((g.m_nShaderFlags & 0x40u) != 0, bFog);
        float coef[2] = {0.0f, 0.0f};
        if (bFog)
            ZAD::ComputeHeightFogCoefficients(float(nWater) * 0.01f, 2.0f, 6.0f, coef);
        EXPECT_FLOAT_EQ(g.GetMiscParam().x, coef[0]);
        EXPECT_FLOAT_EQ(g.GetMiscParam().y, coef[1]);
    }
};

// An object is in the fog when its bottom lies below its patch's water
// level, not when it lies at it: an upright object's bottom is the bottom
// of its box, any other's (tilted, upside down) the bottom of its sphere.
// At 4 m up the box ends at 2.5 m, the sphere at 1.5 m.
TEST_F(GameRenderObjFog, TheFogStartsBelowTheObjectsBottom)
{
    int32_t nWater = 0;
    SetWater([&nWater](int32_t x, int32_t y) { return x < 0 || y < 0 ? -1 : nWater; });
    const struct {
        const char* m_szCase;
        ZUB::Point m_Axis;
        int32_t m_nDegrees, m_nWater;
        bool m_bFog;
    } cases[] = {
        {"upright, water at the box's bottom", {0, 0, 4096}, 0, 250, false},
        {"upright, water 1 cm above it", {0, 0, 4096}, 0, 251, true},
        {"upright and turned, water over the sphere's bottom only", {0, 0, 4096}, 30, 200, false},
        {"tilted, water over the sphere's bottom", {0, 2048, 3547}, 30, 175, true},
        {"tilted, water at the sphere's bottom", {0, 2048, 3547}, 30, 150, false},
        {"upside down, water over the sphere's bottom", {0, 0, -4096}, 0, 175, true},
        {"upside down, water below the sphere's bottom", {0, 0, -4096}, 0, 140, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.m_szCase);
        ZOK::GameObject* o = Make("BuoyObject", ZUB::Point(1000, 1000, 400));
        ASSERT_NE(o, nullptr);
        o->SetAxis(c.m_Axis.x, c.m_Axis.y, c.m_Axis.z, o->GetTime(), 0);
        o->SetAngle(c.m_nDegrees * 60, o->GetTime(), 0);
        nWater = c.m_nWater;
        ZAD::GameRenderObj g(o, 0);
        g.UpdateBounds();
        ASSERT_NEAR(g.m_Sphere[2], 4.0f, 1e-4f);
        ASSERT_NEAR(g.m_Sphere[3], 2.5f, 1e-4f);
        ExpectFog(g, c.m_bFog, c.m_nWater);
    }
}

// Objects whose radius reaches zad.HeightFogThreshold metres look for
// water under every patch their sphere covers; smaller ones only under
// their centre's. The object stands 2 m before the wet patch east of
// x = 3200 (10 m of water), on dry ground; its radius is 2.5 m x scale.
TEST_F(GameRenderObjFog, LargeObjectsTakeTheWaterOfEveryPatchTheyCover)
{
    SetWater([](int32_t x, int32_t y) { return x < 0 || y < 0 ? -1 : x < 3200 ? 0 : 1000; });
    const struct {
        int m_nThreshold;
        int32_t m_nScale;
        bool m_bFog;
    } cases[] = {
        {0, 100, true}, {3, 100, false}, {3, 200, true}, {5, 200, true}, {6, 200, false}, {30, 1000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "threshold " << c.m_nThreshold << " m, scale " << c.m_nScale);
        ZAD::g_HeightFogThreshold.m_nValue = c.m_nThreshold;
        ZOK::GameObject* o = Make("BuoyObject", ZUB::Point(3000, 1000, 400));
        ASSERT_NE(o, nullptr);
        o->SetScale(c.m_nScale);
        ZAD::GameRenderObj g(o, 0);
        g.UpdateBounds();
        ASSERT_NEAR(g.m_Sphere[3], 2.5f * float(c.m_nScale) * 0.01f, 1e-4f);
        ExpectFog(g, c.m_bFog, 1000);
    }
}

// A spot's place as drawn, in units: the inner object's position for -1,
// the game object's spot position for a spot without a bone, and spot x
// bone x the inner object's world matrix for a spot on a bone it knows.
TEST_F(GameRenderObjState, SpotTransformFollowsTheBone)
{
    ZOK::GameObject* o = MakePost(ZUB::Point(500, 300, 0));
    ASSERT_NE(o, nullptr);
    ZAD::GameRenderObj g(o, 0);
    FakeInner* pInner = GiveFakeInner(g);
    // The bone 3.5 m back along x and 2 m up; the spot 1.5 m along x on it.
    pInner->m_Bone = gfx::Translation(-3.5f, 0.0f, 2.0f);
    g.UpdateBounds();
    const struct {
        int m_nSpot;
        ZUB::Point m_Pos;
    } cases[] = {{-1, ZUB::Point(500, 300, 0)},
                 {SpotNamed(Get("Post"), "Top"), o->GetSpotPos(SpotNamed(Get("Post"), "Top"))},
                 {SpotNamed(Get("Post"), "Hand"), ZUB::Point(300, 300, 200)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.m_nSpot);
        ZUB::Point p;
        g.GetSpotTransform(c.m_nSpot, p, 0);
        EXPECT_EQ(p, c.m_Pos);
    }
    EXPECT_EQ(cases[1].m_Pos, ZUB::Point(500, 300, 200)) << "2 m up";
}

// "WindPhase" of a shader drawing the object: the material's wind kind (1
// grass, 2 trees, 3 water) binds that kind's vector of the frame while the
// kind's option is on; a kind whose option is off, or a material without
// wind, binds nothing.
TEST_F(GameRenderObjState, TheMaterialsWindKindBindsItsWindVector)
{
    ZAD::Shader::InitModule(ZAD::RenderDevice::GetGfxDevice());
    WriteFile("wind.fx", R"(param mat4 WorldViewProjection;
        param vec4 WindPhase = {0, 0, 0, 0};
        glsl vertex VS (in vec4 pos : POSITION0) { void main() { gl_Position = WorldViewProjection * pos + WindPhase; } }
        glsl fragment PS (out vec4 c : COLOR0) { void main() { c = vec4(1.0); } }
        technique T { pass P { VertexProgram = VS; FragmentProgram = PS; } })");
    ZUB::RCPtr<ZAD::Shader> pShader(new ZAD::Shader());
    ASSERT_TRUE(pShader->CompileFromSource("wind.fx", 0, ZAD::ShaderDefines()));
    gfx::fx::Effect* pFX = pShader->GetEffect();
    ASSERT_NE(pFX, nullptr);
    const gfx::fx::Handle h = pFX->FindParam("WindPhase");
    ASSERT_NE(h, 0u);
    // Each kind its own phase.
    ZAD::g_GrassWindPeriod.m_nValue = 1;
    ZAD::g_TreeWindPeriod.m_nValue = 2;
    ZAD::g_WaterWindPeriod.m_nValue = 3;
    ZAD::UpdateWindPhases(1000);
    const struct {
        int m_nWind, m_nGrass, m_nTree, m_nWater;
        bool m_bBound;
    } cases[] = {
        {1, 1, 1, 1, true},  {2, 1, 1, 1, true},  {3, 1, 1, 1, true},  {1, 0, 1, 1, false},
        {2, 1, 0, 1, false}, {2, 0, 1, 0, true},  {3, 1, 1, 0, false}, {0, 1, 1, 1, false},
    };
    const gfx::Vec4 unset{9.0f, 9.0f, 9.0f, 9.0f};
    ZAD::GameRenderObj g(nullptr, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "wind " << c.m_nWind << ", options " << c.m_nGrass << c.m_nTree
                                          << c.m_nWater);
        ZAD::MaterialPersist persist;
        persist.m_nWind = c.m_nWind;
        ZUB::RCPtr<ZAD::Material> pMaterial(new ZAD::Material());
        pMaterial->LoadFromPersist(persist, "wind.mtl.xml");
        ZAD::g_GrassWind.m_nValue = c.m_nGrass;
        ZAD::g_TreeWind.m_nValue = c.m_nTree;
        ZAD::g_WaterWind.m_nValue = c.m_nWater;
        pFX->SetVector(h, unset);
        g.OnPreDraw(pShader.Get(), pMaterial.Get());
        float got[4];
        std::memcpy(got, pFX->Values(h), sizeof got);
        EXPECT_EQ((gfx::Vec4{got[0], got[1], got[2], got[3]}), c.m_bBound ? ZAD::GetWindPhase(c.m_nWind) : unset);
    }
    ZAD::g_GrassWind.m_nValue = ZAD::g_TreeWind.m_nValue = ZAD::g_WaterWind.m_nValue = 1;
    ZAD::g_GrassWindPeriod.m_nValue = ZAD::g_TreeWindPeriod.m_nValue = ZAD::g_WaterWindPeriod.m_nValue = 0;
    ZAD::UpdateWindPhases(0);
    pShader = nullptr;
    ZAD::Shader::InitModule(nullptr);
}

// Skinned units besides the box objects.
class GameRenderObjAnim : public meshtest::BoxObjectTest {
protected:
    void SetUp() override
    {
        meshtest::BoxObjectTest::SetUp();
        ZAD::SkinMeshFactory::Init(ZAD::RenderDevice::GetGfxDevice(), m_Module.m_pVertices.get(),
                                   m_Module.m_pIndices.get());
        WriteFile("M/bar.skmsh", meshtest::BarMesh());
        WriteFile("M/bend.skanm", meshtest::BendAnim());
        const std::string state = R"(<mesh file="bar.skmsh"/><material id="a" file="a.mtl.xml"/>
            <anim file="bend.skanm" duration="10" looping="1"/></state>)";
        WriteEntity("Unit", R"(<entity path="M"><state id="idle">)" + state + R"(<state id="walk">)" + state +
                                "</entity>");
        ReloadEntities();
        ZOKTest::DefineClass("UnitObject", 0, &Get("Unit"));
    }
    void TearDown() override
    {
        ZAD::g_ObjAnimDefaultCrossfadeTime.m_nValue = 200;
        ZAD::ReleaseAllStateRenderData();
        ZAD::SkinMeshFactory::Done();
        meshtest::BoxObjectTest::TearDown();
    }
};

// The inner object hears of each channel the object changed since the last
// time: a restarted one with the cross-fade and the restart flag, one whose
// speed changed without restart, nothing when nothing changed.
TEST_F(GameRenderObjAnim, ChannelChangesReachTheInnerObjectWithTheCrossfade)
{
    ZOK::GameObject* o = Make("UnitObject", ZUB::Point(500, 300, 0));
    ASSERT_NE(o, nullptr);
    ZAD::GameRenderObj g(o, 0);
    ASSERT_NE(g.GetInner(), nullptr);
    EXPECT_EQ(g.GetInner()->GetTypeId(), ZAD::kRoSkinMesh);
    FakeInner* pInner = GiveFakeInner(g);
    const int nWalk = ZOK::GetStateIndex("walk");
    ZAD::g_ObjAnimDefaultCrossfadeTime.m_nValue = 300;
    o->SetAnim(2, nWalk);
    g.SetTime(500);
    EXPECT_EQ(pInner->m_Calls, (std::vector<AnimCall>{{2, nWalk, true, 500, 300, true}}));
    pInner->m_Calls.clear();
    g.SetTime(600);
    EXPECT_TRUE(pInner->m_Calls.empty()) << "nothing changed";
    ZAD::g_ObjAnimDefaultCrossfadeTime.m_nValue = -5;
    o->SetAnimSpeed(2, 50, 0);
    g.SetTime(700);
    EXPECT_EQ(pInner->m_Calls, (std::vector<AnimCall>{{2, nWalk, true, 700, 0, false}}));
}

// The views of a frame collect a unit at the frame's time: a reflection and
// the main view update it, the main view twice when an attachment asks for
// it first, and the shadow view. The pose is taken once in the frame, and
// again in the next frame at the same time (a paused game: each frame poses
// its own copy).
TEST_F(GameRenderObjAnim, AUnitIsPosedOnceForAllTheViewsOfAFrame)
{
    ZOK::GameObject* o = Make("UnitObject", ZUB::Point(500, 300, 0));
    ASSERT_NE(o, nullptr);
    ZAD::GameRenderObj g(o, 0);
    FakeInner* pInner = GiveFakeInner(g);
    o->SetAnim(2, ZOK::GetStateIndex("walk"));
    for (int nFrame = 1; nFrame <= 2; ++nFrame) {
        ZAD::BeginObjectFrame();
        for (const bool bShadowView : {false, false, false, true})
            CollectForPoseView(g, 500, bShadowView);
        EXPECT_EQ(pInner->m_nPoses, nFrame) << "frame " << nFrame;
    }
}

// What changes a unit's pose between two views of a frame has the second
// view pose it again, once.
TEST_F(GameRenderObjAnim, AChangeBetweenTwoViewsOfAFrameIsPosedAtOnce)
{
    const int nWalk = ZOK::GetStateIndex("walk");
    ZOK::Entity& unit = Get("Unit");
    const struct {
        const char* m_szWhat;
        std::function<void(ZOK::GameObject&, int32_t&)> m_Change;
    } aCases[] = {
        {"a channel started", [&](ZOK::GameObject& o, int32_t&) { o.SetAnim(3, nWalk); }},
        {"a channel's speed", [](ZOK::GameObject& o, int32_t&) { o.SetAnimSpeed(2, 50, 0); }},
        {"the state's animation speed",
         [&](ZOK::GameObject& o, int32_t&) { unit.SetStateAnimSpeedModifier(o.GetState(), 50); }},
        {"a later time", [](ZOK::GameObject&, int32_t& t) { t += 40; }},
    };
    for (const auto& c : aCases) {
        ZOK::GameObject* o = Make("UnitObject", ZUB::Point(500, 300, 0));
        ASSERT_NE(o, nullptr);
        ZAD::GameRenderObj g(o, 0);
        FakeInner* pInner = GiveFakeInner(g);
        o->SetAnim(2, nWalk);
        int32_t t = 500;
        ZAD::BeginObjectFrame();
        CollectForPoseView(g, t, false);
        ASSERT_EQ(pInner->m_nPoses, 1) << c.m_szWhat;
        c.m_Change(*o, t);
        CollectForPoseView(g, t, true);
        EXPECT_EQ(pInner->m_nPoses, 2) << c.m_szWhat;
        CollectForPoseView(g, t, true);
        EXPECT_EQ(pInner->m_nPoses, 2) << c.m_szWhat << ": nothing changed since";
        unit.SetStateAnimSpeedModifier(o->GetState(), 100);
    }
}

// The inner object plays at the object's speed modifier times its state's,
// in percent.
TEST_F(GameRenderObjAnim, TheInnerObjectPlaysAtTheObjectsTimesTheStatesSpeed)
{
    ZOK::Entity& unit = Get("Unit");
    const struct {
        int m_nObject, m_nState, m_nExpected;
    } aCases[] = {{100, 100, 100}, {150, 100, 150}, {150, 50, 75}, {255, 200, 510}, {1, 100, 1}};
    for (const auto& c : aCases) {
        ZOK::GameObject* o = Make("UnitObject", ZUB::Point(500, 300, 0));
        ASSERT_NE(o, nullptr);
        ZAD::GameRenderObj g(o, 0);
        FakeInner* pInner = GiveFakeInner(g);
        o->SetAnim(2, ZOK::GetStateIndex("walk"));
        o->SetAnimSpeedModifier(c.m_nObject);
        unit.SetStateAnimSpeedModifier(o->GetState(), c.m_nState);
        g.SetTime(500);
        EXPECT_EQ(pInner->m_nSpeed, c.m_nExpected) << c.m_nObject << " x " << c.m_nState;
        unit.SetStateAnimSpeedModifier(o->GetState(), 100);
    }
}

} // namespace
