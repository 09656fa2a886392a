// The editor across realm changes made by the game state: a started realm,
// a loaded saved game, a realm that is closed. After each the brushes work
// on the new realm's terrain (under the address sanitizer a brush that kept
// the old terrain reads freed memory), and the undo history is gone.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ZOK/app/appGame.h"
#include "ZOK/app/appGameState.h"
#include "ZOK/editor/edMoveGizmo.h"
#include "ZOK/editor/edUndoQueue.h"
#include "ZOK/lua/luaPersist.h"
#include "ZOK/world/geRealm.h"
#include "ZOK/world/geRealms.h"
#include "ZOK/world/geSaveGame.h"
#include "ZOK/world/geSession.h"
#include "ZOK/world/geTerrain.h"
#include "ZUB/fs/fsMount.h"
#include "ZUB/fs/fsNative.h"
#include "edEditorTestUtil.h"

namespace {

using ZUB::Point;

// One brush kind and a stroke that makes it do its work on a flat
// 81 x 81 terrain of 16000 units a side.
struct BrushUse {
    const char* szName;
    ZOK::LuaInt* pId;
    const char* szClasses;
};

std::vector<BrushUse> EveryBrushKind()
{
    using namespace EDIT;
    return {
        {"terrain type", &g_ebtTerrainType, ""},
        {"set height", &g_ebtTerrainSetHeight, ""},
        {"change height", &g_ebtTerrainChangeHeight, ""},
        {"smooth", &g_ebtTerrainSmoothHeight, ""},
        {"add water", &g_ebtAddWater, ""},
        {"remove water", &g_ebtRemoveWater, ""},
        {"select", &g_ebtObjects, ""},
        {"select prefab", &g_ebtSelectPrefab, ""},
        {"delete", &g_ebtDeleteObjects, "Tree"},
        {"place", &g_ebtPlaceObjects, "Tree"},
        {"place single", &g_ebtPlaceSingleObject, "Tree"},
        {"gizmo move", &g_ebtGizmoMove, ""},
        {"gizmo scale", &g_ebtGizmoScale, ""},
        {"gizmo rotate", &g_ebtGizmoRotate, ""},
        {"vertex push", &g_ebtVertexPushHeight, ""},
        {"path", &g_ebtTerrainMakePath, ""},
        {"ramp", &g_ebtTerrainRamp, ""},
    };
}

// A game on the world "missions/w/" with the one realm "Field", run by the
// game state as the main loop runs it, the fixtures' editor active.
class EditorRealmHandOver : public EDITTest::EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        // Saved games are mounted into the mount table of the program.
        ZUB::RCPtr<ZUB::IFileSystem> pNative;
        ASSERT_EQ(ZUB::CreateNativeFS(pNative), nullptr);
        ZUB::RCPtr<ZUB::IDispatchFS> pDispatch;
        ASSERT_EQ(ZUB::CreateDispatchFS(pDispatch), nullptr);
        pDispatch->Mount(pNative, "");
        ZUB::FS::SetRoot(ZUB::RCPtr<ZUB::IFileSystem>(pDispatch.Get()));
        WriteFile("missions/w/realms.xml", "<realms><realm name=\"Field\" dir=\"field\" desc=\"Flat\"/></realms>");
        WriteFile("missions/w/field/mapdata.lua", "game.mapdata = {Width = 81, Height = 81}");
        WriteFile("missions/w/field/field.terrain", std::string(81 * 81 * 2, '\0'));
        WriteFile("missions/w/field/field.type", std::string(80 * 80, '\0'));
        std::filesystem::create_directories(m_folder / "AppData");
        ZOK::InitPlutoPermanents(L);
        ZOK::g_pGame = new ZOK::Game();
        // The fixture's own realm gives way to the game state's.
        g_pGameSession->Done();
        ASSERT_EQ(m_State.Init(), nullptr);
        ASSERT_EQ(m_State.LoadWorld("missions/w/"), nullptr);
        ASSERT_EQ(m_State.StartRealm(ZUB::InternedStr("Field")), nullptr) << ZUB::GetLastErrorText();
        ASSERT_EQ(m_State.StartGame(), nullptr);
    }
    void TearDown() override
    {
        ZOK::UnmountSaveFile();
        if (m_State.GetState() == ZOK::GameState::kGameRunning)
            m_State.StopGame();
        delete ZOK::g_pGame;
        ZOK::g_pGame = nullptr;
        ZOK::g_RealmsBrowser.Clear();
        ZOK::g_nSaveVersion = 0;
        EditorTest::TearDown();
    }
    ZOK::Terrain* Terrain() const { return g_pGameSession->GetRealm()->GetTerrain(); }
    uint16_t HeightAt(int nX, int nY) const { return Terrain()->GetBaseHeights()[nX + nY * Terrain()->GetWidth()]; }

    // Makes the brush current and strokes across the middle of the map;
    // the operation goes onto the undo queue as the editor's drag puts it.
    void Use(const BrushUse& use)
    {
        EDIT::g_StateBrushType.m_nValue = use.pId->m_nValue;
        // The scattering brush stays small: the fixture has few handles.
        EDIT::g_StateBrushSize.m_nValue = use.pId == &EDIT::g_ebtPlaceObjects ? 200 : 1600;
        EDIT::g_StateBrushStrength.m_nValue = 100;
        EDIT::g_StateBrushHeightChange.m_nValue = 300;
        EDIT::g_StateBrushObjectsDensity.m_nValue = 800; // one object every 800 units
        EDIT::g_StateObjClassList.m_sValue = use.szClasses;
        m_pEditor->Reload(false);
        EDIT::IEditBrush* pBrush = m_pEditor->GetCurrentBrush().Get();
        ASSERT_NE(pBrush, nullptr);
        pBrush->BeginDrag(Point(7000, 7000, ZUB::kNoZ));
        pBrush->Drag(Point(8000, 7600, ZUB::kNoZ));
        pBrush->Drag(Point(9000, 8000, ZUB::kNoZ));
        ZUB::RCPtr<EDIT::IEditOp> pOp;
        pBrush->EndDrag(Point(9000, 8000, ZUB::kNoZ), pOp);
        if (pOp)
            m_pEditor->GetUndoQueue()->Push(pOp);
    }
    void UseEveryBrush()
    {
        for (const BrushUse& use : EveryBrushKind()) {
            SCOPED_TRACE(use.szName);
            Use(use);
        }
    }
    size_t UndoCount() { return Queue().GetUndoCount(); }
    // The main loop's load: stop, unload, load.
    void LoadSaved(const char* szFile)
    {
        ASSERT_EQ(m_State.StopGame(), nullptr);
        ASSERT_EQ(m_State.DoneRealm(), nullptr);
        ASSERT_EQ(m_State.DoneWorld(), nullptr);
        ASSERT_EQ(m_State.LoadGame(szFile), nullptr) << ZUB::GetLastErrorText();
    }

    ZOK::GameState m_State;
};

TEST_F(EditorRealmHandOver, LoadingASavedGameAfterEveryBrushGivesTheBrushesTheLoadedTerrain)
{
    UseEveryBrush();
    ASSERT_GT(UndoCount(), 0u);
    ASSERT_EQ(m_State.SaveGame("AppData/edit.sav"), nullptr) << ZUB::GetLastErrorText();
    const uint16_t nSaved = HeightAt(40, 40);
    ASSERT_NE(nSaved, 0) << "the height brushes changed the middle";
    for (const BrushUse& use : EveryBrushKind()) {
        SCOPED_TRACE(use.szName);
        Use(use);
        LoadSaved("AppData/edit.sav");
        EXPECT_EQ(UndoCount(), 0u) << "the history does not cross the load";
        EXPECT_EQ(HeightAt(40, 40), nSaved);
        // The brush last used, and every other, works on the loaded terrain.
        UseEveryBrush();
    }
    // A raise on the loaded terrain changes it and undoes on it.
    const uint16_t nBefore = HeightAt(40, 40);
    Use({"change height", &EDIT::g_ebtTerrainChangeHeight, ""});
    EXPECT_GT(HeightAt(40, 40), nBefore);
    RunScript("editor.Undo()");
    EXPECT_EQ(HeightAt(40, 40), nBefore);
}

TEST_F(EditorRealmHandOver, AClosedRealmLeavesNoBrushOnItsTerrainAndNoHistory)
{
    UseEveryBrush();
    ASSERT_EQ(m_State.StopGame(), nullptr);
    ASSERT_EQ(m_State.DoneRealm(), nullptr);
    EXPECT_EQ(UndoCount(), 0u);
    // Every brush stroked while no realm exists: none reaches into the freed
    // terrain (the sanitizer would report the read), and no terrain brush
    // makes an operation.
    for (int slot = 0; slot < EDIT::kBrushCount; ++slot) {
        SCOPED_TRACE(slot);
        EDIT::IEditBrush* pBrush = m_pEditor->GetBrush(static_cast<EDIT::BrushSlot>(slot)).Get();
        ASSERT_NE(pBrush, nullptr);
        pBrush->BeginDrag(Point(7000, 7000, ZUB::kNoZ));
        pBrush->Drag(Point(8000, 7600, ZUB::kNoZ));
        ZUB::RCPtr<EDIT::IEditOp> pOp;
        pBrush->EndDrag(Point(8000, 7600, ZUB::kNoZ), pOp);
        if (slot != EDIT::kDeleteObjectsBrush && slot != EDIT::kPlaceObjectsBrush) {
            EXPECT_FALSE(pOp);
        }
    }
    EXPECT_EQ(static_cast<EDIT::GizmoMoveBrush*>(m_pEditor->GetBrush(EDIT::kGizmoMoveBrush).Get())->GetTerrain(), nullptr);
    // Without a realm the preview and the editor's script functions find no
    // terrain to touch.
    m_pEditor->DrawPreview();
    RunScript("editor.Undo() editor.Redo()");
    ASSERT_EQ(m_State.StartRealm(ZUB::InternedStr("Field")), nullptr);
    ASSERT_EQ(m_State.StartGame(), nullptr);
    EXPECT_EQ(HeightAt(40, 40), 0) << "a new start reads the realm's files";
    UseEveryBrush();
    EXPECT_GT(UndoCount(), 0u);
}

} // namespace
