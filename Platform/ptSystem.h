// Operating-system queries: clocks, folders, identity, machine facts and
// temporary files. Linux stand-ins for the services the engine's system
// module wraps; everything is answered from the process environment, /proc
// and the C library.
#pragma once

#include <cstdint>
#include <string>

namespace Platform {

// Milliseconds of a monotonic clock (the system tick count).
uint64_t GetTickCountMs();
// Sleeps this many milliseconds; 0 gives the processor up once.
void SleepMs(int nMilliseconds);
// A monotonic counter and its ticks per second (nanoseconds here).
uint64_t GetPerformanceCounter();
uint64_t GetPerformanceFrequency();

// Per-user folders, without a trailing '/'; empty when they cannot be found.
// Application data: $XDG_DATA_HOME, else ~/.local/share. Documents:
// $XDG_DOCUMENTS_DIR, else ~/Documents. Pictures: ~/Pictures. Configuration:
// $XDG_CONFIG_HOME, else ~/.config. Temporary files: $TMPDIR, else /tmp.
std::string GetAppDataFolder();
std::string GetDocumentsFolder();
std::string GetPicturesFolder();
std::string GetConfigFolder();
std::string GetTempFolder();

// The running executable's full path; empty when it cannot be read.
std::string GetExecutablePath();
// The login name of the user; empty when it cannot be read.
std::string GetUserName();

struct MemoryInfo {
    uint64_t m_nTotalBytes;
    uint64_t m_nAvailableBytes;
};
bool GetMemoryInfo(MemoryInfo& info);
int GetProcessorCount();
// Model name, vendor identifier and clock in MHz of the first processor.
bool GetProcessorInfo(std::string& name, std::string& vendor, uint32_t& nMHz);
// Free bytes on the file system that holds the path; 0 when unknown.
uint64_t GetDiskFreeBytes(const char* szPath);
// Kernel name, release and version (uname).
bool GetOSInfo(std::string& sysname, std::string& release, std::string& version);

// Creates "~zub-temp-<number>" in the temporary folder, open for reading and
// writing, and unlinks it at once, so it disappears with its last
// descriptor. Returns the descriptor, or -1 with errno set.
int CreateTempFile(int nNumber);

// Renames szFrom over szTo in one step (an existing szTo is replaced, never
// left half-written) and flushes the folder's entries to disk, so the new
// name survives a crash. Both must lie in one folder. False with errno set.
bool ReplaceFileDurably(const char* szFrom, const char* szTo);

// The system's message text of an errno value.
std::string ErrorText(int nError);

} // namespace Platform
