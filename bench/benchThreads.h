// The processor time of a process's threads, read from /proc: used by the
// benchmarks on the programs they start and by the crowd's reference
// program on itself.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace bench {

// Processor time (ns) of each thread of a process by the thread's name;
// threads of the same name add up. The scheduler's run time when the
// kernel keeps it, else the clock ticks of the thread's stat line.
inline std::map<std::string, int64_t> ThreadTimes(pid_t pid)
{
    std::map<std::string, int64_t> times;
    const std::string task = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(task, error)) {
        std::string name;
        std::getline(std::ifstream(entry.path() / "comm"), name);
        if (entry.path().filename() == std::to_string(pid))
            name = "main";
        int64_t nNs = -1;
        if (std::ifstream sched(entry.path() / "schedstat"); sched && (sched >> nNs)) {
            times[name] += nNs;
            continue;
        }
        std::string stat;
        std::getline(std::ifstream(entry.path() / "stat"), stat);
        const size_t nClose = stat.rfind(')');
        if (nClose == std::string::npos)
            continue;
        std::istringstream fields(stat.substr(nClose + 2));
        std::string field;
        int64_t nUser = 0, nSystem = 0;
        // Fields 3 to 13 come before utime (14) and stime (15).
        for (int i = 3; i <= 13 && fields >> field; ++i) {
        }
        fields >> nUser >> nSystem;
        times[name] += (nUser + nSystem) * (1000000000 / sysconf(_SC_CLK_TCK));
    }
    return times;
}

} // namespace bench
