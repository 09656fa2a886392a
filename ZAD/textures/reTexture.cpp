/*
 * Turns texture names into integer handles and handles into device textures with the UV rectangle
 * to sample them by. One global manager owns the low-level records, two atlas lists and the
 * dynamic (streaming) manager; the static methods reach it under a single lock and mostly do
 * nothing, or return a neutral value, while it does not exist. A texture comes from its own file,
 * from a part of an atlas image, or from the streaming manager, and the texture and rectangle
 * lookups choose between these in step. Create comes first, then SetDevice, while ScanFolders
 * fills the atlases. Tick has to run regularly, since it drives skybox prefetching and the polling
 * of asynchronous loads.
 */
#include "ZAD/textures/reTexture.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "ZAD/config/reConfigVars.h"
#include "ZAD/device/crLog.h"
#include "ZOK/lua/luaTable.h"
#include "ZUB/core/crDebug.h"
#include "ZUB/fs/fsUtil.h"

namespace ZAD {

const char* const kErrorTextureName = "Common/ui/system/error.dds";

namespace {

// The same thread takes this lock repeatedly: LoadTextureIfExists holds it while calling
// FindTexture and LoadTexture, which lock again. It therefore has to stay re-enterable.
Platform::CriticalSection& TextureLock()
{
    static Platform::CriticalSection s_Lock;
    return s_Lock;
}

TextureManager* g_pManager = nullptr;
// Negative until the error texture's record is first wanted; reset with the manager because
// handles index that manager's records.
int32_t g_nErrorHandle = -1;
// 0 when idle, 1 from a skybox request until its textures are in. Atomic because IsSkyboxFetched
// reads it without the texture lock.
std::atomic<int32_t> g_nSkyPrefetch{0};
TexturesProgressiveLoad g_Preloader;

// u0, v0, u1, v1. Callers receive a pointer to it, so it must have static storage.
const float kFullRect[4] = {0.0f, 0.0f, 1.0f, 1.0f};

// The stand-in for the dynamic texture manager: streams nothing.
class CDtmStandIn : public IDynamicTextureManager {
public:
    void AllocateSlots(gfx::Device*) override {}
    void Flush() override {}
    void OnLostDevice() override {}
    void OnResetDevice() override {}
    gfx::Texture* GetTexture(int32_t) override { return nullptr; }
    const float* GetUVRect(int32_t) override { return kFullRect; }
    void Uncache(int32_t) override {}
    void SetPriority(int32_t, float) override {}
    void Update() override {}
    void ResetPriorities() override {}
    void AddObject(DtmObject) override
    {
        std::lock_guard<std::mutex> lock(m_ObjectLock);
    }
    void RemoveObject(DtmObject) override
    {
        std::lock_guard<std::mutex> lock(m_ObjectLock);
    }

private:
    std::mutex m_ObjectLock;
};

DynamicTextureFactory g_pfnDtmFactory = nullptr;

// Compares bits, not values with a tolerance: rectangles match only when their four floats are
// stored identically.
bool SameRect(const float* a, const float* b) { return std::memcmp(a, b, 4 * sizeof(float)) == 0; }

} // namespace

void SetDynamicTextureFactory(DynamicTextureFactory pfnFactory) { g_pfnDtmFactory = pfnFactory; }

std::unique_ptr<IDynamicTextureManager> CreateDynamicTextureManager(CTextureLowLevel* pLoader)
{
    if (g_pfnDtmFactory)
        return g_pfnDtmFactory(pLoader);
    return std::make_unique<CDtmStandIn>();
}

// ---------------------------------------------------------------------------

TextureManager::TextureManager(bool bUseStreaming)
    : m_bStreaming(bUseStreaming), m_pLowLevel(std::make_unique<CTextureLowLevel>()),
      m_pMainAtlas(std::make_unique<TextureAtlasList>(m_pLowLevel.get())),
      m_pFallbackAtlas(std::make_unique<TextureAtlasList>(m_pLowLevel.get())),
      m_pDtm(CreateDynamicTextureManager(m_pLowLevel.get()))
{
}

// The atlases and the streaming manager were handed the low-level loader's raw pointer, so the
// loader goes last.
TextureManager::~TextureManager()
{
    m_pDtm.reset();
    m_pFallbackAtlas.reset();
    m_pMainAtlas.reset();
    m_pLowLevel.reset();
}

// Replaces an existing manager, so handles obtained before must not be used afterwards. The
// constructor is given no device; SetDevice has to follow.
void TextureManager::Create(bool bUseStreaming)
{
    std::lock_guard<Platform::CriticalSection> lock(TextureLock());
    delete g_pManager;
    g_pManager = new TextureManager(bUseStreaming);
    // The error texture's record belongs to the records of this manager.
    g_nErrorHandle = -1;
}

void TextureManager::Destroy()
{
    std::lock_guard<Platform::CriticalSection> lock(TextureLock());
    delete g_pManager;
    g_pManager = nullptr;
    g_nErrorHandle = -1;
}

// This and the accessors below take no lock. A caller that keeps a returned pointer in use holds
// Lock() meanwhile, because Create and Destroy delete the objects behind it.
bool TextureManager::Exists() { return g_pManager != nullptr; }
Platform::CriticalSection& TextureManager::Lock() { return TextureLock(); }
CTextureLowLevel* TextureManager::LowLevel() { return g_pManager ? g_pManager->m_pLowLevel.get() : nullptr; }
TextureAtlasList* TextureManager::MainAtlas() { return g_pManager ? g_pManager->m_pMainAtlas.get() : nullptr; }
TextureAtlasList* TextureManager::FallbackAtlas() { return g_pManager ? g_pManager->m_pFallbackAtlas.get() : nullptr; }
IDynamicTextureManager* TextureManager::Dtm() { return g_pManager ? g_pManager->m_pDtm.get() : nullptr; }
ZUB::IProgressiveLoad* TextureManager::GetPreloader() { return &g_Preloader; }

#define TEXTURE_LOCK() std::lock_guard<Platform::CriticalSection> textureLock_(TextureLock())

void TextureManager::SetDevice(gfx::Device* pDevice)
{
    TEXTURE_LOCK();
    if (!g_pManager)
        return;
    g_pManager->m_pDevice = pDevice;
    g_pManager->m_pLowLevel->SetDevice(pDevice);
    if (g_pManager->m_bStreaming)
        g_pManager->m_pDtm->AllocateSlots(pDevice);
}

// Needs both the global switch and the record's own flag, so turning streaming off moves
// streamable records to the ordinary paths without changing them. The handle must be valid.
bool TextureManager::IsStreamed(int32_t nHandle)
{
    return m_bStreaming && m_pLowLevel->Record(nHandle).m_bStreamable;
}

// Finds an earlier streamed texture that shows the same part of the same fallback atlas, so that
// LoadTexture can hand out one handle for both.
void TextureManager::CheckAlias(int32_t nHandle)
{
    TextureRecord& r = m_pLowLevel->Record(nHandle);
    // With streaming off this returns before the mark is set, so the record can still be examined
    // by a later load once streaming is on.
    if (r.m_bAliasChecked || !IsStreamed(nHandle))
        return;
    r.m_bAliasChecked = true;
    const float* pRect = m_pFallbackAtlas->GetRect(nHandle);
    const int32_t nImage = m_pFallbackAtlas->GetImage(nHandle);
    // A full rectangle is no atlas part, and without a loaded atlas image there is no texture to
    // compare.
    if (SameRect(pRect, kFullRect) || nImage < 0 || !m_pLowLevel->Record(nImage).m_pTexture)
        return;
    const gfx::Texture* pAtlas = m_pLowLevel->Record(nImage).m_pTexture.Get();
    // Searching up from 0 finds the lowest equal handle. If 3, 7 and 9 share a rectangle and atlas
    // texture, 9 gets alias 3, not 7. Atlas textures are compared by pointer, so different image
    // handles may still match.
    for (int32_t h = 0; h < nHandle; ++h) {
        const int32_t nOther = m_pFallbackAtlas->GetImage(h);
        if (nOther >= 0 && m_pLowLevel->Record(nOther).m_pTexture.Get() == pAtlas &&
            SameRect(m_pFallbackAtlas->GetRect(h), pRect)) {
            r.m_nAlias = h;
            return;
        }
    }
}

int32_t TextureManager::LoadTexture(int32_t nKind, const char* szName)
{
    TEXTURE_LOCK();
    // The empty test must precede the last-character test, which would otherwise index before the
    // string. A name ending in '/' is a folder and gets -1.
    if (!g_pManager || !szName || !*szName || szName[std::strlen(szName) - 1] == '/')
        return -1;
    // The kind is changed before the record is created, as GetOrCreate receives it.
    if (nKind == kLoadStreamed && !g_pManager->m_bStreaming)
        nKind = kLoadStatic;
    const int32_t nHandle = g_pManager->m_pLowLevel->GetOrCreate(szName, nKind);
    if (nHandle < 0)
        return -1;
    TextureRecord& r = g_pManager->m_pLowLevel->GetRecord(nHandle);
    g_pManager->CheckAlias(nHandle);
    return r.m_nAlias != -1 ? r.m_nAlias : nHandle;
}

int32_t TextureManager::LoadTextureIfExists(const char* szName, int32_t nKind)
{
    TEXTURE_LOCK();
    // A name that already has a record counts as existing and skips the file lookup, so the handle
    // returned may belong to a record without a file.
    if (FindTexture(szName) < 0 && ResolveTextureFile(szName).empty())
        return -1;
    return LoadTexture(nKind, szName);
}

// The same name may have records under several prefixes; the first hit in this order wins. Unlike
// LoadTexture, it returns the record's own handle, not its alias.
int32_t TextureManager::FindTexture(const char* szName)
{
    TEXTURE_LOCK();
    if (!g_pManager || !szName)
        return -1;
    for (const char* szPrefix : {"d", "s", "a"})
        if (const int32_t h = g_pManager->m_pLowLevel->Find(szPrefix, szName); h >= 0)
            return h;
    return -1;
}

void TextureManager::ReleaseTexture(int32_t nHandle)
{
    TEXTURE_LOCK();
    // ReloadTexture passes FindTexture's result on unchecked, so the -1 of an unknown name has to
    // be stopped here.
    if (!g_pManager || !g_pManager->m_pLowLevel->IsValid(nHandle))
        return;
    if (g_pManager->IsStreamed(nHandle))
        g_pManager->m_pDtm->Uncache(nHandle);
    else
        g_pManager->m_pLowLevel->ReleaseTexture(nHandle);
}

// Only releases the texture; no load is started here, that is left to later requests.
void TextureManager::ReloadTexture(const char* szName)
{
    TEXTURE_LOCK();
    if (szName && *szName)
        ReleaseTexture(FindTexture(szName));
}

gfx::Texture* TextureManager::ErrorTexture()
{
    // A failed creation leaves the handle negative, so the next call tries again.
    if (g_nErrorHandle < 0)
        g_nErrorHandle = m_pLowLevel->GetOrCreate(kErrorTextureName, kLoadStatic);
    return g_nErrorHandle >= 0 ? m_pLowLevel->GetTexture(g_nErrorHandle) : nullptr;
}

gfx::Texture* TextureManager::GetD3DTexture(int32_t nHandle)
{
    TEXTURE_LOCK();
    if (!g_pManager)
        return nullptr;
    TextureManager& m = *g_pManager;
    gfx::Texture* t = nullptr;
    if (m.m_pLowLevel->IsValid(nHandle)) {
        TextureRecord& r = m.m_pLowLevel->Record(nHandle);
        // Order matters. The streaming manager answers for streamed handles; otherwise a loaded
        // texture wins, a record without a file is looked up in the main atlas, and an
        // asynchronous one still loading shows its fallback atlas image. Only the last case asks
        // the low level for the texture.
        if (m.IsStreamed(nHandle))
            t = m.m_pDtm->GetTexture(nHandle);
        else if (r.m_pTexture)
            t = r.m_pTexture.Get();
        else if (r.m_sFileName.empty())
            t = m.m_pMainAtlas->GetImageTexture(nHandle);
        else if (r.m_bAsync)
            t = m.m_pFallbackAtlas->GetImageTexture(nHandle);
        else
            t = m.m_pLowLevel->GetTexture(nHandle);
    }
    // Invalid handles and failed lookups both end at the error texture; null remains possible if
    // that one is unavailable too.
    return t ? t : m.ErrorTexture();
}

// Reports only what the record holds now: it starts no load and substitutes neither an atlas image
// nor the error texture.
gfx::Texture* TextureManager::GetLoadedTexture(int32_t nHandle)
{
    TEXTURE_LOCK();
    if (!g_pManager || !g_pManager->m_pLowLevel->IsValid(nHandle))
        return nullptr;
    return g_pManager->m_pLowLevel->Record(nHandle).m_pTexture.Get();
}

// Mirrors the cases of GetD3DTexture; change both together, or a texture is sampled with another
// one's rectangle. Since an asynchronous load may finish between the two calls, hold Lock() around
// them when the pair must match.
const float* TextureManager::GetUVRect(int32_t nHandle)
{
    TEXTURE_LOCK();
    if (!g_pManager || !g_pManager->m_pLowLevel->IsValid(nHandle))
        return kFullRect;
    TextureManager& m = *g_pManager;
    TextureRecord& r = m.m_pLowLevel->Record(nHandle);
    if (m.IsStreamed(nHandle))
        return m.m_pDtm->GetUVRect(nHandle);
    if (r.m_sFileName.empty())
        return m.m_pMainAtlas->GetRect(nHandle);
    // An asynchronous texture uses its fallback atlas rectangle only until its own texture
    // arrives, then the whole image.
    if (!r.m_bAsync || r.m_pTexture)
        return kFullRect;
    return m.m_pFallbackAtlas->GetRect(nHandle);
}

ZUB::Point TextureManager::GetTextureSize(int32_t nHandle)
{
    TEXTURE_LOCK();
    // The depth INT_MAX marks an invalid handle.
    if (!g_pManager || !g_pManager->m_pLowLevel->IsValid(nHandle))
        return ZUB::Point(0, 0, INT_MAX);
    CTextureLowLevel& ll = *g_pManager->m_pLowLevel;
    TextureRecord& r = ll.GetRecord(nHandle);
    if (!r.m_sFileName.empty() || r.m_bInfoLoaded)
        return ZUB::Point(int32_t(r.m_nWidth), int32_t(r.m_nHeight), int32_t(r.m_nDepth));
    // An atlas sub-texture: its rectangle's share of the atlas image, kept
    // in the record once known.
    const int32_t nImage = g_pManager->m_pMainAtlas->GetImage(nHandle);
    // Not marked as known here, so a later call looks in the atlas again.
    if (nImage < 0)
        return ZUB::Point(int32_t(r.m_nWidth), int32_t(r.m_nHeight), int32_t(r.m_nDepth));
    const TextureRecord& atlas = ll.GetRecord(nImage);
    const float* pRect = g_pManager->m_pMainAtlas->GetRect(nHandle);
    // A rectangle from u 0.25 to 0.5 in an atlas 1024 wide gives 256; fractions are cut off. The
    // clamp keeps a reversed rectangle from converting a negative float to unsigned, which is
    // undefined.
    r.m_nWidth = uint32_t(std::max(0.0f, (pRect[2] - pRect[0]) * float(atlas.m_nWidth)));
    r.m_nHeight = uint32_t(std::max(0.0f, (pRect[3] - pRect[1]) * float(atlas.m_nHeight)));
    r.m_nDepth = atlas.m_nDepth;
    r.m_nFormat = atlas.m_nFormat;
    r.m_bInfoLoaded = true;
    return ZUB::Point(int32_t(r.m_nWidth), int32_t(r.m_nHeight), int32_t(r.m_nDepth));
}

uint32_t TextureManager::GetTextureFormat(int32_t nHandle)
{
    TEXTURE_LOCK();
    if (!g_pManager || !g_pManager->m_pLowLevel->IsValid(nHandle))
        return 0;
    return g_pManager->m_pLowLevel->GetRecord(nHandle).m_nFormat;
}

std::string TextureManager::GetTextureName(int32_t nHandle)
{
    TEXTURE_LOCK();
    if (!g_pManager || !g_pManager->m_pLowLevel->IsValid(nHandle))
        return std::string();
    return g_pManager->m_pLowLevel->Record(nHandle).m_sName;
}

void TextureManager::SetTexturePriority(int32_t nHandle, float fPriority)
{
    TEXTURE_LOCK();
    if (g_pManager && g_pManager->m_pLowLevel->IsValid(nHandle) && g_pManager->IsStreamed(nHandle))
        g_pManager->m_pDtm->SetPriority(nHandle, fPriority);
}

void TextureManager::SetMaterialPriority(const MaterialTextures* pMaterial, float fPriority)
{
    TEXTURE_LOCK();
    if (!pMaterial)
        return;
    static const float kFactors[6] = {1.0f, 0.8f, 0.5f, 0.9f, 1.2f, 0.7f};
    // The sign of the scale is dropped. A scale of -2 and a priority of 10 give 20, so slot 1 gets
    // 16 and slot 4 gets 24.
    const float p = std::fabs(pMaterial->m_fPriorityScale) * fPriority;
    for (int i = 0; i < 6; ++i)
        if (pMaterial->m_nTextures[i] != -1)
            SetTexturePriority(pMaterial->m_nTextures[i], p * kFactors[i]);
}

void TextureManager::EnableDTM(bool bOn)
{
    TEXTURE_LOCK();
    // Asking for the current state does nothing, so the lost and reset calls below run only on a
    // real change.
    if (!g_pManager || g_pManager->m_bStreaming == bOn)
        return;
    if (!bOn) {
        g_pManager->m_pDtm->Flush();
        g_pManager->m_pDtm->OnLostDevice();
    } else {
        g_pManager->m_pDtm->OnResetDevice();
    }
    g_pManager->m_bStreaming = bOn;
}

bool TextureManager::IsStreaming()
{
    TEXTURE_LOCK();
    return g_pManager && g_pManager->m_bStreaming;
}

void TextureManager::ScanFolders()
{
    TEXTURE_LOCK();
    if (!g_pManager)
        return;
    g_TextureSet.m_bChanged = false;
    g_pManager->m_pMainAtlas->Clear();
    LoadAtlasIndex(*g_pManager->m_pMainAtlas, ("Textures/" + g_TextureSet.m_sValue + "/").c_str(), kLoadStatic);
    if (g_pManager->m_bStreaming) {
        g_pManager->m_pFallbackAtlas->Clear();
        LoadAtlasIndex(*g_pManager->m_pFallbackAtlas, "Textures/Fallback/", kLoadStreamed);
        LoadAtlasIndex(*g_pManager->m_pFallbackAtlas, "Textures/Fallback/Terrain/", kLoadStreamed);
    }
    // Loaded with streaming off as well, because GetD3DTexture uses the fallback atlas for
    // asynchronous textures in either mode.
    LoadAtlasIndex(*g_pManager->m_pFallbackAtlas, "Textures/Fallback/Sky/", kLoadAsyncDeferred);
}

void TextureManager::Update()
{
    TEXTURE_LOCK();
    if (g_pManager && g_pManager->m_bStreaming)
        g_pManager->m_pDtm->Update();
}

void TextureManager::PrefetchSkybox(const char* szBase)
{
    TEXTURE_LOCK();
    if (!g_pManager || !szBase)
        return;
    // A prefetch in progress keeps its name.
    int32_t nZero = 0;
    // Only 0 to 1 succeeds: a request made during a prefetch is dropped, not queued. The loads
    // themselves start at the next Tick.
    if (g_nSkyPrefetch.compare_exchange_strong(nZero, 1))
        g_pManager->m_SkyBase = szBase;
}

// Also true when no prefetch was ever requested.
bool TextureManager::IsSkyboxFetched() { return g_nSkyPrefetch.load() == 0; }

void TextureManager::PrefetchStep()
{
    static const char* const kSuffixes[3] = {".tga", ".top.tga", ".water.tga"};
    // The first tick after a request only starts the loads; later ones check them until all are
    // finished.
    if (!m_bSkyPending) {
        if (g_nSkyPrefetch.load() == 0)
            return;
        for (const char* szSuffix : kSuffixes)
            LoadTextureIfExists((m_SkyBase + szSuffix).c_str(), kLoadAsync);
        m_bSkyPending = true;
        return;
    }
    bool bComplete = true;
    for (const char* szSuffix : kSuffixes) {
        // A record without a file (the water renderer asks for every sky's
        // water texture, present or not) has nothing left to load.
        const int32_t h = LoadTextureIfExists((m_SkyBase + szSuffix).c_str(), kLoadAsync);
        // A missing file (-1) counts as finished, so a sky without a ".top.tga" still completes.
        if (h >= 0 && !m_pLowLevel->Record(h).m_pTexture && !m_pLowLevel->Record(h).m_sFileName.empty())
            bComplete = false;
    }
    if (bComplete) {
        // Cleared before the counter returns to 0, so the next request begins again by starting
        // its loads.
        m_bSkyPending = false;
        g_nSkyPrefetch.fetch_sub(1);
    }
}

void TextureManager::Tick()
{
    TEXTURE_LOCK();
    if (!g_pManager)
        return;
    // Runs before the poll, so textures delivered by this tick's poll are noticed at the next
    // tick.
    g_pManager->PrefetchStep();
    g_pManager->m_pLowLevel->PollAsyncLoads();
    if (g_pManager->m_bStreaming)
        g_pManager->m_pDtm->ResetPriorities();
}

void TextureManager::AddObject(DtmObject pObject)
{
    TEXTURE_LOCK();
    if (g_pManager)
        g_pManager->m_pDtm->AddObject(pObject);
}

void TextureManager::RemoveObject(DtmObject pObject)
{
    TEXTURE_LOCK();
    if (g_pManager)
        g_pManager->m_pDtm->RemoveObject(pObject);
}

// ---------------------------------------------------------------------------

bool TexturesProgressiveLoad::Step()
{
    // The first successful call only lists the files; each later call loads one. With three files,
    // call 1 lists, calls 2 to 4 load, and call 4 sets the done flag.
    if (!m_bPrepared) {
        ZUB::RCPtr<ZOK::CValueEnum> pEnum;
        // A true result means failure. Nothing is marked as prepared, so another call tries again.
        if (ZOK::OpenValueEnum(pEnum, "textures"))
            return false;
        for (; pEnum->IsValid(); pEnum->Next()) {
            std::string folder;
            if (pEnum->ReadString(folder) || folder.empty())
                continue;
            for (const char* szPattern : {"*.dds", "*.tga", "*.bmp"})
                ZUB::FS::ListFilesRecursive(folder.c_str(), szPattern, m_Files);
        }
        m_nPosition = 0;
        m_bPrepared = true;
        return true;
    }
    // Reached when the listing found no files, or when called again after the end.
    if (m_nPosition >= m_Files.size()) {
        m_bDone = true;
        return true;
    }
    std::string folder, stem, extension;
    ZUB::FS::SplitPathExt(m_Files[m_nPosition++], folder, stem, extension);
    // The extension is replaced whatever it was, so "a/b.dds" and "a/b.bmp" are both requested as
    // "a/b.tga".
    const int32_t h = TextureManager::LoadTexture(kLoadStatic, (folder + "/" + stem + ".tga").c_str());
    // LoadTexture only yields a handle; asking for the texture is what brings it in. The result is
    // not needed.
    TextureManager::GetD3DTexture(h);
    if (m_nPosition >= m_Files.size())
        m_bDone = true;
    return true;
}

void TexturesProgressiveLoad::Done()
{
    // The position and the prepared mark stay, so a later Step finds the list exhausted and does
    // not scan again.
    m_Files.clear();
    ZUB_LOG_INFO(g_dcZAD, "Finished textures preloading.");
}

} // namespace ZAD
