// Static meshes: rigid geometry (buildings, props, vegetation) read from
// its own file or from the mesh stream container (reMesh.h), quantised into
// 24- or 32-byte vertices in a range of the shared vertex list and drawn by
// StaticMeshRenderObj.
//
// Native file (little-endian): magic 0x1037df8e, version 3, vertex count V,
// index count I, vertex kind, a reserved word, sphere (4 floats), box
// minimum and maximum (6 floats), then V source vertices and I uint16
// indices. Source vertices by kind (floats):
//   1 position, normal, uv                                  (8)
//   3 position, normal, uv, second uv                       (10)
//   2 position, tangent, handedness, binormal, uv           (12)
//   5 position, tangent, handedness, binormal, uv, second uv (14)
// A container gives kind 5 with a second uv set and tangents, 3 with the
// second set alone, 2 with tangents alone, else 1.
//
// Device layouts (quantised: positions x 300, uv x 5000, frame x 1000):
//   plain (1, 3), 24 bytes: SHORT4 x y z copy | COLOR packed normal |
//     SHORT4 u v 1 1 (kind 3: u1 v1 u2 v2) | SHORT2 wind
//   tangent (2, 5), 32 bytes: SHORT4 x y z wind0 | SHORT4 u v 1 copy (kind 5:
//     u1 v1 u2 v2) | SHORT4 tangent, handedness | SHORT4 binormal, wind1
//
// A mesh may hold N copies of its geometry for instanced drawing: vertex
// copy c carries c and its indices are shifted by c x V. Kind 5 has no room
// for the copy index and is always held once. Indices are 16 bits, so a
// mesh whose V x N passes 65,536 vertices is refused rather than wrapped.
// Every count and index is checked against the file size and the vertex
// count; a damaged file fails with one log line naming the file and the
// fault.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ZAD/device/reVertexBuffer.h"
#include "ZAD/mesh/reMesh.h"
#include "ZAD/scene/reRenderObj.h"

namespace ZAD {

// The largest coordinate or vertex value a model file may hold: mesh files
// with NaN, infinite or larger values are refused when they are read.
constexpr float kMaxModelCoordinate = 1.0e6f;

class VertexBufferList;
class IndexBufferList;

constexpr uint32_t kStaticMeshMagic = 0x1037df8eu;
constexpr uint32_t kStaticMeshVersion = 3;
constexpr uint32_t kPlainStaticStride = 24;
constexpr uint32_t kTangentStaticStride = 32;

// Floats per source vertex of a kind, 0 for an unknown kind.
uint32_t StaticSourceFloats(int32_t nKind);

// The processor copy of a mesh (grass): 15 floats per vertex (position 0-2,
// normal 3-5, tangent 6-8, handedness 9, binormal 10-12, uv 13-14).
struct GrassMeshData {
    int32_t m_nVertexCount = 0;
    int32_t m_nIndexCount = 0;
    int32_t m_nVertexKind = 0; // 0 plain, 1 tangent frame
    std::vector<float> m_Vertices;
    std::vector<uint16_t> m_Indices;
    float m_Centre[3] = {};
    float m_fRadius = 0.0f;
};

// A static mesh file read and checked, before it becomes device vertices.
struct StaticMeshSource {
    int32_t m_nKind = 0;
    uint32_t m_nVertices = 0;
    uint32_t m_nIndices = 0;
    float m_Sphere[4] = {};
    float m_Box[6] = {};
    bool m_bRepairSphere = false; // radius x radius < 0.1: grow about the origin
    std::vector<float> m_Vertices; // StaticSourceFloats(kind) per vertex
    std::vector<uint16_t> m_Indices;
};

// Reads and checks a whole file (native or container). False with the
// log line printed ("[Load error] StaticMesh '<name>' ...").
bool ParseStaticMesh(ZUB::IReadStream* pStream, const char* szName, StaticMeshSource& out);
// The device vertices of nCopies copies (the sphere is grown when it asks
// for repair); false when V x copies does not fit 16-bit indices.
bool BuildStaticVertices(StaticMeshSource& src, int32_t nCopies, std::vector<uint8_t>& out);
// Index c x I + j = c x V + index j.
void BuildStaticIndices(const StaticMeshSource& src, int32_t nCopies, std::vector<uint16_t>& out);

class StaticMesh : public IMesh {
public:
    StaticMesh();
    ~StaticMesh() override;

    int32_t GetType() override { return kMeshStatic; }
    IRenderObj* CreateRenderObj() override;
    int32_t GetSubsetCount() override { return m_nInstanceCount; }
    int32_t GetVertexCount() override { return m_nVertexCount; }
    int32_t GetTriangleCount() override { return m_nIndexCount / 3; }
    bool GetMeshFlag() override { return m_bTangentFrame; }
    bool IsRigid() override { return true; }
    // Without a copy record: device buffers; with one: the record instead.
    virtual bool Load(ZUB::IReadStream* pStream, const char* szName, GrassMeshData* pCopy);
    virtual bool Load(ZUB::IReadStream* pStream, const char* szName) { return Load(pStream, szName, nullptr); }

    float m_Sphere[4] = {};
    float m_Box[6] = {};
    VertexBuffer m_VertexBuffer{"StaticMesh"};
    IndexBuffer m_IndexBuffer;
    int32_t m_nVertexCount = 0;
    int32_t m_nIndexCount = 0;
    int32_t m_nInstanceCount = 1;
    int32_t m_nKind = 0;
    bool m_bTangentFrame = false;
};

class StaticMeshCache : public MeshCache {
public:
    bool CreateObject(const char* const& szName, ZUB::RCPtr<IMesh>& value, NoCreateArg) override;
    // Reads the file into the copy record; no entry, no device buffer.
    bool LoadResource(const char* szName, GrassMeshData& copy);
};

// The static-mesh module: owns the cache and the two vertex declarations
// and hands out ranges of the shared lists.
namespace StaticMeshFactory {
void Init(gfx::Device* pDevice, VertexBufferList* pVertices, IndexBufferList* pIndices);
void Done();
bool IsInitialised();
StaticMeshCache* GetCache();
VertexBufferList* GetVertexList();
IndexBufferList* GetIndexList();
gfx::Layout* GetPlainDeclaration();
gfx::Layout* GetTangentDeclaration();
// The copies the next load makes (1 outside GetMeshInstanced).
int32_t GetInstanceCount();
ZUB::RCPtr<IMesh> GetMesh(const char* szName);
ZUB::RCPtr<IMesh> GetMeshInstanced(int32_t nCount, const char* szName);
bool LoadGeometryCopy(const char* szName, GrassMeshData& copy);
void ReleaseIfUnused(ZUB::RCPtr<IMesh>& pMesh);
} // namespace StaticMeshFactory

// The render object of a static mesh: the object is its own single
// operation. "TexOffset" carries the material's texture scroll phase.
class StaticMeshRenderObj : public IRenderObj, public IRenderOp {
public:
    StaticMeshRenderObj();
    ~StaticMeshRenderObj() override;

    // IRenderObj
    void SetMesh(const ZUB::RCPtr<IMesh>& pMesh) override;
    void SetTime(int32_t nTimeMs) override;
    using IRenderOp::SetMaterial; // the operation's three-argument form stays visible
    void SetMaterial(Material* pMaterial) override;
    bool AddToQueue(IRenderQueue* pQueue) override;
    bool GetOptionalFlag() override { return false; }
    int HasOptionFlagA() override { return 1; }
    int HasOptionFlagB() override { return 1; }
    const float* GetBoundingSphere() override;
    const float* GetLocalBox() override;
    uint32_t GetRenderOpCount() override { return 1; }
    IRenderOp* GetRenderOp(uint32_t) override { return this; }
    float GetDrawOpacity() override;
    bool IsAlphaBlended() override;
    int32_t GetTypeId() override { return kRoStaticMesh; }

    // IRenderOp
    void BindShaderConstants(Shader* pShader, int nPass) override { BindObjectParams(pShader, nPass, m_World); }
    void BindInstanceParams(Shader* pShader, int nPass) override;
    void GetDrawParams(uint32_t& nVertices, IndexBuffer*& pIndices, uint32_t& nStartIndex, uint32_t& nIndexCount,
                       gfx::Primitive& kind) override;
    void GetBuffers(VertexBuffer*& pVertices, uint32_t& nFrame) override;
    gfx::Layout* GetVertexDeclaration(int nPass, int nInstanced) override;
    void GetSortKey(uint64_t& nKey) override { nKey = m_nSortKey; }
    uint32_t GetInstanceCopyCount() override;
    void AddQueueRef() override { ++m_nQueued; }
    void ReleaseQueueRef() override { --m_nQueued; }
    bool NeedsBlending() override { return GetDrawOpacity() < 1.0f; }

    // Texture scroll for a visual time (milliseconds).
    void SetScrollTime(int64_t nVisualTimeMs);
    float GetScrollPhase() const { return m_fScrollPhase; }
    StaticMesh* GetStaticMesh() const { return m_pStatic; }

private:
    ZUB::RCPtr<IMesh> m_pMesh;
    StaticMesh* m_pStatic = nullptr;
    float m_fScrollPhase = 0.0f;
    float m_Empty[6] = {};
};

} // namespace ZAD
