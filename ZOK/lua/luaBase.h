// The script host: the engine's one Lua state, script running, the game
// lock, and the binding helpers every exported function uses.
//
// The state lives on a private heap: one block of [Engine] LuaMemory
// megabytes taken from the global allocator, with a TLSF pool over it that
// serves every allocation of the state (blocks are never shrunk). Libraries
// open in a fixed order (base with coroutine, table, package, string, the
// engine's profiler, os/io and table additions, debug, lfs, the engine's
// globals); Lua's own math, io and os are not opened. LuaSocket's core is
// preloadable as "socket.core". Registration of the script interface runs
// once at start-up as an ordered list of steps, then the start-up scripts.
//
// Script code runs under the game lock g_LuaLock; the functions here do not
// take it themselves (callers hold it, or run during start-up/shutdown).
//
// Binding helpers: an exported function reads its arguments with GetArgs
// (count and types checked) or ReadArgs (types only). On a bad call it
// passes the reader's text to LuaReportError, which prints it with the
// script position and a call-stack dump and raises no script error; the
// binding then returns normally. Error texts live in one shared 4096-byte
// buffer, valid until the next reader error.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "Platform/ptSync.h"
#include "ZUB/core/crStats.h"
#include "ZUB/core/crString.h"
#include "extern/lua/lua.hpp"

namespace ZUB {
struct Point;
struct Box;
} // namespace ZUB

namespace ZOK {

class GameObject;

// ---------------------------------------------------------------------------
// The state

extern lua_State* g_L;
// The game lock: serialises script execution and world updates. It is the
// base library's game lock (ZUB::GetGameLock), the one the terminal takes
// around its event dispatch, so script calls from input events and from the
// game threads exclude each other.
extern Platform::CriticalSection& g_LuaLock;

// Creates the engine's state (g_L) on a heap of [Engine] LuaMemory
// megabytes read from the merged configuration. A missing key, or a zero or
// too large value (more than 1024), is a start-up failure: null, with the
// reason in the thread's error slot under "Lua State Error" and on the log.
lua_State* CreateLuaState();
// The same with the heap size given (hosts without a configuration).
lua_State* CreateLuaStateWithHeap(int nMegabytes);
// Closes g_L and returns its heap.
void CloseLuaState();

// The state's allocation function (ud is always null).
void* LuaAlloc(void* ud, void* pBlock, size_t nOldSize, size_t nNewSize);
// Logs the error and the call stack ("Debug" channel); Lua then exits.
int LuaPanic(lua_State* L);

// Runs a file of the virtual file system in g_L. The lower-cased path is
// opened; the chunk is named with the path as given. szEnvTable, when not
// null, names a global table that becomes the chunk's environment. A file
// that cannot be opened or read gives false with the stack unchanged and
// nothing on the console (a file that exists but cannot be read, as in a
// damaged pack, is named with the reason in the log); a compile or run
// error is shown on the console and gives false,
// its message popped or left on top. On success the chunk's results stay on
// the stack.
bool RunLuaFile(const char* szPath, const char* szEnvTable, bool bPopErrorMessage);
// Runs a chunk given as text (named by the text); errors go to the console.
bool RunLuaString(lua_State* L, const char* szText);
// Pushes the raw global of that name (the scripts' message handler).
void PushErrorHandler(lua_State* L, const char* szName);
// Pushes globals[szTable][szFunction], or globals[szFunction] when szTable is
// null; nil when the table is nil.
void PushGlobalFunction(lua_State* L, const char* szTable, const char* szFunction);
// Calls a script function without arguments through "__pcall_error_handler";
// its number result, 0 on anything else.
int CallLuaIntFunction(const char* szTable, const char* szFunction, int& nResult);

// Registers the script interface in its fixed order and runs the start-up
// scripts "Data/ZOK/Global/pre_autorun.lua" and "Data/ZOK/Global/autorun.lua";
// true when "autorun.lua" ran without error.
bool RegisterEngineLua();
// The first line of the first error those two start-up scripts raised
// ("file:line: message"), empty when they ran cleanly; kept until they run
// again.
const std::string& GetStartupScriptError();
// Adds a function to the registration step named szWhat (as listed in
// luaBase.cpp), run after the step's own: how libraries the host does not
// link (the renderer's tables) take their place in the order. False for an
// unknown step; adding the same function twice adds it once.
bool AddRegistrationStep(const char* szWhat, lua_CFunction pfnOpen);
// A registration step that runs one registration function of the state,
// e.g. AddRegistrationStep("zad", RegistrationStep<RegisterZadLua>).
template <auto pfnRegister>
int RegistrationStep(lua_State* L)
{
    pfnRegister(L);
    return 0;
}

// The heap report: "Lua memory: %dK of %dK (%dK peak), %0.2f allocations per
// second\n". One instance lives while a state lives (GetLuaStatsSender),
// filed in the statistics senders' list under kOrderKey.
class CLuaStatsSender : public ZUB::StatsSender {
public:
    static constexpr int kOrderKey = 1200;

    CLuaStatsSender() : ZUB::StatsSender(kOrderKey) {}

    // Writes nothing for nFrameCount <= 0; returns the printed length, or
    // nBufferSize when the text did not fit.
    int GetStats(float fElapsedSeconds, void* pIgnored, int nFrameCount, char* szBuffer, int nBufferSize) override;

    int m_nAllocations = 0; // since the last report
    int m_nBytesInUse = 0;
    int m_nPeakBytes = 0;

private:
    int m_nLimitMB = -1;
};
CLuaStatsSender* GetLuaStatsSender();

// ---------------------------------------------------------------------------
// Argument readers

struct LuaArgs {
    const char* error; // null when every argument was read
    lua_State* L;
};

// Registry keys of the point and box metatables.
constexpr int kLuaPointMetatableKey = static_cast<int>(0xB8000001u);
constexpr int kLuaBoxMetatableKey = static_cast<int>(0xB8000002u);

// "Invalid number of arguments - %d expected, got %d" in the shared buffer.
const char* ArgCountError(lua_State* L, int nExpected);
// "\narg %d - '%s' expected, got '%s'." in the shared buffer.
const char* ArgTypeError(lua_State* L, int nIndex, const char* szExpected);

// Single-value readers: null, or the type error after storing the preset.
inline const char* GetArg(lua_State* L, int nIndex, int& out)
{
    if (lua_type(L, nIndex) != LUA_TNUMBER) {
        out = 0;
        return ArgTypeError(L, nIndex, "number");
    }
    out = static_cast<int>(lua_tointeger(L, nIndex));
    return nullptr;
}
inline const char* GetArg(lua_State* L, int nIndex, bool& out)
{
    if (lua_type(L, nIndex) != LUA_TBOOLEAN) {
        out = false;
        return ArgTypeError(L, nIndex, "boolean");
    }
    out = lua_toboolean(L, nIndex) != 0;
    return nullptr;
}
inline const char* GetArg(lua_State* L, int nIndex, const char*& out)
{
    if (lua_type(L, nIndex) != LUA_TSTRING) {
        out = nullptr;
        return ArgTypeError(L, nIndex, "string");
    }
    out = lua_tostring(L, nIndex);
    return nullptr;
}
const char* GetArg(lua_State* L, int nIndex, ZUB::InternedStr& out);
const char* GetArg(lua_State* L, int nIndex, GameObject*& out);
const char* GetArg(lua_State* L, int nIndex, ZUB::Point*& out);
const char* GetArg(lua_State* L, int nIndex, ZUB::Box*& out);
const char* GetArg(lua_State* L, int nIndex, std::vector<int>& out);
const char* GetArg(lua_State* L, int nIndex, std::vector<std::vector<int>>& out);
const char* GetArg(lua_State* L, int nIndex, std::map<int, int>& out);
const char* GetArg(lua_State* L, int nIndex, std::map<std::string, int>& out);
const char* GetArg(lua_State* L, int nIndex, std::vector<GameObject*>& out);
const char* GetArg(lua_State* L, int nIndex, std::vector<ZUB::Point>& out);

// Reads argument i into out_i after checking that exactly as many arguments
// were passed; stops at the first failing argument.
template <typename... T>
inline LuaArgs GetArgs(lua_State* L, T&... outs)
{
    LuaArgs result{nullptr, L};
    if (lua_gettop(L) != static_cast<int>(sizeof...(T))) {
        result.error = ArgCountError(L, static_cast<int>(sizeof...(T)));
        return result;
    }
    int nIndex = 1;
    (void)(... && ((result.error = GetArg(L, nIndex++, outs)) == nullptr));
    return result;
}

// The same without the count check: extra arguments are ignored and a
// missing one fails with "no value".
template <typename... T>
inline LuaArgs ReadArgs(lua_State* L, T&... outs)
{
    LuaArgs result{nullptr, L};
    int nIndex = 1;
    (void)(... && ((result.error = GetArg(L, nIndex++, outs)) == nullptr));
    return result;
}

// Reads the arguments of a function whose trailing ones may be left out:
// `required` first, then as many of `optional` as were passed, e.g.
//     GetArgsWithOptional(L, std::tie(pObject, pPoint), std::tie(nTime))
// Any other count fails as the full form's count check does.
template <typename... R, typename... O>
inline LuaArgs GetArgsWithOptional(lua_State* L, std::tuple<R&...> required, std::tuple<O&...> optional)
{
    constexpr int nRequired = static_cast<int>(sizeof...(R));
    constexpr int nAll = nRequired + static_cast<int>(sizeof...(O));
    LuaArgs result{nullptr, L};
    const int nCount = lua_gettop(L);
    if (nCount < nRequired || nCount > nAll) {
        result.error = ArgCountError(L, nAll);
        return result;
    }
    int nIndex = 1;
    std::apply([&](auto&... outs) { (void)(... && ((result.error = GetArg(L, nIndex++, outs)) == nullptr)); },
               required);
    // A failed required argument is the answer: reading on would clear it.
    if (result.error)
        return result;
    std::apply(
        [&](auto&... outs) {
            (void)(... && (nIndex > nCount || (result.error = GetArg(L, nIndex++, outs)) == nullptr));
        },
        optional);
    return result;
}

// "%s:%d: " for the calling script line, "function '%s' - " for the running
// C function ("?" when Lua knows no name), then the message.
std::string FormatLuaError(lua_State* L, const char* szMessage);
// Shows the formatted line as a console error (also logged) and dumps the
// call stack; raises no script error.
void LuaReportError(lua_State* L, const char* szMessage);
// Reports the argument readers' error and returns no values.
inline int LuaReportArgs(const LuaArgs& args)
{
    LuaReportError(args.L, args.error);
    return 0;
}

// Container conversions; false when the value is not a table (or, for the
// maps, holds an entry of the wrong type; for object lists, is no list).
bool LuaToIntVector(lua_State* L, int nIndex, std::vector<int>& out);
bool LuaToIntVectorVector(lua_State* L, int nIndex, std::vector<std::vector<int>>& out);
bool LuaToIntIntMap(lua_State* L, int nIndex, std::map<int, int>& out);
bool LuaToStringIntMap(lua_State* L, int nIndex, std::map<std::string, int>& out);
bool LuaToObjList(lua_State* L, int nIndex, std::vector<GameObject*>& out);
// One entry per array slot: a point value is copied, anything else leaves
// (0, 0, no height).
bool LuaToPointVector(lua_State* L, int nIndex, std::vector<ZUB::Point>& out);

// The payload of a userdata whose metatable is the registry entry under
// nKey (or szName); null otherwise. The stack is left as it was.
void* ToUserdataOfType(lua_State* L, int nIndex, int nKey);
void* ToUserdataByMetatable(lua_State* L, int nIndex, const char* szName);

// ---------------------------------------------------------------------------
// Pushing and registration

int PushNumber(lua_State* L, int nValue);
// Reports the error and returns the number 0.
inline int LuaReportZero(lua_State* L, const char* szError)
{
    LuaReportError(L, szError);
    return PushNumber(L, 0);
}
// The number argument at nIndex, truncated to int32; a script error when it is no number.
inline int32_t LuaCheckInt32(lua_State* L, int nIndex) { return static_cast<int32_t>(luaL_checknumber(L, nIndex)); }
int PushBool(lua_State* L, bool bValue);
int PushString(lua_State* L, const char* szText);
int PushIntVector(lua_State* L, const std::vector<int>& values);
// A null entry leaves its slot unset.
int PushCStringVector(lua_State* L, const std::vector<const char*>& values);
// New point and box values from their coordinates (PushPoint and PushBox of
// luaPoint.h take the engine types).
void PushPointCoords(lua_State* L, int nX, int nY, int nZ);
void PushBoxCoords(lua_State* L, int nMinX, int nMinY, int nMinZ, int nMaxX, int nMaxY, int nMaxZ);
// A table of new point values, t[i] for i = 1..n; the nested form is a table
// of such tables.
int PushPointVector(lua_State* L, const std::vector<ZUB::Point>& points);
int PushPointVectorVector(lua_State* L, const std::vector<std::vector<ZUB::Point>>& lists);
// Pushes game.g_Classes[szClass][szMember] (nil when the class is missing)
// and returns the stack top before the call, for lua_settop when done.
int PushClassMember(lua_State* L, const char* szClass, const char* szMember);
// const[szName] = nValue, creating the global "const" when needed.
void SetConstInt(lua_State* L, const char* szName, int nValue);

// Adds a null-terminated function table to the global table szTable
// (created when missing), or to the globals when szTable is null.
void RegisterLuaFunctions(lua_State* L, const char* szTable, const luaL_Reg* pFunctions);

} // namespace ZOK
