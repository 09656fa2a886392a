#include "ZAD/mesh/reStaticMesh.h"

#include <bit>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "ZAD/device/crLog.h"
#include "ZAD/device/reIndexBufferList.h"
#include "ZAD/device/reRenderDevice.h"
#include "ZAD/device/reVertexBufferList.h"
#include "ZAD/scene/reDeferredLists.h"
#include "ZAD/scene/reRenderQueue.h"
#include "ZAD/shaders/reMaterial.h"
#include "ZOK/world/geSession.h"
#include "ZUB/fs/fsBlockStream.h"

namespace ZAD {

uint32_t StaticSourceFloats(int32_t nKind)
{
    switch (nKind) {
    case 1: return 8;
    case 3: return 10;
    case 2: return 12;
    case 5: return 14;
    default: return 0;
    }
}

namespace {

bool HasSecondUV(int32_t nKind) { return nKind == 3 || nKind == 5; }
bool HasTangents(int32_t nKind) { return nKind == 2 || nKind == 5; }

bool Damaged(const char* szName, const std::string& sWhy)
{
    ZUB_LOG_ERROR(g_dcZAD, "[Load error] StaticMesh '%s' is damaged: %s", szName, sWhy.c_str());
    return false;
}

// The container's arrays in the native source order of the kind.
bool SourceFromStream(const MeshStreamData& d, const char* szName, StaticMeshSource& out)
{
    const bool bSecond = (d.m_nFlags & kMsTexCoords1) != 0, bTangents = (d.m_nFlags & kMsTangents) != 0;
    out.m_nKind = bSecond ? (bTangents ? 5 : 3) : (bTangents ? 2 : 1);
    out.m_nVertices = d.m_nVertices;
    out.m_nIndices = d.m_nIndices;
    std::memcpy(out.m_Sphere, d.m_Sphere, sizeof(out.m_Sphere));
    std::memcpy(out.m_Box, d.m_Box, sizeof(out.m_Box));
    if (!(d.m_nFlags & kMsPositions))
        return Damaged(szName, "the container has no positions");
    if (!(d.m_nFlags & kMsTexCoords0))
        return Damaged(szName, "the container has no texture coordinates");
    if (!bTangents && !(d.m_nFlags & kMsNormals))
        return Damaged(szName, "the container has no normals");
    if (d.m_nIndices > 0 && !(d.m_nFlags & kMsIndices))
        return Damaged(szName, "the container has no index block");
    const uint32_t nFloats = StaticSourceFloats(out.m_nKind);
    out.m_Vertices.resize(size_t(d.m_nVertices) * nFloats);
    float* p = out.m_Vertices.data();
    for (uint32_t i = 0; i < d.m_nVertices; ++i) {
        std::memcpy(p, &d.m_Positions[3 * i], 12);
        p += 3;
        if (bTangents) {
            std::memcpy(p, &d.m_Tangents[4 * i], 16);
            std::memcpy(p + 4, &d.m_Binormals[3 * i], 12);
            p += 7;
        } else {
            std::memcpy(p, &d.m_Normals[3 * i], 12);
            p += 3;
        }
        std::memcpy(p, &d.m_TexCoords0[2 * i], 8);
        p += 2;
        if (bSecond) {
            std::memcpy(p, &d.m_TexCoords1[2 * i], 8);
            p += 2;
        }
    }
    out.m_Indices.resize(d.m_nIndices);
    for (uint32_t i = 0; i < d.m_nIndices; ++i)
        out.m_Indices[i] = uint16_t(d.m_Indices[i] & 0xFFFFu);
    return true;
}

bool ReadNative(ZUB::IReadStream* pStream, uint32_t nMagic, uint32_t nVersion, const char* szName,
                StaticMeshSource& out)
{
    uint32_t h[14];
    for (uint32_t& w : h) {
        if (!ReadU32(pStream, w))
            return Damaged(szName, "short header");
    }
    if (nMagic != kStaticMeshMagic) {
        ZUB_LOG_ERROR(g_dcZAD, "[Load error] StaticMesh '%s' has bad header!", szName);
        return false;
    }
    if (nVersion != kStaticMeshVersion) {
        ZUB_LOG_ERROR(g_dcZAD, "StaticMesh '%s' has incorrect version %d (must be %d)!", szName, int(nVersion),
                      int(kStaticMeshVersion));
        return false;
    }
    if (int32_t(h[0]) < 0 || int32_t(h[1]) < 0)
        return Damaged(szName, "negative vertex or index count");
    out.m_nVertices = h[0];
    out.m_nIndices = h[1];
    out.m_nKind = int32_t(h[2]);
    std::memcpy(out.m_Sphere, &h[4], 16);
    std::memcpy(out.m_Box, &h[8], 24);
    const uint32_t nFloats = StaticSourceFloats(out.m_nKind);
    if (nFloats == 0) {
        ZUB_LOG_ERROR(g_dcZAD, "[Load error] StaticMesh '%s' has unknown vertex kind %d", szName, out.m_nKind);
        return false;
    }
    const uint64_t nLeft = pStream->GetBytesLeft();
    const uint64_t nNeed = uint64_t(out.m_nVertices) * nFloats * 4 + uint64_t(out.m_nIndices) * 2;
    if (nNeed > nLeft)
        return Damaged(szName, "its vertices and indices pass the end of the file");
    out.m_Vertices.resize(size_t(out.m_nVertices) * nFloats);
    if (!ReadF32s(pStream, out.m_Vertices.data(), out.m_Vertices.size()))
        return Damaged(szName, "the vertices are cut short");
    out.m_Indices.resize(out.m_nIndices);
    if (out.m_nIndices && pStream->Read(out.m_Indices.data(), out.m_nIndices * 2))
        return Damaged(szName, "the indices are cut short");
    if constexpr (std::endian::native == std::endian::big)
        for (uint16_t& i : out.m_Indices)
            i = __builtin_bswap16(i);
    return true;
}

} // namespace

bool ParseStaticMesh(ZUB::IReadStream* pStream, const char* szName, StaticMeshSource& out)
{
    uint32_t nMagic = 0, nVersion = 0;
    if (!ReadU32(pStream, nMagic) || !ReadU32(pStream, nVersion))
        return Damaged(szName, "short header");
    if (nMagic == kMeshStreamSignature0 && nVersion == kMeshStreamSignature1) {
        MeshStreamData d;
        std::string sWhy;
        if (!ReadMeshStream(pStream, d, sWhy))
            return Damaged(szName, sWhy);
        if (!SourceFromStream(d, szName, out))
            return false;
    } else if (!ReadNative(pStream, nMagic, nVersion, szName, out)) {
        return false;
    }
    if (out.m_nVertices == 0)
        return Damaged(szName, "no vertices");
    // Every vertex value, the sphere and the box are finite and of a size a
    // model can have: NaN, infinity or 1e30 would poison the bounds,
    // the quantisation and the culling.
    const auto finite = [](const float* p, size_t n) {
        return std::all_of(p, p + n, [](float f) { return std::fabs(f) <= kMaxModelCoordinate; });
    };
    if (!finite(out.m_Vertices.data(), out.m_Vertices.size()))
        return Damaged(szName, "a vertex value is not finite or beyond 1e6");
    if (!finite(out.m_Sphere, 4) || !finite(out.m_Box, 6))
        return Damaged(szName, "its bounding sphere or box is not finite or beyond 1e6");
    if (out.m_nVertices > 65536u)
        return Damaged(szName, "more vertices than 16-bit indices reach");
    for (uint32_t i = 0; i < out.m_nIndices; ++i) {
        if (out.m_Indices[i] >= out.m_nVertices)
            return Damaged(szName, "index " + std::to_string(out.m_Indices[i]) + " past the " +
                                       std::to_string(out.m_nVertices) + " vertices");
    }
    out.m_bRepairSphere = out.m_Sphere[3] * out.m_Sphere[3] < 0.1f;
    if (out.m_bRepairSphere)
        out.m_Sphere[0] = out.m_Sphere[1] = out.m_Sphere[2] = 0.0f;
    return true;
}

bool BuildStaticVertices(StaticMeshSource& src, int32_t nCopies, std::vector<uint8_t>& out)
{
    const int32_t nKind = src.m_nKind;
    const uint32_t nFloats = StaticSourceFloats(nKind);
    if (nFloats == 0 || nCopies < 1 || (nKind == 5 && nCopies != 1))
        return false;
    const uint32_t v = src.m_nVertices;
    if (uint64_t(v) * uint64_t(nCopies) > 65536u)
        return false;
    const bool bTangents = HasTangents(nKind), bSecond = HasSecondUV(nKind);
    const uint32_t nStride = bTangents ? kTangentStaticStride : kPlainStaticStride;
    out.resize(size_t(v) * size_t(nCopies) * nStride);
    uint8_t* p = out.data();
    for (int32_t c = 0; c < nCopies; ++c) {
        for (uint32_t i = 0; i < v; ++i) {
            const float* s = &src.m_Vertices[size_t(i) * nFloats];
            if (c == 0 && src.m_bRepairSphere)
                GrowBoundingSphere(src.m_Sphere[3], s);
            int16_t wind[2];
            ComputeWindOffset(s[0], s[1], s[2], wind);
            const float* uv = s + (bTangents ? 10 : 6);
            Put16(p, Quantise(s[0], kStaticPositionScale));
            Put16(p, Quantise(s[1], kStaticPositionScale));
            Put16(p, Quantise(s[2], kStaticPositionScale));
            if (!bTangents) {
                Put16(p, int16_t(c));
                Put32(p, PackNormal(s[3], s[4], s[5]));
                Put16(p, Quantise(uv[0], kTexCoordScale));
                Put16(p, Quantise(uv[1], kTexCoordScale));
                Put16(p, bSecond ? Quantise(uv[2], kTexCoordScale) : int16_t(1));
                Put16(p, bSecond ? Quantise(uv[3], kTexCoordScale) : int16_t(1));
                Put16(p, wind[0]);
                Put16(p, wind[1]);
            } else {
                Put16(p, wind[0]);
                Put16(p, Quantise(uv[0], kTexCoordScale));
                Put16(p, Quantise(uv[1], kTexCoordScale));
                Put16(p, bSecond ? Quantise(uv[2], kTexCoordScale) : int16_t(1));
                Put16(p, bSecond ? Quantise(uv[3], kTexCoordScale) : int16_t(c));
                for (int k = 0; k < 4; ++k)
                    Put16(p, Quantise(s[3 + k], kFrameVectorScale));
                for (int k = 0; k < 3; ++k)
                    Put16(p, Quantise(s[7 + k], kFrameVectorScale));
                Put16(p, wind[1]);
            }
        }
    }
    return true;
}

void BuildStaticIndices(const StaticMeshSource& src, int32_t nCopies, std::vector<uint16_t>& out)
{
    const uint32_t n = src.m_nIndices;
    out.resize(size_t(n) * size_t(nCopies < 1 ? 1 : nCopies));
    for (size_t c = 0; c * n < out.size(); ++c)
        for (uint32_t j = 0; j < n; ++j)
            out[c * n + j] = uint16_t(c * src.m_nVertices + src.m_Indices[j]);
}

// StaticMesh ---------------------------------------------------------------------------------

namespace {

// Working memory of the loads on one thread, kept between loads: large
// fresh allocations cost a page fault per page, which dominated the load
// of a big mesh. A load clears what it uses; the capacity stays.
struct LoadScratch {
    std::vector<uint8_t> m_File;
    StaticMeshSource m_Source;
    std::vector<uint8_t> m_Vertices;
    std::vector<uint16_t> m_Indices;
};

LoadScratch& Scratch()
{
    thread_local LoadScratch s;
    return s;
}

} // namespace

StaticMesh::StaticMesh() = default;

StaticMesh::~StaticMesh() = default;

IRenderObj* StaticMesh::CreateRenderObj() { return new StaticMeshRenderObj(); }

bool StaticMesh::Load(ZUB::IReadStream* pStream, const char* szName, GrassMeshData* pCopy)
{
    m_nInstanceCount = 1;
    m_FileName = szName ? szName : "";
    StaticMeshSource& src = Scratch().m_Source;
    src.m_nKind = 0;
    src.m_nVertices = src.m_nIndices = 0;
    src.m_bRepairSphere = false;
    if (!ParseStaticMesh(pStream, m_FileName.c_str(), src))
        return false;
    std::memcpy(m_Sphere, src.m_Sphere, sizeof(m_Sphere));
    std::memcpy(m_Box, src.m_Box, sizeof(m_Box));
    m_nVertexCount = int32_t(src.m_nVertices);
    m_nIndexCount = int32_t(src.m_nIndices);
    m_nKind = src.m_nKind;
    m_bTangentFrame = HasTangents(src.m_nKind);
    if (pCopy) {
        pCopy->m_nVertexCount = m_nVertexCount;
        pCopy->m_nIndexCount = m_nIndexCount;
        pCopy->m_nVertexKind = m_bTangentFrame ? 1 : 0;
        if (src.m_nKind == 1 || src.m_nKind == 2) {
            const uint32_t nFloats = StaticSourceFloats(src.m_nKind);
            pCopy->m_Vertices.assign(size_t(src.m_nVertices) * 15, 0.0f);
            for (uint32_t i = 0; i < src.m_nVertices; ++i) {
                const float* s = &src.m_Vertices[size_t(i) * nFloats];
                float* d = &pCopy->m_Vertices[size_t(i) * 15];
                std::memcpy(d, s, 12);
                if (src.m_nKind == 1) {
                    std::memcpy(d + 3, s + 3, 12);
                    std::memcpy(d + 13, s + 6, 8);
                } else {
                    std::memcpy(d + 6, s + 3, 40);
                }
            }
        }
        pCopy->m_Indices = src.m_Indices;
        pCopy->m_Centre[0] = pCopy->m_Centre[1] = pCopy->m_Centre[2] = 0.0f;
        pCopy->m_fRadius = std::sqrt(m_Sphere[0] * m_Sphere[0] + m_Sphere[1] * m_Sphere[1] + m_Sphere[2] * m_Sphere[2]) +
                           m_Sphere[3];
        return true;
    }
    const int32_t nCopies = src.m_nKind == 5 ? 1 : StaticMeshFactory::GetInstanceCount();
    std::vector<uint8_t>& vertices = Scratch().m_Vertices;
    if (!BuildStaticVertices(src, nCopies, vertices)) {
        ZUB_LOG_ERROR(g_dcZAD, "[Load error] StaticMesh '%s' has %u vertices in %d copies: more than 16-bit indices reach",
                      m_FileName.c_str(), src.m_nVertices, int(nCopies));
        return false;
    }
    m_Sphere[3] = src.m_Sphere[3];
    m_nInstanceCount = nCopies;
    VertexBufferList* pVertices = StaticMeshFactory::GetVertexList();
    IndexBufferList* pIndices = StaticMeshFactory::GetIndexList();
    const uint32_t nStride = m_bTangentFrame ? kTangentStaticStride : kPlainStaticStride;
    const uint32_t nVertexTotal = src.m_nVertices * uint32_t(nCopies);
    if (!pVertices || !pIndices || !pVertices->AllocateBuffer(&m_VertexBuffer, nVertexTotal, nStride, 2)) {
        ZUB_LOG_ERROR(g_dcZAD, "[Load error] StaticMesh '%s': no room for %u vertices", m_FileName.c_str(), nVertexTotal);
        return false;
    }
    const bool bNow = RenderDevice::IsDeviceThread();
    QueueVertexUpload(&m_VertexBuffer, 0, nVertexTotal, vertices.data(), 2, 0, bNow);
    if (src.m_nIndices > 0) {
        std::vector<uint16_t>& indices = Scratch().m_Indices;
        BuildStaticIndices(src, nCopies, indices);
        if (!pIndices->AllocateBuffer(&m_IndexBuffer, uint32_t(indices.size()), 2)) {
            ZUB_LOG_ERROR(g_dcZAD, "[Load error] StaticMesh '%s': no room for %u indices", m_FileName.c_str(),
                          uint32_t(indices.size()));
            return false;
        }
        QueueIndexUpload(&m_IndexBuffer, 0, uint32_t(indices.size()), indices.data(), 2, 0, bNow);
    }
    return true;
}

// StaticMeshCache ----------------------------------------------------------------------------

bool StaticMeshCache::CreateObject(const char* const& szName, ZUB::RCPtr<IMesh>& value, NoCreateArg)
{
    ZUB::RCPtr<StaticMesh> pMesh(new StaticMesh());
    switch (LoadMeshFile(szName, Scratch().m_File, [&](ZUB::IReadStream* s) { return pMesh->Load(s, szName); })) {
    case kMeshFileMissing: ReportMissing("StaticMesh", szName); return false;
    case kMeshFileDamaged: return false;
    case kMeshFileLoaded: break;
    }
    value = pMesh;
    return true;
}

bool StaticMeshCache::LoadResource(const char* szName, GrassMeshData& copy)
{
    std::vector<uint8_t>& bytes = Scratch().m_File;
    if (!ReadMeshFile(szName, bytes)) {
        ReportMissing("StaticMesh", szName);
        return false;
    }
    ZUB::RCPtr<StaticMesh> pMesh(new StaticMesh());
    return WithFileStream(bytes, [&](ZUB::IReadStream* s) { return pMesh->Load(s, szName, &copy); });
}

// StaticMeshFactory ----------------------------------------------------------------------------

namespace {

struct StaticModule {
    gfx::Device* m_pDevice = nullptr;
    VertexBufferList* m_pVertices = nullptr;
    IndexBufferList* m_pIndices = nullptr;
    StaticMeshCache* m_pCache = nullptr;
    gfx::Ref<gfx::Layout> m_pPlain;
    gfx::Ref<gfx::Layout> m_pTangent;
    int32_t m_nInstanceCount = 1;
};

StaticModule& Module()
{
    static StaticModule m;
    return m;
}

} // namespace

namespace StaticMeshFactory {

void Init(gfx::Device* pDevice, VertexBufferList* pVertices, IndexBufferList* pIndices)
{
    StaticModule& m = Module();
    m.m_pDevice = pDevice;
    m.m_pVertices = pVertices;
    m.m_pIndices = pIndices;
    if (!m.m_pCache)
        m.m_pCache = new StaticMeshCache();
    m.m_nInstanceCount = 1;
    if (!pDevice || m.m_pPlain)
        return;
    const gfx::VertexElement plain[] = {{0, 0, gfx::kDeclShort4, 0, gfx::kUsagePosition, 0},
                                        {0, 8, gfx::kDeclColor, 0, gfx::kUsageColor, 0},
                                        {0, 12, gfx::kDeclShort4, 0, gfx::kUsageTexCoord, 0},
                                        {0, 20, gfx::kDeclShort2, 0, gfx::kUsageTexCoord, 1},
                                        gfx::kDeclEnd};
    const gfx::VertexElement tangent[] = {{0, 0, gfx::kDeclShort4, 0, gfx::kUsagePosition, 0},
                                          {0, 8, gfx::kDeclShort4, 0, gfx::kUsageTexCoord, 0},
                                          {0, 16, gfx::kDeclShort4, 0, gfx::kUsageTexCoord, 1},
                                          {0, 24, gfx::kDeclShort4, 0, gfx::kUsageTexCoord, 2},
                                          gfx::kDeclEnd};
    if (gfx::Failed(pDevice->CreateLayout(plain, m.m_pPlain)) ||
        gfx::Failed(pDevice->CreateLayout(tangent, m.m_pTangent)))
        LogFatalError("StaticMesh vertex declaration failed");
}

void Done()
{
    StaticModule& m = Module();
    m.m_pPlain = nullptr;
    m.m_pTangent = nullptr;
    delete m.m_pCache;
    m.m_pCache = nullptr;
    m.m_pDevice = nullptr;
    m.m_pVertices = nullptr;
    m.m_pIndices = nullptr;
    m.m_nInstanceCount = 1;
}

bool IsInitialised() { return Module().m_pCache != nullptr; }
StaticMeshCache* GetCache() { return Module().m_pCache; }
VertexBufferList* GetVertexList() { return Module().m_pVertices; }
IndexBufferList* GetIndexList() { return Module().m_pIndices; }
gfx::Layout* GetPlainDeclaration() { return Module().m_pPlain.Get(); }
gfx::Layout* GetTangentDeclaration() { return Module().m_pTangent.Get(); }
int32_t GetInstanceCount() { return Module().m_nInstanceCount; }

ZUB::RCPtr<IMesh> GetMesh(const char* szName)
{
    StaticMeshCache* pCache = Module().m_pCache;
    return pCache ? pCache->Get(szName) : nullptr;
}

ZUB::RCPtr<IMesh> GetMeshInstanced(int32_t nCount, const char* szName)
{
    Module().m_nInstanceCount = nCount < 1 ? 1 : nCount;
    ZUB::RCPtr<IMesh> p = GetMesh(szName);
    Module().m_nInstanceCount = 1;
    return p;
}

bool LoadGeometryCopy(const char* szName, GrassMeshData& copy)
{
    StaticMeshCache* pCache = Module().m_pCache;
    return pCache && pCache->LoadResource(szName, copy);
}

void ReleaseIfUnused(ZUB::RCPtr<IMesh>& pMesh)
{
    if (StaticMeshCache* pCache = Module().m_pCache)
        pCache->ReleaseIfOnlyCached(pMesh);
}

} // namespace StaticMeshFactory

// StaticMeshRenderObj ---------------------------------------------------------------------------

StaticMeshRenderObj::StaticMeshRenderObj() { AddParam("TexOffset", 0, &m_fScrollPhase); }

StaticMeshRenderObj::~StaticMeshRenderObj() = default;

void StaticMeshRenderObj::SetMesh(const ZUB::RCPtr<IMesh>& pMesh)
{
    if (!pMesh || pMesh->GetType() != kMeshStatic)
        return;
    m_pMesh = pMesh;
    m_pStatic = static_cast<StaticMesh*>(pMesh.Get());
    ComputeSortKey(&m_pStatic->m_VertexBuffer, &m_pStatic->m_IndexBuffer, 0, 0);
}

void StaticMeshRenderObj::SetScrollTime(int64_t t)
{
    const int64_t nPeriod = m_pMaterial ? m_pMaterial->GetTexScrollTime() : 0;
    if (nPeriod <= 0)
        return;
    if (t < 0)
        t = 0;
    if (t > nPeriod)
        t %= nPeriod;
    m_fScrollPhase = float(t) / float(nPeriod);
}

void StaticMeshRenderObj::SetTime(int32_t nTimeMs)
{
    SetScrollTime(::g_pGameSession ? ::g_pGameSession->GetVisualTime() : nTimeMs);
}

void StaticMeshRenderObj::SetMaterial(Material* pMaterial)
{
    if (pMaterial) {
        m_nStatus0 = uint8_t((pMaterial->GetFlags() >> 1) & 1);
        m_nBlendLayer = uint8_t((pMaterial->GetFlags() >> 3) & 1);
    }
    IRenderOp::SetMaterial(pMaterial, this, pMaterial);
}

bool StaticMeshRenderObj::AddToQueue(IRenderQueue* pQueue)
{
    pQueue->Add(this, false);
    return true;
}

const float* StaticMeshRenderObj::GetBoundingSphere() { return m_pStatic ? m_pStatic->m_Sphere : m_Empty; }

const float* StaticMeshRenderObj::GetLocalBox() { return m_pStatic ? m_pStatic->m_Box : m_Empty; }

float StaticMeshRenderObj::GetDrawOpacity()
{
    return m_fOpacity * (m_pMaterial ? float(m_pMaterial->GetOpacity()) / 100.0f : 1.0f);
}

bool StaticMeshRenderObj::IsAlphaBlended() { return m_pMaterial && (m_pMaterial->GetFlags() & kMfBlended); }

void StaticMeshRenderObj::BindInstanceParams(Shader* pShader, int nPass)
{
    NamedShaderParam params[kMaxOpParams];
    const int n = GetNamedParams(params, true);
    pShader->AddInstance(m_World, params, n, nPass);
}

void StaticMeshRenderObj::GetDrawParams(uint32_t& nVertices, IndexBuffer*& pIndices, uint32_t& nStartIndex,
                                        uint32_t& nIndexCount, gfx::Primitive& kind)
{
    kind = gfx::Primitive::TriangleList;
    nStartIndex = 0;
    nVertices = m_pStatic ? uint32_t(m_pStatic->m_nVertexCount) : 0;
    nIndexCount = m_pStatic ? uint32_t(m_pStatic->m_nIndexCount) : 0;
    pIndices = m_pStatic ? &m_pStatic->m_IndexBuffer : nullptr;
}

void StaticMeshRenderObj::GetBuffers(VertexBuffer*& pVertices, uint32_t& nFrame)
{
    pVertices = m_pStatic ? &m_pStatic->m_VertexBuffer : nullptr;
    nFrame = 0;
}

// The declaration follows the mesh's vertices: a normal-mapped material on
// a plain mesh must not read 24-byte vertices as 32-byte ones.
gfx::Layout* StaticMeshRenderObj::GetVertexDeclaration(int, int)
{
    const bool bTangent = m_pStatic && m_pStatic->m_bTangentFrame;
    return bTangent ? StaticMeshFactory::GetTangentDeclaration() : StaticMeshFactory::GetPlainDeclaration();
}

uint32_t StaticMeshRenderObj::GetInstanceCopyCount() { return m_pStatic ? uint32_t(m_pStatic->m_nInstanceCount) : 1; }

} // namespace ZAD
