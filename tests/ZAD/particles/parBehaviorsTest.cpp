// Behaviour families on particles stepped by an instance.
#include "tests/ZAD/particles/parTestUtil.h"

#include <algorithm>
#include <cmath>

#include "ZOK/world/geTerrain.h"
#include "ZUB/core/crString.h"

using namespace ZAD::Particles;
using partest::Beh;
using partest::Emitter;
using partest::MinMax;
using partest::System;
using partest::Value;
using partest::Xyz;

namespace {

class ParticleBehaviorTest : public partest::ParticleTest {
protected:
    void TearDown() override
    {
        g_pTerrain = nullptr;
        g_FrameClock = 0;
        ParticleTest::TearDown();
    }
    // 17 x 17 samples (32 m a side): the ground at 1000 units rising by
    // nRise units a sample along x, water at nWater units.
    void MakeGround(int nRise, uint16_t nWater = 1500)
    {
        ASSERT_TRUE(m_Terrain.Allocate(17, 17));
        for (int y = 0; y < 17; ++y)
            for (int x = 0; x < 17; ++x)
                m_Terrain.GetVisibleHeights()[x + y * 17] = m_Terrain.GetBaseHeights()[x + y * 17] =
                    static_cast<uint16_t>(1000 + nRise * x);
        std::fill_n(m_Terrain.GetWaterHeights(), m_Terrain.GetWaterWidth() * m_Terrain.GetWaterHeight(), nWater);
        g_pTerrain = &m_Terrain;
    }
    // A positioned clone of the system text at (x, y, z) metres.
    std::unique_ptr<RenderObj> Placed(const std::string& text, float x, float y, float z)
    {
        m_pTemplate = Load(text);
        auto p = Live(*m_pTemplate);
        Mat4 t;
        t.m[3][0] = x;
        t.m[3][1] = y;
        t.m[3][2] = z;
        p->SetTransform(t, Mat4{});
        return p;
    }
    // Steps until the first particle is born (the emitter's first step may
    // emit none); false when none came.
    static bool StepToFirst(RenderObj& p)
    {
        for (int f = 0; f < 3 && p.GetParticleCount() == 0; ++f)
            p.Step(f, f * 50);
        return p.GetParticleCount() == 1;
    }
    static const Particle& Oldest(RenderObj& p)
    {
        return *std::min_element(p.GetParticles().begin(), p.GetParticles().end(),
                                 [](auto& a, auto& b) { return a.birthFrame < b.birthFrame; });
    }
    ZOK::Terrain m_Terrain;
    // A system of the emitter (one particle per step at 20 per second)
    // and the given behaviours, stepped n times.
    std::unique_ptr<RenderObj> Run(const std::string& behaviors, int n, const std::string& emitterExtra = "")
    {
        m_pTemplate = Load(System(Emitter("20", emitterExtra) + behaviors));
        auto p = Live(*m_pTemplate);
        for (int f = 0; f < n; ++f)
            p->Step(f, f * 50);
        return p;
    }
    std::unique_ptr<RenderObj> m_pTemplate;
};

TEST_F(ParticleBehaviorTest, GravityStopsAcceleratingAtItsLimitForEitherSign)
{
    for (const char* szAccel : {"10", "-10"}) {
        auto p = Run(Beh("gravity", Value("bins", "a") + Xyz("direction", 0, 0, -1) + Value("acceleration", szAccel) +
                                         Value("max-velocity", "5")),
                     60);
        const float sign = szAccel[0] == '-' ? -1.0f : 1.0f;
        // The first particle has fallen for three seconds.
        const Particle& oldest = *std::min_element(p->GetParticles().begin(), p->GetParticles().end(),
                                                   [](auto& a, auto& b) { return a.birthFrame < b.birthFrame; });
        const float along = -oldest.vel.z * sign;
        EXPECT_GE(along, 5.0f) << szAccel;
        EXPECT_LT(along, 5.0f + 10.0f * 0.05f + 1e-4f) << szAccel;
    }
}

// A gravity well starts each particle towards its centre at the initial
// speed and pulls it on while its speed towards the centre is below the
// limit: the oldest particle flies straight at the well, a little above
// the limit at most, on either side of the emitter.
TEST_F(ParticleBehaviorTest, AGravityWellPullsTowardsItsCentreUpToItsLimit)
{
    for (float fSide : {1.0f, -1.0f}) {
        auto p = Run(Beh("gravity-well", Value("bins", "a") + Xyz("pos", 100.0f * fSide, 0, 0) +
                                             Value("initial-velocity", "1") + Value("acceleration", "20") +
                                             Value("max-velocity", "3")),
                     20);
        auto byBirth = [](auto& a, auto& b) { return a.birthFrame < b.birthFrame; };
        const Particle& oldest = *std::min_element(p->GetParticles().begin(), p->GetParticles().end(), byBirth);
        const Particle& newest = *std::max_element(p->GetParticles().begin(), p->GetParticles().end(), byBirth);
        const float fOldest = oldest.vel.x * fSide;
        EXPECT_GE(fOldest, 3.0f) << fSide;
        EXPECT_LT(fOldest, 3.0f + 20.0f * 0.05f + 1e-4f) << fSide;
        EXPECT_NEAR(oldest.vel.y, 0.0f, 1e-4f);
        EXPECT_NEAR(oldest.vel.z, 0.0f, 1e-4f);
        // The newest started at 1 and had its step of birth: one pull.
        EXPECT_LT(newest.vel.x * fSide, fOldest) << fSide;
        EXPECT_GT(newest.vel.x * fSide, 0.5f) << fSide;
    }
}

// A spray starts each particle at a speed between its bounds, in a
// direction within the spray angle of its own: a square cone whose sides
// lie half the angle from the axis, so no direction is further from the
// axis than atan(sqrt(2) tan(angle / 2)); the directions do spread.
TEST_F(ParticleBehaviorTest, ASprayStaysWithinItsConeAndSpeedBounds)
{
    const struct {
        float fAngle;
        float x, y, z;
    } cases[] = {{60.0f, 0, 1, 0}, {90.0f, 1, 0, 0}, {20.0f, 0, 0, -1}};
    for (const auto& c : cases) {
        auto p = Run(Beh("random-speed-spray", Value("bins", "a") + Xyz("direction", c.x, c.y, c.z) +
                                                   Value("spray-angle", std::to_string(c.fAngle)) +
                                                   MinMax("velocity", "2", "4")),
                     40);
        const float fHalf = c.fAngle * 0.5f * 3.14159265f / 180.0f;
        const float fMostOff = std::atan(std::sqrt(2.0f) * std::tan(fHalf));
        float fWidest = 0.0f, fSlowest = 1e9f, fFastest = 0.0f;
        for (const Particle& r : p->GetParticles()) {
            const float fSpeed = std::sqrt(Dot(r.vel, r.vel));
            fSlowest = std::min(fSlowest, fSpeed);
            fFastest = std::max(fFastest, fSpeed);
            EXPECT_GE(fSpeed, 2.0f - 1e-2f) << c.fAngle;
            EXPECT_LE(fSpeed, 4.0f + 1e-2f) << c.fAngle;
            const float fCos = (r.vel.x * c.x + r.vel.y * c.y + r.vel.z * c.z) / fSpeed;
            const float fOff = std::acos(std::clamp(fCos, -1.0f, 1.0f));
            EXPECT_LE(fOff, fMostOff + 1e-2f) << c.fAngle;
            fWidest = std::max(fWidest, fOff);
        }
        EXPECT_GT(fWidest, fHalf * 0.5f) << c.fAngle << ": the directions spread";
        EXPECT_GT(fFastest - fSlowest, 1.0f) << c.fAngle << ": so do the speeds, " << fSlowest << " to " << fFastest;
    }
}

// A tornado turns each particle about its axis through its centre at its
// turns per minute, counter-clockwise seen from the axis' tip: at 60 turns a
// minute and 20 steps a second a step is 18 degrees, the radius and the
// height along the axis stay. The step of a particle's birth sets its
// velocity; it moves from the next step on.
TEST_F(ParticleBehaviorTest, ATornadoTurnsParticlesRoundItsAxisAtItsRate)
{
    for (int nSteps : {1, 5, 8}) {
        auto p = Run(Beh("tornado", Value("bins", "a") + Xyz("pos", 5, 0, 0) + Xyz("direction", 0, 0, 1) +
                                        Value("rpm", "60") + Value("mid-rpm", "60") + Value("final-rpm", "60") +
                                        Value("mid-pos", "0.5")),
                     nSteps);
        const Particle& oldest = *std::min_element(p->GetParticles().begin(), p->GetParticles().end(),
                                                   [](auto& a, auto& b) { return a.birthFrame < b.birthFrame; });
        const float fTurn = (180.0f + 18.0f * float(nSteps - 1)) * 3.14159265f / 180.0f;
        EXPECT_NEAR(oldest.pos.x, 5.0f + 5.0f * std::cos(fTurn), 1e-2f) << nSteps;
        EXPECT_NEAR(oldest.pos.y, 5.0f * std::sin(fTurn), 1e-2f) << nSteps;
        EXPECT_NEAR(oldest.pos.z, 0.0f, 1e-3f) << nSteps;
    }
}

TEST_F(ParticleBehaviorTest, FrictionAtRateTwentyLeavesItsFactorToTheTwentiethAfterOneSecond)
{
    auto p = Run(Beh("random-speed", Value("bins", "a") + MinMax("velocity", "10", "10")) +
                     Beh("friction", Value("bins", "a") + Value("acceleration", "0.9")),
                 1);
    ASSERT_EQ(p->GetParticleCount(), 1);
    // Born at speed 10 and updated once in the step of its birth.
    for (int f = 1; f < 20; ++f)
        p->Step(f, f * 50);
    const Particle& r = *std::find_if(p->GetParticles().begin(), p->GetParticles().end(),
                                      [](auto& a) { return a.birthFrame == 0; });
    EXPECT_NEAR(std::sqrt(Dot(r.vel, r.vel)), 10.0f * std::pow(0.9f, 20.0f), 2e-3f); // the speed is drawn with the fast inverse root
}

TEST_F(ParticleBehaviorTest, RegularCircleWithFourSegmentsGoesRoundAtRightAngles)
{
    auto p = Run(Beh("displacer-circle-regular", Value("bins", "a") + Value("radius-inner", "2") + Value("segments", "4")), 5);
    std::vector<Particle> parts = p->GetParticles();
    std::sort(parts.begin(), parts.end(), [](auto& a, auto& b) { return a.birthFrame < b.birthFrame; });
    ASSERT_EQ(parts.size(), 5u);
    const float expected[5] = {0, 90, 180, 270, 0};
    for (int i = 0; i < 5; ++i) {
        const float deg = std::atan2(parts[i].pos.y, parts[i].pos.x) * 180.0f / 3.14159265f;
        EXPECT_NEAR(std::fmod(deg + 360.0f, 360.0f), expected[i], 1e-3f) << i;
        EXPECT_NEAR(std::hypot(parts[i].pos.x, parts[i].pos.y), 2.0f, 1e-5f);
    }
}

TEST_F(ParticleBehaviorTest, CircleRadiiInTheWrongOrderAreSwapped)
{
    auto p = Run(Beh("displacer-circle", Value("bins", "a") + Value("radius", "1") + Value("radius-inner", "3")), 40);
    for (const Particle& q : p->GetParticles()) {
        const float r = std::sqrt(Dot(q.pos, q.pos));
        EXPECT_GE(r, 1.0f - 1e-4f);
        EXPECT_LE(r, 3.0f + 1e-4f);
    }
}

TEST_F(ParticleBehaviorTest, RotateEndsAtTheEndSpeed)
{
    auto p = Run(Beh("rotate", Value("bins", "a") + MinMax("start-rpm", "10", "10") + MinMax("end-rpm", "30", "30")), 1,
                 MinMax("lifetime", "1", "1"));
    const Particle& q = p->GetParticles()[0];
    EXPECT_FLOAT_EQ(q.rotationChange, 120.0f); // (30 - 10) turns a minute in degrees a second
    for (int f = 1; f < 20; ++f)
        p->Step(f, f * 50);
    ASSERT_EQ(p->GetParticles()[0].birthFrame, 0);
    EXPECT_NEAR(p->GetParticles()[0].angularSpeed, 180.0f, 1e-3f);
}

TEST_F(ParticleBehaviorTest, SheetsOfFewerThanOneFrameCountAsOne)
{
    for (const char* szMode : {"random", "cycle", "pingpong"}) {
        auto p = Run(Beh("texture-pick-frame", Value("bins", "a") + Value("texture-anim", szMode)) +
                         Beh("texture-animation", Value("bins", "a") + Value("texture-anim", szMode) + Value("texture-fps", "20")),
                     10, Value("tex-frames-x", "0"));
        for (const Particle& q : p->GetParticles()) {
            EXPECT_EQ(q.frameColumn, 0) << szMode;
            EXPECT_EQ(q.frameRow, 0) << szMode;
        }
    }
}

TEST_F(ParticleBehaviorTest, CyclePickFrameGivesSuccessiveFramesAndWraps)
{
    auto p = Run(Beh("texture-pick-frame", Value("bins", "a") + Value("texture-anim", "cycle")), 7,
                 Value("tex-frames-x", "3") + Value("tex-frames-y", "2"));
    std::vector<Particle> parts = p->GetParticles();
    std::sort(parts.begin(), parts.end(), [](auto& a, auto& b) { return a.birthFrame < b.birthFrame; });
    const int expected[7][2] = {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}, {0, 0}};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(parts[i].frameColumn, expected[i][0]) << i;
        EXPECT_EQ(parts[i].frameRow, expected[i][1]) << i;
    }
}

TEST_F(ParticleBehaviorTest, FadeAlphaOverLife)
{
    FadeInOut f;
    struct Case {
        int fi, fo, ai, ao, age, life, alpha;
    } cases[] = {
        {0, 0, 200, 100, 5, 10, 150},    // no fade frames: straight from the one alpha to the other
        {0, 0, 200, 100, 10, 10, 100},
        {10, 0, 200, 100, 10, 10, 0},    // a fade-in as long as the life and no fade-out: no division
        {4, 4, 200, 100, 2, 20, 100},    // fading in
        {4, 4, 200, 100, 18, 20, 50},    // fading out
        {4, 4, 200, 100, 10, 20, 150},   // between
        {4, 4, 200, 100, 3, 0, 200},     // endless
    };
    for (const Case& c : cases) {
        f.m_Fi = c.fi;
        f.m_Fo = c.fo;
        f.m_InAlpha = c.ai;
        f.m_OutAlpha = c.ao;
        EXPECT_EQ(f.AlphaAt(c.age, c.life), c.alpha) << c.age << "/" << c.life;
    }
}

TEST_F(ParticleBehaviorTest, PolyLineSkipsZeroLengthSegments)
{
    DisplacerPolyLine line;
    line.SetPoints({{0, 0, 0}, {0, 0, 0}, {4, 0, 0}, {4, 0, 0}, {4, 3, 0}});
    ASSERT_EQ(line.m_Points.size(), 3u);
    EXPECT_FLOAT_EQ(line.m_Points[2].length, 7.0f);
    std::vector<Particle> parts(1);
    for (int i = 0; i < 50; ++i) {
        Particle q{};
        line.InitParticle(q, parts, nullptr);
        EXPECT_TRUE(std::isfinite(q.pos.x) && std::isfinite(q.pos.y));
        EXPECT_TRUE((q.pos.y == 0.0f && q.pos.x <= 4.0f) || std::fabs(q.pos.x - 4.0f) < 1e-5f);
    }
    DisplacerPolyLine empty;
    Particle q{};
    q.lifetime = 0;
    empty.InitParticle(q, parts, nullptr);
    EXPECT_EQ(q.lifetime, 1);
    EXPECT_EQ(q.age, 1);
}

TEST_F(ParticleBehaviorTest, ResizeInterpolatesOverLife)
{
    Resize r;
    r.m_Width.end = 3.0f;
    EXPECT_FLOAT_EQ(r.m_Width.At(1.0f, 20, 40), 2.0f);
    r.m_Width.midPos = 1.0f;
    r.PostLoad();
    EXPECT_FLOAT_EQ(r.m_Width.midPos, 0.99f);
}

TEST_F(ParticleBehaviorTest, RenameMovesParticlesOnceAndRestartsTheirAge)
{
    auto p = Run(Beh("rename", Value("bins", "a") + Value("lifetime", "0.5") + Value("remove-bins", "a") +
                                   Value("add-bins", "b") + Value("reset-new-flag", "1")),
                 11, MinMax("lifetime", "1", "1"));
    const Particle& q = *std::find_if(p->GetParticles().begin(), p->GetParticles().end(),
                                      [](auto& a) { return a.birthFrame == 0; });
    EXPECT_EQ(q.bins, 2u);
    EXPECT_EQ(q.age, 1); // renamed at age 10 in the step before
}

TEST_F(ParticleBehaviorTest, FaceAlongConstDirMarksTheEmittersOfItsBins)
{
    auto p = Run(Beh("face-along-const-dir", Value("bins", "a") + Xyz("direction", 0, 0, 2)), 0);
    const EmitterRenderSettings* s = p->GetBehavior(0)->GetRenderSettings();
    EXPECT_TRUE(s->fixedFacing);
    EXPECT_FLOAT_EQ(s->fixedFacingDir.z, 1.0f);
    auto other = Run(Beh("face-along-const-dir", Value("bins", "c") + Xyz("direction", 0, 0, 2)), 0);
    EXPECT_FALSE(other->GetBehavior(0)->GetRenderSettings()->fixedFacing);
}

// A world-space (global) system moved to (6, 8, 3): its particles are born
// at the emitter's world place plus the shape's offset turned into the
// world, not at twice the system's place.
TEST_F(ParticleBehaviorTest, ShapeDisplacersOfGlobalParticlesAddOnlyTheirOffset)
{
    struct Case {
        std::string behavior;
        Vec3 offset;
    } cases[] = {
        {Beh("displacer-sphere", Value("bins", "a") + Xyz("pos", 1, 0, 0)), {1, 0, 0}},
        {Beh("displacer-circle", Value("bins", "a") + Xyz("pos", 0, 1, 0) + Xyz("normal", 0, 0, 1)), {0, 1, 0}},
        {Beh("displacer-circle-regular", Value("bins", "a") + Xyz("pos", 0, 0, 1) + Value("segments", "1")), {0, 0, 1}},
        {Beh("displacer-line", Value("bins", "a") + Xyz("pos1", 2, 0, 0) + Xyz("pos2", 2, 0, 0)), {2, 0, 0}},
    };
    for (const Case& c : cases) {
        m_pTemplate = Load(System(Emitter("20", Value("global", "1")) + c.behavior));
        auto p = Live(*m_pTemplate);
        Mat4 t;
        t.m[3][0] = 6.0f;
        t.m[3][1] = 8.0f;
        t.m[3][2] = 3.0f;
        p->SetTransform(t, Mat4{});
        for (int f = 0; f < 3 && p->GetParticleCount() == 0; ++f)
            p->Step(f, f * 50);
        ASSERT_EQ(p->GetParticleCount(), 1) << c.behavior;
        const Vec3 at = p->GetParticles()[0].pos;
        EXPECT_NEAR(at.x, 6.0f + c.offset.x, 1e-4f) << c.behavior;
        EXPECT_NEAR(at.y, 8.0f + c.offset.y, 1e-4f) << c.behavior;
        EXPECT_NEAR(at.z, 3.0f + c.offset.z, 1e-4f) << c.behavior;
    }
}

// Wind adds the gust of the system's place and the frame clock, times its
// strength, to the velocity of world-space particles at every step (not
// scaled by the step length); local particles keep theirs.
TEST_F(ParticleBehaviorTest, WindPushesWorldSpaceParticlesByTheGustOfTheirPlace)
{
    const struct {
        bool bGlobal;
        const char* szStrength;
        float fStrength, x, y;
        int32_t nClock;
    } cases[] = {
        {true, "1", 1.0f, 0, 0, 0},       {true, "0.5", 0.5f, 3, 7, 12345},
        {true, "3", 1.0f, 9, 1, 40000},   {false, "1", 0.0f, 3, 7, 12345},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.szStrength) + (c.bGlobal ? " global" : " local"));
        g_FrameClock = c.nClock;
        auto p = Placed(System(Emitter("20", c.bGlobal ? Value("global", "1") : "") +
                               Beh("wind", Value("bins", "a") + Value("acceleration", c.szStrength))),
                        c.x, c.y, 0);
        // The clock of the positioning is the gust's; the emitter keeps its
        // own time from the steps.
        g_FrameClock = 0;
        for (int f = 0; f < 6; ++f)
            p->Step(f, f * 50);
        const Vec3 gust = WindGust(c.x, c.y, c.nClock);
        ASSERT_GT(std::fabs(gust.x) + std::fabs(gust.y), 0.01f) << "a place with a gust";
        ASSERT_EQ(p->GetParticleCount(), 6);
        const Particle& oldest = Oldest(*p);
        EXPECT_NEAR(oldest.vel.x, 6 * gust.x * c.fStrength, 1e-5f);
        EXPECT_NEAR(oldest.vel.y, 6 * gust.y * c.fStrength, 1e-5f);
        EXPECT_EQ(oldest.vel.z, 0.0f);
    }
}

// The gust: the difference of two sums of clipped sines over the place and
// the clock, a tenth of it in x and y, none in z.
TEST_F(ParticleBehaviorTest, TheGustFollowsPlaceAndClock)
{
    const auto a = [](float u) {
        return std::max(0.0f, std::sin(u) * 5 / 11) + std::max(0.0f, std::sin(4 * u) * 4 / 11) +
               std::max(0.0f, std::sin(7 * u) * 2 / 11);
    };
    const auto b = [](float u) { return std::max(0.0f, std::sin(3 * u) * 5 / 13) + std::max(0.0f, std::sin(4 * u) * 8 / 13); };
    const auto frac = [](float u) { return u - std::floor(u); };
    const struct {
        float x, y;
        int32_t t;
    } cases[] = {{0, 0, 0}, {512, 2048, 1500}, {-700, 90, 123456}, {3000, 3000, 7}};
    for (const auto& c : cases) {
        const float X = c.x / 1024, Y = c.y / 1024, T = c.t * 0.001f;
        const Vec3 g = WindGust(c.x, c.y, c.t);
        EXPECT_NEAR(g.x, (a(frac((X * 50 + T) * 0.05f)) - b(frac(((1 - X) * 50 + T) * 0.05f))) * 0.1f, 1e-6f);
        EXPECT_NEAR(g.y, (a(frac((Y * 50 + T) * 0.05f)) - b(frac(((1 - Y) * 50 + T) * 0.05f))) * 0.1f, 1e-6f);
        EXPECT_EQ(g.z, 0.0f);
    }
}

// Emanate: a new particle of bin b takes what is switched on from a
// particle of the target bins (bin a: born at (2, 0, 0) at speed 4 and size
// 3, in the same step, before it moves); without such a particle it is
// gone at the end of its step.
TEST_F(ParticleBehaviorTest, EmanateCopiesFromTheTargetBinsOrKillsTheNewParticle)
{
    const std::string source = Emitter("20", MinMax("size", "3", "3")) +
                               Beh("displacer-line", Value("bins", "a") + Xyz("pos1", 2, 0, 0) + Xyz("pos2", 2, 0, 0)) +
                               Beh("random-speed", Value("bins", "a") + MinMax("velocity", "4", "4"));
    const std::string other = Beh("emitter", Value("bins", "b") + Value("max-live-count", "1000") +
                                                 Value("parts-per-sec", "20") + MinMax("size", "1", "1") +
                                                 MinMax("alpha", "255", "255"));
    const struct {
        const char* szTarget;
        bool bPos, bSize, bVel, bDies;
    } cases[] = {
        {"a", true, false, false, false},
        {"a", false, true, true, false},
        {"c", true, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.szTarget) + (c.bPos ? " pos" : "") + (c.bSize ? " size" : "") + (c.bVel ? " vel" : ""));
        m_pTemplate = Load(System(source + other +
                                  Beh("emanate", Value("bins", "b") + Value("target-bins", c.szTarget) +
                                                     Value("emanate-copy-pos", c.bPos ? "1" : "0") +
                                                     Value("emanate-copy-size", c.bSize ? "1" : "0") +
                                                     Value("emanate-copy-vel", c.bVel ? "1" : "0"))));
        auto p = Live(*m_pTemplate);
        p->Step(0, 0);
        const auto firstOfB = [&]() -> const Particle* {
            for (const Particle& q : p->GetParticles())
                if ((q.bins & 2u) && q.birthFrame == 0)
                    return &q;
            return nullptr;
        };
        if (c.bDies) {
            EXPECT_EQ(firstOfB(), nullptr) << "gone within the step";
            continue;
        }
        ASSERT_NE(firstOfB(), nullptr);
        // Each particle moves in the step of its birth, after it is made.
        const Particle& q = *firstOfB();
        EXPECT_NEAR(q.pos.x - q.vel.x * 0.05f, c.bPos ? 2.0f : 0.0f, 1e-4f);
        EXPECT_FLOAT_EQ(q.width, c.bSize ? 3.0f : 1.0f);
        EXPECT_NEAR(std::sqrt(Dot(q.vel, q.vel)), c.bVel ? 4.0f : 0.0f, 1e-2f);
    }
}

// Terrain gradient: world-space particles are pulled down the slope along
// the ground's tangent plane, by grad-speed-mul, after their velocity is
// scaled by prev-speed-mul; on flat ground only the scaling is left, and
// local particles are untouched.
TEST_F(ParticleBehaviorTest, TerrainGradientPullsDownhillAlongTheGround)
{
    const struct {
        int nRise;
        bool bGlobal;
        const char *szPrev, *szGrad;
        float fPrev, fGrad;
    } cases[] = {
        {100, true, "1", "2", 1.0f, 2.0f},
        {-60, true, "0.5", "1", 0.5f, 1.0f},
        {0, true, "0.5", "3", 0.5f, 3.0f},
        {100, false, "0.5", "2", 1.0f, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.nRise) + (c.bGlobal ? " global" : " local"));
        MakeGround(c.nRise);
        auto p = Placed(System(Emitter("20", (c.bGlobal ? Value("global", "1") : "")) +
                               Beh("random-speed", Value("bins", "a") + MinMax("velocity", "4", "4")) +
                               Beh("terrain-gradient-velocity", Value("bins", "a") + Value("prev-speed-mul", c.szPrev) +
                                                                    Value("grad-speed-mul", c.szGrad))),
                        16, 16, 10);
        ASSERT_TRUE(StepToFirst(*p));
        const Particle& q = p->GetParticles()[0];
        const ZUB::Vec3F n = m_Terrain.GetNormalAt(ZUB::Point(1600, 1600, 1000));
        Vec3 pull{n.x, n.y, -(n.x * n.x + n.y * n.y) / n.z};
        pull = pull * c.fGrad;
        // The speed drawn was 4: what is left of it plus the pull.
        const Vec3 kept = q.vel - pull;
        EXPECT_NEAR(std::sqrt(Dot(kept, kept)), 4.0f * c.fPrev, 1e-2f); // drawn with the fast inverse root
        if (c.nRise != 0 && c.bGlobal) {
            EXPECT_LT(pull.x * float(c.nRise), 0.0f) << "downhill";
            EXPECT_LT(pull.z, 0.0f);
        }
    }
}

// The height displacers set a particle's height to the surface under it
// plus a distance drawn between the bounds: ground (at 1000 units, rising
// along x), water (at 1500) or the higher of both. The birth kinds place it
// once, so gravity pulls it down from there; the others hold it at every
// step. A local particle's height is relative to its system.
TEST_F(ParticleBehaviorTest, HeightDisplacersSetTheHeightAboveTheirSurface)
{
    MakeGround(100);
    const struct {
        const char* szType;
        bool bGlobal, bHeld;
        float fSurface; // metres, at x = 4 m (sample 2)
    } cases[] = {
        {"displacer-terrain", true, true, 12.0f},        {"displacer-terrain-birth", true, false, 12.0f},
        {"displacer-water", true, true, 15.0f},          {"displacer-water-birth", false, false, 15.0f},
        {"displacer-surface", true, true, 15.0f},        {"displacer-surface-birth", true, false, 15.0f},
        {"displacer-terrain", false, true, 12.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.szType) + (c.bGlobal ? " global" : " local"));
        auto p = Placed(System(Emitter("20", c.bGlobal ? Value("global", "1") : "") +
                               Beh(c.szType, Value("bins", "a") + MinMax("distance", "0.5", "1.5")) +
                               Beh("gravity", Value("bins", "a") + Xyz("direction", 0, 0, -1) +
                                                  Value("acceleration", "10") + Value("max-velocity", "100"))),
                        4, 1, 2);
        for (int f = 0; f < 8; ++f)
            p->Step(f, f * 50);
        const float fBase = c.bGlobal ? 0.0f : 2.0f;
        for (const Particle& q : p->GetParticles()) {
            EXPECT_GE(q.heightOffset, 0.5f);
            EXPECT_LE(q.heightOffset, 1.5f);
            const float fPlaced = c.fSurface + q.heightOffset - fBase;
            if (c.bHeld || q.birthFrame == 7) {
                EXPECT_NEAR(q.pos.z, fPlaced, 1e-3f) << q.birthFrame;
            } else {
                EXPECT_LT(q.pos.z, fPlaced - 1e-3f) << q.birthFrame;
            }
        }
    }
}

// Colorize-hsb from red (hue 0) to blue (hue 240), through green (hue 120)
// half-way for the three-colour kind: each channel is interpolated over
// the life fraction and converted; the alpha byte stays.
TEST_F(ParticleBehaviorTest, ColorizeHsbTurnsTheHueOverLife)
{
    const auto colour = [](const char* szName, int h, int s, int b) {
        return std::string("<my:") + szName + " my:r=\"" + std::to_string(h) + "\" my:g=\"" + std::to_string(s) +
               "\" my:b=\"" + std::to_string(b) + "\"/>";
    };
    const auto packed = [](float h, float s, float b) {
        return (uint32_t(h) << 20) | (uint32_t(s) << 10) | uint32_t(b);
    };
    for (int nType : {1, 2}) {
        SCOPED_TRACE(nType);
        const std::string settings = Value("bins", "a") + colour("start-color-min", 0, 100, 100) +
                                     colour("start-color-max", 0, 100, 100) + colour("mid-color", 120, 100, 100) +
                                     colour("end-color", 240, 100, 50) + Value("color-type", std::to_string(nType)) +
                                     Value("mid-pos", "0.5");
        auto p = Run(Beh("colorize-hsb", settings), 20, MinMax("lifetime", "1", "1"));
        ASSERT_GT(p->GetParticleCount(), 10);
        const float fHue = (nType == 1 ? 240 : 120) * 1023 / 360, fEndHue = 240 * 1023 / 360;
        for (const Particle& q : p->GetParticles()) {
            ASSERT_EQ(q.lifetime, 20);
            const float v = float(q.age) / 20.0f;
            float h = 0, b = 1023;
            if (nType == 1) {
                h = fHue * v;
                b = 1023 + (511 - 1023) * v;
            } else if (v < 0.5f) {
                h = fHue * v / 0.5f;
            } else {
                h = fHue + (fEndHue - fHue) * (v - 0.5f) / 0.5f;
                b = 1023 + (511 - 1023) * (v - 0.5f) / 0.5f;
            }
            EXPECT_EQ(q.color & 0x00FFFFFFu, ZUB::HSBToRGB(packed(h, 1023, b)) & 0x00FFFFFFu) << "age " << q.age;
            EXPECT_EQ(q.color >> 24, 255u);
        }
        // The anchors: red at birth, green half-way for three colours.
        for (const Particle& q : p->GetParticles()) {
            if (q.age == 1) {
                EXPECT_GT((q.color >> 16) & 0xFF, 200u);
            }
            if (nType == 2 && q.age == 10) {
                EXPECT_EQ((q.color >> 8) & 0xFF, 255u);
                EXPECT_LT((q.color >> 16) & 0xFF, 4u);
                EXPECT_LT(q.color & 0xFF, 4u);
            }
        }
    }
}

// The facing kinds on a world-space particle moving along +y at (1, 1, 0)
// metres on ground rising along x: each writes
// its direction and flags at every step.
TEST_F(ParticleBehaviorTest, FacingKindsWriteTheirDirectionAndFlags)
{
    MakeGround(100, 0);
    const ZUB::Vec3F ground = m_Terrain.GetSurfaceNormalAt(ZUB::Point(100, 100, 0));
    ASSERT_LT(ground.x, -0.01f) << "the ground rises along x";
    const struct {
        std::string behavior;
        Vec3 facing;
        uint32_t nFlags;
    } cases[] = {
        {Beh("face-movement", Value("bins", "a")), {0, 1, 0}, 1},
        {Beh("face-point", Value("bins", "a") + Xyz("center", 1, 1, 5)), {0, 0, 1}, 1},
        {Beh("face-direction", Value("bins", "a") + Xyz("direction", 3, 0, 4)), {0.6f, 0, 0.8f}, 1},
        {Beh("face-terrain", Value("bins", "a")), {ground.x, ground.y, ground.z}, 1},
        {Beh("face-along-movement", Value("bins", "a")), {0, 0, 1}, 2}, // the emitter's facing stays
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.behavior);
        auto p = Placed(System(Emitter("20", Value("global", "1")) +
                               Beh("gravity", Value("bins", "a") + Xyz("direction", 0, 1, 0) + Value("acceleration", "0") +
                                                  Value("initial-velocity", "0.001") + Value("max-velocity", "1")) +
                               c.behavior),
                        1, 1, 0);
        ASSERT_TRUE(StepToFirst(*p));
        const Particle& q = p->GetParticles()[0];
        EXPECT_NEAR(q.facing.x, c.facing.x, 1e-4f);
        EXPECT_NEAR(q.facing.y, c.facing.y, 1e-4f);
        EXPECT_NEAR(q.facing.z, c.facing.z, 1e-4f);
        EXPECT_EQ(q.stepFlags, c.nFlags);
    }
}

} // namespace
