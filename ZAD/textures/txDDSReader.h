// Reading DDS files for texture streaming and texture information: the
// 128-byte head parsed into a small description, a cache of those
// descriptions by file name, and a reader that fetches only the mip levels
// of a DDS file that fit a square texture, through the program's file
// readers into system-memory staging textures, and copies them into the
// texture once every read has arrived.
//
// A level's byte count and file offset are computed from the width, height
// and format (4 x 4 blocks of 8 or 16 bytes for DXT, packed rows for the
// others); the header's pitch or linear size only decides whether the file
// is valid. A file too short for the levels read, or with a side of 0 or
// over 16384, is refused before anything is read into a staging level.
//
// Threads: the file reads run on the asynchronous reader's thread and write
// straight into the staging levels, which stay locked (their memory never
// moves) until every read of the request has ended. Everything else runs on
// the caller's thread under the texture lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Platform/Gfx/gfxDevice.h"
#include "ZUB/fs/ioZubAsyncReader.h"

namespace ZAD {

constexpr uint32_t kDdsMagic = 0x20534444; // "DDS "
constexpr uint32_t kDdsHeadBytes = 128;
constexpr uint32_t kDdsMaxSide = 16384;
// Header flags.
constexpr uint32_t kDdsPitch = 0x8;
constexpr uint32_t kDdsMipMapCount = 0x20000;

struct DDSDesc {
    uint32_t m_nFlags = 0;
    uint32_t m_nHeight = 0;
    uint32_t m_nWidth = 0;
    uint32_t m_nPitchOrLinearSize = 0;
    uint32_t m_nDepth = 0;
    uint32_t m_nMipCount = 0;
    uint32_t m_nFormat = 0; // gfx::Format value, 0 when unknown
};

// False unless the buffer (128 bytes) starts with the magic and the header
// size field is 124.
bool ParseDDSHeader(const void* pHead, DDSDesc& out);
// Completes a missing pitch or linear size and mip count; true when the
// description can be read (see the .cpp for the rules).
bool ValidateDDSDesc(DDSDesc& desc);
// Byte count of one level of the description's format.
uint32_t DDSLevelBytes(const DDSDesc& desc, uint32_t nWidth, uint32_t nHeight);

// Whether a cache miss may read the file head at once (process-wide,
// initially on).
extern bool g_bDDSHeaderSyncRead;

class CDDSHeaderManager {
public:
    CDDSHeaderManager();
    virtual ~CDDSHeaderManager();

    // The cached description; on a miss, when synchronous header reading is
    // allowed, reads the head of the file and caches it.
    bool Lookup(const char* szFile, const DDSDesc*& pOut);
    // Caches a head read elsewhere; a head without the magic or with another
    // header size stores nothing.
    void Store(const void* pHead, const char* szFile);

private:
    std::unique_ptr<ZUB::IAsyncReader> m_pReader;
    std::unordered_map<std::string, DDSDesc> m_Cache; // lower-case names
};

class CAsyncDDSReader {
public:
    // bAsync: the program's asynchronous reader, else the synchronous one.
    explicit CAsyncDDSReader(gfx::Device* pDevice, bool bAsync);
    virtual ~CAsyncDDSReader();

    // A request id, or -1 when nothing could be started.
    int32_t Read(gfx::Texture* pTarget, const char* szFile);
    // 1 pending, 2 done (every level is in the target), -1 failed, 0
    // unknown; a request that gives anything but 1 is forgotten.
    int32_t Poll(int32_t nRequest);
    void Cancel(int32_t nRequest);

    void SetDevice(gfx::Device* pDevice) { m_pDevice = pDevice; }
    ZUB::IAsyncReader* FileReader() { return m_pReader.get(); }
    CDDSHeaderManager& Headers() { return m_Headers; }

private:
    struct Request {
        gfx::Ref<gfx::Texture> m_pTarget;
        std::string m_sFile;
        int32_t m_nMinLevelSize = -1;
        int32_t m_nMaxLevelSize = -1;
        std::unique_ptr<uint8_t[]> m_pHead;
        int32_t m_nStaging = -1;
        std::vector<uint32_t> m_Reads;
        std::vector<int32_t> m_Statuses;
        // The staging level each read writes.
        std::vector<uint32_t> m_Levels;
    };
    struct Staging {
        gfx::Ref<gfx::Texture> m_pTexture;
        gfx::Format m_Format = gfx::Format::Unknown;
        bool m_bInUse = false;
        uint32_t m_nSize = 0;
    };

    bool StartLevelReads(Request& req, const DDSDesc& desc);
    int32_t Finish(Request& req);
    void ReleaseStaging(Request& req, bool bCancelReads);
    void CopyLevel(gfx::Texture* pStaging, uint32_t nFrom, gfx::Texture* pTarget, uint32_t nTo);

    std::unique_ptr<ZUB::IAsyncReader> m_pReader;
    CDDSHeaderManager m_Headers;
    std::unordered_map<int32_t, Request> m_Requests;
    std::vector<Staging> m_Staging;
    int32_t m_nNextId = 0;
    gfx::Device* m_pDevice;
};

} // namespace ZAD
