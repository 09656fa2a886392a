// Diagnostics for scripts: the statistics file system's report, access log
// and load order, the allocation statistics, the script call stack and the
// memory of a script table. Developer tools: each is a thin binding over the
// service that keeps the numbers.
#include <string>

#include "ZOK/app/appConsole.h"
#include "ZOK/app/appLuaInternal.h"
#include "ZOK/lua/luaBacktrace.h"
#include "ZOK/lua/luaBase.h"
#include "ZOK/lua/luaPathArg.h"
#include "ZUB/core/memDbgAlloc.h"
#include "ZUB/fs/fsStats.h"

extern "C" {
#include "lobject.h"
}

namespace ZOK {

namespace {

constexpr const char* kNoStatFS = "can't find StatsFS!";

// Walks the layers from the root down to the first statistics layer.
ZUB::RCPtr<ZUB::IStatFS> FindStatFS()
{
    ZUB::RCPtr<ZUB::IFileSystem> pLayer;
    ZUB::FS::GetRoot(pLayer);
    while (pLayer) {
        if (auto* pStats = dynamic_cast<ZUB::IStatFS*>(pLayer.Get()))
            return ZUB::RCPtr<ZUB::IStatFS>(pStats);
        pLayer = pLayer->GetBaseFS();
    }
    return ZUB::RCPtr<ZUB::IStatFS>();
}

// DumpFsLog and SaveLoadOrder: the text of the statistics layer into a file.
int SaveStatText(lua_State* L, bool bLoadOrder)
{
    const char* szPath;
    LuaArgs args = GetArgs(L, szPath);
    if (args.error)
        return LuaReportArgs(args);
    if (CheckScriptPath(L, 1))
        return PushNilAndError(L);
    ZUB::RCPtr<ZUB::IStatFS> pStats = FindStatFS();
    if (!pStats) {
        RunLuaString(L, "print(\"can't find StatsFS!\");");
        return 0;
    }
    const std::string text = bLoadOrder ? pStats->GetLoadOrder() : pStats->GetLog();
    ZUB::RCPtr<ZUB::IBlock> pFile;
    ZUB::ErrorCategory err = ZUB::FS::Open(pFile, szPath,
                                           ZUB::FS::ofWrite | ZUB::FS::ofCreate | ZUB::FS::ofTruncate |
                                               ZUB::FS::ofShareWrite);
    if (!err && bLoadOrder)
        err = pFile->SetSize(uint32_t(text.size()));
    if (!err && !bLoadOrder && pFile->GetSize() < text.size())
        err = pFile->SetSize(uint32_t(text.size()));
    if (!err && !text.empty())
        err = pFile->Write(0, text.data(), uint32_t(text.size()));
    if (!err)
        err = pFile->Flush();
    if (err)
        return PushNilAndError(L);
    return 0;
}

// A missing, non-number or negative level counts as 0.
int LevelAt(lua_State* L, int nIndex)
{
    if (lua_type(L, nIndex) != LUA_TNUMBER)
        return 0;
    const int nLevel = int(lua_tointeger(L, nIndex));
    return nLevel < 0 ? 0 : nLevel;
}

} // namespace

int l_GetFsStats(lua_State* L)
{
    ZUB::RCPtr<ZUB::IStatFS> pStats = FindStatFS();
    return PushString(L, pStats ? pStats->GetReport().c_str() : kNoStatFS);
}

int l_DumpFsLog(lua_State* L) { return SaveStatText(L, false); }

int l_SaveLoadOrder(lua_State* L) { return SaveStatText(L, true); }

int l_ResetAllocStats(lua_State*)
{
    ZUB::ResetAllocStats();
    return 0;
}

int l_SaveAllocStats(lua_State* L)
{
    const char* szPath;
    LuaArgs args = GetArgs(L, szPath);
    if (args.error)
        return LuaReportArgs(args);
    if (CheckScriptPath(L, 1))
        return 0;
    ZUB::SaveAllocStats(szPath);
    return 0;
}

int l_DoNothing(lua_State*) { return 0; }

int l_gettablesizes(lua_State* L)
{
    if (lua_gettop(L) == 0 || !lua_istable(L, -1)) {
        LuaReportError(L, ArgTypeError(L, 1, "table"));
        return 0;
    }
    const Table* pTable = static_cast<const Table*>(lua_topointer(L, -1));
    const int nArray = pTable->sizearray;
    const int nNodes = sizenode(pTable);
    lua_pushinteger(L, lua_Integer(size_t(nArray) * sizeof(TValue) + size_t(nNodes) * sizeof(Node)));
    lua_pushinteger(L, nArray);
    lua_pushinteger(L, nNodes);
    return 3;
}

int l_GetStack(lua_State* L) { return PushString(L, GetLuaCallStack(L, LevelAt(L, 1)).c_str()); }

int l_DumpStack(lua_State* L)
{
    if (lua_isthread(L, 1))
        PrintLuaCallStack(lua_tothread(L, 1), LevelAt(L, 2));
    else
        PrintLuaCallStack(L, LevelAt(L, 1));
    return 0;
}

} // namespace ZOK
