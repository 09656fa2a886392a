/*
 * Drives the game state machine through its steps (session, world, realm, running game) and back,
 * and checks which steps it refuses and which error text it leaves. The fixture puts a fresh
 * session and game object into the globals the state machine reads, over a small world on disk.
 * Save and load run against replaced opener and closer functions, so the "mounted" save is a plain
 * folder, AppData/Save. Two tests at the end cover the camera file and the choice of the next save
 * name. Order matters throughout: a test that needs a realm first calls Init, LoadWorld and a
 * start-realm call.
 */
#include "ZOK/app/appGameState.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ZOK/app/appGame.h"
#include "ZOK/app/appGameLink.h"
#include "ZOK/world/geRealm.h"
#include "ZOK/world/geSession.h"
#include "ZUB/core/crSystem.h"
#include "appTestWorld.h"

namespace {

using ZOK::GameState;

// A world on disk, a session and a game object for the state machine.
class GameStateTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The session must be in its global before Init runs, because Init fails with
        // "g_pGameSession is a nil" without one.
        g_pGameSession = new ZOK::GameSession();
        ZOK::g_pGame = new ZOK::Game();
    }
    // Everything reset here is global to the process. The opener and closer go back to null so
    // that the replacements of one test do not serve the saves of the next.
    void TearDown() override
    {
        delete g_pGameSession;
        g_pGameSession = nullptr;
        delete ZOK::g_pGame;
        ZOK::g_pGame = nullptr;
        ZOK::g_RealmsBrowser.Clear();
        ZOK::SetSaveFileOpener(nullptr);
        ZOK::SetSaveFileCloser(nullptr);
    }
    static std::string Detail() { return ZUB::GetLastErrorText() ? ZUB::GetLastErrorText() : ""; }

    ZOKTest::TempWorld m_World;
    GameState m_State;
};

TEST_F(GameStateTest, WalksThroughTheStatesAndBack)
{
    // A state object starts at 0, below any named state; Init is accepted from there.
    EXPECT_EQ(m_State.GetState(), 0);
    ASSERT_EQ(m_State.Init(), nullptr);
    // Init is a step like the others and is refused once it has been taken, with an empty detail
    // between the angle brackets.
    EXPECT_STREQ(m_State.Init(), "GameState Error");
    EXPECT_EQ(Detail(), "GameState Error -> <>");
    ASSERT_EQ(m_State.LoadWorld("missions/w/"), nullptr);
    EXPECT_EQ(m_State.GetWorldFolder(), "missions/w/");
    ASSERT_EQ(m_State.StartDefaultRealm(), nullptr);
    EXPECT_STREQ(m_State.GetCurrentRealm()->m_Name.c_str(), "Hills");
    EXPECT_EQ(g_pGameSession->GetRealm()->GetFolder(), "missions/w/hills/");
    ASSERT_EQ(m_State.StartGame(), nullptr);
    EXPECT_EQ(m_State.GetState(), GameState::kGameRunning);
    // A realm switch.
    ASSERT_EQ(m_State.StopGame(), nullptr);
    ASSERT_EQ(m_State.DoneRealm(), nullptr);
    EXPECT_EQ(m_State.GetCurrentRealm(), nullptr);
    ASSERT_EQ(m_State.StartRealm(ZUB::InternedStr("Valley")), nullptr);
    ASSERT_EQ(m_State.StartGame(), nullptr);
    // The end.
    EXPECT_EQ(m_State.StopGame(), nullptr);
    EXPECT_EQ(m_State.DoneRealm(), nullptr);
    EXPECT_EQ(m_State.DoneWorld(), nullptr);
    EXPECT_EQ(m_State.GetWorldFolder(), "");
    // Done succeeds but does not lead back to 0: the state stays at kSessionReady, where Init had
    // put it.
    EXPECT_EQ(m_State.Done(), nullptr);
    EXPECT_EQ(m_State.GetState(), GameState::kSessionReady);
}

TEST_F(GameStateTest, FailuresLeaveTheStateWhereTheyFoundIt)
{
    // A second state object takes the failing Init, so m_State is still untouched for the steps
    // below.
    GameState noSession;
    delete g_pGameSession;
    g_pGameSession = nullptr;
    EXPECT_STREQ(noSession.Init(), "GameState Error");
    EXPECT_EQ(Detail(), "GameState Error -> g_pGameSession is a nil");
    // The session is needed again by Init below, and TearDown deletes whatever the global holds.
    g_pGameSession = new ZOK::GameSession();

    ASSERT_EQ(m_State.Init(), nullptr);
    // A missing world leaves the state at kSessionReady, so the same object can load a good world
    // three lines further on.
    EXPECT_STREQ(m_State.LoadWorld("missions/none/"), "GameState Error");
    EXPECT_EQ(Detail(), "GameState Error -> RealmsBrowser::LoadFile <>");
    EXPECT_EQ(m_State.GetState(), GameState::kSessionReady);
    ASSERT_EQ(m_State.LoadWorld("missions/w/"), nullptr);
    EXPECT_STREQ(m_State.StartRealm(ZUB::InternedStr("Nope")), "GameState Error");
    EXPECT_EQ(Detail(), "GameState Error -> RealmsBrowser::FindRealm <>");
    // Neither realm of the world matches "nope" in any casing. Unlike the exact search above, this
    // one adds the wanted name after the brackets.
    EXPECT_STREQ(m_State.StartRealmCaseInsensitive("nope"), "GameState Error");
    EXPECT_EQ(Detail(), "GameState Error -> RealmsBrowser::FindRealmCaseInsensitive <> nope");
    // No realm has been started, so the game cannot start and the state stays at kWorldLoaded.
    EXPECT_STREQ(m_State.StartGame(), "GameState Error");
    EXPECT_EQ(m_State.GetState(), GameState::kWorldLoaded);
    // This build's session cannot read a saved game yet.
    EXPECT_STREQ(m_State.LoadSession("AppData/Save/savegame.rlm"), "GameState Error");
    // The reason comes along: here the file that is not there.
    EXPECT_EQ(Detail().rfind("GameState Error -> g_pGameSession->Load <> AppData/Save/savegame.rlm (Path Not Found", 0),
              0u)
        << Detail();
    // The failed LoadSession took nothing down: the world loaded above is still current.
    EXPECT_EQ(m_State.GetState(), GameState::kWorldLoaded);
}

TEST_F(GameStateTest, SavedGameDescriptionIsCheckedBeforeLoading)
{
    ZUB::SetApplicationName("Vellora3 Demo");
    // The replacement opener ignores the name and mounts nothing; it makes the folder and reports
    // success with null. Whatever name is passed, the later calls therefore read and write the
    // same files in AppData/Save, which keep their content from one probe to the next.
    ZOK::SetSaveFileOpener([](const char*, int) -> ZUB::ErrorCategory {
        std::filesystem::create_directories("AppData/Save");
        return nullptr;
    });
    ASSERT_EQ(m_State.Init(), nullptr);
    ASSERT_EQ(m_State.LoadWorld("missions/w/"), nullptr);
    ASSERT_EQ(m_State.StartRealm(ZUB::InternedStr("Valley")), nullptr);
    ZOK::SavegameInfo info;
    m_State.FillSavegameInfo(info);
    EXPECT_EQ(ZOK::g_SavegameVersion, 4);
    EXPECT_STREQ(info.m_Realm.c_str(), "Valley");
    // The realm's description text is carried along beside its name, so a list of saves can show
    // it without loading the world.
    EXPECT_EQ(info.m_RealmText, "Green");
    EXPECT_EQ(info.m_World, "missions/w/");
    EXPECT_TRUE(m_State.CheckVersion(info));
    // Every variation starts from the good description again, so one changed field alone decides
    // the answer.
    ZOK::SavegameInfo other = info;
    other.m_Game = ZUB::InternedStr("Another Game");
    EXPECT_FALSE(m_State.CheckVersion(other));
    other = info;
    other.m_Realm = ZUB::InternedStr();
    EXPECT_FALSE(m_State.CheckVersion(other));
    other = info;
    other.m_World.clear();
    EXPECT_FALSE(m_State.CheckVersion(other)) << "no world folder";
    other = info;
    other.m_Version = "0.01.000";
    EXPECT_TRUE(m_State.CheckVersion(other)) << "another version loads, with a log line";

    // The description written and read back through the mounted folder.
    ASSERT_EQ(ZOK::OpenAndMountSaveFile("x.sav", 1), nullptr);
    ASSERT_TRUE(ZOK::WriteSavegameInfo(info));
    ZOK::SavegameInfo back;
    ASSERT_TRUE(ZOK::ReadSavegameInfo(back));
    EXPECT_EQ(back.m_Game, info.m_Game);
    EXPECT_EQ(back.m_nSgVersion, 4);
    EXPECT_EQ(back.m_World, "missions/w/");
    EXPECT_EQ(back.m_RealmText, "Green");
    // Each probe unmounts the save file again, whatever it found.
    static int s_nUnmounts;
    // Set on its own line because a static initializer would run once per process, and a repeated
    // run of this test would go on from the old count.
    s_nUnmounts = 0;
    // The closer counts and, since the raised count is above zero, reports success. It can use the
    // counter without a capture because the counter is static.
    ZOK::SetSaveFileCloser([] { return ++s_nUnmounts > 0; });
    // The description passes; the probe then reads the game state, which
    // this save does not hold yet.
    EXPECT_STREQ(m_State.ProbeSavedGame("x.sav"), "GameState Error");
    EXPECT_EQ(Detail().rfind("GameState Error -> g_pGameSession->Load <> AppData/Save/savegame.rlm", 0), 0u) << Detail();
    EXPECT_EQ(s_nUnmounts, 1);
    // The folder still lacks the game state, yet the error is now IsValidSavegame: the description
    // is judged before anything else is read.
    ZOK::SavegameInfo foreign = info;
    foreign.m_Game = ZUB::InternedStr("Another Game");
    ASSERT_TRUE(ZOK::WriteSavegameInfo(foreign));
    EXPECT_STREQ(m_State.ProbeSavedGame("x.sav"), "GameState Error");
    EXPECT_EQ(Detail(), "GameState Error -> IsValidSavegame");
    EXPECT_EQ(s_nUnmounts, 2);
    // This description is valid in itself, but its world has no folder. The error comes from the
    // realm catalogue and not from the missing game state, which shows the order: description,
    // world, then session data.
    ZOK::SavegameInfo gone = info;
    gone.m_World = "missions/gone/";
    ASSERT_TRUE(ZOK::WriteSavegameInfo(gone));
    EXPECT_STREQ(m_State.ProbeSavedGame("x.sav"), "GameState Error");
    EXPECT_EQ(Detail(), "GameState Error -> RealmsBrowser::LoadFile <>") << "the world must exist";
    EXPECT_EQ(s_nUnmounts, 3);
    EXPECT_EQ(m_State.GetState(), GameState::kRealmLoaded) << "probing changes nothing";

    // The session writes its part, the camera and the description.
    EXPECT_EQ(m_State.SaveGame("x.sav"), nullptr) << Detail();
    // Saving worked from kRealmLoaded, so it does not need a running game.
    EXPECT_TRUE(std::filesystem::exists("AppData/Save/savegame.rlm"));
    EXPECT_TRUE(std::filesystem::exists("AppData/Save/camera.bin"));
    // Without a session the save fails at its part.
    ZOK::GameSession* pSession = g_pGameSession;
    // The session is set aside, not deleted, and must be put back below: otherwise TearDown would
    // delete null and the session would leak.
    g_pGameSession = nullptr;
    EXPECT_STREQ(m_State.SaveGame("x.sav"), "GameState Error");
    EXPECT_EQ(Detail(), "GameState Error -> g_pGameSession->Save <> x.sav (no game session)");
    g_pGameSession = pSession;
}

// A saved game is loaded only into a ready session without a world.
TEST_F(GameStateTest, LoadGameOnlyFromAReadySession)
{
    // An opener that always fails with its own category tells the two outcomes apart: a permitted
    // load gets as far as the opener and returns the file system error, a refused one returns
    // "GameState Error" first.
    ZOK::SetSaveFileOpener([](const char*, int) -> ZUB::ErrorCategory {
        return ZUB::SetError(ZUB::g_szFileSystemError, "%s", "opened");
    });
    // Each step takes the state one further; LoadGame is tried in each.
    const std::function<ZUB::ErrorCategory()> steps[] = {
        [&] { return m_State.Init(); },
        [&] { return m_State.LoadWorld("missions/w/"); },
        [&] { return m_State.StartDefaultRealm(); },
        [&] { return m_State.StartGame(); },
    };
    // Before Init the state is 0, and a load is refused there too.
    EXPECT_STREQ(m_State.LoadGame("x.sav"), "GameState Error");
    EXPECT_EQ(Detail(), "GameState Error -> <>");
    for (const auto& step : steps) {
        ASSERT_EQ(step(), nullptr);
        const int nState = m_State.GetState();
        const ZUB::ErrorCategory error = m_State.LoadGame("x.sav");
        if (nState == GameState::kSessionReady) {
            // Compares the pointers, not the text: the opener's category comes back as it is, not
            // wrapped in a GameState error.
            EXPECT_EQ(error, ZUB::g_szFileSystemError) << "allowed: the save file is opened";
        } else {
            EXPECT_STREQ(error, "GameState Error") << nState;
            EXPECT_EQ(Detail(), "GameState Error -> <>") << nState;
        }
        // The next step depends on this: had LoadGame moved the state, StartGame, for example,
        // would no longer find its realm.
        EXPECT_EQ(m_State.GetState(), nState);
    }
}

TEST_F(GameStateTest, CameraFileRoundTripMarksTheCameraUnplaced)
{
    std::filesystem::create_directories("AppData/Save");
    ZOK::CameraFrame frame;
    frame.m_Position[0] = 5.0f;
    frame.m_Rotation[1] = 0.5f;
    frame.m_fScale = 2.0f;
    ASSERT_TRUE(ZOK::SaveCamera("AppData/Save/camera.bin", frame));
    ZOK::CameraFrame back;
    ASSERT_TRUE(ZOK::LoadCamera("AppData/Save/camera.bin", back));
    // A position was saved, yet the loaded frame does not count as placed; rotation and scale do
    // come back.
    EXPECT_FALSE(back.IsPlaced());
    // Exact comparison is fine here, since 0.5 and 2.0 have exact binary forms.
    EXPECT_EQ(back.m_Rotation[1], 0.5f);
    EXPECT_EQ(back.m_fScale, 2.0f);
    EXPECT_FALSE(ZOK::LoadCamera("AppData/Save/none.bin", back));
}

TEST_F(GameStateTest, NextSaveName)
{
    // One above the greatest number, never a name that exists.
    struct Case {
        std::vector<const char*> files;
        const char* szNext;
    } cases[] = {
        {{}, "save0000.sav"},
        {{"save0000.sav", "save0007.sav"}, "save0008.sav"},
        {{"save0003.sav", "save0010.sav"}, "save0011.sav"},
        {{"save9999.sav"}, "save10000.sav"},
        {{"save9999.sav", "save10000.sav"}, "save10001.sav"},
        {{"SAVE0004.SAV", "quick.sav", "save12x.sav", "savegame.sav"}, "save0005.sav"},
        {{"save0001.sav", "save0002.sav.tmp"}, "save0002.sav"},
    };
    int n = 0;
    for (const Case& c : cases) {
        // A folder for each case keeps the files of one from raising the number expected in the
        // next.
        const std::string folder = "AppData/n" + std::to_string(n++) + "/";
        std::filesystem::create_directories(folder);
        for (const char* szFile : c.files)
            ZOKTest::TempWorld::Write(folder + szFile, "");
        std::string name;
        ASSERT_EQ(ZOK::MakeNextSaveName(name, folder.c_str()), nullptr);
        EXPECT_EQ(name, folder + c.szNext);
    }
}

} // namespace
