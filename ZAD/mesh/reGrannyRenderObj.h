// The render object of ".gr2" meshes: one operation per sub-mesh, and for a
// skinned mesh an instance of its model with up to eight animation
// channels, sampled into a skinning palette the mesh effect reads as
// "Skeleton".
//
// Channels. Each channel keeps a copy of the game object's channel record,
// its current control and, during a cross-fade, the control it fades out.
// Flag bits of the record: bit 0 plays backwards, bit 1 keeps a running
// control of the same state, bit 10 plays once. Speed and weight ramp
// linearly over their ramps; a cross-fade moves the channel weight from the
// fading control to the current one over its duration.
//
// Threads and copies. World poses and bone matrices exist twice; the
// device thread uses copy [parity], every other thread copy [1 - parity]
// (the Granny parity, flipped once per frame by UpdateLodError), so the
// build side writes the copy the device thread reads after the next flip.
// Sampling needs a local pose as scratch: each thread has its own, so two
// threads never share one. Setting animations, destruction and the flush
// of the pending bone updates run under the Granny lock (Granny::GetLock);
// copies are written under it too, so a flush on the animation thread and
// an update from the game thread do not write the same copy at once.
//
// Limits: the palette holds 128 bones and poses 512; SetMesh refuses
// (logged on "GrRObj", object left without mesh) a skinned mesh whose
// skeleton or bindings exceed them.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "ZAD/scene/reRenderObj.h"
#include "ZOK/objects/geObject.h"

namespace ZAD {

class GrannyMesh;
class GrannyAnim;
struct GrannyControl;
struct GrannyModelInstance;
struct GrannyWorldPose;
struct GrannyMeshBinding;

constexpr int kGrannyChannels = 8;
// Bones of the palette one operation binds.
constexpr int32_t kGrannyPaletteBones = 128;
// Bones of a skeleton the poses hold.
constexpr int32_t kGrannyPoseBones = 512;

class GrannyRenderObj : public IRenderObj {
public:
    // One animation channel: the game object's record, the controls and
    // the cross-fade.
    struct Channel {
        GrannyControl* m_pControl = nullptr;
        GrannyControl* m_pFading = nullptr;
        ZOK::AnimChannel m_Params;
        int32_t m_nFadeStart = 0;
        int32_t m_nFadeDuration = 0;
    };

    // What a skinned mesh and its animations need.
    struct AnimState {
        int32_t m_nSpeed = 100;
        GrannyMesh* m_pMesh = nullptr;
        GrannyAnim* m_pBaseAnim = nullptr;
        int32_t m_nBones = 0;
        GrannyModelInstance* m_pInstance = nullptr;
        int32_t m_nTrackGroup = -1;
        Channel m_Base;
        std::unique_ptr<Channel[]> m_pChannels; // channels 1-7, made on first use
        GrannyWorldPose* m_pWorld[2] = {};
        std::vector<float> m_Matrices[2]; // bone count x 12 floats each

        Channel* GetChannel(int n) { return n == 0 ? &m_Base : (m_pChannels ? &m_pChannels[n - 1] : nullptr); }
    };

    class RenderOp : public IRenderOp {
    public:
        RenderOp(GrannyRenderObj* pOwner, int32_t nSubMesh);
        ~RenderOp() override;

        void BindShaderConstants(Shader* pShader, int nPass) override;
        void BeginPassHook(Shader* pShader, int nPass, int nUnused) override;
        void BindInstanceParams(Shader* pShader, int nPass) override;
        void WriteInstanceData(float* pDestination, int nVectors) override;
        void OpHookB(Shader* pShader) override;
        void GetDrawParams(uint32_t& nVertices, IndexBuffer*& pIndices, uint32_t& nStartIndex, uint32_t& nIndexCount,
                           gfx::Primitive& kind) override;
        void GetBuffers(VertexBuffer*& pVertices, uint32_t& nFrame) override;
        gfx::Layout* GetVertexDeclaration(int nPass, int nInstanced) override;
        void GetSortKey(uint64_t& nKey) override { nKey = m_nSortKey; }
        uint32_t GetInstanceCopyCount() override;
        void AddQueueRef() override { ++m_pOwner->m_nQueued; }
        void ReleaseQueueRef() override { --m_pOwner->m_nQueued; }
        void SetMaterial(Material* pMaterial, IRenderObj* pOwner, Material* pDeferred) override;
        bool NeedsBlending() override;

        // The owner's world matrix, with the mesh's dequantisation first
        // for a rigid operation over compressed positions.
        gfx::Mat4 GetObjectMatrix() const;
        // Replaces the binding (null: none).
        void SetBinding(GrannyMeshBinding* pBinding);
        GrannyMeshBinding* GetBinding() const { return m_pBinding; }
        int32_t GetSubMeshIndex() const { return m_nSubMesh; }
        bool CastsShadow() const { return m_bCastsShadow; }

    private:
        GrannyRenderObj* m_pOwner;
        int32_t m_nSubMesh;
        GrannyMeshBinding* m_pBinding = nullptr;
        // The binding's bone count, kept here so that a draw need not read
        // the binding when its bone i is the skeleton's bone i for every i
        // (the palette is then the first bones of the owner's matrices as
        // they are).
        int32_t m_nBindingBones = 0;
        bool m_bIdentityBinding = false;
        bool m_bCastsShadow = false;
    };

    GrannyRenderObj();
    ~GrannyRenderObj() override;

    // ZOK::IRenderObj
    int GetCurrentLOD() override { return -1; }

    // IRenderObj
    void SetMesh(const ZUB::RCPtr<IMesh>& pMesh) override;
    // The game render object's channel record (none: a default record of
    // state 0 starting at nNow).
    void SetSkeletalAnim(int nChannel, const ZOK::AnimChannel* pRecord, IRenderAnim* pAnim, int32_t nNow,
                         int32_t nCrossfadeMs, bool bRestart) override;
    void SetTime(int32_t nTimeMs) override { m_nTime = nTimeMs; }
    void SetAnimSpeed(int32_t nPercent) override;
    void SetMaterial(Material* pMaterial) override;
    // A shadow-map queue (pass 2) takes only operations whose material
    // casts shadows.
    bool AddToQueue(IRenderQueue* pQueue) override;
    void UpdatePose() override { UpdateBones(); }
    int32_t GetAnimLength() override;
    bool GetOptionalFlag() override { return false; }
    int HasOptionFlagA() override { return m_nOptionBits & 0x200; }
    int HasOptionFlagB() override { return m_nOptionBits & 0x400; }
    const float* GetBoundingSphere() override;
    const float* GetLocalBox() override;
    int32_t FindBone(const char* szName) override;
    // The bone's world matrix of the calling thread's pose (identity
    // without one).
    void GetBoneMatrix(int32_t nBone, gfx::Mat4& out) override;
    uint32_t GetRenderOpCount() override { return uint32_t(m_Ops.size()); }
    IRenderOp* GetRenderOp(uint32_t nIndex) override { return nIndex < m_Ops.size() ? m_Ops[nIndex].get() : nullptr; }
    float GetDrawOpacity() override { return GetOpacity(); }
    bool IsAlphaBlended() override;
    int32_t GetTypeId() override { return kRoGrannyRenderObj; }

    // Under the Granny lock: makes the animation state when needed and
    // plays the animation on the channel (time t, cross-fade d ms).
    void SetSkeletalAnim(int nChannel, const ZOK::AnimChannel& params, IRenderAnim* pAnim, int32_t t, int32_t d,
                         bool bRestart);
    // Samples the channels at the object's time into the calling thread's
    // world pose and bone matrices.
    void UpdateBones();

    GrannyMesh* GetMesh() const { return m_pMesh; }
    AnimState* GetAnimState() const { return m_pAnim.get(); }
    int32_t GetTime() const { return m_nTime; }
    // The calling thread's bone matrices (bone count x 12 floats), null
    // without a skinned mesh.
    const float* GetBoneMatrices() const;
    // How many samplings used level of detail, since the start of the run.
    static int64_t GetLodSampleCount();
    // Once per frame at frame begin: flips the Granny parity and computes
    // the allowed error for the main target (zad.AnimLodPixelError
    // hundredths of a pixel, zad.FovAngle).
    static void UpdateLodError();

private:
    void ReleaseMesh();
    void FreeAnimRuntime();
    void SetChannelAnim(int nChannel, const ZOK::AnimChannel& params, GrannyAnim* pAnim, int32_t t, int32_t d,
                        bool bRestart);
    void UpdateChannel(Channel& c, int32_t t);
    void SampleAnimations(int32_t t, float fLodFactor);

    std::vector<std::unique_ptr<RenderOp>> m_Ops;
    GrannyMesh* m_pMesh = nullptr; // the state render data keeps it alive
    int32_t m_nTime = 0;
    int32_t m_nOptionBits = 0;
    std::unique_ptr<AnimState> m_pAnim;
    float m_Empty[6] = {};
};

namespace Granny {

// 0 or 1; flipped once per frame by GrannyRenderObj::UpdateLodError.
int GetParity();
// The copy the calling thread uses: parity on the device thread, else
// 1 - parity.
int GetThreadCopy();
float GetAllowedLodError();
// Appends the object to the bone updates the animation thread runs.
void QueueBoneUpdate(GrannyRenderObj* pObj);
// Runs and empties the pending bone updates (under the Granny lock).
void FlushPendingBoneUpdates();
// Entries waiting (null ones included).
size_t GetPendingBoneUpdateCount();

} // namespace Granny
} // namespace ZAD
