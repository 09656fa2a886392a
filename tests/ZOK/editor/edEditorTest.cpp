// The editor core, the select brush driven through the terminal, the mode
// and selection script functions, and the group maps saved with the realm.
#include "ZOK/editor/edEditor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <thread>
#include <utility>

#include "../world/geTestStreams.h"
#include "ZOK/editor/edGizmo.h"
#include "ZOK/editor/edMoveGizmo.h"
#include "ZOK/editor/edPlaceBrush.h"
#include "ZOK/editor/edRotateGizmo.h"
#include "ZOK/editor/edScaleGizmo.h"
#include "ZOK/lua/luaClasses.h"
#include "ZOK/objects/geObjectClass.h"
#include "ZOK/objects/geGroup.h"
#include "ZOK/objects/luaWorldUtil.h"
#include "ZOK/world/geRealm.h"
#include "ZOK/world/geCameraHooks.h"
#include "ZOK/objects/luaObjectQueries.h"
#include "ZOK/world/geSession.h"
#include "ZOK/world/geTerrain.h"
#include "ZUB/core/crPersist.h"
#include "edEditorTestUtil.h"
#include "edHeldKeysTestUtil.h"

namespace {

// The class table and the class snapshot again, after a test defined a
// class of its own; the old snapshot goes.
void RetakeClassSnapshot()
{
    ZOK::ReloadClassTable();
    delete std::exchange(ZOK::g_pStaticClassManager, ZOK::CreateStaticClassManager());
}


using ZOK::GameObject;
using ZUB::Point;

class Editor : public EDITTest::EditorTest { };

TEST_F(Editor, AllIdsZeroChooseTheTerrainTypeBrush)
{
    EDITTest::ResetEditorVariables();
    EDIT::g_StateActive.m_nValue = 1;
    m_pEditor->Reload(false);
    EXPECT_EQ(m_pEditor->GetCurrentSlot(), EDIT::kTerrainTypeBrush);
    EXPECT_EQ(EDIT::g_StateStatusText3.m_sValue, "Brush Size 0");
}

TEST_F(Editor, BrushTypesChooseBrushesAndStatusTexts)
{
    struct Case {
        ZOK::LuaInt* pId;
        EDIT::BrushSlot slot;
        const char* szText2;
        const char* szIcon2;
    };
    const Case cases[] = {
        {&EDIT::g_ebtObjects, EDIT::kSelectObjectsBrush, "Select objects",
         "Common/ui/editor/status/select objects.tga"},
        {&EDIT::g_ebtRoadType, EDIT::kSelectObjectsBrush, "", "Common/ui/editor/status/select objects.tga"},
        {&EDIT::g_ebtEnrichTerrain, EDIT::kPlaceObjectsBrush, "Enrich Terrain",
         "Common/ui/editor/status/place objects.tga"},
        {&EDIT::g_ebtTerrainRamp, EDIT::kTerrainRampBrush, "Ramp Tool", "Common/ui/editor/status/ramp.tga"},
        {&EDIT::g_ebtDeleteObjects, EDIT::kDeleteObjectsBrush, "Delete [Tree,Tree,Tree,Tree,Tree,Tree,Tree,...]",
         "Common/ui/editor/status/delete objects.tga"},
    };
    EDIT::g_StateObjClassList.m_sValue = "Tree,Tree,Tree,Tree,Tree,Tree,Tree,Tree";
    for (const Case& c : cases) {
        EDIT::g_StateBrushType.m_nValue = c.pId->m_nValue;
        m_pEditor->Reload(false);
        EXPECT_EQ(m_pEditor->GetCurrentSlot(), c.slot) << c.szText2;
        EXPECT_EQ(EDIT::g_StateStatusText2.m_sValue, c.szText2);
        EXPECT_EQ(EDIT::g_StateStatusIcon2.m_sValue, c.szIcon2);
    }
}

// A reload hands the gizmos the current realm's terrain again, whatever
// they were initialised with before.
TEST_F(Editor, ReloadInitialisesTheGizmosWithTheCurrentRealm)
{
    ZOK::Terrain* pTerrain = g_pGameSession->GetRealm()->GetTerrain();
    ASSERT_NE(pTerrain, nullptr);
    auto* pMove = dynamic_cast<EDIT::GizmoMoveBrush*>(m_pEditor->GetBrush(EDIT::kGizmoMoveBrush).Get());
    auto* pScale = dynamic_cast<EDIT::GizmoScaleBrush*>(m_pEditor->GetBrush(EDIT::kGizmoScaleBrush).Get());
    auto* pRotate = dynamic_cast<EDIT::GizmoRotateBrush*>(m_pEditor->GetBrush(EDIT::kGizmoRotateBrush).Get());
    ASSERT_TRUE(pMove && pScale && pRotate);
    pMove->Init(nullptr);
    pScale->Init(nullptr);
    pRotate->Init(nullptr);
    m_pEditor->Reload(false);
    EXPECT_EQ(pMove->GetTerrain(), pTerrain);
    EXPECT_EQ(pScale->GetTerrain(), pTerrain);
    EXPECT_EQ(pRotate->GetTerrain(), pTerrain);
}

TEST_F(Editor, AnUnchangedStatusTextRunsItsCallbackOnce)
{
    static int s_nCalls = 0;
    s_nCalls = 0;
    EDIT::g_StateBrushType.m_nValue = EDIT::g_ebtTerrainRamp.m_nValue;
    EDIT::g_StateStatusText2.m_pfnCallback = [](ZOK::LuaVar*) { ++s_nCalls; };
    m_pEditor->Reload(false);
    m_pEditor->Reload(false);
    EDIT::g_StateStatusText2.m_pfnCallback = nullptr;
    EXPECT_EQ(s_nCalls, 1);
}

TEST_F(Editor, EnterPausesAndLeaveRestores)
{
    struct Case {
        bool bPausedBefore;
        int nEnters;
        bool bPausedAfter;
    };
    const Case cases[] = {{false, 1, false}, {true, 1, true}, {false, 2, true}};
    for (const Case& c : cases) {
        g_pGameSession->SetPaused(c.bPausedBefore);
        for (int i = 0; i < c.nEnters; ++i)
            RunScript("editor.Enter()");
        EXPECT_TRUE(g_pGameSession->IsPaused());
        RunScript("editor.Leave()");
        EXPECT_EQ(g_pGameSession->IsPaused(), c.bPausedAfter) << c.nEnters;
    }
}

TEST_F(Editor, TheKeyboardHandlerWaitsForTheGameLock)
{
    std::atomic<bool> bDone{false};
    ZOK::g_LuaLock.Enter();
    std::thread keyboard([&] {
        m_pEditor->OnKeyboardEvent(ZUB::Terminal::KbEvent{ZUB::Terminal::kKbKeyDown, 0x11, 0, 0});
        bDone = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(bDone) << "the handler ran while the game thread held the lock";
    ZOK::g_LuaLock.Leave();
    keyboard.join();
    EXPECT_TRUE(bDone);
}

TEST_F(Editor, SelectionFilterAndLockFunctions)
{
    CheckCalls({
        {"editor.SetSelectionFilter('')", "{}", ""},
        {"table.concat(editor.GetSelectionFilter(), ' ')", "{'Object'}", ""},
        {"editor.SetSelectionFilter('Unit, Tree')", "{}", ""},
        {"editor.AcceptedBySelectionFilter('Soldier'), "
         "editor.AcceptedBySelectionFilter('Marker')",
         "{true, false}", ""},
        {"editor.SetInvertSelectionFilter(true)", "{}", ""},
        {"editor.IsSelectionFilterInverted()", "{true}", ""},
        {"editor.ToggleSelectionLock()", "{true}", ""},
        {"editor.ToggleSelectionLock()", "{false}", ""},
        {"editor.AddToSel(a)", "{}", "arg 1 - 'objlist' expected"},
    });
}

// "ApplyWater" pours at the point's height whether or not editing is on;
// a call without a point changes nothing.
TEST_F(Editor, ApplyWaterPoursAtThePointsHeight)
{
    EDIT::g_StateActive.m_nValue = 0;
    m_pEditor->Reload(false);
    const uint16_t* pWater = m_pTerrain->GetWaterHeights();
    const size_t nNodes = size_t(m_pTerrain->GetWaterWidth()) * size_t(m_pTerrain->GetWaterHeight());
    RunScript("editor.ApplyWater(1)");
    EXPECT_FALSE(ZOKTest::Console().empty()) << "the bad argument is reported";
    EXPECT_EQ(std::count(pWater, pWater + nNodes, uint16_t {0}), std::ptrdiff_t(nNodes));
    RunScript("editor.ApplyWater(point(4000, 4000, 300))");
    EXPECT_EQ(std::count(pWater, pWater + nNodes, uint16_t {300}), std::ptrdiff_t(nNodes)) << "flat ground floods";
}

// Screen pixels are tenths of world units; the pick finds the object
// within 100 units of the ground point.
class GridPicker : public ZOK::IWorldPicker {
public:
    void PickAtScreen(int nX, int nY, bool, bool, ZOK::PickResult& out) override
    {
        out = ZOK::PickResult();
        for (GameObject* p : m_Objects) {
            if (!ZOK::IsLiveObject(p) || (p->GetFlags() & ZOK::gofWaitingGC))
                continue;
            const Point& pos = p->GetPos();
            if (std::abs(pos.x - nX * 10) <= 100 && std::abs(pos.y - nY * 10) <= 100) {
                out.m_pObject = p;
                out.m_bHit = true;
            }
        }
    }
    bool ScreenToTerrain(int nX, int nY, Point& out) override
    {
        out = Point(nX * 10, nY * 10, ZUB::kNoZ);
        return true;
    }
    std::vector<GameObject*> m_Objects;
};

class EditorMouse : public EDITTest::TerminalEditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        a = Bind("a", "Tree", Point(1000, 1000));
        b = Bind("b", "Tree", Point(2000, 1000));
        c = Bind("c", "Tree", Point(5000, 5000));
        m_Picker.m_Objects = {a, b, c};
        ConnectTerminal(&m_Picker);
    }
    void Click(int nX, int nY)
    {
        Mouse(ZUB::Terminal::kMouseLButtonDown, nX, nY);
        Mouse(ZUB::Terminal::kMouseLButtonUp, nX, nY);
    }
    GameObject *a = nullptr, *b = nullptr, *c = nullptr;
    GridPicker m_Picker;
};

TEST_F(EditorMouse, ClicksAndBoxesSelectAndUndo)
{
    Click(100, 100);
    EXPECT_EQ(Selection(), (std::vector<GameObject*> {a}));
    Click(300, 300); // empty ground
    EXPECT_TRUE(Selection().empty());
    Drag(50, 50, 250, 150);
    EXPECT_EQ(Selection().size(), 2u);
    EXPECT_TRUE(b->GetFlags() & ZOK::gofEditorSelection);
    EXPECT_FALSE(c->GetFlags() & ZOK::gofEditorSelection);
    RunScript("editor.Undo()");
    EXPECT_TRUE(Selection().empty());
    EXPECT_FALSE(b->GetFlags() & ZOK::gofEditorSelection);
    RunScript("editor.Redo()");
    EXPECT_EQ(Selection().size(), 2u);
}

// Two objects under the cursor, the nearer one standing north of it and
// the farther one south: with right Alt held, clicks walk through them
// from the one nearest the cursor's ground point.
TEST_F(EditorMouse, RightAltClicksWalkFromTheNearestObjectUnderTheCursor)
{
    GameObject* pNear = Bind("near", "Tree", Point(4000, 4050));
    GameObject* pFar = Bind("far", "Tree", Point(4000, 3900));
    struct TwoPicker : ZOK::IWorldPicker {
        void PickAtScreen(int, int, bool, bool, ZOK::PickResult& out) override
        {
            out = ZOK::PickResult();
            out.m_pObject = m_pFirst;
            out.m_pSecond = m_pSecond;
            out.m_bHit = true;
        }
        bool ScreenToTerrain(int nX, int nY, Point& out) override
        {
            out = Point(nX * 10, nY * 10, ZUB::kNoZ);
            return true;
        }
        GameObject* m_pFirst = nullptr;
        GameObject* m_pSecond = nullptr;
    } picker;
    picker.m_pFirst = pFar;
    picker.m_pSecond = pNear;
    ZOK::SetWorldPicker(&picker);
    EDITTest::HeldKeys keys({{SDL_SCANCODE_RALT, SDLK_RALT}});
    ASSERT_TRUE(keys.IsRunning());
    Click(400, 400);
    EXPECT_EQ(Selection(), (std::vector<GameObject*> {pNear}));
    Click(400, 400);
    EXPECT_EQ(Selection(), (std::vector<GameObject*> {pFar}));
    ZOK::SetWorldPicker(&m_Picker);
}

// While dragged an object offers no surfaces; dropped, it has the map
// flags it had before, whether or not it offered surfaces then.
TEST_F(EditorMouse, AMovedObjectGetsItsOwnMapFlagsBack)
{
    const struct {
        const char* m_szWhat;
        uint32_t m_nSet;
    } cases[] = {
        {"as placed", 0},
        {"without surfaces", ZOK::efNoSurfaces},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.m_szWhat);
        RunScript("editor.ClearSel()");
        if (c.m_nSet)
            a->SetHierarchyEnumFlags(c.m_nSet);
        const uint32_t nBefore = m_pMap->GetObjectMask(a);
        const int nX = a->GetPos().x / 10, nY = a->GetPos().y / 10;
        Drag(nX, nY, nX + 20, nY + 30);
        ASSERT_EQ(a->GetPos().x, (nX + 20) * 10);
        EXPECT_EQ(m_pMap->GetObjectMask(a), nBefore);
    }
}

// Left Alt with a selection turns the selected objects about their
// centre, following the cursor's angle round it.
TEST_F(EditorMouse, LeftAltTurnsTheSelectionAboutItsCentre)
{
    GameObject* d = Bind("d", "Tree", Point(6000, 5000));
    RunScript("editor.AddToSel(objlist(c, d))");
    {
        EDITTest::HeldKeys keys({EDITTest::kLeftAlt});
        ASSERT_TRUE(keys.IsRunning());
        // From north of the centre (5500, 5000) round to its west: a
        // quarter turn.
        Drag(550, 600, 450, 500);
    }
    EXPECT_NEAR(c->GetPos().x, 5500, 1);
    EXPECT_NEAR(c->GetPos().y, 4500, 1);
    EXPECT_NEAR(d->GetPos().x, 5500, 1);
    EXPECT_NEAR(d->GetPos().y, 5500, 1);
    EXPECT_EQ(Selection().size(), 2u);
    RunScript("editor.Undo()");
    EXPECT_EQ(InMap("Tree").size(), 4u);
}

// With Caps Lock held the turn about the centre goes in whole steps of 45
// degrees: the cursor carried 51 degrees round turns the objects by 45.
TEST_F(EditorMouse, CapsLockTurnsTheSelectionInSteps45)
{
    GameObject* d = Bind("d", "Tree", Point(6000, 5000));
    RunScript("editor.AddToSel(objlist(c, d))");
    {
        EDITTest::HeldKeys keys({{SDL_SCANCODE_CAPSLOCK, SDLK_CAPSLOCK}});
        ASSERT_TRUE(keys.IsRunning());
        // From north of the centre (5500, 5000), at 90 degrees, to 141.
        Drag(550, 600, 473, 564);
    }
    for (GameObject* p : {c, d})
        EXPECT_EQ(p->GetAngle(), 45 * 60);
    EXPECT_NEAR(c->GetPos().x, 5146, 1);
    EXPECT_NEAR(c->GetPos().y, 4646, 1);
    EXPECT_NEAR(d->GetPos().x, 5854, 1);
    EXPECT_NEAR(d->GetPos().y, 5354, 1);
}

// Objects of outsider classes live outside the map's grid and are offered
// to every rectangle: the rectangle takes those inside it and leaves those
// beside it, on every side.
TEST_F(EditorMouse, ARectangleLeavesOutsidersBesideIt)
{
    // Markers are outsiders; shown, they can be selected.
    GameObject* pIn = Bind("inside", "Marker", Point(1500, 1200));
    pIn->SetHierarchyEnumFlags(ZOK::efVisible);
    const struct {
        const char* m_szSide;
        Point m_Pos;
    } cases[] = {
        {"east", Point(2600, 1000)},
        {"west", Point(400, 1000)},
        {"north", Point(1500, 1600)},
        {"south", Point(1500, 400)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.m_szSide);
        GameObject* pOut = Bind("beside", "Marker", c.m_Pos);
        pOut->SetHierarchyEnumFlags(ZOK::efVisible);
        Drag(50, 50, 250, 150); // (500, 500) .. (2500, 1500)
        EXPECT_TRUE(pIn->GetFlags() & ZOK::gofEditorSelection);
        EXPECT_FALSE(pOut->GetFlags() & ZOK::gofEditorSelection);
        pOut->Done(false);
    }
}

TEST_F(EditorMouse, ABoxAcrossOneMemberSelectsTheGroup)
{
    ZOK::ObjList list;
    list.push_back(a->GetHandle());
    list.push_back(c->GetHandle());
    ZOK::GroupObjects(list);
    Drag(50, 50, 150, 150);
    EXPECT_EQ(Selection().size(), 2u);
    EXPECT_TRUE(c->GetFlags() & ZOK::gofEditorSelection);
}

TEST_F(EditorMouse, MoveDeleteUndoRedoAgreeWithTheMap)
{
    // Drag a to (3000, 3000).
    Mouse(ZUB::Terminal::kMouseLButtonDown, 100, 100);
    Mouse(ZUB::Terminal::kMousePosition, 200, 200);
    Mouse(ZUB::Terminal::kMousePosition, 300, 300);
    Mouse(ZUB::Terminal::kMouseLButtonUp, 300, 300);
    auto at = [this](int32_t x, int32_t y) {
        int n = 0;
        for (GameObject* p : InMap("Tree"))
            n += p->GetPos().x == x && p->GetPos().y == y;
        return n;
    };
    EXPECT_EQ(at(3000, 3000), 1);
    EXPECT_EQ(at(1000, 1000), 0);
    ASSERT_EQ(Selection().size(), 1u);
    RunScript("editor.DelSelWithUndoRedo()");
    EXPECT_EQ(InMap("Tree").size(), 2u);
    RunScript("editor.Undo()"); // the deletion
    EXPECT_EQ(at(3000, 3000), 1);
    EXPECT_EQ(Selection().size(), 1u);
    RunScript("editor.Undo()"); // the move
    EXPECT_EQ(at(3000, 3000), 0);
    EXPECT_EQ(at(1000, 1000), 1);
    EXPECT_EQ(InMap("Tree").size(), 3u);
    RunScript("editor.Redo() editor.Redo()");
    EXPECT_EQ(InMap("Tree").size(), 2u);
    EXPECT_EQ(at(1000, 1000), 0);
}

// The camera controller is locked against the user while a brush drags and
// freed when the drag ends, unless UI.IsCameraEditorLocked() answers true.
std::vector<bool> g_CameraLocks;

TEST_F(EditorMouse, ABrushDragHoldsTheCamera)
{
    ZOK::CameraControllerHooks hooks;
    hooks.pfnSetLocked = [](bool bLocked) { g_CameraLocks.push_back(bLocked); };
    ZOK::SetCameraControllerHooks(hooks);
    struct Case {
        const char* szUI;
        std::vector<bool> afterUp;
    };
    const Case cases[] = {
        {"UI = nil", {true, false}},
        {"UI = {IsCameraEditorLocked = function() return false end}", {true, false}},
        {"UI = {IsCameraEditorLocked = function() return true end}", {true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szUI);
        RunScript(c.szUI);
        g_CameraLocks.clear();
        Mouse(ZUB::Terminal::kMouseLButtonDown, 300, 300);
        EXPECT_EQ(g_CameraLocks, (std::vector<bool> {true}));
        Mouse(ZUB::Terminal::kMouseLButtonUp, 300, 300);
        EXPECT_EQ(g_CameraLocks, c.afterUp);
    }
    RunScript("UI = nil");
    ZOK::SetCameraControllerHooks(ZOK::CameraControllerHooks());
}

// A press that follows a lost release of a rectangle or a move frees the
// camera the lost release would have freed, when a controller is active,
// and starts nothing new.
ZUB::IPersistent* g_pActiveController = nullptr;

TEST_F(EditorMouse, APressAfterALostReleaseFreesTheCamera)
{
    struct DummyController : ZUB::IPersistent {
        ZUB::ErrorCategory Persist(ZUB::IPersistStream*) override { return nullptr; }
        uint32_t GetClassTag() override { return 0; }
    } controller;
    ZOK::CameraControllerHooks hooks;
    hooks.pfnGetActive = [] { return g_pActiveController; };
    hooks.pfnSetLocked = [](bool bLocked) { g_CameraLocks.push_back(bLocked); };
    ZOK::SetCameraControllerHooks(hooks);
    struct Case {
        const char* szWhat;
        int nX, nY;
        int nMode;
        bool bController;
        std::vector<bool> locks;
    };
    const Case cases[] = {
        {"rectangle", 300, 300, 1, true, {true, true, false}},
        {"move", 100, 100, 3, true, {true, true, false}},
        {"rectangle, no controller", 300, 300, 1, false, {true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szWhat);
        g_pActiveController = c.bController ? &controller : nullptr;
        g_CameraLocks.clear();
        Mouse(ZUB::Terminal::kMouseLButtonDown, c.nX, c.nY);
        ASSERT_EQ(m_pEditor->GetSelectBrush()->GetMode(), c.nMode);
        // The release is lost; the next press comes.
        Mouse(ZUB::Terminal::kMouseLButtonDown, c.nX, c.nY);
        EXPECT_EQ(g_CameraLocks, c.locks);
        EXPECT_EQ(m_pEditor->GetSelectBrush()->GetMode(), c.nMode);
        Mouse(ZUB::Terminal::kMouseLButtonUp, c.nX, c.nY);
        EXPECT_EQ(m_pEditor->GetSelectBrush()->GetMode(), 0);
    }
    g_pActiveController = nullptr;
    ZOK::SetCameraControllerHooks(ZOK::CameraControllerHooks());
}

// A click of the single-object brush places the object at the click's own
// point, also when no frame moved the preview there after the pointer came
// (a slow frame: the move, the press and the release taken in one pump).
TEST_F(EditorMouse, AClickPlacesTheSingleObjectWhereItWasMadeWithOrWithoutAFrameBefore)
{
    EDIT::g_StateObjClassList.m_sValue = "Tree";
    EDIT::g_StateBrushType.m_nValue = EDIT::g_ebtPlaceSingleObject.m_nValue;
    m_pEditor->Reload(false);
    RunScript("editor.sbStopAfterFirstPlaced = true");
    struct Case {
        const char* szName;
        bool bFrame; // a frame between the pointer's arrival and the press
        int nX, nY;
    };
    const Case cases[] = {{"a frame before the press", true, 600, 400}, {"no frame", false, 700, 250}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        auto* pBrush = dynamic_cast<EDIT::PlaceSingleObjectBrush*>(m_pEditor->GetCurrentBrush().Get());
        ASSERT_NE(pBrush, nullptr);
        if (m_pEditor->GetWorkingList()->empty())
            pBrush->CreateCursorObjects();
        // The preview stands where the last frame saw the pointer.
        Mouse(ZUB::Terminal::kMousePosition, 300, 300);
        m_pEditor->DrawPreview();
        Mouse(ZUB::Terminal::kMousePosition, c.nX, c.nY);
        if (c.bFrame)
            m_pEditor->DrawPreview();
        Click(c.nX, c.nY);
        ASSERT_EQ(Selection().size(), 1u);
        EXPECT_EQ(Selection()[0]->GetPos().x, c.nX * 10);
        EXPECT_EQ(Selection()[0]->GetPos().y, c.nY * 10);
    }
    RunScript("editor.sbStopAfterFirstPlaced = nil");
}

// Moved objects stay inside the map's interior unless their class may
// stand outside it; one tree let go of snaps onto its neighbour unless a
// Shift key is held. Each move undoes.
TEST_F(EditorMouse, AMoveKeepsToTheMapAndSnapsASingleObject)
{
    WriteEntity("Wall", R"(<entity><state id="idle">
        <attach name="snapBlue" spot_pos="200,0,0"/><attach name="snapBlue" spot_pos="-200,0,0"/></state></entity>)");
    LoadFolders();
    ZOK::ObjectClass* pTree = ZOK::GetOrCreateClass(ZUB::InternedStr("Tree"));
    const ZOK::ObjectClass saved = *pTree;
    // Where the trees stand, sorted (outsiders are filed apart in the map).
    auto Places = [this] {
        ZOK::CMap::ObjectVector objects;
        m_pMap->CollectAll(objects, 0, 0xFFFFFFFF);
        m_pMap->CollectGlobal(objects, 0, 0xFFFFFFFF);
        std::vector<std::pair<int32_t, int32_t>> out;
        for (GameObject* p : objects)
            if (p->GetClassName() == ZUB::InternedStr("Tree") && !(p->GetFlags() & ZOK::gofWaitingGC))
                out.emplace_back(p->GetPos().x, p->GetPos().y);
        std::sort(out.begin(), out.end());
        return out;
    };
    struct Case {
        const char* szName;
        bool bSnapping, bOutsider;
        std::vector<EDITTest::Key> keys;
        Point from;
        int nToX, nToY; // pixels
        Point expected;
    };
    const Case cases[] = {
        {"into the border", false, false, {}, Point(3000, 3000), 5, 300, Point(1000, 3000)},
        {"outsider into the border", false, true, {}, Point(3000, 3000), 5, 300, Point(50, 3000)},
        {"snapping", true, false, {}, Point(8300, 8100), 870, 810, Point(8400, 8000)},
        {"snapping, left Shift", true, false, {EDITTest::kLeftShift}, Point(8300, 8100), 870, 810,
         Point(8700, 8100)},
        {"snapping, right Shift", true, false, {EDITTest::kRightShift}, Point(8300, 8100), 870, 810,
         Point(8700, 8100)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.szName);
        pTree->m_pEntity = k.bSnapping ? ZOK::FindEntity("Wall") : saved.m_pEntity;
        pTree->m_nDefaultEnumFlags = k.bSnapping ? 0x29 : saved.m_nDefaultEnumFlags;
        pTree->m_nClassFlags = k.bOutsider ? (saved.m_nClassFlags | ZOK::cfOutsider) : saved.m_nClassFlags;
        GameObject* pNeighbour = Make("Tree", Point(8000, 8000, 0));
        GameObject* pMoved = Make("Tree", Point(k.from.x, k.from.y, 0));
        m_Picker.m_Objects = {pMoved};
        const std::vector<std::pair<int32_t, int32_t>> before = Places();
        // Shift held at the press would start a rectangle: it comes after.
        Mouse(ZUB::Terminal::kMouseLButtonDown, k.from.x / 10, k.from.y / 10);
        {
            EDITTest::HeldKeys held(k.keys);
            ASSERT_TRUE(held.IsRunning());
            Mouse(ZUB::Terminal::kMousePosition, k.nToX, k.nToY);
            Mouse(ZUB::Terminal::kMouseLButtonUp, k.nToX, k.nToY);
        }
        std::vector<std::pair<int32_t, int32_t>> expected = before;
        const auto from = std::find(expected.begin(), expected.end(), std::make_pair(k.from.x, k.from.y));
        ASSERT_NE(from, expected.end()) << testing::PrintToString(before);
        *from = {k.expected.x, k.expected.y};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(Places(), expected);
        RunScript("editor.Undo()");
        EXPECT_EQ(Places(), before);
        ZOK::CMap::ObjectVector objects;
        m_pMap->CollectAll(objects, 0, 0xFFFFFFFF);
        m_pMap->CollectGlobal(objects, 0, 0xFFFFFFFF);
        for (GameObject* p : objects)
            if (p != pNeighbour && p->GetPos().x == k.from.x && p->GetPos().y == k.from.y)
                delete p;
        delete pNeighbour;
        m_pEditor->GetSelectBrush()->ClearSelection();
    }
    *pTree = saved;
}

// Records the vertices of every batch by primitive kind and the point
// markers.
class KindView : public EDIT::GizmoView {
public:
    bool GetCamera(EDIT::GizmoCamera&) override { return false; }
    void ResetState() override { }
    void SetDepthWrite(bool) override { }
    void Begin(int32_t, int32_t, int32_t nKind) override { m_nKind = nKind; }
    void SetColor(uint32_t nColor) override { m_nColor = nColor; }
    void Vertex(float x, float y, float z) override { m_Vertices[m_nKind].push_back({x, y, z, m_nColor}); }
    void End() override { }
    void PointMarker(const Point& p) override { m_Markers.push_back(p); }
    struct V {
        float x, y, z;
        uint32_t nColor;
    };
    std::map<int32_t, std::vector<V>> m_Vertices;
    std::vector<Point> m_Markers;
    int32_t m_nKind = 0;
    uint32_t m_nColor = 0;
};

// While a rectangle is dragged from (3000, 3000) to (5000, 4000) on flat
// ground, the preview shows the white cursor sphere of radius 0.15 around
// (50, 40, 0) and the rectangle's outline as white lines one unit above
// the ground (renderer units: world / 100); no outline at rest, while an
// object is carried or for a brush type that only falls back to the
// select brush.
TEST_F(EditorMouse, TheDraggedRectangleIsOutlinedOnTheGround)
{
    constexpr int32_t kStrip = 4, kLineStrip = 2;
    KindView view;
    EDIT::SetGizmoView(&view);
    auto preview = [&] {
        view.m_Vertices.clear();
        m_pEditor->DrawPreview();
    };
    Mouse(ZUB::Terminal::kMouseLButtonDown, 300, 300);
    Mouse(ZUB::Terminal::kMousePosition, 500, 400);
    preview();
    ASSERT_FALSE(view.m_Vertices[kStrip].empty());
    for (const KindView::V& v : view.m_Vertices[kStrip]) {
        EXPECT_NEAR(std::sqrt((v.x - 50) * (v.x - 50) + (v.y - 40) * (v.y - 40) + v.z * v.z), 0.15, 0.01);
        EXPECT_EQ(v.nColor, 0xFFFFFFFFu);
    }
    const std::vector<KindView::V>& outline = view.m_Vertices[kLineStrip];
    ASSERT_FALSE(outline.empty());
    std::set<std::pair<int, int>> corners;
    for (const KindView::V& v : outline) {
        const bool bOnEdge = std::abs(v.x - 30) < 1e-3 || std::abs(v.x - 50) < 1e-3 || std::abs(v.y - 30) < 1e-3 ||
                             std::abs(v.y - 40) < 1e-3;
        EXPECT_TRUE(bOnEdge && v.x > 29.99 && v.x < 50.01 && v.y > 29.99 && v.y < 40.01) << v.x << ", " << v.y;
        EXPECT_FLOAT_EQ(v.z, 0.01f);
        EXPECT_EQ(v.nColor, 0xFFFFFFFFu);
        corners.insert({int(std::lround(v.x)), int(std::lround(v.y))});
    }
    for (const auto& c : {std::make_pair(30, 30), std::make_pair(50, 30), std::make_pair(50, 40),
                          std::make_pair(30, 40)})
        EXPECT_TRUE(corners.count(c)) << c.first << ", " << c.second;
    Mouse(ZUB::Terminal::kMouseLButtonUp, 500, 400);
    preview();
    EXPECT_TRUE(view.m_Vertices[kLineStrip].empty()) << "at rest";
    EXPECT_FALSE(view.m_Vertices[kStrip].empty());

    Mouse(ZUB::Terminal::kMouseLButtonDown, 100, 100); // carries a
    Mouse(ZUB::Terminal::kMousePosition, 200, 200);
    preview();
    EXPECT_TRUE(view.m_Vertices[kLineStrip].empty()) << "carrying";
    Mouse(ZUB::Terminal::kMouseLButtonUp, 200, 200);

    EDIT::g_StateBrushType.m_nValue = EDIT::g_ebtRoadType.m_nValue;
    m_pEditor->Reload(false);
    Mouse(ZUB::Terminal::kMouseLButtonDown, 300, 300);
    Mouse(ZUB::Terminal::kMousePosition, 500, 400);
    preview();
    EXPECT_TRUE(view.m_Vertices.empty()) << "another brush type";
    Mouse(ZUB::Terminal::kMouseLButtonUp, 500, 400);
    EDIT::SetGizmoView(nullptr);
}

TEST_F(EditorMouse, NothingReachesTheBrushWhileEditingIsOffOrInAnotherMode)
{
    for (ZOK::LuaInt* pVar : {&EDIT::g_StateActive, &EDIT::g_StateMode}) {
        const int nKeep = pVar->m_nValue;
        pVar->m_nValue = pVar == &EDIT::g_StateActive ? 0 : 1;
        m_pEditor->Reload(false);
        Click(100, 100);
        EXPECT_TRUE(Selection().empty());
        pVar->m_nValue = nKeep;
        m_pEditor->Reload(false);
    }
}

// A click on a particle system takes the object that the scripts'
// "ParticleOnClick" names in its place, or nothing.
TEST_F(EditorMouse, AParticleSystemIsTakenAsTheObjectTheScriptsName)
{
    RunScript(R"(
        game.g_Classes.ParSystem = {class = "ParSystem", __parents = {"Object"}, __ancestors = {Object = true},
          __enumflags = 0x8, __gameflags = 0, __classflags = 0, pfclass = 0,
          GetChildren = function() return {} end, GetDescendents = function() return {} end}
    )");
    RetakeClassSnapshot();
    GameObject* fx = Bind("fx", "ParSystem", Point(3000, 3000));
    m_Picker.m_Objects.push_back(fx);
    RunScript("function game.ParticleOnClick(system) assert(system == fx) return a end");
    Drag(300, 300, 400, 300);
    EXPECT_EQ(a->GetPos().x, 2000);
    EXPECT_EQ(a->GetPos().y, 1000);
    EXPECT_EQ(fx->GetPos().x, 3000) << "the particle system stays";
    RunScript("function game.ParticleOnClick() return nil end");
    Drag(300, 300, 400, 300);
    EXPECT_EQ(fx->GetPos().x, 3000);
    EXPECT_EQ(a->GetPos().x, 2000);
    RunScript("game.ParticleOnClick = nil");
}

// Under a strategy camera turned by 45 degrees the dragged rectangle is the
// square on the drag's diagonal that the user sees, not the axis-aligned one.
TEST_F(EditorMouse, TheRectangleFollowsATurnedCamera)
{
    struct Case {
        ZOK::RtsCameraPointsFn pfnCamera;
        size_t nSelected;
    } cases[] = {
        {nullptr, 0u},
        {[](float& px, float& py, float& qx, float& qy) {
             px = py = 0.0f;
             qx = qy = 0.01f;
             return true;
         },
         2u},
    };
    for (const Case& c : cases) {
        ZOK::SetRtsCameraPointsFn(c.pfnCamera);
        Click(300, 300);
        // From (0, 1200) to (2400, 1200): a and b lie in the turned square.
        Drag(0, 120, 240, 120);
        EXPECT_EQ(Selection().size(), c.nSelected);
    }
    ZOK::SetRtsCameraPointsFn(nullptr);
}

// While the filter names grass, picking unpacks grass into objects; a filter
// that no longer does (a new class list, or the invert switch) packs the
// grass of the whole terrain again.
TEST_F(Editor, AFilterThatStopsTargetingGrassPacksItAgain)
{
    ZOK::ClearGrassClasses();
    ASSERT_TRUE(ZOK::AddGrassClass(ZUB::InternedStr("Grass")));
    ZOK::SortGrassClasses();
    RunScript((std::string(R"(
        game.g_Classes.Grass = {class = "Grass", __parents = {"Object"}, __ancestors = {Object = true},
          __enumflags = 0x8, __gameflags = 0, pfclass = 0, __classflags = )") +
               std::to_string(ZOK::cfBakeInGrass) + R"(,
          GetChildren = function() return {} end, GetDescendents = function() return {} end}
    )").c_str());
    RetakeClassSnapshot();
    for (const char* szChange : {"editor.SetSelectionFilter('Tree')", "editor.SetInvertSelectionFilter(true)"}) {
        SCOPED_TRACE(szChange);
        RunScript("editor.SetSelectionFilter('Grass') editor.SetInvertSelectionFilter(false)");
        GameObject* pGrass = Make("Grass", Point(3000, 3000));
        m_pMap->SetObjectMask(pGrass, ZOK::efVisible);
        RunScript("editor.SetSelectionFilter('Grass')");
        EXPECT_FALSE(pGrass->GetFlags() & ZOK::gofWaitingGC) << "still targeted: left alone";
        RunScript(szChange);
        EXPECT_TRUE(pGrass->GetFlags() & ZOK::gofWaitingGC) << "packed into the terrain";
    }
    RunScript("editor.SetSelectionFilter('') editor.SetInvertSelectionFilter(false)");
    ZOK::ClearGrassClasses();
}

// The sample's script side of undo: a tree turned, tilted, scaled and tinted,
// with a member of its own, comes back from an undone deletion as it was.
TEST_F(EditorMouse, TheSampleBringsADeletedObjectBackAsItWas)
{
    std::ifstream file(VELLORA_DATA_DIR "/Data/ZOK/editorUndo.lua");
    const std::string script((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(script.empty());
    RunScript(script.c_str());
    RunScript(R"(
        c:SetAxis(point(0, 4096, 0)) c:SetAngle(90) c:SetScale(150) c:SetColorModifier(0x20C040)
        c.owner, c.name = "miller", "c"
        axisBefore = c:GetAxis()
        editor.ChangeSelWithUndoRedo(objlist(c))
        editor.DelSelWithUndoRedo()
        assert(game.CountObjects{classes = "Tree"} == 2)
        editor.Undo()
    )");
    RunScript(R"(
        local back
        for _, tree in ipairs(game.GetObjects{classes = "Tree"}) do
          if tree:GetPos():x() == 5000 then back = tree end
        end
        assert(back, "the tree came back")
        assert(back:GetAngle() == 90, "angle " .. back:GetAngle())
        local axis = back:GetAxis()
        assert(axis == axisBefore and axis:y() > 4000, tostring(axis))
        assert(back:GetScale() == 150, "scale " .. back:GetScale())
        assert(back:GetColorModifier() == 0x20C040, "colour " .. back:GetColorModifier())
        assert(back.owner == "miller" and back.name == "c", tostring(back.owner))
        -- Redone and undone again, from the entry the operation keeps.
        editor.Redo() editor.Undo()
        for _, tree in ipairs(game.GetObjects{classes = "Tree"}) do
          if tree:GetPos():x() == 5000 then back = tree end
        end
        assert(back:GetScale() == 150 and back.owner == "miller")
    )");
}

// Leaving the editor in the middle of a drag (F9 with the button held) ends
// the drag as a release would: its operation is kept and the editor stops
// taking the mouse once editing is off.
TEST_F(EditorMouse, LeavingMidDragEndsTheDragAndFreesTheMouse)
{
    RunScript("stops = 0 function editor.OnStopDrawing() stops = stops + 1 end");
    Mouse(ZUB::Terminal::kMouseLButtonDown, 100, 100);
    Mouse(ZUB::Terminal::kMousePosition, 300, 300);
    RunScript("editor.Leave()");
    RunScript("assert(stops == 1, 'stops ' .. stops)");
    EXPECT_EQ(Queue().GetUndoCount(), 1u) << "the box's selection change";
    EDIT::g_StateActive.m_nValue = 0;
    m_pEditor->Reload(false);
    EXPECT_FALSE(m_pEditor->IsActive());
    EXPECT_EQ(ZUB::Terminal::DispatchMouseEvent(ZUB::Terminal::kMouseLButtonDown, 100, 100, 0), 1);
    EXPECT_EQ(ZUB::Terminal::DispatchMouseEvent(ZUB::Terminal::kMouseLButtonUp, 100, 100, 0), 1);
    RunScript("assert(stops == 1) editor.OnStopDrawing = nil");
    EDIT::g_StateActive.m_nValue = 1;
    m_pEditor->Reload(false);
}

TEST_F(EditorMouse, GroupsSurviveSavingTheRealmByHandle)
{
    ZOK::Realm* pRealm = g_pGameSession->GetRealm();
    m_pEditor->SetGroupId(a, 4);
    m_pEditor->SetGroupId(b, 4);
    const EDIT::GroupLinks links = m_pEditor->GetGroupLinks();
    const EDIT::ObjectGroups groups = m_pEditor->GetObjectGroups();
    const ZOKTest::Bytes bytes
        = ZOKTest::WriteBytes([&](ZUB::IPersistStream* p) { return pRealm->PersistEditorGroups(p); });
    m_pEditor->GetGroups().Clear();
    ASSERT_EQ(ZOKTest::ReadBytes(bytes, [&](ZUB::IPersistStream* p) { return pRealm->PersistEditorGroups(p); }),
              nullptr);
    EXPECT_EQ(m_pEditor->GetGroupLinks(), links);
    EXPECT_EQ(m_pEditor->GetObjectGroups(), groups);
    EXPECT_EQ(m_pEditor->GetGroupHeads().at(4), a);
    // A member that is gone by the time the realm is read is dropped.
    m_pEditor->GetGroups().Clear();
    delete b;
    m_Picker.m_Objects = {a, c};
    ASSERT_EQ(ZOKTest::ReadBytes(bytes, [&](ZUB::IPersistStream* p) { return pRealm->PersistEditorGroups(p); }),
              nullptr);
    EXPECT_EQ(m_pEditor->GetObjectGroups().size(), 1u);
    EXPECT_EQ(m_pEditor->GetGroupLinks().count(a), 1u);
}

TEST(ScaleFactor, EdgesAndTheTopRow)
{
    EXPECT_FLOAT_EQ(EDIT::ScaleFactor(0, -1), 300);
    EXPECT_FLOAT_EQ(EDIT::ScaleFactor(0, 1), 30);
    EXPECT_FLOAT_EQ(EDIT::ScaleFactor(0.5f, 0.5f), 100);
    // Starting at the very edge gives no change instead of a division by
    // zero.
    EXPECT_FLOAT_EQ(EDIT::ScaleFactor(1, 1), 100);
}

} // namespace
