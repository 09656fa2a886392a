/*
 * Turns key and wheel events into calls of Lua functions held in the global table "keybindings". A
 * wheel event is recast as a key press, so both kinds pass through OnKeyboard, which builds a
 * prefix from the held modifiers. TryKeyName joins it to the key's names and character, and
 * CallKeybinding runs the function found under that name. The event handlers return 0 when a
 * script took the event and 1 otherwise. Nothing is looked up unless the active flag on
 * g_pKeybindings's object is set.
 */
#include "ZOK/app/appKeybindings.h"

#include "Platform/ptVirtualKeys.h"
#include "ZOK/lua/luaBase.h"
#include "ZOK/lua/luaWatchdog.h"

#include <string>

namespace ZOK {

CKeybindings* g_pKeybindings = nullptr;

namespace {


KeyStateReader s_pfnKeyDown = ZUB::Terminal::IsKeyDown;

// Both prefixes are tried; the event is handled when either accepts it.
bool TryBoth(const std::string& marker, const char* szFirst, const char* szSecond,
             const ZUB::Terminal::KbEvent& event)
{
    const bool bFirst = TryKeyName(marker + szFirst, event);
    // Evaluated before the "or", so a script that defines both spellings gets both calls.
    const bool bSecond = TryKeyName(marker + szSecond, event);
    return bFirst || bSecond;
}

} // namespace

CKeybindings::~CKeybindings() = default;

int CKeybindings::OnKeyboard(const ZUB::Terminal::KbEvent& event)
{
    // Held across the lookup and the callback, as both work on the shared Lua state.
    Platform::CSLock lock(g_LuaLock);
    if (!m_bActive || (event.m_nKind != ZUB::Terminal::kKbKeyUp && event.m_nKind != ZUB::Terminal::kKbKeyDown))
        return 1;
    const int nKey = event.m_nVirtualKey;
    // A modifier never prefixes its own event: pressing Ctrl alone looks up its bare name, without
    // "ctrl-".
    const bool bCtrl = nKey != Platform::kVkControl && s_pfnKeyDown(Platform::kVkControl);
    const bool bShift = nKey != Platform::kVkShift && s_pfnKeyDown(Platform::kVkShift);
    const bool bAlt = nKey != Platform::kVkAlt && s_pfnKeyDown(Platform::kVkAlt);
    // Print Screen arrives only as a release, which counts as a press.
    const std::string marker = event.m_nKind == ZUB::Terminal::kKbKeyUp && nKey != Platform::kVkPrintScreen ? "-" : "";
    // The first match wins, so with all three modifiers held Alt is ignored. A release with Ctrl
    // and Shift down tries "-ctrl-shift-" and "-shift-ctrl-" plus the key name.
    bool bHandled;
    if (bCtrl && bShift)
        bHandled = TryBoth(marker, "ctrl-shift-", "shift-ctrl-", event);
    else if (bCtrl && bAlt)
        bHandled = TryBoth(marker, "ctrl-alt-", "alt-ctrl-", event);
    else if (bCtrl)
        bHandled = TryKeyName(marker + "ctrl-", event);
    else if (bAlt && bShift)
        bHandled = TryBoth(marker, "alt-shift-", "shift-alt-", event);
    else if (bShift)
        bHandled = TryKeyName(marker + "shift-", event);
    else if (bAlt)
        bHandled = TryKeyName(marker + "alt-", event);
    else
        bHandled = TryKeyName(marker, event);
    return bHandled ? 0 : 1;
}

int CKeybindings::OnMouse(const ZUB::Terminal::Event& event)
{
    if (event.m_nKind != ZUB::Terminal::kMouseWheel)
        return 1;
    // Held modifiers still apply, giving names such as "ctrl-MouseWheelUp". No release follows.
    const ZUB::Terminal::KbEvent key{ZUB::Terminal::kKbKeyDown, event.m_nValue > 0 ? kWheelUpCode : kWheelDownCode, 0,
                                     0};
    return OnKeyboard(key);
}

int CKeybindings::OnSystem(int) { return 1; }

void Keybindings::SetActive(bool bActive)
{
    // Without the object the request is dropped, not remembered.
    if (g_pKeybindings)
        g_pKeybindings->m_bActive = bActive;
}

bool Keybindings::IsActive() { return g_pKeybindings && g_pKeybindings->m_bActive; }

bool CallKeybinding(const char* szName)
{
    lua_State* L = g_L;
    if (!L)
        return false;
    const int nTop = lua_gettop(L);
    lua_getglobal(L, "keybindings");
    if (!lua_istable(L, -1)) {
        lua_settop(L, nTop);
        return false;
    }
    lua_getfield(L, -1, szName);
    if (!lua_isfunction(L, -1)) {
        lua_settop(L, nTop);
        return false;
    }
    bool bResult;
    const std::string callback = std::string("keybindings.") + szName;
    ZOK::ScriptCallWatch watch(L, callback.c_str());
    // A script error is reported and counts as not handled, so the caller goes on to its next
    // name.
    if (lua_pcall(L, 0, 1, 0) != 0) {
        LuaReportError(L, lua_tostring(L, -1));
        bResult = false;
    } else {
        // A callback that returns nothing yields nil and counts as handled; only an explicit false
        // (or an error) declines the event.
        bResult = lua_isnil(L, -1) || lua_toboolean(L, -1);
    }
    lua_settop(L, nTop);
    return bResult;
}

bool TryKeyName(const std::string& prefix, const ZUB::Terminal::KbEvent& event)
{
    std::string names;
    if (event.m_nVirtualKey == CKeybindings::kWheelUpCode)
        names = "MouseWheelUp";
    else if (event.m_nVirtualKey == CKeybindings::kWheelDownCode)
        names = "MouseWheelDown";
    else
        names = ZUB::Terminal::GetKeyName(event.m_nVirtualKey);
    // Names are comma-separated and tried in order until one accepts: "A,B" gives "A" (0 to 1),
    // then "B" from 2.
    for (size_t nAt = 0; nAt < names.size();) {
        size_t nEnd = names.find(',', nAt);
        if (nEnd == std::string::npos)
            nEnd = names.size();
        if (CallKeybinding((prefix + names.substr(nAt, nEnd - nAt)).c_str()))
            return true;
        nAt = nEnd + 1;
    }
    // Last resort, by typed character; only the low byte is used, so 0x0141 becomes "A".
    if (event.m_nChar)
        return CallKeybinding((prefix + char(event.m_nChar & 0xFF)).c_str());
    return false;
}

KeyStateReader SetKeyStateReader(KeyStateReader pfnReader)
{
    KeyStateReader pfnOld = s_pfnKeyDown;
    // Null restores the default reader; the returned old one lets a caller put it back.
    s_pfnKeyDown = pfnReader ? pfnReader : ZUB::Terminal::IsKeyDown;
    return pfnOld;
}

int l_AreKeybindingsActive(lua_State* L) { return PushBool(L, Keybindings::IsActive()); }

int l_KeybindingsActivate(lua_State* L)
{
    bool bActive;
    LuaArgs args = GetArgs(L, bActive);
    if (args.error) {
        LuaReportError(L, args.error);
        return 0;
    }
    Keybindings::SetActive(bActive);
    return 0;
}

} // namespace ZOK
