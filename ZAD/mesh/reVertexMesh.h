// Vertex-animated meshes: the mesh file holds texture coordinates and
// indices, the animation file whole frames of positions and normals. An
// animation is built into one vertex range of segments at load time:
// segment i holds, for every vertex, frame i and the frame after it with
// the mesh's texture coordinates, so the vertex shader blends the two by
// "TweenFactor" (1 - t, t, 0, 0).
//
// Mesh file (little-endian): magic 0x56ab2007, version (1, not checked),
// vertex count V, index count I, V x (u, v) floats, I uint16 indices.
// Animation file: magic 0x667349a0, version, flags (bit 0: the last frame
// is not stored, it repeats frame 0), vertex count, frame count F, duration
// D (ms), sphere (4 floats), 24 reserved bytes, then F' x V x (position,
// normal) floats, F' = F, or F - 1 with flag bit 0.
//
// Segment vertex, 32 bytes: SHORT4 position of frame i x 300, 1 | SHORT4
// position of the next frame x 300, 1 | COLOR packed normal of frame i |
// COLOR packed normal of the next frame | SHORT4 u x 5000, v x 5000, 1, 1.
//
// The segment of clock c: c wraps into [0, D); i = c (F - 1) / D; the tween
// is (c - i s) / s with s = D / (F - 1) (integer division), at most 1. The
// file's counts are checked at load: an animation needs two frames at least
// and D >= F - 1 (so s is never 0), its vertex count must equal the mesh's
// (the segments read the mesh's texture coordinates per vertex), and every
// block must lie inside the file.
//
// Threads: the segment and tween are chosen when the object is queued, on
// the thread that builds the frame, and read when it is drawn; both exist
// twice and each side uses its frame-parity copy (reRenderObj.h).
#pragma once

#include <cstdint>
#include <vector>

#include "ZAD/device/reVertexBuffer.h"
#include "ZAD/mesh/reMesh.h"
#include "ZAD/scene/reRenderObj.h"

namespace ZAD {

class VertexBufferList;
class IndexBufferList;

constexpr uint32_t kVertexMeshMagic = 0x56ab2007u;
constexpr uint32_t kVertexMeshAnimMagic = 0x667349a0u;
constexpr uint32_t kVertexSegmentStride = 32;

struct VertexSegmentChoice {
    int32_t m_nSegment = 0;
    float m_fTween = 0.0f;
};

// Wraps the clock into [0, D) and chooses the segment and tween of an
// animation of D ms and F >= 2 frames (D >= F - 1).
VertexSegmentChoice SelectVertexSegment(int32_t& nClock, int32_t nDuration, int32_t nFrames);

// The (F - 1) x V segment vertices of F frames (6 floats per vertex;
// nStored frames given, the last repeating frame 0 when nStored = F - 1)
// and V texture-coordinate pairs.
void BuildVertexSegments(const std::vector<float>& frames, int32_t nStored, int32_t nFrames, uint32_t nVertices,
                         const std::vector<float>& uvs, std::vector<uint8_t>& out);

class VertexMesh : public IMesh {
public:
    VertexMesh();
    ~VertexMesh() override;

    int32_t GetType() override { return kMeshVertexAnimated; }
    IRenderObj* CreateRenderObj() override;
    int32_t GetVertexCount() override { return m_nVertexCount; }
    int32_t GetTriangleCount() override { return m_nIndexCount / 3; }
    bool IsRigid() override { return false; }
    bool Load(ZUB::IReadStream* pStream, const char* szName);

    std::vector<float> m_UVs; // 2 per vertex, kept for building animations
    int32_t m_nVertexCount = 0;
    int32_t m_nIndexCount = 0;
    IndexBuffer m_IndexBuffer;
};

class VertexMeshAnim : public IRenderAnim {
public:
    int32_t GetType() override { return kMeshVertexAnimated; }
    bool IsCompatible(IMesh*) override { return true; }
    // Builds the segments with the mesh's texture coordinates; false with
    // the log line printed.
    bool Load(ZUB::IReadStream* pStream, const char* szName, const VertexMesh* pMesh);

    bool m_bLastIsFirst = false;
    int32_t m_nVertexCount = 0;
    int32_t m_nFrameCount = 0;
    float m_Sphere[4] = {};
    VertexBuffer m_VertexBuffer{"VertexMeshAnim"};
};

class VertexMeshCache : public MeshCache {
public:
    bool CreateObject(const char* const& szName, ZUB::RCPtr<IMesh>& value, NoCreateArg) override;
};

class VertexAnimCache : public RenderAnimCache {
public:
    bool CreateObject(const char* const& szName, ZUB::RCPtr<IRenderAnim>& value, NoCreateArg) override;
    int32_t GetObjectRefCount(const ZUB::RCPtr<IRenderAnim>& v) override { return v ? v->GetRefCount() : 0; }
    // The mesh whose texture coordinates the next load builds with.
    const VertexMesh* m_pMesh = nullptr;
};

namespace VertexMeshFactory {
void Init(gfx::Device* pDevice, VertexBufferList* pVertices, IndexBufferList* pIndices);
void Done();
bool IsInitialised();
VertexBufferList* GetVertexList();
IndexBufferList* GetIndexList();
gfx::Layout* GetDeclaration();
ZUB::RCPtr<IMesh> GetMesh(const char* szName);
// The animation built with the mesh's texture coordinates (the cache keeps
// the first result under the file name); nothing without a vertex mesh.
ZUB::RCPtr<IRenderAnim> GetAnim(IMesh* pMesh, const char* szName);
void ReleaseIfUnused(ZUB::RCPtr<IMesh>& pMesh, ZUB::RCPtr<IRenderAnim>& pAnim);
} // namespace VertexMeshFactory

class VertexMeshRenderObj : public IRenderObj, public IRenderOp {
public:
    VertexMeshRenderObj();
    ~VertexMeshRenderObj() override;

    // IRenderObj
    void SetMesh(const ZUB::RCPtr<IMesh>& pMesh) override;
    // The animation (null clears it) with clock = now - start.
    void SetVertexAnim(IRenderAnim* pAnim, int nStart) override { StartAnim(pAnim, m_nLastTime, nStart); }
    void SetTime(int32_t nTimeMs) override;
    void SetAnimSpeed(int32_t nPercent) override { m_nSpeed = nPercent; }
    using IRenderOp::SetMaterial; // the operation's three-argument form stays visible
    void SetMaterial(Material* pMaterial) override;
    // Chooses the segment; an object without an animation is not queued.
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
    int32_t GetTypeId() override { return kRoVertexMesh; }

    // IRenderOp
    void BindShaderConstants(Shader* pShader, int nPass) override;
    void GetDrawParams(uint32_t& nVertices, IndexBuffer*& pIndices, uint32_t& nStartIndex, uint32_t& nIndexCount,
                       gfx::Primitive& kind) override;
    void GetBuffers(VertexBuffer*& pVertices, uint32_t& nFrame) override;
    gfx::Layout* GetVertexDeclaration(int, int) override { return VertexMeshFactory::GetDeclaration(); }
    void GetSortKey(uint64_t& nKey) override;
    uint32_t GetInstanceCopyCount() override { return 1; }
    void AddQueueRef() override { ++m_nQueued; }
    void ReleaseQueueRef() override { --m_nQueued; }
    bool NeedsBlending() override { return GetDrawOpacity() < 1.0f; }

    void StartAnim(IRenderAnim* pAnim, int32_t nNow, int32_t nStart);
    // Chooses the segment of the clock into this thread's copy.
    void ChooseSegment();
    int32_t GetClock() const { return m_nClock; }
    int32_t GetSegmentOffset() const { return m_nSegmentOffset[GetThreadParityIndex()]; }
    float GetTween() const { return m_fTween[GetThreadParityIndex()]; }

private:
    ZUB::RCPtr<IMesh> m_pMeshRef;
    VertexMesh* m_pVertexMesh = nullptr;
    ZUB::RCPtr<IRenderAnim> m_pAnimRef;
    VertexMeshAnim* m_pAnim = nullptr;
    int32_t m_nLastTime = 0;
    int32_t m_nSpeed = 100;
    int32_t m_nClock = 0;
    int32_t m_nSegmentOffset[2] = {0, 0};
    float m_fTween[2] = {0.0f, 0.0f};
    float m_Box[6] = {};
    float m_Empty[4] = {};
};

} // namespace ZAD
