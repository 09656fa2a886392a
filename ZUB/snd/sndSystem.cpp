// The sound system, its definitions and the ZUB::Sound interface; the
// design is described in sndSystem.h.
#include "ZUB/snd/sndSystem.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <type_traits>

#include "ZUB/core/crSystem.h"
#include "ZUB/fs/fsEnginePath.h"
#include "ZUB/fs/fsFileSystem.h"
#include "ZUB/fs/fsUtil.h"

namespace ZUB {

namespace {

DebugCategory g_dcSndSystem(5, "snd");

Platform::CriticalSection& SoundLock()
{
    static Platform::CriticalSection s_Lock;
    return s_Lock;
}

// Nothing here deletes this object, so whoever sets it keeps it alive for as long as values may be
// read from it.
ISoundConfig* s_pConfig = nullptr;

using Lock = Platform::CSLock;

// Each name below is interned once, on first use, and handed out by reference, so that comparing
// an element or attribute does not build a new InternedStr.
const InternedStr& NameSound()
{
    static const InternedStr s("sound");
    return s;
}
const InternedStr& NameSample()
{
    static const InternedStr s("sample");
    return s;
}
const InternedStr& NameSilence()
{
    static const InternedStr s("silence");
    return s;
}
const InternedStr& NameRoot()
{
    static const InternedStr s("RawSounds");
    return s;
}
const InternedStr& AttrRef()
{
    static const InternedStr s("ref");
    return s;
}
const InternedStr& AttrType()
{
    static const InternedStr s("type");
    return s;
}
const InternedStr& AttrOffset()
{
    static const InternedStr s("offset");
    return s;
}
const InternedStr& AttrDelay()
{
    static const InternedStr s("delay");
    return s;
}
const InternedStr& AttrLooping()
{
    static const InternedStr s("looping");
    return s;
}
const InternedStr& AttrFile()
{
    static const InternedStr s("file");
    return s;
}
const InternedStr& AttrFrequency()
{
    static const InternedStr s("frequency");
    return s;
}

// The value starts as the default and the getters' results are not looked at, so a getter that
// leaves it untouched yields the default. Types other than int and float go to GetString.
template <class T>
T ConfigValue(const char* szExpression, T defaultValue)
{
    T value = defaultValue;
    if (!s_pConfig)
        return defaultValue;
    if constexpr (std::is_same_v<T, int>)
        s_pConfig->GetInt(szExpression, value);
    else if constexpr (std::is_same_v<T, float>)
        s_pConfig->GetFloat(szExpression, value);
    else
        s_pConfig->GetString(szExpression, value);
    return value;
}

// The index i counts from 1: for i = 2 and the field "volume" the expression is
// "sound.types[2].volume".
int TypeInt(int i, const char* szField, int nDefault)
{
    std::string expr;
    FormatString(expr, "sound.types[%d].%s", i, szField);
    return ConfigValue<int>(expr.c_str(), nDefault);
}

// A field of a named definition or type under the sound lock; the neutral
// value without a system or for an unknown name.
template <class T, class Get>
T SoundValue(const InternedStr& name, T neutral, Get get)
{
    // The field is read while the lock is held and returned by value, because the definition can
    // be deleted by a reload as soon as the lock is released.
    Lock lock(g_SoundLock);
    const CSound* p = g_pSoundSystem ? g_pSoundSystem->FindSound(name) : nullptr;
    return p ? get(*p) : neutral;
}

template <class T, class Get>
T TypeValue(const InternedStr& type, T neutral, Get get)
{
    Lock lock(g_SoundLock);
    const SoundType* p = g_pSoundSystem ? g_pSoundSystem->FindType(type) : nullptr;
    return p ? get(*p) : neutral;
}

// The caller must hold the sound lock, or the system could go away between this test and its use.
// With 8 channels 0 to 7 pass; the -1 that Play reports for "no channel" fails.
bool ValidChannel(int nChannel)
{
    return g_pSoundSystem && nChannel >= 0 && nChannel < g_pSoundSystem->m_nMaxChannels;
}

} // namespace

// The lock must let its own thread enter again: Create holds it while LoadConfig takes it, and
// PlaySound holds it while Play takes it.
Platform::CriticalSection& g_SoundLock = SoundLock();
// Owned here and guarded by g_SoundLock: Create replaces it and Shutdown deletes it. It is null
// outside that span, so the interface functions test it under the lock.
CSoundSystem* g_pSoundSystem = nullptr;

void SetSoundConfig(ISoundConfig* pConfig) { s_pConfig = pConfig; }
ISoundConfig* GetSoundConfig() { return s_pConfig; }

// ---------------------------------------------------------------------------
// Definitions

const char* CSound::PickSample()
{
    // The total also counts silence, which has no entry in m_Files. Example: samples weigh 2, 3
    // and 1, silence weighs 4 and sample 1 was picked last. The range is 10 - 3 = 7; r of 0 or 1
    // gives sample 0, 2 gives sample 2, and 3 to 6 give silence.
    if (m_nTotalWeight == 0)
        return nullptr;
    const int nSamples = static_cast<int>(m_Files.size());
    // The last sample is barred only when there are at least three; with two the choice would
    // merely alternate, and with one nothing would be left. A draw of silence keeps m_nLastPick,
    // so the sample heard before it stays barred.
    const int nExcluded = m_nLastPick >= 0 && m_nLastPick < nSamples && nSamples >= 3 ? m_nLastPick : -1;
    const uint32_t nExcludedWeight = nExcluded >= 0 ? static_cast<uint32_t>(m_Weights[nExcluded]) : 0;
    const uint32_t nRange = m_nTotalWeight - nExcludedWeight;
    // The modulus below needs a range above zero.
    if (nRange == 0)
        return nullptr;
    const uint32_t r = static_cast<uint32_t>(std::rand()) % nRange;
    uint32_t nSum = 0;
    for (int i = 0; i < nSamples; ++i) {
        if (i == nExcluded)
            continue;
        nSum += static_cast<uint32_t>(m_Weights[i]);
        if (nSum > r) {
            m_nLastPick = i;
            return m_Files[i].c_str();
        }
    }
    // Here r lies beyond the weights of all samples, in the share of silence.
    return nullptr;
}

// Fills one CSound from its XML file. Every path returns null, so a bad element is logged and
// skipped while the parser carries on with the rest.
ErrorCategory CSoundXmlReader::OnElementStart(IXmlElement* pElement)
{
    const InternedStr name = pElement->GetNameID();
    if (name == NameSound()) {
        // A "ref" makes the whole file an alias: its other attributes are not read, and
        // LoadSoundEntities keeps only the target's name and drops this CSound.
        if (const char* szRef = pElement->GetAttribute(AttrRef())) {
            m_Ref = InternedStr(szRef);
            return nullptr;
        }
        if (const char* szType = pElement->GetAttribute(AttrType()))
            m_pSound->m_Type = InternedStr(szType);
        m_pSound->m_nOffset = pElement->GetAttributeInt(AttrOffset());
        m_pSound->m_nDelay = pElement->GetAttributeInt(AttrDelay());
        m_pSound->m_bLooping = pElement->GetAttributeInt(AttrLooping()) != 0;
    } else if (name == NameSample()) {
        const char* szFile = pElement->GetAttribute(AttrFile());
        const int nWeight = pElement->GetAttributeInt(AttrFrequency());
        // A weight of at least 1 makes the running sum in PickSample grow with each sample, so
        // that each one can be drawn.
        if (!szFile || nWeight < 1) {
            ZUB_LOG_ERROR(g_dcSndSystem, "%s: sample \"%s\" with frequency %d ignored (a file and a frequency of at "
                                   "least 1 are needed)",
                          m_Path.c_str(), szFile ? szFile : "", nWeight);
            return nullptr;
        }
        // The file stays inside the game's folders (a refusal is logged).
        if (ZUB::CheckEnginePath(szFile)) {
            ZUB_LOG_ERROR(g_dcSndSystem, "%s: sample \"%s\" ignored: its path is refused", m_Path.c_str(), szFile);
            return nullptr;
        }
        // Comparing with the room that is left avoids overflowing the sum itself. With a total of
        // 2147483600 there is room for 47: a weight of 47 is taken and 48 is refused.
        if (nWeight > static_cast<int>(0x7FFFFFFF - m_pSound->m_nTotalWeight)) {
            ZUB_LOG_ERROR(g_dcSndSystem, "%s: sample \"%s\" ignored: the weights add up past 2147483647", m_Path.c_str(),
                          szFile);
            return nullptr;
        }
        // Files and weights grow together, as PickSample uses one index for both; a sample must be
        // refused before this point or added to both.
        m_pSound->m_Files.emplace_back(szFile);
        m_pSound->m_Weights.push_back(nWeight);
        m_pSound->m_nTotalWeight += static_cast<uint32_t>(nWeight);
    } else if (name == NameSilence()) {
        // Silence adds weight but no file. Several silence elements add up, and PickSample returns
        // null for their share.
        const int nWeight = pElement->GetAttributeInt(AttrFrequency());
        if (nWeight < 1 || nWeight > static_cast<int>(0x7FFFFFFF - m_pSound->m_nTotalWeight)) {
            ZUB_LOG_ERROR(g_dcSndSystem, "%s: silence with frequency %d ignored", m_Path.c_str(), nWeight);
            return nullptr;
        }
        m_pSound->m_nTotalWeight += static_cast<uint32_t>(nWeight);
    } else if (name != NameRoot() && pElement->GetParent()) {
        // An outermost element of another name than the usual root is accepted without a message;
        // only unknown elements inside it are logged.
        ZUB_LOG_ERROR(g_dcSndSystem, "%s: unknown element <%s> ignored", m_Path.c_str(), pElement->GetName());
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// The system

void CSoundSystem::Create(ISoundLib* pLib, void* pDriverData)
{
    // Takes over pLib: it is either deleted below or handed to the new system. The lock is held
    // throughout, so that other threads under it do not meet a system without a library.
    Lock lock(g_SoundLock);
    // The old system goes first and takes its library with it, so that its device is released
    // before the new one is opened.
    delete g_pSoundSystem;
    g_pSoundSystem = nullptr;
    CSoundSystem* pSystem = new CSoundSystem();
    // The configuration comes before the library, because Init needs the channel count and the
    // on/off switch decides whether pLib is used at all.
    pSystem->LoadConfig();
    g_pSoundSystem = pSystem;
    // The switch is also off when the configuration could not be run.
    if (pLib && !pSystem->m_bEnable) {
        ZUB_LOG_INFO(g_dcSndSystem, "sound is switched off in %s: playing silently", pSystem->m_ConfigPath.c_str());
        delete pLib;
        pLib = nullptr;
    }
    if (pLib && !pLib->Init(pSystem->m_nMaxChannels, pDriverData)) {
        ZUB_LOG_ERROR(g_dcSndSystem, "the sound device could not be opened: playing silently");
        const std::string& app = GetApplicationName();
        std::fprintf(stderr, "%s%sno sound device: playing silently\n", app.c_str(), app.empty() ? "" : ": ");
        delete pLib;
        pLib = nullptr;
    }
    if (!pLib) {
        // The silent library stands in with the same channel count, so the interface can call
        // m_pLib without testing it for null.
        pLib = CreateNullSoundLib();
        pLib->Init(pSystem->m_nMaxChannels, pDriverData);
    }
    // From here on the system owns the library, and its destructor deletes it.
    pSystem->m_pLib = pLib;
    pLib->CreateEffects();
    pLib->Set3DSettings(pSystem->m_fRolloff);
    pLib->SetCompressorParameters(pSystem->m_Compressor);
}

CSoundSystem::~CSoundSystem() { delete m_pLib; }

void CSoundSystem::LoadConfig()
{
    Lock lock(g_SoundLock);
    // Without a successful run sound stays disabled and no sounds or types are read; the channel
    // count is then 0 unless a library is already open.
    const bool bRan = s_pConfig && s_pConfig->Run(m_ConfigPath.c_str());
    if (!s_pConfig)
        ZUB_LOG_ERROR(g_dcSndSystem, "%s cannot be read here: its values keep their defaults", m_ConfigPath.c_str());
    m_bEnable = bRan && ConfigValue<int>("sound.config.enable", 0) != 0;
    // Once the library is open its channel count stays.
    m_nMaxChannels = m_pLib ? m_pLib->GetNumChannels()
                            : std::max(bRan ? ConfigValue<int>("sound.config.max_channels", 0) : 0, 0);
    m_fRolloff = bRan ? ConfigValue<float>("sound.config.rolloff_factor", 0.0f) : 0.0f;
    m_nChannelTotal = 0;
    if (!bRan)
        return;
    const std::string folder = ConfigValue<std::string>("sound.config.path", std::string());
    // A failure here is only logged: the compressor values and the types are still read.
    if (ErrorCategory e = LoadSoundEntities(folder.c_str()))
        ZUB_LOG_ERROR(g_dcDebug, "Unable to load sound entities\n %s", e);
    // The order threshold, attack, release, gain makeup is the one in which the array goes to the
    // library, and callers of SetCompressorParameters must follow it.
    m_Compressor[0] = ConfigValue<float>("sound.config.threshold", 0.0f);
    m_Compressor[1] = ConfigValue<float>("sound.config.attack", 0.0f);
    m_Compressor[2] = ConfigValue<float>("sound.config.release", 0.0f);
    m_Compressor[3] = ConfigValue<float>("sound.config.gainMakeup", 0.0f);

    const int nTypes = ConfigValue<int>("#sound.types", 0);
    for (int i = 1; i <= nTypes; ++i) {
        std::string expr;
        FormatString(expr, "sound.types[%d].id", i);
        const std::string id = ConfigValue<std::string>(expr.c_str(), std::string());
        // An entry without an id ends the list, even if more entries are counted.
        if (id.empty())
            break;
        const InternedStr typeId(id.c_str());
        if (m_Types.count(typeId))
            break;
        SoundType type;
        type.m_Id = typeId;
        type.m_nChannels = std::max(TypeInt(i, "channels", 0), 0);
        // A configured volume of 150 becomes 100 and -5 becomes 0. SetTypeVolume later changes
        // only m_nVolume, so the default keeps the configured value.
        type.m_nVolume = type.m_nDefaultVolume = std::clamp(TypeInt(i, "volume", 100), 0, 100);
        type.m_bEnable = TypeInt(i, "enable", 0) != 0;
        type.m_bReplace = TypeInt(i, "replace", 0) != 0;
        type.m_bPositional = TypeInt(i, "positional", 0) != 0;
        type.m_bStereo = TypeInt(i, "stereo", 1) != 0;
        type.m_bReverb = TypeInt(i, "reverb", 0) != 0;
        type.m_bPausable = TypeInt(i, "pausable", 1) != 0;
        // Types get adjoining channel ranges in the order of the list. With 16 channels and types
        // asking for 4, 8 and 8, the ranges start at 0, 4 and 12, and the third is cut to the 4
        // that are left.
        type.m_nFirstChannel = m_nChannelTotal;
        // A type never reaches past the channels the library has.
        const int nRoom = std::max(m_nMaxChannels - m_nChannelTotal, 0);
        if (type.m_nChannels > nRoom) {
            ZUB_LOG_ERROR(g_dcSndSystem, "%s: sound type %s asks for %d channels, %d of max_channels %d are left",
                          m_ConfigPath.c_str(), id.c_str(), type.m_nChannels, nRoom, m_nMaxChannels);
            // A type cut to 0 channels is still registered; Play then answers kSoundNoChannel for
            // it.
            type.m_nChannels = nRoom;
        }
        m_nChannelTotal += type.m_nChannels;
        m_Types[typeId] = type;
    }
}

ErrorCategory CSoundSystem::LoadSoundEntities(const char* szFolder)
{
    // The old sounds are dropped before the folder is opened, so a folder that cannot be listed
    // leaves none.
    m_Sounds.clear();
    RCPtr<FS::IEnum> pEnum;
    if (ErrorCategory e = CreateFolderEnum(pEnum, szFolder))
        return e;
    ErrorCategory firstError = nullptr;
    // Aliases wait until all files are read, as the sound they refer to may come later in the
    // folder.
    std::map<InternedStr, InternedStr> aliases;
    for (; pEnum->IsValid(); pEnum->Next()) {
        if (pEnum->GetAttributes() & FS::faDirectory)
            continue;
        const std::string entry = pEnum->GetName();
        // At least one character must stand before the extension, so a file named just ".xml" is
        // passed over. Case does not matter.
        if (entry.size() < 5 || strcasecmp(entry.c_str() + entry.size() - 4, ".xml") != 0)
            continue;
        const std::string path = pEnum->GetPath();
        RCPtr<IBlock> pBlock;
        // One unreadable file does not stop the others; the first such error is returned at the
        // end, after the rest are loaded.
        if (ErrorCategory e = FS::Open(pBlock, path.c_str(), FS::ofRead | FS::ofShareRead)) {
            ZUB_LOG_ERROR(g_dcSndSystem, "sound entity %s could not be opened: %s", path.c_str(), e);
            if (!firstError)
                firstError = e;
            continue;
        }
        RCPtr<CSound> pSound(new CSound());
        CSoundXmlReader reader(pSound.Get(), path.c_str());
        RCPtr<IXmlParser> pParser;
        CreateXmlParser(pParser);
        // A parse error is logged but not returned, and the sound is still registered with
        // whatever the reader had gathered up to that place.
        if (ErrorCategory e = pParser->Parse(pBlock, &reader)) {
            const char* szText = pParser->GetErrorString();
            ZUB_LOG_ERROR(g_dcSndSystem, "%s", e);
            ZUB_LOG_ERROR(g_dcSndSystem, "Error parsing sound entity xml file: %s (%d : %d) - %s", path.c_str(),
                          pParser->GetErrorLine(), pParser->GetErrorColumn(), szText ? szText : "");
        }
        // The sound's name is the file's name without its last four characters: "Door.xml" defines
        // "Door".
        const InternedStr name(entry.substr(0, entry.size() - 4).c_str());
        if (reader.m_Ref != InternedStr())
            aliases[name] = reader.m_Ref;
        else
            m_Sounds[name] = pSound;
    }
    // An alias shares the target's CSound, and with it the last pick and the stored length. An
    // alias of another alias is found only if that one was resolved earlier in the map's order.
    for (const auto& [name, target] : aliases) {
        auto it = m_Sounds.find(target);
        if (it != m_Sounds.end())
            m_Sounds[name] = it->second;
        else
            ZUB_LOG_ERROR(g_dcSndSystem, "sound %s refers to the unknown sound %s", name.c_str(), target.c_str());
    }
    return firstError;
}

// The pointer is borrowed: use it only under the sound lock, since loading the sounds again
// releases them.
CSound* CSoundSystem::FindSound(const InternedStr& name) const
{
    auto it = m_Sounds.find(name);
    return it == m_Sounds.end() ? nullptr : it->second.Get();
}

// The pointer leads into the map itself, so that SetTypeVolume can write through it; adding other
// types does not move the entry.
SoundType* CSoundSystem::FindType(const InternedStr& id)
{
    auto it = m_Types.find(id);
    return it == m_Types.end() ? nullptr : &it->second;
}

// ---------------------------------------------------------------------------
// The interface

namespace Sound {

InternedStr Silence() { return NameSilence(); }

// Later calls to the interface find no system and give their neutral answers; a second shutdown
// does nothing.
void Shutdown()
{
    Lock lock(g_SoundLock);
    delete g_pSoundSystem;
    g_pSoundSystem = nullptr;
}

void Reload()
{
    Lock lock(g_SoundLock);
    CSoundSystem* pSystem = g_pSoundSystem;
    if (!pSystem)
        return;
    // Channels are stopped before the definitions are replaced and the sound cache is emptied, so
    // none goes on playing across the change.
    for (int i = 0; i < pSystem->m_nMaxChannels; ++i)
        pSystem->m_pLib->StopChannel(i);
    // The library and its channel count stay. If Create fell back to the silent library, switching
    // sound on in the configuration does not open a device here.
    pSystem->LoadConfig();
    pSystem->m_pLib->Set3DSettings(pSystem->m_fRolloff);
    pSystem->m_pLib->SetCompressorParameters(pSystem->m_Compressor);
    pSystem->m_pLib->ClearSoundCache();
}

bool Update(int)
{
    Lock lock(g_SoundLock);
    // Without a system there is nothing to advance, and the answer is true.
    return g_pSoundSystem ? g_pSoundSystem->m_pLib->Update() : true;
}

// Finds a channel within the type's range, settles the file and starts it there. nChannel stays -1
// unless a sound really starts, so the result alone does not tell whether something is audible. A
// caller that passes pSound must already hold the lock, because the definition is borrowed.
int Play(CSound* pSound, const char* szFile, const InternedStr& typeId, int nStart, bool bLooping, int& nChannel,
         int nLoopStart, int nLoopEnd, int nShortLimit)
{
    nChannel = -1;
    Lock lock(g_SoundLock);
    CSoundSystem* pSystem = g_pSoundSystem;
    if (!pSystem)
        return kSoundPastEnd;
    if (!pSystem->m_bEnable)
        return kSoundDisabled;
    const SoundType* pType = pSystem->FindType(typeId);
    if (!pType)
        return kSoundUnplayable;
    if (!pType->m_bEnable)
        return kSoundDisabled;
    if (pType->m_nChannels <= 0)
        return kSoundNoChannel;
    ISoundLib* pLib = pSystem->m_pLib;
    int nFree = -1;
    // The lowest idle channel of the range wins.
    for (int i = pType->m_nFirstChannel; i < pType->m_nFirstChannel + pType->m_nChannels; ++i)
        if (!pLib->IsPlaying(i)) {
            nFree = i;
            break;
        }
    if (nFree < 0) {
        if (!pType->m_bReplace)
            return kSoundNoChannel;
        // With all channels busy a replacing type takes its first one, not the oldest or quietest.
        // It is not stopped here, so the library's PlaySound has to deal with a busy channel.
        nFree = pType->m_nFirstChannel;
    }
    // The sample is drawn only once a channel is found, so a refused call does not change which
    // sample is barred next time.
    if (!szFile) {
        szFile = pSound ? pSound->PickSample() : nullptr;
        // A null pick is drawn silence or a missing sound: the call succeeds without a channel,
        // and a sound due to be replaced keeps playing.
        if (!szFile)
            return kSoundOk;
    }
    // Position and stereo come from the type, looping from the caller.
    const uint32_t nFlags = (pType->m_bPositional ? kSoundPositional : 0) | (pType->m_bStereo ? kSoundStereo : 0) |
                            (bLooping ? kSoundLooping : 0);
    const int nResult = pLib->PlaySound(nFree, szFile, nStart, nFlags, nLoopStart, nLoopEnd, nShortLimit);
    // The channel may still carry a volume set for an earlier sound, so the type's current one is
    // applied at each start.
    pLib->SetVolume(nFree, pType->m_nVolume);
    if (nResult == kSoundOk)
        nChannel = nFree;
    return nResult;
}

// The sound's offset and delay are not applied here; a caller that needs them reads them with
// GetSoundInfo.
int PlaySound(const InternedStr& name, int nStart, int& nChannel, int nLoopStart, int nLoopEnd, int nShortLimit)
{
    nChannel = -1;
    // Held across the call to Play, so that no reload can release pSound in between.
    Lock lock(g_SoundLock);
    if (!g_pSoundSystem)
        return kSoundPastEnd;
    // Silence needs no definition and counts as played, with no channel.
    if (name == NameSilence())
        return kSoundOk;
    CSound* pSound = g_pSoundSystem->FindSound(name);
    if (!pSound)
        return kSoundUnplayable;
    return Play(pSound, nullptr, pSound->m_Type, nStart, pSound->m_bLooping, nChannel, nLoopStart, nLoopEnd,
                nShortLimit);
}

int PlaySample(const InternedStr& type, const char* szFile, int nStart, int& nChannel, int nLoopStart, int nLoopEnd)
{
    nChannel = -1;
    // Play would take a null file as a request to draw one from a definition, and there is none
    // here.
    if (!szFile)
        return kSoundUnplayable;
    // A bare file has no definition to ask for looping, so it is started without it.
    return Play(nullptr, szFile, type, nStart, false, nChannel, nLoopStart, nLoopEnd, -1);
}

namespace {

// The definition's length, computed once as its longest sample's; under the
// sound lock.
int DefinitionLength(CSound* pSound)
{
    // A negative length means not yet computed, while 0 is a valid result for a sound without
    // samples. Samples of 400 and 900 give 900; the value lasts until a reload creates new
    // definitions.
    if (pSound->m_nLength < 0) {
        int nLongest = 0;
        for (const std::string& file : pSound->m_Files)
            nLongest = std::max(nLongest, g_pSoundSystem->m_pLib->GetSoundLength(file.c_str()));
        pSound->m_nLength = nLongest;
    }
    return pSound->m_nLength;
}

} // namespace

bool GetSoundInfo(const InternedStr& name, SoundInfo& info)
{
    Lock lock(g_SoundLock);
    CSound* pSound = g_pSoundSystem ? g_pSoundSystem->FindSound(name) : nullptr;
    // On failure info is left untouched. Silence normally fails here too, having no definition,
    // although IsSoundValid accepts it.
    if (!pSound)
        return false;
    info.m_Type = pSound->m_Type;
    info.m_nLength = DefinitionLength(pSound);
    info.m_nOffset = pSound->m_nOffset;
    info.m_nDelay = pSound->m_nDelay;
    info.m_bLooping = pSound->m_bLooping;
    return true;
}

int GetSoundLength(const InternedStr& name)
{
    Lock lock(g_SoundLock);
    // Silence is answered before the lookup, so that it is not logged as missing.
    if (!g_pSoundSystem || name == NameSilence())
        return 0;
    CSound* pSound = g_pSoundSystem->FindSound(name);
    if (!pSound) {
        ZUB_LOG_INFO(g_dcSndSystem, "Missing sound %s\n", name.c_str());
        return 0;
    }
    return DefinitionLength(pSound);
}

int GetFileLength(const char* szFile)
{
    Lock lock(g_SoundLock);
    return g_pSoundSystem && szFile ? g_pSoundSystem->m_pLib->GetSoundLength(szFile) : 0;
}

InternedStr GetSoundType(const InternedStr& name)
{
    return SoundValue(name, InternedStr(), [](const CSound& x) { return x.m_Type; });
}

bool IsSoundLooping(const InternedStr& name)
{
    return SoundValue(name, false, [](const CSound& x) { return x.m_bLooping; });
}

int GetSoundDelay(const InternedStr& name)
{
    return SoundValue(name, 0, [](const CSound& x) { return x.m_nDelay; });
}

int GetSoundOffset(const InternedStr& name)
{
    return SoundValue(name, 0, [](const CSound& x) { return x.m_nOffset; });
}

bool IsSoundValid(const InternedStr& name)
{
    Lock lock(g_SoundLock);
    return g_pSoundSystem && (name == NameSilence() || g_pSoundSystem->FindSound(name));
}

std::vector<InternedStr> GetTypeIds()
{
    Lock lock(g_SoundLock);
    std::vector<InternedStr> ids;
    if (g_pSoundSystem)
        for (const auto& entry : g_pSoundSystem->m_Types)
            ids.push_back(entry.first);
    // The ids are a copy in the map's order, which need not be that of the configuration.
    return ids;
}

int GetTypeChannelCount(const InternedStr& type)
{
    return TypeValue(type, 0, [](const SoundType& x) { return x.m_nChannels; });
}

int GetTypeFirstChannel(const InternedStr& type)
{
    // The neutral value is -1 because 0 is a real channel. Check the channel count as well: a type
    // left without channels still has a first channel number.
    return TypeValue(type, -1, [](const SoundType& x) { return x.m_nFirstChannel; });
}

bool IsTypePausable(const InternedStr& type)
{
    // An unknown type counts as pausable, matching the default used when the configuration does
    // not say.
    return TypeValue(type, true, [](const SoundType& x) { return x.m_bPausable; });
}

bool IsTypeReverb(const InternedStr& type)
{
    return TypeValue(type, false, [](const SoundType& x) { return x.m_bReverb; });
}

int GetTypeDefaultVolume(const InternedStr& type)
{
    return TypeValue(type, 0, [](const SoundType& x) { return x.m_nDefaultVolume; });
}

int GetTypeVolume(const InternedStr& type)
{
    return TypeValue(type, 0, [](const SoundType& x) { return x.m_nVolume; });
}

void SetTypeVolume(const InternedStr& type, int nVolume)
{
    Lock lock(g_SoundLock);
    SoundType* p = g_pSoundSystem ? g_pSoundSystem->FindType(type) : nullptr;
    if (!p)
        return;
    // Stored for sounds started later, then applied to the type's channels at once, which
    // overrides volumes set through SetChannelVolume.
    p->m_nVolume = nVolume;
    for (int i = p->m_nFirstChannel; i < p->m_nFirstChannel + p->m_nChannels; ++i)
        g_pSoundSystem->m_pLib->SetVolume(i, nVolume);
}

void StopType(const InternedStr& type)
{
    Lock lock(g_SoundLock);
    SoundType* p = g_pSoundSystem ? g_pSoundSystem->FindType(type) : nullptr;
    if (!p)
        return;
    // Ranges of different types do not overlap, so the other types play on.
    for (int i = p->m_nFirstChannel; i < p->m_nFirstChannel + p->m_nChannels; ++i)
        g_pSoundSystem->m_pLib->StopChannel(i);
}

void SetRolloff(float fRolloff)
{
    Lock lock(g_SoundLock);
    if (!g_pSoundSystem)
        return;
    // Kept so that GetRolloff can report it; a reload puts the configured value back.
    g_pSoundSystem->m_fRolloff = fRolloff;
    g_pSoundSystem->m_pLib->Set3DSettings(fRolloff);
}

float GetRolloff()
{
    Lock lock(g_SoundLock);
    return g_pSoundSystem ? g_pSoundSystem->m_fRolloff : 0.0f;
}

int GetMaxChannels()
{
    Lock lock(g_SoundLock);
    return g_pSoundSystem ? g_pSoundSystem->m_nMaxChannels : 0;
}

void SetListener(const float* pPosition, const float* pLookAt)
{
    Lock lock(g_SoundLock);
    if (g_pSoundSystem)
        g_pSoundSystem->m_pLib->SetListener(pPosition, pLookAt);
}

void SetReverbProperties(const float* pValues)
{
    Lock lock(g_SoundLock);
    if (g_pSoundSystem)
        g_pSoundSystem->m_pLib->SetReverbProperties(pValues);
}

void SetChannel3D(int nChannel, const float* pPosition)
{
    Lock lock(g_SoundLock);
    if (ValidChannel(nChannel))
        g_pSoundSystem->m_pLib->SetChannel3D(nChannel, pPosition);
}

int SwitchSound(int nChannel, int nLoopStart, int nLoopEnd)
{
    Lock lock(g_SoundLock);
    // The 0 for an invalid channel comes without asking the library.
    return ValidChannel(nChannel) ? g_pSoundSystem->m_pLib->SwitchSound(nChannel, nLoopStart, nLoopEnd) : 0;
}

void SetChannelVolume(int nChannel, int nVolume)
{
    Lock lock(g_SoundLock);
    // This lasts until Play starts another sound on the channel or SetTypeVolume changes its type.
    if (ValidChannel(nChannel))
        g_pSoundSystem->m_pLib->SetVolume(nChannel, nVolume);
}

int GetChannelVolume(int nChannel)
{
    Lock lock(g_SoundLock);
    return ValidChannel(nChannel) ? g_pSoundSystem->m_pLib->GetVolume(nChannel) : 0;
}

void SetChannelPaused(int nChannel, bool bPaused)
{
    Lock lock(g_SoundLock);
    // The type's pausable setting is not consulted; callers that respect it ask IsTypePausable
    // first.
    if (ValidChannel(nChannel))
        g_pSoundSystem->m_pLib->SetPaused(nChannel, bPaused);
}

void StopChannel(int nChannel)
{
    Lock lock(g_SoundLock);
    if (ValidChannel(nChannel))
        g_pSoundSystem->m_pLib->StopChannel(nChannel);
}

bool IsChannelPlaying(int nChannel)
{
    Lock lock(g_SoundLock);
    // The -1 left by a failed or silent Play may be passed here and gives false.
    return ValidChannel(nChannel) && g_pSoundSystem->m_pLib->IsPlaying(nChannel);
}

void SetCompressorParameters(const float* pValues)
{
    Lock lock(g_SoundLock);
    if (!g_pSoundSystem)
        return;
    // pValues must point to four floats, since exactly four are copied. The copy remains until the
    // next call or a reload that reads the configuration.
    std::copy(pValues, pValues + 4, g_pSoundSystem->m_Compressor);
    g_pSoundSystem->m_pLib->SetCompressorParameters(pValues);
}

} // namespace Sound
} // namespace ZUB
