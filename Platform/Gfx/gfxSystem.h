// The render device layer: a device shaped like the renderer expects one
// (pools, locks, render states, stream frequencies, lost devices and
// resets), carried out by one of two backends.
//
// System is the adapter: capabilities, identity, formats and multisample
// levels, the display mode, and the factory of the one Device. Open is
// cheap and may be called before a device exists (the renderer's device
// probes do so); for OpenGL the first Open of the process probes the
// implementation once with a context of its own and keeps the answers.
//
// Backends:
// - Null records what the device is asked to do and carries out clears,
//   copies and fixed-function triangles in software over memory images, so
//   tests check pixels without a GPU. Programs are recorded, not run.
// - Gl draws with OpenGL 4.5 core through libepoxy: in the SDL window's
//   context when SystemConfig names a window, else in an EGL surfaceless
//   context (Mesa, llvmpipe without a GPU). The back buffer is always an
//   offscreen framebuffer that Present copies into the window.
//
// Everything the renderer relies on of the device (states and their
// defaults, validation, pools and locks, loss and reset rules, the video
// memory budget, fault injection and recording) lives in the front end, so
// it behaves the same on both backends.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Platform/Gfx/gfxTypes.h"

namespace gfx {

class Backend;
class Device;

enum class BackendKind { Null, Gl };

struct Caps {
    // Shader versions: the low 16 bits hold major.minor as bytes (0x0300 is
    // 3.0); the high bits mark the shader kind.
    uint32_t m_nVertexShaderVersion = 0xFFFE0300;
    uint32_t m_nPixelShaderVersion = 0xFFFF0300;
    uint32_t m_nMaxStreams = 16;
    bool m_bStreamOffset = true;
    uint32_t m_nMaxSimultaneousTextures = 8;
    uint32_t m_nMaxAnisotropy = 16;
    uint32_t m_nMaxTextureWidth = 4096;
    uint32_t m_nMaxTextureHeight = 4096;
    uint32_t m_nMaxUserClipPlanes = kMaxClipPlanes;
    uint32_t m_nMaxSamples = 4;
};

struct AdapterInfo {
    std::string m_Description;
    std::string m_Driver;
    uint32_t m_nVendorId = 0;
    uint32_t m_nDeviceId = 0;
    uint32_t m_Guid[4] = {};
};

struct DisplayMode {
    uint32_t m_nWidth = 1024;
    uint32_t m_nHeight = 768;
    uint32_t m_nRefreshRate = 60;
    Format m_Format = Format::X8R8G8B8;
};

// The SDL window (SDL_Window*) a device presents into; null renders
// offscreen.
struct NativeWindow {
    void* m_pSdlWindow = nullptr;
};

struct NullOptions {
    // Rows of locked and read-back images are padded by 64 bytes.
    bool m_bPadPitch = false;
    // DISCARD locks and Present fill memory with 0xCD.
    bool m_bGarbageOnDiscard = false;
};

struct SystemConfig {
    Caps m_Caps;                   // Null: reported as given
    AdapterInfo m_Adapter;         // Null: reported as given
    DisplayMode m_DisplayMode;     // Null, and Gl without a window
    uint64_t m_nVramBudget = 1024ull << 20;
    NullOptions m_Null;
    // Misuse of the device (see Device::SetMisuseHandler) fails the call's
    // caller through the handler as well as being recorded.
    bool m_bStrict = false;
};

enum class SwapInterval : uint32_t { Default = 0, Immediate = 1 };

struct PresentParams {
    uint32_t m_nWidth = 0;
    uint32_t m_nHeight = 0;
    Format m_Format = Format::A8R8G8B8;
    uint32_t m_nBackBufferCount = 1;
    uint32_t m_nMultisample = 0;
    uint32_t m_nMultisampleQuality = 0;
    bool m_bWindowed = true;
    // Without automatic depth ZEnable starts false.
    bool m_bAutoDepth = false;
    uint32_t m_nRefreshRate = 0;
    SwapInterval m_Interval = SwapInterval::Immediate;
    DeviceKind m_Kind = DeviceKind::Hal;
};

// What a format may be used as, for SupportsFormat.
enum class FormatUse { Texture, CubeTexture, RenderTargetTexture, RenderSurface, DepthTexture, DepthSurface };

class System {
public:
    // Null on failure, with the reason in error (OpenGL: no EGL display, no
    // 4.5 core context).
    static std::unique_ptr<System> Open(BackendKind kind, const SystemConfig& config, std::string& error);
    // Probes the backend's driver on a thread of its own, so that loading
    // it (OpenGL: tens of milliseconds for the driver and its compiler)
    // overlaps whatever the program does before it opens a system; Open
    // then finds the probe made, or waits for it. Nothing for the null
    // backend, or when the driver was probed already.
    static void StartProbe(BackendKind kind);
    // Returns once a probe StartProbe began has ended: a program calls it
    // before it exits, so that the driver is not unloaded under the probe.
    static void WaitForProbe();
    ~System();

    BackendKind Kind() const { return m_Kind; }
    const SystemConfig& Config() const { return m_Config; }
    const Caps& QueryCaps() const { return m_Caps; }
    const AdapterInfo& Adapter() const { return m_Adapter; }
    const DisplayMode& CurrentDisplayMode() const { return m_DisplayMode; }
    bool SupportsFormat(Format format, FormatUse use) const;
    // Quality levels of a multisample kind for the format: 0 when the kind
    // is not supported, 1 for none. The non-maskable kind has one level per
    // supported sample count.
    uint32_t MultisampleLevels(Format format, uint32_t nMultisample) const;
    // The backend's own idea of the card's memory in MB (0 when it cannot
    // tell, as on llvmpipe).
    uint32_t BackendVideoMemoryMB() const;

    // The device, made on (and owned by) the calling thread, which becomes
    // the device thread. Only one device may live per system.
    // pError receives the backend's reason when it cannot start.
    Result CreateDevice(const PresentParams& pp, const NativeWindow& window, std::unique_ptr<Device>& out,
                        std::string* pError = nullptr);

private:
    System() = default;
    friend class Device;

    BackendKind m_Kind = BackendKind::Null;
    std::unique_ptr<Backend> m_pBackend; // adapter queries
    SystemConfig m_Config;
    Caps m_Caps;
    AdapterInfo m_Adapter;
    DisplayMode m_DisplayMode;
    Device* m_pDevice = nullptr;
};

} // namespace gfx
