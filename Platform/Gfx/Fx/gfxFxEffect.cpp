// The effect runtime (see gfxFx.h): a parameter store, one device program
// per pass of the current technique, and the pass states and samplers
// applied when a pass begins.
#include <algorithm>
#include <cstring>

#include "Platform/Gfx/Fx/gfxFx.h"

namespace gfx::fx {

namespace {

// Runs an effect on a device. The constructor lays the parameter values out in one flat array of
// 32-bit words, and Build makes device programs for the first technique whose passes all succeed.
// The value setters convert into that array and raise the parameter's version when a word differs;
// Upload compares versions per pass and hands over what moved. Callers go Begin, BeginPass, draws
// with CommitChanges after edits, EndPass, End. CreateEffect ties the steps together, from source
// or compiled bytes to a built effect.
UniformType UniformTypeOf(GlslKind kind)
{
    switch (kind) {
    // Bools go up as ints, and the setters below do not fold their words to 0 or 1.
    case GlslKind::Bool:
    case GlslKind::Int: return UniformType::Int;
    case GlslKind::Float: return UniformType::Float;
    case GlslKind::Vec2: return UniformType::Vec2;
    case GlslKind::Vec3: return UniformType::Vec3;
    case GlslKind::Vec4: return UniformType::Vec4;
    case GlslKind::IVec2: return UniformType::IVec2;
    case GlslKind::IVec3: return UniformType::IVec3;
    case GlslKind::IVec4: return UniformType::IVec4;
    case GlslKind::Mat3: return UniformType::Mat3;
    default: return UniformType::Mat4;
    }
}

// Reads the same 32 bits as a float, 0x3F800000 giving 1.0. The memcpy avoids the undefined
// behaviour of a pointer cast.
float AsFloat(uint32_t n)
{
    float f;
    std::memcpy(&f, &n, 4);
    return f;
}

// The inverse of AsFloat: 1.0 gives 0x3F800000. The store holds float parameters in this form.
uint32_t Bits(float f)
{
    uint32_t n;
    std::memcpy(&n, &f, 4);
    return n;
}

// The states whose value word is taken as float bits. BeginPass turns an int parameter into float
// for these two and a float parameter into int for the others.
bool FloatState(RS state) { return state == RS::DepthBias || state == RS::SlopeScaleDepthBias; }

} // namespace

// Entry i of m_Passes belongs to pass i of the current technique. m_SlotParams and m_SlotVersions
// run in parallel, and their index is the uniform slot passed to SetUniform.
struct Effect::PassRuntime {
    Ref<Program> m_pProgram;
    // Per uniform slot of the program: the parameter it holds.
    std::vector<uint32_t> m_SlotParams;
    // Samplers either stage reads.
    std::vector<uint32_t> m_Samplers;
    // Per uniform slot: the version of its parameter last handed to the
    // program (0: none yet), so an upload skips parameters unchanged since.
    std::vector<uint64_t> m_SlotVersions;
};

// Places the defaults end to end, so sizes of 16, 4 and 1 words give offsets 0, 16 and 20. The
// default's length is the only storage a parameter gets, and the setters count on it covering
// components times elements.
Effect::Effect(Device& device, EffectData&& data) : m_Device(device), m_Data(std::move(data))
{
    uint32_t nOffset = 0;
    for (const ParamData& p : m_Data.m_Params) {
        m_Offsets.push_back(nOffset);
        nOffset += uint32_t(p.m_Default.size());
    }
    m_Store.reserve(nOffset);
    for (const ParamData& p : m_Data.m_Params)
        m_Store.insert(m_Store.end(), p.m_Default.begin(), p.m_Default.end());
    m_Textures.resize(m_Data.m_Params.size());
    // Parameters start at version 1 and slots at 0, so the first upload of a pass hands over the
    // defaults too.
    m_Versions.assign(m_Data.m_Params.size(), 1);
}

Effect::~Effect() = default;

// Tries the techniques in order and keeps the first one that works whole. Messages of failed
// techniques are gathered in all and reach the caller only when none works; until then m_Passes
// and m_nTechnique stay as they were.
bool Effect::Build(std::string& messages, const ProgramBinaries* pBinaries)
{
    std::string all;
    for (uint32_t t = 0; t < m_Data.m_Techniques.size(); ++t) {
        const TechniqueData& tech = m_Data.m_Techniques[t];
        std::vector<PassRuntime> passes;
        bool bOk = true;
        for (const PassData& pass : tech.m_Passes) {
            const ProgramData& vs = m_Data.m_Programs[pass.m_nVertex];
            const ProgramData& fs = m_Data.m_Programs[pass.m_nFragment];
            PassRuntime rt;
            // Passes sharing both programs share the device program.
            for (size_t k = 0; k < passes.size() && !rt.m_pProgram; ++k) {
                // The loop over passes stops at the first failure, so passes[k] was made from
                // tech.m_Passes[k]. The copy takes the slot tables along, with versions still 0.
                const PassData& other = tech.m_Passes[k];
                if (other.m_nVertex == pass.m_nVertex && other.m_nFragment == pass.m_nFragment)
                    rt = passes[k];
            }
            if (!rt.m_pProgram) {
                // The sorted union of both stages' parameters fixes the slot numbers: {3, 1} and
                // {1, 5} give slots 0, 1, 2 for parameters 1, 3, 5. std::unique drops only
                // neighbouring duplicates, so the sort has to come first.
                std::vector<uint32_t> params = vs.m_Params;
                params.insert(params.end(), fs.m_Params.begin(), fs.m_Params.end());
                std::sort(params.begin(), params.end());
                params.erase(std::unique(params.begin(), params.end()), params.end());
                ProgramSource src;
                // File 0 is the preprocessor's entry for generated text, so 1 is the effect
                // itself. This name is also the key by which stored binaries are found below, so
                // changing its form orphans binaries saved earlier.
                src.m_Name = (m_Data.m_Files.size() > 1 ? m_Data.m_Files[1] : std::string()) + ":" + vs.m_Name + "+" +
                             fs.m_Name;
                src.m_Vertex = vs.m_Glsl;
                src.m_Fragment = fs.m_Glsl;
                for (uint32_t n : params) {
                    const ParamData& p = m_Data.m_Params[n];
                    // An element count of 0 stands for a single value and is passed as 1; the
                    // setters and Upload treat it the same way.
                    src.m_Uniforms.push_back({p.m_Desc.m_Name, UniformTypeOf(p.m_Kind),
                                              std::max<uint32_t>(1, p.m_Desc.m_nElements)});
                }
                if (pBinaries)
                    for (const NamedProgramBinary& b : *pBinaries)
                        if (b.m_Name == src.m_Name) {
                            // The GLSL stays in src beside the binary, so the device gets both.
                            src.m_Binary = b.m_Binary;
                            break;
                        }
                std::string log;
                // Success without a program counts as failure too, because Upload and
                // GetProgramBinaries use m_pProgram without a null test.
                if (Failed(m_Device.CreateProgram(src, rt.m_pProgram, &log)) || !rt.m_pProgram) {
                    all += RewriteGlslMessages(log, m_Data.m_Files);
                    // With an empty log the caller would get no reason at all, so the program is
                    // named instead.
                    if (log.empty())
                        all += src.m_Name + ": the program could not be made\n";
                    bOk = false;
                    break;
                }
                rt.m_SlotParams = params;
                rt.m_SlotVersions.assign(params.size(), 0);
                // Merged like the parameters, so that a sampler read by both stages is set up once
                // per pass.
                rt.m_Samplers = vs.m_Samplers;
                rt.m_Samplers.insert(rt.m_Samplers.end(), fs.m_Samplers.begin(), fs.m_Samplers.end());
                std::sort(rt.m_Samplers.begin(), rt.m_Samplers.end());
                rt.m_Samplers.erase(std::unique(rt.m_Samplers.begin(), rt.m_Samplers.end()), rt.m_Samplers.end());
            }
            passes.push_back(std::move(rt));
        }
        if (bOk) {
            m_nTechnique = t;
            m_Passes = std::move(passes);
            return true;
        }
    }
    messages = all;
    return false;
}

// Handles are indices plus one: handle 1 is parameter 0, while 0 and values above the count give
// null. The methods that take a handle from outside check it here before using h - 1 as an index.
const ParamData* Effect::Param(Handle h) const
{
    return h == 0 || h > m_Data.m_Params.size() ? nullptr : &m_Data.m_Params[h - 1];
}

// Makes no range check, so the caller must have had a non-null Param(h) first.
uint32_t* Effect::Store(Handle h) { return m_Store.data() + m_Offsets[h - 1]; }

// The counter is shared by the whole effect, so successive changes get rising numbers. Upload
// tests only whether the numbers differ.
void Effect::MarkChanged(Handle h) { m_Versions[h - 1] = ++m_nVersion; }

// Compares exact names one after another and returns the first match as index plus one, or 0. The
// handle does not change over the effect's life and can be kept.
Handle Effect::FindParam(const char* szName) const
{
    if (!szName)
        return 0;
    for (size_t i = 0; i < m_Data.m_Params.size(); ++i)
        if (m_Data.m_Params[i].m_Desc.m_Name == szName)
            return Handle(i + 1);
    return 0;
}

const ParamDesc* Effect::Describe(Handle h) const
{
    const ParamData* p = Param(h);
    return p ? &p->m_Desc : nullptr;
}

// Reads the first word, which for an array is element 0. A float is cut toward zero, so 2.9 gives
// 2; out is untouched on failure.
bool Effect::GetInt(Handle h, int32_t& out) const
{
    const ParamData* p = Param(h);
    if (!p || p->m_Desc.m_Class != ParamClass::Scalar)
        return false;
    const uint32_t n = m_Store[m_Offsets[h - 1]];
    out = p->m_Desc.m_Type == ParamType::Float ? int32_t(AsFloat(n)) : int32_t(n);
    return true;
}

bool Effect::GetFloat(Handle h, float& out) const
{
    const ParamData* p = Param(h);
    if (!p || p->m_Desc.m_Class != ParamClass::Scalar)
        return false;
    const uint32_t n = m_Store[m_Offsets[h - 1]];
    out = p->m_Desc.m_Type == ParamType::Float ? AsFloat(n) : float(int32_t(n));
    return true;
}

// Points into the store itself, so later set calls show through it. A parameter without default
// words owns no storage, and its offset is that of the next parameter, hence the null.
const uint32_t* Effect::Values(Handle h) const
{
    const ParamData* p = Param(h);
    return p && !p->m_Default.empty() ? m_Store.data() + m_Offsets[h - 1] : nullptr;
}

// m_Textures has an entry per parameter, so the handle of a plain value is legal here and gives
// null.
Texture* Effect::GetTexture(Handle h) const
{
    return Param(h) ? m_Textures[h - 1].Get() : nullptr;
}

// Writes nElements elements of nWordsPerElement words (float bits, or int
// words when bInts) into the parameter, converting to its type and cutting
// at its size. A matrix source of 4 x 4 fills a 3 x 3 parameter with its
// upper left part.
Result Effect::SetWords(Handle h, const void* pData, uint32_t nWordsPerElement, uint32_t nElements, bool bInts)
{
    const ParamData* p = Param(h);
    if (!p || p->m_Desc.m_Class == ParamClass::Object || (!pData && nElements))
        return Result::InvalidCall;
    const uint32_t nComponents = KindComponents(p->m_Kind);
    // Elements past the end of the array are dropped without an error: ten given to an array of
    // four write four.
    const uint32_t nCapacity = std::max<uint32_t>(1, p->m_Desc.m_nElements);
    // Sixteen words per element marks a Mat4 source, as SetMatrixArray passes it. Those words are
    // copied without a type conversion.
    const bool bMatrix = nWordsPerElement == 16;
    if (bMatrix && p->m_Desc.m_Class != ParamClass::MatrixRows)
        return Result::InvalidCall;
    const bool bTargetFloat = p->m_Desc.m_Type == ParamType::Float;
    const uint32_t* pWords = static_cast<const uint32_t*>(pData);
    uint32_t* pStore = Store(h);
    nElements = std::min(nElements, nCapacity);
    // A word passes unchanged when source and target types agree. Otherwise int 3 becomes the bits
    // of 3.0, and float 3.7 becomes int 3.
    auto convert = [&](uint32_t w) -> uint32_t {
        if (bInts == !bTargetFloat)
            return w;
        return bTargetFloat ? Bits(float(int32_t(w))) : uint32_t(int32_t(AsFloat(w)));
    };
    // Words of the parameter's own type and layout are copied as one block
    // (a 4 x 4 matrix, vectors of four floats); the rest element by element.
    // The parameter counts as changed only when a word differs.
    if ((bMatrix && nComponents == 16) || (!bMatrix && bInts == !bTargetFloat && nWordsPerElement == nComponents)) {
        // nElements is already cut to the capacity, so the block ends within the parameter. Two
        // vectors of four components compare and copy 32 bytes.
        const size_t nBytes = size_t(nElements) * nComponents * 4;
        if (std::memcmp(pStore, pWords, nBytes) != 0) {
            std::memcpy(pStore, pWords, nBytes);
            MarkChanged(h);
        }
        return Result::Ok;
    }
    bool bChanged = false;
    // Notes a difference while writing, so setting the same values again causes no upload.
    auto put = [&](uint32_t& dst, uint32_t w) {
        bChanged |= dst != w;
        dst = w;
    };
    if (bMatrix) {
        // A 3 x 3 parameter: the upper left part of each matrix.
        for (uint32_t e = 0; e < nElements; ++e) {
            // Source rows are four words apart and target rows three, so source words 0-2, 4-6 and
            // 8-10 fill target words 0-8.
            const uint32_t* pSrc = pWords + size_t(e) * 16;
            uint32_t* pDst = pStore + size_t(e) * nComponents;
            for (uint32_t r = 0; r < 3; ++r)
                for (uint32_t c = 0; c < 3; ++c)
                    put(pDst[r * 3 + c], pSrc[r * 4 + c]);
        }
    } else {
        // Scalars and vectors: each element cut or padded to the
        // parameter's components (vectors given as 4 words per element).
        for (uint32_t e = 0; e < nElements; ++e)
            for (uint32_t c = 0; c < std::min(nComponents, nWordsPerElement); ++c)
                put(pStore[size_t(e) * nComponents + c], convert(pWords[size_t(e) * nWordsPerElement + c]));
    }
    if (bChanged)
        MarkChanged(h);
    return Result::Ok;
}

// Writes one component only: on a vector or matrix parameter the others keep their values.
Result Effect::SetFloat(Handle h, float f) { return SetWords(h, &f, 1, 1, false); }

// n counts single numbers, not elements, so six floats fill two elements of three components.
Result Effect::SetFloatArray(Handle h, const float* p, uint32_t n) { return SetFlat(h, p, n); }
Result Effect::SetInt(Handle h, int32_t n) { return SetWords(h, &n, 1, 1, true); }

Result Effect::SetIntArray(Handle h, const int32_t* p, uint32_t n) { return SetFlat(h, p, n); }

// A flat array fills the parameter's components in order, converted to its
// type and cut at its size.
template <class T>
Result Effect::SetFlat(Handle h, const T* p, uint32_t n)
{
    const ParamData* d = Param(h);
    if (!d || d->m_Desc.m_Class == ParamClass::Object || (!p && n))
        return Result::InvalidCall;
    // For an array of two three-component vectors this is 6: ten numbers given write six, and four
    // given leave the last two words as they were.
    const uint32_t nTotal = KindComponents(d->m_Kind) * std::max<uint32_t>(1, d->m_Desc.m_nElements);
    const bool bFloat = d->m_Desc.m_Type == ParamType::Float;
    uint32_t* pStore = Store(h);
    bool bChanged = false;
    for (uint32_t i = 0; i < std::min(n, nTotal); ++i) {
        // The step through int32_t keeps negative numbers: -1.0 is stored as 0xFFFFFFFF, while a
        // direct cast from a negative float to uint32_t is undefined.
        const uint32_t w = bFloat ? Bits(float(p[i])) : uint32_t(int32_t(p[i]));
        bChanged |= pStore[i] != w;
        pStore[i] = w;
    }
    if (bChanged)
        MarkChanged(h);
    return Result::Ok;
}

Result Effect::SetVector(Handle h, const Vec4& v) { return SetVectorArray(h, &v, 1); }

// Matrix parameters are refused here because SetWords would accept four words per element for
// them. A bad handle falls through to SetWords, which rejects it.
Result Effect::SetVectorArray(Handle h, const Vec4* p, uint32_t n)
{
    static_assert(sizeof(Vec4) == 16, "vectors are four floats");
    const ParamData* d = Param(h);
    if (d && d->m_Desc.m_Class == ParamClass::MatrixRows)
        return Result::InvalidCall;
    return SetWords(h, p, 4, n, false);
}

Result Effect::SetMatrix(Handle h, const Mat4& m) { return SetMatrixArray(h, &m, 1); }

Result Effect::SetMatrixArray(Handle h, const Mat4* p, uint32_t n)
{
    static_assert(sizeof(Mat4) == 64, "matrices are sixteen floats");
    return SetWords(h, p, 16, n, false);
}

// Raises no version, since Upload binds the textures of a pass anew each time. Inside an open pass
// the new texture is bound at the next CommitChanges.
Result Effect::SetTexture(Handle h, Texture* pTexture)
{
    const ParamData* p = Param(h);
    if (!p || p->m_Desc.m_Class != ParamClass::Object)
        return Result::InvalidCall;
    m_Textures[h - 1] = Ref<Texture>(pTexture);
    return Result::Ok;
}

uint32_t Effect::PassCount() const
{
    return m_Data.m_Techniques.empty() ? 0 : uint32_t(m_Data.m_Techniques[m_nTechnique].m_Passes.size());
}

int32_t Effect::FindPass(const char* szName) const
{
    if (!szName || m_Data.m_Techniques.empty())
        return -1;
    const auto& passes = m_Data.m_Techniques[m_nTechnique].m_Passes;
    for (size_t i = 0; i < passes.size(); ++i)
        if (passes[i].m_Name == szName)
            return int32_t(i);
    return -1;
}

Program* Effect::PassProgram(uint32_t nPass) const
{
    return nPass < m_Passes.size() ? m_Passes[nPass].m_pProgram.Get() : nullptr;
}

// Fails when the effect is already begun. If capturing the device state fails, the effect stays
// closed and pPasses is not written.
Result Effect::Begin(uint32_t* pPasses, uint32_t nFlags)
{
    if (m_bBegun)
        return Result::InvalidCall;
    m_pSaved.Reset();
    if ((nFlags & kDoNotSaveState) == 0)
        if (Result r = m_Device.CaptureState(m_pSaved); Failed(r))
            return r;
    m_bBegun = true;
    if (pPasses)
        *pPasses = PassCount();
    return Result::Ok;
}

void Effect::Upload(PassRuntime& pass)
{
    // Only parameters changed since this pass last handed them over are
    // compared with the program's copy (passes sharing a program keep
    // their own versions; the program's compare keeps that exact).
    for (size_t slot = 0; slot < pass.m_SlotParams.size(); ++slot) {
        const uint32_t n = pass.m_SlotParams[slot];
        if (pass.m_SlotVersions[slot] == m_Versions[n])
            continue;
        pass.m_SlotVersions[slot] = m_Versions[n];
        const ParamData& p = m_Data.m_Params[n];
        pass.m_pProgram->SetUniform(int32_t(slot), m_Store.data() + m_Offsets[n],
                                    std::max<uint32_t>(1, p.m_Desc.m_nElements));
    }
    // Textures have no versions, so they are bound on each call. A sampler without a texture
    // parameter is given null explicitly.
    for (uint32_t s : pass.m_Samplers) {
        const SamplerData& sampler = m_Data.m_Samplers[s];
        m_Device.SetTexture(sampler.m_nUnit,
                            sampler.m_nTexture == kNone ? nullptr : m_Textures[sampler.m_nTexture].Get());
    }
}

// Passes do not nest, so EndPass must come before the next BeginPass. The checks run first, and a
// refused call touches no device state.
Result Effect::BeginPass(uint32_t nPass)
{
    if (!m_bBegun || m_nActivePass >= 0 || nPass >= m_Passes.size())
        return Result::InvalidCall;
    const PassData& data = m_Data.m_Techniques[m_nTechnique].m_Passes[nPass];
    for (const PassState& s : data.m_States) {
        const RS state = RS(s.m_nState);
        uint32_t nValue = s.m_nValue;
        if (s.m_bParam) {
            // Here m_nValue is a parameter index counted from 0, not a handle. The value is read
            // once, at the start of the pass; CommitChanges does not apply states again.
            const ParamData& p = m_Data.m_Params[s.m_nValue];
            const uint32_t w = m_Store[m_Offsets[s.m_nValue]];
            const bool bFloat = p.m_Desc.m_Type == ParamType::Float;
            // An int parameter of 2 reaches DepthBias as the bits of 2.0, and a float parameter of
            // 2.0 reaches an integer state as 2.
            nValue = FloatState(state) ? (bFloat ? w : Bits(float(int32_t(w)))) : (bFloat ? uint32_t(int32_t(AsFloat(w))) : w);
        }
        m_Device.SetState(state, nValue);
    }
    PassRuntime& rt = m_Passes[nPass];
    for (uint32_t s : rt.m_Samplers) {
        const SamplerData& sampler = m_Data.m_Samplers[s];
        for (const auto& [nState, nValue] : sampler.m_States)
            m_Device.SetSampler(sampler.m_nUnit, SS(nState), nValue);
    }
    m_Device.SetProgram(rt.m_pProgram.Get());
    Upload(rt);
    m_nActivePass = int32_t(nPass);
    return Result::Ok;
}

// Needed between a parameter change and the next draw of an open pass, since setters only write
// the store.
Result Effect::CommitChanges()
{
    if (m_nActivePass < 0)
        return Result::InvalidCall;
    Upload(m_Passes[size_t(m_nActivePass)]);
    return Result::Ok;
}

// Only marks the pass closed; restoring the device is left to End.
Result Effect::EndPass()
{
    if (m_nActivePass < 0)
        return Result::InvalidCall;
    m_nActivePass = -1;
    return Result::Ok;
}

// Closes a pass left open as well. The flags are cleared before Apply, so the effect can be begun
// again even when the restore fails. After Begin with kDoNotSaveState there is nothing to restore.
Result Effect::End()
{
    if (!m_bBegun)
        return Result::InvalidCall;
    m_nActivePass = -1;
    m_bBegun = false;
    Result r = Result::Ok;
    if (m_pSaved) {
        r = m_pSaved->Apply();
        m_pSaved.Reset();
    }
    return r;
}

// Drops the captured state without applying it and closes the effect, so an End that follows
// returns InvalidCall. Parameter values and programs are kept.
void Effect::OnDeviceLost()
{
    m_bLost = true;
    m_pSaved.Reset();
    m_bBegun = false;
    m_nActivePass = -1;
}

Result Effect::OnDeviceReset()
{
    m_bLost = false;
    return Result::Ok;
}

std::string RewriteGlslMessages(const std::string& log, const std::vector<std::string>& files)
{
    std::string out;
    size_t pos = 0;
    while (pos < log.size()) {
        size_t e = log.find('\n', pos);
        if (e == std::string::npos)
            e = log.size();
        const std::string line = log.substr(pos, e - pos);
        pos = e + 1;
        // "F:L(C): text"
        size_t i = 0;
        // Takes at most nine digits, and a tenth stays in place and fails the separator test that
        // follows.
        auto digits = [&](uint64_t& v) {
            const size_t b = i;
            v = 0;
            while (i < line.size() && line[i] >= '0' && line[i] <= '9' && i - b < 9)
                v = v * 10 + uint64_t(line[i++] - '0');
            return i > b;
        };
        uint64_t nFile = 0, nLine = 0, nColumn = 0;
        // The && chain is the parser: its terms must keep their order, as each ++i steps over a
        // separator before the next number is read. On a match i rests on the ')'.
        bool bMatch = digits(nFile) && i < line.size() && line[i] == ':' && (++i, digits(nLine)) &&
                      i < line.size() && line[i] == '(' && (++i, digits(nColumn)) && i + 1 < line.size() &&
                      line[i] == ')' && line[i + 1] == ':';
        if (bMatch && nFile < files.size())
            out += files[nFile] + "(" + std::to_string(nLine) + "):" + line.substr(i + 2);
        else
            out += line;
        out += '\n';
    }
    return out;
}

// Passes sharing a program give one entry, found by name. If the device fails for one, out keeps
// those read before it.
bool Effect::GetProgramBinaries(ProgramBinaries& out) const
{
    out.clear();
    for (const PassRuntime& rt : m_Passes) {
        const std::string& name = rt.m_pProgram->Name();
        if (std::any_of(out.begin(), out.end(), [&](const NamedProgramBinary& b) { return b.m_Name == name; }))
            continue;
        NamedProgramBinary b;
        b.m_Name = name;
        if (Failed(m_Device.GetProgramBinary(rt.m_pProgram.Get(), b.m_Binary)))
            return false;
        out.push_back(std::move(b));
    }
    return !out.empty();
}

// The test for no passes is needed because all_of is true for an empty range.
bool Effect::AllFromBinaries() const
{
    return !m_Passes.empty() &&
           std::all_of(m_Passes.begin(), m_Passes.end(), [](const PassRuntime& rt) { return rt.m_pProgram->FromBinary(); });
}

// out stays null unless all steps succeed. InvalidCall means the bytes could not be compiled or
// read; NotAvailable means the effect was read but no technique could be built on this device.
Result CreateEffect(Device& device, const void* pBytes, size_t nBytes, const std::string& name,
                    const std::vector<Macro>& macros, IncludeHandler* pInclude, std::unique_ptr<Effect>& out,
                    std::string& messages, const ProgramBinaries* pBinaries)
{
    out.reset();
    messages.clear();
    if (!pBytes && nBytes)
        return Result::InvalidCall;
    // Owns the bytes pBinary points to after a compile, so it must outlive ReadBinary.
    std::vector<uint8_t> compiled;
    const uint8_t* pBinary = static_cast<const uint8_t*>(pBytes);
    size_t nBinary = nBytes;
    if (!IsBinary(pBytes, nBytes)) {
        if (!Compile(static_cast<const char*>(pBytes), nBytes, name, macros, pInclude, compiled, messages))
            return Result::InvalidCall;
        pBinary = compiled.data();
        nBinary = compiled.size();
    }
    EffectData data;
    std::string error;
    if (!ReadBinary(pBinary, nBinary, data, error)) {
        messages = name + ": " + error;
        return Result::InvalidCall;
    }
    std::unique_ptr<Effect> effect(new Effect(device, std::move(data)));
    if (!effect->Build(messages, pBinaries))
        return Result::NotAvailable;
    out = std::move(effect);
    return Result::Ok;
}

} // namespace gfx::fx
