// What the run sequence takes from the application object: the merged
// configuration, the per-frame hook, the wait cursor, the session and realm
// factories, the version and key that saved games carry, and the sound
// failure marker.
#pragma once

#include "ZUB/core/crDebug.h"

namespace ZUB {
class IIni;
}

namespace ZOK {

class GameSession;
class Realm;

// The current merged configuration; null when "config.ini" was not loaded.
ZUB::IIni* GetGameConfig();
// The application's OnFrame; true without an application.
bool CallAppOnFrame();
void SetAppWaitCursor(bool bOn);
GameSession* CreateSessionForGame();
Realm* CreateRealmForFolder(const char* szFolder);
const char* GetProgramVersionText();
const char* GetApplicationKey();

extern bool g_bDeveloper;
extern bool g_bSoundFailureSeen;
ZUB::ErrorCategory WriteSoundFailureMarker();

} // namespace ZOK
