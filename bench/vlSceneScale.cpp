// The sample's scene at scale, run in the program itself as bench_vlUnitCrowd
// runs it (headless, OpenGL, the sample's camera and scripts; the crowd
// script's stretches of 60 frames, Data/ZOK/Global/crowd.lua), each figure
// a ratio of two stretches measured in the same run of this benchmark:
//
// - BM_LargeRealm: the sample's realm (65 x 65 heights, 128 m a side)
//   against a 1025 x 1025 realm (2 km a side) written by tools/realmgen
//   into the copy of the data folder, each with the settings the sample
//   ships and with config.ini's [Engine] LargeRealm = 1 (the settings the
//   sample and docs/benchmarks.md give for large realms: the terrain's
//   levels of detail and the reflection's culling). Four program runs,
//   alternating small and large. "large_ratio" is the large realm with its
//   settings over the sample as it ships (goal: within 1.5x);
//   "large_ratio_shipped" the large realm without them over the same.
// - BM_ManyObjects: one run of the sample with [Bench] Kind = static:
//   the empty scene, then 10,000 standing objects (oaks, a house every
//   tenth) on a grid over the meadow the camera looks at. "objects_ratio"
//   is the frame with them over the frame without (goal: within 2.5x).
//   Right after the program, in the same repetition, it runs
//   bench_forestReference (bench/minimal/forestReference.cpp), a minimal
//   OpenGL program that draws the same forest the way the engine draws it
//   (the same meshes and placements, the sample's camera, one draw per
//   object in the 1024 x 1024 shadow map and again in the main view, whose
//   shader samples the map) and times the same stretches of 0 and 10,000
//   objects, read the same way: "reference<n>_frame_ms", "_cpu_ms",
//   "_device_ms" (its drawing thread) and "_raster_ms";
//   "reference_ratio" (and "reference_cpu_ratio") its frame with the
//   objects over its frame without. Its empty frame (the ground alone) is
//   much lighter than the program's, so its ratio is not the program's
//   floor; "floor_ratio" is: the program's empty frame plus what the
//   objects add to the reference's frame, over the program's empty frame
//   ("cpu_floor_ratio" on all threads' processor time, "over_floor" the
//   program's frame with the objects over that floor).
//
// Beside every stretch: wall and all threads' processor time per frame,
// the device thread's (main), the game update thread's, the rasteriser
// threads', draws a frame and the program's peak resident memory at the
// stretch's end ("peak_mb"). A stretch that drew nothing, the program's
// or the reference's, fails the benchmark, as in bench_vlUnitCrowd.
#include <benchmark/benchmark.h>

#include <string>

#include "benchStretch.h"

namespace {

// Runs the program on the game folder with the extra configuration and
// times the stretches of the given counts; false (and the benchmark
// failed) when it does not get through them or one drew nothing.
bool RunScene(benchmark::State& state, const bench::GameFolder& game, const std::string& name,
              const std::string& ini, const std::vector<int>& counts, std::vector<Stretch>& out)
{
    game.Write("scale.ini", "[Game]\nQuitAfterSeconds = 900\n[Bench]\nFrames = 60\n" + ini);
    bench::ProgramProcess program(game.Path(), {VELLORA_PROGRAM, "-ini=scale"});
    out.assign(counts.size(), Stretch());
    for (size_t i = 0; i < counts.size(); ++i) {
        if (!TimeStretch(program, "crowd: ", counts[i], out[i])) {
            Fail(state, "the program did not time the scene " + name + " (no OpenGL?)");
            return false;
        }
        if (const std::string why = NothingDrawn(out[i]); !why.empty()) {
            Fail(state, "the scene " + name + " " + why);
            return false;
        }
    }
    program.Wait();
    return true;
}

void Report(benchmark::State& state, const std::string& name, const Stretch& s)
{
    state.counters[name + "_frame_ms"] = FrameMs(s);
    state.counters[name + "_cpu_ms"] = CpuMs(s);
    state.counters[name + "_device_ms"] = ThreadMs(s, "main");
    state.counters[name + "_game_ms"] = ThreadMs(s, "vlGameUpdate");
    state.counters[name + "_raster_ms"] = RasterMs(s);
    state.counters[name + "_draws"] = s.m_nDraws;
    state.counters[name + "_peak_mb"] = s.m_fPeakMb;
}

void BM_LargeRealm(benchmark::State& state)
{
    for (auto _ : state) {
        bench::GameFolder small;
        bench::GameFolder large;
        if (!small.IsValid() || !large.IsValid()) {
            state.SkipWithError("the sample's data is not built (sample_pack, sample_realm)");
            return;
        }
        {
            bench::ProgramProcess realmgen(large.Path(), {VELLORA_REALMGEN, "--size", "1025",
                                                          large.Path() + "/missions/sample/meadow", "meadow"});
            realmgen.WaitForLine("\n", 600); // reads its output to the end
            if (realmgen.Wait() != 0) {
                Fail(state, "realmgen did not write the 1025 x 1025 realm");
                return;
            }
        }
        const std::string crowd = "Crowd = 0\n";
        const std::string settings = "[Engine]\nLargeRealm = 1\n";
        std::vector<Stretch> sample, largeSet, largeShipped, sampleSet;
        if (!RunScene(state, small, "sample", crowd, {0}, sample) ||
            !RunScene(state, large, "realm1025_large", crowd + settings, {0}, largeSet) ||
            !RunScene(state, large, "realm1025", crowd, {0}, largeShipped) ||
            !RunScene(state, small, "sample_large", crowd + settings, {0}, sampleSet))
            return;
        state.SetIterationTime(largeSet[0].m_fWallMs / 1000.0);
        Report(state, "sample", sample[0]);
        Report(state, "sample_large", sampleSet[0]);
        Report(state, "realm1025_large", largeSet[0]);
        Report(state, "realm1025", largeShipped[0]);
        state.counters["large_ratio"] = FrameMs(largeSet[0]) / FrameMs(sample[0]);
        state.counters["large_cpu_ratio"] = CpuMs(largeSet[0]) / CpuMs(sample[0]);
        state.counters["large_ratio_same_settings"] = FrameMs(largeSet[0]) / FrameMs(sampleSet[0]);
        state.counters["large_ratio_shipped"] = FrameMs(largeShipped[0]) / FrameMs(sample[0]);
        state.counters["large_cpu_ratio_shipped"] = CpuMs(largeShipped[0]) / CpuMs(sample[0]);
    }
}
BENCHMARK(BM_LargeRealm)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

void BM_ManyObjects(benchmark::State& state)
{
    for (auto _ : state) {
        bench::GameFolder game;
        if (!game.IsValid()) {
            state.SkipWithError("the sample's data is not built (sample_pack, sample_realm)");
            return;
        }
        std::vector<Stretch> run;
        if (!RunScene(state, game, "objects", "Kind = static\nCrowd = 10000\n", {0, 10000}, run))
            return;
        Stretch aReference[2];
        const int aObjects[2] = {0, 10000};
        {
            bench::ProgramProcess reference(game.Path(), {VELLORA_FOREST_REFERENCE, VELLORA_TREE_GLTF,
                                                          VELLORA_HOUSE_GLTF, "60", "0", "10000"});
            for (int i = 0; i < 2; ++i)
                if (!TimeStretch(reference, "reference: ", aObjects[i], aReference[i])) {
                    Fail(state, "the reference program did not time the forest");
                    return;
                }
            reference.Wait();
        }
        for (int i = 0; i < 2; ++i)
            if (const std::string why = NothingDrawn(aReference[i]); !why.empty()) {
                Fail(state, "the reference's stretch of " + std::to_string(aObjects[i]) + " objects " + why);
                return;
            }
        state.SetIterationTime(run[1].m_fWallMs / 1000.0);
        Report(state, "objects0", run[0]);
        Report(state, "objects10000", run[1]);
        state.counters["objects_ratio"] = FrameMs(run[1]) / FrameMs(run[0]);
        state.counters["objects_cpu_ratio"] = CpuMs(run[1]) / CpuMs(run[0]);
        for (int i = 0; i < 2; ++i) {
            const std::string name = "reference" + std::to_string(aObjects[i]);
            state.counters[name + "_frame_ms"] = FrameMs(aReference[i]);
            state.counters[name + "_cpu_ms"] = CpuMs(aReference[i]);
            state.counters[name + "_device_ms"] = ThreadMs(aReference[i], "main");
            state.counters[name + "_raster_ms"] = RasterMs(aReference[i]);
            state.counters[name + "_draws"] = aReference[i].m_nDraws;
        }
        state.counters["reference_ratio"] = FrameMs(aReference[1]) / FrameMs(aReference[0]);
        state.counters["reference_cpu_ratio"] = CpuMs(aReference[1]) / CpuMs(aReference[0]);
        const double fFloor = FrameMs(run[0]) + FrameMs(aReference[1]) - FrameMs(aReference[0]);
        const double fCpuFloor = CpuMs(run[0]) + CpuMs(aReference[1]) - CpuMs(aReference[0]);
        state.counters["floor_ratio"] = fFloor / FrameMs(run[0]);
        state.counters["cpu_floor_ratio"] = fCpuFloor / CpuMs(run[0]);
        state.counters["over_floor"] = FrameMs(run[1]) / fFloor;
        state.counters["cpu_over_floor"] = CpuMs(run[1]) / fCpuFloor;
    }
}
BENCHMARK(BM_ManyObjects)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

} // namespace
