// Decoding sound files: what is refused (with the sound error and its
// text), and the limits on both sides.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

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
    ExpectRefused("tone.flac", 1 << 20, "only WAV and Ogg Vorbis");
    ExpectRefused("silent.wav", 1 << 20, "no sound data could be read");
    DecodedSound out;
    EXPECT_NE(DecodeSoundFile("empty.wav", 1 << 20, out), nullptr);
    EXPECT_NE(DecodeSoundFile("missing.wav", 1 << 20, out), nullptr);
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
