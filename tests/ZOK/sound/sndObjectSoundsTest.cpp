// Object sounds and the listener over a stand-in world of a few objects and
// a recording sound library.
#include <climits>
#include <cmath>
#include <memory>

#include "ZOK/sound/sndObjectSounds.h"
#include "tests/ZUB/snd/sndTestUtil.h"

using namespace ZOK;
using ZUB::InternedStr;

namespace {

// One object of the fake world, filled in by the tests and read back through FakeWorld's
// overrides. Parent and attachments are two independent fields: nothing derives one from the
// other, so a test that attaches an object sets both sides. m_nStops counts StopSound calls, which
// tells a sound stopped on its object from one that merely lost its channel.
struct FakeObject {
    ZUB::Point m_Pos{0, 0, 0};
    uint32_t m_nMask = kSoundEfVisible;
    PlayingSound m_Sound;
    bool m_bIdle = false;
    InternedStr m_EntitySound;
    int m_nLoopDuration = 0; // > 0: the state repeats its sound
    bool m_bParticle = false;
    int m_nStops = 0;
    SoundObject m_Parent = 0;
    std::vector<SoundObject> m_Attaches;
};

// A world without terrain or reverb: the ground is at height 0 everywhere, and the three reverb
// calls report failure. A handle without an object gets neutral answers (no parent, silence, no
// idle sound) instead of a failure, so the manager can ask about objects that are gone.
class FakeWorld : public ISoundWorld {
public:
    uint32_t GetRealTime() override { return m_nReal; }
    int GetGameTime() override { return m_nGame; }
    bool IsPaused() override { return m_bPaused; }
    int GetTimeFactor() override { return m_nTimeFactor; }
    bool GetCamera(float* p, float* a, float* d) override
    {
        const float aDir[3] = {1, 0, 0};
        std::copy(m_Camera, m_Camera + 3, p);
        std::copy(m_Axis, m_Axis + 3, a);
        std::copy(aDir, aDir + 3, d);
        return true;
    }
    bool GetReverbProperties(int, float*) override { return false; }
    bool GetReverbParameters(int, int (&)[ZUB::kReverbPropertyCount]) override { return false; }
    bool SetReverbParameters(int, const std::optional<int> (&)[ZUB::kReverbPropertyCount], int) override
    {
        return false;
    }
    int GetSurfaceHeight(const ZUB::Point&) override { return 0; }
    // The square is taken in 64 bits because an int overflows from a radius of 46341 on, and the
    // radii tested here go far beyond that. An object exactly on the circle is collected. The map
    // is ordered, so objects are handed over by ascending handle, which fixes the order in which
    // the manager meets their sounds.
    void CollectAudible(const ZUB::Point& c, int nRadius, std::vector<SoundObject>& out) override
    {
        for (auto& [h, o] : m_Objects)
            if ((o.m_nMask & 0x408) && c.Dist2DSq(o.m_Pos) <= int64_t(nRadius) * nRadius)
                out.push_back(h);
    }
    SoundObject GetParent(SoundObject h) override { return Find(h) ? Find(h)->m_Parent : 0; }
    void GetAttaches(SoundObject h, std::vector<SoundObject>& out) override
    {
        if (FakeObject* o = Find(h))
            out.insert(out.end(), o->m_Attaches.begin(), o->m_Attaches.end());
    }
    // An unknown handle yields 1, which shares no bit with the 0x408 that CollectAudible asks for.
    uint32_t GetMapMask(SoundObject h) override { return Find(h) ? Find(h)->m_nMask : 1; }
    bool IsSilentClass(SoundObject) override { return false; }
    void GetPlayingSound(SoundObject h, PlayingSound& out) override
    {
        if (FakeObject* o = Find(h)) {
            out = o->m_Sound;
            return;
        }
        out = PlayingSound();
        out.m_Name = out.m_MomentSound = ZUB::Sound::Silence();
    }
    // Each object's own time is the game clock, so m_nStart of a sound is a game time and the
    // sound's age is m_nGame - m_nStart.
    int GetTime(SoundObject) override { return m_nGame; }
    bool HasIdleSound(SoundObject h) override { return Find(h) && Find(h)->m_bIdle; }
    void SetIdleSound(SoundObject h, bool b) override
    {
        if (FakeObject* o = Find(h))
            o->m_bIdle = b;
    }
    InternedStr GetEntitySound(SoundObject h) override { return Find(h) ? Find(h)->m_EntitySound : InternedStr(); }
    bool GetStateSoundLoop(SoundObject h, int& n) override
    {
        n = Find(h) ? Find(h)->m_nLoopDuration : 0;
        return n > 0;
    }
    bool HasParticleFile(SoundObject h) override { return Find(h) && Find(h)->m_bParticle; }
    // Only the looping sound's name, type and start change; the moment sound and its index stay as
    // the test set them. Apart from Add, this is the one place that gives an object a name other
    // than silence.
    void PlaySound(SoundObject h, const InternedStr& name, const InternedStr& type, int nStart) override
    {
        if (FakeObject* o = Find(h)) {
            o->m_Sound.m_Name = name;
            o->m_Sound.m_Type = type;
            o->m_Sound.m_nStart = nStart;
        }
    }
    void SetSoundStartTime(SoundObject h, int n) override
    {
        if (FakeObject* o = Find(h))
            o->m_Sound.m_nStart = n;
    }
    // The name is silenced before the stop is queued, so the manager finds an object that no
    // longer asks for a sound. The stop is queued even for a handle without an object, and
    // m_pManager has to be set by then, which the fixture's SetUp does.
    void StopSound(SoundObject h) override
    {
        FreeSoundState(h);
        if (FakeObject* o = Find(h))
            ++o->m_nStops;
        m_pManager->QueueStop(h);
    }
    void FreeSoundState(SoundObject h) override
    {
        if (FakeObject* o = Find(h))
            o->m_Sound.m_Name = ZUB::Sound::Silence();
    }
    bool IsAtInvalidPos(SoundObject) override { return false; }
    bool GetAttachSpotPos(SoundObject, float*) override { return false; }
    void GetVisualPos(SoundObject h, int, ZUB::Point& out) override { out = Find(h) ? Find(h)->m_Pos : ZUB::Point(); }
    void ShowMarker(const float*, int nScale) override { m_nMarkerScale = nScale; }

    // The pointer leads into a std::map node: it survives adding further objects, but not clearing
    // m_Objects.
    FakeObject* Find(SoundObject h)
    {
        auto it = m_Objects.find(h);
        return it == m_Objects.end() ? nullptr : &it->second;
    }
    // A handle that exists already keeps its position, mask, attachments and counters; only its
    // two sounds and the start time are set again. The returned reference stays valid while others
    // are added, which is why tests can hold it across ticks.
    FakeObject& Add(SoundObject h, const char* szSound, int nStart = 0)
    {
        FakeObject& o = m_Objects[h];
        o.m_Sound.m_Name = InternedStr(szSound);
        o.m_Sound.m_MomentSound = ZUB::Sound::Silence();
        o.m_Sound.m_nStart = nStart;
        return o;
    }

    std::map<SoundObject, FakeObject> m_Objects;
    uint32_t m_nReal = 1000;
    int m_nGame = 0;
    // In thousandths: 1000 means that game time passes as fast as real time, 2000 twice as fast.
    int m_nTimeFactor = 1000;
    bool m_bPaused = false;
    float m_Camera[3] = {0, 0, 20};
    float m_Axis[3] = {0, -1, 0}; // the camera's first axis
    int m_nMarkerScale = 0;
    ObjectSoundManager* m_pManager = nullptr;
};

// Builds a complete sound system over temporary definition files, a fake configuration, a
// recording library and the fake world. Some tests call TearDown and SetUp themselves to run
// several cases. That renews the library and the manager and restores the configuration values set
// below, but m_World lives on with its clocks, camera and objects, so such a test has to set again
// whatever world state its next case depends on.
class ObjectSounds : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_Config.m_Values["sound.config.max_channels"] = "16";
        m_Config.m_Values["sound.config.rolloff_factor"] = "2";
        m_Config.m_Values["sound.config.path"] = "Sounds";
        // The two pairs are points on a straight line from camera height to hearing radius: (10,
        // 20) and (30, 60) make the radius twice the height. The default camera at height 20
        // therefore hears 40 units, which are 4000 in the world coordinates of the objects.
        m_Config.m_Values["sound.config.height1"] = "10";
        m_Config.m_Values["sound.config.radius1"] = "20";
        m_Config.m_Values["sound.config.height2"] = "30";
        m_Config.m_Values["sound.config.radius2"] = "60";
        m_Config.AddType("World", 4, {{"positional", "1"}});
        m_Config.AddType("Ambient", 2, {{"pausable", "0"}});
        m_Folder.Write("Sounds/loop.xml", "<sound type='World' looping='1'><sample file='l.wav' frequency='1'/></sound>");
        m_Folder.Write("Sounds/once.xml", "<sound type='World'><sample file='o.wav' frequency='1'/></sound>");
        m_Folder.Write("Sounds/wind.xml", "<sound type='Ambient'><sample file='w.wav' frequency='1'/></sound>");
        m_Folder.Write("Sounds/step.xml", "<sound type='World'><sample file='s.wav' frequency='1'/></sound>");
        // The order matters: the configuration and the sound files are in place before the sound
        // system is created, and the manager comes after the system it plays through. The world
        // gets its pointer back to the manager before the first tick, since StopSound uses it.
        ZUB::SetSoundConfig(&m_Config);
        m_pLib = new ZUBTest::RecordingLib();
        ZUB::CSoundSystem::Create(m_pLib, nullptr);
        m_pManager = std::make_unique<ObjectSoundManager>(&m_World);
        m_World.m_pManager = m_pManager.get();
        m_pManager->LoadConfig();
    }
    void TearDown() override
    {
        // Reverse order of SetUp: the manager goes while the sound system, the library and the
        // configuration are still there.
        m_pManager.reset();
        ZUB::Sound::Shutdown();
        ZUB::SetSoundConfig(nullptr);
    }
    // One tick, 20 ms of real and game time later.
    void Tick(int nMs = 20)
    {
        // Both clocks advance by the same amount, even while the world is paused or its time
        // factor is not 1000. A test that needs a certain game time therefore sets it 20 short
        // before a default Tick.
        m_World.m_nReal += nMs;
        m_World.m_nGame += nMs;
        m_pManager->Update();
    }
    // Searches the manager's channel table for the object. An inactive entry is passed over even
    // if it still carries the handle; -1 means that the object has no channel now.
    int ChannelOf(SoundObject h)
    {
        const auto& channels = m_pManager->GetChannels();
        for (int i = 0; i < static_cast<int>(channels.size()); ++i)
            if (channels[i].m_bActive && channels[i].m_Object == h)
                return i;
        return -1;
    }

    ZUBTest::SoundFolder m_Folder;
    ZUBTest::FakeSoundConfig m_Config;
    ZUBTest::RecordingLib* m_pLib = nullptr;
    FakeWorld m_World;
    // Declared after m_World, so it is destroyed before the world it points to, even if TearDown
    // did not run.
    std::unique_ptr<ObjectSoundManager> m_pManager;
};

TEST_F(ObjectSounds, HearingRadiusFollowsTheCameraHeightAndScalesTheRolloff)
{
    // Before the first tick no camera has been read, and the radius is the configured radius1.
    EXPECT_FLOAT_EQ(m_pManager->GetCurrentRadius(), 20.0f);
    Tick();
    EXPECT_FLOAT_EQ(m_pManager->GetCurrentRadius(), 40.0f); // camera at height 20
    // The configured rolloff of 2 is scaled by the current radius over radius1: 2 * 40 / 20 = 4.
    EXPECT_FLOAT_EQ(m_pLib->m_fRolloff, 2.0f * 40 / 20);
    m_World.m_Camera[2] = -50; // below the line's zero: the radius stays above 0
    Tick();
    EXPECT_GT(m_pManager->GetCurrentRadius(), 0.0f);
    m_World.m_Camera[2] = 20;
    Tick();
    EXPECT_FLOAT_EQ(m_pLib->m_fRolloff, 4.0f); // not poisoned by the low pass

    // With both heights at 10 the line has no slope to divide by. The radius must still come out
    // finite, and 50 lies between the configured 20 and 60.
    m_Config.m_Values["sound.config.height2"] = "10";
    m_pManager->LoadConfig();
    Tick();
    EXPECT_FLOAT_EQ(m_pManager->GetCurrentRadius(), 50.0f);
}

// A sound configuration whose radii reach beyond any world, a camera far
// above the ground or far out: the hearing
// radius stays between the smallest one and one that covers any world, so
// that it converts to world units.
TEST_F(ObjectSounds, AHearingRadiusBeyondAnyWorldIsHeldToOneThatCoversIt)
{
    // The first two cases stretch the configured line, the last two leave it alone and move the
    // camera. In the first, the line at height 20 gives 20 + 10 * (2000000000 - 20) / 20, about
    // 1e9 units or 1e11 in world coordinates, far more than an int holds. The check below demands
    // that radius * 100 still fits.
    const struct {
        const char* szKey;
        const char* szValue;
        float fCameraX;
        float fCameraZ;
    } aCases[] = {
        {"sound.config.radius2", "2000000000", 0.0f, 20.0f},
        {"sound.config.radius1", "2000000000", 0.0f, 20.0f},
        {"sound.config.radius2", "60", 0.0f, 1e30f},
        {"sound.config.radius2", "60", 1e12f, 20.0f},
    };
    for (const auto& c : aCases) {
        m_Config.m_Values[c.szKey] = c.szValue;
        m_pManager->LoadConfig();
        m_World.m_Camera[0] = c.fCameraX;
        m_World.m_Camera[2] = c.fCameraZ;
        Tick();
        const float fRadius = m_pManager->GetCurrentRadius();
        EXPECT_TRUE(fRadius >= 1.0f && fRadius * 100.0f < 2147483647.0f) << c.szKey << " " << c.szValue << ": " << fRadius;
        // SetUp writes the default radii again, so an extreme value of one case does not reach the
        // next.
        TearDown();
        SetUp();
    }
}

// Height 30 would give a radius of 60, but 5 ms after the last update the old 40 still stands; 10
// ms after it the new height is taken over. Tests that expect an effect from each Tick thus need
// steps of at least 10 ms.
TEST_F(ObjectSounds, UpdatesAreThrottled)
{
    Tick();
    m_World.m_Camera[2] = 30;
    Tick(5);
    EXPECT_FLOAT_EQ(m_pManager->GetCurrentRadius(), 40.0f);
    Tick(5);
    EXPECT_FLOAT_EQ(m_pManager->GetCurrentRadius(), 60.0f);
}

TEST_F(ObjectSounds, LoopingSoundStopsTheTickAfterItsObjectLeavesTheRadius)
{
    // 1000 world units are 10 listener units, well inside the radius of 40; the 100000 used
    // further down is 1000 units and far outside.
    m_World.Add(300, "loop").m_Pos = ZUB::Point(1000, 0, 0);
    m_World.Add(301, "once").m_Pos = ZUB::Point(0, 1000, 0);
    Tick();
    const int nLoop = ChannelOf(300), nOnce = ChannelOf(301);
    ASSERT_GE(nLoop, 0);
    ASSERT_GE(nOnce, 0);
    EXPECT_EQ(m_pLib->m_Positions[nLoop], (std::vector<float>{10, 0, 0}));
    m_World.Find(300)->m_Pos = ZUB::Point(100000, 0, 0);
    m_World.Find(301)->m_Pos = ZUB::Point(0, 100000, 0);
    // This tick notices that both objects are out of range. For the looping sound it only queues
    // the stop, which the following tick carries out; the one-shot sound is left to end by itself.
    Tick();
    EXPECT_TRUE(m_pLib->IsPlaying(nLoop)); // queued, not yet stopped
    Tick();
    EXPECT_FALSE(m_pLib->IsPlaying(nLoop));
    EXPECT_TRUE(m_pLib->IsPlaying(nOnce)); // plays to its end
    // Leaving the radius ends the channel, not the sound on the object: its name is still "loop",
    // so coming back is enough to start it again. Going through the world's StopSound would have
    // silenced the name.
    m_World.Find(300)->m_Pos = ZUB::Point(0, 0, 0);
    Tick();
    EXPECT_GE(ChannelOf(300), 0); // back in range: sounds again
}

TEST_F(ObjectSounds, ASoundStartsAtItsRealTimeOffsetForEveryTimeFactor)
{
    // 400 game ms into the sound when it is first heard.
    const std::pair<int, int> cases[] = {{1000, 400}, {2000, 200}, {500, 800}, {250, 1600}};
    for (const auto& [nFactor, nOffset] : cases) {
        TearDown();
        SetUp();
        m_World.m_nTimeFactor = nFactor;
        m_World.Add(300, "loop");
        // The tick adds 20, which makes the sound 400 game ms old. The library plays in real time,
        // so the expected offset is 400 * 1000 / factor: 200 at double speed, 1600 at a quarter.
        m_World.m_nGame = 380;
        Tick();
        ASSERT_GE(ChannelOf(300), 0) << nFactor;
        // Comparing the whole list also proves that the sound was started just once; the library
        // is new for each case.
        EXPECT_EQ(m_pLib->m_Offsets, std::vector<int>{nOffset}) << nFactor;
    }
}

TEST_F(ObjectSounds, ADefinitionAddedBetweenTicksIsHeardOnTheNextTick)
{
    m_World.Add(300, "later");
    Tick();
    EXPECT_EQ(ChannelOf(300), -1);
    // Built by hand in the sound system's table, without a file. The total weight has to match the
    // sum of the weights, here a single 1. A failed lookup of the first tick must not be
    // remembered, or the name would stay silent after this.
    ZUB::RCPtr<ZUB::CSound> pSound(new ZUB::CSound());
    pSound->m_Type = InternedStr("World");
    pSound->m_bLooping = true;
    pSound->m_Files.push_back("later.wav");
    pSound->m_Weights.push_back(1);
    pSound->m_nTotalWeight = 1;
    ZUB::g_pSoundSystem->m_Sounds[InternedStr("later")] = pSound;
    Tick();
    EXPECT_GE(ChannelOf(300), 0);
}

TEST_F(ObjectSounds, AFinishedSoundIsStoppedOnTheObject)
{
    m_World.Add(300, "once");
    Tick();
    const int nChannel = ChannelOf(300);
    ASSERT_GE(nChannel, 0);
    m_pLib->m_Busy.erase(nChannel); // the sound ended
    Tick();
    // Unlike leaving the radius, the natural end is reported to the object: one StopSound call,
    // which silences its name so that the finished sound is not started again.
    EXPECT_EQ(m_World.Find(300)->m_nStops, 1);
    EXPECT_EQ(ChannelOf(300), -1);
}

TEST_F(ObjectSounds, AnExplicitTypePlaysTheNameAsAFileAndUnknownNamesAreLeftOut)
{
    FakeObject& o = m_World.Add(300, "sfx/door.wav");
    // With a type given, the name goes to the library as a file path and needs no definition.
    // Object 301 has neither a type nor a definition and gets no channel.
    o.m_Sound.m_Type = InternedStr("World");
    m_World.Add(301, "undefined");
    Tick();
    EXPECT_GE(ChannelOf(300), 0);
    EXPECT_EQ(m_pLib->m_Played, std::vector<std::string>{"sfx/door.wav"});
    EXPECT_EQ(ChannelOf(301), -1);
}

TEST_F(ObjectSounds, AnAttachedObjectSoundsOnceAndOnlyWithAnAudibleRoot)
{
    // Object 301 is met twice in one tick, once by the radius search and once through its parent,
    // yet the play list may hold a single "o.wav". Object 303 is visible itself, so only the
    // template flag of its parent 302 can keep it silent.
    m_World.Add(300, "silence").m_Attaches = {301};
    m_World.Add(301, "once").m_Parent = 300; // in the map too, and reached from its parent
    m_World.Add(302, "silence").m_nMask = kSoundEfVisible | kSoundEfTemplate;
    m_World.Find(302)->m_Attaches = {303};
    m_World.Add(303, "once").m_Parent = 302;
    Tick();
    EXPECT_EQ(m_pLib->m_Played, std::vector<std::string>{"o.wav"});
    EXPECT_GE(ChannelOf(301), 0);
    EXPECT_EQ(ChannelOf(303), -1); // a template's attachment stays silent
}

TEST_F(ObjectSounds, IdleSoundOfTheEntity)
{
    FakeObject& o = m_World.Add(300, "silence");
    o.m_EntitySound = InternedStr("loop");
    // The first tick finds a silent object with an entity sound, marks it idle and writes that
    // sound's name to it through PlaySound. A channel is demanded only after the second tick.
    Tick();
    EXPECT_TRUE(o.m_bIdle);
    EXPECT_EQ(o.m_Sound.m_Name, InternedStr("loop"));
    Tick();
    EXPECT_GE(ChannelOf(300), 0);
}

TEST_F(ObjectSounds, MomentSoundPlaysOncePerMomentIndex)
{
    FakeObject& o = m_World.Add(300, "silence");
    o.m_Sound.m_MomentSound = InternedStr("step");
    // The manager remembers which moment index it has played for an object. Index 2 sounds once
    // however many ticks follow, and 3 sounds again although the name is the same.
    o.m_Sound.m_nMomentIndex = 2;
    Tick();
    EXPECT_EQ(m_pLib->m_Played.size(), 1u);
    Tick();
    Tick();
    EXPECT_EQ(m_pLib->m_Played.size(), 1u);
    o.m_Sound.m_nMomentIndex = 3;
    Tick();
    EXPECT_EQ(m_pLib->m_Played.size(), 2u);
    // The channel is released at once, without a tick. The object stays in the fake world with
    // index 3, so the third play shows that the remembered index went with the record.
    m_pManager->ForgetObject(300); // destroyed: its record goes
    EXPECT_EQ(ChannelOf(300), -1);
    Tick();
    EXPECT_EQ(m_pLib->m_Played.size(), 3u);
}

TEST_F(ObjectSounds, AttachedSoundFadesWithHeightAndOnStop)
{
    // The sound belongs to height 10 with a range of 5: full volume at 10, none at 15. The last
    // argument is the delay before a repeat.
    m_pManager->AttachSound(InternedStr("wind"), 10, 5, 0);
    m_World.m_Camera[2] = 10;
    Tick();
    ASSERT_EQ(m_pManager->GetAttached().size(), 1u);
    const int nChannel = m_pManager->GetAttached()[0].m_nChannel;
    ASSERT_GE(nChannel, 0);
    Tick();
    EXPECT_EQ(m_pLib->m_Volumes[nChannel], 100);
    m_World.m_Camera[2] = 15;
    Tick();
    EXPECT_EQ(m_pLib->m_Volumes[nChannel], 0);
    m_World.m_Camera[2] = 10;
    // Brings the volume back to 100 before the fade begins, so that half of the fade reads as 50.
    Tick();
    m_pManager->StopAttached(InternedStr("wind"), 5000);
    // The sound counts as stopped as soon as the fade starts, although its channel plays on until
    // 5000 ms have passed: 50 after 2500 ms, stopped after 5100.
    EXPECT_FALSE(m_pManager->IsAttachedPlaying(InternedStr("wind")));
    Tick(2500);
    EXPECT_NEAR(m_pLib->m_Volumes[nChannel], 50, 1);
    Tick(2600);
    EXPECT_FALSE(m_pLib->IsPlaying(nChannel));
    // The stopped entry is kept and can be played again by name. A stop with fade time 0 then
    // frees the channel immediately, without waiting for a tick.
    m_pManager->PlayAttached(InternedStr("wind"));
    Tick();
    const int nAgain = m_pManager->GetAttached()[0].m_nChannel;
    ASSERT_GE(nAgain, 0);
    m_pManager->StopAttached(InternedStr("wind"), 0);
    EXPECT_FALSE(m_pLib->IsPlaying(nAgain));
}

TEST_F(ObjectSounds, AttachedSoundRepeatsAfterItsDelay)
{
    m_pManager->AttachSound(InternedStr("wind"), 0, 0, 2000);
    Tick();
    const int nChannel = m_pManager->GetAttached()[0].m_nChannel;
    ASSERT_GE(nChannel, 0);
    m_pLib->m_Busy.erase(nChannel);
    // The delay runs from the tick that notices the end of the sound: after 1900 ms it is still
    // silent, after 2100 it plays again.
    Tick();
    EXPECT_EQ(m_pManager->GetAttached()[0].m_nChannel, -1);
    Tick(1900);
    EXPECT_EQ(m_pManager->GetAttached()[0].m_nChannel, -1);
    Tick(200);
    EXPECT_GE(m_pManager->GetAttached()[0].m_nChannel, 0);
}

// A script's volume percent, delay and fade time may be any integer: the
// channel gets the volume held to the int range, a fade or delay of any
// length runs its course, also across the middle of the real time's counter.
TEST_F(ObjectSounds, AnAttachedSoundTakesAnyVolumeDelayAndFadeTime)
{
    const InternedStr wind("wind");
    m_pManager->AttachSound(wind, 0, 0, 0);
    Tick();
    const int nChannel = m_pManager->GetAttached()[0].m_nChannel;
    ASSERT_GE(nChannel, 0);
    for (int nVolume : {250, INT_MAX, -7, INT_MIN, 1000}) {
        m_pManager->SetAttachedVolume(wind, nVolume);
        Tick();
        EXPECT_EQ(m_pLib->m_Volumes[nChannel], nVolume);
    }
    // The last volume set was 1000, and after 1000 of 2147483647 ms nearly all of it remains. A
    // product such as 1000 * 2147483647 does not fit 32 bits, so the fade must be computed in
    // something wider.
    m_pManager->StopAttached(wind, INT_MAX);
    Tick(1000);
    EXPECT_NEAR(m_pLib->m_Volumes[nChannel], 1000, 1) << "a fade of 24 days has hardly begun";
    EXPECT_TRUE(m_pLib->IsPlaying(nChannel));
    m_pLib->m_Busy.erase(nChannel); // the fade ends with the sound
    Tick();
    EXPECT_EQ(m_pManager->GetAttached()[0].m_nChannel, -1);

    // The clock starts 256 ms before its top bit changes in the second case and 256 ms before it
    // wraps to 0 in the third. The delay begins 40 ms after the start and ends 2000 ms later, so
    // it spans that point: from 0x7FFFFF28 to 0x800006F8, and from 0xFFFFFF28 to 0x000006F8.
    // Comparing absolute times would fail there; only differences work.
    const struct {
        uint32_t m_nStart;
        int m_nDelay;
        int m_nWait;
    } cases[] = {{0, INT_MAX, 3600000}, {0x7FFFFF00u, 2000, 1900}, {0xFFFFFF00u, 2000, 1900}};
    for (const auto& c : cases) {
        m_pManager->StopAttached(wind, 0);
        if (c.m_nStart) // the real time goes on from there (0: from where it is)
            m_World.m_nReal = c.m_nStart;
        m_pManager->AttachSound(wind, 0, 0, c.m_nDelay);
        Tick();
        const int nPlaying = m_pManager->GetAttached()[0].m_nChannel;
        ASSERT_GE(nPlaying, 0) << c.m_nStart;
        m_pLib->m_Busy.erase(nPlaying);
        Tick();
        Tick(c.m_nWait);
        EXPECT_EQ(m_pManager->GetAttached()[0].m_nChannel, -1) << c.m_nStart << " " << c.m_nDelay;
        // The delay of INT_MAX is not waited out; for it the silence after an hour is the whole
        // check.
        if (c.m_nDelay == 2000) {
            Tick(200);
            EXPECT_GE(m_pManager->GetAttached()[0].m_nChannel, 0) << c.m_nStart;
        }
    }
}

TEST_F(ObjectSounds, PauseKeepsUnpausableTypesAndAttachedSoundsPlaying)
{
    m_World.Add(300, "loop");
    m_pManager->AttachSound(InternedStr("step"), 0, 0, 0); // a pausable type
    Tick();
    int nFree = -1;
    ZUB::Sound::PlaySample(InternedStr("Ambient"), "a.wav", 0, nFree, -1, -1);
    // This channel was started directly through the sound system and not for an object, so the
    // manager has to be told that a pause must pass it over.
    m_pManager->SetChannelPausable(nFree, false);
    const int nObject = ChannelOf(300), nAttached = m_pManager->GetAttached()[0].m_nChannel;
    ASSERT_GE(nObject, 0);
    ASSERT_GE(nFree, 0);
    m_World.m_bPaused = true;
    Tick();
    EXPECT_TRUE(m_pLib->m_Paused[nObject]);
    // A channel without an entry was not touched by the pause. Looking with count first keeps
    // operator[] from creating one.
    EXPECT_FALSE(m_pLib->m_Paused.count(nAttached) && m_pLib->m_Paused[nAttached]);
    EXPECT_FALSE(m_pLib->m_Paused.count(nFree) && m_pLib->m_Paused[nFree]);
    m_World.m_bPaused = false;
    Tick();
    EXPECT_FALSE(m_pLib->m_Paused[nObject]);
}

TEST_F(ObjectSounds, StopAllAndShowListener)
{
    m_World.Add(300, "loop");
    Tick();
    m_pManager->ShowListener();
    // The marker is drawn at the size of the hearing radius, 40 at camera height 20. StopAll below
    // empties the channels at once, with no tick in between.
    EXPECT_EQ(m_World.m_nMarkerScale, 40);
    m_pManager->StopAll();
    EXPECT_TRUE(m_pLib->m_Busy.empty());
    EXPECT_EQ(ChannelOf(300), -1);
}

// A camera without a position skips the tick: nothing is heard, not even
// what stands at the origin. A camera looking straight down (its first
// axis vertical) has no side to step to: the listener stays at the camera.
TEST_F(ObjectSounds, TheListenerFollowsACameraWithAPositionOnly)
{
    m_World.Add(300, "loop").m_Pos = ZUB::Point(0, 0, 0);
    m_World.m_Camera[0] = NAN;
    Tick();
    EXPECT_EQ(ChannelOf(300), -1);
    EXPECT_TRUE(m_pLib->m_Played.empty());

    m_World.m_Objects.clear();
    // The object stands exactly at the camera's world point. A listener that fell back to the
    // origin would be 7071 world units away, beyond the radius of 4000, so hearing the object
    // proves where the listener is.
    m_World.Add(301, "loop").m_Pos = ZUB::Point(5000, 5000, 0);
    m_World.m_Camera[0] = 50;
    m_World.m_Camera[1] = 50;
    m_World.m_Axis[0] = m_World.m_Axis[1] = 0;
    m_World.m_Axis[2] = 1;
    Tick();
    EXPECT_GE(ChannelOf(301), 0);
}

// A state that repeats its sound with its animation starts the sound again
// with each loop of the animation: heard from the current loop's start.
TEST_F(ObjectSounds, AStateSoundLoopIsHeardFromTheCurrentLoopsStart)
{
    // {sound start, animation loop, game time} -> offset into the sound
    const struct {
        // The expected offset is (time - start) % loop: (2500 - 600) % 1000 = 900, 2500 % 1000 =
        // 500 and (1300 - 450) % 400 = 50.
        int nStart, nLoop, nTime, nOffset;
    } cases[] = {{600, 1000, 2500, 900}, {0, 1000, 2500, 500}, {450, 400, 1300, 50}};
    for (const auto& c : cases) {
        TearDown();
        SetUp();
        m_World.Add(300, "loop", c.nStart).m_nLoopDuration = c.nLoop;
        m_World.m_nGame = c.nTime - 20;
        Tick();
        ASSERT_GE(ChannelOf(300), 0) << c.nStart;
        EXPECT_EQ(m_pLib->m_Offsets, std::vector<int>{c.nOffset}) << c.nStart;
    }
}

// The listener's world point is its renderer position times 100, rounded
// up when the float falls just short (int(v * 100 + 0.1)): an object at the
// edge of the hearing radius (here the smallest one, 100 world units) is
// heard from it and one unit further is not.
TEST_F(ObjectSounds, TheHearingCircleIsAroundTheListenersWorldPoint)
{
    m_Config.m_Values["sound.config.radius1"] = "1";
    m_Config.m_Values["sound.config.radius2"] = "1";
    m_pManager->LoadConfig();
    m_World.m_Camera[0] = 0.29f; // 28.999999... times 100
    // The listener is at 29, so 129 is exactly 100 away and -72 is 101 away. Cutting 28.999999
    // down to 28 would turn both results around: 129 would be out of range and -72 in.
    m_World.Add(300, "loop").m_Pos = ZUB::Point(129, 0, 0);
    m_World.Add(301, "loop").m_Pos = ZUB::Point(-72, 0, 0);
    Tick();
    EXPECT_GE(ChannelOf(300), 0);
    EXPECT_EQ(ChannelOf(301), -1);
}

// Objects that sound the same names in one tick are each heard with their
// own sound's definition, however the names alternate: the looping sounds
// long past their first run still play, the one-shot sound does not.
TEST_F(ObjectSounds, EachObjectIsHeardWithItsOwnSoundsDefinition)
{
    m_World.Add(300, "loop");
    m_World.Add(301, "once");
    m_World.Add(302, "loop");
    m_World.Add(303, "once");
    // All four sounds started at 0 and are now about 5 seconds old. The handles put the names in
    // the order loop, once, loop, once, so a definition carried over from the previous object
    // would show up as a wrong result.
    m_World.m_nGame = 5000;
    Tick();
    EXPECT_GE(ChannelOf(300), 0);
    EXPECT_EQ(ChannelOf(301), -1);
    EXPECT_GE(ChannelOf(302), 0);
    EXPECT_EQ(ChannelOf(303), -1);
}

} // namespace
