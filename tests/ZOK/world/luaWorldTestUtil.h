// A script host with the engine's script interface registered, for the
// world's script functions: chunks run with the console emptied first, and
// the console lines holding a text are counted (reports of bad calls).
#pragma once

#include <string>

#include "../lua/luaTestUtil.h"

namespace ZOKTest {

class WorldLuaTest : public LuaHostTest {
protected:
    void SetUp() override
    {
        LuaHostTest::SetUp();
        ZOK::RegisterEngineLua();
    }
    // The chunk must not fail; its failed asserts fail the test.
    void Script(const char* szChunk)
    {
        Console().clear();
        EXPECT_TRUE(ZOK::RunLuaString(L, szChunk)) << szChunk;
    }
    static int Reported(const char* szText)
    {
        int n = 0;
        for (const std::string& line : Console())
            n += line.find(szText) != std::string::npos;
        return n;
    }
};

} // namespace ZOKTest
