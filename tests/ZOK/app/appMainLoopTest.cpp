// The requests the main loop serves between frames, over a small world on
// disk with the game running and its threads started: which request wins a
// pass, what a failure does to the game, and that a quit survives a request.
#include "ZOK/app/appMainLoop.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <string>

#include "ZOK/app/appGame.h"
#include "ZOK/app/appGameApp.h"
#include "ZOK/app/appGameState.h"
#include "ZOK/app/appGameTime.h"
#include "ZOK/lua/luaBase.h"
#include "ZOK/world/geRealm.h"
#include "ZOK/world/geSaveGame.h"
#include "ZOK/world/geSession.h"
#include "ZOK/world/geMap.h"
#include "ZOK/world/geTerrain.h"
#include "ZUB/core/crBitGrid.h"
#include "ZUB/core/crDebug.h"
#include "ZUB/core/crSystem.h"
#include "ZOK/app/appBackend.h"
#include "ZUB/core/crTerminal.h"
#include "appIdleBackend.h"
#include "appTestLog.h"
#include "appTestWorld.h"
#include "tests/ZOK/lua/luaTestState.h"

namespace {

using ZOK::GameState;

class Requests : public testing::Test {
protected:
    void SetUp() override
    {
        ZUB::Debug::OpenLog("logs/", "", "");
        ZUB::SetApplicationName("Vellora3 Demo");
        g_pGameSession = new ZOK::GameSession();
        ZOK::g_pGameState = new GameState();
        ZOK::g_pGame = new ZOK::Game();
        ZOK::g_pGame->m_bRunUnfocused = true;
        GameState* pState = ZOK::g_pGameState;
        ASSERT_EQ(pState->Init(), nullptr);
        ASSERT_EQ(pState->LoadWorld("missions/w/"), nullptr);
        ASSERT_EQ(pState->StartDefaultRealm(), nullptr);
        ASSERT_EQ(pState->StartGame(), nullptr);
        ZOK::StartGameThreads(ZOK::g_pGame);
    }
    void TearDown() override
    {
        ZOK::StopGameThreads(ZOK::g_pGame);
        GameState* pState = ZOK::g_pGameState;
        if (g_pGameSession && !pState->StopGame() && !pState->DoneRealm() && !pState->DoneWorld())
            pState->Done();
        delete g_pGameSession;
        g_pGameSession = nullptr;
        delete ZOK::g_pGameState;
        ZOK::g_pGameState = nullptr;
        delete ZOK::g_pGame;
        ZOK::g_pGame = nullptr;
        ZOK::g_RealmsBrowser.Clear();
        ZOK::SetSaveFileOpener(nullptr);
        for (auto* pFlag : {&ZOK::g_bLoadRequested, &ZOK::g_bGameLoading, &ZOK::g_bSaveRequested,
                            &ZOK::g_bChangeWorldRequested, &ZOK::g_bChangingWorld, &ZOK::g_bChangeRealmRequested,
                            &ZOK::g_bChangingRealm, &ZOK::g_bQuit})
            pFlag->store(false);
        ZOK::g_SaveFiles.clear();
        ZOK::g_nSavesBeforeLoad = 0;
        ZOK::ClearQuitRequest();
        ZUB::Debug::Done();
    }

    static std::string Log() { return ZOKTest::CurrentLogText(); }
    static std::string RealmName()
    {
        const ZOK::RealmInfo* pRealm = ZOK::g_pGameState->GetCurrentRealm();
        return pRealm ? pRealm->m_Name.c_str() : "<none>";
    }

    ZOKTest::TempWorld m_World;
};

// Save and load requests asked in one frame, in every order: each is served
// with the file it named, one request a pass, in the order asked; a second
// load while one waits is refused with the reason. The save-file opener
// records what each served request opened (w: a save, r: a load) and fails,
// so the running game goes on.
std::string s_OpenedFiles;

TEST_F(Requests, SaveAndLoadRequestsKeepTheirOwnFiles)
{
    for (const char* szFile : {"AppData/a.sav", "AppData/b.sav", "AppData/c.sav"})
        ZOKTest::TempWorld::Write(szFile, "saved");
    ZOK::SetSaveFileOpener([](const char* szFile, int nMode) -> ZUB::ErrorCategory {
        s_OpenedFiles += std::string(nMode ? "w:" : "r:") + szFile + " ";
        return ZUB::SetError(ZUB::g_szFileSystemError, "%s", "not opened here");
    });
    {
        // The game threads run and call into the script state under the
        // game lock: it is made and filled under it too.
        Platform::CSLock lock(ZOK::g_LuaLock);
        ASSERT_NE(ZOK::CreateLuaStateWithHeap(8), nullptr);
        ZOK::RegisterGameFlowLua(ZOK::g_L);
    }
    const struct {
        const char* szFrame;
        const char* szOpened;
    } cases[] = {
        {"assert(SaveGame('AppData/', 'a.sav') == 'AppData/a.sav') assert(LoadGame('AppData/b.sav'))",
         "w:AppData/a.sav r:AppData/b.sav "},
        {"assert(LoadGame('AppData/b.sav')) assert(SaveGame('AppData/', 'a.sav') == 'AppData/a.sav')",
         "r:AppData/b.sav w:AppData/a.sav "},
        {"assert(SaveGame('AppData/', 'a.sav')) assert(SaveGame('AppData/', 'b.sav') == 'AppData/b.sav')",
         "w:AppData/a.sav w:AppData/b.sav "},
        {"assert(SaveGame('AppData/', 'a.sav')) assert(LoadGame('AppData/b.sav')) "
         "assert(SaveGame('AppData/', 'c.sav'))",
         "w:AppData/a.sav r:AppData/b.sav w:AppData/c.sav "},
        {"assert(LoadGame('AppData/a.sav')) local ok, why = LoadGame('AppData/b.sav') "
         "assert(ok == nil and why:find('AppData/a.sav', 1, true), tostring(why)) assert(IsGameLoading())",
         "r:AppData/a.sav "},
    };
    for (const auto& c : cases) {
        s_OpenedFiles.clear();
        {
            Platform::CSLock lock(ZOK::g_LuaLock);
            ASSERT_EQ(ZOKTest::TryLua(ZOK::g_L, c.szFrame), "") << c.szFrame;
        }
        for (int nPass = 0; nPass < 5 && (ZOK::g_bLoadRequested.load() || ZOK::g_bSaveRequested.load()); ++nPass)
            ASSERT_TRUE(ZOK::ServeRequests(ZOK::g_pGame)) << c.szFrame;
        EXPECT_EQ(s_OpenedFiles, c.szOpened) << c.szFrame;
        EXPECT_FALSE(ZOK::g_bGameLoading.load()) << c.szFrame;
        EXPECT_EQ(ZOK::g_pGameState->GetState(), GameState::kGameRunning) << c.szFrame;
    }
    // Served one a pass: a load and a save asked together take two.
    s_OpenedFiles.clear();
    {
        Platform::CSLock lock(ZOK::g_LuaLock);
        ASSERT_EQ(ZOKTest::TryLua(ZOK::g_L, "LoadGame('AppData/a.sav') SaveGame('AppData/', 'b.sav')"), "");
    }
    ASSERT_TRUE(ZOK::ServeRequests(ZOK::g_pGame));
    EXPECT_EQ(s_OpenedFiles, "r:AppData/a.sav ");
    EXPECT_TRUE(ZOK::g_bSaveRequested.load()) << "the save waits for a later pass";
    ASSERT_TRUE(ZOK::ServeRequests(ZOK::g_pGame));
    EXPECT_FALSE(ZOK::g_bSaveRequested.load());
    EXPECT_NE(Log().find("[MainLoop Error] Failed saving game"), std::string::npos);
    EXPECT_TRUE(ZOK::g_pGame->m_bThreadsRunning.load());
    {
        Platform::CSLock lock(ZOK::g_LuaLock);
        ZOK::CloseLuaState();
    }
}

TEST_F(Requests, ARealmSwitchToAnUnknownRealmEndsTheGame)
{
    ZOK::g_NewRealmName = ZUB::InternedStr("Valley");
    ZOK::g_bChangeRealmRequested.store(true);
    ZOK::g_bChangingRealm.store(true);
    ASSERT_TRUE(ZOK::ServeRequests(ZOK::g_pGame));
    EXPECT_EQ(RealmName(), "Valley");
    EXPECT_FALSE(ZOK::g_bChangingRealm.load());
    EXPECT_TRUE(ZOK::g_pGame->m_bThreadsRunning.load());

    ZOK::ClearRunFailure();
    ZOK::g_NewRealmName = ZUB::InternedStr("Nowhere");
    ZOK::g_bChangeRealmRequested.store(true);
    ZOK::g_bChangingRealm.store(true);
    EXPECT_FALSE(ZOK::ServeRequests(ZOK::g_pGame));
    EXPECT_EQ(g_pGameSession, nullptr) << "the failure path deletes the session";
    EXPECT_FALSE(ZOK::g_pGame->m_bThreadsRunning.load()) << "and does not restart the threads";
    EXPECT_NE(Log().find("[MainLoop Error] Error switching realms"), std::string::npos);
    EXPECT_NE(ZOK::GetRunFailure().find("Error switching realms"), std::string::npos);
}

TEST_F(Requests, AWorldChangeToAnEmptyFolderStopsTheGameAndTheLoopGoesOn)
{
    ZOK::RequestWorld("", "");
    ZOK::g_bChangeWorldRequested.store(true);
    ZOK::g_bChangingWorld.store(true);
    ASSERT_TRUE(ZOK::ServeRequests(ZOK::g_pGame));
    EXPECT_EQ(ZOK::g_pGameState->GetState(), GameState::kSessionReady);
    ASSERT_NE(g_pGameSession, nullptr);
    EXPECT_EQ(g_pGameSession->GetRealm(), nullptr);
    EXPECT_FALSE(ZOK::g_bChangingWorld.load());
    EXPECT_TRUE(ZOK::g_pGame->m_bThreadsRunning.load());
    // The loop goes on without a world, and a later change loads one.
    EXPECT_TRUE(ZOK::MainLoopPass(ZOK::g_pGame));
    ZOK::RequestWorld("missions/w", "Valley");
    ZOK::g_bChangeWorldRequested.store(true);
    ASSERT_TRUE(ZOK::ServeRequests(ZOK::g_pGame));
    EXPECT_EQ(RealmName(), "Valley");
    EXPECT_EQ(ZOK::g_pGameState->GetState(), GameState::kGameRunning);
}

TEST_F(Requests, AFailedLoadLeavesTheRunningGame)
{
    // A saved game whose description is good but whose game state cannot be
    // read: the check before the load refuses it, and the running game is
    // never taken down.
    ZOK::SetSaveFileOpener([](const char*, int) -> ZUB::ErrorCategory {
        std::filesystem::create_directories("AppData/Save");
        return nullptr;
    });
    ZOK::SavegameInfo info;
    ZOK::g_pGameState->FillSavegameInfo(info);
    ASSERT_EQ(ZOK::OpenAndMountSaveFile("x.sav", 1), nullptr);
    ASSERT_TRUE(ZOK::WriteSavegameInfo(info));
    ZOKTest::TempWorld::Write("x.sav", "saved");
    ZOKTest::TempWorld::Write("AppData/Save/savegame.rlm", "not a game state");
    ZOK::Realm* pRealm = g_pGameSession->GetRealm();
    ZOK::g_LoadFile = "x.sav";
    ZOK::g_bLoadRequested.store(true);
    ZOK::g_bGameLoading.store(true);
    ASSERT_TRUE(ZOK::ServeRequests(ZOK::g_pGame));
    const std::string log = Log();
    EXPECT_NE(log.find("[MainLoop Error] Loading of file failed"), std::string::npos) << log;
    EXPECT_EQ(log.find("the previous world and realm were restarted"), std::string::npos) << log;
    EXPECT_EQ(ZOK::g_pGameState->GetState(), GameState::kGameRunning);
    EXPECT_EQ(RealmName(), "Hills");
    EXPECT_EQ(g_pGameSession->GetRealm(), pRealm) << "the running realm was never taken down";
    EXPECT_FALSE(ZOK::g_bGameLoading.load());
    EXPECT_TRUE(ZOK::g_pGame->m_bThreadsRunning.load());
}

TEST_F(Requests, AQuitArrivingWithARequestIsKept)
{
    ZOK::RequestQuit();
    ZOK::g_NewRealmName = ZUB::InternedStr("Valley");
    ZOK::g_bChangeRealmRequested.store(true);
    ASSERT_TRUE(ZOK::ServeRequests(ZOK::g_pGame));
    EXPECT_EQ(RealmName(), "Valley");
    EXPECT_TRUE(ZOK::g_bQuit.load()) << "stopping the threads for the switch must not swallow the quit";
}

TEST_F(Requests, AWorldChangeToAnUnknownRealmEndsTheGame)
{
    ZOK::ClearRunFailure();
    ZOK::RequestWorld("missions/w", "Nowhere");
    ZOK::g_bChangeWorldRequested.store(true);
    ZOK::g_bChangingWorld.store(true);
    EXPECT_FALSE(ZOK::ServeRequests(ZOK::g_pGame));
    EXPECT_EQ(g_pGameSession, nullptr) << "the failure path deletes the session";
    EXPECT_FALSE(ZOK::g_pGame->m_bThreadsRunning.load()) << "and does not restart the threads";
    EXPECT_NE(ZOK::GetRunFailure().find("Can't change world"), std::string::npos) << ZOK::GetRunFailure();
}

// A new terrain for the running realm: the terrain is replaced and the
// world and realm the request names are loaded and run.
TEST_F(Requests, ANewTerrainRequestEndsInTheNamedWorldAndRealm)
{
    ZOK::RequestNewRealm("missions/w", "Valley", "", "", ZUB::Point(32, 32, 0), 1, 0);
    ASSERT_TRUE(ZOK::g_bSettingNewTerrain.load());
    ASSERT_TRUE(ZOK::ServeRequests(ZOK::g_pGame));
    EXPECT_EQ(RealmName(), "Valley");
    EXPECT_EQ(ZOK::g_pGameState->GetState(), GameState::kGameRunning);
    EXPECT_FALSE(ZOK::g_bSettingNewTerrain.load());
    EXPECT_TRUE(ZOK::g_pGame->m_bThreadsRunning.load());
    ZOK::g_NewRealmTerrain = ZOK::NewRealmTerrainRequest();
}

// A saved game that passes the check but fails while it is loaded (here the
// world's catalogue changes between the check and the load, so the saved
// realm is no longer in it): the world and realm that ran before are
// started again, or, when they cannot be, the game ends with the file named.
class LoadsThatFailAfterTheCheck : public Requests {
protected:
    // Saves the game in the realm "Valley", goes back to "Hills" and asks
    // for the save to be loaded; the world's catalogue becomes `catalogue`
    // when the load opens the save, after the check.
    bool ServeTheLoad(const char* szCatalogue)
    {
        s_szCatalogue = szCatalogue;
        s_nReads = 0;
        ZOK::SetSaveFileOpener([](const char*, int nMode) -> ZUB::ErrorCategory {
            std::filesystem::create_directories("AppData/Save/info");
            if (nMode == 0 && ++s_nReads == 2)
                ZOKTest::TempWorld::Write("missions/w/realms.xml", s_szCatalogue);
            return nullptr;
        });
        SwitchTo("Valley");
        {
            Platform::CSLock lock(ZOK::g_LuaLock);
            EXPECT_EQ(ZOK::g_pGameState->SaveGame("AppData/v.sav"), nullptr) << ZUB::GetLastErrorText();
        }
        ZOKTest::TempWorld::Write("AppData/v.sav", "the save's pack stands in the folder");
        SwitchTo("Hills");
        EXPECT_EQ(ZOK::PostLoadRequest("AppData/v.sav"), "");
        ZOK::ClearRunFailure();
        return ZOK::ServeRequests(ZOK::g_pGame);
    }
    static void SwitchTo(const char* szRealm)
    {
        ZOK::g_NewRealmName = ZUB::InternedStr(szRealm);
        ZOK::g_bChangeRealmRequested.store(true);
        EXPECT_TRUE(ZOK::ServeRequests(ZOK::g_pGame));
        EXPECT_EQ(RealmName(), szRealm);
    }
    static inline const char* s_szCatalogue = "";
    static inline int s_nReads = 0;
};

TEST_F(LoadsThatFailAfterTheCheck, ThePreviousWorldAndRealmAreStartedAgain)
{
    ASSERT_TRUE(ServeTheLoad("<realms><realm name=\"Valley\" dir=\"elsewhere\" desc=\"Green\"/>"
                             "<realm name=\"Hills\" dir=\"hills/\" desc=\"Brown\"/></realms>"));
    EXPECT_EQ(s_nReads, 2) << "checked, then loaded";
    ASSERT_EQ(ZOK::g_pGameState->GetState(), GameState::kGameRunning);
    EXPECT_EQ(RealmName(), "Hills");
    ASSERT_NE(g_pGameSession->GetRealm(), nullptr);
    EXPECT_EQ(g_pGameSession->GetRealm()->GetFolder(), "missions/w/hills/");
    EXPECT_NE(Log().find("the previous world and realm were restarted"), std::string::npos);
    EXPECT_NE(ZOK::g_LoadFailure.find("AppData/v.sav"), std::string::npos) << ZOK::g_LoadFailure;
    EXPECT_FALSE(ZOK::g_bGameLoading.load());
    EXPECT_TRUE(ZOK::g_pGame->m_bThreadsRunning.load());
}

TEST_F(LoadsThatFailAfterTheCheck, WithoutThePreviousRealmTheGameEnds)
{
    EXPECT_FALSE(ServeTheLoad("<realms><realm name=\"Valley\" dir=\"elsewhere\" desc=\"Green\"/></realms>"));
    EXPECT_EQ(g_pGameSession, nullptr) << "the failure path deletes the session";
    EXPECT_FALSE(ZOK::g_pGame->m_bThreadsRunning.load());
    EXPECT_NE(ZOK::GetRunFailure().find("Loading of file failed: AppData/v.sav"), std::string::npos)
        << ZOK::GetRunFailure();
    EXPECT_FALSE(ZOK::g_bGameLoading.load());
}

// A backend that records the frames the main loop asks for and the views
// the scripts' frame hands it; the tests set whether it can render. It is
// the game's backend while it lives.
struct FrameBackend : ZOKTest::IdleBackend {
    FrameBackend() { ZOK::SetGameBackend(this); }
    ~FrameBackend() override
    {
        ZOK::SetGameBackend(nullptr);
        ZUB::Terminal::SetActive(false);
    }
    bool IsThreaded() override { return m_bThreaded; }
    bool CanRender() override { return m_bCanRender; }
    void RenderWorldFrame() override { m_Calls += "world "; }
    void RenderInterfaceFrame() override { m_Calls += "interface "; }
    void TakeView(const ZOK::CameraFrame&, int) override { m_Calls += "view "; }
    bool m_bThreaded = false;
    bool m_bCanRender = true;
    std::string m_Calls;
};

// One pass of the main loop by focus, device and realm: what it draws,
// whether the scripts' frame runs on the main thread, and whether it goes
// on to serve a request (a save request with nothing to save, which the
// serving clears). The game threads are stopped: the backend sees the
// main thread only.
TEST_F(Requests, OnePassDrawsAndServesByFocusDeviceAndRealm)
{
    ZOK::StopGameThreads(ZOK::g_pGame);
    FrameBackend backend;
    GameState* pState = ZOK::g_pGameState;
    const struct {
        bool bRunUnfocused, bFocused, bCanRender, bThreaded, bRealm;
        const char* szCalls;
        bool bServed;
    } cases[] = {
        {false, true, true, false, true, "view world ", true},
        {false, false, true, false, true, "", false},
        {false, true, false, false, true, "", false},
        {false, false, false, false, true, "", false},
        {true, false, false, false, true, "view world ", true},
        {true, true, true, true, true, "world ", true},
        {false, true, true, false, false, "interface ", true},
        {true, false, true, false, false, "interface ", true},
    };
    for (const auto& c : cases) {
        const std::string name = std::string(c.bRunUnfocused ? "run unfocused, " : "") +
                                 (c.bFocused ? "focused" : "unfocused") + (c.bCanRender ? "" : ", cannot render") +
                                 (c.bThreaded ? ", threaded" : "") + (c.bRealm ? "" : ", no realm");
        if (!c.bRealm && pState->GetState() == GameState::kGameRunning) {
            ASSERT_EQ(pState->StopGame(), nullptr);
            ASSERT_EQ(pState->DoneRealm(), nullptr);
        }
        ZOK::g_pGame->m_bRunUnfocused = c.bRunUnfocused;
        ZUB::Terminal::SetActive(c.bFocused);
        backend.m_bCanRender = c.bCanRender;
        backend.m_bThreaded = c.bThreaded;
        backend.m_Calls.clear();
        ZOK::g_bSaveRequested.store(true);
        EXPECT_TRUE(ZOK::MainLoopPass(ZOK::g_pGame)) << name;
        EXPECT_EQ(backend.m_Calls, c.szCalls) << name;
        EXPECT_EQ(!ZOK::g_bSaveRequested.load(), c.bServed) << name;
    }
}

} // namespace

namespace {

TEST(NewRealmTerrain, ABlankTerrainReplacesTheRealmsOwn)
{
    ZOKTest::TempWorld world;
    auto* pRealm = new ZOK::Realm("missions/w/valley/", ZOK::Realm::kLoad);
    ASSERT_NE(pRealm->GetTerrain(), nullptr);
    pRealm->GetTerrain()->GetPassGrid(0)->Set(3, 3, false);
    ZOK::g_NewRealmTerrain.m_Size = ZUB::Point(64, 32, 0);
    ZOK::g_NewRealmTerrain.m_nHeight = 5;
    ZOK::g_NewRealmTerrain.m_nTerrainType = 2;
    ZOK::ApplyNewRealmTerrain(pRealm);
    ZOK::Terrain* pTerrain = pRealm->GetTerrain();
    ASSERT_EQ(pTerrain->GetWidth(), 33);
    ASSERT_EQ(pTerrain->GetHeight(), 17);
    for (int i = 0; i < 33 * 17; ++i) {
        ASSERT_EQ(pTerrain->GetBaseHeights()[i], 500) << i;
        ASSERT_EQ(pTerrain->GetVisibleHeights()[i], 500) << i;
    }
    EXPECT_EQ(pTerrain->GetTypes()[32 * 16 - 1], 2);
    EXPECT_EQ(pTerrain->GetWaterHeights()[0], 0);
    EXPECT_TRUE(pTerrain->GetPassCell(0, 3, 3)) << "the grids are reset";
    EXPECT_FALSE(pTerrain->GetPassCell(1, 3, 3));
    EXPECT_EQ(pRealm->GetMap()->GetSize().x, 64);
    EXPECT_FALSE(pRealm->IsPassEditsSuspended());
    delete pRealm;
}

// The script's height is in metres and the samples hold hundredths: a height
// below the ground or above the highest sample is held at the range's end
// instead of wrapping around (or overflowing on its way to a sample).
TEST(NewRealmTerrain, AHeightOutsideTheSampleRangeIsHeldAtItsEnd)
{
    ZOKTest::TempWorld world;
    auto* pRealm = new ZOK::Realm("missions/w/valley/", ZOK::Realm::kLoad);
    const struct {
        int m_nHeight;
        uint16_t m_nSample;
    } cases[] = {{0, 0}, {655, 65500}, {656, 65535}, {700, 65535}, {-1, 0}, {INT_MAX, 65535}, {INT_MIN, 0}};
    ZOK::g_NewRealmTerrain.m_Size = ZUB::Point(32, 32, 0);
    for (const auto& c : cases) {
        ZOK::g_NewRealmTerrain.m_nHeight = c.m_nHeight;
        ZOK::ApplyNewRealmTerrain(pRealm);
        EXPECT_EQ(pRealm->GetTerrain()->GetBaseHeights()[0], c.m_nSample) << c.m_nHeight;
        EXPECT_EQ(pRealm->GetTerrain()->GetVisibleHeights()[16], c.m_nSample) << c.m_nHeight;
    }
    ZOK::g_NewRealmTerrain = ZOK::NewRealmTerrainRequest();
    delete pRealm;
}

// A size whose terrain the realm cannot take (the script's size may be any
// integer) is refused before anything of the realm changes: the map keeps
// its size and the terrain its samples.
TEST(NewRealmTerrain, ASizeBeyondAnyTerrainLeavesTheRealmAsItWas)
{
    ZOKTest::TempWorld world;
    auto* pRealm = new ZOK::Realm("missions/w/valley/", ZOK::Realm::kLoad);
    ZOK::g_NewRealmTerrain.m_Size = ZUB::Point(64, 32, 0);
    ZOK::ApplyNewRealmTerrain(pRealm);
    for (const ZUB::Point& size : {ZUB::Point(INT_MAX, INT_MAX, 0), ZUB::Point(16386, 64, 0), ZUB::Point(64, -1, 0),
                                   ZUB::Point(0, 64, 0), ZUB::Point(INT_MIN, INT_MAX, 0)}) {
        ZOK::g_NewRealmTerrain.m_Size = size;
        ZOK::ApplyNewRealmTerrain(pRealm);
        EXPECT_EQ(pRealm->GetMap()->GetSize().x, 64) << size.x << " x " << size.y;
        EXPECT_EQ(pRealm->GetTerrain()->GetWidth(), 33) << size.x << " x " << size.y;
        EXPECT_EQ(pRealm->GetTerrain()->GetHeight(), 17) << size.x << " x " << size.y;
    }
    ZOK::g_NewRealmTerrain.m_Size = ZUB::Point(16384, 2, 0);
    ZOK::ApplyNewRealmTerrain(pRealm);
    EXPECT_EQ(pRealm->GetMap()->GetSize().x, 16384) << "the largest terrain is taken";
    ZOK::g_NewRealmTerrain = ZOK::NewRealmTerrainRequest();
    delete pRealm;
}

// The scripts save the new realm under the request's name and then learn its
// folder, also when the save raises an error; the script stack is left as it was.
TEST(NewRealmTerrain, TheScriptsSaveTheRealmAndLearnItsFolder)
{
    ZOKTest::TempWorld world;
    auto* pRealm = new ZOK::Realm("missions/w/valley/", ZOK::Realm::kLoad);
    lua_State* L = ZOKTest::NewBareState();
    lua_State* pRunning = ZOK::g_L;
    ZOK::g_L = L;
    const std::string realm = ZOK::g_NewWorldRealm;
    ZOK::g_NewWorldRealm = "Valley";
    ZOK::g_NewRealmTerrain.m_Size = ZUB::Point(64, 32, 0);
    ZOK::g_NewRealmTerrain.m_SaveName = "save";
    ZOK::g_NewRealmTerrain.m_RealmFolder = "maps/r/";
    const struct {
        const char* save;
        const char* calls;
    } cases[] = {
        {"calls = calls .. 'save ' .. r .. ' ' .. s .. ';'", "save Valley save;folder maps/r/;"},
        {"error('the save failed')", "folder maps/r/;"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(ZOKTest::TryLua(L, (std::string("calls = '' game = {SaveRealm = function(r, s) ") + c.save +
                                      " end, SetRealmFolder = function(f) calls = calls .. 'folder ' .. f .. ';' end}")
                                         .c_str()),
                  "");
        ZOK::ApplyNewRealmTerrain(pRealm);
        EXPECT_EQ(lua_gettop(L), 0) << c.save;
        lua_getglobal(L, "calls");
        EXPECT_STREQ(lua_tostring(L, -1), c.calls);
        lua_settop(L, 0);
    }
    ZOK::g_L = pRunning;
    lua_close(L);
    ZOK::g_NewWorldRealm = realm;
    ZOK::g_NewRealmTerrain = ZOK::NewRealmTerrainRequest();
    delete pRealm;
}

} // namespace
