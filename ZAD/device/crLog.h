// The renderer's log: its channels and the two reporting functions.
//
// LogDXError reports a failed device call: the message, then the name of
// the result, as an error line on the "DX9" channel. LogFatalError reports a
// failure the player must hear of: the fixed translatable line below goes
// through ZUB::DebugPrint (which ends the program through the application's
// fatal-error hook when one is installed). Both keep the most recent
// message in one 8 KB buffer shared by all threads; formatting into it is
// bounded (a longer message is cut) and done under a lock.
//
// Channels (all start enabled): "DX9" and "ZAD" (flags 5), "CreateRT"
// (flags 5); the range lists report on the base library's "Core" channel,
// other renderer modules on "Debug".
#pragma once

#include <string>

#include "Platform/Gfx/gfxTypes.h"
#include "ZUB/core/crDebug.h"

namespace ZAD {

extern ZUB::DebugCategory g_dcDX9;
extern ZUB::DebugCategory g_dcZAD;
extern ZUB::DebugCategory g_dcCreateRT;

constexpr size_t kLogBufferSize = 8192;

// The player-facing line of LogFatalError.
extern const char* const kFatalVideoCardLine;

void LogDXError(gfx::Result result, const char* szFormat, ...) __attribute__((format(printf, 2, 3)));
void LogFatalError(const char* szFormat, ...) __attribute__((format(printf, 1, 2)));
// A copy of the message buffer (the most recent message).
std::string GetLastRendererMessage();

} // namespace ZAD
