/*
 * Loads skinned meshes into ranges of the shared vertex and index lists and draws them with a bone
 * palette sampled from a skeletal animation. On a cache miss the file is read into the thread's
 * scratch, then the mesh parses it and queues its uploads; the factory module hands out the
 * caches, lists and layouts. SetMesh and StartAnim may come in either order, and the bone map is
 * built once both are known. SetTime moves the clock, UpdateBonePalette samples it into the
 * thread's palette copy, and BindShaderConstants passes the palette to the shader. Init must come
 * before the first load.
 */
#include "ZAD/mesh/reSkinMeshObj.h"

#include <cctype>
#include <cstring>

#include "ZAD/device/crLog.h"
#include "ZAD/device/reIndexBufferList.h"
#include "ZAD/device/reRenderDevice.h"
#include "ZAD/device/reVertexBufferList.h"
#include "ZAD/scene/reDeferredLists.h"
#include "ZAD/scene/reRenderQueue.h"
#include "ZAD/shaders/reMaterial.h"
#include "ZOK/objects/geObject.h"
#include "ZUB/fs/fsBlockStream.h"

namespace ZAD {

namespace {

struct SkinScratch {
    std::vector<uint8_t> m_File;
    SkinMeshSource m_Source;
    std::vector<uint8_t> m_Vertices;
};

// Each thread has its own scratch, so loads on different threads do not share buffers. Within one
// load m_File is lent to LoadMeshFile while Load fills m_Source, so Load may reset m_Source but
// must leave m_File alone.
SkinScratch& Scratch()
{
    thread_local SkinScratch s;
    return s;
}

// The device and the two lists are borrowed and merely forgotten in Done, while the two caches are
// created by Init and deleted by Done.
struct SkinModule {
    gfx::Device* m_pDevice = nullptr;
    VertexBufferList* m_pVertices = nullptr;
    IndexBufferList* m_pIndices = nullptr;
    SkinMeshCache* m_pCache = nullptr;
    SkinAnimCache* m_pAnimCache = nullptr;
    gfx::Ref<gfx::Layout> m_pPlain;
    gfx::Ref<gfx::Layout> m_pTangent;
};

SkinModule& Module()
{
    static SkinModule m;
    return m;
}

} // namespace

// SkinMesh -------------------------------------------------------------------------------------

SkinMesh::SkinMesh() = default;

SkinMesh::~SkinMesh() = default;

// The new object has no mesh yet; its draw counts are 0 until SetMesh binds one.
IRenderObj* SkinMesh::CreateRenderObj() { return new SkinMeshRenderObj(); }

// Stops at the first step that fails. The bones, counts and kind are stored at the end, so a new
// mesh whose load fails keeps the default values for them.
bool SkinMesh::Load(ZUB::IReadStream* pStream, const char* szName)
{
    m_FileName = szName ? szName : "";
    SkinMeshSource& src = Scratch().m_Source;
    // Clears what the previous load left on this thread, such as arrays kept after a failure,
    // before the parser fills the struct.
    src = SkinMeshSource();
    if (!ParseSkinMesh(pStream, m_FileName.c_str(), src))
        return false;
    std::vector<uint8_t>& vertices = Scratch().m_Vertices;
    BuildSkinVertices(src, vertices);
    VertexBufferList* pVertices = SkinMeshFactory::GetVertexList();
    IndexBufferList* pIndices = SkinMeshFactory::GetIndexList();
    // Must agree with the bytes BuildSkinVertices just wrote: 100 vertices take 4000 bytes for
    // kind 2 and 3200 otherwise.
    const uint32_t nStride = src.m_nKind == 2 ? kTangentSkinStride : kPlainSkinStride;
    if (!pVertices || !pIndices || !pVertices->AllocateBuffer(&m_VertexBuffer, src.m_nVertices, nStride, 2)) {
        ZUB_LOG_ERROR(g_dcZAD, "[Load error] SkinMesh '%s': no room for %u vertices", m_FileName.c_str(), src.m_nVertices);
        return false;
    }
    const bool bNow = RenderDevice::IsDeviceThread();
    QueueVertexUpload(&m_VertexBuffer, 0, src.m_nVertices, vertices.data(), 2, 0, bNow);
    // A mesh without indices is accepted; no index range is taken for it and its index count is 0.
    if (src.m_nIndices > 0) {
        // The vertex upload is already queued at this point, so after this failure the caller has
        // to roll it back.
        if (!pIndices->AllocateBuffer(&m_IndexBuffer, src.m_nIndices, 2)) {
            ZUB_LOG_ERROR(g_dcZAD, "[Load error] SkinMesh '%s': no room for %u indices", m_FileName.c_str(),
                          src.m_nIndices);
            return false;
        }
        QueueIndexUpload(&m_IndexBuffer, 0, src.m_nIndices, src.m_Indices.data(), 2, 0, bNow);
    }
    m_Bones = std::move(src.m_Bones);
    m_nVertexCount = int32_t(src.m_nVertices);
    m_nIndexCount = int32_t(src.m_nIndices);
    m_nKind = src.m_nKind;
    // The source arrays stay in the scratch for the next load; the big ones
    // are dropped here.
    src.m_Vertices.clear();
    src.m_Tangents.clear();
    src.m_Binormals.clear();
    return true;
}

// The caches -----------------------------------------------------------------------------------

bool SkinMeshCache::CreateObject(const char* const& szName, ZUB::RCPtr<IMesh>& value, NoCreateArg)
{
    ZUB::RCPtr<SkinMesh> pMesh(new SkinMesh());
    // Load has already logged a damaged file, so just the missing one is reported here. Both
    // failures leave value untouched.
    switch (LoadMeshFile(szName, Scratch().m_File, [&](ZUB::IReadStream* s) { return pMesh->Load(s, szName); })) {
    case kMeshFileMissing: ReportMissing("SkinMesh", szName); return false;
    case kMeshFileDamaged: return false;
    case kMeshFileLoaded: break;
    }
    value = pMesh;
    return true;
}

bool SkinAnimCache::CreateObject(const char* const& szName, ZUB::RCPtr<IRenderAnim>& value, NoCreateArg)
{
    ZUB::RCPtr<SkinMeshAnim> pAnim(new SkinMeshAnim());
    switch (LoadMeshFile(szName, Scratch().m_File, [&](ZUB::IReadStream* s) { return pAnim->Load(s, szName); })) {
    case kMeshFileMissing:
        ZUB_LOG_ERROR(g_dcZAD, "[Load error] SkinMeshAnim '%s' not found", szName ? szName : "");
        return false;
    case kMeshFileDamaged: return false;
    case kMeshFileLoaded: break;
    }
    value = pAnim;
    return true;
}

// SkinMeshFactory ------------------------------------------------------------------------------

namespace SkinMeshFactory {

// A call made when the layouts already exist logs the message but still takes over the new device
// and lists; existing caches and layouts are kept. Without a device the caches are created and the
// layouts are not, so a later call with a device can still add them.
void Init(gfx::Device* pDevice, VertexBufferList* pVertices, IndexBufferList* pIndices)
{
    SkinModule& m = Module();
    if (m.m_pPlain)
        ZUB_LOG_ERROR(g_dcZAD, "SkinMeshFactory is singleton");
    m.m_pDevice = pDevice;
    m.m_pVertices = pVertices;
    m.m_pIndices = pIndices;
    if (!m.m_pCache)
        m.m_pCache = new SkinMeshCache();
    if (!m.m_pAnimCache)
        m.m_pAnimCache = new SkinAnimCache();
    if (!pDevice || m.m_pPlain)
        return;
    // Describes the 32 bytes written for kind 1: the last element starts at 28 and holds two
    // 16-bit values, so it ends at 32, the stride given to AllocateBuffer. A change here needs the
    // same change in the vertex builder.
    const gfx::VertexElement plain[] = {{0, 0, gfx::kDeclShort4, 0, gfx::kUsagePosition, 0},
                                        {0, 8, gfx::kDeclShort2, 0, gfx::kUsageTexCoord, 0},
                                        {0, 12, gfx::kDeclColor, 0, gfx::kUsageColor, 0},
                                        {0, 16, gfx::kDeclColor, 0, gfx::kUsageColor, 1},
                                        {0, 20, gfx::kDeclShort4, 0, gfx::kUsageTexCoord, 1},
                                        {0, 28, gfx::kDeclShort2, 0, gfx::kUsageTexCoord, 2},
                                        gfx::kDeclEnd};
    // The 40-byte layout of kind 2. Its colour at offset 12 holds the bone indices, where the
    // plain layout has the packed normal, so one layout cannot read the vertices of the other.
    const gfx::VertexElement tangent[] = {{0, 0, gfx::kDeclShort4, 0, gfx::kUsagePosition, 0},
                                          {0, 8, gfx::kDeclShort2, 0, gfx::kUsageTexCoord, 0},
                                          {0, 12, gfx::kDeclColor, 0, gfx::kUsageColor, 0},
                                          {0, 16, gfx::kDeclShort4, 0, gfx::kUsageTexCoord, 1},
                                          {0, 24, gfx::kDeclShort4, 0, gfx::kUsageTexCoord, 2},
                                          {0, 32, gfx::kDeclShort4, 0, gfx::kUsageTexCoord, 3},
                                          gfx::kDeclEnd};
    if (gfx::Failed(pDevice->CreateLayout(plain, m.m_pPlain)) ||
        gfx::Failed(pDevice->CreateLayout(tangent, m.m_pTangent)))
        LogFatalError("SkinMesh vertex declaration failed");
}

// Afterwards the getters, GetMesh and GetAnim return null, and Init can run again without the
// singleton message.
void Done()
{
    SkinModule& m = Module();
    m.m_pPlain = nullptr;
    m.m_pTangent = nullptr;
    delete m.m_pCache;
    m.m_pCache = nullptr;
    delete m.m_pAnimCache;
    m.m_pAnimCache = nullptr;
    m.m_pDevice = nullptr;
    m.m_pVertices = nullptr;
    m.m_pIndices = nullptr;
}

// Goes by the mesh cache, so it is also true after an Init without a device, when both layout
// getters still return null.
bool IsInitialised() { return Module().m_pCache != nullptr; }
SkinMeshCache* GetCache() { return Module().m_pCache; }
SkinAnimCache* GetAnimCache() { return Module().m_pAnimCache; }
VertexBufferList* GetVertexList() { return Module().m_pVertices; }
IndexBufferList* GetIndexList() { return Module().m_pIndices; }
gfx::Layout* GetPlainDeclaration() { return Module().m_pPlain.Get(); }
gfx::Layout* GetTangentDeclaration() { return Module().m_pTangent.Get(); }

ZUB::RCPtr<IMesh> GetMesh(const char* szName)
{
    SkinMeshCache* pCache = Module().m_pCache;
    return pCache ? pCache->Get(szName) : nullptr;
}

ZUB::RCPtr<IRenderAnim> GetAnim(const char* szName)
{
    SkinAnimCache* pCache = Module().m_pAnimCache;
    return pCache ? pCache->Get(szName) : nullptr;
}

void ReleaseIfUnused(ZUB::RCPtr<IMesh>& pMesh, ZUB::RCPtr<IRenderAnim>& pAnim)
{
    if (SkinMeshCache* pCache = Module().m_pCache)
        pCache->ReleaseIfOnlyCached(pMesh);
    if (SkinAnimCache* pCache = Module().m_pAnimCache)
        pCache->ReleaseIfOnlyCached(pAnim);
}

} // namespace SkinMeshFactory

// SkinMeshRenderObj -----------------------------------------------------------------------------

SkinMeshRenderObj::SkinMeshRenderObj() = default;

SkinMeshRenderObj::~SkinMeshRenderObj() = default;

// A null mesh or one of another type is ignored and the current mesh stays. The type check makes
// the downcast valid. m_pMesh holds the reference that keeps m_pSkin alive, so the two must change
// together.
void SkinMeshRenderObj::SetMesh(const ZUB::RCPtr<IMesh>& pMesh)
{
    if (!pMesh || pMesh->GetType() != kMeshSkinned)
        return;
    m_pMesh = pMesh;
    m_pSkin = static_cast<SkinMesh*>(pMesh.Get());
    ComputeSortKey(&m_pSkin->m_VertexBuffer, &m_pSkin->m_IndexBuffer, 0, 0);
    RebuildBoneMap();
}

// Entry i belongs to one pair of mesh and animation, so this runs whenever either changes. Without
// a full map m_bBoneMap is false and UpdateBonePalette leaves the palette as it was.
void SkinMeshRenderObj::RebuildBoneMap()
{
    m_bBoneMap = m_pSkin && m_pAnim && BuildSkinBoneMap(*m_pAnim, *m_pSkin, m_pSkin->GetFileName().c_str(), m_BoneMap);
}

// Restarts the clock even for the animation already playing, but rebuilds the bone map only for a
// different one. A null record plays with the default AnimChannel values. The animation is kept as
// a plain pointer, so its owner must keep it alive while this object uses it.
void SkinMeshRenderObj::StartAnim(IRenderAnim* pAnim, const ZOK::AnimChannel* pChannel, int32_t nNow)
{
    if (!pAnim || pAnim->GetType() != kMeshSkinned)
        return;
    const ZOK::AnimChannel c = pChannel ? *pChannel : ZOK::AnimChannel();
    m_Clock.m_nSpeed = c.m_nSpeed[0];
    m_Clock.Start(pAnim->m_nDuration, c.m_nFlags, c.m_nPhase, c.m_nSpeed[0], c.m_nStart, nNow);
    auto* p = static_cast<SkinMeshAnim*>(pAnim);
    if (p != m_pAnim) {
        m_pAnim = p;
        RebuildBoneMap();
    }
}

void SkinMeshRenderObj::SetSkeletalAnim(int nChannel, const ZOK::AnimChannel* pRecord, IRenderAnim* pAnim,
                                        int32_t nNow, int32_t, bool)
{
    if (nChannel == 0)
        StartAnim(pAnim, pRecord, nNow);
}

void SkinMeshRenderObj::SetTime(int32_t nTimeMs) { m_Clock.SetTime(nTimeMs); }

// SelectSkinFrame takes the clock by reference because it clamps or wraps it in place. With 31
// frames, a duration of 1000 ms and a clock of 250 the position is 30 x 250 / 1000 = 7.5, so the
// palette lies halfway between frames 7 and 8.
void SkinMeshRenderObj::UpdateBonePalette()
{
    if (!m_pAnim || !m_pSkin || !m_bBoneMap)
        return;
    const SkinFrameSample s = SelectSkinFrame(*m_pAnim, m_Clock);
    SampleSkinPalette(*m_pAnim, *m_pSkin, m_BoneMap, s, m_Palette[GetThreadParityIndex()]);
}

// Bit 1 of the material flags goes to m_nStatus0 and bit 3 to m_nBlendLayer: flags of 0x8 give 0
// and 1. A null material leaves both as they were but is still passed to the base.
void SkinMeshRenderObj::SetMaterial(Material* pMaterial)
{
    if (pMaterial) {
        m_nStatus0 = uint8_t((pMaterial->GetFlags() >> 1) & 1);
        m_nBlendLayer = uint8_t((pMaterial->GetFlags() >> 3) & 1);
    }
    IRenderOp::SetMaterial(pMaterial, this, pMaterial);
}

// Either normal map bit is enough. AddToQueue and GetVertexDeclaration both ask here, so the check
// and the bound layout agree; no material means the plain layout.
bool SkinMeshRenderObj::WantsTangentFrame() const
{
    return m_pMaterial && (m_pMaterial->GetDefines().m_nA & kNormalMapBits) != 0;
}

bool SkinMeshRenderObj::AddToQueue(IRenderQueue* pQueue)
{
    // The material picks the layout its effect reads; a mesh whose vertices
    // are the other layout would be read across vertex bounds and its bone
    // indices taken from other fields, so it is left out.
    if (m_pSkin && (m_pSkin->m_nKind == 2) != WantsTangentFrame()) {
        // The flag keeps the message to one per object, however often the object is offered to a
        // queue.
        if (!m_bLayoutReported)
            ZUB_LOG_ERROR(g_dcZAD, "SkinMesh '%s' is not drawn: its %s", m_pSkin->GetFileName().c_str(),
                          m_pSkin->m_nKind == 2 ? "tangent-frame vertices need a normal-mapped material"
                                                : "vertices have no tangent frame for the normal-mapped material");
        m_bLayoutReported = true;
        return false;
    }
    pQueue->Add(this, false);
    return true;
}

// Before an animation is set this gives zeros, because GetLocalBox writes to m_Empty only when
// there is one.
const float* SkinMeshRenderObj::GetBoundingSphere() { return m_pAnim ? m_pAnim->m_Sphere : m_Empty; }

// The box around the animation's sphere, minimum corner first: centre (1, 2, 3) and radius 4 give
// (-3, -2, -1) and (5, 6, 7). The values live in a member that the next call overwrites.
const float* SkinMeshRenderObj::GetLocalBox()
{
    if (!m_pAnim)
        return m_Empty;
    const float* s = m_pAnim->m_Sphere;
    for (int i = 0; i < 3; ++i) {
        m_Empty[i] = s[i] - s[3];
        m_Empty[3 + i] = s[i] + s[3];
    }
    return m_Empty;
}

// Returns the first bone of that name, or -1. Equal interned strings share one pointer, so the
// loop compares addresses. The lower-cased copy has room for 63 characters and the terminator; a
// longer name is looked up by its first 63.
int32_t SkinMeshRenderObj::FindBone(const char* szName)
{
    if (!m_pSkin || !szName)
        return -1;
    // Bone names are lower-cased and interned: compare the interned form.
    char sz[64];
    size_t i = 0;
    for (; i < 63 && szName[i]; ++i)
        sz[i] = char(std::tolower(static_cast<unsigned char>(szName[i])));
    sz[i] = 0;
    const char* p = nullptr;
    ZUB::InternString(&p, sz);
    for (size_t b = 0; b < m_pSkin->m_Bones.size(); ++b)
        if (m_pSkin->m_Bones[b].m_pName == p)
            return int32_t(b);
    return -1;
}

void SkinMeshRenderObj::GetBoneMatrix(int32_t nBone, gfx::Mat4& out)
{
    out = gfx::Mat4::Identity();
    if (!m_pSkin || nBone < 0 || nBone >= m_pSkin->GetBoneCount() || nBone >= kMaxSkinBones)
        return;
    float m[12];
    // The palette entry is key o bone matrix, so composing it with the inverse bone matrix leaves
    // the sampled key. The loop then transposes: m[3], m[7] and m[11], the translation, become row
    // 3 of out, whose last column keeps 0, 0, 0, 1 from the identity.
    ComposeAffine(GetPalette()[nBone], m_pSkin->m_Bones[size_t(nBone)].m_Inverse, m);
    // Row form back to the row-vector 4 x 4 layout.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            out.m[c][r] = m[4 * r + c];
}

// The material's opacity is a percentage: 0.5 on the object with 80 on the material gives 0.4.
// NeedsBlending compares this result with 1.
float SkinMeshRenderObj::GetDrawOpacity()
{
    return m_fOpacity * (m_pMaterial ? float(m_pMaterial->GetOpacity()) / 100.0f : 1.0f);
}

bool SkinMeshRenderObj::IsAlphaBlended() { return m_pMaterial && (m_pMaterial->GetFlags() & kMfBlended); }

// A bone is 12 consecutive floats, which is why the palette can be passed as three Vec4 rows per
// bone.
void SkinMeshRenderObj::BindShaderConstants(Shader* pShader, int nPass)
{
    BindObjectParams(pShader, nPass, m_World);
    if (pShader && m_pSkin)
        pShader->SetSkeleton(reinterpret_cast<const gfx::Vec4*>(GetPalette()), m_pSkin->GetBoneCount());
}

// Without a mesh the counts are 0 and the index buffer is null, in step with GetBuffers.
void SkinMeshRenderObj::GetDrawParams(uint32_t& nVertices, IndexBuffer*& pIndices, uint32_t& nStartIndex,
                                      uint32_t& nIndexCount, gfx::Primitive& kind)
{
    kind = gfx::Primitive::TriangleList;
    nStartIndex = 0;
    nVertices = m_pSkin ? uint32_t(m_pSkin->m_nVertexCount) : 0;
    nIndexCount = m_pSkin ? uint32_t(m_pSkin->m_nIndexCount) : 0;
    pIndices = m_pSkin ? &m_pSkin->m_IndexBuffer : nullptr;
}

void SkinMeshRenderObj::GetBuffers(VertexBuffer*& pVertices, uint32_t& nFrame)
{
    pVertices = m_pSkin ? &m_pSkin->m_VertexBuffer : nullptr;
    nFrame = 0;
}

// The layout the material's effect variant reads: the tangent frame with a
// normal map, else the plain one (AddToQueue keeps out meshes of the other).
gfx::Layout* SkinMeshRenderObj::GetVertexDeclaration(int, int)
{
    return WantsTangentFrame() ? SkinMeshFactory::GetTangentDeclaration() : SkinMeshFactory::GetPlainDeclaration();
}

} // namespace ZAD
