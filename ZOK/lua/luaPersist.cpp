// Script-state persistence: the glue between saved games and the
// persistence library.
//
// Saving: game.OnSave runs (its errors dropped), the tag and the reserved
// word are written, a full collection runs, and the image of `game` follows
// with the save permanents table refreshed for the current class tables.
// The first stream error fails the save.
//
// Loading: the tag must be there; the whole image is read and checked
// (restored once without running script code, then dropped) before
// PrepareForLoadGame runs with the load permanents table; then the image
// is restored for real and handed to PostLoadHook (called protected, like
// every hook here) and game.OnLoad. A damaged image fails the load before
// any hook runs or any script state changes.
#include "ZOK/lua/luaPersist.h"

#include "ZOK/lua/luaBase.h"
#include "ZOK/lua/luaPersistLib.h"
#include "ZOK/lua/luaWatchdog.h"
#include "ZUB/core/crPersist.h"
#include "ZUB/core/crPersistStream.h"
#include "extern/lua/lua.hpp"

#include <algorithm>
#include <cstdio>
#include <string>

namespace ZOK {

namespace {

const char s_szSaveMeta[] = "ZOK.Persist.PermanentsSave";
const char s_szLoadMeta[] = "ZOK.Persist.PermanentsLoad";
const char s_szSaveGlobal[] = "PlutoPermanentTableSave";
const char s_szLoadGlobal[] = "PlutoPermanentTableLoad";
const char s_szIpairsAux[] = "__ipairsaux__";
const char s_szNext[] = "__luaB_next__";
const uint8_t s_aTag[4] = {'L', 'U', 'A', 0};
constexpr size_t kReadPiece = 4096;

const char* const s_aLibraries[] = {"os", "debug", "profiler", "coroutine", "table", "string",
                                    "g_CObjectFuncs", "terrain", "camera", "camera3p", "cameraFly",
                                    "cameraRTS", "io", "XInput", "game", "Network", "socket",
                                    "socket_functions"};

// The value types whose metatables are bound by name.
const struct {
    int m_nKey;
    const char* m_szName;
} s_aValueTypes[] = {{kLuaPointMetatableKey, "ZOK.Point"}, {kLuaBoxMetatableKey, "ZOK.Box"}};

// The streams of the save or load in progress.
ZUB::IPersistStream* s_pSaveStream = nullptr;
ZUB::IPersistStream* s_pLoadStream = nullptr;

bool IsCFunction(lua_State* L, int nIndex) { return lua_iscfunction(L, nIndex) != 0; }
bool IsTable(lua_State* L, int nIndex) { return lua_istable(L, nIndex); }

// Pushes the iterator C function that ipairs returns.
void PushIpairsAux(lua_State* L)
{
    lua_getglobal(L, "ipairs");
    if (!lua_isfunction(L, -1)) {
        lua_pop(L, 1);
        lua_pushnil(L);
        return;
    }
    lua_newtable(L);
    if (lua_pcall(L, 1, 1, 0) != 0) {
        lua_pop(L, 1);
        lua_pushnil(L);
    }
}

// __index of the save table: engine objects by their stream index, and the
// two iterator functions that live in no table.
int ResolveSave(lua_State* L)
{
    if (lua_type(L, 2) == LUA_TLIGHTUSERDATA) {
        int64_t n = -1;
        if (auto* pWriter = dynamic_cast<ZUB::CStreamPSWrite*>(s_pSaveStream))
            n = pWriter->FindPlainIndex(lua_touserdata(L, 2));
        lua_pushinteger(L, n < 0 || n > 0x7FFFFFFF ? -2 : int(n));
        return 1;
    }
    if (lua_rawequal(L, 2, lua_upvalueindex(1)))
        lua_pushstring(L, s_szIpairsAux);
    else if (lua_rawequal(L, 2, lua_upvalueindex(2)))
        lua_pushstring(L, s_szNext);
    else
        lua_pushnil(L);
    return 1;
}

// __index of the load table: the inverse.
int ResolveLoad(lua_State* L)
{
    if (lua_type(L, 2) == LUA_TNUMBER) {
        int n = int(lua_tointeger(L, 2));
        void* p = nullptr;
        if (auto* pReader = dynamic_cast<ZUB::CStreamPSRead*>(s_pLoadStream)) {
            const auto& objects = pReader->GetPlainObjects();
            if (n >= 0 && size_t(n) < objects.size())
                p = objects[size_t(n)];
        }
        lua_pushlightuserdata(L, p);
        return 1;
    }
    const char* sz = lua_tostring(L, 2);
    if (sz && std::string(sz) == s_szIpairsAux)
        lua_pushvalue(L, lua_upvalueindex(1));
    else if (sz && std::string(sz) == s_szNext)
        lua_pushvalue(L, lua_upvalueindex(2));
    else
        lua_pushnil(L);
    return 1;
}

void AddPair(lua_State* L, int nPerms, const char* szName, int nValue, bool bSave)
{
    if (bSave) {
        lua_pushvalue(L, nValue);
        lua_pushstring(L, szName);
    } else {
        lua_pushstring(L, szName);
        lua_pushvalue(L, nValue);
    }
    lua_rawset(L, nPerms);
}

ZUB::DebugCategory g_dcLuaPersist(0, "LuaPersist");

// Calls a hook protected and under the script watchdog. Its error does not
// stop the save or load (the state is written or already in place) but goes
// to the log.
void CallHook(lua_State* L, int nArgs, const char* szName)
{
    // A hook the scripts do not define is no error.
    if (lua_isnil(L, -1 - nArgs)) {
        lua_pop(L, 1 + nArgs);
        return;
    }
    ScriptCallWatch watch(L, szName);
    if (lua_pcall(L, nArgs, 0, 0) != 0) {
        const char* szError = lua_tostring(L, -1);
        ZUB_LOG_ERROR(g_dcLuaPersist, "the script hook %s failed: %s", szName, szError ? szError : "(no message)");
        lua_pop(L, 1);
    }
}

// Calls game[szName]() when the raw field is a value.
void CallGameHook(lua_State* L, const char* szName)
{
    lua_getglobal(L, "game");
    if (lua_istable(L, -1)) {
        lua_pushstring(L, szName);
        lua_rawget(L, -2);
        if (!lua_isnil(L, -1)) {
            const std::string name = std::string("game.") + szName;
            CallHook(L, 0, name.c_str());
            lua_pop(L, 1);
            return;
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
}

struct SaveWriter {
    ZUB::IPersistStream* m_pStream;
    ZUB::ErrorCategory m_error;
};

int WriteToStream(void* pUser, const void* pData, size_t nLength)
{
    auto* w = static_cast<SaveWriter*>(pUser);
    if (!w->m_error)
        w->m_error = w->m_pStream->PersistBytes(const_cast<void*>(pData), uint32_t(nLength));
    return w->m_error ? 1 : 0;
}

struct LoadReader {
    ZUB::IPersistStream* m_pStream;
    ZUB::ErrorCategory m_error;
};

bool ReadFromStream(void* pUser, void* pBuffer, size_t nWanted)
{
    auto* r = static_cast<LoadReader*>(pUser);
    uint8_t* p = static_cast<uint8_t*>(pBuffer);
    while (nWanted && !r->m_error) {
        size_t n = std::min(nWanted, kReadPiece);
        r->m_error = r->m_pStream->PersistBytes(p, uint32_t(n));
        p += n;
        nWanted -= n;
    }
    return !r->m_error;
}

} // namespace

void AddPermanentsFromTable(lua_State* L, int nPerms, const char* szPrefix, bool (*test)(lua_State*, int),
                            bool bSave)
{
    int nTable = lua_gettop(L);
    if (lua_istable(L, nTable)) {
        lua_pushnil(L);
        while (lua_next(L, nTable)) {
            int k = lua_type(L, -2);
            if ((k == LUA_TSTRING || k == LUA_TNUMBER) && test(L, lua_gettop(L))) {
                lua_pushvalue(L, -2);
                std::string name = std::string(szPrefix) + "." + lua_tostring(L, -1);
                lua_pop(L, 1);
                AddPair(L, nPerms, name.c_str(), lua_gettop(L), bSave);
            }
            lua_pop(L, 1);
        }
    }
    lua_settop(L, nTable - 1);
}

void RefreshGamePermanents(lua_State* L, bool bSave)
{
    int nPerms = lua_gettop(L);
    lua_getglobal(L, "game");
    if (lua_istable(L, -1)) {
        for (const char* szName : {"g_Classes", "NonPersistable"}) {
            lua_getfield(L, nPerms + 1, szName);
            if (lua_istable(L, -1)) {
                AddPair(L, nPerms, szName, lua_gettop(L), bSave);
                AddPermanentsFromTable(L, nPerms, szName, IsTable, bSave);
            } else {
                lua_pop(L, 1);
            }
        }
    }
    lua_settop(L, nPerms);
}

void BuildPermanentsTable(lua_State* L, bool bSave)
{
    lua_newtable(L);
    int nPerms = lua_gettop(L);
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    AddPair(L, nPerms, "_G", lua_gettop(L), bSave);
    lua_pop(L, 1);
    lua_getglobal(L, "game");
    if (!lua_isnil(L, -1))
        AddPair(L, nPerms, "game", lua_gettop(L), bSave);
    lua_pop(L, 1);
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    AddPermanentsFromTable(L, nPerms, "", IsCFunction, bSave);
    for (const char* szLib : s_aLibraries) {
        lua_getglobal(L, szLib);
        AddPermanentsFromTable(L, nPerms, szLib, IsCFunction, bSave);
    }
    // The metatables of the engine's point and box values hold their C
    // methods: a point or box stored in a script table is written as its
    // bytes and the name of its metatable, and comes back with the live one.
    for (const auto& type : s_aValueTypes) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, type.m_nKey);
        if (lua_istable(L, -1))
            AddPair(L, nPerms, type.m_szName, lua_gettop(L), bSave);
        lua_pop(L, 1);
    }
    if (luaL_newmetatable(L, bSave ? s_szSaveMeta : s_szLoadMeta)) {
        PushIpairsAux(L);
        lua_getglobal(L, "next");
        lua_pushcclosure(L, bSave ? ResolveSave : ResolveLoad, 2);
        lua_setfield(L, -2, "__index");
    }
    lua_setmetatable(L, nPerms);
}

int InitPlutoPermanents(lua_State* L)
{
    BuildPermanentsTable(L, true);
    lua_setglobal(L, s_szSaveGlobal);
    BuildPermanentsTable(L, false);
    lua_setglobal(L, s_szLoadGlobal);
    return 0;
}

ZUB::ErrorCategory LuaSaveStateOf(lua_State* L, ZUB::IPersistStream* pStream)
{
    CallGameHook(L, "OnSave");
    s_pSaveStream = pStream;
    uint8_t aTag[4] = {s_aTag[0], s_aTag[1], s_aTag[2], s_aTag[3]};
    uint32_t nReserved = 0;
    ZUB::ErrorCategory err = pStream->PersistBytes(aTag, 4);
    if (!err)
        err = pStream->PersistBytes(&nReserved, 4);
    if (err) {
        s_pSaveStream = nullptr;
        return err;
    }
    lua_gc(L, LUA_GCCOLLECT, 0);
    lua_settop(L, 0);
    lua_getglobal(L, s_szSaveGlobal);
    if (!lua_istable(L, -1)) {
        lua_settop(L, 0);
        s_pSaveStream = nullptr;
        return ZUB::SetError(ZUB::g_szPersistError, "the save permanents table is missing");
    }
    RefreshGamePermanents(L, true);
    lua_getglobal(L, "game");
    SaveWriter writer{pStream, nullptr};
    std::string error;
    bool bOk = PersistLua(L, WriteToStream, &writer, &error, nullptr);
    lua_settop(L, 0);
    s_pSaveStream = nullptr;
    if (writer.m_error)
        return writer.m_error;
    if (!bOk)
        return ZUB::SetError(ZUB::g_szPersistError, "script state: %s", error.c_str());
    return nullptr;
}

namespace {

// Reads the section's tag and its reserved word.
ZUB::ErrorCategory ReadStateHeader(ZUB::IPersistStream* pStream)
{
    uint8_t aTag[4];
    uint32_t nReserved = 0;
    ZUB::ErrorCategory err = pStream->PersistBytes(aTag, 4);
    if (!err && !std::equal(aTag, aTag + 4, s_aTag))
        err = ZUB::SetError(ZUB::g_szPersistError, "the script state section is missing");
    if (!err)
        err = pStream->PersistBytes(&nReserved, 4);
    return err;
}

} // namespace

ZUB::ErrorCategory LuaLoadStateOf(lua_State* L, ZUB::IPersistStream* pStream)
{
    s_pLoadStream = pStream;
    ZUB::ErrorCategory err = ReadStateHeader(pStream);
    if (err) {
        s_pLoadStream = nullptr;
        return err;
    }
    // The whole image is read and checked before anything is prepared for
    // it: a damaged save fails the load with the script state untouched.
    LoadReader reader{pStream, nullptr};
    std::string image;
    std::string error;
    const bool bRead = ReadPersistImage(ReadFromStream, &reader, image, &error);
    if (!bRead) {
        s_pLoadStream = nullptr;
        if (reader.m_error)
            return reader.m_error;
        return ZUB::SetError(ZUB::g_szPersistError, "script state: %s", error.c_str());
    }
    lua_settop(L, 0);
    lua_getglobal(L, s_szLoadGlobal);
    if (!lua_istable(L, -1)) {
        lua_settop(L, 0);
        s_pLoadStream = nullptr;
        return ZUB::SetError(ZUB::g_szPersistError, "the load permanents table is missing");
    }
    RefreshGamePermanents(L, false);
    PersistMemoryImage memory{&image, 0};
    bool bOk = UnpersistLua(L, ReadPersistMemory, &memory, &error, true);
    lua_settop(L, 1);
    if (bOk) {
        lua_getglobal(L, "PrepareForLoadGame");
        lua_pushvalue(L, 1);
        CallHook(L, 1, "PrepareForLoadGame");
        lua_gc(L, LUA_GCCOLLECT, 0);
        memory.m_nPos = 0;
        bOk = UnpersistLua(L, ReadPersistMemory, &memory, &error);
    }
    s_pLoadStream = nullptr;
    if (!bOk) {
        lua_settop(L, 0);
        return ZUB::SetError(ZUB::g_szPersistError, "script state: %s", error.c_str());
    }
    int nRestored = lua_gettop(L);
    lua_getglobal(L, "PostLoadHook");
    lua_pushvalue(L, nRestored);
    CallHook(L, 1, "PostLoadHook");
    lua_settop(L, 0);
    CallGameHook(L, "OnLoad");
    return nullptr;
}

namespace {

int AppendToString(void* pUser, const void* pData, size_t nLength)
{
    static_cast<std::string*>(pUser)->append(static_cast<const char*>(pData), nLength);
    return 0;
}

// pluto.persist(permanents, value): the image as a string.
int l_PlutoPersist(lua_State* L)
{
    luaL_checktype(L, 1, LUA_TTABLE);
    luaL_checkany(L, 2);
    lua_settop(L, 2);
    bool bOk;
    {
        std::string image;
        std::string error;
        bOk = PersistLua(L, AppendToString, &image, &error, nullptr);
        if (bOk)
            lua_pushlstring(L, image.data(), image.size());
        else
            lua_pushfstring(L, "pluto.persist: %s", error.c_str());
    }
    // Raised once the C++ objects above are gone.
    return bOk ? 1 : lua_error(L);
}

// pluto.unpersist(permanents, image): the restored value.
int l_PlutoUnpersist(lua_State* L)
{
    luaL_checktype(L, 1, LUA_TTABLE);
    luaL_checktype(L, 2, LUA_TSTRING);
    lua_settop(L, 2);
    bool bOk;
    {
        size_t nLength = 0;
        const char* p = lua_tolstring(L, 2, &nLength);
        const std::string image(p, nLength);
        PersistMemoryImage memory{&image, 0};
        std::string error;
        lua_pushvalue(L, 1);
        bOk = UnpersistLua(L, ReadPersistMemory, &memory, &error);
        if (bOk && memory.m_nPos != image.size()) {
            lua_pop(L, 1);
            bOk = false;
            error = "extra bytes after the image";
        }
        if (!bOk)
            lua_pushfstring(L, "pluto.unpersist: %s", error.c_str());
    }
    return bOk ? 1 : lua_error(L);
}

const luaL_Reg s_aPlutoFunctions[] = {
    {"persist", l_PlutoPersist},
    {"unpersist", l_PlutoUnpersist},
    {nullptr, nullptr},
};

} // namespace

int OpenPlutoLib(lua_State* L)
{
    RegisterLuaFunctions(L, "pluto", s_aPlutoFunctions);
    return 0;
}

ZUB::ErrorCategory LuaSaveState(ZUB::IPersistStream* pStream)
{
    return LuaSaveStateOf(g_L, pStream);
}

ZUB::ErrorCategory LuaLoadState(ZUB::IPersistStream* pStream)
{
    return LuaLoadStateOf(g_L, pStream);
}

ZUB::ErrorCategory LuaCheckState(ZUB::IPersistStream* pStream)
{
    lua_State* L = g_L;
    ZUB::ErrorCategory err = ReadStateHeader(pStream);
    if (err)
        return err;
    LoadReader reader{pStream, nullptr};
    std::string image;
    std::string error;
    if (!ReadPersistImage(ReadFromStream, &reader, image, &error))
        return reader.m_error ? reader.m_error : ZUB::SetError(ZUB::g_szPersistError, "script state: %s", error.c_str());
    const int nTop = lua_gettop(L);
    lua_getglobal(L, s_szLoadGlobal);
    if (!lua_istable(L, -1)) {
        lua_settop(L, nTop);
        return ZUB::SetError(ZUB::g_szPersistError, "the load permanents table is missing");
    }
    RefreshGamePermanents(L, false);
    s_pLoadStream = pStream;
    PersistMemoryImage memory{&image, 0};
    const bool bOk = UnpersistLua(L, ReadPersistMemory, &memory, &error, true);
    s_pLoadStream = nullptr;
    lua_settop(L, nTop);
    return bOk ? nullptr : ZUB::SetError(ZUB::g_szPersistError, "script state: %s", error.c_str());
}

} // namespace ZOK
