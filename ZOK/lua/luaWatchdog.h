// The script watchdog: a call from the engine into the scripts (a frame
// callback, an event handler) that runs longer than the limit is stopped
// with a script error naming the callback, and the game goes on.
//
// While a ScriptCallWatch is alive the state runs with an instruction-count
// hook (unless the debugger or the profiler holds the hook); every few
// thousand instructions it compares the time since the outermost watch
// began with the limit and, once past it, raises the error, and again at
// every later instruction, so a loop that catches the error with pcall is
// ended at its first instruction outside the pcall. Coroutines made during
// the call inherit the hook; one made before (an object's thread made at
// start-up) takes it when it is resumed during the call, through the
// scripts' coroutine.resume and coroutine.wrap. The scripts run on the main
// thread under the script lock, so one watch runs at a time.
//
// Lua runs no hook inside a hook, a finaliser (__gc) or a message handler
// called for an error raised in either, and none inside a single C call;
// OpenWatchdogGuards closes those ways around the watch: the watchdog's
// hook cannot be cleared or replaced by the scripts while a watch runs
// (another hook on the thread is kept beside it: the profiler's is called
// from it, one that runs script code is held until the watch ends), a
// message handler is skipped once the watch has stopped the call, scripts
// cannot give a value a finaliser, and the string library's pattern
// functions are refused, with the watchdog's error, when the work they
// would do does not fit in the time the watch has left.
#pragma once

#include <cstdint>

#include "extern/lua/lua.hpp"

namespace ZOK {

// Replaces coroutine.resume and coroutine.wrap of the state by the library's
// own behind a step that hands a watched call's hook to the coroutine it
// resumes (a library opening function: no arguments, no results).
int OpenWatchedCoroutines(lua_State* L);

// Wraps the base, debug and string library functions named above (a
// library opening function, run after those libraries are open).
int OpenWatchdogGuards(lua_State* L);

// Sets a thread's hook as lua_sethook does. While a watch runs on the
// thread the watchdog's hook stays and this hook is kept beside it: one
// that runs no script code (bRunsScripts false: the profiler's) is called
// from the watchdog's hook, one that may (the debugger's) is held until the
// watch ends, since Lua would run that code with the hooks off.
void SetThreadHook(lua_State* L, lua_Hook hook, int nMask, int nCount, bool bRunsScripts);

// Puts the running watch on a coroutine about to be resumed by other means
// than the scripts' coroutine.resume and coroutine.wrap (the profiler's
// resume); a hook it has is kept beside the watchdog's as SetThreadHook
// keeps it. Nothing while no watch runs.
void WatchThread(lua_State* co);

// Replaces the message handler at nIndex (a function) by one that calls
// it unless the watchdog has stopped the call: Lua calls a message handler
// for the watchdog's own error inside the hook, where no hook runs.
void GuardMessageHandler(lua_State* L, int nIndex);

// Pushes a read-only view of the table at nIndex: reads go to the table,
// writes raise an error, and getmetatable of the view answers false. The
// engine hands its metatables to the scripts this way where a script could
// otherwise put a finaliser (__gc) into one.
void PushReadOnlyView(lua_State* L, int nIndex);

// Milliseconds a watched call may run; 0 switches the watchdog off.
constexpr uint32_t kDefaultScriptTimeLimitMs = 5000;
void SetScriptTimeLimit(uint32_t nMilliseconds);
uint32_t GetScriptTimeLimit();
// The milliseconds the running watched call has left (0 once its time is
// up), -1 when no watch runs: a library call that waits (socket.select)
// waits no longer, so the watchdog can stop the script in time.
int64_t ScriptTimeLeftMs();

// Watches the calls into the scripts made while it lives; nested watches
// belong to the outermost one. szCallback names the callback in the error
// ("terminal.OnRender") and must outlive the watch.
class ScriptCallWatch {
public:
    ScriptCallWatch(lua_State* L, const char* szCallback);
    ~ScriptCallWatch();
    ScriptCallWatch(const ScriptCallWatch&) = delete;
    ScriptCallWatch& operator=(const ScriptCallWatch&) = delete;

private:
    lua_State* m_L;
    bool m_bOutermost;
    bool m_bHooked;
};

} // namespace ZOK
