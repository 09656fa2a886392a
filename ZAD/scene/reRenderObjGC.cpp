/*
 * Keeps render objects in two swap-remove lists, destroys them when they fall idle, and holds
 * entity debug draws back for the device thread. Register and RegisterRenderObj append an entry
 * and store its position in the render object; Collect and CollectIdle remove entries through
 * CollectObjectAt and CollectRenderObjAt, which unlink before they destroy. One index field serves
 * both lists, so a render object can be registered in only one of them at a time. The debug
 * requests wait in two halves picked by a parity, under a lock of their own.
 */
#include "ZAD/scene/reRenderObjGC.h"

#include <mutex>

#include "ZAD/scene/reRenderObj.h"
#include "ZOK/objects/geObject.h"

namespace ZAD {

namespace {

RenderObjGCHooks g_Hooks;

using Lock = std::lock_guard<Platform::CriticalSection>;

// The downcast is unchecked, so a tracked game object must hold a ZAD::IRenderObj or null.
IRenderObj* RenderObjOf(ZOK::GameObject* p) { return static_cast<IRenderObj*>(p->GetRenderObj()); }

bool IsFinishedParticles(IRenderObj* p)
{
    return p->GetTypeId() == kRoParticles && g_Hooks.m_pfnIsParticleSystemFinished &&
           g_Hooks.m_pfnIsParticleSystemFinished(p);
}

// Entries a sweep examines of a list of n.
int32_t SweepCount(size_t n, int32_t nDivisor) { return n <= 64 ? int32_t(n) : int32_t(n) / nDivisor + 63; }

struct DebugModule {
    Platform::CriticalSection m_Lock;
    int m_nParity = 0;
    std::vector<EntityDebugRequest> m_Halves[2];
    EntityDebugDrawer m_Drawer;
};

DebugModule& Debug()
{
    static DebugModule s_Module;
    return s_Module;
}

} // namespace

Platform::CriticalSection& GetRenderObjGCLock()
{
    static Platform::CriticalSection s_Lock;
    return s_Lock;
}

void SetRenderObjGCHooks(const RenderObjGCHooks& hooks) { g_Hooks = hooks; }

RenderObjGC::RenderObjGC() : ZUB::StatsSender(900) {}

RenderObjGC::~RenderObjGC() { Collect(); }

void RenderObjGC::Register(ZOK::GameObject* pObject, IRenderObj* pRenderObj)
{
    Lock lock(GetRenderObjGCLock());
    if (!pRenderObj || pRenderObj->m_nCollectorIndex != -1)
        return;
    pRenderObj->m_nCollectorIndex = int32_t(m_Objects.size());
    m_Objects.push_back(pObject);
}

void RenderObjGC::Unlink(IRenderObj* pRenderObj)
{
    Lock lock(GetRenderObjGCLock());
    if (!pRenderObj)
        return;
    const int32_t n = pRenderObj->m_nCollectorIndex;
    // An index that belongs to the other list fails this comparison, so a call for the wrong list
    // changes nothing.
    if (n < 0 || size_t(n) >= m_Objects.size() || RenderObjOf(m_Objects[size_t(n)]) != pRenderObj)
        return;
    m_Objects[size_t(n)] = m_Objects.back();
    m_Objects.pop_back();
    // When the removed entry was the last one, n now equals the size and nothing has moved.
    if (size_t(n) < m_Objects.size())
        if (IRenderObj* pMoved = RenderObjOf(m_Objects[size_t(n)]))
            pMoved->m_nCollectorIndex = n;
    pRenderObj->m_nCollectorIndex = -1;
}

void RenderObjGC::RegisterRenderObj(IRenderObj* pRenderObj)
{
    Lock lock(GetRenderObjGCLock());
    if (!pRenderObj || pRenderObj->m_nCollectorIndex != -1)
        return;
    pRenderObj->m_nCollectorIndex = int32_t(m_RenderObjs.size());
    m_RenderObjs.push_back(pRenderObj);
}

void RenderObjGC::UnlinkRenderObj(IRenderObj* pRenderObj)
{
    Lock lock(GetRenderObjGCLock());
    if (!pRenderObj)
        return;
    const int32_t n = pRenderObj->m_nCollectorIndex;
    if (n < 0 || size_t(n) >= m_RenderObjs.size() || m_RenderObjs[size_t(n)] != pRenderObj)
        return;
    m_RenderObjs[size_t(n)] = m_RenderObjs.back();
    m_RenderObjs.pop_back();
    if (size_t(n) < m_RenderObjs.size())
        m_RenderObjs[size_t(n)]->m_nCollectorIndex = n;
    pRenderObj->m_nCollectorIndex = -1;
}

// Does not go through Unlink, because the game object may have lost its render object and then
// there is no index to look up. The index is reset and the list closed up first, so an Unlink from
// the destructor finds nothing left to do.
void RenderObjGC::CollectObjectAt(size_t nIndex)
{
    ZOK::GameObject* g = m_Objects[nIndex];
    if (IRenderObj* r = RenderObjOf(g))
        r->m_nCollectorIndex = -1;
    m_Objects[nIndex] = m_Objects.back();
    m_Objects.pop_back();
    if (nIndex < m_Objects.size())
        if (IRenderObj* pMoved = RenderObjOf(m_Objects[nIndex]))
            pMoved->m_nCollectorIndex = int32_t(nIndex);
    // Destroys the render object; the render-changed flag is cleared too.
    g->SetRenderObj(nullptr);
    g->ClearFlags(ZOK::kGofRebuildRenderObj);
}

void RenderObjGC::CollectRenderObjAt(size_t nIndex)
{
    IRenderObj* r = m_RenderObjs[nIndex];
    // Unlinked while the object can still be read. This takes the collector lock a second time, so
    // the lock has to be recursive.
    UnlinkRenderObj(r);
    if (g_Hooks.m_pfnRemoveFromPatchTree)
        g_Hooks.m_pfnRemoveFromPatchTree(r);
    delete r;
}

void RenderObjGC::Collect()
{
    Lock lock(GetRenderObjGCLock());
    while (!m_Objects.empty())
        CollectObjectAt(0);
    while (!m_RenderObjs.empty())
        CollectRenderObjAt(0);
    m_nObjectCursor = 0;
    m_nRenderObjCursor = 0;
}

void RenderObjGC::CollectIdle(int32_t nFrame)
{
    Lock lock(GetRenderObjGCLock());
    m_nLastExamined = 0;
    // With 6400 objects the sweep examines 6400 / 32 + 63 = 263 entries.
    for (int32_t k = SweepCount(m_Objects.size(), 32); k > 0 && !m_Objects.empty(); --k) {
        if (size_t(m_nObjectCursor) >= m_Objects.size())
            m_nObjectCursor = 0;
        // The cursor moves on before a possible removal, so an element swapped into place i waits
        // for the next lap.
        const size_t i = size_t(m_nObjectCursor++);
        ++m_nLastExamined;
        IRenderObj* r = RenderObjOf(m_Objects[i]);
        // An object last viewed in frame 100 stays through frame 300 and can go from frame 301 on.
        // An entry whose render object is already gone is dropped too.
        if (!r || r->m_nLastViewFrame + kIdleFrames < nFrame || IsFinishedParticles(r))
            CollectObjectAt(i);
    }
    for (int32_t k = SweepCount(m_RenderObjs.size(), 8); k > 0 && !m_RenderObjs.empty(); --k) {
        if (size_t(m_nRenderObjCursor) >= m_RenderObjs.size())
            m_nRenderObjCursor = 0;
        const size_t i = size_t(m_nRenderObjCursor++);
        ++m_nLastExamined;
        IRenderObj* r = m_RenderObjs[i];
        const int32_t nLast = r->m_nLastViewFrame;
        // A last view frame of 0 exempts the object from the idle rule. A finished particle system
        // goes more than ten frames after the stored frame, even if that is 0.
        if ((nLast != 0 && nLast + kIdleFrames < nFrame) || (IsFinishedParticles(r) && nLast + 10 < nFrame))
            CollectRenderObjAt(i);
    }
}

int32_t RenderObjGC::GetObjectCount()
{
    Lock lock(GetRenderObjGCLock());
    return int32_t(m_Objects.size());
}

int32_t RenderObjGC::GetRenderObjCount()
{
    Lock lock(GetRenderObjGCLock());
    return int32_t(m_RenderObjs.size());
}

void SetEntityDebugDrawer(const EntityDebugDrawer& drawer)
{
    Lock lock(Debug().m_Lock);
    Debug().m_Drawer = drawer;
}

void DrawEntityDebug(IRenderObj* pGameRenderObj, bool bDeferred)
{
    DebugModule& m = Debug();
    if (bDeferred) {
        Lock lock(m.m_Lock);
        EntityDebugRequest r;
        r.m_nKind = 2;
        r.m_pRenderObj = pGameRenderObj;
        // With parity 0 the request enters half 0; after the flip to 1, DrawQueuedEntityDebug
        // takes half 1 - 1 = 0. Only the pointer is stored, so the render object must live until
        // then.
        m.m_Halves[m.m_nParity].push_back(r);
        return;
    }
    if (m.m_Drawer.m_pfnDrawEntity)
        m.m_Drawer.m_pfnDrawEntity(pGameRenderObj);
}

void FlipEntityDebugParity()
{
    Lock lock(Debug().m_Lock);
    Debug().m_nParity ^= 1;
}

void DrawQueuedEntityDebug()
{
    DebugModule& m = Debug();
    std::vector<EntityDebugRequest> work;
    EntityDebugDrawer drawer;
    {
        Lock lock(m.m_Lock);
        // The swap empties the half under the lock, and drawing runs without it, so a callback can
        // queue new requests.
        work.swap(m.m_Halves[1 - m.m_nParity]);
        drawer = m.m_Drawer;
    }
    for (const EntityDebugRequest& r : work) {
        switch (r.m_nKind) {
        case 0:
        case 1:
            if (drawer.m_pfnDrawSurfaces)
                drawer.m_pfnDrawSurfaces(r.m_pObject, r.m_nSurfaceType, r.m_nKind == 1);
            break;
        case 2:
            if (drawer.m_pfnDrawEntity)
                drawer.m_pfnDrawEntity(r.m_pRenderObj);
            break;
        default: break;
        }
    }
}

int32_t GetQueuedEntityDebugCount(int nHalf)
{
    Lock lock(Debug().m_Lock);
    return int32_t(Debug().m_Halves[nHalf & 1].size());
}

} // namespace ZAD
