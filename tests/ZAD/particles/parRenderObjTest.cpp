#include "ZAD/particles/parRenderObj.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/ZAD/particles/parTestUtil.h"

namespace {

using namespace ZAD::Particles;
using partest::Beh;
using partest::MinMax;
using partest::System;
using partest::Value;
using partest::Xyz;

class ParticleStepTest : public partest::ParticleTest {};

// The five updates that touch only their own particle, for bin a, after an
// emitter that emits nothing (the particles are placed by hand).
std::string OwnParticleUpdates()
{
    return Beh("emitter", Value("bins", "a") + Value("max-live-count", "0")) +
           Beh("gravity", Value("bins", "a") + Xyz("direction", 0, 0, -1) + Value("acceleration", "2") +
                              Value("max-velocity", "3")) +
           Beh("friction", Value("bins", "a") + Value("acceleration", "0.9")) +
           Beh("resize", Value("bins", "a") + MinMax("start-size", "1", "1") + Value("end-size", "3")) +
           Beh("fade-in-out", Value("bins", "a") + Value("fade-in-time", "1") + Value("fade-out-time", "1") +
                                  Value("fade-in-alpha", "200") + Value("fade-out-alpha", "100")) +
           Beh("rotate", Value("bins", "a") + MinMax("start-rpm", "10", "10") + MinMax("end-rpm", "20", "20"));
}

Particle Placed(int i)
{
    Particle p{};
    p.pos = {float(i) * 0.5f, float(i % 7), 1.0f};
    p.vel = {0.25f * float(i % 3), -0.5f, 0.1f * float(i % 5)};
    p.width = p.height = p.birthWidth = p.birthHeight = 1.0f;
    p.angularSpeed = float(i % 11);
    p.rotationChange = 30.0f;
    p.color = 0x80FFFFFFu;
    p.lifetime = i % 4 == 0 ? 0 : 3 + i % 13; // some never die, the others at different steps
    p.age = i % 3;
    p.bins = i % 5 == 0 ? 2u : 1u; // bin b: no update acts on it
    p.emitterIndex = 0;
    return p;
}

// Particles updated a run at a time end every step exactly as the ones a
// system updates one by one (the same system with an update that touches
// other particles, here one that matches no particle's bins): the same
// particles, in the same order, with the same values, dying at the same
// steps.
TEST_F(ParticleStepTest, UpdatesInRunsMatchUpdatesOneByOne)
{
    auto pRuns = Load(System(OwnParticleUpdates()), "Particles/runs.par.xml");
    auto pSingly = Load(System(OwnParticleUpdates() + Beh("rename", Value("bins", "i"))), "Particles/singly.par.xml");
    ASSERT_TRUE(pRuns && pSingly);
    for (int32_t i = 1; i < pRuns->GetBehaviorCount(); ++i)
        EXPECT_TRUE(pRuns->GetBehavior(i)->UpdatesAlone()) << pRuns->GetBehavior(i)->GetXmlName();
    EXPECT_FALSE(pSingly->GetBehavior(pSingly->GetBehaviorCount() - 1)->UpdatesAlone());
    auto a = Live(*pRuns);
    auto b = Live(*pSingly);
    for (int i = 0; i < 300; ++i) {
        a->GetParticles().push_back(Placed(i));
        b->GetParticles().push_back(Placed(i));
    }
    for (int32_t f = 1; f <= 24; ++f) {
        ASSERT_TRUE(a->Step(f, f * 50));
        ASSERT_TRUE(b->Step(f, f * 50));
        const std::vector<Particle>& x = a->GetParticles();
        const std::vector<Particle>& y = b->GetParticles();
        ASSERT_EQ(x.size(), y.size()) << "step " << f;
        for (size_t i = 0; i < x.size(); ++i) {
            SCOPED_TRACE("step " + std::to_string(f) + " particle " + std::to_string(i));
            EXPECT_EQ(x[i].pos.x, y[i].pos.x);
            EXPECT_EQ(x[i].pos.y, y[i].pos.y);
            EXPECT_EQ(x[i].pos.z, y[i].pos.z);
            EXPECT_EQ(x[i].vel.z, y[i].vel.z);
            EXPECT_EQ(x[i].vel.x, y[i].vel.x);
            EXPECT_EQ(x[i].width, y[i].width);
            EXPECT_EQ(x[i].angle, y[i].angle);
            EXPECT_EQ(x[i].angularSpeed, y[i].angularSpeed);
            EXPECT_EQ(x[i].color, y[i].color);
            EXPECT_EQ(x[i].age, y[i].age);
            EXPECT_EQ(x[i].lifetime, y[i].lifetime);
            EXPECT_EQ(x[i].stepFlags, y[i].stepFlags);
        }
    }
    // Particles died on the way and others lived on.
    EXPECT_LT(a->GetParticles().size(), 300u);
    EXPECT_GT(a->GetParticles().size(), 70u);
}

// A shut-down system stops emitting; its endless particles die at the next
// step, and when lives are cut, no particle keeps more than the shutdown
// time (1.5 s, 30 steps at 20 a second) of life; without cutting, particles
// of a limited life keep all of it.
TEST_F(ParticleStepTest, ShutdownLeavesAtMostTheShutdownTimeOfLife)
{
    const struct {
        int32_t life, age;
        bool bCut;
        int32_t lifeAfter, ageAfter;
    } cases[] = {
        {0, 5, false, 1, 1},    {0, 5, true, 1, 1},      // endless: dies at the next step
        {100, 10, true, 100, 70}, {100, 10, false, 100, 10}, // 30 steps left, or all 90
        {100, 80, true, 100, 80},                         // already within the last 30 steps
        {30, 0, true, 30, 0},   {31, 0, true, 31, 1},     // a life of exactly the shutdown time is kept
    };
    auto templ = Load(System(Beh("emitter", Value("bins", "a") + Value("max-live-count", "0"))));
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.life) + "/" + std::to_string(c.age) + (c.bCut ? " cut" : ""));
        auto p = Live(*templ);
        Particle q{};
        q.lifetime = c.life;
        q.age = c.age;
        p->GetParticles().push_back(q);
        p->Shutdown(c.bCut);
        EXPECT_EQ(p->GetParticles()[0].lifetime, c.lifeAfter);
        EXPECT_EQ(p->GetParticles()[0].age, c.ageAfter);
    }
}

} // namespace
