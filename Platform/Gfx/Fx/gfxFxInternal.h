// Between the effect preprocessor and the effect compiler: the effect's
// own text as tokens (macros expanded, conditionals and includes
// resolved), with each GLSL block set aside as raw lines.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Platform/Gfx/Fx/gfxFx.h"

namespace gfx::fx {

struct Token {
    enum Kind { Ident, Number, String, Punct, Code, End };
    Kind m_Kind = End;
    std::string m_Text;
    uint32_t m_nFile = 1;
    uint32_t m_nLine = 0;
    uint32_t m_nCode = 0; // Code: index of the block
};

struct CodeLine {
    uint32_t m_nFile;
    uint32_t m_nLine;
    std::string m_Text;
};

struct CodeBlock {
    std::vector<CodeLine> m_Lines;
    // Identifiers met in the block outside comments.
    std::set<std::string> m_Idents;
    // The macros (name, value) those identifiers name, defined outside the
    // block, as they stood when the block ended.
    std::map<std::string, std::string> m_Macros;
};

struct Preprocessed {
    std::vector<Token> m_Tokens; // ends with an End token
    std::vector<CodeBlock> m_Code;
    std::vector<std::string> m_Files; // as EffectData::m_Files
};

// False with one "file(line): error: text" line in error.
bool Preprocess(const char* pSource, size_t nSize, const std::string& fileName, const std::vector<Macro>& macros,
                IncludeHandler* pInclude, Preprocessed& out, std::string& error);

// Calls f(begin, length) for each identifier of a GLSL line outside
// comments; bInComment carries a block comment from line to line.
template <class F>
void ForEachIdent(const std::string& line, bool& bInComment, F f)
{
    const size_t n = line.size();
    size_t i = 0;
    auto isStart = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
    auto isPart = [&](char c) { return isStart(c) || (c >= '0' && c <= '9'); };
    while (i < n) {
        if (bInComment) {
            size_t e = line.find("*/", i);
            if (e == std::string::npos)
                return;
            bInComment = false;
            i = e + 2;
            continue;
        }
        const char c = line[i];
        if (c == '/' && i + 1 < n && line[i + 1] == '/')
            return;
        if (c == '/' && i + 1 < n && line[i + 1] == '*') {
            bInComment = true;
            i += 2;
            continue;
        }
        if (isStart(c)) {
            size_t b = i;
            while (i < n && isPart(line[i]))
                ++i;
            f(b, i - b);
            continue;
        }
        if (c >= '0' && c <= '9') {
            while (i < n && (isPart(line[i]) || line[i] == '.'))
                ++i;
            continue;
        }
        ++i;
    }
}

} // namespace gfx::fx
