// The render queue: the operations one view draws in one pass, sorted,
// grouped into instanced runs and drawn with as few shader, stream and
// state changes as it can.
//
// Per frame: Clear, SetPassIndex, Add for each operation, Prepare, then any
// of DrawOpaque, DrawZPass and DrawAlphaBlended. Add and Clear may run on
// the build thread; Prepare and the draws run on the device thread.
//
// Buckets: one per shader (indexed by the shader's serial), one for
// operations that need blending and one for the depth pre-pass (pass 3).
// Entries are filled from their operation lazily (at Prepare) and sorted
// through an index array that is rebuilt by each sort; the arrays keep
// their capacity between frames. Indexes are 32-bit, so a bucket has no
// practical size limit (16-bit indexes would wrap past 65,536 entries).
//
// Orders: opaque buckets of passes 0, 2 and 3 by (sort key, shader flags,
// viewer distance) ascending; the blended bucket by blend layer descending
// then distance descending (stable); the pre-pass keeps the N largest by
// screen size (zad.ZPassRenderOps); pass 1 keeps the order of adding.
// Grouping moves runs of at least zad.MinRopsToInstance instance-compatible
// entries (same shader, geometry, shader flags and light mask) to the front
// of the order; they are drawn as instanced batches by the method of
// zad.InstancingMethod: 0 the mesh holds copies and constants carry the
// instances, 1 an index stream plus constants, 2 the per-instance data in a
// 0x60000-byte stream written at Prepare (entries that do not fit are drawn
// singly). A run is never longer than the instance limit.
//
// Each entry holds a queued reference on its operation (the owner's queued
// count) from Add until Clear, or until the pre-pass selection drops it;
// the counts change only under the render-queue lock.
#pragma once

#include <cstdint>
#include <vector>

#include "ZAD/device/reRenderDevice.h"
#include "ZAD/device/reVertexBuffer.h"
#include "ZAD/scene/reRenderObj.h"

namespace ZAD {

// The operation called before every non-instanced draw (SetDrawHook).
class IRenderQueueHook {
public:
    virtual ~IRenderQueueHook() = default;
    virtual void OnDraw() = 0;
};

struct RenderQueueEntry {
    VertexBuffer* m_pVertexRecord = nullptr;   // 0
    gfx::VertexBuf* m_pVertices = nullptr;     // 1
    uint32_t m_nStreamOffset = 0;              // 2
    uint32_t m_nStride = 0;                    // 3
    IndexBuffer* m_pIndexRecord = nullptr;     // 4
    VertexBuffer* m_pStreamRecord = nullptr;   // 5
    gfx::IndexBuf* m_pIndices = nullptr;       // 6
    gfx::VertexBuf* m_pStream = nullptr;       // 7
    uint32_t m_nStartIndex = 0;                // 8
    uint32_t m_nIndexCount = 0;                // 9
    uint32_t m_nVertexCount = 0;               // 10
    gfx::Layout* m_pLayout = nullptr;          // 11
    gfx::Layout* m_pInstancedLayout = nullptr; // 12
    IRenderOp* m_pOp = nullptr;                // 13
    Shader* m_pShader = nullptr;               // 14
    Shader* m_pInstancedShader = nullptr;      // 15
    float m_fDistance = 0.0f;                  // 16
    float m_fScreenSize = 0.0f;                // 17
    gfx::Primitive m_Primitive = gfx::Primitive::TriangleList; // 18
    uint64_t m_nSortKey = 0;                   // 19
    bool m_bFilled = false;
};

struct RenderQueueBucket {
    std::vector<RenderQueueEntry> m_Entries;
    std::vector<uint32_t> m_Order;
    int32_t m_nInstanced = 0;
    // Parallel to the order after a sort: a digest of the fields that make
    // two entries instance-compatible, top bit set when the entry may start
    // a run. Grouping compares digests in order instead of visiting the
    // entries; the draw compares the fields themselves before it instances.
    std::vector<uint64_t> m_Digests;
};

// The stream that instanced draws read from stream 1 (a device-lost
// restorer: its buffer is remade for the then current method at a reset).
class InstStreamData : public DeviceLostRestorer {
public:
    static constexpr int32_t kMethod2Capacity = 0x60000;

    InstStreamData();
    ~InstStreamData() override;
    void OnDeviceLost() override;
    bool OnDeviceReset(uint32_t nKindBit) override;
    // Makes the buffer of the current method (none for method 0).
    void Create();
    void Release();

    int32_t m_nMethod = 0;
    int32_t m_nCapacity = 0;
    bool m_bFull = false;
    int32_t m_nWritten = 0;
    int32_t m_nUploaded = 0;
    std::vector<uint8_t> m_Staging;
    VertexBuffer m_Buffer{"InstStream"};
};

class IRenderQueue {
public:
    virtual ~IRenderQueue() = default;
    virtual void SetPassIndex(int32_t nPass) = 0;
    virtual int32_t GetPassIndex() = 0;
    virtual void Clear() = 0;
    virtual void Add(IRenderOp* pOp, bool bFillNow) = 0;
    virtual void DrawOpaque() = 0;
    virtual void DrawZPass() = 0;
    virtual void DrawAlphaBlended() = 0;
    virtual int32_t GetCount() = 0;
    virtual void SetDrawHook(IRenderQueueHook* pHook) = 0;
    virtual void Prepare() = 0;
};

class RenderQueue : public IRenderQueue {
public:
    explicit RenderQueue(int32_t nId);
    ~RenderQueue() override;

    void SetPassIndex(int32_t nPass) override { m_nPass = nPass; }
    int32_t GetPassIndex() override { return m_nPass; }
    void Clear() override;
    void Add(IRenderOp* pOp, bool bFillNow) override;
    void DrawOpaque() override;
    void DrawZPass() override;
    void DrawAlphaBlended() override;
    int32_t GetCount() override { return m_nCount; }
    void SetDrawHook(IRenderQueueHook* pHook) override { m_pHook = pHook; }
    void Prepare() override;

    int32_t GetId() const { return m_nId; }
    // Inspection (tests and statistics).
    const std::vector<RenderQueueBucket>& GetShaderBuckets() const { return m_Buckets; }
    const RenderQueueBucket& GetBlendedBucket() const { return m_Blended; }
    const RenderQueueBucket& GetZPassBucket() const { return m_ZPass; }
    const InstStreamData& GetInstanceStream() const { return m_Stream; }

    // The frame's screen-size factor of texture priorities (set per frame).
    static void SetScreenSizeFactor(float f);
    static float GetScreenSizeFactor();

    // Sorting and grouping of one bucket (exposed for the benchmarks).
    static void SortByKey(RenderQueueBucket& b);
    // The digests of the bucket's order (SortByKey makes them itself).
    static void ComputeDigests(RenderQueueBucket& b);
    static void SortForBlending(RenderQueueBucket& b);
    void Group(RenderQueueBucket& b) const;

private:
    void FillEntry(RenderQueueEntry& e) const;
    void FillAll();
    void EmptyBucket(RenderQueueBucket& b);
    void SelectZPass(int32_t nKeep);
    void WriteInstanceStream();
    int32_t RunLimit(const RenderQueueEntry& e) const;
    bool Compatible(const RenderQueueEntry& a, const RenderQueueEntry& b) const;
    void DrawBucket(RenderQueueBucket& b);

    int32_t m_nId;
    std::vector<RenderQueueBucket> m_Buckets;
    RenderQueueBucket m_Blended;
    RenderQueueBucket m_ZPass;
    int32_t m_nCount = 0;
    int32_t m_nPass = -1;
    IRenderQueueHook* m_pHook = nullptr;
    bool m_bDirty = false;
    InstStreamData m_Stream;
};

// Null when the allocation fails.
IRenderQueue* CreateRenderQueue(int32_t nId);

} // namespace ZAD
