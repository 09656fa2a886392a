// The scripts' particle manager over the loaded files.
#include "ZAD/particles/parScriptManager.h"

#include "ZAD/particles/parManager.h"
#include "ZOK/lua/luaBase.h"
#include "tests/ZAD/particles/parTestUtil.h"

using namespace ZAD::Particles;

namespace {

class ScriptParticleManagerTest : public partest::ParticleTest {
protected:
    void SetUp() override
    {
        partest::ParticleTest::SetUp();
        DestroyManager();
        m_Tmp.Write("Particles/Fire/Torch.par.xml", partest::System(partest::Emitter("20")));
    }
    void TearDown() override
    {
        UninstallScriptParticleManager();
        partest::ParticleTest::TearDown();
    }
};

TEST_F(ScriptParticleManagerTest, ReplacesTheStandInAndPlacesKnownSystems)
{
    ZOK::IParticleManager* pBefore = ZOK::GetParticleManager();
    InstallScriptParticleManager();
    auto* pManager = dynamic_cast<ScriptParticleManager*>(ZOK::GetParticleManager());
    ASSERT_NE(pManager, nullptr);
    ASSERT_NE(static_cast<ZOK::IParticleManager*>(pManager), pBefore);

    EXPECT_TRUE(pManager->CreateSystem("Particles/Fire/Torch", ZUB::Vec3F{1.0f, 2.0f, 3.0f}));
    EXPECT_FALSE(pManager->CreateSystem("particles/fire/none", ZUB::Vec3F{}));
    ASSERT_EQ(pManager->GetPlaced().size(), 1u);
    IRenderObj* p = pManager->GetPlaced()[0];
    EXPECT_EQ(p->GetTransform().m[3][1], 2.0f);
    EXPECT_EQ(GetLiveCount(), 1u);
    Tick(1000);
    EXPECT_GT(p->GetParticleCount(), 0);
    EXPECT_EQ(p->GetParticles()[0].pos.x, 0.0f) << "a local emitter keeps its particles in the system's space";

    pManager->SetDetail(500);
    EXPECT_EQ(GetEffectiveDensity(), 50);

    UninstallScriptParticleManager();
    EXPECT_EQ(ZOK::GetParticleManager(), pBefore);
    EXPECT_EQ(g_pManager, nullptr);
}

// The scripts' "game" table reads the detail they set and reloads every
// description: a live system takes its file's new behaviours.
TEST_F(ScriptParticleManagerTest, TheScriptsReadTheDetailAndReloadTheDescriptions)
{
    InstallScriptParticleManager();
    auto* pManager = dynamic_cast<ScriptParticleManager*>(ZOK::GetParticleManager());
    ASSERT_NE(pManager, nullptr);
    ASSERT_TRUE(pManager->CreateSystem("particles/fire/torch", ZUB::Vec3F{}));
    IRenderObj* p = pManager->GetPlaced()[0];
    EXPECT_EQ(p->GetBehaviorCount(), 1);
    ASSERT_NE(ZOK::CreateLuaStateWithHeap(8), nullptr);
    ZOK::RegisterEngineLua();
    {
        Platform::CSLock lock(ZOK::g_LuaLock);
        ASSERT_TRUE(ZOK::RunLuaString(ZOK::g_L, "game.SetParticleDetail(400) detail = game.GetParticleDetail()"));
        lua_getglobal(ZOK::g_L, "detail");
        EXPECT_EQ(lua_tointeger(ZOK::g_L, -1), 400);
        lua_pop(ZOK::g_L, 1);
        m_Tmp.Write("Particles/Fire/Torch.par.xml",
                    partest::System(partest::Emitter("20") + partest::Emitter("5")));
        ASSERT_TRUE(ZOK::RunLuaString(ZOK::g_L, "game.ParticlesReload()"));
    }
    EXPECT_EQ(p->GetBehaviorCount(), 2);
    ZOK::CloseLuaState();
}

} // namespace
