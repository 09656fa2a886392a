/*
 * Gives scripts integer arithmetic, flag tests, whole-degree trigonometry, random numbers, debug
 * printing and packed-colour handling as global functions. RegisterNumbersLua installs the table
 * at the end, and Lua then calls a handler with its arguments on the stack. Many handlers read
 * them through GetArgs, and a failed read is reported and answered with a fallback instead of a
 * computed value. The one piece of shared state is the synchronous generator pointer:
 * SetSyncRandomGenerator fills it, and SyncSetSeed and SyncRand reach it through SyncStream.
 */
#include "ZOK/lua/luaNumbers.h"

#include <cmath>
#include <cstdint>

#include "Platform/ptDebugOutput.h"
#include "ZOK/app/appConsole.h"
#include "ZOK/lua/luaBase.h"
#include "ZOK/lua/luaPoint.h"
#include "ZUB/core/crAngle.h"
#include "ZUB/core/crRandom.h"
#include "ZUB/core/crWrap.h"

namespace ZOK {

namespace {

// Null until a generator is installed. The installer keeps ownership, so it has to set null here
// before the object goes away.
ZUB::IRandomGenerator* s_pSyncRandom = nullptr;

using ZUB::WrapAdd;

// Both bounds are inclusive and lo is tested first, so crossed bounds still give a definite
// result: Clamp(5, 10, 0) is 10 and Clamp(20, 10, 0) is 0.
int Clamp(lua_State* L)
{
    const int32_t v = LuaCheckInt32(L, 1);
    const int32_t lo = LuaCheckInt32(L, 2);
    const int32_t hi = LuaCheckInt32(L, 3);
    return PushNumber(L, v < lo ? lo : (v < hi ? v : hi));
}

template <bool Largest>
int Extreme(lua_State* L)
{
    const int nArgs = lua_gettop(L);
    if (nArgs < 1)
        return LuaReportZero(L, "Invalid number of arguments at least 1 expected, got 0");
    int nResult = 0;
    for (int i = 1; i <= nArgs; ++i) {
        int v = 0;
        if (const char* szError = GetArg(L, i, v))
            return LuaReportZero(L, szError);
        // The first argument is taken unconditionally; compared with the initial 0 instead,
        // Max(-5, -3) would give 0 rather than -3.
        if (i == 1 || (Largest ? v > nResult : v < nResult))
            nResult = v;
    }
    return PushNumber(L, nResult);
}

int SetFlag(lua_State* L)
{
    int nFlags = 0, nMask = 0;
    bool bOn = false;
    const LuaArgs args = GetArgs(L, nFlags, nMask, bOn);
    if (args.error)
        return LuaReportZero(L, args.error);
    return PushNumber(L, bOn ? (nFlags | nMask) : (nFlags & ~nMask));
}

int IsFlagSet(lua_State* L)
{
    int nFlags = 0, nMask = 0;
    const LuaArgs args = GetArgs(L, nFlags, nMask);
    if (args.error) {
        LuaReportError(L, args.error);
        // The fallback is false rather than 0, because 0 counts as true in a Lua condition.
        return PushBool(L, false);
    }
    // One shared bit is enough: flags 4 with mask 6 gives true.
    return PushBool(L, (nFlags & nMask) != 0);
}

// One number in, one number out; fallback 0.
template <int32_t (*Fn)(int32_t)>
int Unary(lua_State* L)
{
    int v = 0;
    const LuaArgs args = GetArgs(L, v);
    if (args.error)
        return LuaReportZero(L, args.error);
    return PushNumber(L, Fn(v));
}

int32_t AngleNormalize(int32_t nDeg)
{
    // Widened to 64 bits so that negating the lowest int32 cannot overflow. The C++ remainder
    // keeps the sign of the dividend, so negative angles are counted back from 359: -1 gives 359,
    // -360 gives 0 and -361 gives 359 again.
    const int64_t d = nDeg;
    if (d < 0)
        return static_cast<int32_t>(359 - ((-d - 1) % 360));
    return static_cast<int32_t>(d % 360);
}

int32_t Sin(int32_t nDeg) { return ZUB::SinDeg(nDeg); }
int32_t Cos(int32_t nDeg) { return ZUB::SinDeg(WrapAdd(nDeg, 90)); }
int32_t ASin(int32_t v) { return ZUB::ASinDeg(v); }
int32_t ACos(int32_t v) { return 90 - ZUB::ASinDeg(v); }
// Negated as unsigned because the lowest int32 has no positive counterpart; that one value comes
// back unchanged, still negative.
int32_t Abs(int32_t v) { return v < 0 ? static_cast<int32_t>(0u - static_cast<uint32_t>(v)) : v; }

// Takes y before x, as atan2 does. Adding 0.5 before floor rounds to the nearest whole degree: y =
// 1, x = 2 is about 26.57 and gives 27.
int ATan(lua_State* L)
{
    int y = 0, x = 0;
    const LuaArgs args = GetArgs(L, y, x);
    if (args.error)
        return LuaReportZero(L, args.error);
    return PushNumber(L, static_cast<int32_t>(std::floor(std::atan2(static_cast<double>(y), static_cast<double>(x)) *
                                                         57.29577951307855 + 0.5)));
}

int Sqrt(lua_State* L)
{
    int n = 0;
    const LuaArgs args = GetArgs(L, n);
    if (args.error)
        return LuaReportZero(L, args.error);
    // Has to come before the cast below, which would turn -1 into 4294967295.
    if (n < 0)
        return LuaReportZero(L, "n >= 0");
    return PushNumber(L, static_cast<int32_t>(ZUB::ISqrt(static_cast<uint32_t>(n))));
}

// The synchronous stream, or a reported bad call when no session exists.
ZUB::IRandomGenerator* SyncStream(lua_State* L)
{
    if (!s_pSyncRandom)
        LuaReportError(L, "no game session: the synchronous random stream does not exist yet");
    return s_pSyncRandom;
}

int AsyncSetSeed(lua_State* L)
{
    ZUB::RandomSeed(static_cast<uint32_t>(LuaCheckInt32(L, 1)));
    return 0;
}

int SyncSetSeed(lua_State* L)
{
    const int32_t nSeed = LuaCheckInt32(L, 1);
    if (ZUB::IRandomGenerator* pStream = SyncStream(L))
        pStream->Seed(static_cast<uint32_t>(nSeed));
    return 0;
}

int AsyncRand(lua_State* L)
{
    const int32_t n = LuaCheckInt32(L, 1);
    return PushNumber(L, n >= 1 ? ZUB::RandomBelow(n) : 0);
}

int SyncRand(lua_State* L)
{
    const int32_t n = LuaCheckInt32(L, 1);
    // A range below 1 gives 0 before the stream is touched, so such a call neither advances the
    // synchronous sequence nor reports a missing session.
    if (n < 1)
        return PushNumber(L, 0);
    ZUB::IRandomGenerator* pStream = SyncStream(L);
    return PushNumber(L, pStream ? pStream->Below(n) : 0);
}

int OutputDebugString(lua_State* L)
{
    Platform::DebugOutput(luaL_checkstring(L, 1));
    return 0;
}

int ConsolePrint(lua_State* L)
{
    ConsoleLogError(luaL_checkstring(L, 1));
    return 0;
}

// Keeps the low eight bits, so out-of-range values wrap rather than clamp: 256 becomes 0 and -1
// becomes 255.
constexpr uint32_t Channel(int32_t v, int nShift)
{
    return (static_cast<uint32_t>(v) & 255u) << nShift;
}

int RGB(lua_State* L)
{
    int r = 0, g = 0, b = 0;
    const LuaArgs args = GetArgs(L, r, g, b);
    if (args.error)
        return LuaReportZero(L, args.error);
    return PushNumber(L, static_cast<int32_t>(0xFF000000u | Channel(r, 16) | Channel(g, 8) | Channel(b, 0)));
}

int RGBA(lua_State* L)
{
    int r = 0, g = 0, b = 0, a = 0;
    const LuaArgs args = GetArgs(L, r, g, b, a);
    if (args.error)
        return LuaReportZero(L, args.error);
    return PushNumber(L, static_cast<int32_t>(Channel(a, 24) | Channel(r, 16) | Channel(g, 8) | Channel(b, 0)));
}

template <bool WithAlpha>
int GetChannels(lua_State* L)
{
    int c = 0;
    const LuaArgs args = GetArgs(L, c);
    if (args.error) {
        LuaReportError(L, args.error);
        return 0;
    }
    const uint32_t u = static_cast<uint32_t>(c);
    lua_pushnumber(L, (u >> 16) & 255);
    lua_pushnumber(L, (u >> 8) & 255);
    lua_pushnumber(L, u & 255);
    // Alpha is pushed last, so the first three results are the same for GetRGB and GetRGBA.
    if (!WithAlpha)
        return 3;
    lua_pushnumber(L, (u >> 24) & 255);
    return 4;
}

template <int Shift>
int SetChannel(lua_State* L)
{
    int c = 0, v = 0;
    const LuaArgs args = GetArgs(L, c, v);
    if (args.error)
        return LuaReportZero(L, args.error);
    // Clears the addressed byte before inserting the new one, leaving the others alone: SetG on
    // 0xFF112233 with 0x80 gives 0xFF118033.
    return PushNumber(L, static_cast<int32_t>((static_cast<uint32_t>(c) & ~(255u << Shift)) | Channel(v, Shift)));
}

int InterpolateRGB(lua_State* L)
{
    int c1 = 0, c2 = 0, nNum = 0, nDen = 0;
    const LuaArgs args = GetArgs(L, c1, c2, nNum, nDen);
    if (args.error)
        return LuaReportZero(L, args.error);
    // A zero denominator yields the first colour instead of dividing.
    if (nDen == 0)
        return PushNumber(L, c1);
    const float t = static_cast<float>(nNum) / static_cast<float>(nDen);
    uint32_t nResult = 0;
    // Runs over all four bytes, so alpha is blended along with the colours. Bytes 10 and 20 at 1/2
    // give 10 + 10 * 0.5 = 15.
    for (int nShift = 0; nShift < 32; nShift += 8) {
        const int a = static_cast<int>((static_cast<uint32_t>(c1) >> nShift) & 255u);
        const int b = static_cast<int>((static_cast<uint32_t>(c2) >> nShift) & 255u);
        const float v = static_cast<float>(a) + static_cast<float>(b - a) * t;
        nResult |= Channel(TruncToInt32(v), nShift);
    }
    return PushNumber(L, static_cast<int32_t>(nResult));
}

// The null pair must stay last, since it marks the end of a luaL_Reg array.
const luaL_Reg s_aNumberFunctions[] = {
    {"Clamp", Clamp},
    {"Max", Extreme<true>},
    {"Min", Extreme<false>},
    {"SetFlag", SetFlag},
    {"IsFlagSet", IsFlagSet},
    {"AngleNormalize", Unary<AngleNormalize>},
    {"sin", Unary<Sin>},
    {"cos", Unary<Cos>},
    {"asin", Unary<ASin>},
    {"acos", Unary<ACos>},
    {"atan", ATan},
    {"sqrt", Sqrt},
    {"abs", Unary<Abs>},
    {"AsyncSetSeed", AsyncSetSeed},
    {"SyncSetSeed", SyncSetSeed},
    {"AsyncRand", AsyncRand},
    {"SyncRand", SyncRand},
    {"OutputDebugString", OutputDebugString},
    {"ConsolePrint", ConsolePrint},
    {"RGB", RGB},
    {"RGBA", RGBA},
    {"GetRGB", GetChannels<false>},
    {"GetRGBA", GetChannels<true>},
    {"SetR", SetChannel<16>},
    {"SetG", SetChannel<8>},
    {"SetB", SetChannel<0>},
    {"SetA", SetChannel<24>},
    {"InterpolateRGB", InterpolateRGB},
    {nullptr, nullptr},
};

} // namespace

// Swaps the pointer only; neither the old nor the new generator is seeded or freed.
void SetSyncRandomGenerator(ZUB::IRandomGenerator* pGenerator)
{
    s_pSyncRandom = pGenerator;
}

ZUB::IRandomGenerator* GetSyncRandomGenerator() { return s_pSyncRandom; }

void RegisterNumbersLua(lua_State* L)
{
    RegisterLuaFunctions(L, nullptr, s_aNumberFunctions);
}

} // namespace ZOK
