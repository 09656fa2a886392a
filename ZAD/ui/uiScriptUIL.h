// The script table "UIL" and the script renderer of the interface layer.
#pragma once

#include <string>

#include "ZAD/ui/zadUIL.h"
#include "extern/lua/lua.hpp"

namespace ZOK {

// Calls a global script function by name, under the game lock, whenever
// the interface rebuilds its commands; a script error goes to the console.
class CUilLuaRenderer : public ZAD::IUILRenderer {
public:
    CUilLuaRenderer(lua_State* L, const char* szFunction);
    void Render() override;

private:
    lua_State* m_L;
    std::string m_Function;
};

// Registers the table "UIL" and the renderer that calls "RenderUIL" at
// layer -1.
void RegisterUILLua(lua_State* L);

} // namespace ZOK
