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
// within 1.5x).
// Without OpenGL neither gets to its frame and the benchmark reports an
// error.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "benchProgram.h"

namespace {

// Milliseconds from the start to the line, or a negative number when the
// line does not come. The run then goes on to its own end: a program killed
// there would leave its running marker, and its next start would be a start
// after a crash (safe mode, which deletes the shader cache), not the
// player's usual start.
double TimeToLine(const std::string& folder, const std::vector<std::string>& command, const std::string& line)
{
    bench::ProgramProcess program(folder, command);
    if (program.WaitForLine(line, 120).empty())
        return -1.0;
    const double fMs = std::chrono::duration<double, std::milli>(bench::Clock::now() - program.Started()).count();
    // Reads the rest of the output (a full terminal would stop the program)
    // until the program closes it (no line holds a line end), then waits for
    // its exit.
    program.WaitForLine("\n", 120);
    return program.Wait() == 0 ? fMs : -1.0;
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
    const double fFirst = TimeToLine(game.Path(), {VELLORA_PROGRAM, "-ini=startup"}, "first frame presented");
    if (fFirst < 0 || TimeToLine(game.Path(), {VELLORA_CLEAR_FRAME}, "presented") < 0) {
        state.SkipWithError("no first frame (no OpenGL?)");
        return;
    }
    std::vector<double> program, minimal;
    for (auto _ : state) {
        const double fProgram = TimeToLine(game.Path(), {VELLORA_PROGRAM, "-ini=startup"}, "first frame presented");
        const double fMinimal = TimeToLine(game.Path(), {VELLORA_CLEAR_FRAME}, "presented");
        if (fProgram < 0 || fMinimal < 0) {
            state.SkipWithError("no first frame (no OpenGL?)");
            return;
        }
        program.push_back(fProgram);
        minimal.push_back(fMinimal);
        state.SetIterationTime(fProgram / 1000.0);
    }
    state.counters["program_ms"] = Median(program);
    state.counters["minimal_ms"] = Median(minimal);
    state.counters["ratio"] = Median(program) / Median(minimal);
    state.counters["first_start_ms"] = fFirst;
}
BENCHMARK(BM_StartToFirstFrame)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(7);

} // namespace
