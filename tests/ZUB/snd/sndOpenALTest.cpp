// The device library over OpenAL Soft, heard through the "wave" backend:
// every test plays into a device that writes its mix to a file, closes it
// and reads the file back.
#include <AL/alc.h>
#include <AL/alext.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "tests/ZUB/snd/sndTestUtil.h"
#include "ZUB/fs/fsBlockStream.h"
#include "ZUB/fs/fsPack.h"
#include "ZUB/fs/fsPool.h"
#include "ZUB/snd/sndLib.h"

using namespace ZUB;
using ZUBTest::WaveOutput;

namespace {

// Waits until the open device has mixed nMs more of output. The wave
// backend mixes as the clock allows and catches up after a stall, so a
// wait by the clock of this thread can leave a stretch of the file much
// shorter than the wait under load; the device's own clock counts the
// frames mixed. Without an open device it waits by the clock.
void Wait(int nMs)
{
    ALCcontext* pContext = alcGetCurrentContext();
    ALCdevice* pDevice = pContext ? alcGetContextsDevice(pContext) : nullptr;
    if (!pDevice || !alcIsExtensionPresent(pDevice, "ALC_SOFT_device_clock")) {
        std::this_thread::sleep_for(std::chrono::milliseconds(nMs));
        return;
    }
    auto pfnGetInteger64 =
        reinterpret_cast<LPALCGETINTEGER64VSOFT>(alcGetProcAddress(pDevice, "alcGetInteger64vSOFT"));
    ASSERT_NE(pfnGetInteger64, nullptr);
    auto clock = [&] {
        ALCint64SOFT nNs = 0;
        pfnGetInteger64(pDevice, ALC_DEVICE_CLOCK_SOFT, 1, &nNs);
        return nNs;
    };
    const ALCint64SOFT nUntil = clock() + ALCint64SOFT(nMs) * 1000000;
    // A device that stops mixing would hang the wait: after a minute of this
    // thread's clock the test stops waiting and says so.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (clock() < nUntil) {
        ASSERT_LT(std::chrono::steady_clock::now(), giveUp) << "the sound device stopped mixing";
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

class SoundDevice : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZUBTest::WaveOutputPath();
        ASSERT_TRUE(m_Folder.WriteTone("tone.wav", 500));
        ASSERT_TRUE(m_Folder.WriteTone("burst.wav", 100));
    }
    void TearDown() override
    {
        Sound::Shutdown();
        SetSoundConfig(nullptr);
        SoundTest::SetUpdateStall(0);
    }
    // A sound system over the device with the fake configuration's types.
    void CreateSystem(int nChannels = 8)
    {
        m_Config.m_Values["sound.config.max_channels"] = std::to_string(nChannels);
        m_Config.m_Values["sound.config.rolloff_factor"] = "1";
        SetSoundConfig(&m_Config);
        CSoundSystem::Create(CreateOpenALSound(0), nullptr);
        ASSERT_NE(g_pSoundSystem, nullptr);
    }
    int PlayOn(const char* szType, const char* szFile)
    {
        int nChannel = -1;
        EXPECT_EQ(Sound::PlaySample(InternedStr(szType), szFile, 0, nChannel, -1, -1), kSoundOk);
        return nChannel;
    }
    WaveOutput CloseAndListen()
    {
        Sound::Shutdown();
        WaveOutput out;
        EXPECT_TRUE(out.Load());
        return out;
    }

    ZUBTest::SoundFolder m_Folder;
    ZUBTest::FakeSoundConfig m_Config;
};

// The scripts' sample length: the file's own length; a file that cannot be
// opened gives the "not playable" length, as long as a sound system is up;
// without one every length is 0.
TEST_F(SoundDevice, SampleLengthsOfReadableAndMissingFiles)
{
    CreateSystem();
    EXPECT_NEAR(Sound::GetFileLength("tone.wav"), 500, 2);
    for (const char* szName : {"missing.wav", "Sounds/none.ogg"})
        EXPECT_EQ(Sound::GetFileLength(szName), kUnopenedSoundLength) << szName;
    EXPECT_EQ(kUnopenedSoundLength, 4);
    Sound::Shutdown();
    EXPECT_EQ(Sound::GetFileLength("tone.wav"), 0);
}

TEST_F(SoundDevice, HalfVolumeHalvesTheLevel)
{
    m_Config.AddType("fx", 2);
    CreateSystem();
    int nChannel = PlayOn("fx", "tone.wav");
    Sound::Update(0);
    Wait(400);
    Sound::StopChannel(nChannel);
    Wait(300);
    Sound::SetTypeVolume(InternedStr("fx"), 50);
    nChannel = PlayOn("fx", "tone.wav");
    EXPECT_EQ(Sound::GetChannelVolume(nChannel), 50);
    Sound::Update(0);
    Wait(400);
    WaveOutput out = CloseAndListen();
    const long nFirst = out.Onset();
    ASSERT_GE(nFirst, 0);
    const long nSecond = out.Onset(0.01f, nFirst + out.MsToFrames(500));
    ASSERT_GT(nSecond, nFirst);
    const float fFull = out.Rms(nFirst + out.MsToFrames(50), 200, 0);
    const float fHalf = out.Rms(nSecond + out.MsToFrames(50), 200, 0);
    EXPECT_GT(fFull, 0.05f);
    EXPECT_NEAR(fHalf / fFull, 0.5f, 0.05f);
}

TEST_F(SoundDevice, PositionalSoundsArePannedToTheirSideAndFadeWithDistance)
{
    m_Config.AddType("world", 2, {{"positional", "1"}});
    CreateSystem();
    // Facing +x with z up, +y lies to the right. The listener stands at the
    // ground, then 8 m up (a camera's height) facing the same way; the
    // sounds: 2 m to the right, behind on the left, 8 m overhead (four
    // times as far as the first: the sounds fade with the inverse of their
    // distance), and 2 m to the right of the raised listener.
    // Each point is an array of its own, three floats: the address
    // sanitizer sees a read past one.
    const float aGround[3] = {0, 0, 0}, aRaised[3] = {0, 0, 8}, aRaisedAhead[3] = {1, 0, 8};
    const float aRight[3] = {0, 2, 0}, aOverhead[3] = {0, 0, 8}, aBehindLeft[3] = {-1.5f, -1.5f, 0};
    const float aRaisedRight[3] = {0, 2, 8}, aLookAt[3] = {1, 0, 0};
    const struct {
        const float* m_pListener;
        const float* m_pLookAt;
        const float* m_pPoint;
    } stretches[] = {{aGround, aLookAt, aRight},
                     {aGround, aLookAt, aBehindLeft},
                     {aGround, aLookAt, aOverhead},
                     {aRaised, aRaisedAhead, aRaisedRight}};
    for (const auto& stretch : stretches) {
        Sound::SetListener(stretch.m_pListener, stretch.m_pLookAt);
        const int nChannel = PlayOn("world", "tone.wav");
        Sound::SetChannel3D(nChannel, stretch.m_pPoint);
        Sound::Update(0);
        Wait(400);
        Sound::StopChannel(nChannel);
        Wait(300);
    }
    WaveOutput out = CloseAndListen();
    long nFrom = 0;
    std::vector<long> onsets;
    for (int i = 0; i < 4; ++i) {
        const long nOnset = out.Onset(0.005f, size_t(nFrom));
        ASSERT_GT(nOnset, nFrom - 1) << "sound " << i;
        onsets.push_back(nOnset + long(out.MsToFrames(50)));
        nFrom = nOnset + long(out.MsToFrames(500));
    }
    const auto level = [&](int i, int nSide) { return out.Rms(size_t(onsets[size_t(i)]), 200, nSide); };
    EXPECT_GT(level(0, 1), 2 * level(0, 0));
    EXPECT_GT(level(1, 0), 2 * level(1, 1));
    // Overhead: as loud on both sides, and well below the near sound.
    EXPECT_NEAR(level(2, 0), level(2, 1), 0.25f * level(2, 1));
    EXPECT_LT(level(2, 0) + level(2, 1), 0.8f * level(0, 1));
    // Beside the raised listener as beside the one at the ground.
    EXPECT_GT(level(3, 1), 2 * level(3, 0));
    EXPECT_NEAR(level(3, 1), level(0, 1), 0.15f * level(0, 1));
}

TEST_F(SoundDevice, StartsWithUpdateAndPausedOrStoppedIsSilent)
{
    m_Config.AddType("fx", 2);
    // Three seconds of tone: what is heard after the stop cannot be its end.
    ASSERT_TRUE(m_Folder.WriteTone("long.wav", 3000));
    CreateSystem();
    const int nChannel = PlayOn("fx", "long.wav");
    Wait(300); // started paused: nothing before the update
    Sound::Update(0);
    Wait(150);
    Sound::SetChannelPaused(nChannel, true);
    EXPECT_TRUE(Sound::IsChannelPlaying(nChannel));
    Wait(300);
    Sound::SetChannelPaused(nChannel, false);
    Wait(150);
    Sound::StopChannel(nChannel);
    EXPECT_FALSE(Sound::IsChannelPlaying(nChannel));
    Wait(300);
    WaveOutput out = CloseAndListen();
    // The output's stretches follow the calls, whatever the scheduling of
    // this thread stretched them to: silent, tone, paused, tone, stopped.
    const long nOnset = out.Onset();
    ASSERT_GE(nOnset, static_cast<long>(out.MsToFrames(250)));
    EXPECT_GT(out.Rms(nOnset + out.MsToFrames(20), 100, 0), 0.05f);
    const long nPaused = out.Silence(nOnset);
    ASSERT_GT(nPaused, nOnset);
    const long nResumed = out.Onset(0.01f, nPaused);
    ASSERT_GT(nResumed, nPaused);
    EXPECT_GE(nResumed - nPaused, static_cast<long>(out.MsToFrames(200))); // paused, not ended
    const long nStopped = out.Silence(nResumed);
    ASSERT_GT(nStopped, nResumed);
    EXPECT_EQ(out.Onset(0.01f, nStopped), -1); // stopped for good
    EXPECT_LT(nStopped - nResumed + nPaused - nOnset, static_cast<long>(out.MsToFrames(2500)));
}

TEST_F(SoundDevice, ReverbGroupLengthensTheTailAndTheDryGroupStaysDry)
{
    m_Config.AddType("dry", 1);
    m_Config.AddType("wet", 1, {{"reverb", "1"}});
    CreateSystem();
    const float aHall[kReverbPropertyCount] = {0, 0, 0, 0, 3.0f, 1.0f, -10000, 0, 0, 0.02f, 100, 100, 5000, 0, 250};
    Sound::SetReverbProperties(aHall);
    PlayOn("dry", "burst.wav");
    Sound::Update(0);
    Wait(900);
    PlayOn("wet", "burst.wav");
    Sound::Update(0);
    Wait(900);
    WaveOutput out = CloseAndListen();
    const long nDry = out.Onset();
    ASSERT_GE(nDry, 0);
    const long nWet = out.Onset(0.01f, nDry + out.MsToFrames(800));
    ASSERT_GT(nWet, nDry);
    const size_t nTail = out.MsToFrames(250);
    const float fDryTail = out.Rms(nDry + nTail, 300, 0);
    const float fWetTail = out.Rms(nWet + nTail, 300, 0);
    EXPECT_LT(fDryTail, 0.002f);
    EXPECT_GT(fWetTail, 0.005f);
}

// The reverb's dry level sets how loud the reverb group's sounds are heard
// directly, also for a sound that is playing when it changes: with no
// reverb, a tone's level halves when the dry level goes from 0 to -602
// millibels.
TEST_F(SoundDevice, TheDryLevelSetsTheReverbGroupsDirectLevelAsItPlays)
{
    m_Config.AddType("wet", 1, {{"reverb", "1"}});
    ASSERT_TRUE(m_Folder.WriteTone("long.wav", 2000));
    CreateSystem();
    float aNoReverb[kReverbPropertyCount] = {0, -10000, 0, 0, 1.0f, 1.0f, -10000, 0, -10000, 0.02f, 100, 100, 5000, 0, 250};
    Sound::SetReverbProperties(aNoReverb);
    PlayOn("wet", "long.wav");
    Sound::Update(0);
    Wait(600);
    aNoReverb[0] = -602;
    Sound::SetReverbProperties(aNoReverb);
    Wait(700);
    WaveOutput out = CloseAndListen();
    const long nOnset = out.Onset();
    ASSERT_GE(nOnset, 0);
    const float fFull = out.Rms(size_t(nOnset) + out.MsToFrames(100), 300, 0);
    const float fHalf = out.Rms(size_t(nOnset) + out.MsToFrames(900), 300, 0);
    ASSERT_GT(fFull, 0.05f);
    EXPECT_NEAR(fHalf / fFull, 0.5f, 0.1f);
}

// A compressor threshold below 0 dB switches the reverb group's compressor
// on, also for a sound that plays: a quiet tone is brought up, and back
// when the compressor is switched off again; the dry group is untouched.
TEST_F(SoundDevice, TheCompressorWorksOnTheReverbGroupOnly)
{
    m_Config.AddType("wet", 1, {{"reverb", "1"}});
    m_Config.AddType("dry", 1);
    ASSERT_TRUE(m_Folder.WriteTone("quiet.wav", 2400, 440.0f, 0.2f));
    CreateSystem();
    const float aNoReverb[kReverbPropertyCount] = {0, -10000, 0, 0, 1.0f, 1.0f, -10000, 0, -10000, 0.02f, 100, 100, 5000, 0, 250};
    Sound::SetReverbProperties(aNoReverb);
    const float aOn[4] = {-20, 50, 50, 0}, aOff[4] = {0, 50, 50, 0};
    for (const char* szType : {"wet", "dry"}) {
        PlayOn(szType, "quiet.wav");
        Sound::Update(0);
        Wait(800);
        Sound::SetCompressorParameters(aOn);
        Wait(800);
        Sound::SetCompressorParameters(aOff);
        Wait(1100);
    }
    WaveOutput out = CloseAndListen();
    size_t nFrom = 0;
    for (const char* szType : {"wet", "dry"}) {
        const long nOnset = out.Onset(0.01f, nFrom);
        ASSERT_GE(nOnset, 0) << szType;
        const auto level = [&](int nMs) { return out.Rms(size_t(nOnset) + out.MsToFrames(nMs), 300, 0); };
        const float fOff = level(300), fOn = level(1200), fOffAgain = level(2000);
        ASSERT_GT(fOff, 0.05f) << szType;
        if (std::string(szType) == "wet")
            EXPECT_GT(fOn / fOff, 1.3f) << szType;
        else
            EXPECT_NEAR(fOn / fOff, 1.0f, 0.05f) << szType;
        EXPECT_NEAR(fOffAgain / fOff, 1.0f, 0.05f) << szType;
        nFrom = size_t(nOnset) + out.MsToFrames(2500);
    }
}

TEST_F(SoundDevice, AnUpdateOfMoreThanHalfASecondIsAStall)
{
    m_Config.AddType("fx", 1);
    CreateSystem();
    EXPECT_TRUE(Sound::Update(0));
    SoundTest::SetUpdateStall(600);
    EXPECT_FALSE(Sound::Update(0));
    SoundTest::SetUpdateStall(0);
    EXPECT_TRUE(Sound::Update(0));
}

// The library's own rules, on a device that nobody listens to.
class SoundLibrary : public SoundDevice {
protected:
    void SetUp() override
    {
        SoundDevice::SetUp();
        m_pLib.reset(CreateOpenALSound(m_nMemory));
        ASSERT_TRUE(m_pLib->Init(4, nullptr));
    }
    void TearDown() override
    {
        m_pLib.reset();
        SoundDevice::TearDown();
    }
    int Play(const char* szFile, int nStart = 0, uint32_t nFlags = 0, int nLimit = -1, int nChannel = 0)
    {
        return m_pLib->PlaySound(nChannel, szFile, nStart, nFlags, -1, -1, nLimit);
    }

    int m_nMemory = 0;
    std::unique_ptr<ISoundLib> m_pLib;
};

TEST_F(SoundLibrary, FindsTheFileANameStandsFor)
{
    ASSERT_TRUE(m_Folder.WriteTone("voice.ogg", 300, 440, 0.5f, SF_FORMAT_OGG | SF_FORMAT_VORBIS));
    ASSERT_TRUE(m_Folder.WriteTone("plainwav", 300));
    EXPECT_EQ(Play("voice.wav"), kSoundOk); // the Ogg file of the same name
    EXPECT_NEAR(m_pLib->GetSoundLength("voice.wav"), 300, 2);
    EXPECT_EQ(Play("plain"), kSoundOk); // "plain" + "wav", no dot added
    EXPECT_EQ(Play("gone.wav"), kSoundUnplayable);
}

TEST_F(SoundLibrary, SoundsInAPackPlay)
{
    m_Folder.Write("Sounds/packed.wav", m_Folder.Read("tone.wav"));
    ASSERT_TRUE(m_Folder.MountInMemoryPack({"Sounds/packed.wav"}));
    EXPECT_EQ(Play("Sounds/packed.wav"), kSoundOk);
    EXPECT_NEAR(m_pLib->GetSoundLength("Sounds/packed.wav"), 500, 2);
}

TEST_F(SoundLibrary, RefusedNamesAreRememberedUntilTheCacheIsCleared)
{
    ASSERT_TRUE(m_Folder.WriteTone("a.wa", 100, 440, 0.5f, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    EXPECT_EQ(Play("a.wa"), kSoundUnplayable); // four characters or fewer
    EXPECT_EQ(Play("late.wav"), kSoundUnplayable);
    ASSERT_TRUE(m_Folder.WriteTone("late.wav", 100));
    EXPECT_EQ(Play("late.wav"), kSoundUnplayable); // not tried again
    m_pLib->ClearSoundCache();
    EXPECT_EQ(Play("late.wav"), kSoundOk);
    EXPECT_EQ(Play("a.wa"), kSoundUnplayable);
}

TEST_F(SoundLibrary, StartPositions)
{
    ASSERT_TRUE(m_Folder.WriteTone("short.wav", 300));
    EXPECT_EQ(Play("tone.wav", 1200, kSoundLooping), kSoundOk); // 1200 % 500
    EXPECT_EQ(Play("tone.wav", 500), kSoundPastEnd);
    EXPECT_EQ(Play("short.wav", 200, 0, 500), kSoundOk); // short sound: from its start
    EXPECT_EQ(Play("short.wav", 600, 0, 500), kSoundPastEnd);
    EXPECT_EQ(Play("tone.wav", 0, 0, -1, 4), kSoundUnplayable); // no channel 4
    EXPECT_EQ(Play("tone.wav", 0, 0, -1, -1), kSoundUnplayable);
}

// A sound started at an offset is heard from there. Of a 400 ms tone
// followed by 200 ms of silence, what is heard before the silence lasts the
// tone less the offset; a short sound (shorter than the limit, asked to start
// before it) plays from its beginning; a looping sound asked to start past
// its end starts at the remainder.
TEST_F(SoundLibrary, ASoundStartedAtAnOffsetIsHeardFromThere)
{
    ASSERT_TRUE(m_Folder.WriteTone("step.wav", 600, 440, 0.5f, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 22050, 200));
    const struct {
        int nStart;
        uint32_t nFlags;
        int nLimit;
        int nHeardMs;
    } cases[] = {{0, 0, -1, 400}, {100, 0, -1, 300}, {300, 0, -1, 100}, {250, 0, 700, 400}, {250, 0, 600, 150},
                 {1500, kSoundLooping, -1, 100}}; // the looping case last: it goes on until stopped
    for (const auto& c : cases) {
        ASSERT_EQ(Play("step.wav", c.nStart, c.nFlags, c.nLimit), kSoundOk) << c.nStart;
        m_pLib->Update();
        Wait(600);
        m_pLib->StopChannel(0);
        Wait(200);
    }
    WaveOutput out = CloseAndListen();
    size_t nFrom = 0;
    for (const auto& c : cases) {
        const long nOnset = out.Onset(0.01f, nFrom);
        ASSERT_GE(nOnset, 0) << c.nStart;
        const long nEnd = out.Silence(size_t(nOnset));
        ASSERT_GE(nEnd, 0) << c.nStart;
        EXPECT_NEAR(double(nEnd - nOnset), double(out.MsToFrames(c.nHeardMs)), double(out.MsToFrames(40)))
            << "start " << c.nStart << " limit " << c.nLimit;
        nFrom = size_t(nEnd) + out.MsToFrames(20);
    }
}

// Loop points keep a looping sound inside their stretch: of a sound that is
// 200 ms of tone then 200 ms of silence, the first 150 ms looped sound on
// without a break, the whole sound looped falls silent and comes back, and
// a switch to looping (one loop point -1: the whole sound) keeps a sound
// that was to end going.
TEST_F(SoundLibrary, LoopPointsKeepASoundInsideTheirStretch)
{
    ASSERT_TRUE(m_Folder.WriteTone("gap.wav", 400, 440.0f, 0.5f, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 22050, 200));
    // Each case plays for a second from the start of its stretch.
    const auto play = [&](int nLoopStart, int nLoopEnd, bool bSwitch) {
        const uint32_t nFlags = bSwitch ? 0 : kSoundLooping;
        ASSERT_EQ(m_pLib->PlaySound(0, "gap.wav", 0, nFlags, nLoopStart, nLoopEnd, -1), kSoundOk);
        m_pLib->Update();
        if (bSwitch) {
            Wait(50);
            ASSERT_EQ(m_pLib->SwitchSound(0, nLoopStart, nLoopEnd), kSoundOk);
            m_pLib->Update();
        }
        Wait(1000);
        m_pLib->StopChannel(0);
        Wait(300);
    };
    play(0, 150, false);
    play(-1, -1, false);
    play(0, -1, true);
    // Only a channel's own sound can be switched.
    for (int nChannel : {1, -1, 4})
        EXPECT_EQ(m_pLib->SwitchSound(nChannel, 0, 150), kSoundUnplayable) << nChannel;
    WaveOutput out = CloseAndListen();
    std::vector<long> onsets;
    for (size_t nFrom = 0; onsets.size() < 3;) {
        const long nOnset = out.Onset(0.01f, nFrom);
        ASSERT_GE(nOnset, 0) << "sound " << onsets.size();
        onsets.push_back(nOnset);
        nFrom = size_t(nOnset) + out.MsToFrames(1150);
    }
    // A break of 100 ms within the first 900 ms of each, and the tone after it.
    const auto gap = [&](long nOnset) {
        const long nSilent = out.Silence(size_t(nOnset), 100);
        return nSilent >= 0 && nSilent < nOnset + long(out.MsToFrames(900)) ? nSilent : -1;
    };
    EXPECT_EQ(gap(onsets[0]), -1) << "the loop points' stretch holds only tone";
    for (int i : {1, 2}) {
        const long nSilent = gap(onsets[size_t(i)]);
        ASSERT_GE(nSilent, 0) << "sound " << i;
        EXPECT_GT(out.Rms(size_t(nSilent) + out.MsToFrames(250), 100, 0), 0.05f) << "sound " << i << " looped";
    }
}

// Unpausing a sound that plays, or starting it again with the next update,
// leaves it where it is: a 500 ms tone unpaused twice still ends 500 ms
// after it began.
TEST_F(SoundLibrary, UnpausingAPlayingSoundLeavesItWhereItIs)
{
    ASSERT_EQ(Play("tone.wav"), kSoundOk);
    m_pLib->SetPaused(0, false);
    Wait(200);
    m_pLib->SetPaused(0, false);
    m_pLib->Update();
    Wait(700);
    WaveOutput out = CloseAndListen();
    const long nOnset = out.Onset();
    ASSERT_GE(nOnset, 0);
    const long nEnd = out.Silence(size_t(nOnset));
    ASSERT_GE(nEnd, 0);
    EXPECT_NEAR(double(nEnd - nOnset), double(out.MsToFrames(500)), double(out.MsToFrames(40)));
}

// Channels start at full volume and keep their own; a channel outside the
// library has none.
TEST_F(SoundLibrary, ChannelVolumesStartFullAndAreKeptPerChannel)
{
    for (int nChannel : {0, 1, 2, 3})
        EXPECT_EQ(m_pLib->GetVolume(nChannel), 100) << nChannel;
    m_pLib->SetVolume(2, 30);
    m_pLib->SetVolume(7, 30);
    const int aExpected[] = {100, 100, 30, 100};
    for (int nChannel : {0, 1, 2, 3})
        EXPECT_EQ(m_pLib->GetVolume(nChannel), aExpected[nChannel]) << nChannel;
    for (int nChannel : {-1, 4, 7})
        EXPECT_EQ(m_pLib->GetVolume(nChannel), 0) << nChannel;
}

// A device that gives fewer channels than the configuration asks for is
// refused (the sound system then runs silent) and holds nothing after.
TEST_F(SoundLibrary, ADeviceWithFewerChannelsThanAskedIsRefused)
{
    m_pLib.reset(CreateOpenALSound(0));
    EXPECT_FALSE(m_pLib->Init(100, nullptr)); // the test device gives 64
    EXPECT_EQ(Play("tone.wav"), kSoundUnplayable);
    m_pLib.reset(CreateOpenALSound(0));
    EXPECT_TRUE(m_pLib->Init(64, nullptr));
    EXPECT_EQ(Play("tone.wav", 0, 0, -1, 63), kSoundOk);
}

// A library that is closed lets its device go: the sound system is made
// again (a new device) without the old one held open, so a card that only
// one program may hold plays for the new one. Each round leaves no file of
// the device's open.
TEST_F(SoundLibrary, ClosingTheLibraryLetsItsDeviceGo)
{
    m_pLib.reset();
    const auto openFiles = [] {
        size_t n = 0;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
            n += entry.is_symlink() ? 1 : 0;
        return n;
    };
    const size_t nBefore = openFiles();
    for (int i = 0; i < 3; ++i) {
        m_pLib.reset(CreateOpenALSound(0));
        ASSERT_TRUE(m_pLib->Init(4, nullptr));
        ASSERT_EQ(Play("burst.wav"), kSoundOk);
        m_pLib->Update();
        m_pLib.reset();
    }
    EXPECT_EQ(openFiles(), nBefore);
}

TEST_F(SoundLibrary, AnEndedSoundIsReportedOnceAndItsChannelFreed)
{
    ASSERT_EQ(Play("burst.wav", 0, 0, -1, 2), kSoundOk);
    EXPECT_TRUE(m_pLib->IsPlaying(2));
    m_pLib->Update();
    Wait(300);
    EXPECT_FALSE(m_pLib->IsPlaying(2));
    EXPECT_FALSE(m_pLib->IsPlaying(2));
    EXPECT_FALSE(m_pLib->IsPlaying(-1));
    m_pLib->StopChannel(99);
    m_pLib->SetVolume(1, 30);
    EXPECT_EQ(m_pLib->GetVolume(1), 30);
}

TEST_F(SoundLibrary, BadFilesDoNotPlayAndLoseNoChannel)
{
    ASSERT_TRUE(m_Folder.WriteTone("tone.flac", 200, 440, 0.5f, SF_FORMAT_FLAC | SF_FORMAT_PCM_16));
    m_Folder.Write("noise.wav", "RIFF\x10\0\0\0WAVEjunkjunkjunk");
    m_Folder.Write("empty.ogg", "");
    std::string wav;
    {
        std::ifstream in(m_Folder.Path() + "/tone.wav", std::ios::binary);
        wav.assign(std::istreambuf_iterator<char>(in), {});
    }
    m_Folder.Write("cut.wav", wav.substr(0, 60)); // header and a few samples
    for (const char* szName : {"tone.flac", "noise.wav", "empty.ogg"}) {
        EXPECT_EQ(Play(szName), kSoundUnplayable) << szName;
        EXPECT_EQ(m_pLib->GetSoundLength(szName), ZUB::kUnopenedSoundLength) << szName;
    }
    EXPECT_EQ(Play("cut.wav"), kSoundOk);
    EXPECT_EQ(Play("tone.wav"), kSoundOk); // the channel still serves
}

class SoundMemory : public SoundLibrary {
protected:
    void SetUp() override
    {
        m_nMemory = 200000;
        SoundLibrary::SetUp();
    }
};

TEST_F(SoundMemory, SampleMemoryIsACapNotAFailure)
{
    ASSERT_TRUE(m_Folder.WriteTone("big.wav", 3000)); // 132 KB decoded
    EXPECT_EQ(Play("big.wav", 0, 0, -1, 0), kSoundOk);
    EXPECT_EQ(Play("big.wav", 0, 0, -1, 1), kSoundUnplayable); // no room beside the first
    m_pLib->StopChannel(0);
    EXPECT_EQ(Play("big.wav", 0, 0, -1, 1), kSoundOk); // not remembered as broken
}

TEST_F(SoundLibrary, NoMemoryKeyMeansFourMegabytes)
{
    ASSERT_TRUE(m_Folder.WriteTone("long.wav", 95000)); // 22050 Hz mono: 4,189,500 bytes
    ASSERT_TRUE(m_Folder.WriteTone("longer.wav", 95200));
    EXPECT_EQ(Play("long.wav"), kSoundOk);
    m_pLib->StopChannel(0);
    EXPECT_EQ(Play("longer.wav"), kSoundUnplayable);
}

} // namespace
