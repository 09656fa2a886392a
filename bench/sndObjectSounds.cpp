// The object-sound tick with 2,000 sounding objects, near and far, beside
// the floor: a plain loop over the same objects doing only the hearing
// distance test. The world is a flat list of objects with looping sounds;
// the sound library keeps its channels busy, as a crowded scene does.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ZOK/sound/sndObjectSounds.h"
#include "ZUB/fs/fsFileSystem.h"
#include "ZUB/snd/sndSystem.h"

namespace {

using ZOK::SoundObject;

// A channel counts as playing from PlaySound until StopChannel. No sound ends by itself here, so a
// channel once taken stays busy from tick to tick until it is stopped.
class BusyLib : public ZUB::ISoundLib {
public:
    int PlaySound(int nChannel, const char*, int, uint32_t, int, int, int) override
    {
        // Starting a sound on a channel that is already busy leaves the set unchanged, and the
        // call reports success either way.
        m_Busy.insert(nChannel);
        return ZUB::kSoundOk;
    }
    bool IsPlaying(int nChannel) override { return m_Busy.count(nChannel) != 0; }
    void StopChannel(int nChannel) override { m_Busy.erase(nChannel); }
    void SetPaused(int, bool) override {}
    void ClearSoundCache() override {}
    int GetNumChannels() override { return m_nChannels; }
    int GetVolume(int) override { return 100; }
    void SetVolume(int, int) override {}
    int SwitchSound(int, int, int) override { return ZUB::kSoundOk; }
    int GetSoundLength(const char*) override { return 2000; }
    void SetChannel3D(int, const float*) override {}
    void SetListener(const float*, const float*) override {}
    void SetReverbProperties(const float*) override {}
    void SetCompressorParameters(const float*) override {}
    bool Init(int nChannels, void*) override
    {
        // GetNumChannels answers with this number, so it is 0 until Init has run.
        m_nChannels = nChannels;
        return true;
    }
    void CreateEffects() override {}
    bool Update() override { return true; }
    void SetMasterVolume(int) override {}
    int GetMasterVolume() override { return 100; }
    void Set3DSettings(float) override {}

    std::set<int> m_Busy;
    int m_nChannels = 0;
};

class Config : public ZUB::ISoundConfig {
public:
    bool Run(const char*) override { return true; }
    // A key that is found writes its value, and the comma expression yields true even when that
    // value is 0. A missing key returns false and leaves out as it was.
    bool GetInt(const char* sz, int& out) override
    {
        auto it = m_Ints.find(sz);
        return it != m_Ints.end() && (out = it->second, true);
    }
    // Floats come from the integer table, so "sound.config.rolloff_factor" reads as 1.0f.
    bool GetFloat(const char* sz, float& out) override
    {
        int n = 0;
        return GetInt(sz, n) && (out = static_cast<float>(n), true);
    }
    bool GetString(const char* sz, std::string& out) override
    {
        auto it = m_Strings.find(sz);
        return it != m_Strings.end() && (out = it->second, true);
    }
    // One sound type is set up, at index 1, with as many channels as the maximum (32). Its id in
    // m_Strings has to match the type given to the sounds in CreateSoundSystem.
    std::map<std::string, int> m_Ints{{"sound.config.enable", 1},       {"sound.config.max_channels", 32},
                                      {"sound.config.rolloff_factor", 1}, {"#sound.types", 1},
                                      {"sound.types[1].channels", 32},   {"sound.types[1].enable", 1},
                                      {"sound.types[1].positional", 1}};
    std::map<std::string, std::string> m_Strings{{"sound.types[1].id", "World"}};
};

struct Object {
    ZUB::Point m_Pos;
    ZOK::PlayingSound m_Sound;
};

class World : public ZOK::ISoundWorld {
public:
    explicit World(int nNearPercent)
    {
        for (int i = 0; i < 2000; ++i) {
            Object o;
            // With nNearPercent at 10, indices 0 to 9, 100 to 109 and so on are near: 200 of the
            // 2,000.
            const bool bNear = i % 100 < nNearPercent;
            // Near objects have x up to 2730 and y up to 2940, at most about 4,012 from the
            // origin, so they lie within the floor's radius of 5,000. Far ones start beyond x =
            // 100,000, well outside it.
            o.m_Pos = ZUB::Point(bNear ? (i % 40) * 70 : 100000 + i * 50, (i / 40) * 60 % 3000, 0);
            o.m_Sound.m_Name = ZUB::InternedStr(i % 2 ? "loop" : "hum");
            o.m_Sound.m_Type = ZUB::InternedStr(i % 2 ? "" : "World");
            o.m_Sound.m_MomentSound = ZUB::Sound::Silence();
            m_Objects.push_back(o);
        }
    }
    uint32_t GetRealTime() override { return m_nTime; }
    int GetGameTime() override { return static_cast<int>(m_nTime); }
    bool IsPaused() override { return false; }
    int GetTimeFactor() override { return 1000; }
    // The camera stands still, as do the objects, so the set of near objects is the same in every
    // tick.
    bool GetCamera(float* p, float* a, float* d) override
    {
        p[0] = p[1] = 0, p[2] = 20;
        a[0] = 0, a[1] = -1, a[2] = 0;
        d[0] = 1, d[1] = d[2] = 0;
        return true;
    }
    bool GetReverbProperties(int, float*) override { return false; }
    bool GetReverbParameters(int, int (&)[ZUB::kReverbPropertyCount]) override { return false; }
    bool SetReverbParameters(int, const std::optional<int> (&)[ZUB::kReverbPropertyCount], int) override
    {
        return false;
    }
    int GetSurfaceHeight(const ZUB::Point&) override { return 0; }
    void CollectAudible(const ZUB::Point& c, int nRadius, std::vector<SoundObject>& out) override
    {
        // Squared in 64 bits, because a radius of 50,000 already gives 2,500,000,000, more than a
        // 32-bit int holds.
        const int64_t nRadiusSq = int64_t(nRadius) * nRadius;
        // A handle is the index plus 256: object 0 is 256 and object 1999 is 2255. The 0 that
        // GetParent returns is therefore not one of them. Results are appended to out without
        // clearing it.
        for (size_t i = 0; i < m_Objects.size(); ++i)
            if (c.Dist2DSq(m_Objects[i].m_Pos) <= nRadiusSq)
                out.push_back(static_cast<SoundObject>(i + 256));
    }
    SoundObject GetParent(SoundObject) override { return 0; }
    void GetAttaches(SoundObject, std::vector<SoundObject>&) override {}
    uint32_t GetMapMask(SoundObject) override { return ZOK::kSoundEfVisible; }
    bool IsSilentClass(SoundObject) override { return false; }
    // The handle must be one that CollectAudible gave out, since taking off 256 has to yield an
    // index into m_Objects.
    void GetPlayingSound(SoundObject h, ZOK::PlayingSound& out) override { out = m_Objects[h - 256].m_Sound; }
    int GetTime(SoundObject) override { return static_cast<int>(m_nTime); }
    bool HasIdleSound(SoundObject) override { return false; }
    void SetIdleSound(SoundObject, bool) override {}
    ZUB::InternedStr GetEntitySound(SoundObject) override { return ZUB::InternedStr(); }
    bool GetStateSoundLoop(SoundObject, int&) override { return false; }
    bool HasParticleFile(SoundObject) override { return false; }
    void PlaySound(SoundObject, const ZUB::InternedStr&, const ZUB::InternedStr&, int) override {}
    void SetSoundStartTime(SoundObject, int) override {}
    void StopSound(SoundObject) override {}
    void FreeSoundState(SoundObject) override {}
    bool IsAtInvalidPos(SoundObject) override { return false; }
    bool GetAttachSpotPos(SoundObject, float*) override { return false; }
    void GetVisualPos(SoundObject h, int, ZUB::Point& out) override { out = m_Objects[h - 256].m_Pos; }
    void ShowMarker(const float*, int) override {}

    std::vector<Object> m_Objects;
    // Real, game and object time all read this one clock, so they cannot drift apart.
    uint32_t m_nTime = 1000;
};

// A sound system whose definitions are made in memory: "loop" and "hum",
// looping, on the type "World".
void CreateSoundSystem(Config& config)
{
    // The address of the caller's object is handed over, so the config must stay alive until
    // SetSoundConfig replaces it.
    ZUB::SetSoundConfig(&config);
    ZUB::CSoundSystem::Create(new BusyLib(), nullptr);
    for (const char* szName : {"loop", "hum"}) {
        ZUB::RCPtr<ZUB::CSound> pSound(new ZUB::CSound());
        pSound->m_Type = ZUB::InternedStr("World");
        pSound->m_bLooping = true;
        pSound->m_Files.push_back(std::string(szName) + ".ogg");
        pSound->m_Weights.push_back(1);
        // The total is set by hand here and has to equal the sum of m_Weights: one file of weight
        // 1 gives 1.
        pSound->m_nTotalWeight = 1;
        ZUB::g_pSoundSystem->m_Sounds[ZUB::InternedStr(szName)] = pSound;
    }
}

void BM_ObjectSoundTick(benchmark::State& state)
{
    Config config;
    CreateSoundSystem(config);
    World world(static_cast<int>(state.range(0)));
    ZOK::ObjectSoundManager manager(&world);
    manager.LoadConfig();
    for (auto _ : state) {
        // The clock moves on by 20 before the update, so the first tick sees 1020 and no two ticks
        // in a row share a time.
        world.m_nTime += 20;
        manager.Update();
    }
    state.SetLabel(std::to_string(state.range(0)) + "% near");
    ZUB::Sound::Shutdown();
    // The config is a local of this function, so the pointer to it is cleared before it goes out
    // of scope.
    ZUB::SetSoundConfig(nullptr);
}
// The arguments are the near percentages, giving 200 and 1,000 near objects.
BENCHMARK(BM_ObjectSoundTick)->Arg(10)->Arg(50)->Unit(benchmark::kMicrosecond);

void BM_HearingDistanceFloor(benchmark::State& state)
{
    World world(static_cast<int>(state.range(0)));
    const ZUB::Point listener(0, 0, 2000);
    const int64_t nRadiusSq = int64_t(5000) * 5000; // the default hearing radius
    for (auto _ : state) {
        int nNear = 0;
        for (const Object& o : world.m_Objects)
            nNear += listener.Dist2DSq(o.m_Pos) <= nRadiusSq;
        // Without this the compiler could drop the count, and the loop with it.
        benchmark::DoNotOptimize(nNear);
    }
    state.SetLabel(std::to_string(state.range(0)) + "% near");
}
BENCHMARK(BM_HearingDistanceFloor)->Arg(10)->Arg(50)->Unit(benchmark::kMicrosecond);

} // namespace
