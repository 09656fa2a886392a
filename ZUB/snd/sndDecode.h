// Sound files through the virtual file system: finding the file a sound
// name stands for, reading its format and length, and decoding it to 16-bit
// PCM with libsndfile. Only WAV and Ogg Vorbis files are accepted, mono or
// stereo; every other format is refused. A file the file system keeps in
// memory (a pack in memory) is decoded in place, any other file is read
// through the file system's block, so sounds in packs play.
#pragma once

#include "ZUB/core/crDebug.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ZUB {

// "Sound Error": a file that is no playable WAV or Ogg Vorbis sound.
extern const char* const g_szSoundError;

struct SoundFileInfo {
    int m_nChannels = 0;       // 1 or 2
    int m_nSampleRate = 0;     // frames per second
    int64_t m_nFrames = 0;     // as the file's header gives it
    int m_nLengthMs = 0;
    // Bytes of 16-bit PCM the whole file decodes to.
    uint64_t DecodedBytes() const { return static_cast<uint64_t>(m_nFrames) * m_nChannels * 2; }
};

struct DecodedSound {
    SoundFileInfo m_Info;
    std::vector<int16_t> m_Samples; // interleaved frames
};

// The file a sound name stands for: the name itself when it exists;
// otherwise the name cut after its last '.' (the whole name when it has
// none) with "ogg" appended when that exists, else with "wav" appended.
std::string ResolveSoundFile(const char* szName);

// Reads the header of the file a name stands for.
ErrorCategory ReadSoundFileInfo(const char* szName, SoundFileInfo& info);

// Decodes the file a name stands for. A file whose decoded size would pass
// nMaxBytes is refused before anything is allocated. A file shorter than
// its header says gives the frames that could be read; none is an error.
ErrorCategory DecodeSoundFile(const char* szName, uint64_t nMaxBytes, DecodedSound& out);

} // namespace ZUB
