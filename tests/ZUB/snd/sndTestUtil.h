// Shared fixtures of the sound tests: a temporary game folder as the file
// system's root, tones written with libsndfile, a sound configuration given
// as a table of expressions, and OpenAL Soft's "wave" backend writing what
// it mixes to a file that the tests read back.
#pragma once

#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ZUB/fs/fsBlockStream.h"
#include "ZUB/fs/fsFileSystem.h"
#include "ZUB/fs/fsNative.h"
#include "ZUB/fs/fsPack.h"
#include "ZUB/fs/fsPool.h"
#include "ZUB/snd/sndSystem.h"

namespace ZUBTest {

// The configuration as expression -> text; numbers are parsed from text.
class FakeSoundConfig : public ZUB::ISoundConfig {
public:
    bool Run(const char*) override
    {
        ++m_nRuns;
        return m_bRuns;
    }
    bool GetInt(const char* szExpression, int& out) override
    {
        auto it = m_Values.find(szExpression);
        if (it == m_Values.end())
            return false;
        out = std::atoi(it->second.c_str());
        return true;
    }
    bool GetFloat(const char* szExpression, float& out) override
    {
        auto it = m_Values.find(szExpression);
        if (it == m_Values.end())
            return false;
        out = std::strtof(it->second.c_str(), nullptr);
        return true;
    }
    bool GetString(const char* szExpression, std::string& out) override
    {
        auto it = m_Values.find(szExpression);
        if (it == m_Values.end())
            return false;
        out = it->second;
        return true;
    }
    // Adds sound.types[n + 1] with the given fields.
    void AddType(const std::string& id, int nChannels, std::map<std::string, std::string> fields = {})
    {
        const int n = ++m_nTypes;
        m_Values["#sound.types"] = std::to_string(n);
        const std::string prefix = "sound.types[" + std::to_string(n) + "].";
        m_Values[prefix + "id"] = id;
        m_Values[prefix + "channels"] = std::to_string(nChannels);
        m_Values[prefix + "enable"] = "1";
        for (const auto& [key, value] : fields)
            m_Values[prefix + key] = value;
    }

    std::map<std::string, std::string> m_Values{{"sound.config.enable", "1"}};
    bool m_bRuns = true;
    int m_nRuns = 0;
    int m_nTypes = 0;
};

// A temporary folder made the working folder and the file system's root.
class SoundFolder {
public:
    SoundFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "zubsnd-XXXXXX").string();
        if (char* p = mkdtemp(pattern.data()))
            m_Path = p;
        m_OldCwd = std::filesystem::current_path();
        std::filesystem::current_path(m_Path);
        ZUB::RCPtr<ZUB::IFileSystem> pNative;
        ZUB::CreateNativeFS(pNative);
        ZUB::FS::SetRoot(pNative);
    }
    ~SoundFolder()
    {
        ZUB::FS::Shutdown();
        std::filesystem::current_path(m_OldCwd);
        std::error_code ec;
        std::filesystem::remove_all(m_Path, ec);
    }
    const std::string& Path() const { return m_Path; }

    void Write(const std::string& rel, const std::string& content) const
    {
        std::filesystem::path p = m_Path + "/" + rel;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << content;
    }
    // The file's bytes, empty when there is none.
    std::string Read(const std::string& rel) const
    {
        std::ifstream in(m_Path + "/" + rel, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Makes a pack in memory the file system's root, holding these files of
    // the folder under the same names: the file system gives their place in
    // memory, so sounds are decoded from there in place.
    bool MountInMemoryPack(std::initializer_list<std::string> names) const
    {
        ZUB::RCPtr<ZUB::IBlock> pMem;
        ZUB::RCPtr<ZUB::IPool> pPool;
        ZUB::RCPtr<ZUB::IFileSystem> pPack;
        ZUB::CreateMemBlock(pMem, 4096);
        if (ZUB::CreateBlockPool(pPool, pMem) || ZUB::CreatePackFS(pPack, pPool))
            return false;
        for (const std::string& name : names) {
            const std::string bytes = Read(name);
            const size_t nSlash = name.rfind('/');
            if (nSlash != std::string::npos)
                pPack->CreateFolder(name.substr(0, nSlash).c_str());
            ZUB::RCPtr<ZUB::IBlock> pFile;
            if (pPack->Open(pFile, name.c_str(), ZUB::FS::ofWrite | ZUB::FS::ofCreate | ZUB::FS::ofTruncate) ||
                pFile->SetSize(static_cast<uint32_t>(bytes.size())) ||
                pFile->Write(0, bytes.data(), static_cast<uint32_t>(bytes.size())))
                return false;
        }
        ZUB::FS::SetRoot(pPack);
        return true;
    }
    // A sine tone (format SF_FORMAT_WAV | SF_FORMAT_PCM_16 or SF_FORMAT_OGG
    // | SF_FORMAT_VORBIS, SF_FORMAT_FLAC ...), the last nSilentMs of its nMs
    // silent.
    bool WriteTone(const std::string& rel, int nMs, float fHz = 440.0f, float fAmplitude = 0.5f,
                   int nFormat = SF_FORMAT_WAV | SF_FORMAT_PCM_16, int nChannels = 1, int nRate = 22050,
                   int nSilentMs = 0) const
    {
        std::filesystem::path p = m_Path + "/" + rel;
        std::filesystem::create_directories(p.parent_path());
        SF_INFO info{};
        info.samplerate = nRate;
        info.channels = nChannels;
        info.format = nFormat;
        SNDFILE* f = sf_open(p.c_str(), SFM_WRITE, &info);
        if (!f)
            return false;
        const int nFrames = nRate * nMs / 1000;
        const int nToneFrames = nFrames - nRate * nSilentMs / 1000;
        std::vector<float> samples(static_cast<size_t>(nFrames) * nChannels);
        for (int i = 0; i < nToneFrames; ++i)
            for (int c = 0; c < nChannels; ++c)
                samples[static_cast<size_t>(i) * nChannels + c] =
                    fAmplitude * std::sin(2.0f * 3.14159265f * fHz * static_cast<float>(i) / nRate);
        sf_writef_float(f, samples.data(), nFrames);
        sf_close(f);
        return true;
    }

private:
    std::string m_Path;
    std::filesystem::path m_OldCwd;
};

// Plays nothing; a channel stays busy until stopped.
class RecordingLib : public ZUB::ISoundLib {
public:
    explicit RecordingLib(bool bInitWorks = true) : m_bInitWorks(bInitWorks) {}
    int PlaySound(int nChannel, const char* szFile, int nOffset, uint32_t nFlags, int, int, int) override
    {
        m_Busy.insert(nChannel);
        m_Played.push_back(szFile);
        m_Offsets.push_back(nOffset);
        m_LastFlags = nFlags;
        return ZUB::kSoundOk;
    }
    bool IsPlaying(int nChannel) override { return m_Busy.count(nChannel) != 0; }
    void StopChannel(int nChannel) override { m_Busy.erase(nChannel); }
    void SetPaused(int nChannel, bool bPaused) override { m_Paused[nChannel] = bPaused; }
    void ClearSoundCache() override {}
    int GetNumChannels() override { return m_nChannels; }
    int GetVolume(int nChannel) override { return m_Volumes[nChannel]; }
    void SetVolume(int nChannel, int nPercent) override { m_Volumes[nChannel] = nPercent; }
    int SwitchSound(int, int, int) override { return ZUB::kSoundOk; }
    int GetSoundLength(const char*) override { return 700; }
    void SetChannel3D(int nChannel, const float* p) override { m_Positions[nChannel] = {p[0], p[1], p[2]}; }
    void SetListener(const float*, const float*) override {}
    void SetReverbProperties(const float*) override {}
    void SetCompressorParameters(const float* p) override { m_Compressor.assign(p, p + 4); }
    bool Init(int nChannels, void*) override
    {
        m_nChannels = nChannels;
        return m_bInitWorks;
    }
    void CreateEffects() override {}
    bool Update() override { return true; }
    void SetMasterVolume(int) override {}
    int GetMasterVolume() override { return 0; }
    void Set3DSettings(float f) override { m_fRolloff = f; }

    bool m_bInitWorks;
    int m_nChannels = 0;
    std::set<int> m_Busy;
    std::vector<std::string> m_Played;
    std::vector<int> m_Offsets; // the start offset of each play, in ms
    std::map<int, int> m_Volumes;
    std::map<int, bool> m_Paused;
    std::map<int, std::vector<float>> m_Positions;
    uint32_t m_LastFlags = 0;
    float m_fRolloff = 0;
    std::vector<float> m_Compressor; // threshold, attack, release, gain make-up
};

// OpenAL Soft reads its configuration once per process: every device test
// of a process writes to the same file, selected here before the first
// OpenAL call.
inline const std::string& WaveOutputPath()
{
    static const std::string s_Folder = "/tmp/vellora-snd-" + std::to_string(getpid());
    static const std::string s_Path = [] {
        const std::string& folder = s_Folder;
        std::filesystem::create_directories(folder);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(s_Folder, ec);
        });
        const std::string conf = folder + "/alsoft.conf";
        // At most 64 sources: a library asking for more channels is refused.
        std::ofstream(conf) << "[general]\ndrivers=wave\nfrequency=44100\nchannels=stereo\nhrtf=false\n"
                               "stereo-mode=speakers\nsources=64\n[wave]\nfile="
                            << folder << "/out.wav\n";
        setenv("ALSOFT_CONF", conf.c_str(), 1);
        return folder + "/out.wav";
    }();
    return s_Path;
}

// What the wave backend wrote: interleaved stereo frames.
struct WaveOutput {
    int m_nRate = 0;
    std::vector<float> m_Frames;

    bool Load()
    {
        SF_INFO info{};
        SNDFILE* f = sf_open(WaveOutputPath().c_str(), SFM_READ, &info);
        if (!f || info.channels != 2)
            return false;
        m_nRate = info.samplerate;
        m_Frames.resize(static_cast<size_t>(info.frames) * 2);
        sf_readf_float(f, m_Frames.data(), info.frames);
        sf_close(f);
        return true;
    }
    size_t FrameCount() const { return m_Frames.size() / 2; }
    // The first frame whose level passes the threshold, or -1.
    long Onset(float fThreshold = 0.01f, size_t nFrom = 0) const
    {
        for (size_t i = nFrom; i < FrameCount(); ++i)
            if (std::fabs(m_Frames[2 * i]) > fThreshold || std::fabs(m_Frames[2 * i + 1]) > fThreshold)
                return static_cast<long>(i);
        return -1;
    }
    // Root-mean-square level of one side (0 left, 1 right) over [from, from + ms).
    float Rms(size_t nFrom, int nMs, int nSide) const
    {
        const size_t nCount = static_cast<size_t>(m_nRate) * nMs / 1000;
        double sum = 0;
        size_t n = 0;
        for (size_t i = nFrom; i < nFrom + nCount && i < FrameCount(); ++i, ++n)
            sum += double(m_Frames[2 * i + nSide]) * m_Frames[2 * i + nSide];
        return n ? static_cast<float>(std::sqrt(sum / n)) : 0.0f;
    }
    size_t MsToFrames(int nMs) const { return static_cast<size_t>(m_nRate) * nMs / 1000; }
    // The first frame from nFrom, in steps of a millisecond, after which both
    // sides stay below the threshold for nMs; -1 when sound goes on to the end.
    long Silence(size_t nFrom, int nMs = 20, float fThreshold = 0.005f) const
    {
        for (size_t i = nFrom; i + MsToFrames(nMs) <= FrameCount(); i += MsToFrames(1))
            if (Rms(i, nMs, 0) < fThreshold && Rms(i, nMs, 1) < fThreshold)
                return static_cast<long>(i);
        return -1;
    }
};

} // namespace ZUBTest
