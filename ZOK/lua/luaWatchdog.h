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
#pragma once

#include <cstdint>

#include "extern/lua/lua.hpp"

namespace ZOK {

// Replaces coroutine.resume and coroutine.wrap of the state by the library's
// own behind a step that hands a watched call's hook to the coroutine it
// resumes (a library opening function: no arguments, no results).
int OpenWatchedCoroutines(lua_State* L);

// Milliseconds a watched call may run; 0 switches the watchdog off.
constexpr uint32_t kDefaultScriptTimeLimitMs = 5000;
void SetScriptTimeLimit(uint32_t nMilliseconds);
uint32_t GetScriptTimeLimit();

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
