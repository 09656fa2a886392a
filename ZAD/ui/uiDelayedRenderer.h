// The delayed debug renderer: debug shapes requested where no batch may be
// drawn (another thread, or while a scene, the map or a render object is
// being prepared) are queued as small records and drawn later on the device
// thread with debug drawing (uiDebugDraw.h).
//
// Two lists under one lock: one is current (drawn by Render), the other is
// filled. A push from the device thread while rendering is threaded goes to
// the current list (it is drawn in this frame); every other push goes to
// the other list. Swap, at the end of every frame, empties the current list
// and makes the other one current, so a shape pushed by the game side
// during frame n is drawn in frame n + 1 and gone after it.
//
// Render merges consecutive records of the same kind and depth flags into
// one line-list batch of up to 2048 vertices.
#pragma once

#include <cstdint>
#include <vector>

#include "Platform/Gfx/gfxMath.h"
#include "Platform/ptSync.h"

namespace ZAD {

class IDebugRenderable {
public:
    virtual ~IDebugRenderable() = default;
    virtual void Render() = 0;
};

struct DelayedShape {
    enum Kind : int32_t { kBox = 0, kSphere = 1, kOrientedBox = 2, kCross = 3, kAxes = 4 };
    int32_t m_nKind = kBox;
    float m_Values[6] = {};
    gfx::Mat4 m_Matrix;
    uint32_t m_nColor = 0xFFFFFFFFu;
    uint8_t m_nDepthWrite = 0;
    uint8_t m_nDepthTest = 1;
};

class DelayedRenderer : public IDebugRenderable {
public:
    static constexpr int32_t kMaxBatchVertices = 2048;

    // Appends with the lock held by the caller (the Add operations).
    void Push(const DelayedShape& shape);

    void AddBox(float x0, float y0, float z0, float x1, float y1, float z1, uint32_t nColor);
    void AddSphere(float x, float y, float z, float fRadius);
    void AddSphereRed(float x, float y, float z, float fRadius);
    void AddOrientedBox(const gfx::Vec3& a, const gfx::Vec3& b, const gfx::Mat4& m);
    void AddOrientedBoxRed(const gfx::Vec3& a, const gfx::Vec3& b, const gfx::Mat4& m);
    void AddAxes(const gfx::Mat4& m, float fLength, bool bDepthTest);

    // End of every frame: empties the current list and makes the other one
    // current.
    void Swap();
    // Draws the current list (device thread).
    void Render() override;

    // Tests: the sizes of the current and the other list.
    size_t CurrentCount();
    size_t PendingCount();
    // Tests: the threaded-rendering answer the push rule uses (default:
    // the engine's).
    static void SetThreadedOverride(int nThreaded);

private:
    void Add(const DelayedShape& shape);

    std::vector<DelayedShape> m_Lists[2];
    int m_nCurrent = 0;
};

// The one instance, made on the first call.
DelayedRenderer* GetDelayedRenderer();
// The lock guarding both lists.
Platform::CriticalSection& DelayedRendererLock();

} // namespace ZAD
