// Writing and reading the effect binary (layout in gfxFxData.h).
#include <zlib.h>

#include <cstring>
#include <unordered_map>

#include "Platform/Gfx/Fx/gfxFxData.h"
#include "Platform/Gfx/gfxTypes.h"

namespace gfx::fx {

namespace {

// Turns an effect's tables into one flat block of bytes and back. Writing gathers strings in a
// table while the records go into a separate body, then joins magic, two version words, strings
// and body and closes them with a CRC-32. Reading checks magic, size, versions and CRC before it
// walks the tables in the order they were written. Later tables are checked against earlier ones:
// samplers refer to parameters, programs to both, passes to programs. Writer and reader must
// change together, field by field, or the reader falls out of step.
const uint8_t kMagic[4] = {'Z', 'F', 'X', 'B'};

// Appends to a vector it does not own. Str only gathers text and returns an index; the caller has
// to store that index and write Strings() out itself.
class Writer {
public:
    explicit Writer(std::vector<uint8_t>& out) : m_Out(out) {}

    // Low byte first whatever the host's byte order: 0x01020304 is stored as 04 03 02 01, which
    // Reader::U32 puts together again.
    void U32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            m_Out.push_back(uint8_t(v >> (8 * i)));
    }
    void List(const std::vector<uint32_t>& v)
    {
        U32(uint32_t(v.size()));
        for (uint32_t x : v)
            U32(x);
    }
    // Index of the string in the table, adding it at first use.
    uint32_t Str(const std::string& s)
    {
        // Equal strings share one entry, so a program name used in several places is stored once
        // and referred to by the same index.
        auto it = m_Index.find(s);
        if (it != m_Index.end())
            return it->second;
        const uint32_t n = uint32_t(m_Strings.size());
        m_Strings.push_back(s);
        m_Index.emplace(s, n);
        return n;
    }
    const std::vector<std::string>& Strings() const { return m_Strings; }

private:
    std::vector<uint8_t>& m_Out;
    std::vector<std::string> m_Strings;
    std::unordered_map<std::string, uint32_t> m_Index;
};

// Reads inside the bytes it was given and remembers the first error. After a false result the
// caller must stop, because the output may be unset or half filled.
class Reader {
public:
    Reader(const uint8_t* p, size_t n) : m_p(p), m_nLeft(n) {}

    bool U32(uint32_t& v)
    {
        if (m_nLeft < 4)
            return Fail("truncated");
        v = uint32_t(m_p[0]) | uint32_t(m_p[1]) << 8 | uint32_t(m_p[2]) << 16 | uint32_t(m_p[3]) << 24;
        m_p += 4;
        m_nLeft -= 4;
        return true;
    }
    // A count of items taking at least nMinBytes each.
    bool Count(uint32_t& n, size_t nMinBytes, uint32_t nMax = 0xFFFFFFFFu)
    {
        if (!U32(n))
            return false;
        // The product is taken in 64 bits so that a large count cannot wrap. With 100 bytes left
        // and 12 per item, 8 items pass (96) and 9 fail (108). Checking here, before the caller
        // resizes a vector, keeps the allocation in proportion to the bytes that are left.
        if (n > nMax || uint64_t(n) * nMinBytes > m_nLeft)
            return Fail("count past the end");
        return true;
    }
    bool Bytes(std::string& s, uint32_t n)
    {
        if (n > m_nLeft)
            return Fail("string past the end");
        s.assign(reinterpret_cast<const char*>(m_p), n);
        m_p += n;
        m_nLeft -= n;
        return true;
    }
    // kNone passes only where the caller allows it, and whoever uses such a field must test for it
    // before indexing with it.
    bool Index(uint32_t& v, size_t nLimit, bool bNoneAllowed = false)
    {
        if (!U32(v))
            return false;
        if (v < nLimit || (bNoneAllowed && v == kNone))
            return true;
        return Fail("index out of range");
    }
    // Needs m_pStrings set and the string table fully read, since the table's size is the limit
    // for the index.
    bool Str(std::string& s)
    {
        uint32_t n;
        if (!Index(n, m_pStrings->size()))
            return false;
        s = (*m_pStrings)[n];
        return true;
    }
    bool List(std::vector<uint32_t>& v, size_t nLimit)
    {
        uint32_t n;
        if (!Count(n, 4))
            return false;
        v.resize(n);
        for (uint32_t& x : v)
            if (!Index(x, nLimit))
                return false;
        return true;
    }
    // Keeps the first reason, which is the one nearest the cause, and returns false so that
    // callers can return its result directly.
    bool Fail(const char* szWhy)
    {
        if (m_Error.empty())
            m_Error = szWhy;
        return false;
    }
    size_t Left() const { return m_nLeft; }

    const std::vector<std::string>* m_pStrings = nullptr;
    std::string m_Error;

private:
    const uint8_t* m_p;
    size_t m_nLeft;
};

// Checks a parameter's shape against its kind.
bool ConsistentParam(const ParamData& p)
{
    const GlslKind k = p.m_Kind;
    const ParamDesc& d = p.m_Desc;
    if (d.m_nElements > kMaxArrayElements)
        return false;
    // Zero elements means "not an array" and still holds one value.
    const uint32_t nCount = d.m_nElements ? d.m_nElements : 1;
    if (k == GlslKind::Texture2D || k == GlslKind::TextureCube)
        return d.m_Class == ParamClass::Object && d.m_Type == ParamType::Texture && p.m_Default.empty() &&
               d.m_nElements == 0;
    if (p.m_Default.size() != size_t(KindComponents(k)) * nCount && !p.m_Default.empty())
        return false;
    return d.m_nRows * d.m_nColumns == KindComponents(k);
}

} // namespace

// Textures have no components, so they give 0 and end up with no default words.
uint32_t KindComponents(GlslKind kind)
{
    switch (kind) {
    case GlslKind::Bool:
    case GlslKind::Int:
    case GlslKind::Float: return 1;
    case GlslKind::Vec2:
    case GlslKind::IVec2: return 2;
    case GlslKind::Vec3:
    case GlslKind::IVec3: return 3;
    case GlslKind::Vec4:
    case GlslKind::IVec4: return 4;
    case GlslKind::Mat3: return 9;
    case GlslKind::Mat4: return 16;
    default: return 0;
    }
}

const char* KindGlsl(GlslKind kind)
{
    // Indexed by the enum's value, so the names must stay in the order of GlslKind; a new kind
    // needs its name at the same position.
    static const char* const s_Names[] = {"bool",  "int",   "float", "vec2", "vec3", "vec4",        "ivec2",
                                          "ivec3", "ivec4", "mat3",  "mat4", "texture2D", "textureCube"};
    return uint32_t(kind) < uint32_t(GlslKind::Count) ? s_Names[uint32_t(kind)] : "?";
}

const char* SamplerGlsl(SamplerKind kind)
{
    switch (kind) {
    case SamplerKind::Tex2D: return "sampler2D";
    case SamplerKind::Cube: return "samplerCube";
    case SamplerKind::Shadow2D: return "sampler2DShadow";
    default: return "?";
    }
}

// Looks at the magic alone, so true does not mean that the rest can be read; ReadBinary decides
// that.
bool IsBinary(const void* pBytes, size_t nBytes)
{
    return pBytes && nBytes >= 4 && std::memcmp(pBytes, kMagic, 4) == 0;
}

void WriteBinary(const EffectData& data, std::vector<uint8_t>& out)
{
    // The tables are written first into a body that refers to strings by
    // index; the string table, collected meanwhile, goes in front of it.
    std::vector<uint8_t> body;
    // Indices are handed out while the body is written, so the string table is complete only after
    // the last record. That is why the body cannot go straight into out.
    Writer w(body);
    w.U32(uint32_t(data.m_Files.size()));
    for (const std::string& f : data.m_Files)
        w.U32(w.Str(f));
    w.U32(uint32_t(data.m_Params.size()));
    for (const ParamData& p : data.m_Params) {
        const ParamDesc& d = p.m_Desc;
        w.U32(w.Str(d.m_Name));
        w.U32(w.Str(d.m_Semantic));
        w.U32(uint32_t(d.m_Class));
        w.U32(uint32_t(d.m_Type));
        w.U32(uint32_t(p.m_Kind));
        w.U32(d.m_nRows);
        w.U32(d.m_nColumns);
        w.U32(d.m_nElements);
        w.List(p.m_Default);
        w.U32(uint32_t(p.m_Annotations.size()));
        for (const Annotation& a : p.m_Annotations) {
            w.U32(w.Str(a.m_Type));
            w.U32(w.Str(a.m_Name));
            w.U32(w.Str(a.m_Value));
        }
    }
    w.U32(uint32_t(data.m_Samplers.size()));
    for (const SamplerData& s : data.m_Samplers) {
        w.U32(w.Str(s.m_Name));
        w.U32(uint32_t(s.m_Kind));
        w.U32(s.m_nTexture);
        w.U32(s.m_nUnit);
        w.U32(uint32_t(s.m_States.size()));
        for (const auto& [nState, nValue] : s.m_States) {
            w.U32(nState);
            w.U32(nValue);
        }
    }
    w.U32(uint32_t(data.m_Programs.size()));
    for (const ProgramData& p : data.m_Programs) {
        w.U32(uint32_t(p.m_Stage));
        w.U32(w.Str(p.m_Name));
        w.U32(w.Str(p.m_Glsl));
        w.List(p.m_Attributes);
        w.List(p.m_Params);
        w.List(p.m_Samplers);
    }
    w.U32(uint32_t(data.m_Techniques.size()));
    for (const TechniqueData& t : data.m_Techniques) {
        w.U32(w.Str(t.m_Name));
        w.U32(uint32_t(t.m_Passes.size()));
        for (const PassData& p : t.m_Passes) {
            w.U32(w.Str(p.m_Name));
            w.U32(p.m_nVertex);
            w.U32(p.m_nFragment);
            w.U32(uint32_t(p.m_States.size()));
            for (const PassState& s : p.m_States) {
                w.U32(s.m_nState);
                w.U32(s.m_bParam ? 1 : 0);
                w.U32(s.m_nValue);
            }
        }
    }

    out.clear();
    Writer h(out);
    // Raw inserts and h write to the same vector, so the order of these statements is the order of
    // the bytes.
    out.insert(out.end(), kMagic, kMagic + 4);
    h.U32(kFormatVersion);
    h.U32(kGeneratorVersion);
    h.U32(uint32_t(w.Strings().size()));
    for (const std::string& s : w.Strings()) {
        h.U32(uint32_t(s.size()));
        out.insert(out.end(), s.begin(), s.end());
    }
    out.insert(out.end(), body.begin(), body.end());
    // The checksum covers everything before it, magic included. It is computed as the argument,
    // before U32 appends its own four bytes.
    h.U32(uint32_t(crc32(0L, out.data(), uInt(out.size()))));
}

bool ReadBinary(const uint8_t* pBytes, size_t nBytes, EffectData& out, std::string& error)
{
    out = EffectData();
    // 16 bytes are the magic, two version words and the CRC. With that minimum the subtractions
    // below cannot wrap and the two version reads cannot fail, which is why their results are not
    // tested.
    if (!IsBinary(pBytes, nBytes) || nBytes < 16) {
        error = "not an effect binary";
        return false;
    }
    if (nBytes > kMaxBinaryBytes) {
        error = "effect binary too large";
        return false;
    }
    const size_t nBody = nBytes - 4;
    const uint32_t nStoredCrc = uint32_t(pBytes[nBody]) | uint32_t(pBytes[nBody + 1]) << 8 |
                                uint32_t(pBytes[nBody + 2]) << 16 | uint32_t(pBytes[nBody + 3]) << 24;
    // Starts after the magic and stops before the CRC, so the table reader never sees the checksum
    // as data.
    Reader r(pBytes + 4, nBody - 4);
    uint32_t nFormat = 0, nGenerator = 0;
    r.U32(nFormat);
    r.U32(nGenerator);
    // Tested before the CRC so that a binary of another version is reported as such and not as
    // damaged.
    if (nFormat != kFormatVersion || nGenerator != kGeneratorVersion) {
        error = "effect binary of another version";
        return false;
    }
    if (uint32_t(crc32(0L, pBytes, uInt(nBody))) != nStoredCrc) {
        error = "effect binary damaged (CRC)";
        return false;
    }

    // Outlives the lambda's reads because the reader keeps only a pointer to it.
    std::vector<std::string> strings;
    r.m_pStrings = &strings;
    auto read = [&]() -> bool {
        uint32_t n;
        if (!r.Count(n, 4))
            return false;
        strings.resize(n);
        for (std::string& s : strings) {
            uint32_t nLen;
            if (!r.U32(nLen) || !r.Bytes(s, nLen))
                return false;
        }
        if (!r.Count(n, 4))
            return false;
        out.m_Files.resize(n);
        for (std::string& f : out.m_Files)
            if (!r.Str(f))
                return false;

        if (!r.Count(n, 44))
            return false;
        out.m_Params.resize(n);
        for (ParamData& p : out.m_Params) {
            ParamDesc& d = p.m_Desc;
            uint32_t nClass, nType, nKind;
            if (!r.Str(d.m_Name) || !r.Str(d.m_Semantic) || !r.U32(nClass) || !r.U32(nType) || !r.U32(nKind) ||
                !r.U32(d.m_nRows) || !r.U32(d.m_nColumns) || !r.U32(d.m_nElements))
                return false;
            // Checked as plain numbers before the casts to enums; classes 0, 1, 2 and 4 and types
            // 1, 2, 3 and 5 are accepted.
            if ((nClass > 2 && nClass != 4) || (nType < 1 || nType > 5 || nType == 4) ||
                nKind >= uint32_t(GlslKind::Count))
                return r.Fail("bad parameter type");
            d.m_Class = ParamClass(nClass);
            d.m_Type = ParamType(nType);
            p.m_Kind = GlslKind(nKind);
            uint32_t nWords;
            if (!r.Count(nWords, 4, 16 * kMaxArrayElements))
                return false;
            p.m_Default.resize(nWords);
            // The results can be ignored because Count has just made sure that nWords times 4
            // bytes are there.
            for (uint32_t& v : p.m_Default)
                r.U32(v);
            // Reusing n is harmless here: the enclosing loop runs over the vector already resized,
            // not up to n.
            if (!r.Count(n, 12))
                return false;
            p.m_Annotations.resize(n);
            for (Annotation& a : p.m_Annotations)
                if (!r.Str(a.m_Type) || !r.Str(a.m_Name) || !r.Str(a.m_Value))
                    return false;
            if (!ConsistentParam(p))
                return r.Fail("inconsistent parameter");
        }

        if (!r.Count(n, 20))
            return false;
        out.m_Samplers.resize(n);
        for (SamplerData& s : out.m_Samplers) {
            uint32_t nKind, nStates;
            // A sampler may have no texture, stored as kNone. The parameters are complete by now,
            // so their number is the limit for the index.
            if (!r.Str(s.m_Name) || !r.U32(nKind) || !r.Index(s.m_nTexture, out.m_Params.size(), true) ||
                !r.U32(s.m_nUnit) || !r.Count(nStates, 8))
                return false;
            if (nKind >= uint32_t(SamplerKind::Count) || s.m_nUnit >= kMaxSamplers)
                return r.Fail("bad sampler");
            if (s.m_nTexture != kNone && out.m_Params[s.m_nTexture].m_Desc.m_Type != ParamType::Texture)
                return r.Fail("sampler of a parameter that is no texture");
            s.m_Kind = SamplerKind(nKind);
            s.m_States.resize(nStates);
            for (auto& [nState, nValue] : s.m_States) {
                if (!r.Index(nState, kSamplerStateCount) || !r.U32(nValue))
                    return false;
            }
        }

        if (!r.Count(n, 24))
            return false;
        out.m_Programs.resize(n);
        for (ProgramData& p : out.m_Programs) {
            uint32_t nStage;
            if (!r.Index(nStage, uint32_t(Stage::Count)) || !r.Str(p.m_Name) || !r.Str(p.m_Glsl) ||
                !r.List(p.m_Attributes, 16) || !r.List(p.m_Params, out.m_Params.size()) ||
                !r.List(p.m_Samplers, out.m_Samplers.size()))
                return false;
            p.m_Stage = Stage(nStage);
        }

        if (!r.Count(n, 8))
            return false;
        out.m_Techniques.resize(n);
        for (TechniqueData& t : out.m_Techniques) {
            uint32_t nPasses;
            if (!r.Str(t.m_Name) || !r.Count(nPasses, 16))
                return false;
            t.m_Passes.resize(nPasses);
            for (PassData& p : t.m_Passes) {
                uint32_t nStates;
                if (!r.Str(p.m_Name) || !r.Index(p.m_nVertex, out.m_Programs.size()) ||
                    !r.Index(p.m_nFragment, out.m_Programs.size()) || !r.Count(nStates, 12))
                    return false;
                // Both indices were checked just above, so the programs can be looked up; a vertex
                // program in the fragment slot is refused here.
                if (out.m_Programs[p.m_nVertex].m_Stage != Stage::Vertex ||
                    out.m_Programs[p.m_nFragment].m_Stage != Stage::Fragment)
                    return r.Fail("pass with programs of the wrong stage");
                p.m_States.resize(nStates);
                for (PassState& s : p.m_States) {
                    uint32_t nIsParam;
                    if (!r.Index(s.m_nState, kRenderStateCount) || !r.Index(nIsParam, 2) || !r.U32(s.m_nValue))
                        return false;
                    s.m_bParam = nIsParam == 1;
                    // For a parameter state the value is an index and is checked against the
                    // parameters; for a literal it is the state's own word and passes unchecked.
                    if (s.m_bParam && (s.m_nValue >= out.m_Params.size() ||
                                       out.m_Params[s.m_nValue].m_Desc.m_Class != ParamClass::Scalar))
                        return r.Fail("pass state of a parameter that is no scalar");
                }
            }
        }
        // Leftover bytes mean that writer and reader disagree about the layout even though the CRC
        // matched.
        if (r.Left() != 0)
            return r.Fail("bytes after the tables");
        return true;
    };
    if (!read()) {
        error = "effect binary damaged (" + r.m_Error + ")";
        // Drops the tables read so far, so a failed read leaves an empty effect and not a partial
        // one.
        out = EffectData();
        return false;
    }
    return true;
}

} // namespace gfx::fx
