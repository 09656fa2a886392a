#include "ZAD/mesh/reVertexMesh.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "ZAD/device/crLog.h"
#include "ZAD/device/reIndexBufferList.h"
#include "ZAD/device/reRenderDevice.h"
#include "ZAD/device/reVertexBufferList.h"
#include "ZAD/scene/reDeferredLists.h"
#include "ZAD/scene/reRenderQueue.h"
#include "ZAD/shaders/reMaterial.h"
#include "ZUB/fs/fsBlockStream.h"

namespace ZAD {

namespace {

bool Damaged(const char* szKind, const char* szName, const std::string& sWhy)
{
    ZUB_LOG_ERROR(g_dcZAD, "[Load error] %s '%s' is damaged: %s", szKind, szName, sWhy.c_str());
    return false;
}

struct VertexScratch {
    std::vector<uint8_t> m_File;
    std::vector<float> m_Frames;
    std::vector<uint8_t> m_Vertices;
};

VertexScratch& VertexLoadScratch()
{
    thread_local VertexScratch s;
    return s;
}

struct VertexModule {
    gfx::Device* m_pDevice = nullptr;
    VertexBufferList* m_pVertices = nullptr;
    IndexBufferList* m_pIndices = nullptr;
    VertexMeshCache* m_pCache = nullptr;
    VertexAnimCache* m_pAnimCache = nullptr;
    gfx::Ref<gfx::Layout> m_pLayout;
};

VertexModule& VertexMeshModule()
{
    static VertexModule m;
    return m;
}

} // namespace

VertexSegmentChoice SelectVertexSegment(int32_t& nClock, int32_t nDuration, int32_t nFrames)
{
    VertexSegmentChoice c;
    if (nDuration < 1 || nFrames < 2)
        return c;
    nClock %= nDuration;
    if (nClock < 0)
        nClock += nDuration;
    c.m_nSegment = int32_t(int64_t(nClock) * (nFrames - 1) / nDuration);
    c.m_nSegment = std::min(c.m_nSegment, nFrames - 2);
    const int32_t s = std::max(1, nDuration / (nFrames - 1));
    // With D not a multiple of F - 1 the last segment runs past s: the
    // blend stops at the next frame.
    c.m_fTween = std::min(1.0f, float(nClock - c.m_nSegment * s) / float(s));
    return c;
}

void BuildVertexSegments(const std::vector<float>& frames, int32_t nStored, int32_t nFrames, uint32_t nVertices,
                         const std::vector<float>& uvs, std::vector<uint8_t>& out)
{
    out.resize(size_t(nFrames - 1) * nVertices * kVertexSegmentStride);
    uint8_t* p = out.data();
    for (int32_t i = 0; i + 1 < nFrames; ++i) {
        const int32_t nNext = i + 1 < nStored ? i + 1 : 0;
        const float* a = &frames[size_t(i) * nVertices * 6];
        const float* b = &frames[size_t(nNext) * nVertices * 6];
        for (uint32_t k = 0; k < nVertices; ++k, a += 6, b += 6) {
            for (int j = 0; j < 3; ++j)
                Put16(p, Quantise(a[j], kStaticPositionScale));
            Put16(p, 1);
            for (int j = 0; j < 3; ++j)
                Put16(p, Quantise(b[j], kStaticPositionScale));
            Put16(p, 1);
            Put32(p, PackNormal(a[3], a[4], a[5]));
            Put32(p, PackNormal(b[3], b[4], b[5]));
            Put16(p, Quantise(uvs[2 * size_t(k)], kTexCoordScale));
            Put16(p, Quantise(uvs[2 * size_t(k) + 1], kTexCoordScale));
            Put16(p, 1);
            Put16(p, 1);
        }
    }
}

// VertexMesh -----------------------------------------------------------------------------------

VertexMesh::VertexMesh() = default;

VertexMesh::~VertexMesh() = default;

IRenderObj* VertexMesh::CreateRenderObj() { return new VertexMeshRenderObj(); }

bool VertexMesh::Load(ZUB::IReadStream* pStream, const char* szName)
{
    m_FileName = szName ? szName : "";
    uint32_t h[4];
    for (uint32_t& w : h)
        if (!ReadU32(pStream, w))
            return Damaged("VertexMesh", szName, "short header");
    if (h[0] != kVertexMeshMagic) {
        ZUB_LOG_ERROR(g_dcZAD, "[Load error] VertexMesh '%s' has bad header!", szName);
        return false;
    }
    const uint32_t nVertices = h[2], nIndices = h[3];
    if (nVertices == 0 || nVertices > 65536u)
        return Damaged("VertexMesh", szName, std::to_string(nVertices) + " vertices, 16-bit indices reach 1 to 65536");
    if (uint64_t(nVertices) * 8 + uint64_t(nIndices) * 2 > pStream->GetBytesLeft())
        return Damaged("VertexMesh", szName, "its texture coordinates and indices pass the end of the file");
    std::vector<float> uvs(size_t(nVertices) * 2);
    std::vector<uint16_t> indices(nIndices);
    if (!ReadF32s(pStream, uvs.data(), uvs.size()) || (nIndices && pStream->Read(indices.data(), nIndices * 2)))
        return Damaged("VertexMesh", szName, "cut short");
    for (uint16_t& i : indices) {
        if constexpr (std::endian::native == std::endian::big)
            i = __builtin_bswap16(i);
        if (i >= nVertices)
            return Damaged("VertexMesh", szName,
                           "index " + std::to_string(i) + " past the " + std::to_string(nVertices) + " vertices");
    }
    if (nIndices > 0) {
        IndexBufferList* pList = VertexMeshFactory::GetIndexList();
        if (!pList || !pList->AllocateBuffer(&m_IndexBuffer, nIndices, 2)) {
            ZUB_LOG_ERROR(g_dcZAD, "[Load error] VertexMesh '%s': no room for %u indices", szName, nIndices);
            return false;
        }
        QueueIndexUpload(&m_IndexBuffer, 0, nIndices, indices.data(), 2, 0, RenderDevice::IsDeviceThread());
    }
    m_UVs = std::move(uvs);
    m_nVertexCount = int32_t(nVertices);
    m_nIndexCount = int32_t(nIndices);
    return true;
}

// VertexMeshAnim -------------------------------------------------------------------------------

bool VertexMeshAnim::Load(ZUB::IReadStream* pStream, const char* szName, const VertexMesh* pMesh)
{
    m_FileName = szName ? szName : "";
    if (!pMesh) {
        ZUB_LOG_ERROR(g_dcZAD, "[Load error] VertexMeshAnim '%s' is loaded without its mesh", szName);
        return false;
    }
    uint32_t h[6];
    float sphere[4], reserved[6];
    for (uint32_t& w : h)
        if (!ReadU32(pStream, w))
            return Damaged("VertexMeshAnim", szName, "short header");
    if (!ReadF32s(pStream, sphere, 4) || !ReadF32s(pStream, reserved, 6))
        return Damaged("VertexMeshAnim", szName, "short header");
    if (h[0] != kVertexMeshAnimMagic) {
        ZUB_LOG_ERROR(g_dcZAD, "[Load error] VertexMeshAnim '%s' has bad header!", szName);
        return false;
    }
    const bool bLastIsFirst = (h[2] & 1) != 0;
    const int32_t nFrames = int32_t(h[4]), nDuration = int32_t(h[5]);
    const uint32_t nVertices = h[3];
    // The clock is taken modulo D and the segment length is D / (F - 1).
    if (nFrames < 2 || nDuration < nFrames - 1)
        return Damaged("VertexMeshAnim", szName,
                       std::to_string(nFrames) + " frames in " + std::to_string(nDuration) +
                           " ms: at least two frames and a millisecond per segment are needed");
    // Without vertices the frame loops below would run over the frame count
    // alone, up to 2^31 times, building nothing.
    if (nVertices == 0)
        return Damaged("VertexMeshAnim", szName, "no vertices");
    // The segments take the mesh's texture coordinates vertex by vertex.
    if (nVertices != uint32_t(pMesh->m_nVertexCount))
        return Damaged("VertexMeshAnim", szName,
                       std::to_string(nVertices) + " vertices for the " + std::to_string(pMesh->m_nVertexCount) +
                           " of mesh '" + pMesh->GetFileName() + "'");
    const int32_t nStored = bLastIsFirst ? nFrames - 1 : nFrames;
    const uint64_t nFloats = uint64_t(nStored) * nVertices * 6;
    if (nFloats * 4 > pStream->GetBytesLeft())
        return Damaged("VertexMeshAnim", szName, "its frames pass the end of the file");
    const uint64_t nSegmentVertices = uint64_t(nFrames - 1) * nVertices;
    if (nSegmentVertices > 0x7FFFFFFFu / kVertexSegmentStride)
        return Damaged("VertexMeshAnim", szName, "too many frames");
    std::vector<float>& frames = VertexLoadScratch().m_Frames;
    frames.resize(size_t(nFloats));
    if (!ReadF32s(pStream, frames.data(), frames.size()))
        return Damaged("VertexMeshAnim", szName, "the frames are cut short");
    std::vector<uint8_t>& vertices = VertexLoadScratch().m_Vertices;
    BuildVertexSegments(frames, nStored, nFrames, nVertices, pMesh->m_UVs, vertices);
    VertexBufferList* pList = VertexMeshFactory::GetVertexList();
    if (!pList || !pList->AllocateBuffer(&m_VertexBuffer, uint32_t(nSegmentVertices), kVertexSegmentStride, 2)) {
        ZUB_LOG_ERROR(g_dcZAD, "[Load error] VertexMeshAnim '%s': no room for %u vertices", szName,
                      uint32_t(nSegmentVertices));
        return false;
    }
    QueueVertexUpload(&m_VertexBuffer, 0, uint32_t(nSegmentVertices), vertices.data(), 2, 0,
                      RenderDevice::IsDeviceThread());
    m_bLastIsFirst = bLastIsFirst;
    m_nVertexCount = int32_t(nVertices);
    m_nFrameCount = nFrames;
    m_nDuration = nDuration;
    std::memcpy(m_Sphere, sphere, sizeof(m_Sphere));
    frames.clear();
    return true;
}

// The caches -----------------------------------------------------------------------------------

bool VertexMeshCache::CreateObject(const char* const& szName, ZUB::RCPtr<IMesh>& value, NoCreateArg)
{
    ZUB::RCPtr<VertexMesh> pMesh(new VertexMesh());
    switch (LoadMeshFile(szName, VertexLoadScratch().m_File, [&](ZUB::IReadStream* s) { return pMesh->Load(s, szName); })) {
    case kMeshFileMissing: ReportMissing("VertexMesh", szName); return false;
    case kMeshFileDamaged: return false;
    case kMeshFileLoaded: break;
    }
    value = pMesh;
    return true;
}

bool VertexAnimCache::CreateObject(const char* const& szName, ZUB::RCPtr<IRenderAnim>& value, NoCreateArg)
{
    ZUB::RCPtr<VertexMeshAnim> pAnim(new VertexMeshAnim());
    switch (LoadMeshFile(szName, VertexLoadScratch().m_File, [&](ZUB::IReadStream* s) { return pAnim->Load(s, szName, m_pMesh); })) {
    case kMeshFileMissing:
        ZUB_LOG_ERROR(g_dcZAD, "[Load error] VertexMeshAnim '%s' not found", szName ? szName : "");
        return false;
    case kMeshFileDamaged: return false;
    case kMeshFileLoaded: break;
    }
    value = pAnim;
    return true;
}

// VertexMeshFactory ----------------------------------------------------------------------------

namespace VertexMeshFactory {

void Init(gfx::Device* pDevice, VertexBufferList* pVertices, IndexBufferList* pIndices)
{
    VertexModule& m = VertexMeshModule();
    if (m.m_pLayout)
        ZUB_LOG_ERROR(g_dcZAD, "[Load error] VertexMeshFactory is singleton");
    m.m_pDevice = pDevice;
    m.m_pVertices = pVertices;
    m.m_pIndices = pIndices;
    if (!m.m_pCache)
        m.m_pCache = new VertexMeshCache();
    if (!m.m_pAnimCache)
        m.m_pAnimCache = new VertexAnimCache();
    if (!pDevice || m.m_pLayout)
        return;
    const gfx::VertexElement layout[] = {{0, 0, gfx::kDeclShort4, 0, gfx::kUsagePosition, 0},
                                         {0, 8, gfx::kDeclShort4, 0, gfx::kUsagePosition, 1},
                                         {0, 16, gfx::kDeclColor, 0, gfx::kUsageColor, 0},
                                         {0, 20, gfx::kDeclColor, 0, gfx::kUsageColor, 1},
                                         {0, 24, gfx::kDeclShort4, 0, gfx::kUsageTexCoord, 0},
                                         gfx::kDeclEnd};
    if (gfx::Failed(pDevice->CreateLayout(layout, m.m_pLayout)))
        ZUB_LOG_ERROR(g_dcZAD, "VertexMesh vertex declaration failed");
}

void Done()
{
    VertexModule& m = VertexMeshModule();
    m.m_pLayout = nullptr;
    delete m.m_pCache;
    m.m_pCache = nullptr;
    delete m.m_pAnimCache;
    m.m_pAnimCache = nullptr;
    m.m_pDevice = nullptr;
    m.m_pVertices = nullptr;
    m.m_pIndices = nullptr;
}

bool IsInitialised() { return VertexMeshModule().m_pCache != nullptr; }
VertexBufferList* GetVertexList() { return VertexMeshModule().m_pVertices; }
IndexBufferList* GetIndexList() { return VertexMeshModule().m_pIndices; }
gfx::Layout* GetDeclaration() { return VertexMeshModule().m_pLayout.Get(); }

ZUB::RCPtr<IMesh> GetMesh(const char* szName)
{
    VertexMeshCache* pCache = VertexMeshModule().m_pCache;
    return pCache ? pCache->Get(szName) : nullptr;
}

ZUB::RCPtr<IRenderAnim> GetAnim(IMesh* pMesh, const char* szName)
{
    VertexAnimCache* pCache = VertexMeshModule().m_pAnimCache;
    if (!pCache || !pMesh || pMesh->GetType() != kMeshVertexAnimated)
        return nullptr;
    pCache->m_pMesh = static_cast<VertexMesh*>(pMesh);
    ZUB::RCPtr<IRenderAnim> p = pCache->Get(szName);
    pCache->m_pMesh = nullptr;
    return p;
}

void ReleaseIfUnused(ZUB::RCPtr<IMesh>& pMesh, ZUB::RCPtr<IRenderAnim>& pAnim)
{
    if (VertexMeshCache* pCache = VertexMeshModule().m_pCache)
        pCache->ReleaseIfOnlyCached(pMesh);
    if (VertexAnimCache* pCache = VertexMeshModule().m_pAnimCache)
        pCache->ReleaseIfOnlyCached(pAnim);
}

} // namespace VertexMeshFactory

// VertexMeshRenderObj ----------------------------------------------------------------------------

VertexMeshRenderObj::VertexMeshRenderObj() = default;

VertexMeshRenderObj::~VertexMeshRenderObj() = default;

void VertexMeshRenderObj::SetMesh(const ZUB::RCPtr<IMesh>& pMesh)
{
    if (!pMesh || pMesh->GetType() != kMeshVertexAnimated)
        return;
    m_pMeshRef = pMesh;
    m_pVertexMesh = static_cast<VertexMesh*>(pMesh.Get());
}

void VertexMeshRenderObj::StartAnim(IRenderAnim* pAnim, int32_t nNow, int32_t nStart)
{
    if (pAnim && pAnim->GetType() != kMeshVertexAnimated)
        return;
    m_pAnimRef = pAnim;
    m_pAnim = static_cast<VertexMeshAnim*>(pAnim);
    m_nLastTime = nNow;
    m_nClock = int32_t(uint32_t(nNow) - uint32_t(nStart));
}

void VertexMeshRenderObj::SetTime(int32_t nTimeMs)
{
    const int64_t nStep = (int64_t(nTimeMs) - m_nLastTime) * m_nSpeed / 100;
    m_nClock = int32_t(uint32_t(uint64_t(int64_t(m_nClock) + nStep)));
    m_nLastTime = nTimeMs;
}

void VertexMeshRenderObj::SetMaterial(Material* pMaterial)
{
    if (pMaterial) {
        m_nStatus0 = uint8_t((pMaterial->GetFlags() >> 1) & 1);
        m_nBlendLayer = uint8_t((pMaterial->GetFlags() >> 3) & 1);
    }
    IRenderOp::SetMaterial(pMaterial, this, pMaterial);
}

void VertexMeshRenderObj::ChooseSegment()
{
    if (!m_pAnim || !m_pVertexMesh)
        return;
    const VertexSegmentChoice c = SelectVertexSegment(m_nClock, m_pAnim->m_nDuration, m_pAnim->m_nFrameCount);
    const int n = GetThreadParityIndex();
    m_nSegmentOffset[n] = m_pVertexMesh->m_nVertexCount * c.m_nSegment;
    m_fTween[n] = c.m_fTween;
}

bool VertexMeshRenderObj::AddToQueue(IRenderQueue* pQueue)
{
    // Drawing needs the animation's segments: an object without one shows
    // nothing.
    if (!m_pAnim || !m_pVertexMesh)
        return false;
    ChooseSegment();
    pQueue->Add(this, false);
    return true;
}

const float* VertexMeshRenderObj::GetBoundingSphere() { return m_pAnim ? m_pAnim->m_Sphere : m_Empty; }

const float* VertexMeshRenderObj::GetLocalBox()
{
    const float* s = GetBoundingSphere();
    for (int i = 0; i < 3; ++i) {
        m_Box[i] = s[i] - s[3];
        m_Box[3 + i] = s[i] + s[3];
    }
    return m_Box;
}

float VertexMeshRenderObj::GetDrawOpacity()
{
    return m_fOpacity * (m_pMaterial ? float(m_pMaterial->GetOpacity()) / 100.0f : 1.0f);
}

bool VertexMeshRenderObj::IsAlphaBlended() { return m_pMaterial && (m_pMaterial->GetFlags() & kMfBlended); }

void VertexMeshRenderObj::BindShaderConstants(Shader* pShader, int nPass)
{
    BindObjectParams(pShader, nPass, m_World);
    if (!pShader || !pShader->GetEffect())
        return;
    if (const ParamHandle h = pShader->GetVectorParam("TweenFactor")) {
        const float t = GetTween();
        pShader->GetEffect()->SetVector(h, gfx::Vec4{1.0f - t, t, 0.0f, 0.0f});
    }
}

void VertexMeshRenderObj::GetDrawParams(uint32_t& nVertices, IndexBuffer*& pIndices, uint32_t& nStartIndex,
                                        uint32_t& nIndexCount, gfx::Primitive& kind)
{
    kind = gfx::Primitive::TriangleList;
    nStartIndex = 0;
    nVertices = m_pVertexMesh ? uint32_t(m_pVertexMesh->m_nVertexCount) : 0;
    nIndexCount = m_pVertexMesh ? uint32_t(m_pVertexMesh->m_nIndexCount) : 0;
    pIndices = m_pVertexMesh ? &m_pVertexMesh->m_IndexBuffer : nullptr;
}

void VertexMeshRenderObj::GetBuffers(VertexBuffer*& pVertices, uint32_t& nFrame)
{
    pVertices = m_pAnim ? &m_pAnim->m_VertexBuffer : nullptr;
    nFrame = uint32_t(GetSegmentOffset());
}

void VertexMeshRenderObj::GetSortKey(uint64_t& nKey)
{
    if (m_pAnim && m_pVertexMesh)
        ComputeSortKey(&m_pAnim->m_VertexBuffer, &m_pVertexMesh->m_IndexBuffer, uint32_t(GetSegmentOffset()), 0);
    nKey = m_nSortKey;
}

} // namespace ZAD
