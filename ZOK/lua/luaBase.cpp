// The Lua state, its heap, script running and the registration order; the
// design is described in luaBase.h.
#include "ZOK/lua/luaBase.h"

#include "ZOK/app/appGameTime.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "ZOK/app/appConfig.h"
#include "ZOK/app/appConsole.h"
#include "ZOK/app/appLuaTables.h"
#include "ZOK/editor/edEditor.h"
#include "ZOK/lua/luaBacktrace.h"
#include "ZOK/lua/luaExports.h"
#include "ZOK/lua/luaLib.h"
#include "ZOK/lua/luaLoc.h"
#include "ZOK/lua/luaNetSerialize.h"
#include "ZOK/lua/luaNumbers.h"
#include "ZOK/lua/luaPersist.h"
#include "ZOK/lua/luaPoint.h"
#include "ZOK/lua/luaProfiler.h"
#include "ZOK/lua/luaSocketSelect.h"
#include "ZOK/lua/luaTerminal.h"
#include "ZOK/lua/luaVars.h"
#include "ZOK/lua/luaWatchdog.h"
#include "ZOK/lua/luaXInput.h"
#include "ZOK/objects/geBounceController.h"
#include "ZOK/objects/luaGameObject.h"
#include "ZOK/objects/luaObjectFlags.h"
#include "ZOK/objects/luaObjectQueries.h"
#include "ZOK/pathfinding/pfLua.h"
#include "ZOK/sound/sndLua.h"
#include "ZOK/world/geShores.h"
#include "ZOK/world/luaCollision.h"
#include "ZOK/world/luaFloatGrid.h"
#include "ZOK/world/luaRealmFuncs.h"
#include "ZOK/world/luaTerrain.h"
#include "ZUB/core/crAlloc.h"
#include "ZUB/core/crDebug.h"
#include "ZUB/core/memTlsf.h"
#include "ZUB/core/crSystem.h"
#include "ZUB/fs/fsFileSystem.h"

// Creates the single Lua state in a heap of fixed size, opens its libraries, registers the script
// interface and runs scripts. CreateLuaState comes first, RegisterEngineLua next and CloseLuaState
// last. Libraries and registrations go through RunStep, which also calls the functions
// AddRegistrationStep attached to a step, so these must be attached before RegisterEngineLua.
// LuaAlloc serves Lua from the heap pool and keeps the counts that CLuaStatsSender reports.
// RunLuaFile and RunLuaString show script errors on the console, and the first one during start-up
// is kept for GetStartupScriptError.
extern "C" int luaopen_lfs(lua_State* L);

namespace ZOK {

lua_State* g_L = nullptr;
Platform::CriticalSection& g_LuaLock = ZUB::GetGameLock();

namespace {

const char* const g_szLuaStateError = "Lua State Error";

// Not null while a heap exists, which is how CreateLuaStateWithHeap refuses a second state. The
// pool lies inside this block and ends with it.
void* s_pHeapBlock = nullptr;
ZUB::TlsfPool s_pHeapPool = nullptr;
int s_nLiveStates = 0;
int s_nHeapMB = 0; // [Engine] LuaMemory as the heap was made
CLuaStatsSender* s_pStatsSender = nullptr;

constexpr int kMaxLuaMemoryMB = 1024;
constexpr uint32_t kOpenReadShared = 17;

// One library or registration step with its owner's opening function; a
// step whose owner is not part of the program yet has none.
struct Step {
    // For registration steps this is also the key AddRegistrationStep searches for, so changing a
    // text cuts off the callers that use it.
    const char* m_szWhat;
    lua_CFunction m_pfnOpen;
};

// The libraries in the order they are opened.
const Step s_aLibraries[] = {
    {"base (with coroutine)", luaopen_base},
    {"coroutines under the script watchdog", OpenWatchedCoroutines},
    {"table", luaopen_table},
    {"package", luaopen_package},
    {"string", luaopen_string},
    {"profiler", OpenProfilerLib},
    {"engine os and io", OpenEngineOsIo},
    {"engine table additions", OpenEngineTableAdditions},
    {"debug", luaopen_debug},
    {"script watchdog guards", OpenWatchdogGuards},
    {"lfs", OpenConfinedLfs},
    {"engine globals, package loader and utf8", OpenEngineGlobals},
};

int RegisterEngineGlobalsStep(lua_State* L)
{
    RegisterNumbersLua(L);
    RegisterGeometryLua(L);
    RegisterGeneralGlobalsLua(L);
    RegisterLocLua(L);
    return 0;
}

int RegisterExportsStep(lua_State* L)
{
    RegisterLuaExports(L);
    RegisterAppExportsLua(L);
    return 0;
}

int RegisterPointBoxStep(lua_State* L)
{
    RegisterPointLua(L);
    RegisterBoxLua(L);
    return 0;
}

int RegisterGameTimeStep(lua_State* L)
{
    RegisterGameTimeLua(L);
    RegisterGameFlowLua(L);
    return 0;
}

int RegisterConstantsStep(lua_State* L)
{
    SetConstInt(L, "ZOK_EDITOR", 1);
    SetConstInt(L, "TCFG_USE_VISIBLE_HEIGHTMAP", 1);
    return 0;
}

// The registration of the script interface, in order.
const Step s_aRegistration[] = {
    {"globals: application general functions", RegisterEngineGlobalsStep},
    {"point and box types", RegisterPointBoxStep},
    {"object-flag constants", RegisterObjectFlagConstantsLua},
    {"UIL and the script interface renderer", nullptr},
    {"globals: attached-sound functions and constants", RegisterSoundGlobalsLua},
    {"globals: application exports, Utf8, folder queries, blend and primitive constants", RegisterExportsStep},
    {"globals: EnumVars, Touch, GetVar, SetVar", RegistrationStep<RegisterLuaVarsLua>},
    {"game: timing and state queries", RegisterGameTimeStep},
    {"game: sound functions", RegisterSoundGameLua},
    {"game: application exports", RegistrationStep<RegisterAppGameLua>},
    {"game: object placement, g_CObjectFuncs and constants", RegistrationStep<RegisterLuaGameObject>},
    {"terrain", RegistrationStep<RegisterTerrainLua>},
    {"game: realm functions", RegistrationStep<RegisterRealmLua>},
    {"game: object queries", RegistrationStep<RegisterQueryLua>},
    {"XInput", RegistrationStep<RegisterXInputLua>},
    {"globals: debugger functions", RegistrationStep<RegisterDebuggerLua>},
    {"globals: backtrace functions", RegistrationStep<RegisterBacktraceLua>},
    {"game: key-binding functions", nullptr},
    {"metatable ZOK.grid", RegistrationStep<RegisterFloatGridLua>},
    {"camera tables", nullptr},
    {"globals: screenshot and render statistics, DSG", nullptr},
    {"DTM", nullptr},
    {"terminal", RegistrationStep<RegisterTerminalLua>},
    {"globals: hot-reload functions", nullptr},
    {"metatable ZOK.BounceController and its game functions", RegisterBounceControllerLua},
    {"game: DetectShores", RegistrationStep<RegisterShoresLua>},
    {"const.ZOK_EDITOR and const.TCFG_USE_VISIBLE_HEIGHTMAP", RegisterConstantsStep},
    {"pf and its state constants", RegisterPathfindingLua},
    {"globals: collision functions", RegisterCollisionFunctions},
    {"Network, Compress, Decompress, IsCompressed", RegisterNetworkLua},
    {"zad", nullptr},
    {"editor and its brush tables", EDIT::RegisterLua},
    {"pluto", OpenPlutoLib},
};
// Adding or removing a row means changing this count as well.
static_assert(sizeof(s_aRegistration) / sizeof(s_aRegistration[0]) == 33);

// Creates the persistence permanents tables between the two start-up
// scripts: the save and load tables of the script-state persistence.
const Step s_CreatePermanents = {"persistence permanents tables", InitPlutoPermanents};

// Functions other libraries add to a step, run after the step's own.
std::vector<std::pair<const Step*, lua_CFunction>>& AddedSteps()
{
    static std::vector<std::pair<const Step*, lua_CFunction>> s_Added;
    return s_Added;
}

void RunStep(lua_State* L, const Step& step)
{
    if (step.m_pfnOpen) {
        // Lua's library openers must be called through Lua, not as plain C functions. lua_call
        // gives no protection, so an error in a step run outside a protected call ends in
        // LuaPanic.
        lua_pushcfunction(L, step.m_pfnOpen);
        lua_call(L, 0, 0);
    }
    // Runs even when the step has no function of its own, so an empty row still fixes the place of
    // added functions in the order. A function called here must not add steps itself, since a
    // growing vector would invalidate this loop.
    for (const auto& [pStep, pfn] : AddedSteps()) {
        if (pStep != &step)
            continue;
        lua_pushcfunction(L, pfn);
        lua_call(L, 0, 0);
    }
}

// Text of an error value: a string or number as text; other values by type.
void ErrorValueText(lua_State* L, int nIndex, std::string& out)
{
    if (lua_type(L, nIndex) == LUA_TSTRING || lua_type(L, nIndex) == LUA_TNUMBER) {
        size_t n = 0;
        // Works on a copy, because lua_tolstring turns a number in its slot into a string.
        lua_pushvalue(L, nIndex);
        const char* sz = lua_tolstring(L, -1, &n);
        out.assign(sz, n);
        lua_pop(L, 1);
        return;
    }
    ZUB::FormatString(out, "(error object is a %s value)", luaL_typename(L, nIndex));
}

void LogUnreadableScript(const char* szPath)
{
    // The error text is that of the last failure, so this has to be called right after the call
    // that failed.
    const char* szReason = ZUB::GetLastErrorText();
    ZUB_LOG_ERROR(ZUB::g_dcDebug, "could not read script %s: %s", szPath,
                  szReason && *szReason ? szReason : "unknown error");
}

// The first error of the start-up scripts, kept while they run.
bool s_bInStartupScripts = false;
std::string s_StartupScriptError;

void ShowScriptError(lua_State* L)
{
    std::string text;
    ErrorValueText(L, -1, text);
    ConsoleLogError(text.c_str());
    // Keeps the first line of the first error: "x.lua:3: bad\nmore" is stored as "x.lua:3: bad".
    // Without a line break, find returns npos and substr keeps the whole text.
    if (s_bInStartupScripts && s_StartupScriptError.empty())
        s_StartupScriptError = text.substr(0, text.find('\n'));
}

} // namespace

lua_State* CreateLuaState()
{
    if (!HasConfigKey("Engine", "LuaMemory")) {
        ZUB::SetError(g_szLuaStateError, "config.ini has no usable [Engine] section: LuaMemory is missing");
        ZUB_LOG_ERROR(ZUB::g_dcDebug, "%s", ZUB::GetLastErrorText());
        return nullptr;
    }
    return CreateLuaStateWithHeap(GetConfigInt("Engine", "LuaMemory"));
}

// The heap never grows afterwards, so nMegabytes is the limit for everything scripts allocate
// through Lua. Each failure sets the error text and returns null.
lua_State* CreateLuaStateWithHeap(int nMegabytes)
{
    if (nMegabytes <= 0 || nMegabytes > kMaxLuaMemoryMB) {
        ZUB::SetError(g_szLuaStateError, "[Engine] LuaMemory must be 1 to %d megabytes, found %d", kMaxLuaMemoryMB,
                      nMegabytes);
        ZUB_LOG_ERROR(ZUB::g_dcDebug, "%s", ZUB::GetLastErrorText());
        return nullptr;
    }
    if (s_pHeapBlock) {
        ZUB::SetError(g_szLuaStateError, "the Lua state already exists");
        return nullptr;
    }
    // Widened before the shift: 64 megabytes give 64 << 20 = 67108864 bytes.
    const size_t nBytes = static_cast<size_t>(nMegabytes) << 20;
    s_nHeapMB = nMegabytes;
    s_pHeapBlock = ZUB::EnsureAllocator()->Alloc(nBytes);
    s_pHeapPool = s_pHeapBlock ? ZUB::tlsf_create(s_pHeapBlock, nBytes) : nullptr;
    if (!s_pHeapPool) {
        ZUB::g_pAllocator->Free(s_pHeapBlock);
        s_pHeapBlock = nullptr;
        ZUB::SetError(g_szLuaStateError, "cannot allocate the Lua heap of %d megabytes", nMegabytes);
        ZUB_LOG_ERROR(ZUB::g_dcDebug, "%s", ZUB::GetLastErrorText());
        return nullptr;
    }

    // Made before lua_newstate, so that the state's first allocations are counted. It is null when
    // memory is short, and LuaAlloc then skips the counting.
    if (s_nLiveStates++ == 0)
        s_pStatsSender = new (std::nothrow) CLuaStatsSender;

    lua_State* L = lua_newstate(LuaAlloc, nullptr);
    if (!L) {
        // g_L is still null, so this releases only the heap and the statistics. The error is set
        // afterwards so that the clean-up cannot replace it.
        CloseLuaState();
        ZUB::SetError(g_szLuaStateError, "the Lua heap cannot hold the state");
        return nullptr;
    }
    g_L = L;
    lua_atpanic(L, LuaPanic);
    // The order matters: luaopen_base makes the coroutine table before the coroutine step runs,
    // and the debug library is open before the watchdog guards.
    for (const Step& lib : s_aLibraries)
        RunStep(L, lib);

    // Makes the first require of "socket.core" call OpenSocketCore instead of searching for a
    // file. The package library must be open by now.
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "preload");
    lua_pushcfunction(L, OpenSocketCore);
    lua_setfield(L, -2, "socket.core");
    lua_pop(L, 2);

    // With a pause of 100 the collector starts a new cycle without waiting for memory to grow,
    // which keeps garbage low in a heap of fixed size.
    lua_gc(L, LUA_GCSETPAUSE, 100);
    return L;
}

void CloseLuaState()
{
    // lua_close frees the objects through LuaAlloc, which needs the pool and updates the
    // statistics, so both are released only after it.
    if (g_L)
        lua_close(g_L);
    g_L = nullptr;
    if (s_pHeapBlock)
        ZUB::g_pAllocator->Free(s_pHeapBlock);
    s_pHeapBlock = nullptr;
    s_pHeapPool = nullptr;
    if (s_nLiveStates > 0 && --s_nLiveStates == 0) {
        delete s_pStatsSender;
        s_pStatsSender = nullptr;
    }
}

CLuaStatsSender* GetLuaStatsSender() { return s_pStatsSender; }

// Lua's allocator: size 0 frees, a null block allocates, anything else resizes. When the pool is
// full it returns null without touching the counts, and Lua raises a memory error.
void* LuaAlloc(void*, void* pBlock, size_t nOldSize, size_t nNewSize)
{
    CLuaStatsSender* pStats = s_pStatsSender;
    if (nNewSize == 0) {
        ZUB::TlsfFree(s_pHeapPool, pBlock);
        if (pStats)
            pStats->m_nBytesInUse -= static_cast<int>(nOldSize);
        return nullptr;
    }
    // Lua relies on shrinking never failing, which returning the same block ensures. Going from
    // 100 to 40 bytes takes 60 off the count; growing later from 40 to 80 goes through TlsfRealloc
    // and adds 40.
    if (pBlock && nNewSize <= nOldSize) {
        // Blocks never shrink; Lua counts the block at its new size.
        if (pStats)
            pStats->m_nBytesInUse -= static_cast<int>(nOldSize - nNewSize);
        return pBlock;
    }
    void* p = pBlock ? ZUB::TlsfRealloc(s_pHeapPool, pBlock, nNewSize) : ZUB::TlsfMalloc(s_pHeapPool, nNewSize);
    if (p && pStats) {
        ++pStats->m_nAllocations;
        pStats->m_nBytesInUse += static_cast<int>(nNewSize - (pBlock ? nOldSize : 0));
        if (pStats->m_nBytesInUse > pStats->m_nPeakBytes)
            pStats->m_nPeakBytes = pStats->m_nBytesInUse;
    }
    return p;
}

// Lua calls this for an error outside any protected call and exits the program once it returns, so
// this is the last chance to log the cause.
int LuaPanic(lua_State* L)
{
    if (ZUB::g_dcDebug.m_bEnabled) {
        std::string text;
        ErrorValueText(L, -1, text);
        ZUB_LOG_INFO(ZUB::g_dcDebug, "Error while executing Lua code from C++: %s", text.c_str());
        DumpLuaStack(L, 1);
    }
    return 0;
}

// On success the script's return values, however many, stay on the stack for the caller to drop.
// After a load or run error the message stays only if bPopErrorMessage is false. A file that
// cannot be opened or read leaves nothing there.
bool RunLuaFile(const char* szPath, const char* szEnvTable, bool bPopErrorMessage)
{
    lua_State* L = g_L;
    if (!L || !szPath)
        return false;
    // Only the file lookup uses the lower-case name; the chunk name and the log keep the path as
    // given.
    const std::string lower = ZUB::ToLower(szPath);
    ZUB::RCPtr<ZUB::IBlock> pBlock;
    if (ZUB::ErrorCategory err = ZUB::FS::Open(pBlock, lower.c_str(), kOpenReadShared)) {
        // A missing script is normal; one that is there but cannot be
        // opened (a damaged pack) is logged, still without a console line.
        if (err != ZUB::g_szFileNotFound && err != ZUB::g_szPathNotFound)
            LogUnreadableScript(szPath);
        return false;
    }
    if (!pBlock)
        return false;
    const uint32_t nSize = pBlock->GetSize();
    // The extra byte holds the closing zero and keeps the buffer from being empty when the file
    // is.
    std::vector<char> buffer(static_cast<size_t>(nSize) + 1);
    if (pBlock->Read(0, buffer.data(), nSize)) {
        LogUnreadableScript(szPath);
        return false;
    }
    buffer[nSize] = 0;

    int rc = luaL_loadbuffer(L, buffer.data(), nSize, szPath);
    // lua_setfenv pops the table and makes it the environment of the chunk below it. When
    // szEnvTable does not name a table, the value is popped and the script runs with the ordinary
    // globals.
    if (rc == 0 && szEnvTable) {
        lua_getglobal(L, szEnvTable);
        if (lua_istable(L, -1))
            lua_setfenv(L, -2);
        else
            lua_pop(L, 1);
    }
    if (rc == 0)
        rc = lua_pcall(L, 0, LUA_MULTRET, 0);
    if (rc != 0) {
        ShowScriptError(L);
        if (bPopErrorMessage)
            lua_pop(L, 1);
        return false;
    }
    return true;
}

// The text is also the chunk name, so error messages quote it. Results are dropped, and the stack
// ends as it began whether the call works or not.
bool RunLuaString(lua_State* L, const char* szText)
{
    int rc = luaL_loadbuffer(L, szText, std::strlen(szText), szText);
    if (rc == 0)
        rc = lua_pcall(L, 0, 0, 0);
    if (rc != 0) {
        ShowScriptError(L);
        lua_pop(L, 1);
        return false;
    }
    return true;
}

void PushErrorHandler(lua_State* L, const char* szName)
{
    // lua_rawget bypasses metamethods of the globals table, so a missing handler gives nil and
    // cannot raise. One value is pushed in either case.
    lua_pushstring(L, szName);
    lua_rawget(L, LUA_GLOBALSINDEX);
    if (lua_isfunction(L, -1))
        GuardMessageHandler(L, -1);
}

void PushGlobalFunction(lua_State* L, const char* szTable, const char* szFunction)
{
    if (!szTable) {
        lua_getglobal(L, szFunction);
        return;
    }
    lua_getglobal(L, szTable);
    // Indexing nil here would raise outside any protected call and end the
    // program; a missing table yields nil, which the caller's pcall reports.
    if (lua_isnil(L, -1))
        return;
    // The table is removed from under the function, so that this path leaves one value like the
    // others.
    lua_getfield(L, -1, szFunction);
    lua_remove(L, -2);
}

int CallLuaIntFunction(const char* szTable, const char* szFunction, int& nResult)
{
    lua_State* L = g_L;
    PushErrorHandler(L, "__pcall_error_handler");
    const int nHandler = lua_isnil(L, -1) ? 0 : lua_gettop(L);
    PushGlobalFunction(L, szTable, szFunction);
    lua_pcall(L, 0, 1, nHandler);
    int nValue = 0;
    GetArg(L, -1, nValue);
    // Removes the handler, or the nil in its place, and the one value lua_pcall leaves, which is
    // either the result or the error message.
    lua_pop(L, 2);
    nResult = nValue;
    return nValue;
}

// szWhat must equal a registration step's text exactly. Functions added to one step run in the
// order they were added; adding the same pair again succeeds but does not make it run twice.
bool AddRegistrationStep(const char* szWhat, lua_CFunction pfnOpen)
{
    for (const Step& step : s_aRegistration) {
        if (std::strcmp(step.m_szWhat, szWhat) != 0)
            continue;
        for (const auto& added : AddedSteps())
            if (added.first == &step && added.second == pfnOpen)
                return true;
        AddedSteps().emplace_back(&step, pfnOpen);
        return true;
    }
    // A misspelt step would leave its functions out of every script state
    // without a word: say so where the programmer looks.
    ZUB_LOG_ERROR(ZUB::g_dcDebug, "AddRegistrationStep: no registration step named '%s'", szWhat);
    return false;
}

bool RegisterEngineLua()
{
    lua_State* L = g_L;
    lua_checkstack(L, 256);
    const int nTop = lua_gettop(L);
    for (const Step& step : s_aRegistration)
        RunStep(L, step);
    s_StartupScriptError.clear();
    s_bInStartupScripts = true;
    // The result is ignored and only autorun.lua decides the return value, so an error here shows
    // up in GetStartupScriptError even when this method returns true.
    RunLuaFile("Data/ZOK/Global/pre_autorun.lua", nullptr, true);
    RunStep(L, s_CreatePermanents);
    // Drops whatever pre_autorun.lua returned, which RunLuaFile leaves on the stack.
    lua_settop(L, nTop);
    const bool bOk = RunLuaFile("Data/ZOK/Global/autorun.lua", nullptr, true);
    s_bInStartupScripts = false;
    return bOk;
}

const std::string& GetStartupScriptError() { return s_StartupScriptError; }

int CLuaStatsSender::GetStats(float fElapsedSeconds, void*, int nFrameCount, char* szBuffer, int nBufferSize)
{
    if (nFrameCount <= 0)
        return 0;
    const float fRate = static_cast<float>(m_nAllocations) / fElapsedSeconds;
    // Starting again from zero makes each report cover the time since the one before.
    m_nAllocations = 0;
    if (m_nLimitMB < 0)
        m_nLimitMB = s_nHeapMB;
    int n = std::snprintf(szBuffer, static_cast<size_t>(nBufferSize),
                          "Lua memory: %dK of %dK (%dK peak), %0.2f allocations per second\n", m_nBytesInUse / 1024,
                          m_nLimitMB * 1024, m_nPeakBytes / 1024, static_cast<double>(fRate));
    // snprintf returns the length the full text needs, so nBufferSize or more means it was cut: 90
    // characters for a buffer of 64 return 64.
    return (n < 0 || n >= nBufferSize) ? nBufferSize : n;
}

} // namespace ZOK
