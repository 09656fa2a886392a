// The host's assert raises no error: it prints "Assert failed", the message
// and a stack dump on the console and lets the script go on. A fixture that
// runs scripts passes each console line to WatchScriptAsserts, which fails
// the running test at the end of every such dump, with the dump (message
// and script line) as the failure text.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace ZOKTest {

inline void WatchScriptAsserts(const char* szLine)
{
    static std::string s_Dump;
    static bool s_bInDump = false;
    if (std::strcmp(szLine, "Assert failed") == 0) {
        s_bInDump = true;
        s_Dump.clear();
    }
    if (!s_bInDump)
        return;
    s_Dump += szLine;
    s_Dump += '\n';
    if (std::strstr(szLine, "End of stack dump")) {
        s_bInDump = false;
        ADD_FAILURE() << "a script assert failed:\n" << s_Dump;
    }
}

} // namespace ZOKTest
