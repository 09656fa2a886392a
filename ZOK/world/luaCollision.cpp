// The scripts' collision functions: where a moving body would stop.
//
// Scripts move their units themselves and ask, per step, how far a circle
// gets among obstacle triangles and unit circles (Collide, with optional
// sliding along what it met), how far a walk over the land passability
// grid gets (CollidePF), how far a circle gets among a list of units
// (CollideUnits), which way the collision surfaces around a sphere or an
// ellipsoid push (CollideSphere, CollideEllipsoid, CollideSphereAndObject)
// and where a teleport may land (GetTeleportPoint). A RealPosContainer
// keeps a position with sub-unit precision between calls.
//
// Obstacle geometry is in tenths of a world unit. Collide compares the
// position, radius, displacement and container it is given with that
// geometry as they are and divides them by its scale only to search the map
// and sample the terrain, so scripts that work in tenths pass a scale of 10.
// CollideUnits and GetTeleportPoint compare their values with the geometry
// unchanged too.
//
// A container is only ever this module's own full userdata: a script
// cannot make the engine write floats through any other pointer.
#include "ZOK/world/luaCollision.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "ZOK/lua/luaBase.h"
#include "ZOK/lua/luaPoint.h"
#include "ZOK/objects/geEntity.h"
#include "ZOK/objects/geObject.h"
#include "ZOK/objects/luaGameObject.h"
#include "ZOK/world/geCollision.h"
#include "ZOK/world/geMapArea.h"
#include "ZOK/world/geRealm.h"
#include "ZOK/world/geSession.h"
#include "ZOK/world/geTerrain.h"
#include "ZOK/world/geWalkable.h"

namespace ZOK {

namespace {

using ZUB::Point;

constexpr const char* kContainerMetatable = "ZOK.RealPosContainer";

struct RealPos {
    float x, y, z;
};

ZUB::InternedStr UnitClassName()
{
    static const ZUB::InternedStr s_Unit("Unit");
    return s_Unit;
}

const char* CollisionHeightMember() { return "collision_height"; }

// A script's positions, displacements and radii are held to 2^24 units either
// way, ten times the largest world: sums of a position, a displacement, a
// length and a radius then fit the 32-bit coordinates, the results convert
// back to coordinates, and the geometry's 10-unit steps still move a float
// and end after at most a radius of them.
constexpr int32_t kCollisionReach = 1 << 24;

int32_t HeldCoordinate(int32_t n) { return std::clamp(n, -kCollisionReach, kCollisionReach); }

Point HeldPoint(const Point& p)
{
    return Point(HeldCoordinate(p.x), HeldCoordinate(p.y), p.HasZ() ? HeldCoordinate(p.z) : ZUB::kNoZ);
}

RealPos* PushNewContainer(lua_State* L, float x, float y, float z)
{
    auto* p = static_cast<RealPos*>(lua_newuserdata(L, sizeof(RealPos)));
    *p = RealPos{x, y, z};
    luaL_getmetatable(L, kContainerMetatable);
    lua_setmetatable(L, -2);
    return p;
}

// The container at the index, or null for anything else.
RealPos* ToContainer(lua_State* L, int nIndex)
{
    return static_cast<RealPos*>(ToUserdataByMetatable(L, nIndex, kContainerMetatable));
}

int ReturnZeroPoint(lua_State* L)
{
    PushPointCoords(L, 0, 0, 0);
    return 1;
}

// The current realm's map and terrain; reports and returns false without
// them.
bool GetWorld(lua_State* L, CMap*& pMap, Terrain*& pTerrain)
{
    Realm* pRealm = GameObject::GetRealm();
    if (!pRealm) {
        LuaReportError(L, "pRealm != 0");
        return false;
    }
    pMap = pRealm->GetMap();
    pTerrain = pRealm->GetTerrain();
    if (!pTerrain || !pMap) {
        LuaReportError(L, "pTerrain != 0");
        return false;
    }
    return true;
}

// The circle class at an argument: true means "Unit", false none, a string
// names the class. The boolean form is tried first; when both fail, the
// string reader's error is the one returned.
const char* ReadCircleClass(lua_State* L, int nIndex, ZUB::InternedStr& out)
{
    bool bUnits = false;
    if (!GetArg(L, nIndex, bUnits)) {
        out = bUnits ? UnitClassName() : ZUB::InternedStr();
        return nullptr;
    }
    const char* szClass = nullptr;
    if (const char* szError = GetArg(L, nIndex, szClass))
        return szError;
    out = ZUB::InternedStr(szClass);
    return nullptr;
}

// A filter function at the index (when it is one): an object passes when
// the function, called with its script table, returns neither nil nor
// false. A failing call is reported and drops the object, as does an object
// without a script table.
CircleFilter MakeFilter(lua_State* L, int nIndex)
{
    if (lua_type(L, nIndex) != LUA_TFUNCTION)
        return {};
    return [L, nIndex](GameObject* pObject) {
        const int nTop = lua_gettop(L);
        lua_pushvalue(L, nIndex);
        PushLuaObject(L, pObject);
        if (!lua_istable(L, -1)) {
            lua_settop(L, nTop);
            return false;
        }
        bool bPass = false;
        if (lua_pcall(L, 1, 1, 0) != 0) {
            const char* szError = lua_tostring(L, -1);
            LuaReportError(L, szError ? szError : "filter function failed");
        } else {
            bPass = lua_toboolean(L, -1) != 0;
        }
        lua_settop(L, nTop);
        return bPass;
    };
}

Vec2 ToVec2(const Point& p) { return Vec2{float(p.x), float(p.y)}; }
float Length(const Vec2& v) { return std::sqrt(v.x * v.x + v.y * v.y); }

int32_t FloorDiv(int32_t a, int32_t b) { return a >= 0 ? a / b : -static_cast<int32_t>((-int64_t{a} + b - 1) / b); }

// ---------------------------------------------------------------------------
// Containers

int lCollideRealPosContainer(lua_State* L)
{
    PushNewContainer(L, 0.0f, 0.0f, 0.0f);
    return 1;
}

int lCloneRealPosContainer(lua_State* L)
{
    if (lua_gettop(L) != 1)
        return 0;
    const RealPos* p = ToContainer(L, 1);
    if (!p) {
        if (lua_isuserdata(L, 1))
            LuaReportError(L, ArgTypeError(L, 1, "RealPosContainer"));
        return 0;
    }
    PushNewContainer(L, p->x, p->y, p->z);
    return 1;
}

int lRealPosContainerToString(lua_State* L)
{
    const RealPos* p = ToContainer(L, 1);
    if (!p) {
        if (lua_isuserdata(L, 1))
            LuaReportError(L, ArgTypeError(L, 1, "RealPosContainer"));
        lua_pushstring(L, "");
        return 1;
    }
    char szText[128];
    std::snprintf(szText, sizeof(szText), "%.4f, %.4f, %.4f", p->x, p->y, p->z);
    lua_pushstring(L, szText);
    return 1;
}

// ---------------------------------------------------------------------------
// Walking over the land grid

int lCollidePF(lua_State* L)
{
    Point* pPos = nullptr;
    Point* pDisp = nullptr;
    if (BadCall(GetArgs(L, pPos, pDisp)))
        return ReturnZeroPoint(L);
    CMap* pMap = nullptr;
    Terrain* pTerrain = nullptr;
    if (!GetWorld(L, pMap, pTerrain))
        return ReturnZeroPoint(L);
    const Point start = HeldPoint(*pPos);
    const Point disp = HeldPoint(*pDisp);
    const Point end = start + disp;
    // Cells by floor division, so points left of or above the map fall in
    // cells outside the grid (never passable) instead of cell 0.
    auto cellX = [](const Point& p) { return FloorDiv(p.x, Terrain::kPassCell); };
    auto cellY = [](const Point& p) { return FloorDiv(p.y, Terrain::kPassCell); };
    if (cellX(start) == cellX(end) && cellY(start) == cellY(end))
        return PushPoint(L, end);
    auto passable = [pTerrain](int32_t x, int32_t y) { return pTerrain->IsPassableCell(1, x, y); };

    const int64_t dx = disp.x, dy = disp.y;
    const int64_t nLength = static_cast<int64_t>(std::sqrt(static_cast<double>(dx * dx + dy * dy)));
    const int64_t nMajor = std::max(std::llabs(dx), std::llabs(dy));
    const int64_t nMinor = std::min(std::llabs(dx), std::llabs(dy));
    const int64_t u = nMajor > 0 ? 50 * nMinor / nMajor : 0;
    const int64_t nStep = std::max<int64_t>(static_cast<int64_t>(std::sqrt(static_cast<double>(u * u + 2500))), 1);
    auto pointAt = [&](int64_t t) {
        return Point(static_cast<int32_t>(start.x + dx * t / nLength), static_cast<int32_t>(start.y + dy * t / nLength),
                     start.HasZ() && disp.HasZ() ? static_cast<int32_t>(start.z + int64_t{disp.z} * t / nLength)
                                                 : ZUB::kNoZ);
    };
    int32_t nPrevX = cellX(start), nPrevY = cellY(start);
    for (int64_t t = nStep; t <= nLength; t += nStep) {
        const Point p = pointAt(t);
        const int32_t x = cellX(p), y = cellY(p);
        bool bBlocked = !passable(x, y);
        if (!bBlocked && x != nPrevX && y != nPrevY)
            bBlocked = !passable(x, nPrevY) && !passable(nPrevX, y);
        if (bBlocked)
            return PushPoint(L, pointAt(t - nStep));
        nPrevX = x;
        nPrevY = y;
    }
    return PushPoint(L, passable(cellX(end), cellY(end)) ? end : start);
}

// ---------------------------------------------------------------------------
// Collision normals

int ReturnNormal(lua_State* L, const EnumCollectCollisionNorm& collect)
{
    Point normal;
    if (!collect.GetResult(normal))
        return 0;
    return PushPoint(L, normal);
}

int CollideAround(lua_State* L, const Point& center, int nRadiusA, int nRadiusB, const Point& direction)
{
    CMap* pMap = nullptr;
    Terrain* pTerrain = nullptr;
    if (!GetWorld(L, pMap, pTerrain))
        return PushNumber(L, 0);
    EnumCollectCollisionNorm collect(center, direction, nRadiusA, nRadiusB, false);
    const CMapAreaCircle area(center, nRadiusA + 10000);
    pMap->EnumArea(&area, &collect);
    return ReturnNormal(L, collect);
}

int lCollideSphere(lua_State* L)
{
    Point* pCenter = nullptr;
    Point* pDirection = nullptr;
    int nRadius = 0;
    if (BadCall(GetArgs(L, pCenter, nRadius, pDirection)))
        return PushNumber(L, 0);
    return CollideAround(L, *pCenter, nRadius, nRadius, *pDirection);
}

int lCollideEllipsoid(lua_State* L)
{
    Point* pCenter = nullptr;
    Point* pDirection = nullptr;
    int nHorizontal = 0, nVertical = 0;
    if (BadCall(GetArgs(L, pCenter, nHorizontal, nVertical, pDirection)))
        return PushNumber(L, 0);
    return CollideAround(L, *pCenter, nHorizontal, nVertical, *pDirection);
}

int lCollideSphereAndObject(lua_State* L)
{
    Point* pCenter = nullptr;
    Point* pDirection = nullptr;
    int nRadius = 0;
    bool bReverse = false;
    GameObject* pObject = nullptr;
    if (BadCall(GetArgs(L, pCenter, nRadius, pDirection, bReverse, pObject)))
        return PushNumber(L, 0);
    EnumCollectCollisionNorm collect(*pCenter, *pDirection, nRadius, nRadius, bReverse);
    collect.OnObject(pObject);
    return ReturnNormal(L, collect);
}

// ---------------------------------------------------------------------------
// Moving circles

// The obstacles around a move from start to end for a circle of the radius:
// objects along a thick segment and the terrain's steep or flooded ground,
// searched at world units (the values divided by the scale).
void CollectObstaclesAlongSegment(const Terrain* pTerrain, CMap* pMap, const Point& start, const Point& end,
                                  int32_t nRadius, int nScale, ZUB::InternedStr circleClass,
                                  const CircleFilter& filter, ObstacleSet& out)
{
    auto scaled = [nScale](int64_t v) { return nScale != 0 ? static_cast<int32_t>(v / nScale) : 0; };
    const Point s(scaled(start.x), scaled(start.y), start.HasZ() ? scaled(start.z) : ZUB::kNoZ);
    const Point e(scaled(end.x), scaled(end.y));
    const double fDx = double(end.x) - start.x, fDy = double(end.y) - start.y;
    const int32_t nLength = scaled(static_cast<int64_t>(std::sqrt(fDx * fDx + fDy * fDy)));
    const int32_t r = scaled(nRadius);
    const CMapAreaLine area(s, e, nLength + r + 1500);
    EnumCollectObstacles collect(s, &area, out, circleClass, filter);
    pMap->EnumArea(&area, &collect);
    AddTerrainObstacles(pTerrain, s, e, nLength + r + 200, out.m_Triangles);
}

// The slide after a first contact: along the contact direction for the
// rest of the move's length, swept again from the contact point.
void Slide(const Vec2& start, const Vec2& displacement, const Vec2& contact, const Vec2& n, float fRadius,
           const ObstacleSet& obstacles, Vec2& end)
{
    const float L = Length(displacement);
    const float fN = Length(n);
    if (L <= 0.0f || fN <= 0.0f)
        return;
    const float d = Length(Vec2{contact.x - start.x, contact.y - start.y});
    const float c = (n.x * displacement.x + n.y * displacement.y) / (fN * L);
    const float fDisc = c * c * d * d - d * d + L * L;
    if (fDisc < 0.0f)
        return;
    const float t = std::sqrt(fDisc) - c * d;
    Vec2 dir{n.x / fN, n.y / fN};
    if (c < 0.0f)
        dir = Vec2{-dir.x, -dir.y};
    end = Vec2{contact.x + t * dir.x, contact.y + t * dir.y};
    SweepCircle(contact, fRadius, end, obstacles);
}

int lCollide(lua_State* L)
{
    Point* pPos = nullptr;
    Point* pDisp = nullptr;
    int nRadius = 0;
    if (BadCall(ReadArgs(L, pPos, nRadius, pDisp)))
        return ReturnZeroPoint(L);
    int nScale = 1;
    if (!lua_isnoneornil(L, 4) && BadCall(LuaArgs{GetArg(L, 4, nScale), L}))
        return ReturnZeroPoint(L);
    ZUB::InternedStr circleClass;
    bool bSlide = false;
    if (BadCall(LuaArgs{ReadCircleClass(L, 5, circleClass), L}) || BadCall(LuaArgs{GetArg(L, 6, bSlide), L}))
        return ReturnZeroPoint(L);
    RealPos* pContainer = nullptr;
    if (lua_isuserdata(L, 7) && !(pContainer = ToContainer(L, 7))) {
        LuaReportError(L, ArgTypeError(L, 7, "RealPosContainer"));
        return ReturnZeroPoint(L);
    }
    const CircleFilter filter = MakeFilter(L, 8);
    CMap* pMap = nullptr;
    Terrain* pTerrain = nullptr;
    if (!GetWorld(L, pMap, pTerrain))
        return ReturnZeroPoint(L);

    nRadius = HeldCoordinate(nRadius);
    const Point pos = HeldPoint(*pPos);
    const float r = float(nRadius);
    Vec2 start = ToVec2(pos);
    if (pContainer) {
        const float fx = pContainer->x - start.x, fy = pContainer->y - start.y;
        if (fx * fx + fy * fy <= 9.0f * r * r)
            start = Vec2{pContainer->x, pContainer->y};
    }
    const Vec2 displacement = ToVec2(HeldPoint(*pDisp));
    const Vec2 requested{start.x + displacement.x, start.y + displacement.y};
    ObstacleSet obstacles;
    CollectObstaclesAlongSegment(pTerrain, pMap, Point(int32_t(start.x), int32_t(start.y), pos.z),
                                 Point(int32_t(requested.x), int32_t(requested.y)), nRadius, nScale, circleClass,
                                 filter, obstacles);
    ShrinkOverlappingCircles(obstacles.m_Circles, start, r);
    Vec2 end = requested;
    const SweepContact contact = SweepCircle(start, r, end, obstacles);
    if (contact.m_bHit && bSlide)
        Slide(start, displacement, end, contact.m_Direction, r, obstacles, end);

    if (pContainer)
        *pContainer = RealPos{end.x, end.y, 0.0f};
    PushPointCoords(L, static_cast<int32_t>(end.x), static_cast<int32_t>(end.y), ZUB::kNoZ);
    if (!contact.m_bHit || !contact.m_pObject)
        return 1;
    lua_pushboolean(L, contact.m_bTriangle);
    PushLuaObject(L, contact.m_pObject);
    return 3;
}

int lCollideUnits(lua_State* L)
{
    std::vector<GameObject*> units;
    Point* pPos = nullptr;
    Point* pDisp = nullptr;
    int nRadius = 0;
    bool bSlide = false;
    if (BadCall(GetArgs(L, units, pPos, nRadius, pDisp, bSlide)))
        return ReturnZeroPoint(L);
    const Point pos = HeldPoint(*pPos);
    int32_t z = pos.z;
    if (!pos.HasZ())
        z = WalkableSurfaces::GetHeightAt(pos);
    std::vector<UnitCircle> circles;
    for (GameObject* pUnit : units) {
        if (!pUnit || !pUnit->GetEntity())
            continue;
        const uint32_t nMask = pUnit->GetEnumFlags();
        if ((nMask & efTemplate) || !(nMask & efCollision))
            continue;
        const Point p = pUnit->GetVisualPos(pUnit->GetTime());
        const int64_t nHeight = pUnit->GetLuaMemberInt(CollisionHeightMember());
        if (p.x == pos.x && p.y == pos.y)
            continue;
        const int64_t dz = int64_t{z} - p.z;
        if (std::llabs(dz) >= 25 && std::llabs(dz - nHeight) >= 25)
            continue;
        circles.push_back(
            UnitCircle{Vec2{float(p.x) * 10.0f, float(p.y) * 10.0f}, float(pUnit->GetRadius()) * 10.0f, pUnit});
    }
    const float r = float(HeldCoordinate(nRadius));
    const Vec2 start = ToVec2(pos);
    const Vec2 displacement = ToVec2(HeldPoint(*pDisp));
    ShrinkOverlappingCircles(circles, start, r);
    Vec2 end{start.x + displacement.x, start.y + displacement.y};
    const SweepContact contact = SweepCircleAgainstCircles(start, r, end, circles);
    if (contact.m_bHit && bSlide) {
        const float fRemaining =
            float(static_cast<int32_t>(Length(displacement))) - Length(Vec2{end.x - start.x, end.y - start.y});
        const float fN = Length(contact.m_Direction);
        if (fN > 0.0f) {
            Vec2 dir{contact.m_Direction.x / fN, contact.m_Direction.y / fN};
            if (dir.x * displacement.x + dir.y * displacement.y < 0.0f)
                dir = Vec2{-dir.x, -dir.y};
            const Vec2 contactPoint = end;
            end = Vec2{std::floor(contactPoint.x + fRemaining * dir.x + 0.5f),
                       std::floor(contactPoint.y + fRemaining * dir.y + 0.5f)};
            SweepCircleAgainstCircles(contactPoint, r, end, circles);
        }
    }
    PushPointCoords(L, static_cast<int32_t>(end.x - start.x), static_cast<int32_t>(end.y - start.y), ZUB::kNoZ);
    return 1;
}

int lGetTeleportPoint(lua_State* L)
{
    Point* pPos = nullptr;
    Point* pDisp = nullptr;
    int nRadius = 0;
    if (BadCall(ReadArgs(L, pPos, nRadius, pDisp)))
        return ReturnZeroPoint(L);
    ZUB::InternedStr circleClass;
    if (BadCall(LuaArgs{ReadCircleClass(L, 4, circleClass), L}))
        return ReturnZeroPoint(L);
    const CircleFilter filter = MakeFilter(L, 6);
    CMap* pMap = nullptr;
    Terrain* pTerrain = nullptr;
    if (!GetWorld(L, pMap, pTerrain))
        return ReturnZeroPoint(L);
    const Point pos = HeldPoint(*pPos), disp = HeldPoint(*pDisp);
    nRadius = HeldCoordinate(nRadius);
    const Point dest(pos.x + disp.x, pos.y + disp.y);
    const double fDx = double(disp.x), fDy = double(disp.y);
    const int32_t nLength = static_cast<int32_t>(std::sqrt(fDx * fDx + fDy * fDy));
    ObstacleSet obstacles;
    const CMapAreaLine area(pos, dest, nLength + nRadius + 1000);
    EnumCollectObstacles collect(pos, &area, obstacles, circleClass, filter);
    pMap->EnumArea(&area, &collect);
    ShrinkOverlappingCircles(obstacles.m_Circles, ToVec2(pos), float(nRadius));
    const Vec2 point = FindFreePointOnLine(ToVec2(pos), ToVec2(dest), float(nRadius), obstacles.m_Triangles,
                                           pTerrain->GetWorldWidth(), pTerrain->GetWorldHeight());
    PushPointCoords(L, static_cast<int32_t>(point.x - float(pos.x)), static_cast<int32_t>(point.y - float(pos.y)),
                    ZUB::kNoZ);
    return 1;
}

const luaL_Reg s_aCollisionFunctions[] = {
    {"Collide", lCollide},
    {"CollidePF", lCollidePF},
    {"CollideUnits", lCollideUnits},
    {"CollideEllipsoid", lCollideEllipsoid},
    {"CollideSphere", lCollideSphere},
    {"CollideSphereAndObject", lCollideSphereAndObject},
    {"CollideRealPosContainer", lCollideRealPosContainer},
    {"CloneRealPosContainer", lCloneRealPosContainer},
    {"RealPosContainerToString", lRealPosContainerToString},
    {"GetTeleportPoint", lGetTeleportPoint},
    {nullptr, nullptr},
};

} // namespace

int RegisterCollisionFunctions(lua_State* L)
{
    luaL_newmetatable(L, kContainerMetatable);
    lua_pop(L, 1);
    (void)UnitClassName();
    RegisterLuaFunctions(L, nullptr, s_aCollisionFunctions);
    return 0;
}

} // namespace ZOK
