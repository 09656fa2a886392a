/*
 * Keeps one process-wide symbol table, filled from a map file or from the running executable's ELF
 * symbols, and answers address lookups from it. Both readers drop the old table, put records on
 * the linked list s_pList and then build s_pSorted, a vector of the same pointers in address order
 * that FindSymbol searches. Filling and freeing hold s_WriteMutex; FindSymbol and GetSymbolCount
 * read s_pSorted without it, so they must not overlap a rebuild. FormatSymbol turns a found record
 * into report text, with GetReadableName reshaping the name.
 */
#include "ZUB/core/crParsemap.h"

#include "ZUB/core/crDebug.h"
#include "ZUB/core/crSafeTextInternal.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <mutex>
#include <new>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace ZUB {

namespace {

// Owns the records, newest first.
TAddress* s_pList = nullptr;
// Borrows the pointers of s_pList; null until BuildSorted has run and again after FreeTable.
std::vector<TAddress*>* s_pSorted = nullptr;
// The table holds the running executable's own symbols.
bool s_bFromExecutable = false;
// The calls that fill or free the table take turns: the crash handler reads
// the executable's symbols on a thread of its own while the program goes on
// starting. Lookups take no lock (the handler makes them).
std::mutex s_WriteMutex;

// Callers hold s_WriteMutex already; it is not recursive, so locking here would deadlock.
void FreeTable()
{
    while (s_pList) {
        TAddress* next = s_pList->m_pNext;
        delete s_pList;
        s_pList = next;
    }
    delete s_pSorted;
    s_pSorted = nullptr;
    s_bFromExecutable = false;
}

// nSize must be at least 1, since nSize - 1 would wrap at 0. szIn needs no NUL: a 200-character
// name going into 128 bytes keeps its first 127.
void CopyCut(char* szOut, size_t nSize, const char* szIn, size_t nLen)
{
    size_t n = std::min(nLen, nSize - 1);
    std::memcpy(szOut, szIn, n);
    szOut[n] = '\0';
}

// Names are copied and cut to the record's arrays, so the caller may free its strings at once.
// When memory runs out the record is dropped and those already listed stay.
bool AddRecord(uint32_t nSection, uint64_t nOffset, uint64_t nAddress, const char* szName, size_t nNameLen,
               const char* szObject, size_t nObjectLen)
{
    TAddress* rec = new (std::nothrow) TAddress;
    if (!rec) {
        LogInfo(g_dcDebug, "new TAddress returned NULL, using partially parsed map file");
        return false;
    }
    rec->m_nSection = nSection;
    rec->m_nOffset = nOffset;
    rec->m_nAddress = nAddress;
    CopyCut(rec->m_szName, sizeof rec->m_szName, szName, nNameLen);
    CopyCut(rec->m_szObject, sizeof rec->m_szObject, szObject, nObjectLen);
    rec->m_pNext = s_pList;
    s_pList = rec;
    return true;
}

// The sort is stable over a list that runs newest first, so of several records at one address the
// last added comes first, and an exact lookup finds that one. An empty list gives an empty vector,
// not null.
void BuildSorted()
{
    delete s_pSorted;
    s_pSorted = new std::vector<TAddress*>;
    for (TAddress* r = s_pList; r; r = r->m_pNext)
        s_pSorted->push_back(r);
    std::stable_sort(s_pSorted->begin(), s_pSorted->end(),
                     [](const TAddress* a, const TAddress* b) { return a->m_nAddress < b->m_nAddress; });
}

// Moves p past the digits and leaves it on the first other character; false when there was no
// digit. "1F" gives 1, then 1 * 16 + 15 = 31. Beyond 16 digits the highest ones are shifted out.
bool ParseHex(const char*& p, uint64_t& value)
{
    const char* start = p;
    value = 0;
    while (std::isxdigit(static_cast<unsigned char>(*p))) {
        int d = std::isdigit(static_cast<unsigned char>(*p)) ? *p - '0' : (std::tolower(*p) - 'a' + 10);
        value = (value << 4) | static_cast<uint64_t>(d);
        ++p;
    }
    return p != start;
}

// One symbol line: "  ssss:oooooooo  name  address  f  object".
bool ParseSymbolLine(const std::string& line)
{
    const char* p = line.c_str();
    while (*p == ' ' || *p == '\t')
        ++p;
    uint64_t section, offset, address;
    // The colon must follow the section digits directly; *p++ tests it and steps over it in one
    // go.
    if (!ParseHex(p, section) || *p++ != ':' || !ParseHex(p, offset))
        return false;
    while (*p == ' ' || *p == '\t')
        ++p;
    const char* name = p;
    while (*p && *p != ' ' && *p != '\t')
        ++p;
    size_t nameLen = static_cast<size_t>(p - name);
    if (!nameLen)
        return false;
    while (*p == ' ' || *p == '\t')
        ++p;
    if (!ParseHex(p, address))
        return false;
    const char* object = "";
    size_t objectLen = 0;
    // p stands just behind the address. The five characters skipped are two blanks, the flag and
    // two blanks; a shorter rest leaves the object empty, and the line still counts.
    if (std::strlen(p) > 4) {
        object = p + 5;
        objectLen = std::strlen(object);
    }
    AddRecord(static_cast<uint32_t>(section), offset, address, name, nameLen, object, objectLen);
    return true;
}

bool ReadFile(const char* szPath, std::vector<char>& data)
{
    FILE* f = std::fopen(szPath, "rb");
    if (!f)
        return false;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        data.insert(data.end(), buffer, buffer + n);
    std::fclose(f);
    return true;
}

int FindMainBias(struct dl_phdr_info* info, size_t, void* data)
{
    // The first object listed is the executable itself.
    *static_cast<uint64_t*>(data) = info->dlpi_addr;
    // A non-zero result ends dl_iterate_phdr, so the shared libraries listed later cannot
    // overwrite the bias.
    return 1;
}

} // namespace

// The old table is gone before the path is looked at, so even a null path empties it. One bad line
// inside a block rejects the whole file, while a file without blocks succeeds with no records.
bool ParseMapFile(const char* szPath)
{
    std::lock_guard<std::mutex> lock(s_WriteMutex);
    FreeTable();
    std::vector<char> data;
    if (!szPath || !*szPath || !ReadFile(szPath, data))
        return false;
    // Lines end at CR or LF; a CR LF or LF CR pair is one line end.
    std::vector<std::string> lines;
    size_t i = 0;
    while (i < data.size()) {
        size_t start = i;
        while (i < data.size() && data[i] != '\r' && data[i] != '\n')
            ++i;
        lines.emplace_back(data.data() + start, i - start);
        if (i < data.size()) {
            char first = data[i++];
            // Only a differing second character joins the pair, so "\n\n" still yields the empty
            // line that ends a block: "a\r\n\r\nb" splits into "a", "" and "b".
            if (i < data.size() && (data[i] == '\r' || data[i] == '\n') && data[i] != first)
                ++i;
        }
    }
    bool ok = true;
    for (size_t l = 0; l < lines.size() && ok; ++l) {
        const std::string& line = lines[l];
        bool block = (line.size() >= 10 && strncasecmp(line.c_str(), "  Address ", 10) == 0) ||
                     line.compare(0, 15, " Static symbols") == 0;
        if (!block)
            continue;
        // Skips the heading and the line below it. Records then run up to the first empty line; a
        // line holding only blanks is not empty and fails to parse.
        l += 2;
        for (; l < lines.size() && !lines[l].empty(); ++l) {
            if (!ParseSymbolLine(lines[l])) {
                ok = false;
                break;
            }
        }
    }
    if (!ok) {
        FreeTable();
        return false;
    }
    BuildSorted();
    return true;
}

// Walks the section headers to the symbol table and its string table and adds a record for each
// function with an address. A map file's records are dropped first, even if the executable then
// proves unreadable.
bool LoadExecutableSymbols()
{
    std::lock_guard<std::mutex> lock(s_WriteMutex);
    if (s_bFromExecutable)
        return true;
    FreeTable();
    // Only the headers and the symbol tables are read: the executable may
    // be large, and this runs whenever the crash handler is prepared.
    const int fd = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    // If fstat fails the size is 0, and the header read below is refused.
    const uint64_t nFileSize = ::fstat(fd, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
    auto readAt = [fd, nFileSize](uint64_t nOffset, uint64_t nSize, void* pOut) {
        // Subtracting instead of adding keeps huge offsets from wrapping: in a 100-byte file,
        // offset 90 leaves 10 bytes, so a size of 20 fails.
        if (nOffset > nFileSize || nSize > nFileSize - nOffset)
            return false;
        uint8_t* p = static_cast<uint8_t*>(pOut);
        while (nSize) {
            // pread may deliver less than asked, so the loop goes on until all bytes are in; end
            // of file or an error fails the read.
            const ssize_t n = ::pread(fd, p, nSize, static_cast<off_t>(nOffset));
            if (n <= 0)
                return false;
            p += n;
            nOffset += static_cast<uint64_t>(n);
            nSize -= static_cast<uint64_t>(n);
        }
        return true;
    };
    Elf64_Ehdr eh;
    std::vector<Elf64_Shdr> sections;
    // The section headers are read straight into an Elf64_Shdr array, which only works for 64-bit
    // files with exactly that entry size.
    if (!readAt(0, sizeof eh, &eh) || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 ||
        eh.e_ident[EI_CLASS] != ELFCLASS64 || eh.e_shentsize != sizeof(Elf64_Shdr)) {
        ::close(fd);
        return false;
    }
    sections.resize(eh.e_shnum);
    if (!readAt(eh.e_shoff, uint64_t(eh.e_shnum) * sizeof(Elf64_Shdr), sections.data())) {
        ::close(fd);
        return false;
    }
    // Symbol values in a position-independent executable are relative to its load address: value
    // 0x1200 with bias 0x555555554000 lies at 0x555555555200. Otherwise the values are already
    // final and the bias stays 0.
    uint64_t bias = 0;
    if (eh.e_type == ET_DYN)
        dl_iterate_phdr(FindMainBias, &bias);

    std::string exe = "?";
    char path[4096];
    // readlink writes no NUL, hence the byte held back for it.
    ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n > 0) {
        path[n] = '\0';
        const char* slash = std::strrchr(path, '/');
        exe = slash ? slash + 1 : path;
    }

    // The full symbol table when the executable has one, else the dynamic one.
    std::vector<Elf64_Sym> symbols;
    std::vector<char> strings;
    // Types form the outer loop so that a full table wins wherever it stands among the sections;
    // the dynamic one is tried only if no record came of it.
    for (uint32_t wanted : {static_cast<uint32_t>(SHT_SYMTAB), static_cast<uint32_t>(SHT_DYNSYM)}) {
        for (const Elf64_Shdr& sh : sections) {
            if (sh.sh_type != wanted || sh.sh_link >= sections.size() || sh.sh_entsize != sizeof(Elf64_Sym))
                continue;
            const Elf64_Shdr& strtab = sections[sh.sh_link];
            const size_t count = sh.sh_size / sizeof(Elf64_Sym);
            // Bounds both sizes by the file before they size the vectors, so a damaged header
            // cannot ask for absurd amounts of memory.
            if (sh.sh_size > nFileSize || strtab.sh_size > nFileSize)
                continue;
            symbols.resize(count);
            strings.resize(strtab.sh_size);
            if (!readAt(sh.sh_offset, count * sizeof(Elf64_Sym), symbols.data()) ||
                !readAt(strtab.sh_offset, strtab.sh_size, strings.data()))
                continue;
            for (const Elf64_Sym& sym : symbols) {
                // Imported functions have the value 0 here and no code in this executable.
                if (ELF64_ST_TYPE(sym.st_info) != STT_FUNC || sym.st_value == 0 || sym.st_name >= strtab.sh_size)
                    continue;
                const char* raw = strings.data() + sym.st_name;
                // A name lacking its NUL ends with the string table.
                size_t rawLen = strnlen(raw, strtab.sh_size - sym.st_name);
                std::string mangled(raw, rawLen);
                int status = -1;
                // The result is allocated with malloc, hence std::free below. A plain C name such
                // as main gives a non-zero status and is kept as it is.
                char* demangled = abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status);
                const char* name = status == 0 && demangled ? demangled : mangled.c_str();
                // Section 1 marks the record as code, which FormatSymbol insists on; the offset
                // keeps the value before relocation.
                AddRecord(1, sym.st_value, sym.st_value + bias, name, std::strlen(name), exe.c_str(), exe.size());
                std::free(demangled);
            }
        }
        if (s_pList)
            break;
    }
    ::close(fd);
    BuildSorted();
    // Stays false when nothing was found, so a later call tries again.
    s_bFromExecutable = !s_pSorted->empty();
    return s_bFromExecutable;
}

bool HasExecutableSymbols()
{
    // Waits for a load in progress rather than answering halfway through it.
    std::lock_guard<std::mutex> lock(s_WriteMutex);
    return s_bFromExecutable;
}

const TAddress* FindSymbol(uint64_t nAddress)
{
    if (!s_pSorted || s_pSorted->empty())
        return nullptr;
    const std::vector<TAddress*>& v = *s_pSorted;
    // Finds the first record at or above the address. With records at 0x1000 and 0x2000, 0x1800
    // stops at the second and returns the one before it; 0x800 and 0x2800 return null.
    auto it = std::lower_bound(v.begin(), v.end(), nAddress,
                               [](const TAddress* r, uint64_t a) { return r->m_nAddress < a; });
    if (it != v.end() && (*it)->m_nAddress == nAddress)
        return *it;
    if (it == v.begin() || it == v.end())
        return nullptr;
    return *(it - 1);
}

// Both run inside the crash handler: fixed buffers, no allocation.
void GetReadableName(const char* szName, char* szOut, size_t nOutSize)
{
    // "?Run@Game@@QAE" becomes "Game::Run", and "?main@@YAHXZ" becomes "main" because a second '@'
    // follows the first. A name without '@' passes through whole, up to the buffer's size.
    const char* p = szName ? szName : "";
    if (*p == '?')
        ++p;
    const char* at = std::strchr(p, '@');
    const size_t nFunction = at ? static_cast<size_t>(at - p) : std::strlen(p);
    char result[128];
    SafeTextWriter text(result, sizeof result);
    if (at && at[1] && at[1] != '@') {
        const char* cls = at + 1;
        const char* end = std::strchr(cls, '@');
        // The class name gets at most 117 of the 128 bytes, so that "::" and the start of the
        // function name still fit.
        text.Add(cls, std::min<size_t>(end ? static_cast<size_t>(end - cls) : std::strlen(cls), 117));
        text.Add("::");
    }
    text.Add(p, nFunction);
    SafeTextWriter out(szOut, nOutSize);
    out.Add(text.Text());
}

bool FormatSymbol(const TAddress* pRecord, uint64_t nAddress, char* szOut, size_t nOutSize)
{
    // pRecord should come from FindSymbol for this same address: the offset below is an unsigned
    // difference and would wrap for a record above it.
    if (!pRecord || pRecord->m_nSection != 1 || pRecord->m_nAddress == nAddress)
        return false;
    char name[128];
    GetReadableName(pRecord->m_szName, name, sizeof name);
    SafeTextWriter out(szOut, nOutSize);
    out.AddHex(nAddress, 8);
    out.Add(' ');
    out.Add(name);
    out.Add("+0x");
    // Address 0x401234 in a record starting at 0x401200 ends up as "00401234 name+0x0034
    // (object)".
    out.AddHex(nAddress - pRecord->m_nAddress, 4);
    out.Add(" (");
    out.Add(pRecord->m_szObject);
    out.Add(')');
    return true;
}

size_t GetSymbolCount()
{
    return s_pSorted ? s_pSorted->size() : 0;
}

// Records returned by FindSymbol earlier dangle after this, as they do after either reader has
// replaced the table.
void FreeMapSymbols()
{
    std::lock_guard<std::mutex> lock(s_WriteMutex);
    FreeTable();
}

} // namespace ZUB
