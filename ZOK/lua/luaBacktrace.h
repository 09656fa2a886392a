// Script backtraces, stack dumps, the line trace and the debugger hooks.
//
// Call stacks print one "%s(%d)" line per level to the console (and the
// "Debug" channel). The line trace is a ring of the last 1000 script lines
// that ran, filled by a line hook the scripts install (LuaLineDebugHook);
// each entry keeps its own reference to the source name, so it stays valid
// after Lua has collected the function, and its line text is made and cached
// only when printed. The debugger interface keeps the stepping state and the
// breakpoint table for a debugger written in Lua and calls
// "g_LuaDebugger:Break()" when execution must stop. No lock of its own:
// everything runs under the game lock (the crash report reads the trace
// from its own context).
#pragma once

#include <string>

#include "extern/lua/lua.hpp"

namespace ZOK {

// Console dump of the call stack from nLevel between "--- Called from : ---"
// and "--- End of stack dump ---"; a dump caused while dumping prints nothing.
void DumpLuaStack(lua_State* L, int nLevel);
// One console line per level from nLevel.
void PrintLuaCallStack(lua_State* L, int nLevel);
// The same lines, each followed by a line break.
std::string GetLuaCallStack(lua_State* L, int nLevel);

// Records one executed line of the source named szSource.
void RecordLuaLine(const char* szSource, int nLine);
// Passes the text of each of the last n recorded lines, oldest first (n is
// clamped to 1..count).
void PrintLuaLines(int n, void (*pfnCallback)(const char* szLine));
// Forgets every recorded line.
void ClearLuaLines();
// The script part of the crash report (logged on the "Debug" channel).
void LuaPrintErrorInfo();
// Logs every value of the Lua stack on the "Debug" channel.
void LogLuaStackValues(lua_State* L);
void DumpLuaValue(lua_State* L, int nIndex, int nDepth, int nCounter);

// Entry points published for callers outside the scripts (crash report):
// the last n lines to the debugger output, the last line as text, the error
// info and the stack values. Set by RegisterBacktraceLua.
extern void (*g_pfnPrintLuaLinesToDebugger)(int n);
extern const char* (*g_pfnGetLastLuaLine)();
extern void (*g_pfnLuaPrintErrorInfo)();
extern void (*g_pfnLogLuaStackValues)(lua_State* L);

// Globals LuaLineDebugHook, LuaBacktrace and LuaBacktraceDump.
void RegisterBacktraceLua(lua_State* L);
// Globals DebuggerSetHook, DebuggerStep, DebuggerAddBreakpoint and
// DebuggerClearBreakpoints.
void RegisterDebuggerLua(lua_State* L);
// The hook DebuggerSetHook installs (call, return and line events).
void DebuggerHook(lua_State* L, lua_Debug* ar);

} // namespace ZOK
