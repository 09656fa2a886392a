#include "ZAD/scene/reFrameHooks.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <vector>


namespace ZAD {

namespace {

// Both registries change only at start-up and shutdown; the lock keeps a
// late registration from another thread safe all the same.
std::mutex s_HookLock;

// Made on first use and kept to the end, so hooks destroyed late (statics
// of other files) still find it.
std::set<IRenderHook*>& RenderHooks()
{
    static auto* s_pHooks = new std::set<IRenderHook*>;
    return *s_pHooks;
}

std::vector<IFrameHooks*>& FrameHooks()
{
    static std::vector<IFrameHooks*> s_Hooks;
    return s_Hooks;
}

template <class Call>
void ForEachFrameHook(Call call)
{
    std::vector<IFrameHooks*> hooks;
    {
        std::lock_guard<std::mutex> lock(s_HookLock);
        hooks = FrameHooks();
    }
    for (IFrameHooks* p : hooks)
        call(p);
}

} // namespace

IRenderHook::~IRenderHook()
{
    std::lock_guard<std::mutex> lock(s_HookLock);
    RenderHooks().erase(this);
}

void AddRenderHook(IRenderHook* pHook)
{
    if (!pHook)
        return;
    std::lock_guard<std::mutex> lock(s_HookLock);
    RenderHooks().insert(pHook);
}

void CallRenderHooks(int nPhase)
{
    std::vector<IRenderHook*> hooks;
    {
        std::lock_guard<std::mutex> lock(s_HookLock);
        hooks.assign(RenderHooks().begin(), RenderHooks().end());
    }
    for (IRenderHook* p : hooks)
        p->OnRender(nPhase);
}

IFrameHooks::IFrameHooks()
{
    std::lock_guard<std::mutex> lock(s_HookLock);
    FrameHooks().push_back(this);
}

IFrameHooks::~IFrameHooks()
{
    std::lock_guard<std::mutex> lock(s_HookLock);
    std::vector<IFrameHooks*>& hooks = FrameHooks();
    hooks.erase(std::remove(hooks.begin(), hooks.end(), this), hooks.end());
}

void CallBeforeFrameHooks()
{
    ForEachFrameHook([](IFrameHooks* p) { p->BeforeFrame(); });
}

void CallAfterFrameHooks()
{
    ForEachFrameHook([](IFrameHooks* p) { p->AfterFrame(); });
}

} // namespace ZAD
