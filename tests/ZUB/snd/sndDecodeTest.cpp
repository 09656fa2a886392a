// Decoding sound files: what is refused (with the sound error and its
// text), and the limits on both sides.
#include <gtest/gtest.h>

#include <string>

#include "tests/ZUB/snd/sndTestUtil.h"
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

} // namespace
