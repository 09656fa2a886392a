// Configuration variables shared with the scripts, and evaluation helpers.
//
// A module declares its tuning values as statics (LuaInt, LuaFloat, LuaStr)
// with a dotted name, a default and an optional change callback, and reads
// the value field directly. Each variable files itself by name in one
// registry during static initialisation (a later variable of the same name
// replaces the earlier entry); the scripts reach them through the globals
// EnumVars, GetVar, SetVar and Touch. The registry and its lock are created
// by the first variable and deleted by the application's shutdown
// (DeleteLuaVarRegistry), after which the variables' destructors skip it.
//
// The evaluation helpers run one chunk under the game lock and convert its
// single result, falling back to the caller's default.
#pragma once

#include <string>

#include "extern/lua/lua.hpp"

namespace ZOK {

class LuaVar;
using LuaVarCallback = void (*)(LuaVar* pVar);

class LuaVar {
public:
    // szName must stay valid for the variable's life (static text).
    LuaVar(const char* szName, LuaVarCallback pfnCallback);
    virtual ~LuaVar();
    LuaVar(const LuaVar&) = delete;
    LuaVar& operator=(const LuaVar&) = delete;

    // Takes the value from a stack slot; false when it does not convert. A
    // changed value sets the changed flag and calls the callback.
    virtual bool Set(lua_State* L, int nIndex) = 0;
    virtual void Push(lua_State* L) = 0;
    virtual const char* GetTypeName() = 0;

    // Marks the variable changed and calls the callback; the value stays.
    void Touch();

    const char* m_szName;
    LuaVarCallback m_pfnCallback;
    bool m_bChanged = false;

protected:
    void Changed();
};

class LuaInt : public LuaVar {
public:
    LuaInt(const char* szName, int nDefault, LuaVarCallback pfnCallback = nullptr)
        : LuaVar(szName, pfnCallback), m_nValue(nDefault)
    {
    }
    // A number; a string read with "%x" after 0x/0X, else "%d"; a boolean
    // as 1 or 0.
    bool Set(lua_State* L, int nIndex) override;
    void Push(lua_State* L) override;
    const char* GetTypeName() override { return "int"; }

    int m_nValue;
};

class LuaFloat : public LuaVar {
public:
    LuaFloat(const char* szName, float fDefault, LuaVarCallback pfnCallback = nullptr)
        : LuaVar(szName, pfnCallback), m_fValue(fDefault)
    {
    }
    // A number, or a string read with "%f". Pushes a "%.5f" string.
    bool Set(lua_State* L, int nIndex) override;
    void Push(lua_State* L) override;
    const char* GetTypeName() override { return "float"; }

    float m_fValue;
};

class LuaStr : public LuaVar {
public:
    LuaStr(const char* szName, const char* szDefault, LuaVarCallback pfnCallback = nullptr)
        : LuaVar(szName, pfnCallback), m_sValue(szDefault ? szDefault : "")
    {
    }
    // Only a value of Lua type string.
    bool Set(lua_State* L, int nIndex) override;
    void Push(lua_State* L) override;
    const char* GetTypeName() override { return "str"; }

    std::string m_sValue;
};

// The variable filed under that name, or null.
LuaVar* FindLuaVar(const char* szName);
// Deletes the registry and its lock (application shutdown).
void DeleteLuaVarRegistry();
// Registers EnumVars, Touch, GetVar and SetVar as globals.
void RegisterLuaVarsLua(lua_State* L);

// Conversions of a stack value shared by the variables and the evaluations.
bool LuaValueToInt(lua_State* L, int nIndex, int& out);
bool LuaValueToFloat(lua_State* L, int nIndex, float& out);

// Evaluate printf-formatted chunks in g_L under the game lock (the text
// must stay below 1024 characters); the default when the chunk fails or its
// result does not convert. A failure to compile or run is logged as
// "LuaEval %s" on the "Debug" channel.
int LuaEvalInt(int nDefault, const char* szFormat, ...) __attribute__((format(printf, 2, 3)));
float LuaEvalFloat(float fDefault, const char* szFormat, ...) __attribute__((format(printf, 2, 3)));
std::string LuaEvalString(const char* szDefault, const char* szFormat, ...) __attribute__((format(printf, 2, 3)));

// "terminal.ReceiveMouseMove": while 0 the terminal bridge does not pass
// mouse moves to the scripts.
extern LuaInt g_ReceiveMouseMove;

} // namespace ZOK
