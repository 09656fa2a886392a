// Skinned meshes on the device: the mesh (its bones and a range of the
// shared vertex and index lists), the caches of meshes (".skmsh") and
// skeletal animations (".skanm"), the module that owns them and the two
// vertex declarations, and the render object that samples the animation
// into the bone palette the skinning effect reads as "Skeleton".
//
// Device layouts (reSkinMesh.h builds the bytes):
//   plain, 32 bytes: SHORT4 x y z 1 | SHORT2 u v | COLOR packed normal |
//     COLOR bone indices x 3 | SHORT4 weights x 10000 | SHORT2 wind
//   tangent frame, 40 bytes: SHORT4 x y z wind0 | SHORT2 u v | COLOR bone
//     indices x 3 | SHORT4 weights | SHORT4 tangent | SHORT4 binormal, wind1
// The material chooses: the tangent frame when it has a normal map (its
// effect variant reads that layout), else the plain one.
//
// Threads: the palette is written by the thread that builds a frame and
// read by the device thread that draws it; it exists twice and each side
// uses its frame-parity copy (reRenderObj.h), so a threaded build never
// writes the palette a draw is reading.
#pragma once

#include <cstdint>

#include "ZAD/device/reVertexBuffer.h"
#include "ZAD/mesh/reSkinMesh.h"
#include "ZAD/scene/reRenderObj.h"

namespace ZOK {
struct AnimChannel;
}

namespace ZAD {

class VertexBufferList;
class IndexBufferList;

// The material key bits of a normal map ("NORMALMAP" and "NORMALMAP 2").
constexpr uint32_t kNormalMapBits = 0x2 | 0x4;

class SkinMesh : public IMesh, public SkinSkeleton {
public:
    SkinMesh();
    ~SkinMesh() override;

    int32_t GetType() override { return kMeshSkinned; }
    IRenderObj* CreateRenderObj() override;
    int32_t GetSubsetCount() override { return 1; }
    int32_t GetVertexCount() override { return m_nVertexCount; }
    int32_t GetTriangleCount() override { return m_nIndexCount / 3; }
    bool GetMeshFlag() override { return false; }
    bool ApplyMaterials(Material*) override { return false; }
    bool IsRigid() override { return false; }
    // Reads, checks and queues the device vertices and indices; false
    // with the log line printed (the caller rolls the uploads back).
    bool Load(ZUB::IReadStream* pStream, const char* szName);

    int32_t GetBoneCount() const { return int32_t(m_Bones.size()); }

    int32_t m_nVertexCount = 0;
    int32_t m_nIndexCount = 0;
    int32_t m_nKind = 0; // 1 plain, 2 tangent frame
    VertexBuffer m_VertexBuffer{"SkinMesh"};
    IndexBuffer m_IndexBuffer;
};

class SkinMeshCache : public MeshCache {
public:
    bool CreateObject(const char* const& szName, ZUB::RCPtr<IMesh>& value, NoCreateArg) override;
};

class SkinAnimCache : public RenderAnimCache {
public:
    bool CreateObject(const char* const& szName, ZUB::RCPtr<IRenderAnim>& value, NoCreateArg) override;
    int32_t GetObjectRefCount(const ZUB::RCPtr<IRenderAnim>& v) override { return v ? v->GetRefCount() : 0; }
};

// The skinned-mesh module: its two caches, the two vertex declarations and
// the shared lists its meshes take their ranges from.
namespace SkinMeshFactory {
void Init(gfx::Device* pDevice, VertexBufferList* pVertices, IndexBufferList* pIndices);
void Done();
bool IsInitialised();
SkinMeshCache* GetCache();
SkinAnimCache* GetAnimCache();
VertexBufferList* GetVertexList();
IndexBufferList* GetIndexList();
gfx::Layout* GetPlainDeclaration();
gfx::Layout* GetTangentDeclaration();
ZUB::RCPtr<IMesh> GetMesh(const char* szName);
ZUB::RCPtr<IRenderAnim> GetAnim(const char* szName);
// Drops the cache's entries of the mesh and the animation when the
// caches hold their only references.
void ReleaseIfUnused(ZUB::RCPtr<IMesh>& pMesh, ZUB::RCPtr<IRenderAnim>& pAnim);
} // namespace SkinMeshFactory

// The render object of a skinned mesh; the object is its own single
// operation. Only channel 0 is played.
class SkinMeshRenderObj : public IRenderObj, public IRenderOp {
public:
    SkinMeshRenderObj();
    ~SkinMeshRenderObj() override;

    // IRenderObj
    void SetMesh(const ZUB::RCPtr<IMesh>& pMesh) override;
    // Channel 0 starts the animation from the record at nNow (StartAnim);
    // the other channels, the cross-fade and the restart flag are not used:
    // this object plays one animation.
    void SetSkeletalAnim(int nChannel, const ZOK::AnimChannel* pRecord, IRenderAnim* pAnim, int32_t nNow,
                         int32_t nCrossfadeMs, bool bRestart) override;
    void SetTime(int32_t nTimeMs) override;
    void SetAnimSpeed(int32_t nPercent) override { m_Clock.m_nSpeed = nPercent; }
    using IRenderOp::SetMaterial; // the operation's three-argument form stays visible
    void SetMaterial(Material* pMaterial) override;
    // Queues its op; false (logged once) when the mesh's vertices are not
    // the layout the material's effect variant reads.
    bool AddToQueue(IRenderQueue* pQueue) override;
    // Samples the animation into this thread's palette copy.
    void UpdatePose() override { UpdateBonePalette(); }
    int32_t GetAnimLength() override { return m_pAnim ? m_pAnim->m_nDuration : 0; }
    bool GetOptionalFlag() override { return false; }
    int HasOptionFlagA() override { return 1; }
    int HasOptionFlagB() override { return 1; }
    const float* GetBoundingSphere() override;
    const float* GetLocalBox() override;
    int32_t FindBone(const char* szName) override;
    // The sampled bone transform: palette o inverse bone matrix.
    void GetBoneMatrix(int32_t nBone, gfx::Mat4& out) override;
    uint32_t GetRenderOpCount() override { return 1; }
    IRenderOp* GetRenderOp(uint32_t) override { return this; }
    float GetDrawOpacity() override;
    bool IsAlphaBlended() override;
    int32_t GetTypeId() override { return kRoSkinMesh; }

    // Whether the material has a normal map, so that its effect variant
    // (NORMALMAP) reads the tangent-frame layout.
    bool WantsTangentFrame() const;

    // IRenderOp
    void BindShaderConstants(Shader* pShader, int nPass) override;
    void GetDrawParams(uint32_t& nVertices, IndexBuffer*& pIndices, uint32_t& nStartIndex, uint32_t& nIndexCount,
                       gfx::Primitive& kind) override;
    void GetBuffers(VertexBuffer*& pVertices, uint32_t& nFrame) override;
    gfx::Layout* GetVertexDeclaration(int nPass, int nInstanced) override;
    void GetSortKey(uint64_t& nKey) override { nKey = m_nSortKey; }
    uint32_t GetInstanceCopyCount() override { return 1; }
    void AddQueueRef() override { ++m_nQueued; }
    void ReleaseQueueRef() override { --m_nQueued; }
    bool NeedsBlending() override { return GetDrawOpacity() < 1.0f; }

    // Starts an animation from a channel record (flags, phase, speed and
    // start time) at the time nNow.
    void StartAnim(IRenderAnim* pAnim, const ZOK::AnimChannel* pChannel, int32_t nNow);
    // Wraps or clamps the clock and samples the keys into the palette.
    void UpdateBonePalette();
    // The palette copy of the calling thread: three rows of four floats
    // per mesh bone.
    const float (*GetPalette() const)[12] { return m_Palette[GetThreadParityIndex()]; }
    bool HasBoneMap() const { return m_bBoneMap; }
    SkinMesh* GetSkinMesh() const { return m_pSkin; }
    SkinMeshAnim* GetAnim() const { return m_pAnim; }
    const SkinAnimClock& GetClock() const { return m_Clock; }

private:
    void RebuildBoneMap();

    ZUB::RCPtr<IMesh> m_pMesh;
    SkinMesh* m_pSkin = nullptr;
    SkinMeshAnim* m_pAnim = nullptr; // the state render data owns it
    SkinAnimClock m_Clock;
    SkinBoneMap m_BoneMap{};
    bool m_bBoneMap = false;
    bool m_bLayoutReported = false;
    float m_Palette[2][kMaxSkinBones][12] = {};
    float m_Empty[6] = {};
};

} // namespace ZAD
