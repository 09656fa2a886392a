// The script console as far as the engine's lower layers use it: one line
// at a time, as information or as an error. Until the in-game console
// exists the lines go to standard output, or to the sink a headless host
// installs.
#pragma once

namespace ZOK {

// A console line without writing it to the log.
void ConsoleEcho(const char* szText);
// The same for an error line (shown as an error, not logged).
void ConsoleEchoError(const char* szText);
// An error line on the console that is also written to the log as an error.
void ConsoleLogError(const char* szText);

// Receives every console line instead of standard output; null restores
// standard output. Used by hosts without a window, such as the script tests.
using ConsoleSink = void (*)(const char* szText, bool bError);
void SetConsoleSink(ConsoleSink sink);

} // namespace ZOK
