// Attachment, extent and distance queries: what an object hangs on and what
// hangs on it, how big it is, how far it is from another object or a
// point, how fast it moves, which object locks its path's destination and
// which players are its player's enemies.
//
// Distances here use the stored positions (the visual ones are the
// position methods'). Between two objects both radii are subtracted, and a
// result below 0 is 0.
#include <cstdint>

#include "ZOK/lua/luaBase.h"
#include "ZOK/lua/luaPoint.h"
#include "ZOK/objects/geDiplomacy.h"
#include "ZOK/objects/geObject.h"
#include "ZOK/objects/geRenderObj.h"
#include "ZOK/objects/luaGameObject.h"
#include "ZOK/objects/luaObjectGeometry.h"
#include "ZOK/pathfinding/pfPath.h"
#include "ZOK/world/geRealm.h"

namespace ZOK {

namespace {

using ZUB::kNoZ;
using ZUB::Point;

constexpr int kMaxPlayers = 8;

int l_GetParent(lua_State* L)
{
    GameObject* pObject;
    if (BadCall(GetArgs(L, pObject)))
        return 0;
    return ReturnLuaObject(L, pObject->GetParent());
}

int l_GetAttach(lua_State* L)
{
    GameObject* pObject;
    int nIndex;
    if (BadCall(GetArgs(L, pObject, nIndex)))
        return 0;
    GameObject* pAttach = nIndex >= 0 && nIndex < pObject->GetNumAttaches() ? pObject->GetAttach(nIndex) : nullptr;
    return ReturnLuaObject(L, pAttach);
}

int l_GetAttachSpot(lua_State* L)
{
    GameObject* pObject;
    if (BadCall(GetArgs(L, pObject)))
        return PushNumber(L, -1);
    return PushNumber(L, pObject->GetAttachSpot());
}

int l_GetNumAttaches(lua_State* L)
{
    GameObject* pObject;
    if (BadCall(GetArgs(L, pObject)))
        return PushNumber(L, 0);
    return PushNumber(L, pObject->GetNumAttaches());
}

int l_GetBSphere(lua_State* L)
{
    GameObject* pObject;
    if (BadCall(GetArgs(L, pObject)))
        return 0;
    Point center = pObject->GetPos();
    int32_t nRadius;
    if (IRenderObj* pRenderObj = pObject->GetRenderObj()) {
        // The sphere as drawn, from renderer units.
        ZUB::Vec3F c;
        float fRadius = 0.0f;
        pRenderObj->GetBoundingSphere(c, fRadius);
        center = Point(ScaledToWorld(c.x), ScaledToWorld(c.y), ScaledToWorld(c.z));
        nRadius = TruncToInt32(static_cast<double>(fRadius * 100.0f));
    } else {
        nRadius = pObject->GetRadius();
    }
    PushPoint(L, center);
    lua_pushinteger(L, nRadius);
    return 2;
}

// The number methods of the object alone: a number back, the fixed value
// on a bad call.
template <int32_t (*Read)(GameObject*), int kFailure>
int NumberOfObject(lua_State* L)
{
    GameObject* pObject;
    if (BadCall(GetArgs(L, pObject)))
        return PushNumber(L, kFailure);
    return PushNumber(L, Read(pObject));
}

int32_t Radius(GameObject* p) { return p->GetRadius(); }
int32_t Height(GameObject* p) { return p->GetHeight(); }
int32_t Scale(GameObject* p) { return p->GetScale(); }

int l_GetDist(lua_State* L) { return PushObjectDistance(L, false, false); }
int l_GetDist2D(lua_State* L) { return PushObjectDistance(L, true, false); }

int l_GetVelocityVector(lua_State* L)
{
    GameObject* pObject;
    if (BadCall(GetArgs(L, pObject)))
        return PushPoint(L, Point(0, 0, kNoZ));
    return PushPoint(L, pObject->GetVelocityVector());
}

int l_GetDestlock(lua_State* L)
{
    GameObject* pObject;
    if (BadCall(GetArgs(L, pObject)))
        return 0;
    const IPath* pPath = pObject->GetPath();
    return ReturnLuaObject(L, pPath ? pPath->GetDestlockObject() : nullptr);
}

int l_GetEnemies(lua_State* L)
{
    GameObject* pObject;
    if (BadCall(GetArgs(L, pObject)))
        return PushNumber(L, 0);
    const Realm* pRealm = GameObject::GetRealm();
    IDiplomacy* pDiplomacy = pRealm ? pRealm->GetDiplomacy() : nullptr;
    if (!pDiplomacy) {
        LuaReportError(L, "GetEnemies - no realm is loaded");
        return PushNumber(L, 0);
    }
    // A player outside the table (a damaged record) has no enemies.
    const int nPlayer = pObject->GetPlayer();
    if (nPlayer < 0 || nPlayer >= kMaxPlayers || nPlayer >= pDiplomacy->GetMaxPlayers())
        return PushNumber(L, 0);
    return PushNumber(L, static_cast<int32_t>(pDiplomacy->GetEnemies(nPlayer)));
}

const luaL_Reg s_aObjectExtentMethods[] = {
    {"GetParent", l_GetParent},
    {"GetAttach", l_GetAttach},
    {"GetAttachSpot", l_GetAttachSpot},
    {"GetNumAttaches", l_GetNumAttaches},
    {"GetBSphere", l_GetBSphere},
    {"GetRadius", NumberOfObject<Radius, -1>},
    {"GetHeight", NumberOfObject<Height, -1>},
    {"GetScale", NumberOfObject<Scale, 0>},
    {"GetDist", l_GetDist},
    {"GetDist2D", l_GetDist2D},
    {"GetVelocityVector", l_GetVelocityVector},
    {"GetDestlock", l_GetDestlock},
    {"GetEnemies", l_GetEnemies},
    {nullptr, nullptr},
};

} // namespace

extern const LuaObjectFunctions g_LuaObjectExtent;
const LuaObjectFunctions g_LuaObjectExtent = {nullptr, s_aObjectExtentMethods};

} // namespace ZOK
