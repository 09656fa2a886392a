// Pieces of the crash report that the tests reach directly.
#pragma once

#include <cstddef>

namespace ZUB {
namespace Debug {

// Reads a whole text file (such as /proc/self/maps, whose size is not known
// before it is read) with system calls only, for the signal handler: at most
// nSize - 1 bytes, always followed by a NUL. The bytes read, or -1 when the
// file cannot be opened or there is no room.
long ReadTextForReport(const char* szPath, char* pBuffer, size_t nSize);

} // namespace Debug
} // namespace ZUB
