// Appearance behaviours as a particle file gives them: the size, colour,
// alpha and spin each setting gives a particle at birth and over its life.
#include "tests/ZAD/particles/parTestUtil.h"

#include <algorithm>
#include <string>
#include <vector>

#include "ZUB/core/crString.h"

using namespace ZAD::Particles;
using namespace partest; // the file builders and the fixture

namespace {

// A colour element: my:r, my:g, my:b (red, green, blue; or hue, saturation
// and brightness for colorize-hsb).
std::string Colour(const char* szName, int r, int g, int b)
{
    return std::string("<my:") + szName + " my:r=\"" + std::to_string(r) + "\" my:g=\"" + std::to_string(g) +
           "\" my:b=\"" + std::to_string(b) + "\"/>";
}
uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) { return (r << 16) | (g << 8) | b; }
uint32_t Channel(uint32_t c, int shift) { return (c >> shift) & 0xFF; }

class ParticleAppearanceTest : public ParticleTest {
protected:
    // The behaviour of the given type and settings, read from a file after
    // an emitter, in a positioned instance.
    Behavior& Read(const std::string& type, const std::string& settings)
    {
        m_pTemplate = Load(System(Emitter("20") + Beh(type, Value("bins", "a") + settings)));
        m_pLive = Live(*m_pTemplate);
        EXPECT_EQ(m_pLive->GetBehaviorCount(), 2);
        return *m_pLive->GetBehavior(1);
    }
    Particle Born(Behavior& b, uint32_t nColour = 0x80FFFFFFu)
    {
        Particle q{};
        q.color = nColour;
        b.InitParticle(q, m_Parts, m_pLive->GetBehavior(0));
        return q;
    }
    static Particle Aged(Particle q, int32_t age, int32_t life)
    {
        q.age = age;
        q.lifetime = life;
        return q;
    }
    std::unique_ptr<RenderObj> m_pTemplate, m_pLive;
    std::vector<Particle> m_Parts;
};

// Start sizes are drawn between the file's minimum and maximum, the height
// from its own range when width and height are separate; over a life of
// 20 frames the width passes its middle size at half the life (mid-spos
// 0.5) and the height at a quarter (mid-spos2 0.25), ending at the end sizes.
TEST_F(ParticleAppearanceTest, ResizeDrawsTheStartSizeInItsRangeAndFollowsItsCurve)
{
    Behavior& r = Read("resize", MinMax("start-size", "1", "3") + Value("mid-size", "5") + Value("end-size", "9") +
                                     Value("mid-spos", "0.5") + MinMax("start-size2", "10", "20") +
                                     Value("mid-size2", "30") + Value("end-size2", "40") + Value("mid-spos2", "0.25") +
                                     Value("non-square-size", "1"));
    float wLo = 1e9f, wHi = -1e9f, hLo = 1e9f, hHi = -1e9f;
    for (int i = 0; i < 300; ++i) {
        const Particle q = Born(r);
        EXPECT_EQ(q.width, q.birthWidth);
        EXPECT_EQ(q.height, q.birthHeight);
        wLo = std::min(wLo, q.width), wHi = std::max(wHi, q.width);
        hLo = std::min(hLo, q.height), hHi = std::max(hHi, q.height);
    }
    EXPECT_GE(wLo, 1.0f);
    EXPECT_LT(wLo, 1.1f);
    EXPECT_LE(wHi, 3.0f);
    EXPECT_GT(wHi, 2.9f);
    EXPECT_GE(hLo, 10.0f);
    EXPECT_LT(hLo, 10.5f);
    EXPECT_LE(hHi, 20.0f);
    EXPECT_GT(hHi, 19.5f);

    Particle born{};
    born.birthWidth = 2.0f;
    born.birthHeight = 10.0f;
    const struct {
        int age;
        float w, h;
    } cases[] = {
        {0, 2.0f, 10.0f}, {2, 2.6f, 18.0f}, {5, 3.5f, 30.0f}, {10, 5.0f, 30.0f + 10.0f * 5 / 15},
        {15, 7.0f, 30.0f + 10.0f * 10 / 15}, {20, 9.0f, 40.0f},
    };
    for (const auto& c : cases) {
        Particle q = Aged(born, c.age, 20);
        r.UpdateParticle(q, *m_pLive);
        EXPECT_NEAR(q.width, c.w, 1e-4f) << "age " << c.age;
        EXPECT_NEAR(q.height, c.h, 1e-4f) << "age " << c.age;
    }
}

// Without separate sizes the height is the width, at birth and over life.
TEST_F(ParticleAppearanceTest, ASquareResizeKeepsTheHeightAtTheWidth)
{
    Behavior& r = Read("resize", MinMax("start-size", "1", "3") + Value("end-size", "7") + MinMax("start-size2", "50", "60"));
    for (int i = 0; i < 20; ++i) {
        Particle q = Born(r);
        EXPECT_EQ(q.height, q.width);
        q = Aged(q, 10, 20);
        r.UpdateParticle(q, *m_pLive);
        EXPECT_NEAR(q.width, (q.birthWidth + 7.0f) / 2, 1e-4f);
        EXPECT_EQ(q.height, q.width);
    }
}

// Each channel of the start colour lies between the two start colours
// (red and blue spread, green fixed); the particle keeps its alpha.
// Over life, two colours go from the start colour to the end colour, three
// pass the middle colour at mid-pos; colour-type 0 and endless particles
// keep the start colour.
TEST_F(ParticleAppearanceTest, ColorizeDrawsEachChannelInItsRangeAndBlendsOverLife)
{
    const std::string range = Colour("start-color-min", 10, 100, 200) + Colour("start-color-max", 50, 100, 250) +
                              Colour("mid-color", 100, 100, 100) + Colour("end-color", 200, 0, 50) +
                              Value("mid-pos", "0.5");
    Behavior& c2 = Read("colorize", range + Value("color-type", "2"));
    uint32_t lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
    for (int i = 0; i < 300; ++i) {
        const Particle q = Born(c2);
        EXPECT_EQ(q.baseColor >> 24, 0xFFu);
        EXPECT_EQ(q.color >> 24, 0x80u);
        EXPECT_EQ(q.color & 0xFFFFFF, q.baseColor & 0xFFFFFF);
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], Channel(q.baseColor, 16 - 8 * k));
            hi[k] = std::max(hi[k], Channel(q.baseColor, 16 - 8 * k));
        }
    }
    const uint32_t least[3] = {10, 100, 200}, most[3] = {50, 100, 250};
    for (int k = 0; k < 3; ++k) {
        EXPECT_GE(lo[k], least[k]) << k;
        EXPECT_LE(lo[k], least[k] + 1) << k;
        EXPECT_LE(hi[k], most[k]) << k;
        EXPECT_GE(hi[k] + 1, most[k]) << k;
    }

    Particle base{};
    base.baseColor = 0xFF000000u | Rgb(20, 100, 220);
    base.color = 0x40000000u;
    const struct {
        int age, life;
        uint32_t rgb;
    } three[] = {
        {0, 20, Rgb(20, 100, 220)},  {5, 20, Rgb(60, 100, 160)}, {10, 20, Rgb(100, 100, 100)},
        {15, 20, Rgb(150, 50, 75)},  {20, 20, Rgb(200, 0, 50)},  {7, 0, Rgb(20, 100, 220)},
    };
    for (const auto& c : three) {
        Particle q = Aged(base, c.age, c.life);
        c2.UpdateParticle(q, *m_pLive);
        EXPECT_EQ(q.color, 0x40000000u | c.rgb) << std::hex << "age " << c.age << " of " << c.life;
    }

    Behavior& c1 = Read("colorize", range + Value("color-type", "1"));
    Particle q = Aged(base, 10, 20);
    c1.UpdateParticle(q, *m_pLive);
    EXPECT_EQ(q.color, 0x40000000u | Rgb(110, 50, 135)) << std::hex << q.color;
    q = Aged(base, 20, 20);
    c1.UpdateParticle(q, *m_pLive);
    EXPECT_EQ(q.color, 0x40000000u | Rgb(200, 0, 50)) << std::hex << q.color;

    Behavior& c0 = Read("colorize", range + Value("color-type", "0"));
    q = Aged(base, 10, 20);
    c0.UpdateParticle(q, *m_pLive);
    EXPECT_EQ(q.color, 0x40000000u | Rgb(20, 100, 220)) << std::hex << q.color;
}

// Hue, saturation and brightness are drawn each in its own range: a start
// colour of hue 120 at full saturation and brightness is pure green, and
// with brightness from 50 to 100 % the packed fields stay in range.
TEST_F(ParticleAppearanceTest, ColorizeHsbDrawsHueSaturationAndBrightnessInTheirRanges)
{
    Behavior& green = Read("colorize-hsb", Colour("start-color-min", 120, 100, 100) +
                                               Colour("start-color-max", 120, 100, 100) + Value("color-type", "1"));
    Particle q = Born(green);
    EXPECT_EQ(q.baseColor, PackHsb(120, 100, 100));
    EXPECT_EQ(q.color >> 24, 0x80u);
    EXPECT_LE(Channel(q.color, 16), 1u) << std::hex << q.color;
    EXPECT_EQ(Channel(q.color, 8), 255u) << std::hex << q.color;
    EXPECT_LE(Channel(q.color, 0), 1u) << std::hex << q.color;

    Behavior& spread = Read("colorize-hsb", Colour("start-color-min", 60, 20, 50) +
                                                Colour("start-color-max", 240, 20, 100) + Value("color-type", "1"));
    uint32_t lo[3] = {1023, 1023, 1023}, hi[3] = {0, 0, 0};
    for (int i = 0; i < 300; ++i) {
        q = Born(spread);
        for (int k = 0; k < 3; ++k) {
            const uint32_t f = (q.baseColor >> (20 - 10 * k)) & 0x3FF;
            lo[k] = std::min(lo[k], f), hi[k] = std::max(hi[k], f);
        }
    }
    const uint32_t hueLo = 60 * 1023 / 360, hueHi = 240 * 1023 / 360, sat = 20 * 1023 / 100;
    // Both ends of each range are approached (within 5 % of the range).
    EXPECT_GE(lo[0], hueLo);
    EXPECT_LT(lo[0], hueLo + 26);
    EXPECT_LE(hi[0], hueHi);
    EXPECT_GT(hi[0], hueHi - 26);
    EXPECT_EQ(lo[1], sat);
    EXPECT_EQ(hi[1], sat);
    EXPECT_GE(lo[2], 511u);
    EXPECT_LT(lo[2], 511u + 26);
    EXPECT_LE(hi[2], 1023u);
    EXPECT_GT(hi[2], 1023u - 26);
}

// The fade times read in seconds become frames at zad.ParticlesFPS (8):
// half a second each way is 4 frames, so a particle born with a fade-in
// starts transparent, reaches the fade-in alpha after 4 frames, and fades
// out over its last 4.
TEST_F(ParticleAppearanceTest, FadeTimesAndAlphasComeFromTheFile)
{
    Behavior& f = Read("fade-in-out", Value("fade-in-time", "0.5") + Value("fade-out-time", "0.5") +
                                          Value("fade-in-alpha", "200") + Value("fade-out-alpha", "100"));
    Particle q = Born(f, 0xFF123456u);
    EXPECT_EQ(q.color, 0x00123456u);
    const struct {
        int age;
        uint32_t alpha;
    } cases[] = {{2, 100}, {4, 200}, {10, 150}, {16, 100}, {18, 50}};
    for (const auto& c : cases) {
        Particle a = Aged(q, c.age, 20);
        f.UpdateParticle(a, *m_pLive);
        EXPECT_EQ(a.color, (c.alpha << 24) | 0x123456u) << "age " << c.age;
    }
    Behavior& none = Read("fade-in-out", Value("fade-in-alpha", "200") + Value("fade-out-alpha", "100"));
    EXPECT_EQ(Born(none, 0xFF123456u).color, 0xC8123456u);
}

// Spin speeds in turns a minute: the start speed is drawn in its range
// (10 to 20 turns a minute, 60 to 120 degrees a second) and the speed
// changes by the end speed minus the start speed over the life.
TEST_F(ParticleAppearanceTest, RotateDrawsItsStartSpeedInRange)
{
    Behavior& r = Read("rotate", MinMax("start-rpm", "10", "20") + MinMax("end-rpm", "30", "30"));
    float lo = 1e9f, hi = -1e9f;
    for (int i = 0; i < 300; ++i) {
        const Particle q = Born(r);
        EXPECT_NEAR(q.rotationChange, 180.0f - q.angularSpeed, 1e-3f);
        lo = std::min(lo, q.angularSpeed), hi = std::max(hi, q.angularSpeed);
    }
    EXPECT_GE(lo, 60.0f);
    EXPECT_LT(lo, 62.0f);
    EXPECT_LE(hi, 120.0f);
    EXPECT_GT(hi, 118.0f);
}

// A particle can be updated past the end of its life: a rename whose new
// bins have an emanate without a source marks the particle to die (age
// past its lifetime) before the updates listed after the rename run on it.
// Its colour then runs past the end colour and is held at the end of each
// range: from black to full brightness, a particle twice its life old is
// at full brightness, not wrapped into another colour.
TEST_F(ParticleAppearanceTest, ColorizeHsbPastTheEndOfLifeHoldsEachFieldAtItsLimit)
{
    Behavior& c = Read("colorize-hsb", Colour("start-color-min", 0, 100, 0) + Colour("start-color-max", 0, 100, 0) +
                                           Colour("end-color", 0, 100, 100) + Value("color-type", "1"));
    Particle q = Born(c);
    EXPECT_EQ(q.color & 0xFFFFFFu, 0u) << "black at birth";
    for (int32_t age : {1, 2, 3}) {
        Particle a = Aged(q, age, 1);
        c.UpdateParticle(a, *m_pLive);
        EXPECT_EQ(a.color >> 24, 0x80u);
        EXPECT_GE(Channel(a.color, 16), 254u) << std::hex << a.color << " at age " << age;
        EXPECT_LE(Channel(a.color, 8), 1u) << std::hex << a.color << " at age " << age;
        EXPECT_LE(Channel(a.color, 0), 1u) << std::hex << a.color << " at age " << age;
    }
}

} // namespace
