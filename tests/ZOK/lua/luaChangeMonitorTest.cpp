/*
 * Hands batches of file changes to the change monitor and checks what the Lua function
 * FileSystemChanged receives. It gets one table per batch, whose entries hold the file name and
 * the change number turned into a word; an unlisted number such as 9 becomes Unknown. The Lua
 * stack must be as high after OnChange as before it, whether the handler ran, failed or was
 * absent.
 */
#include "ZOK/lua/luaChangeMonitor.h"

#include "luaTestUtil.h"

namespace {

using ZOKTest::Console;

class LuaChangeMonitor : public ZOKTest::LuaHostTest {};

TEST_F(LuaChangeMonitor, BatchReachesFileSystemChanged)
{
    ZOK::CLuaChangeNotificationsMonitor monitor;
    EXPECT_EQ(*ZUB::g_pFSChangeNotifyTimeMs, 2000);
    Run("seen = {} function FileSystemChanged(t) for i, c in ipairs(t) do "
        "seen[#seen + 1] = c.filename .. '=' .. c.change end seen.n = #t end");
    int top = lua_gettop(L);
    monitor.OnChange({{"Data\\a.lua", 0}, {"AppData/b.txt", 1}, {"c", 2}, {"d", 9}});
    EXPECT_EQ(lua_gettop(L), top);
    Run("assert(table.concat(seen, ',') == 'Data\\\\a.lua=Created,AppData/b.txt=Modified,c=Deleted,d=Unknown')");
    Run("assert(seen.n == 4)");
    // An empty batch still calls the handler, so n falls from 4 to 0.
    monitor.OnChange({});
    Run("assert(seen.n == 0)");
    EXPECT_TRUE(Console().empty());
}

// The handler is optional: a game without it is not told, quietly; one that
// fails puts one error line with its Lua text on the console per batch.
TEST_F(LuaChangeMonitor, MissingHandlerIsSkippedAndAFailingOnePutsOneErrorLine)
{
    ZOK::CLuaChangeNotificationsMonitor monitor;
    const int top = lua_gettop(L);
    monitor.OnChange({{"x", 1}});
    EXPECT_EQ(lua_gettop(L), top);
    EXPECT_TRUE(Console().empty());
    Run("function FileSystemChanged(t) error('no room for ' .. t[1].filename) end");
    monitor.OnChange({{"x", 1}});
    ASSERT_EQ(Console().size(), 1u);
    EXPECT_EQ(Console()[0].rfind("Error while calling LUA function: FileSystemChanged\n", 0), 0u) << Console()[0];
    EXPECT_NE(Console()[0].find("no room for x"), std::string::npos) << Console()[0];
    // Without a first entry the handler fails on indexing t[1], so it adds a second console line.
    monitor.OnChange({});
    EXPECT_EQ(Console().size(), 2u);
    EXPECT_EQ(lua_gettop(L), top);
}

} // namespace
