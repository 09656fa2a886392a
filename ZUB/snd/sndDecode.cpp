#include "ZUB/snd/sndDecode.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <string>

#include "Platform/ptLibrary.h"
#include "ZUB/fs/fsFileSystem.h"
#include "ZUB/fs/fsUtil.h"

namespace ZUB {

const char* const g_szSoundError = "Sound Error";

namespace {

constexpr uint32_t kOpenReadShared = FS::ofRead | FS::ofShareRead;

// libsndfile (and the codecs' libraries it links) is loaded by its fixed
// name when the first sound is decoded, not with the program: it would be
// loaded and bound at every start otherwise. Without it no sound decodes.
#define VELLORA_SNDFILE_FUNCTIONS(X) \
    X(sf_close) X(sf_open_virtual) X(sf_readf_float) X(sf_readf_short) X(sf_strerror)

struct SndFileLibrary {
    VELLORA_SNDFILE_FUNCTIONS(PT_LIBRARY_POINTER)
    bool m_bLoaded = false;
};

SndFileLibrary LoadSndFile()
{
    Platform::LibraryLoader loader({"libsndfile.so.1"});
    SndFileLibrary table;
    VELLORA_SNDFILE_FUNCTIONS(PT_LIBRARY_FIND)
    table.m_bLoaded = loader.FoundAll();
    return table;
}

// Loaded on the first call from any thread.
const SndFileLibrary& SndFile()
{
    static const SndFileLibrary s_Lib = LoadSndFile();
    return s_Lib;
}
constexpr int kMaxSampleRate = 384000;

// The bytes libsndfile reads: a memory-resident file in place, or the file
// system's block of the file.
struct SoundSource {
    const uint8_t* m_pMemory = nullptr;
    RCPtr<IBlock> m_pBlock;
    uint32_t m_nSize = 0;
    uint32_t m_nPos = 0;
    // The first read error of the block and its text. libsndfile takes a
    // failed read for the end of the file, so the decoder asks here.
    ErrorCategory m_ReadError = nullptr;
    std::string m_ReadErrorText;
    // Samples stored as floating point (read as such, see ReadFrames).
    bool m_bFloatSamples = false;
};

sf_count_t SourceLength(void* pUser) { return static_cast<SoundSource*>(pUser)->m_nSize; }

sf_count_t SourceSeek(sf_count_t nOffset, int nWhence, void* pUser)
{
    SoundSource* p = static_cast<SoundSource*>(pUser);
    sf_count_t nBase = nWhence == SEEK_CUR ? p->m_nPos : nWhence == SEEK_END ? p->m_nSize : 0;
    sf_count_t nPos = nBase + nOffset;
    if (nPos < 0 || nPos > p->m_nSize)
        return -1;
    p->m_nPos = static_cast<uint32_t>(nPos);
    return nPos;
}

sf_count_t SourceRead(void* pBuffer, sf_count_t nCount, void* pUser)
{
    SoundSource* p = static_cast<SoundSource*>(pUser);
    if (nCount <= 0)
        return 0;
    const uint32_t nLeft = p->m_nSize - p->m_nPos;
    const uint32_t n = nCount < static_cast<sf_count_t>(nLeft) ? static_cast<uint32_t>(nCount) : nLeft;
    if (n == 0)
        return 0;
    if (p->m_pMemory) {
        std::memcpy(pBuffer, p->m_pMemory + p->m_nPos, n);
    } else {
        FS::CFSLock lock;
        if (ErrorCategory e = p->m_pBlock->Read(p->m_nPos, pBuffer, n)) {
            if (!p->m_ReadError) {
                p->m_ReadError = e;
                p->m_ReadErrorText = GetLastErrorText();
            }
            return 0;
        }
    }
    p->m_nPos += n;
    return n;
}

sf_count_t SourceWrite(const void*, sf_count_t, void*) { return 0; }

sf_count_t SourceTell(void* pUser) { return static_cast<SoundSource*>(pUser)->m_nPos; }

SF_VIRTUAL_IO s_VirtualIO = {SourceLength, SourceSeek, SourceRead, SourceWrite, SourceTell};

struct SndFileCloser {
    void operator()(SNDFILE* p) const { SndFile().sf_close(p); }
};
using SndFilePtr = std::unique_ptr<SNDFILE, SndFileCloser>;

bool IsAcceptedFormat(int nFormat)
{
    const int nType = nFormat & SF_FORMAT_TYPEMASK;
    if (nType == SF_FORMAT_WAV || nType == SF_FORMAT_WAVEX)
        return true;
    return nType == SF_FORMAT_OGG && (nFormat & SF_FORMAT_SUBMASK) == SF_FORMAT_VORBIS;
}

// The block's read error, its text after the file's name.
ErrorCategory ReadFailure(const char* szPath, const SoundSource& source)
{
    return SetError(source.m_ReadError, "%s: %s", szPath, source.m_ReadErrorText.c_str());
}

// Starts libsndfile on the source's bytes from their start.
ErrorCategory OpenDecoder(const char* szPath, SoundSource& source, SndFilePtr& pFile, SF_INFO& sfInfo)
{
    sfInfo = SF_INFO{};
    pFile.reset(SndFile().sf_open_virtual(&s_VirtualIO, SFM_READ, &sfInfo, &source));
    if (source.m_ReadError)
        return ReadFailure(szPath, source);
    if (!pFile)
        return SetError(g_szSoundError, "%s: %s", szPath, SndFile().sf_strerror(nullptr));
    const int nSubtype = sfInfo.format & SF_FORMAT_SUBMASK;
    source.m_bFloatSamples = nSubtype == SF_FORMAT_FLOAT || nSubtype == SF_FORMAT_DOUBLE;
    return nullptr;
}

// Reads up to nFrames frames as 16-bit samples; the frames read. Samples
// stored as floating point (-1 .. 1) are read as such and scaled here:
// libsndfile would round them to silence, or, asked to scale them, scale
// them by the file's loudest sample instead of full scale.
sf_count_t ReadFrames(SNDFILE* pFile, const SoundSource& source, int nChannels, int16_t* pOut, sf_count_t nFrames)
{
    if (!source.m_bFloatSamples)
        return SndFile().sf_readf_short(pFile, pOut, nFrames);
    float aBlock[4096];
    const sf_count_t nBlock = static_cast<sf_count_t>(std::size(aBlock)) / nChannels;
    sf_count_t nDone = 0;
    while (nDone < nFrames) {
        const sf_count_t n = SndFile().sf_readf_float(pFile, aBlock, std::min(nBlock, nFrames - nDone));
        if (n <= 0)
            break;
        int16_t* pTo = pOut + nDone * nChannels;
        for (sf_count_t i = 0; i < n * nChannels; ++i)
            pTo[i] = static_cast<int16_t>(std::lrint(std::clamp(aBlock[i], -1.0f, 1.0f) * 32767.0f));
        nDone += n;
    }
    return nDone;
}

// Opens the file a name stands for and checks its format and header.
ErrorCategory OpenSound(const char* szName, SoundSource& source, SndFilePtr& pFile, SoundFileInfo& info)
{
    const std::string path = ResolveSoundFile(szName);
    const void* pAddress = nullptr;
    uint32_t nSize = 0;
    if (!FS::GetMemoryAddress(path.c_str(), pAddress, nSize) && pAddress && nSize) {
        source.m_pMemory = static_cast<const uint8_t*>(pAddress);
        source.m_nSize = nSize;
    } else {
        if (ErrorCategory e = FS::Open(source.m_pBlock, path.c_str(), kOpenReadShared))
            return e;
        FS::CFSLock lock;
        source.m_nSize = source.m_pBlock->GetSize();
    }
    if (!SndFile().m_bLoaded)
        return SetError(g_szSoundError, "%s: no sound decoder (libsndfile.so.1)", path.c_str());
    SF_INFO sfInfo{};
    if (ErrorCategory e = OpenDecoder(path.c_str(), source, pFile, sfInfo))
        return e;
    if (!IsAcceptedFormat(sfInfo.format))
        return SetError(g_szSoundError, "%s: only WAV and Ogg Vorbis sounds play (format 0x%x)", path.c_str(),
                        static_cast<unsigned>(sfInfo.format));
    if (sfInfo.channels < 1 || sfInfo.channels > 2)
        return SetError(g_szSoundError, "%s: %d channels (mono or stereo only)", path.c_str(), sfInfo.channels);
    if (sfInfo.samplerate <= 0 || sfInfo.samplerate > kMaxSampleRate || sfInfo.frames < 0)
        return SetError(g_szSoundError, "%s: bad sample rate %d or length", path.c_str(), sfInfo.samplerate);
    // An Ogg file cut short has no last page to give its length: the frames
    // it holds are counted by decoding them, then it is opened again.
    if (sfInfo.frames == SF_COUNT_MAX) {
        int16_t aScratch[4096];
        const sf_count_t nBlock = static_cast<sf_count_t>(std::size(aScratch)) / sfInfo.channels;
        sf_count_t nFrames = 0;
        for (sf_count_t n; (n = ReadFrames(pFile.get(), source, sfInfo.channels, aScratch, nBlock)) > 0;)
            nFrames += n;
        if (source.m_ReadError)
            return ReadFailure(path.c_str(), source);
        source.m_nPos = 0;
        if (ErrorCategory e = OpenDecoder(path.c_str(), source, pFile, sfInfo))
            return e;
        sfInfo.frames = nFrames;
    }
    info.m_nChannels = sfInfo.channels;
    info.m_nSampleRate = sfInfo.samplerate;
    info.m_nFrames = sfInfo.frames;
    const int64_t nMs = sfInfo.frames * 1000 / sfInfo.samplerate;
    info.m_nLengthMs = nMs > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(nMs);
    return nullptr;
}

} // namespace

std::string ResolveSoundFile(const char* szName)
{
    std::string name = szName ? szName : "";
    if (FS::Exists(name.c_str()))
        return name;
    const size_t nDot = name.rfind('.');
    std::string base = nDot == std::string::npos ? name : name.substr(0, nDot + 1);
    if (FS::Exists((base + "ogg").c_str()))
        return base + "ogg";
    return base + "wav";
}

ErrorCategory ReadSoundFileInfo(const char* szName, SoundFileInfo& info)
{
    SoundSource source;
    SndFilePtr pFile;
    return OpenSound(szName, source, pFile, info);
}

ErrorCategory DecodeSoundFile(const char* szName, uint64_t nMaxBytes, DecodedSound& out)
{
    SoundSource source;
    SndFilePtr pFile;
    out.m_Samples.clear();
    if (ErrorCategory e = OpenSound(szName, source, pFile, out.m_Info))
        return e;
    const uint64_t nBytes = out.m_Info.DecodedBytes();
    if (nBytes > nMaxBytes)
        return SetError(g_szSoundError, "%s: %llu bytes decoded, %llu free", szName,
                        static_cast<unsigned long long>(nBytes), static_cast<unsigned long long>(nMaxBytes));
    std::vector<int16_t> samples;
    try {
        samples.resize(static_cast<size_t>(out.m_Info.m_nFrames) * out.m_Info.m_nChannels);
    } catch (const std::bad_alloc&) {
        return SetError(g_szAllocationError, "%s: %llu bytes", szName, static_cast<unsigned long long>(nBytes));
    }
    const sf_count_t nRead =
        samples.empty() ? 0 : ReadFrames(pFile.get(), source, out.m_Info.m_nChannels, samples.data(), out.m_Info.m_nFrames);
    // A read error midway is not the end of the sound: nothing is decoded.
    if (source.m_ReadError)
        return ReadFailure(szName, source);
    if (nRead <= 0)
        return SetError(g_szSoundError, "%s: no sound data could be read", szName);
    samples.resize(static_cast<size_t>(nRead) * out.m_Info.m_nChannels);
    out.m_Info.m_nFrames = nRead;
    out.m_Info.m_nLengthMs = static_cast<int>(nRead * 1000 / out.m_Info.m_nSampleRate);
    out.m_Samples = std::move(samples);
    return nullptr;
}

} // namespace ZUB
