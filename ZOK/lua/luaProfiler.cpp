/*
 * Measures where Lua scripts spend their time and writes the result as an HTML page. Call and
 * return hooks push and pop frames on a shadow call stack for each Lua thread; a frame that is
 * popped adds its times to the record of its function. All threads share one clock mark, s_nLast,
 * so each step charges the time since the previous step to one frame. Replacement coroutine
 * functions keep that mark right when control passes between threads. Stop closes the frames still
 * open before the records become report entries, which are sorted and written as two tables.
 */
#include "ZOK/lua/luaProfiler.h"

#include "ZOK/lua/luaWatchdog.h"

#include <sched.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "Platform/ptSystem.h"
#include "ZUB/fs/fsBlockStream.h"
#include "ZUB/fs/fsFileSystem.h"

namespace ZOK {

// Sums for one function over the measurement, in ticks of the performance counter. Local time
// excludes callees, total time includes them; the two maxima are the largest values a single frame
// reached.
struct ProfilerRecord {
    std::string m_Source;
    std::string m_Name;
    int m_nLineDefined;
    uint64_t m_nTotalSum;
    uint64_t m_nLocalSum;
    uint64_t m_nMaxLocal;
    uint64_t m_nMaxTotal;
    uint32_t m_nCalls;
};

// One running call. m_nTotal also receives the total of each callee as that callee leaves, while
// m_nLocal holds only time charged directly to this frame.
struct ProfilerFrame {
    ProfilerRecord* m_pRecord;
    uint64_t m_nTotal;
    uint64_t m_nLocal;
};

struct ProfilerCallStack {
    std::vector<ProfilerFrame> m_Frames;
    // How many frames of m_Frames belong to each record. ProfilerLeave needs it to tell the
    // outermost call of a recursive function from the inner ones.
    std::unordered_map<ProfilerRecord*, int> m_Depth;
};

namespace {

const char* const kThreadsKey = "ZOK.profiler.threads";

bool s_bRunning = false;
// Counter value at the end of the last step, shared by all threads. Code that hands control to
// another thread must settle the time first, or it lands on the wrong frame.
uint64_t s_nLast = 0;
// Records by source key, then by line of definition. Frames hold pointers into the inner maps;
// std::map does not move its nodes on insertion, so these stay valid until the records are
// cleared.
std::map<std::string, std::map<int, ProfilerRecord>> s_Records;
std::map<lua_State*, ProfilerCallStack> s_Stacks;
cpu_set_t s_SavedAffinity;
bool s_bAffinitySaved = false;

uint64_t Now()
{
    return Platform::GetPerformanceCounter();
}

void ProfilerHook(lua_State* L, lua_Debug* ar);

void InstallHook(lua_State* L)
{
    SetThreadHook(L, ProfilerHook, LUA_MASKCALL | LUA_MASKRET, 0, false);
}

// Finds or creates the record of a function. Lua functions are told apart by source and line, so
// one called under several names keeps the first name seen. C functions all report the source
// "=[C]" and line -1, so the name joins the key: "print" gives "=[C]print", a missing name
// "=[C]?".
ProfilerRecord* ProfilerGetRecord(const char* szSource, const char* szName, int nLineDefined)
{
    std::string key = szSource ? szSource : "";
    if (nLineDefined <= 0)
        key += szName ? szName : "?";
    std::map<int, ProfilerRecord>& byLine = s_Records[key];
    auto it = byLine.find(nLineDefined);
    if (it == byLine.end()) {
        ProfilerRecord record{szSource ? szSource : "", szName ? szName : "unknown name", nLineDefined, 0, 0, 0, 0, 0};
        it = byLine.emplace(nLineDefined, std::move(record)).first;
    }
    return &it->second;
}

void PushFrame(ProfilerCallStack& stack, ProfilerRecord* pRecord)
{
    stack.m_Frames.push_back({pRecord, 0, 0});
    ++stack.m_Depth[pRecord];
}

// Frames of the thread's present call chain from nFirstLevel up, outermost
// first, with zero times.
void ProfilerFillCallStack(lua_State* L, ProfilerCallStack& stack, int nFirstLevel)
{
    std::vector<ProfilerRecord*> chain;
    lua_Debug ar;
    for (int nLevel = nFirstLevel; lua_getstack(L, nLevel, &ar); ++nLevel) {
        if (!lua_getinfo(L, "nS", &ar))
            break;
        chain.push_back(ProfilerGetRecord(ar.source, ar.name, ar.linedefined));
    }
    // lua_getstack counts from the innermost call, so the chain is reversed to leave the running
    // function at the back. These frames do not raise m_nCalls, because their entry was not
    // observed.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        PushFrame(stack, *it);
}

// The thread's stack; a new one is filled from nFillLevel (none when
// negative). The thread is anchored in the registry while it has a stack,
// so that stop never reaches a collected thread.
ProfilerCallStack& GetStack(lua_State* L, int nFillLevel)
{
    auto it = s_Stacks.find(L);
    if (it != s_Stacks.end())
        return it->second;
    // The reference stays valid when further threads are added, since the map does not move its
    // elements.
    ProfilerCallStack& stack = s_Stacks[L];
    lua_getfield(L, LUA_REGISTRYINDEX, kThreadsKey);
    if (lua_istable(L, -1)) {
        lua_pushthread(L);
        lua_pushboolean(L, 1);
        lua_rawset(L, -3);
    }
    lua_pop(L, 1);
    if (nFillLevel >= 0)
        ProfilerFillCallStack(L, stack, nFillLevel);
    return stack;
}

void Charge(ProfilerFrame& frame, uint64_t nElapsed)
{
    frame.m_nLocal += nElapsed;
    frame.m_nTotal += nElapsed;
}

// Charges the thread's top frame with the time since the last step.
void Step(lua_State* L)
{
    const uint64_t nNow = Now();
    auto it = s_Stacks.find(L);
    if (it != s_Stacks.end() && !it->second.m_Frames.empty())
        Charge(it->second.m_Frames.back(), nNow - s_nLast);
    // The clock is read a second time so that the work of the profiler itself since nNow is
    // charged to no frame.
    s_nLast = Now();
}

void ProfilerEnter(lua_State* L, const char* szSource, const char* szName, int nLineDefined)
{
    const uint64_t nNow = Now();
    // Level 0 is the function being entered, which is pushed just below; filling from level 1
    // avoids counting it twice.
    ProfilerCallStack& stack = GetStack(L, 1);
    ProfilerRecord* pRecord = ProfilerGetRecord(szSource, szName, nLineDefined);
    PushFrame(stack, pRecord);
    // The time up to this call belongs to the caller, now the last frame but one. The first frame
    // of a thread has no caller to charge.
    if (stack.m_Frames.size() > 1)
        Charge(stack.m_Frames[stack.m_Frames.size() - 2], nNow - s_nLast);
    ++pRecord->m_nCalls;
    s_nLast = Now();
}

void ProfilerLeave(lua_State* L)
{
    const uint64_t nNow = Now();
    // A thread first seen on a return gets an empty stack, as the frame that is leaving was never
    // pushed.
    ProfilerCallStack& stack = GetStack(L, -1);
    if (stack.m_Frames.empty())
        return;
    ProfilerFrame frame = stack.m_Frames.back();
    Charge(frame, nNow - s_nLast);
    ProfilerRecord* pRecord = frame.m_pRecord;
    pRecord->m_nMaxLocal = std::max(pRecord->m_nMaxLocal, frame.m_nLocal);
    pRecord->m_nLocalSum += frame.m_nLocal;
    // Only the outermost frame of a record adds to the total, as its time already contains the
    // inner calls. If f spends 70 ticks itself and 30 in a nested f, the inner leave has depth 2
    // and adds only local time; the outer one adds 100, not 130. Local time is added at both.
    int& nDepth = stack.m_Depth[pRecord];
    if (nDepth <= 1) {
        pRecord->m_nMaxTotal = std::max(pRecord->m_nMaxTotal, frame.m_nTotal);
        pRecord->m_nTotalSum += frame.m_nTotal;
    }
    --nDepth;
    stack.m_Frames.pop_back();
    // Hands the callee's whole time to the caller's total but not to its local time.
    if (!stack.m_Frames.empty())
        stack.m_Frames.back().m_nTotal += frame.m_nTotal;
    s_nLast = Now();
}

void ProfilerHook(lua_State* L, lua_Debug* ar)
{
    // Threads without a stack are not reached by ProfilerCloseAllStacks and may still carry the
    // hook after stop; it removes itself at their next event.
    if (!s_bRunning) {
        SetThreadHook(L, nullptr, 0, 0, false);
        return;
    }
    if (ar->event == LUA_HOOKCALL) {
        lua_getinfo(L, "nS", ar);
        ProfilerEnter(L, ar->source, ar->name, ar->linedefined);
    } else if (ar->event == LUA_HOOKRET || ar->event == LUA_HOOKTAILRET) {
        // A tail call raises a call event without a return of the caller. The tail return event
        // stands for that lost return, so each pushed frame is still popped once.
        ProfilerLeave(L);
    }
}

void ProfilerResetRecords()
{
    s_Records.clear();
    s_nLast = Now();
}

void ProfilerCloseAllStacks(lua_State* L)
{
    // Leaving each open frame books its time so far, so functions still running at stop appear in
    // the report. The entry already exists, so ProfilerLeave adds nothing to the map during this
    // loop.
    for (auto& [pThread, stack] : s_Stacks) {
        while (!stack.m_Frames.empty())
            ProfilerLeave(pThread);
        SetThreadHook(pThread, nullptr, 0, 0, false);
    }
    s_Stacks.clear();
    // An empty table in place of the old one drops the anchors, and finished threads can be
    // collected again.
    lua_newtable(L);
    lua_setfield(L, LUA_REGISTRYINDEX, kThreadsKey);
}

// Coroutines ----------------------------------------------------------------

int ProfilerCoroutineCreate(lua_State* L)
{
    luaL_argcheck(L, lua_isfunction(L, 1) && !lua_iscfunction(L, 1), 1, "Lua function expected");
    lua_State* co = lua_newthread(L);
    InstallHook(co);
    // The function is copied and moved to the new thread, where lua_resume expects it below the
    // arguments; the thread itself stays on top of L as the result.
    lua_pushvalue(L, 1);
    lua_xmove(L, co, 1);
    return 1;
}

const char* CoroutineStatus(lua_State* L, lua_State* co)
{
    if (L == co)
        return "running";
    switch (lua_status(co)) {
    case LUA_YIELD:
        return "suspended";
    case 0: {
        lua_Debug ar;
        // Status 0 covers three cases: active frames mean the coroutine has itself resumed
        // another, an empty stack means it has finished, and otherwise its function still waits
        // for the first resume.
        if (lua_getstack(co, 0, &ar) > 0)
            return "normal";
        return lua_gettop(co) == 0 ? "dead" : "suspended";
    }
    default:
        return "dead";
    }
}

int ProfilerCoroutineResume(lua_State* L)
{
    lua_State* co = lua_tothread(L, 1);
    luaL_argcheck(L, co, 1, "coroutine expected");
    InstallHook(co);
    // The profiler's resume stands in for the watched one.
    WatchThread(co);
    if (s_bRunning) {
        // Settles the resumer's time before control passes, so that the coroutine's run is not
        // charged to the frame that resumed it.
        Step(L);
        // Level 0 is included here because nothing is being entered: a suspended coroutine's
        // innermost call is still part of its chain.
        GetStack(co, 0);
    }
    const int nArgs = lua_gettop(L) - 1;
    if (!lua_checkstack(co, nArgs))
        luaL_error(L, "too many arguments to resume");
    const char* szStatus = CoroutineStatus(L, co);
    if (std::string(szStatus) != "suspended") {
        lua_pushboolean(L, 0);
        lua_pushfstring(L, "cannot resume %s coroutine", szStatus);
        return 2;
    }
    lua_xmove(L, co, nArgs);
    // Carries the C call depth over to the coroutine, so that nested resumes still count towards
    // Lua's limit.
    lua_setlevel(L, co);
    const int nStatus = lua_resume(co, nArgs);
    if (nStatus == 0 || nStatus == LUA_YIELD) {
        const int nResults = lua_gettop(co);
        if (!lua_checkstack(L, nResults + 1))
            luaL_error(L, "too many results to resume");
        lua_pushboolean(L, 1);
        lua_xmove(co, L, nResults);
        return nResults + 1;
    }
    // On an error the message is on top of the coroutine's stack; the script receives false and
    // that message instead of a raised error.
    lua_pushboolean(L, 0);
    lua_xmove(co, L, 1);
    return 2;
}

int ProfilerCoroutineYield(lua_State* L)
{
    // Charges the yielding frame now, because the time the thread spends suspended must not count
    // for it.
    if (s_bRunning)
        Step(L);
    return lua_yield(L, lua_gettop(L));
}

// Report --------------------------------------------------------------------

using Entries = std::vector<ProfilerReportEntry>;

Entries ProfilerBuildReport()
{
    Entries entries;
    for (const auto& [key, byLine] : s_Records)
        for (const auto& [nLine, r] : byLine) {
            char szLabel[1024];
            // Line -1 marks a function without a Lua definition, so its label has no line number:
            // "print - =[C]" against "update - @a.lua(12)".
            if (r.m_nLineDefined == -1)
                std::snprintf(szLabel, sizeof szLabel, "%s - %s", r.m_Name.c_str(), r.m_Source.c_str());
            else
                std::snprintf(szLabel, sizeof szLabel, "%s - %s(%d)", r.m_Name.c_str(), r.m_Source.c_str(),
                              r.m_nLineDefined);
            entries.push_back({szLabel, r.m_nMaxLocal, r.m_nMaxTotal, r.m_nLocalSum, r.m_nTotalSum, r.m_nCalls});
        }
    return entries;
}

const char* const kHead =
    "\t<head>\n\t\t<style type=\"text/css\">\n\t\t\tbody { font-family: Tahoma; font-size: 9pt; background-color: "
    "white; } table { font-family: Tahoma; font-size: 9pt; text-align=\"center\"; border: 1px solid; "
    "border-collapse: collapse; border-color: #333; } td { border: 1px solid;  border-color: #333;} th{ font-size: "
    "11 pt; background-color: #EEEEEE; border-color: #333; }th.alleft { text-align=\"left\"; }</style>\n\t</head>\n";
const char* const kLinks = "<a href = \"#C\" >C functions  </a> <br/> <a href = \"#lua_local\" >lua script:local time  "
                           "</a> <br/> <a href = \"#lua_total\" >lua script:total time</a><br/>";
const char* const kSeparator = "<br/><hr/><br/>\n";

std::string ProfilerTableHeader(const char* szTitle)
{
    std::string text = "\t<table width=\"100%\" border=\"1\" cellpadding=\"2\">\n";
    text += "\t\t<tr>\n";
    text += "\t\t\t<th style=\"width:35%\" class=\"alleft\" rowspan=\"2\">Script Function Name\n\t\t\t</th>\n";
    text += "<th style=\"width:10%\" rowspan=\"2\">Percent\n\t\t\t</th>\n";
    text += "<th style=\"width:10%\" rowspan=\"2\">Function calls\n\t\t\t</th>\n";
    text += "<th colspan=\"4\">";
    text += szTitle;
    text += "\n\t\t\t</th>\n";
    text += "\t\t<tr>\n";
    text += "\t\t\t<th style=\"width:15%\">Max\n\t\t\t</th>\n";
    text += "\t\t\t<th style=\"width:15%\">Avg\n\t\t\t</th>\n";
    text += "\t\t\t<th style=\"width:15%\">Total\n\t\t\t</th>\n";
    text += "\t\t</tr>\n";
    return text;
}

const char* const kTableEnd = "\t\t<pr/>\n\t</table>\n";

void ProfilerWriteReport(const Entries& unsorted)
{
    const uint64_t nFrequency = Platform::GetPerformanceFrequency();
    // Local times do not overlap, so their sum is the whole measured time. Total times count a
    // callee again in its callers and could not serve as the base for the percentages.
    uint64_t nGrandTotal = 0;
    for (const ProfilerReportEntry& e : unsorted)
        nGrandTotal += e.m_nLocalSum;

    // Declared before the file and the stream, so it is destroyed after both have been released.
    ZUB::FS::CFSLock lock;
    ZUB::RCPtr<ZUB::IBlock> pFile;
    if (ZUB::FS::Open(pFile, "Write/profile.html",
                      ZUB::FS::ofWrite | ZUB::FS::ofCreate | ZUB::FS::ofTruncate | ZUB::FS::ofShareWrite) ||
        !pFile)
        return;
    ZUB::RCPtr<ZUB::IWriteStream> pStream;
    if (ZUB::CreateWriteBlockStream(pStream, pFile) || !pStream)
        return;

    std::string text = kHead;
    text += kLinks;
    text += "<a name = \"lua_local\"></a><br/>";
    text += "Total profiled time :" + ProfilerFormatTime(nGrandTotal, nFrequency) + "<br/>";
    Entries entries = unsorted;
    std::sort(entries.begin(), entries.end(),
              [](const ProfilerReportEntry& a, const ProfilerReportEntry& b) { return a.m_nLocalSum > b.m_nLocalSum; });
    text += ProfilerTableHeader("Local time");
    for (const ProfilerReportEntry& e : entries)
        text += ProfilerTableRow(e, true, nGrandTotal, nFrequency);
    text += kTableEnd;
    text += kSeparator;
    text += kLinks;
    text += "<a name = \"lua_total\"></a><br/>";
    std::sort(entries.begin(), entries.end(),
              [](const ProfilerReportEntry& a, const ProfilerReportEntry& b) { return a.m_nTotalSum > b.m_nTotalSum; });
    text += ProfilerTableHeader("Total time");
    for (const ProfilerReportEntry& e : entries)
        text += ProfilerTableRow(e, false, nGrandTotal, nFrequency);
    text += kTableEnd;
    text += kSeparator;
    pStream->Write(text.data(), static_cast<uint32_t>(text.size()));
}

// Lua functions ----------------------------------------------------------------

void PinToLowestProcessor()
{
    cpu_set_t mask;
    CPU_ZERO(&mask);
    if (sched_getaffinity(0, sizeof mask, &mask) != 0)
        return;
    // The mask is saved before it is narrowed. If it cannot be read, the thread is not moved and
    // RestoreAffinity does nothing. With processors 2 and 5 allowed, the thread is pinned to 2.
    s_SavedAffinity = mask;
    s_bAffinitySaved = true;
    for (int i = 0; i < CPU_SETSIZE; ++i)
        if (CPU_ISSET(i, &mask)) {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(i, &one);
            sched_setaffinity(0, sizeof one, &one);
            return;
        }
}

void RestoreAffinity()
{
    if (s_bAffinitySaved)
        sched_setaffinity(0, sizeof s_SavedAffinity, &s_SavedAffinity);
    s_bAffinitySaved = false;
}

// Stop does not put the former functions back, which is why the resume and yield replacements test
// s_bRunning before they touch the timing.
void ReplaceCoroutineFunctions(lua_State* L)
{
    lua_getglobal(L, "coroutine");
    if (lua_istable(L, -1)) {
        lua_pushcfunction(L, ProfilerCoroutineCreate);
        lua_setfield(L, -2, "create");
        lua_pushcfunction(L, ProfilerCoroutineResume);
        lua_setfield(L, -2, "resume");
        lua_pushcfunction(L, ProfilerCoroutineYield);
        lua_setfield(L, -2, "yield");
    }
    lua_pop(L, 1);
}

int ProfilerStart(lua_State* L)
{
    // A second start would empty the records that the running call stacks
    // still point to; the running measurement simply goes on.
    if (s_bRunning)
        return lua_pushboolean(L, 1), 1;
    PinToLowestProcessor();
    // Must be set before the hook is installed, or the hook would remove itself at its first
    // event.
    s_bRunning = true;
    ReplaceCoroutineFunctions(L);
    // GetStack anchors threads in this table, so it has to exist before ProfilerEnter below
    // creates the first stack.
    lua_newtable(L);
    lua_setfield(L, LUA_REGISTRYINDEX, kThreadsKey);
    ProfilerResetRecords();
    InstallHook(L);
    // The call event of start came before the hook, but its return event will arrive. This frame,
    // entered by hand, is the one that return pops.
    ProfilerEnter(L, "=[C]", "start", -1);
    lua_pushboolean(L, 1);
    return 1;
}

int ProfilerStop(lua_State* L)
{
    if (!s_bRunning) {
        lua_pushnil(L);
        lua_pushstring(L, "the profiler is stopped already");
        return 2;
    }
    // Cleared first so that a hook firing from here on removes itself instead of opening new
    // frames.
    s_bRunning = false;
    ProfilerCloseAllStacks(L);
    RestoreAffinity();
    ProfilerWriteReport(ProfilerBuildReport());
    return 0;
}

const luaL_Reg s_aProfilerFunctions[] = {
    {"start", ProfilerStart},
    {"stop", ProfilerStop},
    {nullptr, nullptr},
};

} // namespace

// Picks the largest unit that gives at least 1 and wraps the text in a table cell. 2500 ticks at
// 1000000 per second are 0.0025 s, shown as "2.500ms"; zero ticks or a zero frequency give
// "0.000ns".
std::string ProfilerFormatTime(uint64_t nTicks, uint64_t nFrequency)
{
    const long double v = nFrequency ? static_cast<long double>(nTicks) / nFrequency : 0.0L;
    char szValue[64];
    if (v >= 1)
        std::snprintf(szValue, sizeof szValue, "%.3Lfs", v);
    else if (v * 1000 >= 1)
        std::snprintf(szValue, sizeof szValue, "%.3Lfms", v * 1000);
    else if (v * 1000000 >= 1)
        std::snprintf(szValue, sizeof szValue, "%.3Lfus", v * 1000000);
    else
        std::snprintf(szValue, sizeof szValue, "%.3Lfns", v * 1000000000);
    return std::string("\t\t\t<td align = \"right\">\n\t\t\t") + szValue + "\n\t\t\t</td>\n";
}

std::string ProfilerTableRow(const ProfilerReportEntry& entry, bool bLocal, uint64_t nGrandTotal,
                             uint64_t nFrequency)
{
    const uint64_t nSum = bLocal ? entry.m_nLocalSum : entry.m_nTotalSum;
    const uint64_t nMax = bLocal ? entry.m_nMaxLocal : entry.m_nMaxTotal;
    std::string label = entry.m_Label;
    const size_t nPos = label.find("=[C]");
    if (nPos != std::string::npos)
        label.replace(nPos, 5, "C/C++ export");

    std::string row = "\t\t<tr>\n";
    row += "\t\t\t<td align = \"left\">\n" + label + "\n\t\t\t</td>\n";
    char szText[64];
    // Whole percent, rounded down: 1 tick of 3 gives 33. With nothing measured the share is 0
    // instead of a division by zero.
    const int64_t nPercent = nGrandTotal ? static_cast<int64_t>(nSum * 100 / nGrandTotal) : 0;
    std::snprintf(szText, sizeof szText, "\t\t\t%2d%%\n", static_cast<int>(nPercent));
    row += std::string("\t\t\t<td align =\"right\">\n") + szText + "\t\t\t</td>\n";
    std::snprintf(szText, sizeof szText, "%d", static_cast<int>(entry.m_nCalls));
    row += std::string("\t\t\t<td align = \"right\">\n") + szText + "\t\t\t</td>\n";
    row += ProfilerFormatTime(nMax, nFrequency);
    // Zero calls occur for functions that were already running when their thread's stack was
    // filled; they have time but no average.
    if (entry.m_nCalls == 0)
        row += "\t\t\t<td align = \"right\">\n\t\t\tNA\n\t\t\t</td>\n";
    else
        row += ProfilerFormatTime(nSum / entry.m_nCalls, nFrequency);
    row += ProfilerFormatTime(nSum, nFrequency);
    row += "\t\t</tr>\n";
    return row;
}

int OpenProfilerLib(lua_State* L)
{
    // luaL_register leaves the library table on the stack; the pop keeps the caller's stack
    // balanced.
    luaL_register(L, "profiler", s_aProfilerFunctions);
    lua_pop(L, 1);
    return 0;
}

} // namespace ZOK
