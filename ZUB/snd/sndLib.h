// The sound library: the engine's only door to a sound device.
//
// Everything above it speaks in channel indices, file names, integer percent
// volumes, milliseconds and renderer-unit positions (world units x 0.01, z
// up); an ISoundLib turns that into device calls. Two implementations exist:
// the device library over OpenAL Soft (sndOpenAL.cpp) and the silent
// library, which plays nothing and stands in when no device opens.
//
// Channels are the fixed indices 0 .. n-1 given to Init. A sound started on
// a channel waits paused until the next Update, which unpauses every sound
// started since the last one together, so the sounds of one frame begin
// together.
//
// Threads: no lock of its own. Every call is made with the sound lock held
// (ZUB::g_SoundLock, sndSystem.h).
#pragma once

#include <cstdint>

namespace ZUB {

// Result codes of PlaySound and SwitchSound, shared with the sound system.
enum SoundResult : int {
    kSoundOk = 0,          // played (or nothing to play)
    kSoundNoChannel = 1,   // no free channel of the type (sound system)
    kSoundPastEnd = 2,     // start position at or beyond the end; no system
    kSoundDisabled = 3,    // sound system or type disabled (sound system)
    kSoundUnplayable = 4,  // unknown sound or type, or a file not playable
};

// The length GetSoundLength gives for a file that cannot be opened or
// decoded: the "not playable" code, so that no caller takes it for a
// missing sound system (0).
constexpr int kUnopenedSoundLength = kSoundUnplayable;

// PlaySound flags.
constexpr uint32_t kSoundPositional = 1;
constexpr uint32_t kSoundStereo = 2;
constexpr uint32_t kSoundLooping = 4;

// The fifteen reverb properties, in the order of SetReverbProperties:
// levels in millibels, times in seconds, diffusion and density in percent,
// reference frequencies in Hz.
enum ReverbProperty : int {
    kReverbDryLevel,
    kReverbRoom,
    kReverbRoomHF,
    kReverbRoomRolloffFactor,
    kReverbDecayTime,
    kReverbDecayHFRatio,
    kReverbReflectionsLevel,
    kReverbReflectionsDelay,
    kReverbLevel,
    kReverbDelay,
    kReverbDiffusion,
    kReverbDensity,
    kReverbHFReference,
    kReverbRoomLF,
    kReverbLFReference,
    kReverbPropertyCount
};

class ISoundLib {
public:
    virtual ~ISoundLib() = default;

    // Starts a file on a channel, paused until the next Update. nStart is
    // the start position in ms; with a short-sound limit (ms, -1 = none) a
    // sound shorter than the limit asked to start before the limit starts
    // from its beginning; a looping sound wraps the start modulo its length.
    // Loop points in ms (-1, -1: the whole sound). Result: 0, 2 or 4.
    virtual int PlaySound(int nChannel, const char* szFile, int nStart, uint32_t nFlags, int nLoopStart,
                          int nLoopEnd, int nShortLimit) = 0;
    // True while the channel holds a sound that is playing or paused; a
    // channel found finished is stopped and reported once as not playing.
    virtual bool IsPlaying(int nChannel) = 0;
    // Stops the channel and frees its sound; nothing for a free or invalid
    // channel.
    virtual void StopChannel(int nChannel) = 0;
    virtual void SetPaused(int nChannel, bool bPaused) = 0;
    // Forgets the failed file names and the cached lengths.
    virtual void ClearSoundCache() = 0;
    virtual int GetNumChannels() = 0;
    // Percent; 0 for an invalid channel.
    virtual int GetVolume(int nChannel) = 0;
    virtual void SetVolume(int nChannel, int nPercent) = 0;
    // Changes the loop points of the sound on the channel, keeping its
    // position; the channel waits paused for the next Update. 0 or 4.
    virtual int SwitchSound(int nChannel, int nLoopStart, int nLoopEnd) = 0;
    // Length in ms; kUnopenedSoundLength when the file cannot be opened or
    // decoded (the scripts tell it from the 0 of a missing sound system).
    virtual int GetSoundLength(const char* szFile) = 0;
    virtual void SetChannel3D(int nChannel, const float* pPosition) = 0;
    // Listener at the position looking at the point, up = (0, 0, 1).
    virtual void SetListener(const float* pPosition, const float* pLookAt) = 0;
    // Fifteen values in ReverbProperty order; nothing before CreateEffects.
    virtual void SetReverbProperties(const float* pValues) = 0;
    // Threshold (dB), attack (ms), release (ms), gain make-up (dB); nothing
    // before CreateEffects.
    virtual void SetCompressorParameters(const float* pValues) = 0;
    // Opens the device with nChannels channels; false when it cannot be
    // opened (the caller falls back to the silent library).
    virtual bool Init(int nChannels, void* pDriverData) = 0;
    // Routes each channel through the reverb or the dry group by its sound
    // type (ZUB::Sound::IsTypeReverb) and creates the reverb and the
    // compressor of the reverb group.
    virtual void CreateEffects() = 0;
    // Unpauses the sounds started since the last call, frees the channels
    // whose sounds ended and lets the device work; false when that took
    // more than 500 ms (the device stalled).
    virtual bool Update() = 0;
    virtual void SetMasterVolume(int nPercent) = 0;
    virtual int GetMasterVolume() = 0;
    // Doppler scale 1, distance factor 1, and this rolloff scale.
    virtual void Set3DSettings(float fRolloffScale) = 0;
};

// The device library over OpenAL Soft with nMemoryBytes of decoded sample
// memory (0 or less: 4 MB), configuration key "Engine"/"FmodMemory".
ISoundLib* CreateOpenALSound(int nMemoryBytes);
// The silent library.
ISoundLib* CreateNullSoundLib();

namespace SoundTest {
// Tests only: the device library's Update sleeps this long inside its timed
// step, so a stalled device can be shown (0: no stall).
void SetUpdateStall(int nMilliseconds);
} // namespace SoundTest

} // namespace ZUB
