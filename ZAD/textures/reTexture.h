// ZAD/textures: textures by handle - loading, DDS reading, atlases,
// streamed (dynamic) textures and textures made at run time. It uses
// ZAD/device and ZAD/config. Start here; reTexture_ll.h is the loader
// beneath, txDynamicTextures.h the streaming.
//
// The renderer's texture front end. Every part of the program refers to a
// texture by a handle obtained from its name: the index of a record of the
// low-level loader (reTexture_ll.h), -1 for none. Records are only
// appended, so a handle lives as long as the manager; releasing one drops
// only its texture, which the next use loads again.
//
// The manager picks what stands for a handle: a streamed DDS texture from
// the dynamic texture manager while streaming is on, the record's own
// texture (loaded whole on first use), the atlas image of a texture that
// exists only inside an atlas, the fallback atlas image of an asynchronous
// texture still loading, and the error texture "Common/ui/system/error.dds"
// when nothing else can be had.
//
// One global instance (Create / Destroy). Every operation takes the texture
// lock, a process-wide recursive lock, for its whole run; the dynamic
// manager's object-set lock is only ever taken inside it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Gfx/gfxDevice.h"
#include "Platform/ptSync.h"
#include "ZAD/textures/reTextureAtlas.h"
#include "ZAD/textures/reTexture_ll.h"
#include "ZAD/textures/txDynamicTextures.h"
#include "ZUB/core/crPoint.h"
#include "ZUB/core/crProgressiveLoad.h"

namespace ZAD {

extern const char* const kErrorTextureName; // "Common/ui/system/error.dds"

// The six texture handles of a material (diffuse, normal, gloss,
// colorization, ambient occlusion, self-illumination) and its streaming
// priority scale.
struct MaterialTextures {
    float m_fPriorityScale = 1.0f;
    int32_t m_nTextures[6] = {-1, -1, -1, -1, -1, -1};
};

// The start-up preloading task: every "*.dds", "*.tga" and "*.bmp" below the
// folders of the script table "textures" is loaded whole, one per step.
class TexturesProgressiveLoad : public ZUB::IProgressiveLoad {
public:
    ~TexturesProgressiveLoad() override = default;
    void Init() override {}
    bool Step() override;
    bool IsDone() override { return m_bDone; }
    void Done() override;

private:
    std::vector<std::string> m_Files;
    size_t m_nPosition = 0;
    bool m_bPrepared = false;
    bool m_bDone = false;
};

class TextureManager {
public:
    static void Create(bool bUseStreaming);
    static void Destroy();
    static bool Exists();
    static Platform::CriticalSection& Lock();

    static void SetDevice(gfx::Device* pDevice);
    static int32_t LoadTexture(int32_t nKind, const char* szName);
    static int32_t LoadTextureIfExists(const char* szName, int32_t nKind);
    static int32_t FindTexture(const char* szName);
    static void ReleaseTexture(int32_t nHandle);
    static void ReloadTexture(const char* szName);
    // Never null once the error texture could be loaded.
    static gfx::Texture* GetD3DTexture(int32_t nHandle);
    static gfx::Texture* GetLoadedTexture(int32_t nHandle);
    // u0, v0, u1, v1.
    static const float* GetUVRect(int32_t nHandle);
    static ZUB::Point GetTextureSize(int32_t nHandle);
    static uint32_t GetTextureFormat(int32_t nHandle);
    static std::string GetTextureName(int32_t nHandle);
    static void SetTexturePriority(int32_t nHandle, float fPriority);
    static void SetMaterialPriority(const MaterialTextures* pMaterial, float fPriority);
    static void EnableDTM(bool bOn);
    static bool IsStreaming();
    static void ScanFolders();
    static void Update();
    static void Tick();
    static void AddObject(DtmObject pObject);
    static void RemoveObject(DtmObject pObject);
    static ZUB::IProgressiveLoad* GetPreloader();

    // The sky prefetch: base + ".tga", ".top.tga" and ".water.tga" are read
    // asynchronously; the counter drops back to 0 when all that exist are in.
    static void PrefetchSkybox(const char* szBase);
    static bool IsSkyboxFetched();

    // The loader and the two atlas lists (for the dynamic texture manager
    // and tests).
    static CTextureLowLevel* LowLevel();
    static TextureAtlasList* MainAtlas();
    static TextureAtlasList* FallbackAtlas();
    static IDynamicTextureManager* Dtm();

    virtual ~TextureManager();

private:
    explicit TextureManager(bool bUseStreaming);
    bool IsStreamed(int32_t nHandle);
    void CheckAlias(int32_t nHandle);
    gfx::Texture* ErrorTexture();
    void PrefetchStep();

    bool m_bStreaming;
    std::unique_ptr<CTextureLowLevel> m_pLowLevel;
    std::unique_ptr<TextureAtlasList> m_pMainAtlas;
    std::unique_ptr<TextureAtlasList> m_pFallbackAtlas;
    std::unique_ptr<IDynamicTextureManager> m_pDtm;
    gfx::Device* m_pDevice = nullptr;
    std::string m_SkyBase;
    bool m_bSkyPending = false;
};

} // namespace ZAD
