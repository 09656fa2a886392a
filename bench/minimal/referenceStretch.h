// A reference program's timed stretch, reported in the lines the crowd
// script prints: "reference: measure <n> begin", then, after the frames,
// "reference: measure <n> end <frames> frames <ms> ms draws <d> cpu
// <thread>=<ns>..." with the processor time each of the program's threads
// took over the stretch (bench/benchThreads.h). A stretch of the empty
// scene lasts some 80 ms, so the program reads its threads' times itself
// rather than leave both readings to a benchmark that may see the lines
// late on a busy machine. A few frames are drawn first so that the driver
// has compiled its code.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <string>

#include "../benchThreads.h"
#include "referenceMath.h"

namespace reference {

constexpr int kSettleFrames = 5;

template <class DrawFrame>
void MeasureStretch(int nCount, int nFrames, int nDraws, DrawFrame&& drawFrame)
{
    for (int f = 0; f < kSettleFrames; ++f)
        drawFrame();
    std::printf("reference: measure %d begin\n", nCount);
    std::fflush(stdout);
    const auto before = bench::ThreadTimes(getpid());
    const double fStart = NowMs();
    for (int f = 0; f < nFrames; ++f)
        drawFrame();
    const double fMs = NowMs() - fStart;
    std::string cpu;
    for (const auto& [name, ns] : bench::ThreadTimes(getpid())) {
        const auto it = before.find(name);
        cpu += " " + name + "=" + std::to_string(ns - (it == before.end() ? 0 : it->second));
    }
    std::printf("reference: measure %d end %d frames %.1f ms draws %d cpu%s\n", nCount, nFrames, fMs, nDraws,
                cpu.c_str());
    std::fflush(stdout);
}

} // namespace reference
