/*
 * Drives a skinned or rigid mesh from animation channels to draw operations. SetMesh builds one
 * operation per sub-mesh and, for a model with a skeleton, a model instance with two world poses
 * and two matrix palettes; SetSkeletalAnim then attaches controls to that instance. UpdateBones
 * samples the controls into the pose and palette copy of the calling thread, and the operations
 * fetch a copy through GetBoneMatrices when they bind shader constants. A global parity bit,
 * flipped by UpdateLodError, keeps the device thread and the other threads on opposite copies. The
 * mesh has to be set before an animation is started, since controls are made only for an existing
 * instance and a mesh change frees them.
 */
#include "ZAD/mesh/reGrannyRenderObj.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstring>
#include <map>

#include "ZAD/config/reConfigVars.h"
#include "ZAD/device/crLog.h"
#include "ZAD/device/reRenderDevice.h"
#include "ZAD/mesh/reGrannyAnim.h"
#include "ZAD/mesh/reGrannyCore.h"
#include "ZAD/mesh/reGrannyMesh.h"
#include "ZAD/mesh/reGrannyRuntime.h"
#include "ZAD/mesh/reGrannyVF.h"
#include "ZAD/scene/reRenderQueue.h"
#include "ZAD/shaders/reMaterial.h"

namespace ZAD {

namespace {

// Holds 0 or 1: the copy index of the device thread. Other threads use 1 minus this value.
std::atomic<int> g_nGrannyParity{0};
std::atomic<float> g_fAllowedLodError{0.0f};
// Guarded by the Granny lock.
std::vector<GrannyRenderObj*> g_PendingBones;

// Method-2 declarations by vertex-format row x 8 + instance vectors; made
// and read on the device thread, released with the module.
std::map<int, gfx::Ref<gfx::Layout>>& Declarations()
{
    static std::map<int, gfx::Ref<gfx::Layout>> s;
    return s;
}

// The per-instance elements of stream 1, in the order the instance
// vectors are written (object matrix columns, colour modifier, misc).
const gfx::VertexElement kInstanceElements[] = {
    {1, 0, gfx::kDeclFloat4, 0, gfx::kUsageTexCoord, 7}, {1, 16, gfx::kDeclFloat4, 0, gfx::kUsageTexCoord, 6},
    {1, 32, gfx::kDeclFloat4, 0, gfx::kUsageTexCoord, 5}, {1, 48, gfx::kDeclFloat4, 0, gfx::kUsageTexCoord, 4},
    {1, 64, gfx::kDeclFloat4, 0, gfx::kUsageTexCoord, 3}};

// The kind test is what makes the cast to Vec4 valid. A parameter with the right name but another
// kind is passed over, and null makes the caller use its default.
const gfx::Vec4* FindVectorParam(const IRenderOp& op, const ZUB::InternedStr& name)
{
    for (uint32_t i = 0; i < op.m_nParams; ++i)
        if (op.m_Params[i].m_Name == name && op.m_Params[i].m_nKind == 1)
            return static_cast<const gfx::Vec4*>(op.m_Params[i].m_pValue);
    return nullptr;
}

// The sampling scratch of the calling thread, grown to the skeleton.
struct LocalPoseHolder {
    GrannyLocalPose* m_pPose = nullptr;
    ~LocalPoseHolder() { GrannyFreeLocalPose(m_pPose); }
    GrannyLocalPose* Get(int32_t nBones)
    {
        // The pose only grows: after a 60-bone skeleton, a request for 40 gets the same 60-bone
        // pose back. Growing discards the old contents, so nothing may be carried over between
        // samples.
        if (!m_pPose || GrannyGetLocalPoseBoneCount(m_pPose) < nBones) {
            GrannyFreeLocalPose(m_pPose);
            m_pPose = GrannyNewLocalPose(std::max(nBones, 1));
        }
        return m_pPose;
    }
};

GrannyLocalPose* ThreadLocalPose(int32_t nBones)
{
    // One holder per thread lets several threads sample without sharing scratch memory. The
    // pointer is good until the same thread asks for a larger skeleton or ends.
    thread_local LocalPoseHolder s;
    return s.Get(nBones);
}

std::atomic<int64_t> g_nLodSamples{0};

// Column-major 4 x 4 product a x b.
void MultiplyBoneMatrices(const float* a, const float* b, float* out)
{
    // Element (r, c) lives at c * 4 + r, so out[12] = a[0]*b[12] + a[4]*b[13] + a[8]*b[14] +
    // a[12]*b[15]. The output must not overlap an input, because it is written while both are
    // still being read.
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            float s = 0.0f;
            for (int k = 0; k < 4; ++k)
                s += a[k * 4 + r] * b[c * 4 + k];
            out[c * 4 + r] = s;
        }
}

// Linear ramp from nValue at tStart to nValue + nDelta at tStart + nDuration, held constant
// outside that span. With value 100, delta -50, start 1000 and duration 200, time 1100 gives 100 -
// 50 * 100 / 200 = 75. Without a positive duration the delta is ignored.
int32_t RampValue(int32_t nValue, int32_t nDelta, int32_t tStart, int32_t nDuration, int32_t t)
{
    if (nDuration <= 0)
        return nValue;
    // The difference of two times and the product below can both exceed 32 bits, hence the 64-bit
    // arithmetic. The clamp also keeps the division's result between 0 and nDelta.
    const int64_t e = std::clamp<int64_t>(int64_t{t} - tStart, 0, nDuration);
    return int32_t(nValue + int64_t{nDelta} * e / nDuration);
}

} // namespace

// The map has no lock, so this belongs on the device thread like the lookups in
// GetVertexDeclaration. A layout asked for afterwards is simply created again.
void ReleaseGrannyDeclarations() { Declarations().clear(); }

// Module ---------------------------------------------------------------------------------------

namespace Granny {

int GetParity() { return g_nGrannyParity.load(std::memory_order_acquire); }

// With parity 1 the device thread gets copy 1 and the others copy 0. One bone update asks more
// than once, in SampleAnimations and in UpdateBones, so the parity has to stay unchanged while an
// update runs or pose and palette would come from different copies.
int GetThreadCopy() { return RenderDevice::IsDeviceThread() ? GetParity() : 1 - GetParity(); }

float GetAllowedLodError() { return g_fAllowedLodError.load(std::memory_order_relaxed); }

// Stores a bare pointer without taking ownership; the destructor clears it from the list.
// Duplicates are not filtered, so an object queued twice is sampled twice.
void QueueBoneUpdate(GrannyRenderObj* pObj)
{
    Platform::CSLock lock(GetLock());
    g_PendingBones.push_back(pObj);
}

void FlushPendingBoneUpdates()
{
    // The lock is held for the whole loop, so no queued object can finish its destructor on
    // another thread meanwhile. UpdateBones takes the same lock again, which therefore has to be
    // re-entrant.
    Platform::CSLock lock(GetLock());
    for (GrannyRenderObj* p : g_PendingBones)
        if (p)
            p->UpdateBones();
    g_PendingBones.clear();
}

size_t GetPendingBoneUpdateCount()
{
    // The count includes entries that a destroyed object has set to null.
    Platform::CSLock lock(GetLock());
    return g_PendingBones.size();
}

} // namespace Granny

void GrannyRenderObj::UpdateLodError()
{
    // Swaps the roles of the two copies: what the other threads filled before this call is what
    // the device thread reads after it.
    g_nGrannyParity.fetch_xor(1, std::memory_order_acq_rel);
    int w = 0, h = 0;
    RenderDevice::GetRenderTargetSize(RenderDevice::GetMainRenderTarget(), w, h);
    float fFovY = 0.0f;
    // Turns the configured angle in degrees into a vertical one in radians using the aspect ratio.
    // At 45 degrees and 1600 x 900 this is atan(1 * 900 / 1600), about 0.51. An empty target keeps
    // the angle at 0 and avoids dividing by a zero width.
    if (w > 0 && h > 0)
        fFovY = float(std::atan(std::tan(double(g_FovAngle.m_fValue) * 3.14159265358979 / 180.0) * h / w));
    // The setting is in hundredths of a pixel, so 100 means an error of one pixel. The result is
    // for distance 1; SampleAnimations scales it by the viewer distance.
    g_fAllowedLodError.store(
        GrannyFindAllowedLODError(float(g_AnimLodPixelError.m_nValue) * 0.01f, h, fFovY, 1.0f),
        std::memory_order_relaxed);
}

// Counts only samples taken with LOD switched on.
int64_t GrannyRenderObj::GetLodSampleCount() { return g_nLodSamples.load(); }

// The object ------------------------------------------------------------------------------------

IRenderObj* GrannyMesh::CreateRenderObj() { return new GrannyRenderObj(); }

GrannyRenderObj::GrannyRenderObj()
{
    static const ZUB::InternedStr s_Name("GrannyRO");
    (void)s_Name;
}

GrannyRenderObj::~GrannyRenderObj()
{
    // Taking the lock first waits for a flush that may be updating this object. Entries are set to
    // null, which the flush skips, and the loop goes on after a match because the object may be
    // queued more than once.
    Platform::CSLock lock(Granny::GetLock());
    for (GrannyRenderObj*& p : g_PendingBones)
        if (p == this)
            p = nullptr;
    // This must precede the reset: FreeAnimRuntime reaches the controls, poses and instance
    // through m_pAnim.
    ReleaseMesh();
    m_pAnim.reset();
}

// Frees everything tied to the current mesh but keeps the AnimState with its channel parameters,
// base animation and speed. The controls are freed before the instance they play on. Playback does
// not resume by itself on a new mesh; it takes a SetSkeletalAnim call that restarts.
void GrannyRenderObj::FreeAnimRuntime()
{
    AnimState* a = m_pAnim.get();
    if (!a)
        return;
    for (int n = 0; n < kGrannyChannels; ++n)
        if (Channel* c = a->GetChannel(n)) {
            GrannyFreeControl(c->m_pControl);
            GrannyFreeControl(c->m_pFading);
            c->m_pControl = c->m_pFading = nullptr;
            c->m_nFadeDuration = 0;
        }
    for (GrannyWorldPose*& p : a->m_pWorld) {
        GrannyFreeWorldPose(p);
        p = nullptr;
    }
    GrannyFreeModelInstance(a->m_pInstance);
    a->m_pInstance = nullptr;
    a->m_Matrices[0].clear();
    a->m_Matrices[1].clear();
    a->m_nBones = 0;
    // With -1, SampleAnimations leaves out the initial placement of the track group and uses an
    // identity offset.
    a->m_nTrackGroup = -1;
    a->m_pMesh = nullptr;
}

void GrannyRenderObj::ReleaseMesh()
{
    m_pMesh = nullptr;
    // The operations go before the runtime because their destructors free mesh bindings, which
    // were made from the skeleton of the instance.
    m_Ops.clear();
    FreeAnimRuntime();
}

void GrannyRenderObj::SetMesh(const ZUB::RCPtr<IMesh>& pNew)
{
    IMesh* p = pNew.Get();
    // Setting the same mesh again must not disturb a running animation, so it returns before
    // anything is released.
    if (p == static_cast<IMesh*>(m_pMesh))
        return;
    Platform::CSLock lock(Granny::GetLock());
    // The old mesh is released before the new one is checked, so a rejected mesh leaves the object
    // with no mesh, not with its previous one.
    ReleaseMesh();
    if (!p)
        return;
    if (p->GetType() != kMeshGranny) {
        ZUB_LOG_ERROR(g_dcGrRObj,
                      "GrannyRenderObj::SetMesh(): wrong class of mesh('%s') specified, must be GrannyMesh!",
                      p->GetFileName().c_str());
        return;
    }
    auto* pMesh = static_cast<GrannyMesh*>(p);
    const GrannyFileInfo* pFile = pMesh->GetFile();
    const GrannyModel* pModel = pMesh->GetModel();
    const GrannySkeleton* pSkeleton = nullptr;
    // A model whose skeleton index is missing or out of range is still accepted, but as a static
    // mesh: it gets operations and no animation runtime.
    if (pFile && pModel && pModel->m_nSkeleton >= 0 && size_t(pModel->m_nSkeleton) < pFile->m_Skeletons.size())
        pSkeleton = &pFile->m_Skeletons[size_t(pModel->m_nSkeleton)];
    // The poses and the palette have fixed sizes: a larger skeleton would
    // write past them, so such a mesh is not taken.
    if (pSkeleton && int64_t(pSkeleton->m_Bones.size()) > kGrannyPoseBones) {
        ZUB_LOG_ERROR(g_dcGrRObj, "GrannyRenderObj::SetMesh(): mesh '%s' has %d bones, at most %d are supported!",
                      p->GetFileName().c_str(), int(pSkeleton->m_Bones.size()), int(kGrannyPoseBones));
        return;
    }
    // BindShaderConstants copies a binding's bones into an array of kGrannyPaletteBones entries,
    // so a sub-mesh that needs more could not be drawn correctly.
    for (int32_t i = 0; pSkeleton && i < pMesh->GetSubMeshCount(); ++i)
        if (pMesh->GetSubMesh(i).m_nBoneBindingCount > kGrannyPaletteBones) {
            ZUB_LOG_ERROR(g_dcGrRObj,
                          "GrannyRenderObj::SetMesh(): mesh '%s' binds %d bones in a sub-mesh, at most %d are "
                          "supported!",
                          p->GetFileName().c_str(), int(pMesh->GetSubMesh(i).m_nBoneBindingCount),
                          int(kGrannyPaletteBones));
            return;
        }
    // Assigned only once all checks have passed, so that the later methods can take a non-null
    // mesh as fully accepted.
    m_pMesh = pMesh;
    m_Ops.reserve(size_t(pMesh->GetSubMeshCount()));
    // Operation i belongs to sub-mesh i. The binding loop below and SetMaterial depend on this
    // pairing.
    for (int32_t i = 0; i < pMesh->GetSubMeshCount(); ++i) {
        auto op = std::make_unique<RenderOp>(this, i);
        GrannyMesh::SubMesh& sub = pMesh->GetSubMesh(i);
        op->ComputeSortKey(&sub.m_VertexRange, &sub.m_IndexRange, 0, 0);
        m_Ops.push_back(std::move(op));
    }
    if (!pSkeleton)
        return;
    // The state may already exist, either left from an earlier mesh or made by a SetSkeletalAnim
    // call that came before the mesh.
    if (!m_pAnim)
        m_pAnim = std::make_unique<AnimState>();
    AnimState& a = *m_pAnim;
    a.m_pMesh = pMesh;
    a.m_pInstance = GrannyInstantiateModel(*pFile, *pModel);
    // The mesh stays set and can be drawn; UpdateBones does nothing while there is no instance.
    if (!a.m_pInstance)
        return;
    const GrannySkeleton* pSource = GrannyGetSourceSkeleton(a.m_pInstance);
    a.m_nBones = int32_t(pSource->m_Bones.size());
    // One pose and one palette for each parity value. A bone takes 12 floats, three rows of four,
    // so 60 bones need 720 floats per copy. They stay zero until UpdateBones has run for that
    // copy.
    for (int k = 0; k < 2; ++k) {
        a.m_pWorld[k] = GrannyNewWorldPoseNoComposite(a.m_nBones);
        a.m_Matrices[k].assign(size_t(a.m_nBones) * 12, 0.0f);
    }
    // Rigid sub-meshes carry no bone indices: only skinned ones are bound,
    // the rigid ones follow the object's matrix.
    for (size_t i = 0; i < m_Ops.size() && i < pModel->m_MeshBindings.size(); ++i) {
        if (pMesh->GetSubMesh(int32_t(i)).m_nMaxBonesPerVertex == 0)
            continue;
        // The instance's skeleton is passed for both sides, so the indices in the binding refer to
        // the same bones as the poses and palettes.
        const GrannyMesh16& mesh = pFile->m_Meshes[size_t(pModel->m_MeshBindings[i])];
        m_Ops[i]->SetBinding(GrannyNewMeshBinding(mesh, *pSource, *pSource));
    }
}

void GrannyRenderObj::SetSkeletalAnim(int nChannel, const ZOK::AnimChannel* pRecord, IRenderAnim* pAnim,
                                      int32_t nNow, int32_t nCrossfadeMs, bool bRestart)
{
    ZOK::AnimChannel c;
    // Without a record the channel gets state 0, with its start and its speed ramp beginning at
    // nNow, so the phase counts from this call.
    if (pRecord) {
        c = *pRecord;
    } else {
        c.m_nStart = nNow;
        c.m_tSpeed[0] = nNow;
        c.m_nState = 0;
    }
    SetSkeletalAnim(nChannel, c, pAnim, nNow, nCrossfadeMs, bRestart);
}

void GrannyRenderObj::SetSkeletalAnim(int nChannel, const ZOK::AnimChannel& params, IRenderAnim* pAnim, int32_t t,
                                      int32_t d, bool bRestart)
{
    if (nChannel < 0 || nChannel >= kGrannyChannels)
        return;
    // An animation of another type is treated as null, which makes SetChannelAnim mark the channel
    // inactive with state -1.
    GrannyAnim* pGranny = pAnim && pAnim->GetType() == kMeshGranny ? static_cast<GrannyAnim*>(pAnim) : nullptr;
    Platform::CSLock lock(Granny::GetLock());
    if (!m_pAnim)
        m_pAnim = std::make_unique<AnimState>();
    SetChannelAnim(nChannel, params, pGranny, t, d, bRestart);
}

void GrannyRenderObj::SetAnimSpeed(int32_t nPercent)
{
    // The percentage is kept only when an AnimState exists; a call before the first skinned mesh
    // or animation has no effect.
    if (m_pAnim)
        m_pAnim->m_nSpeed = nPercent;
}

namespace {

// Begins a controlled animation, points the track group that matches the model's name at the
// instance and ends the builder to get the control. Null means failure with the reason logged, and
// nTrackGroup is then -1 if the caller started it at -1. Clock, phase and loop mode are left to
// SetChannelAnim.
GrannyControl* MakeControl(GrannyAnim& anim, const GrannyModel& model, GrannyModelInstance* pInstance,
                           int32_t& nTrackGroup)
{
    const GrannyAnimation* pAnimation = anim.GetAnimation();
    GrannyControlledAnimationBuilder* b = pAnimation ? GrannyBeginControlledAnimation(0.0f, *pAnimation) : nullptr;
    if (!b) {
        ZUB_LOG_ERROR(g_dcGrRObj, "GrannyRenderObj::SetAnim: unable to create animation control for animation '%s'!",
                      anim.m_FileName.c_str());
        return nullptr;
    }
    if (!GrannyFindTrackGroupForModel(*pAnimation, model.m_Name.c_str(), nTrackGroup)) {
        ZUB_LOG_ERROR(g_dcGrRObj,
                      "GrannyRenderObj::SetAnim: unable to find the corresponding track group for model '%s' in "
                      "animation '%s'!",
                      model.m_Name.c_str(), anim.m_FileName.c_str());
        nTrackGroup = -1;
        // Ending a builder without a target drops the begun animation.
        GrannyEndControlledAnimation(b);
        return nullptr;
    }
    GrannySetTrackGroupTarget(b, nTrackGroup, pInstance);
    GrannySetTrackGroupLOD(b, nTrackGroup, true, 1.0f);
    GrannyControl* pControl = GrannyEndControlledAnimation(b);
    // A count of 0 loops without end; SetChannelAnim changes it to 1 for channels that play once.
    if (pControl)
        GrannySetControlLoopCount(pControl, 0);
    return pControl;
}

} // namespace

void GrannyRenderObj::SetChannelAnim(int nChannel, const ZOK::AnimChannel& params, GrannyAnim* pAnim, int32_t t,
                                     int32_t d, bool bRestart)
{
    // The caller must hold the Granny lock and have created m_pAnim. Channel 0 is stored in the
    // state itself, while the other kGrannyChannels - 1 share an array allocated when one of them
    // is first used.
    AnimState& a = *m_pAnim;
    if (nChannel == 0)
        a.m_pBaseAnim = pAnim;
    else if (!a.m_pChannels)
        a.m_pChannels = std::make_unique<Channel[]>(kGrannyChannels - 1);
    Channel& c = *a.GetChannel(nChannel);
    bool bRestartNow = bRestart;
    // With flag 2, repeating the state that is already set keeps the current control running. The
    // test must come before m_Params is overwritten. A failed start stores state -1, so repeating
    // the request with a real state counts as a change and tries again.
    if (c.m_Params.m_nState == params.m_nState && (params.m_nFlags & 2))
        bRestartNow = false;
    c.m_Params = params;
    if (!pAnim)
        c.m_Params.m_nState = -1;
    if (bRestartNow) {
        // A channel fades out one control at most, so a fade still in progress is cut short by the
        // next restart.
        GrannyFreeControl(c.m_pFading);
        c.m_pFading = nullptr;
        // Flag 2, no fade time, nothing to fade from or state -1 mean a hard cut. Otherwise the
        // current control moves to m_pFading, which owns it from then on.
        if ((params.m_nFlags & 2) || d <= 0 || !c.m_pControl || params.m_nState == -1) {
            GrannyFreeControl(c.m_pControl);
            c.m_nFadeDuration = 0;
        } else {
            c.m_pFading = c.m_pControl;
            c.m_nFadeStart = t;
            c.m_nFadeDuration = d;
        }
        // The control was freed or handed to m_pFading above, so clearing the pointer loses
        // nothing and prevents a second free.
        c.m_pControl = nullptr;
    }
    if (!pAnim)
        return;
    // Without an instance, for example before a skinned mesh is set, no control is made and the
    // channel ends up with state -1 below.
    if (bRestartNow && a.m_pInstance && a.m_pMesh && a.m_pMesh->GetModel()) {
        int32_t nTrackGroup = -1;
        c.m_pControl = MakeControl(*pAnim, *a.m_pMesh->GetModel(), a.m_pInstance, nTrackGroup);
        if (nChannel == 0)
            a.m_nTrackGroup = c.m_pControl ? nTrackGroup : -1;
    }
    if (!c.m_pControl) {
        c.m_Params.m_nState = -1;
        return;
    }
    const int32_t nDuration = pAnim->m_nDuration;
    GrannySetControlClock(c.m_pControl, float(t) / 1000.0f);
    // The phase is in milliseconds and runs backwards for reversed channels: with a duration of
    // 2000, phase 500 becomes 1500. This also runs without a restart, so an existing control is
    // moved to the phase of the new parameters.
    int32_t nPhase = ZOK::AnimChannel::GetPhase(t, params, nDuration, a.m_nSpeed);
    if (params.m_nFlags & ZOK::eReverse)
        nPhase = nDuration - nPhase;
    GrannySetControlRawLocalClock(c.m_pControl, float(nPhase) / 1000.0f);
    // A channel that does not loop plays once and is clamped at its end; the others loop
    // endlessly.
    const bool bOnce = (params.m_nFlags & ZOK::kChannelNoLoop) != 0;
    GrannySetControlLoopCount(c.m_pControl, bOnce ? 1 : 0);
    GrannySetControlForceClampedLooping(c.m_pControl, bOnce);
}

void GrannyRenderObj::UpdateChannel(Channel& c, int32_t t)
{
    if (!c.m_pControl && !c.m_pFading)
        return;
    const ZOK::AnimChannel& p = c.m_Params;
    const int32_t s = RampValue(p.m_nSpeed[0], p.m_nSpeed[1], p.m_tSpeed[0], p.m_tSpeed[1], t);
    // Both speeds are percentages. Object speed 50 and channel speed 100 give 50 * 100 * 0.01 =
    // 50, and the factor 0.01 below makes that a control speed of 0.5. A reversed channel gets a
    // negative speed.
    float fRate = float(m_pAnim->m_nSpeed) * float(s) * 0.01f;
    if (p.m_nFlags & ZOK::eReverse)
        fRate = -fRate;
    // The fading control runs at the new channel's speed too, because the parameters it was
    // started with have been overwritten.
    for (GrannyControl* pControl : {c.m_pControl, c.m_pFading})
        if (pControl)
            GrannySetControlSpeed(pControl, fRate * 0.01f);
    const int32_t w = RampValue(p.m_nWeight[0], p.m_nWeight[1], p.m_tWeight[0], p.m_tWeight[1], t);
    const float fWeight = float(w) * 0.01f;
    if (c.m_nFadeDuration > 0) {
        const int32_t F = c.m_nFadeDuration;
        // Fade position from 0 to F. With start 1000, F = 200 and t = 1050 it is 50, a share of
        // 0.25: the new control gets a quarter of the channel weight and the old one three
        // quarters, so together they keep the full weight. A time before the start counts as 0.
        const int32_t f = int32_t(std::clamp<int64_t>(int64_t{t} - c.m_nFadeStart, 0, F));
        if (f >= F) {
            // The fade is over: the old control is freed here and later updates take the plain
            // path at the end.
            c.m_nFadeDuration = 0;
            GrannyFreeControl(c.m_pFading);
            c.m_pFading = nullptr;
            if (c.m_pControl)
                GrannySetControlWeight(c.m_pControl, fWeight);
        } else {
            const float fShare = float(f) / float(F);
            if (c.m_pControl)
                GrannySetControlWeight(c.m_pControl, fShare * fWeight);
            if (c.m_pFading)
                GrannySetControlWeight(c.m_pFading, (1.0f - fShare) * fWeight);
        }
        return;
    }
    if (c.m_pControl)
        GrannySetControlWeight(c.m_pControl, fWeight);
}

void GrannyRenderObj::SampleAnimations(int32_t t, float fLodFactor)
{
    // The caller holds the lock and has made sure that the instance and mesh exist. The channels
    // are updated first so that their speeds and weights apply to the sample taken below.
    AnimState& a = *m_pAnim;
    UpdateChannel(a.m_Base, t);
    for (int n = 1; n < kGrannyChannels && a.m_pChannels; ++n)
        if (a.m_pChannels[n - 1].m_Params.m_nState != -1)
            UpdateChannel(a.m_pChannels[n - 1], t);
    GrannySetModelClock(a.m_pInstance, float(t) / 1000.0f);
    float offset[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const GrannyAnimation* pBase = a.m_pBaseAnim ? a.m_pBaseAnim->GetAnimation() : nullptr;
    // A mesh without a root bone takes its initial placement from the base animation's track
    // group. The index is checked again because the base animation can be replaced while the
    // stored track group stays.
    if (!a.m_pMesh->m_bRootBone && a.m_nTrackGroup >= 0 && pBase &&
        size_t(a.m_nTrackGroup) < pBase->m_TrackGroups.size())
        GrannyBuildCompositeTransform4x4(pBase->m_TrackGroups[size_t(a.m_nTrackGroup)].m_InitialPlacement, offset);
    GrannyWorldPose* pWorld = a.m_pWorld[Granny::GetThreadCopy()];
    GrannyLocalPose* pLocal = ThreadLocalPose(a.m_nBones);
    if (g_GrannyUseLOD.m_nValue) {
        ++g_nLodSamples;
        // The permitted error grows with distance: a model ten units away may deviate ten times as
        // far as one at distance 1.
        GrannySampleModelAnimationsAcceleratedLOD(a.m_pInstance, a.m_nBones, offset, pLocal, pWorld,
                                                  Granny::GetAllowedLodError() * fLodFactor);
    } else {
        GrannySampleModelAnimationsAccelerated(a.m_pInstance, a.m_nBones, offset, pLocal, pWorld);
    }
}

void GrannyRenderObj::UpdateBones()
{
    // The copy of this thread is written under the lock: the animation
    // thread's flush and the game thread's update may run at once.
    Platform::CSLock lock(Granny::GetLock());
    // An object may lose its mesh between being queued and being flushed, and then there is
    // nothing to sample.
    if (!m_pAnim || !m_pAnim->m_pInstance || !m_pMesh)
        return;
    float x = 0.0f;
    // The nearest operation decides the detail of the whole skeleton. The first one seeds the
    // minimum, since starting from 0 would always win over positive distances.
    for (size_t i = 0; i < m_Ops.size(); ++i)
        x = i == 0 ? m_Ops[i]->GetViewerDistance() : std::min(x, m_Ops[i]->GetViewerDistance());
    SampleAnimations(m_nTime, x);
    AnimState& a = *m_pAnim;
    const int nCopy = Granny::GetThreadCopy();
    const GrannyWorldPose* pWorld = a.m_pWorld[nCopy];
    const GrannySkeleton* pSkeleton = GrannyGetSourceSkeleton(a.m_pInstance);
    // The palette is indexed by skeleton bone, not by binding entry. Bones that no operation binds
    // are not written, so their entries say nothing about the pose; GetBoneMatrix reads the pose
    // itself.
    float* pOut = a.m_Matrices[nCopy].data();
    for (const auto& op : m_Ops) {
        GrannyMeshBinding* b = op->GetBinding();
        if (!b)
            continue;
        const int32_t* pTo = GrannyGetMeshBindingToBoneIndices(b);
        const int32_t nBound = GrannyGetMeshBindingBoneCount(b);
        for (int32_t i = 0; i < nBound; ++i) {
            const int32_t c = pTo[i];
            if (c < 0 || c >= a.m_nBones)
                continue;
            // Column-major: the inverse rest placement first, then the
            // posed bone; rows 0-2 of the product are what the palette
            // holds (translation in the fourth column).
            float m[16];
            MultiplyBoneMatrices(GrannyGetWorldPose4x4(pWorld, c), pSkeleton->m_Bones[size_t(c)].m_InverseWorld, m);
            // Bone 5 starts at float 60. The copy transposes the product, so its translation
            // m[12], m[13], m[14] ends up in row[3], row[7] and row[11].
            float* row = pOut + size_t(c) * 12;
            for (int r = 0; r < 3; ++r)
                for (int k = 0; k < 4; ++k)
                    row[r * 4 + k] = m[k * 4 + r];
        }
    }
}

// Null when there is no palette. The pointer refers to the calling thread's copy; it must not be
// kept across a parity flip or a mesh change.
const float* GrannyRenderObj::GetBoneMatrices() const
{
    if (!m_pAnim || m_pAnim->m_Matrices[0].empty())
        return nullptr;
    return m_pAnim->m_Matrices[Granny::GetThreadCopy()].data();
}

void GrannyRenderObj::SetMaterial(Material* pMaterial)
{
    m_nOptionBits = 0;
    for (auto& op : m_Ops) {
        Material* m = pMaterial;
        const int32_t nIndex = m_pMesh ? m_pMesh->GetSubMesh(op->GetSubMeshIndex()).m_nMaterialIndex : 0;
        // Material indices count from 1: index 3 selects sub-material 2. An index of 0 or beyond
        // the sub-material count falls back to the whole material.
        if (m && nIndex > 0 && nIndex <= m->GetSubMaterialCount())
            m = &m->GetSubMaterial(nIndex - 1);
        op->SetMaterial(m, this, pMaterial);
        // The bits are collected over the materials of all operations, which is why they are
        // cleared before the loop.
        if (m)
            m_nOptionBits |= int32_t(m->GetFlags() & 0x600);
    }
}

bool GrannyRenderObj::AddToQueue(IRenderQueue* pQueue)
{
    const bool bShadowPass = pQueue->GetPassIndex() == 2;
    // The shadow pass leaves out operations that cast no shadow. The result is true even when
    // nothing was added.
    for (auto& op : m_Ops)
        if (!bShadowPass || op->CastsShadow())
            pQueue->Add(op.get(), false);
    return true;
}

int32_t GrannyRenderObj::GetAnimLength()
{
    // Only the animation of channel 0 counts; other channels do not lengthen it.
    return m_pAnim && m_pAnim->m_pBaseAnim ? m_pAnim->m_pBaseAnim->m_nDuration : 0;
}

const float* GrannyRenderObj::GetBoundingSphere()
{
    if (!m_pMesh)
        return m_Empty;
    // The result points to a buffer inside this object, so a caller that needs the values later
    // has to copy them.
    std::copy(m_pMesh->m_SphereCentre, m_pMesh->m_SphereCentre + 3, m_Empty);
    m_Empty[3] = m_pMesh->m_fSphereRadius;
    return m_Empty;
}

const float* GrannyRenderObj::GetLocalBox() { return m_pMesh ? m_pMesh->m_Box : m_Empty; }

int32_t GrannyRenderObj::FindBone(const char* szName)
{
    if (!m_pMesh || !szName || m_pMesh->m_BoneNames.empty() || !m_pAnim || m_pAnim->m_nBones == 0)
        return -1;
    // Bone names are lower-cased and interned: compare the interned form.
    std::string lower(szName);
    // Only ASCII letters are lowered, independently of the locale.
    for (char& ch : lower)
        if (ch >= 'A' && ch <= 'Z')
            ch = char(ch - 'A' + 'a');
    const char* p = nullptr;
    // Equal strings share one interned pointer, so comparing pointers below is enough to compare
    // names.
    ZUB::InternString(&p, lower.c_str());
    for (size_t b = 0; b < m_pMesh->m_BoneNames.size(); ++b)
        if (m_pMesh->m_BoneNames[b] == p)
            return int32_t(b);
    return -1;
}

void GrannyRenderObj::GetBoneMatrix(int32_t nBone, gfx::Mat4& out)
{
    // An unknown bone or a missing pose yields the identity. Otherwise the result is the posed
    // bone itself, without the inverse rest placement that the palette includes and without the
    // object's world matrix.
    out = gfx::Mat4::Identity();
    if (!m_pAnim || nBone < 0 || nBone >= m_pAnim->m_nBones)
        return;
    const GrannyWorldPose* pWorld = m_pAnim->m_pWorld[Granny::GetThreadCopy()];
    if (!pWorld)
        return;
    // Column c of the column-major pose is row c of the row-vector form.
    const float* w = GrannyGetWorldPose4x4(pWorld, nBone);
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 4; ++r)
            out.m[c][r] = w[c * 4 + r];
    for (int r = 0; r < 4; ++r)
        out.m[3][r] = w[12 + r];
}

bool GrannyRenderObj::IsAlphaBlended()
{
    // Only the first operation's material is asked; an object without operations or material
    // counts as opaque.
    return !m_Ops.empty() && m_Ops[0]->m_pMaterial && (m_Ops[0]->m_pMaterial->GetFlags() & kMfBlended);
}

// Operations ------------------------------------------------------------------------------------

GrannyRenderObj::RenderOp::RenderOp(GrannyRenderObj* pOwner, int32_t nSubMesh)
    : m_pOwner(pOwner), m_nSubMesh(nSubMesh)
{
}

GrannyRenderObj::RenderOp::~RenderOp() { GrannyFreeMeshBinding(m_pBinding); }

void GrannyRenderObj::RenderOp::SetBinding(GrannyMeshBinding* pBinding)
{
    // The operation owns its binding, so the previous one is freed before it is replaced.
    GrannyFreeMeshBinding(m_pBinding);
    m_pBinding = pBinding;
    const int32_t n = GrannyGetMeshBindingBoneCount(pBinding);
    const int32_t* pTo = GrannyGetMeshBindingToBoneIndices(pBinding);
    m_nBindingBones = n;
    // The binding is an identity when entry i names bone i throughout: {0, 1, 2} qualifies even in
    // a larger skeleton, {0, 2} does not. BindShaderConstants can then pass the object's palette
    // without copying it.
    m_bIdentityBinding = pTo != nullptr;
    for (int32_t i = 0; i < n && m_bIdentityBinding; ++i)
        m_bIdentityBinding = pTo[i] == i;
}

gfx::Mat4 GrannyRenderObj::RenderOp::GetObjectMatrix() const
{
    const GrannyMesh* pMesh = m_pOwner->m_pMesh;
    // Skinned operations use the world matrix alone, since their vertices go through the bone
    // palette. Rigid ones with compressed positions need the dequantisation as part of their
    // matrix.
    if (m_pBinding || !pMesh || !GrannyVF::IsPositionCompressed(pMesh->GetSubMesh(m_nSubMesh).m_nVertexFormat))
        return m_pOwner->m_World;
    gfx::Mat4 dequant;
    std::memcpy(dequant.m, pMesh->m_Dequant, sizeof(dequant.m));
    // Dequantisation comes first and the world matrix second; the reverse order would scale and
    // shift positions already placed in the world.
    return gfx::Multiply(dequant, m_pOwner->m_World);
}

void GrannyRenderObj::RenderOp::BindShaderConstants(Shader* pShader, int nPass)
{
    BindObjectParams(pShader, nPass, GetObjectMatrix());
    const GrannyMesh* pMesh = m_pOwner->m_pMesh;
    if (!pShader || !pMesh)
        return;
    const float* pBones = m_pOwner->GetBoneMatrices();
    if (m_pBinding && pBones) {
        // Palette entry i is the binding's bone i.
        const int32_t n = std::min(m_nBindingBones, kGrannyPaletteBones);
        if (m_bIdentityBinding) {
            pShader->SetSkeleton(reinterpret_cast<const gfx::Vec4*>(pBones), n);
        } else {
            // Gathers the bones in binding order, as the vertex indices refer to the binding. For
            // a binding {4, 7}, entry 1 is copied from float 7 * 12 = 84. Each entry is three Vec4
            // rows.
            thread_local float s_Palette[kGrannyPaletteBones][12];
            const int32_t* pTo = GrannyGetMeshBindingToBoneIndices(m_pBinding);
            for (int32_t i = 0; i < n; ++i)
                std::memcpy(s_Palette[i], pBones + size_t(pTo[i]) * 12, sizeof(s_Palette[i]));
            pShader->SetSkeleton(reinterpret_cast<const gfx::Vec4*>(s_Palette), n);
        }
    }
    const float* v = pMesh->m_DequantVector;
    pShader->SetUnpackCoef(gfx::Vec4{v[0], v[1], v[2], v[3]});
}

void GrannyRenderObj::RenderOp::BeginPassHook(Shader* pShader, int, int)
{
    if (pShader && m_pMaterial)
        pShader->SetMaterialParams(0, m_pMaterial, 0);
}

void GrannyRenderObj::RenderOp::BindInstanceParams(Shader* pShader, int nPass)
{
    NamedShaderParam params[kMaxOpParams];
    const int n = GetNamedParams(params, true);
    pShader->AddInstance(GetObjectMatrix(), params, n, nPass);
}

void GrannyRenderObj::RenderOp::WriteInstanceData(float* pOut, int nVectors)
{
    // The object matrix is written whatever nVectors says, so the output needs room for at least
    // 12 floats, and 20 for five vectors. Each vector takes one matrix column, which puts the
    // translation in pOut[3], pOut[7] and pOut[11].
    const gfx::Mat4 m = GetObjectMatrix();
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 4; ++r)
            pOut[c * 4 + r] = m.m[r][c];
    static const ZUB::InternedStr s_Color("ColorModifier"), s_Misc("MiscInstancedParams");
    if (nVectors > 3) {
        const gfx::Vec4* p = FindVectorParam(*this, s_Color);
        // Without a colour parameter the instance gets all ones, which leaves colours unchanged
        // when multiplied.
        const gfx::Vec4 v = p ? *p : gfx::Vec4{1.0f, 1.0f, 1.0f, 1.0f};
        pOut[12] = v.x, pOut[13] = v.y, pOut[14] = v.z, pOut[15] = v.w;
    }
    if (nVectors > 4) {
        const gfx::Vec4* p = FindVectorParam(*this, s_Misc);
        const gfx::Vec4 v = p ? *p : gfx::Vec4{0.0f, 0.0f, 1.0f, 1.0f};
        pOut[16] = v.x, pOut[17] = v.y, pOut[18] = v.z, pOut[19] = v.w;
    }
}

void GrannyRenderObj::RenderOp::OpHookB(Shader* pShader)
{
    const GrannyMesh* pMesh = m_pOwner->m_pMesh;
    if (pShader && pMesh) {
        const float* v = pMesh->m_DequantVector;
        pShader->SetUnpackCoef(gfx::Vec4{v[0], v[1], v[2], v[3]});
    }
}

void GrannyRenderObj::RenderOp::GetDrawParams(uint32_t& nVertices, IndexBuffer*& pIndices, uint32_t& nStartIndex,
                                              uint32_t& nIndexCount, gfx::Primitive& kind)
{
    kind = gfx::Primitive::TriangleList;
    nStartIndex = 0;
    // The owner must have a mesh here, as in GetBuffers and GetVertexDeclaration; none of them
    // tests for null.
    GrannyMesh::SubMesh& sub = m_pOwner->m_pMesh->GetSubMesh(m_nSubMesh);
    nVertices = uint32_t(sub.m_nVertexCount);
    nIndexCount = uint32_t(sub.m_nIndexCount);
    pIndices = &sub.m_IndexRange;
}

void GrannyRenderObj::RenderOp::GetBuffers(VertexBuffer*& pVertices, uint32_t& nFrame)
{
    pVertices = &m_pOwner->m_pMesh->GetSubMesh(m_nSubMesh).m_VertexRange;
    nFrame = 0;
}

gfx::Layout* GrannyRenderObj::RenderOp::GetVertexDeclaration(int nPass, int nInstanced)
{
    const GrannyMesh::SubMesh& sub = m_pOwner->m_pMesh->GetSubMesh(m_nSubMesh);
    // Outside instancing method 2 the sub-mesh's own declaration is used and the cache below is
    // not touched.
    if (g_InstancingMethod.m_nValue != 2)
        return sub.m_pDeclaration;
    if (nPass == -1)
        return nullptr;
    int k = 0;
    if (nInstanced) {
        const Shader* pShader = GetInstancedShader(nPass);
        if (!pShader)
            return nullptr;
        // The upper limit is the number of entries in kInstanceElements, and it keeps the cache
        // key of one format row clear of the next.
        k = std::clamp(pShader->GetInstanceVectorCount(), 0, 5);
    }
    const int nRow = sub.m_nVertexFormat;
    if (nRow < 0 || nRow >= GrannyVF::kCount)
        return nullptr;
    // Row 3 with 4 instance vectors has key 3 * 8 + 4 = 28. The lookup inserts a null entry when
    // the key is new, and a failed creation leaves it null, so the next call tries again.
    gfx::Ref<gfx::Layout>& pLayout = Declarations()[nRow * 8 + k];
    if (pLayout)
        return pLayout.Get();
    gfx::Device* pDevice = RenderDevice::GetGfxDevice();
    if (!pDevice)
        return nullptr;
    // The array has to hold the elements of the format row, up to five instance elements and the
    // end marker.
    gfx::VertexElement elements[16];
    int n = GrannyVF::GetDeclaration(nRow, elements);
    for (int i = 0; i < k; ++i)
        elements[n++] = kInstanceElements[i];
    elements[n] = gfx::kDeclEnd;
    if (gfx::Failed(pDevice->CreateLayout(elements, pLayout)))
        pLayout = nullptr;
    return pLayout.Get();
}

uint32_t GrannyRenderObj::RenderOp::GetInstanceCopyCount()
{
    // A copy count of 0 or less in the mesh still means one copy.
    return m_pOwner->m_pMesh ? uint32_t(std::max(m_pOwner->m_pMesh->m_nCopies, 1)) : 1;
}

void GrannyRenderObj::RenderOp::SetMaterial(Material* pMaterial, IRenderObj* pOwner, Material* pDeferred)
{
    // The flag is taken from this operation's own sub-material, so parts of one object can differ
    // in whether they cast shadows.
    m_bCastsShadow = pMaterial && (pMaterial->GetFlags() & kMfCastsShadow);
    IRenderOp::SetMaterial(pMaterial, pOwner, pDeferred);
}

bool GrannyRenderObj::RenderOp::NeedsBlending()
{
    // An object drawn at less than full opacity blends even when its material is opaque.
    return m_pOwner->GetDrawOpacity() < 1.0f || (m_pMaterial && (m_pMaterial->GetFlags() & kMfBlended));
}

} // namespace ZAD
