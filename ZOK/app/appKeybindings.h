// Key bindings: the scripts' global table "keybindings" maps combination
// names ("ctrl-shift-F1", "-shift-A" for a release, "MouseWheelUp") to
// functions. CKeybindings is a terminal target that turns each keyboard event
// and wheel step into candidate names and calls the first bound function
// that accepts it. Bindings act only while active: the game start switches
// them on, the game stop off, and the scripts may switch them in between.
#pragma once

#include <string>

#include "ZUB/core/crTerminal.h"
#include "extern/lua/lua.hpp"

namespace ZOK {

class CKeybindings : public ZUB::Terminal::Target {
public:
    // The key codes the wheel steps are looked up as.
    static constexpr int kWheelUpCode = 0xFFDE101;
    static constexpr int kWheelDownCode = 0xFFDE102;

    ~CKeybindings() override;
    // 0 when a binding consumed the event, 1 to pass it on.
    int OnKeyboard(const ZUB::Terminal::KbEvent& event) override;
    // A wheel step becomes a key press of the wheel codes; other mouse
    // events pass.
    int OnMouse(const ZUB::Terminal::Event& event) override;
    int OnSystem(int nKind) override;

    bool m_bActive = false;
};

// Created by the game-system set-up, deleted at the teardown.
extern CKeybindings* g_pKeybindings;

namespace Keybindings {
void SetActive(bool bActive);
bool IsActive();
} // namespace Keybindings

// Calls keybindings[name]: false when there is no such function or it raised
// an error (reported) or returned false; true for nil or any true value.
bool CallKeybinding(const char* szName);
// Tries the prefix with each of the event's key names, then with its typed
// character (low byte only).
bool TryKeyName(const std::string& prefix, const ZUB::Terminal::KbEvent& event);

// Where the modifiers' state is read (the terminal's by default; null
// restores it); returns the previous reader. For tests.
using KeyStateReader = bool (*)(int nVirtualKey);
KeyStateReader SetKeyStateReader(KeyStateReader pfnReader);

int l_AreKeybindingsActive(lua_State* L);
int l_KeybindingsActivate(lua_State* L);

} // namespace ZOK
