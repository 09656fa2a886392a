/*
 * Finds map objects for the scripts from a table that describes them. Parse must come first: it
 * turns the table into classes, flag masks and an area, and leaves the filter and eval functions
 * on the Lua stack, where they have to stay while the query runs. Run then gathers candidates from
 * the realm's map and passes them through Consider, which records a list, a count or the lowest
 * score; FilterList starts from a given list instead. A second query selects objects inside a
 * dragged rectangle turned with the camera, and a report adds up the memory objects take.
 */
#include "ZOK/objects/luaObjectQueries.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "ZOK/app/appConsole.h"
#include "ZOK/lua/luaBase.h"
#include "ZOK/lua/luaPoint.h"
#include "ZOK/objects/geObject.h"
#include "ZOK/objects/geObjectClass.h"
#include "ZOK/objects/luaGameObject.h"
#include "ZOK/world/geMap.h"
#include "ZOK/world/geMapArea.h"
#include "ZOK/world/geRealm.h"
#include "ZOK/world/geSession.h"
#include "ZOK/world/geTerrain.h"
#include "ZUB/core/crAngle.h"
#include "ZUB/core/crDebug.h"
#include "ZUB/core/crGeometry.h"

namespace ZOK {

namespace {

// The per-class lines of the object memory report.
ZUB::DebugCategory g_dcLuaExports(0, "luaExports");

// Bits every object class's default map mask carries that the class list
// turns into the required mask (efHasBillboard, efMapArea, efDestlock,
// efUnit, efBuilding, efVisibleAfterFCR and bit 1).
constexpr uint32_t kClassRequiredBits = 0xAB03;
// Stands in for an 'arearadius' that is missing or not a number; ReadRadius reports that case as
// well.
constexpr int32_t kDefaultAreaRadius = 100;

// Null when no session is running, so callers check the result before they use it.
Realm* CurrentRealm() { return g_pGameSession ? g_pGameSession->GetRealm() : nullptr; }

// Copies the point into out, so the stack value may be popped afterwards; out is left untouched
// when the value is not a point.
bool IsPoint(lua_State* L, int nIndex, ZUB::Point& out)
{
    const auto* p = static_cast<const ZUB::Point*>(ToUserdataOfType(L, nIndex, kLuaPointMetatableKey));
    if (p)
        out = *p;
    return p != nullptr;
}

// The text of an error value as the scripts would print it.
std::string ErrorText(lua_State* L, int nIndex)
{
    // lua_tostring yields text for strings and numbers and null for the rest, so an error raised
    // with a table reads "(error object is a table value)".
    if (const char* sz = lua_tostring(L, nIndex))
        return sz;
    char szText[64];
    std::snprintf(szText, sizeof szText, "(error object is a %s value)", luaL_typename(L, nIndex));
    return szText;
}

// Needs every bit of nRequired and at least one of nAny, where an nAny of 0 counts as 1. Mask 6
// passes with required 2 and any 4, but fails with required 3 because bit 0 is missing.
bool PassesMasks(uint32_t nMask, uint32_t nRequired, uint32_t nAny)
{
    return (nMask & nRequired) == nRequired && (nMask & (nAny ? nAny : 1u)) != 0;
}

// Null until SetRtsCameraPointsFn is called; GetRtsCameraYaw answers 0 meanwhile.
RtsCameraPointsFn s_pfnRtsCameraPoints = nullptr;

} // namespace

// ---------------------------------------------------------------------------
// Reading the description

bool CLuaQuery::Parse(lua_State* L)
{
    // Kept because the filter and eval calls made later, during the run, need the same state.
    m_L = L;
    if (!lua_istable(L, 1)) {
        LuaReportError(L, ArgTypeError(L, 1, "table"));
        return false;
    }
    ParseClasses(L);

    lua_getfield(L, 1, "allflags");
    const uint32_t nAllFlags = lua_isnumber(L, -1) ? static_cast<uint32_t>(lua_tointeger(L, -1)) : 0;
    lua_pop(L, 1);
    // Of the flags the classes share, only those in kClassRequiredBits become mandatory; the
    // script's own bits are added unchanged. Shared flags 0x0305 leave 0x0301, and an allflags of
    // 0x10 makes that 0x0311.
    m_nRequiredMask = (GetClassListFlagsIntersection(m_Classes) & kClassRequiredBits) | nAllFlags;

    lua_getfield(L, 1, "flags");
    const uint32_t nFlags = lua_isnumber(L, -1) ? static_cast<uint32_t>(lua_tointeger(L, -1)) : 0;
    lua_pop(L, 1);
    // Flags given by the script replace those of the classes rather than adding to them. If both
    // are empty the mask becomes 1, so it is never 0 after Parse.
    m_nAnyMask = nFlags ? nFlags : GetClassListFlagsUnion(m_Classes);
    if (!m_nAnyMask)
        m_nAnyMask = 1;

    // Lua truth applies to both switches: nil and false are off, while even the number 0 turns
    // them on.
    lua_getfield(L, 1, "includetemplates");
    m_bIncludeTemplates = lua_toboolean(L, -1) != 0;
    lua_getfield(L, 1, "luaobjectsonly");
    m_bLuaObjectsOnly = lua_toboolean(L, -1) != 0;
    lua_pop(L, 2);

    ParseArea(L);

    // These two values are deliberately not popped. CallOn copies the functions from their
    // absolute indices, so code between Parse and the end of the run may push above them but must
    // not remove them. A value that is not a function is ignored without a report.
    lua_getfield(L, 1, "filter");
    lua_getfield(L, 1, "eval");
    m_nEvalIndex = lua_gettop(L);
    m_nFilterIndex = m_nEvalIndex - 1;
    m_bUseEval = lua_isfunction(L, m_nEvalIndex);
    m_bUseFilter = lua_isfunction(L, m_nFilterIndex);
    return true;
}

// Takes one string of names or an array of them; another type, nil included, sets no class limit.
// Unknown names in either form are gathered in one text so that a single report covers them.
// m_bNamedClasses records that names were given even if none is known, which lets Run and
// FilterList tell that apart from a query without classes.
void CLuaQuery::ParseClasses(lua_State* L)
{
    std::string error;
    lua_getfield(L, 1, "classes");
    const int nClasses = lua_gettop(L);
    if (lua_type(L, nClasses) == LUA_TSTRING || lua_type(L, nClasses) == LUA_TNUMBER) {
        const char* szText = lua_tostring(L, nClasses);
        ParseClassList(szText, m_Classes, error);
        // Text made up of commas and spaces alone names nothing: for ", ," strspn covers the whole
        // string and the flag stays false.
        m_bNamedClasses = szText && std::strspn(szText, ", ") != std::strlen(szText);
    } else if (lua_istable(L, nClasses)) {
        const int n = static_cast<int>(lua_objlen(L, nClasses));
        for (int i = 1; i <= n; ++i) {
            lua_rawgeti(L, nClasses, i);
            if (lua_type(L, -1) != LUA_TSTRING && lua_type(L, -1) != LUA_TNUMBER) {
                char szMessage[80];
                std::snprintf(szMessage, sizeof szMessage, "non string class given to query at index %d", i);
                LuaReportError(L, szMessage);
            } else {
                m_bNamedClasses = true;
                // lua_tostring turns a number into a string in place, but this is the stack's
                // copy, so the script's array is not changed. The text is used before the pop
                // below, after which Lua may free it.
                const char* szName = lua_tostring(L, -1);
                const ZUB::InternedStr name(szName);
                if (StaticIsClass(name)) {
                    m_Classes.push_back(name);
                } else {
                    if (!error.empty())
                        error += ", ";
                    error += szName;
                }
            }
            lua_pop(L, 1);
        }
    }
    lua_pop(L, 1);
    // Without a snapshot every name is unknown; the query finds nothing
    // (Run), and a report naming them all would only mislead.
    if (!error.empty() && g_pStaticClassManager)
        LuaReportError(L, ("invalid class names given to query : " + error).c_str());
}

// lua_isnumber also accepts a string that reads as a number, so "250" is a valid radius. The stack
// is left as it was found.
int32_t CLuaQuery::ReadRadius(lua_State* L)
{
    lua_getfield(L, 1, "arearadius");
    const bool bNumber = lua_isnumber(L, -1) != 0;
    const int32_t nRadius = bNumber ? static_cast<int32_t>(lua_tointeger(L, -1)) : kDefaultAreaRadius;
    lua_pop(L, 1);
    if (!bNumber)
        LuaReportError(L, "expected number in 'arearadius' field");
    return nRadius;
}

// The type of the value chooses the area: a point is a circle's center, a box is used as it is,
// nil means the whole map and a string picks a named kind. After a report, a bad string or a line
// without its points falls back to the realm, while a value of another type falls back to the same
// kind as nil.
void CLuaQuery::ParseArea(lua_State* L)
{
    lua_getfield(L, 1, "area");
    const int nArea = lua_gettop(L);
    ZUB::Point point;
    if (IsPoint(L, nArea, point)) {
        m_nAreaKind = kQueryAreaCircle;
        m_Center = point;
        m_nRadius = ReadRadius(L);
    } else if (const auto* pBox = static_cast<const ZUB::Box*>(ToUserdataOfType(L, nArea, kLuaBoxMetatableKey))) {
        m_nAreaKind = kQueryAreaBox;
        m_AreaBox = *pBox;
    } else if (lua_isnil(L, nArea)) {
        m_nAreaKind = kQueryAreaAll;
    } else if (lua_type(L, nArea) == LUA_TSTRING) {
        const char* szArea = lua_tostring(L, nArea);
        if (std::strcmp(szArea, "detached") == 0) {
            m_nAreaKind = kQueryAreaDetached;
        } else if (std::strcmp(szArea, "outsiders") == 0) {
            m_nAreaKind = kQueryAreaOutsiders;
        } else if (std::strcmp(szArea, "realm") == 0) {
            m_nAreaKind = kQueryAreaRealm;
        } else if (std::strcmp(szArea, "line") == 0) {
            lua_getfield(L, 1, "areapoint1");
            lua_getfield(L, 1, "areapoint2");
            ZUB::Point start, end;
            // areapoint1 was pushed first and so lies at -2, below areapoint2.
            const bool bPoints = IsPoint(L, -2, start) && IsPoint(L, -1, end);
            lua_pop(L, 2);
            if (bPoints) {
                m_nRadius = ReadRadius(L);
                m_nAreaKind = kQueryAreaLine;
                m_LineStart = start;
                m_LineEnd = end;
            } else {
                LuaReportError(L, "expected points in 'areapoint1' and 'areapoint2' fields");
                m_nAreaKind = kQueryAreaRealm;
            }
        } else {
            LuaReportError(L, "invalid string in 'area' field");
            m_nAreaKind = kQueryAreaRealm;
        }
    } else {
        LuaReportError(L, "invalid area given to query; using default");
        m_nAreaKind = kQueryAreaAll;
    }
    lua_pop(L, 1);
}

// Has to follow Parse, which would overwrite m_bUseEval. With it set, Consider asks Score, and
// Score answers with the distance without calling the script's eval function.
void CLuaQuery::ScoreByDistanceTo(const ZUB::Point& p)
{
    m_bScoreByDistance = true;
    m_bUseEval = true;
    m_DistanceFrom = p;
}

// ---------------------------------------------------------------------------
// Testing objects

void CLuaQuery::ReportOnce(std::string& last, const std::string& message)
{
    // Holds back only a repeat of the message just before it: A, A, B, A is reported as A, B, A.
    // Filter and eval errors keep separate last messages, so they do not break each other's runs.
    if (message == last)
        return;
    LuaReportError(m_L, message.c_str());
    last = message;
}

// On true the function's one result is on top of the stack and the caller must pop it; on false
// the error value has already been popped. The protected call keeps a script error from ending the
// whole query.
bool CLuaQuery::CallOn(int nFunction, GameObject* pObject, std::string& lastError, const char* szFailure)
{
    lua_State* L = m_L;
    lua_pushvalue(L, nFunction);
    PushLuaObject(L, pObject);
    if (lua_pcall(L, 1, 1, 0) == 0)
        return true;
    ReportOnce(lastError, szFailure + ErrorText(L, -1));
    lua_pop(L, 1);
    return false;
}

// Nil and false drop the object, true keeps it, and "break" keeps it and asks for a stop. A
// failing filter or a result of another kind keeps the object, so a broken filter widens the
// result rather than emptying it.
CLuaQuery::Verdict CLuaQuery::Filter(GameObject* pObject)
{
    lua_State* L = m_L;
    if (!CallOn(m_nFilterIndex, pObject, m_LastFilterError, "error in filter function during query : "))
        return kKept;
    Verdict verdict = kKept;
    switch (lua_type(L, -1)) {
    case LUA_TNIL:
        verdict = kDropped;
        break;
    case LUA_TBOOLEAN:
        verdict = lua_toboolean(L, -1) ? kKept : kDropped;
        break;
    case LUA_TSTRING:
        // Only this exact string is understood; another one falls through to the report and the
        // object is kept.
        if (std::strcmp(lua_tostring(L, -1), "break") == 0) {
            verdict = kKeptAndStop;
            break;
        }
        [[fallthrough]];
    default:
        ReportOnce(m_LastFilterError, "unrecognized return type in filter function during query");
        break;
    }
    lua_pop(L, 1);
    return verdict;
}

// A failed eval call or a result that is not a number scores 0, and Consider compares that 0 like
// a real score. Distances are whole units from the object's GetPos.
int32_t CLuaQuery::Score(GameObject* pObject)
{
    if (m_bScoreByDistance)
        return static_cast<int32_t>(ZUB::ISqrt64(static_cast<uint64_t>(m_DistanceFrom.DistSq(pObject->GetPos()))));
    lua_State* L = m_L;
    if (!CallOn(m_nEvalIndex, pObject, m_LastEvalError, "error in evaluation function during query: "))
        return 0;
    int32_t nScore = 0;
    if (lua_isnumber(L, -1))
        nScore = static_cast<int32_t>(lua_tointeger(L, -1));
    else
        ReportOnce(m_LastEvalError, "unrecognized return type in evaluation function during query");
    lua_pop(L, 1);
    return nScore;
}

// The flag and class tests come before the filter, so script code sees only objects that passed
// them. An object the filter drops is neither counted nor scored.
CLuaQuery::Verdict CLuaQuery::Consider(GameObject* pObject)
{
    if (pObject->GetFlags() & gofEditorCursorObj)
        return kDropped;
    if (!m_bIncludeTemplates && (pObject->GetEnumFlags() & efTemplate))
        return kDropped;
    if (m_bLuaObjectsOnly && !(pObject->GetClassFlags() & cfLuaObject))
        return kDropped;
    // A filter run for an earlier candidate may have ended this one.
    if (pObject->GetFlags() & gofWaitingGC)
        return kDropped;
    if (!m_Classes.empty() && !StaticIsKindOfAny(pObject->GetClassName(), m_Classes))
        return kDropped;
    Verdict verdict = kKept;
    if (m_bUseFilter) {
        verdict = Filter(pObject);
        if (verdict == kDropped)
            return kDropped;
    }
    ++m_nMatches;
    if (m_bUseEval) {
        const int32_t nScore = Score(pObject);
        // The comparison is strict, so the first of several equal scores wins: with 7, 3, 3 the
        // second object is the best.
        if (nScore < m_nBestScore) {
            m_nBestScore = nScore;
            m_pBestObject = pObject;
        }
    }
    if (m_bCountOnly)
        ++m_nCounted;
    else
        m_Results.push_back(pObject);
    // The object is already recorded here, so a filter's "break" includes the object it was given.
    return verdict;
}

// ---------------------------------------------------------------------------
// Running

void CLuaQuery::RunPart(CMap* pMap, int nPart)
{
    // The candidates are gathered in full before the first one is tested, so a filter that moves
    // or removes objects cannot disturb the walk over the map.
    std::vector<GameObject*> candidates;
    candidates.reserve(16384);
    const uint32_t nRequired = m_nRequiredMask, nAny = m_nAnyMask;
    switch (m_nAreaKind) {
    case kQueryAreaDetached:
        pMap->CollectUnplaced(candidates, nRequired, nAny);
        break;
    case kQueryAreaBox:
        pMap->CollectBox(m_AreaBox, candidates, nRequired, nAny);
        break;
    case kQueryAreaCircle:
        pMap->CollectCircle(m_Center, m_nRadius, candidates, nRequired, nAny);
        break;
    case kQueryAreaLine:
        pMap->CollectLine(m_LineStart, m_LineEnd, m_nRadius, candidates, nRequired, nAny);
        break;
    case kQueryAreaRealm:
        // A realm query runs in three parts: unplaced objects, then global ones, then the rest of
        // the collecting through CollectAll. The other kinds come here once, with part 0.
        if (nPart == 0)
            pMap->CollectUnplaced(candidates, nRequired, nAny);
        else if (nPart == 1)
            pMap->CollectGlobal(candidates, nRequired, nAny);
        else
            pMap->CollectAll(candidates, nRequired, nAny);
        break;
    case kQueryAreaOutsiders:
        pMap->CollectGlobal(candidates, nRequired, nAny);
        break;
    default:
        pMap->CollectAll(candidates, nRequired, nAny);
        break;
    }
    // A stop ends this part alone; for a realm query Run still goes on to the parts that follow.
    for (GameObject* pObject : candidates)
        if (Consider(pObject) == kKeptAndStop)
            break;
}

void CLuaQuery::Run(Realm* pRealm)
{
    if (!pRealm || !pRealm->GetMap())
        return;
    // Without the class manager no name could be recognised, and the empty class list would then
    // let every class through in Consider; so nothing is searched.
    if (m_bNamedClasses && !g_pStaticClassManager)
        return;
    m_Results.reserve(512);
    m_nCounted = 0;
    CMap* pMap = pRealm->GetMap();
    const int nParts = m_nAreaKind == kQueryAreaRealm ? 3 : 1;
    for (int nPart = 0; nPart < nParts; ++nPart)
        RunPart(pMap, nPart);
}

// Applies the parsed conditions to a given list instead of the map. The masks must be tested here,
// since no map collector has done it.
void CLuaQuery::FilterList(const std::vector<GameObject*>& list)
{
    if (m_bNamedClasses && !g_pStaticClassManager)
        return;
    // Stays null for the kinds without a shape, such as detached, outsiders and realm; those do
    // not limit the list.
    std::unique_ptr<IMapArea> pArea;
    if (m_nAreaKind == kQueryAreaBox)
        pArea = std::make_unique<CMapAreaBox>(m_AreaBox);
    else if (m_nAreaKind == kQueryAreaCircle)
        pArea = std::make_unique<CMapAreaCircle>(m_Center, m_nRadius);
    else if (m_nAreaKind == kQueryAreaLine)
        pArea = std::make_unique<CMapAreaLine>(m_LineStart, m_LineEnd, m_nRadius);
    for (GameObject* pObject : list) {
        if (!pObject)
            continue;
        if (pArea && !pArea->IsPointInside(pObject->GetPos()))
            continue;
        if (!PassesMasks(pObject->GetEnumFlags(), m_nRequiredMask, m_nAnyMask))
            continue;
        ConsiderObject(pObject);
    }
}

// ---------------------------------------------------------------------------
// Drag selection

int32_t RtsCameraYawFromPoints(float px, float py, float qx, float qy)
{
    // Hundredths as integers: 1.5 becomes 150. The added 0.1 makes up for products that land just
    // under a whole number before the fraction is cut.
    const auto scaled = [](float v) { return static_cast<int32_t>(v * 100.0f + 0.1f); };
    const int32_t dx = scaled(px) - scaled(qx);
    const int32_t dy = scaled(qy) - scaled(py);
    if (dx == 0 && dy == 0)
        return 0;
    int32_t nYaw;
    // A vertical line would divide by zero, so its angle is set directly.
    if (dx == 0)
        nYaw = dy > 0 ? 90 : -90;
    else
        nYaw = static_cast<int32_t>(ZUB::ATan(static_cast<double>(dy) / dx) * 180.0 / M_PI);
    // The arc tangent covers only the right half circle; a half turn is added for the left. For p
    // (-1, 0) and q (0, 0) dx is -99 and dy 0, so 0 becomes 180 and the answer is 90.
    if (dx < 0)
        nYaw += 180;
    return (nYaw - 90) % 360;
}

void SetRtsCameraPointsFn(RtsCameraPointsFn pfn) { s_pfnRtsCameraPoints = pfn; }

int32_t GetRtsCameraYaw()
{
    float px = 0, py = 0, qx = 0, qy = 0;
    if (!s_pfnRtsCameraPoints || !s_pfnRtsCameraPoints(px, py, qx, qy))
        return 0;
    return RtsCameraYawFromPoints(px, py, qx, qy);
}

// Sets the four corners of the dragged rectangle and the upright box to search. The two dragged
// corners stay where they are, and the other two move when the camera is turned.
void CLuaDragRectQuery::BuildPolygon(const ZUB::Point& p1, const ZUB::Point& p2)
{
    const int32_t nMinX = std::min(p1.x, p2.x), nMaxX = std::max(p1.x, p2.x);
    const int32_t nMinY = std::min(p1.y, p2.y), nMaxY = std::max(p1.y, p2.y);
    const ZUB::Box box(ZUB::Point(nMinX, nMinY), ZUB::Point(nMaxX, nMaxY));
    if (box == m_SearchBox)
        return;
    ZUB::Point a, b, c, d;
    // Sorts the corners by the diagonal that was dragged: c and d lie on it, a and b on the other.
    // Dragging from (0, 0) to (10, 4) gives c (0, 0), d (10, 4), a (0, 4) and b (10, 0).
    if (p1 == ZUB::Point(nMaxX, nMinY) || p1 == ZUB::Point(nMinX, nMaxY)) {
        a = ZUB::Point(nMaxX, nMaxY);
        b = ZUB::Point(nMinX, nMinY);
        c = ZUB::Point(nMaxX, nMinY);
        d = ZUB::Point(nMinX, nMaxY);
    } else {
        a = ZUB::Point(nMinX, nMaxY);
        b = ZUB::Point(nMaxX, nMinY);
        c = ZUB::Point(nMinX, nMinY);
        d = ZUB::Point(nMaxX, nMaxY);
    }
    const int32_t nYaw = GetRtsCameraYaw();
    if (nYaw != 0) {
        const ZUB::Point center = box.Center();
        // Turning a and b equally about the center keeps the diagonals equally long and crossing
        // in their middle, so the shape stays a rectangle apart from rounding. Its sides turn by
        // half the angle: a yaw of 60 turns the corners by 60 and the sides by 30.
        const int32_t nTurn = 2 * (90 - nYaw);
        a = center + ZUB::RotateZ(a - center, nTurn);
        b = center + ZUB::RotateZ(b - center, nTurn);
        // The turned corners can lie outside the dragged box, so the search box is grown to hold
        // all four.
        ZUB::Box bounds(c, c);
        for (const ZUB::Point& p : {a, d, b})
            bounds = ZUB::Box(ZUB::Point::Min(bounds.min, p), ZUB::Point::Max(bounds.max, p));
        m_SearchBox = bounds;
    } else {
        m_SearchBox = box;
    }
    // Stored in order around the edge, as a polygon test needs: with the corners above, (0, 0),
    // (10, 0), (10, 4), (0, 4).
    m_Corners[0] = c;
    m_Corners[1] = b;
    m_Corners[2] = d;
    m_Corners[3] = a;
    if (Realm* pRealm = CurrentRealm()) {
        int32_t nWidth = 0, nHeight = 0;
        if (const Terrain* pTerrain = pRealm->GetTerrain()) {
            nWidth = pTerrain->GetWorldWidth();
            nHeight = pTerrain->GetWorldHeight();
        } else if (const CMap* pMap = pRealm->GetMap()) {
            nWidth = pMap->GetSize().x;
            nHeight = pMap->GetSize().y;
        }
        // Limits the search to the map, whose last coordinate is the size minus one; the corners
        // themselves are not cut.
        m_SearchBox.IntersectWith(ZUB::Box(ZUB::Point(0, 0), ZUB::Point(nWidth - 1, nHeight - 1)));
    }
}

// The search box may be larger than the turned rectangle, so the position is tested against the
// polygon again. The object must also be of a wanted class and visible.
int CLuaDragRectQuery::OnObject(GameObject* pObject)
{
    if (ZUB::PointInConvexPolygon2D(4, m_Corners, pObject->GetPos()) &&
        StaticIsKindOfAny(pObject->GetClassName(), m_Classes) && (pObject->GetEnumFlags() & efVisible))
        m_Results.push_back(pObject);
    return 1;
}

void CLuaDragRectQuery::Run(lua_State* L, const char* szClasses, const ZUB::Point& p1, const ZUB::Point& p2)
{
    if (p1 == p2)
        return;
    std::string error;
    ParseClassList(szClasses, m_Classes, error);
    if (!error.empty() && g_pStaticClassManager)
        LuaReportError(L, ("invalid class names given to query : " + error).c_str());
    Realm* pRealm = CurrentRealm();
    CMap* pMap = pRealm ? pRealm->GetMap() : nullptr;
    if (!pMap)
        return;
    // Must come before the walk, which searches m_SearchBox while OnObject tests against
    // m_Corners.
    BuildPolygon(p1, p2);
    m_Results.reserve(512);
    // Collected first: nothing here runs script code, but the walk stays
    // the same as the other queries'.
    pMap->EnumBox(m_SearchBox, this);
}

// ---------------------------------------------------------------------------
// Object memory report

int ReportObjectMemoryEnum::OnObject(GameObject* pObject)
{
    const ZUB::InternedStr className = pObject->GetClassName();
    ++m_nTotal;
    ++m_ByClass[className];
    if (pObject->HasExtension()) {
        ++m_nWithEx;
        // Only the first object with an extension in each class is compared with the defaults;
        // later ones just raise the count.
        auto it = m_WithExByClass.find(className);
        if (it == m_WithExByClass.end()) {
            if (GameObjectEx::DiffersFromDefault(pObject->GetEx()))
                ZUB_LOG_INFO(g_dcLuaExports, "(Different members in class %s)", className.c_str());
            m_WithExByClass.emplace(className, 1);
        } else {
            ++it->second;
        }
    }
    return 1;
}

void ReportObjectMemory()
{
    Realm* pRealm = CurrentRealm();
    CMap* pMap = pRealm ? pRealm->GetMap() : nullptr;
    if (!pMap)
        return;
    ReportObjectMemoryEnum counts;
    pMap->EnumAll(&counts);
    const int64_t n = counts.m_nTotal, e = counts.m_nWithEx;
    const int64_t o = static_cast<int64_t>(sizeof(GameObject)), x = static_cast<int64_t>(sizeof(GameObjectEx));
    // nFull is what the objects would take if each had an Ex part. With sizes 200 and 100, 10
    // objects and 3 parts, that is 3000 against 2300 used: 700 saved, or 23 %.
    const int64_t nFull = (o + x) * n, nUsed = o * n + x * e;
    // An empty map saves nothing: 0 % rather than a division by zero.
    const int64_t nPercent = nFull ? (nFull - nUsed) * 100 / nFull : 0;
    char szLine[256];
    std::snprintf(szLine, sizeof szLine, "On the map there are %d objects, %d of which have Ex parts",
                  counts.m_nTotal, counts.m_nWithEx);
    ConsoleLogInfo(szLine);
    std::snprintf(szLine, sizeof szLine, "\tsizeof(GameObject) = %d, sizeof(GameObjectEx) = %d", static_cast<int>(o),
                  static_cast<int>(x));
    ConsoleLogInfo(szLine);
    std::snprintf(szLine, sizeof szLine, "Total memory used is %lld (%lld for objects and %lld for Ex) -- %lld bytes "
                  "saved (%lld%%)", static_cast<long long>(nUsed), static_cast<long long>(o * n),
                  static_cast<long long>(x * e), static_cast<long long>(nFull - nUsed),
                  static_cast<long long>(nPercent));
    ConsoleLogInfo(szLine);
    if (g_dcLuaExports.m_bEnabled) {
        ZUB::LogInfo(g_dcLuaExports, "Objects having Ex parts by class:");
        for (const auto& [name, nCount] : counts.m_ByClass) {
            const auto it = counts.m_WithExByClass.find(name);
            ZUB::LogInfo(g_dcLuaExports, "\t\t%s - %d of %d", name.c_str(),
                         it == counts.m_WithExByClass.end() ? 0 : it->second, nCount);
        }
    }
    GameObjectEx::CheckDefaultComparison();
}

int l_dbgReportObjectMemory(lua_State*)
{
    ReportObjectMemory();
    return 0;
}

// ---------------------------------------------------------------------------
// Script functions

namespace {

// A bad description answers with an empty list. Eval is switched off because a list has no use for
// a best object.
int l_GetObjects(lua_State* L)
{
    CLuaQuery query;
    if (query.Parse(L)) {
        query.m_bUseEval = false;
        query.Run(CurrentRealm());
    }
    PushObjList(L, query.m_Results);
    return 1;
}

// Without a valid list nothing is returned; with a bad description the list comes back unfiltered.
int l_FilterObjects(lua_State* L)
{
    std::vector<GameObject*> list;
    const bool bList = LuaToObjList(L, 2, list);
    CLuaQuery query;
    const bool bParsed = query.Parse(L);
    if (!bList) {
        LuaReportError(L, ArgTypeError(L, 2, "objlist"));
        return 0;
    }
    if (!bParsed) {
        PushObjList(L, list);
        return 1;
    }
    query.m_bUseEval = false;
    query.m_bCountOnly = false;
    query.FilterList(list);
    PushObjList(L, query.m_Results);
    return 1;
}

int l_CountObjects(lua_State* L)
{
    CLuaQuery query;
    if (!query.Parse(L))
        return 0;
    // Counting alone avoids building the result list. A bad description has already returned no
    // value, not 0.
    query.m_bUseEval = false;
    query.m_bCountOnly = true;
    query.Run(CurrentRealm());
    lua_pushinteger(L, query.m_nCounted);
    return 1;
}

// Pushes the object, its score and the number of matches, or false, 0, 0 when there is no best
// object. That includes a FindMinObject call without an eval function, however many objects
// matched.
int PushBest(lua_State* L, const CLuaQuery& query)
{
    if (!query.m_pBestObject) {
        lua_pushboolean(L, 0);
        lua_pushinteger(L, 0);
        lua_pushinteger(L, 0);
        return 3;
    }
    PushLuaObject(L, query.m_pBestObject);
    lua_pushinteger(L, query.m_nBestScore);
    lua_pushinteger(L, query.m_nMatches);
    return 3;
}

int l_FindMinObject(lua_State* L)
{
    CLuaQuery query;
    if (query.Parse(L)) {
        query.m_bCountOnly = true;
        query.Run(CurrentRealm());
    }
    return PushBest(L, query);
}

int l_FindNearest(lua_State* L)
{
    CLuaQuery query;
    ZUB::Point* pPoint = nullptr;
    if (query.Parse(L)) {
        // The point is argument 2, below the filter and eval values Parse left.
        if (const char* szError = GetArg(L, 2, pPoint)) {
            LuaReportError(L, szError);
            // A fresh query has no best object, so a bad point gives the same answer as finding
            // nothing.
            return PushBest(L, CLuaQuery());
        }
        query.m_bCountOnly = true;
        query.ScoreByDistanceTo(*pPoint);
        query.Run(CurrentRealm());
    }
    return PushBest(L, query);
}

int l_GetObjectsFromDragRect(lua_State* L)
{
    const char* szClasses = nullptr;
    ZUB::Point* p1 = nullptr;
    ZUB::Point* p2 = nullptr;
    // All three arguments must be valid before the points are dereferenced below; otherwise the
    // call returns no values.
    if (const LuaArgs args = GetArgs(L, szClasses, p1, p2); args.error) {
        LuaReportError(L, args.error);
        return 0;
    }
    CLuaDragRectQuery query;
    query.Run(L, szClasses, *p1, *p2);
    PushObjList(L, query.m_Results);
    // The second result is the four corners in their order around the edge, after any turn for the
    // camera.
    PushPointVector(L, std::vector<ZUB::Point>(std::begin(query.m_Corners), std::end(query.m_Corners)));
    return 2;
}

const luaL_Reg s_aQueries[] = {
    {"GetObjects", l_GetObjects},
    {"FilterObjects", l_FilterObjects},
    {"CountObjects", l_CountObjects},
    {"FindMinObject", l_FindMinObject},
    {"FindNearest", l_FindNearest},
    {"GetObjectsFromDragRect", l_GetObjectsFromDragRect},
    {nullptr, nullptr},
};

} // namespace

// Makes the functions above available to scripts under "game"; the null pair ends the table, so
// new entries go before it.
void RegisterQueryLua(lua_State* L) { RegisterLuaFunctions(L, "game", s_aQueries); }

} // namespace ZOK
