// Stretches of frames a running program announces ("<prefix>measure <n>
// begin" / "<prefix>measure <n> end <frames> frames <ms> ms draws <d>", as
// the sample's crowd script and the crowd's reference program print them),
// timed from here: wall clock, the processor time of each of the program's
// threads and its peak memory between the two lines. Used by the
// benchmarks that run the program on a scene (bench_vlUnitCrowd,
// bench_vlSceneScale).
#pragma once

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "benchProgram.h"

namespace {

struct Stretch {
    double m_fWallMs = 0;
    int m_nFrames = 0;
    int m_nDraws = 0; // average draws of a frame, from the end line
    double m_fPeakMb = 0; // the process's peak resident memory at the end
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

// Per frame of a stretch (ms): wall time, all threads' processor time, a
// named thread's, the GL driver's rasteriser threads'.
double FrameMs(const Stretch& s) { return s.m_fWallMs / s.m_nFrames; }
double CpuMs(const Stretch& s) { return double(Total(s.m_Cpu)) / 1e6 / s.m_nFrames; }
double ThreadMs(const Stretch& s, const std::string& name) { return double(Of(s.m_Cpu, name)) / 1e6 / s.m_nFrames; }
double RasterMs(const Stretch& s) { return double(Llvmpipe(s.m_Cpu)) / 1e6 / s.m_nFrames; }

// A stretch whose frames drew nothing, or during which the rasteriser
// threads took no processor time, did not measure a scene: why, or an
// empty string when it did. The program's draw count is the device's
// average per frame since it started (GetRenderStatistics), so for a
// stretch after frames that drew it is the rasteriser time that tells.
std::string NothingDrawn(const Stretch& s)
{
    if (s.m_nDraws > 0 && Llvmpipe(s.m_Cpu) > 0)
        return std::string();
    return "drew nothing (" + std::to_string(s.m_nDraws) + " draws a frame, rasteriser time " +
           std::to_string(Llvmpipe(s.m_Cpu)) + " ns)";
}

// Times one stretch the program announces for the count ("<prefix>measure
// <n> begin" / "... end <frames> frames <ms> ms draws <d>"): wall clock and
// thread times between the two lines; false when the program does not get
// there.
bool TimeStretch(bench::ProgramProcess& program, const std::string& prefix, int nUnits, Stretch& out)
{
    const std::string mark = prefix + "measure " + std::to_string(nUnits) + " ";
    if (program.WaitForLine(mark + "begin", 600).empty())
        return false;
    const auto start = bench::Clock::now();
    const auto before = bench::ThreadTimes(program.Pid());
    const std::string end = program.WaitForLine(mark + "end", 600);
    if (end.empty())
        return false;
    const auto stop = bench::Clock::now();
    const auto after = bench::ThreadTimes(program.Pid());
    out.m_fPeakMb = bench::PeakMemoryMb(program.Pid());
    out.m_fWallMs = std::chrono::duration<double, std::milli>(stop - start).count();
    out.m_nFrames = std::atoi(end.c_str() + end.find(" end ") + 5);
    const size_t draws = end.find(" draws ");
    out.m_nDraws = draws == std::string::npos ? 0 : std::atoi(end.c_str() + draws + 7);
    // A program that times its own threads over the stretch ("... <ms> ms
    // ... cpu <thread>=<ns> ...") is taken at its word: its stretch can be
    // over before this process has read its first line.
    const size_t cpu = end.find(" cpu ");
    if (cpu == std::string::npos) {
        for (const auto& [name, ns] : after)
            out.m_Cpu[name] = ns - Of(before, name);
        return out.m_nFrames > 0;
    }
    out.m_fWallMs = std::atof(end.c_str() + end.find(" frames ") + 8);
    std::istringstream threads(end.substr(cpu + 5));
    for (std::string pair; threads >> pair;)
        if (const size_t eq = pair.rfind('='); eq != std::string::npos)
            out.m_Cpu[pair.substr(0, eq)] += std::atoll(pair.c_str() + eq + 1);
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

} // namespace
