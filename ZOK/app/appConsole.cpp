#include "ZOK/app/appConsole.h"

#include <cstdio>

#include "ZUB/core/crDebug.h"

namespace {

ZUB::DebugCategory g_dcConsole(5, "Console");
ZOK::ConsoleSink s_pSink = nullptr;

void Show(const char* szText, bool bError)
{
    if (!szText)
        szText = "";
    if (s_pSink) {
        s_pSink(szText, bError);
        return;
    }
    std::fputs(szText, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

namespace ZOK {

void ConsoleEcho(const char* szText) { Show(szText, false); }

void ConsoleEchoError(const char* szText) { Show(szText, true); }

void ConsoleLogError(const char* szText)
{
    Show(szText, true);
    ZUB_LOG_ERROR(g_dcConsole, "%s", szText ? szText : "");
}

void SetConsoleSink(ConsoleSink sink) { s_pSink = sink; }

} // namespace ZOK
