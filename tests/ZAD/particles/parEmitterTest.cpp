// The emitter as a particle file sets it up: its render settings, the
// values of the particles it makes, and how many it makes a second.
#include "tests/ZAD/particles/parTestUtil.h"

#include <algorithm>
#include <string>

using namespace ZAD::Particles;
using namespace partest; // the file builders and the fixture

namespace {

class ParticleEmitterTest : public ParticleTest {
protected:
    const EmitterRenderSettings& SettingsOf(const std::string& emitterSettings)
    {
        m_pTemplate = Load(System(Beh("emitter", Value("max-live-count", "10") + emitterSettings)));
        EXPECT_EQ(m_pTemplate->GetBehaviorCount(), 1);
        return *m_pTemplate->GetBehavior(0)->GetRenderSettings();
    }
    // Particles made in the first second (20 steps at 20 a second).
    int FirstSecond(const std::string& emitterSettings)
    {
        m_pTemplate = Load(System(Beh("emitter", Value("max-live-count", "100000") + emitterSettings)));
        auto p = Live(*m_pTemplate);
        for (int f = 0; f < 20; ++f)
            p->Step(f, f * 50);
        return p->GetParticleCount();
    }
    std::unique_ptr<RenderObj> m_pTemplate;
};

// Every render setting comes from its own element; a file that names none
// keeps the defaults.
TEST_F(ParticleEmitterTest, RenderSettingsComeFromTheirElements)
{
    const EmitterRenderSettings& all =
        SettingsOf(Value("texture", "Particles/smoke.dds") + Value("normalmap", "Particles/smoke_n.dds") +
                   Value("shader", "blend-and-add") + Value("tex-frames-x", "4") + Value("tex-frames-y", "3") +
                   Value("global", "1") + Value("draw-order", "7") + Value("view-dependent-opacity", "1") +
                   Value("simul-fps", "25") + Value("depth-write", "1") + Value("alpha-test-value", "33") +
                   Value("softness", "5"));
    EXPECT_EQ(all.texture, "Particles/smoke.dds");
    EXPECT_EQ(all.normalMap, "Particles/smoke_n.dds");
    EXPECT_EQ(all.blendMode, 2);
    EXPECT_EQ(all.framesAcross, 4);
    EXPECT_EQ(all.framesDown, 3);
    EXPECT_TRUE(all.global);
    EXPECT_EQ(all.drawOrder, 7);
    EXPECT_TRUE(all.viewDependentOpacity);
    EXPECT_EQ(all.simulFps, 25);
    EXPECT_TRUE(all.depthWrite);
    EXPECT_EQ(all.alphaTest, 33);
    EXPECT_EQ(all.softness, 5);

    const EmitterRenderSettings& none = SettingsOf("");
    EXPECT_EQ(none.texture, "");
    EXPECT_EQ(none.normalMap, "");
    EXPECT_EQ(none.blendMode, 0);
    EXPECT_EQ(none.framesAcross, -1);
    EXPECT_EQ(none.framesDown, -1);
    EXPECT_FALSE(none.global);
    EXPECT_EQ(none.drawOrder, 0);
    EXPECT_FALSE(none.viewDependentOpacity);
    EXPECT_FALSE(none.depthWrite);
    EXPECT_EQ(none.alphaTest, 10);
    EXPECT_EQ(none.softness, 0);

    // Flags are on for 1 only.
    const EmitterRenderSettings& two = SettingsOf(Value("global", "2") + Value("view-dependent-opacity", "2") +
                                                  Value("depth-write", "2"));
    EXPECT_FALSE(two.global);
    EXPECT_FALSE(two.viewDependentOpacity);
    EXPECT_FALSE(two.depthWrite);
}

// A new particle's lifetime, size, alpha and start angle are drawn in the
// emitter's ranges, at the emitter's place.
TEST_F(ParticleEmitterTest, NewParticlesTakeTheirValuesFromTheEmittersRanges)
{
    m_pTemplate = Load(System(Beh("emitter", Value("max-live-count", "1000") + Value("parts-per-sec", "400") +
                                                 MinMax("lifetime", "1", "2") + MinMax("size", "2", "4") +
                                                 MinMax("alpha", "100", "200") + MinMax("start-angle", "10", "50") +
                                                 Xyz("pos", 1, 2, 3))));
    auto p = Live(*m_pTemplate);
    p->Step(0, 0);
    ASSERT_EQ(p->GetParticleCount(), 20);
    p->Step(1, 50);
    ASSERT_GT(p->GetParticleCount(), 20);
    int lifeLo = 1 << 30, lifeHi = 0;
    float sizeLo = 1e9f, sizeHi = 0.0f;
    for (const Particle& q : p->GetParticles()) {
        if (q.birthFrame != 0)
            continue;
        EXPECT_GE(q.lifetime, 20);
        EXPECT_LE(q.lifetime, 40);
        lifeLo = std::min(lifeLo, q.lifetime), lifeHi = std::max(lifeHi, q.lifetime);
        EXPECT_GE(q.width, 2.0f);
        EXPECT_LE(q.width, 4.0f);
        EXPECT_EQ(q.height, q.width);
        sizeLo = std::min(sizeLo, q.width), sizeHi = std::max(sizeHi, q.width);
        EXPECT_GE(q.color >> 24, 100u);
        EXPECT_LE(q.color >> 24, 200u);
        EXPECT_EQ(q.color & 0xFFFFFFu, 0xFFFFFFu);
        EXPECT_GE(q.angle, 10.0f);
        EXPECT_LE(q.angle, 50.0f);
        EXPECT_EQ(q.pos.x, 1.0f);
        EXPECT_EQ(q.pos.y, 2.0f);
        EXPECT_EQ(q.pos.z, 3.0f);
    }
    EXPECT_LT(lifeLo, 26);
    EXPECT_GT(lifeHi, 34);
    EXPECT_LT(sizeLo, 2.5f);
    EXPECT_GT(sizeHi, 3.5f);
}

// An emitter whose particles would fill more than 12 steps' worth (lifetime
// in frames x particles a second / steps a second > 12) follows the
// manager's density times the scripts' detail, but makes at least 12
// steps' worth a lifetime; one at exactly 12 keeps its own rate.
TEST_F(ParticleEmitterTest, DenseEmittersFollowTheDensityTimesTheDetail)
{
    const struct {
        const char *szPerSec, *szLife;
        int density, detail, expected;
    } cases[] = {
        {"200", "1", 100, 1000, 200}, {"200", "1", 50, 1000, 100}, {"200", "1", 100, 500, 100},
        {"200", "1", 200, 1000, 400}, {"200", "1", 1, 1000, 12},   // at least 12 steps' worth: 20 x 12 / 20
        {"12", "1", 200, 1000, 12},                                // 20 frames x 12 / 20 = 12: not dense
        {"13", "1", 200, 1000, 26},                                // 13: dense
        {"200", "0", 10, 1000, 200},                               // endless particles: never dense
    };
    for (const auto& c : cases) {
        SetDensity(100);
        SetDetail(1000);
        m_pTemplate = Load(System(Beh("emitter", Value("max-live-count", "100000") + Value("parts-per-sec", c.szPerSec) +
                                                     MinMax("lifetime", c.szLife, c.szLife))));
        auto p = Live(*m_pTemplate);
        SetDensity(c.density);
        SetDetail(c.detail);
        for (int f = 0; f < 20; ++f)
            p->Step(f, f * 50);
        EXPECT_EQ(p->GetParticleCount(), c.expected)
            << c.szPerSec << " a second, life " << c.szLife << ", density " << c.density << ", detail " << c.detail;
    }
}

// A behaviour with a period acts in the same window of every period: an
// emitter on from time-start to time-stop of each second, counted from the
// start of the period.
TEST_F(ParticleEmitterTest, APeriodicEmitterActsInTheSameWindowOfEachPeriod)
{
    const struct {
        const char* szStart;
        int first, last; // frames of each second with a new particle
    } cases[] = {{"0", 0, 9}, {"0.25", 5, 9}};
    for (const auto& c : cases) {
        m_pTemplate = Load(System(Emitter("20", Value("time-start", c.szStart) + Value("time-stop", "0.5") +
                                                    Value("time-period", "1"))));
        auto p = Live(*m_pTemplate);
        for (int f = 0; f < 60; ++f) {
            const int before = p->GetParticleCount();
            p->Step(f, f * 50);
            const bool bOn = f % 20 >= c.first && f % 20 <= c.last;
            EXPECT_EQ(p->GetParticleCount() - before, bOn ? 1 : 0) << "start " << c.szStart << ", frame " << f;
        }
    }
}

// The fraction of a particle a second carries over when the manager's
// density changes while a system runs: a 2.5-a-second emitter still makes
// 2.5 a second on average (5 every 2 seconds).
TEST_F(ParticleEmitterTest, ARateWithAFractionKeepsItAfterADensityChange)
{
    m_pTemplate = Load(System(Emitter("2.5")));
    auto p = Live(*m_pTemplate);
    int f = 0;
    for (; f < 20; ++f)
        p->Step(f, f * 50);
    SetDensity(50);
    int perTwoSeconds[2] = {};
    for (int k = 0; k < 2; ++k) {
        const int before = p->GetParticleCount();
        for (const int end = f + 40; f < end; ++f)
            p->Step(f, f * 50);
        perTwoSeconds[k] = p->GetParticleCount() - before;
    }
    EXPECT_EQ(perTwoSeconds[0], 5);
    EXPECT_EQ(perTwoSeconds[1], 5);
}

} // namespace
