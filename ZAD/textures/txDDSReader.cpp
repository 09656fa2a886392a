/*
 * Parses the 128-byte heads of DDS files, caches the descriptions by lower-case name and streams
 * the mip levels that fit a square texture. CAsyncDDSReader::Read starts a head read, or the level
 * reads at once when the description is cached; Poll moves a request from the first stage to the
 * second and finally lets Finish copy the staging levels into the target. Reads write into memory
 * owned by the request or its staging texture, so they must have ended before either is released.
 */
#include "ZAD/textures/txDDSReader.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "Platform/Gfx/gfxFormat.h"
#include "ZUB/core/crDebug.h"
#include "ZUB/fs/fsFileSystem.h"

namespace ZAD {

namespace {

ZUB::DebugCategory g_dcDDSReader(5, "txDDSReader");

// Builds the value byte by byte, lowest first, so neither the alignment of p nor the byte order of
// the machine matters. The bytes 44 44 53 20 (hex) give 0x20534444, which is kDdsMagic.
uint32_t U32(const uint8_t* p, size_t nOffset)
{
    p += nOffset;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

std::string Lower(const char* sz)
{
    std::string s(sz ? sz : "");
    for (char& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool IsPowerOfTwo(uint32_t n) { return n && !(n & (n - 1)); }

bool IsDxt(uint32_t nFormat) { return gfx::IsBlockFormat(static_cast<gfx::Format>(nFormat)); }

} // namespace

bool g_bDDSHeaderSyncRead = true;

// Offsets count from the magic, so the header proper starts at 4. On false, out is left as it was.
// An unrecognised pixel format still parses, with m_nFormat 0, and it is ValidateDDSDesc that
// refuses it.
bool ParseDDSHeader(const void* pHead, DDSDesc& out)
{
    const auto* p = static_cast<const uint8_t*>(pHead);
    if (!p || U32(p, 0) != kDdsMagic || U32(p, 4) != 124)
        return false;
    out.m_nFlags = U32(p, 8);
    out.m_nHeight = U32(p, 12);
    out.m_nWidth = U32(p, 16);
    out.m_nPitchOrLinearSize = U32(p, 20);
    out.m_nDepth = U32(p, 24);
    out.m_nMipCount = U32(p, 28);
    out.m_nFormat = 0;
    const uint32_t nPfFlags = U32(p, 80);
    if (nPfFlags & 0x4) {
        const uint32_t nCode = U32(p, 84);
        for (gfx::Format f : {gfx::Format::DXT1, gfx::Format::DXT2, gfx::Format::DXT3, gfx::Format::DXT4,
                              gfx::Format::DXT5})
            if (nCode == static_cast<uint32_t>(f))
                out.m_nFormat = nCode;
    } else if (nPfFlags & 0x40) {
        switch (U32(p, 88)) {
        case 16:
            out.m_nFormat = static_cast<uint32_t>(gfx::Format::A4R4G4B4);
            break;
        case 24:
            out.m_nFormat = static_cast<uint32_t>(gfx::Format::R8G8B8);
            break;
        case 32:
            out.m_nFormat = static_cast<uint32_t>(gfx::Format::A8R8G8B8);
            break;
        default:
            break;
        }
    }
    return true;
}

// The header's pitch or linear size decides validity: a missing one is
// completed for power-of-two sizes (DXT: the size of level 0, A8R8G8B8 with
// the pitch flag: one row), and a description without one, without a known
// format or with a side of 0 or over 16384 cannot be read. The mip count is
// 1 unless its flag is set.
bool ValidateDDSDesc(DDSDesc& d)
{
    if (d.m_nWidth == 0 || d.m_nHeight == 0 || d.m_nWidth > kDdsMaxSide || d.m_nHeight > kDdsMaxSide ||
        d.m_nFormat == 0)
        return false;
    // With both sides at most 16384 the product is at most 2^28 and fits 32 bits. A 256 x 256 DXT1
    // file gets 256 * 256 / 2 = 32768, the other DXT formats 65536. Formats not named here keep 0
    // and fail the last test.
    if (d.m_nPitchOrLinearSize == 0) {
        if (!IsPowerOfTwo(d.m_nWidth) || !IsPowerOfTwo(d.m_nHeight))
            return false;
        const auto f = static_cast<gfx::Format>(d.m_nFormat);
        if (IsDxt(d.m_nFormat) && !(d.m_nFlags & kDdsPitch))
            d.m_nPitchOrLinearSize = f == gfx::Format::DXT1 ? d.m_nWidth * d.m_nHeight / 2 : d.m_nWidth * d.m_nHeight;
        else if (f == gfx::Format::A8R8G8B8 && (d.m_nFlags & kDdsPitch))
            d.m_nPitchOrLinearSize = d.m_nWidth * 4;
    }
    if (!(d.m_nFlags & kDdsMipMapCount))
        d.m_nMipCount = 1;
    return d.m_nPitchOrLinearSize != 0 && d.m_nMipCount != 0;
}

uint32_t DDSLevelBytes(const DDSDesc& desc, uint32_t nWidth, uint32_t nHeight)
{
    return uint32_t(gfx::LevelBytes(static_cast<gfx::Format>(desc.m_nFormat), std::max(nWidth, 1u),
                                    std::max(nHeight, 1u)));
}

// ---------------------------------------------------------------------------

CDDSHeaderManager::CDDSHeaderManager() : m_pReader(ZUB::CreateSyncReader()) {}

CDDSHeaderManager::~CDDSHeaderManager() = default;

// The pointer handed out refers to the map's own element. Inserting other names does not move it,
// but a Store for the same name overwrites what it points to. A failed read or a bad head stores
// nothing, so the next call tries again.
bool CDDSHeaderManager::Lookup(const char* szFile, const DDSDesc*& pOut)
{
    pOut = nullptr;
    const std::string key = Lower(szFile);
    if (auto it = m_Cache.find(key); it != m_Cache.end()) {
        pOut = &it->second;
        return true;
    }
    if (!g_bDDSHeaderSyncRead || !szFile)
        return false;
    uint8_t head[kDdsHeadBytes];
    DDSDesc desc;
    if (m_pReader->Read(szFile, 0, kDdsHeadBytes, head) != ZUB::IAsyncReader::kDone || !ParseDDSHeader(head, desc))
        return false;
    pOut = &(m_Cache[key] = desc);
    return true;
}

void CDDSHeaderManager::Store(const void* pHead, const char* szFile)
{
    DDSDesc desc;
    if (ParseDDSHeader(pHead, desc))
        m_Cache[Lower(szFile)] = desc;
}

// ---------------------------------------------------------------------------

CAsyncDDSReader::CAsyncDDSReader(gfx::Device* pDevice, bool bAsync)
    : m_pReader(bAsync ? ZUB::CreateAsyncReader() : ZUB::CreateSyncReader()), m_pDevice(pDevice)
{
}

CAsyncDDSReader::~CAsyncDDSReader()
{
    // Ending the reader first: no read writes into a staging level after this.
    m_pReader.reset();
    for (auto& [id, req] : m_Requests)
        if (req.m_nStaging >= 0)
            for (uint32_t nLevel : req.m_Levels)
                m_Staging[size_t(req.m_nStaging)].m_pTexture->Unlock(nLevel);
}

int32_t CAsyncDDSReader::Read(gfx::Texture* pTarget, const char* szFile)
{
    if (!pTarget || !szFile)
        return -1;
    Request req;
    req.m_pTarget = pTarget;
    req.m_sFile = szFile;
    const DDSDesc* pDesc = nullptr;
    // Switched off just for this lookup: a miss then returns at once, and the head is read through
    // m_pReader as the first stage of the request.
    g_bDDSHeaderSyncRead = false;
    const bool bCached = m_Headers.Lookup(szFile, pDesc);
    g_bDDSHeaderSyncRead = true;
    if (bCached) {
        if (!StartLevelReads(req, *pDesc))
            return -1;
    } else {
        // The head buffer is on the heap because the reader keeps its address: moving req into
        // m_Requests below moves the unique_ptr, not the bytes.
        req.m_pHead = std::make_unique<uint8_t[]>(kDdsHeadBytes);
        req.m_Reads.push_back(m_pReader->Request(szFile, 0, kDdsHeadBytes, req.m_pHead.get()));
        req.m_Statuses.push_back(ZUB::IAsyncReader::kPending);
    }
    if (req.m_Reads.empty())
        return -1;
    const int32_t nId = m_nNextId;
    // Wraps from INT32_MAX to 0, so an id never turns negative and -1 stays free to mean failure.
    m_nNextId = m_nNextId == INT32_MAX ? 0 : m_nNextId + 1;
    m_Requests[nId] = std::move(req);
    return nId;
}

// Plans which mip levels to read, borrows or creates a staging texture, locks its levels and
// starts their reads. Poll calls this once the head has arrived, which is why the head's read is
// cleared from the lists first.
bool CAsyncDDSReader::StartLevelReads(Request& req, const DDSDesc& cached)
{
    req.m_Reads.clear();
    req.m_Statuses.clear();
    req.m_Levels.clear();
    gfx::Texture* t = req.m_pTarget.Get();
    gfx::SurfaceDesc level;
    if (!m_pDevice || Failed(t->GetLevelDesc(0, level)))
        return false;
    // Validation fills in fields, so it works on a copy and the cached description stays as
    // parsed.
    DDSDesc d = cached;
    const uint32_t nFormat = static_cast<uint32_t>(level.m_Format);
    if (d.m_nHeight != d.m_nWidth || level.m_nWidth != level.m_nHeight || nFormat != d.m_nFormat ||
        !ValidateDDSDesc(d))
        return false;
    uint32_t nSize = level.m_nWidth;
    if (req.m_nMaxLevelSize > 0 && uint32_t(req.m_nMaxLevelSize) < nSize)
        nSize = uint32_t(req.m_nMaxLevelSize);
    const uint32_t nMin = uint32_t(std::max(req.m_nMinLevelSize, 1));
    const uint32_t nLevels = t->LevelCount();

    // The levels to read, from the largest that fits; each one's place and
    // size follow from the format alone.
    struct Plan {
        uint64_t nOffset;
        uint32_t nBytes;
    };
    std::vector<Plan> plan;
    uint64_t nOffset = kDdsHeadBytes;
    // Walks the file from its largest level; levels over nSize are skipped but still advance the
    // offset. For a 1024 DXT1 file with all its mips and a 256 target, 1024 (524288 bytes) and 512
    // (131072 bytes) are passed over, so level 256 starts at 128 + 655360 = 655488 and takes 32768
    // bytes.
    for (uint32_t g = d.m_nWidth, nFileLevel = 0; g >= nMin && nFileLevel < d.m_nMipCount && plan.size() < nLevels;
         g /= 2, ++nFileLevel) {
        const uint32_t nBytes = DDSLevelBytes(d, g, g);
        if (g <= nSize)
            plan.push_back({nOffset, nBytes});
        nOffset += nBytes;
        if (g == 1)
            break;
    }
    if (plan.empty())
        return false;
    // The last planned level ends furthest into the file, so testing its end covers the others
    // too.
    const uint64_t nEnd = plan.back().nOffset + plan.back().nBytes;
    if (nEnd > UINT32_MAX || ZUB::FS::GetSize(req.m_sFile.c_str()) < nEnd) {
        ZUB::SetError(ZUB::g_szInvalidFormat, "%s is too short for its levels", req.m_sFile.c_str());
        return false;
    }

    int32_t nEntry = -1;
    for (size_t i = 0; i < m_Staging.size(); ++i)
        if (!m_Staging[i].m_bInUse && m_Staging[i].m_Format == level.m_Format && m_Staging[i].m_nSize == nSize) {
            nEntry = int32_t(i);
            break;
        }
    if (nEntry < 0) {
        Staging s;
        if (Failed(m_pDevice->CreateTexture(nSize, nSize, 0, 0, level.m_Format, gfx::Pool::SystemMem, s.m_pTexture)))
            return false;
        s.m_Format = level.m_Format;
        s.m_nSize = nSize;
        m_Staging.push_back(std::move(s));
        nEntry = int32_t(m_Staging.size() - 1);
    }
    // Taken after the push_back above, which may move the elements; for the same reason the
    // request stores the index and not a pointer.
    Staging& staging = m_Staging[size_t(nEntry)];
    staging.m_bInUse = true;
    req.m_nStaging = nEntry;
    gfx::Texture* pStaging = staging.m_pTexture.Get();
    for (uint32_t i = 0; i < plan.size() && i < pStaging->LevelCount(); ++i) {
        gfx::LockedRect lr;
        if (Failed(pStaging->Lock(i, lr, nullptr, 0)))
            continue;
        // The file's rows are packed: a level whose memory is not is not read.
        const uint32_t w = gfx::LevelDim(nSize, i);
        if (uint32_t(lr.m_nPitch) != gfx::RowPitch(level.m_Format, w) ||
            gfx::LevelBytes(level.m_Format, w, w) != plan[i].nBytes) {
            pStaging->Unlock(i);
            continue;
        }
        const uint32_t nId = m_pReader->Request(req.m_sFile.c_str(), uint32_t(plan[i].nOffset), plan[i].nBytes,
                                                lr.m_pBits);
        if (nId == 0)
            ZUB_LOG_INFO(g_dcDDSReader, "async read failed");
        req.m_Reads.push_back(nId);
        req.m_Statuses.push_back(ZUB::IAsyncReader::kPending);
        req.m_Levels.push_back(i);
    }
    if (req.m_Reads.empty()) {
        staging.m_bInUse = false;
        req.m_nStaging = -1;
        return false;
    }
    return true;
}

// Runs the request's two stages: m_pHead is set while the head is on its way and empty once the
// level reads have started. The caller has to keep calling while the answer is 1, since nothing
// else moves the request on.
int32_t CAsyncDDSReader::Poll(int32_t nRequest)
{
    auto it = m_Requests.find(nRequest);
    if (it == m_Requests.end())
        return 0;
    Request& req = it->second;
    if (req.m_pHead) {
        const int32_t nStatus = m_pReader->Poll(req.m_Reads[0]);
        if (nStatus == ZUB::IAsyncReader::kPending)
            return 1;
        if (nStatus == ZUB::IAsyncReader::kDone) {
            // The head goes through the cache: Store parses it and the lookup fetches the result.
            // A miss here fails the request instead of reading the file again.
            m_Headers.Store(req.m_pHead.get(), req.m_sFile.c_str());
            req.m_pHead.reset();
            const DDSDesc* pDesc = nullptr;
            g_bDDSHeaderSyncRead = false;
            const bool bCached = m_Headers.Lookup(req.m_sFile.c_str(), pDesc);
            g_bDDSHeaderSyncRead = true;
            if (bCached && StartLevelReads(req, *pDesc))
                return 1;
            m_Requests.erase(it);
            return -1;
        }
        m_Requests.erase(it);
        return nStatus;
    }
    bool bFailed = false, bUnknown = false, bPending = false;
    for (size_t k = 0; k < req.m_Reads.size(); ++k) {
        if (req.m_Statuses[k] == ZUB::IAsyncReader::kPending)
            req.m_Statuses[k] = m_pReader->Poll(req.m_Reads[k]);
        bFailed |= req.m_Statuses[k] == ZUB::IAsyncReader::kFailed;
        bUnknown |= req.m_Statuses[k] == ZUB::IAsyncReader::kUnknown;
        bPending |= req.m_Statuses[k] == ZUB::IAsyncReader::kPending;
    }
    // One failed or unknown read settles the outcome, so the request ends without waiting for the
    // rest; Finish cancels those still pending.
    if (!bFailed && !bUnknown && bPending)
        return 1;
    const int32_t nResult = Finish(req);
    m_Requests.erase(it);
    return nResult;
}

// Ends what is in flight, unlocks the staging levels, copies them when every read succeeded, then
// frees the staging texture for reuse. A failure outweighs an unknown read in the result, and in
// both cases the target is left untouched.
int32_t CAsyncDDSReader::Finish(Request& req)
{
    const bool bFailed = std::find(req.m_Statuses.begin(), req.m_Statuses.end(), ZUB::IAsyncReader::kFailed) !=
                         req.m_Statuses.end();
    const bool bUnknown = std::find(req.m_Statuses.begin(), req.m_Statuses.end(), ZUB::IAsyncReader::kUnknown) !=
                          req.m_Statuses.end();
    // Reads still in flight (after a failure) end before their levels unlock.
    for (size_t k = 0; k < req.m_Reads.size(); ++k)
        if (req.m_Statuses[k] == ZUB::IAsyncReader::kPending)
            m_pReader->Cancel(req.m_Reads[k]);
    gfx::Texture* pStaging = m_Staging[size_t(req.m_nStaging)].m_pTexture.Get();
    // Staging level i has the size of the target's level i (the staging
    // texture is as large as the target's level 0).
    gfx::Texture* pTarget = req.m_pTarget.Get();
    const bool bCopying = !bFailed && !bUnknown;
    for (uint32_t nLevel : req.m_Levels) {
        // Unlocked before the copy, because CopyLevel locks the same level again or hands its
        // surface to the device.
        pStaging->Unlock(nLevel);
        if (bCopying && nLevel < pTarget->LevelCount())
            CopyLevel(pStaging, nLevel, pTarget, nLevel);
    }
    m_Staging[size_t(req.m_nStaging)].m_bInUse = false;
    return bFailed ? -1 : bUnknown ? 0 : 2;
}

void CAsyncDDSReader::CopyLevel(gfx::Texture* pStaging, uint32_t nFrom, gfx::Texture* pTarget, uint32_t nTo)
{
    gfx::SurfaceDesc from, to;
    if (Failed(pStaging->GetLevelDesc(nFrom, from)) || Failed(pTarget->GetLevelDesc(nTo, to)) ||
        from.m_nWidth != to.m_nWidth || from.m_nHeight != to.m_nHeight)
        return;
    if (pTarget->GetPool() == gfx::Pool::Default) {
        gfx::Ref<gfx::Surface> src = pStaging->Level(nFrom), dst = pTarget->Level(nTo);
        m_pDevice->CopyToGpu(src.Get(), nullptr, dst.Get(), nullptr);
        return;
    }
    gfx::LockedRect s, t;
    if (Failed(pStaging->Lock(nFrom, s, nullptr, gfx::Lock::ReadOnly)))
        return;
    if (Succeeded(pTarget->Lock(nTo, t, nullptr, 0))) {
        const uint32_t nRow = gfx::RowPitch(from.m_Format, from.m_nWidth);
        const uint32_t nRows = gfx::RowCount(from.m_Format, from.m_nHeight);
        // Row by row because the two pitches may differ. For DXT a row is a row of 4 x 4 blocks: a
        // 64 x 64 DXT1 level is 16 rows of 16 * 8 = 128 bytes.
        for (uint32_t y = 0; y < nRows; ++y)
            std::memcpy(static_cast<uint8_t*>(t.m_pBits) + size_t(y) * uint32_t(t.m_nPitch),
                        static_cast<const uint8_t*>(s.m_pBits) + size_t(y) * uint32_t(s.m_nPitch), nRow);
        pTarget->Unlock(nTo);
    }
    pStaging->Unlock(nFrom);
}

// Drops a request at either stage without touching the target. The reads are cancelled first,
// since unlocking the levels or erasing the request, which frees the head buffer, would take
// memory away from a read still writing. An unknown id is ignored.
void CAsyncDDSReader::Cancel(int32_t nRequest)
{
    auto it = m_Requests.find(nRequest);
    if (it == m_Requests.end())
        return;
    Request& req = it->second;
    for (size_t k = 0; k < req.m_Reads.size(); ++k)
        if (req.m_Statuses[k] == ZUB::IAsyncReader::kPending)
            m_pReader->Cancel(req.m_Reads[k]);
    if (!req.m_pHead && req.m_nStaging >= 0) {
        gfx::Texture* pStaging = m_Staging[size_t(req.m_nStaging)].m_pTexture.Get();
        for (uint32_t nLevel : req.m_Levels)
            pStaging->Unlock(nLevel);
        m_Staging[size_t(req.m_nStaging)].m_bInUse = false;
    }
    m_Requests.erase(it);
}

} // namespace ZAD
