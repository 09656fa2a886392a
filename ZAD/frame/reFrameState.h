// The engine's frame state (reFrame.cpp): the two render frames, the thread
// flags, the cameras and the per-frame counters. Owned by the engine;
// written as the comments say.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "Platform/Gfx/gfxDevice.h"
#include "ZAD/frame/reFrameExchange.h"
#include "ZAD/scene/reRenderView.h"
#include "ZUB/core/crRefCounted.h"

namespace ZAD {

class RenderObjGC;
class Shader;

struct FrameState {
    FrameState();
    ~FrameState();

    RenderFrame m_Frames[2]; // A and B
    bool m_bFramesMade = false;
    FrameExchange m_Exchange;

    // The game camera: set by the application on its updating thread, read
    // by both halves (under its lock).
    mutable std::mutex m_CameraLock;
    CameraRecord m_GameCamera;
    // The engine camera: the game camera of the frame being built (builder).
    CameraRecord m_EngineCamera;
    Frustum m_CullingFrustum;
    float m_fSquaredShadowRange = 0.0f;

    // Thread flags.
    std::atomic<bool> m_bThreaded{false};
    std::atomic<bool> m_bBuildThread{false}; // a game-update thread builds frames
    std::atomic<bool> m_bModeLocked{false};
    std::atomic<bool> m_bInFrame{false};
    std::atomic<bool> m_bPaused{false};
    std::atomic<bool> m_bFrozen{false};
    std::atomic<bool> m_bFramesCleared{false};
    std::atomic<bool> m_bRebuild{false};
    std::atomic<bool> m_bFramePresented{false};
    std::atomic<int32_t> m_nGameTime{0};
    // The session's visual (real) time: objects with real-time animation.
    std::atomic<int32_t> m_nVisualTime{0};
    // Held by a build step; ClearFrames waits for it.
    std::mutex m_BuildLock;

    // Builder: the frame being built and the view being collected.
    int m_nBuildSlot = FrameExchange::kNone;
    uint32_t m_nLastSampleMs = 0; // frame clock, ms since the engine's start
    ViewCollection m_Collection;
    bool m_bShadowCollection = false;

    // Device thread.
    int m_nRenderSlot = FrameExchange::kNone;
    RenderView* m_pRenderingView = nullptr;
    int m_nFailureFrames = 0;
    uint32_t m_nLimiterStamp = 0;
    int m_nReflectionSkip = 0;
    uint32_t m_nReflectionTick = 0;
    gfx::Vec3 m_ReflectionPoint{0.0f, 0.0f, 0.0f};
    int m_aWaterSizes[3][2] = {};
    // The small reflection's effect and quad declaration, made on first use.
    ZUB::RCPtr<Shader> m_pSmallReflection;
    gfx::Ref<gfx::Layout> m_pSmallReflectionLayout;
    bool m_bSmallReflectionTried = false;
    int32_t m_nShadowCasterCount = 0;
    int32_t m_nShadowMainCount = 0;
    std::unique_ptr<RenderObjGC> m_pCollector;

    RenderFrame* GetBuildFrame() { return m_nBuildSlot >= 0 ? &m_Frames[m_nBuildSlot] : nullptr; }
    RenderFrame* GetRenderFrame() { return m_nRenderSlot >= 0 ? &m_Frames[m_nRenderSlot] : nullptr; }
};

} // namespace ZAD
