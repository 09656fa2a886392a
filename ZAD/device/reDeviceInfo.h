// Facts about the graphics hardware, available before and apart from the
// device: video memory, shader versions, depth textures, a stable hardware
// identifier, and the GPU class the shader keys use ("GPU_DX7",
// "GPU_DX81", "GPU_DX9") with the instance limit that follows from it.
//
// Each probe runs once, opening a system of the render layer of its own
// (the device's when one runs), and keeps its answers; failures give
// neutral values (0 MB, version 0, flags false, hardware id -1). The video
// memory stands for two sources: the render layer's budget (1024 MB unless
// configured) first, the backend's own answer (0 on llvmpipe) when the
// budget reads 0. The vendor is never NVIDIA's, so the driver interface
// that would let depth textures combine with antialiasing is never used.
#pragma once

#include <cstdint>

#include "ZUB/core/crString.h"

namespace ZAD {

class DeviceInfo {
public:
    // False when no system can be opened (the next call tries again).
    static bool Init();
    static uint32_t GetVertexShaderVersion();
    static uint32_t GetPixelShaderVersion();
    static const char* GetDescription();
    static bool HasDepthTexture();
    static bool DepthTexturePermitsAA();
    // (vendor << 16) ^ the identifier's four words ^ the device id ^ four of
    // the program version's numbers; -1 when Init fails.
    static int GetHardwareID();
    // Forgets every probe's answers (tests).
    static void Forget();
};

uint32_t GetVideoMemoryWMI();
uint32_t GetVideoMemoryDDraw();
// Cached: the first source, or the second when the first gives 0.
uint32_t GetVideoMemoryMB();

class GPUProbe {
public:
    static void Probe();
    static int GetPixelShaderVersion();
    static bool IsOldATI();
};

// The class for a requested name: "GPU_DX7" without pixel shaders or when
// asked for; "GPU_DX9" from pixel shader 2.0 unless "GPU_DX81" is asked
// for; else "GPU_DX81".
ZUB::InternedStr GetGPUClass(const char* szRequested);
// Instances per draw for a request (below 1 means 10000): 1 on old ATI
// cards, at most 7 on "GPU_DX81", else capped by zad.InstancingMethod (0:
// 16, 1: 32, 2: 128, others: no cap).
int GetMaxInstances(int nRequested);
// The current GPU class and instance limit (set by the change callbacks).
ZUB::InternedStr GetCurrentGPUClass();
int GetMaxInstanceCount();
// major x 10 + minor of a version word (0x0300 gives 30).
int ShaderVersionNumber(uint32_t nVersion);

} // namespace ZAD
