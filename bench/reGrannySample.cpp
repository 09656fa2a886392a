// The ".gr2" animation runtime on the processor.
//
// Sampling and skinning matrices: 100 instances of a 60-bone model, each
// playing two blended animations of 2 seconds (61 keys per curve: position,
// orientation and scale/shear) at its own clock, through the runtime
// (GrannySetModelClock, GrannySampleModelAnimationsAccelerated into a world
// pose with composite matrices), then the first three rows of each bone's
// composite (world x inverse world) copied into a palette; against the
// reference: the same maths written as one plain loop over the precomputed
// key frames (a frame index and fraction from the clock, key lerp, weighted
// blend, composition, parent and inverse-world products, palette rows).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ZAD/mesh/reGrannyRuntime.h"
#include "tests/ZAD/mesh/reGrannyChainModel.h"

namespace {

using namespace ZAD;

// Times animation sampling through the runtime and through a hand-written loop, on the same keys
// and clocks. MakeKey feeds both: Scene stores its output as curves for the runtime, ReferencePath
// as a flat array of frames. Either path's Run turns an iteration number into a palette of 12
// floats per bone for all instances. Sampling first has SamePalettes compare the two outputs, and
// only if they agree does it build the chosen path and time it.
constexpr int kBones = 60, kKeys = 61, kInstances = 100;
constexpr float kDuration = 2.0f, kStep = kDuration / float(kKeys - 1);

// Key (animation a, bone b, frame k): a small sway in every component.
void MakeKey(int a, int b, int k, float* pos, float* rot, float* ss)
{
    // The phase depends on the animation, frame and bone, so neighbouring bones and the two
    // animations differ.
    const float t = float(k) * kStep * (a == 0 ? 3.1f : 1.7f) + 0.1f * float(b);
    pos[0] = 0.1f * std::sin(t);
    pos[1] = 0.25f + 0.05f * std::cos(t);
    pos[2] = 0.02f * float(a);
    const float h = 0.3f * std::sin(t + float(a));
    // A unit axis (0.36 + 0.64 = 1), so with sin h and cos h the quaternion has length 1. As h is
    // the half angle, the rotation stays within 0.6 radian.
    const float ax[3] = {0.6f, 0.0f, 0.8f};
    rot[0] = ax[0] * std::sin(h);
    rot[1] = ax[1] * std::sin(h);
    rot[2] = ax[2] * std::sin(h);
    rot[3] = std::cos(h);
    const float s = 1.0f + 0.05f * std::sin(2.0f * t);
    const float m[9] = {s, 0.01f, 0, 0, s, 0, 0, 0, 1};
    std::memcpy(ss, m, sizeof(m));
}

struct Scene {
    GrannyFileInfo file = grannychain::ChainFile(kBones, 0.25f);

    Scene()
    {
        // Element 13 is the y translation of a column-major matrix. It undoes b steps of 0.25, the
        // spacing given to ChainFile: bone 4 gets -1.0.
        for (int b = 0; b < kBones; ++b)
            file.m_Skeletons[0].m_Bones[size_t(b)].m_InverseWorld[13] = -0.25f * float(b);
        for (int a = 0; a < 2; ++a)
            grannychain::AddChainAnimation(file, kBones, kDuration, [a](GrannyTransformTrack& track, int b) {
                // The three curves share their key times and take 3, 4 and 9 floats per key.
                for (int k = 0; k < kKeys; ++k) {
                    float pos[3], rot[4], ss[9];
                    MakeKey(a, b, k, pos, rot, ss);
                    const float t = float(k) * kStep;
                    track.m_Position.m_Times.push_back(t);
                    track.m_Orientation.m_Times.push_back(t);
                    track.m_ScaleShear.m_Times.push_back(t);
                    track.m_Position.m_Values.insert(track.m_Position.m_Values.end(), pos, pos + 3);
                    track.m_Orientation.m_Values.insert(track.m_Orientation.m_Values.end(), rot, rot + 4);
                    track.m_ScaleShear.m_Values.insert(track.m_ScaleShear.m_Values.end(), ss, ss + 9);
                }
            });
    }
};

// Gives each instance its own clock in seconds: instance 10 at iteration 7 is at 0.13 + 0.231 =
// 0.361. The modulo keeps clocks below about 34.3 seconds however long the benchmark runs, so
// float precision does not degrade.
float ClockOf(int i, int nIteration) { return 0.013f * float(i) + 0.033f * float(nIteration % 1000); }

// The runtime's path: instances with two controls each, one local pose and
// one world pose shared by the loop (one thread).
struct RuntimePath {
    // Only a reference: the instances and controls are made from this scene's file, so the scene
    // must outlive the path.
    const Scene& scene;
    std::vector<GrannyModelInstance*> instances;
    std::vector<GrannyControl*> controls;
    // The poses, controls and instances are raw pointers that the destructor frees, so a path is
    // built in place and must not be copied.
    GrannyLocalPose* pLocal = GrannyNewLocalPose(kBones);
    GrannyWorldPose* pWorld = GrannyNewWorldPose(kBones);

    explicit RuntimePath(const Scene& s) : scene(s)
    {
        for (int i = 0; i < kInstances; ++i) {
            GrannyModelInstance* pInstance = GrannyInstantiateModel(scene.file, scene.file.m_Models[0]);
            for (int a = 0; a < 2; ++a) {
                // A control comes from a fixed sequence: begin the builder, point track group 0 at
                // the instance, then end it to receive the control.
                GrannyControlledAnimationBuilder* pBuilder =
                    GrannyBeginControlledAnimation(0.0f, scene.file.m_Animations[size_t(a)]);
                GrannySetTrackGroupTarget(pBuilder, 0, pInstance);
                GrannyControl* pControl = GrannyEndControlledAnimation(pBuilder);
                GrannySetControlLoopCount(pControl, 0);
                // These weights must match ReferencePath::weights, or SamePalettes fails.
                GrannySetControlWeight(pControl, a == 0 ? 0.6f : 0.4f);
                controls.push_back(pControl);
            }
            instances.push_back(pInstance);
        }
    }

    ~RuntimePath()
    {
        GrannyFreeLocalPose(pLocal);
        GrannyFreeWorldPose(pWorld);
        // Controls are freed before the model instances they were aimed at.
        for (GrannyControl* pControl : controls)
            GrannyFreeControl(pControl);
        for (GrannyModelInstance* pInstance : instances)
            GrannyFreeModelInstance(pInstance);
    }

    void Run(int nIteration, std::vector<float>& palette)
    {
        for (int i = 0; i < kInstances; ++i) {
            // The clock must be set before sampling. The pose buffers are reused by the next
            // instance, so the palette rows are copied out within the same pass.
            GrannySetModelClock(instances[size_t(i)], ClockOf(i, nIteration));
            GrannySampleModelAnimationsAccelerated(instances[size_t(i)], kBones, nullptr, pLocal, pWorld);
            const float* pComposite = GrannyGetWorldPoseComposite4x4Array(pWorld);
            float* pOut = &palette[size_t(i) * kBones * 12];
            for (int b = 0; b < kBones; ++b, pComposite += 16, pOut += 12) {
                for (int r = 0; r < 3; ++r) {
                    // Transposes column-major input into three rows of four and drops the fourth
                    // row: the x translation, element 12, lands in output 3.
                    for (int c = 0; c < 4; ++c)
                        pOut[r * 4 + c] = pComposite[c * 4 + r];
                }
            }
        }
    }
};

// The reference: key frames (frame-major, bone-minor, 16 floats each:
// position, orientation, scale/shear), inverse worlds and the parent
// chain, sampled in one loop.
struct ReferencePath {
    const GrannySkeleton& skeleton;
    std::vector<float> keys[2];
    float weights[2] = {0.6f, 0.4f};
    // Scratch for one instance at a time; each instance overwrites the matrices of the one before.
    std::vector<float> world = std::vector<float>(size_t(kBones) * 16);

    explicit ReferencePath(const Scene& scene) : skeleton(scene.file.m_Skeletons[0])
    {
        for (int a = 0; a < 2; ++a) {
            keys[a].resize(size_t(kKeys) * kBones * 16);
            for (int k = 0; k < kKeys; ++k) {
                for (int b = 0; b < kBones; ++b) {
                    float* p = &keys[a][(size_t(k) * kBones + size_t(b)) * 16];
                    // Offsets 0, 3 and 7 hold 3 position, 4 orientation and 9 scale/shear floats,
                    // 16 in all.
                    MakeKey(a, b, k, p, p + 3, p + 7);
                }
            }
        }
    }

    void Run(int nIteration, std::vector<float>& palette)
    {
        for (int i = 0; i < kInstances; ++i) {
            const float fClock = ClockOf(i, nIteration);
            int frame[2];
            float frac[2];
            for (int a = 0; a < 2; ++a) {
                // Wraps the clock into the animation's length. fmod keeps the sign of its input,
                // hence the correction for negative results.
                float t = std::fmod(fClock, kDuration);
                if (t < 0.0f)
                    t += kDuration;
                const float x = t / kStep;
                // The cap at 59 keeps frame + 1 a valid key even if x rounds up to 60. A clock of
                // 2.31 gives t = 0.31 and x = 9.3: frame 9, fraction 0.3.
                frame[a] = std::min(int(x), kKeys - 2);
                frac[a] = x - float(frame[a]);
            }
            float* pOut = &palette[size_t(i) * kBones * 12];
            for (int b = 0; b < kBones; ++b, pOut += 12) {
                float pos[3] = {0, 0, 0}, rot[4] = {0, 0, 0, 0}, ss[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
                for (int a = 0; a < 2; ++a) {
                    const float* k0 = &keys[a][(size_t(frame[a]) * kBones + size_t(b)) * 16];
                    // The same bone one frame later, 960 floats on.
                    const float* k1 = k0 + size_t(kBones) * 16;
                    const float f = frac[a], w = weights[a];
                    for (int c = 0; c < 3; ++c)
                        pos[c] += w * (k0[c] + (k1[c] - k0[c]) * f);
                    // q and -q are the same rotation, so the second key is negated when the dot
                    // product is negative; the lerp then takes the shorter way round.
                    const float dot = k0[3] * k1[3] + k0[4] * k1[4] + k0[5] * k1[5] + k0[6] * k1[6];
                    const float sgn = dot < 0.0f ? -1.0f : 1.0f;
                    float q[4], len = 0.0f;
                    for (int c = 0; c < 4; ++c) {
                        q[c] = k0[3 + c] + (sgn * k1[3 + c] - k0[3 + c]) * f;
                        len += q[c] * q[c];
                    }
                    len = 1.0f / std::sqrt(len);
                    // The same sign rule between animations: one that points away from the sum so
                    // far is subtracted. For the first animation the sum is zero and its weight
                    // stays positive.
                    const float align = rot[0] * q[0] + rot[1] * q[1] + rot[2] * q[2] + rot[3] * q[3] < 0.0f ? -w : w;
                    for (int c = 0; c < 4; ++c)
                        rot[c] += align * q[c] * len;
                    for (int c = 0; c < 9; ++c)
                        ss[c] += w * (k0[7 + c] + (k1[7 + c] - k0[7 + c]) * f);
                }
                const float inv = 1.0f / (weights[0] + weights[1]);
                GrannyTransform local;
                for (int c = 0; c < 3; ++c)
                    local.m_Position[c] = pos[c] * inv;
                for (int c = 0; c < 9; ++c)
                    local.m_ScaleShear[c] = ss[c] * inv;
                // The blended quaternion is scaled back to unit length; dividing by the weight sum
                // would not ensure that.
                const float rlen =
                    1.0f / std::sqrt(rot[0] * rot[0] + rot[1] * rot[1] + rot[2] * rot[2] + rot[3] * rot[3]);
                for (int c = 0; c < 4; ++c)
                    local.m_Orientation[c] = rot[c] * rlen;
                float m[16];
                GrannyComposeTransform(local, m);
                float* w = &world[size_t(b) * 16];
                if (b == 0) {
                    std::memcpy(w, m, sizeof(m));
                } else {
                    // The parent is taken to be bone b - 1, which holds only for a chain.
                    // Ascending order means its world matrix is already computed.
                    const float* p = &world[size_t(b - 1) * 16];
                    for (int c = 0; c < 4; ++c)
                        for (int r = 0; r < 4; ++r)
                            w[c * 4 + r] = p[r] * m[c * 4] + p[4 + r] * m[c * 4 + 1] + p[8 + r] * m[c * 4 + 2] +
                                           p[12 + r] * m[c * 4 + 3];
                }
                const float* iw = skeleton.m_Bones[size_t(b)].m_InverseWorld;
                for (int r = 0; r < 3; ++r)
                    for (int c = 0; c < 4; ++c)
                        pOut[r * 4 + c] = w[r] * iw[c * 4] + w[4 + r] * iw[c * 4 + 1] + w[8 + r] * iw[c * 4 + 2] +
                                          w[12 + r] * iw[c * 4 + 3];
            }
        }
    }
};

// Both paths give the same palette (up to rounding) before either is timed.
bool SamePalettes(const Scene& scene)
{
    RuntimePath runtime(scene);
    ReferencePath reference(scene);
    std::vector<float> a(size_t(kInstances) * kBones * 12), b(a.size());
    // Iteration 31 also covers the wrap: from instance 76 on (0.988 + 1.023 = 2.011) the clock is
    // past the 2-second end.
    for (int n : {0, 7, 31}) {
        runtime.Run(n, a);
        reference.Run(n, b);
        for (size_t i = 0; i < a.size(); ++i) {
            if (std::fabs(a[i] - b[i]) > 1e-3f)
                return false;
        }
    }
    return true;
}

template <class Path>
void Sampling(benchmark::State& state)
{
    // The scene, the comparison and the path are all made before the loop, so none of them is
    // timed.
    Scene scene;
    if (!SamePalettes(scene)) {
        state.SkipWithError("the runtime and the reference disagree");
        return;
    }
    Path path(scene);
    std::vector<float> palette(size_t(kInstances) * kBones * 12);
    int nIteration = 0;
    for (auto _ : state) {
        path.Run(nIteration++, palette);
        benchmark::DoNotOptimize(palette.data());
        // Forces the palette writes to count as observable, so the compiler cannot drop them.
        benchmark::ClobberMemory();
    }
    // An item is one instance with all its 60 bones, not one bone.
    state.SetItemsProcessed(state.iterations() * kInstances);
}
BENCHMARK(Sampling<RuntimePath>)->Name("Runtime")->Unit(benchmark::kMicrosecond);
BENCHMARK(Sampling<ReferencePath>)->Name("Reference")->Unit(benchmark::kMicrosecond);

} // namespace
