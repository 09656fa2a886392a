/*
 * Pulls an object in the editor onto the best matching named spot of the objects around it, or
 * shows that match without moving anything. SnapObject drives the work: CollectSnapPoints turns
 * spots into records, FindBestSnap pairs own records with neighbours' records, SnapFitness refuses
 * or scores a pair, and the winning offset becomes a move or a line. Tolerances, colours and the
 * drawing sink are shared state behind one lock, the first two loaded on first use. Weights and
 * the remaining limits are looked up from script variables at each use, so a change to them counts
 * at once.
 */
#include "ZOK/editor/edSnap.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "ZOK/editor/edConfigVars.h"
#include "ZOK/lua/luaBase.h"
#include "ZOK/lua/luaVars.h"
#include "ZOK/objects/geEntity.h"
#include "ZOK/objects/geObject.h"
#include "ZOK/world/geMap.h"
#include "ZUB/core/crAngle.h"

namespace EDIT {

using ZOK::GameObject;

namespace {

// Recursive because the functions nest: SnapObject holds it while FindBestSnap reaches
// GetSnapTolerances and drawing reaches GetSnapColor, and both lock again. A plain mutex would
// deadlock there.
std::recursive_mutex s_SnapLock;
SnapTolerances s_Tolerances;
bool s_bTolerancesLoaded = false;
std::map<std::string, uint32_t> s_Colors;
bool s_bColorsLoaded = false;
ISnapDrawSink* s_pSink = nullptr;

int32_t IntVar(const char* szName, int32_t nDefault)
{
    // The cast yields null for a null pointer as well as for another variable type, so a missing
    // variable and one of the wrong type both give the default.
    auto* pVar = dynamic_cast<ZOK::LuaInt*>(ZOK::FindLuaVar(szName));
    return pVar ? pVar->m_nValue : nDefault;
}

float FloatVar(const char* szName, float fDefault)
{
    auto* pVar = dynamic_cast<ZOK::LuaFloat*>(ZOK::FindLuaVar(szName));
    return pVar ? pVar->m_fValue : fDefault;
}

void OnToleranceChanged(ZOK::LuaVar*) { UpdateSnapTolerances(); }

// The cached tolerances, loaded (and their change callbacks installed) on
// first use.
void LoadTolerances()
{
    if (s_bTolerancesLoaded)
        return;
    for (const char* szName : {"const.SnapRadius", "const.SnapDistXYTolerance", "const.SnapDistZTolerance"})
        if (ZOK::LuaVar* pVar = ZOK::FindLuaVar(szName))
            pVar->m_pfnCallback = OnToleranceChanged;
    UpdateSnapTolerances();
}

// The colour table from const.CustomGameColors: colour value keys, colour
// name values.
void LoadColors()
{
    if (s_bColorsLoaded)
        return;
    // Set before the state is looked at, so a missing state or table is not tried again until
    // ResetSnapColors clears the flag.
    s_bColorsLoaded = true;
    lua_State* L = ZOK::g_L;
    if (!L)
        return;
    // One lua_settop back to this height drops whatever was pushed, however deep the nested checks
    // got.
    const int nTop = lua_gettop(L);
    lua_getglobal(L, "const");
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, "CustomGameColors");
        if (lua_istable(L, -1)) {
            lua_pushnil(L);
            while (lua_next(L, -2)) {
                // Copies, so lua_tostring never changes the key lua_next reads.
                lua_pushvalue(L, -2);
                // The stack now holds key, value, key copy from the bottom up, so the copy is at
                // -1 and the value at -2.
                const char* szKey = lua_tostring(L, -1);
                const char* szName = lua_type(L, -2) == LUA_TSTRING ? lua_tostring(L, -2) : nullptr;
                if (szKey && szName) {
                    std::string name = szName;
                    // Brought to the form spot names can contain: "Light Blue" becomes
                    // "light_blue".
                    for (char& c : name)
                        c = c == ' ' ? '_' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                    s_Colors[name] = static_cast<uint32_t>(std::atoi(szKey));
                }
                // Drops the key copy and the value but leaves the original key, which lua_next
                // needs to find the next entry.
                lua_pop(L, 2);
            }
        }
    }
    lua_settop(L, nTop);
}

// The spot range of the idle state, or of the first state when the entity
// has no idle state.
bool SnapSpotRange(GameObject* pObject, int& nBegin, int& nEnd)
{
    const ZOK::Entity* pEntity = pObject->GetEntity();
    if (!pEntity)
        return false;
    int nState = ZOK::GetIdleState();
    if (!pEntity->IsValidState(nState))
        nState = pEntity->GetNextState(-1);
    nBegin = nEnd = 0;
    pEntity->GetAllSpotsRange(nState, nBegin, nEnd);
    // An empty range counts as failure, so the caller collects no points.
    return nBegin >= 0 && nEnd > nBegin;
}

// The object's scale within the editor's limits.
int32_t ClampedWorldScale(GameObject* pObject)
{
    const int32_t nMax = std::max(1, g_MaxScale.m_nValue);
    // std::clamp needs its low end not above its high end. A limit of 200 gives 50 to 200; a limit
    // of 50 would give 200 to 50, so the low end is held to 50.
    return std::clamp(pObject->GetWorldScale(), std::min(10000 / nMax, nMax), nMax);
}

void DrawCube(const ZUB::Point& p, uint32_t nColor)
{
    if (s_pSink)
        s_pSink->DrawCube(p.x * 0.01f, p.y * 0.01f, p.z * 0.01f, FloatVar("const.SnapBoxSize", 0.1f), nColor);
}

// The x axis (4096, 0, 0) turned by the rotation; its heading in arc minutes.
int32_t Yaw(const ZUB::Point& axis, int32_t nAngle)
{
    const ZUB::Point x = ZUB::RotateAroundAxisArcMin(ZUB::Point(4096, 0, 0), axis, nAngle);
    return ZUB::ATan2Int(x.y, x.x);
}

// Script values are whole metres of any size; the search radius is held to
// the coordinates' range and a limit's square to what 64 bits hold (a
// tolerance of 30,370 km, far past any map).
int32_t HeldToInt32(int64_t n)
{
    return static_cast<int32_t>(std::clamp<int64_t>(n, INT32_MIN, INT32_MAX));
}

int64_t SquaredLimit(int32_t nMetres)
{
    // Widened before llabs and the product, so even INT32_MIN has a positive size. A tolerance of
    // 10 becomes 1000 units and a limit of 1000000, which is compared with squared distances
    // without a root.
    const int64_t n = std::min<int64_t>(std::llabs(int64_t {nMetres}) * 100, 3037000499);
    return n * n;
}

uint64_t Square(int64_t d)
{
    // Two 32-bit coordinates differ by at most 2^32 - 1, whose square fits 64 unsigned bits but
    // not 64 signed ones.
    const uint64_t a = static_cast<uint64_t>(d < 0 ? -d : d);
    return a * a;
}

} // namespace

void UpdateSnapTolerances()
{
    std::lock_guard<std::recursive_mutex> lock(s_SnapLock);
    s_Tolerances.m_nRadius = HeldToInt32(int64_t {IntVar("const.SnapRadius", 20)} * 100);
    s_Tolerances.m_nXYLimit = SquaredLimit(IntVar("const.SnapDistXYTolerance", 10));
    s_Tolerances.m_nZLimit = SquaredLimit(IntVar("const.SnapDistZTolerance", 10));
    s_bTolerancesLoaded = true;
}

SnapTolerances GetSnapTolerances()
{
    std::lock_guard<std::recursive_mutex> lock(s_SnapLock);
    LoadTolerances();
    return s_Tolerances;
}

bool SnapFitness(const SnapPoint& s, const SnapPoint& p, uint64_t& nFitness)
{
    // The tests run from height over horizontal distance and scale to angle, and nFitness is
    // written only when all of them pass.
    const SnapTolerances t = GetSnapTolerances();
    // Points may lie anywhere in the coordinates: the squares of their
    // differences are taken unsigned, and the sum only once it fits.
    const uint64_t dz2 = Square(int64_t {s.m_Pos.z} - p.m_Pos.z);
    if (dz2 > static_cast<uint64_t>(t.m_nZLimit))
        return false;
    const uint64_t dx2 = Square(int64_t {s.m_Pos.x} - p.m_Pos.x), dy2 = Square(int64_t {s.m_Pos.y} - p.m_Pos.y);
    const uint64_t nXYLimit = static_cast<uint64_t>(t.m_nXYLimit);
    // dx2 is tested first so that the unsigned subtraction cannot wrap. A distance exactly on the
    // limit still passes.
    if (dx2 > nXYLimit || dy2 > nXYLimit - dx2)
        return false;
    const uint64_t dxy2 = dx2 + dy2;
    // A partner scaled to nothing has no ratio.
    if (p.m_nScale <= 0)
        return false;
    // Own scale as a percentage of the partner's, cut to a whole number: 150 against 120 gives
    // 125, which the default tolerance of 20 refuses, while 120 against 100 just passes.
    const int64_t k = int64_t {s.m_nScale} * 100 / p.m_nScale;
    const int64_t nScaleTol = IntVar("const.SnapScaleTolerance", 20);
    if (k < 100 - nScaleTol || k > 100 + nScaleTol)
        return false;
    int64_t a = 0;
    if (!std::strstr(s.m_Name.c_str(), "Noorient")) {
        // The short way round: 359 and 1 degrees are 2 apart.
        const int64_t d = std::llabs(int64_t {s.m_nAngle} - p.m_nAngle) % 21600;
        a = std::min(d, 21600 - d) / 60;
    }
    if (a > IntVar("const.SnapAngleTolerance", 180))
        return false;
    const int64_t cXY = IntVar("const.SnapDistXYCoef", 1), cZ = IntVar("const.SnapDistZCoef", 1);
    const int64_t cA = IntVar("const.SnapAngleCoef", 3), cS = IntVar("const.SnapScaleCoef", 2);
    const int64_t nSum = cXY + cZ + cA + cS;
    // With default weights, a pair 300 units apart horizontally, level, with equal angles and
    // scales, scores (300 + 0 + 0 + 200) / 7 = 71.
    const uint64_t nNum = ZUB::ISqrt64(dxy2) * static_cast<uint64_t>(cXY)
        + ZUB::ISqrt64(dz2) * static_cast<uint64_t>(cZ) + static_cast<uint64_t>(a * cA) + static_cast<uint64_t>(k * cS);
    // Weights a script set to nothing in total leave the sum undivided.
    nFitness = nSum > 0 ? nNum / static_cast<uint64_t>(nSum) : nNum;
    return true;
}

SnapMatch FindBestSnap(const std::vector<SnapPoint>& own, const std::vector<SnapPoint>& partners)
{
    SnapMatch best;
    for (size_t r = 0; r < partners.size(); ++r)
        for (size_t i = 0; i < own.size(); ++i) {
            if (own[i].m_Name != partners[r].m_Name)
                continue;
            uint64_t nFitness = 0;
            if (!SnapFitness(own[i], partners[r], nFitness))
                continue;
            // The index test lets the first accepted pair in, since the initial fitness of 0 could
            // not be beaten. The strict comparison then keeps the earlier pair on a tie.
            if (best.nOwn < 0 || nFitness < best.nFitness) {
                best.nOwn = static_cast<int>(i);
                best.nPartner = static_cast<int>(r);
                best.nFitness = nFitness;
            }
        }
    return best;
}

void CollectSnapPoints(GameObject* pObject, std::vector<SnapPoint>& out)
{
    // Cleared before any check, because callers reuse one vector for many objects and must not see
    // the previous object's points.
    out.clear();
    int nBegin = 0, nEnd = 0;
    if (!pObject || !SnapSpotRange(pObject, nBegin, nEnd))
        return;
    const ZOK::Entity* pEntity = pObject->GetEntity();
    const int32_t nObjectScale = ClampedWorldScale(pObject);
    for (int nSpot = nBegin; nSpot < nEnd; ++nSpot) {
        const ZUB::InternedStr name = pEntity->GetSpotName(nSpot);
        // The search is case-sensitive and matches anywhere in the name, so "Snaporient" qualifies
        // and "snap" does not.
        if (!std::strstr(name.c_str(), "Snap"))
            continue;
        SnapPoint s;
        s.m_Name = name;
        s.m_nSpot = nSpot;
        s.m_Pos = pObject->GetSpotPos(nSpot);
        if (s.m_Pos.z == ZUB::kNoZ) {
            s.m_bHasZ = false;
            s.m_Pos.z = pObject->GetGroundHeight(s.m_Pos);
        }
        int32_t nDegrees = 0;
        pObject->GetSpotRotation(nSpot, nDegrees, s.m_Axis);
        s.m_nAngle = pObject->GetSpotAngle(nSpot);
        // Spot and object percentages multiply: a spot of 150 on an object of 200 gives 300. The
        // product is formed in 64 bits.
        s.m_nScale = static_cast<int32_t>(int64_t {pEntity->GetSpotScale(nSpot)} * nObjectScale / 100);
        out.push_back(s);
    }
}

bool SnapObject(GameObject* pObject, bool bApply)
{
    if (!pObject)
        return false;
    ZOK::CMap* pMap = GameObject::GetMap();
    if (!pMap || !(pMap->GetObjectMask(pObject) & ZOK::efEditorSnappable))
        return false;
    std::lock_guard<std::recursive_mutex> lock(s_SnapLock);
    LoadTolerances();
    LoadColors();
    std::vector<SnapPoint> own;
    CollectSnapPoints(pObject, own);
    if (own.empty())
        return false;
    // Neighbours and their points of names the object also has.
    ZUB::Point centre;
    int32_t nSphere = 0;
    pObject->GetBSphere(centre, nSphere);
    ZOK::IMap::ObjectVector neighbours;
    const int32_t nSearch = HeldToInt32(int64_t {s_Tolerances.m_nRadius} + nSphere);
    pMap->CollectCircle(pObject->GetPos(), nSearch, neighbours, ZOK::efEditorSnappable, 0xFFFFFFFFu);
    std::vector<SnapPoint> partners, points;
    for (GameObject* pNeighbour : neighbours) {
        // The object may be among the results, and its points would match themselves perfectly.
        if (pNeighbour == pObject)
            continue;
        CollectSnapPoints(pNeighbour, points);
        // This filter also decides which neighbour points get a cube at the end.
        for (const SnapPoint& p : points)
            if (std::any_of(own.begin(), own.end(), [&p](const SnapPoint& s) { return s.m_Name == p.m_Name; }))
                partners.push_back(p);
    }
    const SnapMatch best = FindBestSnap(own, partners);
    // The maximum with 0 matters: a negative threshold would turn into a huge unsigned number and
    // accept everything, whereas 0 accepts nothing.
    const bool bFound = best.nOwn >= 0
        && best.nFitness < static_cast<uint64_t>(std::max(0, IntVar("const.SnapDrawWarningFitnessTreshold", 2000)));
    if (bFound) {
        // A copy, because own is refilled after a turn. The partner can stay a reference, as
        // partners no longer changes.
        SnapPoint s = own[static_cast<size_t>(best.nOwn)];
        const SnapPoint& p = partners[static_cast<size_t>(best.nPartner)];
        if (bApply) {
            if (std::strstr(p.m_Name.c_str(), "Snaporient")) {
                // Angles about one shared axis compare directly. With different axes the numbers
                // mean different things, so both are reduced to headings first.
                const bool bSameAxis = s.m_Axis == p.m_Axis;
                const int32_t b = bSameAxis ? s.m_nAngle : Yaw(s.m_Axis, s.m_nAngle);
                const int32_t c = bSameAxis ? p.m_nAngle : Yaw(p.m_Axis, p.m_nAngle);
                // Rounds arc minutes to the nearest degree, 89 to 1 and 90 to 2. The sign is
                // applied afterwards, so both directions round alike.
                const int32_t d = (std::abs(c - b) + 30) / 60;
                const int32_t nDegrees = ((pObject->GetAngleDeg() + (c < b ? -d : d) + 180) % 360 + 360) % 360;
                pObject->SetAngleDeg(0, nDegrees, pObject->GetTime());
                // Turning moves the spots, so the offset must come from fresh positions. Points
                // are collected in spot order, so the index still means the same spot.
                CollectSnapPoints(pObject, own);
                s = own[static_cast<size_t>(best.nOwn)];
            }
            const ZUB::Point& pos = pObject->GetPos();
            // Shifts the object by the gap between the points: with the object at x 1000, its
            // point at 1100 and the partner at 1500, it goes to 1400.
            ZUB::Point to(pos.x + p.m_Pos.x - s.m_Pos.x, pos.y + p.m_Pos.y - s.m_Pos.y, pos.z);
            // Height changes only when the object and both spots have real heights; otherwise the
            // object keeps its z, including having none.
            if (pos.z != ZUB::kNoZ && s.m_bHasZ && p.m_bHasZ)
                to.z = pos.z + p.m_Pos.z - s.m_Pos.z;
            pObject->SetPosNow(to);
        } else if (s_pSink) {
            const uint32_t nColor = GetSnapColor(s.m_Name.c_str());
            s_pSink->DrawLine(s.m_Pos.x * 0.01f, s.m_Pos.y * 0.01f, s.m_Pos.z * 0.01f, p.m_Pos.x * 0.01f,
                p.m_Pos.y * 0.01f, p.m_Pos.z * 0.01f, nColor);
        }
    }
    // Runs in both modes and also when no pair was good enough, so the candidates stay visible.
    for (const SnapPoint& p : partners)
        DrawCube(p.m_Pos, GetSnapColor(p.m_Name.c_str()));
    return bFound;
}

void DrawSnapPoints(ZOK::ObjList& objects)
{
    std::lock_guard<std::recursive_mutex> lock(s_SnapLock);
    LoadTolerances();
    LoadColors();
    std::vector<SnapPoint> points;
    for (GameObject* pObject : objects) {
        CollectSnapPoints(pObject, points);
        for (const SnapPoint& s : points)
            DrawCube(s.m_Pos, GetSnapColor(s.m_Name.c_str()));
    }
}

uint32_t GetSnapColor(const char* szName)
{
    std::lock_guard<std::recursive_mutex> lock(s_SnapLock);
    LoadColors();
    std::string name = szName ? szName : "";
    for (char& c : name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const auto& [colorName, nColor] : s_Colors)
        if (!colorName.empty() && name.find(colorName) != std::string::npos)
            return nColor;
    // An existing "red" entry is returned unchanged; otherwise one with colour 0 is added and
    // stays until the colours are reset.
    return s_Colors.emplace("red", 0u).first->second;
}

void ResetSnapColors()
{
    std::lock_guard<std::recursive_mutex> lock(s_SnapLock);
    s_Colors.clear();
    // Clearing the map alone would leave it empty, since LoadColors returns early while the flag
    // is set.
    s_bColorsLoaded = false;
}

void SetSnapDrawSink(ISnapDrawSink* pSink)
{
    std::lock_guard<std::recursive_mutex> lock(s_SnapLock);
    // Only the pointer is kept and nothing here deletes it, so the sink must stay alive until
    // another one, or null, is set.
    s_pSink = pSink;
}

} // namespace EDIT
