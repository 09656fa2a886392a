// The effect compiler: parses the preprocessed declarations (gfxFx.h) and
// writes the program texts and tables of gfxFxData.h.
//
// Every program gets, in this order: the version line, the per-draw
// block, the stage's finishing code (clip distances and pixel offset, or
// the alpha test), #defines of the macros its code names, the uniforms and
// samplers its code names, its signature as fixed locations, every common
// block, then its own body with main renamed zfx_user_main, and our main.
// Effect lines keep their place through "#line L F", F indexing the file
// table, so driver messages can name the effect's files.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "Platform/Gfx/Fx/gfxFxInternal.h"
#include "Platform/Gfx/gfxResources.h"

namespace gfx::fx {

namespace {

// Compiles preprocessed effect text into the tables that WriteBinary stores. One pass over the
// tokens collects parameters, samplers, program declarations and techniques; a second step turns
// the passes' program names into indices and drops unused programs; a third writes a complete GLSL
// text for each program kept. The steps share the compiler's members and must run in that order,
// as each relies on the lists the one before it filled. The first error stops the run and is the
// only one reported.
struct KindName {
    const char* m_szName;
    GlslKind m_Kind;
};
// Names as the effect's text spells them. The GLSL text gets its names from KindGlsl, so a new
// kind must be added in both places.
const KindName kKinds[] = {
    {"bool", GlslKind::Bool},   {"int", GlslKind::Int},     {"float", GlslKind::Float},
    {"vec2", GlslKind::Vec2},   {"vec3", GlslKind::Vec3},   {"vec4", GlslKind::Vec4},
    {"ivec2", GlslKind::IVec2}, {"ivec3", GlslKind::IVec3}, {"ivec4", GlslKind::IVec4},
    {"mat3", GlslKind::Mat3},   {"mat4", GlslKind::Mat4},   {"texture2D", GlslKind::Texture2D},
    {"textureCube", GlslKind::TextureCube},
};

// How a pass state's value is written.
enum class ValueKind { Bool, Int, Float, Cmp, Cull, Fill, Blend, BlendOp, StencilOp };

struct StateName {
    const char* m_szName;
    RS m_State;
    ValueKind m_Kind;
};
// PassStateValue looks states up here by exact, case-sensitive name; a state without an entry
// cannot be set from an effect.
const StateName kStates[] = {
    {"ZEnable", RS::ZEnable, ValueKind::Bool},
    {"FillMode", RS::FillMode, ValueKind::Fill},
    {"ZWriteEnable", RS::ZWriteEnable, ValueKind::Bool},
    {"AlphaTestEnable", RS::AlphaTestEnable, ValueKind::Bool},
    {"SrcBlend", RS::SrcBlend, ValueKind::Blend},
    {"DestBlend", RS::DestBlend, ValueKind::Blend},
    {"CullMode", RS::CullMode, ValueKind::Cull},
    {"ZFunc", RS::ZFunc, ValueKind::Cmp},
    {"AlphaRef", RS::AlphaRef, ValueKind::Int},
    {"AlphaFunc", RS::AlphaFunc, ValueKind::Cmp},
    {"DitherEnable", RS::DitherEnable, ValueKind::Bool},
    {"AlphaBlendEnable", RS::AlphaBlendEnable, ValueKind::Bool},
    {"FogEnable", RS::FogEnable, ValueKind::Bool},
    {"StencilEnable", RS::StencilEnable, ValueKind::Bool},
    {"StencilFail", RS::StencilFail, ValueKind::StencilOp},
    {"StencilZFail", RS::StencilZFail, ValueKind::StencilOp},
    {"StencilPass", RS::StencilPass, ValueKind::StencilOp},
    {"StencilFunc", RS::StencilFunc, ValueKind::Cmp},
    {"StencilRef", RS::StencilRef, ValueKind::Int},
    {"StencilMask", RS::StencilMask, ValueKind::Int},
    {"StencilWriteMask", RS::StencilWriteMask, ValueKind::Int},
    {"TextureFactor", RS::TextureFactor, ValueKind::Int},
    {"Lighting", RS::Lighting, ValueKind::Bool},
    {"ClipPlaneEnable", RS::ClipPlaneEnable, ValueKind::Int},
    {"ColorWriteEnable", RS::ColorWriteEnable, ValueKind::Int},
    {"BlendOp", RS::BlendOp, ValueKind::BlendOp},
    {"ScissorTestEnable", RS::ScissorTestEnable, ValueKind::Bool},
    {"SlopeScaleDepthBias", RS::SlopeScaleDepthBias, ValueKind::Float},
    {"DepthBias", RS::DepthBias, ValueKind::Float},
    {"SeparateAlphaBlendEnable", RS::SeparateAlphaBlendEnable, ValueKind::Bool},
    {"SrcBlendAlpha", RS::SrcBlendAlpha, ValueKind::Blend},
    {"DestBlendAlpha", RS::DestBlendAlpha, ValueKind::Blend},
    {"BlendOpAlpha", RS::BlendOpAlpha, ValueKind::BlendOp},
    {"BlendFactor", RS::BlendFactor, ValueKind::Int},
};

struct Enumerator {
    const char* m_szName;
    uint32_t m_nValue;
};
const Enumerator kCmp[] = {{"Never", kCmpNever},     {"Less", kCmpLess},       {"Equal", kCmpEqual},
                           {"LessEqual", kCmpLessEqual}, {"Greater", kCmpGreater}, {"NotEqual", kCmpNotEqual},
                           {"GreaterEqual", kCmpGreaterEqual}, {"Always", kCmpAlways}};
const Enumerator kCull[] = {{"None", kCullNone}, {"CW", kCullCW}, {"CCW", kCullCCW}};
const Enumerator kFill[] = {{"Point", kFillPoint}, {"Wireframe", kFillWireframe}, {"Solid", kFillSolid}};
const Enumerator kBlend[] = {{"Zero", kBlendZero},
                             {"One", kBlendOne},
                             {"SrcColor", kBlendSrcColor},
                             {"InvSrcColor", kBlendInvSrcColor},
                             {"SrcAlpha", kBlendSrcAlpha},
                             {"InvSrcAlpha", kBlendInvSrcAlpha},
                             {"DestAlpha", kBlendDestAlpha},
                             {"InvDestAlpha", kBlendInvDestAlpha},
                             {"DestColor", kBlendDestColor},
                             {"InvDestColor", kBlendInvDestColor},
                             {"SrcAlphaSat", kBlendSrcAlphaSat},
                             {"BlendFactor", kBlendFactor},
                             {"InvBlendFactor", kBlendInvFactor}};
const Enumerator kBlendOp[] = {
    {"Add", kOpAdd}, {"Subtract", kOpSubtract}, {"RevSubtract", kOpRevSubtract}, {"Min", kOpMin}, {"Max", kOpMax}};
const Enumerator kStencilOp[] = {{"Keep", kStencilKeep},       {"Zero", kStencilZero},       {"Replace", kStencilReplace},
                                 {"IncrSat", kStencilIncrSat}, {"DecrSat", kStencilDecrSat}, {"Invert", kStencilInvert},
                                 {"Incr", kStencilIncr},       {"Decr", kStencilDecr}};
const Enumerator kFilter[] = {{"None", uint32_t(Filter::None)},
                              {"Point", uint32_t(Filter::Point)},
                              {"Linear", uint32_t(Filter::Linear)},
                              {"Anisotropic", uint32_t(Filter::Anisotropic)}};
const Enumerator kAddress[] = {
    {"Wrap", kAddressWrap}, {"Mirror", kAddressMirror}, {"Clamp", kAddressClamp}, {"Border", kAddressBorder}};
// Also used by Number, so true and false work as 1 and 0 in initial values and annotations.
const Enumerator kBool[] = {{"true", 1}, {"false", 0}, {"True", 1}, {"False", 0}};

// Takes the table by reference so that its length is part of the type and no end marker is needed.
// On a miss, out keeps its old value.
template <size_t N>
bool FindEnumerator(const Enumerator (&table)[N], const std::string& name, uint32_t& out)
{
    for (const Enumerator& e : table)
        if (name == e.m_szName) {
            out = e.m_nValue;
            return true;
        }
    return false;
}

uint32_t FloatBits(float f)
{
    uint32_t n;
    std::memcpy(&n, &f, 4);
    return n;
}

// The attribute location of a vertex input semantic, -1 when unknown.
int InputLocation(const std::string& semantic)
{
    std::string base = semantic;
    int nIndex = 0;
    size_t e = base.size();
    while (e > 0 && base[e - 1] >= '0' && base[e - 1] <= '9')
        --e;
    if (e < base.size()) {
        // More than two digits are refused, so the index is at most 99 and fits the uint8_t it is
        // cast to below.
        if (base.size() - e > 2)
            return -1;
        nIndex = std::atoi(base.c_str() + e);
        base.resize(e);
    }
    struct Usage {
        const char* m_szName;
        uint8_t m_nUsage;
    };
    static const Usage s_Usages[] = {{"POSITION", kUsagePosition},         {"BLENDWEIGHT", kUsageBlendWeight},
                                     {"BLENDINDICES", kUsageBlendIndices}, {"NORMAL", kUsageNormal},
                                     {"PSIZE", kUsagePSize},               {"COLOR", kUsageColor},
                                     {"TEXCOORD", kUsageTexCoord}};
    for (const Usage& u : s_Usages)
        if (base == u.m_szName)
            return AttributeLocation(u.m_nUsage, uint8_t(nIndex));
    return -1;
}

// One entry of a program's parenthesised list. The type is kept as text and copied into the GLSL,
// so a wrong type is noticed only by the GLSL compiler.
struct Signature {
    bool m_bIn = true;
    std::string m_Type;
    std::string m_Name;
    uint32_t m_nLocation = 0;
};

// A program as declared, before it is known whether some pass uses it. m_nCode is an index into
// the preprocessor's code blocks; file and line are kept for errors found after parsing.
struct ProgramDecl {
    Stage m_Stage = Stage::Vertex;
    std::string m_Name;
    std::vector<Signature> m_Signature;
    uint32_t m_nCode = 0;
    uint32_t m_nFile = 1;
    uint32_t m_nLine = 1;
};

// A pass's program names, kept as text until Link because a technique may stand before the
// programs it names.
struct PassRef {
    std::string m_Vertex, m_Fragment;
    uint32_t m_nFile = 1, m_nLine = 1;
};

// A recursive-descent parser followed by the text generator. It holds references to both the
// preprocessed input and the output, so these must outlive it, and token references taken while
// parsing stay valid because the token list is not changed.
class Compiler {
public:
    Compiler(const Preprocessed& in, EffectData& out) : m_In(in), m_Out(out) {}

    bool Run(std::string& error)
    {
        m_Out = EffectData();
        // Copied before parsing starts because Fail looks file names up in the output's table.
        m_Out.m_Files = m_In.m_Files;
        const bool bOk = Declarations() && Link() && Generate();
        error = m_Error;
        return bOk;
    }

private:
    // Tokens -----------------------------------------------------------------------
    const Token& Peek(size_t k = 0) const
    {
        // Looking past the end gives the last token again. The list must not be empty, and its
        // last token must be the End token, or the loop in Declarations would not stop.
        const size_t i = std::min(m_nPos + k, m_In.m_Tokens.size() - 1);
        return m_In.m_Tokens[i];
    }
    const Token& Next()
    {
        const Token& t = Peek();
        if (m_nPos + 1 < m_In.m_Tokens.size())
            ++m_nPos;
        return t;
    }
    bool IsPunct(const char* sz, size_t k = 0) const
    {
        return Peek(k).m_Kind == Token::Punct && Peek(k).m_Text == sz;
    }
    bool Fail(const Token& t, const std::string& text)
    {
        // Only the first error is kept; callers return false all the way up, so a later message
        // would just be a consequence of it.
        if (m_Error.empty()) {
            const uint32_t nFile = t.m_nFile < m_Out.m_Files.size() ? t.m_nFile : 1;
            m_Error = m_Out.m_Files[nFile] + "(" + std::to_string(t.m_nLine ? t.m_nLine : 1) + "): error: " + text;
        }
        return false;
    }
    bool Expect(const char* sz)
    {
        if (IsPunct(sz)) {
            Next();
            return true;
        }
        return Fail(Peek(), std::string("'") + sz + "' expected" + Near());
    }
    std::string Near() const
    {
        const Token& t = Peek();
        return t.m_Kind == Token::End ? " at the end of the file" : " before '" + t.m_Text + "'";
    }
    bool Name(std::string& out, const char* szWhat)
    {
        if (Peek().m_Kind != Token::Ident)
            return Fail(Peek(), std::string(szWhat) + " expected" + Near());
        out = Next().m_Text;
        return true;
    }
    // A number, with an optional sign.
    bool Number(double& v, bool& bInteger)
    {
        bool bNegative = false;
        if (IsPunct("-") || IsPunct("+")) {
            bNegative = Next().m_Text == "-";
        }
        const Token& t = Peek();
        uint32_t nBool;
        if (t.m_Kind == Token::Ident && FindEnumerator(kBool, t.m_Text, nBool)) {
            Next();
            v = nBool;
            bInteger = true;
            return true;
        }
        if (t.m_Kind != Token::Number)
            return Fail(t, "number expected" + Near());
        std::string text = t.m_Text;
        // Drops a float suffix, so "0.5f" is read as 0.5. In hexadecimal the f is a digit: "0x1F"
        // must stay whole to give 31.
        if (!text.empty() && (text.back() == 'f' || text.back() == 'F') &&
            text.find_first_of("xX") == std::string::npos)
            text.pop_back();
        char* pEnd = nullptr;
        const bool bHex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
        // Hexadecimal is tested first because its digits may include e, which would otherwise look
        // like an exponent. "0xE0" is whole, "1e3" is not.
        bInteger = bHex || text.find_first_of(".eE") == std::string::npos;
        v = bInteger ? double(std::strtoull(text.c_str(), &pEnd, 0)) : std::strtod(text.c_str(), &pEnd);
        // Text left over after the conversion, as in "1.5.2", is an error, and so is a value too
        // large for a double.
        if (text.empty() || *pEnd || !std::isfinite(v))
            return Fail(t, "bad number '" + t.m_Text + "'");
        Next();
        if (bNegative)
            v = -v;
        return true;
    }

    bool IsDeclared(const std::string& name) const
    {
        return FindParam(name) != kNone || FindSampler(name) != kNone || FindProgram(name) != kNone;
    }
    uint32_t FindParam(const std::string& name) const
    {
        for (size_t i = 0; i < m_Out.m_Params.size(); ++i)
            if (m_Out.m_Params[i].m_Desc.m_Name == name)
                return uint32_t(i);
        return kNone;
    }
    uint32_t FindSampler(const std::string& name) const
    {
        for (size_t i = 0; i < m_Out.m_Samplers.size(); ++i)
            if (m_Out.m_Samplers[i].m_Name == name)
                return uint32_t(i);
        return kNone;
    }
    uint32_t FindProgram(const std::string& name) const
    {
        for (size_t i = 0; i < m_Decls.size(); ++i)
            if (m_Decls[i].m_Name == name)
                return uint32_t(i);
        return kNone;
    }
    // Parameters, samplers and programs share one set of names. The reserved prefixes keep an
    // effect's names apart from GLSL's built-ins and from the zfx names in the code added around
    // it.
    bool NewName(const Token& at, const std::string& name)
    {
        if (IsDeclared(name))
            return Fail(at, "'" + name + "' declared twice");
        if (name.compare(0, 3, "zfx") == 0 || name.compare(0, 3, "gl_") == 0)
            return Fail(at, "names starting with 'zfx' or 'gl_' are reserved");
        return true;
    }

    // Declarations ---------------------------------------------------------------------
    bool Declarations()
    {
        while (Peek().m_Kind != Token::End) {
            const Token& t = Peek();
            if (t.m_Kind == Token::Ident && t.m_Text == "param") {
                if (!Param())
                    return false;
            } else if (t.m_Kind == Token::Ident && t.m_Text == "sampler") {
                if (!Sampler())
                    return false;
            } else if (t.m_Kind == Token::Ident && t.m_Text == "glsl") {
                if (!Glsl())
                    return false;
            } else if (t.m_Kind == Token::Ident && t.m_Text == "technique") {
                if (!Technique())
                    return false;
            } else if (IsPunct(";")) {
                Next();
            } else {
                return Fail(t, "declaration expected" + Near());
            }
        }
        return true;
    }

    // Annotations are optional, so a missing "<" is a success. With a null pOut, as for techniques
    // and passes, they are checked for syntax and then dropped.
    bool Annotations(std::vector<Annotation>* pOut)
    {
        if (!IsPunct("<"))
            return true;
        Next();
        while (!IsPunct(">")) {
            Annotation a;
            if (!Name(a.m_Type, "annotation type") || !Name(a.m_Name, "annotation name") || !Expect("="))
                return false;
            const Token& v = Peek();
            if (v.m_Kind == Token::String) {
                a.m_Value = Next().m_Text;
            } else {
                double d;
                bool bInteger;
                const size_t nStart = m_nPos;
                if (!Number(d, bInteger))
                    return false;
                // The value is kept as its source text, sign included, by joining the tokens
                // Number went over: "-" and "1.5" give "-1.5".
                for (size_t k = nStart; k < m_nPos; ++k)
                    a.m_Value += m_In.m_Tokens[k].m_Text;
            }
            if (!Expect(";"))
                return false;
            if (pOut)
                pOut->push_back(std::move(a));
        }
        Next();
        return true;
    }

    bool Param()
    {
        Next();
        const Token& typeToken = Peek();
        std::string type;
        if (!Name(type, "parameter type"))
            return false;
        ParamData p;
        bool bKnown = false;
        for (const KindName& k : kKinds)
            if (type == k.m_szName) {
                p.m_Kind = k.m_Kind;
                bKnown = true;
            }
        if (!bKnown)
            return Fail(typeToken, "unknown parameter type '" + type + "'");
        const Token& nameToken = Peek();
        if (!Name(p.m_Desc.m_Name, "parameter name") || !NewName(nameToken, p.m_Desc.m_Name))
            return false;
        const bool bTexture = p.m_Kind == GlslKind::Texture2D || p.m_Kind == GlslKind::TextureCube;
        if (IsPunct("[")) {
            Next();
            double d;
            bool bInteger;
            const Token& at = Peek();
            if (!Number(d, bInteger))
                return false;
            // Zero is refused because 0 elements means "not an array" in the tables. NAME[1] is
            // therefore an array of one and differs from plain NAME.
            if (!bInteger || d < 1 || d > kMaxArrayElements)
                return Fail(at, "array size must be 1 to " + std::to_string(kMaxArrayElements));
            if (bTexture)
                return Fail(at, "texture parameters cannot be arrays");
            p.m_Desc.m_nElements = uint32_t(d);
            if (!Expect("]"))
                return false;
        }
        if (IsPunct(":")) {
            Next();
            if (!Name(p.m_Desc.m_Semantic, "semantic"))
                return false;
        }
        if (!Annotations(&p.m_Annotations))
            return false;
        Describe(p);
        const uint32_t nComponents = KindComponents(p.m_Kind);
        const uint32_t nCount = p.m_Desc.m_nElements ? p.m_Desc.m_nElements : 1;
        // Without an initial value the parameter starts as zeros: a vec3 array of 4 gets 12 words.
        // The size set here is also the number of initial values demanded below.
        if (!bTexture)
            p.m_Default.assign(size_t(nComponents) * nCount, 0);
        if (IsPunct("=")) {
            Next();
            const Token& at = Peek();
            if (bTexture)
                return Fail(at, "texture parameters take no initial value");
            std::vector<double> values;
            std::vector<bool> integers;
            auto one = [&]() {
                double d;
                bool bInteger;
                if (!Number(d, bInteger))
                    return false;
                values.push_back(d);
                integers.push_back(bInteger);
                return true;
            };
            // Braces group values but do not count them; up to two levels are flattened in reading
            // order. For vec2 a[2] = {{1, 2}, {3, 4}} the depth goes 1, 2, 1, 2, 1, 0 and the
            // values are 1, 2, 3, 4. In a do loop, continue goes to the depth test, so the closing
            // outer brace ends the loop.
            if (IsPunct("{")) {
                int nDepth = 0;
                do {
                    if (IsPunct("{")) {
                        Next();
                        if (++nDepth > 2)
                            return Fail(at, "initial value nested too deeply");
                        continue;
                    }
                    if (IsPunct("}")) {
                        Next();
                        --nDepth;
                        // A comma after an inner group is taken here. After the outermost brace it
                        // is left alone, so that the ";" check below rejects it.
                        if (nDepth > 0 && IsPunct(","))
                            Next();
                        continue;
                    }
                    if (!one())
                        return false;
                    if (IsPunct(","))
                        Next();
                    else if (!IsPunct("}"))
                        return Fail(Peek(), "',' or '}' expected" + Near());
                } while (nDepth > 0);
            } else if (!one()) {
                return false;
            }
            // The count must match exactly; a single value does not fill a vector, and a mat3
            // needs 9.
            if (values.size() != p.m_Default.size())
                return Fail(at, "'" + p.m_Desc.m_Name + "' needs " + std::to_string(p.m_Default.size()) +
                                    " initial values, not " + std::to_string(values.size()));
            const bool bFloat = p.m_Desc.m_Type == ParamType::Float;
            for (size_t i = 0; i < values.size(); ++i) {
                if (bFloat) {
                    p.m_Default[i] = FloatBits(float(values[i]));
                } else {
                    // The limits are those of int32_t, tested on the double because an
                    // out-of-range conversion to an integer is undefined.
                    if (!integers[i] || values[i] < -2147483648.0 || values[i] > 2147483647.0)
                        return Fail(at, "'" + p.m_Desc.m_Name + "' needs whole numbers");
                    // Goes through int32_t because converting a negative double straight to an
                    // unsigned type is undefined. -1 is stored as 0xFFFFFFFF.
                    p.m_Default[i] = uint32_t(int32_t(values[i]));
                }
            }
        }
        if (!Expect(";"))
            return false;
        m_Out.m_Params.push_back(std::move(p));
        return true;
    }

    // Derives class, type, rows and columns from the kind: float is 1 x 1, vec3 is 1 x 3, mat4 is
    // 4 x 4 and a texture 0 x 0. ReadBinary checks the same relation through ConsistentParam, so a
    // change to the shapes has to be made there too.
    static void Describe(ParamData& p)
    {
        ParamDesc& d = p.m_Desc;
        switch (p.m_Kind) {
        case GlslKind::Bool: d.m_Class = ParamClass::Scalar, d.m_Type = ParamType::Bool; break;
        case GlslKind::Int: d.m_Class = ParamClass::Scalar, d.m_Type = ParamType::Int; break;
        case GlslKind::Float: d.m_Class = ParamClass::Scalar, d.m_Type = ParamType::Float; break;
        case GlslKind::Vec2:
        case GlslKind::Vec3:
        case GlslKind::Vec4: d.m_Class = ParamClass::Vector, d.m_Type = ParamType::Float; break;
        case GlslKind::IVec2:
        case GlslKind::IVec3:
        case GlslKind::IVec4: d.m_Class = ParamClass::Vector, d.m_Type = ParamType::Int; break;
        case GlslKind::Mat3:
        case GlslKind::Mat4: d.m_Class = ParamClass::MatrixRows, d.m_Type = ParamType::Float; break;
        default: d.m_Class = ParamClass::Object, d.m_Type = ParamType::Texture; break;
        }
        const uint32_t n = KindComponents(p.m_Kind);
        d.m_nRows = n == 9 ? 3 : (n == 16 ? 4 : (n ? 1 : 0));
        d.m_nColumns = n == 9 ? 3 : (n == 16 ? 4 : n);
        if (!n)
            d.m_nRows = d.m_nColumns = 1;
        if (p.m_Kind == GlslKind::Texture2D || p.m_Kind == GlslKind::TextureCube)
            d.m_nRows = d.m_nColumns = 0;
    }

    bool Sampler()
    {
        Next();
        SamplerData s;
        const Token& nameToken = Peek();
        if (!Name(s.m_Name, "sampler name") || !NewName(nameToken, s.m_Name) || !Expect(":"))
            return false;
        const Token& kindToken = Peek();
        std::string kind;
        if (!Name(kind, "sampler kind"))
            return false;
        if (kind == "sampler2D")
            s.m_Kind = SamplerKind::Tex2D;
        else if (kind == "samplerCube")
            s.m_Kind = SamplerKind::Cube;
        else if (kind == "sampler2DShadow")
            s.m_Kind = SamplerKind::Shadow2D;
        else
            return Fail(kindToken, "unknown sampler kind '" + kind + "'");
        bool bRegister = false;
        if (!Expect("{"))
            return false;
        while (!IsPunct("}")) {
            const Token& stateToken = Peek();
            std::string state;
            if (!Name(state, "sampler state") || !Expect("="))
                return false;
            const Token& valueToken = Peek();
            if (state == "Texture") {
                std::string param;
                if (!Name(param, "texture parameter"))
                    return false;
                // Finds only parameters declared above the sampler.
                const uint32_t n = FindParam(param);
                if (n == kNone || m_Out.m_Params[n].m_Desc.m_Type != ParamType::Texture)
                    return Fail(valueToken, "'" + param + "' is no texture parameter");
                const bool bCube = m_Out.m_Params[n].m_Kind == GlslKind::TextureCube;
                // A cube sampler needs a textureCube; both 2D kinds, the shadow one included, take
                // a texture2D.
                if (bCube != (s.m_Kind == SamplerKind::Cube))
                    return Fail(valueToken, "'" + param + "' does not suit a " + kind);
                s.m_nTexture = n;
            } else if (state == "Register") {
                double d;
                bool bInteger;
                if (!Number(d, bInteger))
                    return false;
                if (!bInteger || d < 0 || d >= kMaxSamplers)
                    return Fail(valueToken, "sampler register must be 0 to " + std::to_string(kMaxSamplers - 1));
                s.m_nUnit = uint32_t(d);
                bRegister = true;
            } else {
                struct SamplerStateName {
                    const char* m_szName;
                    SS m_State;
                    // Tells how the value is parsed: kinds 0, 1 and 4 expect a word from the
                    // matching table, kind 2 a whole number and kind 3 a float stored by its bits.
                    int m_nKind; // 0 filter, 1 address, 2 int, 3 float, 4 compare
                };
                static const SamplerStateName s_Names[] = {
                    {"AddressU", SS::AddressU, 1},      {"AddressV", SS::AddressV, 1},
                    {"AddressW", SS::AddressW, 1},      {"BorderColor", SS::BorderColor, 2},
                    {"MagFilter", SS::MagFilter, 0},    {"MinFilter", SS::MinFilter, 0},
                    {"MipFilter", SS::MipFilter, 0},    {"LodBias", SS::MipLodBias, 3},
                    {"MaxMipLevel", SS::MaxMipLevel, 2}, {"MaxAnisotropy", SS::MaxAnisotropy, 2},
                    {"Compare", SS::CompareFunc, 4}};
                const SamplerStateName* pName = nullptr;
                for (const SamplerStateName& n : s_Names)
                    if (state == n.m_szName)
                        pName = &n;
                if (!pName)
                    return Fail(stateToken, "unknown sampler state '" + state + "'");
                uint32_t nValue = 0;
                if (pName->m_nKind == 0 || pName->m_nKind == 1 || pName->m_nKind == 4) {
                    std::string e;
                    if (!Name(e, "value"))
                        return false;
                    const bool bFound = pName->m_nKind == 0   ? FindEnumerator(kFilter, e, nValue)
                                        : pName->m_nKind == 1 ? FindEnumerator(kAddress, e, nValue)
                                                              : FindEnumerator(kCmp, e, nValue);
                    if (!bFound)
                        return Fail(valueToken, "'" + e + "' is no value of " + state);
                } else {
                    double d;
                    bool bInteger;
                    if (!Number(d, bInteger))
                        return false;
                    if (pName->m_nKind == 3) {
                        nValue = FloatBits(float(d));
                    } else {
                        // The full unsigned range is allowed so that packed values such as
                        // 0xFF000000 fit; negative numbers are refused.
                        if (!bInteger || d < 0 || d > 4294967295.0)
                            return Fail(valueToken, state + " needs a whole number");
                        nValue = uint32_t(d);
                    }
                }
                // States are kept in source order, and a state written twice is stored twice.
                s.m_States.emplace_back(uint32_t(pName->m_State), nValue);
            }
            if (!Expect(";"))
                return false;
        }
        Next();
        // Without a Register the sampler gets the unit after the highest one used so far. If the
        // first sampler says Register = 3, the next one gets 4; units 0 to 2 stay free unless
        // another Register names them.
        if (!bRegister)
            s.m_nUnit = m_nNextUnit;
        // Units are unique across the whole effect and not per program, so one sampler keeps its
        // unit in whichever programs use it.
        for (const SamplerData& other : m_Out.m_Samplers)
            if (other.m_nUnit == s.m_nUnit)
                return Fail(nameToken, "samplers '" + other.m_Name + "' and '" + s.m_Name + "' share unit " +
                                           std::to_string(s.m_nUnit));
        if (!bRegister && s.m_nUnit >= kMaxSamplers)
            return Fail(nameToken, "more than " + std::to_string(kMaxSamplers) + " samplers");
        m_nNextUnit = std::max(m_nNextUnit, s.m_nUnit + 1);
        m_Out.m_Samplers.push_back(std::move(s));
        return true;
    }

    // Reads the head of a GLSL block; the body is a single Code token that the preprocessor has
    // already cut out, so its text is not parsed here.
    bool Glsl()
    {
        const Token& at = Next();
        std::string stage;
        const Token& stageToken = Peek();
        if (!Name(stage, "common, vertex or fragment"))
            return false;
        if (stage == "common") {
            if (Peek().m_Kind != Token::Code)
                return Fail(Peek(), "'{' expected" + Near());
            // Common blocks are gathered for the whole effect, so they also reach programs
            // declared above them. Their order in the source is their order in each program.
            m_Common.push_back(Next().m_nCode);
            return true;
        }
        ProgramDecl d;
        d.m_nFile = at.m_nFile;
        d.m_nLine = at.m_nLine;
        if (stage == "vertex")
            d.m_Stage = Stage::Vertex;
        else if (stage == "fragment")
            d.m_Stage = Stage::Fragment;
        else
            return Fail(stageToken, "common, vertex or fragment expected, not '" + stage + "'");
        const Token& nameToken = Peek();
        if (!Name(d.m_Name, "program name") || !NewName(nameToken, d.m_Name) || !Expect("("))
            return false;
        bool bFirst = true;
        // An empty list is allowed. A comma is demanded before every entry but the first.
        while (!IsPunct(")")) {
            if (!bFirst && !Expect(","))
                return false;
            bFirst = false;
            Signature s;
            const Token& dirToken = Peek();
            std::string dir;
            if (!Name(dir, "in or out"))
                return false;
            if (dir != "in" && dir != "out")
                return Fail(dirToken, "in or out expected, not '" + dir + "'");
            s.m_bIn = dir == "in";
            std::string semantic;
            const Token& nameAt = Peek();
            if (!Name(s.m_Type, "type") || !Name(s.m_Name, "name") || !Expect(":"))
                return false;
            const Token& semToken = Peek();
            if (!Name(semantic, "semantic"))
                return false;
            if (d.m_Stage == Stage::Vertex) {
                if (!s.m_bIn)
                    return Fail(dirToken, "vertex programs write gl_Position and plain varyings, not outputs");
                const int n = InputLocation(semantic);
                if (n < 0)
                    return Fail(semToken, "unknown vertex input '" + semantic + "'");
                s.m_nLocation = uint32_t(n);
            } else {
                if (s.m_bIn)
                    return Fail(dirToken, "fragment programs read plain varyings, not inputs");
                // Accepts exactly COLOR0 to COLOR3, and the digit becomes the output's location:
                // COLOR2 gives 2. Plain COLOR is refused, unlike in vertex inputs, where a missing
                // index means 0.
                if (semantic.size() != 6 || semantic.compare(0, 5, "COLOR") != 0 || semantic[5] < '0' ||
                    semantic[5] > '3')
                    return Fail(semToken, "unknown fragment output '" + semantic + "'");
                s.m_nLocation = uint32_t(semantic[5] - '0');
            }
            // Compares locations and not semantic text, so two spellings of one location, such as
            // TEXCOORD and TEXCOORD0, are caught as well.
            for (const Signature& o : d.m_Signature)
                if (o.m_nLocation == s.m_nLocation || o.m_Name == s.m_Name)
                    return Fail(nameAt, "'" + s.m_Name + "' repeats a name or semantic");
            d.m_Signature.push_back(std::move(s));
        }
        Next();
        if (Peek().m_Kind != Token::Code)
            return Fail(Peek(), "'{' expected" + Near());
        d.m_nCode = Next().m_nCode;
        m_Decls.push_back(std::move(d));
        return true;
    }

    // Builds the pass tables and, beside them, the list of program names. Entry p of the refs
    // pushed here belongs to pass p of the technique pushed with it; Link depends on the two lists
    // staying parallel.
    bool Technique()
    {
        Next();
        TechniqueData t;
        const Token& nameToken = Peek();
        if (!Name(t.m_Name, "technique name"))
            return false;
        for (const TechniqueData& o : m_Out.m_Techniques)
            if (o.m_Name == t.m_Name)
                return Fail(nameToken, "technique '" + t.m_Name + "' declared twice");
        if (!Annotations(nullptr) || !Expect("{"))
            return false;
        std::vector<PassRef> refs;
        while (!IsPunct("}")) {
            const Token& passToken = Peek();
            if (passToken.m_Kind != Token::Ident || passToken.m_Text != "pass")
                return Fail(passToken, "pass expected" + Near());
            Next();
            PassData p;
            PassRef ref;
            ref.m_nFile = passToken.m_nFile;
            ref.m_nLine = passToken.m_nLine;
            if (!Name(p.m_Name, "pass name") || !Annotations(nullptr) || !Expect("{"))
                return false;
            while (!IsPunct("}")) {
                const Token& stateToken = Peek();
                std::string state;
                if (!Name(state, "pass state") || !Expect("="))
                    return false;
                if (state == "VertexProgram" || state == "FragmentProgram") {
                    // The condition selects which name is filled. If a pass names a program twice,
                    // the later name replaces the earlier one.
                    if (!Name(state == "VertexProgram" ? ref.m_Vertex : ref.m_Fragment, "program name"))
                        return false;
                } else if (!PassStateValue(stateToken, state, p)) {
                    return false;
                }
                if (!Expect(";"))
                    return false;
            }
            Next();
            // Both programs are required, which also guarantees that Link has no empty name to
            // look up.
            if (ref.m_Vertex.empty() || ref.m_Fragment.empty())
                return Fail(passToken, "pass '" + p.m_Name + "' needs a VertexProgram and a FragmentProgram");
            t.m_Passes.push_back(std::move(p));
            refs.push_back(std::move(ref));
        }
        Next();
        m_Out.m_Techniques.push_back(std::move(t));
        m_PassRefs.push_back(std::move(refs));
        return true;
    }

    // Handles three forms in turn: param(NAME), a word from the table of the state's kind, and a
    // number. States go into the pass in source order, repeated ones included.
    bool PassStateValue(const Token& stateToken, const std::string& state, PassData& p)
    {
        const StateName* pName = nullptr;
        for (const StateName& n : kStates)
            if (state == n.m_szName)
                pName = &n;
        if (!pName)
            return Fail(stateToken, "unknown pass state '" + state + "'");
        PassState s;
        s.m_nState = uint32_t(pName->m_State);
        const Token& v = Peek();
        // Looks one token ahead for the parenthesis, so that "param" on its own is treated as an
        // ordinary word and reported as no value of the state.
        if (v.m_Kind == Token::Ident && v.m_Text == "param" && IsPunct("(", 1)) {
            Next();
            Next();
            const Token& paramToken = Peek();
            std::string param;
            if (!Name(param, "parameter name") || !Expect(")"))
                return false;
            const uint32_t n = FindParam(param);
            if (n == kNone || m_Out.m_Params[n].m_Desc.m_Class != ParamClass::Scalar ||
                m_Out.m_Params[n].m_Desc.m_nElements != 0)
                return Fail(paramToken, "'" + param + "' is no scalar parameter");
            // With m_bParam set the value is the parameter's index, not a state value. It stays
            // valid because parameters are only appended.
            s.m_bParam = true;
            s.m_nValue = n;
            p.m_States.push_back(s);
            return true;
        }
        if (v.m_Kind == Token::Ident) {
            uint32_t n = 0;
            bool bFound = false;
            switch (pName->m_Kind) {
            case ValueKind::Bool: bFound = FindEnumerator(kBool, v.m_Text, n); break;
            case ValueKind::Cmp: bFound = FindEnumerator(kCmp, v.m_Text, n); break;
            case ValueKind::Cull: bFound = FindEnumerator(kCull, v.m_Text, n); break;
            case ValueKind::Fill: bFound = FindEnumerator(kFill, v.m_Text, n); break;
            case ValueKind::Blend: bFound = FindEnumerator(kBlend, v.m_Text, n); break;
            case ValueKind::BlendOp: bFound = FindEnumerator(kBlendOp, v.m_Text, n); break;
            case ValueKind::StencilOp: bFound = FindEnumerator(kStencilOp, v.m_Text, n); break;
            // Int and Float states have no enumerators, so any word given to them ends in the
            // error below.
            default: break;
            }
            if (!bFound)
                return Fail(v, "'" + v.m_Text + "' is no value of " + state);
            Next();
            s.m_nValue = n;
            p.m_States.push_back(s);
            return true;
        }
        double d;
        bool bInteger;
        if (!Number(d, bInteger))
            return false;
        if (pName->m_Kind == ValueKind::Float) {
            s.m_nValue = FloatBits(float(d));
        } else {
            // Covers the signed and the unsigned range together, as the word may hold either. -1
            // and 0xFFFFFFFF both give the same stored word.
            if (!bInteger || d < -2147483648.0 || d > 4294967295.0)
                return Fail(v, state + " needs a whole number");
            s.m_nValue = d < 0 ? uint32_t(int32_t(d)) : uint32_t(d);
        }
        p.m_States.push_back(s);
        return true;
    }

    // Programs ----------------------------------------------------------------------------
    // Resolves the passes' program names; only programs some pass uses are
    // kept, in declaration order.
    bool Link()
    {
        std::vector<uint32_t> used(m_Decls.size(), 0);
        for (const auto& refs : m_PassRefs)
            for (const PassRef& r : refs)
                for (const std::string* pName : {&r.m_Vertex, &r.m_Fragment}) {
                    const uint32_t n = FindProgram(*pName);
                    // The stage wanted follows from which of the two strings the pointer refers
                    // to, since the names alone do not tell.
                    const Stage want = pName == &r.m_Vertex ? Stage::Vertex : Stage::Fragment;
                    Token at;
                    at.m_nFile = r.m_nFile;
                    at.m_nLine = r.m_nLine;
                    if (n == kNone || m_Decls[n].m_Stage != want)
                        return Fail(at, "'" + *pName + "' is no " +
                                            (want == Stage::Vertex ? "vertex" : "fragment") + " program");
                    used[n] = 1;
                }
        if (m_Out.m_Techniques.empty()) {
            Token at;
            at.m_nLine = 1;
            return Fail(at, "the effect has no technique");
        }
        uint32_t nIndex = 0;
        // Numbers the used programs without gaps: for used flags 1, 0, 1 the indices are 0, kNone,
        // 1. Generate skips the same entries in the same order, so each index matches the
        // program's position in the output.
        for (size_t i = 0; i < m_Decls.size(); ++i)
            m_ProgramIndex.push_back(used[i] ? nIndex++ : kNone);
        for (size_t t = 0; t < m_Out.m_Techniques.size(); ++t)
            for (size_t p = 0; p < m_Out.m_Techniques[t].m_Passes.size(); ++p) {
                PassData& pass = m_Out.m_Techniques[t].m_Passes[p];
                pass.m_nVertex = m_ProgramIndex[FindProgram(m_PassRefs[t][p].m_Vertex)];
                pass.m_nFragment = m_ProgramIndex[FindProgram(m_PassRefs[t][p].m_Fragment)];
            }
        return true;
    }

    static void AppendLines(const CodeBlock& block, bool bRenameMain, std::string& out)
    {
        uint32_t nFile = kNone, nLine = 0;
        // Kept across lines because a block comment may span several; a main inside it is then not
        // taken for the function's name.
        bool bComment = false;
        for (const CodeLine& l : block.m_Lines) {
            if (l.m_nFile != nFile || l.m_nLine != nLine) {
                out += "#line " + std::to_string(l.m_nLine) + " " + std::to_string(l.m_nFile) + "\n";
                nFile = l.m_nFile;
                nLine = l.m_nLine;
            }
            if (bRenameMain) {
                std::string text;
                size_t nDone = 0;
                ForEachIdent(l.m_Text, bComment, [&](size_t b, size_t n) {
                    // Compares whole identifiers, so a name like mainColor is left alone. For
                    // "void main()" the match is at 5: "void " is copied, the new name added, and
                    // copying goes on from 9.
                    if (n == 4 && l.m_Text.compare(b, 4, "main") == 0) {
                        text.append(l.m_Text, nDone, b - nDone);
                        text += "zfx_user_main";
                        nDone = b + 4;
                    }
                });
                // Copies what follows the last match, or the whole line when there was none.
                text.append(l.m_Text, nDone, std::string::npos);
                out += text;
            } else {
                out += l.m_Text;
            }
            out += '\n';
            ++nLine;
        }
    }

    // Writes one GLSL text per used program. Parameters and samplers are declared only if the
    // program's code or a common block names them, and their indices are recorded so that the
    // tables list just what the text declares.
    bool Generate()
    {
        for (size_t i = 0; i < m_Decls.size(); ++i) {
            if (m_ProgramIndex[i] == kNone)
                continue;
            const ProgramDecl& d = m_Decls[i];
            const CodeBlock& body = m_In.m_Code[d.m_nCode];
            ProgramData p;
            p.m_Stage = d.m_Stage;
            p.m_Name = d.m_Name;

            // What the program's code names: macros, parameters, samplers.
            std::map<std::string, std::string> macros;
            std::set<std::string> idents;
            for (uint32_t c : m_Common) {
                macros.insert(m_In.m_Code[c].m_Macros.begin(), m_In.m_Code[c].m_Macros.end());
                idents.insert(m_In.m_Code[c].m_Idents.begin(), m_In.m_Code[c].m_Idents.end());
            }
            macros.insert(body.m_Macros.begin(), body.m_Macros.end());
            idents.insert(body.m_Idents.begin(), body.m_Idents.end());
            if (!idents.count("main")) {
                Token at;
                at.m_nFile = d.m_nFile;
                at.m_nLine = d.m_nLine;
                return Fail(at, "program '" + d.m_Name + "' has no main");
            }

            std::string& g = p.m_Glsl;
            // GLSL requires #version before anything else but comments and white space, so nothing
            // may be added in front of it.
            g = "#version 450 core\n";
            g += kDrawBlockGlsl;
            g += d.m_Stage == Stage::Vertex ? kVertexEpilogueGlsl : kAlphaTestGlsl;
            // An empty macro is written without a trailing space; it is still defined, so #ifdef
            // in the GLSL sees it.
            for (const auto& [name, value] : macros)
                g += "#define " + name + (value.empty() ? "" : " " + value) + "\n";
            for (size_t k = 0; k < m_Out.m_Params.size(); ++k) {
                const ParamData& param = m_Out.m_Params[k];
                // Texture parameters are left out because the GLSL reads them through a sampler,
                // which is declared in the next loop.
                if (param.m_Desc.m_Class == ParamClass::Object || !idents.count(param.m_Desc.m_Name))
                    continue;
                p.m_Params.push_back(uint32_t(k));
                g += std::string("uniform ") + KindGlsl(param.m_Kind) + " " + param.m_Desc.m_Name;
                if (param.m_Desc.m_nElements)
                    g += "[" + std::to_string(param.m_Desc.m_nElements) + "]";
                g += ";\n";
            }
            for (size_t k = 0; k < m_Out.m_Samplers.size(); ++k) {
                const SamplerData& s = m_Out.m_Samplers[k];
                if (!idents.count(s.m_Name))
                    continue;
                p.m_Samplers.push_back(uint32_t(k));
                // The unit is written into the text, so it has to be the same m_nUnit that the
                // sampler table stores.
                g += "layout(binding = " + std::to_string(s.m_nUnit) + ") uniform " + SamplerGlsl(s.m_Kind) + " " +
                     s.m_Name + ";\n";
            }
            std::string colorOut;
            for (const Signature& s : d.m_Signature) {
                g += "layout(location = " + std::to_string(s.m_nLocation) + ") " + (s.m_bIn ? "in " : "out ") +
                     s.m_Type + " " + s.m_Name + ";\n";
                if (s.m_bIn)
                    p.m_Attributes.push_back(s.m_nLocation);
                else if (s.m_nLocation == 0)
                    colorOut = s.m_Name;
            }
            std::sort(p.m_Attributes.begin(), p.m_Attributes.end());
            // Common code goes before the body because GLSL needs functions declared before they
            // are called. Only the body has its main renamed.
            for (uint32_t c : m_Common)
                AppendLines(m_In.m_Code[c], false, g);
            AppendLines(body, true, g);
            g += "#line 1 0\nvoid main() {\n    zfx_user_main();\n";
            // Runs after the effect's own main, because both calls work on what it has written:
            // the finished vertex, or the colour whose alpha decides on the discard.
            if (d.m_Stage == Stage::Vertex)
                g += "    zfxFinishVertex(true);\n";
            else if (!colorOut.empty())
                g += "    zfxAlphaDiscard(" + colorOut + ".a);\n";
            g += "}\n";
            m_Out.m_Programs.push_back(std::move(p));
        }
        return true;
    }

    // Owned by the caller of the constructor, like the output below.
    const Preprocessed& m_In;
    EffectData& m_Out;
    size_t m_nPos = 0;
    std::string m_Error;
    // One more than the highest sampler unit taken so far, whether it was given by Register or
    // assigned.
    uint32_t m_nNextUnit = 0;
    // Indices into m_In.m_Code, in source order.
    std::vector<uint32_t> m_Common;
    std::vector<ProgramDecl> m_Decls;
    // Per technique and pass, parallel to the techniques in m_Out.
    std::vector<std::vector<PassRef>> m_PassRefs;
    // Per entry of m_Decls: its position in m_Out.m_Programs, or kNone for a program that no pass
    // uses. Filled by Link.
    std::vector<uint32_t> m_ProgramIndex;
};

} // namespace

// Clears both outputs first, so after a failure the binary is empty and the messages belong to
// this call. The binary is written only once parsing, linking and generating have succeeded.
bool Compile(const char* pSource, size_t nSize, const std::string& fileName, const std::vector<Macro>& macros,
             IncludeHandler* pInclude, std::vector<uint8_t>& binary, std::string& messages)
{
    binary.clear();
    messages.clear();
    Preprocessed pre;
    if (!Preprocess(pSource, nSize, fileName, macros, pInclude, pre, messages))
        return false;
    EffectData data;
    // Keeps references to pre and data, so both are declared before it and live longer.
    Compiler c(pre, data);
    if (!c.Run(messages))
        return false;
    WriteBinary(data, binary);
    return true;
}

} // namespace gfx::fx
