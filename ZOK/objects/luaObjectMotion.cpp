// Object methods that move, turn, scale, mirror, attach and detach objects
// for the scripts, put one object onto a spot of another, take an object
// out of the map, and fast-forward an object along a path.
//
// The setters themselves (surfaces, changed bits, interpolation, attached
// objects) are the object's; these methods pick the argument form by the
// count, check a move before making it, and pass the clock: SetPos and Face
// the object's own clock, the turning and spot methods the session's game
// time (also for objects with real-time animation). An optional last
// interpolation time of 0 makes a change immediate.
#include <cstdint>

#include "ZOK/lua/luaBase.h"
#include "ZOK/lua/luaPoint.h"
#include "ZOK/objects/geEntity.h"
#include "ZOK/objects/geObject.h"
#include "ZOK/objects/geObjectClass.h"
#include "ZOK/objects/luaGameObject.h"
#include "ZOK/objects/luaObjectGeometry.h"
#include "ZOK/pathfinding/pfPath.h"
#include "ZOK/world/geRealm.h"
#include "ZOK/world/geSession.h"
#include "ZOK/world/geTerrain.h"

namespace ZOK {

namespace {

using ZUB::kNoZ;
using ZUB::Point;

int32_t GameTime() { return g_pGameSession ? g_pGameSession->GetGameTime() : 0; }

// Inside the current realm's terrain; false without one.
bool InTerrainBounds(const Point& p)
{
    const Realm* pRealm = GameObject::GetRealm();
    const Terrain* pTerrain = pRealm ? pRealm->GetTerrain() : nullptr;
    return pTerrain && pTerrain->IsInBounds(p);
}

int l_SetPos(lua_State* L)
{
    GameObject* pObject;
    Point* pPoint;
    int nTime = 0;
    const LuaArgs args = GetArgsWithOptional(L, std::tie(pObject, pPoint), std::tie(nTime));
    if (BadCall(args))
        return 0;
    if (!(pObject->GetClassFlags() & cfOutsider) && !InTerrainBounds(*pPoint)) {
        LuaReportError(L, "(pObj->GetClassFlags() & cfOutsider) != 0 || "
                          "pObj->GetRealm()->GetTerrain()->IsInBounds(*pt)");
        return 0;
    }
    if (pObject->GetFlags() & gofWaitingGC) {
        LuaReportError(L, "!(pObj->GetFlags() & gofWaitingGC)");
        return 0;
    }
    pObject->SetPos(*pPoint, pObject->GetTime(), nTime);
    return 0;
}

// SetAngle (degrees) and SetAnglePrecise (arc minutes).
template <uint32_t kScale>
int SetAngle(lua_State* L)
{
    GameObject* pObject;
    int nAngle = 0;
    int nTime = 0;
    const LuaArgs args = lua_gettop(L) == 3 ? GetArgs(L, pObject, nAngle, nTime) : GetArgs(L, pObject, nAngle);
    if (BadCall(args))
        return 0;
    pObject->SetAngle(static_cast<int32_t>(static_cast<uint32_t>(nAngle) * kScale), GameTime(), nTime);
    return 0;
}

int l_Face(lua_State* L)
{
    GameObject* pObject;
    Point* pPoint;
    int nTime;
    if (BadCall(GetArgs(L, pObject, pPoint, nTime)))
        return 0;
    const int32_t t = pObject->GetTime();
    const Point p = pObject->GetVisualPos(t);
    if (pPoint->x == p.x && pPoint->y == p.y)
        return 0;
    pObject->SetAngle(HeadingDegreesTo(p, *pPoint) * 60, t, nTime);
    return 0;
}

int l_SetAxis(lua_State* L)
{
    GameObject* pObject;
    Point* pAxis;
    int nTime = 0;
    const LuaArgs args = GetArgsWithOptional(L, std::tie(pObject, pAxis), std::tie(nTime));
    if (BadCall(args))
        return 0;
    pObject->SetAxis(pAxis->x, pAxis->y, pAxis->z, GameTime(), nTime);
    return 0;
}

int l_SetOrientation(lua_State* L)
{
    GameObject* pObject;
    Point* pDirection;
    int nDegrees = 0;
    int nTime = 0;
    const LuaArgs args = GetArgsWithOptional(L, std::tie(pObject, pDirection), std::tie(nDegrees, nTime));
    if (BadCall(args))
        return 0;
    Point axis;
    int32_t nAngle;
    OrientationFromDirection(*pDirection, nDegrees, axis, nAngle);
    const int32_t t = GameTime();
    pObject->SetAxis(axis.x, axis.y, axis.z, t, nTime);
    pObject->SetAngle(nAngle, t, nTime);
    return 0;
}

int l_Rotate(lua_State* L)
{
    GameObject* pObject;
    Point* pAxis;
    int nDegrees = 0;
    int nTime = 0;
    const LuaArgs args = GetArgsWithOptional(L, std::tie(pObject, pAxis, nDegrees), std::tie(nTime));
    if (BadCall(args))
        return 0;
    // Whole turns change nothing; dropping them keeps any script number in
    // range.
    pObject->Rotate(nDegrees % 360, *pAxis, GameTime(), nTime);
    return 0;
}

int l_SetScale(lua_State* L)
{
    GameObject* pObject;
    int nPercent;
    if (BadCall(GetArgs(L, pObject, nPercent)))
        return 0;
    pObject->SetScale(nPercent);
    return 0;
}

int l_SetMirrored(lua_State* L)
{
    GameObject* pObject;
    bool bMirrored;
    if (BadCall(GetArgs(L, pObject, bMirrored)))
        return 0;
    pObject->SetMirrored(bMirrored);
    return 0;
}

// Puts the object onto spot s of the target (its visual position for -1)
// with the spot's rotation, at game time.
void PlaceOnSpot(lua_State* L, GameObject* pObject, GameObject* pTarget, int nSpot, int nTime)
{
    const Point p = pTarget->GetSpotPos(nSpot);
    if (!InTerrainBounds(p)) {
        LuaReportError(L, "result");
        return;
    }
    int32_t nDegrees = 0;
    Point axis(0, 0, kNoZ);
    pTarget->GetSpotRotation(nSpot, nDegrees, axis);
    const int32_t t = GameTime();
    pObject->SetPos(p, t, nTime);
    pObject->SetAngle(nDegrees * 60, t, nTime);
    pObject->SetAxis(axis.x, axis.y, axis.z, t, nTime);
}

int l_SetLocationToObjSpot(lua_State* L)
{
    GameObject* pObject = nullptr;
    GameObject* pTarget = nullptr;
    int nSpot = 0;
    int nTime = 0;
    const LuaArgs args = GetArgsWithOptional(L, std::tie(pObject, pTarget, nSpot), std::tie(nTime));
    if (BadCall(args))
        return 0;
    PlaceOnSpot(L, pObject, pTarget, nSpot, nTime);
    return 0;
}

int l_SetLocationToRandomObjSpot(lua_State* L)
{
    GameObject* pObject = nullptr;
    GameObject* pTarget = nullptr;
    int nType = 0;
    int nTime = 0;
    const LuaArgs args = GetArgsWithOptional(L, std::tie(pObject, pTarget, nType), std::tie(nTime));
    if (BadCall(args))
        return 0;
    PlaceOnSpot(L, pObject, pTarget, pTarget->GetRandomSpot(pTarget->GetState(), nType), nTime);
    return 0;
}

int l_SetLocationToRandomObjStateSpot(lua_State* L)
{
    GameObject* pObject;
    GameObject* pTarget;
    int nState = 0;
    int nType = 0;
    int nTime = 0;
    const LuaArgs args = GetArgsWithOptional(L, std::tie(pObject, pTarget, nState, nType), std::tie(nTime));
    if (BadCall(args))
        return 0;
    PlaceOnSpot(L, pObject, pTarget, pTarget->GetRandomSpot(nState, nType), nTime);
    return 0;
}

int l_DetachFromMap(lua_State* L)
{
    GameObject* pObject;
    if (BadCall(GetArgs(L, pObject)))
        return 0;
    pObject->DetachFromMap();
    return 0;
}

int l_GotoFastForward(lua_State* L)
{
    GameObject* pObject;
    Point* pDestination;
    int nBudget;
    if (BadCall(GetArgs(L, pObject, pDestination, nBudget)))
        return PushNumber(L, kPFFailed);
    // The walking state's step length and step time, from the entity.
    PathQuery query;
    query.m_nStepLength = -1;
    const int nState = static_cast<int>(static_cast<uint32_t>(pObject->GetUserData()) >> 16);
    const Entity* pEntity = pObject->GetEntity();
    if (const Entity::State* pState = pEntity ? pEntity->GetState(nState, false) : nullptr) {
        query.m_nStepLength = pState->m_nStepLength;
        const int32_t nSpeed = pState->m_nAnimSpeedModifier;
        query.m_nStepTime = nSpeed > 0 ? pState->m_nAnimDuration * 100 / nSpeed : 0;
    }
    query.m_nRadius = pObject->GetRadius();
    query.m_nPFClass = pObject->GetClass() ? pObject->GetClass()->m_nPfClass : 0;
    const Realm* pRealm = GameObject::GetRealm();
    IPathfinder* pPathfinder = pRealm ? pRealm->GetAStarPF() : nullptr;
    IPath* pPath = pPathfinder ? pPathfinder->FindPathToPoint(pObject->GetPos(), *pDestination, query) : nullptr;
    if (!pPath) {
        LuaReportError(L, "pPath != 0");
        return PushNumber(L, kPFFailed);
    }
    // Only points a step has reached are taken: an object that takes no
    // step (no budget, or a path that ends or fails at once) stays where
    // it is.
    Point p = pObject->GetPos();
    int nStatus = kPFInProgress;
    while (nBudget > 0 && nStatus == kPFInProgress) {
        Point next;
        int32_t nCost = 0;
        nStatus = pPath->GetNextPoint(next, nCost);
        if (nStatus != kPFInProgress)
            break;
        // A step that neither moves nor costs would repeat for ever (a
        // partial path recomputed onto its own end).
        if (next == p && nCost <= 0)
            break;
        p = next;
        nBudget -= nCost;
    }
    delete pPath;
    pObject->SetPosNow(p);
    return PushNumber(L, nStatus);
}

int l_Attach(lua_State* L)
{
    GameObject* pObject;
    GameObject* pChild;
    int nSpot;
    if (BadCall(GetArgs(L, pObject, pChild, nSpot)))
        return 0;
    pObject->Attach(pChild, nSpot);
    return 0;
}

int l_Detach(lua_State* L)
{
    GameObject* pObject;
    if (BadCall(GetArgs(L, pObject)))
        return 0;
    if (GameObject* pParent = pObject->GetParent())
        pParent->Detach(pObject);
    return 0;
}

const luaL_Reg s_aObjectMotionMethods[] = {
    {"SetPos", l_SetPos},
    {"SetAngle", SetAngle<60>},
    {"SetAnglePrecise", SetAngle<1>},
    {"Face", l_Face},
    {"SetAxis", l_SetAxis},
    {"SetOrientation", l_SetOrientation},
    {"Rotate", l_Rotate},
    {"SetScale", l_SetScale},
    {"SetMirrored", l_SetMirrored},
    {"SetLocationToObjSpot", l_SetLocationToObjSpot},
    {"SetLocationToRandomObjSpot", l_SetLocationToRandomObjSpot},
    {"SetLocationToRandomObjStateSpot", l_SetLocationToRandomObjStateSpot},
    {"DetachFromMap", l_DetachFromMap},
    {"GotoFastForward", l_GotoFastForward},
    {"Attach", l_Attach},
    {"Detach", l_Detach},
    {nullptr, nullptr},
};

} // namespace

extern const LuaObjectFunctions g_LuaObjectMotion;
const LuaObjectFunctions g_LuaObjectMotion = {nullptr, s_aObjectMotionMethods};

} // namespace ZOK
