/*
 * Keeps an ordered registry of live StatsSender objects and implements a section profiler with
 * text and HTML reports. Senders enter and leave the registry in their constructor and destructor,
 * under one lock, and GetStatsSenders copies it out. In the profiler, sections are added first and
 * then timed by BeginSection and EndSection between Start and Stop; Report stops the run, formats
 * it and starts a new one if it was running. Times are stored as raw ticks and turned into real
 * units only in the reports, from the ticks and milliseconds counted over the whole run. The
 * profiler takes no lock of its own.
 */
#include "ZUB/core/crStats.h"

#include "Platform/ptSync.h"
#include "ZUB/core/crString.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <list>
#include <sched.h>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

namespace ZUB {

namespace {

// Cleared when the list is destroyed at exit; constant-initialised so that
// senders destroyed later still read it.
constinit bool s_bSendersAlive = false;

struct SendersList {
    SendersList() { s_bSendersAlive = true; }
    // Runs before the members are destroyed, so the flag is already down when the lock and the
    // entries go away.
    ~SendersList() { s_bSendersAlive = false; }

    Platform::CriticalSection m_Lock;
    std::list<std::pair<int32_t, StatsSender*>> m_Entries;
};

// The function-local static is built on the first call, so a sender constructed during another
// file's static initialisation still finds a complete list.
SendersList& Senders()
{
    static SendersList s_List;
    return s_List;
}

// Made at static initialisation, before any thread of the program runs.
struct SendersInit {
    SendersInit() { Senders(); }
} s_SendersInit;

void Append(std::string& out, const char* szFormat, ...) __attribute__((format(printf, 2, 3)));
// Formats into a stack buffer first and falls back to a heap string of the exact size when the
// text does not fit. A formatting error appends nothing.
void Append(std::string& out, const char* szFormat, ...)
{
    char buffer[1024];
    va_list args;
    va_start(args, szFormat);
    int n = std::vsnprintf(buffer, sizeof buffer, szFormat, args);
    va_end(args);
    if (n < 0)
        return;
    // vsnprintf returns the length without the terminator, so a text of exactly 1024 characters
    // already needs the larger buffer.
    if (static_cast<size_t>(n) < sizeof buffer) {
        out.append(buffer, static_cast<size_t>(n));
        return;
    }
    std::string big(static_cast<size_t>(n) + 1, '\0');
    // The first vsnprintf used up the argument list, so it has to be started again.
    va_start(args, szFormat);
    std::vsnprintf(big.data(), big.size(), szFormat, args);
    va_end(args);
    big.resize(static_cast<size_t>(n));
    out += big;
}

// The head of the HTML reports, shared with the script profiler's page.
const char* const kHtmlHead =
    "\t<head>\n\t\t<style type=\"text/css\">\n\t\t\tbody { font-family: Tahoma; font-size: 9pt; background-color: "
    "white; } table { font-family: Tahoma; font-size: 9pt; text-align=\"center\"; border: 1px solid; "
    "border-collapse: collapse; border-color: #333; } td { border: 1px solid;  border-color: #333;} th{ font-size: "
    "11 pt; background-color: #EEEEEE; border-color: #333; }th.alleft { text-align=\"left\"; }</style>\n\t</head>\n";

const char* const kHtmlLinks =
    "<a href = \"#C\" >C functions  </a> <br/> <a href = \"#lua_local\" >lua script:local time  </a> <br/> <a href "
    "= \"#lua_total\" >lua script:total time</a><br/>";

// A time cell: ticks shown in s, ms, us or ns by their size.
void AppendTimeCell(std::string& out, uint64_t nTicks, double fTicksPerMs)
{
    out += "\t\t\t<td align =\"right\">\n";
    double ms = static_cast<double>(nTicks) / fTicksPerMs;
    if (ms >= 1000.0) {
        Append(out, "\t\t\t%.3fs\n", ms / 1000.0);
    } else if (ms >= 1.0) {
        Append(out, "\t\t\t%.3fms\n", ms);
    } else {
        // Below one millisecond the value is cut to whole units: 0.0025 ms is 2500 ns and prints
        // as 2us.
        int64_t ns = static_cast<int64_t>(ms * 1000000.0);
        if (ns < 1000)
            Append(out, "\t\t\t%" PRId64 "ns\n", ns);
        else
            Append(out, "\t\t\t%" PRId64 "us\n", ns / 1000);
    }
    out += "\t\t\t</td>\n";
}

} // namespace

// Inserts before the first entry with a greater key, which keeps the list sorted and leaves equal
// keys in order of registration: a second 2 added to 1, 2, 3 lands just before the 3.
StatsSender::StatsSender(int32_t nOrderKey)
{
    SendersList& list = Senders();
    Platform::CSLock lock(list.m_Lock);
    auto it = std::find_if(list.m_Entries.begin(), list.m_Entries.end(),
                           [nOrderKey](const auto& entry) { return entry.first > nOrderKey; });
    list.m_Entries.insert(it, {nOrderKey, this});
}

StatsSender::~StatsSender()
{
    // A sender with static lifetime may be destroyed after the list, and must then not touch the
    // list or its lock.
    if (!s_bSendersAlive)
        return;
    SendersList& list = Senders();
    Platform::CSLock lock(list.m_Lock);
    auto it = std::find_if(list.m_Entries.begin(), list.m_Entries.end(),
                           [this](const auto& entry) { return entry.second == this; });
    if (it != list.m_Entries.end())
        list.m_Entries.erase(it);
}

// The lock covers only the copying. The caller receives plain pointers and has to make sure that a
// sender outlives their use.
void GetStatsSenders(std::vector<StatsSender*>& senders)
{
    senders.clear();
    if (!s_bSendersAlive)
        return;
    SendersList& list = Senders();
    Platform::CSLock lock(list.m_Lock);
    for (const auto& entry : list.m_Entries)
        senders.push_back(entry.second);
}

// Gives the thread its CPU mask back if the profiler is destroyed while running; no report or
// final count is made.
Profiler::~Profiler()
{
    UnpinThread();
}

// The unit depends on the platform: time stamp counter ticks on x86, nanoseconds elsewhere. Tick
// values mean nothing without the ratio to milliseconds that the reports work out.
uint64_t Profiler::ReadTicks()
{
#if defined(__x86_64__) || defined(__i386__)
    return __rdtsc();
#else
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
#endif
}

uint64_t Profiler::ReadMilliseconds()
{
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// Returns an index rather than a reference, because adding a later section may move the vector's
// elements. Null names become empty strings.
int Profiler::AddSection(const char* szName, const char* szGroup)
{
    ProfileSection section;
    section.m_Name = szName ? szName : "";
    section.m_Group = szGroup ? szGroup : "";
    m_Sections.push_back(std::move(section));
    return static_cast<int>(m_Sections.size() - 1);
}

// A section holds a single start time, so a second call before EndSection restarts the
// measurement. An index out of range is ignored.
void Profiler::BeginSection(int nIndex)
{
    if (nIndex < 0 || static_cast<size_t>(nIndex) >= m_Sections.size())
        return;
    ProfileSection& section = m_Sections[static_cast<size_t>(nIndex)];
    section.m_bOpen = 1;
    section.m_nStartTicks = ReadTicks();
}

void Profiler::EndSection(int nIndex)
{
    if (nIndex < 0 || static_cast<size_t>(nIndex) >= m_Sections.size())
        return;
    ProfileSection& section = m_Sections[static_cast<size_t>(nIndex)];
    uint64_t ticks = ReadTicks() - section.m_nStartTicks;
    if (ticks < section.m_nMinTicks)
        section.m_nMinTicks = ticks;
    if (ticks > section.m_nMaxTicks)
        section.m_nMaxTicks = ticks;
    section.m_nTotalTicks += ticks;
    ++section.m_nCount;
    section.m_bOpen = 0;
}

// Binds the calling thread to the lowest CPU it may use, so that its tick readings come from one
// CPU's counter. With a single allowed CPU, or if the mask cannot be read, nothing is saved and
// UnpinThread has nothing to restore.
void Profiler::PinThread()
{
    cpu_set_t mask;
    CPU_ZERO(&mask);
    if (sched_getaffinity(0, sizeof mask, &mask) != 0 || CPU_COUNT(&mask) <= 1)
        return;
    m_SavedAffinity.assign(reinterpret_cast<unsigned char*>(&mask), reinterpret_cast<unsigned char*>(&mask) + sizeof mask);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &mask)) {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(cpu, &one);
            sched_setaffinity(0, sizeof one, &one);
            break;
        }
    }
}

void Profiler::UnpinThread()
{
    // The size serves as the flag for a saved mask; clearing the vector below makes a repeated
    // call do nothing.
    if (m_SavedAffinity.size() != sizeof(cpu_set_t))
        return;
    cpu_set_t mask;
    std::memcpy(&mask, m_SavedAffinity.data(), sizeof mask);
    // Zero means the calling thread, so Stop has to run on the thread that called Start for the
    // right mask to be restored.
    sched_setaffinity(0, sizeof mask, &mask);
    m_SavedAffinity.clear();
}

// Begins a fresh run and drops all earlier figures, including those of sections timed while the
// profiler was stopped. Does nothing if already running.
void Profiler::Start()
{
    if (m_bRunning)
        return;
    PinThread();
    m_bRunning = true;
    m_nStartMs = ReadMilliseconds();
    m_nStartTicks = ReadTicks();
    m_nElapsedMs = 0;
    m_nCountedTicks = 0;
    uint64_t now = ReadTicks();
    for (ProfileSection& section : m_Sections) {
        section.m_nMinTicks = ProfileSection::kNoMinimum;
        section.m_nMaxTicks = 0;
        section.m_nTotalTicks = 0;
        section.m_nCount = 0;
        // A section still open from before this run, for instance across a Report, is counted only
        // from here on.
        section.m_nStartTicks = now;
    }
}

void Profiler::Stop()
{
    if (!m_bRunning)
        return;
    UnpinThread();
    // Closes open sections so that their time up to now enters the totals, each as one more call.
    for (size_t i = 0; i < m_Sections.size(); ++i)
        if (m_Sections[i].m_bOpen)
            EndSection(static_cast<int>(i));
    m_nCountedTicks += ReadTicks() - m_nStartTicks;
    m_nElapsedMs += ReadMilliseconds() - m_nStartMs;
    m_bRunning = false;
}

bool Profiler::IsHtmlName(const char* szFileName)
{
    if (!szFileName)
        return false;
    size_t len = std::strlen(szFileName);
    // Keeps the pointer at len - 5 inside the string. A bare ".htm" is turned away, while "a.htm"
    // just passes.
    if (len < 5)
        return false;
    return StrNICmp(szFileName + len - 5, ".html", 5) == 0 || StrNICmp(szFileName + len - 4, ".htm", 4) == 0;
}

// Reporting splits the run: Start clears the figures, so the next report covers only the time
// after this one. The file name merely selects the format; the text goes to out.
void Profiler::Report(const char* szFileName, std::string& out)
{
    bool bWasRunning = m_bRunning;
    Stop();
    out.clear();
    if (IsHtmlName(szFileName))
        FormatHtml(out);
    else
        FormatTable(out);
    if (bWasRunning)
        Start();
}

void Profiler::FormatTable(std::string& out) const
{
    Append(out,
           "%.2g;(name);(called);(min time);(max time);(mean time);(total time);(total fraction);(percentage)\n",
           static_cast<double>(m_nElapsedMs) / 1000.0);
    // A run shorter than one millisecond gives no tick rate and would divide by zero below, so the
    // table ends after a placeholder row.
    if (m_nElapsedMs == 0) {
        out += "1;;;;;;;;\n";
        return;
    }
    // For example, 6,000,000,000 ticks over 2000 ms give 3000 ticks per microsecond, and a section
    // total of 9000 ticks is then listed as 3.
    int64_t ticksPerUs = static_cast<int64_t>(m_nCountedTicks / (m_nElapsedMs * 1000));
    Append(out, "%" PRId64 ";;;;;;;;\n", ticksPerUs);
    // A counter slower than 1 MHz would give 0 ticks per microsecond.
    uint64_t divisor = ticksPerUs > 0 ? static_cast<uint64_t>(ticksPerUs) : 1;
    double counted = m_nCountedTicks ? static_cast<double>(m_nCountedTicks) : 1.0;
    for (const ProfileSection& section : m_Sections) {
        // Uncalled sections have no mean, and the division below would be by zero.
        if (section.m_nCount <= 0)
            continue;
        std::string name;
        // Doubles quotes inside the quoted field, so a"b is written as a""b.
        for (char c : section.m_Name) {
            name += c;
            if (c == '"')
                name += '"';
        }
        uint64_t mean = section.m_nTotalTicks / static_cast<uint64_t>(section.m_nCount);
        // The share is of the whole run, so nested sections count the same time twice and the
        // shares may add up to more than 1.
        double share = static_cast<double>(section.m_nTotalTicks) / counted;
        Append(out, "\"%s\";\"%s\";%d;%" PRId64 ";%" PRId64 ";%" PRId64 ";%" PRId64 ";%1.5f;%2.2f\n",
               section.m_Group.c_str(), name.c_str(), section.m_nCount,
               static_cast<int64_t>(section.m_nMinTicks / divisor), static_cast<int64_t>(section.m_nMaxTicks / divisor),
               static_cast<int64_t>(mean / divisor), static_cast<int64_t>(section.m_nTotalTicks / divisor), share,
               share * 100.0);
    }
}

void Profiler::FormatHtml(std::string& out) const
{
    out += kHtmlHead;
    std::vector<const ProfileSection*> listed;
    for (const ProfileSection& section : m_Sections)
        if (section.m_nCount > 0)
            listed.push_back(&section);
    // With nothing called, the page consists of the head alone.
    if (listed.empty())
        return;
    out += kHtmlLinks;
    out += "<a name = \"C\" ></a></br>\n";

    double counted = m_nCountedTicks ? static_cast<double>(m_nCountedTicks) : 1.0;
    double ticksPerMs = m_nElapsedMs ? static_cast<double>(m_nCountedTicks) / static_cast<double>(m_nElapsedMs) : 0.0;
    // Very short runs can leave no elapsed milliseconds; a nonzero rate keeps AppendTimeCell from
    // dividing by zero.
    if (ticksPerMs <= 0.0)
        ticksPerMs = 1.0;
    // Groups in descending byte order; within a group, largest share first.
    std::stable_sort(listed.begin(), listed.end(), [](const ProfileSection* a, const ProfileSection* b) {
        int order = std::strcmp(a->m_Group.c_str(), b->m_Group.c_str());
        if (order != 0)
            return order > 0;
        return a->m_nTotalTicks > b->m_nTotalTicks;
    });

    for (size_t i = 0; i < listed.size(); ++i) {
        const ProfileSection& section = *listed[i];
        // Sorting has put each group's sections next to one another, so comparing with the
        // neighbours is enough to tell where a table opens and, further down, where it closes.
        bool bFirstOfGroup = i == 0 || listed[i - 1]->m_Group != section.m_Group;
        if (bFirstOfGroup) {
            if (i > 0)
                out += "<hr/>\n";
            out += "\t<table width=\"100%\" border=\"1\" cellpadding=\"2\">\n";
            out += "\t\t<tr>\n";
            out += "\t\t\t<th class=\"alleft\" style=\"width:35%\">";
            Append(out, "Section%s name", section.m_Group.c_str());
            out += "</th>\n";
            out += "\t\t\t<th style=\"width:10%\">Fraction</th>";
            out += "\t\t\t<th style=\"width:10%\"># of calls</th>\n";
            out += "\t\t\t<th style=\"width:15%\">Avg time</th>\n";
            out += "\t\t\t<th style=\"width:15%\">Max time</th>\n";
            out += "\t\t\t<th style=\"width:15%\">Total time</th>\n";
            out += "\t\t</tr>\n";
        }

        out += "\t\t<tr>\n";
        out += "\t\t\t<td align =\"left\">\n";
        out += section.m_Name;
        out += "\t\t\t</td>\n";
        out += "\t\t\t<td align =\"right\">\n";
        Append(out, "\t\t\t%.2f%%\n", static_cast<double>(section.m_nTotalTicks) / counted * 100.0);
        out += "\t\t\t</td>\n";
        out += "\t\t\t<td align =\"right\">\n\t\t\t";
        Append(out, "%d", section.m_nCount);
        out += "\n\t\t\t</td>\n";
        if (section.m_nCount > 0)
            AppendTimeCell(out, section.m_nTotalTicks / static_cast<uint64_t>(section.m_nCount), ticksPerMs);
        else
            out += "\t\t\t<td>n.a</td>\n";
        AppendTimeCell(out, section.m_nMaxTicks, ticksPerMs);
        AppendTimeCell(out, section.m_nTotalTicks, ticksPerMs);
        out += "\t\t</tr>\n";

        bool bLastOfGroup = i + 1 == listed.size() || listed[i + 1]->m_Group != section.m_Group;
        if (bLastOfGroup) {
            out += "\t\t<pr/>\n";
            out += "\t</table>\n";
        }
    }
    out += "<br/><hr/>\n";
}

} // namespace ZUB
