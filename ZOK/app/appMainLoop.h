// The main loop and the requests it serves.
//
// Each pass pumps the window messages, throttles while the window is in the
// background, runs the application's per-frame hook and, under the game
// lock while a realm is loaded, delivers the directory-change
// notifications and runs the scripts' per-frame functions, renders one
// frame and then serves
// at most one request, in this precedence: load a saved game, save, change
// the world, switch the realm; then the new-terrain request. Requests are
// posted by the scripts as the flags below with their parameters and served
// between frames: everything but the save runs with the game threads
// stopped, the save runs under the game lock.
//
// Flags are atomics: the scripts that post them run on the main thread or,
// under the game lock, on the game update thread. The request parameters
// (file name, world, realm) are written under the game lock and the loop
// reads them under it too.
//
// Failures: a failed realm switch or world change ends the game (the session
// is deleted and the loop returns). A failed load is different: the saved
// game is checked and read before anything of the running game is taken
// down, and when that fails "Loading of file failed" is logged and the
// running game goes on. A quit requested while a request is served is kept.
#pragma once

#include <atomic>
#include <deque>
#include <string>

#include "ZOK/app/appThreads.h"
#include "ZUB/core/crDebug.h"
#include "ZUB/core/crPoint.h"
#include "ZUB/core/crString.h"

namespace ZOK {

class Game;
class Realm;

extern std::atomic<bool> g_bLoadRequested;
extern std::atomic<bool> g_bGameLoading;
extern std::atomic<bool> g_bSaveRequested;
extern std::atomic<bool> g_bChangeWorldRequested;
extern std::atomic<bool> g_bChangingWorld;
extern std::atomic<bool> g_bChangeRealmRequested;
extern std::atomic<bool> g_bChangingRealm;
extern std::atomic<bool> g_bSettingNewTerrain;
// Request parameters; written and read under the game lock.
//
// A save and a load each keep their own file: a save asked while a load is
// pending (or the other way round) never takes the other's name. Saves wait
// in the order asked (at most kMaxPendingSaves); one load waits at a time,
// and the saves asked before it are served before it, those asked after it
// after it, so each file holds the game as it stood when its turn came in
// the order the scripts asked.
extern std::string g_LoadFile;
extern std::deque<std::string> g_SaveFiles;
extern size_t g_nSavesBeforeLoad;
constexpr size_t kMaxPendingSaves = 8;
extern std::string g_NewWorldFolder;
extern std::string g_NewWorldRealm;
extern ZUB::InternedStr g_NewRealmName;
// Why the last served load or save failed ("" when it did not); cleared by
// the next request. The scripts read them as the second result of
// IsGameLoading and HasSaveRequest.
extern std::string g_LoadFailure;
extern std::string g_SaveFailure;

struct NewRealmTerrainRequest {
    ZUB::Point m_Size{};
    int m_nHeight = 0;
    int m_nTerrainType = 0;
    std::string m_SaveName;
    std::string m_RealmFolder;
};
extern NewRealmTerrainRequest g_NewRealmTerrain;

// Stores the world target: the folder with a "/" appended when it is not
// empty and has none, and the realm name (empty: the default realm). The
// callers set the flags.
void RequestWorld(const char* szWorldFolder, const char* szRealm);
// Fills the new-terrain request, sets g_bSettingNewTerrain and requests the
// world and realm.
void RequestNewRealm(const char* szWorldFolder, const char* szRealm, const char* szSaveName,
                     const char* szRealmFolder, const ZUB::Point& size, int nHeight, int nTerrainType);
// Posts a save into the file, or a load of it; "" when posted, else the
// reason it cannot be served (also logged). Called under the game lock.
std::string PostSaveRequest(const std::string& file);
std::string PostLoadRequest(const std::string& file);

// Replaces the realm's terrain by a blank one for the new-terrain request:
// passability edits suspended around a fresh map of the request's size, the
// mission's autodone script, a terrain of NewTerrainSamples samples with
// every height, water level and type set from the request and its grids
// reset, the renderer's world set, then the scripts' game.SaveRealm (realm
// name, save name) and game.SetRealmFolder (realm folder).
void ApplyNewRealmTerrain(Realm* pRealm);
// Terrain samples for a size coordinate c: the smallest multiple of 16 not
// below 100 c / 200, plus 1 (for positive c).
int NewTerrainSamples(int nCoordinate);

// Runs passes until g_bQuit; returns early after a failed realm switch or
// world change.
void MainLoop(Game* pGame);
// One pass; false when the loop ends.
bool MainLoopPass(Game* pGame);
// Serves the pending request of highest precedence and then the
// new-terrain request; false when the game ended through a failure.
bool ServeRequests(Game* pGame);
// Stops the running game and loads the world named by the request; false
// with the session deleted on failure.
bool ChangeWorld(ZUB::ErrorCategory& err);

} // namespace ZOK
