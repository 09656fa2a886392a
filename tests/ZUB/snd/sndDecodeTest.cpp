// Decoding sound files: what is refused (with the sound error and its
// text), and the limits on both sides.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/ZUB/snd/sndTestUtil.h"
#include "ZUB/fs/fsForwardInternal.h"
#include "ZUB/snd/sndDecode.h"

using namespace ZUB;

namespace {

class SoundDecode : public ::testing::Test {
protected:
    // Decodes and expects the sound error whose text holds the words.
    void ExpectRefused(const char* szName, uint64_t nMaxBytes, const char* szWords)
    {
        DecodedSound out;
        EXPECT_EQ(DecodeSoundFile(szName, nMaxBytes, out), g_szSoundError) << szName;
        EXPECT_NE(std::string(GetLastErrorText()).find(szWords), std::string::npos)
            << szName << ": " << GetLastErrorText();
        EXPECT_TRUE(out.m_Samples.empty()) << szName;
    }

    ZUBTest::SoundFolder m_Folder;
};

TEST_F(SoundDecode, TheDecodedSizeLimitHoldsOnBothSides)
{
    ASSERT_TRUE(m_Folder.WriteTone("tone.wav", 100)); // 2205 mono frames: 4410 bytes
    DecodedSound out;
    ASSERT_EQ(DecodeSoundFile("tone.wav", 4410, out), nullptr) << "exactly the limit";
    EXPECT_EQ(out.m_Info.m_nFrames, 2205);
    EXPECT_EQ(out.m_Samples.size(), 2205u);
    EXPECT_EQ(out.m_Info.m_nLengthMs, 100);
    ExpectRefused("tone.wav", 4409, "4410 bytes decoded");
}

TEST_F(SoundDecode, ChannelCountsAndSampleRatesOutsideTheirRangesAreRefused)
{
    ASSERT_TRUE(m_Folder.WriteTone("stereo.wav", 50, 440, 0.5f, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2));
    ASSERT_TRUE(m_Folder.WriteTone("three.wav", 50, 440, 0.5f, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 3));
    ASSERT_TRUE(m_Folder.WriteTone("fast.wav", 10, 440, 0.5f, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 384000));
    ASSERT_TRUE(m_Folder.WriteTone("faster.wav", 10, 440, 0.5f, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 384001));
    DecodedSound out;
    ASSERT_EQ(DecodeSoundFile("stereo.wav", 1 << 20, out), nullptr);
    EXPECT_EQ(out.m_Info.m_nChannels, 2);
    EXPECT_EQ(out.m_Samples.size(), 2u * 1102);
    ASSERT_EQ(DecodeSoundFile("fast.wav", 1 << 20, out), nullptr) << "the highest rate";
    EXPECT_EQ(out.m_Info.m_nSampleRate, 384000);
    ExpectRefused("three.wav", 1 << 20, "3 channels");
    ExpectRefused("faster.wav", 1 << 20, "bad sample rate 384001");
    SoundFileInfo info;
    EXPECT_EQ(ReadSoundFileInfo("three.wav", info), g_szSoundError);
}

TEST_F(SoundDecode, OtherFormatsAndEmptyFilesAreRefused)
{
    ASSERT_TRUE(m_Folder.WriteTone("tone.flac", 50, 440, 0.5f, SF_FORMAT_FLAC | SF_FORMAT_PCM_16));
    ASSERT_TRUE(m_Folder.WriteTone("silent.wav", 0)); // a header and no frames
    m_Folder.Write("empty.wav", "");
    // An Ogg file of another codec (Opus) is no Ogg Vorbis sound.
    ASSERT_TRUE(m_Folder.WriteTone("speech.ogg", 50, 440, 0.5f, SF_FORMAT_OGG | SF_FORMAT_OPUS, 1, 48000));
    ExpectRefused("speech.ogg", 1 << 20, "only WAV and Ogg Vorbis");
    ExpectRefused("tone.flac", 1 << 20, "only WAV and Ogg Vorbis");
    ExpectRefused("silent.wav", 1 << 20, "no sound data could be read");
    DecodedSound out;
    EXPECT_NE(DecodeSoundFile("empty.wav", 1 << 20, out), nullptr);
    EXPECT_NE(DecodeSoundFile("missing.wav", 1 << 20, out), nullptr);
}

// A PCM WAV file of 16-bit mono samples at 22050 Hz, with an unknown chunk
// before the samples that claims nJunk bytes (it holds 8).
std::string WavWithChunk(const std::vector<int16_t>& samples, uint32_t nJunk)
{
    auto le = [](uint32_t n, int nBytes) {
        std::string out;
        for (int i = 0; i < nBytes; ++i)
            out += char(n >> (8 * i) & 0xFF);
        return out;
    };
    const std::string data(reinterpret_cast<const char*>(samples.data()), samples.size() * 2);
    const std::string body = "WAVEfmt " + le(16, 4) + le(1, 2) + le(1, 2) + le(22050, 4) + le(44100, 4) + le(2, 2) +
                             le(16, 2) + "junk" + le(nJunk, 4) + std::string(8, '\0') + "data" +
                             le(uint32_t(data.size()), 4) + data;
    return "RIFF" + le(uint32_t(body.size()), 4) + body;
}

// A chunk that claims more bytes than the file holds makes the decoder seek
// past the file's end: the seek is refused and the file with it, as a bad
// sound, whether it is read through the file system or decoded in place
// from a pack in memory (where a read after an accepted seek would copy
// bytes from beyond the file). The decoder tells formats by their content,
// so a file of another format under a ".wav" name is parsed too: a CAF
// file whose first chunk's length is broken reads after such a seek.
TEST_F(SoundDecode, AChunkReachingPastTheFilesEndIsRefused)
{
    const std::vector<int16_t> samples(1000, 1234);
    m_Folder.Write("honest.wav", WavWithChunk(samples, 8));
    m_Folder.Write("liar.wav", WavWithChunk(samples, 100000));
    ASSERT_TRUE(m_Folder.WriteTone("caf.wav", 100, 440, 0.5f, SF_FORMAT_CAF | SF_FORMAT_PCM_16));
    std::string caf = m_Folder.Read("caf.wav");
    ASSERT_EQ(caf.substr(0, 4), "caff");
    caf.replace(14, 4, std::string("\0\0\x10\0", 4)); // the "desc" chunk's 64-bit length
    m_Folder.Write("caf.wav", caf);
    for (bool bInMemory : {false, true}) {
        if (bInMemory) {
            ASSERT_TRUE(m_Folder.MountInMemoryPack({"honest.wav", "liar.wav", "caf.wav"}));
        }
        DecodedSound out;
        ASSERT_EQ(DecodeSoundFile("honest.wav", 1 << 20, out), nullptr) << bInMemory << ": " << GetLastErrorText();
        EXPECT_EQ(out.m_Samples, samples) << bInMemory;
        for (const char* szName : {"liar.wav", "caf.wav"}) {
            EXPECT_EQ(DecodeSoundFile(szName, 1 << 20, out), g_szSoundError)
                << szName << " in memory " << bInMemory << ": " << GetLastErrorText();
            EXPECT_TRUE(out.m_Samples.empty()) << szName;
            SoundFileInfo info;
            EXPECT_EQ(ReadSoundFileInfo(szName, info), g_szSoundError) << szName;
        }
    }
}

// A file cut short (a download or copy that stopped) plays what it holds:
// the frames that could be read, their samples as the whole file has them,
// and the length they make, which its header or info gives as well. A WAV
// file cut in the middle of a frame drops the partial frame; an Ogg file
// cut short (no last page to give its length) gives the pages it holds,
// none of them whole being no sound.
// The same from a pack in memory.
TEST_F(SoundDecode, AFileCutShortGivesTheFramesItHolds)
{
    ASSERT_TRUE(m_Folder.WriteTone("whole.wav", 1000, 440, 0.5f, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2));
    // Ten seconds: enough Ogg pages that a cut leaves some whole.
    ASSERT_TRUE(m_Folder.WriteTone("whole.ogg", 10000, 440, 0.5f, SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2));
    const std::string wav = m_Folder.Read("whole.wav");
    const size_t nHeader = wav.size() - 22050 * 4;
    m_Folder.Write("half.wav", wav.substr(0, nHeader + 11025 * 4));
    m_Folder.Write("ragged.wav", wav.substr(0, nHeader + 4410 * 4 + 3));
    const std::string ogg = m_Folder.Read("whole.ogg");
    m_Folder.Write("cut.ogg", ogg.substr(0, ogg.size() * 3 / 4));
    m_Folder.Write("stub.ogg", ogg.substr(0, ogg.size() / 4));
    const struct {
        const char* szName;
        const char* szWhole;
        int64_t nFrames; // 0: more than none, fewer than the whole file's
    } cases[] = {{"whole.wav", "whole.wav", 22050},
                 {"half.wav", "whole.wav", 11025},
                 {"ragged.wav", "whole.wav", 4410},
                 {"cut.ogg", "whole.ogg", 0}};
    for (bool bInMemory : {false, true}) {
        if (bInMemory) {
            ASSERT_TRUE(m_Folder.MountInMemoryPack({"whole.wav", "half.wav", "ragged.wav", "whole.ogg", "cut.ogg", "stub.ogg"}));
        }
        for (const auto& c : cases) {
            const std::string where = std::string(c.szName) + (bInMemory ? " in memory" : "");
            DecodedSound whole, out;
            ASSERT_EQ(DecodeSoundFile(c.szWhole, 1 << 20, whole), nullptr) << where;
            ASSERT_EQ(DecodeSoundFile(c.szName, 1 << 20, out), nullptr) << where << ": " << GetLastErrorText();
            const int64_t nFrames = out.m_Info.m_nFrames;
            if (c.nFrames) {
                EXPECT_EQ(nFrames, c.nFrames) << where;
            }
            EXPECT_GT(nFrames, 0) << where;
            EXPECT_LE(nFrames, whole.m_Info.m_nFrames) << where;
            EXPECT_EQ(out.m_Info.m_nLengthMs, nFrames * 1000 / 22050) << where;
            ASSERT_EQ(out.m_Samples.size(), size_t(nFrames) * 2) << where;
            EXPECT_TRUE(std::equal(out.m_Samples.begin(), out.m_Samples.end(), whole.m_Samples.begin())) << where;
            SoundFileInfo info;
            ASSERT_EQ(ReadSoundFileInfo(c.szName, info), nullptr) << where;
            EXPECT_EQ(info.m_nFrames, nFrames) << where;
            EXPECT_EQ(info.m_nLengthMs, out.m_Info.m_nLengthMs) << where;
        }
        // Cut before its first whole page of sound, nothing plays.
        ExpectRefused("stub.ogg", 1 << 20, "no sound data could be read");
    }
}

// Extended-format WAV files (the header form of 24-bit, 32-bit float and
// many tools' 16-bit output) decode like plain ones, to 16-bit samples at
// the tone's level.
TEST_F(SoundDecode, ExtendedFormatWavFilesDecode)
{
    const struct {
        const char* szName;
        int nFormat;
        int nChannels;
    } cases[] = {{"x16.wav", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 1},
                 {"x24.wav", SF_FORMAT_WAVEX | SF_FORMAT_PCM_24, 2},
                 {"xfloat.wav", SF_FORMAT_WAVEX | SF_FORMAT_FLOAT, 2}};
    for (const auto& c : cases) {
        ASSERT_TRUE(m_Folder.WriteTone(c.szName, 200, 441, 0.5f, c.nFormat, c.nChannels)) << c.szName;
        DecodedSound out;
        ASSERT_EQ(DecodeSoundFile(c.szName, 1 << 20, out), nullptr) << c.szName << ": " << GetLastErrorText();
        EXPECT_EQ(out.m_Info.m_nChannels, c.nChannels) << c.szName;
        EXPECT_EQ(out.m_Info.m_nFrames, 4410) << c.szName;
        EXPECT_EQ(out.m_Info.m_nLengthMs, 200) << c.szName;
        ASSERT_EQ(out.m_Samples.size(), size_t(4410 * c.nChannels)) << c.szName;
        int nPeak = 0;
        for (int16_t n : out.m_Samples)
            nPeak = std::max(nPeak, std::abs(int(n)));
        EXPECT_NEAR(nPeak, 16384, 64) << c.szName;
    }
}

// A block whose reads fail once they reach past its first nGood bytes.
class FailingBlock : public CForwardBlock {
public:
    FailingBlock(RCPtr<IBlock> pBlock, uint32_t nGood) : CForwardBlock(std::move(pBlock)), m_nGood(nGood) {}
    ErrorCategory Read(uint32_t nOffset, void* pBuffer, uint32_t nLength) override
    {
        if (uint64_t{nOffset} + nLength > m_nGood)
            return SetError(g_szFileSystemError, "%s", "the disk went away");
        return CForwardBlock::Read(nOffset, pBuffer, nLength);
    }

private:
    uint32_t m_nGood;
};

// The native root, where "bad<n>.wav" reads only its first n bytes.
class FailingFS : public TForwardFS<IFileSystem> {
public:
    using TForwardFS::TForwardFS;
    ErrorCategory Open(RCPtr<IBlock>& pOut, const char* szPath, uint32_t nFlags) override
    {
        ErrorCategory error = m_pBase->Open(pOut, szPath, nFlags);
        if (const char* p = std::strstr(szPath, "bad"); !error && p)
            pOut = RCPtr<IBlock>(new FailingBlock(pOut, uint32_t(std::strtoul(p + 3, nullptr, 10))));
        return error;
    }
};

// A read error is the file system's error with its text, not a shorter
// sound: in the header, in the first samples, and after many samples.
TEST_F(SoundDecode, ReadErrorsAreReportedAndDecodeNothing)
{
    RCPtr<IFileSystem> pNative;
    FS::GetRoot(pNative);
    FS::SetRoot(RCPtr<IFileSystem>(new FailingFS(pNative)));
    for (const char* szName : {"bad20.wav", "bad100.wav", "bad30000.wav"}) {
        ASSERT_TRUE(m_Folder.WriteTone(szName, 1000)); // 44100 bytes of samples after the header
        DecodedSound out;
        EXPECT_EQ(DecodeSoundFile(szName, 1 << 20, out), g_szFileSystemError) << szName;
        EXPECT_NE(std::string(GetLastErrorText()).find("the disk went away"), std::string::npos)
            << szName << ": " << GetLastErrorText();
        EXPECT_TRUE(out.m_Samples.empty()) << szName;
    }
    ASSERT_TRUE(m_Folder.WriteTone("bad60000.wav", 1000));
    DecodedSound out;
    EXPECT_EQ(DecodeSoundFile("bad60000.wav", 1 << 20, out), nullptr) << "every byte within reach";
    EXPECT_EQ(out.m_Info.m_nFrames, 22050);
}

} // namespace
