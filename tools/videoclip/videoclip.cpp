// videoclip: writes the sample game's video clip: a moving pattern (MPEG-4
// video, planar 4:2:0) and a tone (16-bit PCM, mono) in a Matroska file,
// made with FFmpeg's own encoders. The output is the same on every run.
//
//   videoclip <out.mkv> [seconds [width height]]
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// Plain globals because the encoder setup is passed as a bare function pointer, so its lambda
// cannot capture. main must set both before it calls OpenEncoder, and they must not change
// afterwards.
int g_nWidth = 320;
int g_nHeight = 240;
constexpr int kFps = 25;
constexpr int kSampleRate = 22050;
constexpr double kTone = 440.0;
constexpr double kPi = 3.14159265358979323846;

// Returns the exit code 1, so that main can report and leave in one statement.
int Fail(const char* szWhat)
{
    std::fprintf(stderr, "videoclip: %s\n", szWhat);
    return 1;
}

// Luma: diagonal waves drifting right and a light bar sweeping down;
// chroma: slow waves, so the picture's colour changes smoothly.
void FillPicture(AVFrame* f, int t)
{
    // Rows are addressed through linesize, which may exceed the width because of padding. The
    // waves stay within 70..170, so the cast to a byte cannot wrap.
    for (int y = 0; y < g_nHeight; ++y)
        for (int x = 0; x < g_nWidth; ++x) {
            double v = 120.0 + 50.0 * std::sin((x + 4.0 * t) / 18.0) * std::cos((y - 2.0 * t) / 23.0);
            // The bar moves three rows per picture and starts again at the top: at height 240,
            // picture 79 has it at row 237, cut to three rows by the lower edge, and picture 80 at
            // row 0.
            const int bar = (t * 3) % g_nHeight;
            if (y >= bar && y < bar + 12)
                v = 200.0;
            f->data[0][y * f->linesize[0] + x] = uint8_t(std::lround(v));
        }
    // Each chroma plane has half the width and half the height, which is why main accepts even
    // sizes only.
    for (int y = 0; y < g_nHeight / 2; ++y)
        for (int x = 0; x < g_nWidth / 2; ++x) {
            f->data[1][y * f->linesize[1] + x] =
                uint8_t(std::lround(128.0 + 40.0 * std::sin((2.0 * x + 3.0 * t) / 40.0)));
            f->data[2][y * f->linesize[2] + x] =
                uint8_t(std::lround(128.0 + 40.0 * std::cos((2.0 * y - 2.0 * t) / 35.0)));
        }
}

// Sends one frame and writes out every packet the encoder has ready, which may be none. A null
// frame starts the final flush, after which the encoder takes no more frames.
bool Write(AVFormatContext* pOut, AVCodecContext* c, AVStream* s, const AVFrame* f, AVPacket* p)
{
    if (avcodec_send_frame(c, f) < 0)
        return false;
    for (;;) {
        const int r = avcodec_receive_packet(c, p);
        // EAGAIN means the encoder wants another frame, EOF that a flush is complete; both are
        // normal ends here.
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
            return true;
        if (r < 0)
            return false;
        // The encoder counts in its own time base, and the muxer may have replaced the stream's
        // when the header was written. With a stream base of 1/1000, picture 1 of 25 per second
        // becomes 40.
        av_packet_rescale_ts(p, c->time_base, s->time_base);
        p->stream_index = s->index;
        if (av_interleaved_write_frame(pOut, p) < 0)
            return false;
    }
}

// The caller owns the context returned. It is null if the encoder is absent or does not open,
// since avcodec_free_context also clears the pointer.
AVCodecContext* OpenEncoder(AVCodecID id, AVFormatContext* pOut, void (*pfnSetup)(AVCodecContext*))
{
    const AVCodec* pCodec = avcodec_find_encoder(id);
    if (!pCodec)
        return nullptr;
    AVCodecContext* c = avcodec_alloc_context3(pCodec);
    pfnSetup(c);
    // Added with |= after the setup has run, so flags set there survive.
    c->flags |= AV_CODEC_FLAG_BITEXACT;
    // Such a container keeps the codec's headers apart from the packets; the encoder must know
    // this before it is opened.
    if (pOut->oformat->flags & AVFMT_GLOBALHEADER)
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(c, pCodec, nullptr) < 0)
        avcodec_free_context(&c);
    return c;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return Fail("usage: videoclip <out.mkv> [seconds [width height]]");
    const int nSeconds = argc > 2 ? std::atoi(argv[2]) : 3;
    // atoi yields 0 for text that is no number, so this range check rejects that too.
    if (nSeconds < 1 || nSeconds > 60)
        return Fail("seconds must be 1..60");
    if (argc > 4) {
        g_nWidth = std::atoi(argv[3]);
        g_nHeight = std::atoi(argv[4]);
        if (g_nWidth < 16 || g_nHeight < 16 || g_nWidth > 1920 || g_nHeight > 1080 || g_nWidth % 2 || g_nHeight % 2)
            return Fail("width and height must be even, 16..1920 and 16..1080");
    }

    AVFormatContext* pOut = nullptr;
    if (avformat_alloc_output_context2(&pOut, nullptr, "matroska", argv[1]) < 0 || !pOut)
        return Fail("no Matroska writer");
    pOut->flags |= AVFMT_FLAG_BITEXACT;

    AVCodecContext* pVideo = OpenEncoder(AV_CODEC_ID_MPEG4, pOut, [](AVCodecContext* c) {
        c->width = g_nWidth;
        c->height = g_nHeight;
        c->pix_fmt = AV_PIX_FMT_YUV420P;
        c->time_base = AVRational{1, kFps};
        c->framerate = AVRational{kFps, 1};
        c->gop_size = 12;
        c->max_b_frames = 0;
        // The finest fixed quantiser: the chroma stays as smooth as drawn.
        c->flags |= AV_CODEC_FLAG_QSCALE;
        c->global_quality = FF_QP2LAMBDA;
        c->qmin = 1;
        c->thread_count = 1;
    });
    AVCodecContext* pAudio = OpenEncoder(AV_CODEC_ID_PCM_S16LE, pOut, [](AVCodecContext* c) {
        c->sample_fmt = AV_SAMPLE_FMT_S16;
        c->sample_rate = kSampleRate;
        av_channel_layout_default(&c->ch_layout, 1);
        c->time_base = AVRational{1, kSampleRate};
    });
    if (!pVideo || !pAudio)
        return Fail("the MPEG-4 or PCM encoder does not open");
    AVStream* pVs = avformat_new_stream(pOut, nullptr);
    AVStream* pAs = avformat_new_stream(pOut, nullptr);
    // Copied only once the encoders are open, so that the headers they produced on opening are
    // included.
    avcodec_parameters_from_context(pVs->codecpar, pVideo);
    avcodec_parameters_from_context(pAs->codecpar, pAudio);
    pVs->time_base = pVideo->time_base;
    pAs->time_base = pAudio->time_base;
    if (avio_open(&pOut->pb, argv[1], AVIO_FLAG_WRITE) < 0)
        return Fail("the output cannot be written");
    if (avformat_write_header(pOut, nullptr) < 0)
        return Fail("the header cannot be written");

    AVPacket* p = av_packet_alloc();
    AVFrame* pPicture = av_frame_alloc();
    pPicture->format = AV_PIX_FMT_YUV420P;
    pPicture->width = g_nWidth;
    pPicture->height = g_nHeight;
    av_frame_get_buffer(pPicture, 0);
    AVFrame* pSound = av_frame_alloc();
    // 22050 / 25 is exactly 882 samples, so sound and picture stay in step with no remainder to
    // carry.
    constexpr int kChunk = kSampleRate / kFps;
    pSound->format = AV_SAMPLE_FMT_S16;
    pSound->sample_rate = kSampleRate;
    av_channel_layout_default(&pSound->ch_layout, 1);
    pSound->nb_samples = kChunk;
    av_frame_get_buffer(pSound, 0);

    bool bOk = true;
    const int nFrames = nSeconds * kFps;
    for (int t = 0; t < nFrames && bOk; ++t) {
        // The encoder may still hold a reference to the previous picture; this gives the frame a
        // buffer of its own before it is redrawn.
        av_frame_make_writable(pPicture);
        FillPicture(pPicture, t);
        pPicture->pts = t;
        pPicture->quality = FF_QP2LAMBDA;
        bOk = Write(pOut, pVideo, pVs, pPicture, p);
        // One frame's worth of the tone, a quarter of full scale.
        av_frame_make_writable(pSound);
        auto* pSamples = reinterpret_cast<int16_t*>(pSound->data[0]);
        for (int i = 0; i < kChunk; ++i) {
            // Counted from the start of the clip, not of the chunk: a chunk holds 17.6 periods of
            // the tone, so restarting at 0 would break the wave at each join.
            const int64_t n = int64_t(t) * kChunk + i;
            pSamples[i] = int16_t(std::lround(8192.0 * std::sin(2.0 * kPi * kTone * double(n) / kSampleRate)));
        }
        pSound->pts = int64_t(t) * kChunk;
        bOk = bOk && Write(pOut, pAudio, pAs, pSound, p);
    }
    // Both encoders are drained before the trailer, or packets they still hold would be lost.
    bOk = bOk && Write(pOut, pVideo, pVs, nullptr, p) && Write(pOut, pAudio, pAs, nullptr, p);
    // Writes out packets still queued for interleaving and completes the file, so the output must
    // still be open.
    bOk = bOk && av_write_trailer(pOut) >= 0;
    avio_closep(&pOut->pb);
    av_frame_free(&pPicture);
    av_frame_free(&pSound);
    av_packet_free(&p);
    avcodec_free_context(&pVideo);
    avcodec_free_context(&pAudio);
    avformat_free_context(pOut);
    return bOk ? 0 : Fail("encoding failed");
}
