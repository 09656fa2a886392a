// Walking crowds in the sample's scene: the program itself runs headless on
// OpenGL (800 x 600 after the sample's mode change, the renderer threaded as
// config.ini asks) with [Bench] Crowd = 1000,5000, so its scripts
// (Data/ZOK/Global/crowd.lua) time 60 frames of the scene without units,
// then place walking peasants up to 1,000 and time 60 frames, then up to
// 5,000 and time 60 frames. All three figures come from the same run of the
// program and each count is compared with the empty scene of that run, so
// the machine's load at the time cancels out as far as it can (goals: 1,000
// units within 1.2x, 5,000 within 2.0x). Next to the wall time per frame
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
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "benchProgram.h"

namespace {

struct Stretch {
    double m_fWallMs = 0;
    int m_nFrames = 0;
    int m_nDraws = 0; // average draws of a frame, from the end line
    std::map<std::string, int64_t> m_Cpu; // ns by thread name
};

int64_t Of(const std::map<std::string, int64_t>& times, const std::string& name)
{
    const auto it = times.find(name);
    return it == times.end() ? 0 : it->second;
}

int64_t Total(const std::map<std::string, int64_t>& times)
{
    int64_t n = 0;
    for (const auto& [name, ns] : times)
        n += ns;
    return n;
}

int64_t Llvmpipe(const std::map<std::string, int64_t>& times)
{
    int64_t n = 0;
    for (const auto& [name, ns] : times)
        if (name.rfind("llvmpipe", 0) == 0)
            n += ns;
    return n;
}

// Times one stretch the scripts announce for the count: wall clock and
// thread times between the "begin" and "end" lines; false when the program
// does not get there.
bool TimeStretch(bench::ProgramProcess& program, int nUnits, Stretch& out)
{
    const std::string mark = "crowd: measure " + std::to_string(nUnits) + " ";
    if (program.WaitForLine(mark + "begin", 600).empty())
        return false;
    const auto start = bench::Clock::now();
    const auto before = bench::ThreadTimes(program.Pid());
    const std::string end = program.WaitForLine(mark + "end", 600);
    if (end.empty())
        return false;
    const auto stop = bench::Clock::now();
    const auto after = bench::ThreadTimes(program.Pid());
    out.m_fWallMs = std::chrono::duration<double, std::milli>(stop - start).count();
    out.m_nFrames = std::atoi(end.c_str() + end.find(" end ") + 5);
    const size_t draws = end.find(" draws ");
    out.m_nDraws = draws == std::string::npos ? 0 : std::atoi(end.c_str() + draws + 7);
    for (const auto& [name, ns] : after)
        out.m_Cpu[name] = ns - Of(before, name);
    return out.m_nFrames > 0;
}

// A failed repetition is reported by Google Benchmark and left out of its
// aggregates, but the program would still exit with status 0; this makes
// the exit status say that the run did not measure what it claims.
struct FailAtExit {
    bool m_bFailed = false;
    ~FailAtExit()
    {
        if (m_bFailed)
            std::_Exit(1);
    }
} g_FailAtExit;

void Fail(benchmark::State& state, const std::string& why)
{
    g_FailAtExit.m_bFailed = true;
    state.SkipWithError(why.c_str());
}

void BM_UnitCrowd(benchmark::State& state)
{
    for (auto _ : state) {
        bench::GameFolder game;
        if (!game.IsValid()) {
            state.SkipWithError("the sample's data is not built (sample_pack, sample_realm)");
            return;
        }
        game.Write("crowd.ini", "[Game]\nQuitAfterSeconds = 900\n[Bench]\nCrowd = 1000,5000\nFrames = 60\n");
        bench::ProgramProcess program(game.Path(), {VELLORA_PROGRAM, "-ini=crowd"});
        Stretch aStretch[3];
        const int aUnits[3] = {0, 1000, 5000};
        for (int i = 0; i < 3; ++i)
            if (!TimeStretch(program, aUnits[i], aStretch[i])) {
                Fail(state, "the program did not time the crowd (no OpenGL?)");
                return;
            }
        program.Wait();
        for (int i = 0; i < 3; ++i)
            if (aStretch[i].m_nDraws <= 0 || Llvmpipe(aStretch[i].m_Cpu) <= 0) {
                Fail(state, "the stretch of " + std::to_string(aUnits[i]) + " units drew nothing (" +
                                std::to_string(aStretch[i].m_nDraws) + " draws a frame, rasteriser time " +
                                std::to_string(Llvmpipe(aStretch[i].m_Cpu)) + " ns)");
                return;
            }
        const auto perFrame = [](const Stretch& s, int64_t ns) { return double(ns) / 1e6 / s.m_nFrames; };
        const auto frameMs = [](const Stretch& s) { return s.m_fWallMs / s.m_nFrames; };
        state.SetIterationTime(aStretch[0].m_fWallMs / 1000.0);
        state.counters["empty_frame_ms"] = frameMs(aStretch[0]);
        for (int i = 0; i < 3; ++i) {
            const Stretch& s = aStretch[i];
            const std::string units = std::to_string(aUnits[i]);
            if (i > 0) {
                state.counters["ratio_" + units] = frameMs(s) / frameMs(aStretch[0]);
                state.counters["cpu_ratio_" + units] =
                    perFrame(s, Total(s.m_Cpu)) / perFrame(aStretch[0], Total(aStretch[0].m_Cpu));
            }
            state.counters["draws_" + units] = s.m_nDraws;
            state.counters["all_threads_ms_" + units] = perFrame(s, Total(s.m_Cpu));
            state.counters["device_ms_" + units] = perFrame(s, Of(s.m_Cpu, "main"));
            state.counters["game_ms_" + units] = perFrame(s, Of(s.m_Cpu, "vlGameUpdate"));
            state.counters["anim_ms_" + units] = perFrame(s, Of(s.m_Cpu, "vlAnimation"));
            state.counters["raster_ms_" + units] = perFrame(s, Llvmpipe(s.m_Cpu));
        }
    }
}
BENCHMARK(BM_UnitCrowd)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(3);

} // namespace
