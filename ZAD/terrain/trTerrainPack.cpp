/*
 * Keeps one terrain pack open at a time and shares it among callers by counting opens. The first
 * open builds a stack of file, zlib block, pool and file system, and later opens of the same
 * folder get that same file system. Each successful open needs one close; the last close flushes
 * the stack from the top down and drops it. Scripts take part in the same count through two Lua
 * functions.
 */
#include "ZAD/terrain/trTerrainPack.h"

#include "ZOK/lua/luaBase.h"
#include "ZOK/lua/luaPathArg.h"
#include "ZUB/fs/fsPack.h"
#include "ZUB/fs/fsPageCompress.h"
#include "ZUB/fs/fsPool.h"

namespace ZAD {

namespace {

struct TerrainPack {
    int m_nOpenCount = 0;
    std::string m_Folder;
    ZUB::RCPtr<ZUB::IBlock> m_pFile;
    ZUB::RCPtr<ZUB::IBlock> m_pZlib;
    ZUB::RCPtr<ZUB::IPool> m_pPool;
    ZUB::RCPtr<ZUB::IFileSystem> m_pFS;

    // Goes from the top layer down, the reverse of the order in which OpenPackFiles builds them,
    // since each layer was opened over the one below. The open count is left to the callers.
    void Release()
    {
        m_pFS = nullptr;
        m_pPool = nullptr;
        m_pZlib = nullptr;
        m_pFile = nullptr;
        m_Folder.clear();
    }
};

TerrainPack s_Pack;

const char* const kOtherPackOpen = "Terrain Pack Error";

// The first error skips the remaining steps and leaves the layers made so far in s_Pack;
// OpenTerrainPack releases them.
ZUB::ErrorCategory OpenPackFiles(const std::string& path)
{
    using namespace ZUB::FS;
    ZUB::ErrorCategory e = nullptr;
    if (Exists(path.c_str())) {
        e = Open(s_Pack.m_pFile, path.c_str(), ofRead | ofWrite);
        if (!e)
            e = ZUB::OpenZlibBlock(s_Pack.m_pZlib, s_Pack.m_pFile);
        if (!e)
            e = ZUB::OpenBlockPool(s_Pack.m_pPool, s_Pack.m_pZlib);
    } else {
        // A missing pack is created here, so a caller that only wants to read should ask
        // TerrainPackExists first.
        e = Open(s_Pack.m_pFile, path.c_str(), ofRead | ofWrite | ofCreate | ofTruncate);
        if (!e)
            e = ZUB::CreateZlibBlock(s_Pack.m_pZlib, s_Pack.m_pFile);
        if (!e)
            e = ZUB::CreateBlockPool(s_Pack.m_pPool, s_Pack.m_pZlib);
    }
    if (!e)
        e = ZUB::CreatePackFS(s_Pack.m_pFS, s_Pack.m_pPool);
    if (!e && !s_Pack.m_pFS)
        e = ZUB::g_szPoolError;
    return e;
}

} // namespace

// A failed open leaves the count unchanged, so it must not be paired with CloseTerrainPack. A null
// folder counts as "".
ZUB::ErrorCategory OpenTerrainPack(const char* szFolder, ZUB::RCPtr<ZUB::IFileSystem>& out)
{
    const std::string folder = szFolder ? szFolder : "";
    if (s_Pack.m_nOpenCount == 0) {
        if (ZUB::ErrorCategory e = OpenPackFiles(folder + kTerrainPackName)) {
            s_Pack.Release();
            return e;
        }
        s_Pack.m_Folder = folder;
    } else if (folder != s_Pack.m_Folder) {
        // Handing out the open pack would write one realm's data into
        // another realm's pack.
        return ZUB::SetError(kOtherPackOpen, "the terrain pack of '%s' is open; '%s' cannot be opened",
                             s_Pack.m_Folder.c_str(), folder.c_str());
    }
    out = s_Pack.m_pFS;
    ++s_Pack.m_nOpenCount;
    return nullptr;
}

void CloseTerrainPack()
{
    // A close without an open does nothing, so the count cannot go negative.
    if (s_Pack.m_nOpenCount <= 0)
        return;
    if (--s_Pack.m_nOpenCount > 0)
        return;
    if (s_Pack.m_pFS) {
        ZUB::ErrorCategory e = nullptr;
        {
            // Every layer writes what it holds: a caller may still keep a
            // reference to the pack, so releasing ours writes nothing.
            ZUB::FS::CFSLock lock;
            // Upper layers go first because their flush may hand data to the layer below. An error
            // skips the layers beneath, is reported, and the pack is still released.
            e = s_Pack.m_pFS->Flush();
            if (!e)
                e = s_Pack.m_pPool->Flush();
            if (!e)
                e = s_Pack.m_pZlib->Flush();
            if (!e)
                e = s_Pack.m_pFile->Flush();
        }
        if (e)
            ZUB_REPORT_LAST_ERROR();
    }
    s_Pack.Release();
}

bool TerrainPackExists(const char* szFolder)
{
    const std::string path = std::string(szFolder ? szFolder : "") + kTerrainPackName;
    return ZUB::FS::Exists(path.c_str());
}

int GetTerrainPackOpenCount() { return s_Pack.m_nOpenCount; }

// Rounds up: 5 gives 8, while 8 and 0 come back unchanged. Above 0x80000000 no 32-bit power fits
// and the result is 0.
uint32_t NextPowerOfTwo(uint32_t a)
{
    if ((a & (a - 1)) == 0)
        return a;
    uint32_t n = 1;
    // Stopping at the top bit keeps the shift from turning n into 0, which would loop forever.
    while (n < a && n != 0x80000000u)
        n <<= 1;
    return n < a ? 0 : n;
}

namespace {

// OpenTerrainStaticDataPack(folder): true when the pack is open (the
// script's open is counted like any other), else false and the error.
int l_OpenTerrainStaticDataPack(lua_State* L)
{
    if (lua_type(L, 1) != LUA_TSTRING) {
        lua_pushboolean(L, 0);
        lua_pushstring(L, "a folder name is needed");
        return 2;
    }
    // The pack is opened, and written, in this folder ("" is the game's own).
    if (ZUB::ErrorCategory e = ZOK::CheckOptionalScriptPath(L, 1)) {
        lua_pushboolean(L, 0);
        lua_pushstring(L, e);
        return 2;
    }
    // This reference ends with the function; the count keeps the pack open until the script closes
    // it.
    ZUB::RCPtr<ZUB::IFileSystem> pPack;
    if (ZUB::ErrorCategory e = OpenTerrainPack(lua_tostring(L, 1), pPack)) {
        lua_pushboolean(L, 0);
        const char* szText = ZUB::GetLastErrorText();
        lua_pushstring(L, szText ? szText : e);
        return 2;
    }
    lua_pushboolean(L, 1);
    return 1;
}

int l_CloseTerrainStaticDataPack(lua_State*)
{
    CloseTerrainPack();
    return 0;
}

const luaL_Reg s_aPackFunctions[] = {
    {"OpenTerrainStaticDataPack", l_OpenTerrainStaticDataPack},
    {"CloseTerrainStaticDataPack", l_CloseTerrainStaticDataPack},
    {nullptr, nullptr},
};

} // namespace

void RegisterTerrainPackLua(lua_State* L) { ZOK::RegisterLuaFunctions(L, nullptr, s_aPackFunctions); }

} // namespace ZAD
