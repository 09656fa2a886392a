#include "ZOK/editor/edUndoEntries.h"

#include "ZOK/editor/edEditOps.h"
#include "ZOK/lua/luaBase.h"
#include "ZOK/lua/luaWatchdog.h"
#include "ZOK/objects/luaGameObject.h"

namespace EDIT {

namespace {

// Pushes the handler and the function; returns the handler's index, 0 when
// it is nil, or -1 (and pushes nothing) when the scripts define no such
// function: then the call is left out, with entry 0, so that no object gets
// a script table made for a call that cannot run.
int Begin(lua_State* L, const char* szFunction)
{
    ZOK::PushGlobalFunction(L, "editor", szFunction);
    const bool bFunction = lua_isfunction(L, -1);
    lua_pop(L, 1);
    if (!bFunction)
        return -1;
    ZOK::PushErrorHandler(L, "__pcall_error_handler");
    const int nHandler = lua_isnil(L, -1) ? 0 : lua_gettop(L);
    ZOK::PushGlobalFunction(L, "editor", szFunction);
    return nHandler;
}

// Runs the call and reads its one result as an entry (0 for anything but a
// number); pops the result and the handler.
int32_t Finish(lua_State* L, int nArgs, int nHandler)
{
    {
        ZOK::ScriptCallWatch watch(L, "an editor undo entry function");
        lua_pcall(L, nArgs, 1, nHandler);
    }
    int nEntry = 0;
    if (lua_type(L, -1) == LUA_TNUMBER)
        ZOK::GetArg(L, -1, nEntry);
    lua_pop(L, 2);
    return nEntry;
}

} // namespace

int32_t CallCreateUndoEntry(ZOK::GameObject* pObject)
{
    lua_State* L = ZOK::g_L;
    if (!L)
        return 0;
    const int nHandler = Begin(L, "CreateUndoEntrty");
    if (nHandler < 0)
        return 0;
    ZOK::PushLuaObject(L, pObject);
    return Finish(L, 1, nHandler);
}

int32_t CallCopyUndoEntry(int32_t nEntry)
{
    lua_State* L = ZOK::g_L;
    if (!L)
        return 0;
    const int nHandler = Begin(L, "CopyUndoEntry");
    if (nHandler < 0)
        return 0;
    lua_pushnumber(L, nEntry);
    return Finish(L, 1, nHandler);
}

void CallFreeUndoEntry(int32_t nEntry)
{
    lua_State* L = ZOK::g_L;
    if (!L)
        return;
    const int nHandler = Begin(L, "FreeUndoEntry");
    if (nHandler < 0)
        return;
    lua_pushnumber(L, nEntry);
    Finish(L, 1, nHandler);
}

void CallApplyUndoEntry(ZOK::GameObject* pObject, int32_t nEntry)
{
    lua_State* L = ZOK::g_L;
    if (!L)
        return;
    const int nHandler = Begin(L, "ApplyUndoEntrty");
    if (nHandler < 0)
        return;
    ZOK::PushLuaObject(L, pObject);
    lua_pushnumber(L, nEntry);
    Finish(L, 2, nHandler);
}

bool HasUndoEntryFunction(const char* szFunction)
{
    lua_State* L = ZOK::g_L;
    if (!L)
        return false;
    ZOK::PushGlobalFunction(L, "editor", szFunction);
    const bool bFunction = lua_isfunction(L, -1);
    lua_pop(L, 1);
    return bFunction;
}

void FreeRecordUndoEntries(ObjectRecord* pBegin, ObjectRecord* pEnd)
{
    for (ObjectRecord* p = pBegin; p != pEnd; ++p)
        if (p->m_bHasEntry) {
            p->m_bHasEntry = false;
            CallFreeUndoEntry(p->m_nUndoEntry);
        }
}

} // namespace EDIT
