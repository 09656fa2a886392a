// Placement records: octagons, outlines, entity and object records, the
// composite record of a group. The design is described in gePlace.h.
#include "ZOK/objects/gePlace.h"

#include <algorithm>
#include <map>

#include "ZOK/lua/luaVars.h"
#include "ZOK/objects/geEntity.h"
#include "ZOK/objects/geObject.h"
#include "ZOK/objects/geObjectClass.h"
#include "ZUB/core/crAngle.h"
#include "ZUB/core/crDebug.h"
#include "ZUB/core/crGeometry.h"
#include "gePlaceInternal.h"

namespace ZOK {

using ZUB::Box;
using ZUB::kNoZ;
using ZUB::Point;

// Read on each GetPlaceInfo call for a unit and not stored in any cached record, so a changed
// value applies to the next query.
LuaInt g_UnitsPlaceBorder("const.UnitsPlaceBorder", 250);
// Goes into a road piece's record when that record is first built. The record is then cached for
// good, so a later change of the value does not reach entities already looked up.
LuaInt g_RoadWidth("const.RoadWidth", 400);
LuaInt g_EdgeSnapDistance("const.EdgeSnapDistance", 200);
// Half of this is added around build hulls and taken off service hulls, so 100 moves each by 50.
// Like the road width it is fixed in a cached record once the entity was looked up.
LuaInt g_PlaceBorder("const.PlaceBorder", 0);
LuaInt g_PlaceToleranceZ("const.PlaceToleranceZ", 50);

ZUB::DebugCategory g_dcConstruction(ZUB::DebugCategory::kEchoConsole | ZUB::DebugCategory::kDebuggerOutput | 1,
                                    "Construction");

namespace {

// Entity records in entity space, by entity name. Never cleared: entities
// do not change after loading.
std::map<std::string, PlaceInfo> g_PlaceInfoCache;

// Adds the outline to two bounding boxes: box holds the x and y ranges, diag the ranges of x + y
// (in its x) and x - y (in its y). The point (10, 4) enters diag as (14, 6). Together the two
// boxes describe an octagon.
void AddOutlineBoxes(const Outline& outline, Box& box, Box& diag)
{
    // Without this the lowering of the maxima below would run on boxes that hold no point.
    if (outline.empty())
        return;
    Box b, d;
    for (const Point& p : outline) {
        b.AddPoint(p);
        d.AddPoint(Point(Wrap(int64_t{p.x} + p.y), Wrap(int64_t{p.x} - p.y), p.z));
    }
    // AddPoint leaves the maxima one past the largest coordinate.
    for (Box* pBox : {&b, &d}) {
        // For points with x from 0 to 10 AddPoint leaves 11, and this brings it back to 10. The
        // outline's own boxes are lowered before they are merged, so box and diag are not lowered
        // again with each further outline.
        pBox->max.x = Wrap(int64_t{pBox->max.x} - 1);
        pBox->max.y = Wrap(int64_t{pBox->max.y} - 1);
        // kNoZ is a marker and not a height; one less would read as a real z.
        if (pBox->max.z != kNoZ)
            pBox->max.z = Wrap(int64_t{pBox->max.z} - 1);
    }
    box.Add(b);
    diag.Add(d);
}

void AddListBoxes(const OutlineList& list, Box& box, Box& diag)
{
    for (const Outline& outline : list)
        AddOutlineBoxes(outline, box, diag);
}

// Takes the height range from the build, service and walk outlines; terrain and extent do not
// count. One point without z makes the maximum kNoZ for good, while the minimum goes on over the
// points that have one: 100, none, 300 gives 100 to kNoZ. With no points at all both fields stay
// as they were, so GetPlaceInfo sets them itself for an empty record.
void ZRangeOf(PlaceInfo& info)
{
    bool bFirst = true;
    for (const OutlineList* pList : {&info.m_Build, &info.m_Service, &info.m_Walk})
        for (const Outline& outline : *pList)
            for (const Point& p : outline) {
                if (bFirst) {
                    info.m_nZMin = info.m_nZMax = p.z;
                    bFirst = false;
                }
                if (!p.HasZ()) {
                    info.m_nZMax = kNoZ;
                    continue;
                }
                info.m_nZMin = std::min(info.m_nZMin, p.z);
                if (info.m_nZMax != kNoZ)
                    info.m_nZMax = std::max(info.m_nZMax, p.z);
            }
}

Outline Hull(const std::vector<Point>& points)
{
    Outline hull;
    ZUB::ConvexHull2D(points.data(), static_cast<int>(points.size()), hull);
    return hull;
}

// Grows a hull; a hull too small to grow (a point or a segment) stays as it
// is, so the outline is not lost.
void GrowHull(Outline& hull, int32_t d)
{
    if (d == 0)
        return;
    Outline grown;
    ZUB::InflatePolygon2D(hull.data(), static_cast<int>(hull.size()), d, grown);
    if (!grown.empty())
        hull.swap(grown);
}

// Smallest footprint, for records that would otherwise have no outline. It keeps the bounds of an
// entity record from being empty, which GetEntityPlaceInfo reads as not built yet.
Outline UnitBoxOutline() { return BoxToOutline(Box(Point(0, 0), Point(1, 1))); }

} // namespace

// ----- Octagons --------------------------------------------------------------

bool PlaceOctagon::Contains(const Point& p) const
{
    // The sums are formed in 64 bits so that large coordinates cannot overflow. Minima belong to
    // the octagon and maxima do not, in both boxes.
    const int64_t u = int64_t{p.x} + p.y, v = int64_t{p.x} - p.y;
    return m_Box.min.x <= p.x && p.x < m_Box.max.x && m_Box.min.y <= p.y && p.y < m_Box.max.y &&
           m_Diag.min.x <= u && u < m_Diag.max.x && m_Diag.min.y <= v && v < m_Diag.max.y;
}

// All sides of such octagons run in the same four directions, so in plan two of them meet when
// their ranges overlap on x, y, x + y and x - y. The ranges must be tight (NormalizeOctagon):
// slack in one can report a meeting where the shapes are apart.
bool PlaceOctagon::Meets(const PlaceOctagon& o) const
{
    return Box::Classify(m_Box, o.m_Box) != 0 && Box::Classify(m_Diag, o.m_Diag) != 0;
}

PlaceOctagon OctagonOfPoint(const Point& p)
{
    PlaceOctagon o;
    o.m_Box = Box::FromPoint(p);
    o.m_Diag = Box::FromPoint(Point(Wrap(int64_t{p.x} + p.y), Wrap(int64_t{p.x} - p.y), p.z));
    return o;
}

// Tightens each box by the other, so that every one of the eight limits touches the shape. The
// diagonal limits are cut to what the box corners reach first, then the box to what the diagonals
// allow. OctagonVertices needs this, since a slack limit would put vertices outside the shape.
void NormalizeOctagon(PlaceOctagon& o)
{
    Point &bMin = o.m_Box.min, &bMax = o.m_Box.max, &dMin = o.m_Diag.min, &dMax = o.m_Diag.max;
    dMin.x = Wrap(std::max<int64_t>(dMin.x, int64_t{bMin.x} + bMin.y));
    dMax.x = Wrap(std::min<int64_t>(dMax.x, int64_t{bMax.x} + bMax.y));
    dMin.y = Wrap(std::max<int64_t>(dMin.y, int64_t{bMin.x} - bMax.y));
    dMax.y = Wrap(std::min<int64_t>(dMax.y, int64_t{bMax.x} - bMin.y));
    // x is half the sum of the two diagonal coordinates, and y half their difference. With
    // diagonal minima 10 and 5 no point has x below 7.5, so the minimum becomes (15 + 1) / 2 = 8.
    // The comparison is done on doubled values to avoid halving first.
    if (2 * int64_t{bMin.x} < int64_t{dMin.x} + dMin.y)
        bMin.x = Wrap((int64_t{dMin.x} + dMin.y + 1) / 2);
    if (2 * int64_t{bMax.x} > int64_t{dMax.x} + dMax.y)
        bMax.x = Wrap((int64_t{dMax.x} + dMax.y) / 2);
    if (2 * int64_t{bMin.y} < int64_t{dMin.x} - dMax.y)
        bMin.y = Wrap((int64_t{dMin.x} - dMax.y + 1) / 2);
    if (2 * int64_t{bMax.y} > int64_t{dMax.x} - dMin.y)
        bMax.y = Wrap((int64_t{dMax.x} - dMin.y) / 2);
}

// Grows by d along the axes and by 1.14 d in the diagonal sums. A point grown by 100 reaches 100
// along x and 114 in x + y, so its right side runs from about y = -14 to 14 and the corners are
// cut off.
void GrowOctagon(PlaceOctagon& o, int32_t d)
{
    o.m_Box.Inflate(d, d);
    const int32_t e = Wrap(int64_t{d} * 114 / 100);
    o.m_Diag.Inflate(e, e);
    NormalizeOctagon(o);
}

// The diagonal growth is taken from dx + dy, so equal distances do not give the result of the
// overload above: 100 and 100 widen the diagonals by 228, not 114. For a point that is more than
// the box corners reach (200), so the last step cuts it back and a plain box remains.
void GrowOctagon(PlaceOctagon& o, int32_t dx, int32_t dy)
{
    // Slack limits must go before growing, or the slack would be grown along with the shape.
    NormalizeOctagon(o);
    o.m_Box.Inflate(dx, dy);
    const int32_t e = Wrap((int64_t{dx} + dy) * 114 / 100);
    o.m_Diag.Inflate(e, e);
    NormalizeOctagon(o);
}

// Each vertex is where a box side meets a diagonal limit, solved for the missing coordinate: on
// the lowest y, x is the smallest x + y minus that y. The order is lowest y, largest x, largest y,
// smallest x, two vertices to a side. Expects a normalized octagon. Sides of no length give equal
// neighbouring vertices.
void OctagonVertices(const PlaceOctagon& o, Point (&out)[8])
{
    const Point &bMin = o.m_Box.min, &bMax = o.m_Box.max, &dMin = o.m_Diag.min, &dMax = o.m_Diag.max;
    out[0] = Point(Wrap(int64_t{dMin.x} - bMin.y), bMin.y);
    out[1] = Point(Wrap(int64_t{bMin.y} + dMax.y), bMin.y);
    out[2] = Point(bMax.x, Wrap(int64_t{bMax.x} - dMax.y));
    out[3] = Point(bMax.x, Wrap(int64_t{dMax.x} - bMax.x));
    out[4] = Point(Wrap(int64_t{dMax.x} - bMax.y), bMax.y);
    out[5] = Point(Wrap(int64_t{bMax.y} + dMin.y), bMax.y);
    out[6] = Point(bMin.x, Wrap(int64_t{bMin.x} - dMin.y));
    out[7] = Point(bMin.x, Wrap(int64_t{dMin.x} - bMin.x));
}

// Compares each box with the range the other one implies, after turning down a box whose maxima
// lie below its minima.
bool IsOctagonConsistent(const PlaceOctagon& o)
{
    const Box& b = o.m_Box;
    const Box& d = o.m_Diag;
    if (b.max.x < b.min.x || b.max.y < b.min.y || (b.HasZ() && b.max.z < b.min.z))
        return false;
    const Box diagAround(Point(Wrap(int64_t{b.min.x} + b.min.y), Wrap(int64_t{b.min.x} - b.max.y)),
                         Point(Wrap(int64_t{b.max.x} + b.max.y), Wrap(int64_t{b.max.x} - b.min.y)));
    // The box is doubled because sums and differences of the diagonal limits give 2x and 2y; this
    // way nothing is rounded. kNoZ has to stay the marker it is.
    const auto twice = [](int32_t n) { return n == kNoZ ? kNoZ : Wrap(int64_t{n} * 2); };
    const Box doubled(Point(twice(b.min.x), twice(b.min.y), twice(b.min.z)),
                      Point(twice(b.max.x), twice(b.max.y), twice(b.max.z)));
    const Box boxAround(Point(Wrap(int64_t{d.min.x} + d.min.y), Wrap(int64_t{d.min.x} - d.max.y)),
                        Point(Wrap(int64_t{d.max.x} + d.max.y), Wrap(int64_t{d.max.x} - d.min.y)));
    return Box::Classify(d, diagAround) == 1 && Box::Classify(doubled, boxAround) == 1;
}

// ----- Outlines --------------------------------------------------------------

PlaceOctagon OutlinesOctagon(const PlaceInfo& info, bool bBuild, bool bService, bool bWalk, bool bTerrain)
{
    // Stays empty when no chosen list has an outline; callers test for that and put in a fallback.
    PlaceOctagon o;
    if (bBuild)
        AddListBoxes(info.m_Build, o.m_Box, o.m_Diag);
    if (bService)
        AddListBoxes(info.m_Service, o.m_Box, o.m_Diag);
    if (bWalk)
        AddListBoxes(info.m_Walk, o.m_Box, o.m_Diag);
    if (bTerrain)
        AddListBoxes(info.m_Terrain, o.m_Box, o.m_Diag);
    return o;
}

// Only the axis-aligned half is wanted; diag is filled because AddListBoxes computes both. The
// maxima are the largest coordinates themselves, not one past them.
Box OutlinesBox(const OutlineList& list)
{
    Box box, diag;
    AddListBoxes(list, box, diag);
    return box;
}

Outline BoxToOutline(const Box& box)
{
    const Point &a = box.min, &b = box.max;
    // A box that is a single point would give four equal corners, so a small triangle around the
    // point is returned instead.
    if (a == b)
        return {Point(a.x - 1, a.y - 1, a.z), Point(a.x + 1, a.y - 1, a.z), Point(a.x + 1, a.y + 1, a.z)};
    // Only the first corner is given the box's height.
    return {Point(a.x, a.y, a.z), Point(a.x, b.y), Point(b.x, b.y), Point(b.x, a.y)};
}

// Leaves an outline either empty or with at least three points. Repeated neighbours and a closing
// point equal to the first are dropped in place, n counting the points kept; what then is a
// segment or a single point is widened into a thin triangle. A, B, B, A becomes A, B and then a
// triangle.
void CleanOutline(Outline& outline)
{
    size_t n = 0;
    for (size_t i = 0; i < outline.size(); ++i)
        if (n == 0 || outline[i] != outline[n - 1])
            outline[n++] = outline[i];
    if (n > 1 && outline[n - 1] == outline[0])
        --n;
    outline.resize(n);
    if (n == 2) {
        Point& a = outline[0];
        Point& b = outline[1];
        Point m(Wrap((int64_t{a.x} + b.x) / 2), Wrap((int64_t{a.y} + b.y) / 2),
                a.HasZ() && b.HasZ() ? Wrap((int64_t{a.z} + b.z) / 2) : kNoZ);
        const int64_t dx = int64_t{b.x} - a.x, dy = int64_t{b.y} - a.y;
        // True when the segment extends at least as far in y as in x, exact diagonals included.
        // (0, 0) to (0, 10) is along y and becomes (1, 0), (1, 10), (-1, 5).
        const bool bAlongY = !(dx - dy > 0 && dx + dy > 0) && !(dx - dy < 0 && dx + dy < 0);
        // The ends move one unit to one side and the midpoint to the other,
        // so the segment becomes a thin triangle.
        if (bAlongY) {
            a.x = Wrap(int64_t{a.x} + 1), b.x = Wrap(int64_t{b.x} + 1), m.x = Wrap(int64_t{m.x} - 1);
        } else {
            a.y = Wrap(int64_t{a.y} + 1), b.y = Wrap(int64_t{b.y} + 1), m.y = Wrap(int64_t{m.y} - 1);
        }
        // a and b refer into the outline and may dangle after this call, so both must have been
        // moved before it.
        outline.push_back(m);
    } else if (n == 1) {
        const Point p = outline[0];
        outline = {Point(p.x - 1, p.y - 1, p.z), Point(p.x + 1, p.y - 1, p.z), Point(p.x + 1, p.y + 1, p.z)};
    }
}

// Replaces the outline by the hull of grid points around it, with a as the margin. Grid points lie
// at odd multiples of 100, 200 apart.
void SnapOutlineToHeightCells(int32_t a, Outline& outline)
{
    const Outline hull = Hull(outline);
    std::vector<Point> cells;
    cells.reserve(hull.size() * 4);
    for (const Point& p : hull) {
        // The grid coordinate at or above p plus the margin. For x = 250 without margin this is
        // 549 / 200 * 200 - 100 = 300, and the lower one below is 150 / 200 * 200 + 100 = 100. A
        // coordinate of 300 is on the grid already and gives 300 for both.
        const int64_t hiX = (int64_t{p.x} + a + 299) / 200 * 200 - 100, hiY = (int64_t{p.y} + a + 299) / 200 * 200 - 100;
        const int64_t loX = (int64_t{p.x} - a - 100) / 200 * 200 + 100, loY = (int64_t{p.y} - a - 100) / 200 * 200 + 100;
        cells.emplace_back(Wrap(hiX), Wrap(hiY));
        cells.emplace_back(Wrap(hiX), Wrap(loY));
        cells.emplace_back(Wrap(loX), Wrap(hiY));
        cells.emplace_back(Wrap(loX), Wrap(loY));
    }
    outline = Hull(cells);
    // A point exactly on the grid yields four equal corners and so a hull of one point, which this
    // widens to a triangle.
    CleanOutline(outline);
}

// ----- Records ---------------------------------------------------------------

PlaceNames GetPlaceNames()
{
    using S = ZUB::InternedStr;
    // The values are matched to the fields of PlaceNames by position, so a new name must go in at
    // the same place in both.
    return PlaceNames{S("Shapeshifter"), S("current_class"), S("Platform"), S("PlatformStairs"), S("PlatformBase"),
                      S("Tree"),         S("Bush"),          S("Unit"),     S("Attackspot"),     S("sim_pos")};
}

bool IsPlaceKindOf(ZUB::InternedStr className, ZUB::InternedStr base) { return StaticIsKindOf(className, base); }

// An object of a Shapeshifter class counts as the class named by its current_class member, and as
// the empty name when that member gives no string.
ZUB::InternedStr PlaceClassOf(GameObject* pObject, const PlaceNames& names)
{
    const ZUB::InternedStr className = pObject->GetClassName();
    if (!IsPlaceKindOf(className, names.shapeshifter))
        return className;
    const char* szCurrent = pObject->GetLuaMemberString(names.currentClass);
    return ZUB::InternedStr(szCurrent ? szCurrent : "");
}

// Collects what GetPlaceInfo needs to know of an object as it stands. If no entity is found the
// entity name stays empty, and the record comes out as just the object's position.
PlaceQuery MakePlaceQuery(GameObject* pObject)
{
    const PlaceNames names = GetPlaceNames();
    PlaceQuery q;
    const ZUB::InternedStr className = pObject->GetClassName();
    const Entity* pEntity = nullptr;
    if (IsPlaceKindOf(className, names.shapeshifter)) {
        q.m_ClassName = PlaceClassOf(pObject, names);
        // Here the entity comes from the class it currently stands for, not from the object
        // itself.
        pEntity = GetClassEntity(q.m_ClassName);
    } else {
        q.m_ClassName = className;
        pEntity = pObject->GetEntity();
    }
    if (pEntity)
        q.m_EntityName = pEntity->GetName().c_str();
    q.m_Pos = pObject->GetVisualPos(pObject->GetTime());
    // The angle is divided by 60 to give whole degrees and brought into 0 to 359. The added 360 is
    // for negative angles, whose remainder is negative in C++: -5400 gives -90 and then 270.
    q.m_nAngle = (pObject->GetAngle() / 60 % 360 + 360) % 360;
    q.m_Axis = pObject->GetAxis();
    q.m_nScale = pObject->GetScale();
    // With a scale of 0 the transform would collapse every point onto the object's position.
    if (q.m_nScale == 0) {
        ZUB_LOG_ERROR(ZUB::g_dcDebug, "Zero scale for entity %s", q.m_EntityName.c_str());
        q.m_nScale = 100;
    }
    q.m_bMirrored = pObject->IsMirrored() ? 1 : 0;
    return q;
}

// Builds the record in entity space: position 0, no rotation, scale 100. An entity that is not
// found still gets a record, the unit box from the fallback at the end, so the bounds are never
// left empty.
void BuildEntityPlaceInfo(const std::string& entityName, PlaceInfo& out)
{
    out.Reset();
    const Entity* pEntity = FindEntity(entityName.c_str());
    out.m_Bounds = OctagonOfPoint(Point(0, 0));
    if (pEntity) {
        const int nIdle = GetIdleState();
        std::vector<Point> terrain, build, service, blockpass, walk;
        if (pEntity->IsStateTerrainDecal(nIdle)) {
            // A road piece: its length along x, the road width across.
            int nLength = 0, nHeight = 0;
            pEntity->GetStateSize(nIdle, nLength, nHeight);
            const int32_t l = nLength / 2, w = g_RoadWidth.m_nValue / 2;
            // The order of the corners does not matter, as a hull is taken of them below. A length
            // of 1000 and a road width of 400 give 500 by 200 to each side of the origin.
            service = {Point(l, w), Point(l, -w), Point(-l, w), Point(-l, -w)};
        } else {
            for (int nType = 0; nType < kSurfaceTypeCount; ++nType) {
                std::vector<Point>* pSet = nType == kSurfTerrain     ? &terrain
                                           : nType == kSurfBuild     ? &build
                                           : nType == kSurfService   ? &service
                                           : nType == kSurfBlockPass ? &blockpass
                                           : nType == kSurfWalk      ? &walk
                                                                     : nullptr;
                if (!pSet)
                    continue;
                const int nCount = pEntity->GetSurfaceCount(nIdle, nType);
                for (int i = 0; i < nCount; ++i) {
                    const Entity::Surface s = pEntity->GetSurface(nIdle, nType, i);
                    // Each surface is a triangle; only its corners go into the cloud, so the
                    // outline is convex and gaps between surfaces are lost.
                    pSet->insert(pSet->end(), s.m_Points, s.m_Points + 3);
                }
            }
        }
        const int32_t nHalfBorder = g_PlaceBorder.m_nValue / 2;
        // Surfaces of type kSurfBlockPass count only when the entity has none of type kSurfBuild;
        // the two are never merged.
        const std::vector<Point>* pBuildSet = !build.empty() ? &build : !blockpass.empty() ? &blockpass : nullptr;
        if (pBuildSet) {
            Outline hull = Hull(*pBuildSet);
            GrowHull(hull, nHalfBorder);
            CleanOutline(hull);
            out.m_Build.push_back(std::move(hull));
        }
        if (!service.empty()) {
            Outline hull = Hull(service);
            // Negative, so the service area shrinks by as much as the build area grows.
            GrowHull(hull, -nHalfBorder);
            CleanOutline(hull);
            out.m_Service.push_back(std::move(hull));
        }
        if (!walk.empty()) {
            Outline hull = Hull(walk);
            CleanOutline(hull);
            out.m_Walk.push_back(std::move(hull));
        }
        // An entity with nothing but walkable surfaces is taken to occupy them. The walk outlines
        // stay in their own list as well.
        if (out.m_Build.empty())
            out.m_Build = out.m_Walk;
        if (!terrain.empty()) {
            Outline hull = Hull(terrain);
            CleanOutline(hull);
            out.m_Terrain.push_back(std::move(hull));
        }
        // The outlines above come from the idle state alone, but the extent covers every valid
        // state, both its bounding box and its surfaces.
        std::vector<int> states;
        pEntity->GetValidStates(states);
        Box extent;
        for (int nState : states) {
            Point min, max;
            pEntity->GetStateBoundingBox(nState, min, max);
            extent.Add(Box(min, max));
            Box surfaces;
            pEntity->GetStateSurfacesBox(nState, surfaces);
            extent.Add(surfaces);
        }
        if (!extent.IsEmpty())
            out.m_Extent = BoxToOutline(extent);
    }
    out.m_Bounds = OutlinesOctagon(out, true, true, true, false);
    // Reached by entities without build, service or walk outlines, even if they have terrain,
    // which the bounds leave out. They get the unit box to build on and their extent as service
    // area, and the bounds are then taken again from these.
    if (out.m_Bounds.IsEmpty()) {
        out.m_Bounds = OctagonOfPoint(Point(0, 0));
        out.m_Build.push_back(UnitBoxOutline());
        if (!out.m_Extent.empty())
            out.m_Service = {out.m_Extent};
        out.m_Bounds = OutlinesOctagon(out, true, true, true, false);
    }
}

// Returns a copy, so callers can transform it while the cached record stays in entity space.
PlaceInfo GetEntityPlaceInfo(const std::string& entityName)
{
    if (entityName.empty())
        return PlaceInfo();
    // The lookup inserts an empty record for a new name. Empty bounds therefore mean not built
    // yet, and since building always leaves some bounds, each entity is built once.
    PlaceInfo& cached = g_PlaceInfoCache[entityName];
    if (cached.m_Bounds.IsEmpty())
        BuildEntityPlaceInfo(entityName, cached);
    return cached;
}

void TransformOutlinePoints(Outline& outline, const Point& pos, int32_t nAngle, const Point& axis, int32_t nScale,
                      bool bMirror)
{
    // An axis pointing straight down does not count as vertical and takes the general rotation.
    const bool bVertical = axis.x == 0 && axis.y == 0 && axis.z >= 1;
    const float s = ZUB::SinDegF(nAngle), c = ZUB::SinDegF(nAngle + 90);
    for (Point& p : outline) {
        // Scale, half turn and rotation all work about the entity's origin, so they must come
        // before the position is added.
        if (nScale != 100) {
            p.x = Wrap(int64_t{nScale} * p.x / 100);
            p.y = Wrap(int64_t{nScale} * p.y / 100);
            if (p.HasZ()) {
                const int64_t z = int64_t{nScale} * p.z;
                p.z = z == kNoZ ? kNoZ : Wrap(z / 100);
            }
        }
        if (bMirror) {
            p.x = Wrap(-int64_t{p.x});
            p.y = Wrap(-int64_t{p.y});
        }
        // A point without a height cannot be tilted, so it is turned in plan whatever the axis is.
        if (bVertical || !p.HasZ())
            p = ZUB::RotateZ(p, nAngle);
        else
            p = ZUB::RotateAroundAxis(p, axis, s, c);
        p.x = Wrap(int64_t{p.x} + pos.x);
        p.y = Wrap(int64_t{p.y} + pos.y);
        // The heights are added only when both exist. A point without z stays without one, and
        // over a position without z it keeps its height relative to the entity.
        if (p.HasZ() && pos.HasZ())
            p.z = Wrap(int64_t{p.z} + pos.z);
    }
}

// Moves the outlines into the world but leaves m_Bounds and the height range as they were; the
// caller has to take them again, as GetPlaceInfo does.
void TransformPlaceInfo(PlaceInfo& info, const Point& pos, int32_t nAngle, const Point& axis, int32_t nScale,
                        bool bMirrored)
{
    // A mirrored object's footprint is turned half a turn; the areas kept
    // free around it, its walkable top and its terrain are not.
    for (OutlineList* pList : {&info.m_Build, &info.m_Service, &info.m_Walk, &info.m_Terrain})
        for (Outline& outline : *pList) {
            TransformOutlinePoints(outline, pos, nAngle, axis, nScale, bMirrored && pList == &info.m_Build);
            // Scaling down and rounding can make neighbouring points equal, so the outlines may
            // need to be widened again.
            CleanOutline(outline);
        }
    TransformOutlinePoints(info.m_Extent, pos, nAngle, axis, nScale, false);
}

// Record of one object in the world: outlines in entity space first, then the transform, then
// bounds and heights from the moved points.
PlaceInfo GetPlaceInfo(const PlaceQuery& query)
{
    PlaceInfo info;
    if (!query.m_EntityName.empty()) {
        const PlaceNames names = GetPlaceNames();
        // A unit's footprint is an octagon around its position, whatever surfaces its entity has.
        // It needs an entity name all the same, and it goes through the transform below like the
        // others.
        if (IsPlaceKindOf(query.m_ClassName, names.unit)) {
            const ObjectClass* pClass = FindClass(query.m_ClassName);
            const int32_t r = pClass ? std::min(pClass->m_nRadius, 1) : 1;
            PlaceOctagon o = OctagonOfPoint(Point(0, 0));
            GrowOctagon(o, Wrap(int64_t{r} + g_UnitsPlaceBorder.m_nValue));
            Point corners[8];
            OctagonVertices(o, corners);
            info.m_Build.emplace_back(corners, corners + 8);
        } else {
            info = GetEntityPlaceInfo(query.m_EntityName);
        }
    }
    TransformPlaceInfo(info, query.m_Pos, query.m_nAngle, query.m_Axis, query.m_nScale, query.m_bMirrored != 0);
    info.m_Bounds = OutlinesOctagon(info, true, true, true, false);
    ZRangeOf(info);
    // Without any outline the record shrinks to the object's position, so that callers still find
    // bounds and a height.
    if (info.m_Bounds.IsEmpty()) {
        info.m_Bounds = OctagonOfPoint(query.m_Pos);
        info.m_nZMin = info.m_nZMax = query.m_Pos.z;
    }
    return info;
}

// Merges the records of several objects into one, each kind of outline becoming a single convex
// hull. Null objects and those at g_InvalidPos are skipped; if none is left the result is false
// and out is untouched.
bool MakeCompositePlaceInfo(const std::vector<GameObject*>& objects, int32_t nGrowth, bool bTerrain, PlaceInfo& out)
{
    if (objects.empty())
        return false;
    // A single object keeps its own outlines unmerged. Growth or terrain needs the full path even
    // for one object.
    if (!bTerrain && nGrowth == 0 && objects.size() == 1 && objects[0] && objects[0]->GetPos() != g_InvalidPos) {
        out = GetPlaceInfo(MakePlaceQuery(objects[0]));
        return true;
    }
    std::vector<Point> build, service, walk, terrain, extent;
    bool bTaken = false;
    for (GameObject* pObject : objects) {
        if (!pObject || pObject->GetPos() == g_InvalidPos)
            continue;
        const PlaceInfo info = GetPlaceInfo(MakePlaceQuery(pObject));
        if (!bTaken) {
            // The first placed object's record is the base, and what is not replaced below stays
            // from it, such as its terrain outlines when bTerrain is false.
            out = info;
            bTaken = true;
        }
        const auto append = [](std::vector<Point>& cloud, const OutlineList& list) {
            for (const Outline& outline : list)
                cloud.insert(cloud.end(), outline.begin(), outline.end());
        };
        append(build, info.m_Build);
        append(service, info.m_Service);
        append(walk, info.m_Walk);
        if (bTerrain)
            append(terrain, info.m_Terrain);
        extent.insert(extent.end(), info.m_Extent.begin(), info.m_Extent.end());
    }
    if (!bTaken)
        return false;
    // Works on the first object's outlines, as the merged hulls are put in only after this.
    ZRangeOf(out);
    const auto hullOf = [nGrowth](const std::vector<Point>& cloud) {
        Outline hull = Hull(cloud);
        if (nGrowth != 0) {
            Outline grown;
            ZUB::InflatePolygon2D(hull.data(), static_cast<int>(hull.size()), nGrowth, grown);
            hull = grown.empty() ? Outline{Point(0, 0)} : Hull(grown);
        }
        return hull;
    };
    if (!build.empty()) {
        Outline hull = hullOf(build);
        CleanOutline(hull);
        out.m_Build = {hull};
    }
    if (!service.empty()) {
        Outline hull = hullOf(service);
        CleanOutline(hull);
        out.m_Service = {hull};
        // Stands only if no object has an extent; otherwise the merged extent replaces it next.
        out.m_Extent = hull;
    }
    if (!extent.empty()) {
        out.m_Extent = hullOf(extent);
        CleanOutline(out.m_Extent);
    }
    if (!walk.empty()) {
        Outline hull = hullOf(walk);
        CleanOutline(hull);
        out.m_Walk = {hull};
    }
    if (bTerrain && !terrain.empty()) {
        // The growth is passed as the margin of the snapping, so terrain does not go through
        // hullOf.
        SnapOutlineToHeightCells(nGrowth, terrain);
        out.m_Terrain = {terrain};
    }
    // Unlike the record of a single object, the bounds here take in the terrain too.
    out.m_Bounds = OutlinesOctagon(out, true, true, true, true);
    if (out.m_Bounds.IsEmpty()) {
        out.m_Bounds = OctagonOfPoint(Point(0, 0));
        out.m_Build.push_back(UnitBoxOutline());
    }
    return true;
}

// Makes extent and terrain part of the build area, so that tests on build outlines cover them.
// Both lists also stay where they are, so a second call would add them again.
void FoldIntoBuildOutlines(PlaceInfo& info)
{
    if (!info.m_Extent.empty())
        info.m_Build.push_back(info.m_Extent);
    info.m_Build.insert(info.m_Build.end(), info.m_Terrain.begin(), info.m_Terrain.end());
    // Terrain need not be asked for here, since its outlines are in the build list by now.
    info.m_Bounds = OutlinesOctagon(info, true, true, true, false);
    if (info.m_Bounds.IsEmpty()) {
        info.m_Bounds = OctagonOfPoint(Point(0, 0));
        info.m_Build.push_back(UnitBoxOutline());
    }
}

} // namespace ZOK
