/*
 * Measures how much work a Lua string-library pattern call would cost by walking the match in
 * advance, without touching a Lua state. CountPatternSteps moves a start position through the
 * subject as find, match, gmatch or gsub would, and asks one PatternWalker for a match at each
 * start. The walker's steps add up over all those starts, so the budget covers the whole call, and
 * the walk ends once the budget is exceeded or the library would raise an error.
 * CountPlainFindSteps estimates a plain search by arithmetic alone, in the same unit.
 */
#include "ZOK/lua/luaPatternBudget.h"

#include <cctype>
#include <cstring>

namespace ZOK {

namespace {

// The library's limits: captures per pattern and the matcher's nesting.
constexpr int kMaxCaptures = 32;
// Bounds nested Match calls: 200 may be open at once, and the next one ends the walk as a library
// error.
constexpr int kMaxMatchDepth = 200;
// Both markers are negative so that they cannot be mistaken for a real capture length, which is 0
// or more.
constexpr ptrdiff_t kCapUnfinished = -1;
constexpr ptrdiff_t kCapPosition = -2;
constexpr char kEsc = '%';

// The ctype functions need a value in the unsigned char range, and bracket ranges compare bytes as
// unsigned; a plain char above 127 may be negative.
unsigned char Byte(const char* p) { return static_cast<unsigned char>(*p); }

// One walk of the matcher. It follows the library's match step for step
// (the same order of tries, captures and back references) so that it
// counts what the library will do; where the library would raise an error
// the walk stops and counts no further.
class PatternWalker {
public:
    // Keeps the pointers without copying, so subject and pattern must outlive the walker.
    PatternWalker(const char* s, size_t n, const char* pEnd, int64_t nBudget)
        : m_szInit(s), m_szEnd(s + n), m_pPatternEnd(pEnd), m_nBudget(nBudget)
    {
    }

    // The end of a match of p at s, or nullptr; Stopped() tells whether the
    // walk gave up.
    const char* MatchAt(const char* s, const char* p)
    {
        // Captures and depth start afresh for each start position, while the step count and the
        // stop flags carry over from earlier ones.
        m_nLevel = 0;
        m_nDepth = kMaxMatchDepth;
        return Match(s, p);
    }
    bool Stopped() const { return m_bOverBudget || m_bLibraryError; }
    bool OverBudget() const { return m_bOverBudget; }
    int64_t Steps() const { return m_nSteps; }

private:
    // Adds first and compares afterwards: reaching the budget exactly is still allowed, one step
    // more is not. The flag is never cleared, so a caller may ignore the result if a later Charge
    // or Stopped check follows.
    bool Charge(int64_t n)
    {
        m_nSteps += n;
        if (m_nSteps > m_nBudget)
            m_bOverBudget = true;
        return !m_bOverBudget;
    }
    const char* Fail()
    {
        m_bLibraryError = true;
        return nullptr;
    }

    // Returns the position just past one pattern item, where a repetition sign may stand: after
    // "a" in "a+", after "%d" in "%d*", after the closing bracket of a set.
    const char* ClassEnd(const char* p)
    {
        if (p >= m_pPatternEnd)
            return Fail();
        switch (*p++) {
        case kEsc:
            if (p >= m_pPatternEnd)
                return Fail();
            return p + 1;
        case '[':
            if (p < m_pPatternEnd && *p == '^')
                ++p;
            // The body runs before the first test for ']', so a bracket directly after '[' or '[^'
            // is a member: "[]]" is a set holding ']'. At the pattern's end the condition keeps
            // looping without reading *p, and the body then reports the missing bracket.
            do {
                if (p >= m_pPatternEnd)
                    return Fail();
                if (*(p++) == kEsc && p < m_pPatternEnd)
                    ++p;
            } while (p >= m_pPatternEnd || *p != ']');
            return p + 1;
        default:
            return p;
        }
    }

    // The lowercase letter selects the class and an uppercase one inverts it, so "%D" is any
    // non-digit. Other characters stand for themselves, as in "%.".
    static bool MatchClass(int c, int cl)
    {
        bool res;
        switch (std::tolower(cl)) {
        case 'a': res = std::isalpha(c); break;
        case 'c': res = std::iscntrl(c); break;
        case 'd': res = std::isdigit(c); break;
        case 'l': res = std::islower(c); break;
        case 'p': res = std::ispunct(c); break;
        case 's': res = std::isspace(c); break;
        case 'u': res = std::isupper(c); break;
        case 'w': res = std::isalnum(c); break;
        case 'x': res = std::isxdigit(c); break;
        case 'z': res = (c == 0); break;
        default: return cl == c;
        }
        return std::islower(cl) ? res : !res;
    }

    // Expects p on '[' and ec on the closing ']'. A leading '^' swaps the two answers, found and
    // not found.
    static bool MatchBracketClass(int c, const char* p, const char* ec)
    {
        bool sig = true;
        if (*(p + 1) == '^') {
            sig = false;
            ++p;
        }
        while (++p < ec) {
            if (*p == kEsc) {
                ++p;
                if (MatchClass(c, Byte(p)))
                    return sig;
            } else if (*(p + 1) == '-' && p + 2 < ec) {
                // Reached only if a character follows the '-' inside the set. In "[a-]" nothing
                // does, so 'a' and '-' are both taken literally.
                p += 2;
                if (Byte(p - 2) <= c && c <= Byte(p))
                    return sig;
            } else if (Byte(p) == c) {
                return sig;
            }
        }
        return !sig;
    }

    // The caller must have checked that the subject has a byte left; '.' accepts any byte.
    static bool SingleMatch(int c, const char* p, const char* ep)
    {
        switch (*p) {
        case '.': return true;
        case kEsc: return MatchClass(c, Byte(p + 1));
        case '[': return MatchBracketClass(c, p, ep - 1);
        default: return Byte(p) == c;
        }
    }

    // Here p points at the two delimiters after "%b". For "()" on "(a(b)c)" the open count goes 1,
    // 2, 1, 0, and the end returned is past the last bracket, at a charge of 6. The closing
    // character is tested first, so with two equal delimiters the next occurrence closes.
    const char* MatchBalance(const char* s, const char* p)
    {
        if (p + 1 >= m_pPatternEnd)
            return Fail();
        if (s >= m_szEnd || *s != *p)
            return nullptr;
        const char b = *p;
        const char e = *(p + 1);
        int nOpen = 1;
        const char* start = s;
        while (++s < m_szEnd) {
            if (*s == e) {
                if (--nOpen == 0) {
                    Charge(s - start);
                    return s + 1;
                }
            } else if (*s == b) {
                ++nOpen;
            }
        }
        Charge(s - start);
        return nullptr;
    }

    // Takes the longest run of the item, then gives back one at a time until the rest of the
    // pattern fits. For "a*ab" on "aaab" the run is 3; the rest fails there and succeeds with 2.
    // The run is charged by its length, and each attempt at the rest charges for itself in Match.
    const char* MaxExpand(const char* s, const char* p, const char* ep)
    {
        ptrdiff_t i = 0;
        while (s + i < m_szEnd && SingleMatch(Byte(s + i), p, ep))
            ++i;
        if (!Charge(i))
            return nullptr;
        while (i >= 0) {
            const char* res = Match(s + i, ep + 1);
            // A null result may also mean the walk gave up, in which case trying shorter runs
            // would be pointless.
            if (res || Stopped())
                return res;
            --i;
        }
        return nullptr;
    }

    // Tries the rest of the pattern first and takes one more item only when that fails. It needs
    // no Charge of its own because every round passes through Match.
    const char* MinExpand(const char* s, const char* p, const char* ep)
    {
        for (;;) {
            const char* res = Match(s, ep + 1);
            if (res || Stopped())
                return res;
            if (s < m_szEnd && SingleMatch(Byte(s), p, ep))
                ++s;
            else
                return nullptr;
        }
    }

    const char* StartCapture(const char* s, const char* p, ptrdiff_t what)
    {
        if (m_nLevel >= kMaxCaptures)
            return Fail();
        m_aCaptures[m_nLevel].m_pInit = s;
        m_aCaptures[m_nLevel].m_nLen = what;
        ++m_nLevel;
        const char* res = Match(s, p);
        // Drops the capture again when the rest fails, so that the caller's next alternative sees
        // the captures as they were.
        if (!res)
            --m_nLevel;
        return res;
    }

    const char* EndCapture(const char* s, const char* p)
    {
        // Closes the innermost capture still open: in "((a)b)" the first ')' ends capture 2 and
        // the second ends capture 1. If the rest fails, the capture is marked open again for the
        // next attempt.
        int l = m_nLevel - 1;
        while (l >= 0 && m_aCaptures[l].m_nLen != kCapUnfinished)
            --l;
        if (l < 0)
            return Fail();
        m_aCaptures[l].m_nLen = s - m_aCaptures[l].m_pInit;
        const char* res = Match(s, p);
        if (!res)
            m_aCaptures[l].m_nLen = kCapUnfinished;
        return res;
    }

    const char* MatchCapture(const char* s, int l)
    {
        // Turns the digit into an index from 0, so "%1" is capture 0 and "%0" becomes -1 and is
        // refused, as is a capture still open.
        l -= '1';
        if (l < 0 || l >= m_nLevel || m_aCaptures[l].m_nLen == kCapUnfinished)
            return Fail();
        const size_t len = static_cast<size_t>(m_aCaptures[l].m_nLen);
        if (!Charge(static_cast<int64_t>(len)))
            return nullptr;
        if (static_cast<size_t>(m_szEnd - s) >= len && std::memcmp(m_aCaptures[l].m_pInit, s, len) == 0)
            return s + len;
        return nullptr;
    }

    // Every recursive step of the walk goes through here so that nesting is counted. After a
    // failure the depth is not restored; MatchAt resets it.
    const char* Match(const char* s, const char* p)
    {
        if (m_nDepth-- == 0)
            return Fail();
        const char* res = DoMatch(s, p);
        ++m_nDepth;
        return res;
    }

    // Plain items advance in the loop at one step per round; recursion is kept for captures and
    // repetitions, which may have to be undone or retried.
    const char* DoMatch(const char* s, const char* p)
    {
        for (;;) {
            if (!Charge(1) || Stopped())
                return nullptr;
            if (p >= m_pPatternEnd)
                return s;
            switch (*p) {
            case '(':
                if (p + 1 < m_pPatternEnd && *(p + 1) == ')')
                    return StartCapture(s, p + 2, kCapPosition);
                return StartCapture(s, p + 1, kCapUnfinished);
            case ')':
                return EndCapture(s, p + 1);
            case '$':
                // '$' is an anchor only as the last character; elsewhere it falls through to be
                // matched as an ordinary item.
                if (p + 1 == m_pPatternEnd)
                    return s == m_szEnd ? s : nullptr;
                break;
            case kEsc:
                if (p + 1 >= m_pPatternEnd)
                    return Fail();
                if (*(p + 1) == 'b') {
                    s = MatchBalance(s, p + 2);
                    if (!s)
                        return nullptr;
                    p += 4;
                    continue;
                }
                if (*(p + 1) == 'f') {
                    p += 2;
                    if (p >= m_pPatternEnd || *p != '[')
                        return Fail();
                    const char* ep = ClassEnd(p);
                    if (!ep)
                        return nullptr;
                    // Positions outside the subject count as a zero byte, so "%f[%w]" matches
                    // before the "c" of "cat" at the very start. The test consumes no subject
                    // bytes.
                    const char previous = s == m_szInit ? '\0' : *(s - 1);
                    const int current = s < m_szEnd ? Byte(s) : 0;
                    if (MatchBracketClass(static_cast<unsigned char>(previous), p, ep - 1) ||
                        !MatchBracketClass(current, p, ep - 1))
                        return nullptr;
                    p = ep;
                    continue;
                }
                if (std::isdigit(Byte(p + 1))) {
                    s = MatchCapture(s, Byte(p + 1));
                    if (!s)
                        return nullptr;
                    p += 2;
                    continue;
                }
                break;
            default:
                break;
            }
            // A single item, perhaps with a repetition after it.
            const char* ep = ClassEnd(p);
            if (!ep)
                return nullptr;
            const bool m = s < m_szEnd && SingleMatch(Byte(s), p, ep);
            const char op = ep < m_pPatternEnd ? *ep : '\0';
            switch (op) {
            case '?': {
                // Tries with the item first; if that fails, the loop goes on without it from the
                // same s.
                if (m) {
                    const char* res = Match(s + 1, ep + 1);
                    if (res || Stopped())
                        return res;
                }
                p = ep + 1;
                continue;
            }
            case '*':
                return MaxExpand(s, p, ep);
            case '+':
                // One occurrence is mandatory; the remainder is handled as '*' from the next byte.
                return m ? MaxExpand(s + 1, p, ep) : nullptr;
            case '-':
                return MinExpand(s, p, ep);
            default:
                if (!m)
                    return nullptr;
                ++s;
                p = ep;
                continue;
            }
        }
    }

    struct Capture {
        const char* m_pInit;
        ptrdiff_t m_nLen;
    };
    const char* m_szInit;
    const char* m_szEnd;
    const char* m_pPatternEnd;
    int64_t m_nBudget;
    int64_t m_nSteps = 0;
    int m_nLevel = 0;
    int m_nDepth = kMaxMatchDepth;
    bool m_bOverBudget = false;
    bool m_bLibraryError = false;
    Capture m_aCaptures[kMaxCaptures] = {};
};

} // namespace

// Expects nInit to be at most nSubject. The count returned covers all start positions tried, and
// pMatches, if given, receives the number of gsub matches.
int64_t CountPatternSteps(PatternWalk walk, const char* s, size_t nSubject, const char* p, size_t nPattern,
                          size_t nInit, int64_t nMaxMatches, int64_t nBudget, int64_t* pMatches)
{
    // The library reads the pattern as a C string: it ends at a NUL byte.
    nPattern = strnlen(p, nPattern);
    const char* pEnd = p + nPattern;
    // A gmatch step does not treat '^' as an anchor, so there it stays in the pattern as an
    // ordinary character.
    const bool bAnchor = walk != PatternWalk::kGmatchStep && nPattern > 0 && *p == '^';
    if (bAnchor)
        ++p;
    PatternWalker walker(s, nSubject, pEnd, nBudget);
    const char* src = s + nInit;
    const char* const end = s + nSubject;
    int64_t nMatches = 0;
    for (;;) {
        // Checked before matching, so a limit of 0 costs no steps.
        if (walk == PatternWalk::kGsub && nMatches >= nMaxMatches)
            break;
        const char* e = walker.MatchAt(src, p);
        if (walker.Stopped())
            break;
        if (e) {
            if (walk != PatternWalk::kGsub)
                break;
            ++nMatches;
        }
        if (walk == PatternWalk::kGsub) {
            // After an empty match the start moves on by one byte, otherwise the loop would never
            // end. The position at the end is tried too: "x*" on "abc" matches 4 times.
            if (e && e > src)
                src = e;
            else if (src < end)
                ++src;
            else
                break;
        } else if (src++ >= end) {
            break;
        }
        if (bAnchor)
            break;
    }
    if (pMatches)
        *pMatches = nMatches;
    // A walk ended by a library error returns the steps counted up to that point, as the library
    // itself would stop there.
    return walker.OverBudget() ? kPatternOverBudget : walker.Steps();
}

int64_t CountPlainFindSteps(size_t nSubject, size_t nNeedle, size_t nInit)
{
    // The first test guards the subtraction in the last, which would wrap if nInit were larger
    // than nSubject. A needle that is empty or cannot fit costs one step.
    if (nInit > nSubject || nNeedle == 0 || nNeedle > nSubject - nInit)
        return 1;
    // Every start position may compare up to the needle's length; memcmp
    // compares some sixteen bytes in the time of one matcher step.
    const uint64_t nStarts = nSubject - nInit - nNeedle + 1;
    const uint64_t nBytes = nStarts * static_cast<uint64_t>(nNeedle);
    // The added 1 keeps short searches from counting as free. For 100 bytes and a needle of 4
    // there are 97 starts and 388 bytes, which gives 24 + 1 = 25.
    return static_cast<int64_t>(nBytes / 16 + 1);
}

} // namespace ZOK
