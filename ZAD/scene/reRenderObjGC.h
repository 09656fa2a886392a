// The render-object collector: render objects are made lazily when a view
// first needs them and nothing in the game logic deletes them; the
// collector tracks every one the renderer made and deletes those no view
// took for 200 frames, finished particle systems, and - when the world
// changes, entities are reloaded or the engine shuts down - all of them.
//
// Two unordered lists: game objects whose game render objects it tracks,
// and render objects filed directly in the terrain patch tree. A render
// object keeps its position in its list in its collector index (-1 = not
// registered); removal swaps the last element into the freed place. The
// incremental sweep (CollectIdle) examines a bounded number of entries per
// frame from a round-robin cursor: all of up to 64, else 1/32 of the object
// list plus 63 and 1/8 of the render-object list plus 63.
//
// The collector lock is one recursive lock of the program (Collect holds it
// while destructors call Unlink); it is a renderer lock, taken after the
// game, map and terrain locks.
//
// Also here: the double-buffered requests of entity debug drawing. Requests
// made off the device thread go to half [parity]; the frame begin flips the
// parity and the frame end draws half [1 - parity] and empties it.
#pragma once

#include <cstdint>
#include <vector>

#include "Platform/ptSync.h"
#include "ZUB/core/crStats.h"

namespace ZOK {
class GameObject;
}

namespace ZAD {

class IRenderObj;

Platform::CriticalSection& GetRenderObjGCLock();

// What the collector needs of other renderer parts: removal from the
// terrain patch tree, and whether a particle-system render object (class
// tag 0x2A9) has no live particles left. Unset hooks do nothing / answer
// false.
struct RenderObjGCHooks {
    void (*m_pfnRemoveFromPatchTree)(IRenderObj* pObject) = nullptr;
    bool (*m_pfnIsParticleSystemFinished)(IRenderObj* pObject) = nullptr;
};
void SetRenderObjGCHooks(const RenderObjGCHooks& hooks);

class RenderObjGC : public ZUB::StatsSender {
public:
    static constexpr int32_t kIdleFrames = 200;

    RenderObjGC();
    ~RenderObjGC() override;

    // Game objects whose render object is a game render object; nothing when
    // the render object is registered already.
    void Register(ZOK::GameObject* pObject, IRenderObj* pRenderObj);
    void Unlink(IRenderObj* pRenderObj);
    // Render objects filed in the patch tree without a game object.
    void RegisterRenderObj(IRenderObj* pRenderObj);
    void UnlinkRenderObj(IRenderObj* pRenderObj);
    // Destroys everything tracked; game objects lose their render object.
    void Collect();
    // The bounded sweep of frame nFrame.
    void CollectIdle(int32_t nFrame);

    int32_t GetObjectCount();
    int32_t GetRenderObjCount();
    // Entries CollectIdle examined in its last call (statistics and tests).
    int32_t GetLastExamined() const { return m_nLastExamined; }

    int GetStats(float, void*, int, char*, int) override { return 0; }

private:
    void CollectObjectAt(size_t nIndex);
    void CollectRenderObjAt(size_t nIndex);

    std::vector<ZOK::GameObject*> m_Objects;
    std::vector<IRenderObj*> m_RenderObjs;
    int32_t m_nObjectCursor = 0;
    int32_t m_nRenderObjCursor = 0;
    int32_t m_nLastExamined = 0;
};

// Entity debug drawing ------------------------------------------------------------------------

struct EntityDebugRequest {
    int32_t m_nKind = 0; // 0 surfaces as lines, 1 filled, 2 the object's collision shapes
    IRenderObj* m_pRenderObj = nullptr;
    ZOK::GameObject* m_pObject = nullptr;
    int32_t m_nSurfaceType = 0;
};

// The drawing the requests stand for (the debug-drawing layer installs it).
struct EntityDebugDrawer {
    void (*m_pfnDrawEntity)(IRenderObj* pGameRenderObj) = nullptr;
    void (*m_pfnDrawSurfaces)(ZOK::GameObject* pObject, int32_t nSurfaceType, bool bFilled) = nullptr;
};
void SetEntityDebugDrawer(const EntityDebugDrawer& drawer);

// Deferred: appends {2, object} to half [parity]; else draws at once.
void DrawEntityDebug(IRenderObj* pGameRenderObj, bool bDeferred);
// The device thread's frame begin.
void FlipEntityDebugParity();
// The frame end: draws half [1 - parity] in order and empties it.
void DrawQueuedEntityDebug();
int32_t GetQueuedEntityDebugCount(int nHalf);

} // namespace ZAD
