// The hand-over of the two render frames between the thread that builds a
// frame and the device thread that draws one.
//
// The engine owns two render frames, slot 0 (A) and slot 1 (B). The builder
// takes slot 0, or slot 1 while slot 0 is being drawn, fills it and marks it
// ready; the device thread waits until the frame being built is ready and
// takes it over (it becomes the frame being drawn). With threaded rendering
// the builder then starts on the other slot while the device thread draws.
//
// The render-thread event is a manual-reset event: the builder resets it at
// the start of a build, the device thread sets it once it has taken a frame
// over, and the game-update thread builds again only after it saw it set. So
// at most one frame is being built while the other is drawn.
//
// The flip lock guards the two slot numbers and the ready marks; taking and
// choosing a slot under it orders everything the builder wrote into a frame
// before everything the device thread reads from it, and the device
// thread's reads of a frame before the builder's next writes to it. It is a
// renderer lock, taken last in the lock order, and never held while a frame
// is built or drawn.
#pragma once

#include <condition_variable>
#include <mutex>

namespace ZAD {

class FrameExchange {
public:
    static constexpr int kNone = -1;

    // Builder ---------------------------------------------------------------------------
    // Resets the event, chooses the slot to build (0, or 1 while 0 is being
    // drawn; always 0 without threading), clears its ready mark and makes it
    // the frame being built.
    int BeginBuild(bool bThreaded);
    // Marks the frame being built ready (the device thread may take it).
    void MarkReady(int nSlot);

    // Device thread ---------------------------------------------------------------------
    // A frame being built exists and is ready.
    bool IsBuiltFrameReady() const;
    // The frame being built becomes the frame being drawn; with bForget the
    // frame being built is forgotten (the builder chooses again). The slot
    // drawn now, or kNone when nothing was being built.
    int TakeBuiltFrame(bool bForget);
    void ForgetBuiltFrame();
    // Both frames forgotten (frames cleared).
    void Forget();

    int GetBuildingSlot() const;
    int GetRenderingSlot() const;

    // The render-thread event (manual reset) --------------------------------------------
    void SetEvent();
    void ResetEvent();
    // Without waiting.
    bool TestEvent() const;
    // Waits up to nMs; true when set.
    bool WaitEvent(int nMs);

private:
    mutable std::mutex m_FlipLock;
    int m_nBuilding = kNone;
    int m_nRendering = kNone;
    bool m_bReady[2] = {false, false};

    mutable std::mutex m_EventLock;
    std::condition_variable m_EventSignal;
    bool m_bEvent = false;
};

} // namespace ZAD
