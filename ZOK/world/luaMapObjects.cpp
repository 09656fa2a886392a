// terrain.SaveMapObjects and terrain.LoadMapObjects: the map's objects file
// (geMapObjects.h) from and to the scripts' tables of entries.
#include <string>
#include <vector>

#include "ZOK/lua/luaPathArg.h"
#include "ZOK/world/geMapObjects.h"
#include "ZOK/world/geTerrain.h"
#include "ZOK/world/luaTerrainInternal.h"

namespace ZOK {

namespace TerrainLua {

namespace {

// A whole-number field of the entry at the top of the stack, or the default
// when it is absent; false for a value that is no number.
bool IntField(lua_State* L, const char* szName, int32_t& out)
{
    lua_getfield(L, -1, szName);
    const bool bOk = lua_isnil(L, -1) || lua_type(L, -1) == LUA_TNUMBER;
    if (lua_type(L, -1) == LUA_TNUMBER)
        out = static_cast<int32_t>(lua_tointeger(L, -1));
    lua_pop(L, 1);
    return bOk;
}

// The entry at the top of the stack; false for one of another shape.
bool ReadEntry(lua_State* L, MapObjectEntry& e)
{
    if (!lua_istable(L, -1))
        return false;
    lua_getfield(L, -1, "class");
    const bool bClass = lua_type(L, -1) == LUA_TSTRING;
    if (bClass)
        e.m_Class = lua_tostring(L, -1);
    lua_pop(L, 1);
    bool bOk = bClass && IntField(L, "x", e.m_nX) && IntField(L, "y", e.m_nY) && IntField(L, "z", e.m_nZ) &&
               IntField(L, "angle", e.m_nAngle) && IntField(L, "scale", e.m_nScale) &&
               IntField(L, "color", e.m_nColor);
    lua_getfield(L, -1, "axis");
    if (bOk && lua_istable(L, -1))
        for (int i = 0; i < 3 && bOk; ++i) {
            lua_rawgeti(L, -1, i + 1);
            bOk = lua_type(L, -1) == LUA_TNUMBER;
            e.m_Axis[i] = bOk ? static_cast<int32_t>(lua_tointeger(L, -1)) : 0;
            lua_pop(L, 1);
        }
    else if (!lua_isnil(L, -1))
        bOk = false;
    lua_pop(L, 1);
    return bOk;
}

// The terrain, once the arguments are of their kinds (bArgs and a string
// path first) and the path keeps to the path rule; null after a report.
Terrain* PathAndTerrain(lua_State* L, bool bArgs, const char* szUsage)
{
    if (!bArgs || lua_type(L, 1) != LUA_TSTRING) {
        LuaReportError(L, szUsage);
        return nullptr;
    }
    if (CheckScriptPath(L, 1))
        return nullptr;
    return TerrainOrReport(L);
}

int Refuse(lua_State* L, const std::string& reason)
{
    lua_pushnil(L);
    lua_pushstring(L, reason.c_str());
    return 2;
}

} // namespace

// terrain.SaveMapObjects(path, entries): the number written, or nil and the
// reason. The entries are written only when the reader would take them
// back, so a save never leaves a file the next start refuses.
int SaveMapObjects(lua_State* L)
{
    Terrain* pTerrain = PathAndTerrain(L, lua_gettop(L) == 2 && lua_istable(L, 2),
                                       "a path and a table of entries expected");
    if (!pTerrain)
        return 0;
    const char* szPath = lua_tostring(L, 1);
    std::vector<MapObjectEntry> entries;
    const size_t nCount = lua_objlen(L, 2);
    if (nCount > kMaxMapObjects)
        return Refuse(L, "more than " + std::to_string(kMaxMapObjects) + " objects");
    entries.reserve(nCount);
    for (size_t i = 1; i <= nCount; ++i) {
        lua_rawgeti(L, 2, static_cast<int>(i));
        entries.emplace_back();
        const bool bOk = ReadEntry(L, entries.back());
        lua_pop(L, 1);
        if (!bOk)
            return Refuse(L, "entry " + std::to_string(i) + " is no object entry");
    }
    std::vector<MapObjectEntry> back;
    std::string reason;
    if (!ParseMapObjects(FormatMapObjects(entries), pTerrain->GetWorldWidth(), pTerrain->GetWorldHeight(), back,
                         reason))
        return Refuse(L, reason);
    if (WriteMapObjectsFile(szPath, entries)) {
        const char* szText = ZUB::GetLastErrorText();
        return Refuse(L, szText ? szText : "cannot be written");
    }
    lua_pushinteger(L, static_cast<lua_Integer>(entries.size()));
    return 1;
}

// terrain.LoadMapObjects(path): the file's entries, or nil and the reason
// it is refused. Nothing of the file runs.
int LoadMapObjects(lua_State* L)
{
    Terrain* pTerrain = PathAndTerrain(L, lua_gettop(L) == 1, "a path expected");
    if (!pTerrain)
        return 0;
    std::vector<MapObjectEntry> entries;
    std::string reason;
    if (!ReadMapObjectsFile(lua_tostring(L, 1), pTerrain->GetWorldWidth(), pTerrain->GetWorldHeight(), entries,
                            reason))
        return Refuse(L, reason);
    lua_createtable(L, static_cast<int>(entries.size()), 0);
    for (size_t i = 0; i < entries.size(); ++i) {
        const MapObjectEntry& e = entries[i];
        lua_createtable(L, 0, 8);
        lua_pushstring(L, e.m_Class.c_str());
        lua_setfield(L, -2, "class");
        const std::pair<const char*, int32_t> fields[] = {
            {"x", e.m_nX}, {"y", e.m_nY}, {"angle", e.m_nAngle}, {"scale", e.m_nScale}, {"color", e.m_nColor}};
        for (const auto& [szName, nValue] : fields) {
            lua_pushinteger(L, nValue);
            lua_setfield(L, -2, szName);
        }
        if (e.m_nZ != ZUB::kNoZ) {
            lua_pushinteger(L, e.m_nZ);
            lua_setfield(L, -2, "z");
        }
        lua_createtable(L, 3, 0);
        for (int k = 0; k < 3; ++k) {
            lua_pushinteger(L, e.m_Axis[k]);
            lua_rawseti(L, -2, k + 1);
        }
        lua_setfield(L, -2, "axis");
        lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
    return 1;
}

} // namespace TerrainLua

} // namespace ZOK
