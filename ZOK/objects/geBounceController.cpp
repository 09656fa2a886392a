/*
 * Moves a point through one time step of ballistic flight and bounces it off the first thing in
 * its path. SimulateBounceStep cuts the step's segment at the terrain, then at each collected
 * surface triangle, so the end point only ever moves nearer the start and the last accepted hit
 * supplies the normal. Reflection, damping and gravity then update the velocity for the next step.
 * Scripts own a controller through a userdata holding a pointer: creating or unpersisting
 * allocates the record, and the finaliser deletes it. The metatable must be registered before the
 * first controller is pushed.
 */
#include "ZOK/objects/geBounceController.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "ZOK/lua/luaBase.h"
#include "ZOK/lua/luaPoint.h"
#include "ZOK/lua/luaWatchdog.h"
#include "ZOK/objects/geEntity.h"
#include "ZOK/objects/geObject.h"
#include "ZOK/objects/luaGameObject.h"
#include "ZOK/world/geMap.h"
#include "ZOK/world/geMapArea.h"
#include "ZOK/world/geRealm.h"
#include "ZOK/world/geSurfaceCache.h"
#include "ZOK/world/geTerrain.h"
#include "ZUB/core/crGeometry.h"

namespace ZOK {

namespace {

using ZUB::Point;
using ZUB::Vec3F;

constexpr const char* kMetatableName = "ZOK.BounceController";
constexpr int kBlockpassSurface = 10;
constexpr int32_t kSurfaceAreaWidth = 1100;
constexpr float kRestSpeed = 50.0f;
// The height-field search halves its segment at least this often before it
// settles for the last point: plenty for any segment of the world.
constexpr int kMaxTerrainIterations = 64;

Vec3F Add(const Vec3F& a, const Vec3F& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3F Sub(const Vec3F& a, const Vec3F& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3F Scale(const Vec3F& a, float f) { return {a.x * f, a.y * f, a.z * f}; }
float Dot(const Vec3F& a, const Vec3F& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float Length(const Vec3F& a) { return std::sqrt(Dot(a, a)); }
Vec3F Cross(const Vec3F& a, const Vec3F& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// The unit vector, or zero for a zero (or non-finite) length.
Vec3F Normalised(const Vec3F& a)
{
    // Large components can overflow the squared length: 1e20 squared exceeds the float range, the
    // length becomes infinite and the result is the zero vector.
    const float fLength = Length(a);
    return fLength > 0.0f && std::isfinite(fLength) ? Scale(a, 1.0f / fLength) : Vec3F{};
}
Point ToPoint(const Vec3F& v) { return Point(TruncToInt32(v.x), TruncToInt32(v.y), TruncToInt32(v.z)); }

float HeightAt(const Terrain* pTerrain, float x, float y)
{
    // Coordinates lose their fraction before the lookup, so x = 10.2 and x = 10.9 read the same
    // height.
    return static_cast<float>(pTerrain->GetHeightAt(Point(TruncToInt32(x), TruncToInt32(y))));
}

// Little-endian 32-bit words of the persistence string.
void PutFloat(char* p, float f)
{
    uint32_t n;
    std::memcpy(&n, &f, 4);
    // Shifting the bit pattern fixes the byte order whatever the machine: 1.0f is 0x3F800000 and
    // is stored as 00 00 80 3F.
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<char>((n >> (8 * i)) & 0xFF);
}
float GetFloat(const char* p)
{
    uint32_t n = 0;
    // The cast through uint8_t stops sign extension: where char is signed, byte 0x80 would
    // otherwise widen to 0xFFFFFF80 and set the higher bytes.
    for (int i = 0; i < 4; ++i)
        n |= static_cast<uint32_t>(static_cast<uint8_t>(p[i])) << (8 * i);
    float f;
    std::memcpy(&f, &n, 4);
    return f;
}

// Collects the blockpass triangles of the objects a line area meets.
class EnumCollectBounceSurfaces final : public IMapEnum {
public:
    // Keeps references only, so the area and the output vector must outlive the enumeration.
    EnumCollectBounceSurfaces(const IMapArea& area, std::vector<BounceTriangle>& out) : m_Area(area), m_Out(out) {}

    int OnObject(GameObject* pObject) override
    {
        if (!GetSurfacesNearArea(pObject, m_Area, kBlockpassSurface, 0, m_Surfaces))
            return 1;
        for (const WorldSurface& s : m_Surfaces) {
            // One corner outside drops the whole triangle, so kSurfaceAreaWidth also limits how
            // large a triangle can be and still take part.
            if (!m_Area.IsPointInside(s.m_Points[0]) || !m_Area.IsPointInside(s.m_Points[1]) ||
                !m_Area.IsPointInside(s.m_Points[2]))
                continue;
            BounceTriangle& tri = m_Out.emplace_back();
            for (int i = 0; i < 3; ++i)
                tri.m_Points[i] = Vec3F{static_cast<float>(s.m_Points[i].x), static_cast<float>(s.m_Points[i].y),
                                        static_cast<float>(s.m_Points[i].z)};
        }
        return 1;
    }

private:
    const IMapArea& m_Area;
    std::vector<BounceTriangle>& m_Out;
    WorldSurfaces m_Surfaces;
};

// The segment p..q against one triangle; on a hit q moves to the hit point
// and normal receives the triangle's normal turned against the segment.
bool IntersectSegmentTriangle(const Vec3F& p, Vec3F& q, const BounceTriangle& tri, const BounceController& c,
                              Vec3F& normal)
{
    const Vec3F& a = tri.m_Points[0];
    const Vec3F n = Normalised(Cross(Sub(tri.m_Points[2], a), Sub(tri.m_Points[1], a)));
    const float fDenominator = Dot(n, Sub(q, p));
    if (fDenominator == 0.0f)
        return false; // parallel to the plane, or a degenerate triangle
    // t is the share of the way from p to q at which the plane is met. Since q may already have
    // been moved by an earlier hit, t relates to the shortened segment and not to the full step.
    const float t = Dot(n, Sub(a, p)) / fDenominator;
    // A point left on a plane by the last step would meet that plane again at t near 0. When the
    // normal equals the stored one exactly, the larger margin applies; being a share of the
    // segment, it amounts to 0.15 units on a length of 1000.
    const bool bSamePlane = c.m_bTouching && n.x == c.m_Normal.x && n.y == c.m_Normal.y && n.z == c.m_Normal.z;
    const float fEpsilon = bSamePlane ? 0.00015f : 0.00003f;
    // Written as a negated condition so that a NaN t, for which every comparison is false, counts
    // as a miss.
    if (!(t >= 0.0f && t <= 1.0f && t > fEpsilon))
        return false;
    const Vec3F x = Add(p, Scale(Sub(q, p), t));
    if (!ZUB::PointInTriangle3D(x, a, tri.m_Points[1], tri.m_Points[2]))
        return false;
    normal = fDenominator < 0.0f ? n : Scale(n, -1.0f);
    // Shortening the segment here is what makes the nearest triangle win: a later one is accepted
    // only if it lies no farther away than this point.
    q = x;
    return true;
}

} // namespace

// ---------------------------------------------------------------------------
// The record

std::string BounceController::ToPersistString() const
{
    // Filling with zeros first also settles bytes 17 to 19, which nothing below writes. The
    // vectors start at 20, 32 and 44, and the last ends at 56.
    std::string s(kPersistSize, '\0');
    const float aValues[] = {m_fGravity, m_fDamping, m_fLoss, m_fTimeStep};
    for (int i = 0; i < 4; ++i)
        PutFloat(&s[4 * i], aValues[i]);
    s[16] = static_cast<char>(m_bTouching);
    const Vec3F* aVectors[] = {&m_Pos, &m_Vel, &m_Normal};
    for (int i = 0; i < 3; ++i) {
        PutFloat(&s[20 + 12 * i], aVectors[i]->x);
        PutFloat(&s[24 + 12 * i], aVectors[i]->y);
        PutFloat(&s[28 + 12 * i], aVectors[i]->z);
    }
    return s;
}

bool BounceController::FromPersistString(const char* pData, size_t nLength)
{
    // The length is checked before any field is touched, as the reads below use fixed offsets. The
    // values themselves are taken as they come, and m_hObject is left for the caller to set.
    if (!pData || nLength != kPersistSize)
        return false;
    m_fGravity = GetFloat(pData);
    m_fDamping = GetFloat(pData + 4);
    m_fLoss = GetFloat(pData + 8);
    m_fTimeStep = GetFloat(pData + 12);
    m_bTouching = static_cast<uint8_t>(pData[16]);
    Vec3F* aVectors[] = {&m_Pos, &m_Vel, &m_Normal};
    for (int i = 0; i < 3; ++i)
        *aVectors[i] = Vec3F{GetFloat(pData + 20 + 12 * i), GetFloat(pData + 24 + 12 * i),
                             GetFloat(pData + 28 + 12 * i)};
    return true;
}

// ---------------------------------------------------------------------------
// Terrain

bool IntersectSegmentTerrain(const Terrain* pTerrain, const Vec3F& start, const Vec3F& end, Vec3F& hit)
{
    if (!pTerrain)
        return false;
    float h0 = HeightAt(pTerrain, start.x, start.y);
    float h1 = HeightAt(pTerrain, end.x, end.y);
    // A start exactly on the ground counts as just above it, so a resting
    // point pushed down finds the ground at once.
    float b = h0 == start.z ? start.z + 2.0f : start.z;
    // The search needs the start above the ground and the end below it. NaN heights fail these
    // comparisons too and give no hit.
    if (!(h0 < b && h1 > end.z))
        return false;
    // Regula falsi on (ground - segment): negative at the start, positive at
    // the end; each new point replaces the end of its own sign.
    Vec3F s{start.x, start.y, b};
    Vec3F e = end;
    Vec3F x = s;
    float hx = h0;
    for (int i = 0; i < kMaxTerrainIterations; ++i) {
        const float fDenominator = (e.z - b) - (h1 - h0);
        // The gap between ground and segment changes linearly under the estimate, and t is where
        // it reaches zero. With flat ground at 0, b = 100 and e.z = -100, the denominator is -200
        // and t = -100 / -200 = 0.5, which puts x at height 0.
        const float t = fDenominator != 0.0f ? (h0 - b) / fDenominator : 0.5f;
        x = Vec3F{s.x + t * (e.x - s.x), s.y + t * (e.y - s.y), b + t * (e.z - b)};
        hx = HeightAt(pTerrain, x.x, x.y);
        if (std::fabs(hx - x.z) < 1.0f)
            break;
        // Ground above the point means it is already below the surface, so it becomes the new end;
        // otherwise it becomes the new start. The crossing thus stays between s and e, with b
        // matching the height of s.
        if (hx > x.z) {
            e = x;
            h1 = hx;
        } else {
            s = x;
            h0 = hx;
            b = x.z;
        }
        const Vec3F rest = Sub(e, s);
        if (Dot(rest, rest) < 1.0f)
            break;
    }
    // Taking the ground height instead of the segment's puts the point exactly on the terrain,
    // which the equality test for b relies on when the next step starts here.
    hit = Vec3F{x.x, x.y, hx};
    return true;
}

Vec3F TerrainNormalAt(const Terrain* pTerrain, const Vec3F& p)
{
    // Central differences over 100 units, scaled by 10000 to avoid a division. Ground rising 100
    // units across that span in x gives (-10000, 0, 10000), or about (-0.71, 0, 0.71). The
    // constant z keeps the vector from being zero.
    const Vec3F n{100.0f * (HeightAt(pTerrain, p.x - 50.0f, p.y) - HeightAt(pTerrain, p.x + 50.0f, p.y)),
                  100.0f * (HeightAt(pTerrain, p.x, p.y - 50.0f) - HeightAt(pTerrain, p.x, p.y + 50.0f)), 10000.0f};
    return Normalised(n);
}

// ---------------------------------------------------------------------------
// Surfaces and the step

bool GetSurfacesNearArea(GameObject* pObject, const IMapArea& area, int nType, uint32_t nExcluded, WorldSurfaces& out)
{
    if (pObject->GetEnumFlags() & (efTemplate | nExcluded))
        return false;
    const Entity* pEntity = pObject->GetEntity();
    if (!pEntity)
        return false;
    ZUB::Box local{Point(0, 0), Point(0, 0)};
    pEntity->GetStateSurfacesBox(pObject->GetState(), local);
    // The box test comes before the surfaces are fetched, so objects away from the area cost only
    // a box transform.
    if (area.IntersectsBox(pObject->LocalBoxToWorld(local)) == 0)
        return false;
    GetObjectSurfacesCached(out, nType, pObject);
    return true;
}

void CollectBounceSurfaces(IMap* pMap, const Point& start, const Point& end, std::vector<BounceTriangle>& out)
{
    // Triangles are appended to out, which is not emptied here; without a map it stays as it was.
    if (!pMap)
        return;
    const CMapAreaLine area(start, end, kSurfaceAreaWidth);
    EnumCollectBounceSurfaces collect(area, out);
    pMap->EnumArea(&area, &collect);
}

BounceStepResult SimulateBounceStep(BounceController& c, const Terrain* pTerrain, IMap* pMap)
{
    const float g = c.m_fGravity, dt = c.m_fTimeStep;
    const Vec3F p = c.m_Pos;
    const Vec3F d = Scale(c.m_Vel, dt);
    Vec3F q = Add(p, d);
    float fUsed = dt;
    bool bHit = false;
    Vec3F normal;

    Vec3F ground;
    // Terrain goes first because its hit shortens q, and with it the area searched for surfaces
    // below.
    if (IntersectSegmentTerrain(pTerrain, p, q, ground)) {
        q = ground;
        normal = TerrainNormalAt(pTerrain, q);
        bHit = true;
    }

    std::vector<BounceTriangle> triangles;
    CollectBounceSurfaces(pMap, ToPoint(p), ToPoint(q), triangles);
    for (const BounceTriangle& tri : triangles)
        bHit |= IntersectSegmentTriangle(p, q, tri, c, normal);

    if (bHit) {
        const float fLength = Length(d);
        // Time is shared out by distance: with dt = 0.1, a displacement of 100 and a hit after 40
        // units, 0.04 seconds are used. The rest of the step is not simulated, so the caller must
        // account for it.
        fUsed = fLength > 0.0f ? Length(Sub(p, q)) / fLength * dt : 0.0f;
        const float fSpeed = Length(Vec3F{c.m_Vel.x, c.m_Vel.y, c.m_Vel.z + (dt - fUsed) * g});
        const float fNormalSq = Dot(normal, normal);
        // Mirrors the displacement on the surface: d = (3, 0, -4) with normal (0, 0, 1) becomes
        // (3, 0, 4). Only its direction is used below; the speed is worked out separately.
        const Vec3F reflected =
            fNormalSq > 0.0f ? Sub(d, Scale(normal, 2.0f * Dot(d, normal) / fNormalSq)) : d;
        c.m_Vel = Scale(Normalised(reflected), fSpeed * (1.0f - c.m_fLoss));
        c.m_Normal = normal;
    }
    c.m_Pos = q;

    // Damping and gravity act for the used time only, so a step cut short by a hit loses and falls
    // proportionally less.
    c.m_Vel = Scale(c.m_Vel, 1.0f - c.m_fDamping * fUsed);
    c.m_Vel.z -= fUsed * g;
    if (bHit && Dot(c.m_Vel, normal) < 0.0f) {
        // Still heading into the surface: keep only the part along it.
        const Vec3F n = Normalised(normal);
        // Gravity is applied after the reflection and can outweigh a weak bounce: on level ground,
        // (30, 0, 5) less 20 of fall is (30, 0, -15), and this leaves (30, 0, 0), a slide.
        c.m_Vel = Sub(c.m_Vel, Scale(n, Dot(c.m_Vel, n)));
    }
    // Clearing the flag after free flight also retires m_Normal, which keeps its old value but is
    // compared only while touching.
    c.m_bTouching = bHit ? 1 : 0;

    BounceStepResult result;
    // Judged on speed alone, with or without a contact. A NaN speed fails the comparison and
    // reports not at rest.
    result.m_bAtRest = Length(c.m_Vel) < kRestSpeed;
    result.m_fTimeUsed = fUsed;
    return result;
}

// ---------------------------------------------------------------------------
// Scripts

namespace {

// The controller of argument 1; raises the argument error otherwise.
BounceController* CheckController(lua_State* L)
{
    auto** pp = static_cast<BounceController**>(ToUserdataByMetatable(L, 1, kMetatableName));
    // The inner pointer is null once l_gc has run, so a finalised controller raises the argument
    // error instead of being dereferenced.
    if (!pp || !*pp)
        luaL_argerror(L, 1, "'BounceController' expected");
    return *pp;
}

int PushController(lua_State* L, BounceController* pController)
{
    // Lua owns just this pointer-sized block; the record stays on the C++ heap until l_gc deletes
    // it.
    auto** pp = static_cast<BounceController**>(lua_newuserdata(L, sizeof(BounceController*)));
    *pp = pController;
    luaL_getmetatable(L, kMetatableName);
    lua_setmetatable(L, -2);
    return 1;
}

int l_CreateBounceController(lua_State* L)
{
    GameObject* pObject;
    Point* pVelocity;
    int nGravity = 0, nDamping = 0, nLoss = 0, nStep = 0;
    if (BadCall(GetArgs(L, pObject, pVelocity, nGravity, nDamping, nLoss, nStep)))
        return 0;
    auto* pController = new BounceController;
    pController->m_hObject = pObject->GetHandle();
    const Point pos = pObject->GetVisualPos(pObject->GetTime());
    pController->m_Pos = Vec3F{static_cast<float>(pos.x), static_cast<float>(pos.y), static_cast<float>(pos.z)};
    // A velocity without height has no vertical part.
    pController->m_Vel = Vec3F{static_cast<float>(pVelocity->x), static_cast<float>(pVelocity->y),
                               pVelocity->HasZ() ? static_cast<float>(pVelocity->z) : 0.0f};
    pController->m_fGravity = static_cast<float>(nGravity);
    // Scripts pass damping, loss and step in thousandths: 250 becomes 0.25, and a step of 40 is
    // 0.04 seconds. Gravity is taken unscaled.
    pController->m_fDamping = static_cast<float>(nDamping) * 0.001f;
    pController->m_fLoss = static_cast<float>(nLoss) * 0.001f;
    pController->m_fTimeStep = static_cast<float>(nStep) * 0.001f;
    return PushController(L, pController);
}

int l_UnpersistBounceController(lua_State* L)
{
    GameObject* pObject;
    const char* szData;
    if (BadCall(GetArgs(L, pObject, szData)))
        return 0;
    size_t nLength = 0;
    // Fetched again for its length, because the data can contain zero bytes and a C string length
    // would stop at the first.
    szData = lua_tolstring(L, 2, &nLength);
    auto* pController = new BounceController;
    if (!pController->FromPersistString(szData, nLength)) {
        // No userdata owns the record yet, so it has to be deleted by hand on this path.
        delete pController;
        char szMessage[96];
        std::snprintf(szMessage, sizeof(szMessage), "\narg 2 - a string of %d bytes expected, got %d bytes.",
                      static_cast<int>(BounceController::kPersistSize), static_cast<int>(nLength));
        LuaReportError(L, szMessage);
        return 0;
    }
    pController->m_hObject = pObject->GetHandle();
    return PushController(L, pController);
}

// The controllers' metatable as the scripts see it: the read-only view
// that getmetatable of a controller gives too.
int l_GetBounceControllerMeta(lua_State* L)
{
    luaL_getmetatable(L, kMetatableName);
    // Only the top value is returned; the real metatable beneath it stays out of the script's
    // reach.
    lua_getfield(L, -1, "__metatable");
    return 1;
}

int l_Simulate(lua_State* L)
{
    BounceController* pController = CheckController(L);
    // Without a realm both pointers are null and the step is plain free flight.
    const Realm* pRealm = GameObject::GetRealm();
    const BounceStepResult result =
        SimulateBounceStep(*pController, pRealm ? pRealm->GetTerrain() : nullptr, pRealm ? pRealm->GetMap() : nullptr);
    lua_pushboolean(L, result.m_bAtRest);
    PushPoint(L, ToPoint(pController->m_Pos));
    // Whole milliseconds with the fraction dropped: 0.0125 seconds gives 12. The record keeps its
    // float position, so truncating the returned point does not build up over steps.
    lua_pushinteger(L, TruncToInt32(static_cast<double>(result.m_fTimeUsed * 1000.0f)));
    return 3;
}

int l_GetVelocity(lua_State* L)
{
    const BounceController* pController = CheckController(L);
    return PushPoint(L, ToPoint(pController->m_Vel));
}

int l_GetPersistInfo(lua_State* L)
{
    BounceController* pController = CheckController(L);
    // The handle resolves to nothing once the object is released.
    PushLuaObject(L, pController->m_hObject.GetObject());
    const std::string data = pController->ToPersistString();
    lua_pushlstring(L, data.data(), data.size());
    return 2;
}

int l_gc(lua_State* L)
{
    auto** pp = static_cast<BounceController**>(ToUserdataByMetatable(L, 1, kMetatableName));
    if (!pp)
        luaL_argerror(L, 1, "'BounceController' expected");
    // Deleting null does nothing, so a second call on the same userdata is harmless once the
    // pointer is cleared.
    delete *pp;
    *pp = nullptr;
    return 0;
}

// The metatable is its own __index, so every entry here, __gc included, can be called as a method.
const luaL_Reg s_aBounceControllerMethods[] = {
    {"Simulate", l_Simulate},
    {"GetVelocity", l_GetVelocity},
    {"GetPersistInfo", l_GetPersistInfo},
    {"__gc", l_gc},
    {nullptr, nullptr},
};

const luaL_Reg s_aBounceControllerGame[] = {
    {"UnpersistBounceController", l_UnpersistBounceController},
    {"CreateBounceController", l_CreateBounceController},
    {"GetBounceControllerMeta", l_GetBounceControllerMeta},
    {nullptr, nullptr},
};

} // namespace

int RegisterBounceControllerLua(lua_State* L)
{
    luaL_newmetatable(L, kMetatableName);
    lua_pushvalue(L, -1);
    lua_setfield(L, -2, "__index");
    // With a null name the functions go into the table on top of the stack, which must be the
    // metatable at this point.
    luaL_register(L, nullptr, s_aBounceControllerMethods);
    // Scripts reach the metatable only through a read-only view, so no
    // script can replace its finaliser (Lua runs one with the hooks off).
    PushReadOnlyView(L, -1);
    lua_setfield(L, -2, "__metatable");
    lua_pop(L, 1);
    RegisterLuaFunctions(L, "game", s_aBounceControllerGame);
    return 0;
}

} // namespace ZOK
