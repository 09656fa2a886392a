// The game state's save and load sequences over real save files: the check
// a save must pass before a load takes the running game down, and what a
// load that fails half-way leaves behind.
#include "ZOK/app/appGameState.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ZOK/app/appGame.h"
#include "ZOK/world/geRealm.h"
#include "ZOK/world/geRealms.h"
#include "ZOK/world/geSaveGame.h"
#include "ZOK/world/geSession.h"
#include "ZUB/core/crDebug.h"
#include "ZUB/fs/fsMount.h"
#include "ZUB/fs/fsNative.h"
#include "appTestWorld.h"

namespace {

using ZOK::GameState;

std::string Detail() { return ZUB::GetLastErrorText() ? ZUB::GetLastErrorText() : ""; }

// The running game on the small world with a mount table over the working
// folder (saves are mounted at "AppData/Save"), in the realm "Valley".
class GameStateSaves : public testing::Test {
protected:
    void SetUp() override
    {
        ZUB::RCPtr<ZUB::IFileSystem> pNative;
        ASSERT_EQ(ZUB::CreateNativeFS(pNative), nullptr);
        ZUB::RCPtr<ZUB::IDispatchFS> pDispatch;
        ASSERT_EQ(ZUB::CreateDispatchFS(pDispatch), nullptr);
        pDispatch->Mount(pNative, "");
        ZUB::FS::SetRoot(ZUB::RCPtr<ZUB::IFileSystem>(pDispatch.Get()));
        std::filesystem::create_directories("AppData");
        g_pGameSession = new ZOK::GameSession();
        ZOK::g_pGame = new ZOK::Game();
        ASSERT_EQ(m_State.Init(), nullptr);
        ASSERT_EQ(m_State.LoadWorld("missions/w/"), nullptr);
        ASSERT_EQ(m_State.StartRealm(ZUB::InternedStr("Valley")), nullptr);
        ASSERT_EQ(m_State.StartGame(), nullptr);
    }
    void TearDown() override
    {
        ZOK::UnmountSaveFile();
        if (m_State.GetState() == GameState::kGameRunning)
            m_State.StopGame();
        if (m_State.GetState() == GameState::kRealmLoaded)
            m_State.DoneRealm();
        delete g_pGameSession;
        g_pGameSession = nullptr;
        delete ZOK::g_pGame;
        ZOK::g_pGame = nullptr;
        ZOK::g_RealmsBrowser.Clear();
        ZOK::g_nSaveVersion = 0;
    }

    ZOKTest::TempWorld m_World;
    GameState m_State;
};

// A whole save whose realm has since left its world's catalogue: the check
// refuses it, and a load of it stops in the world with no realm, from where
// another realm can start.
TEST_F(GameStateSaves, ASaveWhoseRealmLeftItsWorldIsRefused)
{
    ASSERT_EQ(m_State.SaveGame("AppData/v.sav"), nullptr) << Detail();
    EXPECT_EQ(m_State.ProbeSavedGame("AppData/v.sav"), nullptr) << Detail();
    ZOKTest::TempWorld::Write("missions/w/realms.xml",
                              "<realms><realm name=\"Hills\" dir=\"hills/\" desc=\"Brown\"/></realms>");
    EXPECT_STREQ(m_State.ProbeSavedGame("AppData/v.sav"), "GameState Error");
    EXPECT_EQ(Detail(), "GameState Error -> <>");
    EXPECT_EQ(m_State.GetState(), GameState::kGameRunning) << "probing changes nothing";

    ASSERT_EQ(m_State.StopGame(), nullptr);
    ASSERT_EQ(m_State.DoneRealm(), nullptr);
    ASSERT_EQ(m_State.DoneWorld(), nullptr);
    EXPECT_STREQ(m_State.LoadGame("AppData/v.sav"), "GameState Error");
    EXPECT_EQ(Detail(), "GameState Error -> <>");
    EXPECT_EQ(m_State.GetState(), GameState::kWorldLoaded);
    EXPECT_EQ(m_State.GetCurrentRealm(), nullptr);
    EXPECT_EQ(g_pGameSession->GetRealm(), nullptr) << "a world without a realm holds none";
    ASSERT_EQ(m_State.StartRealm(ZUB::InternedStr("Hills")), nullptr);
    EXPECT_EQ(g_pGameSession->GetRealm()->GetFolder(), "missions/w/hills/");
}

// The game goes on where it was saved, never paused: a game saved while
// paused loads running.
TEST_F(GameStateSaves, AGameSavedWhilePausedLoadsRunning)
{
    g_pGameSession->SetPaused(true);
    ASSERT_EQ(m_State.SaveGame("AppData/p.sav"), nullptr) << Detail();
    ASSERT_EQ(m_State.StopGame(), nullptr);
    ASSERT_EQ(m_State.DoneRealm(), nullptr);
    ASSERT_EQ(m_State.DoneWorld(), nullptr);
    ASSERT_EQ(m_State.LoadGame("AppData/p.sav"), nullptr) << Detail();
    EXPECT_EQ(m_State.GetState(), GameState::kGameRunning);
    EXPECT_FALSE(g_pGameSession->IsPaused());
}

} // namespace
