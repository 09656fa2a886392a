// Developer aids drawn over the frame: named value graphs and the frame
// counter.
//
// Value graphs (kept here by name; the script table "DSG" that makes and
// fills them lives in ZAD/frame/reEngineStats.h) are screen rectangles
// holding a ring of samples, one per pixel column. The interface pass draws every graph
// after the interface layer: the rectangle in the background colour, its
// outline and the zero line in the frame colour and the samples, oldest on
// the left, as a line in the line colour. Sample counts are capped at
// kMaxGraphSamples, so no script can ask for a huge array.
//
// The frame counter shows frames per second (zad.FpsCounter 1) or the frame
// time (any other value but 0) in a seven-segment font of its own, in a
// corner chosen by zad.FpsCounterPos, coloured by the frame time: blue at 60
// frames per second or faster, green down to 30, yellow down to 15, red
// slower. It draws only in developer mode. Times are in units of 10
// microseconds; the running average weighs the last frame against
// zad.FpsCounterSpan earlier ones, and the shown value is refreshed every
// 0.3 seconds.
//
// Threads: the graph operations run under the game lock (scripts, world
// changes, shutdown); drawing runs on the device thread.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace ZAD {

constexpr int32_t kMaxGraphSamples = 8192;

struct ValueGraph {
    std::vector<float> m_Values; // one per column, NaN for none
    float m_fMin = -100.0f;
    float m_fMax = 100.0f;
    int32_t m_nWritePos = 0;
    int32_t m_nX = 0;
    int32_t m_nY = 0;
    int32_t m_nWidth = 0;
    int32_t m_nHeight = 0;
    uint32_t m_nBackground = 0x80282828;
    uint32_t m_nLine = 0xFFFF00FF;
    uint32_t m_nFrame = 0x5A505050;
};

// The graphs by name and the lock around them.
std::map<std::string, ValueGraph>& ValueGraphs();
std::mutex& ValueGraphLock();

// The operations the engine calls on the registry.
// Sets a graph's window from a sample count and a height: false (nothing
// changed) for an unknown graph or a count of 0 or below; counts above
// kMaxGraphSamples are cut to it. Samples are reallocated (all NaN, write
// position 0) only when the count changes.
bool SetGraphWindow(const char* szName, int32_t nLeft, int32_t nTop, int32_t nCount, int32_t nHeight);
// Deletes a graph and stacks the others again from top 150 downwards.
void DeleteGraph(const char* szName);
// Every graph's samples back to NaN, write positions to 0 (world change).
void ResetAllGraphs();
// Draws every graph into the current target (device thread).
void DrawValueGraphs();

// Frame counter -------------------------------------------------------------------
// The timer the counter reads, in units of 10 microseconds (tests set their
// own; null restores the high-resolution timer).
void SetFpsCounterClock(uint32_t (*pfnNow)());
int32_t GetFrameTimeAverage();
// The fill colour for a displayed frame time.
uint32_t FpsCounterColor(int32_t nFrameTime);
// The glyphs of a displayed frame time, left to right (10 is the dot).
std::vector<int> FpsCounterGlyphs(int32_t nFrameTime, int32_t nMode);
// The pixel offset of the counter's first cell: origin plus the corner
// shift for a screen of S x T.
void FpsCounterOrigin(int32_t nPos, int32_t nOriginX, int32_t nOriginY, int32_t nScreenW, int32_t nScreenH,
                      float& fX, float& fY);
void DrawFpsDigit(int nGlyph, int nPosition, bool bOutline);
void DrawFpsCounter();
// Forgets the average and the kept shader (engine stop, tests).
void ResetFpsCounter();

} // namespace ZAD
