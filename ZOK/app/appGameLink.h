// What the run sequence takes from the application object: the merged
// configuration, the per-frame hook, the wait cursor, the session and realm
// factories, the version and key that saved games carry, and the sound
// failure marker.
#pragma once

#include "ZUB/core/crDebug.h"

namespace ZUB {
class IIni;
class IPersistStream;
} // namespace ZUB

namespace ZOK {

class GameSession;
class Realm;

// The current merged configuration; null when "config.ini" was not loaded.
ZUB::IIni* GetGameConfig();
// The application's OnFrame; true without an application. Headless it is
// also false once the run's time limit has passed (see HeadlessTimeUp).
bool CallAppOnFrame();
// No display: the video driver is missing, "offscreen" or "dummy".
bool IsHeadless();
// Headless only, nobody can close a window: once "Game"/"QuitAfterSeconds"
// plus a grace of three seconds (30 seconds without the key) have passed
// since the first call for the current game (g_pGame; for the process while
// there is none), the run is over whether or not the scripts asked to quit.
// Always false with a display.
bool HeadlessTimeUp();
void SetAppWaitCursor(bool bOn);
GameSession* CreateSessionForGame();
// The application's own saved-game data; nothing without an application.
ZUB::ErrorCategory PersistAppDataForGame(ZUB::IPersistStream* pStream);
Realm* CreateRealmForFolder(const char* szFolder);
const char* GetProgramVersionText();
// Records why the run could not start or could not run the game (the
// first reason given wins); the program then ends with a non-zero exit
// status and says the reason on standard error. Also logged as an error.
void ReportRunFailure(const char* szFormat, ...) __attribute__((format(printf, 1, 2)));
// The message box of a failure that ends the run (ReportRunFailure says
// it): shown with a display, only logged without one.
void ShowFailureBox(const char* szCaption, const char* szText);
// A problem the run goes on past (a mistyped option, a missing file it was
// told to read): one line "<application>: warning: ..." on standard error,
// and the same in the log.
void ReportWarning(const char* szFormat, ...) __attribute__((format(printf, 1, 2)));
const char* GetApplicationKey();

extern bool g_bDeveloper;
extern bool g_bSoundFailureSeen;
ZUB::ErrorCategory WriteSoundFailureMarker();

} // namespace ZOK
