// Errors and diagnostics: error categories with per-thread details, the
// named log channels and the log file.
//
// A fallible function returns an ErrorCategory: null on success, otherwise
// one static category text of the failing library. Before returning it the
// function writes "category -> detail" into the calling thread's error slot
// (SetError does both). There are 32 slots; a thread claims one with its
// first failure and keeps it; a thread that finds none left loses its
// details, never its categories.
//
// Log lines go through DebugCategory channels. Each source file defines its
// channels as statics; they link themselves into one list and start
// enabled, and the configuration switches them by name. The call site tests
// the enabled byte before anything is formatted (ZUB_LOG_INFO and
// ZUB_LOG_ERROR). Text is buffered (64 KB) and reaches the log file when
// the buffer would overflow, at once after an error line, within a second
// of being written through a flushing thread (so a process killed from
// outside loses at most its last second), at Done and after a crash. A log that cannot be
// made in its folder goes to the same folder below the temporary folder,
// which is said once on standard error.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace ZUB {

using ErrorCategory = const char*;

// Declared for completeness of the interface; nothing throws it.
class Exception {
public:
    virtual ~Exception() = default;
};

struct ThreadErrorSlot {
    static constexpr int kTextSize = 2048;
    uint32_t m_nThreadId;
    char m_szText[kTextSize];
};

constexpr int kMaxErrorSlots = 32;

// The calling thread's slot, claiming a free one on first use; null when all
// 32 are taken by other threads.
ThreadErrorSlot* GetErrorBuffer();
// The calling thread's slot text, or null when it never claimed a slot.
const char* GetLastErrorText();
// Writes "category -> detail" (printf-formatted, cut at 2047 characters)
// into the calling thread's slot and returns the category.
ErrorCategory SetError(ErrorCategory category, const char* szFormat, ...)
    __attribute__((format(printf, 2, 3)));
ErrorCategory SetErrorV(ErrorCategory category, const char* szFormat, va_list args);

// Records the call site and sends "%s%s(%d) :[ERROR] %s\n" with the source
// root, the file, the line and the thread's error text to the debugger
// output (not to the log).
void ReportLastError(const char* szFile, int nLine);
#define ZUB_REPORT_LAST_ERROR() ::ZUB::ReportLastError(__FILE__, __LINE__)

// A named log channel. Flag 2 echoes its lines to the in-game console, flag
// 4 also sends them to the debugger output.
struct DebugCategory {
    enum : uint32_t { kEchoConsole = 2, kDebuggerOutput = 4 };

    DebugCategory(uint32_t nFlags, const char* szName);

    uint32_t m_nFlags;
    uint8_t m_bEnabled;
    const char* m_szName;
    DebugCategory* m_pNext;
};

// The head of the channel list (most recently registered first).
DebugCategory* GetDebugCategories();

// The base library's own channels.
extern DebugCategory g_dcAssert;
extern DebugCategory g_dcDebug;
extern DebugCategory g_dcSystem;
extern DebugCategory g_dcVersion;
extern DebugCategory g_dcCore;

void LogInfo(const DebugCategory& cat, const char* szFormat, ...) __attribute__((format(printf, 2, 3)));
void LogError(const DebugCategory& cat, const char* szFormat, ...) __attribute__((format(printf, 2, 3)));
void LogInfoV(const DebugCategory& cat, const char* szFormat, va_list args);
void LogErrorV(const DebugCategory& cat, const char* szFormat, va_list args);
// Appends text to the log buffer (writing the buffer first when it would
// overflow) and, when bToDebugger and the global switch allow, sends it to
// the debugger output.
void LogWrite(const char* szText, bool bToDebugger);
// Prints to the log and the debugger, then calls the print hook (the
// application's fatal-error handler) and returns its result (0 without one).
int DebugPrint(const char* szFormat, ...) __attribute__((format(printf, 1, 2)));

namespace Debug {

using PrintHook = int (*)(const char* szText, const char* szFile, int nLine);
using EchoHook = void (*)(const char* szText, bool bError);
using ReportHook = void (*)();
using PathResolver = bool (*)(const char* szEnginePath, char* szOut, size_t nOutSize);

constexpr size_t kLogBufferSize = 65536;
constexpr int kLogFlushIntervalMs = 1000;

void InitErrorSlots();
const char* GetSourceRoot();

// Sets the source position that the next log call reports.
void SetSourcePos(const char* szFile, int nLine);
const char* GetSourceFile();
int GetSourceLine();

PrintHook SetPrintHook(PrintHook hook);
// The in-game console echo of lines of channels with flag 2.
void SetEchoHook(EchoHook hook);
// Writes the start-up report into a freshly opened log, and the closing
// lines at Done (the crash-reporting module installs them).
void SetReportHooks(ReportHook startup, ReportHook closing);
// Maps a virtual file-system path to its native path (installed by the file
// system); used by ResolveSourcePath.
void SetPathResolver(PathResolver resolver);

void SetCategoryEnabled(const char* szName, bool bEnabled);
DebugCategory* FindCategory(const char* szName);

// The native path of a file of the virtual file system named in a
// "%s(%d)" message, or the name unchanged.
const char* ResolveSourcePath(const char* szName, char* szBuffer, size_t nBufferSize);

void SetDebuggerOutput(bool bOn);
bool GetDebuggerOutput();

// Opens the log once at start: szLogFolder ends with a separator; the
// minidump path and crash folder are kept for the crash reports.
void OpenLog(const char* szLogFolder, const char* szMinidumpPath, const char* szCrashFolder);
bool IsLogOpen();
const char* GetLogFileName();
const char* GetLogFolder();
const char* GetMinidumpPath();
const char* GetCrashFolder();
// The executable's time stamp printed in the log name.
uint32_t GetExecutableTimeStamp();
const char* GetDefaultMapFile();
// Writes the buffered text to the file now.
void FlushLog();
// Writes the closing lines and the buffer, and closes the log.
void Done();

} // namespace Debug
} // namespace ZUB

#define ZUB_LOG_INFO(cat, ...)                                   \
    do {                                                         \
        if ((cat).m_bEnabled) {                                  \
            ::ZUB::Debug::SetSourcePos(__FILE__, __LINE__);      \
            ::ZUB::LogInfo((cat), __VA_ARGS__);                  \
        }                                                        \
    } while (0)

#define ZUB_LOG_ERROR(cat, ...)                                  \
    do {                                                         \
        if ((cat).m_bEnabled) {                                  \
            ::ZUB::Debug::SetSourcePos(__FILE__, __LINE__);      \
            ::ZUB::LogError((cat), __VA_ARGS__);                 \
        }                                                        \
    } while (0)
