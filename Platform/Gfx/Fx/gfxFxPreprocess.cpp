// The effect preprocessor (see gfxFx.h): reads the effect and its includes
// line by line, resolves directives and conditionals, expands macros in
// the effect's own text and sets each GLSL block aside as lines.
//
// A GLSL block starts at the first '{' after the word "glsl" and ends at
// its matching '}' (braces in comments do not count); inside it, lines are
// copied as they are, apart from the directives the preprocessor resolves
// itself (conditionals, #include, #error, #line).
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "Platform/Gfx/Fx/gfxFxInternal.h"

namespace gfx::fx {

namespace {

// Turns effect text into tokens and GLSL blocks in one pass over the lines. Text cuts a file into
// lines for Directive, EffectText or CodeText; the last two call each other when a block opens or
// closes within a line. Include enters Text again, and macros, conditionals, comment state and an
// open block live in members, so they carry across files. Conditions go through Evaluate, which
// expands macros and runs a small precedence parser. The first error is kept, and false is passed
// up through the callers to end the run.
bool IsIdentStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsIdentPart(char c) { return IsIdentStart(c) || (c >= '0' && c <= '9'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Folds only A to Z, independent of the locale. Include uses it so that a file spelled in another
// case still counts as the same one.
bool SameNoCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = char(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// Reads the next token of s from i; false at the end of the text (or on a
// lexical error, with szError set). bInComment carries block comments.
bool Lex(const std::string& s, size_t& i, Token& t, bool& bInComment, const char*& szError)
{
    const size_t n = s.size();
    // Repeats because one comment may follow another. A block comment left open ends the text with
    // bInComment still set, and the next call resumes inside it.
    for (;;) {
        if (bInComment) {
            const size_t e = s.find("*/", i);
            if (e == std::string::npos) {
                i = n;
                return false;
            }
            bInComment = false;
            i = e + 2;
        }
        while (i < n && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\f' || s[i] == '\v'))
            ++i;
        if (i >= n)
            return false;
        if (s[i] == '/' && i + 1 < n && s[i + 1] == '/') {
            i = n;
            return false;
        }
        if (s[i] == '/' && i + 1 < n && s[i + 1] == '*') {
            bInComment = true;
            i += 2;
            continue;
        }
        break;
    }
    const char c = s[i];
    const size_t b = i;
    if (IsIdentStart(c)) {
        while (i < n && IsIdentPart(s[i]))
            ++i;
        t.m_Kind = Token::Ident;
    } else if (IsDigit(c) || (c == '.' && i + 1 < n && IsDigit(s[i + 1]))) {
        // Numbers are taken loosely, with letters, dots and the sign of an exponent: 1.5e-3f is
        // one token. In hex an e is a digit, so 0x1E+2 must give three tokens.
        const bool bHex = c == '0' && i + 1 < n && (s[i + 1] == 'x' || s[i + 1] == 'X');
        while (i < n && (IsIdentPart(s[i]) || s[i] == '.' ||
                         (!bHex && (s[i] == '+' || s[i] == '-') && (s[i - 1] == 'e' || s[i - 1] == 'E'))))
            ++i;
        t.m_Kind = Token::Number;
    } else if (c == '"') {
        // There are no escapes: the next quote ends the string, and the text is stored without its
        // quotes.
        const size_t e = s.find('"', i + 1);
        if (e == std::string::npos) {
            szError = "unterminated string";
            return false;
        }
        t.m_Kind = Token::String;
        t.m_Text = s.substr(i + 1, e - i - 1);
        i = e + 1;
        return true;
    } else {
        // The first character is already stepped over, so s[i] is the second. Longer operators
        // fall apart: <<= gives << and then =.
        static const char* const s_Pairs[] = {"<<", ">>", "<=", ">=", "==", "!=", "&&", "||"};
        t.m_Kind = Token::Punct;
        ++i;
        for (const char* p : s_Pairs)
            if (c == p[0] && i < n && s[i] == p[1]) {
                ++i;
                break;
            }
        if (i - b == 1 && !std::strchr("{}()[]<>;:,=+-*/%!&|^~?.", c)) {
            szError = "unexpected character";
            i = b;
            return false;
        }
    }
    t.m_Text = s.substr(b, i - b);
    return true;
}

// Holds the state of one run over the effect and its includes. Run resets m_Out but not the
// macros, conditionals or file stack, so an object is good for one Run only.
class Preprocessor {
public:
    Preprocessor(const std::vector<Macro>& macros, IncludeHandler* pInclude, Preprocessed& out)
        : m_pInclude(pInclude), m_Out(out)
    {
        // A macro listed twice keeps its later value.
        for (const Macro& m : macros)
            m_Macros[m.m_Name] = m.m_Value;
    }

    bool Run(const char* pSource, size_t nSize, const std::string& fileName, std::string& error)
    {
        m_Out = Preprocessed();
        // Fixes the numbering that tokens and messages use: 0 for generated text, 1 for the effect
        // itself, and includes from 2 on.
        m_Out.m_Files = {"<generated>", fileName};
        m_Stack.push_back(fileName);
        const bool bOk = Text(std::string(pSource, nSize), 1) && Finish();
        error = m_Error;
        if (!bOk && error.empty())
            error = fileName + "(1): error: preprocessing failed";
        return bOk;
    }

private:
    // One open conditional. m_bTaken records that a branch was chosen, which keeps later ones off,
    // and m_bParentActive keeps it wholly off inside a skipped part. File and line are those of
    // the opening directive, for the message about a missing #endif.
    struct Cond {
        bool m_bParentActive;
        bool m_bActive;
        bool m_bTaken;
        bool m_bElse;
        uint32_t m_nFile;
        uint32_t m_nLine;
    };

    // Later errors do not replace the first, which is the one nearest the cause. The constant
    // false lets callers write return Fail(...).
    bool Fail(uint32_t nFile, uint32_t nLine, const std::string& text)
    {
        if (m_Error.empty())
            m_Error = m_Out.m_Files[nFile] + "(" + std::to_string(nLine) + "): error: " + text;
        return false;
    }
    // The top entry is enough, because a conditional can be active only if its parent was.
    bool Active() const { return m_Conds.empty() || m_Conds.back().m_bActive; }

    bool Text(const std::string& text, uint32_t nFile)
    {
        // Conditionals open at this point belong to the including file; those above this number at
        // the end were opened here and not closed.
        const size_t nConds = m_Conds.size();
        uint32_t nLine = 0;
        size_t pos = 0;
        // With <= an empty text still gives one line, and a text ending in a newline gives a last
        // empty one.
        while (pos <= text.size()) {
            size_t e = text.find('\n', pos);
            if (e == std::string::npos)
                e = text.size();
            std::string line = text.substr(pos, e - pos);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            pos = e + 1;
            ++nLine;
            const uint32_t nFirstLine = nLine;
            // Directives: '#' first on a line outside comments; a trailing
            // backslash continues them on the next line.
            const size_t h = line.find_first_not_of(" \t");
            // Effect text and GLSL are scanned by different methods with a comment flag each; the
            // flag of the current mode decides whether a '#' is only comment text.
            const bool bComment = m_bInCode ? m_bCodeComment : m_bInComment;
            if (h != std::string::npos && line[h] == '#' && !bComment) {
                // physical keeps the lines as written, for copying into a block; joined is the
                // single line Directive reads.
                std::vector<std::string> physical{line};
                std::string joined = line;
                while (!joined.empty() && joined.back() == '\\' && pos <= text.size()) {
                    joined.pop_back();
                    size_t e2 = text.find('\n', pos);
                    if (e2 == std::string::npos)
                        e2 = text.size();
                    std::string next = text.substr(pos, e2 - pos);
                    if (!next.empty() && next.back() == '\r')
                        next.pop_back();
                    pos = e2 + 1;
                    ++nLine;
                    physical.push_back(next);
                    joined += next;
                }
                // Called in skipped parts too, since nested conditionals must still be counted.
                // nLine goes in by reference so that #line can change it, while nFirstLine stays
                // the line where the directive began.
                if (!Directive(joined.substr(h + 1), physical, nFile, nFirstLine, nLine))
                    return false;
                continue;
            }
            // Skipped lines are not scanned, so a quote, brace or comment opener in them changes
            // no state.
            if (!Active())
                continue;
            if (!(m_bInCode ? CodeText(line, 0, nFile, nLine) : EffectText(line, 0, nFile, nLine)))
                return false;
        }
        if (m_Conds.size() > nConds) {
            const Cond& c = m_Conds.back();
            return Fail(c.m_nFile, c.m_nLine, "#if without #endif");
        }
        return true;
    }

    // Runs after the whole text: a block still open is reported at the line of its '{', and the
    // End token closes the list for its readers.
    bool Finish()
    {
        if (m_bInCode)
            return Fail(m_nCodeFile, m_nCodeLine, "glsl block without its closing '}'");
        Token t;
        t.m_Kind = Token::End;
        t.m_nFile = 1;
        t.m_nLine = 0;
        m_Out.m_Tokens.push_back(t);
        return true;
    }

    // The effect's own text from position i of a line.
    bool EffectText(const std::string& line, size_t i, uint32_t nFile, uint32_t nLine)
    {
        for (;;) {
            Token t;
            const char* szError = nullptr;
            if (!Lex(line, i, t, m_bInComment, szError)) {
                if (szError)
                    return Fail(nFile, nLine, szError);
                return true;
            }
            t.m_nFile = nFile;
            t.m_nLine = nLine;
            // Tokens may stand between glsl and the brace. The test comes before macro expansion,
            // so a brace out of a macro opens no block. The brace is not put in the token list,
            // and i is already past it, so CodeText takes the rest of the line.
            if (m_bAwaitCode && t.m_Kind == Token::Punct && t.m_Text == "{") {
                m_bAwaitCode = false;
                m_bInCode = true;
                m_nDepth = 1;
                m_bCodeComment = false;
                m_bIdentComment = false;
                m_Block = CodeBlock();
                m_BlockDefines.clear();
                m_nCodeFile = nFile;
                m_nCodeLine = nLine;
                return CodeText(line, i, nFile, nLine);
            }
            if (!Expand(t))
                return false;
        }
    }

    // Expands a token of the effect's own text into the token list.
    bool Expand(const Token& t)
    {
        std::vector<Token> out;
        std::vector<std::string> hide;
        if (!ExpandInto(t, hide, 0, out))
            return false;
        for (Token& x : out) {
            // Looked for after expansion, so a macro whose value is glsl announces a block as
            // well.
            if (x.m_Kind == Token::Ident && x.m_Text == "glsl")
                m_bAwaitCode = true;
            m_Out.m_Tokens.push_back(std::move(x));
        }
        return true;
    }

    // Lexes a directive's arguments or a macro value as a text of its own, giving its tokens the
    // position passed in. The comment flag is local, so a comment left open here does not reach
    // the next line.
    bool LexAll(const std::string& s, uint32_t nFile, uint32_t nLine, std::vector<Token>& out)
    {
        size_t i = 0;
        bool bComment = false;
        for (;;) {
            Token t;
            const char* szError = nullptr;
            if (!Lex(s, i, t, bComment, szError))
                return szError ? Fail(nFile, nLine, szError) : true;
            t.m_nFile = nFile;
            t.m_nLine = nLine;
            out.push_back(std::move(t));
        }
    }

    // GLSL text from position i of a line.
    bool CodeText(const std::string& line, size_t i, uint32_t nFile, uint32_t nLine)
    {
        const size_t n = line.size();
        // Just past the '{' on the opening line, 0 on later ones, so the stored text leaves out
        // what stood before the block.
        const size_t nStart = i;
        while (i < n) {
            // Comments are followed only to keep their braces out of the count; they stay in the
            // stored text.
            if (m_bCodeComment) {
                const size_t e = line.find("*/", i);
                if (e == std::string::npos) {
                    i = n;
                    break;
                }
                m_bCodeComment = false;
                i = e + 2;
                continue;
            }
            const char c = line[i];
            if (c == '/' && i + 1 < n && line[i + 1] == '/') {
                i = n;
                break;
            }
            if (c == '/' && i + 1 < n && line[i + 1] == '*') {
                m_bCodeComment = true;
                i += 2;
                continue;
            }
            if (c == '{')
                ++m_nDepth;
            // The depth goes down only when c is '}'. In { if (a) { b; } } it runs 1, 2, 1, 0, and
            // the last brace ends the block.
            if (c == '}' && --m_nDepth == 0) {
                // The text before the brace has to be stored first, because EndBlock moves m_Block
                // away.
                AddCodeLine(line.substr(nStart, i - nStart), nFile, nLine);
                EndBlock();
                // The rest of the line is effect text again and may even open another block.
                return EffectText(line, i + 1, nFile, nLine);
            }
            ++i;
        }
        AddCodeLine(line.substr(nStart), nFile, nLine);
        return true;
    }

    // Collects the identifiers that EndBlock looks up among the macros. m_bIdentComment is
    // separate from m_bCodeComment because CodeText has already moved that one to the end of the
    // scanned text when this runs.
    void AddCodeLine(const std::string& text, uint32_t nFile, uint32_t nLine)
    {
        ForEachIdent(text, m_bIdentComment,
                     [&](size_t b, size_t len) { m_Block.m_Idents.insert(text.substr(b, len)); });
        m_Block.m_Lines.push_back({nFile, nLine, text});
    }

    // Keeps the macros the block names, then files the block and puts a Code token in its place.
    // Names the block itself defines or undefines are left out, since its own lines carry those
    // directives.
    void EndBlock()
    {
        for (const std::string& name : m_Block.m_Idents) {
            auto it = m_Macros.find(name);
            if (it != m_Macros.end() && !m_BlockDefines.count(name))
                m_Block.m_Macros[name] = it->second;
        }
        Token t;
        t.m_Kind = Token::Code;
        t.m_nFile = m_nCodeFile;
        t.m_nLine = m_nCodeLine;
        // Read before the push, so it is the index this block is about to get.
        t.m_nCode = uint32_t(m_Out.m_Code.size());
        m_Out.m_Code.push_back(std::move(m_Block));
        m_Out.m_Tokens.push_back(t);
        m_bInCode = false;
    }

    // rest is the text after '#', with continuations joined. Conditionals are handled above the
    // Active test because they must be followed even in skipped parts; the other directives are
    // ignored there. nLine is where the directive starts, and nLastLine is the caller's running
    // line count.
    bool Directive(const std::string& rest, const std::vector<std::string>& physical, uint32_t nFile,
                   uint32_t nLine, uint32_t& nLastLine)
    {
        size_t i = rest.find_first_not_of(" \t");
        if (i == std::string::npos)
            return true; // a lone '#'
        size_t e = i;
        while (e < rest.size() && IsIdentPart(rest[e]))
            ++e;
        const std::string name = rest.substr(i, e - i);
        const std::string args = rest.substr(e);

        if (name == "ifdef" || name == "ifndef") {
            std::string macro;
            // In a skipped part the name is not checked: macro stays empty, and Push turns the
            // branch off whatever the comparison says.
            if (Active() && !OneName(args, macro))
                return Fail(nFile, nLine, "#" + name + " needs one macro name");
            const bool bDefined = m_Macros.count(macro) != 0;
            Push((name == "ifdef") == bDefined, nFile, nLine);
            return true;
        }
        if (name == "if") {
            bool bValue = false;
            // A condition in a skipped part is not evaluated, so it may hold text that would be an
            // error elsewhere.
            if (Active()) {
                int64_t v;
                if (!Evaluate(args, nFile, nLine, v))
                    return false;
                bValue = v != 0;
            }
            Push(bValue, nFile, nLine);
            return true;
        }
        if (name == "elif" || name == "else" || name == "endif") {
            if (m_Conds.empty())
                return Fail(nFile, nLine, "#" + name + " without #if");
            Cond& c = m_Conds.back();
            if (name == "endif") {
                m_Conds.pop_back();
                return true;
            }
            if (c.m_bElse)
                return Fail(nFile, nLine, "#" + name + " after #else");
            if (name == "else") {
                c.m_bElse = true;
                // In #if 0, #elif 1, #else the #elif has set m_bTaken, so the #else stays off.
                c.m_bActive = c.m_bParentActive && !c.m_bTaken;
                c.m_bTaken = true;
                return true;
            }
            bool bValue = false;
            // Once a branch is taken, the conditions of later #elif lines are not evaluated, and
            // bValue stays false to switch them off.
            if (c.m_bParentActive && !c.m_bTaken) {
                int64_t v;
                if (!Evaluate(args, nFile, nLine, v))
                    return false;
                bValue = v != 0;
            }
            Cond& top = m_Conds.back();
            top.m_bActive = bValue;
            top.m_bTaken = top.m_bTaken || bValue;
            return true;
        }
        if (!Active())
            return true;

        if (name == "include")
            return Include(args, nFile, nLine);
        if (name == "error") {
            const size_t b = args.find_first_not_of(" \t");
            return Fail(nFile, nLine, "#error " + (b == std::string::npos ? std::string() : args.substr(b)));
        }
        if (name == "line") {
            std::vector<Token> tokens;
            if (!LexAll(args, nFile, nLine, tokens))
                return false;
            if (tokens.empty() || tokens[0].m_Kind != Token::Number || (tokens.size() > 1 && tokens[1].m_Kind != Token::String) ||
                tokens.size() > 2)
                return Fail(nFile, nLine, "#line needs a line number and may name a file");
            const long n = std::strtol(tokens[0].m_Text.c_str(), nullptr, 10);
            if (n < 1 || n > 0x7FFFFFFF)
                return Fail(nFile, nLine, "bad line number");
            nLastLine = uint32_t(n - 1);
            return true;
        }
        if (name == "define" || name == "undef") {
            size_t b = args.find_first_not_of(" \t");
            size_t k = b;
            while (k != std::string::npos && k < args.size() && IsIdentPart(args[k]))
                ++k;
            if (b == std::string::npos || k == b || !IsIdentStart(args[b]))
                return Fail(nFile, nLine, "#" + name + " needs a macro name");
            const std::string macro = args.substr(b, k - b);
            if (name == "undef") {
                m_Macros.erase(macro);
            } else if (k < args.size() && args[k] == '(') {
                // Only a '(' directly after the name means arguments; after a blank it belongs to
                // the value, as in C.
                if (!m_bInCode)
                    return Fail(nFile, nLine, "macros with arguments belong in glsl blocks");
                // A macro with arguments is not expanded here. An older plain macro of the same
                // name must go, or its value would still be used in later conditions.
                m_Macros.erase(macro);
            } else {
                std::string value = args.substr(k);
                const size_t v0 = value.find_first_not_of(" \t");
                const size_t v1 = value.find_last_not_of(" \t");
                // Blanks around the value are cut, those inside stay. Without a value the text is
                // empty: the macro expands to nothing but still counts as defined.
                m_Macros[macro] = v0 == std::string::npos ? std::string() : value.substr(v0, v1 - v0 + 1);
            }
            if (m_bInCode) {
                // The directive goes into the block itself, so EndBlock must not supply the name a
                // second time. The entry in m_Macros serves later conditions and lasts beyond the
                // block.
                m_BlockDefines.insert(macro);
                PassThrough(physical, nFile, nLine);
            }
            return true;
        }
        if (m_bInCode) {
            if (name == "version")
                return Fail(nFile, nLine, "#version is set by the effect compiler");
            PassThrough(physical, nFile, nLine);
            return true;
        }
        if (name == "pragma")
            return true;
        return Fail(nFile, nLine, "unknown directive #" + name);
    }

    void PassThrough(const std::vector<std::string>& physical, uint32_t nFile, uint32_t nLine)
    {
        for (size_t k = 0; k < physical.size(); ++k)
            m_Block.m_Lines.push_back({nFile, nLine + uint32_t(k), physical[k]});
    }

    // Under a skipped parent both flags are false whatever bValue is. The parent must be read
    // before the push, as Active looks at the top entry.
    void Push(bool bValue, uint32_t nFile, uint32_t nLine)
    {
        const bool bParent = Active();
        m_Conds.push_back({bParent, bParent && bValue, bParent && bValue, false, nFile, nLine});
    }

    // Lexing the arguments drops comments, so FOO // note gives FOO. No name, two names or a
    // number fail and leave name as it was.
    bool OneName(const std::string& args, std::string& name)
    {
        std::vector<Token> tokens;
        bool bComment = false;
        size_t i = 0;
        Token t;
        const char* szError = nullptr;
        while (Lex(args, i, t, bComment, szError))
            tokens.push_back(t);
        if (tokens.size() != 1 || tokens[0].m_Kind != Token::Ident)
            return false;
        name = tokens[0].m_Text;
        return true;
    }

    // Both quoting forms go to the handler alike, and macros are not expanded in the name.
    bool Include(const std::string& args, uint32_t nFile, uint32_t nLine)
    {
        const size_t b = args.find_first_not_of(" \t");
        if (b == std::string::npos || (args[b] != '"' && args[b] != '<'))
            return Fail(nFile, nLine, "#include needs a \"name\"");
        const char close = args[b] == '"' ? '"' : '>';
        const size_t e = args.find(close, b + 1);
        if (e == std::string::npos || e == b + 1)
            return Fail(nFile, nLine, "#include needs a \"name\"");
        const std::string file = args.substr(b + 1, e - b - 1);
        // The stack includes the effect itself, so its size is the depth the new file would have,
        // and depths up to kMaxIncludeDepth are accepted.
        if (m_Stack.size() > size_t(kMaxIncludeDepth))
            return Fail(nFile, nLine, "includes nested more than " + std::to_string(kMaxIncludeDepth) + " deep");
        std::string text, shown;
        if (!m_pInclude || !m_pInclude->Open(file, text, shown))
            return Fail(nFile, nLine, "cannot open include file \"" + file + "\"");
        // shown is the handler's own name for the file, used for messages and the test below; the
        // requested name fills in when it gives none.
        if (shown.empty())
            shown = file;
        const char* szProblem = nullptr;
        // Only files open now are compared, so a file may be included twice in a row but not from
        // within itself, directly or through others.
        for (const std::string& open : m_Stack)
            if (SameNoCase(open, shown))
                szProblem = "\" includes itself";
        if (!szProblem && text.size() > kMaxSourceBytes)
            szProblem = "\" is larger than 65536 bytes";
        if (szProblem) {
            // A successful Open is paired with one Close, here and after the nested Text.
            m_pInclude->Close();
            return Fail(nFile, nLine, "\"" + shown + szProblem);
        }
        // A file met again under the same name gets its earlier number, so m_Files does not grow
        // with repeats.
        uint32_t nIndex = 0;
        while (nIndex < m_Out.m_Files.size() && m_Out.m_Files[nIndex] != shown)
            ++nIndex;
        if (nIndex == m_Out.m_Files.size())
            m_Out.m_Files.push_back(shown);
        m_Stack.push_back(shown);
        // Works on the same members, so macros defined in the file outlast it, and a block opened
        // in it may go on in the including file.
        const bool bOk = Text(text, nIndex);
        m_Stack.pop_back();
        m_pInclude->Close();
        return bOk;
    }

    // #if arithmetic ------------------------------------------------------------------

    bool Evaluate(const std::string& args, uint32_t nFile, uint32_t nLine, int64_t& v)
    {
        std::vector<Token> raw;
        if (!LexAll(args, nFile, nLine, raw))
            return false;
        // defined NAME and defined(NAME) first, then macros; names left
        // over count as 0.
        std::vector<Token> expanded;
        for (size_t i = 0; i < raw.size(); ++i) {
            const Token& t = raw[i];
            // Must be handled before expansion: with A defined as 5, defined(A) would otherwise
            // turn into defined(5) and fail.
            if (t.m_Kind == Token::Ident && t.m_Text == "defined") {
                const bool bParen = i + 1 < raw.size() && raw[i + 1].m_Text == "(";
                // Index of the name. For defined ( A ) it is i + 2, and i is then set to the ')'
                // so that the loop's own step passes it.
                const size_t k = i + (bParen ? 2 : 1);
                if (k >= raw.size() || raw[k].m_Kind != Token::Ident || (bParen && (k + 1 >= raw.size() || raw[k + 1].m_Text != ")")))
                    return Fail(nFile, nLine, "defined needs a macro name");
                Token r = t;
                r.m_Kind = Token::Number;
                r.m_Text = m_Macros.count(raw[k].m_Text) ? "1" : "0";
                expanded.push_back(r);
                i = k + (bParen ? 1 : 0);
                continue;
            }
            std::vector<std::string> hide;
            if (!ExpandInto(t, hide, 0, expanded))
                return false;
        }
        // The parser reads through this pointer to a local list, so it is good only until Evaluate
        // returns.
        m_pExpr = &expanded;
        m_nExpr = 0;
        m_bExprError = false;
        m_ExprError.clear();
        v = Ternary();
        // Tokens left over mean the text was more than one expression, as in 1 2.
        if (!m_bExprError && m_nExpr != expanded.size())
            ExprFail("unexpected text in #if");
        if (m_bExprError)
            return Fail(nFile, nLine, m_ExprError);
        return true;
    }

    // Adds t or the expansion of its macro to out. hide lists the macros being expanded around t:
    // with A defined as B and B as A, expanding A ends with a plain A instead of a loop. A name
    // leaves the list once its value is done, so a second use next to it expands again.
    bool ExpandInto(const Token& t, std::vector<std::string>& hide, int nDepth, std::vector<Token>& out)
    {
        if (t.m_Kind == Token::Ident) {
            auto it = m_Macros.find(t.m_Text);
            if (it != m_Macros.end() && std::find(hide.begin(), hide.end(), t.m_Text) == hide.end()) {
                // hide already ends cycles; this bounds long chains of different macros.
                if (nDepth > 32)
                    return Fail(t.m_nFile, t.m_nLine, "macros nested too deeply");
                std::vector<Token> tokens;
                // The tokens of the value get the position of the use, which is where later errors
                // will point.
                if (!LexAll(it->second, t.m_nFile, t.m_nLine, tokens))
                    return false;
                hide.push_back(t.m_Text);
                for (const Token& x : tokens)
                    if (!ExpandInto(x, hide, nDepth + 1, out))
                        return false;
                hide.pop_back();
                return true;
            }
        }
        out.push_back(t);
        return true;
    }

    // Parsing does not stop at once: the methods return through their callers with some value, and
    // Evaluate reports the first reason instead of using it.
    void ExprFail(const char* szWhy)
    {
        if (!m_bExprError) {
            m_bExprError = true;
            m_ExprError = szWhy;
        }
    }
    const Token* Peek() const { return m_nExpr < m_pExpr->size() ? &(*m_pExpr)[m_nExpr] : nullptr; }
    bool Accept(const char* szPunct)
    {
        const Token* t = Peek();
        if (t && t->m_Kind == Token::Punct && t->m_Text == szPunct) {
            ++m_nExpr;
            return true;
        }
        return false;
    }

    int64_t Primary()
    {
        // Bounds the recursion through parentheses and prefix operators, which would otherwise use
        // up the stack. Both ways out of the method lower the count again.
        if (++m_nExprDepth > 200) {
            ExprFail("#if expression nested too deeply");
            --m_nExprDepth;
            return 0;
        }
        int64_t v = 0;
        const Token* t = Peek();
        if (!t || m_bExprError) {
            ExprFail("#if expression ends early");
        } else if (Accept("(")) {
            v = Ternary();
            if (!Accept(")"))
                ExprFail("missing ')' in #if");
        } else if (Accept("-")) {
            // Negated as unsigned, because negating the lowest int64 value is undefined.
            v = int64_t(0ull - uint64_t(Primary()));
        } else if (Accept("+")) {
            v = Primary();
        } else if (Accept("!")) {
            v = Primary() == 0;
        } else if (Accept("~")) {
            v = ~Primary();
        } else if (t->m_Kind == Token::Number) {
            std::string text = t->m_Text;
            while (!text.empty() && std::strchr("uUlL", text.back()))
                text.pop_back();
            char* pEnd = nullptr;
            // The suffixes are cut first, since strtoull would stop at them and look like an
            // error. Base 0 reads 0x10 as 16 and 010 as 8; 1.5 is refused because reading stops at
            // the dot.
            v = int64_t(std::strtoull(text.c_str(), &pEnd, 0));
            if (text.empty() || *pEnd)
                ExprFail("bad number in #if");
            ++m_nExpr;
        } else if (t->m_Kind == Token::Ident) {
            v = 0;
            ++m_nExpr;
        } else {
            ExprFail("unexpected text in #if");
        }
        --m_nExprDepth;
        return v;
    }

    // A higher number binds tighter. The 0 for other text makes Binary stop at ')', '?' and ':'.
    static int Precedence(const std::string& op)
    {
        static const std::pair<const char*, int> s_Ops[] = {
            {"*", 10}, {"/", 10}, {"%", 10}, {"+", 9},  {"-", 9},  {"<<", 8}, {">>", 8}, {"<", 7},  {">", 7},
            {"<=", 7}, {">=", 7}, {"==", 6}, {"!=", 6}, {"&", 5},  {"^", 4},  {"|", 3},  {"&&", 2}, {"||", 1}};
        for (const auto& [szOp, n] : s_Ops)
            if (op == szOp)
                return n;
        return 0;
    }

    // Precedence climbing: takes operators of rank nMin or higher. In 1 + 2 * 3 the + has rank 9
    // and asks for rank 10 on its right, which takes 2 * 3 as 6, and the result is 7.
    int64_t Binary(int nMin)
    {
        int64_t lhs = Primary();
        for (;;) {
            const Token* t = Peek();
            if (!t || t->m_Kind != Token::Punct || m_bExprError)
                return lhs;
            const int p = Precedence(t->m_Text);
            if (p == 0 || p < nMin)
                return lhs;
            const std::string op = t->m_Text;
            ++m_nExpr;
            // Asking for p + 1 makes equal ranks group from the left: 8 - 3 - 2 is (8 - 3) - 2, so
            // 3.
            const int64_t rhs = Binary(p + 1);
            // Through these unsigned copies +, - and * wrap around, where signed overflow would be
            // undefined.
            const uint64_t a = uint64_t(lhs), b = uint64_t(rhs);
            if ((op == "/" || op == "%") && rhs == 0) {
                ExprFail("division by zero in #if");
                return 0;
            }
            // The lowest int64 divided by -1 does not fit and gives back lhs, as wrapping would;
            // the remainder by -1 is 0. Shift counts are cut to 0 to 63, so 1 << 65 gives 2.
            if (op == "*") lhs = int64_t(a * b);
            else if (op == "/") lhs = (lhs == INT64_MIN && rhs == -1) ? lhs : lhs / rhs;
            else if (op == "%") lhs = (rhs == -1) ? 0 : lhs % rhs;
            else if (op == "+") lhs = int64_t(a + b);
            else if (op == "-") lhs = int64_t(a - b);
            else if (op == "<<") lhs = int64_t(a << (b & 63));
            else if (op == ">>") lhs = lhs >> (b & 63);
            else if (op == "<") lhs = lhs < rhs;
            else if (op == ">") lhs = lhs > rhs;
            else if (op == "<=") lhs = lhs <= rhs;
            else if (op == ">=") lhs = lhs >= rhs;
            else if (op == "==") lhs = lhs == rhs;
            else if (op == "!=") lhs = lhs != rhs;
            else if (op == "&") lhs = lhs & rhs;
            else if (op == "^") lhs = lhs ^ rhs;
            else if (op == "|") lhs = lhs | rhs;
            else if (op == "&&") lhs = lhs && rhs;
            else lhs = lhs || rhs;
        }
    }

    // The top of the grammar; Binary(1) takes operators of any rank. Both branches come back here,
    // so a ? b : c ? d : e groups as a ? b : (c ? d : e).
    int64_t Ternary()
    {
        const int64_t c = Binary(1);
        if (!Accept("?"))
            return c;
        const int64_t a = Ternary();
        if (!Accept(":")) {
            ExprFail("missing ':' in #if");
            return 0;
        }
        const int64_t b = Ternary();
        return c ? a : b;
    }

    IncludeHandler* m_pInclude;
    Preprocessed& m_Out;
    // Values are raw text, lexed at each use, so a value may name a macro that is defined after
    // it.
    std::map<std::string, std::string> m_Macros;
    std::vector<Cond> m_Conds;
    // Names of the files open now, the effect first, for the depth and self-include tests.
    std::vector<std::string> m_Stack;
    std::string m_Error;

    bool m_bInComment = false;
    // Set by the word glsl, cleared by the '{' that follows it, which may be on a later line.
    bool m_bAwaitCode = false;
    bool m_bInCode = false;
    bool m_bCodeComment = false;
    bool m_bIdentComment = false;
    // Open braces in the current block, its own included.
    int m_nDepth = 0;
    uint32_t m_nCodeFile = 0;
    uint32_t m_nCodeLine = 0;
    CodeBlock m_Block;
    std::set<std::string> m_BlockDefines;

    const std::vector<Token>* m_pExpr = nullptr;
    size_t m_nExpr = 0;
    int m_nExprDepth = 0;
    bool m_bExprError = false;
    std::string m_ExprError;
};

} // namespace

// The size limit on the effect is the one Include applies to each included file. When it fails
// here, out is not touched; after that Run resets out, and an error may leave it partly filled.
bool Preprocess(const char* pSource, size_t nSize, const std::string& fileName, const std::vector<Macro>& macros,
                IncludeHandler* pInclude, Preprocessed& out, std::string& error)
{
    if (nSize > kMaxSourceBytes) {
        error = fileName + "(1): error: \"" + fileName + "\" is larger than 65536 bytes";
        return false;
    }
    Preprocessor p(macros, pInclude, out);
    return p.Run(pSource, nSize, fileName, error);
}

} // namespace gfx::fx
