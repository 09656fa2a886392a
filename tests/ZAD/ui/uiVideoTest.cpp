// Videos in the interface: the sample clip the build writes (a moving
// pattern and a tone, 3 s at 25 frames per second) played frame by frame on
// a clock the tests move, compared with FFmpeg's own decoding of the file;
// looping, volume, damaged files, closing, the script object, and a frame
// converted by the interface effect against FFmpeg's own RGB conversion.
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "ZAD/ui/uiScriptUIL.h"
#include "ZAD/ui/uiVideo.h"
#include "ZOK/lua/luaPoint.h"
#include "tests/Platform/Gfx/gfxTestUtil.h"
#include "tests/ZAD/frame/reScriptTestUtil.h"
#include "tests/ZAD/ui/uiTestUtil.h"

namespace {

using namespace ZAD;

const std::string kClip = std::string(VELLORA_DATA_DIR) + "/Videos/sample.mkv";
constexpr int kClipFrames = 75;
constexpr uint32_t kFrameMs = 40;

// One decoded picture: Y, Cr, Cb planes, rows packed.
struct Planes {
    std::vector<uint8_t> p[3];
    int w = 0, h = 0;
};

// FFmpeg decoding the file by itself: every frame in display order, and
// the same frame converted to RGB by libswscale when asked.
std::vector<Planes> ReferenceFrames(const std::string& path, std::vector<std::vector<uint8_t>>* pRgb = nullptr)
{
    std::vector<Planes> out;
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0)
        return out;
    avformat_find_stream_info(fmt, nullptr);
    const int vs = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const AVCodec* codec = avcodec_find_decoder(fmt->streams[vs]->codecpar->codec_id);
    AVCodecContext* c = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(c, fmt->streams[vs]->codecpar);
    avcodec_open2(c, codec, nullptr);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* f = av_frame_alloc();
    auto take = [&] {
        while (avcodec_receive_frame(c, f) == 0) {
            Planes pl;
            pl.w = f->width;
            pl.h = f->height;
            const int src[3] = {0, 2, 1}; // Y, Cr (V), Cb (U)
            for (int i = 0; i < 3; ++i) {
                const int w = i ? (f->width + 1) / 2 : f->width, h = i ? (f->height + 1) / 2 : f->height;
                for (int y = 0; y < h; ++y)
                    pl.p[i].insert(pl.p[i].end(), f->data[src[i]] + y * f->linesize[src[i]],
                                   f->data[src[i]] + y * f->linesize[src[i]] + w);
            }
            if (pRgb) {
                // MPEG-4 pictures carry their chroma between the luma
                // samples (centre siting), as the effect samples its planes.
                SwsContext* s = sws_alloc_context();
                av_opt_set_int(s, "srcw", f->width, 0);
                av_opt_set_int(s, "srch", f->height, 0);
                av_opt_set_int(s, "src_format", f->format, 0);
                av_opt_set_int(s, "dstw", f->width, 0);
                av_opt_set_int(s, "dsth", f->height, 0);
                av_opt_set_int(s, "dst_format", AV_PIX_FMT_RGB24, 0);
                av_opt_set_int(s, "sws_flags", SWS_BILINEAR | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, 0);
                av_opt_set_int(s, "src_h_chr_pos", 128, 0);
                av_opt_set_int(s, "src_v_chr_pos", 128, 0);
                EXPECT_GE(sws_init_context(s, nullptr, nullptr), 0);
                std::vector<uint8_t> rgb(size_t(f->width) * f->height * 3);
                uint8_t* dst[1] = {rgb.data()};
                int pitch[1] = {f->width * 3};
                sws_scale(s, f->data, f->linesize, 0, f->height, dst, pitch);
                sws_freeContext(s);
                pRgb->push_back(std::move(rgb));
            }
            out.push_back(std::move(pl));
            av_frame_unref(f);
        }
    };
    while (av_read_frame(fmt, pkt) >= 0) {
        if (pkt->stream_index == vs) {
            avcodec_send_packet(c, pkt);
            take();
        }
        av_packet_unref(pkt);
    }
    avcodec_send_packet(c, nullptr);
    take();
    av_frame_free(&f);
    av_packet_free(&pkt);
    avcodec_free_context(&c);
    avformat_close_input(&fmt);
    return out;
}

// The clip's packets in another container that FFmpeg writes and reads:
// the same pictures and sound in bytes of a kind the game does not ship.
std::string Remuxed(const std::string& path, const char* szFormat)
{
    AVFormatContext* in = nullptr;
    if (avformat_open_input(&in, path.c_str(), nullptr, nullptr) < 0)
        return "";
    std::string bytes;
    AVFormatContext* out = nullptr;
    if (avformat_find_stream_info(in, nullptr) >= 0 &&
        avformat_alloc_output_context2(&out, nullptr, szFormat, nullptr) >= 0) {
        for (unsigned i = 0; i < in->nb_streams; ++i) {
            AVStream* s = avformat_new_stream(out, nullptr);
            avcodec_parameters_copy(s->codecpar, in->streams[i]->codecpar);
            s->codecpar->codec_tag = 0;
            s->time_base = in->streams[i]->time_base;
        }
        if (avio_open_dyn_buf(&out->pb) >= 0) {
            if (avformat_write_header(out, nullptr) >= 0) {
                AVPacket* pkt = av_packet_alloc();
                while (av_read_frame(in, pkt) >= 0) {
                    av_packet_rescale_ts(pkt, in->streams[pkt->stream_index]->time_base,
                                         out->streams[pkt->stream_index]->time_base);
                    pkt->pos = -1;
                    av_interleaved_write_frame(out, pkt);
                }
                av_packet_free(&pkt);
                av_write_trailer(out);
            }
            uint8_t* p = nullptr;
            const int n = avio_close_dyn_buf(out->pb, &p);
            out->pb = nullptr;
            bytes.assign(reinterpret_cast<const char*>(p), size_t(std::max(n, 0)));
            av_free(p);
        }
        avformat_free_context(out);
    }
    avformat_close_input(&in);
    return bytes;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A sound file without any picture: 0.1 s of 16-bit mono at 8 kHz.
std::string Wave()
{
    std::string w = "RIFF";
    auto u32 = [&](uint32_t n) { w.append(reinterpret_cast<const char*>(&n), 4); };
    auto u16 = [&](uint16_t n) { w.append(reinterpret_cast<const char*>(&n), 2); };
    u32(36 + 1600);
    w += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(1);
    u32(8000);
    u32(16000);
    u16(2);
    u16(16);
    w += "data";
    u32(1600);
    w.append(1600, '\0');
    return w;
}

// A clip of JPEG pictures in full range (0..255): one frame of each luma
// value, grey chroma, 64 x 48 at 25 frames per second, with the given
// number of sound tracks (16-bit mono at 16 kHz, 40 ms of a quiet tone a
// frame), written to path.
bool WriteClip(const std::string& path, const std::vector<uint8_t>& lumas, int nSoundTracks = 0)
{
    AVFormatContext* out = nullptr;
    if (avformat_alloc_output_context2(&out, nullptr, "matroska", path.c_str()) < 0)
        return false;
    struct Stream {
        AVCodecContext* c = nullptr;
        AVStream* st = nullptr;
    };
    std::vector<Stream> streams(size_t(1 + nSoundTracks));
    const AVCodec* video = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    const AVCodec* sound = avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE);
    AVFrame* f = av_frame_alloc();
    AVPacket* pkt = av_packet_alloc();
    bool bOk = video && sound && f && pkt;
    for (size_t i = 0; bOk && i < streams.size(); ++i) {
        Stream& s = streams[i];
        s.c = avcodec_alloc_context3(i == 0 ? video : sound);
        s.st = avformat_new_stream(out, nullptr);
        if (!s.c || !s.st) {
            bOk = false;
            break;
        }
        if (i == 0) {
            s.c->width = 64;
            s.c->height = 48;
            s.c->pix_fmt = AV_PIX_FMT_YUVJ420P;
            s.c->color_range = AVCOL_RANGE_JPEG;
            s.c->time_base = AVRational{1, 25};
            s.c->flags |= AV_CODEC_FLAG_QSCALE;
            s.c->global_quality = FF_QP2LAMBDA * 2;
        } else {
            s.c->sample_fmt = AV_SAMPLE_FMT_S16;
            s.c->sample_rate = 16000;
            av_channel_layout_default(&s.c->ch_layout, 1);
            s.c->time_base = AVRational{1, 16000};
        }
        if (out->oformat->flags & AVFMT_GLOBALHEADER)
            s.c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        bOk = avcodec_open2(s.c, i == 0 ? video : sound, nullptr) == 0 &&
              avcodec_parameters_from_context(s.st->codecpar, s.c) >= 0;
        s.st->time_base = s.c->time_base;
    }
    bOk = bOk && avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(out, nullptr) >= 0;
    const auto drain = [&](Stream& s) {
        while (avcodec_receive_packet(s.c, pkt) == 0) {
            av_packet_rescale_ts(pkt, s.c->time_base, s.st->time_base);
            pkt->stream_index = s.st->index;
            av_interleaved_write_frame(out, pkt);
        }
    };
    for (size_t i = 0; bOk && i < lumas.size(); ++i) {
        AVCodecContext* c = streams[0].c;
        f->format = c->pix_fmt;
        f->width = c->width;
        f->height = c->height;
        bOk = av_frame_get_buffer(f, 0) >= 0;
        for (int y = 0; bOk && y < c->height; ++y) {
            std::memset(f->data[0] + y * f->linesize[0], lumas[i], size_t(c->width));
            if (y < c->height / 2) {
                std::memset(f->data[1] + y * f->linesize[1], 128, size_t(c->width / 2));
                std::memset(f->data[2] + y * f->linesize[2], 128, size_t(c->width / 2));
            }
        }
        f->pts = int64_t(i);
        bOk = bOk && avcodec_send_frame(c, f) >= 0;
        drain(streams[0]);
        av_frame_unref(f);
        for (size_t t = 1; bOk && t < streams.size(); ++t) {
            f->format = AV_SAMPLE_FMT_S16;
            f->sample_rate = 16000;
            av_channel_layout_default(&f->ch_layout, 1);
            f->nb_samples = 640;
            bOk = av_frame_get_buffer(f, 0) >= 0;
            for (int n = 0; bOk && n < 640; ++n)
                reinterpret_cast<int16_t*>(f->data[0])[n] = int16_t(n % 40 < 20 ? 3000 : -3000);
            f->pts = int64_t(i) * 640;
            bOk = bOk && avcodec_send_frame(streams[t].c, f) >= 0;
            drain(streams[t]);
            av_frame_unref(f);
        }
    }
    if (bOk) {
        for (Stream& s : streams) {
            avcodec_send_frame(s.c, nullptr);
            drain(s);
        }
        bOk = av_write_trailer(out) >= 0;
    }
    if (out && out->pb)
        avio_closep(&out->pb);
    av_packet_free(&pkt);
    av_frame_free(&f);
    for (Stream& s : streams)
        avcodec_free_context(&s.c);
    avformat_free_context(out);
    return bOk;
}

uint32_t g_nClock = 0;
uint32_t Clock() { return g_nClock; }

class Video : public uitest::UILFixture {
protected:
    void SetUp() override
    {
        g_nClock = 100000;
        BinkWrapper::SetClock(Clock);
    }
    void TearDown() override
    {
        BinkWrapper::SetClock(nullptr);
        uitest::UILFixture::TearDown();
    }
    // The sample clip as "Videos/sample.mkv" of the file system.
    void MountClip() { m_Tmp.Write("Videos/sample.mkv", ReadFile(kClip)); }
    static Planes Shown(const BinkWrapper& v)
    {
        Planes pl;
        int w = 0, h = 0;
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(v.ReadPlane(i, pl.p[i], &w, &h));
        pl.w = v.GetWidth();
        pl.h = v.GetHeight();
        return pl;
    }
    // Opening the name fails with a log line naming it, and no video is
    // left open.
    static void ExpectRefused(const char* sz)
    {
        BinkWrapper v;
        bool bOpen = true;
        const std::string log = zadtest::LogOf([&] { bOpen = v.Open(sz); });
        EXPECT_FALSE(bOpen) << sz;
        EXPECT_FALSE(v.IsOpen()) << sz;
        EXPECT_NE(log.find(std::string("Video ") + sz), std::string::npos) << sz << ": " << log;
        EXPECT_EQ(v.GetFrame(), -1) << sz;
        EXPECT_EQ(BinkWrapper::OpenCount(), 0) << sz;
    }
    // One due decode step.
    static void Step(BinkWrapper& v)
    {
        v.DecodeStep();
        g_nClock += kFrameMs;
    }
};

bool Same(const Planes& a, const Planes& b)
{
    return a.w == b.w && a.h == b.h && a.p[0] == b.p[0] && a.p[1] == b.p[1] && a.p[2] == b.p[2];
}

TEST_F(Video, TheClipPlaysToTheEndWithEveryFrameAsFFmpegDecodesIt)
{
    ASSERT_TRUE(Start());
    MountClip();
    const std::vector<Planes> ref = ReferenceFrames(kClip);
    ASSERT_EQ(ref.size(), size_t(kClipFrames));
    BinkWrapper v;
    ASSERT_TRUE(v.Open("Videos/sample.mkv")) << v.GetError();
    EXPECT_EQ(v.GetFrameCount(), kClipFrames);
    EXPECT_EQ(v.GetWidth(), 320);
    EXPECT_EQ(v.GetHeight(), 240);
    int nRate = 0, nDivisor = 0;
    v.GetFrameRate(&nRate, &nDivisor);
    EXPECT_EQ(nRate / nDivisor, 25);
    v.EnsureTextures();
    ASSERT_TRUE(v.HasTextures());
    for (int i = 0; i < kClipFrames; ++i) {
        ASSERT_EQ(v.GetFrame(), i);
        Step(v);
        ASSERT_TRUE(Same(Shown(v), ref[size_t(i)])) << "frame " << i;
    }
    EXPECT_EQ(v.GetFrame(), kClipFrames);
    EXPECT_EQ(v.DecodedCount(), kClipFrames);
    // Ended: further steps decode nothing and keep the last frame.
    for (int i = 0; i < 5; ++i)
        Step(v);
    EXPECT_EQ(v.DecodedCount(), kClipFrames);
    EXPECT_TRUE(Same(Shown(v), ref.back()));
}

TEST_F(Video, StepsBeforeTheNextFrameIsDueDecodeNothingAndLateStepsSkip)
{
    ASSERT_TRUE(Start());
    MountClip();
    const std::vector<Planes> ref = ReferenceFrames(kClip);
    BinkWrapper v;
    ASSERT_TRUE(v.Open("Videos/sample.mkv"));
    v.DecodeStep();
    EXPECT_EQ(v.DecodedCount(), 1);
    g_nClock += kFrameMs - 1;
    v.DecodeStep();
    EXPECT_EQ(v.DecodedCount(), 1);
    // Frame 6 is due (6 x 40 ms after the start): frames 1 .. 5 are decoded
    // and skipped, frame 6 is shown.
    g_nClock += 1 + 5 * kFrameMs;
    v.DecodeStep();
    EXPECT_EQ(v.GetFrame(), 7);
    EXPECT_TRUE(Same(Shown(v), ref[6]));
}

TEST_F(Video, LoopingRestartsAtFrameZeroAndLoopPointsJumpBack)
{
    ASSERT_TRUE(Start());
    MountClip();
    const std::vector<Planes> ref = ReferenceFrames(kClip);
    BinkWrapper v;
    ASSERT_TRUE(v.Open("Videos/sample.mkv"));
    v.SetLooping(true);
    for (int i = 0; i < kClipFrames; ++i)
        Step(v);
    EXPECT_EQ(v.GetFrame(), 0);
    Step(v);
    EXPECT_TRUE(Same(Shown(v), ref[0]));
    EXPECT_EQ(v.GetFrame(), 1);

    // Loop points (10, 50): after frame 50 comes frame 10, decoded from the
    // key frame before it.
    v.SetLoopPoints(10, 50);
    while (v.GetFrame() != 50)
        Step(v);
    Step(v);
    EXPECT_TRUE(Same(Shown(v), ref[50]));
    EXPECT_EQ(v.GetFrame(), 10);
    Step(v);
    EXPECT_TRUE(Same(Shown(v), ref[10]));
    EXPECT_EQ(v.GetFrame(), 11);
}

TEST_F(Video, AfterADeviceResetPlayResumesAtTheFrameReached)
{
    ASSERT_TRUE(Start());
    MountClip();
    const std::vector<Planes> ref = ReferenceFrames(kClip);
    BinkWrapper v;
    ASSERT_TRUE(v.Open("Videos/sample.mkv"));
    v.EnsureTextures();
    for (int i = 0; i < 30; ++i)
        Step(v);
    v.OnDeviceLost();
    EXPECT_TRUE(v.OnDeviceReset(2));
    EXPECT_TRUE(v.HasTextures());
    Step(v);
    EXPECT_TRUE(Same(Shown(v), ref[30]));
    EXPECT_EQ(v.GetFrame(), 31);
}

// Full-range pictures are shown in the studio range the interface effect
// converts from: black 0 becomes 16, white 255 becomes 235, mid-grey 128
// becomes 126, grey chroma stays 128 (before, 0 and 255 reached the effect
// as they were and were clipped to studio black and white).
TEST_F(Video, FullRangePicturesAreScaledIntoStudioRange)
{
    ASSERT_TRUE(Start());
    ZUBTest::TempFolder made;
    ASSERT_TRUE(WriteClip(made / "full.mkv", {0, 255, 128}));
    m_Tmp.Write("Videos/full.mkv", ReadFile(made / "full.mkv"));
    BinkWrapper v;
    ASSERT_TRUE(v.Open("Videos/full.mkv")) << v.GetError();
    const uint8_t expected[3] = {16, 235, 126};
    for (int nFrame = 0; nFrame < 3; ++nFrame) {
        Step(v);
        const Planes shown = Shown(v);
        ASSERT_EQ(shown.p[0].size(), 64u * 48u);
        for (const uint8_t y : {shown.p[0].front(), shown.p[0][shown.p[0].size() / 2], shown.p[0].back()})
            EXPECT_NEAR(int(y), int(expected[nFrame]), 1) << "frame " << nFrame;
        EXPECT_NEAR(int(shown.p[1][0]), 128, 1);
        EXPECT_NEAR(int(shown.p[2][0]), 128, 1);
    }
}

// Every listed sound track plays at once (numbers count the audio streams
// from 0; unknown numbers and repeats are skipped); without a list the
// first track plays.
TEST_F(Video, EveryListedSoundTrackPlays)
{
    // A loopback device: OpenAL Soft mixes only when asked, on any machine.
    auto pfnOpen = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
    ASSERT_NE(pfnOpen, nullptr);
    ALCdevice* pDevice = pfnOpen(nullptr);
    ASSERT_NE(pDevice, nullptr);
    const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_SHORT_SOFT,
                                 ALC_FREQUENCY, 44100, 0};
    ALCcontext* pContext = alcCreateContext(pDevice, attributes);
    ASSERT_NE(pContext, nullptr);
    alcMakeContextCurrent(nullptr);
    EXPECT_FALSE(BinkWrapper::HasSoundDevice()) << "no current context: no sound for videos";
    alcMakeContextCurrent(pContext);
    EXPECT_TRUE(BinkWrapper::HasSoundDevice());
    ASSERT_TRUE(Start());
    ZUBTest::TempFolder made;
    ASSERT_TRUE(WriteClip(made / "tracks.mkv", {16, 64, 128, 200}, 3));
    m_Tmp.Write("Videos/tracks.mkv", ReadFile(made / "tracks.mkv"));
    struct Case {
        std::vector<int> tracks;
        int nPlaying;
    };
    const Case cases[] = {{{}, 1}, {{2}, 1}, {{0, 2}, 2}, {{0, 1, 2}, 3}, {{1, 1, 7, -1}, 1}, {{9}, 0}};
    for (const Case& c : cases) {
        BinkWrapper v;
        v.SetSoundTracks(c.tracks);
        ASSERT_TRUE(v.Open("Videos/tracks.mkv")) << v.GetError();
        EXPECT_EQ(v.GetSoundTrackCount(), c.nPlaying) << ::testing::PrintToString(c.tracks);
        for (int i = 0; i < 4; ++i)
            Step(v);
        EXPECT_EQ(v.GetFrame(), 4) << "every picture decoded past the sound packets";
        v.Close();
        EXPECT_EQ(v.GetSoundTrackCount(), 0);
    }
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(pContext);
    alcCloseDevice(pDevice);
}

TEST_F(Video, MissingTruncatedAndNonVideoFilesFailWithALogLine)
{
    ASSERT_TRUE(Start());
    const std::string clip = ReadFile(kClip);
    ASSERT_GT(clip.size(), 1000u);
    m_Tmp.Write("Videos/short.mkv", clip.substr(0, 300));
    m_Tmp.Write("Videos/text.mkv", std::string(4000, 'x'));
    m_Tmp.Write("Videos/empty.mkv", "");
    m_Tmp.Write("Videos/tone.wav", Wave());
    // FFmpeg's own lines about the damage ("[matroska,webm @ 0x...] ...")
    // stay off the terminal: the video's log line says it once.
    testing::internal::CaptureStderr();
    for (const char* sz : {"Videos/none.mkv", "Videos/short.mkv", "Videos/text.mkv", "Videos/empty.mkv",
                           "Videos/tone.wav"})
        ExpectRefused(sz);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find(" @ 0x"), std::string::npos) << err;
}

// A video file is read by the engine alone: a playlist stored under a
// video's name opens none of the files it lists (the clip itself, by its
// native path) and is refused like any file that is no video.
TEST_F(Video, APlaylistUnderAVideosNameOpensNoOtherFile)
{
    ASSERT_TRUE(Start());
    MountClip();
    const std::string playlist = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:10\n#EXT-X-MEDIA-SEQUENCE:0\n"
                                 "#EXTINF:3.0,\n" +
                                 kClip + "\n#EXTINF:3.0,\nfile:" + kClip + "\n#EXT-X-ENDLIST\n";
    // FFmpeg itself probes a playlist only under a playlist's extension.
    for (const char* sz : {"Videos/list.mkv", "Videos/list.m3u8"}) {
        m_Tmp.Write(sz, playlist);
        BinkWrapper list;
        bool bOpen = true;
        const std::string log = zadtest::LogOf([&] { bOpen = list.Open(sz); });
        EXPECT_FALSE(bOpen) << sz;
        EXPECT_NE(log.find(std::string("Video ") + sz), std::string::npos) << log;
    }
    BinkWrapper v;
    EXPECT_TRUE(v.Open("Videos/sample.mkv")) << v.GetError();
}

// Only the containers the game ships are read: the clip remuxed into
// containers FFmpeg reads well by itself is refused under a video's name,
// and so are names that FFmpeg would take as addresses of its own.
TEST_F(Video, OtherContainersAndAddressNamesAreRefused)
{
    ASSERT_TRUE(Start());
    MountClip();
    const std::string native = m_Tmp.Path() + "/native";
    for (const char* szFormat : {"nut", "avi"}) {
        const std::string bytes = Remuxed(kClip, szFormat);
        ASSERT_GT(bytes.size(), 1000u) << szFormat;
        // FFmpeg itself plays these bytes: every frame of the clip.
        std::ofstream(native, std::ios::binary) << bytes;
        EXPECT_EQ(ReferenceFrames(native).size(), size_t(kClipFrames)) << szFormat;
        m_Tmp.Write(std::string("Videos/") + szFormat + ".mkv", bytes);
    }
    // A concat script naming the clip, stored under a video's name.
    m_Tmp.Write("Videos/concat.mkv", "ffconcat version 1.0\nfile 'sample.mkv'\nfile 'file:" + kClip + "'\n");
    for (const char* sz : {"Videos/nut.mkv", "Videos/avi.mkv", "Videos/concat.mkv",
                           "file:Videos/sample.mkv", "concat:Videos/sample.mkv|Videos/sample.mkv",
                           "http://127.0.0.1:9/sample.mkv"})
        ExpectRefused(sz);
    BinkWrapper v;
    EXPECT_TRUE(v.Open("Videos/sample.mkv")) << v.GetError();
}

TEST_F(Video, VolumeIsKeptInPercentUpTo200)
{
    struct Case {
        int nSet, nStored, nPercent;
    };
    const Case cases[] = {{300, 0x10000, 200}, {200, 0x10000, 200}, {100, 0x8000, 100}, {50, 0x4000, 50},
                          {1, 327, 0},         {0, 0, 0},           {-5, 0, 0}};
    for (const Case& c : cases) {
        BinkWrapper v;
        v.SetVolumePercent(c.nSet);
        EXPECT_EQ(v.GetVolume(), c.nStored) << c.nSet;
        EXPECT_EQ(v.GetVolumePercent(), c.nPercent) << c.nSet;
    }
}

class VideoScript : public Video {
protected:
    void SetUp() override
    {
        Video::SetUp();
        ASSERT_TRUE(Start());
        MountClip();
        ASSERT_TRUE(m_Script.Ok());
        ZOK::RegisterPointLua(m_Script.L());
        ZOK::RegisterBoxLua(m_Script.L());
        ZOK::RegisterUILLua(m_Script.L());
        RegisterVideoLua(m_Script.L());
    }
    zadtest::ScriptState m_Script;
};

TEST_F(VideoScript, TheScriptObjectReportsAndSetsWhatTheVideoHolds)
{
    ASSERT_TRUE(m_Script.Run(R"(
        v = UIL.OpenBink("Videos/sample.mkv")
        size = v:Measure()
        rate, divisor = v:GetFrameRate()
        v:SetVolume(300)
        v:SetLoopPoints(3, 9)
        a, b = v:GetLoopPoints()
    )"));
    EXPECT_EQ(m_Script.Eval("size:x() .. ',' .. size:y()"), "320,240");
    EXPECT_EQ(m_Script.Eval("v:GetFrameCount()"), "75");
    EXPECT_EQ(m_Script.Eval("v:GetFrame()"), "0");
    EXPECT_EQ(m_Script.Eval("rate / divisor"), "25");
    EXPECT_EQ(m_Script.Eval("v:GetVolume()"), "200");
    EXPECT_EQ(m_Script.Eval("a .. ',' .. b"), "3,9");
    // A method on something else raises the argument error.
    EXPECT_FALSE(m_Script.Run("v.GetFrame({})"));
    EXPECT_FALSE(m_Script.Run("v.GetFrame(5)"));
    // A bad further argument is printed and does nothing.
    ASSERT_TRUE(m_Script.Run("v:SetVolume('loud')"));
    EXPECT_EQ(m_Script.Eval("v:GetVolume()"), "200");
    EXPECT_NE(m_Script.Eval("printed[1]").find("number"), std::string::npos);
}

TEST_F(VideoScript, OpenBinkReturnsNilAndTheReasonForABadFile)
{
    ASSERT_TRUE(m_Script.Run(R"(v, why = UIL.OpenBink("Videos/none.mkv"))"));
    EXPECT_EQ(m_Script.Eval("v"), "nil");
    EXPECT_NE(m_Script.Eval("why").find("Videos/none.mkv"), std::string::npos);
    zadtest::ScriptConsole().clear();
    ASSERT_TRUE(m_Script.Run("UIL.OpenBink()"));
    bool bSeen = false;
    for (const std::string& s : zadtest::ScriptConsole())
        bSeen = bSeen || s.find("missing argument #1 in function OpenBink") != std::string::npos;
    EXPECT_TRUE(bSeen);
}

TEST_F(VideoScript, DrawAddsAVideoFrameCommandWithWhiteByDefault)
{
    ASSERT_TRUE(m_Script.Run(R"(
        v = UIL.OpenBink("Videos/sample.mkv")
        function RenderUIL()
          v:Draw(box(10, 20, 330, 260))
          v:Draw(box(0, 0, 32, 24), -16711936)
        end
        UIL.Invalidate()
    )"));
    NextFrame();
    UIL::Update();
    ASSERT_EQ(UIL::Commands().size(), 2u);
    const UIL::Command& c = UIL::Commands()[0];
    EXPECT_EQ(c.m_nKind, UIL::kCmdVideoFrame);
    EXPECT_EQ(c.m_nColor, 0xFFFFFFFFu);
    EXPECT_EQ(c.m_Dest, uitest::B(10, 20, 330, 260));
    EXPECT_EQ(UIL::Commands()[1].m_nColor, 0xFF00FF00u);
    EXPECT_TRUE(UIL::HasVideoFrame());
    UIL::Render();
    ASSERT_EQ(UIL::Batches().size(), 2u);
    EXPECT_EQ(UIL::Batches()[0].m_nType, UIL::kBatchVideo);
}

TEST_F(VideoScript, ARequestedCloseTakesEffectAtTheNextStep)
{
    ASSERT_TRUE(m_Script.Run(R"(v = UIL.OpenBink("Videos/sample.mkv") v:Close())"));
    EXPECT_EQ(m_Script.Eval("v:GetFrame()"), "0");
    EXPECT_EQ(BinkWrapper::OpenCount(), 1);
    BinkWrapper::CloseAll(); // stands for the next step here: nothing draws it
    EXPECT_EQ(m_Script.Eval("v:GetFrame()"), "-1");
    EXPECT_EQ(m_Script.Eval("v:GetFrameCount()"), "0");
    EXPECT_EQ(m_Script.Eval("v:Measure():x()"), "0");
}

TEST_F(VideoScript, CollectionClosesAtOnceAndTheInterfaceForgetsTheVideo)
{
    ASSERT_TRUE(m_Script.Run(R"(
        v = UIL.OpenBink("Videos/sample.mkv")
        function RenderUIL()
          if v then v:Draw(box(0, 0, 32, 24)) end
          UIL.DrawSolidRect(box(0, 0, 8, 8))
        end
        UIL.Invalidate()
    )"));
    NextFrame();
    UIL::Update();
    UIL::Render();
    ASSERT_EQ(UIL::Commands().size(), 2u);
    EXPECT_EQ(BinkWrapper::OpenCount(), 1);
    // The script drops it while the commands are kept (no rebuild).
    ASSERT_TRUE(m_Script.Run("v = nil collectgarbage() collectgarbage()"));
    EXPECT_EQ(BinkWrapper::OpenCount(), 0);
    ASSERT_EQ(UIL::Commands().size(), 1u);
    EXPECT_EQ(UIL::Commands()[0].m_nKind, UIL::kCmdSolidRect);
    for (const UIL::Batch& b : UIL::Batches())
        EXPECT_NE(b.m_nType, UIL::kBatchVideo);
    NextFrame();
    UIL::Render(); // draws what is left without touching the freed video
}

// Drawing binds the planes to the effect; they are unbound again, or the
// draw textures would outlive the device's reset (which then fails).
TEST_F(Video, ADeviceResetAfterAVideoWasDrawnSucceeds)
{
    ASSERT_TRUE(Start(gfx::BackendKind::Null, 320, 240, true));
    MountClip();
    BinkWrapper v;
    ASSERT_TRUE(v.Open("Videos/sample.mkv"));
    UIL::DrawVideoFrame(uitest::B(0, 0, 320, 240), &v, 0xFFFFFFFFu);
    RenderDevice::BeginScene();
    UIL::Render();
    RenderDevice::EndScene();
    ASSERT_EQ(v.DecodedCount(), 1);
    EXPECT_TRUE(RenderDevice::Reset());
    EXPECT_TRUE(v.HasTextures());
    NextFrame();
    g_nClock += kFrameMs;
    RenderDevice::BeginScene();
    UIL::Render();
    RenderDevice::EndScene();
    EXPECT_EQ(v.DecodedCount(), 2);
}

// A frame drawn 1:1 by the interface effect's second pass against
// libswscale's conversion of FFmpeg's decoding of the same frame.
TEST_F(Video, AFrameConvertedByTheInterfaceEffectMatchesFFmpegsRgbWithin2)
{
    if (!Start(gfx::BackendKind::Gl, 320, 240, true)) {
        if (gfxtest::GlRequired())
            FAIL() << "OpenGL is required (ZAD_REQUIRE_GL=1) but the device cannot be made";
        GTEST_SKIP() << "no OpenGL through EGL here";
    }
    MountClip();
    std::vector<std::vector<uint8_t>> rgb;
    const std::vector<Planes> ref = ReferenceFrames(kClip, &rgb);
    ASSERT_EQ(rgb.size(), size_t(kClipFrames));
    BinkWrapper v;
    ASSERT_TRUE(v.Open("Videos/sample.mkv"));
    for (int i = 0; i < 20; ++i)
        Step(v);
    UIL::DrawVideoFrame(uitest::B(0, 0, 320, 240), &v, 0xFFFFFFFFu);
    RenderDevice::SetClearColor(0xFF000000u);
    RenderDevice::BeginScene();
    RenderDevice::SetRenderTarget(0);
    RenderDevice::Clear(1);
    UIL::Render(); // decodes frame 20 and draws it
    RenderDevice::EndScene();
    ASSERT_TRUE(Same(Shown(v), ref[20]));
    const std::vector<uint32_t> px = gfxtest::ReadPixels(Gfx());
    ASSERT_EQ(px.size(), 320u * 240u);
    int nWorst = 0, nOver2 = 0;
    for (size_t i = 0; i < px.size(); ++i) {
        const uint8_t* r = &rgb[20][i * 3];
        const int d[3] = {std::abs(int((px[i] >> 16) & 0xFF) - r[0]), std::abs(int((px[i] >> 8) & 0xFF) - r[1]),
                          std::abs(int(px[i] & 0xFF) - r[2])};
        nWorst = std::max({nWorst, d[0], d[1], d[2]});
        nOver2 += std::max({d[0], d[1], d[2]}) > 2 ? 1 : 0;
    }
    // The effect's bilinear chroma (the GPU's 8-bit filter weights) and
    // libswscale's fixed-point filter part by one more level on a few
    // pixels where the chroma bends.
    EXPECT_LE(nWorst, 3);
    EXPECT_LE(nOver2, int(px.size()) / 1000);
    UIL::Shutdown();
}

// A clip whose last pictures do not decode (their bytes damaged in the
// file, the packets still there) ends where the pictures end: the step
// that finds no more pictures moves the video to its end at once and
// keeps the last picture shown; nothing more counts as decoded.
TEST_F(Video, AClipWhoseLastPicturesDoNotDecodeEndsAfterItsLastGoodPicture)
{
    ASSERT_TRUE(Start());
    ZUBTest::TempFolder made;
    ASSERT_TRUE(WriteClip(made / "cut.mkv", {16, 60, 100, 140, 180, 220}));
    std::string bytes = ReadFile(made / "cut.mkv");
    // Every picture runs from the JPEG start marker FF D8 FF to the end
    // marker FF D9; the last two are zeroed from one to the other.
    std::vector<size_t> starts;
    for (size_t at = bytes.find("\xFF\xD8\xFF"); at != std::string::npos; at = bytes.find("\xFF\xD8\xFF", at + 1))
        starts.push_back(at);
    ASSERT_EQ(starts.size(), 6u);
    for (size_t i = 4; i < 6; ++i) {
        const size_t end = bytes.find("\xFF\xD9", starts[i] + 2);
        ASSERT_NE(end, std::string::npos);
        std::fill(bytes.begin() + std::ptrdiff_t(starts[i]), bytes.begin() + std::ptrdiff_t(end + 2), '\0');
    }
    m_Tmp.Write("Videos/cut.mkv", bytes);
    BinkWrapper v;
    ASSERT_TRUE(v.Open("Videos/cut.mkv")) << v.GetError();
    ASSERT_EQ(v.GetFrameCount(), 6);
    for (int i = 0; i < 4; ++i)
        Step(v);
    EXPECT_EQ(v.GetFrame(), 4);
    EXPECT_EQ(v.DecodedCount(), 4);
    const Planes last = Shown(v);
    Step(v);
    EXPECT_EQ(v.GetFrame(), 6) << "ended";
    EXPECT_EQ(v.DecodedCount(), 4);
    EXPECT_TRUE(Same(Shown(v), last));
    // Looping, the run-out goes back to the first picture at once.
    BinkWrapper w;
    ASSERT_TRUE(w.Open("Videos/cut.mkv"));
    w.SetLooping(true);
    for (int i = 0; i < 4; ++i)
        Step(w);
    Step(w);
    EXPECT_EQ(w.GetFrame(), 1);
    EXPECT_EQ(w.DecodedCount(), 5);
}

// A picture goes up to the draw textures once: steps before the next
// picture is due, a paused video and an ended one upload nothing more.
TEST_F(Video, EachPictureIsUploadedOnce)
{
    ASSERT_TRUE(Start());
    ZUBTest::TempFolder made;
    ASSERT_TRUE(WriteClip(made / "short.mkv", {16, 128, 235}));
    m_Tmp.Write("Videos/short.mkv", ReadFile(made / "short.mkv"));
    BinkWrapper v;
    ASSERT_TRUE(v.Open("Videos/short.mkv")) << v.GetError();
    v.EnsureTextures();
    ASSERT_TRUE(v.HasTextures());
    gfx::Device& d = Gfx();
    d.recorder().SetEnabled(true);
    d.recorder().Clear();
    auto uploads = [&] {
        int n = 0;
        for (const gfx::Record& r : d.recorder().Records())
            n += r.m_Kind == gfx::Cmd::Upload;
        d.recorder().Clear();
        return n;
    };
    v.DecodeStep();
    EXPECT_EQ(uploads(), 3) << "Y, Cr and Cb of the first picture";
    v.DecodeStep();
    EXPECT_EQ(uploads(), 0) << "the second picture is not due yet";
    v.Pause(true);
    g_nClock += kFrameMs;
    v.DecodeStep();
    EXPECT_EQ(uploads(), 0) << "paused";
    v.Pause(false);
    for (int i = 0; i < 20 && v.GetFrame() < 3; ++i)
        Step(v);
    ASSERT_EQ(v.GetFrame(), 3);
    EXPECT_EQ(uploads(), 6) << "the second and the third picture";
    for (int i = 0; i < 3; ++i)
        Step(v);
    EXPECT_EQ(uploads(), 0) << "ended";
}

} // namespace
