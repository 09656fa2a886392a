// The navigation mesh's script functions over the pathfinding test realm:
// generation follows the realm's setting for steep ground.
#include "ZOK/pathfinding/navLua.h"

#include <gtest/gtest.h>

#include "../lua/luaTestUtil.h"
#include "ZOK/lua/luaPoint.h"
#include "navTestUtil.h"
#include "pfTestRealm.h"

namespace {

class NavLua : public ZOKTest::LuaHostTest {
protected:
    void SetUp() override
    {
        LuaHostTest::SetUp();
        ZOKTest::ClearNavModule();
        ZOK::RegisterPointLua(L);
        ZOK::RegisterLuaFunctions(L, nullptr, ZOK::g_NavMeshLuaFunctions);
    }
    void TearDown() override
    {
        ZOKTest::ClearNavModule();
        LuaHostTest::TearDown();
    }
};

// A peak at sample (8, 8) of the 17 x 17 realm makes the ground round
// (1600, 1600) steep; it is cut only when the realm's setting asks for it.
TEST_F(NavLua, GenerationFollowsTheRealmsSteepGroundSetting)
{
    ZOKTest::PFRealm realm(64);
    realm.m_pTerrain->GetVisibleHeights()[8 + 8 * 17] = 1000;
    for (const bool bSubtract : {false, true}) {
        realm.m_pConfig->subtractTerrainSlope = bSubtract;
        Run("GenerateRealmMeshes()");
        Run(bSubtract ? "assert(select('#', GetContainingPolygon(point(1600, 1600))) == 0)"
                      : "assert(type(GetContainingPolygon(point(1600, 1600))) == 'number')");
        Run("assert(GetContainingPolygon(point(200, 200)) == 0, 'the first polygon of sector (0, 0)')");
    }
}

} // namespace
