// The scripts' sound functions with a sound system over a recording
// library, an object-sound manager and a realm's reverb, driven by Lua
// chunks through the engine's script host; and the configuration read
// from "Data/sound.lua" through the script state.
#include "ZOK/sound/sndLua.h"

#include "ZOK/sound/sndGame.h"
#include "ZOK/sound/sndGameWorld.h"
#include "ZOK/sound/sndObjectSounds.h"
#include "tests/ZOK/lua/luaTestUtil.h"
#include "tests/ZUB/snd/sndTestUtil.h"

namespace {

using ZOKTest::Console;

// A realm whose reverb ramps run on a clock the test sets.
class RealmWorld : public ZOK::CGameSoundWorld {
public:
    // Game time and real time come from the same field, so a test moves both by setting m_nTime.
    int GetGameTime() override { return m_nTime; }
    uint32_t GetRealTime() override { return static_cast<uint32_t>(m_nTime); }
    // Each call reads or restarts all fifteen ramps at once; the calls are
    // counted.
    bool GetReverbParameters(int t, int (&out)[ZUB::kReverbPropertyCount]) override
    {
        // Counted before the realm check, so a refused call counts too.
        ++m_nReads;
        if (!m_bRealm)
            return false;
        for (int i = 0; i < ZUB::kReverbPropertyCount; ++i)
            out[i] = m_Scene.m_Reverb[i].Get(t);
        return true;
    }
    bool SetReverbParameters(int nNow, const std::optional<int> (&targets)[ZUB::kReverbPropertyCount],
                             int nDuration) override
    {
        ++m_nWrites;
        if (!m_bRealm)
            return false;
        // A property without a target keeps the ramp it has; one with a target starts a new ramp
        // from nNow.
        for (int i = 0; i < ZUB::kReverbPropertyCount; ++i)
            if (targets[i])
                m_Scene.m_Reverb[i].Set(nNow, *targets[i], nDuration);
        return true;
    }

    ZOK::SceneParams m_Scene;
    int m_nTime = 0;
    // When false, both reverb calls refuse, as if no realm were there.
    bool m_bRealm = true;
    int m_nReads = 0;
    int m_nWrites = 0;
};

class SoundScripts : public ZOKTest::LuaHostTest {
protected:
    // The order matters: the base fixture comes first because the functions are registered on its
    // Lua state, and the configuration and sound files are in place before the sound system is
    // created. The object-sound manager comes last and gets the test's own world.
    void SetUp() override
    {
        ZOKTest::LuaHostTest::SetUp();
        ZOK::RegisterSoundGlobalsLua(L);
        ZOK::RegisterSoundGameLua(L);
        m_Config.m_Values["sound.config.max_channels"] = "8";
        m_Config.m_Values["sound.config.path"] = "data/sounds";
        // UI gets two channels and Music one. With these small numbers a third UI sound already
        // finds no room.
        m_Config.AddType("UI", 2, {{"volume", "70"}, {"pausable", "0"}});
        m_Config.AddType("Music", 1);
        std::filesystem::create_directories(m_folder / "data/sounds");
        Write("data/sounds/click.xml", "<sound type='UI'><sample file='c.wav' frequency='1'/></sound>");
        Write("data/sounds/theme.xml", "<sound type='Music' looping='1'><sample file='t.ogg' frequency='1'/></sound>");
        ZUB::SetSoundConfig(&m_Config);
        // The pointer stays with the fixture for looking at what was recorded. The library is
        // handed to the sound system and not deleted here.
        m_pLib = new ZUBTest::RecordingLib();
        ZUB::CSoundSystem::Create(m_pLib, nullptr);
        ZOK::g_pObjectSounds = new ZOK::ObjectSoundManager(&m_World);
    }
    // Takes things down in reverse: the manager, the sound system, the configuration and then the
    // script host. The configuration pointer is cleared because it refers to a member of this
    // fixture.
    void TearDown() override
    {
        delete ZOK::g_pObjectSounds;
        ZOK::g_pObjectSounds = nullptr;
        ZUB::Sound::Shutdown();
        ZUB::SetSoundConfig(nullptr);
        ZOKTest::LuaHostTest::TearDown();
    }
    // Runs a chunk; every assert in it must hold.
    void Check(const char* szChunk)
    {
        // Cleared so that a message left by an earlier chunk is not counted against this one.
        Console().clear();
        Run(szChunk);
        // A failed assert in Lua does not stop the C++ test by itself. It leaves a console line
        // with "Assert" in it, which is turned into a test failure here.
        for (const std::string& line : Console())
            EXPECT_EQ(line.find("Assert"), std::string::npos) << line;
    }

    ZUBTest::FakeSoundConfig m_Config;
    ZUBTest::RecordingLib* m_pLib = nullptr;
    RealmWorld m_World;
};

TEST_F(SoundScripts, PlayQueryAndSteerChannelsAndTypes)
{
    // The UI sounds take channels 0 and 1, so the third play returns -1. Once channel 0 is
    // stopped, PlaySample gets it again. Music's single channel follows as number 2. SetTypeVolume
    // changes the current volume to 30 but leaves the default at 70.
    Check(R"(
        assert(const.SoundMaxVolume == 100 and const.MAX_SOUND_MOMENTS == 12)
        assert(PlaySound("click") == 0 and PlaySound("click") == 1)
        assert(PlaySound("click") == -1, "both UI channels busy")
        assert(PlaySound("silence") == -1 and PlaySound("nothing") == -1)
        assert(IsChannelPlaying(0) and not IsChannelPlaying(-1))
        StopChannel(0)
        assert(not IsChannelPlaying(0))
        assert(PlaySample("x.wav", "UI") == 0)
        StopType("UI")
        assert(not IsChannelPlaying(0) and not IsChannelPlaying(1))
        local types = GetSoundTypes()
        assert(#types == 2)
        assert(GetTypeVolume("UI") == 70 and GetTypeDefaultVolume("UI") == 70)
        SetTypeVolume("UI", 30)
        assert(GetTypeVolume("UI") == 30 and GetTypeDefaultVolume("UI") == 70)
        assert(GetTypeVolume("none") == 0)
        assert(IsSoundValid("click") and IsSoundValid("silence") and not IsSoundValid("none"))
        assert(game.IsSoundLooping("theme") and not game.IsSoundLooping("click"))
        assert(GetSampleLength("t.ogg") == 700)
        game.TestSound("t.ogg")
        assert(IsChannelPlaying(2), "the Music type's channel")
    )");
    // The volume set by the script has reached the library.
    EXPECT_EQ(m_pLib->m_Volumes[0], 30);
    EXPECT_FALSE(ZOK::g_pObjectSounds->GetChannels()[0].m_bPausable); // PlaySample marks UI unpausable
}

TEST_F(SoundScripts, BadArgumentsAreReportedAndReturnTheirDefaults)
{
    // select("#", f()) counts the returned values, which tells a function that returns nothing
    // from one that returns nil. Some of these functions return nothing on bad arguments, the
    // others return false.
    Check(R"(
        assert(select("#", PlaySound()) == 0 and select("#", PlaySound(1)) == 0)
        assert(select("#", PlaySample("x.wav")) == 0)
        assert(select("#", AttachSound("wind", 1, 2)) == 0)
        assert(SetAttachedSoundVolume("wind") == false)
        assert(SetChannelVolume(0) == false and StopChannel("a") == false and StopType(5) == false)
        assert(IsChannelPlaying() == false and IsSoundValid() == false and game.IsSoundLooping(1) == false)
        assert(select("#", GetSampleLength()) == 0 and select("#", GetTypeVolume()) == 0)
        assert(select("#", StopAttachedSound("wind", "soon")) == 0)
    )");
    int nReports = 0;
    for (const std::string& line : Console())
        nReports += line.find("expected") != std::string::npos ? 1 : 0;
    // The chunk makes 14 bad calls and at least 12 lines must say what was expected. The lines are
    // still there because Check clears the console only before it runs a chunk.
    EXPECT_GE(nReports, 12);
}

TEST_F(SoundScripts, AttachedSounds)
{
    Check(R"(
        assert(not IsSoundAttached("wind"))
        AttachSound("wind", 10, 5, 0)
        assert(IsSoundAttached("wind") and IsAttachedSoundPlaying("wind"))
        PlayAttachedSound("wind", "other.wav") -- not stopping: nothing changes
    )");
    EXPECT_EQ(ZOK::g_pObjectSounds->GetAttached().at(0).m_File, "");
    // Stopping leaves the sound attached but no longer playing. Only in that state does
    // PlayAttachedSound take effect and switch to the new file.
    Check(R"(
        StopAttachedSound("wind")
        assert(IsSoundAttached("wind") and not IsAttachedSoundPlaying("wind"))
        SetAttachedSoundVolume("wind", 40)
        PlayAttachedSound("wind", "other.wav")
        assert(IsAttachedSoundPlaying("wind"))
        ShowListener()
    )");
    const ZOK::AttachedSound& wind = ZOK::g_pObjectSounds->GetAttached().at(0);
    EXPECT_EQ(wind.m_nVolume, 40);
    EXPECT_EQ(wind.m_File, "other.wav");
    // The script's 5 is stored as 5000, a thousand times the number passed.
    EXPECT_EQ(wind.m_nFadeTime, 5000);
}

TEST_F(SoundScripts, ReverbParametersRampOnGameTime)
{
    // The ramp starts at time 0 with Room at -10000. The unknown name Nonsense is passed over
    // without an error, and Room is still set.
    Check(R"(
        local r = game.GetReverbParameters()
        assert(r.Room == -10000 and r.DecayTime == 100 and r.LFReference == 250)
        game.SetReverbParameters({Room = -1000, Nonsense = 5}, 2000)
    )");
    // Halfway through the 2000 of the ramp, Room should be -10000 + 9000 / 2 = -5500.
    m_World.m_nTime = 1000;
    Check(R"(
        local r = game.GetReverbParameters()
        assert(r.Room == -5500, r.Room)
        assert(r.RoomHF == -10000 and r.DryLevel == 0)
        game.SetReverbParameters({Room = "loud"}, 0) -- not a number: nothing changes
        assert(game.GetReverbParameters().Room == -5500)
        game.SetReverbParameters({DecayTime = 2000}) -- one argument: at once
        assert(game.GetReverbParameters().DecayTime == 2000)
    )");
    // The float properties are not all plain copies: Room stays -5500, while a DecayTime of 2000
    // comes out as 2.0.
    float aValues[15];
    m_World.m_Scene.GetReverbProperties(1000, aValues);
    EXPECT_FLOAT_EQ(aValues[ZUB::kReverbRoom], -5500.0f);
    EXPECT_FLOAT_EQ(aValues[ZUB::kReverbDecayTime], 2.0f);
    EXPECT_FLOAT_EQ(aValues[ZUB::kReverbHFReference], 5000.0f);
    // Without a realm the function returns no value at all, not even an empty table.
    m_World.m_bRealm = false;
    Check(R"(assert(select("#", game.GetReverbParameters()) == 0))");
}

TEST_F(SoundScripts, ReverbFunctionsTakeTheFifteenValuesInOneCall)
{
    Check(R"(assert(game.GetReverbParameters().Room == -10000))");
    EXPECT_EQ(m_World.m_nReads, 1) << "one read of all fifteen";
    // Reset so that the read made by the first chunk is not counted with those of the next.
    m_World.m_nReads = 0;
    // The duration of 0 makes the new values hold at once, so they can be read back at time 0.
    Check(R"(game.SetReverbParameters({Room = -1000, DryLevel = -200, LFReference = 300}, 0))");
    EXPECT_EQ(m_World.m_nWrites, 1) << "one write of the named values";
    EXPECT_LE(m_World.m_nReads, 1) << "at most the realm probe";
    // The first, a middle and the last value changed; the others kept.
    EXPECT_EQ(m_World.m_Scene.m_Reverb[0].Get(0), -200);
    // The array order is not the order in the script's table: index 0 is DryLevel, 1 is Room and
    // 14 is LFReference.
    EXPECT_EQ(m_World.m_Scene.m_Reverb[1].Get(0), -1000);
    EXPECT_EQ(m_World.m_Scene.m_Reverb[14].Get(0), 300);
    EXPECT_EQ(m_World.m_Scene.m_Reverb[2].Get(0), -10000) << "RoomHF kept";
    // Compared with a freshly made record, so the check holds whatever the default of this
    // property is.
    EXPECT_EQ(m_World.m_Scene.m_Reverb[13].Get(0), ZOK::SceneParams().m_Reverb[13].Get(0)) << "RoomLF kept";
}

TEST_F(SoundScripts, WithoutASoundSystemNothingPlays)
{
    // The sound system and the manager both go, although SetUp has just made them, so that the
    // script functions run without either.
    ZUB::Sound::Shutdown();
    delete ZOK::g_pObjectSounds;
    // Set to null so that the delete in TearDown does nothing the second time.
    ZOK::g_pObjectSounds = nullptr;
    // Functions with a result answer -1, false, 0 or an empty table. AttachSound leaves nothing
    // attached, and the last two calls only have to return without raising an error.
    Check(R"(
        assert(PlaySound("click") == -1 and PlaySample("x.wav", "UI") == -1)
        assert(IsChannelPlaying(0) == false and IsSoundValid("silence") == false)
        assert(GetSampleLength("x.wav") == 0 and GetTypeVolume("UI") == 0 and #GetSoundTypes() == 0)
        AttachSound("wind", 0, 0, 0)
        assert(IsSoundAttached("wind") == false)
        game.ReloadSounds()
        game.TestSound("x.wav")
    )");
}

TEST_F(SoundScripts, ConfigurationFromTheScriptState)
{
    // This is the configuration class that reads through the script state, not the fixture's fake
    // one.
    ZOK::CLuaSoundConfig config;
    Write("data/sound.lua", "sound = {config = {enable = 1, max_channels = 'many', rolloff_factor = 3,"
                            " path = 'data/sounds'}, types = {{id = 'UI', channels = 2}}}");
    // The file was written under "data" and is asked for under "Data", so the run must find it
    // despite the different case.
    ASSERT_TRUE(config.Run("Data/sound.lua"));
    int n = -1;
    float f = 0;
    std::string s;
    EXPECT_TRUE(config.GetInt("sound.config.enable", n));
    EXPECT_EQ(n, 1);
    // A failed read leaves the output untouched, so n keeps the 1 from the read before.
    EXPECT_FALSE(config.GetInt("sound.config.max_channels", n)); // a string that is no number
    EXPECT_EQ(n, 1);
    EXPECT_TRUE(config.GetFloat("sound.config.rolloff_factor", f));
    EXPECT_FLOAT_EQ(f, 3.0f);
    // Indices in the path count from 1, as in Lua, so types[1] is the first entry and types[2] is
    // already past the end.
    EXPECT_TRUE(config.GetString("sound.types[1].id", s));
    EXPECT_EQ(s, "UI");
    EXPECT_FALSE(config.GetString("sound.types[2].id", s)); // missing
    // A leading # asks for the length of the table, here the single sound type.
    EXPECT_TRUE(config.GetInt("#sound.types", n));
    EXPECT_EQ(n, 1);
    // The chunk breaks off in the middle of a table, so it cannot be compiled and Run reports
    // failure.
    Write("data/sound.lua", "sound = {config = ");
    EXPECT_FALSE(config.Run("Data/sound.lua"));
}

} // namespace
