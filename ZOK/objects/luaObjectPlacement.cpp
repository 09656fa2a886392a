// Script functions that bring objects into the world and take them out:
// the engine half of the scripts' own object creation (__PlaceObject,
// __DestroyObject), the placement of the objects a map lists
// (PlaceAndInit, PlaceAndInit2, PlaceAndInit3), copies (Clone), the look of
// shapeshifters (ChangeEntity), and the search for a free building place
// (FindPlace).
//
// Map placement builds an object at the invalid position and then moves,
// turns, scales and sets it up with its surfaces switched off, so that the
// surfaces are stamped once, at the final place, and not after every step.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "ZOK/lua/luaBase.h"
#include "ZOK/lua/luaPoint.h"
#include "ZOK/editor/edGroups.h"
#include "ZOK/objects/geEntity.h"
#include "ZOK/objects/geObject.h"
#include "ZOK/objects/geObjectClass.h"
#include "ZOK/objects/luaGameObject.h"
#include "ZOK/objects/luaObjectGeometry.h"
#include "ZOK/objects/luaObjectQueries.h"
#include "ZOK/world/geMap.h"
#include "ZOK/world/geRealm.h"
#include "ZOK/world/geTerrain.h"

namespace ZOK {

namespace {

using ZUB::kNoZ;
using ZUB::Point;

constexpr uint32_t kNoSurfaceBits = efNoGeometricSurf | efNoSurfaces;
constexpr uint32_t kNeutralColor = 0x646464;

// The class of the last map placement, valid or not: a run of placements of
// one unknown class is reported once.
ZUB::InternedStr s_LastMapClass;

// A number argument (a number or a numeric string); the default otherwise.
int NumberOr(lua_State* L, int nIndex, int nDefault)
{
    return lua_isnumber(L, nIndex) ? static_cast<int>(lua_tointeger(L, nIndex)) : nDefault;
}

// A name argument: a string, or a number as its decimal text; null
// otherwise.
const char* NameOf(lua_State* L, int nIndex)
{
    const int nType = lua_type(L, nIndex);
    return nType == LUA_TSTRING || nType == LUA_TNUMBER ? lua_tostring(L, nIndex) : nullptr;
}

// What the three map placement functions read.
struct MapPlacement {
    ZUB::InternedStr m_Class;
    Point m_Pos{0, 0, kNoZ};
    int m_nAngle = 0;
    int m_nScale = 100;
    bool m_bColor = false;
    uint32_t m_nColor = kNeutralColor;
    Point m_Axis{0, 0, 4096};
    int m_nState = 0;
    int m_nGroupId = -1;
};

// A point argument or the script error "'point' expected".
Point CheckPoint(lua_State* L, int nIndex)
{
    const auto* p = static_cast<const Point*>(ToUserdataOfType(L, nIndex, kLuaPointMetatableKey));
    if (!p)
        luaL_argerror(L, nIndex, "'point' expected");
    return *p;
}

// Arguments from nFirst on: state name (or number), group id.
void ReadStateAndGroup(lua_State* L, int nFirst, MapPlacement& out)
{
    const char* szState = NameOf(L, nFirst);
    out.m_nState = szState ? GetStateIndex(szState) : GetIdleState();
    out.m_nGroupId = NumberOr(L, nFirst + 1, -1);
}

void ReadClass(lua_State* L, MapPlacement& out)
{
    const char* szClass = NameOf(L, 1);
    out.m_Class = ZUB::InternedStr(szClass ? szClass : "");
}

// Places the object the arguments describe (the shared steps of the three
// functions).
void PlaceMapObject(lua_State* L, const MapPlacement& placement)
{
    const bool bKnown = *placement.m_Class.c_str() && StaticIsClass(placement.m_Class);
    if (!bKnown) {
        if (placement.m_Class != s_LastMapClass) {
            const std::string message =
                std::string("Object of invalid class '") + placement.m_Class.c_str() + "' present on map";
            LuaReportError(L, message.c_str());
        }
        s_LastMapClass = placement.m_Class;
        return;
    }
    s_LastMapClass = placement.m_Class;
    GameObject* pObject = GameObject::Create(placement.m_Class, g_InvalidPos);
    if (!pObject)
        return;
    const uint32_t nSurfaceBits = pObject->GetEnumFlags() & kNoSurfaceBits;
    pObject->SetEnumFlags(kNoSurfaceBits);
    pObject->SetPos(placement.m_Pos, pObject->GetTime(), 0);
    pObject->SetAngle(DegreesToArcMinutes(placement.m_nAngle), pObject->GetTime(), 0);
    pObject->SetScale(placement.m_nScale);
    pObject->SetAxis(placement.m_Axis.x, placement.m_Axis.y, placement.m_Axis.z, pObject->GetTime(), 0);
    if (placement.m_bColor)
        pObject->SetColorModifier(placement.m_nColor, pObject->GetTime(), 0);
    pObject->SetFlags(gofPermanent);
    pObject->SetState(placement.m_nState, 0, 100, nullptr);
    pObject->ClearEnumFlags(kNoSurfaceBits);
    pObject->SetEnumFlags(nSurfaceBits);
    pObject->ApplySurfaces(kAllSurfaceKinds);
    if (EDIT::EditorGroups* pGroups = EDIT::GetEditorGroups())
        pGroups->SetGroupId(pObject, placement.m_nGroupId);
}

int l_PlaceAndInit(lua_State* L)
{
    MapPlacement placement;
    ReadClass(L, placement);
    placement.m_Pos = CheckPoint(L, 2);
    placement.m_nAngle = NumberOr(L, 3, 0);
    placement.m_nScale = NumberOr(L, 4, 100);
    if (!(lua_gettop(L) >= 5 && lua_isnil(L, 5)))
        placement.m_Axis = CheckPoint(L, 5);
    ReadStateAndGroup(L, 6, placement);
    PlaceMapObject(L, placement);
    return 0;
}

// PlaceAndInit2 and PlaceAndInit3: position, angle and scale from 2 on,
// then the colour (PlaceAndInit3 only), the axis components, state and
// group.
template <bool kColor>
int PlaceAndInitXYZ(lua_State* L)
{
    MapPlacement placement;
    ReadClass(L, placement);
    placement.m_Pos = Point(NumberOr(L, 2, 0), NumberOr(L, 3, 0), NumberOr(L, 4, kNoZ));
    placement.m_nAngle = NumberOr(L, 5, 0);
    placement.m_nScale = NumberOr(L, 6, 100);
    int nNext = 7;
    if (kColor) {
        placement.m_bColor = true;
        placement.m_nColor = static_cast<uint32_t>(NumberOr(L, nNext++, static_cast<int>(kNeutralColor)));
    }
    placement.m_Axis = Point(NumberOr(L, nNext, 0), NumberOr(L, nNext + 1, 0), NumberOr(L, nNext + 2, 4096));
    ReadStateAndGroup(L, nNext + 3, placement);
    PlaceMapObject(L, placement);
    return 0;
}

// game.__PlaceObject(class, table): the engine half of the scripts' own
// object creation. The object is made without a twin, outside the map; the
// table is only checked (the scripts make the twin from it).
int l_PlaceObject(lua_State* L)
{
    if (lua_type(L, 1) != LUA_TSTRING && lua_type(L, 1) != LUA_TNUMBER)
        luaL_typerror(L, 1, "string");
    luaL_checktype(L, 2, LUA_TTABLE);
    const ZUB::InternedStr className(lua_tostring(L, 1));
    ObjectClass* pClass = FindClass(className);
    // A class without a record gives no object: Create reports it (once per
    // run of equal names) and answers null; so does an exhausted pool. The
    // script gets nil, never a null light userdata (which would count as
    // true).
    GameObject* pObject = pClass ? new GameObject(pClass, g_InvalidPos, false) : GameObject::Create(className, g_InvalidPos);
    if (!pObject) {
        lua_pushnil(L);
        return 1;
    }
    lua_pushlightuserdata(L, pObject);
    return 1;
}

int l_DestroyObject(lua_State* L)
{
    GameObject* pObject;
    if (BadCall(GetArgs(L, pObject)))
        return 0;
    pObject->Done(true);
    return 0;
}

// obj:Clone([name]): a copy of the object (of the named class when one is
// given), returned as its twin; 0 on a bad call.
int l_Clone(lua_State* L)
{
    GameObject* pObject;
    ZUB::InternedStr name("");
    const LuaArgs args = GetArgsWithOptional(L, std::tie(pObject), std::tie(name));
    if (BadCall(args))
        return PushNumber(L, 0);
    return ReturnLuaObject(L, GameObject::Clone(pObject, name));
}

// obj:ChangeEntity(name): a shapeshifter takes the entity of the class of
// that name, or the loaded entity of that name.
int l_ChangeEntity(lua_State* L)
{
    GameObject* pObject;
    const char* szName;
    if (BadCall(GetArgs(L, pObject, szName)))
        return 0;
    if (!(pObject->GetClassFlags() & cfShapeshifter))
        return PushBool(L, false);
    // Marked first, also when the change then fails.
    pObject->SetHierarchyFlags(kGofWantsRenderObj);
    const ZUB::InternedStr name(szName);
    const ObjectClass* pClass = FindClass(name);
    ZUB::InternedStr entityName;
    if (pClass && pClass->m_pEntity) {
        pObject->SetLuaCurrentClass(szName);
        entityName = pClass->m_pEntity->GetName();
    } else if (*szName && FindEntity(name)) {
        pObject->SetLuaCurrentClass("");
        entityName = name;
    } else {
        return PushBool(L, false);
    }
    pObject->ChangeEntity(entityName, false);
    pObject->SetEnumFlags(kNoSurfaceBits);
    return PushBool(L, true);
}

int l_FindPlace(lua_State* L)
{
    Point* pCenter;
    int nRadius;
    if (BadCall(GetArgs(L, pCenter, nRadius)))
        return PushPoint(L, Point(0, 0, 0));
    return PushPoint(L, FindBuildingPlace(GameObject::GetRealm(), *pCenter, nRadius));
}

const luaL_Reg s_aObjectPlacementGame[] = {
    {"__PlaceObject", l_PlaceObject},
    {"__DestroyObject", l_DestroyObject},
    {"FindPlace", l_FindPlace},
    {"PlaceAndInit", l_PlaceAndInit},
    {"PlaceAndInit2", PlaceAndInitXYZ<false>},
    {"PlaceAndInit3", PlaceAndInitXYZ<true>},
    {nullptr, nullptr},
};

const luaL_Reg s_aObjectPlacementMethods[] = {
    {"Clone", l_Clone},
    {"ChangeEntity", l_ChangeEntity},
    {nullptr, nullptr},
};

} // namespace

extern const LuaObjectFunctions g_LuaObjectPlacement;
const LuaObjectFunctions g_LuaObjectPlacement = {s_aObjectPlacementGame, s_aObjectPlacementMethods};

Point FindBuildingPlace(Realm* pRealm, const Point& center, int32_t nRadius)
{
    const Point kNoPlace(0, 0, kNoZ);
    const Terrain* pTerrain = pRealm ? pRealm->GetTerrain() : nullptr;
    if (nRadius <= 0 || !pTerrain)
        return kNoPlace;
    CMap* pMap = pRealm->GetMap();
    const int32_t nWidth = pTerrain->GetWorldWidth(), nHeight = pTerrain->GetWorldHeight();
    const double fReach = nHeight * std::sqrt(2.0);
    const double fTurn = 2.0 * M_PI;
    // Samples lie a spacing apart on rings twice that apart: the radius,
    // unless the radius is so small against the world that the rings would
    // hold more than kMaxPlaceSamples (a script's radius of 1 would ask for
    // one per world unit: billions over a large world).
    constexpr double kMaxPlaceSamples = 1.0e6;
    const double fSpacing = std::max<double>(nRadius, fReach * std::sqrt(M_PI / (2.0 * kMaxPlaceSamples)));
    BuildingsEnum buildings;
    for (double g = fSpacing; g < fReach; g += 2.0 * fSpacing) {
        const int nSamples = static_cast<int>(fTurn * g / fSpacing);
        if (nSamples <= 0)
            continue;
        const double fStep = fTurn / nSamples;
        const double c = std::cos(fStep), s = std::sin(fStep);
        double x = g * c, y = g * s;
        for (int i = 0; i < nSamples; ++i) {
            const int64_t nX = int64_t{center.x} + static_cast<int64_t>(x);
            const int64_t nY = int64_t{center.y} + static_cast<int64_t>(y);
            const double fNextX = x * c - y * s;
            y = x * s + y * c;
            x = fNextX;
            if (nX < 0 || nX >= nWidth || nY < 0 || nY >= nHeight)
                continue;
            const Point p(static_cast<int32_t>(nX), static_cast<int32_t>(nY));
            if (!pTerrain->IsPassable(1, p))
                continue;
            buildings.m_nCount = 0;
            if (pMap)
                pMap->EnumCircle(p, nRadius, &buildings);
            if (buildings.m_nCount == 0)
                return Point(p.x, p.y, pTerrain->GetHeightAt(p));
        }
    }
    return kNoPlace;
}

} // namespace ZOK
