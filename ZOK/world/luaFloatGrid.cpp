// The "ZOK.grid" script values; the design is described in luaFloatGrid.h,
// the operations in geFloatGrid.h.
#include "ZOK/world/luaFloatGrid.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <vector>

#include "ZOK/lua/luaBase.h"
#include "ZOK/world/geFloatGrid.h"
#include "ZOK/world/geRealm.h"
#include "ZOK/world/geSession.h"
#include "ZOK/world/geTerrain.h"
#include "ZUB/core/crRandom.h"
#include "ZUB/fs/fsFileSystem.h"
#include "ZUB/fs/fsImageFile.h"

namespace ZOK {

namespace {

// Counts calls of PushGrid, so empty grids count too. The counter is one static for the whole
// process, not one per Lua state.
constexpr int kCollectEvery = 16;
int s_nGridsMade = 0;

// Takes ownership of the grid: after release() the userdata holds the only pointer and LuaGc
// deletes it. A null pGrid still gives a "ZOK.grid" value, not nil, so scripts can go on calling
// methods on an empty result.
int PushGrid(lua_State* L, FloatGridPtr pGrid)
{
    auto** ppGrid = static_cast<FloatGrid**>(lua_newuserdata(L, sizeof(FloatGrid*)));
    *ppGrid = nullptr;
    luaL_getmetatable(L, kFloatGridMetatable);
    lua_setmetatable(L, -2);
    *ppGrid = pGrid.release();
    // The new value is already on the stack here, as are the caller's arguments, so the full
    // collection frees only grids the scripts can no longer reach. On the 16th call the count
    // returns to 0.
    if (++s_nGridsMade >= kCollectEvery) {
        s_nGridsMade = 0;
        lua_gc(L, LUA_GCCOLLECT, 0);
    }
    return 1;
}

// Argument n must be a grid value: a script error otherwise.
FloatGrid* CheckGrid(lua_State* L, int nIndex)
{
    // ToFloatGrid returns null both for an empty grid and for a value that is no grid; only the
    // flag tells them apart.
    bool bIsGrid = false;
    FloatGrid* pGrid = ToFloatGrid(L, nIndex, &bIsGrid);
    // luaL_argerror does not return, so a null result of this function means the empty grid, and
    // callers have to allow for it.
    if (!bIsGrid)
        luaL_argerror(L, nIndex, "'grid' expected");
    return pGrid;
}

// A script value in the grids' scale.
float CheckValue(lua_State* L, int nIndex)
{
    // A script's 1536 becomes 1.5 and its 512 becomes 0.5.
    return static_cast<float>(luaL_checkinteger(L, nIndex)) / kGridScale;
}

// A side asked for by a script: refused outside 0..kMaxGridSide, so no
// script number sizes an allocation.
int CheckSide(lua_State* L, int nIndex)
{
    const int n = static_cast<int>(luaL_checkinteger(L, nIndex));
    if (n < 0 || n > kMaxGridSide)
        luaL_argerror(L, nIndex, "side outside 0..8192");
    return n;
}

// Null when there is no session, realm or terrain. That is reported without raising a script
// error, so the caller runs on and must test the result.
Terrain* CurrentTerrain(lua_State* L)
{
    Realm* pRealm = g_pGameSession ? g_pGameSession->GetRealm() : nullptr;
    if (!pRealm) {
        LuaReportError(L, "pRealm != 0");
        return nullptr;
    }
    if (!pRealm->GetTerrain())
        LuaReportError(L, "pTerrain != 0");
    return pRealm->GetTerrain();
}

// ---------------------------------------------------------------------------
// Globals

// grid(side): all cells 0; grid(side, seed) (or any other count): noise.
int LuaGrid(lua_State* L)
{
    int nSide = 0, nSeed = 0;
    GetArg(L, 1, nSide);
    // Unlike CheckSide, a bad side here is only reported, and the script goes on with the empty
    // grid.
    if (nSide < 0 || nSide > kMaxGridSide) {
        LuaReportError(L, "grid: side outside 0..8192");
        return PushGrid(L, nullptr);
    }
    const int nRounded = RoundGridSide(nSide);
    if (lua_gettop(L) == 1)
        return PushGrid(L, nRounded ? std::make_unique<FloatGrid>(nRounded) : nullptr);
    GetArg(L, 2, nSeed);
    // Made and seeded afresh on each call, so the noise does not depend on random numbers drawn
    // earlier.
    ZUB::RandomGenMercenneTwister random;
    random.Seed(static_cast<uint32_t>(nSeed));
    return PushGrid(L, nRounded ? MakeNoiseGrid(nRounded, random) : nullptr);
}

int LuaGridScale(lua_State* L)
{
    return PushNumber(L, kGridScale);
}

// The copying function is a template argument, which leaves each instance with the plain signature
// that the registration table needs. Without a terrain the script gets the empty grid.
template <FloatGridPtr (*Copy)(Terrain&)>
int LuaTerrainGrid(lua_State* L)
{
    Terrain* pTerrain = CurrentTerrain(L);
    return PushGrid(L, pTerrain ? Copy(*pTerrain) : nullptr);
}

// ---------------------------------------------------------------------------
// Methods

int LuaSize(lua_State* L)
{
    const FloatGrid* pGrid = CheckGrid(L, 1);
    return PushNumber(L, pGrid ? pGrid->m_nSide : 0);
}

// Runs for g(x, y). Lua passes the called value itself as argument 1, so the coordinates are 2 and
// 3. They are clamped to the edge: with side 64, g(-5, 70) reads cell (0, 63).
int LuaCall(lua_State* L)
{
    const FloatGrid* pGrid = CheckGrid(L, 1);
    const int x = static_cast<int>(luaL_checkinteger(L, 2));
    const int y = static_cast<int>(luaL_checkinteger(L, 3));
    // With side 0, nLast would be -1, and std::clamp is undefined when its upper bound lies below
    // the lower.
    if (!pGrid || pGrid->m_nSide <= 0)
        return PushNumber(L, 0);
    const int nLast = pGrid->m_nSide - 1;
    return PushNumber(L, GridValueToScript(pGrid->At(std::clamp(x, 0, nLast), std::clamp(y, 0, nLast))));
}

// Changes the grid in place, so every script variable holding this value sees the new cell.
// Coordinates outside are ignored, not clamped as in LuaCall; otherwise such writes would pile up
// on the border cells.
int LuaSet(lua_State* L)
{
    FloatGrid* pGrid = CheckGrid(L, 1);
    const int x = static_cast<int>(luaL_checkinteger(L, 2));
    const int y = static_cast<int>(luaL_checkinteger(L, 3));
    const float fValue = CheckValue(L, 4);
    if (pGrid && x >= 0 && x < pGrid->m_nSide && y >= 0 && y < pGrid->m_nSide)
        pGrid->At(x, y) = fValue;
    return 0;
}

int LuaMinMax(lua_State* L)
{
    float fMin, fMax;
    GridMinMax(CheckGrid(L, 1), fMin, fMax);
    PushNumber(L, GridValueToScript(fMin));
    // PushNumber returns the count it pushed, 1, so the sum tells Lua of two results: minimum,
    // then maximum.
    return 1 + PushNumber(L, GridValueToScript(fMax));
}

int LuaLevel(lua_State* L)
{
    const FloatGrid* pGrid = CheckGrid(L, 1);
    return PushNumber(L, GridValueToScript(GridLevel(pGrid, CheckValue(L, 2))));
}

int LuaGetBounds(lua_State* L)
{
    const FloatGrid* pGrid = CheckGrid(L, 1);
    const float fThreshold = CheckValue(L, 2);
    int x0, y0, x1, y1;
    GridBounds(pGrid, fThreshold, x0, y0, x1, y1);
    // The bounds are flat, so both z values are INT_MAX, as in the box GetRealmBox returns.
    PushBoxCoords(L, x0, y0, INT_MAX, x1, y1, INT_MAX);
    return 1;
}

// Also serves __unm, for which Lua passes the operand twice; only the first is read.
template <GridUnary Op>
int LuaUnary(lua_State* L)
{
    return PushGrid(L, GridApply(CheckGrid(L, 1), Op));
}

int LuaBand(lua_State* L)
{
    const FloatGrid* pGrid = CheckGrid(L, 1);
    const float fLow = CheckValue(L, 2), fHigh = CheckValue(L, 3);
    return PushGrid(L, GridBand(pGrid, fLow, fHigh));
}

int LuaClamp(lua_State* L)
{
    const FloatGrid* pGrid = CheckGrid(L, 1);
    const float fLow = CheckValue(L, 2), fHigh = CheckValue(L, 3);
    return PushGrid(L, GridClamp(pGrid, fLow, fHigh));
}

// The number is scaled like a cell value, whatever the operation: g:power(2048) hands GridPower 2.
template <FloatGridPtr (*Op)(const FloatGrid*, float)>
int LuaWithValue(lua_State* L)
{
    const FloatGrid* pGrid = CheckGrid(L, 1);
    return PushGrid(L, Op(pGrid, CheckValue(L, 2)));
}

// The shifts are whole cells and are not divided by kGridScale.
int LuaOffset(lua_State* L)
{
    const FloatGrid* pGrid = CheckGrid(L, 1);
    const int dx = static_cast<int>(luaL_checkinteger(L, 2));
    const int dy = static_cast<int>(luaL_checkinteger(L, 3));
    return PushGrid(L, GridOffset(pGrid, dx, dy));
}

// The side is a plain cell count, but the third argument is a scaled value: extend(256, 1024)
// passes 256 and 1.
int LuaExtend(lua_State* L)
{
    const FloatGrid* pGrid = CheckGrid(L, 1);
    const int nSide = CheckSide(L, 2);
    return PushGrid(L, GridExtend(pGrid, nSide, CheckValue(L, 3)));
}

int LuaResize(lua_State* L)
{
    const FloatGrid* pGrid = CheckGrid(L, 1);
    return PushGrid(L, GridResize(pGrid, CheckSide(L, 2)));
}

int LuaConvolve(lua_State* L)
{
    const FloatGrid* pGrid = CheckGrid(L, 1);
    return PushGrid(L, GridConvolve(pGrid, CheckGrid(L, 2)));
}

int LuaDistanceTransform(lua_State* L)
{
    return PushGrid(L, GridDistanceTransform(CheckGrid(L, 1)));
}

// write(path): the grid as a 32-bit TGA file; nothing, or nil and the error.
int LuaWrite(lua_State* L)
{
    const FloatGrid* pGrid = CheckGrid(L, 1);
    size_t nLength = 0;
    const char* szPath = luaL_checklstring(L, 2, &nLength);
    const uint32_t nSide = pGrid ? static_cast<uint32_t>(pGrid->m_nSide) : 0;
    const std::vector<uint8_t> pixels = GridToPixels(pGrid);
    ZUB::ErrorCategory err = nullptr;
    // The path is checked before anything is opened, so a refused one neither creates nor
    // truncates a file. The length goes along so that a zero byte inside the string is seen too.
    if (ZUB::CheckEnginePath(std::string_view(szPath, nLength))) {
        err = ZUB::SetError(ZUB::g_szTgaWriteError, "refused path %s", ZUB::GetLastErrorText());
    } else {
        // Declared before pBlock, so the block is released first, while the lock is still held.
        ZUB::FS::CFSLock lock;
        ZUB::RCPtr<ZUB::IBlock> pBlock;
        err = ZUB::FS::Open(pBlock, szPath, ZUB::FS::ofWrite | ZUB::FS::ofCreate | ZUB::FS::ofTruncate);
        if (!err)
            err = ZUB::WriteTGA(pixels.data(), pBlock.Get(), nSide, nSide, 32);
    }
    if (!err)
        return 0;
    lua_pushnil(L);
    lua_pushstring(L, err);
    return 2;
}

// SetTerrainType(threshold, type or type grid).
int LuaSetTerrainType(lua_State* L)
{
    const FloatGrid* pGrid = CheckGrid(L, 1);
    const float fThreshold = CheckValue(L, 2);
    int nType = 0;
    const FloatGrid* pTypes = nullptr;
    // lua_type does not convert, so a numeric string such as "3" is no number here and raises the
    // error in CheckGrid.
    if (lua_type(L, 3) == LUA_TNUMBER) {
        nType = static_cast<int>(lua_tointeger(L, 3));
    } else {
        pTypes = CheckGrid(L, 3);
        // An empty type grid covers no cell.
        if (!pTypes)
            return 0;
    }
    // Looked up last, so wrong arguments raise their error even when no realm is loaded.
    if (Terrain* pTerrain = CurrentTerrain(L))
        GridSetTerrainType(pGrid, *pTerrain, fThreshold, nType, pTypes);
    return 0;
}

// g + n, g + h and the like: the grid must be the left operand.
template <GridArith Op>
int LuaArith(lua_State* L)
{
    // For 3 + g Lua calls this with the number as argument 1, and CheckGrid raises an error.
    const FloatGrid* pGrid = CheckGrid(L, 1);
    // g * 512 passes on 0.5, while g / 2 passes on 2.
    if (lua_type(L, 2) == LUA_TNUMBER) {
        const int n = static_cast<int>(lua_tointeger(L, 2));
        // Division takes the raw number: c / 1024 / n.
        const float fValue = Op == GridArith::kDiv ? static_cast<float>(n) : static_cast<float>(n) / kGridScale;
        return PushGrid(L, GridWithNumber(pGrid, Op, fValue));
    }
    const FloatGrid* pOther = CheckGrid(L, 2);
    return PushGrid(L, GridWithGrid(pGrid, Op, pOther));
}

// A value of another type is ignored. Clearing the slot makes a second call harmless: scripts can
// reach this as g:__gc(), after which the value acts as the empty grid and the collector later
// deletes null.
int LuaGc(lua_State* L)
{
    auto** ppGrid = static_cast<FloatGrid**>(ToUserdataByMetatable(L, 1, kFloatGridMetatable));
    if (ppGrid) {
        delete *ppGrid;
        *ppGrid = nullptr;
    }
    return 0;
}

// Methods and metamethods share one list because the metatable is its own __index. The null pair
// ends the list for luaL_register.
const luaL_Reg s_aFloatGridMethods[] = {
    {"size", LuaSize},
    {"__call", LuaCall},
    {"set", LuaSet},
    {"minmax", LuaMinMax},
    {"level", LuaLevel},
    {"GetBounds", LuaGetBounds},
    {"normalize", LuaUnary<GridUnary::kNormalize>},
    {"abs", LuaUnary<GridUnary::kAbs>},
    {"band", LuaBand},
    {"clamp", LuaClamp},
    {"power", LuaWithValue<GridPower>},
    {"exp", LuaWithValue<GridExp>},
    {"log", LuaWithValue<GridLog>},
    {"offset", LuaOffset},
    {"extend", LuaExtend},
    {"resize", LuaResize},
    {"convolve", LuaConvolve},
    {"DistanceTransform", LuaDistanceTransform},
    {"write", LuaWrite},
    {"SetTerrainType", LuaSetTerrainType},
    {"__unm", LuaUnary<GridUnary::kNegate>},
    {"__add", LuaArith<GridArith::kAdd>},
    {"__sub", LuaArith<GridArith::kSub>},
    {"__mul", LuaArith<GridArith::kMul>},
    {"__div", LuaArith<GridArith::kDiv>},
    {"__gc", LuaGc},
    {nullptr, nullptr},
};

const luaL_Reg s_aFloatGridGlobals[] = {
    {"grid", LuaGrid},
    {"gridscale", LuaGridScale},
    {"GetHeightGrid", LuaTerrainGrid<GridFromHeights>},
    {"GetTerrainGrid", LuaTerrainGrid<GridFromTypes>},
    {"GetWaterMaskGrid", LuaTerrainGrid<GridFromWaterMask>},
    {nullptr, nullptr},
};

} // namespace

// The userdata keeps ownership, so the pointer is good only while the script value stays
// reachable.
FloatGrid* ToFloatGrid(lua_State* L, int nIndex, bool* pbIsGrid)
{
    auto** ppGrid = static_cast<FloatGrid**>(ToUserdataByMetatable(L, nIndex, kFloatGridMetatable));
    if (pbIsGrid)
        *pbIsGrid = ppGrid != nullptr;
    return ppGrid ? *ppGrid : nullptr;
}

void RegisterFloatGridLua(lua_State* L)
{
    luaL_newmetatable(L, kFloatGridMetatable);
    // Hidden from getmetatable: a script could put a finaliser of its own
    // in place of the engine's, which Lua would run with the hooks off.
    lua_pushboolean(L, 0);
    lua_setfield(L, -2, "__metatable");
    // lua_setfield pops the value it stores, so a copy is pushed and the metatable itself stays on
    // top, where luaL_register with a null name expects the table to fill.
    lua_pushvalue(L, -1);
    lua_setfield(L, -2, "__index");
    luaL_register(L, nullptr, s_aFloatGridMethods);
    lua_pop(L, 1);
    RegisterLuaFunctions(L, nullptr, s_aFloatGridGlobals);
}

} // namespace ZOK
