// Edits made through the terminal, undone and redone, against the realm as
// it is saved and read back: the objects with their places, orientations,
// scales and flags, and the editor groups the save keeps by handle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ZOK/lua/luaPersist.h"
#include "ZOK/objects/luaWorldUtil.h"
#include "ZOK/world/geMap.h"
#include "ZOK/world/geRealm.h"
#include "ZOK/world/geSession.h"
#include "edEditorTestUtil.h"

namespace {

using ZOK::GameObject;
using ZUB::Point;

ZOK::CMap* Map()
{
    ZOK::Realm* pRealm = g_pGameSession ? g_pGameSession->GetRealm() : nullptr;
    return pRealm ? pRealm->GetMap() : nullptr;
}

// Screen pixels are tenths of world units; the pick finds the live object
// of the current map within 100 units of the ground point, so it survives
// objects being destroyed and made again by undo and redo.
class MapPicker : public ZOK::IWorldPicker {
public:
    void PickAtScreen(int nX, int nY, bool, bool, ZOK::PickResult& out) override
    {
        out = ZOK::PickResult();
        ZOK::CMap::ObjectVector objects;
        const ZUB::Box box(Point(nX * 10 - 100, nY * 10 - 100, INT_MIN), Point(nX * 10 + 101, nY * 10 + 101, INT_MAX));
        if (ZOK::CMap* pMap = Map())
            pMap->CollectBox(box, objects, 0, 0);
        for (GameObject* p : objects) {
            if (p->GetFlags() & ZOK::gofWaitingGC)
                continue;
            out.m_pObject = p;
            out.m_bHit = true;
        }
    }
    bool ScreenToTerrain(int nX, int nY, Point& out) override
    {
        out = Point(nX * 10, nY * 10, ZUB::kNoZ);
        return true;
    }
};

// The editor over a realm loaded from a folder, so that the session's save
// holds everything a saved realm has.
class EditorSavedRealm : public EDITTest::TerminalEditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        const std::string folder = "missions/w/field/";
        WriteFile(folder + "mapdata.lua", "game.mapdata = {Width = 81, Height = 81}");
        WriteFile(folder + "field.terrain", std::string(81 * 81 * 2, '\0'));
        WriteFile(folder + "field.type", std::string(80 * 80, '\0'));
        std::filesystem::create_directories(m_folder / "AppData/Save");
        auto* pRealm = new ZOK::Realm(folder.c_str(), ZOK::Realm::kLoad);
        ASSERT_NE(pRealm->GetTerrain(), nullptr) << pRealm->GetLoadError();
        g_pGameSession->Done();
        g_pGameSession->Init(pRealm);
        m_pEditor->SetRealm(pRealm);
        ZOK::InitPlutoPermanents(L);
        ConnectTerminal(&m_Picker);
    }

    // Every object of the current map, one sorted line each: class, place,
    // angle, axis, scale, flags and the places of the members of its editor
    // group ring (handles change when undo makes objects again, the ring
    // does not).
    std::vector<std::string> Describe()
    {
        ZOK::CMap::ObjectVector objects;
        Map()->CollectAll(objects, 0, 0xFFFFFFFF);
        Map()->CollectGlobal(objects, 0, 0xFFFFFFFF);
        auto place = [](GameObject* p) {
            const Point pos = p->GetPos();
            return std::to_string(pos.x) + "," + std::to_string(pos.y) + "," + std::to_string(pos.z);
        };
        const EDIT::GroupLinks links = m_pEditor->GetGroupLinks();
        std::vector<std::string> lines;
        for (GameObject* p : objects) {
            if (p->GetFlags() & ZOK::gofWaitingGC)
                continue;
            const Point axis = p->GetAxis();
            char sz[200];
            std::snprintf(sz, sizeof sz, "%s at %s angle %d axis %d,%d,%d scale %d flags %x group ",
                          p->GetClassName().c_str(), place(p).c_str(), p->GetAngle(), axis.x, axis.y, axis.z,
                          p->GetScale(), p->GetFlags());
            std::string line = sz;
            std::vector<std::string> ring;
            for (auto it = links.find(p); it != links.end() && ring.size() < links.size();
                 it = links.find(it->second)) {
                ring.push_back(place(it->second));
                if (it->second == p)
                    break;
            }
            std::sort(ring.begin(), ring.end());
            for (const std::string& s : ring)
                line += s + ";";
            lines.push_back(line);
        }
        std::sort(lines.begin(), lines.end());
        return lines;
    }
    std::string SaveBytes()
    {
        EXPECT_TRUE(g_pGameSession->SaveToFile()) << ZUB::GetLastErrorText();
        std::ifstream in(m_folder / "AppData/Save/savegame.rlm", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The realm a save holds, read back into the session.
    std::vector<std::string> Reloaded(const std::string& bytes)
    {
        std::ofstream(m_folder / "AppData/Save/savegame.rlm", std::ios::binary) << bytes;
        EXPECT_TRUE(g_pGameSession->LoadFromFile("AppData/Save/savegame.rlm")) << ZUB::GetLastErrorText();
        m_pEditor->SetRealm(g_pGameSession->GetRealm());
        return Describe();
    }

    MapPicker m_Picker;
};

TEST_F(EditorSavedRealm, UndoAndRedoGiveTheSameSavedRealm)
{
    // Map objects are permanent, as undo makes them again.
    GameObject* t1 = Make("Tree", Point(3000, 3000));
    GameObject* t2 = Make("Tree", Point(3400, 3000));
    GameObject* t3 = Make("Tree", Point(6000, 6000));
    GameObject* t4 = Make("Tree", Point(9000, 9000));
    t4->SetAngle(90 * 60, 0, 0);
    for (GameObject* p : {t1, t2, t3, t4})
        p->SetFlags(ZOK::gofPermanent);
    m_pEditor->SetGroupId(t1, 7);
    m_pEditor->SetGroupId(t2, 7);
    const std::vector<std::string> original = Describe();
    const std::string originalBytes = SaveBytes();

    // Move one tree, box the group, delete it.
    Drag(600, 600, 700, 650);
    Drag(250, 250, 360, 320);
    ASSERT_EQ(m_pEditor->GetSelection()->size(), 2u);
    RunScript("editor.DelSelWithUndoRedo()");
    ASSERT_EQ(Queue().GetUndoCount(), 3u);
    const std::vector<std::string> edited = Describe();
    ASSERT_EQ(edited.size(), 2u);
    EXPECT_NE(edited, original);
    const std::string a = SaveBytes();

    RunScript("editor.Undo() editor.Undo() editor.Undo()");
    EXPECT_EQ(Describe(), original) << "undone in the map";
    RunScript("editor.Redo() editor.Redo() editor.Redo()");
    EXPECT_EQ(Describe(), edited) << "redone in the map";
    const std::string b = SaveBytes();
    RunScript("editor.Undo() editor.Undo() editor.Undo()");
    const std::string undone = SaveBytes();

    EXPECT_EQ(Reloaded(a), edited);
    EXPECT_EQ(Reloaded(b), edited);
    EXPECT_EQ(Reloaded(undone), original) << "undone, saved and read back";
    EXPECT_EQ(Reloaded(originalBytes), original);
}

} // namespace
