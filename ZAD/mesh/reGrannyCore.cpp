/*
 * Keeps the module's single state record and the entry points that work on it. Init fills the
 * record and Done empties it. In between, the load functions set load flags and a copy count on
 * the shared mesh cache and then ask it for a file, and the cache hands those settings to the mesh
 * it creates. While the cache pointers are null, before Init and after Done, the load functions
 * return null or false.
 */
#include "ZAD/mesh/reGrannyCore.h"

#include <memory>

#include "ZAD/device/reIndexBufferList.h"
#include "ZAD/device/reVertexBufferList.h"
#include "ZAD/mesh/reGrannyRuntime.h"
#include "ZAD/mesh/reGrannyVF.h"
#include "ZAD/mesh/reStaticMesh.h"
#include "ZUB/fs/fsFileSystem.h"

namespace ZAD {

// "GrMesh" and "GrAnim" are defined beside the container reader, which
// logs on them too.
ZUB::DebugCategory g_dcGrRObj(5, "GrRObj");
ZUB::DebugCategory g_dcSkMeshDbg(5, "SkMeshDbg");

namespace {

struct GrannyModule {
    VertexBufferList* m_pVertices = nullptr;
    IndexBufferList* m_pIndices = nullptr;
    int32_t m_nUnused = 0;
    GrannyMeshCache* m_pMeshCache = nullptr;
    GrannyAnimCache* m_pAnimCache = nullptr;
    std::unique_ptr<GrannyStatsSender> m_pStats;
};

GrannyModule& Module()
{
    static GrannyModule m;
    return m;
}

// Made during static initialisation, before any thread can draw.
Platform::CriticalSection g_GrannyLock;

} // namespace

// The render objects' method-2 declarations (reGrannyRenderObj.cpp).
void ReleaseGrannyDeclarations();

namespace Granny {

void Init(VertexBufferList* pVertices, IndexBufferList* pIndices, int32_t nUnused)
{
    GrannyModule& m = Module();
    m.m_pVertices = pVertices;
    m.m_pIndices = pIndices;
    m.m_nUnused = nUnused;
    // A second Init without Done keeps the existing caches, but replaces the lists and resets the
    // mesh cache's settings.
    if (!m.m_pAnimCache)
        m.m_pAnimCache = new GrannyAnimCache();
    if (!m.m_pMeshCache)
        m.m_pMeshCache = new GrannyMeshCache();
    // With -1 both load flags test as set, so a load under these defaults builds buffers, keeps a
    // processor copy and refuses preprocessed meshes. LoadMesh and LoadGeometryCopy put their own
    // flags in place first.
    m.m_pMeshCache->m_nLoadFlags = -1;
    m.m_pMeshCache->m_nCopies = 1;
    if (!m.m_pStats)
        m.m_pStats = std::make_unique<GrannyStatsSender>();
    GrannyVF_Init();
}

void Done()
{
    GrannyModule& m = Module();
    ReleaseGrannyDeclarations();
    GrannyVF::Done();
    m.m_pStats.reset();
    delete m.m_pMeshCache;
    m.m_pMeshCache = nullptr;
    delete m.m_pAnimCache;
    m.m_pAnimCache = nullptr;
    m.m_pVertices = nullptr;
    m.m_pIndices = nullptr;
}

bool IsInitialised() { return Module().m_pMeshCache != nullptr; }
GrannyMeshCache* GetMeshCache() { return Module().m_pMeshCache; }
GrannyAnimCache* GetAnimCache() { return Module().m_pAnimCache; }
VertexBufferList* GetVertexList() { return Module().m_pVertices; }
IndexBufferList* GetIndexList() { return Module().m_pIndices; }
Platform::CriticalSection& GetLock() { return g_GrannyLock; }

ZUB::RCPtr<IMesh> LoadMesh(const char* szName, int32_t nCopies)
{
    GrannyMeshCache* pCache = Module().m_pMeshCache;
    if (!pCache)
        return nullptr;
    // CreateObject reads these two fields while Get runs, so they are set just before it and must
    // not change until it returns.
    pCache->m_nLoadFlags = kGrannyBuildBuffers;
    pCache->m_nCopies = nCopies;
    return pCache->Get(szName);
}

ZUB::RCPtr<IRenderAnim> GetAnim(const char* szName)
{
    GrannyAnimCache* pCache = Module().m_pAnimCache;
    return pCache ? pCache->Get(szName) : nullptr;
}

bool LoadGeometryCopy(const char* szName, GrassMeshData& copy)
{
    GrannyMeshCache* pCache = Module().m_pMeshCache;
    if (!pCache)
        return false;
    pCache->m_nLoadFlags = kGrannyKeepInMemory;
    pCache->m_nCopies = 1;
    return pCache->LoadResource(szName, copy);
}

void ReleaseIfUnused(ZUB::RCPtr<IMesh>& pMesh, ZUB::RCPtr<IRenderAnim>& pAnim)
{
    GrannyModule& m = Module();
    if (m.m_pMeshCache && pMesh)
        m.m_pMeshCache->ReleaseIfOnlyCached(pMesh);
    if (m.m_pAnimCache && pAnim)
        m.m_pAnimCache->ReleaseIfOnlyCached(pAnim);
}

bool OpenFile(const char* szName, ZUB::RCPtr<ZUB::IBlock>& pOut)
{
    if (!szName)
        return false;
    ZUB::FS::CFSLock lock;
    // Open's result is negated: zero means success. One lock covers both the existence test and
    // the open.
    return ZUB::FS::Exists(szName) && !ZUB::FS::Open(pOut, szName, ZUB::FS::ofRead | ZUB::FS::ofShareRead) && pOut;
}

} // namespace Granny
} // namespace ZAD
