// The rendering game backend as the game loop drives it: the realm handed
// over on a world change reaches the particles' ground queries, dropping it
// stops the live particle systems, and it adds the particle files as a
// loading step always and the precache steps unless the developer switch is
// on.
#include "ZAD/frame/reGameBackend.h"

#include <gtest/gtest.h>

#include <vector>

#include "ZAD/particles/parBehavior.h"
#include "ZAD/particles/parManager.h"
#include "ZOK/app/appConfig.h"
#include "ZOK/world/geTerrain.h"
#include "ZUB/core/crProgressiveLoad.h"
#include "tests/Platform/Gfx/gfxTestUtil.h"
#include "tests/ZAD/device/reTestDevice.h"
#include "tests/ZOK/world/geTestRealm.h"
#include "tests/ZUB/fs/fsTestUtil.h"

namespace {

class GameBackend : public testing::Test {
protected:
    // False: no render device here (the test then skips or fails as
    // required).
    bool Start()
    {
        zadtest::MountRoot(m_Tmp.Path() + "/");
        return m_Backend.Init("backend test");
    }
    void TearDown() override
    {
        m_Backend.Shutdown();
        ZUB::FS::Shutdown();
    }

    ZUBTest::TempFolder m_Tmp;
    ZAD::CRenderBackend m_Backend;
};

#define START_OR_SKIP()                                                                                \
    if (!Start()) {                                                                                    \
        if (gfxtest::GlRequired())                                                                     \
            FAIL() << "OpenGL is required (ZAD_REQUIRE_GL=1) but the backend cannot start";           \
        GTEST_SKIP() << "no OpenGL through EGL here";                                                 \
    }

TEST_F(GameBackend, TheRealmsTerrainReachesTheParticles)
{
    START_OR_SKIP();
    // The realm owns its terrain.
    auto* pTerrain = new ZOK::Terrain();
    ASSERT_TRUE(pTerrain->Allocate(33, 33));
    ZOKTest::RealmSession session(ZUB::Point(6400, 6400), pTerrain);
    m_Backend.SetWorld(g_pGameSession->GetRealm());
    EXPECT_EQ(ZAD::Particles::g_pTerrain, pTerrain);
    m_Backend.SetWorld(nullptr);
    EXPECT_EQ(ZAD::Particles::g_pTerrain, nullptr);
}

// Stopping the game drops the world: the systems the game made leave the
// particle manager's live set and are ticked no more.
TEST_F(GameBackend, StoppingTheGameEmptiesTheLiveParticleSystems)
{
    START_OR_SKIP();
    m_Tmp.Write("Particles/puff.par.xml", "<my:particle-system/>");
    ZAD::Particles::LoadParticleSystem("Particles/puff.par.xml");
    ZAD::Particles::IRenderObj* p = ZAD::Particles::CreateInstance("particles/puff");
    ASSERT_NE(p, nullptr);
    ZOKTest::RealmSession session(ZUB::Point(6400, 6400));
    m_Backend.SetWorld(g_pGameSession->GetRealm());
    EXPECT_EQ(ZAD::Particles::GetLiveCount(), 1u);
    m_Backend.SetWorld(nullptr);
    EXPECT_EQ(ZAD::Particles::GetLiveCount(), 0u);
    // Its owner still hands it back; the next tick deletes it.
    p->Release();
    ZAD::Particles::Tick(0);
    ZAD::Particles::DestroyManager();
}

TEST_F(GameBackend, ADeveloperLoadsWithoutThePrecacheSteps)
{
    START_OR_SKIP();
    const bool bDeveloper = ZOK::g_bDeveloper;
    for (const bool bOn : {false, true}) {
        ZOK::g_bDeveloper = bOn;
        std::vector<ZUB::IProgressiveLoad*> steps;
        m_Backend.AddLoadingSteps(steps);
        EXPECT_EQ(steps.size(), bOn ? 1u : 4u)
            << "the particle files, then entity render data, precache.ini, the shader cache's keys";
    }
    ZOK::g_bDeveloper = bDeveloper;
}

// The particle files are read by a step of the loading screen, also for a
// developer; the end of the start-up reads none again.
TEST_F(GameBackend, TheParticleFilesLoadOnTheLoadingScreen)
{
    START_OR_SKIP();
    m_Tmp.Write("Particles/Fire/Torch.par.xml", "<my:particle-system/>");
    const bool bDeveloper = ZOK::g_bDeveloper;
    ZOK::g_bDeveloper = true;
    std::vector<ZUB::IProgressiveLoad*> steps;
    m_Backend.AddLoadingSteps(steps);
    ZOK::g_bDeveloper = bDeveloper;
    // Stepped as the loading screen steps them: a step that reports no
    // progress ends the loading as failed.
    ZUB::CProgressiveLoadVector list(&steps);
    list.Init();
    while (!list.IsDone())
        ASSERT_TRUE(list.Step()) << "a loading step failed";
    list.Done();
    EXPECT_TRUE(ZAD::Particles::HasParticleSystem("particles/fire/torch"));

    m_Tmp.Write("Particles/late.par.xml", "<my:particle-system/>");
    m_Backend.FinishStartup();
    EXPECT_TRUE(ZAD::Particles::HasParticleSystem("particles/fire/torch"));
    EXPECT_FALSE(ZAD::Particles::HasParticleSystem("particles/late"));
}

} // namespace

// Other test files define a START_OR_SKIP of their own.
#undef START_OR_SKIP
