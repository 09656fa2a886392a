// The frame-pass registry, the world's frame hooks and the frame clock (see
// reFramePasses.h).
#include "ZAD/scene/reFramePasses.h"

#include <time.h>

#include <algorithm>
#include <vector>

#include "ZUB/core/crSystem.h"

namespace ZAD {

namespace {

// Does no range check of its own: callers test nSlot against kFrameSlotCount first, or the index
// would run past the array.
std::vector<IFramePass*>& Passes(int nSlot)
{
    static std::vector<IFramePass*> s_Passes[kFrameSlotCount];
    return s_Passes[nSlot];
}

FrameWorldHooks g_WorldHooks;

class SystemClock : public IFrameClock {
public:
    uint32_t NowMs() override { return ZUB::GetTickCount(); }
    void SleepMs(uint32_t nMs) override
    {
        // tv_nsec must stay below one second, hence the split: 1500 ms becomes 1 s and 500000000
        // ns.
        timespec ts{time_t(nMs / 1000), long(nMs % 1000) * 1000000L};
        nanosleep(&ts, nullptr);
    }
};
SystemClock g_SystemClock;
IFrameClock* g_pClock = &g_SystemClock;

} // namespace

void AddFramePass(int nSlot, IFramePass* pPass)
{
    if (nSlot < 0 || nSlot >= kFrameSlotCount || !pPass)
        return;
    std::vector<IFramePass*>& v = Passes(nSlot);
    if (std::find(v.begin(), v.end(), pPass) == v.end())
        v.push_back(pPass);
}

void RemoveFramePass(int nSlot, IFramePass* pPass)
{
    if (nSlot < 0 || nSlot >= kFrameSlotCount)
        return;
    std::vector<IFramePass*>& v = Passes(nSlot);
    v.erase(std::remove(v.begin(), v.end(), pPass), v.end());
}

bool HasFramePass(int nSlot) { return nSlot >= 0 && nSlot < kFrameSlotCount && !Passes(nSlot).empty(); }

void CallFramePasses(int nSlot, RenderView& view)
{
    if (nSlot < 0 || nSlot >= kFrameSlotCount)
        return;
    // Walks the live list without a lock or copy, so a pass that adds or removes passes of this
    // slot from OnFramePass would invalidate the iteration.
    for (IFramePass* p : Passes(nSlot))
        p->OnFramePass(nSlot, view);
}

// Replaces the whole struct: a caller setting one hook copies the current set first, or the others
// fall back to null.
void SetFrameWorldHooks(const FrameWorldHooks& hooks) { g_WorldHooks = hooks; }
const FrameWorldHooks& GetFrameWorldHooks() { return g_WorldHooks; }

void SetFrameClock(IFrameClock* pClock) { g_pClock = pClock ? pClock : &g_SystemClock; }
IFrameClock& GetFrameClock() { return *g_pClock; }

} // namespace ZAD
