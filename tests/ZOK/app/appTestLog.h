// The text of the log the test opened, written out first.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include "ZUB/core/crDebug.h"

namespace ZOKTest {

inline std::string CurrentLogText()
{
    ZUB::Debug::FlushLog();
    std::ifstream in(ZUB::Debug::GetLogFileName(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace ZOKTest
