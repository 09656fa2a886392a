// Shaders (see reShader.h): loading effects, the known-parameter handles,
// the include handler and the begin/end sequence.
#include "ZAD/shaders/reShader.h"

#include <algorithm>

#include "ZAD/config/reConfigVars.h"
#include "ZAD/device/crLog.h"
#include "ZUB/fs/fsFileSystem.h"

namespace ZAD {

// Creates effects and drives them through a draw. CompileFromSource and LoadCompiled drop the old
// effect, create a new one and pass it to Created, which applies the shader data and looks up
// parameter handles; CompileToBinary only fills a byte buffer. During compilation ShaderInclude
// resolves include names against a stack of folders. A draw runs BeginShader, then BeginPass and
// EndPass for a pass, then EndShader. The device given to InitModule is shared by the shaders and
// must be set before an effect can be created.
ZUB::DebugCategory g_dcZADShader(5, "ZAD_Shader");

namespace {

using gfx::fx::ParamClass;
using gfx::fx::ParamType;

gfx::Device* s_pDevice = nullptr;
// Goes up whenever Clear drops an effect, in whichever shader, so a holder of parameter handles
// can compare values to learn that some may be out of date.
uint32_t s_nGeneration = 0;

// Indexed by the kDiffuseMap to kLPar constants, so the order here must match theirs; a name out
// of place would bind the wrong parameter.
const char* const kKnownNames[] = {"DiffuseMap",      "DiffuseRemap",      "NormalMap",  "NormalRemap",
                                   "GlossMap",        "GlossRemap",        "ColorizationMap",
                                   "ColorizationRemap", "AOMap",           "AORemap",    "SIMap",
                                   "SIRemap",         "InstanceData",      "ShadowMap",  "LinearDepthMap",
                                   "UniformScale",    "EnvMap",            "LightPos",   "LightParams",
                                   "LPos",            "LColor",            "LPar"};

// An empty block is a success with an empty string. The buffer is sized before the read, so a
// failed read clears it again rather than leave zero bytes that look like text.
bool ReadBlock(ZUB::IBlock* pBlock, std::string& out, const char** pError)
{
    const uint32_t nSize = pBlock->GetSize();
    out.assign(nSize, '\0');
    if (nSize == 0)
        return true;
    if (ZUB::ErrorCategory e = pBlock->Read(0, out.data(), nSize)) {
        if (pError)
            *pError = e;
        out.clear();
        return false;
    }
    return true;
}

} // namespace

// Include handler --------------------------------------------------------------------------

void ShaderInclude::Push(const std::string& path)
{
    std::string top = m_Folders.empty() ? std::string() : m_Folders.back();
    const size_t n = path.rfind('/');
    if (n != std::string::npos)
        top += path.substr(0, n + 1);
    m_Folders.push_back(std::move(top));
}

// Pushes the new folder only after the text has been read, so a failed open leaves the stack as it
// was and must not be matched by a Close.
bool ShaderInclude::Open(const std::string& name, std::string& text, std::string& shown)
{
    std::string full = (m_Folders.empty() ? std::string() : m_Folders.back()) + "/" + name;
    ZUB::FS::NormalizePath(full.data());
    // NormalizePath edits the characters in place and cannot change the string's own length, so
    // the string is cut at the terminator.
    full.resize(std::char_traits<char>::length(full.c_str()));
    // The "/" put between folder and name leads the path when the folder is empty; it is removed
    // so the path counts from the root.
    while (!full.empty() && full[0] == '/')
        full.erase(0, 1);
    ZUB::RCPtr<ZUB::IBlock> pBlock;
    if (ZUB::FS::Open(pBlock, full.c_str(), ZUB::FS::ofRead | ZUB::FS::ofShareRead) || !pBlock)
        return false;
    if (!ReadBlock(pBlock.Get(), text, nullptr))
        return false;
    shown = full;
    // Takes the name as written, since Push adds the current folder itself. Passing full would
    // repeat it: "fx/lib/a.h" on top of "fx/" would give "fx/fx/lib/".
    Push(name);
    return true;
}

void ShaderInclude::Close()
{
    if (!m_Folders.empty())
        m_Folders.pop_back();
}

bool ReadEffectSource(const char* szPath, std::string& source, const char** pError)
{
    source.clear();
    ZUB::RCPtr<ZUB::IBlock> pBlock;
    if (ZUB::ErrorCategory e = ZUB::FS::Open(pBlock, szPath, ZUB::FS::ofRead | ZUB::FS::ofShareRead)) {
        if (pError)
            *pError = e;
        return false;
    }
    // The size is tested before ReadBlock allocates its buffer. A file over the limit is logged
    // and gives an empty source with a true result, so true does not promise any text.
    if (pBlock->GetSize() > gfx::fx::kMaxSourceBytes) {
        ZUB_LOG_ERROR(g_dcZADShader, "Shader '%s' has too big source!", szPath);
        return true;
    }
    return ReadBlock(pBlock.Get(), source, pError);
}

// Logs the message and returns the same text. Trailing newlines are trimmed so that both end with
// the last line of the compiler's errors.
std::string FormatEffectMessage(const std::string& errors, const char* szPath, const ShaderDefines& defines,
                                const char* szHeadline)
{
    std::string flags;
    ShaderDefinesToText(defines, flags);
    std::string text = errors;
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    ZUB_LOG_ERROR(g_dcZADShader, "%s:\n    %s%s\n    %s", szHeadline, szPath, flags.c_str(), text.c_str());
    return std::string(szHeadline) + ":\n    " + szPath + flags + "\n    " + text;
}

// Shader ----------------------------------------------------------------------------------

Shader::Shader() : DeviceLostRestorer(2) {}

// Shader data is deleted only when it reports that the shader owns it; otherwise it belongs to
// whoever set it.
Shader::~Shader()
{
    if (m_pShaderData && m_pShaderData->IsOwnedByShader())
        delete m_pShaderData;
    m_pShaderData = nullptr;
    m_pFX.reset();
    m_Named.clear();
}

void Shader::InitModule(gfx::Device* pDevice) { s_pDevice = pDevice; }
gfx::Device* Shader::GetModuleDevice() { return s_pDevice; }
uint32_t Shader::GetGeneration() { return s_nGeneration; }

void Shader::OnDeviceLost()
{
    if (m_pFX)
        m_pFX->OnDeviceLost();
}

// The stale mark is set whether or not there is an effect, and BeginShader lifts it. The result is
// false only when the effect's own reset fails.
bool Shader::OnDeviceReset(uint32_t)
{
    m_bHandlesStale = true;
    return !m_pFX || m_pFX->OnDeviceReset() == gfx::Result::Ok;
}

// The counters move only if an effect was dropped, so clearing an empty shader does not disturb
// the generation. Cached names go with the effect their handles came from. Shader data is kept,
// and Created applies it to the next effect.
void Shader::Clear()
{
    if (m_pFX) {
        m_pFX.reset();
        m_Named.clear();
        ++m_nRecreations;
        ++s_nGeneration;
    }
    ClearHandles();
    m_nPasses = 0;
    m_bHandlesStale = true;
}

// Handle 0 means no parameter, which SetTexture and EndShader test for. The instance limit falls
// back to 1, a single draw, rather than to 0.
void Shader::ClearHandles()
{
    std::fill(std::begin(m_hMatrices), std::end(m_hMatrices), 0);
    std::fill(std::begin(m_hScalars), std::end(m_hScalars), 0);
    std::fill(std::begin(m_hVectors), std::end(m_hVectors), 0);
    std::fill(std::begin(m_hKnown), std::end(m_hKnown), 0);
    m_hSkeleton = m_hUnpackCoef = 0;
    m_nSkeletonBones = 0;
    m_nMaxInstances = 1;
}

// Clears first, so any failure leaves the shader without an effect instead of with its previous
// one. The serial and defines are stored even then.
bool Shader::CompileFromSource(const char* szPath, int nSerial, const ShaderDefines& defines)
{
    Clear();
    m_nSerial = nSerial;
    m_Defines = defines;
    std::string source;
    if (!ReadEffectSource(szPath, source))
        return false;
    std::vector<gfx::fx::Macro> macros;
    if (BuildShaderMacros(defines, macros) == 0) {
        ZUB_LOG_ERROR(g_dcZADShader, "Shader key \"%s\" needs more than %d macros", ShaderKeyToText(szPath, defines).c_str(),
                      kMaxShaderMacroEntries - 1);
        return false;
    }
    if (!s_pDevice)
        return false;
    ShaderInclude include;
    // The effect's own path goes on the stack before compilation, so its first includes resolve
    // next to it.
    include.Push(szPath);
    std::unique_ptr<gfx::fx::Effect> pEffect;
    std::string messages;
    const gfx::Result r = gfx::fx::CreateEffect(*s_pDevice, source.data(), source.size(), szPath, macros, &include,
                                                pEffect, messages);
    if (r != gfx::Result::Ok) {
        FormatEffectMessage(messages, szPath, defines,
                            r == gfx::Result::NotAvailable ? "Cannot load effect" : "Cannot compile effect");
        return false;
    }
    return Created(szPath, std::move(pEffect));
}

// Needs no device and leaves the current effect in place, since it only produces bytes. It does
// replace m_Defines.
bool Shader::CompileToBinary(const char* szPath, std::vector<uint8_t>& binary, const ShaderDefines& defines)
{
    binary.clear();
    std::string source;
    if (!ReadEffectSource(szPath, source))
        return false;
    m_Defines = defines;
    std::vector<gfx::fx::Macro> macros;
    if (BuildShaderMacros(defines, macros) == 0) {
        ZUB_LOG_ERROR(g_dcZADShader, "Shader key \"%s\" needs more than %d macros", ShaderKeyToText(szPath, defines).c_str(),
                      kMaxShaderMacroEntries - 1);
        return false;
    }
    ShaderInclude include;
    include.Push(szPath);
    std::string messages;
    if (!gfx::fx::Compile(source.data(), source.size(), szPath, macros, &include, binary, messages)) {
        FormatEffectMessage(messages, szPath, defines, "Cannot compile effect");
        return false;
    }
    return true;
}

std::string Shader::DriverBinaryIdentity() { return s_pDevice ? s_pDevice->ProgramBinaryIdentity() : std::string(); }

bool Shader::LoadCompiled(const char* szPath, const void* pBytes, size_t nBytes, int nSerial,
                          const ShaderDefines& defines, const gfx::fx::ProgramBinaries* pDriverBinaries)
{
    Clear();
    m_nSerial = nSerial;
    m_Defines = defines;
    if (!s_pDevice || !gfx::fx::IsBinary(pBytes, nBytes)) {
        FormatEffectMessage("not a compiled effect", szPath, defines, "Cannot load effect");
        return false;
    }
    std::unique_ptr<gfx::fx::Effect> pEffect;
    std::string messages;
    // No macros or include handler are passed: CompileToBinary used both when it made the bytes.
    // The defines are still kept in m_Defines, because BindKnownParams derives the instance layout
    // from them.
    if (gfx::fx::CreateEffect(*s_pDevice, pBytes, nBytes, szPath, {}, nullptr, pEffect, messages, pDriverBinaries) !=
        gfx::Result::Ok) {
        FormatEffectMessage(messages, szPath, defines, "Cannot load effect");
        return false;
    }
    return Created(szPath, std::move(pEffect));
}

// The effect must be in place before the rest, since both Apply and the handle lookups work
// through this shader. The pass count recorded here is what BeginShader and BeginPass check
// against.
bool Shader::Created(const char*, std::unique_ptr<gfx::fx::Effect> pEffect)
{
    m_pFX = std::move(pEffect);
    if (m_pShaderData)
        m_pShaderData->Apply(*this);
    m_nPasses = int(m_pFX->PassCount());
    BindKnownParams();
    return true;
}

// A missing parameter gives 0 without a message, while one of another class or type is logged and
// also gives 0. The element count is written only on success, with 1 for a parameter that is not
// an array, so callers should preset it.
ParamHandle Shader::FindParam(const char* szName, ParamClass cls, ParamType type, int* pnElements) const
{
    if (!m_pFX)
        return 0;
    const ParamHandle h = m_pFX->FindParam(szName);
    const gfx::fx::ParamDesc* d = m_pFX->Describe(h);
    if (!d)
        return 0;
    if (d->m_Class != cls || d->m_Type != type) {
        ZUB_LOG_ERROR(g_dcZADShader, "%d != %d || %d != %d", int(d->m_Class), int(cls), int(d->m_Type), int(type));
        return 0;
    }
    if (pnElements)
        *pnElements = d->m_nElements ? int(d->m_nElements) : 1;
    return h;
}

ParamHandle Shader::GetIntParam(const char* sz) const { return FindParam(sz, ParamClass::Scalar, ParamType::Int); }
ParamHandle Shader::GetFloatParam(const char* sz) const { return FindParam(sz, ParamClass::Scalar, ParamType::Float); }
ParamHandle Shader::GetVectorParam(const char* sz, int* pn) const
{
    return FindParam(sz, ParamClass::Vector, ParamType::Float, pn);
}
ParamHandle Shader::GetMatrixParam(const char* sz, int* pn) const
{
    return FindParam(sz, ParamClass::MatrixRows, ParamType::Float, pn);
}
ParamHandle Shader::GetTextureParam(const char* sz) const
{
    return FindParam(sz, ParamClass::Object, ParamType::Texture);
}

// Looks a name up once per effect and keeps the answer in m_Named, including 0 for a missing or
// mismatched parameter. Kinds are 0 float, 1 vector, 2 matrix and 3 int. The entry does not record
// the kind, so a name should be requested with the same one each time.
ParamHandle Shader::GetParamHandle(const char* szInternedName, int nKind)
{
    static const std::pair<ParamClass, ParamType> s_Kinds[] = {{ParamClass::Scalar, ParamType::Float},
                                                               {ParamClass::Vector, ParamType::Float},
                                                               {ParamClass::MatrixRows, ParamType::Float},
                                                               {ParamClass::Scalar, ParamType::Int}};
    if (nKind < 0 || nKind > 3 || !m_pFX || !szInternedName)
        return 0;
    auto it = m_Named.find(szInternedName);
    if (it != m_Named.end())
        return it->second;
    ParamHandle h = m_pFX->FindParam(szInternedName);
    const gfx::fx::ParamDesc* d = m_pFX->Describe(h);
    if (!d || d->m_Class != s_Kinds[nKind].first || d->m_Type != s_Kinds[nKind].second)
        h = 0;
    m_Named.emplace(szInternedName, h);
    return h;
}

int Shader::GetPassIndex(const char* szPass) const { return m_pFX ? m_pFX->FindPass(szPass) : -1; }

// Tests that the parameter exists and is an int; its value is not read.
bool Shader::HasSelfShadowPasses() const
{
    return m_pFX && m_pFX->Describe(m_pFX->FindParam("UseSelfForShadowAndZPass")) &&
           m_pFX->Describe(m_pFX->FindParam("UseSelfForShadowAndZPass"))->m_Type == ParamType::Int;
}

void Shader::BindKnownParams()
{
    ClearHandles();
    // Comes before the matrices, because the world matrix lookup below depends on m_nMaxInstances.
    // The effect's number is clamped, so a declared 0 counts as 1.
    if (const ParamHandle h = GetIntParam("InstancesSupported")) {
        int32_t n = 1;
        m_pFX->GetInt(h, n);
        m_nMaxInstances = std::clamp<int32_t>(n, 1, kMaxShaderInstances);
    }
    for (int k = 0; k < kMatrixKinds; ++k) {
        int nElements = 0;
        m_hMatrices[k] = GetMatrixParam(RenderState::GetMatrixName(k), k == kMatWorld && m_nMaxInstances > 1 ? &nElements : nullptr);
    }
    for (int k = 0; k < kScalarKinds; ++k)
        m_hScalars[k] = GetFloatParam(RenderState::GetScalarName(k));
    for (int k = 0; k < kVectorKinds; ++k)
        m_hVectors[k] = GetVectorParam(RenderState::GetVectorName(k));
    // The known names are bound in groups by type, since FindParam refuses a handle whose class or
    // type differs from the one asked for.
    for (int k : {kDiffuseMap, kNormalMap, kGlossMap, kEnvMap, kColorizationMap, kAOMap, kSIMap, kShadowMap,
                  kLinearDepthMap})
        m_hKnown[k] = GetTextureParam(kKnownNames[k]);
    m_hKnown[kUniformScale] = GetFloatParam(kKnownNames[kUniformScale]);
    for (int k : {kDiffuseRemap, kColorizationRemap, kNormalRemap, kAORemap, kGlossRemap, kSIRemap, kInstanceData})
        m_hKnown[k] = GetVectorParam(kKnownNames[k]);
    int nElements = 0;
    m_hSkeleton = GetVectorParam("Skeleton", &nElements);
    // A bone takes three vectors, so a "Skeleton" array of 180 holds 60 bones.
    m_nSkeletonBones = m_hSkeleton ? nElements / 3 : 0;
    m_hUnpackCoef = GetVectorParam("UnpackCoef");
    for (int k : {kLightPos, kLightParams, kLPos, kLColor, kLPar})
        m_hKnown[k] = GetVectorParam(kKnownNames[k]);

    const ShaderDefines& d = m_Defines;
    // Vectors per instance, with the first match deciding. A zero instance byte gives 0, and
    // either of the bits 0x30000000 gives 3 whatever else is set. Next, 0x10020 combines the
    // terrain-shaded bit 0x10000 and the ambient occlusion bit 0x20 from LoadFromPersist, so an
    // instanced terrain-shaded material gets 5. The rest get 4.
    if (d.m_nB < (1u << 24))
        m_nInstanceVectors = 0;
    else if (d.m_nA & 0x30000000u)
        m_nInstanceVectors = 3;
    else if ((d.m_nC & 1) || (d.m_nA & 0x10020u))
        m_nInstanceVectors = 5;
    else
        m_nInstanceVectors = 4;
}

gfx::Result Shader::BeginShader()
{
    if (!m_pFX)
        return gfx::Result::InvalidCall;
    uint32_t nPasses = 0;
    // Unless the config switch is on, the effect is told not to save state, so code that draws
    // afterwards should not count on EndShader to bring back earlier state.
    const uint32_t nFlags = g_SaveShaderState.m_nValue ? 0u
                                                        : uint32_t(gfx::fx::kDoNotSaveState | gfx::fx::kDoNotSaveShaderState |
                                                                   gfx::fx::kDoNotSaveSamplerState);
    const gfx::Result r = m_pFX->Begin(&nPasses, nFlags);
    if (r != gfx::Result::Ok) {
        LogDXError(r, "Shader::BeginShader failed");
        return r;
    }
    // The handles count as current again only if the effect still has the pass count seen in
    // Created. A mismatch is logged but the Ok result is returned, so the caller goes on drawing.
    if (int(nPasses) == m_nPasses)
        m_bHandlesStale = false;
    else
        ZUB_LOG_ERROR(g_dcZADShader, "Shader::BeginShader: different number of passes!");
    return r;
}

// A pass out of range is ignored, which covers the -1 GetPassIndex returns when there is no
// effect.
void Shader::BeginPass(int nPass)
{
    if (m_pFX && nPass >= 0 && nPass < m_nPasses)
        m_pFX->BeginPass(uint32_t(nPass));
}

gfx::Result Shader::CommitChanges()
{
    if (!m_pFX)
        return gfx::Result::InvalidCall;
    const gfx::Result r = m_pFX->CommitChanges();
    if (r != gfx::Result::Ok)
        LogDXError(r, "Shader::CommitChanges() failed");
    return r;
}

void Shader::EndPass()
{
    if (m_pFX)
        m_pFX->EndPass();
}

gfx::Result Shader::EndShader()
{
    if (!m_pFX)
        return gfx::Result::InvalidCall;
    // Detaches these textures so the effect does not keep them between draws; they must be set
    // again for the next one. The other known maps, such as gloss and ambient occlusion, are left
    // set.
    for (int k : {kDiffuseMap, kNormalMap, kShadowMap, kLinearDepthMap, kEnvMap})
        if (m_hKnown[k])
            m_pFX->SetTexture(m_hKnown[k], nullptr);
    const gfx::Result r = m_pFX->End();
    if (r != gfx::Result::Ok)
        LogDXError(r, "Shader::EndShader() failed");
    return r;
}

// Ignores handle 0, so the result of a failed lookup can be passed without a test.
void Shader::SetTexture(gfx::Texture* pTexture, ParamHandle h)
{
    if (m_pFX && h)
        m_pFX->SetTexture(h, pTexture);
}

// Setting the same pointer again applies it without deleting it. Different data replaces the old,
// which is deleted if the shader owns it; null just detaches. Without an effect the data waits
// until Created applies it.
void Shader::SetShaderData(IShaderData* pData)
{
    if (m_pShaderData && m_pShaderData != pData && m_pShaderData->IsOwnedByShader())
        delete m_pShaderData;
    m_pShaderData = pData;
    if (m_pFX && pData)
        pData->Apply(*this);
}

void Shader::ReapplyShaderData()
{
    if (m_pShaderData && m_pFX)
        m_pShaderData->Apply(*this);
}

} // namespace ZAD
