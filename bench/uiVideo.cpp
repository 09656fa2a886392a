// Video playback against what it stands on, in the same run: playing the
// sample clip (Videos/sample.mkv of the data folder, 75 frames of 320 x 240
// and its sound track) through the video wrapper, every frame decoded,
// copied into its decode textures and uploaded into the draw textures of an
// OpenGL device (the recording device when OpenGL is missing), against
// FFmpeg decoding the same file's video frames by itself (goal: within
// 1.3x). The wrapper's time includes opening the file (it counts the
// frames) and decoding the sound track.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "ZAD/device/reRenderDevice.h"
#include "ZAD/ui/uiVideo.h"

namespace {

const std::string kClip = std::string(VELLORA_DATA_DIR) + "/Videos/sample.mkv";

std::vector<uint8_t> ClipBytes()
{
    std::ifstream in(kClip, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

uint32_t s_nClock = 0;
uint32_t Clock() { return s_nClock; }

struct Device {
    std::unique_ptr<ZAD::RenderDevice> m_pDevice;
    const char* m_szKind = "gl";
    Device()
    {
        for (gfx::BackendKind kind : {gfx::BackendKind::Gl, gfx::BackendKind::Null}) {
            ZAD::GfxSettings s;
            s.m_Kind = kind;
            ZAD::SetGfxSettings(s);
            m_pDevice = std::make_unique<ZAD::RenderDevice>();
            if (m_pDevice->Init(320, 240, 0, 0))
                break;
            m_pDevice.reset();
            m_szKind = "null";
        }
    }
    ~Device()
    {
        m_pDevice.reset();
        ZAD::SetGfxSettings(ZAD::GfxSettings());
    }
};

void BM_VideoDecodeAndUpload(benchmark::State& state)
{
    Device device;
    if (!device.m_pDevice) {
        state.SkipWithError("no render device");
        return;
    }
    const std::vector<uint8_t> bytes = ClipBytes();
    ZAD::BinkWrapper::SetClock(Clock);
    int nFrames = 0;
    for (auto _ : state) {
        ZAD::BinkWrapper v;
        if (!v.OpenFromMemory("sample.mkv", bytes)) {
            state.SkipWithError("the clip does not open");
            break;
        }
        v.EnsureTextures();
        while (v.GetFrame() < v.GetFrameCount()) {
            v.DecodeStep();
            s_nClock += 40;
        }
        nFrames = v.DecodedCount();
    }
    ZAD::BinkWrapper::SetClock(nullptr);
    state.counters["frames"] = nFrames;
    state.SetLabel(device.m_szKind);
}
BENCHMARK(BM_VideoDecodeAndUpload)->Unit(benchmark::kMillisecond);

// FFmpeg alone: demuxing the file and decoding every video frame.
void BM_FFmpegDecodeOnly(benchmark::State& state)
{
    int nFrames = 0;
    for (auto _ : state) {
        AVFormatContext* fmt = nullptr;
        if (avformat_open_input(&fmt, kClip.c_str(), nullptr, nullptr) < 0) {
            state.SkipWithError("the clip does not open");
            break;
        }
        avformat_find_stream_info(fmt, nullptr);
        const int vs = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        const AVCodec* codec = avcodec_find_decoder(fmt->streams[vs]->codecpar->codec_id);
        AVCodecContext* c = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(c, fmt->streams[vs]->codecpar);
        c->thread_count = 1;
        avcodec_open2(c, codec, nullptr);
        AVPacket* pkt = av_packet_alloc();
        AVFrame* f = av_frame_alloc();
        nFrames = 0;
        auto drain = [&] {
            while (avcodec_receive_frame(c, f) == 0) {
                benchmark::DoNotOptimize(f->data[0][0]);
                ++nFrames;
                av_frame_unref(f);
            }
        };
        while (av_read_frame(fmt, pkt) >= 0) {
            if (pkt->stream_index == vs) {
                avcodec_send_packet(c, pkt);
                drain();
            }
            av_packet_unref(pkt);
        }
        avcodec_send_packet(c, nullptr);
        drain();
        av_frame_free(&f);
        av_packet_free(&pkt);
        avcodec_free_context(&c);
        avformat_close_input(&fmt);
    }
    state.counters["frames"] = nFrames;
}
BENCHMARK(BM_FFmpegDecodeOnly)->Unit(benchmark::kMillisecond);

} // namespace
