// The console bridge. The in-game console is drawn by the scripts (their
// table "UI"); the engine hands it lines through the writers below. Until
// the scripts report their console initialised ("UI"."IsInited") the lines
// queue, in order and with their kind, and are handed over at the first
// writer call after that (or at the flush of the game start). Lines of the
// two log writers also go to the "Console" log channel.
//
// Every line is also shown at once on the stand-in output (standard output,
// or the sink a headless host installs), so a program without a window and
// the script tests see what the console would.
//
// The writers run on whichever thread logs and take no lock of their own;
// the scripts are called only under the caller's game lock.
#pragma once

#include <cstddef>
#include <string>

#include "ZUB/core/crTerminal.h"

namespace ZOK {

enum ConsoleKind : int { kConsoleLogInfo = 0, kConsoleLogError = 1, kConsoleEcho = 2, kConsoleEchoError = 3 };

// An information line for the console and the log.
void ConsoleLogInfo(const char* szText);
// An error line for the console and the log.
void ConsoleLogError(const char* szText);
// A console line without writing it to the log.
void ConsoleEcho(const char* szText);
// The same for an error line; it does not flush the queue first.
void ConsoleEchoError(const char* szText);
// Hands every queued line over when the game object exists and the console
// is up; otherwise does nothing.
void FlushConsoleQueue();
// Number of queued lines.
size_t GetConsoleQueueSize();

// The scripts' console functions, called in protected mode; failures and
// missing functions are ignored.
void AddConsoleLog(const char* szText);
void ShowConsoleLog();
bool IsConsoleInited();
void DestroyConsole();

// Receives every console line as it is written; null restores standard
// output. Used by hosts without a window, such as the script tests.
using ConsoleSink = void (*)(const char* szText, bool bError);
void SetConsoleSink(ConsoleSink sink);

// The game's own keyboard target: Alt+F4 posts the quit message and is
// consumed; every other event is passed on.
class GameKeyboard : public ZUB::Terminal::Target {
public:
    int OnKeyboard(const ZUB::Terminal::KbEvent& event) override;
};

} // namespace ZOK
