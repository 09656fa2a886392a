// Materials: how a surface is drawn, read from XML material files.
//
// A material holds six texture handles (diffuse, normal, gloss,
// colorization, ambient occlusion, self-illumination), the effect path and
// define record that select its shader, switches (two-sided, alpha test,
// blending, shadows, water, ...), the UV transform and its sub-materials.
// The material cache loads each file once, on the first request for its
// path. A material turns itself into shader keys on request, adding the
// per-draw variant of the caller's render flags.
//
// File: every "Material" element after the first (at any depth) starts a
// sub-material of the first; texture elements carry "Name" and "mc",
// "Property" carries the switches, "Shader"/"ShaderNoShadow" the effect.
// Other elements, and everything before the first "Material", are ignored;
// content never fails a file, only a missing or malformed one does.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ZAD/device/reResCache.h"
#include "ZAD/shaders/reShaderKey.h"
#include "ZUB/core/crRefCounted.h"
#include "ZUB/core/crXml.h"

namespace ZAD {

class Shader;

enum MaterialTexture : int { kMtDiffuse, kMtNormal, kMtGloss, kMtColorization, kMtAO, kMtSI, kMaterialTextures };

enum MaterialFlags : uint32_t {
    kMfTwoSided = 0x1,
    kMfAlphaTest = 0x2,
    kMfBlended = 0x4,
    kMfDepthWrite = 0x8,
    kMfSelfIllum = 0x10,
    kMfWater = 0x20,
    kMfTerrainShaded = 0x40,
    kMfEnvMapped = 0x80,
    kMfViewDependentOpacity = 0x100,
    kMfCastsShadow = 0x200,
    kMfReceivesShadow = 0x400,
    kMfEyeSpecular = 0x800,
    kMfSpecularPower = 0x1000,
    kMfRimLighting = 0x2000,
    kMfMaskedColorization = 0x4000,
};

// The parsed form of one material file (or sub-material).
// The most sub-materials one material file may hold. Each is a whole
// material with its textures and shader, and meshes use a few each; a file
// asking for more is refused as it is read, before it costs memory.
constexpr size_t kMaxSubMaterials = 256;

class MaterialPersist final : public ZUB::IXmlReader {
public:
    MaterialPersist() = default;
    ZUB::ErrorCategory OnElementStart(ZUB::IXmlElement* pElement) override;
    ZUB::ErrorCategory OnElementEnd(ZUB::IXmlElement*) override { return nullptr; }

    // Folder of the file followed by '/', for relative texture names.
    std::string m_BaseFolder;
    std::string m_Textures[kMaterialTextures];
    int m_Mc[kMaterialTextures] = {};
    std::vector<std::unique_ptr<MaterialPersist>> m_Subs;
    std::string m_Shader;
    int m_nTwoSided = 0, m_nOpacity = 100, m_nViewDependentOpacity = 0, m_nSelfIllum = 0, m_nWind = 0;
    int m_nNumInstances = 1, m_nTerrainShaded = 0, m_nCastShadow = 0, m_nReceiveShadow = 0, m_nWater = 0;
    int m_nAlphaTest = 0, m_nDepthWrite = 1, m_nEnvMapped = 0;
    float m_fUOffset = 0.0f, m_fVOffset = 0.0f, m_fUSize = 1.0f, m_fVSize = 1.0f;
    int m_nBlendMode = 0, m_nTexScrollTime = 0;
    bool m_bDtmDisable = false;
    int m_nCompression = 0, m_nEyeSpecular = 0, m_nSpecularPower = 0, m_nRimLighting = 0, m_nMaskedCM = 0;

private:
    MaterialPersist* m_pCurrent = nullptr;
};

// Reads the file into the persist; false when it is missing or malformed.
bool LoadMaterialFile(const char* szPath, MaterialPersist& persist);

class Material : public ZUB::CRefCounted {
public:
    Material() = default;
    ~Material() override { Clear(); }
    // A copy borrows the other's texture handles: it takes no reference on
    // them and so releases none when cleared (the handles stay the
    // original's, which loaded them).
    Material(const Material& other) : ZUB::CRefCounted() { *this = other; }
    Material& operator=(const Material& other);

    void Clear();
    void LoadFromPersist(const MaterialPersist& persist, const char* szPath);

    // The shader for a draw with these render flags, without the instance
    // count; null when it does not exist and cannot be made here.
    Shader* GetShader(uint32_t nRenderFlags);
    // False for a material without an instance count or with colorization.
    bool GetInstancedShader(uint32_t nRenderFlags, Shader*& pOut);

    bool HasShader() const { return *m_ShaderPath.c_str() != 0; }
    void SetShader(const char* szPath, const ShaderDefines& defines);
    void SetDiffuseTexture(int nHandle) { m_Textures[kMtDiffuse] = nHandle; }
    void DisableInstancing();
    void GetUVTransform(float& u, float& v, float& us, float& vs) const
    {
        u = m_fUOffset, v = m_fVOffset, us = m_fUSize, vs = m_fVSize;
    }

    int GetTexture(int nIndex) const { return m_Textures[nIndex]; }
    const ZUB::InternedStr& GetShaderPath() const { return m_ShaderPath; }
    const ShaderDefines& GetDefines() const { return m_Defines; }
    uint32_t GetFlags() const { return m_nFlags; }
    int GetOpacity() const { return m_nOpacity; }
    int GetInstanceCount() const { return m_nInstances; }
    int GetBlendMode() const { return m_nBlendMode; }
    int GetTexScrollTime() const { return m_nTexScrollTime; }
    int GetWind() const { return m_nWind; }
    bool IsNoStreaming() const { return m_bNoStreaming; }
    int GetSubMaterialCount() const { return int(m_Subs.size()); }
    Material& GetSubMaterial(int i) { return *m_Subs[size_t(i)]; }
    float GetPriorityScale() const { return m_fPriorityScale; }
    void SetPriorityScale(float f) { m_fPriorityScale = f; }

private:
    int m_Textures[kMaterialTextures] = {-1, -1, -1, -1, -1, -1};
    ZUB::InternedStr m_ShaderPath;
    ShaderDefines m_Defines;
    uint32_t m_nFlags = kMfAlphaTest | kMfDepthWrite;
    int m_nOpacity = 100;
    int m_nInstances = 1;
    int m_nBlendMode = 0;
    int m_nTexScrollTime = 0;
    int m_nWind = 0;
    float m_fUOffset = 0.0f, m_fVOffset = 0.0f, m_fUSize = 1.0f, m_fVSize = 1.0f;
    bool m_bNoStreaming = false;
    // False for a copy: its handles are borrowed.
    bool m_bOwnsTextures = true;
    std::vector<std::unique_ptr<Material>> m_Subs;
    float m_fPriorityScale = 1.0f;
};

class MaterialCache final : public ResCache<const char*, ZUB::RCPtr<Material>, bool> {
public:
    MaterialCache();
    ~MaterialCache() { Clear(); }

    bool CreateObject(const char* const& szPath, ZUB::RCPtr<Material>& value, bool bArg) override;
    int32_t GetObjectRefCount(const ZUB::RCPtr<Material>& value) override
    {
        return value ? value->GetRefCount() : 0;
    }

    // Null when the file cannot be loaded.
    ZUB::RCPtr<Material> GetMaterial(const char* szPath);
    ZUB::RCPtr<Material> GetMaterialRaw(const char* szPath);
};

// The engine's material cache (null before start-up and after shutdown).
MaterialCache* GetMaterialCache();
void SetMaterialCache(MaterialCache* pCache);

} // namespace ZAD
