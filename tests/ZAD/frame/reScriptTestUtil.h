// The renderer's script tests: the engine's Lua state with the console
// captured, and configuration variables set by name and put back after.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "ZOK/app/appConsole.h"
#include "ZOK/lua/luaBase.h"
#include "ZOK/lua/luaSrp.h"
#include "ZOK/lua/luaVars.h"
#include "ZOK/objects/luaConstruction.h"

namespace zadtest {

// Registers the script state (made, no tables yet) as the program does:
// what the game application registers first, then the engine's tables and
// the renderer's steps (ZAD::InstallRendererScripts ran before).
inline void RegisterAsTheProgram()
{
    {
        Platform::CSLock lock(ZOK::g_LuaLock);
        lua_pushcfunction(ZOK::g_L, ZOK::OpenSrpModule);
        lua_call(ZOK::g_L, 0, 0);
        ZOK::RegisterLuaFunctions(ZOK::g_L, "game", ZOK::GetConstructionFunctions());
        ZOK::RegisterLuaFunctions(ZOK::g_L, "game", ZOK::GetBoidsFunctions());
    }
    ZOK::RegisterEngineLua();
}

inline std::vector<std::string>& ScriptConsole()
{
    static std::vector<std::string> s_Lines;
    return s_Lines;
}

class ScriptState {
public:
    ScriptState()
    {
        ZOK::SetConsoleSink([](const char* sz, bool bError) {
            ScriptConsole().push_back(std::string(bError ? "[error] " : "") + sz);
        });
        ScriptConsole().clear();
        m_bOk = ZOK::CreateLuaStateWithHeap(16) != nullptr;
        // Everything print writes is collected in the global "printed".
        Run("printed = {} print = function(s) printed[#printed + 1] = s end");
    }
    ~ScriptState()
    {
        for (auto it = m_Saved.rbegin(); it != m_Saved.rend(); ++it)
            if (auto* p = dynamic_cast<ZOK::LuaInt*>(ZOK::FindLuaVar(it->first.c_str())))
                p->m_nValue = it->second;
        if (m_bOk)
            ZOK::CloseLuaState();
        ZOK::SetConsoleSink(nullptr);
    }
    bool Ok() const { return m_bOk; }
    lua_State* L() const { return ZOK::g_L; }

    // Runs a chunk; false on a compile or run error.
    bool Run(const std::string& text) { return ZOK::RunLuaString(ZOK::g_L, text.c_str()); }
    // The value of an expression as text ("nil" for nil).
    std::string Eval(const std::string& expr)
    {
        Run("__result = tostring(" + expr + ")");
        lua_getglobal(ZOK::g_L, "__result");
        std::string s = lua_isstring(ZOK::g_L, -1) ? lua_tostring(ZOK::g_L, -1) : "";
        lua_pop(ZOK::g_L, 1);
        return s;
    }
    // Sets an integer configuration variable, restored when the state goes.
    void SetInt(const char* szName, int nValue)
    {
        auto* p = dynamic_cast<ZOK::LuaInt*>(ZOK::FindLuaVar(szName));
        ASSERT_NE(p, nullptr) << szName;
        m_Saved.emplace_back(szName, p->m_nValue);
        p->m_nValue = nValue;
    }
    static bool ConsoleHas(const std::string& text)
    {
        for (const std::string& line : ScriptConsole())
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }

private:
    bool m_bOk = false;
    std::vector<std::pair<std::string, int>> m_Saved;
};

} // namespace zadtest
