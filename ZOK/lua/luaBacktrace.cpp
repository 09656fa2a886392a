// Backtraces, stack dumps, the line trace and the debugger interface; see
// luaBacktrace.h.
#include "ZOK/lua/luaBacktrace.h"

#include "ZOK/lua/luaWatchdog.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Platform/ptDebugOutput.h"
#include "ZOK/app/appConsole.h"
#include "ZOK/lua/luaBase.h"
#include "ZUB/core/crDebug.h"
#include "ZUB/core/crString.h"
#include "ZUB/fs/fsEnginePath.h"
#include "ZUB/fs/fsFileSystem.h"

namespace ZOK {

// Keeps a ring of the script lines last run and turns it, or the live Lua stack, into text for the
// console, the log, the debugger output or a script. Lines enter through RecordLuaLine;
// PrintLuaLines reads them back, looks up each line's text in its file at the first print and
// hands it to a callback that picks the destination. The breakpoint and stepping functions only
// set shared state, which DebuggerHook tests at line events. These pointers are null until
// RegisterBacktraceLua runs, so callers must test them first.
void (*g_pfnPrintLuaLinesToDebugger)(int n) = nullptr;
const char* (*g_pfnGetLastLuaLine)() = nullptr;
void (*g_pfnLuaPrintErrorInfo)() = nullptr;
void (*g_pfnLogLuaStackValues)(lua_State* L) = nullptr;

namespace {

constexpr int kTraceSize = 1000;
constexpr uint32_t kBacktraceOpenFlags = 17;

struct TraceEntry {
    // A shared copy of Lua's source name: consecutive lines of one function
    // share it, and it outlives the function.
    std::shared_ptr<const std::string> m_pSource;
    int m_nLine = 0;
    std::string m_sText; // made when first printed
};

// m_nNext is the slot the next line goes to, 0 to 999, and m_nCount stops growing at 1000. Once
// the ring is full, the slot at m_nNext holds the oldest line, and the next record overwrites it.
struct LineTrace {
    TraceEntry m_aEntries[kTraceSize];
    int m_nNext = 0;
    int m_nCount = 0;
};

// The trace, the shared result text and the breakpoint table are made on
// first use, after the global allocator exists, so that they are destroyed
// at exit before it.
LineTrace& LuaLineTrace()
{
    static LineTrace s_Trace;
    return s_Trace;
}

// GetLastLine and LuaBacktraceDump share this buffer and clear it before use, so the text of one
// call lasts only until the next.
std::string& ResultText()
{
    static std::string s_sText;
    return s_sText;
}

// Keyed by line number first, so that DebuggerHook can dismiss a line without a breakpoint by an
// integer lookup before it asks Lua for the source name. The names are held in lower case.
std::unordered_map<int, std::unordered_set<std::string>>& DebuggerBreakpoints()
{
    static std::unordered_map<int, std::unordered_set<std::string>> s_Breakpoints;
    return s_Breakpoints;
}

bool s_bDumping = false;

// Stepping state of the script debugger.
int s_nStepMode = 0; // 0 none, 1 step into, 2 step over, 3 step out
lua_State* s_pStepThread = nullptr;
// Calls minus returns on s_pStepThread since a step over or step out was requested: 0 is the
// function it began in, above 0 one called from there, below 0 a caller.
int s_nStepDepth = 0;

std::string ResolvedSource(const char* szShortSource)
{
    const char* szSource = std::strcmp(szShortSource, "[C]") == 0 ? "C function caller" : szShortSource;
    char szPath[1024];
    return ZUB::Debug::ResolveSourcePath(szSource, szPath, sizeof szPath);
}

// Looks for part of the name, so the folders in front do not matter. PrintLuaLines leaves these
// lines out, though they still take up slots in the ring.
bool IsLibraryScript(const std::string& source)
{
    return source.find("network/network.lua") != std::string::npos ||
           source.find("global/lualib.lua") != std::string::npos ||
           source.find("global/luathread.lua") != std::string::npos;
}

// The lines of one file, read once per print for consecutive entries.
struct FileLines {
    std::string m_sName;
    std::string m_sNativePath;
    std::string m_sText;
    std::vector<std::pair<size_t, size_t>> m_aLines; // offset, length
    std::string m_sError; // set when the file could not be opened or read

    // On failure m_sError is set and no lines are kept. The name is stored before the file is
    // opened, so the next entry of the same file in this print reuses the error instead of trying
    // again.
    void Load(const std::string& name, int nLine)
    {
        m_sName = name;
        m_sText.clear();
        m_aLines.clear();
        m_sError.clear();
        m_sNativePath = name;
        ZUB::FS::GetMetadataString(name.c_str(), ZUB::InternedStr("OSPath"), m_sNativePath);
        ZUB::RCPtr<ZUB::IBlock> pBlock;
        if (ZUB::FS::Open(pBlock, name.c_str(), kBacktraceOpenFlags) || !pBlock) {
            ZUB::FormatString(m_sError, "%s: [File open error]", m_sNativePath.c_str());
            return;
        }
        const uint32_t nSize = pBlock->GetSize();
        m_sText.resize(nSize);
        if (pBlock->Read(0, m_sText.data(), nSize)) {
            ZUB::FormatString(m_sError, "%s(%d): [File read error]", m_sNativePath.c_str(), nLine);
            m_sText.clear();
            return;
        }
        // Splits the text into offset and length pairs without the line endings. "a\r\nb" gives
        // (0, 1) and (3, 1). For "a\n" the search goes on at offset 2, the end of the text, and
        // adds no empty last line.
        size_t nStart = 0;
        while (nStart <= m_sText.size()) {
            size_t nEnd = m_sText.find('\n', nStart);
            if (nEnd == std::string::npos) {
                if (nStart < m_sText.size())
                    m_aLines.emplace_back(nStart, m_sText.size() - nStart);
                break;
            }
            size_t nLength = nEnd - nStart;
            if (nLength > 0 && m_sText[nEnd - 1] == '\r')
                --nLength;
            m_aLines.emplace_back(nStart, nLength);
            nStart = nEnd + 1;
        }
    }
};

// Error texts are cached like line texts, so an entry keeps what its first print found until its
// slot is reused or the trace is cleared.
void MakeEntryText(TraceEntry& entry, FileLines& file)
{
    const std::string& source = *entry.m_pSource;
    // Lua marks a chunk loaded from a file with a leading @; any other name is taken as the source
    // text itself.
    if (source.empty() || source[0] != '@') {
        entry.m_sText = "[Inline source] " + source;
        return;
    }
    const std::string name = source.substr(1);
    // A chunk's name is the script's to give (loadstring's second argument):
    // only a file inside the game's folders is read for its lines.
    if (ZUB::CheckEnginePath(std::string_view(name))) {
        ZUB::FormatString(entry.m_sText, "%s(%d): [Path refused]", name.c_str(), entry.m_nLine);
        return;
    }
    if (name != file.m_sName)
        file.Load(name, entry.m_nLine);
    if (!file.m_sError.empty()) {
        // A read error names the line; remake it for this entry.
        if (file.m_sError.find("[File read error]") != std::string::npos)
            ZUB::FormatString(entry.m_sText, "%s(%d): [File read error]", file.m_sNativePath.c_str(), entry.m_nLine);
        else
            entry.m_sText = file.m_sError;
        return;
    }
    // Lines count from 1. The number can lie past the end when the file was changed after Lua
    // loaded it.
    if (entry.m_nLine < 1 || entry.m_nLine > static_cast<int>(file.m_aLines.size())) {
        ZUB::FormatString(entry.m_sText, "%s(%d): [Line number outside of file range]", file.m_sNativePath.c_str(),
                          entry.m_nLine);
        return;
    }
    const auto& [nOffset, nLength] = file.m_aLines[static_cast<size_t>(entry.m_nLine - 1)];
    ZUB::FormatString(entry.m_sText, "%s(%d): %s", file.m_sNativePath.c_str(), entry.m_nLine,
                      file.m_sText.substr(nOffset, nLength).c_str());
}

void LineToDebugger(const char* szLine)
{
    Platform::DebugOutput(szLine);
    Platform::DebugOutput("\n");
}

void LineToResult(const char* szLine)
{
    ResultText() += szLine;
    ResultText() += "\n";
}

void LineToLog(const char* szLine) { ZUB_LOG_INFO(ZUB::g_dcDebug, "%s", szLine); }

void PrintLinesToDebugger(int n) { PrintLuaLines(n, LineToDebugger); }

// The callback assigns instead of appending, as one line without a line break is wanted. The
// result is empty when nothing is recorded or the last line belongs to a library script, and the
// pointer holds only until ResultText changes again.
const char* GetLastLine()
{
    ResultText().clear();
    PrintLuaLines(1, [](const char* szLine) { ResultText() = szLine; });
    return ResultText().c_str();
}

// Argument i as a string without reporting; null for any other type.
const char* OptionalString(lua_State* L, int i) { return lua_type(L, i) == LUA_TSTRING ? lua_tostring(L, i) : nullptr; }

int LuaLineDebugHook(lua_State* L)
{
    const char* szEvent = OptionalString(L, 2);
    const char* szMask = OptionalString(L, 4);
    if (!szEvent || !szMask)
        return 0;
    char cLetter = 0;
    if (std::strcmp(szEvent, "line") == 0) {
        lua_Debug ar;
        // Level 0 is this C function and level 1 the script hook that called it, so level 2 is the
        // function that was running when the hook fired. Its line is recorded whatever the mask
        // says.
        if (lua_getstack(L, 2, &ar) && lua_getinfo(L, "Sl", &ar)) {
            if (ar.currentline == 161 && std::strcmp(ar.source, "@data/zok/external/remdebug/engine.lua") == 0 &&
                lua_getstack(L, 4, &ar))
                lua_getinfo(L, "Sl", &ar);
            RecordLuaLine(ar.source, ar.currentline);
        }
        cLetter = 'l';
    } else if (std::strcmp(szEvent, "call") == 0) {
        cLetter = 'c';
    } else if (std::strcmp(szEvent, "return") == 0 || std::strcmp(szEvent, "tail return") == 0) {
        cLetter = 'r';
    }
    // The test of cLetter comes before strchr, which would find a zero letter at the end of any
    // mask.
    if (lua_isfunction(L, 1) && cLetter && std::strchr(szMask, cLetter)) {
        // Exactly four arguments must have been passed: with the mask removed, the stack holds the
        // function followed by its two arguments.
        lua_remove(L, 4);
        lua_call(L, 2, 0);
    }
    return 0;
}

int LuaBacktrace(lua_State* L)
{
    int n = 0;
    LuaArgs args = GetArgs(L, n);
    if (args.error) {
        LuaReportError(L, args.error);
        return 0;
    }
    PrintLuaLines(n, LineToDebugger);
    return 0;
}

int LuaBacktraceDump(lua_State* L)
{
    int n = 0;
    LuaArgs args = GetArgs(L, n);
    if (args.error) {
        LuaReportError(L, args.error);
        return 0;
    }
    ResultText().clear();
    PrintLuaLines(n, LineToResult);
    lua_pushlstring(L, ResultText().data(), ResultText().size());
    return 1;
}

const luaL_Reg s_aBacktraceFunctions[] = {
    {"LuaLineDebugHook", LuaLineDebugHook},
    {"LuaBacktrace", LuaBacktrace},
    {"LuaBacktraceDump", LuaBacktraceDump},
    {nullptr, nullptr},
};

int DebuggerSetHook(lua_State* L)
{
    lua_State* pThread = L;
    if (lua_gettop(L) == 1) {
        if (!lua_isthread(L, 1)) {
            LuaReportError(L, "Invalid parameter (thread expected)");
            return 0;
        }
        pThread = lua_tothread(L, 1);
    }
    // Call and return events are needed besides lines, because stepping over and out relies on the
    // depth they keep.
    SetThreadHook(pThread, DebuggerHook, LUA_MASKCALL | LUA_MASKRET | LUA_MASKLINE, 0, true);
    return 0;
}

int DebuggerStep(lua_State* L)
{
    const char* szMode = nullptr;
    LuaArgs args = GetArgs(L, szMode);
    if (args.error) {
        LuaReportError(L, args.error);
        return PushBool(L, false);
    }
    if (ZUB::StrNICmp(szMode, "step over", 10) == 0) {
        s_nStepMode = 2;
        // Depth counts from here: stepping over stops at a line at depth 0 or below, stepping out
        // only below 0. Stepping into ignores the depth and so does not reset it.
        s_nStepDepth = 0;
    } else if (ZUB::StrNICmp(szMode, "step into", 10) == 0) {
        s_nStepMode = 1;
    } else if (ZUB::StrNICmp(szMode, "step out", 9) == 0) {
        s_nStepMode = 3;
        s_nStepDepth = 0;
    } else {
        return 0;
    }
    s_pStepThread = L;
    return 0;
}

int DebuggerAddBreakpoint(lua_State* L)
{
    const char* szSource = nullptr;
    int nLine = 0;
    LuaArgs args = GetArgs(L, szSource, nLine);
    if (args.error) {
        LuaReportError(L, args.error);
        return PushBool(L, false);
    }
    // The name must have the form of lua_Debug's short_src, which DebuggerHook compares in lower
    // case. Adding the same place twice changes nothing.
    DebuggerBreakpoints()[nLine].insert(ZUB::ToLower(szSource));
    return 0;
}

int DebuggerClearBreakpoints(lua_State*)
{
    DebuggerBreakpoints().clear();
    return 0;
}

const luaL_Reg s_aDebuggerFunctions[] = {
    {"DebuggerSetHook", DebuggerSetHook},
    {"DebuggerStep", DebuggerStep},
    {"DebuggerAddBreakpoint", DebuggerAddBreakpoint},
    {"DebuggerClearBreakpoints", DebuggerClearBreakpoints},
    {nullptr, nullptr},
};

// szFormat is a plain prefix, not a format. The joined text is passed as an argument, so percent
// signs in script strings are printed as they are.
void LogLine(const char* szFormat, const std::string& a)
{
    ZUB_LOG_INFO(ZUB::g_dcDebug, "%s", (std::string() + szFormat + a).c_str());
}

} // namespace

void PrintLuaCallStack(lua_State* L, int nLevel)
{
    lua_Debug ar;
    for (int i = nLevel; lua_getstack(L, i, &ar); ++i) {
        lua_getinfo(L, "Sl", &ar);
        std::string line;
        ZUB::FormatString(line, "%s(%d)", ResolvedSource(ar.short_src).c_str(), ar.currentline);
        ConsoleEcho(line.c_str());
        ZUB_LOG_INFO(ZUB::g_dcDebug, "%s", line.c_str());
    }
}

std::string GetLuaCallStack(lua_State* L, int nLevel)
{
    std::string text;
    lua_Debug ar;
    for (int i = nLevel; lua_getstack(L, i, &ar); ++i) {
        lua_getinfo(L, "Sl", &ar);
        std::string line;
        ZUB::FormatString(line, "%s(%d)\n", ResolvedSource(ar.short_src).c_str(), ar.currentline);
        text += line;
    }
    return text;
}

void DumpLuaStack(lua_State* L, int nLevel)
{
    if (s_bDumping)
        return;
    s_bDumping = true;
    ConsoleLogError("--- Called from : ---");
    PrintLuaCallStack(L, nLevel);
    ConsoleLogError("--- End of stack dump ---");
    ConsoleLogError("\n");
    s_bDumping = false;
}

void RecordLuaLine(const char* szSource, int nLine)
{
    LineTrace& trace = LuaLineTrace();
    // Reuse the previous entry's copy while the source stays the same (the
    // common case: many lines of one function in a row).
    const int nPrevious = (trace.m_nNext + kTraceSize - 1) % kTraceSize;
    // With m_nNext at 0 the previous slot is (0 + 999) % 1000 = 999. In an empty ring that slot
    // has no source, so a new copy is made.
    std::shared_ptr<const std::string> pSource = trace.m_aEntries[nPrevious].m_pSource;
    if (!pSource || *pSource != szSource)
        pSource = std::make_shared<const std::string>(szSource ? szSource : "");
    TraceEntry& entry = trace.m_aEntries[trace.m_nNext];
    entry.m_pSource = std::move(pSource);
    entry.m_nLine = nLine;
    // The slot may still hold the text of an older line; emptying it makes the next print look the
    // new line up.
    entry.m_sText.clear();
    if (trace.m_nCount < kTraceSize)
        ++trace.m_nCount;
    trace.m_nNext = (trace.m_nNext + 1) % kTraceSize;
}

void ClearLuaLines()
{
    for (TraceEntry& entry : LuaLineTrace().m_aEntries)
        entry = TraceEntry();
    LuaLineTrace().m_nNext = 0;
    LuaLineTrace().m_nCount = 0;
}

void PrintLuaLines(int n, void (*pfnCallback)(const char* szLine))
{
    LineTrace& trace = LuaLineTrace();
    if (trace.m_nCount == 0)
        return;
    if (n < 1)
        n = 1;
    if (n > trace.m_nCount)
        n = trace.m_nCount;
    FileLines file;
    // Counts back from m_nNext: with m_nNext at 3 and i at 5 the slot is (3 - 5 + 1000) % 1000 =
    // 998. As i is at most m_nCount, no slot that was never filled is reached.
    for (int i = n; i >= 1; --i) {
        TraceEntry& entry = trace.m_aEntries[(trace.m_nNext - i + kTraceSize) % kTraceSize];
        // Lines skipped here still count towards n, so the callback may get fewer than n.
        if (!entry.m_pSource || IsLibraryScript(*entry.m_pSource))
            continue;
        if (entry.m_sText.empty())
            MakeEntryText(entry, file);
        pfnCallback(entry.m_sText.c_str());
    }
}

void LuaPrintErrorInfo()
{
    if (!ZUB::g_dcDebug.m_bEnabled)
        return;
    // No game session exists in this program yet, so there is no realm folder
    // to name.
    ZUB_LOG_INFO(ZUB::g_dcDebug, "%s", "\r\nRealm folder:\r\n(no game session started?)");
    PrintLuaLines(LuaLineTrace().m_nCount, LineToLog);
}

// Logs a table's keys and values one level deeper, both under the same counter. Apart from the
// names skipped below, a table that contains itself is stopped only by the depth limit: depth 9 is
// still shown, depth 10 gives the too-deep line.
void DumpLuaValue(lua_State* L, int nIndex, int nDepth, int nCounter)
{
    const std::string indent(static_cast<size_t>(nDepth), '\t');
    if (nDepth > 9) {
        LogLine(indent.c_str(), " -- STACK TOO DEEP --");
        return;
    }
    std::string prefix;
    ZUB::FormatString(prefix, "%s#%d ", indent.c_str(), nCounter);
    // Makes a relative index absolute, because the table walk below pushes values: with 5 values
    // on the stack, -2 becomes 5 + 1 - 2 = 4. Pseudo-indices such as the registry stay as they
    // are.
    if (nIndex < 0 && nIndex > LUA_REGISTRYINDEX)
        nIndex = lua_gettop(L) + 1 + nIndex;
    const int nType = lua_type(L, nIndex);
    std::string text;
    switch (nType) {
    case LUA_TNIL:
        text = "Nil";
        break;
    case LUA_TBOOLEAN:
        text = lua_toboolean(L, nIndex) ? "Bool true" : "Bool false";
        break;
    case LUA_TNUMBER:
        // lua_tointeger leaves the value unchanged. lua_tolstring would turn the number in its
        // slot into a string, which confuses lua_next when that slot is the key of the table being
        // walked.
        ZUB::FormatString(text, "Number %d", static_cast<int>(lua_tointeger(L, nIndex)));
        break;
    case LUA_TSTRING: {
        size_t n = 0;
        const char* sz = lua_tolstring(L, nIndex, &n);
        if (n == 0)
            text = "String (0) ''";
        else
            ZUB::FormatString(text, "String (%d) '%s'", static_cast<int>(n), sz);
        break;
    }
    case LUA_TFUNCTION:
        text = "Function";
        break;
    case LUA_TUSERDATA:
        // A third coordinate of 0x7FFFFFFF marks a point that has only two.
        if (const void* p = ToUserdataOfType(L, nIndex, kLuaPointMetatableKey)) {
            int32_t xyz[3];
            std::memcpy(xyz, p, sizeof xyz);
            if (xyz[2] == 0x7FFFFFFF)
                ZUB::FormatString(text, "Point2D: (%d, %d)", xyz[0], xyz[1]);
            else
                ZUB::FormatString(text, "Point3D: (%d, %d, %d)", xyz[0], xyz[1], xyz[2]);
        } else {
            text = "Unknown userdata";
        }
        break;
    case LUA_TTABLE: {
        ZUB::FormatString(text, "Table (%d) :", static_cast<int>(lua_objlen(L, nIndex)));
        LogLine(prefix.c_str(), text);
        int k = 1;
        lua_pushnil(L);
        while (lua_next(L, nIndex)) {
            DumpLuaValue(L, -2, nDepth + 1, k);
            const char* szKey = lua_type(L, -2) == LUA_TSTRING ? lua_tostring(L, -2) : nullptr;
            if (szKey && (std::strcmp(szKey, "desktop") == 0 || std::strcmp(szKey, "ui") == 0 ||
                          std::strcmp(szKey, "targets") == 0 || std::strcmp(szKey, "Trigger") == 0))
                LogLine(indent.c_str(), "\t (a known recursive object)");
            else
                DumpLuaValue(L, -1, nDepth + 1, k);
            // Removes the value but keeps the key, from which lua_next continues.
            lua_pop(L, 1);
            ++k;
        }
        return;
    }
    default:
        // Light userdata and threads end up here, shown by their Lua type numbers 2 and 8.
        ZUB::FormatString(text, "Unknown (%d)", nType);
        break;
    }
    LogLine(prefix.c_str(), text);
}

void LogLuaStackValues(lua_State* L)
{
    if (!ZUB::g_dcDebug.m_bEnabled)
        return;
    const int nTop = lua_gettop(L);
    ZUB_LOG_INFO(ZUB::g_dcDebug, "\nLua stack contains %d items:", nTop);
    for (int i = 1; i <= nTop; ++i)
        DumpLuaValue(L, i, 1, i);
}

void RegisterBacktraceLua(lua_State* L)
{
    RegisterLuaFunctions(L, nullptr, s_aBacktraceFunctions);
    g_pfnPrintLuaLinesToDebugger = PrintLinesToDebugger;
    g_pfnGetLastLuaLine = GetLastLine;
    g_pfnLuaPrintErrorInfo = LuaPrintErrorInfo;
    g_pfnLogLuaStackValues = LogLuaStackValues;
}

void RegisterDebuggerLua(lua_State* L) { RegisterLuaFunctions(L, nullptr, s_aDebuggerFunctions); }

void DebuggerHook(lua_State* L, lua_Debug* ar)
{
    switch (ar->event) {
    case LUA_HOOKCALL:
        if (L == s_pStepThread)
            ++s_nStepDepth;
        return;
    case LUA_HOOKRET:
    // A function left through a tail call reports a tail return in place of its own return, so
    // counting both kinds keeps the depth in balance with the calls.
    case LUA_HOOKTAILRET:
        if (L == s_pStepThread)
            --s_nStepDepth;
        return;
    case LUA_HOOKLINE:
        break;
    default:
        return;
    }
    bool bBreak = false;
    // Step into stops at the next line of this thread, wherever it is. Step over lets a called
    // function run through at depth 1 and stops once the depth is back at 0. Step out waits for
    // -1, when the starting function has returned.
    if (L == s_pStepThread)
        bBreak = s_nStepMode == 1 || (s_nStepMode == 2 && s_nStepDepth <= 0) || (s_nStepMode == 3 && s_nStepDepth < 0);
    if (!bBreak) {
        auto it = DebuggerBreakpoints().find(ar->currentline);
        // A line event carries the line number but not the source, which is asked for only when
        // some breakpoint has this number.
        if (it != DebuggerBreakpoints().end() && lua_getinfo(L, "S", ar))
            bBreak = it->second.count(ZUB::ToLower(ar->short_src)) != 0;
    }
    if (!bBreak)
        return;
    // Cleared before Break runs, so that a DebuggerStep called from inside it sets up the next
    // step and is not wiped afterwards. A breakpoint met during a step ends that step too.
    s_nStepMode = 0;
    s_pStepThread = nullptr;
    // Lua switches a thread's hooks off while one of them runs, so the lines Break runs on this
    // thread do not come back here.
    RunLuaString(L, "g_LuaDebugger:Break()");
}

} // namespace ZOK
