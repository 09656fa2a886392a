/*
 * Formats messages into a buffer that drains to one log file, and keeps a last-error text per
 * thread. LogInfo and LogError pass through LogLine, and DebugPrint goes straight on, to LogWrite,
 * which fills the buffer in s_Log. The buffer drains when the next text would not fit, when its
 * oldest text has aged, after an error line, and when the log closes. s_LogMutex guards the file
 * and the buffer, s_SlotMutex the error slots. Report hooks have to be set before OpenLog, which
 * calls the start-up report itself; text written while no log is open does not reach a file.
 */
#include "ZUB/core/crDebug.h"
#include "ZUB/core/crDebugSignal.h"

#include "Platform/ptDebugOutput.h"

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <mutex>
#include <string>
#include <thread>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace ZUB {

namespace {

// Head of the list that DebugCategory's constructor pushes onto. It is constant-initialised
// because categories in other files may register before this file's dynamic initialisation runs.
constinit DebugCategory* s_pCategoryHead = nullptr;

// The first s_nSlotsUsed entries are taken, each by one thread id. A slot stays with its id until
// InitErrorSlots resets the table.
constinit ThreadErrorSlot s_Slots[kMaxErrorSlots] = {};
constinit uint32_t s_nSlotsUsed = 0;
constinit std::mutex s_SlotMutex;

// Replaces a leading ".." in reported source paths. InitErrorSlots sets it from the executable's
// location.
char s_szSourceRoot[PATH_MAX] = "../";

// An m_hFile of -1 means that no log is open. The first m_nUsed bytes of m_Buffer are pending text
// without a closing NUL, so they are written by length. The hooks and the source position are
// plain fields, set and read without taking the log lock.
struct LogState {
    int m_hFile = -1;
    char m_Buffer[Debug::kLogBufferSize] = {};
    size_t m_nUsed = 0;
    bool m_bDebuggerOutput = true;
    const char* m_szSourceFile = "DEBUG";
    int m_nSourceLine = 0;
    Debug::PrintHook m_pPrintHook = nullptr;
    Debug::EchoHook m_pEchoHook = nullptr;
    Debug::ReportHook m_pStartupReport = nullptr;
    Debug::ReportHook m_pClosingReport = nullptr;
    Debug::PathResolver m_pPathResolver = nullptr;
    char m_szLogFolder[PATH_MAX] = "";
    char m_szMinidump[PATH_MAX] = "";
    char m_szCrashFolder[PATH_MAX] = "";
    char m_szLogFile[PATH_MAX] = "";
    char m_szMapFile[PATH_MAX] = "";
    uint32_t m_nTimeStamp = 0;
    // When the oldest text in the buffer was written (steady clock, ms).
    int64_t m_nPendingSinceMs = 0;
};

// Constant-initialised, so log calls from static initialisers of other files
// find a valid state whatever the order of initialisation.
constinit LogState s_Log;
// Recursive because OpenLog calls Done while holding it, and because both report hooks run under
// it and may log through LogWrite, which locks again.
constinit std::recursive_mutex s_LogMutex;

uint32_t CurrentThreadId()
{
    return static_cast<uint32_t>(gettid());
}

// Null is copied as empty text, and text too long for the target is cut but still ends in a NUL.
void CopyText(char* szOut, size_t nSize, const char* szIn)
{
    std::snprintf(szOut, nSize, "%s", szIn ? szIn : "");
}

void WriteAll(int fd, const char* p, size_t n)
{
    // write may accept fewer bytes than asked. With 10 bytes pending and 4 accepted, p moves on by
    // 4 and the next round sends the other 6. An interrupted call is repeated; after another error
    // the remaining bytes are dropped.
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
}

// The caller holds s_LogMutex, except that the signal functions call this after a successful
// try_lock. The buffer counts as empty afterwards even if the write failed, so a full disk cannot
// block later lines.
void FlushLocked()
{
    if (s_Log.m_hFile >= 0 && s_Log.m_nUsed > 0)
        WriteAll(s_Log.m_hFile, s_Log.m_Buffer, s_Log.m_nUsed);
    s_Log.m_nUsed = 0;
}

// Builds the line format of a log call: "%s(%d): [channel<tag>" + rest when
// the format starts with a file and line, else "[channel<tag>" + format,
// with a newline at the end.
std::string BuildLineFormat(const DebugCategory& cat, const char* szFormat, const char* szTag)
{
    // For the channel "Core" and the error tag, "%s(%d)lost %d" becomes "%s(%d): [Core Error] lost
    // %d" plus a newline. The file and line conversions stay in front, so the caller's arguments
    // still match in order.
    std::string line;
    const char* rest = szFormat ? szFormat : "";
    if (std::strncmp(rest, "%s(%d)", 6) == 0) {
        line = "%s(%d): [";
        rest += 6;
    } else {
        line = "[";
    }
    // The channel name is text, not format: escape its percent signs.
    for (const char* c = cat.m_szName; c && *c; ++c) {
        line += *c;
        if (*c == '%')
            line += '%';
    }
    line += szTag;
    line += rest;
    if (line.empty() || line.back() != '\n')
        line += '\n';
    return line;
}

// The text is built in a stack buffer, so threads can format at the same time without a lock.
// Lines are cut at 2047 characters for errors and 16383 for the rest. The channel's m_bEnabled is
// not tested here; its flags alone choose debugger output and echo. The argument list is used up
// by the call.
void LogLine(const DebugCategory& cat, const char* szFormat, va_list args, bool bError)
{
    std::string format = BuildLineFormat(cat, szFormat, bError ? " Error] " : "] ");
    char info[16384];
    char error[2048];
    char* buffer = bError ? error : info;
    size_t size = bError ? sizeof error : sizeof info;
    std::vsnprintf(buffer, size, format.c_str(), args);
    LogWrite(buffer, (cat.m_nFlags & DebugCategory::kDebuggerOutput) != 0);
    // An error line may be the last one a failing run writes.
    if (bError)
        Debug::FlushLog();
    if ((cat.m_nFlags & DebugCategory::kEchoConsole) && s_Log.m_pEchoHook)
        s_Log.m_pEchoHook(buffer, bError);
}

// Creates the parents first. For "/a/b/" the rounds try "", which is skipped, then "/a", "/a/b"
// and "/a/b/", where the last one already exists and is accepted. An empty path returns false,
// because stat fails on it.
bool MakeFolders(const std::string& path)
{
    std::string partial;
    size_t pos = 0;
    while (pos <= path.size()) {
        size_t next = path.find('/', pos);
        if (next == std::string::npos)
            next = path.size();
        partial = path.substr(0, next);
        if (!partial.empty() && ::mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
        pos = next + 1;
    }
    // EEXIST is also reported when a plain file has the name, so the result is confirmed to be a
    // folder.
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Creation time where the file system records it, else the modification time.
int64_t CreationTimeNs(const std::string& path)
{
    // A file that cannot be queried gets 0, which sorts it as the oldest and so first in line for
    // deletion.
    struct statx stx;
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_MTIME, &stx) == 0) {
        const struct statx_timestamp& t = (stx.stx_mask & STATX_BTIME) ? stx.stx_btime : stx.stx_mtime;
        return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
    }
    return 0;
}

// The folder must end in '/', as names are appended to it directly. Names not ending in ".log",
// such as ".crash" copies, are neither counted nor deleted.
void DeleteOldLogs(const std::string& folder)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    std::vector<std::pair<int64_t, std::string>> logs;
    while (dirent* e = ::readdir(dir)) {
        size_t len = std::strlen(e->d_name);
        if (len >= 4 && std::strcmp(e->d_name + len - 4, ".log") == 0) {
            std::string path = folder + e->d_name;
            logs.emplace_back(CreationTimeNs(path), path);
        }
    }
    ::closedir(dir);
    if (logs.size() <= 20)
        return;
    std::sort(logs.begin(), logs.end());
    // With 23 logs the indices 0, 1 and 2 are deleted, the oldest three. Adding 20 to i, rather
    // than subtracting it from the size, keeps the unsigned arithmetic from wrapping.
    for (size_t i = 0; i + 20 < logs.size(); ++i)
        ::unlink(logs[i].second.c_str());
}


// The executable's time stamp (its modification time) and its default map
// file: the executable's path with the extension ".map".
void ReadExecutableInfo()
{
    char exe[PATH_MAX];
    // readlink adds no NUL, so one byte is kept free for it.
    ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    s_Log.m_nTimeStamp = 0;
    s_Log.m_szMapFile[0] = '\0';
    if (n <= 0)
        return;
    exe[n] = '\0';
    struct stat st;
    if (::stat(exe, &st) == 0)
        s_Log.m_nTimeStamp = static_cast<uint32_t>(st.st_mtime);
    std::string map = exe;
    size_t slash = map.rfind('/');
    size_t dot = map.rfind('.');
    // A dot counts as an extension when it comes after the last slash: "/opt/game.x64" gives
    // "/opt/game.map", while "/opt/app.d/game" keeps its folder's dot and gives
    // "/opt/app.d/game.map".
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        map.resize(dot);
    map += ".map";
    CopyText(s_Log.m_szMapFile, sizeof s_Log.m_szMapFile, map.c_str());
}

// Makes the folder, deletes its oldest logs beyond 20 and creates a new log
// named after the local time and the executable's time stamp; its
// descriptor and name, or -1.
int CreateLogIn(const std::string& folder, std::string& nameOut)
{
    // ReadExecutableInfo has to run before this, since its time stamp goes into the file name. The
    // folder must end in '/'.
    if (!MakeFolders(folder))
        return -1;
    // Deletion comes before the new file is created, so a folder can hold 21 logs once this
    // start's log has been added.
    DeleteOldLogs(folder);
    std::time_t now = std::time(nullptr);
    std::tm local;
    localtime_r(&now, &local);
    char name[PATH_MAX];
    std::snprintf(name, sizeof name, "%s%d%02d%02d-%02d.%02d.%02d-%08x.log", folder.c_str(),
                  local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                  local.tm_min, local.tm_sec, s_Log.m_nTimeStamp);
    // A name already taken (a second start within the same second) gets
    // "-1", "-2", ... before its extension. The exclusive create keeps two
    // processes starting together from sharing one file.
    int fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 && errno == EEXIST) {
        std::string base(name, std::strlen(name) - 4);
        // Errors other than a taken name end the search at once, as another number would not help.
        for (unsigned i = 1; fd < 0 && errno == EEXIST && i < 100000; ++i) {
            std::snprintf(name, sizeof name, "%s-%u%s", base.c_str(), i, ".log");
            fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        }
    }
    if (fd >= 0)
        nameOut = name;
    return fd;
}

// Buffered text reaches the file within a second of being written, so a
// process killed from outside loses at most its last second of log. One
// thread per process, started with the first log, looks ten times a second
// at the age of the oldest unwritten text; it only ever takes the log lock
// and sleeps, so it needs no stopping.
constexpr int kFlushPollMs = 100;

// The steady clock keeps the age of buffered text right when the system time is changed.
int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// OpenLog calls this for every log it opens; the once flag keeps it to a single thread, which
// serves whichever log is open at the time.
void StartFlusher()
{
    static std::once_flag s_Once;
    std::call_once(s_Once, [] {
        std::thread([] {
            for (;;) {
                std::this_thread::sleep_for(std::chrono::milliseconds(kFlushPollMs));
                std::lock_guard<std::recursive_mutex> lock(s_LogMutex);
                // One poll period is taken off the limit because text just too young now waits for
                // the next look. With an interval of 1000 ms the limit is 900: text aged 899 ms is
                // passed over and written at about 999 ms.
                if (s_Log.m_nUsed > 0 &&
                    NowMs() - s_Log.m_nPendingSinceMs >= Debug::kLogFlushIntervalMs - kFlushPollMs)
                    FlushLocked();
            }
        }).detach();
    });
}
} // namespace

DebugCategory g_dcAssert(5, "Assert");
DebugCategory g_dcDebug(5, "Debug");
DebugCategory g_dcSystem(5, "System");
DebugCategory g_dcVersion(5, "Version");
DebugCategory g_dcCore(1, "Core");

// Pushes the category onto the front of the list. Nothing takes it off again, so a category must
// live as long as the list is walked, as a static object does. The push takes no lock, so two
// threads must not construct categories at once.
DebugCategory::DebugCategory(uint32_t nFlags, const char* szName)
    : m_nFlags(nFlags), m_bEnabled(1), m_szName(szName), m_pNext(s_pCategoryHead)
{
    s_pCategoryHead = this;
}

DebugCategory* GetDebugCategories()
{
    return s_pCategoryHead;
}

// A thread's first call claims the next free slot, and later calls find it again by thread id.
// Null means that all kMaxErrorSlots slots are taken. The slot is used after the lock is released,
// which works because other threads match only their own id.
ThreadErrorSlot* GetErrorBuffer()
{
    uint32_t id = CurrentThreadId();
    std::lock_guard<std::mutex> lock(s_SlotMutex);
    for (uint32_t i = 0; i < s_nSlotsUsed; ++i)
        if (s_Slots[i].m_nThreadId == id)
            return &s_Slots[i];
    if (s_nSlotsUsed >= kMaxErrorSlots)
        return nullptr;
    ThreadErrorSlot* slot = &s_Slots[s_nSlotsUsed++];
    slot->m_nThreadId = id;
    slot->m_szText[0] = '\0';
    return slot;
}

// Does not claim a slot: null means this thread has none, whereas empty text means a slot without
// an error yet.
const char* GetLastErrorText()
{
    uint32_t id = CurrentThreadId();
    std::lock_guard<std::mutex> lock(s_SlotMutex);
    for (uint32_t i = 0; i < s_nSlotsUsed; ++i)
        if (s_Slots[i].m_nThreadId == id)
            return s_Slots[i].m_szText;
    return nullptr;
}

ErrorCategory SetErrorV(ErrorCategory category, const char* szFormat, va_list args)
{
    ThreadErrorSlot* slot = GetErrorBuffer();
    if (!slot)
        return category;
    // The detail is formatted apart from the slot, so an argument may be the thread's previous
    // error text. Formatting straight into the slot would then read and overwrite the same memory.
    char detail[ThreadErrorSlot::kTextSize];
    std::vsnprintf(detail, sizeof detail, szFormat ? szFormat : "", args);
    // Details longer than the slot are cut, as the slot's size promises.
    if (std::snprintf(slot->m_szText, sizeof slot->m_szText, "%s -> %s", category ? category : "", detail) < 0)
        slot->m_szText[0] = '\0';
    return category;
}

ErrorCategory SetError(ErrorCategory category, const char* szFormat, ...)
{
    va_list args;
    va_start(args, szFormat);
    SetErrorV(category, szFormat, args);
    va_end(args);
    return category;
}

// Sends the thread's error text to the debugger output and not to the log file. It also records
// the position, which DebugPrint later hands to its hook.
void ReportLastError(const char* szFile, int nLine)
{
    Debug::SetSourcePos(szFile, nLine);
    const char* text = GetLastErrorText();
    const char* root = "";
    const char* file = szFile ? szFile : "";
    // With the root "/work/", "../src/a.cpp" is printed as "/work//src/a.cpp"; the doubled slash
    // names the same file. Other paths are printed unchanged.
    if (file[0] == '.' && file[1] == '.') {
        root = s_szSourceRoot;
        file += 2;
    }
    char line[4096];
    if (std::snprintf(line, sizeof line, "%s%s(%d) :[ERROR] %s\n", root, file, nLine, text ? text : "") < 0)
        return;
    if (s_Log.m_bDebuggerOutput)
        Platform::DebugOutput(line);
}

void LogInfoV(const DebugCategory& cat, const char* szFormat, va_list args)
{
    LogLine(cat, szFormat, args, false);
}

void LogErrorV(const DebugCategory& cat, const char* szFormat, va_list args)
{
    LogLine(cat, szFormat, args, true);
}

void LogInfo(const DebugCategory& cat, const char* szFormat, ...)
{
    va_list args;
    va_start(args, szFormat);
    LogLine(cat, szFormat, args, false);
    va_end(args);
}

void LogError(const DebugCategory& cat, const char* szFormat, ...)
{
    va_list args;
    va_start(args, szFormat);
    LogLine(cat, szFormat, args, true);
    va_end(args);
}

void LogWrite(const char* szText, bool bToDebugger)
{
    if (!szText)
        return;
    // Debugger output comes before the lock and the open check, so it works without a log file and
    // does not hold up other threads' logging.
    if (s_Log.m_bDebuggerOutput && bToDebugger)
        Platform::DebugOutput(szText);
    std::lock_guard<std::recursive_mutex> lock(s_LogMutex);
    if (s_Log.m_hFile < 0)
        return;
    size_t len = std::strlen(szText);
    // Pending text goes out first, which keeps the file in order even when the new text is too big
    // to buffer and is written directly below. Text that exactly fills the buffer still fits.
    if (s_Log.m_nUsed + len > Debug::kLogBufferSize)
        FlushLocked();
    if (len > Debug::kLogBufferSize) {
        WriteAll(s_Log.m_hFile, szText, len);
        return;
    }
    // The age belongs to the oldest pending text, so it is set when the buffer was empty and left
    // alone by later additions.
    if (s_Log.m_nUsed == 0)
        s_Log.m_nPendingSinceMs = NowMs();
    std::memcpy(s_Log.m_Buffer + s_Log.m_nUsed, szText, len);
    s_Log.m_nUsed += len;
}

int DebugPrint(const char* szFormat, ...)
{
    char buffer[2048] = "";
    va_list args;
    va_start(args, szFormat);
    if (szFormat)
        std::vsnprintf(buffer, sizeof buffer, szFormat, args);
    va_end(args);
    LogWrite(buffer, true);
    // The hook gets the finished text with the position last given to SetSourcePos, and its result
    // becomes this function's result.
    if (s_Log.m_pPrintHook)
        return s_Log.m_pPrintHook(buffer, s_Log.m_szSourceFile, s_Log.m_nSourceLine);
    return 0;
}

namespace Debug {

// Forgets the errors of every thread. A thread still using a slot pointer from GetErrorBuffer
// could then share that slot with another, so call this before other threads record errors.
void InitErrorSlots()
{
    {
        std::lock_guard<std::mutex> lock(s_SlotMutex);
        for (ThreadErrorSlot& slot : s_Slots) {
            slot.m_nThreadId = 0;
            slot.m_szText[0] = '\0';
        }
        s_nSlotsUsed = 0;
    }
    // The source root: the executable's path up to its "Bin" folder, cut
    // again at its last separator; "../" when the layout is not found.
    char exe[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    CopyText(s_szSourceRoot, sizeof s_szSourceRoot, "../");
    if (n <= 0)
        return;
    exe[n] = '\0';
    // "/work/tree/Bin/game" is cut to "/work/tree" and then to "/work/". For "/Bin/game" nothing
    // is left to search for a slash, so the default set above stays.
    char* bin = std::strstr(exe, "/Bin/");
    if (!bin)
        return;
    *bin = '\0';
    char* slash = std::strrchr(exe, '/');
    if (!slash)
        return;
    slash[1] = '\0';
    CopyText(s_szSourceRoot, sizeof s_szSourceRoot, exe);
}

const char* GetSourceRoot()
{
    return s_szSourceRoot;
}

// The pointer is kept, not the text, so it has to stay valid, as a string literal does. The
// position is shared by all threads.
void SetSourcePos(const char* szFile, int nLine)
{
    s_Log.m_szSourceFile = szFile;
    s_Log.m_nSourceLine = nLine;
}

const char* GetSourceFile()
{
    return s_Log.m_szSourceFile;
}

int GetSourceLine()
{
    return s_Log.m_nSourceLine;
}

// Returns the previous hook so that a caller can put it back or pass calls on to it.
PrintHook SetPrintHook(PrintHook hook)
{
    PrintHook old = s_Log.m_pPrintHook;
    s_Log.m_pPrintHook = hook;
    return old;
}

void SetEchoHook(EchoHook hook)
{
    s_Log.m_pEchoHook = hook;
}

// Both hooks are run by this file with the log lock normally held. A start-up hook set after
// OpenLog waits for the next opening.
void SetReportHooks(ReportHook startup, ReportHook closing)
{
    s_Log.m_pStartupReport = startup;
    s_Log.m_pClosingReport = closing;
}

void SetPathResolver(PathResolver resolver)
{
    s_Log.m_pPathResolver = resolver;
}

// The newest registration is at the head, so of two categories with the same name the later one is
// found. A null name finds nothing.
DebugCategory* FindCategory(const char* szName)
{
    for (DebugCategory* c = s_pCategoryHead; c; c = c->m_pNext)
        if (szName && c->m_szName && std::strcmp(c->m_szName, szName) == 0)
            return c;
    return nullptr;
}

void SetCategoryEnabled(const char* szName, bool bEnabled)
{
    if (DebugCategory* c = FindCategory(szName))
        c->m_bEnabled = bEnabled ? 1 : 0;
}

// The result is either szName itself or szBuffer, so it lives no longer than the one it points to.
// Null names, names starting with ':' and names the resolver rejects come back unchanged.
const char* ResolveSourcePath(const char* szName, char* szBuffer, size_t nBufferSize)
{
    if (!szName || szName[0] == ':' || !s_Log.m_pPathResolver)
        return szName;
    if (s_Log.m_pPathResolver(szName, szBuffer, nBufferSize))
        return szBuffer;
    return szName;
}

void SetDebuggerOutput(bool bOn)
{
    s_Log.m_bDebuggerOutput = bOn;
}

bool GetDebuggerOutput()
{
    return s_Log.m_bDebuggerOutput;
}

void OpenLog(const char* szLogFolder, const char* szMinidumpPath, const char* szCrashFolder)
{
    std::lock_guard<std::recursive_mutex> lock(s_LogMutex);
    // Opening again (tests, a restart of the log) closes the current one.
    if (s_Log.m_hFile >= 0)
        Done();
    // The settings and names are reset before the file is created, so after a failed open the log
    // file and folder names are empty rather than those of the previous log.
    CopyText(s_Log.m_szMinidump, sizeof s_Log.m_szMinidump, szMinidumpPath);
    CopyText(s_Log.m_szCrashFolder, sizeof s_Log.m_szCrashFolder, szCrashFolder);
    s_Log.m_szLogFile[0] = '\0';
    s_Log.m_szLogFolder[0] = '\0';
    s_Log.m_nUsed = 0;
    ReadExecutableInfo();

    std::string folder = szLogFolder ? szLogFolder : "";
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    std::string name;
    int fd = CreateLogIn(folder, name);
    if (fd < 0) {
        // The temporary folder followed by the log folder's own text.
        const char* tmp = std::getenv("TMPDIR");
        // "/var/log/app/" becomes "/tmp/var/log/app/" when TMPDIR is unset. An empty folder, or
        // one of slashes only, finds no other character, and the minimum turns that result into
        // the text's length, which leaves "/tmp/".
        const size_t nSkip = std::min(folder.find_first_not_of('/'), folder.size());
        const std::string alt = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + folder.substr(nSkip);
        fd = CreateLogIn(alt, name);
        if (fd < 0)
            return;
        folder = alt;
        static bool s_bFallbackSaid = false;
        if (!s_bFallbackSaid) {
            s_bFallbackSaid = true;
            std::fprintf(stderr, "the log cannot be written in %s; it is written to %s\n",
                         szLogFolder ? szLogFolder : "", name.c_str());
        }
    }
    CopyText(s_Log.m_szLogFolder, sizeof s_Log.m_szLogFolder, folder.c_str());
    // The descriptor is set before the start-up report runs, because LogWrite drops text for the
    // file while it is -1.
    s_Log.m_hFile = fd;
    CopyText(s_Log.m_szLogFile, sizeof s_Log.m_szLogFile, name.c_str());
    StartFlusher();
    if (s_Log.m_pStartupReport)
        s_Log.m_pStartupReport();
}

bool IsLogOpen()
{
    return s_Log.m_hFile >= 0;
}

const char* GetLogFileName()
{
    return s_Log.m_szLogFile;
}

const char* GetLogFolder()
{
    return s_Log.m_szLogFolder;
}

const char* GetMinidumpPath()
{
    return s_Log.m_szMinidump;
}

const char* GetCrashFolder()
{
    return s_Log.m_szCrashFolder;
}

// Zero until OpenLog has run ReadExecutableInfo, and also when the executable cannot be examined.
uint32_t GetExecutableTimeStamp()
{
    return s_Log.m_nTimeStamp;
}

const char* GetDefaultMapFile()
{
    return s_Log.m_szMapFile;
}

void FlushLog()
{
    std::lock_guard<std::recursive_mutex> lock(s_LogMutex);
    FlushLocked();
}

// The closing report runs while the file is open, so its lines are still buffered and then
// flushed. A second call finds -1 and does nothing. The file name is kept, so GetLogFileName still
// names the closed log.
void Done()
{
    std::lock_guard<std::recursive_mutex> lock(s_LogMutex);
    if (s_Log.m_hFile < 0)
        return;
    if (s_Log.m_pClosingReport)
        s_Log.m_pClosingReport();
    FlushLocked();
    ::close(s_Log.m_hFile);
    s_Log.m_hFile = -1;
}

void WriteLogFromSignal(const char* pText, size_t nLength)
{
    // A thread that faulted while another held the lock writes unbuffered
    // lines between that thread's; waiting could never end.
    const bool bLocked = s_LogMutex.try_lock();
    // Earlier buffered lines go out ahead of the report. Without the lock, another thread may be
    // changing the buffer, so it is left alone.
    if (bLocked)
        FlushLocked();
    if (s_Log.m_hFile >= 0)
        WriteAll(s_Log.m_hFile, pText, nLength);
    if (bLocked)
        s_LogMutex.unlock();
}

// Follows the steps of Done but tries the lock instead of waiting for it. If another thread holds
// it, the file is closed without writing the buffered text.
void DoneFromSignal()
{
    const bool bLocked = s_LogMutex.try_lock();
    if (s_Log.m_hFile >= 0) {
        if (s_Log.m_pClosingReport)
            s_Log.m_pClosingReport();
        if (bLocked)
            FlushLocked();
        ::close(s_Log.m_hFile);
        s_Log.m_hFile = -1;
    }
    if (bLocked)
        s_LogMutex.unlock();
}

} // namespace Debug
} // namespace ZUB
