// The device sound library over OpenAL Soft with its effects extension.
//
// Channels: Init makes one OpenAL source per channel index, kept for the
// library's life. Playing a file decodes it whole (sndDecode) into a buffer
// owned by its channel until the channel stops; the decoded bytes of all
// live buffers are accounted against the sample memory ("Engine"/
// "FmodMemory", 4 MB when 0), and a sound that does not fit is refused for
// now, not remembered as broken. A started source stays in its initial
// state (the "paused" start) until Update plays every source started since
// the last Update in one call, so they begin together. Lengths are cached
// per name and names that failed to open or decode are refused without a
// new attempt until ClearSoundCache.
//
// Groups: a channel whose sound type has reverb sends to one auxiliary slot
// holding an EAX reverb (the "reverb" group); the other channels have no
// send (the "nonreverb" group). The reverb group's dry level is a gain
// filter on those channels' direct path. The group's compressor is EFX's
// compressor effect in a second slot: while it is switched on (a threshold
// below 0 dB) the reverb group's dry signal goes through it instead of the
// direct path. EFX effects know no further compressor settings, so the
// attack, release and gain make-up values are kept but have no effect.
//
// Space: positions come in a left-handed frame with z up (renderer units);
// OpenAL's frame is right-handed, so y is mirrored on the way in. Positional
// channels use the inverse-distance-clamped model (reference distance 1,
// maximum 10000) with the rolloff scale as each source's rolloff factor;
// other channels play relative to the listener, unattenuated.
#include "ZUB/snd/sndLib.h"

#include "ZUB/snd/sndOpenALLib.h"

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "ZUB/core/crDebug.h"
#include "ZUB/core/crSystem.h"
#include "ZUB/snd/sndDecode.h"
#include "ZUB/snd/sndSystem.h"

namespace ZUB {

namespace SoundTest {
namespace {
// Update sleeps this long between its two clock readings, so the delay counts towards its stall
// check. Zero or a negative value means no sleep.
int s_nUpdateStallMs = 0;
}
void SetUpdateStall(int nMilliseconds) { s_nUpdateStallMs = nMilliseconds; }
} // namespace SoundTest

namespace {

DebugCategory g_dcSnd(5, "snd");

constexpr int kDefaultMemoryBytes = 4 * 1024 * 1024;
constexpr int kStallMs = 500;
constexpr float kMaxDistance = 10000.0f;

// One hundred millibels are one decibel, and amplitude falls tenfold every 20 dB, hence the
// divisor 2000: 0 gives 1.0, -2000 gives 0.1 and -10000 gives 0.00001. A very large level can
// overflow to infinity, which the clamp in ApplyReverb catches.
float MillibelsToGain(float fMillibels) { return std::pow(10.0f, fMillibels / 2000.0f); }

// A channel is live exactly while its m_Buffer is not 0, and most calls test that before they
// touch the source. PlaySound fills a channel and StopChannel empties it; the sources themselves
// are made in Init and deleted in ReleaseAll. Calls that need the device return early without a
// context or a valid channel.
class COpenALSoundLib final : public ISoundLib {
public:
    explicit COpenALSoundLib(int nMemoryBytes)
        : m_nMemoryCap(static_cast<uint64_t>(nMemoryBytes > 0 ? nMemoryBytes : kDefaultMemoryBytes))
    {
    }
    ~COpenALSoundLib() override;

    int PlaySound(int nChannel, const char* szFile, int nStart, uint32_t nFlags, int nLoopStart, int nLoopEnd,
                  int nShortLimit) override;
    bool IsPlaying(int nChannel) override;
    void StopChannel(int nChannel) override;
    void SetPaused(int nChannel, bool bPaused) override;
    void ClearSoundCache() override
    {
        m_Failed.clear();
        m_Lengths.clear();
    }
    int GetNumChannels() override { return static_cast<int>(m_Channels.size()); }
    int GetVolume(int nChannel) override { return Valid(nChannel) ? m_Channels[nChannel].m_nVolume : 0; }
    void SetVolume(int nChannel, int nPercent) override;
    int SwitchSound(int nChannel, int nLoopStart, int nLoopEnd) override;
    int GetSoundLength(const char* szFile) override;
    void SetChannel3D(int nChannel, const float* pPosition) override;
    void SetListener(const float* pPosition, const float* pLookAt) override;
    void SetReverbProperties(const float* pValues) override;
    void SetCompressorParameters(const float* pValues) override;
    bool Init(int nChannels, void* pDriverData) override;
    void CreateEffects() override;
    bool Update() override;
    void SetMasterVolume(int nPercent) override
    {
        m_nMasterVolume = nPercent;
        if (m_pContext)
            OpenAL().alListenerf(AL_GAIN, nPercent * 0.01f);
    }
    int GetMasterVolume() override { return m_nMasterVolume; }
    void Set3DSettings(float fRolloffScale) override;

private:
    // The source and the volume outlast a sound, while the buffer and its byte count belong to the
    // one sound now loaded. m_bReverb follows the sound type's channel range and is set by
    // CreateEffects, not by playing.
    struct Channel {
        ALuint m_Source = 0;
        ALuint m_Buffer = 0; // 0 = free
        // What this channel's buffer added to m_nMemoryUsed; StopChannel subtracts the same
        // number.
        uint64_t m_nBytes = 0;
        // Starts at 100 to match the gain of 1.0 that a new OpenAL source has.
        int m_nVolume = 100;
        bool m_bPositional = false;
        bool m_bReverb = false;
    };

    bool Valid(int nChannel) const { return nChannel >= 0 && nChannel < static_cast<int>(m_Channels.size()); }
    bool OpenSound(const char* szName, int& nLength);
    ALuint CreateSound(const char* szName, uint64_t& nBytes);
    void SetLoopPoints(Channel& channel, int nLoopStart, int nLoopEnd);
    void Route(int nChannel);
    void ApplyReverb();
    void ReleaseAll();

    std::vector<Channel> m_Channels;
    // Channel indices waiting for the next Update. An entry is not removed when its channel stops,
    // and an index can stand here twice, so Update checks each one again before it plays anything.
    std::vector<int> m_StartList;
    ALCdevice* m_pDevice = nullptr;
    ALCcontext* m_pContext = nullptr;
    uint64_t m_nMemoryCap;
    uint64_t m_nMemoryUsed = 0;
    // The device offers the effects extension. m_bEffects is the stronger condition: the effect
    // objects were really made, and Route and the two parameter setters depend on that one.
    bool m_bEfx = false;
    ALuint m_ReverbEffect = 0;
    ALuint m_ReverbSlot = 0;
    ALuint m_CompressorEffect = 0;
    ALuint m_CompressorSlot = 0;
    ALuint m_DryFilter = 0;
    ALuint m_SilentFilter = 0;
    bool m_bEffects = false;
    bool m_bCompressorOn = false;
    float m_Reverb[kReverbPropertyCount] = {};
    float m_Compressor[4] = {};
    float m_fRolloff = 1.0f;
    int m_nMasterVolume = 100;
    std::set<std::string> m_Failed;
    std::unordered_map<std::string, int> m_Lengths;
};

COpenALSoundLib::~COpenALSoundLib() { ReleaseAll(); }

// Serves both the destructor and an Init that failed halfway, so each handle is tested before it
// is released. The order matters: OpenAL refuses to delete a buffer still attached to a source, or
// an effect slot a source still sends to, so sounds stop first, then sources go, then slots,
// effects and filters.
void COpenALSoundLib::ReleaseAll()
{
    if (m_pContext) {
        for (int i = 0; i < static_cast<int>(m_Channels.size()); ++i)
            StopChannel(i);
        for (Channel& channel : m_Channels)
            if (channel.m_Source)
                OpenAL().alDeleteSources(1, &channel.m_Source);
        if (m_bEfx) {
            if (m_ReverbSlot)
                OpenAL().alDeleteAuxiliaryEffectSlots(1, &m_ReverbSlot);
            if (m_CompressorSlot)
                OpenAL().alDeleteAuxiliaryEffectSlots(1, &m_CompressorSlot);
            if (m_ReverbEffect)
                OpenAL().alDeleteEffects(1, &m_ReverbEffect);
            if (m_CompressorEffect)
                OpenAL().alDeleteEffects(1, &m_CompressorEffect);
            if (m_DryFilter)
                OpenAL().alDeleteFilters(1, &m_DryFilter);
            if (m_SilentFilter)
                OpenAL().alDeleteFilters(1, &m_SilentFilter);
        }
        // The context must not be current when it is destroyed, and the device can be closed only
        // after its context is gone.
        OpenAL().alcMakeContextCurrent(nullptr);
        OpenAL().alcDestroyContext(m_pContext);
    }
    if (m_pDevice)
        OpenAL().alcCloseDevice(m_pDevice);
    // With no channels left, Valid refuses every index, so later channel calls do nothing.
    m_Channels.clear();
    m_pContext = nullptr;
    m_pDevice = nullptr;
}

namespace {

// ALSA's error handler: its lines are dropped.
void IgnoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

// The device probing's own lines on standard error (the sound library's
// log and ALSA's complaints about each missing card) are kept off the
// terminal unless the user asked for the library's log through
// ALSOFT_LOGLEVEL; a missing device is said once by the sound system.
void QuietDeviceProbing()
{
    // Any value the user has set is respected and also leaves ALSA's messages on. Once this
    // function has set the variable itself, a second Init in the same process returns here too,
    // with the handler already in place.
    if (std::getenv("ALSOFT_LOGLEVEL"))
        return;
    setenv("ALSOFT_LOGLEVEL", "0", 0);
    // The sound library loads ALSA by this name; the same instance is
    // given its silent handler first. Without ALSA there is nothing to do.
    if (void* pAlsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL)) {
        using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
        using SetHandler = int (*)(Handler);
        // The library handle is not closed, so the instance holding the silent handler stays
        // loaded. A library without this symbol is left as it is.
        if (auto pfnSet = reinterpret_cast<SetHandler>(dlsym(pAlsa, "snd_lib_error_set_handler")))
            pfnSet(IgnoreAlsaError);
    }
}

} // namespace

// Each failure after the device is opened goes through ReleaseAll, so a false result leaves
// neither device nor context behind and the object can be deleted as usual.
bool COpenALSoundLib::Init(int nChannels, void*)
{
    if (nChannels < 0)
        nChannels = 0;
    if (!OpenAL().m_bLoaded) {
        ZUB_LOG_ERROR(g_dcSnd, "no sound library (libopenal.so.1)");
        return false;
    }
    QuietDeviceProbing();
    m_pDevice = OpenAL().alcOpenDevice(nullptr);
    if (!m_pDevice) {
        ZUB_LOG_ERROR(g_dcSnd, "no sound device could be opened");
        return false;
    }
    // A zero-terminated list of name and value pairs. Enough mono and stereo sources are asked for
    // that all channels could hold either kind, at least one of each even with no channels. The
    // two auxiliary sends are the ones Route uses: send 0 for the reverb and send 1 for the
    // compressor.
    const ALCint aAttributes[] = {ALC_MONO_SOURCES, std::max(nChannels, 1), ALC_STEREO_SOURCES,
                                  std::max(nChannels, 1), ALC_MAX_AUXILIARY_SENDS, 2, 0};
    m_pContext = OpenAL().alcCreateContext(m_pDevice, aAttributes);
    if (!m_pContext || !OpenAL().alcMakeContextCurrent(m_pContext)) {
        ZUB_LOG_ERROR(g_dcSnd, "the sound device's context could not be made");
        ReleaseAll();
        return false;
    }
    m_Channels.resize(nChannels);
    for (Channel& channel : m_Channels) {
        // OpenAL keeps the first error until it is read, so an old one is cleared here; otherwise
        // it would be taken for a failure of the source made next.
        OpenAL().alGetError();
        OpenAL().alGenSources(1, &channel.m_Source);
        if (OpenAL().alGetError() != AL_NO_ERROR) {
            // The handle is set to 0 so that ReleaseAll deletes only the sources that were made.
            // One source too few fails the whole Init, since channel indices must map one to one
            // to sources.
            channel.m_Source = 0;
            ZUB_LOG_ERROR(g_dcSnd, "the sound device gives fewer than %d channels", nChannels);
            ReleaseAll();
            return false;
        }
    }
    OpenAL().alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
    OpenAL().alDopplerFactor(1.0f);
    // Without the extension the library still works: CreateEffects only records the groups, and
    // sounds play on their direct path alone.
    m_bEfx = OpenAL().alcIsExtensionPresent(m_pDevice, "ALC_EXT_EFX") == ALC_TRUE;
    const char* szDevice = OpenAL().alcGetString(m_pDevice, ALC_DEVICE_SPECIFIER);
    ZUB_LOG_INFO(g_dcSnd, "sound device \"%s\", %d channels%s", szDevice ? szDevice : "", nChannels,
                 m_bEfx ? ", effects" : "");
    return true;
}

// The sound types must be known before this runs, since their channel ranges decide which channels
// are in the reverb group. The grouping is worked out afresh on each call, while the effect
// objects are made once.
void COpenALSoundLib::CreateEffects()
{
    if (!m_pContext)
        return;
    for (Channel& channel : m_Channels)
        channel.m_bReverb = false;
    for (const InternedStr& type : Sound::GetTypeIds()) {
        const int nFirst = Sound::GetTypeFirstChannel(type);
        const int nEnd = nFirst + Sound::GetTypeChannelCount(type);
        const bool bReverb = Sound::IsTypeReverb(type);
        // The range excludes nEnd and is cut to the channels that exist. With 32 channels, a type
        // starting at 30 with 4 channels marks only 30 and 31. A channel that no type covers stays
        // dry.
        for (int i = std::max(nFirst, 0); i < nEnd && i < static_cast<int>(m_Channels.size()); ++i)
            m_Channels[i].m_bReverb = bReverb;
    }
    if (!m_bEfx || m_bEffects)
        return;
    // Clears any older error, so the single check after the whole group of calls reports only
    // these.
    OpenAL().alGetError();
    OpenAL().alGenEffects(1, &m_ReverbEffect);
    OpenAL().alGenEffects(1, &m_CompressorEffect);
    OpenAL().alGenAuxiliaryEffectSlots(1, &m_ReverbSlot);
    OpenAL().alGenAuxiliaryEffectSlots(1, &m_CompressorSlot);
    OpenAL().alGenFilters(1, &m_DryFilter);
    OpenAL().alGenFilters(1, &m_SilentFilter);
    OpenAL().alEffecti(m_ReverbEffect, AL_EFFECT_TYPE, AL_EFFECT_EAXREVERB);
    OpenAL().alEffecti(m_CompressorEffect, AL_EFFECT_TYPE, AL_EFFECT_COMPRESSOR);
    OpenAL().alFilteri(m_DryFilter, AL_FILTER_TYPE, AL_FILTER_LOWPASS);
    OpenAL().alFilteri(m_SilentFilter, AL_FILTER_TYPE, AL_FILTER_LOWPASS);
    // A low-pass filter with gain 0 lets nothing through. Route puts it on the direct path when
    // the compressor carries the dry signal.
    OpenAL().alFilterf(m_SilentFilter, AL_LOWPASS_GAIN, 0.0f);
    if (OpenAL().alGetError() != AL_NO_ERROR) {
        ZUB_LOG_ERROR(g_dcSnd, "the reverb and compressor effects could not be made");
        return;
    }
    // Must be set before the two calls below, because both setters return at once while it is
    // false.
    m_bEffects = true;
    // The starting reverb: a dry room with a one-second decay.
    const float aInitial[kReverbPropertyCount] = {0, 0, 0, 10, 1, 0.5f, -10000, 0.02f, 0, 0.04f, 100, 100, 5000, 0, 250};
    // The stored values begin as zeros and these differ from them, so the equality test in
    // SetReverbProperties does not skip this first load.
    SetReverbProperties(aInitial);
    const float aCompressor[4] = {0, 50, 50, 0};
    SetCompressorParameters(aCompressor);
}

void COpenALSoundLib::SetReverbProperties(const float* pValues)
{
    if (!m_bEffects)
        return;
    // Unchanged values cost no device calls, so this may be called every frame. A NaN never equals
    // itself, so a set holding one is applied again each time.
    if (std::equal(pValues, pValues + kReverbPropertyCount, m_Reverb))
        return;
    // Must be compared before the copy below overwrites the old level.
    const bool bDryChanged = pValues[kReverbDryLevel] != m_Reverb[kReverbDryLevel];
    std::copy(pValues, pValues + kReverbPropertyCount, m_Reverb);
    ApplyReverb();
    // The effect slot serves all its sources at once, but a source takes a copy of a filter's
    // values when the filter is attached. A new dry level therefore reaches the live reverb
    // channels only by routing them again; idle ones get it at their next PlaySound.
    if (bDryChanged)
        for (int i = 0; i < static_cast<int>(m_Channels.size()); ++i)
            if (m_Channels[i].m_bReverb && m_Channels[i].m_Buffer)
                Route(i);
}

void COpenALSoundLib::ApplyReverb()
{
    // OpenAL rejects a value outside a property's range and keeps the old one, so each value is
    // forced into range first. NaN and infinity become the lower limit, since std::clamp alone
    // would let NaN through. For a gain that limit means silence: a level so high that it
    // overflows ends up silent, not loud.
    auto clamp = [](float f, float lo, float hi) { return std::clamp(std::isfinite(f) ? f : lo, lo, hi); };
    const float* r = m_Reverb;
    OpenAL().alEffectf(m_ReverbEffect, AL_EAXREVERB_GAIN,
              clamp(MillibelsToGain(r[kReverbRoom]), AL_EAXREVERB_MIN_GAIN, AL_EAXREVERB_MAX_GAIN));
    OpenAL().alEffectf(m_ReverbEffect, AL_EAXREVERB_GAINHF,
              clamp(MillibelsToGain(r[kReverbRoomHF]), AL_EAXREVERB_MIN_GAINHF, AL_EAXREVERB_MAX_GAINHF));
    OpenAL().alEffectf(m_ReverbEffect, AL_EAXREVERB_GAINLF,
              clamp(MillibelsToGain(r[kReverbRoomLF]), AL_EAXREVERB_MIN_GAINLF, AL_EAXREVERB_MAX_GAINLF));
    OpenAL().alEffectf(m_ReverbEffect, AL_EAXREVERB_ROOM_ROLLOFF_FACTOR,
              clamp(r[kReverbRoomRolloffFactor], AL_EAXREVERB_MIN_ROOM_ROLLOFF_FACTOR,
                    AL_EAXREVERB_MAX_ROOM_ROLLOFF_FACTOR));
    OpenAL().alEffectf(m_ReverbEffect, AL_EAXREVERB_DECAY_TIME,
              clamp(r[kReverbDecayTime], AL_EAXREVERB_MIN_DECAY_TIME, AL_EAXREVERB_MAX_DECAY_TIME));
    OpenAL().alEffectf(m_ReverbEffect, AL_EAXREVERB_DECAY_HFRATIO,
              clamp(r[kReverbDecayHFRatio], AL_EAXREVERB_MIN_DECAY_HFRATIO, AL_EAXREVERB_MAX_DECAY_HFRATIO));
    OpenAL().alEffectf(m_ReverbEffect, AL_EAXREVERB_REFLECTIONS_GAIN,
              clamp(MillibelsToGain(r[kReverbReflectionsLevel]), AL_EAXREVERB_MIN_REFLECTIONS_GAIN,
                    AL_EAXREVERB_MAX_REFLECTIONS_GAIN));
    OpenAL().alEffectf(m_ReverbEffect, AL_EAXREVERB_REFLECTIONS_DELAY,
              clamp(r[kReverbReflectionsDelay], AL_EAXREVERB_MIN_REFLECTIONS_DELAY,
                    AL_EAXREVERB_MAX_REFLECTIONS_DELAY));
    OpenAL().alEffectf(m_ReverbEffect, AL_EAXREVERB_LATE_REVERB_GAIN,
              clamp(MillibelsToGain(r[kReverbLevel]), AL_EAXREVERB_MIN_LATE_REVERB_GAIN,
                    AL_EAXREVERB_MAX_LATE_REVERB_GAIN));
    OpenAL().alEffectf(m_ReverbEffect, AL_EAXREVERB_LATE_REVERB_DELAY,
              clamp(r[kReverbDelay], AL_EAXREVERB_MIN_LATE_REVERB_DELAY, AL_EAXREVERB_MAX_LATE_REVERB_DELAY));
    // Percent to the 0 to 1 scale of the effect: 100 becomes 1.0 and 50 becomes 0.5. Density below
    // is converted the same way.
    OpenAL().alEffectf(m_ReverbEffect, AL_EAXREVERB_DIFFUSION,
              clamp(r[kReverbDiffusion] * 0.01f, AL_EAXREVERB_MIN_DIFFUSION, AL_EAXREVERB_MAX_DIFFUSION));
    OpenAL().alEffectf(m_ReverbEffect, AL_EAXREVERB_DENSITY,
              clamp(r[kReverbDensity] * 0.01f, AL_EAXREVERB_MIN_DENSITY, AL_EAXREVERB_MAX_DENSITY));
    OpenAL().alEffectf(m_ReverbEffect, AL_EAXREVERB_HFREFERENCE,
              clamp(r[kReverbHFReference], AL_EAXREVERB_MIN_HFREFERENCE, AL_EAXREVERB_MAX_HFREFERENCE));
    OpenAL().alEffectf(m_ReverbEffect, AL_EAXREVERB_LFREFERENCE,
              clamp(r[kReverbLFReference], AL_EAXREVERB_MIN_LFREFERENCE, AL_EAXREVERB_MAX_LFREFERENCE));
    // A slot works on a copy of its effect: load it again after a change.
    OpenAL().alAuxiliaryEffectSloti(m_ReverbSlot, AL_EFFECTSLOT_EFFECT, static_cast<ALint>(m_ReverbEffect));
    // The upper limit of 1 means a dry level above 0 millibels does not amplify: 0 and 600 both
    // give 1.0, while -600 gives about 0.5.
    OpenAL().alFilterf(m_DryFilter, AL_LOWPASS_GAIN, clamp(MillibelsToGain(r[kReverbDryLevel]), 0.0f, 1.0f));
    // With the high frequencies at full gain the low-pass filter does not colour the sound and
    // acts as a plain volume control.
    OpenAL().alFilterf(m_DryFilter, AL_LOWPASS_GAINHF, 1.0f);
}

// Only the sign of the threshold decides anything: -10 switches the compressor on, 0 or above
// switches it off. Live reverb channels are routed again only when that state changes, because the
// dry signal then has to move between the direct path and send 1.
void COpenALSoundLib::SetCompressorParameters(const float* pValues)
{
    if (!m_bEffects)
        return;
    std::copy(pValues, pValues + 4, m_Compressor);
    const bool bOn = pValues[0] < 0.0f;
    OpenAL().alEffecti(m_CompressorEffect, AL_COMPRESSOR_ONOFF, bOn ? AL_TRUE : AL_FALSE);
    // The slot holds its own copy of the effect, so the on or off switch takes effect only once
    // the effect is loaded again.
    OpenAL().alAuxiliaryEffectSloti(m_CompressorSlot, AL_EFFECTSLOT_EFFECT, static_cast<ALint>(m_CompressorEffect));
    if (bOn == m_bCompressorOn)
        return;
    m_bCompressorOn = bOn;
    for (int i = 0; i < static_cast<int>(m_Channels.size()); ++i)
        if (m_Channels[i].m_bReverb && m_Channels[i].m_Buffer)
            Route(i);
}

// The channel's direct path and sends by its group.
void COpenALSoundLib::Route(int nChannel)
{
    // Without effect objects there is nothing to send to, and the source keeps its default
    // unfiltered direct path.
    if (!m_bEffects)
        return;
    const Channel& channel = m_Channels[nChannel];
    const ALuint source = channel.m_Source;
    if (!channel.m_bReverb) {
        // Sources are reused from sound to sound, so the filter and both sends are cleared
        // explicitly and no earlier routing remains.
        OpenAL().alSourcei(source, AL_DIRECT_FILTER, AL_FILTER_NULL);
        OpenAL().alSource3i(source, AL_AUXILIARY_SEND_FILTER, AL_EFFECTSLOT_NULL, 0, AL_FILTER_NULL);
        OpenAL().alSource3i(source, AL_AUXILIARY_SEND_FILTER, AL_EFFECTSLOT_NULL, 1, AL_FILTER_NULL);
        return;
    }
    // The reverb send has no filter, so the dry level changes only the direct sound and not how
    // much reaches the reverb.
    OpenAL().alSource3i(source, AL_AUXILIARY_SEND_FILTER, static_cast<ALint>(m_ReverbSlot), 0, AL_FILTER_NULL);
    if (m_bCompressorOn) {
        // The dry signal reaches the output only through the compressor.
        OpenAL().alSource3i(source, AL_AUXILIARY_SEND_FILTER, static_cast<ALint>(m_CompressorSlot), 1,
                   static_cast<ALint>(m_DryFilter));
        OpenAL().alSourcei(source, AL_DIRECT_FILTER, static_cast<ALint>(m_SilentFilter));
    } else {
        // Send 1 is emptied when the compressor is off; otherwise a channel routed earlier would
        // be heard both through the compressor slot and directly.
        OpenAL().alSource3i(source, AL_AUXILIARY_SEND_FILTER, AL_EFFECTSLOT_NULL, 1, AL_FILTER_NULL);
        OpenAL().alSourcei(source, AL_DIRECT_FILTER, static_cast<ALint>(m_DryFilter));
    }
}

// Answers from the length cache first, then from the failed names, and only then reads the file's
// header. nLength is written only when the result is true. szName must not be null; both callers
// check that.
bool COpenALSoundLib::OpenSound(const char* szName, int& nLength)
{
    auto it = m_Lengths.find(szName);
    if (it != m_Lengths.end()) {
        nLength = it->second;
        return true;
    }
    if (m_Failed.count(szName))
        return false;
    // A name of four characters or fewer, such as ".wav", is refused without touching the file
    // system and remembered as failed.
    if (std::strlen(szName) <= 4) {
        m_Failed.insert(szName);
        return false;
    }
    SoundFileInfo info;
    if (ErrorCategory e = ReadSoundFileInfo(szName, info)) {
        ZUB_LOG_ERROR(g_dcSnd, "sound %s does not play: %s", szName, GetLastErrorText() ? GetLastErrorText() : e);
        m_Failed.insert(szName);
        return false;
    }
    nLength = info.m_nLengthMs;
    m_Lengths[szName] = nLength;
    return true;
}

ALuint COpenALSoundLib::CreateSound(const char* szName, uint64_t& nBytes)
{
    // This test is needed besides the one in OpenSound: a file whose header reads well but whose
    // decoding failed has a cached length, so OpenSound still accepts it.
    if (m_Failed.count(szName))
        return 0;
    DecodedSound sound;
    // The subtraction is guarded because both numbers are unsigned and would wrap to a huge value
    // if more were used than the cap allows.
    const uint64_t nFree = m_nMemoryCap > m_nMemoryUsed ? m_nMemoryCap - m_nMemoryUsed : 0;
    if (ErrorCategory e = DecodeSoundFile(szName, nFree, sound)) {
        ZUB_LOG_ERROR(g_dcSnd, "sound %s does not play: %s", szName, GetLastErrorText() ? GetLastErrorText() : e);
        // Running out of sample memory passes; a broken file stays broken.
        SoundFileInfo info;
        // The header tells the two cases apart. With 1048576 bytes free, ten seconds of 44100 Hz
        // stereo need 1764000 bytes, so the name is not remembered and may play once other sounds
        // stop. If the sound would have fitted, or its header no longer reads, decoding itself
        // failed and the name is refused until ClearSoundCache.
        if (ReadSoundFileInfo(szName, info) || info.DecodedBytes() <= nFree)
            m_Failed.insert(szName);
        return 0;
    }
    ALuint buffer = 0;
    OpenAL().alGetError();
    OpenAL().alGenBuffers(1, &buffer);
    nBytes = sound.m_Samples.size() * sizeof(int16_t);
    // OpenAL copies the samples, so the decoded vector can be dropped on return. The size fits
    // ALsizei because the cap comes from an int and bounds what is decoded.
    OpenAL().alBufferData(buffer, sound.m_Info.m_nChannels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16,
                 sound.m_Samples.data(), static_cast<ALsizei>(nBytes), sound.m_Info.m_nSampleRate);
    if (OpenAL().alGetError() != AL_NO_ERROR) {
        // A device failure is not remembered against the name, so the next play tries again.
        // Nothing has been added to m_nMemoryUsed yet, so nothing has to be taken back.
        OpenAL().alDeleteBuffers(1, &buffer);
        return 0;
    }
    m_nMemoryUsed += nBytes;
    return buffer;
}

// The buffer must not be attached to a source when this runs, since OpenAL refuses to change loop
// points of a buffer in use. PlaySound therefore calls it before attaching, and SwitchSound
// detaches first.
void COpenALSoundLib::SetLoopPoints(Channel& channel, int nLoopStart, int nLoopEnd)
{
    ALint nRate = 0, nBits = 0, nChannels = 0, nSize = 0;
    OpenAL().alGetBufferi(channel.m_Buffer, AL_FREQUENCY, &nRate);
    OpenAL().alGetBufferi(channel.m_Buffer, AL_BITS, &nBits);
    OpenAL().alGetBufferi(channel.m_Buffer, AL_CHANNELS, &nChannels);
    OpenAL().alGetBufferi(channel.m_Buffer, AL_SIZE, &nSize);
    // Bytes divided by the bytes of one frame: 16-bit stereo has 4, so 400000 bytes are 100000
    // frames. Missing bit or channel information gives 0 instead of a division by zero.
    const int64_t nFrames = nBits && nChannels ? nSize / (nBits / 8 * nChannels) : 0;
    int64_t nStart = 0, nEnd = nFrames;
    if (nLoopStart >= 0 && nLoopEnd >= 0) {
        // The product is made in 64 bits because 100000 ms at 44100 Hz already passes the range of
        // an int. At 44100 Hz a loop from 500 to 1500 ms runs from frame 22050 to 66151; OpenAL's
        // end point is exclusive, so the added 1 keeps the frame at 1500 ms in the loop.
        nStart = int64_t(nLoopStart) * nRate / 1000;
        nEnd = std::min<int64_t>(int64_t(nLoopEnd) * nRate / 1000 + 1, nFrames);
        // An empty or reversed range, or a start beyond the sound's end, falls back to looping the
        // whole sound. A negative value in either point does so too.
        if (nStart >= nEnd) {
            nStart = 0;
            nEnd = nFrames;
        }
    }
    const ALint aPoints[2] = {static_cast<ALint>(nStart), static_cast<ALint>(nEnd)};
    OpenAL().alBufferiv(channel.m_Buffer, AL_LOOP_POINTS_SOFT, aPoints);
}

// Every check and the decoding come before the channel is touched, so a refused play leaves the
// channel's current sound running. It also means that the old sound's bytes still count against
// the sample memory while the new one is decoded.
int COpenALSoundLib::PlaySound(int nChannel, const char* szFile, int nStart, uint32_t nFlags, int nLoopStart,
                               int nLoopEnd, int nShortLimit)
{
    if (!Valid(nChannel) || !szFile)
        return kSoundUnplayable;
    int nLength = 0;
    if (!OpenSound(szFile, nLength))
        return kSoundUnplayable;
    const bool bLooping = (nFlags & kSoundLooping) != 0;
    if (nStart > 0) {
        // The first matching case wins. With a limit of 1000, an 800 ms sound asked to start at
        // 500 starts at 0. A looping 3000 ms sound asked for 7000 starts at 1000, and the same
        // sound without looping is past its end. A length of 0 is kept away from the modulo and
        // also counts as past the end.
        if (nShortLimit != -1 && nLength < nShortLimit && nStart < nShortLimit)
            nStart = 0;
        else if (bLooping && nLength != 0)
            nStart %= nLength;
        else if (nStart >= nLength)
            return kSoundPastEnd;
    }
    uint64_t nBytes = 0;
    const ALuint buffer = CreateSound(szFile, nBytes);
    if (!buffer)
        return kSoundUnplayable;
    // Frees whatever the channel held and leaves its source rewound with no buffer, the state in
    // which a new one can be attached.
    StopChannel(nChannel);
    Channel& channel = m_Channels[nChannel];
    channel.m_Buffer = buffer;
    channel.m_nBytes = nBytes;
    channel.m_bPositional = (nFlags & kSoundPositional) != 0;
    if (bLooping)
        SetLoopPoints(channel, nLoopStart, nLoopEnd);
    const ALuint source = channel.m_Source;
    OpenAL().alSourcei(source, AL_BUFFER, static_cast<ALint>(buffer));
    OpenAL().alSourcei(source, AL_LOOPING, bLooping ? AL_TRUE : AL_FALSE);
    OpenAL().alSourcei(source, AL_SOURCE_RELATIVE, channel.m_bPositional ? AL_FALSE : AL_TRUE);
    // The position of an earlier sound is cleared here, so SetChannel3D has to follow PlaySound to
    // place a positional sound. For other sounds the origin relative to the listener means right
    // at the listener.
    OpenAL().alSource3f(source, AL_POSITION, 0, 0, 0);
    OpenAL().alSourcef(source, AL_REFERENCE_DISTANCE, 1.0f);
    OpenAL().alSourcef(source, AL_MAX_DISTANCE, kMaxDistance);
    OpenAL().alSourcef(source, AL_ROLLOFF_FACTOR, channel.m_bPositional ? m_fRolloff : 0.0f);
    Route(nChannel);
    // The source is not playing yet; it keeps this offset and begins there when it is started.
    if (nStart > 0)
        OpenAL().alSourcef(source, AL_SEC_OFFSET, nStart * 0.001f);
    m_StartList.push_back(nChannel);
    return kSoundOk;
}

// A source not yet started counts as playing, so a channel is not taken for free between PlaySound
// and the next Update. Asking has an effect: a finished sound is released here, and its memory
// with it.
bool COpenALSoundLib::IsPlaying(int nChannel)
{
    if (!Valid(nChannel) || !m_Channels[nChannel].m_Buffer)
        return false;
    ALint nState = AL_STOPPED;
    OpenAL().alGetSourcei(m_Channels[nChannel].m_Source, AL_SOURCE_STATE, &nState);
    if (nState != AL_STOPPED)
        return true;
    StopChannel(nChannel);
    return false;
}

void COpenALSoundLib::StopChannel(int nChannel)
{
    if (!Valid(nChannel) || !m_Channels[nChannel].m_Buffer)
        return;
    Channel& channel = m_Channels[nChannel];
    // Rewound, the source waits in its initial state for the next start.
    OpenAL().alSourceRewind(channel.m_Source);
    // The buffer has to be detached before the next line, as OpenAL does not delete a buffer that
    // a source still uses.
    OpenAL().alSourcei(channel.m_Source, AL_BUFFER, 0);
    OpenAL().alDeleteBuffers(1, &channel.m_Buffer);
    channel.m_Buffer = 0;
    // The minimum keeps the unsigned total from wrapping below zero.
    m_nMemoryUsed -= std::min(m_nMemoryUsed, channel.m_nBytes);
    channel.m_nBytes = 0;
}

void COpenALSoundLib::SetPaused(int nChannel, bool bPaused)
{
    if (!Valid(nChannel) || !m_Channels[nChannel].m_Buffer)
        return;
    const ALuint source = m_Channels[nChannel].m_Source;
    ALint nState = AL_STOPPED;
    OpenAL().alGetSourcei(source, AL_SOURCE_STATE, &nState);
    // Only a source that is playing can be paused. Unpausing also starts one still in its initial
    // state, without waiting for Update, which then finds it playing and does not start it again.
    if (bPaused && nState == AL_PLAYING)
        OpenAL().alSourcePause(source);
    else if (!bPaused && (nState == AL_PAUSED || nState == AL_INITIAL))
        OpenAL().alSourcePlay(source);
}

void COpenALSoundLib::SetVolume(int nChannel, int nPercent)
{
    if (!Valid(nChannel))
        return;
    // The value is kept as given, so GetVolume returns even a negative percent, while the device
    // gets 0 for it. The gain belongs to the source and carries over to the next sound on the
    // channel.
    m_Channels[nChannel].m_nVolume = nPercent;
    OpenAL().alSourcef(m_Channels[nChannel].m_Source, AL_GAIN, std::max(nPercent, 0) * 0.01f);
}

// The decoded buffer is kept, so no file is read and the memory count does not change. The
// position is saved first, because rewinding the source resets it to the start.
int COpenALSoundLib::SwitchSound(int nChannel, int nLoopStart, int nLoopEnd)
{
    if (!Valid(nChannel) || !m_Channels[nChannel].m_Buffer)
        return kSoundUnplayable;
    Channel& channel = m_Channels[nChannel];
    const ALuint source = channel.m_Source;
    ALint nOffset = 0;
    OpenAL().alGetSourcei(source, AL_SAMPLE_OFFSET, &nOffset);
    OpenAL().alSourceRewind(source);
    OpenAL().alSourcei(source, AL_BUFFER, 0);
    // Only the pair -1, -1 ends looping, and the sound then plays on to its end. A pair with just
    // one negative value still loops, over the whole sound.
    const bool bLooping = !(nLoopStart == -1 && nLoopEnd == -1);
    if (bLooping)
        SetLoopPoints(channel, nLoopStart, nLoopEnd);
    OpenAL().alSourcei(source, AL_BUFFER, static_cast<ALint>(channel.m_Buffer));
    OpenAL().alSourcei(source, AL_LOOPING, bLooping ? AL_TRUE : AL_FALSE);
    OpenAL().alSourcei(source, AL_SAMPLE_OFFSET, nOffset);
    m_StartList.push_back(nChannel);
    return kSoundOk;
}

int COpenALSoundLib::GetSoundLength(const char* szFile)
{
    int nLength = 0;
    // A null name is answered before OpenSound, which needs a real string.
    return szFile && OpenSound(szFile, nLength) ? nLength : kUnopenedSoundLength;
}

void COpenALSoundLib::SetChannel3D(int nChannel, const float* pPosition)
{
    if (!Valid(nChannel) || !m_Channels[nChannel].m_bPositional)
        return;
    OpenAL().alSource3f(m_Channels[nChannel].m_Source, AL_POSITION, pPosition[0], -pPosition[1], pPosition[2]);
}

void COpenALSoundLib::SetListener(const float* pPosition, const float* pLookAt)
{
    if (!m_pContext)
        return;
    float f[3] = {pLookAt[0] - pPosition[0], pLookAt[1] - pPosition[1], pLookAt[2] - pPosition[2]};
    const float fLength = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
    OpenAL().alListener3f(AL_POSITION, pPosition[0], -pPosition[1], pPosition[2]);
    // When both points coincide, or the distance is not finite, there is no direction to
    // normalise. The position has already been set and the listener keeps its last orientation.
    if (!(fLength > 0.0f) || !std::isfinite(fLength))
        return;
    // Forward vector first, then up. Only y changes sign: looking along (0, 1, 0) becomes (0, -1,
    // 0), while the up vector has no y and stays the same.
    const float aOrientation[6] = {f[0] / fLength, -f[1] / fLength, f[2] / fLength, 0, 0, 1};
    OpenAL().alListenerfv(AL_ORIENTATION, aOrientation);
}

void COpenALSoundLib::Set3DSettings(float fRolloffScale)
{
    // A negative, NaN or infinite scale becomes 0, which switches distance attenuation off. The
    // value is kept even without a context, since PlaySound gives it to each positional sound it
    // starts.
    m_fRolloff = std::isfinite(fRolloffScale) && fRolloffScale > 0.0f ? fRolloffScale : 0.0f;
    if (!m_pContext)
        return;
    OpenAL().alDopplerFactor(1.0f);
    for (const Channel& channel : m_Channels)
        if (channel.m_Buffer && channel.m_bPositional)
            OpenAL().alSourcef(channel.m_Source, AL_ROLLOFF_FACTOR, m_fRolloff);
}

// Waiting sounds are started before the sweep for finished ones, and both lie between the two
// clock readings, so a device that blocks in either is noticed.
bool COpenALSoundLib::Update()
{
    const uint32_t nBefore = GetTickCount();
    if (!m_StartList.empty()) {
        std::vector<ALuint> sources;
        sources.reserve(m_StartList.size());
        for (int nChannel : m_StartList) {
            const Channel& channel = m_Channels[nChannel];
            // A channel stopped since it was queued has no buffer and keeps this default, so it is
            // passed over.
            ALint nState = AL_STOPPED;
            if (channel.m_Buffer)
                OpenAL().alGetSourcei(channel.m_Source, AL_SOURCE_STATE, &nState);
            // A channel played or switched twice since the last Update is queued twice; the search
            // keeps its source from being handed over more than once.
            if ((nState == AL_INITIAL || nState == AL_PAUSED) &&
                std::find(sources.begin(), sources.end(), channel.m_Source) == sources.end())
                sources.push_back(channel.m_Source);
        }
        if (!sources.empty())
            OpenAL().alSourcePlayv(static_cast<ALsizei>(sources.size()), sources.data());
        m_StartList.clear();
    }
    for (int i = 0; i < static_cast<int>(m_Channels.size()); ++i)
        if (m_Channels[i].m_Buffer)
            IsPlaying(i);
    if (SoundTest::s_nUpdateStallMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(SoundTest::s_nUpdateStallMs));
    const uint32_t nAfter = GetTickCount();
    // Exactly 500 ms still passes and 501 does not. If the tick counter wraps between the
    // readings, the later one is smaller and the call counts as on time.
    return !(nAfter >= nBefore && nAfter - nBefore > kStallMs);
}

} // namespace

// The caller owns the returned object. No device is opened until Init, so creating it cannot show
// whether sound is available.
ISoundLib* CreateOpenALSound(int nMemoryBytes) { return new COpenALSoundLib(nMemoryBytes); }

} // namespace ZUB
