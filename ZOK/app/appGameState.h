// The game state: what is loaded. The state word moves through
//   0 nothing -> 1 session ready -> 2 world loaded -> 3 realm loaded
//   -> 4 game running
// and every change of what is loaded goes through the operations below:
// the start and end of the game, the requests of the main loop (load,
// save, world change, realm switch) and the scripts' queries.
//
// Each operation checks the state it requires and returns null or
// "GameState Error", with "GameState Error -> detail" in the thread's error
// slot ("<>" for a call in the wrong state). A failed step leaves the state
// where it found it; steps done before it in a sequence are not undone.
//
// Used by the main thread; the main loop stops the game threads before a
// load or realm switch and holds the game lock around a save.
#pragma once

#include <string>

#include "ZOK/world/geRealms.h"
#include "ZOK/world/geSaveGame.h"
#include "ZUB/core/crDebug.h"

namespace ZOK {

class Realm;

extern const char* const g_szGameStateError; // "GameState Error"

// The save format version that persistence code consults while reading.
// The same integer as g_nSaveVersion (geSaveGame.h).
extern int& g_SavegameVersion;

class GameState {
public:
    enum : int { kNothing = 0, kSessionReady = 1, kWorldLoaded = 2, kRealmLoaded = 3, kGameRunning = 4 };

    GameState() = default;
    virtual ~GameState() = default;
    GameState(const GameState&) = delete;
    GameState& operator=(const GameState&) = delete;

    virtual ZUB::ErrorCategory Init();
    virtual ZUB::ErrorCategory Done();
    virtual ZUB::ErrorCategory LoadWorld(const char* szWorldFolder);
    virtual ZUB::ErrorCategory DoneWorld();
    virtual ZUB::ErrorCategory StartRealm(ZUB::InternedStr name);
    virtual ZUB::ErrorCategory StartRealmCaseInsensitive(const char* szName);
    virtual ZUB::ErrorCategory LoadSession(const char* szPath);
    virtual ZUB::ErrorCategory StartDefaultRealm();
    virtual ZUB::ErrorCategory DoneRealm();
    virtual ZUB::ErrorCategory StartGame();
    virtual ZUB::ErrorCategory StopGame();
    virtual ZUB::ErrorCategory LoadGame(const char* szFile);
    virtual ZUB::ErrorCategory SaveGame(const char* szFile);
    virtual void FillSavegameInfo(SavegameInfo& info);
    // After a new realm terrain was made in place: the editor gets the
    // realm again and reloads its brushes.
    void OnNewRealmTerrain();
    virtual bool CheckVersion(const SavegameInfo& info);

    // Checks a saved game without touching what is loaded: mounts it, reads
    // and checks its description, its world's "realms.xml" and that the
    // realm it holds is one of that world's, reads its whole state as a
    // load would (GameSession::CheckFile) and its camera, and unmounts it
    // again. Needs the game threads stopped or the game lock.
    ZUB::ErrorCategory ProbeSavedGame(const char* szFile);

    int GetState() const { return m_nState; }
    const RealmInfo* GetCurrentRealm() const { return m_pCurrentRealm; }
    std::string GetWorldFolder() const { return m_WorldFolder; }

private:
    ZUB::ErrorCategory StartRealmRecord(const RealmInfo* pInfo);
    // The checks of ProbeSavedGame on the save mounted at "AppData/Save".
    ZUB::ErrorCategory CheckMountedSave();

    int m_nState = kNothing;
    std::string m_WorldFolder;
    const RealmInfo* m_pCurrentRealm = nullptr;
};

extern GameState* g_pGameState;

} // namespace ZOK
