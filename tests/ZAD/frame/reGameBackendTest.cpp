// The rendering game backend as the game loop drives it: the realm handed
// over on a world change reaches the particles' ground queries, and the
// loading steps it adds depend on the developer switch.
#include "ZAD/frame/reGameBackend.h"

#include <gtest/gtest.h>

#include <vector>

#include "ZAD/particles/parBehavior.h"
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

TEST_F(GameBackend, ADeveloperLoadsWithoutThePrecacheSteps)
{
    START_OR_SKIP();
    const bool bDeveloper = ZOK::g_bDeveloper;
    for (const bool bOn : {false, true}) {
        ZOK::g_bDeveloper = bOn;
        std::vector<ZUB::IProgressiveLoad*> steps;
        m_Backend.AddLoadingSteps(steps);
        EXPECT_EQ(steps.size(), bOn ? 0u : 3u) << "entity render data, precache.ini, the shader cache's keys";
    }
    ZOK::g_bDeveloper = bDeveloper;
}

} // namespace
