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
#include <functional>
#include <filesystem>
#include <fstream>
#include <thread>

#include "ZOK/app/appGameState.h"
#include "ZOK/objects/geHandle.h"
#include "ZOK/pathfinding/pfPath.h"
#include "ZOK/world/geMap.h"
#include "ZUB/core/crBitGrid.h"
#include "ZOK/world/geRealm.h"
#include "ZOK/world/geSceneParams.h"
#include "ZOK/world/geSession.h"
#include "ZOK/world/geTerrain.h"
#include "ZOK/world/geWalkable.h"
#include "ZUB/core/crIni.h"
#include "ZUB/fs/fsUtil.h"
#include "ZUB/core/crDebug.h"
#include "ZUB/core/crPersistStream.h"
#include "ZUB/core/crRandom.h"
#include "ZUB/fs/fsBlockStream.h"
#include "ZUB/fs/fsLzis.h"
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

std::string LastErrorDetail() { return ZUB::GetLastErrorText() ? ZUB::GetLastErrorText() : ""; }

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

// Rewrites one entry of a save file's pack in place, the file staying an
// LZIS-compressed pack: a fault that strikes the save after it was written.
void EditSaveEntry(const std::string& sav, const char* szEntry, const std::function<void(std::string&)>& edit)
{
    ZUB::RCPtr<ZUB::IBlock> pFile, pCodec, pEntry;
    ZUB::RCPtr<ZUB::IPool> pPool;
    ZUB::RCPtr<ZUB::IFileSystem> pPack;
    ASSERT_EQ(ZUB::FS::Open(pFile, sav.c_str(), ZUB::FS::ofRead | ZUB::FS::ofWrite | ZUB::FS::ofRaw), nullptr);
    ASSERT_EQ(ZUB::OpenLZISBlock(pCodec, pFile), nullptr);
    ASSERT_EQ(ZUB::OpenBlockPool(pPool, pCodec), nullptr);
    ASSERT_EQ(ZUB::CreatePackFS(pPack, pPool), nullptr);
    ASSERT_EQ(pPack->Open(pEntry, szEntry, ZUB::FS::ofRead | ZUB::FS::ofWrite), nullptr) << szEntry;
    std::string bytes(pEntry->GetSize(), '\0');
    ASSERT_EQ(pEntry->Read(0, bytes.data(), static_cast<uint32_t>(bytes.size())), nullptr);
    edit(bytes);
    ASSERT_EQ(pEntry->SetSize(static_cast<uint32_t>(bytes.size())), nullptr);
    ASSERT_EQ(pEntry->Write(0, bytes.data(), static_cast<uint32_t>(bytes.size())), nullptr);
    pEntry = nullptr;
    ASSERT_EQ(pPack->Flush(), nullptr);
    pPack = nullptr;
    ASSERT_EQ(pPool->Flush(), nullptr);
    pPool = nullptr;
    ASSERT_EQ(pCodec->Flush(), nullptr);
    pCodec = nullptr;
    ASSERT_EQ(pFile->Flush(), nullptr);
}

// A file of the mounted save.
bool ReadMounted(const char* szPath, std::string& out)
{
    ZUB::RCPtr<ZUB::IBlock> pFile;
    if (ZUB::FS::Open(pFile, szPath, ZUB::FS::ofRead))
        return false;
    out.assign(pFile->GetSize(), '\0');
    return !pFile->Read(0, out.data(), static_cast<uint32_t>(out.size()));
}

// Deletes one entry of a save file's pack.
void DeleteSaveEntry(const std::string& sav, const char* szEntry)
{
    ZUB::RCPtr<ZUB::IBlock> pFile, pCodec;
    ZUB::RCPtr<ZUB::IPool> pPool;
    ZUB::RCPtr<ZUB::IFileSystem> pPack;
    ASSERT_EQ(ZUB::FS::Open(pFile, sav.c_str(), ZUB::FS::ofRead | ZUB::FS::ofWrite | ZUB::FS::ofRaw), nullptr);
    ASSERT_EQ(ZUB::OpenLZISBlock(pCodec, pFile), nullptr);
    ASSERT_EQ(ZUB::OpenBlockPool(pPool, pCodec), nullptr);
    ASSERT_EQ(ZUB::CreatePackFS(pPack, pPool), nullptr);
    ASSERT_EQ(pPack->Delete(szEntry), nullptr);
    ASSERT_EQ(pPack->Flush(), nullptr);
    pPack = nullptr;
    ASSERT_EQ(pPool->Flush(), nullptr);
    pPool = nullptr;
    ASSERT_EQ(pCodec->Flush(), nullptr);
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
    ASSERT_EQ(m_State.SaveGame("AppData/save0000.sav"), nullptr) << LastErrorDetail();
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
    EXPECT_EQ(LastErrorDetail(), "Invalid Format -> Corrupted savegame");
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
    ASSERT_EQ(ZOK::OpenAndMountSaveFile("AppData/raw.sav", 0), nullptr) << LastErrorDetail();
    ZUB::RCPtr<ZUB::IBlock> pNote;
    ASSERT_EQ(ZUB::FS::Open(pNote, "AppData/Save/note.txt", ZUB::FS::ofRead), nullptr) << LastErrorDetail();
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
    ASSERT_EQ(m_State.SaveGame("AppData/save0001.sav"), nullptr) << LastErrorDetail();
    // The draws that follow the saved generator.
    const int32_t draws[3] = {g_pGameSession->GetSyncRandom()->Next(), g_pGameSession->GetSyncRandom()->Next(),
                              g_pGameSession->GetSyncRandom()->Next()};

    ASSERT_EQ(Reload("AppData/save0001.sav"), nullptr) << LastErrorDetail();
    ASSERT_NE(GetRealm(), nullptr);
    EXPECT_EQ(m_State.GetState(), ZOK::GameState::kGameRunning);
    EXPECT_STREQ(m_State.GetCurrentRealm()->m_Name.c_str(), "Valley");
    EXPECT_EQ(g_pGameSession->GetGameTime(), 1234);
    EXPECT_EQ(g_pGameSession->GetTimeFactor(), 1500);
    for (int32_t v : draws)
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
    ASSERT_EQ(m_State.SaveGame("AppData/save0002.sav"), nullptr) << LastErrorDetail();
    const std::string old = ReadNative("AppData/save0002.sav");
    ZOK::GameSession* pSession = g_pGameSession;
    g_pGameSession = nullptr;
    EXPECT_STREQ(m_State.SaveGame("AppData/save0002.sav"), ZOK::g_szGameStateError);
    g_pGameSession = pSession;
    EXPECT_EQ(ReadNative("AppData/save0002.sav"), old);
    EXPECT_FALSE(std::filesystem::exists("AppData/save0002.sav.tmp"));
    EXPECT_EQ(Reload("AppData/save0002.sav"), nullptr) << LastErrorDetail();
}

TEST_F(SavedGames, AKillDuringASaveNeverLosesThePreviousSave)
{
    ASSERT_EQ(m_State.SaveGame("AppData/save0003.sav"), nullptr) << LastErrorDetail();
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
    ASSERT_EQ(Reload("AppData/save0003.sav"), nullptr) << LastErrorDetail();
    EXPECT_EQ(g_pGameSession->GetGameTime(), 0);
    // The killed save's temporary file goes with the next save of its
    // folder; a ".tmp" file that is no save stays.
    ASSERT_TRUE(std::filesystem::exists("AppData/save0003.sav.tmp"));
    WriteNative("AppData/notes.tmp", "not a save of the game, however long this text may be");
    ASSERT_EQ(m_State.SaveGame("AppData/save0005.sav"), nullptr) << LastErrorDetail();
    EXPECT_FALSE(std::filesystem::exists("AppData/save0003.sav.tmp"));
    EXPECT_EQ(ReadNative("AppData/notes.tmp"), "not a save of the game, however long this text may be");
}

// A save's ".tmp" files left in its folder by saves that were killed are
// deleted when the next save starts, from the first byte of the signature
// on; a ".tmp" that does not begin with it, or lies in another folder, is
// no abandoned save and stays.
TEST_F(SavedGames, TheNextSaveDeletesTheTemporaryFilesOfKilledSavesOnly)
{
    std::filesystem::create_directories("AppData/other");
    const std::string lzis("LZIS\x18\0\0\0", 8);
    const struct {
        const char* szPath;
        std::string bytes;
        bool bDeleted;
    } files[] = {
        {"AppData/a.sav.tmp", lzis.substr(0, 4), true},
        {"AppData/b.sav.tmp", lzis.substr(0, 5), true},
        {"AppData/c.sav.tmp", lzis, true},
        {"AppData/d.sav.tmp", lzis + std::string(40, '\7'), true},
        {"AppData/e.sav.tmp", lzis.substr(0, 3), false},
        {"AppData/f.sav.tmp", "", false},
        {"AppData/g.sav.tmp", "LZIT", false},
        {"AppData/h.sav.tmp", "xLZIS", false},
        {"AppData/i.sav", lzis, false},
        {"AppData/other/j.sav.tmp", lzis, false},
    };
    for (const auto& f : files)
        WriteNative(f.szPath, f.bytes);
    ASSERT_EQ(m_State.SaveGame("AppData/save0007.sav"), nullptr) << LastErrorDetail();
    for (const auto& f : files)
        EXPECT_EQ(std::filesystem::exists(f.szPath), !f.bDeleted) << f.szPath;
    EXPECT_FALSE(std::filesystem::exists("AppData/save0007.sav.tmp"));
}

TEST_F(SavedGames, ASaveOpenedForReadingCannotBeCommitted)
{
    ASSERT_EQ(m_State.SaveGame("AppData/save0006.sav"), nullptr) << LastErrorDetail();
    const std::string old = ReadNative("AppData/save0006.sav");
    // The finished save is mounted for reading: nothing is being written.
    EXPECT_EQ(ZOK::CommitSaveFile(), ZUB::g_szFileSystemError);
    EXPECT_EQ(LastErrorDetail(), std::string(ZUB::g_szFileSystemError) + " -> no save is being written");
    ASSERT_EQ(ZOK::OpenAndMountSaveFile("AppData/save0006.sav", 0), nullptr) << LastErrorDetail();
    EXPECT_EQ(ZOK::CommitSaveFile(), ZUB::g_szFileSystemError);
    EXPECT_EQ(ReadNative("AppData/save0006.sav"), old);
    EXPECT_FALSE(std::filesystem::exists("AppData/save0006.sav.tmp"));
}

TEST_F(SavedGames, DamagedGameStatesFailCleanly)
{
    ASSERT_EQ(m_State.SaveGame("AppData/save0004.sav"), nullptr) << LastErrorDetail();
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

// The new save is read back whole before it replaces the old one: a fault
// that damages its game state after writing keeps the old save, removes
// the new file and reports the error.
TEST_F(SavedGames, ASaveThatDoesNotReadBackKeepsTheOldSave)
{
    g_pGameSession->SetGameTime(111);
    ASSERT_EQ(m_State.SaveGame("AppData/save0005.sav"), nullptr) << LastErrorDetail();
    ZOK::UnmountSaveFile();
    const std::string old = ReadNative("AppData/save0005.sav");
    g_pGameSession->SetGameTime(222);
    ZOK::SetSaveCommitHook([] {
        EditSaveEntry("AppData/save0005.sav.tmp", "savegame.rlm", [](std::string& rlm) { rlm.resize(rlm.size() / 2); });
    });
    EXPECT_NE(m_State.SaveGame("AppData/save0005.sav"), nullptr);
    EXPECT_NE(LastErrorDetail().find("the saved game is damaged"), std::string::npos) << LastErrorDetail();
    EXPECT_TRUE(ReadNative("AppData/save0005.sav") == old) << "the old save is kept";
    EXPECT_FALSE(std::filesystem::exists("AppData/save0005.sav.tmp"));
    EXPECT_EQ(m_State.GetState(), ZOK::GameState::kGameRunning);
    ZOK::SetSaveCommitHook(nullptr);
    ASSERT_EQ(Reload("AppData/save0005.sav"), nullptr) << LastErrorDetail();
    EXPECT_EQ(g_pGameSession->GetGameTime(), 111);
}

// A saved game that fails half-way through its world is refused by the
// check before anything of the running game is taken down: the realm, its
// terrain, clocks and handle table are the ones that ran before.
TEST_F(SavedGames, ALoadThatFailsHalfWayLeavesTheRunningGame)
{
    ZOK::Terrain* pTerrain = GetRealm()->GetTerrain();
    pTerrain->GetVisibleHeights()[12] = 1234;
    g_pGameSession->SetGameTime(4444);
    ASSERT_EQ(m_State.SaveGame("AppData/save0006.sav"), nullptr) << LastErrorDetail();
    ZOK::UnmountSaveFile();
    EditSaveEntry("AppData/save0006.sav", "savegame.rlm", [](std::string& rlm) {
        const size_t nRealm = rlm.find("ytic");
        ASSERT_NE(nRealm, std::string::npos);
        rlm.resize(nRealm + (rlm.size() - nRealm) / 2);
    });
    // Without its digest (an older save), so that the read itself fails.
    DeleteSaveEntry("AppData/save0006.sav", "savegame.md5");
    pTerrain->GetVisibleHeights()[12] = 77;
    g_pGameSession->SetGameTime(5555);
    ZOK::Realm* pRealm = GetRealm();
    const std::string terrain = TerrainBytes(pTerrain);
    const uint32_t nHandles = ZOK::g_pHandleManager ? ZOK::g_pHandleManager->GetAllocations() : 0;
    EXPECT_STREQ(m_State.ProbeSavedGame("AppData/save0006.sav"), ZOK::g_szGameStateError);
    EXPECT_NE(LastErrorDetail().find("g_pGameSession->Load <> AppData/Save/savegame.rlm"), std::string::npos) << LastErrorDetail();
    EXPECT_EQ(m_State.GetState(), ZOK::GameState::kGameRunning);
    EXPECT_EQ(GetRealm(), pRealm);
    EXPECT_TRUE(TerrainBytes(GetRealm()->GetTerrain()) == terrain);
    EXPECT_EQ(g_pGameSession->GetGameTime(), 5555);
    if (ZOK::g_pHandleManager) {
        EXPECT_EQ(ZOK::g_pHandleManager->GetAllocations(), nHandles);
    }
    // The whole save passes the same check and changes nothing either.
    ASSERT_EQ(m_State.SaveGame("AppData/save0007.sav"), nullptr) << LastErrorDetail();
    ZOK::UnmountSaveFile();
    EXPECT_EQ(m_State.ProbeSavedGame("AppData/save0007.sav"), nullptr) << LastErrorDetail();
    EXPECT_EQ(GetRealm(), pRealm);
    EXPECT_EQ(g_pGameSession->GetGameTime(), 5555);
}

// A save ends by reading itself back into a world of its own; the walking
// ground the cameras follow and picking samples stays the running realm's,
// with its heights (it once went with the read-back realm, and every height
// read 0 until a load).
TEST_F(SavedGames, ASaveKeepsTheWalkingGroundOfTheRunningRealm)
{
    ZOK::Realm* pRealm = GetRealm();
    ASSERT_EQ(ZOK::WalkableSurfaces::GetBoundRealm(), pRealm);
    ZOK::Terrain* pTerrain = pRealm->GetTerrain();
    std::fill_n(pTerrain->GetVisibleHeights(), size_t(pTerrain->GetWidth()) * pTerrain->GetHeight(), uint16_t(1234));
    const ZUB::Point p(pTerrain->GetWorldWidth() / 2, pTerrain->GetWorldHeight() / 2);
    const int32_t nBefore = ZOK::WalkableSurfaces::GetHeightAt(p);
    ASSERT_GT(nBefore, 0);
    ASSERT_EQ(m_State.SaveGame("AppData/save0012.sav"), nullptr) << LastErrorDetail();
    ZOK::UnmountSaveFile();
    EXPECT_EQ(ZOK::WalkableSurfaces::GetBoundRealm(), pRealm);
    EXPECT_EQ(ZOK::WalkableSurfaces::GetHeightAt(p), nBefore);
    EXPECT_EQ(m_State.ProbeSavedGame("AppData/save0012.sav"), nullptr) << LastErrorDetail();
    EXPECT_EQ(ZOK::WalkableSurfaces::GetBoundRealm(), pRealm);
    EXPECT_EQ(ZOK::WalkableSurfaces::GetHeightAt(p), nBefore);
}

// The save carries a digest of its content, written last, and a save whose
// content no longer matches it is refused as damaged before the load
// touches anything; a save without one (written before saves carried it)
// still loads, with a log line.
TEST_F(SavedGames, TheDigestRefusesDamagedContentAndOldSavesStillLoad)
{
    g_pGameSession->SetGameTime(31);
    ASSERT_EQ(m_State.SaveGame("AppData/save0008.sav"), nullptr) << LastErrorDetail();
    ZUB::RCPtr<ZUB::IBlock> pDigest;
    ASSERT_EQ(ZUB::FS::Open(pDigest, "AppData/Save/savegame.md5", ZUB::FS::ofRead), nullptr);
    ASSERT_EQ(pDigest->GetSize(), 20u);
    std::string tag(4, '\0');
    ASSERT_EQ(pDigest->Read(0, tag.data(), 4), nullptr);
    EXPECT_EQ(tag, "MD5 ");
    pDigest = nullptr;
    ZOK::UnmountSaveFile();
    const std::string good = ReadNative("AppData/save0008.sav");

    // One changed byte in the game state, the description or the camera.
    for (const char* szEntry : {"savegame.rlm", "savegame.ini", "camera.bin"}) {
        SCOPED_TRACE(szEntry);
        WriteNative("AppData/save0009.sav", good);
        EditSaveEntry("AppData/save0009.sav", szEntry, [](std::string& bytes) { bytes[bytes.size() / 2] ^= 0x10; });
        EXPECT_EQ(m_State.ProbeSavedGame("AppData/save0009.sav"), ZUB::g_szInvalidFormat);
        EXPECT_NE(LastErrorDetail().find("the saved game is damaged"), std::string::npos) << LastErrorDetail();
        EXPECT_EQ(Reload("AppData/save0009.sav"), ZUB::g_szInvalidFormat);
        EXPECT_EQ(m_State.GetState(), ZOK::GameState::kSessionReady) << "nothing was loaded";
        ASSERT_EQ(m_State.LoadWorld("missions/w/"), nullptr);
        ASSERT_EQ(m_State.StartRealm(ZUB::InternedStr("Valley")), nullptr);
        ASSERT_EQ(m_State.StartGame(), nullptr);
    }
    // Without the entry: loads, with a log line.
    WriteNative("AppData/save0009.sav", good);
    DeleteSaveEntry("AppData/save0009.sav", "savegame.md5");
    ZUB::Debug::OpenLog("logs/", "", "");
    ASSERT_EQ(Reload("AppData/save0009.sav"), nullptr) << LastErrorDetail();
    EXPECT_EQ(g_pGameSession->GetGameTime(), 31);
    ZUB::Debug::FlushLog();
    std::ifstream log(ZUB::Debug::GetLogFileName(), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("the saved game has no content digest"), std::string::npos);
}

// Single-byte flips across a whole saved game: none crashes, none loads a
// changed byte as data, and the running game stays as it was. A flip is
// refused unless it lands where the file holds nothing the save reads (the
// padding bits of the last compressed byte, the free room of the pool): such
// a file gives exactly the saved content back, which its digest proves, and
// there are only a few of those places.
TEST_F(SavedGames, EverySingleByteFlipIsRefused)
{
    ASSERT_EQ(m_State.SaveGame("AppData/save0010.sav"), nullptr) << LastErrorDetail();
    std::string rlm;
    ASSERT_TRUE(ReadMounted("AppData/Save/savegame.rlm", rlm));
    ZOK::UnmountSaveFile();
    const std::string good = ReadNative("AppData/save0010.sav");
    ZOK::Realm* pRealm = GetRealm();
    std::vector<size_t> positions;
    for (size_t i = 0; i < 64 && i < good.size(); ++i)
        positions.push_back(i);
    for (size_t i = 64; i < good.size(); i += std::max<size_t>(1, good.size() / 300))
        positions.push_back(i);
    positions.push_back(good.size() - 1);
    size_t nUnread = 0;
    for (size_t nPos : positions) {
        std::string bad = good;
        bad[nPos] = static_cast<char>(bad[nPos] ^ (1 << (nPos % 8)));
        WriteNative("AppData/flip.sav", bad);
        if (m_State.ProbeSavedGame("AppData/flip.sav"))
            continue;
        ++nUnread;
        ASSERT_EQ(ZOK::OpenAndMountSaveFile("AppData/flip.sav", 0), nullptr);
        std::string read;
        EXPECT_TRUE(ReadMounted("AppData/Save/savegame.rlm", read) && read == rlm) << "the flip at " << nPos;
        ZOK::UnmountSaveFile();
    }
    EXPECT_GT(positions.size(), 200u);
    EXPECT_LE(nUnread, 3u) << "of " << positions.size() << " flips";
    EXPECT_EQ(GetRealm(), pRealm);
    EXPECT_EQ(m_State.GetState(), ZOK::GameState::kGameRunning);
}

// The description's keys in their file order; "autosave" is written but a
// record read keeps 0.
TEST_F(SavedGames, TheDescriptionKeepsItsKeyOrder)
{
    ASSERT_EQ(m_State.SaveGame("AppData/save0011.sav"), nullptr) << LastErrorDetail();
    std::string ini;
    ASSERT_TRUE(ZUB::FS::ReadFileToString("AppData/Save/savegame.ini", ini));
    size_t nLast = 0;
    for (const char* szKey : {"[Control]", "game=", "version=", "sg_version=", "[Game]", "type=", "realm=",
                              "autosave=", "world=", "[Info]", "gtime=", "user="}) {
        const size_t nAt = ini.find(szKey);
        ASSERT_NE(nAt, std::string::npos) << szKey;
        EXPECT_GT(nAt + 1, nLast) << szKey << " out of order in\n" << ini;
        nLast = nAt + 1;
    }
    ZOK::UnmountSaveFile();
    EditSaveEntry("AppData/save0011.sav", "savegame.ini", [](std::string& text) {
        const size_t nAt = text.find("autosave=0");
        ASSERT_NE(nAt, std::string::npos);
        text[nAt + 9] = '1';
    });
    ASSERT_EQ(ZOK::OpenAndMountSaveFile("AppData/save0011.sav", 0), nullptr);
    ZOK::SavegameInfo info;
    ASSERT_TRUE(ZOK::ReadSavegameInfo(info));
    EXPECT_EQ(info.m_nAutosave, 0);
}

// A whole save whose realm has since left its world's catalogue: the check
// refuses it, and a load of it stops in the world with no realm, from where
// another realm can start.
TEST_F(SavedGames, ASaveWhoseRealmLeftItsWorldIsRefused)
{
    ASSERT_EQ(m_State.SaveGame("AppData/v.sav"), nullptr) << LastErrorDetail();
    EXPECT_EQ(m_State.ProbeSavedGame("AppData/v.sav"), nullptr) << LastErrorDetail();
    ZOKTest::TempWorld::Write("missions/w/realms.xml",
                              "<realms><realm name=\"Hills\" dir=\"hills/\" desc=\"Brown\"/></realms>");
    EXPECT_STREQ(m_State.ProbeSavedGame("AppData/v.sav"), ZOK::g_szGameStateError);
    EXPECT_EQ(LastErrorDetail(), "GameState Error -> <>");
    EXPECT_EQ(m_State.GetState(), ZOK::GameState::kGameRunning) << "probing changes nothing";

    EXPECT_STREQ(Reload("AppData/v.sav"), ZOK::g_szGameStateError);
    EXPECT_EQ(LastErrorDetail(), "GameState Error -> <>");
    EXPECT_EQ(m_State.GetState(), ZOK::GameState::kWorldLoaded);
    EXPECT_EQ(m_State.GetCurrentRealm(), nullptr);
    EXPECT_EQ(GetRealm(), nullptr) << "a world without a realm holds none";
    ASSERT_EQ(m_State.StartRealm(ZUB::InternedStr("Hills")), nullptr);
    EXPECT_EQ(GetRealm()->GetFolder(), "missions/w/hills/");
}

// The game goes on where it was saved, never paused: a game saved while
// paused loads running.
TEST_F(SavedGames, AGameSavedWhilePausedLoadsRunning)
{
    g_pGameSession->SetPaused(true);
    ASSERT_EQ(m_State.SaveGame("AppData/p.sav"), nullptr) << LastErrorDetail();
    ASSERT_EQ(Reload("AppData/p.sav"), nullptr) << LastErrorDetail();
    EXPECT_EQ(m_State.GetState(), ZOK::GameState::kGameRunning);
    EXPECT_FALSE(g_pGameSession->IsPaused());
}

} // namespace
