/*
 * Converts text between UTF-8 and UTF-16, repairs incoming text, steps through and counts
 * characters, and encodes and decodes base64. DecodeSequence is the one decoder behind Utf8ToWide
 * and AnsiToUtf8: it moves past the bytes it takes and marks broken ones, and each caller writes
 * U+FFFD in its own encoding. AnsiToUtf8 is the stricter of the two, and clipboard text passes
 * through it on the way in. Utf8Advance and Utf8Length look only for continuation bytes and
 * validate nothing. The buffer converters report a full target through Overflow, while the
 * functions returning strings supply their own buffers and ignore that result.
 */
#include "ZUB/core/crUtf8.h"

#include "Platform/ptClipboard.h"

#include <cstdint>

namespace ZUB {

const ErrorCategory g_szUtf8BufferOverflow = "UTF8 buffer overflow";

namespace {

// A four-byte sequence decodes to at most 0x1FFFFF, so this mark cannot collide with a decoded
// value.
constexpr uint32_t kBadSequence = 0xFFFFFFFFu;
constexpr char16_t kReplacement = 0xFFFD;

inline bool IsContinuation(unsigned char c)
{
    return c >= 0x80 && c <= 0xBF;
}

ErrorCategory Overflow()
{
    return SetError(g_szUtf8BufferOverflow, "no other information available");
}

// Decodes the sequence at p (not at the NUL) and moves p past the bytes it
// took. A lead byte announcing d bytes takes the d - 1 continuation bytes
// after it; the first byte that is not one (the NUL included) breaks the
// sequence and is left for the next call. A stray continuation byte or a
// lead of more than four bytes swallows the continuation bytes after it.
// Broken sequences give kBadSequence; *pnLength receives the announced length.
uint32_t DecodeSequence(const unsigned char*& p, int* pnLength = nullptr)
{
    unsigned lead = *p++;
    if (lead < 0x80) {
        if (pnLength)
            *pnLength = 1;
        return lead;
    }
    int d = 0;
    // The count of leading 1 bits is the announced length: 0xE2 is 11100010, so d becomes 3. A
    // stray continuation byte gives 1.
    while (d < 8 && (lead & (0x80u >> d)))
        ++d;
    if (pnLength)
        *pnLength = d;
    if (d < 2 || d > 4) {
        while (IsContinuation(*p))
            ++p;
        return kBadSequence;
    }
    // The mask drops the length bits, 0x0F being left for d = 3. E2 82 AC thus starts at 2, grows
    // to 0x82 and ends as 0x20AC.
    uint32_t cp = lead & (0x7Fu >> d);
    for (int i = 1; i < d; ++i) {
        if (!IsContinuation(*p))
            return kBadSequence;
        cp = (cp << 6) | (*p++ & 0x3Fu);
    }
    return cp;
}

const char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

} // namespace

ErrorCategory WideToUtf8(char* pEnd, const char16_t* szWide, char* pBuffer)
{
    char* out = pBuffer;
    const char16_t* p = szWide;
    for (;;) {
        uint32_t unit = *p;
        int n = unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3;
        // Room for the whole character is checked before its first byte is written, so a cut text
        // cannot end inside a character. The terminating NUL passes the same check as a one-byte
        // unit.
        if (out > pEnd || pEnd - out < n) {
            if (out < pEnd)
                *out = 0;
            return Overflow();
        }
        if (n == 1) {
            *out++ = static_cast<char>(unit);
        } else {
            // The shift leaves n leading 1 bits in the low byte. U+00E9 has n = 2 and gives 0xC0 |
            // 3 = 0xC3, then the loop adds 0x80 | 0x29 = 0xA9.
            out[0] = static_cast<char>((0xFF00u >> n) | (unit >> (6 * (n - 1))));
            for (int i = 1; i < n; ++i)
                out[i] = static_cast<char>(0x80u | ((unit >> (6 * (n - 1 - i))) & 0x3Fu));
            out += n;
        }
        if (unit == 0)
            return nullptr;
        ++p;
    }
}

std::string WideToUtf8String(const char16_t* szWide)
{
    if (!szWide)
        return std::string();
    size_t nUnits = 0;
    while (szWide[nUnits])
        ++nUnits;
    // A unit takes at most three bytes, so this size holds any text with its NUL and the
    // conversion cannot overflow. The resize afterwards drops the unused tail.
    std::string buffer(nUnits * 4 + 1, '\0');
    WideToUtf8(buffer.data() + buffer.size(), szWide, buffer.data());
    buffer.resize(std::char_traits<char>::length(buffer.c_str()));
    return buffer;
}

ErrorCategory Utf8ToWide(const char* szUtf8, char16_t* pFirst, char16_t* pLast, int nCount)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(szUtf8 ? szUtf8 : "");
    char16_t* out = pFirst;
    for (int nStored = 0; nCount < 0 || nStored < nCount; ++nStored) {
        // The NUL needs a free unit as well: three characters with nCount -1 take a range of four.
        // When nCount is reached first, no NUL is stored.
        if (!out || out >= pLast)
            return Overflow();
        if (*p == 0) {
            *out = 0;
            return nullptr;
        }
        uint32_t cp = DecodeSequence(p);
        *out++ = cp == kBadSequence ? kReplacement : static_cast<char16_t>(cp);
    }
    return nullptr;
}

std::u16string Utf8ToWide(const char* szUtf8)
{
    constexpr int kMaxUnits = 2048;
    // The extra unit lies outside the range given to the converter and takes the NUL when the text
    // fills all 2,048 units.
    char16_t buffer[kMaxUnits + 1];
    Utf8ToWide(szUtf8, buffer, buffer + kMaxUnits, -1);
    buffer[kMaxUnits] = 0;
    return std::u16string(buffer);
}

std::string AnsiToUtf8(const char* szText)
{
    std::string out;
    if (!szText)
        return out;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(szText);
    while (*p) {
        const unsigned char* start = p;
        int nLength = 0;
        uint32_t cp = DecodeSequence(p, &nLength);
        // The smallest code that needs each length: C0 80 decodes to 0, which is below 0x80, and
        // is refused as overlong. Broken sequences are ruled out before the table is read, which
        // keeps the index within 1 to 4.
        static const uint32_t kMinForLength[5] = {0, 0, 0x80, 0x800, 0x10000};
        bool bValid = cp != kBadSequence && cp < 0x110000 && (cp < 0xD800 || cp > 0xDFFF) &&
                      (nLength == 1 || cp >= kMinForLength[nLength]);
        if (bValid)
            out.append(reinterpret_cast<const char*>(start), p - start);
        else
            out.append("\xEF\xBF\xBD");
    }
    return out;
}

const char* Utf8Advance(const char* p, int n, const char* pBegin)
{
    const unsigned char* q = reinterpret_cast<const unsigned char*>(p);
    const unsigned char* begin = reinterpret_cast<const unsigned char*>(pBegin);
    if (n >= 0) {
        for (; n > 0 && *q; --n) {
            ++q;
            while (IsContinuation(*q))
                ++q;
        }
    } else {
        // Each round goes back one byte and then over continuation bytes to the start of the
        // character. Without pBegin nothing stops the walk, so the caller must know that -n
        // characters lie before p.
        for (; n < 0; ++n) {
            if (begin && q <= begin)
                break;
            --q;
            while (IsContinuation(*q) && (!begin || q > begin))
                --q;
        }
    }
    return reinterpret_cast<const char*>(q);
}

int Utf8Length(const char* szText)
{
    int n = 0;
    if (szText)
        for (const unsigned char* p = reinterpret_cast<const unsigned char*>(szText); *p; ++p)
            n += !IsContinuation(*p);
    return n;
}

std::string Base64Encode(const void* pData, size_t nLength)
{
    const unsigned char* p = static_cast<const unsigned char*>(pData);
    std::string out;
    out.reserve((nLength + 2) / 3 * 4 * 78 / 76 + 4);
    // Remembers where the last group's characters went, because a line break may follow any of
    // them and the padding below could not be placed by counting back from the end.
    size_t posLast[4] = {0, 0, 0, 0};
    for (size_t i = 0; i < nLength; i += 3) {
        uint32_t group = static_cast<uint32_t>(p[i]) << 16;
        if (i + 1 < nLength)
            group |= static_cast<uint32_t>(p[i + 1]) << 8;
        if (i + 2 < nLength)
            group |= p[i + 2];
        for (int k = 0; k < 4; ++k) {
            posLast[k] = out.size();
            out += kBase64Alphabet[(group >> (18 - 6 * k)) & 63];
            if (out.size() % 76 == 0)
                out += "\\\n";
        }
    }
    // Missing input bytes were encoded as zero bits: the single byte 0x4D gives "TQAA", which
    // becomes "TQ==" here.
    if (nLength % 3 == 1)
        out[posLast[2]] = '=';
    if (nLength % 3 != 0)
        out[posLast[3]] = '=';
    return out;
}

int Base64Index(char c)
{
    unsigned char u = static_cast<unsigned char>(c);
    if (u >= 'A' && u <= 'Z')
        return u - 'A';
    if (u >= 'a' && u <= 'z')
        return u - 'a' + 26;
    if (u >= '0' && u <= '9')
        return u - '0' + 52;
    if (u == '+')
        return 62;
    if (u == '/')
        return 63;
    if (u == '=')
        return 64;
    return -1;
}

int Base64Decode(const char* szText, void* pBuffer, int nBufferLength)
{
    unsigned char* out = static_cast<unsigned char*>(pBuffer);
    int nPos = 0;
    uint32_t group = 0;
    int nChars = 0, nPad = 0;
    // A group yields 3 bytes less one per '=' in it; a trailing group cut
    // short counts its missing characters as padding.
    auto flush = [&]() {
        // A group of '=' alone yields nothing. For a trailing "TQ" the group is shifted up to
        // 0x4D0000 and nPad becomes 2, so nPos goes forward by 3 and back by 2, counting one byte.
        // The padded bytes are still written where there is room, so the buffer can change beyond
        // the returned count.
        if (nChars > nPad) {
            for (int k = 0; k < 4 - nChars; ++k)
                group <<= 6;
            nPad += 4 - nChars;
            for (int k = 0; k < 3; ++k, ++nPos)
                if (out && nPos < nBufferLength)
                    out[nPos] = static_cast<unsigned char>(group >> (16 - 8 * k));
            nPos -= nPad < 3 ? nPad : 3;
        }
        group = 0;
        nChars = nPad = 0;
    };
    for (const char* p = szText ? szText : ""; *p; ++p) {
        int v = Base64Index(*p);
        // This also passes over the backslash and line feed that Base64Encode inserts.
        if (v < 0)
            continue;
        if (v == 64) {
            ++nPad;
            // The '=' enters as zero bits, which keeps the characters before it at their places in
            // the group.
            v = 0;
        }
        group = (group << 6) | static_cast<uint32_t>(v);
        if (++nChars == 4)
            flush();
    }
    if (nChars)
        flush();
    return nPos;
}

bool ClipboardHasText()
{
    return Platform::GetClipboard().HasText();
}

int SetClipboardText(const char* szText)
{
    return Platform::GetClipboard().SetText(szText ? szText : "") ? 1 : 0;
}

const char* GetClipboardText()
{
    static std::string s_Text;
    std::string text;
    if (!Platform::GetClipboard().GetText(text))
        return nullptr;
    // The text ends at its first NUL here, and malformed bytes are replaced. A failed read returns
    // earlier and leaves the previous text in place.
    s_Text = AnsiToUtf8(text.c_str());
    return s_Text.c_str();
}

int GetKeyboardCodePage()
{
    return 65001;
}

} // namespace ZUB
