// The program's start to its first presented frame, side by side with the
// floor of that start: bench_eglClearFrame, a program that links only the
// EGL and OpenGL loader, opens the same EGL context (Mesa's surfaceless
// platform, OpenGL 4.5 core), clears a target of the program's size and
// presents it as the device does without a window. Both are started from
// here the same way (fork and exec, headless, in a copy of the data folder,
// standard output on a terminal) and timed from the fork to the line that
// says the frame is out: for the program, the copy's start-up script gets a
// global "Advance", which the loading screen's loop calls right after it
// presents its first frame (the program's first), and which prints
// "first frame presented" once; "presented" from the minimal program. Each
// run then goes on to its own end (the program quits a second into the
// game), so every timed start is a usual one: after a clean end, with the
// shader cache and the driver's cache filled by an untimed first start
// (counter "first_start_ms"). The sample opens its video clip after its
// first frame. The two alternate, each iteration one of each, so that the
// machine's load falls on both alike; the counter "ratio" is the median of
// the program's times over the median of the minimal program's (goal:
// within 1.5x). The same runs also time the first frame of the game itself,
// the sample's first OnRender after its realm has loaded ("[sample]
// session: first frame"): counters "game_frame_ms" and "game_frame_ratio"
// (over the same minimal program's median).
// Without OpenGL neither gets to its frame and the benchmark reports an
// error.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "benchProgram.h"

namespace {

// The sample's line at its first game frame (the realm loaded and drawn
// once, autorun.lua's OnRender).
constexpr const char* kFirstGameFrame = "[sample] session: first frame";

// The processor time of each of the process's threads so far (ns by
// thread id), kept at the highest reading: the kernel forgets a thread's
// time when it ends, so the time of a thread that ended before the frame
// (the driver's probe) is its last reading.
void ReadThreadTimes(pid_t nPid, std::map<std::string, double>& times)
{
    const std::string tasks = "/proc/" + std::to_string(nPid) + "/task";
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream stat(task.path() / "schedstat");
        double fOnCpu = 0.0;
        if (stat >> fOnCpu) {
            double& fKept = times[task.path().filename().string()];
            fKept = std::max(fKept, fOnCpu);
        }
    }
}

struct StartTime {
    double m_fMs = -1.0;    // fork to the line
    double m_fCpuMs = -1.0; // processor time of all threads until the line
};

// The times from the start to each line in turn (negative for a line that
// does not come, and for every line when the run fails). The run then goes on to its own end: a
// program killed there would leave its running marker, and its next start
// would be a start after a crash (safe mode, which deletes the shader
// cache), not the player's usual start.
std::vector<StartTime> TimeToLines(const std::string& folder, const std::vector<std::string>& command,
                                   const std::vector<std::string>& lines)
{
    std::vector<StartTime> times(lines.size());
    bench::ProgramProcess program(folder, command);
    // The threads' times are read every 2 ms on the way (see ReadThreadTimes).
    std::map<std::string, double> threadNs;
    const auto deadline = bench::Clock::now() + std::chrono::seconds(120);
    std::vector<StartTime> reached;
    for (const std::string& line : lines) {
        std::string found;
        while (found.empty() && program.OutputOpen() && bench::Clock::now() < deadline) {
            found = program.WaitForLine(line, std::chrono::milliseconds(2));
            ReadThreadTimes(program.Pid(), threadNs);
        }
        if (found.empty())
            break;
        StartTime time;
        time.m_fMs = std::chrono::duration<double, std::milli>(bench::Clock::now() - program.Started()).count();
        time.m_fCpuMs = 0.0;
        for (const auto& [tid, ns] : threadNs)
            time.m_fCpuMs += ns / 1e6;
        reached.push_back(time);
    }
    // Reads the rest of the output (a full terminal would stop the program)
    // until the program closes it (no line holds a line end), then waits for
    // its exit.
    program.WaitForLine("\n", 120);
    if (program.Wait() == 0)
        std::copy(reached.begin(), reached.end(), times.begin());
    return times;
}

StartTime TimeToLine(const std::string& folder, const std::vector<std::string>& command, const std::string& line)
{
    return TimeToLines(folder, command, {line}).front();
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

void BM_StartToFirstFrame(benchmark::State& state)
{
    bench::GameFolder game;
    if (!game.IsValid()) {
        state.SkipWithError("the sample's data is not built (sample_pack, sample_realm)");
        return;
    }
    // The run ends on its own a second into the game loop.
    game.Write("startup.ini", "[Game]\nQuitAfterSeconds = 1\n");
    // The sample's own "Advance" (it opens its clip there) still runs.
    game.Append("Data/ZOK/Global/pre_autorun.lua",
                "\nlocal presented\nlocal sampleAdvance = Advance\nfunction Advance(ms)\n"
                "  if not presented then presented = true; print(\"first frame presented\") end\n"
                "  if sampleAdvance then return sampleAdvance(ms) end\nend\n");
    // The first start of each is not timed with the rest: the program
    // compiles its shaders into the shader cache and the driver fills its
    // own cache, once per machine. Its figure is reported apart.
    const StartTime first = TimeToLine(game.Path(), {VELLORA_PROGRAM, "-ini=startup"}, "first frame presented");
    if (first.m_fMs < 0 || TimeToLine(game.Path(), {VELLORA_CLEAR_FRAME}, "presented").m_fMs < 0) {
        state.SkipWithError("no first frame (no OpenGL?)");
        return;
    }
    std::vector<double> program, minimal, programCpu, minimalCpu, game_, gameCpu;
    for (auto _ : state) {
        const std::vector<StartTime> ours = TimeToLines(game.Path(), {VELLORA_PROGRAM, "-ini=startup"},
                                                        {"first frame presented", kFirstGameFrame});
        const StartTime floor = TimeToLine(game.Path(), {VELLORA_CLEAR_FRAME}, "presented");
        if (ours[0].m_fMs < 0 || floor.m_fMs < 0) {
            state.SkipWithError("no first frame (no OpenGL?)");
            return;
        }
        if (ours[1].m_fMs < 0) {
            state.SkipWithError("the loading screen was presented but no game frame followed");
            return;
        }
        program.push_back(ours[0].m_fMs);
        game_.push_back(ours[1].m_fMs);
        minimal.push_back(floor.m_fMs);
        programCpu.push_back(ours[0].m_fCpuMs);
        gameCpu.push_back(ours[1].m_fCpuMs);
        minimalCpu.push_back(floor.m_fCpuMs);
        state.SetIterationTime(ours[0].m_fMs / 1000.0);
    }
    // The first frame of the game itself (the realm loaded, the sample's
    // first OnRender), against the same minimal program.
    state.counters["game_frame_ms"] = Median(game_);
    state.counters["game_frame_ratio"] = Median(game_) / Median(minimal);
    state.counters["game_frame_cpu_ms"] = Median(gameCpu);
    state.counters["program_ms"] = Median(program);
    state.counters["minimal_ms"] = Median(minimal);
    state.counters["ratio"] = Median(program) / Median(minimal);
    // Processor time of all threads to the line: what the load on a shared
    // machine stretches into the wall times above.
    state.counters["program_cpu_ms"] = Median(programCpu);
    state.counters["minimal_cpu_ms"] = Median(minimalCpu);
    state.counters["cpu_ratio"] = Median(programCpu) / Median(minimalCpu);
    state.counters["first_start_ms"] = first.m_fMs;
}
BENCHMARK(BM_StartToFirstFrame)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(7);

} // namespace
