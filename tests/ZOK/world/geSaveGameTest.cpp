#include "ZOK/world/geSaveGame.h"

#include <gtest/gtest.h>

#include <string>

#include "../app/appTestWorld.h"
#include "ZOK/app/appGame.h"
#include "ZUB/core/crPersist.h"
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "ZOK/app/appGameState.h"
#include "ZOK/pathfinding/pfPath.h"
#include "ZOK/world/geMap.h"
#include "ZUB/core/crBitGrid.h"
#include "ZOK/world/geRealm.h"
#include "ZOK/world/geSceneParams.h"
#include "ZOK/world/geSession.h"
#include "ZOK/world/geTerrain.h"
#include "ZUB/core/crIni.h"
#include "ZUB/core/crPersistStream.h"
#include "ZUB/core/crRandom.h"
#include "ZUB/fs/fsBlockStream.h"
#include "ZUB/fs/fsMount.h"
#include "ZUB/fs/fsNative.h"
#include "ZUB/fs/fsPack.h"
#include "ZUB/fs/fsPool.h"

namespace {

// A persistent class that counts its live objects and reads two numbers.
class Counted : public ZUB::IPersistent {
public:
    static constexpr uint32_t kTag = ZUB::MakePersistTag("tcnt");
    static inline int s_nLive = 0;
    Counted() { ++s_nLive; }
    ~Counted() override { --s_nLive; }
    static ZUB::IPersistent* Create() { return new Counted; }
    ZUB::ErrorCategory Persist(ZUB::IPersistStream* s) override
    {
        ZUB::ErrorCategory err = s->PersistInt32(m_a);
        return err ? err : s->PersistInt32(m_b);
    }
    uint32_t GetClassTag() override { return kTag; }
    int32_t m_a = 0;
    int32_t m_b = 0;
};

struct Registration {
    Registration() { ZUB::CPersistFactory::Get()->Register(Counted::kTag, &Counted::Create); }
} s_Registration;

std::string Le32(uint32_t v)
{
    return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}

TEST(CameraFile, AStoredControllerIsDroppedAlsoWhenItsReadingFails)
{
    ZOKTest::TempWorld world;
    const std::string frame = std::string(13 * 4, '\0');
    struct Case {
        std::string tail;
        bool bLoads;
    } cases[] = {
        {Le32(Counted::kTag) + Le32(1) + Le32(2), true},
        {Le32(Counted::kTag) + Le32(1), false},  // cut inside the controller
        {Le32(Counted::kTag), false},
    };
    for (const Case& c : cases) {
        ZOKTest::TempWorld::Write("camera.bin", frame + c.tail);
        ZOK::CameraFrame back;
        EXPECT_EQ(ZOK::LoadCamera("camera.bin", back), c.bLoads);
        EXPECT_EQ(Counted::s_nLive, 0);
    }
}

} // namespace

// --- Saved games on disk ------------------------------------------------------


namespace {

std::string ReadNative(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void WriteNative(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

std::string Detail() { return ZUB::GetLastErrorText() ? ZUB::GetLastErrorText() : ""; }

std::string TerrainBytes(ZOK::Terrain* pTerrain)
{
    ZUB::RCPtr<ZUB::IBlock> pBlock;
    ZUB::CreateMemBlock(pBlock, 65536);
    {
        ZUB::RCPtr<ZUB::IPersistStream> pStream;
        ZUB::CreatePersistStream(ZUB::kPersistWrite, pBlock, pStream);
        EXPECT_EQ(pTerrain->Persist(pStream.Get()), nullptr);
    }
    std::string bytes(pBlock->GetSize(), '\0');
    pBlock->Read(0, bytes.data(), static_cast<uint32_t>(bytes.size()));
    return bytes;
}

// A running game on the small world: a mount table over the working folder
// (as the program has), the session on the realm "Valley", a game object
// for the camera.
class SavedGames : public testing::Test {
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
        ZOK::SetSaveCommitHook(nullptr);
        if (m_State.GetState() == ZOK::GameState::kGameRunning)
            m_State.StopGame();
        if (m_State.GetState() == ZOK::GameState::kRealmLoaded)
            m_State.DoneRealm();
        delete g_pGameSession;
        g_pGameSession = nullptr;
        delete ZOK::g_pGame;
        ZOK::g_pGame = nullptr;
        ZOK::g_RealmsBrowser.Clear();
        ZOK::g_nSaveVersion = 0;
    }
    // The main loop's load: stop, unload, load.
    ZUB::ErrorCategory Reload(const char* szFile)
    {
        EXPECT_EQ(m_State.StopGame(), nullptr);
        EXPECT_EQ(m_State.DoneRealm(), nullptr);
        EXPECT_EQ(m_State.DoneWorld(), nullptr);
        return m_State.LoadGame(szFile);
    }
    ZOK::Realm* GetRealm() const { return g_pGameSession->GetRealm(); }

    ZOKTest::TempWorld m_World;
    ZOK::GameState m_State;
};

TEST_F(SavedGames, ASaveIsACompressedPackWithAFreshDescription)
{
    ASSERT_EQ(m_State.SaveGame("AppData/save0000.sav"), nullptr) << Detail();
    EXPECT_EQ(ReadNative("AppData/save0000.sav").substr(0, 4), "LZIS");
    EXPECT_FALSE(std::filesystem::exists("AppData/save0000.sav.tmp"));
    // The finished save stays mounted for reading.
    ZUB::RCPtr<ZUB::IIni> pIni;
    ZUB::LoadIni(pIni, "AppData/Save/savegame.ini");
    ASSERT_TRUE(pIni);
    EXPECT_EQ(pIni->GetInt("Control", "sg_version"), 4);
    EXPECT_STREQ(pIni->GetString("Game", "type"), "");
    EXPECT_EQ(pIni->GetInt("Game", "autosave"), 0);
    EXPECT_EQ(pIni->GetInt("Info", "gtime"), 0);
    EXPECT_STREQ(pIni->GetString("Info", "user"), "");
    EXPECT_TRUE(ZUB::FS::Exists("AppData/Save/info/comment.txt"));

    // A file of 1024 bytes or less is no save; above that, a pack stored
    // without compression opens too.
    const std::string save = ReadNative("AppData/save0000.sav");
    WriteNative("AppData/short.sav", save.substr(0, 1024));
    EXPECT_EQ(ZOK::OpenAndMountSaveFile("AppData/short.sav", 0), ZUB::g_szInvalidFormat);
    EXPECT_EQ(Detail(), "Invalid Format -> Corrupted savegame");
    {
        ZUB::RCPtr<ZUB::IBlock> pFile;
        ZUB::RCPtr<ZUB::IPool> pPool;
        ZUB::RCPtr<ZUB::IFileSystem> pPack;
        ZUB::RCPtr<ZUB::IBlock> pEntry;
        ASSERT_EQ(ZUB::FS::Open(pFile, "AppData/raw.sav",
                                ZUB::FS::ofRead | ZUB::FS::ofWrite | ZUB::FS::ofCreate | ZUB::FS::ofTruncate),
                  nullptr);
        ASSERT_EQ(ZUB::CreateBlockPool(pPool, pFile), nullptr);
        ASSERT_EQ(ZUB::CreatePackFS(pPack, pPool), nullptr);
        ASSERT_EQ(pPack->Open(pEntry, "note.txt", ZUB::FS::ofWrite | ZUB::FS::ofCreate | ZUB::FS::ofTruncate), nullptr);
        ASSERT_EQ(pEntry->SetSize(700), nullptr);
        ASSERT_EQ(pEntry->Write(0, std::string(700, 'n').data(), 700), nullptr);
        pEntry = nullptr;
        ASSERT_EQ(pPack->Flush(), nullptr);
        pPack = nullptr;
        ASSERT_EQ(pPool->Flush(), nullptr);
        pPool = nullptr;
        ASSERT_LE(pFile->GetSize(), 1025u);
        ASSERT_EQ(pFile->SetSize(1025), nullptr);
    }
    ASSERT_EQ(ZOK::OpenAndMountSaveFile("AppData/raw.sav", 0), nullptr) << Detail();
    ZUB::RCPtr<ZUB::IBlock> pNote;
    ASSERT_EQ(ZUB::FS::Open(pNote, "AppData/Save/note.txt", ZUB::FS::ofRead), nullptr) << Detail();
    EXPECT_EQ(pNote->GetSize(), 700u);
}

TEST_F(SavedGames, ALoadedGameIsTheSavedOne)
{
    ZOK::Terrain* pTerrain = GetRealm()->GetTerrain();
    pTerrain->GetVisibleHeights()[40] = 4321;
    pTerrain->GetWaterHeights()[3] = 99;
    pTerrain->GetPassGrid(6)->Set(5, 7, true);
    g_pGameSession->SetGameTime(1234);
    g_pGameSession->SetTimeFactor(1500);
    g_pGameSession->GetSyncRandom()->Next();
    GetRealm()->GetSceneParams()->m_FogStart.Set(0, 777, 0);
    ZOK::g_nSaveVersion = 4;
    const std::string terrainBytes = TerrainBytes(pTerrain);
    ASSERT_EQ(m_State.SaveGame("AppData/save0001.sav"), nullptr) << Detail();
    // The draws that follow the saved generator.
    const uint32_t draws[3] = {g_pGameSession->GetSyncRandom()->Next(), g_pGameSession->GetSyncRandom()->Next(),
                               g_pGameSession->GetSyncRandom()->Next()};

    ASSERT_EQ(Reload("AppData/save0001.sav"), nullptr) << Detail();
    ASSERT_NE(GetRealm(), nullptr);
    EXPECT_EQ(m_State.GetState(), ZOK::GameState::kGameRunning);
    EXPECT_STREQ(m_State.GetCurrentRealm()->m_Name.c_str(), "Valley");
    EXPECT_EQ(g_pGameSession->GetGameTime(), 1234);
    EXPECT_EQ(g_pGameSession->GetTimeFactor(), 1500);
    for (uint32_t v : draws)
        EXPECT_EQ(g_pGameSession->GetSyncRandom()->Next(), v);
    EXPECT_TRUE(TerrainBytes(GetRealm()->GetTerrain()) == terrainBytes) << "the terrain section differs";
    EXPECT_EQ(GetRealm()->GetSceneParams()->m_FogStart.Get(0), 777);
    ASSERT_NE(GetRealm()->GetMap(), nullptr);
    EXPECT_EQ(GetRealm()->GetMap()->GetSize().x, 3200);
    ASSERT_NE(GetRealm()->GetDestlockPF(), nullptr);
    EXPECT_EQ(GetRealm()->GetAStarPF()->GetData(), GetRealm());
    EXPECT_EQ(GetRealm()->GetFolder(), "missions/w/valley/");
}

TEST_F(SavedGames, AFailedSaveLeavesTheOldSaveAndNoTemporaryFile)
{
    ASSERT_EQ(m_State.SaveGame("AppData/save0002.sav"), nullptr) << Detail();
    const std::string old = ReadNative("AppData/save0002.sav");
    ZOK::GameSession* pSession = g_pGameSession;
    g_pGameSession = nullptr;
    EXPECT_STREQ(m_State.SaveGame("AppData/save0002.sav"), ZOK::g_szGameStateError);
    g_pGameSession = pSession;
    EXPECT_EQ(ReadNative("AppData/save0002.sav"), old);
    EXPECT_FALSE(std::filesystem::exists("AppData/save0002.sav.tmp"));
    EXPECT_EQ(Reload("AppData/save0002.sav"), nullptr) << Detail();
}

TEST_F(SavedGames, AKillDuringASaveNeverLosesThePreviousSave)
{
    ASSERT_EQ(m_State.SaveGame("AppData/save0003.sav"), nullptr) << Detail();
    ZOK::UnmountSaveFile();
    const std::string old = ReadNative("AppData/save0003.sav");
    g_pGameSession->SetGameTime(999);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The child saves over the save and stops inside the write.
        ZOK::SetSaveCommitHook([] {
            WriteNative("AppData/child-paused", "x");
            for (;;)
                pause();
        });
        m_State.SaveGame("AppData/save0003.sav");
        _exit(3);
    }
    bool bPaused = false;
    for (int i = 0; i < 600 && !bPaused; ++i) {
        bPaused = std::filesystem::exists("AppData/child-paused");
        if (!bPaused)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid, SIGKILL);
    int nStatus = 0;
    waitpid(pid, &nStatus, 0);
    ASSERT_TRUE(bPaused) << "the child never reached the commit";
    EXPECT_TRUE(WIFSIGNALED(nStatus));
    EXPECT_EQ(ReadNative("AppData/save0003.sav"), old);
    ASSERT_EQ(Reload("AppData/save0003.sav"), nullptr) << Detail();
    EXPECT_EQ(g_pGameSession->GetGameTime(), 0);
}

TEST_F(SavedGames, DamagedGameStatesFailCleanly)
{
    ASSERT_EQ(m_State.SaveGame("AppData/save0004.sav"), nullptr) << Detail();
    std::string rlm;
    {
        ZUB::RCPtr<ZUB::IBlock> pFile;
        ASSERT_EQ(ZUB::FS::Open(pFile, "AppData/Save/savegame.rlm", ZUB::FS::ofRead), nullptr);
        rlm.assign(pFile->GetSize(), '\0');
        ASSERT_EQ(pFile->Read(0, rlm.data(), static_cast<uint32_t>(rlm.size())), nullptr);
    }
    ZOK::UnmountSaveFile();
    ASSERT_GT(rlm.size(), 3000u);
    // The first terrain size sits right after the realm's tag.
    const size_t nRealm = rlm.find("ytic");
    ASSERT_NE(nRealm, std::string::npos);
    std::vector<std::string> damaged;
    for (size_t nCut : {size_t(10), nRealm + 2, nRealm + 40, rlm.size() / 2, rlm.size() - 5})
        damaged.push_back(rlm.substr(0, nCut));
    std::string big = rlm;
    big.replace(nRealm + 4, 4, std::string("\x01\x20\x00\x00", 4)); // 8193 samples wide, the rest unchanged
    damaged.push_back(big);
    for (const std::string& bytes : damaged) {
        WriteNative("AppData/bad.rlm", bytes);
        ZOK::GameSession session;
        EXPECT_FALSE(session.LoadFromFile("AppData/bad.rlm")) << bytes.size();
        EXPECT_EQ(session.GetRealm(), nullptr);
    }
    ZOK::GameSession session;
    WriteNative("AppData/good.rlm", rlm);
    EXPECT_TRUE(session.LoadFromFile("AppData/good.rlm"));
    EXPECT_NE(session.GetRealm(), nullptr);
}

} // namespace
