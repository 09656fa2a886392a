/*
 * Serves path queries and formation placement to Lua scripts as the "pf" table, and holds the
 * object query, path start and cell-mask code they rest on. The script functions look up the
 * current realm, and its terrain where needed, at the time of the call, and report a bad argument
 * before they answer with false, 4, an empty table or nothing. FindPath and FindPathSL go through
 * StartObjectPath, which leaves the new path with the object, where GetNextPoint, GetPoint,
 * GetCurrentPath and IsPathLonger find it later; GetPath makes a path for one call and gives out
 * its points. The placement functions flood a CellMask from the formation's position, choose a
 * centre on it and pull slots back to marked cells.
 */
#include "ZOK/pathfinding/pfLua.h"

#include <algorithm>
#include <deque>
#include <memory>

#include "ZOK/lua/luaBase.h"
#include "ZOK/lua/luaPoint.h"
#include "ZOK/objects/geEntity.h"
#include "ZOK/objects/geObject.h"
#include "ZOK/objects/geObjectClass.h"
#include "ZOK/objects/luaGameObject.h"
#include "ZOK/pathfinding/pfConfig.h"
#include "ZOK/world/geMap.h"
#include "ZOK/world/geRealm.h"
#include "ZOK/world/geSession.h"
#include "ZOK/world/geTerrain.h"
#include "ZUB/core/crAngle.h"

namespace ZOK {

namespace {

// Null without a session as well as without a realm, so callers test the result before they reach
// for a map, terrain or pathfinder.
Realm* CurrentRealm()
{
    return g_pGameSession ? g_pGameSession->GetRealm() : nullptr;
}

const PathfindConfig* CurrentConfig()
{
    Realm* pRealm = CurrentRealm();
    return pRealm ? pRealm->GetPathfindConfig() : nullptr;
}

// The terrain's passability tests take a pass mode, not a class, so a class goes through here
// first. Without a realm or a config the mode is 0.
int PassModeOf(int32_t nPFClass)
{
    const PathfindConfig* pConfig = CurrentConfig();
    return pConfig ? pConfig->GetPassMode(nPFClass) : 0;
}

// An object without a class record counts as class 0.
int32_t ClassOf(const GameObject* pObject)
{
    const ObjectClass* pClass = pObject->GetClass();
    return pClass ? pClass->m_nPfClass : 0;
}

// Evaluates the visual position at the object's own time. Path starts, sample distances and
// IsPathLonger all measure from this point, which keeps their results comparable.
ZUB::Point PositionOf(GameObject* pObject)
{
    return pObject->GetVisualPos(pObject->GetTime());
}

// sqrt(x² + y² + z²), the sum saturating at 2^64 - 1 (coordinates of far
// script points differ by up to 2^32).
uint64_t SquareRoot(int64_t x, int64_t y, int64_t z = 0)
{
    // Squares the magnitude in 128 bits: a difference of 2^32 squares to 2^64, one more than 64
    // bits can hold.
    auto sq = [](int64_t v) {
        const unsigned __int128 a = static_cast<uint64_t>(v < 0 ? -v : v);
        return a * a;
    };
    const unsigned __int128 nSum = sq(x) + sq(y) + sq(z);
    return ZUB::ISqrt64(nSum > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(nSum));
}

// The saturated sum stays below 2^64, whose root is 2^32, so the integer root fits the 32-bit
// result.
uint32_t Length2D(int64_t x, int64_t y)
{
    return static_cast<uint32_t>(SquareRoot(x, y));
}

// A table of the path's points (from its current target on) and the
// partial flag; the empty table alone without a path.
int PushPathPoints(lua_State* L, const IPath* pPath)
{
    if (!pPath) {
        lua_newtable(L);
        return 1;
    }
    const int n = pPath->GetPointCount();
    lua_createtable(L, n > 0 ? n : 0, 0);
    for (int i = 0; i < n; ++i) {
        PushPoint(L, pPath->GetPoint(i));
        // Lua arrays start at 1, so path point 0 goes to index 1. The store takes the point off
        // the stack and leaves the table on top for the next round.
        lua_rawseti(L, -2, i + 1);
    }
    lua_pushboolean(L, pPath->IsPartial());
    return 2;
}

// The destinations of FindPath and GetPath: one point, or the point values
// of a table in traversal order (at most its length of them); any other
// value in the table raises "'point' expected". False when the argument is
// neither a point nor a table.
bool ReadDestinations(lua_State* L, int nIndex, std::vector<ZUB::Point>& out)
{
    out.clear();
    if (ZUB::Point* p = static_cast<ZUB::Point*>(ToUserdataOfType(L, nIndex, kLuaPointMetatableKey))) {
        out.push_back(*p);
        return true;
    }
    if (!lua_istable(L, nIndex))
        return false;
    // The length caps the count, so a table that has only named fields yields no destinations
    // although the function returns true. The index has to be a positive one, since the traversal
    // below pushes onto the stack.
    const size_t nMax = lua_objlen(L, nIndex);
    // Two passes: the error leaves the function by a long jump, so it is
    // raised before anything is allocated.
    for (int nPass = 0; nPass < 2; ++nPass) {
        size_t n = 0;
        lua_pushnil(L);
        // The count is tested before lua_next runs. Once n reaches nMax the current key is still
        // on the stack and the pop below removes it; when the traversal ends earlier, lua_next has
        // already taken the key away. With nMax 0 the pushed nil is what remains to pop.
        while (n < nMax && lua_next(L, nIndex)) {
            auto* p = static_cast<ZUB::Point*>(ToUserdataOfType(L, -1, kLuaPointMetatableKey));
            if (!p)
                luaL_argerror(L, nIndex, "'point' expected");
            if (nPass == 1)
                out.push_back(*p);
            ++n;
            lua_pop(L, 1);
        }
        if (n == nMax)
            lua_pop(L, 1); // the key of the last entry taken, or the nil
    }
    return true;
}

// The point behind a destination argument for the error text of a bad one.
int ReportPointExpected(lua_State* L, int nIndex)
{
    ZUB::Point* p = nullptr;
    LuaReportError(L, GetArg(L, nIndex, p));
    return 0;
}

// Gives back the number of Lua results, so that a script function can return this call directly.
int ReportAndReturnFalse(lua_State* L, const char* szError)
{
    LuaReportError(L, szError);
    lua_pushboolean(L, false);
    return 1;
}

// ---------------------------------------------------------------------------
// Path functions

// pf.FindPath(object, point [, outer [, inner]]) or (object, table).
int Lua_FindPath(lua_State* L)
{
    const int nArgs = lua_gettop(L);
    GameObject* pObject = nullptr;
    std::vector<ZUB::Point> destinations;
    // e is the outer and f the inner radius; they stay 0 when the script leaves them out or passes
    // a table.
    int32_t e = 0, f = 0;
    LuaArgs args{nullptr, L};
    // The table form takes exactly two arguments. With radii behind it, the second argument is
    // read as a point, and a table there is reported as an error.
    if (nArgs == 2 && lua_istable(L, 2)) {
        if (!(args.error = GetArg(L, 1, pObject)))
            ReadDestinations(L, 2, destinations);
    } else {
        ZUB::Point* pPoint = nullptr;
        if (nArgs == 2)
            args = GetArgs(L, pObject, pPoint);
        else if (nArgs == 3)
            args = GetArgs(L, pObject, pPoint, e);
        else
            args = GetArgs(L, pObject, pPoint, e, f);
        if (!args.error)
            destinations.push_back(*pPoint);
    }
    if (args.error)
        return ReportAndReturnFalse(L, args.error);
    lua_pushboolean(
        L, StartObjectPath(pObject, GetObjectQueryPathfinder(ClassOf(pObject)), destinations, e, f));
    return 1;
}

// pf.FindPathSL(object, point).
int Lua_FindPathSL(lua_State* L)
{
    GameObject* pObject = nullptr;
    ZUB::Point* pPoint = nullptr;
    if (LuaArgs args = GetArgs(L, pObject, pPoint); args.error)
        return ReportAndReturnFalse(L, args.error);
    Realm* pRealm = CurrentRealm();
    // Without a realm a null pathfinder is passed on, which StartObjectPath treats as no path to
    // be had.
    lua_pushboolean(L, StartObjectPath(pObject, pRealm ? pRealm->GetStraightLinePF() : nullptr, {*pPoint}, 0, 0));
    return 1;
}

// pf.GetPath(object, destination [, outer [, inner]]) or
// pf.GetPath(start, a, b, c, d, destination [, outer [, inner]]).
int Lua_GetPath(lua_State* L)
{
    const int nArgs = lua_gettop(L);
    ZUB::Point start;
    PathQuery query;
    int nDest = 0;
    GameObject* pObject = nullptr;
    // The first argument decides the form. If it reads as an object, the object supplies the start
    // and the query and the destination is argument 2; otherwise a start point and four query
    // numbers come first and the destination is argument 6.
    if (GetArg(L, 1, pObject) == nullptr) {
        GetObjectQuery(pObject, start, query);
        nDest = 2;
    } else {
        ZUB::Point* pStart = nullptr;
        LuaArgs args = ReadArgs(L, pStart, query.m_nStepLength, query.m_nStepTime, query.m_nRadius,
                                query.m_nPFClass);
        if (args.error)
            return ReportAndReturnFalse(L, args.error);
        // These numbers come straight from the script, so the class range and a positive step
        // length are settled before a pathfinder sees them.
        if (!IsValidPFClass(query.m_nPFClass))
            return ReportAndReturnFalse(L, "pathfinding class outside 0..6");
        if (query.m_nStepLength <= 0)
            return ReportAndReturnFalse(L, "step length must be positive");
        start = *pStart;
        nDest = 6;
    }
    // Checked after the leading arguments, because the count needed, 2 or 6, depends on the form
    // they turned out to have.
    if (nArgs < nDest)
        return ReportAndReturnFalse(L, ArgCountError(L, nDest));
    std::vector<ZUB::Point> destinations;
    if (!ReadDestinations(L, nDest, destinations)) {
        ReportPointExpected(L, nDest);
        lua_pushboolean(L, false);
        return 1;
    }
    // The radii are optional and read by exact type: a value that is not a number, even a numeric
    // string, is passed over without an error. The inner radius is looked at only when the outer
    // one is a number.
    if (nArgs > nDest && lua_type(L, nDest + 1) == LUA_TNUMBER) {
        query.m_nOuterRadius = static_cast<int32_t>(lua_tointeger(L, nDest + 1));
        if (nArgs > nDest + 1 && lua_type(L, nDest + 2) == LUA_TNUMBER)
            query.m_nInnerRadius = static_cast<int32_t>(lua_tointeger(L, nDest + 2));
    }
    IPathfinder* pPathfinder = GetObjectQueryPathfinder(query.m_nPFClass);
    // The path lives for this call alone and is destroyed on return, after its points have been
    // copied into the Lua table; the path the object holds is not touched. Without a pathfinder or
    // a destination the pointer is null and the script gets an empty table.
    std::unique_ptr<IPath> pPath(
        pPathfinder && !destinations.empty()
            ? pPathfinder->FindPath(start, destinations.data(), destinations.data() + destinations.size(), query)
            : nullptr);
    return PushPathPoints(L, pPath.get());
}

// pf.ClearPath(object).
int Lua_ClearPath(lua_State* L)
{
    GameObject* pObject = nullptr;
    if (LuaArgs args = GetArgs(L, pObject); args.error) {
        LuaReportError(L, args.error);
        return 0;
    }
    // An object waiting for collection is left as it is; StartObjectPath keeps the same rule.
    if (pObject->GetFlags() & gofWaitingGC)
        return 0;
    // MakeExtension comes before SetPath here and in StartObjectPath; keep the two in this order.
    pObject->MakeExtension();
    pObject->SetPath(nullptr);
    return 0;
}

// pf.GetNextPoint(object): status, point, time; 4 alone; 4 and "no path
// started".
int Lua_GetNextPoint(lua_State* L)
{
    GameObject* pObject = nullptr;
    if (LuaArgs args = GetArgs(L, pObject); args.error) {
        LuaReportError(L, args.error);
        lua_pushinteger(L, kPFFailed);
        return 1;
    }
    IPath* pPath = pObject->GetPath();
    if (!pPath) {
        lua_pushinteger(L, kPFFailed);
        lua_pushstring(L, "no path started");
        return 2;
    }
    ZUB::Point next;
    int32_t nTime = 0;
    // With a destination-locking path the first call also places the marker, and 3 can come back
    // where 2 would. The time received is for the unscaled step: at an animation speed modifier of
    // 200, a step time of 500 is handed to the script as 250.
    const int nStatus = pPath->GetNextPoint(next, nTime);
    if (nStatus == kPFFailed) {
        lua_pushinteger(L, kPFFailed);
        return 1;
    }
    // The object's animation speed scales the step's time; the object keeps
    // its modifier positive, and a zero one leaves the time as it is.
    if (const int nModifier = pObject->GetAnimSpeedModifier(); nModifier > 0)
        nTime = static_cast<int32_t>(static_cast<int64_t>(nTime) * 100 / nModifier);
    lua_pushinteger(L, nStatus);
    PushPoint(L, next);
    lua_pushinteger(L, nTime);
    return 3;
}

// pf.GetPoint(object, index): the point or false; 4 on argument errors.
int Lua_GetPoint(lua_State* L)
{
    GameObject* pObject = nullptr;
    int nIndex = 0;
    if (LuaArgs args = GetArgs(L, pObject, nIndex); args.error) {
        LuaReportError(L, args.error);
        lua_pushinteger(L, kPFFailed);
        return 1;
    }
    const IPath* pPath = pObject->GetPath();
    // Script indices start at 1 and negative ones count from the end: with 5 points, 1 reads point
    // 0 and -1 reads point 4. Index 0 names no point. The invalid position stands for a missing
    // path as well as a missing point, and the test below turns both into false.
    ZUB::Point p = g_InvalidPos;
    if (pPath && nIndex != 0)
        p = pPath->GetPoint(nIndex > 0 ? nIndex - 1 : pPath->GetPointCount() + nIndex);
    if (p == g_InvalidPos) {
        lua_pushboolean(L, false);
        return 1;
    }
    return PushPoint(L, p);
}

// Stops at the first unit other than the excluded object.
class UnitEnumer final : public IMapEnum {
public:
    explicit UnitEnumer(GameObject* pExcluded) : m_pExcluded(pExcluded) {}
    int OnObject(GameObject* pObject) override
    {
        // A result of 1 lets the enumeration go on and 2 ends it, since one hit settles the
        // answer.
        if (pObject == m_pExcluded)
            return 1;
        m_bFound = true;
        return 2;
    }
    // The mask restricts the enumeration to units, which is why OnObject does not test for them
    // itself.
    uint32_t GetRequiredMask() override { return efUnit; }

    // Nothing resets this flag, so each circle needs a fresh enumerator, as the loop in
    // Lua_RespondCollision makes.
    bool m_bFound = false;

private:
    GameObject* m_pExcluded;
};

// pf.CheckCollision(object, point).
int Lua_CheckCollision(lua_State* L)
{
    GameObject* pObject = nullptr;
    ZUB::Point* pPoint = nullptr;
    if (LuaArgs args = GetArgs(L, pObject, pPoint); args.error)
        return ReportAndReturnFalse(L, args.error);
    Realm* pRealm = CurrentRealm();
    UnitEnumer enumer(pObject);
    // The object's own radius sizes the circle around the point. Without a realm or a map nothing
    // is enumerated and the answer is false.
    if (pRealm && pRealm->GetMap())
        pRealm->GetMap()->EnumCircle(*pPoint, pObject->GetRadius(), &enumer);
    lua_pushboolean(L, enumer.m_bFound);
    return 1;
}

// pf.GetCurrentPath(object).
int Lua_GetCurrentPath(lua_State* L)
{
    GameObject* pObject = nullptr;
    if (LuaArgs args = GetArgs(L, pObject); args.error) {
        LuaReportError(L, args.error);
        return 0;
    }
    return PushPathPoints(L, pObject->GetPath());
}

// pf.IsPathLonger(object, distance): true; or false and the length.
int Lua_IsPathLonger(lua_State* L)
{
    GameObject* pObject = nullptr;
    int nDistance = 0;
    if (LuaArgs args = GetArgs(L, pObject, nDistance); args.error) {
        LuaReportError(L, args.error);
        return 0;
    }
    const IPath* pPath = pObject->GetPath();
    // Without a path the answer is a lone false, with no length behind it.
    if (!pPath) {
        lua_pushboolean(L, false);
        return 1;
    }
    // Summed in 64 bits, so that many long segments cannot overflow the total.
    int64_t nSum = 0;
    const int n = pPath->GetPointCount();
    // Adds the segments from the destination backwards and stops as soon as the sum exceeds the
    // distance. With segments of 300 and 400 and a distance of 600, the answer is true before the
    // object's position is read.
    for (int i = n - 1; i > 0; --i) {
        nSum += pPath->GetPoint(i).Dist2D(pPath->GetPoint(i - 1));
        if (nSum > nDistance) {
            lua_pushboolean(L, true);
            return 1;
        }
    }
    // Point 0 is the path's current target, so the stretch from where the object stands to that
    // point is still missing from the sum.
    if (n > 0)
        nSum += pPath->GetPoint(0).Dist2D(PositionOf(pObject));
    if (nSum > nDistance) {
        lua_pushboolean(L, true);
        return 1;
    }
    // A path of exactly the given distance is not longer and ends here as well.
    lua_pushboolean(L, false);
    lua_pushnumber(L, static_cast<lua_Number>(nSum));
    return 2;
}

// ---------------------------------------------------------------------------
// Formation placement

// The reachability mask of a formation: 2R x 2R cells around the position,
// R from the extent's length.
std::unique_ptr<CellMask> FormationMask(const Terrain& terrain, const ZUB::Point& extent, const ZUB::Point& position,
                                        int32_t nPFClass)
{
    // An extent 3 by 4 cells in size has a length of 5 cells, so R is 6 and the mask asks for 12 x
    // 12 cells. The extra cell makes up for the rounding down of the division and keeps R at least
    // 1.
    const int64_t R = static_cast<int64_t>(Length2D(extent.x, extent.y)) / kPFCellSize + 1;
    // Cells outside the rectangle read as unmarked, so a slot that falls out of it counts as
    // unreachable.
    auto pMask = std::make_unique<CellMask>(position.x / kPFCellSize - R, position.y / kPFCellSize - R, 2 * R, 2 * R,
                                            false, &terrain);
    FloodFillReachableCells(terrain, position, nPFClass, *pMask);
    return pMask;
}

// Rotates the offsets in place. SinCosDeg gives sine and cosine scaled by 4096, which the division
// takes out again: at 90 degrees s is 4096 and c is 0, so (100, 0) becomes (0, 100).
void TurnOffsets(std::vector<ZUB::Point>& offsets, int32_t nAngle)
{
    int32_t s = 0, c = 0;
    ZUB::SinCosDeg(nAngle, s, c);
    for (ZUB::Point& o : offsets) {
        // Both old coordinates are copied before the first is overwritten, because the new y needs
        // the old x. The 64-bit copies also keep the products from overflowing.
        const int64_t x = o.x, y = o.y;
        o.x = static_cast<int32_t>((x * c - y * s) / 4096);
        o.y = static_cast<int32_t>((x * s + y * c) / 4096);
    }
}

ZUB::Point AddXY(const ZUB::Point& a, const ZUB::Point& b)
{
    // The height is a's own, not a sum, and is dropped unless both points have one.
    const int32_t z = a.HasZ() && b.HasZ() ? a.z : ZUB::kNoZ;
    // Added as unsigned numbers, which wrap: signed overflow would be undefined, and script
    // coordinates may lie near the limits.
    return ZUB::Point(static_cast<int32_t>(static_cast<uint32_t>(a.x) + static_cast<uint32_t>(b.x)),
                      static_cast<int32_t>(static_cast<uint32_t>(a.y) + static_cast<uint32_t>(b.y)), z);
}

// The candidate centre scoring best over the offsets; the position when
// none scores above 0.
ZUB::Point ChooseCentre(const CellMask& mask, const std::vector<ZUB::Point>& offsets, const ZUB::Point& extent,
                        const ZUB::Point& position, int32_t nAngle)
{
    // D is the extent's y side turned by the formation's angle. The candidates lie on the line
    // along it through the position, a quarter and a half of that side to either direction.
    const ZUB::Point D = ZUB::RotateZ(ZUB::Point(0, extent.y), nAngle);
    const ZUB::Point candidates[5] = {position, position + D / 4, position + D / 2, position - D / 4,
                                      position - D / 2};
    // Matched to the candidates by index: the position itself counts in full, a quarter away 80
    // percent, a half away 60 percent.
    static constexpr int kWeights[5] = {100, 80, 60, 80, 60};
    ZUB::Point best = position;
    int64_t nBest = 0;
    for (int i = 0; i < 5; ++i) {
        int64_t nScore = 0;
        for (const ZUB::Point& o : offsets)
            nScore += mask.TestPoint(AddXY(candidates[i], o)) ? 1 : -1;
        // With 10 offsets of which 7 are marked, the position scores 7 - 3 = 4. A candidate half a
        // side away with all 10 marked scores 10, weighted to 6, and wins.
        const int64_t nWeighted = kWeights[i] * nScore / 100;
        // The strict comparison gives a tie to the earlier candidate, so the position is left only
        // for a better score.
        if (nWeighted > nBest) {
            nBest = nWeighted;
            best = candidates[i];
        }
    }
    return best;
}

// points and distances run parallel to the offsets, not to the objects: entries beyond the last
// object stay (0, 0) and 0. nAverage is a divisor in SpeedFactors and must not be 0.
struct Samples {
    std::vector<ZUB::Point> points;
    std::vector<uint32_t> distances;
    uint32_t nAverage = 1;
};

// Every object's farthest reachable point towards its slot; the average
// distance (at least 1).
Samples CollectReachableSamples(const std::vector<GameObject*>& objects, const std::vector<ZUB::Point>& offsets,
                                const ZUB::Point& centre, int32_t nTurn, const ZUB::Point& position,
                                const CellMask& mask)
{
    Samples s;
    s.points.assign(offsets.size(), ZUB::Point(0, 0));
    s.distances.assign(offsets.size(), 0);
    // Indexes the offsets by object, which relies on ReadFormation having refused a list with
    // fewer offsets than objects.
    for (size_t i = 0; i < objects.size(); ++i) {
        // The offsets already carry the formation's angle, so nTurn is a further turn on top of
        // it.
        const ZUB::Point o = nTurn != 0 ? ZUB::RotateZ(offsets[i], nTurn) : offsets[i];
        const ZUB::Point target = AddXY(centre, o);
        const ZUB::Point p = LastMarkedPointOnSegment(position, target, mask);
        const ZUB::Point own = PositionOf(objects[i]);
        // LastMarkedPointOnSegment can fall back to the position even when that is unmarked, so
        // the result is tested again; the object then keeps the place where it stands.
        s.points[i] = mask.TestPoint(p) ? p : own;
        s.distances[i] = Length2D(static_cast<int64_t>(own.x) - p.x, static_cast<int64_t>(own.y) - p.y);
    }
    // The caller has at least one offset per object and one object.
    uint64_t nSum = 0;
    for (uint32_t d : s.distances)
        nSum += d;
    s.nAverage = static_cast<uint32_t>(std::clamp<uint64_t>(nSum / offsets.size(), 1, UINT32_MAX));
    return s;
}

// Percentages of the average distance, held between 50 and 150. With an average of 200, a distance
// of 300 gives 150, 600 is cut from 300 to 150 and 60 is raised from 30 to 50. An object already
// at its point gets 100 instead of the lower limit. Entries without an object stay 0.
std::vector<int> SpeedFactors(const Samples& s, size_t nObjects)
{
    std::vector<int> factors(s.distances.size(), 0);
    for (size_t i = 0; i < nObjects; ++i) {
        const uint64_t d = s.distances[i];
        factors[i] = d == 0 ? 100 : static_cast<int>(std::clamp<uint64_t>(d * 100 / s.nAverage, 50, 150));
    }
    return factors;
}

// The common arguments of the PlaceSample functions.
struct Formation {
    std::vector<GameObject*> objects;
    // Takes up the script's second argument, which no placement mode looks at.
    int nIgnored = 0;
    std::vector<ZUB::Point> offsets;
    ZUB::Point* pExtent = nullptr;
    ZUB::Point* pPosition = nullptr;
    int nAngle = 0;
};

// Reads and checks the arguments; false (after the report) on an error.
bool ReadFormation(lua_State* L, Formation& f, const Terrain*& pTerrain)
{
    LuaArgs args = GetArgs(L, f.objects, f.nIgnored, f.offsets, f.pExtent, f.pPosition, f.nAngle);
    const char* szError = args.error;
    Realm* pRealm = CurrentRealm();
    pTerrain = pRealm ? pRealm->GetTerrain() : nullptr;
    // The first error found is the one reported. This size check is what allows offsets to be
    // indexed by object later on.
    if (!szError && f.offsets.size() < f.objects.size())
        szError = "fewer offsets than objects";
    else if (!szError && !pTerrain)
        szError = "no realm";
    if (szError)
        LuaReportError(L, szError);
    return szError == nullptr;
}

// kOne places the formation as given, kTwo also tries it turned by 180 degrees, and kFour by 90
// and 270 as well.
enum class PlaceMode { kTwo, kFour, kOne };

int PlaceSampleCommon(lua_State* L, PlaceMode mode)
{
    Formation f;
    const Terrain* pTerrain = nullptr;
    if (!ReadFormation(L, f, pTerrain)) {
        lua_pushboolean(L, false);
        return 1;
    }
    // No objects means no results at all. It also keeps the access to the first object and the
    // division by the number of offsets valid.
    if (f.objects.empty())
        return 0;
    // One mask serves the whole formation, so one class has to stand for all its objects: the
    // first object's, or class 0 in the four-angle mode.
    const int32_t nClass = mode == PlaceMode::kFour ? 0 : ClassOf(f.objects[0]);
    TurnOffsets(f.offsets, f.nAngle);
    const std::unique_ptr<CellMask> pMask = FormationMask(*pTerrain, *f.pExtent, *f.pPosition, nClass);
    // The centre is chosen once, for the formation without a further turn, and all the turns tried
    // below share it and the mask.
    const ZUB::Point centre = ChooseCentre(*pMask, f.offsets, *f.pExtent, *f.pPosition, f.nAngle);
    auto collect = [&](int32_t nTurn) {
        return CollectReachableSamples(f.objects, f.offsets, centre, nTurn, *f.pPosition, *pMask);
    };

    Samples buffers[2];
    int nWinner = 0;
    buffers[0] = collect(0);
    if (mode != PlaceMode::kOne) {
        buffers[1] = collect(180);
        // The smaller average distance wins; when 0 and 180 degrees are equal, the turned
        // formation is taken.
        nWinner = buffers[0].nAverage >= buffers[1].nAverage ? 1 : 0;
        if (mode == PlaceMode::kFour) {
            // Each further angle replaces the loser so far; ties keep the
            // earlier result.
            for (int32_t nTurn : {90, 270}) {
                // For averages of 300, 200, 250 and 150 at 0, 180, 90 and 270 degrees, slot 1
                // leads first. The 250 overwrites slot 0 and loses, then the 150 overwrites slot 0
                // and wins, so the result ends in slot 0.
                Samples next = collect(nTurn);
                const int nLoser = 1 - nWinner;
                const bool bNextWins = next.nAverage < buffers[nWinner].nAverage;
                buffers[nLoser] = std::move(next);
                if (bNextWins)
                    nWinner = nLoser;
            }
        }
    }
    const Samples& winner = buffers[nWinner];
    PushPointVector(L, winner.points);
    PushIntVector(L, SpeedFactors(winner, f.objects.size()));
    if (mode == PlaceMode::kOne)
        return 2;
    // This is the index of the winning buffer, 0 or 1, not an angle. In the two-angle mode 0
    // stands for the formation as given and 1 for the one turned by 180 degrees.
    lua_pushinteger(L, nWinner);
    return 3;
}

int Lua_PlaceSample(lua_State* L) { return PlaceSampleCommon(L, PlaceMode::kTwo); }
int Lua_PlaceSample2(lua_State* L) { return PlaceSampleCommon(L, PlaceMode::kFour); }
int Lua_PlaceSample3(lua_State* L) { return PlaceSampleCommon(L, PlaceMode::kOne); }

// pf.PlaceSamplePreview(object, offsets, extent, position, angle): where the
// units the object's script table lists in "units" would stand, for class
// 0. An entry of "units" that does not name a live object gets (0, 0, no
// height): only what the object table's reader accepts is read as an
// object.
int Lua_PlaceSamplePreview(lua_State* L)
{
    GameObject* pObject = nullptr;
    std::vector<ZUB::Point> offsets;
    ZUB::Point* pExtent = nullptr;
    ZUB::Point* pPosition = nullptr;
    int nAngle = 0;
    const char* szError = GetArgs(L, pObject, offsets, pExtent, pPosition, nAngle).error;
    Realm* pRealm = CurrentRealm();
    const Terrain* pTerrain = pRealm ? pRealm->GetTerrain() : nullptr;
    if (!szError && !pTerrain)
        szError = "no realm";
    if (szError) {
        LuaReportError(L, szError);
        lua_pushboolean(L, false);
        return 1;
    }
    TurnOffsets(offsets, nAngle);
    const std::unique_ptr<CellMask> pMask = FormationMask(*pTerrain, *pExtent, *pPosition, 0);
    const ZUB::Point centre = ChooseCentre(*pMask, offsets, *pExtent, *pPosition, nAngle);
    // The stack height before the object table is pushed; the exits below restore it so that no
    // table or list entry is left among the results.
    const int nTop = lua_gettop(L);
    PushLuaObject(L, pObject);
    if (!lua_istable(L, -1)) {
        lua_settop(L, nTop);
        return 0;
    }
    lua_getfield(L, -1, "units");
    const int nUnits = lua_gettop(L);
    if (!lua_istable(L, nUnits)) {
        lua_settop(L, nTop);
        return 0;
    }
    const size_t nCount = lua_objlen(L, nUnits);
    // Checked before the loop, which indexes the offsets by unit.
    if (offsets.size() < nCount) {
        lua_settop(L, nTop);
        LuaReportError(L, "fewer offsets than units");
        lua_pushboolean(L, false);
        return 1;
    }
    std::vector<ZUB::Point> points(nCount, ZUB::Point(0, 0));
    for (size_t i = 0; i < nCount; ++i) {
        lua_rawgeti(L, nUnits, static_cast<int>(i + 1));
        GameObject* pUnit = ObjectOfTable(L, -1);
        lua_pop(L, 1);
        if (!pUnit)
            continue;
        // The same rule as in CollectReachableSamples without a further turn: back from the slot
        // to the last marked cell, or the unit's own place when that leads to no marked one.
        const ZUB::Point p = LastMarkedPointOnSegment(*pPosition, AddXY(centre, offsets[i]), *pMask);
        points[i] = pMask->TestPoint(p) ? p : PositionOf(pUnit);
    }
    lua_settop(L, nTop);
    return PushPointVector(L, points);
}

// pf.FilterReachable(point, points, margin).
int Lua_FilterReachable(lua_State* L)
{
    ZUB::Point* pPoint = nullptr;
    std::vector<ZUB::Point> points;
    int nMargin = 0;
    Realm* pRealm = CurrentRealm();
    const Terrain* pTerrain = pRealm ? pRealm->GetTerrain() : nullptr;
    LuaArgs args = GetArgs(L, pPoint, points, nMargin);
    if (!args.error && !pTerrain)
        args.error = "no realm";
    if (args.error) {
        LuaReportError(L, args.error);
        // An error still yields a table, so that the script can go through the result without a
        // test.
        lua_newtable(L);
        return 1;
    }
    // The bounding box starts from the start point itself, so the flood's first cell lies in the
    // mask even when the list is empty.
    int64_t nMinX = pPoint->x, nMinY = pPoint->y, nMaxX = pPoint->x, nMaxY = pPoint->y;
    for (const ZUB::Point& p : points) {
        nMinX = std::min<int64_t>(nMinX, p.x);
        nMinY = std::min<int64_t>(nMinY, p.y);
        nMaxX = std::max<int64_t>(nMaxX, p.x);
        nMaxY = std::max<int64_t>(nMaxY, p.y);
    }
    // The margin gives the flood room to go around obstacles outside the box; a point reached only
    // by a wider detour is dropped. With points spanning 10 cells and a margin of 2 cells, M is 3
    // cells and the mask is 16 cells wide.
    const int64_t M = static_cast<int64_t>(nMargin) + kPFCellSize;
    CellMask mask((nMinX - M) / kPFCellSize, (nMinY - M) / kPFCellSize, (nMaxX - nMinX + 2 * M) / kPFCellSize,
                  (nMaxY - nMinY + 2 * M) / kPFCellSize, false, pTerrain);
    FloodFillReachableCells(*pTerrain, *pPoint, 0, mask);
    // Points keep their order and duplicates stay. When the start is off the world or impassable,
    // the flood marks nothing and the list comes back empty.
    std::vector<ZUB::Point> reachable;
    for (const ZUB::Point& p : points)
        if (mask.TestPoint(p))
            reachable.push_back(p);
    return PushPointVector(L, reachable);
}

// pf.RespondCollision(object, point): true and a free spot beside the
// point, or the point itself.
int Lua_RespondCollision(lua_State* L)
{
    GameObject* pObject = nullptr;
    ZUB::Point* pTarget = nullptr;
    if (LuaArgs args = GetArgs(L, pObject, pTarget); args.error)
        return ReportAndReturnFalse(L, args.error);
    const ZUB::Point T = *pTarget;
    Realm* pRealm = CurrentRealm();
    const Terrain* pTerrain = pRealm ? pRealm->GetTerrain() : nullptr;
    if (pTerrain) {
        const ZUB::Point pos = PositionOf(pObject);
        const int32_t r = pObject->GetRadius();
        const int nMode = PassModeOf(ClassOf(pObject));
        const ZUB::Point d = T - pos;
        // S is the direction from the object to the point turned by a right angle, so the spots
        // tried lie to the two sides of its approach.
        ZUB::Point S(d.y, -d.x, 0);
        // The length is the radius plus two thirds of it: for a radius of 30 it is 30 + 20 = 50.
        S.SetLen(static_cast<int32_t>(static_cast<int64_t>(r) + (2 * static_cast<int64_t>(r)) / 3));
        const ZUB::Point half(S.x / 2, S.y / 2, 0);
        const ZUB::Point threeHalves(static_cast<int32_t>(static_cast<int64_t>(S.x) * 3 / 2),
                                     static_cast<int32_t>(static_cast<int64_t>(S.y) * 3 / 2), 0);
        // The order is the preference, since the first spot that fits is returned. For a radius of
        // 30 these lie about 50 to either side, then 25, then 75.
        const ZUB::Point offsets[6] = {S, ZUB::Point(-S.x, -S.y, 0), half, ZUB::Point(-half.x, -half.y, 0),
                                       threeHalves, ZUB::Point(-threeHalves.x, -threeHalves.y, 0)};
        for (const ZUB::Point& o : offsets) {
            const ZUB::Point c(static_cast<int32_t>(static_cast<int64_t>(T.x) + o.x),
                               static_cast<int32_t>(static_cast<int64_t>(T.y) + o.y), T.z);
            // The point comes from the script and may lie anywhere, so the world's bounds are
            // tested before the passability lookup.
            if (c.x < 0 || c.y < 0 || c.x >= pTerrain->GetWorldWidth() || c.y >= pTerrain->GetWorldHeight() ||
                !pTerrain->IsPassable(nMode, c))
                continue;
            UnitEnumer enumer(pObject);
            if (pRealm->GetMap())
                pRealm->GetMap()->EnumCircle(c, r, &enumer);
            // Without a map nothing can be found, and the first passable spot is taken.
            if (!enumer.m_bFound) {
                lua_pushboolean(L, true);
                PushPoint(L, c);
                return 2;
            }
        }
    }
    // Reached without terrain or when none of the six spots fits; the first result is true here
    // too.
    lua_pushboolean(L, true);
    PushPoint(L, T);
    return 2;
}

// The pair of null pointers ends the list, as the Lua library's lists of functions require; new
// entries go before it.
const luaL_Reg s_aPathfindingFunctions[] = {
    {"FilterReachable", Lua_FilterReachable},
    {"GetPath", Lua_GetPath},
    {"FindPath", Lua_FindPath},
    {"FindPathSL", Lua_FindPathSL},
    {"ClearPath", Lua_ClearPath},
    {"GetNextPoint", Lua_GetNextPoint},
    {"GetPoint", Lua_GetPoint},
    {"CheckCollision", Lua_CheckCollision},
    {"RespondCollision", Lua_RespondCollision},
    {"PlaceSample", Lua_PlaceSample},
    {"PlaceSample2", Lua_PlaceSample2},
    {"PlaceSample3", Lua_PlaceSample3},
    {"PlaceSamplePreview", Lua_PlaceSamplePreview},
    {"GetCurrentPath", Lua_GetCurrentPath},
    {"IsPathLonger", Lua_IsPathLonger},
    {nullptr, nullptr},
};

} // namespace

// ---------------------------------------------------------------------------

int RegisterPathfindingLua(lua_State* L)
{
    RegisterLuaFunctions(L, "pf", s_aPathfindingFunctions);
    // Names for the status numbers that GetNextPoint hands to scripts.
    SetConstInt(L, "pfNotStarted", kPFNotStarted);
    SetConstInt(L, "pfInProgress", kPFInProgress);
    SetConstInt(L, "pfFinished", kPFFinished);
    SetConstInt(L, "pfDestLocked", kPFDestLocked);
    SetConstInt(L, "pfFailed", kPFFailed);
    return 0;
}

void GetObjectQuery(GameObject* pObject, ZUB::Point& start, PathQuery& query)
{
    start = PositionOf(pObject);
    const Entity* pEntity = pObject->GetEntity();
    // Without an entity the step is -1, and scaling can turn that into 0: -1 * 50 / 100 is 0. A
    // missing step therefore shows as 0 or less, which is what StartObjectPath tests for.
    const int64_t nStep = pEntity ? pEntity->GetStepLength(pObject->GetState()) : -1;
    query.m_nStepLength = static_cast<int32_t>(nStep * pObject->GetAnimSpeedModifier() / 100);
    query.m_nStepTime = pEntity ? pEntity->GetStateAnimDuration(pObject->GetState()) : 0;
    query.m_nRadius = pObject->GetRadius();
    query.m_nPFClass = ClassOf(pObject);
    // An object has no radii of its own for the destination; callers that were given some fill
    // them in afterwards.
    query.m_nOuterRadius = query.m_nInnerRadius = 0;
}

IPathfinder* GetObjectQueryPathfinder(int32_t nPFClass)
{
    Realm* pRealm = CurrentRealm();
    if (!pRealm)
        return nullptr;
    IPathfinder* pAStar = pRealm->GetAStarPF();
    Realm* pData = pAStar ? pAStar->GetData() : nullptr;
    const PathfindConfig* pConfig = pData ? pData->GetPathfindConfig() : nullptr;
    // The class is checked before it indexes the config's classes. If any of these conditions
    // fails, the plain grid pathfinder is used, which may itself be null.
    if (pConfig && IsValidPFClass(nPFClass) && pConfig->classes[nPFClass].destlock && pRealm->GetDestlockPF())
        return pRealm->GetDestlockPF();
    return pAStar;
}

bool StartObjectPath(GameObject* pObject, IPathfinder* pPathfinder, const std::vector<ZUB::Point>& destinations,
                     int32_t nOuterRadius, int32_t nInnerRadius)
{
    ZUB::Point start;
    PathQuery query;
    GetObjectQuery(pObject, start, query);
    if (query.m_nStepLength <= 0)
        query.m_nStepLength = 120;
    if (query.m_nStepTime <= 0)
        query.m_nStepTime = 500;
    query.m_nOuterRadius = nOuterRadius;
    query.m_nInnerRadius = nInnerRadius;

    // A repeated order with the same data keeps the path already in progress instead of starting
    // over. The object has to stand at the path's position, where height is ignored, and the step,
    // radii, class and destinations have to agree.
    if (IPath* pCurrent = pObject->GetPath(); pCurrent && pCurrent->GetStatus() == kPFInProgress) {
        const ZUB::Point at = pCurrent->GetPosition();
        int32_t a = 0, b = 0, c = 0, d = 0;
        pCurrent->GetQueryParams(a, b, c, d);
        const ZUB::Point* pBegin = nullptr;
        const ZUB::Point* pEnd = nullptr;
        pCurrent->GetDestinations(pBegin, pEnd);
        if (at.x == start.x && at.y == start.y && a == query.m_nStepLength && b == query.m_nStepTime &&
            c == query.m_nRadius && d == query.m_nPFClass && pCurrent->GetOuterRadius() == nOuterRadius &&
            pCurrent->GetInnerRadius() == nInnerRadius &&
            static_cast<size_t>(pEnd - pBegin) == destinations.size()) {
            auto byXYZ = [](const ZUB::Point& p, const ZUB::Point& q) {
                return p.x != q.x ? p.x < q.x : p.y != q.y ? p.y < q.y : p.z < q.z;
            };
            // Sorted copies are compared, so the order of the destinations does not matter: A, B
            // matches B, A. Repeated points still count, and the path's own list stays as it is.
            std::vector<ZUB::Point> held(pBegin, pEnd), given = destinations;
            std::stable_sort(held.begin(), held.end(), byXYZ);
            std::stable_sort(given.begin(), given.end(), byXYZ);
            if (held == given)
                return true;
        }
    }
    // An object waiting for collection gets no path. The search still runs for the return value,
    // and its path is deleted at the end.
    const bool bWaiting = (pObject->GetFlags() & gofWaitingGC) != 0;
    if (!bWaiting) {
        pObject->MakeExtension();
        // The object gives up its old path before the search, so a search that finds nothing
        // leaves it without one.
        pObject->SetPath(nullptr);
    }
    IPath* pPath = pPathfinder && !destinations.empty()
                       ? pPathfinder->FindPath(start, destinations.data(), destinations.data() + destinations.size(),
                                               query)
                       : nullptr;
    // Noted before the path may be deleted below, so that the return value does not depend on a
    // dead pointer.
    const bool bMade = pPath != nullptr;
    if (bWaiting)
        delete pPath;
    else
        pObject->SetPath(pPath);
    return bMade;
}

// ---------------------------------------------------------------------------
// Cell masks

CellMask::CellMask(int64_t nOriginX, int64_t nOriginY, int64_t nWidth, int64_t nHeight, bool bOutside,
                   const Terrain* pTerrain)
    : m_bOutside(bOutside)
{
    // Clipped to the cell grid, in 64 bits: script extents and margins can
    // ask for any rectangle.
    const int64_t nGridW = pTerrain ? pTerrain->GetPassWidth() : 0;
    const int64_t nGridH = pTerrain ? pTerrain->GetPassHeight() : 0;
    // Both corners are clamped, not the size. On a grid 100 cells wide, an origin of -5 with a
    // width of 20 gives x0 = 0 and x1 = 15, so 15 cells remain; an origin of 120 gives 100 for
    // both and an empty mask. Without terrain the grid, and so the mask, is empty.
    const int64_t x0 = std::clamp<int64_t>(nOriginX, 0, nGridW), y0 = std::clamp<int64_t>(nOriginY, 0, nGridH);
    const int64_t x1 = std::clamp<int64_t>(nOriginX + std::max<int64_t>(nWidth, 0), 0, nGridW);
    const int64_t y1 = std::clamp<int64_t>(nOriginY + std::max<int64_t>(nHeight, 0), 0, nGridH);
    m_nOriginX = static_cast<int32_t>(x0);
    m_nOriginY = static_cast<int32_t>(y0);
    m_nWidth = static_cast<int32_t>(std::max<int64_t>(x1 - x0, 0));
    m_nHeight = static_cast<int32_t>(std::max<int64_t>(y1 - y0, 0));
    // One bit per cell, each row starting on a new byte: 20 cells take 20 / 8 + 1 = 3 bytes. Test
    // and Set have to use the same layout.
    m_nRowBytes = m_nWidth / 8 + 1;
    m_Bits.assign(static_cast<size_t>(m_nRowBytes) * static_cast<size_t>(m_nHeight), 0);
}

// Takes grid coordinates, not ones relative to the mask. Column 11 of a row is bit 3 of that row's
// byte 1. Outside the rectangle the answer is the one fixed at construction: false for
// reachability, true for the flood's visited cells.
bool CellMask::Test(int64_t x, int64_t y) const
{
    x -= m_nOriginX;
    y -= m_nOriginY;
    if (x < 0 || y < 0 || x >= m_nWidth || y >= m_nHeight)
        return m_bOutside;
    return (m_Bits[static_cast<size_t>(y) * m_nRowBytes + static_cast<size_t>(x) / 8] >> (x % 8)) & 1;
}

// A cell outside the rectangle is ignored and gives false, so callers need not clip first.
bool CellMask::Set(int64_t x, int64_t y)
{
    x -= m_nOriginX;
    y -= m_nOriginY;
    if (x < 0 || y < 0 || x >= m_nWidth || y >= m_nHeight)
        return false;
    m_Bits[static_cast<size_t>(y) * m_nRowBytes + static_cast<size_t>(x) / 8] |= static_cast<uint8_t>(1u << (x % 8));
    return true;
}

ZUB::Point LastMarkedPointOnSegment(const ZUB::Point& start, const ZUB::Point& end, const CellMask& mask)
{
    // In 64 bits: script points can lie any distance apart.
    const int64_t vx = static_cast<int64_t>(end.x) - start.x, vy = static_cast<int64_t>(end.y) - start.y;
    // Heights count towards the length only when both ends have one.
    const bool bHeight = start.HasZ() && end.HasZ();
    const int64_t vz = bHeight ? static_cast<int64_t>(end.z) - start.z : 0;
    const int64_t nLen = static_cast<int64_t>(SquareRoot(vx, vy, vz));
    int64_t n = nLen;
    // Points farther from start than every cell of the mask cannot be set:
    // skip them whole steps at a time, so a far target costs nothing.
    const int64_t nX0 = static_cast<int64_t>(mask.GetOriginX()) * kPFCellSize - start.x;
    const int64_t nY0 = static_cast<int64_t>(mask.GetOriginY()) * kPFCellSize - start.y;
    const int64_t nX1 = nX0 + static_cast<int64_t>(mask.GetWidth()) * kPFCellSize;
    const int64_t nY1 = nY0 + static_cast<int64_t>(mask.GetHeight()) * kPFCellSize;
    // The far corner of the mask per axis, seen from start; no cell of the mask lies farther away
    // than the two combined.
    const int64_t nFarX = std::max(std::abs(nX0), std::abs(nX1)), nFarY = std::max(std::abs(nY0), std::abs(nY1));
    // Heights change the length but not the cell: the reach grows with them.
    const int64_t nReach = static_cast<int64_t>(SquareRoot(nFarX, nFarY, vz)) + kPFCellSize;
    // Whole cell steps are taken off, so the points still tested are the same ones a full walk
    // would reach. A target 100 cells away with a reach of 10 cells starts the walk at 10.
    if (n > nReach)
        n -= (n - nReach) / kPFCellSize * kPFCellSize;
    for (;;) {
        // start + v scaled to n; a zero vector scales to (0, n).
        ZUB::Point p = start;
        // Keeps the division below from dividing by zero when start and end coincide. In both
        // branches p keeps the height of start.
        if (nLen == 0) {
            p.y = static_cast<int32_t>(start.y + n);
        } else {
            p.x = static_cast<int32_t>(start.x + vx * n / nLen);
            p.y = static_cast<int32_t>(start.y + vy * n / nLen);
        }
        if (mask.TestPoint(p))
            return p;
        // Start is returned here without a test of its cell, so callers that need a marked point
        // test the result. For a length of 2.5 cells the walk tests 2.5, 1.5 and 0.5 cells and
        // then gives up.
        if (n <= kPFCellSize)
            return start;
        n -= kPFCellSize;
    }
}

// Marks the cells that can be reached from the point through passable neighbours within the mask's
// rectangle. A start off the world or on an impassable cell leaves the mask as it was.
void FloodFillReachableCells(const Terrain& terrain, const ZUB::Point& point, int32_t nPFClass, CellMask& mask)
{
    if (point.x < 0 || point.y < 0 || point.x >= terrain.GetWorldWidth() || point.y >= terrain.GetWorldHeight())
        return;
    const int nMode = PassModeOf(nPFClass);
    const PFCell first = PointToPFCell(point);
    if (!terrain.IsPassableCell(nMode, first.x, first.y))
        return;
    // Cells outside the visited mask count as visited, which keeps the
    // flood inside the rectangle.
    CellMask visited(mask.GetOriginX(), mask.GetOriginY(), mask.GetWidth(), mask.GetHeight(), true, &terrain);
    std::deque<PFCell> queue{first};
    visited.Set(first.x, first.y);
    // A cell is marked visited as soon as it is looked at, passable or not, so it is queued at
    // most once and its passability is looked up once. The visited test also comes first to stop
    // at the rectangle, which is clipped to the grid, before the terrain is asked.
    auto visit = [&](int64_t x, int64_t y) {
        if (visited.Test(x, y))
            return;
        if (terrain.IsPassableCell(nMode, static_cast<int>(x), static_cast<int>(y)))
            queue.emplace_back(static_cast<int32_t>(x), static_cast<int32_t>(y));
        visited.Set(x, y);
    };
    while (!queue.empty()) {
        const PFCell c = queue.front();
        queue.pop_front();
        mask.Set(c.x, c.y);
        // Spreads to the four side neighbours and not diagonally, so two areas that touch only at
        // a corner stay separate.
        visit(c.x, static_cast<int64_t>(c.y) - 1);
        visit(static_cast<int64_t>(c.x) + 1, c.y);
        visit(c.x, static_cast<int64_t>(c.y) + 1);
        visit(static_cast<int64_t>(c.x) - 1, c.y);
    }
}

} // namespace ZOK
