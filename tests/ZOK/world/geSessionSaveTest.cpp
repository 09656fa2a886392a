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
#include "ZOK/lua/luaPersist.h"
#include "ZOK/objects/geEntity.h"
#include "ZOK/pathfinding/pfPath.h"
#include "ZOK/world/geMap.h"
#include "ZOK/world/geRealm.h"
#include "ZOK/world/geSaveGame.h"
#include "ZOK/world/geSession.h"
#include "ZUB/core/crPersistStream.h"
#include "ZUB/fs/fsBlockStream.h"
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
        LoadFolders();
        ZOKTest::DefineClass("Tower", 0, ZOK::FindEntity("Tower"));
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
    // An unknown class in the tower's record.
    std::string unknown = save;
    const size_t nTower = unknown.find("Tower", nFirst);
    ASSERT_LT(nTower, nScripts);
    unknown[nTower] = 'X';
    damaged.push_back(unknown);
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

} // namespace
