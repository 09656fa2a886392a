// The sound system over a recording library: types and their channels,
// definitions and their draws, and the neutral answers without a system.
#include <set>

#include "tests/ZUB/snd/sndTestUtil.h"

using namespace ZUB;
using ZUBTest::RecordingLib;

namespace {

// Checks how the sound system shares out channels among types, draws samples from definitions,
// reloads, and answers when it is switched off or absent. A test fills m_Config with types and
// writes definition files, then calls Create, which installs the configuration and hands a
// RecordingLib to the global system. Results are read through the Sound functions, and through the
// library pointer to see what reached the library. The system outlives a test body, so TearDown
// shuts it down and withdraws the configuration before m_Config is destroyed. RecordingLib frees
// no channel by itself, so a test decides when a type is full.
class SoundSystem : public ::testing::Test {
protected:
    void TearDown() override
    {
        Sound::Shutdown();
        SetSoundConfig(nullptr);
    }
    // Returns the library only when the system really uses it. When sound is off the system runs
    // on another library and the result is null, so ASSERT_TRUE(Create()) also proves that the
    // recording library is in place. Types have to be in m_Config before the call.
    RecordingLib* Create(int nMaxChannels = 16)
    {
        m_Config.m_Values["sound.config.max_channels"] = std::to_string(nMaxChannels);
        m_Config.m_Values["sound.config.path"] = "Sounds";
        SetSoundConfig(&m_Config);
        RecordingLib* pLib = new RecordingLib();
        CSoundSystem::Create(pLib, nullptr);
        return g_pSoundSystem && g_pSoundSystem->m_pLib == pLib ? pLib : nullptr;
    }
    // The name may hold a folder: "sub/alias" becomes Sounds/sub/alias.xml. "Sounds" has to match
    // the path that Create puts into the configuration.
    void Define(const std::string& name, const std::string& xml) { m_Folder.Write("Sounds/" + name + ".xml", xml); }
    int Play(const char* szName, int* pChannel = nullptr)
    {
        // Starts at -1, so a call that assigns no channel reports -1 whatever the caller's
        // variable held before.
        int nChannel = -1;
        const int nResult = Sound::PlaySound(InternedStr(szName), 0, nChannel, -1, -1, -1);
        if (pChannel)
            *pChannel = nChannel;
        return nResult;
    }

    ZUBTest::SoundFolder m_Folder;
    ZUBTest::FakeSoundConfig m_Config;
};

TEST_F(SoundSystem, TypesOwnChannelsInFileOrderCutToTheChannelCount)
{
    // Volumes are held within 0 to 100: 150 becomes 100 and -5 becomes 0. "c" gives none and gets
    // 100.
    m_Config.AddType("a", 4, {{"volume", "150"}});
    m_Config.AddType("b", 8, {{"volume", "-5"}});
    m_Config.AddType("c", 2);
    m_Config.AddType("a", 1); // a repeated id ends the list
    m_Config.AddType("d", 1);
    // 14 is exactly 4 + 8 + 2, so "a", "b" and "c" get all they ask for and start at 0, 4 and 12.
    // "d" stands after the repeated id and therefore reads as an unknown type: first channel -1,
    // count 0, volume 0.
    ASSERT_TRUE(Create(14));
    const struct {
        const char* m_szType;
        int m_nFirst, m_nCount, m_nVolume;
    } aCases[] = {{"a", 0, 4, 100}, {"b", 4, 8, 0}, {"c", 12, 2, 100}, {"d", -1, 0, 0}};
    for (const auto& c : aCases) {
        EXPECT_EQ(Sound::GetTypeFirstChannel(InternedStr(c.m_szType)), c.m_nFirst) << c.m_szType;
        EXPECT_EQ(Sound::GetTypeChannelCount(InternedStr(c.m_szType)), c.m_nCount) << c.m_szType;
        EXPECT_EQ(Sound::GetTypeVolume(InternedStr(c.m_szType)), c.m_nVolume) << c.m_szType;
    }
    Sound::Shutdown();
    // "a" takes 4 of the 10, which leaves 6 of the 8 that "b" wants.
    ASSERT_TRUE(Create(10)); // "b" keeps 6 channels, "c" none
    EXPECT_EQ(Sound::GetTypeChannelCount(InternedStr("b")), 6);
    EXPECT_EQ(Sound::GetTypeChannelCount(InternedStr("c")), 0);
    // Starts at a valid channel number, so the -1 below shows that the refused call wrote to it.
    int nChannel = 0;
    EXPECT_EQ(Sound::PlaySample(InternedStr("c"), "x.wav", 0, nChannel, -1, -1), kSoundNoChannel);
    EXPECT_EQ(nChannel, -1);
}

TEST_F(SoundSystem, TheLastTypeGetsExactlyTheChannelsLeft)
{
    m_Config.AddType("a", 4);
    m_Config.AddType("b", 2);
    // One short, exactly enough and one to spare for the 6 asked.
    const struct {
        // m_nLast is the smaller of 2 and m_nMax - 4: 5 leaves 1, 6 leaves 2, and with 7 one
        // channel belongs to no type.
        int m_nMax, m_nLast;
    } aCases[] = {{5, 1}, {6, 2}, {7, 2}};
    for (const auto& c : aCases) {
        ASSERT_TRUE(Create(c.m_nMax));
        EXPECT_EQ(Sound::GetTypeChannelCount(InternedStr("a")), 4) << c.m_nMax;
        EXPECT_EQ(Sound::GetTypeChannelCount(InternedStr("b")), c.m_nLast) << c.m_nMax;
        EXPECT_EQ(Sound::GetTypeFirstChannel(InternedStr("b")), 4) << c.m_nMax;
        Sound::Shutdown();
    }
}

TEST_F(SoundSystem, BusyTypesRefuseOrReplace)
{
    // With 16 channels to share, "keep" owns 0 and 1, "swap" 2 and 3, "off" 4 and 5. The channel
    // numbers expected below follow from this order.
    m_Config.AddType("keep", 2);
    m_Config.AddType("swap", 2, {{"replace", "1"}, {"positional", "1"}, {"stereo", "0"}});
    m_Config.AddType("off", 2, {{"enable", "0"}});
    RecordingLib* pLib = Create();
    ASSERT_TRUE(pLib);
    int nChannel = -1;
    for (int nExpected : {0, 1}) {
        EXPECT_EQ(Sound::PlaySample(InternedStr("keep"), "k.wav", 0, nChannel, -1, -1), kSoundOk);
        EXPECT_EQ(nChannel, nExpected);
    }
    // Both channels are still busy because the library never ends a sound, and "keep" does not
    // replace.
    EXPECT_EQ(Sound::PlaySample(InternedStr("keep"), "k.wav", 0, nChannel, -1, -1), kSoundNoChannel);
    // The third play finds 2 and 3 busy and takes over channel 2 instead of being refused.
    for (int nExpected : {2, 3, 2}) {
        EXPECT_EQ(Sound::PlaySample(InternedStr("swap"), "s.wav", 0, nChannel, -1, -1), kSoundOk);
        EXPECT_EQ(nChannel, nExpected);
    }
    // Compares the whole flag word, so a further flag, such as one for stereo, would fail here.
    EXPECT_EQ(pLib->m_LastFlags, kSoundPositional);
    EXPECT_EQ(pLib->m_Volumes[2], 100);
    // A type that is switched off and a type that does not exist give different results.
    EXPECT_EQ(Sound::PlaySample(InternedStr("off"), "o.wav", 0, nChannel, -1, -1), kSoundDisabled);
    EXPECT_EQ(Sound::PlaySample(InternedStr("none"), "o.wav", 0, nChannel, -1, -1), kSoundUnplayable);
    Sound::StopType(InternedStr("keep"));
    EXPECT_FALSE(Sound::IsChannelPlaying(0));
    Sound::SetTypeVolume(InternedStr("keep"), 40);
    // Channel 1 was stopped just before: a type's volume reaches its channels even when they play
    // nothing.
    EXPECT_EQ(pLib->m_Volumes[1], 40);
}

TEST_F(SoundSystem, DrawsNeverRepeatWithThreeSamples)
{
    m_Config.AddType("fx", 64);
    Define("three", "<sound type='fx'><sample file='a.wav' frequency='1'/><sample file='b.wav' frequency='1'/>"
                    "<sample file='c.wav' frequency='1'/></sound>");
    Define("two", "<sound type='fx'><sample file='a.wav' frequency='1'/><sample file='b.wav' frequency='1'/></sound>");
    ASSERT_TRUE(Create(64));
    CSound* pThree = g_pSoundSystem->FindSound(InternedStr("three"));
    CSound* pTwo = g_pSoundSystem->FindSound(InternedStr("two"));
    ASSERT_TRUE(pThree && pTwo);
    // Empty at first, so the first draw has nothing to repeat.
    std::string last;
    bool bTwoRepeated = false;
    for (int i = 0; i < 300; ++i) {
        const std::string pick = pThree->PickSample();
        EXPECT_NE(pick, last);
        last = pick;
        // Two samples may follow themselves. If both draws are even and independent, a pair
        // matches half the time, and 300 pairs without one match are practically impossible.
        const std::string a = pTwo->PickSample(), b = pTwo->PickSample();
        bTwoRepeated = bTwoRepeated || a == b;
    }
    EXPECT_TRUE(bTwoRepeated);
}

TEST_F(SoundSystem, SilenceWeightPlaysNothingAndSucceeds)
{
    m_Config.AddType("fx", 1);
    // One draw in four yields the sample: 1 / (1 + 3). Of 4000 plays about 1000 should sound, with
    // a standard deviation near 27, so the bounds of 800 and 1200 leave ample room for chance.
    Define("rare", "<sound type='fx'><sample file='a.wav' frequency='1'/><silence frequency='3'/></sound>");
    RecordingLib* pLib = Create();
    ASSERT_TRUE(pLib);
    int nPlayed = 0;
    for (int i = 0; i < 4000; ++i) {
        int nChannel = -1;
        ASSERT_EQ(Play("rare", &nChannel), kSoundOk);
        if (nChannel == 0) {
            ++nPlayed;
            // "fx" has a single channel and does not replace. Without this stop the next audible
            // draw would return kSoundNoChannel and end the test.
            pLib->StopChannel(0);
        }
    }
    EXPECT_GT(nPlayed, 800);
    EXPECT_LT(nPlayed, 1200);
    int nChannel = 5;
    // No file defines "silence"; the system supplies this sound itself.
    EXPECT_EQ(Play("silence", &nChannel), kSoundOk);
    EXPECT_EQ(nChannel, -1);
    EXPECT_TRUE(Sound::IsSoundValid(Sound::Silence()));
}

// The weights of a sound's samples and silences add up to at most
// 2147483647: a sample or silence that would pass it is ignored, one that
// reaches it exactly is kept.
TEST_F(SoundSystem, WeightsAddUpToTheLargestIntegerAndNoFurther)
{
    m_Config.AddType("fx", 1);
    // a.wav and b.wav reach 2147483647 exactly. c.wav and the silence would each make it
    // 2147483648 and are dropped.
    Define("full", "<sound type='fx'><sample file='a.wav' frequency='2147483646'/><sample file='b.wav' frequency='1'/>"
                   "<sample file='c.wav' frequency='1'/><silence frequency='1'/></sound>");
    // Here the first silence fills the last unit and the second is dropped, so silences obey the
    // same limit as samples.
    Define("quiet", "<sound type='fx'><sample file='a.wav' frequency='2147483646'/><silence frequency='1'/>"
                    "<silence frequency='1'/></sound>");
    ASSERT_TRUE(Create());
    const CSound* pFull = g_pSoundSystem->FindSound(InternedStr("full"));
    const CSound* pQuiet = g_pSoundSystem->FindSound(InternedStr("quiet"));
    ASSERT_TRUE(pFull && pQuiet);
    EXPECT_EQ(pFull->m_Files, (std::vector<std::string>{"a.wav", "b.wav"}));
    EXPECT_EQ(pFull->m_nTotalWeight, 2147483647u);
    EXPECT_EQ(pQuiet->m_nTotalWeight, 2147483647u);
}

// The compressor's four settings of the sound configuration reach the
// library in their order when the system is made.
TEST_F(SoundSystem, TheCompressorSettingsReachTheLibrary)
{
    // Four different values, so that two settings in swapped places would show. The keys are
    // looked up exactly as written, capital letters included.
    m_Config.m_Values["sound.config.threshold"] = "-12";
    m_Config.m_Values["sound.config.attack"] = "20";
    m_Config.m_Values["sound.config.release"] = "300";
    m_Config.m_Values["sound.config.gainMakeup"] = "4";
    RecordingLib* pLib = Create();
    ASSERT_TRUE(pLib);
    EXPECT_EQ(pLib->m_Compressor, (std::vector<float>{-12, 20, 300, 4}));
}

// The scripts' rolloff reaches the library and is read back; without a
// sound system it is ignored and reads 0.
TEST_F(SoundSystem, TheRolloffReachesTheLibrary)
{
    Sound::SetRolloff(3.0f);
    EXPECT_EQ(Sound::GetRolloff(), 0.0f);
    RecordingLib* pLib = Create();
    ASSERT_TRUE(pLib);
    // Differs from the 3.0 set earlier, so a value kept from before the system existed would be
    // noticed.
    Sound::SetRolloff(2.5f);
    EXPECT_EQ(Sound::GetRolloff(), 2.5f);
    EXPECT_EQ(pLib->m_fRolloff, 2.5f);
}

TEST_F(SoundSystem, DefinitionsAliasesAndBadFiles)
{
    m_Config.AddType("fx", 4);
    // Only a.wav counts, with weight 2. The sample without a file, the one with frequency 0 and
    // the two with refused paths add neither a file nor weight, and the unknown echo element is
    // passed over.
    Define("base", "<RawSounds><sound type='fx' offset='30' delay='2000' looping='1'>"
                   "<sample file='a.wav' frequency='2'/><sample frequency='1'/><sample file='z.wav' frequency='0'/>"
                   "<sample file='write//etc/x.wav' frequency='1'/><sample file='../up.wav' frequency='1'/>"
                   "<echo/></sound></RawSounds>");
    // An alias is found by its file name without the folder and yields the very same CSound as its
    // target. Its own type is ignored, so it reports "fx" and not "other".
    Define("sub/alias", "<sound ref='base' type='other'/>");
    Define("orphan", "<sound ref='nowhere'/>");
    // The text breaks off inside a tag; what was read before that point stays usable.
    Define("broken", "<sound type='fx'><sample file='b.wav' frequency='1'/><sample");
    m_Folder.Write("Sounds/notes.txt", "not a sound");
    m_Folder.Write("Sounds/.xml", "<sound/>");
    ASSERT_TRUE(Create());
    const CSound* pBase = g_pSoundSystem->FindSound(InternedStr("base"));
    ASSERT_TRUE(pBase);
    EXPECT_EQ(pBase->m_Files, std::vector<std::string>{"a.wav"}) << "files outside the game's folders are refused";
    EXPECT_EQ(pBase->m_nTotalWeight, 2u);
    EXPECT_EQ(g_pSoundSystem->FindSound(InternedStr("alias")), pBase);
    EXPECT_FALSE(Sound::IsSoundValid(InternedStr("orphan")));
    EXPECT_FALSE(Sound::IsSoundValid(InternedStr("notes")));
    const CSound* pBroken = g_pSoundSystem->FindSound(InternedStr("broken"));
    ASSERT_TRUE(pBroken);
    EXPECT_EQ(pBroken->m_Files.size(), 1u);
    EXPECT_TRUE(Sound::IsSoundLooping(InternedStr("alias")));
    EXPECT_EQ(Sound::GetSoundDelay(InternedStr("base")), 2000);
    EXPECT_EQ(Sound::GetSoundOffset(InternedStr("base")), 30);
    EXPECT_EQ(Sound::GetSoundType(InternedStr("alias")), InternedStr("fx"));
    // 700 is RecordingLib's answer for any file; the offset of 30 and the delay of 2000 do not
    // change it.
    EXPECT_EQ(Sound::GetSoundLength(InternedStr("base")), 700);
    EXPECT_EQ(Sound::GetSoundLength(InternedStr("nothing")), 0);
    EXPECT_EQ(Play("nothing"), kSoundUnplayable);
}

TEST_F(SoundSystem, BrokenConfigurationOrDeviceStillGivesASystem)
{
    m_Config.AddType("fx", 2);
    m_Config.m_bRuns = false; // a configuration that does not run: all defaults
    // Create returns null here because the system did not keep the recording library.
    EXPECT_FALSE(Create()); // sound is off: the silent library
    ASSERT_NE(g_pSoundSystem, nullptr);
    EXPECT_EQ(Sound::GetMaxChannels(), 0);
    EXPECT_TRUE(Sound::GetTypeIds().empty());
    int nChannel = 0;
    EXPECT_EQ(Sound::PlaySample(InternedStr("fx"), "a.wav", 0, nChannel, -1, -1), kSoundDisabled);
    Sound::Shutdown();

    m_Config.m_bRuns = true;
    // Calls the system directly, with the configuration that Create installed above. A failed
    // device still lets plays succeed silently, whereas sound switched off below reports
    // kSoundDisabled.
    CSoundSystem::Create(new RecordingLib(false), nullptr); // the device does not open
    ASSERT_NE(g_pSoundSystem, nullptr);
    EXPECT_EQ(Sound::GetFileLength("a.wav"), 1000); // the silent library answers
    EXPECT_EQ(Sound::PlaySample(InternedStr("fx"), "a.wav", 0, nChannel, -1, -1), kSoundOk);
    Sound::Shutdown();

    m_Config.m_Values["sound.config.enable"] = "0";
    CSoundSystem::Create(new RecordingLib(), nullptr);
    // RecordingLib would answer 700, so 1000 shows that the silent library took its place although
    // this one works.
    EXPECT_EQ(Sound::GetFileLength("a.wav"), 1000);
    EXPECT_EQ(Sound::PlaySample(InternedStr("fx"), "a.wav", 0, nChannel, -1, -1), kSoundDisabled);
}

TEST_F(SoundSystem, WithoutASystemEverythingIsNeutral)
{
    int nChannel = 7;
    // An unknown sound gives kSoundPastEnd here, but kSoundUnplayable once a system exists.
    EXPECT_EQ(Play("any", &nChannel), kSoundPastEnd);
    EXPECT_EQ(nChannel, -1);
    EXPECT_TRUE(Sound::Update(0));
    EXPECT_FALSE(Sound::IsSoundValid(Sound::Silence()));
    EXPECT_EQ(Sound::GetTypeFirstChannel(InternedStr("fx")), -1);
    EXPECT_TRUE(Sound::IsTypePausable(InternedStr("fx")));
    EXPECT_FALSE(Sound::IsChannelPlaying(0));
    EXPECT_EQ(Sound::GetFileLength("a.wav"), 0);
    // These two return nothing; the check is that they can be called without a system.
    Sound::StopChannel(3);
    Sound::Reload();
}

TEST_F(SoundSystem, ReloadKeepsKnownTypesAndTheChannelCount)
{
    m_Config.AddType("fx", 2);
    RecordingLib* pLib = Create(4);
    ASSERT_TRUE(pLib);
    ASSERT_EQ(Play("silence"), kSoundOk);
    int nChannel = -1;
    Sound::PlaySample(InternedStr("fx"), "a.wav", 0, nChannel, -1, -1);
    // Entries count from 1, so this is "fx". It asks for 3 channels now but must keep 2.
    m_Config.m_Values["sound.types[1].channels"] = "3";
    m_Config.m_Values["sound.config.max_channels"] = "32";
    m_Config.AddType("more", 8);
    Sound::Reload();
    // Reload stops the playing sample. Reading pLib here relies on the system keeping the same
    // library across a reload.
    EXPECT_TRUE(pLib->m_Busy.empty());
    EXPECT_EQ(Sound::GetMaxChannels(), 4);
    EXPECT_EQ(Sound::GetTypeChannelCount(InternedStr("fx")), 2);
    // Two of the 4 channels are unowned, so the 0 does not come from a shortage.
    EXPECT_EQ(Sound::GetTypeChannelCount(InternedStr("more")), 0); // the first load's types stay
}

} // namespace
