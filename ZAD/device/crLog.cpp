/*
 * Formats renderer messages into one static buffer guarded by s_Mutex. LogDXError adds the
 * result's name and logs the text; LogFatalError leaves its text there for GetLastRendererMessage
 * and prints only the fixed line.
 */
#include "ZAD/device/crLog.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace ZAD {

ZUB::DebugCategory g_dcDX9(5, "DX9");
ZUB::DebugCategory g_dcZAD(5, "ZAD");
ZUB::DebugCategory g_dcCreateRT(5, "CreateRT");

const char* const kFatalVideoCardLine =
    "[[ZOK_1650][You need a supported DX9-compatible video card with a recent driver to play this game. Check our "
    "web site for a list of supported chipsets.][]]";

namespace {

std::mutex s_Mutex;
char s_szBuffer[kLogBufferSize];

// Formats into the buffer, cutting what does not fit; returns the length.
size_t FormatInto(const char* szFormat, va_list args)
{
    const int n = std::vsnprintf(s_szBuffer, sizeof(s_szBuffer), szFormat, args);
    if (n < 0) {
        s_szBuffer[0] = '\0';
        return 0;
    }
    // vsnprintf returns the length the full text would have, so 9000 is cut to 8191 here and the
    // caller can append at that offset within the buffer.
    return std::min<size_t>(size_t(n), sizeof(s_szBuffer) - 1);
}

} // namespace

void LogDXError(gfx::Result result, const char* szFormat, ...)
{
    std::lock_guard<std::mutex> lock(s_Mutex);
    va_list args;
    va_start(args, szFormat);
    const size_t n = FormatInto(szFormat, args);
    va_end(args);
    if (result != gfx::Result::Ok)
        std::snprintf(s_szBuffer + n, sizeof(s_szBuffer) - n, " '%s'.\n", gfx::ResultName(result));
    ZUB_LOG_ERROR(g_dcDX9, "%s", s_szBuffer);
}

void LogFatalError(const char* szFormat, ...)
{
    {
        std::lock_guard<std::mutex> lock(s_Mutex);
        va_list args;
        va_start(args, szFormat);
        FormatInto(szFormat, args);
        va_end(args);
    }
    // The lock is already released, so code reached from DebugPrint can call
    // GetLastRendererMessage without waiting on a mutex this thread holds.
    if (g_dcZAD.m_bEnabled)
        ZUB::DebugPrint("%s", kFatalVideoCardLine);
}

std::string GetLastRendererMessage()
{
    std::lock_guard<std::mutex> lock(s_Mutex);
    return s_szBuffer;
}

} // namespace ZAD
