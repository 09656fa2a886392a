// Video playback in the interface: one BinkWrapper per open video.
//
// A script opens a video with UIL.OpenBink and gets a "ZOK.Bink" object; it
// asks it to draw into a box each frame (a video-frame command of the
// interface), and the interface's batches draw the current frame with the
// interface effect's second pass, which converts the Y, Cr and Cb planes to
// colour.
//
// Decoding is FFmpeg's (libavformat, libavcodec; libswscale brings frames of
// other pixel layouts to planar 4:2:0): any file it reads plays. The file is
// read whole through the virtual file system and demuxed from memory; its
// video packets are counted at open, which gives the frame count and the
// key frames that jumps start from. Each decode step decodes at most the
// frames that are due by the video's own frame rate, copies the decoded
// planes into the system-memory decode textures (one set: Y, Cr, Cb) and
// from there into the draw textures the effect samples. The sound track is
// decoded alongside and queued on a streaming source of the sound device
// (OpenAL Soft) under the sound lock; without a sound device videos play
// silently.
//
// Frames are numbered from 0. GetFrame is the frame the next decode step
// shows; once a video without looping has shown its last frame it equals
// the frame count and the last frame stays on screen.
//
// Threads: videos are driven from the thread that draws the interface,
// under the interface lock; the script methods run under the game lock and
// take the interface lock where they change what the drawing reads. The
// codec's own decoding threads are started with the interface
// (StartThreads) and stopped with it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Platform/Gfx/gfxDevice.h"
#include "ZAD/device/reRenderDevice.h"

struct lua_State;

namespace ZAD {

class Shader;

class BinkWrapper : public DeviceLostRestorer {
public:
    enum Plane { kPlaneY = 0, kPlaneCr = 1, kPlaneCb = 2, kPlaneAlpha = 3, kPlanes = 4 };

    BinkWrapper();
    ~BinkWrapper() override;

    // Sound tracks: the n-th audio stream of the file for each number (all
    // that exist play at once); none given: the first audio stream.
    void SetSoundTracks(std::vector<int> tracks) { m_Tracks = std::move(tracks); }
    // Opens a file of the virtual file system; false (logged) when the file
    // is missing, holds no video FFmpeg can decode, or its first frame does
    // not decode. Fails in safe mode and after a sound failure in the
    // previous run.
    bool Open(const char* szName);
    // The same from the file's bytes.
    bool OpenFromMemory(const char* szName, std::vector<uint8_t> bytes);
    bool IsOpen() const;
    // The reason the last Open failed.
    const char* GetError() const { return m_Error.c_str(); }

    // Creates the decode and draw textures when missing and the device is
    // usable.
    void EnsureTextures();
    bool HasTextures() const { return m_bTexturesCreated; }
    // One decode step, then binds the draw textures to "tex_Y", "tex_Cr" and
    // "tex_Cb" of the shader; false when nothing is bound.
    bool BindTextures(Shader* pShader);
    // Unbinds the three planes again (a bound texture would outlive a
    // device reset).
    static void UnbindTextures(Shader* pShader);
    // The decode step BindTextures runs (public for the tests and tools).
    void DecodeStep();

    // Closing: Close at once; RequestClose takes effect at the next step.
    void Close();
    void RequestClose() { m_bCloseRequested = true; }
    static void CloseAll();
    static int OpenCount();

    // Queries; the values of a video that is not open when closed.
    int GetWidth() const;
    int GetHeight() const;
    int GetFrameCount() const;
    int GetFrame() const;
    void GetFrameRate(int* pnRate, int* pnDivisor) const;
    // Draw-texture extent of the picture in 1/8192 (8192 = the whole plane).
    void GetTextureExtent(int* pnU, int* pnV) const;

    void Pause(bool bPause);
    bool IsPaused() const { return m_bPaused; }
    void SetLooping(bool bLoop) { m_bLooping = bLoop; }
    bool IsLooping() const { return m_bLooping; }
    void SetLoopPoints(int nStart, int nEnd)
    {
        m_nLoopStart = nStart;
        m_nLoopEnd = nEnd;
    }
    void GetLoopPoints(int* pnStart, int* pnEnd) const
    {
        *pnStart = m_nLoopStart;
        *pnEnd = m_nLoopEnd;
    }
    // Percent, at most 200; 0x8000 is 100 percent.
    void SetVolumePercent(int nPercent);
    int GetVolumePercent() const { return int(int64_t(m_nVolume) * 100 / 0x8000); }
    int32_t GetVolume() const { return m_nVolume; }
    bool HasSound() const { return GetSoundTrackCount() > 0; }
    // The sound tracks playing through the sound device.
    int GetSoundTrackCount() const;

    // The planes of the frame on show (from the decode textures when they
    // exist): width x height bytes, rows packed; false when none is shown.
    bool ReadPlane(int nPlane, std::vector<uint8_t>& out, int* pnWidth, int* pnHeight) const;
    // Frames decoded by steps so far (shown or skipped) and shown.
    int DecodedCount() const { return m_nDecoded; }

    // Device loss: every texture is released; after the reset they are made
    // again and the next step decodes from the key frame before the current
    // frame back to it.
    void OnDeviceLost() override;
    bool OnDeviceReset(uint32_t nKindBit) override;

    // The clock that paces the frames (ms); the tick count by default.
    using ClockFn = uint32_t (*)();
    static void SetClock(ClockFn pfn);
    // The codec's decoding threads: 2 while the interface runs, else 1.
    static void StartThreads();
    static void StopThreads();
    // Textures of videos closed off the device thread wait here; released
    // by the interface's render.
    static void ReleasePending();
    // Whether the sound device is open (videos play silently without).
    static bool HasSoundDevice();

private:
    struct Decoder;
    bool Fail(const char* szName, const char* szWhat);
    bool CreateTextures();
    // bNow: released here even off the device thread (device loss).
    void ReleaseTextures(bool bNow = false);
    uint32_t FrameTime(int nFrame) const;
    bool Wait();
    bool ShouldSkip() const;
    bool DoFrame(bool bShow);
    void NextFrame();
    bool Goto(int nFrame);
    void CopyToTextures();
    uint32_t Now() const;
    void ApplyVolume();

    std::unique_ptr<Decoder> m_pDecoder;
    std::string m_Error;
    std::vector<int> m_Tracks;
    gfx::Ref<gfx::Texture> m_pDecode[kPlanes];
    gfx::Ref<gfx::Texture> m_pDraw[kPlanes];
    bool m_bTexturesCreated = false;
    bool m_bLocked = false;
    bool m_bLooping = false;
    bool m_bCloseRequested = false;
    bool m_bResync = false;
    bool m_bPaused = false;
    bool m_bCopied = false;
    int32_t m_nLoopStart = 0;
    int32_t m_nLoopEnd = 0;
    int32_t m_nVolume = 0x8000;
    int m_nFrame = 0;
    int m_nShown = -1;
    int m_nDecoded = 0;
    bool m_bStarted = false;
    uint32_t m_nStartTime = 0;
    uint32_t m_nPausedAt = 0;
};

// The metatable "ZOK.Bink" and UIL.OpenBink.
void RegisterBinkMetatable(lua_State* L);
void RegisterVideoLua(lua_State* L);

} // namespace ZAD
