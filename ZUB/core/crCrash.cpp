#include "ZUB/core/crCrash.h"

#include "ZUB/core/crAlloc.h"
#include "ZUB/core/crIni.h"
#include "ZUB/core/crDebugSignal.h"
#include "ZUB/core/crParsemap.h"
#include "ZUB/core/crSystem.h"
#include "ZUB/fs/fsFileSystem.h"

#include "Platform/ptSystem.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <ucontext.h>
#include <unistd.h>

namespace ZUB {
namespace Debug {

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr size_t kAltStackSize = 256 * 1024;

struct CrashState {
    std::atomic<bool> m_bInstalled{false};
    std::atomic<bool> m_bHandling{false};
    std::atomic<bool> m_bReportWritten{false};
    bool m_bHookOnce = true;
    ReportHook m_pProtectedCallHook = nullptr;
    ReportHook m_pScriptHook = nullptr;
    char m_szCrashFolder[4096] = "";
    char m_szMapFolder[4096] = "";
    char m_szMapFile[4096] = "";
    char m_szMapPath[4096] = "";
    char m_szFunction[1025] = "";
    char m_szCrashCopy[4096] = "";
    char m_szCrashReport[4096] = "";
};

CrashState s_Crash;

thread_local int t_nGuardDepth = 0;
thread_local ReportHook t_pHook = nullptr;
thread_local bool t_bInStep = false;
thread_local bool t_bHandlingThread = false;
thread_local sigjmp_buf t_StepJump;

struct FaultContext {
    int m_nSignal;
    siginfo_t* m_pInfo;
    ucontext_t* m_pContext;
    uint64_t m_nPc;
    uint64_t m_nSp;
    uint32_t m_nCode;
    bool m_bSymbols;
};

// The report is written from a signal handler: its lines are formatted
// here, into the stack, without the C library's printf (which may allocate
// or lock), and written to the log with write(2). The conversions the report
// uses: %s, %c, %d, %u, %x with the 'l' and 'll' lengths, a width and '0'.
class SafeText {
public:
    void Add(char c)
    {
        if (m_nUsed + 1 < sizeof m_Text)
            m_Text[m_nUsed++] = c;
    }
    void Add(const char* sz)
    {
        for (; sz && *sz; ++sz)
            Add(*sz);
    }
    void AddNumber(unsigned long long nValue, bool bNegative, unsigned nBase, size_t nWidth, char cPad)
    {
        char digits[24];
        size_t n = 0;
        do {
            digits[n++] = "0123456789abcdef"[nValue % nBase];
            nValue /= nBase;
        } while (nValue && n < sizeof digits);
        if (bNegative && cPad == '0')
            Add('-');
        for (size_t i = n + (bNegative ? 1 : 0); i < nWidth; ++i)
            Add(cPad);
        if (bNegative && cPad != '0')
            Add('-');
        while (n)
            Add(digits[--n]);
    }
    void Format(const char* szFormat, va_list args)
    {
        for (const char* p = szFormat; *p; ++p) {
            if (*p != '%') {
                Add(*p);
                continue;
            }
            ++p;
            const char cPad = *p == '0' ? '0' : ' ';
            size_t nWidth = 0;
            while (*p >= '0' && *p <= '9')
                nWidth = nWidth * 10 + static_cast<size_t>(*p++ - '0');
            int nLong = 0;
            while (*p == 'l') {
                ++nLong;
                ++p;
            }
            switch (*p) {
            case 'd': {
                const long long n = nLong >= 2 ? va_arg(args, long long) : nLong ? va_arg(args, long) : va_arg(args, int);
                AddNumber(n < 0 ? 0ull - static_cast<unsigned long long>(n) : static_cast<unsigned long long>(n), n < 0,
                          10, nWidth, cPad);
                break;
            }
            case 'u':
            case 'x': {
                const unsigned long long n = nLong >= 2 ? va_arg(args, unsigned long long)
                                             : nLong    ? va_arg(args, unsigned long)
                                                        : va_arg(args, unsigned);
                AddNumber(n, false, *p == 'x' ? 16 : 10, nWidth, cPad);
                break;
            }
            case 'c':
                Add(static_cast<char>(va_arg(args, int)));
                break;
            case 's':
                Add(va_arg(args, const char*));
                break;
            case '%':
                Add('%');
                break;
            default:
                return;
            }
        }
    }
    const char* Text()
    {
        m_Text[m_nUsed] = '\0';
        return m_Text;
    }
    size_t Length() const { return m_nUsed; }

private:
    char m_Text[2048];
    size_t m_nUsed = 0;
};

// One report line, as the log writes the channel "Debug": "[Debug] " and
// the text, with a newline when it has none.
void Line(const char* szFormat, ...) __attribute__((format(printf, 1, 2)));
void Line(const char* szFormat, ...)
{
    SafeText line;
    line.Add("[Debug] ");
    va_list args;
    va_start(args, szFormat);
    line.Format(szFormat, args);
    va_end(args);
    const char* sz = line.Text();
    if (line.Length() == 0 || sz[line.Length() - 1] != '\n')
        line.Add('\n');
    WriteLogFromSignal(line.Text(), line.Length());
}

// Reads memory that may not be mapped without faulting; the bytes read.
size_t SafeRead(uint64_t nAddress, void* pOut, size_t nSize)
{
    struct iovec local = {pOut, nSize};
    struct iovec remote = {reinterpret_cast<void*>(nAddress), nSize};
    ssize_t n = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
    return n > 0 ? static_cast<size_t>(n) : 0;
}

// Runs one step of the report; a fault inside it comes back here.
template <typename F>
void RunStep(F&& step, const char* szFailure)
{
    if (sigsetjmp(t_StepJump, 1) == 0) {
        t_bInStep = true;
        step();
        t_bInStep = false;
    } else {
        t_bInStep = false;
        if (szFailure)
            Line("%s", szFailure);
    }
}

uint32_t FaultCode(int nSignal, const siginfo_t* pInfo, uint64_t nSp)
{
    int code = pInfo ? pInfo->si_code : 0;
    switch (nSignal) {
    case SIGSEGV: {
        uint64_t addr = pInfo ? reinterpret_cast<uint64_t>(pInfo->si_addr) : 0;
        uint64_t distance = addr > nSp ? addr - nSp : nSp - addr;
        return distance < 65536 ? 0xC00000FD : 0xC0000005;
    }
    case SIGBUS:
        return code == BUS_ADRALN ? 0x80000002 : 0xC0000006;
    case SIGILL:
        return (code == ILL_PRVOPC || code == ILL_PRVREG) ? 0xC0000096 : 0xC000001D;
    case SIGFPE:
        switch (code) {
        case FPE_INTDIV: return 0xC0000094;
        case FPE_INTOVF: return 0xC0000095;
        case FPE_FLTDIV: return 0xC000008E;
        case FPE_FLTOVF: return 0xC0000091;
        case FPE_FLTUND: return 0xC0000093;
        case FPE_FLTRES: return 0xC000008F;
        case FPE_FLTINV: return 0xC0000090;
        case FPE_FLTSUB: return 0xC000008C;
        default: return 0xC0000090;
        }
    default:
        return 0;
    }
}

const char* FileNameOf(const char* szPath)
{
    const char* slash = std::strrchr(szPath, '/');
    return slash ? slash + 1 : szPath;
}

void ChooseMapPath()
{
    if (s_Crash.m_szMapFile[0])
        std::snprintf(s_Crash.m_szMapPath, sizeof s_Crash.m_szMapPath, "%s", s_Crash.m_szMapFile);
    else if (s_Crash.m_szMapFolder[0]) {
        // A path cut short would name another file: then no map is read.
        if (std::snprintf(s_Crash.m_szMapPath, sizeof s_Crash.m_szMapPath, "%s%08x.map", s_Crash.m_szMapFolder,
                          GetExecutableTimeStamp()) >= static_cast<int>(sizeof s_Crash.m_szMapPath))
            s_Crash.m_szMapPath[0] = '\0';
    }
    else
        std::snprintf(s_Crash.m_szMapPath, sizeof s_Crash.m_szMapPath, "%s", GetDefaultMapFile());
}

void WriteException(FaultContext& ctx)
{
    Line("--------------------------------------------------------------\r\n");
    Line("-- Exception Information\r\n");
    Line("--\r\n");
    Line("\r\n");
    Dl_info dl;
    const char* module = "Unknown";
    char resolved[4096];
    // The executable is known by the name it was started with (perhaps a
    // link such as /proc/self/exe); report the file behind it.
    if (dladdr(reinterpret_cast<void*>(ctx.m_nPc), &dl) && dl.dli_fname && *dl.dli_fname)
        module = FileNameOf(realpath(dl.dli_fname, resolved) ? resolved : dl.dli_fname);
    Line("Module:        \t%s\r\n", module);
    unsigned cs = 0;
#if defined(__x86_64__)
    cs = static_cast<unsigned>(ctx.m_pContext->uc_mcontext.gregs[REG_CSGSFS] & 0xFFFF);
#endif
    Line("Address:       \t%04x:%016llx\r\n", cs, static_cast<unsigned long long>(ctx.m_nPc));
    if (ctx.m_bSymbols) {
        const TAddress* rec = FindSymbol(ctx.m_nPc);
        if (rec) {
            const char* name = rec->m_szName[0] == '?' ? rec->m_szName + 1 : rec->m_szName;
            size_t len = std::strcspn(name, "@");
            if (len > 1024)
                len = 1024;
            std::memcpy(s_Crash.m_szFunction, name, len);
            s_Crash.m_szFunction[len] = '\0';
            Line("Function:      \t%s\r\n", s_Crash.m_szFunction);
        } else {
            Line("Function:      \tUnknown\r\n");
        }
    } else if (!s_Crash.m_szMapPath[0]) {
        Line("Function:      \tMAP FILE PATH (g_pMapFileLocation) NOT INITIALIZED\r\n");
    } else {
        Line("Function:      \tCOULDN'T FIND OR PARSE MAP FILE\r\n");
    }
    Line("Error:         \t%s\r\n", GetExceptionName(ctx.m_nCode));
    const char* szSignal = sigdescr_np(ctx.m_nSignal);
    Line("Signal:        \t%s (%d)\r\n", szSignal ? szSignal : "Unknown signal", ctx.m_nSignal);
    if (ctx.m_nCode == 0xC0000005 && ctx.m_pInfo) {
        bool write = false;
#if defined(__x86_64__)
        // Bit 1 of the page-fault error code marks a write.
        write = (ctx.m_pContext->uc_mcontext.gregs[REG_ERR] & 2) != 0;
#endif
        Line("Remarks:       \t%s location %08llx\r\n", write ? "Write to" : "Read from",
             static_cast<unsigned long long>(reinterpret_cast<uint64_t>(ctx.m_pInfo->si_addr)));
    } else {
        Line("Remarks:       \tnone\r\n");
    }
    Line("\r\n");
}

void WriteCodeBytes(const FaultContext& ctx)
{
    Line("CS:RIP:\r\n");
    for (int row = 0; row < 2; ++row) {
        char text[16 * 3 + 8];
        size_t used = 0;
        for (int i = 0; i < 16; ++i) {
            unsigned char b;
            if (SafeRead(ctx.m_nPc + static_cast<uint64_t>(row * 16 + i), &b, 1) == 1)
                used += static_cast<size_t>(std::snprintf(text + used, sizeof text - used, "%02x ", b));
            else
                used += static_cast<size_t>(std::snprintf(text + used, sizeof text - used, "?? "));
        }
        Line("%s\r\n", text);
    }
    Line("\r\n");
}

void WriteRegisters(const FaultContext& ctx)
{
    Line("Registers:\r\n");
#if defined(__x86_64__)
    const greg_t* g = ctx.m_pContext->uc_mcontext.gregs;
    auto r = [g](int i) { return static_cast<unsigned long long>(g[i]); };
    unsigned long long csgsfs = r(REG_CSGSFS);
    unsigned cs = static_cast<unsigned>(csgsfs & 0xFFFF), gs = static_cast<unsigned>((csgsfs >> 16) & 0xFFFF),
             fs = static_cast<unsigned>((csgsfs >> 32) & 0xFFFF);
    Line("RAX=%016llx CS=%04x RIP=%016llx EFLAGS=%08llx\r\n", r(REG_RAX), cs, r(REG_RIP), r(REG_EFL));
    Line("RBX=%016llx SS=%04x RSP=%016llx RBP=%016llx\r\n", r(REG_RBX), 0u, r(REG_RSP), r(REG_RBP));
    Line("RCX=%016llx DS=%04x RSI=%016llx FS=%04x\r\n", r(REG_RCX), 0u, r(REG_RSI), fs);
    Line("RDX=%016llx ES=%04x RDI=%016llx GS=%04x\r\n", r(REG_RDX), 0u, r(REG_RDI), gs);
    Line("R8 =%016llx R9 =%016llx R10=%016llx R11=%016llx\r\n", r(REG_R8), r(REG_R9), r(REG_R10), r(REG_R11));
    Line("R12=%016llx R13=%016llx R14=%016llx R15=%016llx\r\n", r(REG_R12), r(REG_R13), r(REG_R14), r(REG_R15));
#else
    Line("(not available on this processor)\r\n");
#endif
    Line("\r\n");
}

void WriteStack(const FaultContext& ctx)
{
    Line("Stack:\r\n");
    for (int row = 0; row < 1024 / 16; ++row) {
        uint64_t addr = ctx.m_nSp + static_cast<uint64_t>(row) * 16;
        unsigned char bytes[16];
        size_t n = SafeRead(addr, bytes, sizeof bytes);
        if (n == 0)
            break;
        char text[128];
        size_t used = static_cast<size_t>(std::snprintf(text, sizeof text, "%llx: ", static_cast<unsigned long long>(addr)));
        for (size_t i = 0; i < 16; ++i)
            used += static_cast<size_t>(i < n ? std::snprintf(text + used, sizeof text - used, "%02x ", bytes[i])
                                              : std::snprintf(text + used, sizeof text - used, "   "));
        for (size_t i = 0; i < n && used + 1 < sizeof text; ++i)
            text[used++] = bytes[i] < 32 ? '.' : static_cast<char>(bytes[i]);
        text[used] = '\0';
        Line("%s\r\n", text);
        if (n < 16)
            break;
    }
    Line("\r\n");
    Line("\r\n");
}

// One frame: the symbol table's form, else the dynamic linker's name of a
// shared library's function; false when neither knows the address.
bool FormatFrame(uint64_t nAddress, char* szOut, size_t nSize)
{
    if (FormatSymbol(FindSymbol(nAddress), nAddress, szOut, nSize))
        return true;
    Dl_info dl;
    if (!dladdr(reinterpret_cast<void*>(nAddress), &dl) || !dl.dli_fname)
        return false;
    const char* name = dl.dli_sname ? dl.dli_sname : "?";
    int status = -1;
    char* demangled = dl.dli_sname ? abi::__cxa_demangle(dl.dli_sname, nullptr, nullptr, &status) : nullptr;
    uint64_t base = reinterpret_cast<uint64_t>(dl.dli_saddr ? dl.dli_saddr : dl.dli_fbase);
    char resolved[4096];
    // A line longer than the buffer is cut at its end: the address and the
    // symbol come first.
    if (std::snprintf(szOut, nSize, "%08llx %s+0x%04llx (%s)", static_cast<unsigned long long>(nAddress),
                      status == 0 && demangled ? demangled : name, static_cast<unsigned long long>(nAddress - base),
                      FileNameOf(realpath(dl.dli_fname, resolved) ? resolved : dl.dli_fname)) < 0)
        szOut[0] = '\0';
    std::free(demangled);
    return true;
}

void WriteCalls(const FaultContext& ctx)
{
    Line("Calls:\r\n");
    if (!ctx.m_bSymbols) {
        Line("%s\r\n", s_Crash.m_szMapPath[0] ? "COULDN'T FIND OR PARSE MAP FILE"
                                              : "MAP FILE PATH (g_pMapFileLocation) NOT INITIALIZED");
        return;
    }
    char text[512];
    if (!FormatSymbol(FindSymbol(ctx.m_nPc), ctx.m_nPc, text, sizeof text))
        std::snprintf(text, sizeof text, "Unknown Function");
    Line("%s --> exception fired here.\r\n", text);
    void* frames[64];
    int count = backtrace(frames, 64);
    // The frames of the handler itself come first; the interrupted code
    // starts after the frame of the faulting instruction.
    int first = 0;
    for (int i = 0; i < count; ++i) {
        if (reinterpret_cast<uint64_t>(frames[i]) == ctx.m_nPc) {
            first = i + 1;
            break;
        }
    }
    for (int i = first; i < count; ++i) {
        // A return address points after its call; look up the call itself.
        uint64_t addr = reinterpret_cast<uint64_t>(frames[i]);
        if (FormatFrame(addr - 1, text, sizeof text))
            Line("%s\r\n", text);
    }
}

// Parses a hexadecimal number at p; p is left after it.
unsigned long long ParseHex(const char*& p)
{
    unsigned long long n = 0;
    for (;; ++p) {
        const char c = *p;
        if (c >= '0' && c <= '9')
            n = n * 16 + static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f')
            n = n * 16 + static_cast<unsigned>(c - 'a' + 10);
        else
            return n;
    }
}

// The files mapped at their offset 0, from /proc/self/maps, read into a
// static buffer (no allocation in the handler).
void WriteModules()
{
    Line("\r\n");
    Line("Modules:\r\n");
    static char s_Maps[256 * 1024];
    const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    size_t nUsed = 0;
    ssize_t n;
    while (nUsed + 1 < sizeof s_Maps && (n = ::read(fd, s_Maps + nUsed, sizeof s_Maps - 1 - nUsed)) > 0)
        nUsed += static_cast<size_t>(n);
    ::close(fd);
    s_Maps[nUsed] = '\0';
    const char* szLast = "";
    size_t nLastLength = 0;
    for (char* line = s_Maps; *line;) {
        char* end = std::strchr(line, '\n');
        if (end)
            *end = '\0';
        // "start-stop perms offset dev inode path"
        const char* p = line;
        const unsigned long long nStart = ParseHex(p);
        int nField = 0;
        unsigned long long nOffset = 1;
        while (*p && nField < 5) {
            while (*p && *p != ' ')
                ++p;
            while (*p == ' ')
                ++p;
            ++nField;
            if (nField == 2)
                nOffset = ParseHex(p);
        }
        const size_t nLength = std::strlen(p);
        if (*p == '/' && nOffset == 0 && !(nLength == nLastLength && std::strncmp(p, szLast, nLength) == 0)) {
            szLast = p;
            nLastLength = nLength;
            struct stat st;
            const long long nSize = ::stat(p, &st) == 0 ? static_cast<long long>(st.st_size) : 0;
            Line("%s, loaded at 0x%llx, size %lld bytes\r\n", p, nStart, nSize);
        }
        if (!end)
            break;
        line = end + 1;
    }
}

void PrintErrorInfo(FaultContext& ctx)
{
    if (s_Crash.m_bReportWritten.exchange(true))
        return;
    Line("-- PrintErrorInfo() start --\r\n");
    ChooseMapPath();
    Line("Parsing map file (if there's no 'ParseMap Done' below, it crashed)\r\n");
    ctx.m_bSymbols = false;
    RunStep(
        [&] {
            struct stat st;
            if (s_Crash.m_szMapPath[0] && ::stat(s_Crash.m_szMapPath, &st) == 0)
                ctx.m_bSymbols = ParseMapFile(s_Crash.m_szMapPath);
            else
                ctx.m_bSymbols = LoadExecutableSymbols();
        },
        "\t\tParseMap Crashed\r\n");
    Line("\t\tParseMap Done\r\n");
    RunStep([&] { WriteException(ctx); }, nullptr);
    RunStep([&] { WriteCodeBytes(ctx); }, nullptr);
    RunStep([&] { WriteRegisters(ctx); }, nullptr);
    RunStep(
        [&] {
            WriteStack(ctx);
            WriteCalls(ctx);
        },
        "Error dumping stack!!!\r\n");
    RunStep([&] { WriteModules(); }, nullptr);
    Line("\r\nLast lua lines:\r\n");
    if (s_Crash.m_pScriptHook)
        RunStep([&] { s_Crash.m_pScriptHook(); }, nullptr);
    Line("\r\n");
    FreeMapSymbols();
    Line("-- PrintErrorInfo() end --\r\n");
}

bool CopyFile(const char* szFrom, const char* szTo)
{
    int in = ::open(szFrom, O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    int out = ::open(szTo, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) {
        ::close(in);
        return false;
    }
    char buffer[65536];
    ssize_t n;
    bool ok = true;
    while ((n = ::read(in, buffer, sizeof buffer)) > 0)
        if (::write(out, buffer, static_cast<size_t>(n)) != n)
            ok = false;
    ::close(in);
    return ::close(out) == 0 && ok && n == 0;
}

bool Exists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// folder + '/' + user + '-' + stem + extension, numbered when taken.
std::string TargetName(std::string folder, const std::string& stem, const char* szExtension)
{
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    std::string base = folder + GetUserName() + "-" + stem;
    std::string name = base + szExtension;
    for (unsigned i = 1; Exists(name); ++i)
        name = base + "-" + std::to_string(i) + szExtension;
    return name;
}

// The rest of the handler: close the log, place the copies and end.
[[noreturn]] void FinishCrash()
{
    DoneFromSignal();
    CopyCrashFiles();
    if (s_Crash.m_szCrashCopy[0])
        CopyFile(s_Crash.m_szCrashCopy, "crash.log");
    // The terminal gets one line naming the report, which holds the rest.
    const char* szReport = s_Crash.m_szCrashCopy[0] ? s_Crash.m_szCrashCopy : s_Crash.m_szCrashReport;
    const std::string& app = GetApplicationName();
    const char* const aParts[] = {app.c_str(), app.empty() ? "" : ": ", "the program crashed; the crash report is ",
                                  szReport[0] ? szReport : "not written", "\n"};
    for (const char* szPart : aParts) {
        [[maybe_unused]] const ssize_t nWritten = ::write(2, szPart, std::strlen(szPart));
    }
    // The process ends here, with the exit code -1: no static destructor
    // and no exit handler runs on the broken state, and nothing is written
    // through the file system, whose lock the fault may hold.
    _exit(-1);
}

void OnFault(int nSignal, siginfo_t* pInfo, void* pContext)
{
    if (t_bInStep)
        siglongjmp(t_StepJump, 1);
    if (t_bHandlingThread)
        FinishCrash(); // a fault in the hook or the handler: no second report
    if (t_nGuardDepth == 0) {
        // Not ours: the system's default action when the fault repeats.
        signal(nSignal, SIG_DFL);
        if (nSignal == SIGABRT)
            raise(SIGABRT);
        return;
    }
    if (s_Crash.m_bHandling.exchange(true)) {
        // Another thread is already reporting and will end the process.
        for (;;)
            pause();
    }
    t_bHandlingThread = true;
    g_bCrashed = true;
    FaultContext ctx = {};
    ctx.m_nSignal = nSignal;
    ctx.m_pInfo = pInfo;
    ctx.m_pContext = static_cast<ucontext_t*>(pContext);
#if defined(__x86_64__)
    ctx.m_nPc = static_cast<uint64_t>(ctx.m_pContext->uc_mcontext.gregs[REG_RIP]);
    ctx.m_nSp = static_cast<uint64_t>(ctx.m_pContext->uc_mcontext.gregs[REG_RSP]);
#endif
    ctx.m_nCode = FaultCode(nSignal, pInfo, ctx.m_nSp);
    PrintErrorInfo(ctx);
    if (s_Crash.m_bHookOnce && t_pHook) {
        s_Crash.m_bHookOnce = false;
        t_pHook();
    }
    FinishCrash();
}

// Runs a guarded call on an alternate signal stack of its own.
template <typename F>
void Guarded(ReportHook hook, F&& call)
{
    InstallCrashHandler();
    stack_t old = {};
    void* stack = nullptr;
    if (t_nGuardDepth == 0) {
        stack = mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (stack != MAP_FAILED) {
            stack_t ss = {};
            ss.ss_sp = stack;
            ss.ss_size = kAltStackSize;
            sigaltstack(&ss, &old);
        } else {
            stack = nullptr;
        }
    }
    ReportHook previous = t_pHook;
    t_pHook = hook;
    ++t_nGuardDepth;
    call();
    --t_nGuardDepth;
    t_pHook = previous;
    if (stack) {
        sigaltstack(&old, nullptr);
        munmap(stack, kAltStackSize);
    }
}

void StartupReport()
{
    Init(Platform::GetExecutablePath().c_str());
}

void ClosingReport()
{
    Line("\r\n");
    Line("\r\n");
    Line("*** Debug::Done()\r\n");
    Line("Time (ms)\t%u\r\n", GetTickCount() - GetStartTick());
    Line("\r\n");
    Line("\r\n");
}

} // namespace

void InstallCrashHandler()
{
    // The log's reports are set on every call, so a log whose hooks were
    // cleared gets them back; the signal handlers are installed once.
    SetReportHooks(StartupReport, ClosingReport);
    if (s_Crash.m_bInstalled.exchange(true))
        return;
    // backtrace loads its unwinder on first use; do that now, not in a
    // handler.
    void* frames[4];
    backtrace(frames, 4);
    struct sigaction sa = {};
    sa.sa_sigaction = OnFault;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    sigemptyset(&sa.sa_mask);
    for (int sig : kSignals)
        sigaction(sig, &sa, nullptr);
}

void Init(const char* szExecutablePath)
{
    Line("*** executable info\r\n");
    Line("Name:          \t%s\r\n", szExecutablePath ? szExecutablePath : "");
    uint32_t stamp = GetExecutableTimeStamp();
    Line("Timestamp:     \t%x\r\n", stamp);
    std::time_t t = static_cast<std::time_t>(stamp);
    char date[64] = "";
    std::tm local;
    if (localtime_r(&t, &local))
        std::strftime(date, sizeof date, "%a %b %d %H:%M:%S %Y", &local);
    Line("Date:          \t%s\r\n", date);
    Line("\r\n");
    Line("\r\n");

    Line("*** hardware info\r\n");
    CPUInfo cpu;
    GetCPUInfo(cpu);
    Line("CPU            \t%s\r\n", GetCPUName(cpu).c_str());
    Line("CPU count      \t%d\r\n", Platform::GetProcessorCount());
    Platform::MemoryInfo mem = {};
    Platform::GetMemoryInfo(mem);
    uint64_t mb = 1024 * 1024;
    Line("Phys. Memory   \t%d MBytes\r\n", static_cast<int>((mem.m_nTotalBytes + mb - 1) / mb));
    int load = mem.m_nTotalBytes ? static_cast<int>((mem.m_nTotalBytes - mem.m_nAvailableBytes) * 100 / mem.m_nTotalBytes) : 0;
    Line("Memory In Use  \t%d%%\r\n", load);
    Line("Disk Free      \t%d MBytes\r\n", static_cast<int>(Platform::GetDiskFreeBytes("/") / mb));
    Line("\r\n");
    Line("\r\n");

    Line("*** OS info\r\n");
    std::string sysname, release, version;
    Platform::GetOSInfo(sysname, release, version);
    Line("OS             \t%s\r\n", sysname.c_str());
    Line("Version        \t%s %s\r\n", release.c_str(), version.c_str());
    Line("MyDocs folder: \t%s\r\n", GetDocumentsFolder().c_str());
    Line("AppData folder:\t%s\r\n", GetAppDataFolder().c_str());
    Line("\r\n");
    Line("\r\n");

    Line("*** Debug::Init()\r\n");
    Line("Time           \t%u milliseconds\r\n", GetStartTick());
    Line("\r\n");
    Line("\r\n");
}

void ReadSettings()
{
    RCPtr<IIni> ini;
    LoadIni(ini, "config.ini");
    if (!ini)
        return;
    SetCrashSettings(ini->GetString("Debug", "Crash folder"), ini->GetString("Debug", "Map folder"),
                     ini->GetString("Debug", "Map file"));
    if (ini->HasKey("Debug", "OutputDebugString"))
        SetDebuggerOutput(ini->GetInt("Debug", "OutputDebugString") != 0);
    RCPtr<IIni::IEnum> keys = ini->EnumKeys("Debug Categories");
    while (keys && keys->Next())
        if (const char* name = keys->GetName())
            SetCategoryEnabled(name, ini->GetInt("Debug Categories", name) != 0);
}

void SetCrashSettings(const char* szCrashFolder, const char* szMapFolder, const char* szMapFile)
{
    if (szCrashFolder && *szCrashFolder)
        std::snprintf(s_Crash.m_szCrashFolder, sizeof s_Crash.m_szCrashFolder, "%s", szCrashFolder);
    if (szMapFolder && *szMapFolder) {
        size_t len = std::strlen(szMapFolder);
        std::snprintf(s_Crash.m_szMapFolder, sizeof s_Crash.m_szMapFolder, "%s%s", szMapFolder,
                      szMapFolder[len - 1] == '/' ? "" : "/");
    }
    if (szMapFile && *szMapFile)
        std::snprintf(s_Crash.m_szMapFile, sizeof s_Crash.m_szMapFile, "%s", szMapFile);
}

const char* GetMapFilePath()
{
    ChooseMapPath();
    return s_Crash.m_szMapPath;
}

void ProtectedCall(GuardedFunc fn, void* arg)
{
    Guarded(s_Crash.m_pProtectedCallHook, [&] { fn(arg); });
}

void ProtectedCallNoArg(GuardedFuncNoArg fn, ReportHook hook)
{
    Guarded(hook, [&] { fn(); });
}

void SetProtectedCallHook(ReportHook hook)
{
    s_Crash.m_pProtectedCallHook = hook;
}

void SetScriptReportHook(ReportHook hook)
{
    s_Crash.m_pScriptHook = hook;
}

void CopyCrashFiles()
{
    std::string log = GetLogFileName();
    std::string folder = GetLogFolder();
    std::string stem = FileNameOf(log.c_str());
    size_t dot = stem.rfind('.');
    if (dot != std::string::npos)
        stem.resize(dot);
    std::string crash;
    if (!log.empty() && Exists(log)) {
        crash = TargetName(folder, stem, ".crash");
        if (std::rename(log.c_str(), crash.c_str()) != 0)
            crash.clear();
        else
            std::snprintf(s_Crash.m_szCrashReport, sizeof s_Crash.m_szCrashReport, "%s", crash.c_str());
    }
    std::string crashFolder = s_Crash.m_szCrashFolder[0] ? s_Crash.m_szCrashFolder : GetCrashFolder();
    if (crashFolder.empty())
        return;
    if (crashFolder.back() != '/')
        crashFolder += '/';
    if (::mkdir(crashFolder.c_str(), 0755) != 0 && errno != EEXIST)
        return;
    std::string target = crashFolder;
    if (s_Crash.m_szFunction[0]) {
        std::string sub = s_Crash.m_szFunction;
        for (char& c : sub)
            if (std::strchr("\\/:*?\"<>|", c))
                c = '_';
        std::string subFolder = crashFolder + sub;
        if (::mkdir(subFolder.c_str(), 0755) == 0 || errno == EEXIST)
            target = subFolder;
    }
    if (!crash.empty()) {
        std::string copy = TargetName(target, stem, ".crash");
        if (CopyFile(crash.c_str(), copy.c_str()))
            std::snprintf(s_Crash.m_szCrashCopy, sizeof s_Crash.m_szCrashCopy, "%s", copy.c_str());
    }
}

const char* GetCrashFunctionName()
{
    return s_Crash.m_szFunction;
}

const char* GetCrashCopyPath()
{
    return s_Crash.m_szCrashCopy;
}

const char* GetExceptionName(uint32_t nCode)
{
    switch (nCode) {
    case 0x80000002: return "Datatype misalignment";
    case 0xC0000005: return "Access violation";
    case 0xC0000006: return "In page error";
    case 0xC000001D: return "Illegal instruction";
    case 0xC0000025: return "Noncontinuable exception";
    case 0xC0000026: return "Invalid disposition";
    case 0xC000008C: return "Array bounds exceeded";
    case 0xC000008D: return "Float denormal operand";
    case 0xC000008E: return "Float divide by zero";
    case 0xC000008F: return "Float inexact result";
    case 0xC0000090: return "Float invalid operation";
    case 0xC0000091: return "Float overflow";
    case 0xC0000092: return "Float stack check";
    case 0xC0000093: return "Float underflow";
    case 0xC0000094: return "Integer divide by zero";
    case 0xC0000095: return "Integer overflow";
    case 0xC0000096: return "Privilege instruction";
    case 0xC00000FD: return "Stack overflow";
    default: return "Unknown exception";
    }
}

} // namespace Debug
} // namespace ZUB
