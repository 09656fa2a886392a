// The building-placement functions of "game": thin shells over gePlace.h.
// A bad call is reported and answers the function's fixed failure value
// (an empty object list, false or nothing); none raises a script error.
#include "ZOK/objects/luaConstruction.h"

#include <algorithm>
#include <climits>

#include "ZOK/lua/luaBase.h"
#include "ZOK/lua/luaPoint.h"
#include "ZOK/objects/geObject.h"
#include "ZOK/objects/gePlace.h"
#include "ZOK/objects/luaGameObject.h"
#include "ZOK/world/geWalkable.h"
#include "ZUB/core/crAngle.h"
#include "gePlaceInternal.h"

namespace ZOK {

using ZUB::Box;
using ZUB::kNoZ;
using ZUB::Point;

namespace {

using Objects = std::vector<GameObject*>;

int ReturnNoObjects(lua_State* L) { return ReturnObjList(L, {}); }

PlaceInfo RecordOf(GameObject* pObject) { return GetPlaceInfo(MakePlaceQuery(pObject)); }

bool IsTreeOrBush(GameObject* pObject, const PlaceNames& names)
{
    const ZUB::InternedStr c = PlaceClassOf(pObject, names);
    return IsPlaceKindOf(c, names.tree) || IsPlaceKindOf(c, names.bush);
}

// The record of a neighbour for the composite tests: with tree squares, a
// tree or bush is a small square sized from its radius (and the group's,
// when the group is a tree too) and every record has its extent and terrain
// folded into its footprint. The square has no height range, so the height
// test lets it through.
PlaceInfo NeighbourRecord(GameObject* pObject, bool bTreeSquares, const Objects& group, int nGrowth,
                          const PlaceNames& names)
{
    // Without tree squares the record is returned as it is, with nothing folded into its
    // footprint.
    if (!bTreeSquares)
        return RecordOf(pObject);
    PlaceInfo info;
    if (IsTreeOrBush(pObject, names)) {
        int64_t s = pObject->GetRadius() / 2;
        if (!group.empty() && IsTreeOrBush(group[0], names)) {
            // Averages the two half radii and takes off the growth, then keeps the result between
            // a sixth and a half of the neighbour's radius. Radii 60 and 100 with growth 20 give
            // (30 + 50) / 2 - 20 = 20; growth 35 gives 5, which is raised to 10. Only the first
            // group member decides this.
            const int64_t v = (s + group[0]->GetRadius() / 2) / 2 - nGrowth;
            const int64_t l = pObject->GetRadius() / 6;
            s = v < l ? l : std::min(s, v);
        }
        Box square = Box::FromPoint(MakePlaceQuery(pObject).m_Pos);
        square.Inflate(Wrap(s), Wrap(s), Wrap(s));
        // Only the extent is filled here. The fold below must follow, since the footprint tests
        // read the build and service outlines and not the extent.
        info.m_Extent = BoxToOutline(square);
    } else {
        info = RecordOf(pObject);
    }
    FoldIntoBuildOutlines(info);
    return info;
}

// The footprint test without heights: c's build against r's build and
// service outlines, c's service against r's build.
bool FootprintsMeet(const PlaceInfo& c, const PlaceInfo& r)
{
    // Two service outlines that meet only each other do not count, so service areas may share
    // ground.
    return OutlineListsOverlap(c.m_Build, r.m_Build) || OutlineListsOverlap(c.m_Build, r.m_Service) ||
           OutlineListsOverlap(c.m_Service, r.m_Build);
}

// "object [, border]": two arguments or more take the two-argument reader.
template <typename T>
bool ReadWithBorder(lua_State* L, T& first, int& nBorder)
{
    // With a single argument the border stays 0. A call with no arguments also goes to the
    // one-argument reader.
    nBorder = 0;
    return !BadCall(lua_gettop(L) >= 2 ? GetArgs(L, first, nBorder) : GetArgs(L, first));
}

int ReturnBuildBox(lua_State* L, const PlaceInfo& info, int nBorder)
{
    const Box box = OutlinesBox(info.m_Build);
    if (nBorder == 0)
        return PushBox(L, box);
    // The border widens the box in x and y only and leaves its height range alone. A box 100 wide
    // with border -60 would end up -20 wide, which is the case handled below.
    Box grown = box;
    grown.Inflate(nBorder, nBorder, 0);
    // A border that shrinks the box away leaves the unit box at its centre.
    return PushBox(L, grown.IsValid() ? grown : Box::FromPoint(box.Center()));
}

int GetIntersections(lua_State* L)
{
    GameObject* pObject = nullptr;
    Objects others;
    bool bServiceToo = false;
    if (BadCall(GetArgs(L, pObject, others, bServiceToo)))
        return ReturnNoObjects(L);
    return ReturnObjList(L, FindIntersectingObjects(MakePlaceQuery(pObject), others, bServiceToo));
}

// Returns the lowest and the highest allowed height, each as a number or as false when that side
// has no limit. A bad call returns a single false instead of two values.
int GetPlaceZMinMax(lua_State* L)
{
    GameObject* pObject = nullptr;
    if (BadCall(GetArgs(L, pObject)))
        return PushBool(L, false);
    // The extreme integers stand for "no limit" and are turned into false below, so they never
    // reach the script as heights.
    int32_t nMin = INT_MIN, nMax = INT_MAX;
    GetPlaceZRange(pObject, nMin, nMax);
    nMin == INT_MIN ? lua_pushboolean(L, 0) : lua_pushinteger(L, nMin);
    nMax == INT_MAX ? lua_pushboolean(L, 0) : lua_pushinteger(L, nMax);
    return 2;
}

// Has three kinds of answer: false for a bad call, nothing for an object that is not platform
// stairs or whose connection cannot be determined, and otherwise the connected flag with its
// lowest and highest height.
int GetStairsConnectedZMinMax(lua_State* L)
{
    GameObject* pObject = nullptr;
    if (BadCall(GetArgs(L, pObject)))
        return PushBool(L, false);
    const PlaceNames names = GetPlaceNames();
    if (!IsPlaceKindOf(PlaceClassOf(pObject, names), names.platformStairs))
        return 0;
    bool bConnected = false;
    int32_t nMin = 0, nMax = 0;
    if (!GetStairsConnection(MakePlaceQuery(pObject), bConnected, nMin, nMax))
        return 0;
    lua_pushboolean(L, bConnected);
    lua_pushinteger(L, nMin);
    lua_pushinteger(L, nMax);
    return 3;
}

// Merges the group into one composite record and returns the objects of the second list that
// overlap it, in the order they were given.
int GetCompositeIntersections(lua_State* L)
{
    Objects group, others;
    int nGrowth = 0;
    bool bHeights = false, bTreeSquares = false;
    // Exactly four arguments leave tree squares off. Other counts go to the five-argument reader,
    // so a wrong count is reported against the longer form.
    const bool bRead = lua_gettop(L) == 4 ? !BadCall(GetArgs(L, group, others, nGrowth, bHeights))
                                          : !BadCall(GetArgs(L, group, others, nGrowth, bHeights, bTreeSquares));
    PlaceInfo composite;
    // The composite is built with the growth less 20, so a growth of 50 gives 30, while
    // NeighbourRecord below receives the full 50 for sizing trees.
    if (!bRead || !MakeCompositePlaceInfo(group, Wrap(int64_t{nGrowth} - 20), false, composite))
        return ReturnNoObjects(L);
    const PlaceNames names = GetPlaceNames();
    Objects out;
    for (GameObject* pObject : others) {
        const PlaceInfo info = NeighbourRecord(pObject, bTreeSquares, group, nGrowth, names);
        // Service outlines are brought in only when neither side has a build outline.
        const bool bServiceToo = composite.m_Build.empty() && info.m_Build.empty();
        if (PlaceInfosOverlap(info, composite, bServiceToo, bHeights))
            out.push_back(pObject);
    }
    return ReturnObjList(L, out);
}

// Finds the objects whose footprint meets a platform's and that begin less than 290 above it. One
// octagon around all platforms rejects distant objects first, then each platform is tested alone.
int GetPlatfromIntersections(lua_State* L)
{
    Objects platforms, others;
    if (BadCall(GetArgs(L, platforms, others)))
        return ReturnNoObjects(L);
    Box area;
    for (GameObject* p : platforms)
        area.AddPoint(p->GetPos());
    area.Inflate(150, 150, 300);
    // The area was raised by 300, so this limit lies 290 above the highest platform and agrees
    // with the test per platform: a highest platform at 1000 gives 1300 - 10 = 1290. Changing one
    // of these numbers means changing the others.
    const int32_t nTop = area.HasZ() ? Wrap(int64_t{area.max.z} - 10) : kNoZ - 10;
    PlaceOctagon around;
    around.m_Box = area;
    // The diagonal box holds the ranges of x + y and x - y. An area of 0..100 by 0..50 gives
    // 0..150 for the sum and -50..100 for the difference.
    around.m_Diag = Box(Point(Wrap(int64_t{area.min.x} + area.min.y), Wrap(int64_t{area.min.x} - area.max.y), area.min.z),
                        Point(Wrap(int64_t{area.max.x} + area.max.y), Wrap(int64_t{area.max.x} - area.min.y), area.max.z));
    Objects out;
    for (GameObject* pObject : others) {
        const PlaceInfo info = RecordOf(pObject);
        if (!(info.m_nZMin < nTop) || !info.m_Bounds.Meets(around))
            continue;
        // The object's bounds grown by the room a platform needs around it.
        PlaceOctagon grown = info.m_Bounds;
        grown.m_Box.Inflate(150, 150);
        // The diagonal ranges have to grow along with the box, or the octagon's slanted sides
        // would stay tight and cut off neighbours at the corners.
        grown.m_Diag.Inflate(171, 171);
        for (GameObject* pPlatform : platforms) {
            const Point pos = pPlatform->GetPos();
            // A platform without a height is skipped. For a platform at 1000 an object starting at
            // 1289 goes on and one at 1290 does not.
            if (!pos.HasZ() || !(int64_t{info.m_nZMin} < int64_t{pos.z} + 290))
                continue;
            // The platform's record is built only after the cheap height test has passed.
            const PlaceInfo platform = RecordOf(pPlatform);
            if (platform.m_Bounds.Meets(grown) && FootprintsMeet(info, platform)) {
                out.push_back(pObject);
                // One platform is enough; going on could list the same object twice.
                break;
            }
        }
    }
    return ReturnObjList(L, out);
}

// Like GetCompositeIntersections, but it compares footprints without any height test and has no
// service-only case.
int GetCompositeSurfaceIntersections(lua_State* L)
{
    Objects group, others;
    int nGrowth = 0;
    bool bTreeSquares = false;
    PlaceInfo composite;
    if (BadCall(GetArgs(L, group, others, nGrowth, bTreeSquares)) ||
        !MakeCompositePlaceInfo(group, Wrap(int64_t{nGrowth} - 20), true, composite))
        return ReturnNoObjects(L);
    // The composite's extent and terrain must be in its build outlines before the loop, because
    // FootprintsMeet looks at nothing else besides the service outlines.
    FoldIntoBuildOutlines(composite);
    const PlaceNames names = GetPlaceNames();
    Objects out;
    for (GameObject* pObject : others) {
        const PlaceInfo info = NeighbourRecord(pObject, bTreeSquares, group, nGrowth, names);
        // The bounds are compared first to spare the costlier outline tests for objects that are
        // far away.
        if (composite.m_Bounds.Meets(info.m_Bounds) && FootprintsMeet(composite, info))
            out.push_back(pObject);
    }
    return ReturnObjList(L, out);
}

// Returns a list of tables, each with a point "pt" and, where the candidate has them, "object" and
// "object2". No candidates give an empty table, while a bad call gives false.
int GetSnapPositions(lua_State* L)
{
    Objects movers, neighbours;
    int nDistance = 0;
    std::vector<std::vector<int>> gaps;
    if (BadCall(GetArgs(L, movers, neighbours, nDistance, gaps)))
        return PushBool(L, false);
    std::vector<SnapCandidate> candidates;
    FindSnapPositions(movers, neighbours, nDistance, gaps, candidates);
    lua_createtable(L, static_cast<int>(candidates.size()), 0);
    int i = 0;
    for (const SnapCandidate& c : candidates) {
        lua_createtable(L, 0, 3);
        // A candidate without this target leaves the field unset, so the script reads nil.
        if (c.m_pTarget) {
            PushLuaObject(L, c.m_pTarget);
            lua_setfield(L, -2, "object");
        }
        if (c.m_pTarget2) {
            PushLuaObject(L, c.m_pTarget2);
            lua_setfield(L, -2, "object2");
        }
        PushPoint(L, Point(c.m_nX, c.m_nY, c.m_nZ));
        lua_setfield(L, -2, "pt");
        lua_rawseti(L, -2, ++i);
    }
    return 1;
}

// Collects the walkable objects found under sample points of each object's outline and interior.
int GetWalkablePlaceObjects(lua_State* L)
{
    Objects objects;
    int nGrowth = 0;
    if (BadCall(GetArgs(L, objects, nGrowth)))
        return ReturnNoObjects(L);
    Objects out;
    std::vector<Point> edge, inner;
    for (GameObject* pObject : objects) {
        SamplePlaceOutline(nGrowth, MakePlaceQuery(pObject), &edge, &inner);
        // The inner points join the edge points so that one loop looks up both.
        edge.insert(edge.end(), inner.begin(), inner.end());
        for (const Point& p : edge) {
            GameObject* pWalkable = nullptr;
            WalkableSurfaces::GetHeightAt(p, &pWalkable);
            // Many samples hit the same walkable object, so it is added only once, in the order
            // first found.
            if (pWalkable && std::find(out.begin(), out.end(), pWalkable) == out.end())
                out.push_back(pWalkable);
        }
    }
    return ReturnObjList(L, out);
}

// Returns eight corner points whatever the border; when the octagon collapses they all stem from
// its former centre.
int GetBorderBuildPoints(lua_State* L)
{
    GameObject* pObject = nullptr;
    int nBorder = 0;
    if (!ReadWithBorder(L, pObject, nBorder))
        return 0;
    PlaceOctagon o = OutlinesOctagon(RecordOf(pObject), true, false, false, false);
    if (nBorder != 0) {
        // The centre is taken before growing, because a negative border can turn the octagon
        // inside out and leave no usable centre.
        const Point center = o.m_Box.Center();
        GrowOctagon(o, nBorder, nBorder);
        if (!IsOctagonConsistent(o))
            o = OctagonOfPoint(center);
    }
    Point corners[8];
    OctagonVertices(o, corners);
    lua_createtable(L, 8, 0);
    for (int i = 0; i < 8; ++i) {
        PushPoint(L, corners[i]);
        lua_rawseti(L, -2, i + 1);
    }
    return 1;
}

int GetBuildBox(lua_State* L)
{
    GameObject* pObject = nullptr;
    int nBorder = 0;
    if (!ReadWithBorder(L, pObject, nBorder))
        return 0;
    return ReturnBuildBox(L, RecordOf(pObject), nBorder);
}

int GetBuildBoxEntity(lua_State* L)
{
    const char* szEntity = nullptr;
    int nBorder = 0;
    if (!ReadWithBorder(L, szEntity, nBorder))
        return 0;
    // This record belongs to the entity and not to a placed object, so the box is in the entity's
    // own coordinates, unlike the one from GetBuildBox.
    return ReturnBuildBox(L, GetEntityPlaceInfo(szEntity), nBorder);
}

int GetBuildCenter(lua_State* L)
{
    GameObject* pObject = nullptr;
    if (BadCall(GetArgs(L, pObject)))
        return 0;
    const PlaceQuery q = MakePlaceQuery(pObject);
    const Box box = OutlinesBox(GetEntityPlaceInfo(q.m_EntityName).m_Build);
    // A box with equal corners has no size to centre on, so the object's position is the answer.
    if (box.min == box.max)
        return PushPoint(L, q.m_Pos);
    const Point c(Wrap((int64_t{box.min.x} + box.max.x) / 2), Wrap((int64_t{box.min.y} + box.max.y) / 2),
                  box.HasZ() ? Wrap((int64_t{box.min.z} + box.max.z) / 2) : kNoZ);
    // The centre is in the entity's coordinates and must be turned before the position is added.
    // With a half turn, a centre of (100, 0) on an object at (500, 500) gives (400, 500).
    return PushPoint(L, q.m_Pos + ZUB::RotateZ(c, q.m_nAngle));
}

// Rejects the point against one octagon around the object, then tests the actual build outlines
// and, on request, the terrain outlines.
int IsPointInsideObject(lua_State* L)
{
    GameObject* pObject = nullptr;
    Point* pPoint = nullptr;
    int nBorder = 0;
    bool bTerrainToo = false;
    if (BadCall(GetArgs(L, pObject, pPoint, nBorder, bTerrainToo)))
        return PushBool(L, false);
    const PlaceQuery q = MakePlaceQuery(pObject);
    PlaceInfo info = GetEntityPlaceInfo(q.m_EntityName);
    // Service and walk outlines play no part in the answer, so they are dropped before the
    // transform has to move them.
    info.m_Service.clear();
    info.m_Walk.clear();
    TransformPlaceInfo(info, q.m_Pos, q.m_nAngle, q.m_Axis, q.m_nScale, q.m_bMirrored != 0);
    PlaceOctagon o = OutlinesOctagon(info, true, false, false, bTerrainToo);
    if (nBorder != 0)
        GrowOctagon(o, nBorder);
    const Point p = *pPoint;
    if (!o.Contains(p))
        return PushBool(L, false);
    // A border of zero or less tests the bare point. A negative border therefore acts only through
    // the octagon it shrank above.
    if (nBorder < 1)
        return PushBool(L, OutlineListHits(info.m_Build, &p, 1) ||
                               (bTerrainToo && OutlineListHits(info.m_Terrain, &p, 1)));
    // With a border the point stands for a small octagon around it.
    PlaceOctagon probe = OctagonOfPoint(p);
    GrowOctagon(probe, nBorder);
    Point corners[8];
    OctagonVertices(probe, corners);
    return PushBool(L, OutlineListHits(info.m_Build, corners, 8) ||
                           (bTerrainToo && OutlineListHits(info.m_Terrain, corners, 8)));
}

// The strings are the names scripts call, so a changed spelling breaks the scripts that use it.
const luaL_Reg s_aConstruction[] = {
    {"GetIntersections", GetIntersections},
    {"GetPlaceZMinMax", GetPlaceZMinMax},
    {"GetStairsConnectedZMinMax", GetStairsConnectedZMinMax},
    {"GetCompositeIntersections", GetCompositeIntersections},
    {"GetPlatfromIntersections", GetPlatfromIntersections},
    {"GetCompositeSurfaceIntersections", GetCompositeSurfaceIntersections},
    {"GetSnapPositions", GetSnapPositions},
    {"GetWalkablePlaceObjects", GetWalkablePlaceObjects},
    {"GetBorderBuildPoints", GetBorderBuildPoints},
    {"GetBuildBox", GetBuildBox},
    {"GetBuildCenter", GetBuildCenter},
    {"GetBuildBoxEntity", GetBuildBoxEntity},
    {"IsPointInsideObject", IsPointInsideObject},
    {nullptr, nullptr},
};

} // namespace

const luaL_Reg* GetConstructionFunctions() { return s_aConstruction; }

} // namespace ZOK
