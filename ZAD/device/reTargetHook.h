// The render device's per-target hook: a helper object attached to the
// device is told after the viewport or the render target changed (the
// frame's device setup, the sky's pinned depth range), so that it can
// follow them. Device thread.
#pragma once

namespace ZAD {

class ITargetHook {
public:
    virtual ~ITargetHook() = default;
    virtual void OnTargetChanged() = 0;
};

// The attached helper (null: none).
void SetTargetHook(ITargetHook* pHook);
ITargetHook* GetTargetHook();
// Tells the attached helper; nothing without one.
void CallTargetHook();

} // namespace ZAD
