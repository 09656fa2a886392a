// The "terrain" table: its registration and the queries; the design is
// described in luaTerrain.h.
#include "ZOK/world/luaTerrain.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "ZOK/lua/luaPoint.h"
#include "ZOK/lua/luaVars.h"
#include "ZOK/pathfinding/pfConfig.h"
#include "ZOK/pathfinding/pfPath.h"
#include "ZOK/world/geRealm.h"
#include "ZOK/world/geSession.h"
#include "ZOK/world/geTerrain.h"
#include "ZOK/world/luaTerrainInternal.h"

namespace ZOK {

// The script functions here only raise this flag and never lower it, so several requests made
// before the next read count as one.
std::atomic<bool> g_bBakeTerrainRequested{false};
// A plain string without a lock of its own: SaveBakedTexture fills it before raising the bake
// flag, and that order must stay so that a reader who sees the flag finds the path already
// written.
std::string g_BakedTextureSavePath;
std::atomic<bool> g_bShoreUpdateRequested{false};

namespace TerrainLua {

// A missing session and a missing realm give the same report. The report does not end the calling
// function: the caller must test for null and still push its own error result.
Realm* RealmOrReport(lua_State* L)
{
    Realm* pRealm = g_pGameSession ? g_pGameSession->GetRealm() : nullptr;
    if (!pRealm)
        LuaReportError(L, "pRealm != 0");
    return pRealm;
}

// A missing realm is reported by RealmOrReport alone, so one failed call gives one message and not
// two.
Terrain* TerrainOrReport(lua_State* L)
{
    Realm* pRealm = RealmOrReport(L);
    if (!pRealm)
        return nullptr;
    if (!pRealm->GetTerrain())
        LuaReportError(L, "pTerrain != 0");
    return pRealm->GetTerrain();
}

// True means the call was reported and must stop: the argument variables may still hold their
// starting values, null for the pointers.
bool Failed(lua_State* L, const LuaArgs& args)
{
    if (!args.error)
        return false;
    LuaReportError(L, args.error);
    return true;
}

} // namespace TerrainLua

namespace {

using namespace TerrainLua;

// Compared with the absolute z of the ground's normal. At the default 0 only an exactly upright
// face counts as vertical; at 0.2 a normal with z 0.15 would count and one with z 0.5 would not.
LuaFloat g_VerticalTextureZThreshold("const.VerticalTextureZThreshold", 0.0f);

// The z that marks "no normal". A unit normal in hundredths has a z of 100 at most, so a script
// can tell the two apart.
constexpr int kNoNormalZ = 4096;

// A point argument and the terrain it is asked about; null after a report.
Terrain* PointQuery(lua_State* L, ZUB::Point*& pPoint)
{
    // Null covers both a bad call and a missing terrain. The callers therefore test the terrain
    // first and only then read the point, which is still null after a bad call.
    if (Failed(L, GetArgs(L, pPoint)))
        return nullptr;
    return TerrainOrReport(L);
}

// A normal pointing straight up, (0, 0, 1), reaches the script as the point (0, 0, 100).
int PushNormal(lua_State* L, const ZUB::Vec3F& n)
{
    // Components in hundredths, truncated after adding 0.1.
    auto part = [](float c) { return static_cast<int>(c * 100.0f + 0.1f); };
    PushPointCoords(L, part(n.x), part(n.y), part(n.z));
    return 1;
}

int PushNoNormal(lua_State* L)
{
    PushPointCoords(L, 0, 0, kNoNormalZ);
    return 1;
}

int IsPointInBounds(lua_State* L)
{
    ZUB::Point* p = nullptr;
    Terrain* pTerrain = PointQuery(L, p);
    // The order of the operands matters here and in the queries below: the terrain test guards the
    // dereference of the point.
    return PushBool(L, pTerrain && pTerrain->IsInBounds(*p));
}

int IsPointUnderWater(lua_State* L)
{
    ZUB::Point* p = nullptr;
    Terrain* pTerrain = PointQuery(L, p);
    // The bounds test stands before the water lookup, so a point off the map answers false without
    // reaching the map layers.
    return PushBool(L, pTerrain && pTerrain->IsInBounds(*p) && pTerrain->IsUnderWater(*p));
}

int IsWaterInRange(lua_State* L)
{
    ZUB::Point* p = nullptr;
    int nRadius = 0;
    if (Failed(L, GetArgs(L, p, nRadius)))
        return PushBool(L, false);
    Terrain* pTerrain = TerrainOrReport(L);
    // Only the centre has to lie on the map; the radius is handed on unchecked.
    return PushBool(L, pTerrain && pTerrain->IsInBounds(*p) && pTerrain->IsWaterInRange(*p, nRadius));
}

int IsVerticalTerrain(lua_State* L)
{
    ZUB::Point* p = nullptr;
    Terrain* pTerrain = PointQuery(L, p);
    // The absolute value makes a face leaning slightly past upright count like one leaning
    // slightly short of it.
    return PushBool(L, pTerrain && pTerrain->IsInBounds(*p) &&
                           std::fabs(pTerrain->GetNormalAt(*p).z) <= g_VerticalTextureZThreshold.m_fValue);
}

// The height function is a template argument, so each table entry gets a plain Lua function of its
// own while the argument and bounds checks stay in one place. GetHeight, GetWaterHeight and
// GetSurfaceHeight share this body.
template <int (Terrain::*Height)(const ZUB::Point&) const>
int GetHeightQuery(lua_State* L)
{
    ZUB::Point* p = nullptr;
    Terrain* pTerrain = PointQuery(L, p);
    return PushNumber(L, pTerrain && pTerrain->IsInBounds(*p) ? (pTerrain->*Height)(*p) : 0);
}

// Serves both normal entries of the table in the same way as GetHeightQuery. A bad call, a missing
// terrain and a point off the map all end in PushNoNormal.
template <ZUB::Vec3F (Terrain::*Normal)(const ZUB::Point&) const>
int GetNormalQuery(lua_State* L)
{
    ZUB::Point* p = nullptr;
    Terrain* pTerrain = PointQuery(L, p);
    if (!pTerrain || !pTerrain->IsInBounds(*p))
        return PushNoNormal(L);
    return PushNormal(L, (pTerrain->*Normal)(*p));
}

int GetTerrainType(lua_State* L)
{
    ZUB::Point* p = nullptr;
    Terrain* pTerrain = PointQuery(L, p);
    return PushNumber(L, pTerrain && pTerrain->IsInBounds(*p) ? pTerrain->GetTypeAt(*p) : 0);
}

// The visible ground under a point; 0 outside the map.
int GroundAt(const Terrain& terrain, const ZUB::Point& p)
{
    return terrain.IsInBounds(p) ? terrain.GetHeightAt(p) : 0;
}

int GetIntersection(lua_State* L)
{
    ZUB::Point *pA = nullptr, *pB = nullptr;
    if (Failed(L, GetArgs(L, pA, pB)))
        return PushNumber(L, 0);
    Terrain* pTerrain = TerrainOrReport(L);
    if (!pTerrain)
        return PushNumber(L, 0);
    // Copied so that the rest works on values and not on pointers into the script's arguments.
    const ZUB::Point a = *pA, b = *pB;
    const int nHa = GroundAt(*pTerrain, a), nHb = GroundAt(*pTerrain, b);
    // The signed height of each end above its ground, in 64 bits so that the subtraction cannot
    // overflow. With a.z 500 over ground 300 and b.z 100 over ground 250, da is 200 and db is
    // -150: the ends lie on opposite sides and the ray is cast.
    const int64_t da = int64_t(a.z) - nHa, db = int64_t(b.z) - nHb;
    // Only a segment with one end on each side of the ground is cast, so the
    // first crossing of the ray lies on the segment.
    if (((da < 0 && db > 0) || (da > 0 && db < 0)) && (a.x != b.x || a.y != b.y)) {
        // The ray starts at the end above the ground, whichever argument that was, so swapping the
        // two points casts the same ray.
        const ZUB::Point& start = da > 0 ? a : b;
        const ZUB::Point& end = da > 0 ? b : a;
        const ZUB::Vec3F origin{float(start.x), float(start.y), float(start.z)};
        // The direction is the whole segment, not a unit vector; the differences are taken in 64
        // bits before they become floats.
        const ZUB::Vec3F direction{float(int64_t(end.x) - start.x), float(int64_t(end.y) - start.y),
                                   float(int64_t(end.z) - start.z)};
        ZUB::Point hit;
        if (pTerrain->IntersectRay(0, origin, direction, hit))
            return PushPoint(L, hit);
    }
    // Reached when both ends lie on one side, when an end touches the ground, when the segment is
    // vertical or when the ray finds nothing. The answer is then the ground under the end closer
    // to it: for da 200 and db -150 that is b's x and y with nHb. On a tie b is taken.
    const bool bTakeA = std::llabs(da) < std::llabs(db);
    const ZUB::Point& nearer = bTakeA ? a : b;
    PushPointCoords(L, nearer.x, nearer.y, bTakeA ? nHa : nHb);
    return 1;
}

// The five area statistics over the 100-unit lattice of the square
// [p - r, p + r): all 0 when the square holds no sample.
enum class AreaStat { kAverage, kRange, kMin, kMax, kSurfaceMax };

// The statistic is fixed for each table entry at compile time. Unlike the point queries, this one
// does not test the centre against the map but hands the square on as it is.
template <AreaStat Stat>
int GetAreaStat(lua_State* L)
{
    ZUB::Point* p = nullptr;
    int nRadius = 0;
    if (Failed(L, GetArgs(L, p, nRadius)))
        return PushNumber(L, 0);
    Terrain* pTerrain = TerrainOrReport(L);
    if (!pTerrain)
        return PushNumber(L, 0);
    uint16_t nMin = 0, nMax = 0, nAverage = 0;
    // All three results are fetched whatever the statistic. Only kSurfaceMax passes true, which
    // asks for the surface instead of the ground alone.
    pTerrain->GetAreaHeightStats(nRadius, *p, Stat == AreaStat::kSurfaceMax, &nMin, &nMax, &nAverage);
    switch (Stat) {
    case AreaStat::kAverage: return PushNumber(L, nAverage);
    // Lowest 1200 and highest 1950 give 750.
    case AreaStat::kRange: return PushNumber(L, int(nMax) - int(nMin));
    case AreaStat::kMin: return PushNumber(L, nMin);
    case AreaStat::kMax:
    case AreaStat::kSurfaceMax: return PushNumber(L, nMax);
    }
    // Not reached for the five statistics; it gives the function a result on every path the
    // compiler can see.
    return PushNumber(L, 0);
}

// The integer division drops a partial last unit. The map entries use the divisor 1, the grass map
// entries the chunk size.
template <int (Terrain::*Size)() const, int nDivisor>
int GetSize(lua_State* L)
{
    Terrain* pTerrain = TerrainOrReport(L);
    return PushNumber(L, pTerrain ? (pTerrain->*Size)() / nDivisor : 0);
}

template <int nDivisor>
int GetSizes(lua_State* L)
{
    Terrain* pTerrain = TerrainOrReport(L);
    if (!pTerrain)
        return 0;
    // Width goes on the Lua stack first, so it is the script's first result. The second push
    // supplies its own count, which makes two results; without a terrain there are none.
    PushNumber(L, pTerrain->GetWorldWidth() / nDivisor);
    return 1 + PushNumber(L, pTerrain->GetWorldHeight() / nDivisor);
}

// Needs neither a realm nor a terrain, so scripts can read these sizes before a map is loaded.
template <int nValue>
int Constant(lua_State* L)
{
    return PushNumber(L, nValue);
}

// A bad call returns nothing. Otherwise there is one table, which is empty when the terrain is
// missing or the cell lies outside the grass map.
int GetGrassVector(lua_State* L)
{
    int x = 0, y = 0;
    if (Failed(L, GetArgs(L, x, y)))
        return 0;
    Terrain* pTerrain = TerrainOrReport(L);
    std::vector<uint32_t> words;
    // Cells outside the grass map, negative ones included, hold nothing.
    if (pTerrain && x >= 0 && y >= 0 && x < pTerrain->GetChunksX() && y < pTerrain->GetChunksY())
        pTerrain->GetChunkGrass(x, y, words);
    // Sorting makes the result independent of the order in which the cell stores its words.
    std::sort(words.begin(), words.end());
    lua_createtable(L, static_cast<int>(words.size()), 0);
    for (size_t i = 0; i < words.size(); ++i) {
        // Pushed as a signed 32-bit number: the word 0x80000001 appears as -2147483647, although
        // the unsigned sort puts it among the last. PlaceGrassVector turns such numbers back into
        // the same bits.
        lua_pushinteger(L, static_cast<int32_t>(words[i]));
        lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
    return 1;
}

int GetGrassClassList(lua_State* L)
{
    const std::vector<ZUB::InternedStr>& classes = GetGrassClasses();
    lua_createtable(L, static_cast<int>(classes.size()), 0);
    for (size_t i = 0; i < classes.size(); ++i) {
        lua_pushstring(L, classes[i].c_str());
        // Lua tables count from 1, so class 0 sits at index 1. PlaceGrassVector reads its class
        // list with the same shift.
        lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
    return 1;
}

int IsPassable(lua_State* L)
{
    ZUB::Point* p = nullptr;
    // Stays 0 when the script gives no class.
    int nClass = 0;
    if (Failed(L, GetArgsWithOptional(L, std::tie(p), std::tie(nClass))))
        return PushBool(L, false);
    // The class indexes a table of seven settings.
    if (!IsValidPFClass(nClass)) {
        LuaReportError(L, "pathfinding class outside 0..6");
        return PushBool(L, false);
    }
    Realm* pRealm = RealmOrReport(L);
    // The terrain is asked for only when there is a realm, so a missing realm is not reported
    // twice.
    Terrain* pTerrain = pRealm ? TerrainOrReport(L) : nullptr;
    if (!pTerrain || !pTerrain->IsInBounds(*p))
        return PushBool(L, false);
    const PathfindConfig* pConfig = pRealm->GetPathfindConfig();
    if (!pConfig) {
        LuaReportError(L, "pPathfindConfig != 0");
        return PushBool(L, false);
    }
    // The class selects a pass mode from the realm's configuration, and the terrain judges the
    // point by that mode.
    return PushBool(L, pTerrain->IsPassable(pConfig->GetPassMode(nClass), *p));
}

int GetLowestWaterLevel(lua_State* L)
{
    Terrain* pTerrain = TerrainOrReport(L);
    if (!pTerrain)
        return PushNumber(L, 0);
    // Doubles as the mark for "no water found", which becomes -1 at the end.
    int nLowest = INT_MAX;
    const uint16_t* pBase = pTerrain->GetBaseHeights();
    for (int y = 0; y < pTerrain->GetHeight(); ++y)
        for (int x = 0; x < pTerrain->GetWidth(); ++x) {
            const ZUB::Point p(x * Terrain::kHeightSpacing, y * Terrain::kHeightSpacing);
            const int nWater = pTerrain->GetWaterHeightAt(p);
            // Water counts only where it stands above the base ground: a base of 900 under water
            // at 1000 counts, a base of 1200 does not. The index is row by row, widened before
            // multiplying.
            if (pBase[size_t(y) * size_t(pTerrain->GetWidth()) + size_t(x)] < nWater)
                nLowest = std::min(nLowest, nWater);
        }
    return PushNumber(L, nLowest == INT_MAX ? -1 : nLowest);
}

// The table, in its registration order.
const luaL_Reg s_aTerrain[] = {
    {"UpdateTerrainDebugDraw", TerrainLua::UpdateTerrainDebugDraw},
    {"IsPointInBounds", IsPointInBounds},
    {"IsPointUnderWater", IsPointUnderWater},
    {"IsWaterInRange", IsWaterInRange},
    {"IsVerticalTerrain", IsVerticalTerrain},
    {"GetHeight", GetHeightQuery<&Terrain::GetHeightAt>},
    {"GetWaterHeight", GetHeightQuery<&Terrain::GetWaterHeightAt>},
    {"GetSurfaceHeight", GetHeightQuery<&Terrain::GetSurfaceHeightAt>},
    {"GetSurfaceNormal", GetNormalQuery<&Terrain::GetSurfaceNormalAt>},
    {"GetTerrainNormal", GetNormalQuery<&Terrain::GetNormalAt>},
    {"GetTerrainType", GetTerrainType},
    {"GetIntersection", GetIntersection},
    {"GetAreaHeight", GetAreaStat<AreaStat::kAverage>},
    {"GetAreaHeightRange", GetAreaStat<AreaStat::kRange>},
    {"GetAreaHeightMin", GetAreaStat<AreaStat::kMin>},
    {"GetAreaHeightMax", GetAreaStat<AreaStat::kMax>},
    {"GetAreaSurfaceMax", GetAreaStat<AreaStat::kSurfaceMax>},
    {"GetMapWidth", GetSize<&Terrain::GetWorldWidth, 1>},
    {"GetMapHeight", GetSize<&Terrain::GetWorldHeight, 1>},
    {"GetMapSize", GetSizes<1>},
    {"GetGrassMapWidth", GetSize<&Terrain::GetWorldWidth, Terrain::kChunkSize>},
    {"GetGrassMapHeight", GetSize<&Terrain::GetWorldHeight, Terrain::kChunkSize>},
    {"GetGrassMapSize", GetSizes<Terrain::kChunkSize>},
    {"GetGrassVector", GetGrassVector},
    {"GetGrassClassList", GetGrassClassList},
    {"PlaceGrassVector", TerrainLua::PlaceGrassVector},
    {"SetHeightCircle", TerrainLua::SetHeightCircle},
    {"SetWaterCircle", TerrainLua::SetWaterCircle},
    {"SmoothHeightCircle", TerrainLua::SmoothHeightCircle},
    {"ChangeHeightCircle", TerrainLua::ChangeHeightCircle},
    {"PackGrass", TerrainLua::PackGrass},
    {"UnpackGrass", TerrainLua::UnpackGrass},
    {"IsPassable", IsPassable},
    {"SetTerrainType", TerrainLua::SetTerrainType},
    {"SetTypeCircle", TerrainLua::SetTypeCircle},
    {"RemapType", TerrainLua::RemapType},
    {"SaveHeightMap", TerrainLua::SaveHeightMap},
    {"SaveMapObjects", TerrainLua::SaveMapObjects},
    {"LoadMapObjects", TerrainLua::LoadMapObjects},
    {"LoadHeightMap", TerrainLua::LoadHeightMap},
    {"ImportHeightMap", TerrainLua::ImportHeightMap},
    {"SaveWaterHeightMap", TerrainLua::SaveWaterHeightMap},
    {"LoadWaterHeightMap", TerrainLua::LoadWaterHeightMap},
    {"SaveTypeMap", TerrainLua::SaveTypeMap},
    {"LoadTypeMap", TerrainLua::LoadTypeMap},
    {"SaveRoadMap", TerrainLua::SaveRoadMap},
    {"LoadRoadMap", TerrainLua::LoadRoadMap},
    {"SaveHeightMapUncompressed", TerrainLua::SaveHeightMapUncompressed},
    {"SetNewRealmTerrain", TerrainLua::SetNewRealmTerrain},
    {"SaveBakedTerrainToFile", TerrainLua::SaveBakedTerrainToFile},
    {"GameUnitsInMeter", Constant<100>},
    {"HeightTileSize", Constant<Terrain::kHeightSpacing>},
    {"WaterTileSize", Constant<Terrain::kWaterSpacing>},
    {"TypeTileSize", Constant<Terrain::kHeightSpacing>},
    {"RemapTerrain", TerrainLua::RemapTerrain},
    {"ResetTerrains", TerrainLua::ResetTerrains},
    {"ScaleHeight", TerrainLua::ScaleHeight},
    {"OpenTerrainStaticDataPack", TerrainLua::OpenTerrainStaticDataPack},
    {"CloseTerrainStaticDataPack", TerrainLua::CloseTerrainStaticDataPack},
    {"SaveBakedTexture", TerrainLua::SaveBakedTexture},
    {"LoadBakedTexture", TerrainLua::LoadBakedTexture},
    {"SaveAOTexture", TerrainLua::SaveAOTexture},
    {"LoadAOTexture", TerrainLua::LoadAOTexture},
    {"SaveSplatTextures", TerrainLua::SaveSplatTextures},
    {"LoadSplatTextures", TerrainLua::LoadSplatTextures},
    {"SaveTerrainVb", TerrainLua::SaveTerrainVb},
    {"LoadTerrainVb", TerrainLua::LoadTerrainVb},
    {"GetLowestWaterLevel", GetLowestWaterLevel},
    {"SaveTerrainTextures", TerrainLua::SaveTerrainTextures},
    {"InvalidateBakedTerrain", TerrainLua::InvalidateBakedTerrain},
    {"RecreateLOD", TerrainLua::RecreateLOD},
    {"RebuildPassability", TerrainLua::RebuildPassability},
    {"RaiseUnderwaterEdges", TerrainLua::RaiseUnderwaterEdges},
    {"CalcDeepWaterPass", TerrainLua::CalcDeepWaterPass},
    {"UpdateShore", TerrainLua::UpdateShore},
    {nullptr, nullptr},
};
// The one extra element is the null pair that ends the list. Adding or removing a function stops
// the build until the count here is changed as well.
static_assert(sizeof(s_aTerrain) / sizeof(s_aTerrain[0]) == 75 + 1);

} // namespace

const luaL_Reg* GetTerrainLuaFunctions()
{
    // The array is static and stays owned by this file, so the pointer remains valid for the whole
    // run.
    return s_aTerrain;
}

void RegisterTerrainLua(lua_State* L)
{
    RegisterLuaFunctions(L, "terrain", s_aTerrain);
}

} // namespace ZOK
