// Included by benchmarks that build and free large structures. On virtual
// machines where the first touch of a page costs tens of microseconds,
// glibc's habit of handing freed memory straight back to the system makes
// every iteration pay those faults again, and the figures measure the
// machine rather than the code. Freed memory is kept in the process instead,
// so that repeated iterations reuse pages already touched.
#pragma once

#include <malloc.h>

namespace {

struct KeepFreedMemory {
    KeepFreedMemory()
    {
        mallopt(M_MMAP_THRESHOLD, 32 << 20);
        mallopt(M_TRIM_THRESHOLD, 1 << 30);
    }
} s_KeepFreedMemory;

} // namespace
