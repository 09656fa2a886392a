/*
 * Answers questions about the machine and its user from environment variables, the password
 * database, /proc and system calls, keeping no state between calls. The folder getters all finish
 * in StripSlash; those with a variable of their own try it first and fall back to a fixed place.
 * Both clock readings come from one nanosecond helper. Failures are reported through the return
 * value, and the two file functions also leave errno set, which ErrorText can turn into a message.
 */
#include "Platform/ptSystem.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace Platform {

namespace {

// A variable that is set but empty counts as unset.
std::string EnvOr(const char* szName, const std::string& fallback)
{
    const char* value = std::getenv(szName);
    if (value && *value)
        return value;
    return fallback;
}

std::string HomeFolder()
{
    const char* home = std::getenv("HOME");
    if (home && *home)
        return home;
    struct passwd pw;
    struct passwd* result = nullptr;
    char buffer[4096];
    // The call returns 0 even when the user has no entry and then leaves result null, so both are
    // tested. pw_dir points into buffer and is copied into the returned string before buffer goes
    // away.
    if (getpwuid_r(getuid(), &pw, buffer, sizeof buffer, &result) == 0 && result && result->pw_dir)
        return result->pw_dir;
    return std::string();
}

std::string UnderHome(const char* szRelative)
{
    std::string home = HomeFolder();
    // Stays empty, since joining would yield a folder at the root, such as "/Pictures".
    if (home.empty())
        return home;
    return home + "/" + szRelative;
}

std::string StripSlash(std::string path)
{
    // The size test spares the root: "/tmp//" becomes "/tmp", but "/" stays.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

uint64_t ClockNs(clockid_t clock)
{
    struct timespec ts;
    clock_gettime(clock, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

// The value after the colon of the first /proc/cpuinfo line with that key.
std::string CpuInfoField(const char* szText, const char* szKey)
{
    size_t keyLen = std::strlen(szKey);
    for (const char* line = szText; line && *line;) {
        const char* end = std::strchr(line, '\n');
        size_t len = end ? static_cast<size_t>(end - line) : std::strlen(line);
        // The length test comes first, so line[keyLen] still belongs to this line.
        if (len > keyLen && std::strncmp(line, szKey, keyLen) == 0 && (line[keyLen] == ' ' || line[keyLen] == '\t' || line[keyLen] == ':')) {
            // Bounded by len, so a line without a colon cannot borrow one from the next line.
            const char* colon = static_cast<const char*>(std::memchr(line, ':', len));
            if (colon) {
                const char* v = colon + 1;
                while (*v == ' ' || *v == '\t')
                    ++v;
                return std::string(v, line + len);
            }
        }
        line = end ? end + 1 : nullptr;
    }
    return std::string();
}

} // namespace

uint64_t GetTickCountMs()
{
    return ClockNs(CLOCK_MONOTONIC) / 1000000ull;
}

void SleepMs(int nMilliseconds)
{
    // The nanosecond part must stay below one second: 1500 becomes 1 s and 500000000 ns.
    timespec ts{nMilliseconds / 1000, static_cast<long>(nMilliseconds % 1000) * 1000000L};
    nanosleep(&ts, nullptr);
}

uint64_t GetPerformanceCounter()
{
    return ClockNs(CLOCK_MONOTONIC);
}

uint64_t GetPerformanceFrequency()
{
    // Tied to the unit GetPerformanceCounter returns; change both together.
    return 1000000000ull;
}

std::string GetAppDataFolder()
{
    return StripSlash(EnvOr("XDG_DATA_HOME", UnderHome(".local/share")));
}

std::string GetDocumentsFolder()
{
    return StripSlash(EnvOr("XDG_DOCUMENTS_DIR", UnderHome("Documents")));
}

std::string GetPicturesFolder()
{
    return StripSlash(UnderHome("Pictures"));
}

std::string GetConfigFolder()
{
    return StripSlash(EnvOr("XDG_CONFIG_HOME", UnderHome(".config")));
}

std::string GetTempFolder()
{
    return StripSlash(EnvOr("TMPDIR", "/tmp"));
}

std::string GetExecutablePath()
{
    char path[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return std::string();
    // readlink writes no terminating zero, so the length comes from its result.
    return std::string(path, static_cast<size_t>(n));
}

std::string GetUserName()
{
    struct passwd pw;
    struct passwd* result = nullptr;
    char buffer[4096];
    // Asks for the effective user, whereas HomeFolder looks up the real one.
    if (getpwuid_r(geteuid(), &pw, buffer, sizeof buffer, &result) == 0 && result && result->pw_name)
        return result->pw_name;
    const char* user = std::getenv("USER");
    return user ? user : "";
}

bool GetMemoryInfo(MemoryInfo& info)
{
    struct sysinfo si;
    if (sysinfo(&si) != 0)
        return false;
    info.m_nTotalBytes = static_cast<uint64_t>(si.totalram) * si.mem_unit;
    // An estimate that stands when /proc/meminfo cannot be opened or has no MemAvailable line.
    // sysinfo counts in units of mem_unit bytes.
    info.m_nAvailableBytes = (static_cast<uint64_t>(si.freeram) + si.bufferram) * si.mem_unit;
    // MemAvailable counts reclaimable caches as well, which is what "in use"
    // should leave out.
    FILE* f = std::fopen("/proc/meminfo", "r");
    if (f) {
        char line[256];
        while (std::fgets(line, sizeof line, f)) {
            unsigned long long kb = 0;
            if (std::sscanf(line, "MemAvailable: %llu kB", &kb) == 1) {
                info.m_nAvailableBytes = kb * 1024ull;
                break;
            }
        }
        std::fclose(f);
    }
    return true;
}

int GetProcessorCount()
{
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf gives -1 on failure; callers get at least 1.
    return n > 0 ? static_cast<int>(n) : 1;
}

bool GetProcessorInfo(std::string& name, std::string& vendor, uint32_t& nMHz)
{
    name.clear();
    vendor.clear();
    nMHz = 0;
    FILE* f = std::fopen("/proc/cpuinfo", "r");
    if (!f)
        return false;
    // The first processor's block ends at the first empty line.
    std::string text;
    char line[1024];
    while (std::fgets(line, sizeof line, f)) {
        if (line[0] == '\n')
            break;
        text += line;
    }
    std::fclose(f);
    name = CpuInfoField(text.c_str(), "model name");
    vendor = CpuInfoField(text.c_str(), "vendor_id");
    std::string mhz = CpuInfoField(text.c_str(), "cpu MHz");
    // Adding 0.5 rounds to the nearest MHz: "2399.998" gives 2400.
    if (!mhz.empty())
        nMHz = static_cast<uint32_t>(std::strtod(mhz.c_str(), nullptr) + 0.5);
    // True as soon as some text was read; a field that was not found is left empty or 0.
    return !text.empty();
}

uint64_t GetDiskFreeBytes(const char* szPath)
{
    struct statvfs st;
    if (!szPath || statvfs(szPath, &st) != 0)
        return 0;
    // f_bavail leaves out blocks reserved for privileged users and is counted in f_frsize units.
    return static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
}

bool GetOSInfo(std::string& sysname, std::string& release, std::string& version)
{
    struct utsname u;
    if (uname(&u) != 0)
        return false;
    sysname = u.sysname;
    release = u.release;
    version = u.version;
    return true;
}

int CreateTempFile(int nNumber)
{
    char path[PATH_MAX];
    std::snprintf(path, sizeof path, "%s/~zub-temp-%d", GetTempFolder().c_str(), nNumber);
    // O_EXCL makes this fail when the name already exists, so an existing file is never opened or
    // shared.
    int fd = ::open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    ::unlink(path);
    return fd;
}

bool ReplaceFileDurably(const char* szFrom, const char* szTo)
{
    if (::rename(szFrom, szTo) != 0)
        return false;
    std::string folder = szTo;
    const size_t nSlash = folder.rfind('/');
    // "/a/b.dat" gives "/a", "/b.dat" gives "/" and a bare "b.dat" gives ".".
    folder = nSlash == std::string::npos ? std::string(".") : folder.substr(0, nSlash == 0 ? 1 : nSlash);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // From here on false means only that the flush failed; szTo has already been replaced.
    if (fd < 0)
        return false;
    const bool bSynced = ::fsync(fd) == 0;
    // close may change errno, so the value fsync left is saved and put back for the caller.
    const int nError = errno;
    ::close(fd);
    errno = nError;
    return bSynced;
}

std::string ErrorText(int nError)
{
    char buffer[256];
    // The GNU form returns the text, which need not lie in buffer, so the returned pointer is what
    // counts.
    const char* text = strerror_r(nError, buffer, sizeof buffer);
    return text ? text : "";
}

} // namespace Platform
