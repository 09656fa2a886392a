/*
 * Reads the scripts' terrain table into numbered records and answers which record, name or
 * transition belongs to a type byte. LoadTerrainTextures fills the records first, then the
 * transitions, whose names are looked up in those records, and last the display remap and changed
 * flags. Lookups by type go through ShownRecord, so one RemapTerrain call alters the name,
 * textures and transitions seen for that type together. Surface remaps stand apart: they are
 * stored by name, and RemapSurfaceTerrainType applies the selected one.
 */
#include "ZOK/world/geTerrainTextures.h"

#include <atomic>
#include <vector>

#include "Platform/ptSync.h"
#include "ZOK/app/appConfig.h"
#include "ZOK/lua/luaBase.h"
#include "ZOK/lua/luaTable.h"
#include "ZOK/lua/luaVars.h"
#include "ZUB/core/crDebug.h"

namespace ZOK {

namespace {

ZUB::DebugCategory g_dcTerrainTextures(5, "TerrainTextures");

// Type bytes are 8 bits wide: records past 255 could never be shown.
constexpr int kMaxTerrainTypeIndex = 255;

std::vector<TerrainTexture> s_Records;
std::vector<std::atomic<int32_t>> s_DisplayRemap;
std::vector<std::atomic<uint8_t>> s_Changed;
// -1 marks a pair with no transition.
std::vector<int32_t> s_Transitions; // count x count, row = type a
std::map<std::string, std::map<uint8_t, uint8_t>> s_SurfaceRemaps;
// Points into s_SurfaceRemaps. Adding other remaps does not move a map's nodes, so the pointer
// holds until the map is cleared, and ClearTerrainTextures must null it too.
const std::map<uint8_t, uint8_t>* s_pSelectedSurfaceRemap = nullptr;

int Count() { return static_cast<int>(s_Records.size()); }

// A type byte past the table reads record 0.
int ClampType(int nType) { return nType >= 0 && nType < Count() ? nType : 0; }

// The record shown for a type; identity while the remap is not made yet
// (the transitions are read before it is).
int ShownRecord(int nType)
{
    nType = ClampType(nType);
    if (s_DisplayRemap.empty() || static_cast<int>(s_DisplayRemap.size()) != Count())
        return nType;
    return s_DisplayRemap[nType].load(std::memory_order_relaxed);
}

// Needs an existing entry at index i, because indexing a missing one is a Lua error; the caller
// has tested that while fetching the name.
void ReadRecord(int i, TerrainTexture& rec, const std::string& name)
{
    rec.m_Name = name;
    rec.m_Diffuse = LuaEvalString("", "return TerrainTextures.terrains[%i].diffuse", i);
    rec.m_Normal = LuaEvalString("", "return TerrainTextures.terrains[%i].normal", i);
    rec.m_Specular = LuaEvalString("", "return TerrainTextures.terrains[%i].specular", i);
    rec.m_Envmap = LuaEvalString("", "return TerrainTextures.terrains[%i].envmap", i);
    rec.m_fTiles = LuaEvalFloat(4.0f, "return TerrainTextures.terrains[%i].tiles", i);
    rec.m_nAngle = LuaEvalInt(0, "return TerrainTextures.terrains[%i].angle", i);
    rec.m_bVertical = LuaEvalInt(0, "return TerrainTextures.terrains[%i].vertical", i) != 0;
    rec.m_bSelfIllum = LuaEvalInt(0, "return TerrainTextures.terrains[%i].selfillum", i) != 0;
    rec.m_bPreDrawnTerrain = LuaEvalInt(0, "return TerrainTextures.terrains[%i].PreDrawnTerrain", i) != 0;
    rec.m_bNoAO = LuaEvalInt(0, "return TerrainTextures.terrains[%i].noAO", i) != 0;
    rec.m_Icon = "UI/editor/" + rec.m_Diffuse;
}

// TransitionTerrains: "A:B" = "C" puts C at (A, B) and (B, A).
void ReadTransitions()
{
    const int n = Count();
    if (static_cast<int>(s_Transitions.size()) != n * n)
        s_Transitions.assign(static_cast<size_t>(n) * n, -1);
    Platform::CSLock lock(g_LuaLock);
    ZUB::RCPtr<CValueEnum> pEnum;
    if (!g_L || OpenValueEnum(pEnum, "TransitionTerrains"))
        return;
    for (; pEnum->IsValid(); pEnum->Next()) {
        const std::string key = pEnum->GetKey();
        const size_t nColon = key.find(':');
        // Both halves must be non-empty: ":B" and "A:" are skipped. Only the first colon splits
        // the key.
        if (nColon == std::string::npos || nColon == 0 || nColon + 1 >= key.size())
            continue;
        std::string target;
        pEnum->ReadString(target);
        const int a = GetTerrainTypeIndex(key.substr(0, nColon).c_str());
        const int b = GetTerrainTypeIndex(key.substr(nColon + 1).c_str());
        const int c = GetTerrainTypeIndex(target.c_str());
        // Stored both ways round so that lookups need not order the pair: with 3 types, a = 1 and
        // b = 2 fill slots 5 and 7.
        s_Transitions[static_cast<size_t>(a) * n + b] = c;
        s_Transitions[static_cast<size_t>(b) * n + a] = c;
    }
}

} // namespace

void LoadTerrainTextures()
{
    // Takes the highest key rather than a count, since the script table may have gaps. The result
    // is also the last index, so the table gets n + 1 records.
    int n = LuaEvalInt(0, "local t,n = TerrainTextures.terrains,0; for k,v in pairs(t) do if n<k then n=k end end "
                          "return n");
    if (n > kMaxTerrainTypeIndex) {
        ZUB_LOG_INFO(g_dcTerrainTextures, "TerrainTextures.terrains: index %d cut to %d", n, kMaxTerrainTypeIndex);
        n = kMaxTerrainTypeIndex;
    }
    s_Records.assign(static_cast<size_t>(n) + 1, TerrainTexture());
    for (int i = 0; i <= n; ++i) {
        const std::string name = LuaEvalString(
            "", "if TerrainTextures.terrains[%i] then return TerrainTextures.terrains[%i].name else return [==[]==] end",
            i, i);
        // A skipped index keeps its default record, so the later records still sit at their own
        // type number.
        if (name.empty())
            continue;
        ReadRecord(i, s_Records[i], name);
        if (g_FastStartupFlags & kFastStartupNoTerrainTypes) {
            // Everything after this record is dropped, and the arrays made below take their size
            // from the shortened table.
            s_Records.resize(static_cast<size_t>(i) + 1);
            break;
        }
    }
    ReadTransitions();
    // Atomics can be neither copied nor moved, so the vectors are replaced whole instead of
    // resized. ResetTerrainRemap then fills them and relies on both having the same length.
    s_DisplayRemap = std::vector<std::atomic<int32_t>>(s_Records.size());
    s_Changed = std::vector<std::atomic<uint8_t>>(s_Records.size());
    ResetTerrainRemap();
    ZUB_LOG_INFO(g_dcTerrainTextures, "%d terrain types", Count());
}

void ClearTerrainTextures()
{
    s_Records.clear();
    s_DisplayRemap.clear();
    s_Changed.clear();
    s_Transitions.clear();
    s_SurfaceRemaps.clear();
    s_pSelectedSurfaceRemap = nullptr;
}

int GetTerrainTypeIndex(const char* szName, const char* szEntity)
{
    const char* szWanted = szName ? szName : "";
    // Names are compared after the display remap: once type 3 shows record 5, record 5's name is
    // found at type 3, before type 5.
    for (int i = 0; i < Count(); ++i)
        if (s_Records[ShownRecord(i)].m_Name == szWanted)
            return i;
    if (szEntity)
        ZUB_LOG_INFO(g_dcTerrainTextures, "Invalid terrain name \"%s\" in entity \"%s\"", szWanted, szEntity);
    return 0;
}

int GetTerrainTypeCount() { return Count(); }

const TerrainTexture& GetTerrainTexture(int nType)
{
    static const TerrainTexture s_Default;
    // The reference points into s_Records, so it must not be kept across a load or a clear.
    return s_Records.empty() ? s_Default : s_Records[ShownRecord(nType)];
}

void ResetTerrainRemap()
{
    for (size_t i = 0; i < s_DisplayRemap.size(); ++i) {
        s_DisplayRemap[i].store(static_cast<int32_t>(i), std::memory_order_relaxed);
        s_Changed[i].store(1, std::memory_order_relaxed);
    }
}

void RemapTerrain(int nType, int nRecord)
{
    if (nType < 0 || nType >= static_cast<int>(s_DisplayRemap.size()) || nRecord < 0 || nRecord >= Count())
        return;
    s_DisplayRemap[nType].store(nRecord, std::memory_order_relaxed);
    s_Changed[nType].store(1, std::memory_order_relaxed);
}

bool TakeTerrainChanged(int nType)
{
    if (nType < 0 || nType >= static_cast<int>(s_Changed.size()))
        return false;
    // Reading and clearing are one atomic step, so a mark set at the same moment is either
    // returned now or left for the next call.
    return s_Changed[nType].exchange(0, std::memory_order_relaxed) != 0;
}

bool GetTransitionTerrain(int nTypeA, int nTypeB, int& nOut)
{
    const int a = ShownRecord(nTypeA);
    const int b = ShownRecord(nTypeB);
    // Compared after the remap: two different types that show the same record have no transition
    // between them.
    if (a == b || s_Transitions.size() != static_cast<size_t>(Count()) * Count())
        return false;
    // Written even when no transition is defined, so nOut may come back as -1 with a false result.
    nOut = s_Transitions[static_cast<size_t>(a) * Count() + b];
    return nOut != -1;
}

void SetSurfacesTerrainRemap(const char* szName)
{
    // A remap must be added before it can be selected; an unknown name drops the current
    // selection.
    auto it = s_SurfaceRemaps.find(szName ? szName : "");
    s_pSelectedSurfaceRemap = it == s_SurfaceRemaps.end() ? nullptr : &it->second;
}

void AddSurfacesTerrainRemap(const std::map<uint8_t, uint8_t>& remap, const char* szName)
{
    // Assigning keeps the map node, so a remap that is already selected takes effect with its new
    // contents at once.
    s_SurfaceRemaps[szName ? szName : ""] = remap;
}

uint8_t RemapSurfaceTerrainType(uint8_t nType)
{
    if (!s_pSelectedSurfaceRemap)
        return nType;
    auto it = s_pSelectedSurfaceRemap->find(nType);
    return it == s_pSelectedSurfaceRemap->end() ? nType : it->second;
}

} // namespace ZOK
