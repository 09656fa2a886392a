// Video playback: the wrapper over FFmpeg, its textures and its sound
// (uiVideo.h), and the script object "ZOK.Bink".
#include "ZAD/ui/uiVideo.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}



#include <algorithm>
#include <cstring>
#include <set>
#include <string>

#include "Platform/ptLibrary.h"
#include "ZAD/config/reConfigVars.h"
#include "ZAD/device/crLog.h"
#include "ZAD/shaders/reShader.h"
#include "ZAD/ui/uiUILInternal.h"
#include "ZAD/ui/zadUIL.h"
#include "ZOK/app/appGameApp.h"
#include "ZOK/lua/luaBase.h"
#include "ZOK/lua/luaPathArg.h"
#include "ZOK/lua/luaPoint.h"
#include "ZUB/core/crSystem.h"
#include "ZUB/snd/sndOpenALLib.h"
#include "ZUB/fs/fsFileSystem.h"
#include "ZUB/snd/sndSystem.h"

namespace ZAD {

namespace {

// Sides past this are refused (as the interface's images are).
constexpr int kMaxSide = 16384;
// Sound buffers queued on a video's source at most; more are dropped (a
// video whose sound is not being played does not pile up memory).
constexpr int kMaxQueuedSound = 64;

// A video plays its sound on the sound device's context, when there is
// one (no sound library loaded: none).
bool HasSoundContext()
{
    return ZUB::OpenAL().m_bLoaded && ZUB::OpenAL().alcGetCurrentContext() != nullptr;
}

std::set<BinkWrapper*>& OpenVideos()
{
    static std::set<BinkWrapper*> s_Open;
    return s_Open;
}

std::vector<gfx::Ref<gfx::Texture>>& PendingRelease()
{
    static std::vector<gfx::Ref<gfx::Texture>> s_Pending;
    return s_Pending;
}

// FFmpeg's libraries are loaded when the first video opens, not with the
// program: with what they pull in they are over a hundred libraries, whose
// loading and binding would otherwise fall into every start (and slow the
// binding of every library loaded after them, the GL driver's among them).
// They are found by their fixed names, of the version the program was
// built against, on the system's library path.
#define VELLORA_FFMPEG_FUNCTIONS(X) \
    X(av_dict_free) \
    X(av_dict_set) \
    X(av_frame_alloc) \
    X(av_frame_free) \
    X(av_frame_get_buffer) \
    X(av_frame_move_ref) \
    X(av_frame_unref) \
    X(av_free) \
    X(av_freep) \
    X(av_log_set_level) \
    X(av_malloc) \
    X(av_packet_alloc) \
    X(av_packet_free) \
    X(av_packet_unref) \
    X(avcodec_alloc_context3) \
    X(avcodec_find_decoder) \
    X(avcodec_flush_buffers) \
    X(avcodec_free_context) \
    X(avcodec_open2) \
    X(avcodec_parameters_to_context) \
    X(avcodec_receive_frame) \
    X(avcodec_send_packet) \
    X(av_find_best_stream) \
    X(av_guess_frame_rate) \
    X(av_read_frame) \
    X(av_seek_frame) \
    X(avformat_alloc_context) \
    X(avformat_close_input) \
    X(avformat_find_stream_info) \
    X(avformat_open_input) \
    X(avio_alloc_context) \
    X(avio_context_free) \
    X(sws_freeContext) \
    X(sws_getCachedContext) \
    X(sws_getCoefficients) \
    X(sws_scale) \
    X(sws_setColorspaceDetails)

struct FFmpeg {
    VELLORA_FFMPEG_FUNCTIONS(PT_LIBRARY_POINTER)
    std::string m_Error; // empty when every function was found
};

FFmpeg LoadFFmpeg()
{
    const std::string names[] = {"libavutil.so." + std::to_string(LIBAVUTIL_VERSION_MAJOR),
                                 "libswscale.so." + std::to_string(LIBSWSCALE_VERSION_MAJOR),
                                 "libavcodec.so." + std::to_string(LIBAVCODEC_VERSION_MAJOR),
                                 "libavformat.so." + std::to_string(LIBAVFORMAT_VERSION_MAJOR)};
    Platform::LibraryLoader loader({names[0].c_str(), names[1].c_str(), names[2].c_str(), names[3].c_str()});
    FFmpeg table;
    VELLORA_FFMPEG_FUNCTIONS(PT_LIBRARY_FIND)
    table.m_Error = loader.GetError();
    // Its own lines about damaged input stay off the terminal: a failure is
    // logged by the video once.
    if (table.m_Error.empty())
        table.av_log_set_level(AV_LOG_FATAL);
    return table;
}

// Loaded once, on the first call from any thread; the libraries stay.
const FFmpeg& Av()
{
    static const FFmpeg s_Av = LoadFFmpeg();
    return s_Av;
}

uint32_t DefaultClock() { return ZUB::GetTickCount(); }

// FFmpeg's planes are Y, Cb (U), Cr (V).
int FramePlane(int nPlane) { return nPlane == BinkWrapper::kPlaneCr ? 2 : nPlane == BinkWrapper::kPlaneCb ? 1 : 0; }
BinkWrapper::ClockFn s_pfnClock = DefaultClock;
int s_nThreads = 1;

} // namespace

// FFmpeg's side of one video: the demuxer over the file's bytes, the video
// and sound decoders, the frame table, and the sound device's source.
struct BinkWrapper::Decoder {
    std::string m_Name; // the format probe's hint
    std::vector<uint8_t> m_Bytes;
    int64_t m_nPos = 0;
    AVIOContext* m_pIo = nullptr;
    AVFormatContext* m_pFormat = nullptr;
    AVCodecContext* m_pVideo = nullptr;
    int m_nVideoStream = -1;
    AVPacket* m_pPacket = nullptr;
    AVFrame* m_pFrame = nullptr;   // scratch
    AVFrame* m_pPending = nullptr; // decoded, not yet shown
    bool m_bPending = false;
    AVFrame* m_pShown = nullptr; // planar 4:2:0, the picture's size
    bool m_bHasShown = false;
    SwsContext* m_pSws = nullptr;
    bool m_bDemuxEnd = false;
    bool m_bFlushed = false;
    bool m_bDropSound = false;
    // Display times of every video frame, ascending, and of the key frames.
    std::vector<int64_t> m_Times;
    std::vector<int64_t> m_KeyTimes;
    int m_nWidth = 0;
    int m_nHeight = 0;
    int m_nRate = 25;
    int m_nDivisor = 1;
    // One selected sound track: its decoder and its source on the sound
    // device; every selected track plays at once.
    struct SoundTrack {
        AVCodecContext* m_pCodec = nullptr;
        int m_nStream = -1;
        ALuint m_Source = 0;
        std::vector<ALuint> m_FreeBuffers;
    };
    std::vector<SoundTrack> m_Sound;
    std::vector<int16_t> m_Samples; // scratch

    ~Decoder()
    {
        StopSound(true);
        for (SoundTrack& track : m_Sound)
            Av().avcodec_free_context(&track.m_pCodec);
        Av().sws_freeContext(m_pSws);
        Av().av_frame_free(&m_pFrame);
        Av().av_frame_free(&m_pPending);
        Av().av_frame_free(&m_pShown);
        Av().av_packet_free(&m_pPacket);
        Av().avcodec_free_context(&m_pVideo);
        CloseFormat();
    }

    void CloseFormat()
    {
        Av().avformat_close_input(&m_pFormat);
        if (m_pIo) {
            Av().av_freep(&m_pIo->buffer);
            Av().avio_context_free(&m_pIo);
        }
    }

    static int Read(void* pOpaque, uint8_t* pBuf, int nSize)
    {
        Decoder* d = static_cast<Decoder*>(pOpaque);
        const int64_t nLeft = int64_t(d->m_Bytes.size()) - d->m_nPos;
        if (nLeft <= 0 || nSize <= 0)
            return AVERROR_EOF;
        const int n = int(std::min<int64_t>(nLeft, nSize));
        std::memcpy(pBuf, d->m_Bytes.data() + d->m_nPos, size_t(n));
        d->m_nPos += n;
        return n;
    }

    static int64_t Seek(void* pOpaque, int64_t nOffset, int nWhence)
    {
        Decoder* d = static_cast<Decoder*>(pOpaque);
        const int64_t nSize = int64_t(d->m_Bytes.size());
        if (nWhence & AVSEEK_SIZE)
            return nSize;
        int64_t n = 0;
        switch (nWhence & ~AVSEEK_FORCE) {
        case SEEK_SET: n = nOffset; break;
        case SEEK_CUR: n = d->m_nPos + nOffset; break;
        case SEEK_END: n = nSize + nOffset; break;
        default: return -1;
        }
        if (n < 0 || n > nSize)
            return -1;
        d->m_nPos = n;
        return n;
    }

    // The demuxers of the containers the game's videos come in.
    static constexpr const char* kShippedContainers = "matroska,webm";

    static int RefuseOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**)
    {
        return AVERROR(EPERM);
    }

    // The demuxer over the bytes; false when FFmpeg does not read them.
    bool OpenFormat()
    {
        CloseFormat();
        m_nPos = 0;
        m_bDemuxEnd = false;
        m_bFlushed = false;
        uint8_t* pBuffer = static_cast<uint8_t*>(Av().av_malloc(4096));
        if (!pBuffer)
            return false;
        m_pIo = Av().avio_alloc_context(pBuffer, 4096, 0, this, &Read, nullptr, &Seek);
        m_pFormat = Av().avformat_alloc_context();
        if (!m_pIo || !m_pFormat) {
            Av().av_free(pBuffer);
            return false;
        }
        m_pFormat->pb = m_pIo;
        // FFmpeg reads the engine's bytes and nothing else: only the
        // containers the game ships are probed, and no demuxer may open a
        // file or address of its own (a playlist under a video's name
        // would otherwise read other files, or the network, past the
        // file system's path rule).
        m_pFormat->io_open = &RefuseOpen;
        AVDictionary* pOptions = nullptr;
        Av().av_dict_set(&pOptions, "format_whitelist", kShippedContainers, 0);
        Av().av_dict_set(&pOptions, "protocol_whitelist", "", 0);
        const int nOpened = Av().avformat_open_input(&m_pFormat, m_Name.c_str(), nullptr, &pOptions);
        Av().av_dict_free(&pOptions);
        if (nOpened < 0)
            return false; // the format context is freed by the failure
        return Av().avformat_find_stream_info(m_pFormat, nullptr) >= 0;
    }

    static AVCodecContext* OpenCodec(const AVStream* pStream, int nThreads)
    {
        const AVCodec* pCodec = Av().avcodec_find_decoder(pStream->codecpar->codec_id);
        if (!pCodec)
            return nullptr;
        AVCodecContext* c = Av().avcodec_alloc_context3(pCodec);
        if (!c)
            return nullptr;
        c->thread_count = nThreads;
        if (Av().avcodec_parameters_to_context(c, pStream->codecpar) < 0 || Av().avcodec_open2(c, pCodec, nullptr) < 0)
            Av().avcodec_free_context(&c);
        return c;
    }

    int64_t PacketTime(const AVPacket* p, int64_t nCounter) const
    {
        if (p->pts != AV_NOPTS_VALUE)
            return p->pts;
        if (p->dts != AV_NOPTS_VALUE)
            return p->dts;
        return nCounter;
    }

    // Counts the video packets: the frame table and the key frames. The
    // demuxer is left at the start again.
    bool ScanFrames()
    {
        int64_t nCounter = 0;
        while (Av().av_read_frame(m_pFormat, m_pPacket) >= 0) {
            if (m_pPacket->stream_index == m_nVideoStream) {
                const int64_t t = PacketTime(m_pPacket, nCounter++);
                m_Times.push_back(t);
                if (m_pPacket->flags & AV_PKT_FLAG_KEY)
                    m_KeyTimes.push_back(t);
            }
            Av().av_packet_unref(m_pPacket);
        }
        std::sort(m_Times.begin(), m_Times.end());
        m_Times.erase(std::unique(m_Times.begin(), m_Times.end()), m_Times.end());
        std::sort(m_KeyTimes.begin(), m_KeyTimes.end());
        if (m_Times.empty() || m_Times.size() > size_t(INT32_MAX / 2))
            return false;
        // The scan read to the end; start over from the beginning.
        return SeekTo(m_Times.front());
    }

    // The demuxer at the key frame at or before time t: a seek, or where the
    // format cannot seek, a new demuxer from the start (probing again is
    // slow: a seek is tried first).
    bool SeekTo(int64_t t)
    {
        m_bDemuxEnd = false;
        m_bFlushed = false;
        if (Av().av_seek_frame(m_pFormat, m_nVideoStream, t, AVSEEK_FLAG_BACKWARD) >= 0)
            return true;
        return OpenFormat();
    }

    int IndexOf(int64_t t) const
    {
        const auto it = std::lower_bound(m_Times.begin(), m_Times.end(), t);
        const int n = int(it - m_Times.begin());
        return std::min(n, int(m_Times.size()) - 1);
    }

    // The next video frame in display order into pOut.
    bool ReceiveVideo(AVFrame* pOut)
    {
        for (;;) {
            int r = Av().avcodec_receive_frame(m_pVideo, pOut);
            if (r == 0)
                return true;
            if (r != AVERROR(EAGAIN))
                return false;
            if (m_bDemuxEnd) {
                if (m_bFlushed)
                    return false;
                Av().avcodec_send_packet(m_pVideo, nullptr);
                m_bFlushed = true;
                continue;
            }
            if (Av().av_read_frame(m_pFormat, m_pPacket) < 0) {
                m_bDemuxEnd = true;
                continue;
            }
            if (m_pPacket->stream_index == m_nVideoStream) {
                Av().avcodec_send_packet(m_pVideo, m_pPacket); // a damaged packet is skipped
            } else {
                for (SoundTrack& track : m_Sound)
                    if (m_pPacket->stream_index == track.m_nStream)
                        DecodeSound(track, m_pPacket);
            }
            Av().av_packet_unref(m_pPacket);
        }
    }

    // The frame into m_pShown as planar 4:2:0 of the picture's size, in
    // studio range (16..235 luma, 16..240 chroma), which the interface
    // effect converts from: full-range pictures (as JPEG-based codecs give)
    // are scaled into it, else their blacks and whites would be clipped.
    bool Keep(AVFrame* pFrame)
    {
        const AVPixelFormat fmt = AVPixelFormat(pFrame->format);
        const bool bFullRange = fmt == AV_PIX_FMT_YUVJ420P || pFrame->color_range == AVCOL_RANGE_JPEG;
        if (fmt == AV_PIX_FMT_YUV420P && !bFullRange && pFrame->width == m_nWidth && pFrame->height == m_nHeight) {
            Av().av_frame_unref(m_pShown);
            Av().av_frame_move_ref(m_pShown, pFrame);
            m_bHasShown = true;
            return true;
        }
        if (pFrame->width <= 0 || pFrame->height <= 0 || pFrame->width > kMaxSide || pFrame->height > kMaxSide)
            return false;
        m_pSws = Av().sws_getCachedContext(m_pSws, pFrame->width, pFrame->height, fmt, m_nWidth, m_nHeight,
                                      AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!m_pSws)
            return false;
        // The same matrix on both sides: only the range changes. Set for
        // every frame, as the cached context may be a new one.
        const int* pCoefficients = Av().sws_getCoefficients(SWS_CS_DEFAULT);
        Av().sws_setColorspaceDetails(m_pSws, pCoefficients, bFullRange ? 1 : 0, pCoefficients, 0, 0, 1 << 16, 1 << 16);
        Av().av_frame_unref(m_pShown);
        m_pShown->format = AV_PIX_FMT_YUV420P;
        m_pShown->width = m_nWidth;
        m_pShown->height = m_nHeight;
        if (Av().av_frame_get_buffer(m_pShown, 0) < 0)
            return false;
        Av().sws_scale(m_pSws, pFrame->data, pFrame->linesize, 0, pFrame->height, m_pShown->data, m_pShown->linesize);
        Av().av_frame_unref(pFrame);
        m_bHasShown = true;
        return true;
    }

    // Sound ----------------------------------------------------------------------

    void DecodeSound(SoundTrack& track, const AVPacket* p)
    {
        if (m_bDropSound || Av().avcodec_send_packet(track.m_pCodec, p) < 0)
            return;
        while (Av().avcodec_receive_frame(track.m_pCodec, m_pFrame) == 0) {
            QueueSound(track, m_pFrame);
            Av().av_frame_unref(m_pFrame);
        }
    }

    static float Sample(const AVFrame* f, int nChannel, int i)
    {
        const int nChannels = f->ch_layout.nb_channels;
        switch (AVSampleFormat(f->format)) {
        case AV_SAMPLE_FMT_S16: return reinterpret_cast<const int16_t*>(f->data[0])[i * nChannels + nChannel] / 32768.0f;
        case AV_SAMPLE_FMT_S16P: return reinterpret_cast<const int16_t*>(f->data[nChannel])[i] / 32768.0f;
        case AV_SAMPLE_FMT_FLT: return reinterpret_cast<const float*>(f->data[0])[i * nChannels + nChannel];
        case AV_SAMPLE_FMT_FLTP: return reinterpret_cast<const float*>(f->data[nChannel])[i];
        case AV_SAMPLE_FMT_S32: return float(reinterpret_cast<const int32_t*>(f->data[0])[i * nChannels + nChannel]) / 2147483648.0f;
        case AV_SAMPLE_FMT_S32P: return float(reinterpret_cast<const int32_t*>(f->data[nChannel])[i]) / 2147483648.0f;
        default: return 0.0f;
        }
    }

    void QueueSound(SoundTrack& track, const AVFrame* f)
    {
        if (!track.m_Source || f->nb_samples <= 0 || f->sample_rate <= 0 || f->sample_rate > 384000)
            return;
        const int nIn = f->ch_layout.nb_channels;
        if (nIn <= 0)
            return;
        // Mono stays mono; anything wider plays its first two channels.
        const int nOut = nIn == 1 ? 1 : 2;
        m_Samples.resize(size_t(f->nb_samples) * size_t(nOut));
        for (int i = 0; i < f->nb_samples; ++i)
            for (int c = 0; c < nOut; ++c) {
                const float v = std::clamp(Sample(f, c, i), -1.0f, 1.0f);
                m_Samples[size_t(i) * size_t(nOut) + size_t(c)] = int16_t(v * 32767.0f);
            }
        Platform::CSLock lock(ZUB::g_SoundLock);
        Reclaim(track);
        ALint nQueued = 0;
        ZUB::OpenAL().alGetSourcei(track.m_Source, AL_BUFFERS_QUEUED, &nQueued);
        if (nQueued >= kMaxQueuedSound)
            return;
        ALuint b = 0;
        if (!track.m_FreeBuffers.empty()) {
            b = track.m_FreeBuffers.back();
            track.m_FreeBuffers.pop_back();
        } else {
            ZUB::OpenAL().alGetError();
            ZUB::OpenAL().alGenBuffers(1, &b);
            if (ZUB::OpenAL().alGetError() != AL_NO_ERROR)
                return;
        }
        ZUB::OpenAL().alBufferData(b, nOut == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, m_Samples.data(),
                     ALsizei(m_Samples.size() * sizeof(int16_t)), f->sample_rate);
        ZUB::OpenAL().alSourceQueueBuffers(track.m_Source, 1, &b);
    }

    // Buffers played through go back to the free list (sound lock held).
    static void Reclaim(SoundTrack& track)
    {
        ALint nDone = 0;
        ZUB::OpenAL().alGetSourcei(track.m_Source, AL_BUFFERS_PROCESSED, &nDone);
        while (nDone-- > 0) {
            ALuint b = 0;
            ZUB::OpenAL().alSourceUnqueueBuffers(track.m_Source, 1, &b);
            track.m_FreeBuffers.push_back(b);
        }
    }

    void StartSound()
    {
        Platform::CSLock lock(ZUB::g_SoundLock);
        if (!HasSoundContext())
            return;
        for (SoundTrack& track : m_Sound) {
            if (track.m_Source)
                continue;
            ZUB::OpenAL().alGetError();
            ZUB::OpenAL().alGenSources(1, &track.m_Source);
            if (ZUB::OpenAL().alGetError() != AL_NO_ERROR) {
                track.m_Source = 0;
                continue;
            }
            ZUB::OpenAL().alSourcei(track.m_Source, AL_SOURCE_RELATIVE, AL_TRUE);
            ZUB::OpenAL().alSource3f(track.m_Source, AL_POSITION, 0.0f, 0.0f, 0.0f);
        }
    }

    // Keeps the sources playing while they have something queued.
    void PumpSound(bool bPaused, float fGain)
    {
        Platform::CSLock lock(ZUB::g_SoundLock);
        for (SoundTrack& track : m_Sound) {
            if (!track.m_Source)
                continue;
            Reclaim(track);
            ZUB::OpenAL().alSourcef(track.m_Source, AL_MAX_GAIN, 2.0f);
            ZUB::OpenAL().alSourcef(track.m_Source, AL_GAIN, fGain);
            ALint nState = 0, nQueued = 0;
            ZUB::OpenAL().alGetSourcei(track.m_Source, AL_SOURCE_STATE, &nState);
            ZUB::OpenAL().alGetSourcei(track.m_Source, AL_BUFFERS_QUEUED, &nQueued);
            if (bPaused) {
                if (nState == AL_PLAYING)
                    ZUB::OpenAL().alSourcePause(track.m_Source);
            } else if (nState != AL_PLAYING && nQueued > 0) {
                ZUB::OpenAL().alSourcePlay(track.m_Source);
            }
        }
    }

    void SetGain(float fGain)
    {
        Platform::CSLock lock(ZUB::g_SoundLock);
        for (SoundTrack& track : m_Sound)
            if (track.m_Source) {
                ZUB::OpenAL().alSourcef(track.m_Source, AL_MAX_GAIN, 2.0f);
                ZUB::OpenAL().alSourcef(track.m_Source, AL_GAIN, fGain);
            }
    }

    // Drops what is queued (a jump); bDelete also frees the sources.
    void StopSound(bool bDelete)
    {
        Platform::CSLock lock(ZUB::g_SoundLock);
        for (SoundTrack& track : m_Sound) {
            if (!track.m_Source)
                continue;
            if (HasSoundContext()) {
                ZUB::OpenAL().alSourceStop(track.m_Source);
                ZUB::OpenAL().alSourcei(track.m_Source, AL_BUFFER, 0);
                if (bDelete) {
                    ZUB::OpenAL().alDeleteSources(1, &track.m_Source);
                    track.m_Source = 0;
                }
            }
            // Unqueued by the stop; every buffer is free again (or deleted).
            if (bDelete || !HasSoundContext()) {
                if (!track.m_FreeBuffers.empty() && HasSoundContext())
                    ZUB::OpenAL().alDeleteBuffers(ALsizei(track.m_FreeBuffers.size()), track.m_FreeBuffers.data());
                track.m_FreeBuffers.clear();
                track.m_Source = 0;
            }
        }
    }

    // Jumps to frame n: the key frame at or before it, then decoding
    // forward; frame n waits as the pending frame. Sound of the frames
    // decoded on the way is dropped.
    bool Goto(int n)
    {
        if (n < 0 || n >= int(m_Times.size()))
            return false;
        const int64_t t = m_Times[size_t(n)];
        auto it = std::upper_bound(m_KeyTimes.begin(), m_KeyTimes.end(), t);
        const int64_t nKey = it == m_KeyTimes.begin() ? m_Times.front() : *(it - 1);
        Av().avcodec_flush_buffers(m_pVideo);
        for (SoundTrack& track : m_Sound)
            Av().avcodec_flush_buffers(track.m_pCodec);
        StopSound(false);
        m_bPending = false;
        if (!SeekTo(nKey))
            return false;
        const bool bDropSound = n != 0;
        m_bDropSound = bDropSound;
        for (;;) {
            if (!ReceiveVideo(m_pPending)) {
                m_bDropSound = false;
                return false;
            }
            const int64_t ts = m_pPending->best_effort_timestamp != AV_NOPTS_VALUE ? m_pPending->best_effort_timestamp
                                                                                   : m_pPending->pts;
            if (ts == AV_NOPTS_VALUE || IndexOf(ts) >= n)
                break;
            Av().av_frame_unref(m_pPending);
        }
        m_bDropSound = false;
        m_bPending = true;
        return true;
    }
};

// The wrapper ------------------------------------------------------------------------

BinkWrapper::BinkWrapper() : DeviceLostRestorer(2) {}

BinkWrapper::~BinkWrapper() { Close(); }

void BinkWrapper::SetClock(ClockFn pfn) { s_pfnClock = pfn ? pfn : DefaultClock; }
void BinkWrapper::StartThreads() { s_nThreads = 2; }
void BinkWrapper::StopThreads() { s_nThreads = 1; }
uint32_t BinkWrapper::Now() const { return s_pfnClock(); }

bool BinkWrapper::Fail(const char* szName, const char* szWhat)
{
    m_Error = std::string("Video ") + (szName ? szName : "") + ": " + szWhat;
    ZUB_LOG_ERROR(g_dcZAD, "%s\n", m_Error.c_str());
    m_pDecoder.reset();
    return false;
}

bool BinkWrapper::Open(const char* szName)
{
    Close();
    if (!szName)
        return Fail("", "no file name");
    if (ZOK::g_bSafeMode)
        return Fail(szName, "videos do not play in safe mode");
    if (ZOK::g_bSoundFailureSeen)
        return Fail(szName, "videos do not play after a sound failure in the previous run");
    ZUB::RCPtr<ZUB::IBlock> pBlock;
    if (ZUB::FS::Open(pBlock, szName, ZUB::FS::ofRead | ZUB::FS::ofShareRead) || !pBlock)
        return Fail(szName, "the file cannot be opened");
    std::vector<uint8_t> bytes(size_t(pBlock->GetSize()));
    if (!bytes.empty() && pBlock->Read(0, bytes.data(), uint32_t(bytes.size())))
        return Fail(szName, "the file cannot be read");
    return OpenFromMemory(szName, std::move(bytes));
}

bool BinkWrapper::OpenFromMemory(const char* szName, std::vector<uint8_t> bytes)
{
    Close();
    if (!szName)
        szName = "";
    if (!Av().m_Error.empty())
        return Fail(szName, ("FFmpeg cannot be loaded: " + Av().m_Error).c_str());
    if (bytes.empty())
        return Fail(szName, "the file is empty");
    m_pDecoder = std::make_unique<Decoder>();
    Decoder& d = *m_pDecoder;
    d.m_Name = szName;
    d.m_Bytes = std::move(bytes);
    d.m_pPacket = Av().av_packet_alloc();
    d.m_pFrame = Av().av_frame_alloc();
    d.m_pPending = Av().av_frame_alloc();
    d.m_pShown = Av().av_frame_alloc();
    if (!d.m_pPacket || !d.m_pFrame || !d.m_pPending || !d.m_pShown)
        return Fail(szName, "out of memory");
    if (!d.OpenFormat())
        return Fail(szName, "not a file FFmpeg reads");
    d.m_nVideoStream = Av().av_find_best_stream(d.m_pFormat, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (d.m_nVideoStream < 0)
        return Fail(szName, "the file holds no video");
    const AVStream* pStream = d.m_pFormat->streams[d.m_nVideoStream];
    d.m_nWidth = pStream->codecpar->width;
    d.m_nHeight = pStream->codecpar->height;
    if (d.m_nWidth <= 0 || d.m_nHeight <= 0 || d.m_nWidth > kMaxSide || d.m_nHeight > kMaxSide)
        return Fail(szName, "the picture's size is out of range");
    d.m_pVideo = Decoder::OpenCodec(pStream, s_nThreads);
    if (!d.m_pVideo)
        return Fail(szName, "no decoder for its video");
    AVRational rate = Av().av_guess_frame_rate(d.m_pFormat, const_cast<AVStream*>(pStream), nullptr);
    if (rate.num > 0 && rate.den > 0 && int64_t(rate.num) <= int64_t(rate.den) * 1000) {
        d.m_nRate = rate.num;
        d.m_nDivisor = rate.den;
    }
    // The sound tracks: every listed track (numbers count the file's audio
    // streams from 0; unknown numbers and repeats are skipped), else the
    // first audio stream.
    std::vector<int> audio;
    for (unsigned i = 0; i < d.m_pFormat->nb_streams; ++i)
        if (d.m_pFormat->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            audio.push_back(int(i));
    std::vector<int> streams;
    if (m_Tracks.empty() && !audio.empty())
        streams.push_back(audio.front());
    for (int t : m_Tracks)
        if (t >= 0 && t < int(audio.size()) && std::find(streams.begin(), streams.end(), audio[size_t(t)]) == streams.end())
            streams.push_back(audio[size_t(t)]);
    for (int nStream : streams)
        if (AVCodecContext* pCodec = Decoder::OpenCodec(d.m_pFormat->streams[nStream], 1)) {
            d.m_Sound.emplace_back();
            d.m_Sound.back().m_pCodec = pCodec;
            d.m_Sound.back().m_nStream = nStream;
        }
    if (!d.ScanFrames())
        return Fail(szName, "the file holds no video frames");
    d.StartSound();
    // The first frame must decode; it waits as the first to show.
    if (!d.ReceiveVideo(d.m_pPending))
        return Fail(szName, "its first frame does not decode");
    d.m_bPending = true;

    m_bTexturesCreated = false;
    m_bLocked = false;
    m_bLooping = false;
    m_bCloseRequested = false;
    m_bResync = false;
    m_bPaused = false;
    m_bCopied = false;
    m_nVolume = 0x8000;
    m_nFrame = 0;
    m_nShown = -1;
    m_nDecoded = 0;
    m_bStarted = false;
    m_Error.clear();
    OpenVideos().insert(this);
    return true;
}

bool BinkWrapper::IsOpen() const { return m_pDecoder != nullptr; }
int BinkWrapper::GetSoundTrackCount() const
{
    if (!m_pDecoder)
        return 0;
    return int(std::count_if(m_pDecoder->m_Sound.begin(), m_pDecoder->m_Sound.end(),
                             [](const Decoder::SoundTrack& track) { return track.m_Source != 0; }));
}
int BinkWrapper::OpenCount() { return int(OpenVideos().size()); }

int BinkWrapper::GetWidth() const { return m_pDecoder ? m_pDecoder->m_nWidth : 0; }
int BinkWrapper::GetHeight() const { return m_pDecoder ? m_pDecoder->m_nHeight : 0; }
int BinkWrapper::GetFrameCount() const { return m_pDecoder ? int(m_pDecoder->m_Times.size()) : 0; }
int BinkWrapper::GetFrame() const { return m_pDecoder ? m_nFrame : -1; }

void BinkWrapper::GetFrameRate(int* pnRate, int* pnDivisor) const
{
    *pnRate = m_pDecoder ? m_pDecoder->m_nRate : 0;
    *pnDivisor = m_pDecoder ? m_pDecoder->m_nDivisor : 1;
}

void BinkWrapper::GetTextureExtent(int* pnU, int* pnV) const
{
    *pnU = *pnV = 0;
    if (!m_pDecoder)
        return;
    // The draw textures are the picture's size: the whole plane.
    const int w = m_pDecoder->m_nWidth, h = m_pDecoder->m_nHeight;
    int tw = w, th = h;
    if (m_pDraw[kPlaneY]) {
        tw = int(m_pDraw[kPlaneY]->GetDesc().m_nWidth);
        th = int(m_pDraw[kPlaneY]->GetDesc().m_nHeight);
    }
    *pnU = tw > 0 ? int(int64_t(w) * 8192 / tw) : 0;
    *pnV = th > 0 ? int(int64_t(h) * 8192 / th) : 0;
}

void BinkWrapper::Pause(bool bPause)
{
    if (bPause == m_bPaused)
        return;
    m_bPaused = bPause;
    if (bPause)
        m_nPausedAt = Now();
    else
        m_nStartTime += Now() - m_nPausedAt;
    if (m_pDecoder)
        m_pDecoder->PumpSound(m_bPaused, float(m_nVolume) / 32768.0f);
}

void BinkWrapper::SetVolumePercent(int nPercent)
{
    nPercent = std::clamp(nPercent, 0, 200);
    m_nVolume = int32_t(int64_t(nPercent) * 0x8000 / 100);
    if (m_bTexturesCreated)
        ApplyVolume();
}

void BinkWrapper::ApplyVolume()
{
    if (m_pDecoder)
        m_pDecoder->SetGain(float(m_nVolume) / 32768.0f);
}

// Textures -------------------------------------------------------------------------

bool BinkWrapper::CreateTextures()
{
    gfx::Device* d = RenderDevice::GetGfxDevice();
    if (!d || !m_pDecoder)
        return false;
    // A clip opened before the device was forgotten by it: its textures
    // must go at a reset like everyone else's.
    JoinDeviceList();
    if (g_EvictManagedAtCreate.m_nValue != 0)
        d->EvictManaged();
    const uint32_t w = uint32_t(m_pDecoder->m_nWidth), h = uint32_t(m_pDecoder->m_nHeight);
    const uint32_t cw = (w + 1) / 2, ch = (h + 1) / 2;
    bool bOk = true;
    // The decoded frames carry no alpha plane: its decode texture is never
    // allocated, its draw texture stays as made.
    for (int p = kPlaneY; p <= kPlaneCb; ++p) {
        const uint32_t pw = p == kPlaneY ? w : cw, ph = p == kPlaneY ? h : ch;
        bOk = bOk && d->CreateTexture(pw, ph, 1, 0, gfx::Format::L8, gfx::Pool::SystemMem, m_pDecode[p]) ==
                         gfx::Result::Ok;
    }
    for (int p = 0; p < kPlanes; ++p) {
        const bool bFull = p == kPlaneY || p == kPlaneAlpha;
        bOk = bOk && d->CreateTexture(bFull ? w : cw, bFull ? h : ch, 1, gfx::Usage::Dynamic, gfx::Format::L8,
                                      gfx::Pool::Default, m_pDraw[p]) == gfx::Result::Ok;
    }
    if (!bOk)
        ReleaseTextures();
    m_bCopied = false;
    return bOk;
}

void BinkWrapper::ReleaseTextures(bool bNow)
{
    const bool bDeviceThread = bNow || RenderDevice::IsDeviceThread() || !RenderDevice::GetGfxDevice();
    for (int p = 0; p < kPlanes; ++p)
        for (gfx::Ref<gfx::Texture>* pRef : {&m_pDecode[p], &m_pDraw[p]}) {
            if (*pRef && !bDeviceThread) {
                Platform::CSLock lock(UIL::InterfaceLock());
                PendingRelease().push_back(*pRef);
            }
            *pRef = nullptr;
        }
}

bool BinkWrapper::HasSoundDevice()
{
    Platform::CSLock lock(ZUB::g_SoundLock);
    return HasSoundContext();
}

void BinkWrapper::ReleasePending()
{
    Platform::CSLock lock(UIL::InterfaceLock());
    PendingRelease().clear();
}

void BinkWrapper::EnsureTextures()
{
    if (m_bTexturesCreated || !m_pDecoder || ZOK::g_bSafeMode)
        return;
    m_bTexturesCreated = CreateTextures();
    if (m_bTexturesCreated)
        ApplyVolume();
}

void BinkWrapper::OnDeviceLost()
{
    // Before the reset: nothing of the Default pool may live on.
    const bool bCreated = m_bTexturesCreated;
    ReleaseTextures(true);
    m_bTexturesCreated = bCreated;
    m_bResync = true;
}

bool BinkWrapper::OnDeviceReset(uint32_t)
{
    if (!m_bTexturesCreated)
        return true;
    return CreateTextures();
}

// Decoding --------------------------------------------------------------------------

uint32_t BinkWrapper::FrameTime(int nFrame) const
{
    return uint32_t(int64_t(nFrame) * 1000 * m_pDecoder->m_nDivisor / m_pDecoder->m_nRate);
}

bool BinkWrapper::Wait()
{
    if (!m_bStarted) {
        m_bStarted = true;
        m_nStartTime = Now() - FrameTime(m_nFrame);
        return false;
    }
    return int32_t(Now() - (m_nStartTime + FrameTime(m_nFrame))) < 0;
}

bool BinkWrapper::ShouldSkip() const { return int32_t(Now() - (m_nStartTime + FrameTime(m_nFrame + 1))) >= 0; }

bool BinkWrapper::DoFrame(bool bShow)
{
    Decoder& d = *m_pDecoder;
    AVFrame* f = d.m_pFrame;
    if (d.m_bPending) {
        Av().av_frame_unref(f);
        Av().av_frame_move_ref(f, d.m_pPending);
        d.m_bPending = false;
    } else if (!d.ReceiveVideo(f)) {
        return false;
    }
    ++m_nDecoded;
    const int64_t ts = f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
    if (ts != AV_NOPTS_VALUE)
        m_nFrame = std::max(m_nFrame, d.IndexOf(ts));
    if (bShow && d.Keep(f)) {
        m_nShown = m_nFrame;
        m_bCopied = false;
    }
    Av().av_frame_unref(f);
    return true;
}

bool BinkWrapper::Goto(int nFrame)
{
    // The jump target is due when the frame after the current one would
    // have been.
    const uint32_t nDue = m_nStartTime + FrameTime(m_nFrame + 1);
    if (!m_pDecoder->Goto(nFrame))
        return false;
    m_nFrame = nFrame;
    m_nStartTime = nDue - FrameTime(m_nFrame);
    return true;
}

void BinkWrapper::NextFrame()
{
    const int nCount = GetFrameCount();
    if (!m_bLooping) {
        ++m_nFrame;
        return;
    }
    if (!(m_nLoopStart == 0 && m_nLoopEnd == 0) && m_nFrame == m_nLoopEnd) {
        if (!Goto(std::clamp(m_nLoopStart, 0, nCount - 1)))
            m_nFrame = nCount;
        return;
    }
    if (m_nFrame + 1 >= nCount) {
        // The whole video loops: back to the first frame.
        if (!Goto(0))
            m_nFrame = nCount;
        return;
    }
    ++m_nFrame;
}

void BinkWrapper::CopyToTextures()
{
    Decoder& d = *m_pDecoder;
    if (!m_bTexturesCreated || !d.m_bHasShown || m_bCopied || !m_pDecode[kPlaneY] || !m_pDraw[kPlaneY])
        return;
    gfx::Device* pDevice = RenderDevice::GetGfxDevice();
    for (int p = kPlaneY; p <= kPlaneCb; ++p) {
        gfx::Texture* t = m_pDecode[p].Get();
        const int w = int(t->GetDesc().m_nWidth), h = int(t->GetDesc().m_nHeight);
        gfx::LockedRect r;
        if (t->Lock(0, r, nullptr, gfx::Lock::NoDirtyUpdate) != gfx::Result::Ok)
            continue;
        m_bLocked = true;
        const uint8_t* pSrc = d.m_pShown->data[FramePlane(p)];
        const int nSrcPitch = d.m_pShown->linesize[FramePlane(p)];
        for (int y = 0; y < h; ++y)
            std::memcpy(static_cast<uint8_t*>(r.m_pBits) + size_t(y) * size_t(r.m_nPitch),
                        pSrc + size_t(y) * size_t(nSrcPitch), size_t(w));
        t->Unlock(0);
        m_bLocked = false;
        // The whole picture changes with every frame FFmpeg gives.
        t->MarkDirty(nullptr);
        if (pDevice && m_pDraw[p])
            pDevice->UpdateTexture(t, m_pDraw[p].Get());
    }
    m_bCopied = true;
}

void BinkWrapper::DecodeStep()
{
    if (m_bCloseRequested) {
        Close();
        return;
    }
    if (!m_pDecoder)
        return;
    const int nCount = GetFrameCount();
    if (!m_bLooping && m_nFrame >= nCount) {
        CopyToTextures(); // textures made again after a reset show the last frame
        return;
    }
    if (m_bPaused || Wait()) {
        CopyToTextures();
        return;
    }
    if (m_bResync) {
        m_bResync = false;
        const uint32_t nStart = m_nStartTime;
        if (!Goto(m_nFrame))
            m_nFrame = nCount;
        m_nStartTime = nStart;
    }
    // A video opened before the sound device was finds it now.
    m_pDecoder->StartSound();
    m_pDecoder->PumpSound(m_bPaused, float(m_nVolume) / 32768.0f);
    bool bOk = DoFrame(true);
    while (bOk && ShouldSkip() && (m_nFrame + 1 < nCount || m_bLooping)) {
        NextFrame();
        bOk = DoFrame(true);
    }
    if (!bOk) {
        // Fewer frames decode than the file holds: the end is here.
        if (m_bLooping && Goto(0))
            bOk = DoFrame(true);
        if (!bOk) {
            m_nFrame = nCount;
            CopyToTextures();
            return;
        }
    }
    CopyToTextures();
    m_pDecoder->PumpSound(m_bPaused, float(m_nVolume) / 32768.0f);
    NextFrame();
}

bool BinkWrapper::BindTextures(Shader* pShader)
{
    DecodeStep();
    if (!m_bTexturesCreated || !m_pDraw[kPlaneY] || !pShader || !m_nDecoded)
        return false;
    pShader->SetTexture(m_pDraw[kPlaneY].Get(), pShader->GetTextureParam("tex_Y"));
    pShader->SetTexture(m_pDraw[kPlaneCr].Get(), pShader->GetTextureParam("tex_Cr"));
    pShader->SetTexture(m_pDraw[kPlaneCb].Get(), pShader->GetTextureParam("tex_Cb"));
    return true;
}

void BinkWrapper::UnbindTextures(Shader* pShader)
{
    if (!pShader)
        return;
    for (const char* sz : {"tex_Y", "tex_Cr", "tex_Cb"})
        pShader->SetTexture(nullptr, pShader->GetTextureParam(sz));
}

bool BinkWrapper::ReadPlane(int nPlane, std::vector<uint8_t>& out, int* pnWidth, int* pnHeight) const
{
    if (!m_pDecoder || !m_pDecoder->m_bHasShown || nPlane < kPlaneY || nPlane > kPlaneCb)
        return false;
    const int w = nPlane == kPlaneY ? m_pDecoder->m_nWidth : (m_pDecoder->m_nWidth + 1) / 2;
    const int h = nPlane == kPlaneY ? m_pDecoder->m_nHeight : (m_pDecoder->m_nHeight + 1) / 2;
    out.resize(size_t(w) * size_t(h));
    *pnWidth = w;
    *pnHeight = h;
    gfx::Texture* t = m_pDecode[nPlane].Get();
    gfx::LockedRect r;
    if (t && m_bCopied && t->Lock(0, r, nullptr, gfx::Lock::ReadOnly) == gfx::Result::Ok) {
        for (int y = 0; y < h; ++y)
            std::memcpy(out.data() + size_t(y) * size_t(w),
                        static_cast<const uint8_t*>(r.m_pBits) + size_t(y) * size_t(r.m_nPitch), size_t(w));
        t->Unlock(0);
        return true;
    }
    const AVFrame* f = m_pDecoder->m_pShown;
    const int n = FramePlane(nPlane);
    for (int y = 0; y < h; ++y)
        std::memcpy(out.data() + size_t(y) * size_t(w), f->data[n] + size_t(y) * size_t(f->linesize[n]), size_t(w));
    return true;
}

void BinkWrapper::Close()
{
    OpenVideos().erase(this);
    ReleaseTextures();
    m_pDecoder.reset();
    m_bTexturesCreated = false;
    m_bLocked = false;
    m_bLooping = false;
    m_bCloseRequested = false;
    m_bResync = false;
    m_nShown = -1;
}

void BinkWrapper::CloseAll()
{
    while (!OpenVideos().empty())
        (*OpenVideos().begin())->Close();
}

// Scripts ---------------------------------------------------------------------------

namespace {

constexpr const char* kMetatable = "ZOK.Bink";

struct VideoBox {
    BinkWrapper* m_pVideo;
};

BinkWrapper* Video(lua_State* L)
{
    auto* p = static_cast<VideoBox*>(ZOK::ToUserdataByMetatable(L, 1, kMetatable));
    if (!p || !p->m_pVideo)
        luaL_argerror(L, 1, "'bink' expected");
    return p->m_pVideo;
}

// A bad further argument: its text goes to the console through the
// scripts' print function (called, never spliced into a chunk).
int ArgumentError(lua_State* L, int nIndex, const char* szExpected)
{
    const std::string text = ZOK::ArgTypeError(L, nIndex, szExpected);
    lua_getglobal(L, "print");
    lua_pushstring(L, text.c_str());
    if (lua_pcall(L, 1, 0, 0) != 0)
        lua_pop(L, 1);
    return 0;
}

int l_Close(lua_State* L)
{
    BinkWrapper* v = Video(L);
    Platform::CSLock lock(UIL::InterfaceLock());
    v->RequestClose();
    return 0;
}

// Collection: the video is closed at once and the interface forgets every
// command and batch that refers to it (a video no longer drawn would never
// reach a decode step that closes it, and the commands would point at
// freed memory).
int l_gc(lua_State* L)
{
    auto* p = static_cast<VideoBox*>(ZOK::ToUserdataByMetatable(L, 1, kMetatable));
    if (!p || !p->m_pVideo)
        return 0;
    Platform::CSLock lock(UIL::InterfaceLock());
    UIL::ForgetVideo(p->m_pVideo);
    delete p->m_pVideo;
    p->m_pVideo = nullptr;
    return 0;
}

int l_Measure(lua_State* L)
{
    BinkWrapper* v = Video(L);
    ZOK::PushPointCoords(L, v->GetWidth(), v->GetHeight(), ZUB::kNoZ);
    return 1;
}

int l_GetFrameCount(lua_State* L) { return ZOK::PushNumber(L, Video(L)->GetFrameCount()); }
int l_GetFrame(lua_State* L) { return ZOK::PushNumber(L, Video(L)->GetFrame()); }

int l_GetFrameRate(lua_State* L)
{
    int nRate = 0, nDivisor = 1;
    Video(L)->GetFrameRate(&nRate, &nDivisor);
    ZOK::PushNumber(L, nRate);
    ZOK::PushNumber(L, nDivisor);
    return 2;
}

int l_Draw(lua_State* L)
{
    BinkWrapper* v = Video(L);
    auto* pBox = static_cast<ZUB::Box*>(ZOK::ToUserdataOfType(L, 2, ZOK::kLuaBoxMetatableKey));
    if (!pBox)
        return ArgumentError(L, 2, "box");
    int nColor = -1;
    if (lua_gettop(L) >= 3) {
        if (!lua_isnumber(L, 3))
            return ArgumentError(L, 3, "number");
        nColor = int(int64_t(lua_tonumber(L, 3)));
    }
    UIL::DrawVideoFrame(*pBox, v, uint32_t(nColor));
    return 0;
}

int l_Pause(lua_State* L)
{
    BinkWrapper* v = Video(L);
    const bool b = lua_isboolean(L, 2) ? lua_toboolean(L, 2) != 0 : true;
    Platform::CSLock lock(UIL::InterfaceLock());
    v->Pause(b);
    return 0;
}

int l_SetLooping(lua_State* L)
{
    BinkWrapper* v = Video(L);
    const bool b = lua_isboolean(L, 2) ? lua_toboolean(L, 2) != 0 : false;
    Platform::CSLock lock(UIL::InterfaceLock());
    v->SetLooping(b);
    return 0;
}

int l_GetLoopPoints(lua_State* L)
{
    int a = 0, b = 0;
    Video(L)->GetLoopPoints(&a, &b);
    ZOK::PushNumber(L, a);
    ZOK::PushNumber(L, b);
    return 2;
}

int l_SetLoopPoints(lua_State* L)
{
    BinkWrapper* v = Video(L);
    if (!lua_isnumber(L, 2))
        return ArgumentError(L, 2, "number");
    if (!lua_isnumber(L, 3))
        return ArgumentError(L, 3, "number");
    Platform::CSLock lock(UIL::InterfaceLock());
    v->SetLoopPoints(int(lua_tonumber(L, 2)), int(lua_tonumber(L, 3)));
    return 0;
}

int l_GetVolume(lua_State* L) { return ZOK::PushNumber(L, Video(L)->GetVolumePercent()); }

int l_SetVolume(lua_State* L)
{
    BinkWrapper* v = Video(L);
    if (!lua_isnumber(L, 2))
        return ArgumentError(L, 2, "number");
    Platform::CSLock lock(UIL::InterfaceLock());
    v->SetVolumePercent(int(std::clamp(double(lua_tonumber(L, 2)), -1e9, 1e9)));
    return 0;
}

const luaL_Reg s_aVideoMethods[] = {
    {"Close", l_Close},
    {"__gc", l_gc},
    {"Measure", l_Measure},
    {"GetFrameCount", l_GetFrameCount},
    {"GetFrame", l_GetFrame},
    {"GetFrameRate", l_GetFrameRate},
    {"Draw", l_Draw},
    {"Pause", l_Pause},
    {"SetLooping", l_SetLooping},
    {"GetLoopPoints", l_GetLoopPoints},
    {"SetLoopPoints", l_SetLoopPoints},
    {"GetVolume", l_GetVolume},
    {"SetVolume", l_SetVolume},
    {nullptr, nullptr},
};

// UIL.OpenBink(file, tracks...): the video object, or nil and the reason.
int l_OpenBink(lua_State* L)
{
    const int nArgs = lua_gettop(L);
    if (nArgs < 1) {
        ZOK::LuaReportError(L, "missing argument #1 in function OpenBink");
        return 0;
    }
    if (!lua_isstring(L, 1))
        return ArgumentError(L, 1, "string");
    // The clip is read by the name the script gives: it stays inside the
    // game's folders.
    if (const ZUB::ErrorCategory err = ZOK::CheckScriptPath(L, 1)) {
        lua_pushnil(L);
        lua_pushstring(L, err);
        return 2;
    }
    std::vector<int> tracks;
    for (int i = 2; i <= nArgs; ++i)
        if (lua_isnumber(L, i))
            tracks.push_back(int(lua_tonumber(L, i)));
    const std::string name = lua_tostring(L, 1);
    auto* p = static_cast<VideoBox*>(lua_newuserdata(L, sizeof(VideoBox)));
    p->m_pVideo = new BinkWrapper();
    luaL_getmetatable(L, kMetatable);
    lua_setmetatable(L, -2);
    p->m_pVideo->SetSoundTracks(std::move(tracks));
    bool bOk = false;
    {
        Platform::CSLock lock(UIL::InterfaceLock());
        bOk = p->m_pVideo->Open(name.c_str());
    }
    if (!bOk) {
        lua_pushnil(L);
        lua_pushstring(L, p->m_pVideo->GetError());
        return 2;
    }
    return 1;
}

const luaL_Reg s_aVideoFunctions[] = {
    {"OpenBink", l_OpenBink},
    {nullptr, nullptr},
};

} // namespace

void RegisterBinkMetatable(lua_State* L)
{
    luaL_newmetatable(L, kMetatable);
    // Hidden from getmetatable, as every metatable with a finaliser.
    lua_pushboolean(L, 0);
    lua_setfield(L, -2, "__metatable");
    lua_pushvalue(L, -1);
    lua_setfield(L, -2, "__index");
    luaL_register(L, nullptr, s_aVideoMethods);
    lua_pop(L, 1);
}

void RegisterVideoLua(lua_State* L)
{
    RegisterBinkMetatable(L);
    ZOK::RegisterLuaFunctions(L, "UIL", s_aVideoFunctions);
}

} // namespace ZAD
