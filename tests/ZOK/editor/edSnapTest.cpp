// Snapping: the fitness of candidate pairs and its tolerances, the best
// pair, and whole objects snapping to neighbours' snap points.
#include "ZOK/editor/edSnap.h"

#include <gtest/gtest.h>

#include "ZOK/lua/luaVars.h"
#include "ZOK/objects/geObject.h"
#include "ZOK/objects/geObjectClass.h"
#include "edEditorTestUtil.h"

namespace {

using EDIT::SnapPoint;
using ZOK::GameObject;
using ZUB::Point;

// The angle is in sixtieths of a degree, so 90 * 60 is a right angle, and the scale is a
// percentage. With both left at their defaults, two points differ only in name and position.
SnapPoint At(const char* szName, const Point& p, int32_t nAngle = 0, int32_t nScale = 100)
{
    SnapPoint s;
    s.m_Name = ZUB::InternedStr(szName);
    s.m_Pos = p;
    s.m_nAngle = nAngle;
    s.m_nScale = nScale;
    return s;
}

// The expected values follow (distance + 3 x degrees between the angles + 2 x scale in percent) /
// 7 in whole numbers, the remainder dropped. A lower value is a better match: a perfect pair gives
// 200 / 7 = 28, and a pair 900 apart gives 1100 / 7 = 157.
TEST(SnapFitness, TolerancesAndWeights)
{
    struct Case {
        const char* szWhat;
        SnapPoint own, partner;
        bool bMatches;
        uint64_t nFitness;
    };
    const Point o(5000, 5000, 100);
    // The limits are inclusive: distance 1000 and scale 120 still match, 1001 and 121 do not.
    // Distance across the ground is measured straight, so 600 and 800 on the two axes count as
    // 1000, while height has a limit of its own. Angles are compared the short way round, so 181
    // degrees counts as 179 and gives (537 + 200) / 7 = 105.
    const Case cases[] = {
        {"perfect: (2 x 100) / 7", At("Snap", o), At("Snap", o), true, 28},
        {"900 apart", At("Snap", o), At("Snap", Point(5900, 5000, 100)), true, (900 + 200) / 7},
        {"1000 apart: the limit", At("Snap", o), At("Snap", Point(6000, 5000, 100)), true, (1000 + 200) / 7},
        {"1001 apart", At("Snap", o), At("Snap", Point(6001, 5000, 100)), false, 0},
        {"600 and 800 apart on the two axes: 1000", At("Snap", o), At("Snap", Point(5600, 5800, 100)), true,
         (1000 + 200) / 7},
        {"1100 apart", At("Snap", o), At("Snap", Point(6100, 5000, 100)), false, 0},
        {"300 higher", At("Snap", o), At("Snap", Point(5000, 5000, 400)), true, (300 + 200) / 7},
        {"1001 higher", At("Snap", o), At("Snap", Point(5000, 5000, 1101)), false, 0},
        {"1100 higher", At("Snap", o), At("Snap", Point(5000, 5000, 1200)), false, 0},
        {"angle 90 degrees", At("Snap", o, 0), At("Snap", o, 90 * 60), true, (270 + 200) / 7},
        {"181 degrees the other way is 179", At("Snap", o, 0), At("Snap", o, 181 * 60), true, (3 * 179 + 200) / 7},
        {"359 and 1 degrees are 2 apart", At("Snap", o, 359 * 60), At("Snap", o, 60), true, (6 + 200) / 7},
        {"Noorient ignores the angle", At("Noorientsnap", o, 0), At("Noorientsnap", o, 180 * 60), true, 28},
        {"scale 120 of 100", At("Snap", o, 0, 120), At("Snap", o), true, (240) / 7},
        {"scale 121 of 100", At("Snap", o, 0, 121), At("Snap", o), false, 0},
        {"a partner scaled to nothing", At("Snap", o), At("Snap", o, 0, 0), false, 0},
    };
    for (const Case& c : cases) {
        uint64_t nFitness = 0;
        EXPECT_EQ(EDIT::SnapFitness(c.own, c.partner, nFitness), c.bMatches) << c.szWhat;
        // The fitness is compared for matches only; a refused pair promises nothing about the
        // value left in it.
        if (c.bMatches) {
            EXPECT_EQ(nFitness, c.nFitness) << c.szWhat;
        }
    }
}

// Sets the snap tolerances a script may set to any whole number of metres,
// and puts the shipped ones back at the end of the scope.
class SnapToleranceVars {
public:
    SnapToleranceVars()
    {
        // A name that finds no whole-number variable leaves a null pointer and a saved value of 0.
        // Tests therefore assert Found() first, since Set() skips null entries without a word.
        for (int i = 0; i < 3; ++i) {
            m_pVars[i] = dynamic_cast<ZOK::LuaInt*>(ZOK::FindLuaVar(kNames[i]));
            m_nSaved[i] = m_pVars[i] ? m_pVars[i]->m_nValue : 0;
        }
    }
    // Runs also when an ASSERT leaves the test early, so changed tolerances do not reach the tests
    // that follow.
    ~SnapToleranceVars() { Set(m_nSaved[0], m_nSaved[1], m_nSaved[2]); }
    bool Found() const { return m_pVars[0] && m_pVars[1] && m_pVars[2]; }
    void Set(int32_t nRadius, int32_t nXY, int32_t nZ)
    {
        const int32_t nValues[] = {nRadius, nXY, nZ};
        for (int i = 0; i < 3; ++i)
            if (m_pVars[i])
                m_pVars[i]->m_nValue = nValues[i];
        // The values above are written straight into the variables, so the tolerances that
        // GetSnapTolerances() returns have to be brought up to date here.
        EDIT::UpdateSnapTolerances();
    }

private:
    // The order is the order of Set()'s parameters: radius, ground distance, height.
    static constexpr const char* kNames[3] = {"const.SnapRadius", "const.SnapDistXYTolerance",
                                              "const.SnapDistZTolerance"};
    ZOK::LuaInt* m_pVars[3] = {};
    int32_t m_nSaved[3] = {};
};

// Tolerances of any size a script sets, and points anywhere in the
// coordinates: the search radius is held to the coordinates' range, and
// distances far beyond a limit never wrap round into matches.
TEST(SnapFitness, ScriptTolerancesOfAnySizeAndPointsAtTheCoordinatesEnds)
{
    SnapToleranceVars vars;
    ASSERT_TRUE(vars.Found());
    struct Case {
        const char* szWhat;
        int32_t nRadius, nXY, nZ;
        // The radius expected in world units, 100 to the metre: 20 becomes 2000. INT32_MAX metres
        // would not fit once multiplied, so it is held at INT32_MAX, and INT32_MIN ends at the
        // same value because its size is used.
        int32_t nHeldRadius;
        Point own, partner;
        bool bMatches;
    };
    const Point o(5000, 5000, 100);
    // The cases at the coordinates' ends guard the subtraction: INT32_MAX - INT32_MIN is
    // 4294967295, which cut to 32 bits would read as -1 and pass as a near match. With both x and
    // y at their ends, even the sum of the two squares exceeds 64 bits.
    const Case cases[] = {
        {"shipped: 900 apart", 20, 10, 10, 2000, o, Point(5900, 5000, 100), true},
        {"800 apart on each axis is 1131", 20, 10, 10, 2000, o, Point(5800, 5800, 100), false},
        {"the ends of z", 20, 10, 10, 2000, Point(0, 0, INT32_MIN), Point(0, 0, INT32_MAX), false},
        {"the ends of x", 20, 10, 10, 2000, Point(INT32_MIN, 0, 0), Point(INT32_MAX, 0, 0), false},
        {"the ends of x and y", 20, 10, 10, 2000, Point(INT32_MIN, INT32_MIN, 0), Point(INT32_MAX, INT32_MAX, 0),
         false},
        {"the largest tolerances: 10,000 km apart", INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, Point(0, 0, 0),
         Point(1000000000, 0, 1000000000), true},
        {"the most negative tolerances act as their size", INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN,
         Point(0, 0, 0), Point(1000000000, 0, 1000000000), true},
        {"a million metres: 1,000 km apart", 1000000, 1000000, 1000000, 100000000, Point(0, 0, 0),
         Point(0, 100000000, 0), true},
    };
    for (const Case& c : cases) {
        vars.Set(c.nRadius, c.nXY, c.nZ);
        EXPECT_EQ(EDIT::GetSnapTolerances().m_nRadius, c.nHeldRadius) << c.szWhat;
        uint64_t nFitness = 0;
        EXPECT_EQ(EDIT::SnapFitness(At("Snap", c.own), At("Snap", c.partner), nFitness), c.bMatches) << c.szWhat;
    }
}

TEST(SnapFitness, TheBestPairOfEqualNamesWins)
{
    // The pair named Snapb is 50 apart and gives 35, the pair named Snapa is 500 apart and gives
    // 100. Snapc lies exactly on the own Snapb and would win with 28 if names were not compared.
    // The last two partners are identical, to settle which of two equals is kept.
    const std::vector<SnapPoint> own = {At("Snapa", Point(0, 0, 0)), At("Snapb", Point(100, 0, 0))};
    const std::vector<SnapPoint> partners = {At("Snapa", Point(500, 0, 0)), At("Snapc", Point(100, 0, 0)),
        At("Snapb", Point(150, 0, 0)), At("Snapb", Point(150, 0, 0))};
    const EDIT::SnapMatch m = EDIT::FindBestSnap(own, partners);
    EXPECT_EQ(m.nOwn, 1);
    EXPECT_EQ(m.nPartner, 2) << "on equal fitness the first found stays";
    EXPECT_EQ(m.nFitness, uint64_t {(50 + 200) / 7});
}

// Records the drawing.
struct Sink : EDIT::ISnapDrawSink {
    void DrawCube(float x, float y, float z, float, uint32_t nColor) override
    {
        m_Cubes.push_back({x, y, z});
        m_CubeColors.push_back(nColor);
    }
    // Only the colour is kept, so the tests can check how many lines were drawn and in which
    // colours, but not where.
    void DrawLine(float, float, float, float, float, float, uint32_t nColor) override { m_Lines.push_back(nColor); }
    std::vector<std::array<float, 3>> m_Cubes;
    std::vector<uint32_t> m_CubeColors;
    std::vector<uint32_t> m_Lines;
};

class SnapObjects : public EDITTest::EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        // The "door" point has no snap name and must be left out: the tests expect two cubes for a
        // wall, not three.
        WriteEntity("Wall", R"(<entity><state id="idle">
            <attach name="snapBlue" spot_pos="200,0,0"/><attach name="snapBlue" spot_pos="-200,0,0"/>
            <attach name="door" spot_pos="0,50,0"/></state></entity>)");
        // The same wall with a bounding sphere of 10 m.
        WriteEntity("Bigwall", R"(<entity><state id="idle"><bsphere value="0,0,0,1000"/>
            <attach name="snapBlue" spot_pos="200,0,0"/><attach name="snapBlue" spot_pos="-200,0,0"/></state></entity>)");
        LoadFolders();
        for (const char* szName : {"Wall", "Ghostwall"}) {
            ZOK::ObjectClass* pClass = ZOKTest::DefineClass(szName, 0, ZOK::FindEntity("Wall"));
            // Both classes share one entity and so the same points. Their flags differ only in the
            // bit 0x20, which alone decides whether a wall snaps.
            pClass->m_nDefaultEnumFlags = std::string(szName) == "Wall" ? 0x29 : 0x9;
        }
        ZOKTest::DefineClass("Bigwall", 0, ZOK::FindEntity("Bigwall"))->m_nDefaultEnumFlags = 0x29;
        RunScript("const = const or {} const.CustomGameColors = {[255] = 'Blue', [65280] = 'Light Green'}");
        // Comes after the script has set the colour table, so that colours looked up earlier do
        // not outlive the change.
        EDIT::ResetSnapColors();
        EDIT::SetSnapDrawSink(&m_Sink);
    }
    void TearDown() override
    {
        // The sink is a member of this fixture, so the pointer to it must be gone before the
        // fixture is destroyed.
        EDIT::SetSnapDrawSink(nullptr);
        EDIT::ResetSnapColors();
        EditorTest::TearDown();
    }
    Sink m_Sink;
};

TEST_F(SnapObjects, AMovedWallAttachesToItsNeighboursPointOfTheSameName)
{
    Make("Wall", Point(5000, 5000, 0));
    GameObject* pMoved = Make("Wall", Point(5700, 5100, 0));
    // Without applying: the match is drawn, the object stays.
    EXPECT_TRUE(EDIT::SnapObject(pMoved, false));
    EXPECT_EQ(pMoved->GetPos(), Point(5700, 5100, 0));
    EXPECT_EQ(m_Sink.m_Lines, std::vector<uint32_t> {255u}) << "the line in the colour named in the point";
    EXPECT_EQ(m_Sink.m_Cubes.size(), 2u) << "a cube at each of the neighbour's points";
    // Applying: the moved wall's left point lands on the neighbour's right.
    EXPECT_TRUE(EDIT::SnapObject(pMoved, true));
    // The moved wall's left point is at (5500, 5100) and the neighbour's right one at (5200,
    // 5000), 316 apart and the closest pair. The object moves by their difference, (-300, -100).
    EXPECT_EQ(pMoved->GetPos(), Point(5400, 5000, 0));
}

TEST_F(SnapObjects, TheLargestSnapRadiusStillFindsTheNeighbour)
{
    SnapToleranceVars vars;
    ASSERT_TRUE(vars.Found());
    // Only the search radius grows; the match limits stay at 10 m. A centre of 5700 plus a radius
    // of INT32_MAX no longer fits 32 bits, so a search area that wrapped round would miss the
    // neighbour.
    vars.Set(INT32_MAX, 10, 10);
    Make("Wall", Point(5000, 5000, 0));
    GameObject* pMoved = Make("Wall", Point(5700, 5100, 0));
    EXPECT_TRUE(EDIT::SnapObject(pMoved, true));
    EXPECT_EQ(pMoved->GetPos(), Point(5400, 5000, 0));
}

// Neighbours are looked for within the snap radius plus the moved object's
// own bounding sphere: a large object finds a neighbour its centre is far
// from.
TEST_F(SnapObjects, ALargeObjectLooksForNeighboursBeyondTheRadiusByItsSphere)
{
    SnapToleranceVars vars;
    ASSERT_TRUE(vars.Found());
    // One metre is 100 units, and the sphere adds 1000, so the search reaches 1100. The snap
    // points themselves are 316 apart, within the 10 m limit.
    vars.Set(1, 10, 10);
    Make("Wall", Point(5000, 5000, 0));
    GameObject* pMoved = Make("Bigwall", Point(5700, 5100, 0));
    EXPECT_TRUE(EDIT::SnapObject(pMoved, true)) << "707 away: beyond the 1 m radius, within it plus 10 m";
    EXPECT_EQ(pMoved->GetPos(), Point(5400, 5000, 0));
}

TEST_F(SnapObjects, ObjectsWithoutTheSnappableFlagNeverSnap)
{
    Make("Wall", Point(5000, 5000, 0));
    GameObject* pGhost = Make("Ghostwall", Point(5700, 5100, 0));
    EXPECT_FALSE(EDIT::SnapObject(pGhost, true));
    EXPECT_EQ(pGhost->GetPos(), Point(5700, 5100, 0));
    EXPECT_TRUE(m_Sink.m_Cubes.empty() && m_Sink.m_Lines.empty());
    // Nor is a ghost wall a partner.
    GameObject* pWall = Make("Wall", Point(5700, 9100, 0));
    // The offset is the one at which two walls snap in the tests above, so only the flag can
    // prevent it. The first pair is about 4000 units away and cannot supply a match.
    Make("Ghostwall", Point(5000, 9000, 0));
    EXPECT_FALSE(EDIT::SnapObject(pWall, true));
}

TEST_F(SnapObjects, ColoursByNameInAnyCase)
{
    EXPECT_EQ(EDIT::GetSnapColor("SnapBLUE"), 255u);
    // The underscore stands for the space in the table's 'Light Green', and case is ignored.
    EXPECT_EQ(EDIT::GetSnapColor("Snaplight_green"), 65280u);
    EXPECT_EQ(EDIT::GetSnapColor("Snap"), 0u) << "red, made with colour 0 when the table has none";
    ZOK::ObjList walls;
    walls.push_back(Make("Wall", Point(5000, 5000, 0))->GetHandle());
    EDIT::DrawSnapPoints(walls);
    ASSERT_EQ(m_Sink.m_Cubes.size(), 2u);
    // Drawing is in metres: the first point is at x = 5000 + 200 = 5200 units, which is 52.
    EXPECT_FLOAT_EQ(m_Sink.m_Cubes[0][0], 52.0f);
    EXPECT_EQ(m_Sink.m_CubeColors[0], 255u);
}

} // namespace
