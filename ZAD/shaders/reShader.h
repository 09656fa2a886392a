// ZAD/shaders: effects and what drives them - shaders, their define keys,
// the shader cache and materials. It uses ZAD/textures, ZAD/device and
// ZAD/config. Start with the shader cache (reShaderCache.h), which finds
// and builds effects, then this header, then reMaterial.h.
//
// Shaders: one compiled effect with what the renderer needs to drive it.
//
// A Shader owns a gfx::fx::Effect built from an effect file and a define
// record (reShaderKey.h), either compiled from source (through the include
// handler below) or loaded from a stored compiled binary. At every load it
// resolves the handles of the parameter names the engine knows (the
// render-state kinds, material textures and remaps, instancing, skinning
// and light inputs), each accepted only with the expected class and type;
// per-draw binding (reShaderBinding.cpp) then never looks a name up.
//
// Shaders are made and owned by the shader cache (reShaderCache.h); a
// reload or a retry with the fallback effect loads into the same object,
// so every holder keeps a valid pointer. After a release of the effect or
// a device reset the handles-stale flag stays set until the next
// BeginShader; modules keeping their own handles look them up again then.
//
// Messages go to the "ZAD_Shader" channel: "Cannot compile effect",
// "Cannot load effect", "Shader warning" (headline, effect path, define
// text, the compiler's text), "Shader '%s' has too big source!", and
// "%d != %d || %d != %d" for a parameter of the wrong class or type.
//
// Threads: the render-device thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Gfx/Fx/gfxFx.h"
#include "ZAD/device/reRenderDevice.h"
#include "ZAD/device/reRenderState.h"
#include "ZAD/shaders/reShaderKey.h"
#include "ZUB/core/crDebug.h"
#include "ZUB/core/crRefCounted.h"

namespace ZAD {

class Shader;
class Material;
using ParamHandle = gfx::fx::Handle; // 0: none

extern ZUB::DebugCategory g_dcZADShader; // "ZAD_Shader"

// Largest instance batch and the per-instance parameter records it keeps.
constexpr int kMaxShaderInstances = 32;
constexpr int kMaxInstanceRecords = 4;
constexpr int kMaxPointLights = 8;

// A per-object block of constants attached to a shader.
class IShaderData {
public:
    virtual ~IShaderData() = default;
    // Looks the block's own parameter names up on the shader and keeps the
    // handles; called on attaching and after every (re)load of the effect.
    virtual void Apply(Shader& shader) = 0;
    virtual bool IsOwnedByShader() const { return false; }
};

// Include handler over a stack of folders: includes resolve relative to
// the folder of the file that includes them. Files are read through the
// engine's file system.
class ShaderInclude : public gfx::fx::IncludeHandler {
public:
    // The new top: the current top plus the folder part of the path.
    void Push(const std::string& path);
    bool Open(const std::string& name, std::string& text, std::string& shown) override;
    void Close() override;

private:
    std::vector<std::string> m_Folders;
};

// Reads an effect file whole: false with the file system's error category
// in *pError when it cannot be read; a file over 65536 bytes logs "Shader
// '%s' has too big source!" and gives an empty source (the compile then
// fails).
bool ReadEffectSource(const char* szPath, std::string& source, const char** pError = nullptr);

// One entry of a render operation's named-parameter list: the value(s),
// their type (0 float, 1 vector, 2 matrix, 3 int), the count and one handle
// per pass.
struct NamedShaderParam {
    const void* m_pData = nullptr;
    int m_nType = 0;
    int m_nCount = 1;
    const ParamHandle* m_pHandles = nullptr;
    int m_nPasses = 0;

    ParamHandle Handle(int nPass) const { return nPass >= 0 && nPass < m_nPasses && m_pHandles ? m_pHandles[nPass] : 0; }
};

class Shader : public DeviceLostRestorer, public ZUB::CRefCounted {
public:
    Shader();
    ~Shader() override;

    // Device loss and reset.
    void OnDeviceLost() override;
    bool OnDeviceReset(uint32_t nKindBit) override;

    // Loading (the shader cache) -------------------------------------------------------
    bool CompileFromSource(const char* szPath, int nSerial, const ShaderDefines& defines);
    // Compiles to the binary without making an effect; stores the record.
    bool CompileToBinary(const char* szPath, std::vector<uint8_t>& binary, const ShaderDefines& defines);
    // pDriverBinaries: the driver's binaries of the effect's programs, tried
    // before compiling their texts.
    bool LoadCompiled(const char* szPath, const void* pBytes, size_t nBytes, int nSerial, const ShaderDefines& defines,
                      const gfx::fx::ProgramBinaries* pDriverBinaries = nullptr);
    // The driver's binaries of the loaded effect's programs; false when the
    // driver keeps none.
    bool GetDriverBinaries(gfx::fx::ProgramBinaries& out) const { return m_pFX && m_pFX->GetProgramBinaries(out); }
    // True when every program of the loaded effect came from a driver binary.
    bool MadeFromDriverBinaries() const { return m_pFX && m_pFX->AllFromBinaries(); }
    // The module device's identity for driver binaries; empty when it keeps
    // none (or there is no device).
    static std::string DriverBinaryIdentity();
    // Releases the effect; the handles become stale.
    void Clear();
    bool HasSelfShadowPasses() const;
    void SetShadowVariant(Shader* pVariant) { m_pShadowVariant = pVariant; }
    void SetDepthVariant(Shader* pVariant) { m_pDepthVariant = pVariant; }
    Shader* GetShadowVariant() const { return m_pShadowVariant.Get(); }
    Shader* GetDepthVariant() const { return m_pDepthVariant.Get(); }

    // Parameters ----------------------------------------------------------------------
    // The handle of a parameter of that class and type; 0 when absent or of
    // another class or type (logged). pnElements gets the element count (1
    // for a parameter that is no array).
    ParamHandle FindParam(const char* szName, gfx::fx::ParamClass cls, gfx::fx::ParamType type,
                          int* pnElements = nullptr) const;
    ParamHandle GetIntParam(const char* szName) const;
    ParamHandle GetFloatParam(const char* szName) const;
    ParamHandle GetVectorParam(const char* szName, int* pnElements = nullptr) const;
    ParamHandle GetMatrixParam(const char* szName, int* pnElements = nullptr) const;
    ParamHandle GetTextureParam(const char* szName) const;
    // By interned name and kind (0 float, 1 vector, 2 matrix, 3 int), cached
    // per name until the effect is released; no message for a mismatch.
    ParamHandle GetParamHandle(const char* szInternedName, int nKind);
    int GetPassIndex(const char* szPass) const;

    // Drawing --------------------------------------------------------------------------
    gfx::Result BeginShader();
    void BeginPass(int nPass);
    gfx::Result CommitChanges();
    void EndPass();
    gfx::Result EndShader();
    void SetTexture(gfx::Texture* pTexture, ParamHandle h);
    void SetShaderData(IShaderData* pData);
    void ReapplyShaderData();

    // Binding (reShaderBinding.cpp) -------------------------------------------------------
    gfx::Result SetSceneParams();
    gfx::Result SetObjectParams(const gfx::Mat4& world, const Material* pMaterial, const NamedShaderParam* pParams,
                                int nParams, int nDiffuseVariant, int nPass);
    gfx::Result SetMaterialParams(int nDiffuseVariant, const Material* pMaterial, int nInstanceValue);
    void SetTexRemap(const Material* pMaterial, int nTexture, ParamHandle hTexture, ParamHandle hRemap);
    // Up to kMaxPointLights; more are cut.
    void SetPointLights(const gfx::Vec4* pPositions, const gfx::Vec4* pParams, int nCount);
    // Bones beyond the skeleton capacity are cut.
    void SetSkeleton(const gfx::Vec4* pBones, int nBones);
    void SetUnpackCoef(const gfx::Vec4& v);
    void AddInstance(const gfx::Mat4& world, const NamedShaderParam* pParams, int nParams, int nPass);
    void FlushInstances();

    // The substitute textures of the diffuse variants (texture handles).
    static void SetGlobalTextures(int nDisabled, int nBlack, int nRed, int nGreen);
    static int GetDisabledTexture();

    // State ----------------------------------------------------------------------------
    static void InitModule(gfx::Device* pDevice);
    static gfx::Device* GetModuleDevice();
    // Bumped whenever a loaded effect is released anywhere.
    static uint32_t GetGeneration();
    gfx::fx::Effect* GetEffect() const { return m_pFX.get(); }
    int GetPassCount() const { return m_nPasses; }
    int GetMaxInstances() const { return m_nMaxInstances; }
    int GetSkeletonCapacity() const { return m_nSkeletonBones; }
    int GetInstanceVectorCount() const { return m_nInstanceVectors; }
    const ShaderDefines& GetDefines() const { return m_Defines; }
    int GetSerial() const { return m_nSerial; }
    int GetRecreationCount() const { return m_nRecreations; }
    bool AreHandlesStale() const { return m_bHandlesStale; }
    bool IsFallback() const { return m_bIsFallback; }
    void SetIsFallback(bool b) { m_bIsFallback = b; }
    const ZUB::InternedStr& GetRequestedName() const { return m_RequestedName; }
    void SetRequestedName(const ZUB::InternedStr& s) { m_RequestedName = s; }
    const ZUB::InternedStr& GetFallbackName() const { return m_FallbackName; }
    void SetFallbackName(const ZUB::InternedStr& s) { m_FallbackName = s; }
    IShaderData* GetShaderData() const { return m_pShaderData; }

    // Known-parameter handles (tests and the binding).
    ParamHandle MatrixHandle(int nKind) const { return m_hMatrices[nKind]; }
    ParamHandle ScalarHandle(int nKind) const { return m_hScalars[nKind]; }
    ParamHandle VectorHandle(int nKind) const { return m_hVectors[nKind]; }

private:
    enum Known {
        kDiffuseMap,
        kDiffuseRemap,
        kNormalMap,
        kNormalRemap,
        kGlossMap,
        kGlossRemap,
        kColorizationMap,
        kColorizationRemap,
        kAOMap,
        kAORemap,
        kSIMap,
        kSIRemap,
        kInstanceData,
        kShadowMap,
        kLinearDepthMap,
        kUniformScale,
        kEnvMap,
        kLightPos,
        kLightParams,
        kLPos,
        kLColor,
        kLPar,
        kKnownCount
    };

    bool Created(const char* szPath, std::unique_ptr<gfx::fx::Effect> pEffect);
    void BindKnownParams();
    void ClearHandles();

    std::unique_ptr<gfx::fx::Effect> m_pFX;
    int m_nPasses = 0;
    int m_nMaxInstances = 1;
    ZUB::InternedStr m_RequestedName;
    ZUB::InternedStr m_FallbackName;
    ParamHandle m_hMatrices[kMatrixKinds] = {};
    ParamHandle m_hScalars[kScalarKinds] = {};
    ParamHandle m_hVectors[kVectorKinds] = {};
    ParamHandle m_hKnown[kKnownCount] = {};
    std::map<const char*, ParamHandle> m_Named;
    ParamHandle m_hSkeleton = 0;
    ParamHandle m_hUnpackCoef = 0;
    int m_nSkeletonBones = 0;
    ShaderDefines m_Defines;
    int m_nSerial = 0;
    ZUB::RCPtr<Shader> m_pShadowVariant;
    ZUB::RCPtr<Shader> m_pDepthVariant;
    bool m_bHandlesStale = false;
    int m_nRecreations = 0;
    int m_nInstanceVectors = 0;
    IShaderData* m_pShaderData = nullptr;
    bool m_bIsFallback = false;
};

// Effect compile messages: logs "%s:\n    %s%s\n    %s" (headline, effect
// path, define text, compiler text) on the "ZAD_Shader" channel and
// returns the text.
std::string FormatEffectMessage(const std::string& errors, const char* szPath, const ShaderDefines& defines,
                                const char* szHeadline);

// The block every binding reads (set once by the engine).
void SetCurrentRenderState(RenderState* pState);
RenderState* GetCurrentRenderState();

} // namespace ZAD
