/*
 * Turns window input into calls of script handlers and lets scripts query the input state. The
 * target methods map an event kind to a name, null for a kind they do not know, and hand it to
 * Forward with a function that pushes the arguments. Forward looks the handler up in the global
 * table terminal, calls it under the script lock and the watchdog, and reduces its result to 0 or
 * 1. RegisterTerminalLua fills that table and derives the key constants.
 */
#include "ZOK/lua/luaTerminal.h"

#include <cctype>
#include <cstdio>
#include <string>

#include "ZOK/app/appConsole.h"
#include "ZOK/lua/luaBase.h"
#include "ZOK/lua/luaPoint.h"
#include "ZOK/lua/luaWatchdog.h"
#include "ZOK/lua/luaVars.h"
#include "ZUB/core/crUtf8.h"

namespace ZOK {

namespace {

namespace T = ZUB::Terminal;

const char* const s_aKbNames[] = {"KbdChar", "KbdKeyUp", "KbdKeyDown"};
// Indexed by event kind, so the order must follow the kind constants up to kMouseMButtonDblClk.
// OnMouse names the wheel by its direction instead of from this table.
const char* const s_aMouseNames[] = {"MouseMove",        "MousePos",           "",
                                     "LButtonDown",      "LButtonUp",          "LButtonDoubleClick",
                                     "RButtonDown",      "RButtonUp",          "RButtonDoubleClick",
                                     "MButtonDown",      "MButtonUp",          "MButtonDoubleClick"};
const char* const s_aSysNames[] = {"SystemSize", "SystemActivate", "SystemInactivate"};

// Pushes the handler's arguments; returns their count.
using PushArgsFn = int (*)(lua_State* L, const char* szName, const void* pEvent);

// Offers one event to terminal[szHandler] under the script lock; szName is
// null for kinds the scripts do not see. 0 when the handler returned "break".
// A handler that is not defined is skipped; one that fails shows its error
// text on the console, and the event goes on.
int Forward(const char* szHandler, const char* szName, PushArgsFn pfnPush, const void* pEvent)
{
    Platform::CSLock lock(g_LuaLock);
    lua_State* L = g_L;
    if (!L)
        return 1;
    const int nTop = lua_gettop(L);
    lua_pushstring(L, "terminal");
    lua_rawget(L, LUA_GLOBALSINDEX);
    if (!szName || !lua_istable(L, -1)) {
        lua_settop(L, nTop);
        return 1;
    }
    PushErrorHandler(L, "__pcall_error_handler");
    lua_insert(L, -2);
    // From an empty stack: the table lands at 1, then the error handler is moved below it, leaving
    // the handler at 1 and the table at 2, so nHandlerIndex is 1. The function goes to 3 and its
    // arguments above it.
    const int nHandlerIndex = lua_gettop(L) - 1;
    lua_pushstring(L, szHandler);
    lua_rawget(L, -2);

    // An optional handler the scripts leave undefined lets the event go on
    // without a word.
    if (!lua_isfunction(L, -1)) {
        lua_settop(L, nTop);
        return 1;
    }
    char szFailure[1024];
    bool bFailed = false;
    const int nArgs = pfnPush(L, szName, pEvent);
    // A nil error handler must become index 0, which tells lua_pcall to use none.
    const int nHandler = lua_isnil(L, nHandlerIndex) ? 0 : nHandlerIndex;
    const std::string callback = std::string("terminal.") + szHandler;
    // The callback text is declared first so that it outlives the watch, which keeps the pointer
    // for its error message. The watch also ends before the lock is released.
    ScriptCallWatch watch(L, callback.c_str());
    if (lua_pcall(L, nArgs, 1, nHandler) != 0) {
        // The script's own error text tells what went wrong and where.
        const char* szError = lua_isstring(L, -1) ? lua_tostring(L, -1) : "no error text";
        std::snprintf(szFailure, sizeof szFailure, "Error while handling '%s' message: %s", szName, szError);
        bFailed = true;
    }
    lua_remove(L, nHandlerIndex);

    int nResult = 1;
    if (bFailed) {
        ConsoleLogError(szFailure);
    } else if (lua_type(L, -1) != LUA_TSTRING && lua_type(L, -1) != LUA_TNUMBER) {
        // lua_pcall was asked for one result, so a handler that returns nothing arrives here with
        // nil. That, or a boolean, is reported and the event still goes on; a handler must return
        // a string or a number to avoid the report.
        char szLine[256];
        std::snprintf(szLine, sizeof szLine, "Unexpected result(%s) in function %s", "no value", szHandler);
        ConsoleLogError(szLine);
    } else {
        size_t nLength = 0;
        const char* sz = lua_tolstring(L, -1, &nLength);
        nResult = (nLength == 5 && std::string(sz, nLength) == "break") ? 0 : 1;
    }
    lua_settop(L, nTop);
    return nResult;
}

int PushKbArgs(lua_State* L, const char* szName, const void* pEvent)
{
    const T::KbEvent& e = *static_cast<const T::KbEvent*>(pEvent);
    lua_pushstring(L, szName);
    const char16_t text[2] = {static_cast<char16_t>(e.m_nChar), 0};
    lua_pushstring(L, ZUB::WideToUtf8String(text).c_str());
    lua_pushnumber(L, e.m_nVirtualKey);
    lua_pushboolean(L, e.m_nRepeat != 0);
    return 4;
}

int PushMouseArgs(lua_State* L, const char* szName, const void* pEvent)
{
    const T::Event& e = *static_cast<const T::Event*>(pEvent);
    lua_pushstring(L, szName);
    // The point counts as one value, so the handler gets two arguments. The wheel amount is not
    // among them; only the event's name tells the direction.
    PushPointCoords(L, e.m_nX, e.m_nY, ZUB::kNoZ);
    return 2;
}

int PushSysArgs(lua_State* L, const char* szName, const void*)
{
    lua_pushstring(L, szName);
    return 1;
}

int IsKeyPressedLua(lua_State* L)
{
    int nKey = 0;
    if (LuaArgs a = GetArgs(L, nKey); a.error) {
        LuaReportError(L, a.error);
        return PushBool(L, false);
    }
    return PushBool(L, T::IsKeyDown(nKey));
}

int IsKeyToggledLua(lua_State* L)
{
    int nKey = 0;
    if (LuaArgs a = GetArgs(L, nKey); a.error) {
        LuaReportError(L, a.error);
        return PushBool(L, false);
    }
    return PushBool(L, T::IsKeyToggled(nKey));
}

int IsLRMMouseButtonPressedLua(lua_State* L)
{
    lua_pushboolean(L, T::IsLButtonDown());
    lua_pushboolean(L, T::IsRButtonDown());
    lua_pushboolean(L, T::IsMButtonDown());
    return 3;
}

int GetMousePosLua(lua_State* L)
{
    return PushPoint(L, T::GetLastMousePos());
}

int SetMousePosLua(lua_State* L)
{
    ZUB::Point* p = nullptr;
    if (LuaArgs a = GetArgs(L, p); a.error) {
        LuaReportError(L, a.error);
        return 0;
    }
    T::SetMousePos(p->x, p->y);
    return 0;
}

const luaL_Reg s_aTerminalFunctions[] = {
    {"IsKeyPressed", IsKeyPressedLua},
    {"IsKeyToggled", IsKeyToggledLua},
    {"IsLRMMouseButtonPressed", IsLRMMouseButtonPressedLua},
    {"GetMousePos", GetMousePosLua},
    {"SetMousePos", SetMousePosLua},
    {nullptr, nullptr},
};

} // namespace

int CLuaTerminalTarget::OnKeyboard(const T::KbEvent& event)
{
    const bool bKnown = event.m_nKind >= 0 && event.m_nKind <= T::kKbKeyDown;
    return Forward("KbEvent", bKnown ? s_aKbNames[event.m_nKind] : nullptr, PushKbArgs, &event);
}

int CLuaTerminalTarget::OnMouse(const T::Event& event)
{
    if (event.m_nKind == T::kMouseMove && g_ReceiveMouseMove.m_nValue == 0)
        return 1;
    const char* szName = nullptr;
    // The wheel is tested before the table lookup because its name depends on the sign: 1 gives
    // MouseWheelForward, while 0 and -1 give MouseWheelBack.
    if (event.m_nKind == T::kMouseWheel)
        szName = event.m_nValue > 0 ? "MouseWheelForward" : "MouseWheelBack";
    else if (event.m_nKind >= 0 && event.m_nKind <= T::kMouseMButtonDblClk)
        szName = s_aMouseNames[event.m_nKind];
    return Forward("MouseEvent", szName, PushMouseArgs, &event);
}

int CLuaTerminalTarget::OnSystem(int nKind)
{
    const bool bKnown = nKind >= 0 && nKind <= T::kSysDeactivate;
    return Forward("SysEvent", bKnown ? s_aSysNames[nKind] : nullptr, PushSysArgs, nullptr);
}

void RegisterTerminalLua(lua_State* L)
{
    RegisterLuaFunctions(L, "terminal", s_aTerminalFunctions);
    for (const auto& [name, nCode] : T::GetKeyMap()) {
        // The first character keeps its case and the rest become lower case, so "PAGEUP" gives
        // vkPageup. An empty name, or one with a character that is not a letter or digit, such as
        // "Page Up", sets no constant.
        std::string constName = "vk";
        bool bUsable = !name.empty();
        for (size_t i = 0; i < name.size() && bUsable; ++i) {
            // isalnum and tolower are undefined for negative values other than EOF, which a plain
            // char above 127 can be.
            const unsigned char c = static_cast<unsigned char>(name[i]);
            bUsable = std::isalnum(c) != 0;
            constName += static_cast<char>(i == 0 ? c : std::tolower(c));
        }
        if (bUsable)
            SetConstInt(L, constName.c_str(), nCode);
    }
}

} // namespace ZOK
