// Flocking steps, target choice and attack points for the scripts' units
// ("game"). The flocking steps work in integer point arithmetic, where a
// missing height survives every operation. Distances are compared as 64-bit
// squares, so units far apart or crowded by attackers rank correctly.
#include <algorithm>
#include <climits>

#include "ZOK/lua/luaBase.h"
#include "ZOK/lua/luaPoint.h"
#include "ZOK/objects/geEntity.h"
#include "ZOK/objects/geObject.h"
#include "ZOK/objects/gePlace.h"
#include "ZOK/objects/luaConstruction.h"
#include "ZOK/objects/luaGameObject.h"
#include "ZOK/pathfinding/pfDestlock.h"
#include "ZUB/core/crAngle.h"
#include "gePlaceInternal.h"

namespace ZOK {

using ZUB::kNoZ;
using ZUB::Point;

namespace {

// Attackers a melee target takes before others are preferred.
constexpr int kMeleeCrowd = 6;
// Each attacker already on a target counts like this squared distance,
// times the number of attackers.
constexpr int64_t kCrowdPenalty = 250000;

// The own point is taken out of the sum before dividing, so the result is the mean of the other
// count - 1 boids. A sum of (300, 0), an own point of (60, 0) and a count of 4 give (240, 0) / 3 =
// (80, 0).
int CalculateOtherBoidsAverage(lua_State* L)
{
    Point* pSum = nullptr;
    Point* pOwn = nullptr;
    int nCount = 0;
    if (BadCall(GetArgs(L, pSum, pOwn, nCount)))
        return 0;
    // count - 1 of 0 gives (0, 0, none).
    return PushPoint(L, (*pSum - *pOwn) / Wrap(int64_t{nCount} - 1));
}

// Adds one steering step to the velocity through pVelocity and returns nothing to the script. The
// step is the way to the target divided by nDivisor, cut to nMaxLength: a target 1000 away with
// divisor 10 gives 100, which a limit of 60 shortens to 60.
int UpdateVelocityTowardsTarget(lua_State* L)
{
    Point* pVelocity = nullptr;
    Point* pTarget = nullptr;
    Point* pPosition = nullptr;
    int nDivisor = 0, nMaxLength = 0;
    if (BadCall(GetArgs(L, pVelocity, pTarget, pPosition, nDivisor, nMaxLength)))
        return 0;
    Point step = (*pTarget - *pPosition) / nDivisor;
    if (step.Len2() > static_cast<uint64_t>(int64_t{nMaxLength} * nMaxLength))
        step.SetLen(nMaxLength);
    *pVelocity += step;
    return 0;
}

// The field of the table at nIndex: a boolean that is false.
bool IsFalseField(lua_State* L, int nIndex, const char* szName)
{
    // A missing field reads as nil and does not count as false, so callers that need false reject
    // entries lacking the field. lua_getfield follows __index, so an inherited value counts.
    lua_getfield(L, nIndex, szName);
    const bool bFalse = lua_type(L, -1) == LUA_TBOOLEAN && !lua_toboolean(L, -1);
    lua_pop(L, 1);
    return bFalse;
}

int NumberField(lua_State* L, int nIndex, const char* szName)
{
    lua_getfield(L, nIndex, szName);
    // The type test keeps numeric strings out: they give 0, as a missing field does.
    const int n = lua_type(L, -1) == LUA_TNUMBER ? static_cast<int>(lua_tointeger(L, -1)) : 0;
    lua_pop(L, 1);
    return n;
}

// Picks the unit with the lowest key, squared distance plus crowd penalty, and returns its table
// and its distance. Melee attackers may stop early at a unit in reach. When no unit qualifies
// nothing is returned.
int CalcBestTarget(lua_State* L)
{
    GameObject* pAttacker = nullptr;
    GameObject* pGroup = nullptr;
    bool bRanged = false;
    int nReach = 0;
    if (BadCall(GetArgs(L, pAttacker, pGroup, bRanged, nReach)))
        return 0;
    const Point a = pAttacker->GetLuaMemberPoint("sim_pos");
    const int nTop = pGroup->GetLuaMember("units");
    // GetLuaMember answers the stack top from before its push, so an unchanged top means it pushed
    // nothing.
    if (lua_gettop(L) == nTop || !lua_istable(L, -1)) {
        lua_settop(L, nTop);
        return 0;
    }
    const int nUnits = lua_gettop(L);
    int nBest = 0;
    uint64_t nBestKey = UINT64_MAX;
    int64_t nBestDist2 = 0;
    const int n = static_cast<int>(lua_objlen(L, nUnits));
    for (int i = 1; i <= n; ++i) {
        lua_rawgeti(L, nUnits, i);
        // An absolute index, since the field reads below push values above the entry.
        const int nEntry = lua_gettop(L);
        // The unit's object through the checked reader: a forged or released
        // pointer leaves the unit out.
        GameObject* pUnit = lua_istable(L, nEntry) ? ObjectOfTable(L, nEntry) : nullptr;
        if (!pUnit || !IsFalseField(L, nEntry, "dead") || !IsFalseField(L, nEntry, "holder")) {
            lua_pop(L, 1);
            continue;
        }
        lua_getfield(L, nEntry, "sim_pos");
        const Point* pPos = static_cast<const Point*>(ToUserdataOfType(L, -1, kLuaPointMetatableKey));
        // The point is copied before the pop, because pPos points into a userdata owned by Lua.
        const Point p = pPos ? *pPos : Point();
        lua_pop(L, 1);
        if (!pPos) {
            lua_pop(L, 1);
            continue;
        }
        const int64_t dx = int64_t{a.x} - p.x, dy = int64_t{a.y} - p.y;
        const int64_t d2 = dx * dx + dy * dy;
        // The penalty can only raise a key, so a unit whose bare distance already reaches the best
        // key is dropped before its attackers are read. On a tie the earlier unit stays.
        if (static_cast<uint64_t>(d2) >= nBestKey) {
            lua_pop(L, 1);
            continue;
        }
        const int64_t nAttackers = NumberField(L, nEntry, bRanged ? "num_ranged_attackers" : "num_melee_attackers");
        // The first unit that passes here wins in list order, even if a later one is nearer. Its
        // table is on top of the stack, so pushing the distance completes the two results.
        if (!bRanged && nAttackers < kMeleeCrowd) {
            const int64_t nNear = int64_t{pUnit->GetRadius()} + nReach;
            if (d2 < nNear * nNear) {
                // Within reach and not crowded: take it at once.
                lua_pushinteger(L, static_cast<lua_Integer>(ZUB::ISqrt64(static_cast<uint64_t>(d2))));
                return 2;
            }
        }
        // Two attackers on a unit 1000 away give 1000000 + 4 * 250000 = 2000000, so it ranks like
        // a free unit about 1414 away.
        const uint64_t nKey = static_cast<uint64_t>(d2) + static_cast<uint64_t>(nAttackers * nAttackers) * kCrowdPenalty;
        if (nKey < nBestKey) {
            nBestKey = nKey;
            nBestDist2 = d2;
            if (nBest)
                lua_remove(L, nBest);
            // Removing the old best shifts the new entry down one slot, so its index is taken only
            // afterwards. At most one earlier entry stays below the current one.
            nBest = lua_gettop(L); // the entry stays on the stack
            continue;
        }
        lua_pop(L, 1);
    }
    if (!nBest) {
        lua_settop(L, nTop);
        return 0;
    }
    lua_pushvalue(L, nBest);
    lua_pushinteger(L, static_cast<lua_Integer>(ZUB::ISqrt64(static_cast<uint64_t>(nBestDist2))));
    return 2;
}

int GetAttackPointsAround(lua_State* L)
{
    GameObject* pTarget = nullptr;
    GameObject* pAttacker = nullptr;
    int nDistance = 0;
    bool bDestlock = false, bSimPos = true;
    // The four-argument form is tried silently and leaves bSimPos true. Only a failure of the
    // five-argument form is reported.
    if (GetArgs(L, pTarget, pAttacker, nDistance, bDestlock).error &&
        BadCall(GetArgs(L, pTarget, pAttacker, nDistance, bDestlock, bSimPos)))
        return PushBool(L, false);
    const auto usable = [&](const Point& p) { return !bDestlock || CanDestlock(p, pAttacker); };
    if (const Entity* pEntity = pTarget->GetEntity()) {
        int nBegin = 0, nEnd = 0;
        const int nType = GetSpotType(ZUB::InternedStr("Attackspot"));
        if (nType >= 0)
            pEntity->GetSpotRange(pTarget->GetState(), nType, nBegin, nEnd);
        if (nType >= 0 && nBegin >= 0 && nEnd > nBegin) {
            lua_createtable(L, nEnd - nBegin, 0);
            for (int i = nBegin; i < nEnd; ++i) {
                const Point p = pTarget->GetSpotPos(i);
                // An unusable spot becomes (0, 0) instead of being left out, so the table keeps
                // one entry per spot in spot order. These spots win over the fan below even if
                // none is usable.
                PushPoint(L, usable(p) ? p : Point(0, 0));
                lua_rawseti(L, -2, i - nBegin + 1);
            }
            return 1;
        }
    }
    const Point c = bSimPos ? pTarget->GetLuaMemberPoint("sim_pos") : pTarget->GetPos();
    const Point at = bSimPos ? pAttacker->GetLuaMemberPoint("sim_pos") : pAttacker->GetPos();
    // Both radii plus 70 percent of the distance: radii 60 and 40 with distance 100 give 170.
    const int32_t r = Wrap(int64_t{pTarget->GetRadius()} + pAttacker->GetRadius() + int64_t{nDistance} * 7 / 10);
    int32_t nArc = ZUB::ATan2Int(Wrap(int64_t{at.y} - c.y), Wrap(int64_t{at.x} - c.x));
    if (nArc < 0)
        nArc += ZUB::kArcMinutesPerTurn;
    // Rounds arc minutes to the nearest degree: 89 gives 1 and 90 gives 2. The negative angles
    // were lifted by a full turn first, so the division rounds the same way everywhere.
    const int32_t nDir = (nArc + 30) / 60;
    std::vector<Point> points;
    // A fan of seven points toward the attacker, else the far side.
    for (int nSide = 0; nSide < 2 && points.empty(); ++nSide)
        for (int k = -3; k <= 3; ++k) {
            // The fan spans 90 degrees to each side in steps of 30. With nDir 45 the near side
            // covers -45 to 135, and the far side, tried only if no near point was usable, covers
            // 135 to 315.
            const Point d = ZUB::RotateZ(Point(r, 0), nDir + 30 * k + 180 * nSide);
            const Point p(Wrap(int64_t{c.x} + d.x), Wrap(int64_t{c.y} + d.y), kNoZ);
            if (usable(p))
                points.push_back(p);
        }
    if (points.empty())
        return PushBool(L, false);
    return PushPointVector(L, points);
}

const luaL_Reg s_aBoids[] = {
    {"CalculateOtherBoidsAverage", CalculateOtherBoidsAverage},
    {"UpdateVelocityTowardsTarget", UpdateVelocityTowardsTarget},
    {"GetAttackPointsAround", GetAttackPointsAround},
    {"CalcBestTarget", CalcBestTarget},
    {nullptr, nullptr},
};

} // namespace

const luaL_Reg* GetBoidsFunctions() { return s_aBoids; }

} // namespace ZOK
