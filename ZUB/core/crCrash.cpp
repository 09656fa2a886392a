#include "ZUB/core/crCrash.h"

#include "ZUB/core/crAlloc.h"
#include "ZUB/core/crIni.h"
#include "ZUB/core/crDebugSignal.h"
#include "ZUB/core/crParsemap.h"
#include "ZUB/core/crCrashInternal.h"
#include "ZUB/core/crSafeTextInternal.h"
#include "ZUB/core/crSystem.h"
#include "ZUB/fs/fsFileSystem.h"

#include "Platform/ptSystem.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <elf.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <mutex>
#include <string>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <thread>
#include <ucontext.h>
#include <unistd.h>

namespace ZUB {
namespace Debug {

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr size_t kAltStackSize = 256 * 1024;
// How long a fault waits for the executable's symbols still being read.
constexpr int kSymbolWaitMs = 2000;

struct CrashState {
    std::atomic<bool> m_bInstalled{false};
    std::atomic<bool> m_bHandling{false};
    std::atomic<bool> m_bReportWritten{false};
    bool m_bHookOnce = true;
    ReportHook m_pProtectedCallHook = nullptr;
    char m_szCrashFolder[4096] = "";
    char m_szMapFolder[4096] = "";
    char m_szMapFile[4096] = "";
    char m_szMapPath[4096] = "";
    char m_szFunction[1025] = "";
    char m_szCrashCopy[4096] = "";
    char m_szCrashReport[4096] = "";
    // Prepared before any fault (PrepareReport), read by the handler.
    bool m_bPrepared = false;
    // The symbol table is whole; false while the executable's symbols are
    // being read (m_bReadingSymbols).
    std::atomic<bool> m_bSymbols{false};
    std::atomic<bool> m_bReadingSymbols{false};
    char m_szPreparedMapPath[4096] = "";
    char m_szExecutable[256] = "";
    char m_szUserName[256] = "UNKNOWN";
    char m_szApplication[256] = "";
    uint64_t m_nMainPhdr = 0;
    uint64_t m_nMainPhnum = 0;
    uint64_t m_nMainBase = 0;
    const char* m_szScriptText = nullptr;
};

CrashState s_Crash;
// Serialises the preparation, which guarded calls of several threads may
// start; the handler never takes it.
std::mutex s_PrepareMutex;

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
// or lock), and written to the log with write(2).
struct SafeTextBuffer {
    char m_Text[2048];
};

class SafeText : private SafeTextBuffer, public SafeTextWriter {
public:
    SafeText() : SafeTextWriter(m_Text, sizeof m_Text) {}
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

// Follows the links of a path's last component (not its folders) into
// szOut, as far as 16 links; the path itself when it is no link. The file
// name of the result is the one realpath would give.
void ResolveLinks(const char* szPath, char* szOut, size_t nSize)
{
    SafeTextWriter path(szOut, nSize);
    path.Add(szPath);
    char target[4096];
    for (int i = 0; i < 16; ++i) {
        const ssize_t n = ::readlink(szOut, target, sizeof target - 1);
        if (n <= 0)
            return;
        target[n] = '\0';
        char folder[4096];
        SafeTextWriter joined(folder, sizeof folder);
        if (target[0] != '/') {
            const char* slash = std::strrchr(szOut, '/');
            if (slash)
                joined.Add(szOut, static_cast<size_t>(slash - szOut + 1));
        }
        joined.Add(target);
        if (!joined.Fits())
            return;
        SafeTextWriter next(szOut, nSize);
        next.Add(folder);
    }
}

// The loaded object holding an address, found the way the dynamic linker's
// dladdr finds it but from the linker's own list and the objects' mapped
// headers and symbol tables only: no lock, no allocation. Runs inside a
// report step, which catches a fault on a damaged list.
struct ModuleHit {
    const link_map* m_pMap = nullptr;
    char m_szPath[4096] = "";
    uint64_t m_nBase = 0; // where its ELF header is mapped
};

bool ModuleHolds(uint64_t nBias, uint64_t nPhdr, uint64_t nPhnum, uint64_t nAddress)
{
    for (uint64_t i = 0; i < nPhnum; ++i) {
        ElfW(Phdr) ph;
        if (SafeRead(nPhdr + i * sizeof ph, &ph, sizeof ph) != sizeof ph)
            return false;
        if (ph.p_type == PT_LOAD && nAddress >= nBias + ph.p_vaddr && nAddress - (nBias + ph.p_vaddr) < ph.p_memsz)
            return true;
    }
    return false;
}

bool FindModule(uint64_t nAddress, ModuleHit& hit)
{
    for (const link_map* map = _r_debug.r_map; map; map = map->l_next) {
        const bool bMain = !map->l_name || !map->l_name[0];
        uint64_t nPhdr = s_Crash.m_nMainPhdr, nPhnum = s_Crash.m_nMainPhnum, nBase = s_Crash.m_nMainBase;
        if (!bMain) {
            ElfW(Ehdr) eh;
            nBase = map->l_addr;
            if (SafeRead(nBase, &eh, sizeof eh) != sizeof eh || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0)
                continue;
            nPhdr = nBase + eh.e_phoff;
            nPhnum = eh.e_phnum;
        }
        if (!ModuleHolds(map->l_addr, nPhdr, nPhnum, nAddress))
            continue;
        hit.m_pMap = map;
        hit.m_nBase = nBase;
        if (bMain) {
            SafeTextWriter path(hit.m_szPath, sizeof hit.m_szPath);
            path.Add(s_Crash.m_szExecutable);
        } else {
            ResolveLinks(map->l_name, hit.m_szPath, sizeof hit.m_szPath);
        }
        return true;
    }
    return false;
}

// The object's symbol nearest at or below the address that holds it, by
// the dynamic linker's rule; null when none does.
const ElfW(Sym)* FindDynamicSymbol(const link_map* pMap, uint64_t nAddress, const char*& szName)
{
    const uint64_t nBias = pMap->l_addr;
    // The linker relocates most objects' dynamic sections in place; the
    // vDSO's stays as linked.
    auto At = [nBias](uint64_t p) { return p < nBias ? p + nBias : p; };
    const ElfW(Sym)* pSymbols = nullptr;
    const char* pStrings = nullptr;
    uint64_t nStrings = 0, nCount = 0;
    const uint32_t* pHash = nullptr;
    const uint32_t* pGnuHash = nullptr;
    for (const ElfW(Dyn)* d = pMap->l_ld; d && d->d_tag != DT_NULL; ++d) {
        switch (d->d_tag) {
        case DT_SYMTAB: pSymbols = reinterpret_cast<const ElfW(Sym)*>(At(d->d_un.d_ptr)); break;
        case DT_STRTAB: pStrings = reinterpret_cast<const char*>(At(d->d_un.d_ptr)); break;
        case DT_STRSZ: nStrings = d->d_un.d_val; break;
        case DT_HASH: pHash = reinterpret_cast<const uint32_t*>(At(d->d_un.d_ptr)); break;
        case DT_GNU_HASH: pGnuHash = reinterpret_cast<const uint32_t*>(At(d->d_un.d_ptr)); break;
        default: break;
        }
    }
    if (!pSymbols || !pStrings)
        return nullptr;
    if (pHash) {
        nCount = pHash[1];
    } else if (pGnuHash) {
        // The symbol count is one past the last symbol of the last chain.
        const uint32_t nBuckets = pGnuHash[0], nOffset = pGnuHash[1], nBloom = pGnuHash[2];
        const uint32_t* pBuckets = pGnuHash + 4 + nBloom * (sizeof(ElfW(Addr)) / 4);
        const uint32_t* pChains = pBuckets + nBuckets;
        uint32_t nLast = 0;
        for (uint32_t b = 0; b < nBuckets; ++b)
            nLast = std::max(nLast, pBuckets[b]);
        if (nLast >= nOffset) {
            while (!(pChains[nLast - nOffset] & 1))
                ++nLast;
            nCount = nLast + 1;
        } else {
            nCount = nOffset;
        }
    }
    const ElfW(Sym)* pMatch = nullptr;
    for (uint64_t i = 0; i < nCount; ++i) {
        const ElfW(Sym)& sym = pSymbols[i];
        if (ELF64_ST_TYPE(sym.st_info) == STT_TLS || sym.st_shndx == SHN_ABS ||
            (sym.st_shndx == SHN_UNDEF && sym.st_value == 0) || sym.st_name >= nStrings)
            continue;
        const uint64_t nStart = nBias + sym.st_value;
        if (nAddress < nStart)
            continue;
        const bool bSized = sym.st_shndx != SHN_UNDEF && sym.st_size != 0;
        if ((bSized ? nAddress - nStart < sym.st_size : nAddress == nStart) &&
            (!pMatch || pMatch->st_value < sym.st_value))
            pMatch = &sym;
    }
    if (pMatch)
        szName = pStrings + pMatch->st_name;
    return pMatch;
}

} // namespace
} // namespace Debug
} // namespace ZUB

// The C++ run-time's demangler that hands its text to a callback instead
// of allocating it.
extern "C" int __gcclibcxx_demangle_callback(const char* szMangled, void (*pfnOut)(const char*, size_t, void*),
                                             void* pOpaque);

namespace ZUB {
namespace Debug {
namespace {

// The readable form of a C++ symbol name into szOut; the name itself when
// it is none.
void Demangle(const char* szName, char* szOut, size_t nSize)
{
    SafeTextWriter text(szOut, nSize);
    if (__gcclibcxx_demangle_callback(
            szName, [](const char* p, size_t n, void* pText) { static_cast<SafeTextWriter*>(pText)->Add(p, n); },
            &text) == 0)
        return;
    SafeTextWriter raw(szOut, nSize);
    raw.Add(szName);
}

// Everything the handler needs that allocates or parses, done before any
// fault: the symbol table (again when the map path changes), the
// executable's name and program headers, the user and application names.
// Waits (sleeping, as a handler may) while the executable's symbols are
// being read, at most nMs milliseconds; true when the reading is over.
bool WaitForSymbolReader(int nMs)
{
    for (int i = 0; s_Crash.m_bReadingSymbols.load(); i += 5) {
        if (i >= nMs)
            return false;
        const timespec pause = {0, 5'000'000};
        nanosleep(&pause, nullptr);
    }
    return true;
}

// The executable's own symbols (tens of milliseconds to read and demangle)
// are read on a thread of their own, so that the program's start does not
// wait for them; the handler names frames once the table is whole, and a
// fault during the reading waits for it a while. The thread first loads
// backtrace's unwinder, which waits while another thread loads a library
// (the graphics driver, at the start). The process waits for the thread
// before it exits. Called with s_PrepareMutex held.
void StartSymbolReader()
{
    static const bool s_bWaitAtExit = std::atexit([] { WaitForSymbolReader(10000); }) == 0;
    (void)s_bWaitAtExit;
    s_Crash.m_bSymbols = false;
    s_Crash.m_bReadingSymbols = true;
    std::thread([] {
        void* frames[4];
        backtrace(frames, 4);
        s_Crash.m_bSymbols = LoadExecutableSymbols();
        s_Crash.m_bReadingSymbols = false;
    }).detach();
}

void PrepareReport()
{
    std::lock_guard<std::mutex> lock(s_PrepareMutex);
    ChooseMapPath();
    if (!s_Crash.m_bPrepared || std::strcmp(s_Crash.m_szMapPath, s_Crash.m_szPreparedMapPath) != 0) {
        // Without a map file the executable's own symbols serve every map
        // path alike: read (and demangled) once, not again for each path
        // the start-up sets (the log's folder, the configuration). A map
        // file replaces them once they are read.
        struct stat st;
        if (s_Crash.m_szMapPath[0] && ::stat(s_Crash.m_szMapPath, &st) == 0) {
            WaitForSymbolReader(INT32_MAX);
            s_Crash.m_bSymbols = ParseMapFile(s_Crash.m_szMapPath);
        } else if (s_Crash.m_bReadingSymbols) {
            // The reader sets m_bSymbols when it is done.
        } else if (!HasExecutableSymbols())
            StartSymbolReader();
        else
            s_Crash.m_bSymbols = true;
        SafeTextWriter(s_Crash.m_szPreparedMapPath, sizeof s_Crash.m_szPreparedMapPath).Add(s_Crash.m_szMapPath);
    }
    if (!s_Crash.m_bPrepared) {
        char resolved[4096];
        const char* szExe = realpath("/proc/self/exe", resolved) ? resolved : "/proc/self/exe";
        SafeTextWriter(s_Crash.m_szExecutable, sizeof s_Crash.m_szExecutable).Add(szExe);
        SafeTextWriter(s_Crash.m_szUserName, sizeof s_Crash.m_szUserName).Add(GetUserName().c_str());
        s_Crash.m_nMainPhdr = getauxval(AT_PHDR);
        s_Crash.m_nMainPhnum = getauxval(AT_PHNUM);
        // The executable's header sits at the start of its first segment.
        dl_iterate_phdr(
            [](struct dl_phdr_info* info, size_t, void*) {
                for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
                    if (info->dlpi_phdr[i].p_type == PT_LOAD) {
                        s_Crash.m_nMainBase = info->dlpi_addr + info->dlpi_phdr[i].p_vaddr;
                        break;
                    }
                }
                return 1;
            },
            nullptr);
    }
    SafeTextWriter(s_Crash.m_szApplication, sizeof s_Crash.m_szApplication).Add(GetApplicationName().c_str());
    s_Crash.m_bPrepared = true;
}

void WriteException(FaultContext& ctx)
{
    Line("--------------------------------------------------------------\r\n");
    Line("-- Exception Information\r\n");
    Line("--\r\n");
    Line("\r\n");
    // The file behind the module's name (a library is often known by a
    // link such as libGL.so.1).
    ModuleHit hit;
    const char* module = "Unknown";
    if (FindModule(ctx.m_nPc, hit) && hit.m_szPath[0])
        module = FileNameOf(hit.m_szPath);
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
        char buffer[16 * 3 + 8];
        SafeTextWriter text(buffer, sizeof buffer);
        for (int i = 0; i < 16; ++i) {
            unsigned char b;
            if (SafeRead(ctx.m_nPc + static_cast<uint64_t>(row * 16 + i), &b, 1) == 1) {
                text.AddHex(b, 2);
                text.Add(' ');
            } else {
                text.Add("?? ");
            }
        }
        Line("%s\r\n", text.Text());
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
        char buffer[128];
        SafeTextWriter text(buffer, sizeof buffer);
        text.AddHex(addr, 0);
        text.Add(": ");
        for (size_t i = 0; i < 16; ++i) {
            if (i < n) {
                text.AddHex(bytes[i], 2);
                text.Add(' ');
            } else {
                text.Add("   ");
            }
        }
        for (size_t i = 0; i < n; ++i)
            text.Add(bytes[i] < 32 ? '.' : static_cast<char>(bytes[i]));
        Line("%s\r\n", text.Text());
        if (n < 16)
            break;
    }
    Line("\r\n");
    Line("\r\n");
}

// One frame: the symbol table's form, else the name the object's own
// dynamic symbols give a shared library's function; false when no loaded
// object holds the address.
bool FormatFrame(uint64_t nAddress, char* szOut, size_t nSize)
{
    if (FormatSymbol(FindSymbol(nAddress), nAddress, szOut, nSize))
        return true;
    ModuleHit hit;
    if (!FindModule(nAddress, hit))
        return false;
    const char* szName = nullptr;
    const ElfW(Sym)* pSymbol = FindDynamicSymbol(hit.m_pMap, nAddress, szName);
    char name[1024] = "?";
    if (pSymbol)
        Demangle(szName, name, sizeof name);
    const uint64_t nStart = pSymbol ? hit.m_pMap->l_addr + pSymbol->st_value : hit.m_nBase;
    // A line longer than the buffer is cut at its end: the address and the
    // symbol come first.
    SafeTextWriter text(szOut, nSize);
    text.AddHex(nAddress, 8);
    text.Add(' ');
    text.Add(name);
    text.Add("+0x");
    text.AddHex(nAddress - nStart, 4);
    text.Add(" (");
    text.Add(FileNameOf(hit.m_szPath));
    text.Add(')');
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
        SafeTextWriter(text, sizeof text).Add("Unknown Function");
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

} // namespace

long ReadTextForReport(const char* szPath, char* pBuffer, size_t nSize)
{
    if (nSize == 0)
        return -1;
    pBuffer[0] = '\0';
    const int fd = ::open(szPath, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    size_t nUsed = 0;
    ssize_t n;
    while (nUsed + 1 < nSize && (n = ::read(fd, pBuffer + nUsed, nSize - 1 - nUsed)) > 0)
        nUsed += static_cast<size_t>(n);
    ::close(fd);
    pBuffer[nUsed] = '\0';
    return static_cast<long>(nUsed);
}

namespace {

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
    if (ReadTextForReport("/proc/self/maps", s_Maps, sizeof s_Maps) < 0)
        return;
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
    // The map was parsed before the fault (PrepareReport); its lines stay.
    Line("Parsing map file (if there's no 'ParseMap Done' below, it crashed)\r\n");
    ctx.m_bSymbols = WaitForSymbolReader(kSymbolWaitMs) && s_Crash.m_bSymbols;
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
    if (const char* szScript = s_Crash.m_szScriptText)
        RunStep([&] { Line("%s", szScript); }, nullptr);
    Line("\r\n");
    // The symbol table stays: it was made before the fault and the process
    // ends after this report.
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

bool Exists(const char* szPath)
{
    struct stat st;
    return ::stat(szPath, &st) == 0;
}

// folder + '/' + user + '-' + stem + extension into szOut, numbered when
// taken; false when the name does not fit.
bool TargetName(const char* szFolder, const char* szStem, const char* szExtension, char* szOut, size_t nSize)
{
    for (unsigned i = 0; i < 100000; ++i) {
        SafeTextWriter name(szOut, nSize);
        name.Add(szFolder);
        if (szFolder[0] && szFolder[std::strlen(szFolder) - 1] != '/')
            name.Add('/');
        name.Add(s_Crash.m_szUserName);
        name.Add('-');
        name.Add(szStem);
        if (i) {
            name.Add('-');
            name.AddUnsigned(i);
        }
        name.Add(szExtension);
        if (!name.Fits())
            return false;
        if (!Exists(szOut))
            return true;
    }
    return false;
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
    const char* szApp = s_Crash.m_szApplication;
    const char* const aParts[] = {szApp, szApp[0] ? ": " : "", "the program crashed; the crash report is ",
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
    // The log's folder names the default map file.
    PrepareReport();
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
    // backtrace loads its unwinder on first use: that is done now (by the
    // symbol reader, or here), not in a handler.
    PrepareReport();
    if (!s_Crash.m_bReadingSymbols) {
        void* frames[4];
        backtrace(frames, 4);
    }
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
    if (s_Crash.m_bInstalled)
        PrepareReport();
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

void SetScriptReportText(const char* szText)
{
    s_Crash.m_szScriptText = szText;
}

// Runs in the crash handler: fixed buffers and system calls only.
void CopyCrashFiles()
{
    if (!s_Crash.m_bPrepared)
        PrepareReport(); // called directly, outside a handler
    const char* szLog = GetLogFileName();
    const char* szStemStart = FileNameOf(szLog);
    const char* szDot = std::strrchr(szStemStart, '.');
    char stem[1024];
    SafeTextWriter(stem, sizeof stem).Add(szStemStart, szDot ? static_cast<size_t>(szDot - szStemStart)
                                                            : std::strlen(szStemStart));
    char crash[4096] = "";
    if (szLog[0] && Exists(szLog)) {
        if (!TargetName(GetLogFolder(), stem, ".crash", crash, sizeof crash) || std::rename(szLog, crash) != 0)
            crash[0] = '\0';
        else
            SafeTextWriter(s_Crash.m_szCrashReport, sizeof s_Crash.m_szCrashReport).Add(crash);
    }
    char folder[4096];
    SafeTextWriter crashFolder(folder, sizeof folder);
    crashFolder.Add(s_Crash.m_szCrashFolder[0] ? s_Crash.m_szCrashFolder : GetCrashFolder());
    if (!folder[0])
        return;
    if (folder[crashFolder.Length() - 1] != '/')
        crashFolder.Add('/');
    if (!crashFolder.Fits() || (::mkdir(folder, 0755) != 0 && errno != EEXIST))
        return;
    char target[4096];
    SafeTextWriter(target, sizeof target).Add(folder);
    if (s_Crash.m_szFunction[0]) {
        char sub[4096];
        SafeTextWriter subFolder(sub, sizeof sub);
        subFolder.Add(folder);
        for (const char* p = s_Crash.m_szFunction; *p; ++p)
            subFolder.Add(std::strchr("\\/:*?\"<>|", *p) ? '_' : *p);
        if (subFolder.Fits() && (::mkdir(sub, 0755) == 0 || errno == EEXIST))
            SafeTextWriter(target, sizeof target).Add(sub);
    }
    char copy[4096];
    if (crash[0] && TargetName(target, stem, ".crash", copy, sizeof copy) && CopyFile(crash, copy))
        SafeTextWriter(s_Crash.m_szCrashCopy, sizeof s_Crash.m_szCrashCopy).Add(copy);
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
