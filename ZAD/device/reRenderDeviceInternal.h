// The render device's module state, shared by reRenderDevice.cpp and
// reRenderTarget.cpp.
#pragma once

#include <memory>
#include <thread>
#include <vector>

#include "ZAD/device/reRenderDevice.h"
#include "ZAD/device/reTargetHook.h"

namespace ZAD {

struct DeviceModule {
    std::unique_ptr<gfx::System> m_pSystem;
    std::unique_ptr<gfx::Device> m_pDevice;
    gfx::PresentParams m_Params;
    gfx::DisplayMode m_DisplayMode;
    gfx::Format m_DepthFormat = gfx::Format::D24S8;
    bool m_AntialiasingSupported[RenderDevice::kAntialiasingModes] = {true, false, false, false};
    uint32_t m_nNonMaskableQuality = 0;
    int m_Caps[6] = {};
    gfx::Ref<gfx::StateSnapshot> m_pStateBlock;
    std::thread::id m_DeviceThread;
    uint32_t m_nFillMode = gfx::kFillSolid;
    uint32_t m_nClearColor = 0;
    float m_fClearZ = 1.0f;
    uint32_t m_nClearStencil = 0;
    bool m_bResourceFailure = false;
    bool m_bInitialised = false;
    bool m_bResourcesReleased = false;
    gfx::Status m_LastStatus = gfx::Status::Ok;
    int m_nLastForceReset = 0;
    uint32_t m_nFrameDraws = 0;
    uint32_t m_nFramePrimitives = 0;
    uint32_t m_nFrameVertices = 0;
    uint32_t m_nResetCount = 0;
    // Hardware resets failed in a row (RenderDevice::kMaxResetTries ends the run).
    int m_nFailedResets = 0;
    uint32_t m_nPresentCount = 0;
    int m_nCurrentTarget = -1;
    std::vector<RenderTarget*> m_Targets;
    int m_nMainTarget = 0;
    void* m_pViewRecord = nullptr;
    ITargetHook* m_pTargetHook = nullptr;
    Platform::CriticalSection m_Lock;
    std::vector<DeviceCallback> m_LostCallbacks;
    std::vector<ResetCallback> m_ResetCallbacks;
    DeviceLostRestorer* m_pFirstRestorer = nullptr;
    DeviceLostRestorer* m_pLastRestorer = nullptr;
    RenderDevice* m_pInstance = nullptr;
    EngineHooks m_Hooks;

    // The values Init and Shutdown return to (not the tables and lists).
    void ResetValues();
    // Forgets every restorer (the objects live on, unlisted).
    void ForgetRestorers();
};

DeviceModule& Module();

// Forgets the accumulated frame statistics (a new device starts afresh).
void ResetFrameStats();

} // namespace ZAD
