// The scripts' side of the main window's input.
//
// CLuaTerminalTarget is a terminal target that offers keyboard, mouse and
// system events to the script handlers terminal.KbEvent, terminal.MouseEvent
// and terminal.SysEvent; a handler consumes its event by returning the exact
// string "break". Plain mouse moves reach the scripts only while
// terminal.ReceiveMouseMove is not 0, and they are dropped before any Lua
// work otherwise. Composition events of the input method are not offered.
//
// The table "terminal" also holds the input-state functions IsKeyPressed,
// IsKeyToggled, IsLRMMouseButtonPressed, GetMousePos and SetMousePos, and
// registration sets const.vk<Name> for every name of the key-name table.
#pragma once

#include "ZUB/core/crTerminal.h"
#include "extern/lua/lua.hpp"

namespace ZOK {

class CLuaTerminalTarget : public ZUB::Terminal::Target {
public:
    // 0 when the script handler consumed the event, else 1.
    int OnKeyboard(const ZUB::Terminal::KbEvent& event) override;
    int OnMouse(const ZUB::Terminal::Event& event) override;
    int OnSystem(int nKind) override;
};

// Registers the table "terminal" and the key-code constants.
void RegisterTerminalLua(lua_State* L);

} // namespace ZOK
