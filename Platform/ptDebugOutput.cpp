/*
 * Writes developer text to standard error if a forced mode, or else a tracing debugger, asks for
 * it.
 */
#include "Platform/ptDebugOutput.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Platform {

// Negative means automatic, 0 off and positive on.
static std::atomic<int> s_nMode{-1};

bool IsDebuggerPresent()
{
    // /proc/self/status names the tracing process; 0 means none.
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f)
        return false;
    char line[256];
    bool traced = false;
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, "TracerPid:", 10) == 0) {
            traced = std::atoi(line + 10) != 0;
            break;
        }
    }
    std::fclose(f);
    return traced;
}

static bool OutputWanted()
{
    int mode = s_nMode.load(std::memory_order_relaxed);
    if (mode >= 0)
        return mode != 0;
    // Checked once, on the first automatic query; a debugger attached later does not change the
    // answer, though SetDebugOutputMode still can.
    static const bool s_bAttached = IsDebuggerPresent();
    return s_bAttached;
}

void DebugOutput(const char* szText)
{
    if (szText && OutputWanted())
        std::fputs(szText, stderr);
}

void SetDebugOutputMode(int nMode)
{
    s_nMode.store(nMode, std::memory_order_relaxed);
}

} // namespace Platform
