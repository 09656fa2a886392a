#include "ZOK/lua/luaChangeMonitor.h"

#include "ZOK/app/appConsole.h"
#include "ZOK/lua/luaBase.h"
#include "ZOK/lua/luaVars.h"
#include "ZOK/lua/luaWatchdog.h"

#include <string>

namespace ZOK {

namespace {

LuaInt s_FSChangeNotifyTimeMs("const.FSChangeNotifyTimeMs", 2000);

} // namespace

CLuaChangeNotificationsMonitor::CLuaChangeNotificationsMonitor()
{
    // The notifications read the variable's value directly at every poll,
    // so a value the scripts set takes effect at the next pass.
    ZUB::g_pFSChangeNotifyTimeMs = &s_FSChangeNotifyTimeMs.m_nValue;
}

void BuildChangeTable(lua_State* L, const std::vector<ZUB::FileChange>& changes)
{
    lua_newtable(L);
    int index = 1;
    for (const ZUB::FileChange& change : changes) {
        lua_newtable(L);
        lua_pushstring(L, change.m_Path.c_str());
        lua_setfield(L, -2, "filename");
        lua_pushstring(L, ZUB::CChangeNotifications::GetKindName(change.m_nKind));
        lua_setfield(L, -2, "change");
        lua_rawseti(L, -2, index++);
    }
}

void CLuaChangeNotificationsMonitor::OnChange(const std::vector<ZUB::FileChange>& changes)
{
    lua_State* L = g_L;
    if (!L)
        return;
    int top = lua_gettop(L);
    lua_getglobal(L, "FileSystemChanged");
    // The handler is optional: a game that does not define it is not told.
    if (!lua_isfunction(L, -1)) {
        lua_settop(L, top);
        return;
    }
    BuildChangeTable(L, changes);
    ZOK::ScriptCallWatch watch(L, "FileSystemChanged");
    if (lua_pcall(L, 1, 0, 0) != 0) {
        const char* message = lua_tostring(L, -1);
        std::string text = std::string("Error while calling LUA function: FileSystemChanged\n") +
                           (message ? message : "(error object is not a string)");
        ConsoleLogError(text.c_str());
    }
    lua_settop(L, top);
}

} // namespace ZOK
