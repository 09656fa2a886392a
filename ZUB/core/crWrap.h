// 32-bit sums and differences that wrap around instead of overflowing: for
// millisecond counters and coordinates, which are compared by their
// differences and may be set anywhere by a script or a save.
#pragma once

#include <cstdint>

namespace ZUB {

inline int32_t WrapAdd(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }
inline int32_t WrapSub(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)); }

} // namespace ZUB
