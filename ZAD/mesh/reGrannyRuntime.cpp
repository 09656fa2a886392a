/*
 * Plays keyed skeletal animations on model instances and turns them into bone matrices. A builder
 * is begun from an animation, aimed at an instance and ended into a control, which joins that
 * instance's list. Moving the clocks advances the controls, and sampling then blends them bone by
 * bone into a local pose and chains the result through the parents into a world pose. Instances,
 * controls and builders point into the loaded file data without owning it, so that data must
 * outlive them. The counters are atomic and the live figures have a mutex, but control lists and
 * poses are not locked here, so callers must serialise access to them.
 */
#include "ZAD/mesh/reGrannyRuntime.h"

#include <strings.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <map>
#include <mutex>
#include <vector>

namespace ZAD {

// The control list does not own its entries: freeing the instance only detaches them, and each
// control is still freed by GrannyFreeControl.
struct GrannyModelInstance {
    const GrannyModel* m_pModel = nullptr;
    const GrannySkeleton* m_pSkeleton = nullptr;
    std::vector<GrannyControl*> m_Controls;
};

// Blended bone transforms relative to the parent. Sampling overwrites them, so two samplings
// running at once need separate poses.
struct GrannyLocalPose {
    std::vector<GrannyTransform> m_Transforms;
};

struct GrannyWorldPose {
    int32_t m_nBones = 0;
    // Always m_nBones matrices long, and identity until a sampling writes them.
    std::vector<float> m_World;     // 16 per bone
    std::vector<float> m_Composite; // 16 per bone, empty without composites
};

// Entry i is the skeleton bone that the mesh's bone i follows. Every entry is a valid index,
// because a binding with an unresolved name is not created.
struct GrannyMeshBinding {
    std::vector<int32_t> m_ToBone;
};

// The per-bone vectors are sized to the target's skeleton when the control is built, and sampling
// indexes them by bone without a check.
struct GrannyControl {
    const GrannyAnimation* m_pAnimation = nullptr;
    GrannyModelInstance* m_pInstance = nullptr;
    // Per skeleton bone: the track that moves it (null when none) and, when
    // all its keyed curves share one time line, that line (searched once).
    std::vector<const GrannyTransformTrack*> m_Tracks;
    // Also null for a track whose curves have different time lines, in which case each curve is
    // searched on its own.
    std::vector<const std::vector<float>*> m_SharedTimes;
    // The one time line of all the bound tracks (keys exported at one rate),
    // searched once per sampling; null when the tracks differ.
    const std::vector<float>* m_pCommonTimes = nullptr;
    // Infinity unless the builder asked for level of detail, so a control without it is not
    // dropped by the error test.
    std::vector<float> m_LodError;                      // per skeleton bone
    // The caller's time at the last clock update; the next update advances the raw local time by
    // the difference.
    float m_fClock = 0.0f;
    // May run below 0 or past the duration. It is folded into the animation only when read, by
    // GrannyGetControlLocalClock.
    float m_fRawLocal = 0.0f;
    float m_fSpeed = 1.0f;
    float m_fWeight = 1.0f;
    // 0 loops without end.
    int32_t m_nLoops = 1;
    // Takes precedence over the loop count.
    bool m_bClamped = false;
};

// Collects the settings until GrannyEndControlledAnimation consumes it. The group index and the
// target are set and cleared together, so a non-null target implies a valid index.
struct GrannyControlledAnimationBuilder {
    const GrannyAnimation* m_pAnimation = nullptr;
    float m_fStart = 0.0f;
    int32_t m_nTrackGroup = -1;
    GrannyModelInstance* m_pTarget = nullptr;
    bool m_bLodCopy = false;
    float m_fLodScaler = 1.0f;
};

namespace {

// Counters ------------------------------------------------------------------

std::atomic<int64_t> s_nSamplingNanoseconds{0};
std::atomic<int32_t> s_nAllocations{0};
std::atomic<int64_t> s_nAllocatedBytes{0};

// What exists right now, as opposed to the counters above, which GrannyResetCounters clears.
// Guarded by m_Lock.
struct LiveFigures {
    std::mutex m_Lock;
    std::map<const GrannyModel*, int32_t> m_InstancesPerModel;
    // Ordered by bone count, so the last key is the largest live skeleton.
    std::map<int32_t, int32_t> m_BoneCounts; // bones of a live instance -> how many such instances
    int32_t m_nInstances = 0;
    int32_t m_nBones = 0;
};

LiveFigures& Live()
{
    static LiveFigures s_Live;
    return s_Live;
}

// Callers pass a size worked out from the structure and its vectors. Frees are not subtracted, so
// this measures allocation traffic and not memory in use. Relaxed order suffices because no other
// data depends on these values.
void CountAllocation(size_t nBytes)
{
    s_nAllocations.fetch_add(1, std::memory_order_relaxed);
    s_nAllocatedBytes.fetch_add(int64_t(nBytes), std::memory_order_relaxed);
}

// nSign is 1 when an instance is made and -1 before it is deleted. The model and skeleton pointers
// must still be valid on both calls.
void TrackInstance(const GrannyModelInstance& instance, int32_t nSign)
{
    LiveFigures& live = Live();
    std::lock_guard<std::mutex> lock(live.m_Lock);
    const int32_t nBones = int32_t(instance.m_pSkeleton->m_Bones.size());
    live.m_nInstances += nSign;
    live.m_nBones += nSign * nBones;
    // An entry is erased once its count returns to 0. A leftover bone count would otherwise still
    // be reported as the largest live skeleton.
    if ((live.m_InstancesPerModel[instance.m_pModel] += nSign) <= 0)
        live.m_InstancesPerModel.erase(instance.m_pModel);
    if ((live.m_BoneCounts[nBones] += nSign) <= 0)
        live.m_BoneCounts.erase(nBones);
}

// Matrices and curves -------------------------------------------------------

constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// out = a x b, column-major; out may not alias a or b.
inline void Multiply4x4(const float* a, const float* b, float* out)
{
    for (int c = 0; c < 4; ++c) {
        const float b0 = b[c * 4 + 0], b1 = b[c * 4 + 1], b2 = b[c * 4 + 2], b3 = b[c * 4 + 3];
        for (int r = 0; r < 4; ++r)
            out[c * 4 + r] = a[r] * b0 + a[4 + r] * b1 + a[8 + r] * b2 + a[12 + r] * b3;
    }
}

// Where t falls on a time line of keys: between key i and i + 1 at fraction
// f, or on key i (f 0) before the first key, after the last or with one key.
struct KeyPos {
    size_t i;
    float f;
};

// The time line must not be empty. A NaN time fails the comparison with the first key and so lands
// on key 0.
KeyPos FindKey(const std::vector<float>& times, float t)
{
    const size_t nKeys = times.size();
    if (nKeys == 1 || !(t > times[0]))
        return {0, 0.0f};
    // Returning the last key with fraction 0 keeps callers from reading a key after it.
    if (t >= times[nKeys - 1])
        return {nKeys - 1, 0.0f};
    // Keys are mostly evenly spaced: try the key that spacing gives before
    // searching. Either way times[i] <= t < times[i + 1], a non-empty span.
    size_t i = size_t(float(nKeys - 1) * (t - times[0]) / (times[nKeys - 1] - times[0]));
    // With keys 0, 0.1 and 1.0 and t = 0.4, even spacing suggests key 0, but 0.4 is not below 0.1.
    // The search then finds 1.0 as the first later key and steps back to key 1. The bound is
    // tested first so that times[i + 1] exists.
    if (i >= nKeys - 1 || !(times[i] <= t && t < times[i + 1]))
        i = size_t(std::upper_bound(times.begin(), times.end(), t) - times.begin()) - 1;
    // The divisor is above 0 even with duplicate times, because t lies strictly below the next
    // key. Continuing the example, (0.4 - 0.1) / (1.0 - 0.1) gives a third.
    return {i, (t - times[i]) / (times[i + 1] - times[i])};
}

// The value of a non-empty curve at the key position: positions and
// scale/shear linearly, orientations (width 4) by normalised lerp along the
// shorter arc.
template <int W>
inline void LerpKeys(const GrannyCurve& curve, KeyPos k, float* out)
{
    const float* a = curve.m_Values.data() + k.i * W;
    // This must return before b is read, since on the last key there is no following value. An
    // orientation is copied here without being normalised; sampling normalises the blended sum
    // later.
    if (k.f == 0.0f) {
        for (int c = 0; c < W; ++c)
            out[c] = a[c];
        return;
    }
    const float* b = a + W;
    if constexpr (W == 4) {
        // q and -q are the same rotation, so b is negated when the dot product is negative;
        // otherwise the blend would turn the long way round.
        const float fSign = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3] < 0.0f ? -1.0f : 1.0f;
        float fLen = 0.0f;
        for (int c = 0; c < 4; ++c) {
            out[c] = a[c] + (fSign * b[c] - a[c]) * k.f;
            fLen += out[c] * out[c];
        }
        // A zero-length result stays zero instead of dividing by zero. Sampling falls back to the
        // rest orientation if the whole sum is zero.
        const float fInv = fLen > 0.0f ? 1.0f / std::sqrt(fLen) : 0.0f;
        for (int c = 0; c < 4; ++c)
            out[c] *= fInv;
    } else {
        for (int c = 0; c < W; ++c)
            out[c] = a[c] + (b[c] - a[c]) * k.f;
    }
}

// The curve's value at t, or the rest value for an empty curve; pShared is
// the key position when the caller found it on the curve's time line.
template <int W>
inline void SampleCurve(const GrannyCurve& curve, float t, const KeyPos* pShared, const float* pRest, float* out)
{
    // A track that keys only the orientation thus keeps the skeleton's own position and
    // scale/shear.
    if (curve.m_Times.empty()) {
        for (int c = 0; c < W; ++c)
            out[c] = pRest[c];
        return;
    }
    LerpKeys<W>(curve, pShared ? *pShared : FindKey(curve.m_Times, t), out);
}

// The time line every keyed curve of the track shares, or null.
const std::vector<float>* SharedTimes(const GrannyTransformTrack& track)
{
    const std::vector<float>* pTimes = nullptr;
    for (const GrannyCurve* pCurve : {&track.m_Position, &track.m_Orientation, &track.m_ScaleShear}) {
        if (pCurve->m_Times.empty())
            continue;
        // Compares the key times themselves, not the addresses, so curves holding separate copies
        // of the same times still count as shared.
        if (pTimes && *pTimes != pCurve->m_Times)
            return nullptr;
        // The result points into one of the track's curves and is valid only as long as the track.
        pTimes = &pCurve->m_Times;
    }
    return pTimes;
}

// A curve whose value count does not match its keys and width, or whose
// times are not ascending finite numbers, cannot be sampled.
bool CurveUsable(const GrannyCurve& curve, uint32_t nWidth)
{
    // For example, 10 orientation keys need exactly 40 values. LerpKeys indexes by key times width
    // without a bounds check and relies on this. An empty curve passes if it has no values either.
    if (curve.m_Values.size() != curve.m_Times.size() * nWidth)
        return false;
    for (size_t i = 0; i < curve.m_Times.size(); ++i) {
        // Equal neighbouring times are accepted; FindKey then settles on the last of them.
        if (!std::isfinite(curve.m_Times[i]) || (i > 0 && curve.m_Times[i] < curve.m_Times[i - 1]))
            return false;
    }
    return true;
}

// One bad curve rejects the whole track. The widths must match those sampling passes to
// SampleCurve.
bool TrackUsable(const GrannyTransformTrack& track)
{
    return CurveUsable(track.m_Position, 3) && CurveUsable(track.m_Orientation, 4) &&
           CurveUsable(track.m_ScaleShear, 9);
}

bool SameName(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

// Gathers the controls that have weight, with their local times, then handles each bone in
// skeleton order: weighted sum of the tracks, division by the total weight, composition and
// multiplication with the parent. Bones from nBones upwards keep what the poses held before, and a
// null argument leaves both poses untouched.
void Sample(const GrannyModelInstance* pInstance, int32_t nBones, const float* pOffset, GrannyLocalPose* pLocal,
            GrannyWorldPose* pWorld, bool bLod, float fAllowedError)
{
    if (!pInstance || !pLocal || !pWorld)
        return;
    const auto start = std::chrono::steady_clock::now();
    const GrannySkeleton& skeleton = *pInstance->m_pSkeleton;
    // The smallest of the request, the skeleton and both poses wins, so no index below can pass
    // the end of any of them.
    nBones = std::min({nBones, int32_t(skeleton.m_Bones.size()), int32_t(pLocal->m_Transforms.size()),
                       pWorld->m_nBones});
    if (!pOffset)
        pOffset = kIdentity;

    // The local clock of each control, once.
    struct Active {
        const GrannyControl* m_pControl;
        float m_fTime;
        KeyPos m_Common;
    };
    Active active[64];
    std::vector<Active> many;
    Active* pActive = active;
    size_t nActive = 0;
    // Up to 64 controls fit on the stack, which spares an allocation per sampling. The test counts
    // every control, including those skipped for their weight, so the array cannot overflow.
    if (pInstance->m_Controls.size() > std::size(active)) {
        many.resize(pInstance->m_Controls.size());
        pActive = many.data();
    }
    for (const GrannyControl* pControl : pInstance->m_Controls) {
        // A NaN weight fails the first test and an infinite one the second; either would spoil the
        // sums of every bone the control moves.
        if (pControl->m_fWeight > 0.0f && std::isfinite(pControl->m_fWeight)) {
            const float t = GrannyGetControlLocalClock(pControl);
            const std::vector<float>* pTimes = pControl->m_pCommonTimes;
            // The zero key position is only a filler: without a common time line the loop below
            // searches again or lets each curve search.
            pActive[nActive++] = {pControl, t, pTimes ? FindKey(*pTimes, t) : KeyPos{0, 0.0f}};
        }
    }

    for (int32_t b = 0; b < nBones; ++b) {
        const GrannyBone& bone = skeleton.m_Bones[size_t(b)];
        GrannyTransform& out = pLocal->m_Transforms[size_t(b)];
        float fTotal = 0.0f;
        float pos[3] = {0, 0, 0}, rot[4] = {0, 0, 0, 0}, ss[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
        for (size_t c = 0; c < nActive; ++c) {
            const GrannyControl& control = *pActive[c].m_pControl;
            const GrannyTransformTrack* pTrack = control.m_Tracks[size_t(b)];
            // A control whose error for this bone is below the allowed one is left out for this
            // bone only. With an error of 0.02 and 0.05 allowed it adds nothing, and if no other
            // control moves the bone, it takes its rest transform.
            if (!pTrack || (bLod && control.m_LodError[size_t(b)] < fAllowedError))
                continue;
            const float t = pActive[c].m_fTime;
            const std::vector<float>* pShared = control.m_SharedTimes[size_t(b)];
            KeyPos shared = pActive[c].m_Common;
            // Comparing pointers is enough, because building the control redirected equal time
            // lines to a single one.
            if (pShared && pShared != control.m_pCommonTimes)
                shared = FindKey(*pShared, t);
            // Null makes SampleCurve search each curve's own times, as needed when the track's
            // curves differ.
            const KeyPos* pKey = pShared ? &shared : nullptr;
            float p[3], q[4], s[9];
            SampleCurve<3>(pTrack->m_Position, t, pKey, bone.m_Local.m_Position, p);
            SampleCurve<4>(pTrack->m_Orientation, t, pKey, bone.m_Local.m_Orientation, q);
            SampleCurve<9>(pTrack->m_ScaleShear, t, pKey, bone.m_Local.m_ScaleShear, s);
            const float w = control.m_fWeight;
            // Each orientation joins the sum on the sum's hemisphere.
            const float fSign =
                fTotal > 0.0f && rot[0] * q[0] + rot[1] * q[1] + rot[2] * q[2] + rot[3] * q[3] < 0.0f ? -w : w;
            for (int k = 0; k < 3; ++k)
                pos[k] += w * p[k];
            for (int k = 0; k < 4; ++k)
                rot[k] += fSign * q[k];
            for (int k = 0; k < 9; ++k)
                ss[k] += w * s[k];
            fTotal += w;
        }
        // Weights need not add up to 1: 0.25 and 0.5 are divided by 0.75 and count as one third
        // and two thirds. A lone control therefore shows its full pose at whatever positive weight
        // it has.
        if (fTotal > 0.0f) {
            const float fInv = 1.0f / fTotal;
            for (int k = 0; k < 3; ++k)
                out.m_Position[k] = pos[k] * fInv;
            for (int k = 0; k < 9; ++k)
                out.m_ScaleShear[k] = ss[k] * fInv;
            const float fLen = std::sqrt(rot[0] * rot[0] + rot[1] * rot[1] + rot[2] * rot[2] + rot[3] * rot[3]);
            if (fLen > 0.0f) {
                for (int k = 0; k < 4; ++k)
                    out.m_Orientation[k] = rot[k] / fLen;
            } else {
                std::memcpy(out.m_Orientation, bone.m_Local.m_Orientation, sizeof(rot));
            }
        } else {
            out = bone.m_Local;
        }

        float local[16];
        GrannyComposeTransform(out, local);
        // The parent's matrix is ready only if the parent comes earlier in the skeleton. A bone
        // with a negative parent, or one not before it, is treated as a root and placed by the
        // offset.
        const float* pParent = bone.m_nParent >= 0 && bone.m_nParent < b
                                   ? &pWorld->m_World[size_t(bone.m_nParent) * 16]
                                   : pOffset;
        float* pBoneWorld = &pWorld->m_World[size_t(b) * 16];
        Multiply4x4(pParent, local, pBoneWorld);
        // World times inverse rest world carries a vertex from the rest pose to the animated one,
        // which is the matrix skinning needs.
        if (!pWorld->m_Composite.empty())
            Multiply4x4(pBoneWorld, bone.m_InverseWorld, &pWorld->m_Composite[size_t(b) * 16]);
    }
    const auto nNs = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
    // Samplings on several threads add up, so the total can exceed the elapsed time.
    s_nSamplingNanoseconds.fetch_add(int64_t(nNs.count()), std::memory_order_relaxed);
}

// A negative bone count makes an empty pose. The matrices start as identity so that a pose read
// before sampling, or beyond the sampled bones, holds usable values.
GrannyWorldPose* NewWorldPose(int32_t nBones, bool bComposite)
{
    auto* pPose = new GrannyWorldPose;
    pPose->m_nBones = std::max(nBones, 0);
    pPose->m_World.resize(size_t(pPose->m_nBones) * 16);
    for (int32_t b = 0; b < pPose->m_nBones; ++b)
        std::memcpy(&pPose->m_World[size_t(b) * 16], kIdentity, sizeof(kIdentity));
    if (bComposite)
        pPose->m_Composite = pPose->m_World;
    CountAllocation(sizeof(GrannyWorldPose) + (pPose->m_World.size() + pPose->m_Composite.size()) * sizeof(float));
    return pPose;
}

} // namespace

// Model instances -----------------------------------------------------------

GrannyModelInstance* GrannyInstantiateModel(const GrannyFileInfo& file, const GrannyModel& model)
{
    // A model whose skeleton index is out of range gets no instance, so the rest of the code can
    // use m_pSkeleton without testing it.
    if (model.m_nSkeleton < 0 || size_t(model.m_nSkeleton) >= file.m_Skeletons.size())
        return nullptr;
    auto* pInstance = new GrannyModelInstance;
    pInstance->m_pModel = &model;
    // Points into the file's vector, which must not be resized or freed while the instance lives.
    pInstance->m_pSkeleton = &file.m_Skeletons[size_t(model.m_nSkeleton)];
    CountAllocation(sizeof(GrannyModelInstance));
    TrackInstance(*pInstance, 1);
    return pInstance;
}

void GrannyFreeModelInstance(GrannyModelInstance* pInstance)
{
    if (!pInstance)
        return;
    // The controls outlive the instance. Clearing their back pointer stops GrannyFreeControl from
    // later touching the deleted list.
    for (GrannyControl* pControl : pInstance->m_Controls)
        pControl->m_pInstance = nullptr;
    TrackInstance(*pInstance, -1);
    delete pInstance;
}

const GrannySkeleton* GrannyGetSourceSkeleton(const GrannyModelInstance* pInstance)
{
    return pInstance ? pInstance->m_pSkeleton : nullptr;
}

// Moves all the instance's controls to the same outer time; each advances its local time at its
// own speed.
void GrannySetModelClock(GrannyModelInstance* pInstance, float fSeconds)
{
    if (!pInstance)
        return;
    for (GrannyControl* pControl : pInstance->m_Controls)
        GrannySetControlClock(pControl, fSeconds);
}

// Poses -------------------------------------------------------------------

GrannyLocalPose* GrannyNewLocalPose(int32_t nBones)
{
    auto* pPose = new GrannyLocalPose;
    pPose->m_Transforms.resize(size_t(std::max(nBones, 0)));
    CountAllocation(sizeof(GrannyLocalPose) + pPose->m_Transforms.size() * sizeof(GrannyTransform));
    return pPose;
}

void GrannyFreeLocalPose(GrannyLocalPose* pPose) { delete pPose; }

int32_t GrannyGetLocalPoseBoneCount(const GrannyLocalPose* pPose)
{
    return pPose ? int32_t(pPose->m_Transforms.size()) : 0;
}

// The pointer belongs to the pose and ends with it.
const GrannyTransform* GrannyGetLocalPoseTransform(const GrannyLocalPose* pPose, int32_t nBone)
{
    if (!pPose || nBone < 0 || size_t(nBone) >= pPose->m_Transforms.size())
        return nullptr;
    return &pPose->m_Transforms[size_t(nBone)];
}

GrannyWorldPose* GrannyNewWorldPose(int32_t nBones) { return NewWorldPose(nBones, true); }

GrannyWorldPose* GrannyNewWorldPoseNoComposite(int32_t nBones) { return NewWorldPose(nBones, false); }

void GrannyFreeWorldPose(GrannyWorldPose* pPose) { delete pPose; }

int32_t GrannyGetWorldPoseBoneCount(const GrannyWorldPose* pPose) { return pPose ? pPose->m_nBones : 0; }

const float* GrannyGetWorldPose4x4(const GrannyWorldPose* pPose, int32_t nBone)
{
    if (!pPose || nBone < 0 || nBone >= pPose->m_nBones)
        return nullptr;
    return &pPose->m_World[size_t(nBone) * 16];
}

const float* GrannyGetWorldPose4x4Array(const GrannyWorldPose* pPose)
{
    return pPose && pPose->m_nBones > 0 ? pPose->m_World.data() : nullptr;
}

// Null for a pose made without composites and for one with no bones.
const float* GrannyGetWorldPoseComposite4x4Array(const GrannyWorldPose* pPose)
{
    return pPose && !pPose->m_Composite.empty() ? pPose->m_Composite.data() : nullptr;
}

void GrannyBuildCompositeTransform4x4(const GrannyTransform& transform, float out[16])
{
    GrannyComposeTransform(transform, out);
}

// Mesh bindings -----------------------------------------------------------

GrannyMeshBinding* GrannyNewMeshBinding(const GrannyMesh16& mesh, const GrannySkeleton&, const GrannySkeleton& target)
{
    // Refuses the mesh rather than cutting the list short, which would leave vertices referring to
    // bones without an entry.
    if (mesh.m_BoneBindings.size() > size_t(kGrannyMaxBindingBones))
        return nullptr;
    std::vector<int32_t> toBone;
    toBone.reserve(mesh.m_BoneBindings.size());
    for (const std::string& name : mesh.m_BoneBindings) {
        const auto it = std::find_if(target.m_Bones.begin(), target.m_Bones.end(),
                                     [&](const GrannyBone& bone) { return SameName(bone.m_Name, name); });
        // One unknown bone name fails the whole binding. Nothing needs freeing here, since the
        // binding is allocated only after all names resolve.
        if (it == target.m_Bones.end())
            return nullptr;
        toBone.push_back(int32_t(it - target.m_Bones.begin()));
    }
    auto* pBinding = new GrannyMeshBinding{std::move(toBone)};
    CountAllocation(sizeof(GrannyMeshBinding) + pBinding->m_ToBone.size() * sizeof(int32_t));
    return pBinding;
}

void GrannyFreeMeshBinding(GrannyMeshBinding* pBinding) { delete pBinding; }

int32_t GrannyGetMeshBindingBoneCount(const GrannyMeshBinding* pBinding)
{
    return pBinding ? int32_t(pBinding->m_ToBone.size()) : 0;
}

const int32_t* GrannyGetMeshBindingToBoneIndices(const GrannyMeshBinding* pBinding)
{
    return pBinding ? pBinding->m_ToBone.data() : nullptr;
}

// Controlled animation ----------------------------------------------------

GrannyControlledAnimationBuilder* GrannyBeginControlledAnimation(float fStartTime, const GrannyAnimation& animation)
{
    // The local clock divides by the duration and takes remainders of it, so zero, negative, NaN
    // and infinite durations are turned away here.
    if (!std::isfinite(animation.m_Duration) || !(animation.m_Duration > 0.0f))
        return nullptr;
    auto* pBuilder = new GrannyControlledAnimationBuilder;
    pBuilder->m_pAnimation = &animation;
    // Becomes the control's first clock value. Started at 10 and set to 10.5 at speed 1, the
    // control has played 0.5 seconds, not 10.5.
    pBuilder->m_fStart = fStartTime;
    CountAllocation(sizeof(GrannyControlledAnimationBuilder));
    return pBuilder;
}

// On failure, including a null name, nIndex keeps the caller's value. The first group whose name
// matches, ignoring case, wins.
bool GrannyFindTrackGroupForModel(const GrannyAnimation& animation, const char* szModelName, int32_t& nIndex)
{
    for (size_t i = 0; szModelName && i < animation.m_TrackGroups.size(); ++i) {
        if (strcasecmp(animation.m_TrackGroups[i].m_Name.c_str(), szModelName) == 0) {
            nIndex = int32_t(i);
            return true;
        }
    }
    return false;
}

void GrannySetTrackGroupTarget(GrannyControlledAnimationBuilder* pBuilder, int32_t nTrackGroup,
                               GrannyModelInstance* pInstance)
{
    if (!pBuilder)
        return;
    // An invalid index or a null instance clears both fields, after which ending the builder
    // yields no control.
    const bool bValid = nTrackGroup >= 0 && size_t(nTrackGroup) < pBuilder->m_pAnimation->m_TrackGroups.size();
    pBuilder->m_nTrackGroup = bValid && pInstance ? nTrackGroup : -1;
    pBuilder->m_pTarget = bValid ? pInstance : nullptr;
}

void GrannySetTrackGroupLOD(GrannyControlledAnimationBuilder* pBuilder, int32_t nTrackGroup, bool bCopyFromTrackGroup,
                            float fScaler)
{
    // Takes effect only for the group already chosen, so call this after
    // GrannySetTrackGroupTarget.
    if (!pBuilder || nTrackGroup != pBuilder->m_nTrackGroup)
        return;
    pBuilder->m_bLodCopy = bCopyFromTrackGroup;
    pBuilder->m_fLodScaler = fScaler;
}

// Deletes the builder whether or not a control results, so the caller must not use it again.
// Returns null when no target was set.
GrannyControl* GrannyEndControlledAnimation(GrannyControlledAnimationBuilder* pBuilder)
{
    if (!pBuilder)
        return nullptr;
    GrannyControl* pControl = nullptr;
    if (GrannyModelInstance* pInstance = pBuilder->m_pTarget) {
        const GrannySkeleton& skeleton = *pInstance->m_pSkeleton;
        const GrannyTrackGroup& group = pBuilder->m_pAnimation->m_TrackGroups[size_t(pBuilder->m_nTrackGroup)];
        pControl = new GrannyControl;
        pControl->m_pAnimation = pBuilder->m_pAnimation;
        pControl->m_pInstance = pInstance;
        pControl->m_fClock = pBuilder->m_fStart;
        pControl->m_Tracks.assign(skeleton.m_Bones.size(), nullptr);
        pControl->m_SharedTimes.assign(skeleton.m_Bones.size(), nullptr);
        pControl->m_LodError.assign(skeleton.m_Bones.size(), std::numeric_limits<float>::infinity());
        for (size_t b = 0; b < skeleton.m_Bones.size(); ++b) {
            for (const GrannyTransformTrack& track : group.m_Tracks) {
                if (SameName(track.m_Name, skeleton.m_Bones[b].m_Name)) {
                    // The first track with the bone's name decides. If it is unusable the bone
                    // stays without a track, and later tracks of the same name are not tried.
                    if (TrackUsable(track)) {
                        pControl->m_Tracks[b] = &track;
                        pControl->m_SharedTimes[b] = SharedTimes(track);
                    }
                    break;
                }
            }
            // A bone error of 0.5 with a scaler of 2 is stored as 1.0, the value sampling compares
            // with the allowed error.
            if (pBuilder->m_bLodCopy)
                pControl->m_LodError[b] = skeleton.m_Bones[b].m_LodError * pBuilder->m_fLodScaler;
        }
        // One time line for all tracks when every keyed track has the same.
        for (const std::vector<float>*& pTimes : pControl->m_SharedTimes) {
            // Bones without a track, and tracks with mixed or no time lines, do not prevent a
            // common line for the others.
            if (!pTimes)
                continue;
            if (!pControl->m_pCommonTimes) {
                pControl->m_pCommonTimes = pTimes;
            } else if (*pTimes == *pControl->m_pCommonTimes) {
                pTimes = pControl->m_pCommonTimes;
            } else {
                // Pointers redirected before this point stay valid: they refer to a line with the
                // same times, and sampling searches it per bone.
                pControl->m_pCommonTimes = nullptr;
                break;
            }
        }
        // From here on sampling sees the control, at weight 1 until the caller changes it.
        pInstance->m_Controls.push_back(pControl);
        CountAllocation(sizeof(GrannyControl) + skeleton.m_Bones.size() * (2 * sizeof(void*) + sizeof(float)));
    }
    delete pBuilder;
    return pControl;
}

void GrannyFreeControl(GrannyControl* pControl)
{
    if (!pControl)
        return;
    if (GrannyModelInstance* pInstance = pControl->m_pInstance) {
        auto& controls = pInstance->m_Controls;
        // Leaves the instance's list before the delete, because sampling and clock updates follow
        // these pointers without a check.
        controls.erase(std::remove(controls.begin(), controls.end(), pControl), controls.end());
    }
    delete pControl;
}

void GrannySetControlClock(GrannyControl* pControl, float fSeconds)
{
    if (!pControl)
        return;
    // The current speed applies to the whole step since the last update: from clock 2.0 to 2.4 at
    // speed 0.5, a raw time of 1.0 becomes 1.2. An earlier time or a negative speed moves it
    // backwards.
    pControl->m_fRawLocal += (fSeconds - pControl->m_fClock) * pControl->m_fSpeed;
    pControl->m_fClock = fSeconds;
}

// Leaves the outer clock alone, so the next clock update continues from this position.
void GrannySetControlRawLocalClock(GrannyControl* pControl, float fSeconds)
{
    if (pControl)
        pControl->m_fRawLocal = fSeconds;
}

void GrannySetControlLoopCount(GrannyControl* pControl, int32_t nLoops)
{
    // Negative counts become 0 and therefore loop without end.
    if (pControl)
        pControl->m_nLoops = std::max(nLoops, 0);
}

void GrannySetControlForceClampedLooping(GrannyControl* pControl, bool bClamped)
{
    if (pControl)
        pControl->m_bClamped = bClamped;
}

void GrannySetControlSpeed(GrannyControl* pControl, float fSpeed)
{
    if (pControl)
        pControl->m_fSpeed = fSpeed;
}

float GrannyGetControlSpeed(const GrannyControl* pControl) { return pControl ? pControl->m_fSpeed : 0.0f; }

// The weight is stored as given; sampling skips values that are not positive and finite.
void GrannySetControlWeight(GrannyControl* pControl, float fWeight)
{
    if (pControl)
        pControl->m_fWeight = fWeight;
}

float GrannyGetControlClock(const GrannyControl* pControl) { return pControl ? pControl->m_fClock : 0.0f; }

float GrannyGetControlRawLocalClock(const GrannyControl* pControl) { return pControl ? pControl->m_fRawLocal : 0.0f; }

// Folds the raw time into 0 to d: clamped controls stop at both ends, endless ones wrap, and
// counted ones hold the start before 0 and the end after their last loop.
float GrannyGetControlLocalClock(const GrannyControl* pControl)
{
    if (!pControl)
        return 0.0f;
    const float d = pControl->m_pAnimation->m_Duration;
    const float r = pControl->m_fRawLocal;
    if (!std::isfinite(r))
        return 0.0f;
    if (pControl->m_bClamped)
        return std::clamp(r, 0.0f, d);
    if (pControl->m_nLoops == 0) {
        // With d = 2, a raw time of -0.5 leaves a remainder of -0.5 and wraps to 1.5, so backward
        // play runs on from the end.
        const float f = std::fmod(r, d);
        // fmod keeps the sign of r; a wrapped value that rounds up to d is
        // the start of the next loop.
        const float w = f < 0.0f ? f + d : f;
        return w < d ? w : 0.0f;
    }
    if (r < 0.0f)
        return 0.0f;
    // With d = 2 and 3 loops, a raw time of 5 is in loop 2 at local time 1, while 6 reaches loop 3
    // and holds the end.
    const float fLoop = std::floor(r / d);
    if (fLoop >= float(pControl->m_nLoops))
        return d;
    // The clamp absorbs rounding in the product, which could leave the result slightly outside the
    // animation.
    return std::clamp(r - fLoop * d, 0.0f, d);
}

float GrannyGetControlWeight(const GrannyControl* pControl) { return pControl ? pControl->m_fWeight : 0.0f; }

// Sampling ----------------------------------------------------------------

void GrannySampleModelAnimationsAccelerated(const GrannyModelInstance* pInstance, int32_t nBones,
                                            const float* pOffset4x4, GrannyLocalPose* pLocal, GrannyWorldPose* pWorld)
{
    Sample(pInstance, nBones, pOffset4x4, pLocal, pWorld, false, 0.0f);
}

void GrannySampleModelAnimationsAcceleratedLOD(const GrannyModelInstance* pInstance, int32_t nBones,
                                               const float* pOffset4x4, GrannyLocalPose* pLocal,
                                               GrannyWorldPose* pWorld, float fAllowedError)
{
    Sample(pInstance, nBones, pOffset4x4, pLocal, pWorld, true, fAllowedError);
}

float GrannyFindAllowedLODError(float fErrorInPixels, int32_t nScreenHeight, float fFovY, float fDistance)
{
    // Written as negated comparisons so that NaN is caught as well. An allowed error of 0 drops no
    // track whose error is 0 or more.
    if (!(fErrorInPixels > 0.0f) || nScreenHeight <= 0 || !(fFovY > 0.0f) || !(fDistance > 0.0f))
        return 0.0f;
    // Height of the view at that distance in world units, per pixel.
    const float fWorldPerPixel = 2.0f * fDistance * std::tan(fFovY * 0.5f) / float(nScreenHeight);
    // At distance 10 with a 90 degree view and 1000 lines, the view is 20 units high, or 0.02 per
    // pixel, so half a pixel allows an error of 0.01.
    return fErrorInPixels * fWorldPerPixel;
}

// Statistics --------------------------------------------------------------

GrannyStatistics* GrannyCaptureCurrentStats(int32_t nFrames)
{
    // The caller owns the result and releases it with GrannyFreeStats. The counters are read one
    // by one, so a sampling or allocation in between may show in some of them only.
    auto* pStats = new GrannyStatistics;
    pStats->m_nFrames = nFrames;
    pStats->m_fSecondsSampling = double(s_nSamplingNanoseconds.load(std::memory_order_relaxed)) * 1e-9;
    pStats->m_nAllocations = s_nAllocations.load(std::memory_order_relaxed);
    pStats->m_nAllocatedBytes = s_nAllocatedBytes.load(std::memory_order_relaxed);
    LiveFigures& live = Live();
    std::lock_guard<std::mutex> lock(live.m_Lock);
    pStats->m_nInstances = live.m_nInstances;
    pStats->m_nBones = live.m_nBones;
    for (const auto& [pModel, nCount] : live.m_InstancesPerModel)
        pStats->m_nMaxInstancesPerModel = std::max(pStats->m_nMaxInstancesPerModel, nCount);
    pStats->m_nMaxBonesPerModel = live.m_BoneCounts.empty() ? 0 : live.m_BoneCounts.rbegin()->first;
    return pStats;
}

void GrannyFreeStats(GrannyStatistics* pStats) { delete pStats; }

// Live instance and bone figures are left alone; clearing them would make later frees count below
// zero.
void GrannyResetCounters()
{
    s_nSamplingNanoseconds.store(0, std::memory_order_relaxed);
    s_nAllocations.store(0, std::memory_order_relaxed);
    s_nAllocatedBytes.store(0, std::memory_order_relaxed);
}

GrannyStatsSender::GrannyStatsSender() : ZUB::StatsSender(950) {}

// Reports and then clears the counters, so each text covers the span since the last reset. The
// time is averaged per frame, while allocations and kilobytes are totals for the span.
int GrannyStatsSender::GetStats(float, void*, int nFrameCount, char* szBuffer, int nBufferSize)
{
    // Leaves before the reset, so the counters go on accumulating until a call that can report
    // them. The frame count must be positive because it divides the time.
    if (nFrameCount <= 0 || !szBuffer || nBufferSize <= 0)
        return 0;
    GrannyStatistics* pStats = GrannyCaptureCurrentStats(nFrameCount);
    const int n = std::snprintf(szBuffer, size_t(nBufferSize),
                                "Granny: %f ms, %d allocs, %d KB\n"
                                "Granny: %d inst, %d max inst/model, %d bones, %d max bones/model\n",
                                pStats->m_fSecondsSampling * 1000.0 / double(nFrameCount), pStats->m_nAllocations,
                                int(pStats->m_nAllocatedBytes / 1024), pStats->m_nInstances,
                                pStats->m_nMaxInstancesPerModel, pStats->m_nBones, pStats->m_nMaxBonesPerModel);
    GrannyFreeStats(pStats);
    GrannyResetCounters();
    if (n < 0)
        return 0;
    // snprintf returns the length the full text would need, so a cut text is reported as the
    // buffer size.
    return n >= nBufferSize ? nBufferSize : n;
}

} // namespace ZAD
