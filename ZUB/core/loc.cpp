/*
 * Translates texts through an installed hook and fills in their numbered '%' references. A format
 * is parsed twice: the untranslated one tells how many arguments to read and of which type, the
 * translated one tells where they go, so a translation may reorder, repeat or drop parameters. The
 * global table and the hook are shared by the free functions; until both are set, translations
 * come out empty. Texts that carry their own parameters, split by "@@@", take the same path with
 * strings in place of variadic arguments.
 */
#include "ZUB/core/loc.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "ZUB/core/crDebug.h"

namespace ZUB {

DebugCategory g_dcLoc(5, "LocCat");

ITranslationTable* g_pTranslationTable = nullptr;
bool g_bAltLanguage = false;

namespace {

TranslateTextHook s_pfnTranslateHook = nullptr;

// A byte that may stand inside a reference, after the '%' or before a digit, and is skipped there.
// One directly before a parameter reference is dropped from the output.
constexpr char kMarker = 0x7F;
// More parameters than any format uses; a reference above this is taken as
// malformed instead of reading that many variadic arguments.
constexpr int kMaxParams = 99;

// One '%' reference of a format, parsed from its '%'.
struct FormatRef {
    enum Kind { kPercent, kParam, kBad } m_eKind;
    char m_cLetter;
    int m_nNumber;
    size_t m_nEnd;      // index after the reference
    size_t m_nErrorPos; // for kBad: index just after the letter
};

// 'd' takes an int argument, 's' a C string that is itself translated, 'r' a C string inserted as
// it is; case makes no difference.
bool IsParamLetter(char c)
{
    switch (c) {
    case 'd': case 'D': case 'r': case 'R': case 's': case 'S':
        return true;
    default:
        return false;
    }
}

// Expects text[nPercent] to be '%'. For "%s12x" at 0 the letter is 's', the number 12 and m_nEnd
// 4, the index of 'x'. A missing number, as in "%s", and the number 0 are both malformed, since
// parameters count from 1.
FormatRef ParseRef(const std::string& text, size_t nPercent)
{
    FormatRef ref{FormatRef::kBad, 0, 0, 0, 0};
    size_t j = nPercent + 1;
    if (j < text.size() && text[j] == kMarker)
        ++j;
    if (j >= text.size()) {
        ref.m_nErrorPos = text.size();
        return ref;
    }
    const char c = text[j];
    if (c == '%') {
        ref.m_eKind = FormatRef::kPercent;
        ref.m_nEnd = j + 1;
        return ref;
    }
    ref.m_nErrorPos = j + 1;
    if (!IsParamLetter(c))
        return ref;
    ref.m_cLetter = c;
    ++j;
    // Markers may stand before the number and before each digit; a marker
    // that no digit follows belongs to the text after the reference.
    int nDigits = 0;
    int nNumber = 0;
    for (;;) {
        // k looks ahead over markers, and j moves on only when a digit follows, so trailing
        // markers stay outside the reference.
        size_t k = j;
        while (k < text.size() && text[k] == kMarker)
            ++k;
        if (k >= text.size() || !isdigit(static_cast<unsigned char>(text[k])))
            break;
        // Digits stop counting once the number exceeds the limit, which rules out overflow:
        // "%d1234" is consumed whole but yields 123, still recognisably too large.
        if (nNumber <= kMaxParams)
            nNumber = nNumber * 10 + (text[k] - '0');
        ++nDigits;
        j = k + 1;
    }
    if (nDigits == 0 || nNumber == 0)
        return ref;
    ref.m_eKind = FormatRef::kParam;
    ref.m_nNumber = nNumber;
    ref.m_nEnd = j;
    return ref;
}

// The highest parameter number of an untranslated format and, per number,
// whether its last reference reads an int. False for a malformed format.
bool ScanFormat(const char* szFormat, int& nHighest, std::vector<bool>& isInt)
{
    const std::string text = szFormat ? szFormat : "";
    nHighest = 0;
    // One entry more than the limit, so a parameter number from 1 to 99 is its own index.
    isInt.assign(kMaxParams + 1, false);
    for (size_t i = 0; i < text.size();) {
        if (text[i] != '%') {
            ++i;
            continue;
        }
        const FormatRef ref = ParseRef(text, i);
        if (ref.m_eKind == FormatRef::kBad || (ref.m_eKind == FormatRef::kParam && ref.m_nNumber > kMaxParams))
            return false;
        if (ref.m_eKind == FormatRef::kParam) {
            if (ref.m_nNumber > nHighest)
                nHighest = ref.m_nNumber;
            isInt[ref.m_nNumber] = ref.m_cLetter == 'd' || ref.m_cLetter == 'D';
        }
        i = ref.m_nEnd;
    }
    return true;
}

std::string WrongFormatting(const std::string& text, size_t nPos)
{
    std::string out;
    // The fixed words take 38 characters and the position at most 10, so 64 extra bytes leave room
    // for the terminator. The string is then cut to the length really written.
    const size_t nSize = text.size() + 64;
    out.resize(nSize);
    const int n = std::snprintf(out.data(), nSize, "Wrong formatting of text '%s' at pos %u!!!", text.c_str(),
                                static_cast<unsigned>(nPos / 2));
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return out;
}

} // namespace

void SetTranslateTextHook(TranslateTextHook hook)
{
    s_pfnTranslateHook = hook;
}

// The hook fills a separate string, so whatever it wrote is discarded when it returns false and
// out stays empty. szText must not point into out, which is cleared before the hook reads the
// text.
void CTranslationTable::Translate(std::string& out, const char* szText)
{
    out.clear();
    std::string result;
    if (s_pfnTranslateHook && s_pfnTranslateHook(szText ? szText : "", result))
        out.swap(result);
}

// Unlike Translate, does not ask the hook about an empty text.
void CTranslationTable::TranslateCStr(std::string& out, const char* szText)
{
    if (!szText || !*szText) {
        out.clear();
        return;
    }
    Translate(out, szText);
}

void CTranslationTable::TranslateFormat(std::string& out, const char* szFormat, ...)
{
    va_list args;
    va_start(args, szFormat);
    const std::vector<std::string> params = CollectFormatParams(szFormat, args);
    va_end(args);
    out = TranslateFormatted(szFormat, this, params);
}

// Replaces an existing table, so pointers kept to the old one are no longer valid.
void CreateTranslationTable()
{
    delete g_pTranslationTable;
    g_pTranslationTable = new CTranslationTable;
}

void DestroyTranslationTable()
{
    delete g_pTranslationTable;
    g_pTranslationTable = nullptr;
}

void SetAltLanguage(bool bValue)
{
    g_bAltLanguage = bValue;
    if (g_pTranslationTable)
        g_pTranslationTable->SetOption(bValue ? 1 : 0);
}

bool GetAltLanguage()
{
    return g_bAltLanguage;
}

// Needs "[[", two different "][" and "]]" in this order. "[[id][Hello][]]" has them at 0, 4, 11
// and 13 and passes; "[[a][b]]" has a single separator, so first and last coincide and it fails.
// Empty text counts as bracketed.
bool IsBracketedText(const char* szText)
{
    const std::string text = szText ? szText : "";
    if (text.empty())
        return true;
    const size_t nOpen = text.find("[[");
    const size_t nFirstSep = text.find("][");
    const size_t nLastSep = text.rfind("][");
    const size_t nClose = text.rfind("]]");
    if (nOpen == std::string::npos || nFirstSep == std::string::npos || nClose == std::string::npos)
        return false;
    return nOpen < nFirstSep && nFirstSep < nLastSep && nLastSep < nClose;
}

std::string TranslateString(const char* szText)
{
    std::string out;
    if (g_pTranslationTable)
        g_pTranslationTable->Translate(out, szText ? szText : "");
    return out;
}

std::string TranslateString(const std::string& text)
{
    return TranslateString(text.c_str());
}

// Arguments are read in order of their numbers, not of their place in the text: "%s2 %d1" reads an
// int, then a C string. A number the format skips still consumes one argument, as a C string. A
// malformed format reads none. Afterwards the caller may only call va_end on args.
std::vector<std::string> CollectFormatParams(const char* szFormat, va_list args)
{
    std::vector<std::string> params;
    int nHighest = 0;
    std::vector<bool> isInt;
    if (!ScanFormat(szFormat, nHighest, isInt))
        return params;
    for (int n = 1; n <= nHighest; ++n) {
        if (isInt[n]) {
            params.push_back(std::to_string(va_arg(args, int)));
        } else {
            const char* sz = va_arg(args, const char*);
            params.emplace_back(sz ? sz : "");
        }
    }
    return params;
}

std::string TranslateFormatted(const char* szFormat, ITranslationTable* pTable, const std::vector<std::string>& params)
{
    const char* szSafeFormat = szFormat ? szFormat : "";
    if (!IsBracketedText(szSafeFormat)) {
        ZUB_LOG_ERROR(g_dcLoc, "Given non-bracketed text for translation");
        return std::string("[[NOT_IN_BRACKETS][") + szSafeFormat + "][]]";
    }
    std::string translated;
    if (pTable)
        pTable->Translate(translated, szSafeFormat);

    // String parameters go through the global table when there is one, even if the format itself
    // was translated by another.
    ITranslationTable* pParamTable = g_pTranslationTable ? g_pTranslationTable : pTable;
    std::string out;
    for (size_t i = 0; i < translated.size();) {
        if (translated[i] != '%') {
            out += translated[i++];
            continue;
        }
        const FormatRef ref = ParseRef(translated, i);
        if (ref.m_eKind == FormatRef::kBad)
            return WrongFormatting(translated, ref.m_nErrorPos);
        if (ref.m_eKind == FormatRef::kPercent) {
            out += '%';
        } else {
            // The marker was already copied as ordinary text by the time the reference is met, so
            // it is taken back here.
            if (!out.empty() && out.back() == kMarker)
                out.pop_back();
            // A reference beyond the given parameters inserts nothing. Inserted text is not
            // scanned again, so a '%' in a parameter stays literal.
            if (ref.m_nNumber <= static_cast<int>(params.size())) {
                const std::string& param = params[ref.m_nNumber - 1];
                if (ref.m_cLetter == 's' || ref.m_cLetter == 'S') {
                    std::string translatedParam;
                    if (pParamTable)
                        pParamTable->Translate(translatedParam, param.c_str());
                    out += translatedParam;
                } else {
                    out += param;
                }
            }
        }
        i = ref.m_nEnd;
    }
    return out;
}

std::string TranslateFormatV(const char* szFormat, ...)
{
    va_list args;
    va_start(args, szFormat);
    const std::vector<std::string> params = CollectFormatParams(szFormat, args);
    va_end(args);
    return TranslateFormatted(szFormat, g_pTranslationTable, params);
}

std::string TranslateFormatParams(const char* szFormat, const std::vector<std::string>& params)
{
    return TranslateFormatted(szFormat, g_pTranslationTable, params);
}

// Splits "format@@@p1@@@p2" and formats the first part with the rest. For "[[id][Score
// %d1][]]@@@42" the hook is asked for the text with "%r1", and a "%r1" in its answer becomes 42.
std::string TranslateTupleText(const char* szText)
{
    const std::string text = szText ? szText : "";
    if (text.empty())
        return std::string();
    std::vector<std::string> parts;
    for (size_t nStart = 0;;) {
        const size_t nSep = text.find("@@@", nStart);
        parts.push_back(text.substr(nStart, nSep == std::string::npos ? std::string::npos : nSep - nStart));
        if (nSep == std::string::npos)
            break;
        nStart = nSep + 3;
    }
    std::string& format = parts[0];
    for (size_t nPos = 0; (nPos = format.find("%d", nPos)) != std::string::npos; nPos += 2)
        format[nPos + 1] = 'r';
    // Without parameters the translation is returned as it is: references and "%%" in it are not
    // processed.
    if (parts.size() == 1)
        return TranslateString(format);

    // The parts are C-string parameters: as many as the format references,
    // at most ten, and none when the format is malformed.
    constexpr size_t kMaxTupleParams = 10;
    int nHighest = 0;
    std::vector<bool> isInt;
    std::vector<std::string> params;
    if (ScanFormat(format.c_str(), nHighest, isInt)) {
        const size_t nCount = std::min({parts.size() - 1, kMaxTupleParams, static_cast<size_t>(nHighest)});
        params.assign(parts.begin() + 1, parts.begin() + 1 + static_cast<std::ptrdiff_t>(nCount));
    }
    return TranslateFormatted(format.c_str(), g_pTranslationTable, params);
}

} // namespace ZUB
