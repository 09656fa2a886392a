// Text formatting for the crash handler: no allocation, no lock, no locale,
// so it may run inside a signal handler. A text longer than its buffer is
// cut at the buffer's end, which always keeps a terminating NUL.
#pragma once

#include <cstdarg>
#include <cstddef>

namespace ZUB {

class SafeTextWriter {
public:
    SafeTextWriter(char* pBuffer, size_t nSize) : m_pText(pBuffer), m_nSize(nSize)
    {
        if (m_nSize)
            m_pText[0] = '\0';
    }

    void Add(char c)
    {
        if (m_nUsed + 1 < m_nSize) {
            m_pText[m_nUsed++] = c;
            m_pText[m_nUsed] = '\0';
        } else {
            m_bCut = true;
        }
    }
    void Add(const char* sz)
    {
        for (; sz && *sz; ++sz)
            Add(*sz);
    }
    void Add(const char* p, size_t nLength)
    {
        for (size_t i = 0; i < nLength; ++i)
            Add(p[i]);
    }
    // nWidth digits at least, padded with cPad ('0' puts the sign first).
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
    void AddHex(unsigned long long nValue, size_t nWidth) { AddNumber(nValue, false, 16, nWidth, '0'); }
    void AddUnsigned(unsigned long long nValue) { AddNumber(nValue, false, 10, 0, ' '); }

    // The printf conversions the crash report uses: %s, %c, %d, %u, %x with
    // the 'l' and 'll' lengths, a width and the '0' flag.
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

    const char* Text() const { return m_nSize ? m_pText : ""; }
    size_t Length() const { return m_nUsed; }
    // True when everything added fitted.
    bool Fits() const { return !m_bCut; }

private:
    char* m_pText;
    size_t m_nSize;
    size_t m_nUsed = 0;
    bool m_bCut = false;
};

} // namespace ZUB
