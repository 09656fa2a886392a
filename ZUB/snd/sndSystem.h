// The sound system: the engine's single owner of sound.
//
// It reads the sound configuration "Data/sound.lua" (through the
// ISoundConfig the script host installs), divides the library's channels
// among named sound types in file order (types of 4, 8 and 2 channels own
// channels 0-3, 4-11 and 12-13; ranges past the configured channel count
// are cut when the configuration loads), loads the sound definitions (one
// XML file per sound below the configured folder, named by the file name
// without ".xml"), and offers the procedural interface ZUB::Sound through
// which the object sounds, the scripts and the game loop play sounds by
// name and steer channels and types.
//
// The name "silence" is no sound: it plays nothing and always succeeds.
// Play results are the SoundResult codes of sndLib.h.
//
// Threads: every call into the library and every read of the tables that
// runs beside them is made under the sound lock g_SoundLock, a re-entrant
// lock. Create, Reload and LoadConfig run script code: their callers hold
// the game lock first, so the order is always game lock, then sound lock.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "Platform/ptSync.h"
#include "ZUB/core/crDebug.h"
#include "ZUB/core/crRefCounted.h"
#include "ZUB/core/crString.h"
#include "ZUB/core/crXml.h"
#include "ZUB/snd/sndLib.h"

namespace ZUB {

extern Platform::CriticalSection& g_SoundLock;

// Where the sound configuration's values come from: the configuration
// script run in the script host. Expressions are Lua expressions such as
// "sound.config.enable" or "sound.types[2].id".
class ISoundConfig {
public:
    virtual ~ISoundConfig() = default;
    // Runs the configuration file; false when it is missing or broken (the
    // implementation logs why, naming the file).
    virtual bool Run(const char* szPath) = 0;
    // The expression's value; false and out unchanged when it is missing or
    // of the wrong type (a wrong type is logged, naming the file).
    virtual bool GetInt(const char* szExpression, int& out) = 0;
    virtual bool GetFloat(const char* szExpression, float& out) = 0;
    virtual bool GetString(const char* szExpression, std::string& out) = 0;
};
// Installs the configuration source (not owned); null removes it, and the
// configuration then keeps its defaults.
void SetSoundConfig(ISoundConfig* pConfig);
ISoundConfig* GetSoundConfig();

struct SoundType {
    InternedStr m_Id;
    int m_nFirstChannel = 0; // owns [first, first + channels)
    int m_nChannels = 0;
    int m_nDefaultVolume = 100;
    int m_nVolume = 100;
    bool m_bEnable = false;
    bool m_bReplace = false;
    bool m_bPositional = false;
    bool m_bStereo = true;
    bool m_bReverb = false;
    bool m_bPausable = true;
};

// A sound definition: weighted samples and silences. Several names may
// share one (an alias made with "ref").
class CSound : public CRefCounted {
public:
    // The file of a weighted draw, or null when a silence was drawn (or
    // nothing can be). With three or more samples the last pick is left out
    // of the draw, so it never repeats. Called under the sound lock.
    const char* PickSample();

    InternedStr m_Type;
    int m_nOffset = 0;
    int m_nDelay = 0;
    bool m_bLooping = false;
    int m_nLength = -1; // ms, computed on first request
    int m_nLastPick = -1;
    uint32_t m_nTotalWeight = 0;
    std::vector<std::string> m_Files;
    std::vector<int> m_Weights;
};

// Reads one sound definition. Unknown elements and samples without a file
// or with a weight below 1 are ignored, each with a log line naming the
// file. m_Ref is the aliased name, empty when the file is no alias.
class CSoundXmlReader final : public IXmlReader {
public:
    CSoundXmlReader(CSound* pSound, const char* szPath) : m_pSound(pSound), m_Path(szPath ? szPath : "") {}
    ErrorCategory OnElementStart(IXmlElement* pElement) override;
    ErrorCategory OnElementEnd(IXmlElement*) override { return nullptr; }

    RCPtr<CSound> m_pSound;
    InternedStr m_Ref;

private:
    std::string m_Path;
};

class CSoundSystem {
public:
    // Replaces any sound system by a new one over the library (owned):
    // loads the configuration, opens the library with the configured
    // channel count (the silent library when sound is switched off in the
    // configuration or the device cannot be opened), then makes the
    // effects and applies the 3-D and compressor settings.
    static void Create(ISoundLib* pLib, void* pDriverData);
    virtual ~CSoundSystem();

    // Reads "Data/sound.lua": switches, channel count, rolloff, compressor,
    // sound definitions and the types not yet known.
    void LoadConfig();
    // Empties the sound table and reads every definition below the folder;
    // the first error met (the others are logged and skipped).
    ErrorCategory LoadSoundEntities(const char* szFolder);
    // The definition of that name, null when none.
    CSound* FindSound(const InternedStr& name) const;
    SoundType* FindType(const InternedStr& id);

    ISoundLib* m_pLib = nullptr;
    std::string m_ConfigPath = "Data/sound.lua";
    bool m_bEnable = false;
    int m_nMaxChannels = 0;
    int m_nChannelTotal = 0;
    float m_fRolloff = 0.0f;
    float m_Compressor[4] = {}; // threshold, attack, release, gain make-up
    std::map<InternedStr, RCPtr<CSound>> m_Sounds;
    std::map<InternedStr, SoundType> m_Types;
};

extern CSoundSystem* g_pSoundSystem;

// The procedural interface. Every function is harmless without a sound
// system and then returns the neutral value named.
namespace Sound {

InternedStr Silence();

void Shutdown();
// Stops every channel, reads the configuration again (types already known
// are kept) and forgets the library's failed names and lengths.
void Reload();
// The library's update; false when the device stalled. True without system.
bool Update(int nGameTime);

// Out channel -1 unless a sound was started. 2 without a sound system.
int PlaySound(const InternedStr& name, int nStart, int& nChannel, int nLoopStart, int nLoopEnd, int nShortLimit);
// A file on a type's channels, without a definition, not looping.
int PlaySample(const InternedStr& type, const char* szFile, int nStart, int& nChannel, int nLoopStart,
               int nLoopEnd);
// The common core: the sound's weighted pick when szFile is null.
int Play(CSound* pSound, const char* szFile, const InternedStr& type, int nStart, bool bLooping, int& nChannel,
         int nLoopStart, int nLoopEnd, int nShortLimit);

// What the per-object sound work reads of a definition, under one lock:
// false (and info untouched) for an unknown name and for "silence".
struct SoundInfo {
    InternedStr m_Type;
    int m_nLength = 0; // as GetSoundLength
    int m_nOffset = 0;
    int m_nDelay = 0;
    bool m_bLooping = false;
};
bool GetSoundInfo(const InternedStr& name, SoundInfo& info);

// Longest sample in ms; 0 and "Missing sound" logged for an unknown name.
int GetSoundLength(const InternedStr& name);
int GetFileLength(const char* szFile);
InternedStr GetSoundType(const InternedStr& name);
bool IsSoundLooping(const InternedStr& name);
int GetSoundDelay(const InternedStr& name);
int GetSoundOffset(const InternedStr& name);
bool IsSoundValid(const InternedStr& name);

std::vector<InternedStr> GetTypeIds();
int GetTypeChannelCount(const InternedStr& type);
int GetTypeFirstChannel(const InternedStr& type); // -1 when unknown
bool IsTypePausable(const InternedStr& type);     // true when unknown
bool IsTypeReverb(const InternedStr& type);
int GetTypeDefaultVolume(const InternedStr& type);
int GetTypeVolume(const InternedStr& type);
void SetTypeVolume(const InternedStr& type, int nVolume);
void StopType(const InternedStr& type);
void SetRolloff(float fRolloff);
float GetRolloff();
int GetMaxChannels();

void SetListener(const float* pPosition, const float* pLookAt);
void SetReverbProperties(const float* pValues);
void SetChannel3D(int nChannel, const float* pPosition);
int SwitchSound(int nChannel, int nLoopStart, int nLoopEnd);
void SetChannelVolume(int nChannel, int nVolume);
int GetChannelVolume(int nChannel);
void SetChannelPaused(int nChannel, bool bPaused);
void StopChannel(int nChannel);
bool IsChannelPlaying(int nChannel);
void SetCompressorParameters(const float* pValues);

} // namespace Sound
} // namespace ZUB
