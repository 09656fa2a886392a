// Game objects through the session's saved game: the realm's map with its
// objects, their attachments and their script twins written to
// "AppData/Save/savegame.rlm" and read back; damaged saves fail without a
// leak or a second deletion.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../objects/luaObjectScriptTestUtil.h"
#include "../app/appTestLog.h"
#include "ZOK/lua/luaPersist.h"
#include "ZOK/objects/geEntity.h"
#include "ZOK/pathfinding/pfPath.h"
#include "ZOK/world/geMap.h"
#include "ZOK/world/geRealm.h"
#include "ZOK/world/geSaveGame.h"
#include "ZOK/world/geSession.h"
#include "ZOK/world/geTerrain.h"
#include "ZUB/core/crPersistStream.h"
#include "ZUB/fs/fsBlockStream.h"
#include "ZUB/fs/fsForwardInternal.h"
#include "extern/lua/lua.hpp"

namespace {

using ZOK::GameObject;
using ZUB::Point;

// The object script world, its session on a realm loaded from a folder (so
// it has the pathfinders, scene parameters and diplomacy a save holds), a
// tower entity with three "top" spots, and the script state's permanents.
class SessionObjects : public ZOKTest::ObjectScriptTest {
protected:
    void SetUp() override
    {
        ObjectScriptTest::SetUp();
        WriteEntity("Tower", R"(<entity><state id="idle"><attach name="origin"/><attach name="top" spot_pos="0,0,10"/>
            <attach name="top" spot_pos="0,0,20"/><attach name="top" spot_pos="0,0,30"/></state></entity>)");
        // A keep whose states offer different spots: "Flag" only when shut.
        // An entity's spots are numbered state by state, by name within one.
        WriteEntity("Keep", R"(<entity><state id="idle"><attach name="origin"/><attach name="top" spot_pos="0,0,10"/>
            <attach name="top" spot_pos="0,0,20"/></state><state id="open"><attach name="top" spot_pos="0,0,40"/>
            <attach name="top" spot_pos="0,0,45"/></state><state id="shut"><attach name="flag" spot_pos="0,0,50"/>
            <attach name="origin"/></state></entity>)");
        LoadFolders();
        ZOKTest::DefineClass("Tower", 0, ZOK::FindEntity("Tower"));
        ZOKTest::DefineClass("Keep", 0, ZOK::FindEntity("Keep"));
        ZOKTest::DefineClass("Destlock")->m_nDefaultEnumFlags = 0x1 | ZOK::efDestlock;
        const std::string folder = "missions/w/valley/";
        WriteFile(folder + "mapdata.lua", "game.mapdata = {Width = 17, Height = 17}");
        WriteFile(folder + "valley.terrain", std::string(17 * 17 * 2, '\0'));
        WriteFile(folder + "valley.type", std::string(16 * 16, '\0'));
        std::filesystem::create_directories(m_folder / "AppData/Save");
        auto* pRealm = new ZOK::Realm(folder.c_str(), ZOK::Realm::kLoad);
        ASSERT_NE(pRealm->GetTerrain(), nullptr) << pRealm->GetLoadError();
        g_pGameSession->Done();
        g_pGameSession->Init(pRealm);
        ZOK::InitPlutoPermanents(L);
        // The restored image of "game" comes to the scripts' hook, which
        // takes over its tables.
        RunScript("function PostLoadHook(t) game.keep, game.g_LuaObjRefs = t.keep, t.g_LuaObjRefs end");
    }

    // A tree, a tower with a tree on its second "top" spot and player 3, and
    // a walker with its path, a script object with its twin kept in game.keep (the script state a
    // save holds is the table "game"); the twin's table is also in the
    // global "old".
    void Populate()
    {
        Make("Tree", Point(1000, 1000));
        GameObject* pTower = Make("Tower", Point(2000, 2000));
        m_pChild = Make("Tree");
        pTower->Attach(m_pChild, 2);
        pTower->SetPlayer(3);
        // A walker on a path of its own.
        GameObject* pWalker = Make("Tree", Point(600, 2400));
        const Point dest(2800, 2400);
        ZOK::PathQuery query;
        query.m_nStepLength = 100;
        query.m_nStepTime = 1000;
        query.m_nRadius = 30;
        ZOK::IPath* pPath = g_pGameSession->GetRealm()->GetStraightLinePF()->FindPath(pWalker->GetPos(), &dest, &dest + 1, query);
        ASSERT_NE(pPath, nullptr);
        pWalker->SetPath(pPath);
        RunScript(R"(
            local spirit = game.PlaceObject("Spirit")
            spirit:SetPos(point(500, 700))
            spirit.message = "hear ye"
            game.keep = {spirit = spirit}
            old = spirit
        )");
    }

    static ZOK::CMap* Map() { return g_pGameSession->GetRealm() ? g_pGameSession->GetRealm()->GetMap() : nullptr; }

    // Every object of the map, one line each (class, place, handle, player,
    // parent, spot, children, twin), sorted.
    std::vector<std::string> Describe()
    {
        std::vector<std::string> lines;
        ZOK::CMap* pMap = Map();
        if (!pMap)
            return lines;
        ZOK::IMap::ObjectVector objects;
        pMap->CollectAll(objects, 0, 0xFFFFFFFF);
        pMap->CollectGlobal(objects, 0, 0xFFFFFFFF);
        pMap->CollectUnplaced(objects, 0, 0xFFFFFFFF);
        // Attached objects are filed in the map too; once each.
        std::vector<GameObject*> all(objects.begin(), objects.end());
        for (size_t i = 0; i < all.size(); ++i)
            for (int c = 0; c < all[i]->GetNumAttaches(); ++c)
                all.push_back(all[i]->GetAttach(c));
        std::sort(all.begin(), all.end());
        all.erase(std::unique(all.begin(), all.end()), all.end());
        for (GameObject* p : all) {
            const Point pos = p->GetPos();
            const int nTop = ZOK::PushLuaObjectRef(L, p);
            const bool bTwin = lua_istable(L, -1);
            lua_settop(L, nTop);
            char sz[256];
            std::snprintf(sz, sizeof sz, "%s at %d,%d handle %08x player %d parent %s spot %d children %d twin %d",
                          p->GetClassName().c_str(), pos.x, pos.y, static_cast<uint32_t>(p->GetHandle().m_nValue),
                          p->GetPlayer(), p->GetParent() ? p->GetParent()->GetClassName().c_str() : "-",
                          p->GetAttachSpot(), p->GetNumAttaches(), bTwin);
            lines.push_back(sz);
        }
        std::sort(lines.begin(), lines.end());
        return lines;
    }

    // The session's part of a save (without the script state).
    static std::string SessionBytes()
    {
        ZUB::RCPtr<ZUB::IBlock> pBlock;
        EXPECT_EQ(ZUB::CreateMemBlock(pBlock, 65536), nullptr);
        {
            ZUB::RCPtr<ZUB::IPersistStream> pStream;
            EXPECT_EQ(ZUB::CreatePersistStream(ZUB::kPersistWrite, pBlock, pStream), nullptr);
            EXPECT_EQ(g_pGameSession->Persist(pStream.Get()), nullptr) << ZUB::GetLastErrorText();
        }
        std::string bytes(pBlock->GetSize(), '\0');
        pBlock->Read(0, bytes.data(), static_cast<uint32_t>(bytes.size()));
        return bytes;
    }

    std::string ReadSave()
    {
        std::ifstream in(m_folder / "AppData/Save/savegame.rlm", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    void WriteSave(const std::string& bytes)
    {
        std::ofstream(m_folder / "AppData/Save/savegame.rlm", std::ios::binary) << bytes;
    }
    static bool Load() { return g_pGameSession->LoadFromFile("AppData/Save/savegame.rlm"); }

    GameObject* m_pChild = nullptr;
};

TEST_F(SessionObjects, ARealmWithObjectsComesBackEqual)
{
    ASSERT_NO_FATAL_FAILURE(Populate());
    const std::vector<std::string> before = Describe();
    ASSERT_EQ(before.size(), 5u);
    const std::string bytes = SessionBytes();
    ASSERT_TRUE(g_pGameSession->SaveToFile()) << ZUB::GetLastErrorText();
    // The seed of the saved-game fuzz target (fuzz/geSavedGame.cpp).
    if (const char* szFolder = std::getenv("VELLORA_SAVED_GAME_SEEDS"))
        std::ofstream(std::filesystem::path(szFolder) / "realm_with_objects", std::ios::binary) << ReadSave();

    ASSERT_TRUE(Load()) << ZUB::GetLastErrorText();
    EXPECT_EQ(Describe(), before);
    EXPECT_TRUE(SessionBytes() == bytes) << "the session's part differs after the load";
    // The save keeps the realm's folder; the restored realm names its data
    // files from it, as the scripts' GetRealmFilesName reports them.
    EXPECT_EQ(g_pGameSession->GetRealm()->GetFilesName(), "valley");
    // The twin came back with its fields, names the object read and is the
    // one the engine finds; the old twin was ended with its object before
    // the read.
    RunScript(R"(
        local spirit = game.keep.spirit
        assert(spirit.message == "hear ye", "message")
        assert(type(spirit.__cobject) == "userdata", "object")
        assert(game.g_LuaObjRefs[spirit.__cobject] == spirit, "reference table")
        local pos = spirit:GetPos()
        assert(pos:x() == 500 and pos:y() == 700, "place")
        assert(old ~= spirit and old.__cobject == false, "the old twin is ended")
    )");
    // A second load over the loaded world: its objects go before the read
    // takes their handles.
    ASSERT_TRUE(Load()) << ZUB::GetLastErrorText();
    EXPECT_EQ(Describe(), before);
}

// Saves cut short or damaged anywhere in the objects (and one whose records
// read but whose attachment links disagree) fail: nothing is left behind
// (LeakSanitizer), nothing is deleted twice (AddressSanitizer), the session
// has no realm and the script state is untouched; the whole save then loads.
TEST_F(SessionObjects, DamagedObjectsFailTheLoadCleanly)
{
    ASSERT_NO_FATAL_FAILURE(Populate());
    const std::vector<std::string> before = Describe();
    ASSERT_TRUE(g_pGameSession->SaveToFile()) << ZUB::GetLastErrorText();
    const std::string save = ReadSave();
    const size_t nFirst = save.find("jbog");
    const size_t nScripts = save.find(std::string("LUA\0", 4));
    ASSERT_NE(nFirst, std::string::npos);
    ASSERT_NE(nScripts, std::string::npos);

    std::vector<std::string> damaged;
    for (int i = 0; i < 12; ++i)
        damaged.push_back(save.substr(0, nFirst + (nScripts - nFirst) * i / 12 + 3));
    // An empty class name in the tower's record (an unknown class only
    // leaves the object out: ObjectsOfARemovedClassAreSkipped).
    std::string unnamed = save;
    const size_t nTower = unnamed.find("Tower", nFirst);
    ASSERT_LT(nTower, nScripts);
    ASSERT_EQ(unnamed[nTower - 4], 5);
    unnamed[nTower - 4] = 0;
    unnamed.erase(nTower, 5);
    damaged.push_back(unnamed);
    // The tower names its child as its parent: every record reads, the
    // links do not agree. The tower's own path and parent are the first two
    // null references after its record; the parent becomes a back
    // reference to the child, whose place among the records a plain read
    // tells.
    int64_t nChildIndex = -1;
    {
        ZUB::RCPtr<ZUB::IBlock> pBlock;
        ASSERT_EQ(ZUB::CreateMemBlock(pBlock, 65536), nullptr);
        ZUB::RCPtr<ZUB::IPersistStream> pStream;
        ASSERT_EQ(ZUB::CreatePersistStream(ZUB::kPersistWrite, pBlock, pStream), nullptr);
        ASSERT_EQ(g_pGameSession->Persist(pStream.Get()), nullptr);
        nChildIndex = dynamic_cast<ZUB::CStreamPSWrite*>(pStream.Get())->FindPlainIndex(m_pChild);
        ASSERT_GT(nChildIndex, 0);
    }
    std::string ring = save;
    const size_t nNulls = ring.find("avniavni", ring.find("Tower", nFirst));
    ASSERT_LT(nNulls, nScripts);
    const char aBackReference[8] = {'a', 'c', 's', 'e', char(nChildIndex), char(nChildIndex >> 8), 0, 0};
    ring.replace(nNulls + 4, 4, aBackReference, 8);
    damaged.push_back(ring);

    for (size_t i = 0; i < damaged.size(); ++i) {
        SCOPED_TRACE(i);
        WriteSave(save);
        ASSERT_TRUE(Load()) << ZUB::GetLastErrorText();
        RunScript("before = game.keep.spirit");
        WriteSave(damaged[i]);
        EXPECT_FALSE(Load());
        EXPECT_EQ(g_pGameSession->GetRealm(), nullptr);
        RunScript(R"(assert(game.keep.spirit == before and before.message == "hear ye"))");
    }
    WriteSave(save);
    ASSERT_TRUE(Load()) << ZUB::GetLastErrorText();
    EXPECT_EQ(Describe(), before);
}

// Every attachment a script can make comes back on its spot at its height,
// whichever state of the parent the spot belongs to; a spot whose name the
// parent no longer has detaches the object where it stands, with a log
// line, and the rest of the save loads.
// Saving the session reports a disk that takes no bytes as a failure.
TEST_F(SessionObjects, AFullDiskFailsTheSave)
{
    Make("Tree", Point(1000, 1000));
    const std::filesystem::path save = m_folder / "AppData/Save/savegame.rlm";
    ASSERT_TRUE(g_pGameSession->SaveToFile()) << ZUB::GetLastErrorText();
    ASSERT_GT(std::filesystem::file_size(save), 0u);
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    // The save file leads to a device on which every write fails.
    std::filesystem::remove(save);
    std::filesystem::create_symlink("/dev/full", save);
    EXPECT_FALSE(g_pGameSession->SaveToFile());
}

// A block whose bytes are taken but never reach the disk.
class UnflushableBlock : public ZUB::CForwardBlock {
public:
    using CForwardBlock::CForwardBlock;
    ZUB::ErrorCategory Flush() override { return ZUB::SetError(ZUB::g_szFileSystemError, "%s", "flush failed"); }
};

// The root file system, except that the save file cannot be flushed.
class UnflushableSaveFS : public ZUB::TForwardFS<ZUB::IFileSystem> {
public:
    using TForwardFS::TForwardFS;
    ZUB::ErrorCategory Open(ZUB::RCPtr<ZUB::IBlock>& pOut, const char* szPath, uint32_t nFlags) override
    {
        const ZUB::ErrorCategory error = m_pBase->Open(pOut, szPath, nFlags);
        if (!error && std::strstr(szPath, "savegame.rlm"))
            pOut = ZUB::RCPtr<ZUB::IBlock>(new UnflushableBlock(pOut));
        return error;
    }
};

// Every byte written but the flush to the disk failed: the save fails.
TEST_F(SessionObjects, AFailedFlushFailsTheSave)
{
    Make("Tree", Point(1000, 1000));
    ZUB::RCPtr<ZUB::IFileSystem> pRoot;
    ZUB::FS::GetRoot(pRoot);
    ZUB::FS::SetRoot(ZUB::RCPtr<ZUB::IFileSystem>(new UnflushableSaveFS(pRoot)));
    EXPECT_FALSE(g_pGameSession->SaveToFile());
    ZUB::FS::SetRoot(pRoot);
    EXPECT_TRUE(g_pGameSession->SaveToFile()) << ZUB::GetLastErrorText();
}

// A save or load that fails leaves its cause in the error text: the step
// and the reason beneath it.
TEST_F(SessionObjects, EverySaveAndLoadFailureNamesItsCause)
{
    Make("Tree", Point(1000, 1000));
    ZUB::RCPtr<ZUB::IFileSystem> pRoot;
    ZUB::FS::GetRoot(pRoot);
    const struct {
        const char* m_szScript;
        bool m_bUnflushable;
        const char* m_szCause;
    } cases[] = {
        {"game.co = coroutine.create(function() error('x') end) coroutine.resume(game.co)", false,
         "the script state: Persist Error -> script state: "},
        {"game.co = nil", true, "AppData/Save/savegame.rlm: File Sytem Error -> flush failed"},
    };
    for (const auto& c : cases) {
        RunScript(c.m_szScript);
        if (c.m_bUnflushable)
            ZUB::FS::SetRoot(ZUB::RCPtr<ZUB::IFileSystem>(new UnflushableSaveFS(pRoot)));
        EXPECT_FALSE(g_pGameSession->SaveToFile()) << c.m_szScript;
        ZUB::FS::SetRoot(pRoot);
        const std::string text = ZUB::GetLastErrorText() ? ZUB::GetLastErrorText() : "";
        EXPECT_NE(text.find(c.m_szCause), std::string::npos) << text;
    }
    // A script state that cannot be read fails the load, with its reason.
    ASSERT_TRUE(g_pGameSession->SaveToFile()) << ZUB::GetLastErrorText();
    RunScript("PlutoPermanentTableLoad = nil");
    EXPECT_FALSE(Load());
    const std::string text = ZUB::GetLastErrorText() ? ZUB::GetLastErrorText() : "";
    EXPECT_NE(text.find("the script state: Persist Error -> the load permanents table is missing"), std::string::npos)
        << text;
}

TEST_F(SessionObjects, AttachSpotsComeBackExactly)
{
    const int nIdle = ZOK::GetStateIndex("idle");
    const int nOpen = ZOK::GetStateIndex("open");
    const int nShut = ZOK::GetStateIndex("shut");
    // The index of the nth spot of a name in a state of the keep's entity.
    const auto spot = [](GameObject* pKeep, int nState, const char* szName, int n) {
        int nBegin = -1, nEnd = -1;
        EXPECT_TRUE(pKeep->HasSpot(nState, ZOK::GetSpotType(ZUB::InternedStr(szName)), nBegin, nEnd)) << szName;
        return nBegin + n;
    };
    struct Case {
        const char* szWhat;
        int nState;           // the keep's state while the child is attached
        const char* szSpot;   // the spot's name and its number among those
        int nNumber;          // of the name, in nSpotState
        int nSpotState;
        int nStateAfter;      // the keep's state when saved
    };
    const Case cases[] = {
        {"the second top of the current state", nIdle, "Top", 1, nIdle, nIdle},
        {"a spot of another state", nIdle, "Flag", 0, nShut, nIdle},
        {"a spot the state change took away", nShut, "Flag", 0, nShut, nIdle},
        {"a spot before its name's first in the current state", nShut, "Origin", 0, nIdle, nShut},
        {"the high top while open", nOpen, "Top", 1, nOpen, nOpen},
        {"a spot one before its name's first in the current state", nOpen, "Top", 1, nIdle, nOpen},
    };
    struct Attached {
        GameObject* m_pChild;
        int m_nSpot;
        int m_nHeight;
    };
    std::vector<Attached> attached;
    int nX = 400;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szWhat);
        GameObject* pKeep = Make("Keep", Point(nX += 300, 3000, 100));
        pKeep->SetState(c.nState);
        GameObject* pChild = Make("Tree");
        const int nSpot = spot(pKeep, c.nSpotState, c.szSpot, c.nNumber);
        pKeep->Attach(pChild, nSpot);
        if (c.nStateAfter != c.nState)
            pKeep->SetState(c.nStateAfter);
        // Moving the parent places the child over the spot.
        pKeep->SetPosNow(Point(nX, 3100, 100));
        attached.push_back({pChild, pChild->GetAttachSpot(), pChild->GetPos().z});
    }
    // A spot the keep's entity does not have at all (script-made: Attach
    // takes any number).
    {
        GameObject* pKeep = Make("Keep", Point(nX += 300, 3000, 100));
        GameObject* pChild = Make("Tree");
        pKeep->Attach(pChild, 77);
        attached.push_back({pChild, 77, pChild->GetPos().z});
    }
    for (const Attached& a : attached) {
        ASSERT_NE(a.m_nSpot, -1);
        ASSERT_NE(a.m_nHeight, ZUB::kNoZ);
    }
    const std::vector<std::string> before = Describe();
    ASSERT_TRUE(g_pGameSession->SaveToFile()) << ZUB::GetLastErrorText();
    ASSERT_TRUE(Load()) << ZUB::GetLastErrorText();
    EXPECT_EQ(Describe(), before);
    // Spot and height of each child, after the load and after its parent
    // moved again.
    std::vector<GameObject*> keeps;
    ZOK::IMap::ObjectVector objects;
    Map()->CollectAll(objects, 0, 0xFFFFFFFF);
    for (GameObject* p : objects)
        if (p->GetClassName() == ZUB::InternedStr("Keep"))
            keeps.push_back(p);
    std::sort(keeps.begin(), keeps.end(), [](GameObject* a, GameObject* b) { return a->GetPos().x < b->GetPos().x; });
    ASSERT_EQ(keeps.size(), attached.size());
    for (size_t i = 0; i < keeps.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(keeps[i]->GetNumAttaches(), 1);
        GameObject* pChild = keeps[i]->GetAttach(0);
        EXPECT_EQ(pChild->GetAttachSpot(), attached[i].m_nSpot);
        EXPECT_EQ(pChild->GetPos().z, attached[i].m_nHeight);
        keeps[i]->SetPosNow(keeps[i]->GetPos() + Point(0, 100, 0));
        EXPECT_EQ(pChild->GetPos().z, attached[i].m_nHeight);
    }
}

TEST_F(SessionObjects, ASpotTheParentLostDetachesInPlace)
{
    GameObject* pKeep = Make("Keep", Point(1000, 1000));
    pKeep->SetState(ZOK::GetStateIndex("shut"));
    GameObject* pChild = Make("Tree");
    int nBegin = -1, nEnd = -1;
    ASSERT_TRUE(pKeep->HasSpot(pKeep->GetState(), ZOK::GetSpotType(ZUB::InternedStr("Flag")), nBegin, nEnd));
    pKeep->Attach(pChild, nBegin);
    const Point where = pChild->GetPos();
    ASSERT_TRUE(g_pGameSession->SaveToFile()) << ZUB::GetLastErrorText();
    // The keep's entity as a later version has it: the spot's name is gone
    // (the same bytes renamed in the save).
    std::string save = ReadSave();
    const size_t nName = save.find(std::string("\x04\0\0\0Flag", 8));
    ASSERT_NE(nName, std::string::npos);
    save.replace(nName + 4, 4, "Flog");
    WriteSave(save);
    ZUB::Debug::OpenLog("logs/", "", "");
    ASSERT_TRUE(Load()) << ZUB::GetLastErrorText();
    ZOK::IMap::ObjectVector objects;
    Map()->CollectAll(objects, 0, 0xFFFFFFFF);
    GameObject* pKeepRead = nullptr;
    GameObject* pTreeRead = nullptr;
    for (GameObject* p : objects)
        (p->GetClassName() == ZUB::InternedStr("Keep") ? pKeepRead : pTreeRead) = p;
    ASSERT_NE(pKeepRead, nullptr);
    ASSERT_NE(pTreeRead, nullptr);
    EXPECT_EQ(pKeepRead->GetNumAttaches(), 0);
    EXPECT_EQ(pTreeRead->GetParent(), nullptr);
    EXPECT_EQ(pTreeRead->GetAttachSpot(), -1);
    EXPECT_EQ(pTreeRead->GetPos(), where);
    EXPECT_NE(ZOKTest::CurrentLogText().find("attach spot 0 of \"Flog\" is not a spot of the parent; detached in place"),
              std::string::npos);
}

// An object whose class a mod or patch removed is left out of the load with
// one log line naming the class and the count; its links are cut as for a
// deleted object (its child stays where it stood, its parent lists it no
// more) and the rest of the world loads.
TEST_F(SessionObjects, ObjectsOfARemovedClassAreSkipped)
{
    ASSERT_NO_FATAL_FAILURE(Populate());
    const std::vector<std::string> before = Describe();
    ZOK::ObjectClass* pRelicClass = ZOKTest::DefineClass("Relic", 0, ZOK::FindEntity("Tower"));
    GameObject* pKeep = Make("Keep", Point(2600, 600));
    GameObject* pRelic = Make("Relic", Point(2600, 1600));
    GameObject* pHeld = Make("Relic");
    pKeep->Attach(pHeld, 1);
    GameObject* pTorch = Make("Tree");
    pRelic->Attach(pTorch, 3);
    const Point torch = pTorch->GetPos();
    Make("Relic", Point(400, 2800));
    ASSERT_TRUE(g_pGameSession->SaveToFile()) << ZUB::GetLastErrorText();
    ZOK::g_ObjectClasses.erase(ZUB::InternedStr("Relic"));
    ZUB::Debug::OpenLog("logs/", "", "");
    const bool bLoaded = Load();
    // The record goes back to the table that frees it.
    ZOK::g_ObjectClasses[ZUB::InternedStr("Relic")] = pRelicClass;
    ASSERT_TRUE(bLoaded) << ZUB::GetLastErrorText();
    EXPECT_NE(ZOKTest::CurrentLogText().find("the class \"Relic\" no longer exists: 3 objects skipped"),
              std::string::npos);
    // The world as populated, plus the keep without its relic and the
    // torch left where it stood.
    std::vector<std::string> after = Describe();
    std::vector<std::string> kept;
    for (const std::string& line : after)
        if (line.rfind("Keep ", 0) == 0) {
            EXPECT_NE(line.find("children 0"), std::string::npos) << line;
        } else if (line.find("at " + std::to_string(torch.x) + "," + std::to_string(torch.y)) != std::string::npos) {
            EXPECT_NE(line.find("parent - spot -1"), std::string::npos) << line;
        } else {
            kept.push_back(line);
        }
    EXPECT_EQ(after.size(), before.size() + 2);
    EXPECT_EQ(kept, before);
    for (const std::string& line : after)
        EXPECT_EQ(line.find("Relic"), std::string::npos) << line;
    // The script state loaded with it.
    RunScript(R"(assert(game.keep.spirit.message == "hear ye"))");
}

// The session's part of a small saved game is pinned as bytes: the writer
// must reproduce them from the same world, and the loader must read them to
// the world's known values. The world: distinct base and visible height
// layers, water and terrain types, a tower with a tree on its second "top"
// spot, a keep with a banner on a spot of its other state, and a walker
// with its path. Set VELLORA_WRITE_SAVE_FIXTURES to write the bytes anew
// after a deliberate change of the format.
TEST_F(SessionObjects, TheSavedBytesArePinned)
{
    // The version the game's saves are written in; other cases of this
    // process may have left another one.
    struct VersionScope {
        int m_nSaved = ZOK::g_nSaveVersion;
        VersionScope() { ZOK::g_nSaveVersion = 4; }
        ~VersionScope() { ZOK::g_nSaveVersion = m_nSaved; }
    } version;
    ZOK::Terrain* pTerrain = g_pGameSession->GetRealm()->GetTerrain();
    for (int i = 0; i < 17 * 17; ++i) {
        pTerrain->GetBaseHeights()[i] = static_cast<uint16_t>(1000 + i);
        pTerrain->GetVisibleHeights()[i] = static_cast<uint16_t>(3000 + 2 * i);
    }
    pTerrain->GetWaterHeights()[1] = 900;
    pTerrain->GetTypes()[7] = 3;
    g_pGameSession->SetGameTime(4321);
    GameObject* pTower = Make("Tower", Point(2000, 2000, 100));
    GameObject* pChild = Make("Tree");
    pTower->Attach(pChild, 2);
    pTower->SetPlayer(3);
    GameObject* pKeep = Make("Keep", Point(1000, 2600, 100));
    pKeep->SetState(ZOK::GetStateIndex("shut"));
    GameObject* pBanner = Make("Tree");
    int nBegin = -1, nEnd = -1;
    ASSERT_TRUE(pKeep->HasSpot(pKeep->GetState(), ZOK::GetSpotType(ZUB::InternedStr("Flag")), nBegin, nEnd));
    pKeep->Attach(pBanner, nBegin);
    pKeep->SetState(ZOK::GetStateIndex("idle"));
    GameObject* pWalker = Make("Tree", Point(600, 2400));
    const Point dest(2800, 2400);
    ZOK::PathQuery query;
    query.m_nStepLength = 100;
    query.m_nStepTime = 1000;
    query.m_nRadius = 30;
    ZOK::IPath* pPath = g_pGameSession->GetRealm()->GetStraightLinePF()->FindPath(pWalker->GetPos(), &dest, &dest + 1, query);
    ASSERT_NE(pPath, nullptr);
    pWalker->SetPath(pPath);

    const std::string bytes = SessionBytes();
    const std::string path = std::string(VELLORA_TEST_DATA_DIR) + "/saves/session.rlm";
    if (std::getenv("VELLORA_WRITE_SAVE_FIXTURES")) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    std::ifstream in(path, std::ios::binary);
    const std::string pinned((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(pinned.empty()) << path;
    const auto mismatch = std::mismatch(bytes.begin(), bytes.end(), pinned.begin(), pinned.end());
    EXPECT_TRUE(bytes == pinned) << "the writer's bytes differ from the pinned ones at offset "
                                 << (mismatch.first - bytes.begin()) << " (" << bytes.size() << " and "
                                 << pinned.size() << " bytes)";

    // The pinned bytes alone (no script section) read to the known world.
    WriteSave(pinned);
    lua_State* pScripts = ZOK::g_L;
    ZOK::g_L = nullptr;
    const bool bLoaded = Load();
    ZOK::g_L = pScripts;
    ASSERT_TRUE(bLoaded) << ZUB::GetLastErrorText();
    // Handles from the async range downwards in the order the objects were
    // made; the banner on the shut keep's "Flag" (the implicit origin of
    // the state "open" comes before it).
    const std::vector<std::string> expected = {
        "Keep at 1000,2600 handle fffffd00 player 0 parent - spot -1 children 1 twin 0",
        "Tower at 2000,2000 handle ffffff00 player 3 parent - spot -1 children 1 twin 0",
        "Tree at 1000,2600 handle fffffc00 player 0 parent Keep spot 6 children 0 twin 0",
        "Tree at 2000,2000 handle fffffe00 player 0 parent Tower spot 2 children 0 twin 0",
        "Tree at 600,2400 handle fffffb00 player 0 parent - spot -1 children 0 twin 0",
    };
    EXPECT_EQ(Describe(), expected);
    pTerrain = g_pGameSession->GetRealm()->GetTerrain();
    EXPECT_EQ(pTerrain->GetBaseHeights()[0], 1000);
    EXPECT_EQ(pTerrain->GetBaseHeights()[288], 1288);
    EXPECT_EQ(pTerrain->GetVisibleHeights()[0], 3000);
    EXPECT_EQ(pTerrain->GetVisibleHeights()[288], 3576);
    EXPECT_EQ(pTerrain->GetWaterHeights()[1], 900);
    EXPECT_EQ(pTerrain->GetTypes()[7], 3);
    EXPECT_EQ(g_pGameSession->GetGameTime(), 4321);
    EXPECT_EQ(g_pGameSession->GetRealm()->GetFolder(), "missions/w/valley/");
    int nPaths = 0;
    ZOK::IMap::ObjectVector objects;
    Map()->CollectAll(objects, 0, 0xFFFFFFFF);
    for (GameObject* p : objects) {
        nPaths += p->GetPath() != nullptr;
        if (p->GetParent()) {
            EXPECT_EQ(p->GetPos().z, p->GetParent()->GetClassName() == ZUB::InternedStr("Tower") ? 120 : 150);
        }
    }
    EXPECT_EQ(nPaths, 1);
    // Written again, the world read gives the pinned bytes.
    EXPECT_TRUE(SessionBytes() == pinned) << "the loaded world writes other bytes";
}

} // namespace
