// The debugger-output channel: text for a developer watching the process.
#pragma once

namespace Platform {

// Writes text to standard error when a debugger is tracing the process;
// otherwise does nothing. A terminal alone does not count: the console
// stand-in already shows the program's lines there, once each.
void DebugOutput(const char* szText);

// True when a debugger is tracing this process.
bool IsDebuggerPresent();

// Forces DebugOutput on or off regardless of what is attached (tests and
// tools); -1 restores the automatic choice.
void SetDebugOutputMode(int nMode);

} // namespace Platform
