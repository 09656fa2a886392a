// The brush previews recorded through a gizmo view: markers standing on
// the ground at the computed grid points with the computed heights, lines
// that follow the ground, the footprint each brush type shows, and the
// single-object brush's turning line.
#include "ZOK/editor/edBrushPreview.h"
#include "ZOK/editor/edPrefab.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <vector>

#include "ZOK/editor/edGizmo.h"
#include "ZOK/editor/edPlaceBrush.h"
#include "edTerrainBrushTestUtil.h"

namespace {

using gfx::Vec3;
using ZUB::Point;

// One Begin with the vertices that followed it. Vertex adds to v and colors together, so both have
// the same length and colors[i] belongs to v[i]. The tests tell line lists (nKind 1, each pair of
// vertices a line) from line strips (nKind 2, each vertex joined to the one before).
struct Batch {
    int32_t nKind = 0;
    std::vector<Vec3> v;
    std::vector<uint32_t> colors;
};

// Records every batch, vertex and point marker.
class RecordingView : public EDIT::GizmoView {
public:
    bool GetCamera(EDIT::GizmoCamera&) override { return false; }
    void ResetState() override { }
    void SetDepthWrite(bool) override { }
    // Only the third argument is kept. Vertex writes to the last batch, so a Begin has to come
    // before the first vertex, also after a test has cleared m_Batches. A Begin with no vertices
    // still leaves an empty batch, which the size 0 case relies on.
    void Begin(int32_t, int32_t, int32_t nKind) override { m_Batches.push_back(Batch {nKind, {}, {}}); }
    // The colour stays current for later vertices, across batches too, until the next call. Each
    // vertex stores its own copy, so a change of colour within a batch would show in colors.
    void SetColor(uint32_t nColor) override { m_nColor = nColor; }
    void Vertex(float x, float y, float z) override
    {
        m_Batches.back().v.emplace_back(x, y, z);
        m_Batches.back().colors.push_back(m_nColor);
    }
    void End() override { }
    // Points go to a list of their own, outside the batches, so clearing m_Batches leaves them and
    // a test has to clear m_Points itself.
    void PointMarker(const Point& p) override { m_Points.push_back(p); }
    void SetDepthTest(bool bOn) override { m_DepthTests.push_back(bOn); }

    std::vector<Batch> m_Batches;
    // The arguments of SetDepthTest in call order, not tied to a batch. The relief tests read the
    // passes from it: {false, true} is a pass through everything followed by a depth-tested one.
    std::vector<bool> m_DepthTests;
    std::vector<Point> m_Points;
    uint32_t m_nColor = 0;
};

// The ground of these tests: sample (i, j) is 100 + 37 i + 11 j high, so
// the ground at (x, y) is 100 + (37 x + 11 y) / 200 anywhere.
double Ground(double x, double y) { return 100.0 + (37.0 * x + 11.0 * y) / 200.0; }

class BrushPreview : public EDITTest::TerrainBrushTest {
protected:
    void SetUp() override
    {
        // The base fixture comes first because ShapeGround works on what it sets up. The two
        // slopes differ, 37 per sample along x and 11 along y, so a drawing routine that swapped x
        // and y would get other heights.
        TerrainBrushTest::SetUp();
        ShapeGround([](int i, int j) { return 100 + 37 * i + 11 * j; });
        EDIT::SetGizmoView(&m_View);
    }
    void TearDown() override
    {
        // The view is registered by raw pointer and is a member of the fixture, so it is taken out
        // before the fixture is destroyed. Otherwise the next drawing call would reach a dead
        // object.
        EDIT::SetGizmoView(nullptr);
        EDIT::g_StateBrushObjectsDensity.m_nValue = 0;
        TerrainBrushTest::TearDown();
    }
    // The footprint of the brush type with the size, height change and
    // density at the cursor.
    void Footprint(const ZOK::LuaInt& type, int nSize, const Point& cursor, int nHeightChange = 0, int nDensity = 0)
    {
        // The state is filled by hand instead of through the editor and its global settings, so a
        // case depends only on the arguments given here.
        EDIT::EditorState s;
        s.BrushType = type.m_nValue;
        s.BrushSize = nSize;
        s.HeightChange = nHeightChange;
        s.ObjectsDensity = nDensity;
        EDIT::DrawBrushFootprint(s, cursor, m_pTerrain);
    }
    RecordingView m_View;
};

// The markers a field must show: grid points inside the circle with their
// values, computed here from the rule.
struct Expected {
    // Map position of a marker and its strength v, from 0 on the outer circle to 300 in the inner
    // one. A style's stick and cross heights are factors of v.
    int x, y, v;
};
// r is the inner radius, R the outer one and s the grid step, which must be above 0: it is a
// divisor, and a step of 0 would never end the loops. The points come out row by row with x
// running fastest, the order in which the tests compare them with the drawn vertices.
std::vector<Expected> ExpectedMarkers(int r, int cx, int cy, int R, int s)
{
    std::vector<Expected> out;
    // The grid lies on multiples of s, not on the cursor. With cy = 5100, R = 1000 and s = 200 the
    // first row is 200 * (4100 / 200) = 4000, below the circle, and the distance test drops what
    // lies outside. A circle reaching past the low edge starts at 0, so no coordinate is negative.
    const int y0 = cy - R <= 0 ? 0 : s * ((cy - R) / s);
    const int x0 = cx - R < 1 ? 0 : s * ((cx - R) / s);
    for (int y = y0; y < cy + R; y += s)
        for (int x = x0; x < cx + R; x += s) {
            // Squared distances are compared, which needs no root. They are 64 bits wide because
            // the product with 300 below passes the 32-bit range at radii of a few thousand: 3000
            // * 3000 * 300 is 2.7 billion.
            const int64_t m = int64_t(x - cx) * (x - cx) + int64_t(y - cy) * (y - cy);
            if (m > int64_t(R) * R)
                continue;
            // With r = 500 and R = 1000, a point 600 away has m = 360000 and gets 640000 * 300 /
            // 1000000 = 192. At exactly 500 it still gets 300, just beyond that about 225, and on
            // the outer circle 0, where it is kept as a marker of no height. Brushes with R up to
            // 100 have no falloff.
            const int v = m > int64_t(r) * r && R > 100 ? int((int64_t(R) * R - m) * 300 / (int64_t(R) * R)) : 300;
            out.push_back({x, y, v});
        }
    return out;
}

TEST_F(BrushPreview, MarkersStandOnTheGroundAtTheGridPointsOfTheCircle)
{
    // Sticks of length 2 with their crosses halfway up, half-size 1 x 0.2.
    const EDIT::MarkerStyle style {0xFF123456u, true, true, 2.0f, 0.5f, 1.0f};
    EDIT::DrawBrushMarkers(500, 5000, 5100, 1000, 200, style, m_pTerrain);
    ASSERT_EQ(m_View.m_Batches.size(), 1u);
    const Batch& b = m_View.m_Batches[0];
    EXPECT_EQ(b.nKind, 1) << "one line list";
    const std::vector<Expected> want = ExpectedMarkers(500, 5000, 5100, 1000, 200);
    ASSERT_GT(want.size(), 50u) << "the grid points within 1000 of (5000, 5100)";
    // Six vertices a marker: two for the stick, then two for each diagonal of the cross.
    ASSERT_EQ(b.v.size(), want.size() * 6);
    bool bFalloff = false;
    for (size_t k = 0; k < want.size(); ++k) {
        const Expected& e = want[k];
        const float z = float(Ground(e.x, e.y)) * 0.01f;
        // Heights are cut to whole map units before they are scaled to world units by 0.01. A
        // marker of value 192 has its top 384 units over the ground and its cross at 192; one of
        // value 300 has them at 600 and 300.
        const float top = z + std::trunc(2.0f * e.v) * 0.01f, mid = z + std::trunc(1.0f * e.v) * 0.01f;
        const Vec3 w[6] = {{e.x * 0.01f, e.y * 0.01f, z},
                           {e.x * 0.01f, e.y * 0.01f, top},
                           {e.x * 0.01f - 0.2f, e.y * 0.01f - 0.2f, mid},
                           {e.x * 0.01f + 0.2f, e.y * 0.01f + 0.2f, mid},
                           {e.x * 0.01f + 0.2f, e.y * 0.01f - 0.2f, mid},
                           {e.x * 0.01f - 0.2f, e.y * 0.01f + 0.2f, mid}};
        for (int i = 0; i < 6; ++i) {
            const Vec3& got = b.v[k * 6 + i];
            EXPECT_NEAR(got.x, w[i].x, 1e-3f) << e.x << ", " << e.y << " vertex " << i;
            EXPECT_NEAR(got.y, w[i].y, 1e-3f) << e.x << ", " << e.y << " vertex " << i;
            EXPECT_NEAR(got.z, w[i].z, 1e-3f) << e.x << ", " << e.y << " vertex " << i;
        }
        // Records that the chosen radii really produce values between the two ends. Without it the
        // comparison could pass on a field where all markers are equally high.
        bFalloff = bFalloff || (e.v > 0 && e.v < 300);
    }
    EXPECT_TRUE(bFalloff) << "markers between the inner and outer radius fall off";
    for (uint32_t c : b.colors)
        EXPECT_EQ(c, 0xFF123456u);
}

TEST_F(BrushPreview, MarkerFieldEdgeCases)
{
    // Without a stick a marker is only its cross, so it has four vertices instead of six.
    const EDIT::MarkerStyle cross {0xFFFFFFFFu, false, true, 1.0f, 0.1f, 1.0f};
    struct Case {
        const char* szWhat;
        // In the cases with step 1 the lowest row, y = 2980, touches the circle of radius 20 in
        // the single point x = 3000, which is why the first marker is there and not at the corner
        // (2980, 2980).
        int r, cx, cy, R, s;
        // The first marker (-1: none).
        int nFirstX, nFirstY;
    } cases[] = {
        {"a brush of size 0", 0, 5000, 5000, 0, 200, -1, -1},
        {"a circle past the low edge starts its grid at 0", 50, 150, 130, 500, 200, 0, 0},
        {"density 0 steps by 1", 20, 3000, 3000, 20, 0, 3000, 2980},
        {"a negative density steps by 1", 20, 3000, 3000, 20, -7, 3000, 2980},
    };
    for (const Case& c : cases) {
        m_View.m_Batches.clear();
        EDIT::DrawBrushMarkers(c.r, c.cx, c.cy, c.R, c.s, cross, m_pTerrain);
        ASSERT_EQ(m_View.m_Batches.size(), 1u) << c.szWhat;
        // The step is raised to 1 here as well, since the helper divides by it.
        const std::vector<Expected> want = ExpectedMarkers(c.r, c.cx, c.cy, c.R, std::max(c.s, 1));
        const std::vector<Vec3>& v = m_View.m_Batches[0].v;
        ASSERT_EQ(v.size(), want.size() * 4) << c.szWhat;
        if (c.nFirstX < 0) {
            EXPECT_TRUE(v.empty()) << c.szWhat;
            continue;
        }
        ASSERT_FALSE(v.empty()) << c.szWhat;
        // The first cross's first corner is 0.2 units below and left of it.
        EXPECT_NEAR(v[0].x + 0.2f, c.nFirstX * 0.01f, 1e-3f) << c.szWhat;
        EXPECT_NEAR(v[0].y + 0.2f, c.nFirstY * 0.01f, 1e-3f) << c.szWhat;
    }
}

TEST_F(BrushPreview, AFineStepOverAWideBrushIsWidenedToTheMarkerCap)
{
    const EDIT::MarkerStyle cross {0xFFFFFFFFu, false, true, 1.0f, 0.1f, 1.0f};
    // At step 1 a radius of 6000 covers about 113 million grid points. The upper bound checks that
    // the step is widened to keep within the cap, the lower one that it is not widened so far that
    // the field becomes sparse.
    EDIT::DrawBrushMarkers(0, 8000, 8000, 6000, 1, cross, m_pTerrain);
    ASSERT_EQ(m_View.m_Batches.size(), 1u);
    const size_t nMarkers = m_View.m_Batches[0].v.size() / 4;
    EXPECT_GT(nMarkers, 10000u);
    EXPECT_LE(nMarkers, size_t(EDIT::kMaxMarkersPerSide) * EDIT::kMaxMarkersPerSide);
}

// A terrain line's vertices: on the segment, one unit above the ground.
void ExpectOnGroundAlong(const Batch& b, const Point& a, const Point& e)
{
    for (const Vec3& v : b.v) {
        const double x = v.x * 100.0, y = v.y * 100.0;
        EXPECT_NEAR(v.z * 100.0, Ground(x, y) + 1.0, 1.5) << x << ", " << y;
        // On the line through a and e (cross product near 0).
        const double c = (x - a.x) * double(e.y - a.y) - (y - a.y) * double(e.x - a.x);
        // Dividing the cross product by the length of the segment gives the distance from the line
        // in map units, so the tolerance means half a unit whatever the length. The points a and e
        // must differ, or this divides by 0. The ends of the line are not checked here; callers
        // compare them.
        EXPECT_NEAR(c / std::hypot(double(e.x - a.x), double(e.y - a.y)), 0.0, 0.5) << x << ", " << y;
    }
}

TEST_F(BrushPreview, TerrainLinesFollowTheGroundWithAVertexEvery200Units)
{
    // Points are in map units, the expected ends in world units, a hundredth of that. A line has
    // one vertex more than segments, and the segments are the horizontal length over 200, rounded
    // up: 1000 units give 5 segments and 6 vertices. A single point still gives two vertices.
    struct Case {
        const char* szWhat;
        Point a, b;
        size_t nVertices;
        float fFirstX, fFirstY, fLastX, fLastY;
    } cases[] = {
        // 1118 units: 6 segments of 166.7 along x, drawn from the lower x.
        {"a sloping line", Point(1000, 1000), Point(2000, 1500), 7, 10, 10, 20, 15},
        {"the same line given backwards", Point(2000, 1500), Point(1000, 1000), 7, 10, 10, 20, 15},
        // Along y, from the first point to the other, downwards.
        {"a line along y", Point(3000, 4000), Point(3000, 3000), 6, 30, 40, 30, 30},
        {"a point", Point(3000, 3000), Point(3000, 3000), 2, 30, 30, 30, 30},
        // 100 units: one segment.
        {"a short line", Point(500, 500), Point(600, 500), 2, 5, 5, 6, 5},
    };
    for (const Case& c : cases) {
        m_View.m_Batches.clear();
        EDIT::DrawTerrainLine(c.a, c.b, 0xFF0000FFu, m_pTerrain);
        ASSERT_EQ(m_View.m_Batches.size(), 1u) << c.szWhat;
        const Batch& b = m_View.m_Batches[0];
        EXPECT_EQ(b.nKind, 2) << c.szWhat << ": a line strip";
        ASSERT_EQ(b.v.size(), c.nVertices) << c.szWhat;
        EXPECT_NEAR(b.v.front().x, c.fFirstX, 1e-3f) << c.szWhat;
        EXPECT_NEAR(b.v.front().y, c.fFirstY, 1e-3f) << c.szWhat;
        EXPECT_NEAR(b.v.back().x, c.fLastX, 1e-3f) << c.szWhat;
        EXPECT_NEAR(b.v.back().y, c.fLastY, 1e-3f) << c.szWhat;
        for (size_t i = 1; i < b.v.size(); ++i) {
            // Only the horizontal distance counts, so a steep slope does not add vertices. The
            // 0.01 over 200 leaves room for float rounding.
            const double d = std::hypot(b.v[i].x - b.v[i - 1].x, b.v[i].y - b.v[i - 1].y) * 100.0;
            EXPECT_LE(d, 200.01) << c.szWhat << " segment " << i;
        }
        SCOPED_TRACE(c.szWhat);
        // A line of no length has no direction, so the point case passes a second point one unit
        // along x to keep the length above 0.
        ExpectOnGroundAlong(b, c.a, c.b == c.a ? Point(c.a.x + 1, c.a.y) : c.b);
    }
}

TEST_F(BrushPreview, BoxesAndQuadsAreFourTerrainLines)
{
    EDIT::DrawTerrainBox(ZUB::Box(Point(1000, 1000), Point(1400, 1200)), m_pTerrain);
    ASSERT_EQ(m_View.m_Batches.size(), 4u);
    const Point p[4] = {Point(1000, 1000), Point(1400, 1000), Point(1400, 1200), Point(1000, 1200)};
    // The modulo closes the ring: the fourth edge runs from corner 3 back to corner 0.
    for (int i = 0; i < 4; ++i) {
        ExpectOnGroundAlong(m_View.m_Batches[i], p[i], p[(i + 1) % 4]);
        EXPECT_EQ(m_View.m_Batches[i].colors.front(), 0xFFFFFFFFu);
    }
    m_View.m_Batches.clear();
    EDIT::DrawTerrainQuad(p, 0xFF00FF00u, m_pTerrain);
    ASSERT_EQ(m_View.m_Batches.size(), 4u);
    // The corner pairs in the order the quad draws its edges. It starts at corner 1, unlike the
    // box above, so batch i is not the edge from corner i.
    const int order[4][2] = {{1, 2}, {2, 3}, {3, 0}, {1, 0}};
    for (int i = 0; i < 4; ++i) {
        const Batch& b = m_View.m_Batches[i];
        const Point& a = p[order[i][0]];
        const Point& e = p[order[i][1]];
        ExpectOnGroundAlong(b, a, e);
        // Each line covers its edge from end to end.
        const float fMinX = std::min(a.x, e.x) * 0.01f, fMaxX = std::max(a.x, e.x) * 0.01f;
        EXPECT_NEAR(std::min(b.v.front().x, b.v.back().x), fMinX, 1e-3f) << i;
        EXPECT_NEAR(std::max(b.v.front().x, b.v.back().x), fMaxX, 1e-3f) << i;
        EXPECT_EQ(b.colors.front(), 0xFF00FF00u);
    }
}

TEST_F(BrushPreview, EachBrushTypeShowsItsFootprint)
{
    using namespace EDIT;
    const Point c(5000, 5000);
    // The centre marker has the value 300, so the heights here are 300 times the factor of the
    // style: 900 is a factor of 3, 90 is 0.3 and 30 is 0.1. An inner radius of 1000 equals the
    // brush size and means no falloff. For placing and enriching, the step is the density.
    struct Case {
        const char* szWhat;
        const ZOK::LuaInt* pType;
        int nHeightChange, nDensity;
        uint32_t nColor;
        int nInner, nStep;
        // Vertices per marker; the centre marker's cross height over the
        // ground (world units) and its stick height (0 none).
        int nPerMarker, nCrossAt, nStickTop;
    } cases[] = {
        {"type", &g_ebtTerrainType, 0, 0, 0xFF00FF00u, 1000, 200, 6, 0, 300},
        {"set height", &g_ebtTerrainSetHeight, 0, 0, 0xFFFFFFFFu, 500, 200, 6, 300, 300},
        {"path", &g_ebtTerrainMakePath, 0, 0, 0xFFFFFFFFu, 500, 200, 6, 300, 300},
        {"raise", &g_ebtTerrainChangeHeight, 50, 0, 0xFFFFFFFFu, 500, 200, 6, 0, 900},
        {"lower: crosses on top", &g_ebtTerrainChangeHeight, -50, 0, 0xFFFFFFFFu, 500, 200, 6, 900, 900},
        {"ramp", &g_ebtTerrainRamp, 0, 0, 0xFFFFFFFFu, 500, 200, 6, 0, 900},
        {"smooth", &g_ebtTerrainSmoothHeight, 0, 0, 0xFFFFFFFFu, 1000, 200, 4, 90, 0},
        {"delete", &g_ebtDeleteObjects, 0, 0, 0xFFFF0000u, 1000, 100, 4, 90, 0},
        {"place", &g_ebtPlaceObjects, 0, 250, 0xFFFFFFFFu, 1000, 250, 4, 30, 0},
        {"enrich", &g_ebtEnrichTerrain, 0, 500, 0xFFFFFFFFu, 1000, 500, 4, 30, 0},
    };
    for (const Case& k : cases) {
        m_View.m_Batches.clear();
        Footprint(*k.pType, 1000, c, k.nHeightChange, k.nDensity);
        ASSERT_EQ(m_View.m_Batches.size(), 1u) << k.szWhat;
        const Batch& b = m_View.m_Batches[0];
        const std::vector<Expected> want = ExpectedMarkers(k.nInner, c.x, c.y, 1000, k.nStep);
        ASSERT_EQ(b.v.size(), want.size() * size_t(k.nPerMarker)) << k.szWhat;
        EXPECT_EQ(b.colors.front(), k.nColor) << k.szWhat;
        // The centre marker (value 300).
        size_t n = 0;
        // The index in the expected list is also the marker's index in the batch, as both run in
        // the same order. The centre is on the grid in each case because 5000 is a multiple of all
        // the steps in the table.
        while (n < want.size() && !(want[n].x == c.x && want[n].y == c.y))
            ++n;
        ASSERT_LT(n, want.size()) << k.szWhat;
        const float z = float(Ground(c.x, c.y)) * 0.01f;
        const Vec3* m = &b.v[n * size_t(k.nPerMarker)];
        // The stick's two vertices come before the cross, so they are stepped over to reach the
        // cross's first corner.
        if (k.nStickTop) {
            EXPECT_NEAR(m[0].z, z, 1e-3f) << k.szWhat;
            EXPECT_NEAR(m[1].z, z + k.nStickTop * 0.01f, 1e-3f) << k.szWhat;
            m += 2;
        }
        EXPECT_NEAR(m[0].z, z + k.nCrossAt * 0.01f, 1e-3f) << k.szWhat;
    }
}

TEST_F(BrushPreview, WaterBrushesMarkTheCursorAndNothingShowsOffTheTerrain)
{
    Footprint(EDIT::g_ebtAddWater, 1000, Point(5000, 6000));
    Footprint(EDIT::g_ebtRemoveWater, 1000, Point(5000, 6000, 777));
    EXPECT_TRUE(m_View.m_Batches.empty());
    ASSERT_EQ(m_View.m_Points.size(), 2u);
    // A cursor given without a height is put on the ground, here 100 + (185000 + 66000) / 200 =
    // 1355. One that brings its own height, as the 777 below, keeps it.
    EXPECT_EQ(m_View.m_Points[0], Point(5000, 6000, int(Ground(5000, 6000))));
    EXPECT_EQ(m_View.m_Points[1], Point(5000, 6000, 777));
    m_View.m_Points.clear();
    // One position beyond the low edge and one on the far limit of each axis: 16000 itself already
    // counts as outside. Each is tried with a brush that draws a field and with one that draws a
    // point.
    for (const Point& p : {Point(-1, 500), Point(500, 16000), Point(16000, 500)}) {
        Footprint(EDIT::g_ebtTerrainType, 1000, p);
        Footprint(EDIT::g_ebtAddWater, 1000, p);
    }
    EXPECT_TRUE(m_View.m_Batches.empty());
    EXPECT_TRUE(m_View.m_Points.empty());
    // Brushes that draw their own preview draw no footprint.
    for (const ZOK::LuaInt* p : {&EDIT::g_ebtGizmoMove, &EDIT::g_ebtObjects, &EDIT::g_ebtPlaceSingleObject})
        Footprint(*p, 1000, Point(5000, 5000));
    EXPECT_TRUE(m_View.m_Batches.empty());
}

TEST_F(BrushPreview, TheEditorsPreviewDrawsTheCurrentBrushsFootprint)
{
    EDIT::g_StateBrushType.m_nValue = EDIT::g_ebtTerrainSmoothHeight.m_nValue;
    EDIT::g_StateBrushSize.m_nValue = 400;
    m_pEditor->Reload(false);
    m_pEditor->DrawPreview();
    ASSERT_EQ(m_View.m_Batches.size(), 1u);
    // The cursor has not moved: the field around (0, 0) inside the map.
    EXPECT_EQ(m_View.m_Batches[0].v.size(), ExpectedMarkers(400, 0, 0, 400, 200).size() * 4);
    EDIT::g_StateActive.m_nValue = 0;
    m_pEditor->Reload(false);
    m_View.m_Batches.clear();
    m_pEditor->DrawPreview();
    EXPECT_TRUE(m_View.m_Batches.empty()) << "nothing while editing is off";
}

// The vertex push brush's preview grabs the vertex nearest the cursor and
// stands its markers around it; the prefab selection brush shows its
// selection's grid and outline.
TEST_F(BrushPreview, TheEditorsPreviewDrawsTheVertexPushAndPrefabSelectionBrushes)
{
    EDIT::g_StateBrushType.m_nValue = EDIT::g_ebtVertexPushHeight.m_nValue;
    EDIT::g_StateBrushSize.m_nValue = 1000;
    m_pEditor->Reload(false);
    m_pEditor->DrawPreview();
    // The inner radius is half the brush size. Around (0, 0) the grid is 5 x 5 points, of which
    // only (800, 800) is outside the circle, so the batch to look for has 24 * 6 = 144 vertices.
    // It is searched for by size because the preview may hold other batches.
    const size_t nPush = ExpectedMarkers(500, 0, 0, 1000, 200).size() * 6;
    EXPECT_TRUE(std::any_of(m_View.m_Batches.begin(), m_View.m_Batches.end(),
                            [&](const Batch& b) { return b.v.size() == nPush; }))
        << "the markers around the grabbed vertex at the cursor";
    EDIT::g_StateBrushType.m_nValue = EDIT::g_ebtSelectPrefab.m_nValue;
    m_pEditor->Reload(false);
    // The plain pointer holds no reference, so it is taken after the Reload that makes this brush
    // current and used before any other.
    auto* pSelect = dynamic_cast<EDIT::SelectPrefabBrush*>(m_pEditor->GetCurrentBrush().Get());
    ASSERT_NE(pSelect, nullptr);
    // The selection is widened to whole cells of 200: the low corner goes down to (0, 0), the high
    // one up to (1200, 800). That is 6 x 4 cells, hence 7 + 5 grid lines.
    pSelect->SetSelection(Point(150, 150), Point(1050, 649));
    m_View.m_Batches.clear();
    m_pEditor->DrawPreview();
    EXPECT_GE(m_View.m_Batches.size(), 16u) << "the grid of 12 lines and the outline's 4";
}

TEST_F(BrushPreview, APrefabSelectionShowsItsCellGridAndItsOutline)
{
    // Snapped to (0, 0) - (1200, 800): 7 lines along y and 5 along x, then
    // the raw rectangle's four edges in white.
    const ZUB::Box raw(Point(150, 150), Point(1050, 649));
    EDIT::DrawPrefabSelection(ZUB::Box(Point(0, 0), Point(1200, 800)), raw, m_pTerrain);
    ASSERT_EQ(m_View.m_Batches.size(), 16u);
    for (int i = 0; i < 12; ++i) {
        const Batch& b = m_View.m_Batches[i];
        EXPECT_EQ(b.colors.front(), 0xFFFF0000u) << i;
        const bool bAlongY = i < 7;
        const Vec3 from = bAlongY ? Vec3(i * 2.0f, 0, 0) : Vec3(0, (i - 7) * 2.0f, 0);
        const Vec3 to = bAlongY ? Vec3(i * 2.0f, 8, 0) : Vec3(12, (i - 7) * 2.0f, 0);
        EXPECT_NEAR(b.v.front().x, from.x, 1e-3f) << i;
        EXPECT_NEAR(b.v.front().y, from.y, 1e-3f) << i;
        EXPECT_NEAR(b.v.back().x, to.x, 1e-3f) << i;
        EXPECT_NEAR(b.v.back().y, to.y, 1e-3f) << i;
        ExpectOnGroundAlong(b, Point(int(from.x * 100), int(from.y * 100)), Point(int(to.x * 100), int(to.y * 100)));
    }
    for (int i = 12; i < 16; ++i)
        EXPECT_EQ(m_View.m_Batches[i].colors.front(), 0xFFFFFFFFu) << i;
    // The outline starts at the raw 150, not at the snapped 0, so it shows the rectangle as it was
    // given.
    EXPECT_NEAR(m_View.m_Batches[12].v.front().x, 1.5f, 1e-3f);
    // 100 cells wide: the outline only.
    m_View.m_Batches.clear();
    EDIT::DrawPrefabSelection(ZUB::Box(Point(0, 0), Point(20000, 800)), raw, m_pTerrain);
    EXPECT_EQ(m_View.m_Batches.size(), 4u);
}

TEST_F(BrushPreview, TheVertexPushBrushsMarkersStandAroundItsVertex)
{
    EDIT::DrawVertexPushMarkers(Point(5000, 5000), 1000, m_pTerrain);
    ASSERT_EQ(m_View.m_Batches.size(), 1u);
    const Batch& b = m_View.m_Batches[0];
    const std::vector<Expected> want = ExpectedMarkers(500, 5000, 5000, 1000, 200);
    ASSERT_EQ(b.v.size(), want.size() * 6);
    for (size_t k = 0; k < want.size(); ++k) {
        const float z = float(Ground(want[k].x, want[k].y)) * 0.01f;
        EXPECT_NEAR(b.v[k * 6].z, z, 1e-3f);
        // The stick is three times the marker's value: 900 units at the vertex itself, 576 where
        // the value is 192, and nothing on the outer circle.
        EXPECT_NEAR(b.v[k * 6 + 1].z, z + std::trunc(3.0f * want[k].v) * 0.01f, 1e-3f);
        EXPECT_NEAR(b.v[k * 6 + 2].z, z, 1e-3f) << "crosses at the foot";
        EXPECT_NEAR(b.v[k * 6 + 3].x - b.v[k * 6 + 2].x, 1.2f, 1e-3f) << "crosses of half-size 0.6";
    }
}

// A prefab of 3 x 3 samples 100 over its base height of 50, its middle
// 400 and its sample (2, 0) 200 over, turned by 90 degrees at
// (5000, 5000): sample (i, j) lies at (5000 - 200 (j - 1),
// 5000 + 200 (i - 1)).
TEST_F(BrushPreview, APrefabsReliefStandsTurnedOnTheGround)
{
    // Samples are stored row by row, (i, j) at i + 3 j, so index 4 is the middle and index 2 is
    // (2, 0). The values include the base height of 50: 150 stands for 100 over it. The relief
    // only points at this vector, which has to live until the last draw.
    std::vector<uint16_t> heights(9, 150);
    heights[4] = 450;
    heights[2] = 250;
    EDIT::PrefabRelief relief;
    relief.m_nWidth = relief.m_nHeight = 3;
    relief.m_pHeights = heights.data();
    relief.m_fAngle = 90.0f;
    relief.m_Position = Point(5000, 5000);
    relief.m_nBaseHeight = 50;
    EDIT::DrawPrefabRelief(relief, m_pTerrain);
    ASSERT_EQ(m_View.m_Batches.size(), 2u) << "grey through everything, then white";
    EXPECT_EQ(m_View.m_DepthTests, (std::vector<bool> {false, true}));
    EXPECT_EQ(m_View.m_Batches[0].colors.front(), 0x909090u);
    EXPECT_EQ(m_View.m_Batches[1].colors.front(), 0xFFFFFFu);
    // Where sample (i, j) must be after the turn. Sample (2, 0) goes to (5200, 5200), where the
    // ground is 1348 high, and with its 200 on top it stands at 15.48 world units.
    auto where = [](int i, int j) {
        const double x = 5000 - 200 * (j - 1), y = 5000 + 200 * (i - 1);
        return Vec3(float(x * 0.01), float(y * 0.01), float((Ground(x, y) + (i == 1 && j == 1 ? 400 : i == 2 && j == 0 ? 200 : 100)) * 0.01));
    };
    for (const Batch& b : m_View.m_Batches) {
        EXPECT_EQ(b.nKind, 1);
        // Three rows and three columns of two segments each, with two vertices a segment.
        ASSERT_EQ(b.v.size(), 24u) << "12 lines";
        // Every line joins neighbours along i or along j.
        std::vector<std::pair<int, int>> at;
        for (const Vec3& v : b.v) {
            int found = -1;
            for (int n = 0; n < 9; ++n) {
                const Vec3 w = where(n % 3, n / 3);
                // The height tolerance allows for rounding to whole map units (0.01). The samples'
                // heights differ by at least 100 units, so a vertex with a neighbour's height
                // finds no match.
                if (std::fabs(v.x - w.x) < 1e-3f && std::fabs(v.y - w.y) < 1e-3f && std::fabs(v.z - w.z) < 0.015f)
                    found = n;
            }
            ASSERT_GE(found, 0) << v.x << ", " << v.y << ", " << v.z;
            at.emplace_back(found % 3, found / 3);
        }
        // The batch is a line list, so the vertices are taken in pairs. A sum of 1 means one step
        // along one axis, which rules out diagonals and lines that skip a sample.
        for (size_t k = 0; k < at.size(); k += 2)
            EXPECT_EQ(std::abs(at[k].first - at[k + 1].first) + std::abs(at[k].second - at[k + 1].second), 1);
    }
    // Under a base height above everything the relief lies at 0.
    m_View.m_Batches.clear();
    // The ground is about 1300 high here and the samples at most 450, so subtracting 60000 gives a
    // negative height everywhere, which is drawn as 0.
    relief.m_nBaseHeight = 60000;
    EDIT::DrawPrefabRelief(relief, m_pTerrain);
    for (const Vec3& v : m_View.m_Batches.at(1).v)
        EXPECT_EQ(v.z, 0.0f);
}

TEST_F(BrushPreview, ALargePrefabsReliefIsThinnedAndDrawnOnce)
{
    // 450 x 10 samples: every third sample (e = 3) and the last one, 151
    // columns and rows 0, 3, 6, 9.
    std::vector<uint16_t> heights(450 * 10, 0);
    EDIT::PrefabRelief relief;
    relief.m_nWidth = 450;
    relief.m_nHeight = 10;
    relief.m_pHeights = heights.data();
    relief.m_Position = Point(8000, 8000);
    EDIT::DrawPrefabRelief(relief, m_pTerrain);
    ASSERT_EQ(m_View.m_Batches.size(), 1u);
    EXPECT_EQ(m_View.m_DepthTests, (std::vector<bool> {true}));
    // Columns 0, 3, ... 447 are 150, and the last one, 449, makes 151. Four rows of 150 segments
    // and 151 columns of 3 segments are 600 + 453 = 1053 lines.
    EXPECT_EQ(m_View.m_Batches[0].v.size(), size_t(150 * 4 + 151 * 3) * 2);
    // The last column closes the grid at the prefab's edge: sample 449 at
    // 8000 + (449 - 224.5) x 200.
    float fMaxX = 0;
    for (const Vec3& v : m_View.m_Batches[0].v)
        fMaxX = std::max(fMaxX, v.x);
    // This is 529 world units, far beyond the terrain's edge at 160, so the relief is not cut off
    // there.
    EXPECT_NEAR(fMaxX, (8000 + 224.5f * 200) * 0.01f, 1e-2f);
}

// The single-object brush draws a terrain line from its anchor to the
// cursor while the button turns the object.
class TurningLine : public EDITTest::EditorTest {
protected:
    void SetUp() override
    {
        // The class list and the brush type are set before Reload, which makes the single-object
        // brush current from them. The cast then checks that it is that brush.
        EditorTest::SetUp();
        SetSlope(50);
        EDIT::SetGizmoView(&m_View);
        EDIT::g_StateObjClassList.m_sValue = "Tree";
        EDIT::g_StateBrushType.m_nValue = EDIT::g_ebtPlaceSingleObject.m_nValue;
        m_pEditor->Reload(false);
        m_pSingle = dynamic_cast<EDIT::PlaceSingleObjectBrush*>(m_pEditor->GetCurrentBrush().Get());
        ASSERT_NE(m_pSingle, nullptr);
    }
    void TearDown() override
    {
        EDIT::SetGizmoView(nullptr);
        EditorTest::TearDown();
    }
    // Copies of the line strips alone, so that other kinds of batches drawn along with the objects
    // do not count as turning lines.
    std::vector<Batch> Strips() const
    {
        std::vector<Batch> out;
        for (const Batch& b : m_View.m_Batches)
            if (b.nKind == 2)
                out.push_back(b);
        return out;
    }
    RecordingView m_View;
    EDIT::PlaceSingleObjectBrush* m_pSingle = nullptr;
};

TEST_F(TurningLine, RunsFromTheAnchorToTheCursorOverTheGround)
{
    // This move sets the anchor. The drag then begins elsewhere, at (7000, 7000), but the line
    // still starts at (6000, 7000), so the anchor is where the objects stood and not where the
    // button went down.
    m_pSingle->MoveCursorObjects(Point(6000, 7000, ZUB::kNoZ));
    EXPECT_TRUE(Strips().empty()) << "no line while the objects follow the cursor";
    m_pSingle->BeginDrag(Point(7000, 7000, ZUB::kNoZ));
    m_pSingle->MoveCursorObjects(Point(7000, 7600, ZUB::kNoZ));
    const std::vector<Batch> strips = Strips();
    ASSERT_EQ(strips.size(), 1u);
    const Batch& b = strips[0];
    // 1166 units from (6000, 7000): 6 segments.
    ASSERT_EQ(b.v.size(), 7u);
    EXPECT_NEAR(b.v.front().x, 60.0f, 1e-3f);
    EXPECT_NEAR(b.v.front().y, 70.0f, 1e-3f);
    EXPECT_NEAR(b.v.back().x, 70.0f, 1e-3f);
    EXPECT_NEAR(b.v.back().y, 76.0f, 1e-3f);
    for (const Vec3& v : b.v)
        EXPECT_NEAR(v.z * 100.0f, v.x * 100.0f * 50.0f / 200.0f + 1.0f, 1.5f) << "one unit above the slope";
    EXPECT_EQ(b.colors.front(), 0xFFFFFFFFu);
}

} // namespace
