// The generation of the intern table (crString.h), for code that keeps
// interned pointers aside between calls.
#pragma once

#include <cstdint>

namespace ZUB {

// A number that changes whenever ShutdownInternTable frees the interned
// copies: a pointer kept aside stays valid while the number stays the same.
uint32_t GetInternGeneration();

} // namespace ZUB
