// Reading ".par.xml" files, naming templates, the live set, reloading and
// the tick.
#include "tests/ZAD/particles/parTestUtil.h"
#include "tests/ZAD/device/reTestDevice.h"

#include <algorithm>
#include <fstream>

using namespace ZAD::Particles;
using partest::Beh;
using partest::Emitter;
using partest::System;
using partest::Value;

namespace {

// Checks the particle system from XML text to moving particles. Some tests write files to the
// temporary folder, load them as named templates, create instances by name and drive them with
// Tick. Others build one template straight from text with Load and step a copy by hand. In the
// manager's path the order matters: the template is loaded before an instance is created, and the
// instance is given a transform before Tick will step it. Expected counts rest on 20 steps a
// second, so one step is 50 ms.
class ParticleManagerTest : public partest::ParticleTest {};

TEST_F(ParticleManagerTest, ThirtyFiveBehaviourTypesAreRegistered)
{
    // The list is compared whole and in order, so a newly registered type must be added here at
    // its alphabetical place.
    const std::vector<std::string> expected = {
        "colorize", "colorize-hsb", "displacer-circle", "displacer-circle-regular", "displacer-line",
        "displacer-poly-line", "displacer-sphere", "displacer-surface", "displacer-surface-birth",
        "displacer-terrain", "displacer-terrain-birth", "displacer-water", "displacer-water-birth", "emanate",
        "emitter", "face-along-const-dir", "face-along-movement", "face-direction", "face-movement", "face-point",
        "face-terrain", "fade-in-out", "friction", "gravity", "gravity-well", "random-speed", "random-speed-spray",
        "rename", "resize", "rotate", "terrain-gradient-velocity", "texture-animation", "texture-pick-frame",
        "tornado", "wind"};
    EXPECT_EQ(GetRegisteredBehaviors(), expected);
    for (const std::string& name : expected) {
        // CreateBehavior hands over ownership, so the pointer goes straight into a unique_ptr.
        std::unique_ptr<ZAD::Particles::Behavior> p(CreateBehavior(name.c_str()));
        ASSERT_TRUE(p) << name;
        EXPECT_EQ(p->GetXmlName(), name);
    }
    // A name must match in full: "displacer" is only the start of several registered names and
    // gives null.
    EXPECT_EQ(CreateBehavior("displacer"), nullptr);
}

TEST_F(ParticleManagerTest, FilesAreNamedByLowerCasedPathAndRainIsMarked)
{
    const std::string text = System(Emitter("20"));
    m_Tmp.Write("Particles/Fire/Torch.par.xml", text);
    m_Tmp.Write("Particles/rain_heavy.par.xml", text);
    m_Tmp.Write("Particles/drain.par.xml", text);
    auto* pLoader = CreateParticleLoader();
    pLoader->Init();
    // The loader works in slices, and the templates looked up below are there only once it has
    // been stepped to the end.
    while (!pLoader->IsDone())
        pLoader->Step();
    delete pLoader;

    EXPECT_TRUE(HasParticleSystem("particles/fire/torch"));
    // Only the stored name is lower-cased, not the name asked for, so a caller must pass lower
    // case itself.
    EXPECT_FALSE(HasParticleSystem("Particles/Fire/Torch"));
    struct Case {
        const char* szName;
        // The name "drain" contains "rain" without starting with it, so a plain substring search
        // for the mark would fail here.
        bool bRain;
    } cases[] = {{"particles/rain_heavy", true}, {"particles/drain", false}, {"particles/fire/torch", false}};
    for (const Case& c : cases) {
        IRenderObj* p = CreateInstance(c.szName);
        ASSERT_NE(p, nullptr) << c.szName;
        EXPECT_EQ(p->IsRain(), c.bRain) << c.szName;
        EXPECT_EQ(p->GetBehaviorCount(), 1);
        p->Release();
    }
    // Release does not take an instance out of the live set at once. All three still count until
    // the next Tick sweeps them, even one that advances no time.
    EXPECT_EQ(GetLiveCount(), 3u);
    EXPECT_EQ(CreateInstance("particles/none"), nullptr);
    Tick(0);
    EXPECT_EQ(GetLiveCount(), 0u);
}

TEST_F(ParticleManagerTest, UnknownTypeStopsTheFileAndKeepsEarlierBehaviours)
{
    std::unique_ptr<RenderObj> p;
    const std::string log = zadtest::LogOf([&] {
        p = Load(System(Emitter("20") + Beh("friction", Value("acceleration", "0.5")) + Beh("no-such-type", "") +
                        Beh("gravity", "")));
    });
    const size_t nLine = log.find("Particles/t.par.xml(0): ");
    // The second search starts at the file prefix, so the message has to come after the file's
    // name in the log.
    ASSERT_NE(nLine, std::string::npos) << log;
    EXPECT_NE(log.find("Invalid behavior", nLine), std::string::npos) << log;
    // Reading stops at the unknown type: the emitter and friction before it stay, and the valid
    // gravity after it is never added.
    ASSERT_EQ(p->GetBehaviorCount(), 2);
    EXPECT_STREQ(p->GetBehavior(0)->GetXmlName(), "emitter");
    EXPECT_STREQ(p->GetBehavior(1)->GetXmlName(), "friction");
}

TEST_F(ParticleManagerTest, MalformedXmlKeepsWhatWasReadAndSettingsOutsideBehavioursAreIgnored)
{
    // The rate of 99 stands outside any behaviour, and the friction's acceleration element is
    // never closed. Only the complete emitter survives, with its own rate of 20, and the half-read
    // friction is dropped.
    auto p = Load("<my:particle-system>" + Value("parts-per-sec", "99") + Emitter("20") +
                  Beh("friction", "<my:acceleration my:value=\"0.5\">"));
    ASSERT_EQ(p->GetBehaviorCount(), 1);
    EXPECT_EQ(static_cast<PlainEmitter*>(p->GetBehavior(0))->m_PartsPerSec, 20.0f);
    // A missing file gives an empty template.
    std::unique_ptr<RenderObj> pMissing(LoadParticleFile("Particles/missing.par.xml"));
    EXPECT_EQ(pMissing->GetBehaviorCount(), 0);
}

TEST_F(ParticleManagerTest, AbsurdValuesAreClamped)
{
    auto p = Load(System(Beh("emitter", Value("max-live-count", "-5") + Value("parts-per-sec", "900000") +
                                                 Value("simul-fps", "0") + Value("draw-order", "99") +
                                                 partest::MinMax("alpha", "-20", "9999") +
                                                 partest::MinMax("lifetime", "-7", "1e5"))));
    auto* e = static_cast<PlainEmitter*>(p->GetBehavior(0));
    EXPECT_EQ(e->m_MaxLiveCount, 0);
    EXPECT_EQ(e->m_PartsPerSec, PlainEmitter::kMaxRate);
    EXPECT_EQ(e->m_Settings.simulFps, 1);
    // The system takes its step rate from its emitter, so the clamp from 0 to 1 must reach it too.
    EXPECT_EQ(p->GetSimulFps(), 1);
    EXPECT_EQ(e->m_Settings.drawOrder, 10);
    EXPECT_EQ(e->m_AlphaMin, 0);
    EXPECT_EQ(e->m_AlphaMax, 255);
    EXPECT_EQ(e->m_LifeMin, 0);
    // Only the sign is pinned: the large upper lifetime must not wrap to zero or below when it is
    // stored.
    EXPECT_GT(e->m_LifeMax, 0);
}

// NaN, infinite and huge values are refused: the file's system is left
// without behaviours and a line names the file, the attribute and the
// element.
TEST_F(ParticleManagerTest, NonFiniteAndHugeValuesRefuseTheFile)
{
    // The bad value sits in a min, a max or a plain value, so all three attributes are covered.
    // Finite numbers can be refused too: 1.5e7 is, while the 900000 of the clamping test is only
    // clamped.
    const struct {
        std::string m_Settings;
        const char* m_szLogged;
    } cases[] = {
        {Value("parts-per-sec", "1e30"), "my:value=\"1e30\" of <my:parts-per-sec>"},
        {Value("time-start", "nan"), "my:value=\"nan\" of <my:time-start>"},
        {partest::MinMax("lifetime", "-7", "-inf"), "my:max=\"-inf\" of <my:lifetime>"},
        {partest::MinMax("size", "1.5e7", "1"), "my:min=\"1.5e7\" of <my:size>"},
    };
    for (const auto& c : cases) {
        std::unique_ptr<RenderObj> p;
        const std::string log =
            zadtest::LogOf([&] { p = Load(System(Emitter("20") + Beh("emitter", Value("parts-per-sec", "5") + c.m_Settings))); });
        ASSERT_TRUE(p);
        // A count of 0 means that the sound first emitter goes as well, unlike the unknown type
        // above, which keeps what came before it.
        EXPECT_EQ(p->GetBehaviorCount(), 0) << c.m_szLogged;
        EXPECT_NE(log.find("Particle file Particles/t.par.xml refused: Bad Particle Value -> "), std::string::npos) << log;
        EXPECT_NE(log.find(c.m_szLogged), std::string::npos) << log;
    }
}

TEST_F(ParticleManagerTest, FilesBeyondEightyBehavioursAreCut)
{
    std::string many = Emitter("20");
    // One emitter and 100 frictions make 101 behaviours, well past the limit.
    for (int i = 0; i < 100; ++i)
        many += Beh("friction", Value("acceleration", "1"));
    auto p = Load(System(many));
    EXPECT_EQ(p->GetBehaviorCount(), RenderObj::kMaxBehaviors);
}

// Emitted per step at 20 frames per second, from frame count 0.
std::vector<int> EmittedPerStep(partest::ParticleTest& t, RenderObj& templ, int steps)
{
    (void)t;
    // Stepping a clone leaves the template untouched, so one template can be measured again from
    // frame 0.
    std::unique_ptr<RenderObj> p(static_cast<RenderObj*>(templ.Clone()));
    p->SetTransform(Mat4{}, Mat4{});
    std::vector<int> out;
    for (int f = 0; f < steps; ++f) {
        const int before = p->GetParticleCount();
        p->Step(f, f * 50);
        // This is the net change, so it equals the number emitted only as long as no particle dies
        // during the run.
        out.push_back(p->GetParticleCount() - before);
    }
    return out;
}

TEST_F(ParticleManagerTest, EmissionRatesSpreadOverEachSecond)
{
    auto p20 = Load(System(Emitter("20")));
    EXPECT_EQ(EmittedPerStep(*this, *p20, 4), (std::vector<int>{1, 1, 1, 1}));
    auto p30 = Load(System(Emitter("30")));
    // 30 a second over 20 steps is 1.5 a step, which comes out as 1 and 2 in turn.
    EXPECT_EQ(EmittedPerStep(*this, *p30, 4), (std::vector<int>{1, 2, 1, 2}));

    auto p25 = Load(System(Emitter("2.5")));
    const std::vector<int> steps = EmittedPerStep(*this, *p25, 60);
    int perSecond[3] = {};
    for (int f = 0; f < 60; ++f)
        perSecond[f / 20] += steps[f];
    // 2.5 a second for three seconds is 7.5 particles. They arrive as 3, 2 and 3, so the fraction
    // carries over from one second to the next.
    EXPECT_EQ(perSecond[0], 3);
    EXPECT_EQ(perSecond[1], 2);
    EXPECT_EQ(perSecond[2], 3);
    EXPECT_EQ(steps[0] + steps[20] + steps[40], 0);

    // A rate alone is not enough: without max-live-count the emitter emits nothing.
    auto pNoMax = Load(System(Beh("emitter", Value("parts-per-sec", "20"))));
    EXPECT_EQ(EmittedPerStep(*this, *pNoMax, 4), (std::vector<int>{0, 0, 0, 0}));
}

TEST_F(ParticleManagerTest, TimeStartDelaysTheEmitterByItsFrames)
{
    auto p = Load(System(Emitter("20", Value("time-start", "2"))));
    // Two seconds are 40 steps, numbered 0 to 39, so the first particle is due at step 40. Running
    // 42 steps keeps that one in range.
    const std::vector<int> steps = EmittedPerStep(*this, *p, 42);
    EXPECT_EQ(std::count(steps.begin(), steps.begin() + 40, 0), 40);
    EXPECT_EQ(steps[40], 1);
}

TEST_F(ParticleManagerTest, ThinningKeepsAnEvenShare)
{
    auto templ = Load(System(Emitter("160")));
    auto p = Live(*templ);
    p->Step(0, 0);
    // 160 a second over 20 steps gives 8 particles in the first step.
    ASSERT_EQ(p->GetParticleCount(), 8);
    for (int i = 0; i < 8; ++i)
        p->GetParticles()[i].birthFrame = i + 1;
    // Keeps 1 of every 2. The birth frames 1 to 8 serve as labels, and 2, 4, 6 and 8 must remain,
    // in order.
    p->ThinParticles(1, 2);
    ASSERT_EQ(p->GetParticleCount(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(p->GetParticles()[i].birthFrame, 2 * (i + 1));
    // The emitter keeps its own live count, which has to fall with the particles removed outside
    // its update.
    EXPECT_EQ(static_cast<PlainEmitter*>(p->GetBehavior(0))->m_LiveCount, 4);
}

TEST_F(ParticleManagerTest, ReloadKeepsParticlesWhenOnlyNumbersChanged)
{
    const std::string a = System(Emitter("20") + Beh("friction", Value("bins", "a") + Value("acceleration", "0.5")));
    // Same types, order and bins as the first text, with only the rate and the acceleration
    // changed. The next text swaps the two behaviours, which the running particles do not survive.
    const std::string numbers = System(Emitter("40") + Beh("friction", Value("bins", "a") + Value("acceleration", "0.7")));
    const std::string reordered = System(Beh("friction", Value("bins", "a")) + Emitter("20"));
    m_Tmp.Write("Particles/smoke.par.xml", a);
    LoadParticleSystem("Particles/smoke.par.xml");
    IRenderObj* p = CreateInstance("particles/smoke");
    ASSERT_NE(p, nullptr);
    p->SetTransform(Mat4{}, Mat4{});
    Tick(200);
    const int n = p->GetParticleCount();
    ASSERT_GT(n, 0);

    m_Tmp.Write("Particles/smoke.par.xml", numbers);
    ReloadAll();
    EXPECT_EQ(p->GetChangeState(), RenderObj::kReloaded);
    EXPECT_EQ(p->GetParticleCount(), n);
    EXPECT_EQ(static_cast<PlainEmitter*>(p->GetBehavior(0))->m_PartsPerSec, 40.0f);
    // The reloaded emitter must carry on counting the particles it already has, not start from
    // zero.
    EXPECT_EQ(static_cast<PlainEmitter*>(p->GetBehavior(0))->m_LiveCount, n);
    // Cleared so that the state read after the next reload comes from that reload alone.
    p->ClearChangeState();

    m_Tmp.Write("Particles/smoke.par.xml", reordered);
    ReloadAll();
    EXPECT_EQ(p->GetChangeState(), RenderObj::kRebuilt);
    EXPECT_EQ(p->GetParticleCount(), 0);
    EXPECT_STREQ(p->GetBehavior(0)->GetXmlName(), "friction");
    p->ClearChangeState();

    // A file gone missing leaves the systems as they are.
    std::filesystem::remove(m_Tmp / "Particles/smoke.par.xml");
    ReloadAll();
    EXPECT_NE(p->GetChangeState(), RenderObj::kRebuilt);
    ASSERT_EQ(p->GetBehaviorCount(), 2);
    EXPECT_STREQ(p->GetBehavior(0)->GetXmlName(), "friction");
}

TEST_F(ParticleManagerTest, TickStepsAtTheSystemRateAndCapsCatchUp)
{
    m_Tmp.Write("Particles/s.par.xml", System(Emitter("20")));
    LoadParticleSystem("Particles/s.par.xml");
    IRenderObj* p = CreateInstance("particles/s");
    // Never given a transform, so Tick leaves it at frame 0.
    IRenderObj* pUnplaced = CreateInstance("particles/s");
    p->SetTransform(Mat4{}, Mat4{});
    Tick(1000);
    EXPECT_EQ(p->GetFrameCount(), 20);
    EXPECT_EQ(p->GetStepTime(), 1000);
    EXPECT_EQ(pUnplaced->GetFrameCount(), 0);
    // A jump of an hour costs at most one second of steps, and the system
    // carries on from the present.
    const int before = p->GetParticleCount();
    Tick(3600 * 1000);
    // The hour holds about 72000 steps at 20 a second, but only 20 are run, each emitting one
    // particle. The 100 ms after it then add the usual 2, which shows that no backlog is left.
    EXPECT_EQ(p->GetParticleCount() - before, 20);
    Tick(3600 * 1000 + 100);
    EXPECT_EQ(p->GetParticleCount() - before, 22);
}

// A restart drops the particles and runs the system from its first step
// again on the manager's unbroken clock: an emitter that starts after one
// second is quiet for a second, and a shut-down system emits again.
TEST_F(ParticleManagerTest, RestartStartsAgainFromTheFirstStep)
{
    m_Tmp.Write("Particles/s.par.xml", System(Emitter("20", Value("time-start", "1"))));
    LoadParticleSystem("Particles/s.par.xml");
    IRenderObj* p = CreateInstance("particles/s");
    ASSERT_NE(p, nullptr);
    p->SetTransform(Mat4{}, Mat4{});
    Tick(1500);
    ASSERT_GT(p->GetParticleCount(), 0);
    // Shutting down first makes the restart prove that it also lifts the shutdown.
    p->Shutdown(false);
    p->Restart(0);
    EXPECT_EQ(p->GetParticleCount(), 0);
    EXPECT_EQ(p->GetFrameCount(), 0);
    Tick(2400);
    // The clock stood at 1500 ms at the restart, so 900 ms have passed, or 18 steps, two short of
    // the 20 the emitter waits. At 2600 ms it is 22 steps, and particles appear.
    EXPECT_EQ(p->GetFrameCount(), 18);
    EXPECT_EQ(p->GetParticleCount(), 0) << "the emitter's second has not come round again";
    Tick(2600);
    EXPECT_GT(p->GetParticleCount(), 0) << "emitting again";
}

TEST_F(ParticleManagerTest, ShutdownEndsEndlessParticlesAndLiveness)
{
    auto templ = Load(System(Emitter("20")));
    auto p = Live(*templ);
    p->Step(1, 50);
    EXPECT_EQ(p->GetLiveness(), 2);
    p->Shutdown(true);
    p->Step(2, 100);
    EXPECT_EQ(p->GetParticleCount(), 0);
    // Liveness reaches 0 only after the shutdown and a further step that removes the last
    // particles.
    EXPECT_EQ(p->GetLiveness(), 0);
}

// Reloading one system needs the manager and the template to reload into:
// without either nothing happens.
TEST_F(ParticleManagerTest, ReloadingASystemWithoutItsTemplateOrTheManagerDoesNothing)
{
    m_Tmp.Write("Particles/s.par.xml", System(Emitter("20")));
    // The file exists on disk, so it is the null template that makes this call do nothing.
    ReloadParticleSystem("particles/s", nullptr);
    auto templ = Load(System(Emitter("40")));
    DestroyManager();
    // The file says 20 and the template 40, so a reload that went through would show in the rate.
    ReloadParticleSystem("particles/s", templ.get());
    ASSERT_EQ(templ->GetBehaviorCount(), 1);
    EXPECT_EQ(static_cast<PlainEmitter*>(templ->GetBehavior(0))->m_PartsPerSec, 40.0f);
    // Puts back the manager this test destroyed.
    InitManager();
}

} // namespace

namespace {

TEST_F(ParticleManagerTest, TheSampleSystemsLoadWhole)
{
    const std::string folder = std::string(VELLORA_DATA_DIR) + "/../Src/GameData/Particles/";
    struct Case {
        const char* szFile;
        int nBehaviors, nDrawGroups;
    } cases[] = {{"Chimney/Smoke.par.xml", 9, 1}, {"Fire/Torch.par.xml", 9, 2}};
    for (const Case& c : cases) {
        std::ifstream in(folder + c.szFile, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A file that cannot be opened also reads as empty text, so this stops the test before an
        // empty system is compared.
        ASSERT_FALSE(text.empty()) << c.szFile;
        auto p = Load(text, (std::string("Particles/") + c.szFile).c_str());
        EXPECT_EQ(p->GetBehaviorCount(), c.nBehaviors) << c.szFile;
        EXPECT_EQ(p->GetDrawGroupCount(), c.nDrawGroups) << c.szFile;
    }
}

} // namespace
