// Frame passes: how other subsystems draw in a frame. The engine's frame
// (ZAD/frame/reFrame.cpp) builds each frame's views on the build thread and
// draws them on the device thread; an IFramePass registered for a slot is
// called, in registration order, with the view the slot works on. Slots
// marked "with a terrain" are called only while the engine has a
// renderer-side world (Engine::SetWorld); a camera placed before a world is
// set then draws the sky colour and the interface only.
//
//   slot                 thread  when
//   kFrameSlotBegin      device  frame begin, after the deferred lists
//                                (terrain splats, vertex chunks, terrain
//                                update, decals); with a terrain; main view
//   kFrameSlotCollect    build   a view is collected (visible patches and
//                                objects: the terrain's view preparation
//                                calls Engine::AddObjectToView); with a
//                                terrain; every active view
//   kFrameSlotShadowMap  device  the shadow pass: casters and terrain depth
//                                (render hooks 3 and 4 around it); a pass
//                                here switches shadows on (with zad.Shadowmap)
//   kFrameSlotSky        device  scene pass, the sky (before the queues when
//                                zad.SkyboxZRange is 0, after the opaque
//                                objects otherwise)
//   kFrameSlotTerrain    device  scene pass, before the opaque objects; with
//                                a terrain
//   kFrameSlotOpaque     device  scene pass, after the opaque objects
//                                (billboards)
//   kFrameSlotWater      device  scene pass, water, horizon water and shore
//                                waves; with a terrain
//   kFrameSlotPostScene  device  scene pass of a plain view, before the
//                                alpha-blended objects (post-processing)
//   kFrameSlotPostFinal  device  frame end, the final post-processing
//   kFrameSlotInterface  device  frame end, the interface layer and cursor
//   kFrameSlotInterfaceUpdate
//                        build   the interface layer's per-frame update,
//                                after the shadow pass (also while the
//                                frame is frozen or the queues are paused);
//                                the main view of the frame being built
//
// Passes are registered at start-up and removed at shutdown (not while a
// frame runs).
//
// The frame clock (frame-rate limiter, frame time) reads an IFrameClock;
// the default one is the system's millisecond tick and sleep.
#pragma once

#include <cstdint>

namespace ZAD {

struct CameraRecord;
class RenderView;

enum FrameSlot : int {
    kFrameSlotBegin,
    kFrameSlotCollect,
    kFrameSlotShadowMap,
    kFrameSlotSky,
    kFrameSlotTerrain,
    kFrameSlotOpaque,
    kFrameSlotWater,
    kFrameSlotPostScene,
    kFrameSlotPostFinal,
    kFrameSlotInterface,
    kFrameSlotInterfaceUpdate,
    kFrameSlotCount
};

class IFramePass {
public:
    virtual ~IFramePass() = default;
    virtual void OnFramePass(int nSlot, RenderView& view) = 0;
};

// A pass at most once per slot; a slot out of range is ignored.
void AddFramePass(int nSlot, IFramePass* pPass);
void RemoveFramePass(int nSlot, IFramePass* pPass);
bool HasFramePass(int nSlot);
// Calls the slot's passes in registration order.
void CallFramePasses(int nSlot, RenderView& view);

// What the build half asks of the world, set by the subsystems that know.
struct FrameWorldHooks {
    // Build step 5, game side: the scene parameters into the render state
    // and the lens (fields of view, near and far) of the camera the frame
    // draws with.
    void (*m_pfnApplySceneParams)(CameraRecord& camera) = nullptr;
    // The reflection water level of the frame's main view (0 none); with a
    // terrain only. Called before the reflection view is built: the hook
    // collects the main view's visible patches, so the level is this
    // frame's.
    float (*m_pfnReflectionWaterLevel)(RenderView& main) = nullptr;
    // The settings check's work on the world's terrain (kTerrainWork...
    // bits), asked on the device thread; the world carries it out at its
    // next view preparation, under the game lock.
    void (*m_pfnTerrainWork)(int nWork) = nullptr;
};
// zad.UseBakedTerrain changed: the baked texture is made again.
constexpr int kTerrainWorkRebake = 1;
// zad.SinglePassGrass or zad.GrassDensity changed: every grass cell is
// built again.
constexpr int kTerrainWorkRegrow = 2;
// zad.UseTerrainLOD changed: the levels of detail are made again.
constexpr int kTerrainWorkRecreateLod = 4;
void SetFrameWorldHooks(const FrameWorldHooks& hooks);
const FrameWorldHooks& GetFrameWorldHooks();

class IFrameClock {
public:
    virtual ~IFrameClock() = default;
    virtual uint32_t NowMs() = 0;
    virtual void SleepMs(uint32_t nMs) = 0;
};
// Null restores the system clock.
void SetFrameClock(IFrameClock* pClock);
IFrameClock& GetFrameClock();

} // namespace ZAD
