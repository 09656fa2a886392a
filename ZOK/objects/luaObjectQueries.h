// Object queries of the scripts: how a script finds the game objects of the
// current realm.
//
// game.GetObjects, FilterObjects, CountObjects, FindMinObject and
// FindNearest take a query description, a Lua table naming classes, map
// mask bits, an area and optional "filter" and "eval" functions. CLuaQuery
// reads it (Parse) into the masks the map filters by, a class list tested
// against the class snapshot, and an area kind; Run then lets the realm's
// map hand over the candidates of that area and tests each one in a fixed
// order (ConsiderObject).
//
// Candidates are always collected first and tested afterwards, also when a
// filter runs: a filter or an evaluation function is script code and may
// place or end objects, which would change the slots a live map walk is
// reading. A filter answering "break" stops the walk of the current area
// (for the "realm" area, of the current one of its three parts).
//
// A description that names classes while no class snapshot exists (before
// the class scripts have run, or after the snapshot is gone at shutdown)
// finds nothing: without the snapshot no name can be told from a typo.
//
// game.GetObjectsFromDragRect turns the ground rectangle the player drags
// into a polygon aligned with the strategy camera (CLuaDragRectQuery) and
// selects the visible objects of the listed classes inside it.
//
// Two further map enumerators live here: ReportObjectMemoryEnum, which
// counts objects and extensions per class for game.dbgReportObjectMemory,
// and BuildingsEnum, which FindPlace uses to see whether a place is free of
// buildings.
//
// Everything here runs where scripts run (the game thread, or under the
// game lock): the map, the objects and the class snapshot are read without
// further locking.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "ZOK/lua/luaClasses.h"
#include "ZOK/world/geMap.h"
#include "ZUB/core/crBox.h"
#include "ZUB/core/crPoint.h"
#include "ZUB/core/crString.h"
#include "extern/lua/lua.hpp"

namespace ZOK {

class GameObject;
class Realm;

// Area kinds of a query description's "area".
enum QueryAreaKind : int32_t {
    kQueryAreaAll = 0,       // no area, or an invalid one: every placed object
    kQueryAreaDetached = 1,  // "detached": objects without a map position
    kQueryAreaBox = 2,       // a box
    kQueryAreaCircle = 3,    // a point with "arearadius"
    kQueryAreaLine = 4,      // "line": "areapoint1".."areapoint2", half width "arearadius"
    kQueryAreaRealm = 5,     // "realm": unplaced, then the shared slot, then all placed
    kQueryAreaOutsiders = 6, // "outsiders": the map's shared slot
};

// The score no object can win with.
constexpr int32_t kQueryNoScore = 1000000000;

class CLuaQuery : public IMapEnum {
public:
    CLuaQuery() = default;
    ~CLuaQuery() override = default;
    CLuaQuery(const CLuaQuery&) = delete;
    CLuaQuery& operator=(const CLuaQuery&) = delete;

    // Reads the description at stack index 1. Problems are reported on the
    // console (LuaReportError) and the parse goes on with defaults; false
    // only when argument 1 is not a table. On success the "filter" and
    // "eval" values are left on the stack (second from the top, top) and
    // must stay there while the query runs.
    bool Parse(lua_State* L);
    // Finds the matching objects of the realm into the query; nothing
    // happens without a realm or map.
    void Run(Realm* pRealm);
    // Tests the objects of a given list: for box, circle and line areas the
    // stored position must lie in the area, and the map mask must pass the
    // masks; then ConsiderObject. "break" does not stop this walk.
    void FilterList(const std::vector<GameObject*>& list);
    // The per-object tests; a match is counted, scored and collected.
    void ConsiderObject(GameObject* pObject) { Consider(pObject); }
    // The same step for a walk: 2 when the filter answered "break".
    int OnObject(GameObject* pObject) override { return Consider(pObject) == kKeptAndStop ? 2 : 1; }
    uint32_t GetRequiredMask() override { return m_nRequiredMask; }
    uint32_t GetAnyMask() override { return m_nAnyMask; }

    // Replaces the scoring by the distance from the point: the smaller the
    // nearer (FindNearest). Any "eval" of the description is ignored.
    void ScoreByDistanceTo(const ZUB::Point& p);

    std::vector<GameObject*> m_Results;
    int32_t m_nBestScore = kQueryNoScore;
    int32_t m_nCounted = 0;
    int32_t m_nMatches = 0;
    GameObject* m_pBestObject = nullptr;
    bool m_bUseEval = false;
    bool m_bUseFilter = false;
    bool m_bCountOnly = false;
    bool m_bIncludeTemplates = false;
    bool m_bLuaObjectsOnly = false;
    uint32_t m_nRequiredMask = 0;
    uint32_t m_nAnyMask = 0xFFFFFFFFu;
    ClassList m_Classes;
    lua_State* m_L = nullptr;
    std::string m_LastEvalError;
    std::string m_LastFilterError;
    int32_t m_nAreaKind = kQueryAreaAll;
    ZUB::Box m_AreaBox{ZUB::Point(0, 0), ZUB::Point(0, 0)};
    ZUB::Point m_Center{0, 0};
    int32_t m_nRadius = 0;
    ZUB::Point m_LineStart{0, 0};
    ZUB::Point m_LineEnd{0, 0};

private:
    enum Verdict { kDropped, kKept, kKeptAndStop };
    Verdict Consider(GameObject* pObject);
    // The filter's verdict on one object (the filter protocol).
    Verdict Filter(GameObject* pObject);
    // The evaluation function's score of one object (the scoring protocol).
    int32_t Score(GameObject* pObject);
    // Calls the function at the stack index with the object's table in
    // protected mode: true with its one result on the stack; false (the
    // failure reported once, after the prefix) with nothing left.
    bool CallOn(int nFunction, GameObject* pObject, std::string& lastError, const char* szFailure);
    // Reports a message unless it repeats the last one of its kind.
    void ReportOnce(std::string& last, const std::string& message);
    void ParseClasses(lua_State* L);
    void ParseArea(lua_State* L);
    int32_t ReadRadius(lua_State* L);
    // Collects one part of the area (0..2 for the "realm" area), then tests
    // the candidates in order.
    void RunPart(CMap* pMap, int nPart);

    int m_nFilterIndex = 0; // absolute stack indexes of "filter" and "eval"
    int m_nEvalIndex = 0;
    bool m_bNamedClasses = false; // the description named classes
    bool m_bScoreByDistance = false;
    ZUB::Point m_DistanceFrom{0, 0};
};

// The drag selection: the polygon of the dragged rectangle turned to the
// camera's heading, and the selected objects.
class CLuaDragRectQuery : public IMapEnum {
public:
    CLuaDragRectQuery() = default;
    ~CLuaDragRectQuery() override = default;

    // The whole selection: classes text c, the two dragged ground corners.
    void Run(lua_State* L, const char* szClasses, const ZUB::Point& p1, const ZUB::Point& p2);
    // The polygon of the rectangle p1..p2 and the search box around it,
    // turned by the strategy camera's yaw (GetRtsCameraYaw).
    void BuildPolygon(const ZUB::Point& p1, const ZUB::Point& p2);
    int OnObject(GameObject* pObject) override;

    // C, B, D, A: C and D are the dragged corners.
    ZUB::Point m_Corners[4] = {ZUB::Point(0, 0), ZUB::Point(0, 0), ZUB::Point(0, 0), ZUB::Point(0, 0)};
    std::vector<GameObject*> m_Results;
    ClassList m_Classes;
    ZUB::Box m_SearchBox{ZUB::Point(0, 0), ZUB::Point(0, 0)};
};

// The heading of the strategy camera in whole degrees, as the drag
// selection turns its rectangle: from the camera's two stored points p and
// q (render units), each coordinate as int(v x 100 + 0.1); dx = px - qx,
// dy = qy - py; atan(dy / dx) in degrees truncated, +180 when dx < 0, -90,
// then the remainder by 360. Both differences 0 give 0.
int32_t RtsCameraYawFromPoints(float px, float py, float qx, float qy);
// The active strategy camera's two points, when there is one. The camera
// installs the source while it is the game's active controller.
using RtsCameraPointsFn = bool (*)(float& px, float& py, float& qx, float& qy);
void SetRtsCameraPointsFn(RtsCameraPointsFn pfn);
// The yaw of the active strategy camera; 0 without one (the rectangle then
// stays aligned with the axes).
int32_t GetRtsCameraYaw();

// Counts of game.dbgReportObjectMemory.
class ReportObjectMemoryEnum : public IMapEnum {
public:
    int OnObject(GameObject* pObject) override;

    int32_t m_nTotal = 0;
    int32_t m_nWithEx = 0;
    std::map<ZUB::InternedStr, int32_t> m_ByClass;
    std::map<ZUB::InternedStr, int32_t> m_WithExByClass;
};

// Counts the visible buildings an enumeration meets; FindPlace resets the
// count before each candidate place.
class BuildingsEnum : public IMapEnum {
public:
    int OnObject(GameObject*) override
    {
        ++m_nCount;
        return 1;
    }
    uint32_t GetRequiredMask() override { return 0x108; } // efBuilding | efVisible

    int32_t m_nCount = 0;
};

// The report of game.dbgReportObjectMemory on the console (and, with the
// "luaExports" channel on, the per-class lines in the log). Nothing without
// a realm and map.
void ReportObjectMemory();

// The query functions into "game" (GetObjects, FilterObjects, CountObjects,
// FindMinObject, FindNearest, GetObjectsFromDragRect).
void RegisterQueryLua(lua_State* L);
// game.dbgReportObjectMemory.
int l_dbgReportObjectMemory(lua_State* L);

} // namespace ZOK
