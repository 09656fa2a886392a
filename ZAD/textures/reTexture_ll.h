// The whole-texture loader behind the texture manager: the texture records
// that texture handles index, one per (load kind, name); resolving names to
// files in the current texture set; a texture's size and format without
// loading it (the head of a DDS file, the whole file otherwise); whole
// textures from files (cube maps from ".cube" DDS files, ".norm.tga" normal
// maps compressed to DXT5 here on the CPU, everything else through the
// render layer's image loader at the file's format with a full mip chain);
// and whole-file reads through the program's file readers for the
// asynchronous load kinds. It also owns the DDS header cache and the two DDS
// level readers the dynamic texture manager streams with.
//
// Every operation runs under the texture lock (reTexture.h). Records are
// only ever appended, so a handle stays valid for the loader's life; only
// a record's texture comes and goes.
#pragma once

#include <climits>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Platform/Gfx/gfxDevice.h"
#include "ZAD/textures/txDDSReader.h"

namespace ZAD {

// Load kinds and their key prefixes.
enum TextureLoadKind : int32_t {
    kLoadStatic = 0,        // "s"
    kLoadStreamed = 1,      // "d"
    kLoadAsync = 2,         // "a"
    kLoadAsyncDeferred = 3, // "a"
};

constexpr uint32_t kNoDepth = INT_MAX;

struct TextureRecord {
    std::string m_sName;
    std::string m_sFileName; // empty: an atlas sub-texture
    bool m_bStreamable = false;
    gfx::Ref<gfx::Texture> m_pTexture;
    uint32_t m_nWidth = 0;
    uint32_t m_nHeight = 0;
    uint32_t m_nDepth = kNoDepth;
    uint32_t m_nFormat = 0;
    bool m_bInfoLoaded = false;
    bool m_bAliasChecked = false;
    int32_t m_nAlias = -1;
    bool m_bAsync = false;
    // The whole-file read of an asynchronous record.
    std::unique_ptr<uint8_t[]> m_pReadBuffer;
    uint32_t m_nReadSize = 0;
    int64_t m_nReadRequest = -1;
};

// Which DDS and file reader is used: the asynchronous one (on, the default)
// or the synchronous one.
extern bool g_bUseAsyncReader;

// The file a texture name stands for in the file system, or "".
std::string ResolveTextureFile(const char* szName);

// The size an image of w x h takes on the device: a side above the device's
// limit is cut to it and the other scaled to keep the aspect (computed in 64
// bits, at least 1). False when nothing was cut.
bool GetClampedImageSize(const gfx::Caps& caps, uint32_t& nWidth, uint32_t& nHeight);

// A DXT5 texture of size w x h (full chain) from the pixels of an
// uncompressed 24- or 32-bit TGA file: the alpha blocks hold red (the
// normal's X), the colour blocks green (its Y). Null for any other file.
gfx::Ref<gfx::Texture> CompressNormalMapDXT5(gfx::Device& device, const uint8_t* pFile, size_t nSize,
                                             uint32_t nWidth, uint32_t nHeight);

class CTextureLowLevel {
public:
    CTextureLowLevel();
    virtual ~CTextureLowLevel();

    void SetDevice(gfx::Device* pDevice);
    gfx::Device* GetDevice() const { return m_pDevice; }

    int32_t GetOrCreate(const char* szName, int32_t nKind);
    // -1 when no record has the key.
    int32_t Find(const char* szPrefix, const char* szName) const;
    int32_t Count() const { return int32_t(m_Records.size()); }
    bool IsValid(int32_t nHandle) const { return nHandle >= 0 && nHandle < Count(); }
    // Reads the info first for a record that has none and is not
    // asynchronous. The handle must be valid.
    TextureRecord& GetRecord(int32_t nHandle);
    TextureRecord& Record(int32_t nHandle) { return m_Records[size_t(nHandle)]; }
    // Null on success, else the error text.
    const char* GetInfo(int32_t nHandle);
    gfx::Texture* GetTexture(int32_t nHandle);
    void ReleaseTexture(int32_t nHandle);
    void ReleaseAll();

    const char* StartAsyncLoad(int32_t nHandle);
    const char* PollAsyncLoad(int32_t nHandle);
    void PollAsyncLoads();

    CDDSHeaderManager& Headers() { return m_Headers; }
    // The DDS level reader the use-asynchronous-reader switch selects.
    CAsyncDDSReader& DDSReader() { return g_bUseAsyncReader ? *m_pAsyncReader : *m_pSyncReader; }

private:
    gfx::Ref<gfx::Texture> LoadTextureFile(const std::string& file);
    bool IsInFlight(int32_t nHandle) const;

    CDDSHeaderManager m_Headers;
    std::unique_ptr<CAsyncDDSReader> m_pAsyncReader;
    std::unique_ptr<CAsyncDDSReader> m_pSyncReader;
    std::deque<TextureRecord> m_Records;
    std::unordered_map<std::string, int32_t> m_Keys; // lower-case keys
    std::vector<int32_t> m_InFlight;
    gfx::Device* m_pDevice = nullptr;
};

} // namespace ZAD
