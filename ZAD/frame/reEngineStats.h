// The renderer's small outward interfaces: the global script functions for
// screenshots, movies, antialiasing capabilities, resource failures, draw
// statistics, the display and frame counters and one-pixel read-back; the
// script table DSG of on-screen value graphs; and the text of the
// renderer's timers and counters.
//
// Value graphs are kept by name (the registry is ZAD/ui/uiGraphs.h's); the
// interface layer draws them each frame they exist. A graph's values are
// one per pixel column (NaN where nothing was pushed), written round-robin.
// The DSG functions run on the script thread under the game lock; the
// drawing reads the graphs under the same lock (ValueGraphLock).
//
// Script functions that need the device thread hand their work over: the
// upsampled-screenshot samples are served by the engine's next frame, the
// device's movie and screenshot calls take their own requests.
#pragma once

#include <cstdint>

#include "ZAD/ui/uiGraphs.h"
#include "extern/lua/lua.hpp"

namespace ZAD {

// Every graph deleted (world change, shutdown); the registry is
// uiGraphs.h's.
void DeleteAllValueGraphs();

// A renderer timer, in hundredths.
struct RendererTimer {
    const char* m_szName = "";
    int m_nMin = 0;
    int m_nMax = 0;
    int m_nCurrent = 0;
    int m_nSum = 0;
    int m_nCount = 0;
};
// The timer's line by the bits of zad.MaxTimers (nothing when 0): name, then
// bit 1 maximum and minimum, bit 2 current, bit 4 average, bit 8 sum, each
// padded to its column; a newline when room is left. Current, sum and count
// are then reset. Returns the characters written.
int FormatTimerText(RendererTimer& timer, char* szBuffer, int nBufferSize);

struct RendererCounter {
    float m_fValue = 0.0f;
    const char* m_szName = "";
    bool m_bPerFrame = false;
    bool m_bPerSecond = false;
};
// The counter's line when zad.RCounters is on or bForce: per frame (at
// least one frame), per second, or the plain value; per-frame and
// per-second counters are reset after printing.
int FormatCounterText(RendererCounter& counter, int nFrames, float fSeconds, bool bForce, char* szBuffer,
                      int nBufferSize);

// The upsampled-screenshot sample a script asked for, served on the device
// thread by the engine's next frame.
void ServeScreenshotSampleRequest();

// Registers the global functions and the table DSG.
void RegisterRendererGlobalsLua(lua_State* L);

} // namespace ZAD
