// Until the application object is part of the program, the run sequence
// uses these: no configuration, no per-frame hook, the session and realm of
// the world model, the built-in version and the base library's application
// name.
#include "ZOK/app/appGameLink.h"

#include "ZOK/world/geRealm.h"
#include "ZOK/world/geSession.h"
#include "ZUB/core/crSystem.h"
#include "ZUB/core/crVersion.h"

namespace ZOK {

bool g_bDeveloper = false;
bool g_bSoundFailureSeen = false;

ZUB::IIni* GetGameConfig() { return nullptr; }

bool CallAppOnFrame() { return true; }

void SetAppWaitCursor(bool) {}

GameSession* CreateSessionForGame() { return new GameSession(); }

Realm* CreateRealmForFolder(const char* szFolder) { return new Realm(szFolder); }

const char* GetProgramVersionText()
{
    static ZUB::RCPtr<ZUB::IVersion> s_pVersion;
    if (!s_pVersion)
        ZUB::LoadVersionFromText(s_pVersion, nullptr);
    return s_pVersion->GetLongText();
}

const char* GetApplicationKey() { return ZUB::GetApplicationName().c_str(); }

ZUB::ErrorCategory WriteSoundFailureMarker() { return nullptr; }

} // namespace ZOK
