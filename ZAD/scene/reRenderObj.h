// Render objects and render operations: everything the renderer draws.
//
// A render object (IRenderObj) knows its world transform and bounds and
// owns one or more render operations (IRenderOp), the units a render queue
// (reRenderQueue.h) sorts and draws. Mesh-like classes derive from both
// interfaces (the object is its own single operation); others own nested
// operations. The object core sees a render object only through
// ZOK::IRenderObj, the base of IRenderObj.
//
// An operation resolves its four pass shaders from its material for the
// object's shader flags: pass 0 the material's shader, pass 1 the shader for
// the flags without 0x10 (reflection), passes 2 and 3 the pass-0 shader's
// shadow-map and depth-only variants; each with an instanced twin when the
// material has an instanced variant. Up to ten named parameters bind
// caller-owned values by name; their handles are looked up once per shader
// (ResolvePassParams) and again when the engine's shader generation moves
// (CheckShaderReload).
//
// Sort key: two 32-bit halves of folded buffer identities and start
// offsets (ComputeSortKey); equal keys usually mean equal geometry, which
// the queue checks field by field before it instances.
//
// Threads: the device thread draws frame N while the build thread (with
// threaded rendering) prepares frame N + 1. Values the build side writes
// and the device side reads exist twice and are chosen by the frame parity:
// the device thread uses copy [parity], every other thread copy
// [1 - parity]; FlipFrameParity runs once per frame at frame begin. Changes
// that need the device thread (a shader that must still be compiled, a
// world matrix of an object a queue still holds) go to the deferred command
// lists (reDeferredLists.h). The queued count changes only under the
// render-queue lock (GetRenderQueueLock).
#pragma once

#include <atomic>
#include <cstdint>

#include "Platform/Gfx/gfxDevice.h"
#include "Platform/ptSync.h"
#include "ZAD/device/reMath.h"
#include "ZAD/shaders/reShader.h"
#include "ZOK/objects/geRenderObj.h"
#include "ZUB/core/crRefCounted.h"
#include "ZUB/core/crString.h"

namespace ZAD {

class IRenderQueue;
class IRenderObj;
class IMesh;
class IRenderAnim;
class Material;
class VertexBuffer;
class IndexBuffer;

// Class tags (IRenderObj::GetTypeId).
enum RenderObjTypeId : int32_t {
    kRoGameRenderObj = 0x6A4E,
    kRoStaticMesh = 0x9DAD,
    kRoVertexMesh = 0x1111,
    kRoSkinMesh = 0x9C1,
    kRoGrannyRenderObj = 0x5A31,
    kRoParticles = 0x2A9,
    kRoTrail = 0x2BA,
    kRoTerrainDecal = 0x2BB,
    kRoGrass = 0x3F8A,
};

constexpr uint32_t kInitialShaderFlags = 0x40000000u;
constexpr int kRenderPasses = 4;
constexpr uint32_t kMaxOpParams = 10;

// Frame parity ------------------------------------------------------------------------------
int GetFrameParity();
// The device thread's frame begin, once per frame.
void FlipFrameParity();
// The per-frame copy the calling thread uses: [parity] on the device thread,
// [1 - parity] elsewhere.
int GetThreadParityIndex();

// The lock every queue takes around the queued counts (one for all queues).
Platform::CriticalSection& GetRenderQueueLock();

// Render objects alive (constructed, not yet destroyed).
int GetLiveRenderObjectCount();

// 16 bits of a 64-bit value: the four 16-bit words xor-ed together. Buffer
// identities are pointers; the fold keeps the key's layout on 64-bit
// builds.
uint32_t FoldKeyPart(uint64_t x);

// The toggled-bit mask of light slots: bit (v mod 64) for every index v,
// toggled (two indices 64 apart cancel).
uint64_t LightMaskOf(const int32_t* pSlots, int nSlots);

// The per-draw hook of an operation, called before every draw of it.
class IRenderObjCallback {
public:
    virtual ~IRenderObjCallback() = default;
    virtual void OnPreDraw(Shader* pShader, Material* pMaterial) = 0;
};

// One named parameter of an operation: a caller-owned value bound by name.
struct OpShaderParam {
    ZUB::InternedStr m_Name;            // the interned empty string when free
    const void* m_pValue = nullptr;
    int32_t m_nKind = 0;                // 0 float, 1 float4, 2 matrix, 3 int
    ParamHandle m_hShader[kRenderPasses] = {};
    ParamHandle m_hInstanced[kRenderPasses] = {};
    int32_t m_nDirty = 0;
};

class IRenderOp {
public:
    IRenderOp();
    // Mesh-like classes destroy their owning object here.
    virtual ~IRenderOp();
    IRenderOp(const IRenderOp&) = delete;
    IRenderOp& operator=(const IRenderOp&) = delete;

    // Binds world matrix, material and named parameters for a single draw.
    virtual void BindShaderConstants(Shader* pShader, int nPass) = 0;
    // Once per pass of an instanced run, before the instances.
    virtual void BeginPassHook(Shader* pShader, int nPass, int nUnused);
    // Adds this operation as one instance to the shader's batch.
    virtual void BindInstanceParams(Shader* pShader, int nPass);
    // Instancing method 2: nVectors float4 values into the stream.
    virtual void WriteInstanceData(float* pDestination, int nVectors);
    // Once per pass of an instanced run, after the instances.
    virtual void OpHookB(Shader* pShader);
    virtual void GetDrawParams(uint32_t& nVertices, IndexBuffer*& pIndices, uint32_t& nStartIndex,
                               uint32_t& nIndexCount, gfx::Primitive& kind) = 0;
    // The vertex range and the frame number f: the stream starts f x stride
    // bytes further (vertex-animated meshes).
    virtual void GetBuffers(VertexBuffer*& pVertices, uint32_t& nFrame) = 0;
    // A second stream (stream 2); none in every class so far.
    virtual void GetInstanceStream(VertexBuffer*& pStream);
    virtual gfx::Layout* GetVertexDeclaration(int nPass, int nInstanced) = 0;
    virtual void GetSortKey(uint64_t& nKey) = 0;
    virtual uint32_t GetInstanceCopyCount() = 0;
    // Raise and lower the owner's queued count (render-queue lock held).
    virtual void AddQueueRef() = 0;
    virtual void ReleaseQueueRef() = 0;
    // Stores the material and switches to the stored flags; a switch that
    // must wait for the device thread defers (owner, material).
    virtual void SetMaterial(Material* pMaterial, IRenderObj* pOwner, Material* pDeferred);
    virtual bool SetShaderFlags(uint32_t nFlags);
    virtual bool NeedsBlending() = 0;

    // Ignored when ten parameters are set or the name is taken.
    void AddParam(const char* szName, int32_t nKind, const void* pValue);
    void ResolvePassParams(int nPass);
    // Algorithms of the key: vertex-buffer and index-buffer identities and
    // starts, the vertex offset a and the index offset b.
    void ComputeSortKey(const VertexBuffer* pVertices, const IndexBuffer* pIndices, uint32_t a, uint32_t b);
    void SetLightMask(const int32_t* pSlots, int nSlots) { m_nLightMask = LightMaskOf(pSlots, nSlots); }
    float GetViewerDistance() const { return m_fViewerDistance[GetThreadParityIndex()]; }
    void SetViewerDistance(float f) { m_fViewerDistance[GetThreadParityIndex()] = f; }
    // The named parameters as the shader binding takes them, for a pass of
    // the plain (or instanced) shader; returns the count.
    int GetNamedParams(NamedShaderParam* pOut, bool bInstanced) const;
    // The base binding of a single draw: world matrix, material, named
    // parameters of the pass.
    void BindObjectParams(Shader* pShader, int nPass, const gfx::Mat4& world);
    Shader* GetShader(int nPass) const { return m_pShaders[nPass & 3]; }
    Shader* GetInstancedShader(int nPass) const { return m_pInstanced[nPass & 3]; }

    int32_t m_nEnabled = 1;
    uint32_t m_nParams = 0;
    Material* m_pMaterial = nullptr;
    uint32_t m_nShaderFlags = kInitialShaderFlags;
    float m_fSquaredRadius = 0.0f;
    uint64_t m_nSortKey = 0;
    Shader* m_pShaders[kRenderPasses] = {};
    Shader* m_pInstanced[kRenderPasses] = {};
    OpShaderParam m_Params[kMaxOpParams];
    uint8_t m_nStatus0 = 0;
    uint8_t m_nBlendLayer = 1;
    uint8_t m_nStatus2 = 1;
    uint64_t m_nLightMask = 0;
    float m_fViewerDistance[2] = {0.0f, 0.0f};
    IRenderObjCallback* m_pCallback = nullptr;

private:
    bool SwitchShaders(uint32_t nFlags);

    // What the pass shaders held were last looked up for: the material, the
    // shader variants of the flags (the plain one in the low half, the
    // reflection's in the high half) and the shader generation. An object
    // seen by the main view and the shadow view gets flags that differ in
    // bits no variant reads every frame; the shaders it holds stand then.
    Material* m_pSwitchedMaterial = nullptr;
    uint32_t m_nSwitchedVariants = 0;
    uint32_t m_nSwitchedGeneration = 0;
};

class IRenderObj : public ZOK::IRenderObj {
public:
    IRenderObj();
    ~IRenderObj() override;

    // The object core's queries (nothing by default).
    void GetSpotTransform(int nSpot, ZUB::Point& out, int nTime) override;

    virtual void SetMesh(const ZUB::RCPtr<IMesh>& pMesh) = 0;
    virtual void SetVertexAnim(IRenderAnim* pAnim, int nStart);
    // Channel nChannel (0 the base channel, 1-7 the extra ones) plays its
    // record's state with pAnim (none: the channel stops) from nNow; a
    // restart fades the previous animation out over nCrossfadeMs.
    virtual void SetSkeletalAnim(int nChannel, const ZOK::AnimChannel* pRecord, IRenderAnim* pAnim, int32_t nNow,
                                 int32_t nCrossfadeMs, bool bRestart);
    virtual void SetTime(int32_t nTimeMs);
    virtual void SetAnimSpeed(int32_t nPercent);
    // Passes the material to the operations' SetMaterial.
    virtual void SetMaterial(Material* pMaterial) = 0;
    // Adds each operation (fill-now false); true.
    virtual bool AddToQueue(IRenderQueue* pQueue) = 0;
    // World sphere from the local one and the world matrix.
    virtual void UpdateBounds();
    virtual void RefreshDrawOpacity();
    virtual void UpdatePose();
    virtual void CheckShaderReload();
    virtual int32_t GetAnimLength();
    virtual void HookA();
    virtual void HookB();
    virtual void HookC();
    // True keeps the object out of the shadow-caster queue.
    virtual bool GetOptionalFlag() = 0;
    virtual int HasOptionFlagA() = 0;
    virtual int HasOptionFlagB() = 0;
    // Local centre (3 floats) and radius, metres. The game side's form (the
    // sphere as drawn, out parameters) stays visible beside it.
    using ZOK::IRenderObj::GetBoundingSphere;
    virtual const float* GetBoundingSphere() = 0;
    // Local min and max (6 floats), metres.
    virtual const float* GetLocalBox() = 0;
    // Switches every operation; a switch that must wait for the device
    // thread defers (object, flags) and keeps the stored flags.
    virtual void SetShaderFlags(uint32_t nFlags);
    virtual int32_t FindBone(const char* szName);
    virtual void GetBoneMatrix(int32_t nBone, gfx::Mat4& out);
    // The operations the object draws with; GetRenderOp answers null for an
    // index at or past the count (an object that refused its mesh has none).
    virtual uint32_t GetRenderOpCount() = 0;
    virtual IRenderOp* GetRenderOp(uint32_t nIndex) = 0;
    virtual void SetOpacity(float f) { m_fOpacity = f; }
    virtual float GetOpacity() { return m_fOpacity; }
    virtual float GetDrawOpacity() = 0;
    virtual bool IsAlphaBlended() = 0;
    virtual void SetLodIndex(int32_t n) { m_nLodIndex = n; }
    virtual int32_t GetLodIndex() { return m_nLodIndex; }
    virtual int32_t GetTypeId() = 0;

    // Over all operations.
    void AddOpsParam(const char* szName, int32_t nKind, const void* pValue);
    void SetOpsShaderData(IRenderObjCallback* pCallback);
    void SetOpsViewerDistance(float f);
    void SetOpsSquaredRadius(float f);
    void ResolveAllPassParams();
    // Off the device thread while a queue holds the object: deferred to the
    // device thread's drain; else at once.
    void UpdateWorldMatrix();
    // The drain's form: the matrix from the transform now.
    void RebuildWorldMatrix() { m_Transform.ToMatrix(m_World); }

    uint32_t m_nShaderGeneration;
    int32_t m_nEnabled = 1;
    Frame m_Transform;
    float m_Sphere[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    uint32_t m_nShaderFlags = kInitialShaderFlags;
    float m_fOpacity = 1.0f;
    int32_t m_nLodIndex = -1;
    int32_t m_nCollectorIndex = -1;
    int32_t m_nLastViewFrame = 0;
    std::atomic<int32_t> m_nQueued{0};
    float m_fViewDetail = 0.0f;
    uint32_t m_nCollectionStamp = 1;
    gfx::Mat4 m_World;
    uint32_t m_nGameFlags = 0;
    int32_t m_nLastUpdateFrame = 0;
};

} // namespace ZAD
