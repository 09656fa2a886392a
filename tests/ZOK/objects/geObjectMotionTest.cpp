/*
 * Checks how an object's position, angle, axis, opacity and colour run from a start value to an
 * end value, and what such changes do to its surfaces, its attached children and its render state.
 * A setter takes the target, a start time and a duration, and a getter is then asked for the value
 * at a chosen time, so most cases never touch the clock. Each test builds its objects from classes
 * defined first, because an object takes its entity and radius from its class. The ray tests stand
 * apart and need no world.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "ZOK/objects/geObject.h"
#include "ZOK/world/geMap.h"
#include "ZOK/world/geSurfaceCache.h"
#include "geObjectTestUtil.h"

namespace {

using ZOK::GameObject;
using ZUB::kNoZ;
using ZUB::Point;
using ZUB::Vec3F;

// Fixture with one class, "Rock", that starts without an entity. Its record is kept in m_pClass so
// that a test can give the class an entity or a radius later on.
class Motion : public ZOKTest::ObjectTest {
protected:
    void SetUp() override
    {
        ObjectTest::SetUp();
        m_pClass = ZOKTest::DefineClass("Rock");
    }
    ZOK::ObjectClass* m_pClass = nullptr;
};

TEST_F(Motion, AnAngleRunsTheShortWayRoundThroughZero)
{
    GameObject* p = Make("Rock", Point(100, 100));
    p->SetAngle(21000, 0, 0);
    p->SetAngle(600, 0, 1000);
    // A full turn is 21600 units, so from 21000 (350 degrees) to 600 (10 degrees) the short way is
    // 1200 up. At 250 that is 21000 + 300 = 21300, and at 500 it reaches 21600, which reads as 0.
    // Times outside the turn show the nearer end.
    const int cases[][2] = {{0, 21000}, {250, 21300}, {500, 0}, {750, 300}, {1000, 600}, {5000, 600}, {-100, 21000}};
    for (const auto& c : cases)
        EXPECT_EQ(p->GetInterpolatedAngle(c[0]), c[1]) << c[0];
    // -22000 is one full turn of -21600 and a rest of -400.
    p->SetAngle(-22000, 0, 0);
    EXPECT_EQ(p->GetAngle(), -400) << "the remainder keeps its sign";
}

TEST_F(Motion, AnAngleRunsTheShortWayRoundThroughZeroDownwards)
{
    // From 10 to 350 degrees is 20 degrees down through 0, not 340 up; the
    // remainder keeps the sign, so the way down reads below 0.
    GameObject* p = Make("Rock", Point(100, 100));
    p->SetAngle(600, 0, 0);
    p->SetAngle(21000, 0, 1000);
    // The value is 600 - 1200 * t / 1000, so 750 gives 600 - 900 = -300.
    const int cases[][2] = {{0, 600}, {250, 300}, {500, 0}, {750, -300}, {1000, -600}, {5000, -600}};
    for (const auto& c : cases)
        EXPECT_EQ(p->GetInterpolatedAngle(c[0]), c[1]) << c[0];
    // The stored target stays 21000 although the interpolated end reads -600: both are the same
    // direction, one full turn apart. Code that compares the two must allow for that.
    EXPECT_EQ(p->GetAngle(), 21000);
}

TEST_F(Motion, SetPosWithoutInterpolationEndsTheMoveWhenNothingElseMoves)
{
    GameObject* p = Make("Rock", Point(0, 0, 0));
    p->SetPos(Point(1000, 0, 0), 0, 1000);
    EXPECT_TRUE(p->IsNowMovingOrRotating());
    EXPECT_EQ(p->GetVisualPos(500), Point(500, 0, 0));
    // A duration of 0 cuts the running move off at 600, so the object is at the new place at once
    // instead of halfway along the old path.
    p->SetPos(Point(2000, 0, 0), 600, 0);
    EXPECT_FALSE(p->IsNowMovingOrRotating()) << "the orientation start equals the orientation";
    EXPECT_EQ(p->GetVisualPos(600), Point(2000, 0, 0));

    p->SetPos(Point(0, 0, 0), 0, 1000);
    p->SetAngle(600, 0, 1000);
    // Here a turn runs beside the move. Ending the move must leave the turn's start and duration
    // alone: at 500 it is halfway from 0 to 600.
    p->SetPos(Point(3000, 0, 0), 100, 0);
    EXPECT_TRUE(p->IsNowMovingOrRotating()) << "the turn goes on";
    EXPECT_EQ(p->GetVisualPos(200), Point(3000, 0, 0));
    EXPECT_EQ(p->GetInterpolatedAngle(500), 300);
}

TEST_F(Motion, PositionsBetweenTheEndsFollowTheGround)
{
    SetSlope(10); // the ground at x is x / 20
    GameObject* p = Make("Rock", Point(0, 0, kNoZ));
    // Both ends are without a height, so the height is looked up at the point reached: x = 1000
    // gives 1000 / 20 = 50. The precise form returns metres, 100 units each, hence 10.0 and 0.5.
    p->SetPos(Point(2000, 0, kNoZ), 0, 1000);
    EXPECT_EQ(p->GetVisualPos(500), Point(1000, 0, 50));
    const Vec3F precise = p->GetVisualPosPrecise(500);
    EXPECT_FLOAT_EQ(precise.x, 10.0f);
    EXPECT_FLOAT_EQ(precise.z, 0.5f);

    GameObject* q = Make("Rock", Point(0, 0, 300));
    // Only the end lacks a height here. The ground at x = 2000 stands in for it with 100, and
    // halfway between 300 and 100 is 200.
    q->SetPos(Point(2000, 0, kNoZ), 0, 1000);
    EXPECT_EQ(q->GetVisualPos(500).z, 200) << "from 300 down to the ground at 100";

    // Without clamping the move is carried on past its ends at the same speed: 1500 gives 2000 *
    // 1.5 = 3000, and -500 gives -1000. With clamping the same times give the end and the start.
    struct Case {
        int t;
        bool bNoClamp;
        int x;
    } cases[] = {{1500, false, 2000}, {1500, true, 3000}, {-500, true, -1000}, {-500, false, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(p->GetVisualPos(c.t, c.bNoClamp).x, c.x) << c.t << " " << c.bNoClamp;
}

TEST_F(Motion, LongMovesAreComputedWithoutOverflow)
{
    GameObject* p = Make("Rock", Point(0, 0, 0));
    // Distance times elapsed time is 2000000 * 50000 = 10^11 at the halfway point, far beyond 32
    // bits, so the product needs a wider type.
    p->SetPos(Point(2000000, -2000000, 0), 0, 100000);
    EXPECT_EQ(p->GetVisualPos(50000), Point(1000000, -1000000, 0));
    // The velocity is the way covered in 1000 time units: 2000000 * 1000 / 100000 = 20000.
    EXPECT_EQ(p->GetVelocityVector(), Point(20000, -20000, 0));
    SetTime(30000);
    // The two names read alike but differ in meaning: this one counts from the current time,
    // 100000 - 30000, while the next gives the moment of the end.
    EXPECT_EQ(p->TimeToPosInterpolationEnd(), 70000);
    EXPECT_EQ(p->TimeToInterpolationEnd(), 100000) << "an absolute time";
    EXPECT_EQ(p->TimeToAngleInterpolationEnd(), 0);
}

TEST_F(Motion, AxesAreNormalisedAndAZeroAxisStandsUp)
{
    GameObject* p = Make("Rock", Point(100, 100));
    struct Case {
        Point in;
        // An axis is stored with a length of 4096. Rounding may cost a unit, as in the last case,
        // so the checks allow 2.
        Point out;
    } cases[] = {{Point(0, 0, 0), Point(0, 0, 4096)}, {Point(0, 0, 4096), Point(0, 0, 4096)}, {Point(0, 7, 0), Point(0, 4095, 0)}};
    for (const Case& c : cases) {
        p->SetAxis(c.in.x, c.in.y, c.in.z, 0, 0);
        EXPECT_NEAR(p->GetAxis().x, c.out.x, 2);
        EXPECT_NEAR(p->GetAxis().y, c.out.y, 2);
        EXPECT_NEAR(p->GetAxis().z, c.out.z, 2);
    }
    // The length of (3, 0, 4) is 5, so about (2458, 0, 3277) is expected. The length and the ratio
    // of the parts are checked apart, because a wrong scale would leave the ratio right.
    p->SetAxis(3, 0, 4, 0, 0);
    const Point axis = p->GetAxis();
    EXPECT_NEAR(std::sqrt(double(axis.x) * axis.x + double(axis.z) * axis.z), 4096.0, 8.0);
    EXPECT_NEAR(axis.x * 4.0 / axis.z, 3.0, 0.01);
}

TEST_F(Motion, ADecalStateStaysFlatOnTheGround)
{
    WriteEntity("Decal", R"(<entity><state id="idle"><flags terraindecal="1"/></state></entity>)");
    LoadFolders();
    ZOKTest::DefineClass("Decal", 0, ZOK::FindEntity("Decal"));
    // The height of 500 is discarded, and the tilt asked for below is ignored too, since the
    // state's terraindecal flag rules both.
    GameObject* p = Make("Decal", Point(100, 100, 500));
    EXPECT_EQ(p->GetPos(), Point(100, 100, kNoZ));
    p->SetAxis(4096, 0, 0, 0, 0);
    EXPECT_EQ(p->GetAxis(), Point(0, 0, 4096));
}

// Each setter lifts the surfaces before the change and stamps them after
// it: the blocked cells follow a slab of 200 x 200 units east and north of
// its position, and no cell stays blocked behind it. A setter that changes
// nothing lifts nothing: the surface cache keeps its entry.
TEST_F(Motion, SettersLiftAndStampTheSurfaces)
{
    // The two triangles share an edge in plan and together cover the square from (0, 0) to (200,
    // 200). They slant from -50 to 100, so they cross the ground at height 0.
    WriteEntity("Slab", R"(<entity><state id="idle">
        <surf type="blockpass" points="0,0,-50;200,0,100;0,200,100"/>
        <surf type="blockpass" points="200,0,-50;200,200,-50;0,200,100"/></state></entity>)");
    LoadFolders();
    ZOKTest::DefineClass("Slab", 0, ZOK::FindEntity("Slab"));
    // Cache entries record the frame in which they were stamped. The changes up to the mirroring
    // run in frame 5, which the checks at the end rely on.
    ZOK::SetSurfaceCacheFrame(5);
    GameObject* p = Make("Slab", Point(2000, 2000, 0));
    // A pass cell is 50 units wide, so world coordinates are divided by 50 to find it.
    const auto blocked = [this](int x, int y) { return m_pTerrain->GetPassCell(6, x / 50, y / 50); };
    // Every blocked cell lies in the box.
    const auto onlyWithin = [this](int x0, int y0, int x1, int y1) {
        for (int y = 0; y < m_pTerrain->GetPassHeight(); ++y)
            for (int x = 0; x < m_pTerrain->GetPassWidth(); ++x)
                if (m_pTerrain->GetPassCell(6, x, y) && (x * 50 < x0 || x * 50 >= x1 || y * 50 < y0 || y * 50 >= y1))
                    return false;
        return true;
    };
    // The slab covers 2000 to 2200 both ways, and the box adds one cell on each side for cells
    // touched at the edge. The boxes below keep the same margin.
    EXPECT_TRUE(blocked(2100, 2100) && onlyWithin(1950, 1950, 2250, 2250));
    p->SetPos(Point(4000, 2000, 0), 0, 0);
    EXPECT_TRUE(blocked(4100, 2100) && onlyWithin(3950, 1950, 4250, 2250)) << "moved";
    // Half a turn about (4000, 2000) puts the slab on the other side of its position, at 3800 to
    // 4000 by 1800 to 2000.
    p->SetAngle(180 * 60, 0, 0);
    EXPECT_TRUE(blocked(3900, 1900) && onlyWithin(3750, 1750, 4050, 2050)) << "turned about its position";
    // At 200 % the slab grows to 400 units away from its position, which stays a corner: 3600 to
    // 4000 by 1600 to 2000.
    p->SetScale(200);
    EXPECT_TRUE(blocked(3700, 1700) && onlyWithin(3550, 1550, 4050, 2050)) << "scaled";
    // Mirroring flips the local y, so the slab moves from below y = 2000 to 2000 to 2400 while its
    // x range stays.
    p->SetMirrored(true);
    EXPECT_TRUE(blocked(3700, 2300) && onlyWithin(3550, 1950, 4050, 2450)) << "mirrored";

    uint32_t nFrame = 0;
    ASSERT_TRUE(ZOK::GetSurfaceCacheEntryFrame(p, nFrame));
    // A new frame number makes a fresh stamp visible: the entry keeps 5 unless a setter stamps
    // again.
    ZOK::SetSurfaceCacheFrame(9);
    p->SetScale(200);
    ASSERT_TRUE(ZOK::GetSurfaceCacheEntryFrame(p, nFrame));
    EXPECT_EQ(nFrame, 5u) << "the unchanged scale lifts nothing";
    p->SetAngle(0, 0, 0);
    ASSERT_TRUE(ZOK::GetSurfaceCacheEntryFrame(p, nFrame));
    EXPECT_EQ(nFrame, 9u) << "a change lifts and stamps anew";
}

TEST_F(Motion, FadesAndTheirChain)
{
    GameObject* pParent = Make("Rock", Point(100, 100));
    GameObject* p = Make("Rock", Point(100, 100));
    GameObject* pTinted = Make("Rock", Point(200, 100));
    pTinted->SetColorModifier(0x102030, 0, 0);
    // User data beyond the plain value needs the extension, so this call creates it after the
    // colour was set.
    pTinted->SetUserDataEx(0, 1);
    EXPECT_EQ(pTinted->GetEx().m_StartColor, pTinted->GetColorModifier())
        << "an extension made later starts its fades from the colour the object shows";
    p->SetOpacity(0, 0, 1000);
    EXPECT_EQ(p->GetVisualOpacity(500), 50);
    EXPECT_EQ(p->GetVisualOpacity(2000), 0);
    // The second fade begins at 1000 from the 0 the first one ended on, so at time 0 it shows 0
    // and not the opacity the object had before both.
    p->SetOpacity(100, 1000, 1000);
    EXPECT_EQ(p->GetVisualOpacity(0), 0) << "a fade yet to start shows its start value";
    p->SetColorModifier(0x000000, 0, 1000);
    // Halfway to 0 each colour byte reads 0x32 and the top byte FF. At the end the value comes
    // back exactly as set, without the FF.
    EXPECT_EQ(p->GetVisualColorModifier(500), 0xFF323232u);
    EXPECT_EQ(p->GetVisualColorModifier(1000), 0u);

    WriteEntity("Pole", R"(<entity><state id="idle"><attach name="top"/></state></entity>)");
    LoadFolders();
    // Attaching needs a spot, and "top" is index 0 of this entity. Setting it on the class record
    // reaches the objects already made.
    m_pClass->m_pEntity = ZOK::FindEntity("Pole");
    pParent->SetOpacity(50, 0, 0);
    pParent->Attach(p, 0);
    // The opacity fade runs from 1000 to 2000, so 1500 gives 50, and half of that is 25. If the
    // colour fade's start at 0 had replaced it, the fade would be over and the result 50.
    EXPECT_EQ(p->GetVisualOpacity(1500), 25) << "half way up, times the parent's 50 %; the colour fade did not "
                                                "move the opacity fade's start";
}

TEST_F(Motion, LocalPointsTurnScaleAndMirrorIntoTheWorld)
{
    GameObject* p = Make("Rock", Point(1000, 1000, 0));
    p->SetAngle(5400, 0, 0);
    p->SetScale(200);
    // 5400 is 90 degrees and the scale 200 %, so (10, 0, 0) becomes 20 units along y.
    EXPECT_EQ(p->LocalToWorld(Point(10, 0, 0)), Point(1000, 1020, 0));
    p->SetMirrored(true);
    // The mirror comes before the turn: (0, 10) flips to (0, -10), doubles to (0, -20) and turns
    // to (20, 0). Turning first would end at x = 980.
    EXPECT_EQ(p->LocalToWorld(Point(0, 10, 0)), Point(1020, 1000, 0));

    m_pClass->m_nRadius = 30;
    EXPECT_EQ(p->GetRadius(), 60);
    p->SetUserData(50);
    // With this flag the user data replaces the class radius, and the scale still applies: 50 *
    // 200 % = 100, as 30 gave 60 before.
    p->SetFlags(ZOK::gofUserRadius);
    EXPECT_EQ(p->GetRadius(), 100);
}

TEST(RayTests, BoxesAndSpheres)
{
    const Vec3F min{0, 0, 0}, max{10, 10, 10};
    Vec3F out;
    // A box test gives 0 for a hit and -1 for a miss. The last case has a direction longer than 1
    // and strikes the edge where two sides meet.
    struct BoxCase {
        Vec3F o, dir;
        int nResult;
        Vec3F hit;
    } boxes[] = {
        {{-5, 5, 5}, {1, 0, 0}, 0, {0, 5, 5}},
        {{5, 5, 5}, {1, 0, 0}, 0, {10, 5, 5}},    // inside: the exit point
        {{-5, 20, 5}, {1, 0, 0}, -1, {}},         // parallel to y, outside the slab
        {{-5, 5, 5}, {-1, 0, 0}, -1, {}},         // pointing away
        {{-5, -5, 5}, {1, 1, 0}, 0, {0, 0, 5}},
    };
    for (const BoxCase& c : boxes) {
        ASSERT_EQ(ZOK::IntersectRayBox(c.o, c.dir, out, min, max), c.nResult) << c.o.x << "," << c.o.y;
        if (c.nResult == 0) {
            EXPECT_FLOAT_EQ(out.x, c.hit.x);
            EXPECT_FLOAT_EQ(out.y, c.hit.y);
            EXPECT_FLOAT_EQ(out.z, c.hit.z);
        }
    }
    const Vec3F center{0, 0, 0};
    // The sphere has radius 5, and the result tells the kinds of hit apart: 0 enters from outside,
    // 1 starts inside and gives the exit point, 2 only touches (the ray passes at distance 5), and
    // -1 misses.
    struct SphereCase {
        Vec3F o, dir;
        int nResult;
        float x;
    } spheres[] = {
        {{-10, 0, 0}, {1, 0, 0}, 0, -5},
        {{0, 0, 0}, {1, 0, 0}, 1, 5},
        {{-10, 5, 0}, {1, 0, 0}, 2, 0},
        {{-10, 6, 0}, {1, 0, 0}, -1, 0},
        {{10, 0, 0}, {1, 0, 0}, -1, 0},
    };
    for (const SphereCase& c : spheres) {
        ASSERT_EQ(ZOK::IntersectRaySphere(c.o, c.dir, out, center, 5.0f), c.nResult) << c.o.x << "," << c.o.y;
        // The point is compared for hits alone, since a miss promises nothing about it.
        if (c.nResult >= 0) {
            EXPECT_FLOAT_EQ(out.x, c.x);
        }
    }
}

TEST_F(Motion, AMoveBetweenAHeightAndNoneShowsNoHeightWhereThereIsNoGround)
{
    // Outside a running realm there is no ground to stand in for the end
    // without a height: the positions between the ends have no height
    // either, never a blend with the "no height" marker.
    ZOK::GameSession* pSession = g_pGameSession;
    // The pointer is global and is put back after the loop. The checks in between are EXPECT,
    // which carry on after a failure; a failing ASSERT would return early and leave later tests
    // without a session.
    g_pGameSession = nullptr;
    const struct {
        Point from, to;
    } cases[] = {
        {Point(0, 0), Point(1000, 0, 100)},
        {Point(0, 0, 100), Point(1000, 0)},
    };
    for (const auto& c : cases) {
        GameObject* p = Make("Rock");
        p->SetPos(c.from, 0, 0);
        p->SetPos(c.to, 0, 1000);
        EXPECT_EQ(p->GetVisualPos(500), Point(500, 0, kNoZ)) << c.from.z;
        EXPECT_EQ(p->GetVisualPos(500, true), Point(500, 0, kNoZ)) << c.from.z;
        delete p;
    }
    g_pGameSession = pSession;
}

TEST_F(Motion, ATurnShowsAsChangedUntilTheRendererTakesItAndDownTheAttachChain)
{
    WriteEntity("Pole", R"(<entity><state id="idle"><attach name="top"/></state></entity>)");
    LoadFolders();
    m_pClass->m_pEntity = ZOK::FindEntity("Pole");
    GameObject* pParent = Make("Rock", Point(100, 100));
    GameObject* pChild = Make("Rock", Point(100, 100));
    pParent->Attach(pChild, 0);
    ZOK::ObjectRenderSnapshot snapshot;
    // One frame at time 0 for both objects. The first call clears what creating and attaching left
    // marked, so that later marks come from the turns alone.
    const auto render = [&] {
        pParent->MakeRenderSnapshot(0, snapshot);
        pChild->MakeRenderSnapshot(0, snapshot);
    };
    render();
    for (GameObject* p : {pParent, pChild}) {
        EXPECT_FALSE(p->IsRotationChanged()) << "at rest once rendered";
        EXPECT_FALSE(p->IsMirrorTransformChanged());
    }
    pParent->SetAngle(600, 0, 0);
    EXPECT_TRUE(pChild->IsRotationChanged()) << "the parent turned";
    render();
    EXPECT_FALSE(pChild->IsRotationChanged());
    // A turn under way keeps changing after each frame.
    pParent->SetAngle(1200, 0, 1000);
    render();
    EXPECT_TRUE(pParent->IsRotationChanged());
    EXPECT_TRUE(pChild->IsRotationChanged());
}

TEST_F(Motion, SetAngleWithoutInterpolationEndsTheTurnWhenNothingElseMoves)
{
    GameObject* p = Make("Rock", Point(0, 0, 0));
    p->SetAngle(600, 0, 1000);
    // The turn to 600 is cut off at 100, so at 500 the angle is the new 1200 with no blend.
    p->SetAngle(1200, 100, 0);
    EXPECT_FALSE(p->IsNowMovingOrRotating()) << "the position and the axis rest";
    EXPECT_EQ(p->GetInterpolatedAngle(500), 1200);

    p->SetPos(Point(1000, 0, 0), 1000, 1000);
    // The move runs from 1000 to 2000 and the angle is set during it. The move keeps its own
    // timing, so at 1500 it is halfway, at x = 500.
    p->SetAngle(1800, 1100, 0);
    EXPECT_TRUE(p->IsNowMovingOrRotating()) << "the move goes on";
    EXPECT_EQ(p->GetInterpolatedAngle(1500), 1800);
    EXPECT_EQ(p->GetVisualPos(1500), Point(500, 0, 0));
}

} // namespace

// A script may give a move, turn or fade a negative duration (a saved game
// may hold one too): the object shows the end value at every time, before
// the change's start as well as after it, as with a duration of zero.
TEST_F(Motion, ANegativeDurationShowsTheEndValueAtEveryTime)
{
    // INT32_MIN is the edge case, as its negative does not fit in 32 bits.
    for (const int32_t d : {-1, -1000, INT32_MIN}) {
        SCOPED_TRACE(d);
        GameObject* p = Make("Rock", Point(0, 0, 0));
        // The start values differ from the targets set below, so a getter that falls back to the
        // start is caught.
        p->SetAngle(600, 0, 0);
        p->SetOpacity(100, 0, 0);
        p->SetColorModifier(0x808080, 0, 0);
        p->SetPos(Point(1000, 0, 0), 0, d);
        p->SetAngle(1200, 0, d);
        p->SetAxis(4096, 0, 0, 0, d);
        p->SetOpacity(0, 0, d);
        p->SetColorModifier(0x000000, 0, d);
        for (const int32_t t : {-5000, -1, 0, 1, 5000}) {
            SCOPED_TRACE(t);
            EXPECT_EQ(p->GetVisualPos(t), Point(1000, 0, 0));
            EXPECT_NEAR(p->GetVisualPosPrecise(t).x, 10.0f, 1e-4f) << "in metres";
            EXPECT_EQ(p->GetInterpolatedAngle(t), 1200);
            EXPECT_EQ(p->GetInterpolatedAxis(t), p->GetAxis());
            EXPECT_EQ(p->GetVisualOpacity(t), 0);
            EXPECT_EQ(p->GetVisualColorModifier(t), 0u);
        }
    }
}
