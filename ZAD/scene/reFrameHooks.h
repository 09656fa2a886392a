// How other subsystems take part in a frame.
//
// Render hooks (IRenderHook) are called at fixed phases of a frame, in the
// order of the registry (a set ordered by the hook's address, made by a
// static initialiser), on the device thread:
//   0 frame begin, right after the scene begins
//   1, 2 the reflection pass, before and after its scene pass
//   3, 4 the shadow-map pass
//   5 the scene pass, after the clear
//   6 the scene pass, after terrain, opaque objects, billboards and sky
//   7 the scene pass, after the alpha-blended objects
//   8 frame end, after the final post-processing
//   9 frame end, after the interface and the mouse cursor
//   10 the frames were cleared (Engine::ClearFrames): what was built for
//      them will not be drawn
// A hook is registered with AddRenderHook (also Engine::AddRenderHook) and
// leaves the registry when it is destroyed. The registry changes only at
// start-up and shutdown.
//
// Frame hooks (IFrameHooks) bracket the collection of each plain view's
// objects: BeforeFrame before, AfterFrame after. A frame hook registers
// itself when made and leaves when destroyed; the system registers none.
#pragma once

namespace ZAD {

enum RenderHookPhase : int {
    kHookFrameBegin = 0,
    kHookReflectionBefore = 1,
    kHookReflectionAfter = 2,
    kHookShadowBefore = 3,
    kHookShadowAfter = 4,
    kHookSceneCleared = 5,
    kHookSceneOpaque = 6,
    kHookSceneAlpha = 7,
    kHookPostProcessed = 8,
    kHookFrameEnd = 9,
    kHookFramesCleared = 10,
};

class IRenderHook {
public:
    // Leaves the registry.
    virtual ~IRenderHook();
    virtual void OnRender(int nPhase) = 0;
};

// Adds a hook to the registry (null: nothing).
void AddRenderHook(IRenderHook* pHook);
// Calls every registered hook's OnRender, in registry order.
void CallRenderHooks(int nPhase);

class IFrameHooks {
public:
    // Joins the registry.
    IFrameHooks();
    // Leaves the registry.
    virtual ~IFrameHooks();
    IFrameHooks(const IFrameHooks&) = delete;
    IFrameHooks& operator=(const IFrameHooks&) = delete;
    virtual void BeforeFrame() {}
    virtual void AfterFrame() {}
};

// The collection of a plain view calls these around its objects.
void CallBeforeFrameHooks();
void CallAfterFrameHooks();

} // namespace ZAD
