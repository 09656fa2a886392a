/*
 * Gives scripts their renderer queries, screenshot and movie calls and on-screen value graphs, and
 * turns the renderer's timers and counters into text. Each script function checks its arguments
 * first and reports a bad call without touching any state; most then call straight into the render
 * device or the engine. A screenshot sample is instead stored under a lock and reaches the device
 * when ServeScreenshotSampleRequest runs. The graph functions edit the shared graph map under
 * ValueGraphLock, which also guards the name of the last graph made. The two formatters write into
 * the caller's buffer and reset what they measured once it is printed.
 */
#include "ZAD/frame/reEngineStats.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <limits>

#include "ZAD/device/crLog.h"
#include "ZAD/device/reDeviceInfo.h"
#include "ZAD/device/reRenderDevice.h"
#include "ZAD/frame/reEngine.h"
#include "ZAD/ui/uiGraphs.h"
#include "ZOK/lua/luaBase.h"
#include "ZOK/lua/luaPathArg.h"
#include "ZOK/lua/luaVars.h"

namespace ZAD {

namespace {

// Marks a graph column that has no sample yet, since 0 or a negative number can be a real value.
// NaN is unequal even to itself, so test for it with std::isnan and not with ==.
constexpr float kNoValue = std::numeric_limits<float>::quiet_NaN();

// The screenshot sample request of AddUpsampledScreenshotSample.
std::mutex s_SampleLock;
// One slot, not a queue: a second request made before the first is served overwrites its
// coordinates.
bool s_bSamplePending = false;
int s_nSampleX = 0;
int s_nSampleY = 0;

// Reads an integer script option. dynamic_cast gives null for a null pointer as well as for a
// variable of another type, so both cases read as 0, which the formatters below take as switched
// off.
int IntOption(const char* szName)
{
    auto* p = dynamic_cast<ZOK::LuaInt*>(ZOK::FindLuaVar(szName));
    return p ? p->m_nValue : 0;
}

// Appends the formatted text, padded with blanks to nWidth characters;
// the position never passes the buffer's end. The compiler checks the
// format against the arguments.
__attribute__((format(printf, 5, 6))) void Append(char* szBuffer, int nSize, int& nPos, int nWidth,
                                                  const char* szFormat, ...)
{
    // One byte stays reserved for the terminator. Once the text is full, later calls return here
    // and leave it as it is.
    if (nPos >= nSize - 1)
        return;
    va_list args;
    va_start(args, szFormat);
    int n = std::vsnprintf(szBuffer + nPos, size_t(nSize - nPos), szFormat, args);
    va_end(args);
    if (n < 0)
        return;
    // vsnprintf returns the length the whole text would have had, not what fitted. With nSize 10,
    // nPos 6 and a text of 8 characters, n becomes min(8, 3) = 3, so nPos ends at 9, the last
    // byte.
    n = std::min(n, nSize - 1 - nPos);
    // nWidth is a minimum: longer text is not cut to it, only by the buffer.
    while (n < nWidth && nPos + n < nSize - 1)
        szBuffer[nPos + n++] = ' ';
    nPos += n;
    // The padding overwrote the terminator vsnprintf had placed, so it is written again at the new
    // end.
    szBuffer[nPos] = '\0';
}

// ----- Script functions ------------------------------------------------------------------

int Bad(lua_State* L, const char* szError)
{
    ZOK::LuaReportError(L, szError);
    return 0;
}

// A number argument (not truncated to an integer); the reader's type error
// otherwise.
const char* GetNumber(lua_State* L, int nIndex, float& out)
{
    // The type is compared exactly because lua_tonumber would also convert a string such as "5";
    // here that is a type error.
    if (lua_type(L, nIndex) != LUA_TNUMBER)
        return ZOK::ArgTypeError(L, nIndex, "number");
    out = float(lua_tonumber(L, nIndex));
    return nullptr;
}

int l_BeginUpsampledScreenshot(lua_State* L)
{
    int nFactor = 0;
    if (ZOK::LuaArgs a = ZOK::GetArgs(L, nFactor); a.error)
        return Bad(L, a.error);
    RenderDevice::BeginUpsampledScreenshot(nFactor);
    return 0;
}

// Only records the position; the device call follows in ServeScreenshotSampleRequest.
int l_AddUpsampledScreenshotSample(lua_State* L)
{
    int nX = 0, nY = 0;
    if (ZOK::LuaArgs a = ZOK::GetArgs(L, nX, nY); a.error)
        return Bad(L, a.error);
    std::lock_guard<std::mutex> lock(s_SampleLock);
    s_bSamplePending = true;
    s_nSampleX = nX;
    s_nSampleY = nY;
    return 0;
}

int l_EndUpsampledScreenshot(lua_State* L)
{
    const char* szPath = nullptr;
    // Both numbers are optional and stay 1 when the script leaves them out.
    int nA = 1, nB = 1;
    if (ZOK::LuaArgs a = ZOK::GetArgsWithOptional(L, std::tie(szPath), std::tie(nA, nB)); a.error)
        return Bad(L, a.error);
    // The length form of the rule: a NUL byte must not cut the name short.
    if (ZOK::CheckScriptPath(L, 1))
        return 0;
    RenderDevice::EndUpsampledScreenshot(szPath, nA, nB);
    return 0;
}

int l_CancelUpsampledScreenshot(lua_State*)
{
    RenderDevice::CancelUpsampledScreenshot();
    return 0;
}

int l_EndAAMotionBlurScreenshot(lua_State* L)
{
    const char* szPath = nullptr;
    int nDivisor = 0;
    if (ZOK::LuaArgs a = ZOK::GetArgs(L, szPath, nDivisor); a.error)
        return Bad(L, a.error);
    if (ZOK::CheckScriptPath(L, 1))
        return 0;
    RenderDevice::EndAAMotionBlurScreenshot(szPath, nDivisor);
    return 0;
}

int l_BeginAAMotionBlurMovie(lua_State*)
{
    RenderDevice::BeginAAMotionBlurMovie();
    return 0;
}

int l_EndAAMotionBlurMovie(lua_State*)
{
    RenderDevice::EndAAMotionBlurMovie();
    return 0;
}

int l_GetRenderStatistics(lua_State* L)
{
    int nDraws = 0, nPrimitives = 0, nVertices = 0;
    // The device's averages are in units of 1024 already.
    RenderDevice::GetAverageFrameStats(nDraws, nPrimitives, nVertices);
    // The script receives draws, vertices, primitives, while the device call above fills draws,
    // primitives, vertices. Keep the two orders apart when editing.
    ZOK::PushNumber(L, nDraws);
    ZOK::PushNumber(L, nVertices);
    ZOK::PushNumber(L, nPrimitives);
    return 3;
}

int l_DoResourceFailed(lua_State* L) { return ZOK::PushBool(L, RenderDevice::HasResourceFailure()); }

int l_ClearResourceFailureStatus(lua_State*)
{
    RenderDevice::ClearResourceFailure();
    return 0;
}

int l_DepthTexturePresent(lua_State* L) { return ZOK::PushBool(L, DeviceInfo::HasDepthTexture()); }
int l_DepthTexturePermitsAA(lua_State* L) { return ZOK::PushBool(L, DeviceInfo::DepthTexturePermitsAA()); }
int l_GetNumAntialiasingModes(lua_State* L) { return ZOK::PushNumber(L, RenderDevice::kAntialiasingModes); }

int l_IsAntialiasingModeSupported(lua_State* L)
{
    int nMode = 0;
    if (ZOK::LuaArgs a = ZOK::GetArgs(L, nMode); a.error)
        return Bad(L, a.error);
    // The range test comes first, so a mode outside 0 to kAntialiasingModes - 1 answers false and
    // is not passed to the device.
    return ZOK::PushBool(L, nMode >= 0 && nMode < RenderDevice::kAntialiasingModes &&
                                RenderDevice::IsAntialiasingModeSupported(nMode));
}

// The display and frame queries and the pixel read-back.
int l_IsFullScreen(lua_State* L)
{
    // Without an engine the flags count as 0 and the answer is false.
    const uint32_t nFlags = g_pEngine ? g_pEngine->GetSettings().m_nWindowFlags : 0;
    return ZOK::PushBool(L, (nFlags & RenderWindowSettings::kWndFullscreen) != 0);
}

int l_IsVSync(lua_State* L) { return ZOK::PushBool(L, RenderDevice::IsVSyncOn()); }
int l_GetFrameNo(lua_State* L) { return ZOK::PushNumber(L, int(Engine::GetFrameNumber())); }
int l_GetFrameMark(lua_State* L) { return ZOK::PushNumber(L, g_pEngine ? g_pEngine->GetFrameBuildCounter() : 0); }

int l_RequestPixel(lua_State* L)
{
    int nX = 0, nY = 0;
    if (ZOK::LuaArgs a = ZOK::GetArgs(L, nX, nY); a.error)
        return Bad(L, a.error);
    Engine::RequestPixel(nX, nY);
    return 0;
}

// Nothing while the request is pending, else the colour (0 before any).
int l_ReturnPixel(lua_State* L)
{
    uint32_t nColor = 0;
    if (!Engine::TakePixel(nColor))
        return 0;
    // Script numbers are 32-bit integers: the colour goes as its bit
    // pattern, the value a literal such as 0xFF336699 reads as.
    lua_pushnumber(L, static_cast<int32_t>(nColor));
    return 1;
}

const luaL_Reg s_aEngineStatsGlobals[] = {
    {"IsFullScreen", l_IsFullScreen},
    {"IsVSync", l_IsVSync},
    {"GetFrameNo", l_GetFrameNo},
    {"GetFrameMark", l_GetFrameMark},
    {"RequestPixel", l_RequestPixel},
    {"ReturnPixel", l_ReturnPixel},
    {"BeginUpsampledScreenshot", l_BeginUpsampledScreenshot},
    {"AddUpsampledScreenshotSample", l_AddUpsampledScreenshotSample},
    {"EndUpsampledScreenshot", l_EndUpsampledScreenshot},
    {"CancelUpsampledScreenshot", l_CancelUpsampledScreenshot},
    {"EndAAMotionBlurScreenshot", l_EndAAMotionBlurScreenshot},
    {"BeginAAMotionBlurMovie", l_BeginAAMotionBlurMovie},
    {"EndAAMotionBlurMovie", l_EndAAMotionBlurMovie},
    {"GetRenderStatistics", l_GetRenderStatistics},
    {"DoResourceFailed", l_DoResourceFailed},
    {"ClearResourceFailureStatus", l_ClearResourceFailureStatus},
    {"DepthTexturePresent", l_DepthTexturePresent},
    {"DepthTexturePermitsAA", l_DepthTexturePermitsAA},
    {"GetNumAntialiasingModes", l_GetNumAntialiasingModes},
    {"IsAntialiasingModeSupported", l_IsAntialiasingModeSupported},
    {nullptr, nullptr},
};

// ----- DSG ---------------------------------------------------------------------------------

// Create and Delete take exactly one argument; another count is reported
// (and logged) without raising a script error, and nothing happens.
bool OneArgument(lua_State* L)
{
    if (lua_gettop(L) == 1)
        return true;
    const char* szError = ZOK::ArgCountError(L, 1);
    ZUB_LOG_ERROR(g_dcZAD, "DSG: %s", szError);
    ZOK::LuaReportError(L, szError);
    return false;
}

// The caller must hold ValueGraphLock for the lookup and for as long as it uses the returned
// pointer, which points into the shared map. An unknown name gives null.
ValueGraph* FindGraph(const char* szName)
{
    auto& graphs = ValueGraphs();
    auto it = graphs.find(szName);
    return it == graphs.end() ? nullptr : &it->second;
}

// The most recently created graph, below which the next one goes.
std::string s_LastCreated;

int l_DSGCreate(lua_State* L)
{
    if (!OneArgument(L))
        return 0;
    const char* szName = nullptr;
    if (ZOK::LuaArgs a = ZOK::GetArgs(L, szName); a.error)
        return Bad(L, a.error);
    std::lock_guard<std::mutex> lock(ValueGraphLock());
    // A name already in use answers false, and the existing graph keeps its samples and settings.
    if (FindGraph(szName))
        return ZOK::PushBool(L, false);
    ValueGraph g;
    // The new graph goes 10 units below the last one made and takes its size. The first stands at
    // (50, 150) and is 150 high, so the next starts at y = 150 + 150 + 10 = 310. If the last one
    // was deleted meanwhile, the lookup fails and the default place is used again.
    if (const ValueGraph* pLast = FindGraph(s_LastCreated.c_str())) {
        g.m_nX = pLast->m_nX;
        g.m_nY = pLast->m_nY + pLast->m_nHeight + 10;
        g.m_nWidth = pLast->m_nWidth;
        g.m_nHeight = pLast->m_nHeight;
    } else {
        g.m_nX = 50;
        g.m_nY = 150;
        g.m_nWidth = 600;
        g.m_nHeight = 150;
    }
    // One sample per column of width, all empty at first.
    g.m_Values.assign(size_t(g.m_nWidth), kNoValue);
    ValueGraphs()[szName] = std::move(g);
    s_LastCreated = szName;
    return ZOK::PushBool(L, true);
}

int l_DSGDelete(lua_State* L)
{
    if (!OneArgument(L))
        return 0;
    const char* szName = nullptr;
    if (ZOK::LuaArgs a = ZOK::GetArgs(L, szName); a.error)
        return Bad(L, a.error);
    DeleteGraph(szName);
    return 0;
}

int l_DSGPushValue(lua_State* L)
{
    const char* szName = nullptr;
    float fValue = 0.0f;
    // The count is checked by hand because the arguments are read one by one, the number through
    // GetNumber to keep its fraction.
    if (lua_gettop(L) != 2)
        return Bad(L, ZOK::ArgCountError(L, 2));
    if (const char* szError = ZOK::GetArg(L, 1, szName); szError)
        return Bad(L, szError);
    if (const char* szError = GetNumber(L, 2, fValue); szError)
        return Bad(L, szError);
    std::lock_guard<std::mutex> lock(ValueGraphLock());
    ValueGraph* g = FindGraph(szName);
    // A graph without columns stores nothing.
    if (!g || g->m_Values.empty())
        return 0;
    g->m_Values[size_t(g->m_nWritePos)] = fValue;
    // The samples form a ring: with 600 columns, position 599 is followed by 0, and the oldest
    // sample is overwritten next.
    g->m_nWritePos = (g->m_nWritePos + 1) % int(g->m_Values.size());
    return 0;
}

int l_DSGSetValueRange(lua_State* L)
{
    const char* szName = nullptr;
    float fMin = 0.0f, fMax = 0.0f;
    if (lua_gettop(L) != 3)
        return Bad(L, ZOK::ArgCountError(L, 3));
    const char* szError = ZOK::GetArg(L, 1, szName);
    // The first error is kept and the remaining arguments are not read, so the graph changes only
    // when all three are good.
    if (!szError)
        szError = GetNumber(L, 2, fMin);
    if (!szError)
        szError = GetNumber(L, 3, fMax);
    if (szError)
        return Bad(L, szError);
    std::lock_guard<std::mutex> lock(ValueGraphLock());
    if (ValueGraph* g = FindGraph(szName)) {
        g->m_fMin = fMin;
        g->m_fMax = fMax;
    }
    return 0;
}

int l_DSGSetWindow(lua_State* L)
{
    const char* szName = nullptr;
    int nLeft = 0, nTop = 0, nRight = 0, nBottom = 0;
    if (ZOK::LuaArgs a = ZOK::GetArgs(L, szName, nLeft, nTop, nRight, nBottom); a.error)
        return Bad(L, a.error);
    std::lock_guard<std::mutex> lock(ValueGraphLock());
    ValueGraph* g = FindGraph(szName);
    if (!g)
        return 0;
    g->m_nX = nLeft;
    g->m_nY = nTop;
    // Capped: a script must not be able to ask for a huge array.
    const int nWidth = int(std::clamp<int64_t>(int64_t(nRight) - nLeft, 0, kMaxGraphSamples));
    // The differences are taken in 64 bits because two 32-bit edges can lie further apart than an
    // int holds. A bottom edge above the top one gives height 0.
    g->m_nHeight = int(std::max<int64_t>(int64_t(nBottom) - nTop, 0));
    // Only a new width discards the samples, since their number must equal the width. The write
    // position restarts too, as it could lie beyond a shorter array. Moving the window or changing
    // its height keeps the curve.
    if (nWidth != g->m_nWidth) {
        g->m_nWidth = nWidth;
        g->m_Values.assign(size_t(nWidth), kNoValue);
        g->m_nWritePos = 0;
    }
    return 0;
}

int l_DSGSetColors(lua_State* L)
{
    const char* szName = nullptr;
    int nBackground = 0, nLine = 0, nFrame = 0;
    if (ZOK::LuaArgs a = ZOK::GetArgs(L, szName, nBackground, nLine, nFrame); a.error)
        return Bad(L, a.error);
    std::lock_guard<std::mutex> lock(ValueGraphLock());
    if (ValueGraph* g = FindGraph(szName)) {
        // Script integers are signed, so a colour arrives as its bit pattern: -1 becomes
        // 0xFFFFFFFF.
        g->m_nBackground = uint32_t(nBackground);
        g->m_nLine = uint32_t(nLine);
        g->m_nFrame = uint32_t(nFrame);
    }
    return 0;
}

const luaL_Reg s_aDSG[] = {
    {"Create", l_DSGCreate},
    {"Delete", l_DSGDelete},
    {"PushValue", l_DSGPushValue},
    {"SetValueRange", l_DSGSetValueRange},
    {"SetWindow", l_DSGSetWindow},
    {"SetColors", l_DSGSetColors},
    {nullptr, nullptr},
};

} // namespace

// Takes ValueGraphLock itself, so the caller must not hold it. With no graph left, the next one
// created starts at the default place again.
void DeleteAllValueGraphs()
{
    std::lock_guard<std::mutex> lock(ValueGraphLock());
    ValueGraphs().clear();
    s_LastCreated.clear();
}

// Writes one line for the timer and returns its length. The bits of zad.MaxTimers choose the
// columns: 5, for example, shows max and min (1) and the average (4). With the option at 0 the
// function returns before touching the timer, so its sum and count go on growing.
int FormatTimerText(RendererTimer& t, char* szBuffer, int nBufferSize)
{
    if (!szBuffer || nBufferSize <= 0)
        return 0;
    szBuffer[0] = '\0';
    const int nBits = IntOption("zad.MaxTimers");
    if (nBits == 0)
        return 0;
    t.m_nMin = std::min(t.m_nMin, t.m_nCurrent);
    t.m_nMax = std::max(t.m_nMax, t.m_nCurrent);
    int nPos = 0;
    Append(szBuffer, nBufferSize, nPos, 30, "%s ", t.m_szName);
    // Times are held as integers in hundredths of the printed unit: 250 shows as 2.500.
    if (nBits & 1)
        Append(szBuffer, nBufferSize, nPos, 30, " max: %0.3f, min: %0.3f", t.m_nMax * 0.01, t.m_nMin * 0.01);
    if ((nBits & 2) && t.m_nCount > 0)
        Append(szBuffer, nBufferSize, nPos, 15, " curr: %0.3f", t.m_nCurrent * 0.01);
    // A sum of 900 over 4 samples prints 2.25000 (4). The count test also keeps the division away
    // from zero.
    if ((nBits & 4) && t.m_nCount > 1)
        Append(szBuffer, nBufferSize, nPos, 25, " avg: %0.5f (%d)", double(t.m_nSum) / t.m_nCount * 0.01, t.m_nCount);
    if (nBits & 8)
        Append(szBuffer, nBufferSize, nPos, 15, " sum: %d", t.m_nSum);
    Append(szBuffer, nBufferSize, nPos, 0, "\n");
    // Starts a new measuring interval; the minimum and maximum are kept across calls.
    t.m_nCurrent = t.m_nSum = t.m_nCount = 0;
    return nPos;
}

// Writes one line for the counter and returns its length; bForce prints even with zad.RCounters at
// 0. The per-frame flag wins when both flags are set. The two rates restart from 0 after printing,
// while a plain counter keeps its value.
int FormatCounterText(RendererCounter& c, int nFrames, float fSeconds, bool bForce, char* szBuffer, int nBufferSize)
{
    if (!szBuffer || nBufferSize <= 0)
        return 0;
    szBuffer[0] = '\0';
    if (!bForce && IntOption("zad.RCounters") == 0)
        return 0;
    int nPos = 0;
    if (c.m_bPerFrame) {
        // A value of 90 over 60 frames prints 1.50; a frame count of 0 is treated as 1 to avoid
        // dividing by zero.
        Append(szBuffer, nBufferSize, nPos, 0, "%s: %0.2f per frame\n", c.m_szName,
               double(c.m_fValue) / std::max(nFrames, 1));
        c.m_fValue = 0.0f;
    } else if (c.m_bPerSecond) {
        Append(szBuffer, nBufferSize, nPos, 0, "%s: %0.2f per sec\n", c.m_szName,
               fSeconds > 0.0f ? double(c.m_fValue) / fSeconds : 0.0);
        c.m_fValue = 0.0f;
    } else {
        Append(szBuffer, nBufferSize, nPos, 0, "%s: %d\n", c.m_szName, int(c.m_fValue));
    }
    return nPos;
}

// Passes the pending sample position, if there is one, to the device.
void ServeScreenshotSampleRequest()
{
    int nX = 0, nY = 0;
    {
        std::lock_guard<std::mutex> lock(s_SampleLock);
        if (!s_bSamplePending)
            return;
        // The slot is emptied and copied under the lock, which is released before the device call.
        // A script can therefore store its next request meanwhile, and that one waits for the next
        // call.
        s_bSamplePending = false;
        nX = s_nSampleX;
        nY = s_nSampleY;
    }
    RenderDevice::AddUpsampledScreenshotSample(nX, nY);
}

void RegisterRendererGlobalsLua(lua_State* L)
{
    ZOK::RegisterLuaFunctions(L, nullptr, s_aEngineStatsGlobals);
    ZOK::RegisterLuaFunctions(L, "DSG", s_aDSG);
}

} // namespace ZAD
