// The animation runtime of ".gr2" models: model instances, local and world
// poses, mesh bindings, controlled animations and their sampling with level
// of detail, and the runtime's statistics.
//
// Design. A model instance ties one model of a file (reGrannyFile.h) to its
// source skeleton and owns the list of controls playing on it. A control is
// one animation's track group bound to an instance: per skeleton bone the
// track that moves it (or none), per bone the level-of-detail error, and its
// clock, raw local clock, speed, weight, loop count and clamped-looping flag.
// Sampling walks the bones in parent-before-child order, blends the tracks
// of every control into the caller's local pose, then composes the world
// pose (and, when the pose keeps them, the composite matrices world x
// inverse world that skinning reads).
//
// Poses are plain buffers the caller owns. Nothing in the runtime keeps a
// pose: each thread that samples passes its own local pose, so two threads
// may sample different instances at once. Instances and controls are changed
// by one thread at a time (the caller's lock); sampling only reads them.
//
// Rules the runtime fixes:
// - Clocks. Setting a control's clock (or the model clock, which sets the
//   clock of every control of the instance) advances its raw local clock by
//   (new clock - old clock) x speed; setting the raw local clock sets it
//   directly. Speed 1 plays forwards, a negative speed backwards, 0 pauses.
//   A control begins with clock = the start time, raw local clock 0, speed
//   1, weight 1, loop count 1 and clamped looping off.
// - Local clock (the time the curves are sampled at) from the raw local
//   clock R and the animation's duration D: with forced clamped looping R
//   held in [0, D] (before 0 the first frame, after D the last), whatever
//   the loop count; otherwise loop count 0 wraps R into [0, D) forever
//   (backwards too), and loop count n plays loops 0 .. n - 1 of R / D and
//   holds the first frame before 0 and the last frame (D) from n x D on.
// - Curves. Keys are sampled between neighbours: positions and scale/shear
//   linearly, orientations by normalised lerp along the shorter arc; before
//   the first key the first, after the last the last; an empty curve gives
//   the bone's rest value for that part.
// - Blending. Per bone, every control whose weight is a finite number above
//   0 and that has a track for the bone contributes; the result is the
//   weighted average of the contributions (each orientation joins the sum on
//   the sum's hemisphere; the sum is normalised), so weights summing below 1
//   (or above) are renormalised. A bone that no control moves keeps its rest
//   transform.
// - Level of detail. A control's LOD errors are the skeleton bones' errors
//   times the scaler when the track group's values are copied, else
//   unbounded (always sampled). Sampling with LOD leaves out every track
//   whose error is below the allowed error; a bone left with no track keeps
//   its rest transform.
// - Mesh bindings map a mesh's bone-binding names to skeleton bone indices
//   (case ignored). A name the skeleton lacks, or more than 85 bound bones
//   (shaders receive bone index x 3 in a byte), refuses the binding.
// - An animation whose duration is not a finite number above 0 begins no
//   controlled animation (the clock is taken modulo it).
//
// 4 x 4 matrices are column-major (see reGrannyFile.h); the world matrix of
// bone b is offset x local(root) x ... x local(b), and the composite is
// world(b) x inverse world(b).
#pragma once

#include <cstdint>

#include "ZAD/mesh/reGrannyFile.h"
#include "ZUB/core/crStats.h"

namespace ZAD {

struct GrannyModelInstance;
struct GrannyLocalPose;
struct GrannyWorldPose;
struct GrannyMeshBinding;
struct GrannyControl;
struct GrannyControlledAnimationBuilder;

// The most bones a mesh binding may name.
constexpr int32_t kGrannyMaxBindingBones = 85;

// Model instances ---------------------------------------------------------

// An instance of a model of the file with the model's skeleton; null when
// the model has no skeleton in the file. The file outlives the instance.
GrannyModelInstance* GrannyInstantiateModel(const GrannyFileInfo& file, const GrannyModel& model);
// Frees the instance; controls still playing on it stop moving anything
// and are freed by their owners as before.
void GrannyFreeModelInstance(GrannyModelInstance* pInstance);
const GrannySkeleton* GrannyGetSourceSkeleton(const GrannyModelInstance* pInstance);
// Sets the clock (seconds) of every control of the instance.
void GrannySetModelClock(GrannyModelInstance* pInstance, float fSeconds);

// Poses -------------------------------------------------------------------

GrannyLocalPose* GrannyNewLocalPose(int32_t nBones);
void GrannyFreeLocalPose(GrannyLocalPose* pPose);
int32_t GrannyGetLocalPoseBoneCount(const GrannyLocalPose* pPose);
const GrannyTransform* GrannyGetLocalPoseTransform(const GrannyLocalPose* pPose, int32_t nBone);

// A world pose with composite matrices, and one without.
GrannyWorldPose* GrannyNewWorldPose(int32_t nBones);
GrannyWorldPose* GrannyNewWorldPoseNoComposite(int32_t nBones);
void GrannyFreeWorldPose(GrannyWorldPose* pPose);
int32_t GrannyGetWorldPoseBoneCount(const GrannyWorldPose* pPose);
// The bone's world 4 x 4, and all of them (16 floats per bone).
const float* GrannyGetWorldPose4x4(const GrannyWorldPose* pPose, int32_t nBone);
const float* GrannyGetWorldPose4x4Array(const GrannyWorldPose* pPose);
// Composite matrices (world x inverse world), null for a pose without.
const float* GrannyGetWorldPoseComposite4x4Array(const GrannyWorldPose* pPose);

// The column-major 4 x 4 of a transform.
void GrannyBuildCompositeTransform4x4(const GrannyTransform& transform, float out[16]);

// Mesh bindings -----------------------------------------------------------

// Binds the mesh's bone names to the target skeleton's bones; null when a
// name is missing or the mesh names more than kGrannyMaxBindingBones.
GrannyMeshBinding* GrannyNewMeshBinding(const GrannyMesh16& mesh, const GrannySkeleton& source,
                                        const GrannySkeleton& target);
void GrannyFreeMeshBinding(GrannyMeshBinding* pBinding);
int32_t GrannyGetMeshBindingBoneCount(const GrannyMeshBinding* pBinding);
// Skeleton bone index of each bound bone, in binding order.
const int32_t* GrannyGetMeshBindingToBoneIndices(const GrannyMeshBinding* pBinding);

// Controlled animation ----------------------------------------------------

// Begins a control of the animation whose clock starts at fStartTime; null
// for an animation without a usable duration. The animation outlives it.
GrannyControlledAnimationBuilder* GrannyBeginControlledAnimation(float fStartTime, const GrannyAnimation& animation);
// The index of the track group named as the model (case ignored), false
// when there is none.
bool GrannyFindTrackGroupForModel(const GrannyAnimation& animation, const char* szModelName, int32_t& nIndex);
// The track group that moves the instance's bones (tracks matched to bones
// by name, case ignored; tracks of other names are left out).
void GrannySetTrackGroupTarget(GrannyControlledAnimationBuilder* pBuilder, int32_t nTrackGroup,
                               GrannyModelInstance* pInstance);
void GrannySetTrackGroupLOD(GrannyControlledAnimationBuilder* pBuilder, int32_t nTrackGroup, bool bCopyFromTrackGroup,
                            float fScaler);
// Consumes the builder; the control playing on the target, or null when no
// valid target was set (the begun animation is dropped).
GrannyControl* GrannyEndControlledAnimation(GrannyControlledAnimationBuilder* pBuilder);

void GrannyFreeControl(GrannyControl* pControl);
void GrannySetControlClock(GrannyControl* pControl, float fSeconds);
void GrannySetControlRawLocalClock(GrannyControl* pControl, float fSeconds);
// 0 loops forever; n > 0 plays n times and holds the last frame.
void GrannySetControlLoopCount(GrannyControl* pControl, int32_t nLoops);
void GrannySetControlForceClampedLooping(GrannyControl* pControl, bool bClamped);
void GrannySetControlSpeed(GrannyControl* pControl, float fSpeed);
void GrannySetControlWeight(GrannyControl* pControl, float fWeight);
float GrannyGetControlClock(const GrannyControl* pControl);
float GrannyGetControlRawLocalClock(const GrannyControl* pControl);
// The time within the animation the control samples (rules above).
float GrannyGetControlLocalClock(const GrannyControl* pControl);
float GrannyGetControlWeight(const GrannyControl* pControl);
float GrannyGetControlSpeed(const GrannyControl* pControl);

// Sampling ----------------------------------------------------------------

// Samples the instance's controls for its first nBones bones (at most the
// skeleton's and both poses' bone counts) into the local pose, then builds
// the world pose under the offset (null: identity).
void GrannySampleModelAnimationsAccelerated(const GrannyModelInstance* pInstance, int32_t nBones,
                                            const float* pOffset4x4, GrannyLocalPose* pLocal,
                                            GrannyWorldPose* pWorld);
// The same, leaving out tracks whose LOD error is below fAllowedError.
void GrannySampleModelAnimationsAcceleratedLOD(const GrannyModelInstance* pInstance, int32_t nBones,
                                               const float* pOffset4x4, GrannyLocalPose* pLocal,
                                               GrannyWorldPose* pWorld, float fAllowedError);

// The world-space error that shows as fErrorInPixels on a screen
// nScreenHeight pixels high with vertical field of view fFovY (radians) at
// fDistance; 0 when any of them is not above 0.
float GrannyFindAllowedLODError(float fErrorInPixels, int32_t nScreenHeight, float fFovY, float fDistance);

// Statistics --------------------------------------------------------------

// Time spent sampling, allocations and their bytes count from the last
// reset; instance and bone figures are those of the live instances.
struct GrannyStatistics {
    int32_t m_nFrames = 0;
    double m_fSecondsSampling = 0.0;
    int32_t m_nAllocations = 0;
    int64_t m_nAllocatedBytes = 0;
    int32_t m_nInstances = 0;
    int32_t m_nMaxInstancesPerModel = 0;
    int32_t m_nBones = 0;
    int32_t m_nMaxBonesPerModel = 0;
};

GrannyStatistics* GrannyCaptureCurrentStats(int32_t nFrames);
void GrannyFreeStats(GrannyStatistics* pStats);
void GrannyResetCounters();

// The runtime's statistics lines, registered with order key 950. With a
// positive frame count n: the sampling time x 1000 / n (ms per frame),
// allocations and KB since the last report, then the instance and bone
// figures; the counters are reset after each report.
class GrannyStatsSender : public ZUB::StatsSender {
public:
    GrannyStatsSender();
    int GetStats(float fElapsedSeconds, void* pUnused, int nFrameCount, char* szBuffer, int nBufferSize) override;
};

} // namespace ZAD
