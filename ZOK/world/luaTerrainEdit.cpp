// The "terrain" table's edits, files and renderer requests; the design is
// described in luaTerrain.h. The brushes, remaps and file formats are the
// Terrain's own: this file reads the scripts' arguments, checks them and
// calls them.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "ZOK/app/appBackend.h"
#include "ZOK/app/appMainLoop.h"
#include "ZOK/lua/luaPathArg.h"
#include "ZOK/world/geRealm.h"
#include "ZOK/world/geTerrain.h"
#include "ZOK/world/geTerrainTextures.h"
#include "ZOK/world/luaTerrain.h"
#include "ZOK/world/luaTerrainInternal.h"
#include "ZUB/fs/fsEnginePath.h"
#include "ZUB/fs/fsUtil.h"

namespace ZOK {

namespace {

using namespace TerrainLua;

// Bits 11 to 15 of a grass word hold its class index, 0 to 31. The other bits pass through
// PlaceGrassVector unchanged.
constexpr int kGrassClassShift = 11;
constexpr uint32_t kGrassClassMask = 31u << kGrassClassShift;

// Nested opens of the static terrain data pack share one pack.
int s_nStaticPackOpens = 0;

// The one path of the file functions, which check the count themselves;
// null after a report.
const char* PathArg(lua_State* L)
{
    // Testing the count first keeps a surplus argument from passing unnoticed.
    if (lua_gettop(L) != 1) {
        LuaReportError(L, ArgCountError(L, 1));
        return nullptr;
    }
    const char* szPath = nullptr;
    if (Failed(L, GetArgs(L, szPath)))
        return nullptr;
    // Scripts name files the renderer writes and reads: the path must stay
    // inside the game's folders (an empty one names no file).
    size_t nLength = 0;
    // Lua's own length is used because a Lua string may contain zero bytes: the check then sees
    // the whole string and not just the part before the first zero.
    lua_tolstring(L, 1, &nLength);
    if (nLength != 0 && ZUB::CheckEnginePath(std::string_view(szPath, nLength))) {
        LuaReportError(L, (std::string("refused path ") + ZUB::GetLastErrorText()).c_str());
        return nullptr;
    }
    // The text belongs to Lua and is valid only while the argument stays on the stack. A caller
    // that needs it longer must copy it, as SaveBakedTexture does.
    return szPath;
}

// A path under the path rule and an optional switch (false when absent).
bool PathAndSwitch(lua_State* L, const char*& szPath, bool& bSwitch)
{
    bSwitch = false;
    // The arguments are read before the path is checked, so the check runs only on a call whose
    // first argument was accepted. Callers may use the path only after a true result.
    return !Failed(L, GetArgsWithOptional(L, std::tie(szPath), std::tie(bSwitch))) && !CheckScriptPath(L, 1);
}

// A request to the terrain renderer; one it refuses is reported.
bool Request(lua_State* L, TerrainRenderRequest nRequest, const char* szPath)
{
    // The backend answers null when it accepts the request and an error name when it does not. The
    // detail text may be null, and adding a null pointer to a string is undefined, hence the
    // fallback to an empty one.
    if (const char* e = GetGameBackend()->RequestTerrainRender(nRequest, szPath)) {
        const char* szDetail = ZUB::GetLastErrorText();
        LuaReportError(L, (std::string(e) + ": " + (szDetail ? szDetail : "")).c_str());
        return false;
    }
    return true;
}

// A path request to the terrain renderer.
int RenderRequest(lua_State* L, TerrainRenderRequest nRequest)
{
    // No terrain is asked for here, so these requests go out even without a realm.
    if (const char* szPath = PathArg(L))
        Request(L, nRequest, szPath);
    return 0;
}

// The height brushes: (point, inner, outer, value).
bool BrushArgs(lua_State* L, Terrain*& pTerrain, ZUB::Point*& p, int& nInner, int& nOuter, int& nValue)
{
    // True promises both a valid point and a terrain, so the brush functions can use them without
    // further tests.
    if (Failed(L, GetArgs(L, p, nInner, nOuter, nValue)))
        return false;
    pTerrain = TerrainOrReport(L);
    return pTerrain != nullptr;
}

// The average visible height over the square of half-side r.
int AreaAverage(const Terrain& terrain, const ZUB::Point& p, int nHalfSide)
{
    uint16_t nAverage = 0;
    // Only the average is wanted, so the other two results are passed as null.
    terrain.GetAreaHeightStats(nHalfSide, p, false, nullptr, nullptr, &nAverage);
    return nAverage;
}

// PackGrass and UnpackGrass: over the box, or the whole terrain.
template <void (Terrain::*Op)(const ZUB::Box&)>
int GrassOp(lua_State* L)
{
    // Stays null when the script gives no box, which selects the terrain's full bounds below.
    ZUB::Box* pBox = nullptr;
    if (Failed(L, GetArgsWithOptional(L, std::tie(), std::tie(pBox))))
        return 0;
    if (Terrain* pTerrain = TerrainOrReport(L))
        (pTerrain->*Op)(pBox ? *pBox : pTerrain->GetBounds());
    return 0;
}

} // namespace

namespace TerrainLua {

// Nothing is drawn here: the whole map is marked as changed for passability.
int UpdateTerrainDebugDraw(lua_State* L)
{
    if (Terrain* pTerrain = TerrainOrReport(L))
        pTerrain->UnionPassDirty(pTerrain->GetBounds());
    return 0;
}

int PlaceGrassVector(lua_State* L)
{
    // A wrong count or a cell that is not a number ends the call without a report. The two tables
    // are not tested here: if the third argument is no table the cell receives an empty list, and
    // if the fourth is none every word is dropped for want of a class.
    if (lua_gettop(L) != 4 || lua_type(L, 1) != LUA_TNUMBER || lua_type(L, 2) != LUA_TNUMBER)
        return 0;
    Terrain* pTerrain = TerrainOrReport(L);
    if (!pTerrain)
        return 0;
    const int x = static_cast<int>(lua_tointeger(L, 1)), y = static_cast<int>(lua_tointeger(L, 2));
    // The cell indexes the grass map: one outside it is refused.
    if (x < 0 || y < 0 || x >= pTerrain->GetChunksX() || y >= pTerrain->GetChunksY()) {
        LuaReportError(L, "PlaceGrassVector: cell outside the grass map");
        return 0;
    }
    // The script's class indices to the grass-class list's (255: unknown).
    std::vector<int> classes;
    if (lua_istable(L, 4))
        for (int i = 1;; ++i) {
            // Each round pops what it pushed. Without that a long table would overflow the Lua
            // stack.
            lua_rawgeti(L, 4, i);
            if (lua_isnil(L, -1)) {
                lua_pop(L, 1);
                break;
            }
            const char* szName = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : nullptr;
            // An entry that is not a string still takes its place as 255, so the indices of the
            // names after it do not shift. The name at Lua index 1 answers to class 0 in the
            // words.
            classes.push_back(szName ? GetGrassClassIndex(ZUB::InternedStr(szName)) : 255);
            lua_pop(L, 1);
        }
    std::vector<uint32_t> words;
    if (lua_istable(L, 3))
        for (int i = 1;; ++i) {
            lua_rawgeti(L, 3, i);
            // The first entry that is not a number ends the list, so nothing behind a gap is read.
            if (lua_type(L, -1) != LUA_TNUMBER) {
                lua_pop(L, 1);
                break;
            }
            // Going through a signed 32-bit value restores the bits of the negative numbers
            // GetGrassVector returns: -1 becomes 0xFFFFFFFF.
            const uint32_t nWord = static_cast<uint32_t>(static_cast<int32_t>(lua_tointeger(L, -1)));
            lua_pop(L, 1);
            const size_t nClass = (nWord & kGrassClassMask) >> kGrassClassShift;
            // A word whose class has no entry in the script's list, or whose name is unknown, is
            // left out; the remaining words are still placed.
            if (nClass >= classes.size() || classes[nClass] == 255)
                continue;
            // The script's class number is replaced by the current one. The word 0x1805 has class
            // 3; if the script's list maps 3 to 7, the stored word is 0x3805.
            words.push_back((nWord & ~kGrassClassMask) | (static_cast<uint32_t>(classes[nClass]) << kGrassClassShift));
        }
    pTerrain->SetChunkGrass(x, y, std::move(words));
    return 0;
}

int SetHeightCircle(lua_State* L)
{
    Terrain* pTerrain = nullptr;
    ZUB::Point* p = nullptr;
    int nInner = 0, nOuter = 0, nHeight = 0;
    if (BrushArgs(L, pTerrain, p, nInner, nOuter, nHeight))
        pTerrain->BrushHeightCircle(*p, nInner, nOuter, nHeight);
    return 0;
}

int SetWaterCircle(lua_State* L)
{
    Terrain* pTerrain = nullptr;
    ZUB::Point* p = nullptr;
    int nInner = 0, nOuter = 0, nHeight = 0;
    if (BrushArgs(L, pTerrain, p, nInner, nOuter, nHeight))
        pTerrain->BrushWaterCircle(*p, nInner, nOuter, nHeight);
    return 0;
}

int SmoothHeightCircle(lua_State* L)
{
    ZUB::Point* p = nullptr;
    int nRadius = 0;
    if (Failed(L, GetArgs(L, p, nRadius)))
        return 0;
    // Smoothing is a height brush without an inner circle whose target is the average of the
    // middle. For a radius of 1000 the average covers the square reaching 500 to each side.
    if (Terrain* pTerrain = TerrainOrReport(L))
        pTerrain->BrushHeightCircle(*p, 0, nRadius, AreaAverage(*pTerrain, *p, nRadius / 2));
    return 0;
}

int ChangeHeightCircle(lua_State* L)
{
    Terrain* pTerrain = nullptr;
    ZUB::Point* p = nullptr;
    int nInner = 0, nOuter = 0, nDelta = 0;
    // The brush receives one target height, not an offset for each sample. An average of 1200 over
    // the inner square and a change of -150 give a target of 1050. The average is taken before the
    // brush alters the ground.
    if (BrushArgs(L, pTerrain, p, nInner, nOuter, nDelta))
        pTerrain->BrushHeightCircle(*p, nInner, nOuter, AreaAverage(*pTerrain, *p, nInner) + nDelta);
    return 0;
}

int PackGrass(lua_State* L)
{
    return GrassOp<&Terrain::PackGrass>(L);
}

int UnpackGrass(lua_State* L)
{
    return GrassOp<&Terrain::UnpackGrass>(L);
}

int SetTerrainType(lua_State* L)
{
    ZUB::Point* p = nullptr;
    int nType = 0;
    if (Failed(L, GetArgs(L, p, nType)))
        return 0;
    Terrain* pTerrain = TerrainOrReport(L);
    // The direct write below relies on this test to keep the cell index inside the map.
    if (!pTerrain || !pTerrain->IsInBounds(*p))
        return 0;
    // The working map only: no base copy, no changed-region box.
    const size_t nCell = size_t(p->y / Terrain::kHeightSpacing) * size_t(pTerrain->GetCellsX()) +
                         size_t(p->x / Terrain::kHeightSpacing);
    // The type map is indexed by cells, with GetCellsX as its row length, not by height samples.
    // Only the low 8 bits of the type are kept, so 256 is stored as 0.
    pTerrain->GetTypes()[nCell] = static_cast<uint8_t>(nType);
    return 0;
}

int SetTypeCircle(lua_State* L)
{
    ZUB::Point* p = nullptr;
    int nRadius = 0, nType = 0, nSteepType = 0;
    if (Failed(L, GetArgsWithOptional(L, std::tie(p, nRadius, nType), std::tie(nSteepType))))
        return 0;
    // The slope variant is chosen by the number of arguments and not by the steep type's value,
    // because 0 is also what an absent one reads as.
    const bool bSlope = lua_gettop(L) == 4;
    Terrain* pTerrain = TerrainOrReport(L);
    if (pTerrain && bSlope)
        pTerrain->SetTypeCircleBySlope(*p, nRadius, static_cast<uint8_t>(nType), static_cast<uint8_t>(nSteepType));
    else if (pTerrain)
        pTerrain->SetTypeCircle(*p, nRadius, static_cast<uint8_t>(nType));
    return 0;
}

int RemapType(lua_State* L)
{
    // Maps old type to new type. One table handed over at once lets the terrain treat all the
    // pairs together, which separate calls could not do.
    std::map<int, int> remap;
    if (Failed(L, GetArgs(L, remap)))
        return 0;
    if (Terrain* pTerrain = TerrainOrReport(L))
        pTerrain->RemapTypes(remap);
    return 0;
}

int SaveHeightMap(lua_State* L)
{
    const char* szPath = nullptr;
    bool bXORed = false;
    if (!PathAndSwitch(L, szPath, bXORed))
        return 0;
    // The switch decides whether the file is written XORed. LoadHeightMap takes no such argument
    // but reads the setting from the folder's map data, so the two must agree.
    if (Terrain* pTerrain = TerrainOrReport(L))
        pTerrain->SaveHeightMap(szPath, bXORed);
    return 0;
}

int LoadHeightMap(lua_State* L)
{
    const char* szPath = nullptr;
    // The second argument means something different here than in SaveHeightMap: it concerns the
    // visible heights, not the XOR.
    bool bVisible = false;
    if (!PathAndSwitch(L, szPath, bVisible))
        return 0;
    Terrain* pTerrain = TerrainOrReport(L);
    if (!pTerrain)
        return 0;
    // The folder's map data comes through the realm loader's reader: the
    // file runs in a state of its own without libraries.
    std::string folder, name;
    ZUB::FS::SplitPath(szPath, folder, name);
    // For a file in the folder "maps/a" this reads "maps/a/mapdata.lua"; a bare file name uses
    // "mapdata.lua" without a leading slash.
    const Terrain::MapData data =
        Terrain::ReadMapData((folder.empty() ? std::string("mapdata.lua") : folder + "/mapdata.lua").c_str());
    // A map that names no base layer leaves the current one in place.
    if (!data.m_BaseLayer.empty())
        pTerrain->SetBaseLayer(Terrain::FindBaseLayer(data.m_BaseLayer));
    pTerrain->LoadHeightMap(szPath, data.m_bXORed, bVisible);
    return 0;
}

int ImportHeightMap(lua_State* L)
{
    const char* szPath = nullptr;
    int nMinimum = 0, nMaximum = 0;
    if (Failed(L, GetArgs(L, szPath, nMinimum, nMaximum)) || CheckScriptPath(L, 1))
        return 0;
    Terrain* pTerrain = TerrainOrReport(L);
    if (!pTerrain)
        return 0;
    // The detailed text is preferred; the bare error category is reported only when there is none.
    if (ZUB::ErrorCategory err = pTerrain->ImportHeightMap(szPath, nMinimum, nMaximum)) {
        const char* szDetail = ZUB::GetLastErrorText();
        LuaReportError(L, szDetail && *szDetail ? szDetail : err);
    }
    return 0;
}

// The shared frame of the one-path map functions: the path is checked first, then the terrain is
// looked up, and the operation runs only when both are there.
template <typename Op>
int PathOp(lua_State* L, Op op)
{
    const char* szPath = PathArg(L);
    if (!szPath)
        return 0;
    if (Terrain* pTerrain = TerrainOrReport(L))
        op(*pTerrain, szPath);
    return 0;
}

int SaveWaterHeightMap(lua_State* L)
{
    return PathOp(L, [](Terrain& t, const char* sz) { t.SaveWaterMap(sz); });
}

int LoadWaterHeightMap(lua_State* L)
{
    return PathOp(L, [](Terrain& t, const char* sz) { t.LoadWaterMap(sz); });
}

int SaveTypeMap(lua_State* L)
{
    return PathOp(L, [](Terrain& t, const char* sz) { t.SaveTypeMap(sz); });
}

int LoadTypeMap(lua_State* L)
{
    return PathOp(L, [](Terrain& t, const char* sz) { t.LoadTypeMap(sz); });
}

// What is written is the terrain's sailable grid, whatever the script name suggests. LoadRoadMap
// reads the same grid back.
int SaveRoadMap(lua_State* L)
{
    return PathOp(L, [](Terrain& t, const char* sz) { t.SaveSailableGrid(sz); });
}

int LoadRoadMap(lua_State* L)
{
    return PathOp(L, [](Terrain& t, const char* sz) { t.LoadSailableGrid(sz); });
}

int SaveHeightMapUncompressed(lua_State* L)
{
    const char* szPath = nullptr;
    bool bVisible = false;
    if (!PathAndSwitch(L, szPath, bVisible))
        return 0;
    if (Terrain* pTerrain = TerrainOrReport(L))
        pTerrain->SaveHeightMapRaw(szPath, bVisible);
    return 0;
}

int SetNewRealmTerrain(lua_State* L)
{
    ZUB::Point* pSize = nullptr;
    int nHeight = 0, nType = 0;
    const char *szWorld = nullptr, *szRealm = nullptr, *szSaveName = nullptr, *szRealmFolder = nullptr;
    // The world is loaded from its folder, the realm saved to its own.
    if (Failed(L, GetArgs(L, pSize, nHeight, nType, szWorld, szRealm, szSaveName, szRealmFolder)) ||
        CheckOptionalScriptPath(L, 4) || CheckOptionalScriptPath(L, 7))
        return 0;
    // The current terrain is not needed or touched here. The two results are worked out from the
    // requested size and not read back from a finished terrain.
    RequestNewRealm(szWorld, szRealm, szSaveName, szRealmFolder, *pSize, nHeight, nType);
    PushNumber(L, NewTerrainSamples(pSize->x));
    return 1 + PushNumber(L, NewTerrainSamples(pSize->y));
}

int SaveBakedTerrainToFile(lua_State* L)
{
    return RenderRequest(L, TerrainRenderRequest::kSaveBakedTerrainToFile);
}

int RemapTerrain(lua_State* L)
{
    int nType = 0, nRecord = 0;
    if (Failed(L, GetArgs(L, nType, nRecord)))
        return 0;
    // The namespace is spelled out because the bare name would find this Lua function and not the
    // one that changes the mapping. The mapping changes before the reset request, so that the
    // textures are remade from the new state.
    ZOK::RemapTerrain(nType, nRecord);
    Request(L, TerrainRenderRequest::kResetTerrainTextures, "");
    return 0;
}

int ResetTerrains(lua_State* L)
{
    ResetTerrainRemap();
    Request(L, TerrainRenderRequest::kResetTerrainTextures, "");
    return 0;
}

int ScaleHeight(lua_State* L)
{
    int nNumerator = 0, nDenominator = 0;
    if (Failed(L, GetArgs(L, nNumerator, nDenominator)))
        return 0;
    // Refused before the terrain is looked up, since integer division by 0 is undefined.
    if (nDenominator == 0) {
        LuaReportError(L, "ScaleHeight: the denominator must not be 0");
        return 0;
    }
    if (Terrain* pTerrain = TerrainOrReport(L))
        pTerrain->ScaleHeights(nNumerator, nDenominator);
    return 0;
}

int OpenTerrainStaticDataPack(lua_State* L)
{
    const char* szPath = PathArg(L);
    if (!szPath)
        return 0;
    // Only the step from 0 to 1 sends a request. After two opens the count is 2: the first close
    // lowers it to 1 and does nothing, the second reaches 0 and closes the pack. The path of a
    // nested open is checked but otherwise ignored.
    if (s_nStaticPackOpens++ == 0) {
        const std::string folder(szPath);
        const bool bSlash = !folder.empty() && (folder.back() == '/' || folder.back() == '\\');
        // "maps/a" and "maps/a/" both give "maps/a/terrain.hpk"; an empty folder gives the bare
        // file name.
        const std::string pack = folder.empty() ? "terrain.hpk" : folder + (bSlash ? "" : "/") + "terrain.hpk";
        // A pack that cannot be opened is reported and not counted.
        if (!Request(L, TerrainRenderRequest::kOpenStaticDataPack, pack.c_str()))
            s_nStaticPackOpens = 0;
    }
    return 0;
}

int CloseTerrainStaticDataPack(lua_State* L)
{
    // The test for a positive count keeps a surplus close from making it negative, after which the
    // next open would no longer start from 0 and would send no request.
    if (s_nStaticPackOpens > 0 && --s_nStaticPackOpens == 0)
        Request(L, TerrainRenderRequest::kCloseStaticDataPack, "");
    return 0;
}

int SaveBakedTexture(lua_State* L)
{
    if (const char* szPath = PathArg(L)) {
        // The path is copied because Lua owns the text, and it is set before the flag is raised.
        g_BakedTextureSavePath = szPath;
        g_bBakeTerrainRequested.store(true);
    }
    return 0;
}

int LoadBakedTexture(lua_State* L)
{
    return RenderRequest(L, TerrainRenderRequest::kLoadBakedTexture);
}

int SaveAOTexture(lua_State* L)
{
    const char* szPath = PathArg(L);
    // Unlike the plain path requests, this one also needs a terrain and is dropped with a report
    // when there is none.
    if (szPath && TerrainOrReport(L))
        Request(L, TerrainRenderRequest::kSaveAOTexture, szPath);
    return 0;
}

int LoadAOTexture(lua_State* L)
{
    return RenderRequest(L, TerrainRenderRequest::kLoadAOTexture);
}

// The splat layers are made by the renderer from the type map: nothing is
// saved or loaded beyond checking the call.
int SaveSplatTextures(lua_State* L)
{
    PathArg(L);
    return 0;
}

int LoadSplatTextures(lua_State* L)
{
    PathArg(L);
    return 0;
}

int SaveTerrainVb(lua_State* L)
{
    return RenderRequest(L, TerrainRenderRequest::kSaveTerrainVb);
}

int LoadTerrainVb(lua_State* L)
{
    return RenderRequest(L, TerrainRenderRequest::kLoadTerrainVb);
}

int SaveTerrainTextures(lua_State* L)
{
    Request(L, TerrainRenderRequest::kSaveTerrainTextures, "");
    return 0;
}

int InvalidateBakedTerrain(lua_State*)
{
    // Only the flag is raised; the save path is left as it is.
    g_bBakeTerrainRequested.store(true);
    return 0;
}

int RecreateLOD(lua_State* L)
{
    Request(L, TerrainRenderRequest::kRecreateLOD, "");
    return 0;
}

int RebuildPassability(lua_State* L)
{
    if (Terrain* pTerrain = TerrainOrReport(L))
        pTerrain->RebuildPassability(pTerrain->GetBounds(), true);
    return 0;
}

int RaiseUnderwaterEdges(lua_State* L)
{
    // The values used when the script leaves them out: 10 height units below the water, and the
    // outermost ring only.
    int nMargin = 10, nRings = 1;
    if (Failed(L, GetArgsWithOptional(L, std::tie(), std::tie(nMargin, nRings))))
        return 0;
    Terrain* pTerrain = TerrainOrReport(L);
    if (!pTerrain)
        return 0;
    const int w = pTerrain->GetWidth(), h = pTerrain->GetHeight();
    // Beyond half the smaller side the rings would overlap and then leave
    // the grid: they are clamped.
    nRings = std::clamp(nRings, 0, (std::min(w, h) + 1) / 2);
    uint16_t* pBase = pTerrain->GetBaseHeights();
    uint16_t* pVisible = pTerrain->GetVisibleHeights();
    // Lifts one sample to the water level less the margin. With water at 1000 and a margin of 10,
    // a base of 950 becomes 990 in both maps and a base of 995 stays. A negative level changes
    // nothing, because the unsigned heights are compared as ints.
    auto raise = [&](int x, int y) {
        const int nLevel = pTerrain->GetWaterHeightAt(ZUB::Point(x * Terrain::kHeightSpacing, y * Terrain::kHeightSpacing)) -
                           nMargin;
        const size_t i = size_t(y) * size_t(w) + size_t(x);
        if (pBase[i] < nLevel)
            pBase[i] = pVisible[i] = static_cast<uint16_t>(nLevel);
    };
    // Ring 0 is the map's edge and each further ring lies one sample inward. On a grid 5 samples
    // wide and high at most 3 rings remain, the last meeting at the middle sample. Samples visited
    // twice are already at their level the second time.
    for (int k = 0; k < nRings; ++k) {
        for (int x = 0; x < w; ++x) {
            raise(x, k);
            raise(x, h - 1 - k);
        }
        for (int y = 0; y < h; ++y) {
            raise(k, y);
            raise(w - 1 - k, y);
        }
    }
    // The heights were written straight into the arrays, so the change has to be announced here,
    // both for the heights and for the passability that depends on them.
    pTerrain->UnionHeightDirty(pTerrain->GetBounds());
    pTerrain->UnionPassDirty(pTerrain->GetBounds());
    return 0;
}

int CalcDeepWaterPass(lua_State* L)
{
    int nDistance = 0;
    if (Failed(L, GetArgs(L, nDistance)))
        return PushBool(L, false);
    if (Terrain* pTerrain = TerrainOrReport(L))
        pTerrain->ComputeSailableWater(nDistance / Terrain::kPassCell);
    return 0;
}

// Asks for no realm and sends nothing itself: the request waits in the flag until it is read.
int UpdateShore(lua_State*)
{
    g_bShoreUpdateRequested.store(true);
    return 0;
}

} // namespace TerrainLua

} // namespace ZOK
