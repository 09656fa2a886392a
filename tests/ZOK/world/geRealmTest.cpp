/*
 * Checks how a realm is loaded from a folder, how a failed load is reported, how suspended
 * passability edits are applied and how a realm survives being saved and read back. The tests work
 * on files in a TempWorld, either the worlds it provides or folders made by WriteRealm. Failures
 * come back as an error category, null on success, while Detail fetches the longer text. The save
 * tests pair Write, which turns an object into bytes, with Read, which builds a new realm from
 * them and cleans up if that fails.
 */
#include "ZOK/world/geRealm.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "../app/appTestWorld.h"
#include "ZOK/app/appGameState.h"
#include "ZOK/pathfinding/pfPath.h"
#include "ZOK/world/geMap.h"
#include "ZOK/world/geSaveGame.h"
#include "ZOK/world/geSceneParams.h"
#include "ZOK/world/geSession.h"
#include "ZOK/world/geTerrain.h"
#include "ZUB/core/crBitGrid.h"
#include "ZUB/core/crPersistStream.h"
#include "ZUB/fs/fsBlockStream.h"

namespace {

// Maps a null error text to an empty string, since a std::string must not be built from a null
// pointer.
std::string Detail() { return ZUB::GetLastErrorText() ? ZUB::GetLastErrorText() : ""; }

// Makes a flat 17 x 17 realm. Heights take two bytes for each of the 17 x 17 samples, types one
// byte for each of the 16 x 16 squares between them. A name that matches neither, such as the grid
// files, gets an empty file.
void WriteRealm(const std::string& folder, const std::vector<std::string>& files)
{
    std::filesystem::create_directories(folder);
    ZOKTest::TempWorld::Write(folder + "/mapdata.lua", "game.mapdata = {Width = 17, Height = 17}");
    for (const std::string& name : files) {
        std::string bytes;
        if (name.find(".type") != std::string::npos)
            bytes.assign(16 * 16, '\1');
        else if (name.find("terrain") != std::string::npos)
            bytes.assign(17 * 17 * 2, '\0');
        ZOKTest::TempWorld::Write(folder + "/" + name, bytes);
    }
}

TEST(RealmLoading, RequiredFilesAreFoundByTheWholeExtension)
{
    ZOKTest::TempWorld world;
    struct Case {
        // The extension counts from the first dot: "x.y.terrain" and "a.visible.terrain" do not
        // serve as the heightmap. The files name comes from the heightmap, so it is already "a"
        // when only the type file is missing, and stays empty when the heightmap is.
        std::vector<std::string> files;
        const char* szError; // null: loads
        const char* szFilesName;
    } cases[] = {
        {{"a.terrain", "a.type"}, nullptr, "a"},
        {{"a.type"}, "Missing realm-heightmap file.", ""},
        {{"x.y.terrain", "x.type"}, "Missing realm-heightmap file.", ""},
        {{"a.visible.terrain", "a.type"}, "Missing realm-heightmap file.", ""},
        {{"a.terrain"}, "Missing realm-typemap files.", "a"},
        {{"a.terrain", "a.visible.terrain", "a.type", "a.grid.land", "a.grid.watr", "a.grid.gate", "a.grid.road"},
         nullptr,
         "a"},
    };
    int n = 0;
    for (const Case& c : cases) {
        // A new folder for each case keeps files of an earlier case from satisfying a later one.
        const std::string folder = "r" + std::to_string(n++);
        WriteRealm(folder, c.files);
        for (const std::string& given : {folder, folder + "/"}) {
            ZOK::Realm realm(nullptr);
            ZUB::ErrorCategory err = realm.Load(given.c_str());
            EXPECT_EQ(realm.GetFolder(), folder + "/");
            EXPECT_EQ(realm.GetFilesName(), c.szFilesName) << folder;
            if (c.szError) {
                EXPECT_STREQ(err, "Realm Error") << folder;
                EXPECT_EQ(Detail(), std::string("Realm Error -> ") + c.szError) << folder;
                EXPECT_EQ(realm.GetTerrain(), nullptr);
                EXPECT_EQ(realm.GetLoadError(), c.szError);
            } else {
                ASSERT_EQ(err, nullptr) << folder;
                ASSERT_NE(realm.GetTerrain(), nullptr);
                EXPECT_EQ(realm.GetTerrain()->GetWidth(), 17);
                EXPECT_EQ(realm.GetTerrain()->GetTypes()[0], 1);
                ASSERT_NE(realm.GetMap(), nullptr);
                // 17 samples span 16 steps of 200 units, hence 3200.
                EXPECT_EQ(realm.GetMap()->GetSize().x, 3200);
                EXPECT_NE(realm.GetSceneParams(), nullptr);
                EXPECT_NE(realm.GetStraightLinePF(), nullptr);
                EXPECT_NE(realm.GetAStarPF(), nullptr);
                ASSERT_NE(realm.GetDestlockPF(), nullptr);
                EXPECT_EQ(realm.GetDestlockPF()->GetWrapped(), realm.GetAStarPF());
                // Passability was rebuilt: the outer ring is closed.
                EXPECT_FALSE(realm.GetTerrain()->GetPassCell(0, 0, 10));
                EXPECT_TRUE(realm.GetTerrain()->GetPassCell(0, 10, 10));
            }
        }
    }
}

TEST(RealmLoading, ARealmWithoutTerrainNeverStartsAndSaysWhy)
{
    ZOKTest::TempWorld world;
    // Only the default realm loses its heightmap. Loading the world still succeeds, and the error
    // appears when that realm is started.
    std::filesystem::remove("missions/w/hills/hills.terrain");
    ZOK::GameSession session;
    ZOK::GameSession* pOld = g_pGameSession;
    g_pGameSession = &session;
    ZOK::GameState state;
    ASSERT_EQ(state.Init(), nullptr);
    ASSERT_EQ(state.LoadWorld("missions/w/"), nullptr);
    EXPECT_STREQ(state.StartDefaultRealm(), ZOK::g_szGameStateError);
    EXPECT_NE(Detail().find("Missing realm-heightmap file."), std::string::npos) << Detail();
    // The failed start must fall back to the loaded world with no realm left in the session,
    // because the same state then starts another realm.
    EXPECT_EQ(state.GetState(), ZOK::GameState::kWorldLoaded);
    EXPECT_EQ(session.GetRealm(), nullptr);
    ASSERT_EQ(state.StartRealm(ZUB::InternedStr("Valley")), nullptr);
    ASSERT_NE(session.GetRealm(), nullptr);
    EXPECT_EQ(session.GetRealm()->GetFilesName(), "valley");
    EXPECT_EQ(state.DoneRealm(), nullptr);
    // The session is a local of this test, so the global pointer must stop referring to it before
    // it goes out of scope.
    g_pGameSession = pOld;
}

TEST(RealmLoading, SuspendedEditsCollectAPendingBox)
{
    ZOKTest::TempWorld world;
    ZOK::Realm realm("missions/w/valley", ZOK::Realm::kLoad);
    ASSERT_NE(realm.GetTerrain(), nullptr);
    ZOK::Terrain* pTerrain = realm.GetTerrain();
    realm.SuspendPassEdits();
    EXPECT_TRUE(realm.IsPassEditsSuspended());
    // A cell closed by hand is reopened by the rebuild resuming runs over
    // the pending box, and only there.
    pTerrain->GetPassGrid(0)->Set(20, 20, false);
    // Pass cells are 50 units wide, so the pending box from 1000 to 1010 falls in cell 20. Cell 50
    // begins at 2500, well outside, and must stay closed.
    pTerrain->GetPassGrid(0)->Set(50, 50, false);
    realm.AddToPendingPassBox(ZUB::Box(ZUB::Point(1000, 1000), ZUB::Point(1010, 1010)));
    // Cleared here so that a dirty box found later can only come from resuming, not from the load.
    pTerrain->ClearPassDirty();
    // The empty box adds no area of its own, which leaves the pending box alone to decide what is
    // rebuilt.
    realm.ResumePassEdits(ZUB::Box());
    EXPECT_FALSE(realm.IsPassEditsSuspended());
    EXPECT_TRUE(pTerrain->GetPassCell(0, 20, 20));
    EXPECT_FALSE(pTerrain->GetPassCell(0, 50, 50));
    EXPECT_FALSE(pTerrain->GetPassDirty().IsEmpty());
    EXPECT_TRUE(realm.GetPendingPassBox().IsEmpty());
}

std::string Write(ZUB::IPersistent* pObject)
{
    ZUB::RCPtr<ZUB::IBlock> pBlock;
    ZUB::CreateMemBlock(pBlock, 65536);
    {
        // The inner scope drops the stream before the block's size and contents are read.
        ZUB::RCPtr<ZUB::IPersistStream> pStream;
        ZUB::CreatePersistStream(ZUB::kPersistWrite, pBlock, pStream);
        EXPECT_EQ(pStream->PersistPointer(pObject), nullptr);
    }
    std::string bytes(pBlock->GetSize(), '\0');
    pBlock->Read(0, bytes.data(), static_cast<uint32_t>(bytes.size()));
    return bytes;
}

// Reads a realm record; on failure every object the stream made is gone
// again (the leak checker tells).
ZOK::Realm* Read(std::string bytes, ZUB::ErrorCategory& err)
{
    ZUB::RCPtr<ZUB::IBlock> pBlock;
    // The block is given a pointer into bytes. That parameter is held by value and outlives the
    // locals that read from it.
    ZUB::CreateStaticMemBlock(pBlock, bytes.data(), static_cast<uint32_t>(bytes.size()));
    ZUB::RCPtr<ZUB::IPersistStream> pStream;
    ZUB::CreatePersistStream(ZUB::kPersistRead, pBlock, pStream);
    ZOK::LoadClaimScope claims;
    ZUB::IPersistent* pObject = nullptr;
    err = pStream->PersistPointer(pObject);
    auto* pRealm = dynamic_cast<ZOK::Realm*>(pObject);
    // Success needs all three: no error, an object that is a realm, and an accepted claim. The
    // caller then owns the realm and deletes it. Otherwise the objects the stream made are deleted
    // here, so the caller gets null and has nothing to free.
    if (!err && pRealm && ZOK::ClaimOnLoad(pRealm))
        return pRealm;
    ZOK::DeleteUnclaimedLoaded(pStream.Get());
    return nullptr;
}

TEST(RealmSection, ARealmReadsBackWholeAndDamagedOnesLeaveNothingBehind)
{
    ZOKTest::TempWorld world;
    ZOK::g_nSaveVersion = 4;
    auto* pRealm = new ZOK::Realm("missions/w/valley", ZOK::Realm::kLoad);
    ASSERT_NE(pRealm->GetTerrain(), nullptr);
    // A value that marks this realm's height data, so reading it back shows that the heights came
    // through the record.
    pRealm->GetTerrain()->GetVisibleHeights()[7] = 77;
    const std::string bytes = Write(pRealm);
    ZUB::ErrorCategory err = nullptr;
    ZOK::Realm* pBack = Read(bytes, err);
    ASSERT_NE(pBack, nullptr) << Detail();
    EXPECT_EQ(pBack->GetFolder(), "missions/w/valley/");
    EXPECT_EQ(pBack->GetFilesName(), "valley");
    EXPECT_EQ(pBack->GetTerrain()->GetVisibleHeights()[7], 77);
    EXPECT_EQ(pBack->GetDestlockPF()->GetWrapped(), pBack->GetAStarPF());
    // The pathfinder must refer to the realm just read, not to the one that was saved and is still
    // alive.
    EXPECT_EQ(pBack->GetAStarPF()->GetData(), pBack);
    // Writing the copy again and comparing bytes also covers saved state that the checks above do
    // not name.
    EXPECT_EQ(Write(pBack), bytes);
    delete pBack;
    // A folder the scripts set without the final "/" names the same files.
    pRealm->SetFolder("missions/w/valley");
    pBack = Read(Write(pRealm), err);
    ASSERT_NE(pBack, nullptr) << Detail();
    EXPECT_EQ(pBack->GetFilesName(), "valley");
    delete pBack;
    delete pRealm;
    // Cut anywhere, the record fails and leaves nothing behind.
    for (size_t nCut = 4; nCut < bytes.size(); nCut += bytes.size() / 37 + 1) {
        ZOK::Realm* p = Read(bytes.substr(0, nCut), err);
        EXPECT_EQ(p, nullptr) << nCut;
        EXPECT_NE(err, nullptr) << nCut;
        delete p;
    }
    // The save version is a global, so it is put back to 0 for the tests that run afterwards.
    ZOK::g_nSaveVersion = 0;
}

} // namespace
