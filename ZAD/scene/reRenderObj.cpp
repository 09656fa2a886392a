/*
 * Holds the shared base of drawable objects and of the operations they draw with. An object
 * forwards flags, parameters and distances to its operations; an operation keeps plain and
 * instanced shaders for the main, reflection, shadow and depth passes, with the parameter handles
 * that go with them. Other threads prepare while the device thread draws, so changes that could
 * pull shaders or a matrix from under a running draw are refused or put on the deferred lists.
 */
#include "ZAD/scene/reRenderObj.h"

#include <cstring>

#include "ZAD/device/reRenderDevice.h"
#include "ZAD/device/reVertexBuffer.h"
#include "ZAD/scene/reDeferredLists.h"
#include "ZAD/shaders/reMaterial.h"
#include "ZAD/shaders/reShader.h"
#include "ZAD/shaders/reShaderKey.h"

namespace ZAD {

namespace {

std::atomic<int> g_nFrameParity{0};
std::atomic<int> g_nLiveRenderObjects{0};

} // namespace

int GetFrameParity() { return g_nFrameParity.load(std::memory_order_acquire); }

void FlipFrameParity() { g_nFrameParity.fetch_xor(1, std::memory_order_acq_rel); }

// At a given parity the two sides get opposite indices: at parity 0 the device thread uses 0 and
// other threads 1, and a flip swaps them.
int GetThreadParityIndex()
{
    const int n = GetFrameParity();
    return RenderDevice::IsDeviceThread() ? n : 1 - n;
}

Platform::CriticalSection& GetRenderQueueLock()
{
    static Platform::CriticalSection s_Lock;
    return s_Lock;
}

int GetLiveRenderObjectCount() { return g_nLiveRenderObjects.load(); }

// XORs the four 16-bit parts into one, so the high bits of a pointer still count: 0x12345 gives
// 0x2345 ^ 1 = 0x2344. Different values can fold to the same result.
uint32_t FoldKeyPart(uint64_t x)
{
    return uint32_t((x ^ (x >> 16) ^ (x >> 32) ^ (x >> 48)) & 0xFFFFu);
}

uint64_t LightMaskOf(const int32_t* pSlots, int nSlots)
{
    uint64_t nMask = 0;
    for (int i = 0; i < nSlots; ++i) {
        // Slot 67 lands on bit 3. The remainder of a negative number is negative or zero in C++,
        // so -1 is lifted to 63.
        int32_t b = pSlots[i] % 64;
        if (b < 0)
            b += 64;
        nMask ^= uint64_t(1) << b;
    }
    return nMask;
}

// Operations ---------------------------------------------------------------------------------

IRenderOp::IRenderOp() = default;
IRenderOp::~IRenderOp() = default;

void IRenderOp::BeginPassHook(Shader*, int, int) {}

void IRenderOp::BindInstanceParams(Shader*, int) {}

void IRenderOp::WriteInstanceData(float*, int) {}

void IRenderOp::OpHookB(Shader*) {}

void IRenderOp::GetInstanceStream(VertexBuffer*& pStream) { pStream = nullptr; }

// The first entry of a name wins, and entries beyond kMaxOpParams are dropped. Only the pointer
// pValue is stored, so the value must stay alive as long as the operation uses it; the handles
// wait for ResolvePassParams.
void IRenderOp::AddParam(const char* szName, int32_t nKind, const void* pValue)
{
    if (m_nParams >= kMaxOpParams)
        return;
    const ZUB::InternedStr name(szName ? szName : "");
    for (uint32_t i = 0; i < m_nParams; ++i)
        if (m_Params[i].m_Name == name)
            return;
    OpShaderParam& p = m_Params[m_nParams++];
    p.m_Name = name;
    p.m_pValue = pValue;
    p.m_nKind = nKind;
    p.m_nDirty = 1;
}

// Looks handles up for the shaders the pass has now, so it must follow a change of m_pShaders or
// m_pInstanced; a missing shader leaves its old handles.
void IRenderOp::ResolvePassParams(int nPass)
{
    nPass &= 3;
    for (uint32_t i = 0; i < m_nParams; ++i) {
        OpShaderParam& p = m_Params[i];
        if (m_pShaders[nPass])
            p.m_hShader[nPass] = m_pShaders[nPass]->GetParamHandle(p.m_Name.c_str(), p.m_nKind);
        if (m_pInstanced[nPass])
            p.m_hInstanced[nPass] = m_pInstanced[nPass]->GetParamHandle(p.m_Name.c_str(), p.m_nKind);
    }
}

// Packs four folded 16-bit parts, most significant first: vertex buffer, vertex start, index
// buffer, index start. Sorting by the key thus groups operations that share buffers; parts 1, 2,
// 3, 4 give 0x0001000200030004. Equal keys do not prove equal buffers.
void IRenderOp::ComputeSortKey(const VertexBuffer* pVertices, const IndexBuffer* pIndices, uint32_t a, uint32_t b)
{
    const uint64_t vb = pVertices ? uint64_t(reinterpret_cast<uintptr_t>(pVertices->GetBuffer())) : 0;
    const uint64_t ib = pIndices ? uint64_t(reinterpret_cast<uintptr_t>(pIndices->GetBuffer())) : 0;
    const uint32_t vs = pVertices ? uint32_t(pVertices->GetStart()) + a : a;
    const uint32_t is = pIndices ? uint32_t(pIndices->GetStart()) / 2 + b : b;
    const uint64_t hi = uint64_t(FoldKeyPart(vb)) << 16 | FoldKeyPart(vs);
    const uint64_t lo = uint64_t(FoldKeyPart(ib)) << 16 | FoldKeyPart(is);
    m_nSortKey = hi << 32 | lo;
}

int IRenderOp::GetNamedParams(NamedShaderParam* pOut, bool bInstanced) const
{
    for (uint32_t i = 0; i < m_nParams; ++i) {
        const OpShaderParam& p = m_Params[i];
        pOut[i].m_pData = p.m_pValue;
        pOut[i].m_nType = p.m_nKind;
        pOut[i].m_nCount = 1;
        pOut[i].m_pHandles = bInstanced ? p.m_hInstanced : p.m_hShader;
        pOut[i].m_nPasses = kRenderPasses;
    }
    return int(m_nParams);
}

void IRenderOp::BindObjectParams(Shader* pShader, int nPass, const gfx::Mat4& world)
{
    if (!pShader)
        return;
    NamedShaderParam params[kMaxOpParams];
    // The instanced handles are taken only when the shader is the instanced one and not also the
    // plain one; other shaders get the plain handles.
    const int n = GetNamedParams(params, pShader != m_pShaders[nPass & 3] && pShader == m_pInstanced[nPass & 3]);
    pShader->SetObjectParams(world, m_pMaterial, params, n, 0, nPass & 3);
}

bool IRenderOp::SwitchShaders(uint32_t nFlags)
{
    // The reflection pass uses the same flags without bit 0x10, and both variants share one word
    // for the cache test below.
    const uint32_t nReflection = nFlags & ~0x10u;
    const uint32_t nVariants = uint32_t(RenderFlagsToVariant(nFlags)) | uint32_t(RenderFlagsToVariant(nReflection)) << 16;
    const uint32_t nGeneration = Shader::GetGeneration();
    if (m_pSwitchedMaterial == m_pMaterial && m_nSwitchedVariants == nVariants && m_nSwitchedGeneration == nGeneration)
        return true;
    const bool bDevice = RenderDevice::IsDeviceThread();
    Shader* s0 = m_pMaterial->GetShader(nFlags);
    Shader* i0 = nullptr;
    const bool bInstanced = m_pMaterial->GetInstancedShader(nFlags, i0);
    // The device thread goes on with a missing shader and stores null; other threads give up
    // before anything is changed.
    if (!s0 || (bInstanced && !i0)) {
        if (!bDevice)
            return false;
    }
    // An operation without a main shader yet skips this test, so its first set can be put in from
    // another thread.
    if (!bDevice && m_pShaders[0]) {
        // Off the device thread only a switch that keeps every pass shader
        // is taken: the queue may be drawing with them right now.
        if (s0 != m_pShaders[0] || s0 != m_pShaders[1] || !s0 || s0->GetShadowVariant() != m_pShaders[2] ||
            s0->GetDepthVariant() != m_pShaders[3])
            return false;
    }
    Shader* s1 = m_pMaterial->GetShader(nReflection);
    Shader* i1 = nullptr;
    const bool bInstanced1 = m_pMaterial->GetInstancedShader(nReflection, i1);
    if ((!s1 || (bInstanced1 && !i1)) && !bDevice)
        return false;
    Shader* const next[kRenderPasses] = {s0, s1, s0 ? s0->GetShadowVariant() : nullptr,
                                          s0 ? s0->GetDepthVariant() : nullptr};
    Shader* const nextInstanced[kRenderPasses] = {i0, i1, i0 ? i0->GetShadowVariant() : nullptr,
                                                   i0 ? i0->GetDepthVariant() : nullptr};
    for (int p = 0; p < kRenderPasses; ++p) {
        if (next[p] == m_pShaders[p] && nextInstanced[p] == m_pInstanced[p])
            continue;
        m_pShaders[p] = next[p];
        m_pInstanced[p] = nextInstanced[p];
        ResolvePassParams(p);
    }
    // Only a complete set is kept: a shader still missing is asked for
    // again (it may be made meanwhile).
    const bool bComplete = s0 && s1 && (!bInstanced || i0) && (!bInstanced1 || i1);
    m_pSwitchedMaterial = bComplete ? m_pMaterial : nullptr;
    m_nSwitchedVariants = nVariants;
    m_nSwitchedGeneration = nGeneration;
    return true;
}

// Without a material the flags are only recorded, and SetMaterial applies them later. On false the
// old flags stand.
bool IRenderOp::SetShaderFlags(uint32_t nFlags)
{
    if (m_pMaterial && !SwitchShaders(nFlags))
        return false;
    m_nShaderFlags = nFlags;
    return true;
}

void IRenderOp::SetMaterial(Material* pMaterial, IRenderObj* pOwner, Material* pDeferred)
{
    m_pMaterial = pMaterial;
    m_pSwitchedMaterial = nullptr; // a new material at an old one's address
    // Passing the stored flags again makes the operation fetch the new material's shaders. If that
    // is refused, m_pMaterial is already new while the shaders are still the old ones, and an
    // owner is needed to queue the rest.
    if (!SetShaderFlags(m_nShaderFlags) && pOwner)
        DeferMaterial(pOwner, pDeferred);
}

// Objects ------------------------------------------------------------------------------------

IRenderObj::IRenderObj() : m_nShaderGeneration(Shader::GetGeneration())
{
    m_Transform.ClearPosition();
    m_Transform.ToMatrix(m_World);
    ++g_nLiveRenderObjects;
}

IRenderObj::~IRenderObj() { --g_nLiveRenderObjects; }

void IRenderObj::GetSpotTransform(int, ZUB::Point&, int) {}
void IRenderObj::SetVertexAnim(IRenderAnim*, int) {}
void IRenderObj::SetSkeletalAnim(int, const ZOK::AnimChannel*, IRenderAnim*, int32_t, int32_t, bool) {}
void IRenderObj::SetTime(int32_t) {}
void IRenderObj::SetAnimSpeed(int32_t) {}
void IRenderObj::RefreshDrawOpacity() {}
void IRenderObj::UpdatePose() {}
int32_t IRenderObj::GetAnimLength() { return 0; }
void IRenderObj::HookA() {}
void IRenderObj::HookB() {}
void IRenderObj::HookC() {}
int32_t IRenderObj::FindBone(const char*) { return -1; }
void IRenderObj::GetBoneMatrix(int32_t, gfx::Mat4&) {}

// Moves the local sphere into the world. The centre uses m_World and the radius the transform's
// scale, so the matrix must be rebuilt first; radius 2 at scale 1.5 gives 3.
void IRenderObj::UpdateBounds()
{
    const float* pLocal = GetBoundingSphere();
    const gfx::Vec3 c = gfx::TransformCoord(gfx::Vec3{pLocal[0], pLocal[1], pLocal[2]}, m_World);
    m_Sphere[0] = c.x;
    m_Sphere[1] = c.y;
    m_Sphere[2] = c.z;
    m_Sphere[3] = pLocal[3] * m_Transform.m_fScale;
}

// A new shader generation can leave the parameter handles stale, so they are looked up again once
// per generation.
void IRenderObj::CheckShaderReload()
{
    const uint32_t n = Shader::GetGeneration();
    if (n == m_nShaderGeneration)
        return;
    m_nShaderGeneration = n;
    ResolveAllPassParams();
}

void IRenderObj::SetShaderFlags(uint32_t nFlags)
{
    if (nFlags == m_nShaderFlags)
        return;
    // Operations are tried even after one refuses, because the call stands left of the &&.
    // m_nShaderFlags changes only when all accept; were it set too early, a retry with the same
    // flags would return at the test above.
    bool bAll = true;
    for (uint32_t i = 0, n = GetRenderOpCount(); i < n; ++i)
        if (IRenderOp* p = GetRenderOp(i))
            bAll = p->SetShaderFlags(nFlags) && bAll;
    if (bAll)
        m_nShaderFlags = nFlags;
    else
        DeferShaderFlags(this, nFlags);
}

void IRenderObj::AddOpsParam(const char* szName, int32_t nKind, const void* pValue)
{
    for (uint32_t i = 0, n = GetRenderOpCount(); i < n; ++i)
        if (IRenderOp* p = GetRenderOp(i))
            p->AddParam(szName, nKind, pValue);
}

void IRenderObj::SetOpsShaderData(IRenderObjCallback* pCallback)
{
    for (uint32_t i = 0, n = GetRenderOpCount(); i < n; ++i)
        if (IRenderOp* p = GetRenderOp(i))
            p->m_pCallback = pCallback;
}

void IRenderObj::SetOpsViewerDistance(float f)
{
    for (uint32_t i = 0, n = GetRenderOpCount(); i < n; ++i)
        if (IRenderOp* p = GetRenderOp(i))
            p->SetViewerDistance(f);
}

void IRenderObj::SetOpsSquaredRadius(float f)
{
    for (uint32_t i = 0, n = GetRenderOpCount(); i < n; ++i)
        if (IRenderOp* p = GetRenderOp(i))
            p->m_fSquaredRadius = f;
}

void IRenderObj::ResolveAllPassParams()
{
    for (uint32_t i = 0, n = GetRenderOpCount(); i < n; ++i)
        if (IRenderOp* p = GetRenderOp(i))
            for (int nPass = 0; nPass < kRenderPasses; ++nPass)
                p->ResolvePassParams(nPass);
}

void IRenderObj::UpdateWorldMatrix()
{
    // A queued object may be in the middle of a draw, so off the device thread the rebuild is
    // deferred. Until it is carried out m_World stays old, and so does a sphere that UpdateBounds
    // computes from it.
    if (m_nQueued.load() != 0 && !RenderDevice::IsDeviceThread()) {
        DeferWorldMatrix(this);
        return;
    }
    RebuildWorldMatrix();
}

} // namespace ZAD
