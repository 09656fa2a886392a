// The gizmos: the shared ray and geometry helpers, and drags of the move,
// rotate and scale gizmos through the terminal under a camera looking
// straight down on the selection, each undone.
#include "ZOK/editor/edGizmo.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "ZOK/editor/edMoveGizmo.h"
#include "ZOK/editor/edRotateGizmo.h"
#include "ZOK/editor/edScaleGizmo.h"
#include "ZOK/lua/luaVars.h"
#include "ZOK/objects/geGroup.h"
#include "ZOK/objects/geObjectClass.h"
#include "ZOK/objects/luaWorldUtil.h"
#include "ZOK/world/geRealm.h"
#include "ZOK/world/geSession.h"
#include "ZOK/world/geTerrain.h"
#include "edEditorTestUtil.h"
#include "edHeldKeysTestUtil.h"

namespace {

using gfx::Vec3;
using ZOK::GameObject;
using ZUB::Point;

// A 200 x 200 window with a 90 degree lens looking straight down from
// 20 m above a point: pixel (100 + dx, 100 + dy) looks along
// (dx / 100, -dy / 100, -1). Drawing is recorded.
class TopView : public EDIT::GizmoView {
public:
    bool GetCamera(EDIT::GizmoCamera& out) override
    {
        out.m_Eye = m_Eye;
        out.m_Forward = Vec3(0, 0, -1);
        out.m_Right = Vec3(1, 0, 0);
        out.m_Up = Vec3(0, 1, 0);
        out.m_fFovX = out.m_fFovY = 1.5707964f;
        out.m_fNear = 1.0f;
        out.m_nWidth = out.m_nHeight = 200;
        return true;
    }
    void ResetState() override { }
    void SetDepthWrite(bool) override { }
    void Begin(int32_t, int32_t, int32_t nKind) override { m_Kinds.push_back(nKind); }
    void SetColor(uint32_t nColor) override { m_Colors.push_back(nColor); }
    void Vertex(float, float, float) override { ++m_nVertices; }
    void End() override { }

    Vec3 m_Eye;
    std::vector<int32_t> m_Kinds;
    std::vector<uint32_t> m_Colors;
    int m_nVertices = 0;
};

class Gizmo : public EDITTest::EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        a = Bind("a", "Tree", Point(5000, 5000));
        b = Bind("b", "Tree", Point(5600, 5000));
        u = Bind("u", "Unit", Point(9000, 9000));
        EDIT::SetGizmoView(&m_View);
        ZUB::Terminal::AddTarget(m_pEditor);
        ZUB::Terminal::SetActive(true);
        // The filter and its invert switch are process-wide: each case starts
        // from its own.
        RunScript("editor.SetSelectionFilter('Object') editor.SetInvertSelectionFilter(false)");
    }
    void TearDown() override
    {
        if (m_SavedTree)
            *ZOK::GetOrCreateClass(ZUB::InternedStr("Tree")) = *m_SavedTree;
        RunScript("editor.SetSelectionFilter('')");
        ZUB::Terminal::SetCaptureTarget(nullptr);
        ZUB::Terminal::RemoveTarget(m_pEditor);
        ZUB::Terminal::SetActive(false);
        EDIT::SetGizmoView(nullptr);
        EditorTest::TearDown();
    }
    void Use(ZOK::LuaInt& brushType)
    {
        EDIT::g_StateBrushType.m_nValue = brushType.m_nValue;
        m_pEditor->Reload(false);
    }
    void Select(std::initializer_list<GameObject*> objects)
    {
        for (GameObject* p : objects)
            m_pEditor->GetSelectBrush()->Select(p);
    }
    // The camera 20 m above the point (world units).
    void LookDownAt(const Point& p)
    {
        m_View.m_Eye = Vec3(p.x * 0.01f, p.y * 0.01f, (p.HasZ() ? p.z : 0) * 0.01f + 20.0f);
    }
    void Mouse(int nKind, int nX, int nY) { ZUB::Terminal::DispatchMouseEvent(nKind, nX, nY, 0); }
    void DragMouse(int nX0, int nY0, int nX1, int nY1)
    {
        Mouse(ZUB::Terminal::kMouseLButtonDown, nX0, nY0);
        Mouse(ZUB::Terminal::kMousePosition, (nX0 + nX1) / 2, (nY0 + nY1) / 2);
        Mouse(ZUB::Terminal::kMousePosition, nX1, nY1);
        Mouse(ZUB::Terminal::kMouseLButtonUp, nX1, nY1);
    }
    template <typename T>
    T* Brush()
    {
        return dynamic_cast<T*>(m_pEditor->GetCurrentBrush().Get());
    }
    Point Visual(GameObject* p) { return p->GetVisualPos(p->GetTime()); }
    // Trees from here on snap (flags 0x29) and carry a wall's two snap
    // points "snapBlue" 200 units either side; TearDown gives the class back.
    void MakeTreesSnap()
    {
        WriteEntity("Wall", R"(<entity><state id="idle">
            <attach name="snapBlue" spot_pos="200,0,0"/><attach name="snapBlue" spot_pos="-200,0,0"/></state></entity>)");
        LoadFolders();
        ZOK::ObjectClass* pTree = ZOK::GetOrCreateClass(ZUB::InternedStr("Tree"));
        m_SavedTree = *pTree;
        pTree->m_pEntity = ZOK::FindEntity("Wall");
        pTree->m_nDefaultEnumFlags = 0x29;
    }

    GameObject *a = nullptr, *b = nullptr, *u = nullptr;
    TopView m_View;
    std::optional<ZOK::ObjectClass> m_SavedTree;
};

TEST(GizmoRay, SphereTestCases)
{
    struct Case {
        Vec3 origin, direction;
        int nExpected;
    };
    const Vec3 centre(10, 0, 0);
    const Case cases[] = {
        {{10, 0.5f, 0}, {0, 0, 1}, 1},    // inside, any direction
        {{10, 0, 0}, {-1, 0, 0}, 1},      // at the centre
        {{0, 0, 0}, {1, 0, 0}, 0},        // straight ahead
        {{0, 0, 0}, {-1, 0, 0}, -1},      // the sphere lies behind
        {{0, 0, 0}, {0, 1, 0}, -1},       // beside
        {{0, 2, 0}, {1, 0, 0}, 2},        // grazing the top
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZOK::RaySphereTest(c.origin, c.direction, centre, 2.0f), c.nExpected)
            << c.origin.x << "," << c.origin.y << " -> " << c.direction.x << "," << c.direction.y;
}

TEST(GizmoGeometry, TubeConePyramidAndSnapping)
{
    EDIT::Vertices v;
    EDIT::BuildTube(Vec3(0, 0, 0), 0.5f, 0.5f, Vec3(0, 0, 4), 10, v);
    ASSERT_EQ(v.size(), 22u); // five quads of four, then the first two again
    for (const Vec3& p : v)
        EXPECT_NEAR(std::hypot(p.x, p.y), 0.5f, 1e-4f);
    EXPECT_FLOAT_EQ(v[20].x, v[0].x);
    EDIT::BuildCone(Vec3(0, 0, 0), 1.0f, Vec3(0, 0, 2), 8, v);
    ASSERT_EQ(v.size(), 10u);
    EXPECT_FLOAT_EQ(v[0].z, 2.0f);
    EDIT::BuildPyramid(v, 1.0f);
    ASSERT_EQ(v.size(), 4u);
    EXPECT_NEAR(v[0].y, std::sqrt(3.0f), 1e-5f);
    EXPECT_NEAR(v[1].x, -1.5f, 1e-5f);
    EXPECT_NEAR(v[1].y, -0.8660254f, 1e-5f);
    EXPECT_NEAR(v[2].x, 1.5f, 1e-5f);
    EXPECT_NEAR(v[3].z, 2.6468f, 1e-3f);
    EXPECT_EQ(EDIT::BuildCubeTriangles(2.0f).size(), 36u);
    // Eight world directions: the nearest multiple of 45 degrees.
    const float kStep = 6.2831855f / 8;
    EXPECT_NEAR(EDIT::SnapAngle(0.5f), kStep, 1e-5f);
    EXPECT_NEAR(EDIT::SnapAngle(0.3f), 0.0f, 1e-5f);
    EXPECT_NEAR(EDIT::SnapAngle(-0.685f), 7 * kStep, 1e-4f);
}

// The direction in which every tube, cone and ring starts its first
// vertex: one unit up the plane's next two axes from the point, the
// remaining coordinate solved on the plane; a direction too short for any
// plane leaves the output as it was.
TEST(GizmoGeometry, APerpendicularStartsOneUnitAlongTheOtherAxes)
{
    const float r2 = 0.70710678f, r3 = 0.57735027f;
    const struct {
        Vec3 d, p, expected;
    } cases[] = {
        {{1, 0, 0}, {0, 0, 0}, {0, r2, r2}},
        {{2, 0, 0}, {1, 2, 3}, {0, r2, r2}},
        {{-1, 0, 0}, {0, 0, 0}, {0, r2, r2}},
        {{r2, r2, 0}, {0, 0, 0}, {-r3, r3, r3}},
        {{0, 1, 0}, {5, 5, 5}, {r2, 0, r2}},
        {{0, 0.0005f, -1}, {0, 0, 0}, {r2, r2, 0.000354f}},
        {{0.0005f, 0.0005f, 0.0005f}, {0, 0, 0}, {7, 8, 9}},
    };
    for (const auto& c : cases) {
        Vec3 out(7, 8, 9);
        EDIT::MakePerpendicular(c.d, out, c.p);
        EXPECT_NEAR(out.x, c.expected.x, 1e-4f) << c.d.x << "," << c.d.y << "," << c.d.z;
        EXPECT_NEAR(out.y, c.expected.y, 1e-4f) << c.d.x << "," << c.d.y << "," << c.d.z;
        EXPECT_NEAR(out.z, c.expected.z, 1e-4f) << c.d.x << "," << c.d.y << "," << c.d.z;
    }
}

// The snapping marker's cube: twelve triangles, two on each of the six
// faces, together covering every face once.
TEST(GizmoGeometry, TheCubeMarkerCoversEachFaceWithTwoTriangles)
{
    const float a = 2.0f, h = a * 0.5f;
    const EDIT::Vertices v = EDIT::BuildCubeTriangles(a);
    ASSERT_EQ(v.size(), 36u);
    std::vector<float> area(6, 0.0f); // faces -x, +x, -y, +y, -z, +z
    for (size_t t = 0; t < v.size(); t += 3) {
        const Vec3 &p = v[t], &q = v[t + 1], &r = v[t + 2];
        int nFace = -1;
        for (int k = 0; k < 3; ++k) {
            const auto c = [k](const Vec3& w) { return k == 0 ? w.x : k == 1 ? w.y : w.z; };
            for (int nSide = 0; nSide < 2; ++nSide) {
                const float s = nSide ? h : -h;
                if (c(p) == s && c(q) == s && c(r) == s)
                    nFace = 2 * k + nSide;
            }
        }
        ASSERT_NE(nFace, -1) << "triangle " << t / 3 << " lies in no face";
        const Vec3 n = gfx::Cross(q - p, r - p);
        area[static_cast<size_t>(nFace)] += 0.5f * std::sqrt(gfx::Dot(n, n));
    }
    for (float f : area)
        EXPECT_FLOAT_EQ(f, a * a);
}

TEST(GizmoGeometry, TheRingHitNearestTheEyeWins)
{
    // Far from the realm's origin: the x ring's point is nearer the eye,
    // the z ring's nearer the origin.
    const Vec3 eye(100, 100, 10), far(1e15f, 1e15f, 1e15f);
    EXPECT_EQ(EDIT::NearestRingHit(Vec3(101, 100, 0), far, Vec3(95, 100, 0), eye), EDIT::GizmoRotateBrush::kRingX);
    EXPECT_EQ(EDIT::NearestRingHit(far, Vec3(100, 101, 1), Vec3(95, 100, 0), eye), EDIT::GizmoRotateBrush::kRingY);
    EXPECT_EQ(EDIT::NearestRingHit(Vec3(103, 100, 0), Vec3(100, 104, 0), Vec3(100, 100, 8), eye),
              EDIT::GizmoRotateBrush::kRingZ);
}

TEST_F(Gizmo, MoveAxesInWorldUnitsOnlyWhileTheMoveGizmoIsCurrent)
{
    CheckCalls({{"editor.GizmoGetMoveAxisX()", "{}", ""}});
    Use(EDIT::g_ebtGizmoMove);
    CheckCalls({
        {"editor.GizmoGetMoveAxisX()", "{point(100, 0, 0)}", ""},
        {"editor.GizmoGetMoveAxisY()", "{point(0, -99, 0)}", ""},
        {"editor.GizmoGetMoveAxisZ()", "{point(0, 0, 100)}", ""},
        {"editor.IsGizmoMoveInLocalCoordinateSystem()", "{false}", ""},
        {"editor.GizmoMoveObjects(1)", "{}", "point"},
        {"editor.GizmoScaleObjects(150)", "{}", ""},
    });
    // One object turned by 90 degrees lends the gizmo its axes; two keep
    // world mode.
    a->SetAngle(90 * 60, a->GetTime(), 0);
    Select({a});
    RunScript("editor.GizmoMoveToggleLocalCoordinateSystem()");
    CheckCalls({
        {"editor.IsGizmoMoveInLocalCoordinateSystem()", "{true}", ""},
        {"editor.GizmoGetMoveAxisX()", "{point(0, 100, 0)}", ""},
        {"editor.GizmoGetMoveAxisZ()", "{point(0, 0, 100)}", ""},
    });
    RunScript("editor.GizmoMoveToggleLocalCoordinateSystem()");
    CheckCalls({{"editor.GizmoGetMoveAxisX()", "{point(100, 0, 0)}", ""}});
    Select({b});
    RunScript("editor.GizmoMoveToggleLocalCoordinateSystem()");
    CheckCalls({{"editor.IsGizmoMoveInLocalCoordinateSystem()", "{false}", ""}});
}

TEST_F(Gizmo, TheClassFilterTakesOtherClassesOutOfTheSelection)
{
    Use(EDIT::g_ebtGizmoMove);
    Select({a, u});
    RunScript("editor.SetSelectionFilter('Tree')");
    Brush<EDIT::GizmoMoveBrush>()->PlaceGizmo();
    EXPECT_EQ(Selection(), (std::vector<GameObject*> {a}));
    EXPECT_FALSE(u->GetFlags() & ZOK::gofEditorSelection);
    EXPECT_TRUE(a->GetFlags() & ZOK::gofEditorSelection);
}

TEST_F(Gizmo, TheInvertedFilterKeepsTheOtherClasses)
{
    Use(EDIT::g_ebtGizmoMove);
    Select({a, u});
    RunScript("editor.SetSelectionFilter('Tree') editor.SetInvertSelectionFilter(true)");
    Brush<EDIT::GizmoMoveBrush>()->PlaceGizmo();
    EXPECT_EQ(Selection(), (std::vector<GameObject*> {u}));
    EXPECT_FALSE(a->GetFlags() & ZOK::gofEditorSelection);
    // Gizmos made anew (a reset of the brushes) keep the switch.
    Select({a, u});
    m_pEditor->Reload(true);
    Use(EDIT::g_ebtGizmoRotate);
    Brush<EDIT::GizmoRotateBrush>()->PlaceGizmo();
    EXPECT_EQ(Selection(), (std::vector<GameObject*> {u}));
    RunScript("editor.SetInvertSelectionFilter(false)");
}

TEST_F(Gizmo, DraggingTheXArrowMovesTheSelectionAndUndoes)
{
    Use(EDIT::g_ebtGizmoMove);
    Select({a, b});
    const Point oldA = Visual(a), oldB = Visual(b);
    const Point g((oldA.x + oldB.x) / 2, oldA.y, oldA.z);
    LookDownAt(g);
    // Grab the x shaft 2 m from the gizmo, let go 6 m from it.
    DragMouse(110, 100, 130, 100);
    EXPECT_NEAR(a->GetPos().x, oldA.x + 400, 1);
    EXPECT_EQ(a->GetPos().y, oldA.y);
    EXPECT_NEAR(b->GetPos().x, oldB.x + 400, 1);
    ASSERT_EQ(Queue().GetUndoCount(), 1u);
    RunScript("editor.Undo()");
    EXPECT_EQ(Visual(a), oldA);
    EXPECT_EQ(Visual(b), oldB);
    RunScript("editor.Redo()");
    EXPECT_NEAR(a->GetPos().x, oldA.x + 400, 1);
}

// A single tree let go next to another snaps onto the neighbour's point of
// the same name, in the same undo step; two selected trees do not snap.
TEST_F(Gizmo, ASingleDraggedObjectSnapsOntoItsNeighbour)
{
    MakeTreesSnap();
    Make("Tree", Point(5000, 5000, 0));
    GameObject* pMoved = Make("Tree", Point(5300, 5100, 0));
    GameObject* pOther = Make("Tree", Point(9300, 9100, 0));
    Use(EDIT::g_ebtGizmoMove);
    Select({pMoved});
    const Point old = Visual(pMoved);
    LookDownAt(old);
    // 400 units along x puts the left point 100 units from the neighbour's right one.
    DragMouse(110, 100, 130, 100);
    EXPECT_EQ(pMoved->GetPos().x, 5400);
    EXPECT_EQ(pMoved->GetPos().y, 5000);
    EXPECT_EQ(Queue().GetUndoCount(), 1u);
    RunScript("editor.Undo()");
    EXPECT_EQ(Visual(pMoved), old);

    Select({pOther});
    const Point other = Visual(pOther);
    LookDownAt(Point((old.x + other.x) / 2, (old.y + other.y) / 2, old.z));
    DragMouse(110, 100, 130, 100);
    EXPECT_NEAR(pMoved->GetPos().x, old.x + 400, 1) << "two objects move without snapping";
    EXPECT_EQ(pMoved->GetPos().y, old.y);
}

// Letting go of one object snaps it onto its neighbour with each of the
// three gizmos; with a Shift key held it stays where the drag left it. Alt
// means nothing to the gizmos.
TEST_F(Gizmo, ShiftKeepsASingleObjectFromSnapping)
{
    MakeTreesSnap();
    Make("Tree", Point(5000, 5000, 0));
    GameObject* pMoved = Make("Tree", Point(5300, 5100, 0));
    Select({pMoved});
    struct Case {
        const char* szName;
        ZOK::LuaInt* pBrush;
        int nX0, nY0, nX1, nY1;
        int32_t nDx; // how far the drag alone moves the object
        std::vector<EDITTest::Key> keys;
        bool bSnaps;
    };
    // The move drag goes 4 m along x; the turn goes along the z ring; the
    // scale drag makes the object a tenth bigger.
    const Case cases[] = {
        {"move", &EDIT::g_ebtGizmoMove, 110, 100, 130, 100, 400, {}, true},
        {"move, left Shift", &EDIT::g_ebtGizmoMove, 110, 100, 130, 100, 400, {EDITTest::kLeftShift}, false},
        {"move, right Shift", &EDIT::g_ebtGizmoMove, 110, 100, 130, 100, 400, {EDITTest::kRightShift}, false},
        {"move, Alt", &EDIT::g_ebtGizmoMove, 110, 100, 130, 100, 400, {EDITTest::kLeftAlt}, true},
        {"rotate", &EDIT::g_ebtGizmoRotate, 118, 82, 108, 76, 0, {}, true},
        {"rotate, Shift", &EDIT::g_ebtGizmoRotate, 118, 82, 108, 76, 0, {EDITTest::kLeftShift}, false},
        {"scale", &EDIT::g_ebtGizmoScale, 103, 100, 103, 95, 0, {}, true},
        {"scale, Shift", &EDIT::g_ebtGizmoScale, 103, 100, 103, 95, 0, {EDITTest::kLeftShift}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        Use(*c.pBrush);
        const Point old = Visual(pMoved);
        LookDownAt(old);
        {
            EDITTest::HeldKeys held(c.keys);
            ASSERT_TRUE(held.IsRunning());
            DragMouse(c.nX0, c.nY0, c.nX1, c.nY1);
        }
        ASSERT_EQ(Queue().GetUndoCount(), 1u);
        const Point now = pMoved->GetPos();
        const bool bWhereDragged = std::abs(now.x - (old.x + c.nDx)) <= 1 && now.y == old.y;
        EXPECT_EQ(bWhereDragged, !c.bSnaps) << now.x << ", " << now.y;
        RunScript("editor.Undo()");
        EXPECT_EQ(Visual(pMoved), old);
        EXPECT_EQ(pMoved->GetAngle(), 0);
        EXPECT_EQ(pMoved->GetScale(), 100);
    }
}

// The rotate gizmo turns objects in place; with Control held their
// positions also turn about the gizmo's centre (the average position).
TEST_F(Gizmo, ControlTurnsPositionsAboutTheGizmoCentre)
{
    Use(EDIT::g_ebtGizmoRotate);
    Select({a, b});
    const Point pa = a->GetPos(), pb = b->GetPos();
    struct Case {
        const char* szName;
        std::vector<EDITTest::Key> keys;
        bool bAboutCentre;
    };
    const Case cases[] = {
        {"no key", {}, false},
        {"Control", {EDITTest::kLeftControl}, true},
        {"Shift", {EDITTest::kLeftShift}, false},
        {"Alt", {EDITTest::kLeftAlt}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        {
            EDITTest::HeldKeys held(c.keys);
            ASSERT_TRUE(held.IsRunning());
            RunScript("editor.GizmoRotateObjects(point(0, 0, 4096), 90)");
        }
        EXPECT_EQ(a->GetAngle(), 90 * 60);
        EXPECT_EQ(b->GetAngle(), 90 * 60);
        if (c.bAboutCentre) {
            // 300 units either side of (5300, 5000) along x end up 300
            // units either side along y.
            EXPECT_NEAR(a->GetPos().x, 5300, 1);
            EXPECT_NEAR(b->GetPos().x, 5300, 1);
            EXPECT_NEAR(std::abs(a->GetPos().y - 5000), 300, 1);
            EXPECT_NEAR(a->GetPos().y - 5000, 5000 - b->GetPos().y, 1);
        } else {
            EXPECT_EQ(a->GetPos(), pa);
            EXPECT_EQ(b->GetPos(), pb);
        }
        RunScript("editor.Undo()");
        EXPECT_EQ(a->GetPos(), pa);
        EXPECT_EQ(b->GetPos(), pb);
        EXPECT_EQ(a->GetAngle(), 0);
    }
}

// Control pressed in the middle of a turn starts the turn about the centre
// there: the positions turn by what the drag turns after the key, the
// objects themselves by the whole drag.
TEST_F(Gizmo, ControlPressedDuringATurnTurnsPositionsFromThere)
{
    Use(EDIT::g_ebtGizmoRotate);
    Select({a, b});
    const Point pa = a->GetPos(), va = Visual(a), vb = Visual(b);
    LookDownAt(Point((va.x + vb.x) / 2, (va.y + vb.y) / 2, (va.z + vb.z) / 2));
    // Along the z ring, as in the drag above: half of it before the key.
    Mouse(ZUB::Terminal::kMouseLButtonDown, 118, 82);
    Mouse(ZUB::Terminal::kMousePosition, 113, 79);
    const double fBefore = a->GetAngle() / 60.0;
    ASSERT_NE(a->GetAngle(), 0);
    ASSERT_EQ(a->GetPos(), pa) << "without Control the positions stay";
    {
        EDITTest::HeldKeys held({EDITTest::kLeftControl});
        ASSERT_TRUE(held.IsRunning());
        Mouse(ZUB::Terminal::kMousePosition, 108, 76);
        Mouse(ZUB::Terminal::kMouseLButtonUp, 108, 76);
    }
    const double fWhole = a->GetAngle() / 60.0;
    // a started 300 units west of the centre (180 degrees about it).
    const Point c((va.x + vb.x) / 2, (va.y + vb.y) / 2);
    double fOrbit = std::atan2(double(a->GetPos().y - c.y), double(a->GetPos().x - c.x)) * 57.29578 - 180.0;
    while (fOrbit <= -180.0)
        fOrbit += 360.0;
    while (fOrbit > 180.0)
        fOrbit -= 360.0;
    const double fAfterKey = std::remainder(fWhole - fBefore, 360.0);
    ASSERT_GT(std::abs(fAfterKey), 1.0) << "the drag goes on after the key";
    EXPECT_NEAR(std::abs(fOrbit), std::abs(fAfterKey), 1.0) << "whole turn " << fWhole << ", before " << fBefore;
}

TEST_F(Gizmo, DraggingTheXyPlaneMovesFreelyInIt)
{
    Use(EDIT::g_ebtGizmoMove);
    Select({a});
    const Point old = Visual(a);
    LookDownAt(old);
    // The xy square spans 0.05 .. 1 m along x and -y: grab it at
    // (0.6, -0.6), let go 3 m further along x and 1 m along -y.
    DragMouse(103, 103, 118, 108);
    EXPECT_NEAR(a->GetPos().x, old.x + 300, 2);
    EXPECT_NEAR(a->GetPos().y, old.y - 100, 2);
    RunScript("editor.Undo()");
    EXPECT_EQ(Visual(a), old);
}

TEST_F(Gizmo, AMissedClickCallsTheScriptsAndNothingIsPushed)
{
    Use(EDIT::g_ebtGizmoMove);
    Select({a});
    LookDownAt(Visual(a));
    RunScript("missed = nil function editor.GizmoMissed(p) missed = p end");
    DragMouse(190, 190, 195, 195);
    EXPECT_EQ(Queue().GetUndoCount(), 0u);
    CheckCalls({{"missed ~= nil", "{true}", ""}});
    RunScript("function editor.GizmoMissed(p) error('gizmo boom') end");
    DragMouse(190, 190, 195, 195);
    EXPECT_EQ(Reported("gizmo boom"), 1);
    RunScript("editor.GizmoMissed = nil");
}

TEST_F(Gizmo, ScriptedMovesAndDropsUndo)
{
    Use(EDIT::g_ebtGizmoMove);
    Select({a, b});
    const Point oldA = Visual(a);
    RunScript("editor.GizmoMoveObjects(point(100, -200, 0))");
    EXPECT_EQ(a->GetPos().x, oldA.x + 100);
    EXPECT_EQ(a->GetPos().y, oldA.y - 200);
    RunScript("editor.GizmoMoveObjects(point(0, 0, 300))");
    EXPECT_EQ(a->GetPos().z, oldA.z + 300);
    RunScript("editor.SetObjectsOnTerrain()");
    EXPECT_EQ(a->GetPos().z, oldA.z);
    RunScript("editor.Undo() editor.Undo() editor.Undo()");
    EXPECT_EQ(Visual(a), oldA);
    EXPECT_EQ(Queue().GetUndoCount(), 0u);
}

TEST_F(Gizmo, ObjectsStayInsideTheRealmUnlessOutsiders)
{
    GameObject* m = Bind("m", "Marker", Point(2000, 2000));
    const int32_t W = m_pTerrain->GetWorldWidth();
    EXPECT_EQ(EDIT::ClampToMap(a, Point(-50, 500, 7)), Point(1000, 1000, 7));
    EXPECT_EQ(EDIT::ClampToMap(a, Point(W + 5, 3000)), Point(W - 1001, 3000));
    EXPECT_EQ(EDIT::ClampToMap(m, Point(-50, W + 5)), Point(-50, W + 5));
}

TEST_F(Gizmo, DraggedObjectsKeepTheirEnumFlags)
{
    Use(EDIT::g_ebtGizmoMove);
    Select({a, b});
    a->SetEnumFlags(ZOK::efNoSurfaces);
    LookDownAt(Point((Visual(a).x + Visual(b).x) / 2, Visual(a).y, Visual(a).z));
    Mouse(ZUB::Terminal::kMouseLButtonDown, 110, 100);
    EXPECT_TRUE(b->GetEnumFlags() & ZOK::efNoSurfaces);
    EXPECT_TRUE(b->GetEnumFlags() & ZOK::efNoGeometricSurf);
    Mouse(ZUB::Terminal::kMouseLButtonUp, 110, 100);
    EXPECT_TRUE(a->GetEnumFlags() & ZOK::efNoSurfaces);
    EXPECT_FALSE(b->GetEnumFlags() & ZOK::efNoSurfaces);
    EXPECT_FALSE(b->GetEnumFlags() & ZOK::efNoGeometricSurf);
}

TEST_F(Gizmo, WorldDirectionsTurnByOneStep)
{
    Use(EDIT::g_ebtGizmoRotate);
    Select({a});
    CheckCalls({{"editor.IsGizmoRotateInWorldDirections()", "{false}", ""}});
    RunScript("editor.GizmoRotateToggleWorldDirections()");
    CheckCalls({{"editor.IsGizmoRotateInWorldDirections()", "{true}", ""}});
    struct Case {
        int nDegrees, nExpected;
    };
    for (const Case& c : {Case {10, 45}, Case {1, 90}, Case {0, 45}, Case {-30, 0}}) {
        RunScript(("editor.GizmoRotateObjects(point(0, 0, 4096), " + std::to_string(c.nDegrees) + ")").c_str());
        EXPECT_EQ(a->GetAngle(), c.nExpected * 60) << c.nDegrees;
        EXPECT_EQ(a->GetAxis(), Point(0, 0, 4096));
    }
    RunScript("editor.Undo() editor.Undo() editor.Undo() editor.Undo()");
    EXPECT_EQ(a->GetAngle(), 0);
}

TEST_F(Gizmo, WorldDirectionsMakeObjectsUprightAndRoundHeadings)
{
    Use(EDIT::g_ebtGizmoRotate);
    Select({a, b});
    a->SetAxis(4096, 0, 0, a->GetTime(), 0);
    a->SetAngle(30 * 60, a->GetTime(), 0);
    b->SetAngle(100 * 60, b->GetTime(), 0);
    RunScript("editor.GizmoRotateToggleWorldDirections()");
    EXPECT_EQ(a->GetAxis(), Point(0, 0, 4096));
    EXPECT_EQ(a->GetAngle(), 0);
    EXPECT_EQ(b->GetAngle(), 90 * 60);
}

TEST_F(Gizmo, TurningInPlaceOrAboutTheCentre)
{
    Use(EDIT::g_ebtGizmoRotate);
    Select({a, b});
    const Point pa = a->GetPos(), pb = b->GetPos();
    RunScript("editor.GizmoRotateObjects(point(0, 0, 4096), 90)");
    EXPECT_EQ(a->GetAngle(), 90 * 60);
    EXPECT_EQ(b->GetAngle(), 90 * 60);
    EXPECT_EQ(a->GetPos(), pa);
    EXPECT_EQ(b->GetPos(), pb);
    RunScript("editor.Undo()");
    EXPECT_EQ(a->GetAngle(), 0);
    // Two members of an editor group turn about their common centre.
    ZOK::ObjList group;
    group.push_back(a->GetHandle());
    group.push_back(b->GetHandle());
    ZOK::GroupObjects(group);
    RunScript("editor.GizmoRotateObjects(point(0, 0, 4096), 90)");
    EXPECT_NEAR(a->GetPos().x, 5300, 1);
    EXPECT_NEAR(std::abs(a->GetPos().y - 5000), 300, 1);
    EXPECT_NEAR(b->GetPos().x, 5300, 1);
    RunScript("editor.Undo()");
    EXPECT_EQ(a->GetPos(), pa);
    EXPECT_EQ(b->GetPos(), pb);
}

// Members of a group standing at different heights turn about their
// common centre in height as well: about the vertical each keeps its
// height, half a turn about the x axis swaps the two heights.
TEST_F(Gizmo, GroupMembersTurnAboutTheirCentreInHeightToo)
{
    Use(EDIT::g_ebtGizmoRotate);
    const struct {
        const char* m_szTurn;
        int32_t m_nZa, m_nZb;
    } cases[] = {
        {"editor.GizmoRotateObjects(point(0, 0, 4096), 90)", 1000, 3000},
        {"editor.GizmoRotateObjects(point(4096, 0, 0), 180)", 3000, 1000},
    };
    ZOK::ObjList group;
    group.push_back(a->GetHandle());
    group.push_back(b->GetHandle());
    ZOK::GroupObjects(group);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.m_szTurn);
        a->SetPos(Point(5000, 5000, 1000), 0, 0);
        b->SetPos(Point(5600, 5000, 3000), 0, 0);
        Select({a, b});
        RunScript(c.m_szTurn);
        EXPECT_NEAR(a->GetPos().z, c.m_nZa, 1);
        EXPECT_NEAR(b->GetPos().z, c.m_nZb, 1);
        RunScript("editor.Undo()");
        EXPECT_EQ(a->GetPos(), Point(5000, 5000, 1000));
    }
}

TEST_F(Gizmo, DraggingTheZRingTurnsAboutZAndUndoes)
{
    Use(EDIT::g_ebtGizmoRotate);
    Select({a});
    const Point old = a->GetPos();
    LookDownAt(Visual(a));
    // The z ring passes (3.6, 3.6); drag along it.
    DragMouse(118, 82, 108, 76);
    auto* pBrush = Brush<EDIT::GizmoRotateBrush>();
    ASSERT_NE(pBrush, nullptr);
    EXPECT_EQ(a->GetAxis(), Point(0, 0, 4096));
    EXPECT_NE(a->GetAngle(), 0);
    EXPECT_EQ(a->GetPos(), old);
    ASSERT_EQ(Queue().GetUndoCount(), 1u);
    RunScript("editor.Undo()");
    EXPECT_EQ(a->GetAngle(), 0);
    EXPECT_EQ(a->GetAxis(), Point(0, 0, 4096));
}

// The ring that faces the camera turns the selection about the line of
// sight: seen from straight above, about the vertical. The ring's tangent
// at the grab point is taken about the axis towards the eye and the turn is
// made about the line of sight, which points the other way: a drag along
// the tangent turns the object by a negative angle about the up axis. Its
// default radius lies inside the inner sphere, where a click turns freely;
// a script that widens it past the axis rings makes it grabbable.
TEST_F(Gizmo, DraggingTheViewRingTurnsAboutTheLineOfSight)
{
    auto* pRadius = dynamic_cast<ZOK::LuaFloat*>(ZOK::FindLuaVar("const.BigTorusRadius"));
    ASSERT_NE(pRadius, nullptr);
    const float fSaved = pRadius->m_fValue;
    pRadius->m_fValue = 6.5f;
    Use(EDIT::g_ebtGizmoRotate);
    Select({a});
    const Point old = a->GetPos();
    LookDownAt(Visual(a));
    // Pixel 132 looks at 6.4 renderer units east of the gizmo: on the view
    // ring, between the inner and the outer sphere, as the last frame drew
    // it. Drag along the ring.
    m_pEditor->DrawPreview();
    DragMouse(132, 100, 131, 88);
    pRadius->m_fValue = fSaved;
    ASSERT_EQ(Queue().GetUndoCount(), 1u);
    EXPECT_EQ(a->GetAxis(), Point(0, 0, 4096));
    EXPECT_LT(a->GetAngle(), 0);
    EXPECT_EQ(a->GetPos(), old);
    RunScript("editor.Undo()");
    EXPECT_EQ(a->GetAngle(), 0);
}

TEST_F(Gizmo, DraggingInsideTheRingsTurnsFreely)
{
    Use(EDIT::g_ebtGizmoRotate);
    Select({a});
    LookDownAt(Visual(a));
    // Inside the rings but on none: a tenth of the window down tilts the
    // object by up to a tenth of a turn about the screen's right (each of
    // the two steps and each composition truncates to whole degrees).
    DragMouse(110, 110, 110, 120);
    EXPECT_NE(a->GetAxis().x, 0);
    EXPECT_EQ(a->GetAxis().y, 0);
    EXPECT_EQ(a->GetAxis().z, 0);
    EXPECT_GE(std::abs(a->GetAngle() / 60), 30);
    EXPECT_LE(std::abs(a->GetAngle() / 60), 36);
    RunScript("editor.Undo()");
    EXPECT_EQ(a->GetAngle(), 0);
    EXPECT_EQ(a->GetAxis(), Point(0, 0, 4096));
}

TEST_F(Gizmo, ScaleDragLimits)
{
    Use(EDIT::g_ebtGizmoScale);
    EXPECT_EQ(EDIT::g_MaxScale.m_nValue, 200);
    Select({a, b});
    a->SetScale(50);
    b->SetScale(100);
    LookDownAt(Point((Visual(a).x + Visual(b).x) / 2, Visual(a).y, Visual(a).z));
    struct Case {
        int nToY, nA, nB;
    };
    // Up to the window's top triples (b stops at 200), down to its bottom
    // divides by three at most (a stops at 50).
    for (const Case& c : {Case {0, 150, 200}, Case {200, 50, 66}}) {
        DragMouse(103, 100, 103, c.nToY);
        EXPECT_EQ(a->GetScale(), c.nA) << c.nToY;
        EXPECT_EQ(b->GetScale(), c.nB) << c.nToY;
        EXPECT_FLOAT_EQ(Brush<EDIT::GizmoScaleBrush>()->GetFactor(), 1.0f);
        RunScript("editor.Undo()");
        EXPECT_EQ(a->GetScale(), 50);
        EXPECT_EQ(b->GetScale(), 100);
    }
}

TEST_F(Gizmo, ScriptedScales)
{
    Use(EDIT::g_ebtGizmoScale);
    Select({a, b});
    a->SetScale(100);
    b->SetScale(200);
    struct Case {
        int nPercent, nA, nB;
    };
    for (const Case& c : {Case {100, 99, 199}, Case {150, 150, 255}}) {
        RunScript(("editor.GizmoScaleObjects(" + std::to_string(c.nPercent) + ")").c_str());
        EXPECT_EQ(a->GetScale(), c.nA) << c.nPercent;
        EXPECT_EQ(b->GetScale(), c.nB) << c.nPercent;
        RunScript("editor.Undo()");
        EXPECT_EQ(a->GetScale(), 100);
        EXPECT_EQ(b->GetScale(), 200);
    }
}

TEST_F(Gizmo, ThePreviewDrawsTheArrowsInTheirColours)
{
    Use(EDIT::g_ebtGizmoMove);
    Select({a});
    LookDownAt(Visual(a));
    m_pEditor->DrawPreview();
    // Three shafts (strips) and heads (fans), six plane lines, no square.
    ASSERT_EQ(m_View.m_Kinds.size(), 12u);
    EXPECT_EQ(m_View.m_Colors[0], 0xFFC00000u);
    EXPECT_EQ(m_View.m_Kinds[1], 5);
    EXPECT_EQ(m_View.m_Colors[2], 0xFF00C000u);
    EXPECT_EQ(m_View.m_Colors[4], 0xFF0000BFu);
    // The rotate gizmo: three axis lines, ten strips per ring, fifteen for
    // the view ring; the scale gizmo: six pyramid edges.
    const struct {
        ZOK::LuaInt* pType;
        size_t nBatches;
    } cases[] = {{&EDIT::g_ebtGizmoRotate, 3 + 3 * 10 + 15}, {&EDIT::g_ebtGizmoScale, 6}};
    for (const auto& c : cases) {
        Use(*c.pType);
        m_View.m_Kinds.clear();
        m_pEditor->DrawPreview();
        EXPECT_EQ(m_View.m_Kinds.size(), c.nBatches);
    }
}

// The slice and ring counts are script constants that may be set to any
// integer: the gizmos are drawn with at most the part limit of segments,
// not billions of vertices a frame.
TEST_F(Gizmo, SliceAndRingCountsOfAnySizeDrawAtMostThePartLimit)
{
    const char* aNames[] = {"const.AxisCylinderSlices", "const.AxisConusSlices", "const.PlaneLineSlices",
                            "const.AxisSlices",         "const.TorusSlices",     "const.TorusRings",
                            "const.SphereSlices",       "const.SphereRings",     "const.BigTorusSlices",
                            "const.BigTorusRings",      "const.TangentSlices",   "const.PyramidSideSlices"};
    std::vector<std::pair<ZOK::LuaInt*, int>> saved;
    for (const char* szName : aNames) {
        auto* pVar = dynamic_cast<ZOK::LuaInt*>(ZOK::FindLuaVar(szName));
        ASSERT_NE(pVar, nullptr) << szName;
        saved.emplace_back(pVar, pVar->m_nValue);
        pVar->m_nValue = INT_MAX;
    }
    Select({a});
    LookDownAt(Visual(a));
    for (ZOK::LuaInt* pType : {&EDIT::g_ebtGizmoMove, &EDIT::g_ebtGizmoRotate, &EDIT::g_ebtGizmoScale}) {
        Use(*pType);
        m_View.m_Kinds.clear();
        m_pEditor->DrawPreview();
        EXPECT_FALSE(m_View.m_Kinds.empty());
        EXPECT_LE(m_View.m_Kinds.size(), size_t{3 + 3 * EDIT::kMaxGizmoSegments + EDIT::kMaxGizmoSegments + 12});
    }
    for (const auto& [pVar, nValue] : saved)
        pVar->m_nValue = nValue;
}

} // namespace
