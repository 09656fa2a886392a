/*
 * Turns texture names into records and records into device textures. GetOrCreate resolves a name
 * to a file once and returns the record's index. Synchronous records load in GetTexture through
 * LoadTextureFile; asynchronous ones go from StartAsyncLoad into m_InFlight and receive their
 * texture in PollAsyncLoad, so PollAsyncLoads has to be called repeatedly. Normal maps in TGA form
 * take their own path, which packs two channels into DXT5 blocks and builds each mip level from
 * the one above.
 */
#include "ZAD/textures/reTexture_ll.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "Platform/Gfx/Img/gfxImage.h"
#include "Platform/Gfx/gfxFormat.h"
#include "ZAD/config/reConfigVars.h"
#include "ZAD/device/crLog.h"
#include "ZUB/core/crDebug.h"
#include "ZUB/fs/fsFileSystem.h"

namespace ZAD {

// Change this only while no read is in flight: a request is polled on whichever reader the switch
// selects at that moment, not on the one that started it.
bool g_bUseAsyncReader = true;

namespace {

// Indexed by load kind. Both asynchronous kinds share a prefix, so one name asked for under either
// ends at the same record.
const char* const kPrefixes[4] = {"s", "d", "a", "a"};

std::string Lower(std::string s)
{
    // tolower needs a value in the unsigned char range, and a plain char may be negative.
    for (char& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The text after the last '.', or "".
std::string Extension(const std::string& file)
{
    const size_t n = file.rfind('.');
    return n == std::string::npos ? std::string() : file.substr(n + 1);
}

// The whole file, or the error text (the thread's error slot holds it).
const char* ReadWholeFile(const std::string& file, std::vector<uint8_t>& out)
{
    ZUB::RCPtr<ZUB::IBlock> pBlock;
    // The comma expression sizes the buffer before Read fills it and runs only once Open has
    // succeeded; a non-zero result from either means failure.
    if (ZUB::FS::Open(pBlock, file.c_str(), ZUB::FS::ofRead | ZUB::FS::ofShareRead) ||
        (out.resize(pBlock->GetSize()), pBlock->Read(0, out.data(), uint32_t(out.size())))) {
        const char* sz = ZUB::GetLastErrorText();
        return sz ? sz : "read failed";
    }
    return nullptr;
}

// Normal maps -----------------------------------------------------------------

// Pixels of an uncompressed true-colour TGA as B, G, R, A rows from the top;
// false for any other kind of file or one too short for its pixels.
bool ReadNormalMapTga(const uint8_t* p, size_t nSize, gfx::img::Pixels& out)
{
    // In the 18-byte TGA header, byte 1 is the colour map type, byte 2 the image type (2 is
    // uncompressed true colour) and byte 16 the bits per pixel.
    if (!p || nSize < 18 || p[1] != 0 || p[2] != 2 || (p[16] != 24 && p[16] != 32))
        return false;
    const uint32_t w = uint32_t(p[12]) | uint32_t(p[13]) << 8, h = uint32_t(p[14]) | uint32_t(p[15]) << 8;
    const uint32_t nBpp = p[16] / 8;
    const size_t nStart = 18 + size_t(p[0]);
    if (w == 0 || h == 0 || nSize < nStart + size_t(w) * h * nBpp)
        return false;
    const bool bTopDown = (p[17] & 0x20) != 0;
    out.m_nWidth = w;
    out.m_nHeight = h;
    // The fill gives alpha its 255, since the loop below copies only three channels.
    out.m_Bytes.assign(size_t(w) * h * 4, 255);
    for (uint32_t y = 0; y < h; ++y) {
        // Rows are stored bottom-up unless the flag is set: with h = 4, output row 0 then reads
        // stored row 3.
        const uint8_t* s = p + nStart + size_t(bTopDown ? y : h - 1 - y) * w * nBpp;
        uint8_t* d = out.Row(y);
        for (uint32_t x = 0; x < w; ++x, s += nBpp, d += 4)
            d[0] = s[0], d[1] = s[1], d[2] = s[2];
    }
    return true;
}

// One 4 x 4 block at (bx, by): an alpha block of the red bytes and a colour
// block of the green bytes (texels past the level's edge repeat the edge).
void EncodeNormalBlock(const gfx::img::Pixels& pix, uint32_t bx, uint32_t by, uint8_t* pOut)
{
    uint8_t red[16], green[16];
    for (uint32_t i = 0; i < 16; ++i) {
        const uint32_t x = std::min(bx * 4 + i % 4, pix.m_nWidth - 1), y = std::min(by * 4 + i / 4, pix.m_nHeight - 1);
        const uint8_t* px = pix.Row(y) + size_t(x) * 4;
        green[i] = px[1];
        red[i] = px[2];
    }
    const uint8_t nMaxR = *std::max_element(red, red + 16), nMinR = *std::min_element(red, red + 16);
    // Indexed by the step from minimum (0) to maximum (7). With the larger end value first, DXT5
    // gives code 0 to the maximum, code 1 to the minimum and codes 2 to 7 to the steps down
    // between them.
    static const uint8_t kAlphaCode[8] = {1, 7, 6, 5, 4, 3, 2, 0};
    uint64_t nAlphaBits = 0;
    if (nMaxR != nMinR)
        for (uint32_t i = 0; i < 16; ++i) {
            // Rounds to the nearest seventh in integers. For a range of 100 and a texel 50 above
            // the minimum, 50 * 700 + 5000 = 40000, so t is 4. Truncating the quotient keeps t at
            // 7 or below.
            const uint32_t t = ((red[i] - nMinR) * (70000u / uint32_t(nMaxR - nMinR)) + 5000u) / 10000u;
            nAlphaBits |= uint64_t(kAlphaCode[t]) << (3 * i);
        }
    pOut[0] = nMaxR;
    pOut[1] = nMinR;
    for (int i = 0; i < 6; ++i)
        pOut[2 + i] = uint8_t(nAlphaBits >> (8 * i));

    const uint8_t nMaxG = *std::max_element(green, green + 16), nMinG = *std::min_element(green, green + 16);
    // The top six bits of green fill the middle field of a 5:6:5 colour; red and blue stay 0.
    const uint16_t c0 = uint16_t((nMaxG >> 2) << 5), c1 = uint16_t((nMinG >> 2) << 5);
    uint32_t nColourBits = 0;
    // Equal end colours would select the three-colour mode, whose code 3 is
    // black: every texel then takes code 0.
    if (c0 != c1)
        for (uint32_t i = 0; i < 16; ++i) {
            // Different end colours imply different green bytes, so the divisor is not zero. For
            // green from 20 to 120, a texel of 60 gives 40 * 100 = 4000.
            const uint32_t s = uint32_t(green[i] - nMinG) * (10000u / uint32_t(nMaxG - nMinG));
            // The cuts near 1/6, 1/2 and 5/6 pick the closest of minimum (code 1), one third (3),
            // two thirds (2) and maximum (0); 4000 takes code 3.
            const uint32_t nCode = s <= 1666 ? 1 : s <= 4999 ? 3 : s < 8333 ? 2 : 0;
            nColourBits |= nCode << (2 * i);
        }
    pOut[8] = uint8_t(c0), pOut[9] = uint8_t(c0 >> 8), pOut[10] = uint8_t(c1), pOut[11] = uint8_t(c1 >> 8);
    for (int i = 0; i < 4; ++i)
        pOut[12 + i] = uint8_t(nColourBits >> (8 * i));
}

// The next level of a normal map: each 2 x 2 group's channel sums, centred,
// are normalised as a vector (a zero vector stays zero) and stored back as
// unsigned bytes.
gfx::img::Pixels HalveNormals(const gfx::img::Pixels& in)
{
    gfx::img::Pixels out;
    out.m_nWidth = std::max(1u, in.m_nWidth / 2);
    out.m_nHeight = std::max(1u, in.m_nHeight / 2);
    out.m_Bytes.assign(size_t(out.m_nWidth) * out.m_nHeight * 4, 255);
    for (uint32_t y = 0; y < out.m_nHeight; ++y)
        for (uint32_t x = 0; x < out.m_nWidth; ++x) {
            // The clamp matters once a side has shrunk to 1: a 1 x 4 level reads column 0 twice.
            const uint32_t x0 = std::min(2 * x, in.m_nWidth - 1), x1 = std::min(2 * x + 1, in.m_nWidth - 1);
            const uint32_t y0 = std::min(2 * y, in.m_nHeight - 1), y1 = std::min(2 * y + 1, in.m_nHeight - 1);
            float v[3];
            // 510 is four times the middle value 127.5, so the sum of four bytes is centred on
            // zero.
            for (int c = 0; c < 3; ++c)
                v[c] = float(int(in.Row(y0)[x0 * 4 + c]) + in.Row(y0)[x1 * 4 + c] + in.Row(y1)[x0 * 4 + c] +
                             in.Row(y1)[x1 * 4 + c] - 510);
            const float fLength = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
            uint8_t* d = out.Row(y) + size_t(x) * 4;
            // Maps -1..1 back to 0..255; a zero component becomes 127 after truncation.
            for (int c = 0; c < 3; ++c)
                d[c] = uint8_t((fLength > 0.0f ? v[c] / fLength + 1.0f : 1.0f) * 127.5f);
        }
    return out;
}

} // namespace

// A null result makes LoadTextureFile fall back to the general image loader, as for a compressed
// TGA.
gfx::Ref<gfx::Texture> CompressNormalMapDXT5(gfx::Device& device, const uint8_t* pFile, size_t nSize,
                                             uint32_t nWidth, uint32_t nHeight)
{
    gfx::img::Pixels pix;
    if (nWidth == 0 || nHeight == 0 || !ReadNormalMapTga(pFile, nSize, pix))
        return nullptr;
    if (pix.m_nWidth != nWidth || pix.m_nHeight != nHeight)
        pix = gfx::img::Resample(pix, nWidth, nHeight);
    gfx::Ref<gfx::Texture> t;
    if (Failed(device.CreateTexture(nWidth, nHeight, 0, 0, gfx::Format::DXT5, gfx::Pool::Managed, t)))
        return nullptr;
    // pix must have the size of the level being written: HalveNormals rounds down and stops at 1,
    // as mip sizes do.
    for (uint32_t nLevel = 0; nLevel < t->LevelCount(); ++nLevel) {
        if (nLevel)
            pix = HalveNormals(pix);
        gfx::LockedRect lr;
        if (Failed(t->Lock(nLevel, lr, nullptr, 0)))
            return nullptr;
        // Block counts round up, so a 2 x 2 level still gets one block. The pitch spans a row of
        // blocks, each 16 bytes.
        for (uint32_t by = 0; by < (pix.m_nHeight + 3) / 4; ++by)
            for (uint32_t bx = 0; bx < (pix.m_nWidth + 3) / 4; ++bx)
                EncodeNormalBlock(pix, bx, by, static_cast<uint8_t*>(lr.m_pBits) + size_t(by) * uint32_t(lr.m_nPitch) + bx * 16);
        t->Unlock(nLevel);
    }
    return t;
}

// With both limits at 4096, 8192 x 2048 becomes 4096 x 1024. The arguments stay untouched when the
// result is false.
bool GetClampedImageSize(const gfx::Caps& caps, uint32_t& nWidth, uint32_t& nHeight)
{
    const uint64_t w = nWidth, h = nHeight;
    uint64_t nw = w, nh = h;
    if (caps.m_nMaxTextureWidth < w) {
        nw = caps.m_nMaxTextureWidth;
        nh = uint64_t(caps.m_nMaxTextureWidth) * h / w;
    }
    if (caps.m_nMaxTextureHeight < h) {
        nh = caps.m_nMaxTextureHeight;
        nw = w * caps.m_nMaxTextureHeight / h;
    }
    if (nw == w && nh == h)
        return false;
    // Scaling a thin image can reach 0: 8192 x 1 cut to 4096 wide has height 0, raised to 1 here.
    nWidth = uint32_t(std::max<uint64_t>(nw, 1));
    nHeight = uint32_t(std::max<uint64_t>(nh, 1));
    return true;
}

// The first existing file wins. For "a/wall.bmp" the order is that name, "a/wall.tga",
// "a/wall.dds", then the same three below the current texture set's folder.
std::string ResolveTextureFile(const char* szName)
{
    if (!szName || !*szName)
        return std::string();
    const std::string name = szName;
    const size_t nDot = name.rfind('.');
    const std::string stem = nDot == std::string::npos ? name : name.substr(0, nDot + 1);
    const std::string set = "Textures/" + g_TextureSet.m_sValue + "/";
    for (const std::string& s : {name, stem + "tga", stem + "dds", set + name, set + stem + "tga", set + stem + "dds"})
        if (ZUB::FS::Exists(s.c_str()))
            return s;
    return std::string();
}

// ---------------------------------------------------------------------------

CTextureLowLevel::CTextureLowLevel()
    : m_pAsyncReader(std::make_unique<CAsyncDDSReader>(nullptr, true)),
      m_pSyncReader(std::make_unique<CAsyncDDSReader>(nullptr, false))
{
}

// Members are destroyed in reverse order of declaration, so without the explicit resets m_Records
// and its read buffers would go before the readers.
CTextureLowLevel::~CTextureLowLevel()
{
    // The file readers end their reads before the buffers go.
    m_pAsyncReader.reset();
    m_pSyncReader.reset();
}

// Both readers get the device because the switch may select either of them.
void CTextureLowLevel::SetDevice(gfx::Device* pDevice)
{
    m_pDevice = pDevice;
    m_pAsyncReader->SetDevice(pDevice);
    m_pSyncReader->SetDevice(pDevice);
}

// Keys are stored in lower case, so the lookup ignores case; a null name counts as empty.
int32_t CTextureLowLevel::Find(const char* szPrefix, const char* szName) const
{
    auto it = m_Keys.find(Lower(std::string(szPrefix) + (szName ? szName : "")));
    return it == m_Keys.end() ? -1 : it->second;
}

int32_t CTextureLowLevel::GetOrCreate(const char* szName, int32_t nKind)
{
    if (!szName || nKind < 0 || nKind > 3)
        return -1;
    const std::string key = Lower(std::string(kPrefixes[nKind]) + szName);
    if (auto it = m_Keys.find(key); it != m_Keys.end()) {
        const int32_t nHandle = it->second;
        TextureRecord& r = m_Records[size_t(nHandle)];
        if (nKind == kLoadStreamed && !r.m_bStreamable && !r.m_sFileName.empty() &&
            Lower(Extension(r.m_sFileName)) == "dds") {
            r.m_bStreamable = true;
            r.m_pTexture.Reset();
            ZUB_LOG_INFO(g_dcZAD, "LowLevel::warring: texture %s switched to DTM\n", r.m_sName.c_str());
        }
        // Starts the read of a deferred record on its second request, and reads again after a
        // release. The request test keeps a running read from having its buffer replaced.
        if (r.m_bAsync && !r.m_pTexture && r.m_nReadRequest < 0 && StartAsyncLoad(nHandle))
            ZUB_REPORT_LAST_ERROR();
        return nHandle;
    }
    // The count before the append is the new record's index. m_Records is a deque, so references
    // to older records survive the append.
    const int32_t nHandle = Count();
    m_Records.emplace_back();
    TextureRecord& r = m_Records.back();
    m_Keys[key] = nHandle;
    r.m_sName = szName;
    r.m_sFileName = ResolveTextureFile(szName);
    r.m_bAsync = nKind == kLoadAsync || nKind == kLoadAsyncDeferred;
    // Without a file there is nothing to read; clearing the flag keeps later requests from trying
    // to open an empty name.
    if (nKind == kLoadAsync && r.m_sFileName.empty())
        r.m_bAsync = false;
    r.m_bStreamable = !r.m_sFileName.empty() && Extension(r.m_sFileName) == "dds" && nKind == kLoadStreamed;
    if (nKind == kLoadAsync && !r.m_sFileName.empty() && StartAsyncLoad(nHandle))
        ZUB_REPORT_LAST_ERROR();
    return nHandle;
}

TextureRecord& CTextureLowLevel::GetRecord(int32_t nHandle)
{
    TextureRecord& r = m_Records[size_t(nHandle)];
    if (!r.m_bInfoLoaded && !r.m_bAsync && GetInfo(nHandle))
        ZUB_REPORT_LAST_ERROR();
    return r;
}

// Asynchronous records are skipped, as PollAsyncLoad fills in their size and format. A file that
// cannot be read returns early with m_bInfoLoaded still false, so GetRecord tries it again.
const char* CTextureLowLevel::GetInfo(int32_t nHandle)
{
    TextureRecord& r = m_Records[size_t(nHandle)];
    if (r.m_sFileName.empty() || r.m_bAsync)
        return nullptr;
    bool bOk = false;
    if (Lower(Extension(r.m_sFileName)) != "dds") {
        std::vector<uint8_t> data;
        if (const char* szError = ReadWholeFile(r.m_sFileName, data))
            return szError;
        gfx::img::ImageInfo info;
        if (Succeeded(gfx::img::ProbeImage(data.data(), data.size(), info))) {
            r.m_nWidth = info.m_nWidth;
            r.m_nHeight = info.m_nHeight;
            r.m_nFormat = static_cast<uint32_t>(info.m_Format);
            bOk = true;
        }
    } else {
        const DDSDesc* pDesc = nullptr;
        if (m_Headers.Lookup(r.m_sFileName.c_str(), pDesc)) {
            DDSDesc d = *pDesc;
            if (ValidateDDSDesc(d)) {
                r.m_nWidth = d.m_nWidth;
                r.m_nHeight = d.m_nHeight;
                r.m_nFormat = d.m_nFormat;
                bOk = true;
            }
        }
    }
    r.m_nDepth = kNoDepth;
    if (!bOk) {
        ZUB_LOG_ERROR(g_dcZAD, "Can't get image info for texture %s (file name: %s)", r.m_sName.c_str(),
                      r.m_sFileName.c_str());
    } else if (m_pDevice) {
        // The width rule first, then the height rule on the new height.
        const gfx::Caps& caps = m_pDevice->GetCaps();
        // The height is scaled before the width is overwritten, since it divides by the old width.
        // With limits of 4096, 8192 x 16384 becomes 4096 x 8192 here and 2048 x 4096 after the
        // height rule.
        if (caps.m_nMaxTextureWidth < r.m_nWidth) {
            r.m_nHeight = uint32_t(std::max<uint64_t>(1, uint64_t(r.m_nHeight) * caps.m_nMaxTextureWidth / r.m_nWidth));
            r.m_nWidth = caps.m_nMaxTextureWidth;
        }
        if (caps.m_nMaxTextureHeight < r.m_nHeight) {
            r.m_nWidth = uint32_t(std::max<uint64_t>(1, uint64_t(r.m_nWidth) * caps.m_nMaxTextureHeight / r.m_nHeight));
            r.m_nHeight = caps.m_nMaxTextureHeight;
        }
    }
    // Set even when the format was not recognised, so GetRecord does not read the file and log the
    // error again.
    r.m_bInfoLoaded = true;
    return nullptr;
}

// Null for an asynchronous record still loading and for one without a file. The record keeps the
// reference, so the pointer is borrowed and may die with ReleaseTexture. The handle is not
// checked.
gfx::Texture* CTextureLowLevel::GetTexture(int32_t nHandle)
{
    TextureRecord& r = m_Records[size_t(nHandle)];
    if (!r.m_pTexture && !r.m_bAsync && !r.m_sFileName.empty())
        r.m_pTexture = LoadTextureFile(r.m_sFileName);
    return r.m_pTexture.Get();
}

gfx::Ref<gfx::Texture> CTextureLowLevel::LoadTextureFile(const std::string& file)
{
    if (!m_pDevice)
        return nullptr;
    std::vector<uint8_t> data;
    if (ReadWholeFile(file, data)) {
        ZUB_REPORT_LAST_ERROR();
        return nullptr;
    }
    gfx::Ref<gfx::Texture> t;
    // The marker may stand anywhere in the path, and its case matters. Cube maps branch off before
    // the image check and the size clamp.
    if (file.find(".cube") != std::string::npos) {
        gfx::img::LoadCubeTexture(*m_pDevice, data.data(), data.size(), gfx::Pool::Managed, t);
        return t;
    }
    gfx::img::ImageInfo info;
    if (const char* szWhy = gfx::img::CheckImageFile(data.data(), data.size(), info)) {
        ZUB_LOG_ERROR(g_dcZAD, "Texture %s refused: %s", file.c_str(), szWhy);
        return nullptr;
    }
    uint32_t w = info.m_nWidth, h = info.m_nHeight;
    const bool bClamped = GetClampedImageSize(m_pDevice->GetCaps(), w, h);
    // A null result is no error here: the file goes on to the general loader below.
    if (file.find(".norm.tga") != std::string::npos)
        if ((t = CompressNormalMapDXT5(*m_pDevice, data.data(), data.size(), w, h)))
            return t;
    gfx::img::LoadOptions options;
    options.m_nWidth = bClamped ? w : 0;
    options.m_nHeight = bClamped ? h : 0;
    gfx::img::LoadTexture(*m_pDevice, data.data(), data.size(), options, t);
    return t;
}

void CTextureLowLevel::ReleaseTexture(int32_t nHandle)
{
    if (IsValid(nHandle))
        m_Records[size_t(nHandle)].m_pTexture.Reset();
}

// Reads in flight carry on, and their textures still arrive through PollAsyncLoads.
void CTextureLowLevel::ReleaseAll()
{
    for (TextureRecord& r : m_Records)
        r.m_pTexture.Reset();
}

bool CTextureLowLevel::IsInFlight(int32_t nHandle) const
{
    return std::find(m_InFlight.begin(), m_InFlight.end(), nHandle) != m_InFlight.end();
}

// Opens the file only to learn its size; the reader opens it by name. Call it only when the record
// has no request pending, because the buffer that request writes into would be freed.
const char* CTextureLowLevel::StartAsyncLoad(int32_t nHandle)
{
    TextureRecord& r = m_Records[size_t(nHandle)];
    ZUB::RCPtr<ZUB::IBlock> pBlock;
    if (ZUB::FS::Open(pBlock, r.m_sFileName.c_str(), ZUB::FS::ofRead | ZUB::FS::ofShareRead)) {
        const char* sz = ZUB::GetLastErrorText();
        return sz ? sz : "open failed";
    }
    r.m_nReadSize = pBlock->GetSize();
    pBlock = nullptr;
    r.m_pReadBuffer = std::make_unique<uint8_t[]>(std::max<uint32_t>(r.m_nReadSize, 1));
    r.m_nReadRequest =
        DDSReader().FileReader()->Request(r.m_sFileName.c_str(), 0, r.m_nReadSize, r.m_pReadBuffer.get());
    // A read restarted after a failure finds its handle still listed; adding it twice would poll
    // it twice per pass.
    if (!IsInFlight(nHandle))
        m_InFlight.push_back(nHandle);
    return nullptr;
}

// Null means success, still pending or not asynchronous, so callers look at m_pTexture to tell
// whether the load is complete. With no request and no texture, a poll starts a new read.
const char* CTextureLowLevel::PollAsyncLoad(int32_t nHandle)
{
    TextureRecord& r = m_Records[size_t(nHandle)];
    if (!r.m_bAsync)
        return nullptr;
    if (r.m_nReadRequest < 0)
        return r.m_pTexture ? nullptr : StartAsyncLoad(nHandle);
    const int32_t nStatus = DDSReader().FileReader()->Poll(uint32_t(r.m_nReadRequest));
    if (nStatus == ZUB::IAsyncReader::kPending)
        return nullptr;
    const char* szError = nullptr;
    // Without a device the finished bytes are dropped with no error, and the next poll starts the
    // read afresh.
    if (nStatus == ZUB::IAsyncReader::kDone && m_pDevice) {
        gfx::img::ImageInfo info;
        gfx::Ref<gfx::Texture> t;
        const char* szWhy = gfx::img::CheckImageFile(r.m_pReadBuffer.get(), r.m_nReadSize, info);
        if (!szWhy) {
            uint32_t w = info.m_nWidth, h = info.m_nHeight;
            const bool bClamped = GetClampedImageSize(m_pDevice->GetCaps(), w, h);
            gfx::img::LoadOptions options;
            options.m_nWidth = bClamped ? w : 0;
            options.m_nHeight = bClamped ? h : 0;
            gfx::img::LoadTexture(*m_pDevice, r.m_pReadBuffer.get(), r.m_nReadSize, options, t);
        }
        gfx::SurfaceDesc level;
        // Size and format come from the created texture, so they already reflect any clamping.
        if (t && Succeeded(t->GetLevelDesc(0, level))) {
            r.m_pTexture = t;
            r.m_nWidth = level.m_nWidth;
            r.m_nHeight = level.m_nHeight;
            r.m_nDepth = kNoDepth;
            r.m_nFormat = static_cast<uint32_t>(level.m_Format);
            r.m_bInfoLoaded = true;
        } else {
            szError = ZUB::SetError(ZUB::g_szInvalidFormat, "%s is no image this program reads%s%s",
                                    r.m_sFileName.c_str(), szWhy ? ": " : "", szWhy ? szWhy : "");
        }
    } else if (nStatus != ZUB::IAsyncReader::kDone) {
        szError = ZUB::SetError(ZUB::g_szFileSystemError, "the read of %s failed", r.m_sFileName.c_str());
    }
    // The buffer may go only now: a pending read, which still writes into it, has returned above.
    r.m_pReadBuffer.reset();
    r.m_nReadSize = 0;
    r.m_nReadRequest = -1;
    return szError;
}

// A handle leaves the list only once its record has a texture; after a failure it stays, and the
// next pass starts another read.
void CTextureLowLevel::PollAsyncLoads()
{
    for (size_t i = 0; i < m_InFlight.size();) {
        const int32_t nHandle = m_InFlight[i];
        if (PollAsyncLoad(nHandle))
            ZUB_REPORT_LAST_ERROR();
        if (m_Records[size_t(nHandle)].m_pTexture) {
            // The last handle fills the gap and i stays put, so it is polled in this pass too: {4,
            // 7, 9} with 4 finished becomes {9, 7}, and 9 is next.
            m_InFlight[i] = m_InFlight.back();
            m_InFlight.pop_back();
        } else {
            ++i;
        }
    }
}

} // namespace ZAD
