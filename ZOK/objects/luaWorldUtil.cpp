/*
 * Gives scripts their functions on the loaded world, picking, particles, the camera, the profiler,
 * cursors and the renderer's start. A typical binding reads its arguments, fetches the realm,
 * session or service it needs and pushes its results, with two tables splitting the names between
 * "game" and the globals. The services are static pointers that the setters near the end fill and
 * that nothing here deletes. Particles and the renderer's start fall back to a local recording
 * object, so their getters never return null; picker, camera and profiler can be null and are
 * tested at each use.
 */
#include "ZOK/objects/luaWorldUtil.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "ZOK/app/appConfig.h"
#include "ZOK/app/appConsole.h"
#include "ZOK/app/appGameApp.h"
#include "ZOK/app/appMainLoop.h"
#include "ZOK/lua/luaBacktrace.h"
#include "ZOK/lua/luaBase.h"
#include "ZOK/lua/luaPathArg.h"
#include "ZOK/lua/luaPoint.h"
#include "ZOK/objects/geBounceController.h"
#include "ZOK/objects/geEntity.h"
#include "ZOK/objects/geObject.h"
#include "ZOK/objects/luaGameObject.h"
#include "ZOK/world/geMap.h"
#include "ZOK/world/geMapArea.h"
#include "ZOK/world/geRealm.h"
#include "ZOK/world/geRealms.h"
#include "ZOK/world/geSession.h"
#include "ZOK/world/geSurfaceCache.h"
#include "ZOK/world/geTerrain.h"
#include "ZOK/world/geTerrainTextures.h"
#include "ZOK/world/geWalkable.h"
#include "ZUB/core/crAngle.h"
#include "ZUB/core/crGeometry.h"
#include "ZUB/core/crRandom.h"
#include "ZUB/core/crStats.h"
#include "ZUB/core/crTerminal.h"
#include "ZUB/fs/fsEnginePath.h"
#include "ZUB/fs/fsFileSystem.h"
#include "ZUB/fs/fsImageFile.h"

namespace ZOK {

namespace {

using ZUB::kNoZ;
using ZUB::Point;
using ZUB::Vec3F;

// The surface kind the ray test asks GetSurfacesNearArea for.
constexpr int kCollisionSurface = 1;
// Width of the line area that gathers candidates for the ray test. It bounds what is looked at;
// whether something is hit is decided afterwards by the triangle test.
constexpr int32_t kObstacleAreaWidth = 1100;

// The service pointers are not owned here. They stay null until their setter runs, and whoever
// sets one must keep the object alive while scripts can run.
IWorldPicker* s_pPicker = nullptr;
IParticleManager* s_pParticles = nullptr;
IRenderCamera* s_pCamera = nullptr;
ZUB::Profiler* s_pProfiler = nullptr;
IRenderEngineStarter* s_pStarter = nullptr;

Realm* CurrentRealm() { return GameObject::GetRealm(); }

// The realm, or null after reporting that a function needs one.
Realm* RealmOrReport(lua_State* L, const char* szFunction)
{
    Realm* pRealm = CurrentRealm();
    // A realm without a map counts as not loaded, so callers can use GetMap() on the result
    // without a test of their own. Terrain is not covered and needs its own check.
    if (!pRealm || !pRealm->GetMap()) {
        LuaReportError(L, (std::string(szFunction) + " - no realm is loaded").c_str());
        return nullptr;
    }
    return pRealm;
}

// ----- Realm and world ------------------------------------------------------

int l_StartRealm(lua_State* L)
{
    ZUB::InternedStr name;
    if (BadCall(GetArgs(L, name)))
        return 0;
    // An unknown name is refused before anything is written, so an earlier pending request stays
    // intact.
    if (!g_RealmsBrowser.FindRealm(name)) {
        LuaReportError(L, "StartRealm called with invalid realm name");
        return 0;
    }
    // The name is stored before the flag is raised, so whoever sees the request finds the new
    // name; in the reverse order the old name could be picked up. The change of realm itself does
    // not happen in this call.
    g_NewRealmName = name;
    g_bChangeRealmRequested.store(true);
    return 0;
}

// Without a realm or a map there is nothing to clear, and the call ends silently where others here
// report it.
int l_ClearObjects(lua_State* L)
{
    if (BadCall(GetArgs(L)))
        return 0;
    Realm* pRealm = CurrentRealm();
    CMap* pMap = pRealm ? pRealm->GetMap() : nullptr;
    if (!pMap)
        return 0;
    // Suspends pass edits only if they are not suspended already, and remembers that. If a caller
    // had suspended them, they stay suspended on return and the caller resumes them.
    const bool bSuspendedHere = !pRealm->IsPassEditsSuspended();
    if (bSuspendedHere)
        pRealm->SuspendPassEdits();
    std::vector<GameObject*> objects;
    // The objects are gathered into a list first, so the map is not being walked while Done runs
    // on them.
    pMap->CollectAll(objects, 0, 0xFFFFFFFFu);
    for (GameObject* pObject : objects)
        pObject->Done(true);
    pMap->SwapChangeLists();
    if (bSuspendedHere) {
        const Terrain* pTerrain = pRealm->GetTerrain();
        // The resumed box spans the whole world from (0, 0), because objects may have gone
        // anywhere; without a terrain the map's size takes the place of the world size.
        const int nWidth = pTerrain ? pTerrain->GetWorldWidth() : pMap->GetSize().x;
        const int nHeight = pTerrain ? pTerrain->GetWorldHeight() : pMap->GetSize().y;
        pRealm->ResumePassEdits(ZUB::Box(Point(0, 0), Point(nWidth, nHeight)));
    }
    return 0;
}

// A positive delta lowers the ground and a negative one raises it. Height samples and the objects
// on them have to move together, so both are handled in this one call.
int l_LowerTerrain(lua_State* L)
{
    int nDelta;
    if (BadCall(GetArgs(L, nDelta)))
        return 0;
    Realm* pRealm = RealmOrReport(L, "LowerTerrain");
    Terrain* pTerrain = pRealm ? pRealm->GetTerrain() : nullptr;
    if (!pTerrain)
        return 0;
    // Both layers, in the samples' own 16-bit arithmetic (wrapping).
    const size_t nSamples = static_cast<size_t>(pTerrain->GetWidth()) * static_cast<size_t>(pTerrain->GetHeight());
    // Nothing clamps at the ends: a sample of 5 lowered by 10 becomes 65531. A delta of -10 turns
    // 100 into 110 by the same arithmetic.
    for (uint16_t* pLayer : {pTerrain->GetBaseHeights(), pTerrain->GetVisibleHeights()})
        for (size_t i = 0; i < nSamples; ++i)
            pLayer[i] = static_cast<uint16_t>(pLayer[i] - static_cast<uint16_t>(nDelta));
    std::vector<GameObject*> objects;
    pRealm->GetMap()->CollectAll(objects, 0, 0xFFFFFFFFu);
    for (GameObject* pObject : objects) {
        const Point p = pObject->GetPos();
        // An object without a z of its own keeps its position and is only flagged, whereas one
        // with a z would be left behind by the ground and has to be moved.
        if (p.z == kNoZ) {
            pObject->SetFlags(kGofPosChanged); // the ground under it moved
        } else {
            // The subtraction is done unsigned so that extreme values wrap and do not overflow a
            // signed integer; z 500 with a delta of 100 becomes 400.
            pObject->SetPos(Point(p.x, p.y, static_cast<int32_t>(static_cast<uint32_t>(p.z) - static_cast<uint32_t>(nDelta))),
                            pObject->GetTime(), 0);
        }
    }
    // Comes after both layers are written and covers the full bounds, as every sample has changed.
    pTerrain->UnionHeightDirty(pTerrain->GetBounds());
    return 0;
}

int l_CheckSetWalkState(lua_State* L)
{
    GameObject* pObject;
    if (BadCall(GetArgs(L, pObject)))
        return 0;
    // The walk state is kept in the upper 16 bits of the user data. The shift is unsigned, so the
    // state is 0 to 65535: user data 0x00070003 gives state 7.
    const int nState = static_cast<int>(static_cast<uint32_t>(pObject->GetUserData()) >> 16);
    // An object already in that state is not set again; the resting flag below is cleared in
    // either case.
    if (pObject->GetState() != nState)
        pObject->SetState(nState, 0, 100, nullptr);
    pObject->ClearEnumFlags(efResting);
    return 0;
}

int l_SetOrientaionTo(lua_State* L)
{
    GameObject* pObject;
    Point* pTarget;
    if (BadCall(GetArgs(L, pObject, pTarget)))
        return 0;
    const Point pos = pObject->GetVisualPos(pObject->GetTime());
    // The coordinates are widened before the subtraction, because the difference of two 32-bit
    // values may not fit 32 bits.
    const int64_t dx = int64_t{pTarget->x} - pos.x, dy = int64_t{pTarget->y} - pos.y;
    // A target within 10 units gives no useful direction and leaves the angle alone. An offset of
    // (6, 8) sums to 100 and is ignored, (10, 1) sums to 101 and turns the object.
    if (dx * dx + dy * dy <= 100)
        return 0;
    // ATan2Int gets 32-bit values, so larger differences are limited to that range first.
    int32_t nHeading = ZUB::ATan2Int(static_cast<int32_t>(std::clamp<int64_t>(dy, -INT32_MAX, INT32_MAX)),
                                     static_cast<int32_t>(std::clamp<int64_t>(dx, -INT32_MAX, INT32_MAX)));
    if (nHeading < 0)
        nHeading += ZUB::kArcMinutesPerTurn;
    // Arc minutes become whole degrees, rounded to the nearest: 5429 gives 90 and 5430 gives 91.
    const int32_t nNew = (nHeading + 30) / 60;
    const int32_t nCurrent = pObject->GetAngle() / 60;
    // Finds the shorter way round. The doubled modulo brings a negative difference into 0..359,
    // and more than 180 becomes a turn the other way: from 350 to 10 it is 20, from 10 to 350 it
    // is 340 and then -20.
    int32_t nTurn = ((nNew - nCurrent) % 360 + 360) % 360;
    if (nTurn > 180)
        nTurn -= 360;
    const int32_t nNow = g_pGameSession ? g_pGameSession->GetGameTime() : 0;
    // The turn lasts 4 time units per degree in either direction, so 20 degrees take 80 and an
    // object already facing the target takes 0.
    pObject->SetAngle(nNew * 60, nNow, 4 * (nTurn < 0 ? -nTurn : nTurn));
    return 0;
}

// Looks for a passable point near the centre that keeps clear of the given obstacles, by trying
// random candidates. It answers the first one that fits, or nothing when the attempts run out or
// there are none.
int l_GetSummonPt(lua_State* L)
{
    std::vector<GameObject*> obstacles;
    Point* pCenter;
    int nRadius = 0, nExtra = 0, nAttempts = 0;
    const char* szUnused;
    // The fourth argument is read just to keep the positions of those after it.
    if (BadCall(GetArgs(L, obstacles, pCenter, nRadius, szUnused, nExtra, nAttempts)))
        return 0;
    // A radius of 0 or less has no candidate (and the generator no range).
    if (nRadius <= 0)
        return 0;
    Realm* pRealm = RealmOrReport(L, "GetSummonPt");
    const Terrain* pTerrain = pRealm ? pRealm->GetTerrain() : nullptr;
    ZUB::IRandomGenerator* pRandom = g_pGameSession ? g_pGameSession->GetSyncRandom() : nullptr;
    if (!pTerrain || !pRandom)
        return 0;
    struct Obstacle {
        Point m_Center;
        // 64 bits wide, so the extra distance can be added to an object's radius without overflow.
        int64_t m_nRadius;
    };
    std::vector<Obstacle> circles;
    circles.reserve(obstacles.size());
    for (GameObject* pObject : obstacles)
        circles.push_back({pObject->GetVisualPos(pObject->GetTime()), int64_t{pObject->GetRadius()} + nExtra});
    const int64_t nRadiusSq = int64_t{nRadius} * nRadius;
    for (int i = 0; i < nAttempts; ++i) {
        // Both offsets in 0 .. radius - 1: the candidates lie on the side of
        // growing x and y of the centre.
        const int32_t dx = pRandom->Range(0, nRadius);
        // Each attempt draws exactly twice from the session's shared generator, even when the
        // candidate is then rejected. Adding or dropping a draw shifts the sequence for everything
        // that draws from it later.
        const int32_t dy = pRandom->Range(0, nRadius);
        // Cuts the square of offsets down to the circle, and a rejected pair still uses up an
        // attempt. With radius 10, offsets 7 and 8 sum to 113, which is not below 100.
        if (int64_t{dx} * dx + int64_t{dy} * dy >= nRadiusSq)
            continue;
        const Point candidate(static_cast<int32_t>(static_cast<uint32_t>(pCenter->x) + static_cast<uint32_t>(dx)),
                              static_cast<int32_t>(static_cast<uint32_t>(pCenter->y) + static_cast<uint32_t>(dy)));
        if (!pTerrain->IsInBounds(candidate) || !pTerrain->IsLandPassable(candidate))
            continue;
        // Squares are compared to avoid a root. A candidate exactly at an obstacle's reach counts
        // as free, and an empty obstacle list accepts any candidate.
        const bool bFree = std::all_of(circles.begin(), circles.end(), [&](const Obstacle& o) {
            return static_cast<uint64_t>(candidate.Dist2DSq(o.m_Center)) >=
                   static_cast<uint64_t>(o.m_nRadius * o.m_nRadius);
        });
        if (bFree)
            return PushPoint(L, candidate);
    }
    return 0;
}

// ----- Walkable heights and ray tests -----------------------------------------

int l_GetWalkableObject(lua_State* L)
{
    Point* pPoint;
    if (BadCall(GetArgs(L, pPoint)))
        return 0;
    GameObject* pOwner = nullptr;
    // The height is answered in each case, the owner only when there is one, so a script gets one
    // or two values.
    lua_pushinteger(L, WalkableSurfaces::GetHeightAt(*pPoint, &pOwner));
    if (!pOwner)
        return 1;
    PushLuaObject(L, pOwner);
    return 2;
}

// Samples the point itself and eight points around it at the given distance, and answers the
// highest and the lowest height with their owners.
int l_GetWalkableZInRadius(lua_State* L)
{
    Point* pPoint;
    int nRadius;
    if (BadCall(GetArgs(L, pPoint, nRadius)))
        return 0;
    int32_t nHigh = 0, nLow = 0;
    GameObject* pHigh = nullptr;
    GameObject* pLow = nullptr;
    bool bFirst = true;
    for (int j = -1; j <= 1; ++j) {
        for (int i = -1; i <= 1; ++i) {
            // The 100s only give a direction, and SetLen then sets the distance: with radius 500,
            // (100, 0) becomes (500, 0). The centre is left out because a zero vector has no
            // direction to stretch.
            Point offset(i * 100, j * 100, 0);
            if (i != 0 || j != 0)
                offset.SetLen(nRadius);
            const Point sample(pPoint->x + offset.x, pPoint->y + offset.y);
            GameObject* pOwner = nullptr;
            const int32_t nHeight = WalkableSurfaces::GetHeightAt(sample, &pOwner);
            // The first sample sets both extremes, so the initial zeros never compete with real
            // heights, not even below zero. On equal heights the earlier sample keeps its owner.
            if (bFirst || nHeight > nHigh) {
                nHigh = nHeight;
                pHigh = pOwner;
            }
            if (bFirst || nHeight < nLow) {
                nLow = nHeight;
                pLow = pOwner;
            }
            bFirst = false;
        }
    }
    lua_pushinteger(L, nHigh);
    lua_pushinteger(L, nLow);
    // False fills the place of a missing owner, so there are always four results at fixed
    // positions.
    if (pHigh)
        PushLuaObject(L, pHigh);
    else
        lua_pushboolean(L, false);
    if (pLow)
        PushLuaObject(L, pLow);
    else
        lua_pushboolean(L, false);
    return 4;
}

// Intersects a segment with the collision surfaces of the objects a line
// area meets; each hit shortens the segment, so the nearest one wins.
class EnumIntersectSurfaces final : public IMapEnum {
public:
    EnumIntersectSurfaces(const Vec3F& start, const Vec3F& end, const IMapArea& area, uint32_t nExcluded)
        : m_Start(start), m_End(end), m_Area(area), m_nExcluded(nExcluded)
    {
    }

    int OnObject(GameObject* pObject) override
    {
        if (!GetSurfacesNearArea(pObject, m_Area, kCollisionSurface, m_nExcluded, m_Surfaces))
            return 1;
        for (const WorldSurface& s : m_Surfaces) {
            Vec3F corners[3];
            for (int i = 0; i < 3; ++i)
                corners[i] = Vec3F{static_cast<float>(s.m_Points[i].x), static_cast<float>(s.m_Points[i].y),
                                   static_cast<float>(s.m_Points[i].z)};
            Vec3F hit;
            // Later triangles are tested against the shortened segment, so one lying beyond the
            // hit is not met any more and no distances need comparing.
            if (ZUB::IntersectSegmentTriangle3D(corners[0], corners[1], corners[2], m_Start, m_End, hit)) {
                m_End = hit;
                m_pHit = pObject;
            }
        }
        return 1;
    }

    // m_End and m_pHit belong together: once m_pHit is set, m_End is the hit point on that object;
    // while it is null, m_End is still the end passed in.
    Vec3F m_Start, m_End;
    GameObject* m_pHit = nullptr;

private:
    // Only a reference is kept, so the area has to outlive this collector.
    const IMapArea& m_Area;
    uint32_t m_nExcluded;
    WorldSurfaces m_Surfaces;
};

Point RoundedPoint(const Vec3F& v)
{
    return Point(TruncToInt32(std::nearbyint(static_cast<double>(v.x))),
                 TruncToInt32(std::nearbyint(static_cast<double>(v.y))),
                 TruncToInt32(std::nearbyint(static_cast<double>(v.z))));
}

// The result has three shapes: true, object and point for a hit on an object; true, false and
// point for the ground; a lone false when nothing is in the way.
int l_IntersectRayWithObstacles(lua_State* L)
{
    Point* pStart;
    Point* pEnd;
    int nExcluded;
    if (BadCall(GetArgs(L, pStart, pEnd, nExcluded)))
        return 0;
    Realm* pRealm = RealmOrReport(L, "IntersectRayWithObstacles");
    if (!pRealm)
        return 0;
    const Vec3F start{static_cast<float>(pStart->x), static_cast<float>(pStart->y), static_cast<float>(pStart->z)};
    Vec3F end{static_cast<float>(pEnd->x), static_cast<float>(pEnd->y), static_cast<float>(pEnd->z)};
    bool bTerrainHit = false;
    Vec3F ground;
    // The ground is tested first and shortens the segment, so an object behind the hill is not
    // found and an object hit found later is nearer than the ground.
    if (IntersectSegmentTerrain(pRealm->GetTerrain(), start, end, ground)) {
        end = ground;
        bTerrainHit = true;
    }
    // Without a ground hit the script's own integers are kept, since a float cannot hold every
    // large one: 16777217 would come back as 16777216.
    const Point endPoint = bTerrainHit ? RoundedPoint(end) : *pEnd;
    const CMapAreaLine area(*pStart, endPoint, kObstacleAreaWidth);
    EnumIntersectSurfaces collect(start, end, area, static_cast<uint32_t>(nExcluded));
    pRealm->GetMap()->EnumArea(&area, &collect);
    if (collect.m_pHit) {
        lua_pushboolean(L, true);
        PushLuaObject(L, collect.m_pHit);
        PushPoint(L, RoundedPoint(collect.m_End));
        return 3;
    }
    if (bTerrainHit) {
        lua_pushboolean(L, true);
        lua_pushboolean(L, false);
        PushPoint(L, endPoint);
        return 3;
    }
    lua_pushboolean(L, false);
    return 1;
}

// ----- Picking --------------------------------------------------------------

// Picks at the mouse, or at the screen position of the point argument.
PickResult Pick(int nX, int nY, bool bSelection, bool bWalkable)
{
    // Without a picker the result keeps its initial state, and the callers treat it like any other
    // answer.
    PickResult result;
    if (s_pPicker)
        s_pPicker->PickAtScreen(nX, nY, bSelection, bWalkable, result);
    return result;
}

PickResult PickAtMouse(bool bSelection, bool bWalkable)
{
    int nX = 0, nY = 0;
    ZUB::Terminal::GetMousePos(nX, nY);
    return Pick(nX, nY, bSelection, bWalkable);
}

int l_GetTerrainCursorXY(lua_State* L)
{
    Point* pScreen;
    if (BadCall(GetArgs(L, pScreen)))
        return 0;
    // Kept when there is no picker, so the script still gets a point, marked by kNoZ.
    Point out(0, 0, kNoZ);
    if (s_pPicker)
        s_pPicker->ScreenToTerrain(pScreen->x, pScreen->y, out);
    return PushPoint(L, out);
}

int l_GetTerrainCursorObj(lua_State* L)
{
    if (BadCall(GetArgs(L)))
        return 0;
    const PickResult result = PickAtMouse(false, false);
    // Both pushes are needed even for a null object, because the returned 2 counts a value from
    // each of them.
    ReturnLuaObject(L, result.m_pObject);
    ReturnLuaObject(L, result.m_pSecond);
    return 2;
}

int l_GetTerrainCursorObjSel(lua_State* L)
{
    if (BadCall(GetArgs(L)))
        return 0;
    return ReturnLuaObject(L, PickAtMouse(true, false).m_pObject);
}

// Picks like GetTerrainCursorObjSel, but at the given screen point and not at the mouse. Two
// script names lead here, so a change affects both.
int l_GetTerrainCursorObjXY(lua_State* L)
{
    Point* pScreen;
    if (BadCall(GetArgs(L, pScreen)))
        return 0;
    return ReturnLuaObject(L, Pick(pScreen->x, pScreen->y, true, false).m_pObject);
}

int l_GetClosestSurfHitPoint(lua_State* L)
{
    if (BadCall(GetArgs(L)))
        return 0;
    const PickResult result = PickAtMouse(false, false);
    // The hit point is used only when m_bHit says it was filled; otherwise kNoZ tells the script
    // there was none.
    return PushPoint(L, result.m_bHit ? result.m_Hit : Point(0, 0, kNoZ));
}

int l_GetClosestWalkSurfHitPoint(lua_State* L)
{
    if (BadCall(GetArgs(L)))
        return 0;
    const PickResult result = PickAtMouse(false, true);
    return PushPoint(L, result.m_bHit ? result.m_Hit : Point(0, 0, kNoZ));
}

// ----- Particles and surfaces remaps ----------------------------------------------

int l_ParticlePlace(lua_State* L)
{
    const char* szName = nullptr;
    Point* pPoint;
    if (BadCall(GetArgs(L, szName, pPoint)))
        return 0;
    // The particle manager gets positions at a hundredth of the script's scale: 250 becomes 2.5.
    const Vec3F pos{static_cast<float>(pPoint->x) * 0.01f, static_cast<float>(pPoint->y) * 0.01f,
                    static_cast<float>(pPoint->z) * 0.01f};
    if (!GetParticleManager()->CreateSystem(szName, pos))
        LuaReportError(L, "pObj");
    return 0;
}

// The class is optional: left out, it goes on as null, but given as an empty string it is reported
// and nothing is placed.
int l_PlaceParticles(lua_State* L)
{
    const char* szName = nullptr;
    const char* szClass = nullptr;
    if (lua_gettop(L) == 2) {
        if (BadCall(GetArgs(L, szName, szClass)))
            return 0;
    } else if (BadCall(GetArgs(L, szName))) {
        return 0;
    }
    if (!*szName) {
        LuaReportError(L, "strlen(pchName) > 0");
        return 0;
    }
    if (szClass && !*szClass) {
        LuaReportError(L, "strlen(pchClass) > 0");
        return 0;
    }
    std::string name(szName);
    // Lower case comes before the suffix test, so "Fire.PAR.XML" ends as "fire". The unsigned char
    // parameter is needed because tolower is not defined for negative values.
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    constexpr const char* kSuffix = ".par.xml";
    const size_t nSuffix = std::strlen(kSuffix);
    if (name.size() >= nSuffix && name.compare(name.size() - nSuffix, nSuffix, kSuffix) == 0)
        name.resize(name.size() - nSuffix);
    return ReturnLuaObject(L, PlaceParticleObject(szClass, ZUB::InternedStr(name.c_str())));
}

int l_SetParticleDetail(lua_State* L)
{
    int nLevel;
    if (BadCall(GetArgs(L, nLevel)))
        return 0;
    GetParticleManager()->SetDetail(nLevel);
    return 0;
}

int l_GetParticleDetail(lua_State* L) { return PushNumber(L, GetParticleManager()->GetDetail()); }

int l_ParticlesReload(lua_State*)
{
    GetParticleManager()->ReloadAll();
    return 0;
}

// ----- Camera, profiler and the renderer's start ------------------------------

int l_SetCameraOffset(lua_State* L)
{
    int nX = 0, nY = 0;
    if (BadCall(GetArgs(L, nX, nY)))
        return 0;
    IRenderCamera* pCamera = GetRenderCamera();
    // The view size is the full screen in full-screen mode, else the window;
    // without a window there is no view to offset (and nothing to divide by).
    const int nWidth = ZUB::Terminal::GetViewWidth();
    const int nHeight = ZUB::Terminal::GetViewHeight();
    if (!pCamera || !ZUB::Terminal::GetWindowHandle() || nWidth <= 0 || nHeight <= 0)
        return 0;
    // Turns the script's units into a share of the view, 512 units making 1/width or 1/height. In
    // a view 1024 wide, an nX of 512 gives 1/1024.
    pCamera->SetScreenOffset(static_cast<float>(nX) / (static_cast<float>(nWidth) * 512.0f),
                             static_cast<float>(nY) / (static_cast<float>(nHeight) * 512.0f));
    return 0;
}

// Writes the profiler's report to a file the path rule let through; false
// after reporting why not.
bool WriteProfileReport(lua_State* L, ZUB::Profiler& profiler, const char* szFileName)
{
    std::string report;
    // The report is built before the file system lock is taken, so the lock covers the file calls
    // alone.
    profiler.Report(szFileName, report);
    ZUB::ErrorCategory err;
    {
        // Declared ahead of pBlock so that, at the end of the scope, the block is released while
        // the lock is still held.
        ZUB::FS::CFSLock lock;
        ZUB::RCPtr<ZUB::IBlock> pBlock;
        err = ZUB::FS::Open(pBlock, szFileName, ZUB::FS::ofWrite | ZUB::FS::ofCreate | ZUB::FS::ofTruncate);
        const uint32_t nSize = static_cast<uint32_t>(report.size());
        if (!err)
            err = pBlock->SetSize(nSize);
        if (!err)
            err = pBlock->Write(0, report.data(), nSize);
    }
    if (err) {
        LuaReportError(L, (std::string("ResetProfile - cannot write ") + szFileName + ": " + err).c_str());
        return false;
    }
    return true;
}

int l_ResetProfile(lua_State* L)
{
    const char* szFileName;
    if (BadCall(GetArgs(L, szFileName)))
        return 0;
    // The report goes only to a file the engine may write (a relative path
    // inside its tree, the whole name seen); a refused one is not written,
    // and the counters restart all the same.
    size_t nLength = 0;
    // Lua strings may contain zero bytes that a C string would end at. The real length lets the
    // path check see the whole name.
    lua_tolstring(L, 1, &nLength);
    // An empty name asks for a restart without a report. A name that begins with a zero byte is
    // not empty by its length and so still goes to the check.
    const bool bWrite = *szFileName != '\0' || nLength != 0;
    const bool bRefused = bWrite && ZUB::CheckEnginePath(std::string_view(szFileName, nLength));
    if (bRefused)
        LuaReportError(L, (std::string("ResetProfile - refused path ") + szFileName).c_str());
    ZUB::Profiler* pProfiler = GetEngineProfiler();
    if (!pProfiler)
        return 0;
    // The report has to be written before the restart below, which would lose the counts.
    if (bWrite && !bRefused)
        WriteProfileReport(L, *pProfiler, szFileName);
    // A running profiler counts again from zero; a stopped one resets its
    // sections when it is next started anyway.
    if (pProfiler->IsRunning()) {
        pProfiler->Stop();
        pProfiler->Start();
    }
    return 0;
}

constexpr int32_t kDefaultBufferSizes[4] = {0x1A00000, 0x400000, 0x100000, 0x100000};
constexpr int32_t kScriptStartIconId = 101;

// Prepares the settings in layers: built-in defaults, then what the starter reads, then repairs
// and the script's limits. The configuration is loaded first because the starter may read from it.
int l_InitRenderEngine(lua_State* L)
{
    int nMinWidth = 0, nMinHeight = 0, nFallbackWidth = 1024, nFallbackHeight = 768;
    // Only a call with exactly four arguments is read; with any other count the minimum stays 0 by
    // 0 and the fallback 1024 by 768.
    if (lua_gettop(L) == 4 && BadCall(GetArgs(L, nMinWidth, nMinHeight, nFallbackWidth, nFallbackHeight)))
        return 0;
    LoadConfigFiles();
    IRenderEngineStarter* pStarter = GetRenderEngineStarter();
    pStarter->CreateEngine();
    RenderStartSettings settings;
    std::copy(std::begin(kDefaultBufferSizes), std::end(kDefaultBufferSizes), settings.m_aBufferSizes);
    pStarter->ReadSettings(settings);
    // Only the first two sizes are restored from 0; a 0 the starter leaves in the last two is
    // passed on.
    for (int i = 0; i < 2; ++i)
        if (settings.m_aBufferSizes[i] == 0)
            settings.m_aBufferSizes[i] = kDefaultBufferSizes[i];
    // Set after ReadSettings, which may write the icon itself.
    settings.m_nIconId = kScriptStartIconId;
    // One side below the minimum replaces both, so the pair stays a matching size: with a minimum
    // of 1024 by 768, a configured 1280 by 720 becomes the fallback.
    if (settings.m_nWidth < nMinWidth || settings.m_nHeight < nMinHeight) {
        settings.m_nWidth = nFallbackWidth;
        settings.m_nHeight = nFallbackHeight;
    }
    pStarter->Start(settings);
    return 0;
}

int l_SetSurfacesTerrainRemap(lua_State* L)
{
    const char* szName;
    if (BadCall(GetArgs(L, szName)))
        return 0;
    SetSurfacesTerrainRemap(szName);
    return 0;
}

int l_AddSurfacesTerrainRemap(lua_State* L)
{
    const char* szName = nullptr;
    if (lua_gettop(L) != 2 || !lua_istable(L, 2)) {
        // BadCall is used here for its report; its answer is not needed because the function
        // leaves anyway.
        BadCall(LuaArgs{lua_gettop(L) != 2 ? ArgCountError(L, 2) : ArgTypeError(L, 2, "map<int, int>"), L});
        return 0;
    }
    std::map<int, int> values;
    if (BadCall(GetArgs(L, szName, values)))
        return 0;
    std::map<uint8_t, uint8_t> remap;
    // Keys and values are cut to 8 bits. The source map runs in ascending order, so among keys
    // that become equal the largest wins: 1 and 257 both end as 1, with the value of 257.
    for (const auto& [nFrom, nTo] : values)
        remap[static_cast<uint8_t>(nFrom)] = static_cast<uint8_t>(nTo);
    AddSurfacesTerrainRemap(remap, szName);
    return 0;
}

// ----- Cursors and script helpers --------------------------------------------------

int l_SetUIMouseCursor(lua_State* L)
{
    const char* szFile = "";
    // No argument and nil both leave the empty name in place.
    if (lua_gettop(L) >= 1 && !lua_isnil(L, 1) && BadCall(GetArgs(L, szFile)))
        return 0;
    // The cursor file is read when the cursor is next shown: an empty name
    // is the default cursor.
    if (CheckOptionalScriptPath(L, 1))
        return 0;
    if (g_pApp)
        g_pApp->SetUICursorFile(szFile);
    return 0;
}

int l_SetWaitMouseCursor(lua_State* L)
{
    bool bOn;
    if (BadCall(GetArgs(L, bOn)))
        return 0;
    if (g_pApp)
        g_pApp->SetWaitCursor(bOn);
    return 0;
}

int l_SetWaitMouseCursorFile(lua_State* L)
{
    const char* szFile;
    // The path is checked only once the argument has been read. Unlike SetUIMouseCursor, this one
    // requires an argument.
    if (BadCall(GetArgs(L, szFile)) || CheckOptionalScriptPath(L, 1))
        return 0;
    if (g_pApp)
        g_pApp->SetWaitCursorFile(szFile);
    return 0;
}

int l_SetAppMouseCursor(lua_State* L)
{
    const char* szFile;
    if (BadCall(GetArgs(L, szFile)) || CheckOptionalScriptPath(L, 1))
        return 0;
    if (g_pApp)
        g_pApp->SetAppCursorFile(szFile);
    return 0;
}

// lua_pcall runs this at the point of the error, before the stack is unwound, which is why the
// failing calls can still be dumped here and not after lua_pcall returns.
int ProcallErrorHandler(lua_State* L)
{
    const char* szMessage = lua_tostring(L, 1);
    ConsoleLogError(szMessage ? szMessage : "(error object is not a string)");
    DumpLuaStack(L, 2);
    // Leaves the error value as the one result, so an error that is a table reaches the caller of
    // procall and only the log gets the substitute text.
    lua_settop(L, 1);
    return 1;
}

int l_procall(lua_State* L)
{
    luaL_checkany(L, 1);
    const int nArgs = lua_gettop(L) - 1;
    // The handler has to lie below the function and its arguments, at index 1, since lua_pcall
    // removes those and the handler must stay. The arguments are counted before it is pushed.
    lua_pushcfunction(L, ProcallErrorHandler);
    lua_insert(L, 1);
    if (lua_pcall(L, nArgs, LUA_MULTRET, 1) != 0) {
        // The stack is now handler and error value; false goes between them, and the returned 2
        // leaves the handler out.
        lua_pushboolean(L, false);
        lua_insert(L, -2);
        return 2;
    }
    lua_pushboolean(L, true);
    // Reuses the handler's slot for true, which puts it ahead of the results without moving them:
    // a function with two results gives three.
    lua_replace(L, 1); // over the handler
    return lua_gettop(L);
}

int l_DumpStackForErrMsg(lua_State* L)
{
    lua_State* pTarget = L;
    int nArg = 1;
    // A thread as the first argument is optional and moves the level to the second place.
    if (lua_isthread(L, 1)) {
        pTarget = lua_tothread(L, 1);
        nArg = 2;
    }
    // Only a real number is taken as the level, so the string "3" counts as 0, as does a missing
    // argument.
    int nLevel = lua_type(L, nArg) == LUA_TNUMBER ? static_cast<int>(lua_tointeger(L, nArg)) : 0;
    if (nLevel < 0)
        nLevel = 0;
    DumpLuaStack(pTarget, nLevel);
    return 0;
}

const luaL_Reg s_aWorldUtilGame[] = {
    {"GetSummonPt", l_GetSummonPt},
    {"AddSurfacesTerrainRemap", l_AddSurfacesTerrainRemap},
    {"SetSurfacesTerrainRemap", l_SetSurfacesTerrainRemap},
    {"ClearObjects", l_ClearObjects},
    {"ParticlePlace", l_ParticlePlace},
    {"SetCameraOffset", l_SetCameraOffset},
    {"PlaceParticles", l_PlaceParticles},
    {"SetParticleDetail", l_SetParticleDetail},
    {"GetParticleDetail", l_GetParticleDetail},
    {"ParticlesReload", l_ParticlesReload},
    {"GetTerrainCursorXY", l_GetTerrainCursorXY},
    {"GetClosestSurfHitPoint", l_GetClosestSurfHitPoint},
    {"GetClosestWalkSurfHitPoint", l_GetClosestWalkSurfHitPoint},
    {"GetTerrainCursorObj", l_GetTerrainCursorObj},
    {"GetTerrainCursorObjXY", l_GetTerrainCursorObjXY},
    {"GetTerrainCursorObjSel", l_GetTerrainCursorObjSel},
    {"GetTerrainCursorObjSelXY", l_GetTerrainCursorObjXY},
    {"LowerTerrain", l_LowerTerrain},
    {"GetWalkableObject", l_GetWalkableObject},
    {"GetWalkableZInRadius", l_GetWalkableZInRadius},
    {"CheckSetWalkState", l_CheckSetWalkState},
    {"SetOrientaionTo", l_SetOrientaionTo},
    {nullptr, nullptr},
};

const luaL_Reg s_aWorldUtilGlobals[] = {
    {"DumpStackForErrMsg", l_DumpStackForErrMsg},
    {"procall", l_procall},
    {"ResetProfile", l_ResetProfile},
    {"SetUIMouseCursor", l_SetUIMouseCursor},
    {"SetWaitMouseCursor", l_SetWaitMouseCursor},
    {"SetWaitMouseCursorFile", l_SetWaitMouseCursorFile},
    {"SetAppMouseCursor", l_SetAppMouseCursor},
    {"StartRealm", l_StartRealm},
    {"InitRenderEngine", l_InitRenderEngine},
    {"IntersectRayWithObstacles", l_IntersectRayWithObstacles},
    {nullptr, nullptr},
};

} // namespace

void SetWorldPicker(IWorldPicker* pPicker) { s_pPicker = pPicker; }
IWorldPicker* GetWorldPicker() { return s_pPicker; }

bool StandInParticleManager::CreateSystem(const char* szName, const Vec3F& pos)
{
    // A name not listed beforehand fails, which ParticlePlace turns into its report; a listed one
    // is recorded together with its position.
    if (std::find(m_KnownNames.begin(), m_KnownNames.end(), szName) == m_KnownNames.end())
        return false;
    m_Created.emplace_back(szName, pos);
    return true;
}

StandInParticleManager& GetStandInParticleManager()
{
    static StandInParticleManager s_Manager;
    return s_Manager;
}

// Never null, so callers use the result directly. Passing null to the setter brings the local
// manager back.
IParticleManager* GetParticleManager() { return s_pParticles ? s_pParticles : &GetStandInParticleManager(); }
void SetParticleManager(IParticleManager* pManager) { s_pParticles = pManager; }

void SetRenderCamera(IRenderCamera* pCamera) { s_pCamera = pCamera; }
IRenderCamera* GetRenderCamera() { return s_pCamera; }

void SetEngineProfiler(ZUB::Profiler* pProfiler) { s_pProfiler = pProfiler; }
ZUB::Profiler* GetEngineProfiler() { return s_pProfiler; }

// Width and height are written only when their keys exist, so the caller's values stand otherwise.
void StandInRenderEngineStarter::ReadSettings(RenderStartSettings& settings)
{
    if (HasConfigKey("Engine", "Width"))
        settings.m_nWidth = GetConfigInt("Engine", "Width");
    if (HasConfigKey("Engine", "Height"))
        settings.m_nHeight = GetConfigInt("Engine", "Height");
    settings.m_nIconId = 0;
}

// Records the settings and reports success without opening anything.
bool StandInRenderEngineStarter::Start(const RenderStartSettings& settings)
{
    m_Started.push_back(settings);
    return true;
}

StandInRenderEngineStarter& GetStandInRenderEngineStarter()
{
    static StandInRenderEngineStarter s_Starter;
    return s_Starter;
}

IRenderEngineStarter* GetRenderEngineStarter() { return s_pStarter ? s_pStarter : &GetStandInRenderEngineStarter(); }
void SetRenderEngineStarter(IRenderEngineStarter* pStarter) { s_pStarter = pStarter; }

void RegisterWorldUtilGameLua(lua_State* L)
{
    // Must come first: the lines below fetch the function from the registered table, and the final
    // pop leaves the Lua stack as it was found.
    RegisterLuaFunctions(L, "game", s_aWorldUtilGame);
    // tco is a second name of the same function value.
    lua_getglobal(L, "game");
    lua_getfield(L, -1, "GetTerrainCursorObj");
    lua_setfield(L, -2, "tco");
    lua_pop(L, 1);
}
// The null table name is what makes these functions globals.
void RegisterWorldUtilGlobalsLua(lua_State* L) { RegisterLuaFunctions(L, nullptr, s_aWorldUtilGlobals); }

} // namespace ZOK
