// The animation runtime under ThreadSanitizer: two sampling threads read the
// same instances, each into a local and world pose of its own, while a
// third creates and frees instances and reports the statistics. Sampling
// only reads instances and controls, and the statistics are atomic or under
// their lock, so the run reports no race, and each thread's poses equal
// those sampled on one thread beforehand.
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "ZAD/mesh/reGrannyRuntime.h"
#include "tests/ZAD/mesh/reGrannyChainModel.h"

using namespace ZAD;

namespace {

constexpr int kBones = 20, kInstances = 4, kRounds = 200;

GrannyFileInfo MakeFile()
{
    GrannyFileInfo file = grannychain::ChainFile(kBones, 1.0f);
    grannychain::AddChainAnimation(file, kBones, 1.0f, [](GrannyTransformTrack& track, int b) {
        track.m_Orientation.m_Times = {0.0f, 1.0f};
        const float h = 0.01f * float(b + 1);
        track.m_Orientation.m_Values = {0, 0, 0, 1, 0, 0, std::sin(h), std::cos(h)};
    });
    return file;
}

// The world matrices of every instance, sampled with the caller's poses.
std::vector<float> SampleAll(const std::vector<GrannyModelInstance*>& instances)
{
    GrannyLocalPose* pLocal = GrannyNewLocalPose(kBones);
    GrannyWorldPose* pWorld = GrannyNewWorldPose(kBones);
    std::vector<float> out;
    for (GrannyModelInstance* pInstance : instances) {
        GrannySampleModelAnimationsAccelerated(pInstance, kBones, nullptr, pLocal, pWorld);
        const float* p = GrannyGetWorldPose4x4Array(pWorld);
        out.insert(out.end(), p, p + kBones * 16);
    }
    GrannyFreeLocalPose(pLocal);
    GrannyFreeWorldPose(pWorld);
    return out;
}

} // namespace

int main()
{
    const GrannyFileInfo file = MakeFile();
    std::vector<GrannyModelInstance*> instances;
    std::vector<GrannyControl*> controls;
    for (int i = 0; i < kInstances; ++i) {
        GrannyModelInstance* pInstance = GrannyInstantiateModel(file, file.m_Models[0]);
        GrannyControlledAnimationBuilder* pBuilder = GrannyBeginControlledAnimation(0.0f, file.m_Animations[0]);
        GrannySetTrackGroupTarget(pBuilder, 0, pInstance);
        GrannyControl* pControl = GrannyEndControlledAnimation(pBuilder);
        GrannySetControlLoopCount(pControl, 0);
        GrannySetModelClock(pInstance, 0.2f * float(i + 1));
        instances.push_back(pInstance);
        controls.push_back(pControl);
    }
    const std::vector<float> expected = SampleAll(instances);

    bool bSame[2] = {true, true};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&, t] {
            for (int n = 0; n < kRounds; ++n)
                bSame[t] = bSame[t] && SampleAll(instances) == expected;
        });
    }
    threads.emplace_back([&] {
        GrannyStatsSender sender;
        char text[256];
        for (int n = 0; n < kRounds; ++n) {
            GrannyFreeModelInstance(GrannyInstantiateModel(file, file.m_Models[0]));
            sender.GetStats(0.0f, nullptr, 1, text, int(sizeof(text)));
        }
    });
    for (std::thread& thread : threads)
        thread.join();

    for (GrannyControl* pControl : controls)
        GrannyFreeControl(pControl);
    for (GrannyModelInstance* pInstance : instances)
        GrannyFreeModelInstance(pInstance);
    if (!bSame[0] || !bSame[1]) {
        std::fprintf(stderr, "a thread's poses differ from the single-threaded ones\n");
        return 1;
    }
    std::printf("GrannyRuntime_tsan: ok\n");
    return 0;
}
