// Behaviour families on particles stepped by an instance.
#include "tests/ZAD/particles/parTestUtil.h"

#include <algorithm>
#include <cmath>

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

} // namespace
