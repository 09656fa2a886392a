// The script profiler: the table "profiler" with start and stop.
//
// start hooks every Lua call and return of the calling thread (and of every
// coroutine created or resumed while it runs) and reads the performance
// counter at each: a call stack per Lua thread sums each function's local
// time (in itself) and total time (with its callees). The profiler's own
// bookkeeping is kept out of the figures by reading the counter again at
// the end of every step. stop writes "Write/profile.html" through the
// engine's file system: every function with its share of the profiled time,
// call count and largest, average and summed times, once sorted by local
// and once by total time.
//
// Functions are identified by source and line defined (Lua functions) or by
// source and name (C functions and main chunks). The state has no lock of
// its own: it is used only by the thread running the scripts, under the
// script lock. The calling thread is pinned to one processor while the
// profiler runs so that all counter readings come from one clock.
#pragma once

#include <cstdint>
#include <string>

#include "extern/lua/lua.hpp"

namespace ZOK {

// One line of the report.
struct ProfilerReportEntry {
    std::string m_Label;
    uint64_t m_nMaxLocal;
    uint64_t m_nMaxTotal;
    uint64_t m_nLocalSum;
    uint64_t m_nTotalSum;
    uint32_t m_nCalls;
};

// Opens the table "profiler".
int OpenProfilerLib(lua_State* L);

// The report's time cell of nTicks at nFrequency ticks per second.
std::string ProfilerFormatTime(uint64_t nTicks, uint64_t nFrequency);
// The report's row of the entry in the local (bLocal) or total table; a
// zero grand total gives 0 %.
std::string ProfilerTableRow(const ProfilerReportEntry& entry, bool bLocal, uint64_t nGrandTotal,
                             uint64_t nFrequency);

} // namespace ZOK
