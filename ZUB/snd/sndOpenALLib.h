// OpenAL Soft (with its effects extension) loaded by its fixed name when
// the first sound device or video sound opens, not with the program: the
// library is loaded and bound at every start otherwise, in front of the
// whole start. The sound library and the video player call it only once
// the table is loaded.
#pragma once

// The effects extension's functions are declared so that their types name
// the table's pointers; the program calls none of them directly.
#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/efx.h>

#include "Platform/ptLibrary.h"

#define VELLORA_OPENAL_FUNCTIONS(X) \
    X(alAuxiliaryEffectSloti) \
    X(alBufferData) \
    X(alBufferiv) \
    X(alDeleteAuxiliaryEffectSlots) \
    X(alDeleteBuffers) \
    X(alDeleteEffects) \
    X(alDeleteFilters) \
    X(alDeleteSources) \
    X(alDistanceModel) \
    X(alDopplerFactor) \
    X(alEffectf) \
    X(alEffecti) \
    X(alFilterf) \
    X(alFilteri) \
    X(alGenAuxiliaryEffectSlots) \
    X(alGenBuffers) \
    X(alGenEffects) \
    X(alGenFilters) \
    X(alGenSources) \
    X(alGetBufferi) \
    X(alGetError) \
    X(alGetSourcei) \
    X(alListener3f) \
    X(alListenerf) \
    X(alListenerfv) \
    X(alSource3f) \
    X(alSource3i) \
    X(alSourcePause) \
    X(alSourcePlay) \
    X(alSourcePlayv) \
    X(alSourceQueueBuffers) \
    X(alSourceRewind) \
    X(alSourceStop) \
    X(alSourceUnqueueBuffers) \
    X(alSourcef) \
    X(alSourcei) \
    X(alcCloseDevice) \
    X(alcCreateContext) \
    X(alcDestroyContext) \
    X(alcGetCurrentContext) \
    X(alcGetString) \
    X(alcIsExtensionPresent) \
    X(alcMakeContextCurrent) \
    X(alcOpenDevice)

namespace ZUB {

struct OpenALLibrary {
    VELLORA_OPENAL_FUNCTIONS(PT_LIBRARY_POINTER)
    // False when "libopenal.so.1" cannot be loaded or lacks a function: then
    // there is no sound device and the pointers are null.
    bool m_bLoaded = false;
};

// Loads the library on the first call from any thread; later calls return
// the same table.
const OpenALLibrary& OpenAL();

} // namespace ZUB
