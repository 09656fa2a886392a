// The log's two entries for the crash handler, which runs in a signal
// handler: both are async-signal-safe (no allocation, no waiting on the
// log's lock, which is taken only when free).
#pragma once

#include <cstddef>

namespace ZUB {
namespace Debug {

// Writes the text to the log file after what the log buffered.
void WriteLogFromSignal(const char* pText, size_t nLength);
// Done without waiting for the log's lock: the closing report, the buffer,
// and the file closed.
void DoneFromSignal();

} // namespace Debug
} // namespace ZUB
