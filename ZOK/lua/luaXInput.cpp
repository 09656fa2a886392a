/*
 * Gives the scripts a table, XInput, through which they read the pads and set their rumble. The
 * functions share one service pointer, set through SetLuaXInput and tested at each call, so the
 * table may be registered before the service is there. A pad's state is copied from the service
 * into a local and then turned into a fresh Lua table, so a script never holds the service's own
 * data.
 */
#include "ZOK/lua/luaXInput.h"

#include "ZOK/lua/luaBase.h"
#include "ZUB/core/crPoint.h"

namespace ZOK {

namespace {

ZUB::RCPtr<ZUB::IXInput> s_pXInput;

struct ButtonField {
    const char* m_szName;
    uint16_t m_nMask;
};

const ButtonField s_aButtons[] = {
    {"Up", Platform::kPadDPadUp},
    {"Down", Platform::kPadDPadDown},
    {"Left", Platform::kPadDPadLeft},
    {"Right", Platform::kPadDPadRight},
    {"Start", Platform::kPadStart},
    {"Back", Platform::kPadBack},
    {"LeftThumbClick", Platform::kPadLeftThumb},
    {"RightThumbClick", Platform::kPadRightThumb},
    {"LeftShoulder", Platform::kPadLeftShoulder},
    {"RightShoulder", Platform::kPadRightShoulder},
    {"A", Platform::kPadA},
    {"B", Platform::kPadB},
    {"X", Platform::kPadX},
    {"Y", Platform::kPadY},
};

void PushPadState(lua_State* L, const Platform::PadState* s)
{
    // Nil still fills a stack slot, so GetStateLua can return two results whichever of its states
    // is absent.
    if (!s) {
        lua_pushnil(L);
        return;
    }
    lua_newtable(L);
    lua_pushnumber(L, s->m_nPacket);
    lua_setfield(L, -2, "packetId");
    // Only held buttons get a key. With A and Start held the table has A = true and Start = true,
    // while B reads as nil, which a script's test takes as false.
    for (const ButtonField& b : s_aButtons)
        if (s->m_nButtons & b.m_nMask) {
            lua_pushboolean(L, 1);
            lua_setfield(L, -2, b.m_szName);
        }
    lua_pushnumber(L, s->m_nLeftTrigger);
    lua_setfield(L, -2, "LeftTrigger");
    lua_pushnumber(L, s->m_nRightTrigger);
    lua_setfield(L, -2, "RightTrigger");
    // Must leave exactly one value on the stack, since the setfield after it expects the table at
    // -2.
    PushPointCoords(L, s->m_nLeftX, s->m_nLeftY, ZUB::kNoZ);
    lua_setfield(L, -2, "LeftThumb");
    PushPointCoords(L, s->m_nRightX, s->m_nRightY, ZUB::kNoZ);
    lua_setfield(L, -2, "RightThumb");
}

int IsEnabledLua(lua_State* L)
{
    if (LuaArgs a = GetArgs(L); a.error) {
        LuaReportError(L, a.error);
        return 0;
    }
    return PushBool(L, s_pXInput.Get() != nullptr);
}

int MaxControllersLua(lua_State* L)
{
    if (LuaArgs a = GetArgs(L); a.error) {
        LuaReportError(L, a.error);
        return 0;
    }
    return PushNumber(L, s_pXInput ? s_pXInput->GetPadCount() : 0);
}

int IsControllerConnectedLua(lua_State* L)
{
    int nPad = 0;
    if (LuaArgs a = GetArgs(L, nPad); a.error) {
        LuaReportError(L, a.error);
        return PushBool(L, false);
    }
    return PushBool(L, s_pXInput && s_pXInput->IsConnected(nPad));
}

int GetStateLua(lua_State* L)
{
    int nPad = 0;
    if (LuaArgs a = GetArgs(L, nPad); a.error) {
        LuaReportError(L, a.error);
        return 0;
    }
    if (!s_pXInput)
        return 0;
    // Copies keep the first state intact even if a later service call reuses the storage behind
    // its pointer.
    Platform::PadState latched = {}, live = {};
    const Platform::PadState* pLatched = nullptr;
    const Platform::PadState* pLive = nullptr;
    // With four pads, 0 to 3 pass; -1 or 4 skips the service and yields two nils.
    if (nPad >= 0 && nPad < s_pXInput->GetPadCount()) {
        s_pXInput->Update(nPad);
        if (const Platform::PadState* p = s_pXInput->GetState(nPad)) {
            latched = *p;
            pLatched = &latched;
        }
        if (const Platform::PadState* p = s_pXInput->GetStateLive(nPad)) {
            live = *p;
            pLive = &live;
        }
    }
    PushPadState(L, pLatched);
    PushPadState(L, pLive);
    return 2;
}

int SetRumbleLua(lua_State* L)
{
    int nPad = 0, nLeft = 0, nRight = 0;
    if (LuaArgs a = GetArgs(L, nPad, nLeft, nRight); a.error) {
        LuaReportError(L, a.error);
        return 0;
    }
    if (s_pXInput)
        s_pXInput->SetVibration(nPad, static_cast<uint16_t>(nLeft), static_cast<uint16_t>(nRight));
    return 0;
}

const luaL_Reg s_aXInputFunctions[] = {
    {"IsEnabled", IsEnabledLua},
    {"MaxControllers", MaxControllersLua},
    {"IsControllerConnected", IsControllerConnectedLua},
    {"__GetState", GetStateLua},
    {"SetRumble", SetRumbleLua},
    {nullptr, nullptr},
};

} // namespace

void SetLuaXInput(ZUB::IXInput* pService)
{
    s_pXInput = pService;
}

ZUB::IXInput* GetLuaXInput()
{
    return s_pXInput.Get();
}

void RegisterXInputLua(lua_State* L)
{
    luaL_register(L, "XInput", s_aXInputFunctions);
    // luaL_register leaves the table on the stack; popping it keeps the caller's stack level.
    lua_pop(L, 1);
}

} // namespace ZOK
