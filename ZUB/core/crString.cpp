/*
 * Keeps one shared copy of each distinct text, so equal names can be compared by pointer, and
 * supplies small text, path, hash and colour helpers. An intern request tries the calling thread's
 * cache first; on a miss it takes the lock, searches the global table, adds the text if new and
 * refills the cache slot. The table owns its copies until ShutdownInternTable frees them and moves
 * the generation on, which makes each thread empty its cache at its next request. Pointers handed
 * out before that are dangling afterwards, so shutdown must follow the last use of an interned
 * name.
 */
#include "ZUB/core/crString.h"
#include "ZUB/core/crInternGeneration.h"

#include "Platform/ptSync.h"

#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <set>

namespace ZUB {

namespace {

// Orders by text, not by address. With the default pointer order, a lookup with the caller's own
// buffer could not find the stored copy.
struct LessStr {
    bool operator()(const char* a, const char* b) const { return std::strcmp(a, b) < 0; }
};

using InternTable = std::set<const char*, LessStr>;

// Plain pointers start as null before any constructor runs, so static initialisers may intern
// whatever order they run in.
InternTable* s_pInternTable = nullptr;
Platform::CriticalSection* s_pInternLock = nullptr;

// Each thread remembers the copies it was handed last, by a hash of their
// text: a name repeated over many records (a class, a state, a sound) then
// costs a hash and one compare instead of the lock and a walk of the table.
// A cache holds copies of one table only: ShutdownInternTable moves the
// generation on, and a cache of an older generation is emptied before use.
std::atomic<uint32_t> s_nInternGeneration{1};

// A direct-mapped cache: a text can sit only in slot hash % 64. It starts zeroed in each thread,
// and generation 0 differs from the first real generation, 1.
struct InternCache {
    static constexpr uint32_t kSize = 64;
    struct Entry {
        uint32_t m_nHash;
        const char* m_sz;
    };
    uint32_t m_nGeneration;
    Entry m_Entries[kSize];
};
thread_local InternCache t_InternCache;

// 32-bit FNV-1a, wrapping on overflow. An empty text gives the start value 2166136261, which falls
// in slot 5.
uint32_t HashText(const char* sz)
{
    uint32_t h = 2166136261u;
    for (; *sz; ++sz)
        h = (h ^ static_cast<unsigned char>(*sz)) * 16777619u;
    return h;
}

// The lock is a heap object rather than a static one, so that ShutdownInternTable can delete it
// and a later call can make a new one.
Platform::CriticalSection& InternLock()
{
    // Created on first use, during static initialisation at the latest.
    if (!s_pInternLock)
        s_pInternLock = new Platform::CriticalSection;
    return *s_pInternLock;
}

// The predefined names, interned by the base library's static initialiser.
struct InternInit {
    // The pointers are dropped: the calls matter for creating the lock and the table and for
    // filling in these names.
    InternInit()
    {
        const char* p;
        InternString(&p, "");
        InternString(&p, "___null_string___");
        InternString(&p, "OSPath");
        InternString(&p, "CreationTime");
        InternString(&p, "ModificationTime");
    }
} s_InternInit;

// Reads the low byte first, one byte at a time, so the address need not be aligned and the byte
// order of the processor has no effect.
inline uint32_t Get16(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8);
}

// Path characters count, including the colon of a drive, but a space or a hyphen ends a name. The
// cast is needed because isalnum does not accept negative values.
bool IsNameChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '/' || c == ':' || c == '\\' || c == '_';
}

} // namespace

// Takes no lock itself; InternString calls it with the lock held.
void InitInternTable()
{
    if (!s_pInternTable)
        s_pInternTable = new InternTable;
}

void InternString(const char** pOut, const char* szText)
{
    if (!szText)
        szText = "";
    InternCache& cache = t_InternCache;
    const uint32_t nGeneration = s_nInternGeneration.load(std::memory_order_acquire);
    // This must come before the slot is read: entries of an older generation point to freed
    // memory, which even the compare below would touch.
    if (cache.m_nGeneration != nGeneration) {
        cache = InternCache();
        cache.m_nGeneration = nGeneration;
    }
    const uint32_t nHash = HashText(szText);
    InternCache::Entry& entry = cache.m_Entries[nHash % InternCache::kSize];
    // The hash rejects most other texts cheaply, and strcmp settles the case of two texts with the
    // same hash.
    if (entry.m_sz && entry.m_nHash == nHash && std::strcmp(entry.m_sz, szText) == 0) {
        *pOut = entry.m_sz;
        return;
    }
    Platform::CSLock lock(InternLock());
    InitInternTable();
    // Looked up with the caller's text first, so a copy is allocated only for a new name.
    auto it = s_pInternTable->find(szText);
    if (it == s_pInternTable->end())
        it = s_pInternTable->insert(StrDup(szText)).first;
    *pOut = *it;
    // Two names that share a slot just replace each other, which costs time but not correctness.
    // If a shutdown came between reading the generation and taking the lock, the cache still
    // carries the old number and is emptied on the next call.
    entry = {nHash, *it};
}

// A holder of interned pointers can compare this with the value it saw when it got them; a
// difference means that those copies are gone.
uint32_t GetInternGeneration() { return s_nInternGeneration.load(std::memory_order_acquire); }

// No thread may be interning or waiting for the lock by now, as the lock itself is deleted. A
// second call finds no lock and returns.
void ShutdownInternTable()
{
    if (!s_pInternLock)
        return;
    {
        Platform::CSLock lock(*s_pInternLock);
        s_nInternGeneration.fetch_add(1, std::memory_order_acq_rel);
        if (s_pInternTable) {
            // The set holds bare pointers, so the copies made by StrDup have to be freed before it
            // goes.
            for (const char* s : *s_pInternTable)
                delete[] s;
            delete s_pInternTable;
            s_pInternTable = nullptr;
        }
    }
    // The inner block has ended, so the lock has been left before it is deleted.
    delete s_pInternLock;
    s_pInternLock = nullptr;
}

InternedStr::InternedStr()
{
    InternString(&m_sz, "");
}

const InternedStr& g_NullString()
{
    static const InternedStr s_Null("___null_string___");
    return s_Null;
}

// Returns -1, 0 or 1. A text that ends early sorts before a longer one, and the loop stops at a
// shared terminator, so n may exceed both lengths.
int StrNICmp(const char* a, const char* b, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        int ca = std::tolower(static_cast<unsigned char>(a[i]));
        int cb = std::tolower(static_cast<unsigned char>(b[i]));
        if (ca != cb)
            return ca < cb ? -1 : 1;
        if (ca == 0)
            break;
    }
    return 0;
}

char* StrDup(const char* szText)
{
    if (!szText)
        return nullptr;
    size_t len = std::strlen(szText);
    char* copy = new char[len + 1];
    std::memcpy(copy, szText, len + 1);
    return copy;
}

float Sqrt(float x)
{
    return std::sqrt(x);
}

// The result points into szPath. A path that ends in a separator gives an empty name, not null.
const char* GetFileName(const char* szPath)
{
    if (!szPath || !*szPath)
        return nullptr;
    const char* name = szPath;
    for (const char* p = szPath; *p; ++p)
        if (*p == '/' || *p == '\\')
            name = p + 1;
    return name;
}

const char* GetExtension(const char* szName)
{
    if (!szName)
        return nullptr;
    const char* dot = std::strrchr(szName, '.');
    return dot ? dot + 1 : nullptr;
}

// The folder is put in place before szName is read, so szName must not lie in szOut. A null folder
// counts as empty and gives "/name".
void JoinPath(const char* szName, char* szOut, const char* szFolder)
{
    if (!szFolder)
        szOut[0] = '\0';
    else if (szFolder != szOut)
        std::memmove(szOut, szFolder, std::strlen(szFolder) + 1);
    size_t len = std::strlen(szOut);
    if (len == 0 || (szOut[len - 1] != '/' && szOut[len - 1] != '\\'))
        szOut[len++] = '/';
    std::strcpy(szOut + len, szName ? szName : "");
}

void ToEnginePath(char* szPath)
{
    for (char* p = szPath; p && *p; ++p) {
        if (*p == '\\') {
            // Stepping over the second of a pair keeps both; of three in a row, the third becomes
            // a slash.
            if (p[1] == '\\')
                ++p;
            else
                *p = '/';
        }
    }
}

void ToNativePath(char* szPath)
{
    for (char* p = szPath; p && *p; ++p)
        if (*p == '/')
            *p = '\\';
}

bool CharEqualNoCase(char a, char b)
{
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
}

uint32_t SuperFastHash(const void* pData, int nLength)
{
    if (!pData)
        return 0;
    const unsigned char* data = static_cast<const unsigned char*>(pData);
    // The length seeds the hash, so inputs that differ only in trailing zero bytes start from
    // different values.
    uint32_t hash = static_cast<uint32_t>(nLength);
    if (nLength <= 0)
        return 0;
    int rem = nLength & 3;
    for (int n = nLength >> 2; n > 0; --n) {
        hash += Get16(data);
        uint32_t tmp = (Get16(data + 2) << 11) ^ hash;
        hash = (hash << 16) ^ tmp;
        data += 4;
        hash += hash >> 11;
    }
    // Mixes in the one to three bytes left over: 7 bytes make one round of the loop and then case
    // 3. The odd byte is sign-extended, so 0x80 is added as 0xFFFFFF80; reading it as unsigned
    // would change the hashes of such data.
    switch (rem) {
    case 3:
        hash += Get16(data);
        hash ^= hash << 16;
        hash ^= static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(data[2]))) << 18;
        hash += hash >> 11;
        break;
    case 2:
        hash += Get16(data);
        hash ^= hash << 11;
        hash += hash >> 17;
        break;
    case 1:
        hash += static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(data[0])));
        hash ^= hash << 10;
        hash += hash >> 1;
        break;
    }
    hash ^= hash << 3;
    hash += hash >> 5;
    hash ^= hash << 2;
    hash += hash >> 15;
    hash ^= hash << 10;
    return hash;
}

uint32_t StringHash(const char* szText)
{
    if (!szText)
        return 0;
    return SuperFastHash(szText, static_cast<int>(std::strlen(szText)));
}

// Longer results are cut to 16,383 characters and a null format gives an empty string. As out is
// assigned last, an argument may point into its old text.
void FormatString(std::string& out, const char* szFormat, ...)
{
    char buffer[16384] = "";
    va_list args;
    va_start(args, szFormat);
    if (szFormat)
        std::vsnprintf(buffer, sizeof buffer, szFormat, args);
    va_end(args);
    out = buffer;
}

std::string ToLower(const std::string& text)
{
    std::string lower(text);
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

// With "," as delimiter, "a,,b," appends "a" and "b". Null delimiters give the whole text as one
// piece.
void SplitString(const std::string& text, const char* szDelimiters, std::vector<std::string>& list)
{
    const char* delims = szDelimiters ? szDelimiters : "";
    size_t pos = 0;
    while (pos < text.size()) {
        size_t start = text.find_first_not_of(delims, pos);
        if (start == std::string::npos)
            break;
        size_t end = text.find_first_of(delims, start);
        if (end == std::string::npos)
            end = text.size();
        list.push_back(text.substr(start, end - start));
        pos = end;
    }
}

void Tokenize(const std::string& text, const char* szDelimiters, std::vector<std::string>& list)
{
    list.clear();
    SplitString(text, szDelimiters, list);
}

uint32_t LerpColor(uint32_t a, uint32_t b, float t)
{
    uint32_t result = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        int ca = static_cast<int>((a >> shift) & 0xFF);
        int cb = static_cast<int>((b >> shift) & 0xFF);
        // For a = 200, b = 100 and t = 0.25 this is 100 + 100 * 0.25 = 125. t is not clamped, so
        // it should lie between 0 and 1; beyond that the mask wraps the channel.
        int c = static_cast<int>(static_cast<float>(cb) + static_cast<float>(ca - cb) * t);
        result |= (static_cast<uint32_t>(c) & 0xFF) << shift;
    }
    return result;
}

uint32_t HSBToRGB(uint32_t nPacked)
{
    int brightness = static_cast<int>(nPacked & 0x3FF);
    int saturation = static_cast<int>((nPacked >> 10) & 0x3FF);
    int hue = static_cast<int>((nPacked >> 20) & 0x3FF);
    int v = brightness / 4;
    auto rgb = [](int r, int g, int b) {
        return (static_cast<uint32_t>(r & 0xFF) << 16) | (static_cast<uint32_t>(g & 0xFF) << 8) |
               static_cast<uint32_t>(b & 0xFF);
    };
    if (saturation == 0)
        return rgb(v, v, v);
    // Hues below 1020 fall into six sectors of 170 steps. v is the highest channel, p the lowest,
    // q falls and t rises across a sector; dividing by 4096 removes the 1024 scale and brings ten
    // bits down to eight. Hue 85 with saturation and brightness 1023 gives v = 255, p = 0 and t =
    // 513 * 1023 / 4096 = 128, so 0x00FF8000.
    int sector = hue / 170;
    int fraction = hue % 170;
    int p = (1024 - saturation) * brightness / 4096;
    int q = (1024 - saturation * fraction / 170) * brightness / 4096;
    int t = (1024 - saturation * (170 - fraction) / 170) * brightness / 4096;
    switch (sector) {
    case 0: return rgb(v, t, p);
    case 1: return rgb(q, v, p);
    case 2: return rgb(p, v, t);
    case 3: return rgb(p, q, v);
    case 4: return rgb(t, p, v);
    case 5: return rgb(v, p, q);
    default: return 0;
    }
}

const char* ParseFileAndLine(const char* szExtension, const char* szText, std::string& name, int& nLine,
                             const char** ppEnd)
{
    if (!szExtension || !szText)
        return nullptr;
    size_t extLen = std::strlen(szExtension);
    const char* begin = szText;
    const char* p = szText + std::strlen(szText);
    while (p > begin) {
        // The next run of digits, scanning backwards.
        const char* digitsEnd = p;
        while (digitsEnd > begin && !std::isdigit(static_cast<unsigned char>(digitsEnd[-1])))
            --digitsEnd;
        if (digitsEnd == begin)
            break;
        const char* digitsStart = digitsEnd;
        while (digitsStart > begin && std::isdigit(static_cast<unsigned char>(digitsStart[-1])))
            --digitsStart;
        // Moved before the tests, so that each continue goes on with the text to the left of this
        // number.
        p = digitsStart;
        size_t count = static_cast<size_t>(digitsEnd - digitsStart);
        if (count < 1 || count > 10)
            continue;
        const char* before = digitsStart;
        while (before > begin && before[-1] == ' ')
            --before;
        if (before == begin || (before[-1] != ':' && before[-1] != '('))
            continue;
        const char* end = digitsEnd;
        if (before[-1] == '(') {
            while (*end == ' ')
                ++end;
            if (*end != ')')
                continue;
            ++end;
        }
        const char* nameEnd = before - 1;
        while (nameEnd > begin && nameEnd[-1] == ' ')
            --nameEnd;
        // The length is tested first, or nameEnd - extLen could point before the text.
        if (static_cast<size_t>(nameEnd - begin) < extLen || StrNICmp(nameEnd - extLen, szExtension, extLen) != 0)
            continue;
        const char* nameStart = nameEnd;
        while (nameStart > begin && IsNameChar(nameStart[-1]))
            --nameStart;
        name.assign(nameStart, nameEnd);
        nLine = static_cast<int>(std::strtoll(std::string(digitsStart, digitsEnd).c_str(), nullptr, 10));
        if (ppEnd)
            *ppEnd = end;
        return nameStart;
    }
    return nullptr;
}

} // namespace ZUB
