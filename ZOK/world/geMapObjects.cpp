/*
 * Turns a list of map objects into text shaped as a Lua table and back. Writing formats the whole
 * text in memory and hands it over in one call. Reading checks the size, then the closing mark,
 * and then lets a Parser pull tokens one by one from its Reader, filling each entry in place. The
 * first syntax or range error ends the parse: the reason gets the line number and the complaint,
 * and the list is emptied, so a caller sees a complete list or none.
 */
#include "ZOK/world/geMapObjects.h"

#include <cinttypes>
#include <cstdio>

#include "ZOK/world/geTerrain.h"
#include "ZUB/fs/fsFileSystem.h"
#include "ZUB/fs/fsUtil.h"

namespace ZOK {

namespace {

constexpr std::string_view kHeader = "-- The map's objects, written by the map editor.\nreturn {\n";
// Has to stay the last line written, since ParseMapObjects refuses a text that does not end with
// it; the Reader itself passes over it as a comment.
constexpr std::string_view kEndMark = "-- end of objects\n";

// One pass over the text: every token is looked at once.
class Reader {
public:
    explicit Reader(std::string_view text) : m_Text(text) {}

    enum Kind { kEnd, kPunct, kName, kNumber, kString, kBad };
    struct Token {
        Kind kind = kBad;
        std::string_view text;
        int64_t nValue = 0;
    };

    Token Next()
    {
        SkipSpaceAndComments();
        Token t;
        if (m_nAt >= m_Text.size()) {
            t.kind = kEnd;
            return t;
        }
        const size_t nStart = m_nAt;
        const char c = m_Text[m_nAt];
        if (c == '{' || c == '}' || c == ',' || c == '=') {
            ++m_nAt;
            t.kind = kPunct;
        } else if (IsNameStart(c)) {
            while (m_nAt < m_Text.size() && IsNameChar(m_Text[m_nAt]))
                ++m_nAt;
            t.kind = kName;
        } else if (c == '-' || IsDigit(c)) {
            const bool bNegative = c == '-';
            if (bNegative)
                ++m_nAt;
            size_t nDigits = 0;
            int64_t nValue = 0;
            while (m_nAt < m_Text.size() && IsDigit(m_Text[m_nAt])) {
                // Eleven digits already leave every 32-bit value behind.
                if (++nDigits <= 11)
                    nValue = nValue * 10 + (m_Text[m_nAt] - '0');
                ++m_nAt;
            }
            // A number running into letters is refused as a whole, as in 12ab, and so is a lone
            // minus. Leading zeros count as digits, so twelve digits are refused even when the
            // value is small.
            if (nDigits == 0 || nDigits > 11 || (m_nAt < m_Text.size() && IsNameChar(m_Text[m_nAt])))
                return Bad(nStart);
            t.kind = kNumber;
            t.nValue = bNegative ? -nValue : nValue;
        } else if (c == '"') {
            ++m_nAt;
            while (m_nAt < m_Text.size() && m_Text[m_nAt] != '"') {
                const char s = m_Text[m_nAt];
                // There are no escapes, so a backslash is refused and the token can be a plain
                // slice of the text. The length test counts from the opening quote: a name of
                // exactly kMapObjectMaxClassLength characters passes, one more fails.
                if (s == '\\' || s == '\n' || s == '\r' || m_nAt - nStart > kMapObjectMaxClassLength)
                    return Bad(nStart);
                ++m_nAt;
            }
            if (m_nAt >= m_Text.size())
                return Bad(nStart);
            ++m_nAt;
            t.kind = kString;
            // Drops both quotes: for "Oak" opening at offset 10, m_nAt is now 15 and the slice is
            // 3 characters from offset 11.
            t.text = m_Text.substr(nStart + 1, m_nAt - nStart - 2);
            return t;
        } else {
            return Bad(nStart);
        }
        t.text = m_Text.substr(nStart, m_nAt - nStart);
        return t;
    }

    // The line of the last token, for the reason of a refusal.
    size_t Line() const
    {
        size_t nLine = 1;
        for (size_t i = 0; i < m_nTokenStart && i < m_Text.size(); ++i)
            nLine += m_Text[i] == '\n';
        return nLine;
    }

private:
    static bool IsDigit(char c) { return c >= '0' && c <= '9'; }
    static bool IsNameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
    static bool IsNameChar(char c) { return IsNameStart(c) || IsDigit(c); }

    void SkipSpaceAndComments()
    {
        for (;;) {
            while (m_nAt < m_Text.size() &&
                   (m_Text[m_nAt] == ' ' || m_Text[m_nAt] == '\t' || m_Text[m_nAt] == '\n' || m_Text[m_nAt] == '\r'))
                ++m_nAt;
            // m_nAt is at most the text's size here, so substr gives an empty view at the end
            // instead of throwing. A minus before a digit is left for the number branch.
            if (m_Text.substr(m_nAt, 2) != "--")
                break;
            while (m_nAt < m_Text.size() && m_Text[m_nAt] != '\n')
                ++m_nAt;
        }
        m_nTokenStart = m_nAt;
    }

    Token Bad(size_t nStart)
    {
        m_nTokenStart = nStart;
        m_nAt = m_Text.size();
        return Token();
    }

    std::string_view m_Text;
    size_t m_nAt = 0;
    size_t m_nTokenStart = 0;
};

// The kind is tested first because bad and end tokens have an empty text, where text[0] must not
// be read.
bool IsPunct(const Reader::Token& t, char c) { return t.kind == Reader::kPunct && t.text[0] == c; }

bool IsClassName(std::string_view name)
{
    if (name.empty())
        return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    return true;
}

struct Parser {
    Reader reader;
    int32_t nWidth, nHeight;
    std::string& reason;

    bool Fail(const std::string& what)
    {
        reason = "line " + std::to_string(reader.Line()) + ": " + what;
        return false;
    }

    bool Expect(char c)
    {
        const Reader::Token t = reader.Next();
        return IsPunct(t, c) || Fail(std::string("'") + c + "' expected");
    }

    bool Number(int64_t nMin, int64_t nMax, const char* szField, int32_t& out)
    {
        const Reader::Token t = reader.Next();
        if (t.kind != Reader::kNumber)
            return Fail(std::string(szField) + ": a whole number expected");
        // The test comes before the narrowing below: 4294967296 for a color is refused here, where
        // the cast would have turned it into 0. Both ends are allowed, and out keeps its old value
        // on failure.
        if (t.nValue < nMin || t.nValue > nMax)
            return Fail(std::string(szField) + " " + std::to_string(t.nValue) + " is outside " + std::to_string(nMin) +
                        " .. " + std::to_string(nMax));
        out = static_cast<int32_t>(t.nValue);
        return true;
    }

    // "{" field ("," field)* [","] "}", the opening brace read already.
    bool Entry(MapObjectEntry& e)
    {
        // One bit per field, so nSeen shows both repeats and gaps: class, x and y together make 1
        // + 2 + 4 = 7.
        enum { kClass = 1, kX = 2, kY = 4, kZ = 8, kAngle = 16, kScale = 32, kColor = 64, kAxis = 128 };
        unsigned nSeen = 0;
        for (;;) {
            Reader::Token t = reader.Next();
            if (IsPunct(t, '}'))
                break;
            if (t.kind != Reader::kName)
                return Fail("a field name expected");
            // Kept in its own view because the class and axis branches overwrite t, while the
            // messages below still need the name.
            const std::string_view name = t.text;
            if (!Expect('='))
                return false;
            unsigned nField = 0;
            bool bOk = true;
            if (name == "class") {
                nField = kClass;
                t = reader.Next();
                if (t.kind != Reader::kString || !IsClassName(t.text))
                    return Fail("class: a class name expected");
                e.m_Class = std::string(t.text);
            } else if (name == "x") {
                nField = kX;
                bOk = Number(0, nWidth, "x", e.m_nX);
            } else if (name == "y") {
                nField = kY;
                bOk = Number(0, nHeight, "y", e.m_nY);
            } else if (name == "z") {
                nField = kZ;
                bOk = Number(0, kMapObjectMaxZ, "z", e.m_nZ);
            } else if (name == "angle") {
                nField = kAngle;
                bOk = Number(-360, 360, "angle", e.m_nAngle);
            } else if (name == "scale") {
                nField = kScale;
                bOk = Number(kMapObjectMinScale, kMapObjectMaxScale, "scale", e.m_nScale);
            } else if (name == "color") {
                nField = kColor;
                bOk = Number(INT32_MIN, INT32_MAX, "color", e.m_nColor);
            } else if (name == "axis") {
                nField = kAxis;
                bOk = Expect('{');
                // The commas between the numbers are required, the one after the third is
                // optional: {0, 0, 1} and {0, 0, 1,} both pass. The loop stops at the first
                // failure, so the first reason is the one kept.
                for (int i = 0; bOk && i < 3; ++i)
                    bOk = Number(-kMapObjectAxisUnit, kMapObjectAxisUnit, "axis", e.m_Axis[i]) &&
                          (i == 2 || Expect(','));
                if (bOk) {
                    t = reader.Next();
                    if (IsPunct(t, ','))
                        t = reader.Next();
                    bOk = IsPunct(t, '}') || Fail("'}' expected after the axis");
                }
                if (bOk && e.m_Axis[0] == 0 && e.m_Axis[1] == 0 && e.m_Axis[2] == 0)
                    return Fail("axis: no direction");
            } else {
                return Fail("unknown field " + std::string(name));
            }
            if (!bOk)
                return false;
            // Noticed only after the second value has replaced the first in e; the refusal makes
            // ParseMapObjects empty the whole list anyway.
            if (nSeen & nField)
                return Fail(std::string(name) + " given twice");
            nSeen |= nField;
            t = reader.Next();
            if (IsPunct(t, '}'))
                break;
            // A comma leads back to the top of the loop, where a closing brace is accepted too, so
            // a trailing comma is fine.
            if (!IsPunct(t, ','))
                return Fail("',' or '}' expected");
        }
        // The other fields are optional: one left out keeps the value a new MapObjectEntry starts
        // with. An empty pair of braces ends up here too and is refused.
        if ((nSeen & (kClass | kX | kY)) != (kClass | kX | kY))
            return Fail("an entry without its class, x or y");
        return true;
    }
};

} // namespace

std::string FormatMapObjects(const std::vector<MapObjectEntry>& objects)
{
    std::string text(kHeader);
    char szLine[320];
    for (const MapObjectEntry& e : objects) {
        char szZ[32] = "";
        // Objects without a height get no z field at all, since kNoZ is a marker. The longest
        // text, ", z = -2147483648", takes 17 characters and the terminator.
        if (e.m_nZ != ZUB::kNoZ)
            std::snprintf(szZ, sizeof(szZ), ", z = %" PRId32, e.m_nZ);
        // The last entry gets a comma as well; ParseMapObjects accepts a closing brace after it.
        // Values are written without range checks, which are made on reading.
        std::snprintf(szLine, sizeof(szLine),
                      "  {class = \"%s\", x = %" PRId32 ", y = %" PRId32 "%s, angle = %" PRId32 ", scale = %" PRId32
                      ", color = %" PRId32 ", axis = {%" PRId32 ", %" PRId32 ", %" PRId32 "}},\n",
                      e.m_Class.c_str(), e.m_nX, e.m_nY, szZ, e.m_nAngle, e.m_nScale, e.m_nColor, e.m_Axis[0],
                      e.m_Axis[1], e.m_Axis[2]);
        text += szLine;
    }
    text += "}\n";
    text += kEndMark;
    return text;
}

bool ParseMapObjects(std::string_view text, int32_t nWidth, int32_t nHeight, std::vector<MapObjectEntry>& out,
                     std::string& reason)
{
    out.clear();
    if (text.size() > kMaxMapObjectsFileBytes) {
        reason = std::to_string(text.size()) + " bytes, more than " + std::to_string(kMaxMapObjectsFileBytes);
        return false;
    }
    // A writer cut short leaves the file without its last line.
    const bool bWhole = text.ends_with(kEndMark) || text.ends_with("-- end of objects\r\n");
    // The line break belongs to the mark, so a text that stops right after "objects" counts as cut
    // short; the second spelling admits files saved with \r\n breaks.
    if (!bWhole) {
        reason = "cut short (no \"-- end of objects\" line at its end)";
        return false;
    }
    Parser p {Reader(text), nWidth, nHeight, reason};
    Reader::Token t = p.reader.Next();
    bool bOk = (t.kind == Reader::kName && t.text == "return") || p.Fail("'return' expected");
    bOk = bOk && p.Expect('{');
    while (bOk) {
        t = p.reader.Next();
        if (IsPunct(t, '}'))
            break;
        if (!IsPunct(t, '{')) {
            bOk = p.Fail("an entry expected");
            break;
        }
        // Tested before the entry is added, so the list never grows past kMaxMapObjects however
        // many entries the text holds.
        if (out.size() >= kMaxMapObjects) {
            bOk = p.Fail("more than " + std::to_string(kMaxMapObjects) + " entries");
            break;
        }
        out.emplace_back();
        if (!p.Entry(out.back())) {
            bOk = false;
            break;
        }
        t = p.reader.Next();
        if (IsPunct(t, '}'))
            break;
        if (!IsPunct(t, ','))
            bOk = p.Fail("',' or '}' expected");
    }
    // The closing mark is a comment and never shows up as a token; a second table or a stray brace
    // does.
    if (bOk && p.reader.Next().kind != Reader::kEnd)
        bOk = p.Fail("text after the entries");
    if (!bOk)
        out.clear();
    return bOk;
}

bool ReadMapObjectsFile(const char* szPath, int32_t nWidth, int32_t nHeight, std::vector<MapObjectEntry>& out,
                        std::string& reason)
{
    // Cleared here as well because the early returns below never reach ParseMapObjects.
    out.clear();
    if (!szPath || !ZUB::FS::Exists(szPath)) {
        reason = "no such file";
        return false;
    }
    const uint32_t nSize = ZUB::FS::GetSize(szPath);
    if (nSize > kMaxMapObjectsFileBytes) {
        reason = std::to_string(nSize) + " bytes, more than " + std::to_string(kMaxMapObjectsFileBytes);
        return false;
    }
    std::string text;
    if (!ZUB::FS::ReadFileToString(szPath, text)) {
        reason = "cannot be read";
        return false;
    }
    // The text dies with this call, which the entries survive because Parser copies each class
    // name into a string of its own.
    return ParseMapObjects(text, nWidth, nHeight, out, reason);
}

ZUB::ErrorCategory WriteMapObjectsFile(const char* szPath, const std::vector<MapObjectEntry>& objects)
{
    const std::string text = FormatMapObjects(objects);
    return WriteMapFileWhole(szPath, text.data(), static_cast<uint32_t>(text.size()));
}

} // namespace ZOK
