#include "ZOK/lua/luaPoint.h"

#include "luaTestUtil.h"

namespace {

class LuaPoint : public ZOKTest::LuaHostTest {
protected:
    void SetUp() override
    {
        LuaHostTest::SetUp();
        ZOK::RegisterPointLua(L);
    }
    void TearDown() override
    {
        ZOK::SetSurfaceHeightFn(nullptr);
        LuaHostTest::TearDown();
    }
};

// IncZ on a point without height starts from the surface height under it;
// where the lookup fails, the call is reported and gives nothing.
TEST_F(LuaPoint, IncZStartsFromTheSurfaceUnderAPointWithoutHeight)
{
    ZOK::SetSurfaceHeightFn([](const ZUB::Point& p, int32_t& nHeight) {
        nHeight = p.x * 10;
        return p.y == 0;
    });
    Run("assert(point(5, 0):IncZ(2) == point(5, 0, 52) and point(5, 1, 7):IncZ(1) == point(5, 1, 8))");
    ZOKTest::Console().clear();
    Run("assert(select('#', point(5, 1):IncZ(2)) == 0)");
    ASSERT_FALSE(ZOKTest::Console().empty());
    EXPECT_NE(ZOKTest::Console()[0].find("IncZ: the point has no height and no realm is loaded"), std::string::npos);
}

} // namespace
