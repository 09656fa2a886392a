// Small helpers shared by the base library's tests.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

namespace ZUBTest {

// The whole file as bytes; empty when it cannot be read.
inline std::string ReadText(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

} // namespace ZUBTest
