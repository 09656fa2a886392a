// Object surfaces, searches and render queries from scripts: stamping and
// lifting an object's surfaces, painting terrain types under them, testing
// points against an object, picking the nearest object of a list, and the
// render statistics of an object's mesh.
//
// The surface work itself belongs to the world (stamping, world-space
// surfaces, the point test); the mesh counts to the renderer, reached
// through the object's render object and its state's render data.
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "ZOK/lua/luaBase.h"
#include "ZOK/lua/luaPoint.h"
#include "ZOK/objects/geEntity.h"
#include "ZOK/objects/geObject.h"
#include "ZOK/objects/geRenderObj.h"
#include "ZOK/objects/luaGameObject.h"
#include "ZOK/world/geObjectSurfaces.h"
#include "ZOK/world/geRealm.h"
#include "ZOK/world/geTerrain.h"
#include "ZUB/core/crAngle.h"

namespace ZOK {

namespace {

using ZUB::Point;
using ZUB::Vec3F;

// Nothing at least this far away is the nearest object.
constexpr uint64_t kNearestBound = 2000000000;
// The cylinder of IsObjInsideCylinder reaches this high above the object's
// base, in renderer units (2000 world units).
constexpr float kCylinderHeight = 20.0f;
constexpr float kRadiansPerDegree = 0.017453292f;

// (object) with every kind, or (object, kinds).
LuaArgs ReadKinds(lua_State* L, GameObject*& pObject, int& nKinds)
{
    nKinds = -1;
    if (lua_gettop(L) == 1)
        return GetArgs(L, pObject);
    return GetArgs(L, pObject, nKinds);
}

int l_ApplySurfaces(lua_State* L)
{
    GameObject* pObject;
    int nKinds;
    if (BadCall(ReadKinds(L, pObject, nKinds)))
        return 0;
    pObject->ApplySurfaces(static_cast<uint32_t>(nKinds), 0);
    return 0;
}

int l_ClearSurfaces(lua_State* L)
{
    GameObject* pObject;
    int nKinds;
    if (BadCall(ReadKinds(L, pObject, nKinds)))
        return 0;
    pObject->RemoveSurfaces(static_cast<uint32_t>(nKinds));
    return 0;
}

int l_SetSurfacesTerrainType(lua_State* L)
{
    GameObject* pObject;
    int nKinds = 0, nType = 0;
    if (BadCall(GetArgs(L, pObject, nKinds, nType)))
        return 0;
    Realm* pRealm = GameObject::GetRealm();
    Terrain* pTerrain = pRealm ? pRealm->GetTerrain() : nullptr;
    if (!pTerrain) {
        LuaReportError(L, "SetSurfacesTerrainType - no realm is loaded");
        return 0;
    }
    if (nKinds == 0)
        return 0;
    ObjectWorldSurfaces surfaces;
    int nAttachCounter = 0;
    pObject->GetWorldSurfaces(surfaces, static_cast<uint32_t>(nKinds), nAttachCounter);
    for (int k = 0; k < kSurfaceTypeCount; ++k) {
        const int nCount = surfaces.m_nCounts[k];
        if (nCount <= 0 || surfaces.m_Points[k].size() < static_cast<size_t>(nCount) * 3)
            continue;
        const std::vector<uint8_t> types(static_cast<size_t>(nCount), static_cast<uint8_t>(nType & 0xFF));
        const auto pTris = std::make_unique<Point[][3]>(static_cast<size_t>(nCount));
        for (int i = 0; i < nCount; ++i)
            for (int j = 0; j < 3; ++j)
                pTris[i][j] = surfaces.m_Points[k][static_cast<size_t>(i) * 3 + static_cast<size_t>(j)];
        pTerrain->SetTypeInTriangles(pTris.get(), nCount, types.data(), false);
    }
    return 0;
}

int l_IsPointOverObject(lua_State* L)
{
    GameObject* pObject;
    Point* pPoint;
    if (BadCall(GetArgs(L, pObject, pPoint)))
        return 0;
    const Vec3F start{static_cast<float>(pPoint->x), static_cast<float>(pPoint->y),
                      pPoint->HasZ() ? static_cast<float>(pPoint->z) : 0.0f};
    Point hit;
    return PushBool(L, IsPointOverObject(pObject, start, Vec3F{0.0f, 0.0f, 1000.0f}, hit, true));
}

int l_GetCurrentLOD(lua_State* L)
{
    GameObject* pObject;
    if (BadCall(GetArgs(L, pObject)))
        return 0;
    return PushNumber(L, pObject->GetCurrentLOD());
}

// The triangle or vertex count of the object's current mesh: the
// renderer's answer while one runs, else the render object's, else the
// first mesh of the state's render data.
int MeshCount(lua_State* L, bool bTriangles)
{
    GameObject* pObject;
    if (BadCall(GetArgs(L, pObject)))
        return PushNumber(L, 0);
    const Entity* pEntity = pObject->GetEntity();
    if (!pEntity)
        return PushNumber(L, 0);
    if (g_pObjectRenderer) {
        const int n = g_pObjectRenderer->GetMeshCount(pObject, bTriangles);
        if (n >= 0)
            return PushNumber(L, n);
    }
    if (IRenderObj* pRenderObj = pObject->GetRenderObj())
        return PushNumber(L, bTriangles ? pRenderObj->GetTriangleCount() : pRenderObj->GetVertexCount());
    const Entity::StateRenderData* pData = pEntity->GetStateRenderData(pObject->GetState(), false);
    if (!pData)
        return PushNumber(L, 0);
    return PushNumber(L, bTriangles ? pData->GetTriangleCount() : pData->GetVertexCount());
}

int l_GetNumTris(lua_State* L) { return MeshCount(L, true); }
int l_GetNumVertices(lua_State* L) { return MeshCount(L, false); }

int l_FindNearestObject(lua_State* L)
{
    std::vector<GameObject*> objects;
    Point* pPoint;
    if (BadCall(GetArgs(L, objects, pPoint)))
        return 0;
    GameObject* pNearest = nullptr;
    uint64_t nBest = kNearestBound;
    for (GameObject* pObject : objects) {
        const Point p = pObject->GetVisualPos(pObject->GetTime());
        const uint64_t nDist = ZUB::ISqrt64(static_cast<uint64_t>(p.DistSq(*pPoint)));
        if (nDist < nBest) {
            nBest = nDist;
            pNearest = pObject;
        }
    }
    if (!pNearest)
        return PushBool(L, false);
    return ReturnLuaObject(L, pNearest);
}

// v turned by the angle (radians) about the unit axis k, right-handed.
Vec3F RotateAboutAxis(const Vec3F& v, const Vec3F& k, float fAngle)
{
    const float c = std::cos(fAngle), s = std::sin(fAngle);
    const float fDot = k.x * v.x + k.y * v.y + k.z * v.z;
    const Vec3F cross{k.y * v.z - k.z * v.y, k.z * v.x - k.x * v.z, k.x * v.y - k.y * v.x};
    return Vec3F{v.x * c + cross.x * s + k.x * fDot * (1.0f - c), v.y * c + cross.y * s + k.y * fDot * (1.0f - c),
                 v.z * c + cross.z * s + k.z * fDot * (1.0f - c)};
}

int l_IsObjInsideCylinder(lua_State* L)
{
    GameObject* pObject;
    Point* pPoint;
    if (BadCall(GetArgs(L, pObject, pPoint)))
        return 0;
    // A missing "radius" reads as -2147483647: its square passes every
    // horizontal test, so only the height band decides.
    const float r = static_cast<float>(pObject->GetLuaMemberInt("radius")) * 0.01f;
    const Point axis = pObject->GetAxis();
    const float fAngle = static_cast<float>(pObject->GetAngle() / 60) * kRadiansPerDegree;
    Vec3F k{static_cast<float>(axis.x) * 0.01f, static_cast<float>(axis.y) * 0.01f,
            static_cast<float>(axis.HasZ() ? axis.z : 0) * 0.01f};
    const float fLength = std::sqrt(k.x * k.x + k.y * k.y + k.z * k.z);
    k = fLength > 0.0f ? Vec3F{k.x / fLength, k.y / fLength, k.z / fLength} : Vec3F{0.0f, 0.0f, 1.0f};
    const Point center = pObject->GetVisualPos(pObject->GetTime());
    const Vec3F c{static_cast<float>(center.x) * 0.01f, static_cast<float>(center.y) * 0.01f,
                  static_cast<float>(center.z) * 0.01f};
    const Vec3F q{static_cast<float>(pPoint->x) * 0.01f, static_cast<float>(pPoint->y) * 0.01f,
                  pPoint->HasZ() ? static_cast<float>(pPoint->z) * 0.01f : c.z};
    // Into the object's frame: the inverse of its rotation.
    const Vec3F d = RotateAboutAxis(Vec3F{q.x - c.x, q.y - c.y, q.z - c.z}, k, -fAngle);
    return PushBool(L, d.x * d.x + d.y * d.y < r * r && d.z >= 0.0f && d.z < kCylinderHeight);
}

const luaL_Reg s_aObjectSearchGame[] = {
    {"IsObjInsideCylinder", l_IsObjInsideCylinder},
    {"FindNearestObject", l_FindNearestObject},
    {nullptr, nullptr},
};

const luaL_Reg s_aObjectSearchMethods[] = {
    {"ApplySurfaces", l_ApplySurfaces},
    {"ClearSurfaces", l_ClearSurfaces},
    {"SetSurfacesTerrainType", l_SetSurfacesTerrainType},
    {"IsPointOverObject", l_IsPointOverObject},
    {"GetCurrentLOD", l_GetCurrentLOD},
    {"GetNumTris", l_GetNumTris},
    {"GetNumVertices", l_GetNumVertices},
    {nullptr, nullptr},
};

} // namespace

extern const LuaObjectFunctions g_LuaObjectSearch;
const LuaObjectFunctions g_LuaObjectSearch = {s_aObjectSearchGame, s_aObjectSearchMethods};

} // namespace ZOK
