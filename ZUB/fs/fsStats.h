// The statistics file system: counts and logs the accesses made through a
// wrapped file system, for load-time analysis (which files are read, how
// often, how much and in which order). Each opened block is wrapped so that
// its reads are timed. The counters are changed atomically, so blocks read
// on the asynchronous reader thread need no lock; the access log, the
// report, the load order and Reset share one lock of all statistics file
// systems.
#pragma once

#include "ZUB/fs/fsFileSystem.h"

namespace ZUB {

class IStatFS : public IFileSystem {
public:
    // Calls, reads, sizes, times and rates, one line each.
    virtual std::string GetReport() = 0;
    // One line per access: "ms since reset, read, path, offset, length,
    // size" or "ms since reset, open, path".
    virtual std::string GetLog() = 0;
    // The files read, in the order of their first read, packs left out.
    virtual std::string GetLoadOrder() = 0;
    // Empties the log, zeroes the counters and restarts the clock.
    virtual void Reset() = 0;
};

ErrorCategory CreateStatFS(RCPtr<IStatFS>& pOut, RCPtr<IFileSystem> pBase);

} // namespace ZUB
