// Walking crowds in the sample's scene: the program itself runs headless on
// OpenGL (800 x 600 after the sample's mode change, the renderer threaded as
// config.ini asks) with [Bench] Crowd = 1000,5000, so its scripts
// (Data/ZOK/Global/crowd.lua) time 60 frames of the scene without units,
// then place walking peasants up to 1,000 and time 60 frames, then up to
// 5,000 and time 60 frames. All three figures come from the same run of the
// program and each count is compared with the empty scene of that run, so
// the machine's load at the time cancels out as far as it can (goal:
// 1,000 units within 1.25x of the empty frame; for 5,000 see the floor
// below). Next to the wall time per frame
// the benchmark reads the processor time of the program's threads from /proc
// at both ends of each stretch: the device thread (the main thread, which
// draws), the game update thread (which builds the frames), the animation
// thread and the GL driver's rasteriser threads, each per frame, and the
// processor time of all its threads per frame. On a machine others load the
// wall time of a frame swings with their load; the processor time a frame
// takes does not, so "cpu_ratio_<n>" (all threads' time per frame with n
// units over the same without) is given next to the wall-clock "ratio_<n>".
// Without OpenGL the program does not get to the crowd and the benchmark
// reports an error. A stretch whose frames drew nothing, or during which
// the rasteriser threads took no processor time, did not measure the scene:
// its repetition is an error (so it is kept out of the mean and median)
// and the program exits with status 1 after reporting.
//
// The floor: right after the program, each repetition runs
// bench_crowdReference (bench/minimal/crowdReference.cpp), a minimal
// OpenGL program that draws the same crowd the way the engine must (the
// peasant's distant level, one draw per unit with its bone palette set
// before it, the sample's camera and grid, 56 draws of its own) and times
// the same stretches of 0, 1,000 and 5,000 units, read the same way. What
// the crowd adds to its frame is what the driver needs for the units
// alone; added to the program's empty frame it is the floor of the
// program's frame with the crowd: "floor_ratio_<n>" is that floor over the
// empty frame, "over_floor_<n>" the program's frame over the floor (goal at
// 5,000: within 1.1x), each on wall time and, "cpu_" in front, on all
// threads' processor time. "ref_ratio_<n>" is the reference's own frame
// with n units over its frame without. The reference shades its units with
// a plain lit colour, so that floor holds for the draws, not for the
// picture; the same program is then run again with --mesh-shading, which
// gives its units the work of the sample's mesh effect as the engine draws
// them (world normal, position and texture coordinates passed on, clip
// distances written, the diffuse texture, the shadow map and three point
// lights, two matrices set per draw), and the same figures of that run
// carry "shaded_" ("shaded_floor_ratio_<n>", "over_shaded_floor_<n>",
// "cpu_over_shaded_floor_<n>"...). "peak_mb_<n>" is the program's peak
// resident memory at the end of the stretch of n units.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "benchStretch.h"

namespace {

void BM_UnitCrowd(benchmark::State& state)
{
    for (auto _ : state) {
        bench::GameFolder game;
        if (!game.IsValid()) {
            state.SkipWithError("the sample's data is not built (sample_pack, sample_realm)");
            return;
        }
        game.Write("crowd.ini", "[Game]\nQuitAfterSeconds = 900\n[Bench]\nCrowd = 1000,5000\nFrames = 60\n");
        Stretch aStretch[3], aReference[2][3];
        const int aUnits[3] = {0, 1000, 5000};
        {
            bench::ProgramProcess program(game.Path(), {VELLORA_PROGRAM, "-ini=crowd"});
            for (int i = 0; i < 3; ++i)
                if (!TimeStretch(program, "crowd: ", aUnits[i], aStretch[i])) {
                    Fail(state, "the program did not time the crowd (no OpenGL?)");
                    return;
                }
            program.Wait();
        }
        for (int k = 0; k < 2; ++k) {
            std::vector<std::string> args = {VELLORA_CROWD_REFERENCE, VELLORA_PEASANT_GLTF, "60", "0", "1000", "5000"};
            if (k == 1)
                args.insert(args.begin() + 1, "--mesh-shading");
            bench::ProgramProcess reference(game.Path(), args);
            for (int i = 0; i < 3; ++i)
                if (!TimeStretch(reference, "reference: ", aUnits[i], aReference[k][i])) {
                    Fail(state, "the reference program did not time the crowd");
                    return;
                }
            reference.Wait();
        }
        for (const Stretch* pRun : {aStretch, aReference[0], aReference[1]})
            for (int i = 0; i < 3; ++i)
                if (const std::string why = NothingDrawn(pRun[i]); !why.empty()) {
                    Fail(state, std::string(pRun == aStretch ? "the program's" : "the reference's") + " stretch of " +
                                    std::to_string(aUnits[i]) + " units " + why);
                    return;
                }
        state.SetIterationTime(aStretch[0].m_fWallMs / 1000.0);
        state.counters["empty_frame_ms"] = FrameMs(aStretch[0]);
        for (int i = 0; i < 3; ++i) {
            const Stretch& s = aStretch[i];
            const std::string units = std::to_string(aUnits[i]);
            if (i > 0) {
                state.counters["ratio_" + units] = FrameMs(s) / FrameMs(aStretch[0]);
                state.counters["cpu_ratio_" + units] = CpuMs(s) / CpuMs(aStretch[0]);
            }
            for (int k = 0; k < 2; ++k) {
                const Stretch& r = aReference[k][i];
                const Stretch& r0 = aReference[k][0];
                const std::string ref = k == 0 ? "ref_" : "shaded_ref_";
                if (i > 0) {
                    const std::string floor = k == 0 ? "floor_" : "shaded_floor_";
                    state.counters[ref + "ratio_" + units] = FrameMs(r) / FrameMs(r0);
                    const double fFloor = FrameMs(aStretch[0]) + FrameMs(r) - FrameMs(r0);
                    const double fCpuFloor = CpuMs(aStretch[0]) + CpuMs(r) - CpuMs(r0);
                    state.counters[floor + "ratio_" + units] = fFloor / FrameMs(aStretch[0]);
                    state.counters["cpu_" + floor + "ratio_" + units] = fCpuFloor / CpuMs(aStretch[0]);
                    state.counters["over_" + floor + units] = FrameMs(s) / fFloor;
                    state.counters["cpu_over_" + floor + units] = CpuMs(s) / fCpuFloor;
                }
                state.counters[ref + "frame_ms_" + units] = FrameMs(r);
                state.counters[ref + "device_ms_" + units] = ThreadMs(r, "main");
                state.counters[ref + "raster_ms_" + units] = RasterMs(r);
            }
            state.counters["draws_" + units] = s.m_nDraws;
            state.counters["peak_mb_" + units] = s.m_fPeakMb;
            state.counters["all_threads_ms_" + units] = CpuMs(s);
            state.counters["device_ms_" + units] = ThreadMs(s, "main");
            state.counters["game_ms_" + units] = ThreadMs(s, "vlGameUpdate");
            state.counters["anim_ms_" + units] = ThreadMs(s, "vlAnimation");
            state.counters["raster_ms_" + units] = RasterMs(s);
        }
    }
}
BENCHMARK(BM_UnitCrowd)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(3);

} // namespace
