// The engine's answers to the object core: a retired object's picture
// pre-built into the terrain's patch tree and handed to the collector,
// destroyed objects forgotten by the deferred lists, and mesh counts.
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <vector>

#include "ZAD/frame/reEngine.h"
#include "ZAD/frame/reObjectViews.h"
#include "ZAD/objects/reGameRenderObj.h"
#include "ZAD/scene/reDeferredLists.h"
#include "ZAD/scene/reRenderObjGC.h"
#include "ZAD/device/reTextureSource.h"
#include "ZAD/shaders/reMaterial.h"
#include "ZAD/textures/reTexture.h"
#include "ZAD/textures/txDynamicTextures.h"
#include "tests/Platform/Gfx/gfxImgTestUtil.h"
#include "tests/ZAD/mesh/reBoxObjectTestUtil.h"

namespace {

struct Filed {
    ZAD::IRenderObj* m_pObject;
    float m_fX, m_fY;
};
std::vector<Filed> g_Filed;

class ObjectRender : public meshtest::BoxObjectTest {
protected:
    void SetUp() override
    {
        meshtest::BoxObjectTest::SetUp();
        m_pEngine = std::make_unique<ZAD::Engine>();
        ZAD::g_pEngine = m_pEngine.get();
        m_pEngine->SetWorld(&m_nWorld, &m_nWorld);
        ZAD::GameObjectRenderHooks hooks;
        hooks.m_pfnCreate = [](ZOK::GameObject* p) -> ZAD::IRenderObj* { return ZAD::CreateGameRenderObj(p, 0); };
        hooks.m_pfnFileInPatchTree = [](ZAD::IRenderObj* p, float x, float y) {
            p->SetLodIndex(int32_t(g_Filed.size()));
            g_Filed.push_back({p, x, y});
        };
        ZAD::SetGameObjectRenderHooks(hooks);
        ZAD::DeferredHooks deferred;
        deferred.m_pfnUpdateObject = [](ZOK::GameObject* p) {
            ZAD::g_pEngine->UpdateGameObjectRender(p, false, false);
        };
        ZAD::SetDeferredHooks(deferred);
        ZAD::SetGameRenderObjCollector(Collector());
        ZAD::InstallObjectRenderer(m_pEngine.get());
        g_Filed.clear();
    }
    void TearDown() override
    {
        ZAD::InstallObjectRenderer(nullptr);
        ZAD::ClearDeferred();
        ZAD::SetDeferredHooks(ZAD::DeferredHooks());
        ZAD::SetGameObjectRenderHooks(ZAD::GameObjectRenderHooks());
        Collector()->Collect();
        ZAD::SetGameRenderObjCollector(nullptr);
        ZAD::g_pEngine = nullptr;
        m_pEngine.reset();
        g_Filed.clear();
        meshtest::BoxObjectTest::TearDown();
    }
    ZAD::RenderObjGC* Collector() { return m_pEngine->GetRenderObjGC(); }
    // The value the inner object's "Color" parameter points at.
    static const gfx::Vec4* ColorOf(ZAD::IRenderObj* p)
    {
        ZAD::IRenderOp* pOp = p->GetRenderOp(0);
        for (uint32_t k = 0; k < pOp->m_nParams; ++k)
            if (pOp->m_Params[k].m_Name == ZUB::InternedStr("Color"))
                return static_cast<const gfx::Vec4*>(pOp->m_Params[k].m_pValue);
        return nullptr;
    }

    std::unique_ptr<ZAD::Engine> m_pEngine;
    int m_nWorld = 0;
};

// The picture stays where the object stood: filed there at once, and at the
// next drain the mesh object leaves the game object for the collector with
// neutral colours (nothing of the game render object it came from).
TEST_F(ObjectRender, RetiredObjectsPictureStaysInThePatchTree)
{
    ZOK::GameObject* o = Make("BoxObject", ZUB::Point(700, 400, 0));
    ASSERT_NE(o, nullptr);
    o->SetColor(0xFF0000u);
    // Retired with its picture kept: the map pre-builds it where it stood.
    o->SetFlags(ZOK::gofKeepRender);
    m_pMap->RetireObject(o);
    ASSERT_EQ(g_Filed.size(), 1u);
    EXPECT_FLOAT_EQ(g_Filed[0].m_fX, 7.0f);
    EXPECT_FLOAT_EQ(g_Filed[0].m_fY, 4.0f);
    auto* pGame = static_cast<ZAD::GameRenderObj*>(o->GetRenderObj());
    ASSERT_NE(pGame, nullptr);
    ZAD::IRenderObj* pInner = pGame->GetInner();
    EXPECT_EQ(g_Filed[0].m_pObject, pInner);
    EXPECT_EQ(ZAD::GetDeferredCount(1), 1);

    ZAD::DrainDeferred();
    EXPECT_EQ(o->GetRenderObj(), nullptr);
    EXPECT_EQ(Collector()->GetRenderObjCount(), 1);
    EXPECT_EQ(pInner->GetRenderOp(0)->m_pCallback, nullptr);
    ASSERT_NE(ColorOf(pInner), nullptr);
    EXPECT_EQ(*ColorOf(pInner), (gfx::Vec4{1, 1, 1, 1}));
    EXPECT_FLOAT_EQ(pInner->m_World.m[3][0], 7.0f);
    Collector()->Collect();
    EXPECT_EQ(Collector()->GetRenderObjCount(), 0);
}

TEST_F(ObjectRender, WithoutAWorldNothingIsPrebuilt)
{
    m_pEngine->SetWorld(nullptr, nullptr);
    ZOK::GameObject* o = Make("BoxObject", ZUB::Point(500, 300, 0));
    ASSERT_NE(o, nullptr);
    o->SetFlags(ZOK::gofKeepRender);
    m_pMap->RetireObject(o);
    EXPECT_EQ(o->GetRenderObj(), nullptr);
    EXPECT_TRUE(g_Filed.empty());
    EXPECT_EQ(ZAD::GetDeferredCount(1), 0);
}

// An object forgotten (destroyed) before the drain leaves the lists, and
// its filed picture passes to the collector at once.
TEST_F(ObjectRender, ForgottenObjectLeavesTheListsAndItsPictureIsKept)
{
    ZOK::GameObject* o = Make("BoxObject", ZUB::Point(500, 300, 0));
    ASSERT_NE(o, nullptr);
    o->SetFlags(ZOK::gofKeepRender);
    m_pMap->RetireObject(o);
    ASSERT_EQ(ZAD::GetDeferredCount(1), 1);
    ZAD::Engine::ForgetGameObject(o);
    EXPECT_EQ(ZAD::GetDeferredCount(1), 0);
    EXPECT_EQ(o->GetRenderObj(), nullptr);
    EXPECT_EQ(Collector()->GetRenderObjCount(), 1);
    ZAD::Engine::ForgetGameObject(o);
    EXPECT_EQ(Collector()->GetRenderObjCount(), 1) << "forgotten once";
}

// Counts of what an object shows: its render object's, else its state's
// first mesh.
TEST_F(ObjectRender, MeshCountsOfAnObject)
{
    ZOK::GameObject* o = Make("BoxObject", ZUB::Point(500, 300, 0));
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(m_pEngine->GetObjectVertexCount(o), 3) << "no frame drawn yet: the state's mesh";
    EXPECT_EQ(m_pEngine->GetObjectTriangleCount(o), 1);
    o->SetRenderObj(ZAD::CreateGameRenderObj(o, 0));
    o->SetState(ZOK::GetStateIndex("walk"));
    static_cast<ZAD::GameRenderObj*>(o->GetRenderObj())->UpdateBounds();
    EXPECT_EQ(m_pEngine->GetObjectVertexCount(o), 6) << "the render object's mesh";
    EXPECT_EQ(m_pEngine->GetObjectTriangleCount(o), 2);
    EXPECT_EQ(ZOK::g_pObjectRenderer->GetMeshCount(o, false), 6) << "the object core asks the engine";
}

} // namespace

namespace {

// A cfPointLight object takes a light slot at its first update, fed from
// its extension's user data words, and gives it back when its render
// object goes.
TEST_F(ObjectRender, PointLightObjectFeedsItsSlot)
{
    ZAD::Lights::Reset();
    ZAD::InstallObjectLightSource();
    ZOKTest::DefineClass("Lamp", ZOK::cfPointLight);
    ZOKTest::DefineClass("Stone", 0);
    ZOK::GameObject* pLamp = Make("Lamp", ZUB::Point(1000, 2000, 0));
    ZOK::GameObject* pStone = Make("Stone", ZUB::Point(1000, 2000, 0));
    ASSERT_TRUE(pLamp && pStone);
    const int32_t words[8] = {0xFF8000, 0, 300, 305, 100 << 16, 0, -1, -1};
    for (int i = 0; i < 8; ++i)
        pLamp->SetUserDataEx(i, words[i]);
    pLamp->SetEnumFlags(ZOK::efVisible);
    for (ZOK::GameObject* o : {pLamp, pStone}) {
        o->SetRenderObj(ZAD::CreateGameRenderObj(o, 0));
        static_cast<ZAD::GameRenderObj*>(o->GetRenderObj())->UpdateBounds();
    }
    EXPECT_EQ(static_cast<ZAD::GameRenderObj*>(pStone->GetRenderObj())->GetOwnLightSlot(), -1);
    const int nSlot = static_cast<ZAD::GameRenderObj*>(pLamp->GetRenderObj())->GetOwnLightSlot();
    ASSERT_GE(nSlot, 0);
    ZAD::Lights::UpdateAll(0, 0, nullptr, nullptr);
    const ZAD::LightSlot* s = ZAD::Lights::GetSlot(nSlot);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->m_nDark, 0);
    EXPECT_FLOAT_EQ(s->m_Base[0], 1.0f);
    EXPECT_NEAR(s->m_Base[1], 128.0f / 255.0f, 1e-6);
    EXPECT_NEAR(s->m_fFalloff, 20.0f, 1e-4);
    EXPECT_FLOAT_EQ(s->m_Pos[0], 10.0f);
    EXPECT_FLOAT_EQ(s->m_Pos[1], 20.0f);
    pLamp->SetRenderObj(nullptr);
    EXPECT_NE(ZAD::Lights::GetSlot(nSlot)->m_nReleaseStamp, INT_MAX) << "released with its render object";
    pStone->SetRenderObj(nullptr);
    ZAD::Lights::SetSourceFunction(nullptr);
    ZAD::Lights::Reset();
}

// Materials take their textures from the texture manager, as in the
// started engine.
class ManagerTextures : public ZAD::ITextureSource {
public:
    int LoadTexture(int nKind, const char* szName) override { return ZAD::TextureManager::LoadTexture(nKind, szName); }
    void ReleaseTexture(int nHandle) override { ZAD::TextureManager::ReleaseTexture(nHandle); }
    gfx::Texture* GetD3DTexture(int nHandle) override { return ZAD::TextureManager::GetD3DTexture(nHandle); }
    void GetUVRect(int, float rect[4]) override
    {
        rect[0] = rect[1] = 0.0f;
        rect[2] = rect[3] = 1.0f;
    }
};

// An object the scripts keep at full texture resolution (ForceHiResTextures)
// raises the streaming priority of the material it shows at each frame's
// end texture step; once let go, its texture falls back with the rest.
TEST_F(ObjectRender, AForcedObjectsMaterialTakesTheTopStreamingPriority)
{
    const std::vector<uint8_t> dds = gfxtest::MakeDds(gfxtest::DdsSpec());
    WriteFile("W/wall.dds", std::string(dds.begin(), dds.end()));
    WriteFile("W/wall.mtl.xml", R"(<Material><DiffuseMap Name="wall.dds"/></Material>)");
    WriteFile("W/idle.smsh", meshtest::NativeMesh(1, meshtest::Triangle1(), {0, 1, 2}));
    WriteEntity("Wall", R"(<entity path="W">
        <state id="idle"><mesh file="idle.smsh"/><material id="w" file="wall.mtl.xml"/></state></entity>)");
    ReloadEntities();
    ZOKTest::DefineClass("WallObject", 0, &Get("Wall"));
    // The streaming manager the engine installs.
    ZAD::InstallDynamicTextureManager();
    ZAD::TextureManager::Create(true);
    ZAD::TextureManager::SetDevice(ZAD::RenderDevice::GetGfxDevice());
    ManagerTextures textures;
    ZAD::SetTextureSource(&textures);
    {
        ZOK::GameObject* o = Make("WallObject", ZUB::Point(500, 300, 0));
        ASSERT_NE(o, nullptr);
        ZOK::g_pObjectRenderer->ForceHiResTextures(o, true);
        ZAD::TextureManager::Tick();
        EXPECT_FALSE(ZAD::IsStateRenderDataLoaded(Get("Wall"), o->GetState()))
            << "the texture step builds no render data";
        // Drawn once: its state's render data (and the material's texture)
        // are loaded.
        o->SetRenderObj(ZAD::CreateGameRenderObj(o, 0));
        auto* pGame = static_cast<ZAD::GameRenderObj*>(o->GetRenderObj());
        ASSERT_TRUE(pGame->GetInner() && pGame->GetInner()->GetRenderOp(0));
        ZAD::Material* pMaterial = pGame->GetInner()->GetRenderOp(0)->m_pMaterial;
        ASSERT_NE(pMaterial, nullptr);
        const int32_t h = pMaterial->GetTexture(0);
        ASSERT_GE(h, 0);
        auto* pDtm = dynamic_cast<ZAD::CDynamicTextureManager*>(ZAD::TextureManager::Dtm());
        ASSERT_NE(pDtm, nullptr);
        ZAD::TextureManager::Tick();
        EXPECT_FLOAT_EQ(pDtm->Priority(h), 10000.0f);
        ZOK::g_pObjectRenderer->ForceHiResTextures(o, false);
        ZAD::TextureManager::Tick();
        EXPECT_LT(pDtm->Priority(h), 0.0f);
        o->SetRenderObj(nullptr);
    }
    ZAD::ReleaseAllStateRenderData();
    ZAD::SetTextureSource(nullptr);
    ZAD::TextureManager::Destroy();
    ZAD::SetDynamicTextureFactory(nullptr);
}

} // namespace
