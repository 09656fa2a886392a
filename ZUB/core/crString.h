// Interned strings and the base library's small text functions.
//
// Names compared often (class names, XML element and attribute names,
// shader keys, metadata keys) are interned once in a global table and then
// compared by pointer: the same text always yields the same pointer. The
// table is guarded by its own lock, created with the first interning, and
// freed by ShutdownInternTable at program end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ZUB {

class InternedStr;

// Stores in *pOut the interned copy of szText (interning it when new).
void InternString(const char** pOut, const char* szText);
void InitInternTable();
// Frees every interned copy, the table and its lock.
void ShutdownInternTable();

class InternedStr {
public:
    // The interned empty string.
    InternedStr();
    explicit InternedStr(const char* szText) { InternString(&m_sz, szText); }

    const char* c_str() const { return m_sz; }
    operator const char*() const { return m_sz; }
    bool operator==(const InternedStr& other) const { return m_sz == other.m_sz; }
    bool operator!=(const InternedStr& other) const { return m_sz != other.m_sz; }
    bool operator<(const InternedStr& other) const { return m_sz < other.m_sz; }

private:
    const char* m_sz;
};

// The marker other subsystems use for "no name".
extern const InternedStr& g_NullString();

int StrNICmp(const char* a, const char* b, size_t n);
// A copy made with array new; free it with delete[].
char* StrDup(const char* szText);
float Sqrt(float x);
// The part after the last '/' or '\', the path itself without one; null for
// an empty path.
const char* GetFileName(const char* szPath);
// The part after the last '.', null when there is none.
const char* GetExtension(const char* szName);
// szOut = folder (when not already szOut), a '/' unless the folder ends in a
// separator, then the name. szOut must hold the result.
void JoinPath(const char* szName, char* szOut, const char* szFolder);
// In place: single '\' become '/'; a doubled backslash stays.
void ToEnginePath(char* szPath);
// In place: '/' become '\'.
void ToNativePath(char* szPath);
bool CharEqualNoCase(char a, char b);
uint32_t SuperFastHash(const void* pData, int nLength);
uint32_t StringHash(const char* szText);
// printf into a std::string through a 16 KB buffer.
void FormatString(std::string& out, const char* szFormat, ...) __attribute__((format(printf, 2, 3)));
std::string ToLower(const std::string& text);
// Appends every non-empty run between delimiter characters.
void SplitString(const std::string& text, const char* szDelimiters, std::vector<std::string>& list);
// SplitString after emptying the list.
void Tokenize(const std::string& text, const char* szDelimiters, std::vector<std::string>& list);
// For each 8-bit channel: b + (a - b) * t, truncated.
uint32_t LerpColor(uint32_t a, uint32_t b, float t);
// Packed brightness (bits 0-9), saturation (10-19) and hue (20-29) to 0x00RRGGBB.
uint32_t HSBToRGB(uint32_t nPacked);
// Finds, from the end of szText, "name.ext:line" or "name.ext(line)";
// returns the start of the name in szText (null when none), with the name,
// the line and the end of the match in the out parameters.
const char* ParseFileAndLine(const char* szExtension, const char* szText, std::string& name, int& nLine,
                             const char** ppEnd);

} // namespace ZUB
