// game.GetObjects, FilterObjects, CountObjects, FindMinObject, FindNearest
// and GetObjectsFromDragRect from Lua, the drag polygon and the two
// enumerators of the object memory report and the building test.
#include "ZOK/objects/luaObjectQueries.h"

#include <gtest/gtest.h>

#include "ZOK/app/appConsole.h"
#include "ZOK/objects/geObject.h"
#include "luaObjectScriptTestUtil.h"

namespace {

using ZOKTest::Console;
using ZUB::Point;

// The fixture binds a small world of objects to Lua globals, and the tests compare the names that
// queries return, in order. A query chooses candidates by area, class and flags, then hands them
// to an optional Lua filter or scoring function. Tests call MakeWorld themselves, so the memory
// report can start from an empty map. The drag polygon is also tested directly in C++, with a
// camera hook that must be removed afterwards.
class ObjectQueries : public ZOKTest::ObjectScriptTest {
protected:
    // Two units and a soldier near (1000, 1000), a building and a tree
    // farther out, a marker outside the terrain and a spirit nowhere.
    void MakeWorld()
    {
        Bind("u1", "Unit", Point(1000, 1000));
        Bind("u2", "Unit", Point(1100, 1000));
        // The height of 300 separates flat from spatial distances: from (1000, 1000) the soldier
        // is 200 away on the plane but about 360 in space.
        Bind("s1", "Soldier", Point(1000, 1200, 300));
        Bind("b1", "Building", Point(5000, 5000));
        Bind("t1", "Tree", Point(9000, 9000));
        Bind("m1", "Marker", Point(-500, 100));
        // Bound without a position, so that only the detached and realm areas find it.
        Bind("spirit", "Spirit");
    }
};

// A class name also matches derived classes, so Unit brings in the soldier. An empty item in a
// text list is skipped silently, and an unknown name is reported while the remaining names still
// count.
TEST_F(ObjectQueries, ClassListsTextsArraysAndUnknownNames)
{
    MakeWorld();
    RunScript(R"(
        assert(names(game.GetObjects{classes = "Unit, Building"}) == "u1 u2 s1 b1")
        assert(names(game.GetObjects{classes = {"Unit", "Building"}}) == "u1 u2 s1 b1")
        assert(names(game.GetObjects{}) == "u1 u2 s1 b1 t1", "placed objects of every class")
        assert(names(game.GetObjects{classes = "Soldier"}) == "s1")
        assert(names(game.GetObjects{classes = "Unit,,Bogus"}) == "u1 u2 s1")
    )");
    EXPECT_EQ(Reported("invalid class names given to query : Bogus"), 1);
    RunScript(R"(assert(names(game.GetObjects{classes = {"Unit", 5, true}}) == "u1 u2 s1"))");
    // Lua turns the number 5 into text, so it is looked up as a class name and reported as
    // unknown. The boolean cannot be read as text and is reported by its index, counted from 1.
    EXPECT_EQ(Reported("non string class given to query at index 3"), 1);
    EXPECT_EQ(Reported("invalid class names given to query : 5"), 1);
}

TEST_F(ObjectQueries, AreaKinds)
{
    MakeWorld();
    // The box ends at y 1100 and so misses the soldier at 1200. The radius of 200 reaches him
    // exactly, which shows that the limit is inclusive and the height is ignored. The realm lists
    // detached objects and outsiders before those on the map.
    RunScript(R"(
        local q = function(t) t.classes = t.classes or "Object" return names(game.GetObjects(t)) end
        assert(q{area = box(900, 900, 1200, 1100)} == "u1 u2")
        assert(q{area = point(1000, 1000), arearadius = 200} == "u1 u2 s1")
        assert(q{area = "line", areapoint1 = point(0, 1000), areapoint2 = point(2000, 1000), arearadius = 50}
               == "u1 u2")
        assert(q{area = "detached"} == "spirit")
        assert(q{area = "outsiders"} == "m1")
        assert(q{area = "realm"} == "spirit m1 u1 u2 s1 b1 t1")
    )");
    // Has to stand before the faulty queries below, which add messages: none of the valid area
    // forms may report anything.
    EXPECT_EQ(Console().size(), 0u);
    // A point without radius searches 100 around it.
    RunScript(R"(assert(names(game.GetObjects{area = point(1050, 1000)}) == "u1 u2"))");
    // Both units are 50 from the point and within the fallback radius of 100; the soldier is about
    // 206 away.
    EXPECT_EQ(Reported("expected number in 'arearadius' field"), 1);
    // Texts differing only in case, or a line without points: the realm.
    RunScript(R"(assert(names(game.GetObjects{area = "Line"}) == "spirit m1 u1 u2 s1 b1 t1"))");
    EXPECT_EQ(Reported("invalid string in 'area' field"), 1);
    RunScript(R"(assert(names(game.GetObjects{area = "line", areapoint1 = point(0, 0)}) == "spirit m1 u1 u2 s1 b1 t1"))");
    EXPECT_EQ(Reported("expected points in 'areapoint1' and 'areapoint2' fields"), 1);
    RunScript(R"(assert(names(game.GetObjects{area = 5}) == "u1 u2 s1 b1 t1"))");
    // An area of the wrong type falls back to the default, the placed objects, whereas a wrong
    // text or incomplete line falls back to the whole realm, with the spirit and the marker.
    EXPECT_EQ(Reported("invalid area given to query; using default"), 1);
}

TEST_F(ObjectQueries, MasksTemplatesScriptObjectsAndEndedObjects)
{
    MakeWorld();
    ZOK::GameObject* pTemplate = Bind("tpl", "Unit", Point(1200, 1000));
    pTemplate->SetEnumFlags(ZOK::efTemplate);
    ZOK::GameObject* pCursor = Bind("cursor", "Unit", Point(1300, 1000));
    pCursor->SetFlags(ZOK::gofEditorCursorObj);
    ZOK::GameObject* pEnded = Bind("ended", "Unit", Point(1400, 1000));
    pEnded->SetFlags(ZOK::gofWaitingGC);
    // Templates, editor cursors and objects waiting for collection are left out by default. The
    // includetemplates field brings back the template alone. With allflags both bits of 0x208 must
    // be set, while one matching bit is enough for flags.
    RunScript(R"(
        assert(names(game.GetObjects{classes = "Unit"}) == "u1 u2 s1")
        assert(names(game.GetObjects{classes = "Unit", includetemplates = true}) == "u1 u2 s1 tpl")
        assert(names(game.GetObjects{flags = 0x100}) == "b1", "any of the flags")
        assert(names(game.GetObjects{allflags = 0x208}) == "u1 u2 s1", "all of the flags")
        assert(names(game.GetObjects{area = "realm", luaobjectsonly = true}) == "spirit")
    )");
}

// A filter's true keeps the object, and false or no result drops it. Returning "break" keeps the
// current object and ends a GetObjects or CountObjects walk, so only u1 is found. In FilterObjects
// the same answer leaves the whole list in place. FilterObjects keeps the order of its input list
// and applies a box area, but a detached area does not restrict it.
TEST_F(ObjectQueries, FilterProtocol)
{
    MakeWorld();
    RunScript(R"(
        local area = box(0, 0, 2000, 2000)
        local stop = function(o) return "break" end
        assert(names(game.GetObjects{area = area, filter = stop}) == "u1")
        assert(game.CountObjects{area = area, filter = stop} == 1)
        assert(names(game.FilterObjects({filter = stop}, objlist(u1, b1, u2))) == "u1 b1 u2")
        assert(names(game.FilterObjects({area = "detached"}, objlist(u1, b1))) == "u1 b1", "no area restriction")
        assert(names(game.FilterObjects({area = area, classes = "Unit"}, objlist(b1, s1, spirit, u1))) == "s1 u1")
        assert(names(game.GetObjects{area = area, filter = function(o) end}) == "")
        assert(names(game.GetObjects{area = area, filter = function(o) return o ~= u2 end}) == "u1 s1")
    )");
    RunScript(R"(assert(names(game.GetObjects{area = box(0, 0, 2000, 2000), filter = function() return 1 end}) == "u1 u2 s1"))");
    // An unusable result keeps the object, and three such results in one query give a single
    // message. A filter that raises an error, tested next, behaves the same way.
    EXPECT_EQ(Reported("unrecognized return type in filter function during query"), 1);
    RunScript(R"(assert(names(game.GetObjects{area = box(0, 0, 2000, 2000), filter = function() error("no") end}) == "u1 u2 s1"))");
    EXPECT_EQ(Reported("error in filter function during query : "), 1);
}

// The filter runs for u1 and s1 only, since u2 is ended before its turn. Two runs place 20 units
// at (1500, 1500), inside the box, so the final count is 20 + u1 + s1 = 22.
TEST_F(ObjectQueries, FiltersMayPlaceAndEndObjects)
{
    MakeWorld();
    // Every test places ten units into the slot being searched and ends the
    // next candidate: the walk goes on over what it collected, skips what
    // ended meanwhile and never meets the new ones.
    RunScript(R"(
        local seen = {}
        local found = game.GetObjects{classes = "Unit", area = box(0, 0, 1600, 1600), filter = function(o)
          seen[#seen + 1] = o.name
          for i = 1, 10 do game.PlaceAndInit2("Unit", 1500, 1500) end
          if o == u1 then game.__DestroyObject(u2) end
          return true
        end}
        assert(names(found) == "u1 s1", names(found))
        assert(table.concat(seen, " ") == "u1 s1")
        assert(game.CountObjects{classes = "Unit", area = box(0, 0, 1600, 1600)} == 22)
    )");
}

TEST_F(ObjectQueries, ScoresAndNearestObjects)
{
    MakeWorld();
    // A score has to be below 1000000000 to count at all, so the building is neither found nor
    // included in n. By x, u1 and s1 tie at 1000 and the earlier one wins. From (1000, 1300) the
    // soldier is 100 away on the plane; with him filtered out, u1 at 300 beats u2 at about 316.
    RunScript(R"(
        local x = function(o) return g_CObjectFuncs.GetPos(o):x() end
        assert(game.FindMinObject{classes = "Unit"} == false)
        local o, score, n = game.FindMinObject{classes = "Unit"}
        assert(o == false and score == 0 and n == 0, "no eval: nothing scored")
        o, score, n = game.FindMinObject{classes = "Unit", eval = x}
        assert(o == u1 and score == 1000 and n == 3, "equal lowest scores: the first found")
        o, score, n = game.FindMinObject{classes = "Building", eval = function() return 1000000000 end}
        assert(o == false and n == 0)
        o, score, n = game.FindNearest({classes = "Unit", eval = x}, point(1000, 1300))
        assert(o == s1 and score == 100 and n == 3, "2-D without a height")
        o, score, n = game.FindNearest({classes = "Unit", filter = function(o) return o ~= s1 end}, point(1000, 1300, 0))
        assert(o == u1 and score == 300 and n == 2, "the filter holds, the eval is ignored")
        o, score = game.FindNearest({classes = "Soldier"}, point(1000, 1200, 0))
        assert(score == 300, "3-D to an object with a height")
    )");
    // A failing scoring function does not abort the search: the score is 0, the first candidate is
    // returned, and three failures give one message.
    RunScript(R"(local o, s = game.FindMinObject{classes = "Unit", eval = function() error("x") end} assert(o == u1 and s == 0))");
    EXPECT_EQ(Reported("error in evaluation function during query: "), 1);
}

TEST_F(ObjectQueries, BadDescriptionsAndArguments)
{
    MakeWorld();
    // Each function has its own result for a bad call: CountObjects and the drag query return no
    // value, GetObjects an empty list, FilterObjects the list it was given if that is valid, and
    // the two searches false, 0, 0.
    RunScript(R"(
        assert(select("#", game.CountObjects(5)) == 0)
        assert(#game.GetObjects(5) == 0 and game.GetObjects(5).userdatatype__ == "objlist")
        assert(names(game.FilterObjects(5, objlist(u1, b1))) == "u1 b1")
        assert(select("#", game.FilterObjects({}, 5)) == 0)
        local o, s, n = game.FindMinObject("x")
        assert(o == false and s == 0 and n == 0)
        o, s, n = game.FindNearest({classes = "Unit"}, 5)
        assert(o == false and s == 0 and n == 0)
        assert(select("#", game.GetObjectsFromDragRect("Unit", point(0, 0))) == 0)
    )");
    // The five are CountObjects, GetObjects called twice in one assert, FilterObjects and
    // FindMinObject.
    EXPECT_EQ(Reported("'table' expected"), 5);
    EXPECT_EQ(Reported("'objlist' expected"), 1);
    EXPECT_EQ(Reported("'point' expected"), 1);
    EXPECT_EQ(Reported("Invalid number of arguments - 3 expected, got 2"), 1);
}

TEST_F(ObjectQueries, NoClassSnapshotFindsNothingByClass)
{
    MakeWorld();
    delete ZOK::g_pStaticClassManager;
    // The global pointer must be cleared along with the delete, or the queries below would use
    // freed memory instead of seeing that there is no snapshot.
    ZOK::SetStaticClassManager(nullptr);
    RunScript(R"(
        assert(#game.GetObjects{classes = "Unit"} == 0)
        assert(game.CountObjects{classes = {"Unit"}} == 0)
        assert(#game.FilterObjects({classes = "Unit"}, objlist(u1)) == 0)
        assert(#game.GetObjectsFromDragRect("Unit", point(0, 0), point(2000, 2000)) == 0)
        assert(game.CountObjects{} == 5, "a query without classes needs no snapshot")
    )");
    // Without a snapshot, names cannot be looked up at all, and this is not reported as a wrong
    // class name.
    EXPECT_EQ(Reported("invalid class names"), 0);
}

TEST_F(ObjectQueries, DragSelection)
{
    MakeWorld();
    // Here the rectangle is axis-aligned, with the corners running around it from the first
    // dragged point. An empty class text selects nothing, unlike a query without classes. A drag
    // of zero size finds nothing, even though u1 stands on that very point, and returns four zero
    // corners.
    RunScript(R"(
        local list, corners = game.GetObjectsFromDragRect("Unit", point(900, 900), point(1150, 1250))
        assert(names(list) == "u1 u2 s1")
        assert(corners[1] == point(900, 900) and corners[3] == point(1150, 1250), "C and D are the dragged corners")
        assert(corners[2] == point(1150, 900) and corners[4] == point(900, 1250))
        assert(names(game.GetObjectsFromDragRect("Building, Tree", point(0, 0), point(10000, 10000))) == "b1 t1")
        assert(#game.GetObjectsFromDragRect("", point(0, 0), point(10000, 10000)) == 0)
        list, corners = game.GetObjectsFromDragRect("Unit", point(1000, 1000), point(1000, 1000))
        assert(#list == 0 and #corners == 4)
        for i = 1, 4 do assert(corners[i] == point(0, 0)) end
    )");
}

// The camera's heading in whole degrees from its two points, and the
// polygon it turns.
TEST(DragPolygon, CameraYawTurnsTheRectangle)
{
    struct Row {
        float px, py, qx, qy;
        int32_t nYaw;
    };
    // The expected values follow from dx = px - qx and dy = qy - py, with the yaw being the
    // direction's angle less 90. For (1, 0) and (0, 1) both differences are 1, the angle is 45 and
    // the yaw -45. Two equal points give 0, not -90.
    const Row rows[] = {
        {0, 0, 0, 0, 0},     // no camera direction: axis-aligned
        {1, 0, 0, 0, -90},   // dx > 0, dy = 0
        {0, 0, 1, 0, 90},    // dx < 0: +180
        {0, 0, 0, 1, 0},     // dx = 0, dy > 0: 90 - 90
        {0, 1, 0, 0, -180},  // dx = 0, dy < 0
        {1, 0, 0, 1, -45},   // atan(1) = 45
    };
    for (const Row& r : rows)
        EXPECT_EQ(ZOK::RtsCameraYawFromPoints(r.px, r.py, r.qx, r.qy), r.nYaw) << r.px << r.py << r.qx << r.qy;

    ZOK::SetRtsCameraPointsFn([](float& px, float& py, float& qx, float& qy) {
        px = 1, py = 0, qx = 0, qy = 1; // yaw -45: turned by 270 degrees
        return true;
    });
    ZOK::CLuaDragRectQuery query;
    query.BuildPolygon(Point(0, 0), Point(1000, 600));
    // The hook is global, so it is removed once the polygon is built; left in place, it would turn
    // the rectangles of other drag tests, which expect axis-aligned corners.
    ZOK::SetRtsCameraPointsFn(nullptr);
    const Point& c = query.m_Corners[0];
    const Point& d = query.m_Corners[2];
    EXPECT_EQ(c, Point(0, 0));
    EXPECT_EQ(d, Point(1000, 600));
    // Every corner lies on the circle whose diameter is C-D.
    const Point center(500, 300);
    // C-D stays the diagonal at any yaw, and the right angles at the other two corners put them on
    // this circle. The squared radius is 500 * 500 + 300 * 300 = 340000. Rounding a corner by one
    // unit shifts its square by up to about 1170, which the tolerance of 2000 allows.
    const int64_t nRadiusSq = center.Dist2DSq(c);
    for (const Point& p : query.m_Corners)
        EXPECT_NEAR(static_cast<double>(center.Dist2DSq(p)), static_cast<double>(nRadiusSq), 2000.0) << p.x << "," << p.y;
    // Without a turn this corner would be exactly (1000, 0).
    EXPECT_NE(query.m_Corners[1], Point(1000, 0)) << "turned";
}

TEST_F(ObjectQueries, ObjectMemoryReport)
{
    RunScript("game.dbgReportObjectMemory()");
    ASSERT_GE(Console().size(), 3u);
    EXPECT_NE(Console()[0].find("On the map there are 0 objects, 0 of which have Ex parts"), std::string::npos);
    EXPECT_NE(Console()[2].find("-- 0 bytes saved (0%)"), std::string::npos) << "an empty map saves 0 %";

    Make("Unit", Point(1000, 1000));
    // Only this unit gets an Ex part, so the counts with and without one differ both in total and
    // within class Unit.
    Make("Unit", Point(2000, 1000))->MakeExtension();
    Make("Tree", Point(3000, 1000));
    ZOK::ReportObjectMemoryEnum counts;
    m_pMap->EnumAll(&counts);
    EXPECT_EQ(counts.m_nTotal, 3);
    EXPECT_EQ(counts.m_nWithEx, 1);
    EXPECT_EQ(counts.m_ByClass[ZUB::InternedStr("Unit")], 2);
    EXPECT_EQ(counts.m_WithExByClass[ZUB::InternedStr("Unit")], 1);
    // Classes without Ex parts get no entry in this table. The check uses count because the index
    // operator would insert one.
    EXPECT_EQ(counts.m_WithExByClass.count(ZUB::InternedStr("Tree")), 0u);

    RunScript("game.dbgReportObjectMemory()");
    const long long o = sizeof(ZOK::GameObject), x = sizeof(ZOK::GameObjectEx);
    // The saving is measured against every object having an Ex part: 3 * (o + x) less the 3 * o +
    // x in use, which is 2 * x. With sizes of 100 and 50, 350 bytes would be used and 100 of 450
    // saved, shown as 22% because the division drops the fraction.
    const long long nUsed = 3 * o + x, nSaved = 3 * (o + x) - nUsed;
    const std::string total = "Total memory used is " + std::to_string(nUsed) + " (" + std::to_string(3 * o) +
                              " for objects and " + std::to_string(x) + " for Ex) -- " + std::to_string(nSaved) +
                              " bytes saved (" + std::to_string(nSaved * 100 / (3 * (o + x))) + "%)";
    EXPECT_EQ(Reported(total), 1) << total;
}

} // namespace
