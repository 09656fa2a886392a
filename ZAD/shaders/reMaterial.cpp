// Materials and the material cache (see reMaterial.h).
#include "ZAD/shaders/reMaterial.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "ZAD/device/crLog.h"
#include "ZAD/config/reConfigVars.h"
#include "ZAD/device/reDeviceInfo.h"
#include "ZAD/device/reRenderDevice.h"
#include "ZAD/shaders/reShaderCache.h"
#include "ZAD/device/reTextureSource.h"
#include "ZUB/fs/fsEnginePath.h"
#include "ZUB/fs/fsUtil.h"

namespace ZAD {

namespace {

// Turns XML material files into materials, and materials into shader requests. The XML parser
// feeds elements to a MaterialPersist, which gathers texture paths, switches and a flat list of
// sub-materials. Material::LoadFromPersist then loads the textures and folds the switches into
// flags and define bits. GetShader and GetInstancedShader add the variant of the caller's render
// flags to those bits and ask the shader cache. The material cache runs the parsing and loading
// steps in CreateObject, and the global pointer here is how other code reaches that cache.
MaterialCache* g_pMaterialCache = nullptr;

struct Names {
    ZUB::InternedStr m_Material{"Material"}, m_Property{"Property"}, m_Shader{"Shader"},
        m_ShaderNoShadow{"ShaderNoShadow"}, m_Name{"Name"}, m_Mc{"mc"};
    // In the order the texture elements are tried; the index is the slot.
    ZUB::InternedStr m_Textures[kMaterialTextures] = {
        ZUB::InternedStr("DiffuseMap"), ZUB::InternedStr("NormalMap"), ZUB::InternedStr("CMaskMap"),
        ZUB::InternedStr("ColorizationMap"), ZUB::InternedStr("AmbientOcclusionMap"), ZUB::InternedStr("SIMap")};
};
// Built on the first call rather than during static initialisation, then shared by later calls, so
// the names are interned once and not for each element parsed.
const Names& N()
{
    static const Names s_Names;
    return s_Names;
}

void MissingName(ZUB::IXmlElement* pElement)
{
    ZUB_LOG_ERROR(ZUB::g_dcDebug, "Missing 'Name' attribute in the <'%s'> tag!", pElement->GetName());
}

} // namespace

// Routes one opening tag to the material that started last. Closing tags do nothing, so m_pCurrent
// stays on a sub-material after its element ends, and a "Property" that follows still goes to that
// sub-material. Returning null lets parsing go on.
ZUB::ErrorCategory MaterialPersist::OnElementStart(ZUB::IXmlElement* e)
{
    const ZUB::InternedStr name = e->GetNameID();
    const Names& n = N();
    if (name == n.m_Material) {
        if (!m_pCurrent) {
            m_pCurrent = this;
        } else {
            // Checked before the push, so sub-material 256 is accepted and number 257 returns the
            // error.
            if (m_Subs.size() >= kMaxSubMaterials)
                return ZUB::SetError(ZUB::g_szXmlError, "a material holds more than %zu sub-materials",
                                     kMaxSubMaterials);
            // Sub-materials go into the list of this root object, not of m_pCurrent, so the result
            // is one level deep however the file nests them. The folder is copied because each
            // sub-material resolves its own relative texture names.
            m_Subs.push_back(std::make_unique<MaterialPersist>());
            m_Subs.back()->m_BaseFolder = m_BaseFolder;
            m_pCurrent = m_Subs.back().get();
        }
        return nullptr;
    }
    MaterialPersist* p = m_pCurrent;
    if (!p)
        return nullptr;
    for (int i = 0; i < kMaterialTextures; ++i) {
        if (name != n.m_Textures[i])
            continue;
        const char* szName = e->GetAttribute(n.m_Name);
        if (!szName) {
            MissingName(e);
            p->m_Textures[i].clear();
        } else {
            // A leading '/' names the texture from the root, anything else
            // from the material's folder; either way it stays inside the
            // game's folders (a refused name is logged and leaves the slot
            // empty).
            std::string path = szName[0] == '/' ? std::string(szName + 1) : m_BaseFolder + szName;
            if (ZUB::CheckEnginePath(std::string_view(path)))
                path.clear();
            p->m_Textures[i] = std::move(path);
        }
        // Without "mc" the value stays as it was, 0 by default. A value of 3 is stored as 1;
        // LoadFromPersist uses it to choose between two define bits for the same texture.
        if (e->GetAttribute(n.m_Mc))
            p->m_Mc[i] = std::clamp(e->GetAttributeInt(n.m_Mc), 0, 1);
        return nullptr;
    }
    if (name == n.m_Property) {
        struct IntAttr {
            const char* m_szName;
            int MaterialPersist::*m_pField;
        };
        static const IntAttr s_Ints[] = {
            {"TwoSided", &MaterialPersist::m_nTwoSided},
            {"TexScrollTime", &MaterialPersist::m_nTexScrollTime},
            {"Opacity", &MaterialPersist::m_nOpacity},
            {"SelfIllum", &MaterialPersist::m_nSelfIllum},
            {"Wind", &MaterialPersist::m_nWind},
            {"NumInstances", &MaterialPersist::m_nNumInstances},
            {"TerrainShaded", &MaterialPersist::m_nTerrainShaded},
            {"CastShadow", &MaterialPersist::m_nCastShadow},
            {"ReceiveShadow", &MaterialPersist::m_nReceiveShadow},
            {"Water", &MaterialPersist::m_nWater},
            {"AlphaTest", &MaterialPersist::m_nAlphaTest},
            {"DepthWrite", &MaterialPersist::m_nDepthWrite},
            {"ViewDependentOpacity", &MaterialPersist::m_nViewDependentOpacity},
            {"EnvMapped", &MaterialPersist::m_nEnvMapped},
            {"EyeSpecular", &MaterialPersist::m_nEyeSpecular},
            {"SpecularPower", &MaterialPersist::m_nSpecularPower},
            {"RimLighting", &MaterialPersist::m_nRimLighting},
            {"MaskedCM", &MaterialPersist::m_nMaskedCM},
        };
        // An absent attribute keeps the field's default, such as 100 for Opacity and 1 for
        // DepthWrite. Values are not range-checked here, and text that is not a number reads as 0.
        for (const IntAttr& a : s_Ints)
            if (const char* sz = e->GetAttribute(ZUB::InternedStr(a.m_szName)))
                p->*a.m_pField = std::atoi(sz);
        struct FloatAttr {
            const char* m_szName;
            float MaterialPersist::*m_pField;
        };
        static const FloatAttr s_Floats[] = {{"UOffset", &MaterialPersist::m_fUOffset},
                                             {"VOffset", &MaterialPersist::m_fVOffset},
                                             {"USize", &MaterialPersist::m_fUSize},
                                             {"VSize", &MaterialPersist::m_fVSize}};
        for (const FloatAttr& a : s_Floats) {
            const ZUB::InternedStr attr(a.m_szName);
            if (e->GetAttribute(attr))
                p->*a.m_pField = e->GetAttributeFloat(attr);
        }
        if (const char* sz = e->GetAttribute(ZUB::InternedStr("DtmDisable")))
            p->m_bDtmDisable = std::atoi(sz) != 0;
        // The mode is the position in the list plus one, so "Blend" is 1 and "2pass" is 4. An
        // unknown word gives 0, even if an earlier "Property" had set a mode.
        if (const char* sz = e->GetAttribute(ZUB::InternedStr("AlphaBlend"))) {
            static const char* const s_Modes[] = {"Blend", "Additive", "Premultiplied", "2pass"};
            p->m_nBlendMode = 0;
            for (int i = 0; i < 4; ++i)
                if (std::strcmp(sz, s_Modes[i]) == 0)
                    p->m_nBlendMode = i + 1;
        }
        // Any value but 0 makes LoadFromPersist mark the material as not streaming, the same
        // effect "DtmDisable" has.
        if (const char* sz = e->GetAttribute(ZUB::InternedStr("Compression")))
            p->m_nCompression = std::strcmp(sz, "argb") == 0 ? 1 : (std::strcmp(sz, "dxt3") == 0 ? 2 : 0);
        return nullptr;
    }
    // Both elements write the same field, so the last accepted name wins. A name that
    // CheckEnginePath refuses leaves the earlier one in place.
    if (name == n.m_Shader || name == n.m_ShaderNoShadow) {
        if (const char* sz = e->GetAttribute(n.m_Name)) {
            if (!ZUB::CheckEnginePath(sz))
                p->m_Shader = sz;
        } else {
            MissingName(e);
        }
    }
    return nullptr;
}

bool LoadMaterialFile(const char* szPath, MaterialPersist& persist)
{
    if (!szPath || !ZUB::FS::Exists(szPath))
        return false;
    ZUB::RCPtr<ZUB::IBlock> pBlock;
    if (ZUB::FS::Open(pBlock, szPath, ZUB::FS::ofRead | ZUB::FS::ofShareRead))
        return false;
    std::string folder, name;
    ZUB::FS::SplitPath(szPath, folder, name);
    // Must be set before Parse, because texture names are joined to it as their elements arrive. A
    // folder "a/b" becomes "a/b/"; with no folder the prefix is empty, so names are not given a
    // leading slash.
    persist.m_BaseFolder = folder.empty() ? std::string() : folder + "/";
    ZUB::RCPtr<ZUB::IXmlParser> pParser;
    ZUB::CreateXmlParser(pParser);
    return pParser->Parse(pBlock, &persist) == nullptr;
}

// Clear comes first, while m_bOwnsTextures still describes the handles held, so owned textures are
// released before they are overwritten. Only then is the flag set to false for the borrowed ones.
// Sub-materials are copied in depth through the copy constructor and borrow their handles too.
Material& Material::operator=(const Material& o)
{
    if (this == &o)
        return *this;
    Clear();
    std::copy(std::begin(o.m_Textures), std::end(o.m_Textures), m_Textures);
    m_bOwnsTextures = false;
    m_ShaderPath = o.m_ShaderPath;
    m_Defines = o.m_Defines;
    m_nInstances = o.m_nInstances;
    m_nBlendMode = o.m_nBlendMode;
    m_nTexScrollTime = o.m_nTexScrollTime;
    m_nOpacity = o.m_nOpacity;
    m_nFlags = o.m_nFlags;
    m_nWind = o.m_nWind;
    m_fUOffset = o.m_fUOffset, m_fVOffset = o.m_fVOffset, m_fUSize = o.m_fUSize, m_fVSize = o.m_fVSize;
    m_bNoStreaming = o.m_bNoStreaming;
    // A copy streams its textures as the original does.
    m_fPriorityScale = o.m_fPriorityScale;
    for (const auto& sub : o.m_Subs)
        m_Subs.push_back(std::make_unique<Material>(*sub));
    return *this;
}

// Resets handles, defines and sub-materials, but keeps the shader path, flags, opacity and UV
// transform. Ownership returns to true only after the loop, which still needs the old value to
// decide whether to release.
void Material::Clear()
{
    ITextureSource& textures = GetTextureSource();
    for (int& h : m_Textures) {
        if (h != -1 && m_bOwnsTextures)
            textures.ReleaseTexture(h);
        h = -1;
    }
    m_bOwnsTextures = true;
    m_Defines = ShaderDefines();
    m_Subs.clear();
}

// Loads the textures first, because the define bits depend on which handles are present, then adds
// switches, instance count and blend mode, and last builds the sub-materials by recursion. An
// empty shader name leaves m_ShaderPath unchanged.
void Material::LoadFromPersist(const MaterialPersist& p, const char* szPath)
{
    // Borrowed handles are forgotten: what is loaded here is this
    // material's own.
    if (!m_bOwnsTextures)
        std::fill(std::begin(m_Textures), std::end(m_Textures), -1);
    m_bOwnsTextures = true;
    m_bNoStreaming = p.m_nCompression != 0 || p.m_bDtmDisable;
    m_Defines = ShaderDefines();
    std::string extra;
    ITextureSource& textures = GetTextureSource();
    const int nKind = m_bNoStreaming ? 0 : 1;
    for (int i = 0; i < kMaterialTextures; ++i) {
        // In a fresh material the skipped slot keeps its -1, so neither gloss define is set below.
        if (i == kMtGloss && g_ForceGlossMapsOff.m_nValue)
            continue;
        m_Textures[i] = p.m_Textures[i].empty() ? -1 : textures.LoadTexture(nKind, p.m_Textures[i].c_str());
    }
    uint32_t& a = m_Defines.m_nA;
    uint32_t& b = m_Defines.m_nB;
    // The bits follow the handles, not the file's text, so a slot holding -1 adds no define. Where
    // a texture has two bits, "mc" selects one: a normal map gives 0x2 for 0 and 0x4 for 1.
    if (m_Textures[kMtDiffuse] != -1)
        a |= 0x1;
    if (m_Textures[kMtNormal] != -1)
        a |= p.m_Mc[kMtNormal] == 1 ? 0x4 : 0x2;
    if (m_Textures[kMtGloss] != -1)
        a |= p.m_Mc[kMtGloss] == 1 ? 0x10 : 0x8;
    if (m_Textures[kMtColorization] != -1)
        a |= 0x400;
    if (m_Textures[kMtAO] != -1)
        a |= p.m_Mc[kMtAO] == 1 ? 0x40 : 0x20;
    if (m_Textures[kMtSI] != -1)
        a |= p.m_Mc[kMtSI] == 1 ? 0x100 : 0x80;

    uint32_t f = 0;
    struct Switch {
        int m_nValue;
        uint32_t m_nFlag;
        uint32_t m_nDefine;
    };
    // Any nonzero value counts as on. A define of 0 means the row changes only the material flags:
    // TwoSided leaves m_nA alone, while SelfIllum also adds 0x20000 to it.
    const Switch switches[] = {
        {p.m_nTwoSided, kMfTwoSided, 0},
        {p.m_nWater, kMfWater, 0},
        {p.m_nAlphaTest, kMfAlphaTest, 0},
        {p.m_nDepthWrite, kMfDepthWrite, 0},
        {p.m_nCastShadow, kMfCastsShadow, 0},
        {p.m_nReceiveShadow, kMfReceivesShadow, 0},
        {p.m_nSelfIllum, kMfSelfIllum, 0x20000},
        {p.m_nViewDependentOpacity, kMfViewDependentOpacity, 0x4000},
        {p.m_nEyeSpecular, kMfEyeSpecular, 0x1000},
        {p.m_nSpecularPower, kMfSpecularPower, 0x800},
        {p.m_nRimLighting, kMfRimLighting, 0x2000},
        {p.m_nTerrainShaded, kMfTerrainShaded, 0x10000},
        {p.m_nEnvMapped, kMfEnvMapped, 0x200},
        {p.m_nMaskedCM, kMfMaskedColorization, 0},
    };
    for (const Switch& s : switches)
        if (s.m_nValue) {
            f |= s.m_nFlag;
            a |= s.m_nDefine;
        }
    if (p.m_nMaskedCM)
        extra += "|MASKED_CM";
    m_nWind = p.m_nWind;
    if (m_nWind)
        b |= 0x40;
    m_fUOffset = p.m_fUOffset, m_fVOffset = p.m_fVOffset, m_fUSize = p.m_fUSize, m_fVSize = p.m_fVSize;
    // The instance count fits the MAX_INST field (1..256) and the engine's
    // limit.
    m_nInstances = std::clamp(p.m_nNumInstances, 1, std::clamp(GetMaxInstanceCount(), 1, 256));
    // The top byte holds the count minus one, so 256 still fits. A count of 16 gives 0x0F000000,
    // and a count of 1 leaves the byte zero, which GetInstancedShader takes as not instanced.
    if (m_nInstances > 1)
        b |= uint32_t(m_nInstances - 1) << 24;
    m_nBlendMode = p.m_nBlendMode;
    // Modes 1 to 3 land in the top two bits of m_nA. Mode 4 sets no bit and, by the test below,
    // does not get kMfBlended either.
    static const uint32_t s_BlendBits[] = {0, 0x40000000u, 0x80000000u, 0xC0000000u, 0};
    a |= s_BlendBits[std::clamp(m_nBlendMode, 0, 4)];
    m_nTexScrollTime = p.m_nTexScrollTime;
    m_nOpacity = p.m_nOpacity;
    if (m_nBlendMode >= 1 && m_nBlendMode <= 3)
        f |= kMfBlended;
    m_nFlags = f;
    m_Subs.clear();
    for (const auto& sub : p.m_Subs) {
        m_Subs.push_back(std::make_unique<Material>());
        m_Subs.back()->LoadFromPersist(*sub, szPath);
    }
    if (!extra.empty())
        m_Defines.m_ExtraFlags = ZUB::InternedStr(extra.c_str());
    if (!p.m_Shader.empty())
        m_ShaderPath = ZUB::InternedStr(p.m_Shader.c_str());
}

// Works on a copy of the defines, so the render-flag variant never sticks to the material. The
// instance byte is cleared, which gives even an instanced material its single-draw shader.
Shader* Material::GetShader(uint32_t nRenderFlags)
{
    IShaderCache* pCache = GetShaderCache();
    if (!pCache)
        return nullptr;
    ShaderDefines d = m_Defines;
    d.m_nC = RenderFlagsToVariant(nRenderFlags);
    d.m_nB &= 0x00FFFFFFu;
    ZUB::RCPtr<Shader> shader;
    pCache->GetShader(shader, m_ShaderPath.c_str(), d, RenderDevice::IsDeviceThread());
    return shader.Get(); // the cache keeps it alive
}

// The result says whether instancing applies, not whether a shader was found: without a shader
// cache it returns true with pOut null, so callers must test both.
bool Material::GetInstancedShader(uint32_t nRenderFlags, Shader*& pOut)
{
    pOut = nullptr;
    // Any bit in the top byte makes m_nB at least 1 << 24, so this tests for a count above 1.
    // 0x400 is the bit LoadFromPersist sets for a colorization map.
    if (m_Defines.m_nB < (1u << 24) || (m_Defines.m_nA & 0x400))
        return false;
    IShaderCache* pCache = GetShaderCache();
    if (!pCache)
        return true;
    ShaderDefines d = m_Defines;
    d.m_nC = RenderFlagsToVariant(nRenderFlags);
    ZUB::RCPtr<Shader> shader;
    pCache->GetShader(shader, m_ShaderPath.c_str(), d, RenderDevice::IsDeviceThread());
    pOut = shader.Get();
    return true;
}

// Defines are added to those already present and none are cleared. Only m_nA and m_nB are taken
// from the argument. A null path becomes empty, after which HasShader is false.
void Material::SetShader(const char* szPath, const ShaderDefines& defines)
{
    m_ShaderPath = ZUB::InternedStr(szPath ? szPath : "");
    m_Defines.m_nA |= defines.m_nA;
    m_Defines.m_nB |= defines.m_nB;
}

// The count lives both in m_nInstances and in the top byte of m_nB; both are reset together so
// that they agree.
void Material::DisableInstancing()
{
    m_Defines.m_nB &= 0x00FFFFFFu;
    m_nInstances = 1;
}

MaterialCache::MaterialCache() : ResCache(&g_dcZAD) {}

// Assigns value only once the file has parsed and the material is built, so a false result leaves
// it untouched.
bool MaterialCache::CreateObject(const char* const& szPath, ZUB::RCPtr<Material>& value, bool)
{
    MaterialPersist persist;
    if (!LoadMaterialFile(szPath, persist))
        return false;
    ZUB::RCPtr<Material> m(new Material());
    m->LoadFromPersist(persist, szPath);
    value = m;
    return true;
}

ZUB::RCPtr<Material> MaterialCache::GetMaterial(const char* szPath)
{
    ZUB::RCPtr<Material> out;
    Get(szPath, out, true, true);
    return out;
}

ZUB::RCPtr<Material> MaterialCache::GetMaterialRaw(const char* szPath)
{
    ZUB::RCPtr<Material> out;
    Get(szPath, out, true, false);
    return out;
}

MaterialCache* GetMaterialCache() { return g_pMaterialCache; }
// Stores the pointer only; a cache set earlier is not deleted, so its lifetime is the caller's
// business.
void SetMaterialCache(MaterialCache* pCache) { g_pMaterialCache = pCache; }

} // namespace ZAD
